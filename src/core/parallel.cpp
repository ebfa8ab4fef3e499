#include "core/parallel.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <initializer_list>

#include "core/text.h"

namespace {

// A whole number of cells from 1 to INT_MAX, else 0.
int cells_from_text(const char* text) {
    int value = 0;
    if (text == nullptr || !parse_int_text(text, 1, INT_MAX, value)) return 0;
    return value;
}

parallel_thresholds& thresholds_of_process() {
    static parallel_thresholds thresholds =
        thresholds_from_text(std::getenv("PLUVO_PARALLEL_CELLS"));
    return thresholds;
}

}  // namespace

parallel_thresholds thresholds_from_text(const char* text) {
    parallel_thresholds t;
    t.light = kDefaultParallelCells;
    t.overland = kDefaultParallelOverlandCells;
    const int cells = cells_from_text(text);
    if (cells > 0) {
        t.light = cells;
        t.overland = cells;
    }
    return t;
}

const parallel_thresholds& parallel_cells() {
    return thresholds_of_process();
}

void set_parallel_cells(const parallel_thresholds& thresholds) {
    thresholds_of_process() = thresholds;
}

void wait_passively_by_default(char** argv) {
#ifdef __linux__
    if (argv == nullptr || argv[0] == nullptr) return;
    for (const char* name : {"OMP_WAIT_POLICY", "GOMP_SPINCOUNT"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return;   // the user's choice
    }
    if (setenv("OMP_WAIT_POLICY", "PASSIVE", 1) != 0) return;
    execv("/proc/self/exe", argv);
    // Not executed again: go on with the runtime's own policy, and leave the
    // environment as it was.
    unsetenv("OMP_WAIT_POLICY");
#else
    (void)argv;
#endif
}

int thread_chooser::next(int most) {
    if (most < 1) most = 1;
    if (most != most_) {
        *this = thread_chooser();
        most_ = most;
        current_ = most;
    }
    probe_ = 0;
    if (most_ == 1 || calls_ < kProbeCalls || !(per_work_ > 0.0)) return current_;
    // Half or twice as many threads, in turn; the other way when one is out of range.
    const int fewer = current_ / 2 >= 1 ? current_ / 2 : current_;
    const int more = current_ * 2 <= most_ ? current_ * 2 : most_;
    int p = fewer_next_ ? fewer : more;
    if (p == current_) p = fewer_next_ ? more : fewer;
    fewer_next_ = !fewer_next_;
    calls_ = 0;
    if (p == current_) return current_;
    probe_ = p;
    return p;
}

void thread_chooser::record(double seconds, double work) {
    if (!(work > 0.0) || !(seconds >= 0.0)) return;
    const double per = seconds / work;
    if (probe_ != 0) {
        if (per < kProbeGain * per_work_) {
            current_ = probe_;
            per_work_ = per;
        }
        probe_ = 0;
        return;
    }
    per_work_ = per_work_ > 0.0 ? (1.0 - kSmoothing) * per_work_ + kSmoothing * per : per;
    ++calls_;
}
