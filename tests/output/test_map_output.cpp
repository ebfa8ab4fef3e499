// Map output at the map interval: timing of the first maps, per-time grid
// numbering under the card's folder, the depth of channel-lake cells, the
// incremental recharge, and the closing of the datasets.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "output/map_output.h"
#include "output/output_setup.h"
#include "output_test_support.h"
#include "pluvo_test.h"

using output_test::run_state_owner;
using pluvo_test::file_exists;
using pluvo_test::read_file;
using pluvo_test::split_lines;
using pluvo_test::temp_dir;

namespace {

// Values of an ASCII grid file after its six header lines.
std::vector<double> grid_values(const std::string& path) {
    // Splits the file into lines and reads every whitespace-separated number after the header; a
    // token that does not parse ends the read of its line, so a row with a non-numeric no-data
    // text contributes only the numbers before it.
    std::vector<std::string> lines = split_lines(read_file(path));
    std::vector<double> v;
    for (size_t i = 6; i < lines.size(); ++i) {
        std::istringstream in(lines[i]);
        double x = 0.0;
        while (in >> x) v.push_back(x);
    }
    return v;
}

// Passes first..last of the map output, within a run that goes on after them.
void run_map_passes(run_state& rs, int first, int last) {
    // running is set once and never cleared here, so each pass belongs to a run still in progress,
    // and a second call continues the same run.
    rs.running = 1;
    for (int s = first; s <= last; ++s) {
        rs.step = s;
        // Elapsed time follows the pass number: with dt 60 s, pass 23 is at 23 minutes, and the
        // datasets case later finds these minutes as its TS times.
        rs.elapsed_minutes = s * rs.dt / 60.0;
        write_map_output(rs);
    }
}

}  // namespace

TEST(MapOutput, PerTimeGridsFollowTheFirstStepAndAreNumberedUnderTheFolder) {
    temp_dir dir;
    run_state_owner owner;
    run_state& rs = *owner;
    output_test::set_small_grid(rs);
    rs.dt = 60.0;
    // Two steps between maps: the writes fall on passes 1, 3, 5, and so on, one after the first
    // step and then every second pass.
    rs.map_write_steps = 2;
    rs.depth = 1;
    // The depth card names the folder itself, without a trailing separator, and the grids are
    // created inside it as depth.NNNN.asc.
    std::snprintf(rs.cards.depth, sizeof rs.cards.depth, "%s", dir.path().c_str());
    open_map_datasets(rs);
    // ov_depth runs from 1 to GNUM, so cell c holds 0.01 c and the grid reads back 0.01 to 0.06
    // for the six cells.
    for (int c = 1; c <= rs.GNUM; ++c) rs.ov_depth[c] = 0.01 * c;

    testing::internal::CaptureStdout();
    run_map_passes(rs, 0, 0);
    EXPECT_FALSE(file_exists(dir.file("depth.0001.asc")));   // nothing at the first pass
    run_map_passes(rs, 1, 23);                                // passes 1, 3, ..., 23
    testing::internal::GetCapturedStdout();
    // Passes 1 to 23 in steps of two give (23 - 1) / 2 + 1 = 12 writes, so the counter stands at
    // 12 and no 13th grid exists.
    EXPECT_EQ(rs.map_file_number, 12);
    EXPECT_TRUE(file_exists(dir.file("depth.0001.asc")));
    EXPECT_TRUE(file_exists(dir.file("depth.0012.asc")));
    EXPECT_FALSE(file_exists(dir.file("depth.0013.asc")));
    EXPECT_EQ(grid_values(dir.file("depth.0012.asc")),
              (std::vector<double>{0.01, 0.02, 0.03, 0.04, 0.05, 0.06}));
}

TEST(MapOutput, ChannelLakeCellsShowLakeLevelMinusGround) {
    temp_dir dir;
    run_state_owner owner;
    run_state& rs = *owner;
    output_test::set_small_grid(rs);
    rs.dt = 60.0;
    rs.map_write_steps = 1;
    rs.depth = 1;
    // This time the folder ends in a separator, and the grid still lands directly in it as
    // depth.0001.asc.
    std::snprintf(rs.cards.depth, sizeof rs.cards.depth, "%s/", dir.path().c_str());
    rs.channel_lakes = 1;   // known from the channel file before the maps are opened
    open_map_datasets(rs);
    // lake_mask and lake_elev start at index 0 with cells from 1: cells 2 and 3 belong to lake 1,
    // whose level is 101.75.
    rs.lake_mask = {0, 0, 1, 1, 0, 0, 0};
    rs.lake_elev = {0.0, 101.75};
    // Cell 3 then shows 101.75 - 101.0 = 0.75, and cell 2 shows 1.75 in place of its overland
    // depth.
    rs.elevation[3] = 101.0;
    rs.ov_depth[1] = 0.5;
    rs.ov_depth[2] = 9.0;   // overwritten by the lake level
    testing::internal::CaptureStdout();
    // With one step between maps, pass 0 writes nothing and pass 1 writes the first grid.
    run_map_passes(rs, 0, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(grid_values(dir.file("depth.0001.asc")),
              (std::vector<double>{0.5, 1.75, 0.75, 0.0, 0.0, 0.0}));
}

TEST(MapOutput, SurfaceMoistureStemDependsOnTheFolderSeparator) {
    // Runs once without and once with a trailing separator on the card, each time in a fresh
    // folder and run state.
    for (const std::string tail : {"", "/"}) {
        temp_dir dir;
        run_state_owner owner;
        run_state& rs = *owner;
        output_test::set_small_grid(rs);
        rs.map_write_steps = 1;
        rs.surf_moist = 1;
        rs.theta_all.assign(7, 0.3);
        std::snprintf(rs.cards.surf_moist, sizeof rs.cards.surf_moist, "%s%s", dir.path().c_str(),
                      tail.c_str());
        open_map_datasets(rs);
        testing::internal::CaptureStdout();
        run_map_passes(rs, 0, 1);
        testing::internal::GetCapturedStdout();
        // Without a separator the grids are named smoist.NNNN.asc; with one, they are named
        // surf.NNNN.asc.
        EXPECT_TRUE(file_exists(dir.file(tail.empty() ? "smoist.0001.asc" : "surf.0001.asc"))) << tail;
    }
}

TEST(MapOutput, UnopenableGridStopsTheOutputWithItsMessage) {
    run_state_owner owner;
    run_state& rs = *owner;
    output_test::set_small_grid(rs);
    rs.map_write_steps = 1;
    rs.discharge = 1;
    // The folder does not exist, yet opening the datasets goes on; the failure only appears when
    // pass 1 tries to create the first grid.
    std::snprintf(rs.cards.discharge, sizeof rs.cards.discharge, "%s", "/nonexistent_pluvo_folder");
    open_map_datasets(rs);
    testing::internal::CaptureStdout();
    run_map_passes(rs, 0, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    // The message gives the map kind and the full path the grid would have had, and the error
    // record is left at kErrorPrinted.
    EXPECT_NE(out.find("Can't open discharge map for writing: /nonexistent_pluvo_folder/discharge.0001.asc\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(error_record.code, kErrorPrinted);
}

TEST(MapOutput, DatasetsGetOneBlockPerOutputAndIncrementalRechargeStartsAtTheCumulative) {
    temp_dir dir;
    run_state_owner owner;
    run_state& rs = *owner;
    output_test::set_small_grid(rs);
    rs.dt = 60.0;
    // Five steps between maps: outputs at passes 1 and 6, which are 1 and 6 minutes with dt 60 s.
    rs.map_write_steps = 5;
    rs.settings.map_type = 1;
    rs.map_kind_dataset = 1;
    rs.gw_recharge_cum = rs.gw_recharge_inc = rs.discharge = 1;
    std::snprintf(rs.cards.gw_recharge_cum, sizeof rs.cards.gw_recharge_cum, "%s",
                  dir.file("cum.dat").c_str());
    std::snprintf(rs.cards.gw_recharge_inc, sizeof rs.cards.gw_recharge_inc, "%s",
                  dir.file("inc.dat").c_str());
    std::snprintf(rs.cards.discharge, sizeof rs.cards.discharge, "%s", dir.file("q.dat").c_str());
    open_map_datasets(rs);
    // Ends the case before any pass if opening one of the three datasets recorded an error.
    ASSERT_EQ(error_record.code, 0);
    // A recharge depth of 2.0 on every cell for the first output and 3.5 for the second, so the
    // incremental dataset holds 2.0 and then 3.5 - 2.0 = 1.5.
    rs.gw_recharge_depth.assign(7, 2.0);
    rs.ov_qx[1] = 6.0;
    rs.ov_qy[1] = 8.0;
    run_map_passes(rs, 0, 1);       // first output at pass 1
    rs.gw_recharge_depth.assign(7, 3.5);
    run_map_passes(rs, 2, 6);       // second output at pass 6
    close_map_datasets(rs);

    const std::vector<std::string> inc = split_lines(read_file(dir.file("inc.dat")));
    // 7 header lines, then per block "TS 1 t", 6 flags, 6 values; then ENDDS.
    ASSERT_EQ(inc.size(), 7u + 2 * 13 + 1);
    EXPECT_EQ(inc[7], "TS 1 1.000000");
    EXPECT_EQ(inc[14], "2.000000");                // first output: the cumulative value
    // The second block starts 13 lines later, at index 20, so its first value is at 27.
    EXPECT_EQ(inc[20], "TS 1 6.000000");
    EXPECT_EQ(inc[27], "1.500000");                // then the change since the last output
    EXPECT_EQ(inc.back(), "ENDDS");
    const std::vector<std::string> q = split_lines(read_file(dir.file("q.dat")));
    EXPECT_EQ(q[14], "10.000000");                 // |(6, 8)| m3/s, not rescaled by the cell size
    EXPECT_EQ(q.back(), "ENDDS");
}

TEST(MapOutput, BinaryDatasetsCloseWithTheEndMark) {
    temp_dir dir;
    run_state_owner owner;
    run_state& rs = *owner;
    output_test::set_small_grid(rs);
    rs.map_write_steps = 1;
    rs.settings.map_type = 2;
    rs.map_kind_dataset = 1;
    rs.depth = 1;
    std::snprintf(rs.cards.depth, sizeof rs.cards.depth, "%s", dir.file("d.bin").c_str());
    open_map_datasets(rs);
    // Passes 0 to 2 with one step between maps write two blocks, at passes 1 and 2.
    run_map_passes(rs, 0, 2);
    close_map_datasets(rs);
    const std::string bin = read_file(dir.file("d.bin"));
    // Each block has a 4-byte marker, a 2-byte word, an 8-byte time, then a 2-byte flag and an
    // 8-byte value for each of the six cells: 74 bytes.
    const size_t block = 4 + 2 + 8 + 6 * 2 + 6 * 8;
    // 100 header bytes (fifteen 4-byte words and a 40-byte name, the layout read_binary_dataset
    // checks), two blocks, and a 4-byte closing record.
    ASSERT_EQ(bin.size(), 100u + 2 * block + 4);
    EXPECT_EQ(bin.substr(bin.size() - 4), std::string("\xd2\0\0\0", 4));
}
