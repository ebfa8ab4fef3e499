// A snow pack that lies through a dry spell of a long-term run and melts a
// few hours a day: between its melts the surface is dry, and the Green-Ampt
// soil with redistribution steps with the hourly records there, not at every
// model step of the spell (that made a year with a winter pack three times
// slower). The melt still wakes the soil at the model step and runs off.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 4;
constexpr int kCols = 3;
constexpr double kCell = 50.0;   // m
constexpr int kDays = 6;

// A zero-rain event on `day` (from 0) at 06:00 for two hourly lines.
std::string dry_event(const std::string& name, int day) {
    std::string s = "EVENT " + name + "\nNRGAG 1\nNRPDS 2\nCOORD 50 50\n";
    char line[96];
    for (int k = 0; k < 2; ++k) {
        std::snprintf(line, sizeof line, "RATES 2001 11 %d %d 0 0.0\n", day + 1, 6 + k);
        s += line;
    }
    return s;
}

// Writes a slope with a 200 mm pack, warm (10 degrees C) from 11:00 to 13:00
// each day and freezing otherwise, events on the first and last day.
void write_slope(temp_dir& dir) {
    std::string hmet;
    char line[128];
    for (int h = 0; h < kDays * 24; ++h) {
        const int hour = h % 24;
        std::snprintf(line, sizeof line, "2001 11 %d %d 29.92 60 40 6 %d 0.0 0.0\n", h / 24 + 1,
                      hour, hour >= 11 && hour <= 13 ? 50 : 23);   // degrees F
        hmet += line;
    }
    write_file(dir.file("hmet.kev"), hmet);
    write_file(dir.file("rain.gag"), dry_event("first", 0) + dry_event("last", kDays - 1));

    project_file p;
    write_long_term_slope(dir.path(), kRows, kCols, kCell, 0.1, 0.15, kDays, "30", p);
    p.card("INF_REDIST").card("INIT_SWE_DEPTH", "0.2");
    p.card("NWSRFS_SNOW").card("NWSRFS_MF_MIN", "4.0").card("NWSRFS_MF_MAX", "4.0");
    p.card("NUM_THREADS", "1").card("SUPER_QUIET");
    p.write(dir.file("slope.prj"));
}

bool surface_dry(const run_state& rs) {
    for (int i = 1; i <= rs.GNUM && static_cast<int>(rs.ov_depth.size()) > i; ++i)
        if (rs.ov_depth[static_cast<size_t>(i)] > 0.0) return false;
    return true;
}

}  // namespace

TEST(MeltSpellSteps, ADrySurfaceBetweenMeltsTakesHourlySoilStepsAndTheMeltStillWakesTheSoil) {
    temp_dir dir;
    write_slope(dir);
    int calls = -1;             // redistribution calls at the end of the last pass
    bool dry_before = false;    // the surface was dry at the end of the last pass
    int dry_calls = 0;          // passes out of an event that took a soil step on a dry surface
    int wet_calls = 0;          // passes out of an event that took a soil step under water
    double snow_end = 0.0;      // 1 when a pack is left at the end
    const bool ran = run_model_in(
        dir.path(), "slope.prj",
        [&](const run_state& rs) { snow_end = rs.snow ? 1.0 : 0.0; },
        [&](const run_state& rs) {
            if (calls >= 0 && rs.inf_redist_calls > calls && !rs.event_active) {
                if (dry_before) ++dry_calls;
                else ++wet_calls;
            }
            calls = rs.inf_redist_calls;
            // Between melts: a dry surface and no pack releasing an hour's melt.
            dry_before = surface_dry(rs) && !rs.melt_pending;
        });
    ASSERT_TRUE(ran);
    // The fixture shows the case: the pack lasts the run and its melt woke
    // the soil at the model step (three warm hours a day, 120 steps an hour).
    EXPECT_GT(snow_end, 0.0);
    EXPECT_GT(wet_calls, 120 * (kDays - 2));
    // Between melts: at most one soil step an hour (the records' step).
    EXPECT_LE(dry_calls, 24 * kDays);
}
