// The drivers that share the overland loops among threads: every item of a
// loop is taken once, by the share the static schedule gives it, and what the
// threads find together (flags, counts, least values) is the same as one
// thread finds alone.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <numeric>
#include <vector>

#include "core/team_barrier.h"
#include "overland/parallel/team_loops.h"

namespace {

constexpr int kTeam = 4;   // threads of the regions of these tests

// Shares of a loop among a team, for a table of loop lengths and team sizes:
// consecutive, covering the loop once, in thread order, the longer first
// and no two differing by more than one item.
TEST(TeamLoops, StaticSharesCoverEachItemOnceInOrder) {
    for (const int threads : {1, 3, 4, 8}) {
        for (const int count : {0, 1, 2, 3, 7, 8, 9, 100, 1001}) {
            SCOPED_TRACE(testing::Message() << count << " items on " << threads << " threads");
            int next = 0;
            int longest = -1;
            int shortest = INT_MAX;
            int previous = INT_MAX;
            for (int t = 0; t < threads; ++t) {
                const ov_parallel::share s = ov_parallel::static_share_of(count, t, threads);
                EXPECT_EQ(s.begin, next);
                EXPECT_LE(s.begin, s.end);
                const int size = s.end - s.begin;
                EXPECT_LE(size, previous);
                previous = size;
                longest = std::max(longest, size);
                shortest = std::min(shortest, size);
                next = s.end;
            }
            EXPECT_EQ(next, count);
            EXPECT_LE(longest - shortest, 1);
        }
    }
}

// The loops of a region each thread calls: each item once; the meeting after
// a loop lets every thread read what the others wrote; the flag and the
// counts come out the same on every thread and as one thread finds them.
TEST(TeamLoops, LoopsOfARegionTakeEachItemOnceAndAgreeOnTheirFindings) {
    constexpr int kCount = 1003;
    std::vector<int> visits(kCount, 0);
    std::vector<int> copy(kCount, 0);
    std::vector<int> sums_seen(kTeam, -1);
    std::vector<int> flag_seen(kTeam, -1);
    std::vector<int> none_seen(kTeam, -1);
    int counts[2] = {0, 0};
    int flag = 0;
    int none = 0;
#pragma omp parallel num_threads(kTeam)
    {
        ov_parallel::static_in_team(kCount, [&](int b, int e) {
            for (int i = b; i < e; ++i) ++visits[static_cast<size_t>(i)];
        });
        // Each thread reads the items of another share: written before the meeting.
        ov_parallel::static_in_team(kCount, [&](int b, int e) {
            for (int i = b; i < e; ++i)
                copy[static_cast<size_t>(i)] = visits[static_cast<size_t>(kCount - 1 - i)];
        });
        // Items divisible by 7, and by 11.
        ov_parallel::count_static_in_team<2>(kCount, counts, [](int b, int e, int* own) {
            for (int i = b; i < e; ++i) {
                if (i % 7 == 0) ++own[0];
                if (i % 11 == 0) ++own[1];
            }
        });
        const int t = omp_get_thread_num();
        sums_seen[static_cast<size_t>(t)] = counts[0] + counts[1];
        // Only the last item raises the flag: the last thread's share.
        const bool found = ov_parallel::any_static_in_team(kCount, flag, [](int b, int e) {
            return b <= kCount - 1 && kCount - 1 < e;
        });
        flag_seen[static_cast<size_t>(t)] = found ? 1 : 0;
        const bool nothing =
            ov_parallel::any_static_in_team(kCount, none, [](int, int) { return false; });
        none_seen[static_cast<size_t>(t)] = nothing ? 1 : 0;
    }
    for (int i = 0; i < kCount; ++i) {
        EXPECT_EQ(visits[static_cast<size_t>(i)], 1) << "item " << i;
        EXPECT_EQ(copy[static_cast<size_t>(i)], 1) << "item " << i;
    }
    const int by7 = (kCount - 1) / 7 + 1;
    const int by11 = (kCount - 1) / 11 + 1;
    EXPECT_EQ(counts[0], by7);
    EXPECT_EQ(counts[1], by11);
    for (int t = 0; t < kTeam; ++t) {
        EXPECT_EQ(sums_seen[static_cast<size_t>(t)], by7 + by11) << "thread " << t;
        EXPECT_EQ(flag_seen[static_cast<size_t>(t)], 1) << "thread " << t;
        EXPECT_EQ(none_seen[static_cast<size_t>(t)], 0) << "thread " << t;
    }
}

// The loops that open a region of their own give, on the threads, what they
// give on one thread: items once, counts, a flag, the least value and the
// parts in order.
TEST(TeamLoops, LoopsWithARegionOfTheirOwnMatchOneThread) {
    constexpr int kCount = 517;
    const int threads_before = omp_get_max_threads();
    omp_set_num_threads(kTeam);
    for (const bool parallel : {false, true}) {
        SCOPED_TRACE(parallel ? "threads" : "one thread");
        std::vector<int> visits(kCount, 0);
        ov_parallel::static_loop(parallel, kCount, [&](int b, int e) {
            for (int i = b; i < e; ++i) ++visits[static_cast<size_t>(i)];
        });
        for (int i = 0; i < kCount; ++i) EXPECT_EQ(visits[static_cast<size_t>(i)], 1) << i;
        int by5 = 0;
        ov_parallel::count_static<1>(parallel, kCount, &by5, [](int b, int e, int* own) {
            for (int i = b; i < e; ++i) own[0] += i % 5 == 0 ? 1 : 0;
        });
        EXPECT_EQ(by5, (kCount - 1) / 5 + 1);
        // Items from 300 on are "bad": the least is 300, found in a later share.
        const auto first_bad = [](int b, int e) {
            for (int i = b; i < e; ++i)
                if (i >= 300) return i;
            return INT_MAX;
        };
        EXPECT_EQ(ov_parallel::min_static(parallel, kCount, first_bad), 300);
        EXPECT_EQ(ov_parallel::min_static(parallel, 300, first_bad), INT_MAX);
        EXPECT_TRUE(ov_parallel::any_static(parallel, kCount, [](int b, int e) {
            return b <= 516 && 516 < e;
        }));
        EXPECT_FALSE(ov_parallel::any_static(parallel, kCount, [](int, int) { return false; }));
        const int parts = ov_parallel::part_count(parallel);
        EXPECT_EQ(parts, parallel ? kTeam : 1);
        std::vector<int> part_seen(static_cast<size_t>(parts), 0);
        ov_parallel::each_part(parallel, parts, [&](int p) { ++part_seen[static_cast<size_t>(p)]; });
        for (int p = 0; p < parts; ++p) EXPECT_EQ(part_seen[static_cast<size_t>(p)], 1) << p;
    }
    omp_set_num_threads(threads_before);
}

// The items of [begin, end) in order: what a share found, for joins whose
// result shows the order of the parts.
std::vector<int> items_of(int begin, int end) {
    std::vector<int> v(static_cast<size_t>(end - begin));
    std::iota(v.begin(), v.end(), begin);
    return v;
}

// `part` after `acc`: a join that keeps the order of the parts.
void append(std::vector<int>& acc, const std::vector<int>& part) {
    acc.insert(acc.end(), part.begin(), part.end());
}

// Rounds of findings joined within a region, on 1 to 8 threads, meeting at
// the region's barrier and at a team_barrier: every thread gets every item
// of the loop once and in order (parts joined in part order), each round
// its own findings although the threads put the next round's while others
// may still join the last (no other meeting between the rounds); a value
// put outside a share's loop joins likewise.
TEST(TeamLoops, FindingsOfTheThreadsJoinInPartOrderOnEveryThread) {
    constexpr int kRounds = 40;
    for (const bool own_barrier : {false, true}) {
        for (int threads = 1; threads <= 8; ++threads) {
            for (const int count : {0, 1, 7, 1003}) {
                SCOPED_TRACE(testing::Message() << count << " items on " << threads << " threads, "
                                                << (own_barrier ? "team barrier" : "region's"));
                ov_parallel::part_results<std::vector<int>> parts(threads);
                team_barrier meet;
                team_barrier* const at = own_barrier ? &meet : nullptr;
                std::vector<int> wrong(static_cast<size_t>(threads), 0);
                std::vector<int> order_wrong(static_cast<size_t>(threads), 0);
#pragma omp parallel num_threads(threads)
                {
                    const int t = omp_get_thread_num();
                    for (int round = 0; round < kRounds; ++round) {
                        // Round r finds the items shifted by r.
                        const std::vector<int> all = ov_parallel::reduce_static_in_team(
                            parts, at, count, std::vector<int>{},
                            [round](int b, int e) { return items_of(b + round, e + round); },
                            append);
                        if (all != items_of(round, count + round)) ++wrong[static_cast<size_t>(t)];
                    }
                    // One value a thread: its number, joined in thread order.
                    const std::vector<int> numbers = ov_parallel::join_in_team(
                        parts, at, std::vector<int>{t}, std::vector<int>{}, append);
                    if (numbers != items_of(0, omp_get_num_threads()))
                        ++order_wrong[static_cast<size_t>(t)];
                }
                for (int t = 0; t < threads; ++t) {
                    EXPECT_EQ(wrong[static_cast<size_t>(t)], 0) << "thread " << t;
                    EXPECT_EQ(order_wrong[static_cast<size_t>(t)], 0) << "thread " << t;
                }
                // After the region: the latest of each part, in part order.
                EXPECT_EQ(parts.joined(std::vector<int>{}, append), items_of(0, threads));
            }
        }
    }
}

// Reductions in a region of their own, or on the threads of a held team, on
// 1 to 8 threads: the shares' findings joined in share order, as one thread
// finds them over the whole loop; a part run on one thread of the region
// and written before the meeting is seen by all after it; a part's result
// every thread agrees on comes out of the region.
TEST(TeamLoops, RegionReductionsAndOnePartsMatchOneThread) {
    const int threads_before = omp_get_max_threads();
    for (int threads = 1; threads <= 8; ++threads) {
        omp_set_num_threads(threads);
        for (const int count : {0, 5, 517}) {
            for (const bool parallel : {false, true}) {
                SCOPED_TRACE(testing::Message() << count << " items on " << threads << " threads, "
                                                << (parallel ? "parallel" : "one thread"));
                const auto items = [](int b, int e) { return items_of(b, e); };
                EXPECT_EQ(ov_parallel::reduce_static(nullptr, parallel, count, std::vector<int>{},
                                                     items, append),
                          items_of(0, count));
                held_team team;
                std::vector<int> held_found;
                ov_parallel::hold_team(team, [&]() {
                    held_found = ov_parallel::reduce_static(&team, parallel, count,
                                                            std::vector<int>{}, items, append);
                });
                EXPECT_EQ(held_found, items_of(0, count));
                // One thread writes, the others read after the meeting; the
                // part's answer is the same on every thread.
                team_barrier meet;
                int written = 0;
                const int seen_sum = ov_parallel::agreed_region<int>(nullptr, parallel, [&]() {
                    ov_parallel::one_then_meet(&meet, [&]() { written = count + 1; });
                    int own = written;
                    // Each thread writes its own slot, then reads them all.
                    std::vector<int>& slots = held_found;
                    ov_parallel::one_then_meet(&meet, [&]() {
                        slots.assign(static_cast<size_t>(omp_get_num_threads()), 0);
                    });
                    ov_parallel::phase_then_meet(meet, [&]() {
                        slots[static_cast<size_t>(omp_get_thread_num())] = own;
                    });
                    return std::accumulate(slots.begin(), slots.end(), 0);
                });
                EXPECT_EQ(seen_sum, (count + 1) * (parallel ? threads : 1));
            }
        }
    }
    omp_set_num_threads(threads_before);
}

// In a build with assertions the held team's rule is checked: its lead
// meeting the others at the region's barrier, or taking a part of one
// thread, between its parts stops the run (the others wait for its next part,
// not there: the run would hang); within a part it may.
TEST(TeamLoops, TheLeadOfAHeldTeamMeetingBetweenPartsStopsAnAssertingBuild) {
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are off in this build";
#else
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const int threads_before = omp_get_max_threads();
    const auto hold = [](const auto& lead) {
        omp_set_num_threads(2);
        held_team team;
        ov_parallel::hold_team(team, [&]() { lead(team); });
    };
    EXPECT_DEATH(hold([](held_team&) { ov_parallel::meet_in_team(); }), "between parts");
    EXPECT_DEATH(hold([](held_team&) { ov_parallel::one_in_team([] {}); }), "between parts");
    EXPECT_DEATH(hold([](held_team&) { ov_parallel::one_in_team_nowait([] {}); }), "between parts");
    int done = 0;
    hold([&done](held_team& team) {
        team.run([&done](int, int) {
            ov_parallel::one_then_meet(nullptr, [&done] { ++done; });
        });
    });
    EXPECT_EQ(done, 1);
    omp_set_num_threads(threads_before);
#endif
}

}  // namespace
