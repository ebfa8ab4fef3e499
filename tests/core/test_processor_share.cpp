// The thread count that follows what other work leaves of the run's
// processors: the count from the free processors, the kernel's processor
// times read from /proc/stat and the run's own from /proc/self/stat, the
// cgroup CPU quota, the smoothing of the looks, and a run's own count given
// back at its end.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/processor_share.h"
#include "pluvo_test.h"

using pluvo_test::temp_dir;
using pluvo_test::write_file;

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

namespace {

// Ticks of one processor between two looks (100 a second).
struct cpu_delta {
    long long user = 0, nice = 0, system = 0, idle = 0;
};

// A /proc/stat text of `deltas.size()` processors that have spent `deltas`
// since a first look (the text of all-zero deltas).
std::string stat_text(const std::vector<cpu_delta>& deltas) {
    std::string text = "cpu  1 2 3 4 5 6 7 8 0 0\n";
    for (size_t c = 0; c < deltas.size(); ++c) {
        const cpu_delta& d = deltas[c];
        text += "cpu" + std::to_string(c) + " " + std::to_string(1000 + d.user) + " " +
                std::to_string(50 + d.nice) + " " + std::to_string(200 + d.system) + " " +
                std::to_string(9000 + d.idle) + " 7 0 3 0 0 0\n";
    }
    return text + "intr 123 4 5 6\nctxt 99\nbtime 1\n";
}

}  // namespace

TEST(ProcessorShare, ProcessorTimesFromTheStatText) {
    struct stat_case {
        const char* name;
        std::string text;
        std::vector<int> cpus;
        bool ok;
        long long busy, niced, total;
        int found;
    };
    const std::string two = "cpu  10 10 10 10 10 10 10 10 0 0\n"
                            "cpu0 100 5 20 300 4 1 2 3 0 0\n"
                            "cpu1 200 6 40 600 8 2 4 6 9 9\n"
                            "intr 1 2 3\n";
    const stat_case cases[] = {
        {"both processors", two, {0, 1}, true, 100 + 20 + 1 + 2 + 3 + 200 + 40 + 2 + 4 + 6, 11,
         435 + 866, 2},
        {"the second only", two, {1}, true, 252, 6, 866, 1},
        {"an offline processor of the mask left out", two, {1, 5}, true, 252, 6, 866, 1},
        {"CRLF line ends", "cpu0 100 5 20 300 4 1 2 3 0 0\r\ncpu1 1 1 1 1\r\n", {0, 1}, true,
         126 + 2, 6, 435 + 4, 2},
        {"an older kernel's four fields", "cpu3 7 1 2 90\n", {3}, true, 9, 1, 100, 1},
        {"none of the mask", two, {2, 3}, false, 0, 0, 0, 0},
        {"a broken line of the mask", "cpu0 100 x 20 300\n", {0}, false, 0, 0, 0, 0},
        {"a line too short", "cpu0 100 5 20\n", {0}, false, 0, 0, 0, 0},
        {"a negative count", "cpu0 100 -5 20 300\n", {0}, false, 0, 0, 0, 0},
        {"empty", "", {0}, false, 0, 0, 0, 0},
    };
    for (const stat_case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu_ticks t;
        ASSERT_EQ(cpu_ticks_from_stat(c.text.c_str(), c.cpus, t), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t.busy, c.busy);
        EXPECT_EQ(t.niced, c.niced);
        EXPECT_EQ(t.total, c.total);
        EXPECT_EQ(t.cpus, c.found);
    }
    cpu_ticks t;
    EXPECT_FALSE(cpu_ticks_from_stat(nullptr, {0}, t));
}

TEST(ProcessorShare, TheRunsOwnTimeFromItsStatText) {
    struct own_case {
        const char* text;
        long long ticks;   // utime + stime, -1 refused
    };
    const own_case cases[] = {
        {"4242 (pluvo) R 1 2 3 0 -1 4194304 99 0 0 0 1234 56 0 0 20 0 9 0 43212 3133440\n", 1290},
        {"17 (a b) (c) S 1 2 3 0 -1 0 0 0 0 0 7 8 0 0 20 0 1 0 1 1\n", 15},   // blanks and ')' in the name
        {"17 (short) S 1 2 3 0 -1 0 0 0 0 0 7\n", -1},
        {"17 (x) S 1 2 3 0 -1 0 0 0 0 0 7 y 0 0\n", -1},
        {"no name at all", -1},
        {nullptr, -1},
    };
    for (const own_case& c : cases)
        EXPECT_EQ(process_ticks_from_stat(c.text), c.ticks) << (c.text ? c.text : "(null)");
}

// A run of 4 threads on processors 0-3 of 8, over 100 ms (10 ticks a
// processor). Busy programs on processors 4-7 leave the run its 4 threads;
// busy programs on its own processors take them, by the share of the time
// the run did not have; niced work does not count unless the run is niced
// itself.
TEST(ProcessorShare, OnlyOtherWorkOnTheRunsOwnProcessorsCounts) {
    const cpu_delta idle{0, 0, 0, 10}, run{9, 0, 1, 0}, busy{10, 0, 0, 0}, niced{0, 10, 0, 0};
    struct load_case {
        const char* name;
        std::vector<cpu_delta> deltas;   // processors 0..7
        long long own;                   // the run's ticks over the look
        bool count_nice;                 // the run is niced itself
        double others;                   // processors taken by other work
        int threads;                     // of 4
    };
    const load_case cases[] = {
        {"an idle machine", {run, run, run, run, idle, idle, idle, idle}, 40, false, 0.0, 4},
        {"4 busy programs on the other processors", {run, run, run, run, busy, busy, busy, busy}, 40,
         false, 0.0, 4},
        // The run had half of each of its processors, the programs the rest.
        {"4 busy programs on the run's own processors", {busy, busy, busy, busy, idle, idle, idle,
         idle}, 20, false, 2.0, 2},
        {"the run's processors all taken", {busy, busy, busy, busy, idle, idle, idle, idle}, 0, false,
         4.0, 1},
        {"niced work on the run's processors", {niced, niced, niced, niced, idle, idle, idle, idle}, 0,
         false, 0.0, 4},
        {"niced work and a niced run", {niced, niced, niced, niced, idle, idle, idle, idle}, 0, true,
         4.0, 1},
    };
    const std::vector<int> own_cpus = {0, 1, 2, 3};
    for (const load_case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu_ticks before, after;
        const std::vector<cpu_delta> none(c.deltas.size());
        ASSERT_TRUE(cpu_ticks_from_stat(stat_text(none).c_str(), own_cpus, before));
        ASSERT_TRUE(cpu_ticks_from_stat(stat_text(c.deltas).c_str(), own_cpus, after));
        const double others = other_busy_processors(before, after, 500, 500 + c.own, c.count_nice);
        EXPECT_NEAR(others, c.others, 1e-12);
        processor_share s;
        s.begin(4, 4);
        EXPECT_EQ(s.look(0.0, others), c.threads);
    }
}

TEST(ProcessorShare, OtherWorkStaysWithinTheRunsProcessors) {
    // No time passed, a different set, and the run's own time above the
    // busy time (accounting of different ticks) give no other work; more
    // than the set is cut to the set.
    cpu_ticks a, b;
    a.cpus = b.cpus = 2;
    a.total = b.total = 100;
    EXPECT_EQ(other_busy_processors(a, b, 0, 0, false), 0.0);
    b.total = 120;
    b.busy = 5;
    EXPECT_EQ(other_busy_processors(a, b, 0, 9, false), 0.0);
    b.busy = 500;
    EXPECT_EQ(other_busy_processors(a, b, 0, 0, false), 2.0);
    b.cpus = 3;
    EXPECT_EQ(other_busy_processors(a, b, 0, 0, false), 0.0);
}

TEST(ProcessorShare, QuotaThreadsFromTheCgroupTexts) {
    struct v2_case {
        const char* text;
        int threads;   // 0 no quota, -1 refused
    };
    const v2_case v2[] = {
        {"max 100000\n", 0},      {"max\n", 0},         {"200000 100000\n", 2}, {"150000 100000", 2},
        {"50000 100000\n", 1},    {"400000 100000\r\n", 4}, {"0 100000\n", -1}, {"abc\n", -1},
        {"200000\n", -1},         {"200000 0\n", -1},   {"max x\n", -1},        {"", -1},
    };
    for (const v2_case& c : v2) EXPECT_EQ(quota_threads_v2(c.text), c.threads) << c.text;
    EXPECT_EQ(quota_threads_v2(nullptr), -1);
    struct v1_case {
        const char* quota;
        const char* period;
        int threads;
    };
    const v1_case v1[] = {
        {"-1\n", "100000\n", 0}, {"250000\n", "100000\n", 3}, {"100000", "100000", 1},
        {"x\n", "100000\n", -1}, {"250000\n", "0\n", -1},     {"250000\n", "\n", -1},
    };
    for (const v1_case& c : v1) EXPECT_EQ(quota_threads_v1(c.quota, c.period), c.threads) << c.quota;
}

// Folders laid out as the cgroup file systems are: the tightest quota of the
// process's group and the groups above it, v2 and v1, in a container (the
// group's path not under the folder: its root holds the quota) and without.
TEST(ProcessorShare, QuotaThreadsFromTheGroupFolders) {
    temp_dir root;
    const auto folder = [&](const std::string& name) {
        mkdir((root.path() + name).c_str(), 0755);
        return root.path() + name;
    };
    write_file(folder("") + "/cpu.max", "max 100000\n");
    write_file(folder("/a") + "/cpu.max", "300000 100000\n");
    write_file(folder("/a/b") + "/cpu.max", "max 100000\n");
    write_file(folder("/cpu,cpuacct") + "/cpu.cfs_quota_us", "-1\n");
    write_file(root.path() + "/cpu,cpuacct/cpu.cfs_period_us", "100000\n");
    write_file(folder("/cpu,cpuacct/x") + "/cpu.cfs_quota_us", "150000\n");
    write_file(root.path() + "/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n");
    struct group_case {
        const char* cgroup;   // text of /proc/self/cgroup
        int threads;
    };
    const group_case cases[] = {
        {"0::/a/b\n", 3},                          // from the group above
        {"0::/a\n", 3},
        {"0::/\n", 0},                              // the root: no quota
        {"0::/elsewhere/c\n", 0},                   // not under the folder: the root's
        {"4:cpu,cpuacct:/x\n0::/\n", 2},            // v1
        {"4:cpuacct,cpu:/x\n", 0},                  // no folder of that name
        {"4:memory:/x\n0::/a/b\n", 3},              // another controller than cpu
        {"4:cpu,cpuacct:/x\n0::/a/b\n", 2},         // the tighter of both
        {"4:cpu,cpuacct:/x/\r\n", 2},               // a trailing slash, CRLF
        {"", 0},
        {"garbage", 0},
    };
    for (const group_case& c : cases) EXPECT_EQ(cgroup_quota_threads(c.cgroup, root.path()), c.threads) << c.cgroup;
    write_file(root.path() + "/cpu.max", "200000 100000\n");
    EXPECT_EQ(cgroup_quota_threads("0::/docker/abc\n", root.path()), 2);   // a container's own root
    EXPECT_EQ(cgroup_quota_threads(nullptr, root.path()), 0);
}

// Looks 100 ms apart: other work taking all 8 processors of the run takes
// it to one thread at the first look; when it stops, the run comes back to
// all its threads within a few looks (the count smoothed), and no look is
// taken sooner than kLoadSamplePeriod after the last. A quota caps the
// threads below the run's own count.
TEST(ProcessorShare, LooksFollowOtherWorkBothWays) {
    processor_share s;
    s.begin(8, 8);
    EXPECT_EQ(s.threads(), 8);
    EXPECT_TRUE(s.due(0.0));
    EXPECT_EQ(s.look(0.0, 8.0), 1);
    EXPECT_DOUBLE_EQ(s.others(), 8.0);
    EXPECT_FALSE(s.due(0.5 * kLoadSamplePeriod));
    EXPECT_TRUE(s.due(kLoadSamplePeriod));
    int threads = 1, looks = 1, last = 1;
    bool rose_only = true;
    for (double t = kLoadSamplePeriod; threads < 8 && looks < 100; t += kLoadSamplePeriod, ++looks) {
        threads = s.look(t, 0.0);
        rose_only = rose_only && threads >= last;
        last = threads;
    }
    EXPECT_EQ(threads, 8);
    EXPECT_TRUE(rose_only);
    EXPECT_LE(looks, 6);         // back within some 500 ms
    EXPECT_GE(s.changes(), 2);   // down once, then up
    // A single look at a moment's burst of other work moves the count by
    // half the burst only.
    EXPECT_GE(s.look(20.0, 3.0), 6);

    s.begin(8, 8, 3);
    EXPECT_EQ(s.threads(), 3);
    EXPECT_EQ(s.most(), 3);
    EXPECT_EQ(s.configured(), 8);
    EXPECT_EQ(s.look(0.0, 0.0), 3);   // free processors beyond the quota are not taken
    s.begin(8, 8, 3);
    EXPECT_EQ(s.look(0.0, 6.0), 2);   // 2 processors left of the 8
}

// The process-wide following used by the run driver: a look that finds the
// run's processors busy lowers the OpenMP thread count; the end of the run
// gives back the run's own count for the next run of the process.
TEST(ProcessorShare, TheRunsOwnCountComesBackAtItsEnd) {
    const int saved = omp_get_max_threads();
    omp_set_num_threads(6);
    {
        follow_load_scope run;
        follow_load_take(100.0, 2.0 * omp_get_num_procs());
        EXPECT_EQ(omp_get_max_threads(), 1);
        EXPECT_EQ(follow_load_share().configured(), 6);
        follow_load_take(100.001, 0.0);   // too soon after the last look: not taken
        EXPECT_EQ(omp_get_max_threads(), 1);
        EXPECT_EQ(follow_load_share().looks(), 1);
    }
    EXPECT_EQ(omp_get_max_threads(), 6);
    {
        // The next run starts from its own count again (or its quota).
        follow_load_scope run;
        follow_load_take(200.0, 0.0);
        EXPECT_EQ(follow_load_share().looks(), 1);
        EXPECT_EQ(omp_get_max_threads(), std::min(follow_load_share().most(), omp_get_num_procs()));
    }
    EXPECT_EQ(omp_get_max_threads(), 6);
    omp_set_num_threads(saved);
}
