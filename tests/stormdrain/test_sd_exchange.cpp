// Surface exchange of the storm-drain network: the inlet rule, the water
// inlets take over a time as the rule drains their cell, inlets that share a
// cell, full junctions, surcharged junctions that release water onto their
// cells.
#include <gtest/gtest.h>

#include <cmath>

#include "sd_test_support.h"
#include "stormdrain/sd_exchange.h"
#include "stormdrain/superlink.h"

using namespace sd_test;

namespace {

constexpr double kFt = 3.28;   // ft per m, as the inlet rule uses it

// The inlet rule written out in feet: weir over three grate sides, orifice through the grate.
double weir(double d_m, double side) { return std::pow(kFt * d_m, 1.5) * 3.0 * kFt * 3.0 * side * 0.02832; }
double orifice(double d_m, double dia) {
    return std::sqrt(64.4 * kFt * d_m) * 0.785 * dia * dia * 10.764 * 0.67 * 0.02832;
}

TEST(InletRule, WeirOrifiseAndTheSmallerBetween) {
    const double side = 0.6, dia = 0.3;
    struct rule_case { double depth_ft; double expected; };
    const rule_case cases[] = {
        {0.2, weir(0.2 / kFt, side)},
        {0.4, weir(0.4 / kFt, side)},                                               // exactly 0.4 ft: weir
        {0.7, std::min(weir(0.7 / kFt, side), orifice(0.7 / kFt, dia))},          // between: the smaller
        {1.0, orifice(1.0 / kFt, dia)},                                             // exactly 1 ft: orifice
        {2.5, orifice(2.5 / kFt, dia)},
    };
    for (const rule_case& c : cases) {
        SCOPED_TRACE(c.depth_ft);
        EXPECT_NEAR(inlet_capture_rate(c.depth_ft / kFt, side, dia), c.expected, 1e-12);
    }
    // Between 0.4 and 1 ft the smaller of the two really is taken: the orifice here.
    EXPECT_LT(orifice(0.7 / kFt, dia), weir(0.7 / kFt, side));
    EXPECT_EQ(inlet_capture_rate(0.0, side, dia), 0.0);
}

// One junction with `inlets` inlets on cell 1 of 10 x 10 m holding `depth` m,
// a node that opens onto the same cell (with an inlet when `node_inlet`),
// draining to an outfall.
state_ptr inlet_network(int inlets, double depth, bool node_inlet = true) {
    state_ptr rs = grid_state(1, 2, 10.0);
    sd_junction up = junction(10.0, 1.0, inlets, 1);
    up.grate_side = 0.6;
    up.grate_dia = 0.3;
    sd_link s = chain(1, 2, 2, 1.0, 50.0, 0.01, 0.013, 10.0);
    s.read_nodes[2].cell = 1;
    if (node_inlet) {
        s.read_nodes[2].inlet = 1;
        s.read_nodes[2].grate_side = 0.6;
        s.read_nodes[2].grate_dia = 0.3;
    }
    install(*rs, {up, junction(8.0, 0.0, 888, 2)}, {s});
    list_surface_inlets(*rs);
    hold_inlet_levels(*rs, 0.0);
    rs->ov_depth[1] = depth;
    return rs;
}

// Depth (m) left on a cell of `area` m2 after `inlets` grates drain it for u
// seconds from d: the rule integrated by the classical fourth-order
// Runge-Kutta method in 20000 steps (to about 1e-5 where the rule turns
// from one range to the next).
double drained_by_rule(double d, int inlets, double area, double u) {
    const auto f = [&](double h) { return -inlets * inlet_capture_rate(h, 0.6, 0.3) / area; };
    const int steps = 20000;
    const double k = u / steps;
    for (int i = 0; i < steps; ++i) {
        const double a = f(d), b = f(d + 0.5 * k * a), c = f(d + 0.5 * k * b), e = f(d + k * c);
        d += k * (a + 2.0 * b + 2.0 * c + e) / 6.0;
    }
    return d;
}

// The inlets drain their cell as the rule does over the time they are given,
// through the weir, the between and the orifice ranges, whether the time comes
// whole or in pieces (as an overland step's sub-steps give it).
TEST(SurfaceExchange, InletsDrainTheirCellByTheRuleOverTheTimeGiven) {
    const double area = 100.0;
    struct drain_case {
        int inlets;
        double depth;   // m
        double u;       // s
    };
    for (const drain_case& c : {drain_case{1, 0.03, 5.0}, drain_case{2, 0.2, 20.0}, drain_case{3, 0.5, 60.0},
                                drain_case{9, 0.8, 300.0}}) {
        SCOPED_TRACE(c.depth);
        const double expected = drained_by_rule(c.depth, c.inlets, area, c.u);
        state_ptr whole = inlet_network(c.inlets, c.depth, false);
        take_at_inlets(*whole, whole->ov_depth.data(), c.u);
        EXPECT_NEAR(whole->ov_depth[1], expected, 1e-9 + 1e-4 * expected);
        EXPECT_NEAR(whole->sd_inlets[0].taken, (c.depth - whole->ov_depth[1]) * area, 1e-9);
        state_ptr parts = inlet_network(c.inlets, c.depth, false);
        for (int k = 0; k < 7; ++k) take_at_inlets(*parts, parts->ov_depth.data(), c.u / 7.0);
        EXPECT_NEAR(parts->ov_depth[1], whole->ov_depth[1], 1e-12);
    }
}

TEST(SurfaceExchange, InletsShareTheirCellsWaterAndTheCallTakesItUp) {
    const double dt = 10.0, area = 100.0;
    const double d = 0.02;   // m: weir flow
    // The junction's two inlets drain the cell first; the node inlet on the
    // same cell takes from what they leave. The call takes what they took as
    // the junction's capacity and the node's inflow.
    state_ptr rs = inlet_network(2, d);
    take_at_inlets(*rs, rs->ov_depth.data(), dt);
    keep_inlet_water(*rs);
    const double after_junction = drained_by_rule(d, 2, area, dt);
    const double left = drained_by_rule(after_junction, 1, area, dt);
    EXPECT_NEAR(rs->ov_depth[1], left, 1e-9);
    const double by_junction = rs->sd_inlets[0].pending, by_node = rs->sd_inlets[1].pending;
    EXPECT_NEAR(by_junction, (d - after_junction) * area, 1e-7);
    EXPECT_NEAR(by_junction + by_node + rs->ov_depth[1] * area, d * area, 1e-12);
    sd_call_tally t;
    exchange_before_solve(*rs, dt, t);
    EXPECT_NEAR(rs->sd_junctions[1].capacity * dt, by_junction, 1e-12);
    EXPECT_NEAR(rs->sd_links[1].nodes[2].inflow * dt, by_node, 1e-12);
    EXPECT_NEAR(t.captured, by_node, 1e-12);
    EXPECT_EQ(rs->sd_inlets[0].pending, 0.0);
    // A step that starts again takes nothing of what its first attempt took.
    state_ptr again = inlet_network(2, d);
    take_at_inlets(*again, again->ov_depth.data(), dt);
    restart_inlets(*again);
    keep_inlet_water(*again);
    EXPECT_EQ(again->sd_inlets[0].pending, 0.0);
}

TEST(SurfaceExchange, InletsTakeNothingWhileTheWaterInsideStandsAboveTheCells) {
    // A junction on a cell holding 0.2 m: below its grate the inlet rule at
    // the cell's depth; above the grate the rule at the difference of the
    // levels; at or above the cell's water surface nothing.
    struct level_case {
        double above_ground;   // junction head above its ground, m
        double head;           // water over the grate the rule sees, m
    };
    const double u = 1e-3;   // s: the rate over so short a time
    for (const level_case& c : {level_case{-1.0, 0.2}, level_case{0.05, 0.15}, level_case{0.2, 0.0},
                                level_case{0.7, 0.0}}) {
        SCOPED_TRACE(c.above_ground);
        state_ptr rs = inlet_network(1, 0.2, false);
        rs->sd_junctions[1].head = rs->sd_junctions[1].ground + c.above_ground;
        hold_inlet_levels(*rs, 0.0);
        take_at_inlets(*rs, rs->ov_depth.data(), u);
        EXPECT_NEAR(rs->sd_inlets[0].taken / u, inlet_capture_rate(c.head, 0.6, 0.3), 1e-9 + 1e-5 * c.head);
    }
}

// A junction full to the level it stands at takes from its cell no more than
// its pipes carry away beyond what they bring.
TEST(SurfaceExchange, AFullJunctionTakesWhatItsPipesCarryAway) {
    const double dt = 5.0;
    state_ptr rs = inlet_network(9, 1.0, false);
    rs->high_head_release = 1;
    sd_junction& j = rs->sd_junctions[1];
    j.head = j.ground;
    rs->sd_links[1].w.Qu = 0.02;   // m3/s into its superlink
    hold_inlet_levels(*rs, dt);
    take_at_inlets(*rs, rs->ov_depth.data(), dt);
    EXPECT_NEAR(rs->sd_inlets[0].taken, 0.02 * dt, 1e-12);
    // With room below its ground it may take that too over the call.
    j.head = j.ground - 0.1;
    hold_inlet_levels(*rs, dt);
    EXPECT_GT(rs->sd_inlets[0].most, 0.02);
}

// A node that opens onto its cell 0.1 m above its invert, fed by a junction
// that takes from a cell holding 1 m of water: with the switch the pipes
// fill it to its ground and what they bring beyond spills in the call that
// brings it, the node left at its ground; without it the water rises in the
// node. Every call's books close.
TEST(SurfaceExchange, NodeAboveItsGroundSpillsWithTheSwitch) {
    for (int release : {0, 1}) {
        SCOPED_TRACE(release);
        state_ptr rs = inlet_network(1, 1.0, false);
        rs->high_head_release = release;
        sd_link& s = rs->sd_links[1];
        sd_node& n = s.nodes[2];
        n.storage_area = 2.0;
        n.inlet = 0;
        n.ground = n.invert + 0.1;
        double released = 0.0;
        for (int call = 0; call < 30; ++call) {
            rs->ov_depth[1] = 1.0;
            take_at_inlets(*rs, rs->ov_depth.data(), 10.0);
            keep_inlet_water(*rs);
            ASSERT_EQ(superlink_step(*rs, 10.0), 0) << call;
            const sd_call_tally& t = rs->superlink_tally;
            released += t.released;
            EXPECT_NEAR(n.spilled, t.released, 1e-12);
            EXPECT_NEAR(n.inflow, -n.spilled / 10.0, 1e-12);
            if (n.overflowing) {
                EXPECT_NEAR(n.depth, 0.1, 1e-6) << call;
            }
            const double residual = (t.storage_after - t.storage_before) -
                                    (t.captured + t.tile - t.released - t.delivered - t.returned);
            EXPECT_NEAR(residual, 0.0, 1e-9 * (t.captured + t.released + 1.0)) << call;
        }
        if (release) {
            EXPECT_GT(released, 1.0);
            EXPECT_EQ(n.overflowing, 1);
            EXPECT_EQ(rs->superlink_ov_active, 1);
        } else {
            EXPECT_EQ(released, 0.0);
            EXPECT_GT(n.depth, 0.15);   // well above its ground
            EXPECT_EQ(n.overflowing, 0);
        }
    }
}

}  // namespace

namespace {

// An outfall held above the pipe it ends would send water back up the pipe:
// it gives no more than its cell holds, and no water is made.
TEST(SurfaceExchange, BackflowFromAnOutfallTakesOnlyTheCellsWater) {
    for (double on_cell : {0.0, 0.001}) {
        SCOPED_TRACE(on_cell);
        state_ptr rs = grid_state(1, 2, 10.0);
        install(*rs, {junction(10.0, 1.0), junction(10.6, 0.0, 888, 2)},
                {chain(1, 2, 2, 0.5, 20.0, 0.005, 0.013, 10.0)});
        rs->ov_depth[2] = on_cell;
        double backflow = 0.0;
        for (int step = 0; step < 20; ++step) {
            const double held = rs->ov_depth[2] * 100.0;   // m3 on the outfall's cell
            ASSERT_EQ(superlink_step(*rs, 5.0), 0);
            const sd_call_tally& t = rs->superlink_tally;
            if (t.returned < 0.0) backflow += -t.returned;
            EXPECT_LE(-t.returned, held + 1e-12);   // never more than the cell held
            EXPECT_NEAR(t.storage_after - t.storage_before, -t.returned, 1e-12);
            EXPECT_GE(rs->ov_depth[2], 0.0);
        }
        EXPECT_NEAR(backflow, on_cell * 100.0, 1e-9);   // the cell's water went back up the pipe, all of it
        EXPECT_NEAR(rs->superlink_storage, backflow, 1e-12);
    }
}

}  // namespace
