// The bounds of the ADE sub-step that the separate loops (ade_scheme.cpp)
// and the one pass (ade_scheme_fused.cpp) share: written once here, so that
// both take the same sub-steps.
#pragma once

namespace ade_limits {

constexpr double kMinSubstep = 0.001;      // shortest sub-step, s
constexpr double kUpdateShare = 0.5;       // depth share of a change that shortens the next
                                           // sub-step
constexpr double kPcErrorShare = 0.02;     // (ADE-PC) depth share of a cell's error estimate that
                                           // halves the next sub-step
constexpr double kPcHoldShare = 0.25 * kPcErrorShare;   // (ADE-PC) the same that keeps the next
                                                        // step from lengthening its sub-step
constexpr double kTestDepth = 0.01;        // the sub-step tests look at cells deeper than this, m
constexpr double kTestSubstep = 0.1;       // and at sub-steps longer than this, s

}  // namespace ade_limits
