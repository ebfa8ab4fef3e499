#include "core/team_barrier.h"

#include <omp.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#if defined(__linux__)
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

std::atomic<int>& spin_of_process() {
    static std::atomic<int> spin{team_barrier_spin_from_text(std::getenv("PLUVO_BARRIER_SPIN_US"))};
    return spin;
}

inline void pause_once() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Sleeps while the word still holds `seen` (may return early).
void sleep_on(std::atomic<int>& word, int seen) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr,
            0);
#else
    (void)word;
    (void)seen;
    std::this_thread::yield();
#endif
}

// Wakes every thread asleep on the word.
void wake_all(std::atomic<int>& word) {
#if defined(__linux__)
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, 1 << 30, nullptr,
            nullptr, 0);
#else
    (void)word;
#endif
}

}  // namespace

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
}

void team_barrier::wait() {
    const int team = omp_get_num_threads();
    if (team <= 1) return;
    const int seen = generation_.load(std::memory_order_acquire);
    if (arrived_.fetch_add(1, std::memory_order_acq_rel) == team - 1) {
        // The last to arrive opens the next round. No thread arrives at the
        // next round before it sees the new generation, so the count is
        // cleared first.
        arrived_.store(0, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) wake_all(generation_);
        return;
    }
    const auto limit = std::chrono::microseconds(team_barrier_spin());
    if (limit.count() > 0) {
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            for (int i = 0; i < kPausesPerLook; ++i) {
                if (generation_.load(std::memory_order_acquire) != seen) return;
                pause_once();
            }
            if (std::chrono::steady_clock::now() - start >= limit) break;
        }
    }
    // Asleep until the round is complete: a sleeper counted before the last
    // thread looks, or the generation changed before the sleep begins (then
    // the futex returns at once).
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    while (generation_.load(std::memory_order_seq_cst) == seen) sleep_on(generation_, seen);
    sleepers_.fetch_sub(1, std::memory_order_seq_cst);
}
