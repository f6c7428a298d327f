// The advection term of the step for the Kovasznay velocity in each form,
// against the exact -(u.grad)u, on the 2 x 3 element mesh of the convergence
// test.  The velocity varies in y as cos(2 pi y) and sin(2 pi y); the nodal
// products u u, u v, v v and |u|^2 that the skew-symmetric and rotational
// forms differentiate vary as cos(4 pi y) and sin(4 pi y), twice the
// wavenumber, and their element interpolants resolve that no better than
// the element basis resolves the doubled wave.  Every form converges
// spectrally, and its error follows, at a fixed ratio, the error of the
// element derivative of a single wave of the matching wavenumber (2 pi for
// the convective form, 4 pi for the other two), computed here on the
// Gauss-Lobatto-Legendre nodes independently of the solver's operators.
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "operators/spatial_derivs.hpp"
#include "kovasznay.hpp"
#include "step2d_support.hpp"
#include "timeint/ti_advect.hpp"

namespace {

using namespace step2d_test;

std::string sci(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    return buf;
}

// Largest error of the derivative of cos(k y), differentiated as the
// interpolant on n Gauss-Lobatto-Legendre nodes of each of the three
// element rows [-0.5 + 2i/3, -0.5 + 2(i+1)/3].
double wave_derivative_error(int n, double k) {
    const int p = n - 1;
    auto legendre = [p](double x, double& dp) {
        double p0 = 1.0, p1 = x;
        for (int m = 2; m <= p; ++m) {
            const double p2 = ((2 * m - 1) * x * p1 - (m - 1) * p0) / m;
            p0 = p1;
            p1 = p2;
        }
        dp = p * (x * p1 - p0) / (x * x - 1.0);
        return p1;
    };
    std::vector<double> xi(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        double x = -std::cos(PI * i / p);
        if (i > 0 && i < p)
            for (int it = 0; it < 100; ++it) {  // Newton on P'_p
                double dp;
                const double l = legendre(x, dp);
                x -= dp / ((2 * x * dp - p * (p + 1) * l) / (1 - x * x));
            }
        xi[static_cast<size_t>(i)] = x;
    }
    std::vector<double> w(static_cast<size_t>(n), 1.0);  // barycentric weights
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i != j) w[size_t(i)] /= xi[size_t(i)] - xi[size_t(j)];
    double err = 0.0;
    for (int row = 0; row < 3; ++row) {
        const double a = -0.5 + 2.0 * row / 3.0, h = 1.0 / 3.0;
        auto y = [&](int i) { return a + (xi[size_t(i)] + 1.0) * h; };
        for (int i = 0; i < n; ++i) {
            double d = 0.0, diag = 0.0;
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                const double dij = w[size_t(j)] / (w[size_t(i)] * (xi[size_t(i)] - xi[size_t(j)]));
                d += dij * std::cos(k * y(j));
                diag -= dij;
            }
            d = (d + diag * std::cos(k * y(i))) / h;
            err = std::max(err, std::fabs(d + k * std::sin(k * y(i))));
        }
    }
    return err;
}

// Largest error of the assembled advection term of `form` for the exact
// Kovasznay velocity at the nodes, the element gradients filled by the
// element derivatives as the step fills them.
double advection_error(const Kovasznay& k, int form) {
    const int npe = mesh::NPEREL;
    core::Array<double, 1> U(mesh::NUMBER_U), V(mesh::NUMBER_V), DU(mesh::NUMBER_U),
        DV(mesh::NUMBER_V);
    for (long d = 1; d <= U.size(); ++d) {
        const int g = mesh::INDX_U_TO_X(d);
        U(d) = k.u(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g));
    }
    for (long d = 1; d <= V.size(); ++d) {
        const int g = mesh::INDX_V_TO_X(d);
        V(d) = k.v(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g));
    }
    using namespace ti_vect;
    std::vector<double> f(static_cast<size_t>(npe));
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const size_t base = size_t(e - 1) * size_t(npe);
        auto out = [&](core::Array<double, 1>& a) { return std::span<double>(a.data() + base, size_t(npe)); };
        for (int j = 1; j <= npe; ++j) f[size_t(j - 1)] = U(mesh::GLOBAL_NUMBER_U(j, e));
        spatial_derivs::DDX_REAL(e, f, out(DUDX_EL3));
        spatial_derivs::DDY_REAL(e, f, out(DUDY_EL3));
        for (int j = 1; j <= npe; ++j) f[size_t(j - 1)] = V(mesh::GLOBAL_NUMBER_V(j, e));
        spatial_derivs::DDX_REAL(e, f, out(DVDX_EL3));
        spatial_derivs::DDY_REAL(e, f, out(DVDY_EL3));
    }
    parameters::ADVECTION_FORM = form;
    ti_advection::ADVECTION_RHS_2D(U.view(), V.view(), DU.view(), DV.view());
    double err = 0.0;
    for (long d = 1; d <= DU.size(); ++d) {
        const int g = mesh::INDX_U_TO_X(d);
        err = std::max(err, std::fabs(DU(d) - k.nx(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g))));
    }
    for (long d = 1; d <= DV.size(); ++d) {
        const int g = mesh::INDX_V_TO_X(d);
        err = std::max(err, std::fabs(DV(d) - k.ny(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g))));
    }
    return err;
}

TEST(KovasznayAdvection, EveryFormConvergesSpectrallyAtTheResolutionOfItsProducts) {
    const Kovasznay k;
    const int nodes[] = {5, 7, 9, 11, 13};
    // Form, wavenumber of the waves it differentiates, and the band of the
    // ratio of its error to the derivative error of that wave.
    struct FormRow {
        int form;
        const char* name;
        double wavenumber, lo, hi;
    };
    const FormRow forms[] = {{1, "convective", 2 * PI, 0.05, 0.25},
                             {2, "rotational", 4 * PI, 0.2, 1.0},
                             {3, "skew", 4 * PI, 0.04, 0.2}};
    double err[3][5];
    for (int in = 0; in < 5; ++in) {
        Case c(rect_mesh(2, 3, -0.5, 1.0, -0.5, 1.5, {2, 3, 2, 1}), k.cfg(nodes[in]));
        c.init();
        for (int f = 0; f < 3; ++f) err[f][in] = advection_error(k, forms[f].form);
    }
    for (int f = 0; f < 3; ++f) {
        const FormRow& row = forms[f];
        std::string line;
        for (int in = 0; in < 5; ++in) {
            const int n = nodes[in];
            const double e = err[f][in];
            const double ref = wave_derivative_error(n, row.wavenumber);
            line += sci(e) + " ";
            EXPECT_GE(e / ref, row.lo) << row.name << " N = " << n << ": " << e << " vs " << ref;
            EXPECT_LE(e / ref, row.hi) << row.name << " N = " << n << ": " << e << " vs " << ref;
            if (in > 0) {
                const double fall = err[f][in - 1] / e;
                EXPECT_GE(fall, 4.0) << row.name << " N = " << n;
                // Spectral: the gain of two more nodes grows with N.
                if (in > 1) { EXPECT_GT(fall, err[f][in - 2] / err[f][in - 1]) << row.name << " N = " << n; }
            }
        }
        RecordProperty(std::string("errors_") + row.name, line);
    }
    // The skew-symmetric and rotational forms need about four more nodes
    // for the accuracy of the convective form on this mesh.
    EXPECT_LE(err[2][4], 10.0 * err[0][2]);
    EXPECT_GE(err[2][2], 100.0 * err[0][2]);
}

} // namespace
