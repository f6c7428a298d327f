// The viscous and diffusive substeps of perturbation fields: each field's
// Helmholtz operator, wavenumber term included, against manufactured
// solutions, and the linearity of the substep.
#include "floquet/floquet_support.hpp"

#include <cmath>
#include <functional>

#include "app/cmd_pert.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "timeint/ti_diffusion.hpp"

namespace {

using floquet_test::run;
using Fn = std::function<double(double, double)>;
constexpr double PI = 3.14159265358979323846;

class PertDiffusion : public floquet_test::SquareRun {};

core::Array<double, 1> at_dofs(int count, const core::Array<int, 1>& to_x, const Fn& f) {
    core::Array<double, 1> v(count);
    for (int d = 1; d <= count; ++d) v(d) = f(mesh::GLOBAL_X(to_x(d)), mesh::GLOBAL_Y(to_x(d)));
    return v;
}

// Largest error of the solve of field k against the exact solution x for
// which the Helmholtz operator gives rate * x (rate excluding the time
// scheme's constant).
double solve_error(void (*member)(int, core::View1<const double>, core::View1<double>), int k, int count,
                   const core::Array<int, 1>& to_x, int nmh, int nbndry, const Fn& exact, double rate,
                   double rhs_factor) {
    const Fn hat = [&](double x, double y) { return rate * exact(x, y) / rhs_factor; };
    const auto field = at_dofs(count, to_x, hat);
    const auto want = at_dofs(count, to_x, exact);
    core::Array<double, 1> next(count);
    next.fill(7.0);
    for (int d = nmh + 1; d <= nbndry; ++d) next(d) = 0.0;
    member(k, field.view(), next.view());
    double err = 0.0;
    for (int d = 1; d <= count; ++d) err = std::max(err, std::fabs(next(d) - want(d)));
    for (int d = 1; d <= count; ++d) EXPECT_EQ(field(d), hat(mesh::GLOBAL_X(to_x(d)), mesh::GLOBAL_Y(to_x(d))));
    return err;
}

TEST_F(PertDiffusion, EachFieldSolvesItsOwnWavenumber) {
    init2d_test::Square sq(init2d_test::square_cfg("gvar_n 10\ngvar_scalar_diff 0.5\n"));
    run(cmd_interface::command_pert, "pert 0.5 3");
    init2d_test::init_lines();
    using namespace mesh;
    const double lambda = parameters::TIGAMMA0(parameters::ORDER_VELOCITY) * parameters::RKV / parameters::DT;
    const double lambda_s =
        parameters::TIGAMMA0(parameters::ORDER_SCALAR) / (parameters::DT * parameters::SCALAR_DIFF);
    // u: Dirichlet at y = 0, 1 and x = 0, natural at x = 1.
    const Fn xu = [](double x, double y) { return std::sin(PI * y) * std::sin(0.5 * PI * x); };
    // s: natural everywhere.
    const Fn xs = [](double x, double y) { return std::cos(PI * x) * std::cos(PI * y); };
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const double m = parameters::FLOQ_MODES(k);
        const double eu = solve_error(ti_diffusion::DIFFUSION_STAT_COND_PERT_U, k, NUMBER_U, INDX_U_TO_X,
                                      element::NMH_FIELDS_U(k), NBNDRY_U, xu,
                                      1.25 * PI * PI + m * m + lambda, parameters::RKV / parameters::DT);
        EXPECT_LT(eu, 1e-6);
        const double es = solve_error(ti_diffusion::DIFFUSION_STAT_COND_PERT_S, k, NUMBER_S, INDX_S_TO_X,
                                      element::NMH_FIELDS_S(k), NBNDRY_S, xs, 2 * PI * PI + m * m + lambda_s,
                                      1.0 / (parameters::SCALAR_DIFF * parameters::DT));
        EXPECT_LT(es, 1e-6);
    }
    // The wrong wavenumber's operator misses the solution by far more.
    const double m1 = parameters::FLOQ_MODES(1);
    const double wrong = solve_error(ti_diffusion::DIFFUSION_STAT_COND_PERT_U, 2, NUMBER_U, INDX_U_TO_X,
                                     element::NMH_FIELDS_U(2), NBNDRY_U, xu, 1.25 * PI * PI + m1 * m1 + lambda,
                                     parameters::RKV / parameters::DT);
    EXPECT_GT(wrong, 1e-4);
}

TEST_F(PertDiffusion, ZeroInZeroOutAndTheDirichletBlockKept) {
    init2d_test::Square sq;
    run(cmd_interface::command_pert, "pert 1");
    init2d_test::init_lines();
    using namespace mesh;
    for (auto member : {ti_diffusion::DIFFUSION_STAT_COND_PERT_V, ti_diffusion::DIFFUSION_STAT_COND_PERT_W}) {
        const bool v = member == ti_diffusion::DIFFUSION_STAT_COND_PERT_V;
        const int n = v ? NUMBER_V : NUMBER_W;
        const int nmh = v ? element::NMH_FIELDS_V(1) : element::NMH_FIELDS_W(1);
        const int nb = v ? NBNDRY_V : NBNDRY_W;
        core::Array<double, 1> zero(n), next(n);
        zero.fill(0.0);
        next.fill(std::nan(""));
        for (int d = nmh + 1; d <= nb; ++d) next(d) = 0.0;
        member(1, zero.view(), next.view());
        for (int d = 1; d <= n; ++d) EXPECT_EQ(next(d), 0.0) << d;
    }
}

} // namespace
