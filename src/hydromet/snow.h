// Snow bands and snow pack set-up.
#pragma once
#include <cstddef>

struct run_state;

void read_snow_bands(run_state& rs);
void init_snow_array(run_state& rs);

// Water a cell's pack holds, m: its snow water equivalent and the melt of
// closed hours it has still to release onto the surface. The books count
// this; the pack's cover of the cell is the SWE alone.
double snow_cell_water(const run_state& rs, size_t cell);

// Clears the snow routine's hourly precipitation history (the six whole
// hours and the partial hour) of every cell: the hydromet step calls it once
// the rain has ended and no snow is left, so a later pack starts afresh.
void clear_snow_precip_history(run_state& rs);
