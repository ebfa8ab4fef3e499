// Dispersion moves mass only across a concentration difference: on a tilted
// plane whose water all holds one concentration, a point sink that draws its
// cell down to almost nothing leaves that cell and every other wet cell at
// that concentration, with dispersion on, at two step lengths and on one
// thread and eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../overland/boundary_case.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr double kC = 54321.123456;   // g/m3 of the initial water and the rain
constexpr int kRows = 10, kCols = 6;

// The plane: 10 x 6 cells of 10 m falling 0.1 m per row, 1 cm of water and
// 5 mm/h of rain at kC, dispersion `disp` m2/s; a point sink of 0.003 m3/s
// in cell (4, 3), which holds 1 m3 at the start and takes far more than the
// rain and its upper neighbours give it.
project_file sink_plane(const temp_dir& dir, double timestep, const std::string& disp, int threads,
                        double rain_mm_h = 5.0) {
    boundary_test::boundary_case c;
    c.grid.rows = kRows;
    c.grid.cols = kCols;
    c.grid.cell = 10.0;
    c.grid.north = 100.0;
    c.ground = [](int r, int) { return 100.0 + 0.1 * (kRows - r); };
    c.outrow = kRows;
    c.outcol = 1;
    c.rain_mm_h = rain_mm_h;
    c.rain_minutes = 20;
    c.total_minutes = 20;
    c.timestep = timestep;
    project_file p = boundary_test::write_boundary_case(dir, c);
    write_grid(dir.file("con.idx"), c.grid, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("depth.asc"), c.grid, [](int, int) { return 0.01; });
    const std::string conc = fixed(kC, 6);
    write_file(dir.file("table.cmt"),
               "PLUVO_INDEX_MAP_TABLES\nINDEX_MAP con.idx \"Con\"\nCONTAMINANT_TRANSPORT\nNUM_CONTAM 1\n"
               "\"Tracer\" \"Con\" \"tracer\"\nPRECIP_CONC " + conc + "\nNUM_IDS 1\nID    DESCRIPTION\n" +
                   boundary_test::id_row(1, disp + " 0 0 0 " + conc + " 0 0 0"));
    write_file(dir.file("points.txt"), "1\n4 3 -0.003\n");
    p.remove("MAPPING_TABLE").card("MAPPING_TABLE", "table.cmt").card("OV_CON_TRANS");
    p.card("READ_OV_HOTSTART", "depth.asc");
    p.card("OV_POINT_SOURCE", "points.txt");
    p.card("NUM_THREADS", std::to_string(threads));
    return p;
}

}  // namespace

// Reference: all water holds kC and dispersion moves mass only across a
// difference of concentration, so every wet cell (the sink's included, down
// to its last millimetres) holds kC after every step within 1e-9 relative, at
// 10 and 5 s; one and eight threads give the same concentrations to the bit.
TEST(DispersionBesideASink, EveryWetCellKeepsTheConcentrationOfAllTheWater) {
    for (const double timestep : {10.0, 5.0}) {
        std::vector<double> seen[2];
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE("TIMESTEP " + fixed(timestep, 0) + (k == 0 ? ", 1 thread" : ", 8 threads"));
            temp_dir dir;
            sink_plane(dir, timestep, "0.5", k == 0 ? 1 : 8).write(dir.file("plane.prj"));
            double worst = 0.0, lowest = 1.0;
            const int sink = 3 * kCols + 3;   // cell (4, 3)
            parallel_from_cells many(8);
            ASSERT_TRUE(run_model_in(dir.path(), "plane.prj", [](const run_state&) {},
                                     [&](const run_state& rs) {
                                         lowest = std::min(lowest, rs.ov_depth[static_cast<size_t>(sink)]);
                                         for (int j = 1; j <= rs.GNUM; ++j) {
                                             if (!(rs.ov_depth[static_cast<size_t>(j)] > 1e-12)) continue;
                                             const double c = rs.con.conc[1][static_cast<size_t>(j)];
                                             worst = std::max(worst, std::fabs(c - kC) / kC);
                                         }
                                         seen[k].insert(seen[k].end(), rs.con.conc[1].begin(),
                                                        rs.con.conc[1].end());
                                     }));
            EXPECT_LT(lowest, 1e-3);   // the sink drew its cell nearly dry
            EXPECT_LT(worst, 1e-9);
        }
        EXPECT_EQ(seen[0], seen[1]);
    }
}

// Reference: the plane without its sink under 20 mm/h of rain at kC over a
// Green-Ampt soil of 5 mm/h, with a strong dispersion (5 m2/s, whose spread
// over a step's faces reaches more than a cell's water): every water holds
// kC and infiltration takes each cell's water at its concentration, so every
// wet cell holds kC after every step within 1e-9 relative, at 10 and 5 s, on
// one thread and on eight alike. Two soils: nearly saturated (moisture
// 0.43: every cell keeps some millimetres of water and loses some to the
// soil in every step) and dry (moisture 0.1: the soil takes the water faster
// than the rain brings it, and the cells run down to films of microns,
// where the outflows' reserve must not keep back the mass of the water the
// soil takes).
TEST(DispersionOverAnInfiltratingPlane, EveryCellKeepsTheConcentrationOfAllTheWater) {
    const struct {
        double moisture;   // initial soil moisture, -
        bool films;        // the cells run down to films (else all keep more than 0.1 mm)
    } soils_cases[] = {{0.43, false}, {0.1, true}};
    for (const auto& soil : soils_cases) {
        for (const double timestep : {10.0, 5.0}) {
            std::vector<double> seen[2];
            for (int k = 0; k < 2; ++k) {
                SCOPED_TRACE("moisture " + fixed(soil.moisture, 2) + ", TIMESTEP " + fixed(timestep, 0) +
                             (k == 0 ? ", 1 thread" : ", 8 threads"));
                temp_dir dir;
                project_file p = sink_plane(dir, timestep, "5", k == 0 ? 1 : 8, 20.0);
                p.remove("OV_POINT_SOURCE");
                grid_spec g;
                g.rows = kRows;
                g.cols = kCols;
                g.cell = 10.0;
                g.north = 100.0;
                const struct {
                    const char* card;
                    const char* file;
                    double value;
                } soils[] = {{"CONDUCTIVITY", "ks.asc", 0.5}, {"CAPILLARY", "hc.asc", 11.0},
                             {"POROSITY", "por.asc", 0.45}, {"MOISTURE", "moist.asc", soil.moisture}};
                for (const auto& m : soils) {
                    write_grid(dir.file(m.file), g, [&](int, int) { return m.value; }, 3);
                    p.card(m.card, m.file);
                }
                p.card("GREEN_AMPT");
                p.write(dir.file("plane.prj"));
                double worst = 0.0, thinnest = 1.0, infiltrated = 0.0;
                int films = 0;   // cell-steps of less than 0.1 mm of water
                parallel_from_cells many(8);
                ASSERT_TRUE(run_model_in(dir.path(), "plane.prj",
                                         [&](const run_state& rs) { infiltrated = rs.con_tot.infil[1]; },
                                         [&](const run_state& rs) {
                                             for (int j = 1; j <= rs.GNUM; ++j) {
                                                 const double h = rs.ov_depth[static_cast<size_t>(j)];
                                                 thinnest = std::min(thinnest, h);
                                                 if (!(h > 1e-12)) continue;
                                                 if (h < 1e-4) ++films;
                                                 const double c = rs.con.conc[1][static_cast<size_t>(j)];
                                                 worst = std::max(worst, std::fabs(c - kC) / kC);
                                             }
                                             seen[k].insert(seen[k].end(), rs.con.conc[1].begin() + 1,
                                                            rs.con.conc[1].end());
                                         }));
                if (soil.films) {
                    EXPECT_GT(films, 10);
                } else {
                    EXPECT_GT(thinnest, 1e-4);   // m: no cell drawn down to a film
                }
                EXPECT_GT(infiltrated, 1.0);   // kg
                EXPECT_LT(worst, 1e-9);
            }
            EXPECT_EQ(seen[0], seen[1]);
        }
    }
}
