// The per-mode part of a spectral-element/Fourier step: once the advection
// term of every mode is known, the modes are independent 2D problems, each
// solved by one thread with the operator set of its own wavenumber.
#include <emmintrin.h>
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/constants.hpp"
#include "core/flow_model_state.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_outlet.hpp"
#include "operators/element_setup.hpp"
#include "operators/static_condensation.hpp"
#include "operators/symmetry_rows.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/se_fourier_processes.hpp"
#include "timeint/boundary_flux.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/se_fourier_advect.hpp"
#include "timeint/ti_pressure_modes.hpp"
#include "timeint/ti_step_fourier.hpp"
#include "timeint/ti_step_fourier_axi.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_diffusion_sets.hpp"
#include "timeint/ti_symmetry.hpp"

namespace ti_step {

ModeClock MODE_CLOCK = omp_get_wtime;

namespace {

using core::cplx;
using CView = core::View1<cplx>;
using CConst = core::View1<const cplx>;

// The work arrays of one thread, grown when a larger run comes by and kept
// from step to step, so that a step allocates nothing once the sizes have
// been seen.
struct ModeWork {
    std::vector<cplx> adv_u, adv_v, adv_w, adv_s;   // explicit forcing
    std::vector<cplx> u_i, v_i, w_i, s_i;           // intermediate values
    std::vector<cplx> pg_rhs, px, py, pz;           // pressure right-hand side and gradient
    std::vector<cplx> lsol_x, lsol_y;               // high-order condition, element-node layout
    std::vector<cplx> rhs, rhs_v, rhs_w;            // right-hand sides of the Helmholtz solves
    std::vector<double> re_u, im_u, re_v, im_v;     // real and imaginary parts of u and v
    std::vector<cplx> coriolis;                     // per geometry node, axisymmetric runs
    std::vector<cplx> plus, minus, plus_out, minus_out;   // swirl variables, axisymmetric runs
    std::vector<cplx> flux_u, flux_v, flux_w, flux_s;     // boundary fluxes over each numbering
    std::vector<cplx> flux_plus, flux_minus;              // and in the swirl variables
    std::vector<cplx> set_flux;                           // one set's fluxes by entry
};

ModeWork& mode_work() {
    thread_local ModeWork w;
    return w;
}

template <typename T>
core::View1<T> sized(std::vector<T>& v, int n) {
    const size_t m = static_cast<size_t>(n > 0 ? n : 0);
    if (v.size() < m) v.resize(m);
    return core::View1<T>(v.data(), n > 0 ? n : 0);
}

template <typename T>
std::span<T> span_of(core::View1<T> v) {
    return {v.data(), static_cast<size_t>(v.size())};
}

// Column K of a modal level as a vector over its numbering.
CView column(ModalArray& a, int K) { return CView(&a(1, K), static_cast<int>(a.extent(1))); }
CConst column(const ModalArray& a, int K) { return CConst(&a(1, K), static_cast<int>(a.extent(1))); }

cplx scaled(double f, cplx z) { return cplx(f * z.real(), f * z.imag()); }

// ---- boundary fluxes ------------------------------------------------------------------

// The prescribed gradients of every stored mode, by set (u, v, w, p, s),
// found once per step before the modes are solved.
std::vector<cplx> GRADIENT_MODES[field_table::ROW_COUNT];
// Whether mode K of a set's table holds a flux other than zero (entry K - 1):
// a mode without one skips the set (most Neumann functions do not read z,
// and many are zero).
std::vector<char> GRADIENT_MODE_USED[field_table::ROW_COUNT];

struct FluxSets {
    const ti_initialization::BC_NODE_SET& GRADIENT;
    const ti_initialization::BC_NODE_SET& OUTLET;
    const core::Array<int, 1>& HANDLES;
    const core::Array<int, 2>& GLOBAL_NUMBER;
    const core::Array<int, 1>& OUTLET_ELEMS;
    const int& NUM_OUTLET_ELEMS;
    int TABLE;  // its entry in GRADIENT_MODES
};

// The sets of variable VAR (1 u, 2 v, 3 w, 4 p, 5 s) from its field record.
FluxSets flux_sets(int VAR) {
    const std::span<const field_table::FieldRow> rows = field_table::ROWS();
    if (VAR < 1 || VAR > static_cast<int>(rows.size()))
        throw std::out_of_range("no variable " + std::to_string(VAR) + " in the table of fields");
    const int table = VAR - 1;
    const SchemeField& f = MODAL_FIELD(rows[static_cast<size_t>(table)].LETTER);
    return {*f.GRADIENT, *f.OUTLET, *f.HANDLES, *f.GLOBAL_NUMBER, *f.OUTLET_ELEMS, *f.NUM_OUTLET_ELEMS, table};
}

// Whether the outflow's continuity condition acts on a variable: u and v
// at outflow sides of planar runs (at Neumann sides, at the nodes where
// the component's own function is the constant 0).
bool continuity_term(const FluxSets& f) {
    if (f.TABLE > 1 || parameters::AXISYMMETRIC || !parameters::OUTFLOW_CONTINUITY) return false;
    return boundary_flux::has_outflow_sides(f.OUTLET) || boundary_flux::has_outflow_sides(f.GRADIENT);
}

// Whether a variable has boundary fluxes in mode K.
bool has_fluxes(const FluxSets& f, int K, bool outlet_term) {
    if (outlet_term && continuity_term(f)) return true;
    // The velocity's outlet condition acts wherever its operators carry it.
    if (outlet_term && (f.TABLE <= 2 ? element::OUTLET_WEIGHT.is_allocated() : f.OUTLET.count() > 0)) return true;
    const std::vector<char>& used = GRADIENT_MODE_USED[f.TABLE];
    return f.GRADIENT.count() > 0 && static_cast<size_t>(K) <= used.size() && used[static_cast<size_t>(K - 1)];
}

void find_gradient_modes() {
    const int vars = parameters::SCALAR_ACTIVE ? 5 : 4;
    for (int v = 1; v <= vars; ++v) {
        const FluxSets f = flux_sets(v);
        const std::vector<cplx>& table = GRADIENT_MODES[f.TABLE];
        boundary_flux::prescribed_flux_modes(f.GRADIENT, f.HANDLES, GRADIENT_MODES[f.TABLE]);
        const size_t modes = static_cast<size_t>(parameters::NPLANES / 2 + 1);
        std::vector<char>& used = GRADIENT_MODE_USED[f.TABLE];
        used.assign(modes, 0);
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i] != cplx(0.0, 0.0)) used[i % modes] = 1;
    }
}

// Adds the fluxes of mode K into RHS (1-based over the variable's numbering):
// the outlet term of the column FIELD (with outlet_term), then the
// prescribed gradients (with gradient_term).
// The history levels G2, G1, G0 of velocity component c (0 u, 1 v, 2 w).
const ModalArray* const* velocity_levels(int c) {
    using namespace se_fourier_data;
    static const ModalArray* const LEVELS[3][3] = {
        {&UF_G2, &UF_G1, &UF_G0}, {&VF_G2, &VF_G1, &VF_G0}, {&WF_G2, &WF_G1, &WF_G0}};
    return LEVELS[c];
}

void add_mode_fluxes(const FluxSets& f, int K, CConst FIELD, cplx* RHS, ModeWork& w, bool outlet_term,
                     bool gradient_term, int J) {
    if (outlet_term && f.TABLE <= 2) {
        // The velocity: the history part of the convective outlet condition.
        const ModalArray* const* g = velocity_levels(f.TABLE);
        boundary_flux::convective_outlet_flux(f.GLOBAL_NUMBER, J, column(*g[0], K), column(*g[1], K),
                                              column(*g[2], K), RHS);
    } else if (outlet_term && f.OUTLET.count() > 0) {
        cplx* flux = sized(w.set_flux, f.OUTLET.count() + 1).data();
        boundary_flux::outlet_flux_mode(f.OUTLET, f.OUTLET_ELEMS, f.NUM_OUTLET_ELEMS, f.GLOBAL_NUMBER, FIELD, flux);
        boundary_flux::add_to(f.OUTLET, static_cast<const cplx*>(flux), RHS);
    }
    if (outlet_term && gradient_term && continuity_term(f)) {
        core::View1<const cplx> levels[3][3];
        const core::View1<const cplx>* rows[3] = {levels[0], levels[1], levels[2]};
        for (int c = 0; c < 3; ++c) {
            const ModalArray* const* g = velocity_levels(c);
            for (int q = 0; q < 3; ++q) levels[c][q] = column(*g[q], K);
        }
        const double beta = element::SEF_Z_OMEGAS(K);
        boundary_flux::outflow_continuity_flux_mode(f.GRADIENT, rows, beta, J, RHS);
        boundary_flux::outflow_continuity_flux_mode(f.OUTLET, rows, beta, J, RHS);
    }
    const int count = gradient_term ? f.GRADIENT.count() : 0;
    const std::vector<cplx>& table = GRADIENT_MODES[f.TABLE];
    const size_t modes = static_cast<size_t>(parameters::NPLANES / 2 + 1);
    if (count < 1 || table.size() != static_cast<size_t>(count) * modes) return;
    const core::Array<int, 1>& own = f.GRADIENT.INDX_OWN();
    for (int J = 1; J <= count; ++J) {
        const int n = own(J);
        RHS[n] = RHS[n] + table[static_cast<size_t>(J - 1) * modes + static_cast<size_t>(K - 1)];
    }
}

// The boundary flux vector of variable VAR (1 u, 2 v, 3 w, 5 s) in mode K
// over its numbering, 1-based, from the column FIELD; null when the
// variable has no boundary fluxes.
const cplx* mode_flux_vector(int VAR, int K, CConst FIELD, std::vector<cplx>& buffer, ModeWork& w, int J) {
    const FluxSets f = flux_sets(VAR);
    // The scalar has no outlet term.
    const bool outlet_term = VAR != 5;
    if (!has_fluxes(f, K, outlet_term)) return nullptr;
    const CView v = sized(buffer, static_cast<int>(FIELD.size()));
    for (int i = 1; i <= v.size(); ++i) v(i) = cplx(0.0, 0.0);
    add_mode_fluxes(f, K, FIELD, v.data() - 1, w, outlet_term, true, J);
    return v.data() - 1;
}

// ---- explicit stages --------------------------------------------------------------------

// ADV := the advection term of column K (or 0), then the mean mode's imposed
// pressure gradient and frame acceleration on the real parts.
void explicit_forcing_component(CView ADV, const ModalArray* F, int first_mode, int K, double pgrad, double dudt) {
    const int n = static_cast<int>(ADV.size());
    if (parameters::DO_ADVECTION) {
        const CConst f = column(*F, K - first_mode + 1);
        for (int i = 1; i <= n; ++i) ADV(i) = f(i);
    } else {
        for (int i = 1; i <= n; ++i) ADV(i) = cplx(0.0, 0.0);
    }
    if (K != 1) return;
    for (int i = 1; i <= n; ++i) ADV(i) = cplx(ADV(i).real() + pgrad, ADV(i).imag());
    if (parameters::MOVREF_ACTIVE)
        for (int i = 1; i <= n; ++i) ADV(i) = cplx(ADV(i).real() - dudt, ADV(i).imag());
}

std::span<const double> radius(const core::Array<double, 1>& r) {
    return {r.data(), static_cast<size_t>(r.size())};
}
std::span<const int> node_map(const core::Array<int, 1>& m) { return {m.data(), static_cast<size_t>(m.size())}; }

// Axisymmetric runs damp the advection part near the axis (higher modes
// only) and add the Coriolis terms of a frame rotating about the axis,
// undamped, from the extrapolated v and w of the new level.
void explicit_forcing(int K, const FourierStepTerms& T, CView ADV_U, CView ADV_V, CView ADV_W, ModeWork& w) {
    using namespace se_fourier_data;
    explicit_forcing_component(ADV_U, T.FU, T.FIRST_MODE, K, parameters::PGRAD_X, T.MOVREF_DUDT[0]);
    explicit_forcing_component(ADV_V, T.FV, T.FIRST_MODE, K, parameters::PGRAD_Y, T.MOVREF_DUDT[1]);
    explicit_forcing_component(ADV_W, T.FW, T.FIRST_MODE, K, parameters::PGRAD_Z, T.MOVREF_DUDT[2]);
    if (parameters::QUASI2D_ACTIVE) {
        // Quasi-2D friction on the in-plane velocity of every mode, from the
        // extrapolated level as in 2D runs.
        const double c = T.QUASI2D_COEFF;
        const CConst u = column(static_cast<const ModalArray&>(UF_G3), K);
        const CConst v = column(static_cast<const ModalArray&>(VF_G3), K);
        for (int i = 1; i <= static_cast<int>(ADV_U.size()); ++i) ADV_U(i) -= scaled(c, u(i));
        for (int i = 1; i <= static_cast<int>(ADV_V.size()); ++i) ADV_V(i) -= scaled(c, v(i));
    }
    if (parameters::AXISYMMETRIC) {
        axi::NEAR_AXIS_DAMPING(K, span_of(ADV_U), radius(element::RADIUS_U));
        axi::NEAR_AXIS_DAMPING(K, span_of(ADV_V), radius(element::RADIUS_V));
        axi::NEAR_AXIS_DAMPING(K, span_of(ADV_W), radius(element::RADIUS_W));
        if (parameters::AXIROTATE_ACTIVE) {
            const CView next = sized(w.coriolis, static_cast<int>(mesh::INDX_X_TO_V.size()));
            axi::ADD_AXIS_CORIOLIS(parameters::AXIROTATE_OMEGA, span_of(ADV_V), span_of(ADV_W),
                                   span_of(column(static_cast<const ModalArray&>(VF_G3), K)),
                                   span_of(column(static_cast<const ModalArray&>(WF_G3), K)),
                                   node_map(mesh::INDX_X_TO_V), node_map(mesh::INDX_X_TO_W), span_of(next));
        }
    }
    if (parameters::BOUSS_ACTIVE) {
        // u gains g s of the same node: boundary dofs through INDX_U_TO_S,
        // interior dofs by their common element-by-element order.
        const double g = cmd_interface::BOUSS_SIGN * cmd_interface::BOUSS_FN_NUM;
        const CConst s = column(SF_G3, K);
        for (int i = 1; i <= mesh::NBNDRY_U; ++i) ADV_U(i) += scaled(g, s(mesh::INDX_U_TO_S(i)));
        const int interior = mesh::NELEM * mesh::NI;
        for (int j = 1; j <= interior; ++j) ADV_U(mesh::NBNDRY_U + j) += scaled(g, s(mesh::NBNDRY_S + j));
    }
}

// GI := the time scheme's history sum of column K at order J.
void predictor(CView GI, const ModalArray& G2, const ModalArray& G1, const ModalArray& G0, CConst ADV, int K,
               int J) {
    HISTORY_SUM_BLOCK(MODAL_SUM(GI, G2, G1, G0, K, ADV), J);
}

void scalar_stage(int K, const FourierStepTerms& T, CView ADV_S, CView S_I) {
    using namespace se_fourier_data;
    const int n = static_cast<int>(ADV_S.size());
    const int JS = T.ORDER_S;
    // The advection term alone is read where it lies.
    if (parameters::DO_ADVECTION && !parameters::AXISYMMETRIC) {
        predictor(S_I, SF_G2, SF_G1, SF_G0, column(*T.FS, K - T.FIRST_MODE + 1), K, JS);
        return;
    }
    if (parameters::DO_ADVECTION) {
        const CConst f = column(*T.FS, K - T.FIRST_MODE + 1);
        for (int i = 1; i <= n; ++i) ADV_S(i) = f(i);
    } else {
        for (int i = 1; i <= n; ++i) ADV_S(i) = cplx(0.0, 0.0);
    }
    if (parameters::AXISYMMETRIC) axi::NEAR_AXIS_DAMPING(K, span_of(ADV_S), radius(element::RADIUS_S));
    predictor(S_I, SF_G2, SF_G1, SF_G0, ADV_S, K, JS);
    if (parameters::AXISYMMETRIC) axi::WEIGHT_BY_RADIUS(span_of(S_I), radius(element::RADIUS_S));
}

// ---- pressure ---------------------------------------------------------------------------

// Whether this step's Poisson right-hand sides and pressure gradients take
// the element kernels of four vectors (set before the mode region).
bool LANE_KERNELS = false;

void pressure_stage(int K, ModeWork& w, CView U_I, CView V_I, CView W_I, CConst ADV_U, CConst ADV_V, int J) {
    using namespace se_fourier_data;
    using namespace mesh;
    const CView P = column(PF_G, K);
    if (!parameters::DO_PRESSURE) {
        if (parameters::AXISYMMETRIC && parameters::DO_DIFFUSION)
            axi::WEIGHT_BY_RADIUS(span_of(W_I), radius(element::RADIUS_W));
        for (int i = 1; i <= NUMBER_P; ++i) P(i) = cplx(0.0, 0.0);
        return;
    }
    const double beta = element::SEF_Z_OMEGAS(K);
    const CView RHS = sized(w.pg_rhs, NUMBER_P);
    // (Where the element loop itself would take a team, its sums go their
    // own way.)
    const bool own_thread = !parameters::PARALLEL_ELEMENT_LOOPS ||
                            core::team_for(static_cast<long>(NELEM) * NPEREL) <= 1;
    ti_pressure::modes::poisson_rhs(beta, U_I, V_I, W_I, span_of(RHS), LANE_KERNELS && own_thread);
    // The outlet term of the pressure on entry, the high-order condition,
    // then the prescribed gradients.
    const FluxSets pressure_sets = flux_sets(4);
    const bool pressure_fluxes = has_fluxes(pressure_sets, K, true);
    if (pressure_fluxes) add_mode_fluxes(pressure_sets, K, CConst(P), RHS.data() - 1, w, true, false, J);
    if (parameters::HIGH_ORDER_PBC) {
        const auto len = [](const ModalArray& a) { return static_cast<size_t>(a.extent(1)); };
        const ti_pressure::modes::ModeLevels L{
            {&UF_G0(1, K), len(UF_G0)}, {&UF_G1(1, K), len(UF_G1)}, {&UF_G2(1, K), len(UF_G2)},
            {&VF_G0(1, K), len(VF_G0)}, {&VF_G1(1, K), len(VF_G1)}, {&VF_G2(1, K), len(VF_G2)},
            {&WF_G1(1, K), len(WF_G1)}, {&WF_G2(1, K), len(WF_G2)}, J};
        const CView LX = sized(w.lsol_x, NEL_NODES), LY = sized(w.lsol_y, NEL_NODES);
        // Only the elements whose terms the condition weights by a normal.
        const std::span<const int> read = ti_pressure::modes::elements_read_by_condition();
        const bool curl_own_thread = !parameters::PARALLEL_ELEMENT_LOOPS ||
                                     core::team_for(2 * static_cast<long>(read.size()) * NPEREL) <= 1;
        ti_pressure::modes::curl_term(beta, L, span_of(LX), span_of(LY), read, false,
                                      LANE_KERNELS && curl_own_thread);
        ti_pressure::modes::add_high_order_condition(L, span_of(CConst(LX)), span_of(CConst(LY)), ADV_U, ADV_V,
                                                     span_of(RHS), parameters::AXISYMMETRIC);
    }
    if (pressure_fluxes) add_mode_fluxes(pressure_sets, K, CConst(P), RHS.data() - 1, w, false, true, J);
    // Free boundary dofs that this field imposes (on the axis) enter as zeros.
    for (int i = element::NMH_FIELDS_P(K) + 1; i <= NMH_P; ++i) P(i) = cplx(0.0, 0.0);
    const long nbmap = static_cast<long>(NELEM) * NB;
    static_condensation::STAT_COND_COMPLEX(
        CConst(RHS.data(), NUMBER_P), P, NUMBER_P, NBNDRY_P, element::NMD_FIELDS_P(K), element::NMH_FIELDS_P(K), NB,
        NI, NELEM, element::HANDLE_LHH_FIELDS_P(K), element::LHH_FIELDS_P(K), element::LHD_FIELDS_P(K),
        element::field_slice(element::INVLE_I_FIELDS_P, K), element::field_slice(element::LC_INVLI_FIELDS_P, K),
        element::field_slice(element::INVLI_LCT_FIELDS_P, K),
        std::span<const int>(BMAP_P.data(), static_cast<size_t>(nbmap)), parameters::TIME_SOLVE_PRESSURE, true);
    const CView PX = sized(w.px, NUMBER_U), PY = sized(w.py, NUMBER_V), PZ = sized(w.pz, NUMBER_W);
    ti_pressure::modes::pressure_gradient(beta, P, PX, PY, PZ, LANE_KERNELS && own_thread);
    const double dt = parameters::DT;
    if (parameters::AXISYMMETRIC) {
        // The projection carries the radius factor of the weighted fields;
        // w receives its own factor here.
        const auto& RU = element::RADIUS_U;
        const auto& RV = element::RADIUS_V;
        const auto& RW = element::RADIUS_W;
        for (int i = 1; i <= NUMBER_U; ++i) U_I(i) -= scaled(dt * RU(i), PX(i));
        for (int i = 1; i <= NUMBER_V; ++i) V_I(i) -= scaled(dt * RV(i), PY(i));
        for (int i = 1; i <= NUMBER_W; ++i) W_I(i) = scaled(RW(i), W_I(i)) - scaled(dt, PZ(i));
        return;
    }
    for (int i = 1; i <= NUMBER_U; ++i) U_I(i) -= scaled(dt, PX(i));
    for (int i = 1; i <= NUMBER_V; ++i) V_I(i) -= scaled(dt, PY(i));
    for (int i = 1; i <= NUMBER_W; ++i) W_I(i) -= scaled(dt, PZ(i));
}

// ---- the new level -------------------------------------------------------------------------

// The operator set of one variable's Helmholtz solves.
struct HelmholtzSet {
    int NUMBER, NBNDRY, NMH;
    const core::Array<int, 1>& BMAP;
    const core::Array<double, 1>& INV_MG;
    const core::Array<int, 1>& NMH_FIELDS;
    const core::Array<int, 1>& NMD_FIELDS;
    core::Array<mat_ops::SOLVER_HANDLE, 1>& HANDLE;
    const core::Array<mat_ops::CSR_MATRIX, 1>& HHH;
    const core::Array<mat_ops::CSR_MATRIX, 1>& HHD;
    const element::InteriorInverses& INVHE_I;
    const core::Array<double, 4>& LC_INVHI;
    const core::Array<double, 4>& INVHI_LCT;
    int VAR;   // 1 u, 2 v: the rows symmetry sides hold in the factorisations
};

// The rows a symmetry side holds in the factorised u or v systems come out
// of the condensed solve unfinished; the real and the imaginary parts of
// X's NUMBER entries are split into re and im and finished apart.
void finish_held_parts(int NUMBER, int VAR, int NMH, int NBNDRY, std::span<const double> blocks, CView X,
                       core::View1<double> re, core::View1<double> im) {
    for (int i = 1; i <= NUMBER; ++i) {
        re(i) = X(i).real();
        im(i) = X(i).imag();
    }
    symmetry_rows::FINISH_HELD_SOLVE(re, VAR, NMH, NBNDRY, blocks);
    symmetry_rows::FINISH_HELD_SOLVE(im, VAR, NMH, NBNDRY, blocks);
}

// The same, the finished parts put back into X.
void finish_held_rows(const HelmholtzSet& c, int K, CView X, ModeWork& w) {
    const core::View1<double> re = sized(w.re_u, c.NUMBER), im = sized(w.im_u, c.NUMBER);
    finish_held_parts(c.NUMBER, c.VAR, c.NMH_FIELDS(K), c.NBNDRY, element::field_slice(c.INVHI_LCT, K), X, re, im);
    for (int i = 1; i <= c.NUMBER; ++i) X(i) = cplx(re(i), im(i));
}

// X := the solution of field K's Helmholtz system with right-hand side
// GI times FACTOR(i) (the mass over the diffusion constant and the time
// step), the Dirichlet rows of X read as boundary values.
// FLUX (1-based, or null) holds boundary fluxes, which act only on the dofs
// that field K solves for.
template <class Factor>
void helmholtz_solve(const HelmholtzSet& c, int K, CConst GI, CView X, ModeWork& w, Factor factor,
                     const cplx* FLUX = nullptr) {
    for (int i = c.NMH_FIELDS(K) + 1; i <= c.NMH; ++i) X(i) = cplx(0.0, 0.0);
    const CView rhs = sized(w.rhs, c.NUMBER);
    for (int i = 1; i <= c.NUMBER; ++i) rhs(i) = factor(GI(i), c.INV_MG(i));
    if (FLUX)
        for (int i = 1; i <= c.NMH_FIELDS(K); ++i) rhs(i) = FLUX[i] + rhs(i);
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    static_condensation::STAT_COND_COMPLEX(
        CConst(rhs.data(), c.NUMBER), X, c.NUMBER, c.NBNDRY, c.NMD_FIELDS(K), c.NMH_FIELDS(K), mesh::NB, mesh::NI,
        mesh::NELEM, c.HANDLE(K), c.HHH(K), c.HHD(K), element::field_slice(c.INVHE_I, K),
        element::field_slice(c.LC_INVHI, K), element::field_slice(c.INVHI_LCT, K),
        std::span<const int>(c.BMAP.data(), static_cast<size_t>(nbmap)), parameters::TIME_SOLVE_DIFFUSION, true);
    if (parameters::SYMMETRY_BC_ACTIVE && c.VAR != 0) finish_held_rows(c, K, X, w);
}

// Whether the solves of variable VAR (1 u, 2 v, 3 w, 4 s) at time order J
// go through INIT's operators by iteration (a step of a start below the
// full order of a planar run; axisymmetric runs solve their lower orders
// with operators of their own).
bool iterated(int VAR, int J) {
    return ti_diffusion::MODES_ITERATE_LOWER_ORDERS() && ti_diffusion::detail::ITERATES_AT(VAR, J);
}

// The size of a field for the tolerance of its modes' iterations: the
// largest part of its mean mode (column 1) at the previous level, which no
// mode's solve writes.
double mean_mode_size(std::initializer_list<const ModalArray*> levels) {
    double size = 0.0;
    for (const ModalArray* a : levels)
        for (long i = 1; i <= a->extent(1); ++i)
            size = std::max({size, std::abs((*a)(i, 1).real()), std::abs((*a)(i, 1).imag())});
    return size;
}

// The sizes of the velocity and the scalar for the step's iterations,
// found before its solves (see find_mean_mode_sizes).
double mean_mode_sizes[2] = {0.0, 0.0};

// The sizes of the velocity and the scalar where this step's solves
// iterate.  Across processes rank 0 holds the mean mode (the other ranks'
// copies of it at the previous level are older): its sizes hold on every
// rank, so that each mode's iteration stops where one process stops it.
void find_mean_mode_sizes(const FourierStepTerms& TERMS) {
    bool needed = iterated(4, TERMS.ORDER_S);
    for (int c = 1; c <= 3; ++c) needed = needed || iterated(c, TERMS.ORDER_VEL);
    if (!needed) return;
    using namespace se_fourier_data;
    mean_mode_sizes[0] = mean_mode_size({&UF_G2, &VF_G2, &WF_G2});
    mean_mode_sizes[1] = SF_G2.is_allocated() ? mean_mode_size({&SF_G2}) : 0.0;
    processes::share_values(mean_mode_sizes);
}

// helmholtz_solve at a lower order J through INIT's operator set of VAR by
// iteration: the right-hand side as there, then the real and the imaginary
// parts side by side through the one real operator.
template <class Factor>
void iterated_solve(int VAR, int K, CConst GI, CView X, ModeWork& w, Factor factor, const cplx* FLUX, int J) {
    namespace td = ti_diffusion::detail;
    const td::OperatorSet c = VAR == 1   ? td::operator_set_u()
                              : VAR == 2 ? td::operator_set_v()
                              : VAR == 3 ? td::operator_set_w()
                                         : td::operator_set_s();
    const int nmh = VAR == 1 ? mesh::NMH_U : VAR == 2 ? mesh::NMH_V : VAR == 3 ? mesh::NMH_W : mesh::NMH_S;
    for (int i = c.NMH_FIELDS(K) + 1; i <= nmh; ++i) X(i) = cplx(0.0, 0.0);
    const core::View1<double> x_re = sized(w.re_u, c.NUMBER), x_im = sized(w.im_u, c.NUMBER);
    const core::View1<double> f_re = sized(w.re_v, c.NUMBER), f_im = sized(w.im_v, c.NUMBER);
    for (int i = 1; i <= c.NUMBER; ++i) {
        cplx r = factor(GI(i), c.INV_MG(i));
        if (FLUX && i <= c.NMH_FIELDS(K)) r = FLUX[i] + r;
        f_re(i) = r.real();
        f_im(i) = r.imag();
        x_re(i) = X(i).real();
        x_im(i) = X(i).imag();
    }
    const td::OperatorSet* sets[2] = {&c, &c};
    double* rhs[2] = {f_re.data() - 1, f_im.data() - 1};
    const core::View1<double> x[2] = {x_re, x_im};
    using namespace se_fourier_data;
    td::LOWER_ORDER_SOLVE(sets, rhs, x, 2, 2, K, J, nullptr, mean_mode_sizes[VAR == 4 ? 1 : 0]);
    for (int i = 1; i <= c.NUMBER; ++i) X(i) = cplx(x_re(i), x_im(i));
}

// The operator sets at time order ORDER (0: the full orders).
HelmholtzSet helmholtz_set(int op, int ORDER, int NUMBER, int NBNDRY, int NMH, const core::Array<int, 1>& BMAP,
                           const core::Array<double, 1>& INV_MG, const core::Array<int, 1>& NMH_FIELDS,
                           const core::Array<int, 1>& NMD_FIELDS, int VAR) {
    const element::HelmholtzMembers m = element::HELMHOLTZ_AT_ORDER(op, ORDER);
    return {NUMBER, NBNDRY, NMH, BMAP, INV_MG, NMH_FIELDS, NMD_FIELDS, *m.HANDLE, *m.HHH, *m.HHD, *m.INVHE_I,
            *m.LC_INVHI, *m.INVHI_LCT, VAR};
}
HelmholtzSet set_u(int ORDER) {
    using namespace element;
    return helmholtz_set(1, ORDER, mesh::NUMBER_U, mesh::NBNDRY_U, mesh::NMH_U, mesh::BMAP_U, INV_MG_U, NMH_FIELDS_U,
                         NMD_FIELDS_U, 1);
}
HelmholtzSet set_v(int ORDER) {
    using namespace element;
    return helmholtz_set(2, ORDER, mesh::NUMBER_V, mesh::NBNDRY_V, mesh::NMH_V, mesh::BMAP_V, INV_MG_V, NMH_FIELDS_V,
                         NMD_FIELDS_V, 2);
}
HelmholtzSet set_w(int ORDER) {
    using namespace element;
    return helmholtz_set(3, ORDER, mesh::NUMBER_W, mesh::NBNDRY_W, mesh::NMH_W, mesh::BMAP_W, INV_MG_W, NMH_FIELDS_W,
                         NMD_FIELDS_W, 0);
}
HelmholtzSet set_s(int ORDER) {
    using namespace element;
    return helmholtz_set(4, ORDER, mesh::NUMBER_S, mesh::NBNDRY_S, mesh::NMH_S, mesh::BMAP_S, INV_MG_S, NMH_FIELDS_S,
                         NMD_FIELDS_S, 0);
}

// v and w of an axisymmetric run through the swirl variables v + i w (the v
// operator set of field K) and v - i w (the w set), whose Helmholtz
// operators decouple; the new level's Dirichlet values enter combined the
// same way, and the two solutions are transformed back into column K.
template <class Factor>
void swirl_solves(int K, ModeWork& w, CConst V_I, CConst W_I, Factor factor, int J) {
    using namespace se_fourier_data;
    const auto x_to_v = node_map(mesh::INDX_X_TO_V), x_to_w = node_map(mesh::INDX_X_TO_W);
    const CView plus = sized(w.plus, mesh::NUMBER_V), minus = sized(w.minus, mesh::NUMBER_W);
    const CView plus_out = sized(w.plus_out, mesh::NUMBER_V), minus_out = sized(w.minus_out, mesh::NUMBER_W);
    const CView V = column(VF_G3, K), W = column(WF_G3, K);
    // The boundary fluxes of v and w, combined as the variables are.
    const cplx* flux_v = mode_flux_vector(2, K, CConst(V), w.flux_v, w, J);
    const cplx* flux_w = mode_flux_vector(3, K, CConst(W), w.flux_w, w, J);
    const cplx* flux_plus = nullptr;
    const cplx* flux_minus = nullptr;
    if (flux_v || flux_w) {
        const auto zeroed = [](std::vector<cplx>& b, int n) {
            const CView z = sized(b, n);
            for (int i = 1; i <= n; ++i) z(i) = cplx(0.0, 0.0);
            return z.data() - 1;
        };
        if (!flux_v) flux_v = zeroed(w.flux_v, mesh::NUMBER_V);
        if (!flux_w) flux_w = zeroed(w.flux_w, mesh::NUMBER_W);
        const CView fp = sized(w.flux_plus, mesh::NUMBER_V), fm = sized(w.flux_minus, mesh::NUMBER_W);
        axi::TO_SWIRL_VARIABLES(std::span<const cplx>(flux_v + 1, static_cast<size_t>(mesh::NUMBER_V)),
                                std::span<const cplx>(flux_w + 1, static_cast<size_t>(mesh::NUMBER_W)), x_to_v,
                                x_to_w, span_of(fp), span_of(fm));
        flux_plus = fp.data() - 1;
        flux_minus = fm.data() - 1;
    }
    axi::TO_SWIRL_VARIABLES(span_of(V_I), span_of(W_I), x_to_v, x_to_w, span_of(plus), span_of(minus));
    axi::TO_SWIRL_VARIABLES(span_of(CConst(V)), span_of(CConst(W)), x_to_v, x_to_w, span_of(plus_out),
                            span_of(minus_out));
    // The combined variables have no held rows: a held v is a constraint of
    // both solves (and of u's on sides of other directions), imposed on the
    // new u and swirl variables together.
    HelmholtzSet sv = set_v(J), sw = set_w(J);
    sv.VAR = 0;
    sw.VAR = 0;
    helmholtz_solve(sv, K, CConst(plus), plus_out, w, factor, flux_plus);
    helmholtz_solve(sw, K, CConst(minus), minus_out, w, factor, flux_minus);
    if (parameters::SYMMETRY_BC_ACTIVE)
        symmetry_rows::IMPOSE_SWIRL_CONSTRAINTS(K, column(UF_G3, K), plus_out, minus_out);
    axi::FROM_SWIRL_VARIABLES(span_of(CConst(plus_out)), span_of(CConst(minus_out)), x_to_v, x_to_w, span_of(V),
                              span_of(W));
}

// u, v and w of a planar run where v and w (or one of them) have u's
// numbering and element blocks for field K: their solves go through the
// element blocks together (and through one boundary solve when the
// factorisation is shared); the others alone.
template <class Factor>
void joint_velocity_solves(int K, ModeWork& w, CConst U_I, CConst V_I, CConst W_I, Factor factor, int J) {
    using namespace se_fourier_data;
    const HelmholtzSet sets[3] = {set_u(J), set_v(J), set_w(J)};
    const CConst given[3] = {U_I, V_I, W_I};
    const CView out[3] = {column(UF_G3, K), column(VF_G3, K), column(WF_G3, K)};
    const cplx* flux[3] = {mode_flux_vector(1, K, CConst(out[0]), w.flux_u, w, J),
                           mode_flux_vector(2, K, CConst(out[1]), w.flux_v, w, J),
                           mode_flux_vector(3, K, CConst(out[2]), w.flux_w, w, J)};
    std::vector<cplx>* buffers[3] = {&w.rhs, &w.rhs_v, &w.rhs_w};
    const bool joins[3] = {true, element::V_JOINS_U_AT(K), element::W_JOINS_U_AT(K)};
    static_condensation::ComplexJointVector together[3];
    int count = 0;
    for (int c = 0; c < 3; ++c) {
        if (!joins[c]) continue;
        const HelmholtzSet& set = sets[c];
        for (int i = set.NMH_FIELDS(K) + 1; i <= set.NMH; ++i) out[c](i) = cplx(0.0, 0.0);
        const CView rhs = sized(*buffers[c], set.NUMBER);
        for (int i = 1; i <= set.NUMBER; ++i) rhs(i) = factor(given[c](i), set.INV_MG(i));
        if (flux[c])
            for (int i = 1; i <= set.NMH_FIELDS(K); ++i) rhs(i) = flux[c][i] + rhs(i);
        together[count++] = {CConst(rhs.data(), set.NUMBER), out[c], &set.HANDLE(K), &set.HHH(K), &set.HHD(K)};
    }
    const HelmholtzSet& u = sets[0];
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    static_condensation::STAT_COND_COMPLEX_JOINT(
        std::span<const static_condensation::ComplexJointVector>(together, static_cast<size_t>(count)), u.NUMBER,
        u.NBNDRY, u.NMD_FIELDS(K), u.NMH_FIELDS(K), mesh::NB, mesh::NI, mesh::NELEM,
        element::field_slice(u.INVHE_I, K), element::field_slice(u.LC_INVHI, K),
        element::field_slice(u.INVHI_LCT, K), std::span<const int>(u.BMAP.data(), static_cast<size_t>(nbmap)),
        parameters::TIME_SOLVE_DIFFUSION);
    for (int c = 0; c < 3; ++c) {
        if (!joins[c])
            helmholtz_solve(sets[c], K, given[c], out[c], w, factor, flux[c]);
        else if (parameters::SYMMETRY_BC_ACTIVE && sets[c].VAR != 0)
            finish_held_rows(sets[c], K, out[c], w);
    }
}

// The factor of a velocity solve's right-hand side: RKV / DT over the mass.
auto velocity_factor() {
    const double rkv_dt = parameters::RKV / parameters::DT;
    return [rkv_dt](cplx g, double inv_mg) { return scaled(rkv_dt / inv_mg, g); };
}

// The Helmholtz solve of component c (0 u, 1 v, 2 w) of mode K alone from
// its intermediate values GIVEN.  Its boundary fluxes are taken from its
// column as it stands before the solve: the extrapolated level with the new
// boundary values.  Solved apart from the other components it does not
// always have the bits of its column in their joint solve, so a mode takes
// one of the two ways on every team (velocity_helmholtz).
void velocity_component(int K, int c, ModeWork& w, CConst GIVEN, int J) {
    using namespace se_fourier_data;
    const int J_SET = iterated(c + 1, J) ? 0 : J;  // (INIT's set where the order iterates)
    const HelmholtzSet set = c == 0 ? set_u(J_SET) : c == 1 ? set_v(J_SET) : set_w(J_SET);
    ModalArray& G = c == 0 ? UF_G3 : c == 1 ? VF_G3 : WF_G3;
    std::vector<cplx>& buffer = c == 0 ? w.flux_u : c == 1 ? w.flux_v : w.flux_w;
    const cplx* flux = mode_flux_vector(c + 1, K, column(static_cast<const ModalArray&>(G), K), buffer, w, J);
    if (iterated(c + 1, J)) iterated_solve(c + 1, K, GIVEN, column(G, K), w, velocity_factor(), flux, J);
    else helmholtz_solve(set, K, GIVEN, column(G, K), w, velocity_factor(), flux);
}

// The preconditioning solves of iterated_joint_velocity: systems m and
// count + m are the real and imaginary parts of member m, solved as one
// complex vector of the joint solve of the members (whose real results
// depend on the real inputs only, the imaginary on the imaginary).
struct PartsContext {
    const ti_diffusion::detail::OperatorSet* const* members;
    int count, K;
};

void complex_parts_solve(const void* context, double* const* rhs, const core::View1<double>* x, int) {
    const PartsContext& c = *static_cast<const PartsContext*>(context);
    thread_local std::vector<cplx> parts[3][2];
    static_condensation::ComplexJointVector vecs[3];
    const int K = c.K;
    for (int m = 0; m < c.count; ++m) {
        const ti_diffusion::detail::OperatorSet& set = *c.members[m];
        const CView f = sized(parts[m][0], set.NUMBER), X = sized(parts[m][1], set.NUMBER);
        const double *fr = rhs[m] + 1, *fi = rhs[c.count + m] + 1;
        const core::View1<double> xr = x[m], xi = x[c.count + m];
        for (int i = 1; i <= set.NUMBER; ++i) {
            f(i) = cplx(fr[i - 1], fi[i - 1]);
            X(i) = cplx(xr(i), xi(i));
        }
        vecs[m] = {CConst(f.data(), set.NUMBER), X, &set.HANDLE_HHH_FIELDS(K), &set.HHH_FIELDS(K),
                   &set.HHD_FIELDS(K)};
    }
    const ti_diffusion::detail::OperatorSet& u = *c.members[0];
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    static_condensation::STAT_COND_COMPLEX_JOINT(
        std::span<const static_condensation::ComplexJointVector>(vecs, static_cast<size_t>(c.count)), u.NUMBER,
        u.NBNDRY, u.NMD_FIELDS(K), u.NMH_FIELDS(K), mesh::NB, mesh::NI, mesh::NELEM,
        element::field_slice(u.INVHE_I_FIELDS, K), element::field_slice(u.LC_INVHI_FIELDS, K),
        element::field_slice(u.INVHI_LCT_FIELDS, K), std::span<const int>(u.BMAP.data(), static_cast<size_t>(nbmap)),
        parameters::TIME_SOLVE_DIFFUSION);
    for (int m = 0; m < c.count; ++m) {
        const ti_diffusion::detail::OperatorSet& set = *c.members[m];
        finish_held_parts(set.NUMBER, set.VAR, set.NMH_FIELDS(K), set.NBNDRY,
                          element::field_slice(set.INVHI_LCT_FIELDS, K), vecs[m].soln, x[m], x[c.count + m]);
    }
}

// The components of a planar run that have u's numbering and element blocks
// for field K at a lower order J through INIT's operators by iteration: the
// real parts of the group side by side, then the imaginary parts; the
// others alone.
void iterated_joint_velocity(int K, ModeWork& w, CConst U_I, CConst V_I, CConst W_I, int J) {
    using namespace se_fourier_data;
    namespace td = ti_diffusion::detail;
    const td::OperatorSet sets[3] = {td::operator_set_u(), td::operator_set_v(), td::operator_set_w()};
    const CConst given[3] = {U_I, V_I, W_I};
    ModalArray* levels[3] = {&UF_G3, &VF_G3, &WF_G3};
    std::vector<cplx>* buffers[3] = {&w.flux_u, &w.flux_v, &w.flux_w};
    const bool joins[3] = {true, element::V_JOINS_U_AT(K), element::W_JOINS_U_AT(K)};
    const int nmh[3] = {mesh::NMH_U, mesh::NMH_V, mesh::NMH_W};
    // The parts of each member: solution and right-hand side, real and imaginary.
    thread_local std::vector<double> parts[3][4];
    const td::OperatorSet* group[3] = {};
    double* rhs_re[3] = {};
    double* rhs_im[3] = {};
    core::View1<double> x_re[3], x_im[3];
    int members[3] = {}, count = 0;
    for (int c = 0; c < 3; ++c) {
        const CView X = column(*levels[c], K);
        const cplx* flux = mode_flux_vector(c + 1, K, CConst(X), *buffers[c], w, J);
        if (!joins[c]) {
            iterated_solve(c + 1, K, given[c], X, w, velocity_factor(), flux, J);
            continue;
        }
        const td::OperatorSet& set = sets[c];
        for (int i = set.NMH_FIELDS(K) + 1; i <= nmh[c]; ++i) X(i) = cplx(0.0, 0.0);
        const core::View1<double> xr = sized(parts[c][0], set.NUMBER), xi = sized(parts[c][1], set.NUMBER);
        const core::View1<double> fr = sized(parts[c][2], set.NUMBER), fi = sized(parts[c][3], set.NUMBER);
        const auto factor = velocity_factor();
        for (int i = 1; i <= set.NUMBER; ++i) {
            cplx r = factor(given[c](i), set.INV_MG(i));
            if (flux && i <= set.NMH_FIELDS(K)) r = flux[i] + r;
            fr(i) = r.real();
            fi(i) = r.imag();
            xr(i) = X(i).real();
            xi(i) = X(i).imag();
        }
        group[count] = &set;
        rhs_re[count] = fr.data() - 1;
        rhs_im[count] = fi.data() - 1;
        x_re[count] = xr;
        x_im[count] = xi;
        members[count++] = c;
    }
    // One iteration for the real and the imaginary parts of the group, each
    // preconditioning solve the complex joint solve of its members.
    const td::OperatorSet* all[6];
    double* rhs[6];
    core::View1<double> x[6];
    for (int m = 0; m < count; ++m) {
        all[m] = all[count + m] = group[m];
        rhs[m] = rhs_re[m];
        rhs[count + m] = rhs_im[m];
        x[m] = x_re[m];
        x[count + m] = x_im[m];
    }
    const PartsContext context{group, count, K};
    const td::PartsSolve solve{&complex_parts_solve, &context};
    td::LOWER_ORDER_SOLVE(all, rhs, x, 2 * count, 2 * count, K, J, &solve, mean_mode_sizes[0]);
    for (int m = 0; m < count; ++m) {
        const CView X = column(*levels[members[m]], K);
        for (int i = 1; i <= group[m]->NUMBER; ++i) X(i) = cplx(x_re[m](i), x_im[m](i));
    }
}

// The Helmholtz solves of mode K: u, then v and w (in axisymmetric runs
// through the swirl variables), then the scalar.
void velocity_helmholtz(int K, ModeWork& w, CConst U_I, CConst V_I, CConst W_I, int J) {
    if (parameters::AXISYMMETRIC) {
        velocity_component(K, 0, w, U_I, J);
        swirl_solves(K, w, V_I, W_I, velocity_factor(), J);
    } else if ((element::V_JOINS_U_AT(K) || element::W_JOINS_U_AT(K)) && iterated(1, J)) {
        iterated_joint_velocity(K, w, U_I, V_I, W_I, J);
    } else if (element::V_JOINS_U_AT(K) || element::W_JOINS_U_AT(K)) {
        joint_velocity_solves(K, w, U_I, V_I, W_I, velocity_factor(), J);
    } else {
        velocity_component(K, 0, w, U_I, J);
        velocity_component(K, 1, w, V_I, J);
        velocity_component(K, 2, w, W_I, J);
    }
}

void scalar_helmholtz(int K, ModeWork& w, CConst S_I, int JS) {
    using namespace se_fourier_data;
    // Diffusivity 0: carried by the flow alone, without a viscous substep.
    if (parameters::SCALAR_DIFF == 0.0) {
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(MODAL_FIELD('s'), K, S_I, CConst(w.adv_s.data(), mesh::NUMBER_S), nullptr,
                                          true, JS);
        return;
    }
    const double diff_dt = parameters::SCALAR_DIFF * parameters::DT;
    const cplx* flux = mode_flux_vector(5, K, column(static_cast<const ModalArray&>(SF_G3), K), w.flux_s, w, JS);
    const auto factor = [diff_dt](cplx g, double inv_mg) {
        const double d = diff_dt * inv_mg;
        return cplx(g.real() / d, g.imag() / d);
    };
    if (iterated(4, JS)) iterated_solve(4, K, S_I, column(SF_G3, K), w, factor, flux, JS);
    else helmholtz_solve(set_s(JS), K, S_I, column(SF_G3, K), w, factor, flux);
}

void helmholtz_stage(int K, ModeWork& w, CConst U_I, CConst V_I, CConst W_I, CConst S_I, int J, int JS) {
    velocity_helmholtz(K, w, U_I, V_I, W_I, J);
    if (parameters::SCALAR_ACTIVE) scalar_helmholtz(K, w, S_I, JS);
}

// The new level of mode K without the viscous substep (the time scheme's):
// in axisymmetric runs u, v and s carry the factor r, w only once the
// pressure stage has given it, and the axis rows take the projected
// pressure gradient of the pressure stage.
void update_without_diffusion(int K, ModeWork& w, CConst U_I, CConst V_I, CConst W_I, CConst S_I, int J,
                              int JS) {
    using namespace mesh;
    const bool p = parameters::DO_PRESSURE;
    const CConst AU(w.adv_u.data(), NUMBER_U), AV(w.adv_v.data(), NUMBER_V), AW(w.adv_w.data(), NUMBER_W);
    NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(MODAL_FIELD('u'), K, U_I, AU, p ? w.px.data() : nullptr, true, J);
    NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(MODAL_FIELD('v'), K, V_I, AV, p ? w.py.data() : nullptr, true, J);
    NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(MODAL_FIELD('w'), K, W_I, AW, p ? w.pz.data() : nullptr, p, J);
    if (parameters::SCALAR_ACTIVE)
        NEW_LEVEL_WITHOUT_VISCOUS_SUBSTEP(MODAL_FIELD('s'), K, S_I, CConst(w.adv_s.data(), NUMBER_S), nullptr, true,
                                          JS);
}

// The symmetry correction of the real parts and, except for the mean mode
// (whose imaginary parts become 0), of the imaginary parts of u and v.
void symmetry_correction(int K, ModeWork& w) {
    using namespace se_fourier_data;
    using namespace mesh;
    const CView U = column(UF_G3, K), V = column(VF_G3, K);
    const core::View1<double> ur = sized(w.re_u, NUMBER_U), vr = sized(w.re_v, NUMBER_V);
    const core::View1<double> ui = sized(w.im_u, NUMBER_U), vi = sized(w.im_v, NUMBER_V);
    for (int i = 1; i <= NUMBER_U; ++i) ur(i) = U(i).real();
    for (int i = 1; i <= NUMBER_V; ++i) vr(i) = V(i).real();
    ti_symmetry::SYMMETRY_BNDRY_CORRECTION_2D(ur, vr);
    if (K == 1) {
        for (int i = 1; i <= NUMBER_U; ++i) U(i) = cplx(ur(i), 0.0);
        for (int i = 1; i <= NUMBER_V; ++i) V(i) = cplx(vr(i), 0.0);
        return;
    }
    for (int i = 1; i <= NUMBER_U; ++i) ui(i) = U(i).imag();
    for (int i = 1; i <= NUMBER_V; ++i) vi(i) = V(i).imag();
    ti_symmetry::SYMMETRY_BNDRY_CORRECTION_2D(ui, vi);
    for (int i = 1; i <= NUMBER_U; ++i) U(i) = cplx(ur(i), ui(i));
    for (int i = 1; i <= NUMBER_V; ++i) V(i) = cplx(vr(i), vi(i));
}

// The intermediate values of a mode between its two stages.
struct Intermediates {
    CView U_I, V_I, W_I, S_I;
};

// The weight of a phase time: 1 over the team size inside a team.
double phase_weight() { return omp_in_parallel() ? 1.0 / static_cast<double>(omp_get_num_threads()) : 1.0; }

// The first stage of mode K: explicit forcing, predictor, the scalar's
// explicit stage and the pressure, leaving the intermediate values in I.
// Without DO_DIFFUSION the second stage also reads the forcing and the
// pressure gradient that this stage leaves in w.
void first_stage(int K, const FourierStepTerms& TERMS, ModeWork& w, const Intermediates& I) {
    using namespace se_fourier_data;
    using namespace mesh;
    const CView ADV_U = sized(w.adv_u, NUMBER_U), ADV_V = sized(w.adv_v, NUMBER_V),
                ADV_W = sized(w.adv_w, NUMBER_W);
    const bool scalar = parameters::SCALAR_ACTIVE;
    const CView ADV_S = sized(w.adv_s, scalar ? NUMBER_S : 0);
    const int J = TERMS.ORDER_VEL;

    const double t0 = MODE_CLOCK();
    // Where the forcing of a mode is the advection term alone (no mean-mode
    // forcing, no body or axis terms) the stages read its column where it
    // lies; otherwise it is formed in the thread's work arrays.
    const bool advection_alone = parameters::DO_ADVECTION && K != 1 && !parameters::QUASI2D_ACTIVE &&
                                 !parameters::AXISYMMETRIC && !parameters::BOUSS_ACTIVE;
    const CConst FORCE_U = advection_alone ? column(*TERMS.FU, K - TERMS.FIRST_MODE + 1) : CConst(ADV_U);
    const CConst FORCE_V = advection_alone ? column(*TERMS.FV, K - TERMS.FIRST_MODE + 1) : CConst(ADV_V);
    const CConst FORCE_W = advection_alone ? column(*TERMS.FW, K - TERMS.FIRST_MODE + 1) : CConst(ADV_W);
    if (!advection_alone) explicit_forcing(K, TERMS, ADV_U, ADV_V, ADV_W, w);
    predictor(I.U_I, UF_G2, UF_G1, UF_G0, FORCE_U, K, J);
    predictor(I.V_I, VF_G2, VF_G1, VF_G0, FORCE_V, K, J);
    predictor(I.W_I, WF_G2, WF_G1, WF_G0, FORCE_W, K, J);
    if (parameters::AXISYMMETRIC) {
        axi::WEIGHT_BY_RADIUS(span_of(I.U_I), radius(element::RADIUS_U));
        axi::WEIGHT_BY_RADIUS(span_of(I.V_I), radius(element::RADIUS_V));
    }
    const double t1 = MODE_CLOCK();
    if (scalar) scalar_stage(K, TERMS, ADV_S, I.S_I);
    pressure_stage(K, w, I.U_I, I.V_I, I.W_I, FORCE_U, FORCE_V, J);
    const double t2 = MODE_CLOCK();

    const double weight = phase_weight();
    parameters::ADD_TIME(parameters::TIME_ADVECTION, weight * (t1 - t0));
    parameters::ADD_TIME(parameters::TIME_PRESSURE, weight * (t2 - t1));
}

// What a second stage solves: all of the mode's fields, or (with the
// viscous substep) the velocity alone or the scalar alone.
enum class SecondStage { all, velocity, scalar };

// Whether the symmetry sides are corrected after a mode's velocity solves
// (the solves of axisymmetric runs imposed them on every component).
bool sides_corrected_after_solves() {
    return parameters::SYMMETRY_BC_ACTIVE &&
           !(parameters::AXISYMMETRIC && parameters::DO_DIFFUSION && !symmetry_rows::CORRECT_AFTER_SOLVES);
}

// The second stage of mode K from the intermediate values I: the new level
// of column K and the symmetry sides.
void second_stage(int K, const FourierStepTerms& TERMS, ModeWork& w, const Intermediates& I,
                  SecondStage part = SecondStage::all) {
    const int J = TERMS.ORDER_VEL;
    const int JS = TERMS.ORDER_S;
    const double t2 = MODE_CLOCK();
    if (part == SecondStage::velocity)
        velocity_helmholtz(K, w, I.U_I, I.V_I, I.W_I, J);
    else if (part == SecondStage::scalar)
        scalar_helmholtz(K, w, I.S_I, JS);
    else if (parameters::DO_DIFFUSION)
        helmholtz_stage(K, w, I.U_I, I.V_I, I.W_I, I.S_I, J, JS);
    else
        update_without_diffusion(K, w, I.U_I, I.V_I, I.W_I, I.S_I, J, JS);
    const double t3 = MODE_CLOCK();
    parameters::ADD_TIME(parameters::TIME_DIFFUSION, phase_weight() * (t3 - t2));
    if (part == SecondStage::scalar) return;

    if (sides_corrected_after_solves()) symmetry_correction(K, w);
}

// The intermediate values of every mode of this rank when the stages of a
// mode may run on different threads: one block of NUMBER_U + NUMBER_V +
// NUMBER_W (+ NUMBER_S) values per mode from its first mode on, grown when
// a larger run comes by and kept.
std::vector<cplx> mode_intermediates;

Intermediates intermediates_of(int K, int first) {
    using namespace mesh;
    const int ns = parameters::SCALAR_ACTIVE ? NUMBER_S : 0;
    const long per_mode = static_cast<long>(NUMBER_U) + NUMBER_V + NUMBER_W + ns;
    cplx* base = mode_intermediates.data() + (K - first) * per_mode;
    return {CView(base, NUMBER_U), CView(base + NUMBER_U, NUMBER_V), CView(base + NUMBER_U + NUMBER_V, NUMBER_W),
            CView(base + NUMBER_U + NUMBER_V + NUMBER_W, ns)};
}

// Completion marks of the first stages: mode K's holds the number of the
// region whose first stage of K is complete.
std::unique_ptr<std::atomic<long>[]> first_done;
int first_done_count = 0;
long region_number = 0;

void wait_for_first_stage(int K, long region) {
    for (int spins = 0; first_done[K - 1].load(std::memory_order_acquire) != region; ++spins)
        if (spins > 4096) std::this_thread::yield();
}

// Whether column K of the new velocity level holds a broken value, and its
// largest part.
NewestLevel velocity_column(int K) {
    using namespace se_fourier_data;
    NewestLevel c;
    for (const ModalArray* a : {&UF_G3, &VF_G3, &WF_G3}) {
        bool broken = false;
        c.largest_velocity = std::max(
            c.largest_velocity, largest_part(std::span<const cplx>(&(*a)(1, K), static_cast<size_t>(a->extent(1))), broken));
        c.broken = c.broken || broken;
    }
    return c;
}

// Every mode as two tasks (three with the scalar), the first stages of modes
// 1..M, then the velocity's second stages of modes 1..M (then the scalar's),
// handed out in that order to the threads as they come free; a second stage
// waits for its mode's first stage, which some thread has taken before.
// Each task is computed alone from its inputs, so any team and any order
// gives the same bits.
NewestLevel two_stage_region(int M, int first, int last, const FourierStepTerms& TERMS, int team) {
    using namespace mesh;
    const size_t per_mode = static_cast<size_t>(NUMBER_U) + NUMBER_V + NUMBER_W +
                            (parameters::SCALAR_ACTIVE ? NUMBER_S : 0);
    // The modes [first, last] of this rank alone.
    const size_t own_modes = static_cast<size_t>(std::max(last - first + 1, 0));
    if (mode_intermediates.size() < per_mode * own_modes) mode_intermediates.resize(per_mode * own_modes);
    if (first_done_count < M) {
        first_done = std::make_unique<std::atomic<long>[]>(static_cast<size_t>(M));
        for (int k = 0; k < M; ++k) first_done[k].store(0);
        first_done_count = M;
    }
    const long region = ++region_number;
    // Each mode's velocity stage is one task, whatever the team: its
    // components solved together give the bits of a one-thread run.
    const int own = last - first + 1;
    const int tasks = (parameters::SCALAR_ACTIVE ? 3 : 2) * own;
    std::atomic<int> next{0};
    bool broken = false;
    double largest = 0.0;
#pragma omp parallel num_threads(team) reduction(|| : broken) reduction(max : largest)
    {
        ModeWork& w = mode_work();
        // Column K of the new velocity level into the team's judgement.
        const auto judge = [&broken, &largest](int K) {
            const NewestLevel c = velocity_column(K);
            broken = broken || c.broken;
            largest = std::max(largest, c.largest_velocity);
        };
        for (int task = next.fetch_add(1); task < tasks; task = next.fetch_add(1)) {
            const int K = first + task % own;
            if (task < own) {
                first_stage(K, TERMS, w, intermediates_of(K, first));
                first_done[K - 1].store(region, std::memory_order_release);
                continue;
            }
            wait_for_first_stage(K, region);
            if (task < 2 * own) {
                second_stage(K, TERMS, w, intermediates_of(K, first), SecondStage::velocity);
                judge(K);
            } else {
                second_stage(K, TERMS, w, intermediates_of(K, first), SecondStage::scalar);
            }
        }
    }
    return {broken, largest};
}

} // namespace

namespace {

// DO_TIME_STEP_FOURIER_MODE once the step's kernels are chosen.
void mode_step(int K, const FourierStepTerms& TERMS) {
    using namespace mesh;
    ModeWork& w = mode_work();
    const bool scalar = parameters::SCALAR_ACTIVE;
    const Intermediates I{sized(w.u_i, NUMBER_U), sized(w.v_i, NUMBER_V), sized(w.w_i, NUMBER_W),
                          sized(w.s_i, scalar ? NUMBER_S : 0)};
    first_stage(K, TERMS, w, I);
    second_stage(K, TERMS, w, I);
}

} // namespace

void DO_TIME_STEP_FOURIER_MODE(int K, const FourierStepTerms& TERMS) {
    if (!omp_in_parallel()) LANE_KERNELS = se_fourier::SEF_PREPARE_LANE_KERNELS();
    mode_step(K, TERMS);
}

double largest_part(std::span<const cplx> X, bool& broken) {
    // Parts of at most half the largest double give a finite modulus: only
    // a value with a larger or NaN part needs the modulus itself.
    constexpr double HALF_LARGEST = 0.5 * std::numeric_limits<double>::max();
    // The parts side by side in vector lanes, four vectors at a time: the
    // largest of numbers is the same in whatever order they are compared, so
    // where no part is suspect this is the largest the loop below finds.
    {
        const double* p = reinterpret_cast<const double*>(X.data());
        const size_t n = 2 * X.size();
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
        const __m128d half = _mm_set1_pd(HALF_LARGEST);
        __m128d m0 = _mm_setzero_pd(), m1 = m0, m2 = m0, m3 = m0;
        __m128d within = _mm_cmpeq_pd(m0, m0);
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m128d a0 = _mm_and_pd(_mm_loadu_pd(p + i), magnitude);
            const __m128d a1 = _mm_and_pd(_mm_loadu_pd(p + i + 2), magnitude);
            const __m128d a2 = _mm_and_pd(_mm_loadu_pd(p + i + 4), magnitude);
            const __m128d a3 = _mm_and_pd(_mm_loadu_pd(p + i + 6), magnitude);
            within = _mm_and_pd(within, _mm_and_pd(_mm_and_pd(_mm_cmple_pd(a0, half), _mm_cmple_pd(a1, half)),
                                                   _mm_and_pd(_mm_cmple_pd(a2, half), _mm_cmple_pd(a3, half))));
            m0 = _mm_max_pd(m0, a0);
            m1 = _mm_max_pd(m1, a1);
            m2 = _mm_max_pd(m2, a2);
            m3 = _mm_max_pd(m3, a3);
        }
        for (; i < n; i += 2) {
            const __m128d a = _mm_and_pd(_mm_loadu_pd(p + i), magnitude);
            within = _mm_and_pd(within, _mm_cmple_pd(a, half));
            m0 = _mm_max_pd(m0, a);
        }
        if (_mm_movemask_pd(within) == 3) {
            const __m128d m = _mm_max_pd(_mm_max_pd(m0, m1), _mm_max_pd(m2, m3));
            return std::max(_mm_cvtsd_f64(m), _mm_cvtsd_f64(_mm_unpackhi_pd(m, m)));
        }
    }
    // A part beyond half the largest double or not a number: the loop in
    // the values' order, and the modulus where it is needed.
    bool suspect = false;
    double largest = 0.0;
    for (const cplx& z : X) {
        const double re = std::fabs(z.real()), im = std::fabs(z.imag());
        suspect |= !(re <= HALF_LARGEST && im <= HALF_LARGEST);
        largest = std::max(largest, std::max(re, im));
    }
    if (!suspect) return largest;
    for (const cplx& z : X) {
        const double re = z.real(), im = z.imag();
        if (re != re || im != im || std::hypot(re, im) > std::numeric_limits<double>::max()) {
            broken = true;
            break;
        }
    }
    return largest;
}

bool has_broken_value(std::span<const cplx> X) {
    bool broken = false;
    largest_part(X, broken);
    return broken;
}

NewestLevel SEF_MODE_SOLVES(const FourierStepTerms& TERMS) {
    const int M = parameters::NPLANES / 2 + 1;
    if (M < 1) return {};
    find_gradient_modes();
    find_mean_mode_sizes(TERMS);
    // The four-vector derivative kernels where they serve.
    LANE_KERNELS = se_fourier::SEF_PREPARE_LANE_KERNELS();
    // Across processes each rank solves its own modes and the ranks then
    // exchange the new columns.
    int first = 1, last = M;
    se_fourier_processes::OWN_MODES(M, first, last);
    const int own = last - first + 1;
    // A mode is a whole 2D problem: one per thread pays for the team.
    const int team = own > 1 ? core::team_limit() : 1;
    // Two stages per mode share a team of any size evenly; without the
    // viscous substep the second stage is short and reads the first's work.
    if (team > 1 && parameters::DO_DIFFUSION)
        return se_fourier_processes::SHARE_NEW_COLUMNS(two_stage_region(M, first, last, TERMS, team));
    bool broken = false;
    double largest = 0.0;
#pragma omp parallel num_threads(team) if (team > 1) reduction(|| : broken) reduction(max : largest)
    {
#pragma omp for schedule(static)
        for (int K = first; K <= last; ++K) {
            mode_step(K, TERMS);
            const NewestLevel c = velocity_column(K);
            broken = broken || c.broken;
            largest = std::max(largest, c.largest_velocity);
        }
    }
    return se_fourier_processes::SHARE_NEW_COLUMNS({broken, largest});
}

} // namespace ti_step
