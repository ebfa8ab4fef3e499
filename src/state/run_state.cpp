#include "state/run_state.h"
#include <cstdio>
#include <new>
#include "input/map_reader.h"
#include "input/replace.h"
#include "input/time_series.h"

run_state::~run_state() {
    // The lists outside the object belong to this run: empty them so the next
    // run of a batch or calibration reads its own. The member groups are then
    // destroyed in reverse order of construction, the run files last.
    free_time_series();
    free_elevation_series();
    free_replace_params();
}

run_state* create_run_state() {
    // A new run has read no watershed mask: no map is held to an earlier grid.
    set_map_grid_reference(nullptr);
    run_state* rs = new (std::nothrow) run_state();
    if (rs == nullptr) {
        std::printf("Error allocating memory for variable %s\n", "run_state");
    }
    return rs;
}

void destroy_run_state(run_state* rs) {
    set_map_grid_reference(nullptr);
    delete rs;
}
