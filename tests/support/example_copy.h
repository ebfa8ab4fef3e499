// Copies of the bundled examples for the tests. A user runs the examples in
// place, as docs/examples.md says, and each run leaves its outputs in the
// example's out/ folder (maps, summaries, lock files): a test copies an
// example's inputs only, never what an earlier run of it wrote.
#pragma once
#include <string>

namespace pluvo_test {

// Copies the files of the example folder `from` (PLUVO_EXAMPLES or a folder
// below it) into `to`, not its sub-folders, and makes the empty out/ that the
// example's project writes into.
void copy_example_inputs(const std::string& from, const std::string& to);

}  // namespace pluvo_test
