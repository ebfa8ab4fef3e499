// Unsound channel networks refused at start-up: connections that disagree,
// structures without the links they need or that cannot pass water, an
// adverse outlet slope, a section whose stations go back or that has fewer
// pairs than its NPAIRS card, a lake without cells or with a cell twice. Each
// is a small edit of a sound lake valley that has run once: the edited run
// exits 1 naming the channel file, the line and the fault, and leaves every
// file of the earlier run as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lake_valley.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

// Every file below `dir` with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) files[e.path().string()] = read_file(e.path().string());
    }
    return files;
}

// `text` with its first `from` replaced by `to` (the test fails when there is none).
std::string edit(const std::string& text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at == std::string::npos) return text;
    return text.substr(0, at) + to + text.substr(at + from.size());
}

// Line number (from 1) of the first line of `text` that starts with `start`
// at or after line `after`.
int line_of(const std::string& text, const std::string& start, int after = 1) {
    std::istringstream in(text);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        if (n >= after && line.rfind(start, 0) == 0) return n;
    }
    return 0;
}

// Line number of the last line of `text` that starts with `start`.
int last_line_of(const std::string& text, const std::string& start) {
    std::istringstream in(text);
    std::string line;
    int last = 0;
    for (int n = 1; std::getline(in, line); ++n) {
        if (line.rfind(start, 0) == 0) last = n;
    }
    return last;
}

// The last link of the valley as a break-point link of one section (4 pairs,
// a flat bed 3 m wide with 1 m banks) in place of its trapezoid.
std::string as_breakpoint(const std::string& chn) {
    const size_t link3 = chn.find("LINK 3\n");
    std::string tail = chn.substr(link3);
    tail = edit(tail, "TRAPEZOID\n", "BREAKPOINT\n");
    tail = edit(tail, "XSEC\nBOTTOM_WIDTH 2.0\nSIDE_SLOPE 1.0\nBANKFULL_DEPTH 1.0\n",
                "NPAIRS 4\nNUM_INTERP 20\nX1 0 1\nX1 1 0\nX1 4 0\nX1 5 1\n");
    return chn.substr(0, link3) + tail;
}

struct refusal_case {
    const char* name;
    char base;   // 'j' lake and two channel links, 'w' weir, 'c' culvert, 'b' break-point last link
    std::function<std::string(const std::string&)> change;   // of the channel file
    std::function<int(const std::string&)> line;             // line named, from the changed file
    std::string message;
};

TEST(NetworkRefusalsEndToEnd, UnsoundNetworksAreRefusedAtStartUpLeavingEarlierOutputs) {
    auto at = [](const std::string& start, int after = 1) {
        return [start, after](const std::string& t) { return line_of(t, start, after); };
    };
    // The lake valley's CONNECT cards are lines 7 (the lake), 8 and 9.
    const refusal_case cases[] = {
        {"a downstream link that does not list the link", 'j',
         [](const std::string& t) { return edit(t, "CONNECT 3 0 1 2\n", "CONNECT 3 0 0\n"); }, at("CONNECT 2"),
         "(CONNECT card):\n  link 2 sends its water to link 3, but the CONNECT card of link 3 (line 9) does "
         "not list it upstream"},
        {"an upstream link listed twice", 'j',
         [](const std::string& t) { return edit(t, "CONNECT 3 0 1 2\n", "CONNECT 3 0 2 2 2\n"); }, at("CONNECT 3"),
         "link 3 lists upstream link 2 twice: its water would be counted twice"},
        {"an upstream link that drains elsewhere", 'j',
         [](const std::string& t) { return edit(t, "CONNECT 3 0 1 2\n", "CONNECT 3 0 2 1 2\n"); },
         at("CONNECT 3"),
         "link 3 lists link 1 upstream, but the CONNECT card of link 1 (line 7) sends its water to link 2"},
        {"a link that is not the outlet without a downstream link", 'j',
         [](const std::string& t) {
             return edit(edit(t, "CONNECT 2 3 1 1\n", "CONNECT 2 0 1 1\n"), "CONNECT 3 0 1 2\n", "CONNECT 3 0 0\n");
         },
         at("CONNECT 2"), "link 2 has no downstream link (0): its water would never leave it"},
        {"an adverse outlet slope", 'j',
         [](const std::string& t) {
             const size_t last = t.rfind("\nELEV ");
             const size_t end = t.find('\n', last + 1);
             const double z = std::stod(t.substr(last + 6, end - last - 6));
             return t.substr(0, last) + "\nELEV " + std::to_string(z + 1.0) + t.substr(end);
         },
         [](const std::string& t) { return last_line_of(t, "NODE "); },
         "(NODE card):\n  the outlet's bed (node 4 of link 3"},
        {"a weir without an upstream link", 'w',
         [](const std::string& t) {
             std::string s = edit(t, "CONNECT 1 2 0\n", "CONNECT 1 3 0\n");
             s = edit(s, "CONNECT 2 3 1 1\n", "CONNECT 2 3 0\n");
             return edit(s, "CONNECT 3 0 1 2\n", "CONNECT 3 0 2 1 2\n");
         },
         at("CONNECT 2"), "structure link 2 has 0 upstream links; it takes its headwater from exactly one"},
        {"a culvert without an upstream link", 'c',
         [](const std::string& t) {
             std::string s = edit(t, "CONNECT 1 2 0\n", "CONNECT 1 3 0\n");
             s = edit(s, "CONNECT 2 3 1 1\n", "CONNECT 2 3 0\n");
             return edit(s, "CONNECT 3 0 1 2\n", "CONNECT 3 0 2 1 2\n");
         },
         at("CONNECT 2"), "structure link 2 has 0 upstream links"},
        {"a weir crest above all water", 'w',
         [](const std::string& t) {
             const size_t a = t.find("CREST_LOW_ELEV ");
             return t.substr(0, a) + "CREST_LOW_ELEV 150.0" + t.substr(t.find('\n', a));
         },
         at("STRUCTTYPE"), "the crest of weir 1 of structure link 2, 150.000 m, lies above the highest ground"},
        {"a weir that passes nothing downstream", 'w',
         [](const std::string& t) {
             return edit(t, "DISCHARGE_COEFF_FORWARD 1.6\n", "DISCHARGE_COEFF_FORWARD 0\n");
         },
         at("STRUCTTYPE"), "weir 1 of structure link 2 has a forward discharge coefficient of 0"},
        {"a culvert without a barrel length", 'c',
         [](const std::string& t) { return edit(t, "LENGTH 10.0\n", ""); }, at("STRUCTTYPE"),
         "culvert 1 of structure link 2 has no barrel length (LENGTH)"},
        {"a lake without search cells", 'j',
         [](const std::string& t) {
             const size_t a = t.find("NUMPTS ");
             return t.substr(0, a) + "NUMPTS 0" + t.substr(t.find('\n', a));
         },
         at("NUMPTS"), "lake 1 has NUMPTS 0: a lake needs at least one search cell"},
        {"a lake cell listed twice", 'j',
         [](const std::string& t) {
             // The second search pair becomes the first.
             const size_t a = t.find('\n', t.find("NUMPTS ")) + 1;
             std::istringstream in(t.substr(a, t.find('\n', a) - a));
             std::string r1, c1, r2, c2;
             in >> r1 >> c1 >> r2 >> c2;
             return edit(t, r1 + " " + c1 + " " + r2 + " " + c2, r1 + " " + c1 + " " + r1 + " " + c1);
         },
         at("NUMPTS"), "search cell 2 of lake 1"},
        {"section stations going back", 'b',
         [](const std::string& t) { return edit(t, "X1 1 0\nX1 4 0\n", "X1 4 0\nX1 1 0\n"); }, at("X1 1 0"),
         "(X1 card):\n  the station 1 of section 1 of link 3 lies before the station 4 of the pair above it"},
        {"NPAIRS beyond the pairs of its section", 'b',
         [](const std::string& t) {
             // A second section on node 2 after a first one short of a pair.
             std::string s = edit(t, "NPAIRS 4\n", "NPAIRS 5\n");
             const size_t node2 = s.find("NODE 2\n", s.find("LINK 3\n"));
             const size_t end = s.find('\n', s.find("ELEV ", node2));
             return s.substr(0, end + 1) + "NPAIRS 4\nNUM_INTERP 20\nX1 0 1\nX1 1 0\nX1 4 0\nX1 5 1\n" +
                    s.substr(end + 1);
         },
         at("NPAIRS 5"), "NPAIRS 5 of section 1 of link 3 is more pairs than the 4 X1 cards that follow it"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        lake_valley v;
        v.rows = 12;
        v.half_width = 2;
        v.total_minutes = 10;
        v.rain_minutes = 10;
        v.junction = c.base == 'j' || c.base == 'b';
        v.weir = c.base == 'w';
        v.culvert = c.base == 'c';
        write_lake_valley(dir.path(), v);
        const std::string chn = dir.file("valley.chn");
        if (c.base == 'b') write_file(chn, as_breakpoint(read_file(chn)));
        const run_result sound = run_pluvo({"valley.prj"}, dir.path());
        ASSERT_EQ(sound.status, 0) << sound.out << sound.err;
        const std::string changed = c.change(read_file(chn));
        write_file(chn, changed);
        const std::map<std::string, std::string> before = snapshot(dir.path());
        const run_result r = run_pluvo({"valley.prj"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out;
        const std::string where =
            "Error in the channel input file valley.chn, line " + std::to_string(c.line(changed)) + " (";
        EXPECT_NE(r.out.find(where), std::string::npos) << where << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.message << "\n" << r.out;
        const std::map<std::string, std::string> after = snapshot(dir.path());
        EXPECT_EQ(after.size(), before.size()) << "files made or removed";
        for (const auto& [name, bytes] : before) {
            EXPECT_TRUE(after.count(name) && after.at(name) == bytes) << name << " changed";
        }
    }
}

}  // namespace
