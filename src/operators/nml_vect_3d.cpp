// Boundary normals and tangents of hexahedral meshes.
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/mesh.hpp"
#include "operators/nml_vect.hpp"

namespace nml_vect {

// Builds normals, tangents and surface Jacobians for the tagged faces of hexahedra and serves them
// through a compact numbering of those faces. The rebuild numbers the faces in face_slot, sizes
// all ten arrays by the count, copies two tangents per face from the mapping derivatives, then
// forms their cross product and its length. The arrays share face_slot and faces_held, so they are
// only meaningful when rebuilt together.
FaceArray NX_3D, NY_3D, NZ_3D, N_MAG_3D;
FaceArray T1X_3D, T1Y_3D, T1Z_3D, T2X_3D, T2Y_3D, T2Z_3D;
core::Array<int, 2> face_slot;
int faces_held = 0;

namespace {

// The mapping derivatives along one reference direction: x, y and z components.
struct Tangent {
    const core::Array<double, 1>* x;
    const core::Array<double, 1>* y;
    const core::Array<double, 1>* z;
};

// Returns addresses of the mesh's global arrays, so nothing is copied or owned here; any m other
// than 1 or 2 selects direction 3.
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
// Entry 0 is padding for the 1-based face number. Face 1 pairs directions 2 and 1, and e2 x e1 =
// -e3 points out at xi3 = -1; face 6 pairs 1 and 2 for +e3. Swapping a pair flips the normal.
constexpr int T2_DIR[7] = {0, 1, 3, 3, 1, 2, 2};

// N x N zeros: what a face without storage reads as.
std::vector<double> zero_face;

} // namespace

// All faces without storage share the one zero block, hence the const result. A rebuild releases
// the held storage, so pointers must be fetched again after it.
const double* FaceArray::face(int f, int e) const {
    const int s = face_slot(f, e);
    return s > 0 ? &held_(1, 1, s) : zero_face.data();
}

// Aborts on a face without a slot, since there is no entry of its own to write to.
double* FaceArray::held_face(int f, int e) {
    const int s = face_slot(f, e);
    if (s <= 0) std::abort();
    return &held_(1, 1, s);
}

void MAKE_NORMAL_VECTOR_3D() {
    const mesh::CoordinateDerivatives derivatives;
    const int n = parameters::N;
    const int nelem = mesh::NELEM;
    const long nperel = mesh::NPEREL;

    FaceArray* const all[] = {&NX_3D,  &NY_3D,  &NZ_3D,  &N_MAG_3D, &T1X_3D,
                              &T1Y_3D, &T1Z_3D, &T2X_3D, &T2Y_3D,   &T2Z_3D};
    for (auto* a : all) {
        if (a->is_allocated()) a->values().deallocate();
    }
    // The held faces: those with a positive tag, numbered element by element.
    if (face_slot.is_allocated()) face_slot.deallocate();
    face_slot.allocate(6, nelem);
    face_slot.fill(0);
    // Numbering restarts at zero and must finish before the arrays are allocated, as the final
    // count is their third extent. If element 1 has tags on faces 2 and 5 and element 2 on face 1,
    // they get slots 1, 2 and 3.
    faces_held = 0;
    for (int e = 1; e <= nelem; ++e)
        for (int f = 1; f <= 6; ++f)
            if (mesh::MSH_ELEMS(e).B(f) > 0) face_slot(f, e) = ++faces_held;
    for (auto* a : all) a->values().allocate(n, n, faces_held);
    for (auto* a : all) a->values().fill(0.0);
    // Sized anew because N may differ from the last rebuild; the factors are widened before
    // multiplying so that the product is not formed in int.
    zero_face.assign(n > 0 ? static_cast<size_t>(n) * static_cast<size_t>(n) : 0, 0.0);

    const int nn = n > 0 ? n : 0;
    core::Array<int, 2> NODE_NUMBERS(nn, nn);
    for (int e = 1; e <= nelem; ++e) {
        bool THIS_BNDRY[7] = {};
        bool any = false;
        for (int f = 1; f <= 6; ++f) {
            // This must stay the same test as the one that numbered the slots: it guarantees h >=
            // 1 below, where the arrays are indexed without a check.
            THIS_BNDRY[f] = mesh::MSH_ELEMS(e).B(f) > 0;
            any = any || THIS_BNDRY[f];
        }
        if (!any) continue;
        const long base = (e - 1) * nperel;
        for (int f = 1; f <= 6; ++f) {
            if (!THIS_BNDRY[f]) continue;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) NODE_NUMBERS(i, j) = face_node(f, i, j);
            const int h = face_slot(f, e);
            const Tangent t1 = along(T1_DIR[f]);
            const Tangent t2 = along(T2_DIR[f]);
            // The tangents are stored first because the cross product below reads them back from
            // the same slot h.
            for (int j = 1; j <= n; ++j) {
                const std::pair<FaceArray*, const core::Array<double, 1>*> copies[] = {
                    {&T1X_3D, t1.x}, {&T1Y_3D, t1.y}, {&T1Z_3D, t1.z},
                    {&T2X_3D, t2.x}, {&T2Y_3D, t2.y}, {&T2Z_3D, t2.z}};
                for (const auto& [dst, src] : copies)
                    for (int i = 1; i <= n; ++i) dst->values()(i, j, h) = (*src)(base + NODE_NUMBERS(i, j));
            }
            core::Array<double, 3>& nx3 = NX_3D.values();
            core::Array<double, 3>& ny3 = NY_3D.values();
            core::Array<double, 3>& nz3 = NZ_3D.values();
            core::Array<double, 3>& mag3 = N_MAG_3D.values();
            const core::Array<double, 3>& t1x = T1X_3D.values();
            const core::Array<double, 3>& t1y = T1Y_3D.values();
            const core::Array<double, 3>& t1z = T1Z_3D.values();
            const core::Array<double, 3>& t2x = T2X_3D.values();
            const core::Array<double, 3>& t2y = T2Y_3D.values();
            const core::Array<double, 3>& t2z = T2Z_3D.values();
            // On face 1, T1 = (0, 2, 0) and T2 = (3, 0, 0) give the normal (0, 0, -6) and the
            // length 6.
            for (int j = 1; j <= n; ++j) {
                for (int i = 1; i <= n; ++i)
                    nx3(i, j, h) = t1y(i, j, h) * t2z(i, j, h) - t1z(i, j, h) * t2y(i, j, h);
                for (int i = 1; i <= n; ++i)
                    ny3(i, j, h) = t1z(i, j, h) * t2x(i, j, h) - t1x(i, j, h) * t2z(i, j, h);
                for (int i = 1; i <= n; ++i)
                    nz3(i, j, h) = t1x(i, j, h) * t2y(i, j, h) - t1y(i, j, h) * t2x(i, j, h);
                for (int i = 1; i <= n; ++i) {
                    const double nx = nx3(i, j, h);
                    const double ny = ny3(i, j, h);
                    const double nz = nz3(i, j, h);
                    mag3(i, j, h) = std::sqrt((nx * nx + ny * ny) + nz * nz);
                }
            }
        }
    }
}

} // namespace nml_vect
