// LOOP bodies: lines stored in the body file read back as exactly the items
// of the line that was copied, and the copy stops at the matching ENDL.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/cmd_interface.hpp"
#include "core/units.hpp"
#include "input/io.hpp"

namespace {

using Items = std::vector<std::optional<std::string>>;

// Items of the reader's current line: value, or nullopt for a null item.
Items current_items() {
    Items v;
    for (int k = 1; k <= io::NUM_ITEMS; ++k) {
        const int loc = io::LOC(k);
        if (loc == 0) { v.push_back(std::nullopt); continue; }
        const int end = io::END(k);
        const char c = io::CHAR[static_cast<size_t>(loc - 1)];
        if (c == '\'' || c == '"')
            v.push_back(io::CHAR.substr(static_cast<size_t>(loc), static_cast<size_t>(end - loc - 1)));
        else
            v.push_back(io::CHAR.substr(static_cast<size_t>(loc - 1), static_cast<size_t>(end - loc + 1)));
    }
    return v;
}

class ReaderFiles : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarno_loop_body_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        io::InputOptions o;
        o.SKIP = true;
        io::INPUT_OPTIONS(o);
    }
    void TearDown() override {
        for (int u : opened_) core::unit_close(u);
        std::filesystem::remove_all(dir_);
    }
    // Opens a file with the given text on a free unit.
    int open_text(const std::string& text) {
        const auto path = dir_ / ("f" + std::to_string(opened_.size()) + ".txt");
        std::ofstream(path) << text;
        int unit = 0;
        io::FIND_IO(unit);
        EXPECT_TRUE(core::unit_open_read(unit, path.string()));
        opened_.push_back(unit);
        return unit;
    }
    int open_scratch() {
        int unit = 0;
        io::FIND_IO(unit);
        EXPECT_TRUE(core::unit_open_scratch(unit));
        opened_.push_back(unit);
        return unit;
    }
    // Reads every line of a unit as items.
    std::vector<Items> read_all(int unit) {
        std::vector<Items> lines;
        bool eof = false;
        for (;;) {
            io::READ_LINE(unit, eof);
            if (eof) break;
            lines.push_back(current_items());
        }
        return lines;
    }
    std::filesystem::path dir_;
    std::vector<int> opened_;
};

TEST(LoopBodyText, ItemsAreWrittenPlainOrWithAFreeQuote) {
    struct Case {
        Items items;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"step", "10"}, "step,10"},
        {{"save", "my file.dat"}, "save,'my file.dat'"},
        {{"save", "it's.dat"}, "save,it's.dat"},
        {{"x", "it's here"}, "x,\"it's here\""},
        {{"x", "a,b", "f(x)"}, "x,'a,b','f(x)'"},
        {{"x", ""}, "x,''"},
        {{"'q", "#1"}, "\"'q\",#1"},
        {{"#x"}, "'#x'"},
        {{"a", std::nullopt, "b"}, "a,,b"},
        {{std::nullopt, "a"}, ",a"},
        {{"a", std::nullopt}, "a,,"},
        {{std::nullopt}, ","},
    };
    for (const auto& c : cases) EXPECT_EQ(cmd_interface::body_line_text(c.items, "+++"), c.text);
    // A line that would end in the continuation mark gets a closing comma.
    EXPECT_EQ(cmd_interface::body_line_text({"a", "b+++"}, "+++"), "a,b+++,");
    EXPECT_EQ(cmd_interface::body_line_text({"a", "b+++"}, ""), "a,b+++");
}

TEST(LoopBodyText, LongLinesAreSplitWithTheContinuationMark) {
    const std::string line(2500, 'x');
    auto records = cmd_interface::body_records(line, 1000, "+++");
    ASSERT_EQ(records.size(), 3u);
    std::string joined;
    for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_LE(records[i].size(), 1000u);
        if (i + 1 < records.size()) {
            ASSERT_EQ(records[i].substr(records[i].size() - 3), "+++");
            joined += records[i].substr(0, records[i].size() - 3);
        } else {
            joined += records[i];
        }
    }
    EXPECT_EQ(joined, line);
    EXPECT_EQ(cmd_interface::body_records("short", 1000, "+++").size(), 1u);
}

TEST_F(ReaderFiles, BodyLinesReadBackAsTheSameItems) {
    // A quoted item of 1201 characters over two records: the body line is
    // longer than one record and must be split again.
    const std::string long_fn = std::string(600, 'u') + " " + std::string(600, 'v');
    const std::string source =
        "step 10\n"
        "save 'my file.dat' it's.dat\n"
        "a,,b\n"
        ",a\n"
        "a,(x),b\n"
        "a, ,b,,\n"
        "x 'say \"hi\"' \"it's\" '' ' padded  '\n"
        "(remark) #x\n"
        "f 'x' +++\n"
        "1 '" + std::string(600, 'u') + " +++\n" +
        std::string(600, 'v') + "' 2\n"
        "tail a+++ b\n";
    const int src = open_text(source);
    const auto original = read_all(src);
    ASSERT_EQ(original.size(), 10u);

    const int body = open_scratch();
    for (const auto& items : original)
        for (const auto& rec : cmd_interface::body_records(
                 cmd_interface::body_line_text(items, "+++"), io::WIDTH, "+++"))
            core::unit_write_line(body, rec);
    core::unit_rewind(body);
    const auto replay = read_all(body);
    ASSERT_EQ(replay.size(), original.size());
    for (size_t i = 0; i < original.size(); ++i) EXPECT_EQ(replay[i], original[i]) << "line " << i;
    // the long function text came through whole
    ASSERT_EQ(original[8].size(), 5u);
    EXPECT_EQ(*original[8][3], long_fn);
    EXPECT_EQ(*replay[8][3], long_fn);
}

TEST_F(ReaderFiles, CopyStopsAtTheMatchingEndl) {
    const int src = open_text(
        "step 1\n"
        "loop 3\n"
        "save out.dat\n"
        "ENDL\n"
        "Endl\n"
        "endl\n"
        "after\n");
    const int body = open_scratch();
    EXPECT_TRUE(cmd_interface::copy_loop_body(src, body));
    core::unit_rewind(body);
    const auto lines = read_all(body);
    const std::vector<Items> expected = {
        {"step", "1"}, {"loop", "3"}, {"save", "out.dat"}, {"ENDL"}, {"Endl"}};
    EXPECT_EQ(lines, expected);
    // the source goes on after the closing endl
    bool eof = false;
    io::READ_LINE(src, eof);
    ASSERT_FALSE(eof);
    EXPECT_EQ(current_items(), Items{"after"});
}

TEST_F(ReaderFiles, CopyReportsTheEndOfInput) {
    const int src = open_text("loop 2\nstep 1\nendl\n");
    const int body = open_scratch();
    EXPECT_FALSE(cmd_interface::copy_loop_body(src, body));
    // skipping (no body file) reads up to the same point
    const int src2 = open_text("step 1\nendl\nafter\n");
    EXPECT_TRUE(cmd_interface::copy_loop_body(src2, 0));
    bool eof = false;
    io::READ_LINE(src2, eof);
    EXPECT_EQ(current_items(), Items{"after"});
}

TEST(Dispatch, WordsAreLowerCaseUniqueAndWhole) {
    std::vector<std::string> seen;
    for (const auto& c : cmd_interface::command_words()) {
        EXPECT_EQ(std::string(c.word), [](std::string s) {
            for (auto& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            return s;
        }(std::string(c.word)));
        EXPECT_EQ(std::count(seen.begin(), seen.end(), c.word), 0) << c.word;
        seen.emplace_back(c.word);
        EXPECT_NE(c.handler, nullptr);
    }
    for (const char* w : {"debug", "exit", "help", "loop", "macro", "quit", "stop"})
        EXPECT_NE(cmd_interface::find_command(w), nullptr) << w;
    for (const char* w : {"endl", "immerse", "hel", "help2", "", "DEBUG"})
        EXPECT_EQ(cmd_interface::find_command(w), nullptr) << w;
}

} // namespace
