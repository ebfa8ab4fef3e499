// Thresholds of the parallel loops: the defaults, the value of
// PLUVO_PARALLEL_CELLS, and an override seen by the loops' own threshold.
#include <gtest/gtest.h>

#include "core/parallel.h"
#include "pluvo_test.h"

TEST(ParallelThresholds, TextOfTheVariable) {
    struct text_case {
        const char* text;
        int cells;   // expected thresholds, 0 for the defaults
    };
    // Only whole positive decimal numbers that fit an int are taken: "99999999999" overflows and
    // "1e5" or "12x" carry other characters, so they leave the defaults, while "2147483647" is the
    // largest int and is kept.
    const text_case cases[] = {
        {nullptr, 0}, {"", 0},      {"abc", 0},  {"0", 0},          {"-5", 0},
        {"12x", 0},   {"1e5", 0},   {"99999999999", 0},             {"1", 1},
        {"50000", 50000},           {"2147483647", 2147483647},
    };
    for (const text_case& c : cases) {
        const parallel_thresholds t = thresholds_from_text(c.text);
        const char* shown = c.text != nullptr ? c.text : "(unset)";
        // A zero in the case means each loop kind keeps its own default, which can differ from the
        // others; a taken number sets all four alike.
        EXPECT_EQ(t.light, c.cells != 0 ? c.cells : kDefaultParallelCells) << shown;
        EXPECT_EQ(t.overland, c.cells != 0 ? c.cells : kDefaultParallelOverlandCells) << shown;
        EXPECT_EQ(t.medium, c.cells != 0 ? c.cells : kDefaultParallelMediumCells) << shown;
        EXPECT_EQ(t.heavy, c.cells != 0 ? c.cells : kDefaultParallelHeavyCells) << shown;
    }
}

TEST(ParallelThresholds, OverrideReachesTheLightLoopsAndIsUndone) {
    // The values are saved before the override, so the check after the scope compares against
    // whatever the process had, not the built-in defaults.
    const int before = kParallelCells;
    const int overland_before = parallel_cells().overland;
    const int heavy_before = kParallelHeavyCells;
    {
        // The guard sets every threshold for its lifetime; its destruction at the closing brace
        // must restore the values saved above.
        const pluvo_test::parallel_from_cells parallel(777);
        EXPECT_EQ(kParallelCells, 777);
        EXPECT_EQ(parallel_cells().overland, 777);
        EXPECT_EQ(kParallelMediumCells, 777);
        EXPECT_EQ(kParallelHeavyCells, 777);
    }
    EXPECT_EQ(kParallelCells, before);
    EXPECT_EQ(parallel_cells().overland, overland_before);
    EXPECT_EQ(kParallelHeavyCells, heavy_before);
}
