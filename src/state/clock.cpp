// Run clock: the model time step and output intervals chosen after the
// project is read, the start time and first update time of every process set
// just before the time loop, and the clock advance of every pass.
#include "state/clock.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include "core/dates.h"
#include "core/error.h"
#include "core/run_options.h"
#include "state/run_state.h"

int days_in_month[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

namespace {

constexpr double kSecondsPerDay = 86400.0;
constexpr double kHourSeconds = 3600.0;
constexpr double kTimeTolerance = 1.1574074074074074e-7;  // 0.01 s in days
constexpr double kDefaultHydFreq = 60.0;          // hydrograph interval when not given, min
constexpr int kDefaultMapFreq = 360;              // map interval when not given, min

// "yyyy-mm-dd hh:mm" of a Julian date, for messages.
void format_date_minute(double julian, char* out, std::size_t size) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
    julian_to_date(julian, year, month, day, hour, minute, seconds);
    std::snprintf(out, size, "%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
}

// Number of passes of `dt` seconds in `minutes`, int(60 / dt x minutes) as
// the interval rule has it, but never below 1 (an interval shorter than the
// time step writes every pass instead of never) and never beyond INT_MAX.
int passes_per_interval(double dt, double minutes) {
    const double passes = 60.0 / dt * minutes;
    if (!(passes >= 1.0)) return 1;
    if (passes >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(passes);
}

// int(x) for a count that must be a non-negative int: NaN and negatives give
// 0, values beyond the int range INT_MAX.
int count_of(double x) {
    if (!(x > 0.0)) return 0;
    if (x >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(x);
}

// Prints an error text on the console and into the summary file, then leaves
// code 4000 for the run driver.
void fail_with_message(const char* text) {
    write_report_text(current_summary_file, text);
    error_record.code = kErrorPrinted;
}

// 1 when an infiltration scheme with its own clock is on.
bool infiltration_on(const run_state& rs) {
    return rs.green_ampt || rs.inf_redist || rs.inf_layered_soil || rs.inf_richards;
}

// Some cell exfiltrates at the start (marked by the Richards set-up or by the
// initial state; both flags are read until the two are one member).
bool exfiltrating(const run_state& rs) {
    return rs.exfiltration != 0;
}

bool evapotranspiration_on(const run_state& rs) {
    return rs.et_calc_penman || rs.et_calc_deardorff;
}

// Step 1 of the start clock: the nominal start, and in a long-term run the
// end of the data and a start date given by card. Returns the nominal start.
double nominal_start(run_state& rs) {
    if (rs.long_term) {
        const double start =
            julian_day(rs.hmet_start_year, rs.hmet_start_month, rs.hmet_start_day,
                       rs.hmet_start_hour, 0, 0.0);
        rs.start_hhmm = rs.hmet_start_hour * 100;
        rs.start_yyyymmdd = rs.hmet_start_year * 10000 + rs.hmet_start_month * 100 +
                            rs.hmet_start_day;
        rs.julian_end = julian_day(rs.hmet_end_year, rs.hmet_end_month, rs.hmet_end_day,
                                   rs.hmet_end_hour, 0, 0.0);
        const run_settings& s = rs.settings;
        if (s.start_date[0] != 0) {
            rs.start_date_given = 1;
            rs.year = s.start_date[0];
            rs.month = s.start_date[1];
            rs.day = s.start_date[2];
            rs.hour = s.start_time[0];
            rs.minute = s.start_time[1];
            rs.second = 0;
            rs.start_hhmm = rs.hour * 100 + rs.minute;
            rs.start_yyyymmdd = rs.year * 10000 + rs.month * 100 + rs.day;
            rs.time = julian_day(rs.year, rs.month, rs.day, rs.hour, rs.minute, 0.0);
            // First event that does not start before the given date; one past
            // the last event when every event starts earlier.
            const int n = std::min(rs.num_events, core_state::kMaxEvents);
            int first = 1;
            while (first <= n && event_start_time(rs, first) < rs.time) ++first;
            rs.first_event_index = first;
        }
        return start;
    }
    // Single-event run: the first event, or with uniform rain the start that
    // the START_DATE and START_TIME cards gave when the project was read.
    return rs.uniform_rain ? rs.time : event_start_time(rs, 1);
}

// The start of the event the host asks for; false (message, code 4000) when
// the precipitation file has no such event.
bool host_event_start(const run_state& rs, double& start) {
    const int requested = rs.qrm_event_num;
    const int n = std::min(rs.num_events, core_state::kMaxEvents);
    if (requested < 1 || requested > n) {
        char text[200];
        std::snprintf(text, sizeof(text),
                      "Error: QRM requested event %d, but the precipitation file holds %d "
                      "events.\n",
                      requested, rs.num_events);
        fail_with_message(text);
        return false;
    }
    start = event_start_time(rs, requested);
    return true;
}

}  // namespace

double event_start_time(const run_state& rs, int i) {
    // Uniform rain is one event at the start, whatever the event count says.
    const int count = rs.uniform_rain ? std::max(rs.num_events, 1) : rs.num_events;
    if (i < 1 || i > core_state::kMaxEvents || i > count) return kNeverDue;
    return rs.event_starts[i - 1];
}

int day_of_year_of(int year, int month, int day) {
    days_in_month[2] = ((year - 1900) % 4 == 0) ? 29 : 28;
    int total = day;
    const int last = std::min(month, 13);
    for (int m = 1; m < last; ++m) total += days_in_month[m];
    return total;
}

void check_time_settings(run_state& rs) {
    const run_settings& s = rs.settings;

    // 1-2: the model time step, s (a NaN step is refused like a zero one)
    rs.dt = (s.st_time_step < 0.01) ? s.timestep : std::min(s.st_time_step, s.timestep);
    if (!(rs.dt > 0.001)) {
        // A step that is not 0 but too short is named by its value.
        if (rs.dt == 0.0) {
            error_record.code = 52;
        } else {
            char value[32];
            std::snprintf(value, sizeof value, "%g", rs.dt);
            set_error(280, value);
        }
        return;
    }
    // A long-term run takes one hydromet record per hour: a longer step
    // would pass over records.
    if (rs.long_term && rs.dt > kHourSeconds + 0.01) {
        set_error_numbers(240, static_cast<int>(std::ceil(rs.dt)));
        return;
    }

    // 3
    rs.rows = s.rows;
    rs.cols = s.cols;
    rs.tot_time = s.tot_time;

    // 4: hydrograph and time-series interval, min
    double hyd_freq = s.hyd_freq;
    if (!(hyd_freq > 0.0)) {
        error_record.code = 55;
        report_error(error_record);   // a warning: the run goes on
        hyd_freq = kDefaultHydFreq;
    }
    rs.hydro_write_steps = passes_per_interval(rs.dt, hyd_freq);

    // 5: map interval, whole minutes (0: not given; the project reader refuses a negative one)
    int map_freq = s.map_freq;
    if (map_freq <= 0) {
        map_freq = kDefaultMapFreq;
        const char* text = "Warning: Write solution time step not specified, defaulting to 6 hours.\n";
        book_warning(text);
        if (!rs.quiet && run_options.process_index == 0) print_message(text);
    }
    rs.map_write_steps = passes_per_interval(rs.dt, map_freq);
    rs.map_interval_seconds = 60.0 * map_freq;

    // 6: outlet
    rs.outrow = s.outrow;
    rs.outcol = s.outcol;
    rs.outslope = s.outslope;
    if (!(rs.outslope >= 1e-9)) {
        if (rs.outslope == 0.0) {
            error_record.code = 56;   // the card was left out (or gave 0)
        } else {
            char value[32];
            std::snprintf(value, sizeof value, "%g", rs.outslope);
            set_error(281, value);
        }
        return;
    }

    // 7: site and cell size
    rs.latitude = s.latitude;
    rs.longitude = s.longitude;
    rs.cell_size = s.gridsize;
    if (rs.long_term && (!(rs.latitude >= 0.01) || !(rs.longitude >= 0.01))) {
        error_record.code = 57;
        return;
    }

    // 8: time zone, units of reported flows, quiet card
    rs.gmt = s.gmt;
    rs.gmt_given = s.gmt_given;
    rs.english_units = s.qout_cfs;
    rs.quiet_card = s.quiet;
    if (rs.long_term && !rs.gmt_given) {
        error_record.code = 58;
        return;
    }

    // 9: the mask grid is sized from this copy
    rs.mask_rows = rs.rows;
    rs.mask_cols = rs.cols;
}

namespace {

// The times the process clocks start from (Julian days) and whether the
// processes start at once.
struct clock_starts {
    double nominal = 0.0;     // the run's nominal start
    double e1 = 0.0;          // start of the first event of the precipitation file
    double e_first = 0.0;     // start of the first event at or after the start date
    double host_start = 0.0;  // start of the event the host asks for
    double t = 0.0;           // the run's start time
    int first = 0;            // index of the first event at or after the start date
    bool start_now = false;   // processes start at once, not at the first event
};

// The rain clock (and the nutrients' copy of it) from the start times `c`:
// its first step at the start, or at the first event, one step after the
// start date's event in a long-term run, at the start when the host runs an
// event.
void start_rain_clock(run_state& rs, const clock_starts& c) {
    process_clock& k = rs.rain_clock;
    k.set_interval(rs.settings.timestep);
    if (rs.qrm_mode) {
        k.start_at(c.t);
    } else if (rs.long_term && rs.start_date_given) {
        k.start_after(c.e_first);
    } else {
        k.start_at(c.start_now ? c.t : c.e1);
    }
    if (rs.nsm_on) rs.nsm_rain_clock = k;
}

// The hydrometeorology clock of a long-term run: hourly records from the start.
void start_hydromet_clock(run_state& rs, const clock_starts& c) {
    if (!rs.long_term) return;
    rs.hmet_clock.set_interval(kHourSeconds);
    rs.hmet_clock.start_at(c.t);
}

// The infiltration clock from the start times `c`: the model step, or in a
// long-term run at rest with Richards hourly (the groundwater step when
// shorter); the host's event steps at the model step.
void start_infiltration_clock(run_state& rs, const clock_starts& c) {
    if (!infiltration_on(rs)) return;
    const double t = c.t;
    process_clock& k = rs.infil_clock;
    double interval = rs.settings.timestep;   // s
    if (rs.inf_richards && rs.long_term && !exfiltrating(rs) &&
        !rs.surface_water_present) {
        interval = kHourSeconds;
        if (rs.groundwater && rs.gw_timestep < interval) interval = rs.gw_timestep;
    }
    k.set_interval(interval);
    if (c.start_now || rs.inf_richards) {
        k.start_after(t);
        if (rs.inf_redist) rs.redist_started = 1;
    } else {
        k.start_after(rs.start_date_given ? c.e_first : c.e1);
    }
    if (rs.qrm_mode) {
        k.last = t;
        k.next = t + rs.dt_days;
    }
}

// The groundwater clock from the start: its own step, or the infiltration
// clock's when that is shorter and no evapotranspiration drives the aquifer.
void start_groundwater_clock(run_state& rs, const clock_starts& c) {
    if (!rs.groundwater) return;
    process_clock& k = rs.gw_clock;
    k.set_interval(rs.gw_timestep);
    k.start_after(c.t);
    if (infiltration_on(rs) && !evapotranspiration_on(rs) &&
        rs.infil_clock.seconds < k.seconds) {
        k.seconds = rs.infil_clock.seconds;
        k.days = rs.infil_clock.days;
        k.start_after(c.t);
    }
}

// The Sacramento clock: hourly from the start.
void start_sacramento_clock(run_state& rs, const clock_starts& c) {
    if (!rs.sacramento) return;
    rs.sac_clock.set_interval(kHourSeconds);
    rs.sac_clock.next = c.t;
}

// The evapotranspiration clock from the start times `c`: the infiltration
// clock's when the processes start at once, else hourly from the next
// hydrometeorology update; from the start (one model step before it) when
// a start date is given.
void start_evapotranspiration_clock(run_state& rs, const clock_starts& c) {
    if (!evapotranspiration_on(rs)) return;
    process_clock& k = rs.et_clock;
    if (c.start_now) {
        k = rs.infil_clock;
    } else {
        k.set_interval(kHourSeconds);
        k.start_after(rs.hmet_clock.next);
    }
    if (rs.start_date_given) {
        k.next = c.t;
        k.last = c.t - rs.dt_days;
    }
}

// The start of the first precipitation event, or the uniform rain's steps
// from the run's start, from the start times `c`.
void start_precipitation_events(run_state& rs, const clock_starts& c) {
    const run_settings& s = rs.settings;
    if (!rs.uniform_rain) {
        if (rs.qrm_mode) {
            rs.next_event_start = c.host_start;
        } else if (rs.start_date_given) {
            rs.next_event_start = c.e_first;
            rs.event_index = c.first - 1;
        } else {
            rs.next_event_start = c.e1;
        }
        rs.rain_state = 0;
    } else {
        rs.rain_state = 1;
        rs.event_runoff = 1;
        rs.uniform_steps = 1;
        rs.event_index = 1;
        rs.num_periods = count_of(rs.uniform_rain_duration * 60.0 / s.timestep);
        rs.next_event_start = c.t;
    }
    rs.precip_next = rs.next_event_start;
    if (rs.gage_rain || rs.uniform_rain) rs.precip_step = 1;
}

// The channel routing clock (and the copies of the channel's transport,
// nutrients and groundwater) from the start times `c`: at once when a lake
// starts above its outlet level or the host runs an event.
void start_channel_clock(run_state& rs, const clock_starts& c) {
    if (!rs.chan_explic) return;
    const double t = c.t;
    process_clock& k = rs.chan_clock;
    k.set_interval(rs.dt);
    if (rs.start_date_given) {
        k.start_after(c.e_first);
    } else {
        k.start_after((rs.long_term && !rs.channel_has_water) ? c.e1 : c.nominal);
    }
    if (rs.channel_lakes) {
        // Lakes 1..num_channel_lakes, as far as both level arrays reach.
        const std::size_t held = std::min(rs.lake_initwse.size(), rs.lake_minwse.size());
        const int lakes = held == 0 ? 0 : std::min<int>(rs.num_channel_lakes,
                                                        static_cast<int>(held - 1));
        for (int lake = 1; lake <= lakes; ++lake) {
            if (rs.lake_initwse[lake] > rs.lake_minwse[lake]) {
                // A lake that starts above its outlet level routes from the
                // start, at a step of at least a minute.
                k.set_interval(std::max(60.0, rs.dt));
                k.start_after(t);
                rs.channel_has_water = 1;
            }
        }
    }
    if (rs.qrm_mode) {
        rs.channel_has_water = 1;
        k.last = t;
        k.next = t + rs.dt_days;
    }
    if (rs.chan_con_trans) {
        rs.con_chan_last = k.last;
        rs.con_chan_next = k.next;
    }
    if (rs.nsm_on) {
        rs.nsm_chan_last = k.last;
        rs.nsm_chan_next = k.next;
    }
    if (rs.groundwater) {
        rs.gw_chan_last = k.last;
        rs.gw_chan_next = k.next;
    }
}

// The storm drain clock from the start times `c`: at once unless a long-term
// run has neither exfiltration nor leaky pipes over groundwater.
void start_storm_drain_clock(run_state& rs, const clock_starts& c) {
    if (!rs.superlink) return;
    double base = c.t;   // Julian days
    if (rs.long_term) {
        if (exfiltrating(rs) || (rs.groundwater && rs.leaky_pipes)) {
            rs.superlink_first_step = 1;
        } else {
            base = c.e1;
        }
        if (rs.start_date_given) base = c.e_first;
    } else {
        rs.superlink_first_step = 1;
    }
    rs.superlink_clock.set_interval(rs.settings.timestep);
    rs.superlink_clock.start_after(base);
}

// The overland constituents' clock: the rain clock's times at the model step,
// and their copy of the infiltration clock.
void start_overland_constituent_clock(run_state& rs) {
    if (!rs.overland_constituents) return;
    process_clock& k = rs.ov_con_clock;
    k.set_interval(rs.settings.timestep);
    k.last = rs.rain_clock.last;
    k.next = rs.rain_clock.next;
    rs.ov_con_infil_last = rs.infil_clock.last;
    rs.ov_con_infil_next = rs.infil_clock.next;
}

// The run clock itself: step counters cleared, the run's start and its end
// time (TOT_TIME after the start when it applies).
void start_run_clock(run_state& rs) {
    const run_settings& s = rs.settings;
    rs.event_steps = 0;
    rs.infil_steps = 0;
    rs.chan_steps = 0;
    rs.step = 0;
    rs.clock_passes = 0;
    rs.rain_on = 0;
    rs.running = 1;
    rs.julian_start = rs.time;
    // A single-event run ends at TOT_TIME after its start (set again, the
    // same, when its event starts), even when no event ever starts; a
    // long-term run given TOT_TIME ends there too, unless its records end
    // first.
    if (!rs.long_term || s.tot_time_given) rs.end_time = rs.julian_start + rs.tot_time / 1440.0;
}

}  // namespace

void set_start_clock(run_state& rs) {
    clock_starts c;

    // The nominal start and the events it starts from.
    c.nominal = nominal_start(rs);
    // A start date after the last event leaves no event to start from.
    if (rs.start_date_given && !check_start_date_event(rs)) return;
    c.first = rs.first_event_index;
    c.e1 = event_start_time(rs, 1);
    c.e_first = event_start_time(rs, c.first);

    // The outlet's and the event's tallies cleared.
    rs.outlet_flow = 0.0;
    rs.event_ended = 0;
    rs.finish_pending = 0;
    rs.peak_flow = 0.0;
    rs.peak_time = 0.0;
    rs.event_peak_discharge = 0.0;
    rs.elapsed_minutes = 0.0;

    // The model step in days.
    rs.dt_days = rs.dt / kSecondsPerDay;
    rs.time_tolerance = kTimeTolerance;

    // The run's start time (an event call of the host must name an event of
    // the precipitation file).
    if (rs.qrm_mode && !host_event_start(rs, c.host_start)) return;
    if (!rs.start_date_given) rs.time = c.nominal;
    if (rs.qrm_host) rs.time = rs.qrm_mode ? c.host_start : c.e1;
    c.t = rs.time;

    // Processes start at once in a single-event run, with exfiltrating cells
    // or with water on the surface; otherwise at the first event.
    c.start_now = !rs.long_term || exfiltrating(rs) || rs.surface_water_present;

    start_rain_clock(rs, c);
    start_hydromet_clock(rs, c);
    start_infiltration_clock(rs, c);
    start_groundwater_clock(rs, c);
    start_sacramento_clock(rs, c);
    start_evapotranspiration_clock(rs, c);
    start_precipitation_events(rs, c);

    // Uniform rain needs a start date.
    if (rs.uniform_rain && rs.year == 0) {
        write_report_text(current_summary_file,
                          "You did not specify the starting date and time in the\n"
                          "project file.  You must do this for simulations with\n"
                          "uniform precipitation using the START_DATE and START_TIME\n"
                          "cards.  Edit the project file.   Program terminated.\n");
        error_record.code = kErrorPrinted;
        report_error(error_record);
        return;
    }

    start_channel_clock(rs, c);
    start_storm_drain_clock(rs, c);
    start_overland_constituent_clock(rs);
    start_run_clock(rs);
    check_end_after_start(rs);
}

void check_end_after_start(run_state& rs) {
    // The end_time card ends the run at its first pass past it: an end not
    // after the start would give a run of one output row reported as done.
    if (!rs.end_time_given || rs.end_time_card > rs.julian_start + kTimeTolerance) return;
    char end[40];
    char start[40];
    format_date_minute(rs.end_time_card, end, sizeof end);
    format_date_minute(rs.julian_start, start, sizeof start);
    set_error(kErrorEndBeforeStart, end, start);
}

void advance_clock(run_state& rs) {
    if (rs.clock_passes != 0) {
        rs.step += 1;
        rs.event_steps += 1;
        rs.chan_steps += 1;
        // From the step count, never by repeated addition: no drift in long runs.
        rs.time = rs.step * rs.dt_days + rs.julian_start;
        rs.elapsed_minutes = rs.step * rs.dt / 60.0;
    }
    rs.clock_passes += 1;

    double seconds = 0.0;
    julian_to_date(rs.time, rs.year, rs.month, rs.day, rs.hour, rs.minute, seconds);
    rs.second = static_cast<int>(seconds);
    rs.day_of_year = day_of_year_of(rs.year, rs.month, rs.day);
}

bool check_start_date_event(run_state& rs) {
    if (!rs.start_date_given) return true;
    const int n = std::min(rs.num_events, core_state::kMaxEvents);
    if (n >= 1 && event_start_time(rs, n) >= rs.time) return true;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
    julian_to_date(rs.time, year, month, day, hour, minute, seconds);
    char text[300];
    std::snprintf(text, sizeof(text),
                  "Error: the start date %2.2d/%2.2d/%4.4d %2.2d:%2.2d lies after the start of the "
                  "last precipitation event (%d events).\n",
                  month, day, year, hour, minute, rs.num_events);
    write_report_text(current_summary_file, text);
    error_record.code = kErrorPrinted;
    return false;
}
