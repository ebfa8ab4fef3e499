// End-to-end: what a failed or odd run does to the user's files and to its
// exit status. A write that fails ends the run with status 1 naming the file
// and its card; a pipe named as an input or an output is refused at once
// instead of holding the run for ever; an output folder that takes no files
// is refused by name, and a missing one below the project folder is made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

// A 3 x 3 plane draining south for 10 minutes of 30 s steps.
project_file small_plane(const temp_dir& dir) {
    plane_case c;
    c.grid.rows = 3;
    c.grid.cols = 3;
    c.total_minutes = 10;
    c.rain_minutes = 5;
    c.timestep = 30.0;
    return write_plane_case(dir.path(), c);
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

// The program under a time limit: a run that waits on a pipe is ended by the
// limit (status 124) instead of holding the test for ever.
run_result run_limited(const std::vector<std::string>& args, const std::string& cwd) {
    std::vector<std::string> all = {"20", PLUVO_EXE};
    all.insert(all.end(), args.begin(), args.end());
    return run_program("/usr/bin/timeout", all, cwd);
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(OutputSafety, FailedWritesEndTheRunWithStatusOneNamingFileAndCard) {
    // The device that refuses every write stands for a full disk. A failure
    // seen at the end of the start-up (the summary's start-up lines) refuses
    // the run before its first step: the earlier run's files stay as they were.
    struct full_case {
        const char* card;
        std::vector<std::pair<std::string, std::string>> cards;   // further cards
        bool refused_at_start;
    };
    const full_case cases[] = {
        {"SUMMARY", {}, true},
        {"OUTLET_HYDRO", {}, false},
        {"DEPTH", {{"MAP_TYPE", "1"}}, false},
    };
    for (const full_case& c : cases) {
        SCOPED_TRACE(c.card);
        temp_dir dir;
        project_file p = small_plane(dir);
        p.write(dir.file("plane.prj"));
        ASSERT_EQ(run_pluvo({"plane.prj"}, dir.path()).status, 0);
        for (const auto& extra : c.cards) p.card(extra.first, extra.second);
        p.remove(c.card).card(c.card, "/dev/full");
        p.write(dir.file("plane.prj"));
        const auto before = snapshot(dir.path());
        const run_result r = run_pluvo({"plane.prj"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, std::string("Error: writing the output file /dev/full (card ") +
                                   c.card + ") failed: the file is incomplete"))
            << r.out;
        if (c.refused_at_start) {
            EXPECT_EQ(snapshot(dir.path()), before);
        }
    }
}

TEST(OutputSafety, OutputDevicesTakeOutputsAndNotInputs) {
    // /dev/null takes any number of outputs; as an input it is no file.
    temp_dir dir;
    project_file p = small_plane(dir);
    p.remove("SUMMARY").card("SUMMARY", "/dev/null").card("SIG_OUTLET_HYDRO", "/dev/null");
    p.write(dir.file("plane.prj"));
    run_result r = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(read_file(dir.file("outlet.hyd")).empty());
    p.remove("ELEVATION").card("ELEVATION", "/dev/null").write(dir.file("plane.prj"));
    r = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Error: /dev/null is not a regular file")) << r.out;
}

TEST(OutputSafety, PipesAreRefusedAtOnceAsInputsAndAsOutputs) {
    // Each would hold the run for ever waiting for the other end of the pipe.
    struct pipe_case {
        const char* what;
        std::function<void(project_file&)> change;
        const char* project;   // the project file named on the command line
        std::string message;
    };
    const pipe_case cases[] = {
        {"elevation map", [](project_file& p) { p.remove("ELEVATION").card("ELEVATION", "pipe"); },
         "plane.prj", "Error: pipe is not a regular file (a pipe, a device or a socket)"},
        {"time-series file", [](project_file& p) { p.card("TIME_SERIES_FILE", "pipe"); },
         "plane.prj", "Error: pipe is not a regular file"},
        {"project file", [](project_file&) {}, "pipe", "Error: pipe is not a regular file"},
        {"outlet hydrograph",
         [](project_file& p) { p.remove("OUTLET_HYDRO").card("OUTLET_HYDRO", "pipe"); }, "plane.prj",
         "Error: card OUTLET_HYDRO: the output pipe is not a regular file (a pipe, a device or a "
         "socket)"},
        {"summary", [](project_file& p) { p.remove("SUMMARY").card("SUMMARY", "pipe"); },
         "plane.prj", "Error: card SUMMARY: the output pipe is not a regular file"},
    };
    for (const pipe_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        project_file p = small_plane(dir);
        c.change(p);
        p.write(dir.file("plane.prj"));
        ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0666), 0);
        const auto before = snapshot(dir.path());
        const run_result r = run_limited({c.project}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out << r.err;   // 124: it waited on the pipe
        EXPECT_TRUE(has(r.out + r.err, c.message)) << r.out << r.err;
        EXPECT_TRUE(fs::is_fifo(dir.file("pipe")));
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST(OutputSafety, OutputFolderBelowTheProjectIsMadeAndOneThatTakesNoFilesIsRefused) {
    temp_dir dir;
    project_file p = small_plane(dir);
    p.card("OUTPUT_FOLDER", "out").write(dir.file("plane.prj"));
    run_result r = run_pluvo({"plane.prj"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_FALSE(read_file(dir.file("out/summ.out")).empty());
    EXPECT_FALSE(read_file(dir.file("out/outlet.hyd")).empty());
    EXPECT_FALSE(file_exists(dir.file("summ.out")));

    // The kernel's folder takes no files (whatever the permissions say to a
    // privileged user): refused by name, nothing written anywhere else.
    p.remove("OUTPUT_FOLDER").card("OUTPUT_FOLDER", "/proc").write(dir.file("plane.prj"));
    const auto before = snapshot(dir.path());
    r = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Error: card OUTPUT_FOLDER: the output folder /proc/ cannot be written"))
        << r.out;
    EXPECT_EQ(snapshot(dir.path()), before);

    // A refused run keeps a summary where none was (it holds its start-up)
    // and no other new file; one refused before its summary opened removes
    // the output folder it made.
    fs::remove_all(dir.file("out"));
    p.remove("OUTPUT_FOLDER").card("OUTPUT_FOLDER", "out").remove("GRIDSIZE").card("GRIDSIZE", "20");
    p.write(dir.file("plane.prj"));
    r = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(read_file(dir.file("out/summ.out")), "reading watershed mask from file: mask.asc"));
    EXPECT_FALSE(fs::exists(dir.file("out/outlet.hyd")));
    EXPECT_FALSE(fs::exists(dir.file("out/maskmap")));

    fs::remove_all(dir.file("out"));
    p.remove("GRIDSIZE").card("GRIDSIZE", "10").card("SIG_OUTLET_HYDRO", "outlet.hyd");
    p.write(dir.file("plane.prj"));
    r = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "two outputs never write one file")) << r.out;
    EXPECT_FALSE(fs::exists(dir.file("out")));
}

TEST(OutputSafety, AnOutputIsWrittenInItsOwnPlaceOrTheRunIsRefusedNamingTheCard) {
    // Something that takes no file where an output belongs in the output
    // folder: the run is refused by name before anything is written, and the
    // output never lands in the project folder instead. The last case is a
    // file no user can write (a kernel file behind a link, whatever the
    // permissions tell a privileged user).
    struct place_case {
        const char* what;
        const char* card;
        const char* name;   // the card's file, in out/
        std::function<void(const std::string&)> put;   // puts the obstacle at the path
        const char* message;
    };
    const place_case cases[] = {
        {"folder", "SUMMARY", "summ.out",
         [](const std::string& path) { fs::create_directory(path); }, "is a folder;"},
        {"pipe", "OUTLET_HYDRO", "outlet.hyd",
         [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); },
         "is not a regular file (a pipe, a device or a socket)"},
        {"file that cannot be written", "OUTLET_HYDRO", "outlet.hyd",
         [](const std::string& path) { fs::create_symlink("/proc/sys/kernel/ostype", path); },
         "cannot be written"},
    };
    for (const place_case& c : cases) {
        SCOPED_TRACE(c.what);
        temp_dir dir;
        project_file p = small_plane(dir);
        p.card("OUTPUT_FOLDER", "out").write(dir.file("plane.prj"));
        ASSERT_EQ(run_pluvo({"plane.prj"}, dir.path()).status, 0);
        const std::string path = dir.file(std::string("out/") + c.name);
        fs::remove(path);
        c.put(path);
        const auto before = snapshot(dir.path());
        const run_result r = run_limited({"plane.prj"}, dir.path());
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_TRUE(has(r.out, std::string("Error: card ") + c.card + ": the output out/" + c.name +
                                   " " + c.message))
            << r.out;
        EXPECT_EQ(snapshot(dir.path()), before);
        EXPECT_FALSE(fs::exists(dir.file(c.name)));
    }
}

TEST(OutputSafety, AReadOnlyOutputIsRefusedForAUserWhoCannotWriteIt) {
    if (geteuid() == 0) GTEST_SKIP() << "a privileged user may write a read-only file";
    temp_dir dir;
    project_file p = small_plane(dir);
    p.card("OUTPUT_FOLDER", "out").write(dir.file("plane.prj"));
    ASSERT_EQ(run_pluvo({"plane.prj"}, dir.path()).status, 0);
    fs::permissions(dir.file("out/summ.out"), fs::perms::owner_read | fs::perms::group_read);
    const auto before = snapshot(dir.path());
    const run_result r = run_pluvo({"plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "Error: card SUMMARY: the output out/summ.out cannot be written")) << r.out;
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_FALSE(fs::exists(dir.file("summ.out")));
}
