// Surface, tile and outfall exchange of the storm-drain network. Inlets take
// their water within the overland sub-steps, at the depth the surface holds
// there, against the level inside held from the last call; inlets work
// through the cells in junction order, then superlink and node order, each
// taking at most the water left on its cell, so inlets sharing a cell never
// take more than the cell holds. An inlet takes nothing while the water
// inside stands at or above the cell's water surface. The call takes up what
// they took as the inflow of its junctions and nodes; every junction and
// node keeps the water it took from its cell and put onto it in the call,
// and every outfall what it delivered. Depths m, volumes m3, rates m3/s.
#include "core/index.h"
#include "stormdrain/sd_exchange.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/error.h"
#include "core/file_object.h"
#include "state/run_state.h"
#include "stormdrain/superlink_solver.h"

namespace {

// Inlet rule in feet: weir coefficient 3.0, 2g = 64.4 ft/s2, orifice coefficient 0.67.
constexpr double kFeetPerMetre = 3.28;
constexpr double kSquareFeetPerSquareMetre = 10.764;
constexpr double kCubicMetresPerCubicFoot = 0.02832;   // (m3/s) per (ft3/s)
constexpr double kTwoG = 64.4;                        // ft/s2
constexpr double kWetCell = 1e-8;                     // m of water an inlet needs
constexpr double kActiveFlow = 1e-8;                  // m3/s that wakes the surface or channel routing
constexpr int kOutletChannel = 999;
constexpr int kOutletCell = 888;

// The inlet rule of one grate of side `side` and opening diameter `dia` (m)
// as a law of the water H (m) over it: weir flow q = weir H^1.5 while H is
// 0.4 ft or less, orifice flow q = hole H^0.5 from 1 ft up, the smaller of
// the two between (m3/s).
struct inlet_law {
    double weir = 0.0;   // m^1.5/s
    double hole = 0.0;   // m^2.5/s
    double low = 0.4 / kFeetPerMetre;    // top of the weir range, m
    double high = 1.0 / kFeetPerMetre;   // bottom of the orifice range, m

    inlet_law(double side, double dia) {
        const double weir_length = 3.0 * kFeetPerMetre * 3.0 * side;   // coefficient x ft of three sides
        const double orifice = 0.785 * dia * dia * kSquareFeetPerSquareMetre * 0.67;   // ft2
        weir = kCubicMetresPerCubicFoot * weir_length * std::pow(kFeetPerMetre, 1.5);
        hole = kCubicMetresPerCubicFoot * orifice * std::sqrt(kTwoG * kFeetPerMetre);
    }

    double rate(double H) const {
        if (!(H > 0.0)) return 0.0;
        const double w = weir * H * std::sqrt(H);
        const double o = hole * std::sqrt(H);
        if (H <= low) return w;
        if (H >= high) return o;
        return std::min(w, o);
    }

    // The water over the grate where the rule turns from weir to orifice
    // flow, m: weir flow below it, orifice flow from it up.
    double turn() const {
        const double even = weir > 0.0 ? hole / weir : high;   // where the two give the same, m
        return std::min(high, std::max(low, even));
    }

    // Water (m) left over the grate of a cell of `area` m2 after `count`
    // such grates drain it for u seconds from H (m) with no other inflow or
    // outflow: dH/dt = -count q(H) / area integrated exactly, the orifice's
    // square root of H falling linearly down to the turn, then the weir's
    // inverse square root rising linearly.
    double drained(double H, int count, double area, double u) const {
        if (!(H > 0.0) || !(u > 0.0)) return H;
        double t = u;   // s of draining left
        const double h_turn = turn();
        if (H > h_turn) {
            const double k = 0.5 * count * hole / area;   // fall of sqrt(H), m^0.5/s
            if (!(k > 0.0)) return H;
            const double to_turn = (std::sqrt(H) - std::sqrt(h_turn)) / k;   // s
            if (t <= to_turn) {
                const double r = std::sqrt(H) - k * t;
                return r * r;
            }
            t -= to_turn;
            H = h_turn;
        }
        const double r = 1.0 / std::sqrt(H) + 0.5 * count * weir * t / area;   // m^-0.5
        return 1.0 / (r * r);
    }
};

// Water (m3) the inlets of `p` take in u seconds from water of depth d (m)
// on a cell of `area` m2 into a junction or node whose water stands at
// p.level (m): the rule at the depth of water over the grate, or at the
// difference of the levels once the water inside stands above the grate;
// nothing once it stands at or above the cell's water surface. The water
// over the grate is drained by the rule over the u seconds (so the volume
// does not depend on how a step is cut into sub-steps), never more than the
// junction or node can take at the rate p.most.
double inlet_volume(const sd_surface_inlet& p, double d, double area, double u) {
    if (p.inlets < 1 || d <= kWetCell) return 0.0;
    const double over = d - std::max(0.0, p.level - p.ground);   // water over the grate, m
    if (!(over > 0.0)) return 0.0;
    const inlet_law law(p.grate_side, p.grate_dia);
    double v = (over - law.drained(over, p.inlets, area, u)) * area;
    v = std::min(v, d * area);
    if (p.most >= 0.0) v = std::min(v, p.most * u);
    return v;
}

// Returns volume v (m3) to cell c.
void return_to_cell(run_state& rs, int c, double v) {
    rs.ov_depth[ix(c)] += v / (rs.cell_size * rs.cell_size);
}

}  // namespace

double inlet_capture_rate(double depth, double grate_side, double grate_dia) {
    return inlet_law(grate_side, grate_dia).rate(depth);
}

void list_surface_inlets(run_state& rs) {
    rs.sd_inlets.clear();
    const auto add = [&rs](int cell, int inlets, double ground, double side, double dia) {
        sd_surface_inlet p;
        p.cell = cell;
        p.inlets = inlets;
        p.ground = ground;
        p.grate_side = side;
        p.grate_dia = dia;
        rs.sd_inlets.push_back(p);
        return &rs.sd_inlets.back();
    };
    for (int j = 1; j <= rs.n_sjunc; ++j) {
        const sd_junction& s = rs.sd_junctions[ix(j)];
        if (s.inlet_on_cell()) add(s.cell, s.inlet, s.ground, s.grate_side, s.grate_dia)->junction = j;
    }
    for (int l = 1; l <= rs.n_slink; ++l) {
        const sd_link& s = rs.sd_links[ix(l)];
        for (int k = 2; k <= s.pipe_count(); ++k) {
            const sd_node& n = s.nodes[ix(k)];
            if (n.cell < 1 || n.inlet < 1) continue;
            sd_surface_inlet* p = add(n.cell, n.inlet, n.ground, n.grate_side, n.grate_dia);
            p->link = l;
            p->node = k;
        }
    }
}

void hold_inlet_levels(run_state& rs, double dt) {
    const bool release = rs.high_head_release != 0;
    for (sd_surface_inlet& p : rs.sd_inlets) {
        const double d = rs.ov_depth[ix(p.cell)];   // m
        double room = 0.0;   // m3 it holds up to the level it can stand at
        double out = 0.0;    // m3/s its pipes carry away beyond what they bring
        if (p.junction > 0) {
            const sd_junction& s = rs.sd_junctions[ix(p.junction)];
            p.level = s.head;
            double area = s.storage_area;   // m2 with the half pipes at its superlink ends
            for (int code : rs.sd_junction_ends[ix(p.junction)]) {
                const sd_link_work& w = rs.sd_links[ix(std::abs(code))].w;
                area += code > 0 ? w.E_us : w.E_ds;
                out += code > 0 ? w.Qu : -w.Qd;
            }
            const double stand = release ? s.ground : s.ground + d;
            room = area * std::max(0.0, stand - s.head);
        } else {
            const sd_link& s = rs.sd_links[ix(p.link)];
            const sd_node& n = s.nodes[ix(p.node)];
            p.level = n.invert + n.depth;
            const double stand = release ? n.ground : n.ground + d;
            room = std::max(0.0, node_water(s, p.node, stand - n.invert) - n.volume);
            out = s.w.Q[ix(p.node)] - s.w.Q[ix(p.node) - 1];
        }
        p.most = dt > 0.0 ? room / dt + std::max(0.0, out) : -1.0;
    }
}

bool inlets_take_water(const run_state& rs) {
    return rs.superlink && (rs.superlink_running || rs.superlink_event_begun) && !rs.sd_inlets.empty();
}

void take_at_inlets(run_state& rs, double* h, double u) {
    const double area = rs.cell_size * rs.cell_size;
    for (sd_surface_inlet& p : rs.sd_inlets) {
        double& d = h[p.cell];
        const double v = inlet_volume(p, d, area, u);
        if (!(v > 0.0)) continue;
        d = v < d * area ? std::max(0.0, d - v / area) : 0.0;
        p.taken += v;
    }
}

void restart_inlets(run_state& rs) {
    for (sd_surface_inlet& p : rs.sd_inlets) p.taken = 0.0;
}

void keep_inlet_water(run_state& rs) {
    for (sd_surface_inlet& p : rs.sd_inlets) {
        p.pending += p.taken;
        p.taken = 0.0;
    }
}

void exchange_before_solve(run_state& rs, double dt, sd_call_tally& t) {
    const bool release = rs.high_head_release != 0;
    for (int j = 1; j <= rs.n_sjunc; ++j) {
        sd_junction& s = rs.sd_junctions[ix(j)];
        s.capacity = s.tile_inflow = s.exchange = 0.0;
        s.captured = s.spilled = s.returned = 0.0;
        if (!s.inlet_on_cell()) {
            s.held = 0;
            continue;
        }
        s.hold_level = release ? s.ground : s.ground + rs.ov_depth[ix(s.cell)];
    }
    for (int l = 1; l <= rs.n_slink; ++l) {
        sd_link& s = rs.sd_links[ix(l)];
        for (int k = 2; k <= s.pipe_count(); ++k) {
            sd_node& n = s.nodes[ix(k)];
            n.inflow = n.captured = n.spilled = 0.0;
        }
    }
    // Junction inlets: what they took is set aside, and what the junction's
    // balance does not need goes back to the cell after the solve. A node
    // takes in what its inlets took, within the room it had.
    for (sd_surface_inlet& p : rs.sd_inlets) {
        const double q = p.pending / dt;   // m3/s
        p.pending = 0.0;
        if (p.junction > 0) {
            rs.sd_junctions[ix(p.junction)].capacity = q;
            continue;
        }
        sd_node& n = rs.sd_links[ix(p.link)].nodes[ix(p.node)];
        n.inflow = q;
        n.captured = q * dt;
        t.captured += q * dt;
    }
    // Tile inflow enters at the upstream junction of its superlink.
    if (rs.leaky_pipes) {
        for (int l = 1; l <= rs.n_slink; ++l) {
            const sd_link& s = rs.sd_links[ix(l)];
            double q = 0.0;
            for (int k = 1; k <= s.pipe_count(); ++k) q += s.pipes[ix(k)].tile_flow;
            rs.sd_junctions[ix(s.us)].tile_inflow += q;
            t.tile += q * dt;
        }
    }
    // The surface and tile inflow the junction system takes.
    for (int j = 1; j <= rs.n_sjunc; ++j) {
        sd_junction& s = rs.sd_junctions[ix(j)];
        s.inflow = s.capacity + s.tile_inflow;
    }
}

void exchange_after_solve(run_state& rs, double dt, sd_call_tally& t) {
    for (int j = 1; j <= rs.n_sjunc; ++j) {
        sd_junction& s = rs.sd_junctions[ix(j)];
        const double x = s.exchange;   // m3/s into the network
        if (s.inlet_on_cell()) {
            // What was set aside and not taken goes back; a spill comes on top.
            return_to_cell(rs, s.cell, (s.capacity - x) * dt);
            if (x >= 0.0) {
                s.captured = x * dt;
                t.captured += s.captured;
            } else {
                s.spilled = -x * dt;
                t.released += s.spilled;
                if (-x > kActiveFlow) rs.superlink_ov_active = 1;
            }
        } else if (s.fixed_head) {
            const double v = -x * dt;   // m3 out of the network
            if (s.inlet == kOutletChannel) {
                s.delivered += v;
                t.delivered += v;
                if (-x > kActiveFlow) rs.superlink_chan_active = 1;
            } else if (s.inlet == kOutletCell && s.cell > 0) {
                return_to_cell(rs, s.cell, v);
                if (rs.ov_depth[ix(s.cell)] < 0.0) rs.ov_depth[ix(s.cell)] = 0.0;   // round-off of a backflow
                s.returned = v;
                t.returned += v;
                if (std::fabs(x) > kActiveFlow) rs.superlink_ov_active = 1;
            }
        }
    }
    // Nodes that spilled above their ground in the solve.
    for (int l = 1; l <= rs.n_slink; ++l) {
        sd_link& s = rs.sd_links[ix(l)];
        for (int k = 2; k <= s.pipe_count(); ++k) {
            const double v = s.w.spill[ix(k)];
            if (!(v > 0.0)) continue;
            sd_node& n = s.nodes[ix(k)];
            return_to_cell(rs, n.cell, v);
            n.spilled = v;
            n.inflow -= v / dt;
            t.released += v;
            if (v / dt > kActiveFlow) rs.superlink_ov_active = 1;
        }
    }
    for (int l = 1; l <= rs.n_slink; ++l) {
        const sd_link& s = rs.sd_links[ix(l)];
        if (rs.sd_junctions[ix(s.ds)].fixed_head && s.w.Qd > kActiveFlow &&
            rs.sd_junctions[ix(s.ds)].inlet == kOutletChannel)
            rs.superlink_chan_active = 1;
    }
    t.entered = t.captured + t.tile;
    t.left = t.released + t.delivered + t.returned;
}

bool open_flows_file(run_state& rs) {
    if (!open_file_named(rs.superlink_flows_file, "superlink_flows.out", "w")) {
        std::printf("\nError: cannot create the storm-drain flows file superlink_flows.out.\n");
        error_record.code = kErrorPrinted;
        return false;
    }
    std::fprintf(rs.superlink_flows_file.handle, "Call# VtoSL VtoPLUVO   QtoSL    QtoPLUVO \n");
    return true;
}

void write_flows_line(run_state& rs, double dt, const sd_call_tally& t) {
    if (!rs.superlink_flows_file.is_open()) return;
    std::fprintf(rs.superlink_flows_file.handle, "%d %8.3lf %8.3lf %8.3lf %8.3lf \n", rs.superlink_calls,
                 t.entered, t.left, t.entered / dt, t.left / dt);
}
