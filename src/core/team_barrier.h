// A barrier for the threads of one parallel region that may spin a short
// while before it sleeps.
//
// An OpenMP barrier under passive waiting puts every thread that arrives
// early to sleep in the kernel and has the last one wake them; each meeting
// then costs tens of microseconds on a virtual machine. Spinning without
// bound (active waiting) is far worse on a loaded machine: the spinning
// threads take the processors from the threads that still work. This barrier
// spins for at most a set time (team_barrier_spin(), 0 by default), then
// sleeps until the last thread wakes it (a futex on Linux, a yield loop
// elsewhere). Measured on the 8-core machine of the benchmarks with some 20
// other busy processes, any spin cost CPU time and wall time (20 us: 1.2x
// the CPU, 1.04x the wall time of the 90k terrain benchmark; 60 us: 1.6x and
// 1.3x), so the default sleeps at once; a machine of one's own may gain from
// PLUVO_BARRIER_SPIN_US.
//
// Use: one object shared by the threads of a region (declared before it),
// wait() called by every thread of the region the same number of times, as
// an OpenMP barrier would be. Memory written before wait() by any thread is
// seen by every thread after it.
#pragma once
#include <atomic>

// Default longest spin of a thread at the barrier before it sleeps, us.
constexpr int kTeamBarrierSpin = 0;

class team_barrier {
public:
    // Waits for all threads of the enclosing parallel region (returns at once
    // on a team of one thread).
    void wait();

private:
    std::atomic<int> arrived_{0};      // threads at the barrier in this round
    std::atomic<int> generation_{0};   // rounds completed (the futex word)
    std::atomic<int> sleepers_{0};     // threads asleep (or going to sleep) on generation_
};

// Longest spin that may be set, us.
constexpr int kTeamBarrierMostSpin = 10000;

// Spin time of the barriers of this process, us: kTeamBarrierSpin, or the
// value of the environment variable PLUVO_BARRIER_SPIN_US (a whole number
// from 0 to kTeamBarrierMostSpin; 0 sleeps at once) when it holds one; read at
// the first call.
int team_barrier_spin();

// The spin time from the text of PLUVO_BARRIER_SPIN_US (null when unset), us:
// kTeamBarrierSpin unless it is a whole number from 0 to kTeamBarrierMostSpin.
int team_barrier_spin_from_text(const char* text);

// Replaces the spin time of this process (us, clamped to 0..kTeamBarrierMostSpin;
// tests, benchmarks); not while a barrier is in use.
void set_team_barrier_spin(int microseconds);
