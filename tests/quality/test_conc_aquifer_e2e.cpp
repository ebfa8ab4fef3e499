// A tracer in a long-term run over a solved aquifer, under a snow pack: a
// valley of 12 x 9 cells of 40 m whose table stands at the ground of its
// floor, Green-Ampt redistribution soils, NWSRFS melt; twelve cold hours
// and an event that falls as snow, then mild hours and an event of rain on
// the pack. The rain and the aquifer's water carry the tracer at one
// concentration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "conc_e2e_support.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "hydromet/snow.h"
#include "quality/constituent_setup.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr double kC = 7.25;   // g/m3 of the tracer in the rain and in the groundwater
constexpr int kRows = 12, kHalfWidth = 4, kCols = 2 * kHalfWidth + 1;
constexpr double kCell = 40.0;   // m
constexpr int kHours = 20;       // simulated, from 2001-11-01 00:00

// Hourly records: 25 F for the first 12 hours, 70 F after.
std::string kev_records() {
    std::string s;
    char line[128];
    for (int h = 0; h < 24; ++h) {
        const bool sun = h >= 7 && h <= 17;
        std::snprintf(line, sizeof line, "2001 11 1 %d 29.92 60 40 6 %d %.1f %.1f\n", h, h < 12 ? 25 : 70,
                      sun ? 300.0 : 0.0, sun ? 450.0 : 0.0);
        s += line;
    }
    return s;
}

// Snow from 03:20 (15 then 6 mm/h), rain on the pack from 15:00.
const char* kRain =
    "EVENT e1\nNRGAG 1\nNRPDS 3\nCOORD 100 100\n"
    "RATES 2001 11 1 3 20 15.0\nRATES 2001 11 1 4 20 6.0\nRATES 2001 11 1 5 20 0.0\n"
    "EVENT e2\nNRGAG 1\nNRPDS 3\nCOORD 100 100\n"
    "RATES 2001 11 1 15 0 15.0\nRATES 2001 11 1 16 0 6.0\nRATES 2001 11 1 17 0 0.0\n";

struct tracer_run {
    bool ran = false;
    constituent_balance books;   // whole run, kg
    double precip_water = 0.0;   // m3 of rain and snowfall
    double pack_water = 0.0;     // m3 the packs hold at the end
    double pack_mass = 0.0;      // g of tracer the packs hold at the end
    double melt = 0.0;           // m3 of melt that reached the surface
    double largest = 0.0;        // largest |mass| of a cell or node after any step, g
    std::vector<double> masses;  // every step's cell and node masses, g
};

enum class soil { redistribution, layered, richards };

// Richards columns: one soil of three layers of Haverkamp sand.
std::string richards_soil_table() {
    const char* layer = "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";
    return std::string("1\n0\n1\n0.2 0.12 70 0.1\n") + layer + layer + layer;
}

tracer_run run_valley(double timestep, int threads, soil kind = soil::redistribution, int hours = kHours) {
    temp_dir dir;
    project_file p =
        long_term_valley_project(dir.path(), {kRows, kHalfWidth, kCell, 1, richards_soil_table(), kev_records(), kRain});
    if (kind == soil::redistribution) use_redistribution_soils(p, dir.path(), kRows, kCols, kCell, 0.5);
    if (kind == soil::layered) use_layered_soils(p, dir.path());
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
    write_grid(dir.file("gwbound.asc"), g, [&](int r, int c) { return c == mid ? 4.0 : (r == 1 ? 2.0 : 1.0); }, 0);
    p.card("WATER_TABLE", "wt.asc").card("STREAM_LOSS").card("K_RIVER", "0.36");
    p.card("M_RIVER", "0.5").card("GW_SIMULATION").card("AQUIFER_BOTTOM", "bottom.asc");
    p.card("GW_BOUNDFILE", "gwbound.asc").card("GW_UNIF_HYCOND", "36.0");
    p.card("GW_UNIF_POROSITY", "0.3").card("GW_RELAX_COEFF", "1.2");
    p.card("GW_LSOR_CON", "1e-12").card("GW_TIMESTEP", "600");
    p.card("NWSRFS_SNOW");
    conc_e2e::write_contaminant_table(dir.path(), g, fixed(kC, 2), "0 0 0 0 0 0 0 " + fixed(kC, 2), "tracer");
    p.card("MAPPING_TABLE", "table.cmt").card("OV_CON_TRANS").card("CHAN_CON_TRANS");
    p.remove("TOT_TIME").card("TOT_TIME", std::to_string(hours * 60));
    p.remove("TIMESTEP").card("TIMESTEP", fixed(timestep, 0));
    p.card("NUM_THREADS", std::to_string(threads));
    p.write(dir.file("valley.prj"));
    tracer_run out;
    const double area = kCell * kCell;   // m2
    out.ran = run_model_in(
        dir.path(), "valley.prj",
        [&](const run_state& rs) {
            out.books = compute_constituent_balance(rs, 1);
            out.precip_water = rs.vol_precip;
            out.melt = rs.vol_snow_melt;
            for (int j = 1; j <= rs.GNUM; ++j) {
                out.pack_water += snow_cell_water(rs, static_cast<size_t>(j)) * area;
                out.pack_mass += rs.con.snow[1][static_cast<size_t>(j)];
            }
        },
        [&](const run_state& rs) {
            for (const std::vector<double>* row : {&rs.con.mass[1], &rs.con_chan.mass[1]}) {
                for (double m : *row) out.largest = std::max(out.largest, std::fabs(m));
                out.masses.insert(out.masses.end(), row->begin(), row->end());
            }
        });
    return out;
}

}  // namespace

// At 2, 7, 15, 60 and 900 s the run ends with its books closed (1e-6 of
// what came in) and nothing raised from negative; no cell or node ever
// holds more than all the tracer that came in (at 2 and 7 s the aquifer
// water the channel took in at the rain's start passed through nodes of
// under a cubic metre hundreds of times in a routing interval: their
// explicit updates at the shortest sub-step grew to 1e286 kg and NaN, books
// printed at 0.0000 %). The rain's tracer as the books take it in is kC
// times the precipitation at every step (1e-9), whatever share of the
// snowfall has melted: the packs hold kC of their snow water (they were
// booked as the melt reached the surface, so the input moved with the
// step). Eight threads give every step's masses of one at 7 s.
TEST(AquiferTracer, BooksCloseAndRainIsTheSameAtEveryStep) {
    std::vector<double> one_thread;
    for (double step : {2.0, 7.0, 15.0, 60.0, 900.0}) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << step);
        const tracer_run r = run_valley(step, 1);
        ASSERT_TRUE(r.ran);
        const constituent_balance& b = r.books;
        const double in = b.initial + b.rain + std::max(b.groundwater, 0.0);   // kg
        ASSERT_GT(b.groundwater, 0.0);
        ASSERT_GT(r.melt, 0.0);
        ASSERT_GT(r.pack_water, 0.0);
        EXPECT_TRUE(std::isfinite(b.residual) && std::isfinite(b.outlet) && std::isfinite(b.channel));
        EXPECT_NEAR(b.residual, 0.0, 1e-6 * in);
        EXPECT_LT(std::fabs(b.made), 1e-6 * in);
        EXPECT_LT(r.largest, in * 1000.0);
        const double fell = kC * r.precip_water / 1000.0;   // kg
        EXPECT_NEAR(b.rain, fell, 1e-9 * fell);
        EXPECT_NEAR(b.snow * 1000.0, r.pack_mass, 1e-9 * fell * 1000.0);
        EXPECT_NEAR(r.pack_mass, kC * r.pack_water, 1e-9 * fell * 1000.0);
        if (step == 7.0) one_thread = r.masses;
    }
    ASSERT_FALSE(one_thread.empty());
    EXPECT_TRUE(run_valley(7.0, 8).masses == one_thread);
}

// Layered Green-Ampt soils and Richards columns over the same aquifer, the
// first six hours (the snow event) at 7 s, where the nodes blew up as over
// the redistribution soils (NaN, and -4.9e55 kg left in the books; the same
// at 2 s): the books close (1e-6) with nothing raised from negative, and
// the rain's tracer is kC times the precipitation.
TEST(AquiferTracer, OtherSoilsKeepTheirBooksAtShortSteps) {
    for (soil kind : {soil::layered, soil::richards}) {
        SCOPED_TRACE(kind == soil::layered ? "layered" : "Richards");
        const tracer_run r = run_valley(7.0, 1, kind, 6);
        ASSERT_TRUE(r.ran);
        const constituent_balance& b = r.books;
        const double in = b.initial + b.rain + std::max(b.groundwater, 0.0);   // kg
        ASSERT_GT(b.groundwater, 0.0);
        EXPECT_NEAR(b.residual, 0.0, 1e-6 * in);
        EXPECT_LT(std::fabs(b.made), 1e-6 * in);
        EXPECT_LT(r.largest, in * 1000.0);
        const double fell = kC * r.precip_water / 1000.0;   // kg
        EXPECT_NEAR(b.rain, fell, 1e-9 * fell);
    }
}
