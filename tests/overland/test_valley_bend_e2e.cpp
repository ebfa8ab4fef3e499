// End-to-end: the maximum depths where a steep valley's floor turns a
// corner, under the default scheme (ADE), at 10 and 5 s against the same
// scheme at 0.25 s (which moves these depths by under 1 % when halved).
//
// ADE sweeps x then y in one step and y then x in the next. At the bend the
// floor's water comes in along one direction and leaves along the other; the
// sweep that brings it raised the bend cell by most of its depth, and the
// draining sweep, on that depth, passed up to 1.7 times the flow on to the
// cell past the bend: its maximum depth came 20 to 37 % high at 10 s and
// 11 % at 5 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "boundary_case.h"
#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;
using boundary_test::boundary_case;
using boundary_test::write_boundary_case;

namespace {

// 24 x 30 cells of 10 m: a valley down column 8 that turns at row 18 and
// runs east along row 18 to the outlet (18, 30). The ground is the lower of
// the two valleys' grounds: each floor falls `floor_slope` along the valley
// (m/m) and its sides rise `side_slope` (m/m) with the distance from it.
// n 0.04, 100 mm/h for 20 of 30 minutes.
constexpr int kRows = 24;
constexpr int kCols = 30;
constexpr int kBendRow = 18;
constexpr int kBendCol = 8;
constexpr double kCell = 10.0;   // m

struct valley_shape {
    double floor_slope;   // m/m
    double side_slope;    // m/m
};

double valley_ground(const valley_shape& v, int r, int c) {
    // Distances (cells) to the floor down the column and to the floor along the row.
    const double down = r <= kBendRow ? std::abs(c - kBendCol) : std::hypot(r - kBendRow, c - kBendCol);
    const double along = c >= kBendCol ? std::abs(r - kBendRow) : std::hypot(r - kBendRow, c - kBendCol);
    const double run_down = (kBendRow - std::min(r, kBendRow)) + (kCols - kBendCol);   // cells to the outlet
    const double run_along = kCols - std::max(c, kBendCol);
    const double z_down = v.floor_slope * kCell * run_down + v.side_slope * kCell * down;
    const double z_along = v.floor_slope * kCell * run_along + v.side_slope * kCell * along;
    return 100.0 + std::min(z_down, z_along);
}

struct bend_result {
    std::vector<double> max_depth;   // maximum-depth map, row by row, m
    double volume = 0.0;             // outlet volume, m3
    double peak = 0.0;               // largest hydrograph row, m3/s
    std::string files;               // maximum-depth map, hydrograph and summary
};

bend_result run_bend(const valley_shape& v, double timestep, int threads) {
    temp_dir dir;
    boundary_case c;
    c.grid.rows = kRows;
    c.grid.cols = kCols;
    c.grid.cell = kCell;
    c.ground = [&v](int r, int col) { return valley_ground(v, r, col); };
    c.outrow = kBendRow;
    c.outcol = kCols;
    c.outslope = v.floor_slope;
    c.manning = 0.04;
    c.rain_mm_h = 100.0;
    c.rain_minutes = 20;
    c.total_minutes = 30;
    c.timestep = timestep;
    c.overtype = 2;
    write_boundary_case(dir, c)
        .card("FLOOD_GRID", "max.asc")
        .card("NUM_THREADS", std::to_string(threads))
        .write(dir.file("case.prj"));
    const std::vector<std::string> env =
        threads > 1 ? std::vector<std::string>{parallel_from_cells_env(64)}
                    : std::vector<std::string>{};
    const run_result run = run_pluvo({"case.prj"}, dir.path(), "", env);
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string summary = read_file(dir.file("summ.out"));
    boundary_test::expect_balance_closes(summary);
    bend_result o;
    const std::string map = read_file(dir.file("max.asc"));
    o.max_depth = boundary_test::grid_values(map);
    o.volume = number_in_summary(summary, "volume of discharge:");
    for (const auto& row : read_hydrograph(dir.file("outlet.hyd"))) o.peak = std::max(o.peak, row.second);
    o.files = map + "\n--\n" + read_file(dir.file("outlet.hyd")) + "\n--\n" + summary;
    return o;
}

double at(const bend_result& o, int r, int c) {
    return o.max_depth[static_cast<size_t>((r - 1) * kCols + c - 1)];
}

// The floor cells about the bend: two before it down the column, the bend
// cell and two past it along the row (row, column).
const int kFloorCells[][2] = {{kBendRow - 2, kBendCol},
                              {kBendRow - 1, kBendCol},
                              {kBendRow, kBendCol},
                              {kBendRow, kBendCol + 1},
                              {kBendRow, kBendCol + 2}};

// The maximum depth of each floor cell about the bend within 5 % of the
// 0.25 s run at 10 and 5 s, on a gentle, a middle and a steep valley (floor
// 2, 3 and 5 %, sides 5, 7 and 10 %); the outlet's volume within 1 % and the
// peak of its minute rows within 2 %. On the middle valley at 5 s the
// outlet's sub-steps cycled through six steps (one 5 s sub-step, then two)
// and the rows fell on one phase of it: peak 3.2 % low.
TEST(ValleyBend, DefaultSchemeMaxDepthAtTheBendConvergesAtTenAndFiveSeconds) {
    for (const valley_shape v :
         {valley_shape{0.02, 0.05}, valley_shape{0.03, 0.07}, valley_shape{0.05, 0.10}}) {
        SCOPED_TRACE("floor " + std::to_string(v.floor_slope) + ", sides " +
                     std::to_string(v.side_slope));
        const bend_result ref = run_bend(v, 0.25, 1);
        ASSERT_EQ(ref.max_depth.size(), static_cast<size_t>(kRows * kCols));
        ASSERT_GT(at(ref, kBendRow, kBendCol), 0.05);   // the floor carries water
        for (const double step : {10.0, 5.0}) {
            SCOPED_TRACE("TIMESTEP " + std::to_string(step));
            const bend_result o = run_bend(v, step, 1);
            ASSERT_EQ(o.max_depth.size(), ref.max_depth.size());
            for (const auto& cell : kFloorCells) {
                const double want = at(ref, cell[0], cell[1]);   // m
                EXPECT_NEAR(at(o, cell[0], cell[1]), want, 0.05 * want)
                    << "cell (" << cell[0] << ", " << cell[1] << ")";
            }
            EXPECT_NEAR(o.volume, ref.volume, 0.01 * ref.volume);
            EXPECT_NEAR(o.peak, ref.peak, 0.02 * ref.peak);
        }
    }
}

// The hand-over at the bend, and the sub-steps of the middle valley at 5 s,
// are the same on any number of threads.
TEST(ValleyBend, SameFilesOnOneAndEightThreads) {
    const struct {
        valley_shape v;
        double step;   // s
    } cases[] = {{{0.05, 0.10}, 10.0}, {{0.03, 0.07}, 5.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("floor " + std::to_string(c.v.floor_slope) + ", TIMESTEP " +
                     std::to_string(c.step));
        EXPECT_TRUE(run_bend(c.v, c.step, 8).files == run_bend(c.v, c.step, 1).files);
    }
}

}  // namespace
