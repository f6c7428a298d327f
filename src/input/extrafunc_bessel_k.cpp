#include "input/extrafunc.hpp"

#include <limits>

namespace extrafunc {

double F_BESK0(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_BESK1(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_BESKN(double, double) { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace extrafunc
