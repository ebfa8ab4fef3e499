// A generated family of transport projects (fixed seeds): random valleys
// drained by a channel network of 5 to 60 links with dry headwaters, lakes of
// the network and structures between links; Green-Ampt soils or none;
// starting water on the land (a hotstart film); dispersion on or off; light
// or heavy rain; single events and long-term runs over a solved aquifer with
// snowfall that melts. One tracer is at one concentration C in everything
// that holds or brings water (rain, snowfall, the starting water, the
// channels, the lakes, the aquifer), so it must stay at C wherever water is,
// and its books must close.
#pragma once
#include <string>
#include <vector>

#include "fixture.h"

struct run_state;

namespace pluvo_test {

constexpr double kFamilyConc = 31415.9265;   // the tracer's concentration everywhere, g/m3

// One member of the family: everything the seed chose.
struct family_member {
    int index = 0;             // member number, from 0
    unsigned seed = 0;         // seed of its generator
    int rows = 0, cols = 0;    // grid
    double cell = 10.0;        // cell size, m
    int links_wanted = 5;      // channel links asked for (the network has about as many)
    int lakes = 0;             // lakes of the network asked for (0 to 2)
    int structures = 0;        // structure links asked for (0 to 2)
    bool green_ampt = false;   // Green-Ampt soil, else no infiltration
    double film_mm = 0.0;      // starting water on the land (hotstart), mm; 0 none
    bool dispersion = false;   // overland (0.3 m2/s) and channel (1 m2/s) dispersion
    double rain_mm_h = 10.0;   // rain intensity, mm/h
    int rain_minutes = 30;     // rain duration, min
    int minutes = 60;          // simulated time, min
    bool long_term = false;    // a long-term run of `minutes` over an aquifer, snow then rain
    bool explicit_scheme = false;  // the explicit overland scheme, else the default
    // The paths of members 36 and on:
    bool erosion = false;      // overland erosion (clay, silt, sand) and channel sediment on erodible links,
                               // the tracer carried on the sediment too (Kd 0: none sorbs)
    bool point_input = false;  // a channel point input of 0.2 m3/s at C on the first node of a head link
    bool overbank = false;     // banks of 0.15 m and OVERBANK_FLOW
};

// Member `index` of the family (the same for every call). Members 0 to 35
// hold the networks, soils, films, dispersion, rain and run kinds; members
// 36 to 47 carry the paths besides: erosion with channel sediment, channel
// point inputs and overbank flow.
family_member family_member_at(int index);

// One line describing the member's choices.
std::string describe(const family_member& m);

// The member's network as written: links in all, lakes and structures.
struct family_network {
    int links = 0;
    int lakes = 0;
    int structures = 0;
    int stream_cells = 0;
};

// Writes the member's maps, tables, channel and stream-cell files and its
// project "family.prj" into `dir` at step `timestep` (s) on `threads`
// threads; returns the network it wrote.
family_network write_family_member(const std::string& dir, const family_member& m, double timestep,
                                   int threads);

// What a run of a member found against C and its books.
struct family_check {
    bool ran = false;          // the run ended normally
    std::string refusal;       // the run's output when it did not
    double cell_worst = 0.0;   // largest |conc / C - 1| over the cells holding more than 0.1 mm, every step
    double node_worst = 0.0;   // the same over the channel nodes holding more than 1 m3
    double lake_worst = 0.0;   // the same over the network's lakes holding more than 1 m3
    std::string cell_where, node_where, lake_where;  // where and when each worst was met
    double books_worst = 0.0;  // largest |residual / in| over every constituent section of the run
    std::string books_where;   // the section
    double sediment_worst = 0.0;  // largest |residual / in| of the land's sediment per class and of the
                                  // channels' wash load and sand, over the run (0 without erosion)
    std::string sediment_where;
    int steps = 0;             // passes of the time loop
    bool passes(double conc_tol = 1e-6, double books_tol = 1e-9) const {
        return ran && cell_worst <= conc_tol && node_worst <= conc_tol && lake_worst <= conc_tol &&
               books_worst <= books_tol && sediment_worst <= books_tol;
    }
};

// Runs the project `dir`/family.prj in this process, checking after every
// step.
family_check run_family_member(const std::string& dir);

}  // namespace pluvo_test
