// The number of threads a run's parallel loops use, following the
// processors that other work leaves free.
//
// Every sub-step of the overland scheme waits for its slowest thread. With
// as many busy threads of other programs as processors, a thread of the run
// is often off its processor for a whole time slice of the kernel, and the
// others wait for it: with 8 other busy processes on 8 processors, the 90k
// terrain benchmark took 16.3 s on 8 threads against 9.75 s on 1. So between
// time steps the driver looks at how many threads of the machine are ready
// to run (the kernel's count in /proc/loadavg, the looking thread among
// them; the run's other threads sleep between steps), smooths the count of
// the others over about 50 ms, and runs the next steps on the processors
// they leave free: from 1 up to the run's own count (`NUM_THREADS`, else
// every processor). Results never depend on it: every parallel loop gives
// the same bits on any number of threads.
//
// It is off when the environment variable PLUVO_FOLLOW_LOAD is "0" (the
// run keeps its thread count), when idle threads do not sleep
// (OMP_WAIT_POLICY other than PASSIVE: the run's own spinning threads would
// count as other work), and where /proc/loadavg cannot be read.
#pragma once

// Shortest time between two looks at the machine, s.
constexpr double kLoadSamplePeriod = 0.01;

// Weight of a new look in the smoothed count of other threads (0..1]: with
// looks 10 ms apart the count follows a change over about 40 ms.
constexpr double kLoadSampleWeight = 0.25;

// Threads for `procs` processors of which `others` (threads, smoothed) are
// taken by other work, from 1 to `configured`; a count `current` a fraction
// of a thread from the free processors is kept, so that a count of others
// near a half does not flip the team every look.
int threads_for_free_processors(int procs, int configured, int current, double others);

// Threads ready to run machine-wide from the text of /proc/loadavg (its
// fourth field, "ready/all"), or -1 when the text does not hold one.
int runnable_from_loadavg(const char* text);

// The smoothed count of other work's ready threads and the thread count it
// gives a run.
class processor_share {
public:
    // Starts following for a run of at most `configured` threads on `procs`
    // processors, on `configured` threads.
    void begin(int configured, int procs);

    // A look at the machine at `now` (s, any steady clock): `runnable`
    // threads ready to run, the looking thread among them. Returns the
    // threads to use from here.
    int look(double now, int runnable);

    // Whether a look is due at `now` (s).
    bool due(double now) const { return looks_ == 0 || now - last_ >= kLoadSamplePeriod; }

    int threads() const { return threads_; }         // threads to use
    int configured() const { return configured_; }   // most threads of the run
    double others() const { return others_; }        // other work's ready threads, smoothed
    long long looks() const { return looks_; }       // looks taken since begin()
    long long changes() const { return changes_; }   // changes of the thread count since begin()
    // Mean of the thread counts the looks gave, threads (the configured count before any look).
    double mean_threads() const { return looks_ > 0 ? thread_sum_ / looks_ : configured_; }

private:
    int configured_ = 1;
    int procs_ = 1;
    int threads_ = 1;
    double others_ = 0.0;
    double last_ = 0.0;   // time of the last look, s
    long long looks_ = 0;
    long long changes_ = 0;
    double thread_sum_ = 0.0;   // sum over the looks of the thread count each gave
};

// Whether runs follow the load: PLUVO_FOLLOW_LOAD not "0", OMP_WAIT_POLICY
// PASSIVE (case aside) and GOMP_SPINCOUNT unset or 0, on Linux; read at the
// first call.
bool follow_load_enabled();

// Called by the run driver before each time step: on the first call of a run
// takes the run's thread count (OpenMP's, as the project set it) as its
// most; then, when a look is due, reads the machine and sets the thread
// count of the next steps. Does nothing when following is off.
void follow_load_step();

// The look of follow_load_step at `now` (s, steady clock) finding `runnable`
// threads ready to run machine-wide (tests give their own).
void follow_load_take(double now, int runnable);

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
