// Members of the generated transport family (tests/support/transport_family.h)
// that hold the tracer at its one concentration C on this build: random
// networks with structures and a lake, a hotstart film, dispersion, light
// and heavy rain, Green-Ampt soil, erosion with channel sediment, a channel
// point input and overbank flow. Every cell holding more than 0.1 mm and
// every node and lake holding more than 1 m3 stays within 1e-6 of C after
// every step, the tracer's books close within 1e-9 and the sediment's too,
// at two steps. The whole family, failures included, is the benchmark
// bench_transport_family. Not run under the sanitizers (a few seconds each
// in Release, minutes there; the checks they would make are the other
// tests').
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "pluvo_test.h"
#include "transport_family.h"

using namespace pluvo_test;

namespace {

// Runs each member at 10 and 5 s and expects every check to hold.
void expect_members_hold(std::initializer_list<int> members) {
    for (const int i : members) {
        const family_member m = family_member_at(i);
        SCOPED_TRACE(describe(m));
        for (const double step : {10.0, 5.0}) {
            SCOPED_TRACE("step " + std::to_string(step) + " s");
            temp_dir dir;
            write_family_member(dir.path(), m, step, 1);
            const family_check c = run_family_member(dir.path());
            ASSERT_TRUE(c.ran);
            EXPECT_LE(c.cell_worst, 1e-6) << c.cell_where;
            EXPECT_LE(c.node_worst, 1e-6) << c.node_where;
            EXPECT_LE(c.lake_worst, 1e-6) << c.lake_where;
            EXPECT_LE(c.books_worst, 1e-9) << c.books_where;
            EXPECT_LE(c.sediment_worst, 1e-9) << c.sediment_where;
        }
    }
}

}  // namespace

TEST(TransportFamily, ChosenMembersKeepTheTracerAtItsConcentration) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "seconds in Release, minutes under the sanitizers";
#endif
    expect_members_hold({9, 15, 19, 20, 36, 45});
}

// Channel-network lakes that drain nearly empty while fed (member 0) and
// that take cells as they rise under Green-Ampt soil with a starting film
// (member 12): the lakes, the nodes below them and the land beside them
// keep C.
TEST(TransportFamily, LakesThatEmptyAndTakeCellsKeepTheTracerAtItsConcentration) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "seconds in Release, minutes under the sanitizers";
#endif
    expect_members_hold({0, 12});
}

// The family's members are the same at every call (fixed seeds), and
// between them they hold what the family promises: 5 to 60 links, lakes and
// structures, Green-Ampt and none, films, dispersion on and off, light and
// heavy rain, event and long-term runs, erosion, point inputs and overbank
// flow.
TEST(TransportFamily, MembersAreFixedAndCoverTheFamily) {
    int lakes = 0, structures = 0, green = 0, film = 0, dispersion = 0, light = 0, heavy = 0,
        long_term = 0, erosion = 0, points = 0, overbank = 0, few = 0, many = 0;
    for (int i = 0; i < 48; ++i) {
        const family_member m = family_member_at(i);
        EXPECT_EQ(describe(m), describe(family_member_at(i)));
        EXPECT_GE(m.links_wanted, 5);
        EXPECT_LE(m.links_wanted, 60);
        few += m.links_wanted <= 10;
        many += m.links_wanted >= 40;
        lakes += m.lakes > 0;
        structures += m.structures > 0;
        green += m.green_ampt;
        film += m.film_mm > 0.0;
        dispersion += m.dispersion;
        light += m.rain_mm_h < 25.0;
        heavy += m.rain_mm_h > 50.0;
        long_term += m.long_term;
        erosion += m.erosion;
        points += m.point_input;
        overbank += m.overbank;
    }
    for (const int n : {lakes, structures, green, film, dispersion, light, heavy, long_term, erosion, points,
                        overbank, few, many})
        EXPECT_GE(n, 3);
    EXPECT_LT(green, 48);
    EXPECT_LT(dispersion, 48);
}
