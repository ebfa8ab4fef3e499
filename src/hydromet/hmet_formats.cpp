// The helpers the hmet format readers share: record dates and times, the
// elements' ranges, fixed-column numbers and the error message naming file
// and line. Below the reader and the format readers alike.
#include "hydromet/hmet_formats.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/dates.h"
#include "core/error.h"
#include "hydromet/hmet_records.h"
#include "state/run_state.h"

namespace {

constexpr double kHourDays = 1.0 / 24.0;
// Half an hour in days; the hourly-step check divides it by 60, which gives a tolerance of 1/2880
// day, that is 30 seconds.
constexpr double kHalfHourDays = 1.0 / 48.0;

}  // namespace

double hmet_record_time(int year, int month, int day, int hour) {
    // Minutes and seconds are zero, so a record's time is its hour alone, counted in days.
    return julian_day(year, month, day, hour, 0, 0.0);
}

// `v` is indexed by the kHmet* constants, not by file order, so each reader puts its values in
// those slots before calling.
void set_hmet_current(run_state& rs, const double* v, const hmet_raw_record& date) {
    hmet_record& c = rs.hmet_current;
    c.pressure = v[kHmetPressure];
    c.rel_humidity = v[kHmetHumidity];
    c.cloud_cover = v[kHmetCloud];
    c.wind_speed = v[kHmetWind];
    c.air_temp = v[kHmetTemp];
    c.direct_rad = v[kHmetDirect];
    c.global_rad = v[kHmetGlobal];
    c.year = date.year;
    c.month = date.month;
    c.day = date.day;
    c.hour = date.hour;
}

const char* hmet_file_unit(hmet_format format, int element) {
    // An element outside 0..kHmetElements-1 gets an empty unit rather than an out-of-bounds read.
    if (element < 0 || element >= kHmetElements) return "";
    // Columns: pressure, humidity, sky cover, wind, temperature, direct and global radiation.
    static const char* const units[4][kHmetElements] = {
        {"inHg", "%", "% of sky", "knots", "F", "W/m2", "W/m2"},                  // KEV
        {"inHg", "%", "% of sky", "m/s", "F", "W/m2", "W/m2"},                    // gridded maps
        {"mb", "%", "tenths", "m/s", "C", "Wh/m2 in the hour", "Wh/m2 in the hour"},  // SAMSON
        {"0.001 inHg", "%", "tenths", "knots", "F", "0.1 W/m2", "0.1 W/m2"}};    // Surface Airways
    // The enum value picks the row, so the rows must stay in the order kev, grid, samson,
    // surfaways of hmet_format.
    return units[static_cast<int>(format)][element];
}

const char* hmet_model_unit(int element) {
    static const char* const units[kHmetElements] = {"mb", "%", "tenths", "m/s", "C", "W/m2", "W/m2"};
    return element >= 0 && element < kHmetElements ? units[element] : "";
}

number_field hmet_element_field(int element) {
    switch (element) {
        case kHmetPressure: return {"barometric pressure (mb)", closed_range(250.0, 1100.0)};
        case kHmetHumidity: return {"relative humidity (%)", closed_range(0.0, 100.0)};
        case kHmetCloud: return {"cloud cover (tenths)", closed_range(0.0, 10.0)};
        case kHmetWind: return {"wind speed (m/s)", closed_range(0.0, 120.0)};
        case kHmetTemp: return {"air temperature (C)", closed_range(-80.0, 60.0)};
        case kHmetDirect: return {"direct radiation", at_least(0.0)};
        case kHmetGlobal: return {"global radiation", at_least(0.0)};
        default: return {"value"};
    }
}

// Elements marked missing are skipped; the scan stops at the first value out of range, so one
// message is printed per record at most.
bool hmet_record_in_range(const hmet_raw_record& r, const char* file) {
    for (int e = 0; e < kHmetElements; ++e) {
        if (r.missing[e]) continue;
        const number_field f = hmet_element_field(e);
        if (in_range(r.value[e], f.range)) continue;
        char rule[160];
        describe_range(f.range, rule, sizeof rule);
        hmet_fail(file, r.line, "the %s %g is outside its range: it must be %s", f.name,
                  r.value[e], rule);
        return false;
    }
    return true;
}

void hmet_fail(const char* file, int line, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    // vsnprintf cuts a longer message at 2047 characters; the caller still has to return its own
    // failure.
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    std::printf("Error: %s (hydromet file %s, line %d)\n", text, file, line);
    error_record.code = kErrorPrinted;
}

bool settle_record_date(hmet_raw_record& r, const char* what, const char* file) {
    // The year is widened first, so the check and the message both use the full year.
    r.year = full_year(r.year);
    if (!valid_date(r.year, r.month, r.day) || r.hour < 0 || r.hour > 24) {
        hmet_fail(file, r.line, "%s date %d/%d/%d hour %d is not a calendar date with an hour "
                  "0..24", what, r.year, r.month, r.day, r.hour);
        return false;
    }
    // Hour 24 rolls over through day, month and year; for example 1999/12/31 hour 24 becomes
    // 2000/1/1 hour 0.
    if (r.hour == 24) {
        r.hour = 0;
        if (++r.day > days_in_month_of(r.year, r.month)) {
            r.day = 1;
            if (++r.month > 12) {
                r.month = 1;
                ++r.year;
            }
        }
    }
    return true;
}

bool follows_by_one_hour(const hmet_raw_record& prev, const hmet_raw_record& cur,
                         const char* file) {
    const double gap = hmet_record_time(cur.year, cur.month, cur.day, cur.hour) -
                       hmet_record_time(prev.year, prev.month, prev.day, prev.hour);
    // A repeated record gives a gap of 0 and a one-hour hole gives 2/24; both miss the 30-second
    // window around 1/24 and fail.
    if (std::fabs(gap - kHourDays) < kHalfHourDays / 60.0) return true;
    hmet_fail(file, cur.line,
              "the record of %d/%d/%d %02d:00 does not follow the record of %d/%d/%d %02d:00 "
              "(line %d) by one hour; records must be hourly without gaps or repeats",
              cur.year, cur.month, cur.day, cur.hour, prev.year, prev.month, prev.day, prev.hour,
              prev.line);
    return false;
}

bool fixed_real(const char* line, int from, int to, double& value) {
    const int n = static_cast<int>(std::strlen(line));
    // The columns are 1-based and inclusive, so from=5, to=9 reads line[4] through line[8]; a line
    // shorter than `to` fails.
    if (from < 1 || to < from || n < to) return false;
    char buf[64];
    int k = 0;
    // Blanks are dropped wherever they fall, so "1 2" in the columns reads as 12; at most 63
    // characters are kept, which leaves room for the terminator.
    for (int i = from - 1; i < to && k < 63; ++i) {
        if (line[i] != ' ' && line[i] != '\t') buf[k++] = line[i];
    }
    buf[k] = '\0';
    // Columns holding only blanks count as no number rather than zero.
    if (k == 0) return false;
    return parse_real_token(buf, value) == number_status::ok;
}
