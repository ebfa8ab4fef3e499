// Lateral exchange between the overland grid and the channel nodes.
//
// Each grid-stream segment ties a share p of a stream cell to one node of one
// link, along p x dx of the reach. Water passes over both banks as a
// broad-crested weir, W(h) = 3.40978982734 h^1.5 p dx (m3/s; twice the
// coefficient 1.705 of one bank), reduced for a submerged crest. Where the
// water stands high on both sides the flow is limited by Manning flow across
// half a cell, and flow out of the channel by critical flow over the crest.
// Overbank flow moves sub-step by sub-step of the channel routing, within the
// water that can cross before the levels on both sides meet; so does the
// overland flow across the faces of the stream cells flooded from their
// nodes (bank faces), whose levels the banks tie to the channel's.
// Water that enters the channel leaves the cell, water that leaves the channel
// goes onto the cell, so the exchange conserves the sum of both.
#include "channel/lateral_inflow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "channel/channel_records.h"
#include "core/index.h"
#include "overland/depth_power.h"
#include "overland/laws/manning.h"
#include "state/run_state.h"

namespace {

constexpr double kZero = 1e-16;                   // depths and volumes at or below count as zero
constexpr double kWeirBothBanks = 3.40978982734;  // weir coefficient of both banks, m^0.5/s
constexpr double kSubmergedRatio = 0.66;    // downstream / upstream head above which Manning limits
constexpr double kCriticalFactor = 0.8944;  // critical-flow bound factor, -
constexpr double kGravity = 9.81;           // m/s2
constexpr double kSurfaceSlack =
    1e-12;  // cell surface above the channel level that is taken back, m

// Flow area (m2) of node (n, l) with its water at level y (m); the node
// hydraulics of a trapezoid or break-point node for a set level.
double node_area_at_level(const run_state& rs, int n, int l, double y) {
    const size_t ni = ix(n), li = ix(l);
    double depth = y - rs.bel(ni, li);
    if (!(depth > 0.0)) return 0.0;
    const int type = rs.ltype[li];
    if (type & kLtTrapezoid) {
        return (rs.bottom(ni, li) + rs.sslope(ni, li) * depth) * depth;
    }
    if (!(type & kLtBreakpoint)) return 0.0;
    const int t = rs.table_num(ni, li);
    if (t < 1 || t > rs.num_xsec_tables || ix(t) >= rs.numhts.size()) return 0.0;
    const double delta = rs.ht_spc[ix(t)];
    const int steps = rs.numhts[ix(t)];
    if (!(delta > 0.0) || steps < 1) return 0.0;
    const double* xa = rs.xarea.link_data(ix(t));
    const double top = steps * delta;
    if (depth < delta) return xa[1] * std::pow(depth / delta, 5.0 / 3.0);
    if (depth > top) {
        return steps >= 2 ? xa[steps] + (depth - top) / delta * (xa[steps] - xa[steps - 1])
                          : xa[steps];
    }
    int s = static_cast<int>(depth / delta);
    s = std::max(std::min(s, steps - 1), std::min(1, steps - 1));
    return xa[s] + (depth - s * delta) / delta * (xa[s + 1] - xa[s]);
}

// Submergence reduction for a downstream head hd over an upstream head h.
inline double submergence(double hd, double h) {
    const double r = std::pow(hd / h, 1.5);
    return r >= 1e-7 ? interpolate_submergence_factor(r) : 1.0;
}

// Outcome of the bank hydraulics of one segment.
struct bank_flow {
    double q = 0.0;           // flow magnitude, m3/s
    double head = 0.0;        // head over the crest of flow out of the channel, m
    int code = 0;             // 0 none, 1 free weir, 2 submerged (Manning limit), 3 blocked
    bool out = false;         // the flow leaves the channel
    double mean_depth = 0.0;  // mean depth across the half cell, m
};

// Flow into the channel over a crest with head h and downstream head hd (both
// m); code 2 and the mean depth when the crest is drowned.
void inflow_over_crest(bank_flow& b, double h, double hd, double weir, double d, double hY) {
    hd = std::max(hd, 0.0);
    b.out = false;
    b.code = 0;
    b.q = 0.0;
    if (!(h > kZero)) return;
    b.q = weir * std::pow(h, 1.5) * submergence(hd, h);
    b.code = 1;
    if (hd / h > kSubmergedRatio) {
        b.code = 2;
        b.mean_depth = 0.5 * (d + hY);
    }
}

// Flow out of the channel over a crest with head h and downstream head hd (m).
void outflow_over_crest(bank_flow& b, double h, double hd, double weir, double d, double hY) {
    b.out = true;
    b.code = 0;
    b.q = 0.0;
    b.head = h;
    if (!(h > kZero)) return;
    b.q = weir * std::pow(h, 1.5) * submergence(std::max(hd, 0.0), h);
    b.code = 2;
    b.mean_depth = 0.5 * (d + hY);
}

// Bank flow of segment (si, sk) of link L, node n on cell c with overland
// backwater or overbank flow on, at the cell depth and channel level that
// stand now: a weir over the banks at the head of the higher side above the
// crest, reduced for a submerged crest, limited by Manning flow across half a
// cell where both sides stand high and out of the channel by critical flow
// over the crest (magnitude m3/s, direction, head m).
bank_flow backwater_bank_flow(const run_state& rs, size_t si, size_t sk, int L, int n, int c) {
    const size_t li = ix(L), ni = ix(n), ci = ix(c);
    const double p = rs.gst_pct[si][sk];
    const double dx = rs.dx[li];
    const double d = rs.ov_depth[ci];
    const double weir = kWeirBothBanks * p * dx;
    bank_flow b;
    b.mean_depth = d;
    const double z = rs.bel(ni, li);
    const double T = z + (rs.bankfull_dep.empty() ? 0.0 : rs.bankfull_dep(ni, li));
    const double G = rs.elevation[ci];
    const double S = G + d;
    const double Y = rs.yp(ni, li);
    const double hY = Y - G;
    if (rs.overland_backwater) {
        if (S <= Y || S <= T) {
            b.code = 3;
        } else if (G <= T) {
            inflow_over_crest(b, S - T, Y - T, weir, d, hY);
        } else {
            inflow_over_crest(b, d, hY, weir, d, hY);
        }
    }
    if (rs.overbank_flow) {
        if (T <= G) {
            if (Y <= S) {
                if (!rs.overland_backwater) inflow_over_crest(b, d, hY, weir, d, hY);
            } else if (G > z) {
                outflow_over_crest(b, hY, d, weir, d, hY);
            }
        } else if (Y <= T || Y <= S) {
            if (!rs.overland_backwater) inflow_over_crest(b, d, hY, weir, d, hY);
        } else {
            outflow_over_crest(b, Y - T, S - T, weir, d, hY);
        }
    }
    if (b.code == 2 && b.mean_depth > kZero) {
        const double nk = rs.dist_rough[ci];
        if (nk > 0.0) {
            const double qm = 2.0 * p * dx / nk * std::pow(b.mean_depth, 5.0 / 3.0) *
                              std::sqrt(std::fabs(Y - S) / (0.5 * rs.cell_size));
            b.q = std::min(b.q, qm);
        }
    }
    if (b.out && b.head > kZero) {
        const double hc = 2.0 * b.head / 3.0;
        b.q = std::min(b.q, kCriticalFactor * std::sqrt(kGravity * hc) * hc * 2.0 * p * dx);
    }
    if (b.code == 0 || b.code == 3) b.q = 0.0;
    return b;
}

// Flow into the channel over the segment's banks for the step (m3/s) when
// the overland scheme is ADE or ADE-PC, from `q` the banks pass at the depth
// the scheme left (m3/s). Those schemes sweep x then y on one step and y then
// x on the next, and the depth they leave on a stream cell lies above its
// trend after one order and below it after the other, so the inflow would
// alternate from step to step. The segment takes the mean over the pair of
// orders: this step's bank flow and the previous step's, weighted by their
// steps (s). `prev` (m3/s) keeps this step's for the next.
double paired_bank_inflow(double q, double& prev, double dt, double prev_dt) {
    const double mean = (q * dt + prev * prev_dt) / (dt + prev_dt);
    prev = q;
    return mean;
}

}  // namespace

double interpolate_submergence_factor(double r) {
    static const double ratio[] = {0.0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.76, 0.8, 0.95, 1.0};
    static const double factor[] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 0.947, 0.75, 0.0};
    constexpr int n = static_cast<int>(sizeof ratio / sizeof ratio[0]);
    constexpr double match = 1e-4;
    if (r > 1.0 - 1e-7) return 0.0;
    if (r < -match) return 0.0;
    for (int i = 0; i < n; ++i) {
        if (std::fabs(r - ratio[i]) <= match) return factor[i];
    }
    for (int i = 0; i + 1 < n; ++i) {
        if (r > ratio[i] && r < ratio[i + 1]) {
            return factor[i] +
                   (r - ratio[i]) / (ratio[i + 1] - ratio[i]) * (factor[i + 1] - factor[i]);
        }
    }
    return 0.0;
}

bool routed_segment(const run_state& rs, int cell, int segment, int& link, int& node,
                    int& grid_cell) {
    const size_t si = ix(cell), sk = ix(segment);
    link = rs.gst_link[si][sk];
    node = rs.gst_node[si][sk];
    grid_cell = rs.gst_gnum[si][sk];
    if (link < 1 || link > rs.links || grid_cell < 1 || grid_cell > rs.GNUM) return false;
    if (!routed_link(rs.ltype[ix(link)])) return false;
    return node >= 1 && node <= rs.nx[ix(link)];   // else a node a lake holds, or none
}

void take_bank_inflow_ahead(run_state& rs, double dt) {
    if (!(dt > 0.0) || rs.overland_backwater || rs.overbank_flow) return;
    if (rs.gst_bank_ahead.size() != rs.gst_qlat.size()) {
        rs.gst_bank_ahead.assign(rs.gst_qlat.size(), std::vector<double>(ix(rs.gst_max_segments) + 1, 0.0));
    }
    rs.bank_ahead_seconds += dt;
    const double a = rs.cell_size * rs.cell_size;   // m2
    const bool lakes = rs.channel_lakes && rs.lake_mask.size() > ix(rs.GNUM);
    // Carried overland constituents: the water is the segment's lateral
    // volume at once, for its mass to leave the cell with it.
    const bool carried = rs.overland_constituents != 0;
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        const size_t si = ix(i);
        for (int k = 1; k <= rs.gst_ncellsingrid[si]; ++k) {
            int L = 0, n = 0, c = 0;
            if (!routed_segment(rs, i, k, L, n, c)) continue;
            const size_t ci = ix(c);
            if (lakes && rs.lake_mask[ci] >= 1) continue;
            const double d = rs.ov_depth[ci];   // m
            if (!(d > kZero)) continue;
            const double q = kWeirBothBanks * rs.gst_pct[si][ix(k)] * rs.dx[ix(L)] * std::pow(d, 1.5);   // m3/s
            const double depth = std::min(q * dt / a, d);   // m
            rs.ov_depth[ci] = d - depth;
            rs.gst_bank_ahead[si][ix(k)] += depth * a;
            if (carried && si < rs.gst_Vlat.size() && ix(k) < rs.gst_Vlat[si].size()) rs.gst_Vlat[si][ix(k)] += depth * a;
        }
    }
}

lateral_volumes lateral_inflow(run_state& rs, double dt, double sac_inflow,
                               const int* boundary_type) {
    lateral_volumes out;
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        std::vector<double>& q = rs.gst_qlat[ix(i)];
        std::fill(q.begin(), q.end(), 0.0);
    }
    if (!(dt > 0.0)) return out;                   // no time, no exchange (and no division by it)
    const double a = rs.cell_size * rs.cell_size;  // cell area, m2
    const bool transport = rs.chan_con_trans || rs.channel_sediment || rs.overland_constituents;
    const bool lakes = rs.channel_lakes && rs.lake_mask.size() > ix(rs.GNUM);
    const bool paired = rs.overtype == 2 || rs.overtype == 3;
    if (paired && rs.gst_qbank_prev.size() != rs.gst_qlat.size()) {
        rs.gst_qbank_prev.assign(rs.gst_qlat.size(),
                                 std::vector<double>(ix(rs.gst_max_segments) + 1, 0.0));
        rs.gst_qbank_prev_dt = 0.0;
    }
    int nan_node = 0, nan_link = 0;
    // The banks took the water of the first `ahead` seconds of the step
    // already (the parts of a long Richards step): the segments pass it on
    // and take by their law only over the rest of the step, so that the bank
    // cells keep the water that short steps leave them to soak in.
    const double ahead = rs.bank_ahead_seconds;   // s
    const bool banked = ahead > 0.0 && rs.gst_bank_ahead.size() == rs.gst_qlat.size();
    const double own = banked ? std::max(dt - ahead, 0.0) / dt : 1.0;   // share of the step under the law
    rs.bank_ahead_seconds = 0.0;

    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        const size_t si = ix(i);
        for (int k = 1; k <= rs.gst_ncellsingrid[si]; ++k) {
            const size_t sk = ix(k);
            // m3 the banks took ahead of this step
            double taken = 0.0;
            if (banked && sk < rs.gst_bank_ahead[si].size()) {
                taken = rs.gst_bank_ahead[si][sk];
                rs.gst_bank_ahead[si][sk] = 0.0;
            }
            int L = 0, n = 0, c = 0;
            if (!routed_segment(rs, i, k, L, n, c)) continue;
            const size_t li = ix(L), ni = ix(n), ci = ix(c);
            if (lakes && rs.lake_mask[ci] >= 1) {
                if (paired) rs.gst_qbank_prev[si][sk] = 0.0;
                continue;
            }
            const double p = rs.gst_pct[si][sk];
            const double dx = rs.dx[li];
            const double d = rs.ov_depth[ci];
            const double weir = kWeirBothBanks * p * dx;

            // Sacramento inflow of the segment.
            if (rs.sacramento && sac_inflow != 0.0) {
                const double v = sac_inflow * rs.gst_sac_weight[si][sk];
                out.sacramento += v * dt;
                rs.qlat(ni, li) += v / dx;
            }
            // Overbank flow moves with the channel's own sub-steps (overbank_exchange).
            if (rs.overbank_flow) continue;

            bank_flow b;
            b.mean_depth = d;
            if (!rs.overland_backwater) {
                if (d > kZero) {
                    b.q = weir * std::pow(d, 1.5) * own;
                    b.code = 1;
                }
            } else {
                b = backwater_bank_flow(rs, si, sk, L, n, c);
            }

            double q = b.q;
            if (std::isnan(q)) {
                nan_node = n;
                nan_link = L;
                continue;
            }
            if (paired) {
                double& prev = rs.gst_qbank_prev[si][sk];
                if (!(q > 0.0))   // no water passing
                    prev = 0.0;
                else
                    q = paired_bank_inflow(q, prev, dt, rs.gst_qbank_prev_dt);
            }
            if (q > 0.0 && head_boundary_cell(boundary_type, c)) out.boundary_gain += q * dt;
            if (q > 0.0 && !head_boundary_cell(boundary_type, c)) {
                if (d * a - q * dt >= -kZero) {
                    rs.ov_depth[ci] = d - q * dt / a;
                } else {
                    q = d * a / dt;  // the cell gives all it holds
                    rs.ov_depth[ci] = 0.0;
                }
            }
            // The water taken ahead is in the lateral volume already when
            // its mass left with it (carried overland constituents).
            const double volume = q * dt + (rs.overland_constituents ? 0.0 : taken);   // m3
            q += taken / dt;
            rs.qlat(ni, li) += q / dx;
            rs.gst_qlat[si][sk] += q;
            if (transport && si < rs.gst_Vlat.size() && sk < rs.gst_Vlat[si].size())
                rs.gst_Vlat[si][sk] += volume;
        }
    }
    if (paired) rs.gst_qbank_prev_dt = dt;
    if (nan_link != 0) {
        std::printf("lateral inflow for node %ld link %ld is not a number \n",
                    static_cast<long>(nan_node), static_cast<long>(nan_link));
    }
    return out;
}

namespace {

// Water of cell c (m3) that can run over the banks of segment (si, sk) of
// link L, node n into a channel standing at level Y (m) before the channel,
// rising over the segment's share of the node's length, stands as high as
// the cell's falling surface: all the cell holds when the channel cannot
// rise that far.
double inflow_room(const run_state& rs, size_t si, size_t sk, int L, int n, int c, double Y) {
    const double a = rs.cell_size * rs.cell_size;   // m2
    const double d = rs.ov_depth[ix(c)];
    const double S = rs.elevation[ix(c)] + d;
    const double length = rs.dx[ix(L)] * rs.gst_pct[si][sk];   // m
    const double base = node_area_at_level(rs, n, L, Y);
    // Channel water that the volume v leaves missing below the cell's surface then, m3.
    auto short_of = [&](double v) { return (node_area_at_level(rs, n, L, S - v / a) - base) * length - v; };
    double lo = 0.0, hi = d * a;
    if (short_of(hi) >= 0.0) return hi;
    for (int i = 0; i < 40 && hi - lo > 1e-9 * (1.0 + hi); ++i) {
        const double mid = 0.5 * (lo + hi);
        if (short_of(mid) >= 0.0) lo = mid;
        else hi = mid;
    }
    return lo;
}

// Channel water of segment (si, sk) of link L, node n standing at level Y
// (m) that can leave over a crest `head` m below Y onto cell c before the
// channel, falling over the segment's share of the node's length, stands as
// low as the cell's rising surface: all the water above the crest when the
// cell cannot rise that far (m3).
double outflow_room(const run_state& rs, size_t si, size_t sk, int L, int n, int c, double Y, double head) {
    const double a = rs.cell_size * rs.cell_size;   // m2
    const double S = rs.elevation[ix(c)] + rs.ov_depth[ix(c)];
    const double length = rs.dx[ix(L)] * rs.gst_pct[si][sk];   // m
    const double top = node_area_at_level(rs, n, L, Y);
    auto given = [&](double X) { return (top - node_area_at_level(rs, n, L, X)) * length; };   // m3
    double lo = Y - head, hi = Y;   // the channel's level after the move, m
    if (lo - S - given(lo) / a >= 0.0) return given(lo);
    for (int i = 0; i < 40 && hi - lo > 1e-9; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (mid - S - given(mid) / a >= 0.0) hi = mid;
        else lo = mid;
    }
    return given(hi);
}

// Cell c is flooded from node n of link L: the node's level
// stands above the bank crest and above the cell's ground.
bool flooded_from(const run_state& rs, int L, int n, int c) {
    const size_t li = ix(L), ni = ix(n);
    const double crest = rs.bel(ni, li) + (rs.bankfull_dep.empty() ? 0.0 : rs.bankfull_dep(ni, li));
    return rs.yp(ni, li) > std::max(crest, rs.elevation[ix(c)]);
}

// True when the overland scheme must keep the face of cell c towards b
// (dikes, wetlands, lakes, boundary cells, snow that flows by Darcy's law
// take their own laws there).
bool face_keeps_its_scheme(const run_state& rs, int c, int b, int side) {
    const size_t ci = ix(c), bi = ix(b);
    if (rs.dike_map && ci < rs.dike_mask.size() && (rs.dike_mask[ci] & side) != 0) return true;
    for (size_t k : {ci, bi}) {
        if (rs.wetlands && k < rs.wetland_mask.size() && rs.wetland_mask[k] >= 1) return true;
        if (rs.lakes && k < rs.oland_lake_new.size() && rs.oland_lake_new[k] != 0) return true;
        if (rs.lakes && k < rs.oland_lake_mask.size() && rs.oland_lake_mask[k] != 0) return true;
        if (rs.channel_lakes && k < rs.lake_mask.size() && rs.lake_mask[k] >= 1) return true;
        if (!rs.boundary_type.empty() && k < rs.boundary_type.size() && rs.boundary_type[k] != 0) return true;
        if (rs.snow_darcy_given && k < rs.snow_swe.size() && rs.snow_swe[k] > 0.0) return true;
    }
    return false;
}

// Flow of a bank face from the cells' depths as they stand (m3/s, + from the
// owner to its neighbour) by the overland face law: the flowing cell (the
// higher surface) gives its Manning n and its depth above its retention.
// `room` (m3) is the water that can cross before the two levels meet or the
// flowing cell holds no more above its retention.
double bank_face_flow(const run_state& rs, int c, int b, double& room) {
    room = 0.0;
    const size_t ci = ix(c), bi = ix(b);
    const double a = rs.cell_size * rs.cell_size;   // m2
    const double sc = rs.elevation[ci] + rs.ov_depth[ci];
    const double sb = rs.elevation[bi] + rs.ov_depth[bi];
    const bool down = sc >= sb;                     // the water flows from c to b
    const size_t f = down ? ci : bi;                // the flowing cell
    const double fall = std::fabs(sc - sb);         // m
    const double hf = rs.ov_depth[f] - (f < rs.retent_dep.size() ? rs.retent_dep[f] : 0.0);   // m
    const double slope = fall / rs.cell_size;       // m/m
    if (!(hf > kZero) || overland_laws::level_surface(slope) || !(rs.dist_rough[f] > 0.0)) return 0.0;
    room = std::min(0.5 * fall, hf) * a;
    const double q = overland_laws::ade_face_discharge(slope, rs.dist_rough[f],
                                                       overland_power::depth_power(hf), rs.cell_size);
    return down ? q : -q;
}

}  // namespace

void find_bank_faces(run_state& rs) {
    rs.bank_faces.clear();
    // A run carrying overland sediment keeps these faces in the overland
    // scheme, whose faces move the suspended sediment with their water.
    if (!rs.overbank_flow || rs.num_stream_cells < 1 || rs.ov_sed.on) return;
    const size_t size = ix(rs.GNUM) + 1;
    // Flooded stream cells: 1 in ov_face_block's place until the faces are set.
    std::vector<int>& block = rs.ov_face_block;
    block.assign(size, 0);
    const bool lakes = rs.channel_lakes && rs.lake_mask.size() > ix(rs.GNUM);
    std::vector<int> cells;   // the flooded cells, each once
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        const size_t si = ix(i);
        for (int k = 1; k <= rs.gst_ncellsingrid[si]; ++k) {
            int L = 0, n = 0, c = 0;
            if (!routed_segment(rs, i, k, L, n, c)) continue;
            if (lakes && rs.lake_mask[ix(c)] >= 1) continue;
            if (block[ix(c)] != 0 || !flooded_from(rs, L, n, c)) continue;
            block[ix(c)] = 1;
            cells.push_back(c);
        }
    }
    std::sort(cells.begin(), cells.end());
    auto add = [&](int c, int b, int side) {
        if (c < 1 || c > rs.GNUM || b < 1 || b > rs.GNUM) return;
        if (face_keeps_its_scheme(rs, c, b, side)) return;
        bank_face f;
        f.cell = c;
        f.next = b;
        f.side = side;
        rs.bank_faces.push_back(f);
    };
    for (int c : cells) {
        const int right = ix(c) < rs.rightcon.size() ? rs.rightcon[ix(c)] : 0;
        const int below = ix(c) < rs.belowcon.size() ? rs.belowcon[ix(c)] : 0;
        const int left = ix(c) < rs.leftcon.size() ? rs.leftcon[ix(c)] : 0;
        const int above = ix(c) < rs.abovecon.size() ? rs.abovecon[ix(c)] : 0;
        if (left >= 1 && block[ix(left)] == 0) add(left, c, 2);
        if (above >= 1 && block[ix(above)] == 0) add(above, c, 4);
        add(c, right, 2);
        add(c, below, 4);
    }
    std::sort(rs.bank_faces.begin(), rs.bank_faces.end(), [](const bank_face& x, const bank_face& y) {
        return x.cell != y.cell ? x.cell < y.cell : x.side < y.side;
    });
    if (rs.bank_faces.empty()) return;
    for (size_t c = 0; c < size; ++c)
        block[c] = rs.dike_map && c < rs.dike_mask.size() ? rs.dike_mask[c] : 0;
    for (const bank_face& f : rs.bank_faces) block[ix(f.cell)] |= f.side;
}

double overbank_rates(run_state& rs) {
    double limit = std::numeric_limits<double>::infinity();
    if (rs.gst_overbank.size() != rs.gst_qlat.size()) {
        rs.gst_overbank.assign(rs.gst_qlat.size(),
                               std::vector<overbank_segment>(ix(rs.gst_max_segments) + 1));
    }
    const bool lakes = rs.channel_lakes && rs.lake_mask.size() > ix(rs.GNUM);
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        const size_t si = ix(i);
        for (int k = 1; k <= rs.gst_ncellsingrid[si]; ++k) {
            const size_t sk = ix(k);
            overbank_segment& o = rs.gst_overbank[si][sk];
            o = overbank_segment();
            int L = 0, n = 0, c = 0;
            if (!routed_segment(rs, i, k, L, n, c)) continue;
            if (lakes && rs.lake_mask[ix(c)] >= 1) continue;
            const bank_flow b = backwater_bank_flow(rs, si, sk, L, n, c);
            if (!(b.q > 0.0) || std::isnan(b.q)) continue;
            const double Y = rs.yp(ix(n), ix(L));
            if (!b.out) {
                o.room = inflow_room(rs, si, sk, L, n, c, Y);
                if (!(o.room > kZero)) {
                    o.room = 0.0;
                    continue;
                }
                o.rate = b.q;
                limit = std::min(limit, rs.overbank_max_dv * o.room / b.q);
                continue;
            }
            o.room = outflow_room(rs, si, sk, L, n, c, Y, b.head);
            if (!(o.room > kZero)) {
                o.room = 0.0;
                continue;
            }
            o.rate = -b.q;
            limit = std::min(limit, rs.overbank_max_dv * o.room / b.q);
        }
    }
    for (bank_face& f : rs.bank_faces) {
        f.rate = bank_face_flow(rs, f.cell, f.next, f.room);
        f.moved = 0.0;
        if (f.rate != 0.0) limit = std::min(limit, rs.overbank_max_dv * f.room / std::fabs(f.rate));
    }
    return limit;
}

lateral_volumes overbank_exchange(run_state& rs, double dt, const int* boundary_type) {
    lateral_volumes out;
    if (!(dt > 0.0) || rs.gst_overbank.size() != rs.gst_qlat.size()) return out;
    const double a = rs.cell_size * rs.cell_size;   // m2
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        const size_t si = ix(i);
        for (int k = 1; k <= rs.gst_ncellsingrid[si]; ++k) {
            overbank_segment& o = rs.gst_overbank[si][ix(k)];
            o.moved = 0.0;
            if (o.rate == 0.0) continue;
            int L = 0, n = 0, c = 0;
            if (!routed_segment(rs, i, k, L, n, c)) continue;
            const size_t li = ix(L), ci = ix(c);
            const bool held = head_boundary_cell(boundary_type, c);   // the cell keeps its depth
            const double d = rs.ov_depth[ci];
            double q = o.rate;
            if (q > 0.0) {
                q = std::min(q, o.room / dt);
                if (held) {
                    out.boundary_gain += q * dt;
                } else if (d * a - q * dt >= -kZero) {
                    rs.ov_depth[ci] = d - q * dt / a;
                } else {
                    q = d * a / dt;   // the cell gives all it holds
                    rs.ov_depth[ci] = 0.0;
                }
            } else {
                // Never more than the water above the crest, nor so much that
                // the cell's surface would rise above the channel's level.
                q = -std::min(-q, o.room / dt);
                if (held) {
                    out.boundary += -q * dt;
                } else {
                    const double Y = rs.yp(ix(n), li);
                    double depth = d - q * dt / a;
                    const double excess = rs.elevation[ci] + depth - Y;
                    if (excess > kSurfaceSlack) {
                        q += excess * a / dt;
                        depth -= excess;
                        if (depth < -kZero) {
                            q += a * depth / dt;
                            depth = 0.0;
                        }
                    }
                    rs.ov_depth[ci] = depth;
                }
            }
            o.moved = q;
            rs.qlat(ix(n), li) += q / rs.dx[li];
        }
    }
    // The bank faces, after the banks, never past the levels' meeting nor
    // more than the giving cell holds then.
    for (bank_face& f : rs.bank_faces) {
        f.moved = 0.0;
        if (f.rate == 0.0) continue;
        const size_t from = ix(f.rate > 0.0 ? f.cell : f.next), to = ix(f.rate > 0.0 ? f.next : f.cell);
        const double v = std::min({std::fabs(f.rate) * dt, f.room, std::max(rs.ov_depth[from], 0.0) * a});   // m3
        rs.ov_depth[from] -= v / a;
        rs.ov_depth[to] += v / a;
        f.moved = f.rate > 0.0 ? v / dt : -v / dt;
    }
    return out;
}

void book_overbank_substep(run_state& rs, double dt, double dt_c) {
    if (rs.gst_overbank.size() != rs.gst_qlat.size() || !(dt_c > 0.0)) return;
    const bool transport = rs.chan_con_trans || rs.channel_sediment || rs.overland_constituents;
    for (int i = 1; i <= rs.num_stream_cells; ++i) {
        const size_t si = ix(i);
        for (int k = 1; k <= rs.gst_ncellsingrid[si]; ++k) {
            const size_t sk = ix(k);
            const double q = rs.gst_overbank[si][sk].moved;
            if (q == 0.0) continue;
            rs.gst_qlat[si][sk] += q * dt / dt_c;
            if (transport && si < rs.gst_Vlat.size() && sk < rs.gst_Vlat[si].size())
                rs.gst_Vlat[si][sk] += q * dt;
        }
    }
    for (bank_face& f : rs.bank_faces) f.volume += f.moved * dt;
}
