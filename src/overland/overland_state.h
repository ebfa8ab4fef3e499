// Members of the run state owned by the overland subsystem.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>
#include "core/cell_array.h"
#include "core/file_object.h"
#include "overland/ade_scheme_fused.h"
#include "overland/explicit_local.h"
#include "overland/kernel_options.h"

// No intensity common to every cell (cell_rain_common): a negative value,
// which set_uniform_cell_rain never records, m/s.
constexpr double kNoCommonRain = -1.0;

// One overland lake (records 1..num_overland_lakes); the lake reader fills it.
struct overland_lake {
    double level = 0.0;             // current water level, m
    double initial_level = 0.0;     // level given in the lake file, m
    double volume = 0.0;            // volume of the lake, m3
    double inflow = 0.0;            // volume gained since the last lake update, m3
    int cell_count = 0;             // number of cells of the lake
};

// One wetland (records 1..wetland_count) as loaded from the WETLAND_PROPERTIES
// section of the mapping table; every field is zero until then.
struct wetland_record {
    double initial_depth = 0.0;     // water depth set at an event start, m
    double threshold_depth = 0.0;   // below it the wetland passes water by the linear law, m
    double linear_coef = 0.0;       // coefficient of the linear law, 1/s
    double transition_depth = 0.0;  // depth above the threshold over which the laws blend, m
    double transition_coef = 0.0;   // coefficient of the linear part of the blend, 1/s
    double spare = 0.0;             // not filled, always 0
    double wetland_n = 0.0;         // roughness of the power law, s/m^(1/3)
    double bed_lowering = 0.0;      // depth by which the cell's ground is lowered at an event start, m
};

struct elevation_series;
struct time_series;

// One overland pump (records in the order of the pump file, read by
// read_overland_pumps).
struct ov_pump_record {
    int cell = 0;                          // pumped cell, 1..GNUM
    int flow_type = 0;                     // 1 time-series pump (TS), 2 elevation-series pump (ELEV)
    time_series* series = nullptr;         // rate (m3/s) by Julian time, TS pumps
    elevation_series* curve = nullptr;     // rate (m3/s) by the cell's depth (m), ELEV pumps
};

// Overland boundary data of one cell (records 1..GNUM).
struct ov_boundary_record {
    elevation_series* rating_curve = nullptr;  // discharge (m3/s) by level difference (m), boundary types 6 and 7
};

// Low spot: a gap of given crest and width in a dike on one face of one cell
// (records 1..num_lowspots, read from the low-spot file).
struct low_spot {
    int row = 0;                    // grid row of the cell that holds the spot
    int col = 0;                    // grid column of that cell
    int direction = 0;              // face: 1 top, 2 right, 4 bottom, 8 left
    double width_fraction = 0.0;    // weir width as a fraction of cell_size (0 to 1.5)
    double crest = 0.0;             // crest elevation of the weir, m
    double discharge = 0.0;         // flow through the spot, m3/s (last value that passed)
    int line = 0;                   // line of the SPOT card in the low-spot file
};

struct overland_state {

    overland_kernel_options ov_kernel;   // how the schemes run their loops (same bits any way)

    // Overland switches copied from the project cards (read_run_parameters)
    int ov_boundary = 0;            // overland boundary conditions (ov_boundary card)
    int xy_ov_boundary = 0;         // XY overland depth boundary read (xybdyinput_ovdep)
    int ov_pump = 0;                // overland pumps (ov_pump card given)
    int dike_map = 0;               // dike map given
    int lowspot_file = 0;           // low-spot file given
    double manning_n = 0.0;         // uniform Manning roughness, s/m^(1/3)
    int manning_n_given = 0;        // manning_n card given
    int roughness_given = 0;        // roughness from a map or the mapping table
    int retention = 0;              // uniform retention depth given
    int reten_depth = 0;            // retention depth map given
    double uniform_retention = 0.0; // uniform retention depth as given by the card (0 when none)
    int overtype = 0;               // overland scheme: 1 explicit, 2 ade, 3 ade-pc
    int lakes = 0;                  // overland lakes (overland_lake_map given)
    int wetlands = 0;               // the mapping table holds the wetland section
    int area_reduction = 0;         // area reduction map given

    int ov_sweep = 1;               // sweep handed to the overland scheme, alternates 1, 2, 1 ...
    double ov_routed_ahead = 0.0;   // s of the overland step due that the infiltration step routed in its parts
    // The ADE schemes' outlet volume and step of the previous overland step
    // (the other sweep order), for the discharge the outlet reports: m3, s.
    double ov_prev_outlet_volume = 0.0;
    double ov_prev_outlet_dt = 0.0;
    // The face discharges of the previous ADE step (ov_qx, ov_qy, m3/s) and
    // the lengths of that step and of the current one (s), kept only while a
    // discharge map or cell discharge locations are written: those outputs
    // report the mean over the two steps (one of each sweep order). A
    // previous length of 0: no previous step to take.
    cell_array<double> ov_qx_prev, ov_qy_prev;
    double ov_flux_prev_dt = 0.0;
    double ov_flux_dt = 0.0;

    // The discharge across cell c's right (x) or lower face that outputs
    // report, m3/s.
    double reported_face_flow(int c, bool x) const {
        const double q = x ? ov_qx[c] : ov_qy[c];
        const cell_array<double>& prev = x ? ov_qx_prev : ov_qy_prev;
        if (!(ov_flux_prev_dt > 0.0) || static_cast<size_t>(c) >= prev.size()) return q;
        return (q * ov_flux_dt + prev[c] * ov_flux_prev_dt) / (ov_flux_dt + ov_flux_prev_dt);
    }

    // Per-cell arrays (GNUM+1, used from 1) created by alloc_cell_arrays
    cell_array<double> ov_depth;         // overland water depth, m
    std::vector<double> ov_depth_prev;   // depth at the previous overland step, m
    cell_array<double> cell_rain_rate;   // rainfall intensity on the cell, m/s; not made when
                                         // the run's rain is one value (rain_one_value)
    double cell_rain_common = kNoCommonRain;  // the intensity every cell holds when uniform rain
                                              // set it (set_uniform_cell_rain) and nothing wrote
                                              // the cells since, m/s; kNoCommonRain otherwise
    cell_array<double> ov_slope_x;       // bed slope towards the right neighbour, m/m
    cell_array<double> ov_slope_y;       // bed slope towards the lower neighbour, m/m
    cell_array<double> ov_qx;            // flow across the face to the right neighbour, m3/s
    cell_array<double> ov_qy;            // flow across the face to the lower neighbour, m3/s
    cell_array<int> belowcon;            // cell number of the lower neighbour, 0 none
    cell_array<int> rightcon;            // cell number of the right neighbour, 0 none
    cell_array<int> abovecon;            // cell number of the upper neighbour, 0 none
    cell_array<int> leftcon;             // cell number of the left neighbour, 0 none
    cell_array<double> retent_dep;       // retention depth, m
    cell_array<double> dist_rough;       // Manning roughness, s/m^(1/3)
    double retention_all = -1.0;         // the retention depth every cell holds for the whole
                                         // run (a card value or none, no map), m; -1 otherwise
    double rough_all = 0.0;              // the Manning n every cell holds for the whole run (the
                                         // MANNING_N card, no map, no snow or vegetation
                                         // roughness), s/m^(1/3); 0 otherwise
    cell_array<int> oland_lake_mask;     // lake id of the cell in the lake map, 0 none
    cell_array<int> oland_lake_new;      // lake id of the cell in the lake's current extent, 0 none

    // Overland lakes
    int num_overland_lakes = 0;                // number of lakes (largest id of the lake map)
    std::vector<overland_lake> overland_lakes; // records 1..num_overland_lakes, slot 0 unused
    double vol_ovlake_shortfall = 0.0;         // water asked of the lakes beyond what they held
                                               // above their initial levels (booked as supplied), m3

    // Overland lakes in the explicit scheme (sized at the first call, kept)
    std::vector<double> ov_lake_stage;   // per cell: water level of the cell's lake, m (lake cells)
    std::vector<double> ov_lake_gain;    // per cell: water into the lake through this lake cell's
                                         // faces in the current step, m3 (negative: out)
    std::vector<int> ov_lake_ring;       // cells whose right or lower face joins a lake cell and a
                                         // cell outside it, in cell order
    std::vector<double> ov_lake_budget;  // per lake: water it may still give in the step, m3
    std::vector<double> ov_lake_budget_start;  // per lake: the budget at the start of the step, m3
    std::vector<double> ov_lake_out;     // per lake: water asked of it in the current sub-step, m3

    // Channel-network lakes in the overland schemes (sized at the first call, kept)
    std::vector<int> ov_chlake_cells;    // lake cells with a face to a cell outside the lakes, in
                                         // cell order
    std::vector<int> ov_chlake_ring;     // cells whose right or lower face joins a lake cell and a
                                         // cell outside the lakes, in cell order
    std::vector<double> ov_chlake_in;    // per cell: water into its lake through the faces of
                                         // this lake cell in the current sub-step or sweep, m3
    std::vector<double> ov_chlake_out;   // per cell: water out of its lake likewise, m3
    std::vector<double> ov_chlake_level; // per lake: water level the faces see, m
    std::vector<double> ov_chlake_give;  // per lake: water asked of it in the current sub-step, m3
    std::vector<double> ov_chlake_saved; // per lake: lake_volume, lake_in_dv, lake_out_dv at the
                                         // start of the step (3 slots a lake), m3
    long ov_chlake_built = -1;           // lake_cell_changes when the cell lists were last built
                                         // (-1: not yet)
    int ov_chlake_any = 0;               // some cell lies in a channel lake (with the lists)

    // Work sets of the lake extent step (sized at its first call, kept)
    std::vector<int> olake_mark;         // per cell: listing number that last took the cell
    int olake_listing = 0;               // current listing number
    std::vector<std::vector<int>> olake_cells;   // per lake: its cells
    std::vector<int> olake_fresh;        // cells that joined in the last round of a rise
    std::vector<std::pair<double, int>> olake_list;  // (surface or ground elevation m, cell)

    // Initial storages (set_initial_state, compute_initial_surface_volume)
    double vol_surface_init = 0.0;  // water on the surface outside the lakes, m3
    double vol_ovlake_init = 0.0;   // water of the overland lakes above the ground, m3

    // Wetlands and boundary records filled by the mapping-table loaders
    int wetland_count = 0;                           // number of wetlands
    std::vector<wetland_record> wetland_records;     // records 1..wetland_count (slot 0 unused)
    std::vector<int> wetland_mask;                   // wetland number of the cell (GNUM+1), 0 none
    std::vector<ov_boundary_record> ov_boundary_records;  // per cell 1..GNUM (slot 0 unused)

    // Surface set-up (read_dike_map, copy_snow_roughness)
    std::vector<int> dike_mask;          // dike sides of the cell (GNUM+1): bits 1 top, 2 right, 4 bottom, 8 left
    int num_lowspots = 0;                // number of low spots read from the low-spot file
    std::vector<low_spot> lowspot_records;  // records 1..num_lowspots (slot 0 unused)
    cell_array<double> dist_rough_copy;  // Manning n without snow (GNUM+1), s/m^(1/3); snow_roughness only
    double snow_manning_n = 0.0;         // Manning n of snow-covered cells, s/m^(1/3)

    // Overland boundary conditions (read_overland_boundary_types); per-cell
    // arrays GNUM+1, used from 1, sized only when the ov_boundary card is on.
    cell_array<int> boundary_type;           // 0 none, 1 free outflow, 2 constant level, 3 level series,
                                             // 4 ft3/s series, 5 m3/s series, 6/7 rating curve, 99 rating-curve partner
    std::vector<double> ov_boundary_param;   // per cell of ov_boundary_cells, in its order: slope
                                             // m/m (1), level m (2), series ID (3-5), rating-curve
                                             // ID (6, 7)
    cell_array<double> ov_boundary_value;    // current value: slope m/m (1), level m (2, 3), ft3/s (4), m3/s (5), else 0
    std::vector<int> ov_boundary_cells;      // cells of types 1 to 7, in cell order
    std::vector<int> ov_head_cells;          // cells of types 2, 3 and 9 (level held), in cell order
    // The inflow of the discharge boundaries (types 4 and 5) enters within the
    // overland scheme's sub-steps, as a rate, not as a depth at the step's
    // start: a cell fed at a steady rate then stands at the depth that passes
    // it on, whatever the step. Withdrawals still leave at the step's start.
    std::vector<int> ov_inflow_cells;        // cells of types 4 and 5, in cell order
    std::vector<double> ov_inflow;           // per cell (GNUM+1, only with such cells): inflow over
                                             // the coming overland step, m3/s (0 for a withdrawal)
    int ov_inflow_on = 0;                    // some ov_inflow is above 0 for the coming step
    std::vector<double> ade_columns;         // whole-grid work of an ADE sub-step, blocks of
                                             // cells 0..GNUM (ade_scheme.cpp, ade_cell_work):
                                             // the separate loops' donor shares (0..1) or stiff
                                             // conductances (m2/s) and, with discharge-boundary
                                             // inflows, their water entering within the x and
                                             // the y sweep (ov_inflow's share and the water
                                             // handed over at corners), m3/s, or the one pass's
                                             // y faces of its lines of stiff y faces (m3/s) and
                                             // the depths at their sweep's start (m)
                                             // (ade_fused_state::columns)
    std::vector<double> ade_turn;            // per cell (GNUM+1): the water turning a corner in
                                             // the cell as the ADE step's first faces turn it,
                                             // m3/s (overland/corner_turn.h); within a sub-step
                                             // of the separate loops without discharge-boundary
                                             // inflows, its hand-over (ade_turn_kept)
    std::vector<unsigned char> ade_turn_blocks;   // per block of the one-pass sub-step: 1 when
                                                  // some cell of it turns water (ade_turn_blocks)
    std::vector<int> ade_turn_run_index;     // per block of that search its first run, and the
    std::vector<int> ade_turn_runs;          // runs of cells it tests together (ade_scheme.cpp),
                                             // empty until made
    std::vector<std::uint64_t> ade_turn_set;  // per block of that search, a bit per cell: it may
                                              // hold other bits than +0 in ade_turn
    std::vector<std::pair<int, double>> ade_turn_kept;   // within a sub-step of the separate
                                             // loops: the cells whose hand-over (written over
                                             // ade_turn) differs from their turning water, and
                                             // that water, m3/s, in cell order

    // Overland pumps (read_overland_pumps) and the running maximum depth
    std::vector<ov_pump_record> ov_pumps;    // pumps in file order
    std::vector<double> max_ov_depth;        // largest depth of the run per cell (GNUM+1; flood_grid only), m

    // Overland step (route_overland)
    int surface_has_water = 0;           // some plain cell holds more than 1e-16 m of water
    int surface_has_flow = 0;            // some plain cell has a face flow above 1e-16 m3/s
    double vol_discharge = 0.0;          // water that left through the overland outlet in the run, m3
    double vol_head_bc_loss = 0.0;       // water lost to specified-head boundaries and low spots, m3
    double vol_head_bc_gain = 0.0;       // water gained from specified-head boundaries and low spots, m3

    // Explicit scheme state of this run (route_overland_explicit); work arrays
    // sized GNUM+1 at the run's set-up (size_explicit_work) and kept, so no
    // step allocates them.
    cell_array<double> ov_substep_depth;  // depths between the sub-steps of one step, m
    cell_array<double> ov_out_scale;     // share of its outflow a donor may pass in a limited
                                         // sub-step, 0..1 (the ADE schemes keep theirs in
                                         // ade_columns)
    // Explicit scheme, the stiff faces' solve of a sub-step: the first
    // direction's conductances (m2/s) and the last stage's depth changes (m).
    cell_array<double> ov_stiff_k_first;
    cell_array<double> ov_stiff_change;
    cell_array<double> ov_stiff_saved_qx;   // the faces after its first two stages, m3/s
    cell_array<double> ov_stiff_saved_qy;
    int ov_xy_first = 0;                 // 0: the x pass is checked first, 1: the y pass; flipped every call
    double ov_reduced_dt = 0.0;          // shortest sub-step after the last division (of the whole
                                         // grid with lakes, of the finest cells without), s
    int ov_reduced_steps_left = 0;       // further calls that start with ov_reduced_dt (with lakes)
                                         // or with the cells' levels (without)
    int ov_reduced_active = 0;           // the previous call started with the reduced sub-step
    long ov_sweeps = 0;                  // face sweeps of the whole grid (sub-steps, restarted ones
                                         // included) of the run; the sub-steps of finer levels
                                         // are counted in ov_local
    long event_ov_split_faces = 0;       // faces found needing a split in the event's sub-steps
                                         // (restarted ones included)
    explicit_local_state ov_local;       // levels and work arrays of the local sub-steps

    // ADE and ADE-PC scheme state of this run (route_overland_ade); per-cell
    // arrays sized GNUM+1 at the run's set-up (size_ade_work) and kept, so no
    // step allocates them.
    cell_array<double> ov_qx_sum;        // discharge x sub-step across the right face, summed over the step, m3
    cell_array<double> ov_qy_sum;        // the same across the bottom face, m3
    cell_array<double> ov_depth_pred;    // ADE-PC predictor depths of the current sweep, m
    cell_array<double> ov_flux_pred;     // ADE-PC predictor face discharges of the current sweep, m3/s
    cell_array<double> ade_start_depth;  // depths at the start of the step, restored on a restart, m
    cell_array<double> ade_head_gain;    // water a held head-boundary cell took in during the step, m3
                                         // (this and ade_head_loss only when the grid has held cells)
    cell_array<double> ade_head_loss;    // water a held head-boundary cell gave during the step, m3
    cell_array<double> ade_clip;         // water created by raising a negative depth to 0 in the step, m3
    std::vector<int> ade_held_cells;     // cells whose depth the boundary holds (types 2, 3, 9), in
                                         // cell order; listed at the first ADE step of the run
    int ade_held_listed = 0;             // 1 once ade_held_cells is listed
    // The sub-step estimate that the overland step's scan of the surface made for the
    // coming ADE step (scan_surface_for_ade), taken once by that step:
    int ade_scan_call = -1;              // ade_calls at the scan, -1 when none is kept
    double ade_scan_time = 0.0;          // run time of the scan, days
    double ade_scan_substep = 0.0;       // sub-step it estimated, s
    double ade_scan_ratio = 0.0;         // largest failure ratio, 0 when no cell failed
    int ade_scan_negative = 0;           // 1 when some depth was below -1e-16 m
    std::vector<long long> ade_scan_links;  // the left and upper neighbours of that scan by
                                         // block of 64 cells (ade_scheme.cpp), empty until made
    std::vector<unsigned char> ade_scan_turning;  // per block of that scan: 1 when some cell of
                                         // it may turn water (deeper than 0.01 m, its net
                                         // inflows along x and y of opposite signs)
    double ade_last_substep = 0.0;       // sub-step the last ADE step ended with, s
    int ade_substep_rests = 0;           // 1 when that sub-step rests: the next step's estimate
                                         // keeps it within the sub-step test's bound
    held_team* ov_team = nullptr;        // the threads held for the present overland step (its
                                         // loops are their parts), null outside one
    long long ov_held_steps = 0;         // overland steps that held their threads so
    int ade_calls = 0;                   // ADE steps made in this run
    long long ade_substeps = 0;          // ADE sub-steps made in this run, restarted ones included
    int ade_stiff_seen = 0;              // the stiff faces the last ADE step took implicitly, bits:
                                         // 1 along x, 4 along y (the next step's one-pass sub-step
                                         // solves such lines, under ADE), 2 a predictor's, or lines
                                         // that would have left a cell below empty (with their
                                         // sweep's bit; under ADE-PC the next step starts with the
                                         // separate loops); 0 none
    int ade_pc_hold = 0;                 // (ADE-PC) the last step's error estimate came near its
                                         // bound: the next step does not lengthen its first sub-step
    long long ade_line_substeps = 0;     // one-pass sub-steps that solved lines of stiff faces
    long long ade_left_substeps = 0;     // one-pass sub-steps left to the separate loops (a stiff
                                         // face not solved, a line leaving a cell below empty)
    long long ade_separate_substeps = 0; // sub-steps the separate loops took on a grid the one
                                         // pass takes (those left to them and the ones before)
    int ade_row_run = 0;                 // longest run of cells joined by right links (cells),
                                         // found with ade_span
    int ade_span = -1;                   // cells from a cell to the one below when the cells are numbered
                                         // row by row (ade_row_span), 0 otherwise, -1 until found
    std::vector<double> ade_rings;       // rings of the one-pass ADE sub-step: faces m3/s, shares, depths m
    std::vector<long long> ade_links;    // links of the cells by block for that sub-step (cells, bits)
    ade_fused_shares ade_shares;         // how its threads share the blocks (speeds 1/s, times s)
    double vol_ov_depth_clip = 0.0;      // water created in the run by raising negative overland depths to 0, m3

    // Pits at the last event end (book_surface_pits): cells whose ground lies
    // below that of every neighbour inside the watershed across their four
    // faces (the outlet cell and lake cells are none), where overland flow
    // leaves water standing.
    int pit_cells = 0;                   // number of pit cells
    double pit_capacity = 0.0;           // water the pits hold up to their lowest neighbours, m3
    double pit_deepest = 0.0;            // depth of the deepest pit below its lowest neighbour, m
    double vol_pits_final = 0.0;         // water standing on the pit cells, m3

    // Cumulative boundary volumes of the run (m3) and event-start switches
    double vol_slope_bc_loss = 0.0;      // water lost through specified-slope boundaries
    double vol_discharge_bc_gain = 0.0;  // water gained through specified-discharge boundaries
    double vol_discharge_bc_loss = 0.0;  // water lost through specified-discharge boundaries
    double vol_discharge_bc_unmet = 0.0; // specified discharge that could not be met
    double vol_ov_pumps = 0.0;           // net water taken out by overland pumps (injection negative)
    int lakes_changed = 0;               // an overland lake changed its extent in the event
    int wetland_bed_lowered = 0;         // wetland cells' ground was lowered by their records (once per run)

    // Lake totals of the run (m3) and the overland step's clean-up
    double vol_ovlake_inflow = 0.0;      // water into overland lakes
    double vol_ovlake_outflow = 0.0;     // water out of overland lakes
    double vol_lake_outflow = 0.0;       // water from channel-network lakes onto the grid
    double event_cleanup_error = 0.0;    // mass clean-up error of the overland step in the event
};
