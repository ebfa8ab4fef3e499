// The console of a whole run: the progress line rewritten in place on a
// terminal, a line each few percent to a file or pipe, the per-step line
// where a card asks for it, and the warnings repeated at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

// A plane of 2500 cells run on one thread with steps of 1 s for `minutes`:
// 120 minutes last about a second, long enough for several redraws of a
// live line.
project_file write_long_plane(const std::string& dir, int minutes) {
    plane_case c;
    c.grid.rows = 50;
    c.grid.cols = 50;
    c.rain_minutes = minutes / 2;
    c.total_minutes = minutes;
    c.timestep = 1.0;
    c.threads = 1;
    project_file p = write_plane_case(dir, c);
    p.remove("SUPER_QUIET");
    return p;
}

// Lines of `out` that are progress lines of the paced kind (with a percent).
int paced_lines(const std::string& out) {
    int n = 0;
    for (const std::string& l : split_lines(out))
        if (l.rfind("event  1 ", 0) == 0 && l.find("%  ") != std::string::npos &&
            l.find("left ") != std::string::npos)
            ++n;
    return n;
}

}  // namespace

// The lines a terminal shows after receiving `out`: "\r" goes back to the
// line's start, "\033[K" clears the rest of the line, "\n" ends it, and any
// other character is written at the cursor.
std::vector<std::string> terminal_screen(const std::string& out) {
    std::vector<std::string> lines(1);
    size_t column = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        std::string& line = lines.back();
        if (out.compare(i, 3, "\033[K") == 0) {
            line.resize(std::min(line.size(), column));
            i += 2;
        } else if (out[i] == '\r') {
            column = 0;
        } else if (out[i] == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            if (column < line.size()) {
                line[column] = out[i];
            } else {
                line += out[i];
            }
            ++column;
        }
    }
    return lines;
}

// On a terminal the progress line is one line rewritten in place: each
// redraw goes back to the line's start ("\r") and clears what is left of the
// older text; the line shows the percent and the time left, and it is ended
// once, at the end of the run. The messages of the run (its maps, the end of
// its event) are printed above it: the terminal keeps one progress line, at
// the whole run done, under them.
TEST(ConsoleProgress, TerminalLineIsRewrittenInPlace) {
    temp_dir dir;
    project_file p = write_long_plane(dir.path(), 120);
    p.remove("MAP_FREQ").card("DEPTH", "maps").card("MAP_FREQ", "30");   // maps at 1 s, 30, 60, 90 and 120 min
    p.write(dir.file("plane.prj"));
    const run_result r = run_pluvo_in_terminal({"plane.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // Several updates of the one line (a start, redraws a quarter second apart, the end).
    EXPECT_GE(count_of(r.out, "\revent  1 "), 3) << r.out;
    EXPECT_EQ(r.out.find("elapsed time"), std::string::npos);   // no per-step lines

    const std::vector<std::string> screen = terminal_screen(r.out);
    std::vector<size_t> progress, maps;
    size_t finished = 0, run_time = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
        if (screen[i].rfind("event  1 ", 0) == 0) progress.push_back(i);
        if (screen[i].rfind("opening file maps/depth.", 0) == 0) maps.push_back(i);
        if (screen[i] == "finished event ") finished = i;
        if (screen[i].rfind("Run time:", 0) == 0) run_time = i;
    }
    ASSERT_EQ(progress.size(), 1u) << r.out;
    const std::string& line = screen[progress[0]];
    EXPECT_NE(line.find("100%"), std::string::npos) << line;
    EXPECT_NE(line.find("Qout="), std::string::npos) << line;
    EXPECT_EQ(maps.size(), 5u) << r.out;
    for (size_t m : maps) EXPECT_LT(m, progress[0]);
    EXPECT_LT(finished, progress[0]);
    EXPECT_GT(run_time, progress[0]);
    // A redraw in the middle of the run estimated the time left.
    const size_t middle = r.out.find("\revent  1 ", r.out.find("\revent  1 ") + 1);
    EXPECT_NE(r.out.find(" left 0:", middle), std::string::npos) << r.out;
}

// To a file or pipe each line arrives as it is written, while the run goes
// on, not when the run ends.
TEST(ConsoleProgress, AFileGetsEachLineWhileTheRunGoesOn) {
    temp_dir dir;
    write_long_plane(dir.path(), 120).write(dir.file("plane.prj"));
    running_program run({"plane.prj"}, dir.path());
    // The line of half the run is there before the line of its end.
    EXPECT_TRUE(run.wait_for(
        [&] {
            const std::string out = run.out_so_far();
            return out.find("event  1  50%") != std::string::npos &&
                   out.find("event  1 100%") == std::string::npos;
        },
        60.0))
        << "the lines came only at the end of the run";
    const run_result r = run.wait();
    EXPECT_EQ(r.status, 0) << r.out;
}

// Percent labels of a file or pipe at the share of the run done, from the
// first line to the last (a long-term run between its events too): with a
// step that divides the run, line k is at k x 5 % exactly.
TEST(ConsoleProgress, PercentLinesFallOnTheirShareOfTheRun) {
    temp_dir dir;
    project_file p = write_long_plane(dir.path(), 10);   // 600 steps of 1 s
    p.write(dir.file("plane.prj"));
    const run_result r = run_pluvo({"plane.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    int k = 0;
    for (const std::string& l : split_lines(r.out)) {
        if (l.rfind("event  1 ", 0) != 0 || l.find("left ") == std::string::npos) continue;
        char label[8];
        std::snprintf(label, sizeof label, "%3d%%", 5 * k);
        EXPECT_EQ(l.substr(9, 4), label) << l;
        // 5 x k % of 10 minutes after 06/01/2000 00:00: k x 30 s.
        char clock[32];
        std::snprintf(clock, sizeof clock, "00:%02d:%02d", k * 30 / 60, k * 30 % 60);
        EXPECT_NE(l.find(clock), std::string::npos) << l;
        ++k;
    }
    EXPECT_EQ(k, 21) << r.out;
}

// SUPER_QUIET prints nothing but refusals: not the banner, not the project
// named, not the run time.
TEST(ConsoleProgress, SuperQuietPrintsNothingButRefusals) {
    temp_dir dir;
    project_file p = write_long_plane(dir.path(), 2);
    p.card("SUPER_QUIET");
    p.write(dir.file("plane.prj"));
    const run_result r = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(file_exists(dir.file("summ.out")));

    p.card("NUM_THREADS", "0");
    write_file(dir.file("plane.prj"), later_cards_replace(p.text()));
    const run_result refused = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(refused.status, 1);
    ASSERT_NE(refused.out.find("Error: project file plane.prj, line "), std::string::npos) << refused.out;
    // The refusal comes after the banner and the project named.
    EXPECT_EQ(refused.out.rfind("Parallel version of PLUVO (5.7a)", 0), 0u) << refused.out;
}

// To a file or pipe the paced line comes at most once each five percent;
// the cards choose the per-step line, the QUIET pace (a line a minute, so
// none in a short run) or nothing.
TEST(ConsoleProgress, FileOrPipeGetsALineEachFewPercent) {
    struct card_case {
        const char* card;
        int min_paced, max_paced;   // paced lines
        int step_lines;             // per-step lines ("elapsed time")
    };
    const int minutes = 10;   // 600 steps of 1 s
    const card_case cases[] = {
        {"", 2, 21, 0},
        {"STEP_PROGRESS", 0, 0, minutes * 60 + 1},
        {"QUIET", 0, 0, 0},
        {"SUPER_QUIET", 0, 0, 0},
    };
    for (const card_case& c : cases) {
        SCOPED_TRACE(c.card);
        temp_dir dir;
        project_file p = write_long_plane(dir.path(), minutes);
        if (*c.card) p.card(c.card);
        p.write(dir.file("plane.prj"));
        const run_result r = run_pluvo({"plane.prj"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const int paced = paced_lines(r.out);
        EXPECT_GE(paced, c.min_paced) << r.out;
        EXPECT_LE(paced, c.max_paced) << r.out;
        EXPECT_EQ(count_of(r.out, " elapsed time "), c.step_lines);
        EXPECT_EQ(r.out.find('\r'), std::string::npos);
        if (c.min_paced > 0) {
            EXPECT_NE(r.out.find("event  1 100%"), std::string::npos) << r.out;
        }
    }
}

// A warning of the start-up comes again in a block at the end of the
// console output, after the run's other lines.
TEST(ConsoleProgress, WarningsAreRepeatedAtTheEnd) {
    temp_dir dir;
    project_file p = write_long_plane(dir.path(), 2);
    p.card("OTHER_TOOL_CARD", "5");   // a card of another program: a warning, the run goes on
    p.write(dir.file("plane.prj"));
    const run_result r = run_pluvo({"plane.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const std::string warning = "unknown card found in the project file ";
    ASSERT_EQ(count_of(r.out, warning), 2) << r.out;
    const size_t block = r.out.find("\nWarnings (1, also in the summary file):\n");
    ASSERT_NE(block, std::string::npos) << r.out;
    EXPECT_GT(block, r.out.find("Run time:"));
    EXPECT_NE(r.out.find("  - Warning: " + warning, block), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(": OTHER_TOOL_CARD (the line is ignored)", block), std::string::npos) << r.out;

    // No block after a run without warnings.
    temp_dir clean;
    write_long_plane(clean.path(), 2).write(clean.file("plane.prj"));
    const run_result c = run_pluvo({"plane.prj"}, clean.path());
    EXPECT_EQ(c.out.find("Warnings ("), std::string::npos) << c.out;
}
