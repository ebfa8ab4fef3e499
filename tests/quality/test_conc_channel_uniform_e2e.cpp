// A uniform concentration stays uniform in the channel network: the lake
// valley (a lake of the channel network draining into a channel of two links
// joined below it) fed only by rain, initial channel water and the lake's
// water, all at one concentration, holds that concentration in every wet
// node and in the lake after every step, at every step length, on one thread
// and on eight.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "conc_e2e_support.h"
#include "fixture.h"
#include "lake_valley.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "quality/conc_channel.h"
#include "quality/constituent_setup.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr double kC = 54321.123456;   // g/m3 of every water that enters

// The lake valley at `timestep` s with one tracer at kC in the rain, the
// initial channel water and the lake, no decay and no dispersion.
void write_uniform_valley(const temp_dir& dir, const lake_valley& c, double timestep) {
    write_lake_valley(dir.path(), c);
    const std::string conc = fixed(kC, 6);
    conc_e2e::write_contaminant_table(dir.path(), c.grid(), conc, "0 0 0 0 " + conc + " 0 0 0", "tracer");
    std::string prj = read_file(dir.file("valley.prj"));
    prj.replace(prj.find("TIMESTEP 5"), 10, "TIMESTEP " + fixed(timestep, 0));
    prj += "MAPPING_TABLE table.cmt\nOV_CON_TRANS\nCHAN_CON_TRANS\nINIT_CHAN_CONC " + conc + "\n";
    write_file(dir.file("valley.prj"), prj);
}

// Largest relative departure from kC of a channel node holding water and of
// a lake holding water.
double worst_departure(const run_state& rs) {
    double worst = 0.0;
    const constituent_channel& cc = rs.con_chan;
    for (int l = 1; l <= rs.links; ++l) {
        if (!con_transport_link(rs.ltype[static_cast<size_t>(l)])) continue;
        for (int j = 1; j <= rs.nx[static_cast<size_t>(l)]; ++j) {
            if (!(rs.area(static_cast<size_t>(j), static_cast<size_t>(l)) * rs.dx[static_cast<size_t>(l)] >= 1e-6))
                continue;
            const double c = cc.conc[1][static_cast<size_t>(cc.stride * l + j)];
            worst = std::max(worst, std::fabs(c - kC) / kC);
        }
    }
    const constituent_lakes& cl = rs.con_lake;
    for (int u = 1; u <= cl.lakes; ++u) {
        const double c = cl.conc[1][static_cast<size_t>(u)];
        if (c > 0.0) worst = std::max(worst, std::fabs(c - kC) / kC);
    }
    return worst;
}

}  // namespace

// Reference: every water that enters carries kC, so every wet node and the
// lake hold kC after every step to round-off (1e-9 relative), at 10, 5 and
// 1 s, the lake draining straight into the channel or over a weir; the lake
// passes water to the channel and the channel to the outlet.
TEST(UniformChannel, EveryWetNodeAndTheLakeHoldTheConcentrationOfAllTheirWater) {
    for (const bool weir : {false, true}) {
        for (const double timestep : {10.0, 5.0, 1.0}) {
            SCOPED_TRACE(std::string(weir ? "weir, " : "") + "TIMESTEP " + fixed(timestep, 0));
            lake_valley c;
            c.total_minutes = 40;
            c.junction = true;
            c.weir = weir;
            temp_dir dir;
            write_uniform_valley(dir, c, timestep);
            double worst = 0.0, lake_to_chan = 0.0, out = 0.0;
            int wet_steps = 0;
            ASSERT_TRUE(run_model_in(
                dir.path(), "valley.prj",
                [&](const run_state& rs) {
                    lake_to_chan = rs.con_tot.lake_to_chan[1];
                    out = rs.con_tot.chan_out[1];
                },
                [&](const run_state& rs) {
                    worst = std::max(worst, worst_departure(rs));
                    const size_t last = static_cast<size_t>(rs.links);
                    if (rs.area(static_cast<size_t>(rs.nx[last]), last) > 0.0) ++wet_steps;
                }));
            EXPECT_GT(wet_steps, static_cast<int>(0.5 * 2400 / timestep));
            EXPECT_GT(lake_to_chan, 0.0);
            EXPECT_GT(out, 0.0);
            EXPECT_LT(worst, 1e-9);
        }
    }
}

// With overbank flow the channel also gives water back to its cells: that
// water leaves each node at the node's concentration of the moment it moves,
// so every wet node still holds kC to round-off at 10, 5 and 1 s, and the
// cells that take it in stay at kC too. Eight threads give the same node
// and cell masses after every step as one (at 10 s over the first 20
// minutes, the flood over the banks).
TEST(UniformChannel, OverbankFlowLeavesEveryNodeAtItsConcentration) {
    const struct {
        double timestep;
        int threads;
        int minutes;   // simulated
        bool compare;  // the masses of the thread pair
    } runs[] = {{10.0, 1, 40, false}, {5.0, 1, 40, false}, {1.0, 1, 40, false},
                {10.0, 1, 20, true},  {10.0, 8, 20, true}};
    std::vector<double> masses[2];   // every step's node and cell masses of the pair: 1 and 8 threads
    for (const auto& run : runs) {
        const double timestep = run.timestep;
        SCOPED_TRACE("TIMESTEP " + fixed(timestep, 0) + ", threads " + std::to_string(run.threads) + ", " +
                     std::to_string(run.minutes) + " min");
        lake_valley c;
        c.total_minutes = run.minutes;
        c.junction = true;
        c.rain_mm_h = 150.0;
        c.threads = run.threads;
        std::vector<double>* seen = run.compare ? &masses[run.threads == 8 ? 1 : 0] : nullptr;
        temp_dir dir;
        write_uniform_valley(dir, c, timestep);
        write_file(dir.file("valley.prj"), read_file(dir.file("valley.prj")) + "OVERBANK_FLOW\nOVERBANK_MAX_DV 0.05\n");
        // A narrow channel whose bed lies 5 cm under the ground and whose
        // banks are the ground: the flood leaves it onto the cells.
        std::string chan;
        for (const std::string& line : split_lines(read_file(dir.file("valley.chn")))) {
            if (line.rfind("ELEV ", 0) == 0)
                chan += "ELEV " + fixed(std::strtod(line.c_str() + 5, nullptr) + 0.95) + "\n";
            else if (line.rfind("BOTTOM_WIDTH", 0) == 0)
                chan += "BOTTOM_WIDTH 0.3\n";
            else if (line.rfind("BANKFULL_DEPTH", 0) == 0)
                chan += "BANKFULL_DEPTH 0.05\n";
            else
                chan += line + "\n";
        }
        write_file(dir.file("valley.chn"), chan);
        double worst = 0.0, worst_cell = 0.0, to_cells = 0.0;
        parallel_from_cells many(16);
        ASSERT_TRUE(run_model_in(
            dir.path(), "valley.prj", [&](const run_state&) {},
            [&](const run_state& rs) {
                worst = std::max(worst, worst_departure(rs));
                if (seen != nullptr) {
                    seen->insert(seen->end(), rs.con_chan.mass[1].begin(), rs.con_chan.mass[1].end());
                    seen->insert(seen->end(), rs.con.mass[1].begin(), rs.con.mass[1].end());
                }
                for (int s = 1; s <= rs.num_stream_cells; ++s) {
                    for (int k = 1; k <= rs.gst_ncellsingrid[static_cast<size_t>(s)]; ++k) {
                        const double q = rs.gst_qlat[static_cast<size_t>(s)][static_cast<size_t>(k)];
                        if (q < 0.0) to_cells += -q * timestep;
                        const int cell = rs.gst_gnum[static_cast<size_t>(s)][static_cast<size_t>(k)];
                        if (rs.ov_depth[static_cast<size_t>(cell)] > 1e-4)
                            worst_cell = std::max(worst_cell,
                                                  std::fabs(rs.con.conc[1][static_cast<size_t>(cell)] - kC) / kC);
                    }
                }
            }));
        EXPECT_GT(to_cells, 0.0) << "no water went over the banks";
        EXPECT_LT(worst, 1e-9);
        EXPECT_LT(worst_cell, 1e-9);
    }
    ASSERT_FALSE(masses[0].empty());
    EXPECT_TRUE(masses[0] == masses[1]);
}

// Node and lake concentrations and masses after every step are the same to
// the bit on one thread and on eight.
TEST(UniformChannel, OneAndEightThreadsGiveTheSameNodesAndLake) {
    std::vector<double> seen[2];
    for (int k = 0; k < 2; ++k) {
        lake_valley c;
        c.total_minutes = 20;
        c.junction = true;
        c.threads = k == 0 ? 1 : 8;
        temp_dir dir;
        write_uniform_valley(dir, c, 5.0);
        parallel_from_cells many(16);
        ASSERT_TRUE(run_model_in(dir.path(), "valley.prj", [](const run_state&) {},
                                 [&](const run_state& rs) {
                                     const constituent_channel& cc = rs.con_chan;
                                     seen[k].insert(seen[k].end(), cc.conc[1].begin(), cc.conc[1].end());
                                     seen[k].insert(seen[k].end(), cc.mass[1].begin(), cc.mass[1].end());
                                     seen[k].insert(seen[k].end(), rs.con_lake.mass[1].begin(),
                                                    rs.con_lake.mass[1].end());
                                 }));
    }
    ASSERT_FALSE(seen[0].empty());
    EXPECT_EQ(seen[0], seen[1]);
}

namespace {

// Largest relative departure from kC of a cell outside the lake holding
// more than `film` m of water.
double worst_cell_departure(const run_state& rs, double film = 1e-9) {
    double worst = 0.0;
    for (int j = 1; j <= rs.GNUM; ++j) {
        if (rs.lake_mask[static_cast<size_t>(j)] >= 1 || !(rs.ov_depth[static_cast<size_t>(j)] > film)) continue;
        const double c = rs.con.conc[1][static_cast<size_t>(j)];
        worst = std::max(worst, std::fabs(c - kC) / kC);
    }
    return worst;
}

// Largest depth of water a wet cell outside the lake holds more or less
// than its mass at kC makes up, m.
double worst_cell_excess(const run_state& rs) {
    double worst = 0.0;
    for (int j = 1; j <= rs.GNUM; ++j) {
        const double h = rs.ov_depth[static_cast<size_t>(j)];
        if (rs.lake_mask[static_cast<size_t>(j)] >= 1 || !(h > 0.0)) continue;
        worst = std::max(worst, std::fabs(rs.con.conc[1][static_cast<size_t>(j)] - kC) / kC * h);
    }
    return worst;
}

}  // namespace

// Reference: a lake filled 0.7 m over its floor (0.4 m above the ground of
// its lowest row) spills onto the planes beside it (hundreds of m3 in the
// first minutes) and drains into the channel, straight or over a weir; every
// water holds kC, so the cells, the nodes and the lake hold kC after every
// step (1e-9): each of the lake's outflows carried its concentration. With
// rain the spilled water meets rain on wet cells; without it the lake's
// water runs over dry ground alone, across several cells dry at the start
// of a step in one step, cells wetted only by the lake and draining back
// into it. (Without rain the films the spill leaves behind run down to a
// nanometre: a cell holding less than a micrometre keeps the rounding of
// the water that crossed it, below 1e-15 m of water off kC in any cell.)
// The constituent books close (1e-9 of what came in)
// with the mass the lake gave the land booked there, and the water balances
// of the surface, the run and the lake close (1e-9); the lake draining
// straight into the channel ends empty and keeps no mass; 1 and 8 threads
// give the same cells, nodes and lake to the bit.
TEST(SpillingChannelLake, EveryOutflowCarriesTheLakeConcentrationAndIsBookedWhereItsWaterGoes) {
    const struct {
        double rain_mm_h;
        bool weir;
        double timestep;   // s
        bool threads;      // also on 8 threads, compared with 1
    } cases[] = {{10.0, false, 10.0, true}, {10.0, false, 5.0, true}, {0.0, false, 10.0, true},
                 {0.0, false, 5.0, false},  {0.0, false, 1.0, false}, {0.0, true, 10.0, false},
                 {0.0, true, 5.0, true},    {0.0, true, 1.0, false}};
    for (const auto& run : cases) {
        std::vector<double> seen[2];
        for (int k = 0; k < (run.threads ? 2 : 1); ++k) {
            SCOPED_TRACE("rain " + fixed(run.rain_mm_h, 0) + " mm/h" + (run.weir ? ", weir" : "") + ", TIMESTEP " +
                         fixed(run.timestep, 0) + (k == 0 ? ", 1 thread" : ", 8 threads"));
            lake_valley c;
            c.total_minutes = 30;
            c.lake_depth = 0.7;
            c.rain_mm_h = run.rain_mm_h;
            c.junction = true;
            c.weir = run.weir;
            c.threads = k == 0 ? 1 : 8;
            temp_dir dir;
            write_uniform_valley(dir, c, run.timestep);
            double worst_node = 0.0, worst_cell = 0.0, worst_excess = 0.0;
            const double film = run.rain_mm_h > 0.0 ? 1e-9 : 1e-6;   // m
            constituent_balance books;
            double to_land = 0.0, surface = 1.0, overall = 1.0, lake = 1.0, lake_in = 0.0;
            double lake_water = 0.0, lake_mass = 0.0;   // m3 and g at the end
            parallel_from_cells many(16);
            ASSERT_TRUE(run_model_in(
                dir.path(), "valley.prj",
                [&](const run_state& rs) {
                    books = compute_constituent_balance(rs, 1);
                    to_land = -rs.con_tot.ov_to_lake[1];   // kg
                    surface = rs.surface_mass_balance_error;
                    overall = rs.overall_mass_balance_error;
                    lake = rs.chan_lake_mass_error;
                    lake_in = rs.vol_lake_inflow + c.initial_lake_volume();
                    lake_water = rs.lake_volume[1];
                    lake_mass = rs.con_lake.mass[1][1];
                },
                [&](const run_state& rs) {
                    worst_node = std::max(worst_node, worst_departure(rs));
                    worst_cell = std::max(worst_cell, worst_cell_departure(rs, film));
                    worst_excess = std::max(worst_excess, worst_cell_excess(rs));
                    const constituent_channel& cc = rs.con_chan;
                    seen[k].insert(seen[k].end(), cc.conc[1].begin(), cc.conc[1].end());
                    seen[k].insert(seen[k].end(), rs.con.conc[1].begin(), rs.con.conc[1].end());
                    seen[k].insert(seen[k].end(), rs.con_lake.mass[1].begin(), rs.con_lake.mass[1].end());
                }));
            EXPECT_GT(to_land, 1000.0);   // the lake gave the land more than 18 m3 at kC
            EXPECT_LT(worst_node, 1e-9);
            EXPECT_LT(worst_cell, 1e-9);
            EXPECT_LT(worst_excess, 1e-15);   // m
            EXPECT_NEAR(books.residual, 0.0, 1e-9 * (books.initial + books.rain));
            EXPECT_LT(std::fabs(surface), 1e-7);   // percent
            EXPECT_LT(std::fabs(overall), 1e-7);   // percent
            EXPECT_LT(std::fabs(lake), 1e-9 * lake_in);   // m3
            // Draining straight into the channel the lake ends empty; behind
            // the weir it keeps the water below the crest.
            EXPECT_EQ(lake_water > 0.0, run.weir) << lake_water << " m3 left";
            if (!(lake_water > 0.0)) EXPECT_EQ(lake_mass, 0.0);
            else EXPECT_NEAR(lake_mass, kC * lake_water, 1e-9 * kC * lake_water);
        }
        if (run.threads) {
            ASSERT_FALSE(seen[0].empty());
            EXPECT_EQ(seen[0], seen[1]);
        }
    }
}

// A point input at kC on node 1 of the last link whose record changes twice:
// 0.15 m3/s from the start, none from 00:10, 0.2 m3/s from 00:20. The water
// of every step enters under the record in force over that step, and so does
// its mass: every wet node and the lake hold kC after every step (1e-9) at
// 10, 5 and 1 s, and the mass booked to the point input is kC times the
// water booked to it (1e-9), none of it a step short. At 5 s eight threads
// give the same node masses after every step as one.
TEST(UniformChannel, APointInputWhoseRecordChangesBringsItsWaterAtItsConcentration) {
    const struct {
        double timestep;
        int threads;
    } runs[] = {{10.0, 1}, {5.0, 1}, {1.0, 1}, {5.0, 8}};
    std::vector<double> masses[2];   // every step's node masses at 5 s: 1 and 8 threads
    for (const auto& run : runs) {
        const double timestep = run.timestep;
        SCOPED_TRACE("TIMESTEP " + fixed(timestep, 0) + ", threads " + std::to_string(run.threads));
        lake_valley c;
        c.total_minutes = 30;
        c.junction = true;
        c.threads = run.threads;
        std::vector<double>* seen = timestep == 5.0 ? &masses[run.threads == 8 ? 1 : 0] : nullptr;
        temp_dir dir;
        write_uniform_valley(dir, c, timestep);
        const std::string chn = read_file(dir.file("valley.chn"));
        const int last = std::atoi(chn.c_str() + chn.find("LINKS ") + 6);
        const std::string conc = fixed(kC, 6);
        write_file(dir.file("points.txt"), "NUMPT 1\nPOINT 1 " + std::to_string(last) + " 0.15 " + conc +
                                               "\nNRPDS 2\nINPUT 2020 6 1 0 10\n0 " + conc +
                                               "\nINPUT 2020 6 1 0 20\n0.2 " + conc + "\n");
        write_file(dir.file("valley.prj"), read_file(dir.file("valley.prj")) + "CHAN_POINT_INPUT points.txt\n");
        double worst = 0.0, point_water = 0.0, point_mass = 0.0;
        parallel_from_cells many(16);
        ASSERT_TRUE(run_model_in(
            dir.path(), "valley.prj",
            [&](const run_state& rs) {
                point_water = rs.vol_stream_point_sources;   // m3
                point_mass = rs.con_tot.chan_point[1];       // kg
            },
            [&](const run_state& rs) {
                worst = std::max(worst, worst_departure(rs));
                if (seen != nullptr) seen->insert(seen->end(), rs.con_chan.mass[1].begin(), rs.con_chan.mass[1].end());
            }));
        EXPECT_NEAR(point_water, 0.15 * 600.0 + 0.2 * 600.0, 1e-6);
        EXPECT_NEAR(point_mass * 1000.0, kC * point_water, 1e-9 * kC * point_water);
        EXPECT_LT(worst, 1e-9);
    }
    ASSERT_FALSE(masses[0].empty());
    EXPECT_TRUE(masses[0] == masses[1]);
}
