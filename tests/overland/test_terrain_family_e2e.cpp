// End-to-end: small members of the generated family of catchments
// (tests/support/terrain_family.h; the whole family is bench_terrain_family)
// under the default scheme (ADE) and ADE-PC at steps of 2, 5, 10 and 30 s
// against the explicit scheme at 0.25 s: every run's books close to 1e-12,
// the outlet's peak and volume lie within the bounds docs/limits.md gives
// (ADE-PC 1.5 %; ADE, whose first-order time stepping errs in proportion to
// its sub-step, most on large cells and filled flats, 3.5 %), and the default
// scheme's answer is the same, byte for byte, on one and on eight threads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "pluvo_test.h"
#include "terrain_family.h"

using namespace pluvo_test;

namespace {

// A member of the family of seed 7 (grids of some 420 cells), 30 min of
// rain, 60 min simulated.
terrain_member small_member(int index) {
    terrain_member m = terrain_family(8, 600, 7)[static_cast<size_t>(index)];
    m.rain_minutes = 30;
    m.total_minutes = 60;
    return m;
}

struct family_run {
    outlet_answer answer;
    std::string hydrograph;   // the outlet hydrograph file's text
};

family_run run_member(const temp_dir& dir, const terrain_member& m, const terrain_written& w,
                      double step, int overtype, int threads) {
    terrain_project(m, w, step, overtype, threads).write(dir.file("run.prj"));
    const run_result r =
        run_pluvo({"run.prj"}, dir.path(), "", {parallel_from_cells_env(64)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    family_run f;
    f.answer = read_outlet_answer(dir.path());
    f.hydrograph = read_file(dir.file("outlet.hyd"));
    return f;
}

double percent(double a, double b) {
    return 100.0 * (a - b) / b;
}

class TerrainFamily : public ::testing::TestWithParam<int> {};

}  // namespace

// The generator makes a catchment the program takes as docs/gis.md prepares
// one: its pits filled towards the outlet into flats (some cells raised), a
// member with a deep depression many; the same member twice the same maps.
TEST(TerrainFamilyMaker, FillsThePitsOfEachMemberTheSameWayTwice) {
    const std::vector<terrain_member> family = terrain_family(8, 600, 7);
    ASSERT_EQ(family.size(), 8u);
    for (const terrain_member& m : {family[0], family[4]}) {
        SCOPED_TRACE(m.name);
        temp_dir a, b;
        const terrain_written wa = write_terrain_member(a.path(), m, std::string(PLUVO_DOCS) + "/gis/fill_pits.py");
        const terrain_written wb = write_terrain_member(b.path(), m, std::string(PLUVO_DOCS) + "/gis/fill_pits.py");
        ASSERT_TRUE(wa.ok);
        EXPECT_GT(wa.raised, 0);
        EXPECT_GT(wa.cells, 300);
        if (m.pit_depth > 0.0) {
            EXPECT_GT(wa.raised, 5);
        }
        EXPECT_EQ(read_file(a.file("elev.asc")), read_file(b.file("elev.asc")));
        EXPECT_EQ(read_file(a.file("mask.asc")), read_file(b.file("mask.asc")));
        EXPECT_EQ(wa.raised, wb.raised);
    }
}

TEST_P(TerrainFamily, BooksCloseAndTheOutletConvergesAtEveryStep) {
    const terrain_member m = small_member(GetParam());
    SCOPED_TRACE(m.name);
    temp_dir dir;
    const terrain_written w =
        write_terrain_member(dir.path(), m, std::string(PLUVO_DOCS) + "/gis/fill_pits.py");
    ASSERT_TRUE(w.ok);
    const outlet_answer ref = run_member(dir, m, w, 0.25, 1, 1).answer;
    ASSERT_TRUE(ref.ok);
    ASSERT_GT(ref.peak, 0.0);
    EXPECT_LT(std::fabs(ref.balance), 1e-12);
    for (const int scheme : {2, 3}) {
        double last_peak = 0.0;
        for (const double step : {2.0, 5.0, 10.0, 30.0}) {
            SCOPED_TRACE((scheme == 2 ? "ade at " : "ade-pc at ") + std::to_string(step) + " s");
            const outlet_answer a = run_member(dir, m, w, step, scheme, 1).answer;
            ASSERT_TRUE(a.ok);
            EXPECT_LT(std::fabs(a.balance), 1e-12);
            const double peak = percent(a.peak, ref.peak), volume = percent(a.volume, ref.volume);
            // The bounds of docs/limits.md on these members (ADE-PC 1.5 %,
            // ADE 3.5 %), also between neighbouring steps.
            const double bound = scheme == 3 ? 1.5 : 3.5;
            EXPECT_LT(std::fabs(peak), bound) << a.peak << " against " << ref.peak;
            EXPECT_LT(std::fabs(volume), bound) << a.volume << " against " << ref.volume;
            if (last_peak > 0.0) {
                EXPECT_LT(std::fabs(percent(a.peak, last_peak)), bound);
            }
            last_peak = a.peak;
        }
    }
    // The default scheme's answer does not depend on the thread count.
    const std::string one = run_member(dir, m, w, 5.0, 2, 1).hydrograph;
    const std::string eight = run_member(dir, m, w, 5.0, 2, 8).hydrograph;
    EXPECT_EQ(one, eight);
}

// A steep 30 m catchment with a deep filled pit on its main valley, a gentle
// 10 m one with a large filled flat, a gentle 60 m one and a steep 90 m one.
INSTANTIATE_TEST_SUITE_P(Members, TerrainFamily, ::testing::Values(1, 4, 6, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return small_member(info.param).name;
                         });
