/*
 * Writes the model's cell maps whenever the map interval comes due. write_map_output asks
 * map_output_next whether an output falls on this pass. If one does, fill_sources computes the
 * derived arrays: lake depths, discharge magnitude, rain in mm/h, incremental recharge and
 * sediment. The switched-on kinds are then written either as one numbered ASCII grid file each
 * (map type 0, in kGridOrder order) or as one step of each started dataset (types 1 and 2, in
 * kDatasetOrder order). advance_recharge must run after the write, so the next incremental
 * recharge map is measured from this output. The flood grid is left to write_flood_grid.
 */
#include "output/map_output.h"
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include "core/dates.h"
#include "core/error.h"
#include "core/parallel.h"
#include "state/run_state.h"
#include "output/map_dataset.h"
#include "output/output.h"
#include "output/output_setup.h"

namespace {

// Rain intensity: m/s inside the model, mm/h in the maps.
constexpr double kRainMapFactor = 3.6e6;

// One built-in map of the per-time grid form.
struct grid_map_entry {
    // Kind number passed to map_kind_on, map_kind_card_name and map_kind_source.
    int kind;
    const char* stem;      // file stem before the number
    const char* message;   // printed when the file cannot be opened
    bool needs_erosion;    // written only with soil erosion on
    const char* card;      // the card naming its folder (keyword, lower case)
};

// Map type 0 order.
const grid_map_entry kGridOrder[] = {
    {kMapKindDepth, "depth.", "Can't open depth map for writing: %s\n", false, "depth"},
    {kMapKindSwe, "swe.", "Can't open depth map for writing: %s\n", false, "snow_swe_file"},
    {kMapKindDischarge, "discharge.", "Can't open discharge map for writing: %s\n", false, "discharge"},
    {kMapKindRain, "rain.", "Can't open rainfall map for writing: %s\n", false, "dis_rain"},
    {kMapKindInfDepth, "infdep.", "Can't open Cum. infilt. depth map for writing: %s\n", false, "inf_depth"},
    {kMapKindInfRate, "infrate.", "Can't open infiltration rate map for writing: %s\n", false,
     "rate_of_infil"},
    {kMapKindSurfMoist, "smoist.", "Can't open surface moisture content map for writing: %s\n",
     false, "surf_moist"},
    {kMapKindSedFlux, "max_sed_flux.", "Can't open sediment flux map for writing: %s\n", true,
     "max_sed_flux"},
    {kMapKindGwHead, "gw_head.", "Can't open groundwater head map for writing: %s\n", false, "gw_output"},
    {kMapKindRechargeCum, "gwrechargecum.", "Can't open cum gw recharge map for writing: %s\n",
     false, "gw_recharge_cum"},
    {kMapKindRechargeInc, "gwrechargeinc.",
     "Can't open incremental groundwater recharge map for writing: %s\n", false, "gw_recharge_inc"},
    {kMapKindSedVolume, "net_sed_volume.", "Can't open depth map for writing: %s\n", true,
     "net_sed_volume"},
    {kMapKindSuspSed, "vol_sed_susp.", "Can't open suspended sediment map for writing: %s\n", true,
     "vol_sed_susp"},
};

// Map types 1 and 2 order.
const int kDatasetOrder[] = {kMapKindDepth,       kMapKindSwe,         kMapKindDischarge,
                             kMapKindGwHead,      kMapKindRain,        kMapKindRechargeCum,
                             kMapKindRechargeInc, kMapKindInfDepth,    kMapKindInfRate,
                             kMapKindSurfMoist,   kMapKindSedFlux,     kMapKindSedVolume,
                             kMapKindSuspSed};

// Empty source that map_kind_source returns for kinds with no built-in array; it is static, so the
// returned span never refers to a temporary.
const std::vector<double> kNoSource;

// Element k of v, or a value-initialized element (0 for numbers) when k is negative or past the
// end.
template <class Array>
typename Array::value_type at_or_zero(const Array& v, int k) {
    using value = typename Array::value_type;
    return (k >= 0 && static_cast<size_t>(k) < v.size()) ? v[static_cast<size_t>(k)] : value();
}

// Number of cells 1..n that every array given can hold.
int cells_within(int cells, std::initializer_list<size_t> sizes) {
    // Cell arrays are indexed from 1, so an array of size s holds cells 1..s-1; the result is the
    // smallest of cells and every s-1, never below 0. Example: cells 100 with sizes 101 and 51
    // gives 50; an empty array gives 0, so the loops that use it do nothing.
    long long n = cells;
    for (size_t s : sizes) {
        if (static_cast<long long>(s) - 1 < n) n = static_cast<long long>(s) - 1;
    }
    return n > 0 ? static_cast<int>(n) : 0;
}

// Computes the derived arrays that the switched-on maps read, before any map is written; each loop
// covers only the cells that every array involved can hold.
void fill_sources(run_state& rs) {
    if (map_kind_on(rs, kMapKindDepth)) map_copy_rows(rs);
    if (map_kind_on(rs, kMapKindDischarge)) map_fill_discharge(rs);
    if (map_kind_on(rs, kMapKindRain)) {
        // Converts rain from m/s to mm/h: 1e-6 m/s becomes 3.6 mm/h.
        const int n = cells_within(rs.GNUM, {rs.map_rain_out.size(), rs.cell_rain_rate.size()});
#pragma omp parallel for schedule(static) if (n >= kParallelCells)
        for (int c = 1; c <= n; ++c) rs.map_rain_out[c] = rs.cell_rain_rate[c] * kRainMapFactor;
    }
    if (map_kind_on(rs, kMapKindRechargeInc)) {
        const int n = cells_within(rs.GNUM, {rs.map_recharge_inc_out.size(),
                                             rs.map_recharge_prev.size(), rs.gw_recharge_depth.size()});
#pragma omp parallel for schedule(static) if (n >= kParallelCells)
        for (int c = 1; c <= n; ++c) {
            // Recharge since the previous map output: the cumulative depth now minus the copy
            // advance_recharge took after that output. The copy starts as zeros from
            // open_map_datasets, so the first map equals the cumulative recharge.
            rs.map_recharge_inc_out[c] = rs.gw_recharge_depth[c] - rs.map_recharge_prev[c];
        }
    }
    if (rs.soil_erosion) fill_sediment_map_sources(rs);
}

// After the maps: the incremental recharge counts from this output on.
void advance_recharge(run_state& rs) {
    // Must run after the maps of this output are written; copying before fill_sources would make
    // the increment written now zero.
    if (!map_kind_on(rs, kMapKindRechargeInc)) return;
    const int n = cells_within(rs.GNUM, {rs.map_recharge_prev.size(), rs.gw_recharge_depth.size()});
#pragma omp parallel for schedule(static) if (n >= kParallelCells)
    for (int c = 1; c <= n; ++c) rs.map_recharge_prev[c] = rs.gw_recharge_depth[c];
}

// The grid file's stem of entry `e` for the folder the card names.
const char* grid_stem(const grid_map_entry& e, const char* folder) {
    // A surface moisture folder ending in a path separator takes the stem "surf." instead of
    // "smoist."; every other entry keeps its own stem.
    return e.kind == kMapKindSurfMoist && ends_in_separator(folder) ? "surf." : e.stem;
}

// Whether map type 0 writes the grids of entry `e` in this run.
bool grid_written(const run_state& rs, const grid_map_entry& e) {
    // Erosion-only entries also need soil_erosion. note_grid_map_series uses the same test, so the
    // noted series match the files written.
    return map_kind_on(rs, e.kind) && (!e.needs_erosion || rs.soil_erosion);
}

// Map type 0: one file per switched-on map; false when a file could not be opened.
bool write_grid_maps(run_state& rs) {
    // One number per output, shared by every file of it, so all maps of one time carry the same
    // number.
    ++rs.map_file_number;
    for (const grid_map_entry& e : kGridOrder) {
        if (!grid_written(rs, e)) continue;
        const char* folder = map_kind_card_name(rs, e.kind);
        const char* stem = grid_stem(e, folder);
        char path[2048];
        // A path that does not fit the 2048-byte buffer is handled like a file that cannot be
        // opened.
        const bool fits = map_file_path(path, sizeof path, folder, stem, rs.map_file_number, ".asc");
        print_message("opening file %s\n", path);
        file_object f;
        // The first file that fails prints its entry's message, sets the error and ends the
        // output, so later entries of kGridOrder get no file for this time.
        if (!fits || !open_file_named(f, path, "w")) {
            std::printf(e.message, path);
            set_error(kErrorPrinted);
            return false;
        }
        write_ascii_grid(f, rs.mask, rs.map_north, rs.map_south, rs.map_east, rs.map_west, rs.rows,
                         rs.cols, map_kind_source(rs, e.kind), rs.cell_size);
        close_file_object(f);
    }
    return true;
}

// Map types 1 and 2: writes one step, at the elapsed minutes, of every started dataset; type 2
// writes it binary.
void write_dataset_maps(run_state& rs) {
    const bool binary = rs.settings.map_type == 2;
    for (int kind : kDatasetOrder) {
        // Only kinds whose dataset was begun by open_map_datasets are written; the contaminant and
        // flood kinds are not in kDatasetOrder.
        if (!rs.map_kind_started[kind]) continue;
        write_dataset_step(rs.map_kind_file[kind], rs.elapsed_minutes, rs.rows, rs.cols, rs.mask,
                           map_kind_source(rs, kind), binary);
    }
}

}  // namespace

// Series are noted only for map type 0, in kGridOrder order, under each entry's card keyword.
void note_grid_map_series(const run_state& rs) {
    if (rs.settings.map_type != 0) return;
    for (const grid_map_entry& e : kGridOrder) {
        if (!grid_written(rs, e)) continue;
        const char* folder = map_kind_card_name(rs, e.kind);
        note_map_series(folder, grid_stem(e, folder), ".asc", e.card);
    }
}

bool map_output_on(const run_state& rs) {
    for (int kind = 0; kind < kMapKindCount; ++kind) {
        // The flood grid is written once at the end; contaminant maps are the records below.
        if (kind != kMapKindFlood && kind != kMapKindContam && map_kind_on(rs, kind)) return true;
    }
    // A constituent map, the nutrient model or a snow temperature card also needs output at the
    // interval.
    return !rs.con_maps.empty() || rs.nsm_on || rs.cards.snow_temp_given;
}

// Example with dt 10 s, interval 60 s and next 0: at step 1, reach is 15.00001 and map 0 is due at
// 10, so the result is floor(5.00001/60)+1 = 1. Steps 2 to 6 reach at most 65.00001, below map 1's
// time of 70, and return 1. Step 7 reaches 75.00001 and returns 2.
int map_output_next(int step, double dt, double interval, int steps, int next, bool last) {
    if (step < 1) return next;
    // A zero, negative or NaN dt is taken as 1 s, so the map times count passes.
    if (!(dt > 0.0)) dt = 1.0;   // no step length: count passes
    // With no interval, every = steps (at least 1) x dt; for example, 6 steps of 10 s give a map
    // every 60 s.
    const double every = interval > 0.0 ? interval : output_interval_steps(steps) * dt;   // s
    const double tolerance = 1e-6 * dt;                                               // s
    const double elapsed = step * dt;                                                 // s
    // Maps whose time is at most this are due: the nearest pass takes a map
    // within half a step after it; the last pass, one within a whole step.
    const double reach = elapsed + (last ? dt : 0.5 * dt) + tolerance;
    // The next unwritten map, at dt + next x every, lies beyond reach, so nothing is due.
    if (dt + next * every > reach) return next;
    // Map k is due when dt + k x every <= reach, so floor((reach - dt)/every) + 1 maps are due so
    // far. Several maps falling in one pass, as with an interval shorter than a step, become this
    // one output.
    const double after_last = std::floor((reach - dt) / every) + 1.0;
    // Clamped in double before the cast, so a huge count cannot overflow int.
    return after_last > static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(after_last);
}

void map_copy_rows(run_state& rs) {
    // Without lakes of the channel network the map reads ov_depth itself.
    if (!rs.channel_lakes) return;
    // Copies the overland depth of every cell first, then overwrites the lake cells; the lake loop
    // is bounded by n, so it stays within the cells copied.
    const int n = cells_within(rs.GNUM, {rs.map_depth_out.size(), rs.ov_depth.size()});
#pragma omp parallel for schedule(static) if (n >= kParallelCells)
    for (int c = 1; c <= n; ++c) rs.map_depth_out[c] = rs.ov_depth[c];
    const int m = cells_within(n, {rs.lake_mask.size(), rs.elevation.size()});
#pragma omp parallel for schedule(static) if (m >= kParallelCells)
    for (int c = 1; c <= m; ++c) {
        const int lake = rs.lake_mask[c];
        // lake_mask holds the lake index, and values of 0 or below mean no lake. The depth is the
        // lake level minus the ground elevation: level 105.2 over elevation 103.0 gives 2.2 m. An
        // index outside lake_elev reads a level of 0.
        if (lake > 0) rs.map_depth_out[c] = at_or_zero(rs.lake_elev, lake) - rs.elevation[c];
    }
}

void map_fill_discharge(run_state& rs) {
    const int n = cells_within(rs.GNUM,
                               {rs.map_discharge_out.size(), rs.ov_qx.size(), rs.ov_qy.size()});
#pragma omp parallel for schedule(static) if (n >= kParallelCells)
    for (int c = 1; c <= n; ++c) {
        const double qx = rs.reported_face_flow(c, true), qy = rs.reported_face_flow(c, false);
        // Magnitude of the two face flows: 3 and 4 m3/s give 5 m3/s.
        rs.map_discharge_out[c] = std::sqrt(qx * qx + qy * qy);
    }
}

// The derived arrays returned here hold this output's values only after fill_sources has run.
cell_span<const double> map_kind_source(const run_state& rs, int kind) {
    switch (kind) {
        case kMapKindDepth:
            // map_depth_out is sized and filled only with channel lakes on (open_map_datasets,
            // map_copy_rows); otherwise the overland depth is read directly.
            if (rs.channel_lakes) return rs.map_depth_out;
            return rs.ov_depth;
        case kMapKindDischarge: return rs.map_discharge_out;
        case kMapKindRain: return rs.map_rain_out;
        case kMapKindInfDepth: return rs.cum_infil;
        case kMapKindInfRate: return rs.infil_rate;
        case kMapKindSurfMoist: return rs.theta_all;
        case kMapKindGwHead: return rs.elevgw;
        case kMapKindSedFlux: return rs.map_sed_flux_out;
        case kMapKindSedVolume: return rs.map_sed_volume_out;
        case kMapKindSuspSed: return rs.map_susp_sed_out;
        case kMapKindRechargeCum: return rs.gw_recharge_depth;
        case kMapKindRechargeInc: return rs.map_recharge_inc_out;
        case kMapKindSwe: return rs.snow_swe;
        default: return kNoSource;   // contaminant and flood grids are not written here
    }
}

// The last pass is the one where running is 0; it widens the window so that a map due at the end
// still gets written.
void write_map_output(run_state& rs) {
    const int next = map_output_next(rs.step, rs.dt, rs.map_interval_seconds, rs.map_write_steps,
                                     rs.map_next_index, rs.running == 0);
    if (next == rs.map_next_index) return;
    // The index is advanced before any file is written, so a failed write is not retried at the
    // next pass.
    rs.map_next_index = next;
    ++rs.map_outputs;
    rs.map_last_minutes = rs.elapsed_minutes;
    // Order matters: the sources are filled, the maps written, then the recharge copy advanced.
    fill_sources(rs);
    if (rs.settings.map_type == 0) {
        if (!write_grid_maps(rs)) return;   // the rest of this output is skipped
    } else if (rs.map_kind_dataset) {
        write_dataset_maps(rs);
    }
    advance_recharge(rs);

    if (rs.nsm_on) write_nutrient_map_output(rs);
    write_contam_map_steps(rs);
    if (rs.cards.snow_temp_given) write_map_dataset_step(rs.snow_temp_map, rs.elapsed_minutes);
}

void write_flood_grid(run_state& rs) {
    // Does nothing without the flood card, or when max_ov_depth cannot hold every cell 1..GNUM.
    if (!rs.flood_grid || rs.max_ov_depth.size() < static_cast<size_t>(rs.GNUM) + 1) return;
    // A started flood dataset gets one final step of the largest depths, binary for map type 2.
    if (rs.map_kind_started[kMapKindFlood]) {
        write_dataset_step(rs.map_kind_file[kMapKindFlood], rs.elapsed_minutes, rs.rows, rs.cols,
                           rs.mask, rs.max_ov_depth, rs.settings.map_type == 2);
        return;
    }
    // Here the card value is the file's own path, not a folder.
    const char* path = map_kind_card_name(rs, kMapKindFlood);
    file_object f;
    if (!open_file_named(f, path, "w")) {
        std::printf("Error: the flood grid file %s cannot be opened for writing.\n", path);
        set_error(kErrorPrinted);
        return;
    }
    write_ascii_grid(f, rs.mask, rs.map_north, rs.map_south, rs.map_east, rs.map_west, rs.rows,
                     rs.cols, rs.max_ov_depth, rs.cell_size);
    close_file_object(f);
}
