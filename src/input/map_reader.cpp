// The ASCII grid map reader (see map_reader.h for the format and the kinds).
//
// The reader never writes outside its targets: the integer grid is indexed
// only after the header has been found equal to the run's grid, and the
// per-cell arrays are filled only up to their size. Integer maps must hold
// whole numbers and real maps finite numbers; anything else is refused with a
// message naming the map, the row and the column.
#include "input/map_reader.h"

#include <omp.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "core/parallel.h"
#include "core/run_options.h"
#include "state/run_state.h"
#include "core/text.h"
#include "input/grid.h"
#include "input/map_body.h"
#include "input/time_series.h"

namespace {

// Counters of IDs 1..kMapCategoryCount of the last kind-4 map (ID k at slot k - 1).
int g_category_counts[kMapCategoryCount] = {};

bool g_have_reference = false;         // true once the watershed mask set the grid
map_grid_reference g_reference;        // the run's grid (see set_map_grid_reference)

// Prints nothing more: the caller printed its message. Raises the stop flag.
void fail_printed() {
    error_record.code = kErrorPrinted;
    report_error(error_record);
}

const char* shown(const char* path) { return path != nullptr ? path : ""; }

// Places of a map for the checked reader: the map, a line, a row and column.
input_place map_place(const char* path, int line, int row = 0, int col = 0) {
    input_place at;
    at.kind = "map";
    at.path = shown(path);
    at.line = line;
    at.row = row;
    at.col = col;
    return at;
}

// Prints the mismatch message of a header that is not the run's grid.
void print_size_mismatch(const char* path, const map_header& h, int expected_rows,
                         int expected_cols) {
    error_info rec;
    const int code = set_size_mismatch(rec, path, h.rows, h.cols, expected_rows, expected_cols);
    char text[2200];
    compose_message(code, rec, text, sizeof text);
    std::fputs(text, stdout);
}

// The checked value of a map cell: `value` in the field's range (when one is
// given), else the message naming the map, line, row and column.
bool value_in_field(double value, const char* text, const number_field* field, const char* path,
                    int line, int row, int col) {
    if (field == nullptr || in_range(value, field->range)) return true;
    char why[512];
    describe_number_fault(number_status::outside_field, field->name, text, field->range, why,
                          sizeof why);
    refuse_at(map_place(path, line, row, col), why);
    return false;
}

// Stores `value` in the next slot of a per-cell array; false when the array
// has no slot left (slot 0 is never used).
template <class T>
bool store_cell(const cell_target<T>& target, int& slot, T value) {
    ++slot;
    if (slot >= static_cast<int>(target.size())) return false;
    target[static_cast<size_t>(slot)] = value;
    return true;
}

void print_too_many_cells(const char* path, size_t size) {
    const int cells = size > 0 ? static_cast<int>(size) - 1 : 0;
    std::printf("Error: map %s has more watershed cells than the %d cells of its target array\n",
                shown(path), cells);
}

// What the values of a map gave: some value is not exactly 0; mask cells
// holding exactly 0 (real maps).
struct map_tally {
    bool nonzero = false;
    int zero_cells = 0;
};

// The first fault of a row of a real map.
struct row_fault {
    enum class kind { none, short_row, bad_value, outside_field, no_slot, extra_value };
    kind what = kind::none;
    int col = 0;                                // column of the value at fault
    number_status status = number_status::ok;   // bad_value: what the value is
    double value = 0.0;                         // outside_field: the value
    char token[kTokenSize] = {};                // bad_value, extra_value: the text
    char comma[64] = {};                        // extra_value: a decimal comma of the row, if any
};

// The first "digits,digits" of a line with no blank around the comma (a
// decimal comma, which the comma separator reads as two values), into `out`;
// empty when there is none.
void find_decimal_comma(const char* line, char* out, std::size_t size) {
    out[0] = '\0';
    for (const char* p = line; *p != '\0'; ++p) {
        if (*p != ',' || p == line || !std::isdigit(static_cast<unsigned char>(p[-1])) ||
            !std::isdigit(static_cast<unsigned char>(p[1])))
            continue;
        const char* from = p;
        while (from > line && std::isdigit(static_cast<unsigned char>(from[-1]))) --from;
        const char* to = p + 1;
        while (std::isdigit(static_cast<unsigned char>(*to))) ++to;
        std::snprintf(out, size, "%.*s", static_cast<int>(std::min<std::ptrdiff_t>(to - from, 60)),
                      from);
        return;
    }
}

// Reads the cols values of grid row i from the text of its line: each a
// finite number; the values of the mask cells (grid[i][j] not 0) checked
// against `field` and stored in the target's slots after `slot` (moved on).
// False at the first fault, which `fault` describes; `tally` counts the
// values read before it.
bool read_real_row(char* line, int i, int cols, int* const* grid,
                   const cell_target<double>& target, int& slot, const number_field* field,
                   map_tally& tally, row_fault& fault) {
    char* cursor = line;   // walks the row once, however long it is
    for (int j = 1; j <= cols; ++j) {
        double value = 0.0;
        // NaN and infinite values are refused like words: no kernel can use them.
        const number_status status = next_real_at(cursor, value, fault.token);
        if (status == number_status::missing) {
            fault.what = row_fault::kind::short_row;
            fault.col = j;
            return false;
        }
        if (status != number_status::ok) {
            fault.what = row_fault::kind::bad_value;
            fault.col = j;
            fault.status = status;
            return false;
        }
        if (value != 0.0) tally.nonzero = true;
        if (grid == nullptr || grid[i][j] == 0) continue;
        if (field != nullptr && !in_range(value, field->range)) {
            fault.what = row_fault::kind::outside_field;
            fault.col = j;
            fault.value = value;
            return false;
        }
        if (!store_cell(target, slot, value)) {
            fault.what = row_fault::kind::no_slot;
            fault.col = j;
            return false;
        }
        if (value == 0.0) ++tally.zero_cells;
    }
    if (next_word_at(cursor, fault.token)) {
        fault.what = row_fault::kind::extra_value;
        find_decimal_comma(line, fault.comma, sizeof fault.comma);
        return false;
    }
    return true;
}

// Prints the message of a row fault (the row stands on line `line`).
void report_row_fault(const row_fault& fault, const char* path, int line, int i, int cols,
                      const number_field* field, size_t target_size) {
    const int j = fault.col;
    switch (fault.what) {
    case row_fault::kind::short_row:
        refuse_atf(map_place(path, line, i), "the row holds %d values for %d columns", j - 1,
                   cols);
        break;
    case row_fault::kind::bad_value: {
        char why[512];
        describe_number_fault(fault.status, field != nullptr ? field->name : "value", fault.token,
                              kAnyNumber, why, sizeof why);
        refuse_at(map_place(path, line, i, j), why);
        break;
    }
    case row_fault::kind::outside_field: {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", fault.value);
        value_in_field(fault.value, text, field, path, line, i, j);
        break;
    }
    case row_fault::kind::no_slot:
        print_too_many_cells(path, target_size);
        break;
    case row_fault::kind::extra_value:
        if (fault.comma[0] != '\0') {
            // The comma separator split a decimal comma into two values.
            refuse_atf(map_place(path, line, i),
                       "the row holds more than %d values (\"%.63s\" follows the last column): "
                       "\"%s\" has a decimal comma, which reads as two values; write a decimal "
                       "point",
                       cols, fault.token, fault.comma);
        } else {
            refuse_atf(map_place(path, line, i),
                       "the row holds more than %d values (\"%.63s\" follows the last column)",
                       cols, fault.token);
        }
        break;
    case row_fault::kind::none:
        break;
    }
}

// The rows of a real map read from memory, each by a thread of the cell
// loops: true when every row was read whole, its values stored as the
// stream reader stores them; false when a row has a fault or the file ends
// before its last row (the values of the rows read stay in the target) or
// the body could not be read (nothing stored), for the stream reader to read
// the map from where the stream stands.
bool read_real_rows_in_memory(std::FILE* in, int rows, int cols, int* const* grid,
                              const cell_target<double>& target, const number_field* field,
                              map_tally& tally) {
    map_body body;
    if (!body.load(in)) return false;
    char* text = body.data();
    const size_t size = body.size();
    // The line ends, found by the threads in their shares of the text.
    const int parts = omp_get_max_threads();
    const std::vector<size_t> bounds = byte_shares(size, parts);
    std::vector<std::vector<size_t>> ends(static_cast<size_t>(parts));
#pragma omp parallel for schedule(static) num_threads(parts) if (parts > 1)
    for (int t = 0; t < parts; ++t) {
        const char* p = text + bounds[t];
        const char* stop = text + bounds[t + 1];
        while (p < stop) {
            const void* found = std::memchr(p, '\n', static_cast<size_t>(stop - p));
            if (found == nullptr) break;
            const char* at = static_cast<const char*>(found);
            ends[t].push_back(static_cast<size_t>(at - text));
            p = at + 1;
        }
    }
    std::vector<size_t> line_end;   // end of each of the first rows lines, line end excluded
    line_end.reserve(static_cast<size_t>(rows));
    for (const std::vector<size_t>& part : ends) {
        for (size_t e : part) {
            if (static_cast<int>(line_end.size()) == rows) break;
            line_end.push_back(e);
        }
    }
    // A last line without a line end is a line when it holds a character.
    const size_t after_ends = line_end.empty() ? 0 : line_end.back() + 1;
    if (static_cast<int>(line_end.size()) == rows - 1 && after_ends < size)
        line_end.push_back(size);
    if (static_cast<int>(line_end.size()) < rows) return false;

    const std::vector<long long> starts =
        grid != nullptr ? mask_cells_before_rows(grid, rows, cols)
                        : std::vector<long long>(static_cast<size_t>(rows) + 2, 0);
    int faults = 0;
    int nonzero = 0;
    int zero_cells = 0;
#pragma omp parallel for schedule(static) reduction(+ : faults, zero_cells) \
    reduction(| : nonzero)
    for (int i = 1; i <= rows; ++i) {
        const size_t from = i > 1 ? line_end[static_cast<size_t>(i) - 2] + 1 : 0;
        size_t to = line_end[static_cast<size_t>(i) - 1];
        text[to] = '\0';   // the line end: one carriage return before it is cut too
        if (to > from && text[to - 1] == '\r') text[--to] = '\0';
        int slot = static_cast<int>(starts[static_cast<size_t>(i)]);
        map_tally row;
        row_fault fault;
        if (!read_real_row(text + from, i, cols, grid, target, slot, field, row, fault)) ++faults;
        nonzero |= row.nonzero ? 1 : 0;
        zero_cells += row.zero_cells;
    }
    if (faults > 0) return false;
    tally.nonzero = nonzero != 0;
    tally.zero_cells = zero_cells;
    const size_t last = line_end[static_cast<size_t>(rows) - 1];
    body.leave_at(in, last < size ? last + 1 : size);
    return true;
}

// The values of an integer map (kinds 2 and 4) read from memory by the
// threads: true when the map holds rows x cols whole numbers, each within
// `field` where it is stored, stored as the stream reader stores them (kind
// 4 only over a mask numbered in row-major order, whose numbers are the
// slots); false, with the values taken so far stored, when it does not or the
// body could not be read, for the stream reader to read the map.
bool read_int_values_in_memory(std::FILE* in, int map_kind, int rows, int cols, int** grid,
                               const cell_target<int>& ids, const number_field* field,
                               map_tally& tally) {
    const bool whole_grid = map_kind == kMapGridInts;
    if (!whole_grid) {
        if (grid == nullptr) return false;
        bool numbered = false;
        mask_cells_before_rows(grid, rows, cols, &numbered);
        if (!numbered) return false;
    }
    map_body body;
    if (!body.load(in)) return false;
    const int parts = omp_get_max_threads();
    std::vector<char> nonzero(static_cast<size_t>(parts), 0);
    std::vector<std::vector<int>> counts(whole_grid ? 0 : static_cast<size_t>(parts),
                                         std::vector<int>(kMapCategoryCount, 0));
    int* const id_slots = ids.data();
    const long long id_count = static_cast<long long>(ids.size());
    const auto take = [&](int t, int i, int j, int value) {
        if (value != 0) nonzero[static_cast<size_t>(t)] = 1;
        const bool stored = whole_grid || grid[i][j] != 0;
        if (stored && field != nullptr && !in_range(value, field->range)) return false;
        if (whole_grid) {
            if (grid != nullptr) grid[i][j] = value;
            return true;
        }
        if (!stored) return true;
        const int slot = grid[i][j];
        if (slot >= id_count) return false;
        id_slots[slot] = value;
        if (value >= 1 && value <= kMapCategoryCount) ++counts[static_cast<size_t>(t)][value - 1];
        return true;
    };
    size_t end = 0;
    constexpr int kIntTokenSize = 256;   // the stream reader's token buffer
    if (!take_int_words(body, static_cast<long long>(rows) * cols, cols, kIntTokenSize, parts, take,
                        end))
        return false;
    for (char z : nonzero) tally.nonzero = tally.nonzero || z != 0;
    if (!whole_grid) {
        for (int& c : g_category_counts) c = 0;
        for (const std::vector<int>& part : counts)
            for (int id = 0; id < kMapCategoryCount; ++id) g_category_counts[id] += part[id];
    }
    body.leave_at(in, end);
    return true;
}

}  // namespace

bool read_map_header(file_object& f, const char* path, map_header& header, int& lines) {
    lines = 0;
    // The edges must be finite (a NaN edge gives every cell a size and centre
    // that is no number); rows and columns whole numbers that size a grid.
    static const number_field kEdges[4] = {
        {"north edge"}, {"south edge"}, {"east edge"}, {"west edge"}};
    static const number_field kRows{"number of rows", closed_range(1, kMaxGridSide)};
    static const number_field kCols{"number of columns", closed_range(1, kMaxGridSide)};
    double* const edges[4] = {&header.north, &header.south, &header.east, &header.west};
    text_line line;
    for (int k = 1; k <= 6; ++k) {
        if (!read_line(line, f)) {
            if (error_record.stop) return false;   // the line itself was refused (said why)
            refuse_atf(map_place(path, k), "the file ends inside its six header lines (north, "
                                           "south, east, west, rows, cols)");
            return false;
        }
        lines = k;
        char* cursor = line.data();
        char word[kTokenSize];
        next_word_at(cursor, word);   // the header word: any text
        if (k == 1 && is_esri_header_word(word)) {
            // An ESRI ASCII grid: say which header pluvo reads instead of
            // refusing one of its numbers.
            set_error(354, word, shown(path));
            char text[2048];
            compose_message(354, error_record, text, sizeof text);
            write_report_text(current_summary_file, text);
            error_record.code = kErrorPrinted;
            return false;
        }
        const input_place at = map_place(path, k);
        bool good = true;
        if (k <= 4) {
            good = read_real_at(cursor, kEdges[k - 1], at, *edges[k - 1]);
        } else {
            good = read_int_at(cursor, k == 5 ? kRows : kCols, at, k == 5 ? header.rows : header.cols);
        }
        if (!good) return false;
    }
    return true;
}

bool map_body_can_hold(file_object& f, const char* path, const map_header& header) {
    const long left = stream_bytes_left(f.handle);
    if (left < 0) return true;   // not a plain file: read on
    // n values take at least 2n - 1 bytes: one character each and a separator between.
    const long long bytes = static_cast<long long>(left);
    const long long values = static_cast<long long>(header.rows) * header.cols;
    const long long room = (bytes + 1) / 2;
    if (values <= room) return true;
    std::printf("Unexpected end of file in file: %s\n", shown(path));
    refuse_atf(map_place(path, 6),
               "the header gives %d rows and %d columns, %lld values, but the %lld bytes after "
               "it hold at most %lld values",
               header.rows, header.cols, values, bytes, room);
    return false;
}

int set_size_mismatch(error_info& rec, const char* path, int rows, int cols, int grid_rows,
                      int grid_cols) {
    int code = 74;
    if (rows != grid_rows && cols != grid_cols) {
        code = 72;
        char counts[60];
        std::snprintf(counts, sizeof counts, "%d x %d, the grid %d x %d", rows, cols, grid_rows,
                      grid_cols);
        std::snprintf(rec.what, sizeof rec.what, "%s", counts);
    } else if (rows != grid_rows) {
        code = 73;
        rec.number1 = rows;
        rec.number2 = grid_rows;
    } else {
        rec.number1 = cols;
        rec.number2 = grid_cols;
    }
    std::snprintf(rec.file_name, sizeof rec.file_name, "%s", shown(path));
    rec.code = code;
    return code;
}

bool map_file_fits(file_object& f, const char* path, int expected_rows, int expected_cols) {
    if (f.handle == nullptr) return true;   // the reader reports a file that is not open
    map_header h;
    int lines = 0;
    bool good = read_map_header(f, path, h, lines);
    if (good && (h.rows != expected_rows || h.cols != expected_cols)) {
        print_size_mismatch(path, h, expected_rows, expected_cols);
        error_record.code = kErrorPrinted;
        good = false;
    }
    good = good && map_body_can_hold(f, path, h);
    std::rewind(f.handle);
    if (!good) fail_printed();
    return good;
}

void set_map_grid_reference(const map_grid_reference* grid) {
    g_have_reference = grid != nullptr;
    if (grid != nullptr) g_reference = *grid;
}

bool map_on_reference_grid(const char* path, const map_header& h) {
    if (!g_have_reference || h.rows != g_reference.rows || h.cols != g_reference.cols) return true;
    const map_grid_reference& g = g_reference;
    // Cell sides from the header, m (negative when north and south, or east
    // and west, are swapped).
    const double height = (h.north - h.south) / h.rows;
    const double width = (h.east - h.west) / h.cols;
    const bool tall = !(std::fabs(height - g.cell_size) <= kMapCellTolerance);
    if (tall || !(std::fabs(width - g.cell_size) <= kMapCellTolerance)) {
        refuse_atf(map_place(path, tall ? 1 : 3),
                   "its cells are %.6g m %s (%s %.10g - %s %.10g over %d %s), not the GRIDSIZE "
                   "%.6g m of the run within %.1f m: every map must lie on the watershed mask's "
                   "grid (resample it, or check the order north, south, east, west)",
                   tall ? height : width, tall ? "north to south" : "east to west",
                   tall ? "north" : "east", tall ? h.north : h.east, tall ? "south" : "west",
                   tall ? h.south : h.west, tall ? h.rows : h.cols, tall ? "rows" : "columns",
                   g.cell_size, kMapCellTolerance);
        error_record.code = kErrorPrinted;
        return false;
    }
    // Each edge within half a cell of the mask's: the map covers the same ground.
    const struct {
        const char* name;
        double map;
        double mask;
        int line;
    } edges[] = {{"north", h.north, g.north, 1},
                 {"south", h.south, g.south, 2},
                 {"east", h.east, g.east, 3},
                 {"west", h.west, g.west, 4}};
    for (const auto& e : edges) {
        if (std::fabs(e.map - e.mask) <= 0.5 * g.cell_size) continue;
        refuse_atf(map_place(path, e.line),
                   "its %s edge %.10g m lies %.6g m from the %s edge %.10g m of the watershed "
                   "mask, more than half a cell (%.6g m): every map must cover the mask's grid",
                   e.name, e.map, std::fabs(e.map - e.mask), e.name, e.mask, 0.5 * g.cell_size);
        error_record.code = kErrorPrinted;
        return false;
    }
    return true;
}

namespace {

// The rows of a map of reals read line by line (one text line per grid row;
// whole finite numbers only) from line `line_number` on (advanced as read);
// false when refused (message printed, code 4000).
bool read_real_rows_by_line(file_object& f, const char* path, int rows, int cols, int** grid,
                            cell_target<double> reals, const number_field* field,
                            map_tally& tally, int& slot, int& line_number) {
    FILE* in = f.handle;
    tally = map_tally();
    text_line line;
    for (int i = 1; i <= rows; ++i) {
        if (std::feof(in) || !read_line(line, f)) {
            std::printf("Unexpected end of file in file: %s\n", shown(path));
            refuse_atf(map_place(path, line_number),
                       "the file ends at this line, before row %d of its %d rows", i, rows);
            fail_printed();
            return false;
        }
        ++line_number;
        row_fault fault;
        if (!read_real_row(line, i, cols, grid, reals, slot, field, tally, fault)) {
            report_row_fault(fault, path, line_number, i, cols, field, reals.size());
            fail_printed();
            return false;
        }
    }
    return true;
}

// The values of a map of whole numbers (grid ints or cell IDs) read from the
// stream after line `line_number`, separated by any white space; false when
// refused (message printed, code 4000).
bool read_int_values_by_stream(FILE* in, const char* path, int map_kind, int rows, int cols,
                               int** grid, cell_target<int> ids, const number_field* field,
                               map_tally& tally, int& slot, int line_number) {
    tally = map_tally();
    if (map_kind == kMapCellIds) {
        for (int& c : g_category_counts) c = 0;
    }
    char token[256];
    int line = line_number + 1;   // the line the next token stands on
    int last_line = line_number;  // the line of the last value read
    stream_lock lock(in);         // next_stream_int reads the stream unlocked
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j) {
            int value = 0;
            const number_status r =
                next_stream_int(in, value, token, static_cast<int>(sizeof token), line);
            if (r == number_status::missing) {
                std::printf("Unexpected end of file in file: %s\n", shown(path));
                refuse_atf(map_place(path, last_line),
                           "the file ends at this line, before the value of row %d, column %d",
                           i, j);
                fail_printed();
                return false;
            }
            if (r != number_status::ok) {
                refuse_atf(map_place(path, line, i, j),
                           "the %s \"%.63s\" is not a whole number",
                           field != nullptr ? field->name : "value", token);
                fail_printed();
                return false;
            }
            last_line = line;
            if (value != 0) tally.nonzero = true;
            const bool stored = map_kind == kMapGridInts || (grid != nullptr && grid[i][j] != 0);
            if (stored && field != nullptr && !in_range(value, field->range)) {
                value_in_field(value, token, field, path, line, i, j);
                fail_printed();
                return false;
            }
            if (map_kind == kMapGridInts) {
                if (grid != nullptr) grid[i][j] = value;
                continue;
            }
            if (!stored) continue;
            if (!store_cell(ids, slot, value)) {
                print_too_many_cells(path, ids.size());
                fail_printed();
                return false;
            }
            // The table has slots for IDs 1..9999 only; other IDs are stored, not counted.
            if (value >= 1 && value <= kMapCategoryCount) ++g_category_counts[value - 1];
        }
    }
    return true;
}

// The count of cells of each category of the ID map `path`, on the console.
void print_category_counts(const char* path) {
    for (int id = 1; id <= kMapCategoryCount; ++id) {
        if (g_category_counts[id - 1] > 0) {
            std::printf("In map %s category %d has %d values\n", shown(path), id,
                        g_category_counts[id - 1]);
        }
    }
}

// No number after the last row: a map with more rows (or values) than its
// header gives (`rows` x `cols`) is refused, naming the first line past them.
// Words after the map (a note, a source) are left alone. False when refused
// (message printed, code 4000).
bool refuse_values_after_rows(file_object& f, const char* path, int rows, int cols) {
    FILE* in = f.handle;
    int c = 0;
    while ((c = std::getc(in)) != EOF && std::isspace(c) != 0) {
    }
    if (c != EOF) {
        const long at = std::ftell(in) - 1;
        char word[64];
        int n = 0;
        for (; c != EOF && std::isspace(c) == 0 && n < 63; c = std::getc(in)) {
            word[n++] = static_cast<char>(c);
        }
        word[n] = '\0';
        double value = 0.0;
        if (parse_real_token(word, value) != number_status::not_number) {
            refuse_atf(map_place(path, file_line_number(f, at > 0 ? at : 0)),
                       "the value \"%s\" follows the %d rows and %d columns its header gives "
                       "(the header's rows: and cols: must count every row and value of the map)",
                       word, rows, cols);
            fail_printed();
            return false;
        }
    }
    return true;
}

}  // namespace

bool read_map_file(file_object& f, const char* path, int map_kind, double& north, double& south,
                   double& east, double& west, int& rows, int& cols, int** grid,
                   cell_target<double> first_reals, cell_target<double> second_reals,
                   cell_target<int> ids, int expected_rows, int expected_cols,
                   const number_field* field) {
    FILE* in = f.handle;
    if (in == nullptr) {
        std::printf("Error: map file %s is not open\n", shown(path));
        fail_printed();
        return false;
    }
    if (map_kind < kMapCellReals || map_kind > kMapCellIds) {
        std::printf("Error: unknown kind %d of map %s\n", map_kind, shown(path));
        fail_printed();
        return false;
    }
    const cell_target<double> reals = map_kind == kMapCellReals ? first_reals : second_reals;
    if ((map_kind == kMapCellReals || map_kind == kMapSecondReals) && !reals) {
        std::printf("Error: no array given to hold map %s\n", shown(path));
        fail_printed();
        return false;
    }
    if (map_kind == kMapCellIds && !ids) {
        std::printf("Error: no array given to hold map %s\n", shown(path));
        fail_printed();
        return false;
    }

    // 1. Header: six positional lines; the words are ignored.
    map_header h;
    int line_number = 0;   // line of the file last read
    const bool header_read = read_map_header(f, path, h, line_number);
    north = h.north;
    south = h.south;
    east = h.east;
    west = h.west;
    if (line_number >= 5) rows = h.rows;
    if (line_number >= 6) cols = h.cols;
    if (!header_read) {
        fail_printed();
        return false;
    }

    // 2. Size against the run's grid, and against what the file can hold;
    // nothing is read on a mismatch.
    if (rows != expected_rows || cols != expected_cols) {
        print_size_mismatch(path, h, expected_rows, expected_cols);
        fail_printed();
        return false;
    }
    if (!map_on_reference_grid(path, h) || !map_body_can_hold(f, path, h)) {
        fail_printed();
        return false;
    }

    map_tally tally;
    int slot = 0;   // last per-cell slot written

    if (map_kind == kMapCellReals || map_kind == kMapSecondReals) {
        // 3. One text line per grid row; whole finite numbers only. A large
        // map is read by the threads from memory when it holds no fault.
        const bool read = map_body_in_memory(rows, cols) &&
                          read_real_rows_in_memory(in, rows, cols, grid, reals, field, tally);
        if (!read) {
            if (!read_real_rows_by_line(f, path, rows, cols, grid, reals, field, tally, slot,
                                        line_number))
                return false;
        }
    } else if (!(map_body_in_memory(rows, cols) &&
                 read_int_values_in_memory(in, map_kind, rows, cols, grid, ids, field, tally))) {
        // 4 and 5. Whole numbers separated by any white space.
        if (!read_int_values_by_stream(in, path, map_kind, rows, cols, grid, ids, field, tally,
                                       slot, line_number))
            return false;
    }
    if (map_kind == kMapCellIds) print_category_counts(path);

    // 5b. No number after the last row.
    if (!refuse_values_after_rows(f, path, rows, cols)) return false;

    // 6. Warnings only: the run goes on.
    if (!tally.nonzero) print_warning("Warning: Map contains only zero values. Map: %s\n", shown(path));
    if (tally.zero_cells > 0) {
        print_warning("Warning: Map contains %d cells with zero values. Map: %s\n", tally.zero_cells,
                    shown(path));
    }
    return true;
}

bool is_esri_header_word(const char* word) {
    // The header words of an ESRI ASCII grid (the first is ncols or nrows).
    static const char* const kEsriWords[] = {"ncols",     "nrows",     "xllcorner", "xllcenter",
                                             "yllcorner", "yllcenter", "cellsize",  "nodata_value"};
    for (const char* w : kEsriWords) {
        if (same_text_any_case(word, w)) return true;
    }
    return false;
}

int map_category_count(int id) {
    if (id < 1 || id > kMapCategoryCount) return 0;
    return g_category_counts[id - 1];
}

bool refuse_negative_map_ids(cell_span<const int> ids, int cell_count, const char* path) {
    const int last = cell_count < static_cast<int>(ids.size()) ? cell_count
                                                              : static_cast<int>(ids.size()) - 1;
    for (int k = 1; k <= last; ++k) {
        if (ids[static_cast<size_t>(k)] < 0) {
            std::printf("Error: negative ID %d at cell %d of map %s\n", ids[static_cast<size_t>(k)],
                        k, shown(path));
            fail_printed();
            return false;
        }
    }
    return true;
}

bool console_lines_on(const run_state& rs) {
    return rs.quiet == 0 && run_options.process_index == 0;
}

void print_reading_line(run_state& rs, const char* format, const char* name) {
    if (console_lines_on(rs)) std::printf(format, shown(name));
    file_printf(rs.summary_file, format, shown(name));
}

std::vector<long long> mask_cells_before_rows(int* const* mask, int rows, int cols,
                                              bool* numbered) {
    std::vector<long long> before(static_cast<size_t>(rows) + 2, 0);
    const bool parallel = static_cast<long long>(rows) * cols >= kParallelCells;
#pragma omp parallel for schedule(static) if (parallel)
    for (int i = 1; i <= rows; ++i) {
        long long n = 0;
        for (int j = 1; j <= cols; ++j) n += mask[i][j] != 0;
        before[static_cast<size_t>(i) + 1] = n;
    }
    for (int i = 1; i <= rows; ++i) before[i + 1] += before[i];
    if (numbered == nullptr) return before;
    int out_of_order = 0;
#pragma omp parallel for schedule(static) reduction(| : out_of_order) if (parallel)
    for (int i = 1; i <= rows; ++i) {
        long long k = before[static_cast<size_t>(i)];
        for (int j = 1; j <= cols; ++j)
            if (mask[i][j] != 0 && mask[i][j] != ++k) out_of_order = 1;
    }
    *numbered = out_of_order == 0;
    return before;
}
