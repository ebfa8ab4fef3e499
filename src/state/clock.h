// Run clock: time step and output intervals, start clock, clock advance.
//
// Model time is a Julian day number with fraction (the day turns at noon);
// process intervals are seconds. The clock is always computed from the step
// counter, time = step x dt_days + julian_start, never by adding dt_days
// pass after pass, so a long run does not drift.
#pragma once
#include "core/core_state.h"
#include "core/process_clock.h"

struct run_state;

// Every process keeps a process_clock (core/process_clock.h); a few
// sub-steps keep a bare last and next update time (Julian days). The run's
// time and due-test tolerance (0.01 s) decide when they act.
inline bool process_due(const core_state& c, double next) {
    return clock_due(next, c.time, c.time_tolerance);
}
inline bool process_due(const core_state& c, const process_clock& k) {
    return k.due(c.time, c.time_tolerance);
}

// After a process acted at the current time (see clock_advance); `interval`
// days.
inline void advance_process_clock(const core_state& c, double& last, double& next,
                                  double interval) {
    clock_advance(last, next, interval, c.time, c.time_tolerance);
}
inline void advance_process_clock(const core_state& c, process_clock& k) {
    k.advance(c.time, c.time_tolerance);
}

// Seconds a process step covers: from its last update time `last` (Julian
// days) to the current time, without the rounding of the Julian days.
inline double process_elapsed_seconds(const core_state& c, double last) {
    return clock_elapsed_seconds(last, c.time);
}
inline double process_elapsed_seconds(const core_state& c, const process_clock& k) {
    return k.elapsed_seconds(c.time);
}

// Days of each month, entry 0 unused (months count from 1). Program-wide; the
// February entry is rewritten (28 or 29) by every day-of-year computation.
extern int days_in_month[13];

// February of `year` has 29 days when (year - 1900) % 4 == 0 (1900 and 2100
// count as leap years). Sets days_in_month[2] and returns the day of the year.
int day_of_year_of(int year, int month, int day);

// Chooses the model time step (s) and the output intervals (passes) and
// copies the run-control cards into the run state; leaves a code on failure
// (52 time step, 240 a long-term step above the hour of the hydromet
// records, 56 outlet slope, 57 latitude/longitude, 58 gmt; 55 is reported
// at once as a warning).
void check_time_settings(run_state& rs);

// Fixes the start time and the first update time of every process; prints its
// own message and sets code 4000 on failure.
void set_start_clock(run_state& rs);

// Refuses (catalogue code kErrorEndBeforeStart) an END_TIME card that is not
// later than the start of the run; called by set_start_clock.
void check_end_after_start(run_state& rs);

// Moves the clock at the start of every pass of the time loop (the first pass
// keeps the start time) and sets the calendar fields.
void advance_clock(run_state& rs);

// Julian start time of precipitation event i (1-based) from the event table;
// kNeverDue for an event the run does not have.
double event_start_time(const run_state& rs, int i);

// Refuses a start date that lies after the start of the last event: prints
// a message naming the date, sets code 4000 and returns false. True when an
// event starts at or after the date (or no start date was given).
bool check_start_date_event(run_state& rs);
