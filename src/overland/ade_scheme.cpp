// ADE and ADE-PC overland schemes.
//
// One sub-step of length u (seconds) is one parallel region (on one thread
// below the overland threshold of core/parallel.h) holding, for each of the
// two sweeps in the order of the x/y switch:
//   1. (ADE-PC) predictor discharges of every face of the sweep from the
//      depths, and the predictor depths;
//   2. the face discharges, m3/s: each cell c computes the one across its own
//      face of the sweep (right face for x, bottom face for y) into ov_qx(c)
//      or ov_qy(c); ADE-PC takes the mean of the predictor and the corrector
//      (from the predictor depths; the predictor's stiff faces taken
//      implicitly as in step 3); faces that move more than half of their
//      donor's water, or more than a quarter of their two cells' level
//      difference (stiff faces), are counted;
//   3. only when such a face exists: the share of its outflow each donor may
//      pass (a donor never gives more than it holds), and the faces scaled by
//      their donor's share; an overdraft beyond 1e-5 m ends the region and
//      restarts the step with half the sub-step; then (only when a face is
//      stiff) the stiff faces taken implicitly in the levels, line by line
//      along the sweep (overland/stiff_faces.h: a stiff face is one with
//      |Q| u / dx^2 > 0.25 |H_c - H_b|, Q in m3/s, u in s, dx and H in m),
//      so that no level is carried past its neighbour's and no face is held
//      back at steady state;
//   4. the new depths: (face of the upstream neighbour - own face) x u / dx^2;
//      (ADE-PC) each cell's new depth against its predictor depth is the
//      estimate of the sweep's error (the Euler and the mean faces' changes
//      differ by it, m): above kPcErrorShare (2 %) of the depth at the
//      sweep's start (cells deeper than 1 cm, sub-steps over 0.1 s) the next
//      sub-step is halved, into the next step when it was the step's last;
//      above a quarter of that, the next step does not lengthen its
//      sub-step (the estimate grows with the square of the sub-step).
// On grids numbered row by row without dikes, wetlands, snow or lakes the
// sub-step is one pass over the cells (ade_scheme_fused.h), which solves the
// lines of stiff x and y faces itself under ADE after a step that met such
// faces (the y lines in three parts, after a step that met them); a sub-step
// with another stiff face, or whose lines would leave a cell below empty,
// takes the loops above, and the pass takes the sub-steps after it.
// Every iteration writes only its own cell or its own face, and the verdicts
// are integer maxima, so the depths are bit-identical for any thread count.
// Volumes that leave the cells (head boundaries, clips) are kept per cell
// during the step and summed in cell order at its end; the outlet is drained
// on one thread between the sub-steps.
//
// Overland lakes: a lake cell holds no depth; a face between a lake cell and
// a cell outside the lakes carries the lake law (olake.h) with the lake's
// level as the lake cell's water surface, a face between two lake cells
// nothing. In the donor limit a lake gives without end; in the stiff faces'
// lines a lake cell keeps its level; after them the faces through which a
// lake gives water are scaled to its budget
// (serial, cell order), so a lake never gives water below its initial
// level. The depth update leaves a lake cell's depth alone and books what
// its face pair moved as the cell's gain; the step adds the gains to the
// lakes' inflow in cell order at its end, and a restart clears them.
//
// Channel-network lakes take the same path with lake_mask as the lake of the
// cell and each lake's level from its volume (channel_lake_faces.h): lake
// water leaves with its depth above the ground of the cell outside, the
// faces through which a lake gives water are scaled to what it holds, and
// after every sweep the lake cells' exchanges go into the lakes' volumes
// in cell order (one thread), so the next sweep sees the new levels.
#include "overland/ade_scheme.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "channel/lateral_inflow.h"
#include "core/bit_scan.h"
#include "core/error.h"
#include "core/team_barrier.h"
#include "core/parallel.h"
#include "overland/ade_scheme_fused.h"
#include "overland/channel_lake_faces.h"
#include "overland/corner_turn.h"
#include "overland/ade_limits.h"
#include "overland/depth_power.h"
#include "overland/laws/donor.h"
#include "overland/laws/manning.h"
#include "overland/laws/outlet.h"
#include "overland/laws/stiffness.h"

#include "overland/explicit_scheme.h"
#include "overland/lowspots.h"
#include "overland/olake.h"
#include "overland/outlet_drain.h"
#include "overland/parallel/stiff_lines.h"
#include "overland/parallel/team_loops.h"
#include "overland/substep_control.h"
#include "overland/view_setup.h"
#include "state/run_state.h"
#include "stormdrain/sd_exchange.h"

namespace {

using ade_limits::kMinSubstep;              // shortest sub-step, s
using ade_limits::kPcErrorShare;            // (ADE-PC) error share that halves the next sub-step
using ade_limits::kPcHoldShare;             // (ADE-PC) error share that keeps it from lengthening
using ade_limits::kTestDepth;               // the sub-step tests look at cells deeper than this, m
using ade_limits::kTestSubstep;             // and at sub-steps longer than this, s
using ade_limits::kUpdateShare;             // depth share of a change that shortens the next one
constexpr double kEstimateShare = 0.25;    // depth share of the sub-step estimate
using overland_laws::kOverdraft;           // outflow beyond the donor's water that restarts, m
using substep_limits::kNoTimeLeft;         // time left below this counts as none, s
constexpr double kNegativeEntry = -1e-16;  // entry depth below this is raised to 0, m
constexpr double kZeroFlow = 1e-16;        // depths (m) and discharges (m3/s) at most this count
                                           // as none in the scan of the surface
constexpr int kScanBlock = 64;             // cells of a block of that scan (block k holds the
                                           // cells 64k + 1 .. 64k + 64)
constexpr double kWetlandExponent = 1.25;  // exponent of the wetland power law
constexpr double kViscosity = 1e-6;        // kinematic viscosity of water, m2/s
using overland_laws::turned;
using overland_laws::kLakeDonorDepth; // depth a lake stands for in the donor test, m

// d^(5/3) for a depth d > 0, m^(5/3).
inline double five_thirds(double d) {
    return overland_power::depth_power(d);
}

// Arrays of the scheme as plain pointers (1-based cells, slot 0 unused).
struct ade_view {
    const double* z = nullptr;      // ground elevation, m
    const double* r = nullptr;      // retention depth, m
    const double* n = nullptr;      // Manning n, s/m^(1/3)
    const int* right = nullptr;
    const int* below = nullptr;
    const int* left = nullptr;
    const int* above = nullptr;
    const int* dike = nullptr;      // dike side bits, when dikes are on
    const int* wmask = nullptr;     // wetland number, when wetlands are on
    const wetland_record* wrec = nullptr;
    const double* swe = nullptr;    // snow water equivalent, m, when snow flows by Darcy's law
    double darcy_k = 0.0;           // Darcy conductivity of snow, m/s
    double reynolds = 0.0;          // Reynolds number from which snow flows by Manning again
    bool reynolds_on = false;       // the snow_reynolds card is given
    const int* btype = nullptr;     // overland boundary type per cell, when boundaries are on
    const int* lake = nullptr;      // overland lake of the cell (0 none), when lakes run
    const double* stage = nullptr;  // water level of the cell's lake (lake cells), m
    const double* lake_level = nullptr;  // per lake: level of each channel lake, m (set only
                                         // when the lakes are those of the channel network)
    run_state* rs = nullptr;        // the run, for the lake outflow limit (with lakes)
    double dx = 0.0;                // cell size, m
    double inv_dx = 0.0;            // 1 / cell size, 1/m
    double area = 0.0;              // cell area, m2
    int cells = 0;                  // GNUM
    vector_code code = vector_code::plain;   // machine code of the block loops
    bool uniform_rn = false;        // every cell holds the retention r_all and the n n_all
                                    // (the arrays hold them too)
    double r_all = 0.0;             // the retention depth of every cell when uniform_rn, m
    double n_all = 0.0;             // the Manning n of every cell when uniform_rn, s/m^(1/3)
    bool level_fed = false;         // some level is held (a head boundary cell, a lake): the
                                    // corner hand-over stays held to the fall (corner_turn.h)
};

// What the loops of a sub-step find over a share of their cells: test
// bits (their meaning by loop) and the largest of a ratio (0 without one).
struct substep_finding {
    int bits = 0;        // flags, or-ed
    double most = 0.0;   // the largest ratio, >= 0
};

// `part` joined into `acc`: the bits or-ed, the larger ratio kept (a ratio
// not above the one kept, or not a number, leaves it).
inline void join_findings(substep_finding& acc, const substep_finding& part) {
    acc.bits |= part.bits;
    if (part.most > acc.most) acc.most = part.most;
}

using substep_parts = ov_parallel::part_results<substep_finding>;

// Work arrays of one step.
struct ade_work {
    double* h = nullptr;            // depths, updated, m
    double* qx = nullptr;           // right-face discharges, m3/s
    double* qy = nullptr;           // bottom-face discharges, m3/s
    double* qx_sum = nullptr;       // right-face volumes of the step, m3
    double* qy_sum = nullptr;       // bottom-face volumes of the step, m3
    double* hp = nullptr;           // ADE-PC predictor depths, m
    double* fp = nullptr;           // ADE-PC predictor discharges, m3/s
    double* scale = nullptr;        // share of its outflow a donor may pass, 0..1
    double* head_gain = nullptr;    // water given by a held boundary cell in the step, m3
    double* head_loss = nullptr;    // water taken by a held boundary cell in the step, m3
    double* clip = nullptr;         // water created by a clip in the step, m3
    double* lake_gain = nullptr;    // water into the lake through a lake cell's faces in the
                                    // step, m3 (with lakes)
    double* lake_in = nullptr;      // per cell: water into the channel lake through the faces
                                    // of this lake cell in the sweep, m3
    double* lake_out = nullptr;     // per cell: water out of it likewise, m3
};

// The threads of a sub-step's region, which only the drivers of its loops
// see: where they meet and where each keeps what its loops found.
struct substep_team {
    team_barrier* meet = nullptr;   // the barrier of the region (null: OpenMP's)
    substep_parts* parts = nullptr; // what the threads find, by thread
};

// What this thread's loops found (`own`) joined with the others' in thread
// order, the same on every thread of the sub-step's region; they meet.
inline substep_finding join_substep(const substep_team& t, const substep_finding& own) {
    return ov_parallel::join_in_team(*t.parts, t.meet, own, substep_finding{}, join_findings);
}

// Whether some thread of the sub-step's region set `own` (the same answer
// on every thread; they meet).
inline int any_in_substep(const substep_team& t, int own) {
    return join_substep(t, substep_finding{own != 0 ? 1 : 0, 0.0}).bits;
}

// body(begin, end) -> substep_finding over the threads' static shares of
// [0, count), joined in thread order (the same on every thread of the
// sub-step's region; they meet).
template <class Body>
inline substep_finding reduce_in_substep(const substep_team& t, int count, const Body& body) {
    return ov_parallel::reduce_static_in_team(*t.parts, t.meet, count, substep_finding{}, body,
                                              join_findings);
}

// Whether body(begin, end) is true on some thread's static share of
// [0, count) (the same answer on every thread of the sub-step's region;
// they meet).
template <class Body>
inline int any_share_in_substep(const substep_team& t, int count, const Body& body) {
    return reduce_in_substep(t, count,
                             [&](int lo, int hi) {
                                 return substep_finding{body(lo, hi) ? 1 : 0, 0.0};
                             })
        .bits;
}

inline bool held(const ade_view& v, int c) {
    return head_boundary_cell(v.btype, c);
}

inline bool in_lake(const ade_view& v, int c) {
    return v.lake != nullptr && v.lake[c] != 0;
}

// Water surface of cell c from the depths h, m: its lake's level for a lake
// cell.
template <bool kLakes>
inline double water_level(const ade_view& v, const double* h, int c) {
    if (kLakes && in_lake(v, c))
        return v.lake_level != nullptr ? v.lake_level[v.lake[c]] : v.stage[c];
    return v.z[c] + h[c];
}

// Depth of cell c as a donor, m: a lake gives without end (its budget
// limits it instead).
template <bool kLakes>
inline double donor_depth(const ade_view& v, const double* h, int c) {
    return (kLakes && in_lake(v, c)) ? kLakeDonorDepth : h[c];
}

// Wetland discharge of a face whose flowing cell holds `depth` m of water
// with record w; s is the water-surface slope (positive from the face's own
// cell to its neighbour), m/m; m3/s.
double wetland_discharge(const wetland_record& w, double s, double depth, double dx) {
    const double t = w.threshold_depth;
    if (depth <= t) return w.linear_coef * s * depth * dx;
    const double d = depth - t;
    const double base = s * t * w.linear_coef * dx;
    double power = 0.0;
    if (w.wetland_n > 0.0) {
        power = std::sqrt(std::fabs(s)) / w.wetland_n * std::pow(d, kWetlandExponent) * dx;
        if (s < 0.0) power = -power;
    }
    if (!(w.transition_depth > 0.0) || d >= w.transition_depth) return base + power;
    const double share = d / w.transition_depth;
    const double lin = d * s * w.transition_coef * dx;
    return base + (1.0 - share) * lin + share * power;
}

// Discharge across the face of cell c towards b on side `side_bit` (2 right,
// 4 bottom) from the depths h, m3/s, positive from c to b. The flowing cell
// (the higher water surface) gives its depth above its own retention, its n,
// its wetland law and its snow.
// With lakes, a face that touches a lake cell takes the lake law (the cell
// outside the lake gives its depth, retention, n and wetland law in both
// directions); a face between two lake cells carries nothing.
template <bool kDikes, bool kWetlands, bool kSnow, bool kLakes>
inline double face_discharge(const ade_view& v, const double* h, int c, int b, int side_bit) {
    if (b == 0) return 0.0;
    if (kDikes && v.dike != nullptr && (v.dike[c] & side_bit) != 0) return 0.0;
    if (kLakes && (v.lake[c] | v.lake[b]) != 0) {
        const bool lake_c = v.lake[c] != 0;
        if (lake_c && v.lake[b] != 0) return 0.0;
        const int o = lake_c ? b : c;   // the cell outside the lake
        const wetland_record* w =
            (v.wmask != nullptr && v.wmask[o] >= 1) ? &v.wrec[v.wmask[o]] : nullptr;
        const int l = lake_c ? c : b;   // the lake cell
        const double q =
            v.lake_level != nullptr
                ? channel_lake_face_flow(v.z[o], h[o], v.r[o], v.n[o], w,
                                         v.lake_level[v.lake[l]], v.dx)
                : lake_face_flow(v.z[o] + h[o], h[o], v.r[o], v.n[o], w, v.stage[l], v.dx);
        return lake_c ? -q : q;
    }
    const double hc = h[c];
    const double hb = h[b];
    const double s = ((v.z[c] + hc) - (v.z[b] + hb)) * v.inv_dx;
    if (s == 0.0) return 0.0;
    const bool forward = s > 0.0;
    const int f = forward ? c : b;
    const double hf = forward ? hc : hb;
    if (kWetlands && v.wmask != nullptr && v.wmask[f] >= 1) return wetland_discharge(v.wrec[v.wmask[f]], s, hf, v.dx);
    const double d = hf - v.r[f];
    if (!(d > 0.0)) return 0.0;
    const double as = forward ? s : -s;
    double q;
    if (kSnow && v.swe[f] > 0.0 &&
        !(v.reynolds_on && std::fabs(as * v.darcy_k * hf / kViscosity) >= v.reynolds)) {
        q = as * v.darcy_k * d * v.dx;   // Darcy velocity through the snow pack
    } else {
        q = overland_laws::ade_face_discharge(as, v.n[f], five_thirds(d), v.dx);
    }
    return forward ? q : -q;
}

// True when the face c -> b that carries q (m3/s) is stiff in a sub-step of
// c2 = u / dx^2 (s/m2) between the two water levels (z + h, m; a lake cell's
// level is its lake's).
template <bool kLakes>
inline bool stiff_face(const ade_view& v, const double* h, int c, int b, double q, double c2) {
    return overland_laws::stiff(q, water_level<kLakes>(v, h, c) - water_level<kLakes>(v, h, b), c2);
}

// One sweep of a sub-step: next/up are the neighbour arrays across the own
// face and the upstream face, q and q_sum the discharges and volumes of the
// sweep, side_bit its dike bit.
struct sweep_arrays {
    const int* next;
    const int* up;
    double* q;
    double* q_sum;
    int side_bit;
};

// Faces of the cells of a sweep without dikes, wetlands, snow or lakes, in
// blocks of consecutive cells, as vector code where it pays:
//   1. the face law of every face from the depths `depth` into q, for depths
//      in the fast range of the power (overland/depth_power.h), else 0 and
//      the block is marked; only for a marked block, those faces again one by
//      one (the library power). Together this is face_discharge of every face;
//   2. by the kind of loop: the ADE-PC predictor held within the level cap,
//      or the ADE-PC corrector as the mean of the predictor and the law;
//   3. (ADE faces and ADE-PC corrector) the donor and level-cap tests of
//      sweep_faces, from the depths h.
// The same operations in the same order as the one-by-one code of
// sweep_faces (no fused multiply-add), so the same bits.
constexpr int kBlock = 512;   // cells of a block

enum block_kind { kFaces = 0, kPredictor = 1, kCorrector = 2 };

struct block_args {
    const ade_view* v;
    const double* depth;   // depths the face law takes, m
    const double* h;       // depths of the tests and the level cap, m
    const double* fp;      // ADE-PC predictor discharges (corrector), m3/s
    const int* next;       // neighbour across the own face of the sweep
    double* q;             // face discharges, m3/s
    double c2;             // sub-step / cell area, s/m2
    int side_bit;          // dike bit of the sweep
    int kind;              // block_kind
    double* k = nullptr;   // (kFaces) when not null: each face's stiff conductance
                           // (overland_laws::conductance, m2/s, 0 where not stiff)
};

// Returns 1 when some face of the block calls for the donor limit (kinds
// kFaces and kCorrector), + 2 when some face is stiff (every kind).
// With kUniform the retention and n are those of every cell (ade_view::uniform_rn), and the
// arrays are not read.
template <bool kUniform>
[[gnu::always_inline]] inline int plain_face_block(const block_args& a, int first, int last) {
    const ade_view& v = *a.v;
    const double* depth = a.depth;
    const double* h = a.h;
    const double* z = v.z;
    const double* r = v.r;
    const double* n = v.n;
    const int* next = a.next;
    double* q = a.q;
    const double inv_dx = v.inv_dx;
    const double dx = v.dx;
    const double c2 = a.c2;
    // Into a block on the stack first: the compiler knows it overlaps no
    // grid array, so the loop becomes vector code. Every value is loaded
    // whatever the direction (slot 0 of the arrays exists) and then chosen.
    double law_of[kBlock];
    const int count = last - first;
    int slow = 0;
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        const int b = next[c];
        const double hc = depth[c];
        const double hb = depth[b];
        const double rc = kUniform ? v.r_all : r[c];
        const double rb = kUniform ? v.r_all : r[b];
        const double nc = kUniform ? v.n_all : n[c];
        const double nb = kUniform ? v.n_all : n[b];
        const double s = ((z[c] + hc) - (z[b] + hb)) * inv_dx;
        const bool forward = s > 0.0;
        const double hf = forward ? hc : hb;
        const double d = hf - (forward ? rc : rb);
        const double nf = forward ? nc : nb;
        const double as = forward ? s : -s;
        const bool flows = (b != 0) & (s != 0.0) & (d > 0.0);
        const bool fast = overland_power::in_fast_range(d);
        const double m = overland_laws::ade_face_discharge(
            as, nf, overland_power::fast_depth_power(fast ? d : 1.0), dx);
        const double law = forward ? m : -m;
        law_of[i] = (flows & fast) ? law : 0.0;
        slow |= static_cast<int>(flows & !fast);
    }
    for (int i = 0; i < count; ++i) q[first + i] = law_of[i];
    if (slow != 0) {
        for (int c = first; c < last; ++c)
            q[c] = face_discharge<false, false, false, false>(v, depth, c, next[c], a.side_bit);
    }
    if (a.kind == kCorrector) {
        // A mean that would turn the face against the levels at the start of
        // the sub-step (or move water between equal levels) keeps the
        // predictor.
        for (int c = first; c < last; ++c) {
            const int b = next[c];
            const double mean = 0.5 * (a.fp[c] + q[c]);
            const double rise = (z[c] + h[c]) - (z[b] + h[b]);
            q[c] = turned(mean, rise) ? a.fp[c] : mean;
        }
    }
    int heavy = 0;
    int stiff = 0;
    for (int c = first; c < last; ++c) {
        const int b = next[c];
        const double qc = q[c];
        const double aq = std::fabs(qc);
        const double donor = qc > 0.0 ? h[c] : h[b];
        const bool moves = qc != 0.0;
        heavy |= static_cast<int>(moves &
                                  overland_laws::heavy(aq, c2, overland_laws::kAdeDonorShare, donor));
        stiff |= static_cast<int>(moves &
                                  overland_laws::stiff(qc, (z[c] + h[c]) - (z[b] + h[b]), c2));
    }
    if (a.kind == kPredictor) heavy = 0;
    if (a.k != nullptr) {
        // The conductances of the stiff faces as the line solve takes them
        // (find_stiff, the same operations), while the faces are in cache.
        double* k = a.k;
        if (stiff == 0) {
            for (int c = first; c < last; ++c) k[c] = 0.0;
        } else {
            for (int c = first; c < last; ++c) {
                const int b = next[c];
                const double qc = q[c];
                k[c] = qc != 0.0
                           ? overland_laws::conductance(qc, (z[c] + h[c]) - (z[b] + h[b]), c2)
                           : 0.0;
            }
        }
    }
    return heavy | (stiff << 1);
}

int plain_faces_portable(const block_args& a, int first, int last) {
    return a.v->uniform_rn ? plain_face_block<true>(a, first, last)
                           : plain_face_block<false>(a, first, last);
}

using block_function = int (*)(const block_args&, int, int);

#if PLUVO_VECTOR_BUILDS
__attribute__((target("avx2"))) int plain_faces_avx2(const block_args& a, int first, int last) {
    return a.v->uniform_rn ? plain_face_block<true>(a, first, last)
                           : plain_face_block<false>(a, first, last);
}

#endif

// Blocks of kBlock cells of a grid of n cells (cells 1..n).
inline int plain_blocks_of(int n) {
    return (n + kBlock - 1) / kBlock;
}

// The block function of the machine code `code`.
inline block_function plain_faces_function(vector_code code) {
    return build_for<block_function>(code, &plain_faces_portable,
                                     PLUVO_VECTOR_BUILD(&plain_faces_avx2));
}

// The blocks [lo, hi) of a plain sweep (no dikes, wetlands, snow or lakes)
// by the block function f; their test bits (1 donor limit, 2 stiff face).
inline int plain_faces_range(const block_args& a, block_function f, int lo, int hi) {
    const int n = a.v->cells;
    int found = 0;
    for (int i = lo; i < hi; ++i) {
        const int first = 1 + i * kBlock;
        found |= f(a, first, first + kBlock <= n + 1 ? first + kBlock : n + 1);
    }
    return found;
}

// Water a sweep takes into or out of each cell besides its faces, m3/s:
// the values at p times sign. Under ADE without discharge-boundary inflows
// the x sweep takes the hand-over the y sweep takes, negated, so one array
// serves both (-1 times a value is its exact negation: the same bits as an
// array of the negated values).
struct cell_inflow {
    const double* p = nullptr;   // per cell, m3/s, or null: none
    double sign = 1.0;           // +1 or -1
    double operator[](int c) const { return sign * p[c]; }
    explicit operator bool() const { return p != nullptr; }
};

// Water a sub-step takes into or out of cells within its sweeps, besides
// the faces.
struct substep_sources {
    cell_inflow inflow[2];   // per cell: discharge-boundary inflow the x
                                                    // [0] and the y [1] sweep take in, and (ADE)
                                                    // the water handed over at corners
                                                    // (corner_turn.h), m3/s
    bool turn = false;             // the inflows hold the hand-over: a sweep may take water out
                                   // of a cell (a negative inflow), which its donor limit keeps
                                   // aside, so every sweep takes the limit
    bool boundary_inflow = false;  // the inflows hold discharge-boundary inflows
    int outlet = 0;                // the outlet cell when it drains over its slope, else 0
    double outlet_share[2] = {0.0, 0.0};   // share of the sub-step's drain the x and the y sweep
                                           // take in their lines when the outlet is in one
    double outlet_n = 0.0;         // Manning n of the outlet cell, s/m^(1/3)
    double slope_root = 0.0;       // sqrt(outlet slope)
    double drained = 0.0;          // out: water the lines drained from the outlet, m3
    double share_taken = 0.0;      // out: share of the sub-step's drain they took
    double excess = 0.0;           // out: with a halving verdict, the largest change of a cell
                                   // that called for it, in kUpdateShare of its depth before
                                   // the sweep (0: only ADE-PC's error estimate called)
    int hold = 0;                  // out: (ADE-PC) some cell's estimate of the error came
                                   // within a quarter of its bound
    int carry = 0;                 // out: (ADE-PC) some cell's estimate passed its bound: the
                                   // next sub-step is halved, in the next step too
};

// The outlet's drain at the end of a sweep (dir 0 x, 1 y) of a sub-step of u
// seconds whose lines do not hold it: the depth it keeps of the one in h
// (m) when it drains the sweep's share of the sub-step's drain implicitly
// (overland/outlet_drain.h), m. Each sweep drains the outlet so that the
// other's faces find it drained: drained only after both, it stood higher by
// the water each sweep brought while the faces feeding it were worked out,
// and held the water back (on a flat plain draining to its outlet, 3.5 % of
// the outflow under ADE-PC at 10 s).
inline double drained_in_sweep(const substep_sources& src, double h, double u, double dx,
                               int dir) {
    return outlet_drain::drained_depth(h, u * src.outlet_share[dir], dx, src.outlet_n,
                                       src.slope_root);
}

// (ADE-PC) The outlet's estimate of the error of a sweep once it has drained
// (its depth h against its predictor depth hp, from its depth `before` at
// the sweep's start, m), joined into `hold` and `carry` (and `halve`) as
// apply_range weighs every other cell's.
inline void outlet_estimate(double h, double hp, double before, bool test, int& halve, int& hold,
                            int& carry) {
    if (!test || !(before > kTestDepth)) return;
    const double e = std::fabs(h - hp);
    if (e > kPcErrorShare * before) carry = halve = 1;
    if (e > kPcHoldShare * before) hold = 1;
}

// How the outlet drains within the line of a sweep: c2 D, the coupling of its
// drain D (h + d) (D in m2/s, from its depth h at the sweep's start) on its
// row; 0 when it does not.
struct outlet_in_line {
    int cell = 0;
    double coupling = 0.0;   // c2 D
    double share = 0.0;      // share of the sub-step's drain taken
};

// Whether the faces q (m3/s) of a sweep would leave cell c below empty in a
// sub-step of c2 = u / dx^2 (s/m2) from the depths h (m), with `inflow`
// (m3/s per cell, or none) entering it; up is the cell whose own face leads
// into each cell. Lake and held cells keep their level.
inline bool cell_runs_dry(const ade_view& v, const double* h, const double* q, const int* up,
                          cell_inflow inflow, double c2, int c) {
    if (held(v, c) || in_lake(v, c)) return false;
    const double in = inflow ? inflow[c] : 0.0;
    return h[c] + (q[up[c]] - q[c] + in) * c2 < 0.0;
}

// How the outlet of `src` drains within the line of a sweep (pass `pass`)
// whose stiff conductances are k (m2/s per cell, 0 where not stiff), from its
// depth in h (m), in a sub-step of c2 = u / dx^2 (s/m2): not at all (cell 0)
// when it lies on no line, holds no water, is held or in a lake, or the sweep
// takes no share of its drain.
inline outlet_in_line outlet_on_line(const ade_view& v, const double* h, const double* k,
                                     const int* up, const substep_sources* src, int pass,
                                     double c2) {
    outlet_in_line o;
    if (src == nullptr || src->outlet == 0) return o;
    const int c = src->outlet;
    const bool on_line = k[c] > 0.0 || (up[c] != 0 && k[up[c]] > 0.0);
    const double depth = h[c];
    if (on_line && depth > 0.0 && src->outlet_share[pass] > 0.0 && !held(v, c) && !in_lake(v, c)) {
        o.cell = c;
        o.share = src->outlet_share[pass];
        const double drain = overland_laws::ade_outlet_drain(five_thirds(depth), src->outlet_n,
                                                             src->slope_root, v.dx);
        o.coupling = c2 * o.share * drain / depth;
    }
    return o;
}

// The stiff faces of one sweep's discharges q (m3/s) taken implicitly along
// the sweep's lines (overland/stiff_faces.h), from the levels of the depths
// w.h; their conductances go into w.scale, free between the donor limit and
// the next sweep. With `known` the faces' loop has put them there already
// (from these discharges) and some face is stiff. `found` is set on every
// thread when some face is stiff. A held or lake cell keeps its level. `inflow` (m3/s per
// cell, or null) enters the rows. An outlet that drains and lies on a line
// drains its share of the sub-step within it, implicitly (the depth it keeps
// passes the discharge), which the result describes; the caller takes that
// drain out after the sweep's depths. With `dry`, set on every thread when
// some line, once solved, would leave one of its cells below empty (the test
// of sweep_runs_dry, on the cells whose faces the solve replaced).
// A driver: every thread of the sub-step's region calls it (team `t`).
template <bool kLakes>
outlet_in_line solve_stiff_sweep(const ade_view& v, const ade_work& w, const substep_team& t,
                                 const int* next, const int* up, double* q, cell_inflow inflow,
                                 double c2, const substep_sources* src, int pass, int& found,
                                 bool known = false, int* dry = nullptr) {
    const double* h = w.h;
    const auto rise = [&v, h](int c, int b) {
        return water_level<kLakes>(v, h, c) - water_level<kLakes>(v, h, b);
    };
    if (known) {
        found = 1;
    } else {
        found |= any_in_substep(
            t, stiff_faces::find_stiff_share(stiff_faces::every_cell{v.cells}, next, q, w.scale,
                                             c2, rise));
        if (found == 0) return outlet_in_line{};
    }
    const outlet_in_line o = outlet_on_line(v, h, w.scale, up, src, pass, c2);
    const auto fixed = [&v](int c) { return held(v, c) || in_lake(v, c); };
    const auto rhs = [q, up, inflow, c2, h, &o](int c) {
        double r = (q[up[c]] - q[c] + (inflow ? inflow[c] : 0.0)) * c2;
        if (c == o.cell) r -= o.coupling * h[c];
        return r;
    };
    const auto sink = [&o](int c) { return c == o.cell ? o.coupling : 0.0; };
    int own_dry = 0;   // a line of this thread's would leave a cell below empty
    const auto runs_dry = [&v, h, q, up, inflow, c2, dry, &own_dry](
                              const stiff_faces::line_work& line) {
        if (dry == nullptr) return;
        for (const int c : line.cell)
            if (cell_runs_dry(v, h, q, up, inflow, c2, c)) own_dry = 1;
    };
    // The lines' meeting joins the threads' findings.
    const auto met = [&t, dry, &own_dry]() {
        const int any = any_in_substep(t, own_dry);
        if (dry != nullptr) *dry |= any;
    };
    stiff_faces::solve_lines_then(stiff_faces::every_cell{v.cells}, v.cells, next, up, q, w.scale,
                                  c2, fixed, rhs, sink, stiff_faces::ignore_solved, runs_dry, met);
    return o;
}

// Flags of one sweep, the same on every thread of the region (0 at its
// start; each joined from the threads' findings).
struct sweep_flags {
    int dry = 0;          // the solved stiff faces would leave a cell below empty
    int heavy = 0;        // some face calls for the donor limit
    int stiff = 0;        // some face may be stiff
    int stiff_found = 0;  // stiff faces found (solve_stiff_sweep)
    int pred_stiff = 0;   // (ADE-PC) some predictor face may be stiff
    int pred_found = 0;   // (ADE-PC) stiff predictor faces found
    int overdraft = 0;    // a donor's outflow passed its water by more than kOverdraft
};

// (ADE-PC) The predictor discharges of the cells lo+1..hi of a sweep from the
// depths h (m) into w.fp (m3/s); whether one of them is stiff in a sub-step
// of c2 = u / dx^2 (s/m2).
template <bool kDikes, bool kWetlands, bool kSnow, bool kLakes>
inline bool predictor_faces_range(const ade_view& v, const ade_work& w, const sweep_arrays& s,
                                  double c2, int lo, int hi) {
    const double* h = w.h;
    bool own_stiff = false;
    for (int c = lo + 1; c <= hi; ++c) {
        const int b = s.next[c];
        const double q = face_discharge<kDikes, kWetlands, kSnow, kLakes>(v, h, c, b, s.side_bit);
        w.fp[c] = q;
        if (q != 0.0 && stiff_face<kLakes>(v, h, c, b, q, c2)) own_stiff = true;
    }
    return own_stiff;
}

// (ADE-PC) The predictor depths of the cells lo+1..hi into w.hp (m), from
// the depths w.h and the predictor faces w.fp with `inflow` (m3/s per cell,
// or none) in a sub-step of c2 = u / dx^2 (s/m2); a held or lake cell keeps
// its depth, and the outlet on a line o keeps what its drain leaves.
template <bool kLakes>
inline void predictor_depths_range(const ade_view& v, const ade_work& w, const sweep_arrays& s,
                                   cell_inflow inflow, double c2, const outlet_in_line& o, int lo,
                                   int hi) {
    const double* h = w.h;
    for (int c = lo + 1; c <= hi; ++c) {
        const bool keep = held(v, c) || (kLakes && v.lake[c] != 0);
        const double source = inflow ? inflow[c] : 0.0;   // m3/s
        const double hp = keep ? h[c] : h[c] + (w.fp[s.up[c]] - w.fp[c] + source) * c2;
        w.hp[c] = c == o.cell ? hp / (1.0 + o.coupling) : hp;
    }
}

// (ADE-PC) The faces of the cells lo+1..hi of a plain sweep that the
// predictor took implicitly (a conductance in w.scale) again as the law at
// the depths w.h of the sub-step's start.
inline void start_faces_range(const ade_view& v, const ade_work& w, const sweep_arrays& s, int lo,
                              int hi) {
    for (int c = lo + 1; c <= hi; ++c) {
        if (w.scale[c] > 0.0)
            s.q[c] = face_discharge<false, false, false, false>(v, w.h, c, s.next[c], s.side_bit);
    }
}

// The faces of the cells lo+1..hi of a sweep into s.q (m3/s): the law from
// the depths w.h, or (ADE-PC) the mean of the predictor w.fp and the law from
// the predictor depths w.hp (the law at the start depths where the predictor
// was taken implicitly, `pred_implicit`, a conductance in w.scale). Returns 1
// when some face calls for the donor limit, + 2 when some face is stiff, in a
// sub-step of c2 = u / dx^2 (s/m2).
template <bool kDikes, bool kWetlands, bool kSnow, bool kPc, bool kLakes>
inline int sweep_faces_range(const ade_view& v, const ade_work& w, const sweep_arrays& s,
                             double c2, bool pred_implicit, int lo, int hi) {
    const double* h = w.h;
    int own_heavy = 0;
    int own_stiff = 0;
    for (int c = lo + 1; c <= hi; ++c) {
        const int b = s.next[c];
        double q;
        if (!kPc) {
            q = face_discharge<kDikes, kWetlands, kSnow, kLakes>(v, h, c, b, s.side_bit);
        } else if (pred_implicit && w.scale[c] > 0.0) {
            q = face_discharge<kDikes, kWetlands, kSnow, kLakes>(v, h, c, b, s.side_bit);
        } else {
            // A mean that would turn the face against the levels at the start
            // of the sub-step (or move water between equal levels) keeps the
            // predictor.
            const double mean = 0.5 * (w.fp[c] + face_discharge<kDikes, kWetlands, kSnow, kLakes>(
                                                     v, w.hp, c, b, s.side_bit));
            const double rise = b != 0 ? water_level<kLakes>(v, h, c) - water_level<kLakes>(v, h, b)
                                       : 0.0;
            q = turned(mean, rise) ? w.fp[c] : mean;
        }
        s.q[c] = q;
        if (q != 0.0) {
            const double donor = donor_depth<kLakes>(v, h, q > 0.0 ? c : b);
            if (overland_laws::heavy(std::fabs(q), c2, overland_laws::kAdeDonorShare, donor))
                own_heavy = 1;
            if (stiff_face<kLakes>(v, h, c, b, q, c2)) own_stiff = 1;
        }
    }
    return own_heavy | (own_stiff << 1);
}

// The faces of a sweep and their tests into `f`, with (ADE-PC) the
// predictor's faces, its stiff faces taken implicitly and its depths. A
// driver: every thread of the sub-step's region calls it (team `t`).
template <bool kDikes, bool kWetlands, bool kSnow, bool kPc, bool kLakes>
void sweep_faces(const ade_view& v, const ade_work& w, const substep_team& t,
                 const sweep_arrays& s, cell_inflow inflow, double c2, double u,
                 const substep_sources& src, int dir, sweep_flags& f) {
    const int n = v.cells;
    const double* h = w.h;
    constexpr bool kPlain = !kDikes && !kWetlands && !kSnow && !kLakes;
    const block_function blocks_by = kPlain ? plain_faces_function(v.code) : nullptr;
    const int blocks = plain_blocks_of(n);
    if (kPc) {
        // The predictor's stiff faces are taken implicitly, so that its
        // depths stay within their neighbours' levels.
        if (kPlain) {
            const block_args a{&v, h, h, nullptr, s.next, w.fp, c2, s.side_bit, kPredictor};
            f.pred_stiff |= any_share_in_substep(t, blocks, [&](int lo, int hi) {
                return (plain_faces_range(a, blocks_by, lo, hi) & 2) != 0;
            });
        } else {
            f.pred_stiff |= any_share_in_substep(t, n, [&](int lo, int hi) {
                return predictor_faces_range<kDikes, kWetlands, kSnow, kLakes>(v, w, s, c2, lo, hi);
            });
        }
        // An outlet on a predictor line drains its share within it.
        outlet_in_line o;
        if (f.pred_stiff)
            o = solve_stiff_sweep<kLakes>(v, w, t, s.next, s.up, w.fp, inflow, c2, &src, dir,
                                          f.pred_found);
        ov_parallel::static_in_team(t.meet, n, [&](int lo, int hi) {
            predictor_depths_range<kLakes>(v, w, s, inflow, c2, o, lo, hi);
        });
        // An outlet on no predictor line drains its share at the sweep's end.
        if (o.cell == 0 && src.outlet != 0) {
            ov_parallel::one_then_meet(t.meet, [&] {
                w.hp[src.outlet] = drained_in_sweep(src, w.hp[src.outlet], u, v.dx, dir);
            });
        }
    }
    // (ADE-PC) A face the predictor took implicitly is taken implicitly from
    // the start of the sub-step in the final faces too, without the mean:
    // the law at the start depths, which the final faces' stiff solve takes
    // up again. The mean of an implicit predictor and a
    // corrector from its levelled depths could turn a face against its
    // levels.
    const bool pred_implicit = kPc && f.pred_found != 0;
    int found;
    if (kPlain) {
        // Blocks of vector code; the same faces and tests as
        // sweep_faces_range.
        const block_args a =
            kPc ? block_args{&v, w.hp, h, w.fp, s.next, s.q, c2, s.side_bit, kCorrector}
                : block_args{&v, h, h, nullptr, s.next, s.q, c2, s.side_bit, kFaces, w.scale};
        found = reduce_in_substep(t, blocks, [&](int lo, int hi) {
                    return substep_finding{plain_faces_range(a, blocks_by, lo, hi) & 3, 0.0};
                }).bits;
    } else {
        found = reduce_in_substep(t, n, [&](int lo, int hi) {
                    return substep_finding{sweep_faces_range<kDikes, kWetlands, kSnow, kPc, kLakes>(
                                               v, w, s, c2, pred_implicit, lo, hi),
                                           0.0};
                }).bits;
    }
    f.heavy |= found & 1;
    f.stiff |= (found & 2) != 0 ? 1 : 0;
    if (kPlain && pred_implicit) {
        // (The blocks share the cells out otherwise than this loop over
        // cells: it waits for them.)
        ov_parallel::static_in_team(t.meet, n, [&](int lo, int hi) {
            start_faces_range(v, w, s, lo, hi);
        });
        // The donor and stiff tests again, in full, by the later loops.
        f.heavy = 1;
        f.stiff = 1;
    }
}

// The shares of their outflow the donors lo+1..hi of a sweep may pass into
// scale (0..1), in a sub-step of u seconds (c2 = u / dx^2, s/m2): a donor
// that would pass more than it holds passes what it holds; a lake or held
// cell passes all (a lake's budget limits it). Water the sweep takes out of a
// cell besides its faces (a negative `inflow`, m3/s, the hand-over of
// corner_turn.h) is kept aside: the faces pass at most the rest. Returns
// whether, with `may_restart`, some donor's overdraft passes kOverdraft (or
// any, below the shortest sub-step).
inline bool donor_shares_range(const ade_view& v, const double* h, const sweep_arrays& s,
                               double c2, double u, bool may_restart, cell_inflow inflow,
                               double* scale, int lo, int hi) {
    bool own_overdraft = false;
    for (int c = lo + 1; c <= hi; ++c) {
        const double moved = overland_laws::sweep_outflow(s.q[c], s.q[s.up[c]]) * c2;   // m
        const double aside = inflow ? overland_laws::kept_aside(inflow[c], c2) : 0.0;   // m
        const double free = h[c] - aside;   // m
        double share = 1.0;
        if (!held(v, c) && !in_lake(v, c) && moved > free) {
            if (may_restart && (h[c] - moved <= -kOverdraft || u < kMinSubstep))
                own_overdraft = true;
            share = overland_laws::limited_share(free, moved);
        }
        scale[c] = share;
    }
    return own_overdraft;
}

// The faces of the cells lo+1..hi of a sweep scaled by their donor's share
// (scale).
inline void scale_faces_range(const sweep_arrays& s, const double* scale, int lo, int hi) {
    for (int c = lo + 1; c <= hi; ++c) {
        const double q = s.q[c];
        if (q > 0.0) s.q[c] = q * scale[c];
        else if (q < 0.0) s.q[c] = q * scale[s.next[c]];
    }
}

// Scales the outflows of every donor that would pass more than it holds
// (donor_shares_range); an overdraft beyond kOverdraft (or any, below the
// shortest sub-step) sets `overdraft`, and the faces are left as they are.
// A driver: every thread of the sub-step's region calls it (team `t`).
void limit_donors(const ade_view& v, const ade_work& w, const substep_team& t,
                  const sweep_arrays& s, double c2, double u, int& overdraft, bool may_restart,
                  cell_inflow inflow) {
    const int n = v.cells;
    overdraft |= any_share_in_substep(t, n, [&](int lo, int hi) {
        return donor_shares_range(v, w.h, s, c2, u, may_restart, inflow, w.scale, lo, hi);
    });
    if (overdraft) return;   // the same for every thread
    ov_parallel::static_in_team(t.meet, n,
                                [&](int lo, int hi) { scale_faces_range(s, w.scale, lo, hi); });
}

// Whether the faces of a sweep would leave one of the cells lo+1..hi below
// empty (cell_runs_dry).
inline bool runs_dry_range(const ade_view& v, const double* h, const sweep_arrays& s,
                           cell_inflow inflow, double c2, int lo, int hi) {
    bool own = false;
    for (int c = lo + 1; c <= hi; ++c)
        if (cell_runs_dry(v, h, s.q, s.up, inflow, c2, c)) own = true;
    return own;
}

// True on every thread when the faces of a sweep would leave some cell below
// empty (then sets `dry`). A driver: every thread of the sub-step's region
// calls it (team `t`).
bool sweep_runs_dry(const ade_view& v, const ade_work& w, const substep_team& t,
                    const sweep_arrays& s, cell_inflow inflow, double c2, int& dry) {
    dry |= any_share_in_substep(t, v.cells, [&](int lo, int hi) {
        return runs_dry_range(v, w.h, s, inflow, c2, lo, hi);
    });
    return dry != 0;
}

// The arrays of the depth update of a plain sweep (plain_apply_block).
struct apply_args {
    const double* q;        // the sweep's faces, m3/s
    const int* up;          // the cell whose own face leads into each cell
    double* q_sum;          // the sweep's face volumes of the step, m3 (added to)
    double* h;              // depths, m (updated)
    double* clip;           // water created by a clip, m3 (added to)
    cell_inflow inflow;     // water the sweep takes in per cell, m3/s, or none
    double c2;              // sub-step / cell area, s/m2
    double u;               // sub-step, s
    double area;            // cell area, m2
    bool test;              // the sub-step is long enough for the halving test
};

// The largest change |change| (m) of the cells whose change calls for a
// shorter sub-step (cells deeper than kTestDepth before the sweep, changed by
// more than kUpdateShare of that depth `prior`, m), in kUpdateShare of the
// depth; 0 without such a cell.
inline double largest_excess(const double* prior, const double* change, int count) {
    double most = 0.0;
    for (int i = 0; i < count; ++i) {
        const double before = prior[i];
        const double moved = std::fabs(change[i]);
        if (!(before > kTestDepth) || !(moved > kUpdateShare * before)) continue;
        const double e = moved / (kUpdateShare * before);
        if (e > most) most = e;
    }
    return most;
}

// The depth update of apply_sweep over the cells first..last-1 of a sweep
// without lakes, held cells or predictor, in the same operations (so the
// same bits), written so that it becomes vector code: the clip is booked
// afterwards for the few cells that need it. Returns 1 when some change
// calls for a shorter sub-step, + 2 when some depth was clipped; `excess`
// (in/out) is raised to the largest_excess of the block's cells.
template <bool kInflow>
[[gnu::always_inline]] inline int plain_apply_block(const apply_args& a, int first, int last,
                                                    double& excess) {
    const double* __restrict q = a.q;
    const int* __restrict up = a.up;
    double* __restrict q_sum = a.q_sum;
    double* __restrict h = a.h;
    const cell_inflow inflow = a.inflow;
    const double c2 = a.c2;
    const double u = a.u;
    const bool test = a.test;
    double raw[kBlock];   // depths before the clip, m
    double prior[kBlock];   // depths before the sweep, m
    double change[kBlock];  // the sweep's changes, m
    const int count = last - first;
    int halve = 0;
    int below = 0;
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        const double qc = q[c];
        q_sum[c] += qc * u;
        const double source = kInflow ? inflow[c] : 0.0;   // m3/s
        const double dh = (q[up[c]] - qc + source) * c2;
        const double before = h[c];
        const double after = before + dh;
        raw[i] = after;
        prior[i] = before;
        change[i] = dh;
        below |= static_cast<int>(after < 0.0);
        halve |= static_cast<int>(test & (before > kTestDepth) &
                                  (std::fabs(dh) > kUpdateShare * before));
        h[c] = after < 0.0 ? 0.0 : after;
    }
    if (below != 0) {
        for (int i = 0; i < count; ++i)
            if (raw[i] < 0.0) a.clip[first + i] -= raw[i] * a.area;
    }
    if (halve != 0) excess = std::max(excess, largest_excess(prior, change, count));
    return halve | (below << 1);
}

int plain_apply_portable(const apply_args& a, int first, int last, double& excess) {
    return a.inflow ? plain_apply_block<true>(a, first, last, excess)
                               : plain_apply_block<false>(a, first, last, excess);
}

using apply_function = int (*)(const apply_args&, int, int, double&);

#if PLUVO_VECTOR_BUILDS
__attribute__((target("avx2"))) int plain_apply_avx2(const apply_args& a, int first, int last,
                                                     double& excess) {
    return a.inflow ? plain_apply_block<true>(a, first, last, excess)
                               : plain_apply_block<false>(a, first, last, excess);
}

#endif

// Bits of what a sweep's depth update finds.
constexpr int kApplyHalve = 1;     // a change calls for a shorter sub-step
constexpr int kApplyHold = 2;      // (ADE-PC) an error estimate came near its bound
constexpr int kApplyCarry = 4;     // (ADE-PC) an error estimate passed its bound
constexpr int kApplyClipped = 8;   // a depth was clipped at 0

// What the threads of a sweep's depth update found, joined, into the
// sub-step's flags (set, never cleared) and its largest excess (raised).
inline void book_apply(const substep_finding& all, int& halve, double& excess, int& hold,
                       int& carry, int& clipped) {
    if ((all.bits & kApplyHalve) != 0) halve = 1;
    if ((all.bits & kApplyHold) != 0) hold = 1;
    if ((all.bits & kApplyCarry) != 0) carry = 1;
    if ((all.bits & kApplyClipped) != 0) clipped = 1;
    if (all.most > excess) excess = all.most;
}

// The depth update of the blocks [lo, hi) of a plain sweep (no lake, held
// cell or predictor) by the block function f: kApplyHalve and kApplyClipped
// as the blocks found them, and (when a.test) their largest excess.
inline substep_finding plain_apply_range(const apply_args& a, apply_function f, int n, int lo,
                                         int hi) {
    double own_excess = 0.0;
    int found = 0;
    for (int i = lo; i < hi; ++i) {
        const int first = 1 + i * kBlock;
        found |= f(a, first, first + kBlock <= n + 1 ? first + kBlock : n + 1, own_excess);
    }
    return substep_finding{((found & 1) != 0 ? kApplyHalve : 0) |
                               ((found & 2) != 0 ? kApplyClipped : 0),
                           a.test ? own_excess : 0.0};
}

// New depths of the cells lo+1..hi of a sweep from its faces s.q (m3/s) in a
// sub-step of u seconds (c2 = u / dx^2, s/m2), the faces' volumes added to
// s.q_sum; what it found (kApply* bits, the largest excess). With `test`
// (sub-steps longer than kTestSubstep) a cell deeper than kTestDepth whose
// change exceeds kUpdateShare of its depth calls for a shorter sub-step, and
// (ADE-PC, hp the predictor depths) its estimate of the error is weighed
// against its bounds (the outlet's, `outlet`, once it has drained:
// outlet_estimate). A depth below zero by rounding is clipped and the
// water booked in w.clip. A lake cell keeps its depth and books the change
// as its lake gain (or its channel lake's in and out); a held cell books it
// as its head gain or loss. `inflow` (m3/s per cell, or none) is the
// discharge-boundary inflow the sweep takes in, and under ADE the water
// handed over at corners (corner_turn.h).
inline substep_finding apply_range(const ade_view& v, const ade_work& w, const sweep_arrays& s,
                                   cell_inflow inflow, double c2, double u, const double* hp,
                                   bool test, int outlet, int lo, int hi) {
    double* h = w.h;
    int own_halve = 0;
    double own_excess = 0.0;
    int own_hold = 0;
    int own_carry = 0;
    int own_clipped = 0;
    for (int c = lo + 1; c <= hi; ++c) {
        const double q = s.q[c];
        s.q_sum[c] += q * u;
        const double source = inflow ? inflow[c] : 0.0;   // m3/s
        const double dh = (s.q[s.up[c]] - q + source) * c2;
        const double before = h[c];
        if (in_lake(v, c)) {
            if (v.lake_level == nullptr) {
                w.lake_gain[c] += dh * v.area;
                continue;
            }
            // Each face's water by its direction: into the channel lake or out of it.
            const double into_up = s.q[s.up[c]] * u;   // m3, positive into c
            const double into_own = -q * u;            // m3, positive into c
            double in = 0.0;
            double out = 0.0;
            (into_up > 0.0 ? in : out) += std::fabs(into_up);
            (into_own > 0.0 ? in : out) += std::fabs(into_own);
            in += source * u;
            w.lake_in[c] += in;
            w.lake_out[c] += out;
            continue;
        }
        if (held(v, c)) {
            if (dh > 0.0) w.head_loss[c] += dh * v.area;
            else w.head_gain[c] -= dh * v.area;
            continue;
        }
        double after = before + dh;
        if (after < 0.0) {
            w.clip[c] -= after * v.area;
            after = 0.0;
            own_clipped = 1;
        }
        h[c] = after;
        if (test && before > kTestDepth && std::fabs(dh) > kUpdateShare * before) {
            own_halve = 1;
            own_excess = std::max(own_excess, std::fabs(dh) / (kUpdateShare * before));
        }
        if (hp != nullptr && test && before > kTestDepth && c != outlet) {
            const double e = std::fabs((before + dh) - hp[c]);
            if (e > kPcErrorShare * before) own_carry = 1;
            if (e > kPcHoldShare * before) own_hold = 1;
        }
    }
    return substep_finding{((own_halve | own_carry) != 0 ? kApplyHalve : 0) |
                               (own_hold != 0 ? kApplyHold : 0) |
                               (own_carry != 0 ? kApplyCarry : 0) |
                               (own_clipped != 0 ? kApplyClipped : 0),
                           own_excess};
}

// New depths of one sweep (apply_range, or plain_apply_range where no lake,
// held cell or predictor is looked at); sets halve when a change exceeds
// half the depth (cells deeper than kTestDepth, sub-steps longer than
// kTestSubstep), clipped when a depth went below zero by rounding, and
// (ADE-PC) hold and carry from the estimates of the error, and raises excess.
// A driver: every thread of the sub-step's region calls it (team `t`).
void apply_sweep(const ade_view& v, const ade_work& w, const substep_team& t,
                 const sweep_arrays& s, cell_inflow inflow, double c2, double u, const double* hp,
                 int outlet, int& halve, double& excess, int& hold, int& carry, int& clipped) {
    const int n = v.cells;
    const bool test = u > kTestSubstep;
    substep_finding all;
    if (v.lake == nullptr && v.btype == nullptr && hp == nullptr) {
        // Blocks of vector code: no lake, held cell or predictor to look at.
        const apply_args a{s.q, s.up, s.q_sum, w.h, w.clip, inflow, c2, u, v.area, test};
        const apply_function f = build_for<apply_function>(
            v.code, &plain_apply_portable, PLUVO_VECTOR_BUILD(&plain_apply_avx2));
        all = reduce_in_substep(t, plain_blocks_of(n),
                                [&](int lo, int hi) { return plain_apply_range(a, f, n, lo, hi); });
    } else {
        all = reduce_in_substep(t, n, [&](int lo, int hi) {
            return apply_range(v, w, s, inflow, c2, u, hp, test, outlet, lo, hi);
        });
    }
    book_apply(all, halve, excess, hold, carry, clipped);
}

enum verdict { kGoOn = 0, kHalveNext = 1, kRestart = 2 };

// What the sweeps of a sub-step found: the same on every thread of its
// region (each joined from the threads' findings).
struct substep_found {
    sweep_flags f[2];   // of the first and the second sweep
    int halve = 0;
    double excess = 0.0;
    int hold = 0;
    int carry = 0;
    int clips = 0;
};

// The faces through which lakes give water held to the lakes' budgets (the
// x faces qx or the y faces qy, the other null; m3/s), in a sub-step of u
// seconds; in cell order.
inline void limit_lake_faces(const ade_view& v, double* qx, double* qy, double u) {
    if (v.lake_level != nullptr)
        limit_channel_lake_outflow(*v.rs, qx, qy, u);
    else
        limit_lake_outflow(*v.rs, qx, qy, u);
}

// The outlet's drain within the line of a sweep (o): the depth it keeps of
// the one the sweep gave it in h (m), and the water drained (m3) and the
// share of the sub-step's drain taken into src.
inline void drain_outlet_on_line(const ade_view& v, double* h, const outlet_in_line& o,
                                 substep_sources& src) {
    const double applied = h[o.cell];
    const double kept = applied / (1.0 + o.coupling);
    h[o.cell] = kept;
    src.drained += (applied - kept) * v.area;
    src.share_taken += o.share;
}

// The two sweeps of a sub-step of u seconds (c2 = u / dx^2, s/m2), x first
// when x_first, until one overdraws a donor; `src` the water taken in or out
// within them. A driver: every thread of the sub-step's region calls it
// (team `t`) and returns the same.
template <bool kDikes, bool kWetlands, bool kSnow, bool kPc, bool kLakes>
substep_found run_sweeps(const ade_view& v, const ade_work& w, const substep_team& t, double u,
                         double c2, bool x_first, substep_sources& src) {
    constexpr bool kPlain = !kDikes && !kWetlands && !kSnow && !kLakes;
    const sweep_arrays x{v.right, v.left, w.qx, w.qx_sum, 2};
    const sweep_arrays y{v.below, v.above, w.qy, w.qy_sum, 4};
    substep_found r;
    sweep_flags* const f = r.f;
    for (int pass = 0; pass < 2; ++pass) {
        const bool along_x = (pass == 0) == x_first;
        const sweep_arrays& s = along_x ? x : y;
        const int dir = along_x ? 0 : 1;
        const cell_inflow inflow = src.inflow[dir];
        sweep_flags& fp = f[pass];
        // The outlet and its depth at the sweep's start (read before any
        // thread's depth update may write it), m.
        const int outlet = src.outlet;
        const double outlet_before = outlet != 0 ? w.h[outlet] : 0.0;
        sweep_faces<kDikes, kWetlands, kSnow, kPc, kLakes>(v, w, t, s, inflow, c2, u, src, dir,
                                                           fp);
        // With the hand-over every sweep takes the limit, as the
        // one-pass sub-step does (it keeps the water handed over aside).
        const bool limited = fp.heavy || src.turn;
        if (limited) {
            limit_donors(v, w, t, s, c2, u, fp.overdraft, true, inflow);
            if (fp.overdraft) break;
        }
        outlet_in_line o;
        if (fp.stiff) {
            // Plain ADE faces come with their conductances unless the
            // donor limit has changed them since. Without boundary
            // inflows only a cell on a line can run dry (the other faces
            // are within their donors' water, the hand-over kept aside),
            // so the lines test their own cells.
            const bool known = kPlain && !kPc && !limited;
            const bool dry_in_lines = kPlain && !kPc && !src.boundary_inflow;
            o = solve_stiff_sweep<kLakes>(v, w, t, s.next, s.up, s.q, inflow, c2, &src, dir,
                                          fp.stiff_found, known,
                                          dry_in_lines ? &fp.dry : nullptr);
            // The solved faces assume water without end: where one would
            // leave a donor below empty (a steep, violent step), the
            // outflows are held to the water again.
            if (fp.stiff_found &&
                (dry_in_lines ? fp.dry != 0 : sweep_runs_dry(v, w, t, s, inflow, c2, fp.dry)))
                limit_donors(v, w, t, s, c2, u, fp.overdraft, false, inflow);
        }
        if (kLakes) {
            // One thread, in cell order; the barrier at its end lets the
            // others see the faces.
            double* qx = along_x ? s.q : nullptr;
            double* qy = along_x ? nullptr : s.q;
            ov_parallel::one_then_meet(t.meet, [&] { limit_lake_faces(v, qx, qy, u); });
        }
        apply_sweep(v, w, t, s, inflow, c2, u, kPc ? w.hp : nullptr, outlet, r.halve, r.excess,
                    r.hold, r.carry, r.clips);
        if (o.cell != 0) {
            // The outlet's drain within the line: the depth it keeps.
            ov_parallel::one_then_meet(t.meet, [&] { drain_outlet_on_line(v, w.h, o, src); });
        } else if (outlet != 0) {
            ov_parallel::one_then_meet(t.meet, [&] {
                const double applied = w.h[outlet];
                const double kept = drained_in_sweep(src, applied, u, v.dx, dir);
                w.h[outlet] = kept;
                src.drained += (applied - kept) * v.area;
                src.share_taken += src.outlet_share[dir];
            });
        }
        if (kPc && outlet != 0)
            outlet_estimate(w.h[outlet], w.hp[outlet], outlet_before, u > kTestSubstep, r.halve,
                            r.hold, r.carry);
        if (kLakes && v.lake_level != nullptr) {
            // The sweep's exchanges into the lakes' volumes and levels.
            ov_parallel::one_then_meet(t.meet, [&] { book_channel_lake_substep(*v.rs); });
        }
    }
    return r;
}

// One sub-step of u seconds: both sweeps, x first when x_first, on the
// threads of `team` (held for the overland step) when there is one, else in
// a region of its own when `parallel`. Sets `clipped` when a depth was
// clipped at 0 and `stiff` when some face was taken implicitly (as
// ade_stiff_seen); `src` the water taken in or out within the sweeps.
template <bool kDikes, bool kWetlands, bool kSnow, bool kPc, bool kLakes>
int run_substep(const ade_view& v, const ade_work& w, held_team* team, double u, bool x_first,
                bool parallel, substep_sources& src, int& clipped, int& stiff) {
    // The region's threads meet some ten times a sub-step, at a barrier that
    // may spin a short while before they sleep (core/team_barrier.h).
    team_barrier meet;
    substep_parts parts(ov_parallel::region_parts(team, parallel));
    const substep_team t{&meet, &parts};
    const double c2 = u / v.area;
    const substep_found found = ov_parallel::agreed_region<substep_found>(team, parallel, [&]() {
        return run_sweeps<kDikes, kWetlands, kSnow, kPc, kLakes>(v, w, t, u, c2, x_first, src);
    });
    const sweep_flags* const f = found.f;
    clipped = found.clips;
    // 1: stiff x faces, 4: stiff y faces; 2: others (predictor), or solved
    // faces that would have left a donor below empty (with the bit of their
    // sweep).
    stiff = 0;
    for (int pass = 0; pass < 2; ++pass) {
        const bool along_x = (pass == 0) == x_first;
        if (f[pass].stiff_found) stiff |= (along_x ? 1 : 4) | (f[pass].dry ? 2 : 0);
        if (f[pass].pred_found) stiff |= 2;
    }
    if (f[0].overdraft || f[1].overdraft) return kRestart;
    src.hold = found.hold;
    src.carry = found.carry;
    src.excess = found.excess;
    return found.halve ? kHalveNext : kGoOn;
}

template <bool kPc>
int run_any_substep(const ade_view& v, const ade_work& w, held_team* team, double u, bool x_first,
                    bool parallel, substep_sources& src, int& clipped, int& stiff) {
    const bool dikes = v.dike != nullptr;
    const bool wet = v.wmask != nullptr;
    const bool snow = v.swe != nullptr;
    if (v.lake != nullptr) {
        // Lakes: one variant (two with snow) that tests for dikes and
        // wetlands at every face.
        return snow ? run_substep<true, true, true, kPc, true>(v, w, team, u, x_first, parallel,
                                                               src, clipped, stiff)
                    : run_substep<true, true, false, kPc, true>(v, w, team, u, x_first, parallel,
                                                                src, clipped, stiff);
    }
    if (snow) {
        // Snow flow by Darcy's law is rare: one variant that tests for dikes
        // and wetlands at every face.
        return run_substep<true, true, true, kPc, false>(v, w, team, u, x_first, parallel, src,
                                                         clipped, stiff);
    }
    if (dikes) {
        return wet ? run_substep<true, true, false, kPc, false>(v, w, team, u, x_first, parallel,
                                                                src, clipped, stiff)
                   : run_substep<true, false, false, kPc, false>(v, w, team, u, x_first, parallel,
                                                                 src, clipped, stiff);
    }
    return wet ? run_substep<false, true, false, kPc, false>(v, w, team, u, x_first, parallel, src,
                                                             clipped, stiff)
               : run_substep<false, false, false, kPc, false>(v, w, team, u, x_first, parallel,
                                                              src, clipped, stiff);
}

// Whether cell c drains over a free-outflow edge (boundary type 1 with a
// side on the grid's edge), whose drain the boundary step takes before the
// routing.
inline bool free_edge_cell(const ade_view& v, int c) {
    return v.btype != nullptr && v.btype[c] == 1 &&
           (v.left[c] == 0 || v.right[c] == 0 || v.above[c] == 0 || v.below[c] == 0);
}

// Ratio of the estimated change of cell c (deeper than kTestDepth) in a
// sub-step of c2 = s / dx^2 (s/m2) to its bound, from the discharges the
// faces hold (qx, qy, m3/s) and the depths h (m); lc and ac are its left and
// upper neighbours (0 none). The change along x and along y is each the net
// inflow along it; the bound is kEstimateShare of the depth: a donor's
// outflows follow its depth, and water filling a cell toward its
// neighbours' level (a basin filled from a held level) must not be carried
// past it.
//
// A cell on a free-outflow edge that gives water through none of its faces
// gains in a step what the edge takes from it at the next one: the routing
// fills it, the boundary step empties it. Its depth drives no face, and its
// rise matters only through the falls of the faces that bring it water.
// Along a direction whose every such face falls by more than the cell's
// depth, its bound is kEstimateShare of the smallest of those falls, which
// its rise then cannot close. The outlet (which drains over its slope
// within the sub-step, by its depth) and cells of runs with lakes keep the
// bound of the depth. On a plane falling to a free edge that bound fired at
// the edge's cells (most at its corners, which drain over two sides and
// stand shallowest): the faces filled them by half their depth in a step;
// the sub-steps it asked for moved the outflow hydrograph by 0.03 %, under
// a twentieth of what halving the step moves it.
inline double estimate_excess(const ade_view& v, const double* h, const double* qx,
                              const double* qy, int c, int lc, int ac, double c2, int outlet) {
    const double d = h[c];   // m
    const double ex = std::fabs((qx[lc] - qx[c]) * c2);   // m
    const double ey = std::fabs((qy[ac] - qy[c]) * c2);   // m
    const double e = ex > ey ? ex : ey;
    const double plain = e / (kEstimateShare * d);
    if (!(plain > 1.0) || c == outlet || v.lake != nullptr || !free_edge_cell(v, c)) return plain;
    const bool sink = qx[lc] >= 0.0 && qx[c] <= 0.0 && qy[ac] >= 0.0 && qy[c] <= 0.0;
    if (!sink) return plain;
    const double level = water_level<false>(v, h, c);   // m
    // The smallest fall (m) of the faces along one direction that bring
    // water, from the neighbours before (b, face discharge q_b) and after
    // (a, q_a) the cell; the depth when that is smaller or none brings any.
    const auto reach = [&](int b, double q_b, int a, double q_a) {
        double fall = 1e300;
        if (b != 0 && q_b > 0.0) fall = std::min(fall, water_level<false>(v, h, b) - level);
        if (a != 0 && q_a < 0.0) fall = std::min(fall, water_level<false>(v, h, a) - level);
        return fall < 1e300 && fall > d ? fall : d;
    };
    const double rx = ex / (kEstimateShare * reach(lc, qx[lc], v.right[c], qx[c]));
    const double ry = ey / (kEstimateShare * reach(ac, qy[ac], v.below[c], qy[c]));
    return rx > ry ? rx : ry;
}

// The largest ratio above 1 of the estimated change of the cells lo+1..hi
// deeper than kTestDepth and not held in a sub-step of c2 = s / dx^2 (s/m2)
// to its bound (estimate_excess, from the depths h and the faces qx, qy),
// 0 when none passes its bound; bit 1 when one of their depths is below
// kNegativeEntry.
inline substep_finding estimate_range(const ade_view& v, const double* h, const double* qx,
                                      const double* qy, double c2, int outlet, int lo, int hi) {
    substep_finding own;
    for (int c = lo + 1; c <= hi; ++c) {
        const double d = h[c];
        if (d < kNegativeEntry) own.bits = 1;
        if (!(d > kTestDepth) || held(v, c)) continue;
        const double ratio = estimate_excess(v, h, qx, qy, c, v.left[c], v.above[c], c2, outlet);
        if (ratio > 1.0 && ratio > own.most) own.most = ratio;
    }
    return own;
}

// Largest ratio of the estimated change of a sub-step s to its bound
// (estimate_excess), over the cells deeper than kTestDepth; 0 when no cell
// fails (ratio at most 1). Sets `negative` when a depth is below
// kNegativeEntry. On the threads of `team` when there is one, else in a
// region of its own when `parallel`.
double estimate_ratio(const ade_view& v, const ade_work& w, double s, held_team* team,
                      bool parallel, int outlet, int& negative) {
    const int n = v.cells;
    const double c2 = s / v.area;
    // Each share's maximum and flag, then the largest over the shares.
    const substep_finding all = ov_parallel::reduce_static(
        team, parallel, n, substep_finding{},
        [&](int lo, int hi) { return estimate_range(v, w.h, w.qx, w.qy, c2, outlet, lo, hi); },
        join_findings);
    negative = all.bits;
    return all.most;
}

// Sizes the work arrays every step of the scheme takes (the step's sums, its
// start depths and clips, ADE-PC's predictor, the held cells' books when the
// grid has held cells); sized already, they are left as they are.
void size_ade_arrays(run_state& rs, bool pc, bool heads) {
    const size_t size = static_cast<size_t>(rs.GNUM) + 1;
    for (cell_array<double>* a :
         {&rs.ov_qx, &rs.ov_qy, &rs.retent_dep, &rs.dist_rough, &rs.elevation}) {
        if (a->size() < size) a->resize(size, 0.0);
    }
    for (cell_array<int>* a : {&rs.rightcon, &rs.belowcon, &rs.leftcon, &rs.abovecon}) {
        if (a->size() < size) a->resize(size, 0);
    }
    for (cell_array<double>* a : {&rs.ov_qx_sum, &rs.ov_qy_sum, &rs.ade_start_depth,
                                   &rs.ade_clip}) {
        if (a->size() != size) a->assign(size, 0.0);
    }
    if (pc) {
        for (cell_array<double>* a : {&rs.ov_depth_pred, &rs.ov_flux_pred}) {
            if (a->size() != size) a->assign(size, 0.0);
        }
    }
    if (heads) {
        for (cell_array<double>* a : {&rs.ade_head_gain, &rs.ade_head_loss}) {
            if (a->size() != size) a->assign(size, 0.0);
        }
    }
}

// Boundary types of the cells (0 none, 2 and 3 hold their depth), or null
// when the project has no overland boundary table.
const int* head_boundary_types(const run_state& rs) {
    return rs.boundary_type.empty() ? nullptr : rs.boundary_type.data();
}

ade_view make_view(run_state& rs) {
    ade_view v;
    point_view_at_cells(v, rs);
    v.z = rs.elevation.data();
    const size_t size = static_cast<size_t>(rs.GNUM) + 1;
    if (rs.snow_darcy_given && rs.snow_swe.size() >= size) {
        v.swe = rs.snow_swe.data();
        v.darcy_k = rs.snow_darcy;
        v.reynolds_on = rs.snow_reynolds_given != 0;
        v.reynolds = rs.snow_reynolds;
    }
    if (rs.ov_boundary) v.btype = head_boundary_types(rs);
    v.area = rs.cell_size * rs.cell_size;
    return v;
}

// Lists the held cells of the grid in cell order, so that the step's end
// sums their volumes without a pass over every cell (the types are fixed
// for the run).
void list_held_cells(run_state& rs, const ade_view& v) {
    rs.ade_held_cells.clear();
    rs.ade_held_listed = 1;
    if (v.btype == nullptr) return;
    for (int c = 1; c <= v.cells; ++c)
        if (held(v, c)) rs.ade_held_cells.push_back(c);
}

// Drains the outlet cell for a sub-step of u seconds, implicitly
// (overland/outlet_drain.h): the outlet passes the discharge of the depth it
// keeps. Returns the volume, m3.
double drain_outlet(const ade_view& v, double* h, int outlet, double n, double slope_root,
                    double u) {
    const double depth = h[outlet];
    if (!(depth > 0.0)) return 0.0;
    const double kept = outlet_drain::drained_depth(depth, u, v.dx, n, slope_root);
    h[outlet] = kept;
    return (depth - kept) * v.area;
}

// Whether one of the depths h of the cells lo+1..hi is below kNegativeEntry.
inline bool below_entry_range(const double* h, int lo, int hi) {
    bool own = false;
    for (int c = lo + 1; c <= hi; ++c) {
        if (h[c] < kNegativeEntry) own = true;
    }
    return own;
}

// The depths h of the cells lo+1..hi kept as the step's start depths in
// `start` (m); whether one of them is below kNegativeEntry.
inline bool keep_start_range(const double* h, double* start, int lo, int hi) {
    bool own = false;
    for (int c = lo + 1; c <= hi; ++c) {
        if (h[c] < kNegativeEntry) own = true;
        start[c] = h[c];
    }
    return own;
}

// The cells lo+1..hi back at the step's start for an attempt: their depths
// from `start` (m), their face volumes, clips and (with `heads`) held-cell
// volumes at zero.
inline void restart_range(const ade_work& w, const double* start, bool heads, int lo, int hi) {
    for (int c = lo + 1; c <= hi; ++c) {
        w.h[c] = start[c];
        w.qx_sum[c] = 0.0;
        w.qy_sum[c] = 0.0;
        w.clip[c] = 0.0;
        if (heads) {
            w.head_gain[c] = 0.0;
            w.head_loss[c] = 0.0;
        }
    }
}

// Clears the clip and held-cell volumes of a step (they are zero between
// steps).
void clear_step_volumes(const ade_work& w, int n, bool heads) {
    for (int c = 1; c <= n; ++c) {
        w.clip[c] = 0.0;
        if (heads) {
            w.head_gain[c] = 0.0;
            w.head_loss[c] = 0.0;
        }
    }
}

// The faces' step volumes (m3) of the cells lo+1..hi as the step's mean
// discharges (m3/s) over a step of dt seconds.
inline void mean_discharges_range(const ade_work& w, double dt, int lo, int hi) {
    for (int c = lo + 1; c <= hi; ++c) {
        w.qx[c] = w.qx_sum[c] / dt;
        w.qy[c] = w.qy_sum[c] / dt;
    }
}

// mean_discharges_range over the n cells, on the threads of `team` when
// there is one, else in a region of its own when `parallel`.
void mean_discharges(const ade_work& w, int n, double dt, held_team* team, bool parallel) {
    ov_parallel::static_loop(team, parallel, n,
                             [&](int lo, int hi) { mean_discharges_range(w, dt, lo, hi); });
}

// Share of a cell's water by the direction it moves, from the faces of the
// last sub-step (m3/s): `out` true, the water it gives, else the water it
// takes; the x share, 0.5 when it moves none.
// From the cell's four faces: right, its left neighbour's, bottom, its upper
// neighbour's (m3/s).
double x_share(const double* faces, bool out) {
    return overland_laws::x_share(faces[0], faces[1], faces[2], faces[3], out);
}


// The four faces of cell c (m3/s), as x_share takes them.
void faces_of(const ade_work& w, const ade_view& v, int c, double* faces) {
    faces[0] = w.qx[c];
    faces[1] = w.qx[v.left[c]];
    faces[2] = w.qy[c];
    faces[3] = w.qy[v.above[c]];
}

double x_share(const ade_work& w, const ade_view& v, int c, bool out) {
    double faces[4];
    faces_of(w, v, c, faces);
    return x_share(faces, out);
}

// The water turning the corner in cell c (corner_turn.h) from the faces
// and depths the step starts with, m3/s, weighted by how stiff the cell's
// faces are or by the swing of its depth, whichever weighs more (in full
// where its water stands level), and held to the fall of
// its level, in a sub-step of c2 = u / dx^2 (s/m2); none in held and lake cells, nor in cells no deeper
// than kTestDepth (a sheet of water whose corners the sub-step tests do not
// look at either). kLakes false: the run has no lakes (v.lake null). Its
// neighbours, left, upper, right and lower, are lc, ac, rc and bc (0 none).
template <bool kLakes>
inline double turn_of_cell(const ade_view& v, const ade_work& w, int c, double c2, int lc, int ac,
                           int rc, int bc) {
    if (!(w.h[c] > kTestDepth) || held(v, c) || (kLakes && in_lake(v, c))) return 0.0;
    double t = corner_turn::flow(w.qx[lc] - w.qx[c], w.qy[ac] - w.qy[c]);
    if (t == 0.0) return 0.0;
    // The stiffest of the cell's four faces; each face is looked at whatever
    // the others gave (no branch on the outcome), a missing neighbour (0)
    // counting as a face that is not stiff.
    const double level = water_level<kLakes>(v, w.h, c);   // m
    // Slot 0 of the depths and elevations is read for a missing neighbour
    // (its level unused); with lakes that of a lake is not looked up.
    const auto level_of = [&](int b) {
        return kLakes && b == 0 ? 0.0 : water_level<kLakes>(v, w.h, b);
    };
    const double level_r = level_of(rc);
    const double level_l = level_of(lc);
    const double level_b = level_of(bc);
    const double level_a = level_of(ac);
    const auto look = [&](int b, double q, double at) {
        const double a = corner_turn::stiffness(q, at - level, c2);
        return b != 0 ? a : 0.0;
    };
    double most = 0.0;
    const double a_r = look(rc, w.qx[c], level_r);
    most = a_r > most ? a_r : most;
    const double a_l = look(lc, w.qx[lc], level_l);
    most = a_l > most ? a_l : most;
    const double a_b = look(bc, w.qy[c], level_b);
    most = a_b > most ? a_b : most;
    const double a_a = look(ac, w.qy[ac], level_a);
    most = a_a > most ? a_a : most;
    // The largest level difference a face of the cell carries water across,
    // m (a missing neighbour's face carries none).
    const auto across = [&](int b, double q, double at) {
        const double f = corner_turn::carrying_fall(q, at - level);
        return b != 0 ? f : 0.0;
    };
    const double f_r = across(rc, w.qx[c], level_r);
    const double f_l = across(lc, w.qx[lc], level_l);
    const double f_b = across(bc, w.qy[c], level_b);
    const double f_a = across(ac, w.qy[ac], level_a);
    const double f_x = f_r > f_l ? f_r : f_l;
    const double f_y = f_b > f_a ? f_b : f_a;
    if (!corner_turn::level_water(f_x > f_y ? f_x : f_y, w.h[c])) {
        const double by_stiffness = corner_turn::weight(most);
        const double by_swing = corner_turn::swing_weight(t, w.h[c], c2);
        t *= by_stiffness > by_swing ? by_stiffness : by_swing;
    }
    if (t == 0.0) return 0.0;
    // The fall of its level to the neighbours the draining direction gives
    // to, which holds it where some level is held (corner_turn.h).
    const bool x_drains = t < 0.0;
    const int next = x_drains ? rc : bc;
    const int prev = x_drains ? lc : ac;
    const double* q = x_drains ? w.qx : w.qy;
    const double level_next = x_drains ? level_r : level_b;
    const double level_prev = x_drains ? level_l : level_a;
    double fall = 0.0;   // m
    if (next != 0 && q[c] > 0.0) fall = level - level_next;
    if (prev != 0 && q[prev] < 0.0) fall = std::max(fall, level - level_prev);
    return corner_turn::held_where_fed(t, fall, c2, v.level_fed);
}

template <bool kLakes>
inline double turn_of_cell(const ade_view& v, const ade_work& w, int c, double c2) {
    // Its neighbours are read only for a cell deep enough to turn water.
    if (!(w.h[c] > kTestDepth)) return 0.0;
    return turn_of_cell<kLakes>(v, w, c, c2, v.left[c], v.above[c], v.right[c], v.below[c]);
}

// Whether a and b hold the same bits (0 and -0 differ).
inline bool same_bits(double a, double b) {
    std::uint64_t x;
    std::uint64_t y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Blocks of kAdeTurnBlock cells of a grid of n cells (cells 1..n).
inline int turn_blocks_of(int n) {
    return n / kAdeTurnBlock + 1;
}

// The runs of the search for turning water: cells of one block of
// kAdeTurnBlock cells whose four neighbours all lie at fixed distances, the
// cells before and after them on the left and right, the upper neighbour
// `back` cells before and the lower one `ahead` cells after (on a grid
// numbered row by row, a row's inner cells below another row). Four ints a
// run, first cell, the cell past its last, back and ahead, in cell order;
// `index` holds each block's first run (blocks + 1 entries). Made once a run.
constexpr int kTurnRunWords = 4;

void make_turn_runs(const ade_view& v, std::vector<int>& index, std::vector<int>& runs) {
    const int n = v.cells;
    const int blocks = turn_blocks_of(n);
    index.assign(static_cast<size_t>(blocks) + 1, 0);
    runs.clear();
    // Offsets of cell c's upper and lower neighbours, or false when one of
    // its four neighbours is missing or not beside it along the row.
    const auto offsets = [&v, n](int c, int& back, int& ahead) {
        if (c <= 1 || c >= n || v.left[c] != c - 1 || v.right[c] != c + 1) return false;
        const int a = v.above[c];
        const int b = v.below[c];
        if (a < 1 || a > n || b < 1 || b > n) return false;
        back = c - a;
        ahead = b - c;
        return true;
    };
    for (int m = 0; m < blocks; ++m) {
        index[static_cast<size_t>(m)] = static_cast<int>(runs.size() / kTurnRunWords);
        const int end = std::min((m + 1) * kAdeTurnBlock, n + 1);
        int c = std::max(1, m * kAdeTurnBlock);
        while (c < end) {
            int back = 0;
            int ahead = 0;
            if (!offsets(c, back, ahead)) {
                ++c;
                continue;
            }
            int last = c + 1;
            int b = 0;
            int a = 0;
            while (last < end && offsets(last, b, a) && b == back && a == ahead) ++last;
            runs.insert(runs.end(), {c, last, back, ahead});
            c = last;
        }
    }
    index[static_cast<size_t>(blocks)] = static_cast<int>(runs.size() / kTurnRunWords);
}

// The cells c0 .. c0 + count - 1 of a run (count at most kAdeTurnBlock):
// into maybe[i] 1 for each cell that may turn water, a cell deeper than
// kTestDepth whose inflows along x and along y have opposite signs and one
// of whose faces is stiff in a sub-step of c2 (s/m2), whose water stands
// level with its neighbours' or whose turning water swings its depth, the
// same tests in the same operations as turn_of_cell, else 0; returns whether
// some cell may. Every other cell turns none: its stiffest face and its swing
// weigh 0 (corner_turn::weight, corner_turn::swing_weight).
// Straight-line code over 64-bit flags, which the AVX2 build makes vector
// code of; by stretches of kTurnChunk cells, the x
// faces first (none moves water on dry ground or on a plane that drains
// straight down its slope), the depths and y faces only for a stretch with
// some inflow along x, the levels only for one with a deep cell whose
// inflows turn.
constexpr int kTurnChunk = 16;   // cells

[[gnu::always_inline]] inline long long turn_run_body(const double* z, const double* h,
                                                      const double* qx, const double* qy, int c0,
                                                      int count, int back, int ahead, double c2,
                                                      long long* maybe) {
    long long any = 0;
    for (int i0 = 0; i0 < count; i0 += kTurnChunk) {
        const int c = c0 + i0;
        const int k = count - i0 < kTurnChunk ? count - i0 : kTurnChunk;
        long long* out = maybe + i0;
        const double* xr = qx + c;
        long long across = 0;   // some inflow along x (no turn without one)
        for (int i = 0; i < k; ++i) across |= static_cast<long long>(xr[i - 1] - xr[i] != 0.0);
        if (across == 0) {
            for (int i = 0; i < k; ++i) out[i] = 0;
            continue;
        }
        const double* hr = h + c;
        const double* yr = qy + c;
        const double* ya = qy + (c - back);
        long long turning = 0;
        for (int i = 0; i < k; ++i)
            turning |= static_cast<long long>((hr[i] > kTestDepth) &
                                              ((xr[i - 1] - xr[i]) * (ya[i] - yr[i]) < 0.0));
        if (turning == 0) {
            for (int i = 0; i < k; ++i) out[i] = 0;
            continue;
        }
        const double* zr = z + c;
        const double* za = z + (c - back);
        const double* ha = h + (c - back);
        const double* zb = z + (c + ahead);
        const double* hb = h + (c + ahead);
        for (int i = 0; i < k; ++i) {
            const double level = zr[i] + hr[i];   // m
            const double in_x = xr[i - 1] - xr[i];
            const double in_y = ya[i] - yr[i];
            const double rise_r = (zr[i + 1] + hr[i + 1]) - level;
            const double rise_l = (zr[i - 1] + hr[i - 1]) - level;
            const double rise_b = (zb[i] + hb[i]) - level;
            const double rise_a = (za[i] + ha[i]) - level;
            const bool stiff = corner_turn::stiff(xr[i], rise_r, c2) |
                               corner_turn::stiff(xr[i - 1], rise_l, c2) |
                               corner_turn::stiff(yr[i], rise_b, c2) |
                               corner_turn::stiff(ya[i], rise_a, c2);
            const double f_r = corner_turn::carrying_fall(xr[i], rise_r);
            const double f_l = corner_turn::carrying_fall(xr[i - 1], rise_l);
            const double f_b = corner_turn::carrying_fall(yr[i], rise_b);
            const double f_a = corner_turn::carrying_fall(ya[i], rise_a);
            const double f_x = f_r > f_l ? f_r : f_l;
            const double f_y = f_b > f_a ? f_b : f_a;
            const bool level_water = corner_turn::level_water(f_x > f_y ? f_x : f_y, hr[i]);
            const double ax = std::fabs(in_x);
            const double ay = std::fabs(in_y);
            const bool swings = corner_turn::swings(ax < ay ? ax : ay, hr[i], c2);
            const long long may = static_cast<long long>((hr[i] > kTestDepth) &
                                                         (in_x * in_y < 0.0) &
                                                         (stiff | level_water | swings));
            out[i] = may;
            any |= may;
        }
    }
    return any;
}

long long turn_run_portable(const double* z, const double* h, const double* qx, const double* qy,
                            int c0, int count, int back, int ahead, double c2, long long* maybe) {
    return turn_run_body(z, h, qx, qy, c0, count, back, ahead, c2, maybe);
}

using turn_run_function = long long (*)(const double*, const double*, const double*,
                                        const double*, int, int, int, int, double, long long*);

#if PLUVO_VECTOR_BUILDS
__attribute__((target("avx2"))) long long turn_run_avx2(const double* z, const double* h,
                                                        const double* qx, const double* qy,
                                                        int c0, int count, int back, int ahead,
                                                        double c2, long long* maybe) {
    return turn_run_body(z, h, qx, qy, c0, count, back, ahead, c2, maybe);
}

#endif

// What find_turns does, handed to the threads of a region.
struct turn_search {
    const ade_view* v;
    const ade_work* w;
    double c2;                 // u / dx^2 of the step's first sub-step, s/m2
    double* turn;              // per cell, m3/s
    unsigned char* any;        // per block: some cell of it turns water, or null
    std::uint64_t* set;        // per block kTurnSetWords words, bit i of word j for its cell
                               // 64 j + i: the cell holds other bits than +0 in `turn`
    const int* run_index;      // per block its first run (make_turn_runs), and the runs
    const int* runs;
    turn_run_function run_test;
    const unsigned char* scanned;   // per block of kScanBlock cells of the overland step's
                                    // scan of these depths and faces: some cell may turn water
                                    // (scan_surface_for_ade); null when it made none
};

constexpr int kTurnSetWords = (kAdeTurnBlock + 63) / 64;

// turn_of_cell of the cells of blocks [first, last) of kAdeTurnBlock cells
// into s.turn, and whether some cell of each turns water into s.any. Without
// lakes the cells of the runs are first tested together (turn_run_body), and
// turn_of_cell is taken only for those that may turn water. A cell that turns
// none gets +0, written only where the last search left other bits (most
// cells keep 0 from step to step, and their memory is not even read).
template <bool kLakes>
void find_turn_blocks(const turn_search& s, int first, int last) {
    // Local copies: the stores into `turn` cannot then alias the arrays'
    // pointers, which stay in registers.
    const ade_view v = *s.v;
    const ade_work w = *s.w;
    double* const turn = s.turn;
    const int n = v.cells;
    for (int m = first; m < last; ++m) {
        const int base = m * kAdeTurnBlock;   // the cell of bit 0 of the block's words
        std::uint64_t now[kTurnSetWords] = {};
        int turns = 0;
        const auto keep = [&](int c, double t) {
            if (same_bits(t, 0.0)) return;
            if (!same_bits(turn[c], t)) turn[c] = t;
            const int i = c - base;
            now[i >> 6] |= std::uint64_t{1} << (i & 63);
            turns |= static_cast<int>(t != 0.0);
        };
        const int end = std::min(base + kAdeTurnBlock, n + 1);
        int c = std::max(1, base);
        std::uint64_t* was = s.set + static_cast<size_t>(m) * kTurnSetWords;
        if (s.scanned != nullptr && c < end) {
            // A block none of whose cells the scan found turning water, and
            // in which the last search left no bits, turns none: it stays.
            bool quiet = true;
            for (int j = 0; j < kTurnSetWords; ++j) quiet = quiet && was[j] == 0;
            for (int k = (c - 1) / kScanBlock; quiet && k <= (end - 2) / kScanBlock; ++k)
                quiet = s.scanned[k] == 0;
            if (quiet) {
                if (s.any != nullptr) s.any[m] = 0;
                continue;
            }
        }
        const bool rows = !kLakes && s.run_index != nullptr;
        for (int r = rows ? s.run_index[m] : 0; r < (rows ? s.run_index[m + 1] : 0); ++r) {
            const int* run = s.runs + static_cast<size_t>(r) * kTurnRunWords;
            for (; c < run[0]; ++c) keep(c, turn_of_cell<kLakes>(v, w, c, s.c2));
            long long maybe[kAdeTurnBlock];   // per cell of the run: it may turn water
            const int back = run[2];
            const int ahead = run[3];
            if (s.run_test(v.z, w.h, w.qx, w.qy, c, run[1] - c, back, ahead, s.c2, maybe) != 0) {
                for (const int c0 = c; c < run[1]; ++c)
                    if (maybe[c - c0] != 0)
                        keep(c, turn_of_cell<kLakes>(v, w, c, s.c2, c - 1, c - back, c + 1,
                                                     c + ahead));
            }
            c = run[1];
        }
        for (; c < end; ++c) keep(c, turn_of_cell<kLakes>(v, w, c, s.c2));
        // The cells the last search left other bits in that now turn none.
        for (int j = 0; j < kTurnSetWords; ++j) {
            for (std::uint64_t gone = was[j] & ~now[j]; gone != 0; gone &= gone - 1) {
                const int cell = base + 64 * j + lowest_set_bit(gone);
                if (cell >= 1 && cell < end) turn[cell] = 0.0;
            }
            was[j] = now[j];
        }
        if (s.any != nullptr) s.any[m] = static_cast<unsigned char>(turns);
    }
}

// find_turn_blocks over blocks [first, last) of the search `work`.
void find_turns_in(const void* work, int first, int last) {
    const turn_search& s = *static_cast<const turn_search*>(work);
    if (s.v->lake != nullptr)
        find_turn_blocks<true>(s, first, last);
    else
        find_turn_blocks<false>(s, first, last);
}

// The search for the turning water of every cell into `turn` (cells 1..n);
// with `blocks` (not null) also, per block of kAdeTurnBlock cells of the
// one-pass sub-step, whether some cell of it turns water
// (ade_scheme_fused.h), sized here. With `scanned` (the overland step's
// scan looked at these depths and faces) it passes over the blocks where
// that scan found no cell that may turn water.
turn_search make_turn_search(run_state& rs, const ade_view& v, const ade_work& w, double c2,
                             double* turn, std::vector<unsigned char>* blocks, bool scanned) {
    const size_t count = static_cast<size_t>(turn_blocks_of(v.cells));
    if (blocks != nullptr) blocks->assign(count, 0);
    if (rs.ade_turn_run_index.size() != count + 1)
        make_turn_runs(v, rs.ade_turn_run_index, rs.ade_turn_runs);
    // Cells of unknown bits get theirs written once.
    if (rs.ade_turn_set.size() != count * kTurnSetWords)
        rs.ade_turn_set.assign(count * kTurnSetWords, ~std::uint64_t{0});
    return turn_search{&v,
                       &w,
                       c2,
                       turn,
                       blocks != nullptr ? blocks->data() : nullptr,
                       rs.ade_turn_set.data(),
                       rs.ov_kernel.turn_rows ? rs.ade_turn_run_index.data() : nullptr,
                       rs.ade_turn_runs.data(),
                       build_for<turn_run_function>(v.code, &turn_run_portable,
                                                    PLUVO_VECTOR_BUILD(&turn_run_avx2)),
                       scanned && rs.ade_scan_turning.size() ==
                                      static_cast<size_t>((v.cells + kScanBlock - 1) / kScanBlock)
                           ? rs.ade_scan_turning.data()
                           : nullptr};
}

// The search s done by the threads of `team`, or in a region of its own.
void find_turns(const turn_search& s, held_team* team, bool parallel) {
    const int count = turn_blocks_of(s.v->cells);
    ov_parallel::static_loop(team, parallel, count,
                             [&](int lo, int hi) { find_turns_in(&s, lo, hi); });
}

// The whole-grid work of an ADE sub-step (rs.ade_columns), at least `size`
// doubles. The separate loops take a block of cells 0..GNUM for the donors'
// shares and stiff conductances (ade_work::scale, rewritten in every sweep
// before it is read), then, with discharge-boundary inflows, two for the
// water entering within their sweeps (the x sweep's after the y sweep's;
// separate_work_size); the one pass two for its lines of stiff y faces, their
// faces and the depths at their sweep's start (ade_fused_column_size). A run takes one or the other in a
// sub-step, and each writes every cell it reads there before reading it (the
// entering water of cells 1..GNUM when water turns corners, else only that of
// the inflow cells, the rest left at zero: ADE-PC never solves lines, so
// nothing else writes the entering blocks), with cell 0 at zero; so the two
// share the memory. Grown without keeping what it held (no two copies at
// once), zeroed.
double* ade_cell_work(run_state& rs, size_t size) {
    if (rs.ade_columns.size() < size) {
        std::vector<double>().swap(rs.ade_columns);
        rs.ade_columns.assign(size, 0.0);
    }
    return rs.ade_columns.data();
}

// Doubles of ade_cell_work a sub-step of the separate loops takes: the
// donors' shares, and with discharge-boundary inflows the entering water.
size_t separate_work_size(const run_state& rs) {
    const size_t cells = static_cast<size_t>(rs.GNUM) + 1;
    const size_t entering = rs.ov_inflow_on ? 2 : 0;
    return (1 + entering) * cells;
}

// The hand-over of the turning water `turn` (m3/s) of the cells lo+1..hi,
// bounded by their depths h (m; per_c2 = dx^2 / u, m2/s), into what the x
// sweep (in_x, negated) and the y sweep (in_y) take in, m3/s.
inline void split_turns_range(const double* turn, const double* h, double per_c2, double* in_x,
                              double* in_y, int lo, int hi) {
    for (int c = lo + 1; c <= hi; ++c) {
        const double b = corner_turn::bounded(turn[c], h[c], per_c2);
        in_x[c] = -b;
        in_y[c] = b;
    }
}

// What a sub-step of the separate loops takes in or out within its sweeps:
// each discharge-boundary inflow split between the x and the y sweep as the
// cell gave water in the last sub-step (so that a cell fed at a steady rate
// passes it on in each sweep as it arrives), with `turn` (ADE, m3/s per
// cell) the hand-over of a sub-step of c2 = u / dx^2 (s/m2) from the depths
// at its start (corner_turn.h), and the drain of `outlet` (0 none) as the
// outlet took water in. Without boundary inflows the hand-over is written
// over the turning water in `turn` itself, the x sweep reading it negated
// (cell_inflow); restore_turns puts the turning water back.
void share_sources(run_state& rs, const ade_view& v, const ade_work& w, int outlet,
                   double* turn, double c2, held_team* team, bool parallel, substep_sources& src) {
    if (turn != nullptr && !rs.ov_inflow_on) {
        // Only the cells whose bits in ade_turn_set are set hold other than
        // +0, and +0 hands over +0; the few held to their depth keep their
        // turning water in ade_turn_kept, in cell order.
        const double per_c2 = 1.0 / c2;   // m2/s
        rs.ade_turn_kept.clear();
        const int blocks = turn_blocks_of(v.cells);
        for (int m = 0; m < blocks; ++m) {
            for (int j = 0; j < kTurnSetWords; ++j) {
                const size_t word = static_cast<size_t>(m) * kTurnSetWords + j;
                for (std::uint64_t set = rs.ade_turn_set[word]; set != 0; set &= set - 1) {
                    const int c = m * kAdeTurnBlock + 64 * j + lowest_set_bit(set);
                    if (c < 1 || c > v.cells) continue;
                    const double t = turn[c];
                    const double b = corner_turn::bounded(t, w.h[c], per_c2);
                    if (same_bits(b, t)) continue;
                    rs.ade_turn_kept.emplace_back(c, t);
                    turn[c] = b;
                }
            }
        }
        src.turn = true;
        src.inflow[0] = cell_inflow{turn, -1.0};
        src.inflow[1] = cell_inflow{turn, 1.0};
    } else if (rs.ov_inflow_on) {
        const size_t cells = static_cast<size_t>(v.cells) + 1;
        // After the donors' shares (separate_work_size).
        double* in_y = ade_cell_work(rs, separate_work_size(rs)) + cells;
        double* in_x = in_y + cells;
        if (turn != nullptr) {
            const int n = v.cells;
            const double per_c2 = 1.0 / c2;   // m2/s
            ov_parallel::static_loop(team, parallel, n, [&](int lo, int hi) {
                split_turns_range(turn, w.h, per_c2, in_x, in_y, lo, hi);
            });
            src.turn = true;
        }
        for (const int c : rs.ov_inflow_cells) {
            const double in = rs.ov_inflow[static_cast<size_t>(c)];
            const double sx = x_share(w, v, c, true);
            const size_t i = static_cast<size_t>(c);
            in_x[i] = (turn != nullptr ? in_x[i] : 0.0) + in * sx;
            in_y[i] = (turn != nullptr ? in_y[i] : 0.0) + (in - in * sx);
        }
        src.boundary_inflow = true;
        src.inflow[0] = cell_inflow{in_x, 1.0};
        src.inflow[1] = cell_inflow{in_y, 1.0};
    }
    if (outlet != 0) {
        src.outlet = outlet;
        src.outlet_share[0] = x_share(w, v, outlet, false);
        src.outlet_share[1] = 1.0 - src.outlet_share[0];
    }
}

// The turning water share_sources replaced by its hand-over, back in `turn`
// (m3/s) once the sub-step of the separate loops is done.
void restore_turns(run_state& rs, double* turn) {
    for (const std::pair<int, double>& kept : rs.ade_turn_kept) turn[kept.first] = kept.second;
    rs.ade_turn_kept.clear();
}

// The one-pass sub-step for the run (ade_scheme_fused.h), or false: a grid
// numbered row by row without dikes, wetlands, snow or lakes. Sets `g` and
// `st` and sizes its rings for the threads of the step (and the scheme: pc
// for ADE-PC).
bool prepare_fused(run_state& rs, const ade_view& v, const ade_work& w, bool parallel, bool pc,
                   bool y_lines, ade_fused_grid& g, ade_fused_state& st) {
    if (v.dike != nullptr || v.wmask != nullptr || v.swe != nullptr || v.lake != nullptr)
        return false;
    if (rs.ade_span == 0) return false;
    const size_t rings =
        ade_fused_work_size(rs.ade_span, rs.ade_row_run, ov_parallel::part_count(parallel), pc);
    if (rs.ade_rings.size() < rings) {
        std::vector<double>().swap(rs.ade_rings);
        rs.ade_rings.assign(rings, 0.0);
    }
    // Lines of stiff y faces need whole-grid arrays.
    st.columns = y_lines ? ade_cell_work(rs, ade_fused_column_size(v.cells)) : nullptr;
    g.z = v.z;
    g.r = v.r;
    g.n = v.n;
    g.uniform_rn = rs.rough_all > 0.0 && rs.retention_all >= 0.0;
    g.r_all = rs.retention_all;
    g.n_all = rs.rough_all;
    g.right = v.right;
    g.left = v.left;
    g.below = v.below;
    g.above = v.above;
    // Without held cells (types 2, 3, 9) the pass reads no boundary types.
    g.btype = rs.ade_held_cells.empty() ? nullptr : v.btype;
    g.dx = v.dx;
    g.inv_dx = v.inv_dx;
    g.area = v.area;
    g.cells = v.cells;
    g.span = rs.ade_span;
    g.row_run = rs.ade_row_run;
    g.links = rs.ade_links.data();
    g.kernel = rs.ov_kernel;
    st.h = w.h;
    st.qx = w.qx;
    st.qy = w.qy;
    st.qx_sum = w.qx_sum;
    st.qy_sum = w.qy_sum;
    st.clip = w.clip;
    st.head_gain = w.head_gain;
    st.head_loss = w.head_loss;
    st.work = rs.ade_rings.data();
    st.shares = &rs.ade_shares;
    return true;
}

// Once a run: the grid's row layout for the one-pass sub-step, and whether
// every cell holds the uniform retention and n (only then are they taken).
void survey_grid(run_state& rs, const ade_view& v) {
    if (rs.ade_span >= 0) return;
    rs.ade_span = ade_row_span(v.right, v.left, v.below, v.above, v.cells);
    if (rs.ade_span > 0) ade_block_links(v.right, v.below, v.above, v.cells, rs.ade_links);
    rs.ade_row_run = ade_row_run(v.right, v.cells);
    for (int c = 1; c <= v.cells && (rs.rough_all > 0.0 || rs.retention_all >= 0.0); ++c) {
        if (v.n[c] != rs.rough_all) rs.rough_all = 0.0;
        if (v.r[c] != rs.retention_all) rs.retention_all = -1.0;
    }
}

// One ADE or ADE-PC overland step: the grid's view, the work arrays, the
// sub-step controller and what the step's attempts book. route_overland_ade
// lists its calls in order: open, first sub-step, start depths, outlet, the
// attempts (each from the start depths, until one takes the whole step),
// close.
struct ade_step {
    run_state& rs;
    const double dt;        // the overland step, s
    const bool pc;          // ADE-PC rather than ADE
    const bool x_first;     // the x sweep comes first in this step
    const int n;            // cells
    ade_view v;
    ade_work w;
    held_team* team = nullptr;    // threads held for the overland step (null: regions of
                                  // their own)
    bool parallel = false;        // the step's loops are shared by threads
    bool lakes = false;           // overland lakes take part in the step
    bool channel_lakes = false;   // lakes of the channel network take part
    double* start = nullptr;      // depths at the step's start, restored on a restart, m
    double* turn = nullptr;       // (ADE) the water turning corners per cell (corner_turn.h)
    ade_fused_grid fused_grid;
    ade_fused_state fused_state;
    bool lines = false;       // the one pass solves lines of stiff x faces from the start
    bool y_lines = false;     // and lines of stiff y faces
    bool fused = false;       // the one pass may take the step's sub-steps
    int step_stiff = 0;   // stiff faces taken implicitly in this step (as ade_stiff_seen)
    int step_hold = 0;    // (ADE-PC) some sub-step's error estimate came near its bound
    int last_carry = 0;   // (ADE-PC) the last sub-step's error estimate passed its bound
    substep_control ctl;  // the sub-steps and who takes them
    bool scanned = false;   // the overland step's scan made this step's estimate
    int negative = 0;       // some start depth is below kNegativeEntry
    bool looked = false;    // negative depths looked for by the estimate
    turn_search turns{};
    bool turns_pending = false;   // the hand-over at corners is still to be found
    bool start_in_pass = false;   // the one pass's first sub-step keeps the start depths
    int outlet = 0;               // the outlet cell, 0 none
    bool drains = false;          // the outlet drains by its own law in the step
    double outlet_n = 0.0;        // its Manning's n, s/m^(1/3)
    double slope_root = 0.0;      // square root of its outlet slope
    double outlet_faces[4] = {0.0, 0.0, 0.0, 0.0};   // the outlet's last faces, m3/s
    double start_faces[4] = {0.0, 0.0, 0.0, 0.0};    // its faces at the step's start, m3/s
    double outlet_volume = 0.0;   // water drained through the outlet in the attempt, m3
    int clipped_any = 0;          // some negative depth was raised to 0 in the attempt
    // ADE without lakes ends with the step's mean discharges on the faces;
    // the one-pass sub-step writes them in the last sub-step.
    // Carried constituents move with the mean discharges under every variant.
    bool mean_faces = false;
    bool means_written = false;
    bool heads = false;   // the grid has held cells (types 2, 3, 9), which book heads
    bool inlets = false;  // storm-drain inlets take water after each sub-step
    // The clip and held-cell volumes are zero between steps (summed and
    // cleared at the end of a step). The one-pass sub-step sets the face
    // volumes in the first sub-step, so its first attempt needs no pass that
    // clears them.
    bool first_attempt = true;
    bool first_attempt_substep = true;   // the start depths are still to be kept
    bool restart = false;                // the attempt under way starts again

    ade_step(run_state& state, double step, int scheme, int order)
        : rs(state), dt(step), pc(scheme == kSchemeAdePc), x_first(order == 1), n(state.GNUM) {}

    // Whether a step of `dt` (s) can be taken on the run's arrays.
    static bool fits(const run_state& rs, double dt) {
        return !(rs.GNUM < 1 || rs.ov_depth.size() < static_cast<size_t>(rs.GNUM) + 1 ||
                 !(dt > 0.0) || !(rs.cell_size > 0.0));
    }

    // The view, the work arrays, the lakes and whether the one pass takes part.
    void open() {
        size_ade_work(rs, pc ? kSchemeAdePc : kSchemeAde);   // made at set-up: a check
        v = make_view(rs);
        heads = !rs.ade_held_cells.empty();
        inlets = inlets_take_water(rs);
        parallel = n >= parallel_cells().overland;
        survey_grid(rs, v);
        v.uniform_rn = rs.rough_all > 0.0 && rs.retention_all >= 0.0;
        v.r_all = rs.retention_all;
        v.n_all = rs.rough_all;

        team = parallel ? rs.ov_team : nullptr;
        w.h = rs.ov_depth.data();
        w.qx = rs.ov_qx.data();
        w.qy = rs.ov_qy.data();
        w.qx_sum = rs.ov_qx_sum.data();
        w.qy_sum = rs.ov_qy_sum.data();
        w.scale = nullptr;   // set by each sub-step of the separate loops
        w.clip = rs.ade_clip.data();
        if (pc) {
            w.hp = rs.ov_depth_pred.data();
            w.fp = rs.ov_flux_pred.data();
            w.fp[0] = 0.0;
        }
        if (heads) {
            w.head_gain = rs.ade_head_gain.data();
            w.head_loss = rs.ade_head_loss.data();
        }
        w.qx[0] = 0.0;   // the face of a missing neighbour carries nothing
        w.qy[0] = 0.0;
        lakes = prepare_lake_step(rs);
        if (lakes) {
            v.lake = rs.oland_lake_new.data();
            v.stage = rs.ov_lake_stage.data();
            v.rs = &rs;
            w.lake_gain = rs.ov_lake_gain.data();
        }
        // Lakes of the channel network (never together with overland lakes).
        channel_lakes = !lakes && prepare_channel_lake_step(rs);
        if (channel_lakes) {
            v.lake = rs.lake_mask.data();
            v.lake_level = rs.ov_chlake_level.data();
            v.rs = &rs;
            w.lake_in = rs.ov_chlake_in.data();
            w.lake_out = rs.ov_chlake_out.data();
        }
        v.level_fed = !rs.ade_held_cells.empty() || lakes || channel_lakes;
        start = rs.ade_start_depth.data();
        // Both schemes hand the water turning corners between their sweeps
        // (corner_turn.h), as the faces the step starts with turn it (found
        // once the step's first sub-step is chosen, and kept through
        // restarts); ADE-PC in its predictor's depths too. Without it each
        // sweep sees a corner cell without the other's supply or drain and
        // water stays behind at long sub-steps (on the filled flats of pits
        // and on flat plains draining to an outlet). ADE-PC does not where a
        // level is held: its corrector, averaging faces the hand-over
        // steered, carried a basin filled from a held level past it.
        if (!pc || !v.level_fed) turn = rs.ade_turn.data();
        // The one-pass sub-step solves the lines of stiff faces under ADE and
        // leaves other stiff faces to the separate loops: a step after one with
        // stiff faces has it solve lines (those along y in parts, after a step
        // that met them); under ADE-PC a step after one with stiff faces starts
        // with those loops. Both give the same bits for a sub-step the pass
        // takes, so the choice is one of speed only.
        // Discharge-boundary inflows enter within the sweeps of those loops too.
        lines = !pc && rs.ade_stiff_seen != 0;
        y_lines = lines && (rs.ade_stiff_seen & 4) != 0;
        fused = (rs.ade_stiff_seen == 0 || lines) && !rs.ov_inflow_on &&
                prepare_fused(rs, v, w, parallel, pc, y_lines, fused_grid, fused_state);
    }

    // The first sub-step: the last one (or dt), shortened when the present
    // discharges would change some depth by more than a quarter, else doubled.
    void choose_first_substep() {
        const double s = substep_tried(rs.ade_calls, rs.ade_last_substep, dt);
        const double probe = substep_probe(s, dt);   // the sub-step the estimate looks at, s
        // The estimate of the overland step's scan, when it made one for this step.
        const substep_estimate kept{rs.ade_scan_call, rs.ade_scan_time, rs.ade_scan_substep,
                                    rs.ade_scan_ratio, rs.ade_scan_negative};
        scanned = substep_estimate_holds(kept, rs.ade_calls, rs.time, probe) && !lakes &&
                  !channel_lakes;
        rs.ade_scan_call = -1;
        const bool later = rs.ade_calls >= 1;   // not the run's first ADE step
        looked = substep_estimated(rs.ade_calls, s);
        ++rs.ade_calls;
        substep_start first{s, false};
        if (later) {
            double ratio = 0.0;
            if (scanned) {
                ratio = kept.ratio;
                negative = kept.negative;
            } else if (looked) {
                ratio = estimate_ratio(v, w, probe, team, parallel, rs.outlet_cell, negative);
            }
            first = substep_first(s, dt, ratio, rs.ade_pc_hold != 0, rs.ade_substep_rests != 0);
        }
        substep_begin(ctl, dt, first, fused);
    }

    // The hand-over at corners and the start depths; a negative one is
    // raised to 0 and the water booked.
    void keep_start_depths() {
        // The hand-over of the one-pass sub-step is found by the threads of its
        // first region (before its pass), when the depths that region starts
        // from are those of the step's start; else here.
        if (turn != nullptr)
            turns = make_turn_search(rs, v, w, ctl.s / v.area, turn,
                                     fused ? &rs.ade_turn_blocks : nullptr, scanned);
        turns_pending = turn != nullptr;
        // When no start depth is negative the one-pass sub-step writes the new
        // depths of its first sub-step into the start array, and the two
        // arrays swap.
        if (fused && !looked) {
            const bool some = ov_parallel::any_static(
                team, parallel, n, [&](int lo, int hi) { return below_entry_range(w.h, lo, hi); });
            if (some) negative = 1;
        }
        start_in_pass = fused && !negative && dt > kNoTimeLeft &&
                        rs.ov_depth.size() == rs.ade_start_depth.size();
        if (turns_pending && (!fused || negative || !(dt > kNoTimeLeft))) {
            find_turns(turns, team, parallel);
            turns_pending = false;
        }
        if (!start_in_pass) {
            const bool some = ov_parallel::any_static(team, parallel, n, [&](int lo, int hi) {
                return keep_start_range(w.h, start, lo, hi);
            });
            if (some) negative = 1;
        }
        if (negative) {
            for (int c = 1; c <= n; ++c) {
                if (!(start[c] < kNegativeEntry)) continue;
                std::printf("A negative number for water depth has been sent to overland routing "
                            "for overland cell %d \n",
                            c);
                std::printf("Value being set to zero\n");
                rs.vol_ov_depth_clip -= start[c] * v.area;
                rs.event_cleanup_error -= start[c] * v.area;
                start[c] = 0.0;
            }
        }
    }

    // The outlet's drain, and what the one pass is asked to write and solve.
    void prepare_outlet() {
        outlet = rs.outlet_cell;
        drains = !rs.chan_explic && outlet >= 1 && outlet <= n && !held(v, outlet) &&
                 rs.outslope > 0.0 && rs.dist_rough[static_cast<size_t>(outlet)] > 0.0;
        outlet_n = drains ? rs.dist_rough[static_cast<size_t>(outlet)] : 0.0;
        slope_root = drains ? std::sqrt(rs.outslope) : 0.0;
        if (drains) faces_of(w, v, outlet, start_faces);
        if (fused && turn != nullptr) {
            fused_state.turn = turn;
            fused_state.turn_blocks = rs.ade_turn_blocks.data();
        }
        // The outlet drains within the one pass's sweeps (its share in each).
        if (fused) {
            fused_state.outlet = drains ? outlet : 0;
            fused_state.outlet_n = outlet_n;
            fused_state.slope_root = slope_root;
            fused_state.outlet_faces = outlet_faces;
        }
        if (fused && lines) ask_lines(y_lines);
        mean_faces = (!pc && !rs.lakes && !rs.channel_lakes) || rs.overland_constituents;
    }

    // Has the one-pass sub-step solve the lines of stiff x faces, and with
    // `along_y` those of stiff y faces too.
    void ask_lines(bool along_y) {
        if (along_y && !fused_state.y_lines) {
            prepare_fused(rs, v, w, parallel, pc, true, fused_grid, fused_state);
            fused_state.y_lines = true;
        }
        fused_state.lines = true;
    }

    // Restart point: the start depths and empty sums. False when the
    // sub-step has become too short (the stop is in the error record).
    bool begin_attempt() {
        if (substep_too_short(ctl)) {
            std::printf("The ADE overland routing time step is getting really small\n");
            std::printf("Reduce the model time step by a factor of 2 and try again.\n");
            std::printf("Program stopped.\n");
            clear_step_volumes(w, n, heads);
            error_record.code = kErrorPrinted;
            report_error(error_record);
            return false;
        }
        if (fused && first_attempt && dt > kNoTimeLeft) {
            if (negative) {
                for (int c = 1; c <= n; ++c) w.h[c] = start[c];
            }
        } else {
            ov_parallel::static_loop(team, parallel, n, [&](int lo, int hi) {
                restart_range(w, start, heads, lo, hi);
            });
        }
        first_attempt = false;
        // The outlet's faces: those the step starts with.
        if (drains) faces_of(w, v, outlet, outlet_faces);
        outlet_volume = 0.0;
        clipped_any = 0;
        if (lakes) restart_lake_step(rs);
        if (channel_lakes) restart_channel_lake_step(rs);
        if (inlets) restart_inlets(rs);
        restart = false;
        substep_begin_attempt(ctl);
        return true;
    }

    // The sub-steps of the attempt. While the one-pass sub-step takes them
    // and waiting by spinning pays (core/team_barrier.h), one parallel region
    // holds the threads across them: they wait at a team barrier between
    // sub-steps rather than the runtime ending a region and waking them for
    // the next. On a machine where spinning does not pay, each sub-step is a
    // region of its own, whose idle threads the runtime puts to sleep.
    // Within the overland step's held threads every loop of the step is
    // theirs. Else not while the separate loops take the attempt's first
    // sub-steps: their loops open regions of their own. True when the
    // attempt starts again.
    bool run_attempt() {
        const auto substeps = [&]() {
            for (; substep_more(ctl); substep_done(ctl)) {
                if (!substep()) {
                    restart = true;
                    break;
                }
            }
        };
        if (team != nullptr) {
            fused_state.team = team;
            substeps();
            fused_state.team = nullptr;
        } else if (substep_all_by_pass(ctl) && parallel && ov_parallel::max_threads() > 1 &&
                   barriers_spin()) {
            held_team held;
            fused_state.team = &held;
            ov_parallel::hold_team(held, substeps);
            fused_state.team = nullptr;
        } else {
            substeps();
        }
        return restart;
    }

    // One sub-step of the attempt; false when the attempt starts again.
    bool substep() {
        const double u = substep_next(ctl);
        const bool one_pass = substep_by_pass(ctl);
        if (substep_back_to_pass(ctl)) {
            // Back from the separate loops: the lines they met, and the
            // outlet's faces of their last sub-step.
            ask_lines((step_stiff & 4) != 0);
            if (drains) faces_of(w, v, outlet, outlet_faces);
        }
        rs.ade_last_substep = substep_kept(ctl);
        ++rs.ade_substeps;
        int clipped = 0;
        int verdict;
        substep_sources src;
        if (!one_pass) {
            if (turns_pending) {
                find_turns(turns, team, parallel);
                turns_pending = false;
            }
            // The donor shares and stiff conductances of the separate loops,
            // made when a run first takes them (the one pass needs none), in
            // the block its lines of stiff y faces take.
            w.scale = ade_cell_work(rs, separate_work_size(rs));
            share_sources(rs, v, w, drains ? outlet : 0, turn, u / v.area, team, parallel, src);
        }
        src.outlet_n = outlet_n;
        src.slope_root = slope_root;
        if (one_pass) {
            if (!pass_substep(u, src, clipped, verdict)) return false;
        } else {
            int stiff = 0;
            if (fused) ++rs.ade_separate_substeps;
            verdict = pc ? run_any_substep<true>(v, w, team, u, x_first, parallel, src, clipped,
                                                 stiff)
                         : run_any_substep<false>(v, w, team, u, x_first, parallel, src, clipped,
                                                  stiff);
            if (turn != nullptr) restore_turns(rs, turn);
            step_stiff |= stiff;
        }
        if (clipped) clipped_any = 1;
        if (verdict == kRestart) {
            // A new attempt with shorter sub-steps: the pass takes them again.
            substep_restart(ctl, u);
            return false;
        }
        if (verdict == kHalveNext) substep_shorten(ctl, substep_shortened_share(pc, src.excess));
        if (src.hold) step_hold = 1;
        last_carry = src.carry;
        outlet_volume += src.drained;
        const double rest = 1.0 - src.share_taken;   // share of the drain still to take
        if (drains && rest > 0.0)
            outlet_volume += drain_outlet(v, w.h, outlet, outlet_n, slope_root, u * rest);
        // The storm-drain inlets take their water where the sub-step left it.
        if (inlets) take_at_inlets(rs, w.h, u);
        return true;
    }

    // A sub-step of length `u` (s) by the one pass: its `verdict`, the
    // `clipped` flag and what it hands `src`. False when the pass left it to
    // the separate loops (the attempt starts again).
    bool pass_substep(double u, substep_sources& src, int& clipped, int& verdict) {
        double* into = start_in_pass && first_attempt_substep ? start : nullptr;
        // The share of the outlet's drain the x sweep takes within a line,
        // from the outlet's faces of the last sub-step.
        if (fused_state.outlet != 0) fused_state.outlet_share = x_share(outlet_faces, false);
        const bool last = !substep_more(ctl);
        const ade_faces_out out = mean_faces
                                      ? (last ? ade_faces_out::mean : ade_faces_out::volumes)
                                      : (last ? ade_faces_out::faces : ade_faces_out::none);
        if (turns_pending) {
            fused_state.prologue = &find_turns_in;
            fused_state.prologue_work = &turns;
            fused_state.prologue_items = turn_blocks_of(n);
        }
        const ade_fused_verdict f = ade_fused_substep(fused_grid, fused_state, u, x_first, pc,
                                                      parallel, ctl.fresh, out, dt, into);
        fused_state.prologue = nullptr;
        turns_pending = false;
        means_written = last && !f.restart && !f.stiff;
        if (into != nullptr) {
            into[0] = w.h[0];   // slot 0 stays as it was
            rs.ov_depth.swap(rs.ade_start_depth);
            w.h = rs.ov_depth.data();
            start = rs.ade_start_depth.data();
            fused_state.h = w.h;
        }
        first_attempt_substep = false;
        if (f.stiff) {
            // The step again from its start, the separate loops taking it up
            // to this sub-step (the pass left aside is no sub-step of the
            // scheme; the outlet's share of its drain comes from the faces the
            // step started with, which the pass may have replaced).
            if (drains) {
                w.qx[outlet] = start_faces[0];
                w.qx[v.left[outlet]] = start_faces[1];
                w.qy[outlet] = start_faces[2];
                w.qy[v.above[outlet]] = start_faces[3];
            }
            // It starts again with the sub-step this attempt started with, as
            // those loops would have.
            --rs.ade_substeps;
            ++rs.ade_left_substeps;
            substep_leave_to_separate(ctl, pc);
            return false;
        }
        clipped = f.clipped;
        verdict = f.restart ? kRestart : (f.halve ? kHalveNext : kGoOn);
        if (f.hold) step_hold = 1;
        src.carry = f.carry;
        src.excess = f.excess;
        if (f.lines) step_stiff |= 1;
        if (f.y_lines) step_stiff |= 4;
        if (f.dry) step_stiff |= 2 | 4;
        if (f.lines || f.y_lines) ++rs.ade_line_substeps;
        src.drained = f.drained;
        src.share_taken = f.share_taken;
        return true;
    }

    // What the step leaves for the next one, the mean faces, and the volumes
    // kept per cell, summed in cell order. Returns the water that left
    // through the outlet, m3.
    double close() {
        rs.ade_stiff_seen = step_stiff;
        rs.ade_pc_hold = step_hold;
        // A last sub-step whose error passed its bound halves the next step's first.
        rs.ade_last_substep = substep_after_carry(rs.ade_last_substep, last_carry != 0);
        rs.ade_substep_rests = substep_rests_next(ctl) && last_carry == 0;
        if (mean_faces && !means_written) mean_discharges(w, n, dt, team, parallel);
        if (clipped_any) {
            double created = 0.0;
            for (int c = 1; c <= n; ++c) {
                created += w.clip[c];
                w.clip[c] = 0.0;
            }
            rs.vol_ov_depth_clip += created;
            rs.event_cleanup_error += created;
        }
        if (heads) {
            double gain = 0.0;
            double loss = 0.0;
            for (const int c : rs.ade_held_cells) {
                const double cell_gain = w.head_gain[c];
                const double cell_loss = w.head_loss[c];
                w.head_gain[c] = 0.0;
                w.head_loss[c] = 0.0;
                // A held outlet passes on what the basin gives it through the
                // outlet; what it gives the basin is boundary inflow.
                if (c == outlet && !rs.chan_explic) {
                    outlet_volume += cell_loss;
                    gain += cell_gain;
                    continue;
                }
                gain += cell_gain;
                loss += cell_loss;
            }
            rs.vol_head_bc_gain += gain;
            rs.vol_head_bc_loss += loss;
        }
        if (lakes) book_lake_step(rs);
        if (inlets) keep_inlet_water(rs);
        exchange_low_spots(rs, dt);
        return rs.chan_explic ? 0.0 : outlet_volume;
    }
};

}  // namespace

void size_ade_work(run_state& rs, int scheme) {
    if (rs.GNUM < 1) return;
    const bool pc = scheme == kSchemeAdePc;
    if (!rs.ade_held_listed) list_held_cells(rs, make_view(rs));
    size_ade_arrays(rs, pc, !rs.ade_held_cells.empty());
    // Both schemes hand the water turning corners between their sweeps
    // (corner_turn.h).
    const size_t size = static_cast<size_t>(rs.GNUM) + 1;
    if (rs.ade_turn.size() != size) rs.ade_turn.assign(size, 0.0);
}

double route_overland_ade(run_state& rs, double dt, int scheme, int order) {
    if (!ade_step::fits(rs, dt)) return 0.0;
    ade_step step(rs, dt, scheme, order);
    step.open();
    step.choose_first_substep();
    step.keep_start_depths();
    step.prepare_outlet();
    do {
        if (!step.begin_attempt()) return 0.0;   // the stop is in the error record
    } while (step.run_attempt());
    return step.close();
}


namespace {

// The scan's neighbours by block of 64 cells (block k holds the cells
// 64k + 1 .. 64k + 64), four words a block: 1 when the block has a left or
// upper neighbour that is not described by the next three words (the scan
// then reads leftcon and abovecon for it); the cells (bit i for cell
// 64k + 1 + i) whose left neighbour is the cell before them; the cells that
// have an upper neighbour; and its distance back, the same for every such
// cell of the block. A grid numbered row by row needs 1.5 MB of these for
// 4 million cells, where the two neighbour arrays take 32 MB.
constexpr int kScanWords = 4;    // words of a block

void make_scan_links(const int* left, const int* above, int cells, std::vector<long long>& links) {
    const int blocks = (cells + kScanBlock - 1) / kScanBlock;
    links.assign(static_cast<size_t>(blocks) * kScanWords, 0);
    for (int k = 0; k < blocks; ++k) {
        long long* l = &links[static_cast<size_t>(k) * kScanWords];
        const int first = 1 + k * kScanBlock;
        const int last = first + kScanBlock <= cells + 1 ? first + kScanBlock : cells + 1;
        bool seen = false;   // an upper neighbour was met in the block
        int offset = 0;      // cells back to the upper neighbour
        for (int c = first; c < last; ++c) {
            const unsigned long long bit = 1ull << (c - first);
            if (left[c] == c - 1 && c > 1) {
                l[1] |= static_cast<long long>(bit);
            } else if (left[c] != 0) {
                l[0] = 1;
            }
            if (above[c] == 0) continue;
            if (!seen) offset = c - above[c];
            seen = true;
            if (above[c] < 1 || c - above[c] != offset) l[0] = 1;
            l[2] |= static_cast<long long>(bit);
        }
        l[3] = offset;
    }
}

// Flags of the scan over some cells.
struct scan_flags {
    int wet = 0;          // a depth above kZeroFlow
    int flowing = 0;      // a face discharge above kZeroFlow in magnitude
    int below_zero = 0;   // a depth below kNegativeEntry
    int turning = 0;      // a cell deeper than kTestDepth whose net inflows along x and along y
                          // have opposite signs (it may turn water, corner_turn.h)
};

// The cells c0 .. c0 + count - 1, each with its left neighbour the cell
// before it and its upper neighbour `back` cells before it: true, with the
// flags raised from them, when none has a depth that is not a number and
// none fails the estimate; false (nothing raised) otherwise, and the cells
// are then looked at one by one. The depths come first: a run without a cell
// deep enough to count, once the thread has seen a flowing face
// (flow_seen), needs no discharge read (two thirds of the scan's memory
// traffic on a shallow sheet of water). Straight-line code over 64-bit
// flags, as wide as the doubles, which the AVX2 build makes vector code of.
[[gnu::always_inline]] inline bool quiet_run_body(const double* h, const double* qx,
                                                  const double* qy, int c0, int count, int back,
                                                  double c2, bool flow_seen, scan_flags& f) {
    const double* hr = h + c0;
    long long not_number = 0;
    long long deep = 0;   // a depth deep enough to count in the estimate
    long long wet = 0;
    long long below_zero = 0;
    for (int i = 0; i < count; ++i) {
        const double d = hr[i];
        not_number |= static_cast<long long>(d != d);
        deep |= static_cast<long long>(d > kTestDepth);
        wet |= static_cast<long long>(d > kZeroFlow);
        below_zero |= static_cast<long long>(d < kNegativeEntry);
    }
    if (not_number != 0) return false;
    long long fails = 0;
    long long flowing = 0;
    long long turning = 0;
    if (deep != 0 || !flow_seen) {
        const double* xr = qx + c0;
        const double* yr = qy + c0;
        const double* yu = qy + (c0 - back);
        for (int i = 0; i < count; ++i) {
            const double d = hr[i];
            const double own_x = xr[i];
            const double own_y = yr[i];
            flowing |= static_cast<long long>((std::fabs(own_x) > kZeroFlow) |
                                              (std::fabs(own_y) > kZeroFlow));
            const double in_x = xr[i - 1] - own_x;
            const double in_y = yu[i] - own_y;
            const double ex = std::fabs(in_x * c2);
            const double ey = std::fabs(in_y * c2);
            const double e = ex > ey ? ex : ey;
            fails |= static_cast<long long>((d > kTestDepth) & (e > kEstimateShare * d));
            turning |= static_cast<long long>((d > kTestDepth) & (in_x * in_y < 0.0));
        }
        if (fails != 0) return false;
    }
    f.turning |= static_cast<int>(turning);
    f.wet |= static_cast<int>(wet);
    f.flowing |= static_cast<int>(flowing);
    f.below_zero |= static_cast<int>(below_zero);
    return true;
}

bool quiet_run_portable(const double* h, const double* qx, const double* qy, int c0, int count,
                        int back, double c2, bool flow_seen, scan_flags& f) {
    return quiet_run_body(h, qx, qy, c0, count, back, c2, flow_seen, f);
}

using quiet_run_function = bool (*)(const double*, const double*, const double*, int, int, int,
                                    double, bool, scan_flags&);

#if PLUVO_VECTOR_BUILDS
__attribute__((target("avx2"))) bool quiet_run_avx2(const double* h, const double* qx,
                                                    const double* qy, int c0, int count, int back,
                                                    double c2, bool flow_seen, scan_flags& f) {
    return quiet_run_body(h, qx, qy, c0, count, back, c2, flow_seen, f);
}

#endif

// What the scan before an ADE step finds over a share of the cells.
struct scan_finding {
    double worst = 0.0;       // largest ratio of a cell's estimated change to its bound (> 1), or 0
    int below_zero = 0;       // some depth is below kNegativeEntry
    int wet = 0;              // some cell holds water
    int flowing = 0;          // some face carries water
    int first_bad = INT_MAX;  // first cell whose depth is not a number (INT_MAX: none)
};

// `part` joined into `acc`: the largest ratio, the flags or-ed, the first
// bad cell.
inline void join_scan_findings(scan_finding& acc, const scan_finding& part) {
    if (part.worst > acc.worst) acc.worst = part.worst;
    acc.below_zero |= part.below_zero;
    acc.wet |= part.wet;
    acc.flowing |= part.flowing;
    if (part.first_bad < acc.first_bad) acc.first_bad = part.first_bad;
}

// What the scan before an ADE step looks at, and where it puts what it
// finds by block.
struct surface_scan {
    const ade_view* v;
    const double* h;               // depths, m
    const double* qx;              // right-face discharges, m3/s
    const double* qy;              // bottom-face discharges, m3/s
    const long long* links;        // the neighbours by block (make_scan_links)
    unsigned char* turning_of;     // per block: some cell may turn water (written)
    quiet_run_function quiet_run;  // quiet_run_body in the run's machine code
    double c2;                     // the sub-step estimated / cell area, s/m2
    int n;                         // cells
    int outlet;                    // the outlet cell, 0 none
};

// The scan of the blocks [lo, hi) of kScanBlock cells: for every cell its
// depth and faces tested as check_surface and estimate_ratio test them, cell
// by cell; what they found, and per block whether some cell may turn water
// (into sc.turning_of).
scan_finding scan_blocks_range(const surface_scan& sc, int lo, int hi) {
    const ade_view& v = *sc.v;
    const double* h = sc.h;
    const double* qx = sc.qx;
    const double* qy = sc.qy;
    const long long* links = sc.links;
    unsigned char* const turning_of = sc.turning_of;
    const quiet_run_function quiet_run = sc.quiet_run;
    const double c2 = sc.c2;
    const int n = sc.n;
    const int outlet = sc.outlet;
    double own_worst = 0.0;
    int own_below = 0;
    int own_wet = 0;
    int own_flowing = 0;
    int own_first = INT_MAX;
    for (int k = lo; k < hi; ++k) {
        const long long* l = links + static_cast<size_t>(k) * kScanWords;
        const bool listed = l[0] == 0;
        const unsigned long long has_left = static_cast<unsigned long long>(l[1]);
        const unsigned long long has_above = static_cast<unsigned long long>(l[2]);
        const int back = static_cast<int>(l[3]);
        const int first = 1 + k * kScanBlock;
        const int last = first + kScanBlock <= n + 1 ? first + kScanBlock : n + 1;
        int turning = 0;   // some cell of the block may turn water
        // Cell c, its left neighbour lc and its upper neighbour ac (0 none)
        // one by one.
        const auto look = [&](int c, int lc, int ac) {
            const double d = h[c];
            if (std::isnan(d)) {
                if (c < own_first) own_first = c;
                return;
            }
            const double own_x = qx[c];
            const double own_y = qy[c];
            if (std::fabs(own_x) > kZeroFlow || std::fabs(own_y) > kZeroFlow) own_flowing = 1;
            if (d > kZeroFlow) own_wet = 1;
            if (d < kNegativeEntry) own_below = 1;
            if (!(d > kTestDepth)) return;
            const double in_x = qx[lc] - own_x;
            const double in_y = qy[ac] - own_y;
            if (in_x * in_y < 0.0) turning = 1;
            const double ex = std::fabs(in_x * c2);
            const double ey = std::fabs(in_y * c2);
            const double e = ex > ey ? ex : ey;
            if (!(e > kEstimateShare * d)) return;
            // The bound of an edge's sink may be wider (estimate_excess),
            // never narrower.
            const double ratio = estimate_excess(v, h, qx, qy, c, lc, ac, c2, outlet);
            // The boundary type is read only for a cell that would count.
            if (ratio > 1.0 && ratio > own_worst && !held(v, c)) own_worst = ratio;
        };
        if (!listed) {
            for (int c = first; c < last; ++c) look(c, v.left[c], v.above[c]);
            turning_of[k] = static_cast<unsigned char>(turning);
            continue;
        }
        // Runs of cells with both neighbours at their listed places go
        // through quiet_run (most hold no failing cell); the others, and a
        // run that holds one, one by one.
        const unsigned long long both = has_left & has_above;
        const int count = last - first;
        for (int i = 0; i < count;) {
            const int c = first + i;
            if (((both >> i) & 1u) == 0) {
                look(c, ((has_left >> i) & 1u) != 0 ? c - 1 : 0,
                     ((has_above >> i) & 1u) != 0 ? c - back : 0);
                ++i;
                continue;
            }
            const unsigned long long gaps = ~(both >> i);   // bit 0 clear
            int run = gaps == 0 ? kScanBlock - i : lowest_set_bit(gaps);
            if (run > count - i) run = count - i;
            scan_flags f;
            // The flags are this thread's own: set to 1, never or-ed into.
            if (quiet_run(h, qx, qy, c, run, back, c2, own_flowing > 0, f)) {
                if (f.wet != 0) own_wet = 1;
                if (f.flowing != 0) own_flowing = 1;
                if (f.below_zero != 0) own_below = 1;
                if (f.turning != 0) turning = 1;
            } else {
                for (int j = c; j < c + run; ++j) look(j, j - 1, j - back);
            }
            i += run;
        }
        turning_of[k] = static_cast<unsigned char>(turning);
    }
    return scan_finding{own_worst, own_below, own_wet, own_flowing, own_first};
}

}  // namespace

bool scan_surface_for_ade(run_state& rs, double dt, int& water, int& flow, int& bad) {
    rs.ade_scan_call = -1;
    const int n = rs.GNUM;
    const size_t size = static_cast<size_t>(n) + 1;
    if (rs.overtype == 1 || rs.lakes || rs.channel_lakes || rs.ade_calls < 1 || n < 1 ||
        !(dt > 0.0) || !(rs.cell_size > 0.0) || rs.ov_depth.size() < size ||
        rs.ov_qx.size() < size || rs.ov_qy.size() < size || rs.leftcon.size() < size ||
        rs.abovecon.size() < size)
        return false;
    const double tried = substep_tried(rs.ade_calls, rs.ade_last_substep, dt);   // s
    if (!substep_estimated(rs.ade_calls, tried)) return false;
    const double s = substep_probe(tried, dt);   // the sub-step estimated, s
    const ade_view v = make_view(rs);
    const double* h = rs.ov_depth.data();
    const double* qx = rs.ov_qx.data();
    const double* qy = rs.ov_qy.data();
    // A few operations per cell (a light loop): on fewer cells than the light
    // threshold, waking the threads costs more than the scan; threads held
    // for the overland step are awake.
    held_team* const team = n >= parallel_cells().overland ? rs.ov_team : nullptr;
    const bool parallel = team != nullptr || n >= parallel_cells().light;
    const int blocks = (n + kScanBlock - 1) / kScanBlock;
    if (rs.ade_scan_links.size() != static_cast<size_t>(blocks) * kScanWords)
        make_scan_links(v.left, v.above, n, rs.ade_scan_links);
    const long long* links = rs.ade_scan_links.data();
    const quiet_run_function quiet_run = build_for<quiet_run_function>(
        v.code, &quiet_run_portable, PLUVO_VECTOR_BUILD(&quiet_run_avx2));
    // The same operations as check_surface and estimate_ratio, cell by cell;
    // maxima and minima, so the same result for any number of threads. A
    // change e of a cell of depth d fails when e / (d / 4) > 1, that is when
    // e > d / 4 (a quotient of two doubles is above 1 exactly when the
    // dividend is the larger): the quotient is taken only then, by
    // estimate_excess, which may widen the bound of a sink but never narrows
    // it (a cell within d / 4 passes under both).
    const double c2 = s / v.area;
    const int outlet = rs.outlet_cell;
    // Per block, whether some cell may turn water (the ADE step's search for
    // it then passes over the others).
    if (rs.ade_scan_turning.size() != static_cast<size_t>(blocks))
        rs.ade_scan_turning.assign(static_cast<size_t>(blocks), 1);
    unsigned char* const turning_of = rs.ade_scan_turning.data();
    // Each share's maxima and minimum, then the largest and least over the
    // shares.
    const surface_scan scan{&v, h, qx, qy, links, turning_of, quiet_run, c2, n, outlet};
    const scan_finding all = ov_parallel::reduce_static(
        team, parallel, blocks, scan_finding{},
        [&](int lo, int hi) { return scan_blocks_range(scan, lo, hi); }, join_scan_findings);
    const double worst = all.worst;
    const int below_zero = all.below_zero;
    water = all.wet;
    flow = all.flowing;
    bad = all.first_bad == INT_MAX ? 0 : all.first_bad;
    rs.ade_scan_call = rs.ade_calls;
    rs.ade_scan_time = rs.time;
    rs.ade_scan_substep = s;
    rs.ade_scan_ratio = worst;
    rs.ade_scan_negative = below_zero;
    return true;
}
