// Multi-layer Green-Ampt infiltration (card inf_layered_soil).
#include "core/index.h"
#include "subsurface/multilayer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "core/dates.h"
#include "core/error.h"
#include "core/file_write.h"
#include "core/parallel.h"
#include "state/run_state.h"
#include "subsurface/green_ampt.h"

namespace {

constexpr double kZeroDepth = 1e-16;          // m: a depth at most this counts as none
constexpr double kCmPerMetre = 100.0;
constexpr double kSecondsPerHour = 3600.0;
// A layer at or above porosity gets a deficit of 1 % of its porosity instead of zero or less, so
// f/deficit stays finite (porosity 0.4 gives 0.004).
constexpr double kSaturatedDeficit = 0.01;    // deficit of a saturated layer, fraction of porosity

// Harmonic mean conductivity (cm/h) of the wetted thicknesses th[0..count-1]
// (cm) with conductivities k[0..count-1] (cm/h); 0 when a wetted layer
// conducts nothing.
double harmonic_conductivity(const double* th, const double* k, int count) {
    // Sums the wetted thickness and the resistance thickness/conductivity of the layers with
    // positive thickness; k[0] is returned when no layer is wetted. Example: th {10, 5} cm, k {2,
    // 0.5} cm/h give 15 cm over 15 h, so 1 cm/h.
    double depth = 0.0;
    double resistance = 0.0;   // h
    for (int j = 0; j < count; ++j) {
        if (!(th[j] > 0.0)) continue;
        if (!(k[j] > 0.0)) return 0.0;
        depth += th[j];
        resistance += th[j] / k[j];
    }
    return resistance > 0.0 ? depth / resistance : k[0];
}

}  // namespace

// The deficits of the three layers, from theta[0..2].
void layered_deficits(const soil_layer_record& soil, const double* theta, double* deficit) {
    for (int k = 0; k < 3; ++k) {
        const double d = soil.porosity[k] - theta[k];
        deficit[k] = d > 0.0 ? d : kSaturatedDeficit * soil.porosity[k];
    }
}

// Fills the first layer's deficit with f (cm), then the second's, then the third's, which has no
// bottom. Example: d1 = 10 cm at deficit 0.2 holds 2 cm; f = 3 cm with deficit[1] = 0.1 puts the
// front at 10 + 1/0.1 = 20 cm.
double layered_front_depth(const soil_layer_record& soil, const double* deficit, double f) {
    const double d1 = soil.thickness[0];
    const double d2 = soil.thickness[1];
    double z = f / deficit[0];
    if (z > d1) z = (f - d1 * deficit[0]) / deficit[1] + d1;
    if (z > d1 + d2) z = (f - (d2 * deficit[1] + d1 * deficit[0])) / deficit[2] + d1 + d2;
    return z;
}

// The layer is chosen by the stored front depth zf. The front layer's wetted part is the water
// beyond the full layers above it over its own deficit, kept at zero or more.
layered_front layered_front_layer(const soil_layer_record& soil, const double* deficit, double f,
                                  double zf) {
    const double d1 = soil.thickness[0];
    const double d2 = soil.thickness[1];
    layered_front r;
    if (zf > d1 + d2) {
        r.layer = 3;
        const double h = std::max((f - (d2 * deficit[1] + d1 * deficit[0])) / deficit[2], 0.0);
        const double th[3] = {d1, d2, h};
        r.conductivity = harmonic_conductivity(th, soil.ksat, 3);
    } else if (zf > d1) {
        r.layer = 2;
        const double h = std::max((f - d1 * deficit[0]) / deficit[1], 0.0);
        const double th[2] = {d1, h};
        r.conductivity = harmonic_conductivity(th, soil.ksat, 2);
    } else {
        r.conductivity = std::max(soil.ksat[0], 0.0);
    }
    r.deficit = deficit[r.layer - 1];
    r.suction = soil.cap_head[r.layer - 1];
    return r;
}

void infiltrate_multilayer(run_state& rs, double seconds) {
    const int n = rs.GNUM;
    if (n <= 0) return;
    if (!spans(rs.soiltype, n) || !spans(rs.theta_ml, n) || !spans(rs.cum_infil, n) ||
        !spans(rs.wetdep, n) || !spans(rs.ov_depth, n)) {
        std::printf("Error: multi-layer Green & Ampt infiltration needs the soil type, layer "
                    "water contents and wetting-front depth of every cell.\n");
        set_error(kErrorPrinted);
        return;
    }
    // Returns before infil_rate is made, so a zero or negative interval leaves every array as it
    // was.
    if (!(seconds > 0.0)) return;   // no time has passed: nothing infiltrates
    if (!spans(rs.infil_rate, n)) rs.infil_rate.assign(static_cast<size_t>(n) + 1, 0.0);
    const bool reduce = rs.area_reduction && spans(rs.area_reduction_factor, n);

    double* depth = rs.ov_depth.data();       // m
    double* cum = rs.cum_infil.data();        // m
    double* front = rs.wetdep.data();         // cm
    double* rate = rs.infil_rate.data();      // cm/h
    const int* type = rs.soiltype.data();
    const std::array<double, 5>* theta = rs.theta_ml.data();
    const soil_layer_record* table = rs.soil_table.data();
    const double* factor = reduce ? rs.area_reduction_factor.data() : nullptr;
    // Conductivities are in cm/h, so the step is measured in hours.
    const double hours = seconds / kSecondsPerHour;
    // A water table at the ground (yes_exfil 1) leaves no room in the soil.
    const std::int8_t* exfil = spans(rs.yes_exfil, n) ? rs.yes_exfil.data() : nullptr;
    int unconverged = 0;

#pragma omp parallel for schedule(static) reduction(+ : unconverged) if (n >= kParallelCells)
    for (int i = 1; i <= n; ++i) {
        // A dry or exfiltrating cell reports no rate and keeps its cumulative depth and front.
        if (depth[i] < kZeroDepth || (exfil != nullptr && exfil[i] == 1)) {
            rate[i] = 0.0;
            continue;
        }
        const int id = type[i];
        if (id < 1 || id >= subsurface_state::kSoilTableSize) continue;   // refused at start-up
        const soil_layer_record& soil = table[id];
        const double h = depth[i] * kCmPerMetre;   // ponded depth, cm
        double deficit[3];
        // A cell's three layer contents start at slot 1 of its five-slot record.
        layered_deficits(soil, &theta[i][1], deficit);
        const double f0 = cum[i] * kCmPerMetre;    // cm
        const layered_front at = layered_front_layer(soil, deficit, f0, front[i]);
        // s is the Green-Ampt drive of the front layer: its suction times its deficit.
        const double s = at.suction * at.deficit;  // cm
        // The shared Green-Ampt solver works in metres: its tolerance of
        // 1e-6 m and first step of 0.001 m are 1e-4 cm and 0.1 cm here.
        const green_ampt_solution sol =
            solve_green_ampt_depth(f0 / kCmPerMetre, std::max(s, 0.0) / kCmPerMetre,
                                   at.conductivity * hours / kCmPerMetre);
        if (!sol.converged) ++unconverged;
        const double f1 = sol.depth * kCmPerMetre;  // cm
        // Green-Ampt rate K (1 + s/F) at the new depth. Example: s = 5 cm, f1 = 2.5 cm, K = 1 cm/h
        // gives 3 cm/h.
        double q = f1 > kZeroDepth ? (s / f1 + 1.0) * at.conductivity : at.conductivity;   // cm/h
        // Only a factor below 1 reduces the rate.
        if (factor != nullptr && factor[i] < 1.0) q *= factor[i];
        if (!(q > 0.0)) q = 0.0;
        double taken;                               // m
        // Example: 3 cm/h over 0.5 h asks 1.5 cm of a 1 cm pond. All 1 cm goes in, the rate
        // becomes 2 cm/h and the cell is left dry.
        if (q * hours > h) {                        // not enough water: all of it goes in
            taken = depth[i];
            rate[i] = h / hours;
            depth[i] = 0.0;
        } else {
            taken = q * hours / kCmPerMetre;
            rate[i] = q;
            depth[i] -= taken;
        }
        cum[i] += taken;
        // The front follows the new cumulative depth through this step's deficits. The next call
        // uses it to pick the layer.
        front[i] = layered_front_depth(soil, deficit, cum[i] * kCmPerMetre);
    }

    // Set on each call with ponded water, so a step with no failures sets the count back to zero.
    rs.green_ampt_unconverged = unconverged;
    if (unconverged > 0) {
        char text[160];
        std::snprintf(text, sizeof(text),
                      "Warning: the layered Green & Ampt iteration stopped at its pass limit in "
                      "%d cells (time %lf)\n",
                      unconverged, rs.time);
        if (!rs.quiet) print_message("%s", text);
        file_printf(rs.summary_file, "%s", text);
        book_warning(text);
        book_warning(text);
    }
}
