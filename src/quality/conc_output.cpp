// Constituent outputs: concentration and mass maps per contaminant, the
// channel concentration and mass link/node datasets, and the channel values
// at the hydrograph locations.
#include <cstdio>
#include <memory>
#include <string>

#include "core/error.h"
#include "core/file_write.h"
#include "core/index.h"
#include "output/output.h"
#include "quality/constituent_setup.h"
#include "state/run_state.h"

namespace {

// Uses the contaminant's output name when one is given and not empty; otherwise builds a two-digit
// name, so i = 3 gives "contam_03".
std::string output_name(const run_state& rs, int i) {
    if (ix(i) < rs.contamoutputfilenames.size() && !rs.contamoutputfilenames[ix(i)].empty())
        return rs.contamoutputfilenames[ix(i)];
    char name[32];
    std::snprintf(name, sizeof name, "contam_%02d", i);
    return name;
}

// The dataset keeps the pointer `values`, not a copy, so each step writes whatever that vector
// holds at the time.
void begin_map(run_state& rs, map_dataset& d, const std::vector<double>* values,
               const std::string& folder, const char* prefix, int id, const char* name) {
    init_map_dataset(d);
    d.mask = rs.mask;
    d.values = values;
    d.north = rs.map_north;
    d.south = rs.map_south;
    d.east = rs.map_east;
    d.west = rs.map_west;
    d.rows = rs.rows;
    d.cols = rs.cols;
    d.cell_size = rs.cell_size;
    d.factor = 1000.0;
    begin_map_dataset_file(d, map_dataset_format(rs.settings.map_type), folder.c_str(), prefix,
                           ".asc", id, name, rs.settings.map_type);
}

// Channel value of constituent i at (link, node), 0 outside the network.
double node_value(const run_state& rs, const con_rows& rows, int i, int link, int node) {
    const constituent_channel& cc = rs.con_chan;
    // A stride of 0 means the channel stores were never sized; the flat index is stride x link +
    // node, so stride 10, link 2, node 3 reads slot 23.
    if (cc.stride == 0 || link < 1 || link > rs.links || node < 1 || node > rs.nx[ix(link)]) return 0.0;
    return rows[ix(i)][static_cast<size_t>(cc.stride * link + node)];
}

// Contaminants 1..n; the nutrient block after them has outputs of its own.
int contaminant_outputs(const run_state& rs) {
    // With a nutrient block starting at constituent 4, the contaminants are 1..3; without one,
    // every constituent counts.
    return rs.first_nsm_constituent > 0 ? rs.first_nsm_constituent - 1 : rs.num_constituents;
}

}  // namespace

void list_contam_output_files(const run_state& rs, std::vector<std::string>& files) {
    // Lists nothing unless the all-contaminant output card is set.
    if (!rs.cards.all_contam_output) return;
    const int n = contaminant_outputs(rs);
    for (int k = 1; k <= n; ++k) {
        const std::string name = output_name(rs, k);
        // Map types 1 and 2: one dataset file per map (type 0: per-time grids
        // in a folder of that name, which the map series list).
        if (rs.overland_constituents && rs.settings.map_type != 0) {
            files.push_back(name + ".conc");
            files.push_back(name + ".mass");
        }
        if (rs.cards.chan_con_trans && rs.con_chan.stride > 0) {
            files.push_back(name + ".chan.conc");
            files.push_back(name + ".chan.mass");
        }
    }
}

void setup_contam_map_outputs(run_state& rs) {
    const int n = contaminant_outputs(rs);
    // Rebuilt from empty, so `con_maps` holds the concentration map then the mass map of each
    // contaminant in turn.
    rs.con_maps.clear();
    for (int k = 1; k <= n; ++k) {
        const std::string folder = output_name(rs, k);
        char name[32];
        rs.con_maps.push_back(std::unique_ptr<map_dataset>(new map_dataset));
        std::snprintf(name, sizeof name, "conc_%02d", k);
        // The ids step by n per contaminant: with n = 3, contaminant 1 gets 5000 and 5001,
        // contaminant 2 gets 5003 and 5004.
        begin_map(rs, *rs.con_maps.back(), &rs.con.conc[ix(k)], folder, ".conc",
                  5000 + (k - 1) * n, name);
        rs.con_maps.push_back(std::unique_ptr<map_dataset>(new map_dataset));
        std::snprintf(name, sizeof name, "mass_%02d", k);
        begin_map(rs, *rs.con_maps.back(), &rs.con.mass[ix(k)], folder, ".mass",
                  5001 + (k - 1) * n, name);
        // Stops after the first contaminant whose maps raise an error, leaving the datasets begun
        // so far in place.
        if (error_record.code != 0) return;
    }
}

void setup_contam_linknode_outputs(run_state& rs) {
    // The stores are sized first because the stride decides whether a network exists; with stride
    // 0 the old datasets are left as they were.
    ensure_channel_constituent_stores(rs);
    constituent_channel& cc = rs.con_chan;
    if (cc.stride == 0) return;
    rs.con_linknode.clear();
    for (int k = 1; k <= contaminant_outputs(rs); ++k) {
        const std::string name = output_name(rs, k);
        // Two datasets per contaminant, concentration then mass, each bound to the matching row of
        // the channel store.
        for (int kind : {kLinknodeConcentration, kLinknodeMass}) {
            rs.con_linknode.push_back(std::unique_ptr<linknode_dataset>(new linknode_dataset));
            linknode_dataset& d = *rs.con_linknode.back();
            const std::vector<double>* src =
                kind == kLinknodeConcentration ? &cc.conc[ix(k)] : &cc.mass[ix(k)];
            bind_linknode_dataset_1d(d, kind, src, &rs.nx1, &rs.nx, &rs.ltype, nullptr, nullptr, 0,
                                     rs.links, cc.stride);
            open_linknode_dataset_files(d, "", name.c_str(),
                                        kind == kLinknodeConcentration ? ".chan.conc" : ".chan.mass",
                                        1.0);
        }
    }
}

void write_contam_map_steps(run_state& rs) {
    for (std::unique_ptr<map_dataset>& d : rs.con_maps) {
        // The first failed write ends the step, so the later datasets get no row for it.
        if (!write_map_dataset_step(*d, rs.elapsed_minutes)) return;
    }
}

void write_contam_linknode_steps(run_state& rs) {
    for (std::unique_ptr<linknode_dataset>& d : rs.con_linknode) write_linknode_dataset_step(*d);
}

void write_contaminant_location_rows(run_state& rs, double time) {
    if (!rs.chan_con_trans || rs.con_chan.stride == 0) return;
    // Pass 0 writes the concentration file and pass 1 the mass file; a pass is skipped when its
    // option is off or its file is not open.
    for (int which = 0; which < 2; ++which) {
        const bool conc = which == 0;
        if (!(conc ? rs.out_con_location : rs.out_mass_location)) continue;
        file_object& f = conc ? rs.con_location_out_file : rs.mass_location_out_file;
        if (!f.is_open()) continue;
        file_printf(f, "%12.4lf ", time);
        // Each row holds the time, then every contaminant at each hydrograph location in location
        // order; it ends early if the link or node lists are shorter than the location count.
        for (int k = 1; k <= rs.num_hyd_locations; ++k) {
            if (ix(k) >= rs.hlink.size() || ix(k) >= rs.hnode.size()) break;
            for (int i = 1; i <= contaminant_outputs(rs); ++i)
                file_printf(f, "%12.6lf ", node_value(rs, conc ? rs.con_chan.conc : rs.con_chan.mass,
                                                      i, rs.hlink[ix(k)], rs.hnode[ix(k)]));
        }
        file_printf(f, "\n");
    }
}
