// Evapotranspiration withdrawal from surface water and the root zone, and the
// gravity drainage of the root zone (long-term runs, redistribution and
// layered Green-Ampt). Depths in cm inside the cell step; totals in m and m3.
#include "subsurface/soil_et.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/parallel.h"
#include "hydromet/hydromet.h"
#include "hydromet/rain_cells.h"
#include "state/run_state.h"
#include "subsurface/groundwater.h"

namespace {

constexpr double kZero = 1e-16;              // cm: a depth at most this counts as none
constexpr double kSurfaceRedist = 1e-16;     // cm: surface water threshold, redistribution soils
constexpr double kSurfaceLayered = 1e-14;    // cm: the same, layered soils
constexpr double kSecondsPerHour = 3600.0;
constexpr double kCmPerMetre = 100.0;
constexpr double kFieldSuction = 336.5;      // cm of water at 33 kPa

template <class Array>
void ensure_cells(Array& v, int n) {
    using value = typename Array::value_type;
    if (static_cast<int>(v.size()) != n + 1) v.assign(static_cast<size_t>(n) + 1, value{});
}

template <class Array, class T>
T value_or(const Array& v, int i, T fallback) {
    return static_cast<int>(v.size()) > i ? v[static_cast<size_t>(i)] : fallback;
}

// Brooks-Corey exponent 3/lambda + 2; 0 marks a soil that does not drain
// (lambda not a positive number: the limit of Se^(3/lambda) for Se < 1).
double drainage_exponent(double lambda) {
    return lambda > kZero && std::isfinite(lambda) ? 3.0 / lambda + 2.0 : 0.0;
}

root_layer make_layer(double thickness, double porosity, double residual, double field_capacity,
                      double wilting) {
    root_layer l;
    l.thickness = thickness;
    l.residual = residual * thickness;
    l.saturated = porosity * thickness;
    l.no_stress = field_capacity * thickness;
    l.wilting = wilting * thickness;
    return l;
}

// Depth of the root zone of a cell, cm: above a water table the unsaturated
// depth the water table leaves (0 when it reaches the ground); without one
// the depth of the soil store.
double root_depth(const run_state& rs, int i, double soil_depth) {
    if ((rs.water_table || rs.groundwater) && static_cast<int>(rs.unsat_depth.size()) > i) {
        return std::min(std::max(rs.unsat_depth[static_cast<size_t>(i)], 0.0), soil_depth);
    }
    return soil_depth;
}

// Root zone of a redistribution cell: one soil from the maps.
root_zone redist_zone(const run_state& rs, int i, double dt) {
    root_zone z;
    z.depth = root_depth(rs, i, rs.soil_moist_depth);
    if (z.depth < kZero) return z;
    const size_t c = static_cast<size_t>(i);
    const double phi = rs.phi[c], thr = rs.thr[c];
    const double lambda = rs.pore_dist_index[c];
    const double fc = brooks_corey_field_capacity(phi, thr, lambda, rs.cap_drive[c] * kCmPerMetre);
    const double wilting = std::min(value_or(rs.soil_wilting_point, i, thr), phi);
    layer_drainage d;
    d.k_a = d.k_b = rs.ksat[c] * dt * kCmPerMetre;
    d.exp_a = d.exp_b = drainage_exponent(lambda);
    const double t = rs.top_layer_depth;
    if (t < z.depth) {
        z.layers = 2;
        z.upper = make_layer(t, phi, thr, fc, wilting);
        z.lower = make_layer(z.depth - t, phi, thr, fc, wilting);
    } else {
        z.layers = 1;
        z.upper = make_layer(z.depth, phi, thr, fc, wilting);
    }
    z.upper.drain = z.lower.drain = d;
    return z;
}

// Root zone of a layered cell: layers 1 and 2 of its soil (layer 3 adds to
// the lower layer's conductivity when the root zone reaches it).
root_zone layered_zone(const soil_layer_record& s, double depth, double dt) {
    root_zone z;
    z.depth = depth;
    z.cap_upper_drain = true;
    if (z.depth < kZero) return z;
    auto k = [&](int layer) { return s.ksat[layer] * dt / kSecondsPerHour; };   // cm over the step
    auto x = [&](int layer) { return drainage_exponent(s.pore_index[layer]); };
    auto layer = [&](int m, double thickness) {
        return make_layer(thickness, s.porosity[m], s.residual[m], s.field_capacity[m], s.wilting_point[m]);
    };
    const double t = s.thickness[0];
    if (t < z.depth) {
        z.layers = 2;
        z.upper = layer(0, t);
        z.lower = layer(1, z.depth - t);
        z.upper.drain = {k(1), x(1), k(0), x(0)};
        const bool third = z.depth >= s.thickness[0] + s.thickness[1];
        z.lower.drain = third ? layer_drainage{k(1), x(1), k(2), x(2)} : layer_drainage{k(1), x(1), k(1), x(1)};
    } else {
        z.layers = 1;
        z.upper = layer(0, z.depth);
        z.upper.drain = {k(0), x(0), k(0), x(0)};
    }
    return z;
}

// 0 below lo, 1 above hi, linear between.
double ramp(double w, double lo, double hi) {
    if (w >= hi) return 1.0;
    if (w <= lo) return 0.0;
    return (w - lo) / (hi - lo);
}

bool lake_cell(const run_state& rs, int i) {
    if (rs.lakes && value_or(rs.oland_lake_new, i, 0) > 0) return true;
    return rs.channel_lakes && value_or(rs.lake_mask, i, 0) > 0;
}

// Which soil the withdrawal reads for the cells 1..n: the layered table, the
// redistribution maps, or none (the arrays it needs are not there).
enum class withdrawal_soil { none, layered, redistribution };

withdrawal_soil soil_of_withdrawal(const run_state& rs, int n) {
    if (rs.inf_layered_soil) {
        return static_cast<int>(rs.soiltype.size()) > n ? withdrawal_soil::layered : withdrawal_soil::none;
    }
    const bool redist_ready = rs.inf_redist && static_cast<int>(rs.phi.size()) > n &&
                              static_cast<int>(rs.thr.size()) > n && static_cast<int>(rs.ksat.size()) > n &&
                              static_cast<int>(rs.pore_dist_index.size()) > n &&
                              static_cast<int>(rs.cap_drive.size()) > n;
    return redist_ready ? withdrawal_soil::redistribution : withdrawal_soil::none;
}

// True when the withdrawal serves cell i (not a lake; a layered cell of a
// soil in the table).
bool withdrawn_cell(const run_state& rs, int i, withdrawal_soil soil) {
    if (soil == withdrawal_soil::none || lake_cell(rs, i)) return false;
    if (soil == withdrawal_soil::layered) {
        const int id = rs.soiltype[static_cast<size_t>(i)];
        return id >= 0 && id < subsurface_state::kSoilTableSize;
    }
    return true;
}

}  // namespace

double brooks_corey_field_capacity(double porosity, double residual, double lambda, double cap_drive_cm) {
    if (!(lambda > kZero) || !(cap_drive_cm > 0.0) || !(porosity > residual)) return residual;
    const double bubbling = cap_drive_cm * (1.0 + 3.0 * lambda) / (2.0 + 3.0 * lambda);   // cm
    const double se = std::min(1.0, std::pow(bubbling / kFieldSuction, lambda));
    return residual + (porosity - residual) * se;
}

void stress_factors(const root_zone& z, double upper, double lower, bool deardorff, double& f1,
                    double& f2) {
    f1 = f2 = 0.0;
    if (z.layers == 0) return;
    if (deardorff) {
        double f = 0.0;
        if (upper > z.upper.residual) f = z.upper.no_stress > kZero ? upper / z.upper.no_stress : 1.0;
        f1 = f2 = std::min(f, 1.0);
    } else {
        f1 = ramp(upper, z.upper.wilting, z.upper.no_stress);
        f2 = ramp(lower, z.lower.wilting, z.lower.no_stress);
    }
    if (z.layers == 2) {
        f1 *= z.upper.thickness / z.depth;
        f2 *= z.lower.thickness / z.depth;
    } else {
        f2 = 0.0;
    }
}

double layer_drainage_depth(const root_layer& l, double water) {
    if (water - l.no_stress < kZero) return 0.0;
    const double free_space = l.saturated - l.residual;
    if (!(free_space > kZero)) return 0.0;
    const layer_drainage& d = l.drain;
    if (!(d.exp_a > 0.0 && d.exp_b > 0.0 && d.k_a > 0.0 && d.k_b > 0.0)) return 0.0;
    const double se = std::min(1.0, std::max(0.0, (water - l.residual) / free_space));
    // One soil's two powers are the same (redistribution soils, a layer over itself).
    const double pa = std::pow(se, d.exp_a);
    const double pb = d.exp_b == d.exp_a ? pa : std::pow(se, d.exp_b);
    const double q = std::sqrt(pa * d.k_a * pb * d.k_b);
    return std::isfinite(q) ? q : 0.0;
}

root_zone_flows step_root_zone(const root_zone& z, double& upper, double& lower, double infiltrated,
                               double demand, bool deardorff) {
    root_zone_flows f;
    const double v = infiltrated;
    if (z.layers == 0) {
        // No root zone: what infiltrated goes on down; nothing is held to withdraw.
        f.q1 = f.q2 = v;
        return f;
    }
    const bool two = z.layers == 2;
    if (demand > kZero) {
        double f1 = 0.0, f2 = 0.0;
        stress_factors(z, upper, lower, deardorff, f1, f2);
        // Only water held above residual (with this step's infiltration) is withdrawn.
        f.e1 = std::min(demand * f1, std::max(0.0, upper + v - z.upper.residual));
        if (two) f.e2 = std::min(demand * f2, std::max(0.0, lower - z.lower.residual));
    }
    // Drainage by the formula from the contents at the start of the step.
    const double tol = 1e-12;   // cm
    double q1 = upper >= z.upper.saturated - tol ? v : layer_drainage_depth(z.upper, upper);
    double q2 = 0.0;
    if (two) {
        const bool lower_full = lower >= z.lower.saturated - tol;
        q2 = lower_full ? q1 : layer_drainage_depth(z.lower, lower);
        if (z.cap_upper_drain && !lower_full) q1 = std::min(q1, q2);
    }
    // Upper layer: never drained below residual, never above saturation.
    q1 = std::min(q1, std::max(0.0, upper + v - f.e1 - z.upper.residual));
    upper += v - q1 - f.e1;
    if (upper > z.upper.saturated) {
        q1 += upper - z.upper.saturated;
        upper = z.upper.saturated;
    }
    if (!two) {
        q2 = q1;
    } else {
        q2 = std::min(q2, std::max(0.0, lower + q1 - f.e2 - z.lower.residual));
        lower += q1 - q2 - f.e2;
        if (lower > z.lower.saturated) {
            q2 += lower - z.lower.saturated;
            lower = z.lower.saturated;
        }
    }
    f.q1 = q1;
    f.q2 = q2;
    return f;
}

double withdraw_surface(double& depth_cm, double dt, double pet, double aet, double threshold,
                        double& evaporated) {
    evaporated = 0.0;
    if (depth_cm > threshold) {
        const double demand = dt * pet;
        if (depth_cm < demand) {
            evaporated = depth_cm;
            depth_cm = 0.0;
            return (dt - evaporated / demand * dt) * aet;
        }
        depth_cm -= demand;
        evaporated = demand;
        return 0.0;
    }
    return dt * aet;
}

void evaporate_standing_water(run_state& rs, double seconds, double wet_seconds) {
    if (!rs.soil_et || !rs.long_term || !(seconds > 0.0)) return;
    const int n = rs.GNUM;
    const withdrawal_soil kind = soil_of_withdrawal(rs, n);
    if (n <= 0 || kind == withdrawal_soil::none || static_cast<int>(rs.pet_rate.size()) <= n ||
        static_cast<int>(rs.aet_rate.size()) <= n || static_cast<int>(rs.ov_depth.size()) <= n) {
        return;
    }
    ensure_cells(rs.part_dry_seconds, n);
    ensure_cells(rs.part_surface_seconds, n);
    ensure_cells(rs.surface_evap_total, n);
    const double threshold = rs.inf_layered_soil ? kSurfaceLayered : kSurfaceRedist;   // cm
    const double wet = std::clamp(wet_seconds, 0.0, seconds);                          // s
    const bool snow = rs.snow && static_cast<int>(rs.snow_swe.size()) > n;
    // A cell rained on since the withdrawal's last step takes the part's rain time.
    const bool rain_known = static_cast<int>(rs.cell_wet_seconds.size()) > n;
    // Rates of the record in force: the hydromet step of this pass comes
    // after the soil's, so these are the rates the withdrawal charges the
    // interval at.
    const double* pet = rs.pet_rate.data();   // cm/s
    std::vector<double> taken(static_cast<size_t>(n) + 1, 0.0);   // cm evaporated, each cell
#pragma omp parallel for schedule(static) if (n >= kParallelCells)
    for (int i = 1; i <= n; ++i) {
        const size_t c = static_cast<size_t>(i);
        if (!withdrawn_cell(rs, i, kind)) continue;
        if (snow && rs.snow_swe[c] > 0.0) continue;   // under the pack: the withdrawal's step judges it
        const double dry = (rain_known && rs.cell_wet_seconds[c] > 0.0) ? seconds - wet : seconds;   // s
        if (!(dry > 0.0)) continue;
        rs.part_dry_seconds[c] += dry;
        const double depth_cm = rs.ov_depth[c] * kCmPerMetre;
        if (!(depth_cm > threshold)) continue;
        const double rate = std::max(pet[c], 0.0);   // cm/s
        const double demand = rate * dry;            // cm
        if (depth_cm <= demand) {
            taken[c] = depth_cm;
            rs.ov_depth[c] = 0.0;
            rs.part_surface_seconds[c] += depth_cm / rate;
        } else {
            taken[c] = demand;
            rs.ov_depth[c] -= demand / kCmPerMetre;
            rs.part_surface_seconds[c] += dry;
        }
        rs.surface_evap_total[c] += taken[c];
    }
    double total = 0.0;   // cm summed over the cells, in cell order
    for (int i = 1; i <= n; ++i) total += taken[static_cast<size_t>(i)];
    const double volume = total / kCmPerMetre * rs.cell_size * rs.cell_size;   // m3
    rs.vol_evaporation += volume;
    rs.event_vol_total_evaporation += volume;
    rs.vol_direct_evaporation += volume;
    rs.event_surface_evaporation += volume;
}

namespace {

// What every cell's withdrawal reads of the interval in compute_soil_et.
struct withdrawal_pass {
    double dt = 0.0;                      // the interval, s
    withdrawal_soil kind = withdrawal_soil::none;   // the soil the withdrawal works on
    double threshold = 0.0;               // standing water below this is left, cm
    bool parted = false;                  // the parts of the soil's steps judged dry time
    bool deardorff = false;               // Deardorff's stress factors
    double before_soil_step = 0.0;        // time of the interval before the soil's latest step, s
    bool table = false;                   // a water table or an aquifer below
    bool to_aquifer = false;              // what leaves the root zone recharges a solved aquifer
    const soil_table_store* soils = nullptr;   // the layered soils (read-only on the threads)
    const std::vector<double>* pet = nullptr;  // potential evapotranspiration rates, cm/s
    const std::vector<double>* aet = nullptr;  // actual evapotranspiration rates, cm/s
};

// Each cell's depths of the interval (m), summed in cell order afterwards.
struct withdrawal_depths {
    std::vector<double> et;        // evapotranspiration
    std::vector<double> surface;   // of it, from the standing water
    std::vector<double> infil;     // infiltration the root zone took
    std::vector<double> table;     // drawn from a water table at the ground
    explicit withdrawal_depths(size_t slots)
        : et(slots, 0.0), surface(slots, 0.0), infil(slots, 0.0), table(slots, 0.0) {}
};

// The interval's settings for `n` cells over dt seconds: the soil, the
// threshold of standing water, the dry time already judged, and the rates of
// the interval (in the pass whose hydromet step read a new record, the
// interval is the hour that record ends).
withdrawal_pass withdrawal_of(const run_state& rs, int n, double dt) {
    withdrawal_pass p;
    p.dt = dt;
    const bool layered = rs.inf_layered_soil != 0;
    p.kind = soil_of_withdrawal(rs, n);
    p.threshold = layered ? kSurfaceLayered : kSurfaceRedist;
    // Dry time whose demand on standing water the parts of the soil's
    // steps took already (evaporate_standing_water).
    p.parted = static_cast<int>(rs.part_dry_seconds.size()) > n &&
               static_cast<int>(rs.part_surface_seconds.size()) > n;
    p.deardorff = rs.et_calc_deardorff != 0;
    // Seconds of the interval before the latest step of a long-term
    // Green-Ampt soil began, when the soil stepped in this pass.
    if (rs.long_term && static_cast<int>(rs.soil_step_standing.size()) > n &&
        std::fabs(rs.infil_clock.last - rs.time) <= rs.time_tolerance)
        p.before_soil_step = std::clamp((rs.soil_step_began - rs.et_clock.last) * 86400.0, 0.0, dt);
    p.table = rs.water_table || rs.groundwater;
    p.to_aquifer = gw_aquifer_solved(rs) && static_cast<int>(rs.gw_recharge_depth.size()) > n;
    p.soils = &rs.soil_table;
    const bool record_ended = rs.long_term && rs.hmet_clock.last == rs.time &&
                              static_cast<int>(rs.pet_rate_prev.size()) > n &&
                              static_cast<int>(rs.aet_rate_prev.size()) > n;
    p.pet = record_ended ? &rs.pet_rate_prev : &rs.pet_rate;
    p.aet = record_ended ? &rs.aet_rate_prev : &rs.aet_rate;
    return p;
}

// The standing water of cell i evaporated in the interval (cm, into
// `evaporated`, taken off its depth), and the demand that falls on the root
// zone, cm. Withdrawal only for the time of the interval in which no pack
// lay on the cell and no rain fell on it (a pack that melts within the
// interval shields the cell until it is gone).
double withdraw_cell_surface(run_state& rs, const withdrawal_pass& p, int i, double& evaporated) {
    const size_t c = static_cast<size_t>(i);
    const double dt = p.dt;
    double demand = 0.0;
    const double dry = std::min(take_dry_seconds(rs, i, dt), take_snow_free_seconds(rs, i, dt));   // s
    // Of the dry time, the parts of the soil's steps took the
    // surface's share of some already: the seconds the standing water
    // did not meet the demand fall on the root zone.
    double judged = 0.0, served = 0.0;   // s
    if (p.parted) {
        judged = std::min(std::max(rs.part_dry_seconds[c], 0.0), std::max(dry, 0.0));
        served = std::min(std::max(rs.part_surface_seconds[c], 0.0), judged);
        rs.part_dry_seconds[c] = rs.part_surface_seconds[c] = 0.0;
    }
    const double rest = dry - judged;   // s
    if (rest > 0.0) {
        const double pe = value_or(*p.pet, i, 0.0), a = value_or(*p.aet, i, 0.0);   // cm/s
        double depth_cm = rs.ov_depth[c] * kCmPerMetre;
        // The dry time before the soil's step began met only the water
        // that stood then, not the rain and run-on the step brought
        // (a long step would evaporate runoff that short steps see
        // arrive after that time).
        const double early = std::min(rest, p.before_soil_step);   // s
        if (early > 0.0) {
            double stood_cm = std::min(depth_cm, rs.soil_step_standing[c] * kCmPerMetre);
            double taken = 0.0;   // cm
            demand += withdraw_surface(stood_cm, early, pe, a, p.threshold, taken);
            depth_cm -= taken;
            evaporated += taken;
        }
        if (rest > early) {
            double taken = 0.0;   // cm
            demand += withdraw_surface(depth_cm, rest - early, pe, a, p.threshold, taken);
            evaporated += taken;
        }
        if (evaporated > 0.0) rs.ov_depth[c] = depth_cm > 0.0 ? rs.ov_depth[c] - evaporated / kCmPerMetre : 0.0;
    }
    if (judged > served) demand += (judged - served) * value_or(*p.aet, i, 0.0);
    return demand;
}

// The withdrawal of cell i over the interval: its standing water, then its
// root zone, the water that leaves it below and the moisture shown; its
// depths into slot i of `out`. Inlined into the loop over the cells, as
// the loop's body it is.
[[gnu::always_inline]] inline void withdraw_cell(run_state& rs, const withdrawal_pass& p, int i,
                                                withdrawal_depths& out) {
    const size_t c = static_cast<size_t>(i);
    if (!withdrawn_cell(rs, i, p.kind)) return;
    root_zone z;
    const soil_layer_record* soil = nullptr;
    if (p.kind == withdrawal_soil::layered) {
        soil = &(*p.soils)[rs.soiltype[c]];
        z = layered_zone(*soil, root_depth(rs, i, soil->thickness[0] + soil->thickness[1]), p.dt);
    } else {
        z = redist_zone(rs, i, p.dt);
    }
    const double v = rs.lt_infil_depth[c] * kCmPerMetre;   // cm

    double evaporated = 0.0;   // cm
    const double demand = withdraw_cell_surface(rs, p, i, evaporated);   // cm

    double upper = rs.root_zone_upper[c], lower = rs.root_zone_lower[c];
    const root_zone_flows f = step_root_zone(z, upper, lower, v, demand, p.deardorff);
    rs.root_zone_upper[c] = upper;
    rs.root_zone_lower[c] = lower;
    rs.root_zone_water[c] = upper + lower;
    rs.no_root_zone[c] = z.layers == 0 ? 1 : 0;
    // A water table at the ground leaves no root zone: the vegetation
    // draws the whole demand from the table, charged to the bottom flux.
    const double from_table = (z.layers == 0 && p.table) ? demand : 0.0;   // cm
    rs.bottom_flux[c] += f.q2 - from_table;
    rs.bottom_flux_event[c] += f.q2 - from_table;
    out.table[c] = from_table / kCmPerMetre;
    // Over a solved aquifer what leaves the root zone (or what the
    // vegetation draws from the table) is the aquifer's recharge.
    if (p.to_aquifer) rs.gw_recharge_depth[c] += f.q2 - from_table;
    rs.lower_perc_total[c] += f.q2;
    rs.upper_perc_total[c] += f.q1;
    rs.surface_evap_total[c] += evaporated;
    rs.lt_infil_depth[c] = 0.0;
    out.et[c] = (evaporated + f.e1 + f.e2 + from_table) / kCmPerMetre;
    out.surface[c] = evaporated / kCmPerMetre;
    out.infil[c] = v / kCmPerMetre;

    // Moisture shown for the top of the soil.
    if (z.layers == 0) rs.theta_all[c] = soil != nullptr ? soil->porosity[0] : rs.phi[c];
    else rs.theta_all[c] = upper / z.upper.thickness;
}

// Books the depths of the interval of cells 1..n (m), summed in cell order,
// into the run's and the event's volumes (m3).
void book_withdrawal(run_state& rs, int n, const withdrawal_depths& out) {
    double total = 0.0, surface = 0.0, infiltrated = 0.0, from_table = 0.0;
    for (int i = 1; i <= n; ++i) {
        total += out.et[static_cast<size_t>(i)];
        surface += out.surface[static_cast<size_t>(i)];
        infiltrated += out.infil[static_cast<size_t>(i)];
        from_table += out.table[static_cast<size_t>(i)];
    }
    rs.et_no_root_zone_total += from_table;
    const double area = rs.cell_size * rs.cell_size;   // m2
    rs.et_depth_step = total;
    rs.et_surface_depth_step = surface;
    rs.infil_depth_total += infiltrated;
    rs.vol_evaporation += area * total;
    rs.event_vol_total_evaporation += area * total;
    // Surface water is not soil water: the soil balance leaves it out.
    rs.vol_direct_evaporation += area * surface;
    // The surface water of an event left by evaporation: the event's books
    // count it (zeroed at the event start, taken at the event end).
    rs.event_surface_evaporation += area * surface;
}

}  // namespace

void compute_soil_et(run_state& rs) {
    if (!rs.soil_et || !process_due(rs, rs.et_clock)) return;
    const int n = rs.GNUM;
    const double dt = process_elapsed_seconds(rs, rs.et_clock);   // s
    if (n > 0) {
        for (std::vector<double>* v :
             {&rs.root_zone_upper, &rs.root_zone_lower, &rs.root_zone_water, &rs.bottom_flux,
              &rs.bottom_flux_event, &rs.surface_evap_total, &rs.upper_perc_total, &rs.lower_perc_total,
              &rs.lt_infil_depth, &rs.theta_all}) {
            ensure_cells(*v, n);
        }
        ensure_cells(rs.ov_depth, n);
        ensure_cells(rs.no_root_zone, n);
        const withdrawal_pass p = withdrawal_of(rs, n, dt);
        withdrawal_depths out(static_cast<size_t>(n) + 1);

        // A few powers per cell (about 0.3 us): a heavy loop.
#pragma omp parallel for schedule(static) if (n >= kParallelHeavyCells)
        for (int i = 1; i <= n; ++i) withdraw_cell(rs, p, i, out);
        book_withdrawal(rs, n, out);
    }
    advance_process_clock(rs, rs.et_clock);
    // The rates change with each hmet record: the withdrawal steps at every
    // record too, so a step never spans two records (a run that starts off
    // the hour meets the records' hours from its first record on).
    if (rs.long_term && rs.hmet_clock.next > rs.time + rs.time_tolerance && rs.hmet_clock.next < rs.et_clock.next)
        rs.et_clock.next = rs.hmet_clock.next;
}
