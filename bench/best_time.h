// The time of one call of a piece of work, for the threshold benchmarks.
#pragma once
#include <algorithm>
#include <chrono>

// Seconds of one call of `work`, the best of repeats that fill about 0.1 s
// (at least 5); `reset` runs before every call, untimed.
template <class Reset, class Work>
double best_time(Reset reset, Work work) {
    using bench_clock = std::chrono::steady_clock;
    double best = 1e300, total = 0.0;
    for (int i = 0; i < 5 || (total < 0.1 && i < 100000); ++i) {
        reset();
        const auto t0 = bench_clock::now();
        work();
        const double s = std::chrono::duration<double>(bench_clock::now() - t0).count();
        best = std::min(best, s);
        total += s;
    }
    return best;
}
