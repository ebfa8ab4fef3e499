// Long-term model steps: every soil, with or without a snow pack and a
// solved aquifer, runs at any step up to the hour; only a surface whose
// overland step is taken whole (so that the soil cannot share it in parts)
// refuses a step longer than the soil's part at start-up: exit status 1, a
// message naming TIMESTEP, the cards, the step asked, why, and the longest
// step, and every file of the folder as it was. A small valley (3 x 3 cells
// of 30 m, four hours from midnight, one shower at 01:00).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "fixture.h"
#include "pluvo_test.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 3;
constexpr int kHalfWidth = 1;
constexpr int kCols = 2 * kHalfWidth + 1;
constexpr double kCell = 30.0;   // m

// A day of hourly KEV records at `temp_f` degrees F (32 F = 0 C).
std::string kev_day(int temp_f) {
    std::string s;
    char line[128];
    for (int h = 0; h < 24; ++h) {
        std::snprintf(line, sizeof line, "2002 3 1 %d 29.92 55 30 5 %d 0.0 0.0\n", h, temp_f);
        s += line;
    }
    return s;
}

const char* kRain = "EVENT shower\nNRGAG 1\nNRPDS 2\nCOORD 45 45\n"
                    "RATES 2002 3 1 1 0 6.0\nRATES 2002 3 1 1 30 0.0\n";

const char* kRichardsSoil =
    "1\n0\n1\n0.2 0.12 70 0.1\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n"
    "2.0 0.287 0.075 0.09985 0.08 0.15 20 36.936 3.96 1.175e6 4.74 2\n";

enum class soil { redistribution, layered, richards };

struct limit_case {
    const char* name;
    soil kind;
    const char* pack;     // pack card, "" for none
    bool cold;            // records below freezing (snow may fall without a pack card)
    bool aquifer;         // GW_SIMULATION under the valley
    double longest;       // longest step held, s (0: every step up to the hour)
    const char* cards;    // the cards the refusal names
    const char* surface = "";   // a card that keeps the overland step whole, "" for none
};

// Writes the valley of `c` at TIMESTEP `step` s into `dir`.
void write_case(const temp_dir& dir, const limit_case& c, double step) {
    project_file p = long_term_valley_project(dir.path(), {kRows, kHalfWidth, kCell, 1, kRichardsSoil,
                                                           kev_day(c.cold ? 25 : 50), kRain});
    if (c.kind == soil::redistribution) {
        use_redistribution_soils(p, dir.path(), kRows, kCols, kCell);
    } else if (c.kind == soil::layered) {
        use_layered_soils(p, dir.path());
    }
    if (*c.pack) p.card(c.pack).card("INIT_SWE_DEPTH", "0.005");
    if (c.aquifer) {
        grid_spec g;
        g.rows = kRows;
        g.cols = kCols;
        g.cell = kCell;
        g.north = kRows * kCell;
        auto below = [](double depth) {
            return [depth](int r, int col) {
                return 100.0 + 0.005 * kCell * (kRows - r) + 0.01 * kCell * std::abs(col - (kHalfWidth + 1)) -
                       depth;
            };
        };
        write_grid(dir.file("wt.asc"), g, below(1.0), 6);
        write_grid(dir.file("bottom.asc"), g, below(5.0), 6);
        write_grid(dir.file("gwbound.asc"), g, [](int, int col) { return col == kHalfWidth + 1 ? 4.0 : 1.0; }, 0);
        p.card("WATER_TABLE", "wt.asc").card("GW_SIMULATION").card("AQUIFER_BOTTOM", "bottom.asc");
        p.card("GW_BOUNDFILE", "gwbound.asc").card("GW_UNIF_HYCOND", "3.6").card("GW_UNIF_POROSITY", "0.3");
        p.card("GW_RELAX_COEFF", "1.2").card("GW_LSOR_CON", "1e-10").card("GW_TIMESTEP", "600");
        p.card("K_RIVER", "0.36").card("M_RIVER", "0.5").card("STREAM_LOSS");
    }
    if (*c.surface) p.card(c.surface);
    p.remove("TOT_TIME").card("TOT_TIME", "240");
    p.remove("TIMESTEP").card("TIMESTEP", fixed(step, 0));
    p.write(dir.file("valley.prj"));
}

// Every file below `dir` with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files[e.path().string()] = read_file(e.path().string());
    }
    return files;
}

}  // namespace

// No soil, pack or aquifer refuses a step: each runs at the hour's step.
// A surface that keeps the overland step whole runs at the soil's part (10 s
// Green-Ampt, 15 s Richards) and is refused one second longer, with the
// message and the outputs of the run before as they were. (A table of
// longest steps measured on one valley used to refuse the soils over an
// aquifer above 900 s, Richards columns over one above 60 s and under snow
// without a pack card above 1800 s.)
TEST(StepLimits, OnlyASurfaceKeepingTheOverlandStepWholeRefusesALongStep) {
    const limit_case cases[] = {
        {"redistribution, snow without a pack", soil::redistribution, "", true, false, 0, ""},
        {"redistribution, temperature index", soil::redistribution, "NWSRFS_SNOW", true, false, 0, ""},
        {"redistribution, hybrid, aquifer", soil::redistribution, "EB_NWSRFS_SNOW", true, true, 0, ""},
        {"layered, aquifer", soil::layered, "", false, true, 0, ""},
        {"layered, hybrid", soil::layered, "EB_NWSRFS_SNOW", true, false, 0, ""},
        {"Richards, snow without a pack", soil::richards, "", true, false, 0, ""},
        {"Richards, snow without a pack, aquifer", soil::richards, "", true, true, 0, ""},
        {"Richards, aquifer", soil::richards, "", false, true, 0, ""},
        // A surface whose overland step is taken whole: no longer than the
        // soil's parts with the overland flow (10 s Green-Ampt, 15 s Richards).
        {"redistribution, overland backwater", soil::redistribution, "", false, false, 10,
         "INF_REDIST with OVERLAND_BACKWATER", "OVERLAND_BACKWATER"},
        {"layered, overbank flow", soil::layered, "", false, false, 10, "INF_LAYERED_SOIL with OVERBANK_FLOW",
         "OVERBANK_FLOW"},
        {"Richards, overbank flow, aquifer", soil::richards, "", false, true, 15,
         "INF_RICHARDS with OVERBANK_FLOW", "OVERBANK_FLOW"},
    };
    for (const limit_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        const double held = c.longest > 0.0 ? c.longest : 3600.0;
        write_case(dir, c, held);
        const run_result ok = run_pluvo({"valley.prj"}, dir.path());
        ASSERT_EQ(ok.status, 0) << ok.out << ok.err;
        ASSERT_TRUE(file_exists(dir.file("valley.sum")));
        if (c.longest <= 0.0) continue;

        write_case(dir, c, held + 1.0);
        const std::map<std::string, std::string> before = snapshot(dir.path());
        const run_result r = run_pluvo({"valley.prj"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string asked = fixed(held + 1.0, 0);
        const std::string limit = fixed(held, 0);
        EXPECT_NE(r.out.find("model time step of " + asked + " s (card TIMESTEP)"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(c.cards), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("the overland flow takes each model step whole"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Give a TIMESTEP of " + limit + " s or less"), std::string::npos) << r.out;
        EXPECT_TRUE(snapshot(dir.path()) == before) << "a refused run changed the files of its folder";
    }
}
