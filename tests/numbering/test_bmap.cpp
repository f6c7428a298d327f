#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "numbering_support.hpp"
#include "reference_bmap.hpp"

using numbering_test::set_mesh;
using Verts = std::vector<std::array<int, 8>>;
using Coords = std::map<int, std::array<long, 3>>;

namespace {

// Runs the numbering and returns what it printed.
std::string number_mesh() {
    testing::internal::CaptureStdout();
    mesh::MAKE_BMAP();
    core::out_flush();
    return testing::internal::GetCapturedStdout();
}

int count_lines(const std::string& s) {
    int lines = 0;
    for (char c : s) lines += c == '\n';
    return lines;
}

// Every node position carries exactly one number and every number one
// position; interior numbers follow the boundary numbers element by element.
void expect_one_number_per_position(const Coords& coords) {
    std::map<std::array<long, 3>, int> number_at;
    std::map<int, std::array<long, 3>> position_of;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const auto pos = numbering_test::node_position(coords, e, j);
            const int g = mesh::GLOBAL_NUMBER(j, e);
            auto [it, fresh] = number_at.emplace(pos, g);
            ASSERT_EQ(it->second, g) << "element " << e << " node " << j << " numbered apart";
            auto [jt, fresh_g] = position_of.emplace(g, pos);
            ASSERT_EQ(jt->second, pos) << "number " << g << " at two positions";
        }
    EXPECT_EQ(static_cast<int>(number_at.size()), mesh::NUMBER_X);
    EXPECT_EQ(mesh::NUMBER_X, mesh::NELEM * mesh::NI + mesh::NBNDRY_X);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= mesh::NI; ++k)
            EXPECT_EQ(mesh::GLOBAL_NUMBER(mesh::NB + k, e), mesh::NBNDRY_X + (e - 1) * mesh::NI + k);
}

void expect_reference_numbering() {
    int nbndry = 0;
    const auto want = numbering_test::reference_bmap(nbndry);
    ASSERT_EQ(mesh::NBNDRY_X, nbndry);
    ASSERT_EQ(mesh::BMAP_X.size(), static_cast<long>(want.size()) - 1);
    for (long i = 1; i <= mesh::BMAP_X.size(); ++i) ASSERT_EQ(mesh::BMAP_X(i), want[i]) << "entry " << i;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NB; ++j)
            ASSERT_EQ(mesh::GLOBAL_NUMBER(j, e), mesh::BMAP_X((e - 1) * mesh::NB + j));
}

// m x n quadrilaterals with counter-clockwise vertex lists.
Verts grid_2d(int m, int n, Coords& coords) {
    auto id = [m](int i, int j) { return 1 + i + (m + 1) * j; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= m; ++i) coords[id(i, j)] = {i, j, 0};
    Verts v;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) v.push_back({id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)});
    return v;
}

} // namespace

TEST(GeometryNumbering2D, WorkedExample) {
    set_mesh(2, 3, {{1, 2, 3, 4}, {2, 5, 6, 3}});
    EXPECT_EQ(number_mesh(), "");
    const int want[] = {1, 2, 3, 4, 7, 8, 9, 10, 2, 5, 6, 3, 11, 12, 13, 8};
    ASSERT_EQ(mesh::BMAP_X.size(), 16);
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(mesh::BMAP_X(i), want[i - 1]) << i;
    EXPECT_EQ(mesh::NBNDRY_X, 13);
    EXPECT_EQ(mesh::NUMBER_X, 15);
    EXPECT_EQ(mesh::GLOBAL_NUMBER(9, 1), 14);
    EXPECT_EQ(mesh::GLOBAL_NUMBER(9, 2), 15);
}

TEST(GeometryNumbering2D, SharedSideCopiedInReverse) {
    set_mesh(2, 5, {{1, 2, 3, 4}, {2, 5, 6, 3}});
    number_mesh();
    // Six vertices, then element 1's side 1 holds 7, 8, 9 and side 2 holds
    // 10, 11, 12; element 2's side 4 runs along side 2 the other way.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(mesh::BMAP_X(4 + 3 + i), 9 + i);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(mesh::BMAP_X(16 + 4 + 9 + i), 13 - i);
}

TEST(GeometryNumbering2D, StructuredMeshesAndSingleElement) {
    struct Case { int m, n, N; };
    for (const Case& c : {Case{1, 1, 4}, Case{3, 2, 2}, Case{3, 2, 3}, Case{4, 3, 5}, Case{2, 5, 6}}) {
        SCOPED_TRACE(std::to_string(c.m) + " x " + std::to_string(c.n) + ", N " + std::to_string(c.N));
        Coords coords;
        set_mesh(2, c.N, grid_2d(c.m, c.n, coords));
        EXPECT_EQ(number_mesh(), "");
        EXPECT_EQ(mesh::NUMBER_X, (c.m * (c.N - 1) + 1) * (c.n * (c.N - 1) + 1));
        expect_one_number_per_position(coords);
        expect_reference_numbering();
        if (c.m * c.n == 1) {
            for (int j = 1; j <= mesh::NPEREL; ++j) EXPECT_EQ(mesh::GLOBAL_NUMBER(j, 1), j);
        }
    }
}

TEST(GeometryNumbering2D, EmptyMesh) {
    set_mesh(2, 4, {});
    number_mesh();
    EXPECT_EQ(mesh::BMAP_X.size(), 0);
    EXPECT_EQ(mesh::NBNDRY_X, 0);
    EXPECT_EQ(mesh::NUMBER_X, 0);
}

// An element listed clockwise among counter-clockwise ones: the shared side
// stays unjoined as the rules say, and a warning names it.
TEST(GeometryNumbering2D, MixedVertexOrderWarns) {
    set_mesh(2, 3, {{1, 2, 5, 4}, {2, 5, 6, 3}});
    EXPECT_EQ(number_mesh(),
              "     ***** WARNING: Elements 1 and 2 share the side from mesh vertex 2 to mesh vertex 5 "
              "in the same direction; the side is not joined (inconsistent vertex order). *****\n");
    const int want[] = {1, 2, 3, 4, 7, 8, 9, 10, 2, 3, 5, 6, 11, 12, 13, 14};
    for (int i = 1; i <= 16; ++i) EXPECT_EQ(mesh::BMAP_X(i), want[i - 1]) << i;
    EXPECT_EQ(mesh::NUMBER_X, 16);

    // One clockwise element in a 3 x 3 grid: one warning per side it shares.
    Coords coords;
    Verts v = grid_2d(3, 3, coords);
    std::swap(v[4][1], v[4][3]);
    set_mesh(2, 4, v);
    const std::string out = number_mesh();
    EXPECT_EQ(count_lines(out), 4) << out;
    expect_reference_numbering();
    EXPECT_EQ(mesh::NUMBER_X, 10 * 10 + 4 * 2);

    // Without nodes inside the sides nothing is left unjoined.
    set_mesh(2, 2, v);
    EXPECT_EQ(number_mesh(), "");
}

// Arbitrary vertex lists from a small pool (repeated vertices, sides shared
// several times in both directions): the lookups give the numbers of the
// plain scans.
TEST(GeometryNumbering2D, AgreesWithThePlainScansOnArbitraryLists) {
    std::mt19937 gen(20240607);
    std::uniform_int_distribution<int> pick(1, 7);
    for (int trial = 0; trial < 40; ++trial) {
        Verts v(15);
        for (auto& e : v)
            for (int k = 0; k < 4; ++k) e[k] = pick(gen);
        for (int n : {2, 3, 5}) {
            set_mesh(2, n, v);
            number_mesh();
            expect_reference_numbering();
        }
    }
}

// ---- 3D ---------------------------------------------------------------------------

namespace {

using Mat = std::array<std::array<int, 3>, 3>;

// The 24 proper rotations of the cube as signed permutation matrices.
std::vector<Mat> cube_rotations() {
    std::vector<Mat> out;
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& pm : perms)
        for (int s = 0; s < 8; ++s) {
            Mat m{};
            for (int r = 0; r < 3; ++r) m[r][pm[r]] = (s >> r & 1) ? -1 : 1;
            const int det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                            m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                            m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
            if (det == 1) out.push_back(m);
        }
    return out;
}

int vertex_at_corner(const std::array<int, 3>& c) {
    for (int k = 1; k <= 8; ++k)
        if (numbering_test::corner(k) == c) return k;
    return 0;
}

// The same cell listed from another corner: local vertex k takes the vertex
// of the original list at corner M c_k.
std::array<int, 8> reorient(const std::array<int, 8>& base, const Mat& m) {
    std::array<int, 8> out{};
    for (int k = 1; k <= 8; ++k) {
        const auto c = numbering_test::corner(k);
        std::array<int, 3> rc{};
        for (int r = 0; r < 3; ++r) rc[r] = m[r][0] * c[0] + m[r][1] * c[1] + m[r][2] * c[2];
        out[k - 1] = base[vertex_at_corner(rc) - 1];
    }
    return out;
}

const Mat IDENTITY = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const Mat MIRROR_X = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

// nx x ny x nz hexahedra, element 1 + i + nx j + nx ny k, each listed from
// its lower corner with xi1, xi2, xi3 along x, y, z.
Verts box_3d(int nx, int ny, int nz, Coords& coords) {
    auto id = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    for (int k = 0; k <= nz; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i) coords[id(i, j, k)] = {i, j, k};
    Verts v;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                v.push_back({id(i, j, k), id(i + 1, j, k), id(i + 1, j + 1, k), id(i, j + 1, k),
                             id(i, j, k + 1), id(i + 1, j, k + 1), id(i + 1, j + 1, k + 1),
                             id(i, j + 1, k + 1)});
    return v;
}

} // namespace

TEST(GeometryNumbering3D, StackedElementsWorkedExample) {
    set_mesh(3, 3, {{1, 2, 3, 4, 5, 6, 7, 8}, {5, 6, 7, 8, 9, 10, 11, 12}});
    EXPECT_EQ(number_mesh(), "");
    const int nb = 26;
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(mesh::BMAP_X(k), k);
    const int vert2[] = {5, 6, 7, 8, 9, 10, 11, 12};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(mesh::BMAP_X(nb + k), vert2[k - 1]);
    for (int k = 9; k <= 20; ++k) EXPECT_EQ(mesh::BMAP_X(k), 4 + k);
    // Element 2's bottom edges copy element 1's top edges; the others are new.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(mesh::BMAP_X(nb + 8 + k), 16 + k);
    for (int k = 5; k <= 12; ++k) EXPECT_EQ(mesh::BMAP_X(nb + 8 + k), 20 + k);
    for (int f = 1; f <= 6; ++f) EXPECT_EQ(mesh::BMAP_X(20 + f), 32 + f);
    EXPECT_EQ(mesh::BMAP_X(nb + 21), 38);
    for (int f = 2; f <= 6; ++f) EXPECT_EQ(mesh::BMAP_X(nb + 20 + f), 37 + f);
    EXPECT_EQ(mesh::NBNDRY_X, 43);
    EXPECT_EQ(mesh::NUMBER_X, 45);
    expect_reference_numbering();
}

TEST(GeometryNumbering3D, OppositeDirectionEdge) {
    set_mesh(3, 4, {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 1, 9, 10, 11, 12, 13, 14}});
    number_mesh();
    const int nb = 56;
    EXPECT_EQ(mesh::BMAP_X(mesh::ELEM_NUM_MAP(1, 2, 1)), 15);
    EXPECT_EQ(mesh::BMAP_X(mesh::ELEM_NUM_MAP(1, 3, 1)), 16);
    EXPECT_EQ(mesh::BMAP_X(nb + mesh::ELEM_NUM_MAP(1, 2, 1)), 16);
    EXPECT_EQ(mesh::BMAP_X(nb + mesh::ELEM_NUM_MAP(1, 3, 1)), 15);
    // The other eleven edges of element 2 are new: 39 to 60.
    for (int i = 11; i <= 32; ++i) EXPECT_EQ(mesh::BMAP_X(nb + i), 28 + i);
    expect_reference_numbering();
}

TEST(GeometryNumbering3D, SingleElementNumbersInLocalOrder) {
    for (int n : {2, 3, 5}) {
        set_mesh(3, n, {{11, 12, 13, 14, 15, 16, 17, 18}});
        number_mesh();
        for (int j = 1; j <= mesh::NPEREL; ++j) EXPECT_EQ(mesh::GLOBAL_NUMBER(j, 1), j);
        EXPECT_EQ(mesh::NBNDRY_X, mesh::NB);
    }
}

// Two hexahedra sharing a face along each axis, each listed from every one of
// the 24 orientations of the cube: every shared node carries one number.
TEST(GeometryNumbering3D, EveryOrientationPairJoinsTheFace) {
    const auto rotations = cube_rotations();
    ASSERT_EQ(rotations.size(), 24u);
    for (int axis = 0; axis < 3; ++axis) {
        Coords coords;
        const Verts cells = box_3d(axis == 0 ? 2 : 1, axis == 1 ? 2 : 1, axis == 2 ? 2 : 1, coords);
        for (int n : {3, 4})
            for (std::size_t a = 0; a < rotations.size(); ++a)
                for (std::size_t b = 0; b < rotations.size(); ++b) {
                    SCOPED_TRACE("axis " + std::to_string(axis) + ", N " + std::to_string(n) +
                                 ", rotations " + std::to_string(a) + " " + std::to_string(b));
                    set_mesh(3, n, {reorient(cells[0], rotations[a]), reorient(cells[1], rotations[b])});
                    ASSERT_EQ(number_mesh(), "");
                    ASSERT_EQ(mesh::NUMBER_X, (n - 1 + 1) * (n - 1 + 1) * (2 * (n - 1) + 1));
                    expect_one_number_per_position(coords);
                    if (HasFatalFailure()) return;
                }
    }
}

TEST(GeometryNumbering3D, BoxWithRandomOrientations) {
    const auto rotations = cube_rotations();
    std::mt19937 gen(77);
    std::uniform_int_distribution<int> pick(0, 23);
    Coords coords;
    const Verts cells = box_3d(2, 2, 2, coords);
    for (int trial = 0; trial < 10; ++trial) {
        Verts v;
        for (const auto& c : cells) v.push_back(reorient(c, rotations[pick(gen)]));
        for (int n = 2; n <= 5; ++n) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", N " + std::to_string(n));
            set_mesh(3, n, v);
            EXPECT_EQ(number_mesh(), "");
            EXPECT_EQ(mesh::NBNDRY_X + 8 * (n - 2) * (n - 2) * (n - 2),
                      (2 * (n - 1) + 1) * (2 * (n - 1) + 1) * (2 * (n - 1) + 1));
            expect_one_number_per_position(coords);
            expect_reference_numbering();
        }
    }
}

// One mirrored element of the 2 x 2 x 2 box shares three faces it cannot
// join: each leaves its (N-2)^2 inner nodes numbered twice and is reported.
TEST(GeometryNumbering3D, MirroredElementWarnsPerFace) {
    Coords coords;
    const Verts cells = box_3d(2, 2, 2, coords);
    for (int mirrored : {1, 6, 8}) {
        Verts v = cells;
        v[mirrored - 1] = reorient(cells[mirrored - 1], MIRROR_X);
        for (int n = 3; n <= 5; ++n) {
            SCOPED_TRACE("element " + std::to_string(mirrored) + ", N " + std::to_string(n));
            set_mesh(3, n, v);
            const std::string out = number_mesh();
            EXPECT_EQ(count_lines(out), 3) << out;
            EXPECT_EQ(mesh::NUMBER_X - (2 * n - 1) * (2 * n - 1) * (2 * n - 1), 3 * (n - 2) * (n - 2));
            expect_reference_numbering();
            if (mirrored == 1 && n == 3) {
                EXPECT_EQ(out.substr(0, out.find('\n')),
                          "     ***** WARNING: Elements 1 and 2 share the face of mesh vertices 2, 5, 14 "
                          "and 11 with opposite handedness; the face is not joined (inconsistent vertex "
                          "order). *****");
            }
        }
        set_mesh(3, 2, v);
        EXPECT_EQ(number_mesh(), "");
    }
}

TEST(GeometryNumbering3D, AgreesWithThePlainScansOnArbitraryLists) {
    const auto rotations = cube_rotations();
    std::mt19937 gen(4242);
    // Arbitrary lists from a small pool: repeated vertices, degenerate faces,
    // edges and faces met many times.
    std::uniform_int_distribution<int> pick(1, 9);
    for (int trial = 0; trial < 25; ++trial) {
        Verts v(12);
        for (auto& e : v)
            for (int k = 0; k < 8; ++k) e[k] = pick(gen);
        for (int n : {3, 4}) {
            set_mesh(3, n, v);
            number_mesh();
            expect_reference_numbering();
        }
    }
    // A 3 x 2 x 2 box in shuffled element order with random orientations and
    // some mirrored elements.
    Coords coords;
    Verts cells = box_3d(3, 2, 2, coords);
    std::uniform_int_distribution<int> rot(0, 23), coin(0, 3);
    for (int trial = 0; trial < 10; ++trial) {
        std::shuffle(cells.begin(), cells.end(), gen);
        Verts v;
        for (const auto& c : cells) {
            auto w = reorient(c, rotations[rot(gen)]);
            v.push_back(coin(gen) == 0 ? reorient(w, MIRROR_X) : w);
        }
        set_mesh(3, 4, v);
        number_mesh();
        expect_reference_numbering();
    }
}
