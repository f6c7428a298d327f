// Numbers that the system has always taken from single-precision literals and
// widened to double.  Comparisons and defaults use these exact values.
#pragma once

namespace core {

// The double nearest to the float nearest to x.
constexpr double widened(float x) { return static_cast<double>(x); }

constexpr double SP_1EM11 = widened(1e-11f);  // 9.999999960041972e-12
constexpr double SP_1EM8 = widened(1e-8f);    // 9.99999993922529e-9
constexpr double SP_0_01 = widened(0.01f);    // 0.009999999776482582
constexpr double SP_0_1 = widened(0.1f);      // 0.10000000149011612
constexpr double SP_1E15 = widened(1e15f);    // 9.99999986991104e14

static_assert(SP_1EM11 == 9.999999960041972e-12);
static_assert(SP_0_01 == 0.009999999776482582);
static_assert(SP_0_1 == 0.10000000149011612);

constexpr double PI = 3.14159265358979323846;

} // namespace core
