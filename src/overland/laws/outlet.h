// The outlet cell's drain over the outlet slope (card OUTSLOPE) as the
// schemes couple it into their lines of stiff faces, the share of it each
// sweep takes, and the free-outflow edge (boundary type 1). Written once here;
// plain arithmetic in one fixed order of operations.
#pragma once
#include <algorithm>
#include <cmath>

namespace overland_laws {

constexpr double kFreeEdgeExponent = 1.666667;   // exponent of the free-outflow law

// The outlet's drain under the ADE schemes: Q(h) = h^(5/3) sqrt(S) dx / n
// (m3/s) from the power h^(5/3) (m^(5/3)) of the outlet depth, the outlet
// cell's Manning n (s/m^(1/3)), slope_root = sqrt(S) of the outlet slope and
// the cell size dx (m).
inline double ade_outlet_drain(double power, double n, double slope_root, double dx) {
    return power / n * slope_root * dx;
}

// The outlet's drain under the explicit scheme as a coupling to its depth,
// Q(h) / h (m2/s): dx h^(5/3) sqrt(S) / n / h, from the same quantities and
// the depth h > 0 (m).
inline double explicit_outlet_drain_per_depth(double dx, double power, double slope_root,
                                              double n, double h) {
    return dx * power * slope_root / n / h;
}

// Share (0..1) of a cell's water that moves along x, from its four faces
// (m3/s): right, its left neighbour's, bottom, its upper neighbour's; with
// `out` the water it gives, else the water it takes; 0.5 when it moves none.
inline double x_share(double right, double left, double bottom, double above, bool out) {
    const double sign = out ? 1.0 : -1.0;
    const double x = std::max(sign * right, 0.0) + std::max(-sign * left, 0.0);
    const double y = std::max(sign * bottom, 0.0) + std::max(-sign * above, 0.0);
    return x + y > 0.0 ? x / (x + y) : 0.5;
}

// Depth (m) a free-outflow edge cell loses through one open edge face in a
// step of dd seconds: sqrt(S) h^kFreeEdgeExponent dx / n (m3/s) over the cell
// area, given as dd = dt / area (s/m2); S the edge slope (m/m), h the depth
// (m), dx the cell size (m), n the cell's Manning n (s/m^(1/3)).
inline double free_edge_face_depth(double slope, double h, double dx, double n, double dd) {
    return std::sqrt(slope) * std::pow(h, kFreeEdgeExponent) * dx / n * dd;
}

}  // namespace overland_laws
