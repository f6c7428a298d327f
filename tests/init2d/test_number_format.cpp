// The 25-character exponent field of the data files.
#include <cmath>
#include <limits>
#include <string>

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
        {-2.5e-120, " -0.25000000000000000-119"},
        // correctly rounded to 17 digits, not the decimal literal
        {0.1, "  0.10000000000000001E+00"},
        {1.0e-120, "  0.99999999999999998-120"},
        {0.05, "  0.50000000000000003E-01"},
        {-0.005, " -0.50000000000000001E-02"},
        {1e99, "  0.99999999999999997E+99"},
        {1e100, "  0.10000000000000000+101"},
        {std::numeric_limits<double>::max(), "  0.17976931348623157+309"},
        {std::numeric_limits<double>::denorm_min(), "  0.49406564584124654-323"},
        {std::nextafter(1.0, 0.0), "  0.99999999999999989E+00"},
        {123456789.0, "  0.12345678900000000E+09"},
    };
    for (const Case& c : cases) {
        const std::string s = core::e_field(c.v);
        EXPECT_EQ(s, c.text) << c.v;
        EXPECT_EQ(s.size(), 25u) << c.v;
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
