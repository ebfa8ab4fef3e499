// Benchmark of the explicit channel routing on its threads: binary trees of
// trapezoid links (every link `nodes` nodes of 30 m falling 1e-3 m/m, the
// last link the outlet) of growing size, fed along every node, routed for a
// number of 5 s channel steps on one thread and on the team of all threads.
// Reports per tree the routed nodes, the sub-steps, the time per sub-step on
// one thread and on the team, the speed-up, and whether both gave the same
// bits (they must). The smallest tree where the team pays shows where the
// routing's threshold of routed nodes (kDefaultSweepNodes) belongs.
//
// Usage: bench_channel_routing [nodes steps max_levels threads]   (defaults 32, 40, 9,
// every processor)
#include <omp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "channel/channel_records.h"
#include "channel/explicit_routing.h"
#include "channel/network_sweep.h"
#include "channel/xsection.h"
#include "state/run_state.h"

namespace {

inline size_t ix(int i) { return static_cast<size_t>(i); }

// A binary tree of `levels` levels of links: link k drains into a higher
// number, the last link is the outlet.
run_state* make_tree(int levels, int nodes) {
    run_state* rs = create_run_state();
    run_state& r = *rs;
    const int links = (1 << levels) - 1;
    r.links = links;
    r.maxnodes = nodes;
    const size_t R = ix(nodes) + 2, C = ix(links) + 2;
    for (node_array* a : {&r.yp, &r.qp, &r.bel, &r.area, &r.bottom, &r.sslope, &r.qlat, &r.conv,
                          &r.chan_node_depth, &r.topw, &r.dconv})
        a->assign(R, C, 0.0);
    r.table_num.assign(R, C, 0);
    r.ltype.assign(C, kLtTrapezoid);
    r.nx.assign(C, nodes);
    r.og_nx1.assign(C, nodes);
    r.dx.assign(C, 30.0);
    r.inv_n.assign(C, 1.0 / 0.035);
    r.dslink.assign(C, 0);
    r.ndep.assign(C, 0);
    r.uslinks.assign(C, std::vector<int>(3, 0));
    for (int k = 1; k < links; ++k) {
        const int h = links + 1 - k;
        const int parent = links + 1 - h / 2;
        r.dslink[ix(k)] = parent;
        r.ndep[ix(parent)] += 1;
        r.uslinks[ix(parent)][ix(r.ndep[ix(parent)])] = k;
    }
    for (int l = 1; l <= links; ++l) {
        const int h = links + 1 - l;
        int depth = 0;
        for (int x = h; x > 1; x /= 2) ++depth;
        for (int k = 1; k <= nodes; ++k) {
            // Beds fall 1e-3 m/m along the links and across every junction.
            const double z = 100.0 + 0.03 * ((levels - depth) * nodes - k);
            r.bottom(ix(k), ix(l)) = 2.0 + 2.0 * (levels - depth);
            r.sslope(ix(k), ix(l)) = 1.5;
            r.bel(ix(k), ix(l)) = z;
            r.yp(ix(k), ix(l)) = z + 0.3;
        }
    }
    r.max_courant_number = 0.04;
    r.time = 2458000.5;
    ex_section(r, kSectionFromLevel, r.area);
    ex_section(r, kSectionFromArea, r.area);
    return rs;
}

struct timed_run {
    double seconds = 0.0;      // wall time of the routing, s
    long substeps = 0;
    std::vector<double> area;  // the end state, for the comparison
};

timed_run route_tree(int levels, int nodes, int steps, int threads) {
    omp_set_num_threads(threads);
    run_state* rs = make_tree(levels, nodes);
    run_state& r = *rs;
    timed_run out;
    for (int s = 0; s < steps; ++s) {
        for (int l = 1; l <= r.links; ++l)
            for (int k = 1; k <= nodes; ++k) r.qlat(ix(k), ix(l)) = 1e-3 * (1.0 + (s % 10));   // m2/s
        r.time += 5.0 / 86400.0;
        route_volumes v;
        const auto t0 = std::chrono::steady_clock::now();
        ex_flow_route(r, 5.0, v);
        out.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    out.substeps = r.chan_substeps;
    for (int l = 1; l <= r.links; ++l)
        for (int k = 1; k <= nodes; ++k) out.area.push_back(r.area(ix(k), ix(l)));
    destroy_run_state(rs);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 32;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 40;
    const int most_levels = argc > 3 ? std::atoi(argv[3]) : 9;
    const int threads = argc > 4 ? std::atoi(argv[4]) : omp_get_max_threads();
    set_sweep_parallel_nodes(1);
    std::printf("channel routing: binary trees of links of %d nodes, %d steps of 5 s, 1 and %d threads\n",
                nodes, steps, threads);
    std::printf("%8s %8s %10s %14s %14s %9s %s\n", "links", "nodes", "sub-steps", "1 thread us",
                "team us", "speed-up", "bits");
    for (int levels = 2; levels <= most_levels; ++levels) {
        const timed_run one = route_tree(levels, nodes, steps, 1);
        const timed_run team = route_tree(levels, nodes, steps, threads);
        const bool same = one.area.size() == team.area.size() &&
                          std::memcmp(one.area.data(), team.area.data(), one.area.size() * sizeof(double)) == 0;
        const int links = (1 << levels) - 1;
        std::printf("%8d %8d %10ld %14.2f %14.2f %9.2f %s\n", links, links * nodes, one.substeps,
                    one.seconds / one.substeps * 1e6, team.seconds / team.substeps * 1e6,
                    one.seconds / team.seconds, same && one.substeps == team.substeps ? "same" : "DIFFER");
    }
    set_sweep_parallel_nodes(kDefaultSweepNodes);
    return 0;
}
