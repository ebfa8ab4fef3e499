// The documentation keeps up with the code: every keyword of the card table
// has its place in the user guide's card tables, and every file of docs/ and
// examples/ that README.md and the docs name exists (outputs of a run, in an
// out/ folder, aside).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "hydromet/hmet_formats.h"
#include "input/cards.h"
#include "input/output_names.h"
#include "input/value_ranges.h"
#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

std::string upper(const char* word) {
    std::string s(word);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

TEST(UserGuide, EveryCardKeywordHasItsPlaceInTheCardTables) {
    const std::string guide = read_file(std::string(PLUVO_DOCS) + "/user-guide.md");
    const size_t tables = guide.find("## Cards by process");
    ASSERT_NE(tables, std::string::npos);
    const std::string cards = guide.substr(tables);
    int count = 0;
    const card_entry* table = card_table(&count);
    ASSERT_GT(count, 400);
    for (int i = 0; i < count; ++i) {
        const card_entry& e = table[i];
        EXPECT_NE(cards.find("`" + upper(e.keyword) + "`"), std::string::npos) << e.keyword;
        for (const char* synonym : e.synonyms) {
            if (synonym == nullptr) continue;
            EXPECT_NE(cards.find("`" + upper(synonym) + "`"), std::string::npos) << synonym;
        }
    }
}

// The guide's table of hydromet units gives, for every field, the unit in
// which each of the four layouts is read and the model's unit.
TEST(UserGuide, HydrometUnitsTableMatchesTheReaders) {
    const std::string guide = read_file(std::string(PLUVO_DOCS) + "/user-guide.md");
    const char* const fields[kHmetElements] = {"pressure",    "relative humidity", "sky cover",
                                               "wind speed",  "temperature",       "direct radiation",
                                               "global radiation"};
    const hmet_format formats[4] = {hmet_format::kev, hmet_format::grid, hmet_format::samson,
                                    hmet_format::surfaways};
    for (int e = 0; e < kHmetElements; ++e) {
        std::string row = std::string("| ") + fields[e] + " |";
        for (hmet_format f : formats) row += std::string(" ") + hmet_file_unit(f, e) + " |";
        row += std::string(" ") + hmet_model_unit(e) + " |";
        EXPECT_NE(guide.find(row), std::string::npos) << row;
    }
}

// docs/outputs.md explains every file a run can write: each output card of
// the output check's table and each file the program names itself; and the
// README's first run points there for the files it does not describe.
TEST(UserGuide, OutputsPageExplainsEveryOutputCardAndFixedFile) {
    const std::string outputs = read_file(std::string(PLUVO_DOCS) + "/outputs.md");
    const size_t every = outputs.find("## Every file a run can write");
    ASSERT_NE(every, std::string::npos);
    // The names in the first cell of each table row of that section.
    std::string first_cells;
    std::istringstream lines(outputs.substr(every));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("| ", 0) == 0) first_cells += line.substr(0, line.find(" |", 1)) + "\n";
    const std::vector<std::string> cards = output_card_keywords();
    ASSERT_GT(cards.size(), 60u);
    for (const std::string& card : cards)
        EXPECT_NE(first_cells.find("`" + upper(card.c_str()) + "`"), std::string::npos) << card;
    const std::vector<std::string> fixed = fixed_output_names();
    ASSERT_GE(fixed.size(), 10u);
    for (const std::string& name : fixed)
        EXPECT_NE(first_cells.find("`" + name + "`"), std::string::npos) << name;
    const std::string readme = read_file(PLUVO_README);
    const std::string first_run = readme.substr(readme.find("## A first run"));
    for (const char* name : {"maskmap", "short_links.out", "bad_thalweg.out", "out_time.out"})
        EXPECT_NE(first_run.find(name), std::string::npos) << name;
    EXPECT_NE(first_run.find("\"Every file a run can write\" in `docs/outputs.md`"), std::string::npos);
}

TEST(UserGuide, FilesTheDocsNameExist) {
    const fs::path root = fs::path(PLUVO_README).parent_path();
    std::vector<fs::path> pages = {root / "README.md"};
    for (const auto& e : fs::directory_iterator(root / "docs"))
        if (e.path().extension() == ".md") pages.push_back(e.path());
    ASSERT_GE(pages.size(), 8u);
    const std::regex named(R"(`((docs|examples)/[A-Za-z0-9_./-]*)`)");
    int names = 0;
    for (const fs::path& page : pages) {
        const std::string text = read_file(page.string());
        for (std::sregex_iterator m(text.begin(), text.end(), named), end; m != end; ++m) {
            const std::string name = (*m)[1].str();
            if (name.find("/out/") != std::string::npos) continue;   // what a run writes
            ++names;
            EXPECT_TRUE(fs::exists(root / name)) << page.filename() << ": " << name;
        }
    }
    EXPECT_GT(names, 20);
}

}  // namespace

// docs/limits.md prints the value-range table: a row per number card and per
// map, each with the value, unit and range of the program's table, and no
// row the table does not have.
TEST(UserGuide, LimitsPagePrintsTheValueRangeTable) {
    const std::string limits = read_file(std::string(PLUVO_DOCS) + "/limits.md");
    const size_t from = limits.find("## Ranges of cards and maps");
    ASSERT_NE(from, std::string::npos);
    const size_t to = limits.find("\n## ", from + 1);
    const std::string section = limits.substr(from, to - from);
    std::set<std::string> expected;
    for (const bool maps : {false, true}) {
        int count = 0;
        const value_range_row* rows = maps ? map_value_ranges(count) : card_value_ranges(count);
        for (int i = 0; i < count; ++i) {
            char rule[200];
            describe_range(rows[i].range, rule, sizeof rule);
            const std::string row = "| `" + upper(rows[i].keyword) + "` | " + rows[i].what +
                                    " | " + rows[i].unit + " | " + rule + " |";
            EXPECT_NE(section.find(row + "\n"), std::string::npos) << row;
            expected.insert(row);
        }
    }
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) == 0) {
            EXPECT_EQ(expected.count(line), 1u) << line;
        }
    }
}
