// A generated family of long-term valleys: each member is drawn from a fixed
// seed (its number), so the family is the same on every machine and a member
// can be named in a test by its number. A member draws its grid (6 to 15
// cells a side of 20 to 40 m), its slopes (0.5 to 10 % along and across), the
// saturated conductivity of its soil (0.05 to 5 cm/h), the soil (Green-Ampt
// with redistribution, layered, Richards), the snow (none, temperature index,
// hybrid, energy budget from a pack), summer or cold records, an aquifer or
// none, a channel or none, and one to three storms of 2 to 60 mm/h that begin
// off the hour, by day or by night. The tests and the family benchmark run a
// member at several model steps and compare its figures with its own
// short-step run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "fixture.h"

namespace pluvo_test {

enum class family_soil { redistribution, layered, richards };
enum class family_snow { none, temperature_index, hybrid, energy_budget };

// One stretch of a storm at one intensity.
struct family_rain {
    int day = 1;              // day of the run (from 1)
    int minute = 0;           // minute of the day at which it begins
    int minutes = 30;         // length, min
    double mm_h = 10.0;       // intensity, mm/h
};

struct long_term_member {
    int number = 0;
    int rows = 6;
    int cols = 6;
    double cell = 30.0;        // cell size, m
    double slope = 0.01;       // ground slope along the valley (to the south), m/m
    double cross = 0.01;       // ground slope towards the middle column, m/m
    double ks = 1.0;           // saturated conductivity of the (top) soil, cm/h
    double moisture = 0.2;     // initial water content, m3/m3
    family_soil soil = family_soil::redistribution;
    family_snow snow = family_snow::none;
    double swe = 0.0;          // initial snow water equivalent, m
    bool cold = false;         // March records freezing by night (else June)
    bool aquifer = false;      // a solved aquifer under the soil
    bool channel = false;      // a channel down the middle column
    int days = 3;              // simulated days
    std::vector<family_rain> rain;   // the storms' stretches in time order
};

// Member `number` of the family (0, 1, 2, ...): the same member every time.
long_term_member draw_long_term_member(int number);

// A valley with real runoff outside the draws: 12 x 9 cells of 25 m, 1 %
// along the channel column and 4 % towards it, Ks 0.15 cm/h, four days with
// a morning shower turning into rain (day 1 09:17, 3 then 12 mm/h), an
// afternoon downpour (day 2 14:38, 45 then 8 mm/h) and a night rain (day 3
// 22:23, 10 mm/h for 2 h); a pack of 20 mm when `snow` has one.
long_term_member runoff_valley(family_soil soil, family_snow snow, bool cold, bool aquifer, bool channel = true);

// One line naming what the member drew.
std::string describe(const long_term_member& m);

// Writes the member's maps, records, rain and soil files into `dir` and
// returns its project (summary lt.sum, hourly hydrograph lt.otl) at model
// step `timestep` s on `threads` threads (0: the program's own count).
project_file write_long_term_member(const std::string& dir, const long_term_member& m, double timestep,
                                    int threads = 0);

// The figures a member is judged by, m3 (snow and aquifer: their volumes at
// the run's end); ok is false when the summary holds no long-term line.
struct long_term_figures {
    bool ok = false;
    double rain = 0.0;
    double discharge = 0.0;
    double infiltration = 0.0;
    double evapotranspiration = 0.0;
    double snow = 0.0;
    double aquifer = 0.0;
};

// Reads the figures from the text of a member's summary.
long_term_figures read_long_term_figures(const std::string& summary);

// The largest miss of `run` against `reference` over the five figures, as a
// share of the figure's tolerance: each within 1 % of its reference, or
// within 0.5 % of the rain when that is larger (1 or less passes). `worst`
// gets the name of the figure that misses most and `share` its miss as a
// share of its reference (or of the rain where the rain's floor applies).
double long_term_miss(const long_term_figures& run, const long_term_figures& reference, std::string* worst = nullptr,
                      double* share = nullptr);

}  // namespace pluvo_test
