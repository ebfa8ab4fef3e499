// A long-term run's rain against its weather, through the program: the
// weather of a hydromet file whose layout writes two-digit years is read by
// the century rule, so its records cover the rain written with four digits
// and every drop of the storm reaches the books. (Rain outside the weather
// is refused at start-up: the rows of the bad-input table.) Events within
// the weather that the run's own period leaves out are said, not dropped
// without a word.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 3;
constexpr int kHalfWidth = 1;
constexpr double kCell = 100.0;                                   // m
constexpr double kArea = kRows * (2 * kHalfWidth + 1) * kCell * kCell;   // m2

// A SAMSON data line (fixed columns) for the hour: mild, dry, calm weather.
std::string samson_line(int two_digit_year, int month, int day, int hour) {
    std::string s(85, ' ');
    auto put = [&](int from, const char* text) {
        s.replace(static_cast<size_t>(from - 1), std::string(text).size(), text);
    };
    char field[16];
    std::snprintf(field, sizeof field, "%02d", two_digit_year);
    put(2, field);
    std::snprintf(field, sizeof field, "%2d", month);
    put(5, field);
    std::snprintf(field, sizeof field, "%2d", day);
    put(8, field);
    std::snprintf(field, sizeof field, "%2d", hour);
    put(11, field);
    put(34, "   0");      // direct radiation, W/m2
    put(42, "   0");      // global radiation, W/m2
    put(50, " 5");        // sky cover, tenths
    put(56, " 10.0");     // air temperature, C
    put(68, " 60");       // relative humidity, %
    put(72, "1000");      // pressure, mb
    put(80, "   2.0");    // wind speed, m/s
    return s + "\n";
}

// Two days of hourly records from 1 April of the year written `yy`.
std::string samson_records(int yy) {
    std::string s = "~      STATION-ID-CHARACTERS  X     N40 01 W105 15\n~ YR MO DA HR I    1    2\n";
    for (int h = 0; h < 48; ++h) s += samson_line(yy, 4, 1 + h / 24, h % 24);
    return s;
}

// One hour of 20 mm/h on 1 April 2019 from 06:00, written with four digits.
const char kStorm[] =
    "EVENT storm\nNRGAG 1\nNRPDS 2\nCOORD 150 150\n"
    "RATES 2019 4 1 6 0 20.0\nRATES 2019 4 1 7 0 0.0\n";

const char kSoils[] =
    "1\n0\n1\n0.2 0.12 70 0.1\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";

}  // namespace

TEST(RainPeriodProgram, TwoDigitWeatherYearsCoverTheirRainAndTheStormIsBooked) {
    temp_dir dir;
    project_file p = long_term_valley_project(dir.path(), {kRows, kHalfWidth, kCell, 2, kSoils, "", kStorm});
    write_file(dir.file("weather.sam"), samson_records(19));
    p.remove("HMET_KEV").card("HMET_SAMSON", "weather.sam").write(dir.file("valley.prj"));
    const run_result r = run_pluvo({"valley.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string summary = read_file(dir.file("valley.sum"));
    // 19 is 2019, not 1919: the run lies in April 2019 and its storm falls.
    EXPECT_NE(summary.find("04/01/2019"), std::string::npos) << summary;
    const std::vector<double> v = numbers_after_last(summary, "Long-term volumes (m3):", 1);
    ASSERT_EQ(v.size(), 1u) << summary;
    const double rain = 0.020 * kArea;   // m3: one hour of 20 mm/h on the watershed
    EXPECT_NEAR(v[0], rain, 1e-9 * rain);
}

TEST(RainPeriodProgram, EventsOutsideTheRunsPeriodAreWarnedAbout) {
    // Three storms within the two days of weather; the run's cards select
    // part of the records.
    const std::string storms = std::string(kStorm) +
                               "EVENT second\nNRGAG 1\nNRPDS 2\nCOORD 150 150\n"
                               "RATES 2019 4 1 18 0 20.0\nRATES 2019 4 1 19 0 0.0\n"
                               "EVENT third\nNRGAG 1\nNRPDS 2\nCOORD 150 150\n"
                               "RATES 2019 4 2 6 0 20.0\nRATES 2019 4 2 7 0 0.0\n";
    struct period_case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> cards;
        std::string warning;
        int events_run;
    };
    const period_case cases[] = {
        {"TOT_TIME of one day", {{"TOT_TIME", "1440"}},
         "Warning: event 3 of the precipitation file rain.gag starts after the end of the long-term run "
         "(2019-04-02 00:00, card TOT_TIME) and is not simulated.",
         2},
        {"START_DATE at noon", {{"START_DATE", "2019 4 1"}, {"START_TIME", "12 0"}},
         "Warning: event 1 of the precipitation file rain.gag starts before the start of the long-term "
         "run (2019-04-01 12:00, card START_DATE) and is not simulated.",
         2},
        {"END_TIME before the second storm", {{"END_TIME", "2019 4 1 12 0"}},
         "Warning: events 2 to 3 of the precipitation file rain.gag start after the end of the long-term "
         "run (2019-04-01 12:00, card END_TIME) and are not simulated.",
         1},
    };
    for (const period_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        project_file p =
            long_term_valley_project(dir.path(), {kRows, kHalfWidth, kCell, 2, kSoils, "", storms});
        write_file(dir.file("weather.sam"), samson_records(19));
        p.remove("HMET_KEV").card("HMET_SAMSON", "weather.sam").remove("SUPER_QUIET");
        for (const auto& [card, value] : c.cards) p.remove(card).card(card, value);
        p.write(dir.file("valley.prj"));
        const run_result r = run_pluvo({"valley.prj"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find(c.warning), std::string::npos) << r.out;
        const std::string summary = read_file(dir.file("valley.sum"));
        EXPECT_NE(summary.find("-" + c.warning), std::string::npos) << summary;
        // The rain of the events run, each an hour of 20 mm/h.
        const std::vector<double> v = numbers_after_last(summary, "Long-term volumes (m3):", 1);
        ASSERT_EQ(v.size(), 1u) << summary;
        const double rain = c.events_run * 0.020 * kArea;
        EXPECT_NEAR(v[0], rain, 1e-9 * rain);
    }
}

TEST(RainPeriodProgram, AStartDateASingleEventRunDoesNotUseIsWarnedAbout) {
    // The event rains from 06:00 on 2 June; the cards give midnight of 1 June.
    temp_dir dir;
    plane_case c;
    c.grid.rows = 3;
    c.grid.cols = 3;
    c.total_minutes = 10;
    c.timestep = 30.0;
    project_file p = write_plane_case(dir.path(), c);
    write_file(dir.file("rain.gag"), "EVENT storm\nNRGAG 1\nNRPDS 2\nCOORD 15 15\n"
                                     "RATES 2000 6 2 6 0 20.0\nRATES 2000 6 2 6 5 0.0\n");
    p.remove("PRECIP_UNIF").remove("RAIN_INTENSITY").remove("RAIN_DURATION").card("PRECIP_FILE", "rain.gag");
    p.remove("SUPER_QUIET").write(dir.file("plane.prj"));
    const std::string warning =
        "Warning: the cards START_DATE and START_TIME give 2000-06-01 00:00, but a single-event run starts "
        "with the first event of its precipitation file rain.gag (2000-06-02 06:00); the cards are not used.";
    run_result r = run_pluvo({"plane.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
    // Cards that give the event's start: nothing to say.
    p.remove("START_DATE").remove("START_TIME").card("START_DATE", "2000 6 2").card("START_TIME", "6 0");
    p.write(dir.file("plane.prj"));
    r = run_pluvo({"plane.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("the cards are not used"), std::string::npos) << r.out;
}
