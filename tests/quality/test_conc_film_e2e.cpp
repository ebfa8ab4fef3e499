// A film that its soil draws down while run-on refills it keeps the
// concentration of its water: a tilted plane holding a starting film, a
// Green-Ampt soil and light rain, everything at one concentration, with and
// without overland dispersion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "conc_e2e_support.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "quality/constituent_setup.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr double kC = 31415.9265;   // g/m3 in the rain and the film
constexpr int kRows = 12, kCols = 8;
constexpr double kCell = 10.0;      // m

struct film_run {
    bool ran = false;
    double worst = 0.0;          // largest |C / kC - 1| of a cell deeper than 1 um after any step
    double worst_depth = 0.0;    // its depth, m
    long judged = 0;             // cell values judged
    constituent_balance books;   // kg
    std::vector<double> masses;  // every step's cell masses, g
};

// The plane falls 2 % to the south and 1 % to the east, with a swale down
// column 3, the outlet at its south-east corner; `film` m of water at kC on
// every cell; `rain` mm/h of rain at kC for 15 minutes, 40 minutes simulated;
// Green-Ampt soil of 0.4 cm/h, so the films of the upper cells drain into
// the soil within the run while the cells below take their run-on (without
// a film the soil takes all the rain at first, then less, and water
// ponds). `dispersion`: the overland dispersion coefficient, m2/s.
film_run run_plane(double timestep, double dispersion, int threads, double film = 0.003, double rain = 10.0) {
    temp_dir dir;
    grid_spec g;
    g.rows = kRows;
    g.cols = kCols;
    g.cell = kCell;
    g.north = kRows * kCell;
    write_grid(dir.file("mask.asc"), g, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("elev.asc"), g, [](int r, int c) {
        return 100.0 + 0.02 * kCell * (kRows - r) + 0.01 * kCell * (kCols - c) + (c == 3 ? -0.05 : 0.0);
    });
    write_grid(dir.file("depth.asc"), g, [film](int, int) { return film; });
    project_file p;
    conc_e2e::write_green_ampt_maps(dir.path(), g, 0.4,
                                    [&](const char* card, const char* file) { p.card(card, file); });
    conc_e2e::write_contaminant_table(dir.path(), g, fixed(kC, 4),
                                      fixed(dispersion, 2) + " 0 0 0 " + fixed(kC, 4) + " 0 0 0", "tracer");
    p.card("WATERSHED_MASK", "mask.asc")
        .card("ELEVATION", "elev.asc")
        .card("READ_OV_HOTSTART", "depth.asc")
        .card("GREEN_AMPT")
        .card("SUMMARY", "plane.sum")
        .card("OUTLET_HYDRO", "plane.otl")
        .card("GRIDSIZE", fixed(kCell, 1))
        .card("ROWS", std::to_string(kRows))
        .card("COLS", std::to_string(kCols))
        .card("TOT_TIME", "40")
        .card("TIMESTEP", fixed(timestep, 2))
        .card("OUTROW", std::to_string(kRows))
        .card("OUTCOL", std::to_string(kCols))
        .card("OUTSLOPE", "0.02")
        .card("HYD_FREQ", "1")
        .card("MANNING_N", "0.05")
        .card("PRECIP_UNIF")
        .card("RAIN_INTENSITY", fixed(rain, 1))
        .card("RAIN_DURATION", "15")
        .card("START_DATE", "2023 4 21")
        .card("START_TIME", "6 0")
        .card("MAPPING_TABLE", "table.cmt")
        .card("OV_CON_TRANS")
        .card("NUM_THREADS", std::to_string(threads))
        .card("SUPER_QUIET");
    p.write(dir.file("plane.prj"));
    film_run out;
    parallel_from_cells many(16);   // the plane's loops on the threads
    out.ran = run_model_in(
        dir.path(), "plane.prj", [&](const run_state& rs) { out.books = compute_constituent_balance(rs, 1); },
        [&](const run_state& rs) {
            for (int j = 1; j <= rs.GNUM; ++j) {
                const size_t k = static_cast<size_t>(j);
                out.masses.push_back(rs.con.mass[1][k]);
                if (!(rs.ov_depth[k] > 1e-6)) continue;
                ++out.judged;
                const double dev = std::fabs(rs.con.conc[1][k] / kC - 1.0);
                if (dev > out.worst) {
                    out.worst = dev;
                    out.worst_depth = rs.ov_depth[k];
                }
            }
        });
    return out;
}

// Every judged cell at kC (1e-9), at least `judged` of them, the books
// closed (1e-9 of what came in) with nothing raised from negative, and more
// than `infiltrated` of what came in given to the soil.
void expect_uniform_and_closed(const film_run& r, long judged, double infiltrated) {
    EXPECT_GT(r.judged, judged);
    EXPECT_LT(r.worst, 1e-9) << "at " << r.worst_depth << " m";
    const constituent_balance& b = r.books;
    const double in = b.initial + b.rain;
    EXPECT_GT(b.infiltrated, infiltrated * in);
    EXPECT_NEAR(b.residual, 0.0, 1e-9 * in);
    EXPECT_LT(std::fabs(b.made), 1e-9 * in);
}

}  // namespace

// Reference: all water is at kC, so every cell deeper than a micrometre
// holds kC after every step (1e-9 relative), with overland dispersion of
// 0 and 0.3 m2/s, at 10 and 5 s, and the books close with nothing raised
// from negative. The budget of a film that its soil drew down whole while
// run-on refilled it reserved the run-on's outflow out of the film's own
// mass: the infiltration took less than its water carried, and the film
// kept the rest, which dispersion spread to the cells around it (+1.1e-6 at
// 10 s, +1.0e-6 at 5 s; 2.4e-11 without dispersion). Eight threads give
// every step's masses of one.
TEST(FilmUnderItsSoil, KeepsTheConcentrationOfItsWater) {
    const struct {
        double step, dispersion;
    } cases[] = {{10.0, 0.0}, {10.0, 0.3}, {5.0, 0.3}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << k.step << ", dispersion " << k.dispersion);
        const film_run r = run_plane(k.step, k.dispersion, 1);
        ASSERT_TRUE(r.ran);
        expect_uniform_and_closed(r, 1000, 0.3);
        if (k.dispersion > 0.0 && k.step == 10.0) {
            const film_run eight = run_plane(k.step, k.dispersion, 8);
            EXPECT_TRUE(eight.masses == r.masses);
        }
    }
}

// Reference as above, without a starting film, under 25 mm/h: the soil takes all the rain
// at first; then water ponds, a film that the rain keeps up while the soil
// takes more than the film holds in each step. Every cell deeper than a
// micrometre holds kC after every step (1e-9) at 10 and 5 s, the books
// close with nothing raised from negative, and the soil took the rain's
// tracer with its water. The infiltration of a cell dry at the step's start
// was priced at its concentration of 0, and that of a film at the film's
// own: the rain that the soil took with it left its tracer behind, and the
// film's error came back each step multiplied by the ratio of what the soil
// took to what the film held, alternating in sign (cells up to 19 x kC, the
// soil given a sixth of the tracer). The overland outlet's cell, wetted by
// the step, passed its water at its concentration of 0 (6e-8 at 10 s).
TEST(FilmUnderItsSoil, KeptUpByRainKeepsTheRainConcentration) {
    for (double step : {10.0, 5.0}) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << step);
        const film_run r = run_plane(step, 0.0, 1, 0.0, 25.0);
        ASSERT_TRUE(r.ran);
        expect_uniform_and_closed(r, 500, 0.9);
    }
}
