// Radius, axis mask and reciprocal-radius factor of every node of the
// geometry and variable numberings.
#include <algorithm>

#include "core/parameters.hpp"
#include "core/constants.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"

namespace element {

core::Array<double, 1> RADIUS_X, RADIUS_U, RADIUS_V, RADIUS_W, RADIUS_S;
core::Array<double, 1> ONE_ON_R_AND_ZERO_AXIS_X, ONE_ON_R_AND_ZERO_AXIS_U,
    ONE_ON_R_AND_ZERO_AXIS_V, ONE_ON_R_AND_ZERO_AXIS_W, ONE_ON_R_AND_ZERO_AXIS_S;
core::Array<bool, 1> RADIAL_MASK_X, RADIAL_MASK_U, RADIAL_MASK_V, RADIAL_MASK_W, RADIAL_MASK_S;

namespace {

struct RadialSet {
    core::Array<double, 1>& radius;
    core::Array<double, 1>& one_on_r;
    core::Array<bool, 1>& mask;
    const core::Array<int, 2>& numbering;
    int count;
};

void allocate_factor(const RadialSet& s) {
    s.one_on_r.deallocate();
    s.one_on_r.allocate(std::max(s.count, 0));
    s.one_on_r.fill(1.0);
}

void allocate_radius_and_mask(const RadialSet& s) {
    s.radius.deallocate();
    s.radius.allocate(std::max(s.count, 0));
    s.mask.deallocate();
    s.mask.allocate(std::max(s.count, 0));
}

// Radius of every node of the numbering (the last element node that carries
// a number decides), then the mask and the factor off the axis.
void set_radial_values(const RadialSet& s) {
    const int nperel = mesh::NPEREL;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long base = static_cast<long>(e - 1) * nperel;
        for (int j = 1; j <= nperel; ++j) s.radius(s.numbering(j, e)) = mesh::LOCAL_Y(base + j);
    }
    for (int i = 1; i <= s.count; ++i) {
        s.mask(i) = s.radius(i) <= mesh::AXIS_RADIUS;
        if (!s.mask(i)) s.one_on_r(i) = 1.0 / s.radius(i);
    }
}

// The arrays of one numbering, given back.
void release(const RadialSet& s) {
    s.radius.deallocate();
    s.one_on_r.deallocate();
    s.mask.deallocate();
}

} // namespace

void MAKE_RADIAL_COORDINATE_MATRICES() {
    const RadialSet sets[4] = {
        {RADIUS_X, ONE_ON_R_AND_ZERO_AXIS_X, RADIAL_MASK_X, mesh::GLOBAL_NUMBER, mesh::NUMBER_X},
        {RADIUS_U, ONE_ON_R_AND_ZERO_AXIS_U, RADIAL_MASK_U, mesh::GLOBAL_NUMBER_U, mesh::NUMBER_U},
        {RADIUS_V, ONE_ON_R_AND_ZERO_AXIS_V, RADIAL_MASK_V, mesh::GLOBAL_NUMBER_V, mesh::NUMBER_V},
        {RADIUS_W, ONE_ON_R_AND_ZERO_AXIS_W, RADIAL_MASK_W, mesh::GLOBAL_NUMBER_W, mesh::NUMBER_W},
    };
    const RadialSet scalar{RADIUS_S, ONE_ON_R_AND_ZERO_AXIS_S, RADIAL_MASK_S, mesh::GLOBAL_NUMBER_S,
                           mesh::NUMBER_S};
    if (!parameters::AXISYMMETRIC) {
        // Planar runs: no radius is used, every factor is 1 and no node is on
        // the axis, which the readers take without these arrays.  Whatever an
        // earlier axisymmetric build left is given back, the scalar's too.
        for (const auto& s : sets) release(s);
        release(scalar);
        return;
    }
    for (const auto& s : sets) allocate_factor(s);
    for (const auto& s : sets) allocate_radius_and_mask(s);
    for (const auto& s : sets) set_radial_values(s);

    if (parameters::SCALAR_ACTIVE) {
        allocate_factor(scalar);
        allocate_radius_and_mask(scalar);
        set_radial_values(scalar);
    } else {
        release(scalar);
    }
}

} // namespace element
