#include "input/extrafunc.hpp"

#include <limits>

namespace extrafunc {

double F_FRESC(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_FRESS(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_EXPI(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_LOGI(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_SINI(double) { return std::numeric_limits<double>::quiet_NaN(); }
double F_COSI(double) { return std::numeric_limits<double>::quiet_NaN(); }

} // namespace extrafunc
