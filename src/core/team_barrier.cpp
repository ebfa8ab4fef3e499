#include "core/team_barrier.h"

#include <omp.h>

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <thread>
// Threads sleep on a futex on Linux, else (or with PLUVO_BARRIER_CONDVAR
// defined, so that the path is built and tested on Linux too) on a
// condition variable.
#if defined(__linux__) && !defined(PLUVO_BARRIER_CONDVAR)
#define PLUVO_BARRIER_FUTEX 1
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "core/text.h"

namespace {

constexpr int kPausesPerLook = 16;   // pauses between two looks at the clock
constexpr int kSpinYieldAfter = 20;  // spin after which a waiting thread yields at each look, us

std::atomic<int>& spin_of_process() {
    static std::atomic<int> spin{team_barrier_spin_from_text(std::getenv("PLUVO_BARRIER_SPIN_US"))};
    return spin;
}

inline void pause_once() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

#if defined(PLUVO_BARRIER_FUTEX)
// Sleeps while the word still holds `seen` (may return early).
void sleep_on(const std::atomic<int>& word, int seen) {
    syscall(SYS_futex, reinterpret_cast<const int*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr,
            nullptr, 0);
}

// Wakes every thread asleep on the word.
void wake_all(std::atomic<int>& word) {
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1 << 30, nullptr,
            nullptr, 0);
}
#else
// Where there are no futexes, the threads asleep on a word wait on the
// condition variable of one of a few slots, chosen by the word's address;
// words sharing a slot only wake each other's sleepers for a look.
struct sleep_slot {
    std::mutex mutex;
    std::condition_variable woken;
};

constexpr int kSleepSlots = 16;

sleep_slot& slot_of(const std::atomic<int>& word) {
    static sleep_slot slots[kSleepSlots];
    const auto address = reinterpret_cast<std::uintptr_t>(&word);
    return slots[(address / alignof(std::atomic<int>)) % kSleepSlots];
}

// Sleeps while the word still holds `seen` (may return early). The word is
// looked at under the slot's lock, and wake_all takes that lock after the
// word changed: a change is either seen here or followed by a wake.
void sleep_on(const std::atomic<int>& word, int seen) {
    sleep_slot& slot = slot_of(word);
    std::unique_lock<std::mutex> lock(slot.mutex);
    if (word.load(std::memory_order_seq_cst) == seen) slot.woken.wait(lock);
}

// Wakes every thread asleep on the word.
void wake_all(std::atomic<int>& word) {
    sleep_slot& slot = slot_of(word);
    { std::lock_guard<std::mutex> lock(slot.mutex); }
    slot.woken.notify_all();
}
#endif

// Waits until `word` no longer holds `seen`: spins while the process's
// record says spinning pays (up to team_barrier_spin()), then sleeps on the
// word, counted in `sleepers` for the thread that changes it.
void await_change(const std::atomic<int>& word, int seen, std::atomic<int>& sleepers) {
    barrier_spin_record& record = barrier_spin();
    const int spin_us = record.spinning() ? team_barrier_spin() : 0;
    if (spin_us > 0) {
        const auto limit = std::chrono::microseconds(spin_us);
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            for (int i = 0; i < kPausesPerLook; ++i) {
                if (word.load(std::memory_order_acquire) != seen) {
                    record.record(true, false);
                    return;
                }
                pause_once();
            }
            const auto spent = std::chrono::steady_clock::now() - start;
            if (spent >= limit) break;
            // Past a short spin, let another thread on this processor run:
            // threads the kernel woke onto one processor (as it often does
            // with the threads of a parallel region on an idle machine)
            // otherwise spin out their time slices while the thread they
            // wait for waits to run.
            if (spent >= std::chrono::microseconds(kSpinYieldAfter)) std::this_thread::yield();
        }
    }
    record.record(spin_us > 0, true);
    // Asleep until the word changes: a sleeper counted before the changing
    // thread looks, or the word changed before the sleep begins (then the
    // futex returns at once).
    sleepers.fetch_add(1, std::memory_order_seq_cst);
    while (word.load(std::memory_order_seq_cst) == seen) sleep_on(word, seen);
    sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

// Changes `word` and wakes the threads asleep on it.
void advance_and_wake(std::atomic<int>& word, const std::atomic<int>& sleepers) {
    word.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers.load(std::memory_order_seq_cst) > 0) wake_all(word);
}

}  // namespace

const char* team_barrier_sleep() {
#if defined(PLUVO_BARRIER_FUTEX)
    return "futex";
#else
    return "condition variable";
#endif
}

int team_barrier_spin_from_text(const char* text) {
    int value = kTeamBarrierSpin;
    if (text == nullptr || !parse_int_text(text, 0, kTeamBarrierMostSpin, value))
        return kTeamBarrierSpin;
    return value;
}

int team_barrier_spin() {
    return spin_of_process().load(std::memory_order_relaxed);
}

void set_team_barrier_spin(int microseconds) {
    if (microseconds < 0) microseconds = 0;
    if (microseconds > kTeamBarrierMostSpin) microseconds = kTeamBarrierMostSpin;
    spin_of_process().store(microseconds, std::memory_order_relaxed);
    barrier_spin().reset();
}

void barrier_spin_record::record(bool spun, bool ran_out) {
    if (spun) {
        spins_.fetch_add(1, std::memory_order_relaxed);
        if (ran_out) {
            spins_out_.fetch_add(1, std::memory_order_relaxed);
            // A window whose spins ran out more than a quarter of its waits
            // fails then and there: a probe on a loaded machine costs a
            // quarter of a window's spins, not all of them.
            if (ran_out_.fetch_add(1, std::memory_order_relaxed) + 1 == kSpinWindow / 4 + 1 &&
                spinning()) {
                ran_out_.store(0, std::memory_order_relaxed);
                waits_.store(0, std::memory_order_relaxed);
                judge(kSpinWindow / 4 + 1);
                return;
            }
        }
    }
    // Only the wait that completes the window judges it; waits recorded
    // while it is being judged count in the next one or not at all.
    if (waits_.fetch_add(1, std::memory_order_relaxed) + 1 != kSpinWindow) return;
    const int out = ran_out_.exchange(0, std::memory_order_relaxed);
    waits_.store(0, std::memory_order_relaxed);
    judge(out);
}

void barrier_spin_record::judge(int ran_out) {
    windows_.fetch_add(1, std::memory_order_relaxed);
    if (spinning()) {
        spun_windows_.fetch_add(1, std::memory_order_relaxed);
        if (4 * ran_out <= kSpinWindow) {
            backoff_.store(1, std::memory_order_relaxed);   // spinning pays
            return;
        }
        // Spinning does not pay: off for `backoff` windows, and twice as
        // many after the next window that fails.
        const int off = backoff();
        off_left_.store(off, std::memory_order_relaxed);
        backoff_.store(off < kSpinMostBackoff ? 2 * off : kSpinMostBackoff,
                       std::memory_order_relaxed);
        spinning_.store(false, std::memory_order_relaxed);
        return;
    }
    const int left = windows_off() - 1;
    off_left_.store(left > 0 ? left : 0, std::memory_order_relaxed);
    if (left <= 0) probe_due_.store(true, std::memory_order_relaxed);   // at the next hold
}

bool barrier_spin_record::hold_now() {
    if (spinning()) return true;
    if (!probe_due_.exchange(false, std::memory_order_relaxed)) return false;
    // The probe's window starts with the held region.
    waits_.store(0, std::memory_order_relaxed);
    ran_out_.store(0, std::memory_order_relaxed);
    spinning_.store(true, std::memory_order_relaxed);
    return true;
}

void barrier_spin_record::reset() {
    spinning_.store(true, std::memory_order_relaxed);
    waits_.store(0, std::memory_order_relaxed);
    ran_out_.store(0, std::memory_order_relaxed);
    off_left_.store(0, std::memory_order_relaxed);
    probe_due_.store(false, std::memory_order_relaxed);
    backoff_.store(1, std::memory_order_relaxed);
    windows_.store(0, std::memory_order_relaxed);
    spun_windows_.store(0, std::memory_order_relaxed);
    spins_.store(0, std::memory_order_relaxed);
    spins_out_.store(0, std::memory_order_relaxed);
}

barrier_spin_record& barrier_spin() {
    static barrier_spin_record record;
    return record;
}

bool barriers_spin() {
    return team_barrier_spin() > 0 && barrier_spin().hold_now();
}

namespace {

// The OpenMP level of the region whose held team this thread leads, while
// the lead is between its parts; 0 otherwise.
thread_local int held_lead_level = 0;

}  // namespace

bool held_team_lead_between_parts() {
    return held_lead_level != 0 && held_lead_level == omp_get_level();
}

void team_barrier::wait() {
    const int team = omp_get_num_threads();
    if (team <= 1) return;
    // The other threads of a held team wait for the lead's next part, not at
    // this barrier: the lead meeting them here would wait for ever.
    assert(!held_team_lead_between_parts() && "the lead of a held team met a barrier between parts");
    const int seen = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == team - 1) {
        // The last to arrive opens the next round. No thread arrives at the
        // next round before it sees the new generation, so the count is
        // cleared first.
        arrived_.store(0, std::memory_order_relaxed);
        advance_and_wake(generation_, sleepers_);
        return;
    }
    await_change(generation_, seen, sleepers_);
}

bool held_team::begin() {
    if (omp_get_thread_num() == 0) {
        threads_ = omp_get_num_threads();
        outer_level_ = held_lead_level;
        held_lead_level = omp_get_level();
        return true;
    }
    serve();
    return false;
}

void held_team::serve() {
    const int t = omp_get_thread_num();
    const int threads = omp_get_num_threads();
    // The releases seen: the lead releases once per part and once at the
    // end, and never again before every other thread has finished the part.
    int seen = 0;
    for (;;) {
        await_change(release_, seen, release_sleepers_);
        ++seen;
        if (done_) return;
        call_(part_, t, threads);
        // The last thread to finish tells the lead.
        if (finished_.fetch_add(1, std::memory_order_acq_rel) == threads - 2)
            advance_and_wake(joined_, joined_sleepers_);
    }
}

void held_team::dispatch(part_call call, const void* part) {
    call_ = call;
    part_ = part;
    const int level = held_lead_level;
    held_lead_level = 0;   // within the part the lead meets the others as any thread does
    if (threads_ > 1) advance_and_wake(release_, release_sleepers_);
    call(part, 0, threads_);
    if (threads_ > 1) {
        await_change(joined_, joins_, joined_sleepers_);
        ++joins_;
        // No thread adds to the count before the next release.
        finished_.store(0, std::memory_order_relaxed);
    }
    held_lead_level = level;
}

void held_team::end() {
    held_lead_level = outer_level_;
    done_ = true;
    if (threads_ > 1) advance_and_wake(release_, release_sleepers_);
}
