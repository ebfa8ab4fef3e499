// Richards column solver and its infiltration step.
#include "subsurface/richards.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/error.h"
#include "core/file_write.h"
#include "hydromet/rain_cells.h"
#include "state/clock.h"
#include "state/run_state.h"
#include "subsurface/richards_soil.h"

namespace {

constexpr double kSecondsPerHour = 3600.0;
constexpr double kCmPerMetre = 100.0;
constexpr double kZeroDepth = 1e-16;         // cm: a depth at most this counts as none
constexpr double kPondedStart = 0.001;       // h: a first sub-step longer than this under a wet top ...
constexpr double kPondedFirstStep = 5.0 / kSecondsPerHour;   // ... becomes 5 s, in h
constexpr double kLimitedStep = 0.02;        // h: longest sub-step after the surface limited the flux
constexpr double kSmallestChange = 1e-4;     // m3/m3: the content change a sub-step is sized from
constexpr double kPicardTolerance = 0.1;     // percent: head change that ends the passes
constexpr int kPondedPasses = 5;             // passes in the ponded state
constexpr double kStepTolerance = 1e-8;      // h: a remainder this close to a full sub-step is taken whole
constexpr double kSmallestStep = 1e-7;       // h: halving the sub-step below this stops the run
constexpr double kResetTolerance = 1e-9;     // cm: content resets of a pass beyond this call for another
constexpr int kResetPasses = 8;              // passes a sub-step may add to mend content resets
constexpr double kShortestResetStep = 1e-5;  // h: a sub-step still resetting is halved down to this
// h: the shortest sub-step the column plans (a halving after a failed one may
// go below it). A pond shrinking by a nearly equal inflow and loss planned
// sub-steps in proportion to what was left of it, a geometric series that
// crossed the step's end only after millions of sub-steps.
constexpr double kShortestPlannedStep = 1e-5;
constexpr int kParallelColumns = 4;          // fewer columns run on one thread
constexpr double kFrozenIndex = 83.0;        // frozen-ground index above which a column rests, -

// Conductivity of the face between nodes l-1 and l, cm/h.
double face_conductivity(double ks, double k_upper, double k_lower, const richards_settings& s) {
    if (s.k_option == 1) return ks * ((1.0 - s.weight) * k_lower + s.weight * k_upper);
    return ks * std::sqrt(k_upper * k_lower);
}

// 0 at or below lo, 1 at or above hi, linear between.
double ramp(double x, double lo, double hi) {
    if (x >= hi) return 1.0;
    if (x <= lo) return 0.0;
    return (x - lo) / (hi - lo);
}

// Spreads a root-zone demand of `rate` cm/h over the nodes within `root`
// cm of the surface (per cm of depth), each node's share scaled by its
// content between wilting point and field capacity and capped so that the
// sub-step `dt` (h) leaves it at or above its wilting point. Fills sink
// (1/h, <= 0) and returns the rate the nodes give, cm/h.
double spread_root_sink(const richards_node_soil* soil, const double* theta, const double* theta_s,
                        const double* dz, int n, double rate, double root, double dt, double* sink) {
    double taken = 0.0;
    double top = 0.0;   // depth of the node's top face, cm
    for (int l = 1; l <= n - 1 && top < root; ++l) {
        const double bottom = top + dz[l];
        const double share = (std::min(bottom, root) - top) / dz[l];
        top = bottom;
        const double floor = soil[l].theta_r + kRichardsResidualMargin * (theta_s[l] - soil[l].theta_r);
        const double lowest = std::max(soil[l].theta_wp, floor);
        double s = rate / root * share * ramp(theta[l], soil[l].theta_wp, soil[l].theta_fc);
        s = std::min(s, std::max(0.0, theta[l] - lowest) / dt);
        sink[l] = -s;
        taken += s * dz[l];
    }
    return taken;
}

// The top face conductivity of the ponded state, cm/h.
double ponded_face(const richards_column& col, const richards_settings& s) {
    const double ks = col.soil[1].ks;
    const double k1 = col.k_rel[1];
    if (s.upper_option == 2) return ks;
    if (s.upper_option == 3) return face_conductivity(ks, 1.0, k1, s);
    return face_conductivity(ks, k1, k1, s);
}

}  // namespace

void richards_work::size(int slots) {
    const size_t n = static_cast<size_t>(slots);
    if (up.size() >= n) return;
    for (std::vector<double>* v : {&up, &diag, &low, &rhs, &kface, &head0, &theta0, &head_prev, &k0, &cap0, &sink}) {
        v->assign(n, 0.0);
    }
}

void solve_tridiagonal(int first, int n, const double* up, double* diag, const double* low,
                       double* rhs) {
    for (int i = first + 1; i <= n; ++i) {
        const double m = low[i] / diag[i - 1];
        diag[i] -= m * up[i - 1];
        rhs[i] -= m * rhs[i - 1];
    }
    rhs[n] = rhs[n] / diag[n];
    for (int i = n - 1; i >= first; --i) rhs[i] = (rhs[i] - up[i] * rhs[i + 1]) / diag[i];
}

namespace {

// The pieces of richards_step_column take, as it does, the contents theta
// and saturated contents theta_s (m3/m3) and the thicknesses dz (cm) of
// nodes 0..n.

// What one sub-step of a column carries from piece to piece.
struct column_substep {
    double dt = 0.0;          // the sub-step's length, h
    double arrived = 0.0;     // water arriving in the sub-step, cm
    double still = 0.0;       // standing water after evaporation, cm
    double pond_evap = 0.0;   // standing water evaporated in the sub-step, cm
    double soil_rate = 0.0;   // demand on the root zone, cm/h
    double p = 0.0;           // surface water the top may take in the sub-step, cm
    int state = 1;            // surface state taken: 1 flux, 2 ponded
    double top_head = 0.0;    // head of node 0 in the ponded state, cm
    double sink_rate = 0.0;   // rate the root-zone nodes give, cm/h
    bool failed = false;      // a pass gave no finite solution
    bool shorten = false;     // the sub-step turned ponded: taken again from the first ponded length
    bool limited = false;     // the surface water limited the top flux
    double err = 0.0;         // content resets of the last pass, cm
    double change = 0.0;      // largest content change of the sub-step's passes, m3/m3
};

// Keeps the heads (cm), contents (m3/m3), conductivities (-) and capacities
// (1/cm) of nodes 0..n at the sub-step start, and clears the sources and
// sinks (1/h).
void column_save_start(richards_column& col, const double* theta, int n, richards_work& w) {
    for (int l = 0; l <= n; ++l) {
        w.head0[l] = col.head[l];
        w.theta0[l] = theta[l];
        w.k0[l] = col.k_rel[l];
        w.cap0[l] = col.capacity[l];
        col.source[l] = 0.0;
        w.sink[l] = 0.0;
    }
}

// Puts back the state of nodes 0..n kept at the sub-step start.
void column_restore_start(richards_column& col, double* theta, int n, const richards_work& w) {
    for (int l = 0; l <= n; ++l) {
        col.head[l] = w.head0[l];
        theta[l] = w.theta0[l];
        col.k_rel[l] = w.k0[l];
        col.capacity[l] = w.cap0[l];
    }
}

// The sub-step's evaporation and the surface state it starts in, from the
// standing water `standing` (cm), the arrival rate `arrival_rate` (cm/h) and
// the time left of the step `remaining` (h). In the flux state the surface
// water enters node 1 as a source and the root zone takes its sink; the
// ponded state holds node 0 at the surface water's head.
void column_top_state(richards_column& col, const double* theta_s, const double* dz, int n,
                      const richards_cell_io& io, double standing, double arrival_rate,
                      double remaining, richards_work& w, column_substep& sub) {
    // Evaporation demand: the standing surface water first; when it runs
    // dry the root zone is asked the actual rate over the rest of the
    // sub-step. The demand is that of the dry time of the step, so the
    // water arriving (rain) is not evaporated.
    const double dt = sub.dt;
    sub.arrived = arrival_rate * dt;
    sub.still = standing;
    sub.pond_evap = 0.0;
    sub.soil_rate = 0.0;
    if (io.pet > 0.0) {
        const double want = io.pet * dt;
        if (standing > want) {
            sub.pond_evap = want;
            sub.still = standing - want;
        } else {
            sub.pond_evap = std::max(standing, 0.0);
            sub.still = 0.0;
            sub.soil_rate = io.aet * (dt - sub.pond_evap / io.pet) / dt;
        }
    }
    sub.p = sub.still + sub.arrived;
    sub.state = io.state;
    sub.top_head = 0.0;
    sub.sink_rate = 0.0;
    if (sub.state == 2 && sub.p > kZeroDepth) {
        sub.top_head = sub.p - 0.5 * dz[0];
    } else if ((sub.state == 2 && col.head[1] >= 0.0) || sub.state == 3) {
        sub.top_head = -0.5 * dz[0];
        sub.state = 2;
    } else {
        sub.state = 1;
        if (sub.soil_rate > 0.0 && io.root_depth > kZeroDepth) {
            sub.sink_rate = spread_root_sink(col.soil.data(), w.theta0.data(), theta_s, dz, n,
                                             sub.soil_rate, io.root_depth, dt, w.sink.data());
        }
        // The standing water spread over the rest of the step, the
        // arriving water at its rate.
        if (sub.p > 0.0) col.source[1] = (sub.still / remaining + sub.arrived / dt) / dz[1];
    }
}

// Turns the sub-step to the ponded state: node 0 at the surface water's
// head, no source in node 1 and no root-zone sink (the ponded state takes
// none).
void column_turn_ponded(richards_column& col, const double* dz, int n, richards_work& w,
                        column_substep& sub) {
    sub.state = 2;
    sub.top_head = sub.p - 0.5 * dz[0];
    col.source[1] = 0.0;
    for (int l = 0; l <= n; ++l) w.sink[l] = 0.0;
    sub.sink_rate = 0.0;
}

// One pass's heads (cm) of nodes 1..n-1 into w.rhs: the face conductivities
// (cm/h) into w.kface, the tridiagonal system of the mixed form and its
// solve. In the flux state the top face is closed and the surface water
// enters node 1 as a source. False when a head is not finite.
bool column_solve_heads(const richards_column& col, const double* theta, const double* dz, int n,
                        const richards_settings& s, richards_work& w, const column_substep& sub) {
    const double* h = col.head.data();
    const double* kr = col.k_rel.data();
    const double* cap = col.capacity.data();
    const double* src = col.source.data();
    const richards_node_soil* soil = col.soil.data();
    const double dt = sub.dt;
    w.kface[1] = sub.state == 1 ? 0.0 : ponded_face(col, s);
    for (int l = 2; l <= n; ++l) w.kface[l] = face_conductivity(soil[l].ks, kr[l - 1], kr[l], s);
    for (int l = 1; l <= n - 1; ++l) {
        const double mp = 0.5 * (dz[l] + dz[l + 1]);
        const double mm = 0.5 * (dz[l - 1] + dz[l]);
        const double kp = w.kface[l + 1];
        const double km = w.kface[l];
        w.up[l] = -kp / (dz[l] * mp);
        w.low[l] = -km / (mm * dz[l]);
        w.diag[l] = kp / (dz[l] * mp) + cap[l] / dt + km / (dz[l] * mm);
        // Mixed form about the pass's heads and contents (the sub-step
        // start on the first pass): cap (h' - h) + theta - theta0 is
        // the content change, so that the passes converge on contents
        // that match their heads.
        w.rhs[l] = cap[l] / dt * h[l] - (theta[l] - w.theta0[l]) / dt - kp / dz[l] + km / dz[l] +
                   src[l] + w.sink[l];
    }
    if (sub.state == 2) w.rhs[1] -= w.low[1] * sub.top_head;
    w.low[1] = 0.0;
    if (s.water_table) {
        w.rhs[n - 1] -= w.up[n - 1] * h[n];
    } else {
        w.diag[n - 1] += w.up[n - 1];
    }
    w.up[n - 1] = 0.0;
    solve_tridiagonal(1, n - 1, w.up.data(), w.diag.data(), w.low.data(), w.rhs.data());
    bool finite = true;
    for (int l = 1; l <= n - 1; ++l) {
        if (!std::isfinite(w.rhs[l])) finite = false;
    }
    return finite;
}

// The face fluxes (cm/h, downward) of faces 1..n into col.flux from the
// pass's heads in w.rhs, node 0 at the ponded head and node n at the fixed
// water table (else free drainage, node n at node n-1's head).
void column_face_fluxes(richards_column& col, const double* dz, int n, const richards_settings& s,
                        const richards_work& w, const column_substep& sub) {
    const double* h = col.head.data();
    const double h_bottom = s.water_table ? h[n] : w.rhs[n - 1];
    const double h_top = sub.state == 2 ? sub.top_head : w.rhs[1];
    auto head_at = [&](int l) { return l == 0 ? h_top : (l == n ? h_bottom : w.rhs[l]); };
    for (int l = 1; l <= n; ++l) {
        const double mm = 0.5 * (dz[l - 1] + dz[l]);
        col.flux[l] = w.kface[l] * (1.0 - (head_at(l) - head_at(l - 1)) / mm);
    }
}

// Contents of nodes 1..n-1 from the face fluxes over the sub-step, then
// their heads from the contents: a content below the floor or above
// saturation is reset to it and the reset booked in sub.err (cm); the
// largest change goes to sub.change. Then the boundary nodes and the
// conductivities and capacities. False when a content is not finite.
bool column_contents(richards_column& col, double* theta, const double* theta_s, const double* dz,
                     int n, const richards_settings& s, const richards_work& w,
                     column_substep& sub) {
    double* h = col.head.data();
    const double* q = col.flux.data();
    const richards_node_soil* soil = col.soil.data();
    sub.err = 0.0;
    for (int l = 1; l <= n - 1; ++l) {
        double th = w.theta0[l] + ((q[l] - q[l + 1]) / dz[l] + w.sink[l]) * sub.dt;
        if (!std::isfinite(th)) return false;
        sub.change = std::max(sub.change, std::fabs(th - w.theta0[l]));
        const double floor = soil[l].theta_r + kRichardsResidualMargin * (theta_s[l] - soil[l].theta_r);
        if (th < floor) {
            sub.err += (floor - th) * dz[l];
            th = floor;
        }
        if (th >= theta_s[l]) {
            sub.err += (theta_s[l] - th) * dz[l];
            th = theta_s[l];
            h[l] = std::max(w.rhs[l], 0.0);
        } else {
            h[l] = richards_head_of_theta(soil[l], theta_s[l], th, s.model);
        }
        theta[l] = th;
    }
    if (!s.water_table) {
        h[n] = h[n - 1];
        theta[n] = theta[n - 1];
    }
    h[0] = h[1];
    theta[0] = theta[1];
    richards_update_row(col, theta, theta_s, n, s.model);
    return true;
}

// The largest head change of nodes 1..n-1 since the last pass, percent.
double column_head_change(const richards_column& col, int n, const richards_work& w) {
    const double* h = col.head.data();
    double c = 0.0;
    for (int l = 1; l <= n - 1; ++l) {
        if (h[l] != 0.0) c = std::max(c, std::fabs((h[l] - w.head_prev[l]) / h[l]) * 100.0);
    }
    return c;
}

// The Picard passes of a sub-step from the state kept at its start: sets
// sub.failed when no pass gave a finite solution, sub.shorten when a
// sub-step longer than the first ponded one turned ponded, else leaves the
// pass's heads, contents and fluxes in the column.
void column_passes(richards_column& col, double* theta, const double* dz, const double* theta_s,
                   int n, const richards_settings& s, richards_work& w, column_substep& sub) {
    double* q = col.flux.data();
    for (int l = 0; l <= n; ++l) w.head_prev[l] = w.head0[l];
    sub.failed = false;
    sub.shorten = false;
    sub.limited = false;
    sub.err = 0.0;
    sub.change = 0.0;
    int passes = sub.state == 1 ? s.iter_max : kPondedPasses;
    int extra = 0;   // passes added to mend content resets
    for (int pass = 1; pass <= passes; ++pass) {
        sub.failed = !column_solve_heads(col, theta, dz, n, s, w, sub);
        if (sub.failed && sub.state == 1) {
            // The flux state gave no solution: try the ponded state.
            column_turn_ponded(col, dz, n, w, sub);
            sub.failed = false;
            passes = kPondedPasses;
            pass = 0;
            continue;
        }
        if (sub.failed) break;
        column_face_fluxes(col, dz, n, s, w, sub);
        if (sub.state == 1) {
            const double supply = col.source[1] * dz[1];   // cm/h
            const double can_pass = ponded_face(col, s) * (1.0 - (w.rhs[1] + 0.5 * dz[0]) / dz[1]);
            if (supply > 0.0 && supply > can_pass) {
                // The top face cannot take the surface water: ponded
                // state, from a sub-step no longer than the first one of
                // a wet top (a long implicit step from a dry top to a
                // ponded one gives fluxes that match no head profile).
                if (sub.dt > kPondedFirstStep) {
                    sub.shorten = true;
                    break;
                }
                column_turn_ponded(col, dz, n, w, sub);
                passes = kPondedPasses;
                pass = 0;
                continue;
            }
            q[1] = supply;
        }
        sub.limited = false;
        if (q[1] > 0.0 && q[1] > sub.p / sub.dt) {
            q[1] = std::max(0.0, sub.p / sub.dt);
            sub.limited = true;
        }
        // Contents from the face fluxes, then heads from the contents.
        if (!column_contents(col, theta, theta_s, dz, n, s, w, sub)) {
            sub.failed = true;
            break;
        }
        const double c = column_head_change(col, n, w);
        // Another pass from this pass's heads, contents, conductivities
        // and capacities. A pass that reset contents (a node pushed past
        // saturation by a capacity taken at a drier head, or below the
        // floor) is not final: up to kResetPasses passes are added.
        const bool reset = std::fabs(sub.err) > kResetTolerance;
        if ((pass < passes && c > kPicardTolerance) || (reset && extra < kResetPasses)) {
            if (pass >= passes) {
                ++extra;
                ++passes;
            }
            for (int l = 0; l <= n; ++l) w.head_prev[l] = col.head[l];
            continue;
        }
        break;
    }
}

// Books a sub-step taken: the surface water left (`standing`, cm), the
// surface state it ends in and the water that crossed the top and bottom
// faces or evaporated into io. Returns the next sub-step's planned length, h.
double column_book_substep(const richards_column& col, int n, const richards_settings& s,
                           const column_substep& sub, double& standing, richards_cell_io& io) {
    const double dt = sub.dt;
    const double* q = col.flux.data();
    ++io.sub_steps;
    io.column_error += sub.err;
    double next = dt * s.dtheta_max / std::max(sub.change, kSmallestChange);
    if (sub.limited) next = std::min(next, kLimitedStep);

    // Surface water after the step's evaporation and top flux.
    const double pond = sub.p - q[1] * dt;
    if (pond > kZeroDepth) {
        standing = pond;
        const double losing = std::max(q[1], 0.0) + io.pet;   // cm/h
        if (losing > 0.0) next = std::min(next, pond / losing);
        io.state = sub.state;
    } else {
        io.column_error -= pond;   // a rounding remainder of the surface water is reset to 0
        standing = 0.0;
        if (sub.state == 2 && col.head[1] >= 0.0) {
            io.state = 3;
            next = std::min(next, kLimitedStep);
        } else {
            io.state = 1;
        }
    }
    io.infiltrated += q[1] * dt;
    io.drained += q[n] * dt;
    io.pond_evaporated += sub.pond_evap;
    io.soil_evaporated += sub.sink_rate * dt;
    return next;
}

}  // namespace

void richards_step_column(richards_column& col, double* theta, double* dz, const double* theta_s,
                          int count, double hours, const richards_settings& s, richards_work& w,
                          richards_cell_io& io) {
    io.infiltrated = io.drained = io.column_error = 0.0;
    io.pond_evaporated = io.soil_evaporated = 0.0;
    io.sub_steps = 0;
    io.failed = false;
    const int n = count;
    if (n < 2 || !(hours > 0.0)) return;   // no active node, or no time
    w.size(n + 2);

    column_substep sub;
    double& dt = sub.dt;
    dt = std::min(io.dtr > 0.0 ? io.dtr : hours, hours);
    if (dt > kPondedStart && col.head[1] >= kZeroDepth) dt = std::min(kPondedFirstStep, hours);
    double dt_next = dt;
    double remaining = hours;
    // Surface water that stood at the step start is there from the start;
    // the water that arrives over the step (rain, run-on) comes at its mean
    // rate, so that a long step does not pond the whole step's rain on the
    // top at once, nor leave it to evaporate before it has fallen.
    const double arriving = std::min(std::max(io.arriving, 0.0), std::max(io.pond, 0.0));   // cm
    const double arrival_rate = arriving / hours;                                       // cm/h
    double standing = io.pond - arriving;   // surface water arrived and not taken, cm

    while (remaining > 0.0) {
        column_save_start(col, theta, n, w);
        column_top_state(col, theta_s, dz, n, io, standing, arrival_rate, remaining, w, sub);
        column_passes(col, theta, dz, theta_s, n, s, w, sub);
        if (sub.shorten) {
            column_restore_start(col, theta, n, w);
            dt = std::min(kPondedFirstStep, remaining);
            continue;
        }
        if (sub.failed || (std::fabs(sub.err) > kResetTolerance && dt > kShortestResetStep)) {
            // No finite solution, or contents still reset beyond the
            // tolerance after the added passes: the sub-step is halved from
            // the saved state.
            column_restore_start(col, theta, n, w);
            dt *= 0.5;
            if (sub.failed && dt < kSmallestStep) {
                io.failed = true;
                return;
            }
            continue;
        }
        double next = column_book_substep(col, n, s, sub, standing, io);
        remaining -= dt;
        next = std::max(next, kShortestPlannedStep);
        const double full = std::min(hours, next);
        dt = (remaining < full || std::fabs(remaining - full) < kStepTolerance) ? remaining : full;
        dt_next = next;
    }
    io.pond = standing;
    io.dtr = dt_next;
}

namespace {

// What every cell's column reads of the step, or of the part of it, that
// solve_richards advances.
struct richards_pass {
    richards_share split;          // the part of the step and its rain time
    double seconds = 0.0;          // length of the part, s
    double hours = 0.0;            // length of the part, h
    double step = 0.0;             // length of the whole step, s
    bool first_part = true;        // the step's first (or only) part
    double outside_step = 0.0;     // time of the step without rain, s
    double outside_part = 0.0;     // time of the part without rain, s
    double past_record = 0.0;      // time of the part past the end of the record in force, s
    bool wetlands = false;         // wetland cells are left to the wetlands
    bool long_term = false;        // a long-term run: dry time and frozen ground
    bool demand = false;           // evaporation demand of dry cells is known
    bool frozen_known = false;     // the frozen-ground index is known
    bool snow_known = false;       // snow packs are simulated
    bool overland_lakes = false;   // overland lakes are simulated
    bool channel_lakes = false;    // channel lakes are simulated
    bool vegetation_roots = false; // vegetation heights bound the root zone
};

// What each cell's column gave in the part, by cell (slot 0 unused).
struct richards_results {
    std::vector<char> failed;        // the column had no finite solution
    std::vector<double> created;     // column error of the step, cm
    std::vector<double> pond_evap;   // surface water evaporated in the step, cm
    std::vector<double> soil_et;     // root-zone evapotranspiration of the step, cm
    explicit richards_results(size_t slots)
        : failed(slots, 0), created(slots, 0.0), pond_evap(slots, 0.0), soil_et(slots, 0.0) {}
};

// The column solver's settings from the project's cards.
richards_settings richards_settings_of(const run_state& rs) {
    richards_settings s;
    s.model = rs.richards_c_option;
    s.k_option = rs.richards_k_option;
    s.weight = rs.richards_weight;
    s.upper_option = rs.richards_upper_option;
    s.iter_max = rs.richards_iter_max;
    s.dtheta_max = rs.richards_dtheta_max;
    s.water_table = rs.water_table != 0;
    return s;
}

// The part's times (`seconds`, s) and the flags of the processes the
// columns meet, for `n` cells; `event_start` as solve_richards takes it.
// Sizes the per-cell arrays the part keeps between steps.
richards_pass richards_pass_of(run_state& rs, int n, double seconds, int event_start,
                               const richards_share& split) {
    richards_pass p;
    p.split = split;
    p.seconds = seconds;
    p.hours = seconds / kSecondsPerHour;
    p.first_part = split.part == 0;
    p.step = seconds * split.parts;
    const double after = seconds * (split.parts - 1 - split.part);   // s of the step after this part
    p.outside_step = p.step - split.wet_step;
    p.outside_part = seconds - split.wet_part;
    const size_t slots = static_cast<size_t>(n) + 1;
    p.wetlands = rs.wetlands && rs.wetland_mask.size() > static_cast<size_t>(n);

    // Long-term runs: evaporation demand of dry cells and frozen ground.
    p.long_term = rs.long_term != 0;
    p.demand = p.long_term && rs.pet_rate.size() >= slots && rs.aet_rate.size() >= slots;
    p.frozen_known = p.long_term && rs.cfgi.size() >= slots;
    p.snow_known = rs.snow != 0 && rs.snow_swe.size() >= slots;
    p.overland_lakes = rs.lakes && rs.oland_lake_new.size() >= slots;
    p.channel_lakes = rs.channel_lakes && rs.lake_mask.size() >= slots;
    p.vegetation_roots = rs.et_calc_penman && rs.veg_height.size() >= slots;
    if (p.demand && rs.direct_evaporation.size() < slots) rs.direct_evaporation.resize(slots, 0.0);
    // The hydromet record that ends within this step is read after it, in
    // this pass: the step's dry time past the record's end is taken at the
    // next record's rates, in the next step, so that every record's rates
    // apply to its own hour whether the step divides the hour or not.
    // The drying at an event's beginning ends at the beginning, not now: the
    // dry time is not deferred onto the event's first rain as pond
    // evaporation.
    if (p.demand && rs.hmet_clock.next > 0.0 && process_due(rs, rs.hmet_clock)) {
        const double to_end = event_start ? snap_to_millisecond((rs.infil_clock.last - rs.hmet_clock.next) * 86400.0) + p.step
                                          : process_elapsed_seconds(rs, rs.hmet_clock.next);   // s
        const double past = std::min(std::max(to_end, 0.0), p.step);
        p.past_record = std::clamp(past - after, 0.0, seconds);
    }
    if (p.demand && rs.richards_deferred_dry.size() < slots) rs.richards_deferred_dry.resize(slots, 0.0);
    if (p.long_term && rs.richards_step_dry.size() < slots) rs.richards_step_dry.resize(slots, 0.0);
    if (rs.richards_pond_left.size() < slots) {
        // Surface water present before the first step stands on the cell.
        rs.richards_pond_left.assign(rs.ov_depth.begin(), rs.ov_depth.end());
        rs.richards_pond_left.resize(slots, 0.0);
    }
    return p;
}

// The dry time of the part (s) from the cell's dry time of the step
// `step_dry` (s): the parts' time without rain first, in proportion to it,
// what is left over in proportion to their rain time; evenly when the rain's
// time is not known.
double richards_part_dry(const richards_pass& p, double step_dry) {
    const richards_share& split = p.split;
    if (split.wet_part < 0.0 || split.parts == 1) return step_dry / split.parts;
    if (step_dry <= p.outside_step) return p.outside_step > 0.0 ? p.outside_part * step_dry / p.outside_step : 0.0;
    const double over = step_dry - p.outside_step;                // s of dry time within the rain time
    return p.outside_part + (split.wet_step > 0.0 ? over * split.wet_part / split.wet_step : 0.0);
}

// The evaporation demand on cell `i` for the part into io (pet and aet,
// cm/h, and the root zone's depth, cm), from its dry time; books the dry
// time the cell defers to the next step.
void richards_cell_demand(run_state& rs, const richards_pass& p, int i, richards_cell_io& io) {
    const size_t c = static_cast<size_t>(i);
    const double seconds = p.seconds;
    // Lake water evaporates as the lake's; a cell under a snow pack
    // takes none, and a cell takes demand only for the time of the
    // step in which it did not rain on it (the rates spread over the
    // step carry that demand).
    const bool lake = (p.overland_lakes && rs.oland_lake_new[c] > 0) || (p.channel_lakes && rs.lake_mask[c] > 0);
    const bool covered = p.snow_known && rs.snow_swe[c] >= kZeroDepth;
    // The step's dry time, shared by its parts.
    if (p.long_term && p.first_part) rs.richards_step_dry[c] = take_dry_seconds(rs, i, p.step);
    double dry = p.long_term ? std::min(richards_part_dry(p, rs.richards_step_dry[c]), seconds) : 0.0;   // s
    if (p.demand) {
        // The dry time past the record's end waits for the next
        // record's rates; the time deferred by the last step is
        // taken now (in the first part), at the rates of the record
        // it belongs to.
        const double later = dry * p.past_record / seconds;   // s
        if (p.first_part) {
            dry += rs.richards_deferred_dry[c] - later;
            rs.richards_deferred_dry[c] = later;
        } else {
            dry -= later;
            rs.richards_deferred_dry[c] += later;
        }
    }
    if (p.demand && !lake && !covered && dry > 0.0) {
        const double share = dry / seconds;
        io.pet = rs.pet_rate[c] * kSecondsPerHour * share;
        io.aet = rs.aet_rate[c] * kSecondsPerHour * share;
        io.root_depth = rs.soil_moist_depth;
        if (p.vegetation_roots) io.root_depth = std::min(io.root_depth, rs.veg_height[c] * kCmPerMetre);
    }
}

// Advances the column of cell `i` over the part with the settings `s` and
// the thread's work arrays `w`: its surface water, infiltration, recharge
// and evaporation into the cell's state, what it gave into cell i's slots
// of `out`.
void richards_advance_cell(run_state& rs, const richards_pass& p, const richards_settings& s,
                           richards_work& w, int i, richards_results& out) {
    const size_t c = static_cast<size_t>(i);
    if (p.wetlands && rs.wetland_mask[c] > 0) return;
    if (p.frozen_known && rs.cfgi[c] > kFrozenIndex) {
        rs.infil_rate[c] = 0.0;   // frozen: the column rests and takes no water
        return;
    }
    richards_cell_io io;
    richards_cell_demand(rs, p, i, io);
    if (rs.yes_exfil[c] == 1) {
        // The water table stands at the ground: only the surface water evaporates.
        const double pond = rs.ov_depth[c] * kCmPerMetre;
        const double e = std::min(std::max(pond, 0.0), io.pet * p.hours);
        if (e > 0.0) {
            rs.ov_depth[c] = (pond - e) / kCmPerMetre;
            rs.direct_evaporation[c] += e;
            out.pond_evap[c] = e;
        }
        rs.richards_pond_left[c] = rs.ov_depth[c];
        return;
    }
    io.pond = rs.ov_depth[c] * kCmPerMetre;
    io.arriving = (rs.ov_depth[c] - rs.richards_pond_left[c]) * kCmPerMetre;
    io.state = rs.bound_type[c];
    io.dtr = rs.dtr[c];
    richards_step_column(rs.richards_columns[c], rs.richards_theta[c].data(), rs.richards_dz[c].data(),
                         rs.richards_theta_s[c].data(), rs.richards_nodes[c], p.hours, s, w, io);
    if (io.failed) {
        out.failed[c] = 1;
        return;
    }
    rs.ov_depth[c] = io.pond / kCmPerMetre;
    rs.richards_pond_left[c] = rs.ov_depth[c];
    rs.bound_type[c] = io.state;
    rs.dtr[c] = io.dtr;
    rs.cum_infil[c] += io.infiltrated / kCmPerMetre;
    rs.inf_rich[c] += io.infiltrated / kCmPerMetre;
    rs.infil_rate[c] = io.infiltrated / p.hours;
    rs.gw_recharge_depth[c] += io.drained;
    rs.masserror[c] += io.column_error;
    out.created[c] = io.column_error;
    if (io.pond_evaporated > 0.0) rs.direct_evaporation[c] += io.pond_evaporated;
    out.pond_evap[c] = io.pond_evaporated;
    out.soil_et[c] = io.soil_evaporated;
}

// Stops the run naming the first of cells 1..n whose column failed; false
// then, true when every column was advanced.
bool richards_all_advanced(const run_state& rs, int n, const richards_results& out) {
    for (int i = 1; i <= n; ++i) {
        if (!out.failed[static_cast<size_t>(i)]) continue;
        char text[400];
        std::snprintf(text, sizeof(text),
                      "Error: the Richards column of cell %d has no finite solution even with "
                      "sub-steps of %g s, in the infiltration step ending at day %.6f.\n",
                      i, kSmallestStep * kSecondsPerHour, rs.time);
        write_report_text(current_summary_file, text);
        set_error(kErrorPrinted);
        error_record.stop = 1;
        return false;
    }
    return true;
}

}  // namespace

double solve_richards(run_state& rs, double seconds, int event_start, richards_share split) {
    const int n = rs.GNUM;
    if (n <= 0 || static_cast<int>(rs.richards_columns.size()) <= n || !(seconds > 0.0)) return 0.0;
    if (split.parts < 1 || split.part < 0 || split.part >= split.parts) split = richards_share{};
    const richards_pass p = richards_pass_of(rs, n, seconds, event_start, split);
    const richards_settings s = richards_settings_of(rs);
    const size_t slots = static_cast<size_t>(n) + 1;
    richards_results out(slots);

#pragma omp parallel if (n >= kParallelColumns)
    {
        richards_work w;
#pragma omp for schedule(static)
        for (int i = 1; i <= n; ++i) richards_advance_cell(rs, p, s, w, i, out);
    }
    if (!richards_all_advanced(rs, n, out)) return 0.0;
    const double area = rs.cell_size * rs.cell_size;   // m2
    double total = 0.0, surface = 0.0, soil = 0.0;   // cm summed over the cells, in cell order
    for (size_t c = 1; c < slots; ++c) {
        total += out.created[c];
        surface += out.pond_evap[c];
        soil += out.soil_et[c];
    }
    rs.vol_richards_column_error += total / kCmPerMetre * area;
    rs.vol_richards_soil_et += soil / kCmPerMetre * area;
    rs.event_richards_soil_et += soil / kCmPerMetre * area;
    return (surface + soil) / kCmPerMetre;
}
