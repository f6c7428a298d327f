// A malformed value typed at a terminal after RKV, RE, DT, T or SET leaves
// the setting as it was: the run goes on exactly as without the typo.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "session.hpp"
#include "support/e2e.hpp"

namespace {

using console_test::Session;
using console_test::SessionOptions;

// A newline at the end of the text adds no empty last entry, so the size of the result is the
// number of lines written.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

TEST(TerminalInput, ATypoInANewSettingLeavesTheSettingAndTheRun) {
    // Both runs write a monitor file named m.dat, so each needs its own folder.
    e2e::CaseDir typed, reference;
    typed.write_default_case();
    reference.write_default_case();
    const auto r = reference.run("monitor m.dat 1.0 0.5\ninit\nstep 6\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;

    Session s(typed, SessionOptions{.terminal = true});
    ASSERT_TRUE(s.wait_for("Enter command: > ")) << s.output();
    const char* typos[] = {"set rkv 5o", "rkv = x", "re 1..2", "set dt 0.0l", "dt abc", "set t nine", "t 1e"};
    // The typos go between two halves of three steps: a setting changed by one would show in steps
    // 4 to 6, compared with the unbroken six of the reference.
    std::string commands = "monitor m.dat 1.0 0.5\ninit\nstep 3\n";
    for (const char* t : typos) commands += std::string(t) + "\n";
    s.send(commands + "step 3\nexit\n");
    // At a terminal refused commands leave the status at 0, so the reports counted below are what
    // shows that each typo was met.
    ASSERT_EQ(s.wait_exit(), 0) << s.output();
    size_t reports = 0;
    for (size_t at = s.output().find("   ***** Error reading real number *****"); at != std::string::npos;
         at = s.output().find("   ***** Error reading real number *****", at + 1))
        ++reports;
    EXPECT_EQ(reports, std::size(typos)) << s.output();
    EXPECT_EQ(s.output().find("Rebuilding solver operators"), std::string::npos) << s.output();

    const auto a = lines_of(typed.read("m.dat")), b = lines_of(reference.read("m.dat"));
    ASSERT_EQ(a.size(), 7u);
    ASSERT_EQ(b.size(), 7u);
    // Fields are 25 characters wide, so column 3 starts at character 75; substr throws if a line
    // ends before that.
    for (size_t k = 1; k < a.size(); ++k)
        for (size_t col = 0; col < 4; ++col)
            EXPECT_NEAR(std::strtod(a[k].substr(col * 25, 25).c_str(), nullptr),
                        std::strtod(b[k].substr(col * 25, 25).c_str(), nullptr), 1e-12)
                << "line " << k << " column " << col;
}

} // namespace
