// The ADE sub-step controller alone: the sub-step a step tries, its first
// sub-step, the shortening, the restarts, the hand-over between the one pass
// and the separate loops, and the sub-step the next step starts from.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "overland/substep_control.h"

namespace {

TEST(SubstepControl, TriedSubstepIsTheLastOneWhenShorterElseTheStep) {
    struct row {
        int calls;
        double last, dt, tried;   // s
    };
    const row rows[] = {
        {0, 5.0, 10.0, 10.0},      // the run's first step takes the whole step
        {1, 5.0, 10.0, 5.0},       // later ones the last sub-step
        {1, 9.9995, 10.0, 10.0},   // within the shortest sub-step of dt: dt
        {1, 9.998, 10.0, 9.998},
        {1, 0.0, 10.0, 10.0},      // no last sub-step kept
        {1, 10.0, 10.0, 10.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "calls " << r.calls << " last " << r.last);
        EXPECT_EQ(substep_tried(r.calls, r.last, r.dt), r.tried);
    }
    EXPECT_FALSE(substep_estimated(0, 10.0));   // the first step has no discharges to estimate from
    EXPECT_TRUE(substep_estimated(1, 10.0));
    EXPECT_FALSE(substep_estimated(1, 0.1));    // too short for the sub-step test
}

TEST(SubstepControl, TheScansEstimateHoldsOnlyForTheStepAndSubstepItWasMadeFor) {
    const substep_estimate made{3, 0.5, 10.0, 2.0, 0};
    struct row {
        const char* what;
        substep_estimate e;
        int calls;
        double time, s;
        bool holds;
    };
    const row rows[] = {
        {"made for this step", made, 3, 0.5, 10.0, true},
        {"none kept", substep_estimate{}, 3, 0.5, 10.0, false},
        {"an earlier step's", made, 4, 0.5, 10.0, false},
        {"another time", made, 3, 0.5 + 1.0 / 86400.0, 10.0, false},
        {"another tried sub-step", made, 3, 0.5, 5.0, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(substep_estimate_holds(r.e, r.calls, r.time, r.s), r.holds);
    }
}

TEST(SubstepControl, FirstSubstepIsCutByTheEstimateElseDoubledWithinTheStep) {
    struct row {
        double s, dt, ratio;
        bool hold, rests;
        double first;   // s
        bool rests_after;
    };
    const row rows[] = {
        {5.0, 10.0, 0.0, false, false, 10.0, true},   // no cell fails: doubled back to the step
        {5.0, 10.0, 1.0, false, false, 10.0, true},   // a ratio of 1 is within the bound
        {5.0, 10.0, 0.0, true, false, 5.0, false},    // ADE-PC near its bound keeps it
        // Doubling would pass the step, which would take two sub-steps: the
        // estimate looks at the whole step, and within its bound it is taken.
        {6.0, 10.0, 0.0, false, false, 10.0, false},
        {6.0, 10.0, 1.5, false, false, 6.0, false},   // 0.9 at 6 s: kept
        {6.0, 10.0, 2.0, false, false, 6.0 / (2.0 * (6.0 / 10.0)), false},   // 1.2 at 6 s: cut
        {6.0, 10.0, 0.0, true, false, 6.0, false},
        {7.0, 10.0, 0.0, false, false, 7.0, false},   // the step is one sub-step already
        {10.0, 10.0, 4.0, false, false, 2.5, false},  // cut by the ratio
        {10.0, 10.0, 4.0, true, false, 2.5, false},
        {10.0, 10.0, 1e6, false, false, 0.001, false},   // never below the shortest sub-step
        // A resting sub-step stays up to the sub-step test's bound, twice the
        // estimate's, at its longest sub-step (3 s gives 3, 3 and 4 s in 10 s).
        {2.0, 10.0, 1.8, false, true, 2.0, true},
        {2.0, 10.0, 1.8, false, false, 2.0 / 1.8, false},
        {3.0, 10.0, 1.5, false, true, 3.0, true},
        {3.0, 10.0, 1.6, false, true, 3.0 * (1.5 / (1.6 * (4.0 / 3.0))), true},   // aims at 1.5
        {2.0, 10.0, 4.0, false, true, 0.75, true},
        {2.0, 10.0, 0.0, false, true, 4.0, true},     // and doubles as any other
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "s " << r.s << " ratio " << r.ratio << " hold " << r.hold
                                        << " rests " << r.rests);
        const substep_start first = substep_first(r.s, r.dt, r.ratio, r.hold, r.rests);
        EXPECT_EQ(first.s, r.first);
        EXPECT_EQ(first.rests, r.rests_after);
    }
}

// A resting sub-step cut by the estimate: where the rest of the step would
// join the cut sub-step's last and undo the cut, the step's longest sub-step
// meets the aim (1.5 at it) and the cut sub-step rests. On a steady valley
// at 5 s the cut fell at 3.35 s, which the step took as one of 5 s, whose
// test cut it again: its sub-steps cycled through six steps.
TEST(SubstepControl, ARestingSubstepCutSoItsStepsLongestSubstepMeetsTheAim) {
    struct row {
        double s, dt, ratio;   // s, s, at substep_probe(s, dt)
        double first;          // s (to 1e-6 of it)
    };
    const row rows[] = {
        {4.875, 5.0, 2.132, 5.0 / 1.5},    // 2.19 at 5 s: 3.33 and 1.67 s
        {9.6, 10.0, 2.016, 10.0 / 1.5},    // 2.1 at 10 s: 6.67 and 3.33 s
        {2.0, 10.0, 4.0, 0.75},            // 13 of 0.75 s and a last of 1 s: 2.0 at it
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "s " << r.s << " dt " << r.dt << " ratio " << r.ratio);
        const double probe = substep_probe(r.s, r.dt);   // s
        const substep_start first = substep_first(r.s, r.dt, r.ratio, false, true);
        EXPECT_TRUE(first.rests);
        EXPECT_NEAR(first.s, r.first, 1e-6 * r.first);
        // The step from it rests at the next estimate: its longest sub-step
        // within the resting bound.
        EXPECT_LE(r.ratio * substep_longest(first.s, r.dt) / probe, substep_limits::kRestRatio);
    }
}

// The sub-step from which a step takes none longer than the aim: the aim
// itself unless the step's rest would join it, else the longest that leaves
// the rest on its own.
TEST(SubstepControl, SubstepWithinTheAimLeavesTheStepsRestOnItsOwn) {
    struct row {
        double aim, dt;   // s
        double s;         // s (to 1e-6 of it)
    };
    const row rows[] = {
        {7.0, 10.0, 10.0 / 1.5},   // 7 and 3 s would be one of 10 s: 6.67 and 3.33 s
        {4.5, 10.0, 4.0},          // 4.5, 4.5 and 1 s would be 4.5 and 5.5 s: 4, 4 and 2 s
        {3.0, 10.0, 10.0 / 3.5},   // 3 x 2.86 and 1.43 s
        {4.0, 10.0, 4.0},          // 4, 4 and 2 s already
        {6.0, 10.0, 6.0},          // 6 and 4 s already
        {2.5, 10.0, 2.5},          // four equal sub-steps
        {3.4, 5.0, 5.0 / 1.5},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "aim " << r.aim << " dt " << r.dt);
        const double s = substep_within(r.aim, r.dt);
        EXPECT_NEAR(s, r.s, 1e-6 * r.s);
        EXPECT_LE(substep_longest(s, r.dt), r.aim);
    }
}

// The estimate looks at the whole step once doubling would pass it and the
// step still takes two sub-steps.
TEST(SubstepControl, EstimateLooksAtTheWholeStepWhereDoublingWouldPassIt) {
    struct row {
        double s, dt, probe, longest;   // s
    };
    const row rows[] = {
        {5.0, 10.0, 5.0, 5.0},    // doubling reaches the step
        {6.0, 10.0, 10.0, 6.0},   // 6 and 4 s
        {6.6, 10.0, 10.0, 6.6},   // 6.6 and 3.4 s
        {7.0, 10.0, 7.0, 10.0},   // one sub-step of 10 s
        {3.0, 10.0, 3.0, 4.0},    // 3, 3 and 4 s
        {4.0, 10.0, 4.0, 4.0},    // 4, 4 and 2 s
        {10.0, 10.0, 10.0, 10.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "s " << r.s);
        EXPECT_EQ(substep_probe(r.s, r.dt), r.probe);
        EXPECT_DOUBLE_EQ(substep_longest(r.s, r.dt), r.longest);
    }
}

// After a storm no cell fails the estimate: step by step the sub-step
// doubles and then returns to the whole step, where it used to stay above
// half of it (two sub-steps a step). Where the whole step would pass the
// estimate's bound it stays.
TEST(SubstepControl, SubstepReturnsToTheWholeStepAfterTheStorm) {
    const auto recession = [](double s, double dt, double ratio_at_dt) {
        std::string out;
        char text[32];
        bool rests = false;
        for (int step = 0; step < 6; ++step) {
            const double ratio = substep_probe(s, dt) == dt ? ratio_at_dt : 0.0;
            const substep_start first = substep_first(s, dt, ratio, false, rests);
            s = first.s;
            rests = first.rests;
            std::snprintf(text, sizeof text, "%g ", s);
            out += text;
        }
        return out;
    };
    EXPECT_EQ(recession(0.7, 10.0, 0.0), "1.4 2.8 5.6 10 10 10 ");
    EXPECT_EQ(recession(0.7, 10.0, 1.5), "1.4 2.8 5.6 5.6 5.6 5.6 ");
    EXPECT_EQ(recession(0.7, 10.0, 2.0), "1.4 2.8 5.6 5.6 5.6 5.6 ");   // 1.12 at 5.6 s
}

TEST(SubstepControl, ShortenedShareAimsBelowTheBoundAndAtLeastHalves) {
    struct row {
        bool pc;
        double excess, share;
    };
    const row rows[] = {
        {true, 1.2, 0.5},           // ADE-PC halves
        {false, 0.9, 0.5},          // no excess known: halves
        {false, 1.2, 0.8 / 1.2},    // just past the bound: cut to 0.8 of it
        {false, 4.0, 0.5},          // far past it: at least halves
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << "pc " << r.pc << " excess " << r.excess);
        EXPECT_DOUBLE_EQ(substep_shortened_share(r.pc, r.excess), r.share);
    }
}

// Runs a step through the controller. `events` holds one letter per sub-step
// taken (restarted ones included): g goes on, h calls for half the next, a
// for 0.6 of it, r restarts (an overdraft), l leaves the sub-step to the
// separate loops. Returns the sub-steps of each attempt as "length and who"
// (p the one pass, s the separate loops, * the pass's first after them),
// attempts parted by " / ", then "| kept" and the sub-step the next step
// starts from.
std::string trace_step(double dt, double s, bool pass, bool pc, const std::string& events) {
    substep_control c;
    substep_begin(c, dt, substep_start{s, false}, pass);
    std::string out;
    size_t k = 0;
    char text[64];
    for (bool again = true; again;) {
        again = false;
        if (substep_too_short(c)) return out + "| too short";
        substep_begin_attempt(c);
        if (!out.empty()) out += "/ ";
        for (; substep_more(c); substep_done(c)) {
            const bool first = c.index == 0;
            const double u = substep_next(c);
            EXPECT_EQ(c.fresh, first);
            std::snprintf(text, sizeof text, "%g%c%s ", u, substep_by_pass(c) ? 'p' : 's',
                          substep_back_to_pass(c) ? "*" : "");
            out += text;
            const char e = k < events.size() ? events[k] : 'g';
            ++k;
            if (e == 'h') substep_shorten(c, substep_shortened_share(pc, 0.0));
            if (e == 'a') substep_shorten(c, 0.6);
            if (e == 'r') substep_restart(c, u);
            if (e == 'l') substep_leave_to_separate(c, pc);
            if (e == 'r' || e == 'l') {
                again = true;
                break;
            }
        }
    }
    std::snprintf(text, sizeof text, "| kept %g", substep_kept(c));
    return out + text;
}

TEST(SubstepControl, AStepsSubstepsRestartsAndHandOver) {
    struct row {
        const char* what;
        double dt, s;
        bool pass, pc;
        const char* events;
        const char* trace;
    };
    const row rows[] = {
        {"whole sub-steps", 10, 5, true, false, "", "5p 5p | kept 5"},
        {"a short rest joins the last", 10, 3, true, false, "", "3p 3p 4p | kept 3"},
        {"half a sub-step left stays one", 10, 4, true, false, "", "4p 4p 2p | kept 4"},
        {"separate loops when the pass cannot", 10, 5, false, false, "", "5s 5s | kept 5"},
        {"halved after the first", 10, 4, true, false, "h", "4p 2p 2p 2p | kept 2"},
        // cut to 0.6: the next step starts from the halving one, 2 s
        {"shortened by the excess", 10, 4, true, false, "a", "4p 2.4p 2.4p 1.2p | kept 2"},
        {"restart with half", 10, 4, true, false, "gr", "4p 4p / 2p 2p 2p 2p 2p | kept 2"},
        {"restart from shortened", 8, 4, true, false, "hr",
         "4p 2p / 1p 1p 1p 1p 1p 1p 1p 1p | kept 1"},
        {"left once: loops to it, pass the rest", 10, 2, true, false, "gl",
         "2p 2p / 2s 2s 2p* 2p 2p | kept 2"},
        {"left after a shortening: again from the attempt's first", 10, 4, true, false, "hl",
         "4p 2p / 4s 4s 2p* | kept 4"},
        {"left twice: loops take the rest", 10, 2, true, false, "gl" "ggl",
         "2p 2p / 2s 2s 2p* / 2s 2s 2s 2s 2s | kept 2"},
        {"left under ADE-PC: loops take all", 10, 2, true, true, "l",
         "2p / 2s 2s 2s 2s 2s | kept 2"},
        {"restart after a hand-over: pass again", 8, 4, true, false, "lr",
         "4p / 4s / 2p 2p 2p 2p | kept 2"},
        {"restart once all left: loops keep it", 8, 4, true, true, "lr",
         "4p / 4s / 2s 2s 2s 2s | kept 2"},
        {"restarts down to the shortest stop", 10, 0.003, true, false, "rr",
         "0.003p / 0.0015p | too short"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(trace_step(r.dt, r.s, r.pass, r.pc, r.events), r.trace);
    }
}

// A resting sub-step rests on into the next step unless a sub-step of the
// step called for a shorter one or restarted.
TEST(SubstepControl, ARestingSubstepEndsWhenItsTestCallsForAShorterOne) {
    struct row {
        const char* what;
        bool rests;
        char event;   // as in trace_step, on the first sub-step
        bool rests_next;
    };
    const row rows[] = {
        {"rests, goes on", true, 'g', true},
        {"rests, shortened", true, 'a', false},
        {"rests, restarted", true, 'r', false},
        {"rests, left to the loops", true, 'l', true},
        {"does not rest", false, 'g', false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        substep_control c;
        substep_begin(c, 10.0, substep_start{2.0, r.rests}, true);
        for (bool again = true; again;) {
            again = false;
            substep_begin_attempt(c);
            for (; substep_more(c); substep_done(c)) {
                const double u = substep_next(c);
                const char e = c.index == 1 && r.event != 'g' ? r.event : 'g';
                if (e == 'a') substep_shorten(c, 0.6);
                if (e == 'r' && u == 2.0) {
                    substep_restart(c, u);
                    again = true;
                    break;
                }
                if (e == 'l' && !c.left_once) {
                    substep_leave_to_separate(c, false);
                    again = true;
                    break;
                }
            }
        }
        EXPECT_EQ(substep_rests_next(c), r.rests_next);
    }
}

TEST(SubstepControl, OnlyAFullHandToThePassMayHoldItsThreads) {
    substep_control c;
    substep_begin(c, 10.0, substep_start{5.0, false}, true);
    EXPECT_TRUE(substep_all_by_pass(c));
    substep_begin_attempt(c);
    substep_next(c);
    substep_leave_to_separate(c, false);
    EXPECT_FALSE(substep_all_by_pass(c));   // the loops take the next attempt's first
    substep_begin(c, 10.0, substep_start{5.0, false}, false);
    EXPECT_FALSE(substep_all_by_pass(c));
    // A last sub-step past its error bound halves the next step's first.
    EXPECT_EQ(substep_after_carry(4.0, true), 2.0);
    EXPECT_EQ(substep_after_carry(4.0, false), 4.0);
}

}  // namespace
