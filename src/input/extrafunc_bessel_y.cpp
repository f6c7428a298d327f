#include "input/extrafunc.hpp"

#include <limits>

namespace extrafunc {

double F_BESY0(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_BESY1(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_BESYN(double, double) { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace extrafunc
