// Lateral exchange between the stream cells and the channel nodes.
#include <gtest/gtest.h>

#include <cmath>
#include <iterator>

#include "channel/lateral_inflow.h"
#include "routing_test_support.h"

namespace {

using routing_test::link_spec;
using routing_test::RoutingTest;
using routing_test::single_link_file;

constexpr double kWeir = 3.40978982734;  // weir coefficient of both banks, m^0.5/s

TEST(SubmergenceFactor, TableAndInterpolation) {
    struct row {
        double ratio, factor;
    };
    const row rows[] = {
        {0.0, 1.0},   {5e-5, 1.0},  // within 1e-4 of the first row
        {0.5, 1.0},   {0.78, 1.0 + 0.5 * (0.947 - 1.0)},
        {0.8, 0.947}, {0.9, 0.75 + (0.95 - 0.9) / (0.95 - 0.8) * (0.947 - 0.75)},
        {1.0, 0.0},   {1.2, 0.0},
        {-0.01, 0.0},
    };
    for (const row& r : rows)
        EXPECT_NEAR(interpolate_submergence_factor(r.ratio), r.factor, 1e-12) << r.ratio;
}

// Four 10 m cells of the top row (ground 100 m) hold the four nodes of a flat
// trapezoid link (bed 99 m, bottom 2 m, side slope 1, bank 0.5 m), one whole
// cell per node.
class LateralTest : public RoutingTest {
protected:
    void SetUp() override {
        RoutingTest::SetUp();
        link_spec s;
        s.top_bed = 99.0;
        s.slope = 0.0;
        s.bankfull = 0.5;
        const std::string gst =
            "GRIDSTREAMFILE\nSTREAMCELLS 4\nNUMNODES 1\nNUMNODES 1\nNUMNODES 1\nNUMNODES 1\n"
            "CELLIJ 1 1\nLINKNODE 1 1 1.0\nCELLIJ 1 2\nLINKNODE 1 2 1.0\n"
            "CELLIJ 1 3\nLINKNODE 1 3 1.0\nCELLIJ 1 4\nLINKNODE 1 4 1.0\n";
        ASSERT_TRUE(build(single_link_file(s), gst)) << out_;
        set_depth(0.2);
        run_state& r = rs();
        r.ov_depth.assign(static_cast<size_t>(r.GNUM) + 1, 0.0);
        r.dist_rough.assign(static_cast<size_t>(r.GNUM) + 1, 0.05);
    }
    // Trapezoid area at depth y, m2.
    static double area(double y) { return y > 0 ? (2.0 + y) * y : 0.0; }
};

// Without backwater and overbank flow, a wet cell pours into the channel over
// both banks, W(d) = 3.41 d^1.5 p dx, as far as its water goes.
TEST_F(LateralTest, WetCellPoursIntoTheChannelAsFarAsItsWaterGoes) {
    struct row {
        const char* what;
        double depth, dt;
        double flow;  // expected m3/s
    };
    const double d = 0.01;
    const row rows[] = {
        {"dry cell", 0.0, 10.0, 0.0},
        {"wet cell", d, 10.0, kWeir * std::pow(d, 1.5) * 10.0},
        {"empties the cell", d, 1000.0, d * 100.0 / 1000.0},
        {"no time passes nothing", d, 0.0, 0.0},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        run_state& r = rs();
        r.qlat.fill(0.0);
        r.ov_depth[2] = c.depth;
        const lateral_volumes v = lateral_inflow(r, c.dt, 0.0, nullptr);
        EXPECT_NEAR(r.gst_qlat[2][1], c.flow, 1e-15);
        EXPECT_NEAR(r.qlat[2][1], c.flow / 10.0, 1e-15);
        EXPECT_NEAR(r.ov_depth[2], c.depth - c.flow * c.dt / 100.0, 1e-15);
        EXPECT_GE(r.ov_depth[2], 0.0);
        EXPECT_EQ(v.boundary, 0.0);
        EXPECT_EQ(r.qlat[1][1], 0.0);
    }
}

// Under the ADE schemes a segment takes the mean of this step's and the
// previous step's bank flow, weighted by the steps; the first step after none
// takes its own; a step blocked by backwater takes nothing and counts as
// none passing; the cell gives exactly what the channel receives and never
// more than it holds. The explicit scheme takes each step's own.
TEST_F(LateralTest, AdeSchemesTakeTheMeanOverThePairOfSteps) {
    const auto weir = [](double d) { return kWeir * std::pow(d, 1.5) * 10.0; };   // m3/s
    struct call {
        const char* what;
        int overtype;
        double depth, dt;   // m, s
        bool blocked;       // the channel stands above the cell's water
        double flow;        // expected m3/s
    };
    const call calls[] = {
        {"first step takes its own", 2, 0.01, 10.0, false, weir(0.01)},
        {"mean of two steps", 2, 0.02, 10.0, false, 0.5 * (weir(0.01) + weir(0.02))},
        {"weighted by the steps", 2, 0.005, 5.0, false, (weir(0.005) * 5.0 + weir(0.02) * 10.0) / 15.0},
        {"at most what the cell holds", 2, 1e-6, 5.0, false, 1e-6 * 100.0 / 5.0},
        {"blocked takes nothing", 2, 0.03, 10.0, true, 0.0},
        {"after a blocked step", 2, 0.03, 10.0, false, 0.5 * weir(0.03)},
        {"explicit takes its own", 1, 0.01, 10.0, false, weir(0.01)},
    };
    run_state& r = rs();
    r.overland_backwater = 1;
    for (const call& c : calls) {
        SCOPED_TRACE(c.what);
        r.overtype = c.overtype;
        r.qlat.fill(0.0);
        r.ov_depth[2] = c.depth;
        r.yp[2][1] = c.blocked ? 101.0 : 99.0;
        lateral_inflow(r, c.dt, 0.0, nullptr);
        EXPECT_NEAR(r.gst_qlat[2][1], c.flow, 1e-15);
        EXPECT_NEAR(r.qlat[2][1] * 10.0 * c.dt, (c.depth - r.ov_depth[2]) * 100.0, 1e-15);
        EXPECT_GE(r.ov_depth[2], 0.0);
    }
}

TEST_F(LateralTest, HeadBoundaryCellKeepsItsDepth) {
    run_state& r = rs();
    r.ov_depth[3] = 0.02;
    std::vector<int> types(static_cast<size_t>(r.GNUM) + 1, 0);
    types[3] = 2;
    lateral_inflow(r, 10.0, 0.0, types.data());
    EXPECT_EQ(r.ov_depth[3], 0.02);
    EXPECT_NEAR(r.gst_qlat[3][1], kWeir * std::pow(0.02, 1.5) * 10.0, 1e-15);
}

// With overbank flow, a channel standing above its bank and the dry ground
// spills onto the cell at the smallest of the weir, critical-flow and
// half-cell Manning rates; the water that can leave is what brings the
// falling channel and the rising cell level; the sub-step that moves no more
// than the share overbank_max_dv of it moves that rate in full, onto the
// cell, and a sub-step far longer moves no more than it. The per-step
// lateral inflow leaves the banks to the sub-steps.
TEST_F(LateralTest, OverbankSpillMovesItsRateUntilTheLevelsMeet) {
    run_state& r = rs();
    r.overbank_flow = 1;
    r.overbank_max_dv = 0.5;
    const double h = 0.3;        // channel 0.3 m above the ground, 1.3 m above the bed
    r.yp[2][1] = 100.0 + h;
    lateral_inflow(r, 10.0, 0.0, nullptr);
    EXPECT_EQ(r.gst_qlat[2][1], 0.0);
    EXPECT_EQ(r.ov_depth[2], 0.0);

    const double critical = 0.8944 * std::sqrt(9.81 * 2 * h / 3) * (2 * h / 3) * 2 * 10.0;
    const double manning = 2 * 10.0 / 0.05 * std::pow(0.5 * h, 5.0 / 3.0) * std::sqrt(h / 5.0);
    const double q = std::min({kWeir * std::pow(h, 1.5) * 10.0, critical, manning});   // m3/s
    const double above_crest = (area(1.3) - area(1.0)) * 10.0;                        // m3
    const double limit = overbank_rates(r);
    const double room = r.gst_overbank[2][1].room;   // m3
    ASSERT_GT(room, 0.0);
    ASSERT_LT(room, above_crest);
    const double level = 100.0 + room / 100.0;   // where the cell (100 m2) meets the channel (10 m of it)
    EXPECT_NEAR((area(1.3) - area(level - 99.0)) * 10.0, room, 1e-6);
    EXPECT_NEAR(limit, 0.5 * room / q, 1e-9);

    const double dt = limit;
    r.qlat.fill(0.0);
    overbank_exchange(r, dt, nullptr);
    EXPECT_NEAR(r.gst_overbank[2][1].moved, -q, 1e-12);
    EXPECT_NEAR(r.ov_depth[2] * 100.0, q * dt, 1e-12);   // the spill lies on the cell
    EXPECT_NEAR(r.qlat[2][1], -q / 10.0, 1e-13);
    book_overbank_substep(r, dt, 4.0 * dt);
    EXPECT_NEAR(r.gst_qlat[2][1], -0.25 * q, 1e-12);   // a quarter of the channel step

    // A sub-step 100 times longer from the same state.
    r.ov_depth[2] = 0.0;
    r.qlat.fill(0.0);
    overbank_exchange(r, 100.0 * dt, nullptr);
    EXPECT_NEAR(-r.gst_overbank[2][1].moved * 100.0 * dt, room, 1e-9);
    EXPECT_NEAR(r.ov_depth[2] * 100.0, -r.gst_overbank[2][1].moved * 100.0 * dt, 1e-9);
}

// A cell pouring into a channel that stands below it moves no more than
// brings its surface down to the rising channel's level.
TEST_F(LateralTest, OverbankInflowStopsWhereTheLevelsMeet) {
    run_state& r = rs();
    r.overbank_flow = 1;
    r.ov_depth[2] = 0.2;    // cell surface 100.2 m
    r.yp[2][1] = 99.9;      // channel 0.1 m under the ground
    ASSERT_TRUE(std::isfinite(overbank_rates(r)));
    const double room = r.gst_overbank[2][1].room;   // m3
    ASSERT_GT(room, 0.0);
    // The level where the cell (100 m2) and the channel (10 m of it) meet.
    const double level = 100.2 - room / 100.0;
    EXPECT_NEAR((area(level - 99.0) - area(0.9)) * 10.0, room, 1e-6);
    EXPECT_GT(level, 100.0);
    overbank_exchange(r, 1000.0, nullptr);
    EXPECT_NEAR(r.gst_overbank[2][1].moved * 1000.0, room, 1e-9);
    EXPECT_NEAR(r.ov_depth[2], 0.2 - room / 100.0, 1e-12);
}

// The faces of stream cells flooded from their nodes (level above the crest
// and the ground) move in the channel sub-steps, not in the overland scheme:
// on the 3 x 4 grid the nodes of cells 1 to 3 stand over the ground and that
// of cell 4 under it. A dike keeps cell 2's bottom face with the overland
// scheme, and so does boundary cell 7 its face with cell 3. The faces move by
// the overland face law, never past the levels' meeting, and the cells and
// the channel keep their water between them.
TEST_F(LateralTest, FacesOfFloodedStreamCellsMoveWithTheChannelSubSteps) {
    run_state& r = rs();
    r.overbank_flow = 1;
    r.overbank_max_dv = 0.5;
    const size_t size = static_cast<size_t>(r.GNUM) + 1;
    ASSERT_EQ(r.GNUM, 12);
    for (cell_array<int>* a : {&r.rightcon, &r.belowcon, &r.leftcon, &r.abovecon}) a->assign(size, 0);
    for (int c = 1; c <= 12; ++c) {
        const int col = (c - 1) % 4 + 1;
        if (col < 4) r.rightcon[c] = c + 1;
        if (col > 1) r.leftcon[c] = c - 1;
        if (c <= 8) r.belowcon[c] = c + 4;
        if (c > 4) r.abovecon[c] = c - 4;
    }
    r.retent_dep.assign(size, 0.0);
    r.dike_map = 1;
    r.dike_mask.assign(size, 0);
    r.dike_mask[2] = 4;
    r.boundary_type.assign(size, 0);
    r.boundary_type[7] = 1;
    for (int k = 1; k <= 3; ++k) r.yp[k][1] = 100.1;
    r.yp[4][1] = 99.9;
    find_bank_faces(r);
    struct face_case {
        int cell, side;
    };
    const face_case want[] = {{1, 2}, {1, 4}, {2, 2}, {3, 2}};
    ASSERT_EQ(r.bank_faces.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) {
        EXPECT_EQ(r.bank_faces[i].cell, want[i].cell);
        EXPECT_EQ(r.bank_faces[i].side, want[i].side);
    }
    // The overland schemes see those faces closed, and the dike as before.
    const int block[] = {0, 6, 6, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t c = 1; c < size; ++c) EXPECT_EQ(r.ov_face_block[c], block[c]) << c;

    // Only the face from cell 1 (surface 100.3 m) to cell 2 (100.2 m) has a fall.
    const double depth[] = {0.0, 0.3, 0.2, 0.2, 0.2, 0.3, 0.2, 0.2, 0.0, 0.0, 0.0, 0.0, 0.0};
    for (size_t c = 1; c < size; ++c) r.ov_depth[c] = depth[c];
    const double q = std::sqrt(0.1 / 10.0) / 0.05 * std::pow(0.3, 5.0 / 3.0) * 10.0;   // m3/s
    const double room = 0.05 * 100.0;   // m3 until the levels meet
    const double limit = overbank_rates(r);
    EXPECT_NEAR(r.bank_faces[0].rate, q, 1e-12);
    EXPECT_NEAR(r.bank_faces[0].room, room, 1e-12);
    EXPECT_LE(limit, 0.5 * room / q + 1e-12);
    for (size_t i = 1; i < r.bank_faces.size(); ++i) EXPECT_EQ(r.bank_faces[i].rate, 0.0);

    struct step_case {
        double dt;      // s
        double moved;   // m3 the face moves
    };
    const step_case steps[] = {{0.01, q * 0.01}, {1000.0, room}};   // a long one stops where the levels meet
    for (const step_case& c : steps) {
        SCOPED_TRACE(c.dt);
        for (size_t k = 1; k < size; ++k) r.ov_depth[k] = depth[k];
        r.qlat.fill(0.0);
        overbank_exchange(r, c.dt, nullptr);
        EXPECT_NEAR(r.bank_faces[0].moved * c.dt, c.moved, 1e-9);
        double cells = 0.0, banks = 0.0;   // m3
        for (size_t k = 1; k < size; ++k) cells += (r.ov_depth[k] - depth[k]) * 100.0;
        for (int i = 1; i <= r.num_stream_cells; ++i) banks += r.gst_overbank[i][1].moved * c.dt;
        EXPECT_NEAR(cells + banks, 0.0, 1e-9);
    }
    // A run carrying overland sediment leaves the faces to the overland
    // scheme, whose faces move the suspended sediment with their water.
    r.ov_sed.on = 1;
    find_bank_faces(r);
    EXPECT_TRUE(r.bank_faces.empty());
    r.ov_sed.on = 0;
    // Once the nodes fall below the ground no face is left to the channel.
    for (int k = 1; k <= 4; ++k) r.yp[k][1] = 99.9;
    find_bank_faces(r);
    EXPECT_TRUE(r.bank_faces.empty());
}

// A node whose section holds no water above the crest (a section of no width)
// gives nothing instead of dividing by its empty volume.
TEST_F(LateralTest, EmptySectionSpillsNothing) {
    run_state& r = rs();
    r.overbank_flow = 1;
    r.bottom[2][1] = 0.0;
    r.sslope[2][1] = 0.0;
    r.yp[2][1] = 100.3;
    EXPECT_FALSE(std::isfinite(overbank_rates(r)));
    overbank_exchange(r, 10.0, nullptr);
    book_overbank_substep(r, 10.0, 10.0);
    EXPECT_EQ(r.gst_qlat[2][1], 0.0);
    EXPECT_EQ(r.qlat[2][1], 0.0);
    EXPECT_EQ(r.ov_depth[2], 0.0);
}

TEST_F(LateralTest, BackwaterBlocksInflowWhereTheChannelStandsHigher) {
    run_state& r = rs();
    r.overland_backwater = 1;
    r.ov_depth[2] = 0.05;
    r.yp[2][1] = 100.1;  // above the cell's water surface
    lateral_inflow(r, 10.0, 0.0, nullptr);
    EXPECT_EQ(r.gst_qlat[2][1], 0.0);
    EXPECT_EQ(r.ov_depth[2], 0.05);
}

// Cells of any channel-network lake, and nodes a lake holds, exchange nothing.
TEST_F(LateralTest, LakeCellsAndHeldNodesExchangeNothing) {
    run_state& r = rs();
    r.channel_lakes = 1;
    r.lake_mask.assign(static_cast<size_t>(r.GNUM) + 1, 0);
    r.lake_mask[2] = 2;
    r.ov_depth[2] = 0.05;
    r.ov_depth[4] = 0.05;
    r.nx[1] = 3;  // node 4 is held by a lake
    lateral_inflow(r, 10.0, 0.0, nullptr);
    EXPECT_EQ(r.gst_qlat[2][1], 0.0);
    EXPECT_EQ(r.gst_qlat[4][1], 0.0);
    EXPECT_EQ(r.ov_depth[2], 0.05);
    EXPECT_EQ(r.ov_depth[4], 0.05);
}

TEST_F(LateralTest, SacramentoInflowIsSharedByTheSegmentWeights) {
    run_state& r = rs();
    r.sacramento = 1;
    for (int i = 1; i <= 4; ++i) r.gst_sac_weight[i][1] = 0.25;
    const lateral_volumes v = lateral_inflow(r, 10.0, 2.0, nullptr);
    EXPECT_NEAR(v.sacramento, 2.0 * 10.0, 1e-12);
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(r.qlat[k][1], 0.5 / 10.0, 1e-15);
}

}  // namespace
