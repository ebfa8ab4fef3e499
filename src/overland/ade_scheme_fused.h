// One ADE or ADE-PC sub-step (both sweeps) in a single pass over the cells,
// for grids numbered row by row without dikes, wetlands, snow or lakes.
//
// The separate loops of a sweep (faces, donor limit, stiff faces, depths) read
// the ground, retention, roughness and neighbour arrays twice per sub-step
// and write every face and depth to memory between them; on a large grid the
// sub-step is then limited by memory traffic, not by arithmetic. Here every
// thread walks its own share of the cells in blocks and carries each block
// through all the stages of both sweeps while the rows around it are still in
// cache: the intermediate faces, donor shares and depths live in short rings
// of a few rows, and only the final depths and the faces or step volumes
// the step needs are written. The stages are the same operations in the same order as the
// separate loops, so the depths and faces carry the same bits.
//
// The donor limit is applied at every face rather than only in sub-steps
// where some face calls for it: a donor share is 1 wherever it was not called
// for, so this gives the bits of the separate loops, except that a donor
// whose two outflows each stay within half its water but together exceed it
// by rounding is held to its water here too. A stiff face (one that would
// move more than a quarter of its two cells' level difference) is taken
// implicitly along its row when the pass is asked to solve lines (ADE, after
// a step whose stiff faces all lay along lines): each row's line of stiff x
// faces is solved as the separate loops solve it, in the same operations,
// with the outlet's drain within its line. A line of stiff y faces (a
// valley floor running north-south) may span more rows than the pass holds
// in its rings, so after a step that met such lines the pass runs in three
// parts: the cells up to the final y faces (and, x first, the whole x sweep
// before them), writing the y faces to a whole-grid array, their
// conductances to the grid's y faces and (x first) the depths at the y
// sweep's start to a second whole-grid array (the grid's depths, from which
// both sweeps bound the water they hand over at corners, stay those of the
// sub-step's start); the lines of stiff y faces,
// each column's solved by one thread; then the y sweep's depths (and, y
// first, the whole x sweep after them); when the solved y faces would leave
// a cell of a line below empty, the donors' outflows are held to their water
// again between the lines and the depths, as the separate loops hold them.
// Any other stiff face (along y in a pass not asked for them, a predictor
// face, or in a pass that does not solve lines), or a line of x faces whose
// solved faces would leave a cell below empty, flags the sub-step, for the
// separate loops to take it. Under ADE
// the sweeps hand over the water turning corners (overland/corner_turn.h)
// as the separate loops do: in the donor limit, the lines and the depths.
//
// Threads: a thread also computes the rows next to its share (from the depths
// at the start of the sub-step, as their owner does) and, when the new
// depths replace the ones being read, writes its first and last rows only
// after every thread has passed them, so each thread writes only its own
// cells and the bits do not depend on the thread count. A sub-step is one
// parallel region whatever its parts: its threads meet at a team barrier
// (core/team_barrier.h) between the parts rather than being woken afresh for
// each.
#pragma once
#include <cstddef>
#include <vector>

#include "overland/kernel_options.h"

class held_team;

// Read-only arrays of the grid (1-based cells, slot 0 unused).
struct ade_fused_grid {
    const double* z = nullptr;      // ground elevation, m
    const double* r = nullptr;      // retention depth, m
    const double* n = nullptr;      // Manning n, s/m^(1/3)
    bool uniform_rn = false;        // every cell holds the retention r_all and the n n_all (the
                                    // arrays hold them too): the pass reads neither array
    double r_all = 0.0;             // the retention depth of every cell when uniform_rn, m
    double n_all = 0.0;             // the Manning n of every cell when uniform_rn, s/m^(1/3)
    const int* right = nullptr;     // neighbour to the right (0 none)
    const int* left = nullptr;      // neighbour to the left (0 none)
    const int* below = nullptr;     // neighbour below (0 none)
    const int* above = nullptr;     // neighbour above (0 none)
    const int* btype = nullptr;     // overland boundary type per cell, or null when no cell is held
    double dx = 0.0;                // cell size, m
    double inv_dx = 0.0;            // 1 / cell size, 1/m
    double area = 0.0;              // cell area, m2
    int cells = 0;                  // number of cells
    int span = 0;                   // largest below - cell, cells (ade_row_span)
    int row_run = 0;                // longest run of cells joined by right links, cells
                                    // (ade_row_run); bounds a line of stiff x faces
    const long long* links = nullptr;   // the links of each block (ade_block_links)
    overland_kernel_options kernel;     // the run's machine code, stores past the caches
                                        // and shares by speed
};

// How the threads of a parallel sub-step share the blocks of cells, kept from
// sub-step to sub-step. A thread on a processor that shares its physical
// core with other work (a virtual machine's, say) runs at about half speed,
// and a sub-step waits for its slowest thread; so each thread takes a share
// in proportion to the blocks per second it ran in the sub-steps before.
// Each thread still writes only its own cells, and the depths and faces do
// not depend on where the shares end.
struct ade_fused_shares {
    std::vector<double> speed;     // blocks per second of each thread, smoothed over the
                                   // sub-steps before, 1/s; 0 while not measured
    std::vector<double> seconds;   // each thread's time of its share in the last sub-step, s
    std::vector<int> first;        // first block of each thread's share; one more entry: the end
};

// Arrays the sub-step updates (1-based cells).
struct ade_fused_state {
    double* h = nullptr;            // depths, updated in place, m
    double* qx = nullptr;           // right-face discharges, m3/s (see ade_faces_out)
    double* qy = nullptr;           // bottom-face discharges, m3/s (see ade_faces_out); with
                                    // y_lines also the stiff y faces' conductances (m2/s)
                                    // and the donors' shares (0..1) until the lines are
                                    // solved: a sub-step that does not write its y faces
                                    // keeps only the outlet's two (with an outlet)
    double* qx_sum = nullptr;       // right-face volumes of the step so far, m3
    double* qy_sum = nullptr;       // bottom-face volumes of the step so far, m3
    double* clip = nullptr;         // water created by a clip in the step, m3 (added to)
    double* head_gain = nullptr;    // water given by a held boundary cell, m3 (with btype)
    double* head_loss = nullptr;    // water taken by a held boundary cell, m3 (with btype)
    double* work = nullptr;         // ade_fused_work_size doubles of rings
    bool lines = false;             // stiff x faces are solved along their rows (ADE only);
                                    // else any stiff face flags the sub-step
    bool y_lines = false;           // with lines: stiff y faces are solved along their
                                    // columns too, in three parts (needs `columns`)
    double* columns = nullptr;      // with y_lines: ade_fused_column_size doubles: the y
                                    // faces of cells 0..cells, m3/s, then (x first) the
                                    // depths at the y sweep's start of cells 0..cells, m
    int outlet = 0;                 // the outlet cell when it drains over its slope, else 0:
                                    // each sweep drains its share of the sub-step's drain,
                                    // within its line when the outlet lies on one, else at
                                    // the sweep's end (ADE-PC's predictor too)
    double outlet_share = 0.0;      // share of the sub-step's outlet drain the x sweep takes,
                                    // 0..1 (the y sweep takes the rest)
    double outlet_n = 0.0;          // Manning n of the outlet cell, s/m^(1/3)
    double slope_root = 0.0;        // sqrt(outlet slope)
    double* outlet_faces = nullptr; // with an outlet: its final faces of the sub-step, m3/s:
                                    // right, that of its left neighbour (0 none), bottom,
                                    // that of its upper neighbour (0 none)
    ade_fused_shares* shares = nullptr;   // the threads' shares on a large grid, or null: equal
                                          // shares (updated by each parallel sub-step)
    const double* turn = nullptr;   // (ADE) per cell: the water turning a corner, m3/s, which
                                    // the sweeps hand over (overland/corner_turn.h); null: none
    const unsigned char* turn_blocks = nullptr;   // with turn: its ade_turn_blocks
    // Work the threads of the sub-step's region share before its pass, or
    // null: prologue(prologue_work, first, last) for items [first, last) of
    // prologue_items, each thread a static share of them (the hand-over of a
    // step's first sub-step, found without a region of its own). Each item
    // writes only its own data, and all are done before the pass reads.
    void (*prologue)(const void* work, int first, int last) = nullptr;
    const void* prologue_work = nullptr;
    int prologue_items = 0;
    // The threads of the step's parallel region held across its sub-steps
    // (core/team_barrier.h), or null: each parallel sub-step opens a region
    // of its own. With a team, the sub-step is called from its lead and run
    // as one of its parts.
    held_team* team = nullptr;
};

struct ade_fused_verdict {
    int restart = 0;   // a donor overdrew by more than the limit: restart the step
    int halve = 0;     // a depth changed by more than half: shorten the next sub-step
    double excess = 0.0;   // with halve: the largest such change, in halves of the cell's depth
                           // before the sweep (above 1); 0 when only ADE-PC's error estimate
                           // calls for it
    int clipped = 0;   // a depth was raised to zero (booked in clip)
    int stiff = 0;     // a face is stiff (overland/stiff_faces.h) that this pass does not solve,
                       // or a solved line of x faces leaves a cell below empty: the sub-step is
                       // to be taken by the separate loops; its results are not used
    int lines = 0;     // stiff x faces were solved along their rows
    int y_lines = 0;   // stiff y faces were solved along their columns
    int dry = 0;       // the solved y faces would have left a cell of a line below empty: the
                       // donors were held to their water again
    int hold = 0;      // (ADE-PC) some cell's error estimate came within a quarter of its bound
    int carry = 0;     // (ADE-PC) some cell's error estimate passed its bound (halve comes with it)
    double drained = 0.0;       // water the outlet drained within its sweeps, m3
    double share_taken = 0.0;   // share of the sub-step's outlet drain that took, 0..1
};

// What a sub-step keeps of its final faces. Faces that nothing reads later
// are not written: on a large grid each array written costs as much memory
// traffic as one read.
enum class ade_faces_out {
    volumes,   // a sub-step before the last of a step whose faces end as its
               // mean: u x face into the face volumes (set when fresh, else
               // added to), m3; the discharges are not written
    mean,      // the last sub-step of such a step: the step's mean discharge,
               // (volumes + u x face) / step, into qx / qy (m3/s), the same
               // bits as summing the volumes and dividing afterwards; the
               // volumes are not written
    faces,     // the last sub-step of a step that ends with the faces of its
               // last sweep: the faces into qx / qy (m3/s)
    none,      // a sub-step before the last of such a step: nothing
};

// Largest distance (cells) from a cell to the cell below it when the
// neighbour arrays number the cells row by row (right = cell + 1, left =
// cell - 1, above and below each other's inverse, below after the cell, the
// right and left links each other's inverse), else 0. It is at most
// kAdeFusedMaxSpan for the fused pass to take the grid; 0 also when it is
// larger. A grid of one row gives 1.
constexpr int kAdeFusedMaxSpan = 16384;
int ade_row_span(const int* right, const int* left, const int* below, const int* above,
                 int cells);

// Longest run of cells joined by right links (cells; 0 without cells).
int ade_row_run(const int* right, int cells);

// The links of the grid by block of cells, so that the pass reads four
// numbers per block rather than three links per cell: for each block the
// offset of the cells below when every cell of it has one that far (else
// 0), the same (negative) for the cells above, and two words whose bits
// (cell number modulo the block) mark the cells with a right neighbour. Sized and filled
// from the neighbour arrays of a grid numbered row by row.
void ade_block_links(const int* right, const int* below, const int* above, int cells,
                     std::vector<long long>& links);

// Cells of a block of the pass: ade_fused_state::turn_blocks holds, for the
// cells (m kAdeTurnBlock .. (m + 1) kAdeTurnBlock - 1) of each block m, 1 when
// some of them turns water (turn not 0), else 0. Blocks without such a cell
// take no hand-over and read no turning water.
constexpr int kAdeTurnBlock = 128;

// Doubles of work the fused pass needs with `threads` threads for a row span
// and a longest row run (cells), solving lines or not, under ADE-PC (pc) or
// ADE.
std::size_t ade_fused_work_size(int span, int row_run, int threads, bool pc);

// Doubles of the whole-grid arrays (ade_fused_state::columns) of a pass that
// solves lines of stiff y faces, for a grid of `cells` cells.
std::size_t ade_fused_column_size(int cells);

// One sub-step of u seconds (s) over both sweeps, x first when x_first,
// ADE-PC when pc, on the threads of a parallel region when parallel (at most
// the threads the work was sized for). The faces are kept as `out` says, for
// a step of `step` seconds (s; used by ade_faces_out::mean); with `fresh`
// (the first sub-step of a step) the face volumes are set rather than added
// to. With `new_depths` (not null, cells 1..cells) the new depths go there
// (m) and st.h keeps the depths before the sub-step, so that the step can
// restart from them: writing another array in place of copying the depths
// aside saves a read and a write of every depth; the caller then takes
// new_depths as the depths. Else they replace st.h.
ade_fused_verdict ade_fused_substep(const ade_fused_grid& g, const ade_fused_state& st, double u,
                                    bool x_first, bool pc, bool parallel, bool fresh,
                                    ade_faces_out out, double step, double* new_depths);
