// End-to-end: a run stopped from outside by SIGINT or SIGTERM ends at the end
// of a whole pass through its ordinary clean-up: every output holds whole
// records, the summary says when and why it stopped, and the status is
// 128 + the signal number; a batch starts no further run. While a run (or a
// study) writes its outputs, a second run on them is refused by its lock.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

// A 3 x 3 plane with a simulated time far longer than any test waits
// (100000 minutes of 1 s steps): it runs until it is stopped.
project_file endless_plane(const temp_dir& dir) {
    plane_case c;
    c.grid.rows = 3;
    c.grid.cols = 3;
    c.total_minutes = 100000;
    c.rain_minutes = 100000;
    c.timestep = 1.0;
    return write_plane_case(dir.path(), c);
}

// Number of whole rows of a file (lines ended by a line feed).
int whole_rows(const std::string& path) {
    const std::string text = read_file(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Contents of every file below `dir`, by path relative to it.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), dir).string()] = read_file(entry.path().string());
    }
    return files;
}

// Holds the lock file `path` as another run would while it lives.
class held_lock {
public:
    explicit held_lock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        EXPECT_GE(fd_, 0);
        EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
        EXPECT_EQ(write(fd_, "4242\n", 5), 5);
    }
    ~held_lock() { close(fd_); }
    held_lock(const held_lock&) = delete;
    held_lock& operator=(const held_lock&) = delete;

private:
    int fd_;
};

}  // namespace

TEST(StopSignal, ARunStoppedBySigintOrSigtermEndsCleanlyWithWholeRecordsAndSaysWhen) {
    struct stop_case {
        int signal_number;
        const char* name;
        std::vector<std::string> args;
        const char* prefix;   // of the files of the run that was stopped
    };
    const stop_case cases[] = {
        {SIGTERM, "SIGTERM", {"plane.prj"}, ""},
        {SIGINT, "SIGINT", {"plane.prj"}, ""},
        {SIGTERM, "SIGTERM", {"-b3", "plane.prj"}, "0000_"},
    };
    for (const stop_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.args[0]);
        temp_dir dir;
        endless_plane(dir).write(dir.file("plane.prj"));
        const std::string hydrograph = dir.file(std::string(c.prefix) + "outlet.hyd");
        running_program run(c.args, dir.path());
        ASSERT_TRUE(run.wait_for([&] { return whole_rows(hydrograph) >= 20; }, 60.0))
            << run.wait().out;
        run.send(c.signal_number);
        const run_result r = run.wait();
        EXPECT_EQ(r.status, 128 + c.signal_number) << r.out << r.err;

        // Whole records only: every row of the hydrograph is a minute and a
        // discharge, one minute after the row before, and the file ends in a line feed.
        const std::string text = read_file(hydrograph);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        double last_minute = -1.0;
        for (const std::string& line : split_lines(text)) {
            double minute = 0.0, flow = 0.0;
            char rest = 0;
            ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %c", &minute, &flow, &rest), 2) << line;
            EXPECT_DOUBLE_EQ(minute, last_minute + 1.0) << line;
            last_minute = minute;
        }

        // The summary says why and when, the minute of the last whole pass,
        // and then the totals up to it.
        const std::string summary = read_file(dir.file(std::string(c.prefix) + "summ.out"));
        const std::string said = std::string("Run stopped by signal ") + c.name + " at minute ";
        const size_t at = summary.find(said);
        ASSERT_NE(at, std::string::npos) << summary;
        const double stopped_at = std::stod(summary.substr(at + said.size()));
        EXPECT_GE(stopped_at, last_minute);
        EXPECT_LT(stopped_at, last_minute + 1.0);
        EXPECT_NE(summary.find("Overall balance, relative error", at), std::string::npos);
        EXPECT_TRUE(has(r.out, said)) << r.out;
        if (c.args[0] == "-b3") {
            EXPECT_TRUE(has(r.out, "Signal SIGTERM received: the batch starts no further run.")) << r.out;
            EXPECT_FALSE(fs::exists(dir.file("0001_summ.out")));
        }
    }
}

TEST(StopSignal, AStudyStartsNoFurtherTrialOnceStopped) {
    temp_dir dir;
    endless_plane(dir).remove("MANNING_N").card("MANNING_N", "[n]").write(dir.file("plane.prj"));
    write_file(dir.file("params.txt"), "1\n[n] \"%8.6lf\"\n");
    write_file(dir.file("obs.txt"), "1\n1 1 3000 1\n");
    write_file(dir.file("mc.in"), "plane.prj\nparams.txt\nobs.txt\n1\n0.01 0.1\n");
    running_program run({"-m5", "mc.in"}, dir.path());
    ASSERT_TRUE(run.wait_for([&] { return whole_rows(dir.file("0000_outlet.hyd")) >= 20; }, 60.0))
        << run.wait().out;
    run.send(SIGTERM);
    const run_result r = run.wait();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Signal SIGTERM received: the study starts no further run.")) << r.out;
    // The stopped trial is the only one logged (a header and its row).
    EXPECT_EQ(whole_rows(dir.file("0000_log_file_p0.log")), 2);
    EXPECT_EQ(count_of(r.out, "Run stopped by signal SIGTERM"), 1) << r.out;
}

TEST(OutputLock, ASecondRunOnTheSameOutputsIsRefusedWhileTheLockIsHeld) {
    // The lock held from the test for a run, and for a study, whose trials
    // write the prefixed outputs: refused before anything is written.
    struct lock_case {
        const char* what;
        std::vector<std::string> args;
        const char* lock;
        const char* guarded;   // the end of the output's name, and its card
    };
    const lock_case cases[] = {
        {"run", {"plane.prj"}, "out/summ.out.lock", "out/summ.out (card SUMMARY)"},
        {"Monte Carlo study", {"-m3", "mc.in"}, "out/0000_summ.out.lock", "out/0000_summ.out (card SUMMARY)"},
        // Another summary, the same hydrograph: the hydrograph's own lock
        // refuses the run (a lock beside the summary alone let both run, and
        // one hydrograph was lost).
        {"run with another summary", {"other.prj"}, "out/outlet.hyd.lock", "out/outlet.hyd (card OUTLET_HYDRO)"},
        {"map series", {"maps.prj"}, "out/maps/depth.lock", "out/maps/depth.0001.asc (card DEPTH)"},
    };
    for (const lock_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        plane_case small;
        small.grid.rows = 3;
        small.grid.cols = 3;
        small.total_minutes = 10;
        project_file p = write_plane_case(dir.path(), small);
        p.remove("MANNING_N").card("MANNING_N", "0.05").card("OUTPUT_FOLDER", "out");
        p.write(dir.file("plane.prj"));
        ASSERT_EQ(run_pluvo({"plane.prj"}, dir.path()).status, 0);
        EXPECT_FALSE(fs::exists(dir.file("out/summ.out.lock")));   // removed at the end of the run
        write_file(dir.file("params.txt"), "1\n[n] \"%8.6lf\"\n");
        write_file(dir.file("obs.txt"), "1\n1 1 3000 1\n");
        write_file(dir.file("mc.in"), "plane.prj\nparams.txt\nobs.txt\n1\n0.01 0.1\n");
        project_file q = p;
        q.remove("SUMMARY").card("SUMMARY", "other.sum").write(dir.file("other.prj"));
        p.card("MAP_TYPE", "0").card("DEPTH", "maps").write(dir.file("maps.prj"));
        fs::create_directory(dir.file("out/maps"));
        p.remove("MAP_TYPE").remove("DEPTH").remove("MANNING_N").card("MANNING_N", "[n]");
        if (c.args[0] == "-m3") p.write(dir.file("plane.prj"));
        held_lock other(dir.file(c.lock));
        const auto before = snapshot(dir.path());
        const run_result r = run_pluvo(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, "Error: another pluvo run (process 4242) is writing the outputs of this "
                               "project: it holds\nthe lock " + std::string(c.lock) + ", which guards the output "))
            << r.out;
        EXPECT_TRUE(has(r.out, c.guarded)) << r.out;
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(OutputLock, ARunningRunRefusesASecondOneAndALockLeftBehindRefusesNone) {
    temp_dir dir;
    endless_plane(dir).write(dir.file("plane.prj"));
    {
        running_program first({"plane.prj"}, dir.path());
        ASSERT_TRUE(first.wait_for([&] { return whole_rows(dir.file("outlet.hyd")) >= 5; }, 60.0))
            << first.wait().out;
        const run_result second = run_pluvo({"plane.prj"}, dir.path());
        EXPECT_EQ(second.status, 1) << second.out;
        EXPECT_TRUE(has(second.out, "(process " + std::to_string(first.pid()) +
                                        ") is writing the outputs of this project"))
            << second.out;
        EXPECT_TRUE(has(read_file(dir.file("summ.out")), "PLUVO start-up information"));
        first.send(SIGTERM);
        EXPECT_EQ(first.wait().status, 128 + SIGTERM);
        // The first run's files are whole: its summary ends with its stop and totals.
        EXPECT_TRUE(has(read_file(dir.file("summ.out")), "Run stopped by signal SIGTERM"));
    }
    EXPECT_FALSE(fs::exists(dir.file("summ.out.lock")));
    // A lock file that no process holds (left by a run that crashed) refuses nothing.
    write_file(dir.file("summ.out.lock"), "4242\n");
    plane_case small;
    small.grid.rows = 3;
    small.grid.cols = 3;
    small.total_minutes = 10;
    write_plane_case(dir.path(), small).write(dir.file("plane.prj"));
    const run_result r = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(fs::exists(dir.file("summ.out.lock")));
}
