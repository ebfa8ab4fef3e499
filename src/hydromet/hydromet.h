// Long-term hydrometeorology and evapotranspiration.
#pragma once

struct run_state;

void update_hydromet(run_state& rs);
// Evapotranspiration withdrawal and root-zone drainage (subsurface/soil_et.cpp).
void compute_soil_et(run_state& rs);
// A start-up status line of the hydromet readers: into the summary file, and on
// the console unless the run is quiet or is not the first run of a batch.
void startup_line(run_state& rs, const char* format, ...) __attribute__((format(printf, 2, 3)));

