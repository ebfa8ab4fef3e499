// Orographic temperature: the air temperature of the hmet record spread over
// the cells by their elevation with a lapse rate, which the orographic gage
// file (one temperature per record at a second gage) sets record by record.
#include <cmath>
#include <cstdio>

#include "core/error.h"
#include "core/file_object.h"
#include "core/text.h"
#include "hydromet/hmet_formats.h"
#include "hydromet/hmet_reader.h"
#include "state/run_state.h"

namespace {

constexpr double kMissingBelow = -998.0;   // orographic temperatures below are missing, degrees C

// The next orographic record; false after a printed error.
bool next_orographic_temperature(run_state& rs, double& temp) {
    hmet_file_records& h = rs.hmet_records;
    file_object& f = rs.hmet_orog_file;
    const hmet_record& cur = rs.hmet_current;
    text_line line;
    char token[kTokenSize];
    for (;;) {
        if (!read_line(line, f)) {
            std::printf("Error: the orographic gage file %s ends (after line %d) before the "
                        "hydromet record of %d/%d/%d %02d:00\n",
                        f.name, h.orog_line + 3, cur.year, cur.month, cur.day, cur.hour);
            error_record.code = kErrorPrinted;
            return false;
        }
        ++h.orog_line;
        char* cursor = line.data();
        int date[4];
        int k = 0;
        for (; k < 4; ++k) {
            if (!next_word_at(cursor, token) || parse_int_token(token, date[k]) != number_status::ok)
                break;
        }
        if (k == 0 && token[0] == '\0') continue;   // blank line
        const int line_no = h.orog_line + 3;        // after the three header lines
        // The temperature keeps a decimal comma to be refused; nothing follows it.
        if (k < 4 || !next_number_word_at(cursor, token) ||
            parse_real_token(token, temp) != number_status::ok || !nothing_left(cursor, token)) {
            std::printf("Error: line %d of the orographic gage file %s needs year, month, day, "
                        "hour and a finite temperature, with a decimal point, and nothing "
                        "more\n", line_no, f.name);
            error_record.code = kErrorPrinted;
            return false;
        }
        // A value below the missing mark stands for a missing reading; any
        // other must be an air temperature.
        if (!(temp < kMissingBelow) && !in_range(temp, kAirTemperatureC)) {
            char range[96];
            describe_range(kAirTemperatureC, range, sizeof range);
            refuse_atf({"orographic gage file", f.name, line_no},
                       "the air temperature %g C is outside its range: it must be %s (or below "
                       "%g for a missing reading)",
                       temp, range, kMissingBelow);
            return false;
        }
        hmet_raw_record r;
        r.year = date[0];
        r.month = date[1];
        r.day = date[2];
        r.hour = date[3];
        r.line = line_no;
        if (!settle_record_date(r, "the orographic", f.name)) return false;
        if (r.year != cur.year || r.month != cur.month || r.day != cur.day || r.hour != cur.hour) {
            std::printf("Error: line %d of the orographic gage file %s is dated %d/%d/%d "
                        "%02d:00 where the hydromet record is of %d/%d/%d %02d:00\n",
                        line_no, f.name, r.year, r.month, r.day, r.hour, cur.year, cur.month,
                        cur.day, cur.hour);
            error_record.code = kErrorPrinted;
            return false;
        }
        return true;
    }
}

}  // namespace

bool check_orographic_records(run_state& rs) {
    if (!rs.orogvar_hmet || !rs.hmet_orog_gages || !rs.hmet_orog_file.is_open()) return true;
    FILE* f = rs.hmet_orog_file.handle;
    hmet_file_records& h = rs.hmet_records;
    const long start = std::ftell(f);
    const int start_line = h.orog_line;
    const hmet_record current = rs.hmet_current;
    bool ok = true;
    // The records the steps will serve: from the next one to the end of the run.
    for (size_t k = static_cast<size_t>(h.served); k < h.records.size(); ++k) {
        const hmet_raw_record& r = h.records[k];
        if (hmet_record_time(r.year, r.month, r.day, r.hour) > rs.julian_end + rs.time_tolerance)
            break;
        rs.hmet_current.year = r.year;
        rs.hmet_current.month = r.month;
        rs.hmet_current.day = r.day;
        rs.hmet_current.hour = r.hour;
        double temp = 0.0;
        if (!next_orographic_temperature(rs, temp)) {
            ok = false;
            break;
        }
    }
    rs.hmet_current = current;
    h.orog_line = start_line;
    std::clearerr(f);
    if (start < 0 || std::fseek(f, start, SEEK_SET) != 0) {
        std::printf("Error: the orographic gage file %s cannot be read again from its first "
                    "record\n", rs.hmet_orog_file.name);
        error_record.code = kErrorPrinted;
        return false;
    }
    return ok;
}

bool spread_orographic_temperature(run_state& rs) {
    if (rs.hmet_orog_gages && rs.hmet_orog_file.is_open()) {
        double temp = 0.0;
        if (!next_orographic_temperature(rs, temp)) return false;
        if (temp < kMissingBelow) {
            // A missing gage value keeps the lapse rate of the record before.
            ++rs.hmet_missing_count;
        } else {
            rs.hmet_working_lapse = (temp - rs.hmet_current.air_temp) /
                                 ((rs.orog_gage_elevation - rs.hmet_ref_elevation) / 1000.0);
        }
    }
    const int n = rs.GNUM;
    if (rs.hmet_cell_temp.size != n || rs.elevation.size() < static_cast<size_t>(n) + 1) {
        std::printf("Error: the per-cell temperatures of the orographic spread are not set up\n");
        error_record.code = kErrorPrinted;
        return false;
    }
    const double base = rs.hmet_current.air_temp;
    for (int i = 1; i <= n; ++i) {
        rs.hmet_cell_temp[i] =
            (rs.elevation[static_cast<size_t>(i)] - rs.hmet_ref_elevation) / 1000.0 *
                rs.hmet_working_lapse + base;
    }
    return true;
}
