#include "timeint/ti_pressure.hpp"
#include "timeint/ti_pressure_steps.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/node_loops.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/spatial_derivs.hpp"
#include "operators/static_condensation.hpp"
#include "platform/blas_lapack.hpp"
#include "timeint/boundary_flux.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_advect_assembly.hpp"
#include "timeint/ti_pressure_modes.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_pressure {

namespace {

using core::View1;
using spatial_derivs::DDX_REAL;
using spatial_derivs::DDY_REAL;
using ti_advection::assembly::Gather;
using ti_advection::assembly::Scatter;

// Work arrays of the substep, kept from call to call (per thread: the
// perturbation tasks run the substep's relatives on several threads).
// The steps of the substep come one after the other and each reads its
// two long vectors only while it runs, so they share two buffers: the
// high-order term's lsol_x, lsol_y (NEL_NODES; formed during the element
// assembly of the right-hand side) and the projection's dpdx, dpdy
// (NUMBER_U, NUMBER_V).
struct Scratch {
    std::vector<double> rhs;               // NUMBER_P
    std::vector<double> step_a, step_b;    // the running step's two long vectors
    std::vector<double> term_x;            // the outlet and prescribed-gradient fluxes
    std::vector<double> high_x, high_y;    // NUM_PBC_NODES: high-order term
    std::vector<double> p_local, work;     // NPEREL, 5 NPEREL
    std::string error_text;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// v with room for n entries (contents undefined).
std::vector<double>& sized(std::vector<double>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v;
}

// Field k's slice of an element block array (row, column, element, field).
std::span<const double> field_slice(const core::Array<double, 4>& a, int field) {
    const long per_field = a.extent(1) * a.extent(2) * a.extent(3);
    if (per_field == 0 || a.extent(4) == 0) return {};
    return {a.data() + (field - a.lbound(4)) * per_field, static_cast<std::size_t>(per_field)};
}

// The curl of the vorticity over RKV at n nodes of a planar element, from
// d1 = d(omega)/dy and d2 = d(omega)/dx.
TARNO_NODE_LOOP void planar_curl_terms(std::size_t n, double rkv, const double* __restrict d1,
                                       const double* __restrict d2, double* __restrict lx, double* __restrict ly) {
#pragma omp simd
    for (std::size_t j = 0; j < n; ++j) {
        lx[j] = -(d1[j] / rkv);
        ly[j] = d2[j] / rkv;
    }
}

} // namespace

namespace steps {

void add_outlet_term(View1<const double> P, View1<double> RHS) {
    using ti_initialization::POUTLETBC;
    if (POUTLETBC.count() < 1) return;
    std::vector<double>& flux = sized(scratch().term_x, static_cast<std::size_t>(POUTLETBC.count()) + 1);
    boundary_flux::outlet_flux(POUTLETBC, parameters::ELEMS_WITH_OUTLETBC_P, parameters::NUM_ELEMS_WITH_OUTLETBC_P,
                               mesh::GLOBAL_NUMBER_P, P, flux.data());
    boundary_flux::add_to(POUTLETBC, static_cast<const double*>(flux.data()), RHS.data() - 1);
}

} // namespace steps

namespace {

// What the high-order condition reads of the mesh and its boundary sets:
// the elements it differentiates and the element-vector entries (0-based)
// of the other elements that hold a node with a normal, which it zeroes;
// the nodes with a normal (ascending: a node inside the mesh has none, and
// its p entry keeps its value); and those whose terms the right-hand side
// receives, in the order of their p entries and at each entry in node order
// (entry_of: each one's entry, ascending), so that any range of entries
// finds its nodes.
struct ConditionPlan {
    std::vector<int> elements;
    std::vector<std::size_t> zeroed;
    std::vector<int> with_normal;
    std::vector<int> entry_of, nodes_by_entry;
};

void make_condition_plan(ConditionPlan& plan) {
    using ti_initialization::PBC;
    const std::span<const int> listed_elements = modes::elements_read_by_condition();
    plan.elements.assign(listed_elements.begin(), listed_elements.end());
    plan.zeroed.clear();
    plan.with_normal.clear();
    const int nperel = mesh::NPEREL;
    const int nelem = std::max(mesh::NELEM, 0);
    thread_local std::vector<unsigned char> listed;
    listed.assign(static_cast<std::size_t>(nelem) + 1, 0);
    for (int e : plan.elements) listed[static_cast<std::size_t>(e)] = 1;
    for (int i = 1; i <= parameters::NUM_PBC_NODES; ++i) {
        if (PBC.NML_X(i) == 0.0 && PBC.NML_Y(i) == 0.0) continue;
        plan.with_normal.push_back(i);
        for (int c = PBC.SHARE_START(i); c < PBC.SHARE_START(i + 1); ++c) {
            const long m = PBC.SHARE_EL(c);
            const long E = nperel > 0 ? (m - 1) / nperel + 1 : 0;
            if (E < 1 || E > nelem || listed[static_cast<std::size_t>(E)]) continue;
            plan.zeroed.push_back(static_cast<std::size_t>(m - 1));
        }
    }
    // Axisymmetric runs: a node whose p dof lies on the axis receives none.
    const bool axi = parameters::AXISYMMETRIC;
    std::vector<std::pair<int, int>> by_entry;
    by_entry.reserve(plan.with_normal.size());
    for (const int j : plan.with_normal) {
        const int pp = PBC.INDX_P(j);
        if (!(axi && pp > mesh::NMH_OFFAXIS_P)) by_entry.emplace_back(pp, j);
    }
    std::sort(by_entry.begin(), by_entry.end());
    plan.entry_of.resize(by_entry.size());
    plan.nodes_by_entry.resize(by_entry.size());
    for (std::size_t i = 0; i < by_entry.size(); ++i) {
        plan.entry_of[i] = by_entry[i].first;
        plan.nodes_by_entry[i] = by_entry[i].second;
    }
}

// The plan held while a call of steps runs (the sets do not change between
// its steps), made once at its start; outside such a call every pressure
// substep makes its own.
ConditionPlan held_plan;
bool plan_held = false;

const ConditionPlan& condition_plan_now() {
    if (plan_held) return held_plan;
    thread_local ConditionPlan own;
    make_condition_plan(own);
    return own;
}

// The high-order pressure condition in three parts: `prepare` on the
// calling thread (the element list, the coefficients and the entries of the
// element vectors that no listed element writes), `team_part` by every
// thread of a team (the curl of the vorticity element by element, then each
// boundary node's terms once every element is done), and `add_to` on the
// calling thread (the terms' sums in node order).  The team part runs inside
// another team's region (the Poisson right-hand side's assembly), so that
// the condition takes no region of its own.
struct HighOrderTerm {
    bool active = false;
    std::span<const int> elements;
    int nelems = 0;
    ti_step::PressureEstimate estimate;
    double c0 = 0.0, c1 = 0.0, c2 = 0.0;
    double* lsol_x = nullptr;
    double* lsol_y = nullptr;
    double* term_x = nullptr;
    double* term_y = nullptr;
    const ConditionPlan* plan = nullptr;

    void prepare(int ORDER);
    void team_part(int t, int nt) const;
    void add_to(View1<double> RHS) const;
    // add_to's sums at the entries FIRST..LAST of RHS alone, once every
    // node's terms are done: over any ranges that cover RHS once, those of
    // add_to bit for bit.
    void add_to_entries(View1<double> RHS, long FIRST, long LAST) const;

private:
    void element(int e, std::span<double> work) const;
    void nodes(int first, int last) const;
};

void HighOrderTerm::prepare(int ORDER) {
    using namespace parameters;
    active = HIGH_ORDER_PBC;
    if (!active) return;
    Scratch& sc = scratch();
    const std::size_t nel_nodes = static_cast<std::size_t>(mesh::NEL_NODES);
    lsol_x = sized(sc.step_a, nel_nodes).data();
    lsol_y = sized(sc.step_b, nel_nodes).data();
    estimate = ti_step::PRESSURE_ESTIMATE_WEIGHTS(ORDER);
    const std::size_t nodes = static_cast<std::size_t>(std::max(NUM_PBC_NODES, 0));
    // Apart from the fluxes' buffer: the outlet term comes between the node
    // terms and their sums.
    term_x = sized(sc.high_x, nodes).data();
    term_y = sized(sc.high_y, nodes).data();
    const ti_step::PressureRate rate = ti_step::PRESSURE_RATE_WEIGHTS(ORDER);
    c0 = rate.D0;
    c1 = rate.D1;
    c2 = rate.D2;
    // Every element writes only its own entries of lsol_x and lsol_y.  Only
    // the elements that hold a node with a normal are differentiated: the
    // condition weights the others' nodes (inside the mesh) by zero.  Each
    // of those elements writes all its entries; the only others the
    // condition reads (an element that holds such a node but has none of the
    // set's sides) are zeroed here, so the vectors need no clearing.
    plan = &condition_plan_now();
    elements = plan->elements;
    nelems = static_cast<int>(elements.size());
    for (const std::size_t m : plan->zeroed) {
        lsol_x[m] = 0.0;
        lsol_y[m] = 0.0;
    }
}

// The curl of the vorticity of the order-2 estimate over RKV at the nodes of
// element e (work: 5 NPEREL doubles).
void HighOrderTerm::element(int e, std::span<double> work) const {
    using namespace ti_vect;
    const int nperel = mesh::NPEREL;
    const std::size_t n = static_cast<std::size_t>(nperel);
    std::span<double> u_order2(work.data(), n), v_order2(work.data() + n, n), vort(work.data() + 2 * n, n),
        d1(work.data() + 3 * n, n), d2(work.data() + 4 * n, n);
    ti_step::PRESSURE_ESTIMATE_AT_NODES(estimate, nperel, &mesh::GLOBAL_NUMBER_U(1, e), U_G2.view(), U_G1.view(),
                                        u_order2.data());
    ti_step::PRESSURE_ESTIMATE_AT_NODES(estimate, nperel, &mesh::GLOBAL_NUMBER_V(1, e), V_G2.view(), V_G1.view(),
                                        v_order2.data());
    DDX_REAL(e, v_order2, d1);
    DDY_REAL(e, u_order2, d2);
    for (std::size_t j = 0; j < n; ++j) vort[j] = d1[j] - d2[j];
    spatial_derivs::gradient_real(e, vort, d2, d1);
    const std::size_t base = static_cast<std::size_t>(e - 1) * n;
    double* __restrict lx = lsol_x + base;
    double* __restrict ly = lsol_y + base;
    const double rkv = parameters::RKV;
    if (parameters::AXISYMMETRIC) {
        for (std::size_t j = 0; j < n; ++j) {
            const double radius = mesh::LOCAL_Y(static_cast<long>(base + j) + 1);
            lx[j] = -((vort[j] + radius * d1[j]) / rkv);
            ly[j] = radius * d2[j] / rkv;
        }
    } else {
        planar_curl_terms(n, rkv, d1.data(), d2.data(), lx, ly);
    }
}

// The x and y terms of the nodes with a normal first..last (their places in
// the plan's list, from 1), once every element is done.
void HighOrderTerm::nodes(int first, int last) const {
    using namespace parameters;
    using namespace ti_vect;
    using ti_initialization::PBC;
    const bool axi = AXISYMMETRIC;
    const double dt = DT;
    const std::size_t nel_nodes = static_cast<std::size_t>(mesh::NEL_NODES);
    const std::span<const double> sx(lsol_x, nel_nodes), sy(lsol_y, nel_nodes);
    for (int k = first; k <= last; ++k) {
        const int j = plan->with_normal[static_cast<std::size_t>(k - 1)];
        const int pp = PBC.INDX_P(j), pu = PBC.INDX_U(j), pv = PBC.INDX_V(j);
        // The curl of the vorticity differs between the elements that hold
        // the node: their mean, each by its own boundary sides' share of the
        // node's weight (not formed where the normal's component is zero, as
        // at nodes inside the mesh).
        const double nx = PBC.NML_X(j), ny = PBC.NML_Y(j);
        const double lx = nx != 0.0 ? ti_initialization::pbc_node_mean(sx, j, 1) : 0.0;
        const double ly = ny != 0.0 ? ti_initialization::pbc_node_mean(sy, j, 2) : 0.0;
        double& tx = term_x[static_cast<std::size_t>(j - 1)];
        double& ty = term_y[static_cast<std::size_t>(j - 1)];
        if (axi && pp > mesh::NMH_OFFAXIS_P) continue;
        const double du = c0 * U_G2(pu) + c1 * U_G1(pu) + c2 * U_G0(pu);
        const double dv = c0 * V_G2(pv) + c1 * V_G1(pv) + c2 * V_G0(pv);
        if (axi) {
            const double r = mesh::LOCAL_Y(static_cast<long>(PBC.INDX_EL(j)));
            tx = nx * ((r * ADV_U_RHS(pu) + lx) - (r * du) / dt);
            ty = ny * ((r * ADV_V_RHS(pv) + ly) - (r * dv) / dt);
        } else {
            tx = nx * ((ADV_U_RHS(pu) + lx) - du / dt);
            ty = ny * ((ADV_V_RHS(pv) + ly) - dv / dt);
        }
    }
}

// By every thread t of a team of nt (0 of 1: the caller alone, with no
// work-sharing, which might bind to a region of the caller's caller).
void HighOrderTerm::team_part(int t, int nt) const {
    if (!active) return;
    std::vector<double>& work = sized(scratch().work, 5 * static_cast<std::size_t>(mesh::NPEREL));
    const std::span<double> w(work.data(), work.size());
    const int count = static_cast<int>(plan->with_normal.size());
    if (nt <= 1 || t < 0) {
        for (int k = 1; k <= nelems; ++k) element(elements[static_cast<std::size_t>(k - 1)], w);
        nodes(1, count);
        return;
    }
    // Elements in turn as threads come free: curved ones cost more, and each
    // writes only its own entries (the same bits in any order).  The end of
    // the loop waits for all of them.
#pragma omp for schedule(dynamic)
    for (int k = 1; k <= nelems; ++k) element(elements[static_cast<std::size_t>(k - 1)], w);
    long first = 0, last = 0;
    core::block_of(count, t, nt, first, last);
    nodes(static_cast<int>(first) + 1, static_cast<int>(last));
}

// The terms' sums in node order: a node of several sides takes them in the
// order of its entries.
void HighOrderTerm::add_to(View1<double> RHS) const {
    add_to_entries(RHS, 1, std::numeric_limits<long>::max());
}

void HighOrderTerm::add_to_entries(View1<double> RHS, long FIRST, long LAST) const {
    if (!active || LAST < FIRST) return;
    const std::vector<int>& entry_of = plan->entry_of;
    const std::size_t end = entry_of.size();
    std::size_t i = static_cast<std::size_t>(
        std::lower_bound(entry_of.begin(), entry_of.end(), FIRST) - entry_of.begin());
    for (; i < end && entry_of[i] <= LAST; ++i) {
        const std::size_t j = static_cast<std::size_t>(plan->nodes_by_entry[i]);
        double& entry = RHS(entry_of[i]);
        entry = (entry + term_x[j - 1]) + term_y[j - 1];
    }
}

// The Poisson right-hand side's element assembly, with the element and node
// parts of the high-order condition (when given) on the same team.
// With SUMS, the condition's sums follow (add_to_entries), entry by entry on
// the thread that made the entry final.
void poisson_rhs_assembly(View1<const double> U, View1<const double> V, View1<double> RHS,
                          const HighOrderTerm* high_order, bool SUMS = false) {
    struct Then {
        const HighOrderTerm* high_order;
        View1<double> rhs;
        bool sums;
        void operator()(std::size_t, long FIRST, long LAST) const {
            if (sums) high_order->add_to_entries(rhs, FIRST, LAST);
        }
        void team_part(int t, int nt) const {
            if (high_order != nullptr) high_order->team_part(t, nt);
        }
    };
    const double dt = parameters::DT;
    ti_advection::assembly::assemble<2, 1>(
        {Gather{&mesh::GLOBAL_NUMBER_U, U}, Gather{&mesh::GLOBAL_NUMBER_V, V}},
        {Scatter{&mesh::GLOBAL_NUMBER_P, RHS, nullptr, mesh::NBNDRY_P}},
        parameters::PARALLEL_ELEMENT_LOOPS, [dt](int e, const auto& in, const auto& out) {
            // dx(u) goes straight into the element result.
            thread_local std::vector<double> g;
            if (g.size() < in[1].size()) g.resize(in[1].size());
            const std::span<double> d = out[0];
            const std::span<double> gy(g.data(), in[1].size());
            DDX_REAL(e, in[0], d);
            DDY_REAL(e, in[1], gy);
            for (std::size_t j = 0; j < d.size(); ++j) d[j] = 0.0 - ((d[j] + gy[j]) / dt);
        },
        Then{high_order, RHS, SUMS && high_order != nullptr});
}

} // namespace

namespace steps {

// The normal component of the momentum equation at the new level, from the
// explicit terms, the curl of the vorticity of the extrapolated velocity and
// the time derivative of the stored levels.
void add_high_order_term(View1<double> RHS, int ORDER) {
    HighOrderTerm h;
    h.prepare(ORDER);
    if (!h.active) return;
    const int team = parameters::PARALLEL_ELEMENT_LOOPS
                         ? core::team_for(2L * h.nelems * mesh::NPEREL)
                         : 1;
#pragma omp parallel num_threads(team) if (team > 1)
    h.team_part(omp_get_thread_num(), omp_get_num_threads());
    h.add_to(RHS);
}

void add_prescribed_gradient_term(View1<double> RHS) {
    using ti_initialization::PNBC;
    if (PNBC.count() < 1) return;
    // The pressure's own gradient does not read p (p = 0).
    std::vector<double>& flux = sized(scratch().term_x, static_cast<std::size_t>(PNBC.count()) + 1);
    boundary_flux::prescribed_flux(PNBC, mesh::USR_DEF_NUM_P, {}, flux.data());
    boundary_flux::add_to(PNBC, static_cast<const double*>(flux.data()), RHS.data() - 1);
}

void poisson_rhs_elements(View1<const double> U, View1<const double> V, View1<double> RHS) {
    poisson_rhs_assembly(U, V, RHS, nullptr);
}

void solve_pressure(View1<const double> RHS, View1<double> P) {
    const int f = 0;  // the base flow's operator set
    static_condensation::STAT_COND_REAL(
        RHS, P, mesh::NUMBER_P, mesh::NBNDRY_P, mesh::NMD_P, mesh::NMH_P, mesh::NB, mesh::NI,
        mesh::NELEM, element::HANDLE_LHH_FIELDS_P(f), element::LHH_FIELDS_P(f),
        element::LHD_FIELDS_P(f), field_slice(element::INVLE_I_FIELDS_P, f),
        field_slice(element::LC_INVLI_FIELDS_P, f), field_slice(element::INVLI_LCT_FIELDS_P, f),
        std::span<const int>(mesh::BMAP_P.data(), static_cast<std::size_t>(mesh::BMAP_P.size())),
        parameters::TIME_SOLVE_PRESSURE);
}

void project_velocity(View1<const double> P, View1<double> U, View1<double> V) {
    const int number_u = mesh::NUMBER_U, number_v = mesh::NUMBER_V;
    Scratch& sc = scratch();
    std::vector<double>& dpdx = sized(sc.step_a, static_cast<std::size_t>(std::max(number_u, 1)));
    std::vector<double>& dpdy = sized(sc.step_b, static_cast<std::size_t>(std::max(number_v, 1)));
    // Planar runs: the assembly's merge applies the inverse mass.
    const bool axi = parameters::AXISYMMETRIC;
    const double alpha = 0.0 - parameters::DT;
    // Each entry's update is its own, so it follows the assembly's merge of
    // that entry on the same thread, whatever the team.
    double* grad[2] = {dpdx.data(), dpdy.data()};
    const core::Array<double, 1>* inv_mg[2] = {&element::INV_MG_U, &element::INV_MG_V};
    const core::Array<double, 1>* radius[2] = {&element::RADIUS_U, &element::RADIUS_V};
    double* vel[2] = {U.data(), V.data()};
    const long stride[2] = {U.stride(), V.stride()};
    auto update = [&](std::size_t k, long first, long last) {
        double* g = grad[k];
        double* y = vel[k];
        const long inc = stride[k];
        if (axi)
            for (long i = first; i <= last; ++i) g[i - 1] = ((*radius[k])(i) * (*inv_mg[k])(i)) * g[i - 1];
        const blas_int n = static_cast<blas_int>(last - first + 1), one = 1, incy = static_cast<blas_int>(inc);
        if (n > 0) daxpy_(&n, &alpha, g + first - 1, &one, y + (first - 1) * inc, &incy);
    };
    ti_advection::assembly::assemble<1, 2>(
        {Gather{&mesh::GLOBAL_NUMBER_P, P}},
        {Scatter{&mesh::GLOBAL_NUMBER_U, View1<double>(dpdx.data(), number_u), axi ? nullptr : &element::INV_MG_U,
                 mesh::NBNDRY_U},
         Scatter{&mesh::GLOBAL_NUMBER_V, View1<double>(dpdy.data(), number_v), axi ? nullptr : &element::INV_MG_V,
                 mesh::NBNDRY_V}},
        parameters::PARALLEL_ELEMENT_LOOPS,
        [](int e, const auto& in, const auto& out) { spatial_derivs::gradient_real(e, in[0], out[0], out[1]); },
        update);
}

} // namespace steps

void HOLD_CONDITION_PLAN(bool HOLD) {
    plan_held = false;
    // The perturbation fields' and the modes' conditions read the list
    // whatever the base's condition.
    modes::HOLD_CONDITION_ELEMENTS(HOLD);
    if (HOLD && parameters::HIGH_ORDER_PBC) {
        make_condition_plan(held_plan);
        plan_held = true;
    }
}

void PRESSURE_FROM_POISSON_2D(View1<double> U_GLOBAL, View1<double> V_GLOBAL, View1<double> P_GLOBAL,
                              int ORDER) {
    const View1<double> u = U_GLOBAL.section(1, mesh::NUMBER_U);
    const View1<double> v = V_GLOBAL.section(1, mesh::NUMBER_V);
    const View1<double> p = P_GLOBAL.section(1, mesh::NUMBER_P);
    // The element assembly sets every entry.
    std::vector<double>& poisson_rhs_glbl =
        sized(scratch().rhs, static_cast<std::size_t>(std::max(mesh::NUMBER_P, 1)));
    const View1<double> rhs(poisson_rhs_glbl.data(), mesh::NUMBER_P);

    // The element and node parts of the high-order condition run on the
    // team of the element assembly; their sums go in after the outlet term,
    // and without one follow the assembly there.
    HighOrderTerm high_order;
    high_order.prepare(ORDER);
    const bool sums_follow = high_order.active && ti_initialization::POUTLETBC.count() < 1;
    poisson_rhs_assembly(u, v, rhs, high_order.active ? &high_order : nullptr, sums_follow);
    steps::add_outlet_term(p, rhs);
    if (!sums_follow) high_order.add_to(rhs);
    steps::add_prescribed_gradient_term(rhs);
    steps::solve_pressure(rhs, p);
    steps::project_velocity(p, u, v);
}

} // namespace ti_pressure
