// The loops of a parallel region over the stiff faces of a sweep
// (overland/stiff_faces.h): the conductances of a direction and the solve of
// its lines, each thread on its static share of the cells, the threads
// meeting after them.
//
// Each is called by every thread of the enclosing parallel region in the
// same order, or on one thread outside a region. `meet` is how the threads
// meet at the end: the region's barrier by default, or a caller's own (such
// as a team_barrier's wait).
#pragma once
#include "overland/parallel/team_loops.h"
#include "overland/stiff_faces.h"

namespace stiff_faces {

// Work of one thread along one line.
inline line_work& this_thread_line() {
    static thread_local line_work w;
    return w;
}

// The barrier of the enclosing parallel region.
struct omp_meet {
    void operator()() const { ov_parallel::meet_in_team(); }
};

// Solves every line of one direction (solve_lines_range) over the cells of
// `cells`, each thread the lines that start in its share, then meets.
template <class Cells, class Fixed, class Rhs, class Sink, class Solved, class Done,
          class Meet = omp_meet>
void solve_lines_then(const Cells& cells, int n, const int* next, const int* up, double* q,
                      const double* k, double c2, const Fixed& fixed, const Rhs& rhs,
                      const Sink& sink, const Solved& solved, const Done& line_done,
                      const Meet& meet = Meet()) {
    ov_parallel::static_in_team_nowait(cells.count(), [&](int begin, int end) {
        solve_lines_range(cells, n, next, up, q, k, c2, fixed, rhs, sink, solved, line_done,
                          this_thread_line(), begin, end);
    });
    meet();
}

template <class Cells, class Fixed, class Rhs, class Sink, class Solved>
void solve_lines_over(const Cells& cells, int n, const int* next, const int* up, double* q,
                      const double* k, double c2, const Fixed& fixed, const Rhs& rhs,
                      const Sink& sink, const Solved& solved) {
    solve_lines_then(cells, n, next, up, q, k, c2, fixed, rhs, sink, solved, ignore_line);
}

template <class Fixed, class Rhs, class Sink, class Solved>
void solve_lines(int n, const int* next, const int* up, double* q, const double* k, double c2,
                 const Fixed& fixed, const Rhs& rhs, const Sink& sink, const Solved& solved) {
    solve_lines_over(every_cell{n}, n, next, up, q, k, c2, fixed, rhs, sink, solved);
}

// The conductances of one direction over the calling thread's static share
// of the cells of `cells` (find_stiff_range); whether some face of that
// share is stiff. The threads do not meet.
template <class Cells, class Rise>
bool find_stiff_share(const Cells& cells, const int* next, const double* q, double* k, double c2,
                      const Rise& rise) {
    bool own = false;
    ov_parallel::static_in_team_nowait(cells.count(), [&](int begin, int end) {
        own = find_stiff_range(cells, next, q, k, c2, rise, begin, end);
    });
    return own;
}

// The conductances of one direction over the cells of `cells`
// (find_stiff_range), then the threads meet; true on every thread when some
// face is stiff (`shared` is a flag of the region, 0 on entry).
template <class Cells, class Rise, class Meet = omp_meet>
bool find_stiff_over(const Cells& cells, const int* next, const double* q, double* k, double c2,
                     const Rise& rise, int& shared, const Meet& meet = Meet()) {
    bool own = false;
    ov_parallel::static_in_team_nowait(cells.count(), [&](int begin, int end) {
        own = find_stiff_range(cells, next, q, k, c2, rise, begin, end);
    });
    raise_shared_flag(shared, static_cast<int>(own));
    meet();
    return shared != 0;
}

template <class Rise, class Meet = omp_meet>
bool find_stiff(int n, const int* next, const double* q, double* k, double c2, const Rise& rise,
                int& shared, const Meet& meet = Meet()) {
    return find_stiff_over(every_cell{n}, next, q, k, c2, rise, shared, meet);
}

}  // namespace stiff_faces
