/*
 * Holds the storage for the z-related geometry arrays and manages the lifetime of the mapping
 * derivatives. A CoordinateDerivatives object builds them from LOCAL_X/Y/Z and DIJ when they are
 * absent, and its destructor frees them again. The element coordinates and DIJ must therefore be
 * ready first.
 */
#include "mesh/geometry3d.hpp"

#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

core::Array<double, 1> LOCAL_Z;
core::Array<double, 1> D1Z3, D2Z3, D3Z1, D3Z2, D3Z3;
core::Array<double, 1> Z1D3, Z2D3, Z3D1, Z3D2, Z3D3;

void release_coordinate_derivatives() {
    for (auto* a : {&D1Z1, &D1Z2, &D2Z1, &D2Z2, &D1Z3, &D2Z3, &D3Z1, &D3Z2, &D3Z3}) a->deallocate();
}

CoordinateDerivatives::CoordinateDerivatives() {
    // D1Z1 stands for the whole set: if it is allocated, made_ is not set here, so a nested object
    // leaves the arrays to the outer owner.
    if (D1Z1.is_allocated()) return;
    const long len = NEL_NODES;
    made_ = true;
    if (NDIM == 3) {
        for (auto* a : {&D1Z1, &D1Z2, &D1Z3, &D2Z1, &D2Z2, &D2Z3, &D3Z1, &D3Z2, &D3Z3}) a->allocate(len);
        MAKE_PHYS_PARA_MAPPINGS_3D(NELEM, parameters::N, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(), LOCAL_Z.view(),
                                   D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(), D2Z2.view(), D2Z3.view(),
                                   D3Z1.view(), D3Z2.view(), D3Z3.view());
    } else {
        for (auto* a : {&D1Z1, &D1Z2, &D2Z1, &D2Z2}) a->allocate(len);
        MAKE_PHYS_PARA_MAPPINGS_2D(NELEM, parameters::N, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(), D1Z1.view(),
                                   D1Z2.view(), D2Z1.view(), D2Z2.view());
    }
}

CoordinateDerivatives::~CoordinateDerivatives() {
    if (made_) release_coordinate_derivatives();
}

} // namespace mesh
