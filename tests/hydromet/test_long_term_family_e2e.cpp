// Long-term runs whose water must not depend on the model step, on valleys
// of the generated family (tests/support/long_term_family.h): each run at a
// long step against the same valley at a short one. The whole family (40
// members at five steps against 2 s) is bench_long_term_family.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "long_term_family.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

struct member_run {
    long_term_figures f;
    double direct = 0.0;     // "Total direct evaporation", m3
    std::string line;        // the long-term volumes line
};

member_run run_member(const long_term_member& m, double step, int threads = 1) {
    temp_dir dir;
    write_long_term_member(dir.path(), m, step, threads).write(dir.file("lt.prj"));
    std::vector<std::string> env;
    if (threads > 1) env.push_back(parallel_from_cells_env(4));
    const run_result r = run_pluvo({"lt.prj"}, dir.path(), "", env);
    EXPECT_EQ(r.status, 0) << describe(m) << "\n" << step << " s\n" << r.out << r.err;
    member_run run;
    const std::string s = read_file(dir.file("lt.sum"));
    run.f = read_long_term_figures(s);
    EXPECT_TRUE(run.f.ok) << describe(m) << "\n" << step << " s: no long-term line";
    run.direct = number_in_summary(s, "Total direct evaporation=");
    const size_t at = s.rfind("Long-term volumes (m3):");
    if (at != std::string::npos) run.line = s.substr(at, s.find('\n', at) - at);
    return run;
}

// Each figure within 1 % of the reference, or within 0.5 % of the rain.
void expect_holds(const long_term_member& m, const member_run& run, const member_run& ref, double step) {
    std::string worst;
    double share = 0.0;
    const double miss = long_term_miss(run.f, ref.f, &worst, &share);
    EXPECT_LE(miss, 1.0) << describe(m) << "\n" << step << " s: " << worst << " " << 100.0 * share << " %\n"
                         << run.line << "\nagainst\n" << ref.line;
}

}  // namespace

// A summer downpour that begins at 14:38, after a dry hour: standing water
// evaporates only while it stands. The withdrawal's interval of a long step
// began before the rain (the hourly withdrawal between events meets the
// event's step), and its dry time before the rain was charged to the rain's
// ponded water: at 420 s the valley evaporated 36 m3 from its surface
// against 3.5 m3 at 2 s and sent 3.1 % less to the outlet, 2.6 % less at
// 900 s. Every figure now holds at 420, 900 and 3600 s against 10 s (10 s is
// within 0.05 % of 2 s).
TEST(LongTermFamily, StandingWaterEvaporatesOnlyWhileItStands) {
    const long_term_member m = runoff_valley(family_soil::redistribution, family_snow::none, false, false);
    const member_run ref = run_member(m, 10.0);
    EXPECT_GT(ref.f.discharge, 0.1 * ref.f.rain) << "the valley sheds runoff";
    for (double step : {420.0, 900.0, 3600.0}) {
        const member_run run = run_member(m, step);
        expect_holds(m, run, ref, step);
        EXPECT_LT(run.direct, ref.direct + 0.001 * ref.f.rain) << step << " s";
    }
}

// Cold records: the morning shower turns from snow to rain with the 11:00
// record. A step across the record's hour judged all its rain by the record
// in force at its start, so at 420 s the rain of 11:00 to 11:02 fell as
// snow, and the rain after a storm's end too when the step ran past both:
// the valley's snow water ended at 0 against 18 m3 at 2 s and its
// evapotranspiration 7 % low. The rain after the hour falls by the next
// record's temperature, as it falls in short steps.
TEST(LongTermFamily, RainAcrossARecordHourFallsByThatHoursTemperature) {
    for (family_soil soil : {family_soil::redistribution, family_soil::layered}) {
        const long_term_member m = runoff_valley(soil, family_snow::none, true, false);
        const member_run ref = run_member(m, 10.0);
        EXPECT_GT(ref.f.snow, 0.0) << "snow lies at the end";
        const member_run run = run_member(m, 420.0);
        expect_holds(m, run, ref, 420.0);
        EXPECT_NEAR(run.f.snow, ref.f.snow, 0.02 * ref.f.snow);
    }
}

// Members of the generated family at 60, 420, 900, 1800 and 3600 s against
// their own 10 s runs, and the longest step on 8 threads to the bit of 1.
TEST(LongTermFamily, MembersHoldTheShortStepWaterAtEveryStep) {
    for (int number : {1, 22}) {
        const long_term_member m = draw_long_term_member(number);
        SCOPED_TRACE(describe(m));
        const member_run ref = run_member(m, 10.0);
        for (double step : {60.0, 420.0, 900.0, 1800.0}) expect_holds(m, run_member(m, step), ref, step);
        const member_run hour = run_member(m, 3600.0);
        expect_holds(m, hour, ref, 3600.0);
        if (number == 22) {
            EXPECT_EQ(run_member(m, 3600.0, 8).line, hour.line);
        }
    }
}
