// The thread count that follows the processors other work leaves free: the
// count from the free processors, the kernel's count of ready threads read
// from /proc/loadavg, the smoothing of the looks, and a run's own count given
// back at its end.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>

#include "core/processor_share.h"

TEST(ProcessorShare, ThreadsFromTheFreeProcessors) {
    struct share_case {
        int procs, configured, current;
        double others;   // other work's ready threads
        int threads;     // expected
    };
    const share_case cases[] = {
        {8, 8, 8, 0.0, 8},    // idle machine: every thread
        {8, 8, 8, 0.4, 8},    // a stray ready thread keeps the team
        {8, 8, 8, 8.0, 1},    // as many busy threads as processors: one
        {8, 8, 8, 20.0, 1},   // more: still one, never none
        {8, 8, 8, 4.0, 4},    // half the machine taken: half the threads
        {8, 4, 4, 2.0, 4},    // the run's own count is the most
        {8, 4, 1, 0.0, 4},    // back to it when the machine is free again
        {8, 8, 5, 3.4, 5},    // 4.6 free: five threads kept, not flipped to four
        {8, 8, 5, 3.6, 5},    // 4.4 free: still kept (within three quarters)
        {8, 8, 5, 3.9, 4},    // 4.1 free: four
        {8, 8, 2, 3.0, 5},    // 5 free: up to five at once
        {8, 1, 1, 0.0, 1},    // a run of one thread stays one
        {4, 8, 8, 0.0, 4},    // fewer processors than the project asks: the processors
        {8, 8, 0, 2.0, 6},    // no count yet: from the free processors
    };
    for (const share_case& c : cases) {
        EXPECT_EQ(threads_for_free_processors(c.procs, c.configured, c.current, c.others),
                  c.threads)
            << c.procs << " processors, " << c.configured << " configured, " << c.current
            << " now, " << c.others << " others";
    }
}

TEST(ProcessorShare, ReadyThreadsFromTheLoadAverageText) {
    struct text_case {
        const char* text;
        int runnable;   // expected, -1 refused
    };
    const text_case cases[] = {
        {"0.52 0.58 0.59 3/412 12345\n", 3},
        {"12.00 9.50 8.10 17/1020 999", 17},
        {"0.00  0.01  0.05  1/90  7\n", 1},
        {"0.52 0.58 0.59 0/412 12345", 0},
        {"0.52 0.58 0.59", -1},
        {"0.52 0.58 0.59 412 12345", -1},    // no slash
        {"0.52 0.58 0.59 /412 12345", -1},   // nothing before it
        {"0.52 0.58 0.59 3x/412 1", -1},     // not a whole number
        {"0.52 0.58 0.59 -3/412 1", -1},
        {"0.52 0.58 0.59 12345678901/412 1", -1},
        {"", -1},
        {nullptr, -1},
    };
    for (const text_case& c : cases)
        EXPECT_EQ(runnable_from_loadavg(c.text), c.runnable) << (c.text ? c.text : "(null)");
}

// Looks 10 ms apart: other work of 8 busy threads on 8 processors takes the
// run to one thread at the first look; when it stops, the run comes back
// to all its threads within a few looks (the count smoothed), and no look
// is taken sooner than kLoadSamplePeriod after the last.
TEST(ProcessorShare, LooksFollowOtherWorkBothWays) {
    processor_share s;
    s.begin(8, 8);
    EXPECT_EQ(s.threads(), 8);
    EXPECT_TRUE(s.due(0.0));
    EXPECT_EQ(s.look(0.0, 9), 1);   // 8 others and the looking thread
    EXPECT_DOUBLE_EQ(s.others(), 8.0);
    EXPECT_FALSE(s.due(0.5 * kLoadSamplePeriod));
    EXPECT_TRUE(s.due(kLoadSamplePeriod));
    int threads = 1, looks = 1, last = 1;
    bool rose_only = true;
    for (double t = 0.01; threads < 8 && looks < 100; t += 0.01, ++looks) {
        threads = s.look(t, 1);
        rose_only = rose_only && threads >= last;
        last = threads;
    }
    EXPECT_EQ(threads, 8);
    EXPECT_TRUE(rose_only);
    EXPECT_LE(looks, 16);        // back within some 150 ms
    EXPECT_GE(s.changes(), 2);   // down once, then up
    // A single look at a moment's burst of other work moves the count by a
    // quarter of the burst only.
    EXPECT_GE(s.look(2.0, 5), 7);
}

// The process-wide following used by the run driver: a look that finds the
// machine busy lowers the OpenMP thread count; the end of the run gives back
// the run's own count for the next run of the process.
TEST(ProcessorShare, TheRunsOwnCountComesBackAtItsEnd) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(6);
    {
        follow_load_scope run;
        follow_load_take(100.0, 1 + 2 * omp_get_num_procs());
        EXPECT_EQ(omp_get_max_threads(), 1);
        EXPECT_EQ(follow_load_share().configured(), 6);
        follow_load_take(100.001, 1);   // too soon after the last look: not taken
        EXPECT_EQ(omp_get_max_threads(), 1);
        EXPECT_EQ(follow_load_share().looks(), 1);
    }
    EXPECT_EQ(omp_get_max_threads(), 6);
    {
        // The next run starts from its own count again.
        follow_load_scope run;
        follow_load_take(200.0, 1);
        EXPECT_EQ(follow_load_share().looks(), 1);
        EXPECT_EQ(omp_get_max_threads(), std::min(6, omp_get_num_procs()));
    }
    EXPECT_EQ(omp_get_max_threads(), 6);
    omp_set_num_threads(saved);
}
