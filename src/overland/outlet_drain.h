// The outlet cell's drain over the outlet slope (card OUTSLOPE), shared by
// the overland schemes.
//
// The outlet passes Q(h) = dx h^(5/3) sqrt(S) / n (m3/s) at depth h (m), cell
// size dx (m), outlet slope S and Manning n. Drained explicitly over a step
// of u seconds, Q(h) u / dx^2 overshoots once the cell's response time
// dx^2 / (dQ/dh) is shorter than the step (concentrated flow at the outlet),
// and the depth the step leaves depends on the step. The drain is taken
// implicitly instead: the new depth h' solves
//
//     h' + u Q(h') / dx^2 = h,
//
// so the outlet passes the discharge of the depth it keeps: at steady state
// that is the inflow, whatever the step, and h' is never below 0.
#pragma once

namespace outlet_drain {

// Depth (m) an outlet cell of depth h (m) keeps after draining for u seconds;
// dx cell size (m), n Manning n (s/m^(1/3)), slope_root sqrt(S).
double drained_depth(double h, double u, double dx, double n, double slope_root);

}  // namespace outlet_drain
