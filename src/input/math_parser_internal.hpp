// Pieces shared by the compiler, the evaluators and the string analysis of
// the expression module; not part of the module's interface.
#pragma once

#include <cmath>
#include <string_view>

namespace math_parser::detail {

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

} // namespace math_parser::detail
