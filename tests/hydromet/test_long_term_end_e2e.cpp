// Where a long-term run ends: a run given TOT_TIME ends that many minutes
// after its start when its hydromet records last longer (an event still
// raining ends with it), with its records when they end first, and past
// END_TIME when that comes first; each event is reported once. A valley of
// 3 x 3 cells of 100 m over one day of hourly records with one rain event.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 3;
constexpr int kHalfWidth = 1;
constexpr double kCell = 100.0;                                          // m
constexpr double kArea = kRows * (2 * kHalfWidth + 1) * kCell * kCell;   // m2

// Hourly records of a mild November day, 2001-11-01 00:00 to 23:00.
std::string kev_day() {
    std::string s;
    char line[128];
    for (int h = 0; h < 24; ++h) {
        const bool day = h >= 7 && h <= 17;
        std::snprintf(line, sizeof line, "2001 11 1 %d 29.92 60 40 6 50 %.1f %.1f\n", h, day ? 300.0 : 0.0,
                      day ? 450.0 : 0.0);
        s += line;
    }
    return s;
}

// One event: 20 mm/h from 01:00, 10 mm/h from 02:00, dry from 03:00.
const char* kRain =
    "EVENT e1\nNRGAG 1\nNRPDS 3\nCOORD 100 100\n"
    "RATES 2001 11 1 1 0 20.0\nRATES 2001 11 1 2 0 10.0\nRATES 2001 11 1 3 0 0.0\n";

}  // namespace

TEST(LongTermEnd, TotTimeEndsTheRunUnlessTheRecordsOrEndTimeComeFirst) {
    const struct {
        int tot_time;           // min
        const char* end_time;   // END_TIME card, "" none
        double last_row;        // h after the start: the hydrograph's last row
        int hours;              // evap_out rows: records taken
        const char* period;     // the summary's period
        double rain_mm;         // rain that fell in the run
    } cases[] = {
        {300, "", 5.0, 6, "11/01/2001 00:00 to 11/01/2001 05:00, ended by TOT_TIME", 30.0},
        // In the rain: the event ends with the run, half of its second hour fallen.
        {150, "", 2.0, 3, "11/01/2001 00:00 to 11/01/2001 02:30, ended by TOT_TIME", 25.0},
        // Two days: the records end first, the last holding for its hour.
        {2880, "", 24.0, 24, "11/01/2001 00:00 to 11/02/2001 00:00, ended with the hydromet records", 30.0},
        // END_TIME first, after the event: the first pass past it (60 s steps).
        {2880, "2001 11 1 5 0", 5.0, 6, "11/01/2001 00:00 to 11/01/2001 05:01, ended by END_TIME", 30.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "TOT_TIME " << c.tot_time << ", END_TIME " << c.end_time);
        temp_dir dir;
        project_file p = long_term_valley_project(dir.path(), {kRows, kHalfWidth, kCell, 1, "", kev_day(), kRain});
        use_redistribution_soils(p, dir.path(), kRows, 2 * kHalfWidth + 1, kCell);
        p.remove("TOT_TIME").card("TOT_TIME", std::to_string(c.tot_time));
        if (*c.end_time) p.card("END_TIME", c.end_time);
        p.remove("TIMESTEP").card("TIMESTEP", "60");
        p.write(dir.file("valley.prj"));
        const run_result r = run_pluvo({"valley.prj"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;

        // Hydrograph times are decimal years (2001 has 8760 hours).
        const std::vector<std::pair<double, double>> q = read_hydrograph(dir.file("valley.otl"));
        ASSERT_GE(q.size(), 2u);
        EXPECT_NEAR((q.back().first - q.front().first) * 8760.0, c.last_row, 0.01);
        std::vector<std::string> rows;
        for (const std::string& row : split_lines(read_file(dir.file("evap_out"))))
            if (!row.empty()) rows.push_back(row);
        EXPECT_EQ(rows.size(), static_cast<size_t>(c.hours) + 1u) << "a header and a row per record hour";

        const std::string s = read_file(dir.file("valley.sum"));
        EXPECT_NE(s.find(std::string("Simulated period: ") + c.period + "\n"), std::string::npos) << s;
        EXPECT_EQ(count_of(s, "LONG-TERM RUNOFF SIMULATION SUMMARY- EVENT 1"), 1) << "the event reported once";
        const std::vector<double> v = numbers_after_last(s, "Long-term volumes (m3):", 1);
        ASSERT_EQ(v.size(), 1u) << s;
        const double rain = c.rain_mm / 1000.0 * kArea;   // m3
        EXPECT_NEAR(v[0], rain, 1e-9 * rain);
        EXPECT_LT(std::fabs(number_in_summary(s, "Overall balance, relative error =")), 1e-9);
    }
}
