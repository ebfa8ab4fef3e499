// End-to-end refusals of file names that cannot serve the run: an output that
// would overwrite an input or another output, an output folder that cannot
// take files, a folder where a file belongs, a batch run beyond the rows of
// its replacement values.
// Every refused run exits with status 1, names the card or file, and leaves
// every file of its folder as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

// The contents of every plain file below `dir`, by path.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    // Keys are full paths, not paths relative to `dir`, so the test can hand them straight to
    // file_exists and read_file and compare them with dir.file(name). Only regular files are
    // recorded: a folder the run creates is not seen here.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) files[entry.path().string()] = read_file(entry.path().string());
    }
    return files;
}

// A 3 x 3 plane draining south for 10 minutes, with the replacement files
// of a two-row batch (Manning n per run).
project_file small_plane(const temp_dir& dir) {
    // Starts from the fixture's defaults and changes only the grid size and the times, so every
    // case below begins from the same plane.
    plane_case c;
    c.grid.rows = 3;
    c.grid.cols = 3;
    c.total_minutes = 10;
    c.rain_minutes = 5;
    c.timestep = 30.0;
    // The returned project_file holds the cards in memory; nothing reaches plane.prj until the
    // test calls p.write after the case's change.
    project_file p = write_plane_case(dir.path(), c);
    // One parameter, named [N], with format "%4.2lf"; values.txt has two rows, so a batch of two
    // runs has one row each (run 1 gets 0.05, run 2 gets 0.10) and -b3 is one row short.
    write_file(dir.file("params.txt"), "1\n[N] \"%4.2lf\"\n");
    write_file(dir.file("values.txt"), "0.05\n0.10\n");
    return p;
}

// One refused run: how the base is spoilt, the command line, and the texts that must appear in the
// combined output.
struct bad_case {
    const char* name;
    // Runs before p.write, so its card edits land in plane.prj; files it writes itself are in
    // place before the snapshot is taken.
    std::function<void(const temp_dir&, project_file&)> change;   // edits files and cards
    std::vector<std::string> args;                                // program arguments
    std::vector<std::string> messages;                            // each must be printed
    // Names of run-time logs that may appear even though the run is refused; left empty, no log
    // named in the check below may be created.
    std::vector<std::string> run_times = {};   // run-time logs that runs before the refused one append
};

// A copy of `from` under the name `to` in the case folder.
void copy_as(const temp_dir& d, const char* from, const char* to) {
    // Copies the whole text, so the new file is a readable input with the same contents under the
    // new name.
    write_file(d.file(to), read_file(d.file(from)));
}

// Each case gets its own folder and plane, so a file left by one case cannot change how a later
// case runs.
TEST(BadFilesEndToEnd, RefusedRunsNameTheCardOrFileAndChangeNoInput) {
    const bad_case cases[] = {
        {"outlet hydrograph over the project file",
         [](const temp_dir&, project_file& p) { p.remove("OUTLET_HYDRO").card("OUTLET_HYDRO", "plane.prj"); },
         {"plane.prj"},
         {"Error: card OUTLET_HYDRO names the output file plane.prj, which is the input file "
          "plane.prj of the project file; an output never overwrites an input"}},
        {"summary over the elevation map, spelt another way",
         [](const temp_dir& d, project_file& p) {
             // "sub" must exist so the spelling sub/../elev.asc passes through a real folder and
             // leads back to elev.asc.
             std::filesystem::create_directory(d.file("sub"));
             p.remove("SUMMARY").card("SUMMARY", "sub/../elev.asc");
         },
         {"plane.prj"},
         {"Error: card SUMMARY names the output file sub/../elev.asc, which is the input file "
          "elev.asc of card ELEVATION"}},
        {"segment-model flow file over the elevation map",
         [](const temp_dir&, project_file& p) { p.card("K4_INPUT", "elev.asc"); },
         {"plane.prj"},
         {"Error: card K4_INPUT names the output file elev.asc, which is the input file "
          "elev.asc of card ELEVATION"}},
        {"map dataset over the replacement values",
         [](const temp_dir&, project_file& p) {
             // The replacement cards make values.txt an input, so DEPTH naming it with MAP_TYPE 1
             // is an output over an input, not over an absent file.
             p.card("REPLACE_PARAMS", "params.txt").card("REPLACE_VALS", "values.txt");
             p.card("MAP_TYPE", "1").card("DEPTH", "values.txt");
         },
         {"plane.prj"},
         {"Error: card DEPTH names the output file values.txt, which is the input file "
          "values.txt of card REPLACE_VALS"}},
        // Two outputs resolving to one file: the later would overwrite the earlier.
        {"two cards naming one output file",
         [](const temp_dir&, project_file& p) { p.card("SIG_OUTLET_HYDRO", "outlet.hyd"); },
         {"plane.prj"},
         {"Error: card OUTLET_HYDRO names the output file outlet.hyd, which is also the output "
          "file outlet.hyd of card SIG_OUTLET_HYDRO; two outputs never write one file"}},
        {"two outputs spelling one new file two ways",
         [](const temp_dir&, project_file& p) { p.card("SIG_OUTLET_HYDRO", "./summ.out"); },
         {"plane.prj"},
         {"Error: card SUMMARY names the output file summ.out, which is also the output file "
          "./summ.out of card SIG_OUTLET_HYDRO"}},
        {"two outputs spelling one existing file two ways",
         [](const temp_dir& d, project_file& p) {
             std::filesystem::create_directory(d.file("sub"));
             // summ.out already exists here, so this case tests two spellings of an existing file
             // while the case above tests a new one.
             write_file(d.file("summ.out"), "summary of an earlier run\n");
             p.card("SIG_OUTLET_HYDRO", "sub/../summ.out");
         },
         {"plane.prj"},
         {"Error: card SUMMARY names the output file summ.out, which is also the output file "
          "sub/../summ.out of card SIG_OUTLET_HYDRO"}},
        {"an output over the run-time log the program appends to",
         [](const temp_dir&, project_file& p) { p.remove("SUMMARY").card("SUMMARY", "out_time.out"); },
         {"plane.prj"},
         {"names the output file out_time.out, which is also the output file out_time.out of "
          "card SUMMARY; two outputs never write one file"}},
        // Outputs the program names itself.
        {"elevation map named as the numbered mask the program writes",
         [](const temp_dir& d, project_file& p) {
             // Puts a real elevation map under the fixed name, so the refusal comes from the name
             // clash and not from a missing input.
             copy_as(d, "elev.asc", "maskmap");
             p.remove("ELEVATION").card("ELEVATION", "maskmap");
         },
         {"plane.prj"},
         {"Error: the program (fixed name) names the output file maskmap, which is the input file "
          "maskmap of card ELEVATION; an output never overwrites an input"}},
        {"watershed mask named as the numbered mask the program writes",
         [](const temp_dir& d, project_file& p) {
             copy_as(d, "mask.asc", "maskmap");
             p.remove("WATERSHED_MASK").card("WATERSHED_MASK", "maskmap");
         },
         {"plane.prj"},
         {"names the output file maskmap, which is the input file maskmap of card WATERSHED_MASK"}},
        {"project file named as the run-time log",
         [](const temp_dir& d, project_file& p) { p.write(d.file("out_time.out")); },
         {"out_time.out"},
         {"Error: the program (fixed name) names the output file out_time.out, which is the input "
          "file out_time.out of the project file"}},
        {"storm-drain file named as the storm-drain flows file",
         [](const temp_dir& d, project_file& p) {
             // The STORM_SEWER input must exist, or the run could stop for a missing file before
             // the clash is checked.
             write_file(d.file("superlink_flows.out"), "a storm-drain network\n");
             p.card("STORM_SEWER", "superlink_flows.out");
         },
         {"plane.prj"},
         {"names the output file superlink_flows.out, which is the input file superlink_flows.out "
          "of card STORM_SEWER"}},
        {"per-time depth grid over the elevation map",
         [](const temp_dir& d, project_file& p) {
             // With MAP_TYPE 0 and DEPTH naming the folder maps, the first per-time depth grid
             // lands on maps/depth.0001.asc, the file this case makes the elevation input.
             std::filesystem::create_directory(d.file("maps"));
             copy_as(d, "elev.asc", "maps/depth.0001.asc");
             p.remove("ELEVATION").card("ELEVATION", "maps/depth.0001.asc");
             p.card("MAP_TYPE", "0").card("DEPTH", "maps");
         },
         {"plane.prj"},
         // Refused at start-up, before any file is touched (it used to be in its
         // time loop, at the first map, once its outputs had been replaced).
         {"Error: card DEPTH names the output file maps/depth.0001.asc, which is the input file "
          "maps/depth.0001.asc of card ELEVATION; an output never overwrites an input"}},
        // Under the quiet cards a refusal is still printed.
        {"cell size that disagrees with the mask, quiet",
         [](const temp_dir&, project_file& p) { p.remove("GRIDSIZE").card("GRIDSIZE", "20"); },
         {"plane.prj"},
         {"The grid size specified in the project file: 20.0000 m differs from",
          "from the WATERSHED_MASK header", "PLUVO terminating."}},
        {"output folder that does not exist",
         [](const temp_dir&, project_file& p) { p.card("OUTPUT_FOLDER", "nowhere/deeper"); },
         {"plane.prj"},
         {"Error: card OUTPUT_FOLDER: the output folder nowhere/deeper/ does not exist"}},
        {"output folder that is a file",
         [](const temp_dir& d, project_file& p) {
             // A plain file at the place the output folder should be; the message shows the
             // trailing slash added to the folder name.
             write_file(d.file("notes.txt"), "not a folder\n");
             p.card("OUTPUT_FOLDER", "notes.txt");
         },
         {"plane.prj"},
         {"Error: card OUTPUT_FOLDER: the output folder notes.txt/ is not a folder"}},
        {"folder given as the elevation map",
         [](const temp_dir& d, project_file& p) {
             // An existing folder given where a file is read; the expected text asks for the
             // folder refusal and the "(File: maps)" line.
             std::filesystem::create_directory(d.file("maps"));
             p.remove("ELEVATION").card("ELEVATION", "maps");
         },
         {"plane.prj"},
         {"Error: maps is a folder, not a file", "(File: maps)"}},
        {"folder given as the replacement values",
         [](const temp_dir& d, project_file& p) {
             // A folder as the value file draws two messages: the folder refusal, then the open
             // failure of the value file.
             std::filesystem::create_directory(d.file("vals"));
             p.card("REPLACE_PARAMS", "params.txt").card("REPLACE_VALS", "vals");
         },
         {"plane.prj"},
         {"Error: vals is a folder, not a file", "Error: unable to open the value file vals"}},
        {"folder given as the project file",
         [](const temp_dir& d, project_file&) { std::filesystem::create_directory(d.file("proj")); },
         {"proj"},
         {"Error: proj is a folder, not a file"}},
        {"overland point source outside the grid",
         [](const temp_dir& d, project_file& p) {
             write_file(d.file("sources.txt"), "2\n2 2 0.1\n9 2 0.1\n");
             p.card("OV_POINT_SOURCE", "sources.txt");
         },
         {"plane.prj"},
         {"Error: overland point-source file sources.txt, line 3: row 9 is not a whole number "
          "from 1 to 3"}},
        {"overland point source with a rate that is no number",
         [](const temp_dir& d, project_file& p) {
             write_file(d.file("sources.txt"), "1\n2 2 nan\n");
             p.card("OV_POINT_SOURCE", "sources.txt");
         },
         {"plane.prj"},
         {"Error: overland point-source file sources.txt, line 2: \"nan\" is not a finite number "
          "(rate in m3/s)"}},
        {"batch of three runs with two rows of values",
         [](const temp_dir&, project_file& p) {
             // MANNING_N becomes the placeholder [N], so the value of each run must come from a
             // row of values.txt; -b3 asks for three rows of two.
             p.card("REPLACE_PARAMS", "params.txt").card("REPLACE_VALS", "values.txt");
             p.remove("MANNING_N").card("MANNING_N", "[N]");
         },
         {"-b3", "plane.prj"},
         {"Error: replacement values file values.txt: the batch -b3 makes 3 runs, one per row of "
          "this file, but it holds 2 rows; give -b2, or one row per run. No run was made."},
         {}},
    };
    // Every case writes plane.prj after its change; the "project file named as the run-time log"
    // case also writes out_time.out and names it in its args.
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        project_file p = small_plane(dir);
        c.change(dir, p);
        p.write(dir.file("plane.prj"));
        // Taken after every edit and before the run, so the check below compares only what the run
        // itself did.
        const auto before = snapshot(dir.path());
        const run_result r = run_pluvo(c.args, dir.path());
        // Every case expects status 1, whichever check refused it.
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        for (const std::string& m : c.messages) {
            // Stdout and stderr are joined, so a message counts wherever the program printed it.
            EXPECT_NE((r.out + r.err).find(m), std::string::npos) << m << "\n" << r.out << r.err;
        }
        // Every file that existed before the run must still exist with the same bytes; new files
        // are checked only for the run-time logs below.
        for (const auto& file : before) {
            ASSERT_TRUE(file_exists(file.first)) << file.first;
            EXPECT_EQ(read_file(file.first), file.second) << file.first;
        }
        // The refused run appends no run time (the rows are every run's but the refused one's).
        for (const char* log : {"out_time.out", "0000_out_time.out", "0001_out_time.out", "0002_out_time.out"}) {
            // A log counts as allowed only when the case lists it in run_times; every case here
            // leaves that empty.
            const bool allowed = std::find(c.run_times.begin(), c.run_times.end(), log) != c.run_times.end();
            // Only logs absent before the run are checked; one that already existed is covered by
            // the byte-for-byte check above.
            if (before.count(dir.file(log)) == 0) {
                EXPECT_EQ(file_exists(dir.file(log)), allowed) << log;
            }
        }
    }
}

// One folder per batch size; -b3 and -b1 both differ from the two rows of values, and only -b2 is
// expected to run.
TEST(BadFilesEndToEnd, ABatchWithoutARowPerRunMakesNoRun) {
    // Three runs asked of two rows of values: refused before the first run
    // writes anything; two runs of the same rows run.
    for (const char* batch : {"-b3", "-b1", "-b2"}) {
        SCOPED_TRACE(batch);
        temp_dir dir;
        project_file p = small_plane(dir);
        p.card("REPLACE_PARAMS", "params.txt").card("REPLACE_VALS", "values.txt");
        p.remove("MANNING_N").card("MANNING_N", "[N]");
        p.write(dir.file("plane.prj"));
        const run_result r = run_pluvo({batch, "plane.prj"}, dir.path());
        // Traced: -b3 and -b1 give status 1 and no numbered hydrograph; -b2 gives status 0 with
        // 0000_outlet.hyd and 0001_outlet.hyd.
        const bool fits = std::string(batch) == "-b2";
        EXPECT_EQ(r.status, fits ? 0 : 1) << r.out;
        // Batch runs number their outputs by run, starting at 0000, so these names mark which runs
        // wrote a hydrograph.
        EXPECT_EQ(file_exists(dir.file("0000_outlet.hyd")), fits);
        EXPECT_EQ(file_exists(dir.file("0001_outlet.hyd")), fits);
        // No batch size here may write a third numbered hydrograph: the two rows cap the batch at
        // two runs.
        EXPECT_FALSE(file_exists(dir.file("0002_outlet.hyd")));
    }
}

TEST(BadFilesEndToEnd, QuotedReplacementValueIsTheNumberInsideTheQuotes) {
    // The same plane run with Manning n 0.2 given plainly and as a quoted
    // replacement value writes the same hydrograph.
    std::string hydrograph[2];
    // Pass 0 gives Manning n as the plain card; pass 1 gives the same value through the
    // replacement files.
    for (int quoted = 0; quoted < 2; ++quoted) {
        temp_dir dir;
        project_file p = small_plane(dir);
        p.remove("MANNING_N");
        if (quoted) {
            // Overwrites the two-row values of small_plane with one quoted row, so a run without
            // -b reads this row alone.
            write_file(dir.file("values.txt"), "\"0.2\"\n");
            p.card("REPLACE_PARAMS", "params.txt").card("REPLACE_VALS", "values.txt");
            p.card("MANNING_N", "[N]");
        } else {
            p.card("MANNING_N", "0.2");
        }
        p.write(dir.file("plane.prj"));
        const run_result r = run_pluvo({"plane.prj"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        hydrograph[quoted] = read_file(dir.file("outlet.hyd"));
        // A non-empty hydrograph keeps the final comparison from passing when both runs write
        // empty files.
        ASSERT_FALSE(hydrograph[quoted].empty());
    }
    // Equal bytes show the quoted value was read as the same number as the plain 0.2.
    EXPECT_EQ(hydrograph[1], hydrograph[0]);
}

}  // namespace
