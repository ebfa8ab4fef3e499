// docs/design.md lists the steps of a pass of the time loop: the list is the
// driver's own, `kTimeLoopSteps` of src/run/run_model.cpp, step for step.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pluvo_test.h"

using namespace pluvo_test;
namespace fs = std::filesystem;

namespace {

// The names of the table `kTimeLoopSteps` in the driver's source, in order.
std::vector<std::string> driver_steps() {
    const fs::path source = fs::path(PLUVO_DOCS).parent_path() / "src" / "run" / "run_model.cpp";
    const std::string text = read_file(source.string());
    const size_t at = text.find("kTimeLoopSteps[] = {");
    EXPECT_NE(at, std::string::npos) << source;
    if (at == std::string::npos) return {};
    const size_t open = text.find('{', at), close = text.find("};", at);
    const std::string body = text.substr(open + 1, close - open - 1);
    std::vector<std::string> names;
    const std::regex name(R"([a-z_][a-z0-9_]*)");
    for (std::sregex_iterator m(body.begin(), body.end(), name), end; m != end; ++m) names.push_back(m->str());
    return names;
}

// The numbered list "N. `name`" of the section "The time loop" of the design note.
std::vector<std::string> documented_steps() {
    const std::string page = read_file(std::string(PLUVO_DOCS) + "/design.md");
    const size_t at = page.find("## The time loop");
    EXPECT_NE(at, std::string::npos);
    if (at == std::string::npos) return {};
    const std::string section = page.substr(at, page.find("\n## ", at + 1) - at);
    std::vector<std::string> names;
    const std::regex item(R"(\n(\d+)\. `([a-z_0-9]+)`)");
    int number = 0;
    for (std::sregex_iterator m(section.begin(), section.end(), item), end; m != end; ++m) {
        EXPECT_EQ(std::stoi((*m)[1]), ++number) << (*m)[2];
        names.push_back((*m)[2]);
    }
    return names;
}

}  // namespace

TEST(DesignNote, TimeLoopListIsTheDriversTable) {
    const std::vector<std::string> code = driver_steps();
    const std::vector<std::string> doc = documented_steps();
    EXPECT_GE(code.size(), 30u);
    EXPECT_EQ(doc, code);
}
