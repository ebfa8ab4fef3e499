// Fused ADE / ADE-PC sub-step: see ade_scheme_fused.h.
//
// Stages of a sweep, per block of kBlock consecutive cells (the sweep's own
// face of cell c leads to next(c), its upstream face is that of up(c)):
//   P  (ADE-PC) predictor face from the depths;
//   HP (ADE-PC) predictor depth: h + (fp(up) - fp) u / dx^2, a held cell keeps h;
//   R  face law (ADE: from the depths; ADE-PC: the mean of the predictor
//      face and the law from the predictor depths);
//   S  donor share: 1, or what a donor holds over what its outflows would
//      move (an overdraft beyond kOverdraft calls for a restart);
//   G  final face: the law scaled by its donor's share; when the pass
//      solves lines, the x sweep's conductance of each stiff face;
//   T  (x sweep, when the pass solves lines) the lines of stiff faces of the
//      rows, each solved by the stage of the block it starts in, as the
//      separate loops solve it (overland/stiff_faces.h): a line reaches at
//      most a row's length past its start, so T runs that many blocks
//      behind G and U runs with T;
//   U  new depth h + (g(up) - g) u / dx^2, the clip, the held cells' gains
//      and losses, the sub-step test; the face, its volume or the step's
//      mean discharge are written as the step needs (ade_faces_out).
// A stage of a block needs the stage before it in the block itself and in
// the blocks one neighbour away along the sweep: one block for x, `unit`
// blocks (the row span) for y. So each stage runs a fixed number of blocks
// behind the leading one (its lag), and keeps its results in a ring that
// outlives the readers. The first sweep reads the depths of the grid, the
// second the ring of the first sweep's depths; the second sweep writes the
// grid's depths, or the array asked for in the first sub-step of a step.
//
// A stiff face (one that would move more than a quarter of its two cells'
// level difference, overland/stiff_faces.h) is taken implicitly along its
// line. This pass takes the lines of the x sweep of ADE when asked (T), and
// those of the y sweep when asked for them too: a line along y may reach over
// more rows than the rings hold, so the sub-step then runs in parts
// (pass_part): the pipeline up to the y sweep's final faces, which W writes
// to a whole-grid array, their conductances into the grid's y faces and (x
// first) the depths at the y sweep's start into a second whole-grid array
// (the grid's depths stay those of the sub-step's start, from which every
// stage bounds the water handed over at corners); the column lines solved
// on those arrays (solve_column_lines_range; when the
// solved faces would leave a cell of a line below empty, column_shares_range
// and column_hold_range hold the donors to their water again, as the
// separate loops do); the y sweep's depths from them (column_depths_range),
// and the x sweep after them when y comes first. Any other stiff face (y in
// a pass not asked for it, ADE-PC, a pass not asked) flags the sub-step, for
// the separate loops to take it, and so does a cell that the solved faces of
// the x sweep would leave below empty (the separate loops then hold the
// donors to their water again).
//
// The functions over blocks, cells and lines know no threads; the drivers
// at the end of the file (pass_in_team, column_lines_in_team,
// substep_on_thread) give each thread of the sub-step's region its share of
// them, make the threads meet between the parts and join what they found.
#include "overland/ade_scheme_fused.h"

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "core/parallel.h"
#include "core/team_barrier.h"
#include "overland/corner_turn.h"
#include "overland/ade_limits.h"
#include "overland/depth_power.h"
#include "overland/laws/donor.h"
#include "overland/laws/line_solve.h"
#include "overland/laws/manning.h"
#include "overland/laws/outlet.h"
#include "overland/laws/stiffness.h"
#include "overland/outlet_drain.h"

#include "overland/parallel/stiff_lines.h"
#include "overland/parallel/team_loops.h"

namespace {

// The limits of the scheme, as in ade_scheme.cpp.
using ade_limits::kMinSubstep;              // shortest sub-step, s
using ade_limits::kPcErrorShare;            // (ADE-PC) error share that halves the next sub-step
using ade_limits::kPcHoldShare;             // (ADE-PC) error share that keeps it from lengthening
using ade_limits::kTestDepth;               // the sub-step tests look at cells deeper than this, m
using ade_limits::kTestSubstep;             // and at sub-steps longer than this, s
using ade_limits::kUpdateShare;             // depth share of a change that shortens the next one
using overland_laws::kOverdraft;            // outflow beyond the donor's water that restarts, m
using overland_laws::turned;


constexpr int kBlock = 128;   // cells of a block
constexpr double kSpeedWeight = 0.5;    // weight of the last sub-step in a thread's speed
constexpr double kLeastShare = 0.25;    // a thread's speed counts at least this share of the mean
constexpr int kRings = 7;     // rings per thread: f and s of each sweep, the middle depths and
                              // the conductances of the stiff x and of the stiff y faces
constexpr int kPcRings = 4;   // (ADE-PC) rings after those: fp and hp of each sweep
constexpr int kLinkWords = 4;   // numbers per block in the block links
static_assert(kBlock == 128, "two 64-bit words of right links per block");
static_assert(kBlock == kAdeTurnBlock, "the blocks of turning water are the pass's");

// Blocks one neighbour below may be away, for a row span (cells).
inline int span_blocks(int span) {
    return (span + kBlock - 1) / kBlock;
}

// Blocks a line of stiff x faces may reach past the block it starts in, for
// the longest row run (cells), with one to spare.
inline int line_blocks(int row_run) {
    return row_run / kBlock + 2;
}

// Blocks of a ring: a power of two above the longest life of a value (three
// neighbours along the sweep, plus one; with lines, a line's reach and the
// blocks around it).
inline int ring_blocks(int span, int lines) {
    int need = 3 * (span_blocks(span) > 1 ? span_blocks(span) : 1) + 2;
    if (lines > 0 && lines + 4 > need) need = lines + 4;
    int blocks = 1;
    while (blocks < need) blocks *= 2;
    return blocks;
}

// Blocks at each end of a thread's share that other threads read, written
// last: at least those of a pass without lines.
inline int deferred_blocks(int span) {
    return 3 * (span_blocks(span) + 1);
}

inline int deferred_blocks(int span, int lines) {
    return deferred_blocks(span) + (lines > 0 ? 2 * lines + 4 : 0);
}

// Rings a thread takes under ADE-PC (pc) or ADE.
inline int rings_of(bool pc) {
    return pc ? kRings + kPcRings : kRings;
}

inline std::size_t per_thread(int span, int lines, bool pc) {
    return static_cast<std::size_t>(rings_of(pc)) * ring_blocks(span, lines) * kBlock +
           static_cast<std::size_t>(2 * deferred_blocks(span, lines)) * kBlock;
}

// A depth or face array: the grid's (mask all ones) or a ring (mask R - 1).
struct cells_of {
    double* p;
    int mask;
    double& operator[](int c) const { return p[c & mask]; }
};

// One sweep's geometry and outputs.
struct sweep {
    const int* next;   // neighbour across the own face
    const int* up;     // neighbour across the upstream face (y; x takes cell - 1)
    double* q;         // face discharges written for the own cells, m3/s
    double* q_sum;     // face volumes of the step, m3
    int unit;          // blocks to the farthest neighbour along the sweep
    bool along_x;      // the x sweep
};

struct stage_plan;

struct pass_context {
    const ade_fused_grid* g;
    const ade_fused_state* st;
    double u;          // sub-step, s
    double c2;         // u / dx^2, s/m2
    bool test;         // the sub-step test applies (u > kTestSubstep)
    bool fresh;        // the face volumes are set (0 + volume), not added to
    ade_faces_out out; // what is kept of the final faces
    double step;       // the step the mean discharge is taken over, s
    bool stream;       // write-only arrays are written past the caches
    void (*stream_out)(double*, const double*, int);   // the stores past the caches
    double* h_out;     // where the new depths go: the grid's depths, or another array, m
    int blocks;        // blocks of the grid
    const double* r_block;   // a block of the uniform retention (m), or null: read the grid's
    const double* n_block;   // a block of the uniform Manning n (s/m^(1/3)), or null
    bool lines;        // the x sweep solves its lines of stiff faces
    bool y_lines;      // the y sweep's stiff faces are solved along their columns (in parts)
    int part;          // the part of the sub-step this pass runs (pass_part)
    const stage_plan* plan;   // the lags and spans of the stages
    int outlet;        // with lines: the outlet cell when it drains over its slope, else 0
    int outlet_left;   // its left neighbour (0 none)
    int outlet_above;  // its upper neighbour (0 none)
    const double* turn;   // (ADE) the water turning a corner per cell, m3/s, or null
    double per_c2;        // 1 / c2, m2/s
    int column_outlet;    // (parts after the column arrays) 1 when the outlet lies on a line
                          // of stiff y faces, found from their conductances before the donor
                          // shares may replace them, else 0
};

// (x first, lines of stiff y faces) The depths at the y sweep's start of
// cells 0..cells, m: the second half of the column array.
inline double* column_depths_of(const pass_context& x) {
    return x.st->columns + (static_cast<std::ptrdiff_t>(x.g->cells) + 1);
}

// The parts of a sub-step whose stiff y faces are solved along their
// columns; a sub-step without them is one pass (kWhole).
enum pass_part {
    kWhole,       // both sweeps
    kToFaces,     // up to the y sweep's final faces, written to the column arrays (x first:
                  // the whole x sweep before them; y first: nothing after them)
    kFromFaces,   // (y first) the y sweep's depths from the column arrays, then the x sweep
};

// Flags of some blocks (a stage, a pass over a range of blocks), or of one
// thread's parts of a sub-step.
struct thread_flags {
    int overdraft = 0;
    int halve = 0;
    double excess = 0.0;      // largest change of a cell that calls for a shorter sub-step, in
                              // kUpdateShare of its depth before the sweep (above 1 when one does)
    int clipped = 0;
    int stiff = 0;
    int lines = 0;            // stiff x faces solved
    int y_lines = 0;          // stiff y faces found, to be solved along their columns
    int hold = 0;             // (ADE-PC) an error estimate came within a quarter of its bound
    int carry = 0;            // (ADE-PC) an error estimate passed its bound
    int dry = 0;              // the solved lines of stiff y faces would leave a cell below empty
    int drained_here = 0;     // these blocks (the blocks of the outlet) booked the outlet's drain
                              // within its line
    double drained = 0.0;     // that drain, m3 (summed over the sweeps in their order)
    double share_taken = 0.0; // share of the sub-step's drain taken so, 0..1
};

inline int block_first(int m) {
    return m == 0 ? 1 : m * kBlock;
}

inline int block_last(const pass_context& x, int m) {
    const int last = (m + 1) * kBlock;
    return last <= x.g->cells + 1 ? last : x.g->cells + 1;
}

// Stores of count values (m, m3/s or m3) to dst past the caches: the old
// lines of an array that is only written are then not read from memory
// first, which on a large grid saves a third of the traffic of that array.
// 16 bytes a store.
void stream_values_sse2(double* dst, const double* src, int count) {
#if defined(__SSE2__)
    int i = 0;
    if ((reinterpret_cast<std::uintptr_t>(dst) & 15u) != 0 && count > 0) {
        dst[0] = src[0];
        i = 1;
    }
    for (; i + 1 < count; i += 2) _mm_stream_pd(dst + i, _mm_loadu_pd(src + i));
    for (; i < count; ++i) dst[i] = src[i];
#else
    for (int i = 0; i < count; ++i) dst[i] = src[i];
#endif
}

#if PLUVO_VECTOR_BUILDS
// The same 32 bytes a store, from the first cell on a 32-byte boundary.
__attribute__((target("avx2"))) void stream_values_avx2(double* dst, const double* src,
                                                        int count) {
    int i = 0;
    for (; i < count && (reinterpret_cast<std::uintptr_t>(dst + i) & 31u) != 0; ++i)
        dst[i] = src[i];
    for (; i + 3 < count; i += 4) _mm256_stream_pd(dst + i, _mm256_loadu_pd(src + i));
    for (; i < count; ++i) dst[i] = src[i];
}

// The same a whole cache line (64 bytes) a store, from the first cell on a
// line's boundary: each line then goes to memory in one piece rather than
// gathered from four stores amid the pass's other loads and stores (about
// 5 % of a sub-step on a grid of 4 million cells).
__attribute__((target("avx512f"))) void stream_values_avx512(double* dst, const double* src,
                                                             int count) {
    int i = 0;
    for (; i < count && (reinterpret_cast<std::uintptr_t>(dst + i) & 63u) != 0; ++i)
        dst[i] = src[i];
    for (; i + 7 < count; i += 8) _mm512_stream_pd(dst + i, _mm512_loadu_pd(src + i));
    for (; i < count; ++i) dst[i] = src[i];
}
#endif

using stream_function = void (*)(double*, const double*, int);

// The stores past the caches for the vector code the pass takes (see
// pipeline_for): as wide as its vectors.
stream_function stream_for(vector_code code) {
    return build_for<stream_function>(code, &stream_values_sse2,
                                      PLUVO_VECTOR_BUILD(&stream_values_avx2),
                                      PLUVO_VECTOR_BUILD(&stream_values_avx512));
}

// Copies count values (m, m3/s or m3) to dst: with `stream` past the caches
// (x.stream_out), else plainly. The same values either way.
[[gnu::always_inline]] inline void write_values(const pass_context& x, double* dst,
                                                const double* src, int count, bool stream) {
    if (stream) {
        x.stream_out(dst, src, count);
        return;
    }
    for (int i = 0; i < count; ++i) dst[i] = src[i];
}

// The face law across c -> b from the depths d, m3/s, one face at a time
// (the library power outside the fast range).
inline double face_law(const ade_fused_grid& g, const cells_of& d, int c, int b) {
    if (b == 0) return 0.0;
    const double hc = d[c];
    const double hb = d[b];
    const double s = ((g.z[c] + hc) - (g.z[b] + hb)) * g.inv_dx;
    if (s == 0.0) return 0.0;
    const bool forward = s > 0.0;
    const int f = forward ? c : b;
    const double hf = forward ? hc : hb;
    const double dd = hf - g.r[f];
    if (!(dd > 0.0)) return 0.0;
    const double as = forward ? s : -s;
    const double q =
        overland_laws::ade_face_discharge(as, g.n[f], overland_power::depth_power(dd), g.dx);
    return forward ? q : -q;
}

// The cells of block m of an array as a plain pointer: a block never
// wraps around a ring (rings hold whole blocks), so its cells are contiguous.
inline double* block_of(const cells_of& a, int first) {
    return a.p + (first & a.mask);
}

// k when link[c] = c + k (k not 0) for every cell c of [first, first + count),
// else 0: a block of whole rows of a rectangle has its cells below (k the
// row length) and above (-k) as one run.
inline int run_offset(const int* link, int first, int count) {
    const int k = link[first] != 0 ? link[first] - first : 0;
    int same = 1;
    for (int i = 0; i < count; ++i) same &= static_cast<int>(link[first + i] == first + i + k);
    return same != 0 ? k : 0;
}

// A run of count values of a starting at cell `from`, in place when the
// array holds it in one piece (the grid, or a ring where it does not wrap),
// else copied into buffer.
inline const double* run_at(const cells_of& a, int from, int count, double* buffer) {
    const int pos = from & a.mask;
    if (a.mask == -1 || pos + count <= a.mask + 1) return a.p + pos;
    for (int i = 0; i < count; ++i) buffer[i] = a[from + i];
    return buffer;
}

// The block links of the block that starts at cell `first`.
inline const long long* links_of(const ade_fused_grid& g, int first) {
    return g.links + static_cast<std::size_t>(first / kBlock) * kLinkWords;
}

// Distance to the neighbours across the own faces when every cell of the
// block has one that far (1 along x, where a missing one carries no face),
// else 0.
inline int own_run(const ade_fused_grid& g, const sweep& s, int first) {
    return s.along_x ? 1 : static_cast<int>(links_of(g, first)[0]);
}

// 1 for each cell of [first, first + count) with a neighbour across its own
// face, into `linked`.
inline void own_links(const ade_fused_grid& g, const sweep& s, int first, int count, int k,
                      int* linked) {
    if (s.along_x) {
        const long long* l = links_of(g, first);
        const unsigned long long low = static_cast<unsigned long long>(l[2]);
        const unsigned long long high = static_cast<unsigned long long>(l[3]);
        for (int i = 0; i < count; ++i) {
            const int bit = (first + i) & (kBlock - 1);
            const unsigned long long word = bit < 64 ? low : high;
            linked[i] = static_cast<int>((word >> (bit & 63)) & 1ull);
        }
    } else if (k != 0) {
        for (int i = 0; i < count; ++i) linked[i] = 1;
    } else {
        for (int i = 0; i < count; ++i) linked[i] = s.next[first + i] != 0;
    }
}

// The values of a (m, or m3/s) at the neighbours across the own faces of
// the cells [first, first + count), as a run of `count` values (any value
// where there is no neighbour): along x the neighbour is the next cell, so
// the run is the array itself from the next cell on, unless the block ends
// the grid or a ring (then copied into `buffer`); along y they are a run
// too when every cell of the block has its neighbour k cells on (k not 0,
// run_offset), else they are gathered into `buffer`.
[[gnu::always_inline]] inline const double* next_values(const ade_fused_grid& g, const sweep& s,
                                                        const cells_of& a, int first, int count,
                                                        double* buffer, int k) {
    const int after = first + count;   // the cell after the block
    if (s.along_x) {
        const int pos = first & a.mask;
        const bool run = a.mask == -1 ? after <= g.cells : pos + count <= a.mask;
        if (run) return a.p + pos + 1;
        const double* ab = a.p + pos;
        for (int i = 0; i + 1 < count; ++i) buffer[i] = ab[i + 1];
        buffer[count - 1] = after <= g.cells ? a[after] : 0.0;
        return buffer;
    }
    if (k != 0) return run_at(a, first + k, count, buffer);
    const double* ap = a.p;
    const int am = a.mask;
    for (int i = 0; i < count; ++i) buffer[i] = ap[s.next[first + i] & am];   // slot 0: unused
    return buffer;
}

// The same for an array of the grid.
[[gnu::always_inline]] inline const double* next_values(const ade_fused_grid& g, const sweep& s,
                                                        const double* a, int first, int count,
                                                        double* buffer, int k) {
    return next_values(g, s, cells_of{const_cast<double*>(a), -1}, first, count, buffer, k);
}

// The face law of every face of cells [first, last) into out: vector code
// for depths in the fast range of the power, the faces of a block with any
// other depth again one by one.
[[gnu::always_inline]] inline void law_block(const pass_context& x, const sweep& sw,
                                             const cells_of& d, const cells_of& out, int first,
                                             int last) {
    const ade_fused_grid& g = *x.g;
    const int* next = sw.next;
    const double inv_dx = g.inv_dx;
    const double dx = g.dx;
    const int count = last - first;
    const double* hcs = block_of(d, first);
    const double* zc = g.z + first;
    const int k = own_run(g, sw, first);
    int linked[kBlock];
    own_links(g, sw, first, count, k, linked);
    double hbuf[kBlock], zbuf[kBlock], rbuf[kBlock], nbuf[kBlock];
    const double* hbs = next_values(g, sw, d, first, count, hbuf, k);
    const double* zbs = next_values(g, sw, g.z, first, count, zbuf, k);
    // Uniform retention and n come from a block of their one value, which
    // stays in the cache, instead of two grid arrays and their neighbours.
    const bool uniform = x.r_block != nullptr;
    const double* rc = uniform ? x.r_block : g.r + first;
    const double* nc = uniform ? x.n_block : g.n + first;
    const double* rbs = uniform ? x.r_block : next_values(g, sw, g.r, first, count, rbuf, k);
    const double* nbs = uniform ? x.n_block : next_values(g, sw, g.n, first, count, nbuf, k);
    // The faces go straight to the ring (no array the loop reads), not
    // through a block on the stack and a copy.
    double* __restrict o = out.p + (first & out.mask);   // a block never wraps around a ring
    int slow = 0;
    for (int i = 0; i < count; ++i) {
        const double hc = hcs[i];
        const double hb = hbs[i];
        const double s = ((zc[i] + hc) - (zbs[i] + hb)) * inv_dx;
        const bool forward = s > 0.0;
        const double hf = forward ? hc : hb;
        const double dd = hf - (forward ? rc[i] : rbs[i]);
        const double nf = forward ? nc[i] : nbs[i];
        const double as = forward ? s : -s;
        const bool flows = (linked[i] != 0) & (s != 0.0) & (dd > 0.0);
        const bool fast = overland_power::in_fast_range(dd);
        const double m = overland_laws::ade_face_discharge(
            as, nf, overland_power::fast_depth_power(fast ? dd : 1.0), dx);
        const double law = forward ? m : -m;
        o[i] = (flows & fast) ? law : 0.0;
        slow |= static_cast<int>(flows & !fast);
    }
    if (slow != 0) {
        for (int c = first; c < last; ++c) out[c] = face_law(g, d, c, next[c]);
    }
}

// Held boundary cell (types 2, 3 and 9 keep their depth); btype may be null.
// (the same cells as head_boundary_cell, without branches).
inline bool held_cell(const int* btype, int c) {
    const int t = btype[c];
    return (t == 2) | (t == 3) | (t == 9);
}

// True when the face q (m3/s) between the levels lc and lb (m) is stiff in a
// sub-step of c2 = u / dx^2 (s/m2): the test of the separate loops, in the
// same operations.
inline bool stiff_face(double q, double lc, double lb, double c2) {
    return overland_laws::stiff(q, lc - lb, c2);
}

// The faces across the upstream faces of the cells [first, first + count)
// from the faces f of their owners, as a run of `count` values (m3/s; 0
// without a neighbour). Along x the owner is the cell before: on a grid
// numbered row by row a cell without a left neighbour follows one without a
// right neighbour, whose face carries 0, so the left links need not be read
// and the run is the ring itself from the cell before on (copied into
// `buffer` when the block starts the grid or the ring); along y they are a
// run too when every cell of the block has its upper neighbour k cells back
// (run_offset), else they are gathered into `buffer`.
[[gnu::always_inline]] inline const double* upstream_faces(const ade_fused_grid& g,
                                                           const sweep& s, const cells_of& f,
                                                           int first, int count, double* buffer) {
    if (s.along_x) {
        const int pos = first & f.mask;
        if (first > 1 && pos > 0) return f.p + pos - 1;
        buffer[0] = first > 1 ? f[first - 1] : 0.0;
        const double* fb = f.p + pos;
        for (int i = 1; i < count; ++i) buffer[i] = fb[i - 1];
        return buffer;
    }
    const int k = static_cast<int>(links_of(g, first)[1]);
    if (k != 0) return run_at(f, first + k, count, buffer);
    const double* fp = f.p;
    const int fm = f.mask;
    for (int i = 0; i < count; ++i) {
        const int up = s.up[first + i];
        const double face = fp[up & fm];   // slot 0 of a ring is read but not used
        buffer[i] = up != 0 ? face : 0.0;
    }
    return buffer;
}

// The loops below first compute a block into arrays on the stack, which
// overlap no grid array or ring, so that they become vector code.

// The ground and depths of a block's cells and of the cells across their
// faces of the sweep (m), for the level tests. Not copyable: the pointers may
// lead into its own buffers.
struct block_levels {
    const double* zc;
    const double* hc;
    const double* zb;
    const double* hb;
    double zbuf[kBlock];
    double hbuf[kBlock];

    [[gnu::always_inline]] block_levels(const pass_context& x, const sweep& s, const cells_of& h,
                                        int first, int count, int k)
        : zc(x.g->z + first), hc(block_of(h, first)) {
        zb = next_values(*x.g, s, x.g->z, first, count, zbuf, k);
        hb = next_values(*x.g, s, h, first, count, hbuf, k);
    }
    block_levels(const block_levels&) = delete;
    block_levels& operator=(const block_levels&) = delete;
};

// The hand-over the sweep s takes in at cell c (m3/s, corner_turn.h): -b
// along x, +b along y, b from the cell's turning water and its depth at the
// sub-step's start (the grid's depths, which the pass writes over only once
// the cell's last stage has read them); 0 without hand-over.
inline double turn_at(const pass_context& x, bool along_x, int c) {
    if (x.turn == nullptr || x.turn[c] == 0.0) return 0.0;
    const double b = corner_turn::bounded(x.turn[c], x.st->h[c], x.per_c2);
    return along_x ? -b : b;
}

// A block of zero hand-overs, m3/s.
alignas(64) const double kNoTurn[kBlock] = {};

// turn_at of the cells first..first+count-1 (m3/s): into `buffer`, or, for
// a block without turning water (most), kNoTurn, which stays in the cache,
// rather than zeros written to the buffer again in each stage.
[[gnu::always_inline]] inline const double* turn_block(const pass_context& x, const sweep& s,
                                                       int first, int count, double* buffer) {
    if (x.turn == nullptr || x.st->turn_blocks[first / kBlock] == 0) return kNoTurn;
    const double* t = x.turn + first;
    const double* h0 = x.st->h + first;
    const double per_c2 = x.per_c2;
    for (int i = 0; i < count; ++i) {
        const double b = corner_turn::bounded(t[i], h0[i], per_c2);
        buffer[i] = s.along_x ? -b : b;
    }
    return buffer;
}

// P: predictor faces from the depths h; flags a stiff one.
[[gnu::always_inline]] inline void stage_predictor(const pass_context& x, const sweep& s,
                                                   const cells_of& h, const cells_of& fp, int m,
                                                   thread_flags& flags) {
    const int first = block_first(m), last = block_last(x, m), count = last - first;
    law_block(x, s, h, fp, first, last);
    const block_levels l(x, s, h, first, count, own_run(*x.g, s, first));
    const double* fb = block_of(fp, first);
    int any = 0;
    for (int i = 0; i < count; ++i) {
        const double qc = fb[i];
        any |= static_cast<int>((qc != 0.0) &
                                stiff_face(qc, l.zc[i] + l.hc[i], l.zb[i] + l.hb[i], x.c2));
    }
    flags.stiff |= any;
}

// Share of the sub-step's outlet drain a sweep takes (within its line when
// the outlet lies on one, else at the sweep's end): the x sweep's, and the
// rest for the y sweep.
inline double outlet_share_of(const pass_context& x, bool along_x) {
    return along_x ? x.st->outlet_share : 1.0 - x.st->outlet_share;
}

// The depth (m) the outlet keeps of `depth` (m) the sweep s left it when it
// drains its share of the sub-step's drain at the sweep's end, implicitly
// (overland/outlet_drain.h), as the separate loops drain it where no line
// holds it.
inline double drained_in_sweep(const pass_context& x, const sweep& s, double depth) {
    const ade_fused_state& st = *x.st;
    return outlet_drain::drained_depth(depth, x.u * outlet_share_of(x, s.along_x), x.g->dx,
                                       st.outlet_n, st.slope_root);
}

// HP: predictor depths, with the sweep's hand-over at corners; a held cell
// keeps its depth; the outlet drains its share of the sub-step's drain.
template <bool kHeld>
[[gnu::always_inline]] inline void stage_predicted_depths(const pass_context& x, const sweep& s,
                                                          const cells_of& h, const cells_of& fp,
                                                          const cells_of& hp, int m) {
    const int first = block_first(m), last = block_last(x, m), count = last - first;
    const int* btype = x.g->btype;
    const double* hb = block_of(h, first);
    const double* fb = block_of(fp, first);
    double in_buffer[kBlock];
    const double* in = upstream_faces(*x.g, s, fp, first, count, in_buffer);
    double e_buffer[kBlock];
    const double* e = turn_block(x, s, first, count, e_buffer);
    double out[kBlock];
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        const double moved = hb[i] + (in[i] - fb[i] + e[i]) * x.c2;
        out[i] = (kHeld && held_cell(btype, c)) ? hb[i] : moved;
    }
    if (x.outlet >= first && x.outlet < last)
        out[x.outlet - first] = drained_in_sweep(x, s, out[x.outlet - first]);
    double* ob = block_of(hp, first);
    for (int i = 0; i < count; ++i) ob[i] = out[i];
}

// R: the faces; ADE-PC the mean of the predictor and the law from the
// predictor depths.
template <bool kPc>
[[gnu::always_inline]] inline void stage_faces(const pass_context& x, const sweep& s,
                                               const cells_of& h, const cells_of& hp,
                                               const cells_of& fp, const cells_of& f, int m) {
    const int first = block_first(m), last = block_last(x, m), count = last - first;
    if (kPc) {
        law_block(x, s, hp, f, first, last);
        double* fb = block_of(f, first);
        const double* pb = block_of(fp, first);
        // A mean that would turn the face against the levels at the start of
        // the sub-step (or move water between equal levels) keeps the
        // predictor, as the separate loops do.
        const block_levels l(x, s, h, first, count, own_run(*x.g, s, first));
        double out[kBlock];
        for (int i = 0; i < count; ++i) {
            const double mean = 0.5 * (pb[i] + fb[i]);
            const double rise = (l.zc[i] + l.hc[i]) - (l.zb[i] + l.hb[i]);
            out[i] = turned(mean, rise) ? pb[i] : mean;
        }
        for (int i = 0; i < count; ++i) fb[i] = out[i];
    } else {
        law_block(x, s, h, f, first, last);
    }
}

// S: the share of its outflow each donor may pass; a held cell passes all.
template <bool kHeld>
[[gnu::always_inline]] inline void stage_shares(const pass_context& x, const sweep& s,
                                                const cells_of& h, const cells_of& f,
                                                const cells_of& share, int m,
                                                thread_flags& flags) {
    const int first = block_first(m), last = block_last(x, m), count = last - first;
    const int* btype = x.g->btype;
    const double c2 = x.c2;
    const double* hb = block_of(h, first);
    const double* fb = block_of(f, first);
    double in_buffer[kBlock];
    const double* in = upstream_faces(*x.g, s, f, first, count, in_buffer);
    const bool short_step = x.u < kMinSubstep;
    double out[kBlock];          // what each donor's outflows would move, m
    double free[kBlock];         // the water each donor may pass, m (the hand-over kept aside)
    double e_buffer[kBlock];
    const double* e = turn_block(x, s, first, count, e_buffer);
    int overdraft = 0;
    int any = 0;
    // The donors' outflows and the first test. A block without hand-over
    // keeps nothing aside (free = hc - 0, the same bits as hc): its loop
    // reads no hand-over and keeps no free water, only whether a donor is
    // limited, which is rare.
    const bool aside_none = e == kNoTurn;
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        const double moved = overland_laws::sweep_outflow(fb[i], in[i]) * c2;   // m
        const double hc = hb[i];
        double fc = hc;
        if (!aside_none) {
            fc = hc - overland_laws::kept_aside(e[i], c2);
            free[i] = fc;
        }
        const bool limited = (moved > fc) & !(kHeld && held_cell(btype, c));
        overdraft |= static_cast<int>(limited & ((hc - moved <= -kOverdraft) | short_step));
        any |= static_cast<int>(limited);
        out[i] = moved;
    }
    double* ob = block_of(share, first);
    if (any == 0) {
        for (int i = 0; i < count; ++i) ob[i] = 1.0;
    } else {
        // Some donor would pass more than it holds (rare): the shares, with
        // the same test again.
        for (int i = 0; i < count; ++i) {
            const int c = first + i;
            const double fc = aside_none ? hb[i] : free[i];
            const bool limited = (out[i] > fc) & !(kHeld && held_cell(btype, c));
            ob[i] = !limited ? 1.0 : overland_laws::limited_share(fc, out[i]);
        }
    }
    flags.overdraft |= overdraft;
}

// True when the pass takes the stiff faces of sweep s along their lines.
inline bool sweep_lines(const pass_context& x, const sweep& s) {
    return s.along_x ? x.lines : x.y_lines;
}

// G: each face scaled by its donor's share (written over the law in f);
// flags a stiff one, or, in a sweep whose lines the pass solves, writes the
// conductance of every face into k (m2/s, 0 where not stiff).
[[gnu::always_inline]] inline void stage_final_faces(const pass_context& x, const sweep& s,
                                                     const cells_of& h, const cells_of& share,
                                                     const cells_of& f, const cells_of& k_ring,
                                                     int m, thread_flags& flags) {
    const int first = block_first(m), last = block_last(x, m), count = last - first;
    const double* sc = block_of(share, first);
    const int k = own_run(*x.g, s, first);
    const block_levels l(x, s, h, first, count, k);
    double sbuf[kBlock];
    const double* sb = next_values(*x.g, s, share, first, count, sbuf, k);
    double* fb = block_of(f, first);
    if (!sweep_lines(x, s)) {
        // The scaled faces, and whether one is stiff; the faces go through a
        // block on the stack, which overlaps no array the loop reads.
        double scaled_of[kBlock];
        int any = 0;
        for (int i = 0; i < count; ++i) {
            const double law = fb[i];
            const double donor_share = law > 0.0 ? sc[i] : sb[i];
            const double scaled = law != 0.0 ? law * donor_share : law;
            any |= static_cast<int>((scaled != 0.0) &
                                    stiff_face(scaled, l.zc[i] + l.hc[i], l.zb[i] + l.hb[i], x.c2));
            scaled_of[i] = scaled;
        }
        for (int i = 0; i < count; ++i) fb[i] = scaled_of[i];
        flags.stiff |= any;
        return;
    }
    // A sweep whose lines the pass solves: the same, marking the stiff faces.
    unsigned char stiff[kBlock];   // 1 for a stiff face
    int any = 0;
    for (int i = 0; i < count; ++i) {
        const double law = fb[i];
        const double donor_share = law > 0.0 ? sc[i] : sb[i];
        const double scaled = law != 0.0 ? law * donor_share : law;
        const bool is_stiff = (scaled != 0.0) &
                              stiff_face(scaled, l.zc[i] + l.hc[i], l.zb[i] + l.hb[i], x.c2);
        stiff[i] = is_stiff ? 1 : 0;
        any |= static_cast<int>(is_stiff);
        fb[i] = scaled;
    }
    // The conductances, as the separate loops take them from the same faces
    // and levels (a stiff face against its levels gets none). Only a stiff
    // face has one (conductance gives 0 for any other), and a block holds
    // few: they are taken one by one rather than the three divisions of
    // the conductance in every face of the block.
    double* kb = block_of(k_ring, first);
    for (int i = 0; i < count; ++i) kb[i] = 0.0;
    if (any == 0) return;
    int solved = 0;
    for (int i = 0; i < count; ++i) {
        if (stiff[i] == 0) continue;
        const double kc = overland_laws::conductance(
            fb[i], (l.zc[i] + l.hc[i]) - (l.zb[i] + l.hb[i]), x.c2);
        kb[i] = kc;
        solved |= static_cast<int>(kc > 0.0);
    }
    if (s.along_x) flags.lines |= solved;
    else flags.y_lines |= solved;
}

// c2 D of the outlet's drain D (m2/s) when it drains within a line of a
// sweep from the depth `depth` (m) at the sweep's start, with that sweep's
// share of the sub-step; 0 when it does not (a dry or held outlet).
inline double outlet_coupling(const pass_context& x, double depth, double share) {
    const ade_fused_state& st = *x.st;
    if (!(depth > 0.0) || !(share > 0.0)) return 0.0;
    if (x.g->btype != nullptr && held_cell(x.g->btype, x.outlet)) return 0.0;
    const double drain = overland_laws::ade_outlet_drain(overland_power::depth_power(depth),
                                                         st.outlet_n, st.slope_root, x.g->dx);
    return x.c2 * share * drain / depth;
}

// True when the outlet lies on a line of stiff faces of a sweep (its own face
// or that of its neighbour upstream along the sweep is stiff, k the sweep's
// conductances).
inline bool outlet_on_line(const pass_context& x, const cells_of& k, bool along_x) {
    const int other = along_x ? x.outlet_left : x.outlet_above;
    return k[x.outlet] > 0.0 || (other != 0 && k[other] > 0.0);
}

// T: the lines of stiff x faces that start in block m, solved along their
// rows (stiff_faces::solve_lines, the same operations): the tridiagonal
// system of the changes of the sweep's depths, and the stiff faces from
// them, written over the faces in f. h: the depths at the sweep's start;
// w: the work of one line.
template <bool kHeld>
[[gnu::always_inline]] inline void stage_lines(const pass_context& x, const cells_of& h,
                                               const cells_of& k_ring, const cells_of& f, int m,
                                               stiff_faces::line_work& w) {
    const int first = block_first(m), last = block_last(x, m);
    const int* btype = x.g->btype;
    const double c2 = x.c2;
    const int cells = x.g->cells;
    int c = first;
    // Most blocks hold no stiff face.
    const double* kb = block_of(k_ring, first);
    int any = 0;
    for (int i = 0; i < last - first; ++i) any |= static_cast<int>(kb[i] > 0.0);
    if (any == 0) return;
    for (; c < last; ++c) {
        if (!(k_ring[c] > 0.0)) continue;
        if (c > 1 && k_ring[c - 1] > 0.0) continue;   // not the first cell of its line
        w.cell.clear();
        w.k.clear();
        int j = c;
        for (int steps = 0; steps < cells; ++steps) {
            w.cell.push_back(j);
            const double kj = j < cells ? k_ring[j] : 0.0;
            w.k.push_back(kj > 0.0 ? kj : 0.0);
            if (!(kj > 0.0)) break;
            ++j;
        }
        // The outlet's drain within its line.
        int sink_cell = 0;
        double coupling = 0.0;
        if (x.outlet != 0 && x.outlet >= c && x.outlet <= j && outlet_on_line(x, k_ring, true)) {
            coupling = outlet_coupling(x, h[x.outlet], outlet_share_of(x, true));
            if (coupling != 0.0) sink_cell = x.outlet;
        }
        const auto fixed = [btype](int ci) { return kHeld && held_cell(btype, ci); };
        const auto sink = [sink_cell, coupling](int ci) { return ci == sink_cell ? coupling : 0.0; };
        const auto rhs = [&x, &f, &h, c2, sink_cell, coupling](int ci) {
            const double up_face = ci > 1 ? f[ci - 1] : 0.0;   // 0 across no face
            double r = (up_face - f[ci] + turn_at(x, true, ci)) * c2;
            if (ci == sink_cell) r -= coupling * h[ci];
            return r;
        };
        overland_laws::solve_line(w, c2, fixed, rhs, sink, f, stiff_faces::ignore_solved);
        c = j;   // the line's last cell starts no line (its face is not stiff)
    }
}

// What the new depths of a block met (each 0 or 1).
struct block_found {
    int special = 0;   // a held cell, or a cell left below empty
    int halve = 0;     // a cell moved by more than kUpdateShare of its depth
    int hold = 0;      // (ADE-PC) an error estimate came within a quarter of its bound
    int carry = 0;     // (ADE-PC) an error estimate passed its bound
};

// U's new depths (m) of the `count` cells from `first` into out, their
// changes (m) into change: hb the depths at the sweep's start (m), in and gb
// the faces into and out of each cell and e the water turning corners
// (m3/s), hpb the predictor's depths (m; ADE-PC, else null). The outlet's
// error estimate waits for its drain.
template <bool kHeld>
[[gnu::always_inline]] inline block_found stage_new_depths(const pass_context& x, int first, int count,
                                                           const double* hb, const double* in,
                                                           const double* gb, const double* e,
                                                           const double* hpb, double* out,
                                                           double* change) {
    const ade_fused_grid& grid = *x.g;
    const double c2 = x.c2;
    block_found found;
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        const double dh = (in[i] - gb[i] + e[i]) * c2;
        const double before = hb[i];
        const double after = before + dh;
        const bool keep = kHeld && held_cell(grid.btype, c);
        const bool below_zero = after < 0.0;
        out[i] = keep ? before : (below_zero ? 0.0 : after);
        change[i] = dh;
        found.special |= static_cast<int>(keep | below_zero);
        found.halve |= static_cast<int>(!keep & (before > kTestDepth) &
                                        (std::fabs(dh) > kUpdateShare * before));
        if (hpb != nullptr) {
            // (the outlet's estimate after its drain, below)
            const double err = std::fabs(after - hpb[i]);
            const bool deep = !keep & (before > kTestDepth) & (c != x.outlet);
            found.carry |= static_cast<int>(deep & (err > kPcErrorShare * before));
            found.hold |= static_cast<int>(deep & (err > kPcHoldShare * before));
        }
    }
    return found;
}

// U's drain of the outlet, when the block from `first` to `last` holds it,
// from its new depth in out (m; hb the depths at the sweep's start and change
// their changes, m): within its line of stiff faces (k_ring, outlet_line as
// stage_depths takes them), else its share at the sweep's end; booked into
// flags for the thread's own cells (own). With k_ring, a cell left below
// empty flags the sub-step. Then (ADE-PC, hpb not null) the outlet's error
// estimate, both depths drained, into found.
template <bool kHeld>
[[gnu::always_inline]] inline void stage_outlet_drain(const pass_context& x, const sweep& s, int first,
                                                      int last, const double* hb,
                                                      const double* change, const double* hpb,
                                                      double* out, bool own, thread_flags& flags,
                                                      const cells_of* k_ring, int outlet_line,
                                                      block_found& found) {
    const ade_fused_grid& grid = *x.g;
    const int count = last - first;
    const int o = x.outlet;
    const bool outlet_here = o >= first && o < last;
    bool drained_in_line = false;   // the outlet drained within a line of the sweep
    if (k_ring != nullptr && (found.special != 0 || outlet_here)) {
        for (int i = 0; i < count; ++i) {
            const int c = first + i;
            if (!(kHeld && held_cell(grid.btype, c)) && hb[i] + change[i] < 0.0) flags.stiff = 1;
        }
        const bool on_line =
            outlet_line >= 0 ? outlet_line != 0 : outlet_on_line(x, *k_ring, s.along_x);
        if (outlet_here && on_line) {
            const double share = outlet_share_of(x, s.along_x);
            const double coupling = outlet_coupling(x, hb[o - first], share);
            if (coupling != 0.0) {
                const double applied = out[o - first];
                const double kept = applied / (1.0 + coupling);
                out[o - first] = kept;
                drained_in_line = true;
                if (own) {
                    flags.drained_here = 1;
                    flags.drained += (applied - kept) * grid.area;
                    flags.share_taken += share;
                }
            }
        }
    }
    if (outlet_here && !drained_in_line) {
        // On no line of the sweep the outlet drains its share at the sweep's
        // end, so that the other sweep's faces find it drained.
        const double applied = out[o - first];
        const double kept = drained_in_sweep(x, s, applied);
        out[o - first] = kept;
        if (own) {
            flags.drained_here = 1;
            flags.drained += (applied - kept) * grid.area;
            flags.share_taken += outlet_share_of(x, s.along_x);
        }
    }
    if (outlet_here && hpb != nullptr) {
        // (ADE-PC) The outlet's estimate of the error, both depths drained.
        const int i = o - first;
        const double before = hb[i];
        const bool keep = kHeld && held_cell(grid.btype, o);
        const double e = std::fabs(out[i] - hpb[i]);
        const bool deep = !keep & (before > kTestDepth);
        found.carry |= static_cast<int>(deep & (e > kPcErrorShare * before));
        found.hold |= static_cast<int>(deep & (e > kPcHoldShare * before));
    }
}

// U's test of the sub-step for the thread's own block from `first` (count
// cells; hb the depths at the sweep's start and change their changes, m):
// the largest excess of a cell that calls for a shorter one, and what the
// block found, into flags.
template <bool kHeld>
[[gnu::always_inline]] inline void stage_test_substep(const pass_context& x, int first, int count,
                                                      const double* hb, const double* change,
                                                      const block_found& found,
                                                      thread_flags& flags) {
    if (!x.test) return;
    if (found.halve != 0) {
        // The cells that call for a shorter sub-step (few): by how much.
        for (int i = 0; i < count; ++i) {
            const int c = first + i;
            const double before = hb[i];
            const double moved = std::fabs(change[i]);
            const bool keep = kHeld && held_cell(x.g->btype, c);
            if (keep || !(before > kTestDepth) || !(moved > kUpdateShare * before)) continue;
            const double e = moved / (kUpdateShare * before);
            if (e > flags.excess) flags.excess = e;
        }
    }
    flags.halve |= found.halve;
    flags.hold |= found.hold;
    flags.carry |= found.carry;
    flags.halve |= found.carry;
}

// U's final faces gb (m3/s) of the `count` cells from `first` into the
// sweep's output: added as volumes (m3, the sub-step u times the face) to
// q_sum, as the mean discharge over the step (m3/s), or as they are.
[[gnu::always_inline]] inline void stage_face_output(const pass_context& x, const sweep& s, int first,
                                                     int count, const double* gb) {
    const double u = x.u;
    double* q_sum = s.q_sum + first;
    switch (x.out) {
        case ade_faces_out::volumes:
            if (x.fresh) {
                double volume[kBlock];
                for (int i = 0; i < count; ++i) volume[i] = 0.0 + gb[i] * u;   // as added to a cleared sum
                write_values(x, q_sum, volume, count, x.stream);
            } else {
                for (int i = 0; i < count; ++i) q_sum[i] += gb[i] * u;
            }
            break;
        case ade_faces_out::mean: {
            // The volume the sum would reach, over the step.
            double mean[kBlock];
            const double step = x.step;
            if (x.fresh) {
                for (int i = 0; i < count; ++i) mean[i] = (0.0 + gb[i] * u) / step;
            } else {
                for (int i = 0; i < count; ++i) mean[i] = (q_sum[i] + gb[i] * u) / step;
            }
            write_values(x, s.q + first, mean, count, x.stream);
            break;
        }
        case ade_faces_out::faces:
            write_values(x, s.q + first, gb, count, x.stream);
            break;
        case ade_faces_out::none:
            break;
    }
}

// U's held cells and clips of the `count` cells from `first`, one by one:
// a held cell's exchange and the water a cell left below empty lacks (m3)
// into the state, from the depths at the sweep's start hb and their changes
// change (m).
template <bool kHeld>
[[gnu::always_inline]] inline void stage_held_and_clips(const pass_context& x, int first, int count,
                                                        const double* hb, const double* change,
                                                        thread_flags& flags) {
    const ade_fused_grid& grid = *x.g;
    const ade_fused_state& st = *x.st;
    const double area = grid.area;
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        const double dh = change[i];
        if (kHeld && held_cell(grid.btype, c)) {
            if (dh > 0.0) st.head_loss[c] += dh * area;
            else st.head_gain[c] -= dh * area;
            continue;
        }
        const double after = hb[i] + dh;
        if (after < 0.0) {
            st.clip[c] -= after * area;
            flags.clipped = 1;
        }
    }
}

// U: the new depths from the final faces g into h_new (past the caches with
// stream_new); for the thread's own cells (own) also the faces, their
// volumes, clips and held-cell exchanges. In the x sweep of a pass that
// solves lines (k_ring not null): an outlet on a line keeps the depth its
// drain within the line leaves, and a cell left below empty flags the
// sub-step. `outlet_line` (0 or 1) says whether the outlet lies on such a
// line where k_ring no longer holds the conductances; -1: k_ring tells.
template <bool kHeld>
[[gnu::always_inline]] inline void stage_depths(const pass_context& x, const sweep& s,
                                                const cells_of& h, const cells_of& g,
                                                const cells_of& h_new, int m, bool own,
                                                bool stream_new, thread_flags& flags,
                                                const cells_of* k_ring = nullptr,
                                                const cells_of* hp = nullptr,
                                                int outlet_line = -1) {
    const int first = block_first(m), last = block_last(x, m), count = last - first;
    const ade_fused_grid& grid = *x.g;
    const double* hb = block_of(h, first);
    const double* gb = block_of(g, first);
    double in_buffer[kBlock];
    const double* in = upstream_faces(grid, s, g, first, count, in_buffer);
    // The new depths go straight to h_new, unless they go past the caches:
    // then through a block on the stack.
    double out_buffer[kBlock];
    double* const out = stream_new ? out_buffer : block_of(h_new, first);
    double change[kBlock];
    const double* hpb = hp != nullptr ? block_of(*hp, first) : nullptr;
    double e_buffer[kBlock];
    const double* e = turn_block(x, s, first, count, e_buffer);
    block_found found = stage_new_depths<kHeld>(x, first, count, hb, in, gb, e, hpb, out, change);
    stage_outlet_drain<kHeld>(x, s, first, last, hb, change, hpb, out, own, flags, k_ring, outlet_line,
                              found);
    if (own && x.outlet != 0) {
        // The outlet's faces, for the share of its drain in the next sub-step.
        double* of = x.st->outlet_faces;
        const int own_cell = x.outlet;
        const int other = s.along_x ? x.outlet_left : x.outlet_above;
        const int slot = s.along_x ? 0 : 2;
        if (own_cell >= first && own_cell < last) of[slot] = gb[own_cell - first];
        if (other >= first && other < last) of[slot + 1] = gb[other - first];
    }
    if (stream_new) write_values(x, block_of(h_new, first), out_buffer, count, true);
    if (!own) return;
    stage_test_substep<kHeld>(x, first, count, hb, change, found, flags);
    stage_face_output(x, s, first, count, gb);
    if (found.special == 0) return;
    stage_held_and_clips<kHeld>(x, first, count, hb, change, flags);
}

// W (in place of U, for the y sweep of a kToFaces pass): the final faces f
// of the thread's own block m into the column array, their conductances k
// into the grid's y faces (which the sub-step writes, if at all, only after
// the lines are solved), and with h (x first) the depths at the y sweep's
// start into the column array's second half (column_depths_of). The grid's
// depths are left as the sub-step found them: the hand-over at corners of
// both sweeps is bounded by them (turn_at), so that what the x sweep takes
// out the y sweep gives back.
inline void stage_write_faces(const pass_context& x, const cells_of& f, const cells_of& k,
                              const cells_of* h, int m) {
    const int first = block_first(m), last = block_last(x, m), count = last - first;
    double* cols = x.st->columns;
    double* ky = x.st->qy;
    const double* fb = block_of(f, first);
    const double* kb = block_of(k, first);
    for (int i = 0; i < count; ++i) cols[first + i] = fb[i];
    for (int i = 0; i < count; ++i) ky[first + i] = kb[i];
    if (h != nullptr) {
        const double* hb = block_of(*h, first);
        double* out = column_depths_of(x) + first;
        for (int i = 0; i < count; ++i) out[i] = hb[i];
    }
}


// One stage of the pipeline: the blocks it covers around the thread's share
// [m0, m1) are [m0 - lo, m1 + hi); it runs `lag` blocks behind the leading one.
struct stage_span {
    int lag, lo, hi;
};

inline bool stage_block(const pass_context& x, const stage_span& sp, int k, int m0, int m1,
                        int& m) {
    m = k - sp.lag;
    return m >= m0 - sp.lo && m < m1 + sp.hi && m >= 0 && m < x.blocks;
}

// The stages of both sweeps: P, HP, R, S, G, T, U of the first, then of the
// second (P and HP for ADE-PC, T for a sweep that solves lines).
struct stage_plan {
    stage_span sweep1[7];
    stage_span sweep2[7];
    int first_lo;   // blocks before its share at which a thread's first stage starts
};
enum { kP, kHP, kR, kS, kG, kT, kU };

// The spans of a sweep's stages from that of its U (unit u: blocks to the
// neighbour along the sweep; lines: blocks a line reaches, 0 when the sweep
// solves none), each stage covering what the stages after it read: U reads
// the faces of its block and of the upstream one, and T the faces and
// conductances of its lines and of the cell before them; G reads the donor
// shares of the next block, S and R the faces and depths of the upstream
// and next one. Lags relative to U's.
void plan_sweep(int u, int lines, bool pc, stage_span* sp) {
    const stage_span& U = sp[kU];
    stage_span& T = sp[kT];
    stage_span& G = sp[kG];
    if (lines > 0) {
        T = {U.lag, U.lo + u + lines, U.hi};
        G = {T.lag - lines, T.lo + 1, T.hi + lines};
    } else {
        T = {U.lag, -1, -1};   // runs on no block
        G = {U.lag, U.lo + u, U.hi};
    }
    stage_span& S = sp[kS];
    stage_span& R = sp[kR];
    S = {G.lag - u, G.lo, G.hi + u};
    R = {S.lag, S.lo + u, S.hi};
    if (pc) {
        sp[kHP] = {R.lag - u, R.lo, R.hi + u};
        sp[kP] = {sp[kHP].lag, sp[kHP].lo + u, sp[kHP].hi};
    } else {
        sp[kHP] = {R.lag, -1, -1};
        sp[kP] = {R.lag, -1, -1};
    }
}

// The plan for sweeps of units a and b, the first (second) solving lines
// reaching lines1 (lines2) blocks, 0 for none. With `alone` the first sweep
// runs without the second (its U writes its own blocks' faces); with
// `from_faces` the first sweep runs its U only, from faces already made.
stage_plan plan_stages(int a, int b, bool pc, int lines1, int lines2, bool alone = false,
                       bool from_faces = false) {
    stage_plan pl;
    stage_span* s1 = pl.sweep1;
    stage_span* s2 = pl.sweep2;
    s2[kU] = {0, 0, 0};
    plan_sweep(b, lines2, pc, s2);
    if (alone) {
        s1[kU] = {0, 0, 0};
        plan_sweep(a, lines1, pc, s1);
        for (int i = 0; i < 7; ++i) s2[i] = s1[kU];   // the second sweep's U: the loop's end
        const int lead = pc ? s1[kP].lag : s1[kR].lag;
        for (stage_span* sp : {s1, s2})
            for (int i = 0; i < 7; ++i) sp[i].lag -= lead;
        pl.first_lo = pc ? s1[kP].lo : s1[kR].lo;
        return pl;
    }
    // The second sweep's stages read the middle depths: P, R and G of their
    // block and the next, T of its lines and the block after them, the
    // others of their block.
    stage_span& U1 = s1[kU];
    U1 = {s2[kU].lag, 0, 0};
    const auto reads = [&U1](const stage_span& st, int ahead) {
        if (st.lo < 0) return;   // a stage that does not run
        U1.lag = st.lag - ahead < U1.lag ? st.lag - ahead : U1.lag;
        U1.lo = st.lo > U1.lo ? st.lo : U1.lo;
        U1.hi = st.hi + ahead > U1.hi ? st.hi + ahead : U1.hi;
    };
    reads(s2[kP], b);
    reads(s2[kHP], 0);
    reads(s2[kR], b);
    reads(s2[kS], 0);
    reads(s2[kG], b);
    reads(s2[kT], lines2 + 1);
    reads(s2[kU], 0);
    plan_sweep(a, lines1, pc, s1);
    // Lags from the first stage's, 0.
    const int lead = from_faces ? s1[kU].lag : (pc ? s1[kP].lag : s1[kR].lag);
    for (stage_span* sp : {s1, s2})
        for (int i = 0; i < 7; ++i) sp[i].lag -= lead;
    pl.first_lo = from_faces ? s1[kU].lo : (pc ? s1[kP].lo : s1[kR].lo);
    return pl;
}

// The pipeline over the blocks [m0, m1) (a thread's share), in `work` (the
// rings and the held-back depths of one thread, per_thread doubles) and
// `line` (the work of one line of stiff x faces). Returns its flags; the
// depths of its first defer_low and last defer_high blocks wait in `later`
// (after the rings) for write_held_blocks.
template <bool kPc, bool kHeld>
[[gnu::always_inline]] inline thread_flags pipeline(const pass_context& x, const sweep& s1,
                                                    const sweep& s2, double* work,
                                                    stiff_faces::line_work& line, int ring_mask,
                                                    int m0, int m1, int defer_low,
                                                    int defer_high) {
    const int ring = ring_mask + 1;
    const cells_of grid_h{x.st->h, -1};
    const cells_of f1{work, ring_mask}, sh1{work + ring, ring_mask};
    const cells_of f2{work + 2 * ring, ring_mask}, sh2{work + 3 * ring, ring_mask};
    const cells_of h1{work + 4 * ring, ring_mask};
    const cells_of k_ring{work + 5 * ring, ring_mask};
    const cells_of ky_ring{work + 6 * ring, ring_mask};
    // ADE-PC's rings after ADE's (an ADE run holds none of them).
    const cells_of fp1{work + kRings * ring, ring_mask}, hp1{work + (kRings + 1) * ring, ring_mask};
    const cells_of fp2{work + (kRings + 2) * ring, ring_mask},
        hp2{work + (kRings + 3) * ring, ring_mask};
    double* later = work + static_cast<std::size_t>(rings_of(kPc)) * ring;
    const stage_plan& pl = *x.plan;
    const stage_span* t1 = pl.sweep1;
    const stage_span* t2 = pl.sweep2;
    const bool lines1 = x.lines && s1.along_x;
    const bool lines2 = x.lines && s2.along_x;
    const cells_of& k1 = s1.along_x ? k_ring : ky_ring;
    const cells_of& k2 = s2.along_x ? k_ring : ky_ring;
    // The parts of a sub-step that solves lines of stiff y faces: the y
    // sweep stops at its faces (and a y sweep that comes first ends the
    // pass), or the y sweep that comes first starts from them.
    const bool to_faces = x.part == kToFaces;
    const bool from_faces = x.part == kFromFaces;
    const bool second = !(to_faces && !s1.along_x);
    const cells_of col_f{x.st->columns, -1};
    const cells_of col_k{x.st->qy, -1};   // read only for its place (outlet: column_outlet)
    const int k_first = m0 - pl.first_lo;
    const int k_last = m1 - 1 + t2[kU].lag;
    thread_flags flags;
    for (int k = k_first; k <= k_last; ++k) {
        int m;
        if (!from_faces) {
            if (kPc) {
                if (stage_block(x, t1[kP], k, m0, m1, m))
                    stage_predictor(x, s1, grid_h, fp1, m, flags);
                if (stage_block(x, t1[kHP], k, m0, m1, m))
                    stage_predicted_depths<kHeld>(x, s1, grid_h, fp1, hp1, m);
            }
            if (stage_block(x, t1[kR], k, m0, m1, m))
                stage_faces<kPc>(x, s1, grid_h, hp1, fp1, f1, m);
            if (stage_block(x, t1[kS], k, m0, m1, m))
                stage_shares<kHeld>(x, s1, grid_h, f1, sh1, m, flags);
            if (stage_block(x, t1[kG], k, m0, m1, m))
                stage_final_faces(x, s1, grid_h, sh1, f1, k1, m, flags);
            if (lines1 && stage_block(x, t1[kT], k, m0, m1, m))
                stage_lines<kHeld>(x, grid_h, k_ring, f1, m, line);
        }
        if (stage_block(x, t1[kU], k, m0, m1, m)) {
            const bool own = m >= m0 && m < m1;
            if (from_faces) {
                stage_depths<kHeld>(x, s1, grid_h, col_f, h1, m, own, false, flags, &col_k,
                                    nullptr, x.column_outlet);
            } else if (!second) {
                if (own) stage_write_faces(x, f1, k1, nullptr, m);
            } else {
                stage_depths<kHeld>(x, s1, grid_h, f1, h1, m, own, false, flags,
                                    lines1 ? &k_ring : nullptr, kPc ? &hp1 : nullptr);
            }
        }
        if (!second) continue;
        if (kPc) {
            if (stage_block(x, t2[kP], k, m0, m1, m)) stage_predictor(x, s2, h1, fp2, m, flags);
            if (stage_block(x, t2[kHP], k, m0, m1, m))
                stage_predicted_depths<kHeld>(x, s2, h1, fp2, hp2, m);
        }
        if (stage_block(x, t2[kR], k, m0, m1, m)) stage_faces<kPc>(x, s2, h1, hp2, fp2, f2, m);
        if (stage_block(x, t2[kS], k, m0, m1, m)) stage_shares<kHeld>(x, s2, h1, f2, sh2, m, flags);
        if (stage_block(x, t2[kG], k, m0, m1, m))
            stage_final_faces(x, s2, h1, sh2, f2, k2, m, flags);
        if (lines2 && stage_block(x, t2[kT], k, m0, m1, m))
            stage_lines<kHeld>(x, h1, k_ring, f2, m, line);
        if (to_faces) {
            if (stage_block(x, t2[kU], k, m0, m1, m) && m >= m0 && m < m1)
                stage_write_faces(x, f2, k2, &h1, m);
            continue;
        }
        if (stage_block(x, t2[kU], k, m0, m1, m)) {
            const cells_of* kr = lines2 ? &k_ring : nullptr;
            const cells_of* hq = kPc ? &hp2 : nullptr;
            // Blocks other threads still read keep their new depths aside.
            if (m < m0 + defer_low) {
                stage_depths<kHeld>(x, s2, h1, f2, cells_of{later - static_cast<std::ptrdiff_t>(m0) * kBlock, -1},
                             m, true, false, flags, kr, hq);
            } else if (m >= m1 - defer_high) {
                const std::ptrdiff_t slot = defer_low + (m - (m1 - defer_high));
                stage_depths<kHeld>(x, s2, h1, f2,
                             cells_of{later + (slot - m) * static_cast<std::ptrdiff_t>(kBlock), -1},
                             m, true, false, flags, kr, hq);
            } else {
                // Depths into another array are only written: past the caches.
                stage_depths<kHeld>(x, s2, h1, f2, cells_of{x.h_out, -1}, m, true,
                                    x.stream && x.h_out != x.st->h, flags, kr, hq);
            }
        }
    }
#if defined(__SSE2__)
    if (x.stream) _mm_sfence();   // the stores past the caches are seen by every thread
#endif
    return flags;
}

// The first block of each of `threads` threads' shares of `blocks` blocks
// into sh.first: in proportion to the threads' speeds once each has been
// measured, else equal shares. Sizes the vectors for the thread count
// (allocates only when it changes).
void plan_shares(ade_fused_shares& sh, int threads, int blocks) {
    const std::size_t n = static_cast<std::size_t>(threads);
    if (sh.speed.size() != n) sh.speed.assign(n, 0.0);
    if (sh.seconds.size() != n) sh.seconds.assign(n, 0.0);
    if (sh.first.size() != n + 1) sh.first.assign(n + 1, 0);
    double total = 0.0;
    bool measured = true;
    for (double v : sh.speed) {
        total += v;
        measured = measured && v > 0.0;
    }
    // A thread slowed by a moment's interruption keeps a share of the blocks.
    const double least = kLeastShare * total / threads;
    double weight = 0.0;
    for (double v : sh.speed) weight += v > least ? v : least;
    double sum = 0.0;
    for (int t = 0; t < threads; ++t) {
        sh.first[static_cast<std::size_t>(t)] =
            measured ? static_cast<int>(static_cast<double>(blocks) * sum / weight + 0.5)
                     : static_cast<int>(static_cast<long long>(blocks) * t / threads);
        const double v = sh.speed[static_cast<std::size_t>(t)];
        sum += v > least ? v : least;
    }
    sh.first[static_cast<std::size_t>(threads)] = blocks;
}

// Each thread's speed from its share and its time in the sub-step just run.
void measure_shares(ade_fused_shares& sh) {
    for (std::size_t t = 0; t < sh.speed.size(); ++t) {
        const int share = sh.first[t + 1] - sh.first[t];
        if (share <= 0 || !(sh.seconds[t] > 0.0)) continue;
        const double now = share / sh.seconds[t];
        sh.speed[t] = sh.speed[t] > 0.0 ? (1.0 - kSpeedWeight) * sh.speed[t] + kSpeedWeight * now
                                        : now;
    }
}

using pipeline_function = thread_flags (*)(const pass_context&, const sweep&, const sweep&,
                                           double*, stiff_faces::line_work&, int, int, int, int,
                                           int);

template <bool kPc, bool kHeld>
thread_flags pipeline_portable(const pass_context& x, const sweep& s1, const sweep& s2,
                               double* work, stiff_faces::line_work& line, int ring_mask, int m0,
                               int m1, int defer_low, int defer_high) {
    return pipeline<kPc, kHeld>(x, s1, s2, work, line, ring_mask, m0, m1, defer_low, defer_high);
}

#if PLUVO_VECTOR_BUILDS
template <bool kPc, bool kHeld>
__attribute__((target("avx2"))) thread_flags
pipeline_avx2(const pass_context& x, const sweep& s1, const sweep& s2, double* work,
              stiff_faces::line_work& line, int ring_mask, int m0, int m1, int defer_low,
              int defer_high) {
    return pipeline<kPc, kHeld>(x, s1, s2, work, line, ring_mask, m0, m1, defer_low, defer_high);
}

// The same in 512-bit vector code: on a processor that has it the long
// chains of the face law (square root, division, the power's Newton steps)
// take half the instructions, and masks replace the blends of the branches.
template <bool kPc, bool kHeld>
__attribute__((target("avx512f,avx512dq,avx512vl,avx512bw,prefer-vector-width=512"))) thread_flags
pipeline_avx512(const pass_context& x, const sweep& s1, const sweep& s2, double* work,
                stiff_faces::line_work& line, int ring_mask, int m0, int m1, int defer_low,
                int defer_high) {
    return pipeline<kPc, kHeld>(x, s1, s2, work, line, ring_mask, m0, m1, defer_low, defer_high);
}
#endif

// The pipeline for the scheme (pc), for grids with held cells (held) and
// for the code the run takes (ade_fused_grid::kernel): 512-bit vector code,
// AVX2 code or plain code; all give the same bits.
template <bool kPc, bool kHeld>
pipeline_function pipeline_build(vector_code code) {
    return build_for<pipeline_function>(code, &pipeline_portable<kPc, kHeld>,
                                        PLUVO_VECTOR_BUILD((&pipeline_avx2<kPc, kHeld>)),
                                        PLUVO_VECTOR_BUILD((&pipeline_avx512<kPc, kHeld>)));
}

pipeline_function pipeline_for(vector_code code, bool pc, bool held) {
    if (pc) return held ? pipeline_build<true, true>(code) : pipeline_build<true, false>(code);
    return held ? pipeline_build<false, true>(code) : pipeline_build<false, false>(code);
}

}  // namespace

int ade_row_span(const int* right, const int* left, const int* below, const int* above,
                 int cells) {
    if (cells < 1 || right == nullptr || left == nullptr || below == nullptr || above == nullptr)
        return 0;
    int span = 1;
    for (int c = 1; c <= cells; ++c) {
        const int r = right[c];
        const int l = left[c];
        if (r != 0 && (r != c + 1 || r > cells || left[r] != c)) return 0;
        if (l != 0 && (l != c - 1 || right[l] != c)) return 0;
        const int b = below[c];
        if (b != 0) {
            if (b <= c || b > cells || above[b] != c) return 0;
            if (b - c > span) span = b - c;
        }
        const int t = above[c];
        if (t != 0 && (t >= c || t < 1 || below[t] != c)) return 0;
    }
    return span <= kAdeFusedMaxSpan ? span : 0;
}

void ade_block_links(const int* right, const int* below, const int* above, int cells,
                     std::vector<long long>& links) {
    const int blocks = cells / kBlock + 1;
    links.assign(static_cast<std::size_t>(blocks) * kLinkWords, 0);
    for (int m = 0; m < blocks; ++m) {
        const int first = m == 0 ? 1 : m * kBlock;
        const int last = (m + 1) * kBlock <= cells + 1 ? (m + 1) * kBlock : cells + 1;
        if (first >= last) continue;
        long long* l = &links[static_cast<std::size_t>(m) * kLinkWords];
        l[0] = run_offset(below, first, last - first);
        l[1] = run_offset(above, first, last - first);   // negative: above comes first
        for (int c = first; c < last; ++c) {
            if (right[c] == 0) continue;
            const int bit = c & (kBlock - 1);
            l[2 + bit / 64] |= static_cast<long long>(1ull << (bit % 64));
        }
    }
}

int ade_row_run(const int* right, int cells) {
    int longest = cells > 0 ? 1 : 0;
    int run = 1;
    for (int c = 1; c < cells; ++c) {
        run = right[c] == c + 1 ? run + 1 : 1;
        if (run > longest) longest = run;
    }
    return longest;
}

std::size_t ade_fused_work_size(int span, int row_run, int threads, bool pc) {
    return per_thread(span, line_blocks(row_run), pc) *
           static_cast<std::size_t>(threads > 0 ? threads : 1);
}

std::size_t ade_fused_column_size(int cells) {
    return 2 * static_cast<std::size_t>(cells > 0 ? cells + 1 : 1);
}

namespace {

// The sub-step's work over ranges of blocks, cells and lines: no threads.

// The pipeline of a sub-step and the layout of the work it runs in.
struct pass_runner {
    const sweep* s1;
    const sweep* s2;
    pipeline_function run;
    int ring_mask;
    int rings;   // rings in the work of a range (rings_of)
};

// The flags `part` joined into `acc`: the flags or-ed, the larger excess
// kept, and the outlet's drain added when `part` booked it (the blocks of
// the outlet belong to one thread in every part of a sub-step, so its drains
// add up in the sweeps' order).
inline void join_flags(thread_flags& acc, const thread_flags& part) {
    acc.overdraft |= part.overdraft;
    acc.halve |= part.halve;
    if (part.excess > acc.excess) acc.excess = part.excess;
    acc.clipped |= part.clipped;
    acc.stiff |= part.stiff;
    acc.lines |= part.lines;
    acc.y_lines |= part.y_lines;
    acc.hold |= part.hold;
    acc.carry |= part.carry;
    acc.dry |= part.dry;
    if (part.drained_here) {
        acc.drained_here = 1;
        acc.drained += part.drained;
        acc.share_taken += part.share_taken;
    }
}

// The flags of the sub-step, joined, into its verdict.
inline void add_flags(ade_fused_verdict& verdict, const thread_flags& all) {
    if (all.overdraft != 0) verdict.restart = 1;
    if (all.halve != 0) verdict.halve = 1;
    if (all.excess > verdict.excess) verdict.excess = all.excess;
    if (all.clipped != 0) verdict.clipped = 1;
    if (all.stiff != 0) verdict.stiff = 1;
    if (all.lines != 0) verdict.lines = 1;
    if (all.y_lines != 0) verdict.y_lines = 1;
    if (all.hold != 0) verdict.hold = 1;
    if (all.carry != 0) verdict.carry = 1;
    if (all.dry != 0) verdict.dry = 1;
    if (all.drained_here) {
        verdict.drained += all.drained;
        verdict.share_taken += all.share_taken;
    }
}

// Blocks at each end of a range of blocks whose new depths wait in the
// range's work until the ranges next to it have read the depths they
// replace.
struct held_back {
    int low = 0;    // blocks at the start
    int high = 0;   // blocks at the end
};

// The pipeline over the blocks [m0, m1) in `work` (per_thread doubles) and
// `line` (the work of one line), the new depths of the blocks b holds back
// kept in the work; its flags.
inline thread_flags pass_blocks(const pass_runner& r, const pass_context& x, double* work,
                                stiff_faces::line_work& line, int m0, int m1, held_back b) {
    if (m1 <= m0) return thread_flags{};
    return r.run(x, *r.s1, *r.s2, work, line, r.ring_mask, m0, m1, b.low, b.high);
}

// The depths pass_blocks held back in `work` for the blocks [m0, m1), into
// x.h_out.
void write_held_blocks(const pass_runner& r, const pass_context& x, const double* work, int m0,
                       int m1, held_back b) {
    const double* later = work + static_cast<std::size_t>(r.rings) * (r.ring_mask + 1);
    for (int m = m0; m < m0 + b.low; ++m)
        for (int c = block_first(m); c < block_last(x, m); ++c)
            x.h_out[c] = later[c - m0 * kBlock];
    for (int m = m1 - b.high; m < m1; ++m) {
        const std::ptrdiff_t slot = b.low + (m - (m1 - b.high));
        for (int c = block_first(m); c < block_last(x, m); ++c)
            x.h_out[c] = later[slot * kBlock + (c - m * kBlock)];
    }
}

// A held boundary cell of the grid (none without btype).
inline bool held_at(const ade_fused_grid& g, int c) {
    return g.btype != nullptr && held_cell(g.btype, c);
}

// The outlet's drain within its line of stiff y faces: its cell (0 none)
// and the coupling c2 D (outlet_coupling) from the depths h at the y
// sweep's start, m.
struct column_sink {
    int cell = 0;
    double coupling = 0.0;
};

inline column_sink column_sink_of(const pass_context& x, const double* h) {
    column_sink s;
    if (x.column_outlet != 0) {
        const int o = x.outlet;
        s.coupling = outlet_coupling(x, h[o], outlet_share_of(x, false));
        if (s.coupling != 0.0) s.cell = o;
    }
    return s;
}

// The lines of stiff y faces that start in the cells begin+1..end of the
// column array (faces, st.columns) and the grid's y faces (their
// conductances, st.qy), solved along their columns as the separate loops
// solve them (stiff_faces::solve_lines_range, the same operations, the
// outlet's drain within its line when x.column_outlet) from the depths h at
// the y sweep's start (m), in `w` (the work of one line). Returns 1 when a
// line it solved would leave one of its cells below empty (its inner faces
// are its own; the faces at its ends no line changes), else 0.
int solve_column_lines_range(const pass_context& x, const double* h, stiff_faces::line_work& w,
                             int begin, int end) {
    const ade_fused_grid& g = *x.g;
    const ade_fused_state& st = *x.st;
    const int cells = g.cells;
    double* q = st.columns;
    const double* k = st.qy;
    const double c2 = x.c2;
    const column_sink drain = column_sink_of(x, h);
    const int sink_cell = drain.cell;
    const double coupling = drain.coupling;
    const auto fixed = [&g](int c) { return held_at(g, c); };
    const auto rhs = [q, &g, c2, h, sink_cell, coupling, &x](int c) {
        double v = (q[g.above[c]] - q[c] + turn_at(x, false, c)) * c2;
        if (c == sink_cell) v -= coupling * h[c];
        return v;
    };
    const auto sink = [sink_cell, coupling](int c) { return c == sink_cell ? coupling : 0.0; };
    int dry = 0;
    const auto runs_dry = [q, &g, c2, h, &x, &fixed, &dry](const stiff_faces::line_work& line) {
        int own = 0;
        for (const int c : line.cell) {
            if (fixed(c)) continue;
            if (h[c] + (q[g.above[c]] - q[c] + turn_at(x, false, c)) * c2 < 0.0) own = 1;
        }
        dry |= own;
    };
    stiff_faces::solve_lines_range(stiff_faces::every_cell{cells}, cells, g.below, g.above, q, k,
                                   c2, fixed, rhs, sink, stiff_faces::ignore_solved, runs_dry, w,
                                   begin, end);
    return dry;
}

// The donor limit of the separate loops on the solved y faces (water handed
// over out of a cell kept aside), without a restart: the share of its
// outflows each cell of the blocks [m0, m1) may pass, from the depths h at
// the y sweep's start (m), into the grid's y faces (st.qy, over the
// conductances, which nothing reads after the solves).
void column_shares_range(const pass_context& x, const double* h, int m0, int m1) {
    const ade_fused_grid& g = *x.g;
    const double* q = x.st->columns;
    double* share = x.st->qy;
    const double c2 = x.c2;
    for (int m = m0; m < m1; ++m) {
        for (int c = block_first(m); c < block_last(x, m); ++c) {
            const double moved = overland_laws::sweep_outflow(q[c], q[g.above[c]]) * c2;   // m
            const double aside = overland_laws::kept_aside(turn_at(x, false, c), c2);   // m
            const double free = h[c] - aside;   // m
            double s = 1.0;
            if (!held_at(g, c) && moved > free) s = overland_laws::limited_share(free, moved);
            share[c] = s;
        }
    }
}

// The solved y faces of the cells of the blocks [m0, m1) scaled by their
// donors' shares (column_shares_range, of every block the faces reach).
void column_hold_range(const pass_context& x, int m0, int m1) {
    const int* below = x.g->below;
    double* q = x.st->columns;
    const double* share = x.st->qy;
    for (int m = m0; m < m1; ++m) {
        for (int c = block_first(m); c < block_last(x, m); ++c) {
            const double f = q[c];
            if (f > 0.0) q[c] = f * share[c];
            else if (f < 0.0) q[c] = f * share[below[c]];
        }
    }
}

// The y sweep sy's new depths of the blocks [m0, m1) from the solved y faces
// of the column array, into x.h_out from the depths at the sweep's start
// (column_depths_of, m); the flags of those blocks, the outlet's drain among
// them.
thread_flags column_depths_range(const pass_context& x, const sweep& sy, int m0, int m1) {
    const ade_fused_state& st = *x.st;
    thread_flags flags;
    const cells_of col_f{st.columns, -1};
    const cells_of col_k{st.qy, -1};   // read only for its place (x.column_outlet)
    const cells_of col_h{column_depths_of(x), -1};
    const cells_of out{x.h_out, -1};
    const bool stream = x.stream && x.h_out != st.h;
    for (int m = m0; m < m1; ++m) {
        if (x.g->btype != nullptr)
            stage_depths<true>(x, sy, col_h, col_f, out, m, true, stream, flags, &col_k, nullptr,
                               x.column_outlet);
        else
            stage_depths<false>(x, sy, col_h, col_f, out, m, true, stream, flags, &col_k, nullptr,
                                x.column_outlet);
    }
#if defined(__SSE2__)
    if (stream) _mm_sfence();
#endif
    return flags;
}

// The drivers: the threads of a sub-step's region, their shares of the
// blocks and cells, their meetings and the joins of what they found.

// How the threads share the blocks of a sub-step and where their work lies.
struct block_shares {
    ade_fused_shares* shares;   // the threads' shares by speed, or null: equal shares
    int planned;                // threads the shares were planned for
    int blocks;                 // blocks of the grid
    double* work;               // the threads' work, `stride` doubles each
    std::size_t stride;
};

// What the threads of a sub-step's region hold in common to meet and to
// join what they found.
struct substep_team {
    explicit substep_team(int parts) : found(parts), dry_parts(parts) {}
    team_barrier meet;
    ov_parallel::part_results<thread_flags> found;   // each thread's flags
    ov_parallel::part_results<int> dry_parts;   // whether each thread's column lines would leave
                                                // a cell below empty
    int used = 0;                     // threads of the region
    bool y_faces_written = false;     // the sub-step's y faces replaced the conductances
};

// Thread t of `threads` of the region: its blocks [m0, m1), its work and
// its time in its parts outside the meetings (s, kept when `timed`).
struct thread_part {
    int t;
    int threads;
    int m0;
    int m1;
    double* work;
    bool timed;
    double seconds;

    template <class Body>
    void run_timed(const Body& body) {
        const double start = timed ? ov_parallel::wall_seconds() : 0.0;
        body();
        if (timed) seconds += ov_parallel::wall_seconds() - start;
    }
};

thread_part part_of(const block_shares& s, int t, int threads) {
    thread_part p{t, threads, 0, 0, s.work + s.stride * static_cast<std::size_t>(t),
                  s.shares != nullptr && threads == s.planned, 0.0};
    if (s.shares != nullptr && threads == s.planned) {
        p.m0 = s.shares->first[static_cast<std::size_t>(t)];
        p.m1 = s.shares->first[static_cast<std::size_t>(t) + 1];
    } else {
        p.m0 = static_cast<int>(static_cast<long long>(s.blocks) * t / threads);
        p.m1 = static_cast<int>(static_cast<long long>(s.blocks) * (t + 1) / threads);
    }
    return p;
}

// The blocks a thread holds back at each end of its share when `defer`
// blocks wait: none at the ends of the grid.
inline held_back held_back_of(int defer, const thread_part& p) {
    held_back b;
    b.low = p.t > 0 ? (defer < p.m1 - p.m0 ? defer : p.m1 - p.m0) : 0;
    const int high_room = p.m1 - p.m0 - b.low;
    b.high = p.t + 1 < p.threads ? (defer < high_room ? defer : high_room) : 0;
    return b;
}

// A pass of px over the thread's blocks; with `held` blocks held back at
// each end of its share, their depths once the threads have met (every
// thread has read the depths they replace). The thread's flags of it.
thread_flags pass_in_team(const pass_runner& r, const pass_context& px, int held, thread_part& p,
                          team_barrier& meet) {
    const held_back b = held_back_of(held, p);
    thread_flags flags;
    p.run_timed([&]() {
        flags = pass_blocks(r, px, p.work, stiff_faces::this_thread_line(), p.m0, p.m1, b);
    });
    if (p.threads > 1 && held > 0) ov_parallel::meet_in_team(&meet);
    p.run_timed([&]() { write_held_blocks(r, px, p.work, p.m0, p.m1, b); });
    return flags;
}

// The lines of stiff y faces, from the depths h at the y sweep's start:
// solved, each thread those that start in its static share of the cells;
// when one would leave a cell below empty (the threads' findings joined as
// they meet after the solves), the donors held to their water again, the
// threads meeting after the shares and after the faces; then, with `depths`
// (x first, h being column_depths_of), the y sweep's new depths of the
// thread's blocks. The thread's flags of these parts (`dry` the same on every thread).
thread_flags column_lines_in_team(const pass_runner& r, const pass_context& x, const double* h,
                                  bool depths, thread_part& p, substep_team& team) {
    const ov_parallel::share cells = ov_parallel::static_share_of(x.g->cells, p.t, p.threads);
    int own_dry = 0;
    p.run_timed([&]() {
        if (cells.begin < cells.end)
            own_dry = solve_column_lines_range(x, h, stiff_faces::this_thread_line(), cells.begin,
                                               cells.end);
    });
    thread_flags flags;
    flags.dry = ov_parallel::join_in_team(team.dry_parts, &team.meet, own_dry, 0,
                                          [](int& all, int one) { all |= one; });
    if (flags.dry != 0) {
        p.run_timed([&]() { column_shares_range(x, h, p.m0, p.m1); });
        ov_parallel::meet_in_team(&team.meet);
        p.run_timed([&]() { column_hold_range(x, p.m0, p.m1); });
        ov_parallel::meet_in_team(&team.meet);
    }
    if (depths) {
        p.run_timed(
            [&]() { join_flags(flags, column_depths_range(x, *r.s2, p.m0, p.m1)); });
    }
    return flags;
}

// What every thread of a sub-step's region runs: its passes, their plans,
// the pipeline and the shares. Holds pointers into itself: not copied.
struct substep_passes {
    substep_passes() = default;
    substep_passes(const substep_passes&) = delete;
    substep_passes& operator=(const substep_passes&) = delete;
    pass_context x;      // the whole pass
    pass_context to;     // (lines of stiff y faces) up to the y faces
    pass_context from;   // (lines of stiff y faces, y first) from the y faces
    stage_plan whole, to_faces, from_faces;
    double r_block[kBlock], n_block[kBlock];   // uniform retention (m) and n (s/m^(1/3))
    sweep sx, sy;
    pass_runner runner;
    block_shares shares;
    int defer;   // blocks held back at each end of a share
    bool x_first;
};

// The parts of a sub-step that solves lines of stiff y faces, on thread p:
// up to the y faces; once every thread's flags of it are in and none leaves
// the sub-step to the separate loops, the column lines, and (y first) the
// rest of the sub-step. Joins the thread's flags into `mine`.
void column_parts_in_team(const substep_passes& sp, substep_team& team, thread_part& p,
                          thread_flags& mine) {
    const pass_context& x = sp.x;
    const ade_fused_state& st = *x.st;
    // Nothing of the grid's depths is written before the lines are solved
    // (x first, the depths at the y sweep's start go to the column array).
    join_flags(mine, pass_in_team(sp.runner, sp.to, 0, p, team.meet));
    // The column arrays and the flags of the first part, complete.
    const thread_flags first =
        ov_parallel::join_in_team(team.found, &team.meet, mine, thread_flags{}, join_flags);
    if (first.overdraft || first.stiff) return;
    // The outlet's place on a line, before the donors' shares may replace the
    // conductances.
    pass_context xc = x;
    xc.column_outlet = x.outlet != 0 && outlet_on_line(x, cells_of{st.qy, -1}, false);
    if (p.t == 0)
        team.y_faces_written = x.out == ade_faces_out::mean || x.out == ade_faces_out::faces;
    if (sp.x_first) {
        join_flags(mine,
                   column_lines_in_team(sp.runner, xc, column_depths_of(x), true, p, team));
        return;
    }
    join_flags(mine, column_lines_in_team(sp.runner, xc, st.h, false, p, team));
    pass_context xf = sp.from;
    xf.column_outlet = xc.column_outlet;
    join_flags(mine, pass_in_team(sp.runner, xf, sp.defer, p, team.meet));
}

// Thread t of `threads` of the sub-step's region: the prologue's items (a
// static share, as an OpenMP static schedule; every item is done before the
// pass reads them), then the passes; its flags into team.found.
void substep_on_thread(const substep_passes& sp, substep_team& team, int t, int threads) {
    const ade_fused_state& st = *sp.x.st;
    if (t == 0) team.used = threads;
    if (st.prologue != nullptr) {
        const ov_parallel::share items =
            ov_parallel::static_share_of(st.prologue_items, t, threads);
        ov_parallel::phase_then_meet(
            team.meet, [&]() { st.prologue(st.prologue_work, items.begin, items.end); });
    }
    thread_part p = part_of(sp.shares, t, threads);
    thread_flags mine;   // this thread's flags of the sub-step's passes
    if (!sp.x.y_lines) join_flags(mine, pass_in_team(sp.runner, sp.x, sp.defer, p, team.meet));
    else column_parts_in_team(sp, team, p, mine);
    team.found.put(t, mine);
    if (p.timed) sp.shares.shares->seconds[static_cast<std::size_t>(t)] = p.seconds;
}

// The passes of a sub-step (see ade_fused_substep) into sp, the threads'
// shares planned for a region of `parts` threads.
void plan_substep(substep_passes& sp, const ade_fused_grid& g, const ade_fused_state& st,
                  double u, bool x_first, bool pc, bool parallel, bool fresh, ade_faces_out out,
                  double step, double* new_depths, int parts) {
    pass_context& x = sp.x;
    x.g = &g;
    x.st = &st;
    x.u = u;
    x.c2 = u / g.area;
    x.test = u > kTestSubstep;
    x.fresh = fresh;
    x.out = out;
    x.step = step;
    x.stream = g.cells >= g.kernel.stream_cells;
    x.stream_out = stream_for(g.kernel.code);
    x.h_out = new_depths != nullptr ? new_depths : st.h;
    x.blocks = g.cells / kBlock + 1;
    x.r_block = nullptr;
    x.n_block = nullptr;
    if (g.uniform_rn) {
        for (int i = 0; i < kBlock; ++i) {
            sp.r_block[i] = g.r_all;
            sp.n_block[i] = g.n_all;
        }
        x.r_block = sp.r_block;
        x.n_block = sp.n_block;
    }
    // Lines are solved by ADE only.
    x.lines = st.lines && !pc;
    x.y_lines = x.lines && st.y_lines && st.columns != nullptr;
    x.part = kWhole;
    x.outlet = st.outlet >= 1 && st.outlet <= g.cells ? st.outlet : 0;
    x.outlet_left = x.outlet != 0 ? g.left[x.outlet] : 0;
    x.outlet_above = x.outlet != 0 ? g.above[x.outlet] : 0;
    x.turn = st.turn_blocks == nullptr ? nullptr : st.turn;
    x.per_c2 = 1.0 / x.c2;
    x.column_outlet = 0;
    const int lines = x.lines ? line_blocks(g.row_run) : 0;
    const int yunit = span_blocks(g.span) > 1 ? span_blocks(g.span) : 1;
    sp.sx = sweep{g.right, g.left, st.qx, st.qx_sum, 1, true};
    sp.sy = sweep{g.below, g.above, st.qy, st.qy_sum, yunit, false};
    sp.x_first = x_first;
    const sweep& s1 = x_first ? sp.sx : sp.sy;
    const sweep& s2 = x_first ? sp.sy : sp.sx;
    // Threads hold back the new depths of the blocks other threads still
    // read only when they write them over the depths being read.
    sp.defer = x.h_out == st.h ? deferred_blocks(g.span, lines) : 0;
    // On a large grid the threads share the blocks by their speed.
    ade_fused_shares* const shares =
        parallel && st.shares != nullptr && g.cells >= g.kernel.share_cells ? st.shares : nullptr;
    sp.shares = block_shares{shares, shares != nullptr ? parts : 0, x.blocks, st.work,
                             per_thread(g.span, line_blocks(g.row_run), pc)};
    if (shares != nullptr) {
        plan_shares(*shares, parts, x.blocks);
        for (double& v : shares->seconds) v = 0.0;
    }
    sp.runner = pass_runner{&s1, &s2, pipeline_for(g.kernel.code, pc, g.btype != nullptr),
                            ring_blocks(g.span, lines) * kBlock - 1, rings_of(pc)};
    // The passes of the sub-step: the whole pass; or, for lines of stiff y
    // faces, up to the y faces (writing no depths of the grid), the lines,
    // and (y first) the rest.
    sp.whole = plan_stages(s1.unit, s2.unit, pc, x_first ? lines : 0, x_first ? 0 : lines);
    sp.to_faces = x_first ? plan_stages(s1.unit, s2.unit, false, lines, 0)
                          : plan_stages(s1.unit, s2.unit, false, 0, lines, true);
    sp.from_faces = plan_stages(s1.unit, s2.unit, false, 0, lines, false, true);
    sp.to = x;
    sp.from = x;
    x.plan = &sp.whole;
    sp.to.part = kToFaces;
    sp.to.plan = &sp.to_faces;
    sp.from.part = kFromFaces;
    sp.from.plan = &sp.from_faces;
}

}  // namespace

ade_fused_verdict ade_fused_substep(const ade_fused_grid& g, const ade_fused_state& st, double u,
                                    bool x_first, bool pc, bool parallel, bool fresh,
                                    ade_faces_out out, double step, double* new_depths) {
    // One parallel region for the whole sub-step (or one part of the step's
    // held region): its threads meet at a team barrier between the parts
    // rather than being woken for each.
    const int parts = ov_parallel::region_parts(st.team, parallel);
    substep_passes sp;
    plan_substep(sp, g, st, u, x_first, pc, parallel, fresh, out, step, new_depths, parts);
    const pass_context& x = sp.x;
    // Lines of stiff y faces take the grid's y faces for their conductances
    // until the lines are solved: the outlet's two y faces, which the step
    // reads again when it restarts, are kept unless the sub-step writes its
    // faces.
    double outlet_y[2] = {0.0, 0.0};   // the outlet's bottom face and its upper neighbour's, m3/s
    if (x.y_lines) {
        st.columns[0] = 0.0;   // the face of a missing neighbour carries nothing
        st.qy[0] = 0.0;
        if (x.outlet != 0) {
            outlet_y[0] = st.qy[x.outlet];
            outlet_y[1] = st.qy[x.outlet_above];
        }
    }
    substep_team team(parts);
    run_region(st.team, parallel,
               [&](int t, int threads) { substep_on_thread(sp, team, t, threads); });
    if (sp.shares.shares != nullptr && team.used == sp.shares.planned)
        measure_shares(*sp.shares.shares);
    ade_fused_verdict verdict;
    add_flags(verdict, team.found.joined(thread_flags{}, join_flags));
    if (x.y_lines && x.outlet != 0 && !team.y_faces_written) {
        st.qy[x.outlet] = outlet_y[0];
        st.qy[x.outlet_above] = outlet_y[1];
    }
    return verdict;
}
