// The per-time grids of map type 0 through the program: every series a run
// writes is known at its start-up. The constituent maps' folder is made
// there like a map card's (it used to be neither made nor checked, and the
// run stopped at its first map after its other outputs were replaced), and a
// rerun leaves no grid of the earlier run beside its own, whether it writes
// fewer grids or is stopped.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

// The names of the files in `folder`.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// depth.0001.asc .. depth.nnnn.asc
std::set<std::string> depth_grids(int n) {
    std::set<std::string> names;
    char name[32];
    for (int k = 1; k <= n; ++k) {
        std::snprintf(name, sizeof name, "depth.%04d.asc", k);
        names.insert(name);
    }
    return names;
}

}  // namespace

TEST(MapSeriesProgram, ConstituentGridFoldersAreMadeAtStartUp) {
    temp_dir dir;
    copy_case("all_constituents", dir.path());
    std::string prj = read_file(dir.file("valley.prj"));
    prj.replace(prj.find("MAP_TYPE 1"), 10, "MAP_TYPE 0");
    // The first hour is enough: the first maps follow the first step.
    const std::string end = "END_TIME 2020 6 2 6 40";
    prj.replace(prj.find(end), end.size(), "END_TIME 2020 6 1 1 0");
    write_file(dir.file("valley.prj"), prj);
    const run_result r = run_pluvo({"valley.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The contaminant's grids in the folder of its output name (tracer), the
    // nutrient's in that of its card (OUT_OV_NO2 no2), from the first map on.
    EXPECT_TRUE(fs::exists(dir.file("tracer/conc_01.conc.0001.asc")));
    EXPECT_TRUE(fs::exists(dir.file("tracer/mass_01.mass.0001.asc")));
    EXPECT_TRUE(fs::exists(dir.file("no2/OV_no2_conc.conc.0001.asc")));
}

TEST(MapSeriesProgram, ARerunLeavesNoGridOfTheEarlierRun) {
    temp_dir dir;
    plane_case c;
    c.grid.rows = 3;
    c.grid.cols = 3;
    c.total_minutes = 10;
    c.timestep = 30.0;
    project_file p = write_plane_case(dir.path(), c);
    p.remove("MAP_FREQ").card("MAP_TYPE", "0").card("DEPTH", "maps").card("MAP_FREQ", "1");
    p.write(dir.file("plane.prj"));
    ASSERT_EQ(run_pluvo({"plane.prj"}, dir.path()).status, 0);
    const std::set<std::string> earlier = names_in(dir.file("maps"));
    const int first_count = static_cast<int>(earlier.size());   // a grid a minute
    ASSERT_GE(first_count, 10);
    ASSERT_EQ(earlier, depth_grids(first_count));
    // Grids of no series of this run stay: another map's, and a file of the user's.
    write_file(dir.file("maps/discharge.0007.asc"), "another run's grid\n");
    write_file(dir.file("maps/depth.0007.asc.note"), "the user's\n");

    // A rerun of 4 minutes writes fewer grids: the earlier run's later ones are gone.
    p.remove("TOT_TIME").card("TOT_TIME", "4").write(dir.file("plane.prj"));
    ASSERT_EQ(run_pluvo({"plane.prj"}, dir.path()).status, 0);
    std::set<std::string> own = names_in(dir.file("maps"));
    EXPECT_EQ(own.erase("discharge.0007.asc") + own.erase("depth.0007.asc.note"), 2u);
    EXPECT_LT(own.size(), earlier.size() - 4);
    EXPECT_EQ(own, depth_grids(static_cast<int>(own.size())));

    // A rerun stopped after its first grids: only its own grids are there,
    // numbered from 1 without a gap (the earlier grids marked first).
    p.remove("TOT_TIME").card("TOT_TIME", "100000").remove("TIMESTEP").card("TIMESTEP", "1");
    p.write(dir.file("plane.prj"));
    for (int k : {1, 2, 3, 4, 105, 106, 107}) {
        char name[32];
        std::snprintf(name, sizeof name, "maps/depth.%04d.asc", k);
        write_file(dir.file(name), "a grid of an earlier run\n");
    }
    running_program run({"plane.prj"}, dir.path());
    ASSERT_TRUE(run.wait_for([&] { return fs::exists(dir.file("maps/depth.0003.asc")) &&
                                          read_file(dir.file("maps/depth.0003.asc")).find("ncols") !=
                                              std::string::npos; },
                             60.0))
        << run.wait().out;
    run.send(SIGTERM);
    EXPECT_EQ(run.wait().status, 128 + SIGTERM);
    own = names_in(dir.file("maps"));
    own.erase("discharge.0007.asc");
    own.erase("depth.0007.asc.note");
    ASSERT_GE(own.size(), 3u);
    EXPECT_EQ(own, depth_grids(static_cast<int>(own.size())));
    for (const std::string& name : own)
        EXPECT_NE(read_file(dir.file("maps/" + name)).find("ncols"), std::string::npos) << name;
}
