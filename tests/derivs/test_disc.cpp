// Derivatives on the automatically curved unit disc built by the system's own
// quadrilateral geometry, and on a curved hexahedral box.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "derivs_fixture.hpp"
#include "geometry2d/geometry2d_support.hpp"

using namespace derivs_test;
using namespace spatial_derivs;

// d x / d x = 1, d x / d y = 0, d y / d x = 0, d y / d y = 1 at every node of
// every element, for each of the three methods.
TEST(CurvedDisc, CoordinateDerivativesForEveryMethod) {
    for (int n : {5, 8}) {
        SCOPED_TRACE("N=" + std::to_string(n));
        geometry_test::build(geometry_test::disc(), n);
        mesh::MAKE_DXIS();
        build_operators();
        for (int m = 1; m <= 3; ++m) {
            parameters::DERIV_METHOD = m;
            for (int e = 1; e <= mesh::NELEM; ++e) {
                const auto x = element_slice(mesh::LOCAL_X, e);
                const auto y = element_slice(mesh::LOCAL_Y, e);
                std::vector<double> r(x.size());
                const struct {
                    Deriv f;
                    const std::vector<double>& u;
                    double want;
                    const char* what;
                } checks[] = {{DDX_REAL, x, 1.0, "dx/dx"}, {DDY_REAL, x, 0.0, "dx/dy"},
                              {DDX_REAL, y, 0.0, "dy/dx"}, {DDY_REAL, y, 1.0, "dy/dy"}};
                for (const auto& c : checks) {
                    c.f(e, c.u, r);
                    for (double v : r) ASSERT_NEAR(v, c.want, 1e-11) << c.what << " method " << m << " element " << e;
                }
            }
        }
    }
}

// d z / d z = 1 (and the other coordinate derivatives 0 or 1) on a box of
// hexahedra with curved faces.
TEST(CurvedBox, CoordinateDerivativesForEveryMethod) {
    for (int n : {4, 6}) {
        SCOPED_TRACE("N=" + std::to_string(n));
        set_sizes(3, n, 4);
        set_geometry([](int e, double a, double b, double c) {
            Point x = box(e, a, b, c);
            x[2] += 0.1 * std::sin(1.2 * x[0]) * (1.0 + b);
            x[0] += 0.05 * c * c;
            return x;
        });
        build_operators();
        const core::Array<double, 1>* coord[3] = {&mesh::LOCAL_X, &mesh::LOCAL_Y, &mesh::LOCAL_Z};
        const Deriv deriv[3] = {DDX_REAL, DDY_REAL, DDZ};
        for (int m = 1; m <= 3; ++m) {
            parameters::DERIV_METHOD = m;
            for (int e = 1; e <= mesh::NELEM; ++e)
                for (int a = 0; a < 3; ++a) {
                    const auto u = element_slice(*coord[a], e);
                    std::vector<double> r(u.size());
                    for (int b = 0; b < 3; ++b) {
                        deriv[b](e, u, r);
                        for (double v : r) ASSERT_NEAR(v, a == b ? 1.0 : 0.0, 1e-11) << "method " << m;
                    }
                }
        }
    }
}
