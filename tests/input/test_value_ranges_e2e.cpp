// The ranges of the value-range table, checked by the real program: for
// every number card and every map of real values, a value just outside each
// bound of its row stops the run at start-up with exit status 1, a message
// naming the card (or the map, its row and column) and every file of the
// folder as it was. The cases are generated from the table, and every
// numeric card of the card table must have a row.
#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "card_test_support.h"
#include "fixture.h"
#include "input/cards.h"
#include "input/value_ranges.h"
#include "pluvo_test.h"

using namespace pluvo_test;

namespace {

std::string upper(const char* word) {
    std::string s(word);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The values of `range` just outside it: below its low bound and above its
// high bound (a bound that is open is itself outside). Whole numbers for
// int cards; NaN when the range has no bound.
std::vector<std::string> just_outside(const number_range& r, bool whole) {
    std::vector<std::string> out;
    char text[64];
    const auto step = [](double b) { return std::max(std::fabs(b), 1.0) * 1e-9; };
    if (r.low > -DBL_MAX) {
        const double v = r.low_open ? r.low : (whole ? r.low - 1.0 : r.low - step(r.low));
        std::snprintf(text, sizeof text, whole ? "%.0f" : "%.17g", v);
        out.emplace_back(text);
    }
    if (r.high < DBL_MAX) {
        const double v = r.high_open ? r.high : (whole ? r.high + 1.0 : r.high + step(r.high));
        std::snprintf(text, sizeof text, whole ? "%.0f" : "%.17g", v);
        out.emplace_back(text);
    }
    // No bound: past the int range for a whole number, else not finite.
    if (out.empty()) out.emplace_back(whole ? "2147483648" : "nan");
    return out;
}

// The card table's entry of a keyword.
const card_entry* entry_of(const char* keyword) {
    int count = 0;
    const card_entry* table = card_table(&count);
    for (int i = 0; i < count; ++i) {
        if (std::string(table[i].keyword) == keyword) return &table[i];
    }
    return nullptr;
}

// True for a card whose argument is a number (or may be one).
bool numeric_card(const card_entry& e) {
    switch (e.form) {
        case card_form::number:
        case card_form::partition:
        case card_form::echo:
        case card_form::host_event:
        case card_form::number_or_name:
        case card_form::reten_depth:
            return true;
        case card_form::nutrient:
            return e.group == nutrient_group::ov_init || e.group == nutrient_group::st_init;
        case card_form::action:
            return e.action == card_action::num_threads || e.action == card_action::replace_line;
        default:
            return false;
    }
}

bool whole_card(const card_entry& e) {
    if (e.form == card_form::echo) return e.value != 0;
    if (e.form == card_form::host_event || e.form == card_form::action) return true;
    return e.form == card_form::number && e.field.kind == field_kind::int_value;
}

// The base project: a long-term slope of 2 x 2 cells with Green-Ampt
// redistribution and Penman-Monteith vegetation maps, whose start-up reads
// every map of the table once the card of each is added.
project_file write_base(const std::string& dir) {
    // A day of hourly weather and one rain event in its morning.
    std::string hmet;
    char line[128];
    for (int h = 0; h < 24; ++h) {
        std::snprintf(line, sizeof line, "2001 11 1 %d 29.92 60 40 6 50 300 450\n", h);
        hmet += line;
    }
    write_file(dir + "/hmet.kev", hmet);
    write_file(dir + "/rain.gag", "EVENT e1\nNRGAG 1\nNRPDS 3\nCOORD 10 10\n"
                                  "RATES 2001 11 1 6 0 20.0\nRATES 2001 11 1 7 0 10.0\n"
                                  "RATES 2001 11 1 8 0 0.0\n");
    project_file p;
    write_long_term_slope(dir, 2, 2, 10.0, 1.0, 0.2, 1, "30", p);
    p.card("INF_REDIST").card("SOIL_MOIST_DEPTH", "0.5");
    grid_spec g;
    g.rows = 2;
    g.cols = 2;
    g.north = 20.0;
    write_grid(dir + "/gb.asc", g, [](int, int) { return 0.0; }, 0);
    return p;
}

// Runs the project of the folder and requires a refusal at start-up with
// every text of `messages`, every file of the folder left as it was.
void expect_refused(const std::string& dir, const std::vector<std::string>& messages,
                    const std::string& what) {
    const auto before = folder_files(dir);
    const run_result r = run_pluvo({"p.prj"}, dir);
    const std::string all = r.out + r.err;
    EXPECT_EQ(r.status, 1) << what << "\n" << all;
    for (const std::string& m : messages)
        EXPECT_NE(all.find(m), std::string::npos) << what << ": " << m << "\n" << all;
    EXPECT_EQ(all.find("Running...."), std::string::npos) << what;
    const auto after = folder_files(dir);
    for (const auto& f : before) {
        const auto found = after.find(f.first);
        EXPECT_TRUE(found != after.end() && found->second == f.second) << what << ": " << f.first;
    }
    // Nothing is added but the summary, kept where there was none (it holds the
    // start-up lines and the refusal).
    for (const auto& f : after) {
        if (f.first != "summ.out") {
            EXPECT_EQ(before.count(f.first), 1u) << what << ": " << f.first;
        }
    }
}

// The two-dimensional aquifer under the slope: its maps and cards (the
// boundary codes, all 0, in gb.asc).
const char kAquifer[] = "WATER_TABLE wt.asc\nAQUIFER_BOTTOM ab.asc\nGW_SIMULATION\n"
                        "GW_POROSITY_MAP gp.asc\nGW_HYCOND_MAP gk.asc\nGW_BOUNDFILE gb.asc\n"
                        "GW_RELAX_COEFF 1.2\nGW_TIMESTEP 900\n";

// The maps of the base and of the cards added per map: file name, card line(s),
// and a value inside the range for the maps a case does not break.
struct map_use {
    const char* file;    // the map file the run reads
    const char* cards;   // the cards that make the run read it (none: the base reads it)
    double valid;        // a value inside its range
};
const std::map<std::string, map_use> kMapUses = {
    {"elevation", {"elev.asc", "", 100.0}},
    {"conductivity", {"ks.asc", "", 1.0}},
    {"capillary", {"hc.asc", "", 10.0}},
    {"porosity", {"por.asc", "", 0.45}},
    {"moisture", {"moist.asc", "", 0.2}},
    {"pore_index", {"pi.asc", "", 0.4}},
    {"residual_sat", {"rs.asc", "", 0.05}},
    {"albedo", {"alb.asc", "", 0.2}},
    {"vheight", {"vh.asc", "", 0.12}},
    {"tcoeff", {"tc.asc", "", 0.5}},
    {"canopy", {"can.asc", "", 70.0}},
    {"wilting_point", {"wp.asc", "", 0.08}},
    {"roughness", {"rough.asc", "ROUGHNESS rough.asc\n", 0.05}},
    {"storage_capacity",
     {"sc.asc", "INTERCEPTION\nSTORAGE_CAPACITY sc.asc\nINTERCEPTION_COEFF ic.asc\n", 2.0}},
    {"interception_coeff",
     {"ic.asc", "INTERCEPTION\nSTORAGE_CAPACITY sc.asc\nINTERCEPTION_COEFF ic.asc\n", 0.5}},
    {"reten_depth", {"ret.asc", "RETEN_DEPTH ret.asc\n", 1.0}},
    {"ov_init_depth", {"ovh.asc", "READ_OV_HOTSTART ovh.asc\n", 0.01}},
    {"read_sm_hotstart", {"smh.asc", "READ_SM_HOTSTART smh.asc\n", 0.2}},
    {"init_swe_depth", {"swe.asc", "INIT_SWE_DEPTH swe.asc\n", 0.1}},
    {"area_reduction", {"ar.asc", "AREA_REDUCTION ar.asc\n", 0.5}},
    {"water_table", {"wt.asc", kAquifer, 98.0}},
    {"aquifer_bottom", {"ab.asc", kAquifer, 90.0}},
    {"gw_porosity_map", {"gp.asc", kAquifer, 0.3}},
    {"gw_hycond_map", {"gk.asc", kAquifer, 5.0}},
};

}  // namespace

// Every numeric card has its row, and every row is a card.
TEST(ValueRanges, EveryNumericCardHasARowAndEveryRowIsACard) {
    int count = 0;
    const card_entry* table = card_table(&count);
    for (int i = 0; i < count; ++i) {
        if (numeric_card(table[i])) {
            EXPECT_NE(card_value_range(table[i].keyword), nullptr) << table[i].keyword;
        }
    }
    int rows = 0;
    const value_range_row* r = card_value_ranges(rows);
    std::set<std::string> seen;
    for (int i = 0; i < rows; ++i) {
        const card_entry* e = entry_of(r[i].keyword);
        ASSERT_NE(e, nullptr) << r[i].keyword;
        EXPECT_TRUE(numeric_card(*e)) << r[i].keyword;
        EXPECT_TRUE(seen.insert(r[i].keyword).second) << r[i].keyword << " twice";
    }
    r = map_value_ranges(rows);
    for (int i = 0; i < rows; ++i) {
        EXPECT_NE(entry_of(r[i].keyword), nullptr) << r[i].keyword;
        EXPECT_EQ(kMapUses.count(r[i].keyword), 1u) << r[i].keyword << " has no generated case";
    }
}

// Each number card: the value just below and just above its range, read by
// the project-file reader of the program (in this process: the reader is the
// whole of the start-up a refused card goes through; BadInputProgram runs the
// program on such cards).
class CardRanges : public card_test::ProjectTest {};

TEST_F(CardRanges, ACardValueJustOutsideItsRangeIsRefusedWhereItIsRead) {
    int rows = 0;
    const value_range_row* r = card_value_ranges(rows);
    for (int i = 0; i < rows; ++i) {
        const card_entry* e = entry_of(r[i].keyword);
        ASSERT_NE(e, nullptr);
        for (const std::string& value : just_outside(r[i].range, whole_card(*e))) {
            const std::string before = e->form == card_form::nutrient ? "nutrients\n" : "";
            const card_test::read_result got =
                read_cards(before + upper(r[i].keyword) + " " + value + "\n");
            const std::string line = before.empty() ? "2" : "3";
            // The range's refusal, or the int range's for a whole number past INT_MAX.
            EXPECT_NE(got.out.find("Error: project file " + got.path + ", line " + line +
                                   ": card " + r[i].keyword + " has the value"),
                      std::string::npos)
                << r[i].keyword << " " << value << "\n" << got.out;
            EXPECT_EQ(error_record.code, kErrorPrinted) << r[i].keyword << " " << value;
            card_test::reset_program_state();
        }
    }
}

// Each map of real values: every cell just below, then just above, its range.
TEST(ValueRanges, AMapValueJustOutsideItsRangeIsRefusedAtStartUp) {
    int rows = 0;
    const value_range_row* r = map_value_ranges(rows);
    grid_spec g;
    g.rows = 2;
    g.cols = 2;
    g.cell = 10.0;
    g.north = 20.0;
    for (int i = 0; i < rows; ++i) {
        const auto use = kMapUses.find(r[i].keyword);
        ASSERT_NE(use, kMapUses.end()) << r[i].keyword;
        for (const std::string& value : just_outside(r[i].range, false)) {
            const std::string what = std::string(r[i].keyword) + " " + value;
            temp_dir dir;
            project_file p = write_base(dir.path());
            std::string cards = use->second.cards;
            if (cards.find("ROUGHNESS") != std::string::npos) p.remove("MANNING_N");
            while (!cards.empty()) {
                const std::string line = cards.substr(0, cards.find('\n'));
                cards.erase(0, line.size() + 1);
                const size_t blank = line.find(' ');
                p.card(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
            }
            p.write(dir.file("p.prj"));
            // The maps the cards add, inside their ranges; then the broken one.
            for (const auto& other : kMapUses) {
                if (other.second.cards[0] == '\0' || other.first == r[i].keyword) continue;
                const double v = other.second.valid;
                write_grid(dir.file(other.second.file), g, [v](int, int) { return v; }, 4);
            }
            const double outside = std::stod(value);
            write_file(dir.file(use->second.file),
                       "north: 20\nsouth: 0\neast: 20\nwest: 0\nrows: 2\ncols: 2\n" + value + " " +
                           value + "\n" + value + " " + value + "\n");
            ASSERT_FALSE(in_range(outside, r[i].range)) << what;
            expect_refused(dir.path(),
                           {"Error: map " + std::string(use->second.file) + ", line 7, row 1, "
                            "column 1: the " + r[i].what + " ",
                            " is outside its range: it must be "},
                           what);
        }
    }
}

// The base project with every map inside its range runs.
TEST(ValueRanges, TheBaseWithEveryMapInsideItsRangeStarts) {
    temp_dir dir;
    project_file p = write_base(dir.path());
    grid_spec g;
    g.rows = 2;
    g.cols = 2;
    g.north = 20.0;
    std::set<std::string> added;
    p.remove("MANNING_N");
    for (const auto& m : kMapUses) {
        if (m.second.cards[0] == '\0') continue;
        write_grid(dir.file(m.second.file), g, [&](int, int) { return m.second.valid; }, 4);
        std::string cards = m.second.cards;
        while (!cards.empty()) {
            const std::string line = cards.substr(0, cards.find('\n'));
            cards.erase(0, line.size() + 1);
            if (!added.insert(line).second) continue;
            const size_t blank = line.find(' ');
            p.card(line.substr(0, blank), blank == std::string::npos ? "" : line.substr(blank + 1));
        }
    }
    p.remove("TOT_TIME").card("TOT_TIME", "60");
    p.write(dir.file("p.prj"));
    const run_result r = run_pluvo({"p.prj"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}
