// The advection term of the base velocity: exact values for fields that the
// element basis represents, the choice of form and the axis rule, the third
// velocity component, and the assembly (weighted means, threads, periodic
// elements that meet themselves).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "advpres/advpres_support.hpp"
#include "core/parameters.hpp"
#include "core/constants.hpp"
#include "core/team_copies.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_advect_assembly.hpp"
#include "timeint/ti_vect.hpp"

using namespace advtest;
using ti_advection::ADVECTION_RHS_2D;
using ti_advection::ADVECTION_RHS_2D_W;

namespace {

// 2 x 2 straight-sided quadrilaterals of [0,1] x [0.5,1.5] whose middle
// vertex is moved off the grid, every side a Dirichlet wall.
void distorted_square(int n) {
    Rect r;
    r.y0 = 0.5;
    r.y1 = 1.5;
    r.tags = {1, 1, 1, 1};
    r.move = [](const Point& p) {
        if (std::fabs(p.x - 0.5) < 1e-12 && std::fabs(p.y - 1.0) < 1e-12) return Point{0.57, 0.93};
        return p;
    };
    start_up(rect_mesh(r), "gvar_n " + std::to_string(n) + "\nbtag 1 vel 1 0.0 0.0\n");
    prepare_operators();
}

struct Velocity {
    Field u, v;
    Gradients grad;
};

struct Result2 {
    core::Array<double, 1> du, dv;
};

Result2 run_2d(const Velocity& f) {
    set_gradients(f.grad);
    const auto u = nodal('u', f.u);
    const auto v = nodal('v', f.v);
    Result2 r{core::Array<double, 1>(mesh::NUMBER_U), core::Array<double, 1>(mesh::NUMBER_V)};
    ADVECTION_RHS_2D(u.view(), v.view(), r.du.view(), r.dv.view());
    return r;
}

// The advection term of nodal u and v with serial or parallel element
// loops on a team of `threads`.
Result2 advect_on(const core::Array<double, 1>& u, const core::Array<double, 1>& v, bool parallel, int threads) {
    parameters::PARALLEL_ELEMENT_LOOPS = parallel;
    parameters::NUM_THREADS = threads;
    Result2 r{core::Array<double, 1>(mesh::NUMBER_U), core::Array<double, 1>(mesh::NUMBER_V)};
    ADVECTION_RHS_2D(u.view(), v.view(), r.du.view(), r.dv.view());
    return r;
}

double max_err(const core::Array<double, 1>& got, char var, const Field& exact) {
    return max_abs_diff(got, nodal(var, exact));
}

const Field zero = [](const Point&) { return 0.0; };

} // namespace

// Divergence-free fields of the element space with matching gradient arrays:
// every planar form gives -(u.grad)u exactly, with every derivative method.
TEST(Advection2D, ExactPlanarFieldsInEveryForm) {
    struct Case {
        const char* name;
        Velocity vel;
        Field nx, ny;
    };
    const Case cases[] = {
        {"rotation",
         {[](const Point& p) { return -p.y; }, [](const Point& p) { return p.x; },
          {zero, [](const Point&) { return -1.0; }, [](const Point&) { return 1.0; }, zero}},
         [](const Point& p) { return p.x; },
         [](const Point& p) { return p.y; }},
        {"strain",
         {[](const Point& p) { return p.x; }, [](const Point& p) { return -p.y; },
          {[](const Point&) { return 1.0; }, zero, zero, [](const Point&) { return -1.0; }}},
         [](const Point& p) { return -p.x; },
         [](const Point& p) { return -p.y; }},
        {"uniform",
         {[](const Point&) { return 0.7; }, [](const Point&) { return -0.3; }, {zero, zero, zero, zero}},
         zero,
         zero},
    };
    for (int method : {1, 2, 3}) {
        distorted_square(4);
        prepare_operators(method);
        for (const auto& c : cases)
            for (int form : {1, 2, 3}) {
                parameters::ADVECTION_FORM = form;
                const Result2 r = run_2d(c.vel);
                EXPECT_LT(max_err(r.du, 'u', c.nx), 1e-12) << c.name << " form " << form << " method " << method;
                EXPECT_LT(max_err(r.dv, 'v', c.ny), 1e-12) << c.name << " form " << form << " method " << method;
            }
    }
}

// A uniform velocity off the axis: the convective form gives 0, the
// skew-symmetric form -0.5 u v / y and -0.5 v^2 / y.
TEST(Advection2D, UniformVelocityInAxisymmetricForms) {
    distorted_square(5);
    parameters::AXISYMMETRIC = true;
    const double a = 0.7, b = -0.3;
    const Velocity vel{[&](const Point&) { return a; }, [&](const Point&) { return b; }, {zero, zero, zero, zero}};
    for (int form : {1, 2}) {
        parameters::ADVECTION_FORM = form;
        const Result2 r = run_2d(vel);
        EXPECT_EQ(max_abs(r.du), 0.0) << form;
        EXPECT_EQ(max_abs(r.dv), 0.0) << form;
    }
    parameters::ADVECTION_FORM = 3;
    const Result2 r = run_2d(vel);
    EXPECT_LT(max_err(r.du, 'u', [&](const Point& p) { return -0.5 * a * b / p.y; }), 1e-12);
    EXPECT_LT(max_err(r.dv, 'v', [&](const Point& p) { return -0.5 * b * b / p.y; }), 1e-12);
    parameters::AXISYMMETRIC = false;
}

// The form chosen for each ADVECTION_FORM, planar and axisymmetric: with zero
// gradient arrays and u = x, v = y the convective form gives 0, the rotational
// -grad(|u|^2)/2 = -(x, y), the skew-symmetric -div(u u)/2 = -1.5 (x, y) and
// with the axisymmetric terms -2 (x, y).
TEST(Advection2D, FormSelection) {
    distorted_square(4);
    struct Case {
        int form;
        bool axi;
        double factor;
    };
    const Case cases[] = {{1, false, 0.0}, {1, true, 0.0},  {2, false, -1.0}, {2, true, 0.0},
                          {3, false, -1.5}, {3, true, -2.0}, {0, false, -1.5}, {0, true, -2.0},
                          {4, false, -1.5}, {4, true, -2.0}, {-7, false, -1.5}};
    const Velocity vel{[](const Point& p) { return p.x; }, [](const Point& p) { return p.y; },
                       {zero, zero, zero, zero}};
    for (const auto& c : cases) {
        parameters::ADVECTION_FORM = c.form;
        parameters::AXISYMMETRIC = c.axi;
        const Result2 r = run_2d(vel);
        EXPECT_LT(max_err(r.du, 'u', [&](const Point& p) { return c.factor * p.x; }), 1e-12)
            << c.form << " " << c.axi;
        EXPECT_LT(max_err(r.dv, 'v', [&](const Point& p) { return c.factor * p.y; }), 1e-12)
            << c.form << " " << c.axi;
    }
    parameters::AXISYMMETRIC = false;
    parameters::ADVECTION_FORM = 3;
}

// The axis rule of the element terms: a node just above the axis radius
// (1e-11 of the mesh's largest radius, here 1.5) gets the 1/r terms, one at
// it, at 0 or below it does not.
TEST(Advection2D, AxisTolerance) {
    distorted_square(4);
    parameters::AXISYMMETRIC = true;
    parameters::ADVECTION_FORM = 3;
    const int n = mesh::NPEREL;
    const double a = 0.7, b = -0.3, c = 0.4;
    std::vector<double> u(n, a), v(n, b), w(n, c), nx(n), ny(n), nz(n);
    ti_vect::DUDX_EL3.fill(0.0);
    ti_vect::DUDY_EL3.fill(0.0);
    ti_vect::DVDX_EL3.fill(0.0);
    ti_vect::DVDY_EL3.fill(0.0);
    ti_vect::DWDX_EL3.fill(0.0);
    ti_vect::DWDY_EL3.fill(0.0);
    const double saved = mesh::LOCAL_Y(1);
    struct Case {
        double y;
        bool terms;
    };
    EXPECT_EQ(mesh::AXIS_RADIUS, core::SP_1EM11 * 1.5);
    const double axis = mesh::AXIS_RADIUS;
    const Case cases[] = {{std::nextafter(axis, 1.0), true}, {axis, false}, {0.0, false}, {-0.25, false}};
    for (const auto& cs : cases) {
        mesh::LOCAL_Y(1) = cs.y;
        ti_advection::MAKE_LOCAL_ACCEL_VECT_2D(1, u, v, nx, ny);
        const double ex = cs.terms ? -0.5 * a * b / cs.y : 0.0, ey = cs.terms ? -0.5 * b * b / cs.y : 0.0;
        EXPECT_NEAR(nx[0], ex, 1e-12 + 1e-14 * std::fabs(ex)) << cs.y;
        EXPECT_NEAR(ny[0], ey, 1e-12 + 1e-14 * std::fabs(ey)) << cs.y;
        // The same rule with the third component, in both forms with 1/r terms.
        for (int form : {1, 3}) {
            parameters::ADVECTION_FORM = form;
            ti_advection::MAKE_LOCAL_ACCEL_VECT_2D_W(1, u, v, w, nx, ny, nz);
            const double t = cs.terms ? 1.0 / cs.y : 0.0;
            const double e[3] = {form == 1 ? 0.0 : -0.5 * a * b * t,
                                 form == 1 ? c * c * t : -0.5 * (b * b - 2 * c * c) * t,
                                 form == 1 ? -b * c * t : -1.5 * b * c * t};
            const double got[3] = {nx[0], ny[0], nz[0]};
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], e[k], 1e-12 + 1e-14 * std::fabs(e[k])) << cs.y << " form " << form;
        }
        parameters::ADVECTION_FORM = 3;
    }
    mesh::LOCAL_Y(1) = saved;
    parameters::AXISYMMETRIC = false;
}

// Results do not depend on what the output arrays held.
TEST(Advection2D, OutputContentIsIrrelevant) {
    distorted_square(4);
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    const Velocity vel{[](const Point& p) { return std::sin(p.x) * p.y; },
                       [](const Point& p) { return std::cos(p.y + p.x); },
                       {[](const Point& p) { return std::cos(p.x) * p.y; },
                        [](const Point& p) { return std::sin(p.x); },
                        [](const Point& p) { return -std::sin(p.y + p.x); },
                        [](const Point& p) { return -std::sin(p.y + p.x); }}};
    for (int form : {1, 2, 3}) {
        parameters::ADVECTION_FORM = form;
        const Result2 clean = run_2d(vel);
        const auto u = nodal('u', vel.u), v = nodal('v', vel.v);
        core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V);
        du.fill(std::numeric_limits<double>::quiet_NaN());
        dv.fill(-std::numeric_limits<double>::infinity());
        ADVECTION_RHS_2D(u.view(), v.view(), du.view(), dv.view());
        for (long i = 1; i <= du.size(); ++i) EXPECT_EQ(du(i), clean.du(i));
        for (long i = 1; i <= dv.size(); ++i) EXPECT_EQ(dv(i), clean.dv(i));
    }
    parameters::ADVECTION_FORM = 3;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
}

// A degree of freedom shared by elements gets the WE-weighted mean of the
// element values; one thread equals the serial loop bit for bit, several
// threads (also more threads than elements) agree to rounding.
TEST(Advection2D, AssemblyMeansAndThreads) {
    distorted_square(5);
    parameters::ADVECTION_FORM = 1;
    // Convective form with u = 1, v = 0: the element value is -DUDX_EL3 and
    // -DVDX_EL3, which differ between the elements at a shared node.
    const Velocity vel{[](const Point&) { return 1.0; }, zero, {zero, zero, zero, zero}};
    set_gradients({});
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        ti_vect::DUDX_EL3(i) = std::sin(0.37 * i);
        ti_vect::DVDX_EL3(i) = std::cos(1.3 * i);
    }
    const auto u = nodal('u', vel.u), v = nodal('v', vel.v);
    auto run = [&](bool parallel, int threads) { return advect_on(u, v, parallel, threads); };
    const Result2 serial = run(false, 4);
    const auto mu = weighted_mean('u', [](int e, int j) { return -ti_vect::DUDX_EL3((e - 1) * mesh::NPEREL + j); });
    const auto mv = weighted_mean('v', [](int e, int j) { return -ti_vect::DVDX_EL3((e - 1) * mesh::NPEREL + j); });
    for (int g = 1; g <= mesh::NUMBER_U; ++g) EXPECT_NEAR(serial.du(g), mu[g], 1e-14);
    for (int g = 1; g <= mesh::NUMBER_V; ++g) EXPECT_NEAR(serial.dv(g), mv[g], 1e-14);

    const Result2 one = run(true, 1);
    for (int g = 1; g <= mesh::NUMBER_U; ++g) EXPECT_EQ(one.du(g), serial.du(g));
    for (int g = 1; g <= mesh::NUMBER_V; ++g) EXPECT_EQ(one.dv(g), serial.dv(g));
    for (int threads : {2, 3, 4, 9}) {
        const Result2 par = run(true, threads);
        EXPECT_LT(max_abs_diff(par.du, serial.du), 1e-15) << threads;
        EXPECT_LT(max_abs_diff(par.dv, serial.dv), 1e-15) << threads;
    }
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::ADVECTION_FORM = 3;
}

// Elements of unequal cost (rectangles beside elements bent by a moved
// vertex) cut into unequal blocks: each team still agrees with the serial
// loop to rounding, and gives the same bits at every call.
TEST(Advection2D, TeamsOfUnequalBlocksAgreeWithTheSerialLoop) {
    Rect r;
    r.nx = 4;
    r.y0 = 0.5;
    r.y1 = 1.5;
    r.tags = {1, 1, 1, 1};
    r.move = [](const Point& p) {
        if (std::fabs(p.x - 0.25) < 1e-12 && std::fabs(p.y - 1.0) < 1e-12) return Point{0.31, 0.95};
        return p;
    };
    start_up(rect_mesh(r), "gvar_n 6\nbtag 1 vel 1 0.0 0.0\n");
    prepare_operators();
    parameters::ADVECTION_FORM = 1;
    const Velocity vel{[](const Point& p) { return 1.0 + p.x * p.y; }, [](const Point& p) { return p.x - p.y; },
                       {zero, zero, zero, zero}};
    set_gradients({});
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        ti_vect::DUDX_EL3(i) = std::sin(0.37 * i);
        ti_vect::DUDY_EL3(i) = std::cos(0.11 * i);
        ti_vect::DVDX_EL3(i) = std::cos(1.3 * i);
        ti_vect::DVDY_EL3(i) = std::sin(0.7 * i);
    }
    const auto u = nodal('u', vel.u), v = nodal('v', vel.v);
    const Result2 serial = advect_on(u, v, false, 1);
    bool unequal = false;
    for (int threads : {2, 3, 4, 7}) {
        const auto blocks = ti_advection::assembly::element_blocks(threads);
        ASSERT_NE(blocks, nullptr);
        for (int t = 0; t < threads; ++t) {
            int first = 0, count = 0;
            core::element_block(mesh::NELEM, threads, t, first, count);
            unequal = unequal || (*blocks)[static_cast<size_t>(t)] != first;
        }
        const Result2 par = advect_on(u, v, true, threads);
        EXPECT_LT(max_abs_diff(par.du, serial.du), 1e-15) << threads;
        EXPECT_LT(max_abs_diff(par.dv, serial.dv), 1e-15) << threads;
        const Result2 again = advect_on(u, v, true, threads);
        for (long i = 1; i <= par.du.size(); ++i) EXPECT_EQ(again.du(i), par.du(i)) << threads;
        for (long i = 1; i <= par.dv.size(); ++i) EXPECT_EQ(again.dv(i), par.dv(i)) << threads;
    }
    EXPECT_TRUE(unequal) << "the mesh's elements should cost unequally";
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::ADVECTION_FORM = 3;
}

// A numbering changed in place after a team has assembled through it (the
// storage kept) is assembled through its new entries, on that call and the
// next: the team's result equals the serial one for the new numbering.
TEST(Advection2D, AssemblyFollowsANumberingChangedInPlace) {
    distorted_square(5);
    parameters::ADVECTION_FORM = 1;
    set_gradients({});
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        ti_vect::DUDX_EL3(i) = std::sin(0.37 * i);
        ti_vect::DVDX_EL3(i) = std::cos(1.3 * i);
    }
    const Velocity vel{[](const Point&) { return 1.0; }, zero, {zero, zero, zero, zero}};
    const auto u = nodal('u', vel.u), v = nodal('v', vel.v);
    auto run = [&](bool parallel, int threads) { return advect_on(u, v, parallel, threads); };
    for (int threads : {3, 4}) run(true, threads);
    // The shared (boundary) dofs of u numbered backwards, in the same storage.
    const int* storage = mesh::GLOBAL_NUMBER_U.data();
    const int nb = mesh::NBNDRY_U;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            if (int& g = mesh::GLOBAL_NUMBER_U(j, e); g <= nb) g = nb + 1 - g;
    ASSERT_EQ(mesh::GLOBAL_NUMBER_U.data(), storage);
    const Result2 serial = run(false, 1);
    for (int call = 0; call < 2; ++call)
        for (int threads : {3, 4}) {
            const Result2 par = run(true, threads);
            EXPECT_LT(max_abs_diff(par.du, serial.du), 1e-15) << threads << " call " << call;
            EXPECT_LT(max_abs_diff(par.dv, serial.dv), 1e-15) << threads << " call " << call;
        }
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            if (int& g = mesh::GLOBAL_NUMBER_U(j, e); g <= nb) g = nb + 1 - g;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::ADVECTION_FORM = 3;
}

// The step that follows the assembly entry by entry (ADV := F + g, the
// history sums) sees every entry of u and v once, already final, on every
// team; and the gradients the advection forms on the way are those of the
// gathered field: exact for a linear one.
TEST(Advection2D, EntryStepsSeeEveryFinalEntryOnceAndGradientsComeAlong) {
    distorted_square(5);
    parameters::ADVECTION_FORM = 1;
    const Velocity vel{[](const Point& p) { return 2.0 * p.x + 3.0 * p.y; },
                       [](const Point& p) { return -p.x + 0.5 * p.y; }, {zero, zero, zero, zero}};
    const auto u = nodal('u', vel.u), v = nodal('v', vel.v);
    struct Seen {
        std::vector<int> count[2];
        std::vector<double> value[2];
        const core::Array<double, 1>* result[2];
        static void run(const void* context, std::size_t k, long first, long last) {
            Seen& s = *const_cast<Seen*>(static_cast<const Seen*>(context));
            for (long i = first; i <= last; ++i) {
                ++s.count[k][static_cast<std::size_t>(i)];
                s.value[k][static_cast<std::size_t>(i)] = (*s.result[k])(i);
            }
        }
    };
    for (const int threads : {1, 2, 3, 4, 9}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        parameters::NUM_THREADS = threads;
        core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V);
        Seen seen;
        seen.result[0] = &du;
        seen.result[1] = &dv;
        for (int k = 0; k < 2; ++k) {
            const long n = (k == 0 ? mesh::NUMBER_U : mesh::NUMBER_V) + 1;
            seen.count[k].assign(static_cast<std::size_t>(n), 0);
            seen.value[k].assign(static_cast<std::size_t>(n), 0.0);
        }
        set_gradients({});
        ADVECTION_RHS_2D(u.view(), v.view(), du.view(), dv.view(), {&Seen::run, &seen}, true);
        for (int k = 0; k < 2; ++k) {
            const core::Array<double, 1>& r = k == 0 ? du : dv;
            for (long i = 1; i <= r.size(); ++i) {
                ASSERT_EQ(seen.count[k][static_cast<std::size_t>(i)], 1) << "result " << k << " entry " << i;
                EXPECT_EQ(seen.value[k][static_cast<std::size_t>(i)], r(i)) << "result " << k << " entry " << i;
            }
        }
        double worst = 0.0;
        for (long i = 1; i <= mesh::NEL_NODES; ++i)
            worst = std::max({worst, std::fabs(ti_vect::DUDX_EL3(i) - 2.0), std::fabs(ti_vect::DUDY_EL3(i) - 3.0),
                              std::fabs(ti_vect::DVDX_EL3(i) + 1.0), std::fabs(ti_vect::DVDY_EL3(i) - 0.5)});
        EXPECT_LT(worst, 1e-11);
    }
    parameters::NUM_THREADS = 1;
    parameters::ADVECTION_FORM = 3;
}

// A mesh one element wide in a periodic direction: each element carries the
// periodic dofs at two of its nodes, and both contributions count, so a
// constant element value comes back unchanged and the mean matches the
// independent one.
TEST(Advection2D, ElementThatMeetsItselfAcrossAPeriodicBoundary) {
    Rect r;
    r.nx = 1;
    r.ny = 3;
    r.tags = {1, 2, 1, 3};
    start_up(rect_mesh(r),
             "gvar_n 4\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 3 vel 4\nbtag 2 p 4\nbtag 3 p 4\n");
    prepare_operators();
    // Left and right sides of every element share their dofs.
    const int e = 2;
    const int n = parameters::N;
    int shared = 0;
    for (int j = 1; j <= mesh::NPEREL; ++j)
        for (int k = j + 1; k <= mesh::NPEREL; ++k)
            if (mesh::GLOBAL_NUMBER_U(j, e) == mesh::GLOBAL_NUMBER_U(k, e)) ++shared;
    ASSERT_EQ(shared, n);

    parameters::ADVECTION_FORM = 1;
    set_gradients({[](const Point&) { return -2.5; }, zero, [](const Point&) { return 4.0; }, zero});
    const Velocity unit{[](const Point&) { return 1.0; }, zero, {}};
    const auto u = nodal('u', unit.u), v = nodal('v', unit.v);
    for (bool parallel : {false, true}) {
        parameters::PARALLEL_ELEMENT_LOOPS = parallel;
        parameters::NUM_THREADS = 2;
        core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V);
        ADVECTION_RHS_2D(u.view(), v.view(), du.view(), dv.view());
        for (int g = 1; g <= mesh::NUMBER_U; ++g) EXPECT_NEAR(du(g), 2.5, 1e-14) << g;
        for (int g = 1; g <= mesh::NUMBER_V; ++g) EXPECT_NEAR(dv(g), -4.0, 1e-14) << g;
    }
    for (long i = 1; i <= mesh::NEL_NODES; ++i) ti_vect::DUDX_EL3(i) = std::sin(0.37 * i);
    core::Array<double, 1> du(mesh::NUMBER_U), dv(mesh::NUMBER_V);
    ADVECTION_RHS_2D(u.view(), v.view(), du.view(), dv.view());
    const auto mu = weighted_mean('u', [](int el, int j) { return -ti_vect::DUDX_EL3((el - 1) * mesh::NPEREL + j); });
    for (int g = 1; g <= mesh::NUMBER_U; ++g) EXPECT_NEAR(du(g), mu[g], 1e-14) << g;
    parameters::ADVECTION_FORM = 3;
    parameters::PARALLEL_ELEMENT_LOOPS = true;
}

// ---- third velocity component ------------------------------------------------------------

namespace {

struct Result3 {
    core::Array<double, 1> du, dv, dw;
};

Result3 run_2d_w(const Field& fu, const Field& fv, const Field& fw, const Gradients& g) {
    set_gradients(g);
    const auto u = nodal('u', fu), v = nodal('v', fv), w = nodal('w', fw);
    Result3 r{core::Array<double, 1>(mesh::NUMBER_U), core::Array<double, 1>(mesh::NUMBER_V),
              core::Array<double, 1>(mesh::NUMBER_W)};
    ADVECTION_RHS_2D_W(u.view(), v.view(), w.view(), r.du.view(), r.dv.view(), r.dw.view());
    return r;
}

} // namespace

// Solid-body swirl about the axis: (0, Omega^2 r, 0) off the axis and 0 on it,
// in every form.
TEST(Advection2DW, AxisymmetricSolidBodySwirl) {
    Rect r;
    r.x1 = 2.0;
    r.y0 = 0.0;
    r.y1 = 1.0;
    r.nx = 2;
    r.ny = 2;
    r.tags = {1, 2, 3, 2};
    start_up(rect_mesh(r), "gvar_n 5\nbtag 1 v 1 0.0\nbtag 3 vel 1 0.0 0.0 '2.5*y'\n");
    prepare_operators();
    parameters::AXISYMMETRIC = true;
    const double omega = 2.5;
    for (int form : {0, 1, 2, 3, 4}) {
        parameters::ADVECTION_FORM = form;
        const Result3 res = run_2d_w(zero, zero, [&](const Point& p) { return omega * p.y; },
                                     {zero, zero, zero, zero, zero, [&](const Point&) { return omega; }});
        EXPECT_LT(max_abs(res.du), 1e-13) << form;
        EXPECT_LT(max_err(res.dv, 'v', [&](const Point& p) { return p.y > 1e-11 ? omega * omega * p.y : 0.0; }), 1e-12)
            << form;
        EXPECT_LT(max_abs(res.dw), 1e-13) << form;
        for (int g = 1; g <= mesh::NUMBER_V; ++g)
            if (dof_position('v', g).y == 0.0) { EXPECT_EQ(res.dv(g), 0.0) << form; }
    }
    parameters::AXISYMMETRIC = false;
    parameters::ADVECTION_FORM = 3;
}

// Planar: u = 1, v = 0, w = x gives (0, 0, -1) in every form; with w = 0 the
// u and v results are those of the term without w and the w result is 0.
TEST(Advection2DW, PlanarFields) {
    distorted_square(4);
    const Field one = [](const Point&) { return 1.0; };
    for (int form : {1, 2, 3}) {
        parameters::ADVECTION_FORM = form;
        const Result3 res = run_2d_w(one, zero, [](const Point& p) { return p.x; },
                                     {zero, zero, zero, zero, one, zero});
        EXPECT_LT(max_abs(res.du), 1e-12) << form;
        EXPECT_LT(max_abs(res.dv), 1e-12) << form;
        EXPECT_LT(max_err(res.dw, 'w', [](const Point&) { return -1.0; }), 1e-12) << form;
    }
    const Velocity vel{[](const Point& p) { return std::sin(p.x) * p.y; },
                       [](const Point& p) { return std::cos(p.y + p.x); },
                       {[](const Point& p) { return std::cos(p.x) * p.y; },
                        [](const Point& p) { return std::sin(p.x); },
                        [](const Point& p) { return -std::sin(p.y + p.x); },
                        [](const Point& p) { return -std::sin(p.y + p.x); }}};
    for (bool axi : {false, true})
        for (int form : {1, 2, 3}) {
            parameters::AXISYMMETRIC = axi;
            parameters::ADVECTION_FORM = form;
            const Result2 two = run_2d(vel);
            Gradients g = vel.grad;
            g.wx = zero;
            g.wy = zero;
            const Result3 three = run_2d_w(vel.u, vel.v, zero, g);
            EXPECT_LT(max_abs_diff(three.du, two.du), 1e-14) << form << axi;
            EXPECT_LT(max_abs_diff(three.dv, two.dv), 1e-14) << form << axi;
            EXPECT_EQ(max_abs(three.dw), 0.0) << form << axi;
        }
    parameters::AXISYMMETRIC = false;
    parameters::ADVECTION_FORM = 3;
}

// The three-component assembly: serial and one thread agree bit for bit,
// several threads to rounding; output content is irrelevant.
TEST(Advection2DW, AssemblyThreadsAndOutputs) {
    distorted_square(5);
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        ti_vect::DUDX_EL3(i) = std::sin(0.37 * i);
        ti_vect::DUDY_EL3(i) = std::cos(0.2 * i);
        ti_vect::DVDX_EL3(i) = std::cos(1.3 * i);
        ti_vect::DVDY_EL3(i) = std::sin(0.1 * i);
        ti_vect::DWDX_EL3(i) = std::sin(0.77 * i);
        ti_vect::DWDY_EL3(i) = std::cos(0.57 * i);
    }
    const auto u = nodal('u', [](const Point& p) { return p.x * p.y; });
    const auto v = nodal('v', [](const Point& p) { return 1.0 - p.x; });
    const auto w = nodal('w', [](const Point& p) { return p.y * p.y; });
    for (int form : {1, 2, 3}) {
        parameters::ADVECTION_FORM = form;
        auto run = [&](bool parallel, int threads, double fill) {
            parameters::PARALLEL_ELEMENT_LOOPS = parallel;
            parameters::NUM_THREADS = threads;
            Result3 r{core::Array<double, 1>(mesh::NUMBER_U), core::Array<double, 1>(mesh::NUMBER_V),
                      core::Array<double, 1>(mesh::NUMBER_W)};
            r.du.fill(fill);
            r.dv.fill(fill);
            r.dw.fill(fill);
            ADVECTION_RHS_2D_W(u.view(), v.view(), w.view(), r.du.view(), r.dv.view(), r.dw.view());
            return r;
        };
        const Result3 serial = run(false, 1, 0.0);
        const Result3 one = run(true, 1, std::numeric_limits<double>::quiet_NaN());
        for (int g = 1; g <= mesh::NUMBER_U; ++g) EXPECT_EQ(one.du(g), serial.du(g));
        for (int g = 1; g <= mesh::NUMBER_V; ++g) EXPECT_EQ(one.dv(g), serial.dv(g));
        for (int g = 1; g <= mesh::NUMBER_W; ++g) EXPECT_EQ(one.dw(g), serial.dw(g));
        const Result3 many = run(true, 6, 1e300);
        EXPECT_LT(max_abs_diff(many.du, serial.du), 1e-13);
        EXPECT_LT(max_abs_diff(many.dv, serial.dv), 1e-13);
        EXPECT_LT(max_abs_diff(many.dw, serial.dw), 1e-13);
        if (form == 1) {
            // Convective: element values straight from the gradient arrays.
            const auto mw = weighted_mean('w', [&](int e, int j) {
                const long i = (e - 1) * mesh::NPEREL + j;
                return -(u(mesh::GLOBAL_NUMBER_U(j, e)) * ti_vect::DWDX_EL3(i) +
                         v(mesh::GLOBAL_NUMBER_V(j, e)) * ti_vect::DWDY_EL3(i));
            });
            for (int g = 1; g <= mesh::NUMBER_W; ++g) EXPECT_NEAR(serial.dw(g), mw[g], 1e-13);
        }
    }
    parameters::PARALLEL_ELEMENT_LOOPS = true;
    parameters::ADVECTION_FORM = 3;
}
