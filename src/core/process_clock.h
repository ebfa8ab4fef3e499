// Update clock of a process: its interval, and the times it last acted and
// acts next.
//
// Times are Julian days with fraction; intervals are kept in seconds and in
// days (seconds / 86400), the two the processes' code reads. A process is due
// in the first pass at or after its next time, within a tolerance the caller
// gives (the run's is 0.01 s), so a model step that does not divide the
// interval, or a start off the process's grid, delays an update to the
// following pass but never skips it; its own step is then the time elapsed
// since its last update.
#pragma once
#include <cmath>

// Update time of a process that waits for nothing that will come (a clock
// pointed at the start of an event after the last one), Julian days.
constexpr double kNeverDue = 1.0e30;

// Seconds of `seconds` taken to the whole millisecond when within 1e-4 s of
// one. Julian days near 2.45e6 carry a rounding of up to about 4e-5 s, so a
// difference of two clock times is a whole number of milliseconds (every
// time step and start given in the cards is) only to that rounding.
inline double snap_to_millisecond(double seconds) {
    const double ms = std::nearbyint(seconds * 1000.0) / 1000.0;
    const double d = seconds - ms;
    return (d < 1.0e-4 && d > -1.0e-4) ? ms : seconds;
}

// True when an update at `next` (Julian days) is due at `now` (Julian days),
// within `tolerance` (days). A next time of 0 (a clock not yet set), a
// negative one (the end of the hydromet data) or kNeverDue is never due.
inline bool clock_due(double next, double now, double tolerance) {
    return next > 0.0 && next < kNeverDue && now > next - tolerance;
}

// After a process acted at `now` (Julian days): last = now; next (Julian
// days) moves on by whole intervals (`interval`, days) past now. A process
// that acted on its time (within `tolerance`, days) takes now + interval, as
// exact as the run's clock; one that acted late keeps its own grid of update
// times (next + k x interval), so that the late pass does not shift every
// later update.
inline void clock_advance(double& last, double& next, double interval, double now,
                          double tolerance) {
    const bool on_time = next - now < tolerance && now - next < tolerance;
    last = now;
    if (on_time || !(interval > 0.0) || next <= 0.0 || next >= kNeverDue) {
        next = now + (interval > 0.0 ? interval : 0.0);
        return;
    }
    next += interval;
    if (next <= now + tolerance) {
        // A step longer than the interval: the next update is the first grid
        // time after now.
        double k = static_cast<double>(
            static_cast<long long>((now + tolerance - next) / interval));
        next += k * interval;
        while (next <= now + tolerance) next += interval;
    }
}

// Seconds from `last` to `now` (both Julian days), without the rounding of
// the Julian days.
inline double clock_elapsed_seconds(double last, double now) {
    return snap_to_millisecond((now - last) * 86400.0);
}

struct process_clock {
    double seconds = 0.0;   // update interval, s
    double days = 0.0;      // the same interval, days (seconds / 86400)
    double last = 0.0;      // time of the last update, Julian days
    double next = 0.0;      // time of the next update, Julian days (0: not set;
                            // negative or kNeverDue: never due)

    // Interval of `interval_seconds` (s), kept in seconds and days.
    void set_interval(double interval_seconds) {
        seconds = interval_seconds;
        days = interval_seconds / 86400.0;
    }
    // As if the process had just acted at `t` (Julian days): last = t, the
    // next update one interval later.
    void start_after(double t) {
        last = t;
        next = t + days;
    }
    // First update at `t` (Julian days), the last one interval before it.
    void start_at(double t) {
        next = t;
        last = t - days;
    }
    // Due at `now` (Julian days) within `tolerance` (days).
    bool due(double now, double tolerance) const { return clock_due(next, now, tolerance); }
    // The process acted at `now` (Julian days; `tolerance` days): see
    // clock_advance.
    void advance(double now, double tolerance) { clock_advance(last, next, days, now, tolerance); }
    // Seconds since the last update at `now` (Julian days).
    double elapsed_seconds(double now) const { return clock_elapsed_seconds(last, now); }
};
