// A barrier for the threads of one parallel region that spins a short while
// before it sleeps.
//
// An OpenMP barrier under passive waiting puts every thread that arrives
// early to sleep in the kernel and has the last one wake them: on a virtual
// machine each meeting then costs some 30 to 100 us, as much as the work of a
// sub-step's loop on a grid of 100,000 cells. Spinning without bound (active
// waiting) is worse on a loaded machine: the spinning threads take the
// processors from the threads that still work. This barrier spins for at most
// a fixed time (kTeamBarrierSpin), long enough to catch threads that arrive
// together, short enough that a thread whose partner has lost its processor
// stops taking processor time soon; then it sleeps until the last thread
// wakes it (a futex on Linux, a yield loop elsewhere).
//
// Use: one object shared by the threads of a region (declared before it, or
// static for the region), wait() called by every thread of the region the
// same number of times, as an OpenMP barrier would be. Memory written before
// wait() by any thread is seen by every thread after it.
#pragma once
#include <atomic>

// Longest spin of a thread at the barrier before it sleeps, us.
constexpr int kTeamBarrierSpin = 20;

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
