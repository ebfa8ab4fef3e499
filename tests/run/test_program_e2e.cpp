// End-to-end tests of the program entry: run modes, banners, usage text,
// batch runs with their file prefixes, a missing project, web framing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include "fixture.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

// Compared byte for byte with standard output after the banner line, so any change to the
// program's usage wording, including its blank lines and trailing spaces, must be mirrored here.
const char kUsage[] =
    "\nUsage: pluvo [-option] [inputfile]\n\n where -option is one of:\n"
    "      -c = SCE calibration mode (input file is the calibration control file)\n"
    "      -m = Monte Carlo calibration mode (input file is the calibration control file)\n"
    "      -b = batch mode (input file is the project file, run again for each run)\n"
    "      -s = sensitivity mode (input file is the sensitivity control file)\n"
    "      -v = display version information (no project will be run)\n"
    "      -h, --help = print this text (no project will be run)\n"
    "  The c, m, b, s and v options are optional and if not present the input file is\n"
    " treated as the project file\n\n"
    "  For the -b option, the command line should be:\n"
    "      pluvo -b[num_batch] project_file\n\n"
    "  For the -c option, the command line should be:\n"
    "      pluvo -c sce_inputfile\n\n"
    "  For the -m option, the command line should be:\n"
    "      pluvo -m[num_batch] mc_inputfile\n\n"
    "  For the -s option, the command line should be:\n"
    "      pluvo -s sen_inputfile\n\n"
    "  For the -v option, the command line should be:\n"
    "      pluvo -v x\n\n"
    "  where [num_batch] is the number of runs to make, sce_inputfile is the SCE input "
    "file, mc_inputfile is\n"
    "  the Monte Carlo input file, and sen_inputfile is the sensitivity input file.\n\n";

// Builds the first line the program prints for a given thread count. For example, banner_line(4)
// ends "with SCE (OpenMP), 4 total threads.\n". Tests match it either as the whole output prefix
// or through rfind(..., 0).
std::string banner_line(int threads) {
    return "Parallel version of PLUVO (5.7a) with SCE (OpenMP), " + std::to_string(threads) +
           " total threads.\n";
}

// Gives the thread count expected when nothing chooses one: the processors online as sysconf
// reports them. sysconf returns -1 on failure, so the n > 0 test falls back to 1 and the expected
// banner never shows zero or negative threads.
int processors() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? static_cast<int>(n) : 1;
}

}  // namespace

// Even with no argument the banner comes first. Status 2 marks a command-line fault, kept apart
// from status 1, which the later tests use for a refused or failed run.
TEST(ProgramEntry, NoArgumentsPrintsBannerThenUsageAndExitsWithTwo) {
    temp_dir dir;
    run_result r = run_pluvo({}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, banner_line(processors()) + kUsage);
}

TEST(ProgramEntry, UnknownSwitchOrExtraArgumentPrintsUsage) {
    struct usage_case {
        std::vector<std::string> args;
    };
    // Each case must be refused before anything runs: an unknown switch, a switch whose first
    // letter is unknown even though v follows, and a second argument after the project. Every case
    // gives the same banner plus usage.
    const usage_case cases[] = {
        {{"-x", "p.prj"}},
        {{"-t", "p.prj"}},
        {{"-tv", "p.prj"}},
        {{"p.prj", "extra"}},
    };
    temp_dir dir;
    for (const usage_case& c : cases) {
        run_result r = run_pluvo(c.args, dir.path());
        // c.args[0] labels the failing case because this loop has no SCOPED_TRACE.
        EXPECT_EQ(r.status, 2) << c.args[0];
        EXPECT_EQ(r.out, banner_line(processors()) + kUsage) << c.args[0];
    }
}

TEST(ProgramEntry, VersionBannerAndHelp) {
    temp_dir dir;
    run_result v = run_pluvo({"-v", "x"}, dir.path());
    EXPECT_EQ(v.status, 0);
    // One version, as the start banner gives it.
    EXPECT_NE(v.out.find("\n    -- PLUVO version 5.7a --\n \n"), std::string::npos);
    // rfind(x, 0) can only return 0 when the output starts with x, so this demands the banner as
    // the very first line and not merely somewhere in the text.
    EXPECT_EQ(v.out.rfind(banner_line(processors()), 0), 0u) << v.out;
    EXPECT_NE(v.out.find("developed in cooperation with: \n \n"), std::string::npos);
    EXPECT_NE(v.out.find("For information contact:\n"), std::string::npos);
    EXPECT_NE(v.out.find("Intended for use with ZOV Version 8.0 or higher\n"), std::string::npos);
    // The banner explains the name and points to a page that exists.
    EXPECT_NE(v.out.find("(ZOV: the modelling system whose project, map and hydrograph formats "
                         "pluvo uses)\n \n"),
              std::string::npos);
    // The version text must point to the development page rather than a README. The next check
    // reads that page from PLUVO_DOCS to confirm it holds the section the text sends readers to.
    EXPECT_EQ(v.out.find("README"), std::string::npos) << v.out;
    EXPECT_NE(v.out.find("docs/development.md"), std::string::npos) << v.out;
    EXPECT_NE(read_file(std::string(PLUVO_DOCS) + "/development.md")
                  .find("## Reporting a problem, contributing"),
              std::string::npos);
    // Showing the version runs no project, so no run-time file may appear in the working folder.
    EXPECT_FALSE(file_exists(dir.file("out_time.out")));
}

// -h and --help print the usage text and run nothing, alone or before a
// further argument; no file of that name is looked for.
TEST(ProgramEntry, HelpPrintsTheUsageAndExitsWithZero) {
    // "-help" must act like the two documented spellings. The cases with a trailing argument show
    // that the argument is neither opened nor counted as an extra one.
    const std::vector<std::vector<std::string>> cases = {
        {"-h"}, {"--help"}, {"-help"}, {"-h", "x"}, {"--help", "p.prj"}};
    for (const std::vector<std::string>& args : cases) {
        SCOPED_TRACE(args[0]);
        temp_dir dir;
        const run_result h = run_pluvo(args, dir.path());
        EXPECT_EQ(h.status, 0);
        EXPECT_EQ(h.out, banner_line(processors()) + kUsage);
        EXPECT_FALSE(file_exists(dir.file("out_time.out")));
    }
}

TEST(ProgramEntry, MissingProjectReportsCodeThreeAndAppendsNoRunTime) {
    // A run refused at its start-up prints its time but appends nothing.
    temp_dir dir;
    run_result r = run_pluvo({"nothere.prj"}, dir.path());
    // A missing project ends with status 1, like any refused run. The run time is still printed,
    // but out_time.out is not created and "Running...." never appears, so the refusal happens
    // before the model starts.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\nError: The specified project file was not found.\n"),
              std::string::npos);
    EXPECT_NE(r.out.find("Run time: "), std::string::npos);
    EXPECT_FALSE(file_exists(dir.file("out_time.out")));
    EXPECT_EQ(r.out.find("Running....\n"), std::string::npos);
}

TEST(ProgramEntry, LoneSwitchIsTakenAsProjectFileName) {
    temp_dir dir;
    // "-v" with nothing after it is taken as a file name rather than a switch, so the version text
    // must be absent and the not-found error present.
    run_result r = run_pluvo({"-v"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error: The specified project file was not found.\n"),
              std::string::npos);
    EXPECT_EQ(r.out.find("-- PLUVO version"), std::string::npos);
}

TEST(ProgramEntry, BatchOfZeroRunsNothing) {
    temp_dir dir;
    write_file(dir.file("p.prj"), "PLUVOPROJECT\n");
    // A count of 0 is accepted: the batch line is printed with 0 runs, yet no run starts, so there
    // is no "Run time: " line and no 0000-prefixed time file.
    run_result r = run_pluvo({"-b0", "p.prj"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("PLUVO is running in batch mode, and is running 0 runs...\n"),
              std::string::npos);
    EXPECT_EQ(count_of(r.out, "Run time: "), 0);
    EXPECT_FALSE(file_exists(dir.file("0000_out_time.out")));
}

// The start banner states the threads the run starts on: the project's
// NUM_THREADS, else OMP_NUM_THREADS, else every processor; it comes once the
// project is read, before the project's other lines.
TEST(ProgramEntry, TheBannerStatesTheThreadsTheRunStartsOn) {
    temp_dir dir;
    // With no NUM_THREADS card available, OMP_NUM_THREADS=2 decides the banner's count, even for
    // -v, which reads no project.
    EXPECT_EQ(run_pluvo({"-v", "x"}, dir.path(), "", {"OMP_NUM_THREADS=2"}).out.rfind(banner_line(2), 0), 0u);
    plane_case c;
    c.grid = {3, 3, 10.0, 1000.0, 0.0};
    c.total_minutes = 2;
    c.rain_minutes = 1;
    c.timestep = 30.0;
    project_file p = write_plane_case(dir.path(), c);
    // SUPER_QUIET is removed so the project-reading line is printed. The check below requires it
    // directly after the banner at the very start of the output.
    p.remove("SUPER_QUIET");
    p.write(dir.file("plane.prj"));
    run_result r = run_pluvo({"plane.prj"}, dir.path(), "", {"OMP_NUM_THREADS=2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind(banner_line(2) + "reading run parameters from project file: plane.prj\n", 0), 0u)
        << r.out;
    // With both set, the NUM_THREADS card outranks the environment: 3 from the card wins over 2
    // from OMP_NUM_THREADS.
    p.card("NUM_THREADS", "3");
    p.write(dir.file("plane.prj"));
    r = run_pluvo({"plane.prj"}, dir.path(), "", {"OMP_NUM_THREADS=2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.rfind(banner_line(3), 0), 0u) << r.out;
}

TEST(ProgramEntry, BatchRunsEachWithItsOwnPrefixedFiles) {
    temp_dir dir;
    plane_case c;
    c.grid = {3, 3, 10.0, 1000.0, 0.0};
    c.total_minutes = 5;
    c.rain_minutes = 2;
    c.timestep = 30.0;
    project_file p = write_plane_case(dir.path(), c);
    p.remove("SUPER_QUIET");   // the batch line and each run's time
    p.write(dir.file("plane.prj"));
    // -b3 makes three runs whose files carry the prefixes 0000, 0001 and 0002. An unprefixed
    // out_time.out or a 0003 file would mean a run went astray.
    run_result r = run_pluvo({"-b3", "plane.prj"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("PLUVO is running in batch mode, and is running 3 runs...\n"),
              std::string::npos);
    EXPECT_EQ(count_of(r.out, "Run time: "), 3);
    for (const char* name : {"0000_out_time.out", "0001_out_time.out", "0002_out_time.out"}) {
        // Exactly one total per time file shows that the runs do not append into each other's
        // files.
        EXPECT_EQ(count_of(read_file(dir.file(name)), "total time (s): "), 1) << name;
    }
    for (const char* name : {"0000_summ.out", "0001_summ.out", "0002_summ.out"})
        EXPECT_TRUE(file_exists(dir.file(name))) << name;
    EXPECT_FALSE(file_exists(dir.file("0003_out_time.out")));
    EXPECT_FALSE(file_exists(dir.file("out_time.out")));
}

TEST(ProgramEntry, BatchOfRefusedRunsFailsAndAppendsNothing) {
    temp_dir dir;
    // Each of the three runs fails on its own, giving three errors and three run times. The batch
    // as a whole ends with status 1, and no time file is created for any run.
    run_result r = run_pluvo({"-b3", "missing.prj"}, dir.path());
    // Every run of the batch stops on the missing project: the batch fails.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(count_of(r.out, "Error: The specified project file was not found.\n"), 3);
    EXPECT_EQ(count_of(r.out, "Run time: "), 3);
    for (const char* name : {"0000_out_time.out", "0001_out_time.out", "0002_out_time.out"})
        EXPECT_FALSE(file_exists(dir.file(name))) << name;
}

TEST(ProgramEntry, BatchWithoutCountRunsOnce) {
    temp_dir dir;
    // A switch starting with -b whose remaining letters give no count becomes a batch of one run,
    // which here fails on the missing project; it is not a usage error.
    run_result r = run_pluvo({"-bogus", "missing.prj"}, dir.path());
    EXPECT_NE(r.out.find("is running 1 runs...\n"), std::string::npos);
    EXPECT_EQ(count_of(r.out, "Run time: "), 1);
    EXPECT_EQ(count_of(r.out, "Error: The specified project file was not found.\n"), 1);
}

TEST(ProgramEntry, RunCountThatIsNoWholeNumberIsAUsageError) {
    // A count after -b or -m must be a whole number of 0 or more standing
    // alone: nothing runs, exit 2 (a command-line fault, as a missing
    // argument), and the message names the count and the switch.
    struct row {
        const char* sw;
        const char* message;
    };
    // The cases are a negative count, trailing letters, a fraction, a value too large for the
    // count, and the same check on -m. Where the rest of the message is shared, only a prefix is
    // matched.
    const row rows[] = {
        {"-b-3", "Error: the run count \"-3\" of the switch -b must be a whole number of 0 or more"},
        {"-b2x", "Error: the run count \"2x\" of the switch -b must be a whole number"},
        {"-b1.5", "Error: the run count \"1.5\" of the switch -b"},
        {"-b99999999999", "Error: the run count \"99999999999\" of the switch -b"},
        {"-m-1", "Error: the run count \"-1\" of the switch -m"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.sw);
        temp_dir dir;
        write_file(dir.file("p.prj"), "PLUVOPROJECT\n");
        run_result r = run_pluvo({c.sw, "p.prj"}, dir.path());
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // The absence of "is running" shows that the batch line was never reached, so the refusal
        // comes before any run.
        EXPECT_EQ(r.out.find("is running"), std::string::npos) << r.out;
        EXPECT_EQ(count_of(r.out, "Run time: "), 0) << r.out;
    }
}

TEST(ProgramEntry, CalibrationModesWithoutTheirInputFileFail) {
    temp_dir dir;
    struct row {
        const char* sw;
        const char* message;
    };
    // -c, -m and -s each try to open control.in, which does not exist, and each fails with status
    // 1. -s reports the same Monte Carlo message as -m. "not available yet" must not appear for
    // any of them.
    const row rows[] = {
        {"-c", "Can't open SCE input file control.in"},
        {"-m20", "Error: unable to read the input monte carlo file."},
        {"-s", "Error: unable to read the input monte carlo file."},
    };
    for (const row& c : rows) {
        run_result r = run_pluvo({c.sw, "control.in"}, dir.path());
        EXPECT_EQ(r.status, 1) << c.sw;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.sw << r.out;
        EXPECT_EQ(r.out.find("not available yet"), std::string::npos) << c.sw;
    }
}

TEST(ProgramEntry, WebInvocationFramesOutputAndEchoesFormData) {
    temp_dir dir;
    // Run through a link with this name, the program frames its output as a web page, as the
    // expected preamble shows.
    std::string web = dir.file("pluvo_web");
    ASSERT_EQ(symlink(PLUVO_EXE, web.c_str()), 0);
    const std::string preamble =
        "Content-Type:text/text;charset=iso-8859-1\r\n\n"
        "<title>PLUVO Test Case</title><body><P> Web version of PLUVO (5.7a) with SCE "
        "starting...</P><P>";

    struct web_case {
        const char* length;       // CONTENT_LENGTH, or null for none
        const char* form;         // standard input
        const char* echoed;       // what follows the preamble
    };
    // CONTENT_LENGTH decides how many bytes of standard input are echoed: 9 gives "name=abc&", 8
    // stops before the ampersand, and 0 echoes nothing. 1025, -3, "12x" or an empty value give the
    // invocation error instead.
    const web_case cases[] = {
        {"9", "name=abc&rest\n", "name=abc&"},
        {"8", "name=abc&rest\n", "name=abc"},
        {"0", "ignored\n", ""},
        {"1025", "x\n", "<P>Error in invocation - wrong FORM probably."},
        {"-3", "x\n", "<P>Error in invocation - wrong FORM probably."},
        {"12x", "x\n", "<P>Error in invocation - wrong FORM probably."},
        {nullptr, "x\n", "<P>Error in invocation - wrong FORM probably."},
    };
    for (const web_case& c : cases) {
        // Without a length the variable is still set, but empty, so no CONTENT_LENGTH inherited
        // from the test's environment can reach the program.
        std::vector<std::string> env = {c.length ? std::string("CONTENT_LENGTH=") + c.length
                                                 : std::string("CONTENT_LENGTH=")};
        // Because of "-h x", the body is the usage text, so the expected output is preamble, echo,
        // usage, then closing tags. Status stays 0 even after the invocation error.
        run_result r = run_program(web, {"-h", "x"}, dir.path(), c.form, env);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, preamble + c.echoed + kUsage + "</P></body>\n")
            << (c.length ? c.length : "none");
    }
}

// Idle threads sleep unless the user chose how they wait: the program then
// executes itself once more with OMP_WAIT_POLICY=PASSIVE, before any output
// and with the same arguments. The runtime shows its settings at every start.
TEST(ProgramEntry, IdleThreadsSleepUnlessTheUserChoseHowTheyWait) {
    struct wait_case {
        std::vector<std::string> env;
        const char* setting;   // a line of the settings of the last start
        int starts;            // starts of the runtime
    };
    // Empty OMP_WAIT_POLICY and GOMP_SPINCOUNT count as unset: the program executes itself again,
    // the runtime starts twice, and the last start shows a spin count of 0. Either user choice,
    // ACTIVE or a spin count of 5000, means a single start.
    const wait_case cases[] = {
        {{"OMP_WAIT_POLICY=", "GOMP_SPINCOUNT="}, "  GOMP_SPINCOUNT = '0'\n", 2},
        {{"OMP_WAIT_POLICY=ACTIVE", "GOMP_SPINCOUNT="}, "  OMP_WAIT_POLICY = 'ACTIVE'\n", 1},
        {{"OMP_WAIT_POLICY=", "GOMP_SPINCOUNT=5000"}, "  GOMP_SPINCOUNT = '5000'\n", 1},
    };
    const std::string begin = "OPENMP DISPLAY ENVIRONMENT BEGIN";
    for (const wait_case& c : cases) {
        temp_dir dir;
        std::vector<std::string> env = c.env;
        env.push_back("OMP_DISPLAY_ENV=VERBOSE");
        const run_result r = run_pluvo({"-v", "x"}, dir.path(), "", env);
        // The runtime prints its settings on standard error. A runtime that does not print them
        // gives nothing to check, so the test is skipped rather than failed.
        if (r.err.find(begin) == std::string::npos)
            GTEST_SKIP() << "the OpenMP runtime does not show its settings";
        EXPECT_EQ(r.status, 0) << c.setting;
        // The banner is printed once even though the runtime starts twice, because the second
        // execution happens before any output.
        EXPECT_EQ(count_of(r.out, banner_line(processors())), 1) << r.out;
        EXPECT_NE(r.out.find("-- PLUVO version"), std::string::npos) << r.out;
        EXPECT_EQ(count_of(r.err, begin), c.starts) << r.err;
        // Only the text from the last begin marker is searched, so the expected setting must
        // belong to the final start.
        const std::string last = r.err.substr(r.err.rfind(begin));
        EXPECT_NE(last.find(c.setting), std::string::npos) << r.err;
    }
}

TEST(ProgramEntry, ExecutedAgainItKeepsArgumentsAndExitStatus) {
    temp_dir dir;
    // The empty wait policy forces the second execution. The unknown switch must still give status
    // 2 and identical output, which shows that the arguments pass through unchanged and the exit
    // status is kept.
    const run_result r = run_pluvo({"-x", "p.prj"}, dir.path(), "", {"OMP_WAIT_POLICY="});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, banner_line(processors()) + kUsage);
}

// Without a wait policy in the environment the program executes itself again
// with the passive one; it keeps its name all the same ("pluvo" in top and
// for pkill, not "exe").
TEST(ProgramEndToEnd, TheProcessKeepsItsNameAfterExecutingItselfAgain) {
    temp_dir dir;
    plane_case c;
    c.grid.rows = 3;
    c.grid.cols = 3;
    // A 100000-minute run in 1 s steps is still modelling when the process is inspected; the test
    // ends it with SIGTERM.
    c.total_minutes = 100000;   // runs until it is stopped
    c.timestep = 1.0;
    write_plane_case(dir.path(), c).write(dir.file("plane.prj"));
    running_program run({"plane.prj"}, dir.path(), {"OMP_WAIT_POLICY=", "GOMP_SPINCOUNT="});
    const std::string proc = "/proc/" + std::to_string(run.pid());
    // Running the model: the executed image is the one that set the policy.
    ASSERT_TRUE(run.wait_for([&] { return file_exists(dir.file("outlet.hyd")); }, 60.0)) << run.wait().out;
    const std::string environ = read_file(proc + "/environ");
    EXPECT_NE(environ.find("OMP_WAIT_POLICY=PASSIVE"), std::string::npos);
    // /proc/<pid>/comm holds the process name followed by a newline. After executing itself again,
    // the process must still be named "pluvo".
    EXPECT_EQ(read_file(proc + "/comm"), "pluvo\n");
    run.send(SIGTERM);
    // The stop is expected as status 128 + SIGTERM, which is 143 on Linux, where SIGTERM is 15.
    EXPECT_EQ(run.wait().status, 128 + SIGTERM);
}
