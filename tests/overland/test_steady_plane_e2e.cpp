// ADE on a steep plane under steady rain: 150 x 61 cells of 10 m falling
// 40 % to the south and 1 % to the west, the outlet in the south-west corner
// (its slope 0.4), n 0.02, 80 mm/h for 20 min. Within the rain the plane
// reaches equilibrium, where the outlet gives rain x area at every step.
// Each step's outflow follows the sub-steps it takes (the water the cells
// about the outlet hold changes with them): a sub-step doubled at one step
// and cut back at the next, again and again, cycled the reported discharge
// about rain x area; at 2 s the event peak was 1.6 % above it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 150;
constexpr int kCols = 61;
constexpr double kCell = 10.0;         // m
constexpr double kSlope = 0.4;         // down the plane, m/m
constexpr double kCrossSlope = 0.01;   // towards the outlet's side, m/m
constexpr double kRainMmH = 80.0;
constexpr int kRainMinutes = 20;
constexpr int kTotalMinutes = 22;

struct plane_run {
    bool ran = false;
    double peak = 0.0;                               // event peak, m3/s
    std::vector<std::pair<double, double>> rows;     // hydrograph rows (min, m3/s)
    std::vector<double> booked;                      // outflow booked by the end of each step, m3
};

plane_run run_plane(double timestep) {
    temp_dir dir;
    grid_spec g;
    g.rows = kRows;
    g.cols = kCols;
    g.cell = kCell;
    write_grid(dir.file("mask.asc"), g, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("elev.asc"), g, [](int r, int c) {
        return 100.0 + kSlope * kCell * (kRows - r) + kCrossSlope * kCell * (c - 1);
    }, 9);
    project_file p;
    p.card("WATERSHED_MASK", "mask.asc")
        .card("ELEVATION", "elev.asc")
        .card("SUMMARY", "summ.out")
        .card("OUTLET_HYDRO", "outlet.hyd")
        .card("SIG_OUTLET_HYDRO", "outlet6.hyd")
        .card("GRIDSIZE", kCell)
        .card("ROWS", std::to_string(kRows))
        .card("COLS", std::to_string(kCols))
        .card("TOT_TIME", std::to_string(kTotalMinutes))
        .card("TIMESTEP", timestep)
        .card("OUTROW", std::to_string(kRows))
        .card("OUTCOL", "1")
        .card("OUTSLOPE", kSlope)
        .card("HYD_FREQ", "1")
        .card("MAP_FREQ", std::to_string(kTotalMinutes))
        .card("MANNING_N", "0.02")
        .card("OVERTYPE", "ADE")
        .card("PRECIP_UNIF")
        .card("RAIN_INTENSITY", kRainMmH)
        .card("RAIN_DURATION", std::to_string(kRainMinutes))
        .card("START_DATE", "2000 6 1")
        .card("START_TIME", "0 0")
        .card("SUPER_QUIET")
        .write(dir.file("plane.prj"));
    plane_run out;
    out.ran = run_model_in(
        dir.path(), "plane.prj", [&](const run_state& rs) { out.peak = rs.event_peak_discharge; },
        [&](const run_state& rs) { out.booked.push_back(rs.event_outflow_vol); });
    out.rows = read_hydrograph(dir.file("outlet6.hyd"));
    return out;
}

}  // namespace

// At 2 and 5 s: the event peak within 0.5 % of rain x area; at equilibrium
// (minutes 16 to 20) every hydrograph row within 0.5 % of it, and the rows
// (trapezoids between them) within 0.5 % of the outflow booked over those
// minutes.
TEST(SteadyPlane, OutletReportsRainTimesAreaAtEquilibriumWithoutASubstepCycle) {
    const double equilibrium = kRainMmH / 1000.0 / 3600.0 * kRows * kCols * kCell * kCell;   // m3/s
    for (const double step : {2.0, 5.0}) {
        SCOPED_TRACE(testing::Message() << "step " << step << " s");
        const plane_run r = run_plane(step);
        ASSERT_TRUE(r.ran);
        EXPECT_NEAR(r.peak, equilibrium, 0.005 * equilibrium);
        constexpr int kFrom = 16;   // min
        double rows_volume = 0.0;   // m3
        int seen = 0;
        for (size_t k = 0; k < r.rows.size(); ++k) {
            const double minute = r.rows[k].first;
            if (minute < kFrom - 1e-9 || minute > kRainMinutes + 1e-9) continue;
            EXPECT_NEAR(r.rows[k].second, equilibrium, 0.005 * equilibrium) << "minute " << minute;
            ++seen;
            if (minute > kFrom + 1e-9)
                rows_volume += 0.5 * (r.rows[k].second + r.rows[k - 1].second) * 60.0;
        }
        ASSERT_EQ(seen, kRainMinutes - kFrom + 1);
        const size_t per_minute = static_cast<size_t>(std::lround(60.0 / step));
        ASSERT_GE(r.booked.size(), kRainMinutes * per_minute);
        const double booked =
            r.booked[kRainMinutes * per_minute - 1] - r.booked[kFrom * per_minute - 1];   // m3
        EXPECT_NEAR(rows_volume, booked, 0.005 * booked);
    }
}
