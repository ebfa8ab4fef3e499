// From the filled ground to a channel network: docs/gis/make_network.py run
// on a small catchment of two valleys (tests/cases/two_valleys), its files
// checked on their own terms (links between junctions, nodes on face
// neighbours, connections that agree, beds falling downstream, the outlet
// link last at the outlet cell, the printed figures true to the files), then
// run by pluvo; and the outlets the script refuses, with nothing written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

constexpr double kCell = 30.0;      // m, cell size of the two-valley case
constexpr int kOutRow = 20, kOutCol = 10;

struct net_link {
    int down = -1;                  // CONNECT downstream link
    std::vector<int> ups;           // CONNECT upstream links
    std::vector<double> points;     // ELEV of points 1..NODES, m
    double bottom = 0.0, depth = 0.0;
    std::vector<std::pair<int, int>> cells;   // row, column of nodes 1..NODES-1 (grid-stream file)
};

// Links of a channel file and its grid-stream file, as written by the script.
std::map<int, net_link> read_network(const std::string& chn, const std::string& gst, int& links) {
    std::map<int, net_link> net;
    std::istringstream in(chn);
    std::string line;
    int link = 0;
    links = 0;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "LINKS") w >> links;
        if (key == "CONNECT") {
            int l = 0, n = 0;
            w >> l;
            w >> net[l].down >> n;
            for (int u = 0, k = 0; k < n && w >> u; ++k) net[l].ups.push_back(u);
        }
        if (key == "LINK") w >> link;
        double v = 0.0;
        if (key == "ELEV" && w >> v) net[link].points.push_back(v);
        if (key == "BOTTOM_WIDTH") w >> net[link].bottom;
        if (key == "BANKFULL_DEPTH") w >> net[link].depth;
    }
    std::istringstream g(gst);
    std::pair<int, int> cell;
    while (std::getline(g, line)) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        if (key == "CELLIJ") w >> cell.first >> cell.second;
        int l = 0, node = 0;
        if (key == "LINKNODE" && w >> l >> node) {
            std::vector<std::pair<int, int>>& cells = net[l].cells;
            if (static_cast<int>(cells.size()) < node) cells.resize(static_cast<size_t>(node));
            cells[static_cast<size_t>(node - 1)] = cell;
        }
    }
    return net;
}

// Bed of node k (from 1): the mean of points k and k + 1, as pluvo reads them.
double node_bed(const net_link& l, size_t k) { return 0.5 * (l.points[k - 1] + l.points[k]); }

bool faces_touch(std::pair<int, int> a, std::pair<int, int> b) {
    return std::abs(a.first - b.first) + std::abs(a.second - b.second) == 1;
}

// The two-valley case with its pits filled by the recipe's fill_pits.py.
void prepare(const temp_dir& dir) {
    copy_case("two_valleys", dir.path());
    for (const char* script : {"gis_maps.py", "find_outlet.py", "fill_pits.py", "make_network.py"}) {
        write_file(dir.file(script), read_file(std::string(PLUVO_DOCS) + "/gis/" + script));
    }
    const run_result fill = run_program("/usr/bin/env",
                                        {"python3", "fill_pits.py", "mask.asc", "elev.asc", "20", "10", "filled.asc"},
                                        dir.path());
    ASSERT_EQ(fill.status, 0) << fill.err;
}

run_result make_network(const temp_dir& dir, const std::vector<std::string>& args) {
    std::vector<std::string> all = {"python3", "make_network.py"};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/usr/bin/env", all, dir.path());
}

TEST(GisNetworkEndToEnd, ScriptBuildsASoundNetworkThatCarriesTheWaterToTheOutlet) {
    EXPECT_NE(read_file(std::string(PLUVO_DOCS) + "/gis.md").find("make_network.py"), std::string::npos);
    temp_dir dir;
    prepare(dir);
    const double min_slope = 0.002;   // m/m; steeper than the 1 mm fill steps on the level reach
    const run_result made = make_network(dir, {"mask.asc", "filled.asc", "20", "10", "0.02", "v.chn", "v.gst",
                                               "--min-slope", "0.002"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_EQ(made.err.find("warning"), std::string::npos) << made.err;

    int links = 0;
    std::map<int, net_link> net = read_network(read_file(dir.file("v.chn")), read_file(dir.file("v.gst")), links);
    // Two valleys: two head links joining into the outlet link.
    ASSERT_EQ(links, 3);
    ASSERT_EQ(net.size(), 3u);
    int heads = 0, stream_cells = 0;
    std::set<std::pair<int, int>> seen;
    for (const auto& [id, l] : net) {
        SCOPED_TRACE("link " + std::to_string(id));
        ASSERT_GE(l.cells.size(), 1u);
        ASSERT_EQ(l.points.size(), l.cells.size() + 1);
        stream_cells += static_cast<int>(l.cells.size());
        heads += l.ups.empty() ? 1 : 0;
        for (size_t k = 0; k < l.cells.size(); ++k) {
            EXPECT_TRUE(seen.insert(l.cells[k]).second) << "a stream cell twice";
            if (k == 0) continue;
            EXPECT_TRUE(faces_touch(l.cells[k - 1], l.cells[k])) << "node " << k + 1;
            EXPECT_GE(node_bed(l, k) - node_bed(l, k + 1), min_slope * kCell * (1 - 1e-6)) << k + 1;
        }
        // Connections agree both ways and every link drains to a later one.
        if (id == links) {
            EXPECT_EQ(l.down, 0);
            EXPECT_EQ(l.cells.back(), std::make_pair(kOutRow, kOutCol));
        } else {
            ASSERT_TRUE(net.count(l.down)) << l.down;
            const net_link& d = net.at(l.down);
            EXPECT_GT(l.down, id);
            EXPECT_EQ(std::count(d.ups.begin(), d.ups.end(), id), 1);
            EXPECT_TRUE(faces_touch(l.cells.back(), d.cells.front()));
            EXPECT_GE(node_bed(l, l.cells.size()) - node_bed(d, 1), min_slope * kCell * (1 - 1e-6));
            EXPECT_GE(d.bottom, l.bottom);
            EXPECT_GE(d.depth, l.depth);
        }
        for (int u : l.ups) EXPECT_EQ(net[u].down, id);
    }
    EXPECT_EQ(heads, 2);
    // The printed figures are those of the files.
    double smallest = 1e30, largest = 0.0;
    for (const auto& [id, l] : net) {
        smallest = std::min(smallest, l.bottom);
        largest = std::max(largest, l.bottom);
    }
    char text[200];
    std::snprintf(text, sizeof text, "3 links, %d stream cells, %.3f km of channel", stream_cells,
                  stream_cells * kCell / 1000.0);
    EXPECT_NE(made.out.find(text), std::string::npos) << made.out;
    for (const auto& [word, bottom] : {std::make_pair("smallest", smallest), std::make_pair("largest", largest)}) {
        const size_t at = made.out.find(std::string(word) + " section: link ");
        ASSERT_NE(at, std::string::npos) << made.out;
        std::snprintf(text, sizeof text, "bottom %.3f m", bottom);
        EXPECT_EQ(made.out.find(text, at), made.out.find("bottom", at)) << made.out;
    }

    // pluvo runs it: the beds lie in their cells, the rain reaches the outlet,
    // the books close, and 1 and 8 threads give the same hydrograph.
    std::string hydrograph[2];
    for (int t = 0; t < 2; ++t) {
        const int threads = t == 0 ? 1 : 8;
        SCOPED_TRACE(threads);
        project_file p;
        p.card("WATERSHED_MASK", "mask.asc").card("ELEVATION", "filled.asc").card("GRIDSIZE", kCell);
        p.card("ROWS", "20").card("COLS", "20").card("OUTROW", "20").card("OUTCOL", "10").card("OUTSLOPE", "0.01");
        p.card("TOT_TIME", "60").card("TIMESTEP", "5").card("HYD_FREQ", "1").card("MAP_FREQ", "60");
        p.card("SUMMARY", "v.sum").card("OUTLET_HYDRO", "v.otl").card("START_DATE", "2020 6 1");
        p.card("START_TIME", "0 0").card("PRECIP_UNIF").card("RAIN_INTENSITY", "40").card("RAIN_DURATION", "30");
        p.card("MANNING_N", "0.05").card("NUM_THREADS", std::to_string(threads)).card("SUPER_QUIET");
        p.card("CHAN_EXPLIC").card("CHANNEL_INPUT", "v.chn").card("STREAM_CELL", "v.gst");
        p.write(dir.file("v.prj"));
        const run_result r = run_pluvo({"v.prj"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> thalweg = split_lines(read_file(dir.file("bad_thalweg.out")));
        EXPECT_EQ(thalweg.size(), 2u) << "a bed above its cell's ground";
        const std::string summary = read_file(dir.file("v.sum"));
        const std::vector<double> error = numbers_after_last(summary, "Overall balance, relative error =", 1);
        ASSERT_EQ(error.size(), 1u);
        EXPECT_LT(std::fabs(error[0]), 1e-9);
        double volume = 0.0;   // m3 out of the outlet, hydrograph rows a minute apart
        for (const auto& [minute, q] : read_hydrograph(dir.file("v.otl"))) volume += q * 60.0;
        const double rain = 0.040 / 3600.0 * 1800.0 * 400 * kCell * kCell;   // m3
        EXPECT_GT(volume, 0.5 * rain);
        EXPECT_LT(volume, rain);
        hydrograph[t] = read_file(dir.file("v.otl"));
    }
    EXPECT_EQ(hydrograph[0], hydrograph[1]);
}

// An outlet the water passes by, or one that drains less than the threshold,
// is not on the stream network: status 1, the reason on the error output and
// neither file written. So for an outlet outside the mask and an output that
// would overwrite an input.
TEST(GisNetworkEndToEnd, OutletsOffTheStreamNetworkAreRefusedWithNothingWritten) {
    temp_dir dir;
    prepare(dir);
    struct refusal {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"1", "1", "0.02", "v.chn", "v.gst"},
         "the outlet (row 1, column 1) is not on the stream network: its water drains on to row 1, column 2"},
        {{"11", "10", "0.02", "v.chn", "v.gst"},
         "the outlet (row 11, column 10) is not on the stream network: its water drains on to row 12, column 10"},
        {{"20", "10", "1", "v.chn", "v.gst"},
         "the outlet (row 20, column 10) is not on the stream network: 0.360 km2 drain to it, less than the "
         "threshold of 1 km2"},
        {{"21", "10", "0.02", "v.chn", "v.gst"}, "the outlet (row 21, column 10) is not a cell of the mask"},
        {{"20", "10", "0.02", "v.chn", "filled.asc"}, "the output filled.asc is one of the input maps"},
        {{"20", "10", "0.02", "v.chn", "v.gst", "--ground", "nan"},
         "bad.asc, line 8: the value \"nan\" is not a finite number"},
        {{"20", "10", "0.02", "v.chn", "v.gst", "--ground", "-9999"},
         "bad.asc: the ground at row 2, column 1 of the watershed is -9999 (no data)"},
    };
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.message);
        // "--ground V": the ground map with V in place of the first value of its second row.
        std::vector<std::string> args = {"mask.asc", "filled.asc"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        if (args.size() == 9 && args[7] == "--ground") {
            const std::string filled = read_file(dir.file("filled.asc"));
            size_t row2 = 0;
            for (int n = 0; n < 7; ++n) row2 = filled.find('\n', row2) + 1;
            write_file(dir.file("bad.asc"), filled.substr(0, row2) + args[8] + filled.substr(filled.find(' ', row2)));
            args[1] = "bad.asc";
            args.resize(7);
        }
        const std::string ground = read_file(dir.file("filled.asc"));
        const run_result r = make_network(dir, args);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("make_network: " + c.message), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(dir.file("v.chn")));
        EXPECT_FALSE(file_exists(dir.file("v.gst")));
        EXPECT_EQ(read_file(dir.file("filled.asc")), ground);
    }
}

// Files that the scripts cannot read or write: each is refused with status 1
// and a message naming it, without a traceback, before anything is written,
// so an earlier pair of files stays as it was. (The network script wrote the
// channel file and then died on the grid-stream file, leaving a pair that did
// not match; a pipe in an output's place held it for ever; a byte that is no
// text and a mask on cells of another size were not refused.)
TEST(GisNetworkEndToEnd, UnreadableInputsAndUnwritableOutputsChangeNoFile) {
    temp_dir dir;
    prepare(dir);
    std::filesystem::create_directory(dir.file("folder.gst"));
    ASSERT_EQ(mkfifo(dir.file("pipe.gst").c_str(), 0666), 0);
    std::string binary = read_file(dir.file("mask.asc"));
    binary.insert(binary.find('\n', binary.find("cols")) + 3, "\xff");   // in the first row of values
    write_file(dir.file("binary.asc"), binary);
    // The mask's 20 x 20 cells made 40 m wide: its south and east edges moved.
    std::string coarse = read_file(dir.file("mask.asc"));
    auto value_after = [&](const std::string& word) { return std::stod(coarse.substr(coarse.find(word) + word.size())); };
    const double north = value_after("north:"), west = value_after("west:");
    for (const auto& [word, value] : {std::make_pair(std::string("south:"), north - 20 * 40.0),
                                      std::make_pair(std::string("east:"), west + 20 * 40.0)}) {
        const size_t at = coarse.find(word);
        coarse.replace(at, coarse.find('\n', at) - at, word + " " + std::to_string(value));
    }
    write_file(dir.file("coarse.asc"), coarse);
    struct refusal {
        std::string script;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"make_network.py", {"mask.asc", "filled.asc", "20", "10", "0.02", "v.chn", "folder.gst"},
         "make_network: the output folder.gst is a folder"},
        {"make_network.py", {"mask.asc", "filled.asc", "20", "10", "0.02", "v.chn", "nowhere/v.gst"},
         "make_network: the folder nowhere of the output nowhere/v.gst does not exist"},
        {"make_network.py", {"mask.asc", "filled.asc", "20", "10", "0.02", "v.chn", "pipe.gst"},
         "make_network: the output pipe.gst is not a regular file (a pipe, a device or a socket)"},
        // The channel file is written aside first, then the grid-stream file
        // cannot be: the hidden channel file goes, nothing takes a place.
        {"make_network.py", {"mask.asc", "filled.asc", "20", "10", "0.02", "v.chn", "/proc/v.gst"},
         "make_network: cannot write beside /proc/v.gst"},
        {"make_network.py", {"binary.asc", "filled.asc", "20", "10", "0.02", "v.chn", "v.gst"},
         "make_network: binary.asc, line 7: the byte 0xff is no text; a map is a text file"},
        {"make_network.py", {"coarse.asc", "filled.asc", "20", "10", "0.02", "v.chn", "v.gst"},
         "make_network: the cells of the mask coarse.asc (40 x 40 m) and of the map filled.asc (30 x 30 m) "
         "differ in size"},
        {"fill_pits.py", {"mask.asc", "elev.asc", "20", "10", "folder.gst"},
         "fill_pits: the output folder.gst is a folder"},
        {"fill_pits.py", {"binary.asc", "elev.asc", "20", "10", "v.chn"},
         "fill_pits: binary.asc, line 7: the byte 0xff is no text"},
        {"fill_pits.py", {"coarse.asc", "elev.asc", "20", "10", "v.chn"},
         "fill_pits: the cells of the mask coarse.asc (40 x 40 m) and of the map elev.asc (30 x 30 m) differ"},
        {"find_outlet.py", {"coarse.asc", "elev.asc"}, "find_outlet: the cells of the mask coarse.asc"},
    };
    // An earlier pair of files, as a good run left them.
    write_file(dir.file("v.chn"), "an earlier channel file\n");
    write_file(dir.file("v.gst"), "its grid-stream file\n");
    for (const refusal& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args = {"20", "python3", c.script};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const run_result r = run_program("/usr/bin/timeout", args, dir.path());
        EXPECT_EQ(r.status, 1) << r.err;   // 124: it waited on the pipe
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("Traceback"), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir.file("v.chn")), "an earlier channel file\n");
        EXPECT_EQ(read_file(dir.file("v.gst")), "its grid-stream file\n");
        EXPECT_TRUE(std::filesystem::is_directory(dir.file("folder.gst")));
        EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe.gst")));
    }
    // Nothing hidden left behind either.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path();
}

// A threshold of one cell's area makes every cell a stream (on a real
// catchment, more than a hundred thousand links and a run hundreds of times
// slower, which used to come without a word): the script warns, says what
// such networks cost and which threshold keeps the stream cells to a tenth
// of the watershed, and that threshold makes no warning.
TEST(GisNetworkEndToEnd, ANetworkOfEveryCellIsWarnedAboutWithItsCost) {
    temp_dir dir;
    prepare(dir);
    const run_result dense = make_network(dir, {"mask.asc", "filled.asc", "20", "10", "0.0009", "v.chn", "v.gst"});
    ASSERT_EQ(dense.status, 0) << dense.err;
    EXPECT_NE(dense.err.find("make_network: warning: the threshold of 0.0009 km2 (1 cell) makes 400 of the 400 "
                             "cells stream cells (100.0 %) in 94 links."),
              std::string::npos)
        << dense.err;
    EXPECT_NE(dense.err.find("over 900 s with every cell a stream"), std::string::npos) << dense.err;
    const std::string advice = "A threshold of ";
    const size_t at = dense.err.find(advice);
    ASSERT_NE(at, std::string::npos) << dense.err;
    const std::string threshold = dense.err.substr(at + advice.size(), dense.err.find(' ', at + advice.size()) -
                                                                           at - advice.size());
    const run_result kept = make_network(dir, {"mask.asc", "filled.asc", "20", "10", threshold, "v.chn", "v.gst"});
    ASSERT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.err.find("warning"), std::string::npos) << kept.err;
    int links = 0;
    int stream_cells = 0;
    for (const auto& [id, l] : read_network(read_file(dir.file("v.chn")), read_file(dir.file("v.gst")), links))
        stream_cells += static_cast<int>(l.cells.size());
    EXPECT_LE(stream_cells, 40);
    EXPECT_GT(stream_cells, 0);
}

// Ground filled for eight neighbours, as ordinary GIS fills leave it: the
// valley falls south to the outlet at row 20, column 10, and a cell on the
// west edge (row 5) lies in a pit across faces, 8 m above the outlet but
// below its three neighbours. Every cell drains to the outlet, the pit over
// its lowest rim: the outlet drains the whole watershed. (Flooded from every
// edge cell without lower ground, the pit was an outlet of its own and took
// the cells above it.)
TEST(GisNetworkEndToEnd, AnEdgeCellInAPitIsNoOutlet) {
    temp_dir dir;
    prepare(dir);
    const grid_spec g{20, 20, kCell, 1000.0, 0.0};
    write_grid(dir.file("plane_mask.asc"), g, [](int, int) { return 1.0; }, 0);
    auto ground = [](int r, int c) {
        if (r == 5 && c == 1) return 108.0;
        return 100.0 + 1.0 * (20 - r) + 0.5 * std::abs(c - 10);
    };
    write_grid(dir.file("plane_d8.asc"), g, ground, 3);
    const run_result made = make_network(dir, {"plane_mask.asc", "plane_d8.asc", "20", "10", "0.02", "v.chn",
                                               "v.gst"});
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    EXPECT_NE(made.out.find("outlet row 20, column 10 draining 0.360 km2"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("make_network: 1 cells lie in pits across faces"), std::string::npos) << made.out;
    int links = 0;
    const std::map<int, net_link> net = read_network(read_file(dir.file("v.chn")), read_file(dir.file("v.gst")), links);
    ASSERT_EQ(net.count(links), 1u);
    EXPECT_EQ(net.at(links).cells.back(), std::make_pair(20, 10));
}

}  // namespace
