// Start-up of the two-dimensional groundwater model: the settings of its
// cards, the boundary codes, wells or static fluxes, the aquifer conductivity
// and porosity, and the well output locations. Reading and checking only;
// the solver is in gw_solver.cpp.
#include "subsurface/groundwater.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/dates.h"
#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "core/text.h"
#include "input/map_reader.h"
#include "input/process_tables.h"
#include "input/table_loader.h"
#include "input/value_ranges.h"
#include "state/run_state.h"
#include "subsurface/gw_richards.h"
#include "subsurface/gw_xy.h"
#include "subsurface/gw_wells.h"

namespace {

constexpr int kSecConductivity = 17;     // mapping-table process: conductivity and porosity
constexpr int kSecBoundary = 18;         // mapping-table process: boundary codes
// One cm/h is 0.01 m over 3600 s, so the factor is about 2.78e-6; a conductivity of 3.6 cm/h
// becomes 1e-5 m/s.
constexpr double kCmPerHourToMPerS = 1.0 / 100.0 / 3600.0;
constexpr double kSecondsPerDay = 86400.0;
constexpr int kHighestCode = 8;          // boundary codes run 0..8
// Only kDynamicWellCode and kStaticFluxCode are tallied below: cells coded 3 count as dynamic
// wells and cells coded 6 as static flux cells.
constexpr int kXyHeadCode = 8, kFixedHeadCode = 2, kDynamicWellCode = 3, kStaticFluxCode = 6;

// Prints the message with its single value, marks the error as already printed and returns false,
// so a check can end with `return fail_card(...)`.
bool fail_card(const char* format, double value) {
    std::printf(format, value);
    error_record.code = kErrorPrinted;
    return false;
}

// The solver settings: refused here, naming the card, before any map is read.
bool check_gw_settings(run_state& rs) {
    // Presence is checked before the range, so a value that was never set is not treated as a
    // valid factor.
    if (!rs.gw_relax_coeff_given) {
        std::printf("Error: a groundwater run needs the card gw_relax_coeff (the line-sweep "
                      "relaxation factor, between 0 and 2); it has no default.\n");
        error_record.code = kErrorPrinted;
        return false;
    }
    // The test is written as a negation so that a NaN also fails. NaN makes both comparisons
    // false, and the negation is then true.
    if (!(rs.gw_relax_coeff > 0.0 && rs.gw_relax_coeff < 2.0))
        return fail_card("Error: the card gw_relax_coeff gives %g; the relaxation factor must lie "
                         "between 0 and 2 (both excluded).\n", rs.gw_relax_coeff);
    // Written the same negated way, so 0, negative values and NaN are all refused.
    if (!(rs.gw_timestep > 0.0))
        return fail_card("Error: the card gw_timestep gives %g s; the groundwater time step must "
                         "be above 0.\n", rs.gw_timestep);
    // The tolerance is refused by the same negated test: 0, negative values and NaN fail.
    if (!(rs.gw_lsor_con > 0.0))
        return fail_card("Error: the card gw_lsor_con gives %g m; the line-sweep tolerance must "
                         "be above 0.\n", rs.gw_lsor_con);
    // The soil and the zone above the table keep this share of their porosity
    // as the table falls; all of it would leave nothing to drain.
    if ((rs.inf_redist || rs.inf_layered_soil) &&
        !(rs.single_unsat_sat >= 0.0 && rs.single_unsat_sat < 1.0))
        return fail_card("Error: the card single_unsat_sat gives %g; the share of the porosity "
                         "retained above the water table must lie from 0 up to (not including) "
                         "1.\n", rs.single_unsat_sat);
    // Every check passed; nothing has been allocated or read yet.
    return true;
}

// Grid row and column of a cell (0, 0 when the mask has no such cell).
void cell_position(const run_state& rs, int cell, int& row, int& col) {
    // Scans rows, then columns, and stops at the first mask entry equal to `cell`. It is only
    // called to name a cell in an error message.
    for (row = 1; row <= rs.rows; ++row) {
        for (col = 1; col <= rs.cols; ++col) {
            if (rs.mask[row][col] == cell) return;
        }
    }
    // After a full scan without a match the loop counters have run past the grid, so both are
    // reset to 0.
    row = col = 0;
}

// Reads the map of the card `card` (its row of the value-range table checks
// every value) into `out` and closes it.
bool read_cell_reals(run_state& rs, file_object& f, const char* path, std::vector<double>& out,
                     const char* card) {
    // Sized GNUM + 1 and zeroed: cells are numbered from 1 and entry 0 is not used.
    out.assign(static_cast<size_t>(rs.GNUM) + 1, 0.0);
    // map_value_field(card) selects the value-range row that the reader checks each value against.
    const bool ok = read_map_file(f, path, kMapCellReals, rs.map_north, rs.map_south, rs.map_east,
                                  rs.map_west, rs.map_rows, rs.map_cols, rs.mask, &out, nullptr,
                                  nullptr, rs.rows, rs.cols, map_value_field(card));
    // The file is closed whether or not the read succeeded.
    close_file_object(f);
    return ok;
}

// Boundary codes, each checked against 0..8 naming its source and cell.
bool read_boundary_codes(run_state& rs) {
    const int n = rs.GNUM;
    // The mapping table is used only when it has a boundary section and no boundary file card was
    // given; an explicit file takes precedence.
    const bool from_table = rs.mapping_table_given &&
                            rs.mapping_sections[input_state::kMapGroundwaterBoundary] != 0 &&
                            !rs.cards.gw_boundfile_given;
    const char* source = from_table ? rs.files.mapping_table : rs.files.gw_boundfile;
    rs.gwbound.assign(static_cast<size_t>(n) + 1, 0);
    if (from_table) {
        if (console_lines_on(rs)) print_message("reading the groundwater boundary file from the mapping table\n");
        file_printf(rs.summary_file, "reading groundwater boundary file from the mapping table\n");
        std::vector<double> codes;
        if (!load_mapping_table(rs, rs.files.mapping_table, kSecBoundary, {&codes})) return false;
        // Cells the table did not fill read 0 after the resize, and a longer result is cut to GNUM
        // + 1.
        codes.resize(static_cast<size_t>(n) + 1, 0.0);
        for (int c = 1; c <= n; ++c) {
            const double v = codes[static_cast<size_t>(c)];
            // Values that are not finite, or are 1e6 or more in size, become -1. The range check
            // below then refuses them, and such a double is never cast to int. Other values
            // truncate toward zero, so 2.7 gives code 2.
            rs.gwbound[static_cast<size_t>(c)] =
                (std::isfinite(v) && std::fabs(v) < 1e6) ? static_cast<int>(v) : -1;
        }
    } else {
        if (console_lines_on(rs)) print_message("reading the groundwater boundary file: %s\n", source);
        file_printf(rs.summary_file, "reading groundwater boundary file: %s\n", source);
        const bool ok = read_map_file(rs.gw_boundary_file, source, kMapCellIds, rs.map_north,
                                      rs.map_south, rs.map_east, rs.map_west, rs.map_rows,
                                      rs.map_cols, rs.mask, nullptr, nullptr, &rs.gwbound, rs.rows,
                                      rs.cols);
        // Closed before the result is tested, so a failed read also releases the file.
        close_file_object(rs.gw_boundary_file);
        if (!ok) return false;
    }
    // The check covers codes from either source. It stops at the first code outside 0..8 and names
    // that cell by its row and column.
    for (int c = 1; c <= n; ++c) {
        const int code = rs.gwbound[static_cast<size_t>(c)];
        if (code >= 0 && code <= kHighestCode) continue;
        int row = 0, col = 0;
        cell_position(rs, c, row, col);
        std::printf("Error: the groundwater boundary codes of %s give the cell at row %d, "
                      "column %d the code %d; the codes run from 0 to 8.\n", source, row, col, code);
        error_record.code = kErrorPrinted;
        return false;
    }
    // Interpolated XY head cells hold fixed heads (code 8 becomes 2).
    return setup_gw_xy_cells(rs);
}

// Reads a table of a count and cell lines (the static flux table, the well
// locations) line by line, naming the kind of file, the file and the line in
// every refusal.
struct flux_table_reader {
    // The reader only holds a reference to the file; the caller opens it and closes it.
    flux_table_reader(file_object& file, const char* name, const char* what)
        : f(file), path(name), kind(what) {}
    file_object& f;
    const char* path;
    const char* kind;   // "static flux table", "well location file"
    // Every line read is counted, blank ones included, so messages give the line number as it
    // stands in the file.
    int line_number = 0;
    text_line line;

    // Prefixes each refusal with the kind of file, its path and the current line number, sets the
    // printed-error code and returns false.
    bool fail(const char* what) {
        std::printf("Error: %s %s, line %d: %s\n", kind, path, line_number, what);
        error_record.code = kErrorPrinted;
        return false;
    }
    // True when the line holds nothing after its `count` values.
    bool ends(int count) {
        char token[kTokenSize];
        if (nothing_left(line.c_str(), token)) return true;
        char text[kTokenSize + 160];
        std::snprintf(text, sizeof text, "the line holds more than its %d value%s: \"%.63s\" "
                      "follows (values separated by blanks, a decimal point)", count,
                      count == 1 ? "" : "s", token);
        return fail(text);
    }
    bool next_line() {
        // Blank lines and lines of only spaces or tabs are skipped, so the count and the entries
        // may be separated by empty lines.
        while (read_line(line, f)) {
            ++line_number;
            const char* p = line.c_str();
            while (*p == ' ' || *p == '\t') ++p;
            if (*p != '\0') return true;
        }
        // At the end of the file the number moves one past the last line read, to the place where
        // the missing entry was expected.
        ++line_number;
        return fail("the file ends before the entries its count announces");
    }
    // Successive calls on the same line take its successive values, which is why row and column
    // are read with two calls in a row.
    bool integer(int& v, const char* what) {
        char token[kTokenSize];
        const number_status s = next_checked_int(line.data(), v, token);
        if (s == number_status::ok) return true;
        char text[kTokenSize + 128];
        std::snprintf(text, sizeof text, "the %s \"%s\" %s", what, token, number_status_words(s));
        return fail(text);
    }
    // Reads a real the same way and builds the refusal from the offending token and the wording of
    // its status.
    bool real(double& v, const char* what) {
        char token[kTokenSize];
        const number_status s = next_checked_double(line.data(), v, token);
        if (s == number_status::ok) return true;
        char text[kTokenSize + 128];
        std::snprintf(text, sizeof text, "the %s \"%s\" %s", what, token, number_status_words(s));
        return fail(text);
    }
};

}  // namespace

bool read_static_flux_table(run_state& rs) {
    char* path = rs.files.gw_fluxboundtable;
    file_object f;
    if (!open_file_object(f, path, "r")) {
        std::printf("Can't open static flux table file: %s\n", path);
        error_record.code = kErrorPrinted;
        return false;
    }
    flux_table_reader r(f, path, "static flux table");
    int count = 0;
    // The first non-blank line must hold the count and nothing else.
    bool ok = r.next_line() && r.integer(count, "cell count") && r.ends(1);
    if (ok && count < 0) ok = r.fail("the cell count is negative");
    const double area = rs.cell_size * rs.cell_size;   // m2
    // The loop ends at the first failure. Cells stored before that point keep their fluxes in
    // gw_static_flux.
    for (int k = 1; ok && k <= count; ++k) {
        int row = 0, col = 0;
        double rate = 0.0;   // m3/day, positive withdraws
        ok = r.next_line() && r.integer(row, "grid row") && r.integer(col, "grid column") &&
             r.real(rate, "rate (m3/day)") && r.ends(3);
        if (!ok) break;
        // The grid bounds are checked before rs.mask is indexed with row and column.
        if (row < 1 || row > rs.rows || col < 1 || col > rs.cols) {
            char text[160];
            std::snprintf(text, sizeof text, "row %d, column %d lies outside the %d x %d grid",
                          row, col, rs.rows, rs.cols);
            ok = r.fail(text);
            break;
        }
        const int cell = rs.mask[row][col];
        if (cell < 1) {
            char text[160];
            std::snprintf(text, sizeof text, "row %d, column %d lies outside the watershed mask",
                          row, col);
            ok = r.fail(text);
            break;
        }
        // The sign is kept, so positive values withdraw. For example, 864 m3/day on a 30 m cell
        // (900 m2) gives 864 / 86400 = 0.01 m3/s, then 0.01 / 900 ≈ 1.11e-5 m/s. A cell listed
        // twice keeps its last rate.
        rs.gw_static_flux[static_cast<size_t>(cell)] = rate / kSecondsPerDay / area;
    }
    close_file_object(f);
    // Only a complete read replaces the count; it then overwrites the number of code-6 cells taken
    // from the boundary map.
    if (ok) rs.gw_flux_cell_count = count;
    return ok;
}

namespace {

// Wells from the mapping table, or static fluxes from their table.
bool read_wells_and_fluxes(run_state& rs) {
    const int n = rs.GNUM;
    // With wells on, the result of place_wells is returned directly and the static flux table is
    // not read.
    if (rs.cards.use_wells) {
        rs.gw_wells_active = 1;
        if (console_lines_on(rs)) print_message("reading well map from the master table file\n");
        file_printf(rs.summary_file, "reading well map from the master table file\n");
        std::vector<well_record> table;
        std::vector<int> ids;
        if (!load_well_table(rs, rs.files.mapping_table, table, ids)) return false;
        return place_wells(rs, table, ids, rs.files.mapping_table);
    }
    // Both counters are reset so that they hold exactly the tallies of the current boundary map.
    rs.gw_flux_cell_count = 0;
    rs.gw_dynamic_well_count = 0;
    for (int c = 1; c <= n; ++c) {
        if (rs.gwbound[static_cast<size_t>(c)] == kStaticFluxCode) ++rs.gw_flux_cell_count;
        if (rs.gwbound[static_cast<size_t>(c)] == kDynamicWellCode) ++rs.gw_dynamic_well_count;
    }
    // The table is read when the map has code-6 cells or when the card names a table, even if
    // there are no such cells.
    if (rs.gw_flux_cell_count > 0 || rs.settings.gw_fluxboundtable_given) {
        if (!read_static_flux_table(rs)) return false;
    }
    // Code-3 cells only produce a printed message here; no error code is set and the function
    // still returns true.
    if (rs.gw_dynamic_well_count > 0) {
        print_message("You can't have a dynamic wells in the groundwater boundary map. You must "
                      "use the\nWELL_TABLE table in the mapping table file\n");
    }
    return true;
}

constexpr int kDeepestLayer = 2;   // index of the third soil layer

// Every cell has a soil of the soil table (Richards or layered soils).
bool soil_table_under_cells(const run_state& rs) {
    // Returns false for runs without a soil table, for a soiltype array shorter than GNUM + 1, and
    // as soon as any cell's soil id lies outside the table.
    if (!(rs.inf_richards || rs.inf_layered_soil) || static_cast<int>(rs.soiltype.size()) <= rs.GNUM)
        return false;
    for (int c = 1; c <= rs.GNUM; ++c) {
        const int id = rs.soiltype[static_cast<size_t>(c)];
        if (id < 1 || id >= subsurface_state::kSoilTableSize) return false;
    }
    return true;
}

// This may only be called after soil_table_under_cells has returned true, since the soil id is
// used as an index without a check.
const soil_layer_record& deepest_layer(const run_state& rs, int c) {
    return rs.soil_table[rs.soiltype[static_cast<size_t>(c)]];
}

// Conductivity (cm/h in, m/s kept) and porosity, each checked;
// without a source of their own, the deepest soil layer's (cm/h, -).
bool read_aquifer_properties(run_state& rs) {
    const int n = rs.GNUM;
    const bool table = rs.mapping_table_given &&
                       rs.mapping_sections[input_state::kMapGroundwater] != 0;
    // Zeroed first, because the mapping-table section for conductivity fills porosity as its
    // second output in the same load.
    rs.gw_porosity.assign(static_cast<size_t>(n) + 1, 0.0);
    const char* k_source = nullptr;
    const char* p_source = nullptr;
    // Conductivity sources are tried in this order: map file, mapping table, the uniform card, the
    // deepest soil layer. With none of them available, error 126 is reported.
    if (rs.gw_hycond_map) {
        if (console_lines_on(rs))
            print_message("reading ground water hydraulic conductivity map from file: %s\n",
                          rs.files.gw_hycond_map);
        file_printf(rs.summary_file, "reading hyd. cond. map from file: %s\n", rs.files.gw_hycond_map);
        if (!read_cell_reals(rs, rs.gw_hycond_file, rs.files.gw_hycond_map, rs.gw_hycond,
                             "gw_hycond_map"))
            return false;
        k_source = rs.files.gw_hycond_map;
    } else if (table) {
        if (console_lines_on(rs))
            print_message("reading ground water hydraulic conductivity map from the master table file\n");
        file_printf(rs.summary_file, "reading hyd. cond. map from the master table file\n");
        rs.gw_hycond.assign(static_cast<size_t>(n) + 1, 0.0);
        if (!load_mapping_table(rs, rs.files.mapping_table, kSecConductivity,
                                {&rs.gw_hycond, &rs.gw_porosity}))
            return false;
        k_source = rs.files.mapping_table;
    } else if (rs.gw_unif_hycond_given) {
        rs.gw_hycond.assign(static_cast<size_t>(n) + 1, rs.gw_unif_hycond);
        k_source = "the card gw_unif_hycond";
    } else if (soil_table_under_cells(rs)) {
        // The aquifer material is that of the deepest soil layer of each cell.
        rs.gw_hycond.assign(static_cast<size_t>(n) + 1, 0.0);
        // The soil table's ksat is also in cm/h, so it goes through the same conversion below as
        // the other sources.
        for (int c = 1; c <= n; ++c) rs.gw_hycond[c] = deepest_layer(rs, c).ksat[kDeepestLayer];
        k_source = "the deepest layer of the soil table";
        file_printf(rs.summary_file, "aquifer conductivity from the deepest layer of the soil table\n");
    } else {
        // This path reports through report_error with a numbered code instead of printing its own
        // message.
        error_record.code = 126;
        report_error(error_record);
        return false;
    }
    if (rs.gw_porosity_map) {
        if (console_lines_on(rs))
            print_message("reading ground water porosity map from file: %s\n", rs.files.gw_porosity_map);
        file_printf(rs.summary_file, "reading ground water porosity map from file: %s\n",
                    rs.files.gw_porosity_map);
        if (!read_cell_reals(rs, rs.gw_porosity_file, rs.files.gw_porosity_map, rs.gw_porosity,
                             "gw_porosity_map"))
            return false;
        p_source = rs.files.gw_porosity_map;
    } else if (table) {
        if (console_lines_on(rs))
            print_message("reading ground water porosity map from the master table file\n");
        file_printf(rs.summary_file, "reading porosity map from the master table file\n");
        p_source = rs.files.mapping_table;
    } else if (rs.gw_unif_porosity_given || !soil_table_under_cells(rs)) {
        rs.gw_porosity.assign(static_cast<size_t>(n) + 1, rs.gw_unif_porosity);
        p_source = "the card gw_unif_porosity";
    } else {
        for (int c = 1; c <= n; ++c) rs.gw_porosity[c] = deepest_layer(rs, c).porosity[kDeepestLayer];
        p_source = "the deepest layer of the soil table";
        file_printf(rs.summary_file, "aquifer porosity from the deepest layer of the soil table\n");
    }
    // A conductivity array shorter than GNUM + 1 is padded with zeros, so every cell can be
    // checked.
    rs.gw_hycond.resize(static_cast<size_t>(n) + 1, 0.0);
    // Values are checked in their input units, before conversion. A conductivity of 0 is accepted.
    // The porosity test is negated, so NaN fails.
    for (int c = 1; c <= n; ++c) {
        const double k = rs.gw_hycond[static_cast<size_t>(c)];
        const double p = rs.gw_porosity[static_cast<size_t>(c)];
        if (!std::isfinite(k) || k < 0.0) {
            std::printf("Error: %s gives cell %d the aquifer conductivity %g cm/h; it must be a "
                          "finite number of 0 or more.\n", k_source, c, k);
            error_record.code = kErrorPrinted;
            return false;
        }
        if (!(p > 0.0 && p <= 1.0)) {
            std::printf("Error: %s gives cell %d the aquifer porosity %g; it must lie above 0 "
                          "and at most 1.\n", p_source, c, p);
            error_record.code = kErrorPrinted;
            return false;
        }
    }
    // The y-direction conductivity starts equal to the x one, and the storage coefficient starts
    // at the porosity.
    rs.gw_hycond_y.assign(static_cast<size_t>(n) + 1, 0.0);
    rs.gw_storage.assign(static_cast<size_t>(n) + 1, 0.0);
    for (int c = 1; c <= n; ++c) {
        // Conversion happens after every check has passed, so a refusal leaves gw_hycond in cm/h.
        rs.gw_hycond[c] *= kCmPerHourToMPerS;
        rs.gw_hycond_y[c] = rs.gw_hycond[c];
        rs.gw_storage[c] = rs.gw_porosity[c];
    }
    return true;
}

// The grid positions of the well level output.
bool read_well_locations(run_state& rs) {
    // rs.well_location_file is not opened here; it must already be open when this runs.
    const char* path = rs.files.out_well_location;
    flux_table_reader r(rs.well_location_file, path, "well location file");
    int count = 0;
    bool ok = r.next_line() && r.integer(count, "well count") && r.ends(1);
    if (ok && count < 0) ok = r.fail("the well count is negative");
    // Grown as the wells are read: a count beyond the file ends at its end.
    std::vector<int> rows(1, 0), cols(1, 0);
    for (int k = 1; ok && k <= count; ++k) {
        int row = 0, col = 0;
        ok = r.next_line() && r.integer(row, "grid row") && r.integer(col, "grid column") &&
             r.ends(2);
        // The grid bounds are tested first, so rs.mask is only indexed inside the grid.
        if (ok && (row < 1 || row > rs.rows || col < 1 || col > rs.cols || rs.mask[row][col] < 1)) {
            char text[160];
            std::snprintf(text, sizeof text, "row %d, column %d lies outside the watershed mask",
                          row, col);
            ok = r.fail(text);
        }
        if (ok) {
            rows.push_back(row);
            cols.push_back(col);
        }
    }
    close_file_object(rs.well_location_file);
    // The well arrays and count are replaced only after a complete read. On failure, whatever they
    // held before remains.
    if (ok) {
        rs.well_count = count;
        rs.well_row.swap(rows);
        rs.well_column.swap(cols);
    }
    return ok;
}

// Per-cell arrays of the solver and the step, zeroed.
void size_gw_arrays(run_state& rs) {
    // All vectors in the list are reassigned to GNUM + 1 zeros, including any left from an earlier
    // sizing.
    const size_t n = static_cast<size_t>(rs.GNUM) + 1;
    for (std::vector<double>* v :
         {&rs.gw_static_flux, &rs.gw_well_rate, &rs.gw_net_sink, &rs.gw_leakage,
          &rs.gw_unsat_exchange, &rs.gw_column_share, &rs.gw_chan_exchange_vol, &rs.gw_lake_exchange_vol,
          &rs.gw_tile_vol, &rs.gw_head_prev, &rs.gw_cum_recharge, &rs.gw_flux}) {
        v->assign(n, 0.0);
    }
    // These two use resize, so existing entries keep their values and only added entries start at
    // zero.
    rs.gw_recharge_depth.resize(n, 0.0);
    rs.yes_exfil.resize(n, 0);
}

}  // namespace

// The order of steps matters. The arrays are sized before the boundary step, because the static
// flux read writes gw_static_flux. Boundary codes come before wells and fluxes, which count cells
// by code. Aquifer porosity is set before couple_richards_to_aquifer, whose nodes take the aquifer
// material. Each failure returns with error_record.code set.
void read_gw_maps(run_state& rs) {
    if (!rs.gw_simulation) return;
    if (!check_gw_settings(rs)) return;
    size_gw_arrays(rs);
    if (!read_boundary_codes(rs)) return;
    if (!read_wells_and_fluxes(rs)) return;
    if (!read_aquifer_properties(rs)) return;
    // Well locations are read only when well level output is requested.
    if (rs.gw_well_level && !read_well_locations(rs)) return;
    couple_richards_to_aquifer(rs);
}
