// Bad storm-drain input stops the run before the time loop with a message
// naming the file (and the line where there is one), exit status 1, and every
// file, inputs and the outputs of an earlier good run alike, left as it was
// (no run time appended).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

// The good network of a 7 x 5 plane (rows from the top), one edit at a time.
const std::string kJ1 = "SJUNC 1 100.4 98.4 1.0 2 3 3 0.6 0.3\n";
const std::string kJ2 = "SJUNC 2 100.1 98.0 0.0 888 6 3 0 0\n";
// Joins superjunction 1 to superjunction 2; the "undefined junction" and "self link" cases change
// only the downstream number, to 3 and to 2.
const std::string kC1 = "CONNECT 1 1 2\n";
// A pipe count of 2 asks for two PIPE lines and three NODE lines (one NODE more than pipes), as
// the "node number" and "undefined node" messages spell out.
const std::string kS1 = "SLINK 1 2\n";
// The three nodes lie in column 3 at rows 3, 4 and 6, inside the 7-row plane; the node cases
// replace or drop one of these lines.
const std::string kN1 = "NODE 1 100.4 98.4 0 0 3 3 0 0\n";
const std::string kN2 = "NODE 2 100.25 98.25 0.5 0 4 3 0 0\n";
const std::string kN3 = "NODE 3 100.1 98.1 0 0 6 3 0 0\n";
// The last two fields are zero here; the "spacing" case gives 2.5 with a zero last field and is
// refused, while 2.5 and 10 make a leaky pipe that needs a grid-pipe file.
const std::string kP1 = "PIPE 1 1 0.3 0 0.01 0.013 15 0 0\n";
const std::string kP2 = "PIPE 2 1 0.3 0 0.01 0.013 15 0 0\n";

// 1001 junctions: one more than the solver takes.
std::string many_junctions() {
    std::string text;
    // Numbers 1 to 1001 are all distinct and share one cell, so no line repeats a junction and
    // only the count is wrong.
    for (int j = 1; j <= 1001; ++j) text += "SJUNC " + std::to_string(j) + " 100.4 98.4 1.0 0 3 3 0 0\n";
    return text + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2;
}

// Each case runs in a copy of a directory holding a good run's inputs and outputs, and must exit
// with status 1, print its message, never print "Running....", and leave every file as it was.
TEST(StormDrainInput, BadFilesStopTheRunNamingFileAndLine) {
    struct bad_case {
        const char* name;
        std::string network;
        // Matched with find, so a case may give only part of the printed text.
        std::string message;   // part of the printed message
        // An empty text writes no pipes.txt and adds no GRID_PIPE card.
        std::string grid_pipe = "";   // grid-pipe file text ("" none)
        bool graded = false;          // SUPERLINK_C_OPT: pipes cut into pieces of at most 100 m
    };
    const bad_case cases[] = {
        {"missing number", "SJUNC 1 100.4 98.4 1.0 2 3 3 0.6\n" + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 1: the grate diameter is missing"},
        {"not a number", kJ1 + "SJUNC 2 100.1 low 0.0 888 6 3 0 0\n" + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 2: the bottom elevation \"low\" is not a number."},
        {"not finite", kJ1 + kJ2 + kC1 + kS1 + kN1 + "NODE 2 100.25 inf 0.5 0 4 3 0 0\n" + kN3 + kP1 + kP2,
         "drains.txt, line 6: the invert elevation \"inf\" is not finite."},
        {"ground far above any summit", "SJUNC 1 1e308 98.4 1.0 2 3 3 0.6 0.3\n" + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 1: the ground elevation 1e308 is outside its range: it must be at least -11000 and at most 9000."},
        // Graded into pieces of at most 100 m, such a pipe would make pieces without end.
        {"pipe of 1e15 m, graded", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + "PIPE 2 1 0.3 0 0.01 0.013 1e15 0 0\n",
         "drains.txt, line 9: the length 1e15 is outside its range: it must be at most 100000.", "", true},
        {"inlet code", kJ1 + "SJUNC 2 100.1 98.0 0.0 500 6 3 0 0\n" + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 2: the inlet code must be 0 to 9, 888 or 999"},
        {"repeated junction", kJ1 + kJ1 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 2: superjunction 1 is defined again (first on line 1)"},
        {"undefined junction", kJ1 + kJ2 + "CONNECT 1 1 3\n" + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 3: the downstream superjunction 3 is outside 1..2"},
        {"self link", kJ1 + kJ2 + "CONNECT 1 2 2\n" + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 3: a superlink cannot join a superjunction to itself"},
        {"cell outside", "SJUNC 1 100.4 98.4 1.0 2 9 3 0.6 0.3\n" + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 1: the row and column lie outside the watershed"},
        {"arch pipe", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + "PIPE 1 2 0.3 0.3 0.01 0.013 15 0 0\n" + kP2,
         "drains.txt, line 8: arch pipe sections (type 2) are not supported"},
        {"section type", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + "PIPE 2 4 0.3 0 0.01 0.013 15 0 0\n",
         "drains.txt, line 9: the pipe cross-section type must be 1 (circle) or 3 (box)"},
        {"roughness", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + "PIPE 1 1 0.3 0 0.01 0 15 0 0\n" + kP2,
         "drains.txt, line 8: the pipe roughness must be above 0"},
        {"length", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + "PIPE 2 1 0.3 0 0.01 0.013 -3 0 0\n",
         "drains.txt, line 9: the pipe length must be above 0"},
        {"spacing", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + "PIPE 2 1 0.3 0 0.01 0.013 15 2.5 0\n",
         "drains.txt, line 9: the drain spacing cannot be zero"},
        {"node number", kJ1 + kJ2 + kC1 + kS1 + kN1 + "NODE 4 100.25 98.25 0.5 0 4 3 0 0\n" + kN3 + kP1 + kP2,
         "drains.txt, line 6: SLINK 1's pipe count 2 (line 4) gives 2 pipes (a PIPE line each, and "
         "a NODE line more than pipes), but \"NODE 4\" follows the last of them"},
        {"undefined node", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN3 + kP1 + kP2,
         "drains.txt, line 4: SLINK 1's pipe count 2 (line 4) gives 2 pipes (a PIPE line each, and "
         "a NODE line more than pipes), but the file holds 1 (2 PIPE and 2 NODE lines)"},
        {"lonely junction", kJ1 + kJ2 + "SJUNC 3 100.0 98.0 0.0 0 5 5 0 0\n" + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt: superjunction 3 has no superlink and no storage area"},
        {"channel outfall without channels", kJ1 + "SJUNC 2 100.1 98.0 0.0 999 1 6 0 0\n" + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2,
         "drains.txt, line 2: the channel outfall of superjunction 2 (link 1 node 6) needs explicit channel routing"},
        {"leaky pipe without grid-pipe file", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + "PIPE 2 1 0.3 0 0.01 0.013 15 2.5 10\n",
         "you must include the GRID_PIPE card"},
        // A pipe-cell count the watershed cannot hold would only size a list.
        {"PIPECELLS beyond the watershed", kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + "PIPE 2 1 0.3 0 0.01 0.013 15 2.5 10\n",
         "Error: grid-pipe file pipes.txt, line 2: PIPECELLS 2000000000 is more than the 35 cells of the watershed.",
         "GRIDPIPEFILE\nPIPECELLS 2000000000\n"},
        {"too many junctions", many_junctions(), "Too many super-junctions (>1000!) in superlink."},
        {"too many pipes", kJ1 + kJ2 + kC1 + "SLINK 1 1001\n" + kN1, "Too many nodes (>1000!) in one link in superlink."},
        {"no records", "SJUNC 1 100.4 98.4 1.0 2 3 3 0.6 0.3\n", "drains.txt holds no SJUNC or no CONNECT record"},
    };
    // Each bad network follows a good run of the good one: the refused run
    // leaves that run's outputs, its run time included, as they were.
    temp_dir good;
    // The 7 x 5 plane gives the 35 cells the PIPECELLS message names (7 * 5 = 35) and holds every
    // row and column of the good network.
    plane_case pc;
    pc.grid.rows = 7;
    pc.grid.cols = 5;
    pc.total_minutes = 2;
    // base is copied for each case below, so one case's GRID_PIPE or SUPERLINK_C_OPT card never
    // reaches the next.
    project_file base = write_plane_case(good.path(), pc);
    write_file(good.file("drains.txt"), kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2);
    base.card("STORM_SEWER", "drains.txt");
    base.write(good.file("plane.prj"));
    // The good run must succeed and write out_time.out, so every copied directory holds outputs,
    // run time included, that a refused run must not touch.
    ASSERT_EQ(run_pluvo({"plane.prj"}, good.path()).status, 0);
    ASSERT_TRUE(file_exists(good.file("out_time.out")));
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.name);
        temp_dir dir;
        // Each case starts from the same good files in its own directory, so no case sees what
        // another wrote.
        std::filesystem::copy(good.path(), dir.path(), std::filesystem::copy_options::recursive |
                                                           std::filesystem::copy_options::overwrite_existing);
        project_file p = base;
        // drains.txt is replaced before the snapshot below, so the bad input itself is also
        // checked for being left as written.
        write_file(dir.file("drains.txt"), c.network);
        if (!c.grid_pipe.empty()) {
            write_file(dir.file("pipes.txt"), c.grid_pipe);
            p.card("GRID_PIPE", "pipes.txt");
        }
        if (c.graded) p.card("SUPERLINK_C_OPT");
        p.write(dir.file("plane.prj"));
        // Keyed by full path; the directory is read one level deep, matching the flat layout the
        // case writes.
        std::map<std::string, std::string> before;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            before[e.path().string()] = read_file(e.path().string());
        // A fresh project file is written for each case, and the run reads it from the case's
        // directory.
        const run_result r = run_pluvo({"plane.prj"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // Without "Running...." in the output, the run stopped before its time loop.
        EXPECT_EQ(r.out.find("Running...."), std::string::npos) << r.out;
        std::map<std::string, std::string> after;
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            after[e.path().string()] = read_file(e.path().string());
        // A file gone after the run reads as an empty string here, so its loss shows as a change
        // unless it was empty before.
        for (const auto& f : before) EXPECT_EQ(after[f.first], f.second) << f.first << " was changed";
        // A refused run that writes a new file grows the after map beyond the before map.
        EXPECT_EQ(after.size(), before.size()) << "the refused run left a file";
    }
}

// A 5000-character comment line and CRLF line ends must still read as the good network, giving a
// run that exits with status 0.
TEST(StormDrainInput, LongLinesAndCrLfAreRead) {
    temp_dir dir;
    plane_case pc;
    pc.grid.rows = 7;
    pc.grid.cols = 5;
    pc.total_minutes = 2;
    project_file p = write_plane_case(dir.path(), pc);
    std::string network = kJ1 + kJ2 + kC1 + kS1 + kN1 + kN2 + kN3 + kP1 + kP2;
    std::string crlf;
    // Each newline becomes a CRLF pair, so "CONNECT 1 1 2\n" is written as "CONNECT 1 1 2\r\n"; no
    // other character changes.
    for (char ch : network) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    // The first line, "# " and 5000 x's, is 5002 characters long before its CRLF; the network
    // follows it unchanged.
    write_file(dir.file("drains.txt"), "# " + std::string(5000, 'x') + "\r\n" + crlf);
    // card returns the project file, so the write chains onto it.
    p.card("STORM_SEWER", "drains.txt").write(dir.file("plane.prj"));
    const run_result r = run_pluvo({"plane.prj"}, dir.path());
    // Only the exit status is checked; r.out is printed when it fails.
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
