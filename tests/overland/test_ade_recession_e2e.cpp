// ADE's sub-step after a storm on the catchment of two valleys (a valley
// down the middle column joined by a side valley across the middle row,
// 30 x 31 cells of 20 m, 40 mm/h for 30 min, 90 min run). As the flow
// recedes the sub-step grows back to the whole step where the estimate
// allows; it used to stay just above half the step, two sub-steps a step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixture.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

struct recession_run {
    bool ran = false;
    std::vector<long long> substeps;   // ADE sub-steps made by the end of each step
    double volume = 0.0;               // event outflow, m3
    double peak = 0.0;                 // event peak, m3/s
};

recession_run run_recession(double timestep) {
    temp_dir dir;
    two_valley_case v;
    v.rows = 30;
    v.cols = 31;
    v.cell = 20.0;
    v.minutes = 90;
    v.rain_minutes = 30;
    v.timestep = timestep;
    v.hyd_minutes = 1.0;
    write_two_valley_case(dir.path(), v).card("OVERTYPE", "2").write(dir.file("v.prj"));
    recession_run out;
    out.ran = run_model_in(
        dir.path(), "v.prj",
        [&](const run_state& rs) {
            out.volume = rs.event_outflow_total;
            out.peak = rs.event_peak_discharge;
        },
        [&](const run_state& rs) { out.substeps.push_back(rs.ade_substeps); });
    return out;
}

}  // namespace

// At 10 s, from 20 min after the rain to the end, the steps take at most
// 1.1 sub-steps each (2 before; from 35 min on 1.25, the estimate holding the
// whole step back until 49 min), and the outlet's volume and peak stay within
// 0.5 % of the 0.25 s run's.
TEST(AdeRecession, SubstepReturnsToTheWholeStepAfterTheStormAndTheAnswerHolds) {
    const recession_run fine = run_recession(0.25);
    const recession_run r = run_recession(10.0);
    ASSERT_TRUE(fine.ran);
    ASSERT_TRUE(r.ran);
    constexpr size_t kFrom = 50 * 6;   // step at 50 min
    ASSERT_GT(r.substeps.size(), kFrom + 100);
    const double steps = static_cast<double>(r.substeps.size() - kFrom);
    const double taken = static_cast<double>(r.substeps.back() - r.substeps[kFrom - 1]);
    EXPECT_LE(taken, 1.1 * steps);
    ASSERT_GT(fine.volume, 0.0);
    EXPECT_NEAR(r.volume, fine.volume, 0.005 * fine.volume);
    EXPECT_NEAR(r.peak, fine.peak, 0.005 * fine.peak);
}
