// Fixtures of the hexahedral operator tests: a box of nx x ny x nz
// hexahedra, straight or bent by a smooth map of the whole box, with its
// numbering, mapping terms, mass weights and derivative operators built
// in-process, and the element blocks of today's assembly from MAKE_LE.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "elemops/elemops_support.hpp"
#include "mesh/elem_num.hpp"
#include "operators/element_orders.hpp"

namespace hexop_test {

using Map3D = std::function<std::array<double, 3>(double, double, double)>;

inline Map3D straight() {
    return [](double x, double y, double z) { return std::array<double, 3>{x, y, z}; };
}
// Bends every face and edge of the box: no element stays affine.
inline Map3D bent() {
    return [](double x, double y, double z) {
        return std::array<double, 3>{x + 0.08 * std::sin(2.0 * y) * std::cos(z), y + 0.1 * std::sin(1.5 * x + z),
                                     z + 0.07 * std::cos(x) * std::sin(2.0 * y) + 0.05 * x * y};
    };
}

// The box [0, nx hx] x [0, ny hy] x [0, nz hz] of elements with N nodes a
// side, its nodes moved by `map`; WE, the derivative operators and (with
// blocks) the element blocks of MAKE_LE at the Helmholtz constant of DT.
inline void build_box(int nx, int ny, int nz, int n, const Map3D& map, double hx = 1.0, double hy = 0.8,
                      double hz = 0.6) {
    elemops_test::reset_run();
    const int vx = nx + 1, vy = ny + 1, vz = nz + 1;
    auto vid = [&](int i, int j, int k) { return 1 + i + vx * (j + vy * k); };
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate(vx * vy * vz);
    for (int k = 0; k < vz; ++k)
        for (int j = 0; j < vy; ++j)
            for (int i = 0; i < vx; ++i) {
                mesh::MSH_NODES(vid(i, j, k)).X = i * hx;
                mesh::MSH_NODES(vid(i, j, k)).Y = j * hy;
                mesh::MSH_NODES(vid(i, j, k)).Z = k * hz;
            }
    const int nelem = nx * ny * nz;
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(nelem);
    std::vector<std::array<int, 3>> corner(static_cast<size_t>(nelem));
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                ++e;
                const int v[8] = {vid(i, j, k),         vid(i + 1, j, k),         vid(i + 1, j + 1, k),
                                  vid(i, j + 1, k),     vid(i, j, k + 1),         vid(i + 1, j, k + 1),
                                  vid(i + 1, j + 1, k + 1), vid(i, j + 1, k + 1)};
                for (int c = 1; c <= 8; ++c) mesh::MSH_ELEMS(e).N(c) = v[c - 1];
                corner[static_cast<size_t>(e - 1)] = {i, j, k};
            }
    elemops_test::set_sizes(3, n, nelem);
    mesh::MAKE_BMAP();
    const long len = mesh::NEL_NODES;
    for (auto* a : {&mesh::LOCAL_X, &mesh::LOCAL_Y, &mesh::LOCAL_Z, &mesh::D1Z1, &mesh::D1Z2, &mesh::D1Z3,
                    &mesh::D2Z1, &mesh::D2Z2, &mesh::D2Z3, &mesh::D3Z1, &mesh::D3Z2, &mesh::D3Z3, &mesh::JACOBIANS,
                    &mesh::Z1D1, &mesh::Z1D2, &mesh::Z1D3, &mesh::Z2D1, &mesh::Z2D2, &mesh::Z2D3, &mesh::Z3D1,
                    &mesh::Z3D2, &mesh::Z3D3}) {
        a->deallocate();
        a->allocate(len);
    }
    for (int el = 1; el <= nelem; ++el)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const auto& c = corner[static_cast<size_t>(el - 1)];
            const double x = hx * (c[0] + (mesh::XI(mesh::LOCAL_SORT_Q(j)) + 1.0) / 2.0);
            const double y = hy * (c[1] + (mesh::XI(mesh::LOCAL_SORT_P(j)) + 1.0) / 2.0);
            const double z = hz * (c[2] + (mesh::XI(mesh::LOCAL_SORT_R(j)) + 1.0) / 2.0);
            const auto p = map(x, y, z);
            const long g = static_cast<long>(el - 1) * mesh::NPEREL + j;
            mesh::LOCAL_X(g) = p[0];
            mesh::LOCAL_Y(g) = p[1];
            mesh::LOCAL_Z(g) = p[2];
        }
    using namespace mesh;
    MAKE_PHYS_PARA_MAPPINGS_3D(nelem, n, DIJ, ELEM_NUM_MAP, LOCAL_X.view(), LOCAL_Y.view(), LOCAL_Z.view(),
                               D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(), D2Z2.view(), D2Z3.view(),
                               D3Z1.view(), D3Z2.view(), D3Z3.view());
    MAKE_JAC_PARA_PHYS_3D(D1Z1.view(), D1Z2.view(), D1Z3.view(), D2Z1.view(), D2Z2.view(), D2Z3.view(),
                          D3Z1.view(), D3Z2.view(), D3Z3.view(), JACOBIANS.view(), Z1D1.view(), Z1D2.view(),
                          Z1D3.view(), Z2D1.view(), Z2D2.view(), Z2D3.view(), Z3D1.view(), Z3D2.view(),
                          Z3D3.view());
    GLOBAL_Y.deallocate();
    GLOBAL_Y.allocate(NUMBER_X);
    for (int el = 1; el <= nelem; ++el)
        for (int j = 1; j <= NPEREL; ++j)
            GLOBAL_Y(GLOBAL_NUMBER(j, el)) = LOCAL_Y(static_cast<long>(el - 1) * NPEREL + j);
    elemops_test::number_variables_like_geometry();
    MAKE_DXIS();
    spatial_derivs::build_sparse_operators();
    testing::internal::CaptureStdout();
    element::MAKE_WE();
    element::MAKE_LE();
    testing::internal::GetCapturedStdout();
}

}  // namespace hexop_test
