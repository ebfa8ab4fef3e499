// The number of threads a run's parallel loops use, following what other
// work leaves of the processors the run may use.
//
// Every sub-step of the overland scheme waits for its slowest thread. With
// other busy programs on the run's processors, a thread of the run is often
// off its processor for a whole time slice of the kernel, and the others
// wait for it: with 8 other busy processes on 8 processors, the 90k terrain
// benchmark took 16.3 s on 8 threads against 9.75 s on 1. So between time
// steps the driver looks at how busy the run's own processors (its affinity
// mask) were since the last look, from the kernel's per-processor times in
// /proc/stat less the run's own CPU time (/proc/self/stat), smooths that
// count of processors taken by other work, and runs the next steps on the
// processors it leaves free: from 1 up to the run's most. Work on other
// processors does not count, nor does niced work (it yields to the run), so
// a run keeps its count unless its own processors are busy. The most is the
// run's own count (`NUM_THREADS`, else every processor of the mask), at most
// the processors a cgroup CPU quota grants (ceil(quota/period), cgroup v2
// cpu.max or v1 cpu.cfs_quota_us over cpu.cfs_period_us). Results never
// depend on it: every parallel loop gives the same bits on any number of
// threads.
//
// It is off when the environment variable PLUVO_FOLLOW_LOAD is "0" (the
// run keeps its thread count, quota or not), off Linux, and where
// /proc/stat or /proc/self/stat cannot be read.
#pragma once

#include <string>
#include <vector>

// Shortest time between two looks at the processors, s: the kernel counts
// their time in ticks of 10 ms, so a look sees some ten ticks of each.
constexpr double kLoadSamplePeriod = 0.1;

// Weight of a new look in the smoothed count of other work's busy
// processors (0..1]: with looks 100 ms apart the count follows a change
// over about 200 ms.
constexpr double kLoadSampleWeight = 0.5;

// Threads for `procs` processors of which `others` (processors, smoothed)
// are taken by other work, from 1 to `configured`; a count `current` a
// fraction of a thread from the free processors is kept, so that a count of
// others near a half does not flip the team every look.
int threads_for_free_processors(int procs, int configured, int current, double others);

// The time a set of processors spent since boot, ticks (the kernel's
// USER_HZ, 100 a second on common systems).
struct cpu_ticks {
    long long busy = 0;    // user + system + irq + softirq + steal (guest time lies inside user), ticks
    long long niced = 0;   // nice: work of lowered priority, ticks
    long long total = 0;   // every state: busy, nice, idle and iowait, ticks
    int cpus = 0;          // processors of the set found in the text
};

// Sums the ticks of the processors numbered `cpus` from the text of
// /proc/stat (lines "cpuN user nice system idle iowait irq softirq steal
// guest guest_nice", the last three optional). False when a line of a listed
// processor does not parse or none of them is found; processors of the set
// missing from the text (offline) are left out.
bool cpu_ticks_from_stat(const char* text, const std::vector<int>& cpus, cpu_ticks& out);

// The CPU time of a process from the text of /proc/<pid>/stat: utime +
// stime (fields 14 and 15, after the name in parentheses), ticks; -1 when
// the text does not hold them.
long long process_ticks_from_stat(const char* text);

// Processors kept busy by other work between two looks at the same set of
// processors: their busy ticks (and niced ones when `count_nice`: a run that
// is niced itself competes with niced work, its own time counted there) less
// the run's own ticks `own_before`..`own_after`, over the ticks one
// processor had; 0 when no time passed, never below 0 nor above the set.
double other_busy_processors(const cpu_ticks& before, const cpu_ticks& after, long long own_before,
                             long long own_after, bool count_nice);

// Threads a cgroup v2 CPU quota grants from the text of cpu.max ("quota
// period" in us, or "max period"): ceil(quota/period); 0 for no quota, -1
// for a text that does not parse.
int quota_threads_v2(const char* cpu_max);

// The same for cgroup v1 from the texts of cpu.cfs_quota_us (-1 for no
// quota) and cpu.cfs_period_us.
int quota_threads_v1(const char* quota_us, const char* period_us);

// Threads the CPU quotas of the process's cgroups grant, from the text of
// /proc/self/cgroup and the folder where the cgroup file systems are mounted
// (normally /sys/fs/cgroup): the least over the process's own group and
// every group above it, v2 (cpu.max under the folder itself) and v1 (the cpu
// controller's folder, cpu.cfs_quota_us and cpu.cfs_period_us); 0 when no
// quota applies or none can be read.
int cgroup_quota_threads(const char* proc_cgroup, const std::string& cgroup_root);

// The smoothed count of processors taken by other work and the thread
// count it gives a run.
class processor_share {
public:
    // Starts following for a run of `configured` threads on `procs`
    // processors, with a quota of `quota` threads (0 none): on the most
    // threads it allows.
    void begin(int configured, int procs, int quota = 0);

    // A look at `now` (s, any steady clock) finding `others` processors
    // (of the run's) kept busy by other work since the last look. Returns
    // the threads to use from here.
    int look(double now, double others);

    // Whether a look is due at `now` (s).
    bool due(double now) const { return looks_ == 0 || now - last_ >= kLoadSamplePeriod; }

    int threads() const { return threads_; }         // threads to use
    int configured() const { return configured_; }   // the run's own count, threads
    int most() const { return most_; }               // the most the quota allows, threads
    double others() const { return others_; }        // processors taken by other work, smoothed
    long long looks() const { return looks_; }       // looks taken since begin()
    long long changes() const { return changes_; }   // changes of the thread count since begin()
    // Mean of the thread counts the looks gave, threads (the most before any look).
    double mean_threads() const { return looks_ > 0 ? thread_sum_ / looks_ : most_; }

private:
    int configured_ = 1;
    int most_ = 1;
    int procs_ = 1;
    int threads_ = 1;
    double others_ = 0.0;
    double last_ = 0.0;   // time of the last look, s
    long long looks_ = 0;
    long long changes_ = 0;
    double thread_sum_ = 0.0;   // sum over the looks of the thread count each gave
};

// Whether runs follow the load: PLUVO_FOLLOW_LOAD not "0", on Linux; read at
// the first call.
bool follow_load_enabled();

// The threads a run starts on: OpenMP's count as the project and the
// environment set it (NUM_THREADS, OMP_NUM_THREADS, else every processor),
// at most what the cgroup CPU quota grants when runs follow the load.
int threads_run_starts_on();

// Called by the run driver before each time step: on the first call of a run
// takes the run's thread count (OpenMP's, as the project set it), its
// processors (the affinity mask) and its cgroup quota, and runs on the most
// the quota allows; then, when a look is due, reads the processors' times and
// sets the thread count of the next steps. Does nothing when following is
// off.
void follow_load_step();

// The look of follow_load_step at `now` (s, steady clock) finding `others`
// of the run's processors busy with other work (tests give their own).
void follow_load_take(double now, double others);

// The share of the present run (benchmarks, tests).
const processor_share& follow_load_share();

// Ends the run's following: the thread count back to the run's own, so that
// the next run of the process (calibration trials, Monte Carlo) starts
// from it. Held by the run driver for the length of a run.
class follow_load_scope {
public:
    follow_load_scope() = default;
    follow_load_scope(const follow_load_scope&) = delete;
    follow_load_scope& operator=(const follow_load_scope&) = delete;
    ~follow_load_scope();
};
