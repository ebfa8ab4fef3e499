// End-to-end convergence of the three overland schemes where flow
// concentrates: a gutter fed at its head, a plane draining to one corner
// (its edges become gutters), and a catchment of real-terrain shape
// (tests/cases/ridge_catchment). At the usual steps each scheme gives what it
// gives at a step short enough to be converged, and 1 and 8 threads write
// the same files.
//
// References:
//   - gutter: at steady state every cell passes the feed Q at the normal
//     depth hn = (Q n / (dx sqrt(S)))^(3/5) (Manning, wide channel of width dx);
//   - corner plane and catchment: the same scheme at TIMESTEP 0.5 s, whose
//     volume and peak move by less than the tolerances below when the step
//     is halved again (the plane's by under 0.03 % under every scheme).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "boundary_case.h"
#include "fixture.h"
#include "plane_checks.h"
#include "pluvo_test.h"

using namespace pluvo_test;
using boundary_test::boundary_case;
using boundary_test::write_boundary_case;

namespace {

const int kSchemes[] = {1, 2, 3};   // explicit, ADE, ADE-PC

std::string scheme_name(int scheme) {
    return scheme == 1 ? "explicit" : (scheme == 2 ? "ADE" : "ADE-PC");
}

// Values of the last time of a dataset map (MAP_TYPE 1): after its "TS" line
// one status flag per cell, then one value per cell.
std::vector<double> last_dataset_values(const std::string& text) {
    const size_t ts = text.rfind("\nTS ");
    std::vector<double> all;
    if (ts == std::string::npos) return all;
    const std::vector<std::string> lines = split_lines(text.substr(ts + 1));
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].rfind("ENDDS", 0) == 0) break;
        all.push_back(std::strtod(lines[i].c_str(), nullptr));
    }
    return std::vector<double>(all.begin() + static_cast<long>(all.size() / 2), all.end());
}

// What the tests read of a run: the six-decimal outlet hydrograph (m3/s by
// minute), the summary, and the files that 1 and 8 threads must write alike.
struct run_outputs {
    std::map<int, double> q;
    std::string summary;
    std::string depth;   // depth maps (dataset), when asked for
    std::string files;
    double volume() const { return number_in_summary(summary, "volume of discharge:"); }
    double peak() const {
        double p = 0.0;
        for (const auto& [minute, value] : q) p = std::max(p, value);
        return p;
    }
};

run_outputs run_in(const temp_dir& dir, const std::string& project, int threads) {
    std::string text = read_file(dir.file(project));
    text += "SIG_OUTLET_HYDRO outlet6.hyd\nNUM_THREADS " + std::to_string(threads) + "\n";
    write_file(dir.file(project), text);
    const run_result r = run_pluvo({project}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    run_outputs o;
    o.q = plane_checks::discharge_by_minute(dir.file("outlet6.hyd"));
    o.summary = read_file(dir.file("summ.out"));
    if (file_exists(dir.file("depth"))) o.depth = read_file(dir.file("depth"));
    o.files = read_file(dir.file("outlet6.hyd")) + "\n--\n" + o.depth;
    return o;
}

// ---- The gutter -----------------------------------------------------------

constexpr double kFeed = 2.0;          // m3/s into the top cell
constexpr double kGutterSlope = 0.005;
constexpr double kGutterCell = 10.0;   // m
constexpr double kGutterN = 0.05;

// 100 x 1 cells of 10 m falling 0.005 to the south, the top cell fed by a
// discharge boundary (type 5, m3/s series) of 2 m3/s, the outlet the bottom
// cell over the same slope; 3 h, depth maps every hour.
run_outputs run_gutter(int scheme, double timestep, int threads) {
    temp_dir dir;
    boundary_case c;
    c.grid.rows = 100;
    c.grid.cols = 1;
    c.grid.cell = kGutterCell;
    c.ground = [](int r, int) { return 100.0 + kGutterSlope * kGutterCell * (100 - r); };
    c.boundary_id = [](int r, int) { return r == 1 ? 2 : 1; };
    c.rows = {{0, 0}, {5, 1}};
    c.extra_table = "TIME_SERIES_INDEX\nNUM_IDS 1\nID    SERIES\n1     FEED\n";
    c.outrow = 100;
    c.outcol = 1;
    c.outslope = kGutterSlope;
    c.manning = kGutterN;
    c.total_minutes = 180;
    c.timestep = timestep;
    c.overtype = scheme;
    write_file(dir.file("q.ts"), "PLUVO_TS\nFEED\nABSOLUTE\n2000 6 1 0 0 2\n2000 6 2 0 0 2\nEND_TS\n");
    write_boundary_case(dir, c)
        .card("TIME_SERIES_FILE", "q.ts")
        .card("DEPTH", "depth")
        .card("MAP_TYPE", "1")
        .remove("MAP_FREQ")
        .card("MAP_FREQ", "60")
        .write(dir.file("case.prj"));
    return run_in(dir, "case.prj", threads);
}

// At steady state the gutter passes its feed at the normal depth in every
// cell, at 5 s and at 1 s (a limiter that held flow back where it
// concentrates backed the water up to metres at the head).
TEST(ConcentratedFlow, GutterPassesItsFeedAtNormalDepthInEveryCell) {
    const double normal =
        std::pow(kFeed * kGutterN / (kGutterCell * std::sqrt(kGutterSlope)), 0.6);   // m
    for (int scheme : kSchemes) {
        for (double timestep : {5.0, 1.0}) {
            SCOPED_TRACE(scheme_name(scheme) + " at " + std::to_string(timestep) + " s");
            const run_outputs o = run_gutter(scheme, timestep, 1);
            ASSERT_FALSE(o.q.empty());
            EXPECT_NEAR(o.q.rbegin()->second, kFeed, 0.01 * kFeed);
            const std::vector<double> depth = last_dataset_values(o.depth);
            ASSERT_EQ(depth.size(), 100u);
            for (size_t i = 0; i < depth.size(); ++i)
                EXPECT_NEAR(depth[i], normal, 0.02 * normal) << "cell " << i + 1;
            boundary_test::expect_balance_closes(o.summary);
        }
        SCOPED_TRACE(scheme_name(scheme) + ", 1 and 8 threads");
        EXPECT_TRUE(run_gutter(scheme, 5.0, 1).files == run_gutter(scheme, 5.0, 8).files);
    }
}

// ---- The corner plane and the catchment -----------------------------------

// A plane of rows x cols cells of 10 m whose ground falls 0.005 per m to the
// east and 0.01 per m to the south, the outlet the south-east corner cell
// over a slope of 0.01, n 0.05, 50 mm/h for 30 min, 60 min simulated: the
// water runs to the south and east edges, which carry it to the corner.
// The project of a plane case under `scheme` with the outlet at (outrow,
// outcol), written as plane.prj with its maps in `dir`; the caller then
// replaces the maps.
void write_outlet_case(const temp_dir& dir, const plane_case& c, int scheme, int outrow,
                       int outcol) {
    write_plane_case(dir.path(), c)
        .remove("OUTROW")
        .remove("OUTCOL")
        .remove("OVERTYPE")
        .card("OUTROW", std::to_string(outrow))
        .card("OUTCOL", std::to_string(outcol))
        .card("OVERTYPE", std::to_string(scheme))
        .write(dir.file("plane.prj"));
}

// A plane case of rows x cols cells of `cell` m with an outlet slope (m/m),
// rain (mm/h for `rain_minutes`), simulated time (min) and time step (s).
plane_case outlet_plane(int rows, int cols, double cell, double outslope, double rain_mm_h,
                        int rain_minutes, int total_minutes, double timestep) {
    plane_case c;
    c.grid.rows = rows;
    c.grid.cols = cols;
    c.grid.cell = cell;
    c.slope = outslope;
    c.rain_mm_h = rain_mm_h;
    c.rain_minutes = rain_minutes;
    c.total_minutes = total_minutes;
    c.timestep = timestep;
    return c;
}

run_outputs run_corner(int scheme, double timestep, int threads) {
    temp_dir dir;
    const plane_case c = outlet_plane(50, 60, 10.0, 0.01, 50.0, 30, 60, timestep);
    write_outlet_case(dir, c, scheme, c.grid.rows, c.grid.cols);
    const grid_spec& g = c.grid;
    write_grid(dir.file("elev.asc"), g, [&g](int r, int col) {
        return 100.0 + 0.005 * g.cell * (g.cols - col) + 0.01 * g.cell * (g.rows - r);
    }, 9);
    return run_in(dir, "plane.prj", threads);
}

// The catchment of tests/cases/ridge_catchment (60 x 44 cells of 20 m, a
// valley with filled flats on its floor), n 0.05, 25 mm/h for 60 min, 180 min
// simulated, outlet the cell at row 60, column 22, over a slope of 0.05.
run_outputs run_catchment(int scheme, double timestep, int threads) {
    temp_dir dir;
    write_outlet_case(dir, outlet_plane(60, 44, 20.0, 0.05, 25.0, 60, 180, timestep), scheme, 60, 22);
    copy_case("ridge_catchment", dir.path());
    return run_in(dir, "plane.prj", threads);
}

// Outlet volume and peak of `run` within `volume_tol` and `peak_tol`
// (shares) of those of the converged run `ref`.
void expect_converged(const run_outputs& run, const run_outputs& ref, double volume_tol,
                      double peak_tol) {
    ASSERT_GT(ref.volume(), 0.0) << ref.summary;
    EXPECT_NEAR(run.volume(), ref.volume(), volume_tol * ref.volume());
    EXPECT_NEAR(run.peak(), ref.peak(), peak_tol * ref.peak());
}

class ConcentratedFlowScheme : public ::testing::TestWithParam<int> {};

// The corner plane at 5 s and 1 s gives the volume of the run at 0.5 s
// within 2 % and its peak within 3 %, and its hydrograph rises at every
// minute of the rain (a scheme kept stable by holding flow back lost a third
// of the volume at 5 s; one left without a stability control oscillated).
TEST_P(ConcentratedFlowScheme, CornerPlaneConvergesAtTheUsualSteps) {
    const int scheme = GetParam();
    const run_outputs ref = run_corner(scheme, 0.5, 1);
    std::string one_thread;   // the files of the run at 5 s
    for (double timestep : {5.0, 1.0}) {
        SCOPED_TRACE(scheme_name(scheme) + " at " + std::to_string(timestep) + " s");
        const run_outputs o = run_corner(scheme, timestep, 1);
        expect_converged(o, ref, 0.02, 0.03);
        for (int minute = 1; minute <= 30; ++minute)
            EXPECT_GE(o.q.at(minute), o.q.at(minute - 1)) << "minute " << minute;
        boundary_test::expect_balance_closes(o.summary);
        if (timestep == 5.0) one_thread = o.files;
    }
    EXPECT_TRUE(one_thread == run_corner(scheme, 5.0, 8).files) << "1 and 8 threads";
}

// The catchment at 5 s gives the volume and the peak of the run at 0.5 s
// within 3 % under every scheme (ADE-PC held the wave on the valley floor
// back by some 4 % at the peak while it took 5 s sub-steps there; its error
// estimate now shortens them).
TEST_P(ConcentratedFlowScheme, CatchmentOfRealTerrainShapeConvergesAtTheUsualSteps) {
    const int scheme = GetParam();
    const double timestep = 5.0;   // s
    SCOPED_TRACE(scheme_name(scheme) + " at " + std::to_string(timestep) + " s");
    const run_outputs o = run_catchment(scheme, timestep, 1);
    expect_converged(o, run_catchment(scheme, 0.5, 1), 0.03, 0.03);
    boundary_test::expect_balance_closes(o.summary);
    EXPECT_TRUE(run_catchment(scheme, timestep, 8).files == o.files) << "1 and 8 threads";
}

// The default scheme closer: at 5 s within 1 % of the run at 0.5 s in volume
// and peak, at 10 s within 1 % in volume and 2 % in peak. Handing the water
// that turns a corner between the sweeps over also where a face was stiffer
// than its whole level difference moved that water twice: the peak came
// 1.7 % high at 5 s and 3.7 % at 10 s.
TEST(ConcentratedFlowDefault, CatchmentOfRealTerrainShapeKeepsItsPeakAtFiveAndTenSeconds) {
    constexpr int kAde = 2;
    const run_outputs ref = run_catchment(kAde, 0.5, 1);
    for (const auto& [timestep, peak_tol] : {std::pair{5.0, 0.01}, std::pair{10.0, 0.02}}) {
        SCOPED_TRACE("ADE at " + std::to_string(timestep) + " s");
        const run_outputs o = run_catchment(kAde, timestep, 1);
        expect_converged(o, ref, 0.01, peak_tol);
        boundary_test::expect_balance_closes(o.summary);
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, ConcentratedFlowScheme, ::testing::ValuesIn(kSchemes),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 1   ? "Explicit"
                                                : info.param == 2 ? "Ade"
                                                                  : "AdePc");
                         });

}  // namespace
