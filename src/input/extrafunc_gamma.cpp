#include "input/extrafunc.hpp"

#include <limits>

namespace extrafunc {

double F_GAMMA(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_LGAMMA(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_CBRT(double) { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace extrafunc
