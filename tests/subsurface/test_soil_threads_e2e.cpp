// The long-term soil, evapotranspiration, redistribution and snow loops on
// the threads: a channelled valley of the long-term family with a
// redistribution soil and a temperature-index pack in cold records (its
// storms run off, its profiles redistribute in the recessions, the pack
// melts), run with every loop on the threads (PLUVO_PARALLEL_CELLS=1) on 1,
// 3 and 8 threads: every file the runs write is the same byte for byte (the
// summary but for its wall times, and the log of run times).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "long_term_family.h"
#include "pluvo_test.h"
#include "valley.h"

using namespace pluvo_test;

namespace {

// Every file of the folder after a run of the member on `threads` threads,
// by name (inputs too: a run must leave them as they were).
std::map<std::string, std::string> run_files(const long_term_member& m, int threads) {
    temp_dir dir;
    write_long_term_member(dir.path(), m, 60.0, threads).write(dir.file("lt.prj"));
    const run_result r = run_pluvo({"lt.prj"}, dir.path(), "", {parallel_from_cells_env(1)});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        if (name == "lt.prj" || name == "out_time.out") continue;   // its thread count; the run's wall time
        const std::string text = read_file(entry.path().string());
        files[name] = name == "lt.sum" ? without_timing(text) : text;
    }
    return files;
}

}  // namespace

TEST(SoilThreads, EveryFileIsTheSameOnOneThreeAndEightThreads) {
    long_term_member m = runoff_valley(family_soil::redistribution, family_snow::temperature_index, true, false);
    m.days = 2;   // the first storm and its recession
    std::vector<family_rain> first;
    for (const family_rain& r : m.rain)
        if (r.day < 2) first.push_back(r);
    m.rain = first;
    const std::map<std::string, std::string> one = run_files(m, 1);
    ASSERT_TRUE(one.count("lt.sum") && one.count("lt.otl") && one.count("evap_out")) << one.size();
    EXPECT_NE(one.at("lt.sum").find("Long-term volumes (m3):"), std::string::npos);
    for (int threads : {3, 8}) {
        SCOPED_TRACE(threads);
        const std::map<std::string, std::string> many = run_files(m, threads);
        ASSERT_EQ(many.size(), one.size());
        for (const auto& [name, text] : one) {
            ASSERT_TRUE(many.count(name)) << name;
            EXPECT_TRUE(many.at(name) == text) << name << " differs";
        }
    }
}
