// The implicit flows of stiff (level) faces: the solve along a line and
// across a junction against a dense solve of the same equations, levels that
// come together without passing each other, and the explicit law as the
// sub-step shrinks.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "channel/channel.h"
#include "channel/network_sweep.h"
#include "channel/stiff_faces.h"
#include "channel/xsection.h"
#include "routing_test_support.h"
#include "state/run_state.h"

using routing_test::link_spec;

namespace {

// Links 1, 2 and 3 (6 nodes each) join link 4 (8 nodes) at its first node.
std::string junction_file() {
    std::string t = "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 4\nMAXNODES 8\n"
                    "CONNECT 1 4 0\nCONNECT 2 4 0\nCONNECT 3 4 0\nCONNECT 4 0 3 1 2 3\n";
    for (int l = 1; l <= 3; ++l) {
        link_spec s;
        s.link = l;
        s.points = 7;
        s.dx = 10.0 * l;
        s.top_bed = 100.1;
        s.slope = 1e-5;
        s.bottom = 0.5 * l;
        t += routing_test::link_block(s);
    }
    link_spec river;
    river.link = 4;
    river.points = 9;
    river.dx = 50.0;
    river.top_bed = 100.0;
    river.slope = 1e-5;
    river.bottom = 20.0;
    river.side = 2.0;
    return t + routing_test::link_block(river);
}

class StiffFacesTest : public routing_test::RoutingTest {
protected:
    double level(node_ref n) { return rs().yp[n.node][n.link]; }
    double conveyance_from(node_ref up, node_ref down) {
        const node_ref donor = level(up) >= level(down) ? up : down;
        return rs().conv[donor.node][donor.link];
    }
    // A face between two nodes as the routing would take it.
    void add(stiff_faces& s, node_ref up, node_ref down, double length) {
        s.add(up, down, length, level(up) - level(down), conveyance_from(up, down));
    }
    double storage(node_ref n) { return node_top_width(rs(), n.link, n.node) * rs().dx[n.link]; }
};

// Two nodes of a link joined by one face, nothing else coming in: the face
// moves G dh / (1 + G dt (1/s1 + 1/s2)), the two levels come together
// without passing each other however long the sub-step, and as it shrinks
// the flow becomes the law's K sqrt(dh / dx).
TEST_F(StiffFacesTest, TwoNodesComeLevelWithoutPassingAndShortStepsGiveTheLaw) {
    ASSERT_TRUE(build(junction_file())) << out_;
    set_depth(0.8);
    run_state& r = rs();
    r.yp[1][4] += 0.004;   // 4 mm above its neighbour
    ASSERT_TRUE(ex_section(r, kSectionFromLevel, r.area));
    ASSERT_TRUE(ex_section(r, kSectionFromArea, r.area));
    const node_ref a{4, 1}, b{4, 2};
    const double dh = level(a) - level(b), s1 = storage(a), s2 = storage(b);
    const double g = stiff_face_conductance(conveyance_from(a, b), dh, r.dx[4]);
    for (double dt : {1000.0, 10.0, 1e-5}) {
        SCOPED_TRACE(dt);
        stiff_faces s;
        add(s, a, b, r.dx[4]);
        s.prepare(r, std::vector<int>{0, 1, 2, 3, 4});
        ASSERT_EQ(s.nodes().size(), 2u);
        s.solve(std::vector<double>(2, 0.0), dt, r.qp);
        const double q = r.qp[1][4];
        EXPECT_NEAR(q, g * dh / (1.0 + g * dt * (1.0 / s1 + 1.0 / s2)), 1e-12 * g * dh);
        const double after = dh - q * dt * (1.0 / s1 + 1.0 / s2);   // level difference at the end, m
        EXPECT_GE(after, 0.0);
        EXPECT_LE(after, dh);
        if (dt < 1.0) {
            EXPECT_NEAR(q, r.conv[1][4] * std::sqrt(dh / r.dx[4]), 1e-4 * q);
        }
    }
}

// A face from a dry node of no width (a triangle's empty bed, its conveyance
// 0) to a wet one passes nothing and leaves both levels as they are: no
// division by the dry node's empty storage.
TEST_F(StiffFacesTest, DryNodeWithoutWidthPassesNothing) {
    ASSERT_TRUE(build(junction_file())) << out_;
    run_state& r = rs();
    for (int j = 1; j <= r.nx[1]; ++j) r.bottom[j][1] = 0.0;   // link 1: a triangle
    set_depth(0.0);
    r.yp[1][4] = r.bel[1][4] + 0.5;
    ASSERT_TRUE(ex_section(r, kSectionFromLevel, r.area));
    ASSERT_TRUE(ex_section(r, kSectionFromArea, r.area));
    stiff_faces s;
    s.add({1, r.nx[1]}, {4, 1}, 0.5 * (r.dx[1] + r.dx[4]), level({1, r.nx[1]}) - level({4, 1}), 0.0);
    s.prepare(r, std::vector<int>{0, 1, 2, 3, 4});
    r.qp[r.nx[1]][1] = 1.0;
    s.solve(std::vector<double>(s.nodes().size(), 0.0), 5.0, r.qp);
    EXPECT_EQ(r.qp[r.nx[1]][1], 0.0);
}

// A level reach ending at an outlet whose stage the stream head boundary
// holds: the outlet passes on what reaches it, also through a face taken
// implicitly, so the channel books close (the water in the nodes changes by
// what the head feed brought less what left the outlet), on one thread and
// on the team.
TEST_F(StiffFacesTest, HeldOutletPassesOnWhatAStiffFaceBrings) {
    link_spec s;
    s.points = 30;
    s.dx = 50.0;
    s.slope = 1e-5;
    s.bottom = 20.0;
    s.side = 2.0;
    for (int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        destroy_run_state(rs_);
        rs_ = create_run_state();
        set_grid(3, 4, 100.0);
        ASSERT_TRUE(build(routing_test::single_link_file(s))) << out_;
        run_state& r = rs();
        r.head_bound = 1;
        r.bound_depth = 1.2;
        set_depth(1.2);
        ASSERT_EQ(apply_stream_head_boundary(r), 0);
        ASSERT_TRUE(ex_section(r, kSectionFromLevel, r.area));
        ASSERT_TRUE(ex_section(r, kSectionFromArea, r.area));
        r.first_order_chan_q = 3.0;
        set_sweep_parallel_nodes(threads > 1 ? 1 : kDefaultSweepNodes);
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        const double before = channel_volume();
        double fed = 0.0, out = 0.0;
        for (int step = 0; step < 20; ++step) {
            r.time += 5.0 / 86400.0;
            route_volumes v;
            ASSERT_GE(route(5.0, v), 0) << out_;
            fed += 3.0 * 5.0;
            out += v.outlet;
        }
        omp_set_num_threads(saved);
        set_sweep_parallel_nodes(kDefaultSweepNodes);
        EXPECT_GT(r.chan_stiff_faces, 0);
        EXPECT_NEAR(channel_volume() - before, fed - out, 1e-9 * fed);
    }
}

// Three tributaries' mouths joined to a river node by stiff junction faces,
// and lines of stiff faces along the tributaries and the river: the solve
// gives the flows of a dense solve of the same equations, over a family of
// random levels, inflows and sub-steps.
TEST_F(StiffFacesTest, TreeSolveMatchesADenseSolve) {
    ASSERT_TRUE(build(junction_file())) << out_;
    run_state& r = rs();
    std::mt19937 random(78);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::vector<int> rank{0, 1, 2, 3, 4};
    for (int trial = 0; trial < 20; ++trial) {
        SCOPED_TRACE(trial);
        for (int l = 1; l <= 4; ++l)
            for (int j = 1; j <= r.nx[l]; ++j) r.yp[j][l] = 100.6 + 0.01 * unit(random);
        ASSERT_TRUE(ex_section(r, kSectionFromLevel, r.area));
        ASSERT_TRUE(ex_section(r, kSectionFromArea, r.area));
        stiff_faces s;
        struct face_spec {
            node_ref up, down;
            double length;
        };
        std::vector<face_spec> faces;
        for (int l = 1; l <= 3; ++l) {
            for (int j = 3; j < r.nx[l]; ++j) faces.push_back({{l, j}, {l, j + 1}, r.dx[l]});
            faces.push_back({{l, r.nx[l]}, {4, 1}, 0.5 * (r.dx[l] + r.dx[4])});
        }
        for (int j = 1; j < 5; ++j) faces.push_back({{4, j}, {4, j + 1}, r.dx[4]});
        for (const face_spec& f : faces) add(s, f.up, f.down, f.length);
        s.prepare(r, rank);
        const std::vector<node_ref>& nodes = s.nodes();
        const size_t n = nodes.size();
        std::vector<double> inflow(n);
        for (double& q : inflow) q = 0.2 * (unit(random) - 0.5);
        const double dt = 0.1 * std::pow(10.0, 3.0 * unit(random));
        s.solve(inflow, dt, r.qp);

        // The same equations, dense: s dy = dt (inflow + in - out), Q = G (dh + dy_up - dy_down).
        auto index = [&](node_ref m) {
            for (size_t i = 0; i < n; ++i)
                if (nodes[i].link == m.link && nodes[i].node == m.node) return i;
            return n;
        };
        std::vector<std::vector<double>> a(n, std::vector<double>(n + 1, 0.0));
        for (size_t i = 0; i < n; ++i) {
            a[i][i] = storage(nodes[i]);
            a[i][n] = dt * inflow[i];
        }
        std::vector<double> g(faces.size()), drop(faces.size());
        for (size_t k = 0; k < faces.size(); ++k) {
            const face_spec& f = faces[k];
            drop[k] = level(f.up) - level(f.down);
            g[k] = stiff_face_conductance(conveyance_from(f.up, f.down), drop[k], f.length);
            const size_t u = index(f.up), d = index(f.down);
            ASSERT_LT(u, n);
            ASSERT_LT(d, n);
            const double c = dt * g[k];
            a[u][u] += c;
            a[u][d] -= c;
            a[d][d] += c;
            a[d][u] -= c;
            a[u][n] -= c * drop[k];
            a[d][n] += c * drop[k];
        }
        for (size_t p = 0; p < n; ++p) {   // Gaussian elimination with partial pivoting
            size_t best = p;
            for (size_t i = p + 1; i < n; ++i)
                if (std::fabs(a[i][p]) > std::fabs(a[best][p])) best = i;
            std::swap(a[p], a[best]);
            for (size_t i = p + 1; i < n; ++i) {
                const double f = a[i][p] / a[p][p];
                for (size_t c = p; c <= n; ++c) a[i][c] -= f * a[p][c];
            }
        }
        std::vector<double> dy(n, 0.0);
        for (size_t i = n; i-- > 0;) {
            double sum = a[i][n];
            for (size_t c = i + 1; c < n; ++c) sum -= a[i][c] * dy[c];
            dy[i] = sum / a[i][i];
        }
        for (size_t k = 0; k < faces.size(); ++k) {
            const face_spec& f = faces[k];
            const double q = g[k] * (drop[k] + dy[index(f.up)] - dy[index(f.down)]);
            EXPECT_NEAR(r.qp[f.up.node][f.up.link], q, 1e-9 * (std::fabs(q) + 1e-3)) << k;
        }
    }
}

}  // namespace
