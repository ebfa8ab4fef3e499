// The cell budget of the overland constituent transport on plain values:
// what the pending amounts of the source blocks give to and take from a
// cell's water in one transport step. Inline: the transport sweep applies it
// to every cell.
#pragma once

#include <algorithm>

#include "quality/constituent_setup.h"
#include "quality/constituent_store.h"

// Amounts one cell budget applied, g.
struct cell_taken {
    double precip = 0.0, exchange = 0.0, decay = 0.0, infil = 0.0;
};

// Pending amounts of one cell and constituent, g (see constituent_cells).
struct cell_pending {
    double precip = 0.0, exchange = 0.0, decay = 0.0, infil = 0.0;
};

// Intervals over which the source blocks queued their pending amounts, s
// (indexed by kConBlockRain .. kConBlockDecay).
struct pending_clock {
    double interval[4] = {0.0, 0.0, 0.0, 0.0};
};

// Takes from the mass `S` (g) of a cell's water the part of the pending sink
// `pending` (g) that a step of `dt` s applies when its block ran over
// `interval` s, at most all of S (the rest of the sink is then dropped). A
// pending sink that is not positive is cleared. Returns the mass taken, g.
inline double take_pending_sink(double dt, double interval, double& pending, double& S) {
    if (pending <= 0.0) {
        pending = 0.0;
        return 0.0;
    }
    double take = scaled_pending_amount(dt, interval, pending);
    if (take > S) {
        take = S;
        pending = 0.0;
    } else {
        pending -= take;
    }
    S -= take;
    return take;
}

// The cell budget on values: applies the pending amounts `p` to a cell that
// holds M g for a step of dt s (> 0), updating `p`; returns the net source
// rate, g/s. `to_land` gets the part of a limited negative exchange that
// returns to the land (g, 0 when none). Sinks never take more than the cell
// holds less `reserved` (g: what the step's outflows carry away); a limited
// sink empties its pending store.
inline double cell_budget(const pending_clock& k, double dt, double M, cell_pending& p,
                          cell_taken& taken, double& to_land, double reserved = 0.0) {
    double S = M;
    taken = cell_taken{};
    to_land = 0.0;
    // Rain: a source.
    if (p.precip > 0.0) {
        const double take = scaled_pending_amount(dt, k.interval[kConBlockRain], p.precip);
        p.precip -= take;
        S += take;
        taken.precip = take;
    }
    // What the outflows carry away is not there for the negative exchange and the sinks.
    const double kept = reserved > 0.0 ? std::min(reserved, std::max(S, 0.0)) : 0.0;
    S -= kept;
    // Soil-surface exchange: a source; a negative amount is limited to what the water holds.
    if (p.exchange != 0.0) {
        double take = scaled_pending_amount(dt, k.interval[kConBlockExchange], p.exchange);
        if (take < 0.0 && -take > S) {
            take = -S;
            to_land = p.exchange - take;   // the part not taken returns to the land
            p.exchange = 0.0;
        } else {
            p.exchange -= take;
        }
        S += take;
        taken.exchange = take;
    }
    // Decay and infiltration: sinks.
    taken.decay = take_pending_sink(dt, k.interval[kConBlockDecay], p.decay, S);
    taken.infil = take_pending_sink(dt, k.interval[kConBlockInfil], p.infil, S);
    S += kept;
    return dt > 0.0 ? (S - M) / dt : 0.0;
}

// Lowest and highest concentration (g/m3) of the start of the step among
// cell x and the neighbours that dispersion joins it to (both depths h
// above kConDry, m): C(x) for both when there is none. `C(k)` gives cell
// k's start concentration, g/m3 (a row, or a row with copies of the cells
// other threads may have moved on).
struct conc_range {
    double low = 0.0, high = 0.0;   // g/m3
};
template <class Conc>
inline conc_range neighbour_conc_range_of(const int* above, const int* below, const int* left, const int* right,
                                          const double* h, const Conc& C, long x) {
    const double cx = C(x);
    conc_range r{cx, cx};
    if (!(h[x] > kConDry)) return r;
    for (const int k : {right[x], left[x], below[x], above[x]})
        if (k != 0 && h[k] > kConDry) {
            const double ck = C(k);
            r.low = std::min(r.low, ck);
            r.high = std::max(r.high, ck);
        }
    return r;
}
// The same with the start concentrations in row C, g/m3.
inline conc_range neighbour_conc_range(const int* above, const int* below, const int* left, const int* right,
                                       const double* h, const double* C, long x) {
    return neighbour_conc_range_of(above, below, left, right, h, [C](long k) { return C[k]; }, x);
}

// Mass that leaves cell x across its four faces in a step when it holds
// `c` g/m3, at most, g/s: the face discharges qx (to the right neighbour) and
// qy (to the lower one) out of it at c, and dispersion (coefficients E, or
// E_one on every cell when E is null, m2/s; depths h, m) towards neighbours
// that hold `c_low` g/m3 (the low of neighbour_conc_range). Dispersion moves
// mass only across a difference of concentration, so a uniform field
// reserves none. Dispersion and the upwind flows only bring a cell towards
// the concentrations around it, and its own budget towards the ends
// cell_budget_leaving_outflow bounds, so the cell's concentration in the step
// stays at most `c_high` g/m3 (the larger of the two): the dispersion share
// is bounded by it, whatever the end water makes of c.
inline double cell_outflow(const double* qx, const double* qy, const int* above, const int* below,
                           const int* left, const int* right, const double* h, const double* E,
                           double E_one, double c_low, double c_high, double c, long x) {
    auto e = [&](long k) { return E != nullptr ? E[k] : E_one; };
    const double hx = h[x] * e(x);
    auto spread = [&](long k) {
        return h[x] > kConDry && h[k] > kConDry ? std::max(std::min(hx, h[k] * e(k)), 0.0) : 0.0;
    };
    double q = 0.0, s = 0.0;   // m3/s
    if (right[x] != 0) q += std::max(qx[x], 0.0), s += spread(right[x]);
    if (left[x] != 0) q += std::max(-qx[left[x]], 0.0), s += spread(left[x]);
    if (below[x] != 0) q += std::max(qy[x], 0.0), s += spread(below[x]);
    if (above[x] != 0) q += std::max(-qy[above[x]], 0.0), s += spread(above[x]);
    return q * c + s * std::max(std::min(c, c_high) - c_low, 0.0);
}

// Mass the face discharges bring into cell x in a step, g/s: each
// discharge into it at the start concentration of the cell it comes from
// (`C(k)`, g/m3). Dispersion is left out: what it brings only draws the
// cell towards its neighbours.
template <class Conc>
inline double cell_inflow(const double* qx, const double* qy, const int* above, const int* below,
                          const int* left, const int* right, const Conc& C, long x) {
    double m = 0.0;   // g/s
    if (right[x] != 0 && qx[x] < 0.0) m += -qx[x] * C(right[x]);
    if (left[x] != 0 && qx[left[x]] > 0.0) m += qx[left[x]] * C(left[x]);
    if (below[x] != 0 && qy[x] < 0.0) m += -qy[x] * C(below[x]);
    if (above[x] != 0 && qy[above[x]] > 0.0) m += qy[above[x]] * C(above[x]);
    return m;
}

// cell_budget for a cell at concentration C (g/m3) holding `water` m3 at the
// step's end and `water0` m3 at its start as the transport sees it, whose
// faces carry `out` (a function of the cell's concentration, and of the
// highest concentration the cell itself can take in the step, giving
// cell_outflow less cell_inflow, g/s) out of it on balance: when the sinks
// and that net outflow together would take more than the cell holds, the
// sinks take only what the outflow leaves, so that no mass goes below 0 and
// none is made raising it. (A film the soil draws down whole while run-on
// refills it gives its sinks all it held: its outflow is the run-on's, not
// its own mass; with the run-on left out the sinks took less than their
// water carried, and the film gathered tracer.) The
// outflow leaves at C; a cell the step wets (no water at its start: no
// concentration of its own) at the mass over the water of the step's end
// when that is more. The
// transport takes the budget's rate evenly over the step while the water
// goes evenly from water0 to water, so the cell's own concentration runs
// from M / water0 to what the budget leaves over water, and a ratio of two
// linear functions of time has no peak between its ends: the larger end
// bounds it (M / water unbounded when water0 holds no water). A film its
// soil draws down thus reserves no dispersion that its uniform
// concentration does not drive. A cell the step drains (`emptied`) gives
// all it holds to its sinks and outflows alike: nothing is kept back. `p`
// as it was before is needed to apply the budget again.
template <class Out>
inline double cell_budget_leaving_outflow(const pending_clock& k, double dt, double M, double C,
                                          double water, double water0, bool emptied, const Out& out,
                                          cell_pending& p, cell_taken& taken, double& to_land) {
    const cell_pending p0 = p;
    double r = cell_budget(k, dt, M, p, taken, to_land);
    if (emptied || !(taken.decay > 0.0 || taken.infil > 0.0 || taken.exchange < 0.0)) return r;
    // A cell wet at the start leaves at its own concentration; only a cell
    // the step wets takes its mass over the water of the end (its mass over
    // the end water of a cell its soil draws down is what the sinks take
    // with that water, not what its faces pass).
    const double c = !(water0 > kConDry) && water > kConDry && M > C * water ? M / water : C;   // g/m3
    const double left = M + r * dt;                                        // g
    double top = c;                                                        // g/m3
    if (water0 > kConDry && water > kConDry)
        top = std::max(std::max(M, 0.0) / water0, std::max(left, 0.0) / water);
    const double gone = std::max(out(c, std::min(top, c)), 0.0) * dt;   // g
    if (M + r * dt >= gone) return r;
    p = p0;
    return cell_budget(k, dt, M, p, taken, to_land, gone);
}
