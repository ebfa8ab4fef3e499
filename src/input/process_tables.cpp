// Loaders of the mapping-table sections with a layout of their own.
#include "input/process_tables.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/dates.h"
#include "core/error.h"
#include "core/file_object.h"
#include "state/run_state.h"
#include "core/text.h"
#include "input/elevation_series.h"
#include "input/map_reader.h"
#include "input/mapping_table.h"
#include "input/table_loader.h"
#include "input/time_series.h"

namespace {

// Characters 1 to 40 of a SEDIMENTS row are not parsed: reading starts at this offset, and a row
// of 40 characters or fewer is refused as a whole.
constexpr int kSedimentRowStart = 40;   // 0-based offset of character 41 of a SEDIMENTS row
// Millimetres to metres: a table value of 250 becomes 0.25.
constexpr double kMmToM = 1.0 / 1000.0;
// Per day to per second: a table value of 8.64 becomes 0.0001.
constexpr double kPerDayToPerSecond = 1.0 / 86400.0;

// Pops the next token of `line` as a whole finite number (a decimal comma
// refused); false for anything else, `token` (kTokenSize characters) then
// holding the token for the message.
bool pop_number(char* line, double& value, char* token) {
    // Only number_status::ok counts. A decimal comma, a too long number or a non-finite value all
    // give false, with the token left for the caller's message.
    return next_checked_double(line, value, token) == number_status::ok;
}

// How the value of a "KEYWORD value" line was read.
enum class keyword_value_read {
    ok,
    bad,           // missing, no number or not finite
    misread,       // a decimal comma, a too long number or a value after it: `token` shows it
};

// The value of a "KEYWORD value" line, alone on it; `token` (kTokenSize
// characters) receives the token at fault.
keyword_value_read keyword_value(char* line, double& value, char* token) {
    // The first word is the keyword itself. It is consumed into `token`, so a line with no word at
    // all is bad rather than misread.
    if (!next_word(line, token)) return keyword_value_read::bad;
    const number_status s = next_checked_double(line, value, token);
    // These two statuses are misread rather than bad so that the message can quote the token, e.g.
    // "0,5".
    if (s == number_status::decimal_comma || s == number_status::too_long)
        return keyword_value_read::misread;
    if (s != number_status::ok) return keyword_value_read::bad;
    // A further token after the number makes the line misread, so "PRECIP_CONC 0.5 g/m3" is
    // refused with "g/m3" shown.
    if (nothing_left(line, token)) return keyword_value_read::ok;
    return keyword_value_read::misread;
}

// The refusal of a misread "KEYWORD value" line of the mapping table.
void refuse_misread_value(const file_object& f, int line, const char* keyword, int contaminant,
                          const char* token) {
    // %.63s caps the quoted token at 63 characters, whatever kTokenSize is.
    refuse_printf("Error: mapping table %s, line %d: the %s line of contaminant %d holds "
                  "one number, with a decimal point, and nothing after it: \"%.63s\" is "
                  "wrong there.\n", f.name, line, keyword, contaminant, token);
}

// Truncates a table value to an int; false when it lies outside the int range.
bool truncate_to_int(double value, int& out) {
    // 2147483648.0 is INT_MAX + 1 and -2147483649.0 is INT_MIN - 1, so every value strictly
    // between them truncates into range. NaN and infinities fail isfinite first.
    if (!std::isfinite(value) || value >= 2147483648.0 || value <= -2147483649.0) return false;
    // The cast truncates toward zero: 3.9 gives 3 and -3.9 gives -3.
    out = static_cast<int>(value);
    return true;
}

// Row and column of a cell number, found in the mask (for messages).
void cell_position(const run_state& rs, int cell, int& row, int& col) {
    // Row and column stay 0 when there is no mask or when no mask cell carries the number.
    row = 0;
    col = 0;
    if (rs.mask == nullptr) return;
    // The mask is 1-based in both directions and is scanned row by row, so the first match wins.
    // The full scan only runs for an error message.
    for (int r = 1; r <= rs.rows; ++r) {
        for (int c = 1; c <= rs.cols; ++c) {
            if (rs.mask[r][c] == cell) {
                row = r;
                col = c;
                return;
            }
        }
    }
}

// Allocates n + 1 zeroed wetland records.
bool struct_alloc(int n, std::vector<wetland_record>& records) {
    try {
        // Index 0 is unused, so records 1..n are addressed directly by wetland number. On
        // bad_alloc the vector is left empty and false is returned.
        records.assign(static_cast<size_t>(n) + 1, wetland_record());
    } catch (const std::bad_alloc&) {
        std::printf("Problem allocating memory for array of structures in struct_alloc.\n");
        records.clear();
        return false;
    }
    return true;
}

// Opens the table, finds section `code` and reads its NUM_IDS count, the
// column titles and n rows of k values (after building the time-series index
// of the run when asked). 0 on failure (reported); the table is
// closed in every case.
int read_section_table(run_state& rs, const char* table_path, int code, int k, const char* label,
                       bool build_ts_index, std::string& map_file, id_table& table) {
    // The time-series index is built from the whole table before this section is opened, and only
    // when the caller asks for it.
    if (build_ts_index) ensure_time_series_index(rs, table_path);
    file_object f;
    if (!open_mapping_table(f, table_path)) return 0;
    // n is read only when the section is found. So n <= 0 covers both an absent section and a zero
    // or bad NUM_IDS, and both take the same missing-section report.
    int n = find_mapping_section(f, code, map_file) ? read_num_ids(f) : 0;
    if (n <= 0) {
        close_file_object(f);
        report_missing_section(code);
        return 0;
    }
    // The column-title line is skipped unchecked, then exactly n rows of k values are read.
    skip_table_heading(f);
    int good = read_id_table(f, n, k, label, table);
    // The table is closed on success and on failure alike. The read_id_table result is passed
    // through as the return value.
    close_file_object(f);
    return good;
}

// Checks the soil IDs of cells 1..GNUM read from a soil index map.
bool check_soil_ids(const run_state& rs, const std::vector<int>& soiltype, const char* map_path) {
    // soiltype must hold at least GNUM + 1 entries; read_soil_index_map sizes it so. The check
    // stops at the first ID outside 1..kMaxTableId, e.g. 0 for a cell the map left unset.
    for (int cell = 1; cell <= rs.GNUM; ++cell) {
        int id = soiltype[static_cast<size_t>(cell)];
        if (id >= 1 && id <= kMaxTableId) continue;
        int row = 0;
        int col = 0;
        cell_position(rs, cell, row, col);
        refuse_printf("Error: soil index map %s, row %d, column %d (cell %d): the soil ID %d "
                      "is outside 1 to %d.\n", map_path, row, col, cell, id, kMaxTableId);
        return false;
    }
    return true;
}

// Reads a soil index map (map kind 4) into soiltype and checks its IDs.
// -1 when the map does not open (code `open_code` set, not reported) or cannot be read.
int read_soil_index_map(run_state& rs, const std::string& map_file, int open_code,
                        std::vector<int>& soiltype) {
    file_object map;
    // An empty name, for instance when the section gave none or the table did not open, takes the
    // same open error as a file that will not open. The caller reports it.
    if (map_file.empty() || !open_file_named(map, map_file.c_str(), "r")) {
        set_error(open_code, nullptr, map_file.c_str());
        return -1;
    }
    // map_kind is set to cell IDs before the read.
    rs.map_kind = kMapCellIds;
    // A negative GNUM is clamped to 0, giving a one-entry vector. Every entry starts at 0, so a
    // cell the map does not set fails the ID check.
    soiltype.assign(static_cast<size_t>(rs.GNUM > 0 ? rs.GNUM : 0) + 1, 0);
    // Without the mask read_map_file is not called at all. The mask is needed to place map values
    // on cell numbers.
    bool read = rs.mask != nullptr &&
                read_map_file(map, map_file.c_str(), kMapCellIds, rs.map_north, rs.map_south,
                              rs.map_east, rs.map_west, rs.map_rows, rs.map_cols, rs.mask, nullptr,
                              nullptr, &soiltype, rs.rows, rs.cols);
    close_file_object(map);
    if (!read) {
        // Only the missing-mask case is given a message here.
        if (rs.mask == nullptr) {
            refuse_printf("Error: soil index map %s cannot be read before the watershed "
                          "mask.\n", map_file.c_str());
        }
        return -1;
    }
    return check_soil_ids(rs, soiltype, map_file.c_str()) ? 0 : -1;
}

// Soil section shared by the Richards and multi-layer loaders.
int load_soil_section(run_state& rs, const char* table_path, int code, int open_code,
                      std::vector<int>& soiltype, const soil_table_reader& reader) {
    file_object f;
    std::string map_file;
    // The section search leaves the table positioned after the section heading; the reader
    // continues from there. If the table does not open, map_file stays empty and
    // read_soil_index_map refuses with `open_code`.
    if (open_file_named(f, table_path, "r")) find_mapping_section(f, code, map_file);
    if (read_soil_index_map(rs, map_file, open_code, soiltype) < 0) {
        close_file_object(f);
        return -1;
    }
    // Without a reader the result is -1 even though the map was read and checked. Otherwise the
    // reader's own result is returned.
    int result = reader ? reader(f) : -1;
    close_file_object(f);
    return result;
}

// Lines from the position of the open file to its end (a last line without a
// newline counts); the position is kept.
long lines_left(file_object& f) {
    // The position is saved so that counting does not consume the rows: the loop reads to end of
    // file, and the fseek below restores it.
    const long here = std::ftell(f.handle);
    long lines = 0;
    int c = 0;
    int last = '\n';
    while ((c = std::fgetc(f.handle)) != EOF) {
        if (c == '\n') ++lines;
        last = c;
    }
    // `last` starts as '\n', so an empty remainder counts 0 lines. "a\nb" gives 1 newline plus 1
    // for the unterminated "b", i.e. 2, and "a\n" gives 1.
    if (last != '\n') ++lines;
    std::fseek(f.handle, here, SEEK_SET);
    return lines;
}

// The soil fractions of the size classes (columns first + 1 .. first + classes
// of every row) must be at least 0 and add up to 1 within kFractionSumTolerance:
// otherwise a message names the table, the line and the ID (code 4000).
constexpr double kFractionSumTolerance = 1e-3;
bool soil_fractions_sound(const id_table& table, const char* table_path, int first, int classes) {
    // Rows are checked in table order. The first negative fraction or bad sum stops the check with
    // a message naming that row's file line and ID.
    for (int r = 0; r < table.rows(); ++r) {
        const int line = table.lines[static_cast<size_t>(r)];
        const int id = table.ids[static_cast<size_t>(r)];
        double sum = 0.0;
        for (int c = 1; c <= classes; ++c) {
            const double v = table.at(r, first + c);
            if (v < 0.0) {
                refuse_printf("Error: mapping table %s, line %d: soil fraction %d of ID %d "
                              "of the SOIL_EROSION_PROPS table is negative.\n",
                              table_path, line, c, id);
                return false;
            }
            sum += v;
        }
        // With classes = 0 there is nothing to add and no sum is demanded. Example: 0.3, 0.3,
        // 0.399 sums to 0.999, off by exactly 1e-3, and passes; 0.3, 0.3, 0.398 is refused.
        if (classes > 0 && std::fabs(sum - 1.0) > kFractionSumTolerance) {
            refuse_printf("Error: mapping table %s, line %d: the soil fractions of ID %d of "
                          "the SOIL_EROSION_PROPS table add up to %g, not 1.\n",
                          table_path, line, id, sum);
            return false;
        }
    }
    return true;
}

}  // namespace

// Reads the SEDIMENTS section: after its NUM_SED count and a title line, each row holds, from
// character 41 on, specific gravity, diameter, binding fraction and output file name. Returns 1
// with all four vectors replaced (index 0 a placeholder), or 0 with them untouched.
int load_sediment_table(const char* table_path, int& class_count, std::vector<double>& spec_grav,
                        std::vector<double>& part_diam, std::vector<std::string>& output_filename,
                        std::vector<double>& f_bind) {
    file_object f;
    if (!open_mapping_table(f, table_path)) return 0;
    // class_count is zeroed only once the table opens; if opening fails it keeps its earlier
    // value.
    class_count = 0;
    int n = find_sediments_section(f) ? read_num_sed(f) : 0;
    // An absent section or a count of 0 or less returns 0 without a message from here.
    if (n <= 0) {
        close_file_object(f);
        return 0;
    }
    text_line line;
    read_line(line, f);   // column titles

    // Each vector starts with a placeholder at index 0, so class i lands at index i.
    std::vector<double> sg(1, 0.0), pd(1, 0.0), fb(1, 0.0);
    std::vector<std::string> names(1);
    std::vector<char> token(kTokenSize);
    for (int i = 1; i <= n; ++i) {
        // The row's start position is kept so that messages can give its file line number.
        long start = std::ftell(f.handle);
        if (!read_line(line, f)) {
            refuse_printf("Error: mapping table %s: the SEDIMENTS table ends after %d of its "
                          "%d classes.\n", f.name, i - 1, n);
            close_file_object(f);
            return 0;
        }
        double v[3] = {0.0, 0.0, 0.0};
        bool good = std::strlen(line) > static_cast<size_t>(kSedimentRowStart);
        char* rest = line + (good ? kSedimentRowStart : 0);
        // `good` is threaded through, so the three numbers are parsed only while the previous ones
        // succeeded. The name word after them must also be present.
        for (int c = 0; c < 3 && good; ++c) {
            good = pop_number(rest, v[c], token.data());
        }
        good = good && next_word(rest, token.data());
        // The range check runs only on fully read rows. Example: gravity 2.65 with diameter 0.1
        // passes, while gravity 1.0 or diameter 0 is refused. The binding fraction is not
        // range-checked here.
        if (good && (v[0] <= 1.0 || v[1] <= 0.0)) {
            refuse_printf("Error: mapping table %s, line %d: sediment class %d needs a "
                          "specific gravity above 1 and a particle diameter above 0.\n",
                          f.name, file_line_number(f, start), i);
            close_file_object(f);
            return 0;
        }
        if (!good) {
            refuse_printf("Error: mapping table %s, line %d: a row of the SEDIMENTS table "
                          "must hold, from character 41 on, the specific gravity, the "
                          "particle diameter (mm), the binding fraction and an output file "
                          "name.\n", f.name, file_line_number(f, start));
            close_file_object(f);
            return 0;
        }
        sg.push_back(v[0]);
        pd.push_back(v[1]);
        fb.push_back(v[2]);
        names.emplace_back(token.data());
    }
    close_file_object(f);
    // The outputs are replaced only after every row has passed, so a refused table leaves them as
    // they were.
    spec_grav = std::move(sg);
    part_diam = std::move(pd);
    f_bind = std::move(fb);
    output_filename = std::move(names);
    class_count = n;
    return 1;
}

int load_erosion_table(run_state& rs, const char* table_path, int sed_classes,
                       const erosion_outputs& outputs,
                       std::vector<std::vector<double>>& class_fraction) {
    // A negative class count is treated as 0, so the rows then carry no fractions.
    if (sed_classes < 0) sed_classes = 0;
    ensure_time_series_index(rs, table_path);
    file_object f;
    if (!open_mapping_table(f, table_path)) return 0;
    std::string map_file;
    int n = find_mapping_section(f, kSecErosion, map_file) ? read_num_ids(f) : 0;
    // The position before NUM_SED is kept so that the mismatch message can name that line.
    const long classes_line = std::ftell(f.handle);
    // NUM_SED is read even when n <= 0, but the n check comes first and decides.
    int table_classes = read_num_sed(f);
    if (n <= 0) {
        close_file_object(f);
        report_missing_section(kSecErosion);
        return 0;
    }
    if (table_classes != sed_classes) {
        // Each row holds one soil fraction per class of the SEDIMENTS table.
        refuse_printf("Error: mapping table %s, line %d: the SOIL_EROSION_PROPS table "
                      "gives NUM_SED %d, but the SEDIMENTS table has %d classes.\n",
                      f.name, file_line_number(f, classes_line), table_classes,
                      sed_classes);
        close_file_object(f);
        return 0;
    }
    skip_table_heading(f);
    id_table table;
    // Each row holds values_per_id(kSecErosion) erosion values followed by one fraction per
    // sediment class. With 3 classes, the fractions are columns V+1..V+3, where V is that count.
    int good = read_id_table(f, n, values_per_id(kSecErosion) + sed_classes,
                             "SOIL_EROSION_PROPS", table);
    close_file_object(f);
    // Passing first = values_per_id(kSecErosion) makes the fraction check look at exactly the
    // columns after the erosion values.
    if (!good || !soil_fractions_sound(table, table_path, values_per_id(kSecErosion), sed_classes))
        return 0;

    cell_array<int> cell_ids;
    // Cells whose map ID is 0 are refused for this section.
    if (!read_section_index_map(rs, map_file, table, table_path, "SOIL_EROSION_PROPS",
                                zero_ids::refuse, cell_ids)) {
        return 0;
    }
    // The first values_per_id columns are spread onto the cells of `outputs`.
    fill_cells_from_columns(outputs.data(), values_per_id(kSecErosion), table, cell_ids, rs.GNUM);
    std::vector<double> by_id;
    // class_fraction[0] is unused, and class c is filled for cells 1..GNUM through a by-ID lookup
    // of column V + c.
    class_fraction.resize(static_cast<size_t>(sed_classes) + 1);
    for (int c = 1; c <= sed_classes; ++c) {
        scatter_by_id(table, values_per_id(kSecErosion) + c, table.largest_id, by_id);
        fill_cells_by_id(&class_fraction[static_cast<size_t>(c)], by_id, cell_ids, rs.GNUM);
    }
    return 1;
}

int load_well_table(run_state& rs, const char* table_path, std::vector<well_record>& wells,
                    std::vector<int>& well_ids) {
    std::string map_file;
    id_table table;
    // true: the run's time-series index is built before reading, since a well's rate may name a
    // series.
    if (!read_section_table(rs, table_path, kSecWells, values_per_id(kSecWells), "WELL_TABLE",
                            true, map_file, table)) {
        return 0;
    }
    std::vector<well_record> list;
    for (int r = 0; r < table.rows(); ++r) {
        well_record w;
        w.id = table.ids[static_cast<size_t>(r)];
        int second = 0;
        // Column 1 is the rate source. Column 2 is truncated only when the source is not 0,
        // because then it is a series ID; a row "0 2.5" keeps rate 2.5, while "1 7.9" gives series
        // 7.
        if (!truncate_to_int(table.at(r, 1), w.rate_source) ||
            (w.rate_source != 0 && !truncate_to_int(table.at(r, 2), second))) {
            refuse_printf("Error: mapping table %s: the rate source or time-series ID of "
                          "well %d of the WELL_TABLE is not a whole number in range.\n",
                          table_path, w.id);
            return 0;
        }
        if (w.rate_source == 0) {
            w.rate = table.at(r, 2);
        } else {
            w.series_id = second;
        }
        list.insert(list.begin(), w);   // newest first: a later row of the same ID is found first
    }
    cell_array<int> ids;
    // ID 0 is allowed in the well map, for cells without a well.
    if (!read_section_index_map(rs, map_file, table, table_path, "WELL_TABLE", zero_ids::allow,
                                ids))
        return 0;
    // The outputs change only when both the table and the map have been read.
    wells = std::move(list);
    well_ids.assign(ids.begin(), ids.end());
    return 1;
}

int load_wetland_table(run_state& rs, const char* table_path, int& wetland_count,
                       std::vector<wetland_record>& records, std::vector<int>& wetland_mask) {
    std::string map_file;
    id_table table;
    // false: no time-series index is built for wetlands.
    if (!read_section_table(rs, table_path, kSecWetlands, values_per_id(kSecWetlands),
                            "WETLAND_PROPERTIES", false, map_file, table)) {
        return 0;
    }
    const int n = table.rows();
    cell_array<int> ids;
    if (!read_section_index_map(rs, map_file, table, table_path, "WETLAND_PROPERTIES",
                                zero_ids::allow, ids))
        return 0;

    // Wetland numbers in the order in which the IDs first appear in the map.
    int largest = 0;
    // The largest map ID sizes the lookup from ID to wetland number.
    for (int cell = 1; cell <= rs.GNUM; ++cell) {
        if (ids[static_cast<size_t>(cell)] > largest) largest = ids[static_cast<size_t>(cell)];
    }
    std::vector<int> number(static_cast<size_t>(largest) + 1, 0);   // "tmp_data"
    int distinct = 0;
    // Wetland numbers follow the first appearance of each ID in cell order. Map IDs 5, 0, 2, 5, 9
    // give number[5] = 1, number[2] = 2 and number[9] = 3.
    for (int cell = 1; cell <= rs.GNUM; ++cell) {
        int id = ids[static_cast<size_t>(cell)];
        if (id > 0 && number[static_cast<size_t>(id)] == 0) number[static_cast<size_t>(id)] = ++distinct;
    }
    // There must be as many distinct nonzero map IDs as table rows. Error 67 carries both counts:
    // 3 IDs against 4 rows is refused.
    if (distinct != n) {
        set_error_numbers(67, distinct, n);
        set_error(67, nullptr, table_path);
        report_error(error_record);
        return 0;
    }
    // The largest ID found in the map is capped by kMaxWetlandId, error 68.
    if (largest > kMaxWetlandId) {
        set_error(68, nullptr, table_path);
        report_error(error_record);
        return 0;
    }
    std::vector<wetland_record> list;
    // largest + 1 records is enough, because every wetland number is at most `distinct`, which is
    // at most `largest`.
    if (!struct_alloc(largest, list)) return 0;
    for (int r = 0; r < n; ++r) {
        int id = table.ids[static_cast<size_t>(r)];
        // Rows whose ID is not in the map are skipped. A later row with the same ID overwrites the
        // earlier one's record.
        if (id > largest || number[static_cast<size_t>(id)] == 0) continue;   // not in the map
        wetland_record& w = list[static_cast<size_t>(number[static_cast<size_t>(id)])];
        // Depths go from mm to m (150 gives 0.15) and coefficients from per day to per second
        // (0.864 gives 0.00001). wetland_n is kept as given.
        w.initial_depth = table.at(r, 1) * kMmToM;
        w.threshold_depth = table.at(r, 2) * kMmToM;
        w.linear_coef = table.at(r, 3) * kPerDayToPerSecond;
        w.transition_depth = table.at(r, 4) * kMmToM;
        w.transition_coef = table.at(r, 5) * kPerDayToPerSecond;
        w.wetland_n = table.at(r, 6);
        w.bed_lowering = table.at(r, 7) * kMmToM;
    }
    // Each cell gets its wetland number, so 1..distinct, or 0 outside every wetland.
    wetland_mask.assign(static_cast<size_t>(rs.GNUM) + 1, 0);
    for (int cell = 1; cell <= rs.GNUM; ++cell) {
        int id = ids[static_cast<size_t>(cell)];
        if (id > 0) wetland_mask[static_cast<size_t>(cell)] = number[static_cast<size_t>(id)];
    }
    records = std::move(list);
    // Here n equals the number of distinct wetlands, checked above.
    wetland_count = n;
    return 1;
}

contaminant_outputs run_contaminant_outputs(run_state& rs) {
    contaminant_outputs out;
    // The order matters: column c of a contaminant's ID table goes to cells[c - 1], so the
    // dispersion coefficient is column 1 and the groundwater concentration column 8. The pointers
    // stay valid only as long as `rs` does.
    out.cells = {&rs.contam_disp_coef, &rs.contam_decay_coef, &rs.contam_uptake_coef,
                 &rs.contam_land_load, &rs.contam_init_conc,  &rs.contam_soil_conc,
                 &rs.contam_soil_kd,   &rs.contam_gw_conc};
    out.precip_conc = &rs.precip_conc;
    out.partition = &rs.water_soil_partition_coef;
    out.descriptions = &rs.contamdescriptions;
    out.output_names = &rs.contamoutputfilenames;
    out.index_map_files = &rs.indexmapfilenames;
    return out;
}

namespace {

// The destinations of `outputs` sized to n contaminants of the run's cells.
void size_contaminant_outputs(const run_state& rs, int n, const contaminant_outputs& outputs) {
    // Null destinations are skipped, so a caller can leave out the ones it does not want. Each 2-D
    // destination is emptied and rebuilt as n rows of GNUM cells.
    for (checked_array_2d<double>* c : outputs.cells) {
        if (c == nullptr) continue;
        c->release();
        c->row_length = 0;
        c->add_rows(n, rs.GNUM);
    }
    for (checked_array<double>* a : {outputs.precip_conc, outputs.partition}) {
        if (a == nullptr) continue;
        a->release();
        a->grow(n);
    }
    for (std::vector<std::string>* t :
         {outputs.descriptions, outputs.output_names, outputs.index_map_files}) {
        // Text destinations get n + 1 empty entries, so contaminant j sits at index j and index 0
        // is unused.
        if (t != nullptr) t->assign(static_cast<size_t>(n) + 1, std::string());
    }
}

// The name line of contaminant j: description, index map NAME (quotes kept)
// and output file; false when the table ends (message printed).
bool read_contaminant_names(file_object& f, text_line& line, int j, std::string& description,
                            std::string& map_name, const contaminant_outputs& outputs) {
    std::vector<char> field;
    if (!read_line(line, f)) {
        refuse_printf("Error: mapping table %s: the CONTAMINANT_TRANSPORT table ends "
                      "before contaminant %d.\n", f.name, j);
        return false;
    }
    field.assign(std::strlen(line) + 2, '\0');   // a field and its closing quote fit
    const int field_size = static_cast<int>(field.size());
    // The fields are split in order: description, index-map name, output file name.
    split_quoted_field(line, field.data(), field_size);
    remove_quotes(field.data());
    description = field.data();
    split_quoted_field(line, field.data(), field_size);
    // The map name keeps its quotes, so it is matched as written against the index-map list of the
    // table header.
    map_name = field.data();
    split_quoted_field(line, field.data(), field_size);
    remove_quotes(field.data());
    std::string output_name(field.data());
    // The description and the output name are cut to kContamNameSize characters. The map name is
    // not.
    if (description.size() > static_cast<size_t>(kContamNameSize)) description.resize(kContamNameSize);
    if (output_name.size() > static_cast<size_t>(kContamNameSize)) output_name.resize(kContamNameSize);
    // The description is also returned through the parameter even without a descriptions
    // destination, because the progress line uses it.
    if (outputs.descriptions) (*outputs.descriptions)[static_cast<size_t>(j)] = description;
    if (outputs.output_names) (*outputs.output_names)[static_cast<size_t>(j)] = output_name;
    return true;
}

// The PRECIP_CONC line of contaminant j (of n): the concentration of the
// rain, g/m3, finite and not below 0; false when refused (message printed).
// `token` holds a misread value (kTokenSize chars).
bool read_precip_conc_line(file_object& f, text_line& line, char* token, int j, int n,
                           const contaminant_outputs& outputs) {
    double value = 0.0;
    // The start position feeds the line number of either message.
    const long start = std::ftell(f.handle);
    const bool have_line = read_line(line, f) != 0;
    if (!have_line || mapping_keyword_code(line) != kLinePrecipConc) {
        // A count above the contaminants given runs into the next section.
        refuse_printf("Error: mapping table %s, line %d: contaminant %d of NUM_CONTAM "
                      "%d needs a PRECIP_CONC line after its name line.\n", f.name,
                      file_line_number(f, start), j, n);
        return false;
    }
    const keyword_value_read conc_read = keyword_value(line, value, token);
    // A misread value takes the message that quotes the token; a missing value or a negative one
    // takes the general message.
    if (conc_read == keyword_value_read::misread) {
        refuse_misread_value(f, file_line_number(f, start), "PRECIP_CONC", j, token);
        return false;
    }
    if (conc_read != keyword_value_read::ok || value < 0.0) {
        refuse_printf("Error: mapping table %s, line %d: the PRECIP_CONC of contaminant "
                      "%d must be a finite number not below 0.\n", f.name,
                      file_line_number(f, start), j);
        return false;
    }
    // 0 is accepted; only negatives and non-finite values are refused.
    if (outputs.precip_conc) (*outputs.precip_conc)[j] = value;
    return true;
}

// The optional PARTITION line of contaminant j (Kd, finite and not below 0;
// 0 without the line); any other line stays for the count reader. False when
// refused (message printed); `token` holds a misread value (kTokenSize chars).
bool read_partition_line(file_object& f, text_line& line, char* token, int j,
                         const contaminant_outputs& outputs) {
    // The start position lets a line that is not PARTITION be put back.
    const long start = std::ftell(f.handle);
    double value = 0.0;
    if (read_line(line, f) && mapping_keyword_code(line) == kLinePartition) {
        // A negative Kd would make the water-sediment split meaningless.
        const keyword_value_read kd_read = keyword_value(line, value, token);
        if (kd_read == keyword_value_read::misread) {
            refuse_misread_value(f, file_line_number(f, start), "PARTITION", j, token);
            return false;
        }
        if (kd_read != keyword_value_read::ok || value < 0.0) {
            refuse_printf("Error: mapping table %s, line %d: the PARTITION line of "
                          "contaminant %d needs a finite number not below 0.\n", f.name,
                          file_line_number(f, start), j);
            return false;
        }
    } else {
        // Rewinding returns the line, normally NUM_IDS, to the next reader; at end of file this
        // also leaves the Kd 0.
        std::fseek(f.handle, start, SEEK_SET);
    }
    // Without a PARTITION line the Kd stored for contaminant j is 0.
    if (outputs.partition) (*outputs.partition)[j] = value;
    return true;
}

// NUM_IDS k of contaminant j and, for k > 0, its ID table bound to the cells
// by the index map `entry` (of the table at `table_path`) into the cell
// destinations of `outputs`; false when refused (message printed).
bool read_contaminant_ids(run_state& rs, file_object& f, text_line& line, int j,
                          const index_map_entry& entry, const char* table_path,
                          const contaminant_outputs& outputs) {
    const long start = std::ftell(f.handle);
    // The line is read only to check its keyword.
    if (!read_line(line, f) || mapping_keyword_code(line) != kLineNumIds) {
        refuse_printf("\nError: mapping table %s, line %d: contaminant %d needs a "
                      "NUM_IDS line.\n", f.name, file_line_number(f, start), j);
        return false;
    }
    // The file is rewound so that read_num_ids reads the NUM_IDS line itself.
    std::fseek(f.handle, start, SEEK_SET);
    int k = read_num_ids(f);
    // With no ID table the contaminant is accepted, and its cell rows are left as sizing made
    // them.
    if (k <= 0) {
        print_message("no ID table\n");
        return true;
    }
    skip_table_heading(f);
    id_table table;
    if (!read_id_table(f, k, kContamColumns, "CONTAMINANT_TRANSPORT", table,
                       section_value_fields(kSecContaminants))) {
        return false;
    }
    cell_array<int> ids;
    file_object map;
    if (!open_file_named(map, entry.file.c_str(), "r")) {
        std::printf("unable to open index map file.\n");
        set_error(65, nullptr, entry.file.c_str());
        report_error(error_record);
        return false;
    }
    // The map is read against the largest table ID, and cells with ID 0 are refused.
    int read = read_index_map(rs, map, entry.file.c_str(), table.largest_id,
                              zero_ids::refuse, ids);
    close_file_object(map);
    // Every ID in the map must also have a table row.
    if (read && !index_ids_have_rows(rs, table, ids, table_path, "CONTAMINANT_TRANSPORT",
                                     entry.file.c_str())) {
        read = 0;
    }
    if (!read) return false;
    std::vector<double> by_id;
    // Column c goes to destination c - 1. by_id is indexed by id - 1, so map ID 3 reads by_id[2].
    // The cell loop also stops at the destination's row length.
    for (int c = 1; c <= kContamColumns; ++c) {
        checked_array_2d<double>* dest = outputs.cells[static_cast<size_t>(c - 1)];
        if (dest == nullptr) continue;
        double* row = dest->row(j);
        if (row == nullptr) continue;
        scatter_by_id(table, c, table.largest_id, by_id);
        for (int cell = 1; cell <= rs.GNUM && cell <= dest->row_length; ++cell) {
            int id = ids[static_cast<size_t>(cell)];
            if (id > 0) row[cell] = by_id[static_cast<size_t>(id - 1)];
        }
    }
    print_message("found and read index map\n");
    return true;
}

}  // namespace

int load_contaminant_table(run_state& rs, const char* table_path, int& count,
                           const contaminant_outputs& outputs) {
    file_object f;
    if (!open_mapping_table(f, table_path)) return 0;
    text_line line;
    // A table without a mapping header returns 0 with no message.
    if (!read_line(line, f) || !is_mapping_header(line)) {
        close_file_object(f);
        return 0;
    }
    std::vector<index_map_entry> list;
    // The index-map list is read first. The scan then goes on line by line to the contaminant
    // section keyword, and reaching the end without it gives error 69.
    bool have = read_index_map_list(f, line, list) != 0;
    while (have && mapping_keyword_code(line) != kSecContaminants) have = read_line(line, f) != 0;
    print_message("\nReading contaminant table...  ");
    if (!have) {
        close_file_object(f);
        set_error(69);
        report_error(error_record);
        return 0;
    }
    // The position before NUM_CONTAM is kept for the line number of the count message.
    const long count_line = std::ftell(f.handle);
    int n = read_num_contam(f);
    // `count` is set before any further check, so the caller sees the count even when a later
    // contaminant is refused. Only a count beyond the remaining lines zeroes it.
    count = n > 0 ? n : 0;
    print_message("%d contaminants found\n", count);
    if (n <= 0) {
        close_file_object(f);
        return 0;
    }
    // Every contaminant has lines of its own below the count: a count beyond
    // them is refused before the n x cells destinations are sized.
    const long left = lines_left(f);
    // NUM_CONTAM 1000000 followed by 40 lines is refused here, before a million rows of GNUM cells
    // are allocated.
    if (n > left) {
        refuse_printf("Error: mapping table %s, line %d: NUM_CONTAM %d is more than the %ld "
                      "lines that follow it.\n",
                      f.name, file_line_number(f, count_line), n, left);
        count = 0;
        close_file_object(f);
        return 0;
    }

    // The destinations are sized before any contaminant is read, so a refusal part way leaves
    // earlier contaminants filled and the rest as sized.
    size_contaminant_outputs(rs, n, outputs);

    std::vector<char> token(kTokenSize);
    bool failed = false;
    for (int j = 1; j <= n && !failed; ++j) {
        // The name line, PRECIP_CONC and the optional PARTITION.
        std::string description;
        std::string map_name;
        if (!read_contaminant_names(f, line, j, description, map_name, outputs) ||
            !read_precip_conc_line(f, line, token.data(), j, n, outputs) ||
            !read_partition_line(f, line, token.data(), j, outputs)) {
            close_file_object(f);
            return 0;
        }

        // The progress line.
        std::string checking = "  Checking " + description;
        // The progress text is padded with dots up to 35 characters: a 7-character description
        // gets 28 dots, and one of 35 or more gets none.
        for (size_t c = description.size(); c < 35; ++c) checking += '.';
        print_message("%s", checking.c_str());

        // The index map of the contaminant, then its IDs.
        const index_map_entry* entry = find_index_map_entry(list, map_name);
        // A map name with no entry in the list stops the loop; error 69 is set once the table is
        // closed.
        if (entry == nullptr) {
            std::printf("unable to match index map\n");
            failed = true;
            break;
        }
        // The file of the matched entry is recorded for contaminant j before its IDs are read.
        if (outputs.index_map_files) (*outputs.index_map_files)[static_cast<size_t>(j)] = entry->file;
        if (!read_contaminant_ids(rs, f, line, j, *entry, table_path, outputs)) {
            close_file_object(f);
            return 0;
        }
    }
    close_file_object(f);
    if (failed) {
        set_error(69);
        report_error(error_record);
        return 0;
    }
    return 1;
}

void richards_index_map_name(const char* table_path, int kind, char* file_name, int size) {
    // The name is emptied first, so every failure after this leaves an empty string.
    if (file_name == nullptr || size <= 0) return;
    file_name[0] = '\0';
    file_object f;
    if (!open_file_named(f, table_path, "r")) return;
    std::string map_file;
    // Kind 1 selects the Brooks section and any other kind the Havercamp one. snprintf cuts the
    // name to size - 1 characters.
    if (find_mapping_section(f, kind == 1 ? kSecRichardsBrooks : kSecRichardsHavercamp, map_file)) {
        std::snprintf(file_name, static_cast<size_t>(size), "%s", map_file.c_str());
    }
    close_file_object(f);
}

int load_richards_soil_table(run_state& rs, const char* table_path, int kind,
                             std::vector<int>& soiltype, const soil_table_reader& reader) {
    // Only kinds 1 and 2 are accepted here, with -1 for anything else.
    if (kind != 1 && kind != 2) {
        refuse_printf("Error: Richards soil table kind %d is neither 1 (Brooks) nor 2 "
                      "(Havercamp).\n", kind);
        return -1;
    }
    // 132 and 136 are the error codes set when the soil index map of that section does not open.
    return load_soil_section(rs, table_path, kind == 1 ? kSecRichardsBrooks : kSecRichardsHavercamp,
                             132, soiltype, reader);
}

int load_multilayer_soil_table(run_state& rs, const char* table_path, std::vector<int>& soiltype,
                               const soil_table_reader& reader) {
    return load_soil_section(rs, table_path, kSecMultiLayer, 136, soiltype, reader);
}

int load_rating_curves(const char* table_path, cell_span<const int> boundary_type,
                       cell_span<const double> boundary_value, int cell_count,
                       std::vector<ov_boundary_record>& records) {
    // A negative cell count is clamped to 0.
    if (cell_count < 0) cell_count = 0;
    // The records are reset before any check, so every return leaves them default except for the
    // curves set below.
    records.assign(static_cast<size_t>(cell_count) + 1, ov_boundary_record());
    // Both spans must cover indices 0..cell_count, because cells are numbered from 1.
    if (boundary_type.size() < static_cast<size_t>(cell_count) + 1 ||
        boundary_value.size() < static_cast<size_t>(cell_count) + 1) {
        refuse_printf("Error: the overland boundary arrays hold fewer than %d cells.\n",
                      cell_count);
        return 0;
    }
    bool needed = false;
    // Only cells of boundary type 6 or 7 need the RATINGCURVES table. Without any such cell the
    // table is never opened and 1 is returned.
    for (int i = 1; i <= cell_count && !needed; ++i) {
        needed = boundary_type[static_cast<size_t>(i)] == 6 || boundary_type[static_cast<size_t>(i)] == 7;
    }
    if (!needed) return 1;

    // The RATINGCURVES rows: ID and elevation-series name.
    file_object f;
    if (!open_mapping_table(f, table_path)) return 0;
    std::vector<std::pair<int, std::string>> rows;
    // An absent section or a count of 0 leaves `rows` empty; any type 6 or 7 cell is then refused
    // for its ID below.
    int n = find_ratingcurves_section(f) ? read_num_ids(f) : 0;
    if (n > 0) skip_table_heading(f);
    text_line line;
    std::vector<char> name(kTokenSize);
    for (int r = 0; r < n; ++r) {
        long start = std::ftell(f.handle);
        int have = read_line(line, f);
        int id = 0;
        // The ID is taken from characters 1 to kRowIdWidth and the series name from the first word
        // after them. A line too short for a name leaves the name empty and is refused.
        const bool id_read = have && table_row_id(line, id);
        name[0] = '\0';
        if (have && std::strlen(line) > static_cast<size_t>(kRowIdWidth)) {
            next_word(line + kRowIdWidth, name.data());
        }
        if (!id_read || name[0] == '\0') {
            refuse_printf("Error: mapping table %s, line %d: a RATINGCURVES row must hold "
                          "its ID in characters 1 to 6 and an elevation series name.\n",
                          f.name, file_line_number(f, start));
            close_file_object(f);
            return 0;
        }
        rows.emplace_back(id, std::string(name.data()));
    }
    close_file_object(f);

    int result = 1;
    for (int i = 1; i <= cell_count; ++i) {
        int type = boundary_type[static_cast<size_t>(i)];
        if (type != 6 && type != 7) continue;
        int id = 0;
        // The cell's boundary value is its rating-curve ID, truncated: 3.7 gives ID 3.
        if (!truncate_to_int(boundary_value[static_cast<size_t>(i)], id)) {
            refuse_printf("Error: the rating-curve ID of the overland boundary of cell %d "
                          "is not a number in range.\n", i);
            return 0;
        }
        const std::string* series_name = nullptr;
        for (const auto& row : rows) {
            if (row.first == id) series_name = &row.second;   // a later row of the same ID wins
        }
        if (series_name == nullptr) {
            refuse_printf("Error: mapping table %s: no RATINGCURVES row has the ID %d of the "
                          "overland boundary of cell %d.\n", table_path, id, i);
            return 0;
        }
        elevation_series* s = find_elevation_series(series_name->c_str());
        // A series that cannot be found sets error 86 with the stop flag but does not end the
        // loop. The remaining cells are still bound, and the result is 0.
        if (s == nullptr) {
            set_error(86);   // reported by the run driver after the input stage
            error_record.stop = 1;
            result = 0;
            continue;
        }
        records[static_cast<size_t>(i)].rating_curve = s;
    }
    return result;
}
