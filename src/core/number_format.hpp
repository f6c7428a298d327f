// Fixed-width exponent fields of the system's data files.
#pragma once

#include <string>

namespace core {

// value in exponent form with a mantissa in [0.1, 1), right-aligned in width
// characters: an optional minus sign, "0.", the digits most significant
// decimal digits correctly rounded (the first non-zero unless the value is
// zero), then "E", the exponent's sign and two digits (three for an exponent
// of magnitude 100 or more).  With the defaults (the data files' E25.17
// field): 1.5 gives two blanks and 0.15000000000000000E+01, zero two blanks
// and 0.00000000000000000E+00, 2.5e-120 one blank and
// 0.25000000000000000E-119.  A three-digit exponent that would fill the
// whole field leaves one blank in front by giving up mantissa digits, so
// that fields written side by side stay apart: -2.5e-120 gives one blank and
// -0.2500000000000000E-119.  Every text reads back with strtod, Python's
// float() or numpy.loadtxt.  Non-finite values are written as "Infinity",
// "-Infinity" or "NaN", right-aligned.  A text longer than width is returned
// whole.
std::string e_field(double value, int width = 25, int digits = 17);

// value in general form (the data files' G25.17 field with the defaults):
// when its magnitude, rounded to digits significant digits, lies in
// [0.1, 10^digits), fixed-point with digits - k decimals (k digits before
// the point, a single "0" below 1) right-aligned in width - 4 characters and
// followed by 4 blanks; zero is "0." and digits - 1 zeros in that layout.
// Any other value as e_field gives it.  So 1 gives three blanks,
// 1.0000000000000000 and four blanks, and 0.01 two blanks and
// 0.10000000000000000E-01.
std::string g_field(double value, int width = 25, int digits = 17);

} // namespace core
