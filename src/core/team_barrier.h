// A barrier for the threads of one parallel region that spins a short while
// before it sleeps when spinning pays, and a team held in one region for a
// series of parallel parts.
//
// An OpenMP barrier under passive waiting puts every thread that arrives
// early to sleep in the kernel and has the last one wake them; each meeting
// then costs tens of microseconds on a virtual machine, as much as the work
// of a sub-step on 90,000 cells shared by 8 threads. Spinning without bound
// (active waiting) is far worse on a loaded machine: the spinning threads
// take the processors from the threads that still work. This barrier spins
// for at most a set time (team_barrier_spin(), kTeamBarrierSpin by default),
// then sleeps until the last thread wakes it (a futex on Linux, a condition
// variable elsewhere or when built with PLUVO_BARRIER_CONDVAR); and it stops
// spinning when spinning does not pay.
//
// Whether it pays is judged by the process's barrier_spin_record over
// windows of waits: on an idle machine the others arrive within a short spin
// and the wait ends without the kernel; on a machine with more busy threads
// than processors a thread that has been taken off its processor arrives
// late, the spins run out, and their time is taken from the threads being
// waited for. A window in which more than a quarter of
// the spins ran out turns spinning off, as soon as that many have; after
// some windows without it, the next team held in one region spins again to
// probe the machine, and each failed probe doubles the windows until the
// next (up to kSpinMostBackoff).
//
// The longest spin must outlast a wake: the runtime's threads sleep between
// parallel regions, and on a virtual machine whose processors idle a
// sleeping thread takes some hundreds of microseconds to run again. The
// first meetings of every region wait for the last thread to wake; with a
// spin shorter than that they run out, spinning is turned off on an idle
// machine and every later meeting sleeps too. Past 20 us a spinning thread
// yields its processor at each look at the clock: the kernel often wakes two
// threads of a region onto one processor, and a thread that spins there holds
// off the one it waits for. The measurements behind the spin's length and the
// yield are in docs/performance.md ("The barrier's spin").

//
// Use: one object shared by the threads of a region (declared before it),
// wait() called by every thread of the region the same number of times, as
// an OpenMP barrier would be. Memory written before wait() by any thread is
// seen by every thread after it.
#pragma once
#include <omp.h>

#include <atomic>

// Default longest spin of a thread at the barrier before it sleeps, us.
constexpr int kTeamBarrierSpin = 1000;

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

// Waits judged together, the spins that ran out among them, and the windows
// a probe waits while spinning is off.
constexpr int kSpinWindow = 128;       // waits of a window
constexpr int kSpinMostBackoff = 64;   // most windows between two probes

// Whether the barriers of a process spin, from the record of their waits.
// Threads record at once (atomics); a window is judged by the thread whose
// wait completes it. The decision is a matter of speed only: results never
// depend on it.
class barrier_spin_record {
public:
    // Whether a wait is to spin now.
    bool spinning() const { return spinning_.load(std::memory_order_relaxed); }

    // Records a wait: spun, and whether its spin ran out before the round
    // completed (false for a wait that did not spin).
    void record(bool spun, bool ran_out);

    // Called by the thread about to hold a team in one region (held_team),
    // before it opens the region: whether the region's waits are to spin.
    // A probe that has come due while spinning was off starts here, with a
    // window of its own, so that it is judged on the waits of held teams
    // (those of regions opened for each loop wait for threads the runtime
    // wakes, which on an idle machine may take longer than a spin).
    bool hold_now();

    // Whether a probe is due at the next hold_now().
    bool probe_due() const { return probe_due_.load(std::memory_order_relaxed); }

    // Windows left before the next probe while spinning is off, and the
    // windows the next failed probe will wait.
    int windows_off() const { return off_left_.load(std::memory_order_relaxed); }
    int backoff() const { return backoff_.load(std::memory_order_relaxed); }

    // Windows judged, and those among them that spun (benchmarks).
    long long windows() const { return windows_.load(std::memory_order_relaxed); }
    long long spinning_windows() const { return spun_windows_.load(std::memory_order_relaxed); }

    // Waits that spun, and those among them whose spin ran out (benchmarks).
    long long spins() const { return spins_.load(std::memory_order_relaxed); }
    long long spins_run_out() const { return spins_out_.load(std::memory_order_relaxed); }

    // Back to spinning with an empty record.
    void reset();

private:
    void judge(int ran_out);

    std::atomic<bool> spinning_{true};
    std::atomic<int> waits_{0};       // waits of the present window
    std::atomic<int> ran_out_{0};     // spins that ran out in it
    std::atomic<int> off_left_{0};    // windows without spinning still to go
    std::atomic<bool> probe_due_{false};   // the windows off have passed: probe at the next hold
    std::atomic<int> backoff_{1};     // windows without spinning after the next failed window
    std::atomic<long long> windows_{0};        // windows judged
    std::atomic<long long> spun_windows_{0};   // of them, windows that spun
    std::atomic<long long> spins_{0};          // waits that spun
    std::atomic<long long> spins_out_{0};      // of them, spins that ran out
};

// The record of this process's barriers.
barrier_spin_record& barrier_spin();

// Whether a team about to be held in one region is to spin at its waits: a
// longest spin above 0 and a record that says spinning pays, or a probe due
// (barrier_spin_record::hold_now). Called by the thread that opens the
// region, before it does.
bool barriers_spin();

// How the threads of a barrier sleep: "futex" or "condition variable".
const char* team_barrier_sleep();

// Longest spin that may be set, us.
constexpr int kTeamBarrierMostSpin = 10000;

// Longest spin of the barriers of this process, us: kTeamBarrierSpin, or the
// value of the environment variable PLUVO_BARRIER_SPIN_US (a whole number
// from 0 to kTeamBarrierMostSpin; 0 sleeps at once) when it holds one; read at
// the first call.
int team_barrier_spin();

// The spin time from the text of PLUVO_BARRIER_SPIN_US (null when unset), us:
// kTeamBarrierSpin unless it is a whole number from 0 to kTeamBarrierMostSpin.
int team_barrier_spin_from_text(const char* text);

// Replaces the longest spin of this process (us, clamped to
// 0..kTeamBarrierMostSpin; tests, benchmarks) and clears the record of its
// waits; not while a barrier is in use.
void set_team_barrier_spin(int microseconds);

// The threads of one parallel region held for a series of parallel parts
// ordered by its thread 0 (the lead), with serial work between them: the
// other threads wait for each part as at a team_barrier (spinning while it
// pays, then asleep) rather than the runtime ending a region and waking
// them for the next. Each part is run by
// every thread of the region, as the body of a region of its own would be
// (its thread number and the team size as OpenMP gives them; worksharing
// loops inside a part share its iterations as in a region of its own).
class held_team {
public:
    // Called by every thread of a parallel region: thread 0 runs lead(), in
    // which it may call run(); the others run the parts it orders until
    // lead() returns. The lead must not meet the others at any other
    // barrier nor enter a worksharing loop outside run(); a team_barrier
    // wait of the lead between parts fails an assertion in debug builds
    // (held_team_lead_between_parts).
    template <class Lead>
    void hold(const Lead& lead) {
        if (begin()) {
            lead();
            end();
        }
    }

    // From the lead: part(t, threads) on every thread t of the region;
    // returns when all have done it.
    template <class Part>
    void run(const Part& part) {
        dispatch(
            [](const void* p, int t, int threads) { (*static_cast<const Part*>(p))(t, threads); },
            &part);
    }

    // Threads of the region (valid from the lead).
    int threads() const { return threads_; }

private:
    using part_call = void (*)(const void*, int, int);
    bool begin();   // true on the lead; the others serve until the lead's end()
    void serve();
    void end();
    void dispatch(part_call call, const void* part);

    // The lead releases the others for each part (and at the end) by
    // advancing release_; the last of them to finish a part advances
    // joined_: one wait per part for each thread, not the two of a barrier
    // before and after it.
    part_call call_ = nullptr;    // the present part, set by the lead before its release
    const void* part_ = nullptr;
    bool done_ = false;           // the lead has returned: the others leave
    std::atomic<int> release_{0};            // releases so far (a futex word)
    std::atomic<int> release_sleepers_{0};   // threads asleep on release_
    std::atomic<int> finished_{0};           // threads other than the lead done with the part
    std::atomic<int> joined_{0};             // parts all others finished (a futex word)
    std::atomic<int> joined_sleepers_{0};    // 1 while the lead sleeps on joined_
    int joins_ = 0;                          // parts the lead has seen joined
    int threads_ = 1;
    int outer_level_ = 0;   // the lead's held level before this hold (a hold within a part)
};

// True on the lead of a held team while it is between parts, at the level
// of the team's region: a barrier or a worksharing loop there would wait
// for threads that are waiting for the lead's next part.
bool held_team_lead_between_parts();

// Runs part(t, threads) on every thread t: as a part of `team` (called by
// its lead) when there is one and `parallel`; else as the body of a
// parallel region of its own when `parallel`, else on this thread alone (a
// region of one thread, to which worksharing loops inside the part bind).
template <class Part>
void run_region(held_team* team, bool parallel, const Part& part) {
    if (team != nullptr && parallel) {
        team->run(part);
        return;
    }
#pragma omp parallel if (parallel)
    part(omp_get_thread_num(), omp_get_num_threads());
}
