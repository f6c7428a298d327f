// The 25-character exponent field of the data files.
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/number_format.hpp"

TEST(ExponentField, ValuesOfTheDataFiles) {
    struct Case {
        double v;
        const char* text;
    };
    const Case cases[] = {
        {1.5, "  0.15000000000000000E+01"},
        {0.0, "  0.00000000000000000E+00"},
        {-0.5, " -0.50000000000000000E+00"},
        {-2.5e-120, " -0.2500000000000000E-119"},
        // correctly rounded to 17 digits, not the decimal literal
        {0.1, "  0.10000000000000001E+00"},
        {1.0e-120, " 0.99999999999999998E-120"},
        {0.05, "  0.50000000000000003E-01"},
        {-0.005, " -0.50000000000000001E-02"},
        {1e99, "  0.99999999999999997E+99"},
        {1e100, " 0.10000000000000000E+101"},
        {std::numeric_limits<double>::max(), " 0.17976931348623157E+309"},
        {std::numeric_limits<double>::denorm_min(), " 0.49406564584124654E-323"},
        {std::nextafter(1.0, 0.0), "  0.99999999999999989E+00"},
        {123456789.0, "  0.12345678900000000E+09"},
    };
    for (const Case& c : cases) {
        const std::string s = core::e_field(c.v);
        EXPECT_EQ(s, c.text) << c.v;
        EXPECT_EQ(s.size(), 25u) << c.v;
    }
}

// Every value a data file may hold reads back with strtod (what Python's
// float() and numpy.loadtxt use) from its own field, and a field never runs
// into the one before it: a blank stands in front of each.
TEST(ExponentField, EveryFieldReadsBackAndKeepsItsBlank) {
    const double values[] = {1e-310, -1e-310, 2.5e-320, std::numeric_limits<double>::denorm_min(),
                             -std::numeric_limits<double>::denorm_min(), 1e+190, -0.17240671363442817e190,
                             -1e-100, 1e-100, 9.999999999999999e-101, 1e308, -1e308,
                             std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                             -std::numeric_limits<double>::min(), 1e99, -1e99, 9.9999999999999999e99,
                             -123.456, 0.0, 1.0};
    struct Layout {
        int width, digits;
    };
    const Layout layouts[] = {{25, 17}, {20, 12}, {22, 14}};
    for (const Layout& l : layouts)
        for (double v : values) {
            const std::string e = core::e_field(v, l.width, l.digits);
            const std::string g = core::g_field(v, l.width, l.digits);
            for (const std::string& s : {e, g}) {
                SCOPED_TRACE(s);
                ASSERT_EQ(s.size(), static_cast<size_t>(l.width)) << v;
                EXPECT_EQ(s[0], ' ');
                char* end = nullptr;
                const double back = std::strtod(s.c_str(), &end);
                EXPECT_EQ(std::string(end).find_first_not_of(' '), std::string::npos);
                // 17 digits give the value back exactly; a three-digit
                // exponent on a negative value keeps one digit fewer.
                EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::pow(10.0, 2 - l.digits)) << v;
                const size_t letter = s.find('E');
                const bool three_digits = letter != std::string::npos && s.size() - letter == 5;
                if (l.digits == 17 && !(three_digits && v < 0)) { EXPECT_EQ(back, v); }
            }
        }
    // A line of fields side by side, as the data files hold them, splits at
    // the blanks into the values again.
    std::string line;
    for (double v : values) line += core::e_field(v);
    std::vector<double> back;
    for (const char* p = line.c_str(); *p;) {
        char* end = nullptr;
        const double x = std::strtod(p, &end);
        if (end == p) break;
        back.push_back(x);
        p = end;
    }
    ASSERT_EQ(back.size(), std::size(values));
    // The file's non-finite texts are the words the readers know.
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        const std::string s = core::e_field(v);
        EXPECT_EQ(s.size(), 25u);
        const double x = std::strtod(s.c_str(), nullptr);
        EXPECT_TRUE(std::isnan(v) ? std::isnan(x) : x == v) << s;
    }
}

TEST(ExponentField, RoundingThatCarriesIntoTheExponent) {
    // With three digits 0.9996 rounds up to 1.00 and the exponent moves.
    EXPECT_EQ(core::e_field(0.9996, 12, 3), "   0.100E+01");
    EXPECT_EQ(core::e_field(-99.96, 12, 3), "  -0.100E+03");
    EXPECT_EQ(core::e_field(0.5, 12, 3), "   0.500E+00");
}

TEST(ExponentField, NonFiniteValuesAreNamed) {
    EXPECT_EQ(core::e_field(std::numeric_limits<double>::quiet_NaN()), std::string(22, ' ') + "NaN");
    EXPECT_EQ(core::e_field(std::numeric_limits<double>::infinity()), std::string(17, ' ') + "Infinity");
    EXPECT_EQ(core::e_field(-std::numeric_limits<double>::infinity()), std::string(16, ' ') + "-Infinity");
}
