// Long-term runs through the program: sixty days of hourly KEV records and
// three rain events on a valley with a channel. The events run in order,
// "evap_out" has a row for every hour of the data, the run ends with the
// data, the water balance of the whole run closes (rain = outlet +
// evapotranspiration + drainage + change of surface, channel, soil and snow
// storage), and 1 and 8 threads write the same files. Bad hydromet inputs
// stop the run with exit status 1 and a message naming the file and line.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 10;
constexpr int kHalfWidth = 4;
constexpr int kCols = 2 * kHalfWidth + 1;
constexpr double kCell = 100.0;                          // m
constexpr int kDays = 60;
constexpr int kEventDays[3] = {5, 25, 45};               // day of each event, from day 0
constexpr double kEventRates[2] = {20.0, 10.0};          // mm/h of the two rain hours
constexpr double kArea = kRows * kCols * kCell * kCell;  // m2

// Temperature of day d, degrees F: cold (snow) around the second event.
int day_temperature_f(int d) { return (d >= 20 && d < 35) ? 20 : 50; }

std::string kev_records(int days) {
    std::string s;
    char line[128];
    for (int h = 0; h < days * 24; ++h) {
        const int d = h / 24;
        // November 2001 has 30 days.
        const int month = d < 30 ? 11 : 12, day = d < 30 ? d + 1 : d - 29;
        std::snprintf(line, sizeof line, "2001 %d %d %d 29.92 60 40 6 %d %.1f %.1f\n", month,
                      day, h % 24, day_temperature_f(d), (h % 24 >= 7 && h % 24 <= 17) ? 300.0 : 0.0,
                      (h % 24 >= 7 && h % 24 <= 17) ? 450.0 : 0.0);
        s += line;
    }
    return s;
}

// The events whose rain falls within the first `days` days of the records
// (every rain of a long-term run needs its weather).
std::string rain_events(int days = kDays) {
    std::string s;
    char line[128];
    for (int e = 0; e < 3; ++e) {
        const int d = kEventDays[e];
        if (d >= days) break;
        const int month = d < 30 ? 11 : 12, day = d < 30 ? d + 1 : d - 29;
        s += "EVENT event" + std::to_string(e + 1) + "\nNRGAG 1\nNRPDS 3\nCOORD 450 500\n";
        for (int k = 0; k < 3; ++k) {
            std::snprintf(line, sizeof line, "RATES 2001 %d %d %d 0 %.1f\n", month, day, 6 + k,
                          k < 2 ? kEventRates[k] : 0.0);
            s += line;
        }
    }
    return s;
}

// Haverkamp sand in three layers of 20 cm, conductivity lowered to 2 cm/h so
// that the 20 mm/h hour runs off, with its evapotranspiration line.
const char* kSoilTable =
    "1\n0\n1\n0.2 0.12 70 0.1\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";

// The valley and its long-term cards; the caller may add cards and writes it.
project_file long_term_valley(const temp_dir& dir, int days = kDays) {
    return long_term_valley_project(
        dir.path(), {kRows, kHalfWidth, kCell, kDays, kSoilTable, kev_records(days), rain_events(days)});
}

// Sets each card "KEYWORD value" of `cards` in the project; "-KEYWORD" takes
// the card out.
void set_cards(project_file& p, const std::vector<std::string>& cards) {
    for (const std::string& card : cards) {
        if (card[0] == '-') {
            p.remove(card.substr(1));
            continue;
        }
        const size_t sp = card.find(' ');
        p.card(card.substr(0, sp), sp == std::string::npos ? "" : card.substr(sp + 1));
    }
}

// Writes the project as valley.prj in `dir` with NUM_THREADS `threads` and
// runs it, loops of 16 cells and more on the threads.
run_result run_valley(const temp_dir& dir, project_file& p, int threads) {
    p.card("NUM_THREADS", std::to_string(threads)).write(dir.file("valley.prj"));
    return run_pluvo({"valley.prj"}, dir.path(), "", {parallel_from_cells_env(16)});
}

// The run's long-term volumes (m3) from its summary: rain, outlet,
// evapotranspiration and drainage, the storage changes of surface, channels,
// soil and snow, the pack at the end, and the Richards columns' error (0
// in a run without Richards columns).
struct long_term_book {
    bool read = false;      // the volumes were found
    bool columns = false;   // the columns' error was found
    double rain = 0, outlet = 0, et = 0, drained = 0;
    double surface = 0, channel = 0, soil = 0, snow = 0, snow_end = 0, column_error = 0;
    double out_and_stored() const { return outlet + et + drained + surface + channel + soil + snow; }
};

long_term_book long_term_volumes(const std::string& summary) {
    const std::vector<double> v = numbers_after_last(summary, "Long-term volumes (m3):", 12);
    const std::vector<double> richards = numbers_after_last(summary, "column error", 1);
    long_term_book b;
    if (v.size() != 12u) return b;
    b = {true, richards.size() == 1u, v[0], v[1], v[2], v[3], v[5] - v[4], v[7] - v[6], v[9] - v[8],
         v[11] - v[10], v[11], richards.empty() ? 0.0 : richards[0]};
    return b;
}

}  // namespace

TEST(LongTermProgram, SixtyDaysThreeEventsBalanceAndHourlyRows) {
    temp_dir dir;
    long_term_valley(dir).write(dir.file("valley.prj"));
    run_result r = run_pluvo({"valley.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string s = read_file(dir.file("valley.sum"));

    // Events read in order, each once.
    size_t last = 0;
    for (int e = 1; e <= 3; ++e) {
        char label[64];
        std::snprintf(label, sizeof label, "reading precip. data for event %3d", e);
        const size_t at = s.find(label);
        ASSERT_NE(at, std::string::npos) << label;
        EXPECT_GT(at, last) << label;
        EXPECT_EQ(count_of(s, label), 1) << label;
        last = at;
    }

    // One evap_out row per hour of the data, in order, the last at the data end.
    const std::vector<std::string> rows = split_lines(read_file(dir.file("evap_out")));
    ASSERT_GE(rows.size(), 2u);
    std::vector<std::string> data;
    for (size_t k = 1; k < rows.size(); ++k)
        if (!rows[k].empty()) data.push_back(rows[k]);
    ASSERT_EQ(data.size(), static_cast<size_t>(kDays * 24));
    for (size_t k = 0; k < data.size(); ++k) {
        int y = 0, mo = 0, d = 0, h = 0;
        ASSERT_EQ(std::sscanf(data[k].c_str(), "%d/%d/%d %d:00", &y, &mo, &d, &h), 4) << data[k];
        const int day = static_cast<int>(k / 24);
        EXPECT_EQ(mo, day < 30 ? 11 : 12) << data[k];
        EXPECT_EQ(d, day < 30 ? day + 1 : day - 29) << data[k];
        EXPECT_EQ(h, static_cast<int>(k % 24)) << data[k];
    }

    // The balance of the whole run, to 1e-9 of the rain.
    const long_term_book b = long_term_volumes(s);
    ASSERT_TRUE(b.read && b.columns) << s;
    // Rain recorded: three events of 20 + 10 mm.
    const double recorded = 3 * (kEventRates[0] + kEventRates[1]) / 1000.0 * kArea;
    EXPECT_NEAR(b.rain, recorded, 1e-9 * recorded);
    EXPECT_NEAR(b.rain + b.column_error, b.out_and_stored(), 1e-9 * b.rain) << s;
    EXPECT_GT(b.outlet, 0.01 * b.rain);   // the 20 mm/h hours run off
    // The Richards root zones meet the demand: their evapotranspiration is
    // part of the run's and closes the columns' own balance (final = initial
    // + infiltrated - drained - evapotranspired + column error).
    const std::vector<double> col = numbers_after_last(s, "Richards columns (m3):", 6);
    ASSERT_EQ(col.size(), 6u) << s;
    EXPECT_GT(col[5], 0.01 * b.rain);
    EXPECT_LE(col[5], b.et);
    EXPECT_NEAR(col[1], col[0] + col[2] - col[3] - col[5] + col[4], 1e-9 * (col[0] + col[2])) << s;
}

// The console of a long-term run: the paced progress line over the whole
// period, not a line per hour; the hourly line (date, PET, AET, infiltration,
// soil moisture) where STEP_PROGRESS asks for the per-step lines.
TEST(LongTermProgram, ConsoleShowsTheShareOfThePeriodNotEveryHour) {
    constexpr int days = 10;   // the first event and the dry days after it
    struct console_case {
        const char* card;
        int hourly;                 // "PET cm/h" lines
        int min_paced, max_paced;   // lines with a percent
    };
    const console_case cases[] = {{"", 0, 2, 21}, {"STEP_PROGRESS", days * 24, 0, 0}};
    for (const console_case& c : cases) {
        SCOPED_TRACE(c.card);
        temp_dir dir;
        project_file p = long_term_valley(dir, days);
        p.remove("QUIET").remove("SUPER_QUIET");
        if (*c.card) p.card(c.card);
        p.write(dir.file("valley.prj"));
        const run_result r = run_pluvo({"valley.prj"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(count_of(r.out, " PET cm/h "), c.hourly);
        int paced = 0;
        for (const std::string& l : split_lines(r.out))
            if (l.rfind("event  1 ", 0) == 0 && l.find("%  ") != std::string::npos) ++paced;
        EXPECT_GE(paced, c.min_paced) << r.out;
        EXPECT_LE(paced, c.max_paced) << r.out;
        // The share is that of the records' period: it reaches the whole at their end.
        if (c.min_paced > 0) {
            EXPECT_NE(r.out.find("event  1 100%"), std::string::npos) << r.out;
        }
        EXPECT_EQ(count_of(read_file(dir.file("evap_out")), ":00 "), days * 24);
    }
}

TEST(LongTermProgram, OneAndEightThreadsWriteIdenticalFiles) {
    std::string outputs[2];
    const int threads[2] = {1, 8};
    for (int k = 0; k < 2; ++k) {
        temp_dir dir;
        project_file p = long_term_valley(dir, 20);
        p.remove("TOT_TIME").card("TOT_TIME", std::to_string(20 * 1440));
        run_result r = run_valley(dir, p, threads[k]);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string s = read_file(dir.file("valley.sum"));
        outputs[k] = read_file(dir.file("evap_out")) + "\n--\n" + read_file(dir.file("valley.otl")) +
                     "\n--\n" + without_timing(s.substr(s.find("GLOBAL MASS BALANCE")));
    }
    EXPECT_GT(outputs[0].size(), 10000u);
    EXPECT_TRUE(outputs[0] == outputs[1]) << "outputs differ between 1 and 8 threads";
}

// The summary echoes the first record in the file's units and the model's:
// a KEV file written in degrees C (10) is read as 10 F, and the echo shows
// -12.2 C at once.
TEST(LongTermProgram, SummaryEchoesTheFirstRecordInFileAndModelUnits) {
    temp_dir dir;
    project_file p = long_term_valley(dir, 20);
    p.remove("TOT_TIME").card("TOT_TIME", std::to_string(20 * 1440));
    std::string celsius = kev_records(20);
    for (size_t at = celsius.find(" 6 50 "); at != std::string::npos; at = celsius.find(" 6 50 ", at))
        celsius.replace(at, 6, " 6 10 ");
    write_file(dir.file("hmet.kev"), celsius);
    run_result r = run_valley(dir, p, 1);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string s = read_file(dir.file("valley.sum"));
    for (const char* line : {"first hydromet record as read (hmet.kev line 1, 11/01/2001 00:00)",
                             "  pressure 29.92 inHg = 1013.2 mb\n",
                             "  relative humidity 60.0 % = 60.0 %\n",
                             "  sky cover 40.0 % of sky = 4.0 tenths\n",
                             "  wind speed 6.0 knots = 3.1 m/s\n",
                             "  temperature 10.0 F = -12.2 C\n",
                             "  global radiation 0.0 W/m2 = 0.0 W/m2\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line << "\n" << s;
}

// Bad hydromet inputs stop the run before it starts: exit status 1 and a
// message naming the file and line (or the card).
TEST(LongTermProgram, BadHydrometInputsStopTheRun) {
    struct bad_case {
        const char* what;
        std::string kev;             // hmet file text ("" keeps the good one)
        std::vector<std::string> cards;   // cards added ("-X" removes card X)
        const char* orog;            // orographic gage file text, or nullptr
        std::vector<std::string> expected;   // texts expected in the output
        const char* more_rain = nullptr;     // an event added to the precipitation file
    };
    std::string ten_fields = kev_records(kDays);
    {
        // Line 3 loses its last field.
        size_t at = 0;
        for (int k = 0; k < 3; ++k) at = ten_fields.find('\n', at) + 1;
        const size_t end = ten_fields.rfind(' ', at - 2);
        ten_fields.erase(end, at - 1 - end);
    }
    std::string gap = kev_records(kDays);
    {
        // Line 5 (hour 4) removed: hour 5 follows hour 3.
        size_t a = 0;
        for (int k = 0; k < 4; ++k) a = gap.find('\n', a) + 1;
        gap.erase(a, gap.find('\n', a) + 1 - a);
    }
    const std::vector<bad_case> cases = {
        {"KEV line of 10 fields", ten_fields, {}, nullptr,
         {"hmet.kev, line 3: the record holds 10 of its 11 fields", "hmet.kev"}},
        {"KEV hour missing", gap, {}, nullptr,
         {"does not follow the record of 2001/11/1 03:00", "hmet.kev, line 5)"}},
        {"two format cards", "", {"HMET_SAMSON hmet.kev"}, nullptr,
         {"Only one file type may be specified"}},
        {"PET card alone", "", {"-HMET_KEV", "HMET_ASCII_PET hmet.kev"}, nullptr,
         {"the card hmet_ascii_pet alone names a file that no process reads"}},
        {"equal orographic and hmet gage elevations", "", {"HMET_OROG_GAGES orog.txt"},
         "station x\nelev 1500 elev 1500\nyr mo dy hr temp\n",
         {"orog.txt gives the same elevation (1500) to both gages"}},
        {"orographic gage elevation not a number", "", {"HMET_OROG_GAGES orog.txt"},
         "station x\nelev 1500 elev high\nyr mo dy hr temp\n",
         {"Error: orographic gage file orog.txt, line 2: the orographic gage elevation (m) "
          "\"high\" is not a number."}},
        {"start and rain after the data", "", {"START_DATE 2002 1 5", "START_TIME 0 0"}, nullptr,
         {"Error: precipitation file rain.gag, line 26: the rain of event 4 (2002-01-06 00:00 to "
          "2002-01-06 01:00) falls after the weather of the hydromet file hmet.kev (2001-11-01 "
          "00:00 to 2001-12-31 00:00)"},
         "EVENT late\nNRGAG 1\nNRPDS 2\nCOORD 450 500\nRATES 2002 1 6 0 0 5\n"
         "RATES 2002 1 6 1 0 0\n"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        project_file p = long_term_valley(dir);
        if (!c.kev.empty()) write_file(dir.file("hmet.kev"), c.kev);
        if (c.orog) write_file(dir.file("orog.txt"), c.orog);
        if (c.more_rain) write_file(dir.file("rain.gag"), rain_events() + c.more_rain);
        set_cards(p, c.cards);
        p.remove("SUPER_QUIET").card("QUIET");
        p.write(dir.file("valley.prj"));
        run_result r = run_pluvo({"valley.prj"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out;
        for (const std::string& e : c.expected) EXPECT_NE(r.out.find(e), std::string::npos) << r.out;
        EXPECT_FALSE(file_exists(dir.file("valley.otl")) &&
                     read_file(dir.file("valley.otl")).size() > 200)
            << "the run went on";
    }
}

namespace {

// A melt model of the snow test: its name and the cards that choose it.
struct snow_model {
    const char* name;
    std::vector<std::string> cards;
};

const snow_model kSnowModels[] = {
    {"EnergyBudget", {}},
    {"TemperatureIndex", {"NWSRFS_SNOW", "NWSRFS_MF_MIN 1.0", "NWSRFS_MF_MAX 1.2"}},
    {"TemperatureIndexWithRetention", {"NWSRFS_SNOW", "NWSRFS_MF_MIN 1.0", "NWSRFS_RETENTION"}},
    {"Hybrid", {"EB_NWSRFS_SNOW"}},
};

class LongTermSnow : public ::testing::TestWithParam<snow_model> {};

}  // namespace

// Snow in a long-term run: the second event falls at -6.7 degrees C and
// becomes snow water (its 30 mm over the valley, to 1e-9), which stays while
// the air is cold and has melted by the end of the data once it warms to
// 10 degrees C on day 35, with each melt model (a test each, so that their
// long runs go side by side); the run balance closes to 1e-9 of the rain with
// the pack as storage, and 1 and 8 threads agree. At steps of 60 s: none of
// these depends on the step (the pack follows the hourly records), and the
// runs on eight threads, whose cost is their steps, take half as long.
TEST_P(LongTermSnow, SnowOfTheColdEventStaysThenMelts) {
    const double event_rain = (kEventRates[0] + kEventRates[1]) / 1000.0 * kArea;   // m3
    const snow_model& c = GetParam();
    for (int days : {30, kDays}) {
        std::string files[2];
        const int threads[2] = {1, 8};
        for (int k = 0; k < 2; ++k) {
            temp_dir dir;
            project_file p = long_term_valley(dir, days);
            set_cards(p, c.cards);
            p.remove("TIMESTEP").card("TIMESTEP", "60");
            run_result r = run_valley(dir, p, threads[k]);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::string s = read_file(dir.file("valley.sum"));
            files[k] = read_file(dir.file("valley.otl")) + "\n--\n" +
                       without_timing(s.substr(s.find("GLOBAL MASS BALANCE")));
            if (k == 1) continue;
            const long_term_book b = long_term_volumes(s);
            ASSERT_TRUE(b.read && b.columns) << s;
            EXPECT_NEAR(b.rain + b.column_error, b.out_and_stored(), 1e-9 * b.rain) << s;
            if (days == 30) {
                EXPECT_NEAR(b.snow_end, event_rain, 1e-9 * event_rain) << "the cold event is snow";
            } else {
                EXPECT_EQ(b.snow_end, 0.0) << "the pack has melted";
            }
        }
        EXPECT_TRUE(files[0] == files[1]) << "outputs differ between 1 and 8 threads";
    }
}

INSTANTIATE_TEST_SUITE_P(MeltModels, LongTermSnow, ::testing::ValuesIn(kSnowModels),
                         [](const ::testing::TestParamInfo<snow_model>& info) {
                             return std::string(info.param.name);
                         });

// Sacramento in a long-term run: infiltration with redistribution feeds the
// accounting, whose outflow reaches the channels; every accounting step
// balances (residual below 1e-9 mm) and so do the run and its surface part
// (to 1e-6 percent). A run without channel routing, or with a store of no
// capacity, is refused at start-up with exit status 1.
const char* kSacFile =
    "PLUVO_SACRAMENTO valley\nUZTWM 50\nUZFWM 40\nUZK 0.3\nZPERC 40\nREXP 2\nLZTWM 120\n"
    "LZFSM 25\nLZFPM 60\nLZSK 0.05\nLZPK 0.01\nPFREE 0.3\nUZTWC 0.5\nUZFWC 0.5\nLZTWC 0.5\n"
    "LZFSC 0.5\nLZFPC 0.5\nSAVED 0\n";

// The valley with Green-Ampt redistribution soils in place of the Richards columns.
project_file redistribution_valley(const temp_dir& dir, int days = kDays) {
    project_file p = long_term_valley(dir, days);
    use_redistribution_soils(p, dir.path(), kRows, kCols, kCell);
    return p;
}

project_file sacramento_valley(const temp_dir& dir, const std::string& sac_text) {
    project_file p = redistribution_valley(dir);
    write_file(dir.file("sac.txt"), sac_text);
    p.card("SACRAMENTO", "sac.txt");
    return p;
}

// The sixty days with redistribution soils, Penman-Monteith and the cold
// second event as snow, with a root zone of two layers or one, and with the
// data ending the day after the last event: rain = outlet +
// evapotranspiration + drainage + change of surface, channel, soil and snow
// storage to 1e-9 of the rain (the root zone's drainage since the last event
// end counts too), and 1 and 8 threads write the same files.
// Each row is a test of its own, so that the rows run side by side.
namespace {

struct soil_snow_row {
    const char* name;   // also the test's name
    int days;
    std::vector<std::string> cards;
};

class LongTermSoils : public ::testing::TestWithParam<soil_snow_row> {};

}  // namespace

TEST_P(LongTermSoils, RedistributionSoilsWithSnowBalance) {
    const soil_snow_row& c = GetParam();
    std::string files[2];
    const int threads[2] = {1, 8};
    for (int k = 0; k < 2; ++k) {
        temp_dir dir;
        project_file p = redistribution_valley(dir, c.days);
        set_cards(p, c.cards);
        run_result r = run_valley(dir, p, threads[k]);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string s = read_file(dir.file("valley.sum"));
        files[k] = read_file(dir.file("evap_out")) + "\n--\n" + read_file(dir.file("valley.otl")) +
                   "\n--\n" + without_timing(s.substr(s.find("GLOBAL MASS BALANCE")));
        if (k == 1) continue;
        const long_term_book b = long_term_volumes(s);
        ASSERT_TRUE(b.read) << s;
        EXPECT_GT(b.rain, 0.0);
        EXPECT_GT(b.et, 0.0);
        EXPECT_NEAR(b.rain, b.out_and_stored(), 1e-9 * b.rain) << s;
    }
    EXPECT_TRUE(files[0] == files[1]) << "outputs differ between 1 and 8 threads";
}

INSTANTIATE_TEST_SUITE_P(
    LongTermProgram, LongTermSoils,
    ::testing::Values(
        soil_snow_row{"WholeSoilAsRootZone", kDays, {"SOIL_MOIST_DEPTH 1.0", "TOP_LAYER_DEPTH 0.2"}},
        soil_snow_row{"RootZoneOfOneLayer", kDays, {"SOIL_MOIST_DEPTH 0.3", "TOP_LAYER_DEPTH 0.4"}},
        soil_snow_row{"TemperatureIndexSnow", kDays,
                      {"SOIL_MOIST_DEPTH 1.0", "NWSRFS_SNOW", "NWSRFS_MF_MIN 1.0"}},
        soil_snow_row{"DataEndTheDayOfTheLastEvent", 46,
                      {"SOIL_MOIST_DEPTH 1.0", "TOP_LAYER_DEPTH 0.2"}}),
    [](const ::testing::TestParamInfo<soil_snow_row>& info) { return std::string(info.param.name); });

TEST(LongTermProgram, SacramentoFeedsTheChannels) {
    temp_dir dir;
    sacramento_valley(dir, kSacFile).write(dir.file("valley.prj"));
    run_result r = run_pluvo({"valley.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string s = read_file(dir.file("valley.sum"));
    const auto number = [&](const std::string& label) {
        const std::vector<double> v = numbers_after_last(s, label, 1);
        return v.empty() ? std::nan("") : v[0];
    };
    EXPECT_NEAR(number("Sacramento simulation total residual water balance:"), 0.0, 1e-9);
    EXPECT_NEAR(number("Overall mass balance error ="), 0.0, 1e-6) << s;
    EXPECT_NEAR(number("Mass balance error of surface components ="), 0.0, 1e-6) << s;
    // The channels took in the surface runoff and the accounting's outflow.
    const double rain = number("Total amount of precip=");
    const double infiltrated = number("Total amount of infiltration=");
    const double evaporated = number("Total direct evaporation=");
    EXPECT_GT(number("Volume of outflow="), 0.1 * infiltrated);
    EXPECT_GT(number("Total lateral inflow into channels="),
              rain - infiltrated - evaporated + 0.5 * number("Volume of outflow="));
    EXPECT_GT(number("AET calculated by Sacramento (mm):"), 0.0);
}

// The events of a Sacramento run, with the data running to day 60 or ending
// the day of the last event (the last event then ends with the data). Each
// event's books hold what its cells gained and lost in it: the water the
// accounting holds outside its zone stores (infiltrated water its next hourly
// step has not taken in, outflow the channels have not taken in yet) is part
// of the subsurface volumes at the event's start and end, and the surface
// water evaporated in the event leaves it. So each event's printed mass
// conservation error is 0 to its last printed digit (5e-7 percent, i.e.
// 5e-9 of the event's water); the first event, after five days of outflow
// waiting for the channels, showed 8.4 percent without these terms. Apart
// from that formula, each event's channel books close to the printed digits
// (initial + net lateral inflow = discharge + final, 4 values rounded to
// 0.05 m3), the run's balance closes to 1e-6 percent, and 1 and 8 threads
// write the same files (over the first two events, the second cold, with the
// data ending the day after it).
TEST(LongTermProgram, SacramentoEventBalancesClose) {
    struct row {
        const char* name;
        int days;
        int runs;     // 2: with 1 and with 8 threads
        int events;   // rain events within the data
    };
    const row rows[] = {{"sixty days", kDays, 1, 3},
                        {"data end the day of the last event", 46, 1, 3},
                        {"two events, data to the day after the cold one", 26, 2, 2}};
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        std::string files[2];
        const int threads[2] = {1, 8};
        for (int k = 0; k < c.runs; ++k) {
            temp_dir dir;
            write_file(dir.file("sac.txt"), kSacFile);
            project_file p = redistribution_valley(dir, c.days);
            p.card("SACRAMENTO", "sac.txt");
            run_result r = run_valley(dir, p, threads[k]);
            ASSERT_EQ(r.status, 0) << r.out << r.err;
            const std::string s = read_file(dir.file("valley.sum"));
            files[k] = read_file(dir.file("valley.otl")) + "\n--\n" + without_timing(s);
            if (k == 1) continue;

            // One water budget per event, from its first line to its error line.
            int events = 0;
            double event_water = 0.0;
            for (size_t at = s.find("initial volume of overland flow:"); at != std::string::npos;
                 at = s.find("initial volume of overland flow:", at + 1)) {
                const size_t end = s.find("Mass input + original mass:", at);
                ASSERT_NE(end, std::string::npos) << s.substr(at);
                const std::string b = s.substr(at, end - at);
                ++events;
                SCOPED_TRACE("event " + std::to_string(events));
                const auto value = [&](const std::string& label) {
                    const std::vector<double> v = numbers_after_last(b, label, 1);
                    EXPECT_EQ(v.size(), 1u) << label << "\n" << b;
                    return v.empty() ? std::nan("") : v[0];
                };
                const double error = value("mass conservation error:");   // percent
                EXPECT_NEAR(error, 0.0, 5e-7) << b;
                const double channel_init = value("initial volume in channels:");
                const double lateral = value("net volume of lateral inflow:");
                const double discharge = value("volume of discharge:");
                const double channel_final = value("final volume in channels (cu. m):");
                EXPECT_NEAR(channel_init + lateral, discharge + channel_final, 0.2) << b;
                event_water += value("volume of rainfall to overland:");
            }
            EXPECT_EQ(events, c.events);
            EXPECT_GT(event_water, 0.0);

            const auto number = [&](const std::string& label) {
                const std::vector<double> v = numbers_after_last(s, label, 1);
                return v.empty() ? std::nan("") : v[0];
            };
            EXPECT_NEAR(number("Overall mass balance error ="), 0.0, 1e-6) << s;
            EXPECT_NEAR(number("Mass balance error of surface components ="), 0.0, 1e-6) << s;
        }
        if (c.runs == 2) {
            EXPECT_TRUE(files[0] == files[1]) << "outputs differ between 1 and 8 threads";
        }
    }
}

TEST(LongTermProgram, SacramentoRefusals) {
    struct bad_case {
        const char* what;
        std::string sac;
        bool channels;
        const char* expected;
    };
    std::string no_capacity = kSacFile;
    no_capacity.replace(no_capacity.find("LZFSM 25"), 8, "LZFSM 0");
    const bad_case cases[] = {
        {"no channel routing", kSacFile, false, "the card sacramento needs channel routing"},
        {"store without capacity", no_capacity, true, "the capacity lzfsm must be above 0 mm"},
    };
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        project_file p = sacramento_valley(dir, c.sac);
        if (!c.channels) p.remove("CHAN_EXPLIC").remove("CHANNEL_INPUT").remove("STREAM_CELL");
        p.remove("SUPER_QUIET").card("QUIET").write(dir.file("valley.prj"));
        run_result r = run_pluvo({"valley.prj"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    }
}
