#include "input/extrafunc.hpp"

#include <limits>

namespace extrafunc {

double F_ERF(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_IERFC(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_IERF(double) { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace extrafunc
