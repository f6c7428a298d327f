/*
 * Tests the normals, tangents and magnitudes that MAKE_NORMAL_VECTOR_3D computes at the nodes of
 * element faces, and that storage is held only for faces with a positive tag. The tests set up the
 * global mesh with set_mesh, place the nodes with place_3d where there are elements, build, and
 * then read the global face arrays. Expected vectors are cross products of the reference
 * derivatives, and areas come from quadrature over the face. The global operator new and delete
 * are replaced by counting versions, whose running total the graded grid test uses to bound the
 * memory of a build.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "normals/normals_support.hpp"
#include "operators/nml_vect.hpp"

namespace {

// Bytes held through operator new now.
std::atomic<long> held_bytes{0};

} // namespace

// Replaces the allocation function for the whole test program. It counts the usable size of the
// block and not n, because the matching delete gets just the pointer and has to subtract the same
// number.
void* operator new(std::size_t n) {
    // A request for zero bytes must still return a non-null pointer, so it asks for one byte.
    void* p = std::malloc(n > 0 ? n : 1);
    if (p == nullptr) throw std::bad_alloc();
    held_bytes += static_cast<long>(malloc_usable_size(p));
    return p;
}
void operator delete(void* p) noexcept {
    // Deleting a null pointer is legal and must leave the count alone.
    if (p == nullptr) return;
    // The size has to be read before the block is freed.
    held_bytes -= static_cast<long>(malloc_usable_size(p));
    std::free(p);
}
// Forwards to the unsized form and ignores the size, so both kinds of delete subtract what
// operator new added.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

using namespace normals_test;
using namespace nml_vect;
using V3 = std::array<double, 3>;

namespace {

Elem hex(std::array<int, 6> tags) {
    Elem e;
    e.verts = {1, 2, 3, 4, 5, 6, 7, 8};
    e.tags = tags;
    return e;
}

// Collects three component arrays into one vector. It reads through the FaceArray call operator,
// so a face without storage gives zeros.
V3 at(const FaceArray& x, const FaceArray& y, const FaceArray& z,
      int i, int j, int f, int e) {
    return {x(i, j, f, e), y(i, j, f, e), z(i, j, f, e)};
}
V3 normal(int i, int j, int f, int e) { return at(NX_3D, NY_3D, NZ_3D, i, j, f, e); }
V3 t1(int i, int j, int f, int e) { return at(T1X_3D, T1Y_3D, T1Z_3D, i, j, f, e); }
V3 t2(int i, int j, int f, int e) { return at(T2X_3D, T2Y_3D, T2Z_3D, i, j, f, e); }

void expect_vec(const V3& got, const V3& want, double tol, const std::string& what) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tol) << what << " component " << c;
}

// Integrates the magnitude over a face. The weights sum to 2 in each direction, so a constant
// magnitude m gives 4m: 0.75 on a 3 by 1 face gives the area 3.
double face_area(int f, int e) {
    const int n = parameters::N;
    double s = 0.0;
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i <= n; ++i) s += mesh::WI(i) * mesh::WI(j) * N_MAG_3D(i, j, f, e);
    return s;
}

// Rotation about the axis (1, 2, 2)/3 by 0.7 radians.
V3 rotate(const V3& v) {
    // Rodrigues' formula: v cos + (a x v) sin + a (a . v)(1 - cos), with d the dot and x the cross
    // product. It needs a unit axis, which holds here: 1/9 + 4/9 + 4/9 = 1.
    const double a[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3}, c = std::cos(0.7), s = std::sin(0.7);
    const double d = a[0] * v[0] + a[1] * v[1] + a[2] * v[2];
    const V3 x = {a[1] * v[2] - a[2] * v[1], a[2] * v[0] - a[0] * v[2], a[0] * v[1] - a[1] * v[0]};
    V3 r;
    for (int k = 0; k < 3; ++k) r[k] = v[k] * c + x[k] * s + a[k] * d * (1 - c);
    return r;
}

} // namespace

TEST(Normals3D, FaceTableSharesEdgesAndCorners) {
    for (int n : {2, 4}) {
        set_mesh(3, n, {hex({1, 1, 1, 1, 1, 1})});
        // Faces 1 and 2 share the edge p = 1, r = 1.
        for (int q = 1; q <= n; ++q) {
            // The shared edge is reached through the second index on face 1 but through the first
            // on face 2, so a face's (i, j) cannot be carried over to its neighbour.
            EXPECT_EQ(face_node(1, 1, q), face_node(2, q, 1));
            EXPECT_EQ(face_node(1, 1, q), mesh::ELEM_NUM_MAP(1, q, 1));
        }
        // The corner (N, 1, N) under faces 4, 5 and 6.
        const int corner = mesh::ELEM_NUM_MAP(n, 1, n);
        // Face 4 is xi2 high, face 5 xi1 low and face 6 xi3 high, so in ELEM_NUM_MAP the first
        // index goes with xi2 and the second with xi1.
        EXPECT_EQ(face_node(4, 1, n), corner);
        EXPECT_EQ(face_node(5, n, n), corner);
        EXPECT_EQ(face_node(6, n, 1), corner);
        // Every face node is an element boundary node.
        for (int f = 1; f <= 6; ++f)
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i) EXPECT_LE(face_node(f, i, j), mesh::NB);
    }
}

// Axis-aligned box with dX/dxi = (L1,0,0), (0,L2,0), (0,0,L3), and the same
// box with xi1 reversed (negative Jacobian).
TEST(Normals3D, BoxTangentsNormalsAndAreas) {
    // The three half-lengths differ, so mixing up two axes changes the expected values.
    const double L1 = 1.5, L2 = 0.5, L3 = 2.0;
    const V3 d1 = {L1, 0, 0}, d2 = {0, L2, 0}, d3 = {0, 0, L3};
    // Entry 0 is padding, as faces count from 1. The normal is T1 x T2 in this order; on face 1,
    // d2 x d1 gives (0, 0, -0.75).
    const V3 T1[7] = {{}, d2, d1, d2, d3, d3, d1};
    const V3 T2[7] = {{}, d1, d3, d3, d1, d2, d2};
    const V3 NRM[7] = {{},
                       {0, 0, -L1 * L2},
                       {0, -L1 * L3, 0},
                       {L2 * L3, 0, 0},
                       {0, L1 * L3, 0},
                       {-L2 * L3, 0, 0},
                       {0, 0, L1 * L2}};
    // Reversing d1 flips the vectors of faces 1, 2, 4 and 6, which have d1 as a tangent. Faces 3
    // and 5 keep theirs, but the faces themselves have changed places in x, so on this element all
    // six vectors point inward.
    const V3 NRM_REVERSED[7] = {{},
                                {0, 0, L1 * L2},
                                {0, L1 * L3, 0},
                                {L2 * L3, 0, 0},
                                {0, -L1 * L3, 0},
                                {-L2 * L3, 0, 0},
                                {0, 0, -L1 * L2}};
    const double AREA[7] = {0, 4 * L1 * L2, 4 * L1 * L3, 4 * L2 * L3, 4 * L1 * L3, 4 * L2 * L3, 4 * L1 * L2};
    const int n = 4;
    set_mesh(3, n, {hex({1, 2, 3, 4, 5, 6}), hex({1, 1, 1, 1, 1, 1})});
    place_3d({[&](double a, double b, double c) { return V3{1 + L1 * a, L2 * b, -3 + L3 * c}; },
              [&](double a, double b, double c) { return V3{-L1 * a, L2 * b, L3 * c}; }});
    MAKE_NORMAL_VECTOR_3D();
    ASSERT_EQ(faces_held, 12);
    ASSERT_EQ(NX_3D.values().extent(1), n);
    ASSERT_EQ(NX_3D.values().extent(2), n);
    // The last extent counts the faces held over the whole mesh, here 2 x 6, and is not a face
    // index within an element.
    ASSERT_EQ(NX_3D.values().extent(3), 12);
    for (int f = 1; f <= 6; ++f) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
                const std::string at = "face " + std::to_string(f) + " node " + std::to_string(i) + "," +
                                       std::to_string(j);
                expect_vec(t1(i, j, f, 1), T1[f], 1e-13, at + " T1");
                expect_vec(t2(i, j, f, 1), T2[f], 1e-13, at + " T2");
                expect_vec(normal(i, j, f, 1), NRM[f], 1e-12, at + " n");
                const double mag = std::hypot(NRM[f][0], NRM[f][1], NRM[f][2]);
                EXPECT_NEAR(N_MAG_3D(i, j, f, 1), mag, 1e-12) << at;
                // Element 2: the first tangent direction reversed.
                expect_vec(normal(i, j, f, 2), NRM_REVERSED[f], 1e-12, at + " reversed n");
                EXPECT_NEAR(N_MAG_3D(i, j, f, 2), mag, 1e-12) << at;
            }
        EXPECT_NEAR(face_area(f, 1), AREA[f], 1e-12) << f;
    }
}

// A rotated, sheared-free brick: tangents and normals rotate with it, and the
// normals point away from the element's centre.
TEST(Normals3D, RotatedHexahedronNormalsRotateAndPointOut) {
    const double L[3] = {0.8, 1.3, 0.6};
    const V3 centre = {0.3, -1.0, 2.0};
    const int n = 5;
    set_mesh(3, n, {hex({4, 4, 4, 4, 4, 4})});
    const auto pos = place_3d({[&](double a, double b, double c) {
        // The brick is scaled, rotated and then shifted. The shift drops out of the derivatives,
        // so the tangents are just the rotated axes times their half-lengths.
        const V3 v = rotate({L[0] * a, L[1] * b, L[2] * c});
        return V3{centre[0] + v[0], centre[1] + v[1], centre[2] + v[2]};
    }});
    MAKE_NORMAL_VECTOR_3D();
    const V3 NRM[7] = {{},
                       {0, 0, -L[0] * L[1]},
                       {0, -L[0] * L[2], 0},
                       {L[1] * L[2], 0, 0},
                       {0, L[0] * L[2], 0},
                       {-L[1] * L[2], 0, 0},
                       {0, 0, L[0] * L[1]}};
    for (int f = 1; f <= 6; ++f) {
        for (int j = 1; j <= n; ++j)
            for (int i = 1; i <= n; ++i) {
                const V3 nv = normal(i, j, f, 1);
                // A rotation carries cross products along, so rotating the axis-aligned normals
                // gives the expected ones.
                expect_vec(nv, rotate(NRM[f]), 1e-12, "face " + std::to_string(f));
                const long m = face_node(f, i, j);
                const V3 away = {pos.x(m) - centre[0], pos.y(m) - centre[1], pos.z(m) - centre[2]};
                // On each face this product is the normal's length times the distance from the
                // centre to the face, 0.8 x 1.3 x 0.6 = 0.624.
                EXPECT_GT(nv[0] * away[0] + nv[1] * away[1] + nv[2] * away[2], 0.0);
                // The normal is the cross product of the stored tangents.
                const V3 a = t1(i, j, f, 1), b = t2(i, j, f, 1);
                // The comparison is exact: the stored normal must belong to the stored tangents to
                // the last bit, not merely lie close to their product.
                EXPECT_EQ(nv[0], a[1] * b[2] - a[2] * b[1]);
                EXPECT_EQ(nv[1], a[2] * b[0] - a[0] * b[2]);
                EXPECT_EQ(nv[2], a[0] * b[1] - a[1] * b[0]);
            }
        const double area = 4 * std::hypot(NRM[f][0], NRM[f][1], NRM[f][2]);
        EXPECT_NEAR(face_area(f, 1), area, 1e-12) << f;
    }
}

TEST(Normals3D, InteriorFacesHoldZerosAndRebuildIsIdentical) {
    const int n = 3;
    // Two bricks side by side in x; the shared face is face 3 of the first and
    // face 5 of the second, tag 0.  The second has no tagged face except 6.
    set_mesh(3, n, {hex({1, 2, 0, 2, 3, 4}), hex({0, 0, 0, 0, 0, 5})});
    place_3d({[](double a, double b, double c) { return V3{a, b, c}; },
              [](double a, double b, double c) { return V3{2 + a, b, c}; }});
    MAKE_NORMAL_VECTOR_3D();
    FaceArray* const all[] = {&NX_3D, &NY_3D, &NZ_3D, &N_MAG_3D, &T1X_3D,
                              &T1Y_3D, &T1Z_3D, &T2X_3D, &T2Y_3D, &T2Z_3D};
    // True only if all ten arrays read exactly zero at every node of the face.
    auto face_is_zero = [&](int f, int e) {
        for (auto* a : all)
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= n; ++i)
                    if ((*a)(i, j, f, e) != 0.0) return false;
        return true;
    };
    EXPECT_TRUE(face_is_zero(3, 1));
    for (int f = 1; f <= 5; ++f) EXPECT_TRUE(face_is_zero(f, 2)) << f;
    EXPECT_FALSE(face_is_zero(6, 2));
    for (int f : {1, 2, 4, 5, 6}) EXPECT_FALSE(face_is_zero(f, 1)) << f;

    // Storage only on the six tagged faces; a face without it reads as
    // zeros through its entries too.
    EXPECT_EQ(faces_held, 6);
    EXPECT_FALSE(FaceArray::held(3, 1));
    EXPECT_TRUE(FaceArray::held(6, 2));
    for (auto* a : all) {
        EXPECT_EQ(a->values().size(), 6L * n * n);
        // The pointer from face() must offer n * n readable zeros even for a face that has no
        // storage.
        for (int m = 0; m < n * n; ++m) EXPECT_EQ(a->face(3, 1)[m], 0.0);
    }

    std::vector<std::vector<double>> before;
    for (auto* a : all) {
        before.emplace_back(a->values().begin(), a->values().end());
        // values() spans the held faces only, so the filler lands on exactly the entries that the
        // rebuild has to overwrite. The copies in before are taken first.
        a->values().fill(3.0);
    }
    MAKE_NORMAL_VECTOR_3D();
    for (size_t k = 0; k < before.size(); ++k)
        EXPECT_EQ(std::vector<double>(all[k]->values().begin(), all[k]->values().end()), before[k]) << k;
}

// A graded grid of 4 x 3 x 2 bricks, every brick of its own size, tagged
// on the outer faces only: every face of every element gets its own vector
// area (the sum of WI WI (NX, NY, NZ) over the face), interior faces read
// zeros, and the ten arrays hold no more than the outer faces' nodes.
TEST(Normals3D, EveryOuterFaceOfAGradedGridHasItsOwnAreaAndOnlyTheyAreHeld) {
    const int n = 5, cells[3] = {4, 3, 2};
    // Returns count + 1 coordinates from 0, each cell wider than the last by the growth factor:
    // edges(4, 1.0, 1.3) gives 0, 1, 2.3, 3.99, 6.187.
    auto edges = [](int count, double first, double growth) {
        std::vector<double> x{0.0};
        for (int k = 0; k < count; ++k) x.push_back(x.back() + first * std::pow(growth, k));
        return x;
    };
    const std::vector<double> ex = edges(cells[0], 1.0, 1.3), ey = edges(cells[1], 0.4, 1.7),
                              ez = edges(cells[2], 0.7, 2.1);
    std::vector<Elem> elems;
    std::vector<Map3D> maps;
    // Filled in step with elems and maps, so entry e - 1 is the grid cell of element e.
    std::vector<std::array<int, 3>> cell_of;
    for (int k = 0; k < cells[2]; ++k)
        for (int j = 0; j < cells[1]; ++j)
            for (int i = 0; i < cells[0]; ++i) {
                // Faces 1..6: z low, xi2 low (y), xi1 high (x), xi2 high, xi1 low, z high.
                elems.push_back(hex({k == 0 ? 1 : 0, j == 0 ? 2 : 0, i == cells[0] - 1 ? 3 : 0,
                                     j == cells[1] - 1 ? 4 : 0, i == 0 ? 5 : 0, k == cells[2] - 1 ? 6 : 0}));
                const double x0 = ex[i], hx = ex[i + 1] - ex[i], y0 = ey[j], hy = ey[j + 1] - ey[j], z0 = ez[k],
                             hz = ez[k + 1] - ez[k];
                // Captures by value, because the maps run in place_3d after these loop variables
                // are gone.
                maps.push_back([=](double a, double b, double c) {
                    return V3{x0 + hx * (a + 1) / 2, y0 + hy * (b + 1) / 2, z0 + hz * (c + 1) / 2};
                });
                cell_of.push_back({i, j, k});
            }
    set_mesh(3, n, elems);
    place_3d(maps);
    MAKE_NORMAL_VECTOR_3D();
    FaceArray* const all[] = {&NX_3D, &NY_3D, &NZ_3D, &N_MAG_3D, &T1X_3D,
                              &T1Y_3D, &T1Z_3D, &T2X_3D, &T2Y_3D, &T2Z_3D};
    // The first build has already run, so freeing the ten arrays and the slot table leaves a
    // baseline without them. What the next build adds to held_bytes is then its own storage.
    for (auto* a : all) a->values().deallocate();
    face_slot.deallocate();
    const long before = held_bytes.load();
    MAKE_NORMAL_VECTOR_3D();
    // Two sides for each pair of directions: 2 x (12 + 6 + 8) = 52 outer faces.
    const long outer = 2L * (cells[0] * cells[1] + cells[1] * cells[2] + cells[0] * cells[2]);
    ASSERT_EQ(faces_held, outer);
    const long want = 10L * n * n * outer * static_cast<long>(sizeof(double));
    // The ten arrays need 10 x 25 x 52 x 8 = 104000 bytes, and the limit is 118496, which leaves
    // room for the slot table and for rounding by the allocator. Storing all 144 faces of the 24
    // elements would take 288000 and fail.
    EXPECT_LE(held_bytes.load() - before, want + want / 10 + 4096) << "bytes for " << outer << " faces";

    for (int e = 1; e <= mesh::NELEM; ++e) {
        const auto [i, j, k] = cell_of[static_cast<size_t>(e - 1)];
        const double hx = ex[i + 1] - ex[i], hy = ey[j + 1] - ey[j], hz = ez[k + 1] - ez[k];
        // These are full face areas: the nodal vector is hx/2 times hy/2, and the weights over a
        // face sum to 4.
        const V3 area[7] = {{}, {0, 0, -hx * hy}, {0, -hx * hz, 0}, {hy * hz, 0, 0},
                            {0, hx * hz, 0}, {-hy * hz, 0, 0}, {0, 0, hx * hy}};
        for (int f = 1; f <= 6; ++f) {
            // The tags set above are read back from the mesh, and storage must exist exactly where
            // they are positive.
            const bool tagged = mesh::MSH_ELEMS(e).B(f) > 0;
            EXPECT_EQ(FaceArray::held(f, e), tagged) << "element " << e << " face " << f;
            V3 sum{};
            double mag = 0.0;
            for (int b = 1; b <= n; ++b)
                for (int a = 1; a <= n; ++a) {
                    const V3 v = normal(a, b, f, e);
                    for (int c = 0; c < 3; ++c) sum[c] += mesh::WI(a) * mesh::WI(b) * v[c];
                    mag += mesh::WI(a) * mesh::WI(b) * N_MAG_3D(a, b, f, e);
                }
            const std::string at = "element " + std::to_string(e) + " face " + std::to_string(f);
            expect_vec(sum, tagged ? area[f] : V3{}, 1e-12, at);
            EXPECT_NEAR(mag, tagged ? std::hypot(area[f][0], area[f][1], area[f][2]) : 0.0, 1e-12) << at;
        }
    }
}

TEST(Normals3D, CollapsedFaceEdgeGivesZeroNormal) {
    const int n = 3;
    set_mesh(3, n, {hex({0, 0, 0, 0, 0, 1})});
    place_3d({[](double a, double b, double c) { return V3{a, b, c}; }});
    // On face 6 let dX/dxi2 vanish along the line p = 1 (a collapsed edge).
    for (int q = 1; q <= n; ++q) {
        const long m = mesh::ELEM_NUM_MAP(1, q, n);
        // Must come after place_3d, which sets up the derivatives, and before the build that reads
        // them. With one tangent zero the cross product is exactly zero, so the check below can
        // use equality.
        mesh::D1Z2(m) = mesh::D2Z2(m) = mesh::D3Z2(m) = 0.0;
    }
    MAKE_NORMAL_VECTOR_3D();
    for (int j = 1; j <= n; ++j) {
        EXPECT_EQ(N_MAG_3D(1, j, 6, 1), 0.0);
        EXPECT_FALSE(std::isnan(N_MAG_3D(1, j, 6, 1)));
        // The next line of nodes keeps its unit tangents and so the magnitude 1, which shows that
        // the collapse stays confined to its edge.
        EXPECT_NEAR(N_MAG_3D(2, j, 6, 1), 1.0, 1e-13);
    }
}

TEST(Normals3D, NoElementsGivesEmptyArrays) {
    set_mesh(3, 3, {});
    MAKE_NORMAL_VECTOR_3D();
    EXPECT_TRUE(T2Z_3D.is_allocated());
    // The count must be reset to zero even if an earlier build in the same program held faces.
    EXPECT_EQ(faces_held, 0);
    EXPECT_EQ(NX_3D.values().size(), 0);
}
