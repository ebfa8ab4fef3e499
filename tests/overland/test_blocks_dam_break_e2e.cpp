// End-to-end: a dam-break through a field of blocks under the explicit
// scheme, whose local sub-steps put the cells the front reaches on finer
// levels than the dry cells before it. The maximum-depth map at 5 and 10 s
// must stay near the run at 0.25 s, the balance close and 1 and 8 threads
// write the same files.
//
// A dry cell on a longer sub-step than its neighbours keeps its depth while
// they fill it; before the fix the row before the blocks took the inflow of
// the whole step and passed none on (5.2 m at 5 s, 9.3 m at 10 s against
// 1.57 m at 0.25 s).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "boundary_case.h"
#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;
using boundary_test::boundary_case;
using boundary_test::write_boundary_case;

namespace {

// 40 x 20 cells of 10 m falling 0.001 to the south; 2.5 m of water on rows 1
// to 10; blocks of 2 x 2 cells (out of the mask) on rows 14-15, 20-21, ...,
// every sixth column, the bands staggered by three columns; outlet row 40,
// column 10 over a slope of 0.001; n 0.03; 4 minutes.
constexpr int kRows = 40;
constexpr int kCols = 20;
constexpr int kWaterRows = 10;
constexpr int kFirstBlockRow = 14;

bool block(int r, int c) {
    const int rr = r - kFirstBlockRow;
    if (rr < 0 || rr % 6 >= 2) return false;
    const int cc = c - ((rr / 6) % 2 == 0 ? 2 : 5);
    return cc >= 0 && cc % 6 < 2 && c < kCols;
}

struct blocks_result {
    std::vector<double> row_max;   // largest maximum depth of each row from the row
                                   // before the blocks on, m
    double volume = 0.0;           // outlet volume, m3
    std::string files;             // maximum-depth map, hydrograph and summary
};

blocks_result run_blocks(double timestep, int threads) {
    temp_dir dir;
    boundary_case c;
    c.grid.rows = kRows;
    c.grid.cols = kCols;
    c.grid.cell = 10.0;
    c.in_mask = [](int r, int col) { return !block(r, col); };
    c.ground = [](int r, int) { return 100.0 + 0.001 * 10.0 * (kRows - r); };
    c.outrow = kRows;
    c.outcol = kCols / 2;
    c.outslope = 0.001;
    c.manning = 0.03;
    c.total_minutes = 4;
    c.timestep = timestep;
    c.overtype = 1;
    write_grid(dir.file("start.asc"), c.grid,
               [](int r, int) { return r <= kWaterRows ? 2.5 : 0.0; }, 6);
    write_boundary_case(dir, c)
        .card("OV_INIT_DEPTH", "start.asc")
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
    const std::string map = read_file(dir.file("max.asc"));
    const std::vector<double> values = boundary_test::grid_values(map);
    blocks_result o;
    if (values.size() != static_cast<size_t>(kRows * kCols)) {
        ADD_FAILURE() << "maximum-depth map of " << values.size() << " values\n" << map;
        return o;
    }
    for (int r = kFirstBlockRow - 1; r <= kRows; ++r) {
        double m = 0.0;
        for (int col = 1; col <= kCols; ++col)
            m = std::max(m, values[static_cast<size_t>((r - 1) * kCols + col - 1)]);
        o.row_max.push_back(m);
    }
    o.volume = number_in_summary(summary, "volume of discharge:");
    o.files = map + "\n--\n" + read_file(dir.file("outlet.hyd")) + "\n--\n" + summary;
    return o;
}

// Each row's largest depth from the row before the blocks on within 5 % of
// the 0.25 s run at 5 and 10 s, and the outlet volume within 1 %. The rows
// between the reservoir and that row are left out: their depths peak within
// the first 10 s step, which a map taken at the end of each step cannot hold.
TEST(BlocksDamBreak, ExplicitMaxDepthConvergesAtFiveAndTenSeconds) {
    const blocks_result ref = run_blocks(0.25, 1);
    ASSERT_EQ(ref.row_max.size(), static_cast<size_t>(kRows - kFirstBlockRow + 2));
    ASSERT_GT(ref.row_max.front(), 1.0);   // the front reached the blocks
    ASSERT_GT(ref.volume, 0.0);
    for (const double step : {5.0, 10.0}) {
        SCOPED_TRACE("TIMESTEP " + std::to_string(step));
        const blocks_result o = run_blocks(step, 1);
        ASSERT_EQ(o.row_max.size(), ref.row_max.size());
        for (size_t i = 0; i < ref.row_max.size(); ++i)
            EXPECT_NEAR(o.row_max[i], ref.row_max[i], 0.05 * ref.row_max[i])
                << "row " << kFirstBlockRow - 1 + static_cast<int>(i);
        EXPECT_NEAR(o.volume, ref.volume, 0.01 * ref.volume);
    }
}

// The re-run passes and the levels they ask for are the same on any number
// of threads.
TEST(BlocksDamBreak, SameFilesOnOneAndEightThreads) {
    EXPECT_TRUE(run_blocks(10.0, 8).files == run_blocks(10.0, 1).files);
}

}  // namespace
