// The spinning-then-sleeping barrier of a parallel region: every thread sees
// what every other wrote before the barrier, whether they met while spinning
// or one of them came so late that the others slept; the spin time's text;
// when the record of the waits stops and probes spinning; a team held in one
// region across the parts its lead orders; threads waiting for a late one
// asleep, not burning processor time. The same tests run in a second program
// built with the condition-variable sleep of systems without futexes.
#include <gtest/gtest.h>
#include <omp.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "core/team_barrier.h"

namespace {

// Rounds of: each thread writes its slot, meets the others, reads every
// slot, meets them again. With `late`, one thread (a different one each
// round) arrives `late_us` after the others. Returns the reads that did not
// see the round's value.
int stale_reads(int threads, int rounds, bool late, int late_us) {
    team_barrier meet;
    std::vector<int> slot(static_cast<size_t>(threads), -1);
    int stale = 0;
#pragma omp parallel num_threads(threads) reduction(+ : stale)
    {
        const int me = omp_get_thread_num();
        const int team = omp_get_num_threads();
        for (int round = 0; round < rounds; ++round) {
            if (late && round % team == me)
                std::this_thread::sleep_for(std::chrono::microseconds(late_us));
            slot[static_cast<size_t>(me)] = round;
            meet.wait();
            for (int t = 0; t < team; ++t)
                if (slot[static_cast<size_t>(t)] != round) ++stale;
            meet.wait();
        }
    }
    return stale;
}

// Restores the process's spin time when a test ends.
struct spin_kept {
    int before = team_barrier_spin();
    ~spin_kept() { set_team_barrier_spin(before); }
};

}  // namespace

TEST(TeamBarrier, EveryThreadSeesTheRoundOfEveryOther) {
    const spin_kept kept;
    struct run_case {
        int spin_us;   // spin time of the barrier
        bool late;     // one thread comes well after the spin has ended
        int rounds;
    };
    const run_case cases[] = {
        {0, false, 300},                       // sleeps at once
        {20, false, 300},                      // a short spin
        {1000, false, 300},                    // meets while spinning
        {0, true, 16},                         // the others asleep when the last comes
        {20, true, 16},                        // the spin ends before the last comes
    };
    for (const run_case& c : cases) {
        set_team_barrier_spin(c.spin_us);
        for (const int threads : {1, 3, 8}) {
            EXPECT_EQ(stale_reads(threads, c.rounds, c.late, 2000), 0)
                << "spin " << c.spin_us << " us, " << threads << " threads"
                << (c.late ? ", one late" : "");
        }
    }
}

TEST(TeamBarrier, SpinTimeFromTheVariable) {
    struct text_case {
        const char* text;
        int spin_us;
    };
    const text_case cases[] = {
        {nullptr, kTeamBarrierSpin}, {"", kTeamBarrierSpin},     {"x", kTeamBarrierSpin},
        {"-1", kTeamBarrierSpin},    {"10001", kTeamBarrierSpin}, {"5us", kTeamBarrierSpin},
        {"0", 0},                    {"50", 50},                 {"10000", 10000},
    };
    for (const text_case& c : cases)
        EXPECT_EQ(team_barrier_spin_from_text(c.text), c.spin_us)
            << (c.text != nullptr ? c.text : "(unset)");
    const spin_kept kept;
    set_team_barrier_spin(-5);
    EXPECT_EQ(team_barrier_spin(), 0);
    set_team_barrier_spin(kTeamBarrierMostSpin + 1);
    EXPECT_EQ(team_barrier_spin(), kTeamBarrierMostSpin);
}

namespace {

// Records waits until a window is judged, the first `ran_out` of them spins
// that ran out (all spun when the record spins, none otherwise), as the
// waits of a team held in one region (hold_now() before it); returns the
// waits recorded.
int record_window(barrier_spin_record& r, int ran_out) {
    const bool spun = r.hold_now();
    EXPECT_EQ(spun, r.spinning());
    const long long judged = r.windows();
    int waits = 0;
    for (; r.windows() == judged && waits <= kSpinWindow; ++waits)
        r.record(spun, spun && waits < ran_out);
    return waits;
}

}  // namespace

TEST(TeamBarrier, SpinningStopsWhenItsSpinsRunOutAndIsProbedNowAndThen) {
    barrier_spin_record r;
    EXPECT_TRUE(r.spinning());
    // Windows in order: spins that ran out, then whether the next window
    // spins (spinning on, or a probe due at the next hold), the windows left
    // before a probe and the back-off after them.
    struct window_case {
        int ran_out;
        bool spinning;
        int off;
        int backoff;
    };
    const int quarter = kSpinWindow / 4;
    const window_case cases[] = {
        {0, true, 0, 1},             // every other thread came within the spin
        {quarter, true, 0, 1},       // a quarter ran out: still pays
        {quarter + 1, false, 1, 2},  // more than a quarter: off for a window
        {0, true, 0, 2},             // the window off: the next one probes
        {kSpinWindow, false, 2, 4},  // the probe failed: off for twice as long
        {0, false, 1, 4},
        {0, true, 0, 4},             // probe again
        {0, true, 0, 1},             // it paid: the back-off starts again from 1
        {quarter + 1, false, 1, 2},
    };
    int k = 0;
    for (const window_case& c : cases) {
        const int waits = record_window(r, c.ran_out);
        // A spinning window fails as soon as more than a quarter ran out.
        EXPECT_EQ(waits, c.ran_out > quarter ? quarter + 1 : kSpinWindow) << "window " << k;
        EXPECT_EQ(r.spinning() || r.probe_due(), c.spinning) << "window " << k;
        EXPECT_EQ(r.windows_off(), c.off) << "window " << k;
        EXPECT_EQ(r.backoff(), c.backoff) << "window " << k;
        ++k;
    }
    // A window unfinished is not judged: the waits of a sleeping record do
    // not bring the probe before its window ends. Once due, the probe waits
    // for the next team to be held, and its window starts there: the waits
    // between do not count in it.
    for (int i = 0; i + 1 < kSpinWindow; ++i) r.record(false, false);
    EXPECT_FALSE(r.spinning() || r.probe_due());
    r.record(false, false);
    EXPECT_FALSE(r.spinning());
    EXPECT_TRUE(r.probe_due());
    for (int i = 0; i < kSpinWindow - 1; ++i) r.record(false, false);
    EXPECT_FALSE(r.spinning());
    const long long judged = r.windows();
    EXPECT_TRUE(r.hold_now());
    EXPECT_TRUE(r.spinning());
    EXPECT_FALSE(r.probe_due());
    for (int i = 0; i + 1 < kSpinWindow; ++i) r.record(true, false);
    EXPECT_EQ(r.windows(), judged);
    r.record(true, false);
    EXPECT_EQ(r.windows(), judged + 1);
    EXPECT_TRUE(r.spinning());

    // On a machine where spinning never pays the probes come ever more
    // rarely, up to kSpinMostBackoff windows apart.
    r.reset();
    int windows = 0;
    int probes = 0;
    for (; windows < 4 * kSpinMostBackoff * kSpinMostBackoff; ++windows) {
        if (r.spinning() || r.probe_due()) ++probes;
        record_window(r, kSpinWindow);
        EXPECT_LE(r.backoff(), kSpinMostBackoff);
        EXPECT_LE(r.windows_off(), kSpinMostBackoff);
    }
    // Spinning windows: 1 + 1 + 1 + ... up to the cap, then one per cap + 1.
    int expected = 0;
    int w = 0;
    for (int off = 1; w < windows; off = off < kSpinMostBackoff ? 2 * off : kSpinMostBackoff) {
        ++expected;   // the window that spins and fails
        w += 1 + off;
    }
    EXPECT_EQ(probes, expected);
    EXPECT_LT(probes * 20, windows);
}

// The check of the held team's rule (a team_barrier wait asserts on it in
// debug builds) sees the lead between its parts and nowhere else: not within
// a part on any thread, not in a region of its own the lead opens between
// parts, not after the hold.
TEST(TeamBarrier, HeldTeamKnowsWhenItsLeadIsBetweenParts) {
    for (const int threads : {1, 4}) {
        held_team team;
        int between = 0;          // lead between parts, seen as such
        int inside = 0;           // a thread within a part, seen as between parts
        int nested = 0;           // a region of one thread the lead opened, seen so
#pragma omp parallel num_threads(threads)
        team.hold([&]() {
            for (int p = 0; p < 3; ++p) {
                between += held_team_lead_between_parts() ? 1 : 0;
                team.run([&](int, int) {
                    if (held_team_lead_between_parts()) {
#pragma omp atomic
                        ++inside;
                    }
                });
#pragma omp parallel num_threads(1)
                nested += held_team_lead_between_parts() ? 1 : 0;
            }
        });
        EXPECT_EQ(between, 3) << threads;
        EXPECT_EQ(inside, 0) << threads;
        EXPECT_EQ(nested, 0) << threads;
        EXPECT_FALSE(held_team_lead_between_parts());
    }
}

TEST(TeamBarrier, HeldTeamRunsEachPartOnEveryThreadBetweenTheLeadsSteps) {
    for (const int threads : {1, 3, 8}) {
        held_team team;
        constexpr int kParts = 200;
        constexpr int kItems = 1000;
        std::vector<int> slot(static_cast<size_t>(threads), -1);
        std::vector<int> item(kItems, 0);
        int stale = 0;     // slots not of the part just run, seen by the lead
        int uneven = 0;    // items not done exactly once per part
        int team_size = 0;
        int counter = 0;   // the lead's serial work between parts
#pragma omp parallel num_threads(threads)
        team.hold([&]() {
            team_size = team.threads();
            for (int p = 0; p < kParts; ++p) {
                ++counter;   // seen by every thread of the next part
                const int expected = counter;
                team.run([&](int t, int n) {
                    slot[static_cast<size_t>(t)] = n == team_size ? expected : -2;
                    // A worksharing loop of the part shares its items
                    // between the team's threads.
#pragma omp for schedule(static)
                    for (int i = 0; i < kItems; ++i) item[static_cast<size_t>(i)] += 1;
                });
                for (const int s : slot)
                    if (s != expected) ++stale;
                for (int& i : item) {
                    if (i != 1) ++uneven;
                    i = 0;
                }
            }
        });
        EXPECT_EQ(team_size, threads);
        EXPECT_EQ(counter, kParts);
        EXPECT_EQ(stale, 0) << threads << " threads";
        EXPECT_EQ(uneven, 0) << threads << " threads";
    }
}

namespace {

// CPU time of the whole process, s.
double process_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double wall_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

}  // namespace

// Four threads meet four times, one of them 0.5 s late once: the three
// waiting spin at most their short spin and then sleep, so the process
// spends well under a tenth of the wall time on a processor (a thread that
// yields in a loop instead spends the whole wait on one). At a barrier and
// in a held team whose lead takes 0.5 s between two parts; on the sleep this
// program was built with (the ratio, not the wall time, is what is judged).
TEST(TeamBarrier, ThreadsWaitingForALateOneSleep) {
    const spin_kept kept;
    set_team_barrier_spin(kTeamBarrierSpin);
    constexpr auto kLate = std::chrono::milliseconds(500);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(std::string(held ? "held team" : "barrier") + ", sleeping on a " +
                     team_barrier_sleep());
        team_barrier meet;
        held_team team;
        int team_size = 0;
        const double wall0 = wall_seconds(), cpu0 = process_cpu_seconds();
#pragma omp parallel num_threads(4)
        {
            if (held) {
                team.hold([&]() {
                    team_size = team.threads();
                    for (int part = 0; part < 4; ++part) {
                        if (part == 1) std::this_thread::sleep_for(kLate);
                        team.run([](int, int) {});
                    }
                });
            } else {
#pragma omp single
                team_size = omp_get_num_threads();
                for (int round = 0; round < 4; ++round) {
                    if (round == 1 && omp_get_thread_num() == 3) std::this_thread::sleep_for(kLate);
                    meet.wait();
                }
            }
        }
        const double wall = wall_seconds() - wall0, cpu = process_cpu_seconds() - cpu0;
        ASSERT_EQ(team_size, 4);
        EXPECT_GE(wall, 0.5);
        EXPECT_LT(cpu, 0.1 * wall) << cpu << " s of CPU in " << wall << " s";
    }
}

#if defined(PLUVO_BARRIER_CONDVAR)
TEST(TeamBarrier, BuiltToSleepOnAConditionVariable) {
    EXPECT_STREQ(team_barrier_sleep(), "condition variable");
}
#endif
