// Lateral inflow to a channel under the ADE schemes, on a catchment of two
// valleys: a channel down the middle column and a side valley across the
// middle row that joins it, so that the water reaches the stream cells along
// both sweep directions. The schemes sweep x then y on one step and y then x
// on the next; the water the stream cells hand to the channel, and with it
// the channel outlet's hydrograph, is free of that alternation, and the
// channel books close at every step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "alternation.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 20;
constexpr int kCols = 21;
constexpr double kCell = 20.0;   // m
constexpr double kSlope = 0.01;  // along the channel, m/m

// Ground falling 1 % to the south and 1 % towards the middle column
// everywhere, and 3 % more into the two valley floors, m. The channel
// column's ground is that of write_valley_channel.
double valley_ground(int r, int c) {
    const int mid_col = (kCols + 1) / 2, mid_row = kRows / 2;
    const double across = std::min(std::abs(c - mid_col), std::abs(r - mid_row));
    return 100.0 + kSlope * kCell * (kRows - r) + 0.01 * kCell * std::abs(c - mid_col) +
           0.03 * kCell * across;
}

struct channel_run {
    bool ran = false;
    std::vector<double> q;          // channel outlet discharge after every step, m3/s
    std::vector<double> lateral;    // water into the channel in every step, m3
    double worst_book = 0.0;        // largest gap of a step's channel book, m3
    double biggest_step = 0.0;      // largest lateral inflow of a step, m3
    double event_error = 1.0;       // event mass error, -
    std::string hydrograph;         // the outlet hydrograph file
};

// Water in the channel's one link, m3.
double channel_water(const run_state& rs) {
    double v = 0.0;
    for (int k = 1; k <= rs.nx[1]; ++k) v += rs.area(static_cast<size_t>(k), 1) * rs.dx[1];
    return v;
}

channel_run run_channel_valleys(int overtype, double timestep, int threads) {
    temp_dir dir;
    grid_spec g;
    g.rows = kRows;
    g.cols = kCols;
    g.cell = kCell;
    g.north = kRows * kCell;
    write_grid(dir.file("mask.asc"), g, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("elev.asc"), g, valley_ground, 4);
    write_valley_channel(dir.path(), kRows, (kCols + 1) / 2, kCell, kSlope);
    valley_cards vc;
    vc.rows = kRows;
    vc.cols = kCols;
    vc.cell = kCell;
    vc.stream_col = (kCols + 1) / 2;
    vc.slope = kSlope;
    vc.total_minutes = 60;
    vc.timestep = timestep;
    vc.rain_mm_h = 40.0;
    vc.rain_minutes = 30;
    project_file p = valley_project(vc);
    p.remove("HYD_FREQ").card("HYD_FREQ", timestep / 60.0);
    p.remove("OVERTYPE").card("OVERTYPE", std::to_string(overtype));
    p.card("NUM_THREADS", std::to_string(threads)).card("SUPER_QUIET");
    p.write(dir.file("valley.prj"));
    channel_run out;
    double into = 0.0, held = 0.0;
    out.ran = run_model_in(
        dir.path(), "valley.prj", [&](const run_state& rs) { out.event_error = rs.event_mass_error; },
        [&](const run_state& rs) {
            const double step_in = rs.vol_lateral_into_channel - into;
            const double water = channel_water(rs);
            out.q.push_back(rs.outlet_flow);
            out.lateral.push_back(step_in);
            out.worst_book = std::max(
                out.worst_book, std::fabs(water - held - step_in + rs.chan_step_outlet_volume));
            out.biggest_step = std::max(out.biggest_step, step_in);
            into = rs.vol_lateral_into_channel;
            held = water;
        });
    out.hydrograph = read_file(dir.file("valley.otl"));
    return out;
}

// Step-to-step alternation of a series (alternation.h). Windows below 10 %
// of the peak (the first minutes of the rise, where the channel's own
// sub-steps ripple under every overland scheme) are not looked at.
double alternation(const std::vector<double>& q) {
    return step_alternation(q, 0.1);
}

// ADE and ADE-PC at 10 and 5 s: the water the stream cells hand to the
// channel in each step, and the channel outlet's discharge, alternate by less
// than 0.1 % (the inflow alternated by 0.47 % at 10 s before the cells gave
// the mean over the pair of sweep orders); every step's channel book closes
// (water held now - before = inflow - outflow); the event books close; 1 and
// 8 threads write the same hydrograph.
TEST(ChannelLateralInflow, FreeOfTheSweepAlternationAndBookedOnBothSides) {
    for (const int overtype : {2, 3}) {
        for (const double step : {10.0, 5.0}) {
            SCOPED_TRACE("overtype " + std::to_string(overtype) + ", step " + std::to_string(step));
            const channel_run r = run_channel_valleys(overtype, step, 1);
            ASSERT_TRUE(r.ran);
            ASSERT_GT(r.biggest_step, 1.0);
            EXPECT_LT(alternation(r.lateral), 1e-3);
            EXPECT_LT(alternation(r.q), 1e-3);
            EXPECT_LT(r.worst_book, 1e-9 * r.biggest_step);
            EXPECT_NEAR(r.event_error, 0.0, 1e-9);
            if (step == 10.0) {
                const parallel_from_cells every_loop(64);   // the grid's loops on 8 threads
                const channel_run eight = run_channel_valleys(overtype, step, 8);
                ASSERT_TRUE(eight.ran);
                EXPECT_EQ(eight.lateral, r.lateral);
                EXPECT_EQ(eight.hydrograph, r.hydrograph);
            }
        }
    }
}

}  // namespace
