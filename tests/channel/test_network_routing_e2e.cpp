// Channel networks that real terrain gives, routed to the end: a structure
// set below the bed of the link that feeds it, dry side channels wetted by
// backwater from the river they join. The fixtures are dry valleys
// (no rain) whose channels are fed by the first-order head flow, so that the
// channel books alone must close.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "alternation.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "valley.h"
#include "channel/channel_records.h"
#include "state/run_state.h"

using namespace pluvo_test;

namespace {

// A valley of `rows` x 3 cells of 10 m falling 0.005 m/m to the south, the
// channel under the middle column: link 1 under the top half, link 3 under
// the bottom half, joined by structure link 2 (a 3 m weir or a 1 m round
// culvert) set `below` m under the bed of link 1's last node. The head of
// link 1 is fed `q` m3/s; no rain falls.
struct structure_case {
    bool culvert = false;
    double below = 0.05;      // structure (crest or upstream invert) under the upstream bed, m
    double q = 1.0;           // first-order head flow, m3/s
    int feed_minutes = 0;     // above 0: q enters node 1 of link 1 by a POINTSOURCE series for
                              // that long, then stops (no first-order flow)
    int rows = 16;
    int minutes = 20;
    double timestep = 5.0;    // s
    int threads = 1;
};

struct run_books {
    bool ran = false;
    long substeps = 0;        // channel sub-steps of the run
    double fed = 0.0;         // booked channel inflow, m3
    double outlet = 0.0;      // outlet volume, m3
    double held = 0.0;        // water in the routed nodes at the end (from the state), m3
    double error = 1.0;       // event mass error, -
    double last_level = 0.0;  // water level of link 1's last node at the end, m
    double pond = 0.0;        // water in link 1 at the end, m3
    double crest = 0.0;       // crest or upstream invert of the structure, m
    std::string hydrograph;   // valley.otl
    std::string locations;    // mouths.out: the discharge at the output locations, if any
    double mouth_largest = 0.0;  // side channels: largest |node flow| at the 0.3 m tributary's mouth
                                 // at the end of a step, m3/s
    double mouth_kept = 0.0;     // largest |input - change of its water| over a step, m3/s
    double mouth_off = 0.0;      // largest |node flow - (input - change of its water)|, m3/s
};

constexpr double kSlope = 0.005;   // m/m
constexpr double kCell = 10.0;     // m

// Bed of data point p (1 at the top edge of row 1) of the valley channel, m.
double point_bed(double p, int rows) {
    return 99.0 + kSlope * kCell * (rows - (p - 0.5));
}

// The mask and ground of a valley `rows` x `cols` cells of kCell falling
// kSlope to the south, its middle column 0.1 m below the others (m).
void write_valley_grids(const temp_dir& dir, int rows, int cols) {
    grid_spec g;
    g.rows = rows;
    g.cols = cols;
    g.cell = kCell;
    g.north = rows * kCell;
    const int middle = (cols + 1) / 2;
    write_grid(dir.file("mask.asc"), g, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("elev.asc"), g, [&](int r, int col) {
        return 100.0 + kSlope * kCell * (rows - r) + 0.1 * std::abs(col - middle);
    });
}

std::string trapezoid_link(int link, int first_row, int cells, int rows, double bottom,
                           double slope = kSlope) {
    std::string t = "LINK " + std::to_string(link) + "\nDX " + fixed(kCell) + "\nNODES " +
                    std::to_string(cells + 1) + "\nTRAPEZOID\nMANNINGS_N 0.035\n";
    for (int p = 1; p <= cells + 1; ++p) {
        const double bed = point_bed(first_row + p - 1, rows) + (kSlope - slope) * kCell * (first_row + p - 1.5);
        t += "NODE " + std::to_string(p) + "\nELEV " + fixed(bed, 8) + "\n";
        if (p == 1)
            t += "XSEC\nBOTTOM_WIDTH " + fixed(bottom) + "\nSIDE_SLOPE 1.0\nBANKFULL_DEPTH 1.0\n";
    }
    return t;
}

run_books run_structure_case(const structure_case& c) {
    temp_dir dir;
    write_valley_grids(dir, c.rows, 3);
    const int upper = c.rows / 2;
    // Link 1's last node lies midway between its last two data points.
    const double last_bed = 0.5 * (point_bed(upper, c.rows) + point_bed(upper + 1, c.rows));
    const double level = last_bed - c.below;
    std::string chan = "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 3\nMAXNODES " +
                       std::to_string(c.rows - upper + 1) +
                       "\nCONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 0 1 2\n";
    std::string first = trapezoid_link(1, 1, upper, c.rows, 2.0);
    if (c.feed_minutes > 0) first.insert(first.find("NODE 1\n") + 7, "POINTSOURCE FEED\n");
    chan += first;
    chan += "LINK 2\nDX " + fixed(kCell) + "\nSTRUCTURE\nNUMSTRUCTS 1\n";
    if (c.culvert) {
        chan += "STRUCTTYPE round_culvert\nDIAMETER 1.0\nLENGTH 10.0\nUPINVERT " + fixed(level) +
                "\nDOWNINVERT " + fixed(level - 0.05) +
                "\nINLET_DISCH_COEFF 0.6\nREV_FLOW_DISCH_COEFF 0.6\nROUGH_COEFF 0.013\n";
    } else {
        chan += "STRUCTTYPE weir\nCREST_LENGTH 3.0\nCREST_LOW_ELEV " + fixed(level) +
                "\nDISCHARGE_COEFF_FORWARD 1.6\n";
    }
    chan += trapezoid_link(3, upper + 1, c.rows - upper, c.rows, 2.0);
    write_file(dir.file("valley.chn"), chan);
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS " + std::to_string(c.rows) + "\n";
    for (int k = 1; k <= c.rows; ++k) gst += "NUMNODES 1\n";
    for (int k = 1; k <= c.rows; ++k) {
        const bool low = k > upper;
        gst += "CELLIJ " + std::to_string(k) + " 2\nLINKNODE " + std::to_string(low ? 3 : 1) + " " +
               std::to_string(low ? k - upper : k) + " 1.0\n";
    }
    write_file(dir.file("valley.gst"), gst);
    write_file(dir.file("dry.gag"), "EVENT dry\nNRGAG 1\nNRPDS 2\nCOORD 15 80\n"
                                    "RATES 2020 6 1 0 0 0.0\nRATES 2020 6 1 1 0 0.0\n");
    project_file p = valley_project({c.rows, 3, kCell, 2, kSlope, c.minutes, c.timestep, 0.0, 0});
    p.remove("PRECIP_UNIF").remove("RAIN_INTENSITY").remove("RAIN_DURATION");
    p.card("PRECIP_FILE", "dry.gag").card("SUPER_QUIET");
    if (c.feed_minutes > 0) {
        char ts[256];
        std::snprintf(ts, sizeof ts, "PLUVO_TS\nFEED\nABSOLUTE\n2020 6 1 0 0 %g\n2020 6 1 0 %d %g\n"
                      "2020 6 1 0 %d 0.0\n2020 6 1 23 0 0.0\nEND_TS\n",
                      c.q, c.feed_minutes, c.q, c.feed_minutes + 1);
        write_file(dir.file("feed.ts"), ts);
        p.card("TIME_SERIES_FILE", "feed.ts");
    } else {
        p.card("FIRST_ORDER_CHAN_Q", c.q);
    }
    p.card("NUM_THREADS", std::to_string(c.threads));
    p.write(dir.file("valley.prj"));

    run_books b;
    b.crest = level;
    b.ran = run_model_in(dir.path(), "valley.prj", [&](const run_state& rs) {
        b.substeps = rs.chan_substeps;
        b.last_level = rs.yp(static_cast<size_t>(rs.nx[1]), 1);
        for (int j = 1; j <= rs.nx[1]; ++j) b.pond += rs.area(static_cast<size_t>(j), 1) * rs.dx[1];
        b.fed = rs.vol_stream_point_sources;
        b.outlet = rs.vol_discharge;
        b.error = rs.event_mass_error;
        for (int l = 1; l <= rs.links; ++l) {
            const size_t li = static_cast<size_t>(l);
            if (!(rs.ltype[li] & kLtChannel)) continue;
            for (int j = 1; j <= rs.nx[li]; ++j) b.held += rs.area(static_cast<size_t>(j), li) * rs.dx[li];
        }
    });
    b.hydrograph = read_file(dir.file("valley.otl"));
    return b;
}

// A grid of 12 x 5 cells of 10 m: a 25 m river under the middle column's top
// half, fed 20 m3/s at its head by a point input, and two dry tributaries
// 0.3 m and 3 m wide under columns 1 and 5 with the same beds, all three
// joining the first node of a 30 m outlet link under the bottom half. No
// rain: backwater from the junction climbs the dry tributaries.
struct side_channel_case {
    double timestep = 5.0;   // s
    double trib_q = 0.0;     // point input at the head of each tributary, m3/s
    double river_peak = 0.0; // above 0: the river's input rises from 20 m3/s to this at half the
                             // run and falls back at its end, m3/s
    int minutes = 30;
    int threads = 1;
};

run_books run_side_channels(const side_channel_case& c) {
    temp_dir dir;
    const int rows = 12, upper = 6;
    write_valley_grids(dir, rows, 5);
    std::string chan = "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 4\nMAXNODES " +
                       std::to_string(upper + 1) +
                       "\nCONNECT 1 4 0\nCONNECT 2 4 0\nCONNECT 3 4 0\nCONNECT 4 0 3 1 2 3\n";
    chan += trapezoid_link(1, 1, upper, rows, 25.0);
    chan += trapezoid_link(2, 1, upper, rows, 0.3);
    chan += trapezoid_link(3, 1, upper, rows, 3.0);
    chan += trapezoid_link(4, upper + 1, rows - upper, rows, 30.0);
    write_file(dir.file("valley.chn"), chan);
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS " + std::to_string(3 * upper + rows - upper) + "\n";
    std::string cells;
    int count = 0;
    auto cell = [&](int r, int col, int link, int node) {
        cells += "CELLIJ " + std::to_string(r) + " " + std::to_string(col) + "\nLINKNODE " +
                 std::to_string(link) + " " + std::to_string(node) + " 1.0\n";
        ++count;
    };
    for (int k = 1; k <= upper; ++k) {
        cell(k, 3, 1, k);
        cell(k, 1, 2, k);
        cell(k, 5, 3, k);
    }
    for (int k = upper + 1; k <= rows; ++k) cell(k, 3, 4, k - upper);
    for (int k = 1; k <= count; ++k) gst += "NUMNODES 1\n";
    write_file(dir.file("valley.gst"), gst + cells);
    write_file(dir.file("dry.gag"), "EVENT dry\nNRGAG 1\nNRPDS 2\nCOORD 25 60\n"
                                    "RATES 2020 6 1 0 0 0.0\nRATES 2020 6 1 1 0 0.0\n");
    std::string points = c.trib_q > 0.0 ? "NUMPT 3\nPOINT 1 1 20.0\nPOINT 1 2 " + fixed(c.trib_q) +
                                              "\nPOINT 1 3 " + fixed(c.trib_q) + "\n"
                                        : "NUMPT 1\nPOINT 1 1 20.0\n";
    if (c.river_peak > 0.0) {
        // One record a minute: the river's input, then the tributaries'.
        points += "NRPDS " + std::to_string(c.minutes + 1) + "\n";
        for (int m = 0; m <= c.minutes; ++m) {
            const double rise = 1.0 - std::fabs(2.0 * m / c.minutes - 1.0);
            points += "INPUT 2020 6 1 " + std::to_string(m / 60) + " " + std::to_string(m % 60) + "\n" +
                      fixed(20.0 + (c.river_peak - 20.0) * rise) + "\n";
            if (c.trib_q > 0.0) points += fixed(c.trib_q) + "\n" + fixed(c.trib_q) + "\n";
        }
    } else {
        points += "NRPDS 0\n";
    }
    write_file(dir.file("pts.txt"), points);
    project_file p = valley_project({rows, 5, kCell, 3, kSlope, c.minutes, c.timestep, 0.0, 0});
    p.remove("PRECIP_UNIF").remove("RAIN_INTENSITY").remove("RAIN_DURATION");
    p.card("PRECIP_FILE", "dry.gag").card("CHAN_POINT_INPUT", "pts.txt").card("SUPER_QUIET");
    p.card("NUM_THREADS", std::to_string(c.threads));
    // The discharge at both tributaries' mouths, every minute.
    write_file(dir.file("mouths.txt"), "2\n2 " + std::to_string(upper) + "\n3 " + std::to_string(upper) + "\n");
    p.card("IN_HYD_LOCATION", "mouths.txt").card("OUT_HYD_LOCATION", "mouths.out");
    p.write(dir.file("valley.prj"));

    run_books b;
    double before = -1.0;   // water of the 0.3 m tributary at the end of the step before, m3
    b.ran = run_model_in(
        dir.path(), "valley.prj",
        [&](const run_state& rs) {
            b.substeps = rs.chan_substeps;
            b.fed = rs.vol_stream_point_sources;
            b.outlet = rs.vol_discharge;
            b.error = rs.event_mass_error;
            for (int l = 1; l <= rs.links; ++l) {
                const size_t li = static_cast<size_t>(l);
                for (int j = 1; j <= rs.nx[li]; ++j) b.held += rs.area(static_cast<size_t>(j), li) * rs.dx[li];
            }
        },
        [&](const run_state& rs) {
            // The 0.3 m tributary's mouth: its node flow at the end of the
            // step against what conservation gives over the step (its input
            // less the change of its water).
            double held = 0.0;
            for (int j = 1; j <= rs.nx[2]; ++j) held += rs.area(static_cast<size_t>(j), 2) * rs.dx[2];
            const double q = rs.qp(static_cast<size_t>(rs.nx[2]), 2);
            b.mouth_largest = std::max(b.mouth_largest, std::fabs(q));
            if (before >= 0.0) {
                const double kept = c.trib_q - (held - before) / c.timestep;   // m3/s
                b.mouth_off = std::max(b.mouth_off, std::fabs(q - kept));
                b.mouth_kept = std::max(b.mouth_kept, std::fabs(kept));
            }
            before = held;
        });
    b.hydrograph = read_file(dir.file("valley.otl"));
    b.locations = read_file(dir.file("mouths.out"));
    return b;
}

// A dry valley of 16 x 3 cells of 10 m whose middle column is a floor 0.8 m
// under the planes: link 1 runs under rows 1-8, fed `q` m3/s at its head;
// lake link 2 fills a pit 0.55 m deep under rows 9-11 and, as it rises,
// the floor cells of rows 8 up to 4 (the lake backs water up the reach that
// feeds it and takes its nodes); it spills over weir link 3 (crest 99.62 m,
// 20 m long) into link 4 under rows 12-16. No rain.
struct lake_backwater_case {
    double timestep = 5.0;   // s
    int minutes = 30;
    double q = 2.0;          // head inflow, m3/s (1.6 x 20 m x (0.157 m)^1.5 over the crest)
    int feed_minutes = 10;   // the head inflow enters by a POINTSOURCE series for that long
    int threads = 1;
};

struct lake_books {
    bool ran = false;
    double fed = 0.0;         // booked channel inflow, m3
    double outlet = 0.0;      // outlet volume, m3
    double held = 0.0;        // water in the routed nodes at the end, m3
    double lake_end = 0.0;    // lake volume at the end, m3
    double surface = 0.0;     // water on the cells at the end (the lake spills onto them), m3
    double peak_level = 0.0;  // highest lake level at the end of a step, m
    int taken = 0;            // most nodes of link 1 the lake held at once
    double error = 1.0;       // event mass error, -
    std::string hydrograph;   // valley.otl
};

lake_books run_lake_backwater(const lake_backwater_case& c) {
    temp_dir dir;
    const int rows = 16;
    grid_spec g;
    g.rows = rows;
    g.cols = 3;
    g.cell = kCell;
    g.north = rows * kCell;
    auto ground = [&](int r, int col) {
        const double plane = 100.0 + kSlope * kCell * (rows - r);
        if (col != 2) return plane + 0.1;
        if (r >= 12) return plane;
        return r >= 9 ? 98.9 : plane - 0.8;
    };
    write_grid(dir.file("mask.asc"), g, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("elev.asc"), g, ground);
    std::string chan =
        "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 4\nMAXNODES 8\n"
        "CONNECT 1 2 0\nCONNECT 2 3 1 1\nCONNECT 3 4 1 2\nCONNECT 4 0 1 3\n";
    std::string reach = trapezoid_link(1, 1, 8, rows, 2.0);
    reach.insert(reach.find("NODE 1\n") + 7, "POINTSOURCE FEED\n");
    chan += reach;
    chan += "LINK 2\nDX 10.0\nNODES 1\nLAKE\nMINWSE 98.0\nINITWSE 99.5\nMAXWSE 102.0\nNUMPTS 8\n"
            "9 2 10 2 11 2 8 2 7 2 6 2 5 2 4 2\n";
    chan += "LINK 3\nDX 10.0\nSTRUCTURE\nNUMSTRUCTS 1\nSTRUCTTYPE weir\nCREST_LENGTH 20.0\n"
            "CREST_LOW_ELEV 99.62\nDISCHARGE_COEFF_FORWARD 1.6\n";
    chan += trapezoid_link(4, 12, 5, rows, 2.0);
    write_file(dir.file("valley.chn"), chan);
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS 13\n";
    for (int k = 1; k <= 13; ++k) gst += "NUMNODES 1\n";
    for (int r = 1; r <= 8; ++r) gst += "CELLIJ " + std::to_string(r) + " 2\nLINKNODE 1 " + std::to_string(r) + " 1.0\n";
    for (int r = 12; r <= 16; ++r)
        gst += "CELLIJ " + std::to_string(r) + " 2\nLINKNODE 4 " + std::to_string(r - 11) + " 1.0\n";
    write_file(dir.file("valley.gst"), gst);
    write_file(dir.file("dry.gag"), "EVENT dry\nNRGAG 1\nNRPDS 2\nCOORD 15 80\n"
                                    "RATES 2020 6 1 0 0 0.0\nRATES 2020 6 1 1 0 0.0\n");
    project_file p = valley_project({rows, 3, kCell, 2, kSlope, c.minutes, c.timestep, 0.0, 0});
    p.remove("PRECIP_UNIF").remove("RAIN_INTENSITY").remove("RAIN_DURATION");
    p.card("PRECIP_FILE", "dry.gag").card("SUPER_QUIET");
    char ts[256];
    std::snprintf(ts, sizeof ts, "PLUVO_TS\nFEED\nABSOLUTE\n2020 6 1 0 0 %g\n2020 6 1 0 %d %g\n"
                  "2020 6 1 0 %d 0.0\n2020 6 1 23 0 0.0\nEND_TS\n", c.q, c.feed_minutes, c.q, c.feed_minutes + 1);
    write_file(dir.file("feed.ts"), ts);
    p.card("TIME_SERIES_FILE", "feed.ts");
    p.card("NUM_THREADS", std::to_string(c.threads));
    p.write(dir.file("valley.prj"));

    lake_books b;
    b.ran = run_model_in(
        dir.path(), "valley.prj",
        [&](const run_state& rs) {
            b.fed = rs.vol_stream_point_sources;
            b.outlet = rs.vol_discharge;
            b.error = rs.event_mass_error;
            b.lake_end = rs.lake_volume[1];
            for (int l = 1; l <= rs.links; ++l) {
                const size_t li = static_cast<size_t>(l);
                if (!routed_link(rs.ltype[li])) continue;
                for (int j = 1; j <= rs.nx[li]; ++j) b.held += rs.area(static_cast<size_t>(j), li) * rs.dx[li];
            }
            for (int k = 1; k <= rs.GNUM; ++k) b.surface += rs.ov_depth[static_cast<size_t>(k)] * kCell * kCell;
        },
        [&](const run_state& rs) {
            b.peak_level = std::max(b.peak_level, rs.lake_elev[1]);
            b.taken = std::max(b.taken, rs.og_nx1[1] - rs.nx[1]);
        });
    b.hydrograph = read_file(dir.file("valley.otl"));
    return b;
}

// A weir crest 5 cm and a culvert invert 3 cm under the upstream link's last
// bed pass the head flow: the run ends at 5 and 1 s, the fed water is in the
// outlet or the nodes, the outlet volume moves under 1 % between steps, and
// 8 threads write the same hydrograph as 1.
TEST(StructureBelowUpstreamBed, RunsToTheEndWithClosedBooksAtFiveAndOneSecond) {
    const struct {
        bool culvert;
        double below;   // m
    } cases[] = {{false, 0.05}, {true, 0.03}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.culvert ? "culvert" : "weir");
        run_books at[2];
        const double steps[2] = {5.0, 1.0};
        for (int s = 0; s < 2; ++s) {
            structure_case c;
            c.culvert = k.culvert;
            c.below = k.below;
            c.timestep = steps[s];
            at[s] = run_structure_case(c);
            ASSERT_TRUE(at[s].ran) << "step " << steps[s];
            EXPECT_NEAR(at[s].fed, c.q * c.minutes * 60.0, 1e-6 * c.q * c.minutes * 60.0);
            EXPECT_NEAR(at[s].outlet + at[s].held, at[s].fed, 1e-9 * at[s].fed) << "step " << steps[s];
            EXPECT_NEAR(at[s].error, 0.0, 1e-9);
            EXPECT_GT(at[s].outlet, 0.5 * at[s].fed) << "step " << steps[s];
        }
        EXPECT_NEAR(at[0].outlet, at[1].outlet, 0.01 * at[1].outlet);
        structure_case eight;
        eight.culvert = k.culvert;
        eight.below = k.below;
        eight.threads = 8;
        EXPECT_EQ(run_structure_case(eight).hydrograph, at[0].hydrograph);
    }
}

// A weir 0.3 m above the last bed of a reach that is fed 1 m3/s for 10 min
// and then nothing: after 40 min the pond behind it has drained to its
// crest, within 10 mm (water below the crest cannot pass), at 10, 5 and 1 s.
// The pond is level and the same at every step: its level within 1 mm and
// its water within 1 % of the 0.25 s run (water rocking from node to node
// under a sub-step too long for it used to leave the last node 7.8 mm over
// the crest at 10 s and 7.7 mm under it at 1 s, and the pond's water 3.5 %
// over that of the 0.25 s run at 1 s).
TEST(StructureBelowUpstreamBed, WeirPondEndsAtItsCrest) {
    auto pond_run = [](double step, int threads = 1) {
        structure_case c;
        c.threads = threads;
        c.below = -0.3;
        c.feed_minutes = 10;
        c.minutes = 40;
        c.timestep = step;
        return run_structure_case(c);
    };
    const run_books fine = pond_run(0.25);
    ASSERT_TRUE(fine.ran);
    for (const double step : {10.0, 5.0, 1.0}) {
        const run_books r = pond_run(step);
        ASSERT_TRUE(r.ran) << "step " << step;
        EXPECT_NEAR(r.outlet + r.held, r.fed, 1e-9 * r.fed) << "step " << step;
        EXPECT_NEAR(r.last_level, r.crest, 0.01) << "step " << step;
        EXPECT_NEAR(r.last_level, fine.last_level, 0.001) << "step " << step;
        EXPECT_NEAR(r.pond, fine.pond, 0.01 * fine.pond) << "step " << step;
        if (step == 10.0) {
            EXPECT_EQ(pond_run(step, 8).hydrograph, r.hydrograph);
        }
    }
}

// Writes mask.asc (every cell in the watershed) and elev.asc (ground(row,
// column), m) of a grid of `rows` x 3 cells of `cell` m in `dir`.
template <class Ground>
void write_three_columns(const temp_dir& dir, int rows, double cell, const Ground& ground) {
    grid_spec g;
    g.rows = rows;
    g.cols = 3;
    g.cell = cell;
    g.north = rows * cell;
    write_grid(dir.file("mask.asc"), g, [](int, int) { return 1.0; }, 0);
    write_grid(dir.file("elev.asc"), g, ground);
}

// Writes valley.chn (link `link`, a link block of `rows` nodes, alone),
// valley.gst (node k under the cell of row k, column 2) and dry.gag (no
// rain) in `dir`.
void write_reach_files(const temp_dir& dir, int rows, const std::string& link) {
    write_file(dir.file("valley.chn"), "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 1\nMAXNODES " +
                                           std::to_string(rows) + "\nCONNECT 1 0 0\n" + link);
    std::string gst = "GRIDSTREAMFILE\nSTREAMCELLS " + std::to_string(rows) + "\n";
    for (int k = 1; k <= rows; ++k) gst += "NUMNODES 1\n";
    for (int k = 1; k <= rows; ++k) gst += "CELLIJ " + std::to_string(k) + " 2\nLINKNODE 1 " + std::to_string(k) + " 1.0\n";
    write_file(dir.file("valley.gst"), gst);
    write_file(dir.file("dry.gag"), "EVENT dry\nNRGAG 1\nNRPDS 2\nCOORD 15 80\n"
                                    "RATES 2020 6 1 0 0 0.0\nRATES 2020 6 1 1 0 0.0\n");
}

// A reach of 16 nodes 2 m wide falling 1e-5 m/m under the middle column of
// a dry valley, fed 2 m3/s at its head for 10 min (a POINTSOURCE series),
// 40 min simulated at `timestep` s.
run_books run_flat_reach(double timestep, int threads = 1) {
    temp_dir dir;
    const int rows = 16;
    write_valley_grids(dir, rows, 3);
    std::string link = trapezoid_link(1, 1, rows, rows, 2.0, 1e-5);
    link.insert(link.find("NODE 1\n") + 7, "POINTSOURCE FEED\n");
    write_reach_files(dir, rows, link);
    write_file(dir.file("feed.ts"), "PLUVO_TS\nFEED\nABSOLUTE\n2020 6 1 0 0 2.0\n2020 6 1 0 10 2.0\n"
                                    "2020 6 1 0 11 0.0\n2020 6 1 23 0 0.0\nEND_TS\n");
    project_file p = valley_project({rows, 3, kCell, 2, 1e-5, 40, timestep, 0.0, 0});
    p.remove("PRECIP_UNIF").remove("RAIN_INTENSITY").remove("RAIN_DURATION");
    p.card("PRECIP_FILE", "dry.gag").card("TIME_SERIES_FILE", "feed.ts").card("SUPER_QUIET");
    p.card("NUM_THREADS", std::to_string(threads));
    p.write(dir.file("valley.prj"));
    run_books b;
    b.ran = run_model_in(dir.path(), "valley.prj", [&](const run_state& rs) {
        b.substeps = rs.chan_substeps;
        b.fed = rs.vol_stream_point_sources;
        b.outlet = rs.vol_discharge;
        for (int j = 1; j <= rs.nx[1]; ++j) b.held += rs.area(static_cast<size_t>(j), 1) * rs.dx[1];
    });
    b.hydrograph = read_file(dir.file("valley.otl"));
    return b;
}

// The flat reach's water comes level after the feed stops: at 5 and 1 s
// the run ends (the level faces used to rock node against node until the
// sub-step vanished) with the outlet volume within 1 % of the 0.25 s run and
// the books closed; 8 threads write the same hydrograph as 1.
TEST(FlatReach, LevelWaterSettlesAtEveryStep) {
    const run_books fine = run_flat_reach(0.25);
    ASSERT_TRUE(fine.ran);
    ASSERT_GT(fine.outlet, 0.3 * fine.fed);
    for (const double step : {5.0, 1.0}) {
        const run_books r = run_flat_reach(step);
        ASSERT_TRUE(r.ran) << "step " << step;
        EXPECT_NEAR(r.outlet + r.held, r.fed, 1e-9 * r.fed) << "step " << step;
        EXPECT_NEAR(r.outlet, fine.outlet, 0.01 * fine.outlet) << "step " << step;
    }
    EXPECT_EQ(run_flat_reach(0.25, 8).hydrograph, fine.hydrograph);
}

// Dry tributaries wetted from downstream run at every step from 30 s to
// 0.1 s; the outlet volume lies within 1 % of the 0.25 s run, the books
// close, and 8 threads write the same hydrograph as 1.
TEST(DrySideChannels, BackwaterIntoDryTributariesRunsAtEveryStep) {
    side_channel_case fine_case;
    fine_case.timestep = 0.25;
    const run_books fine = run_side_channels(fine_case);
    ASSERT_TRUE(fine.ran);
    ASSERT_GT(fine.outlet, 0.5 * fine.fed);
    for (const double step : {30.0, 5.0, 1.0, 0.1}) {
        side_channel_case c;
        c.timestep = step;
        const run_books r = run_side_channels(c);
        ASSERT_TRUE(r.ran) << "step " << step;
        EXPECT_NEAR(r.fed, 20.0 * c.minutes * 60.0, 1e-6 * r.fed) << "step " << step;
        EXPECT_NEAR(r.outlet + r.held, r.fed, 1e-9 * r.fed) << "step " << step;
        EXPECT_NEAR(r.outlet, fine.outlet, 0.01 * fine.outlet) << "step " << step;
    }
    side_channel_case eight = fine_case;
    eight.threads = 8;
    EXPECT_EQ(run_side_channels(eight).hydrograph, fine.hydrograph);
}

// Initial water of the lake: its three pit cells 0.6 m deep, m3.
constexpr double kLakeStart = 3 * kCell * kCell * (99.5 - 98.9);

// The lake rises 0.2 m over its crest, takes four or more nodes of the reach
// that feeds it and gives them back as it falls: at 30, 5 and 1 s the run
// ends, the inflow and the lake's first water are in the outlet, the nodes,
// the lake or on the cells (the lateral inflow that reached a node just
// before the lake took it used to vanish: 6.6 m3 of 1230 at 30 s), and the
// lake's peak lies within 1 cm of the 0.5 s run; 8 threads write the same
// hydrograph as 1.
TEST(LakeBackwater, LakeTakingItsInflowReachRunsWithClosedBooks) {
    lake_backwater_case fine_case;
    fine_case.timestep = 0.5;
    const lake_books fine = run_lake_backwater(fine_case);
    ASSERT_TRUE(fine.ran);
    ASSERT_GE(fine.taken, 4);
    for (const double step : {30.0, 5.0, 1.0}) {
        lake_backwater_case c;
        c.timestep = step;
        const lake_books r = run_lake_backwater(c);
        ASSERT_TRUE(r.ran) << "step " << step;
        EXPECT_GE(r.taken, 4) << "step " << step;
        EXPECT_NEAR(r.outlet + r.held + r.lake_end + r.surface, r.fed + kLakeStart, 1e-9 * r.fed)
            << "step " << step;
        EXPECT_NEAR(r.error, 0.0, 1e-9) << "step " << step;
        EXPECT_NEAR(r.peak_level, fine.peak_level, 0.01) << "step " << step;
    }
    lake_backwater_case eight;
    eight.timestep = 5.0;
    const std::string one = run_lake_backwater(eight).hydrograph;
    eight.threads = 8;
    EXPECT_EQ(run_lake_backwater(eight).hydrograph, one);
}

// Column `col` (1: the first location) of the rows of a location
// hydrograph from minute `from` on.
std::vector<double> location_column(const std::string& text, int col, double from) {
    std::vector<double> q;
    std::istringstream rows(text);
    std::string line;
    while (std::getline(rows, line)) {
        std::istringstream in(line);
        double t = 0.0, v = 0.0;
        if (!(in >> t)) continue;
        for (int k = 1; k <= col; ++k) in >> v;
        if (t >= from) q.push_back(v);
    }
    return q;
}

// Both tributaries carry 0.1 m3/s into the junction, whose river backs
// water up them: each mouth lies in near-level water. Its reported
// discharge is the water that passed it since the row before: no
// alternation from minute to minute, and each row from minute 5 on within
// 0.005 m3/s of the 0.25 s run at 30, 10 and 1 s (the flow of the last
// sub-step alone swung between 0.04 and 0.15 m3/s from minute to minute at
// every step); 8 threads write the same rows as 1.
TEST(TributaryMouth, BackwaterMouthReportsASmoothDischarge) {
    side_channel_case fine_case;
    fine_case.timestep = 0.25;
    fine_case.trib_q = 0.1;
    const run_books fine = run_side_channels(fine_case);
    ASSERT_TRUE(fine.ran);
    for (const double step : {30.0, 10.0, 1.0}) {
        side_channel_case c = fine_case;
        c.timestep = step;
        const run_books r = run_side_channels(c);
        ASSERT_TRUE(r.ran) << "step " << step;
        for (const int mouth : {1, 2}) {
            SCOPED_TRACE(mouth == 1 ? "0.3 m tributary" : "3 m tributary");
            const std::vector<double> q = location_column(r.locations, mouth, 5.0);
            const std::vector<double> ref = location_column(fine.locations, mouth, 5.0);
            ASSERT_EQ(q.size(), static_cast<size_t>(c.minutes - 4)) << "step " << step;
            ASSERT_EQ(ref.size(), q.size());
            EXPECT_LT(step_alternation(q, 0.5), 0.01) << "step " << step;
            for (size_t k = 0; k < q.size(); ++k) EXPECT_NEAR(q[k], ref[k], 0.005) << "step " << step << " row " << k;
        }
    }
    side_channel_case eight = fine_case;
    eight.timestep = 10.0;
    const std::string one = run_side_channels(eight).locations;
    eight.threads = 8;
    EXPECT_EQ(run_side_channels(eight).locations, one);
}

// The river rises from 20 to 150 m3/s and falls back in 40 min, backing
// water up the 0.3 m tributary and letting it out again: the flow at the
// tributary's mouth at every step's end stays within 0.25 m3/s of what
// conservation gives over the step (its input less the change of its water)
// and never passes the largest of those by more than a quarter, at 5 and 1 s
// (the face from the river, carried by the river's conveyance, used to swing
// several times the water the tributary could take or give).
TEST(TributaryMouth, NarrowMouthInARisingRiverPassesWhatItsWaterAllows) {
    for (const double step : {5.0, 1.0}) {
        SCOPED_TRACE(step);
        side_channel_case c;
        c.timestep = step;
        c.trib_q = 0.05;
        c.river_peak = 150.0;
        c.minutes = 40;
        const run_books r = run_side_channels(c);
        ASSERT_TRUE(r.ran);
        EXPECT_GT(r.mouth_kept, 0.05);   // the river does back water up the tributary
        EXPECT_LT(r.mouth_off, 0.25);
        EXPECT_LT(r.mouth_largest, 1.25 * r.mouth_kept + 0.05);
    }
}

// A reach of 30 nodes 50 m apart, 30 m wide (side slope 2, Manning n 0.03),
// under the middle column of a dry valley of 50 m cells: 12 nodes falling
// 1e-5 m/m, a rise of 0.3 m over the next 5, then 13 nodes falling 8e-4 m/m
// to the outlet. Its head is fed 2 m3/s, with a wave to 30 m3/s between
// minutes 30 and 120 (a POINTSOURCE series); 150 min simulated. The water
// behind the rise stands almost level.
struct level_reach_books {
    bool ran = false;
    double outlet = 0.0;              // outlet volume, m3
    std::vector<double> end_depth;    // each node's depth at the end, m
    double lowest_flow = 0.0;         // the most negative node flow at the end of any step, m3/s
    std::string hydrograph;
};

level_reach_books run_level_reach(double timestep) {
    temp_dir dir;
    const int rows = 30;
    const double cell = 50.0;   // m
    write_three_columns(dir, rows, cell, [&](int r, int col) {
        return 103.0 + 8e-4 * cell * (rows - r) + 0.1 * std::abs(col - 2);
    });
    std::string link = "LINK 1\nDX " + fixed(cell) + "\nNODES " + std::to_string(rows + 1) +
                       "\nTRAPEZOID\nMANNINGS_N 0.03\n";
    double bed = 100.0;
    for (int p = 1; p <= rows + 1; ++p) {
        link += "NODE " + std::to_string(p) + "\n";
        if (p == 1) link += "POINTSOURCE FEED\n";
        link += "ELEV " + fixed(bed, 8) + "\n";
        if (p == 1) link += "XSEC\nBOTTOM_WIDTH 30.0\nSIDE_SLOPE 2.0\nBANKFULL_DEPTH 5.0\n";
        bed += p <= 12 ? -1e-5 * cell : (p <= 17 ? 0.06 : -8e-4 * cell);
    }
    write_reach_files(dir, rows, link);
    write_file(dir.file("feed.ts"), "PLUVO_TS\nFEED\nABSOLUTE\n2020 6 1 0 0 2.0\n2020 6 1 0 30 2.0\n"
                                    "2020 6 1 1 0 30.0\n2020 6 1 2 0 2.0\n2020 6 1 23 0 2.0\nEND_TS\n");
    project_file p = valley_project({rows, 3, cell, 2, 8e-4, 150, timestep, 0.0, 0});
    p.remove("PRECIP_UNIF").remove("RAIN_INTENSITY").remove("RAIN_DURATION");
    p.card("PRECIP_FILE", "dry.gag").card("TIME_SERIES_FILE", "feed.ts").card("SUPER_QUIET");
    p.write(dir.file("valley.prj"));
    level_reach_books b;
    b.ran = run_model_in(
        dir.path(), "valley.prj",
        [&](const run_state& rs) {
            b.outlet = rs.vol_discharge;
            for (int j = 1; j <= rs.nx[1]; ++j) b.end_depth.push_back(rs.chan_node_depth(static_cast<size_t>(j), 1));
        },
        [&](const run_state& rs) {
            for (int j = 1; j <= rs.nx[1]; ++j) b.lowest_flow = std::min(b.lowest_flow, rs.qp(static_cast<size_t>(j), 1));
        });
    b.hydrograph = read_file(dir.file("valley.otl"));
    return b;
}

// The water behind the rise converges: at 5 and 1 s every node's end depth
// lies within 2 % and the outlet volume within 1 % of the 0.25 s run, and no
// node flow runs upstream (below -0.01 m3/s) at any step. (Flat faces used to have
// their flow capped by a share of the level difference per sub-step: the
// water behind the rise stood 3.5 % too deep at 5 s.)
TEST(FlatReach, WaterBehindARiseConvergesWithoutRunningUpstream) {
    const level_reach_books fine = run_level_reach(0.25);
    ASSERT_TRUE(fine.ran);
    EXPECT_GE(fine.lowest_flow, -0.01);
    for (const double step : {5.0, 1.0}) {
        SCOPED_TRACE(step);
        const level_reach_books r = run_level_reach(step);
        ASSERT_TRUE(r.ran);
        ASSERT_EQ(r.end_depth.size(), fine.end_depth.size());
        for (size_t k = 0; k < r.end_depth.size(); ++k)
            EXPECT_NEAR(r.end_depth[k], fine.end_depth[k], 0.02 * fine.end_depth[k]) << "node " << k + 1;
        EXPECT_NEAR(r.outlet, fine.outlet, 0.01 * fine.outlet);
        EXPECT_GE(r.lowest_flow, -0.01);
    }
}

// A closed basin: lake link 2 is the network's last link, a pit of 24 cells
// of 10 m whose level starts 1.6 m above the end of the 10-node reach that
// feeds it (link 1, 20 m nodes, 2 m wide, one stream cell; the other cells'
// ground lies above every level the water reaches). The reach is fed 0.05
// m3/s, rising to 3 m3/s at minute 40 and back to 0.05 at minute 100: it
// ponds behind the lake (a lake never flows back up a link) until it
// overtops it. At 5 and 1 s the run goes to its end with closed books, and
// the ponded reach carries the water down, never more than a quarter over
// its largest inflow, never up (its level water used to rock node against
// node at up to 100 m3/s either way).
TEST(LakeBackwater, ClosedBasinPondingItsInflowReachNeitherRocksNorRunsUpstream) {
    for (const double step : {5.0, 1.0}) {
        SCOPED_TRACE(step);
        temp_dir dir;
        const int rows = 16;
        write_three_columns(dir, rows, kCell, [&](int r, int col) {
            return r >= 9 ? 98.5 : 103.0 + kSlope * kCell * (rows - r) + 0.1 * std::abs(col - 2);
        });
        std::string pit;   // the lake's cells: rows 9 to 16, every column, 10 pairs a line
        for (int k = 0; k < 24; ++k)
            pit += std::to_string(9 + k / 3) + " " + std::to_string(1 + k % 3) + (k % 10 == 9 ? "\n" : " ");
        std::string reach = "LINK 1\nDX 20.0\nNODES 11\nTRAPEZOID\nMANNINGS_N 0.035\n";
        for (int p = 1; p <= 11; ++p) {
            reach += "NODE " + std::to_string(p) + "\n";
            if (p == 1) reach += "POINTSOURCE FEED\n";
            reach += "ELEV " + fixed(99.6 - 0.04 * (p - 1), 8) + "\n";
            if (p == 1) reach += "XSEC\nBOTTOM_WIDTH 2.0\nSIDE_SLOPE 1.0\nBANKFULL_DEPTH 1.5\n";
        }
        write_file(dir.file("valley.chn"),
                   "PLUVO_CHAN\nALPHA 1.0\nBETA 1.0\nTHETA 1.0\nLINKS 2\nMAXNODES 10\nCONNECT 1 2 0\n"
                   "CONNECT 2 0 1 1\n" + reach +
                   "LINK 2\nDX 10.0\nNODES 1\nLAKE\nMINWSE 98.0\nINITWSE 101.0\nMAXWSE 104.0\nNUMPTS 24\n" +
                   pit + "\n");
        write_file(dir.file("valley.gst"), "GRIDSTREAMFILE\nSTREAMCELLS 1\nNUMNODES 1\nCELLIJ 8 2\nLINKNODE 1 10 1.0\n");
        write_file(dir.file("dry.gag"), "EVENT dry\nNRGAG 1\nNRPDS 2\nCOORD 15 80\n"
                                        "RATES 2020 6 1 0 0 0.0\nRATES 2020 6 1 1 0 0.0\n");
        write_file(dir.file("feed.ts"), "PLUVO_TS\nFEED\nABSOLUTE\n2020 6 1 0 0 0.05\n2020 6 1 0 10 0.05\n"
                                        "2020 6 1 0 40 3.0\n2020 6 1 1 40 0.05\n2020 6 1 23 0 0.05\nEND_TS\n");
        project_file p = valley_project({rows, 3, kCell, 2, kSlope, 240, step, 0.0, 0});
        p.remove("PRECIP_UNIF").remove("RAIN_INTENSITY").remove("RAIN_DURATION");
        p.card("PRECIP_FILE", "dry.gag").card("TIME_SERIES_FILE", "feed.ts").card("SUPER_QUIET");
        p.write(dir.file("valley.prj"));
        double error = 1.0, lowest = 0.0, highest = 0.0;   // -, m3/s, m3/s
        const bool ran = run_model_in(
            dir.path(), "valley.prj", [&](const run_state& rs) { error = rs.event_mass_error; },
            [&](const run_state& rs) {
                for (int j = 1; j <= rs.nx[1]; ++j) {
                    lowest = std::min(lowest, rs.qp(static_cast<size_t>(j), 1));
                    highest = std::max(highest, rs.qp(static_cast<size_t>(j), 1));
                }
            });
        ASSERT_TRUE(ran);
        EXPECT_NEAR(error, 0.0, 1e-9);
        EXPECT_GE(lowest, -0.01);
        EXPECT_LE(highest, 1.25 * 3.0);
    }
}

}  // namespace
