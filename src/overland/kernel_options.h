// How the overland schemes run their loops, held in the run's state
// (overland_state::ov_kernel) and passed to the schemes: which machine code
// the loops take, how ADE finds the water turning corners, where the one
// pass writes and how its threads share the blocks. Every choice gives the
// same bits; tests and benchmarks set them to compare the ways, before a
// step runs.
#pragma once

// Machine code of the overland loops, narrowest first. Each loop has a plain
// (x86-64 baseline or portable) build and, on x86-64 with GCC or Clang, an
// AVX2 build; the one pass also an AVX-512 build.
enum class vector_code : unsigned char { plain = 0, avx2 = 1, avx512 = 2 };

// The widest code this processor runs, found once a process: AVX-512 needs
// the F, DQ, VL and BW subsets, AVX2 the AVX2 subset.
vector_code processor_vector_code();

struct overland_kernel_options {
    vector_code code = processor_vector_code();   // widest code the loops take (at most the
                                                  // processor's), picked when the run is set up
    bool turn_rows = true;      // ADE's search for the water turning corners tests the cells of
                                // rows together first; false: every cell one by one
    int stream_cells = 1 << 19; // grids of at least this many cells have the one pass write its
                                // faces, face volumes and start depths past the caches, cells
    int share_cells = 1 << 16;  // grids of at least this many cells share the one pass's blocks
                                // between the threads by their speed, else equally, cells
};

// True where the compiler builds the AVX2 and AVX-512 variants of the loops.
#if defined(__x86_64__) && defined(__GNUC__)
#define PLUVO_VECTOR_BUILDS 1
#else
#define PLUVO_VECTOR_BUILDS 0
#endif

// A vector build of a loop where the compiler makes them, else null.
#if PLUVO_VECTOR_BUILDS
#define PLUVO_VECTOR_BUILD(function) (function)
#else
#define PLUVO_VECTOR_BUILD(function) nullptr
#endif

// The build of a loop for `code`: the widest of its builds (plain, AVX2,
// AVX-512; null where the loop has no such build) that neither `code` nor
// the processor exceeds. Every build of a loop gives the same bits.
template <class Function>
Function build_for(vector_code code, Function plain, Function avx2, Function avx512 = nullptr) {
    const vector_code widest = processor_vector_code();
    if (code > widest) code = widest;
    if (code == vector_code::avx512 && avx512 != nullptr) return avx512;
    if (code >= vector_code::avx2 && avx2 != nullptr) return avx2;
    return plain;
}
