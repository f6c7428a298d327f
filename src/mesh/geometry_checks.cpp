// The check of every element's mapping after the geometry of either kind of
// mesh is built.
#include <algorithm>
#include <cmath>
#include <string>

#include "core/console.hpp"
#include "core/program_end.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

void check_element_jacobians() {
    // A Jacobian counts as zero when it is below this fraction of the
    // element's extent raised to the dimension: far below any usable element,
    // far above the rounding left at a collapsed corner.
    constexpr double ZERO_FRACTION = 1e-10;
    const bool hex = NDIM == 3;
    for (int e = 1; e <= NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * NPEREL;
        double lo[3] = {LOCAL_X(base + 1), LOCAL_Y(base + 1), hex ? LOCAL_Z(base + 1) : 0.0};
        double hi[3] = {lo[0], lo[1], lo[2]};
        for (int j = 2; j <= NPEREL; ++j) {
            const double c[3] = {LOCAL_X(base + j), LOCAL_Y(base + j), hex ? LOCAL_Z(base + j) : 0.0};
            for (int d = 0; d < 3; ++d) {
                lo[d] = std::min(lo[d], c[d]);
                hi[d] = std::max(hi[d], c[d]);
            }
        }
        const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
        const double zero_level = ZERO_FRACTION * extent * extent * (hex ? extent : 1.0);
        bool positive = false, negative = false;
        bool degenerate = !std::isfinite(extent) || !(extent > 0.0);
        for (int j = 1; j <= NPEREL && !degenerate; ++j) {
            const double J = JACOBIANS(base + j);
            if (!std::isfinite(J) || !(std::fabs(J) > zero_level)) degenerate = true;
            else if (J > 0.0) positive = true;
            else negative = true;
        }
        if (!degenerate && !(positive && negative)) continue;
        core::out_line();
        if (degenerate)
            core::out_line("     ***** ERROR! Element " + std::to_string(e) +
                           " is degenerate: its mapping Jacobian is zero or not finite at a node. *****");
        else
            core::out_line("     ***** ERROR! Element " + std::to_string(e) +
                           " is folded: its mapping Jacobian changes sign within the element. *****");
        core::out_line("     *****        Tarno terminating. *****");
        core::out_line();
        core::fatal_stop();
    }
}

} // namespace mesh
