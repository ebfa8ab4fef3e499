#include "core/processor_share.h"

#include <omp.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"

int threads_for_free_processors(int procs, int configured, int current, double others) {
    const int most = std::max(1, configured);
    const double free = static_cast<double>(procs) - std::max(0.0, others);
    const double wanted = std::min(static_cast<double>(most), std::max(1.0, free));
    // Keep the count unless the free processors are most of a thread away.
    if (current >= 1 && current <= most && std::fabs(wanted - current) < 0.75) return current;
    const int target = static_cast<int>(std::lround(wanted));
    return std::min(most, std::max(1, target));
}

int runnable_from_loadavg(const char* text) {
    if (text == nullptr) return -1;
    // "0.52 0.58 0.59 3/412 12345": the fourth field, up to its slash.
    const char* p = text;
    for (int field = 0; field < 3; ++field) {
        while (*p == ' ') ++p;
        if (*p == '\0') return -1;
        while (*p != ' ' && *p != '\0') ++p;
    }
    while (*p == ' ') ++p;
    const char* slash = std::strchr(p, '/');
    if (slash == nullptr || slash == p || slash - p > 9) return -1;
    char digits[12];
    std::memcpy(digits, p, static_cast<size_t>(slash - p));
    digits[slash - p] = '\0';
    int value = 0;
    if (!parse_int_text(digits, 0, 1 << 30, value)) return -1;
    return value;
}

void processor_share::begin(int configured, int procs) {
    configured_ = std::max(1, configured);
    procs_ = std::max(1, procs);
    threads_ = configured_;
    others_ = 0.0;
    last_ = 0.0;
    looks_ = 0;
    changes_ = 0;
    thread_sum_ = 0.0;
}

int processor_share::look(double now, int runnable) {
    // The looking thread is ready to run: the rest is other work.
    const double seen = static_cast<double>(std::max(0, runnable - 1));
    others_ = looks_ == 0 ? seen : others_ + kLoadSampleWeight * (seen - others_);
    last_ = now;
    ++looks_;
    const int next = threads_for_free_processors(procs_, configured_, threads_, others_);
    if (next != threads_) ++changes_;
    threads_ = next;
    thread_sum_ += threads_;
    return threads_;
}

namespace {

// Whether idle threads sleep at once: OMP_WAIT_POLICY PASSIVE and no spin
// count other than 0.
bool idle_threads_sleep() {
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    if (policy == nullptr || strcasecmp(policy, "PASSIVE") != 0) return false;
    const char* spin = std::getenv("GOMP_SPINCOUNT");
    return spin == nullptr || *spin == '\0' || std::strcmp(spin, "0") == 0;
}

// Threads ready to run machine-wide, or -1 when /proc/loadavg cannot be read.
int read_runnable() {
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    if (f == nullptr) return -1;
    char text[128];
    const size_t got = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[got] = '\0';
    return runnable_from_loadavg(text);
}

double steady_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

struct follow_state {
    processor_share share;
    bool running = false;   // a run is being followed (begun at its first step)
    bool failed = false;    // /proc/loadavg could not be read: not followed
};

follow_state& follow() {
    static follow_state state;
    return state;
}

// The first look of a run takes its thread count as the most.
void begin_following(follow_state& f) {
    if (f.running) return;
    f.running = true;
    f.failed = false;
    f.share.begin(omp_get_max_threads(), omp_get_num_procs());
}

}   // namespace

bool follow_load_enabled() {
#ifdef __linux__
    static const bool enabled = [] {
        const char* own = std::getenv("PLUVO_FOLLOW_LOAD");
        if (own != nullptr && std::strcmp(own, "0") == 0) return false;
        return idle_threads_sleep();
    }();
    return enabled;
#else
    return false;
#endif
}

void follow_load_step() {
    if (!follow_load_enabled()) return;
    follow_state& f = follow();
    begin_following(f);
    if (f.failed || f.share.configured() < 2) return;
    const double now = steady_seconds();
    if (!f.share.due(now)) return;
    const int runnable = read_runnable();
    if (runnable < 0) {
        // Nothing to follow: the run keeps its own count.
        f.failed = true;
        omp_set_num_threads(f.share.configured());
        return;
    }
    follow_load_take(now, runnable);
}

void follow_load_take(double now, int runnable) {
    follow_state& f = follow();
    begin_following(f);
    if (f.share.configured() < 2 || !f.share.due(now)) return;
    const int before = f.share.threads();
    const int threads = f.share.look(now, runnable);
    if (threads != before) omp_set_num_threads(threads);
}

const processor_share& follow_load_share() { return follow().share; }

follow_load_scope::~follow_load_scope() {
    follow_state& f = follow();
    if (!f.running) return;
    f.running = false;
    omp_set_num_threads(f.share.configured());
}
