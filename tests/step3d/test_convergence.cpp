// Convergence of the 3D step against exact solutions: Kovasznay flow
// extruded in z and Taylor-Couette flow between curved cylinder walls with
// the element order, Ethier-Steinman flow and the diffusion of a scalar with
// the time step at each integration order.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "step3d_support.hpp"

namespace {

using namespace step3d_test;

std::string sci(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    return buf;
}

// Errors falling at least tenfold from each entry to the next.
void expect_spectral(const std::vector<double>& errors) {
    for (size_t i = 0; i + 1 < errors.size(); ++i) EXPECT_LE(errors[i + 1], errors[i] / 10.0) << i;
}

// ---- Kovasznay flow at RKV 40, extruded in z ---------------------------------------

struct Kovasznay3D {
    double lam = 20.0 - std::sqrt(400.0 + 4.0 * PI * PI);
    double u(double x, double y) const { return 1.0 - std::exp(lam * x) * std::cos(2 * PI * y); }
    double v(double x, double y) const { return lam / (2 * PI) * std::exp(lam * x) * std::sin(2 * PI * y); }
    std::string cfg(int n) const {
        const std::string l = num(lam), tp = num(2 * PI), eu = "exp(" + l + "*x)";
        const std::string u = "'1-" + eu + "*cos(" + tp + "*y)'";
        const std::string v = "'" + num(lam / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'";
        const std::string p = "'0.5*(1-exp(" + num(2 * lam) + "*x))'";
        const std::string dudx = "'-" + l + "*" + eu + "*cos(" + tp + "*y)'";
        const std::string dvdx = "'" + num(lam * lam / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'";
        return "gvar_n " + std::to_string(n) + "\ngvar_rkv 40\ngvar_dt 0.001\n" +
               "btag 1 vel 1 " + u + " " + v + " 0.0\n" +  //
               "btag 2 vel 1 " + u + " " + v + " 0.0\n" +  //
               "btag 3 vel 2 " + dudx + " " + dvdx + " 0.0\n" + "btag 3 p 1 " + p + "\n" +
               "gvar_init_field " + u + " " + v + " 0.0 " + p + "\n";
    }
};

TEST(Kovasznay3D, VelocityErrorFallsTenfoldPerTwoNodes) {
    const Kovasznay3D k;
    std::vector<double> errors;
    for (int n : {5, 7, 9}) {
        // [-0.5, 1] x [-0.5, 1.5] x [0, 0.5] in 2 x 3 x 1 elements: inflow
        // (1) at x = -0.5, the exact velocity on y and z faces (2), outflow
        // (3) at x = 1.
        Case c(box(2, 3, 1, {-0.5, -0.5, 0.0}, {1.0, 1.5, 0.5}, {1, 3, 2, 2, 2, 2}).text(), k.cfg(n));
        parameters::ADVECTION_FORM = 1;
        c.init();
        step3(100);
        const double e = velocity_error([&](double x, double y, double) { return k.u(x, y); },
                                        [&](double x, double y, double) { return k.v(x, y); }, zero3);
        errors.push_back(e);
        RecordProperty("error_N" + std::to_string(n), sci(e));
    }
    expect_spectral(errors);
}

// ---- Taylor-Couette flow between cylinders about the x axis ------------------------

// The ring r1 <= r <= r2 about the x axis in nt elements around and one
// along x in [0, len]: vertex 2 of each element along +x, 4 outward, 5
// anticlockwise in (y, z), so faces 2 and 4 lie on the inner (tag 1) and
// outer (2) walls and faces 3 and 5 on x = len (3) and x = 0 (4).
std::string ring_mesh(double r1, double r2, int nt, double len) {
    HexMesh m;
    auto id = [&](int i, int ring, int k) { return 1 + k + 2 * (ring + 2 * (i % nt)); };
    for (int i = 0; i < nt; ++i)
        for (int ring = 0; ring < 2; ++ring)
            for (int k = 0; k < 2; ++k) {
                const double r = ring == 0 ? r1 : r2, th = 2 * PI * i / nt;
                m.verts.push_back({len * k, r * std::cos(th), r * std::sin(th)});
            }
    for (int i = 0; i < nt; ++i)
        m.elems.push_back({id(i, 0, 0), id(i, 0, 1), id(i, 1, 1), id(i, 1, 0), id(i + 1, 0, 0), id(i + 1, 0, 1),
                           id(i + 1, 1, 1), id(i + 1, 1, 0), 0, 1, 3, 2, 4, 0});
    return m.text();
}

// Azimuthal velocity between r = 1 turning at Omega = 1 and r = 2 at rest.
double v_theta(double r) { return -r / 3.0 + 4.0 / (3.0 * r); }

double couette_error(int n) {
    const double A = -1.0 / 3.0, B = 4.0 / 3.0;
    const std::string f = "(" + num(A) + "+" + num(B) + "/(y*y+z*z))";
    const std::string p = "'" + num(A * A / 2) + "*(y*y+z*z)+" + num(A * B) + "*log(y*y+z*z)-" + num(B * B / 2) +
                          "/(y*y+z*z)'";
    Case c(ring_mesh(1.0, 2.0, 8, 0.5),
           "gvar_n " + std::to_string(n) + "\ngvar_rkv 1\ngvar_dt 0.01\ngvar_curve 1\ngvar_curve 2\n" +
               "btag 1 vel 1 0.0 '-z' 'y'\nbtag 2 vel 1 0.0 0.0 0.0\n"
               "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n" +
               "gvar_init_field 0.0 '-z*" + f + "' 'y*" + f + "' " + p + "\n");
    c.init();
    step3(50);
    double e = 0.0;
    for (int d = 1; d <= mesh::NUMBER_V; ++d) {
        const int g = mesh::INDX_V_TO_X(d);
        const double y = mesh::GLOBAL_Y(g), z = mesh::GLOBAL_Z(g), r = std::hypot(y, z);
        // u, v and w share one numbering on this mesh.
        const double vt = (-ti_vect::V_G3(d) * z + ti_vect::W_G3(d) * y) / r;
        if (std::isnan(vt)) return NAN;
        e = std::max(e, std::fabs(vt - v_theta(r)));
    }
    return e;
}

TEST(TaylorCouette3D, AzimuthalVelocityConvergesSpectrallyOnCurvedWalls) {
    std::vector<double> errors;
    for (int n : {5, 7, 9}) {
        errors.push_back(couette_error(n));
        RecordProperty("error_N" + std::to_string(n), sci(errors.back()));
    }
    expect_spectral(errors);
}

// ---- Ethier-Steinman flow on [-1, 1]^3 ------------------------------------------------

// u, v, w of a = pi/4, d = pi/2 at RKV 1 as expressions in (x, y, z, t): the
// second by the cyclic change x -> y -> z of the first, the third by another.
std::string es_component(const std::string& x, const std::string& y, const std::string& z) {
    const std::string a = num(PI / 4), d = num(PI / 2);
    return "'-" + a + "*(exp(" + a + "*" + x + ")*sin(" + a + "*" + y + "+" + d + "*" + z + ")+exp(" + a + "*" + z +
           ")*cos(" + a + "*" + x + "+" + d + "*" + y + "))*exp(-" + num(PI * PI / 4) + "*t)'";
}
std::string es_pressure() {
    const std::string a = num(PI / 4), d = num(PI / 2);
    auto term = [&](const std::string& x, const std::string& y, const std::string& z) {
        return "2*sin(" + a + "*" + x + "+" + d + "*" + y + ")*cos(" + a + "*" + z + "+" + d + "*" + x + ")*exp(" +
               a + "*(" + y + "+" + z + "))";
    };
    return "'-" + num(PI * PI / 32) + "*(exp(2*" + a + "*x)+exp(2*" + a + "*y)+exp(2*" + a + "*z)+" +
           term("x", "y", "z") + "+" + term("y", "z", "x") + "+" + term("z", "x", "y") + ")*exp(-" +
           num(PI * PI / 2) + "*t)'";
}

double es_exact(int component, double x, double y, double z, double t) {
    const double a = PI / 4, d = PI / 2;
    const double c[3] = {x, y, z};
    const double X = c[component], Y = c[(component + 1) % 3], Z = c[(component + 2) % 3];
    return -a * (std::exp(a * X) * std::sin(a * Y + d * Z) + std::exp(a * Z) * std::cos(a * X + d * Y)) *
           std::exp(-d * d * t);
}

double ethier_steinman_error(int order, double dt) {
    const std::string u = es_component("x", "y", "z"), v = es_component("y", "z", "x"),
                      w = es_component("z", "x", "y");
    char dts[32];
    std::snprintf(dts, sizeof dts, "%.17g", dt);
    // The exact velocity on every face, the exact pressure on x = 1 (tag 2).
    Case c(box(2, 2, 2, {-1, -1, -1}, {1, 1, 1}, {1, 2, 1, 1, 1, 1}).text(),
           std::string("gvar_n 8\ngvar_rkv 1\ngvar_dt ") + dts + "\n" + "btag 1 vel 1 " + u + " " + v + " " + w +
               "\nbtag 2 vel 1 " + u + " " + v + " " + w + "\nbtag 2 p 1 " + es_pressure() + "\n" +
               "gvar_init_field " + u + " +++\n" + v + " +++\n" + w + " +++\n" + es_pressure() + "\n");
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    c.init();
    step3(static_cast<int>(std::lround(0.1 / dt)));
    const double t = parameters::TIME;
    EXPECT_NEAR(t, 0.1, 1e-12);
    return velocity_error([&](double x, double y, double z) { return es_exact(0, x, y, z, t); },
                          [&](double x, double y, double z) { return es_exact(1, x, y, z, t); },
                          [&](double x, double y, double z) { return es_exact(2, x, y, z, t); });
}

TEST(EthierSteinman, SecondOrderInTimeAndThirdOrderNoWorse) {
    std::vector<double> e2, e3;
    for (double dt : {0.005, 0.0025, 0.00125}) {
        e2.push_back(ethier_steinman_error(2, dt));
        e3.push_back(ethier_steinman_error(3, dt));
    }
    RecordProperty("order2", sci(e2[0]) + " " + sci(e2[1]) + " " + sci(e2[2]));
    RecordProperty("order3", sci(e3[0]) + " " + sci(e3[1]) + " " + sci(e3[2]));
    for (size_t i = 0; i + 1 < e2.size(); ++i) {
        const double q = std::log2(e2[i] / e2[i + 1]);
        EXPECT_GE(q, 1.8) << sci(e2[i]) << " " << sci(e2[i + 1]);
        EXPECT_LE(q, 2.4) << sci(e2[i]) << " " << sci(e2[i + 1]);
    }
    for (size_t i = 0; i < e2.size(); ++i) EXPECT_LE(e3[i], e2[i]) << i;
}

// ---- diffusion of a scalar in the unit cube ------------------------------------------

// s = e^(-3 pi^2 D t) sin(pi x) sin(pi y) sin(pi z), D = 0.1, fluid at rest,
// the exact (time-dependent) values on the faces.
double scalar_error(int order, double dt) {
    const double D = 0.1;
    const std::string s = "'exp(-" + num(3 * PI * PI * D) + "*t)*sin(" + num(PI) + "*x)*sin(" + num(PI) +
                          "*y)*sin(" + num(PI) + "*z)'";
    char dts[32];
    std::snprintf(dts, sizeof dts, "%.17g", dt);
    Case c(box(2, 2, 2, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text(),
           std::string("gvar_n 8\ngvar_rkv 1\ngvar_scalar_diff 0.1\ngvar_dt ") + dts +
               "\nbtag 1 vel 1 0.0 0.0 0.0\nbtag 1 s 1 " + s + "\ngvar_init_scalar_field " + s + "\n");
    parameters::ORDER_SCALAR = order;
    c.init();
    step3(static_cast<int>(std::lround(0.3 / dt)));
    const double t = parameters::TIME;
    return max_error(ti_vect::S_G3, mesh::INDX_S_TO_X, [&](double x, double y, double z) {
        return std::exp(-3 * PI * PI * D * t) * std::sin(PI * x) * std::sin(PI * y) * std::sin(PI * z);
    });
}

class ScalarDiffusion3D : public testing::TestWithParam<int> {};

TEST_P(ScalarDiffusion3D, ObservedTemporalOrderMatchesTheScalarOrder) {
    const int order = GetParam();
    std::vector<double> e;
    for (double dt : {0.03, 0.015, 0.0075}) e.push_back(scalar_error(order, dt));
    RecordProperty("errors", sci(e[0]) + " " + sci(e[1]) + " " + sci(e[2]));
    const double lo[] = {0.0, 0.8, 1.8, 2.5}, hi[] = {0.0, 1.3, 2.4, 3.5};
    for (size_t i = 0; i + 1 < e.size(); ++i) {
        const double q = std::log2(e[i] / e[i + 1]);
        EXPECT_GE(q, lo[order]) << sci(e[0]) << " " << sci(e[1]) << " " << sci(e[2]);
        EXPECT_LE(q, hi[order]) << sci(e[0]) << " " << sci(e[1]) << " " << sci(e[2]);
    }
}

INSTANTIATE_TEST_SUITE_P(Orders, ScalarDiffusion3D, testing::Values(1, 2, 3));

} // namespace
