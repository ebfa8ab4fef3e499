// Snow keeps the constituent of its water: a long-term valley whose only
// precipitation falls as snow carrying a tracer; the pack holds the tracer
// while the air is cold and its melt brings it to the surface at the
// snowfall's concentration.
#include <gtest/gtest.h>

#include <algorithm>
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

constexpr double kC = 7.25;   // g/m3 of the tracer in every precipitation

// Hourly records of `days` days from 2001-11-01: 20 F on the first two days,
// 60 F and sunny from the third on.
std::string kev_records(int days) {
    std::string s;
    char line[128];
    for (int h = 0; h < days * 24; ++h) {
        const int d = h / 24;
        const bool sun = h % 24 >= 7 && h % 24 <= 17;
        std::snprintf(line, sizeof line, "2001 11 %d %d 29.92 60 40 6 %d %.1f %.1f\n", d + 1, h % 24,
                      d < 2 ? 20 : 60, sun ? 300.0 : 0.0, sun ? 450.0 : 0.0);
        s += line;
    }
    return s;
}

// One event on day 1: two hours at 10 mm/h, all of it snow.
const char* kSnowEvent =
    "EVENT snow\nNRGAG 1\nNRPDS 3\nCOORD 150 200\n"
    "RATES 2001 11 2 6 0 10.0\nRATES 2001 11 2 7 0 10.0\nRATES 2001 11 2 8 0 0.0\n";

// The Richards soil the valley starts with (replaced by a sealed soil).
const char* kSoil =
    "1\n0\n1\n0.2 0.12 70 0.1\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";

}  // namespace

// Reference: the tracer of the snowfall (kC) stays with its water. While
// every cell still holds a pack (so that no surface water evaporates) every
// wet cell holds kC (1e-9); the tracer booked as
// precipitation is kC times the melt water (the only water the sky brought
// to the surface), the packs hold kC times the snow water left, the land
// receives none of it, and the whole-run books close (1e-9 of what came
// in). With the default melt and with the temperature-index melt; eight
// threads give the same cell and pack masses after every step as one.
TEST(SnowConstituent, MeltBringsTheTracerOfItsSnowfall) {
    const struct {
        const char* model;
        int threads;
    } runs[] = {{"", 1}, {"NWSRFS_SNOW", 1}, {"NWSRFS_SNOW", 8}};
    std::vector<double> masses[2];   // every step's cell and pack masses with NWSRFS_SNOW: 1 and 8 threads
    for (const auto& run : runs) {
        const char* model = run.model;
        SCOPED_TRACE(std::string("melt model ") + model + ", threads " + std::to_string(run.threads));
        std::vector<double>* seen = model[0] != '\0' ? &masses[run.threads == 8 ? 1 : 0] : nullptr;
        temp_dir dir;
        const int rows = 4, half_width = 1, days = 4;
        const double cell = 100.0;
        project_file p = long_term_valley_project(
            dir.path(), {rows, half_width, cell, days, kSoil, kev_records(days), kSnowEvent});
        grid_spec g;
        g.rows = rows;
        g.cols = 2 * half_width + 1;
        g.cell = cell;
        g.north = rows * cell;
        conc_e2e::write_contaminant_table(dir.path(), g, fixed(kC, 2), "0 0 0 0 0 0 0 0", "tracer");
        p.card("MAPPING_TABLE", "table.cmt").card("OV_CON_TRANS").card("CHAN_CON_TRANS");
        if (model[0] != '\0') p.card(model);
        // A sealed soil (redistribution, conductivity 0): the melt stays on
        // the surface, none of it waiting to take its mass into the ground.
        use_redistribution_soils(p, dir.path(), rows, g.cols, cell, 0.0);
        p.card("NUM_THREADS", std::to_string(run.threads));
        p.write(dir.file("valley.prj"));
        parallel_from_cells many(4);
        double worst = 0.0, melt = 0.0, precip = 0.0, pack = 0.0, pack_water = 0.0, snowfall = 0.0;
        int wet = 0;
        constituent_balance b;
        ASSERT_TRUE(run_model_in(
            dir.path(), "valley.prj",
            [&](const run_state& rs) {
                b = compute_constituent_balance(rs, 1);
                melt = rs.vol_snow_melt;          // m3
                precip = rs.con_tot.precip[1];    // kg
                for (int j = 1; j <= rs.GNUM; ++j) {
                    pack += rs.con.snow[1][static_cast<size_t>(j)];                            // g
                    pack_water += snow_cell_water(rs, static_cast<size_t>(j)) * cell * cell;   // m3: SWE and melt to release
                }
            },
            [&](const run_state& rs) {
                double swe = 0.0, thinnest = 1e300;   // m3, m
                for (int j = 1; j <= rs.GNUM; ++j) {
                    swe += rs.snow_swe[static_cast<size_t>(j)] * cell * cell;
                    thinnest = std::min(thinnest, rs.snow_swe[static_cast<size_t>(j)]);
                }
                snowfall = std::max(snowfall, swe);
                if (seen != nullptr) {
                    seen->insert(seen->end(), rs.con.mass[1].begin(), rs.con.mass[1].end());
                    seen->insert(seen->end(), rs.con.snow[1].begin(), rs.con.snow[1].end());
                }
                // Nothing evaporates from a cell under snow: while every cell
                // holds a pack, the surface water is melt water alone.
                if (!(thinnest > 0.0)) return;
                for (int j = 1; j <= rs.GNUM; ++j) {
                    if (!(rs.ov_depth[static_cast<size_t>(j)] > 1e-6)) continue;
                    ++wet;
                    worst = std::max(worst, std::fabs(rs.con.conc[1][static_cast<size_t>(j)] - kC) / kC);
                }
            }));
        ASSERT_GT(snowfall, 0.019 * rows * g.cols * cell * cell);   // the 20 mm fell as snow
        ASSERT_GT(melt, 0.1 * snowfall);
        EXPECT_GT(wet, 100);
        EXPECT_LT(worst, 1e-9);
        EXPECT_NEAR(precip * 1000.0, kC * melt, 1e-9 * kC * snowfall);
        EXPECT_NEAR(pack, kC * pack_water, 1e-9 * kC * snowfall);
        EXPECT_EQ(b.land, 0.0);
        EXPECT_NEAR(b.residual, 0.0, 1e-9 * kC * snowfall / 1000.0);
    }
    ASSERT_FALSE(masses[0].empty());
    EXPECT_TRUE(masses[0] == masses[1]);
}
