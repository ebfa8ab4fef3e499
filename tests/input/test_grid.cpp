// The watershed mask and its numbering, the cell-size check, "maskmap", the
// cell positions, the elevation map, the outlet cell and cell_number_at.
#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <random>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/error.h"
#include "core/file_object.h"
#include "state/run_state.h"
#include "grid_test_support.h"
#include "input/grid.h"

namespace {

using grid_test::map_text;

// Adds two helpers to the shared grid fixture: the path the mask is written to and the text of the
// "maskmap" file that the mask reader writes into the test folder.
class GridReadTest : public grid_test::GridTest {
protected:
    std::string mask_path() const { return dir_.file("mask.map"); }
    std::string maskmap() const { return pluvo_test::read_file(dir_.file("maskmap")); }
};

TEST_F(GridReadTest, PlusShapedMaskIsNumberedRowByRowAndWrittenAsMaskmap) {
    set_grid(3, 3);
    std::string out = load_mask({"0 1 0", "1 1 1", "0 1 0"});
    ASSERT_EQ(error_record.stop, 0) << out;
    EXPECT_EQ(out, "reading watershed mask from file: " + mask_path() +
                       "\nnumber of grid cells in watershed: 5\n");
    // Cells are numbered in reading order. Row 1, column 2 is 1; row 2, columns 1 to 3 are 2, 3
    // and 4; row 3, column 2 is 5.
    EXPECT_EQ(rs().GNUM, 5);
    EXPECT_EQ(rs().mask[1][2], 1);
    EXPECT_EQ(rs().mask[2][1], 2);
    EXPECT_EQ(rs().mask[2][2], 3);
    EXPECT_EQ(rs().mask[2][3], 4);
    EXPECT_EQ(rs().mask[3][2], 5);
    EXPECT_EQ(rs().mask[1][1], 0);
    // The zero border around the grid is part of the allocation and stays 0.
    for (int k = 0; k <= 4; ++k) {
        EXPECT_EQ(rs().mask[0][k], 0);
        EXPECT_EQ(rs().mask[4][k], 0);
        EXPECT_EQ(rs().mask[k][0], 0);
        EXPECT_EQ(rs().mask[k][4], 0);
    }
    // The header comes from the 3 x 3 grid of 10 m cells. South is 1000 - 3 * 10 = 970 and east is
    // 0 + 3 * 10 = 30. Each row lists the cell numbers, with 0 for holes.
    EXPECT_EQ(maskmap(),
              "north:   1000.00\nsouth:    970.00\neast:     30.00\nwest:      0.00\n"
              "rows:     3\ncols:     3\n"
              "0 1 0 \n2 3 4 \n0 5 0 \n");
    // Five cells of 10 x 10 m give 500 m2.
    EXPECT_DOUBLE_EQ(rs().watershed_area, 500.0);
    // Rows and columns of the cells, made when a step asks for them.
    EXPECT_EQ(rs().cell_row.size, 0);
    // Index 0 of the row and column arrays is unused, so the expected tables below start with a 0
    // that is never checked.
    fill_cell_rows(rs());
    const int rows[] = {0, 1, 2, 2, 2, 3};
    const int cols[] = {0, 2, 1, 2, 3, 2};
    for (int k = 1; k <= 5; ++k) {
        EXPECT_EQ(rs().cell_row[k], rows[k]) << k;
        EXPECT_EQ(rs().cell_col[k], cols[k]) << k;
    }
    EXPECT_EQ(rs().cell_row.range_error, 0);
}

// The threads read, number and write a large mask and read its elevations
// as one thread does: every number, every line of the console and of
// "maskmap" the same.
TEST_F(GridReadTest, ThreadsReadNumberAndWriteALargeMaskAsOneThread) {
    // The seed is fixed, so both passes below read the same mask and the same elevations.
    const int rows = 37, cols = 53;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<std::string> mask_rows, elevation_rows;
    for (int i = 0; i < rows; ++i) {
        std::string mask_row, elevation_row;
        for (int j = 0; j < cols; ++j) {
            const int p = pick(rng);
            // Mostly cells, some holes, a few other values a mask may hold.
            mask_row += p < 25 ? "0 " : p < 27 ? "-9999 " : p < 28 ? "7 " : "1 ";
            // The elevation depends on row, column and p, so neighbouring cells differ and a value
            // stored in the wrong cell would show up.
            elevation_row += std::to_string(100.0 + 0.37 * i - 0.011 * j * p) + " ";
        }
        mask_rows.push_back(mask_row);
        elevation_rows.push_back(elevation_row);
    }
    struct result {
        std::string out, maskmap;
        int cells = 0;
        std::vector<int> grid;
        std::vector<double> elevation;
    } got[2];
    // The thread count is restored after the loop so that later tests run with the count they
    // started with.
    const int saved = omp_get_max_threads();
    for (int threaded = 0; threaded < 2; ++threaded) {
        // On the threaded pass the threshold is 1; on the serial pass it is INT_MAX. The object
        // lives for one pass of the loop only.
        const pluvo_test::parallel_from_cells threshold(threaded ? 1 : INT_MAX);
        omp_set_num_threads(threaded ? 8 : 1);
        // Each pass gets a new run state, so nothing read in the first pass is seen by the second.
        rs_.reset(create_run_state());
        set_grid(rows, cols);
        // The outlet is set to the last row, middle column. The random mask may have a hole there,
        // and with chan_explic set, an outlet off the mask does not stop the run (see
        // OutletOutsideTheWatershedStopsUnlessChannelsAreRouted).
        rs().outrow = rows;
        rs().outcol = cols / 2;
        rs().chan_explic = 1;
        got[threaded].out = load_mask(mask_rows);
        got[threaded].out += load_elevation(map_text(rows, cols, elevation_rows));
        got[threaded].maskmap = maskmap();
        got[threaded].cells = rs().GNUM;
        // The whole mask is copied, including its zero border, so the comparison covers rows + 2
        // by cols + 2 entries.
        for (int i = 0; i <= rows + 1; ++i)
            for (int j = 0; j <= cols + 1; ++j) got[threaded].grid.push_back(rs().mask[i][j]);
        got[threaded].elevation.assign(rs().elevation.begin(), rs().elevation.end());
        EXPECT_EQ(error_record.stop, 0) << got[threaded].out;
    }
    omp_set_num_threads(saved);
    EXPECT_GT(got[0].cells, rows * cols / 2);
    EXPECT_EQ(got[1].cells, got[0].cells);
    EXPECT_EQ(got[1].out, got[0].out);
    EXPECT_EQ(got[1].maskmap, got[0].maskmap);
    EXPECT_EQ(got[1].grid, got[0].grid);
    EXPECT_EQ(got[1].elevation, got[0].elevation);
}

TEST_F(GridReadTest, AnyNonZeroValueIsACellAndHolesStayOutside) {
    set_grid(3, 4);
    // The nonzero values -1, 7, 2, 3, -5, 1 and 1 all count, which gives 7 cells numbered in
    // reading order.
    std::string out = load_mask({"-1 7 0 2", "3 0 0 -5", "0 0 1 1"});
    ASSERT_EQ(error_record.stop, 0) << out;
    EXPECT_EQ(rs().GNUM, 7);
    EXPECT_EQ(maskmap().substr(maskmap().find("cols:")),
              "cols:     4\n1 2 0 3 \n4 0 0 5 \n0 0 6 7 \n");
}

TEST_F(GridReadTest, CellCentresFollowTheMaskHeader) {
    set_grid(2, 3);
    // The header gives 10 m cells: (1000 - 980) / 2 rows and (30 - 0) / 3 columns.
    std::string path = write("mask.map", "north: 1000\nsouth: 980\neast: 30\nwest: 0\n"
                                         "rows: 2\ncols: 3\n1 0 1\n0 1 1\n");
    std::snprintf(rs().files.watershed_mask, kCardNameSize, "%s", path.c_str());
    console([&] { read_watershed_mask(rs()); });
    ASSERT_EQ(rs().GNUM, 4);
    // A later map's header does not move the centres.
    rs().map_west = 100.0;
    rs().map_north = 5000.0;
    EXPECT_EQ(rs().cell_x.size, 0);
    fill_cell_centres(rs());
    EXPECT_DOUBLE_EQ(rs().cell_x[1], 5.0);
    EXPECT_DOUBLE_EQ(rs().cell_y[1], 995.0);
    EXPECT_DOUBLE_EQ(rs().cell_x[2], 25.0);
    EXPECT_DOUBLE_EQ(rs().cell_x[3], 15.0);
    EXPECT_DOUBLE_EQ(rs().cell_y[4], 985.0);
}

TEST_F(GridReadTest, CellSizeMustAgreeToATenthOfAMetre) {
    const std::string first = "\nThe grid size specified in the project file: 30.0000 m differs from\n";
    const std::string tail = "from the WATERSHED_MASK header.  Check your data to make sure they "
                             "agree.\nPLUVO terminating.\n\n";
    struct size_case {
        double row_height, column_width;
        std::string lines;   // empty: accepted
    } cases[] = {
        {30.04, 30.04, ""},
        {30.0, 30.0, ""},
        {29.99, 30.0,
         first + "the north-south dimension of the raster grid cells 29.9900 m as calculated\n" +
             tail},
        {30.0, 29.99,
         first + "the east-west dimension of the raster grid cells 29.9900 m as calculated\n" +
             tail},
        {29.99, 29.99,
         first + "the north-south dimension of the raster grid cells 29.9900 m as calculated\n" +
             tail},
    };
    // The cases run in one loop. Each one resets the run state, the program state and the project
    // folder so that the "maskmap" checks see only that case.
    for (const size_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row_height) + " x " + std::to_string(c.column_width));
        rs_.reset(create_run_state());
        grid_test::reset_program_state();
        std::snprintf(project_folder_path, sizeof(project_folder_path), "%s/", dir_.path().c_str());
        // Any "maskmap" from the previous case is removed, so the existence checks below reflect
        // this case alone.
        std::remove(dir_.file("maskmap").c_str());
        set_grid(2, 2, 30.0);
        // The header spans two cells of the given sizes, so the size the reader derives is the
        // given one. For example, 2 * 29.99 / 2 = 29.99. When both sizes are wrong, only the
        // north-south size is reported.
        std::string path = write("mask.map", map_text(2, 2, {"1 1", "1 0"}, 2 * c.row_height, 0.0,
                                                      2 * c.column_width, 0.0));
        std::snprintf(rs().files.watershed_mask, kCardNameSize, "%s", path.c_str());
        std::string out = console([&] { read_watershed_mask(rs()); });
        if (c.lines.empty()) {
            EXPECT_EQ(error_record.stop, 0);
            EXPECT_EQ(rs().GNUM, 3);
            EXPECT_TRUE(pluvo_test::file_exists(dir_.file("maskmap")));
        } else {
            EXPECT_EQ(out, "reading watershed mask from file: " + path + "\n" + c.lines +
                               grid_test::kReported);
            EXPECT_EQ(error_record.stop, 1);
            // A refused mask leaves the raw values read into the mask but numbers no cell, so GNUM
            // stays 0.
            EXPECT_EQ(rs().GNUM, 0);   // nothing numbered
            EXPECT_EQ(rs().mask[1][1], 1);
            EXPECT_FALSE(pluvo_test::file_exists(dir_.file("maskmap")));
            // The run then ends cleanly: the elevation step reads nothing and
            // stores nothing into the per-cell arrays that were never sized.
            std::string elev = load_elevation(map_text(2, 2, {"1 1", "1 1"}));
            EXPECT_EQ(elev, "");
            EXPECT_TRUE(rs().elevation.empty());
            EXPECT_FALSE(rs().elevation_file.is_open());
        }
    }
}

TEST_F(GridReadTest, CellSizeTestTruncatesTenths) {
    // Sizes from 30.04 up to 30.098 agree with 30. Sizes of 30.099, 29.99, infinity and NaN do
    // not.
    EXPECT_TRUE(cell_sizes_agree(30.0, 30.04));
    EXPECT_TRUE(cell_sizes_agree(30.0, 30.098));
    EXPECT_FALSE(cell_sizes_agree(30.0, 30.099));
    EXPECT_FALSE(cell_sizes_agree(30.0, 29.99));
    EXPECT_FALSE(cell_sizes_agree(30.0, 1.0 / 0.0));
    EXPECT_FALSE(cell_sizes_agree(30.0, 0.0 / 0.0));
}

TEST_F(GridReadTest, MaskReadFailureLeavesTheRunStopped) {
    set_grid(3, 3);
    // The mask has 2 rows against a grid of 3, so the read is refused and the mask file is left
    // closed.
    std::string path = write("mask.map", map_text(2, 3, {"1 1 1", "1 1 1"}));
    std::snprintf(rs().files.watershed_mask, kCardNameSize, "%s", path.c_str());
    std::string out = console([&] { read_watershed_mask(rs()); });
    EXPECT_NE(out.find("Incorrect number of rows in map: " + path), std::string::npos);
    EXPECT_EQ(error_record.stop, 1);
    EXPECT_EQ(rs().GNUM, 0);
    EXPECT_FALSE(rs().watershed_mask_file.is_open());
}

TEST_F(GridReadTest, MissingMaskFileIsCode4WithItsRole) {
    set_grid(3, 3);
    std::snprintf(rs().files.watershed_mask, kCardNameSize, "%s", dir_.file("none.map").c_str());
    console([&] { read_watershed_mask(rs()); });
    EXPECT_EQ(error_record.code, 4);
    EXPECT_EQ(error_record.stop, 1);
    // Besides code 4, the error record keeps the role of the missing file, "watershed mask".
    EXPECT_STREQ(error_record.what, "watershed mask");
}

TEST_F(GridReadTest, QuietRunsWriteTheReadingLinesOnlyIntoTheSummary) {
    set_grid(3, 3);
    rs().quiet = 1;
    ASSERT_TRUE(open_file_named(rs().summary_file, dir_.file("summary.txt").c_str(), "w"));
    std::string out = load_mask({"0 1 0", "1 1 1", "0 1 0"});
    EXPECT_EQ(out, "");
    // The summary is closed before it is read back, so its text is in the file.
    close_file_object(rs().summary_file);
    EXPECT_EQ(pluvo_test::read_file(dir_.file("summary.txt")),
              "reading watershed mask from file: " + mask_path() +
                  "\nnumber of grid cells in watershed: 5\n");
}

// Every elevation test starts from the plus-shaped mask of five cells, with the outlet at row 3,
// column 2, which is cell 5.
class ElevationTest : public GridReadTest {
protected:
    void SetUp() override {
        GridReadTest::SetUp();
        set_grid(3, 3);
        load_mask({"0 1 0", "1 1 1", "0 1 0"});
        ASSERT_EQ(rs().GNUM, 5);
        rs().outrow = 3;
        rs().outcol = 2;
    }
    std::string elev_path() const { return dir_.file("elev.map"); }
};

TEST_F(ElevationTest, ElevationOfEveryCellAndTheOutletCell) {
    std::string out = load_elevation(map_text(3, 3, {"0 105 0", "104 103 102", "0 101 0"}));
    EXPECT_EQ(error_record.stop, 0);
    EXPECT_EQ(out, "reading elevation map from file: " + elev_path() +
                       "\noutlet is in grid cell: 5\n");
    // Elevations are stored by cell number in reading order. Entry 0 is unused and stays 0, and
    // the outlet cell 5 holds 101.
    EXPECT_EQ(rs().elevation, (std::vector<double>{0, 105, 104, 103, 102, 101}));
    EXPECT_EQ(rs().outlet_cell, 5);
    EXPECT_FALSE(rs().elevation_file.is_open());
}

TEST_F(ElevationTest, OutletAboveTheLowestEdgeCellIsWarned) {
    // The outlet (row 3, column 2) against the lowest edge cell (row 1,
    // column 2): warned when higher by more than 0.1 m and 10 % of the edge
    // relief (here 0.4 m); the run goes on.
    struct outlet_case {
        std::vector<std::string> rows;
        bool warned;
    };
    const outlet_case cases[] = {
        {{"0 101 0", "102 103 104", "0 105 0"}, true},     // the highest edge cell
        {{"0 101 0", "102 103 104", "0 101.5 0"}, true},   // 0.5 m up
        {{"0 101 0", "102 103 104", "0 101.3 0"}, false},  // within 0.4 m
        {{"0 105 0", "104 103 102", "0 101 0"}, false},    // the lowest
    };
    for (const outlet_case& c : cases) {
        SCOPED_TRACE(c.rows[2]);
        // The error record and the booked warnings are cleared so that each case counts only its
        // own warning.
        error_record = error_info{};
        clear_booked_warnings();
        const std::string out = load_elevation(map_text(3, 3, c.rows));
        EXPECT_EQ(error_record.stop, 0);
        EXPECT_EQ(out.find("Warning: the outlet cell (OUTROW 3, OUTCOL 2) lies at ") !=
                      std::string::npos,
                  c.warned)
            << out;
        EXPECT_EQ(out.find("above the lowest edge cell\nof the watershed (row 1, column 2, at "
                           "101.00 m") != std::string::npos,
                  c.warned)
            << out;
        // A warning is booked as well as printed, one per warned case.
        EXPECT_EQ(booked_warning_count(), c.warned ? 1 : 0);
    }
}

TEST_F(ElevationTest, ZeroElevationCellIsWarned) {
    // The map holds five zeros, but the four in the corners lie outside the mask. Only the centre
    // cell is counted.
    std::string out = load_elevation(map_text(3, 3, {"0 101 0", "102 0 104", "0 105 0"}));
    EXPECT_EQ(error_record.stop, 0);
    EXPECT_NE(out.find("Warning: Map contains 1 cells with zero values. Map: " + elev_path() + "\n"),
              std::string::npos)
        << out;
}

TEST_F(ElevationTest, WrongRowCountNamesTheElevationMap) {
    // The map has 4 rows against ROWS 3. The message names the elevation map and the card to
    // check.
    std::string out = load_elevation(map_text(4, 3, {"1 1 1", "1 1 1", "1 1 1", "1 1 1"}));
    EXPECT_EQ(out, "reading elevation map from file: " + elev_path() +
                       "\nIncorrect number of rows in map: " + elev_path() +
                       "\n  (the map has 4 rows, the grid 3: card ROWS)\n" +
                       grid_test::kReported);
    EXPECT_EQ(error_record.stop, 1);
}

TEST_F(ElevationTest, OutletOutsideTheWatershedStopsUnlessChannelsAreRouted) {
    const std::string message =
        "\nThe outlet row and column you specified in the project file are not\n"
        "inside the watershed mask.  Check the outlet row and column again, and\n"
        "make sure they are correctly specified in the project file using the\n"
        "OUTROW and OUTCOL project file cards.  PLUVO terminating.\n\n";
    struct outlet_case {
        int row, col;
    } cases[] = {{1, 1}, {0, 2}, {4, 2}, {2, 0}, {2, 4}, {-1, -1}, {100000, 2}};
    for (const outlet_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.col));
        for (int explicit_channels = 0; explicit_channels <= 1; ++explicit_channels) {
            error_record = error_info{};
            rs().outrow = c.row;
            rs().outcol = c.col;
            rs().chan_explic = explicit_channels;
            rs().quiet = 1;   // the outlet message is printed even then
            std::string out = load_elevation(map_text(3, 3, {"0 1 0", "1 1 1", "0 1 0"}));
            // An outlet outside the mask leaves outlet_cell at 0 whether the run stops or not.
            EXPECT_EQ(rs().outlet_cell, 0);
            if (explicit_channels) {
                EXPECT_EQ(out, "");
                EXPECT_EQ(error_record.stop, 0);
            } else {
                EXPECT_EQ(out, message + grid_test::kReported);
                EXPECT_EQ(error_record.stop, 1);
            }
        }
    }
    rs().quiet = 0;
    error_record = error_info{};
    rs().outrow = 0;
    rs().chan_explic = 1;
    // With quiet off and routed channels, the missing outlet is still reported, as grid cell 0,
    // and the run goes on.
    std::string out = load_elevation(map_text(3, 3, {"0 1 0", "1 1 1", "0 1 0"}));
    EXPECT_NE(out.find("outlet is in grid cell: 0\n"), std::string::npos);
}

TEST_F(ElevationTest, CellNumberAtFindsMaskCellsAndLeavesOtherEntries) {
    // Entries 1 to 7 are looked up. Only (2, 3) and (3, 2) are cells of the mask, giving 4 and 5.
    // The hole (1, 1), the border (0, 2), and (4, 2), (-1, 1) and (2, 99) off the grid leave their
    // entries at -7, as does the unused entry 0.
    std::vector<int> rows = {0, 2, 1, 3, 0, 4, -1, 2};
    std::vector<int> cols = {0, 3, 1, 2, 2, 2, 1, 99};
    std::vector<int> cells(rows.size(), -7);
    std::string out = console([&] {
        for (int k = 1; k < static_cast<int>(rows.size()); ++k)
            cell_number_at(rs().mask, 3, 3, rows, cols, cells, k);
        // Index 8 is one past the eight entries, so the call returns false.
        EXPECT_FALSE(cell_number_at(rs().mask, 3, 3, rows, cols, cells, 8));   // past the list
    });
    EXPECT_EQ(cells, (std::vector<int>{-7, 4, -7, 5, -7, -7, -7, -7}));
    EXPECT_EQ(cells[1], rs().mask[2][3]);
    // Each cell that is found prints its row, column and cell number.
    EXPECT_EQ(out, "2  3   4 \n3  2   5 \n");

    // On a mask that is not numbered the count gives the same numbers.
    int** raw = nullptr;
    // The 4 x 4 allocation covers rows and columns 0 to 3, so the 3 x 3 grid plus its top and left
    // border fit in it.
    alloc_int_2d(raw, 4, 4, "raw");
    raw[1][2] = raw[2][1] = raw[2][2] = raw[2][3] = raw[3][2] = 1;
    console([&] { cell_number_at(raw, 3, 3, rows, cols, cells, 3); });
    // Counting the nonzero entries in reading order, (3, 2) is the fifth, so it gets 5, the same
    // number the numbered mask holds.
    EXPECT_EQ(cells[3], 5);
    free_block_2d(raw);
}

}  // namespace
