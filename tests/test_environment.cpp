// Linked into every test program: runs of the model in the tests keep the
// thread count their project or test gives them, whatever else the machine
// runs (ctest runs many test programs at once), so that the runs on many
// threads take the parallel paths they are written for. A test that wants
// the count to follow the load sets PLUVO_FOLLOW_LOAD itself.
#include <cstdlib>

namespace {

struct fixed_thread_count {
    fixed_thread_count() { setenv("PLUVO_FOLLOW_LOAD", "0", 0); }
} fixed_thread_count_instance;

}  // namespace
