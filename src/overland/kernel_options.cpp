/*
 * Finds the widest vector code this processor runs by testing its features on the first call, and
 * falls back to plain code where no vector builds exist.
 */
#include "overland/kernel_options.h"

vector_code processor_vector_code() {
#if PLUVO_VECTOR_BUILDS
    // The function-local static runs the lambda once, thread-safely, on the first call; later
    // calls return the stored answer.
    static const vector_code widest = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512bw"))
            return vector_code::avx512;
        if (__builtin_cpu_supports("avx2")) return vector_code::avx2;
        return vector_code::plain;
    }();
    return widest;
#else
    return vector_code::plain;
#endif
}
