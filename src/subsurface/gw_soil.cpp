// The redistribution and layered soil columns over a moving water table, and
// the water in transit between the soil, the surface and the aquifer.
#include "core/index.h"
#include "subsurface/gw_soil.h"

#include <algorithm>
#include <vector>

#include "core/parallel.h"
#include "state/run_state.h"
#include "subsurface/gw_richards.h"

namespace {

constexpr double kZeroDepth = 1e-16;   // cm: a depth at most this counts as none
constexpr double kCmPerM = 100.0;
constexpr int kStreamCode = 4;

inline bool fixed_head(int code) { return code == 2 || code == 5; }
// Storage below which the exchanges see the solved head only (a nearly
// rigid aquifer would move by the gathered water without bound), m3/m3.
constexpr double kLeastCouplingStorage = 1e-3;

// Water of the zone between the soil bottom and a table `depth` cm below
// the ground, cm.
double zone_water(const table_soil& s, double depth) {
    return depth > s.depth ? (depth - s.depth) * s.below : 0.0;
}

bool in_lake(const run_state& rs, int i) {
    if (rs.channel_lakes && spans(rs.lake_mask, i) && rs.lake_mask[ix(i)] > 0) return true;
    return rs.lakes && spans(rs.oland_lake_mask, i) && rs.oland_lake_mask[ix(i)] > 0;
}

// Storage profile of one cell, from the aquifer bottom up: the aquifer's
// porosity up to the soil bottom, the soil's parts (the lower and upper parts
// of the redistribution and layered soils; the three layers of a Richards
// column on its node grid), 1 above the ground.
struct storage_profile {
    double level[4] = {};   // soil bottom, tops of the soil's lower parts, ground, m (rising)
    double s[5] = {};       // storage below level[0], between the levels, above level[3], m3/m3
};

storage_profile cell_profile(const run_state& rs, int i) {
    const size_t c = ix(i);
    storage_profile p;
    const double aquifer = rs.gw_porosity[c];
    table_soil soil;
    double base[3] = {}, theta_s[5] = {};
    const bool solved = gw_aquifer_solved(rs) && spans(rs.elevation, i);
    if (solved && rs.inf_richards && gw_ground_layers(rs, i, base, theta_s)) {
        const double ground = rs.elevation[c];   // m
        for (int k = 0; k < 3; ++k) p.level[k] = ground - base[2 - k] / kCmPerM;
        p.level[3] = ground;
        for (int k = 0; k < 5; ++k) p.s[k] = theta_s[4 - k];
    } else if (solved && rs.inf_richards) {
        // No soil: the aquifer up to the ground.
        p.level[0] = p.level[1] = p.level[2] = p.level[3] = rs.elevation[c];
        p.s[0] = p.s[1] = p.s[2] = p.s[3] = aquifer;
        p.s[4] = 1.0;
    } else if (solved && !rs.inf_richards && cell_table_soil(rs, i, soil)) {
        const double ground = rs.elevation[c];   // m
        p.level[0] = p.level[1] = ground - soil.depth / kCmPerM;
        p.level[2] = ground - soil.layer1 / kCmPerM;
        p.level[3] = ground;
        p.s[0] = aquifer;
        p.s[1] = p.s[2] = soil.porosity[1];
        p.s[3] = soil.porosity[0];
        p.s[4] = 1.0;
    } else {
        // One zone from the aquifer bottom up.
        for (double& z : p.level) z = rs.bottom_elev[c];
        for (double& k : p.s) k = aquifer;
    }
    return p;
}

// Water held between the soil bottom and z (negative below it), m.
double profile_water(const storage_profile& p, double z) {
    double w = p.s[0] * (std::min(z, p.level[0]) - p.level[0]);
    for (int k = 1; k <= 3; ++k) w += p.s[k] * std::clamp(z - p.level[k - 1], 0.0, p.level[k] - p.level[k - 1]);
    return w + p.s[4] * std::max(z - p.level[3], 0.0);
}

}  // namespace

double gw_held_depth(const run_state& rs, int i, double h) {
    const storage_profile p = cell_profile(rs, i);
    return profile_water(p, h) - profile_water(p, rs.bottom_elev[ix(i)]);
}

double gw_head_holding(const run_state& rs, int i, double w) {
    const storage_profile p = cell_profile(rs, i);
    double left = profile_water(p, rs.bottom_elev[ix(i)]) + w;   // m above the soil bottom's count
    if (left <= 0.0) return p.level[0] + left / p.s[0];
    double z = p.level[0];
    for (int k = 1; k <= 3; ++k) {
        const double room = p.s[k] * (p.level[k] - p.level[k - 1]);   // m
        if (left <= room) return z + left / p.s[k];
        left -= room;
        z = p.level[k];
    }
    return z + left / p.s[4];
}

double gw_head_placed(const run_state& rs, int i, double h0, double storage, double h) {
    const storage_profile p = cell_profile(rs, i);
    auto zone = [&](double z) { return (z > p.level[0]) + (z > p.level[1]) + (z > p.level[2]) + (z > p.level[3]); };
    const int k = zone(h);
    if (k == zone(h0) && p.s[k] == storage) return h;
    return gw_head_holding(rs, i, gw_held_depth(rs, i, h0) + storage * (h - h0));
}

double gw_held_volume(const run_state& rs) {
    const double area = rs.cell_size * rs.cell_size;   // m2
    double volume = 0.0;
    for (int i = 1; i <= rs.GNUM; ++i) volume += gw_held_depth(rs, i, rs.elevgw[ix(i)]) * area;
    return volume;
}

table_move adjust_soil_to_table(const table_soil& s, table_column& col, double old_depth,
                                double new_depth) {
    table_move m;
    m.exchange = zone_water(s, std::max(old_depth, 0.0)) - zone_water(s, std::max(new_depth, 0.0));
    if (new_depth <= kZeroDepth) {
        m.at_ground = true;
        m.recharge = col.water;
        col = table_column{};
        return m;
    }
    const double target = std::min(new_depth, s.depth);   // cm
    if (target < col.front) {
        // The table rose into the column: the saturated part leaves it, its water stays.
        col.front = target;
        if (target <= s.layer1) {
            col.upper += col.lower;
            col.lower = 0.0;
        }
    } else if (target > col.front) {
        // The table fell: the new part holds the retained content.
        const double top = col.front;
        const double split = std::clamp(s.layer1, top, target);
        const double up = (split - top) * s.drained[0];
        const double low = (target - split) * s.drained[1];
        col.upper += up;
        col.lower += low;
        col.water += up + low;
        m.recharge -= up + low;
        col.front = target;
    }
    if (!(col.front > kZeroDepth)) {
        // No soil above the table: nothing holds water.
        m.recharge += col.water;
        col = table_column{};
        return m;
    }
    const double u = std::min(col.front, s.layer1);           // cm
    const double l = std::max(col.front - s.layer1, 0.0);     // cm
    const double most = u * s.porosity[0] + l * s.porosity[1];
    const double least = u * s.residual[0] + l * s.residual[1];
    if (col.water > most) {
        m.recharge += col.water - most;
        col.upper = u * s.porosity[0];
        col.lower = l * s.porosity[1];
        col.water = col.upper + col.lower;
    } else if (col.water < least) {
        m.recharge -= least - col.water;
        col.upper = u * s.residual[0];
        col.lower = l * s.residual[1];
        col.water = col.upper + col.lower;
    }
    return m;
}

bool cell_table_soil(const run_state& rs, int i, table_soil& out) {
    const size_t c = ix(i);
    out = table_soil{};
    out.below = spans(rs.gw_inf_redist_theta, i) ? rs.gw_inf_redist_theta[c] : 0.0;
    if (rs.inf_layered_soil) {
        if (!spans(rs.soiltype, i)) return false;
        const int id = rs.soiltype[c];
        if (id < 1 || id >= subsurface_state::kSoilTableSize) return false;
        const soil_layer_record& soil = rs.soil_table[id];
        out.layer1 = soil.thickness[0];
        out.depth = soil.thickness[0] + soil.thickness[1];
        for (int k = 0; k < 2; ++k) {
            out.porosity[k] = soil.porosity[k];
            out.residual[k] = soil.residual[k];
            out.drained[k] = std::clamp(soil.field_capacity[k], soil.residual[k], soil.porosity[k]);
        }
        return true;
    }
    if (!rs.inf_redist || !spans(rs.phi, i) || !spans(rs.thr, i) || !spans(rs.thi, i)) return false;
    out.depth = rs.soil_moist_depth;
    out.layer1 = rs.top_layer_depth > 0.0 ? std::min(rs.top_layer_depth, out.depth) : out.depth;
    for (int k = 0; k < 2; ++k) {
        out.porosity[k] = rs.phi[c];
        out.residual[k] = rs.thr[c];
        // The scheme has no field capacity: the soil over the table retains the
        // same share of its porosity as the aquifer material below it.
        out.drained[k] = std::clamp(rs.phi[c] * rs.single_unsat_sat, rs.thr[c], rs.phi[c]);
    }
    return true;
}

void adjust_soils_to_table(run_state& rs) {
    if (!rs.inf_redist && !rs.inf_layered_soil) return;
    const int n = rs.GNUM;
    if (n <= 0 || !spans(rs.unsat_depth, n) || !spans(rs.root_zone_water, n) ||
        !spans(rs.root_zone_upper, n) || !spans(rs.root_zone_lower, n) ||
        !spans(rs.yes_exfil, n) || !spans(rs.gw_head_prev, n))
        return;
    std::vector<double> exchange(ix(n) + 1, 0.0);   // cm per cell
    double* zone = exchange.data();
    const run_state& view = rs;
#pragma omp parallel for schedule(static) if (n >= kParallelCells)
    for (int i = 1; i <= n; ++i) {
        const size_t c = ix(i);
        table_soil s;
        if (!cell_table_soil(view, i, s)) continue;
        table_column col{rs.unsat_depth[c], rs.root_zone_water[c], rs.root_zone_upper[c],
                         rs.root_zone_lower[c]};
        const double old_depth = (rs.elevation[c] - rs.gw_head_prev[c]) * kCmPerM;
        const double new_depth = (rs.elevation[c] - rs.elevgw[c]) * kCmPerM;
        const table_move m = adjust_soil_to_table(s, col, old_depth, new_depth);
        rs.unsat_depth[c] = col.front;
        rs.root_zone_water[c] = col.water;
        rs.root_zone_upper[c] = col.upper;
        rs.root_zone_lower[c] = col.lower;
        rs.yes_exfil[c] = m.at_ground && !in_lake(view, i) ? 1 : 0;
        rs.gw_recharge_depth[c] += m.recharge;
        if (!fixed_head(rs.gwbound[c])) rs.gw_cum_recharge[c] += m.recharge;
        zone[i] = m.exchange;
    }
    // Serial, in cell order: totals independent of the thread count.
    const double area = rs.cell_size * rs.cell_size;
    rs.exfiltration = 0;
    for (int i = 1; i <= n; ++i) {
        const size_t c = ix(i);
        if (rs.yes_exfil[c]) rs.exfiltration = 1;
        const double v = zone[i] / kCmPerM * area;   // m3 into the aquifer
        if (v == 0.0) continue;
        rs.event_vol_gw_to_unsat -= v;
        rs.gw_vol_sat_unsat += v;
        if (fixed_head(rs.gwbound[c])) {
            // The fixed head takes it out of the model across its boundary.
            rs.gw_vol_inputs += v;
            rs.gw_vol_boundary_flux -= v;
        } else {
            rs.gw_unsat_exchange[c] += zone[i];
        }
    }
}

void take_exfiltration_from_aquifer(run_state& rs, int i, double m) {
    if (!gw_aquifer_solved(rs) || m == 0.0) return;
    const size_t c = ix(i);
    if (!spans(rs.gwbound, i) || !spans(rs.gw_unsat_exchange, i)) return;
    if (fixed_head(rs.gwbound[c])) {
        // The fixed head supplies it across its boundary.
        const double v = m * rs.cell_size * rs.cell_size;   // m3
        rs.gw_vol_boundary_flux += v;
        rs.gw_vol_inputs -= v;
    } else {
        rs.gw_unsat_exchange[c] -= m * kCmPerM;
    }
}

double gw_coupling_head(const run_state& rs, int i) {
    const size_t c = ix(i);
    const double h = rs.elevgw[c];   // m
    if (!gw_aquifer_solved(rs) || !spans(rs.gwbound, i) || fixed_head(rs.gwbound[c]) || !spans(rs.gw_storage, i) ||
        !spans(rs.gw_recharge_depth, i) || !spans(rs.gw_unsat_exchange, i))
        return h;
    const double storage = rs.gw_storage[c];   // m3/m3
    if (!(storage > kLeastCouplingStorage)) return h;
    double gathered = (rs.gw_recharge_depth[c] + rs.gw_unsat_exchange[c]) / kCmPerM;   // m of water into the aquifer
    if (spans(rs.gw_chan_exchange_vol, i)) gathered -= rs.gw_chan_exchange_vol[c] / (rs.cell_size * rs.cell_size);
    const double moved = h + gathered / storage;   // m
    return spans(rs.bottom_elev, i) ? std::max(moved, rs.bottom_elev[c]) : moved;
}

void book_pending_groundwater(run_state& rs) {
    if (!gw_aquifer_solved(rs)) return;
    const int n = rs.GNUM;
    if (n <= 0 || !spans(rs.gwbound, n) || !spans(rs.gw_recharge_depth, n) ||
        !spans(rs.gw_unsat_exchange, n))
        return;
    if (rs.stream_exchange) book_channel_exchange(rs);
    const bool channel = spans(rs.gw_chan_exchange_vol, n);
    const double area = rs.cell_size * rs.cell_size;
    double stored = 0.0;   // m3
    for (int i = 1; i <= n; ++i) {
        const size_t c = ix(i);
        const double recharge = rs.gw_recharge_depth[c] / kCmPerM * area;   // m3
        rs.vol_unsat_downward += recharge;
        rs.gw_recharge_depth[c] = 0.0;
        if (fixed_head(rs.gwbound[c])) continue;
        rs.gw_vol_recharge += recharge;
        double v = recharge + rs.gw_unsat_exchange[c] / kCmPerM * area;
        rs.gw_unsat_exchange[c] = 0.0;
        if (channel && rs.gwbound[c] == kStreamCode) {
            v -= rs.gw_chan_exchange_vol[c];
            rs.gw_chan_exchange_vol[c] = 0.0;
        }
        // Lake seepage the solver has not taken yet.
        if (spans(rs.gw_lake_exchange_vol, i)) {
            v -= rs.gw_lake_exchange_vol[c];
            rs.gw_vol_from_lakes -= rs.gw_lake_exchange_vol[c];
            rs.gw_lake_exchange_vol[c] = 0.0;
        }
        stored += v;
    }
    rs.gw_vol_storage_change += stored;
    rs.gw_vol_inputs += stored;
}

void book_channel_exchange(run_state& rs) {
    if (rs.gw_chan_exchange_vol.size() <= ix(rs.GNUM)) return;
    std::vector<double>& booked = rs.gw_chan_exchange_booked;
    if (booked.size() != rs.gw_chan_exchange_vol.size())
        booked.assign(rs.gw_chan_exchange_vol.size(), 0.0);
    const bool solved = gw_aquifer_solved(rs);
    for (int c = 1; c <= rs.GNUM; ++c) {
        if (rs.gw_simulation && rs.gwbound[ix(c)] != kStreamCode) continue;
        // m3, + aquifer to channel: what moved since the last booking.
        const double v = rs.gw_chan_exchange_vol[ix(c)] - booked[ix(c)];
        if (v > 0.0) {
            rs.vol_gw_to_river += v;
            rs.event_vol_gw_to_chan += v;
        } else {
            rs.vol_river_to_gw -= v;
            rs.event_vol_chan_to_gw -= v;
        }
        if (solved) {
            booked[ix(c)] = rs.gw_chan_exchange_vol[ix(c)];   // the solver takes the volume later
        } else {
            rs.gw_chan_exchange_vol[ix(c)] = 0.0;   // nothing else takes it
            booked[ix(c)] = 0.0;
        }
    }
}
