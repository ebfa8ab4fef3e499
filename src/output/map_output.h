// Map output at the map interval: the switched-on built-in maps as one
// ASCII grid per time or as dataset blocks, then the nutrient, constituent
// and snow-temperature map outputs.
#pragma once
#include <vector>

#include "core/cell_array.h"

struct run_state;

// The time-loop step: writes the maps that map_output_next finds due at
// this pass (the first after the first time step, then near every map
// interval counted from there, and at the end of a run that ends on the
// interval).
void write_map_output(run_state& rs);

// Notes (note_map_series, map_dataset.h) the per-time grid series that map
// type 0 writes for the built-in map kinds switched on.
void note_grid_map_series(const run_state& rs);

// True when the run writes maps at the map interval: a built-in map kind
// of the interval, a constituent, nutrient or snow-temperature map.
bool map_output_on(const run_state& rs);

// Map k (from 0) is due dt + k x `interval` s after the start: the first
// after the first time step, the others counted from the start rather than
// from the map before, so a step `dt` (s) that does not divide the interval
// never drifts. Each falls on the pass whose elapsed time (`step` x dt) is
// nearest to its time (within half a step); at the last pass of a run
// (`last`) also one whose time lies within one step after the end, so a run
// that ends on the interval gets its map. An `interval` of 0 or below counts
// `steps` passes instead. Returns `next` (the index of the next map) when no
// map is due at this pass, else the index after the last map due.
int map_output_next(int step, double dt, double interval, int steps, int next, bool last);

// The depth output array: the overland depth of every cell; in channel-lake
// cells the lake's water level minus the ground elevation (m).
void map_copy_rows(run_state& rs);

// Cell discharge of every cell from its two face discharges (m3/s).
void map_fill_discharge(run_state& rs);

// Source array of a built-in map kind (an empty array when it has none).
cell_span<const double> map_kind_source(const run_state& rs, int kind);

// Writes the grid of the largest overland depth of the run (card flood_grid,
// m) at the end of the run: one last step of its dataset when map datasets are
// written, else an ASCII grid into the card's file. A file that cannot be
// opened prints its name and sets code 4000.
void write_flood_grid(run_state& rs);
