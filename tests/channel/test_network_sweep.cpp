// The channel routing's nodes shared among threads: the blocks cover every
// routed node once and hold a link's last two nodes together, each thread
// takes a run of blocks of about its share of the nodes, and a network routed
// on 1, 3 or 8 threads (a structure, junctions, faces taken implicitly) ends
// with the same bits.
#include <gtest/gtest.h>
#include <omp.h>

#include <cstring>
#include <string>
#include <vector>

#include "channel/channel_records.h"
#include "channel/network_sweep.h"
#include "routing_test_support.h"
#include "state/run_state.h"

using routing_test::link_spec;

namespace {

// Links of `points` data points (points - 1 nodes) joined into a tree: links
// 1 and 2 join link 4 through structure link 3 (link 1) and directly (link
// 2), and link 4, nearly flat, drains to the outlet link 5.
std::string tree_file(const int points[4]) {
    auto one_link = [&](int link, int p, double top) {
        link_spec s;
        s.link = link;
        s.points = p;
        s.dx = 20.0;
        s.top_bed = top;
        s.slope = link == 4 ? 1e-5 : 0.002;
        return s;
    };
    int most = 0;
    for (int k = 0; k < 4; ++k) most = std::max(most, points[k] - 1);
    const link_spec l1 = one_link(1, points[0], 110.0), l2 = one_link(2, points[1], 110.0);
    const link_spec l4 = one_link(4, points[2], 104.0), l5 = one_link(5, points[3], 100.0);
    const double end1 = l1.top_bed - l1.slope * l1.dx * (l1.points - 1);
    return "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 5\nMAXNODES " + std::to_string(most) +
           "\nCONNECT 1 3 0\nCONNECT 2 4 0\nCONNECT 3 4 1 1\nCONNECT 4 5 2 3 2\nCONNECT 5 0 1 4\n" +
           routing_test::link_block(l1) + routing_test::link_block(l2) +
           "LINK 3\nDX 20.0\nNODES 2\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH 2.0\n"
           "CREST_LOW_ELEV " + routing_test::num(end1 - 0.1) +
           "\nDISCHARGE_COEFF_FORWARD 1.6\nDISCHARGE_COEFF_REVERSE 1.6\nNODE 1\nELEV " +
           routing_test::num(end1 - 0.1) + "\nNODE 2\nELEV " + routing_test::num(end1 - 0.2) + "\n" +
           routing_test::link_block(l4) + routing_test::link_block(l5);
}

class SweepTest : public routing_test::RoutingTest {
protected:
    void TearDown() override {
        set_sweep_parallel_nodes(kDefaultSweepNodes);
        omp_set_num_threads(saved_threads_);
        RoutingTest::TearDown();
    }
    int saved_threads_ = omp_get_max_threads();
};

TEST_F(SweepTest, BlocksCoverEveryRoutedNodeOnceAndSplitLongLinksEvenly) {
    const int points[4] = {2, 34, 71, 3};   // 1, 33, 70 and 2 nodes
    ASSERT_TRUE(build(tree_file(points))) << out_;
    network_sweep sweep;
    sweep.plan(rs());
    const run_state& r = rs();
    int expected_nodes = 0;
    std::vector<int> next(6, 1);   // the next node each link's blocks must start at
    int last_link = 0;
    for (int b = 0; b < sweep.blocks(); ++b) {
        const node_block& k = sweep.block(b);
        SCOPED_TRACE(b);
        ASSERT_TRUE(routed_link(r.ltype[k.link]));
        EXPECT_GE(k.link, last_link);   // links in order, nodes in order
        EXPECT_EQ(k.first, next[k.link]);
        EXPECT_LE(k.last - k.first + 1, kSweepBlockNodes);
        next[k.link] = k.last + 1;
        last_link = k.link;
        // The last block of a link of two nodes or more holds its last two nodes.
        if (k.last == r.nx[k.link] && r.nx[k.link] >= 2) {
            EXPECT_GE(k.last - k.first + 1, 2);
        }
    }
    for (int l = 1; l <= 5; ++l) {
        if (!routed_link(r.ltype[l])) continue;
        EXPECT_EQ(next[l], r.nx[l] + 1) << "link " << l;
        expected_nodes += r.nx[l];
    }
    EXPECT_EQ(sweep.nodes(), expected_nodes);
    EXPECT_EQ(sweep.nodes(), 1 + 33 + 70 + 2);
    // 70 nodes: three blocks of 24, 23, 23.
    int link4 = 0;
    for (int b = 0; b < sweep.blocks(); ++b) link4 += sweep.block(b).link == 4 ? 1 : 0;
    EXPECT_EQ(link4, 3);

    // On a team each thread takes a run of consecutive blocks, the runs in
    // thread order, none more than a block over its share of the nodes.
    set_sweep_parallel_nodes(1);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        omp_set_num_threads(threads);
        std::vector<int> owner(static_cast<size_t>(sweep.blocks()), -1);
        int team = 1;
        sweep.hold([&] {
            team = sweep.threads();
            sweep.each_block([&](int b) { owner[static_cast<size_t>(b)] = omp_get_thread_num(); });
        });
        ASSERT_EQ(team, threads);
        std::vector<int> nodes(static_cast<size_t>(threads), 0);
        for (int b = 0; b < sweep.blocks(); ++b) {
            ASSERT_GE(owner[static_cast<size_t>(b)], 0);
            if (b > 0) {
                EXPECT_GE(owner[static_cast<size_t>(b)], owner[static_cast<size_t>(b - 1)]);
            }
            const node_block& k = sweep.block(b);
            nodes[static_cast<size_t>(owner[static_cast<size_t>(b)])] += k.last - k.first + 1;
        }
        for (int t = 0; t < threads; ++t)
            EXPECT_LE(nodes[static_cast<size_t>(t)], sweep.nodes() / threads + kSweepBlockNodes) << t;
    }
}

// Routes the tree fed at its heads and along every node for `steps` channel
// steps of 5 s on `threads` threads; returns the node state and the books.
struct routed_state {
    std::vector<double> area, qp, yp, conv;
    route_volumes books;
    long substeps = 0;
    long stiff = 0;   // faces taken implicitly
};

TEST_F(SweepTest, AnyThreadCountGivesTheSameBits) {
    const int points[4] = {40, 61, 90, 30};
    std::vector<routed_state> runs;
    for (int threads : {1, 3, 8}) {
        SCOPED_TRACE(threads);
        destroy_run_state(rs_);
        rs_ = create_run_state();
        set_grid(3, 4, 100.0);
        ASSERT_TRUE(build(tree_file(points))) << out_;
        set_depth(0.05);
        run_state& r = rs();
        r.first_order_chan_q = 0.8;
        set_sweep_parallel_nodes(threads > 1 ? 1 : kDefaultSweepNodes);
        omp_set_num_threads(threads);
        routed_state s;
        for (int step = 0; step < 20; ++step) {
            // A wave of lateral inflow along link 4 and the outlet link.
            for (int l : {4, 5}) {
                for (int j = 1; j <= r.nx[l]; ++j) r.qlat[j][l] = 0.002 * (1 + (step % 7)) * j / r.nx[l];
            }
            r.time += 5.0 / 86400.0;
            route_volumes v;
            ASSERT_GE(route(5.0, v), 0) << out_;
            s.books.outlet += v.outlet;
            s.books.lateral_in += v.lateral_in;
        }
        s.substeps = r.chan_substeps;
        s.stiff = r.chan_stiff_faces;
        for (int l = 1; l <= r.links; ++l) {
            for (int j = 1; j <= r.nx[l]; ++j) {
                s.area.push_back(r.area[j][l]);
                s.qp.push_back(r.qp[j][l]);
                s.yp.push_back(r.yp[j][l]);
                s.conv.push_back(r.conv[j][l]);
            }
        }
        ASSERT_GT(s.books.outlet, 0.0);
        ASSERT_GT(s.stiff, 0);   // the flat link's faces were taken implicitly too
        runs.push_back(s);
    }
    auto same_bits = [](const std::vector<double>& a, const std::vector<double>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    for (size_t k = 1; k < runs.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_TRUE(same_bits(runs[0].area, runs[k].area));
        EXPECT_TRUE(same_bits(runs[0].qp, runs[k].qp));
        EXPECT_TRUE(same_bits(runs[0].yp, runs[k].yp));
        EXPECT_TRUE(same_bits(runs[0].conv, runs[k].conv));
        EXPECT_EQ(runs[0].substeps, runs[k].substeps);
        EXPECT_EQ(runs[0].stiff, runs[k].stiff);
        EXPECT_EQ(std::memcmp(&runs[0].books.outlet, &runs[k].books.outlet, sizeof(double)), 0);
        EXPECT_EQ(std::memcmp(&runs[0].books.lateral_in, &runs[k].books.lateral_in, sizeof(double)), 0);
    }
}

}  // namespace
