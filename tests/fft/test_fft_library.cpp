// The transforms' library is loaded with the first plan, not at program
// start: a process that makes no plan (every run without Fourier modes)
// does not map it; the plans made after the load transform as they must.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "platform/fft.hpp"

namespace {

bool maps_file(const std::string& part) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

TEST(FftLibrary, MappedWithTheFirstPlanOnly) {
    if (maps_file("libfftw3")) GTEST_SKIP() << "a plan was made earlier in this process";
    fft::DftPlan refused;
    EXPECT_FALSE(refused.create(0, 1));  // sizes out of range ask nothing of the library
    EXPECT_FALSE(maps_file("libfftw3"));
    EXPECT_TRUE(fft::library_refusal().empty());
    // One mode of length 8 and its transform: c_k = delta(k, 3) / 1.
    constexpr int L = 8;
    fft::DftPlan plan;
    ASSERT_TRUE(plan.create(L, 1));
    EXPECT_TRUE(maps_file("libfftw3"));
    EXPECT_TRUE(fft::library_refusal().empty());
    std::vector<std::complex<double>> f(L);
    for (int p = 0; p < L; ++p) f[p] = std::polar(1.0, 2.0 * std::numbers::pi * 3.0 * p / L);
    plan.forward(f.data());
    for (int k = 0; k < L; ++k) EXPECT_NEAR(std::abs(f[k] - (k == 3 ? 1.0 : 0.0)), 0.0, 1e-15) << "k " << k;
    fft::RealDftPlan real;
    EXPECT_TRUE(real.create(L, 2));
}

} // namespace
