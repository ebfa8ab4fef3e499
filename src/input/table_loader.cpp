// Generic mapping-table loader, index maps, time-series index and the
// start-up check of the mapping table.
#include "input/table_loader.h"

#include <omp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "state/run_state.h"
#include "core/text.h"
#include "input/map_body.h"
#include "input/map_reader.h"
#include "input/mapping_table.h"
#include "input/time_series.h"

namespace {

// The lines of the start-up check, in print order; flag k belongs to entry k - 1.
const mapping_check kChecks[] = {
    {kSecRoughness, "Roughness"},
    {kSecInterception, "Interception"},
    {kSecRetention, "Retention"},
    {kSecGreenAmpt, "G&A Infiltration"},
    {kSecSoilMoisture, "G&A Soil Moisture"},
    {kSecMultiLayer, "Multi layer G&A Infiltration"},
    {kSecRichardsHavercamp, "Richards Havercamp"},
    {kSecRichardsBrooks, "Richards Brooks"},
    {kSecEvapotranspiration, "Evapotranspiration"},
    {kSecSediments, "Sediments"},
    {kSecErosion, "Sediment Erosion Properties"},
    {kSecContaminants, "Contaminants"},
    {kSecWetlands, "Wetlands"},
    {kSecOverlandBoundary, "Overland Boundary"},
    {kSecWells, "Groundwater Wells"},
    {kSecGroundwater, "Groundwater"},
    {kSecGroundwaterBoundary, "Groundwater Boundary"},
    {kSecAreaReduction, "Area Reduction"},
    {kSecNsmN, "NSM Nitrogen"},
    {kSecNsmP, "NSM Phosphorus"},
    {kSecNsmOther, "NSM Other"},
    {kSecNsmC, "NSM Carbon"},
    {kSecDispersion, "NSM Dispersion"},
    {kSecNsmSoilC, "NSM Soil Carbon"},
    {kSecNsmSoilN, "NSM Soil Nitrogen"},
    {kSecNsmSoilP, "NSM Soil Phosphorus"},
    {kSecNsmGwN, "NSM Groundwater Nitrogen"},
    {kSecNsmGwP, "NSM Groundwater Phosphorus"},
    {kSecNsmGwOther, "NSM Groundwater Other"},
    {kSecNsmSoilKm, "NSM Soil Km"},
    {kSecNsmSoilKoc, "NSM Soil Koc"},
};
constexpr int kCheckCount = static_cast<int>(sizeof(kChecks) / sizeof(kChecks[0]));
// Flag k belongs to check k - 1, so the flags array has one more slot than there are checks; slot
// 0 is not written by check_mapping_tables.
static_assert(kCheckCount == kMappingSectionFlags - 1, "one check line per section flag");

// Keyword text of a section for messages.
std::string keyword_of(int code) {
    char text[64] = "?";
    mapping_keyword_name(code, text, sizeof text);
    // Returns a std::string so callers can pass c_str() within the same full expression.
    return text;
}

// The IDs of an index map read from memory by the threads (see
// read_index_map): true when every value is a whole number and every cell's
// ID is one the map may hold there, the IDs then in cell_ids and counted in
// `count`; false when the map holds a fault or its body could not be read.
bool read_ids_in_memory(const run_state& rs, std::FILE* in, int largest_id, zero_ids zero_rule,
                        int token_size, cell_array<int>& cell_ids, std::vector<int>& count) {
    map_body body;
    if (!body.load(in)) return false;
    const int parts = omp_get_max_threads();
    const int cols = rs.cols;
    // Each thread counts into its own copy of count, so no counter is shared between threads; the
    // copies are summed after the read.
    std::vector<std::vector<int>> counts(static_cast<size_t>(parts), count);
    int* const ids = cell_ids.data();
    const auto take = [&](int t, int row, int col, int id) {
        const int cell = rs.mask[row][col];
        // Returning false stops the read. No message is printed here; the value-by-value pass in
        // read_index_map gives the message for the fault.
        if (cell == 0) return true;   // outside the watershed: read and dropped
        // id is checked against largest_id before counts is indexed, since each per-thread count
        // has largest_id + 1 slots.
        if (cell < 0 || cell > rs.GNUM || id > largest_id || id < 0) return false;
        if (id == 0 && zero_rule == zero_ids::refuse) return false;
        ids[cell] = id;
        ++counts[static_cast<size_t>(t)][static_cast<size_t>(id)];
        return true;
    };
    size_t end = 0;
    if (!take_int_words(body, static_cast<long long>(rs.rows) * cols, cols, token_size, parts, take,
                        end))
        return false;
    // Adds each thread's counts into the caller's count.
    for (const std::vector<int>& part : counts)
        for (size_t id = 0; id < count.size(); ++id) count[id] += part[id];
    // Positions the stream at `end`, where the values read from memory stop.
    body.leave_at(in, end);
    return true;
}

}  // namespace

const mapping_check* mapping_checks(int* count) {
    if (count != nullptr) *count = kCheckCount;
    return kChecks;
}

bool open_mapping_table(file_object& f, const char* table_path) {
    if (open_file_named(f, table_path, "r")) return true;
    set_error(64, nullptr, table_path);
    report_error(error_record);
    return false;
}

void report_missing_section(int code) {
    set_error(66, keyword_of(code).c_str());
    report_error(error_record);
}

int read_index_map(run_state& rs, file_object& map, const char* map_path, int largest_id,
                   zero_ids zero_rule, cell_array<int>& cell_ids) {
    if (!map.is_open()) return 0;
    // Cells are looked up through rs.mask, so the mask, the grid size and the cell count must be
    // set first.
    if (rs.mask == nullptr || rs.rows < 1 || rs.cols < 1 || rs.GNUM < 1) {
        refuse_printf("Error: index map %s cannot be read before the watershed mask.\n",
                      map_path);
        return 0;
    }
    // A negative largest_id becomes 0, so only ID 0 can pass, and only when zero_rule allows it.
    if (largest_id < 0) largest_id = 0;

    // The size must agree with the grid before any value is read.
    map_header h;
    int line = 0;   // the line the next value stands on
    if (!read_map_header(map, map_path, h, line)) {
        report_error(error_record);
        return 0;
    }
    // The header's bounds and size are stored in rs before the size check, so they hold even when
    // the map is then refused.
    rs.map_north = h.north;
    rs.map_south = h.south;
    rs.map_east = h.east;
    rs.map_west = h.west;
    rs.map_rows = h.rows;
    rs.map_cols = h.cols;
    const int rows = h.rows;
    const int cols = h.cols;
    if (rows != rs.rows || cols != rs.cols) {
        set_size_mismatch(error_record, map_path, rows, cols, rs.rows, rs.cols);
        report_error(error_record);
        return 0;
    }
    if (!map_on_reference_grid(map_path, h) || !map_body_can_hold(map, map_path, h)) {
        report_error(error_record);
        return 0;
    }

    // cell_ids is indexed by cell number 1..GNUM; slot 0 and cells the map does not reach stay 0.
    cell_ids.assign(static_cast<size_t>(rs.GNUM) + 1, 0);
    std::vector<int> count(static_cast<size_t>(largest_id) + 1, 0);
    char token[32];
    // A large map without a fault is read by the threads from memory; the
    // reading below, value by value, gives the messages of one with a fault.
    const bool in_memory = map_body_in_memory(rows, cols) &&
                           read_ids_in_memory(rs, map.handle, largest_id, zero_rule,
                                              static_cast<int>(sizeof token), cell_ids, count);
    // A failed in-memory pass may have written some IDs and counts; clearing them keeps the
    // sequential pass below from counting twice.
    if (!in_memory) {
        std::fill(cell_ids.begin(), cell_ids.end(), 0);
        std::fill(count.begin(), count.end(), 0);
    }
    int last_line = line;   // the line of the last value read
    ++line;
    // One lock is held for the whole loop instead of one per value.
    const stream_lock lock(map.handle);   // next_stream_int reads the stream unlocked
    // The loop is skipped entirely when the in-memory pass succeeded.
    for (int r = 1; r <= rows && !in_memory; ++r) {
        for (int c = 1; c <= cols; ++c) {
            int id = 0;
            const number_status got =
                next_stream_int(map.handle, id, token, static_cast<int>(sizeof token), line);
            // At end of file, the message names the line of the last value read, since `line` may
            // already be past it.
            if (got == number_status::missing) {
                refuse_printf("Error: index map %s, line %d: the file ends at this line, "
                              "before row %d, column %d.\n", map_path, last_line, r, c);
                return 0;
            }
            last_line = line;
            if (got != number_status::ok) {
                refuse_printf("Error: index map %s, line %d, row %d, column %d: \"%s\" is "
                              "not an integer ID.\n", map_path, line, r, c, token);
                return 0;
            }
            // The mask is indexed from 1 in both rows and columns, like the loops.
            int cell = rs.mask[r][c];
            if (cell == 0) continue;   // outside the watershed: read and dropped
            if (cell < 0 || cell > rs.GNUM) {
                refuse_printf("Error: index map %s: the watershed mask holds no valid cell "
                              "number at row %d, column %d.\n", map_path, r, c);
                return 0;
            }
            // Checks run in this order: too large (error 71 with row and column), negative, then 0
            // when zero_rule refuses it. Only the first fault is reported.
            if (id > largest_id) {
                set_error(71, nullptr, map_path);
                set_error_numbers(71, r, c);
                report_error(error_record);
                return 0;
            }
            if (id < 0) {
                refuse_printf("Error: index map %s, line %d, row %d, column %d (cell %d): "
                              "the ID %d is negative.\n", map_path, line, r, c, cell, id);
                return 0;
            }
            if (id == 0 && zero_rule == zero_ids::refuse) {
                refuse_printf("Error: index map %s, line %d, row %d, column %d (cell %d): "
                              "ID 0 inside the watershed; the cell would get no value from "
                              "the mapping table.\n", map_path, line, r, c, cell);
                return 0;
            }
            cell_ids[static_cast<size_t>(cell)] = id;
            ++count[static_cast<size_t>(id)];
        }
    }
    // One summary line for each ID that has cells; ID 0 is never reported. snprintf cuts off a
    // line longer than the buffer.
    for (int id = 1; id <= largest_id; ++id) {
        if (count[static_cast<size_t>(id)] <= 0) continue;
        char text[1400];
        std::snprintf(text, sizeof text, "In map %s category %d has %d values\n", map_path, id,
                      count[static_cast<size_t>(id)]);
        print_message("%s", text);
        file_printf(rs.summary_file, "%s", text);
    }
    return 1;
}

int read_section_index_map(run_state& rs, const std::string& map_file, int largest_id,
                           zero_ids zero_rule, cell_array<int>& cell_ids) {
    file_object map;
    // Error 65 is for the index map; 64 is for the table itself.
    if (!open_file_named(map, map_file.c_str(), "r")) {
        set_error(65, nullptr, map_file.c_str());
        report_error(error_record);
        return 0;
    }
    int result = read_index_map(rs, map, map_file.c_str(), largest_id, zero_rule, cell_ids);
    // The map is closed whether or not the read succeeded.
    close_file_object(map);
    return result;
}

int read_section_index_map(run_state& rs, const std::string& map_file, const id_table& table,
                           const char* table_path, const char* section, zero_ids zero_rule,
                           cell_array<int>& cell_ids) {
    // The ID range alone is not enough: each ID the map uses must also have a row in the table.
    if (!read_section_index_map(rs, map_file, table.largest_id, zero_rule, cell_ids)) return 0;
    return index_ids_have_rows(rs, table, cell_ids, table_path, section, map_file.c_str()) ? 1 : 0;
}

bool index_ids_have_rows(const run_state& rs, const id_table& table,
                         const cell_array<int>& cell_ids, const char* table_path,
                         const char* section, const char* map_file) {
    // Table IDs outside 1..largest_id are left out of has_row.
    std::vector<char> has_row(static_cast<size_t>(table.largest_id) + 1, 0);
    for (const int id : table.ids) {
        if (id >= 1 && id <= table.largest_id) has_row[static_cast<size_t>(id)] = 1;
    }
    // Cells are limited to both GNUM and the last index of cell_ids.
    const int cells = std::min(rs.GNUM, static_cast<int>(cell_ids.size()) - 1);
    for (int cell = 1; cell <= cells; ++cell) {
        const int id = cell_ids[static_cast<size_t>(cell)];
        // ID 0 needs no row, since it gives the cell no value.
        if (id < 1 || has_row[static_cast<size_t>(id)]) continue;
        int row = 0, col = 0;
        // The row and column are only for the message: the first grid position holding this cell,
        // or 0, 0 if none is found.
        for (int r = 1; r <= rs.rows && row == 0; ++r) {
            for (int c = 1; c <= rs.cols; ++c) {
                if (rs.mask[r][c] == cell) {
                    row = r;
                    col = c;
                    break;
                }
            }
        }
        refuse_printf("Error: mapping table %s: the %s table has no row for ID %d, which "
                      "its index map %s gives cell %d (row %d, column %d); every ID of the "
                      "map needs a row of the table.\n",
                      table_path, section, id, map_file, cell, row, col);
        // Stops at the first cell whose ID has no row.
        return false;
    }
    return true;
}

void fill_cells_by_id(cell_target<double> cells, const std::vector<double>& by_id,
                      cell_span<const int> cell_ids, int cell_count) {
    // An empty target means this output is not wanted.
    if (!cells) return;
    if (cells.size() < static_cast<size_t>(cell_count) + 1) {
        cells.resize(static_cast<size_t>(cell_count) + 1, 0.0);
    }
    // Fills cells 1..last, where last is the smaller of cell_count and the last index of cell_ids.
    int last = static_cast<int>(cell_ids.size()) - 1;
    if (last > cell_count) last = cell_count;
    double* const out = cells.data();
    const int* const ids = cell_ids.data();
    const size_t known = by_id.size();
#pragma omp parallel for schedule(static) if (last >= kParallelCells)
    for (int i = 1; i <= last; ++i) {
        const int id = ids[i];
        // by_id is 0-based, so ID 1 reads by_id[0]. IDs outside 1..by_id.size() leave the cell as
        // it was.
        if (id < 1 || static_cast<size_t>(id) > known) continue;
        out[i] = by_id[static_cast<size_t>(id - 1)];
    }
}

void fill_cells_from_columns(const cell_target<double>* outputs, int count, const id_table& table,
                             cell_span<const int> cell_ids, int cell_count) {
    std::vector<double> by_id;
    // Table column i fills outputs[i - 1], and empty targets are skipped; by_id is refilled for
    // each column.
    for (int i = 1; i <= count; ++i) {
        const cell_target<double>& out = outputs[static_cast<size_t>(i - 1)];
        if (!out) continue;
        scatter_by_id(table, i, table.largest_id, by_id);
        fill_cells_by_id(out, by_id, cell_ids, cell_count);
    }
}

int load_mapping_table(run_state& rs, const char* table_path, int code,
                       const mapping_outputs& outputs, int precip_count,
                       std::vector<double>* precip_conc) {
    const int k = values_per_id(code);
    // Refused before any file is read: a code with no values, more values than outputs,
    // TIME_SERIES_INDEX, or CONTAMINANTS.
    if (k < 1 || k > static_cast<int>(outputs.size()) || code == kSecTimeSeriesIndex ||
        code == kSecContaminants) {
        refuse_printf("Error: the %s section of the mapping table cannot be loaded into "
                      "per-cell arrays.\n", keyword_of(code).c_str());
        return 0;
    }
    // Builds the time-series index first, at most once per run state.
    ensure_time_series_index(rs, table_path);

    file_object f;
    if (!open_mapping_table(f, table_path)) return 0;
    std::string map_file;
    int n = find_mapping_section(f, code, map_file) ? read_num_ids(f) : 0;
    // The precipitation concentration line, or else the table heading, is consumed before n is
    // checked. So a precipitation read error is reported even when the section is missing.
    if (precip_count > 0 && precip_conc != nullptr) {
        if (precip_conc->size() < static_cast<size_t>(precip_count) + 1) {
            precip_conc->resize(static_cast<size_t>(precip_count) + 1, 0.0);
        }
        if (!read_precip_conc(f, precip_count, precip_conc->data())) {
            close_file_object(f);
            return 0;
        }
    } else {
        skip_table_heading(f);
    }
    if (n <= 0) {
        close_file_object(f);
        report_missing_section(code);
        return 0;
    }

    id_table table;
    int good = read_id_table(f, n, k, keyword_of(code).c_str(), table, section_value_fields(code));
    close_file_object(f);
    if (!good) return 0;

    cell_array<int> cell_ids;
    // zero_ids::refuse: every watershed cell must get a value from the table.
    if (!read_section_index_map(rs, map_file, table, table_path, keyword_of(code).c_str(),
                                zero_ids::refuse, cell_ids)) {
        return 0;
    }
    fill_cells_from_columns(outputs.data(), k, table, cell_ids, rs.GNUM);
    return 1;
}

int load_time_series_index(run_state& rs, const char* table_path) {
    // The flag is set before the load, so a failed load is not retried by
    // ensure_time_series_index.
    rs.ts_index_built = 1;
    file_object f;
    if (!open_mapping_table(f, table_path)) return 0;
    std::string unused;
    // The result is not checked; read_num_ids on the following line decides n, and n is 0 when
    // that line is not NUM_IDS.
    find_mapping_section(f, kSecTimeSeriesIndex, unused);
    int n = read_num_ids(f);
    if (n > 0) skip_table_heading(f);

    text_line line;
    std::vector<char> name(kTokenSize);
    for (int i = 0; i < n; ++i) {
        // The row's start position is kept only to give its line number in the message.
        long start = std::ftell(f.handle);
        int have = read_line(line, f);
        int id = 0;
        if (!have || !table_row_id(line, id) || id < 1) {
            refuse_printf("Error: mapping table %s, line %d: a row of the TIME_SERIES_INDEX "
                          "table must hold an ID above 0 in characters 1 to 6 and a series "
                          "name.\n", f.name, file_line_number(f, start));
            close_file_object(f);
            return 0;
        }
        name[0] = '\0';
        // The series name is the first word after the ID field; a row with nothing past that field
        // keeps the name empty and gets no series.
        if (std::strlen(line) > static_cast<size_t>(kRowIdWidth)) {
            next_word(line + kRowIdWidth, name.data());
        }
        print_message("Adding table to list: %s... ", name.data());
        time_series* series = name[0] != '\0' ? find_time_series(name.data()) : nullptr;
        print_message(series ? "Success!\n" : "Failure, table not found.\n");
        // An ID whose series is not found is still added, with a null series.
        add_time_series_index(id, series);
    }
    close_file_object(f);
    return 1;
}

void ensure_time_series_index(run_state& rs, const char* table_path) {
    if (!rs.ts_index_built) load_time_series_index(rs, table_path);
}

void check_mapping_section(int& flag, int code, file_object& table, const char* label) {
    flag = 0;
    if (table.is_open()) {
        std::rewind(table.handle);
        std::string map_file;
        // Sediments are found by their own reader and need a count above 0; contaminants also need
        // a count above 0. Any other section needs its map file to open.
        if (code == kSecSediments) {
            flag = (find_sediments_section(table) && read_num_sed(table) > 0) ? 1 : 0;
        } else if (code == kSecContaminants) {
            flag = (find_mapping_section(table, code, map_file) && read_num_contam(table) > 0) ? 1 : 0;
        } else if (find_mapping_section(table, code, map_file)) {
            file_object map;
            flag = open_file_named(map, map_file.c_str(), "r") ? 1 : 0;
            close_file_object(map);
        }
    }
    print_check_line(label, flag);
}

namespace {

// The first keyword line of each code in a mapping table, found in one pass.
struct section_line {
    bool found = false;
    std::string name;   // what follows the keyword (the index map's name)
    // Its file position lets section_flag seek back and read the count line that follows.
    long after = -1;    // file position just after the line
};

// True for the code of a section keyword (a process table), false for the
// keywords of lines inside sections (NUM_IDS, INDEX_MAP, PARTITION, ...).
bool is_section_code(int code) {
    // Codes 1..kLastSectionCode plus the two listed outside that range.
    return (code >= 1 && code <= kLastSectionCode) || code == kSecMultiLayer ||
           code == kSecRatingCurves;
}

// Reads the table once from its top as find_mapping_section reads it for
// every section: the header, the index-map list, then the lines from the
// one that ended the list on. False when the header is not the table's.
bool scan_mapping_table(file_object& f, std::vector<index_map_entry>& list,
                        std::vector<section_line>& first) {
    // The index-map list is read first; `line` then holds the line that ended the list, which is
    // examined before any further read.
    std::rewind(f.handle);
    text_line line;
    if (!read_line(line, f) || !is_mapping_header(line)) return false;
    bool have = read_index_map_list(f, line, list) != 0;
    while (have) {
        const int code = mapping_keyword_code(line);
        // Codes beyond `first` are ignored; the vector is sized only up to the largest checked
        // code.
        if (code > 0 && static_cast<size_t>(code) < first.size()) {
            section_line& s = first[static_cast<size_t>(code)];
            if (!s.found) {
                s.found = true;
                s.name = section_map_name(line);
                s.after = std::ftell(f.handle);
            } else if (is_section_code(code)) {
                // Every reader takes the first section of a process: a
                // second one would be ignored without a word.
                char keyword[64] = {};
                mapping_keyword_name(code, keyword, sizeof keyword);
                // The position after a line gives the next line's number, so subtracting 1 gives
                // the line itself; the same holds for s.after.
                const int again = file_line_number(f, std::ftell(f.handle)) - 1;
                refuse_printf("Error: mapping table %s: the %s section is given twice, on "
                              "line %d and on line %d; give it once.\n",
                              f.name, keyword[0] != '\0' ? keyword : "same",
                              file_line_number(f, s.after) - 1, again);
                return false;
            }
        }
        have = read_line(line, f) != 0;
    }
    return true;
}

// The flag check_mapping_section gives `code`, from the one pass.
int section_flag(file_object& f, int code, bool table, const std::vector<index_map_entry>& list,
                 const std::vector<section_line>& first) {
    // When the table's header was not recognised, every flag is 0.
    if (!table) return 0;
    const section_line none;
    const section_line& s =
        static_cast<size_t>(code) < first.size() ? first[static_cast<size_t>(code)] : none;
    if (code == kSecSediments || code == kSecContaminants) {
        // The count line right after the section line (for contaminants
        // without a section, the reader stood at the end of the file).
        if (!s.found) return 0;
        // Seeks to just after the section line, where the count line stands, as the readers in
        // check_mapping_section would.
        std::fseek(f.handle, s.after, SEEK_SET);
        return (code == kSecSediments ? read_num_sed(f) : read_num_contam(f)) > 0 ? 1 : 0;
    }
    std::string map_file;   // empty for the sections that name no map
    if (code != kSecTimeSeriesIndex) {
        // Other sections get flag 1 only when their first keyword line was found, its map name is
        // in the index-map list, and that file opens.
        if (!s.found) return 0;
        const index_map_entry* entry = find_index_map_entry(list, s.name);
        if (entry == nullptr) return 0;
        map_file = entry->file;
    }
    file_object map;
    const int flag = open_file_named(map, map_file.c_str(), "r") ? 1 : 0;
    close_file_object(map);
    return flag;
}

}  // namespace

void check_mapping_tables(const char* path, int* flags) {
    // One open and one read of the table for all its sections: each section
    // takes the first keyword line of its code after the index-map list.
    file_object f;
    // If the table cannot open, an error is reported and no check lines are printed.
    if (!open_mapping_table(f, path)) return;
    print_message("\nChecking 2D grid mapping tables...\n");
    // A slot per code up to the largest checked one: the line keywords'
    // codes (up to 60000) belong to no section, and slots for them cost
    // megabytes on every check.
    int top = 0;
    for (const mapping_check& c : kChecks) top = std::max(top, c.code);
    std::vector<index_map_entry> list;
    std::vector<section_line> first(static_cast<size_t>(top) + 1);
    // The scan reads the whole table once; each check then looks only at the lines it recorded.
    const bool table = scan_mapping_table(f, list, first);
    for (int i = 0; i < kCheckCount; ++i) {
        const int flag = section_flag(f, kChecks[i].code, table, list, first);
        print_check_line(kChecks[i].label, flag);
        // Flags are written from slot 1, matching the flag k to check k - 1 rule above.
        if (flags != nullptr) flags[i + 1] = flag;
    }
    close_file_object(f);
}
