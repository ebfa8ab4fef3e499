// Pieces of the end-to-end valley fixtures: a straight channel down the
// middle column of a grid, fed by the cells above its nodes, and the summary
// text without its timing lines.
#pragma once
#include <string>

#include "fixture.h"

namespace pluvo_test {

// `v` printed with `decimals` digits after the point.
std::string fixed(double v, int decimals = 6);

// Writes valley.chn and valley.gst in `dir`: one trapezoid link (bottom
// 2 m, side slope 1, bankfull 1 m, Manning n 0.035) under column
// `stream_col` of a grid of `rows` rows of `cell` m, with a node under each
// cell. The data points lie at the cell edges, falling `slope` (m/m) to the
// south, so node k (the mean of points k and k+1) lies 1 m below a ground at
// 100 + slope x cell x (rows - k) m.
void write_valley_channel(const std::string& dir, int rows, int stream_col, double cell,
                          double slope);

// Writes soil.idx (one soil on every cell of `g`) and table.cmt in `dir`:
// sediment classes 0.01 and 0.1 mm (wash load under a sand size of 0.5 mm)
// and 1 mm (sand), and the soil's erosion properties, ending in
// `class_fractions`, the three classes' fractions of the soil (summing to 1).
void write_three_class_sediment_table(const std::string& dir, const grid_spec& g,
                                      const std::string& class_fractions);

// Grid, time and rain of a valley run.
struct valley_cards {
    int rows = 1;
    int cols = 1;
    double cell = 10.0;        // cell size, m
    int stream_col = 1;        // column of the channel and of the outlet (from 1)
    double slope = 0.005;      // slope along the channel and at the outlet, m/m
    int total_minutes = 60;    // simulated time, min
    double timestep = 5.0;     // model time step, s
    double rain_mm_h = 50.0;   // uniform rain intensity, mm/h
    int rain_minutes = 60;     // rain duration, min
};

// The cards every valley project shares: mask.asc and elev.asc, the outlet
// at the foot of the channel, a hydrograph every minute into valley.otl, the
// summary in valley.sum, uniform rain, Manning n 0.05, explicit overland and
// channel routing with valley.chn and valley.gst. The caller adds its own
// cards and writes the project.
project_file valley_project(const valley_cards& v);

// A long-term valley: grid, simulated days and the texts of its input files.
struct long_term_valley_case {
    int rows = 1;
    int half_width = 1;        // columns on each side of the channel column
    double cell = 100.0;       // cell size, m
    int days = 1;              // simulated time, days
    std::string soil_table;    // soils.txt: the Richards soil layers
    std::string hmet;          // hmet.kev: hourly weather records
    std::string rain;          // rain.gag: the rain events
};

// Writes in `dir` a valley falling 0.005 m/m along the channel and 0.01 m/m
// towards it, one soil, the evapotranspiration maps (albedo 0.2, vegetation
// height 0.12 m, transmission coefficient 0.5, canopy resistance 70 s/m,
// wilting point 0.08) and the files of `v`, and returns its project: the
// valley cards with hourly hydrographs, rain from rain.gag, Penman
// evapotranspiration from hmet.kev and Richards infiltration over the soil
// layers of soils.txt. The caller may add cards and writes it.
project_file long_term_valley_project(const std::string& dir, const long_term_valley_case& v);

// Puts Green-Ampt redistribution soils in place of the Richards columns of a
// long-term valley of `rows` x `cols` cells of `cell` m written in `dir`:
// uniform maps of saturated conductivity `conductivity` (cm/h), capillary
// head 10 cm, porosity 0.45, moisture 0.2, pore index 0.4 and residual
// saturation 0.05, and the card INF_REDIST.
void use_redistribution_soils(project_file& p, const std::string& dir, int rows, int cols, double cell,
                              double conductivity = 0.5);

// Puts a layered soil in place of the Richards columns of a long-term valley
// written in `dir`: 20 and 40 cm over a third layer (saturated conductivity
// 1.0, 0.5 and 0.2 cm/h, porosity 0.45, 0.40 and 0.35, content 0.2), the
// card INF_LAYERED_SOIL.
void use_layered_soils(project_file& p, const std::string& dir);

// Writes in `dir` the mask and ground of a catchment of two valleys on a grid
// of `rows` x `cols` cells of `cell` m: the ground falls 1 % to the south and
// 1 % towards the middle column everywhere, and 3 % more into the floors of a
// valley down the middle column and one across the middle row that joins it.
// Returns its project: the outlet at the foot of the middle column over a
// slope of 0.01, `minutes` simulated at `timestep` s, uniform rain of
// `rain_mm_h` mm/h for `rain_minutes`, Manning n 0.05, the hydrograph into
// v.otl every `hyd_minutes`, the summary in v.sum, the default overland
// scheme, `threads` threads, quiet. The caller may add cards and writes it.
struct two_valley_case {
    int rows = 1;
    int cols = 1;
    double cell = 20.0;        // cell size, m
    int minutes = 60;          // simulated time, min
    double timestep = 10.0;    // model time step, s
    double hyd_minutes = 1.0;  // hydrograph interval, min
    double rain_mm_h = 40.0;   // rain intensity, mm/h
    int rain_minutes = 30;     // rain duration, min
    int threads = 1;
};
project_file write_two_valley_case(const std::string& dir, const two_valley_case& v);

// Writes in `dir` the mask, ground and channel of an eroding valley of `rows`
// rows of 2 x `half` + 1 cells of `cell` m: the ground falls `slope` (m/m)
// along the middle column and `side` (m/m) towards it, over the valley
// channel of write_valley_channel made an erodible trapezoid holding 0.3 m of
// bed material. Returns the grid.
grid_spec write_eroding_valley(const std::string& dir, int rows, int half, double cell,
                               double slope, double side);

// Adds to `p` uniform Green-Ampt maps written in `dir` over `g` (saturated
// conductivity 0.2 cm/h, capillary head 10 cm, porosity 0.45, moisture 0.2)
// and the cards of overland erosion (formula 1, sand from `sand_size` mm,
// water at 20 C, deposit porosity 0.4) carrying sediment-bound constituents
// from the mapping table table.cmt, quiet on `threads` threads.
void add_eroding_soil_cards(project_file& p, const std::string& dir, const grid_spec& g,
                            int threads, const std::string& sand_size);

// Writes soil.idx, con.idx and table.cmt in `dir` over `g`: sediment classes
// clay 0.002 mm, silt 0.03 mm and sand 0.5 mm (all sorbing) over one soil of
// 30, 40 and 30 % (erosion parameters 100 1 0.002 0 1), and one contaminant
// `name` at `precip` g/m3 in the rain with water-sediment Kd `kd` (l/kg),
// overland dispersion 0.2 m2/s, the soil (layer or land) at `soil_conc`
// mg/kg and soil Kd 2 l/kg.
void write_sorbing_sediment_table(const std::string& dir, const grid_spec& g, const std::string& name,
                                  const std::string& kd, const std::string& precip, double soil_conc);

// The number after `label` in the last "mass balance, kg:" block of `text`;
// NaN when there is none.
double last_balance_value(const std::string& text, const std::string& label);

// The summary without lines that report run time.
std::string without_timing(const std::string& text);

}  // namespace pluvo_test
