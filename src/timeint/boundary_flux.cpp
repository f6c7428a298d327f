#include "timeint/boundary_flux.hpp"

#include <array>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>

#include "core/runtime.hpp"
#include "core/scratch.hpp"
#include "core/parameters.hpp"
#include "input/math_parser.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element_outlet.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_step_scheme.hpp"

namespace boundary_flux {

namespace {

using ti_initialization::BC_SET_KIND;

// Bits of the variables "t x y z p rkv sr" in a read mask.
constexpr std::uint64_t READS_Z = 1U << 3;
constexpr std::uint64_t KNOWN_VARIABLES = (1U << 7) - 1;

int handle_of(const core::Array<int, 1>& HANDLES, int tag) {
    if (!HANDLES.is_allocated() || tag < HANDLES.lbound(1) || tag > HANDLES.ubound(1)) return 0;
    return HANDLES(tag);
}

// A part's gradient with what it was evaluated from: the expression's
// handle in the cache generation then, the variables its code reads and
// their values.  The same handle of the same generation on the same values
// gives the same value again, so the evaluation can be left out (the
// expressions of most runs read neither t nor p, and their values stay from
// step to step).
struct Memo {
    std::uint64_t generation = 0;  // 0: nothing kept
    int handle = 0;
    bool pure = false;             // the value follows from the variables alone
    std::uint64_t read = 0;        // bit i: variable i+1 read
    std::array<double, 7> vars{};
    bool valued = false;           // value and vars hold an evaluation
    double value = 0.0;
};

// Brings the memo to the expression of handle; its read mask then holds.
void know_handle(Memo& memo, int handle) {
    const std::uint64_t generation = math_parser::FUNCTION_GENERATION();
    if (memo.generation == generation && memo.handle == handle) return;
    memo.read = 0;
    memo.pure = handle != 0 && math_parser::F_READS_ONLY_VARIABLES(handle, memo.read);
    memo.generation = generation;
    memo.handle = handle;
    memo.valued = false;
}

// Whether the variables that the memo's expression reads hold the same
// bits in vars as when it was evaluated.
bool same_inputs(const Memo& memo, const std::array<double, 7>& vars) {
    for (std::size_t i = 0; i < vars.size(); ++i)
        if (((memo.read >> i) & 1U) != 0 &&
            std::bit_cast<std::uint64_t>(memo.vars[i]) != std::bit_cast<std::uint64_t>(vars[i]))
            return false;
    // A variable past the list is read as missing: evaluated every time.
    return (memo.read & ~KNOWN_VARIABLES) == 0;
}

double part_gradient(int handle, const std::array<double, 7>& vars, Memo& memo, std::string& error_text) {
    know_handle(memo, handle);
    if (memo.valued && memo.pure && same_inputs(memo, vars)) return memo.value;
    double g = 0.0;
    math_parser::S_EVALUATEFN_REAL(handle, vars, g, &error_text, 255);
    // Only a value found without an error is kept.
    memo.pure = memo.pure && error_text == "OK";
    memo.vars = vars;
    memo.value = g;
    memo.valued = true;
    return g;
}

// The memos of a set's parts, one per part (kept by kind).
Memo* memos_of(const BC_NODE_SET& set) {
    static std::vector<Memo> held[ti_initialization::BC_SET_KINDS + 1];
    std::vector<Memo>& m = held[static_cast<int>(set.KIND)];
    const int count = set.count();
    const size_t parts = count > 0 ? static_cast<size_t>(set.PART_START(count + 1) - 1) : 0;
    if (m.size() < parts + 1) m.resize(parts + 1);
    return m.data();
}

// The flux of entry J with the node's variables vars.
double node_flux(const BC_NODE_SET& set, const core::Array<int, 1>& HANDLES, int J, const std::array<double, 7>& vars,
                 Memo* memo, std::string& error_text) {
    const double flux = ti_initialization::parts_flux(set.PART_START, set.PART_MAG, J, [&](int c) {
        return part_gradient(handle_of(HANDLES, set.PART_BNDRYNUM(c)), vars, memo[c], error_text);
    });
    return parameters::AXISYMMETRIC ? mesh::LOCAL_Y(set.INDX_EL(J)) * flux : flux;
}

// The variables at node m of the level being solved: every step has moved
// TIME to that level (t(n+1), or t(n) - DT in a backward step) before its
// solves, so t is TIME itself.
std::array<double, 7> node_variables(long m, double p) {
    const double z = mesh::NDIM == 2 ? 0.0 : mesh::LOCAL_Z(m);
    return {parameters::TIME, mesh::LOCAL_X(m), mesh::LOCAL_Y(m), z, p, parameters::RKV, 0.0};
}

// The fluxes evaluated at entries FIRST..LAST (every entry by default).
void evaluate(const BC_NODE_SET& set, const core::Array<int, 1>& HANDLES, core::View1<const double> P, double* FLUX,
              int FIRST = 1, int LAST = -1) {
    thread_local std::string error_text;
    const bool with_p = P.data() != nullptr;
    Memo* memo = memos_of(set);
    if (LAST < 0) LAST = set.count();
    for (int J = FIRST; J <= LAST; ++J) {
        const auto vars = node_variables(set.INDX_EL(J), with_p ? P(set.INDX_P(J)) : 0.0);
        FLUX[J] = node_flux(set, HANDLES, J, vars, memo, error_text);
    }
}

struct Work {
    std::vector<double> dx, dy, dz, values, deriv, re_f, im_f, re_flux, im_flux;
    std::vector<cplx> planes;
    // The continuity fluxes' element slots: per element its slot or -1 (all
    // -1 between calls), per slot its element.
    std::vector<int> slot_of, element_in;
};

Work& work() {
    thread_local Work w;
    return w;
}

using core::sized;

} // namespace

void prescribed_flux(const BC_NODE_SET& set, const core::Array<int, 1>& HANDLES, core::View1<const double> P,
                     double* FLUX) {
    if (set.count() > 0) evaluate(set, HANDLES, P, FLUX);
}

void prescribed_flux_ready(const BC_NODE_SET& set) {
    if (set.count() > 0) memos_of(set);
}

void prescribed_flux_block(const BC_NODE_SET& set, const core::Array<int, 1>& HANDLES, core::View1<const double> P,
                           double* FLUX, int t, int nt) {
    const int count = set.count();
    if (count < 1) return;
    long first = 0, last = 0;
    core::block_of(count, t, nt, first, last);
    // prescribed_flux_ready has sized the memos: memos_of only reads them.
    if (last > first) evaluate(set, HANDLES, P, FLUX, static_cast<int>(first) + 1, static_cast<int>(last));
}

void prescribed_flux_modes(const BC_NODE_SET& set, const core::Array<int, 1>& HANDLES, std::vector<cplx>& MODAL) {
    const int count = set.count();
    const int modes = parameters::NPLANES / 2 + 1;
    MODAL.assign(static_cast<size_t>(count > 0 ? count : 0) * static_cast<size_t>(modes), cplx(0.0, 0.0));
    if (count < 1) return;
    Memo* memo = memos_of(set);
    std::uint64_t read = 0;
    for (int c = set.PART_START(1); c < set.PART_START(count + 1); ++c) {
        know_handle(memo[c], handle_of(HANDLES, set.PART_BNDRYNUM(c)));
        read |= memo[c].read;
    }
    if ((read & READS_Z) == 0 && (read & ~KNOWN_VARIABLES) == 0) {
        // The same value on every plane: the mean mode alone.
        double* flux = sized(work().re_flux, count + 1);
        evaluate(set, HANDLES, {}, flux);
        for (int J = 1; J <= count; ++J) MODAL[static_cast<size_t>(J - 1) * modes] = cplx(flux[J], 0.0);
        return;
    }
    using se_fourier_data::SEF_Z_COORDS;
    const int nadv = parameters::NADV;
    cplx* planes = sized(work().planes, nadv);
    thread_local std::string error_text;
    for (int J = 1; J <= count; ++J) {
        auto vars = node_variables(set.INDX_EL(J), 0.0);
        for (int plane = 1; plane <= nadv; ++plane) {
            vars[3] = SEF_Z_COORDS(plane);
            planes[plane - 1] = cplx(node_flux(set, HANDLES, J, vars, memo, error_text), 0.0);
        }
        se_fourier_data::DFT_DESC_SINGLE.forward(planes);
        for (int K = 1; K <= modes; ++K) MODAL[static_cast<size_t>(J - 1) * modes + K - 1] = planes[K - 1];
    }
}

void outlet_flux(const BC_NODE_SET& set, const core::Array<int, 1>& ELEMS, int NUM_ELEMS,
                 const core::Array<int, 2>& GLOBAL_NUMBER, core::View1<const double> F, double* FLUX) {
    const int count = set.count();
    if (count < 1) return;
    const int nperel = mesh::NPEREL;
    const long nel_nodes = mesh::NEL_NODES;
    const bool three_d = mesh::NDIM == 3;
    Work& w = work();
    double* dx = sized(w.dx, nel_nodes) - 1;
    double* dy = sized(w.dy, nel_nodes) - 1;
    double* dz = three_d ? sized(w.dz, nel_nodes) - 1 : nullptr;
    double* f = sized(w.values, nperel);
    double* d = sized(w.deriv, nperel);
    for (long q = 1; q <= nel_nodes; ++q) dx[q] = 0.0;
    for (long q = 1; q <= nel_nodes; ++q) dy[q] = 0.0;
    if (three_d)
        for (long q = 1; q <= nel_nodes; ++q) dz[q] = 0.0;
    const std::span<const double> fs(f, static_cast<size_t>(nperel));
    const std::span<double> ds(d, static_cast<size_t>(nperel));
    for (int I = 1; I <= NUM_ELEMS; ++I) {
        const int E = ELEMS(I);
        const long base = static_cast<long>(E - 1) * nperel;
        for (int j = 1; j <= nperel; ++j) f[j - 1] = F(GLOBAL_NUMBER(j, E));
        spatial_derivs::DDX_REAL(E, fs, ds);
        for (int j = 1; j <= nperel; ++j) dx[base + j] = d[j - 1];
        spatial_derivs::DDY_REAL(E, fs, ds);
        for (int j = 1; j <= nperel; ++j) dy[base + j] = d[j - 1];
        if (three_d) {
            spatial_derivs::DDZ(E, fs, ds);
            for (int j = 1; j <= nperel; ++j) dz[base + j] = d[j - 1];
        }
    }
    const bool axi = parameters::AXISYMMETRIC;
    for (int J = 1; J <= count; ++J) {
        const int q = set.INDX_EL(J);
        double flux = set.NML_X(J) * dx[q] + set.NML_Y(J) * dy[q];
        if (three_d) flux = flux + set.NML_Z(J) * dz[q];
        FLUX[J] = axi ? mesh::LOCAL_Y(q) * flux : flux;
    }
}

void outlet_flux_mode(const BC_NODE_SET& set, const core::Array<int, 1>& ELEMS, int NUM_ELEMS,
                      const core::Array<int, 2>& GLOBAL_NUMBER, core::View1<const cplx> F, cplx* FLUX) {
    const int count = set.count();
    if (count < 1) return;
    Work& w = work();
    const int n = static_cast<int>(F.size());
    double* re = sized(w.re_f, n);
    double* im = sized(w.im_f, n);
    for (int i = 1; i <= n; ++i) {
        re[i - 1] = F(i).real();
        im[i - 1] = F(i).imag();
    }
    double* re_flux = sized(w.re_flux, count + 1);
    double* im_flux = sized(w.im_flux, count + 1);
    outlet_flux(set, ELEMS, NUM_ELEMS, GLOBAL_NUMBER, core::View1<const double>(re, n), re_flux);
    outlet_flux(set, ELEMS, NUM_ELEMS, GLOBAL_NUMBER, core::View1<const double>(im, n), im_flux);
    for (int J = 1; J <= count; ++J) FLUX[J] = cplx(re_flux[J], im_flux[J]);
}

namespace {

// Whether a component's gradient function of boundary tag is the constant
// 0 (no function counts as 0).
bool zero_gradient(const core::Array<int, 1>& HANDLES, int tag) {
    const int handle = handle_of(HANDLES, tag);
    if (handle == 0) return true;
    std::uint64_t read = 0;
    if (!math_parser::F_READS_ONLY_VARIABLES(handle, read) || read != 0) return false;
    thread_local std::string error_text;
    double f = 0.0;
    math_parser::S_EVALUATEFN_REAL(handle, node_variables(1, 0.0), f, &error_text, 255);
    return f == 0.0;
}

// The continuity fluxes of PARTS sets of history levels at once (a planar
// field's, or the real and the imaginary parts of a mode), part k's from
// L[k] into RHS[k]: each element the entries read is laid out once for
// every part, and on a planar mesh the derivatives of all parts' components
// come from passes that read its metric terms once for up to three fields
// (the values of DDX_REAL and DDY_REAL, bit for bit).  The gradient
// functions are those of L[0].  The elements laid out stay in `slots` for
// further calls with the same levels and PARTS (until it goes).
struct ElementSlots {
    int used = 0, next = 0;
    ElementSlots() = default;
    ElementSlots(const ElementSlots&) = delete;
    ElementSlots& operator=(const ElementSlots&) = delete;
    ~ElementSlots() {
        Work& w = work();
        for (int slot = 0; slot < used; ++slot) w.slot_of[static_cast<size_t>(w.element_in[static_cast<size_t>(slot)])] = -1;
    }
};

void continuity_fluxes(const BC_NODE_SET& set, const ContinuityLevels* const* L, int PARTS, int ORDER,
                       double* const* RHS, ElementSlots& held) {
    const int count = set.count();
    if (count < 1 || !set.NML_X.is_allocated() || !parameters::OUTFLOW_CONTINUITY) return;
    constexpr int MOST_PARTS = 2;
    if (PARTS < 1 || PARTS > MOST_PARTS) return;
    const bool three_d = mesh::NDIM == 3;
    const bool axi = parameters::AXISYMMETRIC;
    const int nperel = mesh::NPEREL;
    const int ncomp = three_d ? 3 : 2;
    const double b[3] = {ti_step::estimate_weight(ORDER, 0), ti_step::estimate_weight(ORDER, 1),
                         ti_step::estimate_weight(ORDER, 2)};
    const core::Array<int, 2>* numbering[3] = {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W};
    // Per element read, each part's estimate on it and its gradient,
    // grad[i][j] = d(u_i)/dx_j, at the element's nodes, made once per call
    // (the entries of a set visit their elements in no particular order):
    // in slots of 12 NPEREL entries per part, at most MOST_SLOTS_BYTES of
    // them, the oldest given up beyond.
    constexpr size_t MOST_SLOTS_BYTES = size_t{4} << 20;
    const size_t per_part = static_cast<size_t>(12) * static_cast<size_t>(nperel);
    const size_t per_slot = PARTS * per_part;
    const int most_slots = static_cast<int>(std::clamp<size_t>(MOST_SLOTS_BYTES / (per_slot * sizeof(double)), 1,
                                                               static_cast<size_t>(std::max(mesh::NELEM, 1))));
    Work& w = work();
    if (w.slot_of.size() < static_cast<size_t>(mesh::NELEM) + 1) w.slot_of.resize(static_cast<size_t>(mesh::NELEM) + 1, -1);
    int* slot_of = w.slot_of.data();
    int* element_in = sized(w.element_in, most_slots);
    std::vector<double>& slots = w.deriv;  // grown as slots come into use
    int& used = held.used;
    int& next = held.next;
    const auto value = [&](int slot, int k, int i) {
        return slots.data() + slot * per_slot + k * per_part + static_cast<size_t>(i) * nperel;
    };
    const auto grad = [&](int slot, int k, int i, int j) { return value(slot, k, 3 + 3 * i + j); };
    const auto span_of = [nperel](double* a) { return std::span<double>(a, static_cast<size_t>(nperel)); };
    const auto values_of = [nperel](const double* a) { return std::span<const double>(a, static_cast<size_t>(nperel)); };
    // The slot of element E, its estimates and gradients made where it has none.
    const auto slot_for = [&](int E) {
        if (slot_of[E] >= 0) return slot_of[E];
        int slot = used;
        if (used < most_slots) {
            ++used;
            if (slots.size() < used * per_slot) slots.resize(used * per_slot);
        } else {
            slot = next;
            next = (next + 1) % most_slots;
            slot_of[element_in[slot]] = -1;
        }
        slot_of[E] = slot;
        element_in[slot] = E;
        spatial_derivs::PlanarField fields[3];
        int nfields = 0;
        for (int k = 0; k < PARTS; ++k) {
            const bool with_w = L[k]->W_FACTOR != 0.0;
            const core::View1<const double>* levels[3] = {L[k]->U, L[k]->V, L[k]->W};
            for (int i = 0; i < 3; ++i) {
                if (i == 2 && !three_d && !with_w) break;
                double* v = value(slot, k, i);
                for (int j = 1; j <= nperel; ++j) {
                    const int q = (*numbering[i])(j, E);
                    double e = b[0] * levels[i][0](q);
                    if (b[1] != 0.0) e = e + b[1] * levels[i][1](q);
                    if (b[2] != 0.0) e = e + b[2] * levels[i][2](q);
                    v[j - 1] = e;
                }
                if (i == 2 && !three_d) break;
                if (three_d) {
                    const std::span<const double> f = values_of(v);
                    spatial_derivs::DDX_REAL(E, f, span_of(grad(slot, k, i, 0)));
                    spatial_derivs::DDY_REAL(E, f, span_of(grad(slot, k, i, 1)));
                    spatial_derivs::DDZ(E, f, span_of(grad(slot, k, i, 2)));
                    continue;
                }
                fields[nfields++] = {values_of(v), {}, span_of(grad(slot, k, i, 0)), span_of(grad(slot, k, i, 1))};
                if (nfields == 3) {
                    spatial_derivs::derivatives_2d(E, std::span<const spatial_derivs::PlanarField>(fields, 3));
                    nfields = 0;
                }
            }
        }
        if (nfields > 0)
            spatial_derivs::derivatives_2d(E, std::span<const spatial_derivs::PlanarField>(fields, static_cast<size_t>(nfields)));
        return slot;
    };
    const int var = set.VAR();
    // The functions of this component's given gradients (none at outlets).
    const core::Array<int, 1>* given = var >= 1 && var <= 3 ? L[0]->HANDLES[var - 1] : nullptr;
    const core::Array<int, 1>& own = set.INDX_OWN();
    for (int J = 1; J <= count; ++J) {
        const double nx = set.NML_X(J), ny = set.NML_Y(J), nz = three_d ? set.NML_Z(J) : 0.0;
        if (nx == 0.0 && ny == 0.0 && nz == 0.0) continue;
        // A gradient given other than zero for this component is taken as
        // it stands, whatever the other components are given.
        if (given != nullptr && !zero_gradient(*given, set.NML_BNDRYNUM(J))) continue;
        const int m = set.INDX_EL(J);
        const double mag = std::sqrt(nx * nx + ny * ny + nz * nz);
        // Only where the node's sides share one direction (a flat or gently
        // curved outflow, every side of the node's set an outflow side): at
        // an edge or corner where outflow sides meet at an angle, or beside
        // another side of the set, the zero gradient is kept.
        if (!(mag >= 0.99 * set.NML_MAG(J))) continue;
        const double n[3] = {nx / mag, ny / mag, nz / mag};
        // The mean over the elements that hold the node through a side of
        // the set: the same value however the elements are listed.
        double g[MOST_PARTS] = {0.0, 0.0};
        const int first = set.SHARE_START(J), last = set.SHARE_START(J + 1) - 1;
        for (int c = first; c <= last; ++c) {
            const int me = set.SHARE_EL(c);
            const int E = (me - 1) / nperel + 1, l = me - (E - 1) * nperel;
            const int slot = slot_for(E);
            for (int k = 0; k < PARTS; ++k) {
                double normal = 0.0, div = 0.0;
                for (int i = 0; i < ncomp; ++i) {
                    div = div + grad(slot, k, i, i)[l - 1];
                    for (int j = 0; j < ncomp; ++j) normal = normal + n[i] * n[j] * grad(slot, k, i, j)[l - 1];
                }
                if (L[k]->W_FACTOR != 0.0) div = div + L[k]->W_FACTOR * value(slot, k, 2)[l - 1];
                if (axi) {
                    const double r = mesh::LOCAL_Y(me);
                    if (r > 0.0) div = div + value(slot, k, 1)[l - 1] / r;
                }
                g[k] = g[k] + (normal - div);
            }
        }
        for (int k = 0; k < PARTS; ++k) {
            const double gk = g[k] / static_cast<double>(last - first + 1);
            // gk: the normal gradient of the normal component that leaves the
            // estimate free of divergence at the node, as this component's flux.
            const double flux = (var == 1 ? nx : var == 2 ? ny : nz) * gk;
            RHS[k][own(J)] = RHS[k][own(J)] + (axi ? mesh::LOCAL_Y(m) * flux : flux);
        }
    }
}

} // namespace

void outflow_continuity_flux(const BC_NODE_SET& set, const ContinuityLevels& L, int ORDER, double* RHS) {
    const ContinuityLevels* levels[1] = {&L};
    double* rhs[1] = {RHS};
    ElementSlots slots;
    continuity_fluxes(set, levels, 1, ORDER, rhs, slots);
}

void outflow_continuity_flux(const BC_NODE_SET& set, int ORDER, double* RHS) {
    const BC_NODE_SET* sets[1] = {&set};
    double* rhs[1] = {RHS};
    outflow_continuity_fluxes(sets, rhs, ORDER);
}

void outflow_continuity_fluxes(std::span<const BC_NODE_SET* const> SETS, std::span<double* const> RHS, int ORDER) {
    // The base flow's levels, for every set alike: the elements laid out
    // for one serve the others.
    ContinuityLevels L;
    const char names[3] = {'u', 'v', 'w'};
    core::View1<const double>* levels[3] = {L.U, L.V, L.W};
    const int ncomp = mesh::NDIM == 3 ? 3 : 2;
    for (int i = 0; i < ncomp; ++i) {
        const ti_step::SchemeField& field = ti_step::BASE_FIELD(names[i]);
        for (int q = 0; q < 3; ++q) levels[i][q] = field.REAL[q + 1]->view();
    }
    ElementSlots slots;
    for (size_t s = 0; s < SETS.size() && s < RHS.size(); ++s) {
        const BC_NODE_SET& set = *SETS[s];
        if (set.count() < 1 || !set.NML_X.is_allocated()) continue;
        const bool outlet = set.KIND == BC_SET_KIND::OUTLET_U || set.KIND == BC_SET_KIND::OUTLET_V ||
                            set.KIND == BC_SET_KIND::OUTLET_W;
        for (int i = 0; i < ncomp; ++i) L.HANDLES[i] = outlet ? nullptr : ti_step::BASE_FIELD(names[i]).HANDLES;
        const ContinuityLevels* parts[1] = {&L};
        double* rhs[1] = {RHS[s]};
        continuity_fluxes(set, parts, 1, ORDER, rhs, slots);
    }
}

bool has_outflow_sides(const BC_NODE_SET& set) {
    if (set.count() < 1 || !set.NML_X.is_allocated()) return false;
    const bool with_z = set.NML_Z.is_allocated() && set.NML_Z.size() == set.NML_X.size();
    for (int J = 1; J <= set.count(); ++J)
        if (set.NML_X(J) != 0.0 || set.NML_Y(J) != 0.0 || (with_z && set.NML_Z(J) != 0.0)) return true;
    return false;
}

void outflow_continuity_flux_mode(const BC_NODE_SET& set, const core::View1<const cplx>* const* LEVELS,
                                  double BETA, int ORDER, cplx* RHS) {
    const int count = set.count();
    if (!has_outflow_sides(set)) return;
    Work& w = work();
    const long n = static_cast<long>(mesh::NUMBER_U > mesh::NUMBER_V ? mesh::NUMBER_U : mesh::NUMBER_V);
    const size_t size = static_cast<size_t>(std::max<long>(n, count)) + 1;
    double* part[2] = {sized(w.re_flux, size), sized(w.im_flux, size)};
    // The real and the imaginary parts apart, in one pass: i BETA w adds
    // -BETA Im(w) to the real part of the divergence and BETA Re(w) to the
    // imaginary one.
    ContinuityLevels L[2];
    for (int imag = 0; imag < 2; ++imag) {
        core::View1<const double>* parts[3] = {L[imag].U, L[imag].V, L[imag].W};
        for (int c = 0; c < 3; ++c)
            for (int q = 0; q < 3; ++q) {
                const core::View1<const cplx>& z = LEVELS[c][q];
                const int which = c == 2 ? 1 - imag : imag;
                parts[c][q] = core::View1<const double>(reinterpret_cast<const double*>(z.data()) + which, z.size(), 2);
            }
        L[imag].W_FACTOR = imag == 0 ? -BETA : BETA;
        // At a gradient set the functions given decide, as in planar runs.
        const bool gradient = set.KIND == BC_SET_KIND::GRADIENT_U || set.KIND == BC_SET_KIND::GRADIENT_V ||
                              set.KIND == BC_SET_KIND::GRADIENT_W;
        const char names[3] = {'u', 'v', 'w'};
        for (int c = 0; c < 3; ++c) L[imag].HANDLES[c] = gradient ? ti_step::BASE_FIELD(names[c]).HANDLES : nullptr;
    }
    const core::Array<int, 1>& own = set.INDX_OWN();
    for (int J = 1; J <= count; ++J) part[0][own(J)] = part[1][own(J)] = 0.0;
    const ContinuityLevels* levels[2] = {&L[0], &L[1]};
    ElementSlots slots;
    continuity_fluxes(set, levels, 2, ORDER, part, slots);
    for (int J = 1; J <= count; ++J) {
        const int m = own(J);
        RHS[m] = cplx(RHS[m].real() + part[0][m], RHS[m].imag());
    }
    for (int J = 1; J <= count; ++J) {
        const int m = own(J);
        RHS[m] = cplx(RHS[m].real(), RHS[m].imag() + part[1][m]);
    }
}

namespace {

template <typename T>
void convective_outlet(const core::Array<int, 2>& GLOBAL_NUMBER, int ORDER, core::View1<const T> G2,
                       core::View1<const T> G1, core::View1<const T> G0, T* RHS) {
    const core::Array<double, 2>& W = element::OUTLET_WEIGHT;
    if (!W.is_allocated()) return;
    const double a0 = ti_step::history_weight(ORDER, 0), a1 = ti_step::history_weight(ORDER, 1),
                 a2 = ti_step::history_weight(ORDER, 2);
    const double scale = (parameters::RKV / parameters::DT) * element::OUTLET_COEFF();
    const bool axi = parameters::AXISYMMETRIC;
    const int nb = mesh::NB;
    for (int I = 1; I <= parameters::NUM_ELEMS_WITH_OUTLETBC_VEL; ++I) {
        const int E = parameters::ELEMS_WITH_OUTLETBC_VEL(I);
        for (int j = 1; j <= nb; ++j) {
            const double w = W(j, E);
            if (w == 0.0) continue;
            const int n = GLOBAL_NUMBER(j, E);
            T h = a0 * G2(n);
            if (a1 != 0.0) h = h + a1 * G1(n);
            if (a2 != 0.0) h = h + a2 * G0(n);
            const double c = axi ? (scale * w) * mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(j, E)) : scale * w;
            RHS[n] = RHS[n] + c * h;
        }
    }
}

} // namespace

void convective_outlet_flux(const core::Array<int, 2>& GLOBAL_NUMBER, int ORDER, core::View1<const double> G2,
                            core::View1<const double> G1, core::View1<const double> G0, double* RHS) {
    convective_outlet(GLOBAL_NUMBER, ORDER, G2, G1, G0, RHS);
}

void convective_outlet_flux(const core::Array<int, 2>& GLOBAL_NUMBER, int ORDER, core::View1<const cplx> G2,
                            core::View1<const cplx> G1, core::View1<const cplx> G0, cplx* RHS) {
    convective_outlet(GLOBAL_NUMBER, ORDER, G2, G1, G0, RHS);
}

} // namespace boundary_flux
