/*
 * Copies only the top-level regular files of an example folder, then makes an empty out folder;
 * copying onto an existing file throws.
 */
#include "example_copy.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace pluvo_test {

void copy_example_inputs(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    for (const auto& e : fs::directory_iterator(from)) {
        if (e.is_regular_file()) fs::copy_file(e.path(), fs::path(to) / e.path().filename());
    }
    fs::create_directories(fs::path(to) / "out");
}

}  // namespace pluvo_test
