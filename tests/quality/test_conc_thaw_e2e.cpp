// A tracer in the rain of a long-term run over a thawing pack: a valley of
// 9 x 7 cells of 40 m with a channel, 15 mm of snow water at the start,
// NWSRFS melt, Green-Ampt redistribution soils, a week of records from two
// cold days to mild ones, three events (the first falls as snow).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "conc_e2e_support.h"
#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "quality/constituent_setup.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

constexpr double kC = 31415.9265;   // g/m3 of the tracer in the rain
constexpr int kRows = 9, kHalfWidth = 3, kCols = 2 * kHalfWidth + 1, kDays = 7;
constexpr double kCell = 40.0;   // m

// Hourly records from 2021-03-10: the day's mean air temperature rises from
// 25 F over the first two days to 53 F from the fourth, 9 F either side of
// it over the day (warmest at 15:00).
std::string kev_records() {
    std::string s;
    char line[128];
    const double means[kDays] = {25, 25, 37, 50, 53, 53, 53};   // F
    for (int h = 0; h < kDays * 24; ++h) {
        const int d = h / 24, hour = h % 24;
        const double t = means[d] + (d < 2 ? 5.0 : 9.0) * std::cos((hour - 15) * 3.14159265358979 / 12.0);
        const bool sun = hour >= 7 && hour <= 17;
        std::snprintf(line, sizeof line, "2021 3 %d %d 29.65 60 40 6 %.0f %.1f %.1f\n", 10 + d, hour, t,
                      sun ? 300.0 : 0.0, sun ? 450.0 : 0.0);
        s += line;
    }
    return s;
}

// Snow on the first day from 14:20, rain on the fourth morning and the
// sixth afternoon, mm/h.
const char* kRain =
    "EVENT snowfall\nNRGAG 1\nNRPDS 3\nCOORD 140 180\n"
    "RATES 2021 3 10 14 20 3.0\nRATES 2021 3 10 16 0 4.0\nRATES 2021 3 10 19 40 0.0\n"
    "EVENT morning\nNRGAG 1\nNRPDS 3\nCOORD 140 180\n"
    "RATES 2021 3 13 9 0 6.0\nRATES 2021 3 13 10 30 9.0\nRATES 2021 3 13 12 0 0.0\n"
    "EVENT burst\nNRGAG 1\nNRPDS 3\nCOORD 140 180\n"
    "RATES 2021 3 15 15 30 12.0\nRATES 2021 3 15 16 10 5.0\nRATES 2021 3 15 17 0 0.0\n";

struct thaw_run {
    bool ran = false;
    constituent_balance books;   // kg
    double precip_water = 0.0;   // m3
};

thaw_run run_valley(double timestep) {
    temp_dir dir;
    project_file p = long_term_valley_project(dir.path(), {kRows, kHalfWidth, kCell, kDays, "", kev_records(), kRain});
    use_redistribution_soils(p, dir.path(), kRows, kCols, kCell, 0.6);
    grid_spec g;
    g.rows = kRows;
    g.cols = kCols;
    g.cell = kCell;
    g.north = kRows * kCell;
    write_grid(dir.file("swe.asc"), g, [](int, int) { return 0.015; }, 4);
    p.card("INIT_SWE_DEPTH", "swe.asc").card("NWSRFS_SNOW").card("SOIL_MOIST_DEPTH", "0.8");
    p.card("NWSRFS_MF_MIN", "0.6").card("NWSRFS_MF_MAX", "1.4");
    p.remove("LATITUDE").remove("LONGITUDE").card("LATITUDE", "44").card("LONGITUDE", "110");
    conc_e2e::write_contaminant_table(dir.path(), g, fixed(kC, 4), "0 0 0 0 0 0 0 0", "tracer");
    p.card("MAPPING_TABLE", "table.cmt").card("OV_CON_TRANS").card("CHAN_CON_TRANS");
    p.remove("TIMESTEP").card("TIMESTEP", fixed(timestep, 0));
    p.write(dir.file("valley.prj"));
    thaw_run out;
    out.ran = run_model_in(dir.path(), "valley.prj", [&](const run_state& rs) {
        out.books = compute_constituent_balance(rs, 1);
        out.precip_water = rs.vol_precip;
    });
    return out;
}

}  // namespace

// Reference: conservation. At 7, 60 and 900 s the rain's tracer as the
// books take it in is kC times the precipitation (1e-9) and the books close
// (1e-6 of it) with nothing raised from negative. Where a long step takes
// the soil in parts, the rain's load came with the water the cell gained
// since the soil's last step; a cell whose water fell in between (the flow
// took more of the pack's melt than the rain brought) got none of it: at
// 60 s 407 kg of the 172,059 kg that fell never entered the books.
TEST(ThawTracer, RainInputIsTheSameAtEveryStep) {
    for (double step : {7.0, 60.0, 900.0}) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << step);
        const thaw_run r = run_valley(step);
        ASSERT_TRUE(r.ran);
        const constituent_balance& b = r.books;
        const double fell = kC * r.precip_water / 1000.0;   // kg
        EXPECT_NEAR(b.rain, fell, 1e-9 * fell);
        EXPECT_NEAR(b.residual, 0.0, 1e-6 * fell);
        EXPECT_LT(std::fabs(b.made), 1e-6 * fell);
    }
}
