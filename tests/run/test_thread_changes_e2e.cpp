// A run whose thread count changes between its time steps, as it does when
// the count follows the processors other work leaves free: every step's
// outlet discharge and depths, and the files, are those of a run on a fixed
// count. The grid is above the tests' parallel threshold, so that the
// overland step takes its parallel paths (its threads held in one region,
// the one-pass sub-step's shares) on every count above one, and buffers
// sized for the threads of one step must serve a later step on more.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 60;
constexpr int kCols = 61;
constexpr double kCell = 20.0;   // m

struct changing_run {
    bool ran = false;
    std::vector<double> q;       // outlet discharge after every step, m3/s
    std::vector<double> depth;   // depths of every cell after every tenth step, m
    std::string hydrograph;      // the hydrograph file
    std::string summary;         // the summary without its timing lines
};

// Writes the case in `dir`: two valleys, so that faces turn stiff both ways;
// ADE (the default) at a 10 s step, 20 minutes of 40 mm/h over 30 minutes
// simulated, on `threads` threads.
void write_case(const temp_dir& dir, int threads) {
    two_valley_case v;
    v.rows = kRows;
    v.cols = kCols;
    v.cell = kCell;
    v.minutes = 30;
    v.rain_minutes = 20;
    v.threads = threads;
    const project_file p = write_two_valley_case(dir.path(), v);
    p.write(dir.file("v.prj"));
}

// Runs the case starting on `threads` threads, the thread count of step k
// (from 0) set to counts[k % size] before it (a count of 0 leaves it as it is).
changing_run run_with_counts(int threads, const std::vector<int>& counts) {
    temp_dir dir;
    write_case(dir, threads);
    changing_run out;
    const int saved = omp_get_max_threads();
    size_t step = 0;
    out.ran = run_model_in(
        dir.path(), "v.prj", [](const run_state&) {},
        [&](const run_state& rs) {
            out.q.push_back(rs.outlet_flow);
            if (step % 10 == 0)
                for (int j = 1; j <= rs.GNUM; ++j)
                    out.depth.push_back(rs.ov_depth[static_cast<size_t>(j)]);
            ++step;
            const int next = counts[step % counts.size()];
            if (next > 0) omp_set_num_threads(next);
        });
    omp_set_num_threads(saved);
    out.hydrograph = read_file(dir.file("v.otl"));
    out.summary = without_timing(read_file(dir.file("v.sum")));
    return out;
}

TEST(ThreadChanges, ARunWhoseThreadCountChangesBetweenStepsGivesTheBitsOfAFixedCount) {
    const parallel_from_cells parallel(2048);
    const changing_run fixed = run_with_counts(8, {0});
    ASSERT_TRUE(fixed.ran);
    ASSERT_GE(fixed.q.size(), 180u);
    double top = 0.0;
    for (double q : fixed.q) top = std::max(top, q);
    ASSERT_GT(top, 0.5);   // water reached the outlet
    // Down to one, up past the first count, and back to all.
    const changing_run changing = run_with_counts(8, {8, 1, 3, 8, 2, 5, 1, 1, 7, 4});
    ASSERT_TRUE(changing.ran);
    EXPECT_EQ(changing.q, fixed.q);
    EXPECT_EQ(changing.depth, fixed.depth);
    EXPECT_EQ(changing.hydrograph, fixed.hydrograph);
    EXPECT_EQ(changing.summary, fixed.summary);
    // A run started on two threads, whose buffers first serve two.
    const changing_run rising = run_with_counts(2, {0, 0, 0, 0, 0, 8});
    ASSERT_TRUE(rising.ran);
    EXPECT_EQ(rising.q, fixed.q);
    EXPECT_EQ(rising.depth, fixed.depth);
}

// The program run with its thread count following the load (on a test
// machine often busy) writes the files of a run on its fixed count.
TEST(ThreadChanges, TheProgramFollowingTheLoadWritesTheFilesOfAFixedCount) {
    std::string files[2];
    for (int follow = 0; follow < 2; ++follow) {
        temp_dir dir;
        write_case(dir, 8);
        const run_result r = run_pluvo(
            {"v.prj"}, dir.path(), "",
            {"PLUVO_PARALLEL_CELLS=2048", follow ? "PLUVO_FOLLOW_LOAD=1" : "PLUVO_FOLLOW_LOAD=0"});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        files[follow] = read_file(dir.file("v.otl")) + without_timing(read_file(dir.file("v.sum")));
    }
    EXPECT_EQ(files[1], files[0]);
}

}   // namespace
