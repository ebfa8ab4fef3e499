// The Manning law of the overland faces and the lake faces, written once.
// The power d^(5/3) (m^(5/3)) comes from overland/depth_power.h; every
// function here is plain arithmetic in one fixed order of operations, so
// that the scalar, vector and one-pass loops that call it give the same bits
// (the kernels build without fused multiply-add).

#pragma once
#include <cmath>

namespace overland_laws {

// Friction slopes (m/m) below kSlopeFloor in magnitude are a level surface,
// which carries no flow.
constexpr double kSlopeFloor = 1e-20;
// Added to the explicit scheme's and a channel lake face's friction slope,
// m/m: far below the floor, it moves only slopes under about 1e-14 in their
// last bits and leaves a level surface level.
constexpr double kSlopeOffset = 1e-30;
// Added to the slope of a face towards an overland lake, m/m: equal to the
// floor, so a cell whose level stands at the lake's stage still drains
// towards it at the floor slope (1e-30 would stop such faces).

constexpr double kLakeSlopeOffset = 1e-20;

// sign(s) sqrt(|s|) of a slope s (m/m).
inline double signed_root(double s) {
    return s < 0.0 ? -std::sqrt(-s) : std::sqrt(s);
}

// True for a friction slope sf (m/m) that is a level surface.
inline bool level_surface(double sf) {
    return std::fabs(sf) < kSlopeFloor;
}

// The ADE schemes' face law: discharge (m3/s, a magnitude) of a face whose
// water surface falls `as` (m/m, >= 0) towards the cell it flows to, the
// flowing cell (the higher water surface) giving its Manning n (s/m^(1/3))
// and the power `power` = d^(5/3) of its depth d above its own retention
// (m^(5/3)); dx the cell size (m).
inline double ade_face_discharge(double as, double n, double power, double dx) {
    return std::sqrt(as) / n * power * dx;
}

// Conveyance dx / n of a face owned by a cell of Manning n (s/m^(1/3)) and
// size dx (m), in m^(4/3)/s, as the explicit face law takes it.
inline double explicit_conveyance(double dx, double n) {
    return dx / n;
}

// The explicit scheme's face law: discharge (m3/s, a magnitude) of the face
// owned by cell j, from the root sqrt(|sf|) of its friction slope, the power
// hf^(5/3) (m^(5/3)) of the water of the flowing cell above j's retention,
// and j's conveyance (explicit_conveyance): the owner cell gives n and
// retention whichever way the water flows.
inline double explicit_face_discharge(double root, double power, double conveyance) {
    return root * power * conveyance;
}

// Discharge (m3/s, signed as root) of a face between a cell and a lake:
// root = sign(sf) sqrt(|sf|) of the slope towards the lake, n the land cell's
// Manning n (s/m^(1/3)), hf (m) the flowing water's depth, dx the cell size
// (m); the power hf^(5/3) by the library cube root.
inline double lake_face_discharge(double root, double n, double hf, double dx) {
    return root / n * hf * std::cbrt(hf * hf) * dx;
}

}  // namespace overland_laws
