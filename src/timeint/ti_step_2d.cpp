// The step of planar and axisymmetric runs for the step driver: what each
// field takes from the time scheme (ti_step_scheme.*), the element gradients
// of the estimate, and the task passes (base velocity, scalar, perturbation
// fields) with their explicit terms and implicit solves; the scheme's
// records of the fields the step advances go to the driver's check.
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/spatial_derivs.hpp"
#include "operators/symmetry_rows.hpp"
#include "platform/blas_lapack.hpp"
#include "stability/floquet.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_advect.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_pressure.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_driver.hpp"
#include "timeint/ti_step_forces.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_step_scalar.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_symmetry.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/womersley.hpp"

namespace ti_step {

ViscousProbe BEFORE_VISCOUS_SUBSTEP = nullptr;

namespace {

using Vec = core::Array<double, 1>;

// The arrays that one task works in: its copies of the estimates and the
// intermediate velocity of the base-velocity task.  The serial pass uses the
// call's own set; in a thread team every thread has one.
struct TaskArrays {
    Vec U_G3EST_LOC, V_G3EST_LOC, W_G3EST_LOC, S_G3EST_LOC;
    Vec U_GI, V_GI, W_GI;
    // The copies hold the frozen base of this call (which no step changes).
    bool FROZEN_COPY = false;

    void allocate() {
        using namespace mesh;
        U_G3EST_LOC.allocate(NUMBER_U);
        V_G3EST_LOC.allocate(NUMBER_V);
        U_GI.allocate(NUMBER_U);
        V_GI.allocate(NUMBER_V);
        if (parameters::WVEL_ACTIVE) {
            W_G3EST_LOC.allocate(NUMBER_W);
            W_GI.allocate(NUMBER_W);
        }
        if (parameters::SCALAR_ACTIVE) S_G3EST_LOC.allocate(NUMBER_S);
    }
};

// The state of one call of TIME_STEP_2D.
struct StepState {
    Vec U_G3EST, V_G3EST, W_G3EST, S_G3EST;  // estimates of the new level
    Vec FU_G3, FV_G3, FW_G3;                 // advection term of the base velocity
    TaskArrays own;                          // the serial pass's task arrays
    std::vector<TaskArrays> team;            // those of threads 1.. of a task team
    double MOVREF_DUDT[3] = {0.0, 0.0, 0.0};
    Vec P_PREVIOUS;  // the pressure the scalar's gradient conditions read
    int FIRST_TASK = 0;
    bool FORWARD = true;
    int IPASS = 1;
    SchemeOrders ORDERS;  // the orders of the step (the time scheme's)
    // The advection term of the first pass forms the element gradients of
    // the estimate itself (no other task of the step reads them).
    bool GRADIENTS_IN_ADVECTION = false;
    // The first pass's copies of the estimate are in place: the new levels
    // (filled by the extrapolation, or with a frozen base by its copy) and,
    // with a frozen base, the serial pass's task copies.
    bool ESTIMATE_COPIED = false;
    // The base velocity is the only task and reads the estimate where the
    // extrapolation formed it: its task copies are neither filled nor read.
    bool ESTIMATE_IN_PLACE = false;
};

// Whether the first pass's copies of the estimate may come with the
// extrapolation: the base velocity is the only task (no scalar, no
// perturbation fields, not reconstructed), no time-dependent Dirichlet
// values or pulsatile inflow change the estimate afterwards, and the copies
// have the estimate's length.
bool estimate_copies_with_extrapolation(const StepState& st) {
    using namespace ti_vect;
    using namespace parameters;
    const bool w = WVEL_ACTIVE;
    if (SCALAR_ACTIVE || PERT_ACTIVE || RECON_VEL_ACTIVE) return false;
    if (NUM_TRANSIENT_DIRICHLET_U != 0 || NUM_TRANSIENT_DIRICHLET_V != 0 || (w && NUM_TRANSIENT_DIRICHLET_W != 0))
        return false;
    if (womersley_data::NUM_WOMERSLEY_BNDRY_NODES > 0) return false;
    auto same = [](const Vec& a, const Vec& b, const Vec& c) { return a.size() == b.size() && a.size() == c.size(); };
    return same(st.U_G3EST, st.own.U_G3EST_LOC, U_G3) && same(st.V_G3EST, st.own.V_G3EST_LOC, V_G3) &&
           (!w || same(st.W_G3EST, st.own.W_G3EST_LOC, W_G3));
}

blas_int as_blas(long n) { return static_cast<blas_int>(n); }

// y(1..n) := x(1..n)
void copy_vec(const Vec& x, Vec& y) {
    const blas_int n = as_blas(std::min(x.size(), y.size())), one = 1;
    if (n > 0) dcopy_(&n, x.data(), &one, y.data(), &one);
}

// copy_vec of every pair (x, y) whose x is given, a block of each per thread
// when the vectors are long enough to pay for a team.
void copy_vecs(std::initializer_list<std::pair<const Vec*, Vec*>> pairs) {
    long total = 0;
    for (const auto& [x, y] : pairs)
        if (x) total += std::min(x->size(), y->size());
    const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
    if (team <= 1) {
        for (const auto& [x, y] : pairs)
            if (x) copy_vec(*x, *y);
        return;
    }
#pragma omp parallel num_threads(team)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        for (const auto& [x, y] : pairs) {
            if (!x) continue;
            long first = 0, last = 0;
            core::block_of(std::min(x->size(), y->size()), t, nt, first, last);
            if (last > first) std::copy(x->data() + first, x->data() + last, y->data() + first);
        }
    }
}

std::span<const double> all_of(const Vec& x) { return {x.data(), static_cast<size_t>(x.size())}; }

// Element gradients of the velocity (U, V[, W]) over their numberings into
// the x and y gradient arrays of the newest level, element by element, in
// one loop (on a team when the run's element loops may use one).
void velocity_gradients(const Vec& U, const Vec& V, const Vec* W) {
    using namespace ti_vect;
    const int npe = mesh::NPEREL, nelem = mesh::NELEM;
    const int team = parameters::PARALLEL_ELEMENT_LOOPS
                         ? core::team_for(static_cast<long>(nelem) * npe * (W ? 3 : 2))
                         : 1;
    const auto& num_u = mesh::GLOBAL_NUMBER_U;
    const auto& num_v = mesh::GLOBAL_NUMBER_V;
    const auto& num_w = mesh::GLOBAL_NUMBER_W;
#pragma omp parallel num_threads(team) if (team > 1)
    {
        thread_local std::vector<double> f;
        if (f.size() < static_cast<size_t>(npe)) f.resize(static_cast<size_t>(npe));
        const std::span<const double> fs(f.data(), static_cast<size_t>(npe));
        auto gradients = [&](int e, const Vec& X, const core::Array<int, 2>& num, Vec& DX, Vec& DY) {
            const size_t base = static_cast<size_t>(e - 1) * static_cast<size_t>(npe);
            for (int j = 1; j <= npe; ++j) f[static_cast<size_t>(j - 1)] = X(num(j, e));
            spatial_derivs::gradient_real(e, fs, std::span<double>(DX.data() + base, static_cast<size_t>(npe)),
                                          std::span<double>(DY.data() + base, static_cast<size_t>(npe)));
        };
#pragma omp for schedule(static)
        for (int e = 1; e <= nelem; ++e) {
            gradients(e, U, num_u, DUDX_EL3, DUDY_EL3);
            gradients(e, V, num_v, DVDX_EL3, DVDY_EL3);
            if (W) gradients(e, *W, num_w, DWDX_EL3, DWDY_EL3);
        }
    }
}

// ---- base-velocity task -----------------------------------------------------------

// Whether the run adds body terms to the advection term (add_body_terms_2d
// changes ADV only then).
bool body_terms_2d(const StepState& st) {
    using namespace parameters;
    return st.MOVREF_DUDT[0] != 0.0 || st.MOVREF_DUDT[1] != 0.0 || st.MOVREF_DUDT[2] != 0.0 || BOUSS_ACTIVE ||
           QUASI2D_ACTIVE || LORENZ_ACTIVE || (AXISYMMETRIC && AXIROTATE_ACTIVE && WVEL_ACTIVE);
}

// The history sums GI of u, v (and w).
void history_sums(TaskArrays& t, int J, bool w) {
    using namespace ti_vect;
    if (w)
        HISTORY_SUMS({BASE_SUM(t.U_GI, U_G2, U_G1, U_G0, ADV_U_RHS), BASE_SUM(t.V_GI, V_G2, V_G1, V_G0, ADV_V_RHS),
                      BASE_SUM(t.W_GI, W_G2, W_G1, W_G0, ADV_W_RHS)},
                     J);
    else
        HISTORY_SUMS({BASE_SUM(t.U_GI, U_G2, U_G1, U_G0, ADV_U_RHS), BASE_SUM(t.V_GI, V_G2, V_G1, V_G0, ADV_V_RHS)},
                     J);
}

// What the advection assembly does with each final entry of u and v (and
// w) when the run has no body terms: ADV := F + the imposed gradient, then
// the history sum GI of the entry and, in axisymmetric runs without
// symmetry sides (whose normal components are removed from GI first), its
// factor r, on the thread that assembled it.
struct AdvectionThen {
    Vec* adv[3];
    const Vec* f[3];
    double g[3];
    HistoryTerms sums[3];  // with the radius where the sums carry it
    int J;

    static void run(const void* context, std::size_t k, long first, long last) {
        const AdvectionThen& a = *static_cast<const AdvectionThen*>(context);
        double* adv = a.adv[k]->data();
        const double* f = a.f[k]->data();
        const double g = a.g[k];
        for (long i = first - 1; i < last; ++i) adv[i] = f[i] + g;
        HISTORY_SUM_RANGE(a.sums[k], a.J, first, last);
    }
};

// The explicit right-hand side of the base velocity: the advection term of
// the task's estimate and the imposed pressure gradient, then the body terms
// of the run; then the history sums GI (history_sums).  Without body terms
// both follow the advection's assembly entry by entry in its team, with the
// factor r of axisymmetric runs without symmetry sides: returns whether GI
// carries it.
bool MAKE_ADV_RHS_2D(StepState& st, TaskArrays& t, double& QUASI2D_COEFF, int J) {
    using namespace ti_vect;
    using parameters::PGRAD_X;
    using parameters::PGRAD_Y;
    using parameters::PGRAD_Z;
    const bool w = parameters::WVEL_ACTIVE;
    const Vec& u_est = st.ESTIMATE_IN_PLACE ? st.U_G3EST : t.U_G3EST_LOC;
    const Vec& v_est = st.ESTIMATE_IN_PLACE ? st.V_G3EST : t.V_G3EST_LOC;
    const Vec& w_est = st.ESTIMATE_IN_PLACE ? st.W_G3EST : t.W_G3EST_LOC;
    const bool gradients = st.GRADIENTS_IN_ADVECTION && st.IPASS == 1;
    if (parameters::DO_ADVECTION && !body_terms_2d(st)) {
        AdvectionThen then{{&ADV_U_RHS, &ADV_V_RHS, &ADV_W_RHS},
                           {&st.FU_G3, &st.FV_G3, &st.FW_G3},
                           {PGRAD_X, PGRAD_Y, PGRAD_Z},
                           {BASE_SUM(t.U_GI, U_G2, U_G1, U_G0, ADV_U_RHS),
                            BASE_SUM(t.V_GI, V_G2, V_G1, V_G0, ADV_V_RHS),
                            BASE_SUM(t.W_GI, W_G2, W_G1, W_G0, ADV_W_RHS)},
                           J};
        const bool radius = parameters::AXISYMMETRIC && !parameters::SYMMETRY_BC_ACTIVE &&
                            element::RADIUS_U.size() >= t.U_GI.size() && element::RADIUS_V.size() >= t.V_GI.size() &&
                            (!w || element::RADIUS_W.size() >= t.W_GI.size());
        if (radius) {
            then.sums[0] = WITH_RADIUS(then.sums[0], element::RADIUS_U);
            then.sums[1] = WITH_RADIUS(then.sums[1], element::RADIUS_V);
            if (w) then.sums[2] = WITH_RADIUS(then.sums[2], element::RADIUS_W);
        }
        if (w)
            ti_advection::ADVECTION_RHS_2D_W(u_est.view(), v_est.view(), w_est.view(), st.FU_G3.view(),
                                             st.FV_G3.view(), st.FW_G3.view(), {&AdvectionThen::run, &then},
                                             gradients);
        else
            ti_advection::ADVECTION_RHS_2D(u_est.view(), v_est.view(), st.FU_G3.view(), st.FV_G3.view(),
                                           {&AdvectionThen::run, &then}, gradients);
        return radius;
    }
    if (parameters::DO_ADVECTION) {
        if (w)
            ti_advection::ADVECTION_RHS_2D_W(u_est.view(), v_est.view(), w_est.view(), st.FU_G3.view(),
                                             st.FV_G3.view(), st.FW_G3.view(), {}, gradients);
        else
            ti_advection::ADVECTION_RHS_2D(u_est.view(), v_est.view(), st.FU_G3.view(), st.FV_G3.view(), {},
                                           gradients);
        // ADV := F + the imposed gradient, a block of each component per thread.
        struct Part {
            Vec* adv;
            const Vec* f;
            double g;
        };
        const Part parts[3] = {{&ADV_U_RHS, &st.FU_G3, PGRAD_X}, {&ADV_V_RHS, &st.FV_G3, PGRAD_Y},
                               {&ADV_W_RHS, &st.FW_G3, PGRAD_Z}};
        const int count = w ? 3 : 2;
        long total = 0;
        for (int c = 0; c < count; ++c) total += parts[c].adv->size();
        const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel num_threads(team) if (team > 1)
        {
            const int t = omp_get_thread_num(), nt = omp_get_num_threads();
            for (int c = 0; c < count; ++c) {
                long first = 0, last = 0;
                core::block_of(parts[c].adv->size(), t, nt, first, last);
                double* adv = parts[c].adv->data();
                const double* f = parts[c].f->data();
                for (long k = first; k < last; ++k) adv[k] = f[k] + parts[c].g;
            }
        }
    } else {
        ADV_U_RHS.fill(PGRAD_X);
        ADV_V_RHS.fill(PGRAD_Y);
        if (w) ADV_W_RHS.fill(PGRAD_Z);
    }
    add_body_terms_2d(st.MOVREF_DUDT, u_est.view(), v_est.view(),
                      w_est.view(), t.S_G3EST_LOC.view(), QUASI2D_COEFF);
    history_sums(t, J, w);
    return false;
}

// Copies the estimates into the new levels: in full in the first pass of a
// step (the viscous substep then starts from the estimate, not from the
// stale storage the rotation left), the Dirichlet block only in later passes.
void seed_new_levels(const StepState& st, bool w, bool first_pass) {
    using namespace ti_vect;
    using namespace mesh;
    if (first_pass) {
        if (!st.ESTIMATE_COPIED)
            copy_vecs({{&st.U_G3EST, &U_G3}, {&st.V_G3EST, &V_G3}, {w ? &st.W_G3EST : nullptr, &W_G3}});
        return;
    }
    for (int k = NMH_U + 1; k <= NBNDRY_U; ++k) U_G3(k) = st.U_G3EST(k);
    for (int k = NMH_V + 1; k <= NBNDRY_V; ++k) V_G3(k) = st.V_G3EST(k);
    if (w)
        for (int k = NMH_W + 1; k <= NBNDRY_W; ++k) W_G3(k) = st.W_G3EST(k);
}

void DO_TIME_STEP_VEL_BASE_2D(StepState& st, TaskArrays& t) {
    using namespace ti_vect;
    using namespace mesh;
    if (parameters::RECON_VEL_ACTIVE) {
        reconstruct_base_velocity_2d();
        return;
    }
    const int J = st.ORDERS.VELOCITY;
    const bool w = parameters::WVEL_ACTIVE;
    const bool axi = parameters::AXISYMMETRIC;

    if (parameters::MOVREF_ACTIVE) CALCULATE_MOVREF_DUDT(st.MOVREF_DUDT);
    const double t0 = core::wall_time();
    double QUASI2D_COEFF = parameters::QUASI2D_COEFF;
    const bool with_radius = MAKE_ADV_RHS_2D(st, t, QUASI2D_COEFF, J);
    if (parameters::SYMMETRY_BC_ACTIVE) symmetry_rows::REMOVE_NORMAL_COMPONENTS(t.U_GI.view(), t.V_GI.view());
    if (axi && !with_radius) {
        for (int k = 1; k <= NUMBER_U; ++k) t.U_GI(k) *= element::RADIUS_U(k);
        for (int k = 1; k <= NUMBER_V; ++k) t.V_GI(k) *= element::RADIUS_V(k);
        if (w)
            for (int k = 1; k <= NUMBER_W; ++k) t.W_GI(k) *= element::RADIUS_W(k);
    }
    const double t1 = core::wall_time();

    if (parameters::DO_PRESSURE) {
        ti_pressure::PRESSURE_FROM_POISSON_2D(t.U_GI.view(), t.V_GI.view(), P_G.view(), J);
    }
    const double t2 = core::wall_time();

    seed_new_levels(st, w, st.IPASS == 1);
    if (BEFORE_VISCOUS_SUBSTEP) BEFORE_VISCOUS_SUBSTEP(st.IPASS, st.U_G3EST);
    if (parameters::DO_DIFFUSION) {
        if (w)
            ti_diffusion::DIFFUSION_STAT_COND_VELOCITY(t.U_GI.view(), U_G3.view(), t.V_GI.view(), V_G3.view(),
                                                       t.W_GI.view(), W_G3.view(), true, J);
        else
            ti_diffusion::DIFFUSION_STAT_COND_VELOCITY(t.U_GI.view(), U_G3.view(), t.V_GI.view(), V_G3.view(), {},
                                                       {}, false, J);
    } else {
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(BASE_FIELD('u'), t.U_GI, ADV_U_RHS, J);
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(BASE_FIELD('v'), t.V_GI, ADV_V_RHS, J);
        if (w) NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(BASE_FIELD('w'), t.W_GI, ADV_W_RHS, J);
    }
    const double t3 = core::wall_time();
    parameters::ADD_TIME(parameters::TIME_ADVECTION, t1 - t0);
    parameters::ADD_TIME(parameters::TIME_PRESSURE, t2 - t1);
    parameters::ADD_TIME(parameters::TIME_DIFFUSION, t3 - t2);

    // Symmetry sides: the viscous solves held the normal components of sides
    // along x or y at zero; the constraints of other sides couple u and v.
    // Without the viscous substep the side values are corrected instead.
    if (parameters::SYMMETRY_BC_ACTIVE) {
        if (parameters::DO_DIFFUSION && !symmetry_rows::CORRECT_AFTER_SOLVES)
            symmetry_rows::IMPOSE_OBLIQUE_SIDES(U_G3.view(), V_G3.view(), {}, J);
        else {
            ti_symmetry::SYMMETRY_BNDRY_CORRECTION_2D(U_G3.view(), V_G3.view());
            if (axi)
                for (int k = 1; k <= NUMBER_V; ++k)
                    if (element::RADIAL_MASK_V(k)) V_G3(k) = 0.0;
        }
    }
}

// ---- the task pass -------------------------------------------------------------------

void refill_copies(const StepState& st, TaskArrays& t) {
    copy_vecs({{&st.U_G3EST, &t.U_G3EST_LOC},
               {&st.V_G3EST, &t.V_G3EST_LOC},
               {parameters::WVEL_ACTIVE ? &st.W_G3EST : nullptr, &t.W_G3EST_LOC},
               {parameters::SCALAR_ACTIVE ? &st.S_G3EST : nullptr, &t.S_G3EST_LOC}});
}

void run_task(int i, StepState& st, TaskArrays& t) {
    // The base velocity reading the estimate in place needs no copies; the
    // first pass's copies of the serial pass may have come with the
    // extrapolation.
    const bool in_place = st.ESTIMATE_IN_PLACE && i == 0;
    const bool copied = (st.ESTIMATE_COPIED && !st.ESTIMATE_IN_PLACE && st.IPASS == 1 && &t == &st.own) ||
                        (parameters::FREEZE_BASE && t.FROZEN_COPY);
    if (!in_place && !copied) {
        refill_copies(st, t);
        t.FROZEN_COPY = parameters::FREEZE_BASE;
    }
    if (i == -1) {
        DO_TIME_STEP_SCALAR_BASE_2D(t.U_G3EST_LOC.view(), t.V_G3EST_LOC.view(),
                                    t.S_G3EST_LOC.view(), st.P_PREVIOUS.view(), st.ORDERS.SCALAR);
    } else if (i == 0) {
        DO_TIME_STEP_VEL_BASE_2D(st, t);
    } else if (!parameters::ISFLOQFIELDFINISHED(i)) {
        const PerturbationStep step = perturbation_step ? perturbation_step : DO_TIME_STEP_FLOQ;
        step(i, parameters::FLOQ_MODES(i), st.FORWARD, t.U_G3EST_LOC.view(), t.V_G3EST_LOC.view(),
             t.W_G3EST_LOC.view(), t.S_G3EST_LOC.view(), st.ORDERS.PERT_VELOCITY, st.ORDERS.PERT_SCALAR);
    }
}

void DO_TASK_PASS_2D(StepState& st) {
    const int first = st.FIRST_TASK;
    // The scalar's prescribed gradients read the pressure of the previous
    // pass (of the previous step in the first, copied before the boundary
    // values of the step): task 0 may be solving P_G on another thread
    // meanwhile.
    if (first == -1 && st.IPASS > 1 && parameters::NUM_SNBC_NODES > 0) copy_vec(ti_vect::P_G, st.P_PREVIOUS);
    if (!parameters::SCALAR_ACTIVE && !parameters::PERT_ACTIVE) {
        for (int i = first; i <= parameters::NPERT; ++i) run_task(i, st, st.own);
        return;
    }
    const int last = parameters::NPERT;
    if (last < first) return;
    const int tasks = last - first + 1;
    // Tasks that would leave half the team idle or more take the whole team
    // one after the other, their element loops and solves split across the
    // threads (a field runs about three times faster on eight threads than
    // on one); more tasks run one per thread.  The one-per-thread pass has
    // the whole team, however few the tasks: the element loops before and
    // after the pass run on it, and a team of another size would end threads
    // and start new ones.  Threads without a task wait at the end.
    const int limit = core::team_limit();
    const bool in_turn = parameters::PARALLEL_ELEMENT_LOOPS && 2 * tasks <= limit;
    const int team = tasks > 1 && !in_turn ? limit : 1;
    if (team <= 1) {
        for (int i = first; i <= last; ++i) run_task(i, st, st.own);
        return;
    }
    // The work arrays of threads 1.. were made when the stepping started.
    const int busy = std::min(team, tasks);
    while (st.team.size() + 1 < static_cast<size_t>(busy)) {
        st.team.emplace_back();
        st.team.back().allocate();
    }
#pragma omp parallel num_threads(team)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        if (t < tasks) {
            TaskArrays& mine = t == 0 ? st.own : st.team[static_cast<size_t>(t - 1)];
            for (int i = first + t; i <= last; i += nt) run_task(i, st, mine);
        }
    }
}

// ---- end of a step ---------------------------------------------------------------------

} // namespace

namespace {

// One step of a planar or axisymmetric run for the step driver.
class Step2D final : public StepKind {
public:
    explicit Step2D(StepState& st) : st_(st) {}

    void begin() override {
        using namespace ti_vect;
        using namespace mesh;
        const bool w = parameters::WVEL_ACTIVE;
        const bool scalar = parameters::SCALAR_ACTIVE;
        // Work arrays for every thread the task pass may use.
        if ((scalar || parameters::PERT_ACTIVE) && parameters::NPERT >= st_.FIRST_TASK) {
            const int tasks = parameters::NPERT - st_.FIRST_TASK + 1;
            const int most = std::min(core::team_limit(), tasks);
            st_.team.resize(static_cast<size_t>(std::max(most - 1, 0)));
            for (auto& t : st_.team) t.allocate();
        }
        // Restarted perturbation fields begin again from their newest level.
        RAMP_UP_AT_CALL_START();
        if (parameters::FREEZE_BASE) {
            // A frozen base is its own estimate for every step of the call:
            // the copies of it are made once, here (the serial pass's task
            // copies with them); the time scheme's frozen step makes it its
            // own history level.
            TaskArrays& own = st_.own;
            copy_vecs({{&U_G3, &st_.U_G3EST}, {&U_G3, &own.U_G3EST_LOC},
                       {&V_G3, &st_.V_G3EST}, {&V_G3, &own.V_G3EST_LOC},
                       {w ? &W_G3 : nullptr, &st_.W_G3EST}, {w ? &W_G3 : nullptr, &own.W_G3EST_LOC},
                       {scalar ? &S_G3 : nullptr, &st_.S_G3EST}, {scalar ? &S_G3 : nullptr, &own.S_G3EST_LOC}});
            own.FROZEN_COPY = true;
            st_.ESTIMATE_COPIED = true;
            st_.ESTIMATE_IN_PLACE = false;
            // A frozen base is seen from the ROTATE frame in planar runs.
            if (parameters::ROTATE_ACTIVE && !parameters::AXISYMMETRIC) {
                Vec UR(NUMBER_U), VR(NUMBER_V);
                for (int k = 1; k <= NUMBER_U; ++k) UR(k) = U_G3(k) - floquet::ROTATE_U(k);
                for (int k = 1; k <= NUMBER_V; ++k) VR(k) = V_G3(k) - floquet::ROTATE_V(k);
                velocity_gradients(UR, VR, w ? &W_G3 : nullptr);
            } else {
                velocity_gradients(U_G3, V_G3, w ? &W_G3 : nullptr);
            }
        }
    }

    std::optional<NewestLevel> advance(int) override;
    std::span<const SchemeField* const> fields() const override {
        return STEP_FIELDS(false, parameters::PERT_ACTIVE);
    }

private:
    StepState& st_;
};

std::optional<NewestLevel> Step2D::advance(int) {
    using namespace ti_vect;
    using namespace mesh;
    using parameters::FREEZE_BASE;
    StepState& st = st_;
    const bool w = parameters::WVEL_ACTIVE;
    const bool scalar = parameters::SCALAR_ACTIVE;
    const bool pert = parameters::PERT_ACTIVE;
    // The scalar's prescribed gradients read the pressure of the previous
    // step in the first pass (the boundary values below are the new time's).
    if (!FREEZE_BASE && st.FIRST_TASK == -1 && parameters::NUM_SNBC_NODES > 0) copy_vec(P_G, st.P_PREVIOUS);

    // What each field takes from the scheme.  A frozen base is its own
    // history level and estimate; otherwise the base velocity's estimate
    // goes to its own storage with the time-dependent boundary values (the
    // start of the new level comes with the extrapolation, and the base
    // task reads the estimate there, when nothing changes the estimate
    // after it and the base velocity is the only task), the
    // scalar's boundary values to its new level and on to its estimate
    // (whose advection term, buoyancy and perturbation coupling then see the
    // new time's values there), the pressure's before its solve; the perturbation histories rotate and their estimates go to
    // their new levels, which the advection, scalar and friction terms read.
    SchemeEntry entries[field_table::ROW_COUNT + PERT_FIELDS];  // u, v, w, s, p and the perturbation parts
    int n = 0;
    if (!FREEZE_BASE) {
        st.ESTIMATE_COPIED = estimate_copies_with_extrapolation(st);
        st.ESTIMATE_IN_PLACE = st.ESTIMATE_COPIED;
        auto velocity = [&](char name, Vec& est) {
            SchemeEntry& e = entries[n++];
            e = {&BASE_FIELD(name), true, true, true, est.view()};
            if (st.ESTIMATE_COPIED) e.COPY_INTO_NEW_LEVEL = true;
            e.INFLOW = true;  // the pulsatile inflow profile overrides the u values of its nodes
        };
        velocity('u', st.U_G3EST);
        velocity('v', st.V_G3EST);
        if (w) velocity('w', st.W_G3EST);
        if (scalar) {
            entries[n] = {&BASE_FIELD('s'), true, true, true, st.S_G3EST.view()};
            entries[n++].BOUNDARY_IN_NEW_LEVEL = true;
        }
        if (parameters::DO_PRESSURE && !parameters::RECON_VEL_ACTIVE)
            entries[n++] = {&BASE_FIELD('p'), false, false, true};
    }
    const int first_pert = n;
    if (pert) {
        // Both parts of the velocity with WVEL, the scalar's with an active
        // scalar.
        const bool estimate = scalar || parameters::DO_ADVECTION || parameters::QUASI2D_ACTIVE;
        for (int k = 0; k < PERT_FIELDS; ++k) {
            const SchemeField& f = PERT_FIELD(k);
            if ((f.PART == 1 && !w) || (f.GROUP == PERT_SCALAR && !scalar)) continue;
            entries[n++] = {&f, true, estimate, false};
        }
    }
    // The operators of the lower orders that a short history asks for.
    // Where the viscous substeps solve those orders with INIT's operators
    // (by iteration), none are built.
    const bool iterated = ti_diffusion::LOWER_ORDERS_ITERATE();
    const SchemeOrders orders =
        SCHEME_STEP(st.FORWARD,
                    {iterated ? element::StepFields{} : base_ramp_fields(0, 0),
                     iterated ? element::StepFields{} : PERT_RAMP_FIELDS()},
                    std::span<const SchemeEntry>(entries, static_cast<size_t>(n)), {},
                    FREEZE_BASE ? fields() : std::span<const SchemeField* const>{});
    st.ORDERS = orders;

    if (!FREEZE_BASE) {
        // The element gradients of the estimate (the advection terms
        // read them); a run whose base velocity is the only reader has
        // its advection term form them on the way.
        st.GRADIENTS_IN_ADVECTION = !pert && !parameters::RECON_VEL_ACTIVE && parameters::DO_ADVECTION;
        if (!st.GRADIENTS_IN_ADVECTION)
            velocity_gradients(st.U_G3EST, st.V_G3EST, w ? &st.W_G3EST : nullptr);
    }

    // Inner passes.
    const long n_uvw = static_cast<long>(NUMBER_U) + NUMBER_V + (w ? NUMBER_W : 0);
    const std::span<const SchemeEntry> pert_entries(entries + first_pert, static_cast<size_t>(n - first_pert));
    for (st.IPASS = 1; st.IPASS <= parameters::ITERATE_MAX; ++st.IPASS) {
        // A later pass starts the perturbation fields from their estimates
        // again, about the base flow's newer estimate.
        if (st.IPASS > 1 && !pert_entries.empty()) SCHEME_ESTIMATES(pert_entries, orders);
        DO_TASK_PASS_2D(st);
        // The last pass stops whatever the difference; only the debug
        // line shows it.
        if (st.IPASS == parameters::ITERATE_MAX && !parameters::DEBUG_MODE) break;
        double s = SUM_ABS_DIFFERENCE(all_of(U_G3), all_of(st.U_G3EST)) +
                   SUM_ABS_DIFFERENCE(all_of(V_G3), all_of(st.V_G3EST));
        if (w) s += SUM_ABS_DIFFERENCE(all_of(W_G3), all_of(st.W_G3EST));
        const double AVG_DIFFERENCE = s / static_cast<double>(n_uvw);
        if (parameters::DEBUG_MODE)
            core::out_line(" Convergence iteration " + std::to_string(st.IPASS) + " of " +
                           std::to_string(parameters::ITERATE_MAX) + ": Avg difference = " +
                           core::rtrim(io::NEAT_REAL_NUMBER(AVG_DIFFERENCE, 8)));
        if (AVG_DIFFERENCE <= parameters::ITERATE_TOL || st.IPASS == parameters::ITERATE_MAX) {
            if (parameters::DEBUG_MODE) core::out_line();
            break;
        }
        copy_vec(U_G3, st.U_G3EST);
        copy_vec(V_G3, st.V_G3EST);
        if (w) copy_vec(W_G3, st.W_G3EST);
        if (scalar) copy_vec(S_G3, st.S_G3EST);
    }
    return std::nullopt;
}

} // namespace

void TIME_STEP_2D(int NSTEPS, bool FORWARD) {
    using namespace mesh;
    using parameters::FREEZE_BASE;
    const bool w = parameters::WVEL_ACTIVE;
    const bool scalar = parameters::SCALAR_ACTIVE;

    StepState st;
    st.U_G3EST.allocate(NUMBER_U);
    st.V_G3EST.allocate(NUMBER_V);
    st.FU_G3.allocate(NUMBER_U);
    st.FV_G3.allocate(NUMBER_V);
    if (w) {
        st.W_G3EST.allocate(NUMBER_W);
        st.FW_G3.allocate(NUMBER_W);
    }
    if (scalar) st.S_G3EST.allocate(NUMBER_S);
    if (scalar && parameters::NUM_SNBC_NODES > 0) st.P_PREVIOUS.allocate(NUMBER_P);
    st.own.allocate();
    st.FORWARD = FORWARD;
    st.FIRST_TASK = FREEZE_BASE ? 1 : (scalar ? -1 : 0);
    Step2D kind(st);
    // The pressure condition's element list serves every step of the call.
    struct HeldPlan {
        HeldPlan() { ti_pressure::HOLD_CONDITION_PLAN(true); }
        ~HeldPlan() { ti_pressure::HOLD_CONDITION_PLAN(false); }
        HeldPlan(const HeldPlan&) = delete;
        HeldPlan& operator=(const HeldPlan&) = delete;
    } held_plan;
    DRIVE_STEPS(NSTEPS, FORWARD, kind);
    RAMP_UP_TAKEN();
}

} // namespace ti_step
