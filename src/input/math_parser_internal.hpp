// Pieces shared by the compiler, the evaluators and the string analysis of
// the expression module; not part of the module's interface.
#pragma once

#include <cmath>
#include <span>
#include <string_view>

#include "input/math_parser.hpp"

namespace math_parser::detail {

// Notes an evaluation of the code FN (a slot of the cache) whose value is
// not finite, with the variables' values and this thread's first error (see
// NON_FINITE_SEEN); keeps only the first note after a clear.  Out of line:
// the evaluators call it only on that rare path.
// MET_POLE tells that the value is finite but stems from a division by zero
// or a pole of a function.
[[gnu::cold, gnu::noinline]] void note_non_finite(const COMPILED_FUNCTION& FN, std::span<const double> VALUES,
                                                  bool MET_POLE = false);

// Length of the number text at the front of s: digits and points, then at
// most one exponent letter (d, e, D, E), an optional sign straight after it
// and digits.  The scan stops at the first character that does not fit.
int scan_number(std::string_view s);

// Converts a number text (exponent letters d and D mean e) to a double.
// False when the text is no valid decimal literal (1.2.3, 2e, a lone ".").
bool convert_number(std::string_view text, double& value);

// a to the 32-bit integer power n by repeated squaring.
inline double int_power(double a, int n) {
    unsigned m = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    double y = (m % 2) ? a : 1.0;
    while (m >>= 1) {
        a = a * a;
        if (m % 2) y = y * a;
    }
    return n < 0 ? 1.0 / y : y;
}

// True when x is a whole number (its whole part toward zero equals it).
inline bool is_whole(double x) { return std::trunc(x) == x; }

// The message of a power of 0 with a negative exponent: a division by zero
// in disguise (its value is left at 0).
inline constexpr const char* NEGATIVE_POWER_OF_ZERO = "0**y, y<0";

// The power a^x of the expression language, in place of x.  Returns the
// message of a failing case (x is then left as the case names it), else
// nullptr.  The evaluators and the simplifier's constant folding share it,
// so that a folded power is the value the evaluator would have computed.
inline const char* power(double a, double& x) {
    if (a > 0.0) {
        x = std::pow(a, x);
    } else if (a < 0.0) {
        if (!is_whole(x)) return "x**y, x<0 and y not integer";
        if (std::fabs(x) <= 2147483647.0) x = int_power(a, static_cast<int>(x));
        else x = std::pow(a, x);
    } else {
        if (x == 0.0) return "Undefined result 0**0";
        const bool pole = x < 0.0;
        x = 0.0;
        if (pole) return NEGATIVE_POWER_OF_ZERO;
    }
    return nullptr;
}

} // namespace math_parser::detail
