// Scalar Helmholtz substep: a manufactured solution with Dirichlet and
// prescribed-gradient sides, and the right-hand side as the sparse solver
// receives it (mass term, flux, diffusivity, time and pressure of the
// gradient expression).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "diffusion/diffusion_support.hpp"
#include "mesh/bmaps.hpp"
#include "operators/element.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_vect.hpp"

using namespace diffusion_test;

namespace {

constexpr double kPi = 3.141592653589793;

std::vector<double> solve_s(const std::vector<double>& hat, std::vector<double> next,
                            core::View1<const double> p = {}) {
    ti_diffusion::DIFFUSION_STAT_COND_S(core::View1<const double>(hat.data(), static_cast<long>(hat.size())),
                                        view(next), p);
    return next;
}

// The mass term of s_hat over DT * SCALAR_DIFF, summed element by element.
std::vector<double> mass_term(const std::vector<double>& hat) {
    std::vector<double> m(hat.size(), 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= mesh::NPEREL; ++k) {
            const int g = mesh::GLOBAL_NUMBER_S(k, e);
            m[g - 1] += element::WE(static_cast<long>(e - 1) * mesh::NPEREL + k) * hat[g - 1];
        }
    for (double& v : m) v /= parameters::DT * parameters::SCALAR_DIFF;
    return m;
}

} // namespace

// gamma s - DT SCALAR_DIFF Lap s = s_hat, s = exp(x) sin(pi y), Dirichlet
// on three sides and ds/dn given on x = 1; the Dirichlet block and s_hat
// come back unchanged.
TEST(ScalarDiffusion, ManufacturedSolution) {
    const Fn exact = [](double x, double y) { return std::exp(x) * std::sin(kPi * y); };
    std::vector<double> err;
    for (int n : {5, 7, 9}) {
        start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 1, 1),
                 "gvar_n " + std::to_string(n) +
                     "\ngvar_dt 0.01\ngvar_scalar_diff 5.0\nbtag 1 s 1 'exp(x)*sin(3.141592653589793*y)'\n"
                     "btag 2 s 2 '2.718281828459045*sin(3.141592653589793*y)'\n");
        init_case();
        ASSERT_TRUE(parameters::SCALAR_ACTIVE);
        ASSERT_GT(parameters::NUM_SNBC_NODES, 0);
        const double dd = parameters::DT * parameters::SCALAR_DIFF;
        const double factor = parameters::TIGAMMA0(parameters::ORDER_SCALAR) - dd * (1.0 - kPi * kPi);
        const auto hat = sample(mesh::GLOBAL_NUMBER_S, mesh::NUMBER_S,
                                [&](double x, double y) { return factor * exact(x, y); });
        const auto hat_copy = hat;
        auto entry = sample(mesh::GLOBAL_NUMBER_S, mesh::NUMBER_S, exact);
        for (int i = 0; i < mesh::NUMBER_S; ++i)
            if (i < mesh::NMH_S || i >= mesh::NBNDRY_S) entry[i] = -7.0;
        const auto next = solve_s(hat, entry);
        err.push_back(max_error(mesh::GLOBAL_NUMBER_S, next, exact));
        EXPECT_EQ(hat, hat_copy);
        for (int i = mesh::NMH_S; i < mesh::NBNDRY_S; ++i) EXPECT_EQ(next[i], entry[i]);
    }
    EXPECT_LE(err[1] * 10.0, err[0]);
    EXPECT_LE(err[2] * 10.0, err[1]);
    EXPECT_LE(err[2], 1e-6);
}

// Without Dirichlet and gradient sides (outlet sides only, elements with two
// nodes per side) the solver receives the mass term itself, bit for bit.
TEST(ScalarDiffusion, PureMassTermWithoutDirichletValues) {
    start_up(rect_mesh(3, 2, 0.0, 1.5, 0.0, 1.0, 1, 1, 1, 1), "gvar_n 2\ngvar_dt 0.02\nbtag 1 s 3\n");
    init_case();
    ASSERT_EQ(mesh::NMD_S, 0);
    ASSERT_EQ(mesh::NI, 0);
    ASSERT_EQ(parameters::NUM_SNBC_NODES, 0);
    const auto hat = sample(mesh::GLOBAL_NUMBER_S, mesh::NUMBER_S,
                            [](double x, double y) { return 1.0 + x * x - 0.5 * y; });
    SolveRecorder rec;
    const auto next = solve_s(hat, std::vector<double>(hat.size(), 0.0));
    ASSERT_EQ(rec.calls().size(), 1u);
    EXPECT_EQ(rec.calls()[0], mass_term(hat));
    for (double v : next) EXPECT_TRUE(std::isfinite(v));
}

// Doubling SCALAR_DIFF halves the mass term and leaves the flux; the flux is
// the boundary weight times the gradient expression at t = TIME with p
// from the given pressure (or P_G), summing to g L over the side.
TEST(ScalarDiffusion, FluxMassAndDiffusivity) {
    for (int n : {2, 4}) {
        SCOPED_TRACE(n);
        start_up(rect_mesh(2, 2, 0.0, 1.0, 0.0, 2.0, 3, 2, 3, 1),
                 "gvar_n " + std::to_string(n) + "\ngvar_dt 0.01\nbtag 1 s 1 0.0\nbtag 2 s 2 't+2*p'\n");
        init_case();
        parameters::TIME = 0.29;
        const int ns = mesh::NUMBER_S;
        const auto hat = sample(mesh::GLOBAL_NUMBER_S, ns,
                                [n](double x, double y) { return n == 2 ? 1.0 + x * y : 0.0; });
        ti_vect::P_G.fill(0.25);
        std::vector<double> p_given(static_cast<size_t>(mesh::NUMBER_P), 1.0);
        const core::View1<const double> pv(p_given.data(), mesh::NUMBER_P);

        SolveRecorder rec;
        parameters::SCALAR_DIFF = 1.0;
        solve_s(hat, std::vector<double>(hat.size(), 0.0));
        solve_s(hat, std::vector<double>(hat.size(), 0.0), pv);
        parameters::SCALAR_DIFF = 2.0;
        solve_s(hat, std::vector<double>(hat.size(), 0.0));
        parameters::SCALAR_DIFF = 1.0;
        parameters::TIME = 0.0;
        ASSERT_EQ(rec.calls().size(), 3u);
        const auto& r1 = rec.calls()[0];
        const auto& r1p = rec.calls()[1];
        const auto& r2 = rec.calls()[2];
        const int nmh = mesh::NMH_S;
        double flux_sum = 0.0, flux_sum_p = 0.0;
        std::vector<double> mass = mass_term(hat);
        for (int i = 0; i < nmh; ++i) {
            const double flux = 2.0 * r2[i] - r1[i];
            flux_sum += flux;
            flux_sum_p += r1p[i] - r1[i];
            if (n == 2) EXPECT_NEAR(2.0 * (r1[i] - r2[i]), mass[i], 1e-12 * (1.0 + std::fabs(mass[i])));
            else EXPECT_EQ(r1[i], r2[i]);  // s_hat = 0: the flux alone
        }
        // Side length 2: (0.29 + 2 * 0.25) * 2 with P_G, (0.29 + 2 * 1.0) * 2 with the given p.
        EXPECT_NEAR(flux_sum, (0.29 + 0.5) * 2.0, 1e-12);
        EXPECT_NEAR(flux_sum_p, (2.0 - 0.5) * 2.0, 1e-12);
    }
}
