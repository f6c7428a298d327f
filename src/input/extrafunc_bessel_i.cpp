#include "input/extrafunc.hpp"

#include <limits>

namespace extrafunc {

double F_BESI0(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_BESI1(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_BESIN(double, double) { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace extrafunc
