#include "core/memory_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

bool map_large_blocks_alone() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
    // Setting the threshold also turns off its growth after a free.
    return mallopt(M_MMAP_THRESHOLD, static_cast<int>(kMappedBlockBytes)) == 1;
#else
    return false;
#endif
}
