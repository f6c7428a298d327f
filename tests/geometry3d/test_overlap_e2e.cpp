// Meshes whose elements overlap stop start-up, naming the elements: two
// elements on the same side of a side (face) they share, an element folded
// over its neighbour, a fan of elements wrapped past a full turn about a
// vertex and elements on top of each other that share nothing, in 2D and 3D.
// Well-formed fans and boxes start up as before.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

struct Vertex {
    double x, y, z;
};

// The vertex sets of the sides (faces) of an element, in tag order.
std::vector<std::set<int>> sides_of(int dim, const std::vector<int>& n) {
    if (dim == 2) return {{n[0], n[1]}, {n[1], n[2]}, {n[2], n[3]}, {n[3], n[0]}};
    return {{n[0], n[1], n[2], n[3]}, {n[0], n[1], n[5], n[4]}, {n[1], n[2], n[6], n[5]},
            {n[2], n[3], n[7], n[6]}, {n[3], n[0], n[4], n[7]}, {n[4], n[5], n[6], n[7]}};
}

// A mesh file of the vertices (numbered from 1) and the elements (vertex
// numbers in the order of the line); the sides (faces) that no other
// element has are on boundary 1.
std::string mesh_file(int dim, const std::vector<Vertex>& vertices, const std::vector<std::vector<int>>& elements) {
    std::ostringstream s;
    s << vertices.size() << "\n";
    for (size_t k = 0; k < vertices.size(); ++k) {
        char buf[128];
        if (dim == 3)
            std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %zu\n", vertices[k].x, vertices[k].y, vertices[k].z, k + 1);
        else
            std::snprintf(buf, sizeof buf, "%.17g %.17g %zu\n", vertices[k].x, vertices[k].y, k + 1);
        s << buf;
    }
    s << elements.size() << "\n";
    for (size_t e = 0; e < elements.size(); ++e) {
        s << e + 1;
        for (int v : elements[e]) s << " " << v;
        for (const auto& side : sides_of(dim, elements[e])) {
            bool shared = false;
            for (size_t f = 0; f < elements.size(); ++f)
                for (const auto& other : sides_of(dim, elements[f])) shared |= f != e && other == side;
            s << (shared ? " 0" : " 1");
        }
        s << " 1\n";
    }
    return s.str();
}

// The unit square (cube) as vertices 1-4 (1-8), and beside it the vertices
// at x = 0.5 and x = 2: 5, 6 and 7, 8 in 2D (y = 0, 1); 9-12 and 13-16 in 3D
// (y, z = 00, 10, 11, 01).
std::vector<Vertex> square_and_more(int dim) {
    if (dim == 2)
        return {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0, 0}, {0.5, 1, 0}, {2, 0, 0}, {2, 1, 0}};
    std::vector<Vertex> v = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    for (double x : {0.5, 2.0})
        for (const auto& yz : {std::pair{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}, {0.0, 1.0}})
            v.push_back({x, yz.first, yz.second});
    return v;
}

// Four quadrilaterals about the origin with corners at angles step apart:
// a full turn for 90 degrees, one that wraps past it for more.
std::string fan_mesh(double step_degrees) {
    std::vector<Vertex> v = {{0, 0, 0}};
    const double pi = std::acos(-1.0);
    for (int k = 0; k <= 4; ++k) {
        const double a = k * step_degrees * pi / 180.0;
        v.push_back({std::cos(a), std::sin(a), 0});
    }
    for (int k = 0; k < 4; ++k) {
        const double a = (k + 0.5) * step_degrees * pi / 180.0;
        v.push_back({1.2 * std::cos(a), 1.2 * std::sin(a), 0});
    }
    std::vector<std::vector<int>> elements;
    for (int k = 0; k < 4; ++k) elements.push_back({1, 2 + k, 7 + k, 3 + k});
    // A full turn closes on vertex 2 instead of a vertex 6 at the same point.
    if (step_degrees == 90.0) {
        v.erase(v.begin() + 5);
        for (auto& e : elements)
            for (int& n : e) n = n == 6 ? 2 : (n > 6 ? n - 1 : n);
    }
    return mesh_file(2, v, elements);
}

struct Case {
    const char* name;
    int dim;
    std::string mesh;
    std::string error;  // the line that names the elements; empty: starts up
};

std::vector<Case> cases() {
    const auto v2 = square_and_more(2), v3 = square_and_more(3);
    return {
        // The right half of the square again, listed counter-clockwise too: its
        // side 2-3 runs the same way as the square's.
        {"2D, on one side of their common side", 2, mesh_file(2, v2, {{1, 2, 3, 4}, {5, 2, 3, 6}}),
         "Elements 1 and 2 overlap: both lie on the same side of their common side from mesh vertex 2 to mesh "
         "vertex 3."},
        // The same half listed clockwise, joined to the square at side 2-3: the
        // square folded over along that side.
        {"2D, folded over its neighbour", 2, mesh_file(2, v2, {{1, 2, 3, 4}, {2, 5, 6, 3}}),
         "Elements 1 and 2 overlap: both lie on the same side of their common side from mesh vertex 2 to mesh "
         "vertex 3."},
        {"2D, a fan wrapped past a full turn", 2, fan_mesh(95.0),
         "Elements 1 and 4 overlap: part of one lies inside the other."},
        {"2D, on top of each other", 2,
         mesh_file(2, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 1.5, 0},
                       {0.5, 1.5, 0}},
                   {{1, 2, 3, 4}, {5, 6, 7, 8}}),
         "Elements 1 and 2 overlap: part of one lies inside the other."},
        {"3D, on one side of their common face", 3,
         mesh_file(3, v3, {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 2, 3, 10, 12, 6, 7, 11}}),
         "Elements 1 and 2 overlap: both lie on the same side of their common face of mesh vertices 2, 3, 7 and 6."},
        {"3D, folded over its neighbour", 3,
         mesh_file(3, v3, {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 9, 10, 3, 6, 12, 11, 7}}),
         "Elements 1 and 2 overlap: both lie on the same side of their common face of mesh vertices 2, 3, 7 and 6."},
        {"3D, on top of each other", 3,
         mesh_file(3,
                   {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1},
                    {0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}, {1.5, 1.5, 0.5}, {0.5, 1.5, 0.5}, {0.5, 0.5, 1.5},
                    {1.5, 0.5, 1.5}, {1.5, 1.5, 1.5}, {0.5, 1.5, 1.5}},
                   {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 10, 11, 12, 13, 14, 15, 16}}),
         "Elements 1 and 2 overlap: part of one lies inside the other."},
        // Well-formed meshes: four elements about one vertex, and the cube with
        // the box [1,2] x [0,1] x [0,1] beside it.
        {"2D, a fan of a full turn", 2, fan_mesh(90.0), ""},
        {"3D, two boxes", 3, mesh_file(3, v3, {{1, 2, 3, 4, 5, 6, 7, 8}, {2, 13, 14, 3, 6, 16, 15, 7}}), ""},
    };
}

TEST(OverlappingElements, StopStartUpNamingThePair) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        dir.write("m.msh", c.mesh);
        dir.write("tarno.cfg", std::string("mesh_file m.msh\ngvar_n 4\ngvar_rkv 1\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0") +
                                   (c.dim == 3 ? " 0.0" : "") + "\n");
        const auto r = dir.run("init\nstep 40\nexit\n");
        EXPECT_EQ(r.out.find("inconsistent vertex order"), std::string::npos) << r.out;
        if (c.error.empty()) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("Initialization completed"), std::string::npos) << r.out;
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find("     ***** ERROR! " + c.error + " *****\n"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("     *****        Tarno terminating. *****"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Enter command"), std::string::npos) << r.out;
        int errors = 0;
        for (const auto& l : r.lines()) errors += l.find("ERROR") != std::string::npos;
        EXPECT_EQ(errors, 1) << r.out;
    }
}

} // namespace
