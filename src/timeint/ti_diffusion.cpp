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
#include "operators/hex_solve.hpp"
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
    const ti::BC_NODE_SET& OUTLET;
    // The history levels (newest first) and the time order of the step,
    // which the outlet condition reads.
    const core::Array<double, 1>* LEVELS[3];
    int ORDER;
};

// The boundary fluxes of the right-hand sides of n components (step 1
// after the zeroing), each component's in turn: the history part of the
// outlet condition, then the prescribed gradients (found before, in
// prescribed), added into rhs (1-based); then the continuity fluxes of
// their outflow sides, every component's together where their orders agree.
void boundary_fluxes(const Component* const* comps, int n, double* const* prescribed, double* const* rhs) {
    bool same_order = true;
    for (int i = 0; i < n; ++i) {
        const Component& c = *comps[i];
        boundary_flux::convective_outlet_flux(c.GLOBAL_NUMBER, c.ORDER, c.LEVELS[0]->view(), c.LEVELS[1]->view(),
                                              c.LEVELS[2]->view(), rhs[i]);
        if (c.GRADIENT.count() > 0) boundary_flux::add_to(c.GRADIENT, prescribed[i], rhs[i]);
        same_order = same_order && c.ORDER == comps[0]->ORDER;
    }
    constexpr int MOST_COMPONENTS = 3;
    if (same_order && n >= 1 && n <= MOST_COMPONENTS) {
        const ti::BC_NODE_SET* sets[2 * MOST_COMPONENTS];
        double* into[2 * MOST_COMPONENTS];
        for (int i = 0; i < n; ++i) {
            sets[2 * i] = &comps[i]->GRADIENT;
            sets[2 * i + 1] = &comps[i]->OUTLET;
            into[2 * i] = into[2 * i + 1] = rhs[i];
        }
        boundary_flux::outflow_continuity_fluxes(std::span<const ti::BC_NODE_SET* const>(sets, 2 * static_cast<size_t>(n)),
                                                 std::span<double* const>(into, 2 * static_cast<size_t>(n)), comps[0]->ORDER);
        return;
    }
    for (int i = 0; i < n; ++i) {
        boundary_flux::outflow_continuity_flux(comps[i]->GRADIENT, comps[i]->ORDER, rhs[i]);
        boundary_flux::outflow_continuity_flux(comps[i]->OUTLET, comps[i]->ORDER, rhs[i]);
    }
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
// hold at zero.  `prepare` readies the prescribed fluxes on the calling
// thread; `team_part` forms the vectors by every thread of a team (the
// prescribed fluxes and a block of each vector per thread, the boundary
// fluxes on one thread of it), in a region of its own (diffusion_rhs) or in
// the condensed solve's.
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
            boundary_flux::prescribed_flux_ready(c.GRADIENT);
        }
    }

    static void run(const void* context, int t, int nt) { static_cast<const DiffusionRhs*>(context)->team_part(t, nt); }

    void team_part(int t, int nt) const {
        const double rkv_dt = parameters::RKV / parameters::DT;
        // The prescribed fluxes, a block of each set's nodes per thread (the
        // components' sets are of different kinds); the gradients read the
        // pressure of the step's pressure substep.
        for (int i = 0; i < n; ++i)
            boundary_flux::prescribed_flux_block(comps[i]->GRADIENT, comps[i]->USR_DEF_NUM, ti_vect::P_G.view(),
                                                 prescribed[i], t, nt);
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
            boundary_fluxes(comps, n, prescribed, rhs);
        } else {
            boundary_fluxes(comps, n, prescribed, rhs);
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
    return Component{set, *f.NMH, *f.GLOBAL_NUMBER, *f.HANDLES, *f.GRADIENT, *f.OUTLET, {f.REAL[1], f.REAL[2], f.REAL[3]},
                     step_order(ORDER)};
}

Component component_u(int ORDER = 0) { return component(detail::operator_set_u(ORDER), 'u', ORDER); }
Component component_v(int ORDER = 0) { return component(detail::operator_set_v(ORDER), 'v', ORDER); }
Component component_w(int ORDER = 0) { return component(detail::operator_set_w(ORDER), 'w', ORDER); }

// The start of component c's iteration where its estimate is one value at
// every dof it solves for (the first step from rest or from a uniform
// stream, whose extrapolated level is that initial field): the step's
// intermediate velocity there, the sums vel of the right-hand side over the
// new level's weight.  It carries the step's advection and pressure and
// lacks only its viscous part, where the uniform field lacks the whole
// step: the iteration from it ends sooner (the cylinder's first step one
// solve sooner).  Any other estimate stays the start: a field near its next
// level, a steady one above all, is nearer than the intermediate velocity.
// Planar runs only: the axisymmetric pipe's exact swirl flow, started from
// rest, ended ten times as far from its exact pressure rise with it
// (5.5e-14 against 5.3e-15), within the iteration's tolerance but past the
// error it had.  The given values are left in place.
void start_from_uniform(const Component& c, core::View1<const double> vel, core::View1<double> next, int ORDER) {
    const long free = std::min<long>(c.NMH_FIELDS(0), c.NBNDRY);
    const long parts[2][2] = {{1, free}, {static_cast<long>(c.NBNDRY) + 1, static_cast<long>(c.NUMBER)}};
    if (parts[1][1] < parts[1][0] && free < 1) return;
    const double value = free >= 1 ? next(1) : next(parts[1][0]);
    for (const auto& part : parts)
        for (long m = part[0]; m <= part[1]; ++m)
            if (next(m) != value) return;
    const double gamma = parameters::TIGAMMA0(ORDER);
    for (const auto& part : parts)
        for (long m = part[0]; m <= part[1]; ++m) next(m) = vel(m) / gamma;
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
    if (!parameters::AXISYMMETRIC)
        for (int i = 0; i < n; ++i) start_from_uniform(*comps[i], vin[i], vout[i], ORDER);
    const detail::OperatorSet* sets[3] = {comps[0], n > 1 ? comps[1] : nullptr, n > 2 ? comps[2] : nullptr};
    detail::LOWER_ORDER_SOLVE(sets, rhs_of, vout, n, joint, 0, ORDER);
}
// The velocity components of a step on the matrix-free path: each
// right-hand side as for a direct solve (the outlet condition's history at
// the step's order), then its iterative solve.
void iterative_velocity(const core::View1<const double> (&in)[3], const core::View1<double> (&out)[3], bool WITH_W,
                        int ORDER) {
    Component all[3] = {component_u(), component_v(), component_w()};
    for (int i = 0; i < (WITH_W ? 3 : 2); ++i) {
        all[i].ORDER = step_order(ORDER);
        double* rhs = sized(scratch().rhs, all[i].NUMBER) - 1;
        const Component* comps[1] = {&all[i]};
        double* const rhs_of[1] = {rhs};
        diffusion_rhs(comps, &in[i], &out[i], rhs_of, 1, 0);
        hex_solve::SOLVE_HELMHOLTZ(i + 1, rhs, out[i], ORDER);
    }
}
} // namespace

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
    if (hex_solve::ACTIVE()) {
        iterative_velocity({U_GLOBAL, V_GLOBAL, W_GLOBAL}, {U_NEXT_GLOBAL, V_NEXT_GLOBAL, W_NEXT_GLOBAL}, WITH_W, ORDER);
        return;
    }
    if (detail::ITERATES_AT(1, ORDER)) {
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

    // 7-12. The condensed solve of the scalar, with the factorisation made
    // at INIT (its boundary solves are not timed); a step of a start at a
    // lower order iterates with INIT's operator.
    if (hex_solve::ACTIVE()) {
        hex_solve::SOLVE_HELMHOLTZ(4, RHS_GLOBAL, S_NEXT_GLOBAL, ORDER);
        return;
    }
    if (detail::ITERATES_AT(4, ORDER)) {
        detail::LOWER_ORDER_SOLVE_SCALAR(RHS_GLOBAL, S_NEXT_GLOBAL, ORDER);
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
