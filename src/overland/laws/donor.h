// The donor limit of the overland schemes: a face that would move a large
// share of the water of the cell it leaves calls for the limit, and a donor
// whose outflows would move more than it holds passes only a share of each.
// Written once here; the scalar, vector and one-pass loops call these.
#pragma once

namespace overland_laws {

constexpr double kAdeDonorShare = 0.5;       // (ADE) a face moving more than this share of its
                                             // donor's water calls for the outflow limit
constexpr double kExplicitDonorShare = 0.2;  // (explicit) the same for the outflow check
constexpr double kLimitMargin = 1.0 - 1e-12; // a limited donor keeps this share of its outflow
constexpr double kOverdraft = 1e-5;          // (ADE) outflow beyond the donor's water that
                                             // restarts the sub-step, m
constexpr double kLakeDonorDepth = 1e30;     // depth a lake cell stands for as a donor, m: it
                                             // gives without end (its budget limits it)

// True when a face carrying q (m3/s; aq its magnitude) moves more than
// `share` of the depth `donor` (m) of the cell it leaves in a sub-step of
// c2 = u / dx^2 (s/m2).
inline bool heavy(double aq, double c2, double share, double donor) {
    return aq * c2 > share * donor;
}

// What a cell's outflows over the two faces of a sweep carry, m3/s: its own
// face when it flows forwards (own > 0), the upstream face when it flows
// back into the upstream cell (upstream < 0).
inline double sweep_outflow(double own, double upstream) {
    const double out = own > 0.0 ? own : 0.0;
    return upstream < 0.0 ? out - upstream : out;
}

// Water a sweep takes out of a cell besides its faces (a negative hand-over
// e, m3/s), kept aside from what its faces may pass in a sub-step of
// c2 = u / dx^2 (s/m2), m.
inline double kept_aside(double e, double c2) {
    return e < 0.0 ? -e * c2 : 0.0;
}

// Share (0..1) of its outflows a donor passes that may pass `free` (m) but
// whose outflows would move `moved` (m, > free): what it may pass over what
// they would move, held below 1 by kLimitMargin; 0 for a donor with nothing
// to pass.
inline double limited_share(double free, double moved) {
    return free > 0.0 ? free * kLimitMargin / moved : 0.0;
}

}  // namespace overland_laws
