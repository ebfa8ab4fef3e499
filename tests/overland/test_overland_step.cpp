// The overland step of the time loop: due test, scheme choice, outlet flow,
// update times, depth check, the ADE sub-step estimate of its scan and snow
// roughness.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <omp.h>

#include "core/parallel.h"
#include "overland/ade_scheme.h"
#include "overland/connectivity.h"
#include "overland/explicit_scheme.h"
#include "overland/overland.h"
#include "overland_grid.h"

namespace {

constexpr double kStepDays = 60.0 / 86400.0;

// A tilted 3 x 3 watershed draining to cell 9, due now, last update 60 s ago.
// Slopes from the ground, the ADE scheme and the clock at the end of a
// step of kStepDays (the overland step is due).
void start_ade_step(run_state& rs) {
    compute_cell_slopes(rs);
    rs.overtype = kSchemeAde;
    rs.time = 2450000.5;
    rs.rain_clock.days = kStepDays;
    rs.rain_clock.last = rs.time - kStepDays;
    rs.rain_clock.next = rs.time;
}

// One step of dt seconds through the overland step (whole) or through the
// ADE scheme alone, x sweep first, as the overland step's first call makes it.
void step_whole_or_scheme(run_state& rs, bool whole, double dt) {
    if (whole) {
        route_overland(rs);
    } else {
        ASSERT_GE(route_overland_ade(rs, dt, kSchemeAde, 1), 0.0);
    }
}

struct step_fixture {
    overland_grid g{{"111", "111", "111"}, 10.0};
    run_state& rs = *g.rs;
    step_fixture() {
        for (int r = 1; r <= 3; ++r)
            for (int c = 1; c <= 3; ++c)
                rs.elevation[static_cast<size_t>(rs.mask[r][c])] = 10.0 - 0.1 * r - 0.1 * c;
        compute_cell_slopes(rs);
        rs.time = 2450000.5;
        rs.rain_clock.days = kStepDays;
        rs.rain_clock.last = rs.time - kStepDays;
        rs.rain_clock.next = rs.time;
        rs.chan_explic = 0;
        rs.outlet_cell = 9;
        rs.outslope = 0.01;
    }
};

// OVERTYPE 2 and 3 route by the ADE schemes: water reaches the outlet and
// is booked; only ADE leaves the step's mean discharges on the faces, so
// that they carry every cell's change of water over the step (the outlet
// cell's less what it drained).
TEST(OverlandStep, AdeSchemesRouteAndBookTheOutlet) {
    for (int scheme : {2, 3}) {
        SCOPED_TRACE(scheme);
        step_fixture f;
        f.rs.overtype = scheme;
        f.rs.ov_depth[9] = 0.1;
        f.rs.ov_depth[1] = 0.05;
        const double before = f.g.volume();
        const cell_array<double> start = f.rs.ov_depth;
        const double dt = process_elapsed_seconds(f.rs, f.rs.rain_clock.last);   // the step, s
        route_overland(f.rs);
        EXPECT_EQ(error_record.stop, 0);
        EXPECT_GT(f.rs.outlet_flow, 0.0);
        EXPECT_GT(f.rs.ov_depth[2] + f.rs.ov_depth[4], 0.0);   // cell 1 gave water
        EXPECT_NEAR(f.rs.vol_discharge, f.rs.outlet_flow * dt, 1e-12 * f.rs.vol_discharge);
        EXPECT_NEAR(f.g.volume() + f.rs.vol_discharge, before, 1e-12 * before);
        EXPECT_EQ(f.rs.ov_sweep, 2);
        const double area = 100.0;   // m2
        for (int j = 1; j <= 9; ++j) {
            const size_t c = static_cast<size_t>(j);
            if (scheme == 2) {
                const cell_array<double>& qx = f.rs.ov_qx;
                const cell_array<double>& qy = f.rs.ov_qy;
                const double net = qx[static_cast<size_t>(f.rs.leftcon[c])] - qx[c] +
                                   qy[static_cast<size_t>(f.rs.abovecon[c])] - qy[c];   // m3/s
                const double drained = j == 9 ? f.rs.vol_discharge : 0.0;   // m3
                EXPECT_NEAR((f.rs.ov_depth[c] - start[c]) * area, net * dt - drained,
                            1e-12 * before)
                    << j;
            }
            EXPECT_GE(f.rs.ov_depth[c], 0.0) << j;
        }
        EXPECT_GT(f.rs.ov_qx[1] + f.rs.ov_qy[1], 0.0);   // cell 1's faces carried its water away
    }
}

TEST(OverlandStep, NotDueDoesNothing) {
    step_fixture f;
    f.rs.rain_clock.next = f.rs.time + kStepDays;
    f.rs.ov_depth[5] = 0.2;
    route_overland(f.rs);
    EXPECT_EQ(f.rs.ov_depth[5], 0.2);
    EXPECT_EQ(f.rs.rain_clock.next, f.rs.time + kStepDays);
}

TEST(OverlandStep, DryGridRoutesNothingButAdvancesTheClock) {
    step_fixture f;
    f.rs.outlet_flow = 3.0;
    const int xy_first = f.rs.ov_xy_first;
    route_overland(f.rs);
    EXPECT_EQ(error_record.stop, 0);
    EXPECT_EQ(f.rs.surface_has_water, 0);
    EXPECT_EQ(f.rs.outlet_flow, 0.0);
    EXPECT_EQ(f.rs.ov_xy_first, xy_first);   // the scheme was not called
    EXPECT_EQ(f.rs.rain_clock.last, f.rs.time);
    EXPECT_DOUBLE_EQ(f.rs.rain_clock.next, f.rs.time + kStepDays);
}

TEST(OverlandStep, OutletFlowAndVolumes) {
    step_fixture f;
    f.rs.ov_depth[9] = 0.1;
    f.rs.ov_depth[1] = 0.05;
    const double before = f.g.volume();
    route_overland(f.rs);
    EXPECT_EQ(f.rs.surface_has_water, 1);
    EXPECT_GT(f.rs.outlet_flow, 0.0);
    const double dt = 60.0;   // the step, s
    EXPECT_NEAR(f.rs.vol_discharge, f.rs.outlet_flow * dt, 1e-12 * f.rs.vol_discharge);
    EXPECT_EQ(f.rs.event_outflow_vol, f.rs.vol_discharge);
    EXPECT_NEAR(f.g.volume() + f.rs.vol_discharge, before, 1e-12 * before);
    EXPECT_EQ(f.rs.ov_sweep, 2);
}

TEST(OverlandStep, ChannelRoutingLeavesTheOutletToTheChannel) {
    step_fixture f;
    f.rs.chan_explic = 1;
    f.rs.ov_depth[9] = 0.1;
    const double before = f.g.volume();
    route_overland(f.rs);
    EXPECT_EQ(f.rs.outlet_flow, 0.0);
    EXPECT_EQ(f.rs.vol_discharge, 0.0);
    EXPECT_NEAR(f.g.volume(), before, 1e-12 * before);
}

TEST(OverlandStep, LongTermDrySpellJumpsToTheNextEvent) {
    step_fixture f;
    f.rs.long_term = 1;
    f.rs.event_index = 1;
    f.rs.event_starts[0] = f.rs.time - 1.0;
    f.rs.event_starts[1] = f.rs.time + 3.0;   // the next event
    f.rs.num_events = 2;
    route_overland(f.rs);
    EXPECT_EQ(f.rs.rain_clock.next, f.rs.time + 3.0);
    EXPECT_DOUBLE_EQ(f.rs.rain_clock.last, f.rs.time + 3.0 - kStepDays);
    EXPECT_EQ(f.rs.infil_clock.next, f.rs.rain_clock.next);
    EXPECT_EQ(f.rs.infil_clock.last, f.rs.rain_clock.last);

    // After the last event no pass is ever due: the clocks wait for ever.
    step_fixture g;
    g.rs.long_term = 1;
    g.rs.event_index = 2;
    g.rs.event_starts[0] = g.rs.time - 2.0;
    g.rs.event_starts[1] = g.rs.time - 1.0;
    g.rs.num_events = 2;
    route_overland(g.rs);
    EXPECT_EQ(g.rs.rain_clock.next, kNeverDue);
    EXPECT_EQ(g.rs.rain_clock.last, g.rs.time);
    g.rs.time += 1000.0;
    EXPECT_FALSE(process_due(g.rs, g.rs.rain_clock.next));
    EXPECT_FALSE(process_due(g.rs, g.rs.infil_clock.next));
}

TEST(OverlandStep, LongTermRunKeepsItsClockWhileWaterFlows) {
    step_fixture f;
    f.rs.long_term = 1;
    f.rs.event_index = 1;
    f.rs.event_starts[1] = f.rs.time + 3.0;
    f.rs.ov_depth[1] = 0.2;   // water on a slope: it flows
    route_overland(f.rs);
    EXPECT_EQ(f.rs.surface_has_water, 1);
    EXPECT_EQ(f.rs.surface_has_flow, 1);
    EXPECT_DOUBLE_EQ(f.rs.rain_clock.next, f.rs.time + kStepDays);
}

TEST(OverlandStep, DepthThatIsNotANumberStopsTheRun) {
    step_fixture f;
    f.rs.ov_depth[2] = 0.1;
    f.rs.ov_depth[4] = std::numeric_limits<double>::quiet_NaN();
    f.rs.ov_depth[7] = std::numeric_limits<double>::quiet_NaN();
    testing::internal::CaptureStdout();
    route_overland(f.rs);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("A non-real overland flow water depth has been detected in cell 4 after "
                       "applying overland boundary conditions and overland pumping.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(error_record.stop, 1);
    EXPECT_EQ(f.rs.rain_clock.last, f.rs.time - kStepDays);
}

TEST(OverlandStep, SnowCoveredCellsUseTheSnowRoughnessEvenWhenNotDue) {
    step_fixture f;
    f.rs.rain_clock.next = f.rs.time + kStepDays;   // not due
    f.rs.snow_roughness_on = 1;
    f.rs.snow_manning_n = 0.3;
    f.rs.dist_rough_copy.assign(10, 0.04);
    f.rs.snow_swe.assign(10, 0.0);
    f.rs.snow_swe[3] = 0.01;
    route_overland(f.rs);
    EXPECT_EQ(f.rs.dist_rough[3], 0.3);
    EXPECT_EQ(f.rs.dist_rough[4], 0.04);
    f.rs.snow_swe[3] = 0.0;   // melted
    route_overland(f.rs);
    EXPECT_EQ(f.rs.dist_rough[3], 0.04);
}

}  // namespace

// A channel-network lake in the low corner (cell 9, ground 9.4 m) beside
// dry cells 6 and 8 (ground 9.5 m): standing above their ground it gives the
// step water to move and spills onto them; standing below it leaves the dry
// grid alone.
TEST(OverlandStep, ChannelLakeAboveTheDryLandBesideItSpills) {
    struct spill_case {
        double level;   // lake level, m
        bool spills;
    };
    for (const spill_case c : {spill_case{9.6, true}, spill_case{9.45, false}}) {
        SCOPED_TRACE(c.level);
        for (int scheme : {1, 2, 3}) {
            SCOPED_TRACE(scheme);
            step_fixture f;
            run_state& rs = f.rs;
            rs.overtype = scheme;
            rs.chan_explic = 1;
            rs.channel_lakes = 1;
            rs.num_channel_lakes = 1;
            rs.lake_mask.assign(10, 0);
            rs.lake_mask[9] = 1;
            const double volume = (c.level - rs.elevation[9]) * 100.0;   // m3
            rs.lake_volume = rs.prevlake_volume = {0.0, volume};
            rs.lake_elev = {0.0, c.level};
            rs.lake_area = {0.0, 100.0};
            rs.lake_in_dv = rs.lake_out_dv = {0.0, 0.0};
            route_overland(rs);
            EXPECT_EQ(error_record.stop, 0);
            EXPECT_EQ(rs.surface_has_water, c.spills ? 1 : 0);
            EXPECT_EQ(f.g.volume() > 0.0, c.spills);
            EXPECT_NEAR(f.g.volume() + rs.lake_volume[1], volume, 1e-12 * volume);
            // The step moved the lake's exchanges into the run totals.
            EXPECT_NEAR(rs.vol_lake_outflow - rs.vol_lake_inflow, f.g.volume(), 1e-12 * volume);
        }
    }
}

// Overland lakes together with channel-network lakes stop the run at the
// first overland step, water left where it stands.
TEST(OverlandStep, OverlandAndChannelLakesTogetherStopTheRun) {
    step_fixture f;
    f.rs.lakes = 1;
    f.rs.channel_lakes = 1;
    f.rs.ov_depth[1] = 0.05;
    testing::internal::CaptureStdout();
    route_overland(f.rs);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error_record.stop, 1);
    EXPECT_NE(out.find("Error: overland lakes and lakes of the channel network cannot be "
                       "simulated together yet.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(f.rs.ov_depth[1], 0.05);
}

namespace {

// One ADE step of dt on a step_fixture that `set_up` shapes (after a step
// that ended at the whole step), through the overland step (whose scan makes
// the estimate) and through the scheme alone: the first sub-step is dt over
// `ratio` (dt when ratio is 0) both ways; `after` looks at each grid.
void expect_first_substep(const std::string& name, double dt, double ratio,
                          const std::function<void(run_state&)>& set_up,
                          const std::function<void(const run_state&)>& after = nullptr) {
    double last[2] = {0.0, 0.0};
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(name + (way == 0 ? ", overland step" : ", scheme alone"));
        step_fixture f;
        run_state& rs = f.rs;
        rs.overtype = kSchemeAde;
        set_up(rs);
        rs.ade_calls = 1;
        rs.ade_last_substep = dt;
        step_whole_or_scheme(rs, way == 0, dt);
        ASSERT_EQ(error_record.stop, 0);
        last[way] = rs.ade_last_substep;
        // A shortened sub-step is the step over the ratio; without a failure
        // the whole step stays (doubling would pass it).
        const double expected = ratio > 0.0 ? dt / ratio : dt;
        EXPECT_NEAR(rs.ade_last_substep, expected, 1e-12 * dt);
        if (after) after(rs);
    }
    EXPECT_EQ(last[0], last[1]) << name;
}

}  // namespace

// The ADE step shortens its first sub-step by the largest ratio of a cell's
// estimated depth change, |upstream face - own face| x s / dx^2 from the
// faces the cells hold, to a quarter of its depth; cells held by the
// boundary and cells not deeper than 0.01 m do not count. The overland step
// estimates while it scans the cells; the scheme called alone estimates
// itself: both give the same sub-step. Flat ground at one depth, so the
// routing itself moves nothing and keeps the sub-step.
TEST(OverlandStep, AdeFirstSubStepFollowsTheEstimateOfTheFaces) {
    // The step as the overland step takes it from the run's clock, s.
    const double dt = [] {
        step_fixture f;
        return process_elapsed_seconds(f.rs, f.rs.rain_clock.last);
    }();
    constexpr double kArea = 100.0;   // m2
    // Face discharge (m3/s) that changes a cell of depth h by `ratio`
    // quarters of its depth in dt.
    auto face = [dt](double ratio, double h) { return ratio * 0.25 * h * kArea / dt; };
    struct estimate_case {
        const char* name;
        double depth;          // every cell, m
        double qx5, qy5, qy2;  // faces set by hand, m3/s factors of `face` (ratio)
        bool held_5_6_8;       // cells 5, 6 and 8 held by the boundary
        double ratio;          // expected largest failure ratio, 0 none
    };
    const estimate_case cases[] = {
        {"right face of the centre", 0.05, 1.25, 0.0, 0.0, false, 1.25},
        {"bottom face of the centre", 0.05, 0.0, 1.4, 0.0, false, 1.4},
        {"the larger of both directions", 0.05, 1.2, 0.0, 1.3, false, 1.3},
        {"below a quarter: no failure", 0.05, 0.9, 0.0, 0.0, false, 0.0},
        {"held cells do not count", 0.05, 1.25, 1.4, 0.0, true, 0.0},
        {"cells of 0.01 m do not count", 0.01, 3.0, 0.0, 0.0, false, 0.0},
        {"cells just deeper count", 0.0101, 3.0, 0.0, 0.0, false, 3.0},
    };
    for (const estimate_case& c : cases) {
        const auto set_up = [&c, &face](run_state& rs) {
            for (int j = 1; j <= 9; ++j) {
                rs.elevation[static_cast<size_t>(j)] = 10.0;
                rs.ov_depth[static_cast<size_t>(j)] = c.depth;
            }
            compute_cell_slopes(rs);
            rs.chan_explic = 1;   // no outlet drain
            if (c.held_5_6_8) {
                rs.ov_boundary = 1;
                rs.boundary_type.assign(10, 0);
                rs.boundary_type[5] = rs.boundary_type[6] = rs.boundary_type[8] = 2;
            }
            rs.ov_qx[5] = c.qx5 * face(1.0, c.depth);
            rs.ov_qy[5] = c.qy5 * face(1.0, c.depth);
            rs.ov_qy[2] = c.qy2 * face(1.0, c.depth);
        };
        const auto unmoved = [&c](const run_state& rs) {
            for (int j = 1; j <= 9; ++j)
                EXPECT_EQ(rs.ov_depth[static_cast<size_t>(j)], c.depth) << j;
        };
        expect_first_substep(c.name, dt, c.ratio, set_up, unmoved);
    }
}

// A cell on a free-outflow edge (type 1, no neighbour below) that only
// takes water in is filled by the routing and emptied over its edge by the
// boundary step: its estimate is taken against the fall of the faces that
// bring it water when that fall passes its depth, else against its depth as
// every other cell's. Cell 8 (0.05 m deep, the bottom middle of the 3 x 3
// grid) is fed by cell 5 above (0.5 m deep, its level `fall` above cell 8's)
// through a face set by hand; the other cells are dry and higher. Rough
// ground (n 100) keeps the routing from moving much water in the step; the
// edge's slope 0 keeps the boundary step from draining cell 8 before the
// overland step's scan, so both ways estimate from the same depths.
TEST(OverlandStep, AdeEstimateOfAFreeEdgeCellThatOnlyFillsIsTakenAgainstItsFall) {
    const double dt = [] {
        step_fixture f;
        return process_elapsed_seconds(f.rs, f.rs.rain_clock.last);
    }();
    constexpr double kArea = 100.0;   // m2
    constexpr double kEdgeDepth = 0.05;   // cell 8, m
    constexpr double kFeedDepth = 0.5;    // cell 5, m
    // Face discharge (m3/s) that changes cell 8 by `ratio` quarters of its
    // depth in dt.
    auto face = [dt](double ratio) { return ratio * 0.25 * kEdgeDepth * kArea / dt; };
    struct edge_case {
        const char* name;
        double fall;      // level of cell 5 above cell 8, m
        double qy5;       // face from 5 into 8, in `face` ratios
        double qx8;       // face from 8 to cell 9 beside it, in `face` ratios
        int type8;        // boundary type of cell 8
        bool outlet8;     // cell 8 is the outlet
        double ratio;     // expected largest failure ratio, 0 none
    };
    const edge_case cases[] = {
        // 1.6 quarters of the depth are 0.4 of a quarter of the 0.2 m fall.
        {"fall past the depth: bound of the fall", 0.2, 1.6, 0.0, 1, false, 0.0},
        // 6 quarters of the depth, 0.075 m, are 1.5 quarters of the fall.
        {"a change past a quarter of the fall", 0.2, 6.0, 0.0, 1, false, 1.5},
        {"fall below the depth: bound of the depth", 0.04, 1.6, 0.0, 1, false, 1.6},
        {"not a free edge: bound of the depth", 0.2, 1.6, 0.0, 0, false, 1.6},
        {"a cell that gives water too: bound of the depth", 0.2, 1.6, 0.1, 1, false, 1.6},
        {"the outlet: bound of the depth", 0.2, 1.6, 0.0, 1, true, 1.6},
    };
    for (const edge_case& c : cases) {
        const auto set_up = [&c, &face](run_state& rs) {
            for (int j = 1; j <= 9; ++j) {
                rs.elevation[static_cast<size_t>(j)] = 11.0;
                rs.ov_depth[static_cast<size_t>(j)] = 0.0;
            }
            rs.elevation[8] = 10.0;
            rs.ov_depth[8] = kEdgeDepth;
            rs.elevation[5] = 10.0 + kEdgeDepth + c.fall - kFeedDepth;
            rs.ov_depth[5] = kFeedDepth;
            compute_cell_slopes(rs);
            rs.dist_rough.assign(rs.dist_rough.size(), 100.0);
            rs.chan_explic = 1;   // no outlet drain
            rs.outlet_cell = c.outlet8 ? 8 : 9;
            rs.ov_boundary = 1;
            rs.boundary_type.assign(10, 0);
            rs.boundary_type[8] = c.type8;
            if (c.type8 != 0) rs.ov_boundary_cells = {8};
            rs.ov_boundary_param.assign(rs.ov_boundary_cells.size(), 0.0);
            rs.ov_boundary_value.assign(10, 0.0);
            rs.ov_qy[5] = c.qy5 * face(1.0);
            rs.ov_qx[8] = c.qx8 * face(1.0);
        };
        expect_first_substep(c.name, dt, c.ratio, set_up);
    }
}

// A negative depth that the overland step's scan finds is raised to zero by
// the ADE step with its message, and the water that creates is booked.
TEST(OverlandStep, NegativeDepthFoundByTheScanIsRaisedAndBooked) {
    step_fixture f;
    run_state& rs = f.rs;
    rs.overtype = kSchemeAde;
    rs.ade_calls = 1;
    rs.ade_last_substep = 60.0;
    rs.ov_depth[2] = -0.001;
    rs.ov_depth[1] = 0.01;
    testing::internal::CaptureStdout();
    route_overland(rs);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("A negative number for water depth has been sent to overland routing for "
                       "overland cell 2 \nValue being set to zero\n"),
              std::string::npos)
        << out;
    EXPECT_NEAR(rs.vol_ov_depth_clip, 0.001 * 100.0, 1e-15);
    EXPECT_NEAR(f.g.volume() + rs.vol_discharge, 0.01 * 100.0, 1e-14);
    EXPECT_GE(f.g.min_depth(), 0.0);
}

// On a watershed with holes (blocks of cells whose upper neighbours lie at
// different distances, rows broken by gaps), steps of the overland step
// give the bits of the scheme called alone with the step-mean discharges
// the overland step leaves: the estimate its scan makes picks the same
// sub-steps, some of them shortened.
TEST(OverlandStep, ScanEstimateGivesTheSchemesBitsOnAGridWithHoles) {
    const std::vector<std::string> mask = mask_with_holes(12, 23, 0.15, 3);
    // The overland step in its plain and its vector build, the scheme alone.
    cell_array<double> depth[3];
    std::vector<double> substeps[3];
    for (int way = 0; way < 3; ++way) {
        overland_grid g(mask, 10.0);
        run_state& rs = *g.rs;
        if (way == 1) rs.ov_kernel.code = vector_code::plain;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        for (int r = 1; r <= rs.rows; ++r)
            for (int c = 1; c <= rs.cols; ++c) {
                const int k = rs.mask[r][c];
                if (k == 0) continue;
                rs.elevation[static_cast<size_t>(k)] = 10.0 - 0.05 * r - 0.02 * c + 0.03 * u(rng);
                rs.ov_depth[static_cast<size_t>(k)] = u(rng) < 0.1 ? 0.3 : 0.05 * u(rng);
            }
        start_ade_step(rs);
        for (int step = 0; step < 8; ++step) {
            if (way < 2) {
                route_overland(rs);
            } else {
                // What the overland step does around the scheme on this grid
                // (the scheme leaves the step-mean discharges on the faces).
                const double dt = process_elapsed_seconds(rs, rs.rain_clock);
                ASSERT_GE(route_overland_ade(rs, dt, kSchemeAde, rs.ov_sweep), 0.0);
                rs.ov_sweep = rs.ov_sweep == 1 ? 2 : 1;
                rs.rain_clock.last = rs.time;
                rs.rain_clock.next = rs.time + rs.rain_clock.days;
            }
            ASSERT_EQ(error_record.stop, 0);
            substeps[way].push_back(rs.ade_last_substep);
            rs.time = rs.rain_clock.next;
        }
        depth[way] = rs.ov_depth;
    }
    EXPECT_LT(*std::min_element(substeps[2].begin() + 1, substeps[2].end()), 0.99 * 60.0);
    for (int way = 0; way < 2; ++way) {
        EXPECT_EQ(substeps[way], substeps[2]) << way;
        ASSERT_EQ(depth[way].size(), depth[2].size());
        EXPECT_EQ(std::memcmp(depth[way].data(), depth[2].data(), depth[2].size() * sizeof(double)),
                  0)
            << way;
    }
}

// Water and flow only inside the grid, where the scan tests runs of cells
// together: the cells it looks at one by one (the first row and the first
// column) are dry. The step still sees the water and routes it, on one
// thread and on eight; a flag or-ed into a thread's copy of a maximum (which
// starts below 0) was lost, and the step then left the water standing.
TEST(OverlandStep, AdeScanSeesWaterThatOnlyRunsOfCellsHold) {
    const parallel_thresholds saved = parallel_cells();
    const int saved_threads = omp_get_max_threads();
    set_parallel_cells({1, 1});
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        overland_grid g(std::vector<std::string>(6, std::string(90, '1')), 10.0);
        run_state& rs = *g.rs;
        for (int r = 1; r <= rs.rows; ++r)
            for (int c = 1; c <= rs.cols; ++c) {
                const size_t k = static_cast<size_t>(rs.mask[r][c]);
                rs.elevation[k] = 10.0 - 0.01 * r - 0.02 * c;
                // Shallow water (no cell deep enough to count in the
                // estimate) away from the first row and column.
                rs.ov_depth[k] = (r == 1 || c == 1) ? 0.0 : 0.004;
            }
        start_ade_step(rs);
        const double dt = kStepDays * 86400.0;
        rs.ade_calls = 1;   // a later step: the scan makes the estimate
        rs.ade_last_substep = dt;
        const cell_array<double> start = rs.ov_depth;
        route_overland(rs);
        ASSERT_EQ(error_record.stop, 0);
        EXPECT_EQ(rs.surface_has_water, 1);
        EXPECT_NE(rs.ov_depth, start);   // the water moved
        EXPECT_EQ(rs.ade_calls, 2);
    }
    set_parallel_cells(saved);
    omp_set_num_threads(saved_threads);
}

// The overland step's scan notes, per block of 64 cells, whether some cell
// may turn water (deeper than 0.01 m, its net inflows along x and along y of
// opposite signs); the ADE step's search for turning water then passes over
// the blocks it found none in. A valley (its sides feeding its floor along
// x, the floor draining along y) beside a plane falling straight south (no
// x faces, no turning water): over twelve 10 s steps the scan and the step
// give the bits of the step alone (which searches every block), depths,
// faces and the water turned, on 1 and 8 threads, with the blocks of the
// plane passed over and water turned in the valley.
TEST(OverlandStep, AdeScanPassesTheTurnSearchOverBlocksWithoutTurningWater) {
    const parallel_thresholds saved = parallel_cells();
    const int saved_threads = omp_get_max_threads();
    set_parallel_cells({1, 1});
    constexpr int kRows = 24;
    constexpr int kCols = 90;
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        std::vector<std::unique_ptr<overland_grid>> grids;
        for (int way = 0; way < 2; ++way) {
            grids.push_back(std::make_unique<overland_grid>(
                std::vector<std::string>(kRows, std::string(kCols, '1')), 10.0));
            run_state& rs = *grids.back()->rs;
            for (int r = 1; r <= kRows; ++r)
                for (int c = 1; c <= kCols; ++c) {
                    const size_t k = static_cast<size_t>(rs.mask[r][c]);
                    // The valley in columns 1-45 (its floor column 23), the
                    // plane 2 m higher in columns 46-90, both falling 0.01
                    // to the south.
                    rs.elevation[k] = c <= 45 ? 10.0 - 0.1 * r + 0.05 * std::abs(c - 23)
                                              : 12.0 - 0.1 * r;
                    rs.ov_depth[k] = 0.03;
                }
            start_ade_step(rs);
            rs.chan_explic = 0;
            rs.outlet_cell = rs.mask[kRows][23];
            rs.outslope = 0.01;
        }
        run_state& scanned = *grids[0]->rs;
        run_state& alone = *grids[1]->rs;
        const double dt = 10.0;
        bool turned = false;
        bool passed_over = false;
        for (int step = 0; step < 12; ++step) {
            SCOPED_TRACE(step);
            int water = 0, flow = 0, bad = 0;
            const bool made = scan_surface_for_ade(scanned, dt, water, flow, bad);
            ASSERT_GE(route_overland_ade(scanned, dt, kSchemeAde, step % 2 + 1), 0.0);
            ASSERT_GE(route_overland_ade(alone, dt, kSchemeAde, step % 2 + 1), 0.0);
            ASSERT_EQ(error_record.stop, 0);
            ASSERT_EQ(alone.ade_scan_call, -1);   // the step alone had no scan
            if (made) {
                for (unsigned char t : scanned.ade_scan_turning) passed_over |= t == 0;
            }
            ASSERT_EQ(std::memcmp(scanned.ov_depth.data(), alone.ov_depth.data(),
                                  scanned.ov_depth.size() * sizeof(double)), 0);
            ASSERT_EQ(std::memcmp(scanned.ov_qx.data(), alone.ov_qx.data(),
                                  scanned.ov_qx.size() * sizeof(double)), 0);
            ASSERT_EQ(std::memcmp(scanned.ov_qy.data(), alone.ov_qy.data(),
                                  scanned.ov_qy.size() * sizeof(double)), 0);
            ASSERT_EQ(scanned.ade_turn.size(), alone.ade_turn.size());
            ASSERT_EQ(std::memcmp(scanned.ade_turn.data(), alone.ade_turn.data(),
                                  scanned.ade_turn.size() * sizeof(double)), 0);
            for (double t : scanned.ade_turn) turned |= t != 0.0;
        }
        EXPECT_TRUE(turned);
        EXPECT_TRUE(passed_over);
    }
    set_parallel_cells(saved);
    omp_set_num_threads(saved_threads);
}

// A gap in a row puts the upper neighbours of one block of cells at two
// distances (5 cells back in the first rows, 4 below the gap's row start):
// the estimate of cell 10 still reads the bottom face of cell 6 above it.
// Every water level the same (the shallow cells stand higher), so nothing
// flows; only cell 10 is deep enough to count, so its upper face alone sets
// the ratio.
TEST(OverlandStep, AdeEstimateReadsTheUpperFaceAcrossAGapInTheRow) {
    const double dt = [] {
        step_fixture f;
        return process_elapsed_seconds(f.rs, f.rs.rain_clock.last);
    }();
    const double ratio = 1.3;
    double last[2] = {0.0, 0.0};
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "overland step" : "scheme alone");
        // Cells 1-5 / 6, 7, gap, 8, 9 / 10-14: above 6 is 1, above 10 is 6.
        overland_grid g({"11111", "11011", "11111"}, 10.0);
        run_state& rs = *g.rs;
        ASSERT_EQ(rs.abovecon[6], 1);
        ASSERT_EQ(rs.abovecon[10], 6);
        for (int j = 1; j <= rs.GNUM; ++j) {
            const size_t c = static_cast<size_t>(j);
            rs.ov_depth[c] = j == 10 ? 0.05 : 0.005;
            rs.elevation[c] = 10.05 - rs.ov_depth[c];
        }
        start_ade_step(rs);
        rs.ade_calls = 1;
        rs.ade_last_substep = dt;
        rs.ov_qy[6] = ratio * 0.25 * 0.05 * 100.0 / dt;   // m3/s into cell 10
        step_whole_or_scheme(rs, way == 0, dt);
        ASSERT_EQ(error_record.stop, 0);
        last[way] = rs.ade_last_substep;
        EXPECT_NEAR(rs.ade_last_substep, dt / ratio, 1e-9 * dt);
    }
    EXPECT_EQ(last[0], last[1]);
}

// The set-up makes the work arrays of the run's scheme and only those: the
// turning water of both ADE schemes, ADE-PC's predictor for it alone, the held
// cells' books only on a grid with held cells (a free-outflow edge holds
// none), the explicit scheme's arrays only for it. Steps then run on those
// arrays without making them again.
TEST(OverlandStep, SetUpMakesTheSchemesWorkArraysAndStepsKeepThem) {
    struct work_case {
        const char* name;
        int scheme;
        int boundary;   // boundary type of cell 1 (0: no boundary table)
    };
    const work_case cases[] = {
        {"explicit", 1, 0},
        {"ade", kSchemeAde, 0},
        {"ade-pc", kSchemeAdePc, 0},
        {"ade, free edge", kSchemeAde, 1},
        {"ade, held level", kSchemeAde, 2},
        {"ade-pc, held level", kSchemeAdePc, 2},
    };
    for (const work_case& c : cases) {
        SCOPED_TRACE(c.name);
        step_fixture f;
        run_state& rs = f.rs;
        rs.overtype = c.scheme;
        if (c.boundary != 0) {
            rs.ov_boundary = 1;
            rs.boundary_type.assign(10, 0);
            rs.boundary_type[1] = c.boundary;
            rs.ov_boundary_cells = {1};
            if (c.boundary == 2) rs.ov_head_cells = {1};
            rs.ov_boundary_param = {10.0};   // level of type 2, slope of type 1
            rs.ov_boundary_value.assign(10, 10.0);   // level above the ground, m
        }
        set_up_overland_work(rs);
        const bool ade = c.scheme != 1;
        const bool held = c.boundary == 2;
        const auto made = [](const auto& a) { return a.size() == 10; };
        EXPECT_EQ(made(rs.ov_qx_sum), ade);
        EXPECT_EQ(made(rs.ade_start_depth), ade);
        EXPECT_EQ(made(rs.ade_clip), ade);
        EXPECT_EQ(made(rs.ade_turn), ade);
        EXPECT_EQ(made(rs.ov_depth_pred), c.scheme == kSchemeAdePc);
        EXPECT_EQ(made(rs.ade_head_gain), ade && held);
        EXPECT_EQ(made(rs.ade_head_loss), ade && held);
        EXPECT_EQ(made(rs.ov_substep_depth), !ade);
        EXPECT_EQ(made(rs.ov_stiff_k_first), !ade);
        EXPECT_TRUE(rs.ade_columns.empty());
        // What the set-up made stays where it is through the steps.
        const std::vector<const void*> before = {
            rs.ov_qx_sum.data(),    rs.ov_qy_sum.data(),        rs.ade_clip.data(),
            rs.ade_turn.data(),     rs.ov_depth_pred.data(),    rs.ade_head_gain.data(),
            rs.ov_substep_depth.data(), rs.ov_stiff_k_first.data(), rs.ov_out_scale.data()};
        rs.ov_depth[2] = 0.3;
        rs.ov_depth[4] = 0.2;
        for (int step = 0; step < 3; ++step) {
            if (ade)
                route_overland_ade(rs, 60.0, c.scheme, 1 + step % 2);
            else
                route_overland_explicit(rs, 60.0);
            ASSERT_EQ(error_record.stop, 0);
        }
        const std::vector<const void*> after = {
            rs.ov_qx_sum.data(),    rs.ov_qy_sum.data(),        rs.ade_clip.data(),
            rs.ade_turn.data(),     rs.ov_depth_pred.data(),    rs.ade_head_gain.data(),
            rs.ov_substep_depth.data(), rs.ov_stiff_k_first.data(), rs.ov_out_scale.data()};
        EXPECT_EQ(before, after);
        EXPECT_EQ(made(rs.ade_head_gain), ade && held);
        if (held && ade) {
            EXPECT_GT(rs.vol_head_bc_gain + rs.vol_head_bc_loss, 0.0);
        }
    }
}
