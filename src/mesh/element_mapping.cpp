/*
 * Judges one element by comparing the Jacobians at its nodes with a zero level scaled to the
 * element's size. The largest side of the bounding box gives that level, then a single pass over
 * the nodes returns at the first unusable Jacobian and otherwise records which signs occur. An
 * element negative at every node is therefore still sound.
 */
#include "mesh/element_mapping.hpp"

#include <algorithm>
#include <cmath>

namespace mesh {

ElementMapping classify_element_mapping(core::View1<const double> X, core::View1<const double> Y,
                                        core::View1<const double> Z, core::View1<const double> JAC, long first,
                                        int npe) {
    // A Jacobian counts as zero below this fraction of the element's extent
    // raised to the dimension.
    constexpr double ZERO_FRACTION = 1e-10;
    const bool hex = Z.size() > 0;
    double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < npe; ++j) {
        const long i = first + j;
        const double c[3] = {X(i), Y(i), hex ? Z(i) : 0.0};
        for (int d = 0; d < 3; ++d) {
            lo[d] = j == 0 ? c[d] : std::min(lo[d], c[d]);
            hi[d] = j == 0 ? c[d] : std::max(hi[d], c[d]);
        }
    }
    const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (!std::isfinite(extent) || !(extent > 0.0)) return ElementMapping::DEGENERATE;
    // Scaling by area or volume makes the test independent of the length unit: an extent of 2
    // gives 4e-10 for a quadrilateral and 8e-10 for a hexahedron.
    const double zero_level = ZERO_FRACTION * extent * extent * (hex ? extent : 1.0);
    if (!std::isfinite(zero_level)) return ElementMapping::DEGENERATE;
    bool positive = false, negative = false;
    for (int j = 0; j < npe; ++j) {
        const double J = JAC(first + j);
        if (!std::isfinite(J) || !(std::fabs(J) > zero_level)) return ElementMapping::DEGENERATE;
        (J > 0.0 ? positive : negative) = true;
    }
    return positive && negative ? ElementMapping::FOLDED : ElementMapping::SOUND;
}

} // namespace mesh
