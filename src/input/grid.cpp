// Watershed mask, cell numbering, cell positions, "maskmap" and the
// elevation map with the outlet cell.
#include "input/grid.h"

#include <omp.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "core/parallel.h"
#include "core/partition.h"
#include "core/run_options.h"
#include "state/run_state.h"
#include "input/map_reader.h"
#include "input/value_ranges.h"

namespace {

// The map file handed over by open_run_files, or, when it is not open (a
// reader called on its own), the file opened here by its name. False with
// code 4 and the stop flag set when it cannot be opened.
bool ensure_open(file_object& f, const char* name, const char* what) {
    if (f.is_open()) return true;
    if (open_file_named(f, name, "r")) return true;
    set_error(4, what, name);
    error_record.stop = 1;
    return false;
}

// Integer part (toward zero) of 10 x (size + 0.001); false for a size that
// cannot be represented (not finite or far outside any grid).
bool tenths(double size, long long& out) {
    const double v = 10.0 * (size + 0.001);
    if (!std::isfinite(v) || std::fabs(v) > 1e15) return false;
    out = static_cast<long long>(v);   // truncation toward zero
    return true;
}

// A refusal: printed whatever the quiet cards say.
void print_size_mismatch(const run_state& rs, double map_size, bool north_south) {
    std::printf("\nThe grid size specified in the project file: %7.4f m differs from\n",
                rs.cell_size);
    if (north_south) {
        std::printf("the north-south dimension of the raster grid cells %7.4f m as calculated\n",
                    map_size);
    } else {
        std::printf("the east-west dimension of the raster grid cells %7.4f m as calculated\n",
                    map_size);
    }
    std::printf("from the WATERSHED_MASK header.  Check your data to make sure they agree.\n");
    std::printf("PLUVO terminating.\n\n");
}

// Writes the numbered mask as a grid map named "maskmap"; a file that cannot
// be opened is reported and stops the run (code 4000).
void write_mask_map(const run_state& rs) {
    file_object out;
    if (!open_file_named(out, "maskmap", "w")) {
        std::printf("Error: unable to open mask map file for writing\n");
        set_error(kErrorPrinted);
        return;
    }
    std::fprintf(out.handle, "north: %9.2lf\n", rs.map_north);
    std::fprintf(out.handle, "south: %9.2lf\n", rs.map_south);
    std::fprintf(out.handle, "east: %9.2lf\n", rs.map_east);
    std::fprintf(out.handle, "west: %9.2lf\n", rs.map_west);
    std::fprintf(out.handle, "rows: %5d\n", rs.map_rows);
    std::fprintf(out.handle, "cols: %5d\n", rs.map_cols);
    // Each row "%d " per cell and a newline, formatted into a buffer of its
    // own (a call of fprintf per cell took a third of a second on a grid of
    // 4 million cells); on a large grid a batch of rows is formatted by the
    // threads, then written in order.
    const bool parallel = static_cast<long long>(rs.map_rows) * rs.map_cols >= kParallelCells;
    constexpr size_t kCellText = 12;   // characters of an int and its blank at most
    constexpr size_t kBatchBytes = size_t{64} << 20;   // room of a batch of rows
    const size_t row_room = kCellText * static_cast<size_t>(rs.map_cols) + 1;   // bytes
    // Few batches: each is a parallel loop the threads meet at the end of.
    int batch = 1;   // rows
    if (parallel) {
        const int by_room = static_cast<int>(kBatchBytes / row_room);
        batch = std::min(rs.map_rows, std::max(64 * omp_get_max_threads(), by_room));
    }
    // One buffer for the batch, its rows first written by the threads that format them.
    const std::unique_ptr<char[]> text(new char[row_room * static_cast<size_t>(batch)]);
    std::vector<size_t> length(static_cast<size_t>(batch), 0);
    for (int first = 1; first <= rs.map_rows; first += batch) {
        const int last = std::min(rs.map_rows, first + batch - 1);
#pragma omp parallel for schedule(static) if (parallel)
        for (int i = first; i <= last; ++i) {
            char* const row = text.get() + row_room * static_cast<size_t>(i - first);
            char* p = row;
            for (int j = 1; j <= rs.map_cols; ++j) {
                p = std::to_chars(p, p + kCellText, rs.mask[i][j]).ptr;
                *p++ = ' ';
            }
            *p++ = '\n';
            length[static_cast<size_t>(i - first)] = static_cast<size_t>(p - row);
        }
        for (int i = first; i <= last; ++i) {
            const size_t k = static_cast<size_t>(i - first);
            std::fwrite(text.get() + row_room * k, 1, length[k], out.handle);
        }
    }
    close_file_object(out);
}

// Warns (codes 356 and 357) when the mask holds values other than 0 and 1:
// every value other than 0 marks a watershed cell, so a no-data value such as
// -9999 outside the watershed makes the whole rectangle the watershed. Names
// each such value with its cell count, in ascending order of value, the
// first kMaskValuesNamed of them; the rest in one line.
void warn_other_mask_values(const run_state& rs) {
    constexpr size_t kMaskValuesNamed = 8;
    // Most masks hold 0 and 1 only: the threads look for another value first.
    int other = 0;
#pragma omp parallel for schedule(static) reduction(| : other) \
    if (static_cast<long long>(rs.rows) * rs.cols >= kParallelCells)
    for (int i = 1; i <= rs.rows; ++i) {
        for (int j = 1; j <= rs.cols; ++j) {
            const int v = rs.mask[i][j];
            if (v != 0 && v != 1) other = 1;
        }
    }
    if (other == 0) return;
    std::map<int, int> counts;   // value -> cells
    int last = 1;                // the value counted last, and its entry
    int* last_count = nullptr;
    for (int i = 1; i <= rs.rows; ++i) {
        for (int j = 1; j <= rs.cols; ++j) {
            const int v = rs.mask[i][j];
            if (v == 0 || v == 1) continue;
            if (last_count == nullptr || v != last) {
                last = v;
                last_count = &counts[v];
            }
            ++*last_count;
        }
    }
    size_t named = 0;
    long long further_cells = 0;
    for (const auto& value : counts) {
        if (named < kMaskValuesNamed) {
            set_error(356, nullptr, rs.files.watershed_mask);
            set_error_numbers(356, value.first, value.second);
            report_error(error_record);
            ++named;
        } else {
            further_cells += value.second;
        }
    }
    if (counts.size() > named) {
        set_error(357, nullptr, rs.files.watershed_mask);
        set_error_numbers(357, static_cast<int>(counts.size() - named),
                          static_cast<int>(further_cells));
        report_error(error_record);
    }
}

}  // namespace


int number_mask_cells(int** mask, int rows, int cols) {
    // Each row's numbers follow those of the rows above it.
    const std::vector<long long> before = mask_cells_before_rows(mask, rows, cols);
    const bool parallel = static_cast<long long>(rows) * cols >= kParallelCells;
#pragma omp parallel for schedule(static) if (parallel)
    for (int i = 1; i <= rows; ++i) {
        int k = static_cast<int>(before[static_cast<size_t>(i)]);
        for (int j = 1; j <= cols; ++j)
            if (mask[i][j] != 0) mask[i][j] = ++k;
    }
    return static_cast<int>(before[static_cast<size_t>(rows) + 1]);
}

void alloc_mask_grids(run_state& rs) {
    // The numbered mask only: no step reads an integer work grid of its shape,
    // which would cost 4 bytes per grid cell.
    if (rs.mask == nullptr) alloc_int_2d(rs.mask, rs.mask_rows + 1, rs.mask_cols + 1, "mask");
}

bool cell_sizes_agree(double project_size, double map_size) {
    long long a = 0;
    long long b = 0;
    if (!tenths(project_size, a) || !tenths(map_size, b)) return false;
    return a == b;
}

void read_watershed_mask(run_state& rs) {
    rs.map_kind = kMapGridInts;
    print_reading_line(rs, "reading watershed mask from file: %s\n", rs.files.watershed_mask);
    // The mask sets the grid the other maps are checked against.
    set_map_grid_reference(nullptr);
    if (!ensure_open(rs.watershed_mask_file, rs.files.watershed_mask, "watershed mask")) return;

    // The grid is read only when it matches the run's rows and columns, so a
    // mask allocated for mask_rows x mask_cols must be at least that large.
    // It is allocated only for a map whose header is the run's grid and
    // whose body can hold that many values.
    if (!map_file_fits(rs.watershed_mask_file, rs.files.watershed_mask, rs.rows, rs.cols)) {
        close_file_object(rs.watershed_mask_file);
        return;
    }
    alloc_mask_grids(rs);
    if (rs.mask == nullptr || rs.mask_rows < rs.rows || rs.mask_cols < rs.cols) {
        close_file_object(rs.watershed_mask_file);
        std::printf("Error: no grid of %d rows and %d columns for the watershed mask %s\n",
                    rs.rows, rs.cols, rs.files.watershed_mask);
        error_record.code = kErrorPrinted;
        report_error(error_record);
        return;
    }
    const bool read = read_map_file(rs.watershed_mask_file, rs.files.watershed_mask, kMapGridInts,
                                    rs.map_north, rs.map_south, rs.map_east, rs.map_west,
                                    rs.map_rows, rs.map_cols, rs.mask, nullptr, nullptr, nullptr,
                                    rs.rows, rs.cols);
    close_file_object(rs.watershed_mask_file);
    // A failed read (message printed, stop flag raised) may leave a header
    // larger than the grid behind: nothing below may walk it.
    if (!read) return;

    // Cell size: the project's against the header's row height and column width.
    const double height = (rs.map_north - rs.map_south) / rs.map_rows;
    const double width = (rs.map_east - rs.map_west) / rs.map_cols;
    const bool rows_agree = cell_sizes_agree(rs.cell_size, height);
    if (!rows_agree || !cell_sizes_agree(rs.cell_size, width)) {
        print_size_mismatch(rs, rows_agree ? width : height, !rows_agree);
        error_record.code = kErrorPrinted;
        report_error(error_record);
        return;
    }

    map_grid_reference reference;
    reference.north = rs.map_north;
    reference.south = rs.map_south;
    reference.east = rs.map_east;
    reference.west = rs.map_west;
    reference.rows = rs.map_rows;
    reference.cols = rs.map_cols;
    reference.cell_size = rs.cell_size;
    set_map_grid_reference(&reference);

    warn_other_mask_values(rs);

    // Numbering row by row; the border of the grid is 0 and is not walked.
    rs.GNUM = number_mask_cells(rs.mask, rs.rows, rs.cols);
    // The positions are filled when a step asks for them.
    rs.cell_row.release();
    rs.cell_col.release();
    rs.cell_x.release();
    rs.cell_y.release();
    rs.mask_west = rs.map_west;
    rs.mask_north = rs.map_north;
    rs.mask_column_width = width;
    rs.mask_row_height = height;
    if (run_options.part_count >= 2) partition_mask(rs.mask, rs.rows, rs.cols, rs.GNUM);
    write_mask_map(rs);

    if (console_lines_on(rs)) std::printf("number of grid cells in watershed: %d\n", rs.GNUM);
    file_printf(rs.summary_file, "number of grid cells in watershed: %d\n", rs.GNUM);
    rs.watershed_area = rs.cell_size * rs.cell_size * rs.GNUM;
}

void fill_cell_rows(run_state& rs) {
    if (rs.GNUM < 1 || rs.mask == nullptr) return;
    if (rs.cell_row.size >= rs.GNUM && rs.cell_col.size >= rs.GNUM) return;
    rs.cell_row.release();
    rs.cell_col.release();
    rs.cell_row.set_name("cell_row");
    rs.cell_col.set_name("cell_col");
    rs.cell_row.grow(rs.GNUM);
    rs.cell_col.grow(rs.GNUM);
    int* row = rs.cell_row.data;
    int* col = rs.cell_col.data;
    if (row == nullptr || col == nullptr) return;
#pragma omp parallel for schedule(static) if (rs.GNUM >= kParallelCells)
    for (int i = 1; i <= rs.rows; ++i) {
        for (int j = 1; j <= rs.cols; ++j) {
            const int k = rs.mask[i][j];
            if (k == 0) continue;
            row[k] = i;
            col[k] = j;
        }
    }
}

void fill_cell_centres(run_state& rs) {
    if (rs.GNUM < 1 || rs.mask == nullptr) return;
    if (rs.cell_x.size >= rs.GNUM && rs.cell_y.size >= rs.GNUM) return;
    rs.cell_x.release();
    rs.cell_y.release();
    rs.cell_x.set_name("cell_x");
    rs.cell_y.set_name("cell_y");
    rs.cell_x.grow(rs.GNUM);
    rs.cell_y.grow(rs.GNUM);
    double* x = rs.cell_x.data;
    double* y = rs.cell_y.data;
    if (x == nullptr || y == nullptr) return;
    const double west = rs.mask_west;          // m
    const double north = rs.mask_north;        // m
    const double width = rs.mask_column_width;  // m
    const double height = rs.mask_row_height;   // m
#pragma omp parallel for schedule(static) if (rs.GNUM >= kParallelCells)
    for (int i = 1; i <= rs.rows; ++i) {
        for (int j = 1; j <= rs.cols; ++j) {
            const int k = rs.mask[i][j];
            if (k == 0) continue;
            x[k] = west + (j - 0.5) * width;
            y[k] = north - (i - 0.5) * height;
        }
    }
}

namespace {

// The usual no-data value of a DEM, m.
constexpr double kNoDataElevation = -9999.0;

// False (code 363 left for the run driver) when a watershed cell holds the
// no-data elevation, naming the first such cell by map row and column.
bool refuse_no_data_ground(run_state& rs) {
    int count = 0;
    int row = 0, col = 0;
    for (int i = 1; i <= rs.rows; ++i) {
        for (int j = 1; j <= rs.cols; ++j) {
            const int k = rs.mask[i][j];
            if (k < 1 || rs.elevation[static_cast<size_t>(k)] != kNoDataElevation) continue;
            if (count++ == 0) {
                row = i;
                col = j;
            }
        }
    }
    if (count == 0) return true;
    char place[64];
    std::snprintf(place, sizeof place, "row %d, column %d", row, col);
    set_error(363, place, rs.files.elevation);
    error_record.number1 = count;
    return false;
}

// Warning 362 when the outlet cell has watershed cells across all its four
// faces: it lies inside the watershed, not on its edge.
void warn_inner_outlet(run_state& rs) {
    if (rs.outlet_cell == 0) return;
    const int i = rs.outrow, j = rs.outcol;
    // The mask has a border of 0 around the grid.
    if (rs.mask[i - 1][j] == 0 || rs.mask[i + 1][j] == 0 || rs.mask[i][j - 1] == 0 ||
        rs.mask[i][j + 1] == 0) {
        return;
    }
    set_error_numbers(362, i, j);
    report_error(error_record);   // a warning: the run goes on
}

// Warning 367 when the outlet cell stands clearly above the lowest edge cell
// of the watershed: water leaves the grid at the outlet only, so the water
// that gathers at the low edge would stay on the grid (an outlet on the
// highest edge cell let 5 m3 of 2.4 million m3 leave). Warned when higher
// by more than kOutletRiseTolerance and by more than a share of the edge's
// relief (so that the noise of a DEM's edge is not warned).
constexpr double kOutletRiseTolerance = 0.1;   // m
constexpr double kOutletRiseShare = 0.1;       // of the edge relief (highest - lowest edge cell)
void warn_high_outlet(run_state& rs) {
    if (rs.outlet_cell == 0 || rs.chan_explic) return;   // channels: the network's outlet
    int low_row = 0, low_col = 0;
    double lowest = 0.0, highest = 0.0;   // m
    for (int i = 1; i <= rs.rows; ++i) {
        for (int j = 1; j <= rs.cols; ++j) {
            const int cell = rs.mask[i][j];
            if (cell == 0) continue;
            // The mask has a border of 0 around the grid.
            if (rs.mask[i - 1][j] != 0 && rs.mask[i + 1][j] != 0 && rs.mask[i][j - 1] != 0 &&
                rs.mask[i][j + 1] != 0) {
                continue;
            }
            const double z = rs.elevation[static_cast<size_t>(cell)];
            if (low_row == 0) highest = z;
            if (low_row == 0 || z < lowest) {
                lowest = z;
                low_row = i;
                low_col = j;
            }
            if (z > highest) highest = z;
        }
    }
    const double outlet = rs.elevation[static_cast<size_t>(rs.outlet_cell)];
    const double rise = outlet - lowest;
    const double tolerance = std::max(kOutletRiseTolerance, kOutletRiseShare * (highest - lowest));
    if (low_row == 0 || !(rise > tolerance)) return;
    char where[1000];
    std::snprintf(where, sizeof where,
                  "at %.2f m, %.2f m above the lowest edge cell\n"
                  "of the watershed (row %d, column %d, at %.2f m; the edge cells reach %.2f m)",
                  outlet, rise, low_row, low_col, lowest, highest);
    error_record.number1 = rs.outrow;
    error_record.number2 = rs.outcol;
    set_error(kWarningHighOutlet, nullptr, where);
    report_error(error_record);   // a warning: the run goes on
}

}  // namespace

void read_elevation_map(run_state& rs) {
    // A run stopped by the mask step (cell size, map size) reads no more maps.
    if (error_record.stop) {
        close_file_object(rs.elevation_file);
        return;
    }
    rs.map_kind = kMapCellReals;
    print_reading_line(rs, "reading elevation map from file: %s\n", rs.files.elevation);
    if (!ensure_open(rs.elevation_file, rs.files.elevation, "elevation data")) return;

    // Sized from the numbering; an empty watershed has no per-cell slot.
    const size_t slots = rs.GNUM > 0 ? static_cast<size_t>(rs.GNUM) + 1 : 0;
    if (rs.elevation.size() != slots) rs.elevation.assign(slots, 0.0);
    // Ground elevations, m: from the deepest trench to the highest summit
    // (a value like 1e308 would overflow every level and slope).
    const bool read = read_map_file(rs.elevation_file, rs.files.elevation, kMapCellReals,
                                    rs.map_north, rs.map_south, rs.map_east, rs.map_west,
                                    rs.map_rows, rs.map_cols, rs.mask, &rs.elevation, nullptr,
                                    nullptr, rs.rows, rs.cols, map_value_field("elevation"));
    close_file_object(rs.elevation_file);
    if (!read) return;
    if (!refuse_no_data_ground(rs)) return;

    // Outlet: the mask value at (outrow, outcol), 0 outside the grid.
    rs.outlet_cell = 0;
    if (rs.outrow >= 1 && rs.outrow <= rs.map_rows && rs.outrow <= rs.rows && rs.outcol >= 1 &&
        rs.outcol <= rs.map_cols && rs.outcol <= rs.cols) {
        rs.outlet_cell = rs.mask[rs.outrow][rs.outcol];
    }
    if (rs.outlet_cell == 0 && !rs.chan_explic) {
        std::printf("\nThe outlet row and column you specified in the project file are not\n");
        std::printf("inside the watershed mask.  Check the outlet row and column again, and\n");
        std::printf("make sure they are correctly specified in the project file using the\n");
        std::printf("OUTROW and OUTCOL project file cards.  PLUVO terminating.\n\n");
        error_record.code = kErrorPrinted;
        report_error(error_record);
        return;
    }
    if (console_lines_on(rs)) std::printf("outlet is in grid cell: %d\n", rs.outlet_cell);
    file_printf(rs.summary_file, "outlet is in grid cell: %d\n", rs.outlet_cell);
    warn_inner_outlet(rs);
    warn_high_outlet(rs);
}

bool cell_number_at(int** mask, int rows, int cols, const std::vector<int>& row_list,
                    const std::vector<int>& col_list, std::vector<int>& cell_list, int index) {
    if (mask == nullptr || index < 0 || index >= static_cast<int>(row_list.size()) ||
        index >= static_cast<int>(col_list.size()) || index >= static_cast<int>(cell_list.size())) {
        return false;
    }
    const int row = row_list[static_cast<size_t>(index)];
    const int col = col_list[static_cast<size_t>(index)];
    if (row < 1 || row > rows || col < 1 || col > cols || mask[row][col] == 0) return false;
    // The cell number is the count of mask cells up to this one in numbering order.
    int count = 0;
    for (int i = 1; i <= rows; ++i) {
        for (int j = 1; j <= cols; ++j) {
            if (mask[i][j] == 0) continue;
            ++count;
            if (i == row && j == col) {
                cell_list[static_cast<size_t>(index)] = count;
                std::printf("%d  %d   %d \n", row, col, count);
                return true;
            }
        }
    }
    return false;
}
