// Explicit overland scheme.
//
// One sub-step of length s (seconds) of the whole grid is one parallel region
// (on one thread below the overland threshold of core/parallel.h) holding
// three loops:
//   1. face flows, over tiles of consecutive cells: every cell j computes the
//      flow across its own right face (to rightcon) into ov_qx(j) and across
//      its own bottom face (to belowcon) into ov_qy(j), in m3/s, from the
//      depths at the start of the sub-step; the faces that need a split are
//      counted (integer sums);
//   2. only when some face moves more than a fifth of its donor's water: the
//      share of its outflow each cell may pass (so no donor goes below zero),
//      and the face flows scaled by their donor's share; only when some face
//      may be stiff: those faces taken implicitly along their lines
//      (stiff_faces.h), one direction after the other, then, when both
//      directions have them, in later stages each direction following the
//      other's changes (later_stiff_stages);
//   3. apply: every cell adds its four faces, (ov_qx(leftcon) - ov_qx(j) +
//      ov_qy(abovecon) - ov_qy(j)) x s / dx^2.
// Loops 2 and 3 run in the same region only when no face needs a split (and
// no cell is of a finer level, below); else the region ends after loop 1.
// Each iteration writes only its own cell or its own faces and the sums are
// integers, so the depths are bit-identical for any thread count.
// Each loop is a function over a range of tiles, cells or faces that knows
// no threads and returns what it found (a flag, counts); the functions that
// sequence them (a sub-step, a stage of the stiff faces, a level) hand them
// to the drivers of parallel/team_loops.h and alone hold the flags of the
// region (region_flags).
//
// The split test: a face of flow q (m3/s) needs a split in a sub-step of s
// seconds when the depth it moves, dhh = q s / dx^2 (m), is 0.06 m or more in
// magnitude, or above 0.1 m, or would leave its donor (the cell the water
// leaves) below -0.0001 m. Sub-steps of 0.005 s or less are not divided. Every
// face found needing a split is counted for the event summary.
//
// Runs without lakes divide locally (route_locally, "Local sub-steps" below):
// a face that needs a split divides the sub-step of its two cells (and of the
// cells beside them) by 3, not the grid's, and so does, in a step that
// divides, a cell whose faces would together leave it below -0.0001 m (the
// cells the whole grid's division took along): the cells have levels, a cell of
// level L taking sub-steps of dt / 3^L, three of level L + 1 within each one
// of level L, and a face is computed at the sub-steps of the finer of its two
// cells, the coarser one taking the water it moved at the end of its own
// sub-step, so every face moves as much water out of one cell as into the
// other. A step divides a cell's sub-step at most 5 times from the level it
// started the step with; the levels are kept for the four steps after the last
// division anywhere, then every cell goes back to the whole step (the
// grid's reduced sub-step, cell by cell). The depths are updated in
// place in ov_depth; ov_qx and ov_qy end as the faces' mean flow over the step.
// Only the coarsest level present is a sub-step of the whole grid (loops 1 to
// 3 above); the finer ones work on lists of their cells. A cell that took
// from finer neighbours more than one of its own sub-steps may move has the
// step run again with it finer (at most three times a step).
//
// Runs with lakes divide the whole grid: the step is restarted from its start
// with a sub-step three times shorter (at most 5 times), which is then kept
// for the next four steps. The depths at the start of the step stay in
// ov_depth until the last sub-step, so a restart reads them again without a
// copy: the first sub-step writes into ov_substep_depth, later ones update it
// in place and the last one writes back into ov_depth (a single sub-step
// updates ov_depth in place).
//
// Overland lakes: a lake cell holds no depth; a face between a lake cell and
// a cell outside it carries the lake law (olake.h) with the lake's level, a
// face between two lake cells nothing. In the outflow limit a lake is a donor
// without end; before it, the faces through which a lake gives water are
// scaled to its budget (serial, cell order). In the apply loop a lake cell
// keeps its depth and books what its faces moved as its own gain, which the
// step adds to the lake's inflow in cell order at its end.
//
// Channel-network lakes take the same path with lake_mask as the lake of the
// cell and each lake's level from its volume (channel_lake_faces.h): the
// face law lets lake water out with its depth above the cell's ground, the
// faces of a lake are scaled to the water it holds, and after every sub-step
// the lake cells' exchanges go into the lakes' volumes in cell order, so the
// next sub-step sees the new levels.
#include "overland/explicit_scheme.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/parallel.h"
#include "state/run_state.h"
#include "overland/boundaries.h"
#include "overland/channel_lake_faces.h"
#include "overland/depth_power.h"
#include "overland/laws/donor.h"
#include "overland/laws/manning.h"
#include "overland/laws/outlet.h"
#include "overland/laws/stiffness.h"

#include "overland/lowspots.h"
#include "overland/olake.h"
#include "overland/outlet_drain.h"
#include "overland/parallel/team_loops.h"
#include "overland/parallel/stiff_lines.h"
#include "channel/lateral_inflow.h"
#include "overland/view_setup.h"

namespace {

using overland_laws::kSlopeFloor;             // smallest friction slope magnitude, m/m
using overland_laws::kSlopeOffset;            // added to every friction slope, m/m
constexpr double kSplitShift = 0.06;          // depth moved across a face that needs a split, m
constexpr double kSplitDepthChange = 0.1;     // depth change that needs a split, m
constexpr double kSplitNegative = -0.0001;    // donor depth after the face that needs a split, m
constexpr double kShortestDivisible = 0.005;  // sub-steps at most this long are not divided, s
constexpr double kDivisor = 3.0;              // a division makes the sub-step this much shorter
constexpr int kMaxDivisions = 5;              // divisions per call
constexpr int kHeldCalls = 4;                 // further calls that keep a reduced sub-step
constexpr double kDoneTolerance = 1e-4;       // the step is covered within this, s
using overland_laws::kExplicitDonorShare;     // a face moving more than this share of its donor's
                                              // water calls for the outflow check
using overland_laws::kLakeDonorDepth;    // depth a lake stands for in the split tests, m
constexpr int kLaterStiffStages = 8;          // stages of the stiff faces' solve after the first two
constexpr double kStageSettled = 1e-7;        // a stage changing no depth by more settles it, m
constexpr double kStageOvershoot = 1e-3;      // the later stages may lift a cell this far above
                                              // its highest neighbour's level, m

// Arrays of one sub-step, as plain pointers (1-based cells, slot 0 unused).
struct face_view {
    const double* h = nullptr;      // depths at the start of the sub-step, m
    const double* r = nullptr;      // retention depth, m
    const double* n = nullptr;      // Manning n, s/m^(1/3)
    const double* sx = nullptr;     // bed slope to the right neighbour, m/m
    const double* sy = nullptr;     // bed slope to the lower neighbour, m/m
    const int* right = nullptr;
    const int* below = nullptr;
    const int* left = nullptr;
    const int* above = nullptr;
    const int* dike = nullptr;      // dike side bits, when dikes are on
    const int* wmask = nullptr;     // wetland number, when wetlands are on
    const wetland_record* wrec = nullptr;
    double* qx = nullptr;           // flow to the right neighbour, m3/s
    double* qy = nullptr;           // flow to the lower neighbour, m3/s
    const int* lake = nullptr;      // overland lake of the cell (0 none), when lakes run
    const double* stage = nullptr;  // water level of the cell's lake (lake cells), m
    const double* z = nullptr;      // ground elevation, m (with lakes)
    double* lake_gain = nullptr;    // water into the lake through the cell's faces, m3 (with lakes)
    run_state* rs = nullptr;        // the run, for the lake outflow limit (with lakes)
    const double* lake_level = nullptr;  // per lake: level of each channel lake, m (set only
                                         // when the lakes are those of the channel network)
    double* lake_in = nullptr;      // per cell: water into the channel lake through the faces
                                    // of this lake cell in the sub-step, m3
    double* lake_out = nullptr;     // per cell: water out of it likewise, m3
    const int* btype = nullptr;     // overland boundary type per cell, when some cell is held
    const double* src = nullptr;    // per cell: discharge-boundary inflow over the step, m3/s
                                    // (null: none)
    double* k_first = nullptr;      // per cell: conductance of the stiff face of the first
                                    // direction solved in a sub-step, m2/s (work)
    double* change = nullptr;       // per cell: depth change of the last stage of the stiff
                                    // faces' solve, m (work)
    double* saved_qx = nullptr;     // per cell: its faces after the first two stages, m3/s
    double* saved_qy = nullptr;     // (work)
    double dx = 0.0;                // cell size, m
    double inv_dx = 0.0;            // 1 / cell size, 1/m
    int cells = 0;                  // GNUM
    vector_code code = vector_code::plain;   // machine code of the tile loops
};

using overland_power::depth_power;
using overland_power::fast_depth_power;
using overland_power::in_fast_range;

using overland_laws::level_surface;
using overland_laws::signed_root;

// Friction slope of the face j -> k with bed slope s0 (m/m). A slope below
// kSlopeFloor in magnitude is a level water surface, which carries no flow
// (callers test level_surface first): raising it to the floor would make
// level water creep towards the right and lower neighbours.
inline double friction_slope(const face_view& v, double s0, double hj, double hk) {
    return s0 - (hk - hj) * v.inv_dx + kSlopeOffset;
}

// Wetland law of the face j -> k (j is a wetland cell), m3/s.
double wetland_face(const face_view& v, int j, int k, double s0) {
    const wetland_record& w = v.wrec[v.wmask[j]];
    const double hj = v.h[j];
    const double hk = v.h[k];
    const double sf = friction_slope(v, s0, hj, hk);
    if (level_surface(sf)) return 0.0;
    const bool k_wet = v.wmask[k] >= 1;
    double hf;
    if (sf >= 0.0) hf = hj - w.threshold_depth;
    else hf = k_wet ? hk - w.threshold_depth : hk - v.r[k];
    double q;
    if (hf <= 0.0) {
        if (sf >= 0.0) q = sf * hj * w.linear_coef;
        else q = k_wet ? sf * hk * w.linear_coef : 0.0;
    } else if (!k_wet) {
        q = signed_root(sf) / v.n[j] * depth_power(hf);
    } else {
        const double hu = (sf < 0.0 ? hk : hj) - w.threshold_depth;
        const double m = signed_root(sf) / w.wetland_n * depth_power(hu);
        const double l = sf * hu * w.transition_coef;
        const double q0 = sf * w.threshold_depth * w.linear_coef;
        if (hu > w.transition_depth) {
            q = q0 + m;
        } else {
            const double t = hu / w.transition_depth;
            q = q0 + t * m + (1.0 - t) * l;
        }
    }
    return q * v.dx;
}

// Flow across the face j -> k when one of them is a lake cell, m3/s,
// positive from j to k.
double lake_face(const face_view& v, int j, int k) {
    const bool lake_j = v.lake[j] != 0;
    if (lake_j && v.lake[k] != 0) return 0.0;
    const int c = lake_j ? k : j;   // the cell outside the lake
    const int l = lake_j ? j : k;
    const wetland_record* w =
        (v.wmask != nullptr && v.wmask[c] >= 1) ? &v.wrec[v.wmask[c]] : nullptr;
    const double q =
        v.lake_level != nullptr
            ? channel_lake_face_flow(v.z[c], v.h[c], v.r[c], v.n[c], w, v.lake_level[v.lake[l]],
                                     v.dx)
            : lake_face_flow(v.z[c] + v.h[c], v.h[c], v.r[c], v.n[c], w, v.stage[l], v.dx);
    return lake_j ? -q : q;
}

// The cells of a sub-step are taken in tiles of kTile consecutive cells. A
// tile first computes, in short loops without branches that the compiler
// turns into vector code, what each face needs from the depths: the friction
// slope of the cell's right and bottom faces and the square roots of their
// magnitudes, and what depends on the cell alone: dx / n and the flow depth
// above retention raised to 5/3. The faces then only combine these. The tile
// arrays live on the stack (10 x 2 kB), so a step allocates nothing.
constexpr int kTile = 256;
constexpr double kPowerLater = -1.0;   // power of a flow depth out of the fast range or <= 0

struct tile_values {
    int first = 0;                 // first cell of the tile
    int count = 0;                 // cells in the tile
    double neighbour[2][kTile];    // depth of the right [0] and lower [1] neighbour, m
                                   // (slot 0 of the depths when there is none)
    double present[2][kTile];      // 1 when that neighbour exists, else 0
    double slope[2][kTile];        // friction slope of the right [0] and bottom [1] face, m/m
    double root[2][kTile];         // sqrt(|slope|)
    double power[kTile];           // (h - r)^(5/3), m^(5/3), or kPowerLater
    double conveyance[kTile];      // dx / n, m s/m^(1/3)

    [[gnu::always_inline]] void fill(const face_view& v, int first_cell, int cells) {
        first = first_cell;
        count = cells;
        const double* h = v.h;
        const double* r = v.r + first_cell;
        const double* n = v.n + first_cell;
        const double* sx = v.sx + first_cell;
        const double* sy = v.sy + first_cell;
        const int* right = v.right + first_cell;
        const int* below = v.below + first_cell;
        // A missing neighbour is slot 0 of the depths: a finite number whose
        // slope no face uses.
        for (int i = 0; i < cells; ++i) {
            const double hj = h[first_cell + i];
            const double hx = h[right[i]];
            const double hy = h[below[i]];
            const double fx = friction_slope(v, sx[i], hj, hx);
            const double fy = friction_slope(v, sy[i], hj, hy);
            neighbour[0][i] = hx;
            neighbour[1][i] = hy;
            present[0][i] = right[i] != 0 ? 1.0 : 0.0;
            present[1][i] = below[i] != 0 ? 1.0 : 0.0;
            slope[0][i] = fx;
            slope[1][i] = fy;
            root[0][i] = std::sqrt(std::fabs(fx));
            root[1][i] = std::sqrt(std::fabs(fy));
            conveyance[i] = overland_laws::explicit_conveyance(v.dx, n[i]);
        }
        // Every cell through the fast power (of 1 m for a depth out of its
        // range, then marked to be done by the library where a face needs it).
        for (int i = 0; i < cells; ++i) {
            const double hf = h[first_cell + i] - r[i];
            const bool fast = in_fast_range(hf);
            const double p = fast_depth_power(fast ? hf : 1.0);
            power[i] = fast ? p : kPowerLater;
        }
    }

    // Own power of slot i, whose flow depth above retention is hf > 0.
    double own_power(int i, double hf) const {
        return power[i] != kPowerLater ? power[i] : depth_power(hf);
    }

    // hf^(5/3) for the water of cell k above the retention depth rj of the
    // cell that receives it (hf = h(k) - rj > 0): the tile's value when k is
    // in the tile and has the same retention depth, so the same difference.
    double power_of(const face_view& v, int k, double rj, double hf) const {
        const unsigned i = static_cast<unsigned>(k - first);
        if (i < static_cast<unsigned>(count) && v.r[k] == rj)
            return own_power(static_cast<int>(i), hf);
        return depth_power(hf);
    }
};

// Flow across the face `f` (0 right, 1 bottom) of cell j (slot i of the tile)
// towards k (not 0), m3/s, positive from j to k.
template <bool kDikes, bool kWetlands, bool kLakes>
inline double face_flow_of(const face_view& v, const tile_values& t, int i, int j, int k, int f) {
    if (kDikes && (v.dike[j] & (f == 0 ? 2 : 4)) != 0) return 0.0;
    if (kLakes && (v.lake[j] | v.lake[k]) != 0) return lake_face(v, j, k);
    if (kWetlands && v.wmask[j] >= 1) return wetland_face(v, j, k, f == 0 ? v.sx[j] : v.sy[j]);
    const double hj = v.h[j];
    const double rj = v.r[j];
    if (hj < rj) return 0.0;
    const double hk = v.h[k];
    if (hk <= rj && hj <= rj) return 0.0;   // no flow depth on either side
    const double sf = t.slope[f][i];
    if (level_surface(sf)) return 0.0;
    // sign(sf) sqrt|sf| x power x dx / n, negated as a whole: the same bits.
    if (sf < 0.0) {
        const double hf = hk - rj;   // water from k, above the retention of j
        if (hf <= 0.0) return 0.0;
        return -overland_laws::explicit_face_discharge(t.root[f][i], t.power_of(v, k, rj, hf),
                                                       t.conveyance[i]);
    }
    const double hf = hj - rj;
    if (hf <= 0.0) return 0.0;
    return overland_laws::explicit_face_discharge(t.root[f][i], t.own_power(i, hf),
                                                  t.conveyance[i]);
}

// Depth the donor of the face j -> k keeps after the face moves dhh (m,
// positive from j to k): the outflow test of the split looks at the cell the
// water leaves, not at cell j whatever the direction (that would split on
// every inflow into a dry cell and never on an outflow larger than the water).
inline double donor_depth_after(double dhh, double hj, double hk) {
    return dhh > 0.0 ? hj - dhh : hk + dhh;
}

// True when the face that moves dhh needs a split. (Bitwise operators on the
// tests, so that a loop of it becomes vector code.)
inline bool needs_split(double dhh, double hj, double hk) {
    const double a = std::fabs(dhh);
    return (a >= kSplitShift) | (a > kSplitDepthChange) |
           (donor_depth_after(dhh, hj, hk) < kSplitNegative);
}

// True when the face that moves dhh (m, from j to k) takes more than
// kExplicitDonorShare of its donor's water.
inline bool heavy_donor(double dhh, double hj, double hk) {
    const bool out = dhh > 0.0;
    return (out & overland_laws::heavy(dhh, 1.0, kExplicitDonorShare, hj)) |
           (!out & overland_laws::heavy(-dhh, 1.0, kExplicitDonorShare, hk));
}

// Tiles of cells with a face of each kind (0: no such face anywhere).
struct pass_counts {
    int split_x = 0;     // tiles with a right face that needs a split
    int split_y = 0;     // tiles with a bottom face that needs a split
    int heavy = 0;       // tiles with a face that calls for the outflow check
    int stiff = 0;       // tiles with a face that may be stiff (overland/stiff_faces.h)
};

// Depth of cell j as a donor in the split tests, m: a lake gives without end.
template <bool kLakes>
inline double donor_depth(const face_view& v, int j) {
    return (kLakes && v.lake[j] != 0) ? kLakeDonorDepth : v.h[j];
}

// Water level of cell j above that of its neighbour k across a face of bed
// slope s0 (m/m, j -> k), from the depths of the sub-step, m. A lake cell
// stands at its lake's level.
template <bool kLakes>
inline double level_rise(const face_view& v, int j, int k, double s0) {
    if (kLakes && (v.lake[j] | v.lake[k]) != 0) {
        const auto level = [&v](int c) {
            if (v.lake[c] == 0) return v.z[c] + v.h[c];
            return v.lake_level != nullptr ? v.lake_level[v.lake[c]] : v.stage[c];
        };
        return level(j) - level(k);
    }
    return s0 * v.dx + v.h[j] - v.h[k];
}

// True when the face j -> k that carries q (m3/s) may be stiff in a sub-step
// of c2 = s / dx^2 (s/m2): it would move more than a quarter of the level
// difference of its two cells.
inline bool stiff_face(double q, double rise, double c2) {
    return overland_laws::stiff(q, rise, c2);
}

// The face flows of the cells of one tile with lakes, one face at a time;
// adds to the split counts. c2 = s / dx^2, 1/m.
template <bool kDikes, bool kWetlands, bool kLakes>
inline void tile_faces_one_by_one(const face_view& v, const tile_values& t, double c2, int& split_x,
                                  int& split_y, int& heavy, int& stiff) {
    for (int i = 0; i < t.count; ++i) {
        const int j = t.first + i;
        const double hj = donor_depth<kLakes>(v, j);
        // The faces of a channel lake's cells call for no split: the lake
        // gives no more than it holds, and the cell outside tests its own.
        const bool tested = !(kLakes && v.lake_level != nullptr && v.lake[j] != 0);
        const int kr = v.right[j];
        double q = 0.0;
        if (kr != 0) q = face_flow_of<kDikes, kWetlands, kLakes>(v, t, i, j, kr, 0);
        v.qx[j] = q;
        if (q != 0.0) {
            if (stiff_face(q, level_rise<kLakes>(v, j, kr, v.sx[j]), c2)) ++stiff;
            const double dhh = q * c2;
            const double hk = donor_depth<kLakes>(v, kr);
            if (tested && needs_split(dhh, hj, hk)) ++split_x;
            if (heavy_donor(dhh, hj, hk)) ++heavy;
        }
        const int kb = v.below[j];
        q = 0.0;
        if (kb != 0) q = face_flow_of<kDikes, kWetlands, kLakes>(v, t, i, j, kb, 1);
        v.qy[j] = q;
        if (q != 0.0) {
            if (stiff_face(q, level_rise<kLakes>(v, j, kb, v.sy[j]), c2)) ++stiff;
            const double dhh = q * c2;
            const double hk = donor_depth<kLakes>(v, kb);
            if (tested && needs_split(dhh, hj, hk)) ++split_y;
            if (heavy_donor(dhh, hj, hk)) ++heavy;
        }
    }
}

// The face flows of the cells of one tile; adds the tile to the counts of
// the kinds of faces it has. c2 = s / dx^2, 1/m.
//   1. Every face whose water comes from its own cell with a depth in the
//      fast range, in vector code: the face law with the tile's values, or 0.
//   2. Only when the tile has faces step 1 cannot know (water coming from the
//      neighbour, a slope or depth that is not a number, a depth out of the
//      fast range, a wetland cell): these, one by one. Together with step 1
//      every face gets the value of face_flow_of.
//   3. The split, outflow and stiffness tests, in vector code.
// A tile of a run with lakes goes face by face.
template <bool kDikes, bool kWetlands, bool kLakes>
[[gnu::always_inline]] inline void tile_faces(const face_view& v, const tile_values& t, double c2,
                                              int& split_x, int& split_y, int& heavy, int& stiff) {
    if (kLakes) {
        tile_faces_one_by_one<kDikes, kWetlands, kLakes>(v, t, c2, split_x, split_y, heavy, stiff);
        return;
    }
    const int first = t.first;
    const int m = t.count;
    const double* h = v.h + first;
    const double* r = v.r + first;
    for (int f = 0; f < 2; ++f) {
        const int* next = (f == 0 ? v.right : v.below) + first;
        double* q = (f == 0 ? v.qx : v.qy) + first;
        const double* sf = t.slope[f];
        const double* root = t.root[f];
        const double* hk = t.neighbour[f];
        const int side_bit = f == 0 ? 2 : 4;
        for (int i = 0; i < m; ++i) {
            const double hj = h[i];
            const double rj = r[i];
            const bool neighbour = t.present[f][i] != 0.0;
            bool own = (sf[i] >= 0.0) & (t.power[i] != kPowerLater);
            if (kWetlands) own &= v.wmask[first + i] < 1;
            bool flows = neighbour & own & (hj >= rj) & ((hk[i] > rj) | (hj > rj)) &
                         (std::fabs(sf[i]) >= kSlopeFloor) & (hj - rj > 0.0);
            if (kDikes) flows &= (v.dike[first + i] & side_bit) == 0;
            const double law =
                overland_laws::explicit_face_discharge(root[i], t.power[i], t.conveyance[i]);
            q[i] = flows ? law : 0.0;
        }
        // (A face without a neighbour may be taken too; step 2 skips it.)
        bool others = kWetlands;
        for (int i = 0; i < m && !others; ++i)
            others = !((sf[i] >= 0.0) & (t.power[i] != kPowerLater));
        if (others) {
            for (int i = 0; i < m; ++i) {
                bool own = (sf[i] >= 0.0) & (t.power[i] != kPowerLater);
                if (kWetlands) own &= v.wmask[first + i] < 1;
                if (!own && next[i] != 0)
                    q[i] = face_flow_of<kDikes, kWetlands, false>(v, t, i, first + i, next[i], f);
            }
        }
        const double* s0 = (f == 0 ? v.sx : v.sy) + first;
        // The tests of every face as a code (1 split, 2 heavy, 4 stiff) in
        // vector code, then whether any face has them.
        double code[kTile];
        for (int i = 0; i < m; ++i) {
            const double dhh = q[i] * c2;
            const bool moves = q[i] != 0.0;
            const double rise = s0[i] * v.dx + h[i] - hk[i];
            code[i] = ((moves & needs_split(dhh, h[i], hk[i])) ? 1.0 : 0.0) +
                      ((moves & heavy_donor(dhh, h[i], hk[i])) ? 2.0 : 0.0) +
                      ((moves & stiff_face(q[i], rise, c2)) ? 4.0 : 0.0);
        }
        int found = 0;
        for (int i = 0; i < m; ++i) found |= static_cast<int>(code[i]);
        (f == 0 ? split_x : split_y) += found & 1;
        heavy += (found >> 1) & 1;
        stiff += found >> 2;
    }
}

// One tile of cells: its values, then its faces. The same code is built twice
// on x86-64, once for the plain instruction set and once with AVX2, whose
// vectors of four doubles do the tile loops in about half the time; the AVX2
// build runs where the processor has it. Both do the same operations in the
// same order (no fused multiply-add), so they give the same bits.
struct tile_counts {
    int split_x = 0;   // tiles with a right face that needs a split
    int split_y = 0;   // tiles with a bottom face that needs a split
    int heavy = 0;     // tiles with a face that calls for the outflow check
    int stiff = 0;     // tiles with a face that may be stiff
};

template <bool kDikes, bool kWetlands, bool kLakes>
[[gnu::always_inline]] inline void tile_work(const face_view& v, int first, int cells, double c2,
                                             tile_counts& c) {
    tile_values t;   // on the stack: the compiler knows it overlaps no grid array
    t.fill(v, first, cells);
    tile_faces<kDikes, kWetlands, kLakes>(v, t, c2, c.split_x, c.split_y, c.heavy, c.stiff);
}

template <bool kDikes, bool kWetlands, bool kLakes>
void tile_plain(const face_view& v, int first, int cells, double c2, tile_counts& c) {
    tile_work<kDikes, kWetlands, kLakes>(v, first, cells, c2, c);
}

using tile_function = void (*)(const face_view&, int, int, double, tile_counts&);

#if PLUVO_VECTOR_BUILDS
template <bool kDikes, bool kWetlands, bool kLakes>
__attribute__((target("avx2"))) void tile_avx2(const face_view& v, int first, int cells,
                                               double c2, tile_counts& c) {
    tile_work<kDikes, kWetlands, kLakes>(v, first, cells, c2, c);
}
#endif

// The cells a sub-step's outflow limit, stiff faces and new depths work on.
//   whole_grid: every cell and every face (a sub-step of the whole grid);
//   level_cells: one level of the local sub-steps (see route_locally): its
//     faces are those whose finer cell is of the level, its own cells take
//     new depths, its ghosts (cells of coarser levels beside them) give and
//     take water across its faces but keep their depths until their own
//     sub-step ends.
// Loops over `owners` take every cell that owns (as its right or bottom face)
// a face of the set; loops over `own` every cell that takes a new depth.
struct whole_grid {
    static constexpr bool kLocal = false;
    int n = 0;
    int owner_count() const { return n; }
    int owner(int i) const { return i + 1; }
    int own_count() const { return n; }
    int own_cell(int i) const { return i + 1; }
    bool is_own(int) const { return true; }
    bool ghost(int) const { return false; }
    bool face(int, int) const { return true; }
    // Water cell c may still give in the sub-step, m.
    double available(const face_view& v, int c) const { return v.h[c]; }
};

struct level_cells {
    static constexpr bool kLocal = true;
    const unsigned char* lev = nullptr;   // level per cell
    int level = 0;
    const int* owner_list = nullptr;      // the owners, ascending (null: cells 1..owners)
    int owners = 0;
    const int* own_list = nullptr;        // the cells of the level (null: cells 1..owns, of
                                          // which those of the level)
    int owns = 0;
    double* given = nullptr;              // per cell: depth given across finer faces, m
    double* wx = nullptr;                 // per face: water for its coarser cell, m3
    double* wy = nullptr;
    double* tx = nullptr;                 // per face: water over the step (levels from 1), m3
    double* ty = nullptr;
    double seconds = 0.0;                 // the level's sub-step, s
    int owner_count() const { return owners; }
    int owner(int i) const { return owner_list != nullptr ? owner_list[i] : i + 1; }
    int own_count() const { return owns; }
    int own_cell(int i) const { return own_list != nullptr ? own_list[i] : i + 1; }
    bool is_own(int c) const { return lev[c] == level; }
    bool ghost(int c) const { return lev[c] < level; }
    bool face(int j, int k) const {
        return j != 0 && k != 0 && (lev[j] > lev[k] ? lev[j] : lev[k]) == level;
    }
    double available(const face_view& v, int c) const { return v.h[c] - given[c]; }
};

// The owners of a set as the cells of the line solves (stiff_faces.h).
template <class Dom>
struct owners_of {
    const Dom& d;
    int count() const { return d.owner_count(); }
    int cell(int i) const { return d.owner(i); }
    bool face(int j, int k) const { return d.face(j, k); }
};

// Outflow of cell j across the faces of the set, m3/s.
template <class Dom>
inline double outflow_of(const face_view& v, const Dom& d, int j) {
    double out = 0.0;
    if (v.qx[j] > 0.0 && d.face(j, v.right[j])) out += v.qx[j];
    if (v.qy[j] > 0.0 && d.face(j, v.below[j])) out += v.qy[j];
    const int l = v.left[j];
    const double ql = v.qx[l];
    if (ql < 0.0 && d.face(l, j)) out -= ql;
    const int a = v.above[j];
    const double qa = v.qy[a];
    if (qa < 0.0 && d.face(a, j)) out -= qa;
    return out;
}

// The outlet's drain within the lines of the stiff faces of a sub-step: the
// outlet drains within the lines it lies on, each direction its share,
// implicitly (the depth it keeps passes the discharge). Written by the solve
// of the line that holds the outlet only.
struct outlet_in_lines {
    int outlet = 0;                // the outlet cell when it drains, else 0
    double drain = 0.0;            // D, its drain per metre of its depth at the sub-step's
                                   // start (Q(h) / h), m2/s
    double share[2] = {0.0, 0.0};  // share of the drain the x [0] and the y [1] lines may take
    double taken = 0.0;            // out: depth drained within the lines, m
    double share_taken = 0.0;      // out: share of the sub-step's drain they took
};

// Flags of one parallel region of a sub-step's limit, stiff faces and new
// depths, shared by its threads (0 at the region's start): each loop that
// asks whether some thread found something raises a flag of its own, so no
// flag is cleared while a thread may still read it. Only the drivers below
// hold them; the loops over ranges return what they found.
struct region_flags {
    int stiff[2] = {0, 0};   // stiff faces found in the first and second stage
    int dry = 0;             // the solved faces would leave a cell below empty
    int moving[kLaterStiffStages + 1] = {};   // per stage from the second: some cell still
                                              // changed by more than kStageSettled in it
    int overshoot = 0;       // the later stages lifted some cell above its neighbours
    int limited = 0;         // a level's outflow limit: some donor was limited
};

// True for a cell that keeps its level through the stiff faces' solve: a
// lake cell, a held boundary cell, a cell not of the set's own.
template <bool kLakes, class Dom>
inline bool keeps_level(const face_view& v, const Dom& d, int c) {
    return (kLakes && v.lake[c] != 0) || head_boundary_cell(v.btype, c) || !d.is_own(c);
}

// Conductance of the stiff face of cell c in one direction (next: the
// neighbour across it), m2/s: 0 for a face that is not of the set (k holds
// nothing for it).
template <class Dom>
struct face_conductance {
    const double* k;
    const int* next;
    const Dom& d;
    double operator()(int c) const { return c != 0 && d.face(c, next[c]) ? k[c] : 0.0; }
};

// Clears the stage changes of the owners [lo, hi) of `d` off the lines of
// the direction whose stiff faces have conductance k_of (up: the upstream
// neighbour); true when a cell on them changed by more than kStageSettled.
template <class Dom, class KOf>
inline bool clear_off_line_changes(const face_view& v, const int* up, const KOf& k_of,
                                   const Dom& d, int lo, int hi) {
    bool own = false;
    for (int i = lo; i < hi; ++i) {
        const int c = d.owner(i);
        const bool on_line = k_of(c) > 0.0 || (up[c] != 0 && k_of(up[c]) > 0.0);
        if (!on_line) v.change[c] = 0.0;
        else if (std::fabs(v.change[c]) > kStageSettled) own = true;
    }
    return own;
}

// Keeps the faces of the owners [lo, hi) of `d` (the state after the first
// two stages).
template <class Dom>
inline void save_faces(const face_view& v, const Dom& d, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
        const int c = d.owner(i);
        v.saved_qx[c] = v.qx[c];
        v.saved_qy[c] = v.qy[c];
    }
}

// A later stage of the stiff faces' solve in one direction: its stiff faces
// (conductances k_of, next: the neighbour across, up: the upstream one)
// follow the changes dlt (m) of the stage before in a sub-step of
// c2 = s / dx^2.
template <class Dom>
struct later_stage {
    face_conductance<Dom> k_of;
    const int* next;
    const int* up;
    const double* dlt;
    double c2;
    // What the stage before moves across the stiff face of cell c, m3/s.
    double moved(int c) const {
        const double kc = k_of(c);
        return kc > 0.0 ? kc * (dlt[c] - dlt[next[c]]) : 0.0;
    }
    // The depth change that moves at cell c, m: its lines' right-hand side.
    double rhs(int c) const { return (moved(up[c]) - moved(c)) * c2; }
};

// Adds what the stage before moves (m3/s) to the stiff face q of every
// owner in [lo, hi) of `d`.
template <class Dom>
inline void add_stage_moves(double* q, const later_stage<Dom>& st, const Dom& d, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
        const int c = d.owner(i);
        q[c] += st.moved(c);
    }
}

// True when the faces as they stand lift some owner in [lo, hi) of `d` (but
// the draining outlet o, and the cells that keep their level) more than
// kStageOvershoot above its highest neighbour's level in a sub-step of
// c2 = s / dx^2.
template <bool kLakes, class Dom>
inline bool overshoots(const face_view& v, double c2, int o, const Dom& d, int lo, int hi) {
    int own = 0;
    for (int i = lo; i < hi; ++i) {
        const int c = d.owner(i);
        bool over = false;
        if (!keeps_level<kLakes>(v, d, c) && c != o) {
            const int l = v.left[c], r = v.right[c], a = v.above[c], b = v.below[c];
            const double in = v.src != nullptr ? v.src[c] * c2 : 0.0;   // m
            const double net = (v.qx[l] - v.qx[c] + v.qy[a] - v.qy[c]) * c2 + in;
            double top = 0.0;   // the highest neighbour's level above the cell's, m
            if (l != 0) top = std::max(top, level_rise<kLakes>(v, l, c, v.sx[l]));
            if (r != 0) top = std::max(top, -level_rise<kLakes>(v, c, r, v.sx[c]));
            if (a != 0) top = std::max(top, level_rise<kLakes>(v, a, c, v.sy[a]));
            if (b != 0) top = std::max(top, -level_rise<kLakes>(v, c, b, v.sy[c]));
            over = net > top + in + kStageOvershoot;
        }
        own |= static_cast<int>(over);
    }
    return own != 0;
}

// Gives the faces of the set of the owners [lo, hi) of `d` back the values
// save_faces kept.
template <class Dom>
inline void restore_saved_faces(const face_view& v, const Dom& d, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
        const int c = d.owner(i);
        const int r = v.right[c], b = v.below[c];
        if (r != 0 && d.face(c, r)) v.qx[c] = v.saved_qx[c];
        if (b != 0 && d.face(c, b)) v.qy[c] = v.saved_qy[c];
    }
}

// Driver of clear_off_line_changes over the owners of `d`: true on every
// thread when some cell on the lines still moved (`moving`, a flag of the
// region).
template <class Dom, class KOf>
bool stage_moved(const face_view& v, const int* up, const KOf& k_of, int& moving, const Dom& d) {
    return ov_parallel::any_static_in_team(d.owner_count(), moving, [&](int lo, int hi) {
        return clear_off_line_changes(v, up, k_of, d, lo, hi);
    });
}

// Later stages of the stiff faces' solve (after the first two of
// solve_stiff_faces, when both directions have stiff faces). Each direction's
// stage left the other direction's stiff faces at the levels before it: at a
// cell where the flow turns (a pond's water running along a dam into a
// notch), the first stage solved the faces along the dam without the
// notch's drain and held the water back by an amount that grows with the
// sub-step. Each later stage moves one direction's stiff faces by the changes
// of the stage before, Q += K (d_c - d_b), and solves their lines for what
// that moves; the directions alternate until a stage changes no depth by
// more than kStageSettled (the stages converge to the solve of both
// directions' faces at once: its matrix is diagonally dominant) or
// kLaterStiffStages have run. Every face moves the same water out of one cell
// as into the other, so the water is conserved at any stage. `k` holds the
// second direction's conductances, v.k_first the first's, v.change the
// changes of the second stage (0 off its lines). A driver: every thread of
// the region calls it.
template <bool kLakes, class Dom, class Cells>
void later_stiff_stages(const face_view& v, double c2, const double* k, bool x_first,
                        const outlet_in_lines& lines, region_flags& shared, const Dom& d,
                        const Cells& cells) {
    const int n = v.cells;
    const auto fixed = [&v, &d](int c) { return keeps_level<kLakes>(v, d, c); };
    double* dlt = v.change;
    {
        // The second stage's changes, off its lines cleared.
        const bool x = !x_first;
        const int* next = x ? v.right : v.below;
        const face_conductance<Dom> k_of{k, next, d};
        if (!stage_moved(v, x ? v.left : v.above, k_of, shared.moving[0], d)) return;
    }
    const int m = d.owner_count();
    ov_parallel::static_in_team(m, [&](int lo, int hi) { save_faces(v, d, lo, hi); });
    for (int stage = 1; stage <= kLaterStiffStages; ++stage) {
        const bool first = stage % 2 == 1;   // the first direction's faces
        const bool x = first == x_first;
        const int* next = x ? v.right : v.below;
        const int* up = x ? v.left : v.above;
        double* q = x ? v.qx : v.qy;
        const double* kd = first ? v.k_first : k;
        const later_stage<Dom> st{{kd, next, d}, next, up, dlt, c2};
        ov_parallel::static_in_team(m, [&](int lo, int hi) { add_stage_moves(q, st, d, lo, hi); });
        const auto rhs = [&st](int c) { return st.rhs(c); };
        const auto solved = [dlt](int c, double dc) { dlt[c] = dc; };
        stiff_faces::solve_lines_over(cells, n, next, up, q, kd, c2, fixed, rhs,
                                      stiff_faces::no_sink, solved);
        if (!stage_moved(v, up, st.k_of, shared.moving[stage], d)) break;
    }
    // Each stiff face's conductance is that of a face alone between its two
    // cells; solved together over long sub-steps, the faces can carry a cell
    // where flows meet from both directions past all its neighbours' levels
    // (a basin filling from a corner at 5 s). A sub-step where some cell
    // (but the draining outlet, whose drain comes after) rises more than
    // kStageOvershoot above its highest neighbour keeps the faces of the
    // first two stages.
    const bool overshoot =
        ov_parallel::any_static_in_team(m, shared.overshoot, [&](int lo, int hi) {
            return overshoots<kLakes>(v, c2, lines.outlet, d, lo, hi);
        });
    if (!overshoot) return;
    ov_parallel::static_in_team(m, [&](int lo, int hi) { restore_saved_faces(v, d, lo, hi); });
}

// Net water of cell c over its faces, with its inflow, as a depth (m) in a
// sub-step of c2 = s / dx^2, leaving out the faces of direction x (or y) for
// which `left_out` holds; the faces left out are never read.
template <class LeftOut>
inline double net_without(const face_view& v, double c2, int c, bool x, const LeftOut& left_out) {
    const int ux = v.left[c], uy = v.above[c];
    double net = 0.0;
    if (!(x && left_out(ux))) net += v.qx[ux];
    if (!(x && left_out(c))) net -= v.qx[c];
    if (!(!x && left_out(uy))) net += v.qy[uy];
    if (!(!x && left_out(c))) net -= v.qy[c];
    return (net + (v.src != nullptr ? v.src[c] : 0.0)) * c2;
}

// True when the face of cell c of the set in direction x (or y) is stiff in
// a sub-step of c2 = s / dx^2, from the faces as they stand.
template <bool kLakes, class Dom>
inline bool stiff_now(const face_view& v, const Dom& d, double c2, int c, bool x) {
    const int b = x ? v.right[c] : v.below[c];
    const double q = x ? v.qx[c] : v.qy[c];
    if (c == 0 || b == 0 || q == 0.0 || !d.face(c, b)) return false;
    const double rise =
        x ? level_rise<kLakes>(v, c, b, v.sx[c]) : level_rise<kLakes>(v, c, b, v.sy[c]);
    return overland_laws::conductance(q, rise, c2) > 0.0;
}

// One of the first two stages of the stiff faces' solve (solve_stiff_faces)
// in one direction, in a sub-step of c2 = s / dx^2: what its lines see of
// a cell.
template <bool kLakes, class Dom>
struct direction_stage {
    const face_view& v;
    const Dom& d;
    double c2;
    bool x;                          // the stage of the x faces (else the y faces)
    int pass;                        // 0: the first stage, 1: the second
    const double* q;                 // this direction's faces, m3/s
    face_conductance<Dom> k_of;      // their conductances, m2/s
    const int* up;                   // the upstream neighbour in this direction
    int o;                           // the draining outlet (0: none)
    double taken;                    // the outlet's drain taken in the first stage, m
    double coupling = 0.0;           // c2 x share x D for the outlet on a line, else 0
    double start = 0.0;              // the outlet's depth at the stage's start, m

    bool fixed(int c) const { return keeps_level<kLakes>(v, d, c); }

    // The change of cell c in the first stage, m: every face but this
    // direction's stiff ones (k > 0), which the second stage may be moving.
    double first_change(int c) const {
        if (fixed(c)) return 0.0;
        const auto solved_here = [this](int b) { return k_of(b) > 0.0; };
        return net_without(v, c2, c, x, solved_here) - (c == o ? taken : 0.0);
    }

    // True when the outlet, draining `share` of its drain in this
    // direction, lies on one of its lines.
    bool outlet_on_line(double share) const {
        return o != 0 && share > 0.0 && !fixed(o) &&
               (k_of(o) > 0.0 || (up[o] != 0 && k_of(up[o]) > 0.0));
    }

    // The depth change of cell c in the first stage from its faces, the
    // other direction's stiff faces left out (this direction's at their
    // explicit values), m.
    double first_rhs(int c) const {
        const auto other_stiff = [this](int b) { return stiff_now<kLakes>(v, d, c2, b, !x); };
        return net_without(v, c2, c, !x, other_stiff);
    }

    // The depth change of cell c in the second stage, m: only this
    // direction's stiff faces move water in it.
    double second_rhs(int c) const {
        const double in = k_of(up[c]) > 0.0 ? q[up[c]] : 0.0;
        const double out = k_of(c) > 0.0 ? q[c] : 0.0;
        return (in - out) * c2;
    }

    // The outlet's drain within the line, per metre of depth change (c2 D).
    double sink(int c) const { return c == o ? coupling : 0.0; }

    // The outlet's drain over the sub-step from its solved change dc (m),
    // into `lines`, when c is the draining outlet on a line.
    void take_drain(int c, double dc, double share, outlet_in_lines& lines) const {
        if (c != o || coupling == 0.0) return;
        lines.taken += coupling * (start + dc);
        lines.share_taken += share;
    }
};

// Moves the stiff faces q of the owners [lo, hi) of `d` of the stage's
// direction (conductances kd, next: the neighbour across) to the levels the
// first stage left: Q += K (d1_c - d1_next).
template <bool kLakes, class Dom>
inline void move_to_first_stage(double* q, const double* kd, const int* next,
                                const direction_stage<kLakes, Dom>& st, const Dom& d, int lo,
                                int hi) {
    for (int i = lo; i < hi; ++i) {
        const int c = d.owner(i);
        if (st.k_of(c) > 0.0) q[c] += kd[c] * (st.first_change(c) - st.first_change(next[c]));
    }
}

// The stiff faces of a sub-step taken implicitly (overland/stiff_faces.h),
// one direction after the other in the order of the passes, each along its
// lines and each from the state the one before left (so each stage keeps the
// levels within the levels it starts from, however long the sub-step):
//   1. the first direction's lines: their stiff faces implicit, every face
//      that is not stiff at its explicit value, the other direction's stiff
//      faces left out; the changes d1 (m) of this stage are the cells' net
//      water over all faces but those;
//   2. the other direction's stiff faces moved to the levels of stage 1,
//      Q + K (d1_c - d1_b), then its lines solved from there;
//   3. when both directions had stiff faces, later_stiff_stages.
// The depths from all four faces are then the stages' changes. The
// conductances go into k (free after the outflow limit; the first
// direction's into v.k_first when later stages may follow). Lake and held
// cells keep their level, and so do the ghosts of a level (only the faces of
// the set are solved; the others of its cells enter at their values).
// A driver: every thread of the region calls it.
template <bool kLakes, class Dom>
void solve_stiff_faces(const face_view& v, double c2, double* k, bool x_first,
                       outlet_in_lines& lines, region_flags& shared, const Dom& d) {
    const int n = v.cells;
    const owners_of<Dom> cells{d};
    const auto rise_x = [&v](int c, int b) { return level_rise<kLakes>(v, c, b, v.sx[c]); };
    const auto rise_y = [&v](int c, int b) { return level_rise<kLakes>(v, c, b, v.sy[c]); };
    // The conductances of the first direction stay apart from those of the
    // second when later stages need both.
    const bool stages = v.k_first != nullptr && v.change != nullptr;
    double* dlt = v.change;
    for (int pass = 0; pass < 2; ++pass) {
        const bool x = (pass == 0) == x_first;
        const int* next = x ? v.right : v.below;
        const int* up = x ? v.left : v.above;
        double* q = x ? v.qx : v.qy;
        double* const kd = pass == 0 && stages ? v.k_first : k;
        const bool found =
            x ? stiff_faces::find_stiff_over(cells, next, q, kd, c2, rise_x, shared.stiff[pass])
              : stiff_faces::find_stiff_over(cells, next, q, kd, c2, rise_y, shared.stiff[pass]);
        if (!found) continue;
        // lines.taken: drained in the first stage, m.
        direction_stage<kLakes, Dom> st{v, d, c2, x, pass, q, {kd, next, d}, up, lines.outlet,
                                        lines.taken};
        const int m = d.owner_count();
        if (pass == 1) {
            // The stiff faces from the levels the first stage left.
            ov_parallel::static_in_team(m, [&](int lo, int hi) {
                move_to_first_stage(q, kd, next, st, d, lo, hi);
            });
        }
        // The outlet's drain in this direction's lines, when it lies on one,
        // from its depth at this stage's start.
        const int o = st.o;
        const double share = lines.share[x ? 0 : 1];
        const bool on_line = st.outlet_on_line(share);
        st.coupling = on_line ? c2 * share * lines.drain : 0.0;
        st.start = on_line ? v.h[o] + (pass == 1 ? st.first_change(o) : 0.0) : 0.0;
        const bool keep = stages && pass == 1 && shared.stiff[0] != 0;
        const auto fixed = [&st](int c) { return st.fixed(c); };
        // The lines' right-hand side: the stage's, less the outlet's drain.
        const double coupling = st.coupling;
        const double start = st.start;
        const auto rhs = [&](int c) {
            double r = pass == 0 ? st.first_rhs(c) : st.second_rhs(c);
            if (c == o) r -= coupling * start;
            return r;
        };
        const auto sink = [&st](int c) { return st.sink(c); };
        const auto solved = [&st, &lines, share, keep, dlt](int c, double dc) {
            if (keep) dlt[c] = dc;
            st.take_drain(c, dc, share, lines);
        };
        stiff_faces::solve_lines_over(cells, n, next, up, q, kd, c2, fixed, rhs, sink, solved);
        if (keep) later_stiff_stages<kLakes>(v, c2, k, x_first, lines, shared, d, cells);
    }
}

// The shares of their outflow the donors [lo, hi) of `d` may pass in a
// sub-step of c2 x dx^2 seconds, into scale (1 for a donor within its
// water; a lake's budget limits what it gives instead, a ghost of a level
// holds what it has not yet given across finer faces); true when some donor
// was limited.
template <bool kLakes, class Dom>
inline bool donor_shares(const face_view& v, double c2, double* scale, const Dom& d, int lo,
                         int hi) {
    int own = 0;
    for (int i = lo; i < hi; ++i) {
        const int j = d.owner(i);
        if (kLakes && v.lake[j] != 0) {
            scale[j] = 1.0;
            continue;
        }
        const double moved = outflow_of(v, d, j) * c2;
        const double avail = d.available(v, j);
        const double held = avail > 0.0 ? avail * overland_laws::kLimitMargin : 0.0;   // m
        scale[j] = moved > held ? overland_laws::limited_share(avail, moved) : 1.0;
        own |= static_cast<int>(moved > held);
    }
    return own != 0;
}

// The faces of the set owned by the cells [lo, hi) of `d` scaled by the
// share of their donor (scale, per cell).
template <class Dom>
inline void scale_outflows(const face_view& v, const double* scale, const Dom& d, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
        const int j = d.owner(i);
        const int r = v.right[j];
        const double qxj = v.qx[j];
        if (d.face(j, r)) {
            if (qxj > 0.0) v.qx[j] = qxj * scale[j];
            else if (qxj < 0.0) v.qx[j] = qxj * scale[r];
        }
        const int b = v.below[j];
        const double qyj = v.qy[j];
        if (d.face(j, b)) {
            if (qyj > 0.0) v.qy[j] = qyj * scale[j];
            else if (qyj < 0.0) v.qy[j] = qyj * scale[b];
        }
    }
}

// Scales the outflows of every donor that would pass more water than it
// holds in a sub-step of c2 x dx^2 seconds to (almost) that water
// (donor_shares, then scale_outflows). A driver: every thread of the region
// calls it; for a level, `limited` is a flag of the region.
template <bool kLakes, class Dom>
void limit_outflows(const face_view& v, double c2, double* scale, const Dom& d, int& limited) {
    const int m = d.owner_count();
    const auto shares = [&](int lo, int hi) {
        return donor_shares<kLakes>(v, c2, scale, d, lo, hi);
    };
    if constexpr (Dom::kLocal) {
        // No donor limited: every scale is 1.
        if (!ov_parallel::any_static_in_team(m, limited, shares)) return;
    } else {
        (void)limited;
        ov_parallel::static_in_team(m, shares);
    }
    ov_parallel::static_in_team(m, [&](int lo, int hi) { scale_outflows(v, scale, d, lo, hi); });
}

// True when the faces would leave some owner in [lo, hi) of `d` below empty
// at the end of a sub-step of c2 x dx^2 seconds. Lake and held cells keep
// their level. A ghost of a level would run dry when its outflow across the
// level's faces passes the water it may still give.
template <bool kLakes, class Dom>
inline bool runs_dry(const face_view& v, double c2, const Dom& d, int lo, int hi) {
    bool own = false;
    for (int i = lo; i < hi; ++i) {
        const int j = d.owner(i);
        if ((kLakes && v.lake[j] != 0) || head_boundary_cell(v.btype, j)) continue;
        if (d.ghost(j)) {
            if (d.available(v, j) - outflow_of(v, d, j) * c2 < 0.0) own = true;
            continue;
        }
        if (!d.is_own(j)) continue;
        const double net = (v.qx[v.left[j]] - v.qx[j]) + (v.qy[v.above[j]] - v.qy[j]);
        const double in = v.src != nullptr ? v.src[j] : 0.0;
        if (v.h[j] + (net + in) * c2 < 0.0) own = true;
    }
    return own;
}

// Driver of runs_dry over the owners of `d`: true on every thread when some
// cell would run dry (`shared` a flag of the region).
template <bool kLakes, class Dom>
bool would_run_dry(const face_view& v, double c2, int& shared, const Dom& d) {
    return ov_parallel::any_static_in_team(d.owner_count(), shared, [&](int lo, int hi) {
        return runs_dry<kLakes>(v, c2, d, lo, hi);
    });
}

// For the owners [lo, hi) of a level of the local sub-steps (level 1 or
// finer), after its faces are final: every face of the level that has a
// coarser cell adds its water to that cell's share (wx, wy), every face of
// the level to the step's (tx, ty), and every ghost adds what it gave
// across the level's faces to `given`.
inline void book_level_faces_range(const face_view& v, double c2, const level_cells& d, int lo,
                                   int hi) {
    const double u = d.seconds;
    for (int i = lo; i < hi; ++i) {
        const int j = d.owner(i);
        const bool coarse_j = d.lev[j] < d.level;
        const int r = v.right[j];
        if (d.face(j, r)) {
            const double w = v.qx[j] * u;
            if (coarse_j || d.lev[r] < d.level) d.wx[j] += w;
            if (d.level > 0) d.tx[j] += w;
        }
        const int b = v.below[j];
        if (d.face(j, b)) {
            const double w = v.qy[j] * u;
            if (coarse_j || d.lev[b] < d.level) d.wy[j] += w;
            if (d.level > 0) d.ty[j] += w;
        }
        if (coarse_j) d.given[j] += outflow_of(v, d, j) * c2;
    }
}

// Driver of book_level_faces_range over the owners of a level (nothing for
// level 0, which has no coarser cells, and for the whole grid). No meeting
// after it: the loop after it reads only the faces.
template <class Dom>
void book_level_faces(const face_view& v, double c2, const Dom& d) {
    if constexpr (Dom::kLocal) {
        if (d.level == 0) return;   // level 0 has no coarser cells
        ov_parallel::static_in_team_nowait(d.owner_count(), [&](int lo, int hi) {
            book_level_faces_range(v, c2, d, lo, hi);
        });
    } else {
        (void)v;
        (void)c2;
        (void)d;
    }
}

// The faces through which a lake gives water held to its budget over a
// sub-step of c2 x dx^2 seconds (serial, cell order).
inline void limit_lake_budgets(const face_view& v, double c2) {
    if (v.lake_level != nullptr)
        limit_channel_lake_outflow(*v.rs, v.qx, v.qy, c2 * v.dx * v.dx);
    else
        limit_lake_outflow(*v.rs, v.qx, v.qy, c2 * v.dx * v.dx);
}

// New depths into dst (may be v.h) of the own cells [lo, hi) of `d` from
// their four faces over a sub-step of c2 x dx^2 seconds; a lake cell keeps
// its depth and books what its faces moved for its lake.
template <bool kLakes, class Dom>
inline void apply_faces(const face_view& v, double c2, double* dst, const Dom& d, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
        const int j = d.own_cell(i);
        if (!d.is_own(j)) continue;
        const double net = (v.qx[v.left[j]] - v.qx[j]) + (v.qy[v.above[j]] - v.qy[j]);
        if (kLakes && v.lake[j] != 0) {
            dst[j] = v.h[j];
            if (v.lake_level == nullptr) {
                v.lake_gain[j] += net * c2 * (v.dx * v.dx);
                continue;
            }
            // Each face's water by its direction: into the lake or out of it.
            const double seconds = c2 * (v.dx * v.dx);
            const double faces[4] = {v.qx[v.left[j]], -v.qx[j], v.qy[v.above[j]], -v.qy[j]};
            double in = 0.0;
            double out = 0.0;
            for (const double q : faces) (q > 0.0 ? in : out) += std::fabs(q) * seconds;
            v.lake_in[j] += in;
            v.lake_out[j] += out;
            continue;
        }
        dst[j] = v.h[j] + net * c2;
        if constexpr (Dom::kLocal) d.given[j] = 0.0;
    }
}

// The outflow limit, the stiff faces and the new depths of one sub-step:
// loops meant to run as the last part of a parallel region (every thread
// calls this, with the region's flags), or on one thread.
//   - limit (only when `heavy`): limit_outflows, scale per cell;
//   - stiff faces (only when `stiff`): solve_stiff_faces, conductances in scale;
//   - lakes: the faces through which a lake gives water held to its budget;
//   - apply: new depths from the four faces of every cell (dst may be v.h);
//     the discharge-boundary inflows are added by the caller.
// The meetings of the loops separate the writes of a face flow from its
// reads by the neighbour.
template <bool kLakes, class Dom>
void limit_and_apply(const face_view& v, double c2, double* scale, double* dst, bool heavy,
                     bool stiff, bool x_first, outlet_in_lines& lines, region_flags& shared,
                     const Dom& d) {
    if (heavy) limit_outflows<kLakes>(v, c2, scale, d, shared.limited);
    if (stiff) {
        solve_stiff_faces<kLakes>(v, c2, scale, x_first, lines, shared, d);
        // The solved faces assume water without end: where one would leave a
        // donor below empty (a steep, violent step), the outflows are held
        // to the water again.
        if ((shared.stiff[0] | shared.stiff[1]) != 0 &&
            would_run_dry<kLakes>(v, c2, shared.dry, d))
            limit_outflows<kLakes>(v, c2, scale, d, shared.limited);
    }
    if (kLakes) {
        // One thread; the others wait for it and then see the faces.
        ov_parallel::one_in_team([&] { limit_lake_budgets(v, c2); });
    }
    book_level_faces(v, c2, d);
    // No meeting after this loop: the region that calls this ends with one.
    ov_parallel::static_in_team_nowait(d.own_count(), [&](int lo, int hi) {
        apply_faces<kLakes>(v, c2, dst, d, lo, hi);
    });
}

// The face flows of the tiles [lo, hi) of the grid (kTile cells each, the
// last one the rest) by `tile`; the tiles with faces of each kind.
inline pass_counts tiles_range(tile_function tile, const face_view& v, double c2, int lo, int hi) {
    const int n = v.cells;
    pass_counts found;
    for (int b = lo; b < hi; ++b) {
        const int first = 1 + b * kTile;
        tile_counts c;
        tile(v, first, first + kTile <= n + 1 ? kTile : n + 1 - first, c2, c);
        found.split_x += c.split_x;
        found.split_y += c.split_y;
        found.heavy += c.heavy;
        found.stiff += c.stiff;
    }
    return found;
}

// One sub-step of length c2 x dx^2 seconds, in one parallel region when
// `parallel`: the face flows of every tile and the split counts, then, when
// no face needs a split, the outflow limit and the new depths into dst
// (`applied` is then true; never when `may_apply` is false). With a split
// the depths are left alone: the caller prints, divides or goes on
// (finish_substep).
template <bool kDikes, bool kWetlands, bool kLakes>
pass_counts run_substep(const face_view& v, double c2, double* scale, double* dst, bool parallel,
                        bool x_first, bool may_apply, bool& applied, outlet_in_lines& lines) {
    const int n = v.cells;
    const int tiles = (n + kTile - 1) / kTile;
    const tile_function tile =
        build_for<tile_function>(v.code, &tile_plain<kDikes, kWetlands, kLakes>,
                                 PLUVO_VECTOR_BUILD((&tile_avx2<kDikes, kWetlands, kLakes>)));
    int counts[4] = {0, 0, 0, 0};   // faces needing a split in x and y, heavy and stiff faces
    region_flags shared;
    ov_parallel::region(parallel, [&] {
        ov_parallel::count_static_in_team<4>(tiles, counts, [&](int lo, int hi, int* own) {
            const pass_counts c = tiles_range(tile, v, c2, lo, hi);
            own[0] += c.split_x;
            own[1] += c.split_y;
            own[2] += c.heavy;
            own[3] += c.stiff;
        });
        // After the meeting of the loop every thread sees the summed counts.
        if (may_apply && counts[0] == 0 && counts[1] == 0)
            limit_and_apply<kLakes>(v, c2, scale, dst, counts[2] > 0, counts[3] > 0, x_first,
                                    lines, shared, whole_grid{n});
    });
    applied = may_apply && counts[0] == 0 && counts[1] == 0;
    return pass_counts{counts[0], counts[1], counts[2], counts[3]};
}

template <bool kDikes, bool kWetlands>
pass_counts run_lakes_or_not(const face_view& v, double c2, double* scale, double* dst,
                             bool parallel, bool x_first, bool may_apply, bool& applied,
                             outlet_in_lines& lines) {
    return v.lake != nullptr
               ? run_substep<kDikes, kWetlands, true>(v, c2, scale, dst, parallel, x_first,
                                                      may_apply, applied, lines)
               : run_substep<kDikes, kWetlands, false>(v, c2, scale, dst, parallel, x_first,
                                                       may_apply, applied, lines);
}

pass_counts run_any_substep(const face_view& v, double c2, double* scale, double* dst,
                            bool parallel, bool x_first, bool may_apply, bool& applied,
                            outlet_in_lines& lines) {
    if (v.dike != nullptr) {
        return v.wmask != nullptr
                   ? run_lakes_or_not<true, true>(v, c2, scale, dst, parallel, x_first, may_apply,
                                                  applied, lines)
                   : run_lakes_or_not<true, false>(v, c2, scale, dst, parallel, x_first,
                                                   may_apply, applied, lines);
    }
    return v.wmask != nullptr
               ? run_lakes_or_not<false, true>(v, c2, scale, dst, parallel, x_first, may_apply,
                                               applied, lines)
               : run_lakes_or_not<false, false>(v, c2, scale, dst, parallel, x_first, may_apply,
                                                applied, lines);
}

// The rest of a sub-step that had faces needing a split but goes on.
void finish_substep(const face_view& v, double c2, double* scale, double* dst, bool heavy,
                    bool stiff, bool x_first, bool parallel, outlet_in_lines& lines) {
    region_flags shared;
    if (v.lake != nullptr) {
        ov_parallel::region(parallel, [&] {
            limit_and_apply<true>(v, c2, scale, dst, heavy, stiff, x_first, lines, shared,
                                  whole_grid{v.cells});
        });
    } else {
        ov_parallel::region(parallel, [&] {
            limit_and_apply<false>(v, c2, scale, dst, heavy, stiff, x_first, lines, shared,
                                   whole_grid{v.cells});
        });
    }
}

// Adds the discharge-boundary inflows of a sub-step of c2 x dx^2 seconds to
// the new depths dst (a lake cell's to its lake), one thread in cell order.
void add_inflows(const run_state& rs, const face_view& v, double c2, double* dst) {
    if (v.src == nullptr) return;
    const double seconds = c2 * v.dx * v.dx;
    for (const int c : rs.ov_inflow_cells) {
        const double in = v.src[c];
        if (!(in > 0.0)) continue;
        if (v.lake != nullptr && v.lake[c] != 0) {
            if (v.lake_level == nullptr) v.lake_gain[c] += in * seconds;
            else v.lake_in[c] += in * seconds;
            continue;
        }
        dst[c] += in * c2;
    }
}

// The faces of one pass that need a split, counted in cell order on one
// thread (the pass is rare): every face of the pass, or with `outside_lakes`
// only the faces of cells outside the lakes.
long count_split_faces(const face_view& v, bool x_pass, double c2, bool outside_lakes) {
    const double* q = x_pass ? v.qx : v.qy;
    const int* next = x_pass ? v.right : v.below;
    const int n = v.cells;
    long count = 0;
    for (int j = 1; j <= n; ++j) {
        if (q[j] == 0.0) continue;
        if (outside_lakes && v.lake[j] != 0) continue;
        const double dhh = q[j] * c2;
        const double hj = v.lake != nullptr ? donor_depth<true>(v, j) : v.h[j];
        const double hk = v.lake != nullptr ? donor_depth<true>(v, next[j]) : v.h[next[j]];
        if (needs_split(dhh, hj, hk)) ++count;
    }
    return count;
}

// Sizes the work arrays of the scheme (at the run's set-up); sized already,
// they are left as they are.
void size_scheme_arrays(run_state& rs) {
    const size_t size = static_cast<size_t>(rs.GNUM) + 1;
    if (rs.ov_substep_depth.size() != size) rs.ov_substep_depth.assign(size, 0.0);
    if (rs.ov_out_scale.size() != size) rs.ov_out_scale.assign(size, 1.0);
    if (rs.ov_stiff_k_first.size() != size) rs.ov_stiff_k_first.assign(size, 0.0);
    if (rs.ov_stiff_change.size() != size) rs.ov_stiff_change.assign(size, 0.0);
    if (rs.ov_stiff_saved_qx.size() != size) rs.ov_stiff_saved_qx.assign(size, 0.0);
    if (rs.ov_stiff_saved_qy.size() != size) rs.ov_stiff_saved_qy.assign(size, 0.0);
    for (cell_array<double>* a : {&rs.ov_qx, &rs.ov_qy, &rs.ov_slope_x, &rs.ov_slope_y,
                                   &rs.retent_dep, &rs.dist_rough}) {
        if (a->size() < size) a->resize(size, 0.0);
    }
    for (cell_array<int>* a : {&rs.rightcon, &rs.belowcon, &rs.leftcon, &rs.abovecon}) {
        if (a->size() < size) a->resize(size, 0);
    }
    // The face volumes of a step whose mean discharges carry constituents.
    if (rs.overland_constituents) {
        for (cell_array<double>* a : {&rs.ov_qx_sum, &rs.ov_qy_sum})
            if (a->size() != size) a->assign(size, 0.0);
    }
}

face_view make_view(run_state& rs) {
    face_view v;
    point_view_at_cells(v, rs);
    v.sx = rs.ov_slope_x.data();
    v.sy = rs.ov_slope_y.data();
    v.qx = rs.ov_qx.data();
    v.qy = rs.ov_qy.data();
    v.k_first = rs.ov_stiff_k_first.data();
    v.change = rs.ov_stiff_change.data();
    v.saved_qx = rs.ov_stiff_saved_qx.data();
    v.saved_qy = rs.ov_stiff_saved_qy.data();
    return v;
}

// Adds the faces qx, qy (m3/s) of the cells [lo + 1, hi] over a sub-step of
// u seconds to the step's face volumes sx, sy (m3), starting them when
// `fresh`.
inline void add_face_volumes_range(const double* qx, const double* qy, double* sx, double* sy,
                                   double u, bool fresh, int lo, int hi) {
    for (int j = lo + 1; j <= hi; ++j) {
        sx[j] = (fresh ? 0.0 : sx[j]) + qx[j] * u;
        sy[j] = (fresh ? 0.0 : sy[j]) + qy[j] * u;
    }
}

// The face volumes sx, sy (m3) of the cells [lo + 1, hi] over a step of dt
// seconds as its mean discharges qx, qy (m3/s).
inline void mean_face_discharges_range(const double* sx, const double* sy, double* qx,
                                       double* qy, double dt, int lo, int hi) {
    for (int j = lo + 1; j <= hi; ++j) {
        qx[j] = sx[j] / dt;
        qy[j] = sy[j] / dt;
    }
}

// Adds the faces of a sub-step of u seconds to the step's face volumes
// (m3), starting them when `fresh`.
void add_face_volumes(run_state& rs, double u, bool fresh, bool parallel) {
    const double* qx = rs.ov_qx.data();
    const double* qy = rs.ov_qy.data();
    double* sx = rs.ov_qx_sum.data();
    double* sy = rs.ov_qy_sum.data();
    ov_parallel::static_loop(parallel, rs.GNUM, [&](int lo, int hi) {
        add_face_volumes_range(qx, qy, sx, sy, u, fresh, lo, hi);
    });
}

// The step's face volumes as its mean discharges (m3/s).
void mean_face_discharges(run_state& rs, double dt, bool parallel) {
    double* qx = rs.ov_qx.data();
    double* qy = rs.ov_qy.data();
    const double* sx = rs.ov_qx_sum.data();
    const double* sy = rs.ov_qy_sum.data();
    ov_parallel::static_loop(parallel, rs.GNUM, [&](int lo, int hi) {
        mean_face_discharges_range(sx, sy, qx, qy, dt, lo, hi);
    });
}

// True when the outlet cell drains over its outlet slope: it exists, is not
// held by a boundary (types 2, 3, 9 keep their level) and has a slope and n.
bool outlet_drains(const run_state& rs) {
    const int o = rs.outlet_cell;
    if (rs.chan_explic || o < 1 || o > rs.GNUM) return false;
    const size_t oc = static_cast<size_t>(o);
    if (rs.ov_boundary && oc < rs.boundary_type.size() && held_boundary_type(rs.boundary_type[oc]))
        return false;
    return rs.outslope > 0.0 && rs.dist_rough[oc] > 0.0;
}

// The outlet's share of the sub-step's drain in the x lines: as it took
// water across its x and y faces in the last sub-step (m3/s), 0.5 when none.
double outlet_x_share(const face_view& v, int o) {
    return overland_laws::x_share(v.qx[o], v.qx[v.left[o]], v.qy[o], v.qy[v.above[o]], false);
}

// The outlet's drain within the lines of a sub-step from its depth in h (m):
// its drain per metre of depth (m2/s) and the shares of its x and y lines;
// slope_root is the square root of the outlet's slope, -.
void outlet_lines_from(const run_state& rs, const face_view& v, const double* h, double slope_root,
                       outlet_in_lines& lines) {
    const int o = rs.outlet_cell;
    const double ho = h[o];
    lines.outlet = o;
    lines.drain = ho > 0.0 ? overland_laws::explicit_outlet_drain_per_depth(
                                 rs.cell_size, overland_power::depth_power(ho), slope_root,
                                 rs.dist_rough[static_cast<size_t>(o)], ho)
                           : 0.0;
    lines.share[0] = outlet_x_share(v, o);
    lines.share[1] = 1.0 - lines.share[0];
}


// Drains the outlet cell of depth h (m, in `depth`) for u seconds,
// implicitly (overland/outlet_drain.h): it passes the discharge of the depth
// it keeps. Returns the volume, m3.
double drain_outlet(const run_state& rs, double* depth, double u) {
    const size_t oc = static_cast<size_t>(rs.outlet_cell);
    const double h = depth[oc];
    if (!(h > 0.0) || !(u > 0.0)) return 0.0;
    const double kept = outlet_drain::drained_depth(h, u, rs.cell_size, rs.dist_rough[oc],
                                                    std::sqrt(rs.outslope));
    depth[oc] = kept;
    return (h - kept) * rs.cell_size * rs.cell_size;
}

// ---- Local sub-steps ------------------------------------------------------
//
// Levels: a cell of level L takes sub-steps of s_L = dt / 3^L within the
// overland step dt, the cells of level L + 1 three sub-steps within each of
// those of level L. A face belongs to the finer (deeper) of its two cells'
// levels and is computed at each sub-step of that level from the depths at
// its start: a cell of a coarser level (a ghost of the level) keeps the depth
// of the start of its own sub-step meanwhile. A sub-step of level L:
//   1. the faces of the level and their split test (as the whole grid's);
//   2. a face that needs a split (s_L above 0.005 s) raises its cells of
//      level L (those that may still be divided) and the cells of level L
//      beside them (kHaloCells rings) to level L + 1. So does a cell of level
//      L whose faces of the level would together leave it below -0.0001 m
//      (the split test's donor part for the cell's outflow as a whole: each
//      face may pass it while the cell cannot give them all, sheet flow
//      beyond a Courant number of 1, divided with the faces beside it rather
//      than with the whole grid), in a step that divides: at the
//      coarsest level only when some face needs a split or finer levels exist
//      (such cells are not counted as faces). And so does, for its cell of
//      level L, a face towards a finer cell (the rim of the level) that,
//      with its mean flow over the level's last sub-step, would need a split
//      at s_L or be stiff at s_L (move more than a quarter of the level
//      difference of its two cells, stiff_faces.h): a face between levels is
//      explicit in the coarser cell's depth, so the coarser cell must be able
//      to take that face's water in one of its own sub-steps. The raised cells
//      start their sub-steps of L + 1 from the same depths;
//   3. when finer levels exist, three sub-steps of level L + 1;
//   4. the outflow limit, stiff faces and new depths of the cells of level L
//      (only the faces of the level are limited or solved; a face to a finer
//      cell enters with the water the finer sub-steps moved across it, wx,
//      wy); each face of the level that has a coarser cell adds its water to
//      that cell's share, and a ghost may give across them only the water it
//      has not given yet in its own sub-step (`given`), so no cell goes
//      below empty;
//   5. the discharge-boundary inflow, the outlet's drain and the held
//      boundary cells of level L.
// Each face moves the same water out of one cell as into the other: the
// finer cell takes it at each of its sub-steps, the coarser one the sum at
// the end of its own.
// A cell of level L beside finer ones keeps its depth while their sub-steps
// move water across the faces between them. When, at the end of its
// sub-step, one such face moved 0.06 m of its depth or more (what needs a
// split in one sub-step of level L), the step is run again from its start
// (the depths and levels of its start are kept for that) with the cell on
// the level whose sub-step would move less at the same flow and the cells
// about it one level coarser a ring; the cells that asked in earlier passes
// keep their level. At most three passes are run again; the last one is kept
// as it ends. Each pass is one sub-step of the whole grid (ov_sweeps).
// The coarsest level present runs as a sub-step of the whole grid (the tile
// loops, which compute the faces of finer levels too; those compute them
// again), the finer ones over lists of their cells and ghosts (one thread,
// ascending cell order, unless a list is long); a step that starts with a
// quarter of the cells or more on some level L or finer starts every cell
// there. Every list and every loop is bounded: at most kExplicitMaxLevel
// levels, three sub-steps of a level within one of the level above.

constexpr int kHaloCells = 1;   // rings of cells beside a face needing a split raised with it
constexpr int kSubSteps = 3;    // sub-steps of a level within one of the level above (kDivisor)
constexpr int kRepeatedPasses = 3;   // a step's pass is run again at most this often
constexpr int kListCost = 4;    // a cell of a level's lists costs about this many cells of a
                                // whole-grid sub-step

using local_state = explicit_local_state;

// Flow across the face of cell j towards k (not 0) in direction f (0 right,
// 1 bottom), m3/s, without lakes: the value face_flow_of gives in a tile.
template <bool kDikes, bool kWetlands>
double face_law(const face_view& v, int j, int k, int f) {
    if (kDikes && (v.dike[j] & (f == 0 ? 2 : 4)) != 0) return 0.0;
    const double s0 = f == 0 ? v.sx[j] : v.sy[j];
    if (kWetlands && v.wmask[j] >= 1) return wetland_face(v, j, k, s0);
    const double hj = v.h[j];
    const double rj = v.r[j];
    if (hj < rj) return 0.0;
    const double hk = v.h[k];
    if (hk <= rj && hj <= rj) return 0.0;   // no flow depth on either side
    const double sf = friction_slope(v, s0, hj, hk);
    if (level_surface(sf)) return 0.0;
    const double root = std::sqrt(std::fabs(sf));
    const double conveyance = overland_laws::explicit_conveyance(v.dx, v.n[j]);
    if (sf < 0.0) {
        const double hf = hk - rj;   // water from k, above the retention of j
        if (hf <= 0.0) return 0.0;
        return -overland_laws::explicit_face_discharge(root, depth_power(hf), conveyance);
    }
    const double hf = hj - rj;
    if (hf <= 0.0) return 0.0;
    return overland_laws::explicit_face_discharge(root, depth_power(hf), conveyance);
}

// The tests of a computed face j -> k of flow q (m3/s) in direction f, in a
// sub-step of c2 = s / dx^2: adds to the counts, returns 1 when it needs a
// split. A donor's water for the outflow check is what it may still give.
inline int test_face(const face_view& v, const double* given, int j, int k, int f, double q,
                     double c2, int& heavy, int& stiff) {
    if (q == 0.0) return 0;
    const double dhh = q * c2;
    const double hj = v.h[j];
    const double hk = v.h[k];
    if (heavy_donor(dhh, hj - given[j], hk - given[k])) ++heavy;
    const double s0 = f == 0 ? v.sx[j] : v.sy[j];
    if (stiff_face(q, s0 * v.dx + hj - hk, c2)) ++stiff;
    return needs_split(dhh, hj, hk) ? 1 : 0;
}

// Sizes the arrays of the local sub-steps for `cells` cells (first use in the
// run, or another grid): every cell of level 0.
void size_local_arrays(local_state& ls, int cells) {
    const size_t size = static_cast<size_t>(cells) + 1;
    if (ls.level.size() == size) return;
    for (cell_array<unsigned char>* a : {&ls.level, &ls.start, &ls.mark, &ls.pass_level, &ls.wanted})
        a->assign(size, 0);
    for (cell_array<double>* a : {&ls.wx, &ls.wy, &ls.tx, &ls.ty, &ls.given, &ls.pass_depth})
        a->assign(size, 0.0);
    ls.active.clear();
    ls.pass_active.clear();
    ls.coarse.clear();
    for (int l = 0; l <= kExplicitMaxLevel; ++l) {
        ls.cells[l].clear();
        ls.ghosts[l].clear();
        ls.owners[l].clear();
        ls.rim[l].clear();
    }
    ls.deepest = 0;
    ls.coarsest = 0;
}

// The lists of every level from the levels of the active cells (one thread,
// ascending cell order).
void build_level_lists(local_state& ls, const face_view& v) {
    const unsigned char* lev = ls.level.data();
    for (int l = 0; l <= kExplicitMaxLevel; ++l) {
        ls.cells[l].clear();
        ls.ghosts[l].clear();
        ls.owners[l].clear();
        ls.rim[l].clear();
    }
    int deepest = 0;
    int coarsest = kExplicitMaxLevel;
    for (const int c : ls.active) {
        ls.cells[lev[c]].push_back(c);
        deepest = std::max(deepest, static_cast<int>(lev[c]));
        coarsest = std::min(coarsest, static_cast<int>(lev[c]));
    }
    for (const int c : ls.active) {
        const int l = lev[c];
        for (const int b : {v.above[c], v.left[c], v.right[c], v.below[c]}) {
            if (b == 0 || lev[b] >= l) continue;
            ls.ghosts[l].push_back(b);
            ls.rim[lev[b]].push_back(b);
        }
    }
    for (int l = 0; l <= deepest; ++l) {
        for (std::vector<int>* list : {&ls.ghosts[l], &ls.rim[l]}) {
            std::sort(list->begin(), list->end());
            list->erase(std::unique(list->begin(), list->end()), list->end());
        }
        if (l == 0) continue;
        std::vector<int>& owners = ls.owners[l];
        owners.resize(ls.cells[l].size() + ls.ghosts[l].size());
        std::merge(ls.cells[l].begin(), ls.cells[l].end(), ls.ghosts[l].begin(),
                   ls.ghosts[l].end(), owners.begin());
    }
    ls.deepest = deepest;
    ls.coarsest = ls.active.size() == static_cast<size_t>(v.cells) ? coarsest : 0;
}

// The levels a step starts with: with `held` (within four steps of the last
// division) the levels the cells had, else every cell back to level 0. When
// the cells of some level L and finer are at least 1/kListCost of all, every
// coarser cell starts at L: the whole grid's sub-steps of that level, in
// vector code, then cost less than the lists of its cells would.
void start_levels(local_state& ls, const face_view& v, bool held) {
    const int n = v.cells;
    if (!held) {
        for (const int c : ls.active) {
            ls.level[c] = 0;
            ls.start[c] = 0;
        }
        ls.active.clear();
    }
    long at_least[kExplicitMaxLevel + 2] = {};   // cells of each level, then of it and finer
    for (const int c : ls.active) ++at_least[ls.level[c]];
    int floor = 0;
    for (int l = kExplicitMaxLevel; l >= 1; --l) {
        at_least[l] += at_least[l + 1];
        if (at_least[l] * kListCost >= n) {
            floor = l;
            break;
        }
    }
    if (floor > 0 && ls.active.size() < static_cast<size_t>(n)) {
        ls.active.resize(static_cast<size_t>(n));
        for (int c = 1; c <= n; ++c) {
            ls.active[static_cast<size_t>(c - 1)] = c;
            if (ls.level[c] < floor) ls.level[c] = static_cast<unsigned char>(floor);
        }
    } else if (floor > 0) {
        for (int c = 1; c <= n; ++c)
            if (ls.level[c] < floor) ls.level[c] = static_cast<unsigned char>(floor);
    }
    // Every cell of level 0 has start 0 (and is not in the list).
    for (const int c : ls.active) ls.start[c] = ls.level[c];
    build_level_lists(ls, v);
}

// What the tests of the faces of a level found: faces needing a split,
// faces that call for the outflow check, faces that may be stiff.
struct face_counts {
    int split = 0;
    int heavy = 0;
    int stiff = 0;
};

// The faces of level l >= 1 of the owners own[lo..hi) (levels lev) from the
// depths now, in a sub-step of c2 = s / dx^2: into qx, qy, the faces needing a
// split into `mark` (1 right, 2 bottom); what the tests found (test_face,
// `given` the depth each cell gave across finer faces).
template <bool kDikes, bool kWetlands>
inline face_counts level_faces_range(const face_view& w, const unsigned char* lev,
                                     unsigned char* mark, const double* given, const int* own,
                                     int l, double c2, int lo, int hi) {
    int s = 0, hv = 0, st = 0;
    for (int i = lo; i < hi; ++i) {
        const int j = own[i];
        unsigned char found = 0;
        const double hj = w.h[j];
        const double rj = w.r[j];
        double own_power = -1.0;   // (hj - rj)^(5/3) once needed
        double conveyance = 0.0;   // dx / n once needed
        for (int f = 0; f < 2; ++f) {
            const int k = f == 0 ? w.right[j] : w.below[j];
            if (k == 0 || std::max(lev[j], lev[k]) != l) continue;
            double q = 0.0;
            if (kWetlands) {
                q = face_law<kDikes, kWetlands>(w, j, k, f);
            } else if (!(kDikes && (w.dike[j] & (f == 0 ? 2 : 4)) != 0) && hj >= rj) {
                // face_law, with the cell's own power and conveyance once.
                const double hk = w.h[k];
                const double sf = friction_slope(w, f == 0 ? w.sx[j] : w.sy[j], hj, hk);
                if ((hk > rj || hj > rj) && !level_surface(sf)) {
                    if (conveyance == 0.0)
                        conveyance = overland_laws::explicit_conveyance(w.dx, w.n[j]);
                    const double root = std::sqrt(std::fabs(sf));
                    if (sf < 0.0) {
                        const double hf = hk - rj;
                        if (hf > 0.0)
                            q = -overland_laws::explicit_face_discharge(root, depth_power(hf),
                                                                        conveyance);
                    } else if (hj - rj > 0.0) {
                        if (own_power < 0.0) own_power = depth_power(hj - rj);
                        q = overland_laws::explicit_face_discharge(root, own_power, conveyance);
                    }
                }
            }
            (f == 0 ? w.qx : w.qy)[j] = q;
            if (test_face(w, given, j, k, f, q, c2, hv, st) != 0) {
                found = static_cast<unsigned char>(found | (1 << f));
                ++s;
            }
        }
        mark[j] = found;
    }
    return face_counts{s, hv, st};
}

// The tests of the faces of level l of the cells [lo + 1, hi] (levels lev),
// as they stand, in a sub-step of c2 = s / dx^2: the faces needing a split
// into `mark`; what the tests found.
inline face_counts test_faces_range(const face_view& w, const unsigned char* lev,
                                    unsigned char* mark, const double* given, int l, double c2,
                                    int lo, int hi) {
    int s = 0, hv = 0, st = 0;
    for (int j = lo + 1; j <= hi; ++j) {
        unsigned char found = 0;
        for (int f = 0; f < 2; ++f) {
            const int k = f == 0 ? w.right[j] : w.below[j];
            if (k == 0 || std::max(lev[j], lev[k]) != l) continue;
            if (test_face(w, given, j, k, f, (f == 0 ? w.qx : w.qy)[j], c2, hv, st) != 0) {
                found = static_cast<unsigned char>(found | (1 << f));
                ++s;
            }
        }
        mark[j] = found;
    }
    return face_counts{s, hv, st};
}

// The cells of level l among the cells i + 1 (`whole`) or list[i] of
// [lo, hi) whose faces of the level, in a sub-step of c2 = s / dx^2, would
// together leave them below -0.0001 m: marked (4 in `mark`) and counted.
inline int mark_drained_range(const face_view& w, const unsigned char* lev, unsigned char* mark,
                              bool whole, const int* list, int l, double c2, int lo, int hi) {
    int own = 0;
    for (int i = lo; i < hi; ++i) {
        const int j = whole ? i + 1 : list[i];
        if (lev[j] != l) continue;
        const int r = w.right[j], b = w.below[j], lf = w.left[j], a = w.above[j];
        double out = 0.0;
        if (w.qx[j] > 0.0 && r != 0 && lev[r] <= l) out += w.qx[j];
        if (w.qy[j] > 0.0 && b != 0 && lev[b] <= l) out += w.qy[j];
        if (lf != 0 && w.qx[lf] < 0.0 && lev[lf] <= l) out -= w.qx[lf];
        if (a != 0 && w.qy[a] < 0.0 && lev[a] <= l) out -= w.qy[a];
        if (w.h[j] - out * c2 < kSplitNegative) {
            mark[j] = static_cast<unsigned char>(mark[j] | 4);
            ++own;
        }
    }
    return own;
}

// The faces between the rim cells rim[lo..hi) of level l and their finer
// neighbours carry what the finer sub-steps moved across them (wx, wy, m3)
// within the level's sub-step of s seconds, as a flow (m3/s); wx, wy cleared.
inline void rim_faces_range(const face_view& w, const unsigned char* lev, const int* rim,
                            double* wx, double* wy, int l, double s, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
        const int c = rim[i];
        const int r = w.right[c], b = w.below[c], lf = w.left[c], a = w.above[c];
        if (r != 0 && lev[r] > l) {
            w.qx[c] = wx[c] / s;
            wx[c] = 0.0;
        }
        if (b != 0 && lev[b] > l) {
            w.qy[c] = wy[c] / s;
            wy[c] = 0.0;
        }
        if (lf != 0 && lev[lf] > l) {
            w.qx[lf] = wx[lf] / s;
            wx[lf] = 0.0;
        }
        if (a != 0 && lev[a] > l) {
            w.qy[a] = wy[a] / s;
            wy[a] = 0.0;
        }
    }
}

// The faces of level l of the cells [lo + 1, hi] add their water over a
// sub-step of s seconds to the step's (tx, ty, m3).
inline void book_faces_range(const face_view& w, const unsigned char* lev, double* tx,
                             double* ty, int l, double s, int lo, int hi) {
    for (int j = lo + 1; j <= hi; ++j) {
        const int r = w.right[j], b = w.below[j];
        if (r != 0 && std::max(lev[j], lev[r]) == l) tx[j] += w.qx[j] * s;
        if (b != 0 && std::max(lev[j], lev[b]) == l) ty[j] += w.qy[j] * s;
    }
}

// The faces of level l of the owners own[lo..hi) carry their mean flow over
// the step of dt seconds (their water tx, ty, m3, then cleared).
inline void mean_level_faces_range(const face_view& w, const unsigned char* lev, const int* own,
                                   double* tx, double* ty, int l, double dt, int lo, int hi) {
    for (int i = lo; i < hi; ++i) {
        const int j = own[i];
        const int r = w.right[j], b = w.below[j];
        if (r != 0 && std::max(lev[j], lev[r]) == l) {
            w.qx[j] = tx[j] / dt;
            tx[j] = 0.0;
        }
        if (b != 0 && std::max(lev[j], lev[b]) == l) {
            w.qy[j] = ty[j] / dt;
            ty[j] = 0.0;
        }
    }
}

template <bool kDikes, bool kWetlands>
struct local_steps {
    run_state& rs;
    face_view& v;
    local_state& ls;
    double area = 0.0;           // cell area, m2
    double* h = nullptr;         // the depths, updated in place, m
    double* scale = nullptr;     // per cell: outflow share or conductance (work)
    bool x_first = true;
    bool drains = false;         // the outlet drains within the sub-steps
    double slope_root = 0.0;     // sqrt of the outlet slope
    int threshold = 0;           // cells from which the whole grid's loops run on the threads
    int list_threshold = 0;      // cells of a level's lists from which its loops do
    int deepest_said = 0;        // deepest level of the step so far (its sub-step printed)
    bool small_said = false;     // the "too small" line was printed in this step
    double outlet_volume = 0.0;  // m3
    double held_gain = 0.0;      // water the held boundary cells gave, m3
    double held_loss = 0.0;      // water they took, m3
    double* held_cell_loss = nullptr;
    bool saved = false;          // the step's start is saved for a second pass
    int fresh = 0;               // cells that asked for a finer level in this pass

    const unsigned char* levels() const {
        return ls.deepest > 0 ? ls.level.data() : nullptr;
    }
    int level_of(int c) const { return ls.deepest > 0 ? ls.level[c] : 0; }

    // The outlet's drain within the lines of a sub-step from its depth now.
    void outlet_lines(outlet_in_lines& lines) const { outlet_lines_from(rs, v, h, slope_root, lines); }

    // The faces of level l >= 1 from the depths now, their tests into the
    // counts and the faces needing a split into `mark`.
    void compute_level_faces(int l, double c2, int& split, int& heavy, int& stiff) {
        const std::vector<int>& owners = ls.owners[static_cast<size_t>(l)];
        const int m = static_cast<int>(owners.size());
        const int* own = owners.data();
        const unsigned char* lev = ls.level.data();
        unsigned char* mark = ls.mark.data();
        const double* given = ls.given.data();
        const face_view& w = v;
        int counts[3] = {0, 0, 0};   // faces needing a split, heavy and stiff faces
        ov_parallel::count_static<3>(m >= list_threshold, m, counts, [&](int lo, int hi, int* c) {
            const face_counts f =
                level_faces_range<kDikes, kWetlands>(w, lev, mark, given, own, l, c2, lo, hi);
            c[0] += f.split;
            c[1] += f.heavy;
            c[2] += f.stiff;
        });
        split = counts[0];
        heavy = counts[1];
        stiff = counts[2];
        ++ls.substeps;
    }

    // The tests of the faces of level l, the coarsest, which the whole grid's
    // sub-step computed, one by one: counts, and the faces needing a split
    // into `mark`.
    void test_whole_faces(int l, double c2, bool parallel, int& split, int& heavy, int& stiff) {
        const unsigned char* lev = ls.level.data();
        unsigned char* mark = ls.mark.data();
        const double* given = ls.given.data();
        const face_view& w = v;
        int counts[3] = {0, 0, 0};   // faces needing a split, heavy and stiff faces
        ov_parallel::count_static<3>(parallel, v.cells, counts, [&](int lo, int hi, int* c) {
            const face_counts f = test_faces_range(w, lev, mark, given, l, c2, lo, hi);
            c[0] += f.split;
            c[1] += f.heavy;
            c[2] += f.stiff;
        });
        split = counts[0];
        heavy = counts[1];
        stiff = counts[2];
    }

    // The cells of level l whose faces of the level, computed for a sub-step
    // of c2 = s / dx^2, would together leave them below -0.0001 m (the split
    // test's donor part for the cell's outflow as a whole): marked (4 in
    // `mark`) and counted. Only called when some face moves more than a fifth
    // of its donor's water (none of four faces below that drains a cell).
    int mark_drained_cells(int l, double c2) {
        const bool whole = l == ls.coarsest;
        const std::vector<int>& cells = ls.cells[static_cast<size_t>(l)];
        const int m = whole ? v.cells : static_cast<int>(cells.size());
        const int* list = cells.data();
        const unsigned char* lev = ls.level.data();
        unsigned char* mark = ls.mark.data();
        const face_view& w = v;
        const bool parallel = whole ? m >= threshold : m >= list_threshold;
        int drained = 0;
        ov_parallel::count_static<1>(parallel, m, &drained, [&](int lo, int hi, int* c) {
            c[0] += mark_drained_range(w, lev, mark, whole, list, l, c2, lo, hi);
        });
        return drained;
    }

    void raise(int c, int l) {
        ls.level[c] = static_cast<unsigned char>(l + 1);
        ls.raised.push_back(c);
    }

    bool may_raise(int c, int l) const {
        const int cap = std::min(static_cast<int>(ls.start[c]) + kMaxDivisions, kExplicitMaxLevel);
        return ls.level[c] == l && l < cap;
    }

    // The faces of the rim of level l (its cells beside finer ones) towards
    // the finer cells, tested at the level's sub-step with their mean flow
    // over the level's last sub-step: the water a cell of level l takes
    // across them within one of its sub-steps (m3/s, c2 = s / dx^2). Each face
    // needing a split is counted, and its cell of level l raised when it may.
    // Returns false when some such cell may not be.
    bool test_rim(int l, double c2) {
        const unsigned char* lev = ls.level.data();
        bool refined_all = true;
        for (const int c : ls.rim[static_cast<size_t>(l)]) {
            if (lev[c] != l) continue;   // raised for a face of its own
            const int r = v.right[c], b = v.below[c], lf = v.left[c], a = v.above[c];
            // Owner, neighbour and flow of each face to a finer cell.
            const int owner[4] = {c, c, lf, a};
            const int other[4] = {r, b, c, c};
            const double q[4] = {v.qx[c], v.qy[c], v.qx[lf], v.qy[a]};
            const int finer[4] = {r, b, lf, a};
            int found = 0;
            bool stiff = false;
            for (int f = 0; f < 4; ++f) {
                if (finer[f] == 0 || lev[finer[f]] <= l || q[f] == 0.0) continue;
                const int jo = owner[f], ko = other[f];
                if (needs_split(q[f] * c2, h[jo], h[ko])) ++found;
                const double s0 = f == 0 || f == 2 ? v.sx[jo] : v.sy[jo];
                if (stiff_face(q[f], s0 * v.dx + h[jo] - h[ko], c2)) stiff = true;
            }
            if (found == 0 && !stiff) continue;
            rs.event_ov_split_faces += found;
            if (may_raise(c, l)) raise(c, l);
            else refined_all = false;
        }
        return refined_all;
    }

    // The `split` faces of level l found needing a split in a sub-step of s
    // seconds (c2 = s / dx^2), and those of its rim (test_rim): counted;
    // unless s is too short to divide, their cells of level l and the cells
    // of level l beside them go to level l + 1.
    void divide(int l, double s, double c2, int split, int drained) {
        rs.event_ov_split_faces += split;
        if (!(s > kShortestDivisible)) return;   // sub-steps this short are not divided
        const std::vector<int>& owners = ls.owners[static_cast<size_t>(l)];
        const bool whole = l == ls.coarsest;
        const int m = split + drained == 0 ? 0 : (whole ? v.cells : static_cast<int>(owners.size()));
        unsigned char* mark = ls.mark.data();
        ls.raised.clear();
        bool blocked = !test_rim(l, c2);
        for (int i = 0; i < m; ++i) {
            const int j = whole ? i + 1 : owners[static_cast<size_t>(i)];
            if (mark[j] == 0) continue;
            if ((mark[j] & 4) != 0 && ls.level[j] == l) {
                if (may_raise(j, l)) raise(j, l);
                else blocked = true;
            }
            for (int f = 0; f < 2; ++f) {
                if (((mark[j] >> f) & 1) == 0) continue;
                const int k = f == 0 ? v.right[j] : v.below[j];
                bool refined = false;
                for (const int c : {j, k}) {
                    if (ls.level[c] > l) {
                        refined = true;   // raised for an earlier face
                    } else if (may_raise(c, l)) {
                        raise(c, l);
                        refined = true;
                    }
                }
                if (!refined) blocked = true;
            }
            mark[j] = 0;
        }
        // The halo: the cells of level l within kHaloCells faces of them.
        size_t ring_start = 0;
        for (int ring = 0; ring < kHaloCells; ++ring) {
            const size_t ring_end = ls.raised.size();
            for (size_t i = ring_start; i < ring_end; ++i) {
                const int c = ls.raised[i];
                for (const int b : {v.above[c], v.left[c], v.right[c], v.below[c]})
                    if (b != 0 && may_raise(b, l)) raise(b, l);
            }
            ring_start = ring_end;
        }
        if (blocked && !small_said) {
            small_said = true;
            if (!rs.quiet)
                std::printf(" *Time step to small to divide, continuing with current time step\n");
        }
        if (ls.raised.empty()) return;
        if (l == 0) {
            // Cells of level 0 join the active ones.
            const size_t before = ls.active.size();
            ls.active.insert(ls.active.end(), ls.raised.begin(), ls.raised.end());
            std::sort(ls.active.begin() + static_cast<long>(before), ls.active.end());
            std::inplace_merge(ls.active.begin(), ls.active.begin() + static_cast<long>(before),
                               ls.active.end());
        }
        build_level_lists(ls, v);
        rs.ov_reduced_steps_left = kHeldCalls;
        if (l + 1 > deepest_said) {
            deepest_said = l + 1;
            rs.ov_reduced_dt = s / kDivisor;
            if (!rs.quiet)
                std::printf(" *Changing overland time step to %4.2lf seconds...\n", rs.ov_reduced_dt);
        }
    }

    // Keeps the depths and levels the step starts from, so that a pass of it
    // can be run again.
    void save_pass_start() {
        const size_t size = static_cast<size_t>(v.cells) + 1;
        std::copy(h, h + size, ls.pass_depth.data());
        std::copy(ls.level.data(), ls.level.data() + size, ls.pass_level.data());
        ls.pass_active = ls.active;
        saved = true;
    }

    // After the finer sub-steps within a sub-step of level l (s seconds,
    // c2 = s / dx^2): a cell of level l beside finer ones that took or gave
    // across one face to them (the water wx, wy those faces carried) as much
    // depth as a face needing a split moves in one sub-step asks for a finer
    // level in the next pass of the step: its depth stood still while they
    // moved that water, so a dry cell before a front would take the step's
    // inflow and pass none on. The level asked for is the first whose
    // sub-step would move less at the same flow (within the divisions a step
    // allows), the cells about it one level less a ring (want_level).
    void note_coarse_rim(int l, double s, double c2) {
        if (!(s > kShortestDivisible)) return;
        const unsigned char* lev = ls.level.data();
        for (const int c : ls.rim[static_cast<size_t>(l)]) {
            if (lev[c] != l || !may_raise(c, l)) continue;
            const int r = v.right[c], b = v.below[c], lf = v.left[c], a = v.above[c];
            const int finer[4] = {r, b, lf, a};
            const double water[4] = {ls.wx[c], ls.wy[c], ls.wx[lf], ls.wy[a]};   // m3
            double moved = 0.0;   // largest depth moved across one of them, m
            for (int f = 0; f < 4; ++f)
                if (finer[f] != 0 && lev[finer[f]] > l)
                    moved = std::max(moved, std::fabs(water[f] / s * c2));
            if (!(moved >= kSplitShift)) continue;
            // The level whose sub-step moves less than kSplitShift at the
            // same flow, within the divisions a step allows.
            int want = l + 1;
            const int cap = std::min(static_cast<int>(ls.start[c]) + kMaxDivisions,
                                     kExplicitMaxLevel);
            for (double d = moved / kDivisor; d >= kSplitShift && want < cap; d /= kDivisor) ++want;
            want_level(c, want);
        }
    }

    // Cell c asks for level `want` in the next pass; the cells about it for
    // one level less a ring, so that no cell within reach of it stands more
    // than one level coarser than its neighbour towards c.
    void want_level(int c, int want) {
        const size_t first = ls.coarse.size();
        ask(c, want);
        for (size_t i = first; i < ls.coarse.size(); ++i) {
            const int x = ls.coarse[i];
            const int next = ls.wanted[x] - 1;
            if (next <= 0) continue;
            for (const int b : {v.above[x], v.left[x], v.right[x], v.below[x]})
                if (b != 0) ask(b, next);
        }
    }

    // Cell c asks for level `want` (at most 5 divisions from its level at
    // the start of the step), unless it is there or has asked for it.
    void ask(int c, int want) {
        const int cap = std::min(static_cast<int>(ls.start[c]) + kMaxDivisions, kExplicitMaxLevel);
        want = std::min(want, cap);
        if (want <= ls.level[c] || want <= ls.wanted[c]) return;
        if (ls.wanted[c] == 0) ls.coarse.push_back(c);
        ls.wanted[c] = static_cast<unsigned char>(want);
        ++fresh;
    }

    // Before another pass of the step: the depths and levels of its start,
    // every cell that asked in an earlier pass at the level it asked for; the
    // water the levels booked, the outlet's and the held cells' cleared (the
    // face counts and sweeps of the pass stay counted).
    void restart_pass() {
        const size_t size = static_cast<size_t>(v.cells) + 1;
        std::copy(ls.pass_depth.data(), ls.pass_depth.data() + size, h);
        std::copy(ls.pass_level.data(), ls.pass_level.data() + size, ls.level.data());
        ls.active = ls.pass_active;
        const size_t before = ls.active.size();
        for (const int c : ls.coarse) {
            if (ls.level[c] == 0) ls.active.push_back(c);
            ls.level[c] = std::max(ls.level[c], ls.wanted[c]);
        }
        std::sort(ls.active.begin() + static_cast<long>(before), ls.active.end());
        std::inplace_merge(ls.active.begin(), ls.active.begin() + static_cast<long>(before),
                           ls.active.end());
        for (cell_array<double>* a : {&ls.wx, &ls.wy, &ls.tx, &ls.ty, &ls.given})
            std::fill(a->begin(), a->end(), 0.0);
        std::fill(ls.mark.begin(), ls.mark.end(), static_cast<unsigned char>(0));
        build_level_lists(ls, v);
        outlet_volume = 0.0;
        held_gain = 0.0;
        held_loss = 0.0;
        held_cell_loss = clear_head_cell_losses(rs);
        fresh = 0;
        ++ls.repeated;
    }

    // Step 4 for level l >= 1, or level 0 with finer levels.
    void finish_level(int l, double s, double c2, bool heavy, bool stiff, outlet_in_lines& lines) {
        level_cells d;
        d.lev = ls.level.data();
        d.level = l;
        if (l == ls.coarsest) {
            d.owners = v.cells;
            d.owns = v.cells;
        } else {
            const size_t at = static_cast<size_t>(l);
            d.owner_list = ls.owners[at].data();
            d.owners = static_cast<int>(ls.owners[at].size());
            d.own_list = ls.cells[at].data();
            d.owns = static_cast<int>(ls.cells[at].size());
        }
        d.given = ls.given.data();
        d.wx = ls.wx.data();
        d.wy = ls.wy.data();
        d.tx = ls.tx.data();
        d.ty = ls.ty.data();
        d.seconds = s;
        const std::vector<int>& rim = ls.rim[static_cast<size_t>(l)];
        const int rims = static_cast<int>(rim.size());
        const int* rim_cells = rim.data();
        const unsigned char* lev = d.lev;
        double* wx = d.wx;
        double* wy = d.wy;
        const face_view& w = v;
        // The limit always: a ghost, or a cell beside finer ones, may have
        // given water since the faces were tested.
        const bool limit = heavy || l > 0 || rims > 0;
        if (saved) note_coarse_rim(l, s, c2);
        const bool parallel = l == ls.coarsest ? d.owner_count() >= threshold
                                               : d.owner_count() >= list_threshold;
        region_flags shared;
        ov_parallel::region(parallel, [&] {
            // The faces to finer cells carry what the finer sub-steps moved.
            ov_parallel::static_in_team(rims, [&](int lo, int hi) {
                rim_faces_range(w, lev, rim_cells, wx, wy, l, s, lo, hi);
            });
            limit_and_apply<false>(w, c2, scale, h, limit, stiff, x_first, lines, shared, d);
        });
    }

    // Step 5 for the cells of level l (every cell while there are no levels).
    void after_level(int l, double s, double c2, const outlet_in_lines& lines) {
        const unsigned char* lev = levels();
        if (v.src != nullptr) {
            for (const int c : rs.ov_inflow_cells) {
                if (lev != nullptr && lev[c] != l) continue;
                const double in = v.src[c];
                if (in > 0.0) h[c] += in * c2;
            }
        }
        if (lines.outlet != 0) {
            // The outlet's drain: what its lines took, then the rest.
            const size_t o = static_cast<size_t>(lines.outlet);
            const double taken = std::min(lines.taken, std::max(h[o], 0.0));
            h[o] -= taken;
            outlet_volume += taken * area;
            const double rest = 1.0 - lines.share_taken;
            if (rest > 0.0) outlet_volume += drain_outlet(rs, h, s * rest);
        }
        if (!rs.ov_head_cells.empty())
            hold_head_cells(rs, h, held_gain, held_loss, held_cell_loss, lev, l);
    }

    // The faces of level l >= 1, the coarsest, add their water over a
    // sub-step of s seconds to the step's (the whole grid's sub-step left
    // them at their final values).
    void book_whole_faces(int l, double s, bool parallel) {
        if (l == 0) return;
        const unsigned char* lev = ls.level.data();
        double* tx = ls.tx.data();
        double* ty = ls.ty.data();
        const face_view& w = v;
        ov_parallel::static_loop(parallel, v.cells, [&](int lo, int hi) {
            book_faces_range(w, lev, tx, ty, l, s, lo, hi);
        });
    }

    // One sub-step of level l, s seconds long (with those of the finer levels
    // within it). The coarsest level of the cells (0 unless every cell is of
    // a finer one) runs as a sub-step of the whole grid whose faces of finer
    // levels the finer sub-steps compute again; no cell is of a level
    // coarser than that.
    void step(int l, double s) {
        if (l < ls.coarsest) {
            for (int i = 0; i < kSubSteps; ++i) step(l + 1, s / kDivisor);
            return;
        }
        const double c2 = s / area;
        outlet_in_lines lines;
        if (drains && level_of(rs.outlet_cell) == l) outlet_lines(lines);
        int split = 0, heavy = 0, stiff = 0;
        if (l == ls.coarsest) {
            const bool parallel = v.cells >= threshold;
            bool applied = false;
            const pass_counts counts = run_any_substep(v, c2, scale, h, parallel, x_first,
                                                       ls.deepest == l, applied, lines);
            ++rs.ov_sweeps;
            if (applied) {
                book_whole_faces(l, s, parallel);
                after_level(l, s, c2, lines);
                return;
            }
            size_local_arrays(ls, v.cells);
            if (!saved) save_pass_start();
            test_whole_faces(l, c2, parallel, split, heavy, stiff);
            const int drained = heavy > 0 ? mark_drained_cells(l, c2) : 0;
            divide(l, s, c2, split, drained);
            if (ls.deepest == l) {
                // Not divided: the whole grid goes on with its faces.
                finish_substep(v, c2, scale, h, counts.heavy > 0, counts.stiff > 0, x_first,
                               parallel, lines);
                book_whole_faces(l, s, parallel);
                after_level(l, s, c2, lines);
                return;
            }
        } else {
            compute_level_faces(l, c2, split, heavy, stiff);
            const int drained = heavy > 0 ? mark_drained_cells(l, c2) : 0;
            divide(l, s, c2, split, drained);
        }
        if (ls.deepest > l) {
            // A raised outlet drains in the sub-steps of its new level.
            if (lines.outlet != 0 && level_of(lines.outlet) != l) lines = outlet_in_lines{};
            const double fine = s / kDivisor;
            for (int i = 0; i < kSubSteps; ++i) step(l + 1, fine);
        }
        finish_level(l, s, c2, heavy > 0, stiff > 0, lines);
        after_level(l, s, c2, lines);
    }

    // After the step: the faces of the finer levels carry their mean flow
    // over the step.
    void mean_fine_faces(double dt) {
        const unsigned char* lev = ls.level.data();
        for (int l = 1; l <= ls.deepest; ++l) {
            const std::vector<int>& owners = ls.owners[static_cast<size_t>(l)];
            const int m = static_cast<int>(owners.size());
            const int* own = owners.data();
            double* tx = ls.tx.data();
            double* ty = ls.ty.data();
            const face_view& w = v;
            ov_parallel::static_loop(m >= list_threshold, m, [&](int lo, int hi) {
                mean_level_faces_range(w, lev, own, tx, ty, l, dt, lo, hi);
            });
        }
    }
};

// One overland step of dt seconds by local sub-steps (runs without lakes).
// Returns the outlet volume, m3.
template <bool kDikes, bool kWetlands>
double route_locally(run_state& rs, face_view& v, double dt) {
    local_state& ls = rs.ov_local;
    // The levels held from earlier steps, as the whole grid's reduced
    // sub-step: kept for four steps after the last division.
    bool held = false;
    if (rs.ov_reduced_steps_left > 0) {
        held = true;
        rs.ov_reduced_active = 1;
        --rs.ov_reduced_steps_left;
    } else if (rs.ov_reduced_active) {
        if (!rs.quiet) std::printf("Resetting time step to %4.2lf for overland flow...\n", dt);
        rs.ov_reduced_active = 0;
    }
    if (ls.level.size() == static_cast<size_t>(rs.GNUM) + 1) start_levels(ls, v, held);
    else ls.deepest = 0;

    local_steps<kDikes, kWetlands> run{rs, v, ls};
    run.area = rs.cell_size * rs.cell_size;
    run.h = rs.ov_depth.data();
    run.scale = rs.ov_out_scale.data();
    run.x_first = rs.ov_xy_first == 0;
    run.drains = outlet_drains(rs);
    run.slope_root = run.drains ? std::sqrt(rs.outslope) : 0.0;
    run.threshold = parallel_cells().overland;
    run.list_threshold = std::max(1, run.threshold / kListCost);
    run.deepest_said = ls.deepest;
    run.held_cell_loss = clear_head_cell_losses(rs);
    v.h = run.h;

    if (ls.deepest > 0) run.save_pass_start();
    for (int pass = 0;; ++pass) {
        run.step(0, dt);
        if (run.fresh == 0 || pass == kRepeatedPasses) break;
        run.restart_pass();
    }
    for (const int c : ls.coarse) ls.wanted[c] = 0;
    ls.coarse.clear();

    if (ls.deepest > 0) run.mean_fine_faces(dt);
    rs.vol_head_bc_gain += run.held_gain;
    rs.vol_head_bc_loss += run.held_loss;
    if (run.held_cell_loss != nullptr) book_head_cell_losses(rs);
    exchange_low_spots(rs, dt);
    return rs.chan_explic ? 0.0 : run.outlet_volume;
}

double route_locally_any(run_state& rs, face_view& v, double dt) {
    if (v.dike != nullptr)
        return v.wmask != nullptr ? route_locally<true, true>(rs, v, dt)
                                  : route_locally<true, false>(rs, v, dt);
    return v.wmask != nullptr ? route_locally<false, true>(rs, v, dt)
                              : route_locally<false, false>(rs, v, dt);
}


// What a step with lakes keeps fixed over its attempts.
struct lake_step_plan {
    double dt = 0.0;               // the step, s
    double area = 0.0;             // a cell's area, m2
    double* start_depth = nullptr; // depths at the step's start, and its end, m
    double* work_depth = nullptr;  // depths between sub-steps, m
    double* scale = nullptr;       // outflow scale of each cell, -
    bool parallel = false;         // the grid is large enough for threads
    bool x_first = false;          // the x pass first
    bool lakes = false;            // overland lakes
    bool channel_lakes = false;    // lakes of the channel network
    bool means = false;            // the faces' mean discharges are kept for constituents
    bool drains = false;           // the outlet drains within the sub-steps
    double slope_root = 0.0;       // square root of the outlet's slope, -
};

// The sub-step of a step with lakes (s) and its divisions so far.
struct lake_division {
    double sub = 0.0;         // the sub-step, s
    int divisions = 0;        // divisions in this call
    bool too_short = false;   // a split met a sub-step too short to divide
};

// What one attempt at a step with lakes has booked.
struct lake_attempt {
    double outlet_volume = 0.0;         // water the outlet drained, m3
    double held_gain = 0.0;             // water the held boundary cells gave, m3
    double held_loss = 0.0;             // water they took, m3
    double* held_cell_loss = nullptr;   // the same per held cell, m3 (while constituents are carried)
    int substeps = 0;                   // accepted sub-steps
};

// The view of a step with overland lakes (`lakes`) or lakes of the channel
// network (`channel_lakes`, never together), each set when the step has
// them.
face_view step_view(run_state& rs, bool& lakes, bool& channel_lakes) {
    const int cells = rs.GNUM;
    face_view v = make_view(rs);
    v.qx[0] = 0.0;   // the face of a missing neighbour carries nothing
    if (rs.ov_boundary && !rs.ov_head_cells.empty() &&
        rs.boundary_type.size() == static_cast<size_t>(cells) + 1)
        v.btype = rs.boundary_type.data();
    if (rs.ov_inflow_on) v.src = rs.ov_inflow.data();
    v.qy[0] = 0.0;
    lakes = prepare_lake_step(rs);
    if (lakes) {
        v.lake = rs.oland_lake_new.data();
        v.stage = rs.ov_lake_stage.data();
        v.z = rs.elevation.data();
        v.lake_gain = rs.ov_lake_gain.data();
        v.rs = &rs;
    }
    // Lakes of the channel network (never together with overland lakes).
    channel_lakes = !lakes && prepare_channel_lake_step(rs);
    if (channel_lakes) {
        v.lake = rs.lake_mask.data();
        v.lake_level = rs.ov_chlake_level.data();
        v.z = rs.elevation.data();
        v.lake_in = rs.ov_chlake_in.data();
        v.lake_out = rs.ov_chlake_out.data();
        v.rs = &rs;
    }
    return v;
}

// The sub-step (s) a step of dt seconds with lakes starts with: a reduced
// one for the calls that keep it, else the step.
double first_lake_substep(run_state& rs, double dt) {
    double sub = dt;
    if (rs.ov_reduced_steps_left > 0) {
        sub = rs.ov_reduced_dt;
        rs.ov_reduced_active = 1;
        --rs.ov_reduced_steps_left;
    } else if (rs.ov_reduced_active) {
        if (!rs.quiet) std::printf("Resetting time step to %4.2lf for overland flow...\n", dt);
        rs.ov_reduced_active = 0;
    }
    if (!(sub > 0.0)) sub = dt;
    return sub;
}

// After a sub-step of `used` seconds (c2 = used / area, s/m2) whose passes
// split faces (counts): the split faces counted, and the sub-step divided
// while it may be. True when the attempt starts again with the shorter
// sub-step.
bool divide_on_split(run_state& rs, const face_view& v, const pass_counts& counts, double used,
                     double c2, bool channel_lakes, lake_division& d) {
    bool restart = false;
    // The two passes in the order of ov_xy_first.
    for (int pass = 0; pass < 2 && !restart; ++pass) {
        const bool x_pass = (pass == 0) == (rs.ov_xy_first == 0);
        const int splits = x_pass ? counts.split_x : counts.split_y;
        if (splits == 0) continue;
        const bool short_step = used <= kShortestDivisible;
        // Counted for the event summary, never printed a face at a time.
        rs.event_ov_split_faces += count_split_faces(v, x_pass, c2, channel_lakes);
        if (short_step) d.too_short = true;
        if (d.too_short) continue;
        if (d.divisions < kMaxDivisions) {
            d.sub /= kDivisor;
            if (!rs.quiet)
                std::printf(" *Changing overland time step to %4.2lf seconds...\n", d.sub);
            rs.ov_reduced_dt = d.sub;
            rs.ov_reduced_steps_left = kHeldCalls;
            ++d.divisions;
            restart = true;
        } else {
            d.too_short = true;
            if (!rs.quiet)
                std::printf(" *Time step to small to divide, continuing with current time "
                            "step\n");
        }
    }
    return restart;
}

// Completes an accepted sub-step of `used` seconds (c2 = used / area, s/m2)
// into the depths dst (m): its limit and new depths unless the passes
// applied them, the inflows, the outlet's drain (what its lines took, then
// the rest), the faces' volumes, the lakes' and the held cells' books.
void close_lake_substep(run_state& rs, const face_view& v, const lake_step_plan& p,
                        const pass_counts& counts, bool applied, outlet_in_lines& lines,
                        double used, double c2, double* dst, bool last, lake_attempt& a) {
    if (!applied)
        finish_substep(v, c2, p.scale, dst, counts.heavy > 0, counts.stiff > 0, p.x_first,
                       p.parallel, lines);
    add_inflows(rs, v, c2, dst);
    if (p.drains) {
        // The outlet's drain: what its lines took, then the rest.
        const size_t o = static_cast<size_t>(rs.outlet_cell);
        const double taken = std::min(lines.taken, std::max(dst[o], 0.0));
        dst[o] -= taken;
        a.outlet_volume += taken * p.area;
        const double rest = 1.0 - lines.share_taken;
        if (rest > 0.0) a.outlet_volume += drain_outlet(rs, dst, used * rest);
    }
    if (p.means && !(last && a.substeps == 0)) add_face_volumes(rs, used, a.substeps == 0, p.parallel);
    ++a.substeps;
    if (p.channel_lakes) book_channel_lake_substep(rs);
    if (!rs.ov_head_cells.empty()) hold_head_cells(rs, dst, a.held_gain, a.held_loss, a.held_cell_loss);
}

// One attempt at a step with lakes from its start depths, with sub-steps of
// d.sub seconds; true when a split divided the sub-step and the attempt
// must start again.
bool run_lake_attempt(run_state& rs, face_view& v, const lake_step_plan& p, lake_division& d,
                      lake_attempt& a) {
    const double dt = p.dt;
    double elapsed = 0.0;   // s
    for (;;) {
        double used = d.sub;
        if (used > dt - elapsed) used = dt - elapsed;   // the last sub-step ends at dt
        const double c2 = used / p.area;
        const double next_elapsed = elapsed + used;
        const bool last = std::fabs(next_elapsed - dt) < kDoneTolerance || next_elapsed > dt;
        double* dst = last ? p.start_depth : p.work_depth;
        bool applied = false;
        outlet_in_lines lines;
        if (p.drains) outlet_lines_from(rs, v, v.h, p.slope_root, lines);
        const pass_counts counts =
            run_any_substep(v, c2, p.scale, dst, p.parallel, p.x_first, true, applied, lines);
        ++rs.ov_sweeps;
        if (divide_on_split(rs, v, counts, used, c2, p.channel_lakes, d)) return true;
        close_lake_substep(rs, v, p, counts, applied, lines, used, c2, dst, last, a);
        v.h = dst;
        elapsed = next_elapsed;
        if (last) return false;
    }
}

}  // namespace

void size_explicit_work(run_state& rs) {
    if (rs.GNUM >= 1) size_scheme_arrays(rs);
}

double route_overland_explicit(run_state& rs, double dt) {
    const int cells = rs.GNUM;
    rs.ov_xy_first = rs.ov_xy_first == 0 ? 1 : 0;
    if (cells < 1 || rs.ov_depth.size() < static_cast<size_t>(cells) + 1 || !(dt > 0.0) ||
        !(rs.cell_size > 0.0))
        return 0.0;
    size_scheme_arrays(rs);

    lake_step_plan p;
    face_view v = step_view(rs, p.lakes, p.channel_lakes);
    if (!p.lakes && !p.channel_lakes) return route_locally_any(rs, v, dt);
    p.dt = dt;
    p.x_first = rs.ov_xy_first == 0;
    p.area = rs.cell_size * rs.cell_size;
    p.start_depth = rs.ov_depth.data();
    p.work_depth = rs.ov_substep_depth.data();
    p.scale = rs.ov_out_scale.data();
    p.parallel = cells >= parallel_cells().overland;

    // With lakes: the step is restarted with a shorter sub-step for the whole
    // grid.
    lake_division d;
    d.sub = first_lake_substep(rs, dt);

    // Carried constituents move with the step's mean face discharges: with
    // more than one sub-step the faces' volumes are summed and divided at
    // the end (one sub-step leaves its own faces, which are the mean).
    p.means = rs.overland_constituents != 0;   // sums made by size_scheme_arrays

    // The outlet drains within the sub-steps (into outlet_volume, m3) unless a
    // channel network takes the water or a boundary holds its level.
    p.drains = outlet_drains(rs);
    p.slope_root = p.drains ? std::sqrt(rs.outslope) : 0.0;

    lake_attempt a;   // the attempt that stands
    bool restart = true;
    while (restart) {
        if (p.lakes) restart_lake_step(rs);
        if (p.channel_lakes) restart_channel_lake_step(rs);
        a = lake_attempt{};
        a.held_cell_loss = clear_head_cell_losses(rs);
        v.h = p.start_depth;
        restart = run_lake_attempt(rs, v, p, d, a);
    }

    if (p.means && a.substeps > 1) mean_face_discharges(rs, dt, p.parallel);
    rs.vol_head_bc_gain += a.held_gain;
    rs.vol_head_bc_loss += a.held_loss;
    if (a.held_cell_loss != nullptr) book_head_cell_losses(rs);
    if (p.lakes) book_lake_step(rs);
    exchange_low_spots(rs, dt);
    return rs.chan_explic ? 0.0 : a.outlet_volume;
}
