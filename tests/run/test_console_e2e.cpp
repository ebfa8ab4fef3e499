// The console of a whole run: the progress line rewritten in place on a
// terminal, a line each few percent to a file or pipe, the per-step line
// where a card asks for it, and the warnings repeated at the end.
#include <gtest/gtest.h>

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

// On a terminal the progress line is one line rewritten in place: each
// redraw goes back to the line's start ("\r") and clears what is left of the
// older text; the line shows the percent and the time left, and it is ended
// once, at the end of the run.
TEST(ConsoleProgress, TerminalLineIsRewrittenInPlace) {
    temp_dir dir;
    write_long_plane(dir.path(), 120).write(dir.file("plane.prj"));
    const run_result r = run_pluvo_in_terminal({"plane.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t first = r.out.find("\revent  1 ");
    ASSERT_NE(first, std::string::npos) << r.out;
    const size_t end = r.out.find('\n', first);
    ASSERT_NE(end, std::string::npos);
    const std::string line = r.out.substr(first, end - first);
    // Several updates of the one line (a start, redraws a quarter second apart, the end).
    EXPECT_GE(count_of(line, "\revent  1 "), 3) << line;
    EXPECT_EQ(count_of(line, "\r"), count_of(line, "\033[K"));
    EXPECT_NE(line.find("%  "), std::string::npos);
    // A redraw in the middle of the run estimates the time left.
    const size_t middle = line.find("\revent  1 ", 1);
    EXPECT_NE(line.find(" left 0:", middle), std::string::npos) << line;
    // The last redraw shows the whole run done.
    const std::string last = line.substr(line.rfind('\r'));
    EXPECT_NE(last.find("100%"), std::string::npos) << last;
    EXPECT_NE(last.find("Qout="), std::string::npos) << last;
    EXPECT_EQ(line.find("elapsed time"), std::string::npos);   // no per-step lines
    // After the line: the event's end and the run time on lines of their own.
    EXPECT_NE(r.out.find("Run time:", end), std::string::npos);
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
