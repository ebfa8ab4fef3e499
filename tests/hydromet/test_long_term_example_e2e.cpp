// The bundled long-term example's snow, as its docs line tells it: the
// second event falls as snow on cold air (27,000 m3 of snow water) and the
// pack melts in the dry spell before the third event, where all its melt
// infiltrates: none reaches the outlet and none evaporates from the surface.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "example_copy.h"
#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

// What the example had done by `end` (END_TIME: year month day hour minute), m3.
struct example_book {
    double snow = 0, infiltrated = 0, evaporated = 0, discharge = 0, rain = 0;
};

example_book run_example_to(const char* end) {
    temp_dir dir;
    copy_example_inputs(std::string(PLUVO_EXAMPLES) + "/long_term", dir.path());
    write_file(dir.file("long_term.prj"), read_file(dir.file("long_term.prj")) + "END_TIME " + end + "\n");
    const run_result r = run_pluvo({"long_term.prj"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::string s = read_file(dir.file("out/valley.sum"));
    example_book b;
    b.snow = number_in_summary(s, "Final volume of snow=");
    b.infiltrated = number_in_summary(s, "Total amount of infiltration=");
    b.evaporated = number_in_summary(s, "Total direct evaporation=");
    const std::vector<double> v = numbers_after_last(s, "Long-term volumes (m3):", 2);
    EXPECT_EQ(v.size(), 2u) << s;
    if (v.size() == 2u) {
        b.rain = v[0];
        b.discharge = v[1];
    }
    return b;
}

}  // namespace

// Just before the snow event, just after it (the whole pack lies) and just
// before the third event (the pack is gone): over the melt the soil takes
// the pack whole, the outlet and the surface evaporation next to nothing.
TEST(LongTermExample, PackMeltsIntoTheSoilInTheDrySpell) {
    const example_book before = run_example_to("2001 11 26 5 0");
    const example_book laid = run_example_to("2001 11 26 9 0");
    const example_book melted = run_example_to("2001 12 16 5 0");
    const double pack = 27000.0;   // m3: 30 mm of the event on 90 cells of 1 ha
    EXPECT_NEAR(laid.rain - before.rain, pack, 1e-6 * pack);
    EXPECT_NEAR(laid.snow, pack, 0.005) << "the event falls as snow";
    EXPECT_NEAR(laid.infiltrated, before.infiltrated, 0.005) << "nothing of it infiltrates while it lies";
    EXPECT_EQ(melted.snow, 0.0) << "the pack melts in the dry spell";
    EXPECT_NEAR(melted.infiltrated - laid.infiltrated, pack, 0.001 * pack);
    EXPECT_LT(melted.discharge - laid.discharge, 0.001 * pack);
    EXPECT_LT(melted.evaporated - laid.evaporated, 0.001 * pack);
}
