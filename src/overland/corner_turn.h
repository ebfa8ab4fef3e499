// Water turning a corner in a cell, handed between the two sweeps of an ADE
// sub-step.
//
// ADE moves the water of a sub-step in two sweeps, one along x and one along
// y, each from the depths the other left. Where the flow turns in a cell (a
// pond's water running along a dam in x and out through a notch in y, the
// side slopes of a valley feeding its floor in x and the floor draining down
// the valley in y), each sweep sees the cell without the other's supply or
// drain: the sweep that brings the water fills the cell, and stiff faces
// solved implicitly (stiff_faces.h) close their level differences against it
// with nothing draining; the sweep that takes the water out empties the cell
// with nothing coming in. The water turning the corner is then held back by a
// share that grows with the sub-step, and the cell's depth swings by the
// turning water's volume in each sweep, which on real terrain halves the
// sub-step at every step although the cell hardly changes over the sub-step.
//
// The part of the flow that passes through the cell, t (m3/s, the smaller of
// its net inflows along x and along y when they have opposite signs), is
// taken out of the cell in the sweep that brings it and put back in the sweep
// that takes it out: at a steady flow each sweep leaves the cell as it is.
// The x sweep takes in -b and the y sweep +b, b being t held to kShare of the
// cell's depth at the sub-step's start: the two cancel in every sub-step (no
// water is made or lost). t comes from the faces and depths the step starts
// with (the last step's mean discharges) and holds for the whole step, so
// that a step restarted from its start depths hands over the same water.
//
// t is handed over in full where the cell's stiffest face is stiff beyond
// kFull in the step's first sub-step (it would move more than kFull of its
// level difference: water standing nearly level, whose faces close their
// levels within a sweep), from nothing at stiff_faces::kStiffShare, up to
// kWhole, and from there less, down to nothing at kNone; and in full
// where the cell's water stands level with its neighbours' (its level lies
// within kLevel of its depth of the level of every neighbour it exchanges
// water with). Water draining from a pond towards a notch turns at most
// cells on its way, slowly, through faces that are not stiff, so the pond's
// level cells hand over too; where water runs down a slope (a valley floor,
// its level a fall of several depths below the cells above) the level test
// does not apply. A face stiffer than kWhole would move more than its whole
// level difference in a sub-step: its line solve refills the cell from the
// neighbour within the sweep whatever the hand-over took out, so the
// hand-over fades there, or the turning water would move twice.
// It is also handed over where the turning water would swing the cell's
// depth by much in a sweep: from nothing where a sub-step of the step's first
// length moves kSwingLow of the cell's depth through it, in full from
// kSwingHigh. The sweep that brings such water raises the cell by that share
// and the draining sweep's faces, on the raised depth, pass (1 + swing)^(5/3)
// times the flow on (at the bend of a steep valley, to the floor cell past
// the bend). Elsewhere the two sweeps pass the water on as the faces' laws
// do, and the sub-step stays as their tests choose it (a hand-over at every
// corner, also where the turning water is a small share of the depth, as
// beside a catchment's outlet, makes its outflow jump from step to step). The
// measurements behind these choices are in docs/performance.md ("The corner
// hand-over"). As the sub-step shortens the faces stop being stiff and the
// turning water's swing falls below kSwingLow, and that

// hand-over vanishes; at level cells it moves the depth between the sweeps
// by b c2, which vanishes with the sub-step too: the scheme tends to the same
// answer. On a grid with a held level (a head boundary, a lake) it is also
// held to kFall times the fall of the cell's level to the neighbours its
// draining direction gives to (in a sub-step of the step's first length):
// near level water, filling a basin from a held level, would otherwise be
// carried past its neighbours' levels by the water given back in the
// draining sweep (held_where_fed). Without one the fall need only be there:
// in a deep pool draining through an outlet, held to the fall (levels a few
// tenths of a millimetre apart) the cells about the outlet and along the
// columns leading to it stood lower at long steps and the outlet drained
// less.
#pragma once
#include <cmath>

#include "overland/stiff_faces.h"

namespace corner_turn {

constexpr double kShare = 0.5;   // most of a cell's depth at the sub-step's start the hand-over
                                 // moves in a sweep (the donor limit keeps it aside)
constexpr double kFull = 0.5;    // stiffness of a face from which its cells hand over in full
constexpr double kWhole = 1.0;   // stiffness up to which they do (the face would move its whole
                                 // level difference)
constexpr double kNone = 2.0;    // stiffness from which they hand over nothing
constexpr double kLevel = 1.0;   // a cell whose level lies within this share of its depth of
                                 // every neighbour's it exchanges water with hands over in full
constexpr double kSwingLow = 0.1;    // share of a cell's depth the turning water moves in a
                                     // sub-step from which it is handed over
constexpr double kSwingHigh = 0.25;  // share from which it is handed over in full (the sub-step
                                     // estimate's bound on a change)
constexpr double kFall = 20.0;   // most depth (m) a sweep hands over, in falls of the cell's
                                 // level to the neighbours its draining direction gives to

// Whether a face carrying q (m3/s) between levels `rise` (m) apart is stiff
// in a sub-step of c2 = u / dx^2 (s/m2): it would move more than
// stiff_faces::kStiffShare of the level difference. Straight-line code, which
// the search for turning water runs as vector code over rows of cells
// (false for a number that is not one).
inline bool stiff(double q, double rise, double c2) {
    return overland_laws::stiff(q, rise, c2);
}


// Stiffness of a face carrying q (m3/s) between levels `rise` (m) apart in a
// sub-step of c2 = u / dx^2 (s/m2): the share of the level difference it
// would move, |q| c2 / |rise|, when the face is stiff (without bound, 1e30,
// when it carries water across no difference); 0 for a face that is not.
inline double stiffness(double q, double rise, double c2) {
    if (!stiff(q, rise, c2)) return 0.0;
    const double d = std::fabs(rise);   // m
    return d > 0.0 ? std::fabs(q) * c2 / d : 1e30;
}

// Share of its turning water a cell hands over whose stiffest face has
// stiffness a: 0 up to stiff_faces::kStiffShare, rising to 1 at kFull, 1 up
// to kWhole, falling to 0 at kNone (0 for a number that is not one).
inline double weight(double a) {
    const double up = (a - stiff_faces::kStiffShare) / (kFull - stiff_faces::kStiffShare);
    const double down = (kNone - a) / (kNone - kWhole);
    const double w = up < down ? up : down;
    return w > 0.0 ? (w < 1.0 ? w : 1.0) : 0.0;
}

// Whether turning water t (m3/s) in a cell of depth h (m) swings it by more
// than kSwingLow of its depth in a sub-step of c2 = u / dx^2 (s/m2); false
// for a number that is not one. Straight-line code, as stiff.
inline bool swings(double t, double h, double c2) {
    return std::fabs(t) * c2 > kSwingLow * h;
}

// Share of its turning water t (m3/s) a cell of depth h (m) hands over for
// the swing it makes in a sub-step of c2 = u / dx^2 (s/m2): 0 up to
// kSwingLow of the depth, rising to 1 at kSwingHigh (0 for a number that is
// not one, or no depth).
inline double swing_weight(double t, double h, double c2) {
    if (!swings(t, h, c2) || !(h > 0.0)) return 0.0;
    const double swing = std::fabs(t) * c2 / h;   // share of the depth
    const double w = (swing - kSwingLow) / (kSwingHigh - kSwingLow);
    return w > 0.0 ? (w < 1.0 ? w : 1.0) : 0.0;
}

// The level difference (m) a face of a cell carries water across, for the
// test of level water: |rise| when the face carries some discharge q (m3/s),
// else 0 (also for a discharge that is not a number). Straight-line code,
// as stiff.
inline double carrying_fall(double q, double rise) {
    return std::fabs(q) > 0.0 ? std::fabs(rise) : 0.0;
}

// Whether the water of a cell of depth h (m) stands level with its
// neighbours': the largest carrying_fall of its faces, fall (m), is below
// kLevel h (false for a number that is not one).
inline bool level_water(double fall, double h) {
    return fall < kLevel * h;
}

// The water turning the corner in a cell whose net inflows along x and along
// y are in_x and in_y (m3/s): the smaller of the two when their signs differ,
// positive when it comes in along x and leaves along y; else 0. m3/s.
inline double flow(double in_x, double in_y) {
    if (!(in_x * in_y < 0.0)) return 0.0;
    const double ax = std::fabs(in_x);
    const double ay = std::fabs(in_y);
    const double t = ax < ay ? ax : ay;
    return in_x > 0.0 ? t : -t;
}

// The hand-over b (m3/s) of a sub-step of c2 = u / dx^2 (s/m2), per_c2 =
// 1 / c2, in a cell of depth h (m) at the sub-step's start whose turning
// water is t (m3/s): t held to kShare h / c2. The x sweep takes in -b, the y
// sweep +b.
inline double bounded(double t, double h, double per_c2) {
    const double most = h > 0.0 ? kShare * h * per_c2 : 0.0;   // m3/s
    return t > most ? most : (t < -most ? -most : t);
}

// Turning water t (m3/s) held to kFall times the fall (m) of the cell's
// level to the neighbours its draining direction gives to, in a sub-step of
// c2 = u / dx^2 (s/m2); 0 without a fall.
inline double held_to_fall(double t, double fall, double c2) {
    const double most = fall > 0.0 ? kFall * fall / c2 : 0.0;   // m3/s
    return t > most ? most : (t < -most ? -most : t);
}

// The turning water t (m3/s) a cell hands over, from the level difference
// `fall` (m, its level less its draining neighbours', 0 when it drains to
// none) in a sub-step of c2 = u / dx^2 (s/m2). On a grid where some level
// is held (`fed`: a head boundary or a lake, which give and take water
// without their level moving) t is held to the fall (held_to_fall): the
// water the bringing sweep takes out of a cell is refilled along its stiff
// lines, and a line that reaches a held level would keep drawing on it, so a
// hand-over from the last step's faces would keep the flow it hands over
// going and carry a basin filled from that level past it. Elsewhere every
// drop of water the refill moves comes from a neighbour whose level it
// lowers, and t is handed over wherever the cell's level differs from its
// draining neighbours', of either sign (in deep water standing near level
// the levels a step ends with follow its sweeps' order more than its flow);
// between level cells (no fall) the faces carry no water of the levels and
// nothing is handed over.
inline double held_where_fed(double t, double fall, double c2, bool fed) {
    if (fed) return held_to_fall(t, fall, c2);
    return fall != 0.0 ? t : 0.0;
}

}  // namespace corner_turn
