// End-to-end convergence with the time step where near-level water drains
// through a narrow gap (a pond behind a dam with a one-cell notch) and where
// a reservoir's water is let go at once (a dam-break), under the explicit,
// ADE and ADE-PC schemes, and 1 and 8 threads alike (the 8-thread runs take
// every loop of their grid on the threads).
//
// The explicit scheme solves its stiff faces one direction's lines after
// the other's; with those two stages alone it held the pond back at the
// notch as ADE's sweeps do (5 s: volume 7.1 % and peak 9.6 % low; 10 s: 5.4 %
// and 4.8 %). Its later stages, each direction's stiff faces following the
// other's changes, bring both fixtures within 1 % at 5 and 10 s.
//
// Reference: the same scheme at TIMESTEP 0.25 s, which moves the outlet
// volume by less than 0.1 % and the peak by less than 0.2 % when halved again
// (0.1 s) on both fixtures. Tolerances: 1 % of the volume, 2 % of the peak.
//
// Cause of the hold-back ADE showed at long steps (the pond's volume 5.6 %
// and its peak 7.7 % low at 10 s, the dam-break's 2.3 % and 2.1 %): the
// split of each sub-step into an x and a y sweep. Where the flow turns a
// corner (the pond's water runs along the dam in x and leaves through the
// notch in y), each sweep sees the cell at the corner without the other
// sweep's supply or drain: the stiff faces along the dam, taken implicitly
// without the notch's drain, close their level differences within the x
// sweep and pass less than half of what they pass at short steps. ADE now
// hands the water turning a corner between its sweeps where the cell's faces
// are stiff (overland/corner_turn.h) or its water stands level with its
// neighbours'. With the first alone, at 5 s both fixtures and at 10 s the
// dam-break held within the tolerances (pond 5 s -0.6 % / -0.5 %, dam-break
// 5 s -0.2 % / -0.5 %, 10 s -0.7 % / -0.8 %, volume / peak), the pond at 10 s
// was 1.2 % low in volume (peak -0.7 %): its water turns at most cells on its
// way to the notch through faces that are not stiff, and ran too much
// straight down the columns next to the notch, too little along the dam (at
// 5 minutes, 20 s means: the x faces into the cell above the notch 3.5 %
// low, its inflow from above 3.9 % high, the faces into the dam cells beside
// it from above 11 % low). Handed over at the level cells too: pond 10 s
// -0.93 % / -0.33 %, 5 s -0.32 % / -0.05 %, the dam-break as before. The
// margin is narrow on both sides: level within 1.5 depths (in place of 1)
// let the outlet of a catchment of valleys alternate again
// (test_ade_outlet_e2e.cpp), a hand-over at every corner too; within 0.3 of
// a depth the pond at 10 s is -0.99 %.
//
// Measured and not kept (pond at 10 s, volume): sub-steps held to 2.5 s
// -0.6 % (1.8 s: -0.1 %), at a cost on real terrain; 10 % more of the
// turning water at the cell above the notch +1.0 %; lifting the hand-over's
// bounds under 0.05 %; the hand-over extrapolated in time from the last two
// steps (-1.3 %: the shortfall is no lag); steps split into equal sub-steps
// no longer than the estimate's (in place of a last one that takes a rest
// below half a sub-step; -1.4 %, and the 5 s pond -1.1 %: shorter sub-steps
// alone do not bring the pond nearer); the run's first step sized by the
// faces of its start depths (the notch passes 11 % too little in the run's
// first two 10 s steps: -0.99 % alone, -0.66 % with the level cells;
// it changes the sub-steps of every run's first step and left the sub-step
// of later steps between half the step and the step, where doubling does
// not reach the whole step).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "boundary_case.h"
#include "fixture.h"
#include "plane_checks.h"
#include "pluvo_test.h"

using namespace pluvo_test;
using boundary_test::boundary_case;
using boundary_test::write_boundary_case;

namespace {

constexpr int kExplicit = 1;
constexpr int kAde = 2;
constexpr int kAdePc = 3;

// Outlet volume (m3, summary) and peak (m3/s, largest minute row of the
// six-decimal hydrograph) of a run, and the files 1 and 8 threads must write
// alike.
struct outlet_result {
    double volume = 0.0;
    double peak = 0.0;
    std::string files;
};

// The pond: 30 x 30 cells of 10 m, the ground falling 0.001 to the south and
// 0.0005 to the east; row 20 a dam 0.3 m high but for its cell in column 9
// (the notch); above the dam a pond standing 0.25 m over the notch's floor;
// outlet the south-east corner over a slope of 0.003, n 0.05, 60 min.
// The dam-break: 30 x 30 cells of 5 m falling 0.001 to the south, 1 m of
// water on rows 1 to 8 at the start, outlet row 30, column 16 over a slope
// of 0.002, n 0.04, 60 min.
// The dam-break through blocks: 40 rows x 20 columns of 10 m on flat ground,
// 2.5 m of water on rows 1 to 10, staggered blocks of 2 x 2 cells left out of
// the grid below (rows 14, 20, 26 and 32 and the row after each; columns 3,
// 9 and 15 and the column after each, shifted by 3 on every other row of
// blocks), outlet row 40, column 10 over a slope of 0.001, n 0.03, 10 min:
// the water spreads over the grid within some 3 minutes and drains as a
// deep pool through the outlet.
enum class fixture_kind { pond, dam_break, blocks };

// Whether cell (r, col) of the blocks fixture is a block.
bool in_block(int r, int col) {
    const int block_rows[] = {14, 20, 26, 32};
    for (int k = 0; k < 4; ++k) {
        if (r != block_rows[k] && r != block_rows[k] + 1) continue;
        for (int first : {3, 9, 15}) {
            const int c0 = first + (k % 2 == 0 ? 0 : 3);
            if (col == c0 || col == c0 + 1) return true;
        }
    }
    return false;
}

outlet_result run_fixture(fixture_kind kind, int scheme, double timestep, int threads) {
    temp_dir dir;
    boundary_case c;
    c.grid.rows = 30;
    c.grid.cols = 30;
    c.total_minutes = 60;
    c.timestep = timestep;
    c.overtype = scheme;
    std::function<double(int, int)> start;
    if (kind == fixture_kind::pond) {
        constexpr int kDamRow = 20, kNotchCol = 9;
        c.grid.cell = 10.0;
        const auto floor = [](int r, int col) {
            return 100.0 + 0.001 * 10.0 * (30 - r) + 0.0005 * 10.0 * (30 - col);
        };
        c.ground = [floor](int r, int col) {
            return floor(r, col) + (r == kDamRow && col != kNotchCol ? 0.3 : 0.0);
        };
        const double level = floor(kDamRow, kNotchCol) + 0.25;   // m
        start = [floor, level](int r, int col) {
            return r < kDamRow ? std::max(0.0, level - floor(r, col)) : 0.0;
        };
        c.outrow = 30;
        c.outcol = 30;
        c.outslope = 0.003;
        c.manning = 0.05;
    } else if (kind == fixture_kind::blocks) {
        c.grid.rows = 40;
        c.grid.cols = 20;
        c.grid.cell = 10.0;
        c.total_minutes = 10;
        c.in_mask = [](int r, int col) { return !in_block(r, col); };
        start = [](int r, int) { return r <= 10 ? 2.5 : 0.0; };
        c.outrow = 40;
        c.outcol = 10;
        c.outslope = 0.001;
        c.manning = 0.03;
    } else {
        c.grid.cell = 5.0;
        c.ground = [](int r, int) { return 100.0 + 0.001 * 5.0 * (30 - r); };
        start = [](int r, int) { return r <= 8 ? 1.0 : 0.0; };
        c.outrow = 30;
        c.outcol = 16;
        c.outslope = 0.002;
        c.manning = 0.04;
    }
    write_grid(dir.file("start.asc"), c.grid, start, 6);
    write_boundary_case(dir, c)
        .card("OV_INIT_DEPTH", "start.asc")
        .card("SIG_OUTLET_HYDRO", "outlet6.hyd")
        .card("NUM_THREADS", std::to_string(threads))
        .write(dir.file("case.prj"));
    const std::vector<std::string> env =
        threads > 1 ? std::vector<std::string>{parallel_from_cells_env(64)} : std::vector<std::string>{};
    const run_result r = run_pluvo({"case.prj"}, dir.path(), "", env);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string summary = read_file(dir.file("summ.out"));
    boundary_test::expect_balance_closes(summary);
    outlet_result o;
    o.volume = number_in_summary(summary, "volume of discharge:");
    for (const auto& [minute, q] : plane_checks::discharge_by_minute(dir.file("outlet6.hyd")))
        o.peak = std::max(o.peak, q);
    o.files = read_file(dir.file("outlet6.hyd")) + "\n--\n" + summary;
    return o;
}

struct throat_case {
    const char* name;
    fixture_kind kind;
    int scheme;
    std::vector<double> steps;   // s
};

// The fixture under `scheme` at each step within 1 % volume and 2 % peak of
// its run at 0.25 s; 1 and 8 threads alike at the first step.
void expect_converged_steps(const throat_case& t) {
    const outlet_result ref = run_fixture(t.kind, t.scheme, 0.25, 1);
    ASSERT_GT(ref.volume, 0.0);
    ASSERT_GT(ref.peak, 0.0);
    for (double step : t.steps) {
        SCOPED_TRACE(std::string(t.name) + " at " + std::to_string(step) + " s");
        const outlet_result o = run_fixture(t.kind, t.scheme, step, 1);
        EXPECT_NEAR(o.volume, ref.volume, 0.01 * ref.volume);
        EXPECT_NEAR(o.peak, ref.peak, 0.02 * ref.peak);
    }
    EXPECT_TRUE(run_fixture(t.kind, t.scheme, t.steps[0], 8).files ==
                run_fixture(t.kind, t.scheme, t.steps[0], 1).files)
        << t.name << ": 1 and 8 threads";
}

class ThroatConvergence : public ::testing::TestWithParam<throat_case> {};

// What holds today: ADE at 1 and 5 s on both fixtures and at 10 s on the
// dam-break, ADE-PC at 5 and 10 s (ADE-PC on the pond only: it shortens its
// sub-steps on the dam-break's front, whose runs take several seconds), the
// explicit scheme at 10 and 5 s.
TEST_P(ThroatConvergence, ConvergesAtTheStepsItHoldsToday) {
    expect_converged_steps(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, ThroatConvergence,
    ::testing::Values(throat_case{"PondAde", fixture_kind::pond, kAde, {5.0, 1.0}},
                      throat_case{"DamBreakAde", fixture_kind::dam_break, kAde, {10.0, 5.0, 1.0}},
                      throat_case{"PondAdePc", fixture_kind::pond, kAdePc, {10.0, 5.0}},
                      throat_case{"PondExplicit", fixture_kind::pond, kExplicit, {10.0, 5.0}},
                      throat_case{"DamBreakExplicit", fixture_kind::dam_break, kExplicit,
                                  {10.0, 5.0}}),
    [](const ::testing::TestParamInfo<throat_case>& info) { return std::string(info.param.name); });

// ADE, the default, at 10 and 5 s on both fixtures (the pond at 10 s needs
// the hand-over at level cells, see the head of this file).
TEST(ThroatConvergenceDefault, DefaultSchemeConvergesAtFiveAndTenSeconds) {
    for (const throat_case& t : {throat_case{"PondAde", fixture_kind::pond, kAde, {10.0, 5.0}},
                                 throat_case{"DamBreakAde", fixture_kind::dam_break, kAde,
                                             {10.0, 5.0}}})
        expect_converged_steps(t);
}

}  // namespace

namespace {

// The dam-break through blocks under ADE: once the water stands as a deep
// pool, levels a few tenths of a millimetre apart carry its flow to the
// outlet, turning at most of its cells; the hand-over held to those level
// differences let the cells about the outlet and the columns leading to it
// stand lower at long steps, and the outlet drained 2.4 % (5 s) and 2.7 %
// (10 s) less than at 0.25 s, changing by 0.3 % from 10 to 5 s.
TEST(ThroatConvergenceDefault, DefaultSchemeDrainsAPoolAmongBlocksAtFiveAndTenSeconds) {
    const outlet_result ref = run_fixture(fixture_kind::blocks, kAde, 0.25, 1);
    ASSERT_GT(ref.volume, 0.0);
    for (double step : {10.0, 5.0}) {
        SCOPED_TRACE("blocks at " + std::to_string(step) + " s");
        const outlet_result o = run_fixture(fixture_kind::blocks, kAde, step, 1);
        EXPECT_NEAR(o.volume, ref.volume, 0.01 * ref.volume);
    }
    EXPECT_TRUE(run_fixture(fixture_kind::blocks, kAde, 10.0, 8).files ==
                run_fixture(fixture_kind::blocks, kAde, 10.0, 1).files)
        << "blocks: 1 and 8 threads";
}

}  // namespace
