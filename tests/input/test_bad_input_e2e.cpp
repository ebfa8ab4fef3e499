// End-to-end refusals of bad input values: the real program on a small valid
// project with one thing broken must stop with exit status 1 and a message
// naming the file (and its line, row and column, or card), leave every input
// file as it was, and never crash or trip a sanitizer on the way.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "example_copy.h"
#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// The plane base: 4 x 4 cells of 10 m falling towards the south-east corner,
// with a mapping table for the roughness, a time-series file and overland and
// soil-moisture hotstarts. Every real map value is unique in its file so that
// a row can break exactly one of them.

constexpr int kRows = 4;
// The plane has kRows × kCols = 16 cells. kCols is also the stride of the running cell number (r −
// 1) × kCols + c used by ov_depth and moisture, which makes row 2, column 3 cell 7. That is the
// cell the Green-Ampt and hotstart messages name. plane_map ends each written row after kCols
// values.
constexpr int kCols = 4;

// Builds the grid description of the plane for write_grid. Only rows, columns, cell size and north
// edge are set; anything else in grid_spec keeps its default. The north edge is rows × cell = 4 ×
// 10 = 40 m, the same 40 that plane_map writes into its hand-made header, so maps from both
// helpers cover one extent.
grid_spec plane_grid() {
    grid_spec g;
    g.rows = kRows;
    g.cols = kCols;
    g.cell = 10.0;
    g.north = kRows * g.cell;
    return g;
}

// Row 2, column 3 of the real maps below holds 99.77 (elevation, m), 0.007
// (overland depth, m) and 0.27 (soil moisture).
double ground(int r, int c) { return 100.0 - 0.1 * r - 0.01 * c; }
// ov_depth grows by 0.001 m per step of the running cell number, so cells 1 to 16 hold 0.001 to
// 0.016 m, each value once. ground falls 0.1 m a row and 0.01 m a column, and the columns span
// only 0.03 m, so no two cells share an elevation. It runs from 99.89 at row 1, column 1 down to
// 99.56 at row 4, column 4, and row 4 reads 99.59 to 99.56, the row the early-end case removes.
double ov_depth(int r, int c) { return 0.001 * ((r - 1) * kCols + c); }
// moisture(2, 3) = 0.2 + 0.01 × 7 = 0.27. All sixteen values lie from 0.21 to 0.36, below the
// porosity 0.4 of the Green-Ampt maps, so the base hotstart is not over it.
double moisture(int r, int c) { return 0.2 + 0.01 * ((r - 1) * kCols + c); }

// Builds one row of a mapping table: the ID left-aligned in six characters, then 80 spaces, then
// the values. The values therefore start at character 87 (6 + 80 + 1), the column the
// value-too-many message quotes. The exact text of a row also serves as the search and replacement
// text of the table cases, such as turning the ID 2 row into an ID 3 row.
std::string id_row(int id, const std::string& values) {
    char head[8];
    // "%-6d" pads the ID with spaces to six characters, so 1 becomes a 1 and five spaces. The
    // eight-byte buffer holds IDs of up to seven digits whole with the terminator; snprintf cuts
    // longer ones to seven characters rather than writing past the buffer.
    std::snprintf(head, sizeof head, "%-6d", id);
    return std::string(head) + std::string(80, ' ') + values + "\n";
}

const char kPlaneProject[] =
    "PLUVOPROJECT\n"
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
    "MAPPING_TABLE table.cmt\n"
    "TIME_SERIES_FILE series.ts\n"
    "READ_OV_HOTSTART ovh.asc\n"
    "READ_SM_HOTSTART smh.asc\n";

// Writes every input the plane project names: the mask, elevation and two hotstart maps from the
// value functions above, an index map, the mapping table, the time series, and last the project
// itself. Nothing here runs the program; write_base_after_good_run does that, once per base.
void write_plane_base(const std::string& dir) {
    const grid_spec g = plane_grid();
    // Every mask value is 1, so all 16 cells belong to the watershed and any cell can be broken.
    write_grid(dir + "/mask.asc", g, [](int, int) { return 1.0; }, 0);
    write_grid(dir + "/elev.asc", g, ground, 2);
    write_grid(dir + "/ovh.asc", g, ov_depth, 3);
    write_grid(dir + "/smh.asc", g, moisture, 2);
    // Rows 1 and 2 carry land-use ID 1 and rows 3 and 4 carry ID 2. Cell 9 (row 3, column 1) is
    // therefore the first cell of ID 2, which the missing-row message names, and both table rows
    // below are needed.
    write_grid(dir + "/land.idx", g, [](int r, int) { return r <= 2 ? 1.0 : 2.0; }, 0);
    write_file(dir + "/table.cmt", "PLUVO_INDEX_MAP_TABLES\n"
                                   "INDEX_MAP land.idx \"Land use\"\n"
                                   "ROUGHNESS \"Land use\"\n"
                                   "NUM_IDS 2\n"
                                   "ID    DESCRIPTION\n" +
                                       id_row(1, "0.0500") + id_row(2, "0.0400"));
    write_file(dir + "/series.ts", "PLUVO_TS\n"
                                   "inflow\n"
                                   "ABSOLUTE\n"
                                   "2000 6 1 0 0 0.5\n"
                                   "2000 6 1 0 10 1.5\n"
                                   "END_TS\n");
    // The study base reads this file back and appends a card, so the project text written here
    // begins both the plane and the study projects.
    write_file(dir + "/p.prj", kPlaneProject);
}

// ---------------------------------------------------------------------------
// The valley base: the example watershed with its channel network.

void write_valley_base(const std::string& dir) {
    // fs::copy_file with no options treats an existing target as an error and throws
    // std::filesystem::filesystem_error, so dir must not already hold any of these five names.
    for (const char* name : {"example.prj", "mask.asc", "elev.asc", "valley.chn", "valley.gst"}) {
        fs::copy_file(std::string(PLUVO_EXAMPLES) + "/" + name, dir + "/" + name);
    }
    // An empty out folder is made beside the copies. snapshot walks sub-folders, so files a run
    // writes there count as outputs of the good run and are compared after every refused run.
    fs::create_directory(dir + "/out");
}

// Channel hotstart of the valley's link: one line per node, 0.5 m of water.
std::string valley_hotstart(const std::string& first_level) {
    std::string text = "1 1 " + first_level + "\n";
    for (int node = 2; node <= 31; ++node) text += "1 " + std::to_string(node) + " 100.5\n";
    return text;
}

// A channel hotstart of the valley as the program writes one: a line
// "node link value" per routed node (30), levels 100.5 m (0.05 to 0.9 m of
// water), discharges 0.2 m3/s; `lines` lines of each (fewer or more than 30
// to break the count), node 5 given `level5` and `flow5`.
std::vector<std::pair<std::string, std::string>> valley_hotstart_pair(
    const std::string& level5, const std::string& flow5, int lines = 30) {
    std::string levels, flows;
    for (int node = 1; node <= lines; ++node) {
        const std::string head = std::to_string(node) + " 1 ";
        levels += head + (node == 5 ? level5 : "100.5") + "\n";
        flows += head + (node == 5 ? flow5 : "0.2") + "\n";
    }
    // The level file comes first and the discharge file second; the case that shortens the
    // discharges edits element [1]. Both names share the stem hs, which the READ_CHAN_HOTSTART hs
    // card of those cases gives.
    return {{"hs.dht", levels}, {"hs.qht", flows}};
}

// ---------------------------------------------------------------------------
// The nutrient valley: the watershed of every constituent (long-term, KEV
// hydromet data, sediment, contaminants, nutrients with an aquatic
// environment file).

void write_nutrient_base(const std::string& dir) { copy_case("all_constituents", dir); }

// ---------------------------------------------------------------------------
// The study base: the plane with Manning n a calibration parameter, an
// observation file and the inputs of a Monte Carlo (mc.in) and an SCE study
// (sce.in) of one parameter.

void write_study_base(const std::string& dir) {
    write_plane_base(dir);
    std::string prj = read_file(dir + "/p.prj");
    prj += "MANNING_N [n]\n";
    write_file(dir + "/p.prj", prj);
    // The parameter list gives one parameter, [n], with its print format "%8.6lf". The
    // whole-number-format case replaces exactly this quoted text with "%d".
    write_file(dir + "/params.txt", "1\n[n] \"%8.6lf\"\n");
    write_file(dir + "/obs.txt", "1\n0.01 1 1 0\n");
    write_file(dir + "/mc.in", "p.prj\nparams.txt\nobs.txt\n1\n0.01 0.1\n");
    write_file(dir + "/sce.in", "p.prj\nparams.txt\nobs.txt\n4 3 0.1 1 1 0 1\n5 3 5 1 0 0\n"
                                "0.05 0.01 0.1\n");
}

// The storm-drain valley of the examples: a superlink file of two pipes.
void write_drains_base(const std::string& dir) {
    // The drains project is storm_drains.prj (see project_of). The cases of this base edit
    // drains.txt among the copied inputs, and spoil asserts that their search text is found there.
    copy_example_inputs(std::string(PLUVO_EXAMPLES) + "/storm_drains", dir);
}

// Selects the folder a case starts from. project_of gives its default command line, write_base
// builds it, and write_base_after_good_run keeps one good run per value.
enum class base { plane, valley, nutrient, study, drains };

// Gives the project each base runs when a case has no args. Plane and study share p.prj because
// the study base is the plane project with one card more.
std::string project_of(base b) {
    switch (b) {
        case base::plane: return "p.prj";
        case base::valley: return "example.prj";
        case base::nutrient: return "valley.prj";
        case base::study: return "p.prj";
        case base::drains: return "storm_drains.prj";
    }
    // Reached only by a value outside the five enumerators; the command line would then be a
    // single empty name.
    return "";
}

// Both switches list every enumerator with no default. A new base needs a case here and in
// project_of, or it writes nothing and names no project.
void write_base(base b, const std::string& dir) {
    switch (b) {
        case base::plane: write_plane_base(dir); break;
        case base::valley: write_valley_base(dir); break;
        case base::nutrient: write_nutrient_base(dir); break;
        case base::study: write_study_base(dir); break;
        case base::drains: write_drains_base(dir); break;
    }
}

// A 4 x 4 map of the plane with value(row, col) as written.
std::string plane_map(const std::function<std::string(int, int)>& value) {
    std::string text = "north: 40\nsouth: 0\neast: 40\nwest: 0\nrows: 4\ncols: 4\n";
    for (int r = 1; r <= kRows; ++r) {
        // Values are joined by one space and each row ends after its fourth value. For example,
        // row 2 of plane_map_with("5", "-2") reads "5 5 -2 5".
        for (int c = 1; c <= kCols; ++c) text += value(r, c) + (c < kCols ? " " : "\n");
    }
    return text;
}

// The plane map of `fill` everywhere but `odd` at row 2, column 3.
std::string plane_map_with(const std::string& fill, const std::string& odd) {
    // Row 2, column 3 is cell 7 of the running number (1 × 4 + 3), the cell named in the
    // Green-Ampt moisture and moisture-hotstart messages.
    return plane_map([&](int r, int c) { return r == 2 && c == 3 ? odd : fill; });
}

// Green-Ampt maps of the plane: conductivity, capillary head, porosity 0.4
// and the initial moisture `moisture` at row 2, column 3 (0.2 elsewhere).
std::vector<std::pair<std::string, std::string>> green_ampt_maps(const std::string& moisture) {
    // Only the moisture map varies; conductivity, capillary head and porosity are uniform because
    // fill and odd are the same text. With a moisture of 0.5, cell 7 lies above the porosity 0.4,
    // which is the Green-Ampt case.
    return {{"ks.asc", plane_map_with("1.0", "1.0")},
            {"hc.asc", plane_map_with("10.0", "10.0")},
            {"por.asc", plane_map_with("0.4", "0.4")},
            {"moist.asc", plane_map_with("0.2", moisture)}};
}

// These five lines are appended to p.prj, since their cases have an empty from, and they name the
// four maps green_ampt_maps writes. The text spans several lines, so the messages of those cases
// use no {line}.
const char kGreenAmptCards[] = "GREEN_AMPT\nCONDUCTIVITY ks.asc\nCAPILLARY hc.asc\n"
                               "POROSITY por.asc\nMOISTURE moist.asc\n";

// A layered soil table of one soil (id 1) whose layer-1 conductivity is `ks`.
std::string layered_soils(const std::string& ks) {
    return "1\nsoils\n1\n" + ks + " 0.3 11.0 0.45 0.3 0.1 0.05 0.15 20.0\n"
           "0.5 0.3 15.0 0.40 0.3 0.1 0.05 0.20 60.0\n"
           "0.2 0.3 20.0 0.35 0.3 0.1 0.05 0.20\n";
}

// The Sacramento parameter file with one line replaced.
std::string sacramento_file(const std::string& from, const std::string& to) {
    std::string text = "PLUVO_SACRAMENTO basin\nUZTWM 50\nUZFWM 40\nUZK 0.3\nZPERC 40\nREXP 2\n"
                       "LZTWM 120\nLZFSM 25\nLZFPM 60\nLZSK 0.05\nLZPK 0.01\nPFREE 0.3\n"
                       "UZTWC 0.5\nUZFWC 0.5\nLZTWC 0.5\nLZFSC 0.2\nLZFPC 0.5\nSAVED 0\n";
    // Only the first occurrence of from is replaced. from must occur: otherwise find returns npos
    // and std::string::replace throws std::out_of_range for a position past the end.
    text.replace(text.find(from), from.size(), to);
    return text;
}

// One map of the gridded hydromet format: a single cell of 1 km over the
// nutrient valley holding `value`.
std::string hmet_grid_map(const std::string& value) {
    // Builds an ASCII grid of one 1000 m cell whose lower-left corner is at (-400, -400), so it
    // spans -400 to 600 m each way. The value is its seventh line, which the messages call row 1,
    // column 1.
    return "ncols 1\nnrows 1\nxllcorner -400\nyllcorner -400\ncellsize 1000\n"
           "NODATA_value -9999\n" + value + "\n";
}

// The gridded hydromet inputs of the nutrient valley: the record list of its
// 48 hours and the maps of the first record, its temperature map holding
// `temperature` (F).
std::vector<std::pair<std::string, std::string>> hmet_grid_files(const std::string& temperature) {
    // The record list names 48 hourly records over two days. Only the first record gets maps here,
    // and each map name is the record word followed by an underscore and the quantity.
    std::string words;
    for (int hour = 0; hour < 48; ++hour) {
        char word[32];
        // Hour 0 gives g2020060100. Hour 29 gives day 1 + 29 / 24 = 2 and hour 29 % 24 = 5, so
        // g2020060205. The 32-byte buffer holds the 11 characters, the line end and the
        // terminator.
        std::snprintf(word, sizeof word, "g202006%02d%02d\n", 1 + hour / 24, hour % 24);
        words += word;
    }
    // The seven maps of the first word g2020060100 hold fixed values except the temperature map,
    // which carries the caller's value. The gridded-hydromet cases switch the project from
    // HMET_KEV to HMET_ASCII grid.txt to use them.
    return {{"grid.txt", words},
            {"g2020060100_Clod.asc", hmet_grid_map("60")},
            {"g2020060100_Pres.asc", hmet_grid_map("29.92")},
            {"g2020060100_RlHm.asc", hmet_grid_map("40")},
            {"g2020060100_Temp.asc", hmet_grid_map(temperature)},
            {"g2020060100_Drad.asc", hmet_grid_map("300")},
            {"g2020060100_Grad.asc", hmet_grid_map("450")},
            {"g2020060100_WndS.asc", hmet_grid_map("6")}};
}

// The same with a temperature map of the sixth hour holding `temperature`
// (F): the hours between have no maps and keep the first hour's values.
std::vector<std::pair<std::string, std::string>> hmet_grid_files_later(const std::string& temperature) {
    // Starts from a first hour at 50 F and adds only a temperature map for hour 5, the sixth word
    // g2020060105 of the list. The bad value therefore lies five records after the start.
    std::vector<std::pair<std::string, std::string>> files = hmet_grid_files("50");
    files.emplace_back("g2020060105_Temp.asc", hmet_grid_map(temperature));
    return files;
}

// One broken input: in `file`, the first `from` becomes `to` (an empty `from`
// appends `to`); `extra` files are written too. Every text of `messages` must
// appear in the output, "{line}" standing for the number of the file's first
// line that holds `to`.
struct bad_input {
    // Label of the case: the SCOPED_TRACE text of every check and the prefix of spoil's failure
    // message.
    const char* what;
    // The base folder the case starts from; when args is empty it also selects the project on the
    // command line.
    base project;
    // Path, relative to the base folder, of the file that is edited, and the file in which {line}
    // is counted.
    const char* file;
    // Searched as exact text, line ends included, and only its first occurrence is replaced; an
    // empty from appends to at the end of the file.
    std::string from;
    // The replacement text; an empty to removes the found text. Its first line-holding position
    // sets {line}, so cases whose to is empty or spans several cards give messages without {line}.
    std::string to;
    // Texts looked for in stdout and stderr together, each whole after {line} is filled in. An
    // empty list leaves only the exit status and the unchanged-folder checks.
    std::vector<std::string> messages;
    // Files written by relative name before file is edited. They may replace base files (smh.asc,
    // series.ts, p.prj) and become part of the baseline snapshot.
    std::vector<std::pair<std::string, std::string>> extra = {};
    std::vector<std::string> args = {};     // command line; empty: the base's project alone
    std::vector<std::string> absent = {};   // texts that must not appear in the output
};

// Writes the extras first, then reads, edits and writes back file. Because of this order, an extra
// that shares file's name would be the text that gets edited, and replaced base files are in place
// before the run.
void spoil(const std::string& dir, const bad_input& c) {
    for (const auto& f : c.extra) write_file(dir + "/" + f.first, f.second);
    const std::string path = dir + "/" + c.file;
    std::string text = read_file(path);
    if (c.from.empty()) {
        text += c.to;
    } else {
        const size_t at = text.find(c.from);
        // A fatal assertion here returns from spoil only: the test is marked failed, spoil returns
        // before writing, file stays as it was, and the caller goes on.
        ASSERT_NE(at, std::string::npos) << c.what << ": no \"" << c.from << "\" in " << c.file;
        text.replace(at, c.from.size(), c.to);
    }
    write_file(path, text);
}

// Number (from 1) of the first line of `text` that holds `part` (its line end
// left out); 0 when none does.
int line_holding(const std::string& text, std::string part) {
    while (!part.empty() && part.back() == '\n') part.pop_back();
    // Trailing line ends were cut from part above, so a to of "ROWS 2x" plus its line end is found
    // on the line holding ROWS 2x. Line numbers are the vector index plus one.
    const std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!part.empty() && lines[i].find(part) != std::string::npos) return static_cast<int>(i) + 1;
    }
    return 0;
}

std::string with_line(std::string message, int line) {
    const std::string mark = "{line}";
    const size_t at = message.find(mark);
    if (at != std::string::npos) message.replace(at, mark.size(), std::to_string(line));
    return message;
}

// Contents of every file in the folder and its sub-folders, by relative path.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    // Keys are paths relative to dir, so snapshots of two folders with the same layout compare key
    // by key. Only regular files are recorded.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file()) {
            // The whole text of each file is kept, which is what expect_refused compares before
            // and after the run and what write_base_after_good_run uses to tell outputs from
            // inputs.
            files[fs::relative(entry.path(), dir).string()] = read_file(entry.path().string());
        }
    }
    return files;
}

// Shared endings of the integer and non-finite messages. The int-range cases use 2147483648, one
// more than the largest 32-bit int.
const std::string kIntRange = "which is outside the int range.";
const std::string kNotFinite = "which is not finite.";

const std::vector<bad_input> kBadInputs = {
    // Grid size cards that do not fit the mask: the failed mask read stops the run.
    {"ROWS card missing", base::plane, "p.prj", "ROWS 4\n", "",
     {"Incorrect number of rows in map: mask.asc"}},
    {"ROWS card garbled", base::plane, "p.prj", "ROWS 4\n", "ROWS 2x\n",
     {"Error: project file p.prj, line {line}: card rows expects a whole number but found "
      "\"2x\"."}},
    {"COLS smaller than the mask", base::plane, "p.prj", "COLS 4\n", "COLS 3\n",
     {"Incorrect number of columns in map: mask.asc"}},
    // Integers beyond the int range and values outside a card's limits.
    {"ROWS beyond the int range", base::plane, "p.prj", "ROWS 4\n", "ROWS 2147483648\n",
     {"Error: project file p.prj, line {line}: card rows has the value \"2147483648\", " +
      kIntRange}},
    {"COLS beyond the int range", base::plane, "p.prj", "COLS 4\n", "COLS 2147483648\n",
     {"Error: project file p.prj, line {line}: card cols has the value \"2147483648\", " +
      kIntRange}},
    {"ROWS beyond the largest grid", base::plane, "p.prj", "ROWS 4\n", "ROWS 2147483647\n",
     {"Error: project file p.prj, line {line}: card rows has the value 2147483647; it must be "
      "at most 46340."}},
    {"HYD_FREQ too long", base::plane, "p.prj", "HYD_FREQ 5\n", "HYD_FREQ 1e12\n",
     {"Error: project file p.prj, line {line}: card hyd_freq has the value 1e+12; it must be at "
      "most 2147483647."}},
    {"MAP_FREQ negative", base::plane, "p.prj", "MAP_FREQ 10\n", "MAP_FREQ -5\n",
     {"Error: project file p.prj, line {line}: card map_freq has the value -5; it must be at "
      "least 0."}},
    {"TIMESTEP beyond the longest run", base::plane, "p.prj", "TIMESTEP 30\n",
     "TIMESTEP 1e300\n",
     {"Error: project file p.prj, line {line}: card timestep has the value 1e+300; it must be "
      "at most 128849018820."}},
    {"TOT_TIME negative", base::plane, "p.prj", "TOT_TIME 10\n", "TOT_TIME -5\n",
     {"Error: project file p.prj, line {line}: card tot_time has the value -5; it must be at "
      "least 0."}},
    // Dates and times off the calendar.
    {"START_TIME minute overflowing", base::plane, "p.prj", "START_TIME 0 0\n",
     "START_TIME 0 2147483647\n",
     {"Error: project file p.prj, line {line}: card start_time gives 0 2147483647, which is not "
      "a valid time of day"}},
    {"START_DATE month 13, day 45", base::plane, "p.prj", "START_DATE 2000 6 1\n",
     "START_DATE 2005 13 45\n",
     {"Error: project file p.prj, line {line}: card start_date gives 2005 13 45, which is not a "
      "valid date"}},
    {"START_DATE 29 February of a common year", base::plane, "p.prj", "START_DATE 2000 6 1\n",
     "START_DATE 2005 2 29\n",
     {"Error: project file p.prj, line {line}: card start_date gives 2005 2 29, which is not a "
      "valid date"}},
    // NaN and infinite values of the project cards.
    {"GRIDSIZE nan", base::plane, "p.prj", "GRIDSIZE 10\n", "GRIDSIZE nan\n",
     {"Error: project file p.prj, line {line}: card gridsize has the value \"nan\", " + kNotFinite}},
    {"TIMESTEP inf", base::plane, "p.prj", "TIMESTEP 30\n", "TIMESTEP inf\n",
     {"Error: project file p.prj, line {line}: card timestep has the value \"inf\", " +
      kNotFinite}},
    {"RAIN_INTENSITY beyond the double range", base::plane, "p.prj", "RAIN_INTENSITY 36\n",
     "RAIN_INTENSITY 1e999\n",
     {"Error: project file p.prj, line {line}: card rain_intensity has the value \"1e999\", " +
      kNotFinite}},
    // Real maps, hotstarts, mapping table and time series.
    {"mask header edge nan", base::plane, "mask.asc", "north: 40\n", "north: nan\n",
     {"Error: map mask.asc, line 1: the north edge \"nan\" is not finite."}},
    // 2^32 + 4 rows would wrap round to the 4 of the grid as a plain int.
    {"elevation header rows wrapping", base::plane, "elev.asc", "rows: 4\n",
     "rows: 4294967300\n",
     {"Error: map elev.asc, line 5: the number of rows \"4294967300\" is outside the int range."}},
    {"index map header rows wrapping", base::plane, "land.idx", "rows: 4\n",
     "rows: 4294967300\n",
     {"Error: map land.idx, line 5: the number of rows \"4294967300\" is outside the int range."}},
    {"elevation nan", base::plane, "elev.asc", " 99.77 ", " nan ",
     {"Error: map elev.asc, line 8, row 2, column 3: the elevation \"nan\" is not finite."}},
    {"elevation -inf", base::plane, "elev.asc", " 99.77 ", " -inf ",
     {"Error: map elev.asc, line 8, row 2, column 3: the elevation \"-inf\" is not finite."}},
    {"overland hotstart depth nan", base::plane, "ovh.asc", " 0.007 ", " NaN ",
     {"Error: map ovh.asc, line 8, row 2, column 3: the overland hotstart depth \"NaN\" is not "
      "finite."}},
    {"soil moisture hotstart inf", base::plane, "smh.asc", " 0.27 ", " inf ",
     {"Error: map smh.asc, line 8, row 2, column 3: the soil moisture \"inf\" is not finite."}},
    {"mapping table value nan", base::plane, "table.cmt", "0.0400", "nan",
     {"Error: mapping table table.cmt, line {line}: value 1 of ID 2 of the ROUGHNESS table is "
      "not a number."}},
    {"time series value nan", base::plane, "series.ts", " 1.5\n", " nan\n",
     {"Error: time series file series.ts, line {line}: "}},
    {"time series file missing", base::plane, "p.prj", "TIME_SERIES_FILE series.ts\n",
     "TIME_SERIES_FILE absent.ts\n",
     {"Error: Time series file not found [absent.ts]",
      "Error: project file p.prj, line {line}: card time_series_file names the time-series file "
      "absent.ts, which cannot be opened."},
     {}, {}, {"Error getting new filename"}},
    {"time series minute overflowing", base::plane, "series.ts", "0 10 1.5", "0 2147483647 1.5",
     {"Error: time series file series.ts, line {line}: the date of series [inflow] is not a "
      "valid date and time"}},
    // The channel network.
    {"channel MANNINGS_N nan", base::valley, "valley.chn", "MANNINGS_N 0.035\n",
     "MANNINGS_N nan\n",
     {"Error in the channel input file valley.chn, line {line} (MANNINGS_N card):",
      "the Manning roughness \"nan\" is not finite"}},
    {"channel bed elevation inf", base::valley, "valley.chn", "ELEV 100.475000\n", "ELEV inf\n",
     {"Error in the channel input file valley.chn, line {line} (ELEV card):",
      "the bed elevation \"inf\" is not finite"}},
    {"grid-stream fraction nan", base::valley, "valley.gst", "LINKNODE 1 1 1.0\n",
     "LINKNODE 1 1 nan\n",
     {"Error in the grid-stream file valley.gst, line {line}:",
      "the LINKNODE fraction \"nan\" is not finite"}},
    // The two integers of a pump card (the link's last node carries it).
    {"channel pump link beyond LINKS", base::valley, "valley.chn", "", "PUMPTO 2 1 TS q\n",
     {"Error in the channel input file valley.chn, line {line} (PUMPTO card):",
      "pump link 2 is outside the links 1..1 of the LINKS card"}},
    {"channel pump link garbled", base::valley, "valley.chn", "", "PUMPTO 1x 1 TS q\n",
     {"Error in the channel input file valley.chn, line {line} (PUMPTO card):",
      "the pump link \"1x\" is not a number"}},
    {"channel pump node beyond the int range", base::valley, "valley.chn", "",
     "PUMPTO 1 2147483648 TS q\n",
     {"Error in the channel input file valley.chn, line {line} (PUMPTO card):",
      "the pump node \"2147483648\" is outside the int range"}},
    {"channel pump node missing", base::valley, "valley.chn", "", "PUMPTO 1\n",
     {"Error in the channel input file valley.chn, line {line} (PUMPTO card):",
      "the pump node is missing"}},
    {"channel hotstart level nan", base::valley, "example.prj", "", "READ_CHAN_HOTSTART hs\n",
     {"Error in the channel hotstart file hs.dht, line 1: the water level or area of node 1 of "
      "link 1 is not a finite number."},
     {{"hs.dht", valley_hotstart("nan")}, {"hs.qht", ""}}},
    {"project MANNING_N nan", base::valley, "example.prj", "MANNING_N 0.05\n", "MANNING_N nan\n",
     {"Error: project file example.prj, line {line}: card manning_n has the value \"nan\", " +
      kNotFinite}},
    // ---- Numbers that do not parse or lie outside their range ----
    {"low-spot width that is no number", base::plane, "p.prj", "", "LOWSPOT_FILE spots.txt\n",
     {"Error: low-spot file spots.txt, line 3, card SPOT: the width fraction of low spot 1 \"abc\" "
      "is not a number."},
     {{"spots.txt", "LOWSPOT\n# a gap in no dike\nSPOT 2 2 2 abc 99.5\n"}}},
    {"low-spot crest that is a name", base::plane, "p.prj", "", "LOWSPOT_FILE spots.txt\n",
     {"Error: low-spot file spots.txt, line 2, card SPOT: the crest elevation of low spot 1 "
      "\"crest\" is not a number."},
     {{"spots.txt", "LOWSPOT\nSPOT 2 2 2 0.5 crest\n"}}},
    {"RETENTION negative", base::plane, "p.prj", "", "RETENTION -5\n",
     {"Error: project file p.prj, line {line}: card retention has the value -5; it must be at "
      "least 0."}},
    {"retention map negative", base::plane, "p.prj", "", "RETEN_DEPTH ret.asc\n",
     {"Error: map ret.asc, line 8, row 2, column 3: the retention depth -2 is outside its range: "
      "it must be at least 0 and at most 10000."},
     {{"ret.asc", plane_map_with("5", "-2")}}},
    {"dike code 99", base::plane, "p.prj", "", "DIKE_MAP dikes.asc\n",
     {"Error: map dikes.asc, line 8, row 2, column 3: the dike code 99 is outside its range: it "
      "must be at least 0 and at most 15."},
     {{"dikes.asc", plane_map_with("0", "99")}}},
    {"dike code -3", base::plane, "p.prj", "", "DIKE_MAP dikes.asc\n",
     {"Error: map dikes.asc, line 8, row 2, column 3: the dike code -3 is outside its range"},
     {{"dikes.asc", plane_map_with("0", "-3")}}},
    {"layered-soil conductivity l.0", base::plane, "p.prj", "",
     "INF_LAYERED_SOIL\nSOIL_TYPE_MAP soils.asc\nSOIL_LAYER_INPUT_FILE layers.txt\n",
     {"Error: soil table layers.txt, line 4: layer 1 of soil 1: the value \"l.0\" is not a finite "
      "number."},
     {{"soils.asc", plane_map_with("1", "1")}, {"layers.txt", layered_soils("l.0")}}},
    {"layered-soil field capacity above porosity", base::plane, "p.prj", "",
     "INF_LAYERED_SOIL\nSOIL_TYPE_MAP soils.asc\nSOIL_LAYER_INPUT_FILE layers.txt\n",
     {"Error: layer 1 of soil 1 in layers.txt has a field capacity of 0.6, not at least 0 and "
      "below its porosity 0.45."},
     {{"soils.asc", plane_map_with("1", "1")},
      {"layers.txt", layered_soils("1.0").replace(
                         layered_soils("1.0").find(" 0.45 0.3 "), 10, " 0.45 0.6 ")}}},
    {"layered-soil wilting point above porosity", base::plane, "p.prj", "",
     "INF_LAYERED_SOIL\nSOIL_TYPE_MAP soils.asc\nSOIL_LAYER_INPUT_FILE layers.txt\n",
     {"Error: layer 3 of soil 1 in layers.txt has a wilting point of 0.5, not at least 0 and "
      "below its porosity 0.35."},
     {{"soils.asc", plane_map_with("1", "1")},
      {"layers.txt", layered_soils("1.0").replace(
                         layered_soils("1.0").find(" 0.35 0.3 0.1 "), 14, " 0.35 0.3 0.5 ")}}},
    {"Green-Ampt moisture above porosity", base::plane, "p.prj", "", kGreenAmptCards,
     {"Error: the initial soil moisture of cell 7 (0.5, from moist.asc) is above its porosity "
      "(0.4)."},
     green_ampt_maps("0.5")},
    {"channel MAX_EROSION negative", base::valley, "valley.chn", "ELEV 100.425000\n",
     "ELEV 100.425000\nMAX_EROSION -0.3\n",
     {"Error in the channel input file valley.chn, line 21 (MAX_EROSION card):",
      "the erosion depth -0.3 is outside its range: it must be at least 0"}},
    {"SED_POROSITY 1.2", base::plane, "p.prj", "", "SED_POROSITY 1.2\n",
     {"Error: project file p.prj, line {line}: card sed_porosity has the value 1.2; it must be "
      "below 1."}},
    {"SED_POROSITY -0.5", base::plane, "p.prj", "", "SED_POROSITY -0.5\n",
     {"Error: project file p.prj, line {line}: card sed_porosity has the value -0.5; it must be "
      "at least 0."}},
    {"SED_POROSITY 1.0", base::plane, "p.prj", "", "SED_POROSITY 1.0\n",
     {"Error: project file p.prj, line {line}: card sed_porosity has the value 1; it must be "
      "below 1."}},
    {"OVERBANK_MAX_DV 0", base::plane, "p.prj", "", "OVERBANK_MAX_DV 0\n",
     {"Error: project file p.prj, line {line}: card overbank_max_dv has the value 0; it must be "
      "above 0."}},
    {"OVERBANK_MAX_DV 1.5", base::plane, "p.prj", "", "OVERBANK_MAX_DV 1.5\n",
     {"Error: project file p.prj, line {line}: card overbank_max_dv has the value 1.5; it must be "
      "at most 1."}},
    {"SAND_SIZE missing", base::plane, "p.prj", "", "SOIL_EROSION 1\nOUTLET_SED_FLUX sed.out\n",
     {"Error: overland sediment transport (card SOIL_EROSION) needs the card SAND_SIZE"}},
    {"Sacramento zperc -40", base::valley, "example.prj", "", "SACRAMENTO sac.txt\n",
     {"Error: Sacramento parameter file sac.txt, line 5: the zperc -40 is outside its range: it "
      "must be at least 0."},
     {{"sac.txt", sacramento_file("ZPERC 40", "ZPERC -40")}}},
    {"Sacramento rexp negative", base::valley, "example.prj", "", "SACRAMENTO sac.txt\n",
     {"Error: Sacramento parameter file sac.txt, line 6: the rexp -2 is outside its range"},
     {{"sac.txt", sacramento_file("REXP 2", "REXP -2")}}},
    {"Sacramento saved that is no number", base::valley, "example.prj", "", "SACRAMENTO sac.txt\n",
     {"Error: Sacramento parameter file sac.txt, line 18: the saved \"none\" is not a number."},
     {{"sac.txt", sacramento_file("SAVED 0", "SAVED none")}}},
    {"KEV temperature 9000 F", base::nutrient, "hmet.kev", "2020 6 1 4 29.92 60 40 6 50 ",
     "2020 6 1 4 29.92 60 40 6 9000 ",
     {"Error: the air temperature (C) 4982.22 is outside its range: it must be at least -80 and "
      "at most 60 (hydromet file hmet.kev, line 5)"}},
    {"KEV pressure 1e6 inHg", base::nutrient, "hmet.kev", "2020 6 1 4 29.92 ", "2020 6 1 4 1e6 ",
     {"Error: the barometric pressure (mb) 3.38653e+07 is outside its range: it must be at least "
      "250 and at most 1100 (hydromet file hmet.kev, line 5)"}},
    {"KEV wind 1e6 knots", base::nutrient, "hmet.kev", "2020 6 1 4 29.92 60 40 6 ",
     "2020 6 1 4 29.92 60 40 1000000 ",
     {"Error: the wind speed (m/s) 514444 is outside its range: it must be at least 0 and at "
      "most 120 (hydromet file hmet.kev, line 5)"}},
    {"LATITUDE 200", base::nutrient, "valley.prj", "LATITUDE 40\n", "LATITUDE 200\n",
     {"Error: project file valley.prj, line {line}: card latitude has the value 200; it must be "
      "at most 90."}},
    {"elevation 1e308", base::plane, "elev.asc", " 99.77 ", " 1e308 ",
     {"Error: map elev.asc, line 8, row 2, column 3: the elevation 1e+308 is outside its range: "
      "it must be at least -11000 and at most 9000."}},
    {"channel node spacing 0", base::valley, "valley.chn", "DX 10.000000\n", "DX 0\n",
     {"Error in the channel input file valley.chn, line {line} (DX card):",
      "the node spacing 0 is outside its range: it must be above 0 and at most 100000"}},
    {"channel link upstream of itself", base::valley, "valley.chn", "CONNECT 1 0 0\n",
     "CONNECT 1 0 1 1\n",
     {"Error in the channel input file valley.chn, line {line} (CONNECT card):",
      "the links 1 -> 1 form a cycle: water would flow round them and never reach the outlet"}},
    {"channel node missing", base::valley, "valley.chn", "NODE 2\nELEV 100.425000\n", "",
     {"Error in the channel input file valley.chn:",
      "node 2 of link 1 has no NODE card: NODES 31 gives nodes 1..31, a NODE card each, every node "
      "described once"}},
    {"channel node given twice", base::valley, "valley.chn", "NODE 3\n", "NODE 2\n",
     {"Error in the channel input file valley.chn, line 21 (NODE card):",
      "node 2 of link 1 is described twice: its first NODE card is on line 19"}},
    // ---- Counts with no upper bound ----
    {"Monte Carlo parameter count", base::study, "mc.in", "\n1\n", "\n2000000000\n",
     {"Error: Monte Carlo input file mc.in, line 6: the number of parameters 2000000000 (line 4) "
      "gives 2000000000 bounds lines (one per parameter), but the file holds 1"},
     {}, {"-m2", "mc.in"}},
    {"SCE parameter count", base::study, "sce.in", " 0 1\n", " 0 2000000000\n",
     {"Error: SCE input file sce.in, line 6: parameter 2 of the 2000000000 of nopt needs a start "
      "value, a lower and an upper bound; the file ends before its start value (give nopt the "
      "number of parameters the file holds)."},
     {}, {"-c", "sce.in"}, {"unknown card found in the project file: pluvoproject"}},
    {"observation count", base::study, "obs.txt", "1\n", "2000000000\n",
     {"Error: observation file obs.txt, line 3: the count 2000000000 (line 1) gives 2000000000 "
      "entries (a line each), but the file holds 1"},
     {}, {"-m2", "mc.in"}},
    {"aquatic environment NUM_IDS", base::nutrient, "aq.env", "NUM_IDS 1", "NUM_IDS 2000000000",
     {"Error: aquatic environment file aq.env, line {line}: the number of IDs 2000000000 is "
      "outside its range: it must be at least 0 and at most 9999."}},
    {"overland depth location count", base::plane, "p.prj", "",
     "OVERLAND_DEPTHS depths.out\nOVERLAND_DEPTH_LOCATION depth_loc.txt\n",
     {"Error: location file depth_loc.txt, line 1: the number of locations 2000000000 must be "
      "from 0 to 16."},
     {{"depth_loc.txt", "2000000000\n1 1\n"}}},
    {"cell depth/discharge location count", base::plane, "p.prj", "",
     "IN_CELLDEPDIS_LOCATION cells.txt\nOUT_CELLDEPDIS_LOCATION cells.out\n",
     {"End of file reached in file cells.txt, exiting",
      "Error: location file cells.txt, line 2: the count 2000000000 (line 1) gives 2000000000 "
      "locations, but the file ends first (it ends before the row)"},
     {{"cells.txt", "2000000000\n1 1\n"}}},
    {"hydrograph location count", base::valley, "example.prj", "",
     "IN_HYD_LOCATION hyd.txt\nOUT_HYD_LOCATION hyd.out\n",
     {"End of file reached in file hyd.txt, exiting",
      "Error: location file hyd.txt, line 2: the count 2000000000 (line 1) gives 2000000000 "
      "locations, but the file ends first (it ends before the link)"},
     {{"hyd.txt", "2000000000\n1 5\n"}}},
    {"map header far larger than its body", base::plane, "mask.asc", "rows: 4\ncols: 4\n",
     "rows: 10000\ncols: 10000\n",
     {"Unexpected end of file in file: mask.asc",
      "Error: map mask.asc, line 6: the header gives 10000 rows and 10000 columns, 100000000 "
      "values, but the 32 bytes after it hold at most 16 values."},
     {{"p.prj", std::string(kPlaneProject).replace(std::string(kPlaneProject).find("ROWS 4\nCOLS 4"),
                                                     13, "ROWS 10000\nCOLS 10000")}}},
    // ---- Messages that said nothing or the wrong thing ----
    {"TIMESTEP -5", base::plane, "p.prj", "TIMESTEP 30\n", "TIMESTEP -5\n",
     {"Error: project file p.prj, line {line}: card timestep has the value -5; it must be at "
      "least 0."},
     {}, {}, {"Time step is 0 seconds"}},
    {"TIMESTEP 0.0005", base::plane, "p.prj", "TIMESTEP 30\n", "TIMESTEP 0.0005\n",
     {"Error: Time step is 0.0005 seconds; it must be more than 0.001 seconds"}},
    {"OUTSLOPE 1e-16", base::plane, "p.prj", "OUTSLOPE 0.01\n", "OUTSLOPE 1e-16\n",
     {"Error: Outlet slope 1e-16 is below 1e-9 m/m (card OUTSLOPE)."}, {}, {}, {"not specified"}},
    {"1.0 in the integer mask", base::plane, "mask.asc", "\n1 1 1 1\n", "\n1 1.0 1 1\n",
     {"Error: map mask.asc, line 7, row 1, column 2: the value \"1.0\" is not a whole number."}},
    {"1.0 in an index map", base::plane, "land.idx", "\n1 1 1 1\n2 2 2 2\n",
     "\n1 1 1 1\n2 2 1.0 2\n",
     {"Error: index map land.idx, line 9, row 3, column 3: \"1.0\" is not an integer ID."}},
    {"elevation map ends early", base::plane, "elev.asc", "99.59 99.58 99.57 99.56\n", "",
     {"Unexpected end of file in file: elev.asc",
      "Error: map elev.asc, line 9: the file ends at this line, before row 4 of its 4 rows."}},
    {"aquatic environment ID above the count", base::nutrient, "aq.env", "title\n1\n",
     "title\n2\n",
     {"Error: An index [2] in the aquatic environment table is greater than the\nnumber of IDs "
      "specified [1]\n (File: aq.env, line 6)"}},
    {"aquatic environment header", base::nutrient, "aq.env", "AQUATIC_ENV_NSM10", "AQUATIC_ENV",
     {" The header should be : AQUATIC_ENV_NSM10\n"}},
    {"superlink input file missing", base::plane, "p.prj", "", "STORM_SEWER absent.txt\n",
     {"Error: Unable to open superlink input file.\n  (File: absent.txt)"}},
    // ---- Physical ranges of the side files ----
    {"START_DATE year beyond four digits", base::plane, "p.prj", "START_DATE 2000 6 1\n",
     "START_DATE 20202020 6 1\n",
     {"Error: project file p.prj, line {line}: card start_date gives 20202020 6 1, which is not "
      "a valid date"}},
    {"xy boundary overland depth 5000 m", base::plane, "p.prj", "", "XYBDYINPUT_OVDEP xy.txt\n",
     {"Error: series file xy.txt, line 4: the overland depth (m) 5000 (value 1 of the row) is "
      "outside its range: it must be at most 1000."},
     {{"xy.txt", "XY_OV_DEPTH\n1\nDATE TIME 7\n2000 06 01 00 00 5000\n2000 06 01 01 00 0.1\n"
                 "END_TS\n"}}},
    {"overland lake level 20000 m", base::plane, "p.prj", "",
     "OVERLAND_LAKE_MAP lakes.asc\nOVERLAND_LAKE_FILE lakes.txt\n",
     {"Error: lake file lakes.txt, line 2, card LAKE: the lake level 20000 m is outside its range: "
      "it must be at least -11000 and at most 9000."},
     {{"lakes.asc", plane_map_with("0", "1")},
      {"lakes.txt", "PLUVO_OVERLAND_LAKE_FILE\nLAKE 1 20000 0\n"}}},
    {"overland lake volume negative", base::plane, "p.prj", "",
     "OVERLAND_LAKE_MAP lakes.asc\nOVERLAND_LAKE_FILE lakes.txt\n",
     {"Error: lake file lakes.txt, line 2, card LAKE: the lake volume -5 m3 is outside its range: "
      "it must be at least 0."},
     {{"lakes.asc", plane_map_with("0", "1")},
      {"lakes.txt", "PLUVO_OVERLAND_LAKE_FILE\nLAKE 1 100 -5\n"}}},
    {"overland pump rate 1e5 m3/s", base::plane, "p.prj", "", "OV_PUMP pumps.txt\n",
     {"Error: overland pump file pumps.txt, line 1: entry 2 of the time series inflow gives the "
      "pump rate 100000 m3/s, outside its range: it must be at least -10000 and at most 10000."},
     {{"pumps.txt", "7 TS inflow\n"},
      {"series.ts", "PLUVO_TS\ninflow\nABSOLUTE\n2000 6 1 0 0 0.5\n2000 6 1 0 10 1e5\n"
                    "END_TS\n"}}},
    {"analyzer depth threshold 5000 m", base::valley, "example.prj", "", "ANALYZERS an.txt\n",
     {"Error: analyzer file an.txt, line 2: the threshold 5000 of the channel depth (m) is "
      "outside its range: it must be at least 0 and at most 1000."},
     {{"an.txt", "# deep water\n2DS depth S > 5000 s\n"}}},
    {"snow melt factor card 50", base::plane, "p.prj", "", "NWSRFS_SNOW\nNWSRFS_MF_MAX 50\n",
     {"card nwsrfs_mf_max has the value 50; it must be at most 10."}},
    {"snow band below the sea floor", base::plane, "p.prj", "",
     "NWSRFS_SNOW\nNWSRFS_ELEV_SNOW bands.txt\n",
     {"Error: file bands.txt, line 3: band 1 Lower_Elevation \"-20000\" is not an elevation of "
      "the ground (m)"},
     {{"bands.txt", "Number_Bands: 1\nLower_Elevation Upper_Elevation MF_Min MF_Max SCF FR_USE "
                    "TIPM NMF FUA PLWHC\n-20000 100000000 0.1 0.9 1 0.2 0.3 0.4 0.5 0.6\n"}}},
    {"snow band SCF 40", base::plane, "p.prj", "", "NWSRFS_SNOW\nNWSRFS_ELEV_SNOW bands.txt\n",
     {"Error: file bands.txt, line 3: band 1 SCF \"40\" must be above 0 and at most 5"},
     {{"bands.txt", "Number_Bands: 1\nLower_Elevation Upper_Elevation MF_Min MF_Max SCF FR_USE "
                    "TIPM NMF FUA PLWHC\n0 100000000 0.1 0.9 40 0.2 0.3 0.4 0.5 0.6\n"}}},
    {"channel point inflow 5e6 m3/s", base::valley, "example.prj", "",
     "CHAN_POINT_INPUT pts.txt\n",
     {"Error: channel point-source file pts.txt, line 2: the flow in m3/s 5e+06 is outside its "
      "range: it must be at least -1000000 and at most 1000000"},
     {{"pts.txt", "NUMPT 1\nPOINT 5 1 5e6\n"}}},
    {"channel point record count beyond the file", base::valley, "example.prj", "",
     "CHAN_POINT_INPUT pts.txt\n",
     {"Error: channel point-source file pts.txt, line 3: NRPDS 100000000 (line 3) gives 100000000 "
      "records (an INPUT line and its flow lines each), but the file holds 0 (the file ends)"},
     {{"pts.txt", "NUMPT 1\nPOINT 5 1 0.5\nNRPDS 100000000\n"}}},
    {"overland point source -2e6 m3/s", base::plane, "p.prj", "", "OV_POINT_SOURCE ps.txt\n",
     {"Error: overland point-source file ps.txt, line 2: the rate in m3/s -2e+06 is outside its "
      "range: it must be at least -1000000 and at most 1000000"},
     {{"ps.txt", "1\n2 3 -2e6\n"}}},
    {"hydromet grid temperature 9000 F", base::nutrient, "valley.prj", "HMET_KEV hmet.kev\n",
     "HMET_ASCII grid.txt\n",
     {"Error: hydromet map g2020060100_Temp.asc, row 1, column 1: the air temperature (C) 4982.22 "
      "(map value 9000, read for cell 1) is outside its range: it must be at least -80 and at "
      "most 60."},
     hmet_grid_files("9000")},
    // Every map of every hour is read at start-up: a bad value five hours in
    // stops the run before its first step (it used to stop after five
    // simulated hours, its outputs written).
    {"hydromet grid temperature 9000 F in the sixth hour", base::nutrient, "valley.prj",
     "HMET_KEV hmet.kev\n", "HMET_ASCII grid.txt\n",
     {"Error: hydromet map g2020060105_Temp.asc, row 1, column 1: the air temperature (C) 4982.22 "
      "(map value 9000, read for cell 1) is outside its range: it must be at least -80 and at "
      "most 60."},
     hmet_grid_files_later("9000")},
    {"orographic gage elevation 20000 m", base::nutrient, "valley.prj", "", "HMET_OROG_GAGES orog.txt\n",
     {"Error: orographic gage file orog.txt, line 2: the orographic gage elevation (m) 20000 is "
      "outside its range: it must be at least -11000 and at most 9000."},
     {{"orog.txt", "station x\nelev 1500 elev 20000\nyr mo dy hr temp\n2020 6 1 0 10\n"}}},
    {"orographic temperature 200 C", base::nutrient, "valley.prj", "", "HMET_OROG_GAGES orog.txt\n",
     {"Error: orographic gage file orog.txt, line 4: the air temperature 200 C is outside its "
      "range: it must be at least -80 and at most 60 (or below -998 for a missing reading)."},
     {{"orog.txt", "station x\nelev 1500 elev 2500\nyr mo dy hr temp\n2020 6 1 0 200\n"}}},
    // ---- Readers that must not guess ----
    {"TIMESTEP with a decimal comma", base::plane, "p.prj", "TIMESTEP 30\n", "TIMESTEP 1,5\n",
     {"Error: project file p.prj, line {line}: card timestep has the value \"1,5\" with a decimal "
      "comma; write a decimal point (1.5)."}},
    {"TIMESTEP with a stray word", base::plane, "p.prj", "TIMESTEP 30\n", "TIMESTEP 30 s\n",
     {"Error: project file p.prj, line {line}: card timestep takes one number, but \"s\" "
      "follows it."}},
    {"NUL byte inside a card", base::plane, "p.prj", "TIMESTEP 30\n",
     std::string("TIMESTEP 3\0x\n", 13),
     {"p.prj, line {line}: the line holds a NUL byte (character code 0) at column 11"}},
    {"time series value with a decimal comma", base::plane, "series.ts", " 1.5\n", " 1,5\n",
     {"Error: time series file series.ts, line {line}: an entry of series [inflow] must hold "
      "year, month, day, hour, minute and value, and nothing more (a decimal point, never a "
      "decimal comma): 2000 6 1 0 10 1,5"}},
    {"real map with a row more than its header", base::plane, "elev.asc", "",
     "99.9 99.9 99.9 99.9\n",
     {"Error: map elev.asc, line 11: the value \"99.9\" follows the 4 rows and 4 columns its "
      "header gives"}},
    {"mask with a row more than its header", base::plane, "mask.asc", "", "1 1 1 1\n",
     {"Error: map mask.asc, line 11: the value \"1\" follows the 4 rows and 4 columns its "
      "header gives"}},
    {"series file with no line end past the readers' limit", base::plane, "p.prj",
     "TIME_SERIES_FILE series.ts\n", "TIME_SERIES_FILE long.ts\n",
     {"long.ts, line 2: the line is longer than the 4194304 characters a line may hold"},
     {{"long.ts", "PLUVO_TS\n" + std::string(4194305, '7')}}},
    {"time series file that is a device of NUL bytes", base::plane, "p.prj",
     "TIME_SERIES_FILE series.ts\n", "TIME_SERIES_FILE /dev/zero\n",
     {"Error: ", "/dev/zero"}, {}, {}, {"0 time series read"}},
    // ---- A new user's traps ----
    {"no TOT_TIME card", base::plane, "p.prj", "TOT_TIME 10\n", "",
     {"Error: the project file has no TOT_TIME card. A single-event run lasts TOT_TIME minutes"},
     {}, {}, {"finished event"}},
    {"GRIDSIZE of a grid left in degrees", base::plane, "p.prj", "GRIDSIZE 10\n",
     "GRIDSIZE 0.0003\n",
     {"Error: the cell size 0.0003 m (card GRIDSIZE) is below 0.01 m: the grid was left in\n"
      "geographic coordinates (degrees)."}},
    {"GRIDSIZE 1e308", base::plane, "p.prj", "GRIDSIZE 10\n", "GRIDSIZE 1e308\n",
     {"Error: project file p.prj, line {line}: card gridsize has the value 1e+308; it must be at "
      "most 100000."}},
    {"CHAN_POINT_INPUT without channels", base::plane, "p.prj", "", "CHAN_POINT_INPUT pts.txt\n",
     {"Error: the card CHAN_POINT_INPUT names the point-input file pts.txt, but the project routes "
      "no\nchannels"},
     {{"pts.txt", "NUMPT 1\nPOINT 5 1 0.5\n"}}},
    {"no SUMMARY card", base::plane, "p.prj", "SUMMARY summ.out\n", "",
     {"Error: the project file has no SUMMARY card: every run writes its run summary file."},
     {}, {}, {"(File: )"}},
    {"no OUTLET_HYDRO card", base::plane, "p.prj", "OUTLET_HYDRO outlet.hyd\n", "",
     {"Error: the project file has no OUTLET_HYDRO card: every run writes its outlet hydrograph "
      "file."},
     {}, {}, {"(File: )"}},
    {"elevation -9999 inside the watershed", base::plane, "elev.asc", " 99.77 ", " -9999 ",
     {"Error: elevation map elev.asc: 1 cells of the watershed hold the no-data value -9999\n"
      "(the first at row 2, column 3)"}},
    // Long-term events out of order or overlapping (the valley's two events
    // rain 06:00-07:00 on 1 and 2 June).
    {"long-term event inside the previous one", base::nutrient, "rain.gag",
     "RATES 2020 6 2 6 0 40.0\nRATES 2020 6 2 7 0",
     "RATES 2020 6 1 6 30 40.0\nRATES 2020 6 1 7 30",
     {"Error: precipitation file rain.gag, line 11: event 2 starts at 2020-06-01 06:30, "
      "inside event 1 (lines 5 to 6, 2020-06-01 06:00 to 2020-06-01 07:00); the events of a "
      "long-term run must be in time order and must not overlap."}},
    {"long-term event dated before the previous one", base::nutrient, "rain.gag",
     "RATES 2020 6 2 6 0 40.0\nRATES 2020 6 2 7 0",
     "RATES 2020 6 1 3 0 40.0\nRATES 2020 6 1 4 0",
     {"Error: precipitation file rain.gag, line 11: event 2 starts at 2020-06-01 03:00, "
      "before event 1 (lines 5 to 6"}},
    {"long-term events with the same start", base::nutrient, "rain.gag",
     "RATES 2020 6 2 6 0 40.0\nRATES 2020 6 2 7 0",
     "RATES 2020 6 1 6 0 40.0\nRATES 2020 6 1 6 30",
     {"Error: precipitation file rain.gag, line 11: event 2 starts at 2020-06-01 06:00, "
      "the same time as event 1 (lines 5 to 6"}},
    // Rain that no weather covers (the valley's records run from 1 June 00:00
    // to the end of 2 June 23:00): the run used to end with its records,
    // "normally", without the storm, or to stop at the event after its
    // outputs were replaced.
    {"long-term storm after the last weather record", base::nutrient, "rain.gag",
     "RATES 2020 6 2 6 0 40.0\nRATES 2020 6 2 7 0", "RATES 2020 6 4 6 0 40.0\nRATES 2020 6 4 7 0",
     {"Error: precipitation file rain.gag, line 11: the rain of event 2 (2020-06-04 06:00 to "
      "2020-06-04 07:00) falls after the weather of the hydromet file hmet.kev (2020-06-01 00:00 "
      "to 2020-06-03 00:00); a long-term run needs weather for all its rain"}},
    {"long-term rain entirely before the weather", base::nutrient, "rain.gag",
     "RATES 2020 6 1 6 0 40.0\nRATES 2020 6 1 7 0", "RATES 2020 5 1 6 0 40.0\nRATES 2020 5 1 7 0",
     {"Error: precipitation file rain.gag, line 5: the rain of event 1 (2020-05-01 06:00 to "
      "2020-05-01 07:00) falls before the weather of the hydromet file hmet.kev"}},
    {"long-term storm outlasting the weather", base::nutrient, "rain.gag",
     "RATES 2020 6 2 7 0", "RATES 2020 6 3 1 0",
     {"Error: precipitation file rain.gag, line 11: the rain of event 2 (2020-06-02 06:00 to "
      "2020-06-03 01:00) outlasts the weather of the hydromet file hmet.kev"}},
    // Outputs known at start-up: names a card gives that another writer of
    // the run (the constituent outputs, the lock beside every output) takes
    // too used to mix two writers in one file, or to empty and then remove an
    // input named like a lock.
    {"output named like a constituent output", base::nutrient, "valley.prj",
     "OUTLET_HYDRO valley.otl\n", "OUTLET_HYDRO tracer.chan.conc\n",
     {"Error: the constituent output of ALL_CONTAM_OUTPUT names the output file tracer.chan.conc, "
      "which is also the output file tracer.chan.conc of card OUTLET_HYDRO; two outputs never write "
      "one file"}},
    {"output named like a nutrient overland map", base::nutrient, "valley.prj",
     "OUTLET_HYDRO valley.otl\n", "OUTLET_HYDRO no2.conc\n",
     {"Error: the nutrient overland map of an OUT_OV card names the output file no2.conc, which is also the output file "
      "no2.conc of card OUTLET_HYDRO; two outputs never write one file"}},
    {"output named like the summary's lock", base::plane, "p.prj", "OUTLET_HYDRO outlet.hyd\n",
     "OUTLET_HYDRO summ.out.lock\n",
     {"Error: the lock of card SUMMARY names the output file summ.out.lock, which is also the output "
      "file summ.out.lock of card OUTLET_HYDRO; two outputs never write one file"}},
    {"input named like the summary's lock", base::plane, "p.prj", "TIME_SERIES_FILE series.ts\n",
     "TIME_SERIES_FILE summ.out.lock\n",
     {"Error: the lock of card SUMMARY names the output file summ.out.lock, which is the input file "
      "summ.out.lock of card TIME_SERIES_FILE; an output never overwrites an input"},
     {{"summ.out.lock", "PLUVO_TS\ninflow\nABSOLUTE\n2000 6 1 0 0 0.5\n2000 6 1 0 10 1.5\nEND_TS\n"}}},
    // ---- Constituent and sediment inputs of the nutrient valley ----
    {"contaminant groundwater concentration negative", base::nutrient, "table.cmt",
     "0.2 0.5 0.5 30.0 1 0 2 0", "0.2 0.5 0.5 30.0 1 0 2 -3",
     {"Error: mapping table table.cmt, line {line}: value 8 of ID 1 of the CONTAMINANT_TRANSPORT "
      "table, the groundwater concentration -3, is outside its range: it must be at least 0."}},
    {"contaminant initial concentration negative", base::nutrient, "table.cmt",
     "0.2 0.5 0.5 30.0 1 0 2 0", "0.2 0.5 0.5 30.0 -1 0 2 0",
     {"Error: mapping table table.cmt, line {line}: value 5 of ID 1 of the CONTAMINANT_TRANSPORT "
      "table, the initial concentration -1, is outside its range: it must be at least 0."}},
    {"contaminant Kd negative", base::nutrient, "table.cmt", "0.2 0.5 0.5 30.0 1 0 2 0",
     "0.2 0.5 0.5 30.0 1 0 -2 0",
     {"Error: mapping table table.cmt, line {line}: value 7 of ID 1 of the CONTAMINANT_TRANSPORT "
      "table, the soil partition coefficient -2, is outside its range: it must be at least 0."}},
    {"contaminant decay negative", base::nutrient, "table.cmt", "0.2 0.5 0.5 30.0 1 0 2 0",
     "0.2 -0.5 0.5 30.0 1 0 2 0",
     {"Error: mapping table table.cmt, line {line}: value 2 of ID 1 of the CONTAMINANT_TRANSPORT "
      "table, the decay coefficient -0.5, is outside its range: it must be at least 0."}},
    {"contaminant dispersion negative", base::nutrient, "table.cmt", "0.2 0.5 0.5 30.0 1 0 2 0",
     "-0.2 0.5 0.5 30.0 1 0 2 0",
     {"Error: mapping table table.cmt, line {line}: value 1 of ID 1 of the CONTAMINANT_TRANSPORT "
      "table, the dispersion coefficient -0.2, is outside its range: it must be at least 0."}},
    {"PRECIP_CONC nan", base::nutrient, "table.cmt", "PRECIP_CONC 2\n", "PRECIP_CONC nan\n",
     {"Error: mapping table table.cmt, line {line}: the PRECIP_CONC of contaminant 1 must be a "
      "finite number not below 0."}},
    {"PRECIP_CONC negative", base::nutrient, "table.cmt", "PRECIP_CONC 2\n", "PRECIP_CONC -2\n",
     {"Error: mapping table table.cmt, line {line}: the PRECIP_CONC of contaminant 1 must be a "
      "finite number not below 0."}},
    {"NUM_CONTAM 2 with one contaminant", base::nutrient, "table.cmt", "NUM_CONTAM 1\n",
     "NUM_CONTAM 2\n",
     {"Error: mapping table table.cmt, line 25: contaminant 2 of NUM_CONTAM 2 needs a PRECIP_CONC "
      "line after its name line."}},
    {"erosion class count differing from SEDIMENTS", base::nutrient, "table.cmt",
     "NUM_IDS 1\nNUM_SED 3\n", "NUM_IDS 1\nNUM_SED 2\n",
     {"Error: mapping table table.cmt, line 13: the SOIL_EROSION_PROPS table gives NUM_SED 2, but "
      "the SEDIMENTS table has 3 classes."}},
    {"NSM_SOIL_P pool negative", base::nutrient, "table.cmt", "6 7 8 9 10 11", "6 7 -8 9 10 11",
     {"Error: mapping table table.cmt, line {line}: value 3 of ID 1 of the NSM_SOIL_P table, the "
      "Mineral Stable Phosphorus pool -8, is outside its range: it must be at least 0."}},
    {"OV_INIT_NO3 -2", base::nutrient, "valley.prj", "OV_INIT_NO3 2\n", "OV_INIT_NO3 -2\n",
     {"Error: project file valley.prj, line {line}: card ov_init_no3 has the value -2; it must be "
      "at least 0."}},
    {"ST_INIT_DO -8", base::nutrient, "valley.prj", "ST_INIT_DO 8\n", "ST_INIT_DO -8\n",
     {"Error: project file valley.prj, line {line}: card st_init_do has the value -8; it must be "
      "at least 0."}},
    {"INIT_CHAN_CONC -3", base::nutrient, "valley.prj", "", "INIT_CHAN_CONC -3\n",
     {"Error: project file valley.prj, line {line}: card init_chan_conc has the value -3; it must "
      "be at least 0."}},
    {"CHAN_DISP_COEF -1", base::nutrient, "valley.prj", "CHAN_DISP_COEF 1\n", "CHAN_DISP_COEF -1\n",
     {"Error: project file valley.prj, line {line}: card chan_disp_coef has the value -1; it must "
      "be at least 0."}},
    {"OV_DECAY_COEF -0.1", base::plane, "p.prj", "", "OV_DECAY_COEF -0.1\n",
     {"Error: project file p.prj, line {line}: card ov_decay_coef has the value -0.1; it must be "
      "at least 0."}},
    // Channel methods this version cannot simulate.
    {"CHAN_DRAIN", base::valley, "example.prj", "CHAN_EXPLIC\n", "CHAN_DRAIN\n",
     {"Error: the card chan_drain asks for "}},
    {"CHAN_MESH", base::valley, "example.prj", "CHAN_EXPLIC\n", "CHAN_MESH\n",
     {"Error: the card chan_mesh asks for "}},
    {"CHAN_BACKWATER", base::valley, "example.prj", "CHAN_EXPLIC\n", "CHAN_BACKWATER\n",
     {"Error: the card chan_backwater asks for "}},
};

// Values read as given before: out of their physical range, words a card
// does not take, counts a table or a hotstart does not hold, and refusals
// that did not say why.
const std::vector<bad_input> kReadAsGiven = {
    // ---- Values out of their physical range, read as given before ----
    {"SOIL_MOIST_DEPTH -0.5", base::plane, "p.prj", "", "SOIL_MOIST_DEPTH -0.5\n",
     {"Error: project file p.prj, line {line}: card soil_moist_depth has the value -0.5; it must "
      "be at least 0.01."}},
    {"SOIL_MOIST_DEPTH 0", base::plane, "p.prj", "", "SOIL_MOIST_DEPTH 0\n",
     {"card soil_moist_depth has the value 0; it must be at least 0.01."}},
    {"SOIL_MOIST_DEPTH 1e-9", base::plane, "p.prj", "", "SOIL_MOIST_DEPTH 1e-9\n",
     {"card soil_moist_depth has the value 1e-09; it must be at least 0.01."}},
    {"INIT_SWE_DEPTH -0.2", base::plane, "p.prj", "", "INIT_SWE_DEPTH -0.2\n",
     {"Error: project file p.prj, line {line}: card init_swe_depth has the value -0.2; it must "
      "be at least 0."}},
    {"RAIN_INTENSITY 1e100", base::plane, "p.prj", "RAIN_INTENSITY 36\n", "RAIN_INTENSITY 1e100\n",
     {"Error: project file p.prj, line {line}: card rain_intensity has the value 1e+100; it must "
      "be at most 2500."}},
    {"soil moisture hotstart in percent", base::plane, "smh.asc", " 0.27 ", " 25 ",
     {"Error: map smh.asc, line 8, row 2, column 3: the soil moisture 25 is outside its range: it "
      "must be at least 0 and at most 1."}},
    {"soil moisture hotstart above the porosity", base::plane, "p.prj", "", kGreenAmptCards,
     {"Error: the soil moisture hotstart smh.asc gives cell 7 the water content 0.45, above what "
      "its soil holds (porosity 0.4)"},
     [] {
         // Builds the Green-Ampt maps with an ordinary moisture of 0.2. It adds an smh.asc that
         // replaces the base's moisture hotstart, because extras are written before the edit, with
         // 0.45 at cell 7, above the porosity 0.4.
         auto files = green_ampt_maps("0.2");
         files.emplace_back("smh.asc", plane_map_with("0.2", "0.45"));
         return files;
     }()},
    {"overland hotstart depth negative", base::plane, "ovh.asc", " 0.007 ", " -0.5 ",
     {"Error: map ovh.asc, line 8, row 2, column 3: the overland hotstart depth -0.5 is outside "
      "its range: it must be at least 0 and at most 2000."}},
    {"overland hotstart depth 1e20", base::plane, "ovh.asc", " 0.007 ", " 1e20 ",
     {"Error: map ovh.asc, line 8, row 2, column 3: the overland hotstart depth 1e+20 is outside "
      "its range"}},
    {"INITIAL_DEPTH map of -0.5 m", base::plane, "p.prj", "READ_OV_HOTSTART ovh.asc\n",
     "INITIAL_DEPTH init.asc\n",
     {"Error: map init.asc, line 8, row 2, column 3: the overland hotstart depth -0.5 is outside "
      "its range"},
     {{"init.asc", plane_map_with("0.01", "-0.5")}}},
    {"roughness map of 0", base::plane, "p.prj", "", "ROUGHNESS rough.asc\n",
     {"Error: map rough.asc, line 8, row 2, column 3: the Manning roughness 0 is outside its "
      "range: it must be above 0 and at most 5."},
     {{"rough.asc", plane_map_with("0.05", "0")}}},
    {"TIMESTEP 0x5", base::plane, "p.prj", "TIMESTEP 30\n", "TIMESTEP 0x5\n",
     {"Error: project file p.prj, line {line}: card timestep expects a number but found "
      "\"0x5\"."}},
    {"channel ALPHA with two values", base::valley, "valley.chn", "ALPHA 1.0\n", "ALPHA 1.0 2.0\n",
     {"Error in the channel input file valley.chn, line {line} (ALPHA card):",
      "the line holds more than the weight alpha: \"2.0\" follows"}},
    {"channel CONNECT with an upstream link more than its count", base::valley, "valley.chn",
     "CONNECT 1 0 0\n", "CONNECT 1 0 0 5\n",
     {"Error in the channel input file valley.chn, line {line} (CONNECT card):",
      "the count 0 gives 0 upstream links, but \"5\" follows the last of them"}},
    {"superlink CONNECT with a value too many", base::drains, "drains.txt", "CONNECT 1 1 2\n",
     "CONNECT 1 1 2 5\n",
     {"Error: superlink file drains.txt, line {line}: the line holds more than the 3 values of a "
      "CONNECT line: \"5\" follows them"}},
    {"channel BOTTOM_WIDTH 1e30", base::valley, "valley.chn", "BOTTOM_WIDTH 2.0\n",
     "BOTTOM_WIDTH 1e30\n",
     {"Error in the channel input file valley.chn, line {line} (BOTTOM_WIDTH card):",
      "the bottom width 1e30 is outside its range: it must be at least 0 and at most 100000"}},
    // ---- Channel hotstarts ----
    {"channel hotstart level 10 m below the bed", base::valley, "example.prj", "",
     "READ_CHAN_HOTSTART hs\n",
     {"Error in the channel hotstart file hs.dht, line 5: node 5 of link 1 has the water level "
      "90 m (area 0 m2) over its bed at 100.25 m; a level must lie at or above the bed"},
     valley_hotstart_pair("90.0", "0.2")},
    {"channel hotstart level 1e20 m", base::valley, "example.prj", "", "READ_CHAN_HOTSTART hs\n",
     {"Error in the channel hotstart file hs.dht, line 5: node 5 of link 1 has the water level "
      "1e+20 m"},
     valley_hotstart_pair("1e20", "0.2")},
    {"channel hotstart with a level line more", base::valley, "example.prj", "",
     "READ_CHAN_HOTSTART hs\n",
     {"Error in the channel hotstart file hs.dht, line 31: the file holds a line more than the 30 "
      "routed nodes of the network"},
     valley_hotstart_pair("100.5", "0.2", 31)},
    {"channel hotstart discharge nan", base::valley, "example.prj", "", "READ_CHAN_HOTSTART hs\n",
     {"Error in the channel hotstart file hs.qht, line 5: the line of node 5 of link 1 must hold "
      "\"5 1\" and its discharge"},
     valley_hotstart_pair("100.5", "nan")},
    {"channel hotstart discharges ending early", base::valley, "example.prj", "",
     "READ_CHAN_HOTSTART hs\n",
     {"Error in the channel hotstart file hs.qht, line 30: the line of node 30 of link 1 must "
      "hold \"30 1\" and its discharge (m3/s, at most 1e6 either way), and nothing more; the file "
      "ends before it"},
     [] {
         // The lambda runs once while the table is built; it starts from the usual 30-line pair,
         // whose discharge file is then cut.
         auto files = valley_hotstart_pair("100.5", "0.2");
         files[1].second = files[1].second.substr(0, files[1].second.rfind("30 1 0.2"));
         return files;
     }()},
    // ---- Refusals that say why ----
    {"map value with a decimal comma", base::plane, "elev.asc", " 99.77 ", " 99,77 ",
     {"Error: map elev.asc, line 8, row 2: the row holds more than 4 values (\"99.76\" follows "
      "the last column): \"99,77\" has a decimal comma, which reads as two values; write a "
      "decimal point."}},
    {"KEV temperature nan", base::nutrient, "hmet.kev", "2020 6 1 4 29.92 60 40 6 50 ",
     "2020 6 1 4 29.92 60 40 6 nan ",
     {"Error: hydromet file hmet.kev, line 5: field 9, the temperature (F), \"nan\" is not "
      "finite."},
     {}, {}, {"near parameter"}},
    {"KEV temperature 1e300", base::nutrient, "hmet.kev", "2020 6 1 4 29.92 60 40 6 50 ",
     "2020 6 1 4 29.92 60 40 6 1e300 ",
     {"Error: hydromet file hmet.kev, line 5: field 9, the temperature (F), \"1e300\" is not a "
      "whole number."}},
    // ---- A mapping-table section without a row for an ID of its map ----
    {"roughness table without a row for ID 2", base::plane, "table.cmt", id_row(2, "0.0400"),
     id_row(3, "0.0400"),
     {"Error: mapping table table.cmt: the ROUGHNESS table has no row for ID 2, which its index "
      "map land.idx gives cell 9 (row 3, column 1); every ID of the map needs a row of the "
      "table."}},
    // ---- Switch cards with a word, file cards without a name ----
    {"QUIET 0", base::plane, "p.prj", "", "QUIET 0\n",
     {"Error: project file p.prj, line {line}: card quiet is a switch: the card turns its option "
      "on, and \"0\" does not turn it off"}},
    {"NWSRFS_SNOW off", base::plane, "p.prj", "", "NWSRFS_SNOW off\n",
     {"card nwsrfs_snow is a switch: the card turns its option on, and \"off\" does not turn it "
      "off"}},
    {"SUPER_QUIET no", base::plane, "p.prj", "", "SUPER_QUIET no\n",
     {"card super_quiet is a switch"}},
    {"STEP_PROGRESS 0", base::plane, "p.prj", "", "STEP_PROGRESS 0\n",
     {"card step_progress is a switch"}},
    {"PRECIP_UNIF off", base::plane, "p.prj", "PRECIP_UNIF\n", "PRECIP_UNIF off\n",
     {"card precip_unif is a switch"}},
    {"OVERBANK_FLOW 0", base::valley, "example.prj", "", "OVERBANK_FLOW 0\n",
     {"card overbank_flow is a switch"}},
    {"CHAN_EXPLIC 0", base::valley, "example.prj", "CHAN_EXPLIC\n", "CHAN_EXPLIC 0\n",
     {"card chan_explic is a switch"}},
    {"CHAN_POINT_INPUT without its file", base::valley, "example.prj", "", "CHAN_POINT_INPUT\n",
     {"Error: project file example.prj, line {line}: card chan_point_input needs a file name."}},
    {"ALPHA with two values", base::plane, "p.prj", "", "ALPHA 1.0 2.0\n",
     {"Error: project file p.prj, line {line}: card alpha takes one number, but \"2.0\" follows "
      "it."}},
};

// Substring test used for every output check; an empty part is found in any text.
bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

// Checks that each unbroken base runs to a normal end. This loop covers plane, valley and nutrient
// only; the study and drains bases are first run through write_base_after_good_run.
TEST(BadInputProgram, BasesRunToTheirEnd) {
    // The rows below break one thing each; unbroken, the projects run. The
    // nutrient valley names no stream ID map ("ST_MAP none"), which is no
    // file to look for.
    for (base b : {base::plane, base::valley, base::nutrient}) {
        temp_dir dir;
        write_base(b, dir.path());
        // Runs the base's default project alone, in the base folder.
        const run_result r = run_pluvo({project_of(b)}, dir.path());
        EXPECT_EQ(r.status, 0) << project_of(b) << "\n" << r.out << r.err;
        // Only plane and valley must print finished event; the nutrient valley is held to exit
        // status 0 and no Error in stdout.
        if (b != base::nutrient) {
            EXPECT_TRUE(has(r.out, "finished event")) << r.out;
        }
        // Only stdout is searched for Error; stderr is printed on failure but not checked.
        EXPECT_FALSE(has(r.out, "Error")) << r.out;
    }
}

// A TOT_TIME of 0 lies at the lower limit 0 that the TOT_TIME -5 case is refused against, and the
// run must still report a duration of 0 and reach finished event.
TEST(BadInputProgram, ZeroTotalTimeIsNoErrorButEndsTheRunAtItsFirstPass) {
    // Only a negative TOT_TIME is refused: 0 is the length of a run that
    // stops at its start.
    temp_dir dir;
    write_plane_base(dir.path());
    // spoil is used on its own here: the case's messages are empty and unused, and only its file,
    // from and to matter.
    spoil(dir.path(), {"TOT_TIME 0", base::plane, "p.prj", "TOT_TIME 10\n", "TOT_TIME 0\n", {}});
    const run_result r = run_pluvo({"p.prj"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "simulation duration 0 minutes")) << r.out;
    EXPECT_TRUE(has(r.out, "finished event")) << r.out;
}

// Copies into `dir` the base as a good run of it left it (the run is made
// once per base and test program): a refused run must leave that run's
// outputs as they were. The study base is copied unrun. Returns the names of
// the files the good run wrote.
std::set<std::string> write_base_after_good_run(base b, const std::string& dir) {
    // Holds one good run: the folder lives as long as the static map, to the end of the test
    // program, and outputs lists the relative paths the run added.
    struct good_run {
        temp_dir folder;
        std::set<std::string> outputs;
    };
    // One entry per base for the whole test program. Every expect_refused of a base copies from
    // the same folder, so each base is written and run once.
    static std::map<base, std::unique_ptr<good_run>> runs;
    // operator[] creates an empty pointer on the first use of a base, which the check below treats
    // as not yet built.
    std::unique_ptr<good_run>& run = runs[b];
    if (!run) {
        run = std::make_unique<good_run>();
        const std::string& path = run->folder.path();
        write_base(b, path);
        // The study base is copied unrun, so its outputs set stays empty; its cases run studies
        // through their args.
        if (b != base::study) {
            // Files present before the run are inputs, and any path new afterwards is an output.
            // An input the run rewrites is therefore not listed.
            const auto inputs = snapshot(path);
            const run_result r = run_pluvo({project_of(b)}, path);
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            for (const auto& f : snapshot(path)) {
                if (inputs.count(f.first) == 0) run->outputs.insert(f.first);
            }
            // At least three new files are required, so a good run that stopped early and wrote
            // only a file or two fails here.
            EXPECT_GT(run->outputs.size(), 2u) << "the good run wrote no outputs";
        }
    }
    // Copies the folder's contents, sub-folders included, into dir, overwriting files of the same
    // name. Every case of a base starts from identical inputs and outputs.
    fs::copy(run->folder.path(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    // Returns the set of files the good run wrote; the callers in this file do not use it.
    return run->outputs;
}

TEST(BadInputProgram, NewUserTrapsThatRunAreWarnedAndListedInTheSummary) {
    // Each run goes on, and its warning is printed and listed again in the
    // summary's warnings section, where it does not scroll away.
    struct warned_case {
        const char* what;
        bad_input spoilt;
        std::string warning;   // printed, and in the section as "-" + warning
    };
    const warned_case cases[] = {
        {"card of another tool",
         {"FLOOD_DEPTH_TABLE", base::plane, "p.prj", "", "FLOOD_DEPTH_TABLE flood.txt\n", {}},
         "Warning: unknown card found in the project file p.prj, line 26: FLOOD_DEPTH_TABLE (the "
         "line is ignored)"},
        {"-9999 in the watershed mask",
         {"mask -9999", base::plane, "mask.asc", "\n1 1 1 1\n", "\n1 -9999 1 1\n", {}},
         "Warning: 1 cells of the watershed mask mask.asc hold the value -9999; every value\n"
         "other than 0 marks a watershed cell"},
        {"outlet inside the watershed",
         {"outlet", base::plane, "p.prj", "OUTROW 4\nOUTCOL 4\n", "OUTROW 2\nOUTCOL 2\n", {}},
         "Warning: the outlet cell (OUTROW 2, OUTCOL 2) lies inside the watershed: all four\n"
         "of its neighbours are watershed cells."},
        {"no map interval",
         {"no MAP_FREQ", base::plane, "p.prj", "MAP_FREQ 10\n", "", {}},
         "Warning: Write solution time step not specified, defaulting to 6 hours."},
    };
    for (const warned_case& c : cases) {
        // Labels every failure of the loop with the case's name.
        SCOPED_TRACE(c.what);
        temp_dir dir;
        write_plane_base(dir.path());
        spoil(dir.path(), c.spoilt);
        const run_result r = run_pluvo({"p.prj"}, dir.path());
        // A fatal assertion in the test body ends the whole test, so a case whose run fails leaves
        // the later cases unchecked.
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(has(r.out, c.warning)) << r.out;
        // The name summ.out comes from the SUMMARY card of the plane project.
        const std::string summary = read_file(dir.file("summ.out"));
        const size_t section = summary.find("THE FOLLOWING WARNINGS ARE GIVEN:\n");
        ASSERT_NE(section, std::string::npos) << summary;
        // If the closing heading is missing, end is npos and substr clamps the length, so listed
        // runs to the end of the summary.
        const size_t end = summary.find("THE FOLLOWING INPUTS WERE READ:", section);
        const std::string listed = summary.substr(section, end - section);
        // Each warning must appear in the section with a hyphen directly before it, including the
        // line breaks of multi-line warnings.
        EXPECT_TRUE(has(listed, "-" + c.warning)) << listed;
        EXPECT_FALSE(has(listed, "No Warnings.")) << listed;
    }
}

namespace {

// Runs the base of `c` as a good run left it, broken as `c` says: the run
// must stop with exit status 1, print every message of `c`, never start its
// time loop, and leave every file of the folder as it was.
void expect_refused(const bad_input& c) {
    temp_dir dir;
    // The folder starts as the good run left it, outputs included, so a refused run that empties,
    // rewrites or removes an output is caught below.
    write_base_after_good_run(c.project, dir.path());
    spoil(dir.path(), c);
    // {line} is counted in the edited file, after spoil; a to that is empty or found on no single
    // line gives 0.
    const int line = line_holding(read_file(dir.file(c.file)), c.to);
    // The baseline is taken after the edit, so the edit and the extras form the expected state and
    // only changes made by the run count.
    const std::map<std::string, std::string> before = snapshot(dir.path());

    // Cases with args run a study (-m2, -s or -c with its input file) instead of the base's
    // project.
    const std::vector<std::string> args =
        c.args.empty() ? std::vector<std::string>{project_of(c.project)} : c.args;
    const run_result r = run_pluvo(args, dir.path());
    // Messages may go to either stream, so both are searched as one text.
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    for (const std::string& m : c.messages) {
        EXPECT_TRUE(has(all, with_line(m, line))) << with_line(m, line) << "\n" << all;
    }
    for (const std::string& m : c.absent) EXPECT_FALSE(has(all, m)) << m << "\n" << all;
    // The time-loop banner is searched in both streams together.
    EXPECT_FALSE(has(all, "Running....")) << all;
    // Sanitizer reports and undefined-behaviour runtime errors are looked for in stderr only.
    EXPECT_FALSE(has(r.err, "Sanitizer")) << r.err;
    EXPECT_FALSE(has(r.err, "runtime error")) << r.err;
    // Every input and every output of the good run is still there, byte
    // for byte, and nothing was added.
    const std::map<std::string, std::string> after = snapshot(dir.path());
    // Every file of the baseline must still exist with the same bytes.
    for (const auto& f : before) {
        const auto found = after.find(f.first);
        // A fatal assertion returns from expect_refused only, skipping this case's remaining
        // checks; the caller's loop goes on with the next case.
        ASSERT_NE(found, after.end()) << f.first << " was removed";
        // Comparing inside EXPECT_TRUE prints only the path on failure, not both contents, which
        // for long.ts exceed four megabytes.
        EXPECT_TRUE(found->second == f.second) << f.first << " was changed";
    }
    // Any new path, such as a lock or a partly written output, fails the case.
    for (const auto& f : after) EXPECT_EQ(before.count(f.first), 1u) << f.first << " was added";
}

}  // namespace

TEST(BadInputProgram, EachBrokenValueStopsCleanlyNamingWhereItIs) {
    // Runs every case of kBadInputs in turn, each in its own folder, so one failing case does not
    // stop the rest.
    for (const bad_input& c : kBadInputs) {
        SCOPED_TRACE(c.what);
        expect_refused(c);
    }
}

TEST(BadInputProgram, EachValueOnceReadAsGivenIsRefusedNamingWhereItIs) {
    // Runs every case of kReadAsGiven under the same checks as kBadInputs.
    for (const bad_input& c : kReadAsGiven) {
        SCOPED_TRACE(c.what);
        expect_refused(c);
    }
}

namespace {

// The precipitation file of the plane: one gage at its centre and the given
// RATES lines (mm/h from 2000-06-01 00:00), in place of its uniform rain.
bad_input gage_rain(const char* what, const std::string& rates,
                    std::vector<std::string> messages) {
    return {what, base::plane, "p.prj", "PRECIP_UNIF\nRAIN_INTENSITY 36\nRAIN_DURATION 5\n",
            "PRECIP_FILE rain.gag\n", std::move(messages),
            {{"rain.gag", "EVENT storm\nNRGAG 1\nNRPDS 2\nCOORD 20 20\n" + rates}}};
}

// A number of 1030 characters that reads 51.23 whole and 0.5123 when cut
// to the 1023 characters of a token.
const std::string kLongNumber = "0.5123" + std::string(1022, '0') + "e2";

// Numbers misread (a decimal comma, a value too many, a number cut to the
// token buffer) and values outside their physical range: each used to run,
// or to stop later with a message naming no file, after replacing outputs.
const bad_input kMisreadNumbers[] = {
    // ---- Overland point sources ----
    {"point source rate 0,25", base::plane, "p.prj", "", "OV_POINT_SOURCE ps.txt\n",
     {"Error: overland point-source file ps.txt, line 2: the rate in m3/s \"0,25\" has a decimal "
      "comma"},
     {{"ps.txt", "1\n2 3 0,25\n"}}},
    {"point source with a value too many", base::plane, "p.prj", "", "OV_POINT_SOURCE ps.txt\n",
     {"Error: overland point-source file ps.txt, line 2: the line holds more than the row, "
      "column, rate of a source: \"7\" follows"},
     {{"ps.txt", "1\n2 3 0.25 7\n"}}},
    {"point source rate of 1030 characters", base::plane, "p.prj", "", "OV_POINT_SOURCE ps.txt\n",
     {"Error: overland point-source file ps.txt, line 2: the rate in m3/s \"0.5123000",
      "is too long"},
     {{"ps.txt", "1\n2 3 " + kLongNumber + "\n"}}},
    // ---- Mapping table ----
    {"roughness row with a value too many", base::plane, "table.cmt", id_row(1, "0.0500"),
     id_row(1, "0.0500 0.0300"),
     {"Error: mapping table table.cmt, line {line}: a row of the ROUGHNESS table must hold its ID "
      "in characters 1 to 6 and 1 values from character 87 on, and nothing more, each with a "
      "decimal point (\"0.0300\" is wrong there)."}},
    {"PARTITION 50,5", base::nutrient, "table.cmt", "PARTITION 50\n", "PARTITION 50,5\n",
     {"Error: mapping table table.cmt, line {line}: the PARTITION line of contaminant 1 holds one "
      "number, with a decimal point, and nothing after it: \"50,5\" is wrong there."}},
    // ---- Rain gages ----
    gage_rain("RATES line with a value too many",
              "RATES 2000 6 1 0 0 36 5\nRATES 2000 6 1 0 5 0\n",
              {"Error: line 5 of the precipitation file rain.gag holds more than the 1 gage values "
               "of NRGAG: \"5\" follows them"}),
    gage_rain("negative gage rate", "RATES 2000 6 1 0 0 -36\nRATES 2000 6 1 0 5 0\n",
              {"Error: the value \"-36\" of gage 1 on line 5 of the precipitation file rain.gag is "
               "negative"}),
    gage_rain("negative gage rate in the last line", "RATES 2000 6 1 0 0 36\nRATES 2000 6 1 0 5 -1\n",
              {"Error: the value \"-1\" of gage 1 on line 6 of the precipitation file rain.gag is "
               "negative"}),
    // ---- Maps off the watershed grid ----
    {"elevation map of 120 m cells", base::plane, "elev.asc", "north: 40\n", "north: 480\n",
     {"Error: map elev.asc, line 1: its cells are 120 m north to south (north 480 - south 0 over "
      "4 rows), not the GRIDSIZE 10 m of the run within 0.1 m"}},
    {"elevation map with north and south swapped", base::plane, "elev.asc",
     "north: 40\nsouth: 0\n", "north: 0\nsouth: 40\n",
     {"Error: map elev.asc, line 1: its cells are -10 m north to south"}},
    {"elevation map 40 m east of the mask", base::plane, "elev.asc", "east: 40\nwest: 0\n",
     "east: 80\nwest: 40\n",
     {"Error: map elev.asc, line 3: its east edge 80 m lies 40 m from the east edge 40 m of the "
      "watershed mask, more than half a cell (5 m)"}},
    {"roughness index map of 10.2 m cells", base::plane, "land.idx", "east: 40\n", "east: 40.8\n",
     {"Error: map land.idx, line 3: its cells are 10.2 m east to west"}},
    // ---- Channel file ----
    {"DX 10,5", base::valley, "valley.chn", "DX 10.000000\n", "DX 10,5\n",
     {"Error in the channel input file valley.chn, line {line} (DX card):",
      "the node spacing \"10,5\" has a decimal comma"}},
    {"BOTTOM_WIDTH 2,5", base::valley, "valley.chn", "BOTTOM_WIDTH 2.0\n", "BOTTOM_WIDTH 2,5\n",
     {"Error in the channel input file valley.chn, line {line} (BOTTOM_WIDTH card):",
      "\"2,5\" has a decimal comma"}},
    {"ELEV 100,475", base::valley, "valley.chn", "ELEV 100.475000\n", "ELEV 100,475\n",
     {"Error in the channel input file valley.chn, line {line} (ELEV card):",
      "\"100,475\" has a decimal comma"}},
    {"DX 10 5", base::valley, "valley.chn", "DX 10.000000\n", "DX 10 5\n",
     {"Error in the channel input file valley.chn, line {line} (DX card):",
      "the line holds more than the node spacing: \"5\" follows"}},
    {"BOTTOM_WIDTH 2 5", base::valley, "valley.chn", "BOTTOM_WIDTH 2.0\n", "BOTTOM_WIDTH 2 5\n",
     {"Error in the channel input file valley.chn, line {line} (BOTTOM_WIDTH card):",
      "the line holds more than the bottom width: \"5\" follows"}},
    // ---- Low spots and overland lakes ----
    {"low-spot crest 99,5", base::plane, "p.prj", "", "LOWSPOT_FILE spots.txt\n",
     {"Error: low-spot file spots.txt, line 2, card SPOT: the crest elevation of low spot 1 "
      "\"99,5\" has a decimal comma"},
     {{"spots.txt", "LOWSPOT\nSPOT 2 2 2 0.5 99,5\n"}}},
    {"low-spot line with a value too many", base::plane, "p.prj", "", "LOWSPOT_FILE spots.txt\n",
     {"Error: low-spot file spots.txt, line 2, card SPOT: the line holds more than the 5 values of "
      "a low-spot line: \"7\" follows"},
     {{"spots.txt", "LOWSPOT\nSPOT 2 2 2 0.5 99.5 7\n"}}},
    {"overland lake line with a value too many", base::plane, "p.prj", "",
     "OVERLAND_LAKE_MAP lakes.asc\nOVERLAND_LAKE_FILE lakes.txt\n",
     {"Error: lake file lakes.txt, line 2, card LAKE: the line holds more than the 3 values of a "
      "lake line: \"5\" follows"},
     {{"lakes.asc", plane_map_with("0", "1")},
      {"lakes.txt", "PLUVO_OVERLAND_LAKE_FILE\nLAKE 1 100 0 5\n"}}},
    {"overland lake level 100,5", base::plane, "p.prj", "",
     "OVERLAND_LAKE_MAP lakes.asc\nOVERLAND_LAKE_FILE lakes.txt\n",
     {"Error: lake file lakes.txt, line 2: the level of the LAKE card has a decimal comma"},
     {{"lakes.asc", plane_map_with("0", "1")},
      {"lakes.txt", "PLUVO_OVERLAND_LAKE_FILE\nLAKE 1 100,5 0\n"}}},
    // ---- Sacramento parameters ----
    {"Sacramento zperc 40,5", base::valley, "example.prj", "", "SACRAMENTO sac.txt\n",
     {"Error: Sacramento parameter file sac.txt, line 5: the zperc \"40,5\" has a decimal comma"},
     {{"sac.txt", sacramento_file("ZPERC 40", "ZPERC 40,5")}}},
    {"Sacramento line with a value too many", base::valley, "example.prj", "", "SACRAMENTO sac.txt\n",
     {"Error: Sacramento parameter file sac.txt, line 5: the line holds more than the 1 value of a "
      "parameter line: \"2\" follows"},
     {{"sac.txt", sacramento_file("ZPERC 40", "ZPERC 40 2")}}},
    // ---- Layered soils ----
    {"layered-soil conductivity 1,5", base::plane, "p.prj", "",
     "INF_LAYERED_SOIL\nSOIL_TYPE_MAP soils.asc\nSOIL_LAYER_INPUT_FILE layers.txt\n",
     {"Error: soil table layers.txt, line 4: layer 1 of soil 1: the value \"1,5\" is not a finite "
      "number."},
     {{"soils.asc", plane_map_with("1", "1")}, {"layers.txt", layered_soils("1,5")}}},
    {"layered-soil line with a value too many", base::plane, "p.prj", "",
     "INF_LAYERED_SOIL\nSOIL_TYPE_MAP soils.asc\nSOIL_LAYER_INPUT_FILE layers.txt\n",
     {"Error: soil table layers.txt, line 4: layer 1 of soil 1: the value \"0.7\" follows its 9 "
      "values."},
     {{"soils.asc", plane_map_with("1", "1")},
      {"layers.txt", layered_soils("1.0").replace(layered_soils("1.0").find(" 20.0\n"), 6,
                                                  " 20.0 0.7\n")}}},
    // ---- Channel point inputs ----
    {"channel point flow 0,5", base::valley, "example.prj", "", "CHAN_POINT_INPUT pts.txt\n",
     {"Error: channel point-source file pts.txt, line 2: the flow in m3/s \"0,5\" has a decimal "
      "comma"},
     {{"pts.txt", "NUMPT 1\nPOINT 5 1 0,5\n"}}},
    {"channel POINT line with a value too many", base::valley, "example.prj", "",
     "CHAN_POINT_INPUT pts.txt\n",
     {"Error: channel point-source file pts.txt, line 2: the line holds more than the values of a "
      "POINT line: \"2\" follows them"},
     {{"pts.txt", "NUMPT 1\nPOINT 5 1 0.5 2\n"}}},
    {"channel point record flow 0,5", base::valley, "example.prj", "", "CHAN_POINT_INPUT pts.txt\n",
     {"Error: channel point-source file pts.txt, line 5: the flow of point 1 in record 1 \"0,5\" "
      "has a decimal comma"},
     {{"pts.txt", "NUMPT 1\nPOINT 5 1 0.5\nNRPDS 1\nINPUT 2020 6 1 0 30\n0,5\n"}}},
    {"channel hotstart level 100,5", base::valley, "example.prj", "", "READ_CHAN_HOTSTART hs\n",
     {"Error in the channel hotstart file hs.dht, line 1: the water level or area of node 1 of "
      "link 1 is not a finite number."},
     {{"hs.dht", valley_hotstart("100,5")}, {"hs.qht", ""}}},
    {"channel hotstart line with a value too many", base::valley, "example.prj", "",
     "READ_CHAN_HOTSTART hs\n",
     {"Error in the channel hotstart file hs.dht, line 1: the line of node 1 of link 1 holds more "
      "than its link, node, water level and area: \"7\" follows them."},
     {{"hs.dht", valley_hotstart("100.5 2.5 7")}, {"hs.qht", ""}}},
    // ---- Grid-stream file ----
    {"grid-stream fraction 1,0", base::valley, "valley.gst", "LINKNODE 1 1 1.0\n",
     "LINKNODE 1 1 1,0\n",
     {"Error in the grid-stream file valley.gst, line {line}:",
      "the LINKNODE fraction \"1,0\" has a decimal comma"}},
    {"grid-stream fraction -1.0", base::valley, "valley.gst", "LINKNODE 1 1 1.0\n",
     "LINKNODE 1 1 -1.0\n",
     {"Error in the grid-stream file valley.gst, line {line}:",
      "the LINKNODE fraction -1.0 is outside its range: it must be above 0 and at most 1"}},
    {"grid-stream fraction 2.0", base::valley, "valley.gst", "LINKNODE 1 1 1.0\n",
     "LINKNODE 1 1 2.0\n",
     {"Error in the grid-stream file valley.gst, line {line}:",
      "the LINKNODE fraction 2.0 is outside its range"}},
    {"grid-stream fraction 0.0", base::valley, "valley.gst", "LINKNODE 1 1 1.0\n",
     "LINKNODE 1 1 0.0\n",
     {"Error in the grid-stream file valley.gst, line {line}:",
      "the LINKNODE fraction 0.0 is outside its range"}},
    {"grid-stream LINKNODE with a value too many", base::valley, "valley.gst",
     "LINKNODE 1 1 1.0\n", "LINKNODE 1 1 1.0 0.5\n",
     {"Error in the grid-stream file valley.gst, line {line}:",
      "LINKNODE takes 3 values; \"0.5\" follows them"}},
    {"stream cell given twice", base::valley, "valley.gst", "CELLIJ 2 9\n", "CELLIJ 1 9\n",
     {"Error in the grid-stream file valley.gst, line 35:",
      "CELLIJ row 1 column 9 gives again the stream cell of line 33"}},
    // ---- Storm drains ----
    {"PIPE line with a value too many", base::drains, "drains.txt",
     "PIPE 1 1 0.3 0 0.01 0.013 15 0 0\n", "PIPE 1 1 0.3 0 0.01 0.013 15 0 0 0.5\n",
     {"Error: superlink file drains.txt, line {line}: the line holds more than the 9 values of a "
      "PIPE line: \"0.5\" follows them"}},
    {"PIPE length 15,5", base::drains, "drains.txt", "PIPE 1 1 0.3 0 0.01 0.013 15 0 0\n",
     "PIPE 1 1 0.3 0 0.01 0.013 15,5 0 0\n",
     {"Error: superlink file drains.txt, line {line}: the length \"15,5\" has a decimal comma"}},
    // ---- Studies ----
    {"SCE lower bound 0,01", base::study, "sce.in", "0.05 0.01 0.1\n", "0.05 0,01 0.1\n",
     {"Error: SCE input file sce.in, line 6: parameter 1 of 1 needs a start value, a lower and an "
      "upper bound; its lower bound is \"0,01\"."},
     {}, {"-c", "sce.in"}},
    {"SCE bounds with a value too many", base::study, "sce.in", "0.05 0.01 0.1\n",
     "0.05 0.01 0.1 0.2\n",
     {"Error: SCE input file sce.in, line 6: the file holds more than the start value and bounds "
      "of its 1 parameters (nopt): \"0.2\" follows them."},
     {}, {"-c", "sce.in"}},
    {"Monte Carlo lower bound 0,01", base::study, "mc.in", "0.01 0.1\n", "0,01 0.1\n",
     {"Error: Monte Carlo input file mc.in, line 5: the lower bound \"0,01\" has a decimal comma"},
     {}, {"-m2", "mc.in"}},
    // A range wholly outside what its card allows (Manning n below 0): every
    // trial used to run, stop where the value is read and leave the study's
    // logs, cost and observation files and a summary; a parameter printed
    // as a whole number gave every trial n = 0.
    {"Monte Carlo range below 0", base::study, "mc.in", "0.01 0.1\n", "-0.1 -0.01\n",
     {"Error: the project file p.prj of the study cannot be run with every parameter at the "
      "middle of its range (see above); the study stops before its first trial and changes no "
      "file."},
     {}, {"-m2", "mc.in"}},
    {"sensitivity range below 0", base::study, "mc.in", "0.01 0.1\n", "-0.1 -0.01\n",
     {"the study stops before its first trial and changes no file."}, {}, {"-s", "mc.in"}},
    {"SCE range below 0", base::study, "sce.in", "0.05 0.01 0.1\n", "-0.05 -0.1 -0.01\n",
     {"the study stops before its first trial and changes no file."}, {}, {"-c", "sce.in"}},
    {"study parameter with a whole-number format", base::study, "params.txt", "\"%8.6lf\"",
     "\"%d\"",
     {"Error: parameter list file params.txt, line 2: the parameter [n] has the format \"%d\", "
      "which prints a whole number, but the study gives it real values from 0.01 to 0.1"},
     {}, {"-m2", "mc.in"}},
    {"observation weight 1,5", base::study, "obs.txt", "0.01 1 1 0\n", "0.01 1,5 1 0\n",
     {"Error: observation file obs.txt, line 2: number 2 of four (peak, weight, volume, weight) "
      "has a decimal comma"},
     {}, {"-m2", "mc.in"}},
    {"observation line with a value too many", base::study, "obs.txt", "0.01 1 1 0\n",
     "0.01 1 1 0 1\n",
     {"Error: observation file obs.txt, line 2: the line holds more than its four numbers (peak, "
      "weight, volume, weight): \"1\" follows them."},
     {}, {"-m2", "mc.in"}},
};

}  // namespace

TEST(BadInputProgram, EachMisreadNumberOrValueOutOfRangeIsRefusedWhereRead) {
    // Runs every case of kMisreadNumbers through expect_refused, labelled by its name.
    for (const bad_input& c : kMisreadNumbers) {
        SCOPED_TRACE(c.what);
        expect_refused(c);
    }
}
