// Green-Ampt infiltration with redistribution (card inf_redist).
#include "core/index.h"
#include "subsurface/redistribution.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "core/error.h"
#include "core/parallel.h"
#include "state/run_state.h"

namespace {

constexpr double kZeroDepth = 1e-16;          // m: a depth at most this counts as none
constexpr double kMetresPerSecondToCmPerHour = 360000.0;
constexpr double kNoDeficit = 1e-20;          // m3/m3: smallest deficit above a profile
constexpr double kSlowRise = 1e-6;            // m/s: supply excess below which the profile rises slowly
constexpr double kSlowRiseTime = 100000.0;    // s: time scale of that slow rise
constexpr double kProfilePartChange = 0.1;    // share of its room a profile content moves in one part
constexpr int kMaxProfileParts = 10000;       // parts of one redistribution at most (the last takes the rest)

template <class Array>
void ensure_cells(Array& v, int n) {
    using value = typename Array::value_type;
    if (static_cast<int>(v.size()) <= n) v.resize(static_cast<size_t>(n) + 1, value{});
}

// The per-cell arrays of one update.
struct redist_arrays {
    double* depth;            // ov_depth, m
    double* cum;              // F, m
    double* water;            // W, m
    double* theta;            // theta0, m3/m3
    double* shown;            // redist_theta_out, m3/m3
    double* rate;             // infil_rate, cm/h
    int* pond_call;           // iter_pond_1
    int* redist_call;         // iter_n
    int* fronts;              // no_wat_prof
    int* absorb_call;         // iter_i_less_k
    const double* ksat;       // m/s
    const double* psi;        // m
    const double* phi;        // m3/m3
    const double* thr;        // m3/m3
    const double* lambda;     // -
    const double* thi;        // m3/m3
    const std::int8_t* exfil; // yes_exfil, null when absent
    const double* factor;     // area_reduction_factor, null when off
    const int* lake;          // oland_lake_new, null when lakes are off
    const int* wetland;       // wetland_mask, null when wetlands are off
    const double* frozen;     // cfgi, frozen-ground index (-), null outside long-term runs
    double* terms_thi;        // initial content of the kept profile terms, m3/m3 (NaN: none)
    double* k_initial;        // kept K(thi), m/s
    double* g_initial;        // kept Sei^(1/lambda + 3), -
};

// Frozen-ground index above which a cell takes no infiltration (-).
constexpr double kFrozenIndex = 83.0;

// Explicit Green-Ampt mean rate over t seconds (m/s) for a front that has
// taken f (m) into a deficit `deficit` (m3/m3).
double mean_green_ampt_rate(const redist_soil& s, double f, double deficit, double t) {
    const double a = s.ks * t - 2.0 * f;
    const double b = 8.0 * s.ks * t * (s.psi * std::max(deficit, 0.0) + f);
    return (a + std::sqrt(a * a + std::max(b, 0.0))) / (2.0 * t);
}

// The Brooks-Corey terms of one soil: K(theta) = Ks Se^k_exponent and the
// capillary drive from Se^g_exponent. Written once; the profile integration
// below holds the terms of its initial content fixed over its parts.
double conductivity_exponent(const redist_soil& s) { return 2.0 / s.lambda + 3.0; }
double drive_exponent(const redist_soil& s) { return 1.0 / s.lambda + 3.0; }

// K(theta), m/s, with k_exponent = conductivity_exponent(s).
double conductivity_at(const redist_soil& s, double k_exponent, double theta) {
    return s.ks * std::pow(redist_saturation(s, theta), k_exponent);
}

// G (m) between the initial content, whose Sei^g_exponent is `initial`, and
// theta0, with g_exponent = drive_exponent(s); psi when the initial content
// is saturated.
double drive_from(const redist_soil& s, double g_exponent, double initial, double theta0) {
    if (!(initial < 1.0)) return s.psi;
    const double b0 = std::pow(redist_saturation(s, theta0), g_exponent);
    return s.psi * (b0 - initial) / (1.0 - initial);
}

// The terms of a profile over the initial content thi that do not change
// while it redistributes: its soil's exponents and its powers at thi.
struct profile_terms {
    double k_exponent = 0.0;   // 2/lambda + 3, -
    double g_exponent = 0.0;   // 1/lambda + 3, -
    double k_initial = 0.0;    // K(thi), m/s
    double g_initial = 0.0;    // Sei^(1/lambda + 3), -
};

profile_terms terms_of_profile(const redist_soil& s, double thi) {
    profile_terms p;
    p.k_exponent = conductivity_exponent(s);
    p.g_exponent = drive_exponent(s);
    p.k_initial = conductivity_at(s, p.k_exponent, thi);
    p.g_initial = std::pow(redist_saturation(s, thi), p.g_exponent);
    return p;
}

profile_terms terms_of_profile(const redist_soil& s, double k_initial, double g_initial) {
    profile_terms p;
    p.k_exponent = conductivity_exponent(s);
    p.g_exponent = drive_exponent(s);
    p.k_initial = k_initial;
    p.g_initial = g_initial;
    return p;
}

// Right-hand side of the profile equation at content theta (1/s):
// d(theta)/dt = (theta - thi)/W x (r - K(thi) - K(theta) - Ks G (theta - thi)/W).
double profile_rate(const redist_soil& s, const profile_terms& p, double theta, double thi, double water,
                    double r) {
    const double excess = theta - thi;
    return excess / water *
           (r - p.k_initial - conductivity_at(s, p.k_exponent, theta) -
            s.ks * drive_from(s, p.g_exponent, p.g_initial, theta) * excess / water);
}

// The profile content after `seconds` (s) of redistribution under the
// supply rate r (m/s) with W = water (m) held in the profile, the terms of
// its initial content thi given (redistribute_profile).
double integrate_profile(const redist_soil& s, const profile_terms& p, double theta0, double thi, double water,
                         double r, double seconds) {
    const double lo = std::min(thi, s.phi);
    if (!(water > kZeroDepth) || !(theta0 > thi)) return std::clamp(theta0, lo, s.phi);
    // Midpoint steps in parts that move the content by at most a tenth of
    // the room it has (its excess over thi going down, its deficit below phi
    // going up): a thin profile drains within seconds, and one explicit step
    // over a long step overshot it to thi, so that the answer hung on the step.
    double theta = std::clamp(theta0, lo, s.phi);
    double left = seconds;   // s
    for (int part = 0; part < kMaxProfileParts && left > 0.0; ++part) {
        if (!(theta > thi)) break;
        const double rate = profile_rate(s, p, theta, thi, water, r);   // 1/s
        const double room = rate < 0.0 ? theta - thi : s.phi - theta;   // m3/m3
        double h = left;   // s
        if (part + 1 < kMaxProfileParts && std::fabs(rate) * h > kProfilePartChange * room)
            h = kProfilePartChange * room / std::fabs(rate);
        if (!(h > 0.0)) break;   // at porosity under a rising supply: nothing moves
        const double mid = std::clamp(theta + 0.5 * h * rate, lo, s.phi);
        theta = std::clamp(theta + h * profile_rate(s, p, mid, thi, water, r), lo, s.phi);
        left -= h;
    }
    return theta;
}

// The terms of cell i's profile over its initial content thi: kept per cell
// and computed again only when thi changed (at an event's start), so that a
// recession's many calls take no powers at thi.
profile_terms cell_profile_terms(const redist_arrays& a, int i, const redist_soil& s, double thi) {
    if (!(a.terms_thi[i] == thi)) {
        const profile_terms p = terms_of_profile(s, thi);
        a.terms_thi[i] = thi;
        a.k_initial[i] = p.k_initial;
        a.g_initial[i] = p.g_initial;
        return p;
    }
    return terms_of_profile(s, a.k_initial[i], a.g_initial[i]);
}

// One cell of one update (call number n, t seconds); 1 when it integrated
// a redistributing profile, else 0.
int redistribute_cell(const redist_arrays& a, int i, int n, double t) {
    if (a.lake != nullptr && a.lake[i] > 0) return 0;
    if (a.wetland != nullptr && a.wetland[i] > 0) return 0;
    if (a.frozen != nullptr && a.frozen[i] > kFrozenIndex) return 0;   // frozen: keeps its pond
    const redist_soil s{a.ksat[i], a.psi[i], a.phi[i], a.thr[i], a.lambda[i]};
    const double thi = a.thi[i];
    double& depth = a.depth[i];
    double& f = a.cum[i];
    double& w = a.water[i];
    double& theta0 = a.theta[i];
    int& fronts = a.fronts[i];

    if (n < 2) theta0 = a.shown[i] = thi;
    if (a.exfil != nullptr && a.exfil[i] == 1) {   // water table at the surface
        theta0 = s.phi;
        return 0;
    }
    double kr = s.ks;
    if (a.factor != nullptr) kr *= a.factor[i];
    if (!(kr > 0.0)) {                             // a soil that takes no water
        a.rate[i] = 0.0;
        return 0;
    }
    if (!(depth > kZeroDepth)) depth = 0.0;
    const double r = depth / t;                    // supply rate, m/s

    // Continued absorption: all supply has gone in since the first call.
    if (a.absorb_call[i] == n - 1 && kr >= r) {
        a.rate[i] = r * kMetresPerSecondToCmPerHour;
        f += depth;
        depth = 0.0;
        a.absorb_call[i] = n;
        a.shown[i] = thi;
        return 0;
    }

    int profiles = 0;
    if (kr <= r) {
        // Supply at or above the conductivity: a front moves down.
        double front_f = f;                        // water behind the moving front, m
        double deficit = s.phi - thi;
        if (a.redist_call[i] > 0 && fronts != 1) {
            fronts = 1;
            const double d = std::max(s.phi - theta0, kNoDeficit);
            // A second front above the first profile; the old profile keeps
            // redistributing under it as under no supply.
            if (theta0 > 0.0 && (f - w) / d < w / theta0) {
                fronts = 2;
                theta0 = integrate_profile(s, cell_profile_terms(a, i, s, thi), theta0, thi, w, 0.0, t);
                profiles = 1;
                front_f = f - w;
                deficit = s.phi - theta0;
            }
        }
        double rate = mean_green_ampt_rate(s, front_f, deficit, t);
        if (a.factor != nullptr) rate *= a.factor[i];
        double taken = 0.0;                        // m
        if (rate < r) {                            // ponding
            a.rate[i] = rate * kMetresPerSecondToCmPerHour;
            taken = rate * t;
            depth -= taken;
            if (a.pond_call[i] == 0) {
                a.pond_call[i] = n;
                if (a.redist_call[i] == 0) theta0 = s.phi;
            }
        } else {                                   // all supply infiltrates
            a.rate[i] = r * kMetresPerSecondToCmPerHour;
            if (a.pond_call[i] == 0 && a.redist_call[i] == 0) {
                // The surface content rises toward saturation on the way to ponding.
                const double e = r - s.ks;
                double c = kSlowRiseTime;          // s
                if (e >= kSlowRise) c = (s.phi - theta0) * s.psi * s.ks / (e * r);
                if (c > 0.0) theta0 += (s.phi - theta0) * t / c;
                else theta0 = s.phi;
                if (theta0 > s.phi) {
                    theta0 = s.phi;
                    a.pond_call[i] = n;
                }
            }
            taken = depth;
            depth = 0.0;
        }
        f += taken;
        if (fronts == 1) theta0 = s.phi;
        a.shown[i] = fronts == 2 ? s.phi : theta0;
        return profiles;
    }

    // Supply below the conductivity: the profile redistributes.
    if (fronts == 1) {
        theta0 = s.phi;
        fronts = 0;
    } else if (fronts == 2) {
        // The two profiles merge into one of the same water.
        if (f > kZeroDepth) {
            theta0 = ((theta0 + s.phi - 2.0 * thi) * (f - w) + (theta0 - thi) * w) / f + thi;
            theta0 = std::min(theta0, s.phi);
        }
        fronts = 0;
    }
    a.rate[i] = r * kMetresPerSecondToCmPerHour;
    f += depth;
    depth = 0.0;
    w = f;
    a.redist_call[i] = n;
    if (theta0 != thi) {
        theta0 = integrate_profile(s, cell_profile_terms(a, i, s, thi), theta0, thi, w, r, t);
        profiles = 1;
    }
    a.shown[i] = theta0;
    return profiles;
}

}  // namespace

double redist_saturation(const redist_soil& s, double theta) {
    const double range = s.phi - s.thr;
    if (!(range > 0.0)) return 1.0;
    return std::clamp((theta - s.thr) / range, 0.0, 1.0);
}

double redist_conductivity(const redist_soil& s, double theta) {
    return conductivity_at(s, conductivity_exponent(s), theta);
}

double redist_capillary_drive(const redist_soil& s, double thi, double theta0) {
    const double exponent = drive_exponent(s);
    return drive_from(s, exponent, std::pow(redist_saturation(s, thi), exponent), theta0);
}

double redistribute_profile(const redist_soil& s, double theta0, double thi, double water,
                            double r, double seconds) {
    return integrate_profile(s, terms_of_profile(s, thi), theta0, thi, water, r, seconds);
}

void infiltrate_redistribution(run_state& rs, double seconds) {
    const int n = rs.GNUM;
    if (n <= 0) return;
    if (!spans(rs.ksat, n) || !spans(rs.cap_drive, n) || !spans(rs.phi, n) ||
        !spans(rs.thr, n) || !spans(rs.pore_dist_index, n) || !spans(rs.thi, n) ||
        !spans(rs.cum_infil, n) || !spans(rs.ov_depth, n)) {
        std::printf("Error: Green & Ampt infiltration with redistribution needs the hydraulic "
                    "conductivity, capillary head, porosity, residual content, pore "
                    "distribution index and initial moisture of every cell.\n");
        set_error(kErrorPrinted);
        return;
    }
    if (!(seconds > 0.0)) return;   // no time has passed: nothing infiltrates
    for (std::vector<double>* v :
         {&rs.redist_water, &rs.redist_theta, &rs.redist_theta_out, &rs.infil_rate}) {
        ensure_cells(*v, n);
    }
    for (std::vector<int>* v : {&rs.iter_pond_1, &rs.iter_n, &rs.no_wat_prof, &rs.iter_i_less_k}) {
        ensure_cells(*v, n);
    }
    if (static_cast<int>(rs.redist_terms_thi.size()) != n + 1) {
        rs.redist_terms_thi.assign(static_cast<size_t>(n) + 1, std::nan(""));
        rs.redist_k_initial.assign(static_cast<size_t>(n) + 1, 0.0);
        rs.redist_g_initial.assign(static_cast<size_t>(n) + 1, 0.0);
    }
    const bool reduce = rs.area_reduction && spans(rs.area_reduction_factor, n);
    const redist_arrays a{rs.ov_depth.data(),
                          rs.cum_infil.data(),
                          rs.redist_water.data(),
                          rs.redist_theta.data(),
                          rs.redist_theta_out.data(),
                          rs.infil_rate.data(),
                          rs.iter_pond_1.data(),
                          rs.iter_n.data(),
                          rs.no_wat_prof.data(),
                          rs.iter_i_less_k.data(),
                          rs.ksat.data(),
                          rs.cap_drive.data(),
                          rs.phi.data(),
                          rs.thr.data(),
                          rs.pore_dist_index.data(),
                          rs.thi.data(),
                          spans(rs.yes_exfil, n) ? rs.yes_exfil.data() : nullptr,
                          reduce ? rs.area_reduction_factor.data() : nullptr,
                          rs.lakes && spans(rs.oland_lake_new, n) ? rs.oland_lake_new.data()
                                                                  : nullptr,
                          rs.wetlands && spans(rs.wetland_mask, n) ? rs.wetland_mask.data()
                                                                   : nullptr,
                          rs.long_term && spans(rs.cfgi, n) ? rs.cfgi.data() : nullptr,
                          rs.redist_terms_thi.data(),
                          rs.redist_k_initial.data(),
                          rs.redist_g_initial.data()};
    const int calls = rs.inf_redist_calls;
    // A cell that takes its supply whole or ponds does a few operations
    // (some nanoseconds); one whose profile redistributes takes powers in
    // each part of its integration (0.1 to 1 us). The loop runs on the
    // threads when the last call integrated a heavy loop's number of
    // profiles (a recession goes on for many calls), or when it is as long
    // as a light loop.
    const bool parallel = n >= kParallelCells || rs.inf_redist_profiles >= kParallelHeavyCells;
    int profiles = 0;
#pragma omp parallel for schedule(static) reduction(+ : profiles) if (parallel)
    for (int i = 1; i <= n; ++i) profiles += redistribute_cell(a, i, calls, seconds);
    rs.inf_redist_profiles = profiles;
}
