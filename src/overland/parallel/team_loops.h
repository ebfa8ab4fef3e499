// How the overland schemes share their loops among threads: the only place
// in the overland room, with the drivers of the ADE sweeps and the one pass,
// where a worksharing loop, a barrier or a thread number is written.
//
// A physics function takes a range [begin, end) of the items of a loop
// (cells, faces, rows, lines, tiles: indices into the loop, not cell numbers)
// and knows no threads; these drivers give each thread of the enclosing
// parallel region its share of the range and make the threads meet where the
// physics needs every write of a loop before the next reads it.
//
// The schedule is static everywhere: thread t of T takes the t-th of T
// consecutive blocks, the first (count mod T) of them one item longer (the
// blocks of an OpenMP static schedule). Every item writes only its own cell
// or face, so results do not depend on the blocks; the counts that threads
// add up are whole numbers, whatever order they come in.
//
// Functions named *_in_team are called by every thread of the enclosing
// parallel region, in the same order (or on one thread outside a region);
// the others open a region of their own.
#pragma once
#include <omp.h>

#include <cassert>
#include <climits>
#include <cstddef>
#include <vector>

#include "core/parallel.h"
#include "core/team_barrier.h"

namespace ov_parallel {

// Items [begin, end) of a loop.
struct share {
    int begin = 0;   // first item
    int end = 0;     // one past the last item
};

// Share of thread t of a team of `threads` in the static schedule of a loop
// of `count` items.
inline share static_share_of(int count, int t, int threads) {
    const int q = count / threads;
    const int extra = count % threads;   // threads with one item more
    if (t < extra) return share{t * (q + 1), t * (q + 1) + q + 1};
    const int b = t * q + extra;
    return share{b, b + q};
}

// Share of the calling thread in the static schedule of a loop of `count`
// items (the whole loop outside a parallel region).
inline share static_share(int count) {
    return static_share_of(count, omp_get_thread_num(), omp_get_num_threads());
}

// Every thread of the region meets the others here; memory written before
// by any thread is seen by all after it.
inline void meet_in_team() {
    // The others of a held team wait for the lead's next part, not here.
    assert(!held_team_lead_between_parts() && "the lead of a held team met a barrier between parts");
#pragma omp barrier
}

// body(begin, end) on the calling thread's static share of [0, count); no
// meeting after it.
template <class Body>
inline void static_in_team_nowait(int count, const Body& body) {
    const share s = static_share(count);
    if (s.begin < s.end) body(s.begin, s.end);
}

// body(begin, end) on the calling thread's static share of [0, count); the
// threads meet after it.
template <class Body>
inline void static_in_team(int count, const Body& body) {
    static_in_team_nowait(count, body);
    meet_in_team();
}

// Whether any thread's body(begin, end) over its static share of [0, count)
// returned true; `flag` is a flag of the region, 0 on entry, that the
// threads raise; they meet before reading it, so the answer is the same on
// every thread.
template <class Body>
inline bool any_static_in_team(int count, int& flag, const Body& body) {
    const share s = static_share(count);
    const bool own = s.begin < s.end && body(s.begin, s.end);
    raise_shared_flag(flag, static_cast<int>(own));
    meet_in_team();
    return flag != 0;
}

// Raises `flag`, a flag of the region, when `own` is set on this thread, and
// meets the others; then the flag is the same on every thread.
inline bool any_in_team(int& flag, bool own) {
    raise_shared_flag(flag, static_cast<int>(own));
    meet_in_team();
    return flag != 0;
}

// Counts over a loop: body(begin, end, own) adds this thread's counts of its
// static share of [0, count) into own[0..N); the threads add them into
// total[0..N) (whole numbers: any order gives the same) and meet.
template <int N, class Body>
inline void count_static_in_team(int count, int* total, const Body& body) {
    int own[N] = {};
    static_in_team_nowait(count, [&](int b, int e) { body(b, e, own); });
    for (int i = 0; i < N; ++i) {
        if (own[i] != 0) {
#pragma omp atomic update
            total[i] += own[i];
        }
    }
    meet_in_team();
}

// Every thread of the region meets the others at `meet` when there is one
// (core/team_barrier.h), else at the region's barrier.
inline void meet_in_team(team_barrier* meet) {
    if (meet != nullptr) meet->wait();
    else meet_in_team();
}

// static_in_team, the threads meeting at `meet` (as meet_in_team(meet)).
template <class Body>
inline void static_in_team(team_barrier* meet, int count, const Body& body) {
    static_in_team_nowait(count, body);
    meet_in_team(meet);
}

// any_static_in_team, the threads meeting at `meet` (as meet_in_team(meet)).
template <class Body>
inline bool any_static_in_team(team_barrier* meet, int count, int& flag, const Body& body) {
    const share s = static_share(count);
    const bool own = s.begin < s.end && body(s.begin, s.end);
    raise_shared_flag(flag, static_cast<int>(own));
    meet_in_team(meet);
    return flag != 0;
}

// body() on one thread of the region; the others go on without waiting.
template <class Body>
inline void one_in_team_nowait(const Body& body) {
    assert(!held_team_lead_between_parts() && "the lead of a held team shared a loop between parts");
#pragma omp single nowait
    body();
}

// body() on one thread of the region while the others wait for it at its end.
template <class Body>
inline void one_in_team(const Body& body) {
    assert(!held_team_lead_between_parts() && "the lead of a held team shared a loop between parts");
#pragma omp single
    body();
}

// body() on every thread of a parallel region of its own when `parallel`,
// else on the calling thread alone.
template <class Body>
inline void region(bool parallel, const Body& body) {
#pragma omp parallel if (parallel)
    body();
}

// part(t, threads) on every thread t of a region of its own of `threads`
// threads when `parallel`, else part(0, 1) on the calling thread.
template <class Part>
inline void each_thread(bool parallel, const Part& part) {
#pragma omp parallel if (parallel)
    part(omp_get_thread_num(), omp_get_num_threads());
}

// Wall-clock time of the calling thread, s (differences only).
inline double wall_seconds() {
    return omp_get_wtime();
}

// body(begin, end) over [0, count) in a region of its own (static shares)
// when `parallel`, else on the calling thread.
template <class Body>
inline void static_loop(bool parallel, int count, const Body& body) {
    if (!parallel) {
        if (count > 0) body(0, count);
        return;
    }
#pragma omp parallel
    static_in_team_nowait(count, body);
}

// Counts over a loop in a region of its own when `parallel` (as
// count_static_in_team).
template <int N, class Body>
inline void count_static(bool parallel, int count, int* total, const Body& body) {
    if (!parallel) {
        if (count > 0) body(0, count, total);
        return;
    }
#pragma omp parallel
    count_static_in_team<N>(count, total, body);
}

// Whether body(begin, end) returned true on some static share of [0, count),
// in a region of its own when `parallel`.
template <class Body>
inline bool any_static(bool parallel, int count, const Body& body) {
    if (!parallel) return count > 0 && body(0, count);
    int flag = 0;
#pragma omp parallel
    {
        const share s = static_share(count);
        if (s.begin < s.end && body(s.begin, s.end)) raise_shared_flag(flag, 1);
    }
    return flag != 0;
}

// The least of body(begin, end) over the static shares of [0, count) (INT_MAX
// for none), in a region of its own when `parallel`.
template <class Body>
inline int min_static(bool parallel, int count, const Body& body) {
    if (!parallel) return count > 0 ? body(0, count) : INT_MAX;
    int least = INT_MAX;
#pragma omp parallel
    {
        const share s = static_share(count);
        if (s.begin < s.end) lower_shared_min(least, body(s.begin, s.end));
    }
    return least;
}

// Threads a parallel region opened now may have.
inline int max_threads() {
    return omp_get_max_threads();
}

// Parts a loop is cut into when each part keeps results of its own that are
// joined in part order afterwards: the threads a region may have when
// `parallel`, else 1.
inline int part_count(bool parallel) {
    return parallel ? max_threads() : 1;
}

// body(p) for every part p of [0, parts), the parts shared statically among
// the threads of a region of its own (of at most `parts` threads) when
// `parallel`.
template <class Body>
inline void each_part(bool parallel, int parts, const Body& body) {
#pragma omp parallel for schedule(static) num_threads(parts) if (parallel)
    for (int p = 0; p < parts; ++p) body(p);
}

// body(begin, end) over [0, count), each thread its static share, on the
// threads of `team` (held for the step; one of its parts) when there is one,
// else in a region of its own when `parallel`, else on the calling thread;
// all is done when it returns.
template <class Body>
inline void static_loop(held_team* team, bool parallel, int count, const Body& body) {
    run_region(team, parallel, [&](int, int) { static_in_team(count, body); });
}

// Whether body(begin, end) returned true on some static share of [0, count),
// on the threads as static_loop(team, parallel, ...) runs them.
template <class Body>
inline bool any_static(held_team* team, bool parallel, int count, const Body& body) {
    int flag = 0;
    run_region(team, parallel, [&](int, int) {
        const share s = static_share(count);
        if (s.begin < s.end && body(s.begin, s.end)) raise_shared_flag(flag, 1);
    });
    return flag != 0;
}

// What the parts of a team (the threads of a region, part t on thread t)
// each found over their own share of a loop, kept apart and joined in part
// order: the same on every thread that joins them, and for a join that
// depends on the order (a sum of doubles) the same whatever the threads'
// speed. Each part writes only its own slot (a cache line of its own); a
// slot holds the results of two rounds, so that a part may put its next
// while the others still join the last.
//
// In a region every thread puts in every round, and joins only after the
// threads have met following the round's puts (join_in_team); after the
// region the caller joins the latest puts (joined).
template <class R>
class part_results {
public:
    // Slots for `parts` parts (at least one).
    explicit part_results(int parts) : slots_(static_cast<std::size_t>(parts > 0 ? parts : 1)) {}

    // Parts there are slots for.
    int parts() const { return static_cast<int>(slots_.size()); }

    // Part p keeps r as its result of its next round.
    void put(int p, const R& r) {
        assert(p >= 0 && p < parts() && "a part beyond the slots");
        slot& s = slots_[static_cast<std::size_t>(p)];
        s.r[s.rounds & 1] = r;
        ++s.rounds;
    }

    // join(acc, r) from `none` over the results of parts 0..parts-1 of the
    // round the part `own` put last, in part order.
    template <class Join>
    R joined_round(int own, int parts, const R& none, const Join& join) const {
        const int round = slots_[static_cast<std::size_t>(own)].rounds - 1;
        R acc = none;
        for (int p = 0; p < parts; ++p) join(acc, slots_[static_cast<std::size_t>(p)].r[round & 1]);
        return acc;
    }

    // join(acc, r) from `none` over the latest result of every part that put
    // one, in part order (once no part puts any more).
    template <class Join>
    R joined(const R& none, const Join& join) const {
        R acc = none;
        for (const slot& s : slots_)
            if (s.rounds > 0) join(acc, s.r[(s.rounds - 1) & 1]);
        return acc;
    }

private:
    struct alignas(64) slot {
        R r[2] = {};     // results of the even and the odd rounds
        int rounds = 0;  // rounds put so far
    };
    std::vector<slot> slots_;
};

// Parts of the threads that run_region(team, parallel, ...) runs: one slot
// for each.
inline int region_parts(const held_team* team, bool parallel) {
    if (!parallel) return 1;
    return team != nullptr ? team->threads() : max_threads();
}

// The calling thread's `own` into `parts`; the threads meet (at `meet`, as
// meet_in_team(meet)); then the results of all, joined in part order, the
// same on every thread.
template <class R, class Join>
inline R join_in_team(part_results<R>& parts, team_barrier* meet, const R& own, const R& none,
                      const Join& join) {
    const int t = omp_get_thread_num();
    parts.put(t, own);
    meet_in_team(meet);
    return parts.joined_round(t, omp_get_num_threads(), none, join);
}

// body(begin, end), which returns what it found there, over the calling
// thread's static share of [0, count) (`none` for an empty share); then as
// join_in_team.
template <class R, class Body, class Join>
inline R reduce_static_in_team(part_results<R>& parts, team_barrier* meet, int count,
                               const R& none, const Body& body, const Join& join) {
    const share s = static_share(count);
    const R own = s.begin < s.end ? body(s.begin, s.end) : none;
    return join_in_team(parts, meet, own, none, join);
}

// body(begin, end) -> R over the static shares of [0, count), on the
// threads as static_loop(team, parallel, ...) runs them; what the shares
// found, joined in share order (`none` for no share).
template <class R, class Body, class Join>
inline R reduce_static(held_team* team, bool parallel, int count, const R& none,
                       const Body& body, const Join& join) {
    if (!parallel) {
        R acc = none;
        if (count > 0) join(acc, body(0, count));
        return acc;
    }
    part_results<R> parts(region_parts(team, parallel));
    run_region(team, parallel, [&](int t, int) {
        const share s = static_share(count);
        parts.put(t, s.begin < s.end ? body(s.begin, s.end) : none);
    });
    return parts.joined(none, join);
}

// body() on one thread of the region; then the threads meet at `meet` (as
// meet_in_team(meet)), after which all see what it wrote.
template <class Body>
inline void one_then_meet(team_barrier* meet, const Body& body) {
    one_in_team_nowait(body);
    meet_in_team(meet);
}

// body() on this thread, then the threads meet at `meet`: a phase whose
// writes every thread reads after it.
template <class Body>
inline void phase_then_meet(team_barrier& meet, const Body& body) {
    body();
    meet.wait();
}

// The barrier `meet` as the line solves take it (stiff_lines.h): meet_in_team(meet).
struct meet_at {
    team_barrier* meet;   // null: the region's
    void operator()() const { meet_in_team(meet); }
};

// part() on every thread as run_region(team, parallel, ...) runs them, for a
// part whose result every thread agrees on (through the meetings of its
// loops); returns that of thread 0.
template <class R, class Part>
inline R agreed_region(held_team* team, bool parallel, const Part& part) {
    R first{};
    run_region(team, parallel, [&](int t, int) {
        const R r = part();
        if (t == 0) first = r;
    });
    return first;
}

// A held team (core/team_barrier.h) for `lead`, in a parallel region of
// every thread the run may use: the lead runs lead(), the others the parts
// it orders.
template <class Lead>
inline void hold_team(held_team& team, const Lead& lead) {
#pragma omp parallel
    team.hold(lead);
}

}  // namespace ov_parallel
