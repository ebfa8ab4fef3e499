// Erosion under heavy rain converges with the step: steep fans (rows of
// cells falling towards an erodible channel down the middle column) under
// heavy rain, with clay, silt and sand and a tracer in the rain that sorbs
// onto the sediment (Kd 25 l/kg). The volume taken from the land and the
// tracer that leaves the outlet approach their short-step values; every run
// closes its sediment and tracer books.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "quality/sediment_step.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

// A fan: rows x (2 half + 1) cells of `cell` m, under `rain` for `minutes`.
struct fan_case {
    int rows = 8;
    int half = 3;
    double cell = 12.0;    // m
    double side = 0.08;    // plane slope towards the channel, m/m
    double slope = 0.03;   // channel slope, m/m
    double rain = 130.0;   // mm/h
    int minutes = 10;      // rain and run, min
};

// What one run of a fan gives.
struct fan_result {
    bool ran = false;
    double eroded = 0.0;       // taken from the land's soil, m3
    double residual = 0.0;     // largest class residual of the land's sediment books, m3
    double outlet = 0.0;       // tracer out of the outlet (water and sediment), kg
    double on_sediment = 0.0;  // of it, on sediment, kg
    double in = 0.0;           // tracer in the rain, kg
    double books = 0.0;        // tracer books' residual, kg
};

fan_result run_fan(const fan_case& c, const std::string& step, int threads) {
    temp_dir dir;
    const grid_spec g = write_eroding_valley(dir.path(), c.rows, c.half, c.cell, c.slope, c.side);
    // Clay, silt and sand over one soil; the tracer at 10 g/m3 in the rain.
    write_sorbing_sediment_table(dir.path(), g, "Sorbed", "25", "10", 0.0);
    project_file p = valley_project({c.rows, g.cols, c.cell, c.half + 1, c.slope, c.minutes, 1.0,
                                     c.rain, c.minutes});
    p.remove("TIMESTEP").card("TIMESTEP", step);
    add_eroding_soil_cards(p, dir.path(), g, threads, "0.25");
    p.card("CHAN_CON_TRANS");
    p.write(dir.file("fan.prj"));
    fan_result f;
    parallel_from_cells many(threads > 1 ? 8 : 1 << 30);
    f.ran = run_model_in(dir.path(), "fan.prj", [&](const run_state& rs) {
        const int n = rs.ov_sed.classes;
        std::vector<double> ero(n + 1), sus(n + 1), dep(n + 1), out(n + 1);
        sum_sediment_totals(rs.ov_sed, rs.GNUM, {ero.data(), sus.data(), dep.data(), out.data()});
        for (int j = 1; j <= n; ++j) {
            const double r = ero[j] - sus[j] - dep[j] - out[j] - rs.chan_sed.to_channels_run[j];
            f.residual = std::max(f.residual, std::fabs(r));
        }
        f.eroded = ero[0];
        const std::string books = constituent_balance_text(rs);
        f.outlet = last_balance_value(books, "outlet");
        f.on_sediment = last_balance_value(books, "outlet on sediment");
        f.in = last_balance_value(books, "rain");
        f.books = last_balance_value(books, "residual");
    });
    return f;
}

void expect_closed(const fan_result& f) {
    ASSERT_TRUE(f.ran);
    ASSERT_GT(f.eroded, 0.1);
    EXPECT_LT(f.residual, 1e-9 * f.eroded);
    EXPECT_NEAR(f.books, 0.0, 1e-9 * f.in);
}

}  // namespace

// The steep fan (8 rows of 7 cells of 12 m, 8 % to a 3 % channel, 130 mm/h
// for 10 minutes) gives the land's eroded volume at 2 s within 2 % of the
// 0.0625 s run (+0.8 %), the same bits on 1 and 8 threads. Sediment that
// came into a cell settled there through the whole step, so a long step
// trapped it in every cell it crossed and its deposit shielded the soil: 18 %
// less at 2 s than at 0.0625 s. The books close at every step.
TEST(ErosionConvergence, ErodedVolumeUnderHeavyRainConvergesWithTheStep) {
    const fan_case c;
    const fan_result fine = run_fan(c, "0.0625", 1);
    expect_closed(fine);
    double first = 0.0;   // m3, on one thread
    for (const int threads : {1, 8}) {
        SCOPED_TRACE(threads);
        const fan_result f = run_fan(c, "2", threads);
        expect_closed(f);
        if (threads == 1) first = f.eroded;
        EXPECT_EQ(f.eroded, first);
        std::printf("eroded %.6f m3 at 2 s, %.6f m3 at 0.0625 s (%+.3f %%)\n", f.eroded, fine.eroded,
                    100.0 * (f.eroded / fine.eroded - 1.0));
        EXPECT_NEAR(f.eroded / fine.eroded, 1.0, 0.02);
    }
}

// A generated family of fans (fixed seed): rows, width, cell size, plane
// and channel slopes and rain drawn at random. On every member the eroded
// volume at 2 s is within 5 % of the 0.0625 s run.
TEST(ErosionConvergence, ErodedVolumeConvergesOnAGeneratedFamilyOfFans) {
    std::mt19937 rng(20261214);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); };
    for (int member = 0; member < 5; ++member) {
        fan_case c;
        c.rows = 5 + static_cast<int>(uniform(0.0, 4.0));
        c.half = 2 + static_cast<int>(uniform(0.0, 2.0));
        c.cell = uniform(8.0, 16.0);
        c.side = uniform(0.03, 0.12);
        c.slope = uniform(0.01, 0.04);
        c.rain = uniform(50.0, 150.0);
        c.minutes = 8;
        SCOPED_TRACE("member " + std::to_string(member));
        const fan_result coarse = run_fan(c, "2", 1), fine = run_fan(c, "0.0625", 1);
        expect_closed(coarse);
        expect_closed(fine);
        std::printf("member %d (%d x %d cells of %.1f m, %.3f / %.3f, %.0f mm/h): eroded %.6f m3 at 2 s, "
                    "%.6f m3 at 0.0625 s (%+.3f %%)\n",
                    member, c.rows, 2 * c.half + 1, c.cell, c.side, c.slope, c.rain, coarse.eroded,
                    fine.eroded, 100.0 * (coarse.eroded / fine.eroded - 1.0));
        EXPECT_NEAR(coarse.eroded / fine.eroded, 1.0, 0.05);
    }
}

// The tracer sorbed on that sediment leaves the outlet at 2 s within 5 % and
// at 1 s within 2.5 % of the 0.0625 s run (+3.1 % and +1.6 %; +7.1 % and
// +5.0 % when the sediment settled through the whole step in every cell it
// crossed), a good part of it on sediment, with the books closed.
TEST(ErosionConvergence, SorbedTracerAtTheOutletConvergesWithTheStep) {
    const fan_case c;
    const fan_result two = run_fan(c, "2", 1), one = run_fan(c, "1", 1), fine = run_fan(c, "0.0625", 1);
    for (const fan_result* f : {&two, &one, &fine}) {
        expect_closed(*f);
        EXPECT_GT(f->on_sediment, 0.2 * f->outlet);
    }
    std::printf("outlet %.6f kg at 2 s, %.6f kg at 1 s, %.6f kg at 0.0625 s\n", two.outlet, one.outlet,
                fine.outlet);
    EXPECT_NEAR(two.outlet / fine.outlet, 1.0, 0.05);
    EXPECT_NEAR(one.outlet / fine.outlet, 1.0, 0.025);
}
