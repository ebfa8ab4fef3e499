// The water ledger: a balance sums its terms as its lists write them (brackets
// first, to the bit); a term a balance counts that no line of a report prints
// is listed after the report, so none goes missing; a line that prints a term
// never booked is a fault. The run summary and the event report follow it: a
// term of their balances their layouts do not name comes out after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "core/file_object.h"
#include "output/event_report.h"
#include "output/run_summary.h"
#include "output/water_books.h"
#include "output/water_ledger.h"
#include "output_test_support.h"
#include "pluvo_test.h"

using output_test::run_state_owner;
using pluvo_test::count_of;
using pluvo_test::read_file;
using pluvo_test::temp_dir;

namespace {

// A ledger of three inputs and an output named a, b, c, d, booked with `v`.
struct four_terms {
    water_ledger w;
    int a, b, c, d;
    explicit four_terms(const double v[4]) {
        a = w.add_term("a", ledger_kind::input);
        b = w.add_term("b", ledger_kind::input);
        c = w.add_term("c", ledger_kind::input);
        d = w.add_term("d", ledger_kind::output);
        w.book(a, v[0]);
        w.book(b, v[1]);
        w.book(c, v[2]);
        w.book(d, v[3]);
    }
};

// What a ledger prints after a report, as text.
std::string unreported_text(water_ledger& w) {
    temp_dir dir;
    file_object f;
    output_test::open_on(f, dir.file("out"));
    w.write_unreported(f, "others:\n", "%8.2lf");
    close_file_object(f);
    return read_file(dir.file("out"));
}

}  // namespace

// Brackets are summed first and signs taken as written: the sums are those of
// the expressions, bit for bit, on values where the grouping moves the last bits.
TEST(WaterLedger, BracketsAndSignsSumAsWritten) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> exponent(-3.0, 16.0), sign(-1.0, 1.0);
    for (int k = 0; k < 200; ++k) {
        double v[4];
        for (double& x : v) x = std::pow(10.0, exponent(random)) * sign(random);
        four_terms t(v);
        ledger_list plain, bracket, negative;
        plain.add(t.a).add(t.b).add(t.c, -1).add(t.d);
        bracket.add(t.a).open().add(t.b).add(t.c, -1).close().add(t.d);
        negative.add(t.a).open(-1).add(t.b).add(t.c).close().add(t.d, -1);
        EXPECT_EQ(t.w.sum(plain), v[0] + v[1] - v[2] + v[3]);
        EXPECT_EQ(t.w.sum(bracket), v[0] + (v[1] - v[2]) + v[3]);
        EXPECT_EQ(t.w.sum(negative), v[0] - (v[1] + v[2]) - v[3]);
    }
    // A storage adds its start or its end as the list takes it.
    water_ledger w;
    const int store = w.add_term("store", ledger_kind::storage);
    w.book_storage(store, 2.0, 5.0);
    ledger_list change;
    change.add(store).add_start(store, -1);
    EXPECT_EQ(w.sum(change), 3.0);
}

// A term planted in a balance that no report line prints is listed after the
// report, once, with its kind and unit; a term of 0 adds nothing and is not.
TEST(WaterLedger, ATermABalanceCountsAndNoLinePrintsIsListedAfterTheReport) {
    const double v[4] = {10.0, 5.0, 0.0, 12.0};
    four_terms t(v);
    ledger_list in, out;
    in.add(t.a).add(t.b).add(t.c);
    out.add(t.d);
    EXPECT_EQ(t.w.sum(in) - t.w.sum(out), 3.0);
    t.w.take(t.a);   // the report's own lines print a and d, not b (planted) nor c
    t.w.take(t.d);
    const auto missing = t.w.unreported();
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_EQ(missing[0].first, t.b);
    EXPECT_EQ(unreported_text(t.w), "others:\n  b (input):     5.00 m3\n");
    // Printed once: nothing is missing afterwards.
    EXPECT_EQ(unreported_text(t.w), "");
    EXPECT_TRUE(t.w.unreported().empty());
    EXPECT_TRUE(t.w.faults().empty());
}

// The other way: a report line of a term that was never booked reads 0 and
// is a fault naming the term; so is a term number the ledger does not have.
TEST(WaterLedger, AReportLineOfATermNeverBookedIsAFault) {
    water_ledger w;
    const int booked = w.add_term("booked", ledger_kind::input);
    const int forgotten = w.add_term("forgotten", ledger_kind::output);
    w.book(booked, 1.0);
    EXPECT_EQ(w.take(booked), 1.0);
    EXPECT_TRUE(w.faults().empty());
    EXPECT_EQ(w.take(forgotten), 0.0);
    EXPECT_EQ(w.take(forgotten), 0.0);
    ASSERT_EQ(w.faults().size(), 1u);
    EXPECT_EQ(w.faults()[0], "forgotten");
    EXPECT_EQ(w.take(99), 0.0);
    EXPECT_EQ(w.faults().size(), 2u);
    // Cleared with the values: the next booking starts clean.
    w.clear();
    EXPECT_TRUE(w.faults().empty());
}

// The run summary and the event report: every term is booked, every line
// prints a booked term, and a term of their balances that their layouts do
// not name (the water an overland scheme created) comes out after them.
TEST(WaterBooks, TheReportsListATermOfTheirBalancesTheirLinesDoNotName) {
    for (double created : {0.0, 3.0}) {
        SCOPED_TRACE(created);
        temp_dir dir;
        run_state_owner owner;
        run_state& rs = *owner;
        output_test::set_small_grid(rs);
        rs.vol_precip = 1000.0;
        rs.vol_discharge = 1003.0;
        rs.vol_ov_depth_clip = created;
        rs.event_index = 1;
        rs.chan_explic = 1;
        rs.event_rain_volume = 1000.0;
        rs.event_outflow_total = 1003.0;
        rs.event_vol_ov_depth_clip = created;
        output_test::open_on(rs.summary_file, dir.file("summary"));
        book_event_water(rs);
        write_event_summary(rs);
        write_run_summary(rs);
        close_file_object(rs.summary_file);
        const std::string text = read_file(dir.file("summary"));
        EXPECT_TRUE(rs.run_water.faults().empty());
        EXPECT_TRUE(rs.event_water.faults().empty());
        EXPECT_TRUE(rs.run_water.unreported().empty());
        EXPECT_TRUE(rs.event_water.unreported().empty());
        const std::string run_line = "\nOther terms of the balance (m3):\n"
                                     "  water the overland scheme created (depths raised to zero) (input):"
                                     "           3.00 m3\n";
        const std::string event_line = "other terms of the event's balance (cu. m):\n"
                                       "  water the overland scheme created (depths raised to zero) (input):"
                                       "              3.0 m3\n";
        EXPECT_EQ(count_of(text, run_line), created > 0.0 ? 1 : 0) << text;
        EXPECT_EQ(count_of(text, event_line), created > 0.0 ? 1 : 0) << text;
        // With the term the balances close; without it they would not.
        EXPECT_NEAR(rs.overall_mass_balance_error, created > 0.0 ? 0.0 : -0.3, 1e-12);
        EXPECT_NEAR(rs.event_mass_error, created > 0.0 ? 0.0 : -0.003, 1e-12);
    }
}

// Every volume the processes keep in the run state (a member named vol_* or
// event_vol_*) is a term of the water books, booked in
// src/output/water_books.cpp, or one of the few that are not water terms: a
// volume a process starts keeping reaches the balances and the reports, or
// this test names it.
TEST(WaterBooks, EveryVolumeOfTheStateIsATermOfTheBooks) {
    const std::string root = std::string(PLUVO_DOCS) + "/..";
    const std::string books = read_file(root + "/src/output/water_books.cpp");
    // Not water terms: sums of terms the books hold, the hourly report's
    // previous values, and a map switch.
    const std::vector<std::string> not_terms = {"vol_bc_gain_total", "vol_bc_loss_total", "vol_evaporation_last",
                                                "vol_infiltration_last", "vol_sed_susp"};
    int volumes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root + "/src")) {
        const std::string header = e.path().string();
        if (header.size() < 8 || header.compare(header.size() - 8, 8, "_state.h") != 0) continue;
        const std::string text = read_file(header);
        ASSERT_FALSE(text.empty()) << header;
        const std::regex member(R"(\b((event_)?vol_[a-z0-9_]+)\s*=)");
        for (std::sregex_iterator m(text.begin(), text.end(), member), end; m != end; ++m) {
            const std::string name = (*m)[1];
            ++volumes;
            if (std::find(not_terms.begin(), not_terms.end(), name) != not_terms.end()) continue;
            EXPECT_TRUE(std::regex_search(books, std::regex("rs\\." + name + "\\b")))
                << header << ": " << name << " is booked in no water book";
        }
    }
    EXPECT_GT(volumes, 80);
}
