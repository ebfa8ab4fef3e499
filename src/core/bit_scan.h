// The lowest set bit of a 64-bit word, by the compiler's instruction where
// it has one (a single bit-scan on x86-64 and AArch64), else by a loop.
#pragma once
#include <cstdint>

// Index (0..63) of the lowest set bit of `word`, which must not be 0.
inline int lowest_set_bit(std::uint64_t word) {
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctzll(word);
#else
    int index = 0;
    while ((word & 1u) == 0) {
        word >>= 1;
        ++index;
    }
    return index;
#endif
}
