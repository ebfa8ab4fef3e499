// Long-term runs over a small valley (4 x 3 cells of 30 m, two days of
// hourly records that thaw by day and freeze by night) with three rain
// events by day, for every infiltration method of a long-term run, with no
// snow, the temperature-index pack and the hybrid pack: the water the run
// moves must not depend on the model step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 4;
constexpr int kHalfWidth = 1;
constexpr int kCols = 2 * kHalfWidth + 1;
constexpr double kCell = 30.0;   // m
constexpr int kDays = 2;

// Hourly KEV records from 2002-03-01 00:00: air temperature 36 +- 14
// degrees F over the day (warmest at 15:00), sun from 07:00 to 17:00.
std::string thawing_days() {
    std::string s;
    char line[128];
    for (int h = 0; h < kDays * 24; ++h) {
        const int hour = h % 24;
        const double phase = 2.0 * 3.14159265358979 * (hour - 9) / 24.0;
        const int t = 36 + static_cast<int>(std::lround(14.0 * std::sin(phase)));
        const bool sun = hour >= 7 && hour <= 17;
        std::snprintf(line, sizeof line, "2002 3 %d %d 29.92 55 30 5 %d %.1f %.1f\n", 1 + h / 24, hour, t,
                      sun ? 250.0 : 0.0, sun ? 400.0 : 0.0);
        s += line;
    }
    return s;
}

// Three events by day: a cold morning shower on the pack (day 1 08:20,
// 6 mm/h for 40 min), an afternoon storm in the thaw (day 1 13:00, 25 mm/h
// for 1.5 h) and a morning rain (day 2 10:45, 8 mm/h for an hour).
const char* kRain =
    "EVENT shower\nNRGAG 1\nNRPDS 2\nCOORD 45 60\n"
    "RATES 2002 3 1 8 20 6.0\nRATES 2002 3 1 9 0 0.0\n"
    "EVENT storm\nNRGAG 1\nNRPDS 2\nCOORD 45 60\n"
    "RATES 2002 3 1 13 0 25.0\nRATES 2002 3 1 14 30 0.0\n"
    "EVENT morning\nNRGAG 1\nNRPDS 2\nCOORD 45 60\n"
    "RATES 2002 3 2 10 45 8.0\nRATES 2002 3 2 11 45 0.0\n";

// One Richards soil of three 20 cm layers of sand.
const char* kRichardsSoil =
    "1\n0\n1\n0.2 0.12 70 0.1\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";

enum class soil { green_ampt, redistribution, layered, richards };

// The valley over `kind` with the events of `rain`, with `snow` ("" for
// none: a card naming the pack's model) and `swe` m of snow water at the
// start.
project_file snow_valley(const temp_dir& dir, soil kind, const std::string& snow, const char* swe,
                         const char* rain) {
    project_file p = long_term_valley_project(
        dir.path(), {kRows, kHalfWidth, kCell, kDays, kRichardsSoil, thawing_days(), rain});
    if (kind == soil::green_ampt || kind == soil::redistribution) {
        use_redistribution_soils(p, dir.path(), kRows, kCols, kCell, 0.2);
        if (kind == soil::green_ampt) p.remove("INF_REDIST");
    } else if (kind == soil::layered) {
        use_layered_soils(p, dir.path());
    }
    if (!snow.empty()) p.card(snow).card("INIT_SWE_DEPTH", swe);
    return p;
}

// What a run moved, m3.
struct grid_book {
    double discharge = 0.0, infiltration = 0.0, et = 0.0, swe = 0.0, rain = 0.0;
};

// Runs the valley at TIMESTEP `seconds`; `swe` m of snow water at the start
// and the rain of `rain`; `text`, when given, receives the long-term volumes
// line and the outlet hydrograph.
run_result start_at(const temp_dir& dir, soil kind, const std::string& snow, double seconds, const char* swe,
                    const char* rain, int threads) {
    project_file p = snow_valley(dir, kind, snow, swe, rain);
    p.remove("TIMESTEP").card("TIMESTEP", fixed(seconds, 0));
    if (threads > 0) p.card("NUM_THREADS", std::to_string(threads));
    p.write(dir.file("valley.prj"));
    std::vector<std::string> env;
    if (threads > 0) env.push_back(parallel_from_cells_env(4));
    return run_pluvo({"valley.prj"}, dir.path(), "", env);
}

grid_book run_at(soil kind, const std::string& snow, double seconds, const char* swe = "0.01",
                 const char* rain = kRain, int threads = 0, std::string* text = nullptr) {
    temp_dir dir;
    const run_result r = start_at(dir, kind, snow, seconds, swe, rain, threads);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string s = read_file(dir.file("valley.sum"));
    if (text != nullptr) {
        const size_t at = s.rfind("Long-term volumes (m3):");
        *text = (at == std::string::npos ? s : s.substr(at, s.find('\n', at) - at)) + read_file(dir.file("valley.otl"));
    }
    const std::vector<double> v = numbers_after_last(s, "Long-term volumes (m3):", 12);
    grid_book b;
    if (v.size() != 12u) {
        ADD_FAILURE() << "no long-term volumes line\n" << s;
        return b;
    }
    b.rain = v[0];
    b.discharge = v[1];
    b.et = v[2];
    b.swe = v[11];
    b.infiltration = number_in_summary(s, "Total amount of infiltration=");
    return b;
}

}  // namespace

// Each soil under each pack at 60, 420 (a step that does not divide the
// hour), 900, 1800 and 3600 s against the 7 s run (which is within 0.5 % of
// the 3 s run on every figure, and keeps the grid short): the snow water
// left within 1 % at every step the row runs, discharge, infiltration and
// evapotranspiration within 1 % up to the longest step each row reaches so
// far (Richards columns under snow without a pack card send 2.0 % more to
// the outlet at 3600 s, 0.2 % of the rain; every step runs).
// The temperature-index pack, with rain on it in the afternoon storm, used
// to end 4.5 % higher at 3600 s than at 7 s: a one-hour step closes the
// storm's last hour in a rain step, which judged it rain on snow, while a
// short step left that hour to the hydromet call after the rain had ended,
// which never did. The hourly melt used to reach the surface as the hour's
// depth at the hour's end, not as a rate: the layered soil under either pack
// sent 6 to 31 % less to the outlet at 60 to 3600 s than at 7 s, the
// redistribution soil under the hybrid pack 4 to 6 % less from 420 s on,
// and Richards columns under either pack up to 54 % less at 3600 s.
// Without a pack card the cold shower's snow melts by the energy budget and
// each hour's melt is dropped at the hour's close. Richards columns took such
// standing water only at their hourly step while the overland flow routed it
// at the rain step, an event's beginning restarted the overland clock (the
// columns took the hour before it whole) and the melt dropped after the
// columns' step came over their next step as if it fell then: the Richards
// soil sent 5 to 10 % more to the outlet at 420 and 900 s than at 7 s and a
// quarter of it at 3600 s, the redistribution soil 3.7 % more at 3600 s.
// The storm melts the last of the shower's snow in its first 22 minutes;
// a 30 minute step brought that melt over its whole length, and the Richards
// soil sent 4.2 % less to the outlet at 1800 s.
// An event's end pointed a layered soil's clocks at the next event while the
// storm's water still stood: the pass after woke them from its own time, the
// step between was lost to the soil and the routing, and the withdrawal
// evaporated the standing water meanwhile (evapotranspiration 1.8 % high at
// 900 s, 4.4 % at 1800 s; discharge 1.6 % low at 1800 s). The melt that a
// pack's closed hour releases over the next hour came in a long step's parts
// with the step's rain, under the storm, where short steps bring much of it
// after the rain: the layered soil under the hybrid pack sent 1.8 % more to
// the outlet at 420 s and 23 % more at 3600 s, under the temperature-index
// pack 2.7 % more at 3600 s. At one-hour steps the overland and channel
// clocks were still awake when the hourly call dropped an hour's melt at its
// close, and the channel took it from the stream cells before the soil saw
// it (the layered soil without a pack card sent 1.2 % more at 3600 s).
// The water left standing after the storm evaporates while it stands: a
// long step whose parts infiltrated and routed it away before the
// withdrawal looked at the surface charged that time to the drier soil, and
// the redistribution soil without a pack gave 0.5 % less evapotranspiration
// at 900 s and 1.2 % less at 1800 and 3600 s than at 7 s.
// A closed hour's melt released over the next hour came to the soil's parts
// with the rain of the step: at 3600 s the hour of the afternoon storm's
// end brought the whole hour's release in the storm's half hour, and the
// redistribution soil under the hybrid pack sent 2.4 % more to the outlet
// and took 1.5 % less than at 7 s.
TEST(SnowStepGrid, EverySoilAndPackMovesTheSameWaterAtEveryStep) {
    const struct {
        const char* name;
        soil kind;
        const char* pack;
        double discharge_to, infiltration_to, et_to;   // longest step held, s
    } rows[] = {
        {"redistribution", soil::redistribution, "", 3600, 3600, 3600},
        {"redistribution", soil::redistribution, "NWSRFS_SNOW", 3600, 3600, 3600},
        {"redistribution", soil::redistribution, "EB_NWSRFS_SNOW", 3600, 3600, 3600},
        {"layered", soil::layered, "", 3600, 3600, 3600},
        {"layered", soil::layered, "NWSRFS_SNOW", 3600, 3600, 3600},
        {"layered", soil::layered, "EB_NWSRFS_SNOW", 3600, 3600, 3600},
        {"Richards", soil::richards, "", 1800, 3600, 3600},
        {"Richards", soil::richards, "NWSRFS_SNOW", 3600, 3600, 3600},
        {"Richards", soil::richards, "EB_NWSRFS_SNOW", 3600, 3600, 3600},
    };
    const double steps[] = {60.0, 420.0, 900.0, 1800.0, 3600.0};
    const double start_swe = 0.01 * kRows * kCols * kCell * kCell;   // m3
    const double snowfall = 0.004 * kRows * kCols * kCell * kCell;   // m3: the cold shower falls as snow
    for (const auto& k : rows) {
        SCOPED_TRACE(std::string(k.name) + (*k.pack ? std::string(", ") + k.pack : ", no snow"));
        const grid_book ref = run_at(k.kind, k.pack, 7.0);
        EXPECT_GT(ref.discharge, 1.0);
        EXPECT_GT(ref.infiltration, 1.0);
        if (*k.pack) {
            EXPECT_LT(ref.swe, 0.95 * (start_swe + snowfall)) << "the pack melts";
        }
        for (double dt : steps) {
            const grid_book b = run_at(k.kind, k.pack, dt);
            if (dt <= k.discharge_to) {
                EXPECT_NEAR(b.discharge, ref.discharge, 0.01 * ref.discharge) << dt << " s";
            } else {
                // Beyond it, within 0.5 % of the rain.
                EXPECT_NEAR(b.discharge, ref.discharge, 0.005 * ref.rain) << dt << " s";
            }
            if (dt <= k.infiltration_to) {
                EXPECT_NEAR(b.infiltration, ref.infiltration, 0.01 * ref.infiltration) << dt << " s";
            }
            if (dt <= k.et_to) {
                EXPECT_NEAR(b.et, ref.et, 0.01 * ref.et) << dt << " s";
            }
            EXPECT_NEAR(b.swe, ref.swe, 0.01 * ref.swe) << dt << " s";
        }
    }
}

// A pack that melts away in a dry spell (hybrid melt, no rain but a dry
// event at the end): evapotranspiration is withheld for the seconds the pack
// lies on a cell, which ends with the hour whose melt takes the last of it.
// Total evapotranspiration at 60, 420, 900 and 3600 s within 1 % of the 7 s
// run; 5 mm melt away by the first noon and the soil dries in the afternoons
// after it, 20 mm last until the second evening and leave no sunlit hour.
// The withdrawal used to look at the pack at the end of its interval only:
// the hour in which the 20 mm pack melted away was charged at the full
// demand (3.49 m3) at 7, 60, 900 and 3600 s, and not at all at 420 s, and
// the 5 mm pack's last hour likewise (43.7 m3 against 38.9). One and eight
// threads write the same books and hydrograph.
TEST(SnowStepGrid, NoEvapotranspirationWhileAPackLiesOnTheCell) {
    const char* kDryEvent = "EVENT none\nNRGAG 1\nNRPDS 2\nCOORD 45 60\n"
                            "RATES 2002 3 2 23 0 0.0\nRATES 2002 3 2 23 30 0.0\n";
    const grid_book open = run_at(soil::redistribution, "", 7.0, "0", kDryEvent);
    ASSERT_GT(open.et, 10.0) << "the fixture's soil dries in the sun";
    const double steps[] = {60.0, 420.0, 900.0, 3600.0};
    for (const char* swe : {"0.005", "0.02"}) {
        SCOPED_TRACE(swe);
        const grid_book ref = run_at(soil::redistribution, "EB_NWSRFS_SNOW", 7.0, swe, kDryEvent);
        EXPECT_EQ(ref.swe, 0.0) << "the pack melts away";
        EXPECT_LT(ref.et, 0.95 * open.et) << "the pack shields the soil while it lies";
        if (std::string(swe) == "0.005") {
            EXPECT_GT(ref.et, 0.5 * open.et) << "the soil dries after the melt";
        }
        for (double dt : steps) {
            const grid_book b = run_at(soil::redistribution, "EB_NWSRFS_SNOW", dt, swe, kDryEvent);
            EXPECT_NEAR(b.et, ref.et, 0.01 * ref.et + 1e-9) << dt << " s";
        }
    }
    std::string one, eight;
    run_at(soil::redistribution, "EB_NWSRFS_SNOW", 420.0, "0.005", kRain, 1, &one);
    run_at(soil::redistribution, "EB_NWSRFS_SNOW", 420.0, "0.005", kRain, 8, &eight);
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(one == eight) << one << "\n" << eight;
}


// A hybrid pack of 20 mm melting away in a dry spell over the redistribution
// soil (Ks 2 mm/h): the melt of no hour exceeds 2 mm, so released over the
// hour a Green-Ampt soil, whose capacity never falls below Ks, takes all of
// it at every step and nothing reaches the outlet. Dropped as each hour's
// depth at the hour's end it ponded for a moment and partly ran off, by an
// amount that did not converge with the step (11.0 m3 of the 216 m3 at 7 s,
// 6.5 at 60 s, 0.1 at 420 s, 3.0 at 3600 s). One and eight threads write the
// same books and hydrograph.
TEST(SnowStepGrid, MeltOfADrySpellReachesTheSoilAsARate) {
    const char* kDryEvent = "EVENT none\nNRGAG 1\nNRPDS 2\nCOORD 45 60\n"
                            "RATES 2002 3 2 23 0 0.0\nRATES 2002 3 2 23 30 0.0\n";
    const double pack = 0.02 * kRows * kCols * kCell * kCell;   // m3
    for (double dt : {7.0, 60.0, 420.0, 900.0, 3600.0}) {
        SCOPED_TRACE(dt);
        const grid_book b = run_at(soil::redistribution, "EB_NWSRFS_SNOW", dt, "0.02", kDryEvent);
        EXPECT_EQ(b.swe, 0.0) << "the pack melts away";
        EXPECT_NEAR(b.infiltration, pack, 0.002 * pack);
        EXPECT_LT(b.discharge, 0.002 * pack);
    }
    std::string one, eight;
    run_at(soil::redistribution, "EB_NWSRFS_SNOW", 420.0, "0.02", kDryEvent, 1, &one);
    run_at(soil::redistribution, "EB_NWSRFS_SNOW", 420.0, "0.02", kDryEvent, 8, &eight);
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(one == eight) << one << "\n" << eight;
}

// Richards columns without a pack card at long steps, where standing melt
// meets an event's beginning (the columns brought up to it in parts shared
// with the routing that goes on from its own last time): one and eight
// threads write the same books and hydrograph, and at 1800 s the outlet gets
// within 1 % of the 7 s run's volume. At one-hour steps it gets within 2 %
// (0.2 % of the rain; a quarter of it before the columns shared the standing
// water's time with the routing; 9 % less while the storm's melt of the last
// snow, done in its first 22 minutes, was brought over the whole hour's step).
TEST(SnowStepGrid, RichardsSoilAtLongStepsShedsTheRunoffOfShortSteps) {
    const grid_book ref = run_at(soil::richards, "", 7.0);
    ASSERT_GT(ref.discharge, 10.0) << "the dry sand sheds part of the storm";
    std::string one, eight;
    const grid_book b = run_at(soil::richards, "", 1800.0, "0.01", kRain, 1, &one);
    run_at(soil::richards, "", 1800.0, "0.01", kRain, 8, &eight);
    EXPECT_NEAR(run_at(soil::richards, "", 3600.0).discharge, ref.discharge, 0.005 * ref.rain);
    EXPECT_NEAR(b.discharge, ref.discharge, 0.01 * ref.discharge);
    EXPECT_NEAR(b.infiltration, ref.infiltration, 0.01 * ref.infiltration);
    EXPECT_FALSE(one.empty());
    EXPECT_TRUE(one == eight) << one << "\n" << eight;
}
