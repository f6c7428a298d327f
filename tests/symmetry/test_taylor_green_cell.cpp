// The Taylor-Green cell on [0, pi]^2 is an exact Navier-Stokes solution with
// symmetry on all four sides: zero normal velocity and no normal derivative
// of the tangential one.  With symmetry sides the step converges in time at
// the order of the scheme, and its error is the time-integration error of
// the decaying mode itself: the sides add nothing to it, also when the cell
// is turned so that no side lies along an axis.
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "operators/symmetry_rows.hpp"
#include "symmetry/symmetry_support.hpp"

namespace {

using namespace step2d_test;

const double PI = 3.14159265358979323846;

double tg_u(double x, double y, double t) { return std::sin(x) * std::cos(y) * std::exp(-2 * t); }
double tg_v(double x, double y, double t) { return -std::cos(x) * std::sin(y) * std::exp(-2 * t); }

std::string num(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return std::string("(") + buf + ")";
}

// The cell's fields as expressions, the cell turned by theta about the
// origin: (xc, yc) are the coordinates in the cell's frame, and the cell's
// velocity is turned with it.
struct CellExpressions {
    std::string u, v, p;
    explicit CellExpressions(double theta) {
        const std::string c = num(std::cos(theta)), s = num(std::sin(theta));
        const std::string xc = "(x*" + c + "+y*" + s + ")", yc = "(y*" + c + "-x*" + s + ")";
        const std::string uc = "(sin" + xc + "*cos" + yc + "*exp(-2*t))";
        const std::string vc = "(-cos" + xc + "*sin" + yc + "*exp(-2*t))";
        u = "'" + c + "*" + uc + "-" + s + "*" + vc + "'";
        v = "'" + s + "*" + uc + "+" + c + "*" + vc + "'";
        p = "'(cos(2*" + xc + ")+cos(2*" + yc + "))/4*exp(-4*t)'";
    }
};

// Largest velocity error at t = 0.5 of the cell in 3 x 3 elements, 11 nodes
// per side, RKV 1, turned by theta, started from the exact field; every side
// symmetric or, for the reference, every side given the exact velocity.
// `largest` receives the largest exact velocity component at the nodes.
double cell_error(int order, double dt, bool symmetry, double theta = 0.0, double* largest = nullptr) {
    const CellExpressions f(theta);
    const std::string sides = symmetry ? "btag 1 vel 5\n" : "btag 1 vel 1 " + f.u + " " + f.v + "\n";
    Case c(symmetry_test::turned_mesh(3, 3, 0.0, PI, 0.0, PI, {1, 1, 1, 1}, theta),
           "gvar_n 11\ngvar_rkv 1\ngvar_dt " + std::to_string(dt) + "\n" + sides +
               "gvar_init_field " + f.u + " " + f.v + " 0.0 " + f.p + "\n");
    EXPECT_EQ(parameters::DT, dt);
    EXPECT_EQ(parameters::SYMMETRY_BC_ACTIVE, symmetry);
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    c.init();
    c.step(static_cast<int>(std::lround(0.5 / dt)));
    const double t = parameters::TIME;
    EXPECT_NEAR(t, 0.5, 1e-12);
    const double ct = std::cos(theta), st = std::sin(theta);
    auto uc = [&](double x, double y) { return tg_u(ct * x + st * y, ct * y - st * x, t); };
    auto vc = [&](double x, double y) { return tg_v(ct * x + st * y, ct * y - st * x, t); };
    const Field2 u = [&](double x, double y) { return ct * uc(x, y) - st * vc(x, y); };
    const Field2 v = [&](double x, double y) { return st * uc(x, y) + ct * vc(x, y); };
    if (largest) {
        core::Array<double, 1> zero_u(mesh::NUMBER_U), zero_v(mesh::NUMBER_V);
        zero_u.fill(0.0);
        zero_v.fill(0.0);
        *largest = std::max(max_error(zero_u, mesh::INDX_U_TO_X, u), max_error(zero_v, mesh::INDX_V_TO_X, v));
    }
    return std::max(u_error(u), v_error(v));
}

// The amplitude a(t) = exp(-2t) of the cell's mode, integrated by the
// backward-difference formula of the scheme (a' = -2a, exact starting
// levels): its error at t = 0.5, the largest velocity error of a cell whose
// sides add no error of their own.
double mode_error(int order, double dt) {
    const double alpha[4][3] = {{0, 0, 0}, {1, 0, 0}, {2, -0.5, 0}, {3, -1.5, 1.0 / 3.0}};
    const double gamma0[4] = {0, 1, 1.5, 11.0 / 6.0};
    double a0 = std::exp(4 * dt), a1 = std::exp(2 * dt), a2 = 1.0;
    for (long n = std::lround(0.5 / dt); n > 0; --n) {
        const double a3 =
            (alpha[order][0] * a2 + alpha[order][1] * a1 + alpha[order][2] * a0) / (gamma0[order] + 2 * dt);
        a0 = a1;
        a1 = a2;
        a2 = a3;
    }
    return std::fabs(a2 - std::exp(-1.0));
}

class TaylorGreenCell : public testing::TestWithParam<int> {};

TEST_P(TaylorGreenCell, SymmetrySidesConvergeAtTheSchemesOrder) {
    const int order = GetParam();
    const double dts[] = {0.02, 0.01, 0.005};
    const double min_ratio = order == 2 ? 3.4 : 6.0;
    std::vector<double> sym, dir, ode;
    for (double dt : dts) {
        sym.push_back(cell_error(order, dt, true));
        dir.push_back(cell_error(order, dt, false));
        ode.push_back(mode_error(order, dt));
    }
    std::ostringstream table;
    table << "ORDER " << order << "\n        DT   symmetry  ratio  Dirichlet  ratio   mode error\n";
    char line[120];
    for (size_t i = 0; i < sym.size(); ++i) {
        std::snprintf(line, sizeof line, "%10.4g %10.3e %6.2f %10.3e %6.2f %10.3e\n", dts[i], sym[i],
                      i ? sym[i - 1] / sym[i] : 0.0, dir[i], i ? dir[i - 1] / dir[i] : 0.0, ode[i]);
        table << line;
    }
    for (size_t i = 0; i < sym.size(); ++i) {
        if (i) { EXPECT_GE(sym[i - 1] / sym[i], min_ratio) << table.str(); }
        // The mode's own time-integration error, to 1 %: nothing from the sides.
        EXPECT_NEAR(sym[i], ode[i], 0.01 * ode[i]) << table.str();
        // The Dirichlet run is given the exact boundary velocity, which pins
        // its error to zero on the sides; the symmetric cell's error is the
        // mode's, about 2.2 times larger at every step size and order.
        EXPECT_LE(sym[i], 2.25 * dir[i]) << table.str();
    }
    RecordProperty("table", table.str());
}

INSTANTIATE_TEST_SUITE_P(Orders, TaylorGreenCell, testing::Values(2, 3));

// Turned by 30 degrees, every side couples u and v through its normal; the
// error is still the mode's own: its relative error times the largest
// velocity component.
TEST_P(TaylorGreenCell, TurnedCellKeepsTheOrderWithObliqueSides) {
    const int order = GetParam();
    const double dts[] = {0.02, 0.01, 0.005};
    const double min_ratio = order == 2 ? 3.4 : 6.0;
    std::vector<double> sym, ode;
    for (double dt : dts) {
        double largest = 0.0;
        sym.push_back(cell_error(order, dt, true, 30.0 * PI / 180.0, &largest));
        ode.push_back(mode_error(order, dt) / std::exp(-1.0) * largest);
    }
    std::ostringstream table;
    table << "ORDER " << order << ", turned by 30 degrees\n        DT   symmetry  ratio   mode error\n";
    char line[100];
    for (size_t i = 0; i < sym.size(); ++i) {
        std::snprintf(line, sizeof line, "%10.4g %10.3e %6.2f %10.3e\n", dts[i], sym[i],
                      i ? sym[i - 1] / sym[i] : 0.0, ode[i]);
        table << line;
    }
    for (size_t i = 0; i < sym.size(); ++i) {
        if (i) { EXPECT_GE(sym[i - 1] / sym[i], min_ratio) << table.str(); }
        EXPECT_NEAR(sym[i], ode[i], 0.01 * ode[i]) << table.str();
    }
    RecordProperty("table", table.str());
}

} // namespace

namespace {

// The constraint correction with kept responses (one dense product) and with
// a boundary solve per step give the same flow.
TEST(TurnedTaylorGreenCell, KeptResponsesAndSolvedResponsesAgree) {
    const double kept = cell_error(3, 0.01, true, 30.0 * PI / 180.0);
    ASSERT_GT(symmetry_rows::NUM_OBLIQUE, 0);
    const long limit = symmetry_rows::RESPONSE_LIMIT;
    symmetry_rows::RESPONSE_LIMIT = 0;
    const double solved = cell_error(3, 0.01, true, 30.0 * PI / 180.0);
    symmetry_rows::RESPONSE_LIMIT = limit;
    EXPECT_NEAR(kept, solved, 1e-12);
    EXPECT_LT(kept, 1e-6);
}

} // namespace
