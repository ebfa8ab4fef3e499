#include "core/run_options.h"

#include <cstdlib>

#include <omp.h>

run_options_t run_options;
int web_mode = 0;
int replace_line_index = 0;

void init_run_options() {
    // OMP_NUM_THREADS is the user's choice of the count (OpenMP has read it);
    // without it every processor the process may use.
    const char* asked = std::getenv("OMP_NUM_THREADS");
    run_options.thread_count =
        asked != nullptr && *asked != '\0' ? omp_get_max_threads() : omp_get_num_procs();
    omp_set_num_threads(run_options.thread_count);
    run_options.process_index = 0;
    run_options.results_mode = 0;
    run_options.part_index = 0;
    run_options.process_count = 1;
    run_options.part_count = 1;
}

namespace {
// Builds the run options before main runs.
struct run_options_initialiser {
    run_options_initialiser() { init_run_options(); }
} run_options_init_instance;
}  // namespace
