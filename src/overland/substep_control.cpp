#include "overland/substep_control.h"

#include <climits>
#include <cmath>

#include "overland/ade_limits.h"

using ade_limits::kMinSubstep;    // shortest sub-step, s
using ade_limits::kTestSubstep;   // the sub-step tests look at sub-steps longer than this, s
using substep_limits::kDoublingSlack;
using substep_limits::kNoTimeLeft;
using substep_limits::kRestAim;
using substep_limits::kRestRatio;
using substep_limits::kShortenAim;
using substep_limits::kSplitMargin;

double substep_tried(int calls, double last, double dt) {
    if (calls < 1) return dt;
    if (dt - last > kMinSubstep && last > 0.0) return last;
    return dt;
}

bool substep_estimate_holds(const substep_estimate& e, int calls, double time, double s) {
    return e.call == calls && e.time == time && e.substep == s;
}

bool substep_estimated(int calls, double s) {
    return calls >= 1 && s > kTestSubstep;
}


double substep_longest(double s, double dt) {
    if (!(s < dt)) return dt;
    double left = dt;   // as substep_next takes it, s
    for (;;) {
        left -= s;
        if (left < 0.5 * s) return left > 0.0 ? s + left : s;
    }
}

double substep_probe(double s, double dt) {
    return 2.0 * s > dt + kDoublingSlack && substep_longest(s, dt) < dt ? dt : s;
}

double substep_within(double aim, double dt) {
    if (substep_longest(aim, dt) <= aim) return aim;
    const double whole = std::floor(dt / aim);   // sub-steps of `aim` the step holds
    // `whole` sub-steps and a rest of just over half of one, taken on its
    // own; should rounding still join it, equal sub-steps of at most `aim`.
    const double s = dt / (whole + 0.5) * (1.0 - kSplitMargin);   // s
    return substep_longest(s, dt) <= aim ? s : dt / (whole + 1.0);
}

substep_start substep_first(double s, double dt, double ratio, bool hold, bool rests) {
    const double probe = substep_probe(s, dt);   // s
    if (probe != s && !(ratio > 1.0) && !hold) return {dt, false};
    // The change grows with the sub-step: the ratio at s and at the step's
    // longest sub-step.
    const double at_s = ratio * (s / probe);
    const double at_longest = ratio * (substep_longest(s, dt) / probe);
    if (!(at_s > 1.0)) {
        if (probe == s && 2.0 * s <= dt + kDoublingSlack && !hold) return {2.0 * s, true};
        return {s, rests};
    }
    if (rests && at_longest <= kRestRatio) return {s, true};
    if (rests) {
        const double cut = s * (kRestAim / at_longest);   // s
        // The rest of the step joins the last sub-step: where that keeps the
        // step's longest sub-step past the resting bound the cut took nothing
        // (the step's test or the next estimate would cut it again), and the
        // step's longest sub-step is aimed at kRestAim itself.
        if (ratio * (substep_longest(cut, dt) / probe) > kRestRatio)
            s = substep_within(probe * (kRestAim / ratio), dt);
        else
            s = cut;
    } else {
        s = s / at_s;
    }
    return {s < kMinSubstep ? kMinSubstep : s, rests};
}

// Where the bound was passed by a handful of cells at valley bends at each
// step's first, doubled sub-step, halving took the rest of the step at half
// the length the test allows there: a change just past the bound is not met
// with a sub-step that moves a quarter of the depth.
double substep_shortened_share(bool pc, double excess) {
    if (pc || !(excess > 1.0)) return 0.5;
    const double share = kShortenAim / excess;
    return share < 0.5 ? 0.5 : share;
}

void substep_begin(substep_control& c, double dt, const substep_start& first, bool pass) {
    c = substep_control{};
    c.dt = dt;
    c.s = first.s;
    c.rests = first.rests;
    c.hand = pass ? substep_hand::pass : substep_hand::separate;
}

// The halving sub-step starts at the attempt's first: the next step starts
// from it (its estimate then doubles it where the faces allow), not from a
// shortened sub-step, whose change the estimate's quarter of the depth would
// cut to about that half again, without doubling.
void substep_begin_attempt(substep_control& c) {
    c.shorten = 1.0;
    c.halving = c.s;
    c.fresh = true;
    c.attempt_s = c.s;
    c.left = c.dt;
    c.index = 0;
}

bool substep_more(const substep_control& c) {
    return c.left > kNoTimeLeft;
}

double substep_next(substep_control& c) {
    ++c.index;
    if (c.shorten != 1.0) {
        c.halving *= 0.5;
        c.s *= c.shorten;
    }
    c.shorten = 1.0;
    c.left -= c.s;
    double u = c.s;
    if (c.left < 0.5 * c.s) {
        u += c.left;
        c.left = 0.0;
    }
    return u;
}

void substep_done(substep_control& c) {
    c.fresh = false;
}

bool substep_by_pass(const substep_control& c) {
    return c.hand == substep_hand::pass || (c.hand == substep_hand::handing && c.index > c.until);
}

bool substep_back_to_pass(const substep_control& c) {
    return c.hand == substep_hand::handing && c.index == c.until + 1;
}

bool substep_all_by_pass(const substep_control& c) {
    return c.hand == substep_hand::pass;
}

void substep_shorten(substep_control& c, double share) {
    c.shorten = share;
    c.shortened = true;
}

void substep_restart(substep_control& c, double u) {
    c.s = 0.5 * u;
    c.shortened = true;
    if (c.hand == substep_hand::handing) c.hand = substep_hand::pass;
}

void substep_leave_to_separate(substep_control& c, bool pc) {
    c.s = c.attempt_s;
    if (c.left_once || pc) {
        c.hand = substep_hand::separate;
    } else {
        c.hand = substep_hand::handing;
        c.until = c.index;
    }
    c.left_once = true;
}

bool substep_too_short(const substep_control& c) {
    return c.s < kMinSubstep;
}

double substep_kept(const substep_control& c) {
    return c.halving < c.s ? c.halving : c.s;
}

bool substep_rests_next(const substep_control& c) {
    return c.rests && !c.shortened;
}

double substep_after_carry(double kept, bool carry) {
    return carry ? 0.5 * kept : kept;
}
