// The examples run as docs/examples.md gives them: every folder of examples/
// has a row there, each row's command runs in a copy of its folder, ends with
// exit status 0, and the balances of the summaries it writes close; the
// result files that `make run` names are the ones the valley writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "example_copy.h"
#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

struct example_row {
    std::string folder;                // below examples/, "" for examples/ itself
    std::vector<std::string> args;     // the program's arguments
};

// The rows "| `examples/NAME/` | `pluvo ARGS` | ..." of the examples page.
std::vector<example_row> documented_examples(const std::string& page) {
    std::vector<example_row> rows;
    const std::regex row(R"(^\| `examples/([a-z_]*)/?` \| `pluvo ([^`]*)` \|)");
    std::istringstream in(page);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, row)) continue;
        example_row r;
        r.folder = m[1];
        std::istringstream words(m[2].str());
        std::string w;
        while (words >> w) r.args.push_back(w);
        rows.push_back(r);
    }
    return rows;
}

void copy_example(const fs::path& from, const fs::path& to) { copy_example_inputs(from.string(), to.string()); }

// The numbers that follow `label` (up to the end of its line) on every line of
// `text` that holds it.
std::vector<double> values_after(const std::string& text, const std::string& label) {
    std::vector<double> v;
    size_t at = 0;
    while ((at = text.find(label, at)) != std::string::npos) {
        at += label.size();
        const size_t end = text.find('\n', at);
        std::istringstream rest(text.substr(at, end - at));
        std::string field;
        while (rest >> field) {
            char* stop = nullptr;
            const double x = std::strtod(field.c_str(), &stop);
            if (stop != field.c_str() && *stop == '\0') {
                v.push_back(x);
                break;
            }
        }
    }
    return v;
}

// Checks the balances of one summary: the run's water balance (relative
// error), the largest storm-drain balance error of a call (share), and, where
// the run carries them, the sediment classes' and the constituents' global
// balances (percent, printed to four decimals).
void expect_balances_close(const std::string& name, const std::string& summary) {
    SCOPED_TRACE(name);
    const std::vector<double> water = values_after(summary, "Overall balance, relative error =");
    ASSERT_EQ(water.size(), 1u) << summary;
    EXPECT_LE(std::fabs(water[0]), 1e-9) << summary;
    for (double x : values_after(summary, "Largest drain balance error per call (share)"))
        EXPECT_LE(std::fabs(x), 1e-9);
    for (const char* label : {"Mass balance error for sediment 1", "Mass balance error for sediment 2",
                              "Mass balance error for sediment 3", "Mass conservation error for wash load:",
                              "Mass conservation error for sand load:"}) {
        for (double x : values_after(summary, label)) EXPECT_LE(std::fabs(x), 1e-4) << label;
    }
    const size_t global = summary.find("Global Transport Summaries");
    if (global != std::string::npos) {
        const std::vector<double> contam =
            values_after(summary.substr(global), "Contam mass balance error");
        EXPECT_FALSE(contam.empty());
        for (double x : contam) EXPECT_LE(std::fabs(x), 1e-4);
    }
}

TEST(ExamplesEndToEnd, EveryExampleRunsAsItsDocsSayAndItsBalancesClose) {
    const fs::path examples = PLUVO_EXAMPLES;
    const std::vector<example_row> rows = documented_examples(read_file(std::string(PLUVO_DOCS) + "/examples.md"));

    // Every example folder (one holding a project) has its row, and each row its folder.
    std::set<std::string> documented;
    for (const example_row& r : rows) documented.insert(r.folder);
    EXPECT_EQ(documented.size(), rows.size());
    EXPECT_EQ(documented.count(""), 1u);
    int folders = 0;
    for (const auto& e : fs::directory_iterator(examples)) {
        if (!e.is_directory() || e.path().filename() == "out") continue;
        ++folders;
        EXPECT_EQ(documented.count(e.path().filename().string()), 1u) << e.path();
    }
    EXPECT_EQ(folders + 1, static_cast<int>(rows.size()));

    for (const example_row& r : rows) {
        SCOPED_TRACE("examples/" + r.folder);
        temp_dir dir;
        copy_example(examples / r.folder, dir.path());
        const run_result run = run_pluvo(r.args, dir.path());
        ASSERT_EQ(run.status, 0) << run.out << run.err;

        // Every summary the run wrote (a calibration writes the last trial's).
        int summaries = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
            if (!e.is_regular_file()) continue;
            const std::string text = read_file(e.path().string());
            if (text.find("GLOBAL MASS BALANCE CALCULATIONS") == std::string::npos) continue;
            ++summaries;
            expect_balances_close(e.path().filename().string(), text);
        }
        EXPECT_EQ(summaries, 1);

        // `make run` runs the valley and names its result files, which the run writes in out/.
        if (!r.folder.empty()) continue;
        const std::string make = read_file((examples.parent_path() / "Makefile").string());
        const size_t target = make.find("\nrun:");
        ASSERT_NE(target, std::string::npos);
        const std::string recipe = make.substr(target, make.find("\n\n", target) - target);
        EXPECT_NE(recipe.find("../$(BUILD)/pluvo " + r.args.at(0)), std::string::npos) << recipe;
        EXPECT_NE(recipe.find("results are in examples/out/"), std::string::npos) << recipe;
        const std::regex result_file(R"(([a-z_]+\.(sum|otl|lnd)))");
        int named = 0;
        for (std::sregex_iterator m(recipe.begin(), recipe.end(), result_file), end; m != end; ++m, ++named)
            EXPECT_TRUE(file_exists(dir.file("out/" + (*m)[1].str()))) << (*m)[1];
        EXPECT_GE(named, 2);
    }
}

// What plot_run.py printed for one picture: the number after `label` on the
// line of `picture` (NaN when the line or the number is missing).
double plotted(const std::string& out, const std::string& picture, const std::string& label) {
    for (const std::string& line : split_lines(out)) {
        if (line.find(picture + ":") == std::string::npos) continue;
        const std::vector<double> v = values_after(line, label);
        return v.empty() ? NAN : v[0];
    }
    return NAN;
}

// The pictures of docs/examples.md come from docs/plot_run.py on fresh runs
// of the valley and of the long-term example: the helper reads each run's
// project and files and writes the hydrograph (with the rain, the summary's
// peak and a legend) and the depth map as PNG files. What it draws is what
// the run booked: the peak and its time as the summary reports them, as much
// rain as the summary's precipitation over the watershed (in the long-term
// run too), the map's simulated time as the summary's map output says.
// Skipped where the system's Python has no matplotlib.
TEST(ExamplesEndToEnd, PlotHelperDrawsWhatTheRunsBooked) {
    const std::string python = "/usr/bin/python3";
    if (!fs::exists(python) || run_program(python, {"-c", "import matplotlib"}, ".").status != 0)
        GTEST_SKIP() << "no matplotlib for " << python;
    const fs::path docs = PLUVO_DOCS;
    const std::string page = read_file((docs / "examples.md").string());
    for (const char* picture : {"img/hydrograph.png", "img/depth_map.png", "img/long_term_hydrograph.png"}) {
        EXPECT_NE(page.find(std::string("](") + picture + ")"), std::string::npos) << picture;
        EXPECT_TRUE(fs::exists(docs / picture)) << picture;
    }
    const std::string helper = (docs / "plot_run.py").string();
    auto expect_png = [](const std::string& path) {
        const std::string png = read_file(path);
        EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8)) << path;
        EXPECT_GT(png.size(), 5000u) << path;
    };

    // The valley: 510 cells of 10 m, starting at 00:00 on its first day.
    temp_dir dir;
    copy_example(PLUVO_EXAMPLES, dir.path());
    ASSERT_EQ(run_pluvo({"example.prj"}, dir.path()).status, 0);
    const run_result plot = run_program(python, {helper, "example.prj", "--out", "pictures"}, dir.path());
    ASSERT_EQ(plot.status, 0) << plot.out << plot.err;
    expect_png(dir.file("pictures/hydrograph.png"));
    expect_png(dir.file("pictures/depth_map.png"));
    const std::string summary = read_file(dir.file("out/valley.sum"));
    const double area = 510 * 10.0 * 10.0;   // m2
    EXPECT_NEAR(plotted(plot.out, "hydrograph.png", "outlet peak"),
                number_in_summary(summary, "Event peak discharge (cubic meters per second):"), 5e-5);
    std::smatch at;
    const std::regex clock(R"(date/time of peak discharge:\s+\S+\s+(\d+):(\d+):(\d+))");
    ASSERT_TRUE(std::regex_search(summary, at, clock)) << summary;
    const double peak_minute = std::stoi(at[1]) * 60.0 + std::stoi(at[2]) + std::stoi(at[3]) / 60.0;
    EXPECT_NEAR(plotted(plot.out, "hydrograph.png", " at"), peak_minute, 0.006) << plot.out;
    EXPECT_NEAR(plotted(plot.out, "hydrograph.png", "; rain"),
                1000.0 * number_in_summary(summary, "Total amount of precip=") / area, 0.006);
    // The last map (the default) at the minute the summary gives for it.
    EXPECT_NEAR(plotted(plot.out, "depth_map.png", "water depth after"),
                numbers_after_last(summary, "the last at minute", 1).at(0), 0.006) << plot.out;

    // The long-term example: 90 cells of 100 m, three events of 30 mm (one of
    // them snow), the summary's peak that of the first event.
    temp_dir lt;
    copy_example(fs::path(PLUVO_EXAMPLES) / "long_term", lt.path());
    ASSERT_EQ(run_pluvo({"long_term.prj"}, lt.path()).status, 0);
    const run_result lt_plot =
        run_program(python, {helper, "long_term.prj", "--out", "pictures", "--prefix", "lt_"}, lt.path());
    ASSERT_EQ(lt_plot.status, 0) << lt_plot.out << lt_plot.err;
    expect_png(lt.file("pictures/lt_hydrograph.png"));
    const std::string lt_summary = read_file(lt.file("out/valley.sum"));
    const double lt_rain = 1000.0 * number_in_summary(lt_summary, "Total amount of precip=") / (90 * 1e4);
    EXPECT_NEAR(lt_rain, 90.0, 1e-6);
    EXPECT_NEAR(plotted(lt_plot.out, "lt_hydrograph.png", "; rain"), lt_rain, 0.006) << lt_plot.out;
    EXPECT_NEAR(plotted(lt_plot.out, "lt_hydrograph.png", "outlet peak"),
                number_in_summary(lt_summary, "Event peak discharge (cubic meters per second):"), 5e-5);
    EXPECT_NE(lt_plot.out.find("at 2001-11-06 07:16:30"), std::string::npos) << lt_plot.out;
    EXPECT_NE(lt_summary.find("date/time of peak discharge:              11/6/2001  7:16:30"),
              std::string::npos);

    // A project without the files it names is refused with a message.
    const run_result missing =
        run_program(python, {helper, "example.prj", "--hydrograph", "none.otl"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read the hydrograph none.otl"), std::string::npos) << missing.err;
}

}  // namespace

// A user runs the examples in place (docs/examples.md), which leaves their
// outputs, maps and a lock file in out/: a test's copy of an example holds
// its inputs and an empty out/, so that no test reads an earlier run.
TEST(ExamplesEndToEnd, ACopyOfAnExampleRunInPlaceHoldsItsInputsOnly) {
    temp_dir example;
    write_file(example.file("p.prj"), "PLUVOPROJECT\n");
    fs::create_directories(example.file("out/maps"));
    for (const char* output : {"out/p.sum", "out/p.sum.lock", "out/maps/depth.0001.asc"})
        write_file(example.file(output), "earlier run\n");
    temp_dir copy;
    copy_example_inputs(example.path(), copy.file("case"));
    EXPECT_EQ(read_file(copy.file("case/p.prj")), "PLUVOPROJECT\n");
    ASSERT_TRUE(fs::is_directory(copy.file("case/out")));
    EXPECT_TRUE(fs::is_empty(copy.file("case/out")));
}

// The README counts the examples beside the valley as docs/examples.md lists
// them, and names one process family (items split by ";") for each.
TEST(ExamplesEndToEnd, ReadmeCountsTheOtherExamples) {
    const std::vector<example_row> rows = documented_examples(read_file(std::string(PLUVO_DOCS) + "/examples.md"));
    const std::string readme = read_file(PLUVO_README);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(readme, m,
                                  std::regex(R"(\b([A-Z][a-z]+) more examples, one per process family \(([^)]*)\))")))
        << readme;
    const char* const words[] = {"Zero", "One", "Two", "Three", "Four", "Five", "Six", "Seven", "Eight", "Nine"};
    int said = -1;
    for (int i = 0; i < 10; ++i)
        if (m[1] == words[i]) said = i;
    const int others = static_cast<int>(rows.size()) - 1;
    EXPECT_EQ(said, others) << m[0];
    EXPECT_EQ(count_of(m[2].str(), ";") + 1, others) << m[0];
}

// The infiltration example books what soaks in as infiltration, a loss of
// the surface balance, as its row says: plain Green-Ampt keeps no soil store.
TEST(ExamplesEndToEnd, InfiltrationExampleBooksTheWaterAsItsRowSays) {
    const std::string page = read_file(std::string(PLUVO_DOCS) + "/examples.md");
    const size_t row = page.find("| `examples/infiltration/` |");
    ASSERT_NE(row, std::string::npos);
    const std::string text = page.substr(row, page.find('\n', row) - row);
    EXPECT_NE(text.find("\"Total amount of infiltration\""), std::string::npos) << text;
    EXPECT_EQ(text.find("as soil storage"), std::string::npos) << text;

    temp_dir dir;
    copy_example(fs::path(PLUVO_EXAMPLES) / "infiltration", dir.path());
    const run_result run = run_pluvo({"infiltration.prj"}, dir.path());
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string summary = read_file(dir.file("out/summ.out"));
    const std::vector<double> rain = values_after(summary, "Total amount of precip=");
    const std::vector<double> infil = values_after(summary, "Total amount of infiltration=");
    const std::vector<double> soils = values_after(summary, "Final volume in soils=");
    ASSERT_EQ(rain.size(), 1u) << summary;
    ASSERT_EQ(infil.size(), 1u);
    ASSERT_EQ(soils.size(), 1u);
    // "about three quarters of the rain"
    EXPECT_GT(infil[0], 0.65 * rain[0]);
    EXPECT_LT(infil[0], 0.85 * rain[0]);
    EXPECT_EQ(soils[0], 0.0);
}
