// Item readers, reader options, unit numbers and the input-error report.
#include <algorithm>
#include "io_support.hpp"

#include <cmath>
#include <limits>

using iotest::ReaderTest;
using iotest::run_child;

TEST_F(ReaderTest, NumberReadersAcceptTheDecimalForms) {
    struct Case {
        const char* item;
        double real;
        bool is_int;
        int integer;
    };
    const std::vector<Case> cases = {
        {"7", 7.0, true, 7},
        {"-12", -12.0, true, -12},
        {"+5", 5.0, true, 5},
        {"007", 7.0, true, 7},
        {"2147483647", 2147483647.0, true, 2147483647},
        {"-2147483648", -2147483648.0, true, -2147483647 - 1},
        {"1.5D-3", 0.0015, false, 0},
        {"1.5d+2", 150.0, false, 0},
        {"1e3", 1000.0, false, 0},
        {"2.5E0", 2.5, false, 0},
        {"-.5", -0.5, false, 0},
        {"+3.", 3.0, false, 0},
        {"0.1", 0.1, false, 0},
        {"1e-320", 1e-320, false, 0},  // below the normal range: still a number
        {"'2.5'", 2.5, false, 0},
        {"'1.5 2.5'", 1.5, false, 0},  // conversion stops at the first blank
        {"' 4,9'", 4.0, true, 4},      // ... or comma
    };
    std::string content;
    for (const auto& c : cases) content += std::string(c.item) + " " + c.item + "\n";
    int unit = open_input(content);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        next(unit);
        double x = -1;
        io::READF(x);
        EXPECT_EQ(x, c.real);
        EXPECT_EQ(io::CURRENT_ITEM, 1);
        int saved = io::ERROR_MODE;
        io::ERROR_MODE = 2;  // a rejected number then flags ERROR_MODE = -1
        int i = -1;
        io::READI(i);
        EXPECT_EQ(io::ERROR_MODE == -1, !c.is_int);
        EXPECT_EQ(i, c.integer);
        io::ERROR_MODE = saved;
    }
}

TEST_F(ReaderTest, NumberReadersRejectOtherForms) {
    const std::vector<const char*> bad_reals = {
        "NaN", "nan", "Infinity", "inf", "0x10", "3*1.5", "1.5+3", "/", "1e", "1e+", ".", "-", "e5",
        "1.2.3", "1e400", "-1e400", "two", "1.5)", "'x 3'", "'.5e'", "1_000"};
    const std::vector<const char*> bad_ints = {"3.5", "1e3", "2147483648", "-2147483649", "99999999999999999999",
                                               "0x10", "+", "3*2", "NaN", "1D0", "12a"};
    std::string content;
    for (auto b : bad_reals) content += std::string(b) + "\n";
    for (auto b : bad_ints) content += std::string(b) + "\n";
    int unit = open_input(content);
    for (auto b : bad_reals) {
        SCOPED_TRACE(b);
        next(unit);
        io::ERROR_MODE = 2;
        double x = 5;
        io::READF(x);
        EXPECT_EQ(io::ERROR_MODE, -1);
        EXPECT_EQ(x, 0.0);
    }
    for (auto b : bad_ints) {
        SCOPED_TRACE(b);
        next(unit);
        io::ERROR_MODE = 2;
        int i = 5;
        io::READI(i);
        EXPECT_EQ(io::ERROR_MODE, -1);
        EXPECT_EQ(i, 0);
    }
}

TEST_F(ReaderTest, ErrorModesOfTheNumberReaders) {
    int unit = open_input("loop 1.5\nx abc\n");
    next(unit);
    // modes -1 and 0 stop with the report
    for (int mode : {0, -1}) {
        io::ERROR_MODE = mode;
        io::REREAD(2);
        auto r = run_child([] {
            int n = 0;
            io::READI(n);
        });
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.lines(), (std::vector<std::string>{"", "   ***** Error reading integer *****",
                                                      "         Input line 1 in file input.txt", "             loop 1.5    ",
                                                      "                  ^", ""}));
    }
    next(unit);
    io::ERROR_MODE = 1;
    double x = 3;
    std::string out = iotest::capture_stdout([&] {
        io::READF(x);
        io::READF(x);
    });
    EXPECT_EQ(out, "   ***** Error reading real number. Input is x *****\n"
                   "   ***** Error reading real number. Input is abc *****\n");
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(io::ERROR_MODE, 1);
    io::ERROR_MODE = 7;  // any other mode: zero, silently
    io::REREAD(1);
    int i = 3;
    out = iotest::capture_stdout([&] { io::READI(i); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(i, 0);
    EXPECT_EQ(io::ERROR_MODE, 7);
}

TEST_F(ReaderTest, ReadersPastTheEndAndNullItems) {
    int unit = open_input("3,,2.5 word\n");
    next(unit);
    int i = 9;
    double x = 9;
    std::string t = "old";
    io::READI(i);
    EXPECT_EQ(i, 3);
    io::READF(x);  // null item: zero, and the pointer moves on
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(io::CURRENT_ITEM, 2);
    io::READF(x, 0.5);  // divided by the factor
    EXPECT_EQ(x, 5.0);
    io::READA(t);
    EXPECT_EQ(t, "word");
    EXPECT_EQ(io::CURRENT_ITEM, 4);

    // past the end: blank / zero, the pointer stays
    t = "old"; x = 9; i = 9;
    io::READA(t);
    io::READF(x);
    io::READI(i);
    EXPECT_EQ(t, "");
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(io::CURRENT_ITEM, 4);

    // without clearing, targets keep their values where nothing is read
    io::INPUT_OPTIONS({.CLEAR = false});
    t = "old"; x = 9; i = 9;
    io::READA(t);
    io::READF(x);
    io::READI(i);
    EXPECT_EQ(t, "old");
    EXPECT_EQ(x, 9.0);
    EXPECT_EQ(i, 9);
    io::REREAD(2);
    io::READF(x);  // null item
    EXPECT_EQ(x, 9.0);
    io::READF(x, 0.0);  // a factor of zero is used as given
    EXPECT_TRUE(std::isinf(x));

    // after end of input nothing is left either
    bool eof = false;
    io::READ_LINE(unit, eof);
    ASSERT_TRUE(eof);
    io::INPUT_OPTIONS({.CLEAR = true});
    io::READI(i);
    EXPECT_EQ(i, 0);
    EXPECT_EQ(io::CURRENT_ITEM, 0);
}

TEST_F(ReaderTest, TextReadersCutAndConvertCase) {
    int unit = open_input("STEP 'Mixed Case' abcdefghij '' ,\n");
    next(unit);
    std::string t;
    io::READL(t, 80);
    EXPECT_EQ(t, "step");
    io::READU(t);
    EXPECT_EQ(t, "MIXED CASE");
    io::READA(t, 4);
    EXPECT_EQ(t, "abcd");
    t = "x";
    io::READA(t);  // empty quoted item
    EXPECT_EQ(t, "");
    EXPECT_EQ(io::CURRENT_ITEM, 4);
    std::string s = "aZ 9_é";
    io::UPCASE(s);
    EXPECT_EQ(s, "AZ 9_é");
    io::LOCASE(s);
    EXPECT_EQ(s, "az 9_é");
}

TEST_F(ReaderTest, RereadMovesThePointer) {
    int unit = open_input("a b c d\n");
    next(unit);
    std::string t;
    io::READA(t);
    io::READA(t);
    io::REREAD(0);  // the last item again
    io::READA(t);
    EXPECT_EQ(t, "b");
    io::REREAD(-5);  // back past the start: item 1 is next
    EXPECT_EQ(io::CURRENT_ITEM, 0);
    io::REREAD(4);
    io::READA(t);
    EXPECT_EQ(t, "d");
    io::REREAD(1);
    io::READA(t);
    EXPECT_EQ(t, "a");
    io::REREAD(50);  // beyond the line: nothing left, no harm
    io::READA(t);
    EXPECT_EQ(t, "");
    EXPECT_EQ(io::CURRENT_ITEM, 49);
    auto lines = io::REPORT_LINES("x", true);  // no current item: caret before the window
    EXPECT_EQ(lines[4], "            ^");
}

TEST_F(ReaderTest, InputOptionsSetTheSwitches) {
    io::INPUT_OPTIONS({.CLEAR = false, .SKIP = true, .ECHO = true, .ERRORS = 3, .CONCAT = "&&  "});
    EXPECT_FALSE(io::CLEAR_TARGET);
    EXPECT_TRUE(io::SKIP_BLANK_LINES);
    EXPECT_TRUE(io::ECHO_INPUT);
    EXPECT_EQ(io::ERROR_MODE, 3);
    EXPECT_EQ(io::CONCAT_MARK, "&&");
    EXPECT_EQ(io::CONCAT_LENGTH, 2);
    // defaults first, then the other options
    io::INPUT_OPTIONS({.DEFAULTS = true, .ERRORS = 1});
    EXPECT_TRUE(io::CLEAR_TARGET);
    EXPECT_FALSE(io::SKIP_BLANK_LINES);
    EXPECT_FALSE(io::ECHO_INPUT);
    EXPECT_EQ(io::ERROR_MODE, 1);
    EXPECT_EQ(io::CONCAT_MARK, "+++");
    EXPECT_EQ(io::CONCAT_LENGTH, 3);
    io::INPUT_OPTIONS({.CONCAT = "12345678"});
    EXPECT_EQ(io::CONCAT_LENGTH, 8);
    io::INPUT_OPTIONS({.CONCAT = ""});
    EXPECT_EQ(io::CONCAT_LENGTH, 0);

    auto r = run_child([] { io::INPUT_OPTIONS({.CONCAT = "123456789"}); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines(),
              (std::vector<std::string>{"", "   ***** Concatenation string must be 8 characters or fewer *****", ""}));
}

// ---- unit numbers ------------------------------------------------------------

TEST_F(ReaderTest, FindIoHandsOutFreeUnits) {
    auto open_scratch = [this](int u) {
        ASSERT_TRUE(core::unit_open_scratch(u));
        opened_.push_back(u);
    };
    for (int u = 1; u <= 4; ++u) open_scratch(u);
    int n = 0;
    io::FIND_IO(n);
    EXPECT_EQ(n, 7);  // 5 and 6 are the console
    n = 5;
    io::FIND_IO(n);
    EXPECT_EQ(n, 7);
    n = 150;
    io::FIND_IO(n);
    EXPECT_EQ(n, 7);
    n = 91;
    io::FIND_IO(n);
    EXPECT_EQ(n, 91);
    open_scratch(99);
    n = 99;
    io::FIND_IO(n);  // wraps round to the start of the range
    EXPECT_EQ(n, 7);

    auto r = run_child([] {
        for (int u = 1; u <= 99; ++u)
            if (!core::unit_is_open(u)) core::unit_open_scratch(u);
        int m = 42;
        io::FIND_IO(m);
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines(), (std::vector<std::string>{"", "   ***** No i/o unit available *****", ""}));
}

// ---- input-error report --------------------------------------------------------

TEST_F(ReaderTest, ReportWindowAndCaret) {
    // a line of 11 characters whose current item starts in column 9
    int unit = open_input("abc def 123\n" + std::string(60, 'x') + " item " + std::string(40, 'y') + "\n");
    next(unit);
    io::REREAD(3);
    int i = 0;
    io::READI(i);
    auto lines = io::REPORT_LINES("Some message   ", true);
    EXPECT_EQ(lines, (std::vector<std::string>{"", "   ***** Some message *****", "         Input line 1 in file input.txt",
                                              "             abc def 123    ", std::string(21, ' ') + "^", ""}));
    EXPECT_EQ(io::REPORT_LINES("Plain"), (std::vector<std::string>{"", "   ***** Plain *****", ""}));

    // item 2 starts in column 62 of a 106-column line: the window is columns
    // 12 to 82 with "..." on both sides
    next(unit);
    std::string t;
    io::READA(t);
    io::READA(t);
    ASSERT_EQ(t, "item");
    lines = io::REPORT_LINES("m", true);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2], "         Input line 2 in file input.txt");
    EXPECT_EQ(lines[3], "         ... " + io::CHAR.substr(11, 71) + " ...");
    EXPECT_EQ(lines[4].find('^'), 12u + 62 - 12 + 1);
    EXPECT_EQ(lines[3][lines[4].find('^')], 'i');
}

TEST_F(ReaderTest, ReportPrintsTheLinesAndStopsWithStatusOne) {
    int unit = open_input("word\n");
    next(unit);
    std::string t;
    io::READA(t);
    auto expected = io::REPORT_LINES("Bad word", true);
    auto r = run_child([] { io::REPORT("Bad word", true); });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines(), expected);
    EXPECT_EQ(r.out.back(), '\n');
}

// At an interactive console the command loop recovers from errors tied to the
// input line: the report is written, InputError unwinds to the loop, and a
// number reader's target keeps the value it had.  Errors without a line
// (unit numbers, options) still stop the program.
TEST_F(ReaderTest, RecoverableReportsThrowAndKeepTheTarget) {
    write("inner.txt", "#include missing.txt\n");
    int unit = open_input("rkv 1.5x\nstep 7q\n#include inner.txt\nafter\n");
    io::RECOVER_INPUT_ERRORS = true;
    auto r = run_child([unit] {
        bool eof = false;
        double rkv = 42.0;
        int steps = 9;
        io::READ_LINE(unit, eof);
        std::string word;
        io::READA(word);
        try {
            io::READF(rkv);
        } catch (const io::InputError&) {
            core::out_line("kept " + io::NEAT_REAL_NUMBER(rkv, 1));
        }
        io::READ_LINE(unit, eof);
        io::READA(word);
        try {
            io::READI(steps);
        } catch (const io::InputError&) {
            core::out_line("kept " + std::to_string(steps));
        }
        // An error inside an include file: the reset closes the include
        // stack and reading goes on in the outer file.
        try {
            io::READ_LINE(unit, eof);
        } catch (const io::InputError&) {
            io::RESET_AFTER_INPUT_ERROR();
            core::out_line("include level " + std::to_string(io::INCLUDE_LEVEL));
        }
        io::READ_LINE(unit, eof);
        io::READA(word);
        core::out_line("next " + word);
        io::REPORT("No i/o unit available");
    });
    io::RECOVER_INPUT_ERRORS = false;
    EXPECT_EQ(r.status, 1) << r.out;
    const auto lines = r.lines();
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("   ***** Error reading real number *****")) << r.out;
    EXPECT_TRUE(has("kept 42.0")) << r.out;
    EXPECT_TRUE(has("kept 9")) << r.out;
    EXPECT_TRUE(has("   ***** missing.txt could not be opened *****")) << r.out;
    EXPECT_TRUE(has("include level 0")) << r.out;
    EXPECT_TRUE(has("next after")) << r.out;
    EXPECT_EQ(lines.size() >= 2 ? lines[lines.size() - 2] : "", "   ***** No i/o unit available *****");
}
