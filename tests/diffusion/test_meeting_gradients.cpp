// Prescribed normal gradients of boundaries that meet at a corner (or, on
// hexahedral meshes, along an edge): every side's flux enters through that
// side with that side's own gradient, so the solves keep their spectral
// accuracy; in axisymmetric runs the boundary fluxes of prescribed-gradient
// and outlet sides carry the radius, as the solves' volume terms do.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "diffusion/diffusion_support.hpp"
#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"
#include "timeint/ti_diffusion.hpp"

using namespace diffusion_test;

namespace {

// A Helmholtz solve of the viscous substep, gamma x - c Lap x = x_hat, of one
// variable.
struct Var {
    const char* name;
    const core::Array<int, 2>* numbering;
    const int* number;
    std::function<void(const std::vector<double>&, std::vector<double>&)> solve;
};

Var var_s() {
    return {"s", &mesh::GLOBAL_NUMBER_S, &mesh::NUMBER_S, [](const std::vector<double>& hat, std::vector<double>& next) {
                ti_diffusion::DIFFUSION_STAT_COND_S(core::View1<const double>(hat.data(), mesh::NUMBER_S), view(next));
            }};
}
Var var_u() {
    return {"u", &mesh::GLOBAL_NUMBER_U, &mesh::NUMBER_U, [](const std::vector<double>& hat, std::vector<double>& next) {
                ti_diffusion::DIFFUSION_STAT_COND_U(core::View1<const double>(hat.data(), mesh::NUMBER_U), view(next), 0);
            }};
}
Var var_v() {
    return {"v", &mesh::GLOBAL_NUMBER_V, &mesh::NUMBER_V, [](const std::vector<double>& hat, std::vector<double>& next) {
                ti_diffusion::DIFFUSION_STAT_COND_V(core::View1<const double>(hat.data(), mesh::NUMBER_V), view(next), 0);
            }};
}

// One case: the mesh and configuration (but N), the variable solved,
// whether the run is axisymmetric, and a field harmonic in the run's
// coordinates (so x_hat = gamma x, times the radius in axisymmetric runs).
struct Case {
    const char* name;
    std::string mesh;
    std::string cfg;
    Var (*var)();
    bool axi;
    Fn exact;
    int n_first, n_last;
    bool outlet = false;  // the case has an outlet at x = 1
    Fn dudx = nullptr;    // there: the field's x derivative
};

struct Row {
    int n;
    double err;
};

std::vector<Row> table(const Case& c) {
    std::vector<Row> rows;
    for (int n = c.n_first; n <= c.n_last; ++n) {
        start_up(c.mesh, "gvar_n " + std::to_string(n) + "\n" + c.cfg);
        parameters::AXISYMMETRIC = c.axi;
        init_case();
        const Var v = c.var();
        const bool scalar = v.name[0] == 's';
        const double gamma = parameters::TIGAMMA0(scalar ? parameters::ORDER_SCALAR : parameters::ORDER_VELOCITY);
        const auto hat = sample(*v.numbering, *v.number,
                                [&](double x, double y) { return (c.axi ? y : 1.0) * gamma * c.exact(x, y); });
        // An outlet's convective condition du/dn = -(gamma u - sum of the
        // levels) / DT holds for the field when the levels hold
        // u + (DT / gamma) du/dx.
        if (c.outlet)
            set_velocity_levels(v.name[0], [&](double x, double y) {
                return c.exact(x, y) + (parameters::DT / gamma) * c.dudx(x, y);
            });
        // The free and interior entries start far off; the Dirichlet ones
        // hold the field.
        auto next = sample(*v.numbering, *v.number, c.exact);
        const int nmh = scalar ? mesh::NMH_S : v.name[0] == 'u' ? mesh::NMH_U : mesh::NMH_V;
        const int nbndry = scalar ? mesh::NBNDRY_S : v.name[0] == 'u' ? mesh::NBNDRY_U : mesh::NBNDRY_V;
        for (int i = 0; i < *v.number; ++i)
            if (i < nmh || i >= nbndry) next[static_cast<size_t>(i)] = -3.0;
        v.solve(hat, next);
        rows.push_back({n, max_error(*v.numbering, next, c.exact)});
        parameters::AXISYMMETRIC = false;
    }
    return rows;
}

std::string text(const std::vector<Row>& rows, const char* what = "max error") {
    std::string s;
    char line[64];
    for (const Row& r : rows) {
        std::snprintf(line, sizeof line, "\n  N %2d  %s %.3e", r.n, what, r.err);
        s += line;
    }
    return s;
}

// Spectral convergence down to the rounding floor: two more nodes per side
// divide the error by at least 100 until it is below 1e-10, and the finest
// error is below `finest`.
void expect_spectral(const std::vector<Row>& rows, double finest) {
    for (size_t k = 2; k < rows.size(); ++k)
        if (rows[k - 2].err > 1e-10) { EXPECT_LE(rows[k].err * 100.0, rows[k - 2].err) << "N " << rows[k].n; }
    EXPECT_LT(rows.back().err, finest);
}

// The unit square in 2 x 2 elements: bottom 4, right 2, top 3, left 1.
std::string square() { return rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 4, 2, 3, 1); }

// The unit cube in 2 x 2 x 1 elements: x = 1 tag 2, y = 1 tag 3, the other
// faces tag 1.
std::string cube() {
    using step3d_test::box;
    return box(2, 2, 1, {0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}, {1, 2, 1, 3, 1, 1}).text();
}

const std::string E = "'exp(x)*sin(y)'";    // harmonic in the plane and in 3D
const std::string EX = "'exp(x)*sin(y)'";   // its x derivative
const std::string EY = "'exp(x)*cos(y)'";   // its y derivative
const std::string J = "'exp(x)*besjn(0,y)'";   // harmonic in (x, r)
const std::string JR = "'-exp(x)*besjn(1,y)'"; // its r derivative

double planar(double x, double y) { return std::exp(x) * std::sin(y); }
double axial(double x, double r) { return std::exp(x) * std::cyl_bessel_j(0.0, r); }

} // namespace

// Dirichlet values on the left and bottom, the normal gradients of the right
// (tag 2) and top (tag 3) sides prescribed: the two meet at (1, 1), where
// each side brings its own gradient.  The time step is long, so the solve is
// nearly the steady one.  In axisymmetric runs the bottom is the axis.  On
// the cube the gradient faces x = 1 and y = 1 meet along an edge.
TEST(MeetingGradients, SolvesConvergeSpectrally) {
    const std::string scalar_cfg = "gvar_dt 10.0\nbtag 1 s 1 " + E + "\nbtag 4 s 1 " + E + "\nbtag 2 s 2 " + EX +
                                   "\nbtag 3 s 2 " + EY + "\n";
    // Tag 4 is a wall (or the axis, or absent on the cube).
    enum Bottom { wall, axis, none };
    const auto vel_cfg = [](const std::string& value, const std::string& right, const std::string& top, Bottom b) {
        std::string cfg = "gvar_dt 0.5\ngvar_rkv 1.0\nbtag 1 vel 1 " + value + " " + value + " " + value +
                          "\nbtag 2 vel 2 " + right + " " + right + " " + right + "\nbtag 3 vel 2 " + top + " " +
                          top + " " + top + "\n";
        if (b == wall) cfg += "btag 4 vel 1 " + value + " " + value + " " + value + "\n";
        if (b == axis) cfg += "btag 4 v 1 0.0\n";
        return cfg;
    };
    const Case cases[] = {
        {"scalar, planar", square(), scalar_cfg, var_s, false, planar, 4, 10},
        {"u, planar", square(), vel_cfg(E, EX, EY, wall), var_u, false, planar, 4, 10},
        {"v, planar", square(), vel_cfg(E, EX, EY, wall), var_v, false, planar, 4, 10},
        {"scalar, axisymmetric", square(),
         "gvar_dt 10.0\nbtag 1 s 1 " + J + "\nbtag 2 s 2 " + J + "\nbtag 3 s 2 " + JR + "\n", var_s, true, axial, 4, 10},
        {"u, axisymmetric", square(), vel_cfg(J, J, JR, axis), var_u, true, axial, 4, 10},
        {"u, hexahedra", cube(), vel_cfg(E, EX, EY, none), var_u, false, planar, 4, 8},
    };
    for (const Case& c : cases) {
        const auto rows = table(c);
        SCOPED_TRACE(std::string(c.name) + text(rows));
        expect_spectral(rows, c.n_last == 10 ? 1e-8 : 1e-10);
    }
}

// Axisymmetric runs: the outlet flux of u, and the prescribed flux of the
// scalar on a side across the radius, carry the radius.  x^2 - r^2/2 is
// harmonic in (x, r) and a polynomial of the elements, so the solves are
// exact whatever N.
TEST(MeetingGradients, AxisymmetricBoundaryFluxesCarryTheRadius) {
    const Fn exact = [](double x, double r) { return x * x - 0.5 * r * r; };
    const std::string P = "'x*x-0.5*y*y'";
    const Case cases[] = {
        {"u outlet", square(),
         "gvar_dt 0.5\ngvar_rkv 1.0\nbtag 1 vel 1 " + P + " 0.0\nbtag 2 vel 3\nbtag 3 vel 1 " + P +
             " 0.0\nbtag 4 v 1 0.0\n",
         var_u, true, exact, 4, 6, true, [](double x, double) { return 2.0 * x; }},
        {"scalar gradient", square(), "gvar_dt 10.0\nbtag 1 s 1 " + P + "\nbtag 2 s 2 '2*x'\nbtag 3 s 1 " + P + "\n",
         var_s, true, exact, 4, 6},
    };
    for (const Case& c : cases) {
        const auto rows = table(c);
        SCOPED_TRACE(std::string(c.name) + text(rows));
        for (const Row& r : rows) EXPECT_LT(r.err, 1e-11) << "N " << r.n;
    }
}

// Through the program: a scalar carried by a uniform flow u = 1 through the
// channel [0,2] x [0,1] reaches the steady s = exp(g x) sin(y), g the golden
// ratio (g = g^2 - 1 balances advection and diffusion), from a Dirichlet
// inflow, walls with their prescribed gradients and an outflow x = 2 where
// either the value or the gradient is given.  The gradients of the walls
// and of the outflow meet at the outflow's corners.  The L2 error (INT of
// the squared error) falls spectrally and is that of the Dirichlet outflow.
TEST(MeetingGradients, SteadyScalarWithAGradientOutflow) {
    const std::string exact = "exp(g*x)*sin(y)";
    const std::string outflows[2] = {"btag 3 s 1 '" + exact + "'\n", "btag 3 s 2 'g*exp(g*x)*sin(y)'\n"};
    std::vector<Row> rows[2];
    for (int n = 4; n <= 10; ++n)
        for (int k = 0; k < 2; ++k) {
            e2e::CaseDir dir;
            dir.write_default_case();
            dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n " + std::to_string(n) +
                                       "\ngvar_dt 0.02\ngvar_usrvar g 1.618033988749895\n"
                                       "gvar_init_field 1.0 0.0\ngvar_init_scalar_field '" + exact + "'\n"
                                       "btag 1 vel 1 1.0 0.0\nbtag 2 vel 1 1.0 0.0\nbtag 3 vel 1 1.0 0.0\n"
                                       "btag 3 p 1 0.0\nbtag 1 s 1 '" + exact + "'\n"
                                       "btag 2 s 2 'exp(g*x)*cos(y)*(2*y-1)'\n" + outflows[k]);
            const auto r = dir.run("INIT\nSTEP 500\nINT -u '(s-" + exact + ")^2'\nEXIT\n");
            ASSERT_EQ(r.status, 0) << r.out;
            std::istringstream in(dir.read("integral.dat"));
            std::string line, last;
            while (std::getline(in, line))
                if (!line.empty()) last = line;
            std::istringstream fields(last);
            double t = 0.0, square_error = NAN;
            fields >> t >> square_error;
            ASSERT_NEAR(t, 10.0, 1e-9) << last;
            rows[k].push_back({n, std::sqrt(square_error)});
        }
    SCOPED_TRACE("Dirichlet outflow" + text(rows[0], "L2 error") + "\ngradient outflow" + text(rows[1], "L2 error"));
    expect_spectral(rows[1], 1e-8);
    for (size_t i = 0; i < rows[1].size(); ++i)
        EXPECT_LE(rows[1][i].err, 2.0 * rows[0][i].err + 1e-12) << "N " << rows[1][i].n;
}
