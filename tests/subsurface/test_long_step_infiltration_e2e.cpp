// Green-Ampt with redistribution in a long-term run at long steps: three
// rain events on a small permeable slope give the same runoff and
// infiltration at any TIMESTEP the program accepts as at 3 s. Water that
// stands within a long step runs off and infiltrates in parts short enough
// for its own processes instead of standing on the soil for the whole step.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

constexpr int kRows = 5;
constexpr int kCols = 4;
constexpr double kCell = 50.0;   // m
constexpr int kDays = 4;

struct step_run {
    double discharge = 0.0;     // m3 at the outlet over the run
    double infiltrated = 0.0;   // m3 over the run
    double et = 0.0;            // m3 of evapotranspiration over the run
    std::string files;          // hydrograph and evap_out
};

// The slope (1 % to the south) with redistribution soils of Ks 5 mm/h and
// hourly weather; a rain event on each of the first three days: 20 mm/h,
// then 10 mm/h, from 06:00. Run at `timestep` s.
step_run run_slope(int timestep, int threads = 1) {
    temp_dir dir;
    std::string hmet, rain;
    char line[128];
    for (int h = 0; h < kDays * 24; ++h) {
        const double sun = (h % 24 >= 7 && h % 24 <= 17) ? 300.0 : 0.0;   // radiation of the record
        std::snprintf(line, sizeof line, "2001 11 %d %d 29.92 60 40 6 50 %.1f %.1f\n", h / 24 + 1,
                      h % 24, sun, 1.5 * sun);
        hmet += line;
    }
    for (int e = 0; e < 3; ++e) {
        rain += "EVENT e" + std::to_string(e + 1) + "\nNRGAG 1\nNRPDS 3\nCOORD 100 100\n";
        const double rates[3] = {20.0, 10.0, 0.0};   // mm/h
        for (int k = 0; k < 3; ++k) {
            std::snprintf(line, sizeof line, "RATES 2001 11 %d %d 0 %.1f\n", e + 1, 6 + k, rates[k]);
            rain += line;
        }
    }
    write_file(dir.file("hmet.kev"), hmet);
    write_file(dir.file("rain.gag"), rain);
    project_file p;
    write_long_term_slope(dir.path(), kRows, kCols, kCell, 0.5, 0.2, kDays, std::to_string(timestep), p);
    p.card("INF_REDIST").card("SOIL_MOIST_DEPTH", "1.0");
    p.card("NUM_THREADS", std::to_string(threads)).card("SUPER_QUIET");
    p.write(dir.file("slope.prj"));
    const run_result r = run_pluvo({"slope.prj"}, dir.path(), "", {parallel_from_cells_env(4)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string s = read_file(dir.file("summ.out"));
    step_run out;
    const std::vector<double> v = numbers_after_last(s, "Long-term volumes (m3):", 3);
    if (v.size() == 3u) {
        out.discharge = v[1];
        out.et = v[2];
    }
    out.infiltrated = number_in_summary(s, "Total amount of infiltration=");
    out.files = read_file(dir.file("outlet.hyd")) + "\n--\n" + read_file(dir.file("evap_out"));
    return out;
}

}  // namespace

TEST(LongStepInfiltration, RedistributionSoilsGiveTheShortStepAnswerAtAnyStep) {
    const step_run reference = run_slope(3);
    ASSERT_GT(reference.discharge, 0.01 * 3 * 0.03 * kRows * kCols * kCell * kCell)
        << "the 20 mm/h hours run off";
    ASSERT_GT(reference.infiltrated, 0.5 * 3 * 0.03 * kRows * kCols * kCell * kCell);
    for (int step : {60, 420, 900, 1800, 3600}) {
        SCOPED_TRACE(testing::Message() << "TIMESTEP " << step);
        const step_run r = run_slope(step);
        EXPECT_NEAR(r.discharge, reference.discharge, 0.01 * reference.discharge);
        EXPECT_NEAR(r.infiltrated, reference.infiltrated, 0.01 * reference.infiltrated);
        EXPECT_NEAR(r.et, reference.et, 0.01 * reference.et);
    }
    // The parts of a long step come out the same on any thread count.
    EXPECT_EQ(run_slope(900, 1).files, run_slope(900, 8).files);
}
