// The example case of the README runs end to end.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/e2e.hpp"

namespace fs = std::filesystem;

// The example's own command file drives the run, so a broken quickstart fails here. The last two
// checks need output from inside the commands, since a clean exit alone would also fit an empty
// input.
TEST(Example, QuickstartRunsToTheEnd) {
    e2e::CaseDir dir;
    const fs::path src = fs::path(TARNO_SOURCE_DIR) / "examples" / "quickstart";
    // copy_file throws on a subfolder, so the example folder has to stay flat.
    for (const auto& entry : fs::directory_iterator(src))
        fs::copy_file(entry.path(), dir.path() / entry.path().filename());
    std::ifstream f(src / "commands.txt");
    std::stringstream commands;
    commands << f.rdbuf();
    auto r = dir.run(commands.str());
    EXPECT_EQ(r.status, 0) << r.out;
    auto lines = e2e::after_welcome(r);
    ASSERT_FALSE(lines.empty()) << r.out;
    EXPECT_NE(r.out.find("  ADVECT:       Select the form of the advection operator."), std::string::npos);
    EXPECT_NE(r.out.find("     Debugging mode ON"), std::string::npos);
}
