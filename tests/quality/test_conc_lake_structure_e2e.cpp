// The node below a channel-network lake's weir, on a valley whose
// Green-Ampt soil holds a starting film under light rain: every water holds
// one concentration, so the node does too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "conc_e2e_support.h"
#include "fixture.h"
#include "lake_valley.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "quality/constituent_setup.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr double kC = 31415.9265;   // g/m3 in the rain, the film, the lake and the channel

struct valley_run {
    bool ran = false;
    double worst_node = 0.0;     // largest |C / kC - 1| of a node holding more than a litre, any step
    double worst_below = 0.0;    // the same for node 1 of the link below the weir
    double lake_out = 0.0;       // tracer the lake gave the link below, kg
    constituent_balance books;   // kg
    std::vector<double> masses;  // every step's node masses, g
};

// The lake valley (a pit lake over the top rows of the middle column, 20 cm
// of water in it, draining over a weir 10 cm above its floor into the
// channel below), 40 minutes with 20 mm/h of rain for 30 of them; the
// planes hold 3 mm of water on a Green-Ampt soil of 0.4 cm/h.
valley_run run_valley(double timestep, int threads) {
    lake_valley c;
    c.total_minutes = 40;
    c.weir = true;
    c.lake_depth = 0.2;
    c.rain_mm_h = 20.0;
    c.threads = threads;
    temp_dir dir;
    write_lake_valley(dir.path(), c);
    const grid_spec g = c.grid();
    const std::string conc = fixed(kC, 6);
    conc_e2e::write_contaminant_table(dir.path(), g, conc, "0 0 0 0 " + conc + " 0 0 0", "tracer");
    std::string prj = read_file(dir.file("valley.prj"));
    prj.replace(prj.find("TIMESTEP 5"), 10, "TIMESTEP " + fixed(timestep, 0));
    prj += "MAPPING_TABLE table.cmt\nOV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC " + conc + "\n";
    conc_e2e::write_green_ampt_maps(dir.path(), g, 0.4, [&](const char* card, const char* file) {
        prj += std::string(card) + " " + file + "\n";
    });
    write_grid(dir.file("film.asc"), g, [](int, int) { return 0.003; }, 4);
    prj += "GREEN_AMPT\nREAD_OV_HOTSTART film.asc\n";
    write_file(dir.file("valley.prj"), prj);
    valley_run out;
    parallel_from_cells many(16);
    out.ran = run_model_in(
        dir.path(), "valley.prj",
        [&](const run_state& rs) {
            out.books = compute_constituent_balance(rs, 1);
            out.lake_out = rs.con_tot.lake_to_chan[1];
        },
        [&](const run_state& rs) {
            const constituent_channel& cc = rs.con_chan;
            out.masses.insert(out.masses.end(), cc.mass[1].begin(), cc.mass[1].end());
            for (int l = 1; l <= rs.links; ++l) {
                const size_t L = static_cast<size_t>(l);
                if (!con_transport_link(rs.ltype[L])) continue;
                for (int j = 1; j <= rs.nx[L]; ++j) {
                    if (!(rs.area(static_cast<size_t>(j), L) * rs.dx[L] > 1e-3)) continue;
                    const double dev = std::fabs(cc.conc[1][static_cast<size_t>(cc.stride * l + j)] / kC - 1.0);
                    out.worst_node = std::max(out.worst_node, dev);
                    // The weir link drains into node 1 of the link below it.
                    const int up = l - 1;
                    if (j == 1 && up >= 1 && (rs.ltype[static_cast<size_t>(up)] & 0x40) != 0)
                        out.worst_below = std::max(out.worst_below, dev);
                }
            }
        });
    return out;
}

}  // namespace

// Reference: all water is at kC, so every node holding more than a litre
// holds kC after every step (1e-9 relative) at 10 and 5 s, node 1 below the
// weir among them, and the books close. The thin films of the planes kept
// by the rain gave the cells beside that node tracer that their soil should
// have taken (see FilmUnderItsSoil), and their lateral inflow carried it in
// beside the lake's water: the node ran 1.6e-4 off at 10 s and 4.7e-5 at
// 5 s (with 2 cm in the lake, which then stays below the crest, 1.4e-2,
// 3.4e-3 and 1.2e-4 at 10, 5 and 1 s), first order in the step, with every
// balance closed. Eight threads give every step's node masses of one.
TEST(NodeBelowALakeWeir, HoldsTheConcentrationOfAllItsWater) {
    std::vector<double> one_thread;
    for (double step : {10.0, 5.0}) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << step);
        const valley_run r = run_valley(step, 1);
        ASSERT_TRUE(r.ran);
        EXPECT_GT(r.lake_out, 0.0);
        EXPECT_LT(r.worst_below, 1e-9);
        EXPECT_LT(r.worst_node, 1e-9);
        const constituent_balance& b = r.books;
        const double in = b.initial + b.rain;
        EXPECT_NEAR(b.residual, 0.0, 1e-9 * in);
        EXPECT_LT(std::fabs(b.made), 1e-9 * in);
        if (step == 10.0) one_thread = r.masses;
    }
    EXPECT_TRUE(run_valley(10.0, 8).masses == one_thread);
}
