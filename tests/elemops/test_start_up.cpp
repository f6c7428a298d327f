// Mass weights and element operators on meshes built by the real start-up
// from case files: the automatically curved disc and a periodic column one
// element wide.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "elemops_support.hpp"

using namespace elemops_test;
namespace el = element;

namespace {

// Clears the state of earlier runs, then writes the mesh and tarno.cfg before GET_CFG_INFO runs.
// The cfg text has to name its mesh file exactly as mesh_name does.
void start_up(const std::string& mesh_name, const std::string& mesh_text, const std::string& cfg) {
    cfgtest::reset_start_up_state();
    reset_run();
    cfgtest::WorkDir dir;
    dir.write(mesh_name, mesh_text);
    dir.write("tarno.cfg", cfg);
    captured(mesh::GET_CFG_INFO);
}

// An inner square with corners at 0.5 is ringed by four elements whose outer corners lie on the
// unit circle, since 2 * 0.7071^2 = 1. With straight outer sides the area would be that of a
// square, 2, so a result near pi shows that the sides were curved.
std::string disc_mesh_file() {
    const std::string c = "0.70710678118654757";
    return "8\n"
           "-0.5 -0.5 1\n0.5 -0.5 2\n0.5 0.5 3\n-0.5 0.5 4\n"
           "-" + c + " -" + c + " 5\n" + c + " -" + c + " 6\n" + c + " " + c + " 7\n-" + c + " " + c + " 8\n"
           "5\n"
           "1 1 2 3 4 0 0 0 0 1\n"
           "2 5 6 2 1 1 0 0 0 1\n"
           "3 6 7 3 2 1 0 0 0 1\n"
           "4 7 8 4 3 1 0 0 0 1\n"
           "5 8 5 1 4 1 0 0 0 1\n";
}

double sum_of(const core::Array<double, 1>& a) { return std::accumulate(a.begin(), a.end(), 0.0); }

double sum_of_reciprocals(const core::Array<double, 1>& a) {
    double s = 0.0;
    for (double x : a) s += 1.0 / x;
    return s;
}

// Copies element e's stretch of an array numbered through all elements. With NPEREL = 25, e = 2
// starts at entry 26. The pointer range relies on the entries lying next to each other.
std::vector<double> slice(const core::Array<double, 1>& a, int e) {
    const double* p = &a(static_cast<long>(e - 1) * mesh::NPEREL + 1);
    return {p, p + mesh::NPEREL};
}

} // namespace

// The disc's area converges to pi with N; the element operators of the
// curved elements integrate |grad x|^2 and the constant mass exactly.
TEST(StartUpMeshes, CurvedDisc) {
    const double pi = std::numbers::pi;
    double err[2] = {};
    // Two resolutions are run so that the fall of the area error can be checked, and not just its
    // size.
    const int NS[2] = {5, 9};
    for (int t = 0; t < 2; ++t) {
        const int n = NS[t];
        start_up("disc.msh", disc_mesh_file(),
                 "mesh_file disc.msh\ngvar_n " + std::to_string(n) +
                     "\nbtag 1 vel 1 0.0 0.0\ngvar_curve 1\n");
        // Confirms that gvar_n from the cfg text reached the solver before results are attributed
        // to this N.
        ASSERT_EQ(parameters::N, n);
        captured([] {
            el::MAKE_WE();
            el::assemble_inverse_mass();
        });
        const double area = sum_of(el::WE);
        err[t] = std::abs(area - pi);
        // Compared with the discrete area, because at N = 5 the distance to pi may be far larger
        // than rounding.
        for (const auto* inv : {&el::INV_MG_X, &el::INV_MG_U, &el::INV_MG_V, &el::INV_MG_W})
            EXPECT_NEAR(sum_of_reciprocals(*inv), area, 1e-13);

        spatial_derivs::build_sparse_operators();
        captured(el::MAKE_LE);
        double xx = 0.0, yy = 0.0, xy = 0.0, mass = 0.0;
        const std::vector<double> ones(mesh::NPEREL, 1.0);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            const auto L = laplacian(e, 0);
            const auto x = slice(mesh::LOCAL_X, e), y = slice(mesh::LOCAL_Y, e);
            // x^T L x is the integral of |grad x|^2 = 1, hence the area, while x against y gives 0
            // because their gradients are orthogonal. Nodal coordinates represent x and y exactly
            // even on curved elements.
            xx += bilinear(L, x, x);
            yy += bilinear(L, y, y);
            xy += bilinear(L, x, y);
            // A vector of ones has no gradient, so what remains of the form is LAMBDA times the
            // element's mass.
            mass += bilinear(full_matrix(e, 0, el::HE_B_FIELDS_U, &el::HE_I_FIELDS_U), ones, ones);
        }
        EXPECT_NEAR(xx, area, 1e-11);
        EXPECT_NEAR(yy, area, 1e-11);
        EXPECT_NEAR(xy, 0.0, 1e-11);
        EXPECT_NEAR(mass, el::LAMBDA * area, 1e-12 * el::LAMBDA);
    }
    EXPECT_LT(err[1], 1e-5);
    // The absolute bound alone could pass without convergence; this asks for at least a tenfold
    // drop from N = 5 to N = 9.
    EXPECT_LT(err[1], err[0] / 10);
}

// One element spans the periodic direction: its left and right nodes share
// their degrees of freedom, and each shared one holds the reciprocal of the
// weights of both.
TEST(StartUpMeshes, PeriodicColumnOneElementWide) {
    // Two unit squares are stacked into a column of width 1 and height 2. Tags 3 and 4 mark its
    // left and right sides, which the periodic direction joins.
    start_up("column.msh",
             "6\n0 0 1\n1 0 2\n0 1 3\n1 1 4\n0 2 5\n1 2 6\n"
             "2\n1 1 2 4 3 1 4 0 3 1\n2 3 4 6 5 0 4 2 3 1\n",
             "mesh_file column.msh\ngvar_n 4\n"
             "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
             "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
    ASSERT_EQ(mesh::NELEM, 2);
    captured([] {
        el::MAKE_WE();
        el::assemble_inverse_mass();
    });
    const int n = parameters::N;
    int joined = 0;
    for (int e = 1; e <= 2; ++e)
        for (int p = 1; p <= n; ++p) {
            const int left = mesh::ELEM_NUM_MAP(p, 1, 1), right = mesh::ELEM_NUM_MAP(p, n, 1);
            const int g = mesh::GLOBAL_NUMBER_U(left, e);
            // Rows whose ends are not joined are skipped without a failure, so the count of joined
            // rows is checked after the loop.
            if (mesh::GLOBAL_NUMBER_U(right, e) != g) continue;
            ++joined;
            // Every element node that carries g, in every element.
            double total = 0.0;
            // Most rows collect two weights, left and right. The row where the elements meet
            // collects four, because both elements hold a pair of corners there.
            for (int f = 1; f <= 2; ++f)
                for (int j = 1; j <= mesh::NPEREL; ++j)
                    if (mesh::GLOBAL_NUMBER_U(j, f) == g) total += el::WE((f - 1) * mesh::NPEREL + j);
            EXPECT_DOUBLE_EQ(1.0 / el::INV_MG_U(g), total) << e << " " << p;
            // The numbering of x keeps left and right as separate nodes, so their two masses must
            // add up to the single mass of u.
            EXPECT_DOUBLE_EQ(1.0 / el::INV_MG_X(mesh::GLOBAL_NUMBER(left, e)) +
                                 1.0 / el::INV_MG_X(mesh::GLOBAL_NUMBER(right, e)),
                             total);
        }
    // All 4 rows of both elements must be joined, 8 visits in all; the common row is visited once
    // from each element.
    EXPECT_EQ(joined, 2 * n);
    EXPECT_NEAR(sum_of(el::WE), 2.0, 1e-14);
    for (const auto* inv : {&el::INV_MG_X, &el::INV_MG_U, &el::INV_MG_V, &el::INV_MG_W})
        EXPECT_NEAR(sum_of_reciprocals(*inv), 2.0, 1e-13);
}
