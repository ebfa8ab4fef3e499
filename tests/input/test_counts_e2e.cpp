// Every count a file gives holds both ways: for each reader with a count
// (gages, point sources, location lists, mapping tables, batch rows,
// parameter lists, channel, grid-stream, storm drain, channel point inputs,
// soils, studies), a line that the count governs is
// copied once more, and dropped, from a valid project; the program must
// refuse both at start-up with exit status 1, naming the count, leaving the
// files of the folder as they were.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

// A valid project in `dir`: the files of an example folder with some written over.
using files = std::vector<std::pair<std::string, std::string>>;

void copy_example(const std::string& folder, const std::string& dir) {
    const std::string from = std::string(PLUVO_EXAMPLES) + (folder.empty() ? "" : "/" + folder);
    for (const auto& entry : fs::directory_iterator(from)) {
        if (entry.is_regular_file()) fs::copy_file(entry.path(), dir + "/" + entry.path().filename().string());
    }
    fs::create_directories(dir + "/out");
}

// The valley of examples/ (one channel link, its grid-stream file).
void valley(const std::string& dir) { copy_example("", dir); }

std::string append(const std::string& text, const std::string& more) { return text + more; }

struct count_case {
    const char* what;
    const char* example;             // folder of examples/ ("" the valley, "case:x" tests/cases/x)
    const char* project;             // the project file
    files written;                   // files written over the example's
    std::string cards;               // cards added to the project
    const char* file;                // the file holding the count
    std::string governed;            // text of lines the count governs (first occurrence)
    std::string count;               // named by the refusal
    std::vector<std::string> args = {};   // command line; empty: the project alone
    const char* drop = nullptr;           // a card of the project taken out, or none
};

// A 30 x 17 index map of the valley: ID 1 on the west half, 2 on the east.
std::string valley_index_map() {
    std::string text = "north: 300\nsouth: 0\neast: 170\nwest: 0\nrows: 30\ncols: 17\n";
    for (int r = 1; r <= 30; ++r) {
        for (int c = 1; c <= 17; ++c) text += std::string(c <= 8 ? "1" : "2") + (c < 17 ? " " : "\n");
    }
    return text;
}

std::string id_row(int id, const std::string& values) {
    char head[8];
    std::snprintf(head, sizeof head, "%-6d", id);
    std::string line = std::string(head) + "land class";
    line.resize(86, ' ');
    return line + values + "\n";
}

const std::string kLayers = "0.5 0.3 11.0 0.45 0.3 0.1 0.05 0.15 20.0\n"
                            "0.5 0.3 15.0 0.40 0.3 0.1 0.05 0.20 60.0\n"
                            "0.2 0.3 20.0 0.35 0.3 0.1 0.05 0.20\n";

std::vector<count_case> cases() {
    const std::string replace_cards = "REPLACE_PARAMS params.txt\nREPLACE_VALS vals.txt\n";
    return {
        {"gage data lines", "long_term", "long_term.prj", {}, "", "rain.gag",
         "RATES 2001 11 6 7 0 10.0\n", "NRPDS 3 (line 3)"},
        {"gage coordinates", "long_term", "long_term.prj", {}, "", "rain.gag", "COORD 450 500\n",
         "NRGAG 1 (line 2)"},
        {"overland point sources", "", "example.prj",
         {{"ps.txt", "2\n5 5 0.01\n6 5 0.01\n"}}, "OV_POINT_SOURCE ps.txt\n", "ps.txt",
         "5 5 0.01\n", "the number of sources 2 (line 1)"},
        {"hydrograph locations", "", "example.prj", {{"loc.txt", "2\n1 5\n1 10\n"}},
         "IN_HYD_LOCATION loc.txt\nOUT_HYD_LOCATION hyd_loc.out\n", "loc.txt", "1 5\n",
         "the count 2 (line 1) gives 2 locations"},
        {"depth/discharge cells", "", "example.prj", {{"cells.txt", "2\n5 5\n6 5\n"}},
         "IN_CELLDEPDIS_LOCATION cells.txt\nOUT_CELLDEPDIS_LOCATION cells.out\n", "cells.txt",
         "5 5\n", "the count 2 (line 1) gives 2 locations"},
        {"overland depth cells", "", "example.prj", {{"odl.txt", "2\n5 5\n6 5\n"}},
         "OVERLAND_DEPTHS od.out\nOVERLAND_DEPTH_LOCATION odl.txt\n", "odl.txt", "5 5\n",
         "the count 2 (line 1) gives 2 locations"},
        {"mapping-table rows", "", "example.prj",
         {{"land.idx", valley_index_map()},
          {"table.cmt", "PLUVO_INDEX_MAP_TABLES\nINDEX_MAP land.idx \"Land use\"\n\n"
                        "ROUGHNESS \"Land use\"\nNUM_IDS 2\nID    DESCRIPTION\n" +
                            id_row(1, "0.0500") + id_row(2, "0.0400")}},
         "MAPPING_TABLE table.cmt\n", "table.cmt", id_row(1, "0.0500"),
         "NUM_IDS 2 gives 2 ID rows of the ROUGHNESS table", {}, "MANNING_N"},
        {"batch rows", "calibration", "calibration.prj",
         {{"vals.txt", "0.05\n0.06\n0.07\n"}}, replace_cards, "vals.txt", "0.06\n", "-b3",
         {"-b3", "calibration.prj"}},
        {"parameter list", "calibration", "calibration.prj", {{"vals.txt", "0.05\n"}},
         replace_cards, "params.txt", "[n] \"%8.6lf\"\n", "the number of parameters 1 (line 1)"},
        {"channel links", "", "example.prj", {}, "", "valley.chn", "CONNECT 1 0 0\n",
         "LINKS 1 (line 5)"},
        {"channel nodes", "", "example.prj", {}, "", "valley.chn", "NODE 31\nELEV 98.975000\n",
         "NODES 31"},
        {"grid-stream segments", "", "example.prj", {}, "", "valley.gst", "LINKNODE 1 1 1.0\n",
         "NUMNODES 1"},
        {"grid-stream cells", "", "example.prj", {}, "", "valley.gst", "NUMNODES 1\n",
         "STREAMCELLS 30"},
        {"storm-drain pipes", "storm_drains", "storm_drains.prj", {}, "", "drains.txt",
         "PIPE 2 1 0.3 0 0.01 0.013 15 0 0\n", "SLINK 1's pipe count 2 (line 4)"},
        {"channel point inputs", "", "example.prj",
         {{"pts.txt", "NUMPT 2\nPOINT 5 1 0.05\nPOINT 6 1 0.05\n"}}, "CHAN_POINT_INPUT pts.txt\n",
         "pts.txt", "POINT 5 1 0.05\n", "NUMPT 2 (line 1)"},
        {"channel point records", "", "example.prj",
         {{"pts.txt", "NUMPT 1\nPOINT 5 1 0.05\nNRPDS 2\nINPUT 2020 6 1 0 30\n0.1\n"
                      "INPUT 2020 6 1 0 40\n0.2\n"}},
         "CHAN_POINT_INPUT pts.txt\n", "pts.txt", "INPUT 2020 6 1 0 40\n0.2\n",
         "NRPDS 2 (line 3)"},
        {"layered soils", "", "example.prj",
         {{"soils.asc", append("north: 300\nsouth: 0\neast: 170\nwest: 0\nrows: 30\ncols: 17\n",
                               [] {
                                   std::string rows;
                                   for (int r = 0; r < 30; ++r)
                                       rows += "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n";
                                   return rows;
                               }())},
          {"layers.txt", "1\nsoils\n1\n" + kLayers}},
         "INF_LAYERED_SOIL\nSOIL_TYPE_MAP soils.asc\nSOIL_LAYER_INPUT_FILE layers.txt\n",
         "layers.txt", "1\n" + kLayers, "the number of soils 1 (line 1)"},
        {"observations", "calibration", "sce.in", {}, "", "obs.txt", "", "the count 1 (line 1)",
         {"-c", "sce.in"}},
        {"Monte Carlo bounds", "calibration", "mc.in",
         {{"mc.in", "calibration.prj\nparams.txt\nobs.txt\n1\n0.01 0.2\n"}}, "", "mc.in",
         "0.01 0.2\n", "the number of parameters 1 (line 4)", {"-m2", "mc.in"}},
    };
}

// The case's folder: the example, the files written over it and the cards added.
void write_case(const count_case& c, const std::string& dir) {
    const std::string example = c.example;
    if (example.empty()) {
        valley(dir);
    } else if (example.rfind("case:", 0) == 0) {
        copy_case(example.substr(5), dir);
    } else {
        copy_example(c.example, dir);
    }
    for (const auto& f : c.written) write_file(dir + "/" + f.first, f.second);
    if (c.drop != nullptr) {
        std::string prj = read_file(dir + "/" + c.project);
        const size_t at = prj.find(std::string("\n") + c.drop + " ");
        ASSERT_NE(at, std::string::npos) << c.drop;
        prj.erase(at + 1, prj.find('\n', at + 1) - at);
        write_file(dir + "/" + c.project, prj);
    }
    if (!c.cards.empty()) {
        // After the header line, before any card that a replacement value stands in.
        std::string prj = read_file(dir + "/" + c.project);
        const size_t eol = prj.find('\n');
        prj.insert(eol + 1, c.cards);
        write_file(dir + "/" + c.project, prj);
    }
}

// The governed text of a case: the observation file's entry line when none is given.
std::string governed_text(const count_case& c, const std::string& dir) {
    if (!c.governed.empty()) return c.governed;
    const std::vector<std::string> lines = split_lines(read_file(dir + "/" + c.file));
    return lines.size() > 1 ? lines[1] + "\n" : "";
}

}  // namespace

namespace {

// Runs the case with a governed line more (`more`) or less, requiring the refusal.
void expect_count_refused(const count_case& c, bool more) {
    const std::string what = std::string(c.what) + (more ? ": a line more" : ": a line less");
    SCOPED_TRACE(what);
    temp_dir dir;
    write_case(c, dir.path());
    const std::string path = dir.file(c.file);
    std::string text = read_file(path);
    const std::string lines = governed_text(c, dir.path());
    const size_t at = text.find(lines);
    ASSERT_FALSE(lines.empty());
    ASSERT_NE(at, std::string::npos) << lines;
    if (more) {
        text.insert(at + lines.size(), lines);
    } else {
        text.erase(at, lines.size());
    }
    write_file(path, text);
    const auto before = folder_files(dir.path());
    const std::vector<std::string> args =
        c.args.empty() ? std::vector<std::string>{c.project} : c.args;
    const run_result r = run_pluvo(args, dir.path());
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << all;
    EXPECT_NE(all.find(c.count), std::string::npos) << c.count << "\n" << all;
    EXPECT_EQ(all.find("Running...."), std::string::npos);
    // Every file as it was; a summary kept only where there was none.
    const auto after = folder_files(dir.path());
    for (const auto& f : before) {
        const auto found = after.find(f.first);
        EXPECT_TRUE(found != after.end() && found->second == f.second) << f.first;
    }
    for (const auto& f : after) {
        if (before.count(f.first) == 0) {
            const bool summary = f.first.find(".sum") != std::string::npos ||
                                 f.first.find("summ") != std::string::npos;
            EXPECT_TRUE(summary) << f.first << " was added";
        }
    }
}

}  // namespace

TEST(CountsProgram, ALineMoreThanItsCountIsRefusedNamingTheCount) {
    for (const count_case& c : cases()) expect_count_refused(c, true);
}

TEST(CountsProgram, ALineLessThanItsCountIsRefusedNamingTheCount) {
    for (const count_case& c : cases()) expect_count_refused(c, false);
}
