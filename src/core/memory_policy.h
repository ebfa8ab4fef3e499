// How the process takes large blocks of memory from the system.
//
// A run holds a few dozen arrays of 8 bytes a cell for its whole length and
// makes some work arrays the first time a path needs them. The C library
// normally maps a large block from the system and returns it when freed, but
// after the first such free it raises its threshold to that block's size, so
// later blocks below it come from the heap and stay resident once freed. A
// fixed threshold keeps every large block mapped on its own: peak resident
// memory is then the arrays the run holds, not the arrays it once held.
#pragma once

#include <cstddef>

// Blocks of at least this many bytes are mapped from the system on their own.
constexpr std::size_t kMappedBlockBytes = std::size_t{1} << 20;

// Fixes the mapping threshold at kMappedBlockBytes (the C library's own
// policy where it offers no such setting). Returns whether it was set.
bool map_large_blocks_alone();
