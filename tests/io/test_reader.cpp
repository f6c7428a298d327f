// The line reader: items, quoting, remarks, continuation, directives, include
// files and the limits of the line buffer and item table.
#include "io_support.hpp"

#include "core/text.hpp"

using iotest::ReaderTest;
using iotest::run_child;

namespace {

// Expected value and extent of one item. Columns count from 1 and both ends are inclusive. With
// loc 0 the end is not compared, so the 0 given there is only a filler.
struct Item {
    std::string value;
    int loc;  // 0: null item
    int end;
};

// One input record and the items it must yield; an empty list means the record is read but holds
// no items.
struct ItemCase {
    const char* line;
    std::vector<Item> items;
};

// The report of an error in line input_line of the named file (by default
// the test's input file, read at the outermost level).
std::vector<std::string> report_of(const std::string& message, int input_line, const std::string& window,
                                   int caret_col, const std::string& file = "input.txt") {
    // Whole report as separate output lines: the empty strings first and last stand for the blank
    // lines around it. caret_col counts from 1, so 13 gives twelve blanks and then the caret.
    std::string where = "         Input line " + std::to_string(input_line) + " in file " + file;
    return {"", "   ***** " + message + " *****", where, window,
            std::string(static_cast<size_t>(caret_col - 1), ' ') + "^", ""};
}

} // namespace

TEST_F(ReaderTest, ItemCasesGiveCountsValuesAndExtents) {
    // A comma directly after an item only ends it, so "a," holds one item, while each further
    // comma adds a null item and "a,,," holds three. Remarks nest: in "(a (b) c" the single
    // closing parenthesis ends only the inner one, so the rest of the line is swallowed. Quotes
    // inside a word, as in "it's", and a stray closing parenthesis are plain characters.
    const std::vector<ItemCase> cases = {
        {"a,,b", {{"a", 1, 1}, {"", 0, 0}, {"b", 4, 4}}},
        {",a", {{"", 0, 0}, {"a", 2, 2}}},
        {"a,", {{"a", 1, 1}}},
        {"a,,,", {{"a", 1, 1}, {"", 0, 0}, {"", 0, 0}}},
        {"a , b", {{"a", 1, 1}, {"b", 5, 5}}},
        {"a, ,b", {{"a", 1, 1}, {"", 0, 0}, {"b", 5, 5}}},
        {"a,(x),b", {{"a", 1, 1}, {"", 0, 0}, {"b", 7, 7}}},
        {"step 10 (ten steps)", {{"step", 1, 4}, {"10", 6, 7}}},
        {"f(x,y)", {{"f", 1, 1}}},
        {"(a (b) c", {}},
        {"'two words', x", {{"two words", 1, 11}, {"x", 14, 14}}},
        {"''", {{"", 1, 2}}},
        {"it's", {{"it's", 1, 4}}},
        {"\"say 'hi'\" ok", {{"say 'hi'", 1, 10}, {"ok", 12, 13}}},
        {"'a'(remark)b", {{"a", 1, 3}, {"b", 12, 12}}},
        {"  x)y  #z", {{"x)y", 3, 5}, {"#z", 8, 9}}},
        {"a\tb\t\t", {{"a", 1, 1}, {"b", 3, 3}}},
        {"", {}},
        {"     ", {}},
    };
    // All cases share one file and are read back in table order, one call per record. A new case
    // must therefore fill exactly one record: a line ending in the continuation mark, or a comment
    // line, would shift every case after it.
    std::string content;
    for (const auto& c : cases) content += std::string(c.line) + "\n";
    int unit = open_input(content);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        next(unit);
        // Stops here on a wrong count, because the loop below indexes the values by the expected
        // number of items.
        ASSERT_EQ(io::NUM_ITEMS, static_cast<int>(c.items.size()));
        EXPECT_EQ(io::CURRENT_ITEM, 0);
        auto values = items();
        for (size_t k = 0; k < c.items.size(); ++k) {
            // The reader numbers items from 1, the vectors from 0.
            int i = static_cast<int>(k) + 1;
            EXPECT_EQ(values[k], c.items[k].value) << "item " << i;
            EXPECT_EQ(io::LOC(i), c.items[k].loc) << "item " << i;
            if (c.items[k].loc > 0) {
                // The extent takes in the quotes, though the value does not: 'two words' has nine
                // characters but covers columns 1 to 11. A remark still occupies its columns, so
                // in 'a'(remark)b the b stands at 12.
                EXPECT_EQ(io::END(i), c.items[k].end) << "item " << i;
                EXPECT_LE(io::END(i), io::LINE_LENGTH);
            }
        }
    }
    bool eof = false;
    io::READ_LINE(unit, eof);
    EXPECT_TRUE(eof);
    // The value -1 tells end of file from a blank line, which gives 0 items.
    EXPECT_EQ(io::NUM_ITEMS, -1);
    EXPECT_EQ(io::CURRENT_ITEM, 0);
    EXPECT_EQ(io::LINE_LENGTH, 0);
    EXPECT_EQ(core::rtrim(io::CHAR), "");
    // every read attempt counts, end of file included
    EXPECT_EQ(io::LINE(0), static_cast<int>(cases.size()) + 1);
}

TEST_F(ReaderTest, TabsAreSeparatorsAndDoNotCountAtTheEnd) {
    int unit = open_input("x\t\t\n");
    next(unit);
    EXPECT_EQ(io::LINE_LENGTH, 1);
    EXPECT_EQ(io::NUM_ITEMS, 1);
}

TEST_F(ReaderTest, BlankLinesAreSkippedOnlyWhenAsked) {
    int unit = open_input("\n   (remark only)\nword\n\nlast\n");
    next(unit);
    // Without SKIP a blank record is handed to the caller as a line with no items.
    EXPECT_EQ(io::NUM_ITEMS, 0);
    // The option stays in force for later calls, so it also passes over the empty record before
    // "last".
    io::INPUT_OPTIONS({.SKIP = true});
    next(unit);  // the remark-only line holds no items and is skipped as well
    EXPECT_EQ(items(), std::vector<std::string>{"word"});
    // Skipped records are counted too: the empty one, the remark and "word" make 3.
    EXPECT_EQ(io::LINE(0), 3);
    next(unit);
    EXPECT_EQ(items(), std::vector<std::string>{"last"});
    EXPECT_EQ(io::LINE(0), 5);
}

TEST_F(ReaderTest, ContinuationJoinsRecords) {
    int unit = open_input(
        "step +++\n10\n"           // blank before the mark stays the separator
        "abc+++\ndef ghi\n"        // attached mark joins two words
        "word +++\n\n"             // a blank record overwrites the mark
        "+++\nalone\n"             // a record holding only the mark is replaced
        "x +++\ny +++\nz\n");      // several records
    next(unit);
    EXPECT_EQ(line(), "step 10");
    EXPECT_EQ(items(), (std::vector<std::string>{"step", "10"}));
    next(unit);
    EXPECT_EQ(items(), (std::vector<std::string>{"abcdef", "ghi"}));
    next(unit);
    // The blank before the mark is not part of the line length, so nothing trails after "word".
    EXPECT_EQ(line(), "word");
    EXPECT_EQ(io::NUM_ITEMS, 1);
    next(unit);
    EXPECT_EQ(line(), "alone");
    next(unit);
    EXPECT_EQ(line(), "x y z");
    // Counts the records read, not the lines returned: five calls used 2 + 2 + 2 + 2 + 3 records.
    EXPECT_EQ(io::LINE(0), 11);
}

TEST_F(ReaderTest, ConcatDirectiveChangesOrSwitchesOffTheMark) {
    int unit = open_input("#CONCAT &\na &\nb\nc +++\n#concat\nd &\n");
    // One call carries out the directive and then joins the two records after it with the new
    // mark.
    next(unit);
    EXPECT_EQ(io::CONCAT_MARK, "&");
    EXPECT_EQ(io::CONCAT_LENGTH, 1);
    EXPECT_EQ(line(), "a b");
    next(unit);
    // Once the mark is "&", a trailing "+++" is ordinary text and stays in the line.
    EXPECT_EQ(line(), "c +++");
    next(unit);
    // A directive without an argument sets the length to 0, which switches joining off, so the "&"
    // below is kept as an item.
    EXPECT_EQ(io::CONCAT_LENGTH, 0);
    EXPECT_EQ(line(), "d &");
}

TEST_F(ReaderTest, CommentsAndDirectivesNeverReachTheCaller) {
    // A "#" followed by a blank or by nothing starts a comment; anything attached to it is taken
    // as a directive. The lower-case "off" turns echo on, which is why the next directive gets
    // printed.
    int unit = open_input("# a comment\n#\n   # indented comment\n#ECHO off\n#ECHO OFF\n#DEBUG\n#DEBUG OFF\nvalue\n");
    std::string out = iotest::capture_stdout([&] { next(unit); });
    EXPECT_EQ(out, "#ECHO OFF\n");  // echoed, then echo is off
    EXPECT_EQ(items(), std::vector<std::string>{"value"});
    EXPECT_FALSE(io::ECHO_INPUT);
    EXPECT_FALSE(io::DEBUG_ITEMS);
}

TEST_F(ReaderTest, EchoAndDebugOutput) {
    int unit = open_input("#ECHO off\nab  'c d'\n#debug\nx,,y\n#ECHO OFF\n\n");
    std::string out = iotest::capture_stdout([&] {
        next(unit);
        EXPECT_TRUE(io::ECHO_INPUT);  // only the capital OFF switches echo off
        next(unit);
        next(unit);
    });
    EXPECT_EQ(out,
              "ab  'c d'\n"    // the record echoed as read
              "#debug\n"
              "x,,y\n"
              "+  +\n"         // marker: null items show nothing
              " 3 items\n"
              "#ECHO OFF\n"    // echoed before it takes effect
              " 0 items\n");
}

TEST_F(ReaderTest, EchoPrintsTabsAsReadAndEachContinuedRecord) {
    io::ECHO_INPUT = true;
    int unit = open_input("a\tb +++\n c\n");
    std::string out = iotest::capture_stdout([&] { next(unit); });
    EXPECT_EQ(out, "a\tb +++\n c\n");
    // In the line buffer the tab has become a blank. The two blanks before "c" are the one ahead
    // of the mark and the one that opens the second record.
    EXPECT_EQ(line(), "a b  c");
}

TEST_F(ReaderTest, DebugMarkerBreaksAfterHundredColumns) {
    // Setting the flags directly, not by directives, keeps directive lines out of the compared
    // output.
    io::ECHO_INPUT = true;
    io::DEBUG_ITEMS = true;
    std::string rec = std::string(98, ' ') + "abcd";
    int unit = open_input(rec + "\n");
    std::string out = iotest::capture_stdout([&] { next(unit); });
    // The item covers columns 99 to 102 and is marked over its whole extent: two marks fill
    // columns 99 and 100, and the other two go on a new line.
    EXPECT_EQ(out, rec + "\n" + std::string(98, ' ') + "++\n++\n 1 items\n");
}

TEST_F(ReaderTest, WidthCutsRecords) {
    // The second directive is itself read at width 13 and is exactly 13 columns long. One column
    // less would cut off its closing quote.
    int unit = open_input("#WIDTH 13\nabcdefghijklmnop\n#width '2000'\nabcdefgh\n");
    next(unit);
    EXPECT_EQ(io::WIDTH, 13);
    EXPECT_EQ(line(), "abcdefghijklm");
    next(unit);
    EXPECT_EQ(io::WIDTH, 2000);
    EXPECT_EQ(line(), "abcdefgh");
}

TEST_F(ReaderTest, EightyItemsAreAccepted) {
    std::string rec;
    // Each item's value equals its position, so reading back 80 shows that the last table entry
    // holds the last item. The trailing blank adds no item.
    for (int k = 1; k <= 80; ++k) rec += std::to_string(k) + " ";
    int unit = open_input(rec + "\n");
    next(unit);
    ASSERT_EQ(io::NUM_ITEMS, 80);
    io::REREAD(80);
    int v = 0;
    io::READI(v);
    EXPECT_EQ(v, 80);
}

TEST_F(ReaderTest, LongestLineFitsTheBuffer) {
    // Two records joined into exactly 2000 columns; trailing blanks past the
    // end of the buffer are harmless.
    int unit = open_input("#WIDTH 2000\n" + std::string(1497, 'a') + "+++\n" + std::string(503, 'b') + "   \n");
    // The second record starts where the mark stood, in column 1498, and its 503 letters end in
    // column 2000. The three blanks would fall in columns 2001 to 2003.
    next(unit);
    EXPECT_EQ(io::LINE_LENGTH, 2000);
    EXPECT_EQ(io::NUM_ITEMS, 1);
    EXPECT_EQ(io::END(1), 2000);
}

// ---- include files -----------------------------------------------------------

TEST_F(ReaderTest, IncludeRunsInPlaceAndReturnsToTheIncludingFile) {
    write("inner.txt", "# heading comment\n#  another\ninner 1\ninner 2\n");
    int unit = open_input("outer 1\n  #include inner.txt\nouter 2\n");
    next(unit);
    EXPECT_EQ(items()[0], "outer");
    next(unit);  // the directive and the comments are passed over in one call
    EXPECT_EQ(items(), (std::vector<std::string>{"inner", "1"}));
    EXPECT_EQ(io::INCLUDE_LEVEL, 1);
    // Line counts are kept per level, with 0 for the outermost file. The two comments count in the
    // include, giving 3, while the outer file stays at its directive, record 2.
    EXPECT_EQ(io::LINE(1), 3);
    EXPECT_EQ(io::LINE(0), 2);
    EXPECT_EQ(io::FILE[1], "inner.txt");
    EXPECT_GE(io::UNIT(1), 91);
    EXPECT_EQ(io::UNIT(0), unit);
    // Saved now, while the include is open, so that the closing of this very unit can be checked
    // after its end.
    int include_unit = io::UNIT(1);

    // The include belongs to the file that opened it: another file read
    // meanwhile (a MACRO file opened from a line of the include) reads its own
    // lines, and the include goes on when its file is read again.
    const int other = open_input("other 1\n", "other.txt");
    next(other);
    EXPECT_EQ(items(), (std::vector<std::string>{"other", "1"}));
    next(unit);
    EXPECT_EQ(items(), (std::vector<std::string>{"inner", "2"}));
    EXPECT_EQ(io::LINE(0), 2);
    next(unit);  // end of the include file: same call goes on in the outer file
    EXPECT_EQ(items(), (std::vector<std::string>{"outer", "2"}));
    EXPECT_EQ(io::INCLUDE_LEVEL, 0);
    EXPECT_FALSE(core::unit_is_open(include_unit));
    EXPECT_EQ(io::LINE(0), 3);
    bool eof = false;
    io::READ_LINE(unit, eof);
    EXPECT_TRUE(eof);
}

TEST_F(ReaderTest, IncludeAtTheEndOfTheOuterFileReturnsToTheCaller) {
    write("inc.txt", "from include\n");
    int unit = open_input("#INCLUDE \"inc.txt\"\n");
    next(unit);
    EXPECT_EQ(io::INCLUDE_LEVEL, 1);
    bool eof = false;
    // A single call meets both ends: the include runs out, reading goes back to the outer file,
    // and that has no records left either.
    io::READ_LINE(unit, eof);
    EXPECT_TRUE(eof);
    EXPECT_EQ(io::INCLUDE_LEVEL, 0);
}

TEST_F(ReaderTest, NestedIncludesAndRevert) {
    write("a.txt", "a1\n#include b.txt\na2\n");
    write("b.txt", "b1\n#REVERT\nb2 never read\n");
    int unit = open_input("#include a.txt\nouter\n");
    std::vector<std::string> got;
    for (int k = 0; k < 4; ++k) {
        next(unit);
        got.push_back(items()[0]);
        if (got.back() == "b1") { EXPECT_EQ(io::INCLUDE_LEVEL, 2); }
    }
    // #REVERT leaves b.txt early and reading resumes in a.txt just after its #include line, so
    // "a2" follows "b1".
    EXPECT_EQ(got, (std::vector<std::string>{"a1", "b1", "a2", "outer"}));
    EXPECT_EQ(io::INCLUDE_LEVEL, 0);
    EXPECT_EQ(io::FILE[2], "");
}

TEST_F(ReaderTest, TenNestedIncludesAreAccepted) {
    // Each file includes the next and only the tenth holds a word, so one call has to open all ten
    // levels before it can return.
    for (int k = 1; k <= 10; ++k)
        write("n" + std::to_string(k) + ".txt",
              k < 10 ? "#include n" + std::to_string(k + 1) + ".txt\n" : "deepest\n");
    int unit = open_input("#include n1.txt\n");
    next(unit);
    EXPECT_EQ(items()[0], "deepest");
    EXPECT_EQ(io::INCLUDE_LEVEL, 10);
}

TEST_F(ReaderTest, IncludeFileNameIsCutToFortyCharacters) {
    std::string name = std::string(45, 'n') + ".txt";
    write(name, "x 1\n");
    int unit = open_input("#include " + name + "\n");
    next(unit);
    // The name has 49 characters. The file is found under its full name; only the recorded name is
    // cut, here to forty times "n".
    EXPECT_EQ(io::FILE[1], name.substr(0, 40));
}

// ---- errors that stop the program ---------------------------------------------

struct StopCase {
    const char* name;
    // May hold good records ahead of the bad one, which lets a case check the reported line
    // number.
    std::string input;
    std::vector<std::string> lines;  // the whole standard output
};

TEST_F(ReaderTest, MalformedInputStopsWithALocatedReport) {
    write("inc.txt", "ok\n  'bad\n");
    // Includes itself, so the limit is reached from inside the tenth open copy, and the report
    // names this file and not the outer one.
    write("self.txt", "#include self.txt\n");
    std::filesystem::create_directory("folder");
    std::string long_line = "#WIDTH 2000\n" + std::string(1500, 'a') + "+++\n" + std::string(600, 'b') + "\n";
    std::string items81;
    // Takes only 162 columns, so the item limit is reached long before the line buffer is full.
    for (int k = 1; k <= 81; ++k) items81 += "i ";

    // Puts output that precedes the report in front of it; head is taken by value so that it can
    // be extended and returned.
    auto with = [](std::vector<std::string> head, const std::vector<std::string>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    // The record is shown after 13 blanks, cut to 20 columns with " ..." if longer. The caret
    // column is 13 plus the first column of the item in error: "2001" in "#WIDTH 2001" starts at
    // 8, giving 21. Errors not tied to an item leave the caret at 13.
    const std::vector<StopCase> cases = {
        {"quote after quote", "'it''s'\n",
         report_of("Space or comma needed after quoted string", 1, "             'it''s'    ", 13)},
        {"closing quote", "loop 'abc\n", report_of("Closing quote missing", 1, "             loop 'abc    ", 13)},
        {"unknown directive", "#foo bar\n",
         report_of("Unrecognized directive #FOOin input", 1, "             #foo bar    ", 14)},
        {"comment needs a blank", "#comment\n",
         report_of("Unrecognized directive #COMMENTin input", 1, "             #comment    ", 14)},
        {"include without name", "x\n#include\n",
         report_of("No filename given in #include directive", 2, "             #include    ", 14)},
        {"include missing file", "#include nofile.txt\n",
         report_of("nofile.txt could not be opened", 1, "             #include nofile.txt    ", 23)},
        {"include a folder", "#include folder\n",
         report_of("folder could not be opened (it is a folder, not a file)", 1, "             #include folder    ", 23)},
        {"error inside include", "first\n#include inc.txt\n",
         report_of("Closing quote missing", 2, "               'bad    ", 13, "inc.txt")},
        {"eleventh include", "#include self.txt\n",
         report_of("Too many nested include files: at most 10 may be open at once", 1,
                   "             #include self.txt    ", 23, "self.txt")},
        {"revert at outermost level", "#revert\n",
         report_of("#REVERT given while no include file is open", 1, "             #revert    ", 14)},
        {"width zero", "#WIDTH\n",
         report_of("#WIDTH needs a whole number from 1 to 2000", 1, "             #WIDTH    ", 14)},
        {"width too large", "#WIDTH 2001\n",
         report_of("#WIDTH needs a whole number from 1 to 2000", 1, "             #WIDTH 2001    ", 21)},
        {"width not whole", "#WIDTH 2.5\n",
         report_of("#WIDTH needs a whole number from 1 to 2000", 1, "             #WIDTH 2.5    ", 21)},
        {"eighty-one items", items81 + "\n",
         report_of("Too many items on one line: at most 80 are allowed", 1,
                   "             i i i i i i i i i i  ...", 13)},
        {"line past the buffer", long_line,
         report_of("Input line longer than 2000 columns", 3, "             " + std::string(20, 'a') + " ...",
                   13)},
        {"continued at end of file", "step +++\n",
         with({"   Apparently concatenating at end-of-file"},
              report_of("Unexpected end of data file", 1, "             step +++    ", 13))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int unit = open_input(c.input);
        // The error ends the process, so the reading runs in a child. The loop passes over good
        // records; a case that wrongly reaches end of file returns without a report and fails the
        // comparison below.
        auto r = run_child([&] {
            for (;;) {
                bool eof = false;
                io::READ_LINE(unit, eof);
                if (eof) return;
            }
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines(), c.lines);
        core::unit_close(unit);
    }
}
