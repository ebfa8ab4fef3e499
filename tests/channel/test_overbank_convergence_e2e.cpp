// Overbank flow converges as the model step shrinks: a narrow channel whose
// banks stand 10 cm over its bed floods the valley beside it and takes the
// water back; the outlet peak and the water the channel gives its cells
// approach their values at 0.125 s as the step shrinks, the books close,
// and 1 and 8 threads give the same files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

struct overbank_result {
    bool ran = false;
    double peak = 0.0;             // event peak discharge at the outlet, m3/s
    double volume = 0.0;           // event outflow, m3
    double out_of_channel = 0.0;   // water the channel gave its cells, m3
    double error = 0.0;            // event mass error, -
    std::string hydrograph;        // valley.otl
    std::string summary;           // valley.sum without its timing lines
};

// A valley of 20 x 7 cells of 10 m falling 0.5 % along its middle column and
// 1 % towards it, under 100 mm/h for 20 minutes of a 40-minute run; the
// channel down the middle (bottom 0.5 m, side slope 1) has its bed 10 cm
// under the ground and its banks at the ground.
overbank_result run_overbank(double timestep, int threads = 0, int minutes = 30) {
    temp_dir dir;
    valley_cards v;
    v.rows = 12;
    v.cols = 7;
    v.cell = 10.0;
    v.stream_col = 4;
    v.slope = 0.005;
    v.total_minutes = minutes;
    v.timestep = timestep;
    v.rain_mm_h = 100.0;
    v.rain_minutes = 15;
    grid_spec g;
    g.rows = v.rows;
    g.cols = v.cols;
    g.cell = v.cell;
    g.north = v.rows * v.cell;
    write_grid(dir.file("mask.asc"), g, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("elev.asc"), g, [&](int r, int c) {
        return 100.0 + v.slope * v.cell * (v.rows - r) + 0.01 * v.cell * std::abs(c - v.stream_col);
    });
    write_valley_channel(dir.path(), v.rows, v.stream_col, v.cell, v.slope);
    std::string chan;
    for (const std::string& line : split_lines(read_file(dir.file("valley.chn")))) {
        if (line.rfind("ELEV ", 0) == 0)
            chan += "ELEV " + fixed(std::strtod(line.c_str() + 5, nullptr) + 0.9) + "\n";
        else if (line.rfind("BOTTOM_WIDTH", 0) == 0)
            chan += "BOTTOM_WIDTH 0.5\n";
        else if (line.rfind("BANKFULL_DEPTH", 0) == 0)
            chan += "BANKFULL_DEPTH 0.1\n";
        else
            chan += line + "\n";
    }
    write_file(dir.file("valley.chn"), chan);
    project_file p = valley_project(v);
    p.card("OVERBANK_FLOW");
    if (threads > 0) p.card("NUM_THREADS", std::to_string(threads));
    p.write(dir.file("valley.prj"));
    overbank_result out;
    // With threads asked for, loops over 16 cells and more run on them.
    std::unique_ptr<parallel_from_cells> many;
    if (threads > 0) many = std::make_unique<parallel_from_cells>(16);
    out.ran = run_model_in(dir.path(), "valley.prj", [&](const run_state& rs) {
        out.peak = rs.event_peak_discharge;
        out.volume = rs.event_outflow_total;
        out.out_of_channel = -rs.vol_lateral_out_of_channel;
        out.error = rs.event_mass_error;
    });
    out.hydrograph = read_file(dir.file("valley.otl"));
    out.summary = without_timing(read_file(dir.file("valley.sum")));
    return out;
}

// Before the exchange moved with the channel's sub-steps, a per-step cap on
// the water leaving the channel bound at every step, and the outlet peak was
// 0.469, 0.367 and 0.177 m3/s at 10, 5 and 1 s against 0.143 at 0.125 s.
// While the overland step still carried the faces of the flooded stream
// cells, levelling them once per step against the channel, the peak lay
// 3.1 and 2.1 % low at 10 and 5 s.
TEST(OverbankConvergence, PeakAndWaterOverTheBanksConvergeWithTheStep) {
    const overbank_result fine = run_overbank(0.125);
    ASSERT_TRUE(fine.ran);
    ASSERT_GT(fine.out_of_channel, 10.0);   // the channel floods its cells
    EXPECT_NEAR(fine.error, 0.0, 1e-9);
    struct step_case {
        double timestep;   // s
        double peak;       // relative tolerance on the outlet peak
        double over;       // and on the water given to the cells (0: not compared)
    };
    const step_case cases[] = {{10.0, 0.02, 0.03}, {5.0, 0.02, 0.03}, {1.0, 0.01, 0.03}, {0.5, 0.01, 0.03}};
    for (const step_case& c : cases) {
        SCOPED_TRACE(c.timestep);
        const overbank_result r = run_overbank(c.timestep);
        ASSERT_TRUE(r.ran);
        EXPECT_NEAR(r.peak, fine.peak, c.peak * fine.peak);
        EXPECT_NEAR(r.volume, fine.volume, c.peak * fine.volume);
        if (c.over > 0.0) {
            EXPECT_NEAR(r.out_of_channel, fine.out_of_channel, c.over * fine.out_of_channel);
        }
        // Never more over the banks than the converged run gives.
        EXPECT_LT(r.out_of_channel, 1.05 * fine.out_of_channel);
        EXPECT_NEAR(r.error, 0.0, 1e-9);
    }
}

TEST(OverbankConvergence, OneAndEightThreadsGiveTheSameFiles) {
    const overbank_result one = run_overbank(10.0, 1, 20);
    const overbank_result eight = run_overbank(10.0, 8, 20);
    ASSERT_TRUE(one.ran && eight.ran);
    EXPECT_EQ(one.hydrograph, eight.hydrograph);
    EXPECT_EQ(one.summary, eight.summary);
}

}  // namespace
