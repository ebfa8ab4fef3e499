// The one-pass ADE sub-step (grids numbered row by row without dikes,
// wetlands, snow or lakes): the layout it accepts, and the bits of the
// one-by-one faces on grids where threads share rows, held cells keep their
// depth and donors run dry.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/parallel.h"
#include "core/team_barrier.h"
#include "overland/ade_scheme.h"
#include "overland/ade_scheme_fused.h"
#include "overland/explicit_scheme.h"
#include "overland_grid.h"

namespace {

// Neighbour arrays of a mask of '1' cells, numbered row by row.
struct neighbours {
    cell_array<int> right, below, left, above;
    int cells = 0;
};

neighbours neighbours_of(const std::vector<std::string>& rows) {
    overland_grid g(rows, 10.0);
    return {g.rs->rightcon, g.rs->belowcon, g.rs->leftcon, g.rs->abovecon, g.rs->GNUM};
}

int span_of(const neighbours& a) {
    return ade_row_span(a.right.data(), a.left.data(), a.below.data(), a.above.data(), a.cells);
}

}  // namespace

// The pass takes the grids the program builds (cells numbered row by row)
// and knows how far below a cell its lower neighbour is; it refuses arrays
// that link cells any other way and rows wider than its rings.
TEST(AdeOnePass, RowSpanOfTheNeighbourArrays) {
    struct span_case {
        const char* name;
        std::vector<std::string> rows;
        void (*spoil)(neighbours&);   // null: the arrays as built
        int span;
    };
    const span_case cases[] = {
        {"full rectangle: the row length", {"1111", "1111", "1111"}, nullptr, 4},
        {"holes: the most cells between a cell and the one below",
         {"1111", "1001", "1111"},
         nullptr,
         4},
        {"one row: no cell below", {"11111"}, nullptr, 1},
        {"one column", {"1", "1", "1"}, nullptr, 1},
        {"a right link one-sided",
         {"111", "111"},
         [](neighbours& a) { a.left[2] = 0; },
         0},
        {"a right link that skips a cell",
         {"111", "111"},
         [](neighbours& a) {
             a.right[1] = 3;
             a.left[3] = 1;
         },
         0},
        {"a cell below that comes first",
         {"11", "11"},
         [](neighbours& a) {
             a.below[3] = 1;
             a.above[1] = 3;
         },
         0},
        {"above and below not each other's inverse",
         {"11", "11"},
         [](neighbours& a) { a.above[4] = 1; },
         0},
        {"rows wider than the rings", {std::string(kAdeFusedMaxSpan + 1, '1'), std::string(kAdeFusedMaxSpan + 1, '1')}, nullptr, 0},
        {"rows as wide as the rings", {std::string(kAdeFusedMaxSpan, '1'), std::string(kAdeFusedMaxSpan, '1')}, nullptr, kAdeFusedMaxSpan},
    };
    for (const span_case& k : cases) {
        SCOPED_TRACE(k.name);
        neighbours a = neighbours_of(k.rows);
        if (k.spoil != nullptr) k.spoil(a);
        EXPECT_EQ(span_of(a), k.span);
    }
}

// On random watersheds (with and without holes, a noisy tilted bed, dry cells, depths too
// thin for the fast power, retention, roughness, held boundary cells of
// types 2 and 3, a first 5 s sub-step that makes donors run dry and faces
// stiff enough to be taken implicitly) the one-pass sub-step gives the bits of the one-by-one
// faces (the same grid with a dike map of no dike, whose search for the
// water turning corners looks at its cells one by one; both schemes hand it
// over, ADE-PC only without held cells): depths, the faces the
// step leaves (ADE: its mean discharges, which the one pass writes in its
// last sub-step and the one-by-one faces take from the summed face volumes
// afterwards; ADE-PC: the last sweep's) and booked volumes, over steps of one
// and of several sub-steps, in the 512-bit (where the processor has it),
// the AVX2 and the plain build, with stores through the caches or past
// them, on 1, 3 and
// (one grid and scheme, as a region of many threads is slow on a busy
// machine) 8 threads, rows shared between threads, for both schemes over
// several calls. Rows wider than the rings take the block loops, with the same bits.
// Closed grids: the water stays, up to what held cells and clips booked.
namespace {

// A way of running the sub-step.
struct one_pass_way {
    const char* name;
    bool one_by_one;   // an empty dike map sends every face one by one
    bool plain;        // the plain build
    int threads;
    bool stream;       // faces, volumes and start depths written past the caches
    int vector_bits;   // 256: at most AVX2 code; 0: the widest vectors the processor has
    int spin_us = 0;   // the threads' barrier spins this long before it sleeps, us
    bool held = false;   // the step runs within threads held for the overland step
};
const one_pass_way kOnePassWays[] = {
    {"one by one", true, false, 1, false, 0},
    {"one pass, vector build", false, false, 1, false, 0},
    {"one pass, plain build, stores past the caches", false, true, 1, true, 0},
    {"one pass, three threads, stores past the caches", false, false, 3, true, 0},
    {"one pass, 256-bit vector build", false, false, 1, false, 256},
    {"one pass, three threads sharing the blocks by speed", false, false, 3, false, 0},
    {"one pass, eight threads", false, false, 8, false, 0},
    // (the grid comparison takes the ways above; the lines below too)
    {"one pass, eight threads meeting at a barrier that spins", false, false, 8, false, 0, 200},
    {"one pass, eight threads held for the overland step", false, false, 8, false, 0, 1000, true},
    {"one pass, 256-bit vector build, stores past the caches", false, false, 1, true, 256},
};

// A random watershed of the comparison.
struct one_pass_grid {
    const char* name;     // also the test's name
    int rows, cols;
    double holes;   // share of the cells outside the watershed
    bool held;      // some cells are held boundary cells
    bool eight;     // also on eight threads (ADE)
    int one_value = 0;   // 1: every cell has n 0.05 and retention 1 mm, marked so for the
                         // pass; 2: the same marks, but one cell's n differs
    double step = 5.0;   // the first three steps, s (each of several sub-steps)
};
const one_pass_grid kOnePassGrids[] = {
    {"BlocksOfEveryThreadNearAnother30x40", 30, 40, 0.1, false, false},
    {"HeldCellsThreadsOwnRows90x150", 90, 150, 0.1, true, true},
    {"NoHolesNeighboursAsRuns24x300", 24, 300, 0.0, true, false},
    {"RowsWiderThanTheRingsTakeBlockLoops", 2, kAdeFusedMaxSpan + 100, 0.1, true, false, 0, 1.0},
    {"OneNAndRetention60x90", 60, 90, 0.1, true, true, 1},
    {"MarkedOneNOneCellDiffers60x90", 60, 90, 0.1, false, false, 2},
};

class AdeOnePassGrid : public ::testing::TestWithParam<one_pass_grid> {};

// One ADE step of dt seconds as the overland step takes it: with the way's
// threads held in one region for it (every loop of the step their part)
// when the way says so. The outlet's outflow, m3.
double ade_step(run_state& rs, const one_pass_way& way, double dt, int scheme, int order) {
    if (!way.held) return route_overland_ade(rs, dt, scheme, order);
    double out = 0.0;
    held_team team;
    rs.ov_team = &team;
#pragma omp parallel
    team.hold([&]() { out = route_overland_ade(rs, dt, scheme, order); });
    rs.ov_team = nullptr;
    return out;
}

// The settings of a comparison: every grid parallel, then each way's (the
// threads and the barrier for the process, the kernel options for the run);
// the defaults again at its end.
class way_settings {
public:
    way_settings()
        : saved_(parallel_cells()), threads_(omp_get_max_threads()), spin_(team_barrier_spin()) {
        set_parallel_cells({1, 1});
    }
    way_settings(const way_settings&) = delete;
    way_settings& operator=(const way_settings&) = delete;
    // The way's threads, build and stores for the run rs; blocks shared by
    // the threads' speeds or equally.
    void use(const one_pass_way& way, bool by_speed, run_state& rs) const {
        omp_set_num_threads(way.threads);
        overland_kernel_options& k = rs.ov_kernel;
        if (way.plain) k.code = vector_code::plain;
        if (way.vector_bits == 256 && k.code > vector_code::avx2) k.code = vector_code::avx2;
        k.turn_rows = !way.one_by_one;
        if (way.stream) k.stream_cells = 1;
        k.share_cells = by_speed ? 1 : (1 << 30);
        set_team_barrier_spin(way.spin_us);
    }
    ~way_settings() {
        set_team_barrier_spin(spin_);
        set_parallel_cells(saved_);
        omp_set_num_threads(threads_);
    }

private:
    parallel_thresholds saved_;
    int threads_;
    int spin_;
};

// The same values to the bit.
void expect_same_bits(cell_span<const double> mine, cell_span<const double> ref,
                      const char* what) {
    ASSERT_EQ(mine.size(), ref.size()) << what;
    if (ref.size() == 0) return;   // nothing to compare (and no arrays to hand memcmp)
    EXPECT_EQ(std::memcmp(mine.data(), ref.data(), ref.size() * sizeof(double)), 0) << what;
}

// What a way of running the sub-step left.
struct one_pass_result {
    cell_array<double> depth;    // m
    std::vector<double> faces;   // the faces after each step, x then y, m3/s
    double gain = 0.0, loss = 0.0, clip = 0.0;   // booked by held cells and clips, m3
    double outlet = 0.0;         // through the outlet, m3
    long long substeps = 0;
    long long line_substeps = 0;   // one-pass sub-steps that solved lines
    std::vector<double> turn;      // (ADE) the water turning corners the last step handed
                                   // over, m3/s, as the step leaves it
};

void expect_same_result(const one_pass_result& mine, const one_pass_result& ref) {
    expect_same_bits(mine.depth, ref.depth, "depth");
    expect_same_bits(mine.faces, ref.faces, "faces after each step");
    EXPECT_EQ(mine.gain, ref.gain);
    EXPECT_EQ(mine.loss, ref.loss);
    EXPECT_EQ(mine.clip, ref.clip);
    EXPECT_EQ(mine.outlet, ref.outlet);
    EXPECT_EQ(mine.substeps, ref.substeps);
    expect_same_bits(mine.turn, ref.turn, "turning water");
}

}  // namespace

// Each grid is a test of its own, so that the grids run side by side.
TEST_P(AdeOnePassGrid, GivesTheBitsOfTheOneByOneFacesOnAnyThreadCount) {
    const one_pass_grid& gc = GetParam();
    const one_pass_way* ways = kOnePassWays;
    const way_settings settings;
    const std::vector<std::string> mask = mask_with_holes(gc.rows, gc.cols, gc.holes, 5);
    for (int scheme : {kSchemeAde, kSchemeAdePc}) {
        one_pass_result got[7];
        const int way_count = gc.eight && scheme == kSchemeAde ? 7 : 6;
        for (int w = 0; w < way_count; ++w) {
            SCOPED_TRACE(std::string(gc.name) + ", " + ways[w].name +
                         (scheme == kSchemeAde ? ", ade" : ", ade-pc"));
            // One way shares the blocks by the threads' speeds, the first
            // sub-step of the first and of the last step by very uneven
            // ones; the others share them equally.
            const bool by_speed = w == 5;
            overland_grid g(mask, 10.0);
            run_state& rs = *g.rs;
            settings.use(ways[w], by_speed, rs);
            const std::vector<double> uneven = {1.0, 7.0, 0.6};   // blocks/s
            if (by_speed) rs.ade_shares.speed = uneven;
            std::mt19937 rng(17);
            std::uniform_real_distribution<double> u(0.0, 1.0);
            noisy_tilted_bed(rs, rng);
            const size_t size = rs.ov_depth.size();
            if (gc.held) {
                rs.ov_boundary = 1;
                rs.boundary_type.assign(size, 0);
            }
            for (size_t j = 1; j < size; ++j) {
                const double pick = u(rng);
                rs.ov_depth[j] = pick < 0.2 ? 0.0 : (pick < 0.25 ? 1e-95 : 0.05 * u(rng));
                if (pick > 0.97) rs.ov_depth[j] = 0.6;   // deep cells empty fast
                rs.retent_dep[j] = pick < 0.25 ? 0.0 : 0.004 * u(rng);
                rs.dist_rough[j] = 0.02 + 0.08 * u(rng);
                if (gc.held && u(rng) < 0.02) rs.boundary_type[j] = u(rng) < 0.5 ? 2 : 3;
                if (gc.one_value != 0) {
                    rs.retent_dep[j] = 0.001;
                    rs.dist_rough[j] = 0.05;
                }
            }
            if (gc.one_value != 0) {
                rs.retention_all = 0.001;
                rs.rough_all = 0.05;
                if (gc.one_value == 2) rs.dist_rough[size / 2] = 0.06;
            }
            if (ways[w].one_by_one) {
                rs.dike_map = 1;
                rs.dike_mask.assign(size, 0);
            }
            const double before = g.volume();
            // Three steps of several sub-steps, then one short enough for one.
            const double steps[] = {gc.step, gc.step, gc.step, 0.05};   // s
            long long substeps[4];   // sub-steps of each step
            long long turning = 0;   // cells turning water, summed over the steps
            std::vector<double> faces;   // the faces after each step, x then y
            for (int call = 0; call < 4; ++call) {
                const long long earlier = rs.ade_substeps;
                if (by_speed && call == 3) {
                    rs.ade_shares.speed = uneven;
                    // The short step takes the one-pass sub-step even
                    // after a step that solved stiff faces in the
                    // separate loops (its faces are never stiff).
                    rs.ade_stiff_seen = 0;
                }
                ASSERT_GE(route_overland_ade(rs, steps[call], scheme, call % 2 + 1), 0.0);
                substeps[call] = rs.ade_substeps - earlier;
                turning += std::count_if(rs.ade_turn.begin(), rs.ade_turn.end(),
                                         [](double t) { return t != 0.0; });
                faces.insert(faces.end(), rs.ov_qx.begin(), rs.ov_qx.end());
                faces.insert(faces.end(), rs.ov_qy.begin(), rs.ov_qy.end());
            }
            EXPECT_GT(substeps[0], 1);
            EXPECT_EQ(substeps[3], 1);
            // The scheme handed water over at corners (the ways compare its
            // search of rows with that of cells one by one too); ADE-PC not
            // on a grid with held levels.
            if (scheme == kSchemeAde || !gc.held) {
                EXPECT_GT(turning, 0);
            } else {
                EXPECT_EQ(turning, 0);
            }
            EXPECT_NEAR(g.volume(),
                        before + rs.vol_head_bc_gain - rs.vol_head_bc_loss + rs.vol_ov_depth_clip,
                        1e-11 * before);
            if (by_speed) {
                // The last step's one sub-step shared the blocks in order,
                // the second thread taking over five times the first's.
                const std::vector<int>& first = rs.ade_shares.first;
                ASSERT_EQ(first.size(), 4u);
                EXPECT_EQ(first[0], 0);
                EXPECT_EQ(first[3], static_cast<int>(size - 1) / 128 + 1);
                EXPECT_GT(first[1], 0);
                EXPECT_GT(first[2] - first[1], 5 * first[1]);
                EXPECT_GT(first[3], first[2]);
            }
            got[w].depth = rs.ov_depth;
            got[w].faces = faces;
            got[w].gain = rs.vol_head_bc_gain;
            got[w].loss = rs.vol_head_bc_loss;
            got[w].clip = rs.vol_ov_depth_clip;
            got[w].turn = rs.ade_turn;
            got[w].substeps = rs.ade_substeps;
        }
        if (gc.held) {
            // The held cells exchanged water in both directions.
            EXPECT_GT(got[0].gain, 0.0);
            EXPECT_GT(got[0].loss, 0.0);
        }
        for (int w = 1; w < way_count; ++w) {
            SCOPED_TRACE(std::string(gc.name) + ", " + ways[w].name +
                         (scheme == kSchemeAde ? ", ade" : ", ade-pc"));
            expect_same_result(got[w], got[0]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AdeOnePass, AdeOnePassGrid, ::testing::ValuesIn(kOnePassGrids),
                         [](const ::testing::TestParamInfo<one_pass_grid>& info) {
                             return std::string(info.param.name);
                         });

// Stiff faces along lines: the water of a plane falling to the south
// (east) drains through one outlet in its lowest row (last column), so the
// levels of the rows (columns) near it differ across by little while water
// moves across (faces that would carry the levels past each other within a
// sub-step): stiff x faces, or stiff y faces as along a valley floor running
// north-south. After the first step (which the separate loops take) the
// one-pass sub-step solves these lines itself, with the outlet's drain
// within its line (the lines along y in parts, as they reach over more rows
// than the pass holds), and gives the bits of the one-by-one faces: depths,
// faces, the outlet's water and the sub-steps, on one, three and eight
// threads (the parts of a sub-step meeting at a barrier that sleeps at once
// or one that spins first), in every build, in both sweep orders. Lines of 300 cells cross
// blocks of cells (and, along y, the shares of the threads); held cells on
// the upper rows (first columns) keep their depth within the lines that
// meet them. With a notch, a dam 0.3 m high across the plane (open in one
// cell) holds a pond whose water runs along it and turns into the notch:
// the sweeps hand the turning water over (overland/corner_turn.h) with the
// same bits.
struct line_plane {
    const char* name;
    bool east;        // the plane falls to the east: lines along y
    int rows, cols;
    bool notch = false;   // a dam across the plane two thirds down, open in its middle cell
};

class AdeOnePassLines : public ::testing::TestWithParam<line_plane> {};

const line_plane kLinePlanes[] = {
    {"FallsSouthLinesAlongX", false, 24, 300},
    {"FallsEastLinesAlongY", true, 300, 24},
    {"FallsSouthOntoANotchedDam", false, 24, 300, true},
    {"FallsEastOntoANotchedDam", true, 300, 24, true},
};

TEST_P(AdeOnePassLines, SolvesLinesOfStiffFacesWithTheBitsOfTheOneByOneFaces) {
    const line_plane& lp = GetParam();
    const way_settings settings;
    const int rows = lp.rows, cols = lp.cols;
    const std::vector<std::string> mask(rows, std::string(cols, '1'));
    std::vector<one_pass_result> got;
    for (const one_pass_way& way : kOnePassWays) {
        SCOPED_TRACE(way.name);
        overland_grid g(mask, 10.0);
        run_state& rs = *g.rs;
        settings.use(way, false, rs);
        const size_t size = rs.ov_depth.size();
        rs.ov_boundary = 1;
        rs.boundary_type.assign(size, 0);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                const size_t j = static_cast<size_t>(rs.mask[r][c]);
                // 0.01 down the plane
                rs.elevation[j] = 100.0 - 0.1 * (lp.east ? c : r);
                const int down = lp.east ? c : r;         // down the plane
                const int across = lp.east ? r : c;
                if (lp.notch && down == 2 * (lp.east ? cols : rows) / 3 &&
                    across != (lp.east ? rows : cols) / 2)
                    rs.elevation[j] += 0.3;
                rs.ov_depth[j] = 0.05;
                const int along = lp.east ? r : c;   // along the upper edge
                if ((lp.east ? c : r) == 1 && along % 50 == 7)
                    rs.boundary_type[j] = 3;   // held at its level
            }
        rs.chan_explic = 0;
        rs.outlet_cell = lp.east ? rs.mask[rows / 2][cols] : rs.mask[rows][cols / 2];
        rs.outslope = 0.01;
        if (way.one_by_one) {
            rs.dike_map = 1;
            rs.dike_mask.assign(size, 0);
        }
        const double before = g.volume();
        one_pass_result res;
        for (int call = 0; call < 8; ++call) {
            const double out = ade_step(rs, way, 10.0, kSchemeAde, call % 2 + 1);
            ASSERT_GE(out, 0.0);
            res.outlet += out;
            res.faces.insert(res.faces.end(), rs.ov_qx.begin(), rs.ov_qx.end());
            res.faces.insert(res.faces.end(), rs.ov_qy.begin(), rs.ov_qy.end());
        }
        EXPECT_NEAR(g.volume(), before - res.outlet + rs.vol_head_bc_gain - rs.vol_head_bc_loss +
                                    rs.vol_ov_depth_clip,
                    1e-11 * before);
        EXPECT_GT(res.outlet, 0.0);
        res.depth = rs.ov_depth;
        res.substeps = rs.ade_substeps;
        res.line_substeps = rs.ade_line_substeps;
        res.gain = rs.vol_head_bc_gain;
        res.loss = rs.vol_head_bc_loss;
        res.clip = rs.vol_ov_depth_clip;
        res.turn = rs.ade_turn;
        // Whichever way took the sub-steps, their whole-grid work (the
        // separate loops' donor shares, the pass's y faces of its lines of
        // stiff y faces and the depths at their sweep's start) is at most two
        // arrays of the cells.
        EXPECT_LE(rs.ade_columns.size(), 2 * rs.ov_depth.size());
        // The one pass solved lines in most steps after the first (the
        // one-by-one faces never take it).
        if (way.one_by_one) EXPECT_EQ(res.line_substeps, 0);
        else EXPECT_GE(res.line_substeps, 3);
        // The last step met stiff faces along the plane's lines.
        EXPECT_NE(rs.ade_stiff_seen & (lp.east ? 4 : 1), 0);
        // The notch turns water its sweeps hand over.
        if (lp.notch) {
            EXPECT_TRUE(std::any_of(rs.ade_turn.begin(), rs.ade_turn.end(),
                                    [](double t) { return t != 0.0; }));
        }
        got.push_back(std::move(res));
    }
    for (size_t w = 1; w < got.size(); ++w) {
        SCOPED_TRACE(kOnePassWays[w].name);
        expect_same_result(got[w], got[0]);
    }
}

INSTANTIATE_TEST_SUITE_P(AdeOnePass, AdeOnePassLines, ::testing::ValuesIn(kLinePlanes),
                         [](const ::testing::TestParamInfo<line_plane>& info) {
                             return std::string(info.param.name);
                         });

// Lines that would leave a cell below empty: a plane falling south (east)
// 0.01 to an outlet in the middle of its lowest row (last column), a bed
// 2 mm (2 cm) higher per cell away from its middle and up to 10 cm (1 cm)
// of noise, 5 cm of water on most cells and 0.1 mm on 30 % (60 %). The separate loops hold
// the donors of such a sub-step's lines to their water again. The one pass
// does so itself for lines along y (falling east): it takes whole steps
// whose lines would leave a cell empty. A sub-step whose lines along x
// would (falling south) it leaves to those loops: they take the step up to
// it, the pass the rest of the step, and the next step, solving the lines
// they met. The bits are those of the one-by-one faces on one, three and
// eight threads.
TEST(AdeOnePassLines, TakesTheSubStepsAfterOneItLeavesToTheSeparateLoops) {
    const way_settings settings;
    // Falling south or east; the seed of the noise and the thin cells, the
    // share of thin cells, the noise (m) and the bed's rise across (m a cell).
    struct plane {
        bool east;
        unsigned seed;
        double thin, noise, across;
    };
    for (const plane& p : {plane{false, 19, 0.3, 0.1, 0.002}, plane{true, 1, 0.6, 0.01, 0.02}}) {
        const bool east = p.east;
        const int rows = east ? 120 : 24, cols = east ? 24 : 120;
        const std::vector<std::string> mask(rows, std::string(cols, '1'));
        std::vector<one_pass_result> got;
        for (const int w : {0, 1, 3, 6, 8}) {
            const one_pass_way& way = kOnePassWays[w];
            SCOPED_TRACE(std::string(way.name) + (east ? ", falls east" : ", falls south"));
            overland_grid g(mask, 10.0);
            run_state& rs = *g.rs;
            settings.use(way, false, rs);
            std::mt19937 rng(p.seed);
            std::uniform_real_distribution<double> u(0.0, 1.0);
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= cols; ++c) {
                    const size_t j = static_cast<size_t>(rs.mask[r][c]);
                    const int down = east ? c : r;
                    const int across = east ? r : c;
                    const int middle = (east ? rows : cols) / 2;
                    rs.elevation[j] =
                        100.0 - 0.1 * down + p.noise * u(rng) + p.across * std::abs(across - middle);
                    rs.ov_depth[j] = u(rng) < p.thin ? 1e-4 : 0.05;
                }
            rs.chan_explic = 0;
            rs.outlet_cell = east ? rs.mask[rows / 2][cols] : rs.mask[rows][cols / 2];
            rs.outslope = 0.01;
            // Falling east, as after a step that met lines along y: the
            // pass solves them from the first step.
            if (east) rs.ade_stiff_seen = 4;
            if (way.one_by_one) {
                rs.dike_map = 1;
                rs.dike_mask.assign(rs.ov_depth.size(), 0);
            }
            const double before = g.volume();
            one_pass_result res;
            bool left_then_took = false;    // a step whose pass left a sub-step took a later one
            bool took_after_empty = false;  // a step after one whose lines would have left a
                                            // cell empty took the pass
            bool took_empty = false;        // the pass took a whole step whose lines would
                                            // have left a cell empty
            for (int call = 0; call < 8; ++call) {
                const int seen = rs.ade_stiff_seen;
                const long long left = rs.ade_left_substeps;
                const long long separate = rs.ade_separate_substeps;
                const long long made = rs.ade_substeps;
                const long long lines = rs.ade_line_substeps;
                const double out = ade_step(rs, way, 10.0, kSchemeAde, call % 2 + 1);
                ASSERT_GE(out, 0.0);
                res.outlet += out;
                res.faces.insert(res.faces.end(), rs.ov_qx.begin(), rs.ov_qx.end());
                res.faces.insert(res.faces.end(), rs.ov_qy.begin(), rs.ov_qy.end());
                // The pass's sub-steps of the step, and those before a sub-step it
                // left, which the separate loops took again.
                const long long by_loops = rs.ade_separate_substeps - separate;
                const long long by_pass = rs.ade_substeps - made - by_loops;
                const long long again = by_loops - (rs.ade_left_substeps - left);
                if (rs.ade_left_substeps > left && by_pass > again) left_then_took = true;
                if ((seen & 2) != 0 && rs.ade_line_substeps > lines) took_after_empty = true;
                if ((rs.ade_stiff_seen & 2) != 0 && by_loops == 0 && by_pass > 0) took_empty = true;
            }
            EXPECT_NEAR(g.volume(), before - res.outlet + rs.vol_ov_depth_clip, 1e-11 * before);
            res.depth = rs.ov_depth;
            // The sub-steps of the scheme: the pass's sub-steps the separate
            // loops took again are counted twice.
            res.substeps =
                rs.ade_substeps - (rs.ade_separate_substeps - rs.ade_left_substeps);
            res.clip = rs.vol_ov_depth_clip;
            res.turn = rs.ade_turn;
            EXPECT_LE(rs.ade_columns.size(), 2 * rs.ov_depth.size());
            if (!way.one_by_one) {
                if (east) {
                    EXPECT_TRUE(took_empty);
                    EXPECT_EQ(rs.ade_separate_substeps, 0);
                } else {
                    EXPECT_TRUE(left_then_took);
                    EXPECT_TRUE(took_after_empty);
                    // The separate loops took few of the sub-steps.
                    EXPECT_GT(rs.ade_left_substeps, 0);
                    EXPECT_LT(4 * rs.ade_separate_substeps, rs.ade_substeps);
                }
            }
            got.push_back(std::move(res));
        }
        for (size_t w = 1; w < got.size(); ++w) expect_same_result(got[w], got[0]);
    }
}


// The books close where water turning corners meets lines of stiff y faces:
// a valley running north-south (10 m cells, sides rising 20 %, the floor
// falling 3 % to an outlet in the lowest row), 0.4 m of water and 100 mm/h
// of rain added before each 30 s step. The floor's faces are stiff along y,
// so the one pass solves its columns' lines in parts, and its cells turn the
// sides' water down the valley, a share the sweeps hand over (bounded by
// the cell's depth at the sub-step's start: what the x sweep takes out the
// y sweep gives back). In each step the water the grid holds changes by the
// rain less what the outlet drained, to round-off, in both sweep orders,
// in steps of several sub-steps (the later ones written over the depths in
// place), on one and on eight threads with the same bits.
TEST(AdeOnePassLines, BooksCloseInEveryStepWhereTurningWaterMeetsLinesAlongY) {
    const way_settings settings;
    const int rows = 40, cols = 15, floor_col = 8;
    const std::vector<std::string> mask(rows, std::string(cols, '1'));
    const double dt = 30.0;                   // s
    const double rain = 0.1 / 3600.0 * dt;    // m a step
    cell_array<double> depths[2];
    for (const int w : {1, 6}) {
        const one_pass_way& way = kOnePassWays[w];
        SCOPED_TRACE(way.name);
        overland_grid g(mask, 10.0);
        run_state& rs = *g.rs;
        settings.use(way, false, rs);
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c) {
                const size_t j = static_cast<size_t>(rs.mask[r][c]);
                rs.elevation[j] = 100.0 - 0.3 * r + 2.0 * std::abs(c - floor_col);
                rs.ov_depth[j] = 0.4;
            }
        rs.chan_explic = 0;
        rs.outlet_cell = rs.mask[rows][floor_col];
        rs.outslope = 0.01;
        rs.ade_stiff_seen = 4;   // as after a step that met lines along y
        long long several = 0;   // steps of more than one sub-step
        long long turning = 0;   // cells turning water, over the steps
        for (int call = 0; call < 12; ++call) {
            SCOPED_TRACE("step " + std::to_string(call + 1));
            const double before = g.volume();
            const double clip = rs.vol_ov_depth_clip;
            const long long made = rs.ade_substeps;
            const double out = route_overland_ade(rs, dt, kSchemeAde, call % 2 + 1);
            ASSERT_GE(out, 0.0);
            EXPECT_NEAR(g.volume(), before - out + (rs.vol_ov_depth_clip - clip), 1e-12 * before);
            if (rs.ade_substeps - made > 1) ++several;
            turning += std::count_if(rs.ade_turn.begin(), rs.ade_turn.end(),
                                     [](double t) { return t != 0.0; });
            for (int c = 1; c <= rs.GNUM; ++c) rs.ov_depth[static_cast<size_t>(c)] += rain;
        }
        EXPECT_GE(several, 6);
        EXPECT_GT(turning, 0);
        EXPECT_GE(rs.ade_line_substeps, 12);
        EXPECT_EQ(rs.ade_separate_substeps, 0);
        depths[w == 1 ? 0 : 1] = rs.ov_depth;
    }
    expect_same_bits(depths[1], depths[0], "depth");
}
