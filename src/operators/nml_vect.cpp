// Boundary normals of quadrilateral meshes and the side and face node tables.
#include "operators/nml_vect.hpp"

#include <cmath>

#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/mesh.hpp"

namespace nml_vect {

// Stores scaled normals for the sides of quadrilateral elements and maps side and face positions
// to local node numbers. The rebuild zeroes the three shared arrays, turns a tangent into a normal
// at the nodes side_node gives for each tagged side, and takes the lengths last, from the finished
// components.
core::Array<double, 3> NX_2D, NY_2D, N_MAG_2D;

int side_node(int k, int i) {
    const int n = parameters::N;
    switch (k) {
        case 1: return mesh::ELEM_NUM_MAP(1, i, 1);
        case 2: return mesh::ELEM_NUM_MAP(i, n, 1);
        case 3: return mesh::ELEM_NUM_MAP(n, i, 1);
        default: return mesh::ELEM_NUM_MAP(i, 1, 1);
    }
}

int face_node(int f, int i, int j) {
    int p = 0, q = 0, r = 0;
    mesh::face_position(f, i, j, parameters::N, p, q, r);
    return mesh::ELEM_NUM_MAP(p, q, r);
}

void MAKE_NORMAL_VECTOR_2D() {
    const mesh::CoordinateDerivatives derivatives;
    const int n = parameters::N;
    const int nelem = mesh::NELEM;
    const long nperel = mesh::NPEREL;

    for (auto* a : {&NX_2D, &NY_2D, &N_MAG_2D}) {
        if (a->is_allocated()) a->deallocate();
    }
    for (auto* a : {&NX_2D, &NY_2D, &N_MAG_2D}) a->allocate(n, 4, nelem);
    for (auto* a : {&NX_2D, &NY_2D, &N_MAG_2D}) a->fill(0.0);

    core::Array<int, 1> NODE_NUMBERS(n > 0 ? n : 0);
    for (int e = 1; e <= nelem; ++e) {
        // Index 0 is unused, so that k runs over the side numbers 1..4 directly.
        bool marked[5] = {false, false, false, false, false};
        bool any = false;
        for (int k = 1; k <= 4; ++k) {
            marked[k] = mesh::MSH_ELEMS(e).B(k) >= 1;
            any = any || marked[k];
        }
        if (!any) continue;
        // The derivatives lie in blocks of NPEREL values per element: with NPEREL = 9, local node
        // 2 of element 3 is entry 2 * 9 + 2 = 20.
        const long base = (e - 1) * nperel;
        for (int k = 1; k <= 4; ++k) {
            if (!marked[k]) continue;
            for (int i = 1; i <= n; ++i) NODE_NUMBERS(i) = side_node(k, i);
            // Sides 1 and 3 turn the xi1 tangent, sides 2 and 4 the xi2
            // tangent; sides 1 and 2 clockwise, sides 3 and 4 counter-clockwise.
            const auto& tx = (k == 1 || k == 3) ? mesh::D1Z1 : mesh::D1Z2;
            const auto& ty = (k == 1 || k == 3) ? mesh::D2Z1 : mesh::D2Z2;
            const bool clockwise = k <= 2;
            for (int i = 1; i <= n; ++i) {
                const long m = base + NODE_NUMBERS(i);
                // On side 1 a tangent (2, 0) gives the normal (0, -2); on side 3 the same tangent
                // gives (0, 2).
                NX_2D(i, k, e) = clockwise ? ty(m) : -ty(m);
            }
            for (int i = 1; i <= n; ++i) {
                const long m = base + NODE_NUMBERS(i);
                NY_2D(i, k, e) = clockwise ? -tx(m) : tx(m);
            }
        }
    }

    double* nx = NX_2D.data();
    double* ny = NY_2D.data();
    double* mag = N_MAG_2D.data();
    // The arrays have one shape, so a flat index meets the same entry in all three; untagged sides
    // give 0.
    for (long m = 0; m < N_MAG_2D.size(); ++m) mag[m] = std::sqrt(nx[m] * nx[m] + ny[m] * ny[m]);
}

} // namespace nml_vect
