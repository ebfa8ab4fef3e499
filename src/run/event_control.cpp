// Helpers shared by the event-control steps: the next event's start, the
// link rule of the event volumes and the soil-moisture averages that both the
// event start and the event end report.
#include "run/event_control.h"

#include <algorithm>
#include <cstdio>

#include "state/clock.h"
#include "core/dates.h"
#include "core/error.h"
#include "state/run_state.h"

bool following_event_start(const run_state& rs, double& start) {
    const int next = rs.event_index + 1;
    // A negative event_index has no following event; the kMaxEvents bound keeps the look-up inside
    // the event table even when num_events is larger.
    if (rs.event_index < 0 || next > rs.num_events || next > core_state::kMaxEvents) return false;
    start = event_start_time(rs, next);
    return true;
}


double richards_top_saturation(const run_state& rs, int cell) {
    // Index 0 is not a cell; a cell past any of the four arrays returns 0 before any indexing.
    if (cell < 1 || cell >= static_cast<int>(rs.richards_nodes.size())) return 0.0;
    if (cell >= static_cast<int>(rs.richards_theta.size()) ||
        cell >= static_cast<int>(rs.richards_theta_s.size()) ||
        cell >= static_cast<int>(rs.richards_dz.size())) {
        return 0.0;
    }
    const std::vector<double>& theta = rs.richards_theta[cell];
    const std::vector<double>& theta_s = rs.richards_theta_s[cell];
    const std::vector<double>& dz = rs.richards_dz[cell];
    // Nodes 1..nodes exist in all three arrays.
    int nodes = rs.richards_nodes[cell];
    // Nodes are indexed from 1, so an array of size s holds nodes 1..s-1, and the shortest array
    // caps the count.
    nodes = std::min<int>(nodes, static_cast<int>(theta.size()) - 1);
    nodes = std::min<int>(nodes, static_cast<int>(theta_s.size()) - 1);
    nodes = std::min<int>(nodes, static_cast<int>(dz.size()) - 1);
    const double depth = rs.richards_sampling_depth;   // cm
    double saturated = 0.0;                             // cm of relative saturation
    double thickness = 0.0;                             // cm
    double result = 0.0;
    // The loop stops at nodes-1 because it reads dz[k+1]. Example: depth 10, dz 5 at nodes 1..3,
    // theta/theta_s 0.5: K=1 gives 2.5/5=0.5, and K=2 gives 5/10=0.5 and stops.
    for (int k = 1; k + 1 <= nodes; ++k) {
        if (theta_s[k] > 0.0) saturated += theta[k] / theta_s[k] * dz[k];
        thickness += dz[k + 1];
        // The guard skips a thickness that is still zero; if the depth is never reached, result
        // keeps the last ratio.
        if (thickness > 0.0) result = saturated / thickness;
        if (thickness >= depth) break;
    }
    return result;
}

bool layered_water_contents(const run_state& rs, int cell, double theta[3]) {
    if (cell < 1 || cell >= static_cast<int>(rs.soiltype.size())) return false;
    const int type = rs.soiltype[cell];
    if (type < 0 || type >= subsurface_state::kSoilTableSize) return false;
    const soil_layer_record& soil = rs.soil_table[type];
    const double d1 = soil.thickness[0];   // cm
    const double d2 = soil.thickness[1];   // cm
    // Missing entries count as 0, and a zero front leaves every layer at porosity.
    const double front = cell < static_cast<int>(rs.unsat_depth.size()) ? rs.unsat_depth[cell] : 0.0;
    const double upper = cell < static_cast<int>(rs.root_zone_upper.size()) ? rs.root_zone_upper[cell] : 0.0;
    const double lower = cell < static_cast<int>(rs.root_zone_lower.size()) ? rs.root_zone_lower[cell] : 0.0;
    for (int k = 0; k < 3; ++k) theta[k] = soil.porosity[k];
    if (front > 1e-16) {
        // Example: d1=10, d2=20, front=25, upper=3, lower=4 gives theta[0]=0.3 and theta[1]=4/15,
        // and layer 3 stays at porosity.
        if (front < d1) {
            theta[0] = upper / front;
        } else {
            if (d1 > 1e-16) theta[0] = upper / d1;
            if (front < d1 + d2) {
                // A front that stops exactly at the layer boundary leaves layer 2 at porosity.
                if (front - d1 > 1e-16) theta[1] = lower / (front - d1);
            } else {
                if (d2 > 1e-16) theta[1] = lower / d2;
                // A front past both layers gives layer 3 the water content of layer 2.
                theta[2] = theta[1];
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        theta[k] = std::max(theta[k], soil.residual[k]);
        // The upper clamp comes last, so porosity wins where a residual exceeds it.
        theta[k] = std::min(theta[k], soil.porosity[k]);
    }
    return true;
}

