// A generated family of catchments of real-terrain shape, for the accuracy of
// the overland schemes on ground nobody tuned them on: fractal ground over a
// meandering main valley draining south to one outlet cell, steep or gentle,
// 10 to 90 m cells, some with a deep depression on the main valley, each
// prepared as docs/gis.md prepares a DEM (its pits filled towards the outlet
// by docs/gis/fill_pits.py, which leaves flats falling 1 mm a cell), rained
// on uniformly. Every member comes from a fixed seed, so the family is the
// same on every machine.
#pragma once
#include <string>
#include <vector>

#include "fixture.h"

namespace pluvo_test {

struct terrain_member {
    std::string name;
    unsigned seed = 1;           // of the ground's noise and outline
    int rows = 40;
    int cols = 30;
    double cell = 30.0;          // m
    double floor_slope = 0.01;   // fall of the main valley's floor, m/m
    double side_slope = 0.1;     // rise of the valley's sides away from its floor, m/m
    double noise = 1.0;          // amplitude of the ground's fractal noise, m
    double pit_depth = 0.0;      // a depression this deep on the main valley, m (0: none)
    double pit_radius = 0.0;     // its radius, m
    double rain_mm_h = 25.0;     // uniform rain, mm/h
    int rain_minutes = 60;       // min
    int total_minutes = 120;     // simulated, min
    double manning = 0.05;       // Manning n of every cell, s/m^(1/3)
};

// The family: `count` members drawn from the fixed seed `seed`, cell sizes
// 10, 30, 60 and 90 m in turn, steep and gentle in turn, about one in three
// with a depression 10 to 20 m deep on the main valley, rain 10 to 80 mm/h,
// grids of about `cells` cells.
std::vector<terrain_member> terrain_family(int count, int cells, unsigned seed);

// What write_terrain_member made.
struct terrain_written {
    int outlet_row = 0;     // from 1 at the north-west corner
    int outlet_col = 0;
    int cells = 0;          // in the watershed
    int raised = 0;         // cells the filling raised
    bool ok = false;        // the filling ran and wrote the map
};

// Writes the member into `dir`: mask.asc, ground.asc (as generated) and
// elev.asc (ground.asc filled by the script `fill_pits`, run with python3).
terrain_written write_terrain_member(const std::string& dir, const terrain_member& m,
                                     const std::string& fill_pits);

// The project of a run of the member at `timestep` s under overland scheme
// `overtype` (1 explicit, 2 ADE, 3 ADE-PC) on `threads` threads: the
// summary summ.out and the outlet hydrograph outlet.hyd every minute (six
// significant digits, SIG_OUTLET_HYDRO). The
// outlet drains over the valley floor's slope.
project_file terrain_project(const terrain_member& m, const terrain_written& w, double timestep,
                             int overtype, int threads);

// The outlet's answer of a run, read from its files in `dir`.
struct outlet_answer {
    double peak = 0.0;          // largest discharge of the hydrograph's rows, m3/s
    double peak_minute = 0.0;   // its minute
    double volume = 0.0;        // water out through the outlet, m3 (the summary's)
    double balance = 0.0;       // the summary's overall relative balance error
    bool ok = false;            // both files read
};
outlet_answer read_outlet_answer(const std::string& dir);

}  // namespace pluvo_test
