// Viscous and diffusive substeps of the perturbation fields: one condensed
// Helmholtz solve per real array with the operator set of the field's
// wavenumber and no boundary flux.
#include "timeint/ti_diffusion.hpp"

#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "timeint/ti_diffusion_sets.hpp"

namespace ti_diffusion {

namespace {

// RHS(j) = FIELD(j) * MASS_FACTOR_OVER(j): the caller's grouping of the
// factor is kept, so the velocity and scalar members round as specified.
template <class Rhs>
void pert_solve(const detail::OperatorSet& c, core::View1<const double> FIELD, core::View1<double> NEXT, int k,
                Rhs rhs_of) {
    thread_local std::vector<double> rhs;
    if (rhs.size() < static_cast<size_t>(c.NUMBER) + 1) rhs.resize(static_cast<size_t>(c.NUMBER) + 1);
    // A block of entries per thread while the solve itself takes the team.
    const long n = c.NUMBER;
    const int team =
        parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(n / core::VECTOR_ENTRIES_PER_UNIT) : 1;
    double* r = rhs.data();
    core::on_team(team, [&](int t, int nt) {
        long first = 0, last = 0;
        core::block_of(n, t, nt, first, last);
        for (long j = first + 1; j <= last; ++j) r[j] = rhs_of(FIELD(j), c.INV_MG(j));
    });
    // Every operator set holds the in-plane normal components of symmetry
    // sides in its factorised rows; the solve finishes them as for the base flow.
    detail::condensed_solve(c, rhs.data(), NEXT, k);
}

void velocity_member(const detail::OperatorSet& c, int k, core::View1<const double> VEL, core::View1<double> NEXT) {
    const double rkv_dt = parameters::RKV / parameters::DT;
    pert_solve(c, VEL, NEXT, k, [rkv_dt](double v, double inv_mg) { return (rkv_dt / inv_mg) * v; });
}

} // namespace

void DIFFUSION_STAT_COND_PERT_U(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    const detail::OperatorSet c = detail::operator_set_u();
    velocity_member(c, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL);
}

void DIFFUSION_STAT_COND_PERT_V(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    const detail::OperatorSet c = detail::operator_set_v();
    velocity_member(c, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL);
}

void DIFFUSION_STAT_COND_PERT_W(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    const detail::OperatorSet c = detail::operator_set_w();
    velocity_member(c, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL);
}

void DIFFUSION_STAT_COND_PERT_S(int FIELD_INDEX, core::View1<const double> S_GLOBAL,
                                core::View1<double> S_NEXT_GLOBAL) {
    const detail::OperatorSet c = detail::operator_set_s();
    const double diff_dt = parameters::SCALAR_DIFF * parameters::DT;
    pert_solve(c, S_GLOBAL, S_NEXT_GLOBAL, FIELD_INDEX,
               [diff_dt](double s, double inv_mg) { return s / (diff_dt * inv_mg); });
}

} // namespace ti_diffusion
