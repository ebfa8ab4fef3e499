// Explicit diffusive-wave channel routing.
//
// One channel step is cut into sub-steps that keep the largest Courant number
// |Q| dt / (A dx) below max_courant_number and the largest diffusion number
// D dt / dx2 below 0.4 (D the diffusivity of the wave). A sub-step is a predictor-corrector
// pass: the link-end flows of the start state move the areas to a predicted
// state, the flows of that state are averaged with the first ones, and the
// average flows move the start areas to the new ones (continuity per node,
// with the lateral inflow). A sub-step that drives an area below -1e-8 m2 is
// tried again from its saved state with half the step.
//
// Every volume of a sub-step (outlet, lateral, boundary, point sources,
// output points) is booked only once the sub-step has been accepted, so a
// retry neither loses the volumes of earlier sub-steps nor counts any twice.
//
// Around the routing the channel-network lakes take the nodes whose cells
// they flood, from the downstream end of a link upwards, and give them back
// as they recede.
#include "channel/explicit_routing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <vector>

#include "channel/chan_messages.h"
#include "channel/lateral_inflow.h"
#include "channel/channel_records.h"
#include "channel/link_end_flows.h"
#include "channel/network_sweep.h"
#include "channel/stiff_faces.h"
#include "channel/xsection.h"
#include "core/index.h"
#include "state/run_state.h"
#include "core/error.h"
#include "subsurface/stream_exchange.h"
#include "input/time_series.h"

namespace {

constexpr double kZero = 1e-16;            // magnitudes at or below count as zero
constexpr double kChangeTolerance = 0.01;  // area change that ends the corrector iterations, m2
constexpr double kRetryArea = -1e-8;       // an area below this makes the sub-step retry, m2
constexpr double kSmallestStep = 0.001;    // shortest sub-step, s
constexpr double kSecondsPerDay = 86400.0;  // s per Julian day
// The diffusion number D dt / dx2 of a face (D = |Q| / (2 T |S|), link_end_flows.h)
// limits the sub-step on faces at least kDiffusionSlopeFloor steep; on
// flatter faces the link-end flows hold the face's flow instead.
// The diffusion number shortens a sub-step to no less than this; the Courant
// number and the retries of a sub-step that empties a node may go further.
constexpr double kShortestDiffusionStep = 0.01;   // s
constexpr double kShortestOverbankStep = 0.05;   // shortest sub-step the overbank flow asks for, s
constexpr double kSubStepGrowth = 2.0;   // largest growth of a sub-step over the one before, -
constexpr double kFoldRemainder =
    0.001;  // a rest of the channel step this short joins the sub-step, s
constexpr double kFullShareLow = 0.999;   // a node is flooded when its flooded share lies
constexpr double kFullShareHigh = 1.001;  // strictly between these, -
constexpr double kReleaseDepth = 0.01;    // depth of a released node that would be dry, m

bool same_shape(const node_array& a, const node_array& b) {
    return a.rows() == b.rows() && a.cols() == b.cols();
}

// True when the node state the routing works on has the network's shape.
bool network_ready(const run_state& rs) {
    if (rs.links < 1 || rs.area.empty()) return false;
    const size_t need = ix(rs.links) + 1;
    if (rs.ltype.size() < need || rs.nx.size() < need || rs.dx.size() < need) return false;
    if (rs.area.cols() < need) return false;
    for (const node_array* a : {&rs.yp, &rs.qp, &rs.bel, &rs.qlat, &rs.conv, &rs.chan_node_depth}) {
        if (!same_shape(*a, rs.area)) return false;
    }
    return true;
}

// Work arrays of the routing, allocated once per run in the shape of `area`.
void ensure_work_arrays(run_state& rs) {
    const size_t R = rs.area.rows(), C = rs.area.cols();
    for (node_array* a : {&rs.area_iter, &rs.area_try_start, &rs.qp_old, &rs.qp_last, &rs.qp_iter,
                          &rs.qlat_org, &rs.qlat_old, &rs.face_stiffness, &rs.stiff_scratch}) {
        if (a->rows() != R || a->cols() != C) a->assign(R, C, 0.0);
    }
    if (rs.stream_exchange && !rs.qriv.empty() && !same_shape(rs.qriv_old, rs.area))
        rs.qriv_old.assign(R, C, 0.0);
    if (rs.channel_lakes && (rs.status_node.rows() != R || rs.status_node.cols() != C))
        rs.status_node.assign(R, C, 0);
    if (rs.channel_lakes && (rs.taken_by_lake.rows() != R || rs.taken_by_lake.cols() != C))
        rs.taken_by_lake.assign(R, C, 0);
    if (rs.overbank_flow && rs.ov_depth_copy.size() != rs.ov_depth.size())
        rs.ov_depth_copy.assign(rs.ov_depth.size(), 0.0);
    // The point volumes of a tried sub-step, for the constituents.
    if (rs.chan_points_on && rs.chan_con_trans && same_shape(rs.chan_point_q, rs.area) &&
        !same_shape(rs.chan_point_try, rs.area))
        rs.chan_point_try.assign(R, C, 0.0);
}

bool exchange_on(const run_state& rs) {
    return rs.stream_exchange && !rs.qriv.empty();
}

void stop(const char* text) {
    chan_say("%s", text);
    chan_fail();
}

// ---------------------------------------------------------------------------
// Channel-network lakes: capture and release of nodes.

// Flooded share of every node: the shares of its segments whose cell belongs
// to a lake (any lake number).
void compute_flooded_shares(run_state& rs) {
    for (int l = 1; l <= rs.links; ++l) {
        const int type = rs.ltype[ix(l)];
        if (is_lake(type) || is_structure(type)) continue;
        double* pf = rs.pct_flooded.link_data(ix(l));
        std::fill(pf, pf + rs.pct_flooded.rows(), 0.0);
    }
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        for (int k = 1; k <= rs.gst_ncellsingrid[ix(i)]; ++k) {
            const int L = rs.gst_link[ix(i)][ix(k)];
            const int n = rs.gst_node[ix(i)][ix(k)];
            const int c = rs.gst_gnum[ix(i)][ix(k)];
            if (L < 1 || L > rs.links || c < 1 || c > rs.GNUM || !rs.pct_flooded.has(n, L))
                continue;
            const int type = rs.ltype[ix(L)];
            if (is_lake(type) || is_structure(type)) continue;
            if (rs.lake_mask[ix(c)] < 1) continue;
            double& pf = rs.pct_flooded(ix(n), ix(L));
            pf += rs.gst_pct[ix(i)][ix(k)];
            if (pf > kFullShareHigh) {
                std::printf(
                    "Problem with the stream capturing routine, verify channel setup "
                    "[%d][%d]:%.10lf\n",
                    n, L, pf);
            }
        }
    }
}

// Lake that holds (or would take) the nodes of link `link`: the lake of the
// downstream link, which is the one that floods its nodes from below.
int lake_of_link(const run_state& rs, int link) {
    int lake = rs.lake2link[ix(link)];
    const int ds = rs.dslink[ix(link)];
    if (lake == 0 && ds >= 1 && ds <= rs.links) lake = rs.lake2link[ix(ds)];
    return (lake >= 1 && ix(lake) < rs.lake_volume.size()) ? lake : 0;
}

void capture_nodes(run_state& rs) {
    for (int link = rs.links - 1; link >= 1; --link) {
        const size_t li = ix(link);
        const int type = rs.ltype[li];
        if (is_lake(type) || is_structure(type) || is_overtaken(type)) continue;
        const int ds = rs.dslink[li];
        const int start = rs.nx[li];
        for (int node = start; node >= 1; --node) {
            const size_t ni = ix(node);
            const double pf = rs.pct_flooded(ni, li);
            if (!(pf > kFullShareLow && pf < kFullShareHigh) || rs.status_node(ni, li) != 0)
                continue;
            bool below_taken = false;
            if (node < rs.nx[li]) {
                below_taken = rs.status_node(ni + 1, li) == 1;
            } else if (ds >= 1 && ds <= rs.links) {
                const int dtype = rs.ltype[ix(ds)];
                below_taken =
                    rs.status_node(1, ix(ds)) == 1 || is_overtaken(dtype) || is_lake(dtype);
            }
            if (!below_taken) continue;
            // The lake that holds the node just downstream takes this one too.
            int lake = 0;
            if (node < rs.nx[li]) {
                lake = rs.taken_by_lake(ni + 1, li);
            } else if (ds >= 1 && ds <= rs.links) {
                const int dtype = rs.ltype[ix(ds)];
                lake = (is_lake(dtype) || is_overtaken(dtype)) ? rs.lake2link[ix(ds)]
                                                                : rs.taken_by_lake(1, ix(ds));
            }
            if (lake == 0 && ds >= 1) lake = rs.lake2link[ix(ds)];
            rs.status_node(ni, li) = 1;
            rs.taken_by_lake(ni, li) = lake;
            if (lake >= 1 && ix(lake) < rs.lake_volume.size()) {
                const double volume = rs.dx[li] * rs.area(ni, li);
                rs.lake_volume[ix(lake)] += volume;
                rs.lake_in_dv[ix(lake)] += volume;
            }
            rs.area(ni, li) = 0.0;
            rs.qp(ni, li) = 0.0;
            rs.yp(ni, li) = 0.0;
            rs.chan_node_depth(ni, li) = 0.0;
            rs.nx[li] -= 1;
            const double level =
                (lake >= 1 && ix(lake) < rs.lake_elev.size()) ? rs.lake_elev[ix(lake)] : 0.0;
            if (chan_console_on(rs)) {
                std::printf("node taken: [%d][%d] lake_elev: %7.2lf, dslink:%d nx: %d\n", node,
                            link, level, ds, rs.nx[li]);
            }
            if (rs.nx[li] == 0) {
                if (chan_console_on(rs)) {
                    std::printf("***PLUVO  has overtaken link: %d***\n", link);
                }
                rs.ltype[li] |= kLtOvertaken;
                rs.lake2link[li] = lake;
            }
        }
    }
}

// Gives back the nodes whose cells the lakes no longer flood. False after a stop.
bool release_nodes(run_state& rs) {
    for (int link = 1; link <= rs.links - 1; ++link) {
        const size_t li = ix(link);
        const int type = rs.ltype[li];
        if (is_lake(type) || is_structure(type)) continue;
        if (is_overtaken(type) && rs.pct_flooded(1, li) > kZero) continue;
        const int first = rs.nx[li] + 1;
        for (int node = first; node <= rs.og_nx1[li]; ++node) {
            const size_t ni = ix(node);
            if (rs.status_node(ni, li) != 1 || rs.pct_flooded(ni, li) != 0.0) continue;
            if (node > 1 && rs.status_node(ni - 1, li) == 1) continue;
            // The node goes back out of the lake that took it.
            int lake = rs.taken_by_lake(ni, li);
            if (lake < 1 || ix(lake) >= rs.lake_volume.size()) lake = lake_of_link(rs, link);
            const double lake_level =
                (lake >= 1 && ix(lake) < rs.lake_elev.size()) ? rs.lake_elev[ix(lake)] : 0.0;
            rs.status_node(ni, li) = 0;
            rs.taken_by_lake(ni, li) = 0;
            const int was = rs.nx[li];
            rs.nx[li] = std::min(was + 1, rs.og_nx1[li]);
            if (was == 0) {
                rs.lake2link[li] = 0;
                rs.ltype[li] &= ~kLtOvertaken;
            }
            const double bed = rs.bel(ni, li);
            double depth = lake_level - bed;
            if (depth < 0.0) {
                depth = node == 1 ? kReleaseDepth : rs.yp(ni - 1, li) - bed;
                if (depth < 0.0) depth = kReleaseDepth;
            }
            if (std::isnan(depth)) {
                chan_say("In ex_flow_route A:  Channel depth is not a number at link %d node %d\n",
                         link, node);
                chan_fail();
                return false;
            }
            rs.yp(ni, li) = bed + depth;
            // The node's area from its level; the other nodes keep their areas.
            rs.area_iter = rs.area;
            if (!ex_section(rs, kSectionFromLevel, rs.area_iter)) return false;
            rs.area(ni, li) = rs.area_iter(ni, li);
            rs.chan_node_depth(ni, li) = depth;
            if (lake >= 1) {
                // The lake gives the node no more water than it holds.
                const double held = std::max(rs.lake_volume[ix(lake)], 0.0);
                if (rs.area(ni, li) * rs.dx[li] > held) {
                    rs.area(ni, li) = held / rs.dx[li];
                    if (!ex_section(rs, kSectionFromArea, rs.area)) return false;
                    depth = rs.chan_node_depth(ni, li);
                }
                const double volume = rs.area(ni, li) * rs.dx[li];
                rs.lake_volume[ix(lake)] -= volume;
                rs.lake_out_dv[ix(lake)] += volume;
            } else {
                // No lake to take the water from: the node comes back dry.
                rs.area(ni, li) = 0.0;
                if (!ex_section(rs, kSectionFromArea, rs.area)) return false;
                depth = 0.0;
            }
            if (chan_console_on(rs)) {
                std::printf(
                    "node released:[%d][%d], elev:%.1lf, depth:%.3lf, lakeelev:%.1lf, "
                    "dslink:%d,nx: %d, nx1_og: %d\n",
                    node, link, bed, depth, lake_level, rs.dslink[li], rs.nx[li], rs.og_nx1[li]);
            }
        }
    }
    return true;
}

// The lateral inflow of the step (qlat, m2/s, over dt s) that reached nodes the
// lakes have since taken goes to the lake that holds each node: the banks
// gave it before the lake took the node's cell, and a taken node is no
// longer routed. Adds it to the step's lateral volumes (m3).
void move_taken_lateral_to_lakes(run_state& rs, double dt, route_volumes& v) {
    for (int l = 1; l <= rs.links; ++l) {
        const size_t li = ix(l);
        const int type = rs.ltype[li];
        if (is_lake(type) || is_structure(type)) continue;
        for (int j = rs.nx[li] + 1; j <= rs.og_nx1[li]; ++j) {
            const size_t ni = ix(j);
            double& q = rs.qlat(ni, li);
            if (q == 0.0 || rs.status_node(ni, li) != 1) continue;
            int lake = rs.taken_by_lake(ni, li);
            if (lake < 1 || ix(lake) >= rs.lake_volume.size()) lake = lake_of_link(rs, l);
            if (lake < 1) continue;
            const double volume = q * rs.dx[li] * dt;   // m3
            rs.lake_volume[ix(lake)] += volume;
            if (volume > 0.0) {
                rs.lake_in_dv[ix(lake)] += volume;
                v.lateral_in += volume;
            } else {
                rs.lake_out_dv[ix(lake)] -= volume;
                v.lateral_out += volume;
            }
            q = 0.0;
        }
    }
}

// Lake volumes after a sub-step: an overtaken link's lake gains what its
// upstream links deliver; a lake link gains what its upstream links deliver
// and loses what its downstream link draws.
void book_lake_volumes(run_state& rs, double dt) {
    auto book = [&](int lake, double v) {
        if (lake < 1 || ix(lake) >= rs.lake_volume.size()) return;
        rs.lake_volume[ix(lake)] += v;
        if (v > 0.0)
            rs.lake_in_dv[ix(lake)] += v;
        else
            rs.lake_out_dv[ix(lake)] -= v;
    };
    for (int l = 1; l <= rs.links; ++l) {
        const size_t li = ix(l);
        const int type = rs.ltype[li];
        const bool overtaken = is_overtaken(type);
        if (!overtaken && !is_lake(type)) continue;
        const int lake = rs.lake2link[li];
        for (int k = 1; k <= rs.ndep[li]; ++k) {
            const int up = rs.uslinks[li][ix(k)];
            if (up < 1 || up > rs.links) continue;
            const int utype = rs.ltype[ix(up)];
            if (is_overtaken(utype) || (overtaken && is_lake(utype))) continue;
            book(lake, dt * rs.qp(ix(rs.nx[ix(up)]), ix(up)));
        }
        if (is_lake(type)) {
            const int ds = rs.dslink[li];
            // A routed link below takes the lake link's own outflow; a
            // structure link draws its first-node flow from the lake.
            if (ds >= 1 && ds <= rs.links && routed_link(rs.ltype[ix(ds)]))
                book(lake, -dt * rs.qp(ix(rs.nx[li]), li));
            else if (ds >= 1 && ds <= rs.links)
                book(lake, -dt * rs.qp(1, ix(ds)));
        }
    }
}

// ---------------------------------------------------------------------------
// Sub-steps. The phases below take one block of nodes (network_sweep.h) and
// write only its nodes and its finding; ex_flow_route hands them to the
// sweep and joins the findings in block order.

// What a phase found over one block of nodes.
struct block_finding {
    section_finding section;   // first fault of the node hydraulics, and a node above its table
    int section_pass = 0;      // the phase's pass of the hydraulics that met it (earlier wins)
    int check = 0;             // state check: 0 sound, 1 area not a number, 2 level below the bed
    int check_node = 0;        // the node of that check
    bool outlet_slope = false; // the outlet's bed slope is negative
    double courant = 0.0;      // largest Courant number over the limit, -
    double diffusion = 0.0;    // largest diffusion number over its limit, -
    double change = 0.0;       // largest |area - area_iter|, m2
    double smallest = 0.0;     // smallest area before negative ones were cleared, m2
    int flat_faces = 0;        // faces from the block's nodes flatter than the diffusion floor, and junctions
    node_update_volumes volumes;   // the continuity update's volumes, m3
};

inline bool film_at(const run_state& rs, int node, int link) {
    return rs.chan_node_depth(ix(node), ix(link)) < kFilmDepth;
}

inline double level_at(const run_state& rs, node_ref n) {
    return rs.bel(ix(n.node), ix(n.link)) + rs.chan_node_depth(ix(n.node), ix(n.link));
}

// The face from routed node j of link l to the routed node below it: the
// next node, or the first node of a routed downstream link (none at the
// outlet, above a lake or a structure). Its length (m) in `length`.
bool face_below(const run_state& rs, int l, int j, node_ref& down, double& length) {
    const size_t li = ix(l);
    if (j < rs.nx[li]) {
        down = {l, j + 1};
        length = rs.dx[li];
        return true;
    }
    const int d = l < rs.links ? rs.dslink[li] : 0;
    if (d < 1 || d > rs.links || !routed_link(rs.ltype[ix(d)]) || rs.nx[ix(d)] < 1) return false;
    down = {d, 1};
    length = 0.5 * (rs.dx[li] + rs.dx[ix(d)]);
    return true;
}

// The node hydraulics of a block, pass `pass` of its phase.
void section_block(run_state& rs, node_array& area, const node_block& k, block_finding& f,
                   int pass) {
    const bool had = f.section.fault != section_fault::none;
    section_nodes(rs, kSectionFromArea, area, k.link, k.first, k.last, f.section);
    if (!had && f.section.fault != section_fault::none) f.section_pass = pass;
}

// The routed node that the flow `q` (m3/s) of node j of link l leaves: node
// j for a downstream flow, else the next node, or the first node of a routed
// downstream link. Link 0 when that water leaves a structure, a lake or the
// outlet (their own limits hold it).
struct upwind_node {
    int node = 0;
    int link = 0;
};
upwind_node upwind_of(const run_state& rs, int l, int j, double q) {
    if (q >= 0.0) return {j, l};
    if (j < rs.nx[ix(l)]) return {j + 1, l};
    const int d = l < rs.links ? rs.dslink[ix(l)] : 0;
    if (d >= 1 && d <= rs.links && routed_link(rs.ltype[ix(d)]) && rs.nx[ix(d)] >= 1) return {1, d};
    return {};
}

// Checks the nodes of a block and gives, for the sub-step dt (s), their
// largest Courant number over `max_courant` and the largest diffusion number
// of the faces from them to the next node over kMaxDiffusionNumber (at 1 or
// more the sub-step is too long for that limit). A node whose area is not a
// number or whose level lies below its bed is the block's check fault, and
// no number is taken. Keeps the start state of the sub-step (area_try_start,
// qp_old) on the way.
void check_block(run_state& rs, const node_block& k, double dt, double max_courant,
                 block_finding& f) {
    const int l = k.link;
    const size_t li = ix(l);
    const int n = rs.nx[li];
    const double dx = rs.dx[li];
    const double* a = rs.area.link_data(li);
    const double* y = rs.yp.link_data(li);
    const double* bed = rs.bel.link_data(li);
    const double* q = rs.qp.link_data(li);
    for (int j = k.first; j <= k.last; ++j) {
        if (std::isnan(a[j])) {
            f.check = 1;
            f.check_node = j;
            return;
        }
        if (y[j] - bed[j] < 0.0) {
            f.check = 2;
            f.check_node = j;
            return;
        }
    }
    std::copy(a + k.first, a + k.last + 1, rs.area_try_start.link_data(li) + k.first);
    std::copy(q + k.first, q + k.last + 1, rs.qp_old.link_data(li) + k.first);
    // Each node flow is measured on the node it leaves (the upwind node):
    // a flow arriving from downstream says nothing of the speed of the
    // water in the node it reaches, which may hold only a film.
    double cmax = 0.0;
    for (int j = k.first; j <= k.last; ++j) {
        const upwind_node from = upwind_of(rs, l, j, q[j]);
        if (from.link < 1) continue;
        const size_t fl = ix(from.link);
        const double donor = rs.area(ix(from.node), fl);
        if (!(donor > kZero) || film_at(rs, from.node, from.link)) continue;
        cmax = std::max(cmax, dt / rs.dx[fl] * (std::fabs(q[j]) / donor) / max_courant);
    }
    f.courant = cmax;
    // Diffusion across the faces from the block's nodes to the next node.
    const double* depth = rs.chan_node_depth.link_data(li);
    const double* top = rs.topw.link_data(li);
    // The diffusivity is the face's law at the levels of the state,
    // D = K / (2 T sqrt(S)) (K the conveyance of the node the water
    // leaves), not |Q| / (2 T S) with the node flow of the last
    // sub-step: on water rocking from node to node the predictor and
    // corrector flows cancel in that average, while the law moves the
    // water as fast as ever. The block's largest D squared, m4/s2, takes
    // one square root.
    const double* kc = rs.conv.link_data(li);
    double largest = 0.0;
    for (int j = k.first; j <= std::min(k.last, n - 1); ++j) {
        const double width = std::min(top[j], top[j + 1]);
        if (!(width > kZero)) continue;
        const double drop = (bed[j] + depth[j]) - (bed[j + 1] + depth[j + 1]);   // m
        const double slope = std::fabs(drop) / dx;
        if (slope < kDiffusionSlopeFloor) continue;
        const double donor = drop >= 0.0 ? kc[j] : kc[j + 1];   // conveyance, m3/s
        if (!(donor > kZero) || film_at(rs, drop >= 0.0 ? j : j + 1, l)) continue;
        const double d = donor / (2.0 * width);   // m2/s at a unit slope
        largest = std::max(largest, d * d / slope);
    }
    if (largest > 0.0) {
        const double diffusivity = std::sqrt(largest);   // m2/s
        f.diffusion = diffusivity * dt / (dx * dx) / kMaxDiffusionNumber;
    }
    // The faces below the block's nodes flatter than that floor, and the
    // junction faces to the next link, which set no limit: their diffusion
    // number per second of sub-step, from which the sub-step takes them
    // implicitly when it passes the limit.
    double* stiffness = rs.face_stiffness.link_data(li);
    for (int j = k.first; j <= k.last; ++j) {
        stiffness[j] = 0.0;
        node_ref down;
        double length = 0.0;
        if (!face_below(rs, l, j, down, length)) continue;
        const node_ref up{l, j};
        const double drop = level_at(rs, up) - level_at(rs, down);   // m
        const bool level = std::fabs(drop) / length < kDiffusionSlopeFloor;
        if (down.link == l && !level) continue;
        // On a level face the flow may turn within the sub-step: the larger
        // conveyance of the two nodes (those holding more than a film)
        // decides; a steeper junction face has that of the node the water
        // leaves, as the law.
        double conveyance = 0.0;   // m3/s
        const node_ref donor = drop >= 0.0 ? up : down;
        for (const node_ref n : {up, down})
            if ((level || (n.link == donor.link && n.node == donor.node)) && !film_at(rs, n.node, n.link))
                conveyance = std::max(conveyance, rs.conv(ix(n.node), ix(n.link)));
        if (!(conveyance > kZero)) continue;
        stiffness[j] = stiff_face_rate(conveyance, drop, length,
                                       node_top_width(rs, l, j) * dx,
                                       node_top_width(rs, down.link, down.node) * rs.dx[ix(down.link)]);
        ++f.flat_faces;
    }
}

// Continuity of nodes first..last of routed link l over a sub-step of dt
// seconds with the node flows `flows` (m3/s): writes their new flow areas
// into `areas` (m2) and adds the volumes to `out`. start and end are the
// Julian times (days) of the sub-step (see update_node_areas).
void update_nodes(run_state& rs, const node_array& flows, node_array& areas, double dt,
                  double start, double end, int l, int first, int last, node_update_volumes& out) {
    const size_t li = ix(l);
    const bool xy_points = same_shape(rs.xy_stream_q, areas);
    const bool exchange = exchange_on(rs);
    const bool point_sources = !rs.stream_pointsource.empty();
    const bool point_inputs = rs.chan_points_on && same_shape(rs.chan_point_q, areas);
    // The point volumes of the sub-step being tried, for the constituents
    // (chan_point_try is sized by the caller).
    const bool point_volumes = point_inputs && rs.chan_con_trans && same_shape(rs.chan_point_try, areas);
    const int n = rs.nx[li];
    const double dx = rs.dx[li];
    const double* lat = rs.qlat.link_data(li);
    const double* q = flows.link_data(li);
    double* a = areas.link_data(li);
    double* riv = exchange ? rs.qriv.link_data(li) : nullptr;
    for (int j = first; j <= last; ++j) {
        const double A = dx * lat[j] * dt;
        double B;
        if (j == 1) {
            if (rs.ndep[li] > 0) {
                double in = 0.0;
                for (int k = 1; k <= rs.ndep[li]; ++k) {
                    const int u = rs.uslinks[li][ix(k)];
                    if (u >= 1 && u <= rs.links) in += flows(ix(rs.nx[ix(u)]), ix(u));
                }
                B = A + dt * in - dt * q[1];
            } else {
                // A head link is fed first_order_chan_q, booked as a channel point input.
                const double fed = rs.first_order_chan_q * dt;
                B = A + fed - q[1] * dt;
                if (fed > 0.0)
                    out.point_in += fed;
                else
                    out.point_out += -fed;
            }
        } else {
            B = A + (q[j - 1] - q[j]) * dt;
        }
        const bool held_outlet = rs.head_bound && l == rs.links && j == n;
        if (held_outlet) B = 0.0;
        if (point_sources) {
            time_series* s = rs.stream_pointsource(ix(j), li);
            if (s != nullptr) {
                const double v = end > start ? time_series_integral(start, end, s) * kSecondsPerDay
                                             : dt * time_series_value(start, s);   // m3
                B += v;
                if (v > 0.0)
                    out.point_in += v;
                else
                    out.point_out += -v;
            }
        }
        if (xy_points) {
            // Outer model discharge at a stream XY boundary point of this node.
            const double q_xy = rs.xy_stream_q(ix(j), li);   // m3/s
            if (std::fabs(q_xy) > kZero) {
                double v = dt * q_xy;                        // m3
                // An outer withdrawal takes at most the water the node holds.
                if (v < 0.0) v = -std::min(-v, std::max(B + dx * a[j], 0.0));
                B += v;
                out.xy_boundary += v;
            }
        }
        if (point_inputs) {
            double v = dt * rs.chan_point_q(ix(j), li);
            if (v < 0.0 && !held_outlet) {
                // A withdrawal takes at most the water the node holds.
                const double taken = std::min(-v, std::max(B + dx * a[j], 0.0));
                out.point_unmet += -v - taken;
                v = -taken;
            }
            // The held outlet passes its point input on with the outlet flow.
            if (!held_outlet) B += v;
            if (point_volumes) rs.chan_point_try(ix(j), li) = held_outlet ? 0.0 : v;
            if (v > 0.0)
                out.point_in += v;
            else
                out.point_out += -v;
        }
        if (exchange) {
            if (riv[j] * dt * dx + B + dx * a[j] < 0.0 && riv[j] < 0.0) {
                riv[j] = B < 0.0 ? -(B + dx * a[j]) / (dx * dt) : -a[j] / dt;
            }
            if (!held_outlet) a[j] = (B + dt * riv[j] * dx + dx * a[j]) / dx;
        } else {
            a[j] = (B + dx * a[j]) / dx;
        }
        if (A > 0.0)
            out.lateral_in += A;
        else
            out.lateral_out += A;
    }
}

void add_volumes(node_update_volumes& to, const node_update_volumes& v) {
    to.lateral_in += v.lateral_in;
    to.lateral_out += v.lateral_out;
    to.xy_boundary += v.xy_boundary;
    to.point_in += v.point_in;
    to.point_out += v.point_out;
    to.point_unmet += v.point_unmet;
}

// Sets negative areas of a block to 0; gives the smallest area before.
double clear_negative_block(node_array& areas, const node_block& k) {
    double smallest = 0.0;
    double* a = areas.link_data(ix(k.link));
    for (int j = k.first; j <= k.last; ++j) {
        smallest = std::min(smallest, a[j]);
        if (a[j] < 0.0) a[j] = 0.0;
    }
    return smallest;
}

// Copies `from` into `to` on the nodes of a block.
void copy_block(const node_array& from, node_array& to, const node_block& k) {
    const double* f = from.link_data(ix(k.link));
    std::copy(f + k.first, f + k.last + 1, to.link_data(ix(k.link)) + k.first);
}

// qp = (qp_last + qp_iter) / 2 on the nodes of a block.
void average_block(run_state& rs, const node_block& k) {
    const size_t li = ix(k.link);
    const double* a = rs.qp_last.link_data(li);
    const double* b = rs.qp_iter.link_data(li);
    double* q = rs.qp.link_data(li);
    for (int j = k.first; j <= k.last; ++j) q[j] = 0.5 * (a[j] + b[j]);
}

// Nodes of the structure and lake links whose flows the routing sets (the
// links that are neither routed nor overtaken): structure links nodes
// 1..max(nx, 2), lake links 1..nx. body(link, last) for each.
template <class Body>
void each_special_link(const run_state& rs, const Body& body) {
    for (int l = 1; l <= rs.links; ++l) {
        const int type = rs.ltype[ix(l)];
        if (routed_link(type) || is_overtaken(type)) continue;
        const int n = is_structure(type) ? std::max(rs.nx[ix(l)], 2) : rs.nx[ix(l)];
        body(l, std::min(n, static_cast<int>(rs.qp.rows()) - 1));
    }
}

// qp = (qp_last + qp_iter) / 2 on the structure and lake links.
void average_special(run_state& rs) {
    each_special_link(rs, [&](int l, int n) {
        for (int j = 1; j <= n; ++j) rs.qp(ix(j), ix(l)) = 0.5 * (rs.qp_last(ix(j), ix(l)) + rs.qp_iter(ix(j), ix(l)));
    });
}

// `from` into each of `to` on the structure and lake links' nodes.
void copy_special(run_state& rs, const node_array& from, std::initializer_list<node_array*> to) {
    each_special_link(rs, [&](int l, int n) {
        for (node_array* t : to)
            for (int j = 1; j <= n; ++j) (*t)(ix(j), ix(l)) = from(ix(j), ix(l));
    });
}

// The section findings of a phase, joined: the fault of the earliest pass,
// of the first block among those of that pass; a node above its table in
// any block.
section_finding join_sections(const std::vector<block_finding>& found) {
    section_finding out;
    int pass = 0;
    for (const block_finding& f : found) {
        if (f.section.table_exceeded) out.table_exceeded = true;
        if (f.section.fault == section_fault::none) continue;
        if (out.fault == section_fault::none || f.section_pass < pass) {
            out.fault = f.section.fault;
            out.node = f.section.node;
            out.link = f.section.link;
            pass = f.section_pass;
        }
    }
    return out;
}

// Flow, outlet and output-point volumes of an accepted sub-step; the
// nodes' flow volumes, per block, are booked by the caller.
void book_flow_volumes(run_state& rs, double dt, route_volumes& v) {
    const bool constituents = rs.chan_con_trans && same_shape(rs.qp_vol, rs.qp);
    const bool sediment = rs.channel_sediment && same_shape(rs.qp_vol_sed, rs.qp);
    if (constituents || sediment) {
        // Wash load and dissolved constituents also cross structure and
        // lake links: their face volumes are kept too.
        for (int l = 1; l <= rs.links; ++l) {
            const int type = rs.ltype[ix(l)];
            if (!is_structure(type) && !is_lake(type)) continue;
            const double* q = rs.qp.link_data(ix(l));
            for (int j = 1; j <= rs.nx[ix(l)]; ++j) {
                if (constituents) rs.qp_vol(ix(j), ix(l)) += dt * q[j];
                if (sediment) rs.qp_vol_sed(ix(j), ix(l)) += dt * q[j];
            }
        }
    }
    const size_t L = ix(rs.links);
    v.outlet += dt * rs.qp(ix(rs.nx[L]), L);
    if (rs.hyd_locations_on) {
        const bool rows = rs.hyd_point_row_volume.size() == rs.hyd_point_volume.size();
        for (int k = 1; k <= rs.num_hyd_locations; ++k) {
            if (ix(k) >= rs.hyd_point_volume.size() || ix(k) >= rs.hlink.size() ||
                ix(k) >= rs.hnode.size())
                break;
            const int node = rs.hnode[ix(k)], link = rs.hlink[ix(k)];
            if (!rs.qp.has(node, link)) continue;
            const double v = dt * rs.qp(ix(node), ix(link));   // m3
            rs.hyd_point_volume[ix(k)] += v;
            if (rows) rs.hyd_point_row_volume[ix(k)] += v;
        }
        if (rows) rs.hyd_point_row_seconds += dt;
    }
}

// The flow volumes of a block's nodes in an accepted sub-step, m3.
void book_block_flow_volumes(run_state& rs, const node_block& k, double dt) {
    const bool constituents = rs.chan_con_trans && same_shape(rs.qp_vol, rs.qp);
    const bool sediment = rs.channel_sediment && same_shape(rs.qp_vol_sed, rs.qp);
    const double* q = rs.qp.link_data(ix(k.link));
    for (int j = k.first; j <= k.last; ++j) {
        if (constituents) rs.qp_vol(ix(j), ix(k.link)) += dt * q[j];
        if (sediment) rs.qp_vol_sed(ix(j), ix(k.link)) += dt * q[j];
    }
}

// Each segment's share of the accepted exchange (its rate scaled as its node
// was limited) goes to its cell's exchange volume, m3 (+ aquifer to channel).
void book_exchange_volumes(run_state& rs, double dt) {
    // Sized here too when no water table or aquifer set it up (losses to dry ground).
    if (rs.gw_chan_exchange_vol.size() <= ix(rs.GNUM))
        rs.gw_chan_exchange_vol.assign(ix(rs.GNUM) + 1, 0.0);
    for (int k = 1; k <= rs.num_stream_cells; ++k) {
        for (int g = 1; g <= rs.gst_ncellsingrid[ix(k)]; ++g) {
            const int L = rs.gst_link[ix(k)][ix(g)], j = rs.gst_node[ix(k)][ix(g)];
            const int c = rs.gst_gnum[ix(k)][ix(g)];
            if (L < 1 || L > rs.links || c < 1 || c > rs.GNUM || !routed_link(rs.ltype[ix(L)]))
                continue;
            double& s = rs.gst_qriv[ix(k)][ix(g)];
            if (j < 1 || j > rs.nx[ix(L)]) {
                s = 0.0;
                continue;
            }
            const double before = rs.qriv_old(ix(j), ix(L));
            s = std::fabs(before) < kZero ? 0.0 : s * rs.qriv(ix(j), ix(L)) / before;
            const double v = rs.dx[ix(L)] * s * dt * rs.gst_pct[ix(k)][ix(g)];   // m3
            rs.gw_chan_exchange_vol[ix(c)] += v;
            // The channel constituents move the mass of this water.
            if (rs.chan_con_trans && ix(k) < rs.gst_Vriv.size() && ix(g) < rs.gst_Vriv[ix(k)].size())
                rs.gst_Vriv[ix(k)][ix(g)] += v;
        }
    }
}

// The point volumes of an accepted sub-step go to the channel step's, m3,
// for the channel constituents.
void book_point_volumes(run_state& rs) {
    if (!rs.chan_points_on || !rs.chan_con_trans || !same_shape(rs.chan_point_try, rs.area)) return;
    if (!same_shape(rs.chan_point_vol, rs.area)) rs.chan_point_vol.assign(rs.area.rows(), rs.area.cols(), 0.0);
    for (int l = 1; l <= rs.links; ++l) {
        if (!routed_link(rs.ltype[ix(l)])) continue;
        for (int j = 1; j <= rs.nx[ix(l)]; ++j) {
            rs.chan_point_vol(ix(j), ix(l)) += rs.chan_point_try(ix(j), ix(l));
            rs.chan_point_try(ix(j), ix(l)) = 0.0;
        }
    }
}


// Each link's place (1..links) in an order of the links in which every link
// comes after the links that drain into it (by the downstream links); links
// of a loop, which set-up refuses, come last in link order.
std::vector<int> links_from_heads(const run_state& rs) {
    const int L = rs.links;
    std::vector<int> rank(ix(L) + 1, 0), above(ix(L) + 1, 0), ready;
    auto below = [&](int l) {
        const int d = rs.dslink[ix(l)];
        return d >= 1 && d <= L && d != l ? d : 0;
    };
    for (int l = 1; l <= L; ++l)
        if (below(l) != 0) ++above[ix(below(l))];
    for (int l = 1; l <= L; ++l)
        if (above[ix(l)] == 0) ready.push_back(l);
    int next = 0;
    for (size_t k = 0; k < ready.size(); ++k) {
        const int l = ready[k];
        rank[ix(l)] = ++next;
        const int d = below(l);
        if (d != 0 && --above[ix(d)] == 0) ready.push_back(d);
    }
    for (int l = 1; l <= L; ++l)
        if (rank[ix(l)] == 0) rank[ix(l)] = ++next;
    return rank;
}

// A phase of the sweep: body(block, finding) on every block, each finding
// cleared first.
template <class Body>
void run_phase(network_sweep& sweep, std::vector<block_finding>& found, const Body& body) {
    sweep.each_block([&](int b) {
        block_finding& f = found[ix(b)];
        f = block_finding{};
        body(sweep.block(b), f);
    });
}

// Reports what the node hydraulics of the last phase met; false after a stop.
bool sections_sound(run_state& rs, const std::vector<block_finding>& found) {
    return report_section_finding(rs, join_sections(found));
}

// Reports an outlet slope the last phase met; false after a stop.
bool outlet_sound(const std::vector<block_finding>& found) {
    for (const block_finding& f : found) {
        if (!f.outlet_slope) continue;
        report_outlet_slope();
        return false;
    }
    return true;
}

// The flat faces of `flat_blocks` that a sub-step of dt_try seconds takes
// implicitly, gathered into `stiff` (ordered by the links' `rank`).
void gather_stiff_faces(run_state& rs, const network_sweep& sweep,
                        const std::vector<int>& flat_blocks, const std::vector<int>& rank,
                        double dt_try, stiff_faces& stiff) {
    stiff.clear();
    for (int b : flat_blocks) {
        const node_block& k = sweep.block(b);
        const double* stiffness = rs.face_stiffness.link_data(ix(k.link));
        for (int j = k.first; j <= k.last; ++j) {
            if (!(stiffness[j] * dt_try > kMaxDiffusionNumber)) continue;
            node_ref down;
            double length = 0.0;
            if (!face_below(rs, k.link, j, down, length)) continue;
            const node_ref up{k.link, j};
            const double drop = level_at(rs, up) - level_at(rs, down);   // m
            // The law's conveyance: the node the water leaves; none from a film.
            const node_ref donor = drop >= 0.0 ? up : down;
            const double conveyance =
                film_at(rs, donor.node, donor.link) ? 0.0 : rs.conv(ix(donor.node), ix(donor.link));
            stiff.add(up, down, length, drop, conveyance);
        }
    }
    if (!stiff.empty()) stiff.prepare(rs, rank);
    rs.chan_stiff_faces += stiff.count();
}

// The stiff faces' flows (m3/s) in `flows` for the sub-step dt_try (s) from
// Julian time t0 to t1 (days), every other flow of their nodes as `flows`
// holds it; `inflow` is scratch for each stiff node's inflow (m3/s) from
// everything but those faces.
void solve_stiff_faces(run_state& rs, stiff_faces& stiff, std::vector<double>& inflow,
                       node_array& flows, double dt_try, double t0, double t1) {
    if (stiff.empty()) return;
    stiff.clear_flows(flows);
    const std::vector<node_ref>& nodes = stiff.nodes();
    inflow.resize(nodes.size());
    for (size_t i = 0; i < nodes.size(); ++i) {
        const size_t j = ix(nodes[i].node), l = ix(nodes[i].link);
        const double start_area = rs.area_try_start(j, l);   // m2
        rs.stiff_scratch(j, l) = start_area;
        node_update_volumes ignored;
        update_nodes(rs, flows, rs.stiff_scratch, dt_try, t0, t1, nodes[i].link, nodes[i].node,
                     nodes[i].node, ignored);
        inflow[i] = (rs.stiff_scratch(j, l) - start_area) * rs.dx[l] / dt_try;
    }
    if (exchange_on(rs)) rs.qriv = rs.qriv_old;   // the update limits the seepage it takes
    stiff.solve(inflow, dt_try, flows);
    // An outlet held by the stream head boundary passes on what reaches it.
    const int L = rs.links;
    if (rs.head_bound && routed_link(rs.ltype[ix(L)]) && rs.nx[ix(L)] >= 1)
        channel_node_flows(rs, flows, L, rs.nx[ix(L)], rs.nx[ix(L)]);
}

// Checks every block's state for a sub-step of dt_start seconds and gathers
// the largest Courant and diffusion numbers at dt_start; with `flows_ready`
// the node flows of the start state go into qp_last too. 0, or -1 after a
// stop.
int check_substep_start(run_state& rs, network_sweep& sweep, std::vector<block_finding>& found,
                        double dt_start, double max_courant, bool flows_ready, double& courant,
                        double& diffusion) {
    run_phase(sweep, found, [&](const node_block& k, block_finding& f) {
        check_block(rs, k, dt_start, max_courant, f);
        if (flows_ready && f.check == 0)
            f.outlet_slope = !channel_node_flows(rs, rs.qp_last, k.link, k.first, k.last);
    });
    courant = 0.0;
    diffusion = 0.0;
    for (int b = 0; b < sweep.blocks(); ++b) {
        const block_finding& f = found[ix(b)];
        if (f.check != 0) {
            const int l = sweep.block(b).link, j = f.check_node;
            if (f.check == 1) {
                chan_say(
                    "In ex_flow_route 1:  cross-sectional area is not a number at link %d "
                    "node %d\n",
                    l, j);
                rs.area(ix(j), ix(l)) = 0.0;
                rs.yp(ix(j), ix(l)) = rs.bel(ix(j), ix(l));
                chan_fail();
            } else {
                chan_say("in ex_flow_route 2, negative depth at link %d node %d\n", l, j);
                stop("program stopped.\n");
            }
            return -1;
        }
        courant = std::max(courant, f.courant);
        diffusion = std::max(diffusion, f.diffusion);
    }
    if (flows_ready && !outlet_sound(found)) return -1;
    return 0;
}

// The sub-step (s) cut from dt so that it keeps the diffusion number (down to
// its shortest sub-step), the Courant number (`courant` and `diffusion` are
// those at dt_start, s) and the overbank share below their limits.
double limit_substep(run_state& rs, double dt, double dt_start, double courant,
                     double diffusion) {
    if (diffusion >= 1.0 && dt > kShortestDiffusionStep) {
        dt = std::max(dt / std::floor(diffusion + 1.0), kShortestDiffusionStep);
    }
    const double ratio = courant * dt / dt_start;   // the Courant number at the new dt
    if (ratio >= 1.0) dt = dt / std::floor(ratio + 1.0);
    // Overbank flow moves no segment's water above the crest faster than
    // its share per sub-step (down to the shortest sub-step).
    if (rs.overbank_flow) {
        const double limit = overbank_rates(rs);
        if (dt > limit) dt = std::min(dt, std::max(limit, kShortestOverbankStep));
    }
    return dt;
}

// The predictor-corrector passes (at most `iterations`) of a try of the
// sub-step dt (s) from Julian time sub_start to sub_end (days); `step` gets
// the booked volumes of the last pass. 0 when the try stands, 1 when it must
// be retried shorter (an area fell below the retry area), -1 after a stop.
int predict_correct(run_state& rs, network_sweep& sweep, std::vector<block_finding>& found,
                    stiff_faces& stiff, std::vector<double>& inflow, double dt, double sub_start,
                    double sub_end, int iterations, bool flows_ready, bool state_from_area,
                    bool accept_in_last_phase, node_update_volumes& step) {
    double change = 1.0;
    for (int it = 0; change > kChangeTolerance && it < iterations; ++it) {
        if (it > 0) {
            run_phase(sweep, found, [&](const node_block& k, block_finding& f) { section_block(rs, rs.area, k, f, 1); });
            if (!sections_sound(rs, found)) return -1;
        }
        // Predictor: the flows of the state move the start areas.
        if (special_link_flows(rs, rs.qp_last, dt, sub_start, sub_end) < 0) return -1;
        if (flows_ready) {
            structure_inflows(rs, rs.qp_last);
        } else {
            run_phase(sweep, found, [&](const node_block& k, block_finding& f) {
                f.outlet_slope = !channel_node_flows(rs, rs.qp_last, k.link, k.first, k.last);
            });
            if (!outlet_sound(found)) return -1;
        }
        solve_stiff_faces(rs, stiff, inflow, rs.qp_last, dt, sub_start, sub_end);
        if (exchange_on(rs)) rs.qriv = rs.qriv_old;
        // The start state needs no new hydraulics when they are still those of its areas.
        const bool fresh = it == 0 && state_from_area;
        run_phase(sweep, found, [&](const node_block& k, block_finding& f) {
            copy_block(rs.area_try_start, rs.area, k);
            copy_block(rs.area_try_start, rs.area_iter, k);
            if (!fresh) section_block(rs, rs.area_iter, k, f, 1);
            if (f.section.fault != section_fault::none) return;
            node_update_volumes predicted;   // not booked
            update_nodes(rs, rs.qp_last, rs.area_iter, dt, sub_start, sub_end, k.link,
                         k.first, k.last, predicted);
            clear_negative_block(rs.area_iter, k);
            section_block(rs, rs.area_iter, k, f, 2);
        });
        if (!sections_sound(rs, found)) return -1;
        // Corrector: the mean of both states' flows moves the start areas.
        if (special_link_flows(rs, rs.qp_iter, dt, sub_start, sub_end) < 0) return -1;
        run_phase(sweep, found, [&](const node_block& k, block_finding& f) {
            f.outlet_slope = !channel_node_flows(rs, rs.qp_iter, k.link, k.first, k.last);
            average_block(rs, k);
        });
        if (!outlet_sound(found)) return -1;
        average_special(rs);
        solve_stiff_faces(rs, stiff, inflow, rs.qp, dt, sub_start, sub_end);
        if (exchange_on(rs)) rs.qriv = rs.qriv_old;
        run_phase(sweep, found, [&](const node_block& k, block_finding& f) {
            update_nodes(rs, rs.qp, rs.area, dt, sub_start, sub_end, k.link, k.first, k.last,
                         f.volumes);
            const double* a = rs.area.link_data(ix(k.link));
            const double* b = rs.area_iter.link_data(ix(k.link));
            for (int j = k.first; j <= k.last; ++j) {
                f.change = std::max(f.change, std::fabs(a[j] - b[j]));
                f.smallest = std::min(f.smallest, a[j]);
            }
            if (accept_in_last_phase && !(f.smallest < kRetryArea)) {
                clear_negative_block(rs.area, k);
                section_block(rs, rs.area, k, f, 1);
            }
        });
        step = node_update_volumes();
        change = 0.0;
        double smallest = 0.0;
        for (const block_finding& f : found) {
            add_volumes(step, f.volumes);
            change = std::max(change, f.change);
            smallest = std::min(smallest, f.smallest);
        }
        if (smallest < kRetryArea) return 1;
    }
    return 0;
}

// Puts back the state saved at the start of the sub-step for a shorter try
// (areas, flows, seepage, overbank exchange and their hydraulics); false
// after a stop.
bool restore_substep_start(run_state& rs, network_sweep& sweep, std::vector<block_finding>& found) {
    if (exchange_on(rs)) rs.qriv = rs.qriv_old;
    if (rs.overbank_flow) {
        rs.qlat = rs.qlat_old;
        rs.ov_depth = rs.ov_depth_copy;
    }
    copy_special(rs, rs.qp_old, {&rs.qp, &rs.qp_last, &rs.qp_iter});
    run_phase(sweep, found, [&](const node_block& k, block_finding& f) {
        copy_block(rs.area_try_start, rs.area, k);
        copy_block(rs.qp_old, rs.qp, k);
        copy_block(rs.qp_old, rs.qp_last, k);
        copy_block(rs.qp_old, rs.qp_iter, k);
        section_block(rs, rs.area, k, f, 1);
    });
    return sections_sound(rs, found);
}

// Books the accepted sub-step of dt seconds (of the channel step dt_c, s):
// lake, exchange, point, overbank (`banks`, m3) and flow volumes, and the
// node update's volumes `step` (m3) into `v` and the run's totals.
void book_substep(run_state& rs, network_sweep& sweep, double dt, double dt_c, bool lakes,
                  bool block_flow_volumes, const lateral_volumes& banks,
                  const node_update_volumes& step, route_volumes& v) {
    if (lakes) book_lake_volumes(rs, dt);
    if (exchange_on(rs)) book_exchange_volumes(rs, dt);
    book_point_volumes(rs);
    if (rs.overbank_flow) {
        book_overbank_substep(rs, dt, dt_c);
        v.overbank_gain += banks.boundary_gain;
        v.overbank_loss += banks.boundary;
    }
    if (block_flow_volumes) {
        const double dt_book = dt;
        sweep.each_block([&](int b) { book_block_flow_volumes(rs, sweep.block(b), dt_book); });
    }
    book_flow_volumes(rs, dt, v);
    v.lateral_in += step.lateral_in;
    v.lateral_out += step.lateral_out;
    v.xy_boundary += step.xy_boundary;
    rs.vol_stream_point_sources += step.point_in;
    rs.vol_stream_point_sinks += step.point_out;
    rs.vol_stream_point_unmet += step.point_unmet;
}

// The sub-steps of a channel step of dt_c seconds from Julian time `start`
// (below 0: rs.time - dt_c), run by the lead of the sweep's team. Returns the
// stream-aquifer exchange result, or -1 after a stop.
int route_substeps(run_state& rs, network_sweep& sweep, std::vector<block_finding>& found,
                   const std::vector<int>& rank, double dt_c, route_volumes& v,
                   const int* boundary_type, double start, int iterations, bool lakes) {
    // With one corrector pass the last phase of a try also takes the accepted
    // sub-step's negative areas and hydraulics (a retry puts the start back).
    const bool accept_in_last_phase = iterations == 1;
    const bool block_flow_volumes = (rs.chan_con_trans && same_shape(rs.qp_vol, rs.qp)) ||
                                    (rs.channel_sediment && same_shape(rs.qp_vol_sed, rs.qp));

    // The flat faces a sub-step takes implicitly, the blocks that hold flat
    // faces, and each stiff node's inflow from everything but those faces.
    stiff_faces stiff;
    std::vector<int> flat_blocks;
    std::vector<double> inflow;   // m3/s

    const double max_courant = rs.max_courant_number;
    int exchange_result = 0;
    double remaining = dt_c;
    double dt = dt_c;
    // Julian times (days) of the step's start and of the start of the
    // sub-step being tried: each sub-step starts where the last one ended.
    const double step_start = start >= 0.0 ? start : rs.time - dt_c / kSecondsPerDay;
    double sub_start = step_start;
    // Set while depths, levels and conveyances were last computed from `area`
    // as it stands (true after every accepted or restored sub-step).
    bool state_from_area = false;
    while (remaining > kZero) {
        // After a cut the sub-step grows again, doubling at most per sub-step,
        // so one short passage does not hold the rest of the channel step.
        if (remaining < dt_c) dt = std::min(remaining, kSubStepGrowth * dt);
        // The sub-step keeps both numbers below their limits (the diffusion
        // number down to its shortest sub-step).
        const double dt_start = dt;
        if (rs.chan_first_substep) {
            rs.qp_last = rs.qp;
            rs.qp_iter = rs.qp;
            rs.chan_first_substep = 0;
        }
        // Without a second corrector pass or the aquifer's exchange (which
        // the held outlet passes on) the node flows of the start state are
        // those the first try's predictor takes: the check takes them too,
        // a meeting of the threads fewer.
        bool flows_ready = iterations == 1 && !exchange_on(rs);
        double courant = 0.0, diffusion = 0.0;
        if (check_substep_start(rs, sweep, found, dt_start, max_courant, flows_ready, courant,
                                diffusion) < 0)
            return -1;
        flat_blocks.clear();
        for (int b = 0; b < sweep.blocks(); ++b)
            if (found[ix(b)].flat_faces > 0) flat_blocks.push_back(b);
        copy_special(rs, rs.qp, {&rs.qp_old});
        dt = limit_substep(rs, dt, dt_start, courant, diffusion);

        if (exchange_on(rs)) {
            exchange_result = exchange_channel_aquifer(rs);
            if (error_record.code != 0) {
                chan_fail();
                return -1;
            }
            rs.qriv_old = rs.qriv;
        }
        if (rs.overbank_flow) {
            rs.qlat_old = rs.qlat;
            rs.ov_depth_copy = rs.ov_depth;
        }

        node_update_volumes step;
        lateral_volumes banks;   // overbank water of head-boundary cells in the sub-step
        double sub_end = sub_start;   // Julian days
        for (;;) {
            if (dt < kSmallestStep) {
                chan_say("The channel routing time step is getting really small\n");
                chan_say("less than 1/1000 of a second\n");
                chan_say("Reduce the model time step and/or MAX_COURANT_NUMBER (default=0.04) \n");
                stop("Program stopped.\n");
                return -1;
            }
            remaining -= dt;
            if (remaining <= kFoldRemainder) {
                dt += remaining;
                remaining = 0.0;
            }
            // Julian time at the end of this sub-step; its start is sub_start.
            sub_end = remaining > 0.0 ? step_start + (dt_c - remaining) / kSecondsPerDay : rs.time;
            banks = lateral_volumes();
            if (rs.overbank_flow) {
                rs.ov_depth = rs.ov_depth_copy;
                rs.qlat = rs.qlat_org;
                banks = overbank_exchange(rs, dt, boundary_type);
            }
            gather_stiff_faces(rs, sweep, flat_blocks, rank, dt, stiff);
            const int tried = predict_correct(rs, sweep, found, stiff, inflow, dt, sub_start,
                                              sub_end, iterations, flows_ready, state_from_area,
                                              accept_in_last_phase, step);
            if (tried < 0) return -1;
            if (tried == 0) break;
            ++rs.chan_retries;
            flows_ready = false;   // the stiff faces of the try overwrote some
            remaining += dt;
            // The state saved at the start of the sub-step, put back.
            if (!restore_substep_start(rs, sweep, found)) return -1;
            state_from_area = true;
            dt *= 0.5;
        }

        // The sub-step stands: its new areas' hydraulics (unless the last
        // phase took them), then its books.
        if (!accept_in_last_phase) {
            run_phase(sweep, found, [&](const node_block& k, block_finding& f) {
                clear_negative_block(rs.area, k);
                section_block(rs, rs.area, k, f, 1);
            });
        }
        if (!sections_sound(rs, found)) return -1;
        state_from_area = true;
        book_substep(rs, sweep, dt, dt_c, lakes, block_flow_volumes, banks, step, v);
        ++rs.chan_substeps;
        sub_start = sub_end;
    }
    return exchange_result;
}

}  // namespace

node_update_volumes update_node_areas(run_state& rs, const node_array& flows, node_array& areas,
                                      double dt, double dt_c, double start, double end) {
    (void)dt_c;  // the XY volume Q x dt_c of a step enters as dt / dt_c of it per sub-step: Q x dt
    node_update_volumes out;
    if (rs.chan_points_on && rs.chan_con_trans && same_shape(rs.chan_point_q, areas) &&
        !same_shape(rs.chan_point_try, areas))
        rs.chan_point_try.assign(areas.rows(), areas.cols(), 0.0);
    for (int l = 1; l <= rs.links; ++l) {
        if (!routed_link(rs.ltype[ix(l)])) continue;
        update_nodes(rs, flows, areas, dt, start, end, l, 1, rs.nx[ix(l)], out);
    }
    return out;
}

bool check_channel_routing_settings(run_state& rs) {
    if (rs.max_courant_number > 0.0) return true;
    chan_say(
        "\nError: the card max_courant_number gives %g; the largest channel Courant number must be "
        "above 0.\n",
        rs.max_courant_number);
    chan_fail();
    return false;
}

int ex_flow_route(run_state& rs, double dt_c, route_volumes& v, const int* boundary_type, double start) {
    v = route_volumes{};
    if (!network_ready(rs)) return 0;
    if (!check_channel_routing_settings(rs)) return -1;
    ensure_work_arrays(rs);
    const bool lakes = rs.channel_lakes && same_shape(rs.pct_flooded, rs.area) &&
                       rs.lake2link.size() > ix(rs.links) && rs.lake_mask.size() > ix(rs.GNUM);
    // Corrector passes of a sub-step: a second one where overbank flow or the
    // lakes change the nodes' water within it. What the water carries never
    // adds one: the water answer is the same with and without it.
    const int iterations = (rs.overbank_flow || rs.channel_lakes) ? 2 : 1;
    if (rs.channel_lakes && rs.chan_con_trans) rs.lake_volume_last_chan = rs.lake_volume;

    if (lakes) {
        compute_flooded_shares(rs);
        capture_nodes(rs);
        if (dt_c > kZero) move_taken_lateral_to_lakes(rs, dt_c, v);
        if (!release_nodes(rs)) return -1;
    }
    if (dt_c <= kZero) return 0;
    // Lateral inflow of the step without the overbank flow, which each sub-step adds.
    if (rs.overbank_flow) rs.qlat_org = rs.qlat;

    network_sweep sweep;
    sweep.plan(rs);
    std::vector<block_finding> found(ix(sweep.blocks()));
    const std::vector<int> rank = links_from_heads(rs);
    int result = 0;
    sweep.hold([&] {
        result = route_substeps(rs, sweep, found, rank, dt_c, v, boundary_type, start, iterations,
                                lakes);
    });
    return result;
}
