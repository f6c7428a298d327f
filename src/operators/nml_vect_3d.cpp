// Boundary normals and tangents of hexahedral meshes.
#include <cmath>
#include <utility>

#include "core/parameters.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/mesh.hpp"
#include "operators/nml_vect.hpp"

namespace nml_vect {

core::Array<double, 4> NX_3D, NY_3D, NZ_3D, N_MAG_3D;
core::Array<double, 4> T1X_3D, T1Y_3D, T1Z_3D, T2X_3D, T2Y_3D, T2Z_3D;

namespace {

// The mapping derivatives along one reference direction: x, y and z components.
struct Tangent {
    const core::Array<double, 1>* x;
    const core::Array<double, 1>* y;
    const core::Array<double, 1>* z;
};

Tangent along(int m) {
    switch (m) {
        case 1: return {&mesh::D1Z1, &mesh::D2Z1, &mesh::D3Z1};
        case 2: return {&mesh::D1Z2, &mesh::D2Z2, &mesh::D3Z2};
        default: return {&mesh::D1Z3, &mesh::D2Z3, &mesh::D3Z3};
    }
}

// Reference directions of the first and second tangent of faces 1..6: the
// order makes T1 x T2 point towards the outside of the reference cube.
constexpr int T1_DIR[7] = {0, 2, 1, 2, 3, 3, 1};
constexpr int T2_DIR[7] = {0, 1, 3, 3, 1, 2, 2};

} // namespace

void MAKE_NORMAL_VECTOR_3D() {
    const mesh::CoordinateDerivatives derivatives;
    const int n = parameters::N;
    const int nelem = mesh::NELEM;
    const long nperel = mesh::NPEREL;

    core::Array<double, 4>* const all[] = {&NX_3D,  &NY_3D,  &NZ_3D,  &N_MAG_3D, &T1X_3D,
                                           &T1Y_3D, &T1Z_3D, &T2X_3D, &T2Y_3D,   &T2Z_3D};
    for (auto* a : all) {
        if (a->is_allocated()) a->deallocate();
    }
    for (auto* a : all) a->allocate(n, n, 6, nelem);
    for (auto* a : all) a->fill(0.0);

    const int nn = n > 0 ? n : 0;
    core::Array<int, 2> NODE_NUMBERS(nn, nn);
    for (int e = 1; e <= nelem; ++e) {
        bool THIS_BNDRY[7] = {};
        bool any = false;
        for (int f = 1; f <= 6; ++f) {
            THIS_BNDRY[f] = mesh::MSH_ELEMS(e).B(f) > 0;
            any = any || THIS_BNDRY[f];
        }
        if (!any) continue;
        const long base = (e - 1) * nperel;
        for (int f = 1; f <= 6; ++f) {
            if (!THIS_BNDRY[f]) continue;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) NODE_NUMBERS(i, j) = face_node(f, i, j);
            const Tangent t1 = along(T1_DIR[f]);
            const Tangent t2 = along(T2_DIR[f]);
            for (int j = 1; j <= n; ++j) {
                const std::pair<core::Array<double, 4>*, const core::Array<double, 1>*> copies[] = {
                    {&T1X_3D, t1.x}, {&T1Y_3D, t1.y}, {&T1Z_3D, t1.z},
                    {&T2X_3D, t2.x}, {&T2Y_3D, t2.y}, {&T2Z_3D, t2.z}};
                for (const auto& [dst, src] : copies)
                    for (int i = 1; i <= n; ++i) (*dst)(i, j, f, e) = (*src)(base + NODE_NUMBERS(i, j));
            }
            for (int j = 1; j <= n; ++j) {
                for (int i = 1; i <= n; ++i)
                    NX_3D(i, j, f, e) = T1Y_3D(i, j, f, e) * T2Z_3D(i, j, f, e) -
                                        T1Z_3D(i, j, f, e) * T2Y_3D(i, j, f, e);
                for (int i = 1; i <= n; ++i)
                    NY_3D(i, j, f, e) = T1Z_3D(i, j, f, e) * T2X_3D(i, j, f, e) -
                                        T1X_3D(i, j, f, e) * T2Z_3D(i, j, f, e);
                for (int i = 1; i <= n; ++i)
                    NZ_3D(i, j, f, e) = T1X_3D(i, j, f, e) * T2Y_3D(i, j, f, e) -
                                        T1Y_3D(i, j, f, e) * T2X_3D(i, j, f, e);
                for (int i = 1; i <= n; ++i) {
                    const double nx = NX_3D(i, j, f, e);
                    const double ny = NY_3D(i, j, f, e);
                    const double nz = NZ_3D(i, j, f, e);
                    N_MAG_3D(i, j, f, e) = std::sqrt((nx * nx + ny * ny) + nz * nz);
                }
            }
        }
    }
}

} // namespace nml_vect
