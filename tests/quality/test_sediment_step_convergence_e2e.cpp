// Sediment and the contaminant sorbed on it converge as the step is refined:
// a small eroding valley (6 rows of 5 cells of 20 m, a channel down the
// middle column) with clay, silt and sand over a soil layer that holds a
// contaminant, run at a table of steps. The silt and sand the land delivers
// to the channels and the contaminant that leaves the outlet approach their
// short-step values, and every run closes its sediment and contaminant books.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "constituent_books.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "quality/channel_sediment.h"
#include "quality/channel_sediment_step.h"
#include "quality/sediment_step.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 6;
constexpr int kHalf = 2;
constexpr double kCell = 20.0;         // m
constexpr double kValleySlope = 0.005;  // m/m
constexpr double kSideSlope = 0.03;    // m/m
constexpr double kLayerConc = 30.0;    // contaminant on the layer's solids, mg/kg

// Class numbers of the table below.
constexpr int kClay = 1, kSilt = 2, kSand = 3;

// Mapping table: clay 0.002 mm, silt 0.03 mm and sand 0.5 mm (all sorbing),
// one soil of 30 % clay, 40 % silt and 30 % sand, and contaminant "Tracer"
// with water-sediment Kd `kd` (l/kg), soil Kd 2 l/kg and the soil layer at
// kLayerConc.
void write_table(const std::string& dir, const grid_spec& g, const std::string& kd, const std::string& precip = "0") {
    write_sorbing_sediment_table(dir, g, "Tracer", kd, precip, kLayerConc);
}

// The valley at step `step` (s) on `threads` threads: 20 minutes of 60 mm/h
// on Green-Ampt soil over a 0.3 m constituent layer, 25 minutes in all.
void write_case(const std::string& dir, const std::string& step, int threads,
                const std::string& kd, double rain = 60.0, bool soil = true, const std::string& precip = "0") {
    const grid_spec g = write_eroding_valley(dir, kRows, kHalf, kCell, kValleySlope, kSideSlope);
    const int mid = kHalf + 1;
    write_table(dir, g, kd, precip);
    project_file p = valley_project({kRows, g.cols, kCell, mid, kValleySlope, 25, 5.0, rain, 20});
    p.remove("TIMESTEP").card("TIMESTEP", step);
    add_eroding_soil_cards(p, dir, g, threads, "0.25");
    p.card("CHAN_CON_TRANS").card("CHAN_DISP_COEF", "1");
    if (soil) p.card("SOIL_CON_TRANS").card("SOIL_MOIST_DEPTH", "0.3");
    p.write(dir + "/valley.prj");
}

// What one run of the valley gives.
struct valley_result {
    bool ran = false;
    double clay_in = 0.0, silt_in = 0.0, sand_in = 0.0;  // into the channels from the land, m3
    double land_residual = 0.0;     // largest class residual of the land's sediment books, m3
    double land_eroded = 0.0;       // sediment taken from the land's soil, m3
    double wash_residual = 0.0;     // residual of the channels' wash-load books, m3
    double sand_residual = 0.0;     // residual of the channels' sand books, m3
    double sand_scale = 0.0;        // sand the channels held at the start, m3
    double outlet = 0.0;       // contaminant out of the outlet (water and sediment), kg
    double residual = 0.0;     // contaminant books' residual, kg
    double in = 0.0;           // contaminant initial + rain, kg
    std::string books;         // the full-precision contaminant books
};

valley_result run_valley(const std::string& step, int threads, const std::string& kd = "50",
                         double rain = 60.0, bool soil = true, const std::string& precip = "0") {
    temp_dir dir;
    write_case(dir.path(), step, threads, kd, rain, soil, precip);
    valley_result v;
    parallel_from_cells many(8);
    v.ran = run_model_in(dir.path(), "valley.prj", [&](const run_state& rs) {
        v.books = constituent_balance_text(rs);
        v.clay_in = rs.chan_sed.to_channels_run[kClay];
        v.silt_in = rs.chan_sed.to_channels_run[kSilt];
        v.sand_in = rs.chan_sed.to_channels_run[kSand];
        // Land: taken from the soil = suspended + loose deposit + through the
        // overland outlet + into the channels, class by class.
        const int n = rs.ov_sed.classes;
        std::vector<double> ero(n + 1), sus(n + 1), dep(n + 1), out(n + 1);
        sum_sediment_totals(rs.ov_sed, rs.GNUM, {ero.data(), sus.data(), dep.data(), out.data()});
        for (int j = 1; j <= n; ++j) {
            const double r = ero[j] - sus[j] - dep[j] - out[j] - rs.chan_sed.to_channels_run[j];
            v.land_residual = std::max(v.land_residual, std::fabs(r));
        }
        v.land_eroded = ero[0];
        // Channels: what came in = what left + what they hold.
        const chan_sed_record& cs = rs.chan_sed;
        v.wash_residual = cs.to_channels_run[0] - cs.wash_outlet_run - channel_wash_total(rs);
        v.sand_residual = cs.sand_init_run + cs.sand_lateral_run - cs.sand_outlet_run - channel_sand_total(rs);
        v.sand_scale = cs.sand_init_run;
    });
    v.outlet = last_balance_value(v.books, "outlet");
    v.residual = last_balance_value(v.books, "residual");
    v.in = last_balance_value(v.books, "initial") + last_balance_value(v.books, "rain");
    return v;
}

}  // namespace

// Silt and sand reach the channels while they settle on the land: both as
// rates over the step, the delivery at a 5 s step is within 5 % of the
// 0.125 s value (silt) and sand arrives at every step, within 5 % at 5 s
// and 1 % at 1 s. Settling that took the whole step before the hand-over
// delivered a third less silt at 5 s and no sand from 1 s up. Every run
// closes the land's and the channels' sediment books and the contaminant's.
TEST(SedimentStepConvergence, SiltAndSandDeliveryConvergeWithTheStep) {
    const std::vector<std::string> steps = {"5", "2", "1", "0.5", "0.25", "0.125"};
    std::vector<valley_result> runs;
    for (const std::string& step : steps) {
        SCOPED_TRACE("step " + step + " s");
        runs.push_back(run_valley(step, 1));
        const valley_result& v = runs.back();
        ASSERT_TRUE(v.ran);
        EXPECT_GT(v.land_eroded, 1.0);
        EXPECT_LT(v.land_residual, 1e-9 * v.land_eroded);
        EXPECT_NEAR(v.wash_residual, 0.0, 1e-9 * (v.clay_in + v.silt_in));
        EXPECT_NEAR(v.sand_residual, 0.0, 1e-9 * v.sand_scale);
        EXPECT_NEAR(v.residual, 0.0, 1e-9 * v.in) << v.books;
    }
    const valley_result& fine = runs.back();
    ASSERT_GT(fine.silt_in, 0.0);
    ASSERT_GT(fine.sand_in, 0.0);
    for (size_t k = 0; k < steps.size(); ++k) {
        SCOPED_TRACE("step " + steps[k] + " s");
        const double silt = runs[k].silt_in / fine.silt_in - 1.0;
        const double sand = runs[k].sand_in / fine.sand_in - 1.0;
        std::printf("step %5s s: silt %.6f m3 (%+.2f %%), sand %.8f m3 (%+.2f %%)\n", steps[k].c_str(),
                    runs[k].silt_in, 100.0 * silt, runs[k].sand_in, 100.0 * sand);
        EXPECT_LT(std::fabs(silt), 0.05);
        EXPECT_LT(std::fabs(sand), std::stod(steps[k]) <= 1.0 ? 0.01 : 0.05);
    }
}
// The valley at a 2 s step writes the same sediment series, hydrograph,
// contaminant outputs and summary on 1 and on 8 threads.
TEST(SedimentStepConvergence, SameFilesOnOneAndEightThreads) {
    temp_dir one, eight;
    write_case(one.path(), "2", 1, "50");
    write_case(eight.path(), "2", 8, "50");
    for (temp_dir* d : {&one, &eight}) {
        write_file(d->file("valley.prj"),
                   later_cards_replace(read_file(d->file("valley.prj")) +
                                       "ALL_CONTAM_OUTPUT\nMAP_TYPE 1\nMAP_FREQ 10\n"));
        const run_result r = run_pluvo({"valley.prj"}, d->path(), "", {parallel_from_cells_env(8)});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
    }
    for (const char* name : {"sed.out", "valley.otl", "tracer.mass", "tracer.chan.mass"}) {
        ASSERT_TRUE(file_exists(one.file(name))) << name;
        EXPECT_EQ(read_file(one.file(name)), read_file(eight.file(name))) << name;
    }
    EXPECT_EQ(without_timing(read_file(one.file("valley.sum"))),
              without_timing(read_file(eight.file("valley.sum"))));
}
// Contaminant sorbed on the moving sediment (Kd 5000 l/kg, rain at 10 g/m3,
// the land or the soil layer holding 30 mg/kg) leaves the outlet in the same
// amount, within 1 %, at 2 and 1 s and at 0.25 and 0.125 s, with the books
// closed. Sediment taken up from the loose deposit brings back the sorbed
// mass it settled with; taken up clean, each settling and take-up stripped
// the water of more contaminant the shorter the step.
TEST(SedimentStepConvergence, SorbedContaminantAtTheOutletConvergesWithTheStep) {
    const struct {
        const char* name;
        bool soil;   // a soil constituent layer under the land
    } cases[] = {{"no soil layer", false}, {"soil layer", true}};
    const char* steps[] = {"2", "1", "0.25", "0.125"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double out[4];   // kg
        for (int k = 0; k < 4; ++k) {
            SCOPED_TRACE(std::string("step ") + steps[k] + " s");
            const valley_result v = run_valley(steps[k], 1, "5000", 60.0, c.soil, "10");
            ASSERT_TRUE(v.ran);
            EXPECT_NEAR(v.residual, 0.0, 1e-9 * v.in) << v.books;
            EXPECT_GT(last_balance_value(v.books, "outlet on sediment"), 0.5 * v.outlet);
            out[k] = v.outlet;
        }
        std::printf("%s: outlet %.6f, %.6f, %.6f, %.6f kg at 2, 1, 0.25, 0.125 s\n", c.name, out[0],
                    out[1], out[2], out[3]);
        EXPECT_NEAR(out[0] / out[1], 1.0, 0.01);
        EXPECT_NEAR(out[2] / out[3], 1.0, 0.01);
    }
}
