// Faces too stiff for an explicit sub-step, taken implicitly along lines.
//
// Where water stands almost level, or where flow concentrates, the Manning
// law answers a change of level difference without bound: dQ/d(dH) =
// Q / (2 dH) grows as the levels meet. An explicit face then carries the
// levels past each other, and the water sloshes. A face of cell c towards
// its neighbour b is stiff in a sub-step of u seconds when it would move more
// than kStiffShare of the two cells' level difference:
//
//     |Q| u / dx^2 > kStiffShare |H_c - H_b|      (Q m3/s, u s, dx m, H m)
//
// (with four faces within the share, a cell's new level is a weighted mean of
// its own and its neighbours' levels). A stiff face is taken implicitly in the
// levels: with the changes d (m) of the sub-step's depths,
//
//     Q' = Q + G (d_c - d_b),                     G in m2/s,
//
// G chosen so that a face alone between two cells moves their level
// difference as the Manning law does over the sub-step. With
// a = |Q| u / (dx^2 |dH|) (> kStiffShare for a stiff face), the law
// Q ~ dH^(1/2) closes a level difference dH to dH (1 - a)^2 within the
// sub-step when a < 1, and wholly when a >= 1 (the levels meet and the flow
// stops); the linear face of the two cells gives that for
//
//     G = g(a) Q / dH,  g = 1 / (2 (2 - a)) for a <= 1,  (2a - 1) / (2a) above,
//
// between 0.29 (a = 0.25) and 1 (a without bound: the levels meet). A
// conductance from the levels at the start alone (g = 1) would hold the flow
// back while the levels close; one from the slope of the law alone (g = 1/2)
// would carry them past each other for a > 1.
//
// Along a line of cells joined by stiff faces of one direction (a row for x,
// a column for y) the changes solve a tridiagonal system,
//
//     d_i - c2 (Q'_up - Q'_own) = c2 (explicit faces of cell i),  c2 = u / dx^2,
//
// diagonally dominant, solved exactly for each line (Thomas algorithm). The
// faces that are not stiff stay explicit and enter its right-hand side. So a
// stiff face never carries its levels past each other by itself whatever the
// sub-step, nothing is held back at steady state (Q' = Q when no level
// changes), and the depths updated from the faces Q' carry the solved
// changes: the water is conserved.
// Cells that keep their depth in the sub-step (held boundary cells, lake
// cells) enter a line with no change of their own. A cell may also lose
// water in proportion to its depth within the line (the outlet's drain,
// linearised): its row then gains that coupling on its diagonal.
//
// The functions here take a range of the cells of a loop and know no threads:
// the conductances are computed per face (each cell writes its own), and a
// line is solved by the range that holds its first cell; a cell lies on one
// line of a direction only, so every face is written by one range, and the
// lines are solved in the same order of operations however the cells are
// shared. The loops of a parallel region over them are in
// overland/parallel/stiff_lines.h.
#pragma once
#include <cmath>
#include <vector>

#include "overland/laws/line_solve.h"
#include "overland/laws/stiffness.h"

namespace stiff_faces {

// The laws of overland/laws/stiffness.h and line_solve.h under the names the
// sweeps use.
using overland_laws::conductance;
using overland_laws::kMostCoupling;
using overland_laws::kStiffShare;
using overland_laws::line_work;
using overland_laws::turned;

// No sink anywhere.
inline double no_sink(int) {
    return 0.0;
}

// Nothing to do with the solved changes.
inline void ignore_solved(int, double) {}

// Nothing to do once a line is solved.
inline void ignore_line(const line_work&) {}

// Every cell 1..n, every face (solve_lines, find_stiff).
struct every_cell {
    int n = 0;
    int count() const { return n; }
    int cell(int i) const { return i + 1; }
    bool face(int, int) const { return true; }
};

// Solves the lines of one direction whose first cell is cells.cell(at) for
// `at` in [begin, end) and replaces their stiff faces.
//   cells:  the cells of the solve (count(), cell(i) in ascending order,
//           face(c, b) true for a face of the solve; every_cell for all)
//   n:      cells 1..n of the grid
//   next:   neighbour across each cell's own face of the direction (0 none)
//   up:     neighbour across its upstream face (the cell whose own face leads here)
//   q:      face discharges of the direction, m3/s, each cell's own face; the
//           stiff ones are replaced
//   k:      conductance of each cell's own face (m2/s), 0 where not stiff; read
//           only for the faces of the solve
//   c2:     sub-step / cell area, s/m2
//   fixed:  fixed(c) true for a cell that keeps its depth in the sub-step
//   rhs:    rhs(c), the depth change of cell c from the explicit faces, m
//           (the stiff faces at their explicit values included)
//   sink:   sink(c), c2 D for a cell that loses D (h + d) (m3/s) in the
//           sub-step, D in m2/s (rhs(c) then holds -c2 D h); 0 for others
//   solved: solved(c, d), told the change d (m) of every cell of a line
//   line_done: line_done(w) with the line_work w of each line once its faces
//           are replaced (w.cell its cells in order)
//   w:      work of the line (its cells and conductances; any contents)
template <class Cells, class Fixed, class Rhs, class Sink, class Solved, class Done>
void solve_lines_range(const Cells& cells, int n, const int* next, const int* up, double* q,
                       const double* k, double c2, const Fixed& fixed, const Rhs& rhs,
                       const Sink& sink, const Solved& solved, const Done& line_done,
                       line_work& w, int begin, int end) {
    for (int at = begin; at < end; ++at) {
        const int c = cells.cell(at);
        if (!(k[c] > 0.0)) continue;
        const int u = up[c];
        if (u != 0 && cells.face(u, c) && k[u] > 0.0) continue;   // not the first cell of its line
        w.cell.clear();
        w.k.clear();
        // The cells of the line: along the stiff faces, and the cell the last
        // one leads to (at most n cells).
        int j = c;
        for (int steps = 0; steps < n; ++steps) {
            w.cell.push_back(j);
            const double kj = j != 0 && next[j] != 0 && cells.face(j, next[j]) ? k[j] : 0.0;
            w.k.push_back(kj > 0.0 ? kj : 0.0);
            if (!(kj > 0.0)) break;
            j = next[j];
        }
        overland_laws::solve_line(w, c2, fixed, rhs, sink, q, solved);
        line_done(static_cast<const line_work&>(w));

    }
}

// Conductances of the faces of one direction of the cells cells.cell(i), i
// in [begin, end), into k (m2/s, 0 where not stiff or not a face of the
// solve); true when some face is stiff.
//   rise(c, b): the water level of cell c above that of its neighbour b, m
template <class Cells, class Rise>
bool find_stiff_range(const Cells& cells, const int* next, const double* q, double* k, double c2,
                      const Rise& rise, int begin, int end) {
    int own = 0;
    for (int i = begin; i < end; ++i) {
        const int c = cells.cell(i);
        const int b = next[c];
        const double qc = q[c];
        double kc = 0.0;
        if (b != 0 && qc != 0.0 && cells.face(c, b)) kc = conductance(qc, rise(c, b), c2);
        k[c] = kc;
        own |= static_cast<int>(kc > 0.0);
    }
    return own != 0;
}

}  // namespace stiff_faces
