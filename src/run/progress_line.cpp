// The paced progress line (see progress_line.h). Times: model time Julian
// days, wall time s, discharge m3/s (ft3/s with English units).
#include "run/progress_line.h"

#include <cmath>
#include <cstdio>

#include "core/console.h"
#include "core/dates.h"
#include "run/event_control.h"
#include "state/run_state.h"

int choose_progress_style(const run_state& rs, bool terminal) {
    if (rs.quiet) return kProgressNone;
    if (rs.quiet_card) return kProgressMinute;
    if (rs.step_progress || rs.stream_info) return kProgressEveryStep;
    if (terminal) return kProgressLive;
    return rs.calibration_run ? kProgressMinute : kProgressPercent;
}

double run_fraction(const run_state& rs) {
    if (rs.qrm_host) return -1.0;
    // A long-term run ends with its records (the hour after the last one),
    // at TOT_TIME or at END_TIME, whichever comes first.
    double end = rs.long_term ? records_end_time(rs) : rs.end_time;
    if (rs.long_term && rs.end_time > 0.0 && (end <= 0.0 || rs.end_time < end)) end = rs.end_time;
    if (rs.end_time_given && (end <= 0.0 || rs.end_time_card < end)) end = rs.end_time_card;
    // In seconds from the step count: a difference of Julian dates near 2.4e6
    // days is some 5e-5 s off, enough to put a step on a whole percent one
    // step late. Every end lies on a whole second.
    const double span = std::round((end - rs.julian_start) * 86400.0);   // s
    if (!(span > 0.0)) return -1.0;
    const double f = rs.step * rs.dt / span;
    if (!(f > 0.0)) return 0.0;
    return f < 1.0 ? f : 1.0;
}

namespace {

// Whole percent of a fraction of the run done: a share a rounding error
// below a whole percent counts as that percent.
int whole_percent(double fraction) { return static_cast<int>(std::floor(fraction * 100.0 + 1e-9)); }

// Percent bucket of a fraction of the run (kPercentStep wide).
int percent_bucket(double fraction) { return whole_percent(fraction) / kPercentStep; }

// Wall seconds as m:ss, or h:mm:ss from an hour on.
std::string clock_text(double seconds) {
    char buf[32];
    const long s = static_cast<long>(seconds < 0.0 ? 0.0 : seconds + 0.5);
    if (s >= 3600) {
        std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(buf, sizeof buf, "%ld:%02ld", s / 60, s % 60);
    }
    return buf;
}

}  // namespace

bool progress_line_due(const run_state& rs, double fraction, double now) {
    const bool drawn = rs.progress_wall_drawn >= 0.0;
    switch (rs.progress_style) {
        case kProgressEveryStep:
            return true;
        case kProgressLive:
            return !drawn || now - rs.progress_wall_drawn >= kLiveRedrawSeconds;
        case kProgressPercent:
            if (fraction >= 0.0) return percent_bucket(fraction) > rs.progress_bucket;
            [[fallthrough]];   // end not known: paced by the wall clock
        case kProgressMinute:
            return now - (drawn ? rs.progress_wall_drawn : rs.progress_wall_start) >=
                   kQuietLineSeconds;
        default:
            return false;
    }
}

std::string progress_text(const run_state& rs, double fraction, double wall_elapsed) {
    char percent[8] = " --%";
    std::string left = "--";
    if (fraction >= 0.0) {
        std::snprintf(percent, sizeof percent, "%3d%%", whole_percent(fraction));
        if (fraction >= 1.0) {
            left = clock_text(0.0);
        } else if (fraction > 0.0) {
            left = clock_text(wall_elapsed * (1.0 - fraction) / fraction);
        }
    }
    char buf[200];
    const bool cfs = rs.english_units != 0;
    std::snprintf(buf, sizeof buf,
                  "event %2d %s  %2d/%2.2d/%4d %2.2d:%2.2d:%2.2d  wall %s  left %s  Qout=%8.2lf %s",
                  rs.event_index, percent, rs.month, rs.day, rs.year, rs.hour, rs.minute, rs.second,
                  clock_text(wall_elapsed).c_str(), left.c_str(),
                  cfs ? rs.m3_to_ft3 * rs.outlet_flow : rs.outlet_flow, cfs ? "cfs" : "cms");
    return buf;
}

namespace {

void print_line(run_state& rs, double fraction, double now) {
    const std::string text = progress_text(rs, fraction, now - rs.progress_wall_start);
    if (rs.progress_style == kProgressLive) {
        console_show_live_line(text.c_str());
    } else {
        print_message("%s\n", text.c_str());
    }
    rs.progress_wall_drawn = now;
    if (fraction >= 0.0) rs.progress_bucket = percent_bucket(fraction);
    rs.progress_pending = 0;
}

}  // namespace

void show_progress(run_state& rs) {
    const double now = console_wall_seconds();
    if (rs.progress_style < 0) {
        rs.progress_style = choose_progress_style(rs, console_is_terminal());
        rs.progress_wall_start = now;
    }
    const double fraction = run_fraction(rs);
    // The whole run done is shown at once, before the end's own lines.
    const bool at_end = fraction >= 1.0 && rs.progress_style == kProgressLive;
    if (at_end || progress_line_due(rs, fraction, now)) {
        print_line(rs, fraction, now);
    } else {
        rs.progress_pending = 1;
    }
}

void finish_progress(run_state& rs) {
    const double now = console_wall_seconds();
    if (rs.progress_style == kProgressLive) {
        if (rs.calibration_run) {
            console_clear_live_line();   // a study's trials do not leave a line each
            return;
        }
        if (rs.progress_pending) print_line(rs, run_fraction(rs), now);
        console_end_live_line();
    } else if (rs.progress_style == kProgressPercent && rs.progress_pending) {
        // The end's state, unless its percent was printed already.
        const double fraction = run_fraction(rs);
        if (fraction < 0.0 || percent_bucket(fraction) > rs.progress_bucket) print_line(rs, fraction, now);
    }
}
