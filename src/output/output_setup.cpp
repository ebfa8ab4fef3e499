/*
 * Prepares the run's outputs. It keeps the names and ids of the built-in map kinds and the switch
 * and card of each kind. It opens the map datasets and sizes the arrays the map output fills, and
 * writes the link/node dataset headers. It reads the location lists that pick the hydrograph,
 * groundwater flux, sediment, cell, superjunction, superlink-node and soil moisture points. Each
 * list reader builds its tables in local vectors with an unused entry 0, and swaps them into
 * run_state only after the whole list, including its end check, has been read.
 */
#include "output/output_setup.h"
#include <climits>
#include <cstdio>
#include <string>
#include <utility>
#include "core/dates.h"
#include "core/error.h"
#include "core/file_object.h"
#include "core/file_write.h"
#include "core/text.h"
#include "state/run_state.h"
#include "input/grid.h"
#include "output/linknode_dataset.h"
#include "output/map_dataset.h"
#include "output/output.h"

namespace {

// One row per map kind; begin_kind passes its name and id to the dataset it begins.
struct map_kind_entry {
    const char* name;   // dataset name
    int id;             // dataset id
};

// Row order must follow the kind numbers, since every lookup indexes this table by kind.
const map_kind_entry kMapKinds[kMapKindCount] = {
    {"depth", 1010},
    {"discharge", 1011},
    {"rain", 1012},
    {"infiltrated_depth", 1013},
    {"infiltration_rate", 1014},
    {"surface_moisture", 1015},
    {"groundwater_head", 1016},
    {"sediment_flux", 1017},
    {"sediment_volume", 1018},
    {"suspended_sediment_conc", 1019},
    {"contaminant_conc", 1020},
    {"flood_grid", 1021},
    {"gw_recharge_cum", 1022},
    {"gw_recharge_inc", 1023},
    {"snow_water_equivalent", 1024},
};

// Order in which open_map_datasets takes the kinds.
const int kOpenOrder[kMapKindCount] = {0, 1, 2, 12, 13, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14};

// Error code for a failure whose message has already been printed.
void fail_printed() { set_error(kErrorPrinted); }

// ---------------------------------------------------------------------------
// Location-list reading. A list is a count followed by whitespace-separated
// whole numbers; every reader names its file in its messages.

struct list_reader {
    // The list's file, which the caller must have opened; count checks its handle.
    file_object& f;
    const char* path;
    // Built from f, which is declared first, so f is bound before in is constructed.
    number_list in{f, "location file"};

    // Name used in messages; a null path shows as empty.
    const char* shown() const { return path != nullptr ? path : ""; }

    // The count at the head of the list; false (message printed) when it is
    // missing, not a whole number or negative. The readers grow their
    // tables entry by entry, so a count beyond the file ends at its end.
    bool count(int& n) {
        // Reset first, so a file that is not open leaves 0.
        n = 0;
        if (f.handle == nullptr) {
            std::printf("Error: the location file %s is not open\n", shown());
            fail_printed();
            return false;
        }
        // Accepts counts up to INT_MAX.
        return in.count(n, INT_MAX, "number of locations", end_text().c_str());
    }
    // A count inside the list (of the entries that follow it).
    bool inner_count(int& n, const char* what) {
        return in.count(n, INT_MAX, what, end_text().c_str());
    }
    // Text handed to each read for the case where the file ends before the value.
    std::string end_text() const {
        return std::string("End of file reached in file ") + shown() + ", exiting\n";
    }

    // The next whole number of the list.
    bool next(int& v, const char* what = "next location value") {
        return in.next(v, what, end_text().c_str());
    }
    // After the last entry of the list of `count`: nothing may follow.
    bool end(const file_count& count) { return in.end(count); }
    // Taken right after count, this names the list's own count; read_soil_moisture_output_cells
    // saves it before its inner counts are read.
    const file_count& last_count() const { return in.last_count(); }
};

// Node count of a link of the network, 0 for a link outside it.
int link_node_count(const run_state& rs, int link) {
    // Checks both the network's link count and the size of nx, so a link number beyond either
    // gives 0 and then every node fails the check.
    if (link < 1 || link > rs.links || static_cast<size_t>(link) >= rs.nx.size()) return 0;
    return rs.nx[static_cast<size_t>(link)];
}

// Reads count (link, node) pairs of the channel network into link/node.
bool read_link_node_list(run_state& rs, file_object& f, const char* path, int& count,
                         std::vector<int>& links, std::vector<int>& nodes) {
    list_reader in{f, path};
    // Outputs are cleared first, so every failure returns with count 0 and empty lists.
    count = 0;
    links.clear();
    nodes.clear();
    int n = 0;
    if (!in.count(n)) return false;
    // Entry 0 is a placeholder, so locations are numbered from 1.
    std::vector<int> l(1, 0), m(1, 0);   // grown as the entries are read
    for (int k = 1; k <= n; ++k) {
        int link = 0, node = 0;
        if (!in.next(link, "link") || !in.next(node, "node")) return false;
        // Node must lie in 1..nx of the link: for a link with 12 nodes, node 0 or node 13 is
        // refused.
        if (node < 1 || node > link_node_count(rs, link)) {
            std::printf("Error: location %d of file %s names link %d node %d, which is not a node "
                        "of the channel network\n",
                        k, in.shown(), link, node);
            fail_printed();
            return false;
        }
        l.push_back(link);
        m.push_back(node);
    }
    // After the n pairs, nothing else may follow in the file.
    if (!in.end(in.last_count())) return false;
    // Swapped in only on success.
    links.swap(l);
    nodes.swap(m);
    count = n;
    return true;
}

// Cell number of a grid position through the run's mask; 0 outside the watershed.
int mask_cell(const run_state& rs, int row, int col) {
    // No mask, or a row or column outside 1..rows and 1..cols, gives 0, so the mask is never
    // indexed out of range.
    if (rs.mask == nullptr || row < 1 || row > rs.rows || col < 1 || col > rs.cols) return 0;
    return rs.mask[row][col];
}

// True for a watershed cell; otherwise prints location k with its row and column and sets the
// error.
bool grid_cell_or_fail(const run_state& rs, const char* path, int k, int row, int col) {
    if (mask_cell(rs, row, col) > 0) return true;
    std::printf("Error: location %d (row %d, column %d) of file %s is not a cell of the "
                "watershed\n",
                k, row, col, path != nullptr ? path : "");
    fail_printed();
    return false;
}

void begin_kind(run_state& rs, int kind, const char* path) {
    // started and the file slot are passed by reference; write_dataset_maps, write_flood_grid and
    // close_map_datasets test started later.
    int& started = rs.map_kind_started[kind];
    begin_map_dataset(rs.settings.map_type, kMapKinds[kind].id, path, kMapKinds[kind].name,
                      rs.map_kind_file[kind], started, rs.rows, rs.cols);
}

}  // namespace

// Steps below 1 count as 1, so no caller divides by 0 or takes a remainder by 0.
int output_interval_steps(int steps) { return steps > 0 ? steps : 1; }

bool output_step_due(int step, int steps_per_output) {
    // Example: with 6 steps, steps 6, 12 and 18 are due; with 0, every step is due.
    return step % output_interval_steps(steps_per_output) == 0;
}

const char* map_kind_name(int kind) {
    // An out-of-range kind gives null here and id 0 from map_kind_id.
    return (kind >= 0 && kind < kMapKindCount) ? kMapKinds[kind].name : nullptr;
}

int map_kind_id(int kind) { return (kind >= 0 && kind < kMapKindCount) ? kMapKinds[kind].id : 0; }

// The sediment kinds also need soil erosion, and the contaminant kind needs both its map card and
// contaminant transport.
bool map_kind_on(const run_state& rs, int kind) {
    const project_cards& c = rs.cards;
    switch (kind) {
        case kMapKindDepth: return rs.depth != 0;
        case kMapKindDischarge: return rs.discharge != 0;
        case kMapKindRain: return rs.dis_rain != 0;
        case kMapKindInfDepth: return rs.inf_depth != 0;
        case kMapKindInfRate: return rs.rate_of_infil != 0;   // gated by the infiltration method
        case kMapKindSurfMoist: return rs.surf_moist != 0;
        case kMapKindGwHead: return rs.gw_output != 0;
        case kMapKindSedFlux: return c.max_sed_flux_given && rs.soil_erosion;
        case kMapKindSedVolume: return c.net_sed_volume_given && rs.soil_erosion;
        case kMapKindSuspSed: return c.vol_sed_susp_given && rs.soil_erosion;
        case kMapKindContam: return rs.ov_con_map && rs.ov_con_trans;
        case kMapKindFlood: return rs.flood_grid != 0;
        case kMapKindRechargeCum: return rs.gw_recharge_cum != 0;
        case kMapKindRechargeInc: return rs.gw_recharge_inc != 0;
        case kMapKindSwe: return c.snow_swe_file_given != 0;
        default: return false;
    }
}

// Map type 0 uses this value as the folder of the numbered grids; datasets and the ASCII flood
// grid use it as the file path.
const char* map_kind_card_name(const run_state& rs, int kind) {
    const project_cards& c = rs.cards;
    switch (kind) {
        case kMapKindDepth: return c.depth;
        case kMapKindDischarge: return c.discharge;
        case kMapKindRain: return c.dis_rain;
        case kMapKindInfDepth: return c.inf_depth;
        case kMapKindInfRate: return c.rate_of_infil;
        case kMapKindSurfMoist: return c.surf_moist;
        case kMapKindGwHead: return c.gw_output;
        case kMapKindSedFlux: return c.max_sed_flux;
        case kMapKindSedVolume: return c.net_sed_volume;
        case kMapKindSuspSed: return c.vol_sed_susp;
        case kMapKindContam: return c.ov_con_map;
        case kMapKindFlood: return c.flood_grid;
        case kMapKindRechargeCum: return c.gw_recharge_cum;
        case kMapKindRechargeInc: return c.gw_recharge_inc;
        case kMapKindSwe: return c.snow_swe_file;
        // Unknown kinds give an empty name, never null.
        default: return "";
    }
}

void open_map_dataset_kind(int kind, run_state& rs) {
    // Unknown kinds are ignored.
    if (kind < 0 || kind >= kMapKindCount) return;
    begin_kind(rs, kind, map_kind_card_name(rs, kind));
}

void open_map_datasets(run_state& rs) {
    // Sources that the map output fills: sized once here, never in the loop,
    // and only for the maps asked for (8 bytes per cell each).
    const size_t cells = static_cast<size_t>(rs.GNUM > 0 ? rs.GNUM + 1 : 1);
    const auto source = [&](std::vector<double>& v, bool on) {
        // A wanted source is zero-filled to GNUM+1. An unwanted one is swapped with an empty
        // vector, which releases its memory and leaves size 0, and cells_within then turns that
        // into a loop of no cells.
        if (on) v.assign(cells, 0.0);
        else std::vector<double>().swap(v);
    };
    // The depth map copies the depths only to put lake levels in (map_copy_rows).
    source(rs.map_depth_out, rs.channel_lakes && map_kind_on(rs, kMapKindDepth));
    source(rs.map_discharge_out, map_kind_on(rs, kMapKindDischarge));
    source(rs.map_rain_out, map_kind_on(rs, kMapKindRain));
    source(rs.map_recharge_inc_out, map_kind_on(rs, kMapKindRechargeInc));
    // The previous-recharge copy starts at zero, so the first incremental map equals the
    // cumulative recharge.
    source(rs.map_recharge_prev, map_kind_on(rs, kMapKindRechargeInc));
    source(rs.map_sed_flux_out, rs.soil_erosion && map_kind_on(rs, kMapKindSedFlux));
    source(rs.map_sed_volume_out, rs.soil_erosion && map_kind_on(rs, kMapKindSedVolume));
    source(rs.map_susp_sed_out, rs.soil_erosion && map_kind_on(rs, kMapKindSuspSed));
    // Grid file numbers restart, and the noted series are rebuilt for this run.
    rs.map_file_number = 0;
    clear_map_series();
    note_grid_map_series(rs);

    // Stops at the first kind whose dataset fails to open; the later kinds and the snow and
    // nutrient datasets are then not opened.
    for (int kind : kOpenOrder) {
        if (!map_kind_on(rs, kind)) continue;
        open_map_dataset_kind(kind, rs);
        if (error_record.code != 0) return;
    }

    if (rs.cards.snow_temp_given) {
        map_dataset& d = rs.snow_temp_map;
        init_map_dataset(d);
        d.mask = rs.mask;
        // The dataset holds the address of rs.snow_pack_temp, not a copy of its values.
        d.values = &rs.snow_pack_temp;
        d.north = rs.map_north;
        d.south = rs.map_south;
        d.east = rs.map_east;
        d.west = rs.map_west;
        d.rows = rs.rows;
        d.cols = rs.cols;
        d.cell_size = rs.cell_size;
        begin_map_dataset_file(d, map_dataset_format(rs.settings.map_type), rs.cards.snow_temp, "",
                               "", 1060, "Snow_Temperature", rs.settings.map_type);
    }
    if (rs.nsm_on) open_nsm_map_datasets(rs);
}

int linknode_time_step_minutes(const run_state& rs) {
    const int steps = output_interval_steps(rs.hydro_write_steps);
    // Truncated to whole minutes: 6 steps of 30 s give 3, and 6 steps of 5 s give 0.
    return static_cast<int>(steps * rs.dt / 60.0);
}

int linknode_time_steps(const run_state& rs) {
    const int minutes = linknode_time_step_minutes(rs);
    // Example: tot_time 120 with 3-minute steps gives 40.
    if (minutes > 0) return rs.settings.tot_time / minutes;
    // An interval below one whole minute: count by the exact interval.
    const double interval = output_interval_steps(rs.hydro_write_steps) * rs.dt / 60.0;
    // Example: 6 steps of 5 s make 0.5 min, so tot_time 120 gives 240; a dt of 0 gives 0.
    return interval > 0.0 ? static_cast<int>(rs.settings.tot_time / interval) : 0;
}

void write_linknode_headers(run_state& rs) {
    const int time_step = linknode_time_step_minutes(rs);
    const int num_ts = linknode_time_steps(rs);
    // START_TIME is the run's start (Julian days), the date of its first output row.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    double seconds = 0.0;
    // rs.time must already hold the start in Julian days when this runs.
    julian_to_date(rs.time, year, month, day, hour, minute, seconds);
    auto header = [&](file_object& f, int kind, int links) {
        write_linknode_header(f, kind, links, time_step, num_ts, day, month, year, hour, minute);
    };
    if (rs.chan_explic) {
        if (rs.chan_depth) header(rs.chan_depth_file, kLinknodeStreamDepth, rs.links);
        if (rs.chan_sed_flux) header(rs.chan_sed_flux_file, kLinknodeStreamSedFlux, rs.links);
        if (rs.chan_discharge) header(rs.chan_discharge_file, kLinknodeStreamFlow, rs.links);
        if (rs.chan_stage) header(rs.chan_stage_file, kLinknodeStreamStage, rs.links);
        if (rs.chan_velocity) header(rs.chan_velocity_file, kLinknodeStreamVelocity, rs.links);
    }
    if (rs.flood_stream) header(rs.flood_stream_file, kLinknodeFloodStreamDepth, rs.links);
    if (rs.superlink) {
        if (rs.cards.pipe_flow_given) header(rs.superlink_flow_file, kLinknodeSuperlinkFlow, rs.n_slink);
        if (rs.cards.pipe_head_given) header(rs.superlink_head_file, kLinknodeSuperlinkHead, rs.n_slink);
        if (rs.cards.pipe_tile_given) {
            header(rs.superlink_tile_file, kLinknodeSuperlinkTileFlow, rs.n_slink);
        }
    }
    // Stream datasets number their steps from 0.
    rs.chan_depth_ts = rs.chan_sed_flux_ts = rs.chan_discharge_ts = 0;
    rs.chan_velocity_ts = rs.chan_stage_ts = 0;
    rs.pipe_flow_ts = rs.pipe_head_ts = rs.pipe_tile_ts = 0;
    // The sediment flux accumulator has the shape of the node arrays.
    if (rs.chan_explic && rs.chan_sed_flux) {
        // Rows by node (maxnodes+2) and columns by link (links+2), all zero; add_channel_sed_flux
        // adds into it.
        rs.chan_sed_flux_sum.assign(static_cast<size_t>(rs.maxnodes + 2),
                                    std::vector<double>(static_cast<size_t>(rs.links + 2), 0.0));
    }
}

void read_hydrograph_locations(run_state& rs) {
    // Cleared first and set only after the list and its arrays are ready.
    rs.hyd_locations_on = 0;
    if (!rs.in_hyd_location) return;
    if (!read_link_node_list(rs, rs.hyd_location_file, rs.files.in_hyd_location,
                             rs.num_hyd_locations, rs.hlink, rs.hnode))
        return;
    // Per-location event peak (m3/s) and volume (m3): reset at each event
    // start, raised by the peak tracking, added to by channel routing.
    rs.hyd_point_peak.assign(static_cast<size_t>(rs.num_hyd_locations) + 1, 0.0);
    rs.hyd_point_volume.assign(static_cast<size_t>(rs.num_hyd_locations) + 1, 0.0);
    rs.hyd_point_row_volume.assign(static_cast<size_t>(rs.num_hyd_locations) + 1, 0.0);
    rs.hyd_point_row_seconds = 0.0;
    rs.hyd_locations_on = 1;
}

void read_gw_flux_locations(run_state& rs) {
    // The sum array is sized only when the list reads; after a failure it is left as it was.
    if (!rs.in_gwflux_location) return;
    if (read_link_node_list(rs, rs.gwflux_location_file, rs.files.in_gwflux_location,
                            rs.num_gwflux_locations, rs.gwflink, rs.gwfnode)) {
        rs.gwflux_sum.assign(static_cast<size_t>(rs.num_gwflux_locations) + 1, 0.0);
    }
}

void read_sediment_hydrograph_locations(run_state& rs) {
    rs.sed_locations_on = 0;
    const project_cards& c = rs.cards;
    if (!c.in_sed_loc_given || !rs.channel_sediment) return;
    // An empty path or a failed open sets error 4 with the path and marks the run to stop.
    auto open_or_fail = [](file_object& f, const char* path, const char* mode, const char* what) {
        if (path[0] != '\0' && open_file_named(f, path, mode)) return true;
        set_error(4, what, path);
        error_record.stop = 1;
        return false;
    };
    if (!open_or_fail(rs.sed_location_file, c.in_sed_loc, "r", "input sed. hydrograph locations"))
        return;
    const bool read = read_link_node_list(rs, rs.sed_location_file, c.in_sed_loc,
                                          rs.num_sed_locations, rs.slink, rs.snode);
    // The input file is closed whether or not the list was read.
    close_file_object(rs.sed_location_file);
    if (!read) return;
    if (!open_or_fail(rs.sed_location_out_file, c.out_sed_loc, "w",
                      "output sed. hydrograph locations"))
        return;
    // The TSS file is optional, but when named it must open.
    if (c.out_tss_loc_given && !open_or_fail(rs.tss_location_out_file, c.out_tss_loc, "w",
                                             "output sediment tss hydrograph locations"))
        return;
    // Echoes the locations read into the output file: the count first, then one link and node per
    // line.
    file_printf(rs.sed_location_out_file, "%d\n", rs.num_sed_locations);
    for (int k = 1; k <= rs.num_sed_locations; ++k)
        file_printf(rs.sed_location_out_file, "%4d %4d\n", rs.slink[static_cast<size_t>(k)],
                    rs.snode[static_cast<size_t>(k)]);
    rs.sed_point_peak.assign(static_cast<size_t>(rs.num_sed_locations) + 1, 0.0);
    rs.sed_point_volume.assign(static_cast<size_t>(rs.num_sed_locations) + 1, 0.0);
    rs.sed_locations_on = 1;
}

void read_cell_output_locations(run_state& rs) {
    if (!rs.in_celldepdis_location) return;
    const char* path = rs.files.in_celldepdis_location;
    list_reader in{rs.celldepdis_location_file, path};
    rs.num_cell_locations = 0;
    int n = 0;
    if (!in.count(n)) return;
    // Index 0 holds placeholders; each entry's cell slot starts at 0 and cell_number_at fills it
    // for entry k.
    std::vector<int> rows(1, 0), cols(1, 0), cells(1, 0);   // grown as the entries are read
    for (int k = 1; k <= n; ++k) {
        int row = 0, col = 0;
        if (!in.next(row, "row") || !in.next(col, "column")) return;
        rows.push_back(row);
        cols.push_back(col);
        cells.push_back(0);
        // When cell_number_at fails for entry k, grid_cell_or_fail prints which location and sets
        // the error.
        if (!cell_number_at(rs.mask, rs.rows, rs.cols, rows, cols, cells, k)) {
            grid_cell_or_fail(rs, path, k, rows[static_cast<size_t>(k)], cols[static_cast<size_t>(k)]);
            return;
        }
    }
    if (!in.end(in.last_count())) return;
    rs.celrowloc.swap(rows);
    rs.celcolloc.swap(cols);
    rs.gnumlocater.swap(cells);
    rs.num_cell_locations = n;
}

void read_superjunction_locations(run_state& rs) {
    if (!rs.superlink_junc_location) return;
    const char* path = rs.files.superlink_junc_location;
    list_reader in{rs.superlink_junc_location_file, path};
    rs.num_sjunc_locations = 0;
    int n = 0;
    if (!in.count(n)) return;
    std::vector<int> list(1, 0);   // grown as the entries are read
    for (int k = 1; k <= n; ++k) {
        int j = 0;
        if (!in.next(j, "superjunction")) return;
        // The upper bound is checked only when the network's superjunction count is above 0.
        if (j < 1 || (rs.n_sjunc > 0 && j > rs.n_sjunc)) {
            std::printf("Error: location %d of file %s names superjunction %d, which is not a "
                        "superjunction of the network\n",
                        k, in.shown(), j);
            fail_printed();
            return;
        }
        list.push_back(j);
    }
    if (!in.end(in.last_count())) return;
    rs.sjunc.swap(list);
    rs.num_sjunc_locations = n;
}

void read_superlink_node_locations(run_state& rs) {
    if (!rs.superlink_node_location) return;
    const char* path = rs.files.superlink_node_location;
    list_reader in{rs.superlink_node_location_file, path};
    rs.num_slnode_locations = 0;
    int n = 0;
    if (!in.count(n)) return;
    std::vector<int> l(1, 0), m(1, 0);   // grown as the entries are read
    for (int k = 1; k <= n; ++k) {
        int link = 0, node = 0;
        if (!in.next(link, "superlink") || !in.next(node, "node")) return;
        // The node is checked only from below; the link's upper bound is checked only when n_slink
        // is above 0.
        if (link < 1 || (rs.n_slink > 0 && link > rs.n_slink) || node < 1) {
            std::printf("Error: location %d of file %s names superlink %d node %d, which is not a "
                        "node of the network\n",
                        k, in.shown(), link, node);
            fail_printed();
            return;
        }
        l.push_back(link);
        m.push_back(node);
    }
    if (!in.end(in.last_count())) return;
    rs.sl_link.swap(l);
    rs.sl_node.swap(m);
    rs.num_slnode_locations = n;
}

void read_soil_moisture_output_cells(run_state& rs) {
    if (!rs.in_theta_location) return;
    const char* path = rs.files.in_theta_location;
    list_reader in{rs.theta_location_file, path};
    rs.num_theta_locations = 0;
    int n = 0;
    if (!in.count(n)) return;
    // Saved before any inner count is read, so the final end check uses the location count.
    const file_count locations = in.last_count();
    // Grown as the entries are read: a count beyond the file ends at its end.
    std::vector<int> cells(1, 0);
    std::vector<int> counts;
    std::vector<std::vector<int>> nodes;
    // With Richards infiltration, one extra number follows the count, and each location lists its
    // node count and nodes after its row and column.
    if (rs.inf_richards) {
        if (!in.next(rs.theta_second_number, "second number")) return;
        counts.assign(1, 0);
        nodes.assign(1, std::vector<int>());
    }
    for (int k = 1; k <= n; ++k) {
        int row = 0, col = 0;
        if (!in.next(row, "row") || !in.next(col, "column")) return;
        if (!grid_cell_or_fail(rs, path, k, row, col)) return;
        // grid_cell_or_fail has just ensured that this cell number is above 0.
        cells.push_back(mask_cell(rs, row, col));
        if (!rs.inf_richards) continue;
        int m = 0;
        if (!in.inner_count(m, "number of nodes")) return;
        counts.push_back(m);
        // Each node list also keeps an unused entry 0.
        std::vector<int> list(1, 0);
        for (int j = 1; j <= m; ++j) {
            int node = 0;
            if (!in.next(node, "node")) return;
            if (node < 1) {
                std::printf("Error: location %d of file %s lists node %d; nodes count from 1\n", k,
                            in.shown(), node);
                fail_printed();
                return;
            }
            list.push_back(node);
        }
        nodes.push_back(std::move(list));
    }
    if (!in.end(locations)) return;
    rs.cell_loc.swap(cells);
    rs.cell_num.swap(counts);
    rs.theta_nodes.swap(nodes);
    rs.num_theta_locations = n;
}

void close_map_datasets(run_state& rs) {
    // Nothing needs closing unless map datasets are written.
    if (!rs.map_kind_dataset) return;
    const bool binary = rs.settings.map_type == 2;
    for (int kind = 0; kind < kMapKindCount; ++kind) {
        if (!rs.map_kind_started[kind]) continue;
        end_map_dataset(rs.map_kind_file[kind], binary);
        // Reset, so a second close writes nothing.
        rs.map_kind_started[kind] = 0;
    }
}
