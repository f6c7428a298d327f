// The 2D pressure substep: manufactured Poisson problems with Dirichlet,
// pure Neumann, prescribed-gradient and outlet conditions, exact Poiseuille
// pressures (planar and axisymmetric), the boundary terms one by one, the
// projection, threads and an element that meets itself across a periodic
// boundary.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "advpres/advpres_support.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_pressure.hpp"
#include "timeint/ti_pressure_steps.hpp"
#include "timeint/ti_vect.hpp"

using namespace advtest;
using ti_pressure::PRESSURE_FROM_POISSON_2D;

namespace {

constexpr double PI = std::numbers::pi;

// The square [0,1]^2 in 2 x 2 elements with side tags bottom, right, top,
// left, N nodes per side, configuration lines, operators ready.
void square(int n, const std::array<int, 4>& tags, const std::string& cfg) {
    Rect r;
    r.tags = tags;
    start_up(rect_mesh(r), "gvar_n " + std::to_string(n) + "\n" + cfg);
    prepare_operators();
    prepare_pressure_operators();
}

struct Solution {
    core::Array<double, 1> u, v, p;
};

// One pressure substep on U_GI = DT grad(p), with P holding the exact p on
// entry (its Dirichlet values and, for the outlet term, the previous pressure).
Solution substep_on_gradient(const Field& p, const Field& px, const Field& py) {
    const double dt = parameters::DT;
    Solution s{nodal('u', [&](const Point& q) { return dt * px(q); }),
               nodal('v', [&](const Point& q) { return dt * py(q); }), nodal('p', p)};
    PRESSURE_FROM_POISSON_2D(s.u.view(), s.v.view(), s.p.view());
    return s;
}

double mean_free_error(const core::Array<double, 1>& got, const core::Array<double, 1>& exact) {
    double mean = 0.0;
    for (long i = 1; i <= got.size(); ++i) mean += got(i) - exact(i);
    mean /= static_cast<double>(got.size());
    double m = 0.0;
    for (long i = 1; i <= got.size(); ++i) m = std::max(m, std::fabs(got(i) - exact(i) - mean));
    return m;
}

struct Errors {
    double p = 0.0, vel = 0.0;
};

} // namespace

// Dirichlet p = 0 on every side, p = sin(pi x) sin(pi y): spectral convergence
// of the pressure and of the projected velocity.
TEST(PressureSubstep, ManufacturedDirichlet) {
    const Field p = [](const Point& q) { return std::sin(PI * q.x) * std::sin(PI * q.y); };
    const Field px = [](const Point& q) { return PI * std::cos(PI * q.x) * std::sin(PI * q.y); };
    const Field py = [](const Point& q) { return PI * std::sin(PI * q.x) * std::cos(PI * q.y); };
    Errors err[2];
    const int ns[2] = {5, 9};
    for (int k = 0; k < 2; ++k) {
        square(ns[k], {1, 1, 1, 1}, "btag 1 p 1 0.0\nbtag 1 vel 1 0.0 0.0\n");
        ASSERT_GT(mesh::NMD_P, 0);
        const Solution s = substep_on_gradient(p, px, py);
        err[k].p = max_abs_diff(s.p, nodal('p', p));
        err[k].vel = std::max(max_abs(s.u), max_abs(s.v)) / parameters::DT;
    }
    EXPECT_LE(err[1].p, 1e-5);
    EXPECT_LE(err[1].p * 100.0, err[0].p);
    EXPECT_LE(err[1].vel, 1e-3);
    EXPECT_LE(err[1].vel * 100.0, err[0].vel);
}

// No Dirichlet pressure (the bordered system), p = cos(pi x) cos(pi y) with
// the high-order condition off: the same rates after removing the mean.
TEST(PressureSubstep, ManufacturedPureNeumann) {
    const Field p = [](const Point& q) { return std::cos(PI * q.x) * std::cos(PI * q.y); };
    const Field px = [](const Point& q) { return -PI * std::sin(PI * q.x) * std::cos(PI * q.y); };
    const Field py = [](const Point& q) { return -PI * std::cos(PI * q.x) * std::sin(PI * q.y); };
    Errors err[2];
    const int ns[2] = {5, 9};
    for (int k = 0; k < 2; ++k) {
        square(ns[k], {1, 1, 1, 1}, "btag 1 vel 1 0.0 0.0\n");
        ASSERT_EQ(mesh::NMD_P, 0);
        parameters::HIGH_ORDER_PBC = false;
        const Solution s = substep_on_gradient(p, px, py);
        err[k].p = mean_free_error(s.p, nodal('p', p));
        err[k].vel = std::max(max_abs(s.u), max_abs(s.v)) / parameters::DT;
    }
    parameters::HIGH_ORDER_PBC = true;
    EXPECT_LE(err[1].p, 1e-5);
    EXPECT_LE(err[1].p * 100.0, err[0].p);
    EXPECT_LE(err[1].vel * 100.0, err[0].vel);
}

// p = exp(x) sin(pi y), Dirichlet on three sides, x = 1 either a prescribed
// gradient (the exact dp/dn, pi a user variable) or an outlet fed with the
// exact pressure: spectral convergence in both.
TEST(PressureSubstep, PrescribedGradientAndOutlet) {
    const Field p = [](const Point& q) { return std::exp(q.x) * std::sin(PI * q.y); };
    const Field px = p;
    const Field py = [](const Point& q) { return PI * std::exp(q.x) * std::cos(PI * q.y); };
    const std::string common =
        "gvar_usrvar pi 3.141592653589793\nbtag 1 p 1 'exp(x)*sin(pi*y)'\nbtag 1 vel 1 0.0 0.0\n"
        "btag 2 vel 1 0.0 0.0\n";
    const std::string variants[2] = {"btag 2 p 2 '2.718281828459045*sin(pi*y)'\n", "btag 2 p 3\n"};
    for (const auto& variant : variants) {
        double err[3] = {};
        const int ns[3] = {5, 7, 9};
        for (int k = 0; k < 3; ++k) {
            square(ns[k], {1, 2, 1, 1}, common + variant);
            ASSERT_GT(parameters::NUM_PNBC_NODES + parameters::NUM_POUTLETBC_NODES, 0);
            const Solution s = substep_on_gradient(p, px, py);
            err[k] = max_abs_diff(s.p, nodal('p', p));
        }
        EXPECT_LE(err[2], 1e-6) << variant;
        EXPECT_LE(err[1] * 10.0, err[0]) << variant;
        EXPECT_LE(err[2] * 10.0, err[1]) << variant;
    }
}

// Right (tag 2) and top (tag 3) sides with prescribed gradients that meet at
// (1, 1), each side bringing its own there; Dirichlet p on the left and the
// bottom (the axis, without a condition, in axisymmetric runs).  Planar p =
// exp(x) sin(y) and axisymmetric p = exp(x) J0(r) converge spectrally to
// below 1e-8 at N = 10 (axisymmetric fluxes carry the radius); an
// axisymmetric outlet on x = 1 fed with p = x^2 - r^2/2 is exact.
TEST(PressureSubstep, GradientsMeetingAtACorner) {
    struct Case {
        const char* name;
        bool axi;
        std::string cfg;
        Field p, px, py;
        int n_last;
    };
    const std::string walls = "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n";
    const Case cases[] = {
        {"planar", false,
         walls + "btag 4 vel 1 0.0 0.0\nbtag 1 p 1 'exp(x)*sin(y)'\nbtag 4 p 1 'exp(x)*sin(y)'\n"
                 "btag 2 p 2 'exp(x)*sin(y)'\nbtag 3 p 2 'exp(x)*cos(y)'\n",
         [](const Point& q) { return std::exp(q.x) * std::sin(q.y); },
         [](const Point& q) { return std::exp(q.x) * std::sin(q.y); },
         [](const Point& q) { return std::exp(q.x) * std::cos(q.y); }, 10},
        {"axisymmetric", true,
         walls + "btag 4 v 1 0.0\nbtag 1 p 1 'exp(x)*besjn(0,y)'\nbtag 2 p 2 'exp(x)*besjn(0,y)'\n"
                 "btag 3 p 2 '-exp(x)*besjn(1,y)'\n",
         [](const Point& q) { return std::exp(q.x) * std::cyl_bessel_j(0.0, q.y); },
         [](const Point& q) { return std::exp(q.x) * std::cyl_bessel_j(0.0, q.y); },
         [](const Point& q) { return -std::exp(q.x) * std::cyl_bessel_j(1.0, q.y); }, 10},
        {"axisymmetric outlet", true,
         walls + "btag 4 v 1 0.0\nbtag 1 p 1 'x*x-0.5*y*y'\nbtag 2 p 3\nbtag 3 p 1 'x*x-0.5*y*y'\n",
         [](const Point& q) { return q.x * q.x - 0.5 * q.y * q.y; }, [](const Point& q) { return 2.0 * q.x; },
         [](const Point& q) { return -q.y; }, 6},
    };
    for (const Case& c : cases) {
        std::string table;
        std::vector<double> err;
        for (int n = 4; n <= c.n_last; ++n) {
            Rect r;
            r.tags = {4, 2, 3, 1};
            start_up(rect_mesh(r), "gvar_n " + std::to_string(n) + "\n" + c.cfg);
            parameters::AXISYMMETRIC = c.axi;
            prepare_operators();
            prepare_pressure_operators();
            parameters::HIGH_ORDER_PBC = false;
            const double dt = parameters::DT;
            auto radius = [&](const Point& q) { return c.axi ? q.y : 1.0; };
            auto u = nodal('u', [&](const Point& q) { return radius(q) * dt * c.px(q); });
            auto v = nodal('v', [&](const Point& q) { return radius(q) * dt * c.py(q); });
            auto p = nodal('p', c.p);
            PRESSURE_FROM_POISSON_2D(u.view(), v.view(), p.view());
            err.push_back(max_abs_diff(p, nodal('p', c.p)));
            char line[48];
            std::snprintf(line, sizeof line, "\n  N %2d  max error %.3e", n, err.back());
            table += line;
            parameters::HIGH_ORDER_PBC = true;
            parameters::AXISYMMETRIC = false;
        }
        SCOPED_TRACE(c.name + table);
        if (c.n_last == 6) {
            for (double e : err) EXPECT_LT(e, 1e-11);
            continue;
        }
        for (size_t k = 2; k < err.size(); ++k)
            if (err[k - 2] > 1e-10) { EXPECT_LE(err[k] * 100.0, err[k - 2]) << "N " << k + 4; }
        EXPECT_LT(err.back(), 1e-8);
    }
}

// Poiseuille flow in the channel [0,2] x [-1,1] with stored levels and an
// estimate of the parabolic profile: the high-order condition at the inlet
// and walls gives the exact linear pressure; the pipe twin in axisymmetric
// form gives the pipe's pressure gradient -4/RKV.
TEST(PressureSubstep, PoiseuillePressureIsExact) {
    for (bool axi : {false, true}) {
        Rect r;
        r.x0 = 0.0;
        r.x1 = 2.0;
        r.y0 = axi ? 0.0 : -1.0;
        r.y1 = 1.0;
        r.tags = {axi ? 4 : 1, 2, 1, 3};
        start_up(rect_mesh(r), "gvar_n 6\ngvar_rkv 40.0\nbtag 1 vel 1 0.0 0.0\nbtag 2 p 1 0.3\n"
                               "btag 3 vel 1 '1-y*y' 0.0\nbtag 4 v 1 0.0\n");
        parameters::AXISYMMETRIC = axi;
        prepare_operators();
        prepare_pressure_operators();
        ASSERT_EQ(parameters::RKV, 40.0);
        parameters::ORDER_VELOCITY = 3;
        parameters::ORDER_PRESSURE = 2;
        const Field profile = [](const Point& q) { return 1.0 - q.y * q.y; };
        for (auto* a : {&ti_vect::U_G0, &ti_vect::U_G1, &ti_vect::U_G2}) a->copy_from(nodal('u', profile));
        const double g0 = parameters::TIGAMMA0(3);
        auto u = nodal('u', [&](const Point& q) { return (axi ? q.y : 1.0) * g0 * profile(q); });
        auto v = nodal('v', [](const Point&) { return 0.0; });
        auto p = nodal('p', [](const Point&) { return 0.3; });
        PRESSURE_FROM_POISSON_2D(u.view(), v.view(), p.view());
        const double rkv = parameters::RKV;
        const double slope = axi ? -4.0 / rkv : -2.0 / rkv;
        EXPECT_LT(max_abs_diff(p, nodal('p', [&](const Point& q) { return slope * (q.x - 2.0) + 0.3; })), 1e-10)
            << (axi ? "pipe" : "channel");
    }
    parameters::AXISYMMETRIC = false;
}

// ---- the boundary terms one at a time ---------------------------------------------------

namespace {

core::Array<double, 1> zero_rhs() {
    core::Array<double, 1> r(mesh::NUMBER_P);
    r.fill(0.0);
    return r;
}

void fill_levels(double phase) {
    using namespace ti_vect;
    auto set = [](core::Array<double, 1>& a, double s) {
        for (long i = 1; i <= a.size(); ++i) a(i) = std::sin(s * i + 0.3);
    };
    set(U_G0, 0.11 + phase);
    set(U_G1, 0.23 + phase);
    set(U_G2, 0.37 + phase);
    set(V_G0, 0.41 + phase);
    set(V_G1, 0.53 + phase);
    set(V_G2, 0.67 + phase);
    set(ADV_U_RHS, 0.71 + phase);
    set(ADV_V_RHS, 0.83 + phase);
}

// A channel [0,2] x [0,1]: walls with Dirichlet velocity and no p code
// (bottom, top), an inlet (left) and a right side given by `right`.
void channel(const std::string& right_lines, double y0 = 0.0) {
    Rect r;
    r.x1 = 2.0;
    r.y0 = y0;
    r.y1 = y0 + 1.0;
    r.nx = 3;
    r.tags = {1, 2, 1, 3};
    start_up(rect_mesh(r), "gvar_n 5\nbtag 1 vel 1 0.0 0.0\nbtag 3 vel 1 1.0 0.0\n" + right_lines);
    prepare_operators();
}

} // namespace

// The high-order term's special cases, one table: order 1 adds the weighted
// normal times the advection term alone; a fluid at rest with an imposed
// gradient adds the normal times the gradient; equal constant levels add
// nothing; with the switch off nothing changes.
TEST(PressureBoundaryTerms, HighOrderSpecialCases) {
    channel("btag 2 p 3\n");
    using namespace ti_initialization;
    ASSERT_GT(parameters::NUM_PBC_NODES, 0);
    struct Case {
        const char* name;
        int order;
        bool high_order;
        std::function<void()> set;
        std::function<double(int)> expected;  // per node of the set
    };
    const double gx = 0.7, gy = -1.9;
    const Case cases[] = {
        {"order 1", 1, true, [] { fill_levels(0.0); },
         [](int j) { return PBC.NML_X(j) * ti_vect::ADV_U_RHS(PBC.INDX_U(j)) + PBC.NML_Y(j) * ti_vect::ADV_V_RHS(PBC.INDX_V(j)); }},
        {"rest with imposed gradient", 3, true,
         [&] {
             fill_levels(0.0);
             for (auto* a : {&ti_vect::U_G0, &ti_vect::U_G1, &ti_vect::U_G2, &ti_vect::V_G0, &ti_vect::V_G1, &ti_vect::V_G2})
                 a->fill(0.0);
             ti_vect::ADV_U_RHS.fill(gx);
             ti_vect::ADV_V_RHS.fill(gy);
         },
         [&](int j) { return PBC.NML_X(j) * gx + PBC.NML_Y(j) * gy; }},
        {"equal constant levels", 3, true,
         [] {
             for (auto* a : {&ti_vect::U_G0, &ti_vect::U_G1, &ti_vect::U_G2}) a->fill(1.25);
             for (auto* a : {&ti_vect::V_G0, &ti_vect::V_G1, &ti_vect::V_G2}) a->fill(-0.5);
             ti_vect::ADV_U_RHS.fill(0.0);
             ti_vect::ADV_V_RHS.fill(0.0);
         },
         [](int) { return 0.0; }},
        {"switched off", 3, false, [] { fill_levels(0.0); }, [](int) { return 0.0; }},
    };
    for (const auto& c : cases) {
        parameters::ORDER_VELOCITY = c.order;
        parameters::ORDER_PRESSURE = c.order - 1;
        parameters::HIGH_ORDER_PBC = c.high_order;
        c.set();
        auto rhs = zero_rhs();
        ti_pressure::steps::add_high_order_term(rhs.view());
        std::vector<bool> in_set(static_cast<size_t>(mesh::NUMBER_P) + 1, false);
        for (int j = 1; j <= parameters::NUM_PBC_NODES; ++j) {
            in_set[PBC.INDX_P(j)] = true;
            const double e = c.expected(j);
            EXPECT_NEAR(rhs(PBC.INDX_P(j)), e, 1e-12 * (1.0 + std::fabs(e))) << c.name << " node " << j;
        }
        for (int q = 1; q <= mesh::NUMBER_P; ++q)
            if (!in_set[q]) { EXPECT_EQ(rhs(q), 0.0) << c.name; }
    }
    parameters::ORDER_VELOCITY = 3;
    parameters::ORDER_PRESSURE = 2;
    parameters::HIGH_ORDER_PBC = true;
}

// Axisymmetric runs: free pressure nodes on the axis are never changed by the
// high-order term, off-axis nodes are.
TEST(PressureBoundaryTerms, HighOrderLeavesAxisNodes) {
    Rect r;
    r.x1 = 2.0;
    r.y0 = 0.0;
    r.nx = 2;
    r.tags = {4, 2, 1, 3};
    start_up(rect_mesh(r), "gvar_n 5\nbtag 1 vel 1 0.0 0.0\nbtag 3 vel 1 1.0 0.0\nbtag 4 v 1 0.0\nbtag 2 p 1 0.0\n");
    parameters::AXISYMMETRIC = true;
    prepare_operators();
    ASSERT_LT(mesh::NMH_OFFAXIS_P, mesh::NMH_P);
    fill_levels(0.2);
    auto rhs = nodal('p', [](const Point& q) { return q.x - 3 * q.y; });
    core::Array<double, 1> before;
    before.copy_from(rhs);
    ti_pressure::steps::add_high_order_term(rhs.view());
    for (int q = mesh::NMH_OFFAXIS_P + 1; q <= mesh::NUMBER_P; ++q) EXPECT_EQ(rhs(q), before(q)) << q;
    int changed = 0;
    for (int q = 1; q <= mesh::NMH_OFFAXIS_P; ++q) changed += rhs(q) != before(q);
    EXPECT_GT(changed, mesh::NMH_OFFAXIS_P / 2);
    parameters::AXISYMMETRIC = false;
}

// Outlet term: a previous pressure linear in x and y adds g . NML at every
// outlet node and nothing elsewhere.
TEST(PressureBoundaryTerms, OutletTermOfALinearPressure) {
    channel("btag 2 p 3\n");
    using namespace ti_initialization;
    ASSERT_GT(parameters::NUM_POUTLETBC_NODES, 0);
    const double g1 = 1.3, g2 = -0.6;
    const auto p = nodal('p', [&](const Point& q) { return g1 * q.x + g2 * q.y + 0.25; });
    parameters::HIGH_ORDER_PBC = false;  // the outlet term tests no switch
    auto rhs = zero_rhs();
    ti_pressure::steps::add_outlet_term(p.view(), rhs.view());
    double sum_nx = 0.0;
    for (int i = 1; i <= parameters::NUM_POUTLETBC_NODES; ++i) {
        const int q = POUTLETBC.INDX_P(i);
        EXPECT_NEAR(rhs(q), g1 * POUTLETBC.NML_X(i) + g2 * POUTLETBC.NML_Y(i), 1e-12);
        rhs(q) = 0.0;
        sum_nx += POUTLETBC.NML_X(i);
    }
    EXPECT_EQ(max_abs(rhs), 0.0);
    EXPECT_NEAR(sum_nx, 1.0 - 0.0, 1e-13);  // the free nodes of the outlet side x = 2 of length 1
    parameters::HIGH_ORDER_PBC = true;
}

// Prescribed gradient: a constant g on the straight side x = 2 of length 1
// adds entries that sum to g; a tag whose handle names no function adds 0
// without a message.
TEST(PressureBoundaryTerms, PrescribedConstantGradient) {
    channel("btag 2 p 2 1.7\n");
    using namespace ti_initialization;
    ASSERT_GT(parameters::NUM_PNBC_NODES, 0);
    parameters::HIGH_ORDER_PBC = false;  // the prescribed term tests no switch
    auto rhs = zero_rhs();
    ti_pressure::steps::add_prescribed_gradient_term(rhs.view());
    double sum = 0.0;
    for (int q = 1; q <= mesh::NUMBER_P; ++q) sum += rhs(q);
    EXPECT_NEAR(sum, 1.7 * 1.0, 1e-13);
    for (int q = mesh::NMH_P + 1; q <= mesh::NUMBER_P; ++q) EXPECT_EQ(rhs(q), 0.0);

    const int saved = mesh::USR_DEF_NUM_P(2);
    for (int handle : {0, 9999}) {
        mesh::USR_DEF_NUM_P(2) = handle;
        auto quiet = zero_rhs();
        testing::internal::CaptureStdout();
        ti_pressure::steps::add_prescribed_gradient_term(quiet.view());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(max_abs(quiet), 0.0) << handle;
    }
    mesh::USR_DEF_NUM_P(2) = saved;
    parameters::HIGH_ORDER_PBC = true;
}

// The projection of p = g1 x + g2 y moves every velocity entry by -DT (g1, g2);
// in axisymmetric runs by -DT r (g1, g2), entries on the axis unchanged.
TEST(PressureSubstep, ProjectionOfALinearPressure) {
    for (bool axi : {false, true}) {
        channel("btag 2 p 1 0.0\n", axi ? 0.0 : -0.4);
        parameters::AXISYMMETRIC = axi;
        prepare_operators();
        const double g1 = 0.9, g2 = -2.2, dt = parameters::DT;
        const auto p = nodal('p', [&](const Point& q) { return g1 * q.x + g2 * q.y - 1.0; });
        auto u = nodal('u', [](const Point& q) { return q.x * q.y; });
        auto v = nodal('v', [](const Point& q) { return 1.0 + q.y; });
        core::Array<double, 1> u0, v0;
        u0.copy_from(u);
        v0.copy_from(v);
        ti_pressure::steps::project_velocity(p.view(), u.view(), v.view());
        for (int g = 1; g <= mesh::NUMBER_U; ++g) {
            const double r = axi ? dof_position('u', g).y : 1.0;
            EXPECT_NEAR(u(g), u0(g) - dt * r * g1, 1e-13) << g;
            if (axi && r == 0.0) { EXPECT_EQ(u(g), u0(g)); }
        }
        for (int g = 1; g <= mesh::NUMBER_V; ++g) {
            const double r = axi ? dof_position('v', g).y : 1.0;
            EXPECT_NEAR(v(g), v0(g) - dt * r * g2, 1e-13) << g;
            if (axi && r == 0.0) { EXPECT_EQ(v(g), v0(g)); }
        }
    }
    parameters::AXISYMMETRIC = false;
}

// A whole substep: the Dirichlet p entries come back bit for bit; the same
// inputs give the same right-hand side in planar and axisymmetric runs; one
// thread equals the serial loop bit for bit and several threads agree to
// rounding.  With an outlet side the high-order condition's sums come after
// its term; without one (the condition alone on the side of tag 2) they
// follow the assembly, on the thread that made each entry final.
TEST(PressureSubstep, DirichletEntriesThreadsAndRightHandSide) {
    for (const char* outlet : {"btag 2 p 3\n", ""}) {
        SCOPED_TRACE(outlet);
        square(6, {1, 2, 1, 1},
               std::string("btag 1 p 1 'x+y*y'\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\n") + outlet);
        ASSERT_EQ(parameters::NUM_POUTLETBC_NODES > 0, *outlet != 0);
        ASSERT_GT(parameters::NUM_PBC_NODES, 0);
        fill_levels(0.1);
        const auto u_in = nodal('u', [](const Point& q) { return std::sin(q.x + 2 * q.y); });
        const auto v_in = nodal('v', [](const Point& q) { return q.x * q.x - q.y; });
        const auto p_in = nodal('p', [](const Point& q) { return q.x + q.y * q.y; });
        auto run = [&](bool parallel, int threads) {
            parameters::PARALLEL_ELEMENT_LOOPS = parallel;
            parameters::NUM_THREADS = threads;
            Solution s;
            s.u.copy_from(u_in);
            s.v.copy_from(v_in);
            s.p.copy_from(p_in);
            PRESSURE_FROM_POISSON_2D(s.u.view(), s.v.view(), s.p.view());
            return s;
        };
        const double timer = parameters::TIME_SOLVE_PRESSURE;
        const Solution serial = run(false, 1);
        EXPECT_GT(parameters::TIME_SOLVE_PRESSURE, timer);  // the sparse solve's time is added
        for (int q = mesh::NMH_P + 1; q <= mesh::NBNDRY_P; ++q) EXPECT_EQ(serial.p(q), p_in(q));
        const Solution one = run(true, 1);
        for (long i = 1; i <= serial.p.size(); ++i) EXPECT_EQ(one.p(i), serial.p(i));
        for (long i = 1; i <= serial.u.size(); ++i) EXPECT_EQ(one.u(i), serial.u(i));
        for (int threads : {3, 8, 16}) {
            const Solution many = run(true, threads);
            EXPECT_LT(max_abs_diff(many.p, serial.p), 1e-10) << threads;
            EXPECT_LT(max_abs_diff(many.u, serial.u), 1e-12) << threads;
        }

        auto rhs_of = [&](bool axi) {
            parameters::AXISYMMETRIC = axi;
            auto rhs = zero_rhs();
            rhs.fill(std::numeric_limits<double>::quiet_NaN());
            ti_pressure::steps::poisson_rhs_elements(u_in.view(), v_in.view(), rhs.view());
            return rhs;
        };
        parameters::PARALLEL_ELEMENT_LOOPS = false;
        const auto planar = rhs_of(false), axi = rhs_of(true);
        for (long i = 1; i <= planar.size(); ++i) EXPECT_EQ(planar(i), axi(i));
        parameters::AXISYMMETRIC = false;
        parameters::PARALLEL_ELEMENT_LOOPS = true;
    }
}

// A channel one element wide and periodic in x: every element carries its
// periodic dofs at two nodes, and the right-hand side and the gradient count
// both, so the substep still recovers a periodic pressure and removes its
// gradient from the estimate.
TEST(PressureSubstep, ElementThatMeetsItselfAcrossAPeriodicBoundary) {
    const Field p = [](const Point& q) { return std::cos(2 * PI * q.x) * std::sin(PI * q.y) + q.y; };
    const Field px = [](const Point& q) { return -2 * PI * std::sin(2 * PI * q.x) * std::sin(PI * q.y); };
    const Field py = [](const Point& q) { return PI * std::cos(2 * PI * q.x) * std::cos(PI * q.y) + 1.0; };
    Rect r;
    r.nx = 1;
    r.ny = 2;
    r.tags = {1, 2, 1, 3};
    start_up(rect_mesh(r), "gvar_n 12\ngvar_usrvar pi 3.141592653589793\nbtag 1 vel 1 0.0 0.0\n"
                           "btag 1 p 1 'cos(2*pi*x)*sin(pi*y)+y'\nbtag 2 vel 4\nbtag 3 vel 4\n"
                           "btag 2 p 4\nbtag 3 p 4\n");
    prepare_operators();
    prepare_pressure_operators();
    for (bool parallel : {false, true}) {
        parameters::PARALLEL_ELEMENT_LOOPS = parallel;
        parameters::NUM_THREADS = 2;
        const Solution s = substep_on_gradient(p, px, py);
        EXPECT_LT(max_abs_diff(s.p, nodal('p', p)), 1e-6) << parallel;
        EXPECT_LT(std::max(max_abs(s.u), max_abs(s.v)) / parameters::DT, 1e-4) << parallel;
    }
    parameters::PARALLEL_ELEMENT_LOOPS = true;
}
