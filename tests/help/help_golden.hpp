// The golden files of the detailed help: tests/help/golden/<key>.golden holds
// what "HELP <key>" prints (the three header lines, then the text), byte for
// byte, one file per distinct text (QUIT and STOP print EXIT's, FLOQ prints
// PERT's).  A change of a help text is a change of its golden file.
//
// To refresh the golden files after changing help texts, run
//   TARNO_UPDATE_GOLDEN=1 build-test/tests/test_help --gtest_filter='HelpInfo.*Golden*'
//   TARNO_UPDATE_GOLDEN=1 build-test/tests/test_app --gtest_filter='HelpList.*'
// which write the files of tests/help/golden/ and tests/app/help_list.golden
// from the program's output instead of comparing, and review the change with
// "git diff tests/".  A run without the variable compares.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace help_golden {

inline std::string path(const std::string& key) {
    return std::string(TARNO_SOURCE_DIR) + "/tests/help/golden/" + key + ".golden";
}

// Whether this run writes the golden files instead of comparing with them.
inline bool updating() {
    const char* v = std::getenv("TARNO_UPDATE_GOLDEN");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

inline std::string read(const std::string& key) {
    std::ifstream f(path(key), std::ios::binary);
    EXPECT_TRUE(f.good()) << "no golden file " << path(key);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void write(const std::string& key, const std::string& text) {
    std::ofstream f(path(key), std::ios::binary | std::ios::trunc);
    f << text;
    EXPECT_TRUE(f.good()) << "cannot write " << path(key);
}

// The golden output of "HELP <key>" as lines, each without its line end.
inline std::vector<std::string> lines(const std::string& key) {
    std::vector<std::string> v;
    std::string cur;
    for (char c : read(key)) {
        if (c == '\n') {
            v.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    return v;
}

// The text alone: the lines after the three header lines.
inline std::vector<std::string> text(const std::string& key) {
    const std::vector<std::string> all = lines(key);
    if (all.size() < 3) return {};
    return std::vector<std::string>(all.begin() + 3, all.end());
}

} // namespace help_golden
