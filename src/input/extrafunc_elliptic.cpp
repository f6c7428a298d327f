#include "input/extrafunc.hpp"

#include <limits>

namespace extrafunc {

double F_ELLE(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_ELLK(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_IELLE(double, double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_IELLF(double, double) { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace extrafunc
