// The README's command table and configuration-statement table against the
// HELP list: the user guide names every command word exactly as HELP lists
// it, in the same order, one row each, and every statement of "tarno.cfg".
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/help.hpp"

namespace {

using Lines = std::vector<std::string>;

Lines split_lines(const std::string& s) {
    Lines v;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) v.push_back(line);
    return v;
}

Lines readme_lines() {
    std::ifstream f(std::string(TARNO_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << f.rdbuf();
    return split_lines(text.str());
}

// The words of one section of the HELP list: the lines between the header
// that holds `from` and the next header, each "  WORD:   description".
Lines help_words(const std::string& from) {
    testing::internal::CaptureStdout();
    cmd_interface::HELP_LIST();
    const Lines lines = split_lines(testing::internal::GetCapturedStdout());
    Lines words;
    bool inside = false;
    for (const auto& l : lines) {
        if (l.find("-----") != std::string::npos) {
            inside = l.find(from) != std::string::npos;
            continue;
        }
        if (!inside || l.size() < 3 || l[2] == ' ') continue;
        const auto colon = l.find(':');
        if (colon != std::string::npos) words.push_back(l.substr(2, colon - 2));
    }
    return words;
}

// The table rows of the section that starts with the heading line `heading`
// and ends at the next heading of the same or a higher level.
Lines table_rows(const Lines& readme, const std::string& heading) {
    const auto level = heading.find(' ');
    Lines rows;
    bool inside = false;
    for (const auto& l : readme) {
        if (l == heading) {
            inside = true;
            continue;
        }
        if (inside && l.rfind(std::string(level, '#') + " ", 0) == 0) break;
        if (inside && l.rfind(std::string(level - 1, '#') + " ", 0) == 0 && level > 2) break;
        if (inside && l.rfind("| `", 0) == 0) rows.push_back(l);
    }
    return rows;
}

// The text between the first pair of backquotes of a table cell.
std::string first_code(const std::string& cell) {
    const auto a = cell.find('`');
    const auto b = cell.find('`', a + 1);
    if (a == std::string::npos || b == std::string::npos) return {};
    return cell.substr(a + 1, b - a - 1);
}

// The cells of a table row, escaped bars kept inside their cell.
Lines cells(const std::string& row) {
    Lines v;
    std::string cur;
    for (size_t i = 1; i < row.size(); ++i) {
        if (row[i] == '\\' && i + 1 < row.size() && row[i + 1] == '|') {
            cur += "\\|";
            ++i;
        } else if (row[i] == '|') {
            v.push_back(cur);
            cur.clear();
        } else {
            cur += row[i];
        }
    }
    return v;
}

TEST(ReadmeTables, CommandTableHoldsTheHelpWordsInOrder) {
    const Lines readme = readme_lines();
    ASSERT_EQ(std::count(readme.begin(), readme.end(), "## Every command"), 1)
        << "the README holds one command table under \"## Every command\"";
    const Lines rows = table_rows(readme, "## Every command");
    const Lines help = help_words("List of available commands");
    ASSERT_GT(help.size(), 50u);

    Lines words;
    for (const auto& r : rows) {
        const Lines c = cells(r);
        ASSERT_EQ(c.size(), 3u) << "three cells (command, usage, what it does): " << r;
        words.push_back(first_code(c[0]));
        // The usage starts with the command word, and the row says something.
        EXPECT_EQ(first_code(c[1]).rfind(words.back(), 0), 0u) << r;
        EXPECT_GT(c[2].size(), 10u) << r;
    }
    for (const auto& w : help)
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end())
            << "HELP lists " << w << ", the README command table does not";
    for (const auto& w : words)
        EXPECT_NE(std::find(help.begin(), help.end(), w), help.end())
            << "the README command table lists " << w << ", HELP does not";
    EXPECT_EQ(words, help) << "the README table follows the HELP list's order, one row per word";
}

TEST(ReadmeTables, EveryConfigurationStatementHasItsRow) {
    const Lines readme = readme_lines();
    const Lines rows = table_rows(readme, "### `tarno.cfg`");
    Lines words;
    for (const auto& r : rows) {
        std::string w = first_code(cells(r).at(0));
        w = w.substr(0, w.find(' '));
        words.push_back(w);
    }
    Lines expected = {"mesh_file", "btag"};
    for (std::string w : help_words("Commands in")) {
        std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return std::tolower(c); });
        // HELP lists the obsolete gvar_re, which the program does not accept.
        if (w != "gvar_re") expected.push_back(w);
    }
    ASSERT_GT(expected.size(), 10u);
    for (const auto& w : expected)
        EXPECT_NE(std::find(words.begin(), words.end(), w), words.end())
            << "the README's tarno.cfg table has no row for " << w;
    for (const auto& w : words)
        EXPECT_NE(std::find(expected.begin(), expected.end(), w), expected.end())
            << "the README's tarno.cfg table names " << w << ", which HELP does not list";
}

} // namespace
