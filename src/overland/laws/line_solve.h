// The solve of one line of stiff faces (overland/stiff_faces.h derives the
// system): the changes d (m) of the depths of the line's cells in a sub-step
// from the tridiagonal system
//
//     (1 + a + e + s) d_i - a d_(i-1) - e d_(i+1) = rhs_i,
//
// a = c2 K_(i-1), e = c2 K_i (K the conductances of the line's faces, m2/s,
// c2 = u / dx^2 in s/m2), s a cell's linearised sink (c2 D); a fixed cell's
// row is d_i = 0. Thomas algorithm, exact for a diagonally dominant system;
// then each stiff face of the line gains K_i (d_i - d_(i+1)). One order of
// operations for every caller, so that they give the same bits.
#pragma once
#include <cstddef>
#include <vector>

namespace overland_laws {

// One line: its cells in order and, per cell, the conductance of its face to
// the next cell of the line and the elimination's factors.
struct line_work {
    std::vector<int> cell;
    std::vector<double> k;   // conductance of the face from this cell to the next, m2/s
    std::vector<double> g;   // elimination factor of the next cell's change
    std::vector<double> p;   // eliminated right-hand side, m
};

// Solves the line w (cell and k filled) in a sub-step of c2 = u / dx^2
// (s/m2) and adds each stiff face's implicit part to q[cell] (m3/s; q any
// array or view indexed by cell that gives a double&).
//   fixed(c): true for a cell that keeps its depth in the sub-step
//   rhs(c):   the depth change of cell c from the explicit faces, m
//   sink(c):  c2 D for a cell that loses D (h + d) (m3/s), D in m2/s; else 0
//   solved(c, d): told the change d (m) of every cell, last cell first
template <class Fixed, class Rhs, class Sink, class Faces, class Solved>
inline void solve_line(line_work& w, double c2, const Fixed& fixed, const Rhs& rhs,
                       const Sink& sink, Faces&& q, const Solved& solved) {
    const std::size_t m = w.cell.size();
    w.g.resize(m);
    w.p.resize(m);
    // Forward elimination.
    double g_before = 0.0;
    double p_before = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        const int ci = w.cell[i];
        double g = 0.0;
        double p = 0.0;
        if (!fixed(ci)) {
            const double a = i > 0 ? c2 * w.k[i - 1] : 0.0;
            const double e = c2 * w.k[i];
            const double den = (1.0 + a + e + sink(ci)) - a * g_before;
            g = e / den;
            p = (rhs(ci) + a * p_before) / den;
        }
        w.g[i] = g;
        w.p[i] = p;
        g_before = g;
        p_before = p;
    }
    // Back substitution, and the faces from the changes.
    double d_next = 0.0;
    for (std::size_t i = m; i-- > 0;) {
        const double d = w.p[i] + w.g[i] * d_next;
        if (i + 1 < m) q[w.cell[i]] += w.k[i] * (d - d_next);
        solved(w.cell[i], d);
        d_next = d;
    }
}

}  // namespace overland_laws
