// Per-cell array allocation by option groups and the overland output
// location lists with their checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_object.h"
#include "state/run_state.h"
#include "grid_test_support.h"
#include "hydromet/rain_cells.h"
#include "input/cell_arrays.h"

namespace {

// Per-cell arrays hold kCells + 1 slots, and the tests treat slot 0 as unused, so 6 cells give
// vectors of size 7.
constexpr int kCells = 6;

class CellArraysTest : public grid_test::GridTest {
protected:
    // A 4 by 5 grid with 6 active cells. The location tests depend on these 4 rows and 5 columns
    // for their bounds.
    void SetUp() override {
        GridTest::SetUp();
        set_grid(4, 5);
        rs().GNUM = kCells;
    }
    std::string alloc() {
        // Runs the allocation and returns what it printed to the console.
        return console([&] { alloc_cell_arrays(rs()); });
    }
};

// Every array created here, by its name, as a size probe.
struct probe {
    const char* name;
    std::function<size_t(run_state&)> size;
};

// #member turns the member into its name string, for example "ov_depth", and the lambda reports
// that vector's size.
#define PROBE(member) probe{#member, [](run_state& r) { return r.member.size(); }}

const std::vector<probe>& always_arrays() {
    // Arrays expected to be made for any run, each of size GNUM + 1.
    static const std::vector<probe> list = {
        PROBE(ov_depth),  PROBE(cell_rain_rate), PROBE(ov_qx),          PROBE(ov_qy),
        PROBE(belowcon),  PROBE(rightcon),      PROBE(abovecon),       PROBE(leftcon),
        PROBE(retent_dep),    PROBE(dist_rough),
    };
    return list;
}

const std::vector<probe>& optional_arrays() {
    // Arrays that exist only when some option asks for them.
    static const std::vector<probe> list = {
        PROBE(ov_slope_x),  PROBE(ov_slope_y),
        PROBE(ksat),        PROBE(cap_drive),     PROBE(phi),           PROBE(pore_dist_index),
        PROBE(thr),         PROBE(thi),           PROBE(redist_theta_prev), PROBE(cum_infil),
        PROBE(cum_infil_prev), PROBE(redist_theta), PROBE(iter_pond_1),  PROBE(iter_n),
        PROBE(no_wat_prof), PROBE(iter_i_less_k), PROBE(redist_water),  PROBE(unsat_depth),
        PROBE(root_zone_upper), PROBE(root_zone_lower), PROBE(root_zone_water),
        PROBE(gw_inf_redist_theta), PROBE(sm_bottom_loss), PROBE(topo_dex), PROBE(soiltype),
        PROBE(wetdep),      PROBE(theta_ml),      PROBE(volchange),     PROBE(masserror),
        PROBE(dtr),         PROBE(avgks),         PROBE(totaldz),       PROBE(num1),
        PROBE(num2),        PROBE(num3),          PROBE(numcells),      PROBE(numtot),
        PROBE(bound_type),  PROBE(elevgw),        PROBE(gw_flux),       PROBE(bottom_elev),
        PROBE(inf_rich),    PROBE(gwbound),       PROBE(num_unsat_cells), PROBE(gw_porosity),
        PROBE(snow_swe),    PROBE(snow_ice),      PROBE(qlr),           PROBE(scf),
        PROBE(snow_ati),    PROBE(snow_heat_deficit), PROBE(snow_liquid), PROBE(snow_density),
        PROBE(st_event),    PROBE(h_val),         PROBE(tsnow_p),       PROBE(tsnow_t),
        PROBE(psnow_total), PROBE(wq),            PROBE(wi),            PROBE(icep_stor),
        PROBE(icep_coef),   PROBE(icep_dep),      PROBE(ri_eff),        PROBE(oland_lake_mask),
        PROBE(oland_lake_new), PROBE(overland_depth_row), PROBE(overland_wse_row),
    };
    return list;
}

// The names of the optional arrays that exist (any size).
std::vector<std::string> created(run_state& r) {
    // Returns names in list order; a zero size counts as not created.
    std::vector<std::string> names;
    for (const probe& p : optional_arrays())
        if (p.size(r) != 0) names.push_back(p.name);
    return names;
}

TEST_F(CellArraysTest, WithoutOptionsOnlyTheAlwaysGroupsExist) {
    EXPECT_EQ(alloc(), "");
    // kCells + 1u keeps the comparison unsigned, matching size().
    for (const probe& p : always_arrays()) EXPECT_EQ(p.size(rs()), kCells + 1u) << p.name;
    EXPECT_EQ(created(rs()), std::vector<std::string>{});
    // No step of an overland-only run of the default scheme reads these:
    // they are not made.
    EXPECT_TRUE(rs().ov_depth_prev.empty());
    EXPECT_TRUE(rs().yes_exfil.empty());
    // ov_depth is zero-filled.
    EXPECT_EQ(rs().ov_depth, std::vector<double>(kCells + 1, 0.0));
    EXPECT_EQ(error_record.stop, 0);
}

TEST_F(CellArraysTest, EachOptionCreatesItsGroups) {
    struct option_case {
        const char* option;
        std::function<void(run_state&)> set;
        std::vector<std::string> arrays;
    } cases[] = {
        {"conductivity and porosity",
         [](run_state& r) { r.conductivity = r.porosity = 1; },
         {"ksat", "phi"}},
        {"pore index and residual",
         [](run_state& r) { r.pore_index = r.residual_sat = 1; },
         {"pore_dist_index", "thr"}},
        {"green_ampt",
         [](run_state& r) { r.green_ampt = 1; },
         {"thi", "redist_theta_prev", "cum_infil", "cum_infil_prev"}},
        {"inf_redist",
         [](run_state& r) { r.inf_redist = 1; },
         {"thi", "redist_theta_prev", "cum_infil", "cum_infil_prev", "redist_theta",
          "iter_pond_1", "iter_n", "no_wat_prof", "iter_i_less_k", "redist_water", "unsat_depth",
          "root_zone_upper", "root_zone_lower", "root_zone_water"}},
        {"inf_layered_soil with groundwater",
         [](run_state& r) { r.inf_layered_soil = r.gw_simulation = r.water_table = 1; },
         {"thi", "redist_theta_prev", "cum_infil", "cum_infil_prev", "unsat_depth",
          "root_zone_upper", "root_zone_lower", "root_zone_water", "gw_inf_redist_theta",
          "sm_bottom_loss", "soiltype", "wetdep", "theta_ml", "elevgw", "gw_flux", "bottom_elev",
          "gwbound", "num_unsat_cells", "gw_porosity"}},
        {"sacramento with topo_index",
         [](run_state& r) { r.green_ampt = r.sacramento = r.sac_topo_index = 1; },
         {"thi", "redist_theta_prev", "cum_infil", "cum_infil_prev", "topo_dex"}},
        {"inf_richards",
         [](run_state& r) { r.inf_richards = 1; },
         {"thi", "redist_theta_prev", "cum_infil", "cum_infil_prev", "soiltype", "volchange",
          "masserror", "dtr", "avgks", "totaldz", "num1", "num2", "num3", "numcells", "numtot",
          "bound_type", "elevgw", "gw_flux", "bottom_elev", "inf_rich"}},
        {"channel constituents",
         [](run_state& r) { r.chan_con_trans = 1; },
         {"elevgw", "gw_flux", "gwbound"}},
        {"long_term",
         [](run_state& r) { r.long_term = 1; },
         {"snow_swe", "snow_ice", "qlr", "scf", "snow_ati", "snow_heat_deficit", "snow_liquid",
          "snow_density", "st_event", "h_val", "tsnow_p", "tsnow_t", "psnow_total", "wq", "wi",
          "ov_slope_x", "ov_slope_y"}},
        {"explicit overland scheme",
         [](run_state& r) { r.overtype = 1; },
         {"ov_slope_x", "ov_slope_y"}},
        {"interception",
         [](run_state& r) { r.interception = 1; },
         {"icep_stor", "icep_coef", "icep_dep", "ri_eff"}},
        {"overland lakes",
         [](run_state& r) { r.lakes = 1; },
         {"oland_lake_mask", "oland_lake_new"}},
    };
    for (const option_case& c : cases) {
        SCOPED_TRACE(c.option);
        // Each case gets a new run state, so groups made for an earlier case do not carry over;
        // grid and GNUM are set again on it.
        rs_.reset(create_run_state());
        set_grid(4, 5);
        rs().GNUM = kCells;
        c.set(rs());
        EXPECT_EQ(alloc(), "");
        std::vector<std::string> expected = c.arrays;
        std::vector<std::string> got = created(rs());
        // Both lists are sorted, because created follows list order while each case lists its
        // arrays in any order.
        std::sort(expected.begin(), expected.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(CellArraysTest, RichardsStartValuesAndFixedLayerTables) {
    // Runs once with 6 cells and once with none.
    for (int cells : {kCells, 0}) {
        SCOPED_TRACE(cells);
        rs_.reset(create_run_state());
        set_grid(4, 5);
        rs().GNUM = cells;
        rs().inf_richards = 1;
        EXPECT_EQ(alloc(), "");
        // The layer limit and the num1 to num3 tables are fixed regardless of the cell count: 151
        // layers give 152 slots.
        EXPECT_EQ(rs().richards_layer_limit, 151);
        EXPECT_EQ(rs().num1.size(), 152u);
        EXPECT_EQ(rs().num2.size(), 152u);
        EXPECT_EQ(rs().num3.size(), 152u);
        if (cells > 0) {
            // bound_type is 1 for cells 1 to 6 and 0 in the unused slot 0.
            std::vector<int> bound(kCells + 1, 1);
            bound[0] = 0;
            EXPECT_EQ(rs().bound_type, bound);
            EXPECT_EQ(rs().inf_rich, std::vector<double>(kCells + 1, 0.0));
        } else {
            // With no cells, per-cell arrays are left empty, even ov_depth from the always group.
            EXPECT_TRUE(rs().bound_type.empty());
            EXPECT_TRUE(rs().ov_depth.empty());
        }
    }
}

TEST_F(CellArraysTest, LongTermSnowFactorStartsAtOneAndTheRestAtZero) {
    rs().long_term = 1;
    alloc();
    std::vector<double> ones(kCells + 1, 1.0);
    // scf starts at 1 for each cell but slot 0 stays 0.
    ones[0] = 0.0;
    EXPECT_EQ(rs().scf, ones);
    EXPECT_EQ(rs().snow_swe, std::vector<double>(kCells + 1, 0.0));
    EXPECT_EQ(rs().qlr.size(), kCells + 1u);
    // Each qlr element is seven doubles, all zero.
    for (const auto& slots : rs().qlr) EXPECT_EQ(slots, (std::array<double, 7>{}));
}

// Uniform rain is one value for every cell unless a step reads the rain cell
// by cell; either way every cell reads the intensity set.
TEST_F(CellArraysTest, UniformRainIsOneValueUnlessAStepReadsItPerCell) {
    struct rain_case {
        const char* run;
        std::function<void(run_state&)> set;
        bool per_cell;   // the whole-grid rain array is made
    } cases[] = {
        {"uniform rain", [](run_state&) {}, false},
        {"rain gages or radar", [](run_state& r) { r.uniform_rain = 0; r.gage_rain = 1; }, true},
        {"no uniform rain", [](run_state& r) { r.uniform_rain = 0; }, true},
        {"interception", [](run_state& r) { r.interception = 1; }, true},
        {"long term", [](run_state& r) { r.long_term = 1; }, true},
        {"initial snow map", [](run_state& r) { r.cards.init_swe_depth_mode = 1; }, true},
        {"initial snow value", [](run_state& r) { r.cards.init_swe_depth_mode = 3; }, true},
        {"soil erosion", [](run_state& r) { r.soil_erosion = 1; }, true},
        {"nutrients", [](run_state& r) { r.nsm_on = 1; }, true},
        {"rain map", [](run_state& r) { r.dis_rain = 1; }, true},
        // Read through the view: the one value serves them.
        {"overland constituents", [](run_state& r) { r.ov_con_trans = 1; }, false},
        {"channel lakes", [](run_state& r) { r.channel_lakes = 1; }, false},
        {"overland lakes", [](run_state& r) { r.lakes = 1; }, false},
    };
    // One rate is set and then read back for every cell.
    const double rate = 2.5e-6;   // m/s
    for (const rain_case& c : cases) {
        SCOPED_TRACE(c.run);
        rs_.reset(create_run_state());
        set_grid(4, 5);
        rs().GNUM = kCells;
        rs().uniform_rain = 1;
        c.set(rs());
        EXPECT_EQ(alloc(), "");
        // rain_one_value is 1 exactly when no per-cell rain array is made.
        EXPECT_EQ(rs().rain_one_value, c.per_cell ? 0 : 1);
        EXPECT_EQ(rs().cell_rain_rate.size(), c.per_cell ? kCells + 1u : 0u);
        // Rain must be readable in both layouts.
        EXPECT_TRUE(cell_rain_ready(rs()));
        set_uniform_cell_rain(rs(), rate);
        // cell_rain returns a view; per_cell tells whether it is backed by the array or by the
        // single value.
        const cell_values<double> rain = cell_rain(rs());
        EXPECT_EQ(rain.per_cell(), c.per_cell);
        // Cells 1 to kCells must all read the rate, whichever layout serves them.
        for (int k = 1; k <= kCells; ++k) EXPECT_EQ(rain[k], rate) << k;
    }
}

TEST_F(CellArraysTest, NegativeSizeGivesTheSizeZeroMessage) {
    std::vector<double> v(3, 1.0);
    // A size of -1 makes size_cell_array return false, print a message that names size 0, and
    // leave the vector empty, so its earlier contents are dropped.
    std::string out = console([&] { EXPECT_FALSE(size_cell_array(v, -1, "probe")); });
    EXPECT_EQ(out, "Error: Attempting to allocate array of size 0\n");
    EXPECT_TRUE(v.empty());
}

class LocationListTest : public CellArraysTest {
protected:
    // Allocates with the depth location list `text` (and the water-surface list
    // `wse` when given); returns the console output.
    std::string with_lists(const std::string& text, const std::string& wse = "") {
        // Setting overland_depths (and overland_wse) is what makes the allocation read the lists.
        rs().overland_depths = 1;
        depth_path_ = write("depth_loc.txt", text);
        // The path is written into a fixed buffer of kCardNameSize chars; snprintf truncates a
        // longer path.
        std::snprintf(rs().files.overland_depth_location, kCardNameSize, "%s", depth_path_.c_str());
        if (!wse.empty()) {
            rs().overland_wse = 1;
            wse_path_ = write("wse_loc.txt", wse);
            std::snprintf(rs().files.overland_wse_location, kCardNameSize, "%s", wse_path_.c_str());
        }
        return alloc();
    }
    std::string depth_path_, wse_path_;
};

TEST_F(LocationListTest, PairsFillSlotsOneToCount) {
    // The depth list holds count 2 and the pairs (3, 4) and (4, 5); the water-surface list holds
    // one pair, (1, 1).
    std::string out = with_lists("2\n3 4\n4 5\n", "1\n1 1\n");
    EXPECT_EQ(out, "");
    EXPECT_EQ(error_record.stop, 0);
    EXPECT_EQ(rs().overland_depth_count, 2);
    // Rows and columns fill slots 1 to count, with slot 0 and the last slot left 0, so count 2
    // gives a vector of size 4.
    EXPECT_EQ(rs().overland_depth_row, (std::vector<int>{0, 3, 4, 0}));
    EXPECT_EQ(rs().overland_depth_col, (std::vector<int>{0, 4, 5, 0}));
    EXPECT_EQ(rs().overland_wse_count, 1);
    EXPECT_EQ(rs().overland_wse_row, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(rs().overland_wse_col, (std::vector<int>{0, 1, 0}));
}

TEST_F(LocationListTest, EmptyListIsAccepted) {
    EXPECT_EQ(with_lists("0\n"), "");
    EXPECT_EQ(rs().overland_depth_count, 0);
    // Count 0 still gives two slots.
    EXPECT_EQ(rs().overland_depth_row.size(), 2u);
}

TEST_F(LocationListTest, BadCountsAndPositionsAreRefusedWithTheFileName) {
    struct list_case {
        const char* text;
        std::string message;   // after the file name is put in place of %s
    } cases[] = {
        {"-1\n", "Error: location file %s, line 1: the number of locations -1 must be from 0 to 20.\n"},
        {"21\n", "Error: location file %s, line 1: the number of locations 21 must be from 0 to 20.\n"},
        {"x\n", "Error: location file %s, line 1: the number of locations \"x\" is not a number.\n"},
        {"", "Error: location file %s, line 1: the file ends before the number of locations.\n"},
        {"3\n1 1\n2 2\n", "Error: location file %s, line 3: the count 3 (line 1) gives 3 locations, "
         "but the file ends first (it ends before the row of location 3); give the count the "
         "number the file holds.\n"},
        {"1\n1 1\n2 2\n", "Error: location file %s, line 3: the count 1 (line 1) gives 1 locations, "
         "but \"2\" follows the last of them; give the count the number the file holds, or remove "
         "what follows.\n"},
        {"2\n1 1\n2 x\n", "Error: location file %s, line 3: the column of location 2 \"x\" is not a number.\n"},
        {"2\n1 1.5\n", "Error: location file %s, line 2: the column of location 1 \"1.5\" is not a number.\n"},
        {"2\n1 1\n0 2\n",
         "Error: location 2 (row 0, column 2) in file %s lies outside the grid of 4 rows and 5 "
         "columns (line 3)\n"},
        {"1\n5 1\n",
         "Error: location 1 (row 5, column 1) in file %s lies outside the grid of 4 rows and 5 "
         "columns (line 2)\n"},
        {"1\n1 6\n",
         "Error: location 1 (row 1, column 6) in file %s lies outside the grid of 4 rows and 5 "
         "columns (line 2)\n"},
        {"1\n-3 -3\n",
         "Error: location 1 (row -3, column -3) in file %s lies outside the grid of 4 rows and 5 "
         "columns (line 2)\n"},
    };
    for (const list_case& c : cases) {
        SCOPED_TRACE(c.text);
        rs_.reset(create_run_state());
        set_grid(4, 5);
        rs().GNUM = kCells;
        // error_record is program-wide, so it is cleared before each case in order to check stop.
        error_record = error_info{};
        std::string out = with_lists(c.text);
        std::string expected = c.message;
        // Replaces the first %s with the path actually written.
        expected.replace(expected.find("%s"), 2, depth_path_);
        // Each message is followed by grid_test::kReported.
        EXPECT_EQ(out, expected + grid_test::kReported);
        EXPECT_EQ(error_record.stop, 1);
        // A refused list leaves the count at 0 and the row array empty.
        EXPECT_EQ(rs().overland_depth_count, 0);
        EXPECT_TRUE(rs().overland_depth_row.empty());
    }
}

TEST_F(LocationListTest, MissingLocationFileIsCode4) {
    rs().overland_depths = 1;
    std::snprintf(rs().files.overland_depth_location, kCardNameSize, "%s",
                  dir_.file("none.txt").c_str());
    alloc();
    // A location file that cannot be opened sets code 4 and names what was being read.
    EXPECT_EQ(error_record.code, 4);
    EXPECT_STREQ(error_record.what, "overland depth locations");
    EXPECT_EQ(rs().ov_depth.size(), kCells + 1u);   // the arrays exist before the lists are read
}

}  // namespace
