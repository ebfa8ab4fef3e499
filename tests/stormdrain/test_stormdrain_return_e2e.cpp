// Storm drains that surcharge onto the surface: the water a manhole spills
// onto its cell, and with it all the network returns to the surface,
// converges as the time step is refined, the books close and the run does
// not depend on the thread count; inlets on a street that take part of the
// water running past them converge with the step under the ADE scheme.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"
#include "sd_e2e_checks.h"

using namespace pluvo_test;

namespace {

// Plane of 7 x 5 cells of 10 m falling 0.05 to the south (ground of row r:
// 100 + 0.5 (7 - r) m) with a pit 0.8 m deep at row 2, column 3 that a
// point source of 0.25 m3/s feeds. A junction with two inlets under the pit
// takes it into three 20-m pipes of 0.4 m that end at a manhole of 1 m2 on
// the cell at row 5, column 3 (ground 101 m, 0.7 m below the pit's); from
// there one 20-m pipe of 0.2 m leads on to an outfall onto the cell at row
// 7, column 1. The small pipe carries less than the large ones bring: with
// HIGH_HEAD_RELEASE the manhole stands at its ground and spills the rest.
std::string surcharging_network() {
    return "SJUNC 1 101.7 99.7 2.0 2 2 3 0.6 0.6\n"
           "SJUNC 2 100.0 98.9 0 888 7 1 0 0\n"
           "CONNECT 1 1 2\n"
           "SLINK 1 4\n"
           "NODE 1 101.7 99.7 0 0 2 3 0 0\n"
           "NODE 2 102.0 99.5 0 0 0 0 0 0\n"
           "NODE 3 101.5 99.3 0 0 0 0 0 0\n"
           "NODE 4 101.0 99.1 1.0 0 5 3 0 0\n"
           "NODE 5 100.0 98.9 0 0 7 1 0 0\n"
           "PIPE 1 1 0.4 0 0.01 0.013 20 0 0\n"
           "PIPE 2 1 0.4 0 0.01 0.013 20 0 0\n"
           "PIPE 3 1 0.4 0 0.01 0.013 20 0 0\n"
           "PIPE 4 1 0.2 0 0.01 0.013 20 0 0\n";
}

// Runs the network for 10 minutes at `timestep` s.
run_result run_surcharge(const temp_dir& dir, double timestep, int threads) {
    plane_case pc;
    pc.grid.rows = 7;
    pc.grid.cols = 5;
    pc.grid.cell = 10.0;
    pc.slope = 0.05;
    pc.rain_mm_h = 0.001;
    pc.rain_minutes = 1;
    pc.total_minutes = 10;
    pc.timestep = timestep;
    pc.threads = threads;
    project_file p = write_plane_case(dir.path(), pc);
    write_grid(dir.file("elev.asc"), pc.grid, [](int r, int col) {
        return 100.0 + 0.5 * (7 - r) - (r == 2 && col == 3 ? 0.8 : 0.0);
    }, 9);
    write_file(dir.file("drains.txt"), surcharging_network());
    write_file(dir.file("sources.txt"), "1\n2 3 0.25\n");
    write_file(dir.file("nodes.txt"), "1\n1 4\n");
    p.card("STORM_SEWER", "drains.txt")
        .card("OV_POINT_SOURCE", "sources.txt")
        .card("HIGH_HEAD_RELEASE")
        .card("PIPE_HEAD", "head.out")
        .card("SUPERLINK_NODE_LOCATION", "nodes.txt")
        .card("SUPERLINK_NODE_FLOW", "node.out");
    p.write(dir.file("plane.prj"));
    return run_pluvo({"plane.prj"}, dir.path(), "", {parallel_from_cells_env(8)});
}

// Water the drains returned to the surface over the run (the manhole's
// spill and the outfall's return), m3.
double returned_to_surface(const temp_dir& dir) {
    return number_in_summary(read_file(dir.file("summ.out")), "Volume of subsurface drains to overland");
}

// Last value of the manhole's surface exchange (m3/s, negative: a spill).
double last_node_exchange(const temp_dir& dir) {
    double t = 0.0, q = 0.0, last = 0.0;
    for (const std::string& line : split_lines(read_file(dir.file("node.out"))))
        if (std::sscanf(line.c_str(), "%lf %lf", &t, &q) == 2) last = q;
    return last;
}

TEST(StormDrainReturn, SurchargeReturnedToTheSurfaceConvergesWithTheStep) {
    temp_dir fine;
    ASSERT_EQ(run_surcharge(fine, 0.02, 1).status, 0);
    const double reference = returned_to_surface(fine);
    const double spill = last_node_exchange(fine);
    ASSERT_GT(reference, 50.0);   // a third of the 150 m3 the source brings
    ASSERT_LT(spill, -0.05);      // the manhole spills at the end
    sd_test::expect_balances_close(read_file(fine.file("summ.out")), 1e-9);

    struct step_case {
        double timestep;   // s
        double tolerance;  // relative to the 0.02-s run
    };
    for (const step_case& c : {step_case{10.0, 0.05}, step_case{5.0, 0.03}, step_case{1.0, 0.01}}) {
        SCOPED_TRACE(c.timestep);
        temp_dir dir;
        const run_result r = run_surcharge(dir, c.timestep, 1);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NEAR(returned_to_surface(dir), reference, c.tolerance * reference);
        // The manhole's steady spill, not only its total.
        EXPECT_NEAR(last_node_exchange(dir), spill, c.tolerance * std::fabs(spill));
        sd_test::expect_balances_close(read_file(dir.file("summ.out")), 1e-9);
    }
}

TEST(StormDrainReturn, SurchargedManholeStandsAtItsGroundWithOneOrEightThreads) {
    temp_dir one, eight;
    ASSERT_EQ(run_surcharge(one, 1.0, 1).status, 0);
    ASSERT_EQ(run_surcharge(eight, 1.0, 8).status, 0);
    for (const char* name : {"superlink_flows.out", "head.out", "node.out", "outlet.hyd", "summ.out"})
        EXPECT_EQ(read_file(one.file(name)), read_file(eight.file(name))) << name;
    // Depth of the manhole's node over its invert at the end: its ground less its invert.
    const std::vector<std::string> lines = split_lines(read_file(one.file("head.out")));
    double depth = -1.0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind("TS", 0) != 0) continue;
        int n = 0, flag = 0;
        double h[5] = {0, 0, 0, 0, 0};
        std::istringstream in(lines[i + 1]);
        in >> n;
        for (int k = 0; k < 5 && k < n; ++k) in >> flag >> h[k];
        depth = h[3];
    }
    EXPECT_NEAR(depth, 101.0 - 99.1, 1e-4);
}

// A street of 8 x 3 cells of 10 m falling 0.02 to the south, its side
// columns 0.02 m above the middle one, that a point source of 0.2 m3/s feeds
// at its top (row 1, column 2). Under the middle column a junction with one
// grate at row 3 and an inlet node at row 4 take part of the water running
// past; their pipes (0.3 m) bring it to a junction with one grate at row 6
// whose only way out is a pipe of 0.08 m to an outfall onto the cell at row
// 8, column 1: with HIGH_HEAD_RELEASE that junction stands at its ground and
// spills what the small pipe cannot carry. 20 minutes under ADE.
std::string street_network() {
    const auto ground = [](int r) { return 100.0 + 0.2 * (8 - r); };
    std::ostringstream n;
    n << "SJUNC 1 " << ground(3) << " " << ground(3) - 1.5 << " 1.0 1 3 2 0.6 0.4\n"
      << "SJUNC 2 " << ground(6) << " " << ground(6) - 1.2 << " 1.0 1 6 2 0.6 0.4\n"
      << "SJUNC 3 100.02 " << ground(6) - 1.8 << " 0 888 8 1 0 0\n"
      << "CONNECT 1 1 2\nCONNECT 2 2 3\n"
      << "SLINK 1 2\n"
      << "NODE 1 " << ground(3) << " " << ground(3) - 1.5 << " 0 0 3 2 0 0\n"
      << "NODE 2 " << ground(4) << " " << ground(3) - 1.7 << " 0 1 4 2 0.6 0.4\n"
      << "NODE 3 " << ground(6) << " " << ground(6) - 1.2 << " 0 0 6 2 0 0\n"
      << "PIPE 1 1 0.3 0 0.01 0.013 20 0 0\n"
      << "PIPE 2 1 0.3 0 0.01 0.013 20 0 0\n"
      << "SLINK 2 1\n"
      << "NODE 1 " << ground(6) << " " << ground(6) - 1.2 << " 0 0 6 2 0 0\n"
      << "NODE 2 100.02 " << ground(6) - 1.8 << " 0 0 8 1 0 0\n"
      << "PIPE 1 1 0.08 0 0.02 0.013 30 0 0\n";
    return n.str();
}

run_result run_street(const temp_dir& dir, double timestep, int threads) {
    plane_case pc;
    pc.grid.rows = 8;
    pc.grid.cols = 3;
    pc.grid.cell = 10.0;
    pc.slope = 0.02;
    pc.manning = 0.02;
    pc.rain_mm_h = 0.001;
    pc.rain_minutes = 1;
    pc.total_minutes = 20;
    pc.timestep = timestep;
    pc.threads = threads;
    project_file p = write_plane_case(dir.path(), pc);
    write_grid(dir.file("elev.asc"), pc.grid, [](int r, int col) {
        return 100.0 + 0.2 * (8 - r) + (col == 2 ? 0.0 : 0.02);
    }, 9);
    write_file(dir.file("drains.txt"), street_network());
    write_file(dir.file("sources.txt"), "1\n1 2 0.2\n");
    write_file(dir.file("junctions.txt"), "2\n1\n2\n");
    p.remove("OVERTYPE")
        .card("STORM_SEWER", "drains.txt")
        .card("OV_POINT_SOURCE", "sources.txt")
        .card("HIGH_HEAD_RELEASE")
        .card("SUPERLINK_JUNC_LOCATION", "junctions.txt")
        .card("SUPERLINK_JUNC_FLOW", "junction.out");
    p.write(dir.file("plane.prj"));
    return run_pluvo({"plane.prj"}, dir.path(), "", {parallel_from_cells_env(8)});
}

// Last exchange of junction 2 with its cell (m3/s, negative: a spill).
double last_spill(const temp_dir& dir) {
    double t = 0.0, a = 0.0, b = 0.0, last = 0.0;
    for (const std::string& line : split_lines(read_file(dir.file("junction.out"))))
        if (std::sscanf(line.c_str(), "%lf %lf %lf", &t, &a, &b) == 3) last = b;
    return last;
}

double captured(const temp_dir& dir) {
    return number_in_summary(read_file(dir.file("summ.out")), "Volume of overland to subsurface drains");
}

TEST(StormDrainReturn, InletsOnAStreetTakeTheirShareWhateverTheStep) {
    temp_dir fine;
    ASSERT_EQ(run_street(fine, 0.05, 1).status, 0);
    const double reference = captured(fine);
    const double spill = last_spill(fine);
    ASSERT_GT(reference, 20.0);   // a tenth of the 240 m3 the source brings
    ASSERT_LT(spill, -0.01);      // the junction spills at the end
    sd_test::expect_balances_close(read_file(fine.file("summ.out")), 1e-9);
    // The tolerances a generated family of such streets holds (docs/limits.md).
    struct step_case {
        double timestep;   // s
        double tolerance;  // relative to the 0.05-s run
    };
    for (const step_case& c : {step_case{10.0, 0.035}, step_case{5.0, 0.02}}) {
        SCOPED_TRACE(c.timestep);
        temp_dir dir;
        const run_result r = run_street(dir, c.timestep, 1);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NEAR(captured(dir), reference, c.tolerance * reference);
        EXPECT_NEAR(last_spill(dir), spill, c.tolerance * std::fabs(spill));
        sd_test::expect_balances_close(read_file(dir.file("summ.out")), 1e-9);
    }
    temp_dir eight;
    ASSERT_EQ(run_street(eight, 5.0, 8).status, 0);
    temp_dir one;
    ASSERT_EQ(run_street(one, 5.0, 1).status, 0);
    for (const char* name : {"superlink_flows.out", "junction.out", "outlet.hyd", "summ.out"})
        EXPECT_EQ(read_file(one.file(name)), read_file(eight.file(name))) << name;
}

}  // namespace
