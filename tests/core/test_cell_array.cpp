// The per-cell array: the values a std::vector holds after the same calls,
// whether its loops run on one thread or are split among eight; and the two
// views (cell_span, cell_target) that take either kind of array.
#include <gtest/gtest.h>
#include <omp.h>

#include <functional>
#include <string>
#include <vector>

#include "core/cell_array.h"
#include "pluvo_test.h"

namespace {

// One call made on both arrays.
struct call_case {
    const char* name;
    std::function<void(cell_array<double>&)> on_cells;
    std::function<void(std::vector<double>&)> on_vector;
};

// The same call on either kind of array.
template <class F>
call_case both(const char* name, F f) {
    return {name, [f](cell_array<double>& a) { f(a); }, [f](std::vector<double>& v) { f(v); }};
}

void expect_same(const cell_array<double>& a, const std::vector<double>& v, const std::string& at) {
    ASSERT_EQ(a.size(), v.size()) << at;
    for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(a[i], v[i]) << at << ", slot " << i;
}

}  // namespace

TEST(CellArray, HoldsWhatAVectorHoldsAfterTheSameCalls) {
    const int big = 5003;   // above the threshold below: the loops run on the threads
    const std::vector<call_case> calls = {
        both("assign", [big](auto& a) { a.assign(big + 1, 2.5); }),
        both("write slots", [](auto& a) {
            for (size_t i = 0; i < a.size(); i += 7) a[i] = 0.5 * static_cast<double>(i);
        }),
        both("grow", [big](auto& a) { a.resize(3 * big, -1.0); }),
        both("shrink", [](auto& a) { a.resize(17); }),
        both("grow again, new slots zero", [big](auto& a) { a.resize(2 * big); }),
        both("clear and refill", [](auto& a) {
            a.clear();
            a.resize(40, 3.0);
        }),
        both("fit", [](auto& a) { a.shrink_to_fit(); }),
        both("list", [](auto& a) { a = {1.0, 2.0, 3.0}; }),
        both("none", [](auto& a) { a.assign(0, 1.0); }),
        both("one", [](auto& a) { a.assign(1, 4.0); }),
    };
    const pluvo_test::parallel_from_cells parallel(64);
    const int saved = omp_get_max_threads();
    for (int threads : {1, 8}) {
        omp_set_num_threads(threads);
        cell_array<double> cells;
        std::vector<double> vector;
        for (const call_case& c : calls) {
            c.on_cells(cells);
            c.on_vector(vector);
            const std::string at = std::string(c.name) + ", " + std::to_string(threads) + " threads";
            expect_same(cells, vector, at);
            EXPECT_GE(cells.capacity(), cells.size()) << at;
            // Copies, moves and a copy of a vector hold the same values.
            const cell_array<double> copy(cells);
            expect_same(copy, vector, at + ", copy");
            cell_array<double> assigned;
            assigned = copy;
            expect_same(assigned, vector, at + ", assigned copy");
            const cell_array<double> moved(std::move(assigned));
            expect_same(moved, vector, at + ", moved");
            EXPECT_TRUE(assigned.empty()) << at;
            expect_same(cell_array<double>(vector), vector, at + ", from the vector");
            EXPECT_TRUE(copy == moved) << at;
        }
    }
    omp_set_num_threads(saved);
}

TEST(CellArray, SpanAndTargetTakeEitherKind) {
    cell_array<int> cells(4, 7);
    std::vector<int> vector(4, 7);
    for (const cell_span<int> s : {cell_span<int>(cells), cell_span<int>(vector)}) {
        ASSERT_EQ(s.size(), 4u);
        s[2] = 9;
    }
    const cell_array<int>& read_cells = cells;
    const cell_span<const int> seen(read_cells);
    EXPECT_EQ(seen[2], 9);
    EXPECT_EQ(vector[2], 9);

    // A target grows and fills the array it names, and names none when empty.
    for (const cell_target<int> t : {cell_target<int>(cells), cell_target<int>(&vector)}) {
        ASSERT_TRUE(static_cast<bool>(t));
        t.resize(6, 1);
        EXPECT_EQ(t.size(), 6u);
        EXPECT_EQ(t[2], 9);
        EXPECT_EQ(t[5], 1);
        t.assign(2, 3);
        EXPECT_EQ(t.size(), 2u);
        EXPECT_EQ(t.data()[1], 3);
    }
    EXPECT_EQ(cells.size(), 2u);
    EXPECT_EQ(vector.size(), 2u);
    const cell_target<int> none(nullptr);
    EXPECT_FALSE(static_cast<bool>(none));
    none.resize(5, 1);   // names no array: nothing happens
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.data(), nullptr);
}
