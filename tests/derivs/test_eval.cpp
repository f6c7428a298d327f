// Element derivatives of real and complex fields by the three methods.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "core/simd_lanes.hpp"
#include "derivs_fixture.hpp"
#include "platform/blas_lapack.hpp"

using namespace derivs_test;
using namespace spatial_derivs;

namespace {

struct MeshCase {
    int ndim, n, nelem;
};

std::string name(const MeshCase& c) {
    return std::to_string(c.ndim) + "D N=" + std::to_string(c.n);
}

// N = 17 runs the kernels of no fixed order.
const MeshCase MESHES[] = {{2, 2, 2}, {2, 5, 3}, {2, 8, 2}, {2, 17, 1}, {3, 2, 2}, {3, 4, 2}, {3, 5, 2}};

// A polynomial of total degree deg in (x, y, z) (in x, y on a 2D mesh) with
// its exact gradient; coordinates scaled to order 1 on the test meshes.
struct Polynomial {
    int deg, ndim;
    double coeff(int a, int b, int c) const {
        return std::cos(1.0 + a + 2.0 * b + 3.0 * c) / (1.0 + a + b + c);
    }
    // d = 0: value, 1..3: d/dx, d/dy, d/dz.
    double eval(const Point& x, int d) const {
        const double s = 0.25;
        double sum = 0.0;
        for (int a = 0; a <= deg; ++a)
            for (int b = 0; a + b <= deg; ++b)
                for (int c = 0; a + b + c <= deg; ++c) {
                    if (ndim == 2 && c > 0) break;
                    const int pw[3] = {a, b, c};
                    double term = coeff(a, b, c);
                    for (int k = 0; k < 3; ++k) {
                        const double xs = s * x[static_cast<std::size_t>(k)];
                        if (d == k + 1) {
                            if (pw[k] == 0) { term = 0.0; break; }
                            term *= s * pw[k] * std::pow(xs, pw[k] - 1);
                        } else {
                            term *= std::pow(xs, pw[k]);
                        }
                    }
                    sum += term;
                }
        return sum;
    }
};

const Deriv REAL_DERIVS[3] = {DDX_REAL, DDY_REAL, DDZ};
const Deriv KERNELS[3] = {DDX1, DDY1, DDZ1};

std::vector<double> apply(Deriv f, int e, const std::vector<double>& in) {
    std::vector<double> out(in.size(), std::numeric_limits<double>::quiet_NaN());
    f(e, in, out);
    return out;
}

double max_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (std::size_t k = 0; k < a.size(); ++k) m = std::max(m, std::fabs(a[k] - b[k]));
    return m;
}

} // namespace

// Fields the basis represents exactly (total degree N - 1 on affine elements)
// have exact derivatives under every method.
TEST(ElementDerivatives, ExactForPolynomialsOnAffineElements) {
    for (const auto& c : MESHES) {
        SCOPED_TRACE(name(c));
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(affine);
        build_operators();
        const Polynomial poly{c.n - 1, c.ndim};
        for (int m = 1; m <= 3; ++m) {
            parameters::DERIV_METHOD = m;
            for (int e = 1; e <= c.nelem; ++e) {
                const auto u = nodal(e, [&](const Point& x) { return poly.eval(x, 0); });
                for (int d = 1; d <= c.ndim; ++d) {
                    const auto want = nodal(e, [&](const Point& x) { return poly.eval(x, d); });
                    const auto got = apply(REAL_DERIVS[d - 1], e, u);
                    const double scale = std::max(max_abs(want), 1.0);
                    EXPECT_LT(max_diff(got, want), 1e-12 * scale * c.n * c.n)
                        << "method " << m << " element " << e << " direction " << d;
                }
            }
        }
    }
}

// The coordinates themselves: d x_a / d x_b is the identity at every node of
// curved elements, for every method (the discrete chain rule closes exactly
// up to rounding whatever the element's shape).
TEST(ElementDerivatives, CoordinatesGiveIdentityOnCurvedElements) {
    for (const auto& c : MESHES) {
        SCOPED_TRACE(name(c));
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(curved);
        build_operators();
        const core::Array<double, 1>* coord[3] = {&mesh::LOCAL_X, &mesh::LOCAL_Y, &mesh::LOCAL_Z};
        for (int m = 1; m <= 3; ++m) {
            parameters::DERIV_METHOD = m;
            for (int e = 1; e <= c.nelem; ++e)
                for (int a = 1; a <= c.ndim; ++a) {
                    const auto u = element_slice(*coord[a - 1], e);
                    for (int b = 1; b <= c.ndim; ++b) {
                        const auto got = apply(REAL_DERIVS[b - 1], e, u);
                        const double want = a == b ? 1.0 : 0.0;
                        for (double g : got)
                            ASSERT_NEAR(g, want, 1e-11) << "method " << m << " element " << e
                                                        << " d x" << a << "/d x" << b;
                    }
                }
        }
    }
}

// Methods 1, 2 and 3 and the kernels called directly agree to rounding on a
// general field over curved elements.
TEST(ElementDerivatives, MethodsAgreeOnCurvedElements) {
    for (const auto& c : MESHES) {
        SCOPED_TRACE(name(c));
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(curved);
        build_operators();
        for (int e = 1; e <= c.nelem; ++e) {
            const auto u = nodal(e, [](const Point& x) {
                return std::sin(2.0 * x[0] + 0.3) * std::exp(0.5 * x[1]) + std::cos(1.7 * x[2] - x[0]);
            });
            for (int d = 1; d <= c.ndim; ++d) {
                parameters::DERIV_METHOD = 1;
                const auto ref = apply(REAL_DERIVS[d - 1], e, u);
                const double tol = 1e-12 * max_abs(ref);
                for (int m = 2; m <= 3; ++m) {
                    parameters::DERIV_METHOD = m;
                    EXPECT_LE(max_diff(apply(REAL_DERIVS[d - 1], e, u), ref), tol)
                        << "method " << m << " element " << e << " direction " << d;
                }
                EXPECT_LE(max_diff(apply(KERNELS[d - 1], e, u), ref), tol) << "kernel, direction " << d;
            }
        }
    }
}

// Boxes sheared in one plane, element by element the (x, y), (y, z) and
// (z, x) plane: the derivative along one direction of the plane takes two
// metric terms, the other directions one.
Point sheared_box(int e, double a, double b, double c) {
    Point x = box(e, a, b, c);
    switch (e % 3) {
    case 1: x[0] += 0.4 * b; break;
    case 2: x[1] += 0.3 * c; break;
    default: x[2] += 0.2 * a; break;
    }
    return x;
}

// Every element order with a kernel of its own (2..16) and one beyond (17,
// the kernel of any order): the sum-factorised derivatives agree with the
// sparse operators (and in 2D the dense ones) to rounding on curved
// elements, on rectangles and boxes aligned with the axes (where most
// metric terms vanish) and on boxes sheared in one plane, and the kernels
// give the same bits on either vector width.
TEST(ElementDerivatives, EveryKernelOrderAgreesWithTheOperators) {
    enum Shape { curved_elements, aligned, sheared };
    const ElementMap maps[3] = {curved, box, sheared_box};
    const char* names[3] = {" curved", " aligned", " sheared"};
    std::vector<std::pair<MeshCase, Shape>> table;
    for (int n = 2; n <= 17; ++n) {
        table.push_back({{2, n, 2}, curved_elements});
        table.push_back({{2, n, 2}, aligned});
    }
    for (int n : {3, 6, 7, 9, 10, 11, 12, 17}) table.push_back({{3, n, 1}, curved_elements});
    for (int n : {2, 4, 5, 8, 13, 16}) table.push_back({{3, n, 3}, aligned});
    for (int n : {3, 8, 11}) table.push_back({{3, n, 3}, sheared});
    for (const auto& [c, shape] : table) {
        SCOPED_TRACE(name(c) + names[shape]);
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(maps[shape]);
        parameters::DERIV_METHOD = 1;
        build_sparse_operators();
        if (c.ndim == 2) build_dense_copies();
        for (int e = 1; e <= c.nelem; ++e) {
            const auto u = nodal(e, [](const Point& x) {
                return std::sin(2.0 * x[0] + 0.3) * std::exp(0.5 * x[1]) + std::cos(1.7 * x[2] - x[0]);
            });
            for (int d = 1; d <= c.ndim; ++d) {
                parameters::DERIV_METHOD = 1;
                const auto ref = apply(REAL_DERIVS[d - 1], e, u);
                // The operators keep the metric terms that are rounding
                // noise of a box's mapping (up to 1e-12 of the largest term
                // of a direction on hexahedra), times parametric derivatives
                // a few times the one the kernels keep: ten times the room.
                const double tol = (c.ndim == 3 && shape != curved_elements ? 1e-12 : 1e-13) * c.n * max_abs(ref);
                const auto got = apply(KERNELS[d - 1], e, u);
                EXPECT_LE(max_diff(got, ref), tol) << "element " << e << " direction " << d;
                if (c.ndim == 2) {
                    parameters::DERIV_METHOD = 2;
                    EXPECT_LE(max_diff(apply(REAL_DERIVS[d - 1], e, u), ref), tol) << "dense, direction " << d;
                }
                core::force_lanes(2);
                const auto narrow = apply(KERNELS[d - 1], e, u);
                core::force_lanes(0);
                EXPECT_EQ(narrow, got) << "vector widths, direction " << d;
            }
        }
        parameters::DERIV_METHOD = 1;
        release_dense_copies();
    }
}

// Both derivatives at once are those of the two single calls, bit for bit,
// for every method, on curved elements and on rectangles (where each
// direction leaves out another parametric derivative), and in 3D.
TEST(ElementDerivatives, GradientEqualsTheTwoSingleDerivatives) {
    const std::pair<MeshCase, bool> table[] = {{{2, 5, 2}, false},  {{2, 9, 2}, true},  {{2, 11, 1}, false},
                                               {{2, 13, 1}, false}, {{2, 17, 1}, true}, {{3, 4, 2}, false}};
    for (const auto& [c, rectangles] : table) {
        SCOPED_TRACE(name(c) + (rectangles ? " rectangles" : " curved"));
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(rectangles ? ElementMap(box) : ElementMap(curved));
        build_operators();
        for (int m = 1; m <= 3; ++m) {
            parameters::DERIV_METHOD = m;
            for (int e = 1; e <= c.nelem; ++e) {
                const auto u = nodal(e, [](const Point& x) { return std::cos(1.3 * x[0] - 0.7 * x[1] + x[2]); });
                std::vector<double> dx(u.size()), dy(u.size());
                gradient_real(e, u, dx, dy);
                EXPECT_EQ(dx, apply(DDX_REAL, e, u)) << "method " << m << " element " << e;
                EXPECT_EQ(dy, apply(DDY_REAL, e, u)) << "method " << m << " element " << e;
            }
        }
        parameters::DERIV_METHOD = 1;
    }
}

// The vanishing metric terms found once per mesh: on rectangles the
// derivatives with the finding equal those judged at every call bit for
// bit; once the mapping derivatives are written anew in the same storage
// (the elements curved) the finding no longer serves, and the coordinates'
// derivatives stay the identity.
TEST(ElementDerivatives, VanishingTermsFoundOnceFollowTheMapping) {
    for (int n : {5, 8, 13}) {
        SCOPED_TRACE(n);
        set_sizes(2, n, 2);
        set_geometry(box);
        parameters::DERIV_METHOD = 3;
        auto field = [](const Point& x) { return std::cos(1.3 * x[0] - 0.7 * x[1]); };
        std::vector<double> judged[2][2], dx(static_cast<std::size_t>(mesh::NPEREL)), dy(dx.size());
        for (int e = 1; e <= 2; ++e) {
            const auto u = nodal(e, field);
            judged[e - 1][0] = apply(DDX_REAL, e, u);
            judged[e - 1][1] = apply(DDY_REAL, e, u);
        }
        find_vanishing_metric_terms();
        for (int e = 1; e <= 2; ++e) {
            const auto u = nodal(e, field);
            EXPECT_EQ(apply(DDX_REAL, e, u), judged[e - 1][0]) << e;
            EXPECT_EQ(apply(DDY_REAL, e, u), judged[e - 1][1]) << e;
            gradient_real(e, u, dx, dy);
            EXPECT_EQ(dx, judged[e - 1][0]) << e;
            EXPECT_EQ(dy, judged[e - 1][1]) << e;
        }
        // Curved elements into the arrays the finding was made for.
        const double* storage = mesh::Z1D2.data();
        remap(curved);
        ASSERT_EQ(mesh::Z1D2.data(), storage);
        for (int e = 1; e <= 2; ++e) {
            const auto x = element_slice(mesh::LOCAL_X, e);
            for (double g : apply(DDY_REAL, e, x)) ASSERT_NEAR(g, 0.0, 1e-11) << e;
            for (double g : apply(DDX_REAL, e, x)) ASSERT_NEAR(g, 1.0, 1e-11) << e;
            gradient_real(e, x, dx, dy);
            for (double g : dy) ASSERT_NEAR(g, 0.0, 1e-11) << e;
        }
    }
    parameters::DERIV_METHOD = 1;
}

// The hexahedral twin: the terms found once give the bits of terms judged
// at every call, single derivatives and several directions at once, and a
// new mapping written into the same arrays (sheared boxes, whose cross
// terms the aligned boxes left out) is followed.
TEST(ElementDerivatives, HexahedralVanishingTermsFoundOnceFollowTheMapping) {
    for (int n : {4, 6, 9}) {
        SCOPED_TRACE(n);
        set_sizes(3, n, 3);
        set_geometry(box);
        parameters::DERIV_METHOD = 3;
        auto field = [](const Point& x) { return std::cos(1.3 * x[0] - 0.7 * x[1] + 0.4 * x[2]); };
        const std::size_t np = static_cast<std::size_t>(mesh::NPEREL);
        std::vector<double> judged[3][3];
        for (int e = 1; e <= 3; ++e)
            for (int d = 0; d < 3; ++d) judged[e - 1][d] = apply(REAL_DERIVS[d], e, nodal(e, field));
        find_vanishing_metric_terms();
        std::vector<double> dx(np), dy(np), dz(np);
        for (int e = 1; e <= 3; ++e) {
            const auto u = nodal(e, field);
            for (int d = 0; d < 3; ++d) EXPECT_EQ(apply(REAL_DERIVS[d], e, u), judged[e - 1][d]) << e << " " << d;
            derivatives_3d(hex_metric(e), u, dx, dy, dz);
            EXPECT_EQ(dx, judged[e - 1][0]) << e;
            EXPECT_EQ(dy, judged[e - 1][1]) << e;
            EXPECT_EQ(dz, judged[e - 1][2]) << e;
        }
        const double* storage = mesh::Z2D1.data();
        remap(sheared_box);
        ASSERT_EQ(mesh::Z2D1.data(), storage);
        const core::Array<double, 1>* coordinates[3] = {&mesh::LOCAL_X, &mesh::LOCAL_Y, &mesh::LOCAL_Z};
        for (int e = 1; e <= 3; ++e)
            for (int c = 0; c < 3; ++c) {
                const auto x = element_slice(*coordinates[c], e);
                for (int d = 0; d < 3; ++d)
                    for (double g : apply(REAL_DERIVS[d], e, x))
                        ASSERT_NEAR(g, c == d ? 1.0 : 0.0, 1e-11) << e << " coordinate " << c << " along " << d;
                derivatives_3d(hex_metric(e), x, dx, dy, dz);
                for (int d = 0; d < 3; ++d)
                    for (double g : (d == 0 ? dx : d == 1 ? dy : dz))
                        ASSERT_NEAR(g, c == d ? 1.0 : 0.0, 1e-11) << e << " coordinate " << c << " along " << d;
            }
    }
    parameters::DERIV_METHOD = 1;
}

// Several fields of a hexahedron at once, each with some of its three
// directions, and their derivatives along a velocity, give the single
// derivatives (and their products with the velocity) bit for bit under every method
// and on either vector width: on curved elements (every metric term used),
// on boxes away from the origin (the rounding noise of the mapping left
// out) and on boxes sheared in one plane (each pair of metric terms).  Orders with a kernel of their own and one beyond.
TEST(ElementDerivatives, SeveralHexahedralFieldsEqualTheSingleDerivatives) {
    enum Shape { curved_elements, boxes, sheared };
    const std::pair<MeshCase, Shape> table[] = {{{3, 4, 2}, curved_elements}, {{3, 7, 2}, curved_elements},
                                                {{3, 8, 5}, boxes},           {{3, 9, 3}, boxes},
                                                {{3, 5, 3}, sheared},         {{3, 8, 3}, sheared},
                                                {{3, 17, 1}, curved_elements}};
    const ElementMap maps[3] = {curved, box, sheared_box};
    const char* names[3] = {" curved", " boxes", " sheared boxes"};
    // Fields 0..3 and the directions each asks for (bit d-1 for direction d).
    const int wanted[4] = {7, 6, 1, 5};
    for (const auto& [c, shape] : table) {
        SCOPED_TRACE(name(c) + names[shape]);
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(maps[shape]);
        build_operators();
        const auto np = static_cast<std::size_t>(mesh::NPEREL);
        for (int m = 1; m <= 3; ++m) {
            parameters::DERIV_METHOD = m;
            for (bool wide : {true, false}) {
                core::force_lanes(wide ? 0 : 2);
                for (int e = 1; e <= c.nelem; ++e) {
                    std::vector<std::vector<double>> f(4);
                    std::vector<std::vector<double>> got(12, std::vector<double>(np, NAN));
                    std::vector<FieldDerivatives> request;
                    for (int k = 0; k < 4; ++k) {
                        f[k] = nodal(e, [k](const Point& x) {
                            return std::sin(1.1 * x[0] + 0.3 * k) * std::cos(0.7 * x[1] - x[2]) + k * x[2] * x[0];
                        });
                        FieldDerivatives r{f[k], {}, {}, {}};
                        std::span<double>* dir[3] = {&r.dx, &r.dy, &r.dz};
                        for (int d = 0; d < 3; ++d)
                            if (wanted[k] & (1 << d)) *dir[d] = got[static_cast<std::size_t>(3 * k + d)];
                        request.push_back(r);
                    }
                    const HexMetric metric = hex_metric(e);
                    derivatives_3d(metric, request);
                    // The derivatives of every field along fields 0..2 taken
                    // as a velocity.
                    std::vector<std::vector<double>> along(4, std::vector<double>(np, NAN));
                    std::vector<AdvectedField> advected;
                    for (int k = 0; k < 4; ++k) advected.push_back({f[k], along[k]});
                    advective_derivatives_3d(metric, f[0], f[1], f[2], advected);
                    for (int k = 0; k < 4; ++k) {
                        std::vector<double> want(np);
                        const auto gx = apply(DDX_REAL, e, f[k]), gy = apply(DDY_REAL, e, f[k]),
                                   gz = apply(DDZ, e, f[k]);
                        for (std::size_t j = 0; j < np; ++j)
                            want[j] = (f[0][j] * gx[j] + f[1][j] * gy[j]) + f[2][j] * gz[j];
                        EXPECT_EQ(along[k], want) << "method " << m << " wide " << wide << " element " << e
                                                  << " along the velocity, field " << k;
                    }
                    for (int k = 0; k < 4; ++k)
                        for (int d = 0; d < 3; ++d) {
                            const auto& g = got[static_cast<std::size_t>(3 * k + d)];
                            if (wanted[k] & (1 << d))
                                EXPECT_EQ(g, apply(REAL_DERIVS[d], e, f[k]))
                                    << "method " << m << " wide " << wide << " element " << e << " field " << k
                                    << " direction " << d + 1;
                            else
                                EXPECT_TRUE(std::isnan(g[0])) << "field " << k << " direction " << d + 1;
                        }
                }
            }
        }
        core::force_lanes(0);
        parameters::DERIV_METHOD = 1;
    }
}

// Several fields of a planar element in one call, each a factor or the
// product of two: every derivative asked for is that of DDX_REAL or
// DDY_REAL on the field formed node by node, bit for bit, for every method
// and both vector widths, on curved elements and rectangles (the terms
// judged at every call, and found once per mesh); the results not asked for
// are not written.  Seven fields or four factors take the calls one by one.
TEST(ElementDerivatives, SeveralPlanarFieldsEqualTheSingleDerivatives) {
    core::init_runtime();  // one-thread BLAS for the dense method's products
    struct Request {
        int a, b;    // factors (b < 0: a alone)
        bool x, y;   // derivatives asked for
    };
    // The skew-symmetric advection's fields, one of a third factor, and
    // sets past the kernel's numbers of factors and fields.
    const std::vector<std::vector<Request>> sets = {
        {{0, -1, true, true}, {1, -1, true, true}, {0, 0, true, false}, {0, 1, true, true}, {1, 1, false, true}},
        {{2, 0, false, true}, {1, -1, true, false}, {2, 2, true, true}},
        {{0, 1, true, true}, {3, -1, true, false}, {2, 1, false, true}, {0, -1, true, true}},
        {{0, -1, true, true}, {1, -1, true, true}, {2, -1, true, true}, {0, 1, true, false}, {1, 2, false, true},
         {2, 0, true, true}, {0, 0, true, true}}};
    // Rectangles turned a quarter: the first reference direction along y,
    // so that each derivative keeps the other metric term.
    const ElementMap turned = [](int e, double a, double b, double) {
        return Point{-0.5 * (b + 1.0) + 3.0 * (e - 1), 1.5 * (a + 1.0), 0.0};
    };
    const ElementMap maps[3] = {curved, box, turned};
    const char* names[3] = {" curved", " rectangles", " turned rectangles"};
    for (int n : {2, 3, 4, 5, 8, 9, 12, 13, 16, 17})
        for (int shape = 0; shape < 3; ++shape) {
            SCOPED_TRACE("N=" + std::to_string(n) + names[shape]);
            set_sizes(2, n, 2);
            set_geometry(maps[shape]);
            build_operators();
            const auto np = static_cast<std::size_t>(mesh::NPEREL);
            for (int pass = 0; pass < 2; ++pass) {
                // The second pass with the vanishing terms found once.
                if (pass == 1) find_vanishing_metric_terms();
                for (int m = 1; m <= 3; ++m) {
                    parameters::DERIV_METHOD = m;
                    for (bool wide : {true, false}) {
                        core::force_lanes(wide ? 0 : 2);
                        for (int e = 1; e <= 2; ++e) {
                            std::vector<std::vector<double>> f(4);
                            for (int k = 0; k < 4; ++k)
                                f[k] = nodal(e, [k](const Point& x) {
                                    return std::sin(1.1 * x[0] + 0.3 * k) * std::cos(0.7 * x[1]) + k * x[0] * x[1];
                                });
                            for (const auto& set : sets) {
                                std::vector<std::vector<double>> got(2 * set.size(), std::vector<double>(np, NAN));
                                std::vector<PlanarField> request;
                                for (std::size_t i = 0; i < set.size(); ++i) {
                                    const Request& r = set[i];
                                    request.push_back({f[static_cast<std::size_t>(r.a)],
                                                       r.b < 0 ? std::span<const double>()
                                                               : std::span<const double>(f[static_cast<std::size_t>(r.b)]),
                                                       r.x ? std::span<double>(got[2 * i]) : std::span<double>(),
                                                       r.y ? std::span<double>(got[2 * i + 1]) : std::span<double>()});
                                }
                                derivatives_2d(e, request);
                                for (std::size_t i = 0; i < set.size(); ++i) {
                                    const Request& r = set[i];
                                    std::vector<double> field = f[static_cast<std::size_t>(r.a)];
                                    if (r.b >= 0)
                                        for (std::size_t j = 0; j < np; ++j)
                                            field[j] = field[j] * f[static_cast<std::size_t>(r.b)][j];
                                    const std::string where = "method " + std::to_string(m) + " wide " +
                                                              std::to_string(wide) + " pass " + std::to_string(pass) +
                                                              " element " + std::to_string(e) + " field " +
                                                              std::to_string(i) + " of " + std::to_string(set.size());
                                    if (r.x) EXPECT_EQ(got[2 * i], apply(DDX_REAL, e, field)) << where;
                                    else EXPECT_TRUE(std::isnan(got[2 * i][0])) << where;
                                    if (r.y) EXPECT_EQ(got[2 * i + 1], apply(DDY_REAL, e, field)) << where;
                                    else EXPECT_TRUE(std::isnan(got[2 * i + 1][0])) << where;
                                }
                            }
                        }
                    }
                }
            }
            core::force_lanes(0);
            parameters::DERIV_METHOD = 1;
        }
}

// The sum-factorised kernel against its textbook form: one DGEMV with DIJ
// per line of nodes, lines along the second, first and third index of the
// local map, combined node by node with the metric terms.
TEST(ElementDerivatives, SumFactorisationMatchesLineByLineProducts) {
    for (const auto& c : MESHES) {
        SCOPED_TRACE(name(c));
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(curved);
        const int n = c.n, nperel = mesh::NPEREL;
        for (int e = 1; e <= c.nelem; ++e) {
            const auto u = nodal(e, [](const Point& x) { return std::exp(x[0] - 0.4 * x[1] + 0.2 * x[2]); });
            std::vector<double> dxi[3];
            for (auto& v : dxi) v.assign(static_cast<std::size_t>(nperel), 0.0);
            std::vector<double> vin(static_cast<std::size_t>(n)), vout(static_cast<std::size_t>(n));
            auto line = [&](int dir, int i1, int i2) {
                auto node = [&](int j) {
                    if (dir == 1) return mesh::ELEM_NUM_MAP(i1, j, i2);
                    if (dir == 2) return mesh::ELEM_NUM_MAP(j, i1, i2);
                    return mesh::ELEM_NUM_MAP(i1, i2, j);
                };
                for (int j = 1; j <= n; ++j) vin[static_cast<std::size_t>(j - 1)] = u[static_cast<std::size_t>(node(j) - 1)];
                const blas_int nn = n, one = 1;
                const double alpha = 1.0, beta = 0.0;
                dgemv_("N", &nn, &nn, &alpha, mesh::DIJ.data(), &nn, vin.data(), &one, &beta, vout.data(), &one, 1);
                for (int j = 1; j <= n; ++j)
                    dxi[dir - 1][static_cast<std::size_t>(node(j) - 1)] = vout[static_cast<std::size_t>(j - 1)];
            };
            for (int r = 1; r <= mesh::N_R; ++r)
                for (int p = 1; p <= n; ++p) line(1, p, r);
            for (int r = 1; r <= mesh::N_R; ++r)
                for (int q = 1; q <= n; ++q) line(2, q, r);
            if (c.ndim == 3)
                for (int p = 1; p <= n; ++p)
                    for (int q = 1; q <= n; ++q) line(3, p, q);
            const core::Array<double, 1>* Z[3][3] = {{&mesh::Z1D1, &mesh::Z2D1, &mesh::Z3D1},
                                                     {&mesh::Z1D2, &mesh::Z2D2, &mesh::Z3D2},
                                                     {&mesh::Z1D3, &mesh::Z2D3, &mesh::Z3D3}};
            for (int d = 1; d <= c.ndim; ++d) {
                std::vector<double> want(static_cast<std::size_t>(nperel));
                for (int k = 1; k <= nperel; ++k) {
                    const long g = static_cast<long>(e - 1) * nperel + k;
                    const auto kk = static_cast<std::size_t>(k - 1);
                    double s = dxi[0][kk] * (*Z[d - 1][0])(g) + dxi[1][kk] * (*Z[d - 1][1])(g);
                    if (c.ndim == 3) s += dxi[2][kk] * (*Z[d - 1][2])(g);
                    want[kk] = s;
                }
                EXPECT_LE(max_diff(apply(KERNELS[d - 1], e, u), want), 1e-13 * max_abs(want))
                    << "element " << e << " direction " << d;
            }
        }
    }
}

// d/dz on a quadrilateral mesh is zero whatever the selector, the input or
// the earlier content of the result; the input is never changed; stale
// result content plays no part under any method.
TEST(ElementDerivatives, ZerosInTwoDimensionsAndUntouchedInput) {
    set_sizes(2, 5, 2);
    set_geometry(curved);
    build_operators();
    const auto u = nodal(2, [](const Point& x) { return x[0] * x[1] + 3.0; });
    const auto u_copy = u;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int m : {1, 2, 3, 0, 7}) {
        parameters::DERIV_METHOD = m;
        for (Deriv f : {DDZ, DDZ1}) {
            std::vector<double> out(u.size(), nan);
            f(2, u, out);
            for (double v : out) ASSERT_EQ(v, 0.0) << "method " << m;
        }
    }
    // Stale NaN in the result storage does not reach the result.
    for (int m = 1; m <= 3; ++m) {
        parameters::DERIV_METHOD = m;
        for (Deriv f : {DDX_REAL, DDY_REAL, DDX1, DDY1}) {
            const auto out = apply(f, 2, u);
            for (double v : out) ASSERT_TRUE(std::isfinite(v)) << "method " << m;
        }
    }
    EXPECT_EQ(u, u_copy);
    // A constant field has derivatives that vanish up to rounding.
    const std::vector<double> constant(u.size(), 4.25);
    for (int m = 1; m <= 3; ++m) {
        parameters::DERIV_METHOD = m;
        for (Deriv f : {DDX_REAL, DDY_REAL})
            for (double v : apply(f, 1, constant)) ASSERT_NEAR(v, 0.0, 1e-12);
    }
}

// The complex routines equal the real routine applied to each part, and
// multiplying the input by i multiplies the result by i.
TEST(ElementDerivatives, ComplexFieldsArePartByPart) {
    for (const auto& c : {MeshCase{2, 5, 2}, MeshCase{2, 8, 2}}) {
        SCOPED_TRACE(name(c));
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(curved);
        build_operators();
        using CDeriv = void (*)(int, std::span<const core::cplx>, std::span<core::cplx>);
        const CDeriv cderiv[2] = {DDX_CMPLX, DDY_CMPLX};
        for (int m = 1; m <= 3; ++m) {
            parameters::DERIV_METHOD = m;
            for (int e = 1; e <= c.nelem; ++e) {
                const auto re = nodal(e, [](const Point& x) { return std::sin(x[0]) + x[1]; });
                const auto im = nodal(e, [](const Point& x) { return std::cos(1.5 * x[1]) * x[0]; });
                std::vector<core::cplx> a(re.size()), ia(re.size());
                for (std::size_t k = 0; k < re.size(); ++k) {
                    a[k] = {re[k], im[k]};
                    ia[k] = core::cplx(0.0, 1.0) * a[k];
                }
                for (int d = 0; d < 2; ++d) {
                    std::vector<core::cplx> r(a.size(), core::cplx(NAN, NAN)), ri(a.size(), core::cplx(NAN, NAN));
                    cderiv[d](e, a, r);
                    cderiv[d](e, ia, ri);
                    const auto dre = apply(REAL_DERIVS[d], e, re);
                    const auto dim = apply(REAL_DERIVS[d], e, im);
                    for (std::size_t k = 0; k < a.size(); ++k) {
                        ASSERT_EQ(r[k].real(), dre[k]) << "method " << m << " node " << k;
                        ASSERT_EQ(r[k].imag(), dim[k]) << "method " << m << " node " << k;
                        ASSERT_EQ(ri[k].real(), -r[k].imag());
                        ASSERT_EQ(ri[k].imag(), r[k].real());
                    }
                }
                // A purely real field keeps zero imaginary parts.
                std::vector<core::cplx> real_only(re.size()), out(re.size());
                for (std::size_t k = 0; k < re.size(); ++k) real_only[k] = {re[k], 0.0};
                DDX_CMPLX(e, real_only, out);
                for (const auto& v : out) ASSERT_EQ(v.imag(), 0.0);
            }
        }
    }
}

// Several threads differentiating different elements at once get exactly
// the serial results.
TEST(ElementDerivatives, ConcurrentCallsMatchSerialResults) {
    set_sizes(2, 6, 16);
    set_geometry(curved);
    build_operators();
    parameters::NUM_THREADS = 4;
    const int nelem = mesh::NELEM, nperel = mesh::NPEREL;
    std::vector<std::vector<double>> in(static_cast<std::size_t>(nelem));
    std::vector<std::vector<core::cplx>> cin(static_cast<std::size_t>(nelem));
    for (int e = 1; e <= nelem; ++e) {
        in[static_cast<std::size_t>(e - 1)] = nodal(e, [e](const Point& x) { return std::sin(x[0] * e) + x[1] * x[1]; });
        for (double v : in[static_cast<std::size_t>(e - 1)]) cin[static_cast<std::size_t>(e - 1)].emplace_back(v, 2.0 - v);
    }
    for (int m = 1; m <= 3; ++m) {
        parameters::DERIV_METHOD = m;
        std::vector<double> serial(static_cast<std::size_t>(2 * nelem * nperel));
        std::vector<core::cplx> cserial(static_cast<std::size_t>(nelem * nperel));
        for (int e = 1; e <= nelem; ++e) {
            const auto k = static_cast<std::size_t>(e - 1);
            DDX_REAL(e, in[k], std::span(serial).subspan(2 * k * nperel, nperel));
            DDY_REAL(e, in[k], std::span(serial).subspan((2 * k + 1) * nperel, nperel));
            DDX_CMPLX(e, cin[k], std::span(cserial).subspan(k * nperel, nperel));
        }
        std::vector<double> parallel(serial.size());
        std::vector<core::cplx> cparallel(cserial.size());
        for (int round = 0; round < 20; ++round) {
#pragma omp parallel for num_threads(parameters::NUM_THREADS) schedule(dynamic, 1)
            for (int e = 1; e <= nelem; ++e) {
                const auto k = static_cast<std::size_t>(e - 1);
                DDX_REAL(e, in[k], std::span(parallel).subspan(2 * k * nperel, nperel));
                DDY_REAL(e, in[k], std::span(parallel).subspan((2 * k + 1) * nperel, nperel));
                DDX_CMPLX(e, cin[k], std::span(cparallel).subspan(k * nperel, nperel));
            }
            ASSERT_EQ(parallel, serial) << "method " << m;
            ASSERT_EQ(cparallel, cserial) << "method " << m;
        }
    }
}

#ifdef TARNO_BOUNDS_CHECK
// The callers' preconditions are checked in the bounds-checked build: an
// element outside the mesh, too few input or result values, and a result
// that overlaps the input stop the program.
TEST(ElementDerivativesDeathTest, PreconditionsChecked) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set_sizes(2, 3, 2);
    set_geometry(affine);
    build_operators();
    const int nperel = mesh::NPEREL;
    std::vector<double> u(static_cast<std::size_t>(2 * nperel), 1.0), r(u.size());
    const std::span<const double> in(u.data(), static_cast<std::size_t>(nperel));
    const std::span<double> out(r.data(), static_cast<std::size_t>(nperel));
    for (int m = 1; m <= 3; ++m) {
        parameters::DERIV_METHOD = m;
        EXPECT_DEATH(DDX_REAL(0, in, out), "out of bounds");
        EXPECT_DEATH(DDY_REAL(3, in, out), "out of bounds");
        EXPECT_DEATH(DDX_REAL(1, in.first(static_cast<std::size_t>(nperel - 1)), out), "out of bounds");
        EXPECT_DEATH(DDX_REAL(1, in, out.first(static_cast<std::size_t>(nperel - 1))), "out of bounds");
        EXPECT_DEATH(DDX_REAL(1, std::span<const double>(u.data(), static_cast<std::size_t>(nperel)),
                              std::span<double>(u.data() + 1, static_cast<std::size_t>(nperel))),
                     "out of bounds");
    }
    EXPECT_DEATH(DDX1(0, in, out), "out of bounds");
    EXPECT_DEATH(DDXI(in.first(2), out), "out of bounds");
    EXPECT_DEATH(DDZ(1, in, out.first(1)), "out of bounds");
    // The same calls with valid arguments go through.
    DDX_REAL(2, in, out);
    DDXI(in, out);
}
#endif
