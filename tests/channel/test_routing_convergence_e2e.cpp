// Channel routing under a lake and a culvert converges as the model step
// shrinks. The fixture is a flat valley (0.2 % along, 1 % across, 40 x 13
// cells of 10 m) whose pit lake drains through a round culvert into a
// trapezoid channel carrying about 2 m3/s: on such a reach the diffusive
// wave's spreading, not its speed, limits the explicit sub-step.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "lake_valley.h"
#include "model_run.h"
#include "pluvo_test.h"
#include "state/run_state.h"

using namespace pluvo_test;

namespace {

struct outlet_result {
    bool ran = false;
    double peak = 0.0;     // event peak discharge, m3/s
    double volume = 0.0;   // event outflow, m3
    double error = 0.0;    // event mass error, -
    std::vector<std::pair<double, double>> rows;   // hydrograph (min, m3/s), a row a minute
};

outlet_result run_lake_culvert(double timestep) {
    temp_dir dir;
    lake_valley c;
    c.culvert = true;
    c.rows = 40;
    c.half_width = 6;
    c.valley_slope = 0.002;
    c.rain_mm_h = 150.0;
    c.rain_minutes = 20;
    c.total_minutes = 40;
    project_file p = write_lake_valley(dir.path(), c);
    p.remove("TIMESTEP").card("TIMESTEP", timestep);
    p.write(dir.file("valley.prj"));
    outlet_result out;
    out.ran = run_model_in(dir.path(), "valley.prj", [&](const run_state& rs) {
        out.peak = rs.event_peak_discharge;
        out.volume = rs.event_outflow_total;
        out.error = rs.event_mass_error;
    });
    out.rows = read_hydrograph(dir.file("valley.otl"));
    return out;
}

// Every step runs; the outlet peak lies within 2 % and the outflow within
// 1 % of those at 0.25 s; the books close; after the peak the outflow only
// falls (no surge when the rain, and with it the inflow, ends at 20 min).
// Before the sub-step kept the diffusion number below its limit, the peak
// moved -5 % to +17 % between these steps.
TEST(ChannelRoutingConvergence, LakeAndCulvertRunAtEveryStepAndThePeakConverges) {
    const outlet_result fine = run_lake_culvert(0.25);
    ASSERT_TRUE(fine.ran);
    ASSERT_GT(fine.peak, 1.0);
    for (const double step : {0.25, 0.5, 1.0, 5.0}) {
        const outlet_result r = step == 0.25 ? fine : run_lake_culvert(step);
        ASSERT_TRUE(r.ran) << "step " << step;
        EXPECT_NEAR(r.peak, fine.peak, 0.02 * fine.peak) << "step " << step;
        EXPECT_NEAR(r.volume, fine.volume, 0.01 * fine.volume) << "step " << step;
        EXPECT_NEAR(r.error, 0.0, 1e-9) << "step " << step;
        ASSERT_GT(r.rows.size(), 30u) << "step " << step;
        size_t top = 0;
        for (size_t k = 0; k < r.rows.size(); ++k) {
            if (r.rows[k].second > r.rows[top].second) top = k;
        }
        EXPECT_GE(r.rows[top].first, 18.0) << "step " << step;
        for (size_t k = top + 1; k < r.rows.size(); ++k) {
            EXPECT_LE(r.rows[k].second, r.rows[k - 1].second + 1e-3)
                << "step " << step << ", minute " << r.rows[k].first;
        }
    }
}

}  // namespace
