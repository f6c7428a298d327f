#include "input/extrafunc.hpp"

#include <limits>

namespace extrafunc {

double F_BESJ0(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_BESJ1(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_BESJN(double, double) { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace extrafunc
