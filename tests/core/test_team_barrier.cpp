// The spinning-then-sleeping barrier of a parallel region: every thread sees
// what every other wrote before the barrier, whether they met while spinning
// or one of them came so late that the others slept; the spin time's text.
#include <gtest/gtest.h>
#include <omp.h>

#include <chrono>
#include <thread>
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
