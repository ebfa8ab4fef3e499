// The build a loop takes for the run's machine code: never wider than the
// code asked for or than the processor runs, the widest such build the loop
// has, the plain build when it has no vector build.
#include <gtest/gtest.h>

#include "overland/kernel_options.h"

namespace {

int plain_build() { return 0; }
int avx2_build() { return 1; }
int avx512_build() { return 2; }

using build = int (*)();

}  // namespace

TEST(KernelOptions, BuildForTakesTheWidestBuildWithinTheCodeAndTheProcessor) {
    const int widest = static_cast<int>(processor_vector_code());
    struct case_of {
        vector_code code;    // asked for
        bool avx2, avx512;   // the loop has these builds
        int expected;        // build taken on a processor that runs everything
    };
    const case_of cases[] = {
        {vector_code::plain, true, true, 0},   {vector_code::avx2, true, true, 1},
        {vector_code::avx512, true, true, 2},  {vector_code::avx512, true, false, 1},
        {vector_code::avx512, false, false, 0}, {vector_code::avx2, false, true, 0},
        {vector_code::avx2, true, false, 1},
    };
    for (const case_of& c : cases) {
        const build got = build_for<build>(c.code, &plain_build, c.avx2 ? &avx2_build : nullptr,
                                           c.avx512 ? &avx512_build : nullptr);
        // On a narrower processor the build steps down to what it runs.
        int expected = c.expected < widest ? c.expected : widest;
        if (expected == 2 && !c.avx512) expected = 1;
        if (expected == 1 && !c.avx2) expected = 0;
        EXPECT_EQ(got(), expected) << static_cast<int>(c.code) << " " << c.avx2 << c.avx512;
    }
}
