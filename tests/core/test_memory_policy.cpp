// Large blocks stay mapped on their own after a larger one was freed, so a
// run's freed work arrays do not stay resident.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/memory_policy.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define PLUVO_OWN_ALLOCATOR 1   // the sanitizer's allocator takes no such setting
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLUVO_OWN_ALLOCATOR 1
#endif
#endif

namespace {

#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD) && !defined(PLUVO_OWN_ALLOCATOR) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
// Blocks mapped on their own, and their bytes.
struct mapped {
    std::size_t blocks, bytes;
};
mapped mapped_now() {
    const struct mallinfo2 m = mallinfo2();
    return {m.hblks, m.hblkhd};
}

volatile char* touched(std::size_t bytes) {
    volatile char* p = static_cast<volatile char*>(std::malloc(bytes));
    if (p != nullptr) {
        p[0] = 1;
        p[bytes - 1] = 1;
    }
    return p;
}

TEST(MemoryPolicy, BlocksAboveTheThresholdStayMappedAfterALargerOneIsFreed) {
    ASSERT_TRUE(map_large_blocks_alone());
    // Freeing a large mapped block is what raises the library's own threshold.
    volatile char* larger = touched(8 * kMappedBlockBytes);
    ASSERT_NE(larger, nullptr);
    std::free(const_cast<char*>(larger));
    const struct {
        std::size_t bytes;
        bool alone;   // mapped on its own
    } cases[] = {{2 * kMappedBlockBytes, true}, {kMappedBlockBytes + 4096, true}, {4096, false}};
    for (const auto& c : cases) {
        const mapped before = mapped_now();
        volatile char* block = touched(c.bytes);
        ASSERT_NE(block, nullptr);
        const mapped during = mapped_now();
        std::free(const_cast<char*>(block));
        const mapped after = mapped_now();
        if (c.alone) {
            EXPECT_EQ(during.blocks, before.blocks + 1) << c.bytes;
            EXPECT_GE(during.bytes, before.bytes + c.bytes) << c.bytes;
            EXPECT_EQ(after.bytes, before.bytes) << c.bytes << ": returned when freed";
        } else {
            EXPECT_EQ(during.blocks, before.blocks) << c.bytes;
        }
    }
}
#else
TEST(MemoryPolicy, BlocksAboveTheThresholdStayMappedAfterALargerOneIsFreed) {
    GTEST_SKIP() << "the C library here takes no mapping threshold";
}
#endif

}  // namespace
