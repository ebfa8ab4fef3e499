// Tests of the run clock: the choice of the time step and output intervals,
// the start clock of the processes, and the clock advance of every pass.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "state/clock.h"
#include "core/dates.h"
#include "core/error.h"
#include "state/run_state.h"

namespace {

// Lets the unique_ptr free a run state through destroy_run_state. Each reset in SetUp, and the end
// of each test, therefore releases the earlier state through that call.
struct run_state_deleter {
    void operator()(run_state* rs) const { destroy_run_state(rs); }
};
using run_state_ptr = std::unique_ptr<run_state, run_state_deleter>;

// A fresh run state with a valid single-event setting of the run-control
// cards, and a clean error record around each test.
class Clock : public ::testing::Test {
protected:
    // Builds a valid single-event setting: a 60 s step, a hydrograph every 1 minute and a map
    // every 60 minutes. The steps-per-write test shows both intervals are in minutes, e.g. int(60
    // / 7 x 1) = 8. Several tests call SetUp again mid-test to start a case from a fresh state.
    void SetUp() override {
        // error_record and current_summary_file are program-wide, so a code or file left by an
        // earlier test would otherwise reach this one.
        error_record = error_info{};
        current_summary_file = nullptr;
        // Replacing the pointer destroys any state made by an earlier SetUp call in the same test.
        rs_.reset(create_run_state());
        ASSERT_NE(rs_, nullptr);
        run_settings& s = rs_->settings;
        s.timestep = 60.0;
        s.hyd_freq = 1.0;
        s.map_freq = 60;
        s.outslope = 0.01;
        s.rows = 3;
        s.cols = 4;
        s.tot_time = 120;
        s.gridsize = 30.0;
        s.latitude = 40.0;
        s.longitude = 105.0;
    }
    // Clears the program-wide record so that a failing case's code is not seen by the next test.
    void TearDown() override { error_record = error_info{}; }

    // check_time_settings with the console captured.
    std::string check() {
        // Returns what check_time_settings printed, so tests can compare the exact warning text
        // and its order.
        testing::internal::CaptureStdout();
        check_time_settings(*rs_);
        return testing::internal::GetCapturedStdout();
    }
    // Same capture for set_start_clock, whose stop messages go to the console.
    std::string start_clock() {
        testing::internal::CaptureStdout();
        set_start_clock(*rs_);
        return testing::internal::GetCapturedStdout();
    }

    // Events 1..n starting at the given times.
    void set_events(std::initializer_list<double> starts) {
        // Event n of the run is stored at event_starts[n - 1]; num_events is set to the number of
        // times given.
        int i = 0;
        for (double t : starts) rs_->event_starts[i++] = t;
        rs_->num_events = i;
    }

    run_state& rs() { return *rs_; }

private:
    run_state_ptr rs_;
};

// Midnight of 1 June 2000 as a Julian day. Clock times are in days, so a 60 s step adds 60 / 86400
// to the time.
const double kDay2000 = julian_day(2000, 6, 1, 0, 0, 0.0);

TEST_F(Clock, ModelTimeStepIsTheSmallerOfTheTwoCards) {
    struct step_case {
        double st_time_step, timestep, dt;
    };
    const step_case cases[] = {
        {0.0, 10.0, 10.0},    // stream step not given
        {0.005, 10.0, 10.0},  // below 0.01 counts as not given
        {5.0, 10.0, 5.0},
        {20.0, 10.0, 10.0},
    };
    // Each case starts from a cleared record, so the code checked is only that case's own.
    for (const step_case& c : cases) {
        error_record = error_info{};
        rs().settings.st_time_step = c.st_time_step;
        rs().settings.timestep = c.timestep;
        check();
        EXPECT_EQ(error_record.code, 0) << c.st_time_step;
        EXPECT_DOUBLE_EQ(rs().dt, c.dt) << c.st_time_step;
    }
}

// The codes show the order of the checks. The model step comes first: 52 for zero, and 280 for a
// value at or below 0.001, negative or NaN. Then the outlet slope: 56 for zero, 281 below 1e-9 or
// NaN. Then, for long-term runs only, the site (57) and the GMT offset (58). A zero model step
// gives 52 even when a stream step is set.
TEST_F(Clock, FailuresStopWithTheirCodeBeforeLaterCopies) {
    struct failure_case {
        const char* what;
        double timestep, st_time_step, outslope, latitude, longitude;
        int long_term, gmt_given;
        int code;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const failure_case cases[] = {
        {"valid single event", 60, 0, 0.01, 0, 0, 0, 0, 0},
        {"valid long term", 60, 0, 0.01, 40, 105, 1, 1, 0},
        {"zero step", 0, 0, 0.01, 40, 105, 0, 0, 52},
        {"step at the limit", 0.001, 0, 0.01, 40, 105, 0, 0, 280},
        {"negative step", -5, 0, 0.01, 40, 105, 0, 0, 280},
        {"stream step with a zero model step", 0, 1.0, 0.01, 40, 105, 0, 0, 52},
        {"step not a number", nan, 0, 0.01, 40, 105, 0, 0, 280},
        {"step just above the limit", 0.0011, 0, 0.01, 40, 105, 0, 0, 0},
        {"no outlet slope", 60, 0, 0.0, 40, 105, 0, 0, 56},
        {"outlet slope below 1e-9", 60, 0, 1e-10, 40, 105, 0, 0, 281},
        {"outlet slope 1e-9", 60, 0, 1e-9, 40, 105, 0, 0, 0},
        {"outlet slope not a number", 60, 0, nan, 40, 105, 0, 0, 281},
        {"long term, tiny latitude", 60, 0, 0.01, 0.005, 105, 1, 1, 57},
        {"long term, zero longitude", 60, 0, 0.01, 40, 0, 1, 1, 57},
        {"long term, southern latitude", 60, 0, 0.01, -33, 150, 1, 1, 57},
        {"long term, western longitude", 60, 0, 0.01, 40, -105, 1, 1, 57},
        {"long term without gmt", 60, 0, 0.01, 40, 105, 1, 0, 58},
        {"single event ignores site and gmt", 60, 0, 0.01, 0, -1, 0, 0, 0},
    };
    for (const failure_case& c : cases) {
        error_record = error_info{};
        run_settings& s = rs().settings;
        s.timestep = c.timestep;
        s.st_time_step = c.st_time_step;
        s.outslope = c.outslope;
        s.latitude = c.latitude;
        s.longitude = c.longitude;
        s.gmt_given = c.gmt_given;
        rs().long_term = c.long_term;
        // Zeroing both copies lets the checks below show how far check_time_settings got before it
        // stopped.
        rs().rows = 0;
        rs().mask_rows = 0;
        check();
        EXPECT_EQ(error_record.code, c.code) << c.what;
        // A time-step failure returns before the grid copy; every failure before the last copy.
        EXPECT_EQ(rs().rows, c.code == 52 || c.code == 280 ? 0 : 3) << c.what;
        // mask_rows is the last copy: it reaches 3 only when every check passed.
        EXPECT_EQ(rs().mask_rows, c.code == 0 ? 3 : 0) << c.what;
    }
}

TEST_F(Clock, StepsPerWriteAreTruncatedButNeverZero) {
    struct interval_case {
        double dt, hyd_freq;
        int map_freq;
        int hydro_steps, map_steps;
    };
    const interval_case cases[] = {
        {7.0, 1.0, 60, 8, 514},          // int(60 / 7 x 1) = 8, int(60 / 7 x 60) = 514
        {60.0, 15.0, 360, 15, 360},
        {10.0, 0.05, 1, 1, 6},           // 0.3 passes: written every pass, not never
        {120.0, 1.0, 1, 1, 1},           // intervals shorter than the step
        {0.01, 1e12, 60, std::numeric_limits<int>::max(), 360000},  // beyond the int range
    };
    for (const interval_case& c : cases) {
        error_record = error_info{};
        rs().settings.timestep = c.dt;
        rs().settings.hyd_freq = c.hyd_freq;
        rs().settings.map_freq = c.map_freq;
        check();
        EXPECT_EQ(error_record.code, 0) << c.dt;
        EXPECT_EQ(rs().hydro_write_steps, c.hydro_steps) << c.dt << " " << c.hyd_freq;
        EXPECT_EQ(rs().map_write_steps, c.map_steps) << c.dt << " " << c.map_freq;
    }
}

// A zero hydrograph interval prints message 55 and defaults to 60 minutes, i.e. 120 steps at 30 s.
// A zero map interval prints its own warning and defaults to 360 minutes, i.e. 720 steps. Both
// warnings follow a leading newline, hydrograph first.
TEST_F(Clock, MissingIntervalsWarnInOrderAndTakeTheirDefaults) {
    rs().settings.timestep = 30.0;
    rs().settings.hyd_freq = 0.0;
    rs().settings.map_freq = 0;
    const std::string out = check();

    // Compares against message 55's table text rather than a copy of it, so the test follows the
    // table.
    const message_entry* hydro_warning = find_message(55);
    ASSERT_NE(hydro_warning, nullptr);
    const std::string map_warning =
        "Warning: Write solution time step not specified, defaulting to 6 hours.\n";
    EXPECT_EQ(out, std::string("\n") + hydro_warning->text + map_warning);
    // 55 is a warning reported at once: nothing is left pending and the run goes on.
    EXPECT_EQ(error_record.code, 0);
    EXPECT_EQ(error_record.stop, 0);
    EXPECT_EQ(rs().hydro_write_steps, 120);   // 60 min at 30 s
    EXPECT_EQ(rs().map_write_steps, 720);     // 360 min at 30 s
}

// A negative hydrograph interval counts as missing. With quiet set, only message 55 is printed;
// the map warning is not. The default hourly interval gives 60 steps at 60 s.
TEST_F(Clock, QuietRunStillReportsTheHydrographWarning) {
    rs().quiet = 1;
    rs().settings.hyd_freq = -1.0;
    rs().settings.map_freq = 0;
    const std::string out = check();
    EXPECT_EQ(out, std::string("\n") + find_message(55)->text);
    EXPECT_EQ(rs().hydro_write_steps, 60);
}

// check_time_settings copies the run-control cards into the run state. qout_cfs becomes
// english_units. The quiet card is stored in quiet_card and leaves quiet at 0.
TEST_F(Clock, RunControlCardsReachTheRunState) {
    run_settings& s = rs().settings;
    s.outrow = 2;
    s.outcol = 3;
    s.gmt = -7.0;
    s.gmt_given = 1;
    s.qout_cfs = 1;
    s.quiet = 1;
    check();
    ASSERT_EQ(error_record.code, 0);
    EXPECT_EQ(rs().rows, 3);
    EXPECT_EQ(rs().cols, 4);
    EXPECT_EQ(rs().mask_rows, 3);
    EXPECT_EQ(rs().mask_cols, 4);
    EXPECT_EQ(rs().tot_time, 120);
    EXPECT_EQ(rs().outrow, 2);
    EXPECT_EQ(rs().outcol, 3);
    EXPECT_DOUBLE_EQ(rs().outslope, 0.01);
    EXPECT_DOUBLE_EQ(rs().cell_size, 30.0);
    EXPECT_DOUBLE_EQ(rs().latitude, 40.0);
    EXPECT_DOUBLE_EQ(rs().gmt, -7.0);
    EXPECT_EQ(rs().gmt_given, 1);
    EXPECT_EQ(rs().english_units, 1);
    EXPECT_EQ(rs().quiet_card, 1);
    EXPECT_EQ(rs().quiet, 0);   // the quiet card does not silence the run
}

// set_start_clock puts the time at the first event. On the first advance_clock pass the time and
// step stay put and only the pass count rises. From the second pass on, step rises by one and time
// is start + step x dt_days.
TEST_F(Clock, FirstPassRunsAtTheStartAndLaterPassesCountSteps) {
    set_events({kDay2000});
    rs().gage_rain = 1;
    check();
    start_clock();
    ASSERT_EQ(error_record.code, 0);
    EXPECT_DOUBLE_EQ(rs().time, kDay2000);
    EXPECT_EQ(rs().julian_start, kDay2000);
    EXPECT_EQ(rs().running, 1);

    advance_clock(rs());
    EXPECT_EQ(rs().time, kDay2000);
    EXPECT_EQ(rs().step, 0);
    EXPECT_EQ(rs().clock_passes, 1);
    EXPECT_EQ(rs().hour, 0);
    EXPECT_EQ(rs().minute, 0);

    // After one counted step the time is start + 60 / 86400 days, which is exactly 1 elapsed
    // minute.
    advance_clock(rs());
    EXPECT_EQ(rs().step, 1);
    EXPECT_EQ(rs().clock_passes, 2);
    EXPECT_EQ(rs().event_steps, 1);
    EXPECT_EQ(rs().chan_steps, 1);
    EXPECT_DOUBLE_EQ(rs().time, kDay2000 + 60.0 / 86400.0);
    EXPECT_DOUBLE_EQ(rs().elapsed_minutes, 1.0);
    EXPECT_EQ(rs().minute, 1);
    EXPECT_EQ(rs().second, 0);
}

// The time is derived as step x dt_days + start, not summed step by step. After 7,000,000 s the
// date is 81 days 26 min 40 s past 1 January 2003: January 31 + February 28 = 59 days, and 81 - 59
// leaves 23 March.
TEST_F(Clock, LongRunHasNoDrift) {
    const double start = julian_day(2003, 1, 1, 0, 0, 0.0);
    rs().julian_start = start;
    rs().time = start;
    rs().dt = 7.0;
    rs().dt_days = 7.0 / 86400.0;
    const int steps = 1000000;
    // steps + 1 calls, because the first pass does not count a step.
    for (int i = 0; i <= steps; ++i) advance_clock(rs());

    EXPECT_EQ(rs().step, steps);
    EXPECT_EQ(rs().time, steps * rs().dt_days + start);
    // Adding the step pass after pass would have drifted away from that value.
    double accumulated = start;
    for (int i = 0; i < steps; ++i) accumulated += rs().dt_days;
    // This holds because repeated addition rounds differently from the single product the clock
    // uses.
    EXPECT_NE(accumulated, rs().time);
    // 7,000,000 s = 81 days 26 min 40 s after the start.
    EXPECT_EQ(rs().month, 3);
    EXPECT_EQ(rs().day, 23);
    EXPECT_EQ(rs().hour, 0);
    EXPECT_EQ(rs().minute, 26);
    EXPECT_EQ(rs().second, 40);
    EXPECT_DOUBLE_EQ(rs().elapsed_minutes, 7000000.0 / 60.0);
}

// The run's leap rule makes 1900 and 2100 leap years like 2000, so only the division by 4 matters.
// days_in_month[2] is the program-wide February length that the clock advance sets for the year.
TEST_F(Clock, DayOfYearCountsFebruaryByTheRunsLeapRule) {
    struct doy_case {
        int year, month, day, day_of_year, february;
    };
    const doy_case cases[] = {
        {2000, 3, 1, 61, 29}, {1900, 3, 1, 61, 29}, {2100, 3, 1, 61, 29},
        {2001, 3, 1, 60, 28}, {2000, 1, 15, 15, 29}, {2001, 1, 15, 15, 28},
        {2000, 12, 31, 366, 29}, {2003, 12, 31, 365, 28},
    };
    for (const doy_case& c : cases) {
        // Through the clock advance: noon of that day.
        rs().clock_passes = 0;
        rs().time = julian_day(c.year, c.month, c.day, 12, 0, 0.0);
        advance_clock(rs());
        EXPECT_EQ(rs().year, c.year);
        EXPECT_EQ(rs().day_of_year, c.day_of_year) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(days_in_month[2], c.february) << c.year;
        EXPECT_EQ(day_of_year_of(c.year, c.month, c.day), c.day_of_year);
    }
}

// step and clock_passes are preset to nonzero values to show that set_start_clock resets them. The
// later event at kDay2000 + 1 does not move the start from the first event.
TEST_F(Clock, SingleEventGageRunStartsEveryProcessAtTheFirstEvent) {
    set_events({kDay2000, kDay2000 + 1.0});
    rs().gage_rain = 1;
    rs().green_ampt = 1;
    rs().chan_explic = 1;
    rs().superlink = 1;
    rs().step = 5;
    rs().clock_passes = 7;
    check();
    start_clock();
    ASSERT_EQ(error_record.code, 0);
    const double d = 60.0 / 86400.0;
    EXPECT_DOUBLE_EQ(rs().dt_days, d);
    // 1.1574074074074074e-7 days is 0.01 s (0.01 / 86400).
    EXPECT_DOUBLE_EQ(rs().time_tolerance, 1.1574074074074074e-7);
    EXPECT_EQ(rs().time, kDay2000);
    EXPECT_EQ(rs().rain_clock.next, kDay2000);
    // Rain's last read is set one step before the start, so its first read falls due at the start.
    // Infiltration and channel routing instead count the start as done and are next due one step
    // later.
    EXPECT_EQ(rs().rain_clock.last, kDay2000 - d);
    EXPECT_EQ(rs().infil_clock.last, kDay2000);
    EXPECT_EQ(rs().infil_clock.next, kDay2000 + d);
    EXPECT_EQ(rs().chan_clock.last, kDay2000);
    EXPECT_EQ(rs().chan_clock.next, kDay2000 + d);
    EXPECT_DOUBLE_EQ(rs().chan_clock.seconds, 60.0);
    EXPECT_EQ(rs().superlink_clock.last, kDay2000);
    EXPECT_EQ(rs().superlink_first_step, 1);
    EXPECT_EQ(rs().next_event_start, kDay2000);
    EXPECT_EQ(rs().rain_state, 0);
    EXPECT_EQ(rs().step, 0);
    EXPECT_EQ(rs().clock_passes, 0);
    EXPECT_EQ(rs().julian_start, kDay2000);
}

TEST_F(Clock, UniformRainKeepsItsCardStartAndCountsItsRainSteps) {
    const double start = julian_day(2005, 6, 15, 14, 30, 0.0);
    rs().uniform_rain = 1;
    rs().uniform_rain_duration = 30;
    // The year, time and first event start stand for the START_DATE and START_TIME cards; the next
    // test leaves them unset.
    rs().year = 2005;
    rs().time = start;
    rs().event_starts[0] = start;
    check();
    start_clock();
    ASSERT_EQ(error_record.code, 0);
    EXPECT_EQ(rs().time, start);
    EXPECT_EQ(rs().num_periods, 30);   // 30 min of 60 s steps
    EXPECT_EQ(rs().rain_state, 1);
    EXPECT_EQ(rs().uniform_steps, 1);
    EXPECT_EQ(rs().event_index, 1);
    EXPECT_EQ(rs().next_event_start, start);
}

// Without a start date, set_start_clock prints its own message and sets stop and running to 0,
// leaving the code at 0.
TEST_F(Clock, UniformRainWithoutStartDateStops) {
    rs().uniform_rain = 1;
    rs().uniform_rain_duration = 30;
    check();
    const std::string out = start_clock();
    EXPECT_EQ(out,
              "You did not specify the starting date and time in the\n"
              "project file.  You must do this for simulations with\n"
              "uniform precipitation using the START_DATE and START_TIME\n"
              "cards.  Edit the project file.   Program terminated.\n\n");
    EXPECT_EQ(error_record.code, 0);   // reported by the step itself
    EXPECT_EQ(error_record.stop, 1);
    EXPECT_EQ(rs().running, 0);
}

// A long-term run starts at the meteorological data start, 2001-05-01 06:00, and ends at the data
// end. The meteorological clock is next due at that start, its last read set one hour (1/24 day)
// earlier; evapotranspiration starts at the data start and is next due an hour later.
TEST_F(Clock, LongTermRunStartsAtTheDataOrAtTheGivenDate) {
    const double data_start = julian_day(2001, 5, 1, 6, 0, 0.0);
    const double e1 = julian_day(2001, 5, 3, 0, 0, 0.0);
    const double e2 = julian_day(2001, 5, 10, 0, 0, 0.0);
    const double e3 = julian_day(2001, 5, 20, 0, 0, 0.0);
    auto set_long_term = [&](run_state& r) {
        r.long_term = 1;
        r.gage_rain = 1;
        r.inf_redist = 1;
        r.et_calc_penman = 1;
        r.hmet_start_year = 2001;
        r.hmet_start_month = 5;
        r.hmet_start_day = 1;
        r.hmet_start_hour = 6;
        r.hmet_end_year = 2001;
        r.hmet_end_month = 9;
        r.hmet_end_day = 30;
        r.hmet_end_hour = 23;
        r.settings.gmt_given = 1;
    };
    set_long_term(rs());
    set_events({e1, e2, e3});
    check();
    ASSERT_EQ(error_record.code, 0);
    start_clock();
    ASSERT_EQ(error_record.code, 0);
    const double d = 60.0 / 86400.0;
    EXPECT_EQ(rs().time, data_start);
    EXPECT_EQ(rs().start_hhmm, 600);
    EXPECT_EQ(rs().start_yyyymmdd, 20010501);
    EXPECT_EQ(rs().julian_end, julian_day(2001, 9, 30, 23, 0, 0.0));
    EXPECT_EQ(rs().start_date_given, 0);
    // Dry at the start: rain and infiltration wait for the first event.
    EXPECT_EQ(rs().rain_clock.next, e1);
    EXPECT_EQ(rs().rain_clock.last, e1 - d);
    EXPECT_EQ(rs().infil_clock.last, e1);
    EXPECT_EQ(rs().hmet_clock.next, data_start);
    EXPECT_DOUBLE_EQ(rs().hmet_clock.last, data_start - 1.0 / 24.0);
    EXPECT_EQ(rs().et_clock.last, data_start);
    EXPECT_DOUBLE_EQ(rs().et_clock.next, data_start + 1.0 / 24.0);
    EXPECT_EQ(rs().next_event_start, e1);

    // Water on the surface or exfiltrating cells at the start: rain and
    // infiltration start at once.
    for (int* (*flag)(run_state&) : {+[](run_state& r) { return &r.surface_water_present; },
                                     +[](run_state& r) { return &r.exfiltration; }}) {
        // Each flag is tried on a fresh state, so the other flag stays 0.
        SetUp();
        set_long_term(rs());
        set_events({e1, e2, e3});
        *flag(rs()) = 1;
        check();
        start_clock();
        EXPECT_EQ(rs().rain_clock.next, data_start);
        EXPECT_EQ(rs().infil_clock.last, data_start);
        EXPECT_EQ(rs().et_clock.last, data_start);
    }

    // A start date between events 2 and 3: the run starts with event 3.
    SetUp();
    set_long_term(rs());
    set_events({e1, e2, e3});
    rs().settings.start_date[0] = 2001;
    rs().settings.start_date[1] = 5;
    rs().settings.start_date[2] = 15;
    rs().settings.start_time[0] = 8;
    rs().settings.start_time[1] = 30;
    check();
    start_clock();
    ASSERT_EQ(error_record.code, 0);
    const double given = julian_day(2001, 5, 15, 8, 30, 0.0);
    EXPECT_EQ(rs().start_date_given, 1);
    EXPECT_EQ(rs().time, given);
    EXPECT_EQ(rs().julian_start, given);
    EXPECT_EQ(rs().start_hhmm, 830);
    EXPECT_EQ(rs().start_yyyymmdd, 20010515);
    EXPECT_EQ(rs().first_event_index, 3);
    EXPECT_EQ(rs().event_index, 2);
    EXPECT_EQ(rs().next_event_start, e3);
    EXPECT_EQ(rs().rain_clock.last, e3);
    EXPECT_EQ(rs().rain_clock.next, e3 + d);
    EXPECT_EQ(rs().infil_clock.last, e3);
    EXPECT_EQ(rs().et_clock.next, given);
    // The evapotranspiration clock is stepped from the given start, one model step before it, not
    // the hourly offset used for the data start.
    EXPECT_EQ(rs().et_clock.last, given - d);
}

// A full table of kMaxEvents events, all before 2001, with a start date of 1 January 2001, leaves
// no event for the run to start at.
TEST_F(Clock, StartDateAfterEveryEventOfAFullTableIsRefused) {
    rs().long_term = 1;
    rs().gage_rain = 1;
    rs().inf_redist = 1;
    rs().chan_explic = 1;
    rs().hmet_start_year = 1990;
    rs().hmet_start_month = 1;
    rs().hmet_start_day = 1;
    rs().settings.gmt_given = 1;
    for (int i = 0; i < core_state::kMaxEvents; ++i) rs().event_starts[i] = kDay2000 - 5000 + i;
    rs().num_events = core_state::kMaxEvents;
    // Data lies right behind the event table: a read past its end would not give 0.
    rs().precip_dates[0][0] = 2001;
    rs().precip_dates[0][1] = 7;
    rs().settings.start_date[0] = 2001;
    rs().settings.start_date[1] = 1;
    rs().settings.start_date[2] = 1;
    check();
    std::string out = start_clock();
    // No event starts at or after the date: the run stops with a message
    // instead of starting from an event behind the table.
    EXPECT_EQ(error_record.code, kErrorPrinted);
    // The printed message names the refused year.
    EXPECT_NE(out.find("2001"), std::string::npos) << out;
    EXPECT_EQ(rs().running, 0);
    // Events the run does not have start at a time never reached.
    EXPECT_EQ(event_start_time(rs(), core_state::kMaxEvents + 1), kNeverDue);
    EXPECT_EQ(event_start_time(rs(), 0), kNeverDue);
    // Event kMaxEvents is the table's last entry, the one filled with kDay2000 - 5000 + 1999.
    EXPECT_EQ(event_start_time(rs(), core_state::kMaxEvents), kDay2000 - 5000 + 1999);
}

// With qrm_host and qrm_mode set, the run starts at the event given by qrm_event_num: event 2
// here, at e2. Every process clock is set from e2 as in a single-event run.
TEST_F(Clock, HostEventCallStartsAtTheRequestedEventOrStops) {
    const double e1 = kDay2000, e2 = kDay2000 + 3.0;
    set_events({e1, e2});
    rs().gage_rain = 1;
    rs().chan_explic = 1;
    rs().green_ampt = 1;
    rs().qrm_host = 1;
    rs().qrm_mode = 1;
    rs().qrm_event_num = 2;
    check();
    start_clock();
    ASSERT_EQ(error_record.code, 0);
    const double d = 60.0 / 86400.0;
    EXPECT_EQ(rs().time, e2);
    EXPECT_EQ(rs().next_event_start, e2);
    EXPECT_EQ(rs().rain_clock.next, e2);
    EXPECT_EQ(rs().rain_clock.last, e2 - d);
    EXPECT_EQ(rs().infil_clock.last, e2);
    EXPECT_EQ(rs().infil_clock.next, e2 + d);
    EXPECT_EQ(rs().chan_clock.last, e2);
    EXPECT_EQ(rs().chan_clock.next, e2 + d);

    // Requests beyond the two events, and 0 or negative ones, each get a fresh state. Each prints
    // "QRM requested event N", stops with kErrorPrinted and clears running.
    for (int requested : {3, 0, -1}) {
        SetUp();
        set_events({e1, e2});
        rs().gage_rain = 1;
        rs().qrm_host = 1;
        rs().qrm_mode = 1;
        rs().qrm_event_num = requested;
        check();
        const std::string out = start_clock();
        EXPECT_EQ(error_record.code, kErrorPrinted) << requested;
        EXPECT_NE(out.find("QRM requested event " + std::to_string(requested)), std::string::npos)
            << out;
        EXPECT_EQ(rs().running, 0) << requested;
    }
}

// With Richards infiltration, infiltration runs hourly (3600 s), or at the groundwater step when
// that is shorter, and groundwater at its own step. With Green-Ampt redistribution, infiltration
// takes the 60 s model step, and groundwater follows it only when Deardorff evapotranspiration is
// off.
TEST_F(Clock, GroundwaterAndRichardsIntervals) {
    struct interval_case {
        const char* what;
        int richards, et;
        double gw_timestep;
        double infil_seconds, gw_seconds;
    };
    const interval_case cases[] = {
        // Long-term Richards without surface water: hourly, or the shorter groundwater step.
        {"richards, long groundwater step", 1, 1, 7200.0, 3600.0, 7200.0},
        {"richards, short groundwater step", 1, 1, 900.0, 900.0, 900.0},
        // Without evapotranspiration groundwater follows a shorter infiltration step.
        {"green-ampt redistribution, no ET", 0, 0, 7200.0, 60.0, 60.0},
        {"green-ampt redistribution with ET", 0, 1, 7200.0, 60.0, 7200.0},
    };
    for (const interval_case& c : cases) {
        // A fresh state per case, so flags from the earlier case do not remain.
        SetUp();
        rs().long_term = 1;
        rs().settings.gmt_given = 1;
        rs().gage_rain = 1;
        rs().groundwater = 1;
        rs().gw_timestep = c.gw_timestep;
        rs().inf_richards = c.richards;
        rs().inf_redist = !c.richards;
        rs().et_calc_deardorff = c.et;
        rs().hmet_start_year = 2001;
        rs().hmet_start_month = 5;
        rs().hmet_start_day = 1;
        set_events({julian_day(2001, 5, 3, 0, 0, 0.0)});
        check();
        start_clock();
        ASSERT_EQ(error_record.code, 0) << c.what;
        EXPECT_DOUBLE_EQ(rs().infil_clock.seconds, c.infil_seconds) << c.what;
        EXPECT_DOUBLE_EQ(rs().gw_clock.seconds, c.gw_seconds) << c.what;
        EXPECT_EQ(rs().gw_clock.last, rs().time) << c.what;
        // The groundwater clock starts at the run time and is next due one groundwater step later,
        // converted from seconds to days.
        EXPECT_DOUBLE_EQ(rs().gw_clock.next, rs().time + c.gw_seconds / 86400.0) << c.what;
    }
}

// Without lakes, a dry long-term channel waits for the first event. A lake whose initial level
// stands above its minimum puts water in the channel, so routing starts at the data start. The
// channel step is at least 60 s even though the model step is 30 s here.
TEST_F(Clock, ChannelLakeAboveItsMinimumRoutesFromTheStart) {
    const double data_start = julian_day(2001, 5, 1, 0, 0, 0.0);
    const double e1 = julian_day(2001, 5, 3, 0, 0, 0.0);
    rs().long_term = 1;
    rs().settings.gmt_given = 1;
    rs().gage_rain = 1;
    rs().inf_redist = 1;
    rs().chan_explic = 1;
    rs().hmet_start_year = 2001;
    rs().hmet_start_month = 5;
    rs().hmet_start_day = 1;
    rs().settings.timestep = 30.0;
    set_events({e1});
    check();
    start_clock();
    // Without lakes a dry long-term channel waits for the first event.
    EXPECT_EQ(rs().chan_clock.last, e1);
    EXPECT_EQ(rs().channel_has_water, 0);

    rs().channel_lakes = 1;
    rs().num_channel_lakes = 2;
    // Entry 0 of each level array is unused; lakes are numbered from 1.
    rs().lake_initwse = {0.0, 100.0, 105.0};
    rs().lake_minwse = {0.0, 101.0, 104.0};   // the second lake stands above its minimum
    // start_clock is called again on the same state without a new check, so the earlier settings
    // still hold.
    start_clock();
    EXPECT_EQ(rs().channel_has_water, 1);
    EXPECT_DOUBLE_EQ(rs().chan_clock.seconds, 60.0);   // at least 60 s
    EXPECT_EQ(rs().chan_clock.last, data_start);
    EXPECT_DOUBLE_EQ(rs().chan_clock.next, data_start + 60.0 / 86400.0);

    // A lake count beyond the level arrays reads only what they hold.
    rs().num_channel_lakes = 50;
    rs().channel_has_water = 0;
    start_clock();
    EXPECT_EQ(rs().channel_has_water, 1);
}

}  // namespace
