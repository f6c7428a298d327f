// Exact flows on stretched and flat elements stay exact: the condensed
// matrices of a 1000:1 rectangle or of a hexahedron 1e-3 thick carry real
// couplings in the weak directions far below the strong ones, and a matrix
// that loses them moves the flow off its exact state within a few steps.
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

std::string number(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return buf;
}

// Vertex lines xs by ys of one layer of rectangles; outer side tags bottom,
// right, top, left.
std::string rectangles(const std::vector<double>& xs, const std::vector<double>& ys, const int (&tags)[4]) {
    const size_t nx = xs.size() - 1, ny = ys.size() - 1;
    const auto vertex = [&](size_t i, size_t j) { return j * (nx + 1) + i + 1; };
    std::string m = std::to_string((nx + 1) * (ny + 1)) + "\n";
    for (size_t j = 0; j <= ny; ++j)
        for (size_t i = 0; i <= nx; ++i)
            m += number(xs[i]) + " " + number(ys[j]) + " " + std::to_string(vertex(i, j)) + "\n";
    m += std::to_string(nx * ny) + "\n";
    size_t e = 0;
    for (size_t j = 0; j < ny; ++j)
        for (size_t i = 0; i < nx; ++i) {
            m += std::to_string(++e);
            for (size_t v : {vertex(i, j), vertex(i + 1, j), vertex(i + 1, j + 1), vertex(i, j + 1)})
                m += " " + std::to_string(v);
            for (int t : {j == 0 ? tags[0] : 0, i == nx - 1 ? tags[1] : 0, j == ny - 1 ? tags[2] : 0, i == 0 ? tags[3] : 0})
                m += " " + std::to_string(t);
            m += " 1\n";
        }
    return m;
}

// One layer of nx x ny hexahedra on [0, 2] x [-1, 1] x [0, dz]: tag 5 on the
// faces z = 0 and dz, 1 at y = -1, 4 at y = 1, 2 at x = 2 and 3 at x = 0.
std::string flat_hexahedra(int nx, int ny, double dz) {
    const auto vertex = [&](int i, int j, int k) { return (k * (ny + 1) + j) * (nx + 1) + i + 1; };
    std::string m = std::to_string(2 * (nx + 1) * (ny + 1)) + "\n";
    for (int k = 0; k <= 1; ++k)
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                m += number(2.0 * i / nx) + " " + number(-1.0 + 2.0 * j / ny) + " " + number(k * dz) + " " +
                     std::to_string(vertex(i, j, k)) + "\n";
    m += std::to_string(nx * ny) + "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            m += std::to_string(++e);
            for (int k = 0; k <= 1; ++k)
                for (int v : {vertex(i, j, k), vertex(i + 1, j, k), vertex(i + 1, j + 1, k), vertex(i, j + 1, k)})
                    m += " " + std::to_string(v);
            // faces: z = 0, the side at y min, x max, y max, x min, z = dz
            for (int t : {5, j == 0 ? 1 : 0, i == nx - 1 ? 2 : 0, j == ny - 1 ? 4 : 0, i == 0 ? 3 : 0, 5})
                m += " " + std::to_string(t);
            m += " 1\n";
        }
    return m;
}

std::vector<double> evenly(double a, double b, int n) {
    std::vector<double> v;
    for (int k = 0; k <= n; ++k) v.push_back(a + (b - a) * k / n);
    return v;
}

struct Flow {
    const char* name;
    std::string mesh;
    std::string settings;  // tarno.cfg after the mesh file line
    std::string before;    // commands before INIT
    std::string exact;     // the exact u (v and w are 0)
    double bound;          // the largest relative L2 error allowed
};

// Listings show the flow by name, not its mesh.
void PrintTo(const Flow& f, std::ostream* os) { *os << f.name; }

const std::string PERIODIC_X = "btag 2 vel 4\nbtag 2 p 4\nbtag 3 vel 4\nbtag 3 p 4\n";

std::vector<Flow> flows() {
    return {
        // plane Couette flow on one column of 1000 rectangles 2 x 0.002
        {"couette_column_of_1000_to_1_rectangles", rectangles({0.0, 2.0}, evenly(-1.0, 1.0, 1000), {1, 2, 4, 3}),
         "gvar_n 5\nbtag 1 vel 1 0.0 0.0\nbtag 4 vel 1 1.0 0.0\n" + PERIODIC_X + "gvar_init_field '(y+1)/2' 0.0\n", "",
         "(y+1)/2", 3e-10},
        // Hagen-Poiseuille flow in a pipe of 1 x 500 elements 2 x 0.002
        {"axisymmetric_pipe_of_1000_to_1_rectangles", rectangles({0.0, 2.0}, evenly(0.0, 1.0, 500), {5, 2, 1, 3}),
         "gvar_n 5\nbtag 1 vel 1 0.0 0.0\n" + PERIODIC_X + "gvar_init_field '1-y*y' 0.0\n", "axi\npgrad 0.4 0\n",
         "1-y*y", 1e-10},
        // plane Couette flow in one layer of 2 x 2 hexahedra 1e-3 thick
        {"couette_in_hexahedra_1e-3_thick", flat_hexahedra(2, 2, 1e-3),
         "gvar_n 6\nbtag 1 vel 1 0.0 0.0 0.0\nbtag 4 vel 1 1.0 0.0 0.0\n" + PERIODIC_X +
             "btag 5 vel 5\ngvar_init_field '(y+1)/2' 0.0 0.0\n",
         "", "(y+1)/2", 1e-9},
    };
}

class StretchedElements : public testing::TestWithParam<Flow> {};

// Twenty steps from the exact state (RKV 10, DT 0.01): the relative L2 error
// of the velocity stays within the flow's bound at every time order.
TEST_P(StretchedElements, ExactFlowStaysExactAtEveryOrder) {
    const Flow& flow = GetParam();
    for (int order : {1, 2, 3}) {
        SCOPED_TRACE("ORDER " + std::to_string(order));
        e2e::CaseDir dir;
        dir.write("m.msh", flow.mesh);
        dir.write("tarno.cfg", "mesh_file m.msh\ngvar_rkv 10\ngvar_dt 0.01\n" + flow.settings);
        const auto r = dir.run(flow.before + "order -vel " + std::to_string(order) +
                               "\ninit\nstep 20\nint -f e.dat -u '(u-(" + flow.exact +
                               "))^2+v^2+w^2'\nint -f x.dat -u '(" + flow.exact + ")^2'\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const double error = std::sqrt(e2e::integral_in(dir, "e.dat") / e2e::integral_in(dir, "x.dat"));
        EXPECT_LE(error, flow.bound) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Flows, StretchedElements, testing::ValuesIn(flows()),
                         [](const testing::TestParamInfo<Flow>& info) {
                             std::string n = info.param.name;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

} // namespace
