// How the explicit channel routing shares the nodes of the network among
// threads: the only channel file with OpenMP.
//
// Within a phase of a sub-step (the node hydraulics, the node flows, the
// continuity update, the Courant check) every node reads the state the phase
// before left and writes only its own values, so the nodes of every routed
// link can be taken at once. The nodes are cut into blocks, each a run of at
// most kSweepBlockNodes nodes of one link, in link order and node order; a
// link of more nodes is cut into blocks of near-equal length, so the last
// block of a link of two nodes or more holds its last two nodes. The blocks
// do not depend on the number of threads: what a phase sums or finds is
// kept per block and joined in block order by the caller, so every thread
// count gives the same bits.
//
// Each thread of a team takes a run of consecutive blocks of about the same
// number of nodes. The team is a held team (core/team_barrier.h) for the
// whole channel step: its lead runs the routing's serial parts (the sub-step
// length, structures, lakes, the books) and hands the phases to the team;
// the physics functions take a block and know no threads.
#pragma once
#include <omp.h>

#include <cstddef>
#include <vector>

#include "core/team_barrier.h"

struct run_state;

// Longest block, nodes: short enough that a thread's share of a network of
// some thousand nodes ends within a block of its fair share.
constexpr int kSweepBlockNodes = 32;

// Routed nodes from which a channel step holds a team of threads: below it
// a phase's work (some tens of nanoseconds a node) is less than the threads'
// meetings cost.
constexpr int kDefaultSweepNodes = 512;

// The routed nodes from which the routing takes more than one thread, and
// its replacement (tests that need small networks on many threads,
// benchmarks; not while a channel step runs).
int sweep_parallel_nodes();
void set_sweep_parallel_nodes(int nodes);

// Nodes first..last of routed link `link`.
struct node_block {
    int link = 0;
    int first = 0;
    int last = 0;
};

class network_sweep {
public:
    // Blocks of the routed links' nodes as the network stands (links 1..links
    // in order, nodes 1..nx).
    void plan(const run_state& rs);

    int blocks() const { return static_cast<int>(blocks_.size()); }
    const node_block& block(int b) const { return blocks_[static_cast<std::size_t>(b)]; }
    int nodes() const { return nodes_; }

    // lead() on this thread while a team of the run's threads is held for
    // the phases it runs (each_block); with one thread, or fewer routed
    // nodes than sweep_parallel_nodes(), the phases run on this thread alone.
    template <class Lead>
    void hold(const Lead& lead) {
        const int threads = omp_get_max_threads();
        if (threads < 2 || nodes_ < sweep_parallel_nodes() || blocks() < 2) {
            lead();
            return;
        }
        held_team team;
        team_ = &team;
#pragma omp parallel num_threads(threads)
        team.hold([&] {
            share_blocks(team.threads());
            lead();
        });
        team_ = nullptr;
    }

    // body(b) for every block b, from the lead: by the held team, each thread
    // its run of blocks, or in block order on this thread; returns when every
    // block is done.
    template <class Body>
    void each_block(const Body& body) {
        if (team_ == nullptr) {
            for (int b = 0; b < blocks(); ++b) body(b);
            return;
        }
        team_->run([&](int t, int) {
            const int end = starts_[static_cast<std::size_t>(t) + 1];
            for (int b = starts_[static_cast<std::size_t>(t)]; b < end; ++b) body(b);
        });
    }

    // Threads the phases run on (1 without a team).
    int threads() const { return team_ == nullptr ? 1 : static_cast<int>(starts_.size()) - 1; }

private:
    // Each of `threads` threads its run of blocks of about nodes_ / threads nodes.
    void share_blocks(int threads);

    std::vector<node_block> blocks_;
    std::vector<int> starts_;   // first block of each thread, then blocks()
    int nodes_ = 0;             // routed nodes of the plan
    held_team* team_ = nullptr;
};
