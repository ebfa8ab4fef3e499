// The initial surface water depth map: INITIAL_DEPTH puts its depths on the
// cells at the start as READ_OV_HOTSTART does; the two cards naming
// different maps are refused.
#include <gtest/gtest.h>

#include <string>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;

TEST(InitialDepthProgram, MapIsTheStartingSurfaceWater) {
    struct row {
        const char* what;
        std::string cards;   // lines added to the project
        int status;
        double volume;       // m3 on the surface at the start (status 0)
    };
    const double depth = 0.012;                 // m
    const double volume = 5 * 6 * 10.0 * 10.0 * depth;   // 36 m3
    const row rows[] = {
        {"initial depth map", "INITIAL_DEPTH depth.asc\n", 0, volume},
        {"overland hotstart", "READ_OV_HOTSTART depth.asc\n", 0, volume},
        {"both, the same map", "INITIAL_DEPTH depth.asc\nREAD_OV_HOTSTART depth.asc\n", 0, volume},
        {"both, two maps", "INITIAL_DEPTH depth.asc\nREAD_OV_HOTSTART other.asc\n", 1, 0.0},
        {"neither", "", 0, 0.0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        temp_dir dir;
        plane_case c;
        c.grid.rows = 5;
        c.grid.cols = 6;
        c.grid.cell = 10.0;
        c.rain_mm_h = 1.0;   // a light shower of a minute: the start is what counts
        c.rain_minutes = 1;
        c.total_minutes = 10;
        project_file p = write_plane_case(dir.path(), c);
        write_grid(dir.file("depth.asc"), c.grid, [&](int, int) { return depth; });
        write_grid(dir.file("other.asc"), c.grid, [&](int, int) { return 2.0 * depth; });
        write_file(dir.file("plane.prj"), read_file(dir.file("plane.prj")) + r.cards);
        const run_result res = run_pluvo({"plane.prj"}, dir.path());
        ASSERT_EQ(res.status, r.status) << res.out;
        if (r.status != 0) {
            EXPECT_NE(res.out.find("INITIAL_DEPTH (depth.asc) and READ_OV_HOTSTART (other.asc)"),
                      std::string::npos)
                << res.out;
            EXPECT_FALSE(file_exists(dir.file("summ.out")));
            continue;
        }
        const std::string s = read_file(dir.file("summ.out"));
        EXPECT_NEAR(number_in_summary(s, "Initial volume on surface="), r.volume, 0.005) << s;
    }
}
