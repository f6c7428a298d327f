// One time step of one perturbation field: the linearised equations (or
// their adjoint) about the base flow of the new level, advanced with the
// splitting scheme of the base flow.  The time scheme (ti_step_scheme.*) has
// rotated the field's history and put its estimates in the new level (column
// k of the newest arrays) before the call.  Stages, in order: scalar
// substep, advection term, body terms and explicit sum, pressure solve and
// projection, viscous solves, symmetry sides.
//
// Inside DO_TIME_STEP_FLOQ the names U_G3 .. S_G3 are the base flow the
// caller estimated for the new level; the base-flow histories of the same
// names are reached only as ti_vect::U_G3 and so on (they are not read here).
#include <omp.h>

#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "core/constants.hpp"
#include "core/flow_model_state.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/symmetry_rows.hpp"
#include "stability/floquet.hpp"
#include "timeint/boundary_flux.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_pressure.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_symmetry.hpp"

namespace ti_step {

namespace {

using core::cplx;
using Col = core::View1<double>;
using ConstCol = core::View1<const double>;

// The work arrays of one call.  Every thread that runs perturbation tasks
// keeps one set for the whole run; a set grows when a larger mesh comes by
// and is never shrunk, so a step allocates nothing.  Entry i of an array
// belongs to dof i of its variable (index 0 unused: the arrays are 1-based).
//
// Fields with a third base-velocity component use the second set too
// (imaginary u, v and real w); without it that set keeps length 0.
struct FloqWork {
    std::vector<double> FSP_G3, SP_GI;                          // scalar substep
    std::vector<double> FSP_IMAG_G3, SP_IMAG_GI;
    std::vector<double> ADV_UP_RHS, ADV_VP_RHS, ADV_WP_RHS_IMAG;  // explicit terms
    std::vector<double> ADV_UP_RHS_IMAG, ADV_VP_RHS_IMAG, ADV_WP_RHS;
    std::vector<double> UP_GI, VP_GI, WP_IMAG_GI;               // provisional velocity
    std::vector<double> UP_IMAG_GI, VP_IMAG_GI, WP_GI;
    std::vector<cplx> UZ_GI, VZ_GI, WZ_GI, ADV_UZ_RHS, ADV_VZ_RHS, PP_GZ, PX_GZ, PY_GZ, PZ_GZ;
    std::vector<double> VP_CHNGVAR, WP_CHNGVAR;  // v - w and v + w (axisymmetric)
    std::vector<double> NODE_TERMS;              // one value per geometry node
    std::vector<double> CPL_U, CPL_V;            // adjoint scalar coupling of the velocity

    void size_for_mesh() {
        using namespace mesh;
        fit(FSP_G3, NUMBER_S);
        fit(SP_GI, NUMBER_S);
        for (auto* a : {&ADV_UP_RHS, &UP_GI}) fit(*a, NUMBER_U);
        for (auto* a : {&ADV_VP_RHS, &VP_GI, &VP_CHNGVAR}) fit(*a, NUMBER_V);
        for (auto* a : {&ADV_WP_RHS_IMAG, &WP_IMAG_GI, &WP_CHNGVAR}) fit(*a, NUMBER_W);
        for (auto* a : {&UZ_GI, &ADV_UZ_RHS, &PX_GZ}) fit(*a, NUMBER_U);
        for (auto* a : {&VZ_GI, &ADV_VZ_RHS, &PY_GZ}) fit(*a, NUMBER_V);
        for (auto* a : {&WZ_GI, &PZ_GZ}) fit(*a, NUMBER_W);
        fit(PP_GZ, NUMBER_P);
        fit(NODE_TERMS, NUMBER_X);
        fit(CPL_U, NUMBER_U);
        fit(CPL_V, NUMBER_V);
        if (parameters::WVEL_ACTIVE) {
            fit(FSP_IMAG_G3, NUMBER_S);
            fit(SP_IMAG_GI, NUMBER_S);
            for (auto* a : {&ADV_UP_RHS_IMAG, &UP_IMAG_GI}) fit(*a, NUMBER_U);
            for (auto* a : {&ADV_VP_RHS_IMAG, &VP_IMAG_GI}) fit(*a, NUMBER_V);
            for (auto* a : {&ADV_WP_RHS, &WP_GI}) fit(*a, NUMBER_W);
        }
    }

    template <class T>
    static void fit(std::vector<T>& v, int n) {
        const std::size_t want = static_cast<std::size_t>(n > 0 ? n : 0) + 1;
        if (v.size() < want) v.resize(want);
    }
};

// One set of parts of a perturbation field: the histories G0 .. G3 of its
// u, v and w parts, their explicit terms and provisional values.  The first
// set is real u, real v and imaginary w; the second imaginary u, imaginary v
// and real w.  The set is i times (first set) or -i times (second set) a
// field of the first kind, so every complex-linear stage treats it alike,
// except where v and w meet: the sign `w_sign` turns the set's w into the
// w of that field.
struct PartSet {
    core::Array<double, 2> *u[4], *v[4], *w[4];
    std::vector<double> *adv_u, *adv_v, *adv_w, *gi_u, *gi_v, *gi_w;
    double w_sign;
    int first_field;  // the time scheme's record of its u part (PERT_FIELD)
};

FloqWork& work_of_this_thread() {
    thread_local FloqWork w;
    w.size_for_mesh();
    return w;
}

// The levels of a set's parts are those of the time scheme's records
// (PERT_FIELD first_field, +1, +2), oldest first.
PartSet part_set(int first_field, std::vector<double>* adv_u, std::vector<double>* adv_v,
                 std::vector<double>* adv_w, std::vector<double>* gi_u, std::vector<double>* gi_v,
                 std::vector<double>* gi_w, double w_sign) {
    PartSet ps{{}, {}, {}, adv_u, adv_v, adv_w, gi_u, gi_v, gi_w, w_sign, first_field};
    for (int level = 0; level < 4; ++level) {
        ps.u[level] = PERT_FIELD(first_field).COLUMNS[3 - level];
        ps.v[level] = PERT_FIELD(first_field + 1).COLUMNS[3 - level];
        ps.w[level] = PERT_FIELD(first_field + 2).COLUMNS[3 - level];
    }
    return ps;
}

PartSet first_set(FloqWork& w) {
    return part_set(0, &w.ADV_UP_RHS, &w.ADV_VP_RHS, &w.ADV_WP_RHS_IMAG, &w.UP_GI, &w.VP_GI, &w.WP_IMAG_GI, 1.0);
}

PartSet second_set(FloqWork& w) {
    return part_set(3, &w.ADV_UP_RHS_IMAG, &w.ADV_VP_RHS_IMAG, &w.ADV_WP_RHS, &w.UP_IMAG_GI, &w.VP_IMAG_GI, &w.WP_GI,
                    -1.0);
}

// A 1-based view of the first n entries of a work array.
template <class T>
core::View1<T> first(std::vector<T>& v, int n) {
    // An empty work array (a variable the run does not have) has no storage
    // to step into.
    return n > 0 ? core::View1<T>(v.data() + 1, n) : core::View1<T>(v.data(), 0);
}

// Team size of a vector loop of `entries` entries: one thread unless the
// run's loops may take a team (and the caller is in none).  Every entry of
// these loops is formed on its own, so any team gives the same values.
int vector_team(long entries) {
    return parameters::PARALLEL_ELEMENT_LOOPS ? core::team_for(entries / core::VECTOR_ENTRIES_PER_UNIT) : 1;
}

// Thread t's share [first, last) of n entries among nt threads.
struct Block {
    long first = 0, last = 0;
    Block(long n, int t, int nt) { core::block_of(n, t, nt, first, last); }
};

// GI := the history sum of column k of the levels and ADV at order J (the
// time scheme's), block t of nt (all of it by default), times R where given.
void explicit_sum(Col GI, const core::Array<double, 2>& G2, const core::Array<double, 2>& G1,
                  const core::Array<double, 2>& G0, int k, int J, ConstCol ADV, int t = 0, int nt = 1,
                  const core::Array<double, 1>* R = nullptr) {
    const HistoryTerms sum = COLUMN_SUM(GI, G2, G1, G0, k, ADV);
    HISTORY_SUM_BLOCK(R ? WITH_RADIUS(sum, *R) : sum, J, t, nt);
}

void times_radius(Col X, const core::Array<double, 1>& R, int t = 0, int nt = 1) {
    const Block b(X.size(), t, nt);
    for (long i = b.first + 1; i <= b.last; ++i) X(i) *= R(i);
}

// The fixed block of field k (Dirichlet dofs and the axis dofs the field's
// operator holds): dofs NMH+1..NBNDRY of the column are set to zero.
void zero_fixed_block(Col X, int NMH, int NBNDRY) {
    for (int i = NMH + 1; i <= NBNDRY; ++i) X(i) = 0.0;
}

void gather_update(FloqWork& w, Col TARGET, const core::Array<int, 1>& to_t, ConstCol SOURCE,
                   const core::Array<int, 1>& to_s, double c);

// The buoyancy coefficient along x (BOUSS on with a scalar), else 0.
double buoyancy_coefficient() {
    if (!parameters::BOUSS_ACTIVE || !parameters::SCALAR_ACTIVE) return 0.0;
    return cmd_interface::BOUSS_SIGN * cmd_interface::BOUSS_FN_NUM;
}

// ---- scalar substep -------------------------------------------------------------------

// J: the scalar order of the step (the time scheme's).
void scalar_substep(FloqWork& w, int k, bool FORWARD, ConstCol U_G3, ConstCol V_G3, ConstCol W_G3,
                    ConstCol S_G3, int J) {
    using namespace floquet;
    using mesh::NUMBER_S;
    const bool wvel = parameters::WVEL_ACTIVE;
    const Col FSP = first(w.FSP_G3, NUMBER_S), SPI = first(w.SP_GI, NUMBER_S);
    if (wvel) {
        const Col FSPI = first(w.FSP_IMAG_G3, NUMBER_S);
        ti_advection::ADVECTION_RHS_2D_PERT_W_SCALAR(parameters::FLOQ_MODES(k), U_G3, V_G3, W_G3, S_G3,
                                                     UP_G3.col(k), UP_IMAG_G3.col(k), VP_G3.col(k),
                                                     VP_IMAG_G3.col(k), SP_G3.col(k), SP_IMAG_G3.col(k), FSP, FSPI,
                                                     FORWARD);
    } else {
        ti_advection::ADVECTION_RHS_2D_PERT_SCALAR(U_G3, V_G3, S_G3, UP_G3.col(k), VP_G3.col(k), SP_G3.col(k),
                                                   FSP, FORWARD);
    }
    if (!FORWARD) {
        // The adjoint of the buoyancy: the scalar receives beta u' of the
        // velocity estimate (the transport of the base scalar by u' belongs
        // to the forward equations only; its transpose acts on the velocity).
        if (const double beta = buoyancy_coefficient(); beta != 0.0) {
            gather_update(w, FSP, mesh::INDX_X_TO_S, UP_G3.col(k), mesh::INDX_X_TO_U, beta);
            if (wvel)
                gather_update(w, first(w.FSP_IMAG_G3, NUMBER_S), mesh::INDX_X_TO_S, UP_IMAG_G3.col(k),
                              mesh::INDX_X_TO_U, beta);
        }
    }
    const core::Array<double, 1>* radius = parameters::AXISYMMETRIC ? &element::RADIUS_S : nullptr;
    explicit_sum(SPI, SP_G2, SP_G1, SP_G0, k, J, FSP, 0, 1, radius);
    const Col SPII = first(w.SP_IMAG_GI, wvel ? NUMBER_S : 0);
    if (wvel)
        explicit_sum(SPII, SP_IMAG_G2, SP_IMAG_G1, SP_IMAG_G0, k, J, first(w.FSP_IMAG_G3, NUMBER_S), 0, 1,
                     radius);
    zero_fixed_block(SP_G3.col(k), element::NMH_FIELDS_S(k), mesh::NBNDRY_S);
    if (wvel) zero_fixed_block(SP_IMAG_G3.col(k), element::NMH_FIELDS_S(k), mesh::NBNDRY_S);
    if (parameters::SCALAR_DIFF == 0.0) {
        // Diffusivity 0: carried by the flow alone, without a viscous substep.
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(PERT_FIELD('s', 0), k, SPI, FSP, J);
        if (wvel)
            NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(PERT_FIELD('s', 1), k, SPII, first(w.FSP_IMAG_G3, NUMBER_S),
                                              J);
        return;
    }
    ti_diffusion::DIFFUSION_STAT_COND_PERT(4, k, SPI, SP_G3.col(k), J);
    if (wvel) ti_diffusion::DIFFUSION_STAT_COND_PERT(4, k, SPII, SP_IMAG_G3.col(k), J);
}

// ---- advection stage ---------------------------------------------------------------------

// Whether the perturbation is advected by the frozen base relative to the
// ROTATE frame (and receives that frame's Coriolis terms).
bool in_rotating_frame() {
    return parameters::FREEZE_BASE && parameters::ROTATE_ACTIVE && !parameters::AXISYMMETRIC;
}

// Whether the explicit terms of the first set are the advection term alone
// (set_body_terms adds nothing to them), so that the explicit sum, and in
// axisymmetric runs without symmetry sides the radius weight of u and v,
// follow the assembly entry by entry on the thread that assembled them.
bool sum_follows_advection(bool FORWARD) {
    using namespace parameters;
    return DO_ADVECTION && !WVEL_ACTIVE && !in_rotating_frame() && (FORWARD || !SCALAR_ACTIVE) &&
           buoyancy_coefficient() == 0.0 && !QUASI2D_ACTIVE;
}

bool radius_follows_sum() { return parameters::AXISYMMETRIC && !parameters::SYMMETRY_BC_ACTIVE; }

// The explicit sum of entries FIRST..LAST of part K (u, v, w) of a set once
// the assembly has made its advection term final (set_explicit_sum's values).
struct SumAfterAdvection {
    const PartSet* ps;
    int k, J;
    bool radius;

    static void run(const void* context, std::size_t K, long FIRST, long LAST) {
        const SumAfterAdvection& a = *static_cast<const SumAfterAdvection*>(context);
        const PartSet& ps = *a.ps;
        core::Array<double, 2>* const* levels = K == 0 ? ps.u : K == 1 ? ps.v : ps.w;
        std::vector<double>& gi = *(K == 0 ? ps.gi_u : K == 1 ? ps.gi_v : ps.gi_w);
        const std::vector<double>& adv = *(K == 0 ? ps.adv_u : K == 1 ? ps.adv_v : ps.adv_w);
        const int n = K == 0 ? mesh::NUMBER_U : K == 1 ? mesh::NUMBER_V : mesh::NUMBER_W;
        const HistoryTerms sum =
            COLUMN_SUM(Col(gi.data() + 1, n), *levels[2], *levels[1], *levels[0], a.k, ConstCol(adv.data() + 1, n));
        if (a.radius && K < 2)
            HISTORY_SUM_RANGE(WITH_RADIUS(sum, K == 0 ? element::RADIUS_U : element::RADIUS_V), a.J, FIRST, LAST);
        else
            HISTORY_SUM_RANGE(sum, a.J, FIRST, LAST);
    }
};

void advection_stage(FloqWork& w, int k, bool FORWARD, ConstCol U_G3, ConstCol V_G3, ConstCol W_G3,
                     const SumAfterAdvection* then) {
    using namespace floquet;
    using mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W;
    ConstCol U = U_G3, V = V_G3;
    if (in_rotating_frame()) {
        const Col UR = first(w.UP_GI, NUMBER_U), VR = first(w.VP_GI, NUMBER_V);
        for (int i = 1; i <= NUMBER_U; ++i) UR(i) = U_G3(i) - ROTATE_U(i);
        for (int i = 1; i <= NUMBER_V; ++i) VR(i) = V_G3(i) - ROTATE_V(i);
        U = UR;
        V = VR;
    }
    if (parameters::WVEL_ACTIVE) {
        ti_advection::ADVECTION_RHS_2D_PERT_W(
            k, U, V, W_G3, UP_G3.col(k), VP_G3.col(k), WP_G3.col(k), UP_IMAG_G3.col(k), VP_IMAG_G3.col(k),
            WP_IMAG_G3.col(k), first(w.ADV_UP_RHS, NUMBER_U), first(w.ADV_VP_RHS, NUMBER_V),
            first(w.ADV_WP_RHS, NUMBER_W), first(w.ADV_UP_RHS_IMAG, NUMBER_U), first(w.ADV_VP_RHS_IMAG, NUMBER_V),
            first(w.ADV_WP_RHS_IMAG, NUMBER_W), FORWARD);
        return;
    }
    ti_advection::ADVECTION_RHS_2D_PERT(U, V, UP_G3.col(k), VP_G3.col(k), WP_IMAG_G3.col(k),
                                        first(w.ADV_UP_RHS, NUMBER_U), first(w.ADV_VP_RHS, NUMBER_V),
                                        first(w.ADV_WP_RHS_IMAG, NUMBER_W), FORWARD,
                                        then ? ti_advection::EntryStep{&SumAfterAdvection::run, then}
                                             : ti_advection::EntryStep{});
}

// ---- body terms and explicit sum ------------------------------------------------------------

// Over every geometry node n: TARGET(to_t(n)) += c SOURCE(to_s(n)), all new
// values formed before any is stored, so a dof shared by periodic partner
// nodes receives its term once.
void gather_update(FloqWork& w, Col TARGET, const core::Array<int, 1>& to_t, ConstCol SOURCE,
                   const core::Array<int, 1>& to_s, double c) {
    const int nodes = mesh::NUMBER_X;
    double* next = w.NODE_TERMS.data() + 1;
    for (int n = 1; n <= nodes; ++n) next[n - 1] = TARGET(to_t(n)) + c * SOURCE(to_s(n));
    for (int n = 1; n <= nodes; ++n) TARGET(to_t(n)) = next[n - 1];
}

// The body terms of one set of parts (explicit terms that stay within the
// set); the ramp of the frame about the axis, which couples the sets, is
// added by the caller.
void set_body_terms(FloqWork& w, const PartSet& ps, int k, bool FORWARD, bool imaginary_s, ConstCol S_G3) {
    using namespace floquet;
    using mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W;
    const Col ADVU = first(*ps.adv_u, NUMBER_U), ADVV = first(*ps.adv_v, NUMBER_V), ADVW = first(*ps.adv_w, NUMBER_W);
    const ConstCol U3 = ps.u[3]->col(k), V3 = ps.v[3]->col(k);
    if (!parameters::DO_ADVECTION) {
        ADVU.fill(0.0);
        ADVV.fill(0.0);
        ADVW.fill(0.0);
    } else if (in_rotating_frame()) {
        // Coriolis terms -2 Omega x u' of the ROTATE frame.  The operator is
        // skew, so the adjoint equations carry it with the opposite sign.
        const double two_omega = (FORWARD ? 2.0 : -2.0) * parameters::ROTATE_OMEGA;
        gather_update(w, ADVU, mesh::INDX_X_TO_U, V3, mesh::INDX_X_TO_V, two_omega);
        gather_update(w, ADVV, mesh::INDX_X_TO_V, U3, mesh::INDX_X_TO_U, -two_omega);
    }

    if (!FORWARD && parameters::SCALAR_ACTIVE) {
        // The adjoint of the base scalar's transport by u': -s' grad S, with
        // the new scalar level, in the u and v rows.
        const ConstCol S = imaginary_s ? SP_IMAG_G3.col(k) : SP_G3.col(k);
        const Col CU = first(w.CPL_U, NUMBER_U), CV = first(w.CPL_V, NUMBER_V);
        ti_advection::ADJOINT_SCALAR_COUPLING_2D_PERT(S_G3, S, CU, CV);
        for (int i = 1; i <= NUMBER_U; ++i) ADVU(i) += CU(i);
        for (int i = 1; i <= NUMBER_V; ++i) ADVV(i) += CV(i);
    } else if (const double beta = buoyancy_coefficient(); beta != 0.0) {
        // Buoyancy of the new scalar level along x; the interior dofs of u and
        // s are numbered alike, element by element after the boundary dofs.
        const ConstCol S = imaginary_s ? SP_IMAG_G3.col(k) : SP_G3.col(k);
        for (int i = 1; i <= mesh::NBNDRY_U; ++i) ADVU(i) += beta * S(mesh::INDX_U_TO_S(i));
        const long interior = static_cast<long>(mesh::NI) * mesh::NELEM;
        for (long j = 1; j <= interior; ++j) ADVU(mesh::NBNDRY_U + j) += beta * S(mesh::NBNDRY_S + j);
    }
    if (parameters::QUASI2D_ACTIVE) {
        // The coefficient at the new time, held for this call alone.  A
        // linear damping acts on both parts of a complex mode alike.
        const double vars[7] = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
        double kappa = 0.0;
        math_parser::S_EVALUATEFN_REAL(cmd_interface::QUASI2D_FN_NUM, vars, kappa);
        for (int i = 1; i <= NUMBER_U; ++i) ADVU(i) -= kappa * U3(i);
        for (int i = 1; i <= NUMBER_V; ++i) ADVV(i) -= kappa * V3(i);
    }
}

// The explicit sum of one set of parts, with the radius weight of u and v
// (with `summed` the advection's assembly formed the sums, and the weight
// where radius_follows_sum).
void set_explicit_sum(const PartSet& ps, int k, int J, bool summed = false) {
    using mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W;
    const Col UI = first(*ps.gi_u, NUMBER_U), VI = first(*ps.gi_v, NUMBER_V), WI = first(*ps.gi_w, NUMBER_W);
    if (!summed) {
        core::on_team(vector_team(2L * NUMBER_U + NUMBER_V + NUMBER_W), [&](int t, int nt) {
            explicit_sum(UI, *ps.u[2], *ps.u[1], *ps.u[0], k, J, first(*ps.adv_u, NUMBER_U), t, nt);
            explicit_sum(VI, *ps.v[2], *ps.v[1], *ps.v[0], k, J, first(*ps.adv_v, NUMBER_V), t, nt);
            explicit_sum(WI, *ps.w[2], *ps.w[1], *ps.w[0], k, J, first(*ps.adv_w, NUMBER_W), t, nt);
        });
    }
    // On a plane of symmetry the explicit terms have no normal component, as
    // for the base flow: the pressure solve then sees none either.
    if (parameters::SYMMETRY_BC_ACTIVE) symmetry_rows::REMOVE_NORMAL_COMPONENTS(UI, VI);
    if (parameters::AXISYMMETRIC && !(summed && radius_follows_sum())) {
        core::on_team(vector_team(NUMBER_U + NUMBER_V), [&](int t, int nt) {
            times_radius(UI, element::RADIUS_U, t, nt);
            times_radius(VI, element::RADIUS_V, t, nt);
        });
    }
}

// The body terms and explicit sums; with `summed` (sum_follows_advection)
// the advection's assembly formed the first set's sums.
void body_terms_and_sum(FloqWork& w, int k, bool FORWARD, ConstCol S_G3, bool summed, int J) {
    using namespace floquet;
    const PartSet one = first_set(w);
    const bool wvel = parameters::WVEL_ACTIVE;
    if (summed) {
        set_explicit_sum(one, k, J, true);
        return;
    }
    set_body_terms(w, one, k, FORWARD, false, S_G3);
    if (!wvel) {
        set_explicit_sum(one, k, J);
        return;
    }
    const PartSet two = second_set(w);
    set_body_terms(w, two, k, FORWARD, true, S_G3);
    if (parameters::DO_ADVECTION && parameters::AXISYMMETRIC && parameters::AXIROTATE_ACTIVE) {
        // Coriolis terms of the frame rotating about the symmetry axis:
        // +2 Omega w' in the radial and -2 Omega v' in the azimuthal rows,
        // each part with its own; skew, so the adjoint takes -2 Omega.
        using mesh::NUMBER_V, mesh::NUMBER_W;
        const double two_omega = (FORWARD ? 2.0 : -2.0) * parameters::AXIROTATE_OMEGA;
        const auto &to_v = mesh::INDX_X_TO_V, &to_w = mesh::INDX_X_TO_W;
        gather_update(w, first(w.ADV_VP_RHS, NUMBER_V), to_v, WP_G3.col(k), to_w, two_omega);
        gather_update(w, first(w.ADV_WP_RHS, NUMBER_W), to_w, VP_G3.col(k), to_v, -two_omega);
        gather_update(w, first(w.ADV_VP_RHS_IMAG, NUMBER_V), to_v, WP_IMAG_G3.col(k), to_w, two_omega);
        gather_update(w, first(w.ADV_WP_RHS_IMAG, NUMBER_W), to_w, VP_IMAG_G3.col(k), to_v, -two_omega);
    }
    set_explicit_sum(one, k, J);
    set_explicit_sum(two, k, J);
}

// ---- pressure stage -------------------------------------------------------------------------

// The projection of the real parts (u and v real, w imaginary) on entries
// FIRST..LAST of u (K 0), v (1) or w (2), once their pressure gradient is
// final: u and v carry the factor r already in axisymmetric runs, w
// receives it here, and i k p there is r times the azimuthal gradient.
struct Projection {
    Col UI, VI, WI;
    core::View1<cplx> PX, PY, PZ;
    double dt;
    bool axi;
    // With the viscous solves' right-hand sides (null: not formed here),
    // those of the same entries follow.
    const ti_diffusion::PertVelocityRhs* rhs = nullptr;

    // x[j] -= (dt r[j]) g[2 j] (without r: dt g[2 j]) for FIRST <= j <= LAST,
    // x and r 1-based, g the parts of complex values (entry j's real part
    // at 2 j).
    static void subtract(double* __restrict x, const double* __restrict g, const double* __restrict r, double dt,
                         long FIRST, long LAST) {
        if (r)
            for (long j = FIRST; j <= LAST; ++j) x[j] -= (dt * r[j]) * g[2 * j];
        else
            for (long j = FIRST; j <= LAST; ++j) x[j] -= dt * g[2 * j];
    }

    static void run(const void* context, std::size_t K, long FIRST, long LAST) {
        const Projection& p = *static_cast<const Projection*>(context);
        const double dt = p.dt;
        auto one_based = [](const core::Array<double, 1>& a) { return a.data() - 1; };
        auto parts = [](core::View1<cplx> z) { return reinterpret_cast<const double*>(z.data()) - 2; };
        if (K == 0) {
            subtract(p.UI.data() - 1, parts(p.PX), p.axi ? one_based(element::RADIUS_U) : nullptr, dt, FIRST, LAST);
        } else if (K == 1) {
            subtract(p.VI.data() - 1, parts(p.PY), p.axi ? one_based(element::RADIUS_V) : nullptr, dt, FIRST, LAST);
        } else {
            // The imaginary part of i k p (at 2 j + 1).
            double* __restrict x = p.WI.data() - 1;
            const double* __restrict g = parts(p.PZ) + 1;
            if (p.axi) {
                const double* __restrict r = one_based(element::RADIUS_W);
                for (long j = FIRST; j <= LAST; ++j) x[j] = r[j] * x[j] - dt * g[2 * j];
            } else {
                for (long j = FIRST; j <= LAST; ++j) x[j] -= dt * g[2 * j];
            }
        }
        if (p.rhs && K < 3) {
            // The viscous solve's right-hand side of each projected entry.
            const double* __restrict x = (K == 0 ? p.UI : K == 1 ? p.VI : p.WI).data() - 1;
            const double* __restrict inv_mg = p.rhs->INV_MG[K];
            double* __restrict r = p.rhs->R[K];
            const double rkv_dt = p.rhs->RKV_DT;
            for (long j = FIRST; j <= LAST; ++j) r[j] = (rkv_dt / inv_mg[j]) * x[j];
        }
    }
};

// Whether the projection forms the right-hand sides of the viscous solves
// too (planar fields without a third base-velocity component, both
// substeps on): the pressure stage then returns true.
bool rhs_follows_projection(const ti_diffusion::PertVelocityRhs& r) {
    using namespace parameters;
    return DO_PRESSURE && DO_DIFFUSION && !AXISYMMETRIC && !WVEL_ACTIVE && r.NUMBER[0] == mesh::NUMBER_U &&
           r.NUMBER[1] == mesh::NUMBER_V && r.NUMBER[2] == mesh::NUMBER_W;
}

bool pressure_stage(FloqWork& w, int k, int J) {
    using namespace mesh;
    const bool axi = parameters::AXISYMMETRIC;
    const bool wvel = parameters::WVEL_ACTIVE;
    const Col UI = first(w.UP_GI, NUMBER_U), VI = first(w.VP_GI, NUMBER_V), WI = first(w.WP_IMAG_GI, NUMBER_W);
    // The second set (imaginary u, v and real w) with WVEL, else empty.
    const Col UI2 = first(w.UP_IMAG_GI, wvel ? NUMBER_U : 0), VI2 = first(w.VP_IMAG_GI, wvel ? NUMBER_V : 0),
              WR2 = first(w.WP_GI, wvel ? NUMBER_W : 0);
    if (!parameters::DO_PRESSURE) {
        if (axi) times_radius(WI, element::RADIUS_W);
        if (axi && wvel) times_radius(WR2, element::RADIUS_W);
        return false;
    }
    const auto PX = first(w.PX_GZ, NUMBER_U), PY = first(w.PY_GZ, NUMBER_V), PZ = first(w.PZ_GZ, NUMBER_W);
    const int nmh_p = element::NMH_FIELDS_P(k);
    const double dt = parameters::DT;
    if (!wvel) {
        // u, v and p real and w imaginary: the substep reads and writes the
        // parts where they lie, with the arithmetic of the complex one below
        // on values of zero imaginary (w: real) part.
        const Col P = floquet::PP_G.col(k).section(1, NUMBER_P);
        for (int j = nmh_p + 1; j <= NBNDRY_P; ++j) P(j) = 0.0;
        // The projection of each entry follows the gradient's assembly, on
        // the thread that made the entry's gradient final.
        // So do the viscous solves' right-hand sides where they can.
        const ti_diffusion::PertVelocityRhs rhs = ti_diffusion::PERT_VELOCITY_RHS(J);
        const bool formed = rhs_follows_projection(rhs);
        const Projection proj{UI, VI, WI, PX, PY, PZ, dt, axi, formed ? &rhs : nullptr};
        ti_pressure::pressure_from_poisson_real_pert(
            k, UI, VI, WI, P, PX, PY, PZ, first(w.ADV_UP_RHS, NUMBER_U), first(w.ADV_VP_RHS, NUMBER_V), NUMBER_P,
            NBNDRY_P, element::NMD_FIELDS_P(k), nmh_p, NB, NI, NELEM, NPEREL, J,
            {&Projection::run, &proj});
        return formed;
    }
    // With WVEL every part is carried: the complex substep on both sets.
    const auto UZ = first(w.UZ_GI, NUMBER_U), VZ = first(w.VZ_GI, NUMBER_V), WZ = first(w.WZ_GI, NUMBER_W),
               AUZ = first(w.ADV_UZ_RHS, NUMBER_U), AVZ = first(w.ADV_VZ_RHS, NUMBER_V),
               PP = first(w.PP_GZ, NUMBER_P);
    const double *adv_u = w.ADV_UP_RHS.data(), *adv_v = w.ADV_VP_RHS.data();
    const double *adv_u2 = w.ADV_UP_RHS_IMAG.data(), *adv_v2 = w.ADV_VP_RHS_IMAG.data();
    // A block of every vector per thread.
    const int team = vector_team(3L * NUMBER_U + 3L * NUMBER_V + 2L * NUMBER_W);
    core::on_team(team, [&](int t, int nt) {
        const Block bu(NUMBER_U, t, nt), bv(NUMBER_V, t, nt), bw(NUMBER_W, t, nt);
        for (long j = bu.first + 1; j <= bu.last; ++j) {
            UZ(j) = cplx(UI(j), UI2(j));
            AUZ(j) = cplx(adv_u[j], adv_u2[j]);
        }
        for (long j = bv.first + 1; j <= bv.last; ++j) {
            VZ(j) = cplx(VI(j), VI2(j));
            AVZ(j) = cplx(adv_v[j], adv_v2[j]);
        }
        for (long j = bw.first + 1; j <= bw.last; ++j) WZ(j) = cplx(WR2(j), WI(j));
    });
    for (int j = nmh_p + 1; j <= NBNDRY_P; ++j) PP(j) = cplx(0.0, 0.0);

    ti_pressure::PRESSURE_FROM_POISSON_PERT(k, UZ, VZ, WZ, PP, PX, PY, PZ, AUZ, AVZ, NUMBER_P, NBNDRY_P,
                                            element::NMD_FIELDS_P(k), nmh_p, NB, NI, NELEM, NPEREL, J);

    // The projection and the parts of the result, a block of every vector
    // per thread.
    const Col P = floquet::PP_G.col(k), PI2 = floquet::PP_IMAG_G.col(k);
    core::on_team(team, [&](int t, int nt) {
        const Block bu(NUMBER_U, t, nt), bv(NUMBER_V, t, nt), bw(NUMBER_W, t, nt), bp(P.size(), t, nt);
        if (axi) {
            // u and v carry the factor r already; w receives it here, after
            // the solve, and i m p is r times the azimuthal gradient i m p / r.
            for (long j = bu.first + 1; j <= bu.last; ++j) UZ(j) -= (dt * element::RADIUS_U(j)) * PX(j);
            for (long j = bv.first + 1; j <= bv.last; ++j) VZ(j) -= (dt * element::RADIUS_V(j)) * PY(j);
            for (long j = bw.first + 1; j <= bw.last; ++j) {
                WZ(j) = element::RADIUS_W(j) * WZ(j);
                WZ(j) -= dt * PZ(j);
            }
        } else {
            for (long j = bu.first + 1; j <= bu.last; ++j) UZ(j) -= dt * PX(j);
            for (long j = bv.first + 1; j <= bv.last; ++j) VZ(j) -= dt * PY(j);
            for (long j = bw.first + 1; j <= bw.last; ++j) WZ(j) -= dt * PZ(j);
        }
        for (long j = bu.first + 1; j <= bu.last; ++j) UI(j) = UZ(j).real();
        for (long j = bv.first + 1; j <= bv.last; ++j) VI(j) = VZ(j).real();
        for (long j = bw.first + 1; j <= bw.last; ++j) WI(j) = WZ(j).imag();
        for (long j = bp.first + 1; j <= bp.last; ++j) P(j) = PP(j).real();
        for (long j = bu.first + 1; j <= bu.last; ++j) UI2(j) = UZ(j).imag();
        for (long j = bv.first + 1; j <= bv.last; ++j) VI2(j) = VZ(j).imag();
        for (long j = bw.first + 1; j <= bw.last; ++j) WR2(j) = WZ(j).real();
        const Block bp2(PI2.size(), t, nt);
        for (long j = bp2.first + 1; j <= bp2.last; ++j) PI2(j) = PP(j).imag();
    });
    return false;
}

// ---- viscous stage without swirl ------------------------------------------------------------

// The viscous solves of one set of parts.  In axisymmetric runs the viscous
// terms couple the radial and azimuthal components; v - i w and v + i w
// decouple them and are regular on the axis like modes m + 1 and m - 1: the
// v operator solves the first, the w operator the second.  Of the set's own
// parts (w_sign w the w of a field of the first kind) these are v - s w and
// v + s w.
void set_viscous(FloqWork& w, const PartSet& ps, int k, bool rhs_formed, double wavenumber, bool forward, int J) {
    using namespace floquet;
    using namespace mesh;
    const Col UI = first(*ps.gi_u, NUMBER_U), VI = first(*ps.gi_v, NUMBER_V), WI = first(*ps.gi_w, NUMBER_W);
    const Col U3 = ps.u[3]->col(k), V3 = ps.v[3]->col(k), W3 = ps.w[3]->col(k);
    const bool axi = parameters::AXISYMMETRIC;
    if (!parameters::DO_DIFFUSION) {
        // Without the viscous solves: the time scheme's new level, its
        // Dirichlet block zero.
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(PERT_FIELD(ps.first_field), k, UI, first(*ps.adv_u, NUMBER_U), J);
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(PERT_FIELD(ps.first_field + 1), k, VI, first(*ps.adv_v, NUMBER_V),
                                          J);
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(PERT_FIELD(ps.first_field + 2), k, WI, first(*ps.adv_w, NUMBER_W),
                                          J);
        return;
    }
    zero_fixed_block(U3, element::NMH_FIELDS_U(k), NBNDRY_U);
    zero_fixed_block(V3, element::NMH_FIELDS_V(k), NBNDRY_V);
    zero_fixed_block(W3, element::NMH_FIELDS_W(k), NBNDRY_W);
    if (!axi) {
        // Forward steps keep the field free of divergence at its outflow
        // sides, from its history (the set's w enters as -w_sign k w).
        boundary_flux::ContinuityLevels outflow;
        for (int q = 0; q < 3; ++q) {
            outflow.U[q] = ps.u[2 - q]->col(k);
            outflow.V[q] = ps.v[2 - q]->col(k);
            outflow.W[q] = ps.w[2 - q]->col(k);
        }
        outflow.W_FACTOR = -ps.w_sign * wavenumber;
        ti_diffusion::DIFFUSION_STAT_COND_PERT_VELOCITY(k, UI, U3, VI, V3, WI, W3, true, J,
                                                        rhs_formed, forward ? &outflow : nullptr);
        return;
    }
    ti_diffusion::DIFFUSION_STAT_COND_PERT(1, k, UI, U3, J);
    // The solves at the order of the step.
    const PartSolve solve_v = [](int f, int order, ConstCol rhs, Col out) {
        ti_diffusion::DIFFUSION_STAT_COND_PERT(2, f, rhs, out, order);
    };
    const PartSolve solve_w = [](int f, int order, ConstCol rhs, Col out) {
        ti_diffusion::DIFFUSION_STAT_COND_PERT(3, f, rhs, out, order);
    };
    COUPLED_RADIAL_AZIMUTHAL_SOLVE(k, VI, WI, V3, W3, ps.w_sign, first(w.VP_CHNGVAR, NUMBER_V),
                                   first(w.WP_CHNGVAR, NUMBER_W), J, solve_v, solve_w);
}

// rhs_formed: the projection formed the first set's right-hand sides.
void viscous_stage(FloqWork& w, int k, bool rhs_formed, double wavenumber, bool forward, int J) {
    set_viscous(w, first_set(w), k, rhs_formed, wavenumber, forward, J);
    if (parameters::WVEL_ACTIVE) set_viscous(w, second_set(w), k, false, wavenumber, forward, J);
}

// ---- symmetry sides and the axis ---------------------------------------------------------------

// The in-plane velocity U, V of one part of the new level on symmetry sides.
// The viscous solves hold the normal components of sides along x or y at
// zero and leave zero shear as their natural condition; other sides, or a
// step without the viscous solves, are corrected here.  In axisymmetric runs
// the axis values follow: v keeps its solved value for m = 1 (the
// correction's change there is undone from SAVED) and is zero otherwise;
// u is zero.
void symmetry_part(Col U, Col V, Col SAVED, double m) {
    const bool axi = parameters::AXISYMMETRIC;
    if (axi)
        for (long i = 1; i <= V.size(); ++i) SAVED(i) = V(i);
    if (!parameters::DO_DIFFUSION || symmetry_rows::NUM_OBLIQUE > 0) ti_symmetry::SYMMETRY_BNDRY_CORRECTION_2D(U, V);
    if (!axi) return;
    const bool m_is_one = std::fabs(m - 1.0) < core::SP_1EM11;
    for (long i = 1; i <= V.size(); ++i)
        if (element::RADIAL_MASK_V(i)) V(i) = m_is_one ? SAVED(i) : 0.0;
    for (long i = 1; i <= U.size(); ++i)
        if (element::RADIAL_MASK_U(i)) U(i) = 0.0;
}

} // namespace

void COUPLED_RADIAL_AZIMUTHAL_SOLVE(int k, core::View1<const double> VI, core::View1<const double> WI,
                                    core::View1<double> V3, core::View1<double> W3, double w_sign,
                                    core::View1<double> A, core::View1<double> B, int ORDER,
                                    PartSolve SOLVE_V, PartSolve SOLVE_W) {
    using mesh::NUMBER_X;
    const double s = w_sign;
    const auto& to_v = mesh::INDX_X_TO_V;
    const auto& to_w = mesh::INDX_X_TO_W;
    for (int i = 1; i <= NUMBER_X; ++i) A(to_v(i)) = VI(to_v(i)) - s * WI(to_w(i));
    for (int i = 1; i <= NUMBER_X; ++i) B(to_w(i)) = VI(to_v(i)) + s * WI(to_w(i));
    SOLVE_V(k, ORDER, A, V3);
    SOLVE_W(k, ORDER, B, W3);
    for (int i = 1; i <= NUMBER_X; ++i) A(to_v(i)) = V3(to_v(i));
    for (int i = 1; i <= NUMBER_X; ++i) B(to_w(i)) = W3(to_w(i));
    for (int i = 1; i <= NUMBER_X; ++i) V3(to_v(i)) = 0.5 * (A(to_v(i)) + B(to_w(i)));
    for (int i = 1; i <= NUMBER_X; ++i) W3(to_w(i)) = s * (0.5 * (B(to_w(i)) - A(to_v(i))));
}

void DO_TIME_STEP_FLOQ(int FIELD_NUM, double WAVENUMBER, bool FORWARD, core::View1<const double> U_G3,
                       core::View1<const double> V_G3, core::View1<const double> W_G3,
                       core::View1<const double> S_G3, int ORDER_VEL, int ORDER_S) {
    using namespace floquet;
    const int k = FIELD_NUM;
    FloqWork& w = work_of_this_thread();
    const bool scalar = parameters::SCALAR_ACTIVE;

    if (scalar) scalar_substep(w, k, FORWARD, U_G3, V_G3, W_G3, S_G3, ORDER_S);

    const double TIMER1 = omp_get_wtime();
    // Without body terms the explicit sum follows the advection's assembly.
    const PartSet one = first_set(w);
    const SumAfterAdvection then{&one, k, ORDER_VEL, radius_follows_sum()};
    const bool summed = sum_follows_advection(FORWARD);
    if (parameters::DO_ADVECTION) advection_stage(w, k, FORWARD, U_G3, V_G3, W_G3, summed ? &then : nullptr);
    body_terms_and_sum(w, k, FORWARD, S_G3, summed, ORDER_VEL);
    const double TIMER2 = omp_get_wtime();
    const bool rhs_formed = pressure_stage(w, k, ORDER_VEL);
    const double TIMER3 = omp_get_wtime();
    viscous_stage(w, k, rhs_formed, WAVENUMBER, FORWARD, ORDER_VEL);
    const double TIMER4 = omp_get_wtime();
    if (parameters::SYMMETRY_BC_ACTIVE) {
        symmetry_part(UP_G3.col(k), VP_G3.col(k), first(w.VP_GI, mesh::NUMBER_V), WAVENUMBER);
        if (parameters::WVEL_ACTIVE)
            symmetry_part(UP_IMAG_G3.col(k), VP_IMAG_G3.col(k), first(w.VP_IMAG_GI, mesh::NUMBER_V), WAVENUMBER);
    }

    const bool in_team = omp_in_parallel() != 0;
    const int threads = omp_get_num_threads();
    const double TIMER_SCALE = in_team ? 1.0 / threads : 1.0;
    parameters::ADD_TIME(parameters::TIME_ADVECTION, TIMER_SCALE * (TIMER2 - TIMER1));
    parameters::ADD_TIME(parameters::TIME_PRESSURE, TIMER_SCALE * (TIMER3 - TIMER2));
    parameters::ADD_TIME(parameters::TIME_DIFFUSION, TIMER_SCALE * (TIMER4 - TIMER3));
}

} // namespace ti_step
