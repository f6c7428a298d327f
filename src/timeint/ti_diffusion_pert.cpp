// Viscous and diffusive substeps of the perturbation fields: one condensed
// Helmholtz solve per real array with the operator set of the field's
// wavenumber and no boundary flux.
#include "timeint/ti_diffusion.hpp"

#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/static_condensation.hpp"
#include "operators/symmetry_rows.hpp"
#include "timeint/boundary_flux.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_diffusion_sets.hpp"

namespace ti_diffusion {

namespace {

// r[j] = rhs_of(FIELD(j), INV_MG(j)), j = 1..NUMBER of each set given, a
// block of entries per thread while the solves take the team.
template <class Rhs>
void fill_rhs(const detail::OperatorSet* const* sets, const core::View1<const double>* fields, double* const* r,
              int count, Rhs rhs_of) {
    long total = 0;
    for (int i = 0; i < count; ++i) total += sets[i]->NUMBER;
    const int team =
        parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT) : 1;
    core::on_team(team, [&](int t, int nt) {
        for (int i = 0; i < count; ++i) {
            long first = 0, last = 0;
            core::block_of(sets[i]->NUMBER, t, nt, first, last);
            const auto& inv_mg = sets[i]->INV_MG;
            const core::View1<const double>& f = fields[i];
            double* ri = r[i];
            for (long j = first + 1; j <= last; ++j) ri[j] = rhs_of(f(j), inv_mg(j));
        }
    });
}

// The right-hand-side storage of part i (1-based entries) of the calling
// thread, at least n + 1 long.
double* rhs_store(int i, long n) {
    thread_local std::vector<double> rhs[3];
    std::vector<double>& v = rhs[i];
    if (v.size() < static_cast<size_t>(n) + 1) v.resize(static_cast<size_t>(n) + 1);
    return v.data();
}

// RHS(j) = FIELD(j) * MASS_FACTOR_OVER(j): the caller's grouping of the
// factor is kept, so the velocity and scalar members round as specified.
// ORDER: the time order of the solve, where it goes through INIT's
// operators by iteration (c is then INIT's set), else 0.
template <class Rhs>
void pert_solve(const detail::OperatorSet& c, core::View1<const double> FIELD, core::View1<double> NEXT, int k,
                Rhs rhs_of, int ORDER = 0) {
    const detail::OperatorSet* sets[1] = {&c};
    double* const r[1] = {rhs_store(0, c.NUMBER)};
    fill_rhs(sets, &FIELD, r, 1, rhs_of);
    if (ORDER != 0) {
        detail::LOWER_ORDER_SOLVE(sets, r, &NEXT, 1, 1, k, ORDER);
        return;
    }
    // Every operator set holds the in-plane normal components of symmetry
    // sides in its factorised rows; the solve finishes them as for the base flow.
    detail::condensed_solve(c, r[0], NEXT, k);
}

double velocity_rhs(double rkv_dt, double v, double inv_mg) { return (rkv_dt / inv_mg) * v; }

void velocity_member(const detail::OperatorSet& c, int k, core::View1<const double> VEL, core::View1<double> NEXT,
                     int ORDER = 0) {
    const double rkv_dt = parameters::RKV / parameters::DT;
    pert_solve(c, VEL, NEXT, k, [rkv_dt](double v, double inv_mg) { return velocity_rhs(rkv_dt, v, inv_mg); },
               ORDER);
}

} // namespace

void DIFFUSION_STAT_COND_PERT(int VAR, int FIELD_INDEX, core::View1<const double> X_GLOBAL,
                              core::View1<double> X_NEXT_GLOBAL, int ORDER) {
    // A step of a start below the full order through INIT's operators.
    const int iterated = detail::ITERATES_AT(VAR, ORDER) ? ORDER : 0;
    const int set_order = iterated != 0 ? 0 : ORDER;
    if (VAR == 4) {
        const detail::OperatorSet c = detail::operator_set_s(set_order);
        const double diff_dt = parameters::SCALAR_DIFF * parameters::DT;
        pert_solve(c, X_GLOBAL, X_NEXT_GLOBAL, FIELD_INDEX,
                   [diff_dt](double s, double inv_mg) { return s / (diff_dt * inv_mg); }, iterated);
        return;
    }
    const detail::OperatorSet c = VAR == 1   ? detail::operator_set_u(set_order)
                                  : VAR == 2 ? detail::operator_set_v(set_order)
                                             : detail::operator_set_w(set_order);
    velocity_member(c, FIELD_INDEX, X_GLOBAL, X_NEXT_GLOBAL, iterated);
}

void DIFFUSION_STAT_COND_PERT_U(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    DIFFUSION_STAT_COND_PERT(1, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL, 0);
}

void DIFFUSION_STAT_COND_PERT_V(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    DIFFUSION_STAT_COND_PERT(2, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL, 0);
}

void DIFFUSION_STAT_COND_PERT_W(int FIELD_INDEX, core::View1<const double> VEL_GLOBAL,
                                core::View1<double> VEL_NEXT_GLOBAL) {
    DIFFUSION_STAT_COND_PERT(3, FIELD_INDEX, VEL_GLOBAL, VEL_NEXT_GLOBAL, 0);
}

PertVelocityRhs PERT_VELOCITY_RHS(int) {
    // (The sizes and masses do not depend on the order.)
    const detail::OperatorSet sets[3] = {detail::operator_set_u(), detail::operator_set_v(),
                                         detail::operator_set_w()};
    PertVelocityRhs r;
    r.RKV_DT = parameters::RKV / parameters::DT;
    for (int i = 0; i < 3; ++i) {
        r.NUMBER[i] = sets[i].NUMBER;
        r.R[i] = rhs_store(i, sets[i].NUMBER);
        r.INV_MG[i] = sets[i].INV_MG.data() - 1;
    }
    return r;
}

void DIFFUSION_STAT_COND_PERT_VELOCITY(int FIELD_INDEX, core::View1<const double> U_GLOBAL,
                                       core::View1<double> U_NEXT_GLOBAL, core::View1<const double> V_GLOBAL,
                                       core::View1<double> V_NEXT_GLOBAL, core::View1<const double> W_GLOBAL,
                                       core::View1<double> W_NEXT_GLOBAL, bool WITH_W, int ORDER,
                                       bool RHS_FORMED, const boundary_flux::ContinuityLevels* OUTFLOW) {
    const int k = FIELD_INDEX;
    using ti_initialization::UNBC, ti_initialization::VNBC, ti_initialization::UOUTLETBC,
        ti_initialization::VOUTLETBC;
    if (OUTFLOW != nullptr && UNBC.count() + VNBC.count() + UOUTLETBC.count() + VOUTLETBC.count() > 0) {
        // The right-hand sides formed here, each part in its own storage,
        // with the fluxes of the outflow's continuity condition.
        const PertVelocityRhs r = PERT_VELOCITY_RHS(ORDER);
        if (!RHS_FORMED) {
            const detail::OperatorSet all[3] = {detail::operator_set_u(), detail::operator_set_v(),
                                                detail::operator_set_w()};
            const detail::OperatorSet* sets[3] = {&all[0], &all[1], &all[2]};
            const core::View1<const double> given[3] = {U_GLOBAL, V_GLOBAL, W_GLOBAL};
            const double rkv_dt = parameters::RKV / parameters::DT;
            fill_rhs(sets, given, r.R, WITH_W ? 3 : 2,
                     [rkv_dt](double v, double inv_mg) { return velocity_rhs(rkv_dt, v, inv_mg); });
            RHS_FORMED = true;
        }
        const int velocity_order = ORDER >= 1 ? ORDER : parameters::ORDER_VELOCITY;
        boundary_flux::outflow_continuity_flux(UNBC, *OUTFLOW, velocity_order, r.R[0]);
        boundary_flux::outflow_continuity_flux(VNBC, *OUTFLOW, velocity_order, r.R[1]);
        boundary_flux::outflow_continuity_flux(UOUTLETBC, *OUTFLOW, velocity_order, r.R[0]);
        boundary_flux::outflow_continuity_flux(VOUTLETBC, *OUTFLOW, velocity_order, r.R[1]);
    }
    // A step of a start below the full order through INIT's operators.
    const bool iterated = detail::ITERATES_AT(1, ORDER);
    const int set_order = iterated ? 0 : ORDER;
    const detail::OperatorSet cu = detail::operator_set_u(set_order), cv = detail::operator_set_v(set_order),
                              cw = detail::operator_set_w(set_order);
    const detail::OperatorSet* sets[3] = {&cu, nullptr, nullptr};
    core::View1<const double> in[3] = {U_GLOBAL, {}, {}};
    core::View1<double> out[3] = {U_NEXT_GLOBAL, {}, {}};
    // The storage of each set's right-hand side: u, v and w each their own.
    int slot[3] = {0, 0, 0};
    int n = 1;
    if (element::V_JOINS_U_AT(k)) {
        sets[n] = &cv;
        in[n] = V_GLOBAL;
        slot[n] = 1;
        out[n++] = V_NEXT_GLOBAL;
    }
    if (WITH_W && element::W_JOINS_U_AT(k)) {
        sets[n] = &cw;
        in[n] = W_GLOBAL;
        slot[n] = 2;
        out[n++] = W_NEXT_GLOBAL;
    }
    if (iterated) {
        // The joint members first, then those alone, preconditioned side by side.
        const detail::OperatorSet* all[3] = {&cu, &cv, &cw};
        const core::View1<const double> given[3] = {U_GLOBAL, V_GLOBAL, W_GLOBAL};
        const core::View1<double> next[3] = {U_NEXT_GLOBAL, V_NEXT_GLOBAL, W_NEXT_GLOBAL};
        const bool joins[3] = {true, element::V_JOINS_U_AT(k), element::W_JOINS_U_AT(k)};
        const int count = WITH_W ? 3 : 2;
        const detail::OperatorSet* order_sets[3] = {};
        core::View1<const double> order_in[3];
        core::View1<double> order_out[3];
        double* r[3] = {};
        int m = 0, joint = 0;
        for (int pass = 0; pass < 2; ++pass)
            for (int c = 0; c < count; ++c) {
                if (joins[c] != (pass == 0)) continue;
                order_sets[m] = all[c];
                order_in[m] = given[c];
                order_out[m] = next[c];
                r[m++] = rhs_store(c, all[c]->NUMBER);
                if (pass == 0) ++joint;
            }
        if (!RHS_FORMED) {
            const double rkv_dt = parameters::RKV / parameters::DT;
            fill_rhs(order_sets, order_in, r, m,
                     [rkv_dt](double v, double inv_mg) { return velocity_rhs(rkv_dt, v, inv_mg); });
        }
        detail::LOWER_ORDER_SOLVE(order_sets, r, order_out, m, joint, k, ORDER);
        return;
    }
    // A member solved alone: from the formed right-hand side, or as its own call.
    auto alone = [&](const detail::OperatorSet& c, int s, core::View1<const double> VEL, core::View1<double> NEXT) {
        if (RHS_FORMED)
            detail::condensed_solve(c, rhs_store(s, c.NUMBER), NEXT, k);
        else
            velocity_member(c, k, VEL, NEXT);
    };
    if (n > 1) {
        double* r[3] = {nullptr, nullptr, nullptr};
        for (int i = 0; i < n; ++i) r[i] = rhs_store(slot[i], sets[i]->NUMBER);
        const double rkv_dt = parameters::RKV / parameters::DT;
        if (!RHS_FORMED)
            fill_rhs(sets, in, r, n,
                     [rkv_dt](double v, double inv_mg) { return velocity_rhs(rkv_dt, v, inv_mg); });
        static_condensation::JointVector vecs[3];
        for (int i = 0; i < n; ++i) {
            const detail::OperatorSet& c = *sets[i];
            vecs[i] = {core::View1<const double>(r[i] + 1, c.NUMBER), out[i], &c.HANDLE_HHH_FIELDS(k),
                       &c.HHH_FIELDS(k), &c.HHD_FIELDS(k)};
        }
        const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
        static_condensation::STAT_COND_REAL_JOINT(
            std::span<const static_condensation::JointVector>(vecs, static_cast<size_t>(n)), cu.NUMBER, cu.NBNDRY,
            cu.NMD_FIELDS(k), cu.NMH_FIELDS(k), mesh::NB, mesh::NI, mesh::NELEM,
            element::field_slice(cu.INVHE_I_FIELDS, k), element::field_slice(cu.LC_INVHI_FIELDS, k),
            element::field_slice(cu.INVHI_LCT_FIELDS, k),
            std::span<const int>(cu.BMAP.data(), static_cast<size_t>(nbmap)), parameters::TIME_SOLVE_DIFFUSION);
        for (int i = 0; i < n; ++i)
            symmetry_rows::FINISH_HELD_SOLVE(out[i], sets[i]->VAR, sets[i]->NMH_FIELDS(k), sets[i]->NBNDRY,
                                             element::field_slice(sets[i]->INVHI_LCT_FIELDS, k));
    } else {
        alone(cu, 0, U_GLOBAL, U_NEXT_GLOBAL);
    }
    if (!element::V_JOINS_U_AT(k)) alone(cv, 1, V_GLOBAL, V_NEXT_GLOBAL);
    if (WITH_W && !element::W_JOINS_U_AT(k)) alone(cw, 2, W_GLOBAL, W_NEXT_GLOBAL);
}

void DIFFUSION_STAT_COND_PERT_S(int FIELD_INDEX, core::View1<const double> S_GLOBAL,
                                core::View1<double> S_NEXT_GLOBAL) {
    DIFFUSION_STAT_COND_PERT(4, FIELD_INDEX, S_GLOBAL, S_NEXT_GLOBAL, 0);
}

} // namespace ti_diffusion
