// The step of runs on hexahedral meshes for the step driver: what each field
// takes from the time scheme (ti_step_scheme.*), then one of the frozen,
// reconstructed or integrated branches with their explicit terms and
// implicit solves; the scheme's records of the fields the step advances go
// to the driver's check.
#include <algorithm>
#include <cmath>
#include <span>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/hex_solve.hpp"
#include "operators/symmetry_rows.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_pressure.hpp"
#include "operators/element_orders.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_driver.hpp"
#include "timeint/ti_step_forces.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_symmetry.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {

IntermediateProbe AFTER_HISTORY_SUMS_3D = nullptr;

namespace {

using Vec = core::Array<double, 1>;

// The work arrays of one call, sized from the numberings on entry and
// reused by every step of the call.
struct Step3D {
    Vec FU_G3, FV_G3, FW_G3, FS_G3;  // advection terms of the estimates
    Vec U_GI, V_GI, W_GI, S_GI;      // intermediate velocity, scalar right-hand side
    Vec P_PREVIOUS;  // the pressure the scalar's gradient conditions read
    double MOVREF_DUDT[3] = {0.0, 0.0, 0.0};
    int ORDER_VEL = 3, ORDER_S = 3;  // the orders of the step

    Step3D() {
        using namespace mesh;
        auto make = [](Vec& v, int n) { v.allocate(n > 0 ? n : 0); };
        make(FU_G3, NUMBER_U);
        make(FV_G3, NUMBER_V);
        make(FW_G3, NUMBER_W);
        make(U_GI, NUMBER_U);
        make(V_GI, NUMBER_V);
        make(W_GI, NUMBER_W);
        if (parameters::SCALAR_ACTIVE) {
            make(FS_G3, NUMBER_S);
            make(S_GI, NUMBER_S);
            if (scalar_reads_previous_pressure()) make(P_PREVIOUS, NUMBER_P);
        }
    }

    // The scalar's prescribed gradients read the pressure of the previous
    // step where the step's boundary values change it before the scalar's
    // solve.
    static bool scalar_reads_previous_pressure() {
        return parameters::NUM_SNBC_NODES > 0 && parameters::NUM_TRANSIENT_DIRICHLET_P > 0 &&
               parameters::DO_PRESSURE && !parameters::RECON_VEL_ACTIVE && !parameters::RECON_SCALAR_ACTIVE;
    }
};

// y(1..n) := x(1..n) over the length of the target.
void copy_into(const Vec& x, Vec& y) {
    const long n = std::min(x.size(), y.size());
    for (long k = 1; k <= n; ++k) y(k) = x(k);
}

// ---- scalar substep ------------------------------------------------------------------

// The scalar of the new level from its estimate in S_G3 (with the boundary
// values of the new time): advection by the velocity estimate in U_G3,
// V_G3, W_G3, history sum and the implicit solve; or the stored scalar's
// reconstruction.
void scalar_substep_3d(Step3D& st) {
    using namespace ti_vect;
    using namespace mesh;
    using parameters::TIME_SCALAR;
    const double TIMER0 = core::wall_time();
    if (parameters::RECON_SCALAR_ACTIVE) {
        // The reconstruction of the new time takes the newest place; the
        // level before stays for the change of the step.
        if (reconstruct_field) reconstruct_field('s', parameters::TIME, S_G3.view());
        parameters::ADD_TIME(TIME_SCALAR, core::wall_time() - TIMER0);
        return;
    }
    const int J = st.ORDER_S;
    // Across processes the scalar's solve reads its right-hand side only at
    // the rows of its process; the new level without one reads every row.
    ti_advection::ADVECTION_RHS_3D_S(U_G3.view(), V_G3.view(), W_G3.view(), S_G3.view(), st.FS_G3.view(),
                                     parameters::SCALAR_DIFF != 0.0);
    HISTORY_SUMS({BASE_SUM(st.S_GI, S_G2, S_G1, S_G0, st.FS_G3)}, J);
    // Diffusivity 0: carried by the flow alone, without a viscous substep.
    if (parameters::SCALAR_DIFF == 0.0)
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(BASE_FIELD('s'), st.S_GI, st.FS_G3, J);
    else
        ti_diffusion::DIFFUSION_STAT_COND_S(st.S_GI.view(), S_G3.view(), st.P_PREVIOUS.view(), J);
    parameters::ADD_TIME(TIME_SCALAR, core::wall_time() - TIMER0);
}

// ---- the integrated step --------------------------------------------------------------

// ADV_c := F_c + G_c (every dof) for the three components, or G_c alone
// without the advection term: each entry on its own, shared out on a team
// when the vectors are long enough to pay for one.
void explicit_terms(Vec* const (&ADV)[3], const Vec* const (&F)[3], const double (&G)[3]) {
    const bool advection = parameters::DO_ADVECTION;
    long total = 0;
    for (const Vec* a : ADV) total += a->size();
    const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel num_threads(team) if (team > 1)
    for (int c = 0; c < 3; ++c) {
        Vec& adv = *ADV[c];
        const Vec& f = *F[c];
        const double g = G[c];
        const long n = adv.size();
        if (advection) {
#pragma omp for schedule(static) nowait
            for (long k = 1; k <= n; ++k) adv(k) = f(k) + g;
        } else {
#pragma omp for schedule(static) nowait
            for (long k = 1; k <= n; ++k) adv(k) = g;
        }
    }
}

void integrated_step_3d(Step3D& st) {
    using namespace ti_vect;
    using namespace mesh;
    using parameters::ADD_TIME;
    // The order of the step: lower while the history is short.
    const int J = st.ORDER_VEL;

    if (parameters::MOVREF_ACTIVE) CALCULATE_MOVREF_DUDT(st.MOVREF_DUDT);
    const double TIMER1 = core::wall_time();

    if (parameters::SCALAR_ACTIVE) scalar_substep_3d(st);

    // Explicit acceleration and the intermediate velocity.  Across processes
    // the terms, the history sums, the pressure's right-hand side and the
    // viscous solves read the advection terms at the dofs of the process's
    // elements only (the explicit terms and sums go entry by entry); the new
    // level without the viscous substep reads every entry.
    if (parameters::DO_ADVECTION)
        ti_advection::ADVECTION_RHS_3D(U_G3.view(), V_G3.view(), W_G3.view(), st.FU_G3.view(), st.FV_G3.view(),
                                       st.FW_G3.view(), parameters::DO_DIFFUSION);
    explicit_terms({&ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS}, {&st.FU_G3, &st.FV_G3, &st.FW_G3},
                   {parameters::PGRAD_X, parameters::PGRAD_Y, parameters::PGRAD_Z});
    add_body_terms_3d(st.MOVREF_DUDT, S_G3.view());
    HISTORY_SUMS({BASE_SUM(st.U_GI, U_G2, U_G1, U_G0, ADV_U_RHS), BASE_SUM(st.V_GI, V_G2, V_G1, V_G0, ADV_V_RHS),
                  BASE_SUM(st.W_GI, W_G2, W_G1, W_G0, ADV_W_RHS)},
                 J);
    const double TIMER2 = core::wall_time();
    if (AFTER_HISTORY_SUMS_3D) AFTER_HISTORY_SUMS_3D(st.U_GI, st.V_GI, st.W_GI);
    // The explicit terms have no normal component on a plane of symmetry.
    if (parameters::SYMMETRY_BC_ACTIVE)
        symmetry_rows::REMOVE_NORMAL_COMPONENTS(st.U_GI.view(), st.V_GI.view(), st.W_GI.view());

    if (parameters::DO_PRESSURE) {
        ti_pressure::PRESSURE_FROM_POISSON_3D(st.U_GI.view(), st.V_GI.view(), st.W_GI.view(), P_G.view(), J);
    }
    const double TIMER3 = core::wall_time();

    if (parameters::DO_DIFFUSION) {
        ti_diffusion::DIFFUSION_STAT_COND_VELOCITY(st.U_GI.view(), U_G3.view(), st.V_GI.view(), V_G3.view(),
                                                   st.W_GI.view(), W_G3.view(), true, J);
    } else {
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(BASE_FIELD('u'), st.U_GI, ADV_U_RHS, J);
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(BASE_FIELD('v'), st.V_GI, ADV_V_RHS, J);
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(BASE_FIELD('w'), st.W_GI, ADV_W_RHS, J);
    }
    const double TIMER4 = core::wall_time();
    ADD_TIME(parameters::TIME_ADVECTION, TIMER2 - TIMER1);
    ADD_TIME(parameters::TIME_PRESSURE, TIMER3 - TIMER2);
    ADD_TIME(parameters::TIME_DIFFUSION, TIMER4 - TIMER3);

    // Symmetry faces: the viscous solves held the normal components of faces
    // in coordinate planes at zero; the constraints of other faces couple
    // the components.  Without the viscous substep the face values are
    // corrected instead.
    if (parameters::SYMMETRY_BC_ACTIVE) {
        if (parameters::DO_DIFFUSION && !symmetry_rows::CORRECT_AFTER_SOLVES)
            symmetry_rows::IMPOSE_OBLIQUE_SIDES(U_G3.view(), V_G3.view(), W_G3.view(), J);
        else
            ti_symmetry::SYMMETRY_BNDRY_CORRECTION_3D(U_G3.view(), V_G3.view(), W_G3.view());
    }
}

// ---- the step for the driver ------------------------------------------------------------

// One step of a run on a hexahedral mesh: the frozen copy, the
// reconstructed base or the integrated step.
class Step3DKind final : public StepKind {
public:
    std::optional<NewestLevel> advance(int) override {
        using namespace ti_vect;
        const bool scalar = parameters::SCALAR_ACTIVE;
        const bool frozen = parameters::FREEZE_BASE, recon_vel = parameters::RECON_VEL_ACTIVE;
        // What each field takes from the scheme: a frozen base nothing; a
        // reconstructed field the rotation (its reconstruction of the new
        // time takes the newest place); an integrated field its estimate in
        // the newest place, whose Dirichlet block carries the previous
        // level's values with the time-dependent ones replaced by those of
        // the new time before the advection term sees them (with the
        // previous step's values there the advection term and the pressure
        // condition on those boundaries lag by one step, and the scheme
        // drops to first order in time).  They stay as the new level's
        // boundary values.  The pressure takes its boundary values of the
        // new time.
        SchemeEntry entries[5];
        int n = 0;
        if (!frozen) {
            for (char c : {'u', 'v', 'w'}) entries[n++] = {&BASE_FIELD(c), true, !recon_vel, !recon_vel};
            if (scalar) {
                const bool integrated = !parameters::RECON_SCALAR_ACTIVE;
                entries[n++] = {&BASE_FIELD('s'), true, integrated, integrated};
            }
            if (parameters::DO_PRESSURE && !recon_vel) entries[n++] = {&BASE_FIELD('p'), false, false, true};
            // The pressure of the previous step, for the scalar's solve.
            if (Step3D::scalar_reads_previous_pressure()) copy_into(P_G, st_.P_PREVIOUS);
        }
        // The operators of the lower orders that a short history asks for.
        // Where the viscous substeps solve those orders with INIT's
        // operators (by iteration), none are built.
        const SchemeOrders orders = SCHEME_STEP(
            true, {ti_diffusion::LOWER_ORDERS_ITERATE() || hex_solve::ACTIVE() ? element::StepFields{} : base_ramp_fields(0, 0)},
            std::span<const SchemeEntry>(entries, static_cast<size_t>(n)));
        st_.ORDER_VEL = orders.VELOCITY;
        st_.ORDER_S = orders.SCALAR;

        if (frozen) {
            FREEZE_BASE_LEVELS(fields());
        } else if (recon_vel) {
            reconstruct_base_velocity_2d();
            // A scalar that is not reconstructed is carried by the
            // reconstructed velocity.
            if (scalar) scalar_substep_3d(st_);
        } else {
            integrated_step_3d(st_);
        }
        return std::nullopt;
    }

    std::span<const SchemeField* const> fields() const override { return STEP_FIELDS(false, false); }

private:
    Step3D st_;
};

} // namespace

void TIME_STEP_3D(int NSTEPS) {
    if (NSTEPS < 1) return;
    Step3DKind kind;
    DRIVE_STEPS(NSTEPS, true, kind);
}

} // namespace ti_step
