// The re-listing of elements listed clockwise (left-handed) throughout their
// part of the mesh: every tag stays on the side (face) of the same vertices,
// every listed vertex is found where stored_vertex_position says, and the
// re-listed element turns counter-clockwise (right-handed).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "mesh/mesh.hpp"

namespace {

using P3 = std::array<double, 3>;

constexpr int FACES[6][4] = {{1, 2, 3, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 4, 8, 7}, {4, 1, 5, 8}, {5, 6, 7, 8}};

void set_mesh(int dim, const std::vector<P3>& verts, const std::vector<std::array<int, 8>>& elems,
              const std::vector<std::array<int, 6>>& tags) {
    mesh::NDIM = dim;
    mesh::NELEM = static_cast<int>(elems.size());
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate(static_cast<long>(verts.size()));
    for (size_t v = 0; v < verts.size(); ++v) {
        mesh::MSH_NODES(static_cast<long>(v + 1)).X = verts[v][0];
        mesh::MSH_NODES(static_cast<long>(v + 1)).Y = verts[v][1];
        mesh::MSH_NODES(static_cast<long>(v + 1)).Z = verts[v][2];
    }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= 8; ++k) {
            mesh::MSH_ELEMS(e).N(k) = elems[static_cast<size_t>(e - 1)][static_cast<size_t>(k - 1)];
            if (k <= 6) mesh::MSH_ELEMS(e).B(k) = tags[static_cast<size_t>(e - 1)][static_cast<size_t>(k - 1)];
        }
}

// The sorted vertex set of side (face) j of element e as stored, or of the
// listed vertices v.
std::vector<int> side_set(int dim, const std::array<int, 8>& v, int j) {
    std::vector<int> s;
    if (dim == 3)
        for (int k : FACES[j - 1]) s.push_back(v[static_cast<size_t>(k - 1)]);
    else
        s = {v[static_cast<size_t>(j - 1)], v[static_cast<size_t>(j % 4)]};
    std::sort(s.begin(), s.end());
    return s;
}

std::array<int, 8> stored(int e) {
    std::array<int, 8> v{};
    for (int k = 1; k <= 8; ++k) v[static_cast<size_t>(k - 1)] = mesh::MSH_ELEMS(e).N(k);
    return v;
}

double triple(const P3& a, const P3& b, const P3& c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
}

P3 minus(const P3& a, const P3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

P3 at(int v) {
    const auto& p = mesh::MSH_NODES(v);
    return {p.X, p.Y, p.Z};
}

TEST(Relisting, TagsStayOnTheirSidesAndVerticesAreFound) {
    struct Case {
        const char* name;
        int dim;
        std::vector<P3> verts;
        std::array<int, 8> listed;  // one element, listed the other way round
    };
    // A skewed brick and quadrilateral, so that no symmetry hides a wrong order.
    const std::vector<Case> cases = {
        {"quadrilateral listed clockwise",
         2,
         {{0, 0, 0}, {0.2, 1.1, 0}, {1.3, 1.0, 0}, {1.0, -0.1, 0}},
         {1, 2, 3, 4, 0, 0, 0, 0}},
        {"hexahedron listed left-handed",
         3,
         {{0, 0, 0}, {0.1, 1.2, 0}, {1.1, 1.0, 0.1}, {1.0, 0.1, 0},
          {0, 0.1, 1.0}, {0.1, 1.1, 1.2}, {1.2, 1.1, 1.0}, {1.0, 0, 1.1}},
         {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::array<int, 6> tags = {11, 12, 13, 14, 15, 16};
        set_mesh(c.dim, c.verts, {c.listed}, {tags});
        mesh::check_mesh();
        const std::array<int, 8> now = stored(1);
        EXPECT_NE(now, c.listed);  // re-listed
        const int sides = c.dim == 3 ? 6 : 4;
        for (int j = 1; j <= sides; ++j) {
            const int tag = tags[static_cast<size_t>(j - 1)];
            int found = 0;
            for (int k = 1; k <= sides; ++k)
                if (mesh::MSH_ELEMS(1).B(k) == tag) {
                    ++found;
                    EXPECT_EQ(side_set(c.dim, now, k), side_set(c.dim, c.listed, j)) << "tag " << tag;
                }
            EXPECT_EQ(found, 1) << "tag " << tag;
        }
        for (int j = 1; j <= (c.dim == 3 ? 8 : 4); ++j)
            EXPECT_EQ(now[static_cast<size_t>(mesh::stored_vertex_position(1, j) - 1)],
                      c.listed[static_cast<size_t>(j - 1)])
                << "vertex " << j;
        // Counter-clockwise (right-handed) at N1 now.
        if (c.dim == 3)
            EXPECT_GT(triple(minus(at(now[1]), at(now[0])), minus(at(now[3]), at(now[0])),
                             minus(at(now[4]), at(now[0]))),
                      0.0);
        else
            EXPECT_GT(triple(minus(at(now[1]), at(now[0])), minus(at(now[3]), at(now[0])), {0, 0, 1}), 0.0);
        // An element listed the right way stays as it is.
        set_mesh(c.dim, c.verts, {now}, {tags});
        mesh::check_mesh();
        EXPECT_EQ(stored(1), now);
        EXPECT_EQ(mesh::stored_vertex_position(1, 2), 2);
    }
}

} // namespace
