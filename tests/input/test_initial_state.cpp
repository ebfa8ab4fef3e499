// Initial snow, surface water and soil moisture, hotstart maps, the soil and
// lake start values and the initial storages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/error.h"
#include "state/run_state.h"
#include "grid_test_support.h"
#include "input/cell_arrays.h"
#include "input/grid.h"
#include "input/initial_state.h"

namespace {

using grid_test::map_text;

// The plus-shaped watershed of five 10 m cells with ground 101..105 m.
class InitialStateTest : public grid_test::GridTest {
protected:
    // Each case starts from a 3 x 3 grid of 10 m cells with the outlet at row 2, column 2; the
    // plus-shaped mask numbers that cell 3.
    void SetUp() override {
        GridTest::SetUp();
        set_grid(3, 3, 10.0);
        rs().outrow = 2;
        rs().outcol = 2;
    }
    // Numbers the mask, reads the elevation and allocates the arrays of the
    // options set so far.
    void build() {
        // Numbered row by row, the mask gives cells 1 (top), 2, 3, 4 (middle row) and 5 (bottom),
        // so the elevation map puts 101 m on cell 1 through 105 m on cell 5.
        load_mask({"0 1 0", "1 1 1", "0 1 0"});
        load_elevation(map_text(3, 3, {"0 101 0", "102 103 104", "0 105 0"}));
        ASSERT_EQ(rs().GNUM, 5);
        ASSERT_EQ(error_record.stop, 0);
        // The arrays allocated depend on the switches in the run state, so each test sets its
        // options before calling build().
        console([&] { alloc_cell_arrays(rs()); });
    }
    // The map rows carry zeros outside the mask; only the five watershed cells are read from them.
    std::string hotstart(const std::string& name, const std::vector<std::string>& rows) {
        return write(name, map_text(3, 3, rows));
    }
    // snprintf cuts a name longer than the card slot and always ends it with a NUL.
    static void set_name(char* slot, const std::string& name) {
        std::snprintf(slot, kCardNameSize, "%s", name.c_str());
    }
    // Index 0 is a zero placeholder because cells are numbered from 1, matching the cell arrays.
    static std::vector<double> cells(double c1, double c2, double c3, double c4, double c5) {
        return {0.0, c1, c2, c3, c4, c5};
    }
};

TEST_F(InitialStateTest, UniformSnowWaterEquivalent) {
    build();
    // Mode 3 gives every cell the one value of the card.
    rs().cards.init_swe_depth_mode = 3;
    rs().cards.init_swe_depth_value = 0.2;
    EXPECT_EQ(console([&] { read_initial_surface_state(rs()); }), "");
    EXPECT_EQ(rs().snow_swe, cells(0.2, 0.2, 0.2, 0.2, 0.2));
    // The ice of the pack (mm) is left unset: the snow routine sets it from the SWE.
    EXPECT_EQ(rs().snow_ice, cells(0.0, 0.0, 0.0, 0.0, 0.0));
    // Any initial snow turns on the snow switch.
    EXPECT_EQ(rs().snow, 1);
}

TEST_F(InitialStateTest, SnowWaterEquivalentMap) {
    // Set before build() so the long-term arrays and the surface water flag exist.
    rs().long_term = 1;
    build();
    // Cells 1, 3 and 5 get 0.1, 0.3 and 0.5 while cells 2 and 4 get zero; the warning counts those
    // two zeros but none of the zeros outside the mask.
    std::string path = hotstart("swe.map", {"0 0.1 0", "0 0.3 0", "0 0.5 0"});
    rs().cards.init_swe_depth_mode = 1;
    set_name(rs().cards.init_swe_depth, path);
    std::string out = console([&] { read_initial_surface_state(rs()); });
    EXPECT_EQ(out, "reading initial snow swe map from file: " + path + "\n" +
                       "Warning: Map contains 2 cells with zero values. Map: " + path + "\n");
    EXPECT_EQ(rs().snow_swe, cells(0.1, 0.0, 0.3, 0.0, 0.5));
    EXPECT_EQ(rs().snow_ice[5], 0.0);   // set by the snow routine
    EXPECT_EQ(rs().snow, 1);
    // A snow map gives no surface water, so the long-term flag stays off.
    EXPECT_EQ(rs().surface_water_present, 0);
}

TEST_F(InitialStateTest, OverlandHotstartFillsDepthAndItsPreviousCopy) {
    build();
    std::string path = hotstart("ov.map", {"0 0.01 0", "0.02 0.03 0.04", "0 0.05 0"});
    rs().cards.ov_init_depth_given = 1;
    set_name(rs().cards.ov_init_depth, path);
    std::string out = console([&] { read_initial_surface_state(rs()); });
    EXPECT_EQ(out, "reading overland hotstart map from file: " + path + "\n");
    EXPECT_EQ(rs().ov_depth, cells(0.01, 0.02, 0.03, 0.04, 0.05));
    // The previous-step copy equals the map, so the first step does not see a jump in depth.
    EXPECT_EQ(rs().ov_depth_prev, rs().ov_depth);
    // The hotstart file is closed once read.
    EXPECT_FALSE(rs().ov_hotstart_file.is_open());
}

TEST_F(InitialStateTest, BadHotstartMapStopsTheRun) {
    build();
    // A map of 2 rows against the 3-row grid is refused, and the error record's stop flag ends the
    // run.
    std::string path = write("ov.map", map_text(2, 3, {"0 1 0", "1 1 1"}));
    rs().cards.ov_init_depth_given = 1;
    set_name(rs().cards.ov_init_depth, path);
    std::string out = console([&] { read_initial_surface_state(rs()); });
    EXPECT_NE(out.find("Incorrect number of rows in map: " + path), std::string::npos);
    EXPECT_EQ(error_record.stop, 1);
}

// The depth is the head above the ground where the head is higher and zero elsewhere: at 103.5 m,
// cells 1 to 3 (101, 102, 103 m) take 2.5, 1.5 and 0.5 m while cells 4 and 5 stay dry.
TEST_F(InitialStateTest, UniformWaterSurfaceFillsOnlyLowerCells) {
    build();
    rs().cards.init_elev_head_given = 1;
    struct head_case {
        double head;
        std::vector<double> depths;
    } cases[] = {
        {100.0, cells(0, 0, 0, 0, 0)},
        {103.5, cells(2.5, 1.5, 0.5, 0, 0)},
    };
    for (const head_case& c : cases) {
        SCOPED_TRACE(c.head);
        // Each head starts from dry cells, so a depth left from the case before cannot pass as a
        // result.
        std::fill(rs().ov_depth.begin(), rs().ov_depth.end(), 0.0);
        rs().cards.init_elev_head = c.head;
        console([&] { read_initial_surface_state(rs()); });
        EXPECT_EQ(rs().ov_depth, c.depths);
        EXPECT_EQ(rs().ov_depth_prev, c.depths);
    }
}

// At 50 m the head lies below every cell and nothing is wet; at 101.5 m cell 1 takes 0.5 m and the
// flag turns on.
TEST_F(InitialStateTest, LongTermSurfaceWaterFlagFollowsTheInitialDepth) {
    rs().long_term = 1;
    build();
    rs().cards.init_elev_head_given = 1;
    rs().cards.init_elev_head = 50.0;
    console([&] { read_initial_surface_state(rs()); });
    EXPECT_EQ(rs().surface_water_present, 0);
    EXPECT_EQ(rs().snow, 0);
    rs().cards.init_elev_head = 101.5;
    console([&] { read_initial_surface_state(rs()); });
    EXPECT_EQ(rs().surface_water_present, 1);
}

class SoilHotstartTest : public InitialStateTest {
protected:
    // Cells 1 to 5 receive 0.11 to 0.15 from this map.
    std::string read_hotstart() {
        path_ = hotstart("sm.map", {"0 0.11 0", "0.12 0.13 0.14", "0 0.15 0"});
        rs().cards.read_sm_hotstart_given = 1;
        set_name(rs().cards.read_sm_hotstart, path_);
        return console([&] { read_soil_moisture_hotstart(rs()); });
    }
    std::string path_;
};

TEST_F(SoilHotstartTest, GreenAmptFamilyTakesTheInitialContent) {
    for (int redistribution = 0; redistribution <= 1; ++redistribution) {
        SCOPED_TRACE(redistribution);
        // A fresh run state per scheme, since the switches must be set before the arrays are
        // allocated by build().
        rs_.reset(create_run_state());
        set_grid(3, 3);
        rs().outrow = rs().outcol = 2;
        // Pass 0 runs plain Green-Ampt, pass 1 the redistribution scheme.
        rs().green_ampt = !redistribution;
        rs().inf_redist = redistribution;
        build();
        std::string out = read_hotstart();
        EXPECT_EQ(out, "reading soil moisture hotstart map from file: " + path_ + "\n");
        EXPECT_EQ(rs().thi, cells(0.11, 0.12, 0.13, 0.14, 0.15));
        if (redistribution) {
            // With redistribution both working copies start from the same content as thi.
            EXPECT_EQ(rs().redist_theta, rs().thi);
            EXPECT_EQ(rs().redist_theta_prev, rs().thi);
        }
    }
}

TEST_F(SoilHotstartTest, RichardsTakesOnlyTheFirstNodeOfEachColumn) {
    rs().inf_richards = 1;
    build();
    // Six entries so that cells 1..5 are indexed directly, each with a column of 3 nodes held in 4
    // slots.
    rs().richards_nodes.assign(6, 3);
    rs().richards_theta.assign(6, std::vector<double>(4, 0.3));
    rs().richards_dz.assign(6, std::vector<double>(4, 5.0));
    read_hotstart();
    for (int j = 1; j <= 5; ++j) {
        // Only slot 1 takes the map: cell 3, for example, gets 0.13 while slots 0, 2 and 3 keep
        // 0.3.
        EXPECT_DOUBLE_EQ(rs().richards_theta[j][1], 0.1 + 0.01 * j);
        EXPECT_DOUBLE_EQ(rs().richards_theta[j][0], 0.3);
        EXPECT_DOUBLE_EQ(rs().richards_theta[j][2], 0.3);
        EXPECT_DOUBLE_EQ(rs().richards_theta[j][3], 0.3);
    }
}

TEST_F(SoilHotstartTest, LayeredSoilTakesTheFirstLayer) {
    rs().inf_layered_soil = 1;
    build();
    read_hotstart();
    // Layer 1 of cell 3 takes the map value; layer 2 is left at zero.
    EXPECT_DOUBLE_EQ(rs().theta_ml[3][1], 0.13);
    EXPECT_DOUBLE_EQ(rs().theta_ml[3][2], 0.0);
}

// Start values of the redistribution scheme over a water table.
TEST_F(InitialStateTest, RedistributionSoilColumnsOverAWaterTable) {
    // Exfiltration and saturation only come into play with both redistribution and a water table.
    rs().inf_redist = 1;
    rs().water_table = 1;
    rs().porosity = 1;              // the porosity map switch creates phi
    rs().soil_moist_depth = 40.0;   // cm
    rs().top_layer_depth = 0.0;     // takes the soil-moisture depth
    build();
    for (int j = 1; j <= 5; ++j) {
        rs().thi[j] = 0.2;
        rs().phi[j] = 0.45;
    }
    // Water table: deep, 0.25 m below ground, at the ground, above it, and above
    // it in a channel-lake cell.
    const double ground[] = {0, 101, 102, 103, 104, 105};
    const double table[] = {0, 90, 101.75, 103, 104.5, 106};
    // Depths to the table: cell 1 is 11 m deep, cell 2 is 0.25 m, cell 3 is at the ground, and
    // cells 4 and 5 have the table above the ground.
    for (int j = 1; j <= 5; ++j) rs().elevgw[j] = table[j];
    rs().channel_lakes = 1;
    rs().lake_mask.assign(6, 0);
    // Cell 5 is a channel-lake cell, so it is saturated but not marked for exfiltration.
    rs().lake_mask[5] = 1;
    ASSERT_EQ(rs().elevation[1], ground[1]);

    console([&] { set_initial_state(rs()); });
    EXPECT_EQ(error_record.stop, 0);
    EXPECT_DOUBLE_EQ(rs().top_layer_depth, 40.0);
    EXPECT_DOUBLE_EQ(rs().mixing_layer_depth, 40.0);
    // The unsaturated depth is capped at the 40 cm soil-moisture depth (cell 1), is 25 cm for cell
    // 2, and is zero wherever the table reaches the ground.
    EXPECT_EQ(rs().unsat_depth, cells(40.0, 25.0, 0.0, 0.0, 0.0));
    // Cells 3 and 4 exfiltrate; lake cell 5 does not, though its table is above the ground.
    EXPECT_EQ(rs().yes_exfil, (cell_array<std::int8_t>{0, 0, 0, 1, 1, 0}));
    EXPECT_EQ(rs().exfiltration, 1);
    // Saturated cells 3 to 5 take the porosity 0.45 as their content.
    EXPECT_EQ(rs().thi, cells(0.2, 0.2, 0.45, 0.45, 0.45));
    // Water in the upper zone is depth times content: 40 x 0.2 = 8 cm for cell 1 and 25 x 0.2 = 5
    // cm for cell 2.
    EXPECT_DOUBLE_EQ(rs().root_zone_upper[1], 8.0);
    EXPECT_DOUBLE_EQ(rs().root_zone_upper[2], 5.0);
    EXPECT_DOUBLE_EQ(rs().root_zone_water[3], 0.0);
    // Working copies hold the content before saturation.
    EXPECT_DOUBLE_EQ(rs().redist_theta[3], 0.2);
    // Soil columns: (8 + 5) cm over 100 m2.
    EXPECT_NEAR(rs().vol_soil_moist_init, 13.0, 1e-12);
    // 13 cm over one 100 m2 cell gives 0.13 x 100 = 13 m3; the saturated cells add nothing.
    EXPECT_NEAR(rs().vol_soil_init, 13.0, 1e-12);
}

TEST_F(InitialStateTest, RedistributionColumnSplitsAtTheTopLayer) {
    rs().inf_redist = 1;
    rs().soil_moist_depth = 60.0;
    rs().top_layer_depth = 25.0;
    build();
    for (int j = 1; j <= 5; ++j) rs().thi[j] = 0.3;
    console([&] { set_initial_state(rs()); });
    // Of the 60 cm column, the top 25 cm hold 25 x 0.3 = 7.5 cm and the other 35 cm hold 10.5 cm,
    // 18 cm in all.
    EXPECT_DOUBLE_EQ(rs().root_zone_upper[1], 7.5);
    EXPECT_DOUBLE_EQ(rs().root_zone_lower[1], 10.5);
    EXPECT_DOUBLE_EQ(rs().root_zone_water[1], 18.0);
    // Five cells of 0.18 m over 100 m2 each give 90 m3.
    EXPECT_NEAR(rs().vol_soil_moist_init, 5 * 18.0, 1e-9);
    // With a top layer given, the mixing layer takes its depth instead of the soil-moisture depth.
    EXPECT_DOUBLE_EQ(rs().mixing_layer_depth, 25.0);
}

TEST_F(InitialStateTest, LayeredSoilColumnSplitByLayerDepths) {
    rs().inf_layered_soil = 1;
    rs().water_table = 1;
    build();
    // Soil type 7 has layers of 20 and 30 cm, so the unsaturated depth is capped at 50 cm.
    soil_layer_record& soil = rs().soil_table[7];
    soil.thickness[0] = 20.0;
    soil.thickness[1] = 30.0;
    soil.porosity[0] = 0.4;
    soil.porosity[1] = 0.42;
    soil.porosity[2] = 0.44;
    for (int j = 1; j <= 5; ++j) {
        rs().soiltype[j] = 7;
        rs().theta_ml[j][1] = 0.2;
        rs().theta_ml[j][2] = 0.3;
    }
    // Depth to the water table: 0.1 m (d <= L1), 0.35 m (L1 < d < L1 + L2),
    // 1 m (d >= L1 + L2), at the ground, and far below.
    const double table[] = {0, 100.9, 101.65, 102, 104, 0};
    // Cell 5's table at 0 m lies far below its 105 m ground.
    for (int j = 1; j <= 5; ++j) rs().elevgw[j] = table[j];
    console([&] { set_initial_state(rs()); });
    EXPECT_EQ(error_record.stop, 0);
    struct split_case {
        int cell;
        double depth, top, lower;
    } cases[] = {{1, 10.0, 2.0, 0.0}, {2, 35.0, 4.0, 4.5}, {3, 50.0, 4.0, 9.0},
                 {4, 0.0, 0.0, 0.0},  {5, 50.0, 4.0, 9.0}};
    // Cell 1 holds 10 x 0.2 = 2 in layer 1; cell 2 holds 20 x 0.2 = 4 in layer 1 and 15 x 0.3 =
    // 4.5 in layer 2; cells 3 and 5 are capped at 50 cm, with 4 and 30 x 0.3 = 9.
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.cell);
        EXPECT_NEAR(rs().unsat_depth[c.cell], c.depth, 1e-9);
        EXPECT_NEAR(rs().root_zone_upper[c.cell], c.top, 1e-9);
        EXPECT_NEAR(rs().root_zone_lower[c.cell], c.lower, 1e-9);
    }
    // The saturated cell takes the porosity of its soil's three layers.
    EXPECT_DOUBLE_EQ(rs().theta_ml[4][1], 0.4);
    EXPECT_DOUBLE_EQ(rs().theta_ml[4][2], 0.42);
    EXPECT_DOUBLE_EQ(rs().theta_ml[4][3], 0.44);
    // The cell with its table at the ground is marked for exfiltration.
    EXPECT_EQ(rs().yes_exfil[4], 1);
}

TEST_F(InitialStateTest, SoilTypeOutsideTheSoilTableIsRefused) {
    rs().inf_layered_soil = 1;
    build();
    // One past the table's last type, 9999.
    rs().soiltype[4] = 10000;
    std::string out = console([&] { set_initial_state(rs()); });
    EXPECT_EQ(out, std::string("Error: soil type 10000 of grid cell 4 is outside the soil table "
                               "(0 to 9999)\n") +
                       grid_test::kReported);
    EXPECT_EQ(error_record.stop, 1);
}

TEST_F(InitialStateTest, OverlandLakeVolumeAndALakeBelowTheGround) {
    rs().lakes = 1;
    build();
    rs().num_overland_lakes = 1;
    rs().overland_lakes.assign(2, overland_lake{});
    // Cells 2 and 3, with ground at 102 and 103 m, form lake 1.
    rs().oland_lake_mask[2] = 1;
    rs().oland_lake_mask[3] = 1;
    rs().overland_lakes[1].initial_level = 103.5;
    console([&] { set_initial_state(rs()); });
    EXPECT_EQ(error_record.stop, 0);
    // A level of 103.5 m stands 1.5 m and 0.5 m over them: 2 m times 100 m2 is 200 m3.
    EXPECT_NEAR(rs().vol_ovlake_init, (1.5 + 0.5) * 100.0, 1e-9);

    // 102.5 m is below cell 3's ground, so the run is stopped with a warning.
    rs().overland_lakes[1].initial_level = 102.5;
    std::string out = console([&] { set_initial_state(rs()); });
    EXPECT_EQ(out,
              "\nWARNING: initial water surface elevation in lake 1 is 102.500000 which is\n"
              "less than the land surface elevation in grid cell 3, 103.000000.\n"
              "You should either raise your initial lake elevation or lower that grid\n"
              "cell elevation.  Program stopped.\n" +
                  std::string(grid_test::kReported));
    EXPECT_EQ(error_record.stop, 1);

    // A lake id without a record is refused, not read past the records.
    error_record = error_info{};
    // Only records 0 and 1 exist, so lake 4 has no record.
    rs().oland_lake_mask[5] = 4;
    // The level clears every lake cell, so only the missing record can stop the run.
    rs().overland_lakes[1].initial_level = 110.0;
    out = console([&] { set_initial_state(rs()); });
    EXPECT_EQ(out, std::string("Error: grid cell 5 lies in lake 4, which the lake file does not "
                               "define\n") +
                       grid_test::kReported);
    EXPECT_EQ(error_record.stop, 1);
}

TEST_F(InitialStateTest, GroundwaterAndRichardsVolumes) {
    rs().inf_richards = 1;
    rs().gw_simulation = 1;
    build();
    for (int j = 1; j <= 5; ++j) {
        // Each cell holds 10 m of aquifer at porosity 0.3: 10 x 0.3 x 100 m2 = 300 m3, 1500 m3
        // over five cells.
        rs().elevgw[j] = 100.0;
        rs().bottom_elev[j] = 90.0;
        rs().gw_porosity[j] = 0.3;
    }
    // Columns of three nodes of 10 cm: nodes 1 and 2 count, as in the final
    // volume; node 3 is the bottom boundary (saturated at a water table).
    rs().richards_nodes.assign(6, 3);
    rs().richards_theta.assign(6, std::vector<double>{0.3, 0.3, 0.2, 0.4});
    rs().richards_dz.assign(6, std::vector<double>(4, 10.0));
    // A bound type of 5 on cell 2 is expected to read 1 after the start values are set.
    rs().bound_type[2] = 5;
    console([&] { set_initial_state(rs()); });
    EXPECT_NEAR(rs().gw_vol_start, 5 * 10.0 * 0.3 * 100.0, 1e-9);
    // Nodes 1 and 2 hold (0.3 + 0.2) x 10 cm = 5 cm, i.e. 0.05 m x 100 m2 = 5 m3 per cell.
    EXPECT_NEAR(rs().vol_soil_init, 5 * (0.3 + 0.2) * 10.0 / 100.0 * 100.0, 1e-9);
    EXPECT_EQ(rs().bound_type[2], 1);
}

TEST_F(InitialStateTest, LongTermSnowStateStartsClean) {
    rs().long_term = 1;
    rs().green_ampt = 1;
    build();
    // Leftover snow state that a long-term run without initial snow must clear.
    rs().snow_swe[2] = 0.4;
    rs().snow_ati[2] = -3.0;
    rs().qlr[2][6] = 1.0;
    console([&] { set_initial_state(rs()); });
    EXPECT_DOUBLE_EQ(rs().snow_swe[2], 0.0);   // no initial snow was given
    EXPECT_DOUBLE_EQ(rs().snow_ati[2], 0.0);
    EXPECT_DOUBLE_EQ(rs().qlr[2][6], 0.0);
    // The cleared pack restarts at a density of 0.15.
    EXPECT_DOUBLE_EQ(rs().snow_density[2], 0.15);

    // With the uniform SWE card given, the SWE already in the array is kept.
    rs().cards.init_swe_depth_mode = 3;
    rs().snow_swe[2] = 0.4;
    console([&] { set_initial_state(rs()); });
    EXPECT_DOUBLE_EQ(rs().snow_swe[2], 0.4);
}

TEST_F(InitialStateTest, InitialSurfaceVolumeLeavesOutLakeCells) {
    build();
    for (int j = 1; j <= 5; ++j) rs().ov_depth[j] = 0.01 * j;
    // Depths 0.01..0.05 m over 100 m2 cells add up to 15 m3.
    const double all = (0.01 + 0.02 + 0.03 + 0.04 + 0.05) * 100.0;
    compute_initial_surface_volume(rs());
    EXPECT_NEAR(rs().vol_surface_init, all, 1e-9);

    rs().channel_lakes = 1;
    rs().lake_mask.assign(6, 0);
    rs().lake_mask[5] = 2;
    compute_initial_surface_volume(rs());
    // Lake cell 5 with 0.05 m x 100 m2 = 5 m3 is left out, leaving 10 m3.
    EXPECT_NEAR(rs().vol_surface_init, all - 5.0, 1e-9);
    // The lake holds its cells' water from its own level: their depth goes.
    EXPECT_EQ(rs().ov_depth[5], 0.0);
    EXPECT_EQ(rs().ov_depth[4], 0.04);

    // With overland lakes the overland lake cells are left out instead.
    for (int j = 1; j <= 5; ++j) rs().ov_depth[j] = 0.01 * j;
    rs().lakes = 1;
    rs().oland_lake_mask.assign(6, 0);
    rs().oland_lake_mask[1] = 1;
    compute_initial_surface_volume(rs());
    // Cell 1's 1 m3 is dropped and its depth zeroed; channel-lake cell 5 now keeps its depth.
    EXPECT_NEAR(rs().vol_surface_init, all - 1.0, 1e-9);
    EXPECT_EQ(rs().ov_depth[1], 0.0);
    EXPECT_EQ(rs().ov_depth[5], 0.05);
}

TEST_F(InitialStateTest, SampledSaturationStopsAtTheLastNode) {
    rs().inf_richards = 1;
    build();
    // Column of cell 1: four nodes of 10 cm, theta/theta_s = 0.5 everywhere.
    rs().richards_nodes.assign(6, 0);
    rs().richards_theta.assign(6, {});
    rs().richards_dz.assign(6, {});
    rs().richards_theta_s.assign(6, {});
    rs().richards_nodes[1] = 4;
    rs().richards_theta[1] = {0.2, 0.2, 0.2, 0.2, 0.2};
    rs().richards_theta_s[1] = {0.4, 0.4, 0.4, 0.4, 0.4};
    rs().richards_dz[1] = {10, 10, 10, 10, 10};
    struct depth_case {
        double depth, value;
    } cases[] = {
        {10.0, 0.5},   // K = 1: 5 / 10
        {20.0, 0.5},   // K = 2: 10 / 20
        {40.0, 0.5},   // deeper than the column: K = 3, the last possible
        {1e9, 0.5},
    };
    for (const depth_case& c : cases) {
        EXPECT_DOUBLE_EQ(richards_sampled_saturation(rs(), 1, c.depth), c.value) << c.depth;
    }
    // A two-node column with a drier top node.
    rs().richards_nodes[2] = 2;
    rs().richards_theta[2] = {0.1, 0.1, 0.4};
    rs().richards_theta_s[2] = {0.4, 0.4, 0.4};
    rs().richards_dz[2] = {5, 5, 20};
    // Node 1's saturation of 0.1/0.4 = 0.25 is weighted by 5 over 20.
    EXPECT_DOUBLE_EQ(richards_sampled_saturation(rs(), 2, 40.0), 0.25 * 5 / 20);
    // No column, a one-node column, a cell outside the arrays.
    rs().richards_nodes[3] = 1;
    rs().richards_theta[3] = {0.1, 0.1};
    rs().richards_dz[3] = {5, 5};
    // A one-node column, a cell with no nodes and cell 9 past the six entries all give zero.
    EXPECT_DOUBLE_EQ(richards_sampled_saturation(rs(), 3, 40.0), 0.0);
    EXPECT_DOUBLE_EQ(richards_sampled_saturation(rs(), 4, 40.0), 0.0);
    EXPECT_DOUBLE_EQ(richards_sampled_saturation(rs(), 9, 40.0), 0.0);
    // A node count larger than the arrays hold is cut to what they hold.
    rs().richards_nodes[1] = 50;
    // The 50 nodes are cut to the five entries held, so the result is still 0.5.
    EXPECT_DOUBLE_EQ(richards_sampled_saturation(rs(), 1, 1e9), 0.5);
}

}  // namespace
