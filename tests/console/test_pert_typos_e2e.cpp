// A malformed number typed at a terminal after PERT or ROTATE drops only that
// command: the fields declared before, the initialised solution and the
// frame stay as they were.  Through a pipe the same input ends the program.
#include <string>

#include <gtest/gtest.h>

#include "session.hpp"
#include "support/e2e.hpp"

namespace {

using console_test::Session;
using console_test::SessionOptions;

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(TerminalInput, ATypoInPertOrRotateLeavesTheFieldsAndTheFrame) {
    e2e::CaseDir dir;
    dir.write_default_case();
    Session s(dir, SessionOptions{.terminal = true});
    ASSERT_TRUE(s.wait_for("Enter command: > ")) << s.output();
    s.send("pert 0.5 1.5\ninit\npert 2 x\nrotate 3 4 y\nrotate 5 z 1\nstab\nexit\n");
    ASSERT_EQ(s.wait_exit(), 0) << s.output();
    const std::string& out = s.output();
    EXPECT_EQ(occurrences(out, "   ***** Error reading real number *****"), 3u) << out;
    // Neither the refused declaration nor the refused frames changed the run:
    // no warning, no frame, and STAB measures the two fields declared first.
    EXPECT_EQ(out.find("re-initialized"), std::string::npos) << out;
    EXPECT_EQ(out.find("Coordinates of rotating reference frame"), std::string::npos) << out;
    EXPECT_EQ(out.find("Solution not initialized"), std::string::npos) << out;
    EXPECT_NE(out.find("       Mode m = 0.5 has |mu| = "), std::string::npos) << out;
    EXPECT_NE(out.find("       Mode m = 1.5 has |mu| = "), std::string::npos) << out;
    EXPECT_EQ(out.find("       Mode m = 2 has"), std::string::npos) << out;
}

TEST(PipedInput, ATypoInPertEndsTheProgramWithStatusOne) {
    for (const char* line : {"pert 1 x", "floq 2,,y", "rotate 1 2 three"}) {
        SCOPED_TRACE(line);
        e2e::CaseDir dir;
        dir.write_default_case();
        const auto r = dir.run(std::string(line) + "\nexit\n");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("   ***** Error reading real number *****"), std::string::npos) << r.out;
    }
}

} // namespace
