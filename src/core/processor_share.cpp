#include "core/processor_share.h"

#include <omp.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__linux__)
#include <sched.h>
#include <sys/resource.h>
#endif


int threads_for_free_processors(int procs, int configured, int current, double others) {
    const int most = std::max(1, configured);
    const double free = static_cast<double>(procs) - std::max(0.0, others);
    const double wanted = std::min(static_cast<double>(most), std::max(1.0, free));
    // Keep the count unless the free processors are most of a thread away.
    if (current >= 1 && current <= most && std::fabs(wanted - current) < 0.75) return current;
    const int target = static_cast<int>(std::lround(wanted));
    return std::min(most, std::max(1, target));
}

namespace {

bool blank_char(char c) { return c == ' ' || c == '\t'; }
bool line_end(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// The whole number of ticks at `p` after blanks, moving `p` past it; false
// when none is there or it runs into other characters.
bool next_count(const char*& p, long long& value) {
    while (blank_char(*p)) ++p;
    if (*p < '0' || *p > '9') return false;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (errno != 0 || end == p || !(blank_char(*end) || line_end(*end))) return false;
    value = v;
    p = end;
    return true;
}

// A signed whole number filling `text` but for blanks and a line end.
bool whole_number(const char* text, long long& value) {
    if (text == nullptr) return false;
    const char* p = text;
    while (blank_char(*p)) ++p;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(p, &end, 10);
    if (errno != 0 || end == p) return false;
    for (const char* q = end; *q != '\0'; ++q)
        if (!blank_char(*q) && !line_end(*q)) return false;
    value = v;
    return true;
}

// Threads a quota of `quota` us every `period` us grants: ceil(quota/period), at least 1.
int threads_of_quota(long long quota, long long period) {
    const long long threads = (quota + period - 1) / period;
    return static_cast<int>(std::max(1LL, std::min(threads, 1LL << 20)));
}

}  // namespace

bool cpu_ticks_from_stat(const char* text, const std::vector<int>& cpus, cpu_ticks& out) {
    out = cpu_ticks{};
    if (text == nullptr) return false;
    for (const char* line = text; *line != '\0';) {
        const char* next = std::strchr(line, '\n');
        next = next == nullptr ? line + std::strlen(line) : next + 1;
        // "cpuN ...": the machine's sum "cpu ..." and other lines are skipped.
        if (std::strncmp(line, "cpu", 3) == 0 && line[3] >= '0' && line[3] <= '9') {
            const char* p = line + 3;
            long long number = 0;
            if (!next_count(p, number)) return false;
            if (std::find(cpus.begin(), cpus.end(), number) != cpus.end()) {
                // user nice system idle iowait irq softirq steal [guest guest_nice]
                long long t[8] = {0, 0, 0, 0, 0, 0, 0, 0};
                int fields = 0;
                while (fields < 8 && next_count(p, t[fields])) ++fields;
                if (fields < 4) return false;   // older kernels end after idle
                out.busy += t[0] + t[2] + t[5] + t[6] + t[7];
                out.niced += t[1];
                out.total += t[0] + t[1] + t[2] + t[3] + t[4] + t[5] + t[6] + t[7];
                ++out.cpus;
            }
        }
        line = next;
    }
    return out.cpus > 0;
}

long long process_ticks_from_stat(const char* text) {
    if (text == nullptr) return -1;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses,
    // so the fields are counted from the last ')'; utime and stime are the
    // 14th and 15th fields, the 12th and 13th after the name.
    const char* p = std::strrchr(text, ')');
    if (p == nullptr) return -1;
    ++p;
    for (int field = 3; field <= 13; ++field) {
        while (blank_char(*p)) ++p;
        if (line_end(*p)) return -1;
        while (!blank_char(*p) && !line_end(*p)) ++p;
    }
    long long user = 0, system = 0;
    if (!next_count(p, user) || !next_count(p, system)) return -1;
    return user + system;
}

double other_busy_processors(const cpu_ticks& before, const cpu_ticks& after, long long own_before,
                             long long own_after, bool count_nice) {
    if (after.cpus <= 0 || after.cpus != before.cpus) return 0.0;
    const double per_cpu = static_cast<double>(after.total - before.total) / after.cpus;   // ticks
    if (!(per_cpu > 0.0)) return 0.0;
    long long busy = after.busy - before.busy;
    if (count_nice) busy += after.niced - before.niced;
    const long long own = std::max(0LL, own_after - own_before);
    const double others = static_cast<double>(std::max(0LL, busy - own)) / per_cpu;
    return std::min(others, static_cast<double>(after.cpus));
}

int quota_threads_v2(const char* cpu_max) {
    if (cpu_max == nullptr) return -1;
    const char* p = cpu_max;
    while (blank_char(*p)) ++p;
    long long quota = 0, period = 0;
    if (std::strncmp(p, "max", 3) == 0 && (blank_char(p[3]) || line_end(p[3]))) {
        // "max" (and its period): no quota.
        p += 3;
        while (blank_char(*p)) ++p;
        return line_end(*p) || (next_count(p, period) && period > 0) ? 0 : -1;
    }
    if (!next_count(p, quota) || !next_count(p, period) || quota <= 0 || period <= 0) return -1;
    return threads_of_quota(quota, period);
}

int quota_threads_v1(const char* quota_us, const char* period_us) {
    long long quota = 0, period = 0;
    if (!whole_number(quota_us, quota)) return -1;
    if (quota < 0) return 0;   // -1: no quota
    if (!whole_number(period_us, period) || quota == 0 || period <= 0) return -1;
    return threads_of_quota(quota, period);
}

namespace {

// The text of a small file (at most `most` bytes), or false.
bool read_small_file(const std::string& path, std::string& text, size_t most = 4096) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    text.assign(most, '\0');
    const size_t got = std::fread(&text[0], 1, most - 1, f);
    std::fclose(f);
    text.resize(got);
    return true;
}

// The lesser of two thread caps, 0 standing for none.
int tighter(int a, int b) {
    if (a <= 0) return std::max(0, b);
    if (b <= 0) return a;
    return std::min(a, b);
}

// The tightest quota of the group `folder` + `path` and of every group
// above it up to `folder`, by `quota_of` (0 none, -1 unreadable).
template <class QuotaOf>
int tightest_up(const std::string& folder, std::string path, const QuotaOf& quota_of) {
    int cap = 0;
    for (;;) {
        cap = tighter(cap, quota_of(folder + path));
        if (path.empty() || path == "/") break;
        const size_t slash = path.find_last_of('/');
        path = slash == std::string::npos ? std::string() : path.substr(0, slash);
    }
    return cap;
}

}  // namespace

int cgroup_quota_threads(const char* proc_cgroup, const std::string& cgroup_root) {
    if (proc_cgroup == nullptr) return 0;
    int cap = 0;
    // Lines "id:controllers:path": "0::path" the v2 group, a v1 line whose
    // comma-separated controllers hold "cpu" the v1 CPU group.
    for (const char* line = proc_cgroup; *line != '\0';) {
        const char* end = line;
        while (!line_end(*end)) ++end;
        const std::string text(line, static_cast<size_t>(end - line));
        line = *end == '\0' ? end : end + 1;
        const size_t first = text.find(':');
        const size_t second = first == std::string::npos ? first : text.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = text.substr(first + 1, second - first - 1);
        std::string path = text.substr(second + 1);
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        if (controllers.empty()) {
            cap = tighter(cap, tightest_up(cgroup_root, path, [](const std::string& group) {
                              std::string t;
                              return read_small_file(group + "/cpu.max", t) ? quota_threads_v2(t.c_str()) : 0;
                          }));
            continue;
        }
        bool cpu = false;
        for (size_t at = 0; at <= controllers.size();) {
            const size_t comma = std::min(controllers.find(',', at), controllers.size());
            if (controllers.compare(at, comma - at, "cpu") == 0) cpu = true;
            at = comma + 1;
        }
        if (!cpu) continue;
        const auto v1 = [](const std::string& group) {
            std::string quota, period;
            if (!read_small_file(group + "/cpu.cfs_quota_us", quota) ||
                !read_small_file(group + "/cpu.cfs_period_us", period))
                return 0;
            return quota_threads_v1(quota.c_str(), period.c_str());
        };
        // The controller's folder is named by its controllers ("cpu,cpuacct"),
        // often with a link "cpu" to it.
        cap = tighter(cap, tightest_up(cgroup_root + "/" + controllers, path, v1));
        if (controllers != "cpu") cap = tighter(cap, tightest_up(cgroup_root + "/cpu", path, v1));
    }
    return cap;
}

void processor_share::begin(int configured, int procs, int quota) {
    configured_ = std::max(1, configured);
    most_ = quota > 0 ? std::min(configured_, quota) : configured_;
    procs_ = std::max(1, procs);
    threads_ = most_;
    others_ = 0.0;
    last_ = 0.0;
    looks_ = 0;
    changes_ = 0;
    thread_sum_ = 0.0;
}

int processor_share::look(double now, double others) {
    const double seen = std::max(0.0, others);
    others_ = looks_ == 0 ? seen : others_ + kLoadSampleWeight * (seen - others_);
    last_ = now;
    ++looks_;
    const int next = threads_for_free_processors(procs_, most_, threads_, others_);
    if (next != threads_) ++changes_;
    threads_ = next;
    thread_sum_ += threads_;
    return threads_;
}

namespace {

double steady_seconds() {
    using clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(clock::now().time_since_epoch()).count();
}

// A reading of the run's processors and of its own CPU time.
struct busy_sample {
    cpu_ticks cpus;           // the run's processors
    long long own = 0;        // the run's CPU time, ticks
    double at = 0.0;          // s, steady clock
};

struct follow_state {
    processor_share share;
    std::vector<int> cpus;     // the run's processors (its affinity mask)
    bool count_nice = false;   // the run is niced itself: niced work competes with it
    busy_sample last;          // the last reading
    bool sampled = false;      // `last` holds a reading of this run
    bool running = false;      // a run is being followed (begun at its first step)
    bool failed = false;       // the processors' times could not be read: not followed
};

follow_state& follow() {
    static follow_state state;
    return state;
}

#if defined(__linux__)
// The processors of the process's affinity mask (all of omp_get_num_procs()
// when it cannot be read).
std::vector<int> own_processors() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    }
    if (cpus.empty())
        for (int c = 0; c < omp_get_num_procs(); ++c) cpus.push_back(c);
    return cpus;
}

// The per-processor lines at the head of /proc/stat (the lines after them,
// one of them as long as the machine has interrupts, are not needed).
bool read_processor_times(const std::vector<int>& cpus, cpu_ticks& out) {
    std::FILE* f = std::fopen("/proc/stat", "r");
    if (f == nullptr) return false;
    std::string text;
    char chunk[512];
    bool line_start = true;
    while (std::fgets(chunk, sizeof chunk, f) != nullptr) {
        if (line_start && std::strncmp(chunk, "cpu", 3) != 0) break;
        text += chunk;
        line_start = std::strchr(chunk, '\n') != nullptr;
    }
    std::fclose(f);
    return cpu_ticks_from_stat(text.c_str(), cpus, out);
}

bool read_busy_sample(const follow_state& f, busy_sample& s) {
    std::string own;
    if (!read_processor_times(f.cpus, s.cpus) || !read_small_file("/proc/self/stat", own, 1024))
        return false;
    s.own = process_ticks_from_stat(own.c_str());
    s.at = steady_seconds();
    return s.own >= 0;
}

int process_quota_threads() {
    std::string text;
    if (!read_small_file("/proc/self/cgroup", text, 16384)) return 0;
    return cgroup_quota_threads(text.c_str(), "/sys/fs/cgroup");
}
#endif

// The first look of a run takes its thread count, processors and quota.
void begin_following(follow_state& f) {
    if (f.running) return;
    f.running = true;
    f.failed = false;
    f.sampled = false;
    int quota = 0;
#if defined(__linux__)
    f.cpus = own_processors();
    quota = process_quota_threads();
    errno = 0;
    f.count_nice = getpriority(PRIO_PROCESS, 0) > 0;
#endif
    const int procs = f.cpus.empty() ? omp_get_num_procs() : static_cast<int>(f.cpus.size());
    f.share.begin(omp_get_max_threads(), procs, quota);
    if (f.share.most() != f.share.configured()) omp_set_num_threads(f.share.most());
}

}  // namespace

bool follow_load_enabled() {
#if defined(__linux__)
    static const bool enabled = [] {
        const char* own = std::getenv("PLUVO_FOLLOW_LOAD");
        return own == nullptr || std::strcmp(own, "0") != 0;
    }();
    return enabled;
#else
    return false;
#endif
}

int threads_run_starts_on() {
    int threads = omp_get_max_threads();
#if defined(__linux__)
    if (follow_load_enabled()) {
        const int quota = process_quota_threads();
        if (quota > 0 && quota < threads) threads = quota;
    }
#endif
    return threads;
}

void follow_load_step() {
#if defined(__linux__)
    if (!follow_load_enabled()) return;
    follow_state& f = follow();
    begin_following(f);
    if (f.failed || f.share.most() < 2) return;
    const double now = steady_seconds();
    if (f.sampled && now - f.last.at < kLoadSamplePeriod) return;
    busy_sample s;
    if (!read_busy_sample(f, s)) {
        // Nothing to follow: the run keeps the most it may use.
        f.failed = true;
        omp_set_num_threads(f.share.most());
        return;
    }
    if (f.sampled)
        follow_load_take(s.at, other_busy_processors(f.last.cpus, s.cpus, f.last.own, s.own, f.count_nice));
    f.last = s;
    f.sampled = true;
#endif
}

void follow_load_take(double now, double others) {
    follow_state& f = follow();
    begin_following(f);
    if (f.share.most() < 2 || !f.share.due(now)) return;
    const int before = f.share.threads();
    const int threads = f.share.look(now, others);
    if (threads != before) omp_set_num_threads(threads);
}

const processor_share& follow_load_share() { return follow().share; }

follow_load_scope::~follow_load_scope() {
    follow_state& f = follow();
    if (!f.running) return;
    f.running = false;
    omp_set_num_threads(f.share.configured());
}
