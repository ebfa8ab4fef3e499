// The guard on the constituent books: a store that is not finite, or mass
// that came from nowhere, stops the run at the next step with one message
// naming the constituent, the book, the place and the minute.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "conc_e2e_support.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"

using namespace pluvo_test;

// A V-catchment of 6 x 7 cells of 20 m carrying a tracer in the rain, run
// at 10 s. After pass 30 a test writes into one store; the guard of the
// next pass stops the run (it fails: exit status 1) with one message, on the
// console and in the summary, that names the constituent, the store or book,
// the place and the minute of that pass; the hydrograph keeps its rows up
// to minute 5.
TEST(ConstituentGuard, StopsTheRunAtTheStepAStoreOrBookBreaks) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* name;
        void (*plant)(run_state& rs, double v);
        double value;
        const char* says;   // part of the message
    } cases[] = {
        {"NaN in a cell's water mass", [](run_state& rs, double v) { rs.con.mass[1][8] = v; }, nan,
         "the whole-watershed book is broken: the mass in the overland water, g, of cell "},
        {"infinite mass in a channel node",
         [](run_state& rs, double v) { rs.con_chan.mass[1][static_cast<size_t>(rs.con_chan.stride + 3)] = v; }, inf,
         "the whole-watershed book is broken: the mass, g, in channel node "},
        {"a kilogram from nowhere in a cell", [](run_state& rs, double v) { rs.con.mass[1][20] += v; }, 1000.0,
         "the whole-watershed book is off by -1 kg"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        temp_dir dir;
        v_catchment_case v;
        v.rows = 6;
        v.plane_cols = 3;
        v.rain_minutes = 10;
        v.total_minutes = 20;
        v.timestep = 10.0;
        v.rain_mm_h = 30.0;
        project_file p = write_v_catchment(dir.path(), v);
        grid_spec g;
        g.rows = v.rows;
        g.cols = v_catchment_cols(v);
        g.cell = v.cell;
        g.north = v.rows * v.cell;
        conc_e2e::write_contaminant_table(dir.path(), g, "7.25", "0 0 0 0 0 0 0 0", "tracer");
        p.card("MAPPING_TABLE", "table.cmt").card("OV_CON_TRANS").card("CHAN_CON_TRANS");
        p.write(dir.file("vee.prj"));
        int passes = 0;
        double planted = 0.0;   // minute of the pass after which the store was written
        testing::internal::CaptureStdout();
        const bool ok = run_model_in(
            dir.path(), "vee.prj", [](const run_state&) {},
            [&](const run_state& rs) {
                if (++passes != 30) return;
                k.plant(const_cast<run_state&>(rs), k.value);
                planted = (rs.time - rs.julian_start) * 1440.0;
            });
        const std::string console = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_EQ(passes, 30);
        EXPECT_EQ(count_of(console, "Error:"), 1) << console;
        EXPECT_EQ(count_of(console, "Error: constituent 1 (Tracer): "), 1) << console;
        EXPECT_NE(console.find(k.says), std::string::npos) << console;
        char minute[40];
        std::snprintf(minute, sizeof minute, "at minute %.2f (", planted + 10.0 / 60.0);
        EXPECT_NE(console.find(minute), std::string::npos) << console;
        EXPECT_EQ(count_of(console, "NAN"), 0);
        const std::string summary = read_file(dir.file("vee.sum"));
        EXPECT_EQ(count_of(summary, "Error: constituent 1 (Tracer): "), 1);
        // Hydrograph rows every minute: minutes 0 to 5.
        const std::string otl = read_file(dir.file("vee.otl"));
        EXPECT_GE(count_of(otl, "\n"), 5) << otl;
    }
}
