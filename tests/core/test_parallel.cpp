// Thresholds of the parallel loops: the defaults, the value of
// PLUVO_PARALLEL_CELLS, and an override seen by the loops' own threshold.
#include <gtest/gtest.h>

#include <vector>

#include "core/parallel.h"
#include "pluvo_test.h"

TEST(ParallelThresholds, TextOfTheVariable) {
    struct text_case {
        const char* text;
        int cells;   // expected thresholds, 0 for the defaults
    };
    const text_case cases[] = {
        {nullptr, 0}, {"", 0},      {"abc", 0},  {"0", 0},          {"-5", 0},
        {"12x", 0},   {"1e5", 0},   {"99999999999", 0},             {"1", 1},
        {"50000", 50000},           {"2147483647", 2147483647},
    };
    for (const text_case& c : cases) {
        const parallel_thresholds t = thresholds_from_text(c.text);
        const char* shown = c.text != nullptr ? c.text : "(unset)";
        EXPECT_EQ(t.light, c.cells != 0 ? c.cells : kDefaultParallelCells) << shown;
        EXPECT_EQ(t.overland, c.cells != 0 ? c.cells : kDefaultParallelOverlandCells) << shown;
    }
}

TEST(ParallelThresholds, OverrideReachesTheLightLoopsAndIsUndone) {
    const int before = kParallelCells;
    const int overland_before = parallel_cells().overland;
    {
        const pluvo_test::parallel_from_cells parallel(777);
        EXPECT_EQ(kParallelCells, 777);
        EXPECT_EQ(parallel_cells().overland, 777);
    }
    EXPECT_EQ(kParallelCells, before);
    EXPECT_EQ(parallel_cells().overland, overland_before);
}

namespace {

// Calls of a chooser whose step takes seconds(threads) per unit of work;
// returns the threads each call ran on.
template <class Seconds>
std::vector<int> choose_over(thread_chooser& chooser, int most, int calls, const Seconds& seconds) {
    std::vector<int> used;
    for (int i = 0; i < calls; ++i) {
        const int t = chooser.next(most);
        used.push_back(t);
        chooser.record(2.0 * seconds(t), 2.0);
    }
    return used;
}

}  // namespace

// A step that gains from every thread stays on all of them, trying half as
// many once every kProbeCalls calls; one that runs fastest on fewer (a loaded
// machine) moves down to them in a few probes and back up when the threads
// pay again; a run of one thread never probes.
TEST(ThreadChooser, MovesToTheFastestCountAndBack) {
    constexpr int kProbe = thread_chooser::kProbeCalls;
    thread_chooser idle;
    const std::vector<int> on_idle =
        choose_over(idle, 8, 10 * kProbe, [](int t) { return 1.0 / t; });
    int probes = 0;
    for (int t : on_idle) {
        EXPECT_TRUE(t == 8 || t == 4) << t;
        probes += t != 8;
    }
    EXPECT_GE(probes, 4);
    EXPECT_LE(probes, 10);
    EXPECT_EQ(idle.current(), 8);

    // Loaded: a barrier costs more than the work it shares; 2 threads best.
    thread_chooser loaded;
    const auto busy = [](int t) { return 1.0 / t + 0.3 * t; };
    choose_over(loaded, 8, 20 * kProbe, busy);
    EXPECT_EQ(loaded.current(), 2);
    // The load gone: back to every thread.
    choose_over(loaded, 8, 20 * kProbe, [](int t) { return 1.0 / t; });
    EXPECT_EQ(loaded.current(), 8);

    thread_chooser one;
    for (int t : choose_over(one, 1, 3 * kProbe, [](int) { return 1.0; })) EXPECT_EQ(t, 1);
    // A new thread count of the run starts from all of them.
    EXPECT_EQ(loaded.next(6), 6);
}
