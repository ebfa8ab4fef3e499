// Large maps are read from memory by the threads (input/map_body.h). For
// every map, good or not, they must end as the reading from the stream ends:
// the same messages and warnings, the same verdict, the stream left at the
// same place and, for a map that is read, the same values stored (a refused
// map stops the run; the threads may have stored the values of rows after
// the refused one). Each case is read twice, once with
// the memory route taken (threshold 1 cell, eight threads, so that the
// threads' shares of the text cut through values and lines) and once with
// the stream alone.
#include <gtest/gtest.h>
#include <omp.h>

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "core/alloc.h"
#include "core/file_object.h"
#include "grid_test_support.h"
#include "input/grid.h"
#include "input/map_reader.h"
#include "input/table_loader.h"
#include "pluvo_test.h"

namespace {

using grid_test::map_text;

// The 4 x 5 mask of 15 cells the cases read against.
const std::vector<std::vector<int>> kMask = {
    {1, 1, 0, 1, 1}, {0, 1, 1, 1, 0}, {1, 1, 1, 0, 1}, {0, 1, 1, 1, 1}};
// kCells must match the ones in kMask, 4 + 3 + 4 + 4 = 15; it is also the default size of a case's
// per-cell target.
constexpr int kRows = 4, kCols = 5, kCells = 15;

// The result of one read, gathered so that the stream route and the memory route can be compared
// with a single EXPECT_EQ.
struct outcome {
    bool ok = false;
    std::string out;
    std::vector<double> reals;
    std::vector<int> ids;
    std::vector<int> grid;   // the integer grid, row by row
    int code = 0, stop = 0;
    long position = -1;      // where the stream stood after the read, bytes
    // Messages, error code, stop flag and stream position always count, but the stored arrays
    // count only when the map was read: a refused map may leave different partial values on each
    // route.
    bool operator==(const outcome& o) const {
        return ok == o.ok && out == o.out && code == o.code && stop == o.stop &&
               position == o.position &&
               (!ok || (reals == o.reals && ids == o.ids && grid == o.grid));
    }
};

// Googletest calls this to print an outcome when a comparison fails, so the report shows the
// verdict, code, position and console text.
void PrintTo(const outcome& o, std::ostream* os) {
    *os << (o.ok ? "read" : "refused") << ", code " << o.code << ", at " << o.position
        << ", console:\n"
        << o.out;
}

// One map file and the way it is read; the defaults give a numbered mask, a target that fits all
// 15 cells, and no field check.
struct map_case {
    const char* name;
    std::string text;       // the whole map file
    // One of kMapCellReals, kMapSecondReals, kMapGridInts or kMapCellIds; the kind decides which
    // of the target arrays read() passes.
    int kind;
    bool numbered = true;   // the mask holds the cell numbers (else 0 and 1)
    int target = kCells;    // cells the per-cell array holds
    bool field = false;     // values must lie in 0 .. 50
};

// Each case is read on both routes, each time with a freshly built mask.
class MapMemoryTest : public grid_test::GridTest {
protected:
    // Builds the mask, writes the case file, and reads it with a new file object, then collects
    // everything into an outcome and restores the thread count.
    outcome read(const map_case& c, bool memory) {
        // A threshold of 1 cell sends every map of this size through the memory route; INT_MAX
        // keeps the read on the stream alone.
        const pluvo_test::parallel_from_cells threshold(memory ? 1 : INT_MAX);
        // The thread count is saved before it is set to 8 and put back at the end of read(), so
        // later tests keep their own count.
        const int saved = omp_get_max_threads();
        omp_set_num_threads(8);
        int** mask = nullptr;
        // Rows and columns run from 0 to rows+1 and cols+1, so the border around the cells is
        // allocated too, and later copied into the outcome.
        alloc_int_2d(mask, kRows + 1, kCols + 1, "mask");
        for (int i = 1; i <= kRows; ++i)
            for (int j = 1; j <= kCols; ++j) mask[i][j] = kMask[i - 1][j - 1];
        // With numbered false the mask stays 0 and 1, which is the "mask of ones" case.
        if (c.numbered) number_mask_cells(mask, kRows, kCols);
        const std::string path = write("case.map", c.text);
        // The range 0 to 50 lets the good rows (1 to 20) pass, but refuses 99 in the real case and
        // -3 in the grid case.
        static const number_field kField{"probe value", closed_range(0.0, 50.0)};
        // The target gets one slot more than its cells, and the filler -1 marks slots that were
        // never written; a target of 9 or 10 leaves too few slots for the 15 mask cells, so the
        // read is refused.
        cell_array<double> reals(static_cast<size_t>(c.target) + 1, -1.0);
        std::vector<int> ids(static_cast<size_t>(c.target) + 1, -1);
        outcome o;
        // The error record is cleared so that code and stop come from this read alone.
        error_record = error_info{};
        file_object f;
        EXPECT_TRUE(open_file_named(f, path.c_str(), "r"));
        double north, south, east, west;
        int rows, cols;
        o.out = console([&] {
            // The same reals vector goes into the first-array slot for kMapCellReals and into the
            // second for kMapSecondReals; ids are always passed.
            o.ok = read_map_file(f, path.c_str(), c.kind, north, south, east, west, rows, cols,
                                 mask, c.kind == kMapCellReals ? &reals : nullptr,
                                 c.kind == kMapSecondReals ? &reals : nullptr, &ids, kRows, kCols,
                                 c.field ? &kField : nullptr);
        });
        // The position is taken before the file is closed, so both routes must leave the stream at
        // the same byte.
        o.position = std::ftell(f.handle);
        close_file_object(f);
        o.reals.assign(reals.begin(), reals.end());
        o.ids = ids;
        // The copy includes the border row and column, so a write outside the cells would show up
        // as a difference.
        for (int i = 0; i <= kRows + 1; ++i)
            for (int j = 0; j <= kCols + 1; ++j) o.grid.push_back(mask[i][j]);
        o.code = error_record.code;
        o.stop = error_record.stop;
        free_block_2d(mask);
        omp_set_num_threads(saved);
        return o;
    }

    // Both routes, and whether the case was read.
    void expect_same(const map_case& c, bool read_whole) {
        SCOPED_TRACE(c.name);
        // The stream read is the reference: the memory outcome must equal it, and the stream's
        // verdict must match the expected one.
        const outcome stream = read(c, false);
        const outcome memory = read(c, true);
        EXPECT_EQ(memory, stream);
        EXPECT_EQ(stream.ok, read_whole) << stream.out;
    }
};

// The header alone for a 4 x 5 map; each case appends its own body.
std::string header() { return map_text(kRows, kCols, {}); }

TEST_F(MapMemoryTest, RealMapsEndAsTheStreamReadingEnds) {
    // The 0 in row 1, column 3 lies outside the mask (kMask[0][2] is 0), so the good map also
    // carries a zero there; 1.5 checks a decimal value.
    const std::string good = "1.5 2 0 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 18 19 20\n";
    const struct {
        map_case c;
        bool read;
    } cases[] = {
        {{"plain rows", header() + good, kMapCellReals}, true},
        {{"second array", header() + good, kMapSecondReals}, true},
        {{"commas, tabs, a quoted value and CR LF line ends",
          header() + "1,2,3\t4  5\r\n6 \"7\" 8 9 10\r\n11 12 13 14 15\r\n16 17 18 19 20\r\n",
          kMapCellReals},
         true},
        {{"last row without a line end, zeros in and outside the mask",
          header() + "0 0 9 0 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 18 19 0", kMapCellReals},
         true},
        {{"only zeros", header() + "0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0\n",
          kMapCellReals},
         true},
        {{"lines after the last row", header() + good + "anything\n\n", kMapCellReals}, true},
        {{"a row more than the header gives", header() + good + "\n21 22 23 24 25\n", kMapCellReals},
         false},
        {{"values within the field", header() + good, kMapCellReals, true, kCells, true}, true},
        {{"a value outside the field",
          header() + "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 18 99 20\n", kMapCellReals,
          true, kCells, true},
         false},
        {{"a short row", header() + "1 2 3 4 5\n6 7 8 9\n11 12 13 14 15\n16 17 18 19 20\n",
          kMapCellReals},
         false},
        {{"a word", header() + "1 2 3 4 5\n6 7 8 9 10\n11 12 x 14 15\n16 17 18 19 20\n",
          kMapCellReals},
         false},
        {{"a value that is not finite",
          header() + "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 nan 19 20\n", kMapCellReals},
         false},
        {{"a value too many", header() + "1 2 3 4 5\n6 7 8 9 10 11\n11 12 13 14 15\n16 17 18 19 20\n",
          kMapCellReals},
         false},
        {{"a row missing", header() + "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n", kMapCellReals},
         false},
        {{"an empty last row", header() + "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n\n",
          kMapCellReals},
         false},
        {{"a NUL ends the row", header() + std::string("1 2 3 4 5\n6 7\0 8 9 10\n", 22) +
                                     "11 12 13 14 15\n16 17 18 19 20\n",
          kMapCellReals},
         false},
        {{"a target array too small", header() + good, kMapCellReals, true, 9}, false},
        {{"a mask of ones", header() + good, kMapCellReals, false}, true},
    };
    // Each case is read once per route inside expect_same.
    for (const auto& c : cases) expect_same(c.c, c.read);
}

TEST_F(MapMemoryTest, IntegerMapsEndAsTheStreamReadingEnds) {
    // As with the real maps, the 0 in row 1, column 3 falls outside the mask.
    const std::string good = "1 2 0 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 18 19 20\n";
    const struct {
        map_case c;
        bool read;
    } cases[] = {
        {{"grid, plain rows", header() + good, kMapGridInts}, true},
        {{"grid, all values on one line, words after them",
          header() + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 and more", kMapGridInts},
         true},
        {{"grid, a value more than the header gives",
          header() + "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21", kMapGridInts},
         false},
        {{"grid, values across lines and every kind of white space",
          header() + "\n\n 1\t2\v3\f4\r\n5 6\n7 -8 9 10 11 12 13\n14 15 16 17 18 19 20", kMapGridInts},
         true},
        {{"grid, long and signed values",
          header() + "2147483647 -2147483648 0012 -0 1234567890\n6 7 8 9 10\n11 12 13 14 15\n"
                     "16 17 18 19 20",
          kMapGridInts},
         true},
        {{"grid, a value beyond the int range",
          header() + "1 2 3 4 5\n6 7 2147483648 9 10\n11 12 13 14 15\n16 17 18 19 20", kMapGridInts},
         false},
        {{"grid, a word", header() + "1 2 3 4 5\n6 7 8 9 10\n11 1x 13 14 15\n16 17 18 19 20",
          kMapGridInts},
         false},
        {{"grid, a token too long to be a value",
          header() + "1 2 3 4 5\n6 7 " + std::string(260, '0') + "8 9 10\n11 12 13 14 15\n16 17 18 19 20",
          kMapGridInts},
         false},
        {{"grid, too few values", header() + "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 18 19",
          kMapGridInts},
         false},
        {{"grid, a value outside the field", header() + "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n"
                                                         "16 17 18 19 -3",
          kMapGridInts, true, kCells, true},
         false},
        {{"ids", header() + good, kMapCellIds}, true},
        {{"ids of a mask of ones", header() + good, kMapCellIds, false}, true},
        {{"ids outside the category table",
          header() + "1 2 3 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 10000 -4 0", kMapCellIds},
         true},
        {{"ids, a target array too small", header() + good, kMapCellIds, true, 10}, false},
        {{"ids, a word outside the mask",
          header() + "1 2 x 4 5\n6 7 8 9 10\n11 12 13 14 15\n16 17 18 19 20", kMapCellIds},
         false},
    };
    for (const auto& c : cases) expect_same(c.c, c.read);
}

// The index maps of the mapping-table sections have a reader of their own,
// with its own rules for the IDs of the watershed cells.
TEST_F(MapMemoryTest, IndexMapsEndAsTheStreamReadingEnds) {
    // The section index reader takes its grid, mask and cell count from rs(), so these are set
    // once for every case.
    set_grid(kRows, kCols);
    alloc_int_2d(rs().mask, kRows + 1, kCols + 1, "mask");
    for (int i = 1; i <= kRows; ++i)
        for (int j = 1; j <= kCols; ++j) rs().mask[i][j] = kMask[i - 1][j - 1];
    // GNUM is set to the count that number_mask_cells returns for the numbered mask.
    rs().GNUM = number_mask_cells(rs().mask, kRows, kCols);
    struct index_case {
        const char* name;
        std::string body;
        zero_ids zeros;
        bool read;
    } cases[] = {
        {"good", "1 2 9 3 1\n7 2 2 3 7\n1 2 3 7 2\n-5 3 3 1 1\n", zero_ids::refuse, true},
        {"zero outside the mask", "1 2 0 3 1\n0 2 2 3 0\n1 2 3 0 2\n0 3 3 1 1", zero_ids::refuse,
         true},
        {"zero inside, allowed", "0 2 0 3 1\n0 2 2 3 0\n1 2 3 0 2\n0 3 3 1 1", zero_ids::allow,
         true},
        {"zero inside, refused", "1 2 0 3 1\n0 2 0 3 0\n1 2 3 0 2\n0 3 3 1 1", zero_ids::refuse,
         false},
        {"an ID above the largest", "1 2 3 3 1\n7 2 2 3 7\n1 2 3 7 2\n7 3 3 8 1", zero_ids::refuse,
         false},
        {"a negative ID inside", "1 2 3 3 1\n7 -2 2 3 7\n1 2 3 7 2\n7 3 3 1 1", zero_ids::refuse,
         false},
        {"a word", "1 2 3 3 1\n7 2 2 3 7\n1 2 3 7 2\n7 3 3 1 one", zero_ids::refuse, false},
        {"too few values", "1 2 3 3 1\n7 2 2 3 7\n1 2 3 7 2\n7 3 3 1", zero_ids::refuse, false},
    };
    for (const index_case& c : cases) {
        SCOPED_TRACE(c.name);
        // In the "good" case 9 and -5 stand where the mask is 0 and the read still succeeds, so
        // values outside the mask are not checked against the ID rules.
        const std::string path = write("index.map", header() + c.body);
        outcome got[2];
        // got[0] is the stream read and got[1] the memory read, each with its own threshold and
        // eight threads.
        for (int memory = 0; memory < 2; ++memory) {
            const pluvo_test::parallel_from_cells threshold(memory ? 1 : INT_MAX);
            const int saved = omp_get_max_threads();
            omp_set_num_threads(8);
            error_record = error_info{};
            // A fresh ids array per route, so that the memory read cannot inherit the values of
            // the stream read.
            cell_array<int> ids;
            got[memory].out = console([&] {
                got[memory].ok =
                    read_section_index_map(rs(), path, 7, c.zeros, ids) != 0;
            });
            got[memory].ids.assign(ids.begin(), ids.end());
            got[memory].code = error_record.code;
            got[memory].stop = error_record.stop;
            omp_set_num_threads(saved);
        }
        // The outcome's operator== compares ids only when the read succeeded; code and stop are
        // compared in every case, and position is left at -1 for both.
        EXPECT_EQ(got[1], got[0]);
        EXPECT_EQ(got[0].ok, c.read) << got[0].out;
    }
}

}  // namespace
