// The advection term of the scalar on quadrilaterals and hexahedra.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "advpres/advpres_support.hpp"
#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/ti_advect.hpp"

using namespace advtest;

namespace {

void scalar_square() {
    Rect r;
    r.y0 = 0.0;  // the lower side is the axis in axisymmetric runs
    r.tags = {1, 2, 2, 2};
    r.move = [](const Point& p) {
        if (std::fabs(p.x - 0.5) < 1e-12 && std::fabs(p.y - 0.5) < 1e-12) return Point{0.43, 0.56};
        return p;
    };
    start_up(rect_mesh(r), "gvar_n 5\nbtag 2 vel 1 0.0 0.0\nbtag 2 s 1 1.0\nbtag 1 v 1 0.0\n");
    prepare_operators();
}

core::Array<double, 1> scalar_2d(const Field& u, const Field& v, const Field& s, double fill = 0.0) {
    const auto U = nodal('u', u), V = nodal('v', v), S = nodal('s', s);
    core::Array<double, 1> ds(mesh::NUMBER_S);
    ds.fill(fill);
    ti_advection::ADVECTION_RHS_2D_S(U.view(), V.view(), S.view(), ds.view());
    return ds;
}

core::Array<double, 1> scalar_3d(const Field& u, const Field& v, const Field& w, const Field& s,
                                 double fill = 0.0) {
    const auto U = nodal('u', u), V = nodal('v', v), W = nodal('w', w), S = nodal('s', s);
    core::Array<double, 1> ds(mesh::NUMBER_S);
    ds.fill(fill);
    ti_advection::ADVECTION_RHS_3D_S(U.view(), V.view(), W.view(), S.view(), ds.view());
    return ds;
}

Field constant(double c) {
    return [c](const Point&) { return c; };
}

} // namespace

// Uniform velocity (a, b) and S = c x + d y: -(a c + b d) at every dof
// whatever the output held, identical for every advection form and in
// axisymmetric runs (axis included); constant S gives 0, zero velocity
// exactly 0.
TEST(ScalarAdvection2D, LinearScalarUniformVelocity) {
    scalar_square();
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    const double a = 0.8, b = -1.3, c = 2.1, d = 0.6;
    const Field s = [&](const Point& p) { return c * p.x + d * p.y; };
    parameters::ADVECTION_FORM = 3;
    parameters::AXISYMMETRIC = false;
    const auto ref = scalar_2d(constant(a), constant(b), s, std::numeric_limits<double>::quiet_NaN());
    for (int g = 1; g <= mesh::NUMBER_S; ++g) EXPECT_NEAR(ref(g), -(a * c + b * d), 1e-12) << g;

    for (bool axi : {false, true})
        for (int form : {0, 1, 2, 3, 4}) {
            parameters::AXISYMMETRIC = axi;
            parameters::ADVECTION_FORM = form;
            const auto ds = scalar_2d(constant(a), constant(b), s, 1e300);
            for (int g = 1; g <= mesh::NUMBER_S; ++g) EXPECT_EQ(ds(g), ref(g)) << form << axi;
        }
    parameters::AXISYMMETRIC = false;
    parameters::ADVECTION_FORM = 3;

    const auto flat = scalar_2d([](const Point& p) { return std::sin(3 * p.x) + p.y; },
                                [](const Point& p) { return p.x * p.y; }, constant(4.2));
    EXPECT_LT(max_abs(flat), 1e-12);
    const auto still = scalar_2d(constant(0.0), constant(0.0),
                                 [](const Point& p) { return std::exp(p.x) * std::cos(2 * p.y); }, -5.0);
    for (int g = 1; g <= mesh::NUMBER_S; ++g) EXPECT_EQ(still(g), 0.0);
}

// A general field: the WE-weighted mean of the element values of
// -(u dS/dx + v dS/dy) formed from the element derivatives.
TEST(ScalarAdvection2D, WeightedMeanOfElementValues) {
    scalar_square();
    const Field fu = [](const Point& p) { return std::cos(p.x + 2 * p.y); };
    const Field fv = [](const Point& p) { return p.x - p.y * p.y; };
    const Field fs = [](const Point& p) { return std::sin(2.5 * p.x) * std::exp(p.y); };
    const auto U = nodal('u', fu), V = nodal('v', fv), S = nodal('s', fs);
    const auto ds = scalar_2d(fu, fv, fs);
    const int n = mesh::NPEREL;
    std::vector<double> sl(n), dx(n), dy(n);
    std::vector<double> values(static_cast<size_t>(mesh::NEL_NODES));
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int j = 1; j <= n; ++j) sl[j - 1] = S(mesh::GLOBAL_NUMBER_S(j, e));
        spatial_derivs::DDX_REAL(e, sl, dx);
        spatial_derivs::DDY_REAL(e, sl, dy);
        for (int j = 1; j <= n; ++j)
            values[(e - 1) * n + j - 1] =
                -(U(mesh::GLOBAL_NUMBER_U(j, e)) * dx[j - 1] + V(mesh::GLOBAL_NUMBER_V(j, e)) * dy[j - 1]);
    }
    const auto mean = weighted_mean('s', [&](int e, int j) { return values[(e - 1) * n + j - 1]; });
    for (int g = 1; g <= mesh::NUMBER_S; ++g) EXPECT_NEAR(ds(g), mean[g], 1e-12) << g;
}

// Hexahedra: uniform (a, b, g) and S = c x + d y + h z give -(a c + b d + g h);
// constant S gives 0, zero velocity exactly 0.
TEST(ScalarAdvection3D, LinearScalarUniformVelocity) {
    hex_box(4, 2, 2, 2, 1.0, 1.5, 0.75);
    prepare_operators(1);
    const double a = 0.8, b = -1.3, gz = 0.45, c = 2.1, d = 0.6, h = -1.7;
    const Field s = [&](const Point& p) { return c * p.x + d * p.y + h * p.z; };
    for (int method : {1, 3}) {
        parameters::DERIV_METHOD = method;
        const auto ds = scalar_3d(constant(a), constant(b), constant(gz), s,
                                  std::numeric_limits<double>::quiet_NaN());
        for (int g = 1; g <= mesh::NUMBER_S; ++g)
            EXPECT_NEAR(ds(g), -(a * c + b * d + gz * h), 1e-12) << g << " method " << method;
        for (int form : {1, 2}) {
            parameters::ADVECTION_FORM = form;
            const auto other = scalar_3d(constant(a), constant(b), constant(gz), s);
            for (int g = 1; g <= mesh::NUMBER_S; ++g) EXPECT_EQ(other(g), ds(g));
        }
        parameters::ADVECTION_FORM = 3;
    }
    parameters::DERIV_METHOD = 1;
    const auto flat = scalar_3d([](const Point& p) { return p.z; }, constant(1.0),
                                [](const Point& p) { return p.x * p.y; }, constant(-3.0));
    EXPECT_LT(max_abs(flat), 1e-12);
    const auto still = scalar_3d(constant(0.0), constant(0.0), constant(0.0),
                                 [](const Point& p) { return std::exp(p.x + p.z) * p.y; }, 7.0);
    for (int g = 1; g <= mesh::NUMBER_S; ++g) EXPECT_EQ(still(g), 0.0);
}
