// The overland flow step of the time loop: snow roughness, boundary values
// and pumps, the depth check, the routing scheme, the outlet discharge, the
// update times, and the long-term dry-spell jump to the next event.
#include "overland/overland.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "channel/channel_lakes.h"
#include "channel/lateral_inflow.h"
#include "channel/channel_records.h"
#include "state/clock.h"
#include "core/dates.h"
#include "core/error.h"
#include "core/parallel.h"
#include "core/team_barrier.h"
#include "state/run_state.h"
#include "overland/ade_scheme.h"
#include "overland/boundaries.h"
#include "overland/channel_lake_faces.h"
#include "overland/explicit_scheme.h"
#include "overland/lowspots.h"
#include "overland/parallel/team_loops.h"
#include "overland/pumps.h"
#include "quality/sediment_step.h"
#include "stormdrain/sd_exchange.h"

namespace {

constexpr double kZero = 1e-16;   // depths and flows at most this count as zero
constexpr double kDrainedShare = 1e-4;   // channel water per event rain below which runoff is over

void fail_printed() {
    error_record.code = kErrorPrinted;
    report_error(error_record);
}

// Snow-covered cells flow with the snow Manning n, the others with their own.
void apply_snow_roughness(run_state& rs) {
    if (rs.snow_roughness_on != 1) return;
    const int n = rs.GNUM;
    const size_t size = static_cast<size_t>(n) + 1;
    if (rs.dist_rough_copy.size() < size || rs.snow_swe.size() < size ||
        rs.dist_rough.size() < size)
        return;
    rs.rough_all = 0.0;   // the cells' n differ from now on
    double* rough = rs.dist_rough.data();
    const double* copy = rs.dist_rough_copy.data();
    const double* swe = rs.snow_swe.data();
    const double snow_n = rs.snow_manning_n;
    ov_parallel::static_loop(n >= kParallelCells, n, [&](int from, int to) {
        for (int j = from + 1; j <= to; ++j) rough[j] = swe[j] > 0.0 ? snow_n : copy[j];
    });
}

// What scan_plain_cells finds over a share of the cells.
struct plain_scan_finding {
    int wet = 0;              // some cell holds water
    int flowing = 0;          // some face carries water
    int first_bad = INT_MAX;  // first cell whose depth is not a number (INT_MAX: none)
};

// `part` joined into `acc`: the flags or-ed, the first bad cell.
inline void join_plain_scan(plain_scan_finding& acc, const plain_scan_finding& part) {
    acc.wet |= part.wet;
    acc.flowing |= part.flowing;
    if (part.first_bad < acc.first_bad) acc.first_bad = part.first_bad;
}

// Looks at the plain cells (cells of neither an overland lake nor a
// channel-network lake): `water` when some depth is above 1e-16 m, `flow`
// when some face discharge is, and `bad` the first cell whose depth is not a
// number (0 for none).
void scan_plain_cells(const run_state& rs, int& water, int& flow, int& bad) {
    const int n = rs.GNUM;
    const size_t size = static_cast<size_t>(n) + 1;
    const double* h = rs.ov_depth.data();
    const double* qx = rs.ov_qx.size() >= size ? rs.ov_qx.data() : nullptr;
    const double* qy = rs.ov_qy.size() >= size ? rs.ov_qy.data() : nullptr;
    const int* olake = (rs.lakes && rs.oland_lake_new.size() >= size) ? rs.oland_lake_new.data()
                                                                      : nullptr;
    const int* clake = (rs.channel_lakes && rs.lake_mask.size() >= size) ? rs.lake_mask.data()
                                                                          : nullptr;
    // Threads held for the overland step are awake: they share the scan from
    // the overland threshold on.
    held_team* const team = n >= parallel_cells().overland ? rs.ov_team : nullptr;
    // Each share's flags and first bad cell, then those of the shares
    // together.
    const plain_scan_finding all = ov_parallel::reduce_static(
        team, team != nullptr || n >= kParallelCells, n, plain_scan_finding{},
        [&](int from, int to) {
            plain_scan_finding own;
            for (int j = from + 1; j <= to; ++j) {
                if (olake != nullptr && olake[j] >= 1) continue;
                if (clake != nullptr && clake[j] > 0) continue;
                const double d = h[j];
                if (std::isnan(d)) {
                    if (j < own.first_bad) own.first_bad = j;
                    continue;
                }
                if (d > kZero) own.wet = 1;
                // Once this range has seen a flowing face its other faces need
                // no reading (a third of the loop's memory traffic each).
                if (own.flowing > 0) continue;
                if ((qx != nullptr && std::fabs(qx[j]) > kZero) ||
                    (qy != nullptr && std::fabs(qy[j]) > kZero))
                    own.flowing = 1;
            }
            return own;
        },
        join_plain_scan);
    water = all.wet;
    flow = all.flowing;
    bad = all.first_bad == INT_MAX ? 0 : all.first_bad;
}

// Sets surface_has_water and surface_has_flow from the plain cells and the
// lakes. Returns the first cell whose depth is not a number, 0 when there is
// none. Before an ADE step of dt seconds (dt > 0) the scheme's sub-step
// estimate shares the pass over the cells when it can.
int check_surface(run_state& rs, double dt = 0.0) {
    rs.surface_has_water = 0;
    rs.surface_has_flow = 0;
    const int n = rs.GNUM;
    const size_t size = static_cast<size_t>(n) + 1;
    if (n < 1 || rs.ov_depth.size() < size) return 0;
    int water = 0;
    int flow = 0;
    int bad = 0;
    if (!(dt > 0.0 && scan_surface_for_ade(rs, dt, water, flow, bad)))
        scan_plain_cells(rs, water, flow, bad);
    // A lake standing above a low spot's crest drains through it even when
    // every plain cell is dry.
    if (!water && lake_may_pass_low_spot(rs)) water = 1;
    // So does a channel lake standing above the ground beside it.
    if (!water && channel_lake_may_spill(rs)) water = 1;
    rs.surface_has_water = water;
    rs.surface_has_flow = flow;
    return bad;
}

// A long-term run with a dry surface jumps its overland and infiltration
// clocks to the next event.
// Between events a solved aquifer under Richards columns steps at its own
// GW_TIMESTEP again, as before the first event, not at the event's model
// step, and the columns step with it when it is under the hour: each of its
// steps re-lays the columns, and a table re-laid more often than its columns
// drain moves their water between soil and aquifer without their flow.
void rest_groundwater_clock(run_state& rs) {
    if (!rs.groundwater || !rs.inf_richards || !(rs.gw_timestep > 0.0)) return;
    if (rs.gw_clock.seconds < rs.gw_timestep) {
        rs.gw_clock.seconds = rs.gw_timestep;
        rs.gw_clock.days = rs.gw_timestep / 86400.0;   // days
        rs.gw_clock.next = std::max(rs.gw_clock.next, rs.gw_clock.last + rs.gw_clock.days);
    }
    // A GW_TIMESTEP under the hour: the columns step with the aquifer.
    if (rs.gw_timestep < rs.infil_clock.seconds) {
        rs.infil_clock.seconds = rs.gw_timestep;
        rs.infil_clock.days = rs.gw_timestep / 86400.0;   // days
        rs.infil_clock.next = std::min(rs.infil_clock.next, rs.infil_clock.last + rs.infil_clock.days);
    }
}

void jump_to_next_event(run_state& rs) {
    if (!rs.long_term || rs.exfiltration || rs.ov_pump || rs.overbank_flow) return;
    if (rs.surface_has_water && rs.surface_has_flow) return;
    // A pack releasing an hour's melt puts water on the surface at every step.
    if (rs.snow && rs.melt_pending) return;
    // Standing water under a Green-Ampt soil infiltrates at the rain step
    // (left for the next event it would stand for days on a permeable soil).
    const bool green_ampt_family = rs.green_ampt || rs.inf_redist || rs.inf_layered_soil;
    if (rs.surface_has_water && green_ampt_family) return;
    rs.surface_water_present = 0;
    const double start = event_start_time(rs, rs.event_index + 1);
    rs.rain_clock.next = start;
    // After the last event nothing wakes these clocks: their last time stays now.
    rs.rain_clock.last = start < kNeverDue ? start - rs.rain_clock.days : rs.time;
    rs.outlet_flow = 0.0;
    // Richards columns go on under the hourly evaporation demand, wet or dry.
    // So does a Green-Ampt soil while a pack melts between events: its
    // profile keeps redistributing (in parts of its own pace, whatever the
    // step) from one melt to the next, and the melt that comes wakes it at
    // the rain step again. Kept at the rain step on a dry surface it took
    // the pack's whole spell, weeks of nights and cold days, at 30 s steps.
    if (rs.inf_richards || (rs.melt_spell && green_ampt_family) ||
        (rs.surface_has_water && (rs.gw_simulation || (rs.inf_redist && rs.inf_redist_ready)))) {
        // Infiltration (and evapotranspiration) follow the hydromet clock.
        rs.infil_clock.next = rs.hmet_clock.next;
        rs.infil_clock.seconds = rs.hmet_clock.seconds;
        rs.infil_clock.days = rs.hmet_clock.days;
        rs.et_clock.next = rs.infil_clock.next;
        rs.et_clock.seconds = rs.infil_clock.seconds;
        rs.et_clock.days = rs.infil_clock.days;
        rest_groundwater_clock(rs);
    } else {
        rs.infil_clock.next = rs.rain_clock.next;
        rs.infil_clock.last = rs.rain_clock.last;
        // Water that reaches the surface before the next event (snowmelt)
        // meets the redistribution scheme with start values of the soil
        // water the dry spell leaves.
        if (rs.inf_redist) rs.inf_redist_ready = 0;
        // Evapotranspiration and root-zone drainage go on between events on
        // the hydromet clock (1 h), as before the first event; left on the
        // event's rain step they would run at every model step.
        if (rs.soil_et && rs.hmet_clock.next >= 0.0) {
            rs.et_clock.next = rs.hmet_clock.next;
            rs.et_clock.seconds = rs.hmet_clock.seconds;
            rs.et_clock.days = rs.hmet_clock.days;
        }
    }
}

// An event run with channel routing ends once the rain has stopped, the
// surface is dry and the channels hold less than 1e-4 of the event's rain.
void end_event_when_drained(run_state& rs) {
    if (rs.long_term || rs.surface_has_water || rs.qrm_host || rs.chan_explic != 1) return;
    double volume = 0.0;   // m3
    for (int l = 1; l <= rs.links && static_cast<size_t>(l) < rs.ltype.size(); ++l) {
        const size_t li = static_cast<size_t>(l);
        const int type = rs.ltype[li];
        if (type & (kLtLake | kLtStructure)) continue;
        if ((type & kLtOvertaken) && (type & kLtChannel)) continue;
        if (li >= rs.area.cols() || li >= rs.nx.size() || li >= rs.dx.size()) continue;
        const double* a = rs.area.link_data(li);
        double sum = 0.0;
        for (int k = 1; k <= rs.nx[li] && static_cast<size_t>(k) < rs.area.rows(); ++k) sum += a[k];
        volume += sum * rs.dx[li];
    }
    rs.vol_channel_final = volume;
    if (!(volume < kDrainedShare * rs.event_rain_volume)) return;
    print_message("Rainfall for this event has ended.\n");
    if (rs.summary_file.is_open()) {
        std::fprintf(rs.summary_file.handle, "Rainfall for this event ended. Runoff is complete\n");
        std::fflush(rs.summary_file.handle);
    }
    rs.event_active = 0;
    rs.finish_pending = 1;
    rs.running = 0;
}

// Discharge the outlet reports for a step that let `volume` (m3) out in `dt`
// (s), m3/s. The ADE schemes sweep x then y on one step and y then x on the
// next, and their splitting error turns with the order: the outflow of one
// step lies above the trend and that of the next below it. The outlet
// reports the mean over the last two steps, one of each order (the first
// step of a wet spell its own); the booked outflow stays that of each step,
// and the reported discharges add up to it but for half the first and half
// the last step's outflow.
double outlet_discharge(run_state& rs, double volume, double dt) {
    if (!(dt > 0.0)) return 0.0;
    if (rs.overtype == 1) return volume / dt;
    const double q = (volume + rs.ov_prev_outlet_volume) / (dt + rs.ov_prev_outlet_dt);
    rs.ov_prev_outlet_volume = volume;
    rs.ov_prev_outlet_dt = dt;
    return q;
}

// Before an ADE step of `dt` s: the face discharges of the step before, for
// the outputs that report face discharges (a discharge map, cell discharge
// locations), and nothing otherwise.
void keep_face_flows(run_state& rs, double dt) {
    const bool reported = !rs.map_discharge_out.empty() || rs.in_celldepdis_location;
    rs.ov_flux_prev_dt = reported ? rs.ov_flux_dt : 0.0;
    rs.ov_flux_dt = reported ? dt : 0.0;
    if (!(rs.ov_flux_prev_dt > 0.0)) return;
    rs.ov_qx_prev = rs.ov_qx;
    rs.ov_qy_prev = rs.ov_qy;
}

// A step of dt seconds whose inlets are not taken within sub-steps (the
// explicit scheme, a surface not routed): the storm-drain inlets take their
// water at the depths the step leaves, for the whole step.
void take_inlets_whole_step(run_state& rs, double dt) {
    if (!inlets_take_water(rs)) return;
    take_at_inlets(rs, rs.ov_depth.data(), dt);
    keep_inlet_water(rs);
}

// Routes the surface water over dt seconds with the chosen scheme and turns
// the sweep order; returns the outlet's outflow (m3). A stop (an ADE sub-step
// too short) is left in error_record.
double route_with_scheme(run_state& rs, double dt) {
    double outlet_volume = 0.0;   // m3
    if (rs.overtype == 1) {
        outlet_volume = route_overland_explicit(rs, dt);
        // The storm-drain inlets take their water where the step left it
        // (ADE and ADE-PC take it in each sub-step).
        take_inlets_whole_step(rs, dt);
    } else {
        keep_face_flows(rs, dt);
        outlet_volume = route_overland_ade(rs, dt, rs.overtype, rs.ov_sweep);
        if (error_record.stop) return outlet_volume;
    }
    if (rs.flood_grid) update_max_depth(rs);
    rs.ov_sweep = rs.ov_sweep == 1 ? 2 : 1;
    return outlet_volume;
}

// Whether the overland step holds the threads in one region: ADE on a
// surface without lakes, carried constituents, sediment or storm drains
// (whose steps open regions of their own), a grid that takes the overland
// step on the threads, an ADE step made before (the first makes and first
// writes its arrays on the threads), and barriers whose spinning pays.
bool holds_threads(const run_state& rs) {
    return rs.overtype != 1 && !rs.lakes && !rs.channel_lakes && !rs.ov_sed.on &&
           !rs.overland_constituents && !rs.superlink && rs.GNUM >= parallel_cells().overland &&
           rs.ade_calls >= 1 && ov_parallel::max_threads() > 1 && barriers_spin();
}

// The overland step from the depth check on: the scheme, the outlet's
// discharge, the sediment and lake books, the clock, and after the rain the
// check that ends the event or jumps to the next one.
void route_surface(run_state& rs, double dt) {
    int bad = check_surface(rs, dt);
    if (bad != 0) {
        std::printf("A non-real overland flow water depth has been detected in cell %d after "
                    "applying overland boundary conditions and overland pumping.\n",
                    bad);
        fail_printed();
        return;
    }

    rs.outlet_flow = 0.0;
    const bool routed = rs.surface_has_water || rs.ov_inflow_on;
    if (!routed) rs.ov_prev_outlet_volume = rs.ov_prev_outlet_dt = rs.ov_flux_dt = rs.ov_flux_prev_dt = 0.0;
    if (!routed) take_inlets_whole_step(rs, dt);
    if (routed) {
        const double outlet_volume = route_with_scheme(rs, dt);   // m3
        if (error_record.stop) return;   // sub-step too short: the run stops
        if (!rs.chan_explic) {
            rs.event_outflow_vol += outlet_volume;
            rs.vol_discharge += outlet_volume;
            if (rs.overland_constituents) rs.ov_con_outlet_volume += outlet_volume;
            rs.outlet_flow = outlet_discharge(rs, outlet_volume, dt);
        }
    }
    if (rs.ov_sed.on && rs.surface_has_flow) step_overland_sediment(rs, dt);

    // The lake step runs after every overland step (its inflows may also come from the rain).
    if (rs.lakes) rs.lakes_changed = 1;
    // The channel lakes' exchanges of the step go into the run totals; the
    // constituents take their mass with the net water of the step.
    if (rs.channel_lakes) {
        rs.lake_face_net.resize(rs.lake_in_dv.size(), 0.0);
        for (size_t u = 0; u < rs.lake_in_dv.size() && u < rs.lake_out_dv.size(); ++u)
            rs.lake_face_net[u] = rs.lake_in_dv[u] - rs.lake_out_dv[u];
        move_lake_volumes_to_totals(rs);
    }

    advance_process_clock(rs, rs.rain_clock);

    if (rs.rain_on) return;
    bad = check_surface(rs);
    if (bad != 0) {
        std::printf("A non-real overland flow water depth has been detected in cell %d after "
                    "overland flow routing.\n",
                    bad);
        fail_printed();
        return;
    }
    end_event_when_drained(rs);
    jump_to_next_event(rs);
}

}  // namespace

void set_up_overland_work(run_state& rs) {
    if (rs.overtype == 1) size_explicit_work(rs);
    else size_ade_work(rs, rs.overtype);
}

bool overland_shares_step(const run_state& rs, bool constituents_follow) {
    // The plain surface only: no boundaries, pumps, lakes, drains, carried
    // constituents (unless the caller moves them in the parts) or sediment,
    // whose steps take the overland step whole. The flood map takes its
    // maximum after every scheme's step, so it sees the parts too.
    return process_due(rs, rs.rain_clock) && !rs.ov_boundary && !rs.xy_ov_boundary && !rs.ov_pump &&
           !rs.lakes && !rs.channel_lakes && !rs.superlink && (constituents_follow || !rs.overland_constituents) &&
           !rs.ov_sed.on && !rs.ov_inflow_on;
}

void route_overland_ahead(run_state& rs, double seconds) {
    if (!(seconds > 0.0)) return;
    if (check_surface(rs) != 0 || !rs.surface_has_water) {
        rs.ov_routed_ahead += seconds;
        return;
    }
    const double outlet_volume = route_with_scheme(rs, seconds);   // m3
    if (error_record.stop) return;
    if (!rs.chan_explic) {
        rs.event_outflow_vol += outlet_volume;
        rs.vol_discharge += outlet_volume;
        if (rs.overland_constituents) rs.ov_con_outlet_volume += outlet_volume;
    }
    rs.ov_routed_ahead += seconds;
}

void route_overland(run_state& rs) {
    apply_snow_roughness(rs);
    if (!process_due(rs, rs.rain_clock)) return;

    // The schemes give a face one lake family at a time.
    if (rs.lakes && rs.channel_lakes) {
        std::printf("\nError: overland lakes and lakes of the channel network cannot be "
                    "simulated together yet.\n");
        fail_printed();
        return;
    }

    // What the infiltration step routed already in the parts it shared.
    const double dt = process_elapsed_seconds(rs, rs.rain_clock) - rs.ov_routed_ahead;   // s
    rs.ov_routed_ahead = 0.0;
    // The faces of flooded stream cells move with the channel's sub-steps.
    if (rs.overbank_flow) find_bank_faces(rs);
    if (rs.ov_boundary) {
        compute_boundary_values(rs);
        apply_overland_boundaries(rs, dt);
    }
    if (rs.ov_pump) apply_overland_pumps(rs, dt);

    // On a plain surface under ADE, while waiting by spinning pays
    // (core/team_barrier.h), one parallel region holds the threads for the
    // step: its scans and the scheme's loops are their parts, and between
    // them the threads wait at a team barrier rather than the runtime
    // putting them to sleep and waking them again for each loop (some
    // hundreds of microseconds on a virtual machine). Results do not depend
    // on it.
    if (holds_threads(rs)) {
        held_team team;
        rs.ov_team = &team;
        ++rs.ov_held_steps;
        ov_parallel::hold_team(team, [&rs, dt]() { route_surface(rs, dt); });
        rs.ov_team = nullptr;
    } else {
        route_surface(rs, dt);
    }
}
