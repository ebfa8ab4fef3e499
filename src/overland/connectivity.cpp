#include "overland/connectivity.h"

#include <cstdio>
#include <vector>

#include "core/error.h"
#include "core/parallel.h"
#include "input/grid.h"
#include "input/map_reader.h"
#include "core/run_options.h"
#include "state/run_state.h"
#include "overland/parallel/team_loops.h"

namespace {

// Side words of the messages, by side code 1, 2, 4, 8.
const char* side_word(int side) {
    switch (side) {
        case 2: return "right";
        case 4: return "bottom";
        case 8: return "left";
        default: return "top";
    }
}

int opposite_side(int side) {
    switch (side) {
        case 1: return 4;
        case 2: return 8;
        case 4: return 1;
        default: return 2;
    }
}

void print_dike_side_line(int side) {
    switch (side) {
        case 2: std::printf("Dike / low spot on right side of cell\n"); break;
        case 4: std::printf("Dike / low spot on bottom side of cell\n"); break;
        case 8: std::printf("Dike / low spot on left side of cell\n"); break;
        default: std::printf("Dike / low spot on top side of cell\n"); break;
    }
}

void print_along_dike_lines(int side) {
    switch (side) {
        case 1:
            std::printf("at this low spot across the top boundary of the cell, while the dike\n");
            std::printf("is running in a different direction than along the top of the cell.\n");
            break;
        case 2:
            std::printf("at this low spot across the right boundary of the cell, while the dike\n");
            std::printf("is running in a different direction than along the right side of the "
                        "cell.\n");
            break;
        case 4:
            std::printf("at this low spot across the bottom boundary of the cell, while the dike\n");
            std::printf("is running in a different direction than along the bottom of the cell.\n");
            break;
        default:
            std::printf("at this low spot across the left boundary of the cell, while the dike\n");
            std::printf("is running in a different direction than along the left side of the "
                        "cell.\n");
            break;
    }
}

// Value of a per-cell int array, 0 for a cell the array does not hold.
int cell_value(cell_span<const int> v, int cell) {
    return (cell > 0 && cell < static_cast<int>(v.size())) ? v[static_cast<size_t>(cell)] : 0;
}

// Checks one low spot; false (message printed) on the first failed test.
bool check_lowspot(run_state& rs, low_spot& s) {
    s.discharge = 0.0;

    // The spot must name a watershed cell: the position indexes the mask grid.
    int c = 0;
    if (s.row >= 1 && s.row <= rs.rows && s.col >= 1 && s.col <= rs.cols && rs.mask != nullptr)
        c = rs.mask[s.row][s.col];
    if (c < 1 || c > rs.GNUM) {
        std::printf("\nThe low spot specified in row %d col %d on line %d of the file %s\n", s.row,
                    s.col, s.line, rs.files.lowspot_file);
        std::printf("does not lie on a grid cell inside the watershed.  Program terminated.\n");
        return false;
    }
    if (s.width_fraction < 0.0 || s.width_fraction > 1.5 || s.width_fraction != s.width_fraction) {
        std::printf("\nThe fraction of the grid-size specified for the lowspot in the grid at\n");
        std::printf("row %d col %d is unreasonable, with a value of %f.  Acceptable\n", s.row,
                    s.col, s.width_fraction);
        std::printf(" values range from 0.0 to 1.5.  Change the value.  Program terminated.\n");
        return false;
    }
    int side = s.direction;
    if (side != 1 && side != 2 && side != 4 && side != 8) {
        std::printf("\nThe low spot flow direction specified in row %d col %d in the file %s\n",
                    s.row, s.col, rs.files.lowspot_file);
        std::printf("is not valid.  The only possible directions are: 1- top boundary, 2- right\n");
        std::printf("boundary, 4- bottom boundary, or 8- left boundary.\n");
        std::printf("Edit your lowspot file and try again.  Program terminated.\n");
        return false;
    }
    int o = 0;
    switch (side) {
        case 1: o = cell_value(rs.abovecon, c); break;
        case 2: o = cell_value(rs.rightcon, c); break;
        case 4: o = cell_value(rs.belowcon, c); break;
        default: o = cell_value(rs.leftcon, c); break;
    }
    if (!rs.dike_map && o == 0) {
        // Without dikes the spot must still join two watershed cells.
        std::printf("\nYou have specified a low spot on the %s boundary of the grid\n",
                    side_word(side));
        std::printf("cell at row %d col %d on line %d of the file %s, but the cell on the other\n",
                    s.row, s.col, s.line, rs.files.lowspot_file);
        std::printf("side is out of the watershed.  Check your low spot file.  Program terminated.\n");
        return false;
    }
    if (rs.dike_map && cell_value(rs.dike_mask, c) == 0) {
        std::printf("\nYou have specified an overland flow dike in row %d col %d\n", s.row, s.col);
        std::printf("There is no dike adjacent to this grid cell.  Program stopped.\n");
        return false;
    }
    if (rs.dike_map && (o == 0 || cell_value(rs.dike_mask, o) == 0)) {
        std::printf("\nYou have specified a low spot on the %s boundary of the grid\n",
                    side_word(side));
        std::printf("cell at row %d col %d.  Either the side you have specified is not on\n",
                    s.row, s.col);
        std::printf("an overland flow dike, or the cell on the other side is out of the\n");
        std::printf("watershed.  Check your low spot file.  Program terminated.\n");
        return false;
    }
    double zc = rs.elevation[static_cast<size_t>(c)];
    double zo = rs.elevation[static_cast<size_t>(o)];
    if (s.crest < zc) {
        std::printf("\nThe elevation of the overland flow dike low spot you specified in the "
                    "grid\n");
        std::printf("cell located at row %d col %d is %f m.  This elevation is lower than the\n",
                    s.row, s.col, s.crest);
        std::printf("elevation of the grid cell, which is %f m.  This situation is impossible.\n",
                    zc);
        std::printf("Please raise the low spot elevation to be greater than the grid cell "
                    "elevation.\n");
        print_dike_side_line(side);
        std::printf("Program terminated\n");
        return false;
    }
    if (s.crest < zo) {
        std::printf("\nThe elevation of the overland flow dike low spot you specified in the "
                    "grid\n");
        std::printf("cell located at row %d col %d is %f m.  This elevation is lower than the\n",
                    s.row, s.col, s.crest);
        std::printf("elevation of the grid cell on the other side of the dike, which is %f m.\n",
                    zo);
        std::printf("This situation is impossible.  Please raise the low spot elevation to be\n");
        std::printf("greater than the grid cell elevation.\n");
        print_dike_side_line(side);
        std::printf("Program terminated\n");
        return false;
    }
    if (rs.dike_map && (cell_value(rs.dike_mask, o) & opposite_side(side)) == 0) {
        std::printf("\nThe low spot you have specified in the grid at row %d  col %d does not\n",
                    s.row, s.col);
        std::printf("cross the dike.  Rather, it runs _along_ the dike.  You specified flow\n");
        print_along_dike_lines(side);
        std::printf("Program terminated.\n");
        return false;
    }
    return true;
}

}  // namespace

void fill_neighbour_arrays(int rows, int cols, cell_target<int> rightcon,
                           cell_target<int> belowcon, cell_target<int> leftcon,
                           cell_target<int> abovecon, int** mask) {
    if (mask == nullptr) return;
    // The cells of each row are counted first (by the threads on a large
    // grid), so that no array is written beyond its end and each row knows
    // the slot of its first cell.
    const bool parallel = static_cast<long long>(rows) * cols >= kParallelCells;
    const std::vector<long long> before = mask_cells_before_rows(mask, rows, cols);
    const int cells = static_cast<int>(before[static_cast<size_t>(rows) + 1]);
    for (const cell_target<int>* v : {&rightcon, &belowcon, &leftcon, &abovecon}) {
        if (static_cast<int>(v->size()) < cells + 1) v->resize(static_cast<size_t>(cells) + 1, 0);
    }
    int* const right = rightcon.data();
    int* const left = leftcon.data();
    int* const below = belowcon.data();
    int* const above = abovecon.data();
    const long long* const row_before = before.data();
    // The bounds and arrays as locals: in registers, not read again through
    // the closure after every store (an int store may alias an int of it).
    ov_parallel::static_loop(parallel, rows, [=](int from, int to) {
        const int last_row = rows;   // rows of the grid
        const int last_col = cols;   // columns of the grid
        int* const to_right = right;
        int* const to_left = left;
        int* const to_below = below;
        int* const to_above = above;
        for (int r = from + 1; r <= to; ++r) {
            size_t i = static_cast<size_t>(row_before[r]) + 1;
            const int* const row = mask[r];
            const bool has_above = r > 1;          // a row above this one
            const bool has_below = r < last_row;   // a row below this one
            const int* const row_above = has_above ? mask[r - 1] : row;
            const int* const row_below = has_below ? mask[r + 1] : row;
            for (int c = 1; c <= last_col; ++c) {
                if (row[c] == 0) continue;
                to_right[i] = (c < last_col) ? row[c + 1] : 0;
                to_left[i] = (c > 1) ? row[c - 1] : 0;
                to_below[i] = has_below ? row_below[c] : 0;
                to_above[i] = has_above ? row_above[c] : 0;
                ++i;
            }
        }
    });
}

void build_cell_connectivity(run_state& rs) {
    if (!rs.quiet && run_options.process_index == 0)
        std::printf("building cell to cell connectivity information\n");
    fill_neighbour_arrays(rs.rows, rs.cols, rs.rightcon, rs.belowcon, rs.leftcon, rs.abovecon,
                          rs.mask);

    // Low spots are checked with or without a dike map: a spot off the grid or
    // with a bad direction would otherwise index outside the mask.
    if (!rs.lowspot_file || rs.num_lowspots < 1) return;
    int n = rs.num_lowspots;
    const int held = static_cast<int>(rs.lowspot_records.size()) - 1;
    if (n > held) n = held;   // never past the records that exist
    for (int k = 1; k <= n; ++k) {
        if (!check_lowspot(rs, rs.lowspot_records[static_cast<size_t>(k)])) {
            error_record.code = kErrorPrinted;
            report_error(error_record);
            return;
        }
    }
}

bool cell_slopes_read(const run_state& rs) {
    return rs.overtype == 1 || rs.long_term != 0;
}

void set_up_cell_slopes(run_state& rs) {
    if (cell_slopes_read(rs)) compute_cell_slopes(rs);
}

void compute_cell_slopes(run_state& rs) {
    const int n = rs.GNUM;
    if (n < 1) return;
    const size_t size = static_cast<size_t>(n) + 1;
    if (rs.ov_slope_x.size() < size) rs.ov_slope_x.resize(size, 0.0);
    if (rs.ov_slope_y.size() < size) rs.ov_slope_y.resize(size, 0.0);
    if (rs.rightcon.size() < size || rs.belowcon.size() < size || rs.elevation.size() < size)
        return;   // no neighbours or elevations: the slopes stay 0
    const double dx = rs.cell_size;
    double* const sx = rs.ov_slope_x.data();
    double* const sy = rs.ov_slope_y.data();
    const double* const z = rs.elevation.data();
    const int* const right = rs.rightcon.data();
    const int* const below = rs.belowcon.data();
    const int* const above = rs.abovecon.size() >= size ? rs.abovecon.data() : nullptr;

    // x: a cell without a right neighbour takes the slope of the cell
    // before it. On the threads each share of the cells is done in turn:
    // its own slopes, carried within the share; then the slope its leading
    // cells without a right neighbour take from the shares before it.
    const bool parallel = n >= kParallelCells;
    const int parts = ov_parallel::part_count(parallel);
    sx[0] = 0.0;
    std::vector<int> carried_from(static_cast<size_t>(parts), 0);   // first cell with its own slope
    int* const own_from = carried_from.data();
    // dx and the arrays as locals (as in the loop below): in registers, not
    // read again through the closure after every store.
    ov_parallel::each_part(parallel, parts, [=](int t) {
        const double size_x = dx;   // cell size, m
        const int* const to_right = right;
        const double* const ground = z;   // m
        double* const slope = sx;
        const int first = 1 + static_cast<int>(static_cast<long long>(n) * t / parts);
        const int last = static_cast<int>(static_cast<long long>(n) * (t + 1) / parts);
        int own = 0;   // the last cell of the share with its own slope so far
        int from = last + 1;   // the first of them
        for (int i = first; i <= last; ++i) {
            if (to_right[i] != 0) {
                slope[i] = (ground[i] - ground[to_right[i]]) / size_x;
                if (own == 0) from = i;
                own = i;
            } else if (own != 0) {
                slope[i] = slope[i - 1];
            }
        }
        own_from[t] = from;
    });
    double carry = sx[0];   // the slope the next share's leading cells take
    for (int t = 0; t < parts; ++t) {
        const int first = 1 + static_cast<int>(static_cast<long long>(n) * t / parts);
        const int last = static_cast<int>(static_cast<long long>(n) * (t + 1) / parts);
        const int own = carried_from[static_cast<size_t>(t)];
        for (int i = first; i < own && i <= last; ++i) sx[i] = carry;
        if (last >= first) carry = sx[last];
    }

    // y: a cell on the bottom edge (no lower neighbour) takes the slope of
    // the cell above it, whose lower neighbour it is.
    sy[0] = 0.0;
    if (!parallel || above == nullptr) {
        for (size_t i = 1; i < size; ++i) sy[i] = 0.0;
        for (size_t i = 1; i < size; ++i) {
            const int b = below[i];
            if (b == 0) continue;
            const size_t bb = static_cast<size_t>(b);
            sy[i] = (z[i] - z[bb]) / dx;
            if (below[bb] == 0) sy[bb] = sy[i];
        }
        return;
    }
    ov_parallel::static_loop(true, n, [=](int from, int to) {
        const double size_y = dx;   // cell size, m
        const int* const to_below = below;
        const int* const to_above = above;
        const double* const ground = z;   // m
        double* const slope = sy;
        for (int i = from + 1; i <= to; ++i) {
            const int b = to_below[i];
            const int a = to_above[i];
            if (b != 0)
                slope[i] = (ground[i] - ground[b]) / size_y;
            else if (a != 0 && to_below[a] == i)
                slope[i] = (ground[a] - ground[i]) / size_y;
            else
                slope[i] = 0.0;
        }
    });
}
