// The pressure substep on hexahedral meshes: the right-hand side and its
// boundary terms, the projection, and spectral convergence on the unit cube
// with and without Dirichlet pressure values.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "advpres/advpres_support.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_pressure.hpp"
#include "timeint/ti_pressure_steps.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

using namespace advtest;
using ti_pressure::PRESSURE_FROM_POISSON_3D;
namespace steps = ti_pressure::steps;

namespace {

constexpr double PI = std::numbers::pi;
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Tags of the sides x = 0, x = 1, y = 0, y = 1, z = 0, z = 1 of the box.
using Sides = std::array<int, 6>;

// mx x m x m elements of [0,1]^3 (inner vertices moved off the grid when
// `distort`).
std::string cube_mesh(int m, const Sides& tags, bool distort, int mx = 0) {
    if (mx < 1) mx = m;
    std::ostringstream s;
    s.precision(17);
    auto id = [m, mx](int i, int j, int k) { return 1 + i + (mx + 1) * (j + (m + 1) * k); };
    s << (mx + 1) * (m + 1) * (m + 1) << "\n";
    for (int k = 0; k <= m; ++k)
        for (int j = 0; j <= m; ++j)
            for (int i = 0; i <= mx; ++i) {
                double x = double(i) / mx, y = double(j) / m, z = double(k) / m;
                const bool inner = i > 0 && i < mx && j > 0 && j < m && k > 0 && k < m;
                if (distort && inner) {
                    x += 0.04 * (1 + (i + 2 * j + k) % 3 - 2);
                    y -= 0.03 * (1 + (2 * i + j) % 3 - 2);
                    z += 0.05 * (1 + (i + j + 2 * k) % 3 - 2);
                }
                s << x << " " << y << " " << z << " " << id(i, j, k) << "\n";
            }
    s << mx * m * m << "\n";
    int e = 0;
    for (int k = 0; k < m; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < mx; ++i) {
                s << ++e << " " << id(i, j, k) << " " << id(i + 1, j, k) << " " << id(i + 1, j + 1, k) << " "
                  << id(i, j + 1, k) << " " << id(i, j, k + 1) << " " << id(i + 1, j, k + 1) << " "
                  << id(i + 1, j + 1, k + 1) << " " << id(i, j + 1, k + 1);
                // Faces: z low, y low, x high, y high, x low, z high.
                s << " " << (k == 0 ? tags[4] : 0) << " " << (j == 0 ? tags[2] : 0) << " "
                  << (i == mx - 1 ? tags[1] : 0) << " " << (j == m - 1 ? tags[3] : 0) << " "
                  << (i == 0 ? tags[0] : 0) << " " << (k == m - 1 ? tags[5] : 0) << " 1\n";
            }
    return s.str();
}

core::Array<double, 1> copy(const core::Array<double, 1>& a) {
    core::Array<double, 1> c;
    c.copy_from(a);
    return c;
}

// Start-up and INIT of the cube.
void cube(int n, int m, const Sides& tags, const std::string& cfg, bool distort = false, int mx = 0) {
    start_up(cube_mesh(m, tags, distort, mx), "gvar_n " + std::to_string(n) + "\n" + cfg);
    ASSERT_EQ(mesh::NDIM, 3);
    // A fresh run has no flow vectors yet: INIT keeps those that exist.
    using namespace ti_vect;
    for (auto* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2, &W_G1, &W_G0, &S_G3,
                    &S_G2, &S_G1, &S_G0, &P_G, &DUDX_EL3, &DUDY_EL3, &DVDX_EL3, &DVDY_EL3, &DWDX_EL3, &DWDY_EL3,
                    &ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS})
        if (a->is_allocated()) a->deallocate();
    core::set_blas_single_threaded();  // as the program runs it
    testing::internal::CaptureStdout();
    ti_initialization::INIT_FOR_STEPPING();
    testing::internal::GetCapturedStdout();
    parameters::HIGH_ORDER_PBC = true;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
}

core::Array<double, 1> zero_rhs() {
    core::Array<double, 1> r(mesh::NUMBER_P);
    r.fill(0.0);
    return r;
}

// The sum of WE over the element nodes of every p degree of freedom.
std::vector<double> we_sums() {
    std::vector<double> s(static_cast<std::size_t>(mesh::NUMBER_P) + 1, 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            s[mesh::GLOBAL_NUMBER_P(j, e)] += element::WE(static_cast<long>(e - 1) * mesh::NPEREL + j);
    return s;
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
    set(W_G0, 0.19 + phase);
    set(W_G1, 0.29 + phase);
    set(W_G2, 0.31 + phase);
    set(ADV_U_RHS, 0.71 + phase);
    set(ADV_V_RHS, 0.83 + phase);
    set(ADV_W_RHS, 0.97 + phase);
}

void set_order(int order) {
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
}

} // namespace

// Volume term of u = g1 x, v = g2 y, w = g3 z: -(g1+g2+g3)/DT times the
// summed WE at every p dof, twice that at half the time step; one thread
// equals the serial loop bit for bit, several threads (more than elements
// among them) agree to rounding, whatever the output held.  The outlet term
// of a linear pressure adds the weighted normal times its gradient at each
// outlet node and nothing elsewhere; without an outlet it adds nothing.
TEST(Pressure3D, RightHandSideAndOutlet) {
    cube(4, 2, {1, 2, 1, 1, 1, 1}, "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 2 p 3\n", true);
    ASSERT_GT(parameters::NUM_POUTLETBC_NODES, 0);
    const double g1 = 0.7, g2 = -1.3, g3 = 0.45;
    const auto u = nodal('u', [&](const Point& q) { return g1 * q.x; });
    const auto v = nodal('v', [&](const Point& q) { return g2 * q.y; });
    const auto w = nodal('w', [&](const Point& q) { return g3 * q.z; });
    const auto sums = we_sums();
    const double dt = parameters::DT;
    const int threads_before = parameters::NUM_THREADS;
    auto rhs_of = [&](bool parallel, int threads) {
        parameters::PARALLEL_ELEMENT_LOOPS = parallel;
        parameters::NUM_THREADS = threads;
        core::Array<double, 1> rhs(mesh::NUMBER_P);
        rhs.fill(NaN);
        steps::poisson_rhs_elements_3d(u.view(), v.view(), w.view(), rhs.view());
        return rhs;
    };
    const auto serial = rhs_of(false, 1);
    for (int q = 1; q <= mesh::NUMBER_P; ++q)
        EXPECT_NEAR(serial(q), -(g1 + g2 + g3) / dt * sums[q], 1e-12 * sums[q] / dt) << q;
    const auto one = rhs_of(true, 1);
    for (int q = 1; q <= mesh::NUMBER_P; ++q) EXPECT_EQ(one(q), serial(q));
    for (int threads : {3, 11}) EXPECT_LT(max_abs_diff(rhs_of(true, threads), serial), 1e-11) << threads;
    parameters::DT = dt / 2;
    const auto half = rhs_of(false, 1);
    for (int q = 1; q <= mesh::NUMBER_P; ++q) EXPECT_NEAR(half(q), 2.0 * serial(q), 1e-12 * std::fabs(serial(q)));
    parameters::DT = dt;
    parameters::NUM_THREADS = threads_before;
    parameters::PARALLEL_ELEMENT_LOOPS = true;

    using namespace ti_initialization;
    const double h0 = 0.25;
    const auto p = nodal('p', [&](const Point& q) { return g1 * q.x + g2 * q.y + g3 * q.z + h0; });
    auto rhs = zero_rhs();
    steps::add_outlet_term_3d(p.view(), rhs.view());
    double sum_nx = 0.0;
    for (int i = 1; i <= parameters::NUM_POUTLETBC_NODES; ++i) {
        const int q = POUTLETBC.INDX_P(i);
        EXPECT_NEAR(rhs(q), g1 * POUTLETBC.NML_X(i) + g2 * POUTLETBC.NML_Y(i) + g3 * POUTLETBC.NML_Z(i), 1e-12);
        rhs(q) = 0.0;
        sum_nx += POUTLETBC.NML_X(i);
    }
    EXPECT_EQ(max_abs(rhs), 0.0);
    EXPECT_GT(sum_nx, 0.0);

    cube(4, 2, {1, 1, 1, 1, 1, 1}, "btag 1 vel 1 0.0 0.0 0.0\n");
    ASSERT_EQ(parameters::NUM_POUTLETBC_NODES, 0);
    auto before = nodal('p', [](const Point& q) { return std::sin(q.x + q.y * q.z); });
    auto after = copy(before);
    steps::add_outlet_term_3d(nodal('p', [](const Point& q) { return q.x; }).view(), after.view());
    for (int q = 1; q <= mesh::NUMBER_P; ++q) EXPECT_EQ(after(q), before(q));
}

// Beside the right-hand side the step can form, per entry, the sizes of
// the terms the divergence and the high-order condition sum into it: the
// entries are the same bits with them as without, and the sizes bound the
// entries' rounding.  A constant C added to every velocity changes neither
// term's exact value (its derivatives vanish, the time derivative's weights
// sum to zero) but adds rounding of about eps C times the terms' sizes: on
// bent elements, for C from 1e2 to 1e6, the change lies within eps times
// the sizes' norm, and above a thousandth of it (a bound that rounding can
// reach, not one far above it).
TEST(Pressure3D, SizesBesideTheRightHandSideBoundItsRounding) {
    cube(5, 2, {1, 1, 1, 1, 1, 1}, "btag 1 vel 1 0.0 0.0 0.0\n", true);
    using namespace ti_vect;
    set_order(3);
    const double eps = std::numeric_limits<double>::epsilon();
    auto field = [](char c, double C) {
        return nodal(c, [c, C](const Point& q) {
            return C + (c == 'u' ? std::sin(q.x + q.y) : c == 'v' ? std::cos(q.y * q.z) : q.x * q.y - q.z);
        });
    };
    auto levels = [&](double C) {
        fill_levels(0.0);
        for (auto* lv : {&U_G0, &U_G1, &U_G2}) lv->copy_from(field('u', C));
        for (auto* lv : {&V_G0, &V_G1, &V_G2}) lv->copy_from(field('v', C));
        for (auto* lv : {&W_G0, &W_G1, &W_G2}) lv->copy_from(field('w', C));
    };
    auto norm = [](const core::Array<double, 1>& a) {
        double s2 = 0.0;
        for (long i = 1; i <= a.size(); ++i) s2 += a(i) * a(i);
        return std::sqrt(s2);
    };
    auto difference = [](const core::Array<double, 1>& a, const core::Array<double, 1>& b) {
        core::Array<double, 1> d(a.size());
        for (long i = 1; i <= a.size(); ++i) d(i) = a(i) - b(i);
        return d;
    };
    // The divergence, then the high-order condition alone, of the fields
    // offset by C: the entries, and the sizes when asked for.
    struct Formed {
        core::Array<double, 1> rhs, size;
    };
    auto form = [&](int term, double C, bool sizes) {
        Formed f{zero_rhs(), zero_rhs()};
        const core::View1<double> size = sizes ? f.size.view() : core::View1<double>();
        if (term == 0) {
            steps::poisson_rhs_elements_3d(field('u', C).view(), field('v', C).view(), field('w', C).view(), f.rhs.view(), size);
        } else {
            levels(C);
            steps::add_high_order_term_3d(f.rhs.view(), 3, size);
        }
        return f;
    };
    for (int term : {0, 1}) {
        SCOPED_TRACE(term == 0 ? "divergence" : "high-order condition");
        const Formed plain = form(term, 0.0, false), with = form(term, 0.0, true);
        for (int q = 1; q <= mesh::NUMBER_P; ++q) ASSERT_EQ(with.rhs(q), plain.rhs(q)) << q;
        for (double C : {1e2, 1e4, 1e6}) {
            const Formed offset = form(term, C, true);
            const double change = norm(difference(offset.rhs, plain.rhs)), bound = eps * norm(offset.size);
            EXPECT_GT(bound, 0.0) << C;
            EXPECT_LE(change, bound) << C;
            EXPECT_GE(change, 1e-3 * bound) << C;
            RecordProperty((term == 0 ? "divergence C " : "condition C ") + std::to_string(C), std::to_string(change / bound));
        }
    }
}

// The high-order condition, one table: order 1 adds n.N alone; steady levels
// of a linear velocity add n.N at every order (no viscous and no time-
// derivative term); with the switch off nothing is added.  Nodes of the set
// on interior faces only have zero weights and keep their entry, and
// entries of Dirichlet and interior dofs never change.
TEST(Pressure3D, HighOrderCondition) {
    cube(4, 2, {1, 2, 1, 1, 1, 1}, "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 1.0 0.0 0.0\nbtag 2 p 1 0.0\n", true);
    using namespace ti_initialization;
    using namespace ti_vect;
    ASSERT_GT(parameters::NUM_PBC_NODES, 0);
    ASSERT_GT(mesh::NMD_P, 0);
    ASSERT_EQ(parameters::NUM_ELEMS_WITH_PBC, mesh::NELEM);
    auto linear_steady = [] {
        fill_levels(0.0);
        for (auto* lv : {&U_G0, &U_G1, &U_G2})
            for (int g = 1; g <= mesh::NUMBER_U; ++g) {
                const Point q = dof_position('u', g);
                (*lv)(g) = 0.3 * q.x - 1.1 * q.y + 0.8 * q.z + 0.2;
            }
        for (auto* lv : {&V_G0, &V_G1, &V_G2})
            for (int g = 1; g <= mesh::NUMBER_V; ++g) {
                const Point q = dof_position('v', g);
                (*lv)(g) = -0.6 * q.x + 0.5 * q.z;
            }
        for (auto* lv : {&W_G0, &W_G1, &W_G2})
            for (int g = 1; g <= mesh::NUMBER_W; ++g) {
                const Point q = dof_position('w', g);
                (*lv)(g) = 1.7 * q.y - 0.3 * q.x - 0.4;
            }
    };
    struct Case {
        const char* name;
        int order;
        bool high_order;
        bool linear;
    };
    const Case cases[] = {
        {"order 1", 1, true, false},       {"steady linear, order 1", 1, true, true},
        {"steady linear, order 2", 2, true, true}, {"steady linear, order 3", 3, true, true},
        {"switch off", 3, false, false},
    };
    const auto start = nodal('p', [](const Point& q) { return std::cos(q.x - q.y + 2 * q.z); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_order(c.order);
        parameters::HIGH_ORDER_PBC = c.high_order;
        if (c.linear) linear_steady();
        else fill_levels(0.2);
        auto rhs = copy(start);
        steps::add_high_order_term_3d(rhs.view());
        std::vector<bool> listed(static_cast<std::size_t>(mesh::NUMBER_P) + 1, false);
        int interior_only = 0;
        for (int i = 1; i <= parameters::NUM_PBC_NODES; ++i) {
            const int q = PBC.INDX_P(i);
            listed[q] = true;
            ASSERT_LE(q, mesh::NMH_P);
            const double nn = PBC.NML_X(i) * ADV_U_RHS(PBC.INDX_U(i)) + PBC.NML_Y(i) * ADV_V_RHS(PBC.INDX_V(i)) +
                              PBC.NML_Z(i) * ADV_W_RHS(PBC.INDX_W(i));
            const double expected = c.high_order ? start(q) + nn : start(q);
            EXPECT_NEAR(rhs(q), expected, 1e-9) << q;
            if (PBC.NML_X(i) == 0.0 && PBC.NML_Y(i) == 0.0 && PBC.NML_Z(i) == 0.0) {
                ++interior_only;
                EXPECT_EQ(rhs(q), start(q));
            }
        }
        EXPECT_GT(interior_only, 0);
        for (int q = 1; q <= mesh::NUMBER_P; ++q)
            if (!listed[q]) { EXPECT_EQ(rhs(q), start(q)) << q; }
    }
    set_order(3);
    parameters::HIGH_ORDER_PBC = true;
}

// Prescribed gradients on the side x = 1 (area 1): a constant g adds entries
// that sum to g, the expression 'z' entries that sum to 1/2 (the node's z is
// passed), 't' sees TIME, the time of the level being solved; only free dofs
// change, so the nodes of the side's border with the Dirichlet sides are
// left alone; the term applies with the high-order switch off as well.
TEST(Pressure3D, PrescribedGradient) {
    struct Case {
        const char* expr;
        double sum;
    };
    for (const Case& c : {Case{"1.7", 1.7}, Case{"z", 0.5}, Case{"t", -1.0}}) {
        SCOPED_TRACE(c.expr);
        cube(5, 2, {1, 2, 1, 1, 1, 1},
             std::string("btag 1 vel 1 0.0 0.0 0.0\nbtag 1 p 1 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 2 p 2 ") +
                 c.expr + "\n");
        ASSERT_GT(parameters::NUM_PNBC_NODES, 0);
        parameters::TIME = 0.4;
        const double expected = c.sum < 0 ? parameters::TIME : c.sum;
        parameters::HIGH_ORDER_PBC = false;
        auto rhs = zero_rhs();
        steps::add_prescribed_gradient_term(rhs.view());
        double sum = 0.0;
        for (int q = 1; q <= mesh::NUMBER_P; ++q) sum += rhs(q);
        // The free nodes miss the border of the side, where p is given.
        EXPECT_GT(sum / expected, 0.5);
        EXPECT_LT(sum / expected, 1.0);
        for (int q = mesh::NMH_P + 1; q <= mesh::NUMBER_P; ++q) EXPECT_EQ(rhs(q), 0.0);
        parameters::HIGH_ORDER_PBC = true;
    }
}

// Faces x = 1 and y = 1 with different prescribed gradients meet along an
// edge, and no node holds a Dirichlet pressure: each face brings its own
// gradient to the edge's nodes, so the fluxes add up to the gradients times
// the faces' areas (1.7 + (-0.6)), and an edge node receives its two faces'
// shares each with its face's gradient.
TEST(Pressure3D, GradientsMeetingAtAnEdge) {
    cube(5, 2, {1, 2, 1, 3, 1, 1}, "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 1 0.0 0.0 0.0\n"
                                   "btag 2 p 2 1.7\nbtag 3 p 2 -0.6\n");
    ASSERT_EQ(mesh::NMD_P, 0);
    parameters::HIGH_ORDER_PBC = false;
    auto rhs = zero_rhs();
    steps::add_prescribed_gradient_term(rhs.view());
    parameters::HIGH_ORDER_PBC = true;
    double sum = 0.0;
    for (int q = 1; q <= mesh::NUMBER_P; ++q) sum += rhs(q);
    EXPECT_NEAR(sum, 1.7 - 0.6, 1e-13);
    // The middle node of the edge: a face corner of two elements of each
    // face, each face's weight there (WI(1) WI(N) / 4 per element, the
    // square faces being 1/2 wide).
    using namespace ti_initialization;
    const double corner_weight = mesh::WI(1) * mesh::WI(parameters::N) / 16.0;
    int found = 0;
    for (int j = 1; j <= parameters::NUM_PNBC_NODES; ++j) {
        const Point q = node_position(PNBC.INDX_EL(j));
        if (std::fabs(q.x - 1.0) > 1e-12 || std::fabs(q.y - 1.0) > 1e-12 || std::fabs(q.z - 0.5) > 1e-12) continue;
        ++found;
        EXPECT_NEAR(rhs(PNBC.INDX_P(j)), 2.0 * corner_weight * (1.7 - 0.6), 1e-14);
    }
    EXPECT_EQ(found, 1);
}

// The projection of a linear pressure moves every velocity entry, Dirichlet
// ones included, by -DT (g1, g2, g3); a constant pressure moves none.  In a
// whole substep the Dirichlet pressure entries come back bit for bit.
TEST(Pressure3D, ProjectionAndDirichletEntries) {
    cube(4, 2, {1, 2, 1, 1, 1, 1}, "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 2 p 1 'x+y*z'\n", true);
    const double dt = parameters::DT;
    for (const std::array<double, 3>& g : {std::array<double, 3>{0.9, -2.2, 1.4}, std::array<double, 3>{0, 0, 0}}) {
        const auto p = nodal('p', [&](const Point& q) { return g[0] * q.x + g[1] * q.y + g[2] * q.z - 1.0; });
        auto u = nodal('u', [](const Point& q) { return q.x * q.y; });
        auto v = nodal('v', [](const Point& q) { return 1.0 + q.z; });
        auto w = nodal('w', [](const Point& q) { return q.y - q.x; });
        const auto u0 = copy(u), v0 = copy(v), w0 = copy(w);
        steps::project_velocity_3d(p.view(), u.view(), v.view(), w.view());
        for (int k = 1; k <= mesh::NUMBER_U; ++k) EXPECT_NEAR(u(k), u0(k) - dt * g[0], 1e-13) << k;
        for (int k = 1; k <= mesh::NUMBER_V; ++k) EXPECT_NEAR(v(k), v0(k) - dt * g[1], 1e-13) << k;
        for (int k = 1; k <= mesh::NUMBER_W; ++k) EXPECT_NEAR(w(k), w0(k) - dt * g[2], 1e-13) << k;
    }
    fill_levels(0.1);
    auto u = nodal('u', [](const Point& q) { return std::sin(q.x + 2 * q.y); });
    auto v = nodal('v', [](const Point& q) { return q.x * q.z; });
    auto w = nodal('w', [](const Point& q) { return q.y * q.y; });
    auto p = nodal('p', [](const Point& q) { return q.x + q.y * q.z; });
    const auto p_in = copy(p);
    PRESSURE_FROM_POISSON_3D(u.view(), v.view(), w.view(), p.view());
    ASSERT_GT(mesh::NMD_P, 0);
    for (int q = mesh::NMH_P + 1; q <= mesh::NBNDRY_P; ++q) EXPECT_EQ(p(q), p_in(q)) << q;
}

// The unit cube, high-order condition off, a velocity DT grad(phi): with no
// Dirichlet pressure the pressure is phi up to a constant, with p = 0 on
// every face (and the middle vertex moved) it is phi; the projected velocity
// is close to 0.  Errors fall
// spectrally from N = 5 to N = 9.
TEST(Pressure3D, ManufacturedConvergence) {
    struct Case {
        const char* name;
        std::string cfg;
        Field phi;
        std::function<std::array<double, 3>(const Point&)> grad;
        bool mean_free;
        bool distort;  // the middle vertex moved off the grid
    };
    const Case cases[] = {
        {"no Dirichlet pressure", "btag 1 vel 1 0.0 0.0 0.0\n",
         [](const Point& q) { return std::cos(PI * q.x) * std::cos(PI * q.y) * std::cos(PI * q.z); },
         [](const Point& q) {
             const double cx = std::cos(PI * q.x), cy = std::cos(PI * q.y), cz = std::cos(PI * q.z);
             return std::array<double, 3>{-PI * std::sin(PI * q.x) * cy * cz, -PI * cx * std::sin(PI * q.y) * cz,
                                          -PI * cx * cy * std::sin(PI * q.z)};
         },
         true, false},
        {"Dirichlet pressure", "btag 1 vel 1 0.0 0.0 0.0\nbtag 1 p 1 0.0\n",
         [](const Point& q) { return std::sin(PI * q.x) * std::sin(PI * q.y) * std::sin(PI * q.z); },
         [](const Point& q) {
             const double sx = std::sin(PI * q.x), sy = std::sin(PI * q.y), sz = std::sin(PI * q.z);
             return std::array<double, 3>{PI * std::cos(PI * q.x) * sy * sz, PI * sx * std::cos(PI * q.y) * sz,
                                          PI * sx * sy * std::cos(PI * q.z)};
         },
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double err_p[3] = {}, err_vel[3] = {};
        const int ns[3] = {5, 7, 9};
        for (int k = 0; k < 3; ++k) {
            cube(ns[k], 2, {1, 1, 1, 1, 1, 1}, c.cfg, c.distort);
            ASSERT_EQ(mesh::NMD_P > 0, !c.mean_free);
            parameters::HIGH_ORDER_PBC = false;
            const double dt = parameters::DT;
            auto u = nodal('u', [&](const Point& q) { return dt * c.grad(q)[0]; });
            auto v = nodal('v', [&](const Point& q) { return dt * c.grad(q)[1]; });
            auto w = nodal('w', [&](const Point& q) { return dt * c.grad(q)[2]; });
            auto p = nodal('p', c.phi);
            const auto exact = copy(p);
            if (c.mean_free) p.fill(0.0);
            PRESSURE_FROM_POISSON_3D(u.view(), v.view(), w.view(), p.view());
            double mean = 0.0;
            if (c.mean_free) {
                for (long i = 1; i <= p.size(); ++i) mean += p(i) - exact(i);
                mean /= static_cast<double>(p.size());
            }
            for (long i = 1; i <= p.size(); ++i) err_p[k] = std::max(err_p[k], std::fabs(p(i) - exact(i) - mean));
            err_vel[k] = std::max({max_abs(u), max_abs(v), max_abs(w)}) / dt;
            parameters::HIGH_ORDER_PBC = true;
        }
        EXPECT_LT(err_p[2], 1e-5) << err_p[0] << " " << err_p[1];
        EXPECT_LE(err_p[2] * 100.0, err_p[0]);
        EXPECT_LE(err_p[1], err_p[0]);
        EXPECT_LE(err_vel[2] * 100.0, err_vel[0]) << err_vel[0] << " " << err_vel[2];
    }
}

// A box one element wide and periodic in x: every element carries its
// periodic dofs at two nodes, and the right-hand side and the gradient count
// both, so the substep still recovers a periodic pressure and removes its
// gradient from the velocity.
TEST(Pressure3D, ElementThatMeetsItselfAcrossAPeriodicBoundary) {
    cube(10, 2, {2, 3, 1, 1, 1, 1},
         "gvar_usrvar pi 3.141592653589793\nbtag 1 vel 1 0.0 0.0 0.0\n"
         "btag 1 p 1 'cos(2*pi*x)*sin(pi*y)*sin(pi*z)+y'\nbtag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n",
         false, 1);
    ASSERT_EQ(mesh::NELEM, 4);
    const Field phi = [](const Point& q) {
        return std::cos(2 * PI * q.x) * std::sin(PI * q.y) * std::sin(PI * q.z) + q.y;
    };
    // Each element carries some p dof at two of its nodes.
    bool twice = false;
    for (int j = 1; j <= mesh::NPEREL && !twice; ++j)
        for (int k = j + 1; k <= mesh::NPEREL; ++k)
            if (mesh::GLOBAL_NUMBER_P(j, 1) == mesh::GLOBAL_NUMBER_P(k, 1)) twice = true;
    ASSERT_TRUE(twice);
    const double dt = parameters::DT;
    for (bool parallel : {false, true}) {
        parameters::PARALLEL_ELEMENT_LOOPS = parallel;
        parameters::HIGH_ORDER_PBC = false;
        auto u = nodal('u', [&](const Point& q) {
            return dt * -2 * PI * std::sin(2 * PI * q.x) * std::sin(PI * q.y) * std::sin(PI * q.z);
        });
        auto v = nodal('v', [&](const Point& q) {
            return dt * (PI * std::cos(2 * PI * q.x) * std::cos(PI * q.y) * std::sin(PI * q.z) + 1.0);
        });
        auto w = nodal('w', [&](const Point& q) {
            return dt * PI * std::cos(2 * PI * q.x) * std::sin(PI * q.y) * std::cos(PI * q.z);
        });
        auto p = nodal('p', phi);
        PRESSURE_FROM_POISSON_3D(u.view(), v.view(), w.view(), p.view());
        EXPECT_LT(max_abs_diff(p, nodal('p', phi)), 1e-5) << parallel;
        // The gradient is of size 2 pi; its discrete error at N = 10 is about 2e-3.
        EXPECT_LT(std::max({max_abs(u), max_abs(v), max_abs(w)}) / dt, 5e-3) << parallel;
    }
    parameters::HIGH_ORDER_PBC = true;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
}
