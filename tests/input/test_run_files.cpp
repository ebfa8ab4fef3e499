// Tests of the opening of the run's files: the fixed order, the role and name
// of the first file that fails (code 4 and the location-output codes 48 to
// 51), the optional parameter maps, the summary file receiving the messages
// from the moment it is open, and the closing of every opened file.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/file_object.h"
#include "state/run_state.h"
#include "input/run_files.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

// Lets the unique_ptr hand the state back through destroy_run_state instead of delete, so a state
// from create_run_state is released by its own function even when an assertion ends a test early.
struct run_state_deleter {
    void operator()(run_state* rs) const { destroy_run_state(rs); }
};
using run_state_ptr = std::unique_ptr<run_state, run_state_deleter>;

// Lists a folder's entries, leaving out "." and "..". A folder that cannot be opened gives an
// empty list rather than a failure.
std::vector<std::string> files_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        closedir(d);
    }
    // readdir returns entries in no fixed order, so sorting lets the result be compared with a
    // literal sorted list.
    std::sort(names.begin(), names.end());
    return names;
}

// Copies a name into a fixed card slot with snprintf, which cuts it to kCardNameSize - 1
// characters and always ends it with NUL. The "%s" format keeps a '%' in the name from being read
// as a conversion. The slot must hold at least kCardNameSize bytes.
void set_name(char* slot, const std::string& name) {
    std::snprintf(slot, kCardNameSize, "%s", name.c_str());
}

// Names resolve against a temporary project folder; the four files every run
// opens are named and the two inputs exist.
class RunFiles : public ::testing::Test {
protected:
    // The program-wide path state is saved once and restored at the end.
    RunFiles() {
        // The fixture is built once per test but SetUp runs again for each case of the looping
        // tests. Saving here captures the state from before any of those calls, and the destructor
        // puts it back after the last TearDown.
        std::memcpy(saved_project_, project_folder_path, sizeof(saved_project_));
        std::memcpy(saved_output_, output_folder_path, sizeof(saved_output_));
        saved_output_set_ = output_folder_set;
        saved_prefix_ = prefix_run_number;
    }
    ~RunFiles() override {
        std::memcpy(project_folder_path, saved_project_, sizeof(saved_project_));
        std::memcpy(output_folder_path, saved_output_, sizeof(saved_output_));
        output_folder_set = saved_output_set_;
        prefix_run_number = saved_prefix_;
    }

    // A fresh project folder and run state (tests of several cases call it per case).
    void SetUp() override {
        // Each call replaces the folder from any earlier call, so every case sees only its own
        // files.
        dir_.reset(new temp_dir());
        // The trailing slash lets a file name be appended directly. The missing-input cases build
        // their expected message as project_folder_path followed by the name.
        std::snprintf(project_folder_path, sizeof(project_folder_path), "%s/",
                      dir_->path().c_str());
        // No output folder, no run-number prefix, no error and no current summary, so messages
        // from an earlier case cannot reach a file of this one.
        output_folder_path[0] = '\0';
        output_folder_set = 0;
        prefix_run_number = 0;
        error_record = error_info{};
        current_summary_file = nullptr;

        // Resetting destroys any earlier state through the deleter. If the ASSERT below fails, it
        // leaves SetUp before the file names are set.
        rs_.reset(create_run_state());
        ASSERT_NE(rs_, nullptr);
        // The two inputs every run needs are created, so only the file a case breaks can fail.
        input("mask.asc");
        input("elev.asc");
        set_name(rs_->files.watershed_mask, "mask.asc");
        set_name(rs_->files.elevation, "elev.asc");
        set_name(rs_->files.summary, "summary.txt");
        set_name(rs_->files.outlet_hydro, "outlet.otl");
    }
    void TearDown() override {
        // Closes the files before the state is destroyed. The looping tests call TearDown
        // themselves and gtest calls it once more afterwards. The second call finds rs_ empty and
        // closes nothing.
        if (rs_) close_run_file_objects(*rs_);
        rs_.reset();
        // A summary pointer left set would point at a file object that has just been destroyed.
        current_summary_file = nullptr;
        error_record = error_info{};
    }

    // Creates an input file in the project folder.
    void input(const std::string& name) { write_file(dir_->file(name), "1\n"); }

    // open_run_files with the console captured.
    std::string open_files() {
        // The console output of the opening is kept out of the test log and returned, so a test
        // can search it.
        testing::internal::CaptureStdout();
        open_run_files(*rs_);
        return testing::internal::GetCapturedStdout();
    }

    run_state& rs() { return *rs_; }
    const temp_dir& dir() const { return *dir_; }

private:
    std::unique_ptr<temp_dir> dir_;
    run_state_ptr rs_;
    char saved_project_[1024] = {};
    char saved_output_[1024] = {};
    int saved_output_set_ = 0;
    int saved_prefix_ = 0;
};

// After closing, the folder must hold the two inputs plus the summary and outlet hydrograph files
// that the opening created. No optional output, such as evap_out, may appear.
TEST_F(RunFiles, PlainProjectOpensOnlyTheFourFilesOfEveryRun) {
    open_files();
    EXPECT_EQ(error_record.code, 0);
    EXPECT_EQ(error_record.stop, 0);
    EXPECT_TRUE(rs().watershed_mask_file.is_open());
    EXPECT_TRUE(rs().elevation_file.is_open());
    EXPECT_TRUE(rs().summary_file.is_open());
    EXPECT_TRUE(rs().outlet_hydro_file.is_open());
    // Once open, the summary file becomes the target of later messages.
    EXPECT_EQ(current_summary_file, &rs().summary_file);
    EXPECT_FALSE(rs().evap_out_file.is_open());
    EXPECT_FALSE(rs().precip_data_file.is_open());
    EXPECT_FALSE(rs().hmet_data_file.is_open());
    EXPECT_FALSE(rs().channel_input_file.is_open());
    // Closing comes before the folder listing and before reading the summary, so the checks see
    // the files in their finished state.
    close_run_file_objects(rs());
    EXPECT_EQ(files_in(dir().path()),
              (std::vector<std::string>{"elev.asc", "mask.asc", "outlet.otl", "summary.txt"}));
    // This step writes nothing into the summary file.
    EXPECT_EQ(read_file(dir().file("summary.txt")), "");
}

// One case of a failed opening. setup breaks one file after SetUp. code, description and file_name
// are compared with error_record's code, what and file_name. summary_created tells whether
// summary.txt must exist afterwards, that is, whether the failing file is opened after the
// summary.
struct failure_case {
    const char* what;
    void (*setup)(run_state& rs);
    int code;
    const char* description;   // error_record.what
    const char* file_name;     // error_record.file_name
    bool summary_created;
};

// The false summary flags of the first three cases place mask, elevation and summary before the
// summary is created. The first case breaks both mask and elevation and expects the mask, which
// shows the mask is tried first. Location-output cases 51, 50 and 49 put the output name in what
// and the location input in file_name. Case 48 reverses the two and adds a suffix.
const failure_case kFailures[] = {
    {"missing watershed mask",
     [](run_state& rs) { set_name(rs.files.watershed_mask, "none.asc"); set_name(rs.files.elevation, "none2.asc"); },
     kErrorInputMissing, "WATERSHED_MASK", "\"none.asc\"", false},
    {"missing elevation", [](run_state& rs) { set_name(rs.files.elevation, "none.asc"); },
     kErrorInputMissing, "ELEVATION", "\"none.asc\"", false},
    {"summary in a missing folder",
     [](run_state& rs) { set_name(rs.files.summary, "nofolder/summary.txt"); }, 4,
     "output summary", "nofolder/summary.txt", false},
    {"outlet hydrograph not given", [](run_state& rs) { rs.files.outlet_hydro[0] = '\0'; }, 4,
     "output hydrograph", "", true},
    {"missing precipitation file",
     [](run_state& rs) { rs.gage_rain = 1; set_name(rs.files.precip_file, "storm.gag"); },
     kErrorInputMissing, "PRECIP_FILE", "\"storm.gag\"", true},
    {"missing groundwater boundary",
     [](run_state& rs) { rs.groundwater = 1; set_name(rs.files.gw_boundfile, "bound.gw"); },
     kErrorInputMissing, "GW_BOUNDFILE", "\"bound.gw\"", true},
    {"Richards soil type without a Richards section",
     [](run_state& rs) { rs.inf_richards = 1; set_name(rs.files.soil_type_map, "soils.asc"); },
     kErrorInputMissing, "SOIL_TYPE_MAP", "\"soils.asc\"", true},
    {"multi-layer soil table without its section",
     [](run_state& rs) {
         rs.inf_layered_soil = 1;
         // mask.asc exists, so the soil type map opens and the missing layer file is the first
         // failure.
         set_name(rs.files.soil_type_map, "mask.asc");
         set_name(rs.files.soil_layer_input_file, "layers.txt");
     },
     kErrorInputMissing, "SOIL_LAYER_INPUT_FILE", "\"layers.txt\"", true},
    {"mapping table without a moisture map",
     [](run_state& rs) { rs.green_ampt = 1; rs.moisture = 1; rs.mapping_table_given = 1; }, 4,
     "soil moisture", "", true},
    {"missing conductivity map",
     [](run_state& rs) { rs.green_ampt = 1; rs.conductivity = 1; set_name(rs.files.conductivity, "ks.asc"); },
     kErrorInputMissing, "CONDUCTIVITY", "\"ks.asc\"", true},
    {"missing channel discharge hotstart",
     [](run_state& rs) {
         rs.cards.read_chan_hotstart_given = 1;
         // The depth hotstart names an existing file, so the discharge hotstart is the one
         // reported.
         set_name(rs.files.chan_depth_hotstart_in, "mask.asc");
         set_name(rs.files.chan_discharge_hotstart_in, "hot.qht");
     },
     kErrorInputMissing, "READ_CHAN_HOTSTART", "\"hot.qht\"", true},
    {"hydrograph location output",
     [](run_state& rs) {
         rs.in_hyd_location = 1;
         // The location input exists, so the output in the missing folder is what fails, reported
         // with code 51.
         set_name(rs.files.in_hyd_location, "mask.asc");
         set_name(rs.files.out_hyd_location, "nofolder/hyd.out");
     },
     51, "nofolder/hyd.out", "mask.asc", true},
    {"super-junction flow output",
     [](run_state& rs) {
         rs.superlink_junc_location = rs.superlink_junc_flow = 1;
         // elev.asc stands in as an existing junction location file, so only the flow output can
         // fail.
         set_name(rs.files.superlink_junc_location, "elev.asc");
         set_name(rs.files.superlink_junc_flow, "nofolder/junc.out");
     },
     51, "nofolder/junc.out", "elev.asc", true},
    {"depth output at the locations",
     [](run_state& rs) {
         rs.out_dep_location = 1;
         // hyd.loc is never created. The expected failure is still the depth output, with hyd.loc
         // carried only in file_name.
         set_name(rs.files.in_hyd_location, "hyd.loc");
         set_name(rs.files.out_dep_location, "nofolder/dep.out");
     },
     50, "nofolder/dep.out", "hyd.loc", true},
    {"mass output at the locations",
     [](run_state& rs) {
         rs.cards.out_mass_location_given = 1;
         // As in the depth case, hyd.loc does not exist, yet mass output fails with code 49 on the
         // output name.
         set_name(rs.files.in_hyd_location, "hyd.loc");
         set_name(rs.files.out_mass_location, "nofolder/mass.out");
     },
     49, "nofolder/mass.out", "hyd.loc", true},
    {"soil moisture output at the locations",
     [](run_state& rs) {
         rs.in_theta_location = 1;
         // For theta locations, what holds the input name and file_name holds the output name with
         // "(out_theta_location_file)" appended.
         set_name(rs.files.in_theta_location, "mask.asc");
         set_name(rs.files.out_theta_location, "nofolder/theta.out");
     },
     48, "mask.asc", "nofolder/theta.out (out_theta_location_file)", true},
    {"channel depth output",
     [](run_state& rs) { rs.chan_depth = 1; set_name(rs.cards.chan_depth, "nofolder/depth.out"); },
     4, "output channel depth", "nofolder/depth.out", true},
    {"contaminant map", [](run_state& rs) { rs.contam_map = 1; set_name(rs.files.contam_map, "c.map"); },
     kErrorInputMissing, "CONTAM_MAP", "\"c.map\"", true},
};

TEST_F(RunFiles, FirstFailureNamesTheFileAndItsRole) {
    // Calling SetUp per case gives every case a fresh folder and state, and the TearDown at the
    // end releases them. The first iteration replaces the setup gtest already made.
    for (const failure_case& c : kFailures) {
        SetUp();
        c.setup(rs());
        open_files();
        EXPECT_EQ(error_record.code, c.code) << c.what;
        EXPECT_EQ(error_record.stop, 1) << c.what;
        EXPECT_STREQ(error_record.what, c.description) << c.what;
        // Missing inputs report the quoted name as given, then the same name quoted inside the
        // project folder. With project "P/" and "\"none.asc\"", the expected text is "\"none.asc\"
        // and \"P/none.asc\"". substr(1) drops the given name's opening quote, because the quote
        // now comes before the folder path.
        if (c.code == kErrorInputMissing) {
            // The name as given, then in the project folder.
            EXPECT_EQ(std::string(error_record.file_name),
                      std::string(c.file_name) + " and \"" + project_folder_path +
                          std::string(c.file_name).substr(1))
                << c.what;
        } else {
            EXPECT_STREQ(error_record.file_name, c.file_name) << c.what;
        }
        // Closing releases whatever the failed opening left open. Checking existence afterwards
        // shows whether the opening had reached the summary file.
        close_run_file_objects(rs());
        EXPECT_EQ(file_exists(dir().file("summary.txt")), c.summary_created) << c.what;
        TearDown();
    }
}

// When a mapping-table section supplies a parameter, its map file card is not needed. Every case
// must open without error, and the conductivity map is never opened, even in the case that names
// ks.asc, a file that does not exist.
TEST_F(RunFiles, ParameterMapsOfAMappingTableSectionAreOptional) {
    struct optional_case {
        const char* what;
        void (*setup)(run_state& rs);
    };
    const optional_case cases[] = {
        {"moisture from the table",
         [](run_state& rs) {
             rs.green_ampt = rs.moisture = rs.mapping_table_given = 1;
             // Moisture flagged from the table and the moisture section present: the case the
             // failure table refuses when that section is absent.
             rs.mapping_sections[input_state::kMapSoilMoisture] = 1;
         }},
        {"Green-Ampt maps from the table",
         [](run_state& rs) {
             rs.inf_redist = rs.conductivity = rs.capillary = rs.porosity = rs.pore_index =
                 rs.residual_sat = 1;
             set_name(rs.files.conductivity, "ks.asc");
             rs.mapping_sections[input_state::kMapGreenAmpt] = 1;
         }},
        {"redistribution without a soil type map",
         [](run_state& rs) { rs.inf_redist = 1; }},
        {"Richards soils from the table",
         [](run_state& rs) {
             rs.inf_richards = 1;
             rs.mapping_sections[input_state::kMapRichardsBrooks] = 1;
         }},
        {"interception from the table",
         [](run_state& rs) {
             rs.interception = 1;
             rs.mapping_sections[input_state::kMapInterception] = 1;
         }},
        {"roughness from the table",
         [](run_state& rs) {
             rs.roughness_given = 1;
             rs.mapping_sections[input_state::kMapRoughness] = 1;
         }},
    };
    for (const optional_case& c : cases) {
        SetUp();
        c.setup(rs());
        open_files();
        EXPECT_EQ(error_record.code, 0) << c.what << ": " << error_record.what;
        EXPECT_EQ(error_record.stop, 0) << c.what;
        EXPECT_FALSE(rs().conductivity_file.is_open()) << c.what;
        EXPECT_TRUE(rs().outlet_hydro_file.is_open()) << c.what;
        TearDown();
    }
}

TEST_F(RunFiles, SoilTypeMapComesFromTheRichardsSectionWhenNoCardNamesIt) {
    struct soil_case {
        int richards_c_option;
        const char* soil_type_map;   // slot after the opening
        bool opened;
    };
    // With option 1 the slot must be filled from the table's index map and that file opened. With
    // option 2 the slot stays empty and nothing is opened, still without error.
    const soil_case cases[] = {
        {1, "soils.asc", true},   // Brooks: the section's index map
        {2, "", false},           // Havercamp: the table has no such section
    };
    for (const soil_case& c : cases) {
        SetUp();
        input("soils.asc");
        // A table with one index map, "Soils", bound to soils.asc, and one Brooks section naming
        // it. soils.asc is created above, so option 1 can open it.
        write_file(dir().file("table.cmt"),
                   "PLUVO_INDEX_MAP_TABLES\n"
                   "INDEX_MAP soils.asc \"Soils\"\n"
                   "RICHARDS_EQN_INFILTRATION_BROOKS \"Soils\"\n");
        rs().inf_richards = 1;
        rs().richards_c_option = c.richards_c_option;
        rs().mapping_table_given = 1;
        rs().mapping_sections[input_state::kMapRichardsBrooks] = 1;
        set_name(rs().files.mapping_table, "table.cmt");
        open_files();
        EXPECT_EQ(error_record.code, 0) << error_record.what;
        EXPECT_STREQ(rs().files.soil_type_map, c.soil_type_map);
        EXPECT_EQ(rs().soil_type_file.is_open(), c.opened);
        TearDown();
    }
}

TEST_F(RunFiles, EvaporationOutputHeaderFollowsTheInfiltrationMethod) {
    // Column titles common to every method. The cases add either two layer columns or nothing
    // before the line end.
    const std::string base =
        "yr/mo/day  hour     avg_theta    avg_pot      avgetrate    avgfav      avgbottomfav  "
        "CFGI         temp(C)  ";
    struct header_case {
        void (*setup)(run_state& rs);
        std::string header;
    };
    const header_case cases[] = {
        {[](run_state& rs) { rs.inf_redist = 1; }, base + " avg_theta_L1  avg_theta_L2\n"},
        {[](run_state& rs) {
             rs.inf_layered_soil = 1;
             rs.mapping_sections[input_state::kMapMultiLayer] = 1;
         },
         base + " avg_theta_L1  avg_theta_L2\n"},
        {[](run_state& rs) {
             rs.inf_richards = 1;
             rs.mapping_sections[input_state::kMapRichardsHavercamp] = 1;
         },
         base + "\n"},
    };
    for (const header_case& c : cases) {
        SetUp();
        c.setup(rs());
        open_files();
        ASSERT_EQ(error_record.code, 0) << error_record.what;
        // The evaporation output has the fixed name evap_out in the project folder and is read
        // only after closing.
        close_run_file_objects(rs());
        EXPECT_EQ(read_file(dir().file("evap_out")), c.header);
        TearDown();
    }
}

TEST_F(RunFiles, WaterTableIsOpenedOnceWhicheverRowComesFirst) {
    struct table_case {
        const char* what;
        int richards;
    };
    // Groundwater and the Richards method both need the water table. The two cases differ only in
    // whether Richards is also on, and neither may report a file opened twice.
    for (const table_case& c : {table_case{"groundwater", 0}, table_case{"Richards", 1}}) {
        SetUp();
        input("wt.asc");
        input("bottom.asc");
        input("bound.gw");
        rs().groundwater = 1;
        rs().water_table = 1;
        rs().inf_richards = c.richards;
        // A nonzero aquifer step, set with the Richards Brooks section so that both users of the
        // water table are active.
        rs().aquifer_delta_z = 1.0;
        rs().mapping_sections[input_state::kMapRichardsBrooks] = 1;
        set_name(rs().files.water_table, "wt.asc");
        set_name(rs().files.aquifer_bottom, "bottom.asc");
        set_name(rs().files.gw_boundfile, "bound.gw");
        const std::string out = open_files();
        EXPECT_EQ(error_record.code, 0) << c.what << ": " << error_record.what;
        EXPECT_TRUE(rs().water_table_file.is_open()) << c.what;
        EXPECT_TRUE(rs().aquifer_bottom_file.is_open()) << c.what;
        // The console of the opening must not contain the message about a previous file not being
        // closed.
        EXPECT_EQ(out.find("previous file was not closed"), std::string::npos) << c.what << out;
        TearDown();
    }
}

TEST_F(RunFiles, SummaryReceivesEveryMessageOnceItIsOpen) {
    // A failure after the summary file is open reaches console and summary file.
    rs().gage_rain = 1;
    set_name(rs().files.precip_file, "storm.gag");
    open_files();
    ASSERT_EQ(error_record.code, kErrorInputMissing);
    // compose_message builds the same text report_error prints, so it serves as the expected
    // message.
    char expected[4096];
    compose_message(kErrorInputMissing, error_record, expected, sizeof(expected));
    testing::internal::CaptureStdout();
    report_error(error_record);
    const std::string console = testing::internal::GetCapturedStdout();
    // The console gets a leading newline, then the message. After closing, the summary file holds
    // the same text.
    EXPECT_EQ(console, std::string("\n") + expected);
    close_run_file_objects(rs());
    // Closing the run's files also clears the summary pointer, so no later message goes to a
    // closed file.
    EXPECT_EQ(current_summary_file, nullptr);
    EXPECT_EQ(read_file(dir().file("summary.txt")), std::string("\n") + expected);
}

TEST_F(RunFiles, FailureBeforeTheSummaryReachesOnlyTheConsole) {
    // A summary file left over from an earlier run must not receive this run's messages.
    file_object stale;
    // The stale file is opened by name, and the read at the end looks for it in the project
    // folder.
    ASSERT_TRUE(open_file_named(stale, "stale_summary.txt", "w"));
    current_summary_file = &stale;
    set_name(rs().files.elevation, "none.asc");
    open_files();
    ASSERT_EQ(error_record.code, kErrorInputMissing);
    // The elevation failure comes before the summary is opened, and the opening must have cleared
    // the stale pointer. The report then reaches only the console, and the stale file stays empty.
    EXPECT_EQ(current_summary_file, nullptr);
    testing::internal::CaptureStdout();
    report_error(error_record);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("Error: the card ELEVATION names an input file that does not exist; "
                           "tried \"none.asc\" and \"" + std::string(project_folder_path) +
                           "none.asc\"."),
              std::string::npos)
        << console;
    close_file_object(stale);
    EXPECT_EQ(read_file(dir().file("stale_summary.txt")), "");
}

TEST_F(RunFiles, EveryOpenedFileIsClosedAtTheEnd) {
    // Every input the flags below require is created, so the opening succeeds and each of these
    // files gets opened.
    for (const char* name : {"hyd.loc", "storm.gag", "stream.txt", "chan.in", "hot.dht", "hot.qht"}) {
        input(name);
    }
    // Gauge rain, explicit channel routing with hotstart, hydrograph locations and channel
    // discharge output together open nine files. These are listed in opened below.
    rs().gage_rain = 1;
    rs().chan_explic = 1;
    rs().in_hyd_location = 1;
    rs().cards.explic_hotstart_given = 1;
    set_name(rs().files.precip_file, "storm.gag");
    set_name(rs().files.stream_cell, "stream.txt");
    set_name(rs().files.channel_input, "chan.in");
    set_name(rs().files.chan_depth_hotstart_in, "hot.dht");
    set_name(rs().files.chan_discharge_hotstart_in, "hot.qht");
    set_name(rs().files.in_hyd_location, "hyd.loc");
    set_name(rs().files.out_hyd_location, "hyd.out");
    rs().chan_discharge = 1;
    set_name(rs().cards.chan_discharge, "q.out");
    open_files();
    ASSERT_EQ(error_record.code, 0) << error_record.what;
    file_object* opened[] = {&rs().summary_file,        &rs().precip_data_file,
                             &rs().stream_cell_file,    &rs().channel_input_file,
                             &rs().chan_depth_hotstart_in_file,
                             &rs().chan_discharge_hotstart_in_file,
                             &rs().hyd_location_file,   &rs().hyd_location_out_file,
                             &rs().chan_discharge_file};
    // Each file is named in the failure output, so a file that did not open is easy to spot.
    for (file_object* f : opened) EXPECT_TRUE(f->is_open()) << f->name;
    close_run_file_objects(rs());
    // Every file checked above, and the mask as well, must be closed. The two outputs must remain
    // on disk in the project folder.
    for (file_object* f : opened) EXPECT_FALSE(f->is_open());
    EXPECT_FALSE(rs().watershed_mask_file.is_open());
    EXPECT_EQ(current_summary_file, nullptr);
    EXPECT_TRUE(file_exists(dir().file("hyd.out")));
    EXPECT_TRUE(file_exists(dir().file("q.out")));
}

}  // namespace
