// KEV format of the hmet file: one hourly record per line, eleven
// whitespace-separated fields (year month day hour, pressure in inches of
// mercury, relative humidity %, sky cover %, wind speed in knots, temperature
// in degrees F, direct and global radiation); 999 (radiation: above 9999.9)
// marks a missing value.
#include <cstdio>

#include "core/error.h"
#include "core/file_object.h"
#include "core/text.h"
#include "hydromet/hmet_formats.h"

namespace {

constexpr int kFields = 11;
constexpr double kMissing = 999.0;
constexpr double kRadiationMissing = 9999.9;

// The fields of a record, as the messages name them.
const char* const kFieldNames[kFields] = {
    "year",        "month",     "day",         "hour",   "pressure (inHg)", "relative humidity (%)",
    "sky cover (%)", "wind speed (knots)", "temperature (F)", "direct radiation (W/m2)",
    "global radiation (W/m2)"};

// Says what is wrong with field `parameter` (from 1) of line `line`: the
// token and why it is no value of the field (`status`, not_number for a
// whole-number field given a real), a field too many (`extra`), or fields
// missing (no token); then the layout of a record.
void print_format_help(const char* file, int line, int parameter, const char* token,
                       number_status status, bool real, bool extra) {
    if (extra) {
        std::printf("Error: hydromet file %s, line %d: the record holds more than its %d fields: "
                    "\"%.63s\" follows the global radiation.\n",
                    file, line, kFields, token);
    } else if (token == nullptr || token[0] == '\0') {
        std::printf("Error: hydromet file %s, line %d: the record holds %d of its %d fields; the "
                    "%s is missing.\n",
                    file, line, parameter - 1, kFields, kFieldNames[parameter - 1]);
    } else {
        const char* why = status == number_status::not_number
                              ? (real ? "is not a number" : "is not a whole number")
                              : number_status_words(status);
        std::printf("Error: hydromet file %s, line %d: field %d, the %s, \"%.63s\" %s.\n", file,
                    line, parameter, kFieldNames[parameter - 1], token, why);
    }
    std::printf("Make sure your file is in the correct format, including making sure\nall input "
                "data are listed as floats or ints as specified in the following\nformat "
                "table:\n");
    std::printf(" Format:\n1   2   3   4    5     6           7        8         9    10        "
                "11  \nYr  Mo  Day Hr  Press. RelHumidity SkyCover WindSpeed Temp DirectRad "
                "GlobalRad\nint int int int float  int         int      int       int  float     "
                "float\n\n");
    error_record.code = kErrorPrinted;
}

bool blank(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t') return false;
    return true;
}

}  // namespace

bool count_kev_records(file_object& f, hmet_file_records& h) {
    // Fields 5, 10 and 11 are reals, the others integers.
    const bool real_field[kFields] = {false, false, false, false, true, false,
                                      false, false, false, true,  true};
    text_line line;
    int line_no = 0;
    char token[kTokenSize];
    while (read_line(line, f)) {
        ++line_no;
        if (blank(line.c_str())) continue;
        double v[kFields + 1] = {};
        char* cursor = line.data();
        int good = 0;
        number_status st = number_status::ok;
        token[0] = '\0';
        for (; good < kFields; ++good) {
            // A real keeps a decimal comma in its token, to be refused.
            const int got = next_number_word_at(cursor, token);
            if (!got || token[0] == '\0') {
                token[0] = '\0';
                break;
            }
            if (real_field[good]) {
                st = parse_real_token(token, v[good]);
            } else {
                int iv = 0;
                st = parse_int_token(token, iv);
                // A real where a whole number stands says why it is refused.
                double real = 0.0;
                const number_status as_real = parse_real_token(token, real);
                if (st == number_status::not_number &&
                    (as_real == number_status::not_finite ||
                     as_real == number_status::decimal_comma || as_real == number_status::too_long))
                    st = as_real;
                v[good] = iv;
            }
            if (st != number_status::ok) break;
        }
        // A twelfth field is as wrong as a missing one.
        const bool extra = good == kFields && next_word_at(cursor, token) && token[0] != '\0';
        if (good != kFields || extra) {
            print_format_help(h.file_name, line_no, extra ? kFields : good + 1, token, st,
                              !extra && real_field[good], extra);
            return false;
        }
        hmet_raw_record r;
        r.line = line_no;
        // The file's order is pressure, humidity, sky, wind, temperature, radiation.
        const int order[7] = {kHmetPressure, kHmetHumidity, kHmetCloud, kHmetWind,
                              kHmetTemp,     kHmetDirect,   kHmetGlobal};
        for (int k = 0; k < 7; ++k) r.raw[order[k]] = v[4 + k];
        r.year = static_cast<int>(v[0]);
        r.month = static_cast<int>(v[1]);
        r.day = static_cast<int>(v[2]);
        r.hour = static_cast<int>(v[3]);
        if (!settle_record_date(r, "the record", h.file_name)) return false;
        const double press = v[4], rh = v[5], sky = v[6], wind = v[7], temp = v[8];
        r.missing[kHmetPressure] = press == kMissing;
        r.value[kHmetPressure] = press * kInHgToMb;
        r.missing[kHmetHumidity] = rh == kMissing;
        r.value[kHmetHumidity] = rh;
        r.missing[kHmetCloud] = sky == kMissing;
        r.value[kHmetCloud] = sky / 10.0;
        r.missing[kHmetWind] = wind == kMissing;
        r.value[kHmetWind] = wind * kKnotsToMps;
        r.missing[kHmetTemp] = temp == kMissing;
        r.value[kHmetTemp] = fahrenheit_to_celsius(temp);
        r.missing[kHmetDirect] = v[9] > kRadiationMissing;
        r.value[kHmetDirect] = v[9];
        r.missing[kHmetGlobal] = v[10] > kRadiationMissing;
        r.value[kHmetGlobal] = v[10];
        if (!hmet_record_in_range(r, h.file_name)) return false;
        if (!h.records.empty() && !follows_by_one_hour(h.records.back(), r, h.file_name))
            return false;
        h.records.push_back(r);
    }
    return true;
}
