// Snowmelt between the events of a long-term run: a pack on a permeable
// slope melts in a dry spell. Its water runs off and infiltrates while it
// melts, as the same melt does inside an event (no rain), instead of
// standing on the slope until the next event; the books close with the pack
// as storage, and 1 and 8 threads write the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 5;
constexpr int kCols = 4;
constexpr double kCell = 50.0;    // m
constexpr double kSwe = 0.03;     // m of snow water at the start
constexpr int kDays = 10;
constexpr int kWarmDay = 4;       // days from the start: -5 degrees C before, +10 after
constexpr int kLateEventDay = 9;  // a last (dry) event on day 10, 06:00

// A zero-rain event on `day` (from 0) from `hour` over `hours` hourly lines.
std::string dry_event(const std::string& name, int day, int hour, int hours) {
    std::string s = "EVENT " + name + "\nNRGAG 1\nNRPDS " + std::to_string(hours) + "\nCOORD 100 100\n";
    char line[96];
    for (int k = 0; k < hours; ++k) {
        const int h = hour + k;
        std::snprintf(line, sizeof line, "RATES 2001 11 %d %d 0 0.0\n", day + 1 + h / 24, h % 24);
        s += line;
    }
    return s;
}

// Writes the slope (falling 1 % to the south, outlet at the foot) with soil
// of Ks 1 mm/h, theta 0.15, 30 mm of snow and hourly weather, and runs it.
// `melt_in_event`: a zero-rain event spans the melt days; otherwise they are
// a dry spell between a cold event (day 2) and the late event.
struct melt_run {
    std::string summary, evap, hydrograph;
};

melt_run run_slope(bool melt_in_event, int threads) {
    temp_dir dir;
    std::string hmet;
    char line[128];
    for (int h = 0; h < kDays * 24; ++h) {
        const int d = h / 24;
        std::snprintf(line, sizeof line, "2001 11 %d %d 29.92 60 40 6 %d 0.0 0.0\n", d + 1, h % 24,
                      d < kWarmDay ? 23 : 50);   // degrees F
        hmet += line;
    }
    write_file(dir.file("hmet.kev"), hmet);
    std::string rain = dry_event("cold", 1, 6, 2);
    if (melt_in_event) rain += dry_event("melt", kWarmDay, 1, 24 * (kLateEventDay - kWarmDay) - 1);
    rain += dry_event("late", kLateEventDay, 6, 2);
    write_file(dir.file("rain.gag"), rain);

    project_file p;
    write_long_term_slope(dir.path(), kRows, kCols, kCell, 0.1, 0.15, kDays, "30", p);
    p.card("INF_REDIST").card("INIT_SWE_DEPTH", kSwe);
    p.card("NWSRFS_SNOW").card("NWSRFS_MF_MIN", "4.0").card("NWSRFS_MF_MAX", "4.0");
    p.card("NUM_THREADS", std::to_string(threads)).card("SUPER_QUIET");
    p.write(dir.file("slope.prj"));
    const run_result r = run_pluvo({"slope.prj"}, dir.path(), "", {parallel_from_cells_env(4)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return {read_file(dir.file("summ.out")), read_file(dir.file("evap_out")),
            read_file(dir.file("outlet.hyd"))};
}

// The run's long-term volumes (m3): outlet, evapotranspiration, drainage,
// and the surface, soil and snow storages at the start and the end.
struct melt_book {
    bool read = false;
    double outlet = 0, et = 0, drained = 0, surface0 = 0, surface1 = 0, channel0 = 0, channel1 = 0;
    double soil0 = 0, soil1 = 0, snow0 = 0, snow1 = 0;
    // Water the soil took: what it gained, dried out and drained.
    double infiltrated() const { return soil1 - soil0 + et + drained; }
};

melt_book read_book(const std::string& summary) {
    const std::vector<double> v = numbers_after_last(summary, "Long-term volumes (m3):", 12);
    melt_book b;
    if (v.size() != 12u) return b;
    b = {true, v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
    return b;
}

// avg_theta of the evap_out row of `stamp` ("2001/11/10   5:00"), -1 when absent.
double theta_at(const std::string& evap, const std::string& stamp) {
    for (const std::string& row : split_lines(evap)) {
        if (row.compare(0, stamp.size(), stamp) != 0) continue;
        return std::stod(row.substr(stamp.size()));
    }
    return -1.0;
}

// Largest outlet discharge (m3/s) of the hourly rows before the late event.
double peak_before_late_event(const std::string& hydrograph) {
    const std::vector<std::pair<double, double>> rows = [&] {
        std::vector<std::pair<double, double>> out;
        for (const std::string& line : split_lines(hydrograph)) {
            double t = 0.0, q = 0.0;
            if (std::sscanf(line.c_str(), "%lf %lf", &t, &q) == 2) out.emplace_back(t, q);
        }
        return out;
    }();
    double peak = 0.0;
    const size_t before = static_cast<size_t>(kLateEventDay * 24 + 6);   // hourly rows from the start
    for (size_t k = 0; k < rows.size() && k < before; ++k) peak = std::max(peak, rows[k].second);
    return peak;
}

}  // namespace

TEST(MeltBetweenEvents, DrySpellMeltRunsOffAndInfiltratesAsInAnEvent) {
    const double melt = kSwe * kRows * kCols * kCell * kCell;   // m3
    const melt_run dry = run_slope(false, 1);
    const melt_run wet = run_slope(true, 1);
    const melt_book d = read_book(dry.summary), e = read_book(wet.summary);
    ASSERT_TRUE(d.read && e.read) << dry.summary << wet.summary;

    // The whole pack melts and the books close with it as storage.
    for (const melt_book* b : {&d, &e}) {
        EXPECT_NEAR(b->snow0, melt, 1e-6 * melt);
        EXPECT_EQ(b->snow1, 0.0);
        const double out_and_stored = b->outlet + b->et + b->drained + (b->surface1 - b->surface0) +
                                      (b->channel1 - b->channel0) + (b->soil1 - b->soil0) + b->snow1;
        EXPECT_NEAR(out_and_stored, b->snow0, 1e-9 * melt);
    }
    // Outlet and soil take the melt as they take it inside an event.
    EXPECT_GT(e.outlet, 0.1 * melt);
    EXPECT_NEAR(d.outlet, e.outlet, 0.01 * e.outlet);
    EXPECT_NEAR(d.infiltrated(), e.infiltrated(), 0.01 * e.infiltrated());

    // ... while it melts: the outlet flows in the dry spell and the soil is
    // wetter before the late event begins.
    EXPECT_GT(peak_before_late_event(dry.hydrograph), 0.5 * peak_before_late_event(wet.hydrograph));
    const double theta_dry = theta_at(dry.evap, "2001/11/10   5:00");
    const double theta_wet = theta_at(wet.evap, "2001/11/10   5:00");
    const double theta_start = theta_at(dry.evap, "2001/11/5   0:00");
    EXPECT_NEAR(theta_start, 0.15, 1e-3);
    EXPECT_GT(theta_dry, theta_start + 0.02);
    EXPECT_NEAR(theta_dry, theta_wet, 0.01 * theta_wet);

    // 1 and 8 threads write the same files.
    const melt_run eight = run_slope(false, 8);
    EXPECT_EQ(dry.hydrograph, eight.hydrograph);
    EXPECT_EQ(dry.evap, eight.evap);
}
