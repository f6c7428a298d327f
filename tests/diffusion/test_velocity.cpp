// Velocity Helmholtz substeps: manufactured solutions with Dirichlet,
// prescribed-gradient and outlet sides, the exact right-hand side, the
// boundary fluxes as the solver receives them, axis values and threads.
#include <gtest/gtest.h>

#include <omp.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "diffusion/diffusion_support.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/gll.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/nml_vect.hpp"
#include "operators/static_condensation.hpp"
#include "platform/sparse_direct.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_vect.hpp"

using namespace diffusion_test;

namespace {

constexpr double kPi = 3.141592653589793;
const std::string kPiText = "3.141592653589793";

double gamma0() { return parameters::TIGAMMA0(parameters::ORDER_VELOCITY); }
double nu_dt() { return parameters::DT / parameters::RKV; }

using Solve = void (*)(core::View1<const double>, core::View1<double>, int);

struct Var {
    const char* name;
    Solve solve;
    const core::Array<int, 2>* numbering;
    const int* number;
};
Var var_u() { return {"u", ti_diffusion::DIFFUSION_STAT_COND_U, &mesh::GLOBAL_NUMBER_U, &mesh::NUMBER_U}; }
Var var_v() { return {"v", ti_diffusion::DIFFUSION_STAT_COND_V, &mesh::GLOBAL_NUMBER_V, &mesh::NUMBER_V}; }
Var var_w() { return {"w", ti_diffusion::DIFFUSION_STAT_COND_W, &mesh::GLOBAL_NUMBER_W, &mesh::NUMBER_W}; }

// One solve of var: hat and next sampled from the functions; returns the new
// level.
std::vector<double> solve(const Var& v, const Fn& hat_fn, const Fn& next_fn) {
    std::vector<double> hat = sample(*v.numbering, *v.number, hat_fn);
    std::vector<double> next = sample(*v.numbering, *v.number, next_fn);
    v.solve(core::View1<const double>(hat.data(), *v.number), view(next), 0);
    return next;
}

} // namespace

// gamma u - (DT/RKV) Lap u = u_hat with u = sin(pi x) sin(pi y) and u = 0 on
// the boundary of the unit square.
TEST(VelocityDiffusion, ManufacturedDirichlet) {
    const Fn exact = [](double x, double y) { return std::sin(kPi * x) * std::sin(kPi * y); };
    for (auto make : {var_u, var_v}) {
        double err[2] = {};
        const int NS[2] = {5, 9};
        for (int t = 0; t < 2; ++t) {
            start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 1, 1, 1),
                     "gvar_n " + std::to_string(NS[t]) + "\ngvar_dt 0.01\ngvar_rkv 0.1\nbtag 1 vel 1 0.0 0.0\n");
            init_case();
            const Var v = make();
            const double factor = gamma0() + 2.0 * kPi * kPi * nu_dt();
            const auto next = solve(v, [&](double x, double y) { return factor * exact(x, y); },
                                    [](double, double) { return 0.0; });
            err[t] = max_error(*v.numbering, next, exact);
        }
        SCOPED_TRACE(make().name);
        EXPECT_LE(err[1], 1e-5);
        EXPECT_LE(err[1] * 100.0, err[0]);
    }
}

// u = exp(x) sin(pi y): Dirichlet values on three sides, the side x = 1 a
// prescribed gradient (du/dn = e sin(pi y)) or an outlet, whose convective
// condition du/dn = -(TIGAMMA0 u - sum of the levels) / DT holds for the
// exact field when the three levels hold u + (DT / TIGAMMA0) du/dx.
TEST(VelocityDiffusion, ManufacturedGradientAndOutletSides) {
    const Fn exact = [](double x, double y) { return std::exp(x) * std::sin(kPi * y); };
    const std::string dirichlet = "'exp(x)*sin(" + kPiText + "*y)'";
    const std::string gradient = "'2.718281828459045*sin(" + kPiText + "*y)'";
    const std::string right_sides[2] = {"btag 2 vel 2 " + gradient + " " + gradient + " 0.0\n",
                                        "btag 2 vel 3\n"};
    for (const auto& right : right_sides) {
        for (auto make : {var_u, var_v}) {
            SCOPED_TRACE(right + make().name);
            std::vector<double> err;
            for (int n : {5, 7, 9}) {
                start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 1, 1),
                         "gvar_n " + std::to_string(n) + "\ngvar_dt 0.01\ngvar_rkv 0.1\nbtag 1 vel 1 " +
                             dirichlet + " " + dirichlet + " 0.0\n" + right);
                init_case();
                const Var v = make();
                const double lift = 1.0 + parameters::DT / gamma0();
                set_velocity_levels(v.name[0], [&](double x, double y) { return lift * exact(x, y); });
                const double factor = gamma0() - nu_dt() * (1.0 - kPi * kPi);
                const auto next = solve(v, [&](double x, double y) { return factor * exact(x, y); }, exact);
                err.push_back(max_error(*v.numbering, next, exact));
            }
            EXPECT_LE(err[1] * 10.0, err[0]);
            EXPECT_LE(err[2] * 10.0, err[1]);
            EXPECT_LE(err[2], 1e-6);
        }
    }
}

// Without outlet and gradient sides the right-hand side is exactly
// (RKV/DT)/INV_MG u_hat: the solve equals a condensed solve of that vector;
// the entry contents of the free and interior dofs of VEL_NEXT_GLOBAL do not
// matter; the Dirichlet block and VEL_GLOBAL come back bit-identical.
TEST(VelocityDiffusion, PlainMassRightHandSide) {
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 1, 2),
             "gvar_n 6\ngvar_dt 0.02\ngvar_rkv 40.0\nbtag 1 vel 1 'x*x+y' '1.0-x*y' 0.0\n");
    init_case();
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    ASSERT_GT(mesh::NMD_U, 0);
    const int n = mesh::NUMBER_U;
    const Fn hat_fn = [](double x, double y) { return std::cos(x) + y * y * y; };
    const std::vector<double> hat = sample(mesh::GLOBAL_NUMBER_U, n, hat_fn);
    std::vector<double> zeros_entry = sample(mesh::GLOBAL_NUMBER_U, n, [](double x, double y) { return x * x + y; });
    std::vector<double> nan_entry = zeros_entry;
    for (int i = 0; i < n; ++i)
        if (i < mesh::NMH_U || i >= mesh::NBNDRY_U) {
            zeros_entry[i] = 0.0;
            nan_entry[i] = std::numeric_limits<double>::quiet_NaN();
        }
    std::vector<double> reference = zeros_entry;
    const std::vector<double> hat_copy = hat;

    ti_diffusion::DIFFUSION_STAT_COND_U(core::View1<const double>(hat.data(), n), view(zeros_entry), 0);
    ti_diffusion::DIFFUSION_STAT_COND_U(core::View1<const double>(hat.data(), n), view(nan_entry), 0);

    std::vector<double> rhs(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i)
        rhs[i - 1] = ((parameters::RKV / parameters::DT) / element::INV_MG_U(i)) * hat[i - 1];
    double timer = 0.0;
    static_condensation::STAT_COND_REAL(
        core::View1<const double>(rhs.data(), n), view(reference), n, mesh::NBNDRY_U,
        element::NMD_FIELDS_U(0), element::NMH_FIELDS_U(0), mesh::NB, mesh::NI, mesh::NELEM,
        element::HANDLE_HHH_FIELDS_U(0), element::HHH_FIELDS_U(0), element::HHD_FIELDS_U(0),
        element::field_slice(element::INVHE_I_FIELDS_U, 0), element::field_slice(element::LC_INVHI_FIELDS_U, 0),
        element::field_slice(element::INVHI_LCT_FIELDS_U, 0),
        std::span<const int>(mesh::BMAP_U.data(), static_cast<size_t>(mesh::NELEM) * mesh::NB), timer);

    EXPECT_EQ(zeros_entry, reference);
    EXPECT_EQ(nan_entry, reference);
    EXPECT_EQ(hat, hat_copy);
    const auto dirichlet = sample(mesh::GLOBAL_NUMBER_U, n, [](double x, double y) { return x * x + y; });
    for (int i = mesh::NMH_U; i < mesh::NBNDRY_U; ++i) EXPECT_EQ(zeros_entry[i], dirichlet[i]);
}

// The boundary fluxes as the sparse solver receives them (u_hat = 0 and
// zero Dirichlet values, so the condensed right-hand side is the flux
// itself).  A constant gradient g of v on a side of length L adds up to g L,
// on v's own dofs, while u, Dirichlet there, gets nothing.
TEST(VelocityDiffusion, ConstantGradientFlux) {
    const double g = 0.75;
    for (int n : {2, 5}) {
        SCOPED_TRACE(n);
        start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 2.0, 3, 2, 3, 1),
                 "gvar_n " + std::to_string(n) + "\nbtag 1 vel 1 0.0 0.0\nbtag 2 u 1 0.0\nbtag 2 v 2 0.75\n");
        init_case();
        ASSERT_GT(parameters::NUM_VNBC_NODES, 0);
        ASSERT_EQ(parameters::NUM_UNBC_NODES, 0);
        SolveRecorder rec;
        const auto zero = [](double, double) { return 0.0; };
        solve(var_u(), zero, zero);
        solve(var_v(), zero, zero);
        ASSERT_EQ(rec.calls().size(), 2u);
        for (double b : rec.calls()[0]) EXPECT_EQ(b, 0.0);
        const auto& bv = rec.calls()[1];
        double sum = 0.0;
        for (double b : bv) sum += b;
        EXPECT_NEAR(sum, g * 2.0, 1e-13);
        // Only the nodes of the side x = 1 carry a flux.
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NB; ++j) {
                const int dof = mesh::GLOBAL_NUMBER_V(j, e);
                if (dof > mesh::NMH_V) continue;
                if (mesh::LOCAL_X(static_cast<long>(e - 1) * mesh::NPEREL + j) != 1.0) {
                    EXPECT_EQ(bv[dof - 1], 0.0);
                }
            }
    }
}

// The prescribed gradient is found anew whenever what its expression reads
// changes, step after step: the time, the pressure, RKV, a redefinition of
// the expression in the same cache slot, and random numbers.  Each case
// gives a constant gradient G along the side x = 1 of length 2, so the
// fluxes add up to 2 G (solved twice in a row, with a change in between).
TEST(VelocityDiffusion, PrescribedGradientFollowsItsInputs) {
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 2.0, 3, 2, 3, 1),
             "gvar_n 5\nbtag 1 vel 1 0.0 0.0\nbtag 2 u 1 0.0\nbtag 2 v 2 0.75\n");
    init_case();
    ASSERT_GT(parameters::NUM_VNBC_NODES, 0);
    const int tag = ti_initialization::VNBC.NML_BNDRYNUM(1);
    const auto zero = [](double, double) { return 0.0; };
    auto flux_sum = [&] {
        SolveRecorder rec;
        solve(var_v(), zero, zero);
        double sum = 0.0;
        for (double b : rec.calls().at(0)) sum += b;
        return sum;
    };
    auto redefine = [&](const std::string& text) {
        const int handle = mesh::USR_DEF_NUM_V(tag);
        math_parser::S_DESTROYFN(handle);
        int again = 0;
        math_parser::S_CREATEFN(text, mesh::CFG_VARIABLES, again);
        ASSERT_EQ(again, handle);  // the freed slot is taken again
    };
    EXPECT_NEAR(flux_sum(), 1.5, 1e-13);
    EXPECT_NEAR(flux_sum(), 1.5, 1e-13);
    redefine("2.5");
    EXPECT_NEAR(flux_sum(), 5.0, 1e-13);

    struct Case {
        const char* text;
        void (*set)(double);
        double first, second;  // the input in the two solves
    };
    const Case cases[] = {
        {"1+t", [](double a) { parameters::TIME = a; }, 0.3, 0.5},
        {"p", [](double a) { ti_vect::P_G.fill(a); }, 0.25, -1.5},
        {"rkv/10", [](double a) { parameters::RKV = 10.0 * a; }, 4.0, 2.0},
    };
    const double time = parameters::TIME, rkv = parameters::RKV;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        redefine(c.text);
        c.set(c.first);
        const double g1 = std::string(c.text) == "1+t" ? 1.0 + c.first : c.first;
        EXPECT_NEAR(flux_sum(), 2.0 * g1, 1e-12);
        c.set(c.second);
        const double g2 = std::string(c.text) == "1+t" ? 1.0 + c.second : c.second;
        EXPECT_NEAR(flux_sum(), 2.0 * g2, 1e-12);
    }
    parameters::TIME = time;
    parameters::RKV = rkv;
    ti_vect::P_G.fill(0.0);
    // Random values are drawn anew at every evaluation.
    redefine("rand(1)");
    EXPECT_NE(flux_sum(), flux_sum());
}

// History levels that hold a field linear in x with a +x outlet: each
// outlet node receives its boundary quadrature weight times the levels'
// backward-difference sum (TIGAMMA0 times the field) over DT, the history
// part of the convective condition; the free entries of the new level are
// not read.
// With an outlet for v alone (the velocity's outlet is told by the u digit)
// no flux arises.
TEST(VelocityDiffusion, OutletFluxOfALinearField) {
    const double slope = 1.7;
    const Fn field = [slope](double x, double) { return slope * x; };
    const Fn zero = [](double, double) { return 0.0; };
    const Fn entry = [](double x, double y) { return x * (5.0 + y); };  // 0 at the Dirichlet side
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 2.0, 3, 2, 3, 1),
             "gvar_n 5\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 3\n");
    init_case();
    {
        set_velocity_levels('u', field);
        set_velocity_levels('v', field);
        SolveRecorder rec;
        solve(var_u(), zero, entry);
        solve(var_v(), zero, entry);
        ASSERT_EQ(rec.calls().size(), 2u);
        for (int c = 0; c < 2; ++c) {
            const auto& numbering = c == 0 ? mesh::GLOBAL_NUMBER_U : mesh::GLOBAL_NUMBER_V;
            std::vector<double> expected(rec.calls()[c].size(), 0.0);
            for (int e = 1; e <= mesh::NELEM; ++e) {
                if (mesh::MSH_ELEMS(e).B(2) != 2) continue;
                for (int k = 1; k <= parameters::N; ++k)
                    expected[numbering(nml_vect::side_node(2, k), e) - 1] +=
                        mesh::WI(k) * 0.5 * (gamma0() * slope) / parameters::DT;
            }
            for (size_t i = 0; i < expected.size(); ++i)
                EXPECT_NEAR(rec.calls()[c][i], expected[i], 1e-10) << c << " dof " << i + 1;
        }
    }
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 2.0, 3, 2, 3, 1),
             "gvar_n 5\nbtag 1 vel 1 0.0 0.0\nbtag 2 v 3\n");
    init_case();
    ASSERT_GT(parameters::NUM_VOUTLETBC_NODES, 0);
    ASSERT_EQ(parameters::NUM_ELEMS_WITH_OUTLETBC_VEL, 0);
    SolveRecorder rec;
    solve(var_v(), zero, field);
    for (double b : rec.calls().at(0)) EXPECT_EQ(b, 0.0);
}

// Axisymmetric base flow: v and w hold the axis at zero whatever it held on
// entry; u solves for its axis values.
TEST(VelocityDiffusion, AxisValuesOfTheBaseFlow) {
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 3, 1, 1, 1), "gvar_n 5\nbtag 1 vel 1 1.0 0.5 0.25\n");
    parameters::AXISYMMETRIC = true;
    parameters::WVEL_ACTIVE = true;
    init_case();
    parameters::AXISYMMETRIC = false;
    parameters::WVEL_ACTIVE = false;
    const Fn hat = [](double x, double y) { return 1.0 + x * y; };
    const Fn sentinel = [](double, double) { return 5.0; };
    for (auto make : {var_u, var_v, var_w}) {
        const Var v = make();
        SCOPED_TRACE(v.name);
        const int nmh = v.name[0] == 'u' ? mesh::NMH_U : v.name[0] == 'v' ? mesh::NMH_V : mesh::NMH_W;
        const int off = v.name[0] == 'u' ? mesh::NMH_OFFAXIS_U
                        : v.name[0] == 'v' ? mesh::NMH_OFFAXIS_V : mesh::NMH_OFFAXIS_W;
        ASSERT_LT(off, nmh);
        std::vector<double> h = sample(*v.numbering, *v.number, hat);
        std::vector<double> next = sample(*v.numbering, *v.number, sentinel);
        v.solve(core::View1<const double>(h.data(), *v.number), view(next), 0);
        for (int i = off; i < nmh; ++i) {
            if (v.name[0] == 'u') {
                EXPECT_TRUE(std::isfinite(next[i]));
                EXPECT_NE(next[i], 5.0);
            } else {
                EXPECT_EQ(next[i], 0.0) << i + 1;
            }
        }
    }
}

// Solves of different operator sets on different threads give the results
// of one after the other, and their solve times all reach the accumulator.
TEST(VelocityDiffusion, ConcurrentSolves) {
    start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 1, 2),
             "gvar_n 6\nbtag 1 vel 1 'x*x+y' '1.0-x*y' 0.0\nbtag 2 vel 2 'y' '0.5*x' 0.0\n");
    parameters::WVEL_ACTIVE = true;
    init_case();
    parameters::WVEL_ACTIVE = false;
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    const Fn hat = [](double x, double y) { return std::sin(x + 2.0 * y); };
    const Fn next = [](double x, double y) { return x * x + y; };
    const Var vars[3] = {var_u(), var_v(), var_w()};
    std::vector<double> serial[3], parallel[3];
    for (int c = 0; c < 3; ++c) serial[c] = solve(vars[c], hat, next);
#pragma omp parallel for num_threads(3) schedule(static, 1)
    for (int c = 0; c < 3; ++c) parallel[c] = solve(vars[c], hat, next);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(parallel[c], serial[c]) << vars[c].name;

    // Eight solves that each spend 20 ms in the solver, four at a time.
    sparse_direct::solver_entry = [](std::int64_t*, const int&, const int&, const int&, const int&,
                                     const int& n, const double*, const int*, const int*, int*,
                                     const int&, int*, const int&, double*, double* x, int& error) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < n; ++i) x[i] = 0.0;
        error = 0;
    };
    parameters::TIME_SOLVE_DIFFUSION = 0.0;
#pragma omp parallel for num_threads(4) schedule(static, 1)
    for (int c = 0; c < 8; ++c) solve(vars[c % 3], hat, next);
    sparse_direct::solver_entry = sparse_direct::run_phase;
    EXPECT_GE(parameters::TIME_SOLVE_DIFFUSION, 8 * 0.019);
}

// The velocity solve of a step: components whose operator INIT found equal
// to u's go through the element blocks together with u; each result equals
// its separate solve bit for bit, with and without joining, symmetry sides
// and w included, on one thread and with the element loops on a team.
TEST(VelocityDiffusion, JointSolveEqualsSeparateSolves) {
    struct Case {
        const char* cfg;
        bool w, v_joins, w_joins;
    };
    const Case cases[] = {
        {"btag 1 vel 1 'x*x+y' '1.0-x*y' 0.0\nbtag 2 vel 3\n", false, true, false},
        {"btag 1 vel 1 'x*x+y' '1.0-x*y' '0.5*x'\nbtag 2 vel 2 'y' '0.5*x' 'x'\n", true, true, true},
        {"btag 1 vel 1 'x*x+y' '1.0-x*y' 0.0\nbtag 2 vel 2 'y' '0.5*x' 0.0\nbtag 2 v 1 'x'\n", true, false, true},
        {"btag 1 vel 5\nbtag 2 vel 1 'y' 0.0 0.0\nbtag 3 vel 3\n", false, true, false},
    };
    for (const Case& c : cases) {
        for (int n : {3, 8}) {
            SCOPED_TRACE(std::string(c.cfg) + "N = " + std::to_string(n));
            start_up(rect_mesh(3, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 2),
                     "gvar_n " + std::to_string(n) + "\ngvar_dt 0.01\ngvar_rkv 0.1\n" + c.cfg);
            parameters::WVEL_ACTIVE = c.w;
            init_case();
            parameters::WVEL_ACTIVE = false;
            EXPECT_EQ(element::V_JOINS_U, c.v_joins);
            EXPECT_EQ(element::W_JOINS_U, c.w_joins);
            const Var vars[3] = {var_u(), var_v(), var_w()};
            const int ncomp = c.w ? 3 : 2;
            const Fn hat[3] = {[](double x, double y) { return std::sin(x + 2.0 * y); },
                               [](double x, double y) { return std::cos(3.0 * x - y); },
                               [](double x, double y) { return x * y - 0.25; }};
            const Fn next = [](double x, double y) { return x * x + y; };
            for (bool team : {false, true}) {
                parameters::PARALLEL_ELEMENT_LOOPS = team;
                std::vector<double> in[3], separate[3], joint[3];
                for (int k = 0; k < ncomp; ++k) {
                    in[k] = sample(*vars[k].numbering, *vars[k].number, hat[k]);
                    separate[k] = joint[k] = sample(*vars[k].numbering, *vars[k].number, next);
                    vars[k].solve(core::View1<const double>(in[k].data(), *vars[k].number), view(separate[k]), 0);
                }
                auto cview = [&](int k) {
                    return k < ncomp ? core::View1<const double>(in[k].data(), *vars[k].number)
                                     : core::View1<const double>();
                };
                auto jview = [&](int k) { return k < ncomp ? view(joint[k]) : core::View1<double>(); };
                ti_diffusion::DIFFUSION_STAT_COND_VELOCITY(cview(0), jview(0), cview(1), jview(1), cview(2), jview(2),
                                                           c.w);
                for (int k = 0; k < ncomp; ++k) EXPECT_EQ(joint[k], separate[k]) << vars[k].name << " team " << team;
            }
        }
    }
}
