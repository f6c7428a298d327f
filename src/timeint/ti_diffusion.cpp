// Velocity and scalar Helmholtz substeps: right-hand sides with the boundary
// fluxes and the condensed solves of the velocity components and the scalar.
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_diffusion_sets.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/scratch.hpp"
#include "core/node_loops.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "input/math_parser.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "operators/mat_ops.hpp"
#include "operators/spatial_derivs.hpp"
#include "operators/static_condensation.hpp"
#include "operators/symmetry_rows.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/sparse_direct.hpp"
#include "timeint/boundary_flux.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_diffusion {

namespace {

using core::Array;
namespace ti = ti_initialization;

// Work storage of one thread; grown when a larger problem comes by, never
// shrunk, so repeated solves of one size allocate nothing.
struct Scratch {
    std::vector<double> rhs;                // NUMBER of the variable
    std::vector<double> prescribed[3];  // the prescribed fluxes of up to three components
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

using core::sized;

// A velocity component: its operator set, the numbering and Dirichlet count,
// the boundary expressions and its prescribed-gradient and outlet sets.
struct Component : detail::OperatorSet {
    int NMH;
    const Array<int, 2>& GLOBAL_NUMBER;
    const Array<int, 1>& USR_DEF_NUM;
    const ti::BC_NODE_SET& GRADIENT;
    // The history levels (newest first) and the time order of the step,
    // which the outlet condition reads.
    const core::Array<double, 1>* LEVELS[3];
    int ORDER;
};

// The boundary fluxes of a component's right-hand side (step 1 after the
// zeroing): the history part of the outlet condition, then the prescribed
// gradients (found before, in prescribed), added into rhs (1-based).
void boundary_fluxes(const Component& c, const double* prescribed, double* rhs) {
    boundary_flux::convective_outlet_flux(c.GLOBAL_NUMBER, c.ORDER, c.LEVELS[0]->view(), c.LEVELS[1]->view(),
                                          c.LEVELS[2]->view(), rhs);
    if (c.GRADIENT.count() > 0) boundary_flux::add_to(c.GRADIENT, prescribed, rhs);
}

// r[i] = (flux ? r[i] : 0) + (rkv_dt / inv[i]) * vel[i], i = 0..count-1: the
// mass term after the fluxes (none outside the dofs that a field solves for).
TARNO_NODE_LOOP void add_mass_terms(long count, double rkv_dt, const double* __restrict inv,
                                    const double* __restrict vel, double* __restrict r, bool flux) {
    if (flux) {
#pragma omp simd
        for (long i = 0; i < count; ++i) r[i] = r[i] + (rkv_dt / inv[i]) * vel[i];
    } else {
#pragma omp simd
        for (long i = 0; i < count; ++i) r[i] = 0.0 + (rkv_dt / inv[i]) * vel[i];
    }
}

// Steps 1-4 of the solves of n components with field k: their right-hand
// sides into rhs[i] (1-based, NUMBER entries each) and the axis values they
// hold at zero.  `prepare` finds the prescribed fluxes on the calling
// thread; `team_part` forms the vectors by every thread of a team (a block
// of each vector per thread, the boundary fluxes on one thread of it), in a
// region of its own (diffusion_rhs) or in the condensed solve's.
struct DiffusionRhs {
    const Component* const* comps;
    const core::View1<const double>* VEL_GLOBAL;
    const core::View1<double>* VEL_NEXT_GLOBAL;
    double* const* rhs;
    int n, k;
    double* prescribed[3] = {};
    long total = 0;

    void prepare() {
        Scratch& s = scratch();
        for (int i = 0; i < n; ++i) {
            const Component& c = *comps[i];
            total += c.NUMBER;
            prescribed[i] = sized(s.prescribed[i], c.GRADIENT.count() + 1);
            // The gradients read the pressure of the step's pressure substep.
            boundary_flux::prescribed_flux(c.GRADIENT, c.USR_DEF_NUM, ti_vect::P_G.view(), prescribed[i]);
        }
    }

    static void run(const void* context, int t, int nt) { static_cast<const DiffusionRhs*>(context)->team_part(t, nt); }

    void team_part(int t, int nt) const {
        const double rkv_dt = parameters::RKV / parameters::DT;
        // 1. Boundary flux vector, from zero on the dofs that field k solves
        // for (the fluxes act only there; the mass term below sets the
        // others whatever the fluxes left in them).
        for (int i = 0; i < n; ++i) {
            long first = 0, last = 0;
            core::block_of(comps[i]->NMH_FIELDS(k), t, nt, first, last);
            for (long m = first + 1; m <= last; ++m) rhs[i][m] = 0.0;
        }
        // The fluxes on one thread, in node order, once the vectors are clear.
        if (nt > 1) {
#pragma omp barrier
#pragma omp single
            for (int i = 0; i < n; ++i) boundary_fluxes(*comps[i], prescribed[i], rhs[i]);
        } else {
            for (int i = 0; i < n; ++i) boundary_fluxes(*comps[i], prescribed[i], rhs[i]);
        }
        for (int i = 0; i < n; ++i) {
            const Component& c = *comps[i];
            const int nmh_k = c.NMH_FIELDS(k);
            const core::View1<const double> vel = VEL_GLOBAL[i];
            const core::View1<double> next = VEL_NEXT_GLOBAL[i];
            double* r = rhs[i];
            long first = 0, last = 0;
            core::block_of(c.NUMBER, t, nt, first, last);
            // 2-3. Fluxes act only on the dofs that field k solves for; then
            // the mass term.
            if (vel.contiguous() && last > first) {
                const long split = std::clamp<long>(nmh_k, first, last);
                const double* inv = &c.INV_MG(first + 1) - (first + 1);
                const double* v = &vel(first + 1) - (first + 1);
                add_mass_terms(split - first, rkv_dt, inv + first + 1, v + first + 1, r + first + 1, true);
                add_mass_terms(last - split, rkv_dt, inv + split + 1, v + split + 1, r + split + 1, false);
            } else {
                for (long m = first + 1; m <= last; ++m) {
                    const double flux = m > nmh_k ? 0.0 : r[m];
                    r[m] = flux + (rkv_dt / c.INV_MG(m)) * vel(m);
                }
            }
            // 4. Axis values that field k holds at zero.
            for (long m = std::max<long>(first, nmh_k) + 1; m <= std::min<long>(last, c.NMH); ++m) next(m) = 0.0;
        }
    }
};

// DiffusionRhs in a region of its own, on a team when the vectors are long
// enough to pay for one.
void diffusion_rhs(const Component* const* comps, const core::View1<const double>* VEL_GLOBAL,
                   const core::View1<double>* VEL_NEXT_GLOBAL, double* const* rhs, int n, int k) {
    DiffusionRhs d{comps, VEL_GLOBAL, VEL_NEXT_GLOBAL, rhs, n, k};
    d.prepare();
    const int team = core::team_for(d.total / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel num_threads(team) if (team > 1)
    d.team_part(omp_get_thread_num(), omp_get_num_threads());
}

// The condensed solve of one component on its own.
void diffusion_stat_cond(const Component& c, core::View1<const double> VEL_GLOBAL,
                         core::View1<double> VEL_NEXT_GLOBAL, int k) {
    double* rhs = sized(scratch().rhs, c.NUMBER) - 1;  // 1-based
    const Component* comps[1] = {&c};
    double* const rhs_of[1] = {rhs};
    diffusion_rhs(comps, &VEL_GLOBAL, &VEL_NEXT_GLOBAL, rhs_of, 1, k);
    // 5-6. Condensed solve; normal components held at zero on symmetry sides.
    detail::condensed_solve(c, rhs, VEL_NEXT_GLOBAL, k);
}

// The components of one call share u's blocks and numbering (the INIT
// check): their condensed solves go through the element blocks together.
void joint_stat_cond(const Component* const* comps, const core::View1<const double>* VEL_GLOBAL,
                     const core::View1<double>* VEL_NEXT_GLOBAL, int n, int k) {
    Scratch& s = scratch();
    const Component& c0 = *comps[0];
    double* rhs = sized(s.rhs, static_cast<long>(n) * c0.NUMBER);
    static_condensation::JointVector vecs[3];
    double* rhs_of[3];
    for (int i = 0; i < n; ++i) rhs_of[i] = rhs + static_cast<long>(i) * c0.NUMBER - 1;
    // The right-hand sides are formed on the solve's team.
    DiffusionRhs prologue{comps, VEL_GLOBAL, VEL_NEXT_GLOBAL, rhs_of, n, k};
    prologue.prepare();
    for (int i = 0; i < n; ++i) {
        const Component& c = *comps[i];
        vecs[i] = {core::View1<const double>(rhs_of[i] + 1, c.NUMBER), VEL_NEXT_GLOBAL[i], &c.HANDLE_HHH_FIELDS(k),
                   &c.HHH_FIELDS(k), &c.HHD_FIELDS(k)};
    }
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    static_condensation::STAT_COND_REAL_JOINT(
        std::span<const static_condensation::JointVector>(vecs, static_cast<size_t>(n)), c0.NUMBER, c0.NBNDRY,
        c0.NMD_FIELDS(k), c0.NMH_FIELDS(k), mesh::NB, mesh::NI, mesh::NELEM,
        element::field_slice(c0.INVHE_I_FIELDS, k), element::field_slice(c0.LC_INVHI_FIELDS, k),
        element::field_slice(c0.INVHI_LCT_FIELDS, k), std::span<const int>(c0.BMAP.data(), static_cast<size_t>(nbmap)),
        parameters::TIME_SOLVE_DIFFUSION, {&DiffusionRhs::run, &prologue});
    for (int i = 0; i < n; ++i)
        symmetry_rows::FINISH_HELD_SOLVE(VEL_NEXT_GLOBAL[i], comps[i]->VAR, comps[i]->NMH_FIELDS(k), comps[i]->NBNDRY,
                                         element::field_slice(comps[i]->INVHI_LCT_FIELDS, k));
}

// The time order of a step that asks for the operators of ORDER (0: INIT's).
int step_order(int ORDER) { return ORDER >= 1 ? ORDER : parameters::ORDER_VELOCITY; }

// A component from its field record (numbering, function handles,
// prescribed-gradient set and history levels).
Component component(const detail::OperatorSet& set, char name, int ORDER) {
    const ti_step::SchemeField& f = ti_step::BASE_FIELD(name);
    return Component{set, *f.NMH, *f.GLOBAL_NUMBER, *f.HANDLES, *f.GRADIENT, {f.REAL[1], f.REAL[2], f.REAL[3]},
                     step_order(ORDER)};
}

Component component_u(int ORDER = 0) { return component(detail::operator_set_u(ORDER), 'u', ORDER); }
Component component_v(int ORDER = 0) { return component(detail::operator_set_v(ORDER), 'v', ORDER); }
Component component_w(int ORDER = 0) { return component(detail::operator_set_w(ORDER), 'w', ORDER); }


// ---- steps at a lower time order through INIT's operators -------------------------------
// A step of a start at order J below the full order F solves
//   A_J u = f,  A_J = A_F + D,  D = (lambda_J - lambda_F) M  (diagonal, negative),
// M the mass (and outlet) terms of the operators.  With P(g) INIT's condensed
// solve of A_F u = g (the given boundary values in place) the solution is the
// fixed point u = P(f - D u), and conjugate gradients on A_J preconditioned
// by A_F^-1 need no product with A_F: the products A_J p of the search
// directions follow from the residuals (p = z + beta p with z = A_F^-1 r
// gives A_J p = r + D z + beta A_J p).  Since A_J lies between (lambda_J /
// lambda_F) A_F and A_F, the preconditioned operator's condition number is
// at most lambda_F / lambda_J (11/6 from order 1 to 3, 11/9 from order 2),
// and each iteration gains a factor 0.15 (order 1) or 0.05 (order 2) at
// least.  The start u_0 = P(f - D u_hat) from the step's estimate u_hat
// (the extrapolated level in the solution on entry) is one fixed-point step
// from it.  The iteration stops where the error bound (lambda_F / lambda_J)
// |z| is within RAMP_TOLERANCE of the largest solved value, or where the
// last step along p times the contraction of the steps is (then without
// another solve).  The result is the solution of INIT's operator plus D to
// that tolerance (the bound's, the error itself is smaller); a direct solve
// of an operator assembled for order J differs from it by some 1e-12 of the
// field, as the assembly drops condensed element entries below 1e-12 of the
// element's coupling scale and which of them depends on the Helmholtz
// constant: the tolerance is that of a direct solve.  The unknowns are the
// free dofs the field solves for
// (neither held on a symmetry side nor on the axis) and the interior dofs; D
// is zero elsewhere (and at the free axis dofs of an axisymmetric run, whose
// mass term carries the radius), and every vector of the iteration but the
// solution is zero at the given dofs.

constexpr double RAMP_TOLERANCE = 1e-12;
constexpr int RAMP_MOST_ITERATIONS = 60;

// The vectors of one system of the iteration (0-based, NUMBER entries).
struct RampVectors {
    std::vector<double> d, est, g, r, z, p, q;  // q: A_J p
    std::vector<double> unknown;  // 1 at the unknowns, else 0
};

struct RampScratch {
    RampVectors v[6];
};

RampScratch& ramp_scratch() {
    thread_local RampScratch s;
    return s;
}

// One system of a ramp solve: the condensed solve x := P(rhs) of its
// operator set (with the given values of x in place), the diagonal change
// and the unknowns.
struct RampSystem {
    const detail::OperatorSet* set;
    int k;                      // field index
    const double* f;            // right-hand side, 1-based
    core::View1<double> x;      // estimate on entry, solution on return
    RampVectors* v;
    double alpha = 0.0, rz = 0.0, pq = 0.0;  // pq: p . A_J p
    double last_step = 0.0;     // largest change of the previous step along p
    bool done = false;
};

// D over the unknowns of system s (VAR of its set, ORDER of the step),
// zero at the given, held and axis dofs.  SAME: a system of the same
// numbering whose D (before its zeros) is that of s (the joint group of a
// planar run), or null.
void ramp_diagonal(RampSystem& s, int VAR, int ORDER, const RampSystem* SAME = nullptr) {
    const detail::OperatorSet& c = *s.set;
    RampVectors& v = *s.v;
    v.unknown.assign(static_cast<size_t>(c.NUMBER), 1.0);
    if (SAME) {
        v.d = SAME->v->d;
    } else {
        v.d.assign(static_cast<size_t>(c.NUMBER), 0.0);
        element::HELMHOLTZ_DIAGONAL_CHANGE(VAR, ORDER, s.k, c.BMAP, c.NBNDRY,
                                           core::View1<double>(v.d.data(), c.NUMBER));
    }
    for (long m = c.NMH_FIELDS(s.k); m < c.NBNDRY; ++m) {
        v.d[static_cast<size_t>(m)] = 0.0;
        v.unknown[static_cast<size_t>(m)] = 0.0;
    }
    if (VAR >= 1 && VAR <= 3) {
        const core::Array<int, 1>& held =
            VAR == 1 ? symmetry_rows::HELD_U : VAR == 2 ? symmetry_rows::HELD_V : symmetry_rows::HELD_W;
        if (held.is_allocated())
            for (long i = 1; i <= held.size(); ++i)
                if (held(i) >= 1 && held(i) <= c.NBNDRY) {
                    v.d[static_cast<size_t>(held(i) - 1)] = 0.0;
                    v.unknown[static_cast<size_t>(held(i) - 1)] = 0.0;
                }
    }
}

// x := P(rhs) for every system not finished: those of the joint group (the
// first `joint`) together through their shared element blocks, the others
// alone.
using RampSolve = void (*)(std::span<RampSystem> systems, int joint, double* const* rhs,
                           const core::View1<double>* x);

void ramp_solve_velocity(std::span<RampSystem> systems, int joint, double* const* rhs, const core::View1<double>* x) {
    const int n = static_cast<int>(systems.size());
    // The finished systems need no solve (their residual is zero).
    static_condensation::JointVector vecs[3];
    int in_group[3] = {0, 0, 0}, members = 0;
    const int k = systems[0].k;
    for (int i = 0; i < joint; ++i) {
        if (systems[static_cast<size_t>(i)].done) continue;
        const detail::OperatorSet& c = *systems[static_cast<size_t>(i)].set;
        vecs[members] = {core::View1<const double>(rhs[i] + 1, c.NUMBER), x[i], &c.HANDLE_HHH_FIELDS(k),
                         &c.HHH_FIELDS(k), &c.HHD_FIELDS(k)};
        in_group[members++] = i;
    }
    if (members >= 2) {
        const detail::OperatorSet& c0 = *systems[static_cast<size_t>(in_group[0])].set;
        const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
        static_condensation::STAT_COND_REAL_JOINT(
            std::span<const static_condensation::JointVector>(vecs, static_cast<size_t>(members)), c0.NUMBER,
            c0.NBNDRY, c0.NMD_FIELDS(k), c0.NMH_FIELDS(k), mesh::NB, mesh::NI, mesh::NELEM,
            element::field_slice(c0.INVHE_I_FIELDS, k), element::field_slice(c0.LC_INVHI_FIELDS, k),
            element::field_slice(c0.INVHI_LCT_FIELDS, k),
            std::span<const int>(c0.BMAP.data(), static_cast<size_t>(nbmap)), parameters::TIME_SOLVE_DIFFUSION);
        for (int m = 0; m < members; ++m) {
            const int i = in_group[m];
            const detail::OperatorSet& c = *systems[static_cast<size_t>(i)].set;
            symmetry_rows::FINISH_HELD_SOLVE(x[i], c.VAR, c.NMH_FIELDS(k), c.NBNDRY,
                                             element::field_slice(c.INVHI_LCT_FIELDS, k));
        }
    } else if (members == 1) {
        const int i = in_group[0];
        detail::condensed_solve(*systems[static_cast<size_t>(i)].set, rhs[i], x[i], k);
    }
    for (int i = joint; i < n; ++i)
        if (!systems[static_cast<size_t>(i)].done) detail::condensed_solve(*systems[static_cast<size_t>(i)].set, rhs[i], x[i], k);
}

void ramp_solve_scalar(std::span<RampSystem> systems, int, double* const* rhs, const core::View1<double>* x) {
    const detail::OperatorSet& c = *systems[0].set;
    const int k = systems[0].k;
    double untimed = 0.0;
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    static_condensation::STAT_COND_REAL(
        core::View1<const double>(rhs[0] + 1, c.NUMBER), x[0], c.NUMBER, c.NBNDRY, c.NMD_FIELDS(k), c.NMH_FIELDS(k),
        mesh::NB, mesh::NI, mesh::NELEM, c.HANDLE_HHH_FIELDS(k), c.HHH_FIELDS(k), c.HHD_FIELDS(k),
        element::field_slice(c.INVHE_I_FIELDS, k), element::field_slice(c.LC_INVHI_FIELDS, k),
        element::field_slice(c.INVHI_LCT_FIELDS, k), std::span<const int>(c.BMAP.data(), static_cast<size_t>(nbmap)),
        untimed);
}

// The conjugate gradients of the systems side by side (lambda_ratio =
// lambda_F / lambda_J), one preconditioning solve of all of them per
// iteration; each stops on its own.  Returns the iterations taken.
template <class Solve>
int ramp_iterations(std::span<RampSystem> systems, int joint, const Solve& solve, double lambda_ratio,
                    double scale_floor = 0.0) {
    const int n = static_cast<int>(systems.size());
    double* rhs[6] = {};
    core::View1<double> x[6];
    // The solution of system s at 0-based entry m.
    auto at = [](const RampSystem& s, long m) -> double& { return s.x.data()[m * s.x.stride()]; };
    // u_0 = P(f - D u_hat), r_0 = f - A_J u_0 = D (u_hat - u_0).
    for (int i = 0; i < n; ++i) {
        RampSystem& s = systems[static_cast<size_t>(i)];
        RampVectors& v = *s.v;
        const long number = s.set->NUMBER;
        v.est.resize(static_cast<size_t>(number));
        v.g.resize(static_cast<size_t>(number));
        double* est = v.est.data();
        double* g = v.g.data();
        const double* d = v.d.data();
        const double* f = s.f + 1;
        for (long m = 0; m < number; ++m) {
            est[m] = at(s, m);
            g[m] = f[m] - d[m] * est[m];
        }
        rhs[i] = v.g.data() - 1;
        x[i] = s.x;
    }
    solve(systems, joint, rhs, x);
    for (int i = 0; i < n; ++i) {
        RampSystem& s = systems[static_cast<size_t>(i)];
        RampVectors& v = *s.v;
        const long number = s.set->NUMBER;
        // (z stays zero at the given dofs, which the solves only read.)
        v.r.resize(static_cast<size_t>(number));
        v.z.assign(static_cast<size_t>(number), 0.0);
        v.p.resize(static_cast<size_t>(number));
        v.q.resize(static_cast<size_t>(number));
        double* r = v.r.data();
        const double* d = v.d.data();
        const double* est = v.est.data();
        for (long m = 0; m < number; ++m) r[m] = d[m] * (est[m] - at(s, m));
        rhs[i] = v.r.data() - 1;
        x[i] = core::View1<double>(v.z.data(), number);
    }
    solve(systems, joint, rhs, x);
    // The scale of the error bound: the largest solved value of all systems
    // (at least the caller's floor).
    double scale = scale_floor;
    for (const RampSystem& s : systems) {
        const double* unknown = s.v->unknown.data();
        for (long m = 0; m < s.set->NUMBER; ++m)
            if (unknown[m] != 0.0) scale = std::max(scale, std::abs(at(s, m)));
    }
    auto converged = [&](double largest_z) { return lambda_ratio * largest_z <= RAMP_TOLERANCE * scale; };
    // q = A_J p: with p = z + beta p and A_F z = r, A_J p = r + D z + beta A_J p.
    for (int i = 0; i < n; ++i) {
        RampSystem& s = systems[static_cast<size_t>(i)];
        RampVectors& v = *s.v;
        const size_t number = v.r.size();
        const double *r = v.r.data(), *z = v.z.data(), *d = v.d.data();
        double *p = v.p.data(), *q = v.q.data();
        double rz = 0.0, pq = 0.0, largest = 0.0;
#pragma omp simd reduction(+ : rz, pq) reduction(max : largest)
        for (size_t m = 0; m < number; ++m) {
            p[m] = z[m];
            q[m] = r[m] + d[m] * z[m];
            rz += r[m] * z[m];
            pq += p[m] * q[m];
            largest = std::max(largest, std::fabs(z[m]));
        }
        s.rz = rz;
        s.pq = pq;
        s.done = converged(largest);
    }
    // The error after a step along p is about the step times the contraction
    // of the steps (at most the rate of the bound): a small enough step ends
    // the iteration without another solve.
    const double rate = (std::sqrt(lambda_ratio) - 1.0) / (std::sqrt(lambda_ratio) + 1.0);
    int iterations = 0;
    auto all_done = [&] {
        for (const RampSystem& s : systems)
            if (!s.done) return false;
        return true;
    };
    for (; iterations < RAMP_MOST_ITERATIONS && !all_done(); ++iterations) {
        // The step along p and the new residual.
        for (int i = 0; i < n; ++i) {
            RampSystem& s = systems[static_cast<size_t>(i)];
            if (s.done) continue;
            RampVectors& v = *s.v;
            const long number = static_cast<long>(v.r.size());
            const double *p = v.p.data(), *q = v.q.data();
            const double* unknown = v.unknown.data();
            double* r = v.r.data();
            const double pq = s.pq;
            s.alpha = pq > 0.0 ? s.rz / pq : 0.0;
            const double alpha = s.alpha;
            double step = 0.0;
            double* xs = s.x.data();
            const long stride = s.x.stride();
            if (stride == 1) {
                // The given dofs (from the field's free count to NBNDRY) are
                // passed over: p, q and r are zero there.  So are p and q at
                // the held rows, whose values stay zero.
                const long given[2] = {std::min<long>(s.set->NMH_FIELDS(s.k), number),
                                       std::min<long>(s.set->NBNDRY, number)};
                const long from[2] = {0, given[1]}, to[2] = {given[0], number};
                for (int part = 0; part < 2; ++part) {
#pragma omp simd reduction(max : step)
                    for (long m = from[part]; m < to[part]; ++m) {
                        const double dx = alpha * p[m];
                        xs[m] += dx;
                        r[m] -= alpha * q[m];
                        step = std::max(step, std::fabs(dx));
                    }
                }
            } else {
                for (long m = 0; m < number; ++m) {
                    if (unknown[m] != 0.0) xs[m * stride] += alpha * p[m];
                    r[m] -= alpha * q[m];
                    step = std::max(step, std::fabs(alpha * p[m]));
                }
            }
            // The error left: the step times the contraction the last two
            // steps show (twice it, for safety), at most the bound's rate.
            const double contraction =
                s.last_step > 0.0 ? std::min(rate, 2.0 * step / s.last_step) : rate;
            s.last_step = step;
            if (lambda_ratio * contraction * step <= RAMP_TOLERANCE * scale || !(pq > 0.0)) s.done = true;
        }
        if (all_done()) {
            ++iterations;
            break;
        }
        // The preconditioned residuals (the finished systems are not solved;
        // z keeps its zeros at the given dofs).
        for (int i = 0; i < n; ++i) {
            RampSystem& s = systems[static_cast<size_t>(i)];
            RampVectors& v = *s.v;
            rhs[i] = v.r.data() - 1;
            x[i] = core::View1<double>(v.z.data(), static_cast<long>(v.z.size()));
        }
        solve(systems, joint, rhs, x);
        for (int i = 0; i < n; ++i) {
            RampSystem& s = systems[static_cast<size_t>(i)];
            if (s.done) continue;
            RampVectors& v = *s.v;
            const size_t number = v.r.size();
            const double *r = v.r.data(), *z = v.z.data(), *d = v.d.data();
            double *p = v.p.data(), *q = v.q.data();
            double rz = 0.0;
#pragma omp simd reduction(+ : rz)
            for (size_t m = 0; m < number; ++m) rz += r[m] * z[m];
            const double beta = s.rz > 0.0 ? rz / s.rz : 0.0;
            s.rz = rz;
            double pq = 0.0, largest = 0.0;
#pragma omp simd reduction(+ : pq) reduction(max : largest)
            for (size_t m = 0; m < number; ++m) {
                p[m] = z[m] + beta * p[m];
                q[m] = (r[m] + d[m] * z[m]) + beta * q[m];
                pq += p[m] * q[m];
                largest = std::max(largest, std::fabs(z[m]));
            }
            s.pq = pq;
            s.done = converged(largest) || !(rz > 0.0);
        }
    }
    return iterations;
}

// The velocity components of a step at order ORDER through INIT's
// operators: the right-hand sides as for a direct solve (the outlet
// condition's history at the step's order), then the iteration; the
// components that solve with u's element blocks go through them together.
void ramp_velocity(const core::View1<const double>* in, const core::View1<double>* out, bool WITH_W, int ORDER) {
    Component all[3] = {component_u(), component_v(), component_w()};
    for (Component& c : all) c.ORDER = ORDER;
    // The joint group first, then the components of their own.
    int index[3] = {0, 0, 0}, n = 1, joint = 1;
    if (element::V_JOINS_U) index[n++] = 1, ++joint;
    if (WITH_W && element::W_JOINS_U) index[n++] = 2, ++joint;
    if (!element::V_JOINS_U) index[n++] = 1;
    if (WITH_W && !element::W_JOINS_U) index[n++] = 2;
    const Component* comps[3];
    core::View1<const double> vin[3];
    core::View1<double> vout[3];
    long total = 0;
    for (int i = 0; i < n; ++i) {
        comps[i] = &all[index[i]];
        vin[i] = in[index[i]];
        vout[i] = out[index[i]];
        total += comps[i]->NUMBER;
    }
    Scratch& sc = scratch();
    double* rhs = sized(sc.rhs, total);
    double* rhs_of[3];
    for (long i = 0, at = 0; i < n; at += comps[i]->NUMBER, ++i) rhs_of[i] = rhs + at - 1;
    diffusion_rhs(comps, vin, vout, rhs_of, n, 0);
    const detail::OperatorSet* sets[3] = {comps[0], n > 1 ? comps[1] : nullptr, n > 2 ? comps[2] : nullptr};
    detail::LOWER_ORDER_SOLVE(sets, rhs_of, vout, n, joint, 0, ORDER);
}

// LAST_RAMP_ITERATIONS := max(LAST_RAMP_ITERATIONS, n) (solves of several
// threads may end at once).
void note_ramp_iterations(int n) {
    int seen = LAST_RAMP_ITERATIONS.load(std::memory_order_relaxed);
    while (seen < n && !LAST_RAMP_ITERATIONS.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
}
} // namespace

std::atomic<int> LAST_RAMP_ITERATIONS{0};

void DIFFUSION_STAT_COND_U(core::View1<const double> VEL_GLOBAL,
                           core::View1<double> VEL_NEXT_GLOBAL, int FIELD_INDEX) {
    diffusion_stat_cond(component_u(), VEL_GLOBAL, VEL_NEXT_GLOBAL, FIELD_INDEX);
}

void DIFFUSION_STAT_COND_V(core::View1<const double> VEL_GLOBAL,
                           core::View1<double> VEL_NEXT_GLOBAL, int FIELD_INDEX) {
    diffusion_stat_cond(component_v(), VEL_GLOBAL, VEL_NEXT_GLOBAL, FIELD_INDEX);
}

void DIFFUSION_STAT_COND_W(core::View1<const double> VEL_GLOBAL,
                           core::View1<double> VEL_NEXT_GLOBAL, int FIELD_INDEX) {
    diffusion_stat_cond(component_w(), VEL_GLOBAL, VEL_NEXT_GLOBAL, FIELD_INDEX);
}

void DIFFUSION_STAT_COND_VELOCITY(core::View1<const double> U_GLOBAL, core::View1<double> U_NEXT_GLOBAL,
                                  core::View1<const double> V_GLOBAL, core::View1<double> V_NEXT_GLOBAL,
                                  core::View1<const double> W_GLOBAL, core::View1<double> W_NEXT_GLOBAL,
                                  bool WITH_W, int ORDER) {
    if (ORDER >= 1 && ORDER < parameters::ORDER_VELOCITY && element::LOWER_ORDERS_BY_ITERATION()) {
        const core::View1<const double> in[3] = {U_GLOBAL, V_GLOBAL, W_GLOBAL};
        const core::View1<double> out[3] = {U_NEXT_GLOBAL, V_NEXT_GLOBAL, W_NEXT_GLOBAL};
        ramp_velocity(in, out, WITH_W, ORDER);
        return;
    }
    const Component cu = component_u(ORDER), cv = component_v(ORDER), cw = component_w(ORDER);
    const Component* comps[3] = {&cu, nullptr, nullptr};
    core::View1<const double> in[3] = {U_GLOBAL, {}, {}};
    core::View1<double> out[3] = {U_NEXT_GLOBAL, {}, {}};
    int n = 1;
    if (element::V_JOINS_U) {
        comps[n] = &cv;
        in[n] = V_GLOBAL;
        out[n++] = V_NEXT_GLOBAL;
    }
    if (WITH_W && element::W_JOINS_U) {
        comps[n] = &cw;
        in[n] = W_GLOBAL;
        out[n++] = W_NEXT_GLOBAL;
    }
    if (n == 1) diffusion_stat_cond(cu, U_GLOBAL, U_NEXT_GLOBAL, 0);
    else joint_stat_cond(comps, in, out, n, 0);
    if (!element::V_JOINS_U) diffusion_stat_cond(cv, V_GLOBAL, V_NEXT_GLOBAL, 0);
    if (WITH_W && !element::W_JOINS_U) diffusion_stat_cond(cw, W_GLOBAL, W_NEXT_GLOBAL, 0);
}

void DIFFUSION_STAT_COND_S(core::View1<const double> S_GLOBAL, core::View1<double> S_NEXT_GLOBAL,
                           core::View1<const double> P_GLOBAL, int ORDER) {
    using namespace element;
    const int nelem = mesh::NELEM, nperel = mesh::NPEREL, nb = mesh::NB, ni = mesh::NI;
    const int number = mesh::NUMBER_S, nbndry = mesh::NBNDRY_S;
    const int nmh = mesh::NMH_S, nmd = mesh::NMD_S;
    const bool own_p = P_GLOBAL.data() != nullptr;
    Scratch& s = scratch();
    double* RHS_GLOBAL = sized(s.rhs, number) - 1;

    // 1-3. Mass term, element by element, then scaled.
    for (int i = 1; i <= number; ++i) RHS_GLOBAL[i] = 0.0;
    for (int e = 1; e <= nelem; ++e) {
        const long base = static_cast<long>(e - 1) * nperel;
        for (int k = 1; k <= nperel; ++k) {
            const int g = mesh::GLOBAL_NUMBER_S(k, e);
            RHS_GLOBAL[g] = RHS_GLOBAL[g] + WE(base + k) * S_GLOBAL(g);
        }
    }
    const double dt_diff = parameters::DT * parameters::SCALAR_DIFF;
    for (int i = 1; i <= number; ++i) RHS_GLOBAL[i] = RHS_GLOBAL[i] / dt_diff;

    // 4-6. Prescribed-gradient flux at the free dofs: at each node the sum
    // over its parts, every boundary through it with its own gradient.
    const ti_step::SchemeField& field = ti_step::BASE_FIELD('s');
    const ti::BC_NODE_SET& gradient = *field.GRADIENT;
    if (gradient.count() > 0) {
        double* flux = sized(s.prescribed[0], gradient.count() + 1);
        boundary_flux::prescribed_flux(gradient, *field.HANDLES, own_p ? P_GLOBAL : ti_vect::P_G.view(), flux);
        boundary_flux::add_to(gradient, static_cast<const double*>(flux), RHS_GLOBAL);
    }

    // 7-12. The condensed solve of the velocity components, with the
    // factorisation made at INIT; the scalar's boundary solves are not timed.
    // A step of a start at a lower order iterates with INIT's operator.
    if (ORDER >= 1 && ORDER < parameters::ORDER_SCALAR && LOWER_ORDERS_BY_ITERATION()) {
        const detail::OperatorSet set = detail::operator_set_s();
        RampSystem system{&set, 0, RHS_GLOBAL, S_NEXT_GLOBAL, &ramp_scratch().v[0]};
        ramp_diagonal(system, 4, ORDER);
        const double ratio = parameters::TIGAMMA0(parameters::ORDER_SCALAR) / parameters::TIGAMMA0(ORDER);
        note_ramp_iterations(ramp_iterations(std::span<RampSystem>(&system, 1), 0, ramp_solve_scalar, ratio));
        return;
    }
    double untimed = 0.0;
    const long nbmap = static_cast<long>(nelem) * nb;
    const HelmholtzMembers op = HELMHOLTZ_AT_ORDER(4, ORDER);
    static_condensation::STAT_COND_REAL(
        core::View1<const double>(RHS_GLOBAL + 1, number), S_NEXT_GLOBAL, number, nbndry, nmd, nmh, nb, ni, nelem,
        (*op.HANDLE)(0), (*op.HHH)(0), (*op.HHD)(0), field_slice(*op.INVHE_I, 0), field_slice(*op.LC_INVHI, 0),
        field_slice(*op.INVHI_LCT, 0),
        std::span<const int>(mesh::BMAP_S.data(), static_cast<size_t>(nbmap)), untimed);
}

namespace detail {

bool ITERATES_AT(int VAR, int ORDER) {
    const int full = VAR == 4 ? parameters::ORDER_SCALAR : parameters::ORDER_VELOCITY;
    return ORDER >= 1 && ORDER < full && element::LOWER_ORDERS_BY_ITERATION();
}

void LOWER_ORDER_SOLVE(const OperatorSet* const* SETS, const double* const* RHS, const core::View1<double>* X, int N,
                       int JOINT, int K, int ORDER, const PartsSolve* SOLVE, double SCALE) {
    RampScratch& rs = ramp_scratch();
    RampSystem systems[6];
    // The velocity components of a planar joint group (or the parts of one
    // complex system) have one numbering and the same mass and outlet
    // terms: one D before the zeros of each.
    // Their diagonals go first, the others after them.
    const bool shared = JOINT >= 2 && (SETS[1] == SETS[0] || (!parameters::AXISYMMETRIC && SETS[0]->VAR <= 3));
    for (int i = 0; i < N; ++i) systems[i] = RampSystem{SETS[i], K, RHS[i], X[i], &rs.v[i]};
    if (shared) {
        // (System 0's zeros come after the others have copied its D.)
        for (int i = 1; i < JOINT; ++i) {
            if (i == 1) {
                RampVectors& v0 = *systems[0].v;
                v0.d.assign(static_cast<size_t>(SETS[0]->NUMBER), 0.0);
                element::HELMHOLTZ_DIAGONAL_CHANGE(SETS[0]->VAR, ORDER, K, SETS[0]->BMAP, SETS[0]->NBNDRY,
                                                   core::View1<double>(v0.d.data(), SETS[0]->NUMBER));
            }
            ramp_diagonal(systems[i], SETS[i]->VAR, ORDER, &systems[0]);
        }
        ramp_diagonal(systems[0], SETS[0]->VAR, ORDER, &systems[0]);
    }
    for (int i = shared ? JOINT : 0; i < N; ++i) ramp_diagonal(systems[i], SETS[i]->VAR, ORDER);
    const int full = SETS[0]->VAR == 4 ? parameters::ORDER_SCALAR : parameters::ORDER_VELOCITY;
    const double ratio = parameters::TIGAMMA0(full) / parameters::TIGAMMA0(ORDER);
    const std::span<RampSystem> all(systems, static_cast<size_t>(N));
    if (SOLVE) {
        const auto own = [SOLVE](std::span<RampSystem> s, int, double* const* rhs, const core::View1<double>* x) {
            SOLVE->run(SOLVE->context, rhs, x, static_cast<int>(s.size()));
        };
        note_ramp_iterations(ramp_iterations(all, JOINT, own, ratio, SCALE));
    } else {
        note_ramp_iterations(ramp_iterations(all, JOINT, ramp_solve_velocity, ratio, SCALE));
    }
}

namespace {
OperatorSet operator_set(int VAR, int ORDER, int NUMBER, int NBNDRY, const core::Array<int, 1>& BMAP,
                         const core::Array<double, 1>& INV_MG, const core::Array<int, 1>& NMH,
                         const core::Array<int, 1>& NMD) {
    const element::HelmholtzMembers m = element::HELMHOLTZ_AT_ORDER(VAR, ORDER);
    return {NUMBER, NBNDRY, BMAP, INV_MG, NMH, NMD, *m.HANDLE, *m.HHH, *m.HHD, *m.INVHE_I, *m.LC_INVHI,
            *m.INVHI_LCT, VAR};
}
} // namespace

OperatorSet operator_set_u(int ORDER) {
    using namespace element;
    return operator_set(1, ORDER, mesh::NUMBER_U, mesh::NBNDRY_U, mesh::BMAP_U, INV_MG_U, NMH_FIELDS_U, NMD_FIELDS_U);
}

OperatorSet operator_set_v(int ORDER) {
    using namespace element;
    return operator_set(2, ORDER, mesh::NUMBER_V, mesh::NBNDRY_V, mesh::BMAP_V, INV_MG_V, NMH_FIELDS_V, NMD_FIELDS_V);
}

OperatorSet operator_set_w(int ORDER) {
    using namespace element;
    return operator_set(3, ORDER, mesh::NUMBER_W, mesh::NBNDRY_W, mesh::BMAP_W, INV_MG_W, NMH_FIELDS_W, NMD_FIELDS_W);
}

OperatorSet operator_set_s(int ORDER) {
    using namespace element;
    return operator_set(4, ORDER, mesh::NUMBER_S, mesh::NBNDRY_S, mesh::BMAP_S, INV_MG_S, NMH_FIELDS_S, NMD_FIELDS_S);
}

void condensed_solve(const OperatorSet& c, const double* rhs, core::View1<double> NEXT, int k) {
    const int nmh_k = c.NMH_FIELDS(k);
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    static_condensation::STAT_COND_REAL(
        core::View1<const double>(rhs + 1, c.NUMBER), NEXT, c.NUMBER, c.NBNDRY, c.NMD_FIELDS(k), nmh_k,
        mesh::NB, mesh::NI, mesh::NELEM, c.HANDLE_HHH_FIELDS(k), c.HHH_FIELDS(k), c.HHD_FIELDS(k),
        element::field_slice(c.INVHE_I_FIELDS, k), element::field_slice(c.LC_INVHI_FIELDS, k),
        element::field_slice(c.INVHI_LCT_FIELDS, k), std::span<const int>(c.BMAP.data(), static_cast<size_t>(nbmap)),
        parameters::TIME_SOLVE_DIFFUSION);
    symmetry_rows::FINISH_HELD_SOLVE(NEXT, c.VAR, nmh_k, c.NBNDRY, element::field_slice(c.INVHI_LCT_FIELDS, k));
}

} // namespace detail

} // namespace ti_diffusion
