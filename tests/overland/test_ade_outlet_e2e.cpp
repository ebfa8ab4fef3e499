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
