// The ADE sub-step controller: the one place that decides how long an ADE
// step's sub-steps are and who takes them. It owns the sub-step the step
// tries (from the last step's), the first sub-step (shortened by the
// estimate's ratio or doubled towards the whole step), the shortening after a
// sub-step whose test called for it, the restarts with half the sub-step, the
// sub-step the next step starts from, and the hand-over of an attempt's
// sub-steps between the one pass (ade_scheme_fused.h) and the separate loops
// (ade_scheme.cpp). It holds numbers only: no cells, no threads.
#pragma once

namespace substep_limits {

constexpr double kNoTimeLeft = 1e-16;      // time left below this counts as none, s
constexpr double kDoublingSlack = 1e-16;   // a doubled sub-step may pass the step by this, s
constexpr double kShortenAim = 0.8;        // (ADE) the shortened sub-step aims the change that
                                           // called for it at this share of its bound
constexpr double kRestRatio = 2.0;         // estimate ratio up to which a resting sub-step is kept:
                                           // the estimate's bound (a quarter of the depth) is half
                                           // the sub-step test's (half the depth)
constexpr double kRestAim = 1.5;           // estimate ratio a resting sub-step cut by the estimate
                                           // aims at (within the band it rests in)
constexpr double kSplitMargin = 1e-9;      // share by which a sub-step is kept below the one that
                                           // leaves a rest of exactly half of it, which rounding
                                           // may join to the last sub-step

}  // namespace substep_limits

// Who takes the sub-steps of an attempt (the step from its start depths).
enum class substep_hand {
    pass,       // the one pass takes every sub-step
    separate,   // the separate loops take every sub-step
    handing,    // the separate loops take those up to `until`, the one pass the rest
};

// The sub-step state of one overland step.
struct substep_control {
    double dt = 0.0;          // the overland step, s
    double s = 0.0;           // sub-step the next one takes before shortening, s
    double halving = 0.0;     // sub-step that halving instead of shortening would have given, s
    double shorten = 1.0;     // share of s the next sub-step takes (1 keeps it)
    double attempt_s = 0.0;   // first sub-step of the present attempt, s
    double left = 0.0;        // time of the step the attempt has still to take, s
    int index = 0;            // sub-steps of the attempt so far (1 for the first)
    bool fresh = true;        // the sub-step under way is the attempt's first
    substep_hand hand = substep_hand::pass;   // who takes the attempt's sub-steps
    int until = 0;            // (handing) sub-steps of the attempt the separate loops take
    bool left_once = false;   // a sub-step of this step was left to the separate loops
    bool rests = false;       // the step's first sub-step rests (see substep_first)
    bool shortened = false;   // a sub-step of the step called for a shorter one or restarted
};

// The first sub-step of a step and whether it rests: a sub-step rests from
// the step that doubled it until a sub-step's test calls for a shorter one;
// while it rests the estimate cuts it only past the sub-step test's own
// bound.
struct substep_start {
    double s = 0.0;       // first sub-step, s
    bool rests = false;   // it rests
};

// The estimate of the first sub-step that the overland step's scan of the
// surface made for the coming ADE step (kept in the run state between them).
struct substep_estimate {
    int call = -1;          // ADE steps made when the scan ran, -1 when none is kept
    double time = 0.0;      // run time of the scan, days
    double substep = 0.0;   // tried sub-step it estimated, s
    double ratio = 0.0;     // largest change over its bound, 0 when no cell failed
    int negative = 0;       // 1 when some depth was below -1e-16 m
};

// Whether the scan's estimate `e` is this step's: made after `calls` ADE
// steps, at run time `time` (days), for the tried sub-step `s` (s). Else the
// step estimates anew.
bool substep_estimate_holds(const substep_estimate& e, int calls, double time, double s);

// The sub-step the step's estimate tries, s: the step `dt` (s) at the run's
// first ADE step (`calls` earlier ADE steps, none); after it the last
// step's sub-step `last` (s) when that is shorter than dt by more than the
// shortest sub-step, else dt.
double substep_tried(int calls, double last, double dt);

// Whether the step estimates its first sub-step from the present discharges:
// after the run's first ADE step (`calls` earlier ones) and for a tried
// sub-step `s` (s) long enough for the sub-step test.
bool substep_estimated(int calls, double s);

// The sub-step the step's estimate looks at, s: the tried one `s` (s), or
// the whole step `dt` (s) when doubling `s` would pass it while the step
// still takes two sub-steps from it (it asks whether the step may be taken
// whole again).
double substep_probe(double s, double dt);

// The first sub-step from the tried one `s` (s) of a step `dt` (s), and the
// estimate's `ratio` (largest change over its bound, > 1 when some cell
// fails, 0 none) for the sub-step substep_probe gives (a change grows with
// the sub-step). A probe of dt that no cell fails returns the step to dt.
// Past 1 at s the ratio cuts s to aim at the bound, down to the shortest
// sub-step; but a sub-step that `rests` (substep_rests_next) is kept while
// the ratio at the step's longest sub-step stays within kRestRatio (the
// sub-step test's own bound), and beyond it cut to aim at kRestAim (where
// the rest of the step, joined to the last sub-step, would undo the cut,
// the step's longest sub-step aims at it: substep_within). At most
// 1 at s it doubles s while that stays within dt, unless `hold` (ADE-PC: the
// last step's error came near its bound); the doubled sub-step rests. A
// doubling lands up to the sub-step test's bound, where a sub-step cut back
// to the estimate's bound would be doubled again: on a steady flow the
// sub-step would cycle, and the water the outlet gives in a step with it.
substep_start substep_first(double s, double dt, double ratio, bool hold, bool rests);

// The longest sub-step of a step `dt` (s) taken from the sub-step `s` (s):
// the last one takes the rest of the step when less than half a sub-step
// would be left after it (substep_next).
double substep_longest(double s, double dt);

// The sub-step, s, close to the longest one, from which a step `dt` (s)
// takes no sub-step longer than `aim` (s, below dt): `aim` itself unless the
// rest of the step would join its last sub-step; else the one whose step
// leaves a rest of just over half a sub-step, taken on its own (10 s at
// 7 s: 6.67 and 3.33 s, not 7 and 3 s taken as one of 10 s).
double substep_within(double aim, double dt);

// The share of the sub-step the next one takes after a sub-step whose test
// called for a shorter one: ADE-PC (`pc`) halves; ADE cuts by the largest
// change over its bound `excess` (> 1), aiming at kShortenAim of the bound,
// and at least halves.
double substep_shortened_share(bool pc, double excess);

// Starts a step `dt` (s) from its first sub-step `first`; `pass` when the
// one pass may take its sub-steps, else the separate loops take them all.
void substep_begin(substep_control& c, double dt, const substep_start& first, bool pass);

// Starts an attempt from the step's start depths with the present sub-step.
void substep_begin_attempt(substep_control& c);

// True while the attempt has time of the step left to take.
bool substep_more(const substep_control& c);

// Takes the next sub-step of the attempt: applies a called-for shortening
// and returns its length, s, which takes the rest of the step when less
// than half a sub-step would be left after it.
double substep_next(substep_control& c);

// Marks the sub-step under way as taken (the next is not the attempt's first).
void substep_done(substep_control& c);

// Whether the one pass takes the sub-step under way.
bool substep_by_pass(const substep_control& c);

// Whether the sub-step under way is the one pass's first after the separate
// loops took the attempt's earlier ones.
bool substep_back_to_pass(const substep_control& c);

// Whether the attempt's sub-steps all go to the one pass (its threads may
// then be held across them).
bool substep_all_by_pass(const substep_control& c);

// A sub-step's test called for a shorter next one: it takes `share` of it.
void substep_shorten(substep_control& c, double share);

// A sub-step of length `u` (s) overdrew a cell: a new attempt with half of
// it, the one pass taking its sub-steps again unless the separate loops
// keep the rest of the step.
void substep_restart(substep_control& c, double u);

// The one pass left the sub-step under way to the separate loops: a new
// attempt with the sub-step this one started with, those loops taking its
// sub-steps up to this one (under ADE-PC, `pc`, or the second time in the
// step, all of them).
void substep_leave_to_separate(substep_control& c, bool pc);

// Whether the sub-step is below the shortest one: the run stops.
bool substep_too_short(const substep_control& c);

// The sub-step the next step starts from, s: the shorter of the present and
// the halving one (its estimate then lengthens it where the faces allow).
double substep_kept(const substep_control& c);

// Whether the next step's sub-step rests: this one's rests and no sub-step
// of the step called for a shorter one.
bool substep_rests_next(const substep_control& c);

// The kept sub-step `kept` (s) of a step whose last sub-step's error passed
// its bound (`carry`, ADE-PC) is halved, s.
double substep_after_carry(double kept, bool carry);
