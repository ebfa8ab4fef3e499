// Rain to cells: the rain intensity of every watershed cell from the gages
// (inverse distance squared or nearest gage), a radar grid or uniform rain.
// Intensities are m/s; positions m. Every kernel loops over cells 1..GNUM in
// parallel (static schedule), each iteration writing only its own cell.
#pragma once
#include <vector>

#include "core/cell_array.h"
#include "core/checked_array.h"

struct run_state;

// Intensity of every cell from the gage values of `period` weighted by the
// inverse squared distance from the cell centre to each gage. A gage closer
// than dx (m) to the centre gives the cell its own value (the first such gage
// in gage order); with a single gage every cell takes its value.
void interpolate_gages(double dx, int period, int num_gages, const std::vector<double>& gage_x,
                       const std::vector<double>& gage_y, const checked_array_2d<double>& gage_values,
                       const checked_array<double>& cell_x, const checked_array<double>& cell_y,
                       cell_span<double> cell_rain_rate, int GNUM);

// Intensity of every cell = the value of its nearest gage for `period`
// (gage 1 when there is a single gage).
void fork_gage_rain_to_cells(int period, int num_gages, const std::vector<int>& nearest,
                             const checked_array_2d<double>& gage_values,
                             cell_span<double> cell_rain_rate, int GNUM);

// nearest[k] = the gage nearest to the centre of cell k (the lower gage
// number on equal distances). A cell farther than 900,000 m from every gage
// gets 0; then the first such cell is reported and code 4000 set. Returns
// true when every cell has a gage.
bool build_nearest_gage_table(int num_gages, const std::vector<double>& gage_x,
                              const std::vector<double>& gage_y, const checked_array<double>& cell_x,
                              const checked_array<double>& cell_y, std::vector<int>& nearest,
                              int GNUM);

// Ends the event's rain: the rain switch off, rain_state 1 -> 0 (2 -> 3, no
// further event), and every cell's intensity (and ri_eff) cleared.
void end_event_rain(run_state& rs);

// Seconds of an evapotranspiration interval of `seconds` (s) ending now in
// which no rain fell on `cell`, and clears the cell's rain time: the
// withdrawal takes demand only for them. Writes only the cell's own entry.
double take_dry_seconds(run_state& rs, int cell, double seconds);

// Seconds of an evapotranspiration interval of `seconds` (s) ending now in
// which no snow pack lay on `cell`, and clears the cell's pack time: a pack
// that is there now and has not been brought up to now covers the rest of
// the interval too. Writes only the cell's own entry.
double take_snow_free_seconds(run_state& rs, int cell, double seconds);

// Sets every cell's intensity to `rate` (m/s): rs.cell_rain_rate, or the one
// value rs.rain_one when the run holds its rain so.
void set_uniform_cell_rain(run_state& rs, double rate);

// Every cell's rain intensity, m/s: rs.cell_rain_rate, or rs.rain_one for
// every cell when the run holds its rain as one value (rs.rain_one_value).
cell_values<double> cell_rain(const run_state& rs);

// True when the rain intensities hold the rs.GNUM watershed cells.
bool cell_rain_ready(const run_state& rs);

// Seconds since the last rain application: the interval of the rain step due
// now. Julian times near 2.45e6 days carry about 5e-5 s of rounding, so an
// elapsed time within the time tolerance of the rain interval is that interval.
double rain_step_length(const run_state& rs);
