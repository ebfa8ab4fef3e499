// Runs that do what their cards ask, or are refused saying what to fix. Each
// row breaks one thing in a small project that ran well before: a refused
// run exits 1 with a message naming the card, or the file and line, and
// leaves every earlier input and output byte for byte as it was; a doubtful
// input that is not wrong runs on with its warning on the console and in the
// summary's warnings section.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Bases: the 4 x 4 plane of 10 m cells falling to its south-east corner
// (row 4, column 4) with its roughness from a mapping table, and three of the
// examples (the channel valley, the storm drains and the eroding valley).

enum class base { plane, valley, storm, sediment };

std::string id_row(int id, const std::string& values) {
    char head[8];
    std::snprintf(head, sizeof head, "%-6d", id);
    return std::string(head) + std::string(80, ' ') + values + "\n";
}

std::string plane_map(double (*value)(int, int), int decimals) {
    std::string text = "north: 40\nsouth: 0\neast: 40\nwest: 0\nrows: 4\ncols: 4\n";
    for (int r = 1; r <= 4; ++r) {
        for (int c = 1; c <= 4; ++c) {
            char v[32];
            std::snprintf(v, sizeof v, "%.*f", decimals, value(r, c));
            text += std::string(v) + (c < 4 ? " " : "\n");
        }
    }
    return text;
}

const char kPlaneTable[] = "PLUVO_INDEX_MAP_TABLES\n"
                           "INDEX_MAP land.idx \"Land use\"\n"
                           "ROUGHNESS \"Land use\"\n"
                           "NUM_IDS 2\n"
                           "ID    DESCRIPTION\n";

void write_plane(const std::string& dir) {
    write_file(dir + "/mask.asc", plane_map([](int, int) { return 1.0; }, 0));
    // Ground, m: 99.89 at the north-west corner down to 99.56 at the outlet.
    write_file(dir + "/elev.asc", plane_map([](int r, int c) { return 100.0 - 0.1 * r - 0.01 * c; }, 2));
    write_file(dir + "/land.idx", plane_map([](int r, int) { return r <= 2 ? 1.0 : 2.0; }, 0));
    write_file(dir + "/table.cmt",
               std::string(kPlaneTable) + id_row(1, "0.0500") + id_row(2, "0.0400"));
    write_file(dir + "/p.prj", "PLUVOPROJECT\n"
                               "WATERSHED_MASK mask.asc\n"
                               "ELEVATION elev.asc\n"
                               "GRIDSIZE 10\n"
                               "ROWS 4\n"
                               "COLS 4\n"
                               "TOT_TIME 10\n"
                               "TIMESTEP 30\n"
                               "OUTROW 4\n"
                               "OUTCOL 4\n"
                               "OUTSLOPE 0.01\n"
                               "HYD_FREQ 5\n"
                               "MAP_FREQ 10\n"
                               "SUMMARY summ.out\n"
                               "OUTLET_HYDRO outlet.hyd\n"
                               "PRECIP_UNIF\n"
                               "RAIN_INTENSITY 36\n"
                               "RAIN_DURATION 5\n"
                               "START_DATE 2000 6 1\n"
                               "START_TIME 0 0\n"
                               "OVERTYPE 1\n"
                               "MAPPING_TABLE table.cmt\n");
}

void copy_example(const std::string& from, const std::vector<std::string>& names,
                  const std::string& dir) {
    for (const std::string& name : names) {
        fs::copy_file(std::string(PLUVO_EXAMPLES) + "/" + from + name, dir + "/" + name);
    }
    fs::create_directory(dir + "/out");
}

void write_base(base b, const std::string& dir) {
    switch (b) {
        case base::plane: write_plane(dir); break;
        case base::valley:
            copy_example("", {"example.prj", "mask.asc", "elev.asc", "valley.chn", "valley.gst"}, dir);
            break;
        case base::storm:
            copy_example("storm_drains/", {"storm_drains.prj", "mask.asc", "elev.asc", "valley.chn",
                                           "valley.gst", "drains.txt"},
                         dir);
            break;
        case base::sediment:
            copy_example("sediment/", {"sediment.prj", "mask.asc", "elev.asc", "valley.chn",
                                       "valley.gst", "table.cmt", "soil.idx", "con.idx", "ks.asc",
                                       "hc.asc", "por.asc", "moist.asc"},
                         dir);
            break;
    }
}

std::string project_of(base b) {
    switch (b) {
        case base::plane: return "p.prj";
        case base::valley: return "example.prj";
        case base::storm: return "storm_drains.prj";
        case base::sediment: return "sediment.prj";
    }
    return "";
}

// Contents of every file in the folder and its sub-folders, by relative path.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            files[fs::relative(entry.path(), dir).string()] = read_file(entry.path().string());
        }
    }
    return files;
}

// Copies into `dir` the base as a good run of it left it (one run per base
// and test program).
void write_base_after_good_run(base b, const std::string& dir) {
    static std::map<base, std::unique_ptr<temp_dir>> runs;
    std::unique_ptr<temp_dir>& run = runs[b];
    if (!run) {
        run = std::make_unique<temp_dir>();
        write_base(b, run->path());
        const run_result r = run_pluvo({project_of(b)}, run->path());
        EXPECT_EQ(r.status, 0) << r.out << r.err;
    }
    fs::copy(run->path(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// One change to a base: in `file`, the first `from` becomes `to` (an empty
// `from` appends `to`); `extra` files are written first. "{line}" in a
// message stands for the number of the file's first line that holds `to`.
struct change {
    const char* file;
    std::string from;
    std::string to;
    std::vector<std::pair<std::string, std::string>> extra = {};
};

void apply(const std::string& dir, const change& c) {
    for (const auto& f : c.extra) write_file(dir + "/" + f.first, f.second);
    const std::string path = dir + "/" + c.file;
    std::string text = read_file(path);
    if (c.from.empty()) {
        text += c.to;
    } else {
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << "no \"" << c.from << "\" in " << c.file;
        text.replace(at, c.from.size(), c.to);
    }
    write_file(path, text);
}

int line_holding(const std::string& text, std::string part) {
    while (!part.empty() && part.back() == '\n') part.pop_back();
    const std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!part.empty() && lines[i].find(part) != std::string::npos) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string with_line(std::string message, int line) {
    for (size_t at = message.find("{line}"); at != std::string::npos; at = message.find("{line}")) {
        message.replace(at, 6, std::to_string(line));
    }
    return message;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct refusal {
    const char* what;
    base project;
    change spoilt;
    std::vector<std::string> messages;   // each must appear in the output
    std::vector<std::string> args = {};  // command line; empty: the base's project alone
};

const std::vector<refusal> kRefusals = {
    // Values and cards the reader does not know.
    {"misspelt scheme word", base::plane, {"p.prj", "OVERTYPE 1\n", "OVERTYPE ade_pc\n"},
     {"Error: project file p.prj, line {line}: card overtype does not know the word \"ade_pc\"; "
      "the words accepted are explicit, ade, ade-pc (or 1, 2, 3)."}},
    {"misspelt Richards option word", base::plane, {"p.prj", "", "RICHARDS_UPPER_OPTION avrage\n"},
     {"Error: project file p.prj, line {line}: card richards_upper_option does not know the word "
      "\"avrage\"; the words accepted are green_ampt, average."}},
    {"misspelt output card", base::plane, {"p.prj", "", "FLOOD_GIRD flood.asc\n"},
     {"Error: project file p.prj, line {line}: FLOOD_GIRD is not a card; did you mean "
      "FLOOD_GRID? Correct the keyword, or remove the line."}},
    // Every Error ends the run: a parameter list announcing two parameters
    // and giving one, in a batch that ran on.
    {"parameter list ending early, in a batch", base::plane,
     {"p.prj", "", "REPLACE_PARAMS params.txt\nREPLACE_VALS vals.txt\n",
      {{"params.txt", "2\n[n] \"%8.6lf\"\n"}, {"vals.txt", "0.05 0.06\n"}}},
     {"Error: parameter list file params.txt, line 3: the number of parameters 2 (line 1) gives 2 "
      "parameter lines, but the file holds 1",
      "Error: project file p.prj, line {line}: card replace_params names the parameter list file "
      "params.txt, which cannot be read whole (see above)."},
     {"-b1", "p.prj"}},
    {"no thread", base::plane, {"p.prj", "", "NUM_THREADS 0\n"},
     {"Error: project file p.prj, line {line}: card num_threads has the value 0; it must be at "
      "least 1."}},
    {"negative thread count", base::plane, {"p.prj", "", "NUM_THREADS -4\n"},
     {"Error: project file p.prj, line {line}: card num_threads has the value -4; it must be at "
      "least 1."}},
    {"bracketed name without a value", base::plane,
     {"p.prj", "SUMMARY summ.out\n",
      "REPLACE_PARAMS params.txt\nREPLACE_VALS vals.txt\nSUMMARY [nope]summ.out\n",
      {{"params.txt", "1\n[n] \"%8.6lf\"\n"}, {"vals.txt", "0.05\n"}}},
     {"Error: unable to match replace pair: SUMMARY [nope]summ.out"}},
    // Settings that would run without doing what they ask.
    {"end before the start", base::plane, {"p.prj", "", "END_TIME 2000 5 31 0 0\n"},
     {"Error: the END_TIME card gives 2000-05-31 00:00, which is not later than the start of "
      "the run,\n2000-06-01 00:00;"}},
    {"summary card twice", base::plane, {"p.prj", "", "SUMMARY other.out\n"},
     {"Error: project file p.prj, line {line}: card summary is given twice, on line 14 and on "
      "line {line}; give it once."}},
    {"sediment section twice", base::sediment,
     {"table.cmt", "", "SEDIMENTS (a second time)\nNUM_SED 1\nID    DESCRIPTION\n"},
     {"Error: mapping table table.cmt: the SEDIMENTS section is given twice, on line 4 and on "
      "line {line}; give it once."}},
    // Refusals that say what to fix.
    {"misspelt input name", base::plane, {"p.prj", "ELEVATION elev.asc", "ELEVATION elev_filed.asc"},
     {"Error: the card ELEVATION names an input file that does not exist; tried "
      "\"elev_filed.asc\"."}},
    {"grid rows not those of the maps", base::plane, {"p.prj", "ROWS 4\n", "ROWS 5\n"},
     {"Incorrect number of rows in map: mask.asc\n  (the map has 4 rows, the grid 5: card ROWS)"}},
    {"no outlet card", base::plane, {"p.prj", "OUTROW 4\nOUTCOL 4\nOUTSLOPE 0.01\n", ""},
     {"Error: the project file gives no outlet: OUTROW, OUTCOL and OUTSLOPE missing (or 0)."}},
    {"no outlet row and column", base::plane, {"p.prj", "OUTROW 4\nOUTCOL 4\n", ""},
     {"Error: the project file gives no outlet: OUTROW and OUTCOL missing (or 0)."}},
    {"sediments table missing", base::sediment, {"table.cmt", "SEDIMENTS\n", "SEDIMENTZ\n"},
     {"section (with NUM_SED of 1 or more) in the mapping table table.cmt\n  (card MAPPING_TABLE); "
      "add it, or remove the SOIL_EROSION card."}},
    {"too many pipes in a superlink", base::storm, {"drains.txt", "SLINK 1 2\n", "SLINK 1 1001\n"},
     {"Too many nodes (>1000!) in one link in superlink.  Your network is too large.\n"
      "  (File: drains.txt, line {line}: an SLINK record of 1001 pipes)"}},
    {"channel file without MAXNODES", base::valley, {"valley.chn", "MAXNODES 30\n", ""},
     {"Premature end-of-file in the channel input file.\nThe file ends at line ",
      " without the card(s) MAXNODES."}},
    {"long-term run without an ET method", base::plane, {"p.prj", "", "LONG_TERM\n"},
     {"(The LONG_TERM card needs the card ET_CALC_PENMAN or ET_CALC_DEARDORFF.)"}},
};

TEST(AskedForProgram, EachFaultIsRefusedNamingWhatToFixAndChangesNoFile) {
    for (const refusal& c : kRefusals) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_base_after_good_run(c.project, dir.path());
        apply(dir.path(), c.spoilt);
        // The line of the first line of the change (0 for a removal).
        const std::string first = c.spoilt.to.substr(0, c.spoilt.to.find('\n'));
        const int line = line_holding(read_file(dir.file(c.spoilt.file)), first);
        const std::map<std::string, std::string> before = snapshot(dir.path());

        const std::vector<std::string> args =
            c.args.empty() ? std::vector<std::string>{project_of(c.project)} : c.args;
        const run_result r = run_pluvo(args, dir.path());
        const std::string all = r.out + r.err;
        EXPECT_EQ(r.status, 1) << all;
        for (const std::string& m : c.messages) {
            EXPECT_TRUE(has(all, with_line(m, line))) << with_line(m, line) << "\n" << all;
        }
        EXPECT_FALSE(has(all, "Running....")) << all;
        // Every input and every output of the good run is still there, byte
        // for byte, and nothing was added.
        const std::map<std::string, std::string> after = snapshot(dir.path());
        for (const auto& f : before) {
            const auto found = after.find(f.first);
            ASSERT_NE(found, after.end()) << f.first << " was removed";
            EXPECT_TRUE(found->second == f.second) << f.first << " was changed";
        }
        for (const auto& f : after) EXPECT_EQ(before.count(f.first), 1u) << f.first << " was added";
    }
}

// ---------------------------------------------------------------------------
// Inputs that are doubtful, not wrong: the run goes on, and the warning is
// printed and listed in the summary's warnings section.

struct doubtful {
    const char* what;
    change changed;
    std::vector<std::string> warnings;   // printed, and listed as "-" + the first
    std::string in_summary = "";         // further text of the summary
};

const char kGageCards[] = "PRECIP_FILE rain.gag\nRAIN_INV_DISTANCE\n";

const std::vector<doubtful> kDoubtful = {
    {"outlet on the highest edge cell", {"p.prj", "OUTROW 4\nOUTCOL 4\n", "OUTROW 1\nOUTCOL 1\n"},
     {"Warning: the outlet cell (OUTROW 1, OUTCOL 1) lies at 99.89 m, 0.33 m above the lowest "
      "edge cell\nof the watershed (row 4, column 4, at 99.56 m"}},
    {"rain rate in m/h", {"p.prj", "RAIN_INTENSITY 36\n", "RAIN_INTENSITY 0.03\n"},
     {"Warning: the card RAIN_INTENSITY gives a rain rate of 0.03 mm/h,\noutside the 0.1 to 500 "
      "mm/h of real rain"},
     "   With uniform rainfall of   0.03 mm/h for    5.0 minutes."},
    {"rain rate of a cloudburst beyond any record", {"p.prj", "RAIN_INTENSITY 36\n", "RAIN_INTENSITY 900\n"},
     {"Warning: the card RAIN_INTENSITY gives a rain rate of 900 mm/h,\noutside the 0.1 to 500 "
      "mm/h of real rain"}},
    {"gage rates in m/h",
     {"p.prj", "PRECIP_UNIF\nRAIN_INTENSITY 36\nRAIN_DURATION 5\n", kGageCards,
      {{"rain.gag", "EVENT storm\nNRGAG 1\nNRPDS 3\nCOORD 20 20\nRATES 2000 6 1 0 0 0.02\n"
                    "RATES 2000 6 1 0 5 0.01\nRATES 2000 6 1 0 10 0.0\n"}}},
     {"Warning: event 1 of the precipitation file rain.gag peaks at a rain rate of 0.02 mm/h,\n"
      "outside the 0.1 to 500 mm/h of real rain"}},
    {"gage run in hours",
     {"p.prj", "TOT_TIME 10\nTIMESTEP 30\nOUTROW 4\nOUTCOL 4\nOUTSLOPE 0.01\nHYD_FREQ 5\nMAP_FREQ 10\n"
               "SUMMARY summ.out\nOUTLET_HYDRO outlet.hyd\nPRECIP_UNIF\nRAIN_INTENSITY 36\n"
               "RAIN_DURATION 5\n",
      "TOT_TIME 6\nTIMESTEP 30\nOUTROW 4\nOUTCOL 4\nOUTSLOPE 0.01\nHYD_FREQ 5\nMAP_FREQ 10\n"
      "SUMMARY summ.out\nOUTLET_HYDRO outlet.hyd\nPRECIP_FILE rain.gag\n",
      {{"rain.gag", "EVENT storm\nNRGAG 1\nNRPDS 3\nCOORD 20 20\nRATES 2000 6 1 0 0 20\n"
                    "RATES 2000 6 1 0 30 10\nRATES 2000 6 1 1 0 0\n"}}},
     {"Warning: the run ends at 2000-06-01 00:06 (TOT_TIME 6 minutes after its start), before "
      "the\nrain of event 1 ends at 2000-06-01 01:00 (precipitation file rain.gag)"}},
    {"run in hours", {"p.prj", "TOT_TIME 10\n", "TOT_TIME 3\n"},
     {"Warning: the run lasts 3 minutes (card TOT_TIME) but the rain lasts 5 minutes\n"
      "(card RAIN_DURATION): the rest of the rain never falls."}},
    {"card of another tool", {"p.prj", "", "Flood_Depth_Table flood.txt\n"},
     {"Warning: unknown card found in the project file p.prj, line 23: Flood_Depth_Table (the "
      "line is ignored)"}},
};

TEST(AskedForProgram, DoubtfulInputsRunOnWithTheirWarningInTheSummary) {
    for (const doubtful& c : kDoubtful) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_plane(dir.path());
        apply(dir.path(), c.changed);
        const run_result r = run_pluvo({"p.prj"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        for (const std::string& w : c.warnings) EXPECT_TRUE(has(r.out, w)) << w << "\n" << r.out;
        const std::string summary = read_file(dir.file("summ.out"));
        const size_t section = summary.find("THE FOLLOWING WARNINGS ARE GIVEN:\n");
        ASSERT_NE(section, std::string::npos) << summary;
        const size_t end = summary.find("THE FOLLOWING INPUTS WERE READ:", section);
        const std::string listed = summary.substr(section, end - section);
        EXPECT_TRUE(has(listed, "-" + c.warnings.front())) << listed;
        if (!c.in_summary.empty()) {
            EXPECT_TRUE(has(summary, c.in_summary)) << summary;
        }
    }
}

TEST(AskedForProgram, ByteOrderMarkAtTheStartOfATextInputIsNoPartOfIt) {
    // Editors add the mark without showing it: a mapping table and a project
    // file that begin with one read as without it.
    temp_dir plain, marked;
    write_plane(plain.path());
    write_plane(marked.path());
    for (const char* name : {"table.cmt", "p.prj"}) {
        write_file(marked.file(name), "\xEF\xBB\xBF" + read_file(marked.file(name)));
    }
    const run_result a = run_pluvo({"p.prj"}, plain.path());
    const run_result b = run_pluvo({"p.prj"}, marked.path());
    ASSERT_EQ(a.status, 0) << a.out;
    ASSERT_EQ(b.status, 0) << b.out;
    EXPECT_EQ(read_file(plain.file("outlet.hyd")), read_file(marked.file("outlet.hyd")));
    EXPECT_GT(read_file(marked.file("outlet.hyd")).size(), 0u);
}

}  // namespace
