// The solve of one line of stiff faces (overland/laws/line_solve.h), which
// the separate ADE loops and the one pass share: the changes it returns
// satisfy the tridiagonal system of the line, fixed cells keep their depth,
// a sink couples to its cell, and the faces it corrects carry exactly the
// changes (no water made or lost along the line).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>

#include <vector>

#include "overland/laws/line_solve.h"

namespace {

struct line_case {
    const char* name;
    std::vector<double> k;      // conductance of each cell's face to the next, m2/s (last 0)
    std::vector<double> rhs;    // explicit depth change of each cell, m
    std::vector<double> sink;   // c2 D of each cell (0: none)
    std::vector<bool> fixed;    // cells that keep their depth
    double c2;                  // sub-step / cell area, s/m2
};

// Cells are numbered 10, 11, ... so that a mix-up of a cell and its place
// in the line shows.
constexpr int kFirstCell = 10;

const line_case kCases[] = {
    {"one_cell", {0.0}, {0.3}, {0.0}, {false}, 0.1},
    {"two_cells", {2.0, 0.0}, {0.05, -0.02}, {0.0, 0.0}, {false, false}, 0.5},
    {"five_cells_uneven", {1.0, 40.0, 0.3, 7.0, 0.0}, {0.01, -0.2, 0.0, 0.05, 0.1},
     {0.0, 0.0, 0.0, 0.0, 0.0}, {false, false, false, false, false}, 0.02},
    {"held_cell_inside", {3.0, 3.0, 3.0, 0.0}, {0.1, 0.1, 0.1, -0.3},
     {0.0, 0.0, 0.0, 0.0}, {false, true, false, false}, 0.25},
    {"sink_at_the_end", {5.0, 5.0, 0.0}, {0.02, 0.01, -0.04}, {0.0, 0.0, 0.8},
     {false, false, false}, 0.1},
    {"stiffest_coupling", {1e15, 1e15, 0.0}, {0.2, 0.0, -0.1}, {0.0, 0.0, 0.0},
     {false, false, false}, 1.0},
};

void PrintTo(const line_case& c, std::ostream* os) {
    *os << c.name;
}

class LineSolve : public ::testing::TestWithParam<line_case> {};

TEST_P(LineSolve, ChangesSolveTheLineAndTheFacesCarryThem) {
    const line_case& t = GetParam();
    const std::size_t m = t.k.size();
    overland_laws::line_work w;
    for (std::size_t i = 0; i < m; ++i) {
        w.cell.push_back(kFirstCell + static_cast<int>(i));
        w.k.push_back(t.k[i]);
    }
    const auto at = [](int c) { return static_cast<std::size_t>(c - kFirstCell); };
    const auto fixed = [&](int c) { return static_cast<bool>(t.fixed[at(c)]); };
    const auto rhs = [&](int c) { return t.rhs[at(c)]; };
    const auto sink = [&](int c) { return t.sink[at(c)]; };
    std::vector<double> q(kFirstCell + m + 1, 0.0);   // faces before: 0, so q holds the corrections
    std::map<int, double> d;
    overland_laws::solve_line(w, t.c2, fixed, rhs, sink, q.data(),
                              [&d](int c, double change) { d[c] = change; });

    ASSERT_EQ(d.size(), m);
    for (std::size_t i = 0; i < m; ++i) {
        const int c = kFirstCell + static_cast<int>(i);
        const double di = d[c];
        if (t.fixed[i]) {
            EXPECT_EQ(di, 0.0) << c;
            continue;
        }
        // Row i: (1 + a + e + s) d_i - a d_(i-1) - e d_(i+1) = rhs_i.
        const double a = i > 0 ? t.c2 * t.k[i - 1] : 0.0;
        const double e = t.c2 * t.k[i];
        const double before = i > 0 ? d[c - 1] : 0.0;
        const double after = i + 1 < m ? d[c + 1] : 0.0;
        const double lhs = (1.0 + a + e + t.sink[i]) * di - a * before - e * after;
        const double scale = std::fabs(t.rhs[i]) + (1.0 + a + e) * std::fabs(di) + 1e-300;
        EXPECT_NEAR(lhs, t.rhs[i], 1e-12 * scale) << "row of cell " << c;
        // Each cell's change is its explicit change, what the corrected faces
        // of the line bring (upstream face in, own face out) and its sink.
        const double in = i > 0 ? q[static_cast<std::size_t>(c - 1)] : 0.0;
        const double out = q[static_cast<std::size_t>(c)];
        const double balance = t.rhs[i] + t.c2 * (in - out) - t.sink[i] * di;
        EXPECT_NEAR(di, balance, 1e-12 * scale) << "balance of cell " << c;
    }
    // The last cell's face leads out of the line: never corrected.
    EXPECT_EQ(q[kFirstCell + m - 1], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineSolve, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<line_case>& i) {
                             return std::string(i.param.name);
                         });

}  // namespace
