// The iterative path of hexahedral runs against the direct one: the same
// cases stepped by both give the same fields to 1e-9 of their size at the
// tight tolerances (kTight), across
// the boundary conditions, orders, the scalar, a change of the time step
// mid-run and the pressure with and without a fixed level; INIT says which
// path it took and why; an exact 3D flow converges spectrally on a bent
// mesh on the iterative path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/geometry3d.hpp"
#include "operators/element.hpp"
#include "operators/hex_solve.hpp"
#include "operators/spatial_derivs.hpp"
#include "step3d/step3d_support.hpp"
#include "timeint/time_int.hpp"

namespace {

using namespace step3d_test;

struct Fields {
    std::vector<double> u, v, w, p, s;
    int velocity_numberings = 0;  // distinct numberings of the velocity systems
};

std::vector<double> copy_of(const core::Array<double, 1>& a) {
    return a.is_allocated() ? std::vector<double>(a.data(), a.data() + a.size()) : std::vector<double>{};
}

// max |a - b| / max |b|.
double relative_difference(const std::vector<double>& a, const std::vector<double>& b) {
    EXPECT_EQ(a.size(), b.size());
    double d = 0.0, m = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        d = std::max(d, std::fabs(a[i] - b[i]));
        m = std::max(m, std::fabs(b[i]));
    }
    return m > 0.0 ? d / m : d;
}

// The tolerances at which the iterative path gives the direct path's
// fields to 1e-9 of their size.
const std::string kTight = "gvar_ptol 2e-11\ngvar_vtol 1e-14\n";

struct PathCase {
    const char* name;
    std::string mesh, cfg;
    int order = 3;
    double pgrad_x = 0.0;
    int steps = 20;
    double new_dt = 0.0;  // > 0: after half the steps DT changes to it
    // The distinct numberings the iterative path's velocity systems need:
    // components with the same dofs and fixed rows share one.
    int velocity_numberings = 1;
};

// The case stepped on one path (the iterative at the tight tolerances) on
// a team of `team` threads (set after the case's reset, which starts every
// case on one); the INIT output in init_text.
Fields run(const PathCase& pc, bool iterative, std::string* init_text = nullptr, int team = 1) {
    Case c(pc.mesh, pc.cfg + (iterative ? "gvar_solve3d iterative\n" + kTight : "gvar_solve3d direct\n"));
    parameters::NUM_THREADS = team;
    parameters::ORDER_VELOCITY = pc.order;
    parameters::ORDER_PRESSURE = pc.order - 1;
    parameters::ORDER_SCALAR = pc.order;
    parameters::PGRAD_X = pc.pgrad_x;
    c.init();
    if (init_text) *init_text = c.init_output;
    EXPECT_EQ(hex_solve::ACTIVE(), iterative) << pc.name;
    if (pc.new_dt > 0.0) {
        step3(pc.steps / 2);
        parameters::DT = pc.new_dt;
        testing::internal::CaptureStdout();
        ti_initialization::REBUILD_CHANGED_OPERATORS();
        testing::internal::GetCapturedStdout();
        step3(pc.steps - pc.steps / 2);
    } else {
        step3(pc.steps);
    }
    Fields f{copy_of(ti_vect::U_G3), copy_of(ti_vect::V_G3), copy_of(ti_vect::W_G3), copy_of(ti_vect::P_G),
             parameters::SCALAR_ACTIVE ? copy_of(ti_vect::S_G3) : std::vector<double>{},
             hex_solve::velocity_numberings()};
    return f;
}

// A box bent out of its planes: no element keeps parallel faces.
P3 skew(const P3& p) {
    return {p[0] + 0.06 * std::sin(2.0 * p[1] + p[2]), p[1] + 0.05 * std::sin(1.3 * p[0]) * std::cos(p[2]),
            p[2] + 0.04 * std::cos(p[0] + p[1])};
}

const std::string kDisturbed = "gvar_init_field '1-y*y' '0.01*sin(x)*(1-y*y)*(1-y*y)' '0.01*cos(x)*cos(3*z)*(1-y*y)'\n";

std::vector<PathCase> cases() {
    std::vector<PathCase> v;
    // Periodic in x, walls in y, symmetry planes in z, driven by PGRAD: the
    // pressure without a fixed level.
    v.push_back({"periodic_symmetry", box(3, 2, 2, {0, -1, 0}, {6.283185307179586, 1, 3.141592653589793}, {3, 4, 2, 2, 5, 5}).text(),
                 "gvar_n 5\ngvar_rkv 100\ngvar_dt 0.002\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 4\nbtag 3 p 4\n"
                 "btag 4 vel 4\nbtag 4 p 4\nbtag 5 vel 5\n" + kDisturbed,
                 3, 0.02});
    // w holds its rows on the symmetry planes, u and v do not.
    v.back().velocity_numberings = 2;
    // Inflow, outflow with a fixed pressure, walls, Dirichlet z faces; second order.
    v.push_back({"inflow_outflow_order2", box(3, 2, 1, {0, -1, 0}, {4, 1, 1}, {1, 3, 2, 2, 2, 2}, skew).text(),
                 "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.01\nbtag 1 vel 1 '1-y*y' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
                 "btag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\n" + kDisturbed,
                 2});
    // A lid-driven cavity of bent elements with a scalar, first order.
    v.push_back({"cavity_scalar_order1", box(2, 2, 2, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 2, 1, 1}, skew).text(),
                 "gvar_n 5\ngvar_rkv 50\ngvar_dt 0.005\ngvar_scalar_diff 0.05\nbtag 1 vel 1 0.0 0.0 0.0\n"
                 "btag 2 vel 1 '16*x*x*(1-x)*(1-x)' 0.0 0.0\nbtag 1 s 1 'x'\nbtag 2 s 1 'x'\n"
                 "gvar_init_scalar_field 'x+0.1*y*z'\n",
                 1});
    // The periodic box again with a change of the time step half way.
    PathCase dt = v[0];
    dt.name = "periodic_symmetry_new_dt";
    dt.new_dt = 0.0013;
    v.push_back(dt);
    return v;
}

}  // namespace

// Every case starts from the settings of program start (the case's reset
// clears gvar_solve3d too) and gives back the team, the work share and the
// iteration limits it changed, however it ends: a failed assertion leaves
// nothing behind for the next case.
class IterativePath : public testing::Test {
protected:
    void SetUp() override {
        threads_ = parameters::NUM_THREADS;
        work_ = core::MIN_WORK_PER_THREAD;
        pressure_limit_ = hex_solve::PRESSURE_ITERATION_LIMIT;
        helmholtz_limit_ = hex_solve::HELMHOLTZ_ITERATION_LIMIT;
    }
    void TearDown() override {
        parameters::SOLVE3D = 0;
        parameters::PGRAD_X = 0.0;
        parameters::NUM_THREADS = threads_;
        core::MIN_WORK_PER_THREAD = work_;
        hex_solve::PRESSURE_ITERATION_LIMIT = pressure_limit_;
        hex_solve::HELMHOLTZ_ITERATION_LIMIT = helmholtz_limit_;
        hex_solve::RHS_ROUNDING_BOUND = true;
    }

private:
    int threads_ = 1;
    long work_ = 0;
    int pressure_limit_ = 0, helmholtz_limit_ = 0;
};

TEST_F(IterativePath, FieldsAgreeWithTheDirectPathAfterTwentySteps) {
    for (const PathCase& pc : cases()) {
        std::string init_text;
        const Fields d = run(pc, false);
        const Fields i = run(pc, true, &init_text);
        EXPECT_NE(init_text.find("3D solves: iterative (gvar_solve3d iterative)"), std::string::npos) << init_text;
        EXPECT_EQ(init_text.find("Schur complement"), std::string::npos) << pc.name;
        EXPECT_LE(relative_difference(i.u, d.u), 1e-9) << pc.name;
        EXPECT_LE(relative_difference(i.v, d.v), 1e-9) << pc.name;
        EXPECT_LE(relative_difference(i.w, d.w), 1e-9) << pc.name;
        EXPECT_LE(relative_difference(i.p, d.p), 1e-9) << pc.name;
        EXPECT_EQ(i.velocity_numberings, pc.velocity_numberings) << pc.name;
        if (!d.s.empty()) {
            EXPECT_LE(relative_difference(i.s, d.s), 1e-9) << pc.name;
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(hex_solve::counts(k).failures, 0) << pc.name;
    }
}

TEST_F(IterativePath, InitSaysWhichPathItTookAndWhy) {
    const PathCase pc = cases()[0];
    struct Choice {
        const char* statement;
        bool iterative;
        const char* says;
    } choices[] = {{"", false, "3D solves: direct, its factors (about "},
                   {"gvar_solve3d auto\n", false, " nodes (the iterative path from 598 elements at N 5)."},
                   {"gvar_solve3d direct\n", false, "3D solves: direct (gvar_solve3d direct); factors about "},
                   {"gvar_solve3d iterative\n", true, "3D solves: iterative (gvar_solve3d iterative); about "},
                   // The iterative path is as fast per step from 200
                   // elements at N 6, from 200 (6 / N)^6 at other N: 598
                   // at this case's N 5, 6 at N 11, where auto takes it for
                   // these 12 elements though the factors would fit, 18 at
                   // N 9.
                   {"gvar_n 11\n", true,
                    "3D solves: iterative, as fast per step as the direct path from 6 elements at N 11 (12 elements); about "},
                   {"gvar_n 9\ngvar_solve3d auto\n", false, " nodes (the iterative path from 18 elements at N 9)."},
                   {"gvar_n 11\ngvar_solve3d direct\n", false, "3D solves: direct (gvar_solve3d direct); factors about "}};
    for (const Choice& ch : choices) {
        Case c(pc.mesh, pc.cfg + ch.statement);
        c.init();
        EXPECT_EQ(hex_solve::ACTIVE(), ch.iterative) << ch.statement;
        size_t lines = 0;
        for (const std::string& l : lines_of(c.init_output)) lines += l.find("3D solves:") != std::string::npos;
        EXPECT_EQ(lines, 1u) << c.init_output;
        EXPECT_NE(c.init_output.find(ch.says), std::string::npos) << c.init_output;
        // The tolerances in force (the defaults), on the iterative path only.
        const bool tolerances = c.init_output.find("     Iterative solves to relative residuals 1e-08 (pressure, gvar_ptol), "
                                                   "1e-10 (velocity and scalar, gvar_vtol).") != std::string::npos;
        EXPECT_EQ(tolerances, ch.iterative) << c.init_output;
    }
    // Set in the configuration.
    Case c(pc.mesh, pc.cfg + "gvar_solve3d iterative\ngvar_ptol 3e-7\ngvar_vtol '2e-12'\n");
    c.init();
    EXPECT_NE(c.init_output.find("     Iterative solves to relative residuals 3e-07 (pressure, gvar_ptol), 2e-12 (velocity and "
                                 "scalar, gvar_vtol)."),
              std::string::npos)
        << c.init_output;
    EXPECT_EQ(parameters::PRESSURE_TOL, 3e-7);
    EXPECT_EQ(parameters::VISCOUS_TOL, 2e-12);
}

// The iterative path keeps its memory linear in the nodes: no derivative
// operators are stored, even with symmetry planes (whose step reads them
// element by element), nor timed; the derivatives take sum factorisation.
// The direct path of the same case stores them.
TEST_F(IterativePath, StoresNoDerivativeOperators) {
    const PathCase pc = cases()[0];  // symmetry planes at z
    for (bool iterative : {false, true}) {
        Case c(pc.mesh, pc.cfg + (iterative ? "gvar_solve3d iterative\n" : "gvar_solve3d direct\n"));
        c.init();
        ASSERT_EQ(hex_solve::ACTIVE(), iterative);
        ASSERT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
        for (const spatial_derivs::ElementOperators* set :
             {&spatial_derivs::DX_CSR, &spatial_derivs::DY_CSR, &spatial_derivs::DZ_CSR}) {
            EXPECT_EQ(set->is_stored(), !iterative) << (iterative ? "iterative" : "direct");
            EXPECT_TRUE(set->is_allocated());
        }
        if (iterative) {
            EXPECT_EQ(parameters::DERIV_METHOD, 3);
            EXPECT_EQ(c.init_output.find("Testing speed"), std::string::npos) << c.init_output;
            // An element's operator made on demand is the one the direct path
            // stores: its d/dz of z is 1 at every node.
            const mat_ops::CSR_MATRIX& dz = spatial_derivs::DZ_CSR(1);
            for (int row = 1; row <= mesh::NPEREL; ++row) {
                double s = 0.0;
                for (int k = dz.ROWINDEX(row); k < dz.ROWINDEX(row + 1); ++k) s += dz.VAL(k) * mesh::LOCAL_Z(dz.COL(k));
                EXPECT_NEAR(s, 1.0, 1e-10) << row;
            }
        }
    }
}

// Ethier-Steinman flow (a = pi/4, d = pi/2, nu = 1/RKV = 1) in the cube
// [-1,1]^3 of bent hexahedra, the exact velocity on every face.
namespace {
constexpr double ES_A = PI / 4, ES_D = PI / 2;

// Component c (0 u, 1 v, 2 w) as configuration text and as a number: the
// three are one formula with the coordinates turned round.
std::string es_text(int c) {
    const char* xyz[3] = {"x", "y", "z"};
    const std::string X = xyz[c], Y = xyz[(c + 1) % 3], Z = xyz[(c + 2) % 3];
    const std::string A = num(ES_A), D = num(ES_D);
    return "'-" + A + "*(exp(" + A + "*" + X + ")*sin(" + A + "*" + Y + "+" + D + "*" + Z + ")+exp(" + A + "*" + Z +
           ")*cos(" + A + "*" + X + "+" + D + "*" + Y + "))*exp(-" + num(ES_D * ES_D) + "*t)'";
}
double es_value(int c, double x, double y, double z, double t) {
    const double q[3] = {x, y, z};
    const double X = q[c], Y = q[(c + 1) % 3], Z = q[(c + 2) % 3];
    return -ES_A * (std::exp(ES_A * X) * std::sin(ES_A * Y + ES_D * Z) + std::exp(ES_A * Z) * std::cos(ES_A * X + ES_D * Y)) *
           std::exp(-ES_D * ES_D * t);
}
std::string es_pressure_text() {
    const std::string A = num(ES_A), D = num(ES_D);
    auto term = [&](const char* x, const char* y, const char* z) {
        return "2*sin(" + A + "*" + x + "+" + D + "*" + y + ")*cos(" + A + "*" + z + "+" + D + "*" + x + ")*exp(" + A +
               "*(" + y + "+" + z + "))";
    };
    return "'-" + num(ES_A * ES_A / 2) + "*(exp(2*" + A + "*x)+exp(2*" + A + "*y)+exp(2*" + A + "*z)+" +
           term("x", "y", "z") + "+" + term("y", "z", "x") + "+" + term("z", "x", "y") + ")*exp(-" +
           num(2 * ES_D * ES_D) + "*t)'";
}

// The case at n nodes a side and time step dt on the iterative path, with
// the exact pressure at t as well when given (then the first steps have the
// whole history and the chosen order runs from the first step).
std::string es_cfg(int n, double dt, bool with_pressure) {
    const std::string vel = es_text(0) + " " + es_text(1) + " " + es_text(2);
    char dts[32];
    std::snprintf(dts, sizeof dts, "%.17g", dt);
    return "gvar_n " + std::to_string(n) + "\ngvar_rkv 1\ngvar_dt " + dts + "\nbtag 1 vel 1 " + vel +
           "\ngvar_init_field " + es_text(0) + " +++\n" + es_text(1) + " +++\n" + es_text(2) +
           (with_pressure ? " +++\n" + es_pressure_text() : std::string()) +
           "\ngvar_solve3d iterative\n";
}

// Largest error of the three velocity components after `steps` steps.
double es_velocity_error(int n, double dt, int steps, int order, bool with_pressure) {
    Case c(box(2, 2, 2, {-1, -1, -1}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}, skew).text(), es_cfg(n, dt, with_pressure));
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    c.init();
    EXPECT_TRUE(hex_solve::ACTIVE());
    step3(steps);
    const double t = parameters::TIME;
    EXPECT_NEAR(t, steps * dt, 1e-12);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hex_solve::counts(k).failures, 0);
    return velocity_error([&](double x, double y, double z) { return es_value(0, x, y, z, t); },
                          [&](double x, double y, double z) { return es_value(1, x, y, z, t); },
                          [&](double x, double y, double z) { return es_value(2, x, y, z, t); });
}
}  // namespace

// After a short run at a small step the error falls spectrally with N.
TEST_F(IterativePath, ExactThreeDimensionalFlowConvergesSpectrallyOnBentHexahedra) {
    std::vector<double> e;
    for (int n : {4, 6, 8}) e.push_back(es_velocity_error(n, 0.0005, 10, 3, false));
    EXPECT_LT(e[1], e[0] / 10.0) << e[0] << " " << e[1];
    EXPECT_LT(e[2], e[1] / 10.0) << e[1] << " " << e[2];
}

// Ethier-Steinman flow with its exact pressure at the start, at N 8 where
// the space error lies far below the time error: the velocity error at
// t = 0.2 falls with the time step at the order of the scheme, orders 1, 2
// and 3 (measured: 1.33 and 1.12 at order 1, 1.95 and 1.99 at order 2, 2.94
// and 2.88 at order 3; order 1 nears its slope from above).  At the default
// tolerances, as here, the solver's part of the error stays below a
// thousandth of it (measured at order 3, DT 0.0025: 2.2896e-7 against
// 2.2876e-7 at the tight ones; at gvar_ptol 1e-6, gvar_vtol 1e-8 the N 8
// error of the spectral test above grows from 5.49e-8 to 8.11e-8).
TEST_F(IterativePath, ExactThreeDimensionalFlowConvergesAtTheOrderInTime) {
    for (int order : {1, 2, 3}) {
        std::vector<double> e;
        for (double dt : {0.01, 0.005, 0.0025})
            e.push_back(es_velocity_error(8, dt, static_cast<int>(std::lround(0.2 / dt)), order, true));
        for (int k = 0; k + 1 < 3; ++k) {
            const double observed = std::log2(e[k] / e[k + 1]);
            EXPECT_GT(observed, order - 0.2) << "order " << order << ": " << e[k] << " -> " << e[k + 1];
            EXPECT_LT(observed, order + 0.45) << "order " << order << ": " << e[k] << " -> " << e[k + 1];
        }
    }
}

// The same bits on every team: the element loops share out their elements
// and each dof sums its element nodes in one order; the assemblies of the
// step sum each shared entry from its element nodes in element order; the
// vector sums of the iteration are taken in fixed blocks; the multigrid
// cycle works row by row.  Small shares a thread, so that every loop and
// every level of the cycle but the coarsest runs on the team; every case of
// the path (symmetry planes, an outflow, a scalar, a change of DT).
TEST_F(IterativePath, TeamsOfOneThreeAndFourThreadsGiveTheSameBits) {
    core::MIN_WORK_PER_THREAD = 40;
    for (const PathCase& pc : cases()) {
        const Fields one = run(pc, true);
        for (int team_size : {3, 4}) {
            const Fields team = run(pc, true, nullptr, team_size);
            EXPECT_TRUE(one.u == team.u) << pc.name << " u, " << team_size << " threads";
            EXPECT_TRUE(one.v == team.v) << pc.name << " v, " << team_size << " threads";
            EXPECT_TRUE(one.w == team.w) << pc.name << " w, " << team_size << " threads";
            EXPECT_TRUE(one.p == team.p) << pc.name << " p, " << team_size << " threads";
            EXPECT_TRUE(one.s == team.s) << pc.name << " s, " << team_size << " threads";
        }
    }
}

// The same bits on the Ethier-Steinman flow on 3^3 bent hexahedra at N 8,
// on teams of 1, 2 and 4 threads: at the program's own work share (its
// element loops and assemblies on the team, the vectors and the multigrid
// cycle, of some 10,000 rows, on one thread) and at a small one (every
// vector pass and every multigrid level but the coarsest on the team too).
TEST_F(IterativePath, TeamsOfOneTwoAndFourThreadsGiveTheSameBitsOnTheEthierSteinmanFlow) {
    for (long work : {2000L, 40L}) {
        core::MIN_WORK_PER_THREAD = work;
        Fields one;
        for (int team_size : {1, 2, 4}) {
            Case c(box(3, 3, 3, {-1, -1, -1}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}, skew).text(), es_cfg(8, 0.005, true));
            parameters::NUM_THREADS = team_size;
            c.init();
            ASSERT_TRUE(hex_solve::ACTIVE());
            ASSERT_EQ(core::team_for(static_cast<long>(mesh::NEL_NODES)), team_size);
            step3(6);
            Fields f{copy_of(ti_vect::U_G3), copy_of(ti_vect::V_G3), copy_of(ti_vect::W_G3), copy_of(ti_vect::P_G), {}};
            for (int k = 0; k < 2; ++k) EXPECT_EQ(hex_solve::counts(k).failures, 0);
            if (team_size == 1) {
                one = f;
                continue;
            }
            const std::string at = " on " + std::to_string(team_size) + " threads, work share " + std::to_string(work);
            EXPECT_TRUE(one.u == f.u) << "u" << at << " moved by " << relative_difference(f.u, one.u);
            EXPECT_TRUE(one.v == f.v) << "v" << at << " moved by " << relative_difference(f.v, one.v);
            EXPECT_TRUE(one.w == f.w) << "w" << at << " moved by " << relative_difference(f.w, one.w);
            EXPECT_TRUE(one.p == f.p) << "p" << at << " moved by " << relative_difference(f.p, one.p);
        }
    }
}

// s = e^(-3 pi^2 D t) sin(pi x) sin(pi y) sin(pi z) in the unit cube of bent
// hexahedra, D = 0.1, fluid at rest, exact values on the faces: the error
// at t = 0.3 falls with the time step at the scalar's order on the
// iterative path (the lower-order start included).
namespace {
double scalar_error_iterative(int order, double dt) {
    const double D = 0.1;
    const std::string s = "'exp(-" + num(3 * PI * PI * D) + "*t)*sin(" + num(PI) + "*x)*sin(" + num(PI) +
                          "*y)*sin(" + num(PI) + "*z)'";
    char dts[32];
    std::snprintf(dts, sizeof dts, "%.17g", dt);
    Case c(box(2, 2, 2, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text(),
           std::string("gvar_n 8\ngvar_rkv 1\ngvar_scalar_diff 0.1\ngvar_dt ") + dts +
               "\nbtag 1 vel 1 0.0 0.0 0.0\nbtag 1 s 1 " + s + "\ngvar_init_scalar_field " + s +
               "\ngvar_solve3d iterative\n");
    parameters::ORDER_SCALAR = order;
    c.init();
    EXPECT_TRUE(hex_solve::ACTIVE());
    step3(static_cast<int>(std::lround(0.3 / dt)));
    const double t = parameters::TIME;
    return max_error(ti_vect::S_G3, mesh::INDX_S_TO_X, [&](double x, double y, double z) {
        return std::exp(-3 * PI * PI * D * t) * std::sin(PI * x) * std::sin(PI * y) * std::sin(PI * z);
    });
}
}  // namespace

TEST_F(IterativePath, ScalarErrorFallsAtTheOrderOfTheScheme) {
    for (int order : {1, 2, 3}) {
        std::vector<double> e;
        for (double dt : {0.03, 0.015, 0.0075}) e.push_back(scalar_error_iterative(order, dt));
        for (int k = 0; k + 1 < 3; ++k) {
            const double observed = std::log2(e[k] / e[k + 1]);
            EXPECT_GT(observed, order - 0.3) << "order " << order << ": " << e[k] << " -> " << e[k + 1];
        }
    }
}

// The pressure solves of the channel box take at most 15 iterations (10 a
// solve on the mean) and hardly more as the elements or the nodes grow: the
// largest count of a step and the mean per step on 8^3 elements against
// 4^3 (N 4) and at N 7 and 10 against N 4 (4^3) within 1.5 times, or 4
// iterations where the counts are few.  (Measured over 8 steps with the
// p-multigrid: mean 6.0, 5.9, 7.3 and 8.6, largest 7, 7, 9 and 11 on 4^3 at
// N 4, 8^3 at N 4, 4^3 at N 7 and 4^3 at N 10.)
TEST_F(IterativePath, PressureIterationsStayFewAsTheMeshGrows) {
    struct Size {
        int elements, n;
    } sizes[] = {{4, 4}, {8, 4}, {4, 7}, {4, 10}};
    double mean[4] = {};
    long largest[4] = {};
    std::ostringstream table;
    for (int k = 0; k < 4; ++k) {
        const int e = sizes[k].elements;
        const PathCase pc = cases()[0];
        Case c(box(e, e, e, {0, -1, 0}, {2 * PI, 1, PI}, {4, 3, 2, 2, 5, 5}).text(),
               "gvar_n " + std::to_string(sizes[k].n) + pc.cfg.substr(pc.cfg.find('\n')) + "gvar_solve3d iterative\n");
        parameters::PGRAD_X = pc.pgrad_x;
        c.init();
        ASSERT_TRUE(hex_solve::ACTIVE());
        hex_solve::reset_counts();
        step3(8);
        const hex_solve::SolveCounts& p = hex_solve::counts(0);
        ASSERT_EQ(p.solves, 8);
        EXPECT_EQ(p.failures, 0);
        mean[k] = static_cast<double>(p.iterations) / static_cast<double>(p.solves);
        largest[k] = p.largest;
        EXPECT_LE(largest[k], 15) << e << "^3 N " << sizes[k].n;
        EXPECT_LE(mean[k], 10.0) << e << "^3 N " << sizes[k].n;
        table << e << "^3 N " << sizes[k].n << ": mean " << mean[k] << ", largest " << largest[k] << "\n";
    }
    auto within = [](double a, double b) { return a <= std::max(1.5 * b, b + 4.0); };
    for (int k : {1, 2, 3}) {
        EXPECT_TRUE(within(mean[k], mean[0])) << table.str();
        EXPECT_TRUE(within(static_cast<double>(largest[k]), static_cast<double>(largest[0]))) << table.str();
    }
    RecordProperty("table", table.str());
}

// INIT says which preconditioner the pressure took: p-multigrid from 4 nodes
// a side on (the default), Schwarz on elements of 3 (no middle order) or
// where it is asked for on at most 8, the multigrid on larger ones or where
// it is asked for; each converges every solve.
TEST_F(IterativePath, PressurePreconditionerFollowsTheNodesAndTheSetting) {
    struct Row {
        int n;
        hex_solve::PressurePreconditioner asked;
        const char* says;
    } rows[] = {{6, hex_solve::PressurePreconditioner::pmg, "     Pressure: p-multigrid over N 6, 4 and the vertex level"},
                {9, hex_solve::PressurePreconditioner::pmg, "     Pressure: p-multigrid over N 9, 5 and the vertex level"},
                {3, hex_solve::PressurePreconditioner::pmg, "     Pressure: overlapping Schwarz on the extended elements"},
                {6, hex_solve::PressurePreconditioner::schwarz, "     Pressure: overlapping Schwarz on the extended elements"},
                {9, hex_solve::PressurePreconditioner::schwarz, "     Pressure: multigrid on the trilinear sub-grid matrix"},
                {6, hex_solve::PressurePreconditioner::multigrid, "     Pressure: multigrid on the trilinear sub-grid matrix"}};
    const hex_solve::PressurePreconditioner saved = hex_solve::PRESSURE_PRECONDITIONER;
    for (const Row& row : rows) {
        hex_solve::PRESSURE_PRECONDITIONER = row.asked;
        const PathCase pc = cases()[0];
        Case c(box(2, 2, 2, {0, -1, 0}, {2 * PI, 1, PI}, {4, 3, 2, 2, 5, 5}).text(),
               "gvar_n " + std::to_string(row.n) + pc.cfg.substr(pc.cfg.find('\n')) + "gvar_solve3d iterative\n");
        parameters::PGRAD_X = pc.pgrad_x;
        c.init();
        ASSERT_TRUE(hex_solve::ACTIVE());
        EXPECT_NE(c.init_output.find(row.says), std::string::npos) << "N " << row.n << "\n" << c.init_output;
        hex_solve::reset_counts();
        step3(3);
        EXPECT_EQ(hex_solve::counts(0).solves, 3);
        EXPECT_EQ(hex_solve::counts(0).failures, 0) << "N " << row.n;
    }
    hex_solve::PRESSURE_PRECONDITIONER = saved;
}

// A solve that stops at its iteration limit says so, with the residual it
// reached, and is counted in the timing line; the run goes on.
TEST_F(IterativePath, SolvesThatStopAtTheirLimitAreReportedAndCounted) {
    const PathCase pc = cases()[0];
    Case c(pc.mesh, pc.cfg + "gvar_solve3d iterative\n");
    parameters::PGRAD_X = pc.pgrad_x;
    c.init();
    ASSERT_TRUE(hex_solve::ACTIVE());
    hex_solve::PRESSURE_ITERATION_LIMIT = 2;
    hex_solve::reset_counts();
    const std::string out = step3(3);
    size_t warnings = 0;
    for (const std::string& l : lines_of(out))
        if (l.rfind("     WARNING: the pressure solve did not converge (iteration limit) after 2 iterations: residual ", 0) == 0)
            ++warnings;
    EXPECT_EQ(warnings, 3u) << out;
    EXPECT_EQ(hex_solve::counts(0).failures, 3);
    EXPECT_EQ(hex_solve::counts(1).failures, 0);
    const std::vector<std::string> timing = hex_solve::timing_lines();
    ASSERT_FALSE(timing.empty());
    EXPECT_NE(timing[0].find("largest 2;"), std::string::npos) << timing[0];
    EXPECT_NE(timing[0].find("; 3 not converged."), std::string::npos) << timing[0];
    EXPECT_NEAR(parameters::TIME, 3 * 0.002, 1e-12);
}

// Taylor-Green flow in one layer of 4 x 2 hexahedra of sides 1.57 x 1.57 x
// LZ, x periodic, the exact velocity on the walls y = 0 and pi, symmetry
// planes at z = 0 and LZ, N 8, at the default tolerances: on layers 0.01
// and 0.001 thick (aspect ratios 157 and 1571) every solve converges, no
// warning is printed, the pressure and velocity solves take at most twice
// the iterations of the layer of cubes, and the velocity stays on the
// exact flow.  (Before the element blocks and the rounding bound, the
// pressure solves ran to their limit of 2000 iterations from 0.01 thick and
// the velocity solves to 500.)
TEST_F(IterativePath, ThinLayersConvergeInAsFewIterationsAsCubes) {
    const double lz_cube = PI / 2;
    struct Outcome {
        double pressure = 0.0, velocity = 0.0, error = 0.0;
    };
    auto run_layer = [](double lz) {
        const double decay = 2.0 / 10.0;
        const std::string u = "'sin(x)*cos(y)*exp(-" + num(decay) + "*t)'", v = "'-cos(x)*sin(y)*exp(-" + num(decay) + "*t)'";
        Case c(box(4, 2, 1, {0, 0, 0}, {2 * PI, PI, lz}, {4, 3, 2, 2, 5, 5}).text(),
               "gvar_n 8\ngvar_rkv 10\ngvar_dt 0.01\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\nbtag 2 vel 1 " + u +
                   " " + v + " 0.0\nbtag 5 vel 5\ngvar_init_field " + u + " " + v +
                   " 0.0 '0.25*(cos(2*x)+cos(2*y))*exp(-" + num(2 * decay) + "*t)'\ngvar_solve3d iterative\n");
        c.init();
        EXPECT_TRUE(hex_solve::ACTIVE());
        const std::string out = step3(5);
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << "LZ " << lz << "\n" << out;
        Outcome o;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(hex_solve::counts(k).failures, 0) << "LZ " << lz;
            EXPECT_EQ(hex_solve::counts(k).solves, k == 0 ? 5 : 15) << "LZ " << lz;
        }
        o.pressure = static_cast<double>(hex_solve::counts(0).iterations) / 5.0;
        o.velocity = static_cast<double>(hex_solve::counts(1).iterations) / 15.0;
        const double t = parameters::TIME, f = std::exp(-decay * t);
        o.error = velocity_error([&](double x, double y, double) { return std::sin(x) * std::cos(y) * f; },
                                 [&](double x, double y, double) { return -std::cos(x) * std::sin(y) * f; },
                                 [](double, double, double) { return 0.0; });
        return o;
    };
    const Outcome cube = run_layer(lz_cube);
    EXPECT_LT(cube.error, 1e-4);
    for (double lz : {0.01, 0.001}) {
        const Outcome thin = run_layer(lz);
        RecordProperty("LZ " + std::to_string(lz), std::to_string(thin.pressure) + " " + std::to_string(thin.velocity) + " " +
                                                       std::to_string(thin.error));
        EXPECT_LE(thin.pressure, 2.0 * cube.pressure) << "LZ " << lz;
        EXPECT_LE(thin.velocity, std::max(2.0 * cube.velocity, 3.0)) << "LZ " << lz;
        EXPECT_LT(thin.error, 1e-4) << "LZ " << lz;
    }
}

// Plane Couette flow from its exact state (u = y / (2 H), v = w = 0) in
// rows of 4 x 2 x 2 hexahedra 2 x H x 1, x periodic, walls across H,
// symmetry planes in z, N 6, 5 steps at the default tolerances.  The exact
// pressure is zero, so the pressure's right-hand side is the rounding of
// its own formation (the divergence and the high-order condition, whose
// second derivatives across H grow as 1 / H^2): on rows 0.2, 0.02 and
// 0.002 thick every solve converges with no warning, the pressure and
// velocity solves take at most twice the iterations of the rows of aspect
// 2 (H 1), and the velocity stays on the exact flow.  (Before the
// right-hand side's bound the pressure took 14, 83 and 164 iterations a
// solve against 5 at H 1.)
TEST_F(IterativePath, StretchedRowsConvergeInAsFewIterationsAsBlockyOnes) {
    struct Outcome {
        double pressure = 0.0, velocity = 0.0, error = 0.0;
    };
    auto run_rows = [](double h) {
        Case c(box(4, 2, 2, {0, 0, 0}, {8, 2 * h, 2}, {4, 3, 1, 2, 5, 5}).text(),
               "gvar_n 6\ngvar_rkv 10\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 1.0 0.0 0.0\nbtag 3 vel 4\n"
               "btag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\nbtag 5 vel 5\ngvar_init_field 'y/" + num(2 * h) +
                   "' 0.0 0.0\ngvar_solve3d iterative\n");
        c.init();
        EXPECT_TRUE(hex_solve::ACTIVE());
        const std::string out = step3(5);
        EXPECT_EQ(out.find("WARNING"), std::string::npos) << "H " << h << "\n" << out;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(hex_solve::counts(k).failures, 0) << "H " << h;
            EXPECT_EQ(hex_solve::counts(k).solves, k == 0 ? 5 : 15) << "H " << h;
        }
        Outcome o;
        o.pressure = static_cast<double>(hex_solve::counts(0).iterations) / 5.0;
        o.velocity = static_cast<double>(hex_solve::counts(1).iterations) / 15.0;
        o.error = velocity_error([&](double, double y, double) { return y / (2 * h); }, zero3, zero3);
        return o;
    };
    const Outcome blocky = run_rows(1.0);
    EXPECT_LT(blocky.error, 1e-12);
    for (double h : {0.2, 0.02, 0.002}) {
        const Outcome thin = run_rows(h);
        RecordProperty("H " + std::to_string(h), std::to_string(thin.pressure) + " " + std::to_string(thin.velocity) + " " +
                                                     std::to_string(thin.error));
        EXPECT_LE(thin.pressure, std::max(2.0 * blocky.pressure, 3.0)) << "H " << h << " against " << blocky.pressure;
        EXPECT_LE(thin.velocity, std::max(2.0 * blocky.velocity, 3.0)) << "H " << h << " against " << blocky.velocity;
        EXPECT_LT(thin.error, 1e-9) << "H " << h;
    }
}

// The right-hand side's bound never ends an ordinary solve early: on the
// channel box, the inflow-outflow box of bent elements, the cavity with a
// scalar and Ethier-Steinman flow, at the default tolerances, the pressure
// solves take the same iterations with the bound as without it, and the
// fields are the same bits.
TEST_F(IterativePath, TheRightHandSidesBoundLeavesOrdinarySolvesAsTheyWere) {
    struct Ordinary {
        const char* name;
        std::string mesh, cfg;
        int order = 3;
        double pgrad_x = 0.0;
    };
    std::vector<Ordinary> ordinary;
    const std::vector<PathCase> paths = cases();
    for (int k : {0, 1, 2}) {
        const PathCase& pc = paths[static_cast<std::size_t>(k)];
        ordinary.push_back({pc.name, pc.mesh, pc.cfg + "gvar_solve3d iterative\n", pc.order, pc.pgrad_x});
    }
    ordinary.push_back({"ethier_steinman", box(2, 2, 2, {-1, -1, -1}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}, skew).text(),
                        es_cfg(6, 0.002, true), 3, 0.0});
    for (const Ordinary& o : ordinary) {
        long iterations[2] = {};
        std::vector<double> p[2], u[2];
        for (int with : {0, 1}) {
            hex_solve::RHS_ROUNDING_BOUND = with == 1;
            Case c(o.mesh, o.cfg);
            parameters::ORDER_VELOCITY = o.order;
            parameters::ORDER_PRESSURE = o.order - 1;
            parameters::ORDER_SCALAR = o.order;
            parameters::PGRAD_X = o.pgrad_x;
            c.init();
            EXPECT_TRUE(hex_solve::ACTIVE()) << o.name;
            hex_solve::reset_counts();
            step3(10);
            EXPECT_EQ(hex_solve::counts(0).solves, 10) << o.name;
            EXPECT_EQ(hex_solve::counts(0).failures, 0) << o.name;
            iterations[with] = hex_solve::counts(0).iterations;
            p[with] = copy_of(ti_vect::P_G);
            u[with] = copy_of(ti_vect::U_G3);
        }
        hex_solve::RHS_ROUNDING_BOUND = true;
        EXPECT_GT(iterations[0], 0) << o.name;
        EXPECT_EQ(iterations[1], iterations[0]) << o.name;
        EXPECT_EQ(p[1], p[0]) << o.name;
        EXPECT_EQ(u[1], u[0]) << o.name;
    }
}
