// The outlet hydrograph of the ADE schemes on a catchment of two valleys: a
// valley down the middle column and a side valley across the middle row that
// joins it, so that the water reaches the outlet along both sweep
// directions. The schemes sweep x then y on one step and y then x on the
// next; the outlet discharge they report is free of that alternation, adds
// up to the booked outflow and peaks at the event peak.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "alternation.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 30;
constexpr int kCols = 31;
constexpr double kCell = 20.0;   // m

struct outlet_run {
    bool ran = false;
    std::vector<double> q;   // outlet discharge after every step, m3/s
    std::vector<std::pair<double, double>> rows;   // hydrograph file (min, m3/s)
    std::vector<double> cell_q;   // discharge of the cell above the outlet, every step, m3/s
    double dt = 0.0;         // s
    double booked = 0.0;     // event outflow, m3
    double peak = 0.0;       // event peak, m3/s
};

outlet_run run_valleys(int overtype, double timestep, int threads) {
    temp_dir dir;
    two_valley_case v;
    v.rows = kRows;
    v.cols = kCols;
    v.cell = kCell;
    v.timestep = timestep;
    v.hyd_minutes = timestep / 60.0;
    v.threads = threads;
    project_file p = write_two_valley_case(dir.path(), v);
    p.card("OVERTYPE", std::to_string(overtype))
        .card("IN_CELLDEPDIS_LOCATION", "cells.txt")
        .card("OUT_CELLDEPDIS_LOCATION", "cells.out");
    p.write(dir.file("v.prj"));
    write_file(dir.file("cells.txt"), "1\n" + std::to_string(kRows - 1) + " " + std::to_string((kCols + 1) / 2) + "\n");
    outlet_run out;
    out.dt = timestep;
    out.ran = run_model_in(
        dir.path(), "v.prj",
        [&](const run_state& rs) {
            out.booked = rs.event_outflow_total;
            out.peak = rs.event_peak_discharge;
        },
        [&](const run_state& rs) { out.q.push_back(rs.outlet_flow); });
    out.rows = read_hydrograph(dir.file("v.otl"));
    // Rows of time, depth and discharge of the one location.
    std::istringstream cells(read_file(dir.file("cells.out")));
    double t = 0.0, depth = 0.0, q = 0.0;
    while (cells >> t >> depth >> q) out.cell_q.push_back(q);
    return out;
}

// Step-to-step alternation of a discharge series (alternation.h), windows
// from 1 % of the peak on.
double alternation(const std::vector<double>& q) {
    return step_alternation(q, 0.01);
}

// ADE and ADE-PC at 5 and 10 s: the discharge the outlet reports after every
// step alternates by less than 0.1 % (ADE's outflow of each step alternated
// by 0.3 to 1.3 % here);
// the hydrograph file written at every step adds up to the booked outflow
// within 0.2 % and its largest row is the event peak; 1 and 8 threads give
// the same series.
TEST(AdeOutlet, ReportedDischargeIsFreeOfTheSweepAlternationAndAddsUpToTheOutflow) {
    for (const int overtype : {2, 3}) {
        for (const double step : {5.0, 10.0}) {
            SCOPED_TRACE("overtype " + std::to_string(overtype) + ", step " + std::to_string(step));
            const outlet_run r = run_valleys(overtype, step, 1);
            ASSERT_TRUE(r.ran);
            ASSERT_GT(r.peak, 1.0);
            EXPECT_LT(alternation(r.q), 1e-3);
            // So, nearly, do the face discharges the cell outputs report (each
            // step's alternated by 1.7 to 3.7 % at this cell).
            ASSERT_GT(r.cell_q.size(), r.q.size() / 2);
            EXPECT_LT(alternation(r.cell_q), 2e-3);
            const auto& rows = r.rows;
            ASSERT_EQ(rows.size(), static_cast<size_t>(3600.0 / step) + 1);   // a row at 0 and one a step
            double sum = 0.0, top = 0.0;
            for (const auto& row : rows) {
                sum += row.second * step;
                top = std::max(top, row.second);
            }
            EXPECT_NEAR(sum, r.booked, 2e-3 * r.booked);
            EXPECT_NEAR(top, r.peak, 5e-4);   // rows are printed to 1e-3 m3/s
            if (step == 10.0) {
                const outlet_run eight = run_valleys(overtype, step, 8);
                ASSERT_TRUE(eight.ran);
                EXPECT_EQ(eight.q, r.q);
            }
        }
    }
}

}  // namespace

namespace {

// A flat plain of 40 x 30 cells of 20 m falling 1e-4 to the south and 2e-4
// towards its centre column, whose outlet is the middle cell of its southern
// row (slope 0.005), n 0.04, 40 mm/h for 60 min, 180 min: the water gathers
// along the centre column and leaves through the outlet, which it reaches
// along x and along y. Run under `overtype` at `timestep` s; the booked
// outflow (m3) and the largest row of the six-digit hydrograph (m3/s).
std::pair<double, double> flat_plain_outflow(int overtype, double timestep) {
    temp_dir dir;
    grid_spec g;
    g.rows = 40;
    g.cols = 30;
    g.cell = 20.0;
    const int mid = g.cols / 2 + 1;
    write_grid(dir.file("mask.asc"), g, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("elev.asc"), g, [&](int r, int c) {
        return 100.0 + 1e-4 * g.cell * (g.rows - r) + 2e-4 * g.cell * std::abs(c - mid);
    }, 5);
    project_file p;
    p.card("WATERSHED_MASK", "mask.asc")
        .card("ELEVATION", "elev.asc")
        .card("GRIDSIZE", "20")
        .card("ROWS", "40")
        .card("COLS", "30")
        .card("OUTROW", "40")
        .card("OUTCOL", std::to_string(mid))
        .card("OUTSLOPE", "0.005")
        .card("TOT_TIME", "180")
        .card("TIMESTEP", timestep)
        .card("PRECIP_UNIF")
        .card("RAIN_INTENSITY", "40")
        .card("RAIN_DURATION", "60")
        .card("MANNING_N", "0.04")
        .card("OVERTYPE", std::to_string(overtype))
        .card("HYD_FREQ", "1")
        .card("START_DATE", "2021 6 1")
        .card("START_TIME", "0 0")
        .card("QUIET")
        .card("NUM_THREADS", "1")
        .card("SUMMARY", "plain.sum")
        .card("OUTLET_HYDRO", "plain.otl")
        .card("SIG_OUTLET_HYDRO", "plain.sig");
    p.write(dir.file("plain.prj"));
    const run_result r = run_pluvo({"plain.prj"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    double peak = 0.0;
    for (const auto& row : read_hydrograph(dir.file("plain.sig"))) peak = std::max(peak, row.second);
    return {number_in_summary(read_file(dir.file("plain.sum")), "Total amount of discharge="), peak};
}

}  // namespace

// Both ADE schemes hold the outflow of a flat plain at long steps: each sweep
// drains the outlet by its share of the sub-step's drain (ADE-PC's predictor
// too), so the faces feeding it never see it standing higher by the water the
// other sweep brought. Drained only after both sweeps, it held the plain's
// water back: ADE-PC 3.5 % of the volume low at 10 s and ADE 0.7 % at 5 s.
// Against the explicit scheme at 0.25 s, volume and peak within 0.2 %.
TEST(AdeOutlet, AFlatPlainPassesTheConvergedOutflowAtLongSteps) {
    const std::pair<double, double> ref = flat_plain_outflow(1, 0.25);
    ASSERT_GT(ref.first, 1000.0);
    ASSERT_GT(ref.second, 0.1);
    for (const int overtype : {2, 3}) {
        for (const double step : {5.0, 10.0}) {
            SCOPED_TRACE("OVERTYPE " + std::to_string(overtype) + " at " + std::to_string(step) +
                         " s");
            const std::pair<double, double> got = flat_plain_outflow(overtype, step);
            EXPECT_NEAR(got.first, ref.first, 0.002 * ref.first);
            EXPECT_NEAR(got.second, ref.second, 0.002 * ref.second);
        }
    }
}
