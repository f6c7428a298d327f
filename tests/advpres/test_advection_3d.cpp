// The advection term of the base velocity on hexahedra: exact values of the
// three forms for fields that distorted straight-sided elements represent,
// the choice of form, and the assembly (weighted means, threads, previous
// output contents).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "advpres/advpres_support.hpp"
#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/ti_advect.hpp"

using namespace advtest;
using ti_advection::ADVECTION_RHS_3D;
using ti_advection::MAKE_LOCAL_ACCEL_VECT_3D;

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// nx x ny x nz elements of a box whose inner and outer vertices are all moved
// off the grid: every element is a general straight-sided hexahedron.
void distorted_box(int n, int nx, int ny, int nz) {
    hex_box(n, nx, ny, nz, 1.0, 1.2, 0.9, [](const Point& p) {
        return Point{p.x + 0.06 * std::sin(7.0 * p.y + 3.0 * p.z) + 0.3,
                     p.y + 0.05 * std::cos(5.0 * p.x - 4.0 * p.z) - 0.2,
                     p.z + 0.07 * std::sin(6.0 * p.x + 2.0 * p.y) + 0.1};
    });
    prepare_operators(1);
}

struct Vec3 {
    double x = 0.0, y = 0.0, z = 0.0;
};
using VField = std::function<Vec3(const Point&)>;

// The element term of element e for the velocity field f at its nodes;
// the outputs hold NaN before the call.
std::array<std::vector<double>, 3> element_term(int e, const VField& f) {
    const int n = mesh::NPEREL;
    std::vector<double> u(n), v(n), w(n);
    for (int j = 1; j <= n; ++j) {
        const Vec3 val = f(node_position(static_cast<long>(e - 1) * n + j));
        u[j - 1] = val.x;
        v[j - 1] = val.y;
        w[j - 1] = val.z;
    }
    std::array<std::vector<double>, 3> out;
    for (auto& o : out) o.assign(n, NaN);
    MAKE_LOCAL_ACCEL_VECT_3D(e, u, v, w, out[0], out[1], out[2]);
    return out;
}

struct Case {
    std::string name;
    VField velocity;
    VField convective;  // -(u.grad)u, also the rotational result
    VField skew;        // -(u.grad)u - 0.5 u div(u)
};

std::vector<Case> exact_cases() {
    return {
        {"rotation about z", [](const Point& p) { return Vec3{-p.y, p.x, 0.0}; },
         [](const Point& p) { return Vec3{p.x, p.y, 0.0}; },
         [](const Point& p) { return Vec3{p.x, p.y, 0.0}; }},
        {"rotation about x", [](const Point& p) { return Vec3{0.0, -p.z, p.y}; },
         [](const Point& p) { return Vec3{0.0, p.y, p.z}; },
         [](const Point& p) { return Vec3{0.0, p.y, p.z}; }},
        {"u = x", [](const Point& p) { return Vec3{p.x, 0.0, 0.0}; },
         [](const Point& p) { return Vec3{-p.x, 0.0, 0.0}; },
         [](const Point& p) { return Vec3{-1.5 * p.x, 0.0, 0.0}; }},
        {"constant", [](const Point&) { return Vec3{0.3, -1.2, 2.0}; },
         [](const Point&) { return Vec3{}; }, [](const Point&) { return Vec3{}; }},
        // u = yz + x, v = xz + y, w = xy: div u = 2, quadratic products of
        // degree four in every reference direction.
        {"quadratic", [](const Point& p) { return Vec3{p.y * p.z + p.x, p.x * p.z + p.y, p.x * p.y}; },
         [](const Point& p) {
             const double u = p.y * p.z + p.x, v = p.x * p.z + p.y, w = p.x * p.y;
             return Vec3{-(u + v * p.z + w * p.y), -(u * p.z + v + w * p.x), -(u * p.y + v * p.x)};
         },
         [](const Point& p) {
             const double u = p.y * p.z + p.x, v = p.x * p.z + p.y, w = p.x * p.y;
             return Vec3{-(u + v * p.z + w * p.y) - u, -(u * p.z + v + w * p.x) - v,
                         -(u * p.y + v * p.x) - w};
         }},
    };
}

struct Result3 {
    core::Array<double, 1> du, dv, dw;
};

Result3 run_3d(const VField& f, double fill) {
    const auto u = nodal('u', [&](const Point& p) { return f(p).x; });
    const auto v = nodal('v', [&](const Point& p) { return f(p).y; });
    const auto w = nodal('w', [&](const Point& p) { return f(p).z; });
    Result3 r{core::Array<double, 1>(mesh::NUMBER_U), core::Array<double, 1>(mesh::NUMBER_V),
              core::Array<double, 1>(mesh::NUMBER_W)};
    r.du.fill(fill);
    r.dv.fill(fill);
    r.dw.fill(fill);
    ADVECTION_RHS_3D(u.view(), v.view(), w.view(), r.du.view(), r.dv.view(), r.dw.view());
    return r;
}

} // namespace

// Fields of the element space on distorted straight-sided hexahedra: every
// node of every element gets the closed form in each of the three forms,
// with the sparse and the sum-factorised derivatives, whatever the outputs
// held before.
TEST(Advection3D, ExactFieldsInEveryForm) {
    distorted_box(5, 2, 1, 1);
    for (int method : {1, 3}) {
        parameters::DERIV_METHOD = method;
        for (const Case& c : exact_cases()) {
            for (int form : {1, 2, 3}) {
                parameters::ADVECTION_FORM = form;
                const VField& exact = form == 3 ? c.skew : c.convective;
                double err = 0.0;
                for (int e = 1; e <= mesh::NELEM; ++e) {
                    const auto out = element_term(e, c.velocity);
                    for (int j = 1; j <= mesh::NPEREL; ++j) {
                        const Vec3 x = exact(node_position(static_cast<long>(e - 1) * mesh::NPEREL + j));
                        err = std::max({err, std::fabs(out[0][j - 1] - x.x), std::fabs(out[1][j - 1] - x.y),
                                        std::fabs(out[2][j - 1] - x.z)});
                        ASSERT_FALSE(std::isnan(out[0][j - 1] + out[1][j - 1] + out[2][j - 1]));
                    }
                }
                EXPECT_LT(err, 1e-10) << c.name << " form " << form << " method " << method;
            }
        }
    }
    parameters::DERIV_METHOD = 1;
    parameters::ADVECTION_FORM = 3;
}

// Any ADVECTION_FORM other than 1 and 2 is the skew-symmetric form, bit for
// bit; the three forms differ on a field that the elements do not represent.
TEST(Advection3D, FormSelection) {
    distorted_box(4, 1, 1, 1);
    const VField f = [](const Point& p) {
        return Vec3{std::sin(2.0 * p.x + p.z), std::exp(0.5 * p.y) * p.z, std::cos(p.x * p.y)};
    };
    parameters::ADVECTION_FORM = 3;
    const auto skew = element_term(1, f);
    for (int form : {0, 4, -1}) {
        parameters::ADVECTION_FORM = form;
        const auto other = element_term(1, f);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(other[k], skew[k]) << "form " << form;
    }
    parameters::ADVECTION_FORM = 1;
    const auto conv = element_term(1, f);
    parameters::ADVECTION_FORM = 2;
    const auto rot = element_term(1, f);
    EXPECT_NE(conv[0], skew[0]);
    EXPECT_NE(conv[0], rot[0]);
    parameters::ADVECTION_FORM = 3;
}

// Assembly: a field of the element space gives the closed form at every
// degree of freedom; a field that is not gives the WE-weighted mean of the
// element values at shared nodes.  One thread and several threads (more
// than elements among them) equal the serial loop bit for bit (each shared
// entry summed from its element nodes in element order), and what the
// outputs held before (NaN included) does not matter.
TEST(Advection3D, AssemblyMeansThreadsAndOutputs) {
    distorted_box(5, 3, 2, 2);
    const int threads_before = parameters::NUM_THREADS;
    const Case quad = exact_cases()[4];
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    for (int form : {1, 2, 3}) {
        parameters::ADVECTION_FORM = form;
        const VField& exact = form == 3 ? quad.skew : quad.convective;
        const Result3 r = run_3d(quad.velocity, NaN);
        for (int g = 1; g <= mesh::NUMBER_U; ++g) {
            const Point p = dof_position('u', g);
            EXPECT_NEAR(r.du(g), exact(p).x, 1e-10) << g;
            EXPECT_NEAR(r.dv(g), exact(p).y, 1e-10) << g;
            EXPECT_NEAR(r.dw(g), exact(p).z, 1e-10) << g;
        }
    }

    const VField f = [](const Point& p) {
        return Vec3{std::sin(3.0 * p.x + p.z), std::exp(p.y) * p.z, std::cos(2.0 * p.x * p.y)};
    };
    for (int form : {1, 2, 3}) {
        parameters::ADVECTION_FORM = form;
        std::vector<std::array<std::vector<double>, 3>> terms;
        for (int e = 1; e <= mesh::NELEM; ++e) {
            // The element values from the gathered nodal values.
            const int n = mesh::NPEREL;
            std::vector<double> u(n), v(n), w(n);
            for (int j = 1; j <= n; ++j) {
                u[j - 1] = f(dof_position('u', mesh::GLOBAL_NUMBER_U(j, e))).x;
                v[j - 1] = f(dof_position('v', mesh::GLOBAL_NUMBER_V(j, e))).y;
                w[j - 1] = f(dof_position('w', mesh::GLOBAL_NUMBER_W(j, e))).z;
            }
            std::array<std::vector<double>, 3> out;
            for (auto& o : out) o.assign(n, 0.0);
            MAKE_LOCAL_ACCEL_VECT_3D(e, u, v, w, out[0], out[1], out[2]);
            terms.push_back(out);
        }
        const auto mu = weighted_mean('u', [&](int e, int j) { return terms[e - 1][0][j - 1]; });
        const auto mv = weighted_mean('v', [&](int e, int j) { return terms[e - 1][1][j - 1]; });
        const auto mw = weighted_mean('w', [&](int e, int j) { return terms[e - 1][2][j - 1]; });

        auto run = [&](bool parallel, int threads, double fill) {
            parameters::PARALLEL_ELEMENT_LOOPS = parallel;
            parameters::NUM_THREADS = threads;
            return run_3d(f, fill);
        };
        const Result3 serial = run(false, 1, NaN);
        bool shared_differs = false;
        for (int g = 1; g <= mesh::NUMBER_U; ++g) {
            EXPECT_NEAR(serial.du(g), mu[g], 1e-12) << g;
            EXPECT_NEAR(serial.dv(g), mv[g], 1e-12) << g;
            EXPECT_NEAR(serial.dw(g), mw[g], 1e-12) << g;
        }
        // The mean is not trivial: elements disagree at some shared node.
        for (int e = 1; e <= mesh::NELEM && !shared_differs; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j)
                if (std::fabs(terms[e - 1][0][j - 1] - mu[mesh::GLOBAL_NUMBER_U(j, e)]) > 1e-6)
                    shared_differs = true;
        EXPECT_TRUE(shared_differs);

        const Result3 one = run(true, 1, 1e300);
        for (int g = 1; g <= mesh::NUMBER_U; ++g) EXPECT_EQ(one.du(g), serial.du(g));
        for (int g = 1; g <= mesh::NUMBER_V; ++g) EXPECT_EQ(one.dv(g), serial.dv(g));
        for (int g = 1; g <= mesh::NUMBER_W; ++g) EXPECT_EQ(one.dw(g), serial.dw(g));
        for (int threads : {2, 5, 13, 40}) {
            const Result3 par = run(true, threads, NaN);
            for (int g = 1; g <= mesh::NUMBER_U; ++g) EXPECT_EQ(par.du(g), serial.du(g)) << threads << " " << g;
            for (int g = 1; g <= mesh::NUMBER_V; ++g) EXPECT_EQ(par.dv(g), serial.dv(g)) << threads << " " << g;
            for (int g = 1; g <= mesh::NUMBER_W; ++g) EXPECT_EQ(par.dw(g), serial.dw(g)) << threads << " " << g;
        }
    }
    parameters::NUM_THREADS = threads_before;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::ADVECTION_FORM = 3;
}

// A numbering changed in place after a team has assembled through it (the
// storage kept) is assembled through its new entries, on that call and the
// next: the team's result equals the serial one for the new numbering, bit
// for bit.
TEST(Advection3D, AssemblyFollowsANumberingChangedInPlace) {
    distorted_box(4, 2, 2, 1);
    const int threads_before = parameters::NUM_THREADS;
    parameters::ADVECTION_FORM = 1;
    const VField f = [](const Point& p) {
        return Vec3{std::sin(3.0 * p.x + p.z), std::exp(p.y) * p.z, std::cos(2.0 * p.x * p.y)};
    };
    auto run = [&](bool parallel, int threads) {
        parameters::PARALLEL_ELEMENT_LOOPS = parallel;
        parameters::NUM_THREADS = threads;
        return run_3d(f, NaN);
    };
    for (int threads : {3, 4}) run(true, threads);
    // The shared (boundary) dofs of u numbered backwards, in the same storage.
    const int* storage = mesh::GLOBAL_NUMBER_U.data();
    const int nb = mesh::NBNDRY_U;
    auto reverse = [&] {
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j)
                if (int& g = mesh::GLOBAL_NUMBER_U(j, e); g <= nb) g = nb + 1 - g;
    };
    reverse();
    ASSERT_EQ(mesh::GLOBAL_NUMBER_U.data(), storage);
    const Result3 serial = run(false, 1);
    for (int call = 0; call < 2; ++call)
        for (int threads : {3, 4}) {
            const Result3 par = run(true, threads);
            for (int g = 1; g <= mesh::NUMBER_U; ++g) EXPECT_EQ(par.du(g), serial.du(g)) << threads << " call " << call;
            for (int g = 1; g <= mesh::NUMBER_V; ++g) EXPECT_EQ(par.dv(g), serial.dv(g)) << threads << " call " << call;
        }
    reverse();
    parameters::NUM_THREADS = threads_before;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::ADVECTION_FORM = 3;
}

// The three derivatives of one field at once equal the single derivatives
// bit for bit, with each method, on distorted hexahedra of several orders.
TEST(Advection3D, GradientAtOnceEqualsSingleDerivatives) {
    for (int n : {4, 7}) {
        distorted_box(n, 2, 1, 1);
        spatial_derivs::build_dense_copies();
        const int np = mesh::NPEREL;
        std::vector<double> f(np), dx(np), dy(np), dz(np), gx(np), gy(np), gz(np);
        for (int method : {1, 2, 3}) {
            parameters::DERIV_METHOD = method;
            for (int e = 1; e <= mesh::NELEM; ++e) {
                for (int j = 1; j <= np; ++j) {
                    const Point p = node_position(static_cast<long>(e - 1) * np + j);
                    f[j - 1] = std::sin(2.0 * p.x + p.y) * std::exp(p.z) + p.y * p.y;
                }
                spatial_derivs::DDX_REAL(e, f, dx);
                spatial_derivs::DDY_REAL(e, f, dy);
                spatial_derivs::DDZ(e, f, dz);
                std::fill(gx.begin(), gx.end(), NaN);
                std::fill(gy.begin(), gy.end(), NaN);
                std::fill(gz.begin(), gz.end(), NaN);
                spatial_derivs::gradient_real_3d(e, f, gx, gy, gz);
                EXPECT_EQ(gx, dx) << "N " << n << " method " << method;
                EXPECT_EQ(gy, dy) << "N " << n << " method " << method;
                EXPECT_EQ(gz, dz) << "N " << n << " method " << method;
            }
        }
    }
    parameters::DERIV_METHOD = 1;
}
