// Richards columns over a solved aquifer in a long-term run: a small valley
// whose table stands at the ground in its floor, one rain event. Between
// events the aquifer steps at its GW_TIMESTEP whatever the model step, so its
// table does not sink to the aquifer bottom at short steps: the head floor
// adds no water, the aquifer ends with the short-step volume, the books close,
// and 1 and 8 threads write the same files. The redistribution and layered
// soils over the same aquifer hold their water up to their longest step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 5;
constexpr int kHalfWidth = 2;
constexpr int kCols = 2 * kHalfWidth + 1;
constexpr double kCell = 40.0;   // m
constexpr int kHours = 24;       // simulated time, h: the day of records

// Hourly records of a mild, sunny November day.
std::string kev_records() {
    std::string s;
    char line[128];
    for (int h = 0; h < 24; ++h) {
        const bool day = h >= 7 && h <= 17;
        std::snprintf(line, sizeof line, "2001 11 1 %d 29.92 60 40 6 50 %.1f %.1f\n", h,
                      day ? 300.0 : 0.0, day ? 450.0 : 0.0);
        s += line;
    }
    return s;
}

// One event from 06:00: 20 then 10 mm/h.
const char* kRain =
    "EVENT e1\nNRGAG 1\nNRPDS 3\nCOORD 100 100\n"
    "RATES 2001 11 1 6 0 20.0\nRATES 2001 11 1 7 0 10.0\nRATES 2001 11 1 8 0 0.0\n";

// Haverkamp sand, three layers of 20 cm, saturated conductivity 2 cm/h.
std::string soil_table() {
    const char* layer = "2.00 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";
    return std::string("1\n0\n1\n0.2 0.12 70 0.1\n") + layer + layer + layer;
}

enum class soil { richards, redistribution, layered };

struct step_run {
    double lift = NAN;         // m3 added by the head floor
    double balance = NAN;      // the run's relative balance error
    double gw_end = NAN;       // m3 in the aquifer at the end
    double discharge = NAN;    // m3 at the outlet
    double infiltrated = NAN;  // m3
    double et = NAN;           // m3 of evapotranspiration
    double gw_error = NAN;     // the aquifer's balance error, percent (2 decimals)
    std::string files;         // summary from its balance on, hydrograph
};

// The valley (5 x 5 cells of 40 m, a channel down the middle column) over an
// aquifer 4 m deep whose table lies level across each row at the ground of
// the valley floor (0.4 and 0.8 m deep under the slopes), fixed along the
// first row; run at `timestep` s, the aquifer at `gw_timestep` s, over
// `kind` (Richards columns unless given).
step_run run_valley(int timestep, int threads = 1, int gw_timestep = 600, soil kind = soil::richards) {
    temp_dir dir;
    project_file p = long_term_valley_project(
        dir.path(), {kRows, kHalfWidth, kCell, 1, soil_table(), kev_records(), kRain});
    if (kind == soil::redistribution) {
        use_redistribution_soils(p, dir.path(), kRows, kCols, kCell);
    } else if (kind == soil::layered) {
        use_layered_soils(p, dir.path());
    }
    grid_spec g;
    g.rows = kRows;
    g.cols = kCols;
    g.cell = kCell;
    g.north = kRows * kCell;
    const int mid = kHalfWidth + 1;
    auto ground = [&](int r, int c) {
        return 100.0 + 0.005 * kCell * (kRows - r) + 0.01 * kCell * std::abs(c - mid);
    };
    write_grid(dir.file("wt.asc"), g, [&](int r, int) { return ground(r, mid); }, 6);
    write_grid(dir.file("bottom.asc"), g, [&](int r, int c) { return ground(r, c) - 4.0; }, 6);
    write_grid(dir.file("gwbound.asc"), g,
               [&](int r, int c) { return c == mid ? 4.0 : (r == 1 ? 2.0 : 1.0); }, 0);
    p.card("WATER_TABLE", "wt.asc").card("STREAM_LOSS").card("K_RIVER", "0.36");
    p.card("M_RIVER", "0.5").card("GW_SIMULATION").card("AQUIFER_BOTTOM", "bottom.asc");
    p.card("GW_BOUNDFILE", "gwbound.asc").card("GW_UNIF_HYCOND", "36.0");
    p.card("GW_UNIF_POROSITY", "0.3").card("GW_RELAX_COEFF", "1.2");
    p.card("GW_LSOR_CON", "1e-12").card("GW_TIMESTEP", std::to_string(gw_timestep));
    p.remove("TOT_TIME").card("TOT_TIME", std::to_string(kHours * 60));
    p.remove("TIMESTEP").card("TIMESTEP", std::to_string(timestep));
    p.card("NUM_THREADS", std::to_string(threads));
    p.write(dir.file("valley.prj"));
    // Loops over 4 cells and more run on the threads: the small grid takes the parallel paths.
    const run_result r = run_pluvo({"valley.prj"}, dir.path(), "", {parallel_from_cells_env(4)});
    step_run out;
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string s = read_file(dir.file("valley.sum"));
    out.lift = number_in_summary(s, "Added by the head floor =");
    out.balance = number_in_summary(s, "Overall balance, relative error =");
    out.gw_end = number_in_summary(s, "GW volume end =");
    const std::vector<double> v = numbers_after_last(s, "Long-term volumes (m3):", 3);
    if (v.size() == 3u) {
        out.discharge = v[1];
        out.et = v[2];
    }
    out.infiltrated = number_in_summary(s, "Total amount of infiltration=");
    out.gw_error = number_in_summary(s, "Mass Balance error =");
    const size_t from = s.find("GLOBAL MASS BALANCE");
    out.files = (from == std::string::npos ? s : s.substr(from)) + read_file(dir.file("valley.otl"));
    return out;
}

}  // namespace

// Each groundwater step re-lays the columns, whose new parts above a falling
// table held the content in equilibrium with it (all but saturated in this
// sand's 20-cm capillary fringe) while the solve had released the ground's
// whole saturated content: the aquifer paid that water again at its next
// step, and every short step sank the table once more by about its last
// fall. At 3 s a table leaving the ground sank to the aquifer bottom, where
// the head floor made 8.4 m3; the aquifer ended 1.4 to 2.1 % above the 3 s
// run from 420 s, and the discharge was 1.5 % below it at 7 s and 5.4 % at
// 60 s. The columns now follow the solve's own storage (the ground's and the
// column's together), so the floor adds nothing at any step, the aquifer ends
// within 1 % of the 3 s run at every step and the discharge within 1 % up to
// 60 s. At 420 and 3600 s the aquifer still ends within 1 % and the floor
// adds nothing, but 1.1 to 2.6 % more of the surface water goes into the
// columns and the discharge is 1.3 to 3.0 % low (docs/limits.md); such steps
// used to be refused. Between events the aquifer steps
// at its GW_TIMESTEP whatever the model step, and with the aquifer at the
// model step the columns step with it.
TEST(AquiferLongStep, RichardsColumnsOverAnAquiferKeepTheirWaterAtAnyStep) {
    const step_run reference = run_valley(3);
    ASSERT_GT(reference.gw_end, 0.0);
    ASSERT_GT(reference.discharge, 0.0);
    EXPECT_LT(reference.lift, 0.005) << "printed to 2 decimals: 0.00";
    EXPECT_LT(std::fabs(reference.balance), 1e-9);
    const struct { int step, gw_step; double discharge_tolerance; } cases[] = {
        {7, 600, 0.01}, {15, 600, 0.01}, {30, 600, 0.01}, {60, 600, 0.01},
        {15, 15, 0.01},   // the aquifer at the model step: the columns step with it
    };
    // Longer steps run: the aquifer and the balance hold.
    for (int step : {420, 3600}) {
        SCOPED_TRACE(step);
        const step_run r = run_valley(step);
        EXPECT_LT(r.lift, 0.005) << "printed to 2 decimals: 0.00";
        EXPECT_LT(std::fabs(r.balance), 1e-9);
        EXPECT_NEAR(r.gw_end, reference.gw_end, 0.01 * reference.gw_end);
    }
    std::string at_30s;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << c.step << ", GW_TIMESTEP " << c.gw_step);
        const step_run r = run_valley(c.step, 1, c.gw_step);
        EXPECT_LT(r.lift, 0.005) << "printed to 2 decimals: 0.00";
        EXPECT_LT(std::fabs(r.balance), 1e-9);
        EXPECT_LT(std::fabs(r.gw_error), 0.005);
        EXPECT_NEAR(r.gw_end, reference.gw_end, 0.01 * reference.gw_end);
        EXPECT_NEAR(r.discharge, reference.discharge, c.discharge_tolerance * reference.discharge);
        EXPECT_NEAR(r.infiltrated, reference.infiltrated, 0.01 * reference.infiltrated);
        EXPECT_NEAR(r.et, reference.et, 0.01 * reference.et);
        if (c.step == 30 && c.gw_step == 600) at_30s = r.files;
    }
    EXPECT_EQ(at_30s, run_valley(30, 8).files) << "outputs differ between 1 and 8 threads";
}

// The redistribution and layered soils over the same aquifer: discharge,
// infiltration, evapotranspiration and the aquifer's final volume within 1 %
// of the 3 s run at every step up to 1800 s. The exchanges with the channel
// and the surface between two aquifer steps see the head moved by the water
// they took since (gw_coupling_head): at 1800 s the discharge was 2.2 %
// (redistribution) and 3.1 % (layered) high when they took the whole step at
// the head of the last solve, and such steps were refused. At 3600 s, with
// the aquifer stepping hourly in the event, the discharge is still 7 % and
// 14 % high (24 % and 32 % before; docs/limits.md): the balance closes.
TEST(AquiferLongStep, RedistributionAndLayeredSoilsOverAnAquiferHoldUpToTheirLongestStep) {
    for (soil kind : {soil::redistribution, soil::layered}) {
        SCOPED_TRACE(kind == soil::layered ? "layered" : "redistribution");
        const step_run reference = run_valley(3, 1, 600, kind);
        ASSERT_GT(reference.discharge, 1.0);
        ASSERT_GT(reference.infiltrated, 1.0);
        ASSERT_GT(reference.et, 1.0);
        for (int step : {7, 60, 420, 900, 1800}) {
            SCOPED_TRACE(step);
            const step_run r = run_valley(step, 1, 600, kind);
            EXPECT_LT(std::fabs(r.balance), 1e-9);
            EXPECT_NEAR(r.gw_end, reference.gw_end, 0.01 * reference.gw_end);
            EXPECT_NEAR(r.discharge, reference.discharge, 0.01 * reference.discharge);
            EXPECT_NEAR(r.infiltrated, reference.infiltrated, 0.01 * reference.infiltrated);
            EXPECT_NEAR(r.et, reference.et, 0.01 * reference.et);
        }
        EXPECT_LT(std::fabs(run_valley(3600, 1, 600, kind).balance), 1e-9);
    }
}
