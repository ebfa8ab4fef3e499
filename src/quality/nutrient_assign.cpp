// Initial values of the nutrient species and parameters in the cells and the
// stream nodes: spatially uniform (the card's number), a continuous map (the
// card's file name) or the mapping table (the card without argument).
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <string>

#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "core/index.h"
#include "input/map_reader.h"
#include "input/mapping_table.h"
#include "input/stream_mapping.h"
#include "input/table_loader.h"
#include "quality/constituent_setup.h"
#include "quality/nutrient_names.h"
#include "quality/nutrients.h"
#include "state/run_state.h"

namespace {

// The buffer starts empty, so a slot the name routine writes nothing for gives an empty name.
std::string display_name(int slot) {
    char name[64] = "";
    get_constituent_display_name(name, sizeof name, slot, 0);
    return name;
}

// Messages of the overland parameters: the dispersion coefficient has its own.
const char* uniform_line(int slot) {
    // Each of these three returns a format with one %s; only the dispersion slot gets the
    // "overland constituent" wording.
    return slot == kNsmDispersion ? "Assigning spatially uniform parameters for the overland constituent %s\n"
                                  : "Assigning spatially uniform parameters for the %s constituent\n";
}
const char* table_line(int slot) {
    return slot == kNsmDispersion ? "Assigning parameters for the overland constituent %s from the mapping table.\n"
                                  : "Assigning parameters for the %s constituent from the mapping table.\n";
}
const char* map_line(int slot) {
    return slot == kNsmDispersion ? "Assigning parameters from a continuous map for the overland constituent %s\n"
                                  : "Assigning parameters from a continuous map for the constituent %s\n";
}

// A map file that does not open: the routine's line, then code 80 with the file.
void refuse_map(const char* compartment, const std::string& name, const char* file) {
    // Longer text is cut at 2400 bytes by snprintf. The order is: report the text, then set code
    // 80 with the file name, then report the error record.
    char text[2400];
    std::snprintf(text, sizeof text,
                  "Error opening initial condition continuous map file \nfor the %s%s constituent. "
                  "\nGiven filename: %s\n",
                  compartment, name.c_str(), file);
    write_report_text(current_summary_file, text);
    set_error(80, nullptr, file);
    report_error(error_record);
}

// A value the transport cannot use: not finite or below 0.
bool refuse_bad_value(const char* where, const std::string& name, int element, double v) {
    // Returns false for a usable value, so callers continue. NaN and infinities fail
    // std::isfinite, and -0.0 passes because -0.0 >= 0.0. A value such as -1e-9 is refused and
    // reported.
    if (std::isfinite(v) && v >= 0.0) return false;
    char text[512];
    std::snprintf(text, sizeof text,
                  "\nError: the initial %s value of %s at %d is %g; it must be a finite number not "
                  "below 0.\n",
                  where, name.c_str(), element, v);
    write_report_text(current_summary_file, text);
    set_error(kErrorPrinted);
    report_error(error_record);
    return true;
}

// Overland mapping-table sections and the slots their columns fill.
struct ov_section {
    // Section code passed to nsm_section_present and load_mapping_table.
    int code;
    // The section's columns fill consecutive slots from this one.
    int first_slot;
    // Example: the nitrogen section's 4 columns fill kNsmNo2 and the three slots after it.
    int columns;
};
const ov_section kOvSections[] = {
    {kSecNsmN, kNsmNo2, 4},   {kSecNsmP, kNsmOp, 2},          {kSecNsmC, kNsmDoc, 2},
    {kSecNsmOther, kNsmAlg, 3}, {kSecDispersion, kNsmDispersion, 1},
};

// Stream table kinds and the slots their columns fill (index into rs.stream_sections).
struct st_section {
    // Table kind passed to read_stream_table.
    int kind;
    // Index into rs.stream_sections that says whether the stream table holds this kind.
    int flag;
    int first_slot;
    int columns;
};
const st_section kStSections[] = {
    {kStreamNitrogen, 1, kNsmNo2, 4}, {kStreamPhosphorus, 2, kNsmOp, 2},
    {kStreamOther, 3, kNsmAlg, 3},    {kStreamCarbon, 4, kNsmDoc, 2},
    {kStreamDispersion, 5, kNsmDispersion, 1},
};

// A link counts as stream when any of bits 0x04, 0x08 or 0x10 is set in its type. Example: 0x0C is
// true and 0x03 is false.
bool stream_link(int ltype) { return (ltype & (0x04 | 0x08 | 0x10)) != 0; }

}  // namespace

// Fills conc[1..cells] according to mode, checks every cell, then, if mass is given, converts
// concentrations to grams. Slot 0 is unused. On failure it reports and returns false. An unknown
// mode returns true before the check and the mass step.
bool assign_nsm_overland_values(run_state& rs, int slot, int mode, double value, const char* file,
                                const std::vector<double>* table, std::vector<double>& conc,
                                std::vector<double>* mass) {
    const int cells = rs.GNUM;
    const std::string name = display_name(slot);
    // conc is grown with zeros to cells + 1 but never shrunk.
    if (conc.size() < ix(cells) + 1) conc.resize(ix(cells) + 1, 0.0);
    switch (mode) {
        case kNsmInitUniform:
            print_reading_line(rs, uniform_line(slot), name.c_str());
            for (int j = 1; j <= cells; ++j) conc[ix(j)] = value;
            break;
        case kNsmInitNone:
            // A null table means no mapping-table section supplied this slot, so table mode cannot
            // proceed (code 119).
            if (table == nullptr) {
                set_error(119, name.c_str());
                report_error(error_record);
                return false;
            }
            print_reading_line(rs, table_line(slot), name.c_str());
            // A table shorter than the grid gives 0 to the cells past its end.
            for (int j = 1; j <= cells; ++j) conc[ix(j)] = ix(j) < table->size() ? (*table)[ix(j)] : 0.0;
            break;
        case kNsmInitMap: {
            file_object f;
            // The "Opening file" line is printed only for slots from kNsmDoc on.
            if (slot >= kNsmDoc) print_reading_line(rs, "Opening file: %s\n", file);
            if (!open_file_named(f, file, "r")) {
                refuse_map(slot == kNsmDispersion ? "overland grid " : "grid ", name, file);
                return false;
            }
            print_reading_line(rs, map_line(slot), name.c_str());
            // The map's reals are written straight into conc, through the &conc output.
            const bool ok = read_map_file(f, file, kMapCellReals, rs.map_north, rs.map_south,
                                          rs.map_east, rs.map_west, rs.map_rows, rs.map_cols, rs.mask,
                                          &conc, nullptr, nullptr, rs.rows, rs.cols);
            close_file_object(f);
            if (!ok) {
                // The error record is reported only when the map reader left a positive code.
                if (error_record.code > 0) report_error(error_record);
                return false;
            }
            break;
        }
        default:
            return true;   // no card: nothing assigned
    }
    // Runs only after every cell is assigned, and stops at the first bad cell.
    for (int j = 1; j <= cells; ++j)
        if (refuse_bad_value("overland", name, j, conc[ix(j)])) return false;
    if (mass != nullptr) {
        if (mass->size() < ix(cells) + 1) mass->resize(ix(cells) + 1, 0.0);
        const double dx = rs.cell_size;
        // Mass is dx² × depth × conc. Example: dx 30 m, depth 0.01 m and 2 g/m3 give 900 × 0.01 ×
        // 2 = 18 g. A cell past the end of ov_depth gets 0 g.
        for (int j = 1; j <= cells; ++j) {
            const double h = ix(j) < rs.ov_depth.size() ? rs.ov_depth[ix(j)] : 0.0;
            (*mass)[ix(j)] = dx * h * dx * conc[ix(j)];   // g
        }
    }
    return true;
}

// Loads every present mapping-table section first, then assigns the species into rs.con at
// constituent b + i with masses, then the three parameters into the model. The dispersion must be
// assigned before it is copied into con.disp at the end.
bool assign_nsm_overland_params(run_state& rs) {
    nsm_model& m = *rs.nsm;
    const size_t slots = ix(rs.GNUM) + 1;
    // The mapping-table sections first, whatever the modes.
    std::vector<std::vector<double>> table(kNsmOverlandSpecies);
    // Only slots marked here receive a table. Others get nullptr, so table mode on them fails with
    // code 119.
    bool present[kNsmOverlandSpecies] = {};
    for (const ov_section& s : kOvSections) {
        if (!nsm_section_present(rs, s.code)) continue;
        mapping_outputs out{};
        for (int k = 0; k < s.columns; ++k) {
            table[ix(s.first_slot + k)].assign(slots, 0.0);
            out[ix(k)] = &table[ix(s.first_slot + k)];
            present[s.first_slot + k] = true;
        }
        // A failed load returns before any value is assigned.
        if (!load_mapping_table(rs, rs.files.mapping_table, s.code, out)) return false;
    }
    // Offset of the first nutrient constituent in the rs.con rows.
    const int b = rs.first_nsm_constituent;
    for (int i = 0; i < kNsmSpecies; ++i) {
        const size_t c = ix(b + i);
        if (!assign_nsm_overland_values(rs, i, m.ov_init_mode[i], m.ov_init_value[i], m.ov_init_file[i],
                                        present[i] ? &table[ix(i)] : nullptr, rs.con.conc[c],
                                        &rs.con.mass[c]))
            return false;
    }
    // Slots kNsmDoc, kNsmDoc + 1 and kNsmDoc + 2 fill doc, doc_foc and dispersion, with no mass.
    std::vector<double>* params[3] = {&m.doc, &m.doc_foc, &m.dispersion};
    for (int p = 0; p < 3; ++p) {
        const int slot = kNsmDoc + p;
        // Zeroed first, so a slot with no card (the default mode) keeps zeros.
        params[p]->assign(slots, 0.0);
        if (!assign_nsm_overland_values(rs, slot, m.ov_init_mode[slot], m.ov_init_value[slot],
                                        m.ov_init_file[slot], present[slot] ? &table[ix(slot)] : nullptr,
                                        *params[p], nullptr))
            return false;
    }
    // The species move with the overland dispersion coefficient of the cell.
    for (int i = 0; i < kNsmSpecies; ++i) rs.con.disp[ix(b + i)] = m.dispersion;
    return true;
}

// Sizes gw_conc as block rows of GNUM + 1 zeros, then loads the groundwater sections that are
// present; each column goes to its species row.
bool assign_nsm_gw_params(run_state& rs) {
    nsm_model& m = *rs.nsm;
    const int block = nutrient_block_size(rs);
    m.gw_conc.assign(static_cast<size_t>(block), std::vector<double>(ix(rs.GNUM) + 1, 0.0));
    // Section, then the species or pool offset of each column (-1: not kept).
    const struct {
        int code;
        int offsets[4];
    } sections[] = {
        {kSecNsmGwN, {kNsmNo2, kNsmNo3, kNsmNh4, kNsmOn}},
        {kSecNsmGwP, {kNsmOp, kNsmDp, kNsmAlg, -1}},
        // DO, then the first soil-only constituent, which exists only with the soil pools.
        {kSecNsmGwOther, {kNsmDo, block > kNsmSpecies ? kNsmSpecies : -1, -1, -1}},
    };
    for (const auto& s : sections) {
        if (!nsm_section_present(rs, s.code)) continue;
        mapping_outputs out{};
        // A column whose offset is -1 leaves its output pointer null.
        for (int k = 0; k < 4; ++k)
            if (s.offsets[k] >= 0) out[ix(k)] = &m.gw_conc[ix(s.offsets[k])];
        if (!load_mapping_table(rs, rs.files.mapping_table, s.code, out)) return false;
    }
    return true;
}

// Node values live at flat index (maxnodes + 1) × link + node. Example: with maxnodes 10, link 2
// node 3 is 11 × 2 + 3 = 25. The switch only checks the mode and prepares the data; the loop below
// writes the values.
bool assign_nsm_stream_values(run_state& rs, int slot, int mode, double value, const char* file,
                              const std::vector<double>* table, std::vector<double>& conc,
                              std::vector<double>* mass) {
    const int stride = rs.maxnodes + 1;
    // (maxnodes + 1) × (links + 1) slots cover every node of links 0..links.
    const size_t slots = ix(stride) * (ix(rs.links) + 1);
    const std::string name = display_name(slot);
    if (conc.size() < slots) conc.resize(slots, 0.0);
    // Filled only in map mode.
    std::vector<double> from_map;
    switch (mode) {
        case kNsmInitUniform:
            // The uniform value itself is applied in the node loop below.
            print_reading_line(rs, "Assigning spatially uniform parameters for the stream constituent %s\n",
                               name.c_str());
            break;
        case kNsmInitNone:
            if (table == nullptr) {
                set_error(120, name.c_str());
                report_error(error_record);
                return false;
            }
            print_reading_line(rs, "Assigning parameters for the stream constituent %s from the mapping table.\n",
                               name.c_str());
            break;
        case kNsmInitMap: {
            const int r = read_stream_map(file, rs.links, rs.maxnodes, rs.nx, from_map);
            // -1 is treated as a file that did not open.
            if (r == -1) {
                refuse_map("stream ", name, file);
                return false;
            }
            // Any other nonzero result is refused as a map that does not fit the network.
            if (r != 0) {
                char text[1400];
                std::snprintf(text, sizeof text,
                              "\nError: the stream map %s of the %s constituent is not a stream map "
                              "of this channel network.\n",
                              file, name.c_str());
                write_report_text(current_summary_file, text);
                set_error(kErrorPrinted);
                report_error(error_record);
                return false;
            }
            print_reading_line(rs, "Assigning parameters from a continuous map for the stream constituent %s\n",
                               name.c_str());
            break;
        }
        default:
            return true;
    }
    // Only stream links are assigned. Nodes of other links keep their earlier values, or zeros if
    // conc was just grown.
    for (int l = 1; l <= rs.links; ++l) {
        if (!stream_link(rs.ltype[ix(l)])) continue;
        for (int j = 1; j <= rs.nx[ix(l)]; ++j) {
            const size_t f = ix(stride) * ix(l) + ix(j);
            double v = value;
            // A table or map shorter than the flat index gives 0.
            if (mode == kNsmInitNone) v = f < table->size() ? (*table)[f] : 0.0;
            if (mode == kNsmInitMap) v = f < from_map.size() ? from_map[f] : 0.0;
            // The position reported is the flat index, not the node number.
            if (refuse_bad_value("stream", name, static_cast<int>(f), v)) return false;
            // Volume is the node length dx of the link times the cross-section area.
            const double volume = rs.dx[ix(l)] * rs.area(ix(j), ix(l));   // m3
            // A dry node holds nothing: a concentration there would carry
            // mass it does not have into the routing.
            const bool dry = mass != nullptr && !(volume > kConDry);
            conc[f] = dry ? 0.0 : v;
            if (mass != nullptr) {
                // The resize happens at most once, at the first node written.
                if (mass->size() < slots) mass->resize(slots, 0.0);
                (*mass)[f] = dry ? 0.0 : volume * v;   // g
            }
        }
    }
    return true;
}

// Reads the stream IDs, loads the stream-table sections, assigns the species into the channel rows
// and sums their initial mass, then sets the carbon and dispersion arrays. It returns early
// without a result when nutrients are off or the channel rows have no stride. A failed step stops
// the routine with nothing more assigned.
void assign_nsm_stream_params(run_state& rs) {
    if (!rs.nsm_on || rs.nsm == nullptr || rs.first_nsm_constituent < 1) return;
    nsm_model& m = *rs.nsm;
    constituent_channel& cc = rs.con_chan;
    if (cc.stride == 0) return;
    const size_t slots = ix(cc.slots);
    read_aquatic_stream_ids(m.aquatic, rs);
    std::vector<std::vector<double>> table(kNsmOverlandSpecies);
    bool present[kNsmOverlandSpecies] = {};
    for (const st_section& s : kStSections) {
        // A section is read only when a stream table was given and its flag says the table holds
        // that kind.
        if (!rs.st_mapping_table_given || !rs.stream_sections[s.flag]) continue;
        stream_outputs out{};
        for (int k = 0; k < s.columns; ++k) {
            table[ix(s.first_slot + k)].assign(slots, 0.0);
            out[ix(k)] = &table[ix(s.first_slot + k)];
            present[s.first_slot + k] = true;
        }
        if (!read_stream_table(rs.files.st_mapping_table, s.kind, out, rs.links, rs.maxnodes, rs.nx))
            return;
    }
    const int b = rs.first_nsm_constituent;
    for (int i = 0; i < kNsmSpecies; ++i) {
        const size_t c = ix(b + i);
        if (!assign_nsm_stream_values(rs, i, m.st_init_mode[i], m.st_init_value[i], m.st_init_file[i],
                                      present[i] ? &table[ix(i)] : nullptr, cc.conc[c], &cc.mass[c]))
            return;
        // The total covers only links that con_transport_link accepts. It is indexed with
        // cc.stride.
        double total = 0.0;   // g, in link and node order
        for (int l = 1; l <= rs.links; ++l) {
            if (!con_transport_link(rs.ltype[ix(l)])) continue;
            for (int j = 1; j <= rs.nx[ix(l)]; ++j) total += cc.mass[c][ix(cc.stride * l + j)];
        }
        // Grams are divided by 1000, giving kg.
        rs.con_tot.chan_init[c] = total / 1000.0;
    }
    // Carbon and dispersion of the streams: the stream table or 0.
    std::vector<double>* params[3] = {&m.st_doc, &m.st_doc_foc, &m.st_dispersion};
    // Modes are not consulted here: each parameter is the table column when present, or else
    // zeros.
    for (int p = 0; p < 3; ++p) {
        const int slot = kNsmDoc + p;
        *params[p] = present[slot] ? table[ix(slot)] : std::vector<double>(slots, 0.0);
    }
    for (int i = 0; i < kNsmSpecies; ++i) cc.disp[ix(b + i)] = m.st_dispersion;
    // The soil pools are not carried in the channels.
    for (int k = kNsmSpecies; k < nutrient_block_size(rs); ++k) {
        // Every constituent of the block from kNsmSpecies on is zeroed in the channel rows.
        std::fill(cc.conc[ix(b + k)].begin(), cc.conc[ix(b + k)].end(), 0.0);
        std::fill(cc.mass[ix(b + k)].begin(), cc.mass[ix(b + k)].end(), 0.0);
    }
    // The four stream output grids are sized [maxnodes + 1][links + 1] and zeroed.
    m.st_out.nh3.assign(ix(rs.maxnodes) + 1, ix(rs.links) + 1, 0.0);
    m.st_out.total_n.assign(ix(rs.maxnodes) + 1, ix(rs.links) + 1, 0.0);
    m.st_out.tkn.assign(ix(rs.maxnodes) + 1, ix(rs.links) + 1, 0.0);
    m.st_out.total_p.assign(ix(rs.maxnodes) + 1, ix(rs.links) + 1, 0.0);
}
