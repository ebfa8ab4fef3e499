// The hmet reader: the counting call that parses and checks the whole file,
// the data calls that serve one record per hmet step with missing values
// replaced by remembered ones and the start-up checks of the hmet cards.
#include "hydromet/hmet_reader.h"
#include "hydromet/hydromet.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/dates.h"
#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "hydromet/hmet_formats.h"
#include "state/run_state.h"

// Formats one start-up line (text past 2047 characters is cut off by vsnprintf). The line always
// goes to the summary file, and to the console only when the run is not quiet and run_number is 0.
void startup_line(run_state& rs, const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (!rs.quiet && run_number == 0) std::fputs(text, stdout);
    file_printf(rs.summary_file, "%s", text);
}

namespace {

// Names used in refusal messages, in hmet_element order. The start-up echo keeps its own list,
// which says "sky cover" and "temperature".
const char* const kElementNames[kHmetElements] = {
    "pressure", "relative humidity", "cloud cover", "wind speed",
    "air temperature", "direct radiation", "global radiation"};

// Before the first data call: the memory of each element starts from its
// first valid value in the file, so that a file that begins with missing
// values takes the next value read rather than a zero. An element with no
// valid value at all is refused, radiation excepted (0: no sunshine data).
bool seed_memory(hmet_file_records& h) {
    for (int e = 0; e < kHmetElements; ++e) {
        bool found = false;
        for (const hmet_raw_record& r : h.records) {
            if (!r.missing[e]) {
                h.last[e] = r.value[e];
                found = true;
                break;
            }
        }
        // With no records, every element passes unseeded and keeps last at 0. The refusal below
        // applies only when records exist and every one marks the element missing.
        if (found || h.records.empty()) continue;
        if (e == kHmetDirect || e == kHmetGlobal) {
            h.last[e] = 0.0;
            continue;
        }
        std::printf("Error: the hydromet file %s holds no valid %s value in its %d records\n",
                    h.file_name, kElementNames[e], static_cast<int>(h.records.size()));
        // The message is already printed, so the printed-error code is set and the caller only has
        // to return false.
        error_record.code = kErrorPrinted;
        return false;
    }
    return true;
}

// Record `rec` with its missing values replaced: by the last valid value of
// the same hour of day where the format remembers by hour (else by the last
// valid value); valid values are remembered.
void serve_record(run_state& rs, const hmet_raw_record& rec) {
    hmet_file_records& h = rs.hmet_records;
    double v[kHmetElements];
    // The record's hour (0-23 per hmet_raw_record) indexes the per-hour memory of every element.
    const int hr = rec.hour;
    for (int e = 0; e < kHmetElements; ++e) {
        // A valid value refreshes both memories at once, so later missing values take it whether
        // their element remembers by hour or by last value.
        if (!rec.missing[e]) {
            v[e] = rec.value[e];
            h.last[e] = v[e];
            h.by_hour[e][hr] = v[e];
            h.hour_known[e][hr] = 1;
        } else {
            // Example: temperature is remembered by hour. If 14:00 yesterday held 20.0 and today's
            // last valid reading (13:00) is 18.0, a missing 14:00 value today becomes 20.0. Cloud
            // cover would take the last value. Before any valid value at that hour, the last value
            // (seeded by seed_memory) is used.
            v[e] = (h.per_hour[e] && h.hour_known[e][hr]) ? h.by_hour[e][hr] : h.last[e];
            // Counts every replaced element, so a record with three missing elements adds 3.
            ++rs.hmet_missing_count;
        }
    }
    set_hmet_current(rs, v, rec);
}

bool count_records(run_state& rs) {
    hmet_file_records& h = rs.hmet_records;
    // Clears parsed records, served count and memories, so a repeated counting call starts from
    // nothing.
    h = hmet_file_records();
    // Messages name the opened file's name, or the card's file name when the file object has none.
    std::snprintf(h.file_name, sizeof(h.file_name), "%s",
                  rs.hmet_data_file.name[0] ? rs.hmet_data_file.name : rs.cards.hmet_file);
    file_object& f = rs.hmet_data_file;
    if (!f.is_open()) {
        std::printf("Error: the hydromet file %s is not open\n", h.file_name);
        error_record.code = kErrorPrinted;
        return false;
    }
    // Parsing starts from the first line whatever was read from the handle before.
    std::rewind(f.handle);
    bool ok = false;
    // Elements remembered per hour of day; the others keep their last value.
    const bool hourly[kHmetElements] = {false, true, false, false, true, true, true};
    // In element order (pressure, humidity, cloud, wind, temperature, direct, global), this makes
    // humidity, temperature and both radiations per-hour. Pressure, cloud and wind keep their last
    // value.
    for (int e = 0; e < kHmetElements; ++e) h.per_hour[e] = hourly[e] ? 1 : 0;
    // The format flags are tested in this order, so if several are set the first one wins.
    if (rs.hmet_kev) {
        ok = count_kev_records(f, h);
        if (ok && !rs.quiet)
            std::printf("End of hmet_KEV file encountered after %d lines\n",
                        static_cast<int>(h.records.size()));
    } else if (rs.hmet_ascii) {
        // The gridded count reports the number of map words, not of file lines.
        ok = count_grid_records(f, h);
        if (ok && !rs.quiet)
            std::printf("End of hmet_ASCII file encountered after %d lines\n",
                        static_cast<int>(h.grid_words.size()));
    } else if (rs.hmet_surfaways) {
        // Surface Airways replaces the default: every element is remembered by hour except cloud
        // cover.
        for (int e = 0; e < kHmetElements; ++e) h.per_hour[e] = e == kHmetCloud ? 0 : 1;
        ok = count_surfaways_records(f, h, rs.quiet != 0);
    } else if (rs.hmet_samson) {
        // SAMSON parsing fills rs.hmet_station with the identifier from the file's header line.
        ok = count_samson_records(f, h, rs.hmet_station);
    } else {
        std::printf("Error: a long-term run needs one of the cards hmet_kev, hmet_ascii, "
                    "hmet_samson or hmet_surfaways\n");
        error_record.code = kErrorPrinted;
        return false;
    }
    if (!ok) {
        // A parser may fail without setting a code; this makes every failed count leave a nonzero
        // code.
        if (error_record.code == 0) error_record.code = kErrorPrinted;
        return false;
    }
    // The gridded format keeps its dates in grid_dates, the others in records. The count and date
    // range come from whichever list applies.
    const std::vector<hmet_raw_record>& dates = rs.hmet_ascii ? h.grid_dates : h.records;
    rs.hmet_record_count = static_cast<int>(dates.size());
    if (!dates.empty()) {
        const hmet_raw_record& a = dates.front();
        const hmet_raw_record& b = dates.back();
        rs.hmet_start_year = a.year;
        rs.hmet_start_month = a.month;
        rs.hmet_start_day = a.day;
        rs.hmet_start_hour = a.hour;
        rs.hmet_end_year = b.year;
        rs.hmet_end_month = b.month;
        rs.hmet_end_day = b.day;
        rs.hmet_end_hour = b.hour;
        // The current date starts at the first record, before any data call serves it.
        rs.hmet_current.year = a.year;
        rs.hmet_current.month = a.month;
        rs.hmet_current.day = a.day;
        rs.hmet_current.hour = a.hour;
    }
    // The gridded format is not seeded here: its memory is per cell (cell_last), not h.last.
    if (!rs.hmet_ascii && !seed_memory(h)) return false;
    // Per-cell temperatures of the gridded and orographic forms.
    if ((rs.orogvar_hmet || rs.hmet_ascii) && rs.hmet_cell_temp.size != rs.GNUM) {
        rs.hmet_cell_temp.release();
        rs.hmet_cell_temp.set_name("hmet_cell_temp");
        rs.hmet_cell_temp.grow(rs.GNUM);
    }
    return true;
}

// Same flag order as count_records. SAMSON is the fallback when no other flag is set.
hmet_format format_of(const run_state& rs) {
    if (rs.hmet_kev) return hmet_format::kev;
    if (rs.hmet_ascii) return hmet_format::grid;
    if (rs.hmet_surfaways) return hmet_format::surfaways;
    return hmet_format::samson;
}

}  // namespace

void echo_first_hmet_record(run_state& rs) {
    // Nothing to echo outside a long-term run or before the count has found records.
    if (!rs.long_term || rs.hmet_record_count <= 0) return;
    const hmet_file_records& h = rs.hmet_records;
    const hmet_format format = format_of(rs);
    const hmet_raw_record* r = nullptr;
    if (format == hmet_format::grid) {
        // The gridded echo needs first_cell, which only the read of record 0 fills. Before that,
        // nothing is printed.
        if (!h.first_cell_read) return;
        r = &h.first_cell;
    } else if (!h.records.empty()) {
        r = &h.records.front();
    }
    if (r == nullptr) return;
    startup_line(rs, "first hydromet record as read (%s line %d, %02d/%02d/%04d %02d:00%s), "
                  "file units = model units:\n",
              h.file_name, r->line, r->month, r->day, r->year, r->hour,
              format == hmet_format::grid ? ", maps at cell 1" : "");
    const char* const names[kHmetElements] = {"pressure",    "relative humidity", "sky cover",
                                              "wind speed",  "temperature",       "direct radiation",
                                              "global radiation"};
    for (int e = 0; e < kHmetElements; ++e) {
        // The file's unit depends on the format. It is compared as text to choose the decimals.
        const char* unit = hmet_file_unit(format, e);
        // Inches of mercury need two decimals to show a change of a millibar.
        const int decimals = std::strcmp(unit, "inHg") == 0 ? 2 : 1;
        // A missing value shows what the file holds but no converted value, since the served value
        // will come from memory.
        if (r->missing[e]) {
            startup_line(rs, "  %s %.*f %s = missing (marked so in the file; a remembered value "
                          "is used)\n",
                      names[e], decimals, r->raw[e], unit);
        } else {
            startup_line(rs, "  %s %.*f %s = %.1f %s\n", names[e], decimals, r->raw[e], unit,
                      r->value[e], hmet_model_unit(e));
        }
    }
}

double next_record_air_temp(const run_state& rs, double current) {
    const hmet_file_records& h = rs.hmet_records;
    // served is the index of the next record to serve, because read_hmet_record post-increments
    // it. The gridded format, a negative index, or an index past the count or the list all return
    // `current`.
    if (rs.hmet_ascii || h.served < 0 || h.served >= rs.hmet_record_count ||
        h.served >= static_cast<int>(h.records.size()))
        return current;
    const hmet_raw_record& rec = h.records[static_cast<size_t>(h.served)];
    // Same replacement rule as serve_record, but nothing is remembered, so peeking leaves the
    // state unchanged.
    if (!rec.missing[kHmetTemp]) return rec.value[kHmetTemp];
    const int hr = rec.hour;
    // The hour is range-checked before indexing. Outside 0-23 the last value is used.
    if (hr >= 0 && hr < 24 && h.per_hour[kHmetTemp] && h.hour_known[kHmetTemp][hr]) return h.by_hour[kHmetTemp][hr];
    return h.last[kHmetTemp];
}

bool hmet_data_remain(const run_state& rs) {
    // A negative next time on the hmet clock marks that the steps have stopped.
    return rs.long_term && rs.hmet_record_count > 0 && rs.hmet_clock.next >= 0.0;
}

int read_hmet_record(run_state& rs) {
    // The first call only counts and returns 0; no record is served. The first record arrives on
    // the second call.
    if (rs.hmet_read_count <= 0) {
        if (!count_records(rs)) return -1;
        rs.hmet_read_count = 1;
        return 0;
    }
    hmet_file_records& h = rs.hmet_records;
    // Once every record is served, each later call returns -1 without changing the state.
    if (h.served >= rs.hmet_record_count) return -1;
    // index is 0-based and the return value 1-based. For example, the first data call serves
    // records[0] and returns 1.
    const int index = h.served++;
    if (rs.hmet_ascii) {
        // index 0 tells the grid reader this is the first record, the one whose cell-1 values feed
        // the start-up echo.
        if (!read_grid_record(rs, index, index == 0)) return -2;
        return index + 1;
    }
    serve_record(rs, h.records[static_cast<size_t>(index)]);
    // The orographic spread runs after serve_record, so it uses the temperature just served.
    if (rs.orogvar_hmet && !spread_orographic_temperature(rs)) return -2;
    return index + 1;
}

void check_hmet_cards(run_state& rs) {
    if (!rs.long_term) return;
    const project_cards& c = rs.cards;
    // Names follow the same order as `given`.
    const char* names[4] = {"hmet_kev", "hmet_ascii", "hmet_samson", "hmet_surfaways"};
    const int given[4] = {c.hmet_kev_given, c.hmet_ascii_given, c.hmet_samson_given,
                          c.hmet_surfaways_given};
    int count = 0;
    char list[128] = {};
    for (int k = 0; k < 4; ++k) {
        if (!given[k]) continue;
        ++count;
        // Each given card is appended with a leading space, e.g. " hmet_kev hmet_samson". The
        // strncat bounds leave room for the terminator.
        std::strncat(list, " ", sizeof(list) - std::strlen(list) - 1);
        std::strncat(list, names[k], sizeof(list) - std::strlen(list) - 1);
    }
    // Zero or several format cards are refused. The zero case notes when hmet_ascii_pet was the
    // only file card.
    if (count != 1) {
        if (count == 0) {
            std::printf("Error: a long-term run needs exactly one hydromet format card "
                        "(hmet_kev, hmet_ascii, hmet_samson or hmet_surfaways); %s\n",
                        c.hmet_ascii_pet_given ? "the card hmet_ascii_pet alone names a file "
                                                 "that no process reads"
                                               : "none is given");
        } else {
            std::printf("Error: a long-term run needs exactly one hydromet format card; the "
                        "project gives %d:%s\n", count, list);
        }
        error_record.code = kErrorPrinted;
        return;
    }
    // Here exactly one format card is given, so list is " name" and the message reads "and
    // hmet_ascii both…".
    if (c.hmet_ascii_pet_given) {
        std::printf("Error: the cards hmet_ascii_pet and%s both name the hydromet file; give "
                    "only the format card\n", list);
        error_record.code = kErrorPrinted;
        return;
    }
    // Without cards the gage elevation is 0 and the lapse rate -5.
    rs.hmet_ref_elevation = c.hmet_elev_gage_given ? c.hmet_elev_gage : 0.0;
    rs.hmet_working_lapse = c.hmet_lapse_rate_given ? c.hmet_lapse_rate : -5.0;
    // Finite values are only required when the orographic spread uses them.
    if (rs.orogvar_hmet && !(std::isfinite(rs.hmet_ref_elevation) &&
                             std::isfinite(rs.hmet_working_lapse))) {
        std::printf("Error: the cards hmet_elev_gage and hmet_lapse_rate need finite values\n");
        error_record.code = kErrorPrinted;
    }
}

void check_hmet_maps(run_state& rs) {
    // Only the gridded format has maps to check, and only once records were counted.
    if (!rs.long_term || !rs.hmet_ascii || rs.hmet_record_count <= 0) return;
    if (!check_grid_records(rs)) error_record.code = kErrorPrinted;
}

void check_hmet_start(run_state& rs) {
    if (!rs.long_term || rs.hmet_record_count <= 0) return;
    // When the orographic gage check fails, the start date is not checked.
    if (!check_orographic_records(rs)) return;
    const double last = hmet_record_time(rs.hmet_end_year, rs.hmet_end_month, rs.hmet_end_day,
                                         rs.hmet_end_hour);
    // A start up to time_tolerance past the last record's time is accepted. A start exactly at the
    // last record passes.
    if (rs.time <= last + rs.time_tolerance) return;
    std::printf("Error: the simulation starts on %d/%d/%d %02d:%02d, after the last record "
                "(%d/%d/%d %02d:00) of the hydromet file %s\n",
                rs.year, rs.month, rs.day, rs.hour, rs.minute, rs.hmet_end_year,
                rs.hmet_end_month, rs.hmet_end_day, rs.hmet_end_hour, rs.hmet_records.file_name);
    error_record.code = kErrorPrinted;
}
