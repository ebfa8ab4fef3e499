// When the loops over cells use more than one thread, and how idle threads
// wait.
//
// A loop over fewer cells than its threshold runs on one thread: waking the
// other threads of a parallel region and meeting them at its end costs tens
// to hundreds of microseconds (threads that sleep between regions, on a
// virtual machine), more than the work they would share. The defaults were
// measured on an 8-core machine with passive waiting (see README, "Threads").
// Results never depend on the thresholds: every iteration writes only its own
// cell or face.
#pragma once

// Default thresholds, cells, by the work of one cell in the loop.
constexpr int kDefaultParallelCells = 200000;          // light loops
constexpr int kDefaultParallelOverlandCells = 40000;   // the overland sub-step
constexpr int kDefaultParallelMediumCells = 20000;     // medium loops
constexpr int kDefaultParallelHeavyCells = 4000;       // heavy loops

struct parallel_thresholds {
    int light = kDefaultParallelCells;              // loops of a few operations per cell (rain, checks, totals), cells
    int overland = kDefaultParallelOverlandCells;   // the overland sub-step (10 to 20 ns of work per cell), cells
    // Loops of tens of nanoseconds a cell (a snow pack's step), cells.
    int medium = kDefaultParallelMediumCells;
    // Loops of powers, profile parts or iterations per cell (0.1 to 10 us a
    // cell: the redistributing profiles, the root-zone withdrawal, the
    // evapotranspiration rates), cells.
    int heavy = kDefaultParallelHeavyCells;
};

// Every threshold set to `cells` (tests and benchmarks that force the
// parallel paths on small grids).
constexpr parallel_thresholds uniform_parallel_cells(int cells) {
    return parallel_thresholds{cells, cells, cells, cells};
}

// The thresholds of this process: the defaults, or every one set to the value
// of the environment variable PLUVO_PARALLEL_CELLS (a whole number of cells, 1
// or more) when it holds one; read at the first call.
const parallel_thresholds& parallel_cells();

// Thresholds from the text of PLUVO_PARALLEL_CELLS (null when unset): the
// defaults unless it is a whole number from 1 to INT_MAX.
parallel_thresholds thresholds_from_text(const char* text);

// Replaces the thresholds of this process (tests that need small grids on
// many threads, benchmarks); not while loops run.
void set_parallel_cells(const parallel_thresholds& thresholds);

// Threshold of the light loops, cells.
inline const int& kParallelCells = parallel_cells().light;

// Thresholds of the medium and the heavy loops, cells.
inline const int& kParallelMediumCells = parallel_cells().medium;
inline const int& kParallelHeavyCells = parallel_cells().heavy;

// Makes idle threads sleep rather than spin: when neither OMP_WAIT_POLICY nor
// GOMP_SPINCOUNT is set (or both are empty), sets OMP_WAIT_POLICY=PASSIVE and executes the program
// again with the same arguments (the OpenMP runtime reads its settings when
// it is loaded, before main). Spinning threads take the processors from the
// threads that work, so a loaded machine ran many times slower with them.
// Call first thing in main, before any output; returns only when nothing was
// done or the program could not be executed again.
void wait_passively_by_default(char** argv);

// When the process is called "exe" (executed again through /proc/self/exe
// because its file could not be named), names it after its argv[0] again.
void keep_process_name(const char* argv0);

// Sets `shared`, a flag of the threads of a parallel region, to 1 when this
// thread's own verdict `own` is set; the threads meet at a barrier before any
// of them reads the flag. (A reduction clause on a flag passed by reference to
// a loop outside the region's own text is refused by some compilers.)
inline void raise_shared_flag(int& shared, int own) {
    if (own != 0) {
#pragma omp atomic write
        shared = 1;
    }
}

// Lowers `shared`, a minimum of the threads of a parallel region, to this
// thread's `own` when that is smaller (the same value whatever the order
// the threads come in); the threads meet at a barrier before any of them
// reads it.
inline void lower_shared_min(int& shared, int own) {
#pragma omp critical(pluvo_shared_min)
    {
        if (own < shared) shared = own;
    }
}

// Raises `shared`, a maximum of the threads of a parallel region, to this
// thread's `own` when that is larger (the same value whatever the order the
// threads come in); the threads meet at a barrier before any of them reads it.
inline void raise_shared_max(double& shared, double own) {
    if (!(own > 0.0)) return;
#pragma omp critical(pluvo_shared_max)
    {
        if (own > shared) shared = own;
    }
}
