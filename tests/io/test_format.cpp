// Number and text helpers: counters, numbered file names, neat numbers and
// boxed titles.
#include "io_support.hpp"

#include <cmath>
#include <limits>

TEST(IoFormat, IntToStrLeadingZeros) {
    struct Case { int ndig, number; const char* text; };
    const Case cases[] = {{4, 7, "0007"}, {4, 123, "0123"}, {4, 12345, "12345"}, {2, 5, "05"},
                          {4, 0, "0000"}, {0, 42, "42"},    {1, 0, "0"},         {10, 2147483647, "2147483647"},
                          {3, -5, "-005"}};
    for (const auto& c : cases)
        EXPECT_EQ(io::INT_TO_STR_LEADING_ZEROS(c.ndig, c.number), c.text) << c.ndig << " " << c.number;
}

TEST(IoFormat, AddStringBeforeExtension) {
    struct Case { const char* in; const char* add; const char* out; };
    const Case cases[] = {
        {"tec_out.plt", "_0001", "tec_out_0001.plt"},
        {"ff_out", "_0002", "ff_out_0002"},
        {"data.old.dat", "_3", "data.old_3.dat"},
        {".hidden", "_1", "_1.hidden"},
        // the extension is looked for in the last path component only
        {"./ff_out", "_0001", "./ff_out_0001"},
        {"dir.old/out", "_x", "dir.old/out_x"},
        {"dir.old/out.dat", "_x", "dir.old/out_x.dat"},
        {"../run/", "_1", "../run/_1"},
        // surrounding blanks of both texts are dropped
        {"   tec.plt  ", "  _0001 ", "tec_0001.plt"},
        {"name.", "_7", "name_7."},
    };
    for (const auto& c : cases) EXPECT_EQ(io::ADD_STRING_BEFORE_EXTENSION(c.in, c.add), c.out) << c.in;
    // long names are kept whole: two of them never become one
    std::string long_name = std::string(300, 'a') + ".dat";
    EXPECT_EQ(io::ADD_STRING_BEFORE_EXTENSION(long_name, "_1"), std::string(300, 'a') + "_1.dat");
    EXPECT_EQ(io::ADD_STRING_BEFORE_EXTENSION(std::string(250, 'a') + ".dat", "_1"),
              std::string(250, 'a') + "_1.dat");
}

TEST(IoFormat, NeatRealNumber) {
    struct Case { double value; int decimals; bool trim; const char* text; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {0.5, 4, true, "0.5"},
        {0.5, 4, false, "0.5000"},
        {2.0, 4, true, "2"},
        {-3.25, 3, true, "-3.25"},
        {123.456, 2, true, "123.46"},
        {2.0e-5, 4, true, "0"},
        {1.5e-7, 4, true, "0.15E-06"},
        {2.5e6, 4, true, "0.25E+07"},
        {2.5e6, 4, false, "0.2500E+07"},
        {-2.5e6, 4, false, "-0.2500E+07"},
        {123456.0, 8, true, "123456"},
        {123456.0, 8, false, "123456.00"},
        {100.0, 4, true, "100"},
        {1e-12, 7, true, "0.1E-11"},
        {0.009999999776482582, 10, true, "0.0099999998"},
        {0.0, 4, true, "0.0"},
        {-0.0, 4, false, "0.0"},
        {nan, 4, true, "NaN"},
        {1.5e-120, 4, true, "0.15E-119"},  // three exponent digits keep the letter
        {2.5e150, 3, false, "0.250E+151"},
        {-2.5e150, 3, false, "-0.250E+151"},  // no digit given up in a message
        {99999.0, 3, true, "99999"},
        {1e6, 4, true, "0.1E+07"},
        {9.99999e6, 2, false, "0.10E+08"},  // rounding carries into the exponent
        {1234567.0, 8, false, "1234567.0"}, // general notation in fixed form
        {0.1 + 1e-17, 15, true, "0.1"},
        {-1e-5, 3, true, "-0"},
        {3.0, 0, true, "3"},
        {1.0 / 3.0, 20, false, "0.3333333333333333"},  // at most 15 - floor(log10) decimals
        {12345.678, 20, false, "12345.67800000000"},
    };
    for (const auto& c : cases) {
        auto text = c.trim ? io::NEAT_REAL_NUMBER(c.value, c.decimals, true)
                           : io::NEAT_REAL_NUMBER(c.value, c.decimals);
        EXPECT_EQ(text, c.text) << c.value << " " << c.decimals << " " << c.trim;
    }
    EXPECT_EQ(io::NEAT_REAL_NUMBER(0.5, 4, false), "0.5000");
    EXPECT_EQ(io::NEAT_REAL_NUMBER(std::numeric_limits<double>::infinity(), 4, true), "Infinity");
}

TEST(IoFormat, PutTextInBox) {
    std::string out = iotest::capture_stdout([] { io::PUT_TEXT_IN_BOX("Hello  "); });
    EXPECT_EQ(out, "\n    .---------.\n   /  Hello  /\n   `--------'\n");
    out = iotest::capture_stdout([] { io::PUT_TEXT_IN_BOX(""); });
    EXPECT_EQ(out, "\n    .----.\n   /    /\n   `---'\n");
    out = iotest::capture_stdout([] { io::PUT_TEXT_IN_BOX(" ab"); });  // leading blanks count
    EXPECT_EQ(out, "\n    .-------.\n   /   ab  /\n   `------'\n");
}
