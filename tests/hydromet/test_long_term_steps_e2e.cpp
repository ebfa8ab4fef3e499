// Long-term runs whose answers must not depend on the model time step: three
// days of hourly KEV records on a small valley (5 x 5 cells of 30 m) with rain
// by day (day 2 09:37-10:37 at 8 mm/h, day 3 14:00-16:00 at 10 mm/h). The snow
// pack is brought up to every second the clock passes, whether the step
// divides the hour or not.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 5;
constexpr int kHalfWidth = 2;
constexpr int kCols = 2 * kHalfWidth + 1;
constexpr double kCell = 30.0;   // m
constexpr int kDays = 3;

// Hourly KEV records of `month` (day 1 at 00:00 on), air temperature
// mean_f +- swing_f degrees F over the day (warmest at 15:00), sun from 07:00
// to 17:00.
std::string kev_days(int month, int mean_f, int swing_f) {
    std::string s;
    char line[128];
    for (int h = 0; h < kDays * 24; ++h) {
        const int hour = h % 24;
        const double phase = 2.0 * 3.14159265358979 * (hour - 9) / 24.0;
        const int t = mean_f + static_cast<int>(std::lround(swing_f * std::sin(phase)));
        const bool sun = hour >= 7 && hour <= 17;
        std::snprintf(line, sizeof line, "2002 %d %d %d 29.92 55 30 5 %d %.1f %.1f\n", month,
                      1 + h / 24, hour, t, sun ? 250.0 : 0.0, sun ? 400.0 : 0.0);
        s += line;
    }
    return s;
}

// The two events by day in `month`.
std::string day_events(int month) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "EVENT morning\nNRGAG 1\nNRPDS 2\nCOORD 75 75\n"
                  "RATES 2002 %d 2 9 37 8.0\nRATES 2002 %d 2 10 37 0.0\n"
                  "EVENT afternoon\nNRGAG 1\nNRPDS 2\nCOORD 75 75\n"
                  "RATES 2002 %d 3 14 0 10.0\nRATES 2002 %d 3 16 0 0.0\n",
                  month, month, month, month);
    return text;
}

// The Richards soil of the long-term valley (three layers of 20 cm of sand).
const char* kRichardsSoil =
    "1\n0\n1\n0.2 0.12 70 0.1\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";

// The small valley with the records of `month`; Green-Ampt with
// redistribution soils, the caller may change them and writes the project.
project_file small_valley(const temp_dir& dir, int month, int mean_f, int swing_f) {
    project_file p = long_term_valley_project(
        dir.path(), {kRows, kHalfWidth, kCell, kDays, kRichardsSoil, kev_days(month, mean_f, swing_f),
                     day_events(month)});
    use_redistribution_soils(p, dir.path(), kRows, kCols, kCell);
    return p;
}

enum class soil { redistribution, layered, richards, richards_open_top };

// The small valley of June days (mean 20 degrees C, +- 7) over one of the
// soils: Richards columns with the top face at node 1's conductivity, or
// with the top face at the mean of saturation and node 1 (which takes the
// rain of both events into the dry sand).
project_file june_valley(const temp_dir& dir, soil kind) {
    project_file p = long_term_valley_project(
        dir.path(), {kRows, kHalfWidth, kCell, kDays, kRichardsSoil, kev_days(6, 68, 12), day_events(6)});
    if (kind == soil::redistribution) {
        use_redistribution_soils(p, dir.path(), kRows, kCols, kCell);
    } else if (kind == soil::layered) {
        use_layered_soils(p, dir.path());
    } else if (kind == soil::richards_open_top) {
        p.card("RICHARDS_UPPER_OPTION", "average");
    }
    return p;
}

// The terms of the run's "Long-term volumes" line, in print order.
std::vector<double> long_term_line(const std::string& summary) {
    return numbers_after_last(summary, "Long-term volumes (m3):", 12);
}

// Runs the project at TIMESTEP `seconds` and returns its summary.
std::string run_at(const temp_dir& dir, project_file p, double seconds) {
    p.remove("TIMESTEP").card("TIMESTEP", fixed(seconds, 0)).write(dir.file("valley.prj"));
    const run_result r = run_pluvo({"valley.prj"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(dir.file("valley.sum"));
}

}  // namespace

// A March pack of 50 mm (1,125 m3) under days that thaw and nights that
// freeze, melted by the temperature index and by the hybrid method, with the
// rain of both events on it: at 7, 420 (a step that does not divide the hour)
// and 3600 s the pack ends within 0.5 % of the 60 s run. The hourly
// computations used to see 3,360 or 3,780 s at 420 s and drop the melt of
// every other hour (the pack ended 19 % above the 60 s run for the temperature
// index, 80 % for the hybrid). Every second counts once, under the record of
// its own hour: an event's first rain step used to drop the pack's time since
// the last hourly call, and the hourly call computed the hour that ended with
// the next record's weather where a rain step closed it with its own; once an
// event beginning between two passes got its rain in the first pass, the
// 7 s pack ended 2 % (temperature index) and 10 % (hybrid) above the 60 s
// one. The pack must have melted in part, so that the comparison means
// something.
TEST(LongTermSteps, SnowPackEndsAlikeWhateverTheStep) {
    const double start = 0.05 * kRows * kCols * kCell * kCell;   // m3
    for (const char* model : {"NWSRFS_SNOW", "EB_NWSRFS_SNOW"}) {
        SCOPED_TRACE(model);
        const double steps[4] = {60.0, 7.0, 420.0, 3600.0};
        double final_swe[4] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; k < 4; ++k) {
            temp_dir dir;
            project_file p = small_valley(dir, 3, 36, 14);
            p.card("INIT_SWE_DEPTH", "0.05").card(model);
            const std::vector<double> v = long_term_line(run_at(dir, p, steps[k]));
            ASSERT_EQ(v.size(), 12u);
            EXPECT_NEAR(v[10], start, 1e-6 * start);
            final_swe[k] = v[11];
        }
        EXPECT_LT(final_swe[0], 0.9 * start) << "the pack melts";
        EXPECT_GT(final_swe[0], 0.0);
        for (int k = 1; k < 4; ++k) {
            EXPECT_NEAR(final_swe[k], final_swe[0], 0.005 * final_swe[0]) << steps[k] << " s";
        }
    }
}

// Evapotranspiration with rain by day: each hour's demand is taken once, at
// the rates of the record that applies to it (a withdrawal in the pass that
// reads a new record takes the hour that record ends), and not for the time
// it rains on the cell, whatever the step. Total ET at 45, 420, 900, 1800 and
// 3600 s within 0.5 % of the 7 s run under redistribution and layered soils
// (at 3600 s they were 9.5 % and 8.9 % above: the hour of the rain taken after
// it, at the next hour's rates). Richards columns whose top takes the rain:
// at every step too (at 3600 s they took the hour's rain as a pond at the
// hour's start, in one sub-step from the dry top that let most of it run off,
// and the surface water evaporated at the potential rate before it had
// fallen; at 420 s a step across the hour took the old record's rates for
// the new hour). Richards columns whose top face keeps node 1's conductivity
// pond on the dry sand and shed part of the rain as overland flow, which
// shares long steps with them in parts that take the rain when it fell, the
// channel banks taking their water part by part: at every step too. 1800 s
// puts most of the morning event's first hour between its beginning and the
// next pass. Faults these runs found: the first rain step of an event that
// begins between two passes came a whole step after its beginning
// (evapotranspiration 27 % below the 7 s run over those Richards columns at
// 1800 s; 9 % of the rain ran off the redistribution soils once the rain
// came in the first pass but the soil a step later); Richards columns dried
// up to an event's beginning took the dried time a second time whenever
// their next step was due within a rain step (the 7 s run 1.7 % high), and
// deferred the dry time of that drying as if it ended now, so that it fell
// on the first rain as pond evaporation (0.95 % high at 420 s); at 3600 s
// the hour's rain was spread evenly over the hour's parts, and the channel
// step took the banks' water by its law over the whole hour, draining water
// that short steps leave to soak in (0.8 % low at 3600 s).
TEST(LongTermSteps, EvapotranspirationWithRainByDayAlikeWhateverTheStep) {
    const struct { const char* name; soil kind; bool at[6]; } soils[] = {
        {"redistribution", soil::redistribution, {true, true, true, true, true, true}},
        {"layered", soil::layered, {true, true, true, true, true, true}},
        {"Richards", soil::richards, {true, true, true, true, true, true}},
        {"Richards, open top", soil::richards_open_top, {true, true, true, true, true, true}}};
    const double steps[6] = {7.0, 45.0, 420.0, 900.0, 1800.0, 3600.0};
    for (const auto& k : soils) {
        SCOPED_TRACE(k.name);
        double et[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
        for (int i = 0; i < 6; ++i) {
            if (!k.at[i]) continue;
            temp_dir dir;
            const std::vector<double> v = long_term_line(run_at(dir, june_valley(dir, k.kind), steps[i]));
            ASSERT_EQ(v.size(), 12u);
            et[i] = v[2];
        }
        EXPECT_GT(et[0], 0.0);
        for (int i = 1; i < 6; ++i) {
            if (!k.at[i]) continue;
            EXPECT_NEAR(et[i], et[0], 0.005 * et[0]) << steps[i] << " s";
        }
    }
}

namespace {

// The small June valley with redistribution soils over a water table 1.5 m
// below the ground: alone, or as the head of a solved aquifer (bottom 10 m
// below the ground, the channel column its stream cells, no fixed heads).
project_file valley_over_table(const temp_dir& dir, bool aquifer, double table_depth = 1.5,
                               soil kind = soil::redistribution) {
    project_file p = june_valley(dir, kind);
    grid_spec g;
    g.rows = kRows;
    g.cols = kCols;
    g.cell = kCell;
    g.north = kRows * kCell;
    // The ground of the long-term valley (0.005 m/m along it, 0.01 m/m across).
    auto below = [](double depth) {
        return [depth](int r, int c) {
            return 100.0 + 0.005 * kCell * (kRows - r) + 0.01 * kCell * std::abs(c - (kHalfWidth + 1)) - depth;
        };
    };
    write_grid(dir.file("wt.asc"), g, below(table_depth), 6);
    p.card("WATER_TABLE", "wt.asc");
    if (aquifer) {
        write_grid(dir.file("bottom.asc"), g, below(10.0), 6);
        write_grid(dir.file("gwbound.asc"), g, [](int, int c) { return c == kHalfWidth + 1 ? 4.0 : 1.0; }, 0);
        p.card("GW_SIMULATION").card("AQUIFER_BOTTOM", "bottom.asc").card("GW_BOUNDFILE", "gwbound.asc");
        p.card("GW_UNIF_HYCOND", "3.6").card("GW_UNIF_POROSITY", "0.3").card("GW_RELAX_COEFF", "1.2");
        p.card("GW_LSOR_CON", "1e-12").card("GW_TIMESTEP", "60");
        p.card("K_RIVER", "0.36").card("M_RIVER", "0.5").card("STREAM_LOSS");
    }
    return p;
}

// What the 20 terms of the long-term volumes line miss closing by, m3: rain
// + other inputs - (outlet + evapotranspiration + drained + other outputs +
// the change of every store).
double volumes_line_gap(const std::vector<double>& v) {
    double stored = 0.0;
    for (int store = 0; store < 6; ++store) stored += v[5 + 2 * store] - v[4 + 2 * store];
    return v[0] + v[16] - (v[1] + v[2] + v[3] + v[17] + stored);
}

const char* kSacramentoFile =
    "PLUVO_SACRAMENTO valley\nUZTWM 50\nUZFWM 40\nUZK 0.3\nZPERC 40\nREXP 2\nLZTWM 120\n"
    "LZFSM 25\nLZFPM 60\nLZSK 0.05\nLZPK 0.01\nPFREE 0.3\nUZTWC 0.5\nUZFWC 0.5\nLZTWC 0.5\n"
    "LZFSC 0.5\nLZFPC 0.5\nSAVED 0\n";

}  // namespace

// The long-term volumes line names every term of the run balance: rain +
// other inputs = outlet + evapotranspiration + drained + other outputs + the
// change of every store (surface, channels, soils, snow, groundwater, other
// stores). It closes to 1e-9 of the rain in a Sacramento run (whose zone
// stores are the soil and groundwater volumes, and whose root-zone drainage
// stays in them) and over a water table, alone (a store outside the books,
// whose exchanges are inputs and outputs) or solved as an aquifer; the
// printed overall error is 0 to its digits too. The Sacramento line used to
// miss the groundwater stores and count the drainage as leaving (-812 m3 in a
// run of 1,020 m3 of rain).
TEST(LongTermSteps, VolumesLineClosesWithEveryStore) {
    const struct { const char* name; int kind; } cases[] = {
        {"Sacramento", 0}, {"water table", 1}, {"solved aquifer", 2}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        temp_dir dir;
        project_file p = k.kind == 0 ? june_valley(dir, soil::redistribution) : valley_over_table(dir, k.kind == 2);
        if (k.kind == 0) {
            write_file(dir.file("sac.txt"), kSacramentoFile);
            p.card("SACRAMENTO", "sac.txt");
        }
        const std::string s = run_at(dir, p, 60.0);
        const std::vector<double> v = numbers_after_last(s, "Long-term volumes (m3):", 20);
        ASSERT_EQ(v.size(), 20u) << s;
        const double rain = v[0];
        ASSERT_GT(rain, 0.0);
        EXPECT_NEAR(volumes_line_gap(v), 0.0, 1e-9 * rain) << s;
        if (k.kind == 0) {
            EXPECT_EQ(v[3], 0.0) << "the root-zone drainage stays in the Sacramento stores";
            EXPECT_GT(v[12], 0.0) << "the Sacramento groundwater stores";
        } else if (k.kind == 2) {
            EXPECT_GT(v[13], 0.0) << "the aquifer's store";
        }
        const std::vector<double> error = numbers_after_last(s, "Overall mass balance error =", 1);
        ASSERT_EQ(error.size(), 1u) << s;
        EXPECT_NEAR(error[0], 0.0, 1e-6) << s;   // percent
    }
}

// Richards columns whose top face keeps node 1's conductivity pond on the dry
// sand for about 25 minutes of each event and shed part of the rain as
// overland flow. The overland flow and the columns share a long step in
// parts of at most 15 s, so the soil takes what it takes in short steps:
// total infiltration at 900 and 3600 s within 0.5 % of the 7 s run, the water
// that leaves by the outlet within 10 % of it, and every run's long-term
// volumes line closed to 1e-9 of the rain. A one-hour step used to leave the
// ponded water on the columns for the whole step, where the wetted tops took
// all of it (infiltration 10.6 % above the 7 s run, no outflow at all); at
// 900 s infiltration was 1.4 % below it.
TEST(LongTermSteps, PondedRainRunsOffAlikeWhateverTheStep) {
    const double steps[3] = {7.0, 900.0, 3600.0};
    double infiltrated[3] = {0.0, 0.0, 0.0}, outflow[3] = {0.0, 0.0, 0.0};   // m3
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(steps[i]);
        temp_dir dir;
        const std::string s = run_at(dir, june_valley(dir, soil::richards), steps[i]);
        const std::vector<double> v = numbers_after_last(s, "Long-term volumes (m3):", 20);
        ASSERT_EQ(v.size(), 20u) << s;
        EXPECT_NEAR(volumes_line_gap(v), 0.0, 1e-9 * v[0]) << s;
        infiltrated[i] = number_in_summary(s, "Total amount of infiltration=");
        outflow[i] = v[1];
    }
    EXPECT_GT(outflow[0], 0.05 * 630.0) << "the dry tops shed part of the 630 m3 of rain";
    for (int i = 1; i < 3; ++i) {
        EXPECT_NEAR(infiltrated[i], infiltrated[0], 0.005 * infiltrated[0]) << steps[i] << " s";
        EXPECT_NEAR(outflow[i], outflow[0], 0.1 * outflow[0]) << steps[i] << " s";
    }
    // The shared parts give the same books on 1 and 8 threads (3600 s).
    std::string books[2];
    for (int k = 0; k < 2; ++k) {
        temp_dir dir;
        project_file p = june_valley(dir, soil::richards);
        p.remove("TIMESTEP").card("TIMESTEP", "3600").card("NUM_THREADS", k == 0 ? "1" : "8").write(dir.file("valley.prj"));
        const run_result r = run_pluvo({"valley.prj"}, dir.path(), "", {parallel_from_cells_env(4)});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string s = read_file(dir.file("valley.sum"));
        const size_t at = s.rfind("Long-term volumes (m3):");
        ASSERT_NE(at, std::string::npos) << s;
        books[k] = s.substr(at, s.find('\n', at) - at) + read_file(dir.file("valley.otl"));
    }
    EXPECT_TRUE(books[0] == books[1]) << books[0] << "\n" << books[1];
}

// The solved aquifer of valley_over_table starting 1 cm below the ground
// (aquifer porosity 0.3), without stream loss and with a river bed that
// hardly drains it, under 80 cm of redistribution soil (porosity 0.45) or
// under Richards columns (60 cm of sand at 0.287 on their node grid): the
// rain lifts the table above the ground and the water above it goes to the
// surface (exfiltration, over 1 m3). At 60 and 600 s, and at 60 s with a
// sweep tolerance of 1e-10 m:
//  - the long-term volumes line closes to 1e-9 of the rain, the printed
//    overall error is 0 to its digits (the heads the sweeps left used to
//    store what their last pass had not yet settled: 7.7e-7 m3, 1.2e-9 of the
//    rain, at 60 s and 1e-12 m, 1.2e-4 m3 at 1e-10 m);
//  - the groundwater at the end of the line is the water the final heads hold
//    (written to the groundwater hotstart map to 1e-6 m) counted by layer:
//    0.3 up to the soil bottom, the soil's porosity in the soil, 1 above the
//    ground, plus the printed water on its way into the heads, to 0.035 m3
//    (25 cells x 900 m2 x the map's rounding, and the printed cent).
// A solve that left the heads where a table above the ground stands at the
// soil's storage opened the line by 26 m3 at 60 s (51 at 600 s); under
// Richards columns the end groundwater was the start plus the booked change,
// never a count of the heads, and heads left where a storage held or blended
// across the ground put them opened the line by 0.20 m3 at 60 s (3.6 m3 at
// 600 s) once counted.
TEST(LongTermSteps, TableAboveTheGroundIsBookedWhereItStands) {
    const struct { double step; const char* tolerance; soil kind; } cases[] = {
        {60.0, "1e-12", soil::redistribution}, {600.0, "1e-12", soil::redistribution},
        {60.0, "1e-10", soil::redistribution}, {60.0, "1e-12", soil::richards},
        {600.0, "1e-12", soil::richards}};
    for (const auto& k : cases) {
        const bool richards = k.kind == soil::richards;
        SCOPED_TRACE(k.step);
        SCOPED_TRACE(k.tolerance);
        SCOPED_TRACE(richards ? "Richards" : "redistribution");
        temp_dir dir;
        project_file p = valley_over_table(dir, true, 0.01, k.kind);
        p.remove("STREAM_LOSS").remove("K_RIVER").card("K_RIVER", "0.0001");   // m/h: a gaining stream hardly drains it
        p.remove("GW_LSOR_CON").card("GW_LSOR_CON", k.tolerance);
        p.card(richards ? "AQUIFER_DELTA_Z" : "SOIL_MOIST_DEPTH", richards ? "0.1" : "0.8");   // m
        const double soil_depth = richards ? 0.6 : 0.8;       // m
        const double soil_porosity = richards ? 0.287 : 0.45;
        const std::string s = run_at(dir, p, k.step);
        const std::vector<double> v = numbers_after_last(s, "Long-term volumes (m3):", 20);
        ASSERT_EQ(v.size(), 20u) << s;
        const double rain = v[0];
        ASSERT_GT(rain, 0.0);
        EXPECT_NEAR(volumes_line_gap(v), 0.0, 1e-9 * rain) << s;
        const std::vector<double> error = numbers_after_last(s, "Overall mass balance error =", 1);
        ASSERT_EQ(error.size(), 1u) << s;
        EXPECT_NEAR(error[0], 0.0, 1e-6) << s;   // percent
        EXPECT_GT(number_in_summary(s, "Total amount of exfiltration="), 1.0) << s;
        const double transit = number_in_summary(s, "In transit (not yet in heads) =");

        // The final heads, counted by layer.
        const std::vector<std::string> lines = split_lines(read_file(dir.file("hotstart_file")));
        ASSERT_GE(lines.size(), 6u + kRows);
        double held = 0.0;     // m3
        for (int r = 1; r <= kRows; ++r) {
            std::istringstream row(lines[static_cast<size_t>(5 + r)]);
            std::vector<double> heads;
            for (double x; row >> x;) heads.push_back(x);
            ASSERT_EQ(heads.size(), static_cast<size_t>(kCols)) << lines[5 + r];
            for (int c = 1; c <= kCols; ++c) {
                const double ground = 100.0 + 0.005 * kCell * (kRows - r) + 0.01 * kCell * std::abs(c - (kHalfWidth + 1));
                const double h = heads[static_cast<size_t>(c - 1)];
                const double soil_bottom = ground - soil_depth;   // m
                double w = 0.3 * (std::min(h, soil_bottom) - (ground - 10.0));
                w += soil_porosity * std::clamp(h - soil_bottom, 0.0, soil_depth) + std::max(h - ground, 0.0);
                held += w * kCell * kCell;
            }
        }
        // The end volume is the heads' water and what is on its way into them (printed to the cent).
        EXPECT_NEAR(v[13], held + transit, 0.035) << s;
    }
}

// The Sacramento accounting meets the model's evapotranspiration of each
// hour as its demand: the potential it reports over the three days with rain
// by day is that of the 7 s run within 0.5 % at 45, 420, 900 and 3600 s
// (before each hour's demand was taken once, the bundled valley's came out
// 6 % higher at 3600 s than at 7 s), and its actual evapotranspiration is
// never above it.
TEST(LongTermSteps, SacramentoDemandAlikeWhateverTheStep) {
    const double steps[5] = {7.0, 45.0, 420.0, 900.0, 3600.0};
    double pet[5] = {0.0, 0.0, 0.0, 0.0, 0.0};
    for (int i = 0; i < 5; ++i) {
        temp_dir dir;
        project_file p = june_valley(dir, soil::redistribution);
        write_file(dir.file("sac.txt"), kSacramentoFile);
        p.card("SACRAMENTO", "sac.txt");
        const std::string s = run_at(dir, p, steps[i]);
        const std::vector<double> v = numbers_after_last(s, "PET calculated by PLUVO (mm):", 1);
        const std::vector<double> aet = numbers_after_last(s, "AET calculated by Sacramento (mm):", 1);
        ASSERT_EQ(v.size(), 1u) << s;
        ASSERT_EQ(aet.size(), 1u) << s;
        pet[i] = v[0];
        EXPECT_LE(aet[0], pet[i]) << steps[i] << " s";
    }
    EXPECT_GT(pet[0], 1.0);
    for (int i = 1; i < 5; ++i) EXPECT_NEAR(pet[i], pet[0], 0.005 * pet[0]) << steps[i] << " s";
}
