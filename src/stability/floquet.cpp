#include "stability/floquet.hpp"

namespace floquet {

core::Array<double, 2> UP_G3, VP_G3, WP_G3, SP_G3;
core::Array<double, 2> PP_G;
core::Array<double, 2> UP_IMAG_G3, VP_IMAG_G3, WP_IMAG_G3;

} // namespace floquet
