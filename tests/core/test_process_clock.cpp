// The process clock alone: when a process is due, how its next update moves
// on, its start, and the seconds its steps cover.
#include <gtest/gtest.h>

#include <cmath>

#include "core/dates.h"
#include "core/process_clock.h"

namespace {

constexpr double kDay = 86400.0;            // s
constexpr double kTol = 0.01 / kDay;        // the run's due tolerance, days
const double kT0 = julian_day(2001, 6, 1, 0, 0, 0.0);   // days

TEST(ProcessClock, DueOnlyFromItsNextTimeAndNeverWhenUnsetOrEnded) {
    const struct {
        const char* what;
        double next;   // Julian days
        double now;    // Julian days
        bool due;
    } cases[] = {
        {"at its time", kT0, kT0, true},
        {"a pass after its time", kT0, kT0 + 300.0 / kDay, true},
        {"within the tolerance before", kT0, kT0 - 0.005 / kDay, true},
        {"a second before", kT0, kT0 - 1.0 / kDay, false},
        {"not set", 0.0, kT0, false},
        {"end of the hydromet data", -10.0, kT0, false},
        {"waiting for no event", kNeverDue, kT0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        process_clock k;
        k.set_interval(3600.0);
        k.next = c.next;
        EXPECT_EQ(k.due(c.now, kTol), c.due);
    }
}

TEST(ProcessClock, AdvanceKeepsTheGridOfALateProcess) {
    const double hour = 3600.0 / kDay;   // days
    const struct {
        const char* what;
        double next;       // Julian days, before the step
        double now;        // Julian days, when the process acts
        double interval;   // s
        double expected;   // next update, Julian days
    } cases[] = {
        {"on time", kT0, kT0, 3600.0, kT0 + hour},
        {"late by part of an interval", kT0, kT0 + 0.3 * hour, 3600.0, kT0 + hour},
        {"late by more than two intervals", kT0, kT0 + 2.5 * hour, 3600.0, kT0 + 3.0 * hour},
        {"not set before", 0.0, kT0 + 0.3 * hour, 3600.0, kT0 + 1.3 * hour},
        {"no interval", kT0, kT0 + 0.3 * hour, 0.0, kT0 + 0.3 * hour},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        process_clock k;
        k.set_interval(c.interval);
        k.last = c.next - k.days;
        k.next = c.next;
        k.advance(c.now, kTol);
        EXPECT_EQ(k.last, c.now);
        EXPECT_NEAR(k.next, c.expected, kTol);
        EXPECT_GT(k.next, c.now - kTol);
        // A process with an interval is not due again in the pass it acted.
        if (c.interval > 0.0) {
            EXPECT_FALSE(k.due(c.now, kTol));
        }
    }
}

TEST(ProcessClock, StartsAcrossDayBoundaries) {
    struct calendar {
        int year, month, day, hour, minute;
    };
    const struct {
        const char* what;
        calendar start;
        double interval;   // s
        bool after;        // start_after (acted at the start) or start_at
        calendar next, last;
    } cases[] = {
        {"hourly past midnight and the year", {2000, 12, 31, 23, 0}, 3600.0, true,
         {2001, 1, 1, 0, 0}, {2000, 12, 31, 23, 0}},
        {"hourly at midnight, the last hour the day before", {2001, 3, 1, 0, 0}, 3600.0, false,
         {2001, 3, 1, 0, 0}, {2001, 2, 28, 23, 0}},
        {"across the Julian day's noon turn", {2001, 6, 1, 11, 55}, 600.0, true,
         {2001, 6, 1, 12, 5}, {2001, 6, 1, 11, 55}},
        {"a daily step into a leap day", {2004, 2, 28, 6, 0}, kDay, true,
         {2004, 2, 29, 6, 0}, {2004, 2, 28, 6, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const calendar& s = c.start;
        const double t = julian_day(s.year, s.month, s.day, s.hour, s.minute, 0.0);
        process_clock k;
        k.set_interval(c.interval);
        if (c.after) {
            k.start_after(t);
        } else {
            k.start_at(t);
        }
        for (const auto& [time, want] : {std::pair{k.next, c.next}, std::pair{k.last, c.last}}) {
            int year = 0, month = 0, day = 0, hour = 0, minute = 0;
            double seconds = 0.0;
            julian_to_date(time + 0.5 / kDay, year, month, day, hour, minute, seconds);
            EXPECT_EQ(year, want.year);
            EXPECT_EQ(month, want.month);
            EXPECT_EQ(day, want.day);
            EXPECT_EQ(hour, want.hour);
            EXPECT_EQ(minute, want.minute);
            EXPECT_LT(seconds, 1.0);
        }
        EXPECT_NEAR(k.next - k.last, k.days, kTol);
    }
}

// An hourly process driven by a year of model steps (the run's time from the
// step count): it acts once in every hour, never skips one when the step does
// not divide the hour, and a step that divides the hour gives it whole hours.
TEST(ProcessClock, HourlyProcessOverAYearOfSteps) {
    for (double dt : {5.0, 300.0, 420.0, 3600.0}) {   // model step, s
        SCOPED_TRACE(dt);
        const double dt_days = dt / kDay;
        const long steps = static_cast<long>(365.0 * kDay / dt);
        process_clock k;
        k.set_interval(3600.0);
        k.start_at(kT0);
        long updates = 0;
        long whole_hours = 0;
        double covered = 0.0;   // s
        for (long step = 0; step < steps; ++step) {
            const double now = step * dt_days + kT0;
            if (!k.due(now, kTol)) continue;
            const double elapsed = k.elapsed_seconds(now);
            if (updates > 0) {
                covered += elapsed;
                if (elapsed == 3600.0) ++whole_hours;
            }
            k.advance(now, kTol);
            ++updates;
        }
        EXPECT_EQ(updates, 365 * 24);
        // Late updates stay on the hourly grid: the steps add up to the time
        // from the first update to the last.
        EXPECT_NEAR(covered, (k.last - kT0) * kDay, 1e-3);
        if (std::fmod(3600.0, dt) == 0.0) {
            EXPECT_EQ(whole_hours, updates - 1);
        }
    }
}

TEST(ProcessClock, IntervalsAndStepsInTheRunsRounding) {
    // The hourly processes read their interval as the constant 1/24 day.
    process_clock k;
    k.set_interval(3600.0);
    EXPECT_EQ(k.days, 1.0 / 24.0);
    // A step of 300 s between two Julian days near 2.45e6 is 300 s only to
    // about 4e-5 s; the clock gives the process whole milliseconds.
    const double now = kT0 + 300.0 / kDay;
    ASSERT_NE((now - kT0) * kDay, 300.0) << "the fixture must carry the rounding";
    k.last = kT0;
    EXPECT_EQ(k.elapsed_seconds(now), 300.0);
    // A real fraction of a millisecond is kept.
    EXPECT_NEAR(k.elapsed_seconds(kT0 + 300.0004 / kDay), 300.0004, 5e-5);
}

}  // namespace
