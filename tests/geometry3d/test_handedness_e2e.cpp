// The order in which a mesh lists each element's vertices, through the
// program: a channel listed counter-clockwise (right-handed) and the same
// channel listed clockwise (left-handed) throughout give the same flow,
// integrals, flow rates and forces, with positive-definite factorisations;
// one element listed the other way round from its neighbours, a folded
// element and a vertex far out stop start-up naming the element.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

// The channel [0,4] x [-1,1] (x [0,1] in 3D) of 2 x 2 (x 1) elements with
// vertices at x = 0, 1.5, 4 and y = -1, 0.2, 1: inflow at x = 0 (tag 1),
// walls at y = -1 and 1 (2), outlet at x = 4 (3), symmetry planes z = 0 and
// z = 1 (5).  Element e is listed counter-clockwise (right-handed: N1 to N2
// along +x, N1 to N4 along +y, N1 to N5 along +z) unless reversed(e), then
// as N1 N4 N3 N2 (N5 N8 N7 N6) with its tags moved along.  move(v, x, y, z)
// may shift vertex v.
struct Channel {
    int dim = 3;
    std::function<bool(int)> reversed = [](int) { return false; };
    std::function<void(int, double&, double&, double&)> move = [](int, double&, double&, double&) {};
};

std::string channel_mesh(const Channel& c) {
    const double xs[] = {0.0, 1.5, 4.0}, ys[] = {-1.0, 0.2, 1.0};
    const int layers = c.dim == 3 ? 2 : 1;
    auto id = [](int i, int j, int k) { return 1 + i + 3 * j + 9 * k; };
    std::ostringstream s;
    s << 9 * layers << "\n";
    for (int k = 0; k < layers; ++k)
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                double x = xs[i], y = ys[j], z = k;
                c.move(id(i, j, k), x, y, z);
                char buf[96];
                if (c.dim == 3) std::snprintf(buf, sizeof buf, "%.17g %.17g %.17g %d\n", x, y, z, id(i, j, k));
                else std::snprintf(buf, sizeof buf, "%.17g %.17g %d\n", x, y, id(i, j, k));
                s << buf;
            }
    s << 4 << "\n";
    int e = 0;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            ++e;
            std::vector<int> v = {id(i, j, 0), id(i + 1, j, 0), id(i + 1, j + 1, 0), id(i, j + 1, 0)};
            const int x_low = i == 0 ? 1 : 0, x_high = i == 1 ? 3 : 0;
            const int y_low = j == 0 ? 2 : 0, y_high = j == 1 ? 2 : 0;
            std::vector<int> tags;
            if (c.dim == 3) {
                for (int k = 0; k < 4; ++k) v.push_back(v[static_cast<size_t>(k)] + 9);
                tags = {5, y_low, x_high, y_high, x_low, 5};
                if (c.reversed(e)) {
                    v = {v[0], v[3], v[2], v[1], v[4], v[7], v[6], v[5]};
                    tags = {tags[0], tags[4], tags[3], tags[2], tags[1], tags[5]};
                }
            } else {
                tags = {y_low, x_high, y_high, x_low};
                if (c.reversed(e)) {
                    v = {v[0], v[3], v[2], v[1]};
                    tags = {tags[3], tags[2], tags[1], tags[0]};
                }
            }
            s << e;
            for (int n : v) s << " " << n;
            for (int t : tags) s << " " << t;
            s << " 1\n";
        }
    return s.str();
}

// Plane Poiseuille flow u = 1 - y^2, p = 8 - 2x at RKV 1, from the exact
// fields on.
std::string channel_cfg(int dim) {
    const std::string zero_w = dim == 3 ? " 0.0" : "";
    std::string cfg = "mesh_file channel.msh\ngvar_n 5\ngvar_rkv 1\ngvar_dt 0.02\n"
                      "gvar_init_field '1-y*y' 0.0" + zero_w + " '8-2*x'\n"
                      "btag 1 vel 1 '1-y*y' 0.0" + zero_w + "\n"
                      "btag 2 vel 1 0.0 0.0" + zero_w + "\n"
                      "btag 3 vel 2 0.0 0.0" + zero_w + "\n"
                      "btag 3 p 1 0.0\n";
    if (dim == 3) cfg += "btag 5 vel 5\n";
    return cfg;
}

// The numbers of the last line of a data file.
std::vector<double> last_numbers(const e2e::CaseDir& dir, const std::string& name) {
    const auto lines = file_lines(dir, name);
    std::vector<double> v;
    if (lines.empty()) return v;
    std::istringstream in(lines.back());
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// The numbers of data line k (1 = the first after the header).
std::vector<double> numbers(const e2e::CaseDir& dir, const std::string& name, size_t k) {
    const auto lines = file_lines(dir, name);
    std::vector<double> v;
    if (lines.size() <= k) return v;
    std::istringstream in(lines[k]);
    for (double x; in >> x;) v.push_back(x);
    return v;
}

// Files of the case folder besides the inputs and the captured streams.
std::set<std::string> files_written(const e2e::CaseDir& dir) {
    std::set<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) {
        const std::string n = f.path().filename().string();
        if (n != "tarno.cfg" && n != "channel.msh" && n != ".stdin" && n != ".stdout" && n != ".stderr")
            names.insert(n);
    }
    return names;
}

TEST(Handedness, ChannelFlowIsTheSameHoweverTheElementsAreListed) {
    struct Case {
        const char* name;
        int dim;
        bool reversed;
    };
    const Case cases[] = {
        {"2D counter-clockwise", 2, false},
        {"2D clockwise throughout", 2, true},
        {"3D right-handed", 3, false},
        {"3D left-handed throughout", 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel ch;
        ch.dim = c.dim;
        if (c.reversed) ch.reversed = [](int) { return true; };
        e2e::CaseDir dir;
        dir.write("channel.msh", channel_mesh(ch));
        dir.write("tarno.cfg", channel_cfg(c.dim));
        const std::string error = c.dim == 3 ? "'(u-(1-y*y))^2+v^2+w^2'" : "'(u-(1-y*y))^2+v^2'";
        const auto r = dir.run("init\nstep 10\nint -u 1\nint -u " + error + "\nint -u '(p-(8-2*x))^2'\n"
                               "flowrate\nforces 2\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        // Every factorisation is positive definite at the first attempt.
        EXPECT_EQ(r.out.find("Failure in numerical factorization"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("INDEFINITE"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("ERROR"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("Symmetric positive-definite factorisation"), std::string::npos) << r.out;

        // The domain measures 8 (area or volume), and the flow stays exact.
        const auto measure = numbers(dir, "integral.dat", 1);
        ASSERT_EQ(measure.size(), 2u);
        EXPECT_NEAR(measure[1], 8.0, 1e-12);
        const auto velocity_error = numbers(dir, "integral.dat", 2);
        ASSERT_EQ(velocity_error.size(), 2u);
        EXPECT_LT(std::sqrt(std::fabs(velocity_error[1]) / 8.0), 1e-10);
        const auto pressure_error = numbers(dir, "integral.dat", 3);
        ASSERT_EQ(pressure_error.size(), 2u);
        EXPECT_LT(std::sqrt(std::fabs(pressure_error[1]) / 8.0), 1e-10);

        // 4/3 in at x = 0 and out at x = 4 (per unit depth), nothing through
        // the walls and symmetry planes.
        const auto rates = last_numbers(dir, "flowrate.dat");
        ASSERT_EQ(rates.size(), c.dim == 3 ? 6u : 4u);
        EXPECT_NEAR(rates[1], -4.0 / 3.0, 1e-10);
        EXPECT_NEAR(rates[2], 0.0, 1e-10);
        EXPECT_NEAR(rates[3], 4.0 / 3.0, 1e-10);
        if (c.dim == 3) { EXPECT_NEAR(rates[5], 0.0, 1e-10); }

        // The wall shear 2 on both walls of length 4: the fluid pulls the
        // walls downstream with 16 (per unit depth); no pressure force along x.
        const auto f = last_numbers(dir, "forces.dat");
        ASSERT_EQ(f.size(), c.dim == 3 ? 10u : 7u);
        EXPECT_NEAR(f[1], 0.0, 1e-9);
        EXPECT_NEAR(f[2], 16.0, 1e-9);
        EXPECT_NEAR(f[3], 16.0, 1e-9);
    }
}

TEST(Handedness, ElementListedAgainstItsNeighboursStopsStartUp) {
    struct Case {
        const char* name;
        int dim;
        std::vector<std::string> tail;
    };
    const std::vector<Case> cases = {
        {"3D",
         3,
         {"     ***** ERROR! Element 1 is listed left-handed, its neighbours right-handed. *****",
          "     *****        The vertices of every element must be listed with the same handedness:",
          "     *****        list each element named as N1 N4 N3 N2 N5 N8 N7 N6, its face tags as B1 B5 B4 B3 B2 B6.",
          "     *****        Tarno terminating. *****", ""}},
        {"2D",
         2,
         {"     ***** ERROR! Element 1 is listed clockwise, its neighbours counter-clockwise. *****",
          "     *****        The vertices of every element must run in the same sense of rotation:",
          "     *****        list each element named as N1 N4 N3 N2, its side tags as B4 B3 B2 B1.",
          "     *****        Tarno terminating. *****", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel ch;
        ch.dim = c.dim;
        ch.reversed = [](int e) { return e == 1; };
        e2e::CaseDir dir;
        dir.write("channel.msh", channel_mesh(ch));
        dir.write("tarno.cfg", channel_cfg(c.dim));
        const auto r = dir.run("init\nsave\nexit\n");
        EXPECT_EQ(r.status, 1);
        const auto lines = r.lines();
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail)
            << r.out;
        EXPECT_EQ(r.out.find("Enter command"), std::string::npos);
        EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
        EXPECT_TRUE(files_written(dir).empty());
    }
}

TEST(Handedness, FoldedOrFarOutElementsStopStartUpNamedOnce) {
    struct Case {
        const char* name;
        int dim;
        bool reversed;
        int vertex;      // moved vertex
        double x, y, z;  // to
        std::string error;
    };
    const Case cases[] = {
        // Vertex 5 (1.5, 0.2) pulled past vertex 1 folds the elements
        // around it; in the left-handed listing as much as in the other.
        {"3D left-handed, folded", 3, true, 5, -0.5, -1.5, 0.0, "is folded"},
        {"3D right-handed, folded", 3, false, 5, -0.5, -1.5, 0.0, "is folded"},
        {"2D clockwise, folded", 2, true, 5, -0.5, -1.5, 0.0, "is folded"},
        // Vertex 9 (4, 1) out at x = 1e308: its element is degenerate, and
        // no pair of other vertices is taken for one point.
        {"3D vertex at 1e308", 3, false, 9, 1e308, 1.0, 0.0, "Element 4 is degenerate"},
        {"3D left-handed, vertex at 1e308", 3, true, 9, 1e308, 1.0, 0.0, "Element 4 is degenerate"},
        {"2D vertex at 1e308", 2, false, 9, 1e308, 1.0, 0.0, "Element 4 is degenerate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Channel ch;
        ch.dim = c.dim;
        if (c.reversed) ch.reversed = [](int) { return true; };
        ch.move = [&c](int v, double& x, double& y, double& z) {
            if (v != c.vertex) return;
            x = c.x;
            y = c.y;
            z = c.z;
        };
        e2e::CaseDir dir;
        dir.write("channel.msh", channel_mesh(ch));
        dir.write("tarno.cfg", channel_cfg(c.dim));
        const auto r = dir.run("init\nexit\n");
        EXPECT_EQ(r.status, 1);
        int errors = 0;
        for (const auto& l : r.lines()) {
            EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
            if (l.find("ERROR") != std::string::npos) {
                ++errors;
                EXPECT_NE(l.find(c.error), std::string::npos) << l;
            }
        }
        EXPECT_EQ(errors, 1) << r.out;
        EXPECT_EQ(r.out.find("Enter command"), std::string::npos);
        EXPECT_TRUE(files_written(dir).empty());
    }
}

} // namespace
