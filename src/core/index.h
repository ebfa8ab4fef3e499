// Indexing helpers shared by every subsystem: the model counts cells, nodes,
// links and constituents in int (its file formats and loops do), its arrays
// take size_t.
#pragma once

#include <cstddef>

// The element of an array at a signed index.
inline size_t ix(int i) { return static_cast<size_t>(i); }

// True when index n lies inside v (a guarded look-up before v[n]).
template <class Array>
inline bool spans(const Array& v, int n) {
    return n >= 0 && static_cast<size_t>(n) < v.size();
}
