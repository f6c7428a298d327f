// The general-form field of the sample data files and the strain-rate
// magnitude of a sampled velocity gradient.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/number_format.hpp"
#include "input/io.hpp"
#include "output/point_sample.hpp"

namespace {

TEST(SampleNumberField, FixedBetweenATenthAndTenToTheDigitsElseExponent) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1.0, "   1.0000000000000000    "},
        {0.01, "  0.10000000000000000E-01"},
        {0.0, "   0.0000000000000000    "},
        {0.5, "  0.50000000000000000    "},
        {0.125, "  0.12500000000000000    "},
        {0.09375, "  0.93750000000000000E-01"},
        {-2.5, "  -2.5000000000000000    "},
        {123.25, "   123.25000000000000    "},
        {1e16, "   10000000000000000.    "},
        {1e17, "  0.10000000000000000E+18"},
        {1.5, "   1.5000000000000000    "},
        {0.1, "  0.10000000000000001    "},
        {0.001, "  0.10000000000000000E-02"},
        {1e100, " 0.10000000000000000E+101"},
        {0.09999999999999999, "  0.99999999999999992E-01"},   // the rounded value decides the form
        {-0.75 * 0x1p-500, " -0.2291202272624704E-150"},
        {std::numeric_limits<double>::quiet_NaN(), "                      NaN"},
        {std::numeric_limits<double>::infinity(), "                 Infinity"},
        {-std::numeric_limits<double>::infinity(), "                -Infinity"},
    };
    for (const auto& c : cases) {
        const std::string t = core::g_field(c.value);
        EXPECT_EQ(t, c.text) << c.value;
        EXPECT_EQ(t.size(), 25u) << c.value;
        EXPECT_EQ(io::GENERAL_REAL(c.value, 25, 17), t) << "the reader's general form is the same field";
    }
}

// Largest eigenvalue of the symmetric part of the gradient, in closed form.
TEST(SampleStrainRate, RotationShearAndStrain) {
    using ptcl_tracking::SampleRecord;
    SampleRecord rotation;
    rotation.DUDY = 3.0;
    rotation.DVDX = -3.0;
    EXPECT_NEAR(ptcl_tracking::STRAIN_RATE_OF(rotation, 2), 0.0, 1e-15);
    for (double g : {2.0, -0.7}) {
        SampleRecord shear;
        shear.DUDY = g;
        EXPECT_NEAR(ptcl_tracking::STRAIN_RATE_OF(shear, 2), std::fabs(g) / 2, 1e-15) << g;
        SampleRecord strain;
        strain.DUDX = g;
        strain.DVDY = -g;
        EXPECT_NEAR(ptcl_tracking::STRAIN_RATE_OF(strain, 2), std::fabs(g), 1e-15) << g;
    }
    // u = z on a hexahedral mesh: du/dz = 1 alone.
    SampleRecord axial;
    axial.DUDZ = 1.0;
    EXPECT_NEAR(ptcl_tracking::STRAIN_RATE_OF(axial, 3), 0.5, 1e-15);
    // A general 2D gradient: eigenvalue sqrt(a^2 + b^2) of [[a, b], [b, -a]].
    SampleRecord general;
    general.DUDX = 0.42;
    general.DUDY = 0.09;
    general.DVDX = -0.49;
    general.DVDY = -0.42;
    EXPECT_NEAR(ptcl_tracking::STRAIN_RATE_OF(general, 2), std::sqrt(0.2164), 1e-15);
}

} // namespace
