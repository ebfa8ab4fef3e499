// Constituents in long-term runs at long steps: a small valley with a
// permeable soil under three rain events that carry a tracer at one
// concentration, run at steps from a minute to an hour.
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

constexpr double kC = 7.25;   // g/m3 of the tracer in every rain
constexpr int kRows = 4, kHalfWidth = 1, kDays = 4;
constexpr double kCell = 100.0;   // m

// Hourly records of kDays days from 2001-11-01 at 60 F, or with `snow` at
// 25 F on the first two days.
std::string kev_records(bool snow) {
    std::string s;
    char line[128];
    for (int h = 0; h < kDays * 24; ++h) {
        const bool sun = h % 24 >= 7 && h % 24 <= 17;
        std::snprintf(line, sizeof line, "2001 11 %d %d 29.92 60 40 6 %d %.1f %.1f\n", h / 24 + 1, h % 24,
                      snow && h < 48 ? 25 : 60, sun ? 300.0 : 0.0, sun ? 450.0 : 0.0);
        s += line;
    }
    return s;
}

// A rain event on each of the first three days from 06:00: 20 mm/h, then
// 10 mm/h for an hour each.
std::string rain_events() {
    std::string rain;
    char line[128];
    for (int e = 0; e < 3; ++e) {
        rain += "EVENT e" + std::to_string(e + 1) + "\nNRGAG 1\nNRPDS 3\nCOORD 150 200\n";
        const double rates[3] = {20.0, 10.0, 0.0};   // mm/h
        for (int k = 0; k < 3; ++k) {
            std::snprintf(line, sizeof line, "RATES 2001 11 %d %d 0 %.1f\n", e + 1, 6 + k, rates[k]);
            rain += line;
        }
    }
    return rain;
}

// The valley's Richards soil: one soil of three layers.
const char* kSoil =
    "1\n0\n1\n0.2 0.12 70 0.1\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";

struct tracer_run {
    constituent_balance books;   // whole run, kg
    double precip_water = 0.0;   // m3 of precipitation (rain and snowfall)
    double pack_water = 0.0;     // m3 of water in the packs at the end (SWE and melt still to release)
    double pack_mass = 0.0;      // g of tracer in the packs at the end
    double melt = 0.0;           // m3 of melt that reached the surface
    double worst_cell = 0.0;     // largest |C / kC - 1| of a wet cell after any step
    double worst_node = 0.0;     // of a channel node holding water
    std::vector<double> masses;  // every step's cell and node masses, g
    std::vector<double> flows;   // every step's outlet discharge, m3/s
    bool ran = false;
};

// Where the tracer is carried.
enum class carried { none, overland, overland_and_channel };

// `richards`: the valley's Richards columns, else Green-Ampt redistribution
// soils of 5 mm/h. `columns`: the contaminant table's eight values
// (dispersion, decay per day, ...); `where`: none runs the valley without
// the contaminant table and transport cards.
tracer_run run_valley(int timestep, const char* snow_model, int threads, bool richards,
                      const char* columns = "0 0 0 0 0 0 0 0", carried where = carried::overland_and_channel) {
    const bool tracer = where != carried::none;
    temp_dir dir;
    const bool snow = snow_model[0] != '\0';
    project_file p = long_term_valley_project(
        dir.path(), {kRows, kHalfWidth, kCell, kDays, kSoil, kev_records(snow), rain_events()});
    grid_spec g;
    g.rows = kRows;
    g.cols = 2 * kHalfWidth + 1;
    g.cell = kCell;
    g.north = kRows * kCell;
    if (tracer) {
        conc_e2e::write_contaminant_table(dir.path(), g, fixed(kC, 2), columns, "tracer");
        p.card("MAPPING_TABLE", "table.cmt").card("OV_CON_TRANS");
        if (where == carried::overland_and_channel) p.card("CHAN_CON_TRANS");
    }
    if (snow) p.card(snow_model);
    if (!richards) use_redistribution_soils(p, dir.path(), kRows, g.cols, kCell, 0.5);
    p.remove("TIMESTEP").card("TIMESTEP", std::to_string(timestep));
    p.card("NUM_THREADS", std::to_string(threads));
    p.write(dir.file("valley.prj"));
    tracer_run out;
    const double area = kCell * kCell;   // m2
    out.ran = run_model_in(
        dir.path(), "valley.prj",
        [&](const run_state& rs) {
            if (tracer) out.books = compute_constituent_balance(rs, 1);
            out.precip_water = rs.vol_precip;
            out.melt = rs.vol_snow_melt;
            for (int j = 1; j <= rs.GNUM && snow; ++j) {
                out.pack_water += snow_cell_water(rs, static_cast<size_t>(j)) * area;   // SWE and melt to release
                out.pack_mass += rs.con.snow[1][static_cast<size_t>(j)];
            }
        },
        [&](const run_state& rs) {
            out.flows.push_back(rs.outlet_flow);
            if (!tracer) return;
            out.masses.insert(out.masses.end(), rs.con.mass[1].begin(), rs.con.mass[1].end());
            const bool nodes = where == carried::overland_and_channel;
            if (nodes) out.masses.insert(out.masses.end(), rs.con_chan.mass[1].begin(), rs.con_chan.mass[1].end());
            // Between events the water left standing evaporates and leaves
            // its mass: the checks hold in the events, the channel's in the
            // first (the later ones start from the water the dry spell
            // concentrated).
            if (!rs.event_active) return;
            for (int j = 1; j <= rs.GNUM; ++j) {
                if (!(rs.ov_depth[static_cast<size_t>(j)] > 1e-6)) continue;
                const double dev = std::fabs(rs.con.conc[1][static_cast<size_t>(j)] / kC - 1.0);
                out.worst_cell = std::max(out.worst_cell, dev);
            }
            for (int k = 1; nodes && k <= rs.nx[1] && rs.time - rs.julian_start < 1.0; ++k) {
                if (!(rs.area(static_cast<size_t>(k), 1) * rs.dx[1] > 0.1)) continue;
                const double c = rs.con_chan.conc[1][static_cast<size_t>(rs.con_chan.stride + k)];
                out.worst_node = std::max(out.worst_node, std::fabs(c / kC - 1.0));
            }
        });
    return out;
}

}  // namespace

// Reference: every precipitation carries kC and no process of the fixture
// takes water from the surface or the channel without its mass while an
// event runs. So at every step from 60 s to an hour over Green-Ampt
// redistribution soils, and at 900 s and an hour over Richards columns
// (parts of 60 s), with and without a snow pack (NWSRFS melt: the first two
// events fall as snow, the third as rain on a melting pack):
// - the books close (1e-6 of the rain's mass) and no mass is made by raising
//   negative masses to zero (a balance that closes because that term is
//   booked on both sides is not closed): none over the redistribution soils,
//   under 1e-3 of the rain's mass over the columns;
// - every wet cell after every step of an event, and every channel node
//   holding water in the first event, is at kC (1e-9);
// - the tracer that fell, the books' rain input, is kC times the
//   precipitation (1e-9), whatever share of the snowfall has melted: what
//   the surface received (rain and melt) plus what the packs still hold, the
//   packs at kC of their snow water, and the melt's tracer reached the
//   surface (the melt water was more than a tenth of the snowfall).
// At 900 s eight threads give every step's cell and node masses of one.
TEST(LongTermConstituents, MoveWithTheirWaterAtLongSteps) {
    const struct {
        bool richards;
        int step;       // s
        double made;    // largest mass raised from negative, share of the rain's
    } cases[] = {{false, 60, 1e-6}, {false, 900, 1e-6}, {false, 3600, 1e-6}, {true, 60, 1e-6}, {true, 900, 1e-6}, {true, 3600, 1e-6}};
    std::vector<double> one_thread;
    for (const auto& k : cases) {
        for (const char* model : {"", "NWSRFS_SNOW"}) {
            SCOPED_TRACE(testing::Message() << (k.richards ? "Richards" : "redistribution") << ", TIMESTEP "
                                            << k.step << " " << model);
            const tracer_run r = run_valley(k.step, model, 1, k.richards);
            ASSERT_TRUE(r.ran);
            const constituent_balance& b = r.books;
            const double fell = kC * r.precip_water / 1000.0;   // kg
            ASSERT_GT(b.rain, 0.0);
            EXPECT_NEAR(b.residual, 0.0, 1e-6 * b.rain);
            EXPECT_LT(b.made, k.made * b.rain);
            EXPECT_LT(r.worst_cell, 1e-9);
            EXPECT_LT(r.worst_node, 1e-9);
            EXPECT_NEAR(b.rain, fell, 1e-9 * fell);
            EXPECT_NEAR(b.snow * 1000.0, r.pack_mass, 1e-9 * fell * 1000.0);
            EXPECT_NEAR(r.pack_mass, kC * r.pack_water, 1e-9 * fell * 1000.0);
            if (model[0] != '\0') {
                EXPECT_GT(r.melt, 0.1 * (r.melt + r.pack_water));
                EXPECT_NEAR((b.rain - b.snow) * 1000.0, kC * (r.precip_water - r.pack_water), 1e-9 * fell * 1000.0);
            }
            if (!k.richards && k.step == 900 && model[0] != '\0') one_thread = r.masses;
        }
    }
    ASSERT_FALSE(one_thread.empty());
    EXPECT_TRUE(run_valley(900, "NWSRFS_SNOW", 8, false).masses == one_thread);
}

// A tracer that decays at 2 per day over the redistribution soils (parts of
// 10 s) decays the same mass at 60, 900 and 3600 s steps as at 10 s, within
// 1 %, with the books closed: decay acts over each part of a long step at
// the water the part leaves (over the whole step at the water of its end it
// took what the step's first parts had already carried off or soaked in).
TEST(LongTermConstituents, DecayConvergesAtLongSteps) {
    const char* decaying = "0 2 0 0 0 0 0 0";
    const tracer_run fine = run_valley(10, "", 1, false, decaying);
    ASSERT_TRUE(fine.ran);
    ASSERT_GT(fine.books.decayed, 1e-3 * fine.books.rain);
    for (int step : {60, 900, 3600}) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << step);
        const tracer_run r = run_valley(step, "", 1, false, decaying);
        ASSERT_TRUE(r.ran);
        EXPECT_NEAR(r.books.residual, 0.0, 1e-6 * r.books.rain);
        EXPECT_NEAR(r.books.decayed / fine.books.decayed, 1.0, 0.01)
            << r.books.decayed << " kg against " << fine.books.decayed << " kg at 10 s";
    }
}

// The water answer is the same whatever the water carries: the outlet
// discharge of every step at 900 s is the same to the bit without a tracer,
// with one carried over the surface and with one carried over the surface
// and in the channel, over either soil, with the tracer's books closed, the
// wet cells at the rain's concentration and, carried in the channel, the
// wet nodes of the first event at it too.
TEST(LongTermConstituents, BanksTakeTheSameWaterWithATracer) {
    const struct {
        bool richards;
        carried where;
    } cases[] = {{false, carried::overland},
                 {true, carried::overland},
                 {false, carried::overland_and_channel},
                 {true, carried::overland_and_channel}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << (k.richards ? "Richards" : "redistribution")
                                        << (k.where == carried::overland ? ", overland" : ", overland and channel"));
        const tracer_run plain = run_valley(900, "", 1, k.richards, "0 0 0 0 0 0 0 0", carried::none);
        const tracer_run traced = run_valley(900, "", 1, k.richards, "0 0 0 0 0 0 0 0", k.where);
        ASSERT_TRUE(plain.ran && traced.ran);
        ASSERT_EQ(plain.flows.size(), traced.flows.size());
        const double peak = *std::max_element(plain.flows.begin(), plain.flows.end());   // m3/s
        ASSERT_GT(peak, 0.0);
        size_t differ = 0;   // steps whose outlet discharge differs
        double worst = 0.0;  // m3/s
        for (size_t s = 0; s < plain.flows.size(); ++s) {
            if (traced.flows[s] != plain.flows[s]) ++differ;
            worst = std::max(worst, std::fabs(traced.flows[s] - plain.flows[s]));
        }
        EXPECT_EQ(differ, 0u) << "largest difference " << worst << " m3/s, peak " << peak << " m3/s";
        ASSERT_GT(traced.books.rain, 0.0);
        EXPECT_NEAR(traced.books.residual, 0.0, 1e-6 * traced.books.rain);
        EXPECT_LT(traced.worst_cell, 1e-9);
        EXPECT_LT(traced.worst_node, 1e-9);
    }
}
