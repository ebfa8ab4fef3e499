// The stiffness of a face in an explicit sub-step, and the conductance that
// takes a stiff face implicitly in the levels (overland/stiff_faces.h derives
// it). Written once here; every overland loop, scalar or vector, calls these.
#pragma once
#include <cmath>

namespace overland_laws {

constexpr double kStiffShare = 0.25;    // share of the level difference an explicit face may
                                        // move in a sub-step
constexpr double kMostCoupling = 1e15;  // largest G u / dx^2 taken: the levels of such a face
                                        // meet to 1e-15 of their difference (a level
                                        // difference near 0 would otherwise give no bound)

// True when a face carrying q (m3/s) between levels `rise` (m) apart is stiff
// in a sub-step of c2 = u / dx^2 (s/m2): it would move more than kStiffShare
// of the level difference. Straight-line code, so that loops of it become
// vector code (false for a number that is not one).
inline bool stiff(double q, double rise, double c2) {
    return std::fabs(q) * c2 > kStiffShare * std::fabs(rise);
}

// Conductance of the face that carries q (m3/s) between levels dh = H_c - H_b
// apart (m) in a sub-step of c2 = u / dx^2 (s/m2): G (m2/s) when the face is
// stiff, else 0.
inline double conductance(double q, double dh, double c2) {
    if (!(q * dh > 0.0) || !stiff(q, dh, c2)) return 0.0;
    const double a = q * c2 / dh;   // share of dH the face alone would move, > kStiffShare
    const double g = a <= 1.0 ? 0.5 / (2.0 - a) : (2.0 * a - 1.0) / (2.0 * a);
    const double k = g * q / dh;
    return k * c2 < kMostCoupling ? k : kMostCoupling / c2;
}

// True when a face discharge q (m3/s) would carry water against the level
// difference rise (m, from the face's cell to its neighbour), or across none.
inline bool turned(double q, double rise) {
    return (q * rise < 0.0) | ((rise == 0.0) & (q != 0.0));
}

}  // namespace overland_laws
