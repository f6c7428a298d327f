// The help list: the 90 fixed lines, compared with the golden file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/help.hpp"

namespace {

std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

TEST(HelpList, MatchesTheGoldenFile) {
    std::ifstream f(std::string(TARNO_SOURCE_DIR) + "/tests/app/help_list.golden");
    std::stringstream golden;
    golden << f.rdbuf();

    testing::internal::CaptureStdout();
    cmd_interface::HELP_LIST();
    const std::string out = testing::internal::GetCapturedStdout();
    // TARNO_UPDATE_GOLDEN=1 writes the golden file from the output instead
    // (see tests/help/help_golden.hpp).
    const char* update = std::getenv("TARNO_UPDATE_GOLDEN");
    if (update != nullptr && *update != '\0' && std::string(update) != "0") {
        std::ofstream(std::string(TARNO_SOURCE_DIR) + "/tests/app/help_list.golden", std::ios::binary) << out;
    } else {
        EXPECT_EQ(out, golden.str());
    }

    const auto lines = split_lines(out);
    ASSERT_EQ(lines.size(), 94u);
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines.back(), "");
    EXPECT_EQ(lines[5], "  ADVECT:       Select the form of the advection operator.");
    EXPECT_EQ(lines[3].size(), 80u);
    size_t longest = 0;
    for (const auto& l : lines) {
        EXPECT_TRUE(l.empty() || l.back() != ' ') << l;
        for (char c : l) EXPECT_TRUE(c >= 32 && c < 127) << l;
        if (l.size() > lines[longest].size()) longest = &l - &lines[0];
    }
    EXPECT_EQ(lines[longest].rfind("  SVD:", 0), 0u);
    EXPECT_EQ(lines[longest].size(), 108u);
}

TEST(HelpList, SameListEveryTime) {
    testing::internal::CaptureStdout();
    cmd_interface::HELP_LIST();
    cmd_interface::HELP_LIST();
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(out.size() % 2, 0u);
    EXPECT_EQ(out.substr(0, out.size() / 2), out.substr(out.size() / 2));
}

} // namespace
