// The Kovasznay flow at RKV 40 as a test case:
// u = 1 - e^(lx) cos(2 pi y), v = l/(2 pi) e^(lx) sin(2 pi y),
// p = (1 - e^(2lx))/2, its exact advection term -(u.grad)u, and the
// configuration that runs it (exact values on boundaries 1 and 2, exact
// normal derivatives and pressure on the outflow 3 at x = 1).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace step2d_test {

inline constexpr double PI = 3.14159265358979323846;

// A number as configuration text, to the last bit.
inline std::string num(double x) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", x);
    return std::string("(") + buf + ")";
}

struct Kovasznay {
    double lam = 20.0 - std::sqrt(400.0 + 4.0 * PI * PI);
    double u(double x, double y) const { return 1.0 - std::exp(lam * x) * std::cos(2 * PI * y); }
    double v(double x, double y) const {
        return lam / (2 * PI) * std::exp(lam * x) * std::sin(2 * PI * y);
    }
    double p(double x, double) const { return 0.5 * (1.0 - std::exp(2 * lam * x)); }
    // -(u.grad)u
    double nx(double x, double y) const {
        const double E = std::exp(lam * x), c = std::cos(2 * PI * y), s = std::sin(2 * PI * y);
        return -(u(x, y) * (-lam * E * c) + v(x, y) * (2 * PI * E * s));
    }
    double ny(double x, double y) const {
        const double E = std::exp(lam * x), c = std::cos(2 * PI * y), s = std::sin(2 * PI * y);
        return -(u(x, y) * (lam * lam / (2 * PI) * E * s) + v(x, y) * (lam * E * c));
    }
    std::string cfg(int n) const {
        const std::string l = num(lam), tp = num(2 * PI);
        const std::string eu = "exp(" + l + "*x)";
        const std::string u = "'1-" + eu + "*cos(" + tp + "*y)'";
        const std::string v = "'" + num(lam / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'";
        const std::string p = "'0.5*(1-exp(" + num(2 * lam) + "*x))'";
        // Outward normal derivatives on x = 1: du/dx and dv/dx.
        const std::string dudx = "'-" + l + "*" + eu + "*cos(" + tp + "*y)'";
        const std::string dvdx = "'" + num(lam * lam / (2 * PI)) + "*" + eu + "*sin(" + tp + "*y)'";
        return "gvar_n " + std::to_string(n) +
               "\ngvar_rkv 40\ngvar_dt 0.001\n"
               "btag 1 vel 1 " + u + " " + v + "\n"
               "btag 2 vel 1 " + u + " " + v + "\n"
               "btag 3 vel 2 " + dudx + " " + dvdx + "\n"
               "btag 3 p 1 " + p + "\n"
               "gvar_init_field " + u + " " + v + " 0.0 " + p + "\n";
    }
};

} // namespace step2d_test
