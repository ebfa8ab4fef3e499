// The blocks of the channel sweep and the threads' shares of them.
#include "channel/network_sweep.h"

#include <algorithm>
#include <cstdlib>

#include "channel/channel_records.h"
#include "core/parallel.h"
#include "state/run_state.h"

namespace {

// The default, or the value of PLUVO_PARALLEL_CELLS when it sets the
// thresholds of the loops over cells (core/parallel.h), so that the small
// networks of the tests take the threads as their grids do.
int initial_parallel_nodes() {
    const char* text = std::getenv("PLUVO_PARALLEL_CELLS");
    if (text == nullptr) return kDefaultSweepNodes;
    const parallel_thresholds set = thresholds_from_text(text);
    const bool given = set.light != kDefaultParallelCells || set.overland != kDefaultParallelOverlandCells;
    return given ? set.light : kDefaultSweepNodes;
}

int parallel_nodes = initial_parallel_nodes();

}  // namespace

int sweep_parallel_nodes() {
    return parallel_nodes;
}

void set_sweep_parallel_nodes(int nodes) {
    parallel_nodes = std::max(nodes, 1);
}

void network_sweep::plan(const run_state& rs) {
    blocks_.clear();
    nodes_ = 0;
    for (int l = 1; l <= rs.links; ++l) {
        const size_t li = static_cast<size_t>(l);
        if (li >= rs.ltype.size() || li >= rs.nx.size() || !routed_link(rs.ltype[li])) continue;
        const int n = rs.nx[li];
        if (n < 1) continue;
        const int count = (n + kSweepBlockNodes - 1) / kSweepBlockNodes;
        // count blocks of n / count nodes, the first n % count one longer.
        const int base = n / count, extra = n % count;
        int first = 1;
        for (int k = 0; k < count; ++k) {
            const int len = base + (k < extra ? 1 : 0);
            blocks_.push_back(node_block{l, first, first + len - 1});
            first += len;
        }
        nodes_ += n;
    }
    starts_.assign(2, 0);
    starts_[1] = blocks();
}

void network_sweep::share_blocks(int threads) {
    starts_.assign(static_cast<size_t>(threads) + 1, blocks());
    starts_[0] = 0;
    // Thread t starts at the first block that begins at or past t / threads of the nodes.
    long long before = 0;   // nodes of the blocks before b
    int t = 1;
    for (int b = 0; b < blocks() && t < threads; ++b) {
        while (t < threads && before * threads >= static_cast<long long>(nodes_) * t) {
            starts_[static_cast<size_t>(t)] = b;
            ++t;
        }
        const node_block& k = blocks_[static_cast<size_t>(b)];
        before += k.last - k.first + 1;
    }
}
