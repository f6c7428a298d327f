// Static condensation of the element operators of every field: interior
// inversion, condensation products, Schur complements, recovery products.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/interior_eigen.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/mat_ops.hpp"
#include "operators/static_condensation.hpp"
#include "platform/blas_lapack.hpp"

namespace element {

core::Array<double, 4> LC_INVLI_FIELDS_P, LC_INVHI_FIELDS_U, LC_INVHI_FIELDS_V, LC_INVHI_FIELDS_W,
    LC_INVHI_FIELDS_S;
core::Array<double, 4> INVLI_LCT_FIELDS_P, INVHI_LCT_FIELDS_U, INVHI_LCT_FIELDS_V, INVHI_LCT_FIELDS_W,
    INVHI_LCT_FIELDS_S;

namespace {

// The members of one operator.
struct Operator {
    core::Array<double, 4>* interior;  // Kii, until its storage moves to the inverse
    InteriorInverses* inverse;
    core::Array<double, 4>* lc_inv;    // Kbi inv(Kii)
    core::Array<double, 4>* inv_lct;   // inv(Kii) Kib
    core::Array<double, 4>* boundary;  // Kbb, then its Schur complement
    const char* message;               // failed inversion
};

// The operators the current INIT builds, in the order pressure, u, v, w, scalar.
std::vector<Operator> built_operators() {
    std::vector<Operator> ops = {
        {&LE_I_FIELDS_P, &INVLE_I_FIELDS_P, &LC_INVLI_FIELDS_P, &INVLI_LCT_FIELDS_P, &LE_B_FIELDS_P,
         "       Error! Failure in pressure Laplace matrix inversion..."},
        {&HE_I_FIELDS_U, &INVHE_I_FIELDS_U, &LC_INVHI_FIELDS_U, &INVHI_LCT_FIELDS_U, &HE_B_FIELDS_U,
         "       Error! Failure in u-velocity Helmholtz matrix inversion..."},
    };
    // A component that shares u's blocks (decided by MAKE_LE) has none to condense.
    if (!V_SHARES_U_BLOCKS)
        ops.push_back({&HE_I_FIELDS_V, &INVHE_I_FIELDS_V, &LC_INVHI_FIELDS_V, &INVHI_LCT_FIELDS_V, &HE_B_FIELDS_V,
                       "       Error! Failure in v-velocity Helmholtz matrix inversion..."});
    if (ISNEEDWVEL && !W_SHARES_U_BLOCKS)
        ops.push_back({&HE_I_FIELDS_W, &INVHE_I_FIELDS_W, &LC_INVHI_FIELDS_W, &INVHI_LCT_FIELDS_W,
                       &HE_B_FIELDS_W, "       Error! Failure in w-velocity Helmholtz matrix inversion..."});
    if (parameters::SCALAR_ACTIVE)
        ops.push_back({&HE_I_FIELDS_S, &INVHE_I_FIELDS_S, &LC_INVHI_FIELDS_S, &INVHI_LCT_FIELDS_S,
                       &HE_B_FIELDS_S,
                       "       Error! Failure in scalar Fourier/Floquet Helmholtz matrix inversion..."});
    return ops;
}

template <class A>
bool has_shape(const A& a, int rows, int cols) {
    return a.is_allocated() && a.lbound(1) == 1 && a.extent(1) == rows && a.lbound(2) == 1 &&
           a.extent(2) == cols && a.lbound(3) == 1 && a.extent(3) == mesh::NELEM &&
           a.lbound(4) == FIELDS_STARTINDEX && a.extent(4) == NFIELDS_REDUCED - FIELDS_STARTINDEX + 1;
}

// A kept member is reused while its shape fits and made anew otherwise.  New
// storage is not cleared by any reader: every block is written before use.
template <class A>
void provide(A& a, int rows, int cols) {
    if (has_shape(a, rows, cols)) return;
    a.deallocate();
    a.allocate(rows < 0 ? 0 : rows, cols < 0 ? 0 : cols, mesh::NELEM < 0 ? 0 : mesh::NELEM,
               core::Dim(FIELDS_STARTINDEX, NFIELDS_REDUCED));
}

// Element blocks of one operator as its stored form counts them.
long operator_blocks() { return form_blocks(FIELDS_STARTINDEX, NFIELDS_REDUCED); }

// First entry of block (e, k).
double* block(core::Array<double, 4>& a, int e, int k) { return &a(1, 1, e, k); }
double* block(InteriorInverses& a, int e, int k) { return a.block(e, k); }

void dgemm_nn(int m, int n, int kk, double alpha, const double* a, int lda, const double* b, int ldb, double beta,
              double* c, int ldc) {
    dgemm_("N", "N", &m, &n, &kk, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

} // namespace

std::span<const double> field_slice(const core::Array<double, 4>& blocks, int k) {
    const long per_field = blocks.extent(1) * blocks.extent(2) * blocks.extent(3);
#ifdef TARNO_BOUNDS_CHECK
    if (!blocks.is_allocated() || k < blocks.lbound(4) || k > blocks.ubound(4))
        core::array_bounds_failure(4, k, blocks.lbound(4), blocks.ubound(4));
#endif
    return {blocks.data() + (k - blocks.lbound(4)) * per_field, static_cast<size_t>(per_field)};
}

static_condensation::InverseBlocks field_slice(const InteriorInverses& inverses, int k) {
    const std::span<const double> diagonal = inverses.eigen_diagonal(k);
    if (!inverses.is_allocated() || k < inverses.lbound(4) || k > inverses.ubound(4))
        core::array_bounds_failure(4, k, inverses.lbound(4), inverses.ubound(4));
    return {inverses.field(k), inverses.tensor(k), diagonal.empty() ? nullptr : inverses.eigenbasis(), diagonal,
            inverses.layouts(k)};
}

void release_blocks(InteriorInverses& inverse, core::Array<double, 4>& lc_inv, core::Array<double, 4>& inv_lct) {
    inverse.deallocate();
    lc_inv.deallocate();
    inv_lct.deallocate();
}

namespace {

// The elements' eigenbasis that the current set-up made from the interior
// blocks before their inversion, and each built operator's diagonals in
// it (one per field; an empty one for a field whose blocks are not of the
// basis's form), until the forms go in with the stored blocks
// (form_tensor_forms).
struct EigenForms {
    std::shared_ptr<static_condensation::InteriorEigenbasis> basis;
    std::vector<InteriorInverses*> inverses;
    std::vector<std::vector<std::vector<double>>> diagonals;  // those of inverses[q] at q
};
EigenForms eigen_forms;

// The fewest element blocks per element (operators times fields) for which
// the one basis can pay: it reads an NI x NI and an NB x NI block where
// each stored operator reads its triangle and an NI x NB block, and takes
// twice the interior products.  In one pass over the elements for all the
// operators' vectors, one or two operators are as fast on their stored
// blocks, sixteen take half the time on the basis
// (bench/bench_condense_kernels.cpp, BM_ElementSolve).
constexpr long EIGEN_MIN_OPERATOR_BLOCKS = 8;

// The mass term sigma of field k's interior blocks A over the first
// operator's field A0 (A = A0 + sigma M, M the interior mass weights: the
// same off-diagonal entries, the diagonal entries to within rounding of
// that sum); NaN where the blocks are not of that form.
double mass_term_over(core::Array<double, 4>& A, int k, core::Array<double, 4>& A0, int k0) {
    const int nb = mesh::NB, ni = mesh::NI, nperel = mesh::NPEREL;
    const double* a1 = block(A, 1, k);
    const double* b1 = block(A0, 1, k0);
    double num = 0.0, den = 0.0;
    for (int i = 0; i < ni; ++i) {
        const double m = WE(nb + i + 1);
        num += (a1[static_cast<long>(i) * ni + i] - b1[static_cast<long>(i) * ni + i]) * m;
        den += m * m;
    }
    const double sigma = num / den;
    if (!std::isfinite(sigma)) return std::nan("");
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const double* a = block(A, e, k);
        const double* b = block(A0, e, k0);
        for (int j = 0; j < ni; ++j)
            for (int i = 0; i < ni; ++i) {
                const long at = static_cast<long>(j) * ni + i;
                if (i != j) {
                    if (a[at] != b[at]) return std::nan("");
                    continue;
                }
                const double m = WE(static_cast<long>(e - 1) * nperel + nb + i + 1);
                const double want = b[at] + sigma * m;
                if (!(std::fabs(a[at] - want) <= 1e-13 * std::max(std::fabs(a[at]), std::fabs(want))))
                    return std::nan("");
            }
    }
    return sigma;
}

} // namespace

bool eigen_forms_considered(size_t operators) {
    return static_condensation::eigen_form_allowed && !parameters::AXISYMMETRIC && mesh::NDIM == 2 && operators > 0 &&
           static_cast<long>(operators) * operator_blocks() >= EIGEN_MIN_OPERATOR_BLOCKS * mesh::NELEM;
}

namespace {

// The basis of the current interiors (before their inversion) and every
// operator's diagonals in it, where the run's operators take it: while
// static_condensation::eigen_form_allowed is set, planar runs whose
// operators hold EIGEN_MIN_OPERATOR_BLOCKS element blocks or more per
// element (counted as the stored form counts them, alike on every rank).
void make_eigen_forms(const std::vector<Operator>& ops) {
    namespace sc = static_condensation;
    eigen_forms = {};
    const int nb = mesh::NB, ni = mesh::NI, nperel = mesh::NPEREL;
    const int k0 = FIELDS_STARTINDEX, fields = NFIELDS_REDUCED - FIELDS_STARTINDEX + 1;
    if (!eigen_forms_considered(ops.size()) || fields < 1 || !mesh::HAS_INNER_NODES ||
        !has_shape(LE_C_FIELDS, nb, ni) || !WE.is_allocated() ||
        WE.size() < static_cast<long>(mesh::NELEM) * nperel)
        return;
    auto basis = sc::MAKE_INTERIOR_EIGENBASIS(ni, nb, mesh::NELEM);
    if (basis == nullptr) return;
    core::Array<double, 4>& A0 = *ops.front().interior;
    if (!has_shape(A0, ni, ni)) return;
    std::vector<double> mass(static_cast<size_t>(ni));
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int i = 0; i < ni; ++i) mass[static_cast<size_t>(i)] = WE(static_cast<long>(e - 1) * nperel + nb + i + 1);
        if (!sc::BUILD_ELEMENT_EIGENBASIS(*basis, e, block(A0, e, k0), mass.data(), block(LE_C_FIELDS, e, k0)))
            return;
    }
    std::vector<std::vector<std::vector<double>>> diagonals(ops.size());
    const size_t count = static_cast<size_t>(mesh::NELEM) * ni;
    bool any = false;
    for (size_t q = 0; q < ops.size(); ++q) {
        diagonals[q].resize(static_cast<size_t>(fields));
        if (!has_shape(*ops[q].interior, ni, ni)) continue;
        for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k) {
            const double sigma = mass_term_over(*ops[q].interior, k, A0, k0);
            std::vector<double> d(count);
            if (std::isfinite(sigma) && sc::EIGEN_DIAGONAL(*basis, sigma, d)) {
                diagonals[q][static_cast<size_t>(k - k0)] = std::move(d);
                any = true;
            }
        }
    }
    if (!any) return;
    eigen_forms.basis = std::move(basis);
    for (const Operator& op : ops) eigen_forms.inverses.push_back(op.inverse);
    eigen_forms.diagonals = std::move(diagonals);
}

} // namespace

void invert_interior_blocks() {
    const auto ops = built_operators();
    make_eigen_forms(ops);
    // The inverse takes over the interior block's storage: no copy, no second array.
    for (const auto& op : ops) *op.inverse = std::move(*op.interior);
    const int ni = mesh::NI;
    for (const auto& op : ops)
        for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k)
            for (int e = 1; e <= mesh::NELEM; ++e)
                mat_ops::LAPACK_MATRIX_INVERT(ni, std::span<double>(block(*op.inverse, e, k), static_cast<size_t>(ni) * ni),
                                              op.message);
}

void form_condensation_products() {
    core::out_line("       Evaluating inverse-inner/boundary products for static condensation...");
    const int nb = mesh::NB, ni = mesh::NI;
    const auto ops = built_operators();
    // Elements whose solves do not read Kbi inv(Kii) keep none: each
    // element's product lives in one work block just long enough to take it
    // off the boundary block (the Schur complement, formed here then).
    const bool kept = static_condensation::reads_lc_invli(ni, operator_blocks());
    for (const auto& op : ops) provide(*op.lc_inv, nb, kept ? ni : 0);
    std::vector<double> work(kept ? 0 : static_cast<size_t>(nb) * static_cast<size_t>(ni));
    for (const auto& op : ops)
        for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k)
            for (int e = 1; e <= mesh::NELEM; ++e) {
                double* lc = kept ? block(*op.lc_inv, e, k) : work.data();
                dgemm_nn(nb, ni, ni, 1.0, block(LE_C_FIELDS, e, k), nb, block(*op.inverse, e, k), ni, 0.0, lc, nb);
                if (!kept)
                    dgemm_nn(nb, nb, ni, -1.0, lc, nb, block(LE_CT_FIELDS, e, k), ni, 1.0, block(*op.boundary, e, k),
                             nb);
            }
    LE_C_FIELDS.deallocate();
}

void form_schur_complements() {
    core::out_line("       Evaluating elemental boundary Schur complements...");
    const int nb = mesh::NB, ni = mesh::NI;
    // Without kept products the complements were formed with them.
    if (!static_condensation::reads_lc_invli(ni, operator_blocks())) return;
    for (const auto& op : built_operators())
        for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k)
            for (int e = 1; e <= mesh::NELEM; ++e)
                dgemm_nn(nb, nb, ni, -1.0, block(*op.lc_inv, e, k), nb, block(LE_CT_FIELDS, e, k), ni, 1.0,
                         block(*op.boundary, e, k), nb);
}

void form_recovery_products() {
    const int nb = mesh::NB, ni = mesh::NI;
    const auto ops = built_operators();
    // The last operator's products take the storage of the coupling blocks,
    // each block as soon as its last reader is done with it: one array of
    // this size fewer while the set-up holds the most.
    const bool in_place = !ops.empty() && has_shape(LE_CT_FIELDS, ni, nb);
    for (size_t q = 0; q < ops.size(); ++q) {
        if (in_place && q + 1 == ops.size()) ops[q].inv_lct->deallocate();
        else provide(*ops[q].inv_lct, ni, nb);
    }
    std::vector<double> work(in_place ? static_cast<size_t>(ni) * static_cast<size_t>(nb) : 0);
    for (size_t q = 0; q < ops.size(); ++q) {
        const bool into_coupling = in_place && q + 1 == ops.size();
        for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k)
            for (int e = 1; e <= mesh::NELEM; ++e) {
                double* product = into_coupling ? work.data() : block(*ops[q].inv_lct, e, k);
                dgemm_nn(ni, nb, ni, 1.0, block(*ops[q].inverse, e, k), ni, block(LE_CT_FIELDS, e, k), ni, 0.0,
                         product, ni);
                if (into_coupling) std::copy(work.begin(), work.end(), block(LE_CT_FIELDS, e, k));
            }
    }
    if (in_place) *ops.back().inv_lct = std::move(LE_CT_FIELDS);
    LE_CT_FIELDS.deallocate();
    // In the symmetric form the solves read the lower triangles of the
    // inverses only: each operator's inverses move to that smaller form.
    const long blocks = operator_blocks();
    const long stored = static_condensation::interior_block_size(ni, blocks);
    if (stored == static_cast<long>(ni) * ni) return;
    for (const auto& op : ops) {
        core::Array<double, 4> lower;
        lower.allocate(static_cast<int>(stored), 1, mesh::NELEM, core::Dim(FIELDS_STARTINDEX, NFIELDS_REDUCED));
        for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k)
            for (int e = 1; e <= mesh::NELEM; ++e)
                static_condensation::store_interior_block(ni, blocks, block(*op.inverse, e, k), &lower(1, 1, e, k));
        *op.inverse = std::move(lower);
    }
}

namespace {

// Copies, field by field, the blocks of `from` (rows x cols each, element
// index third) that `place` puts among the `kept` of its field into new
// storage of that many blocks per field.
template <class From, class Place>
core::Array<double, 4> kept_blocks(const From& from, long kept, Place place) {
    core::Array<double, 4> to;
    const int rows = from.extent(1), cols = from.extent(2), nelem = from.extent(3);
    const long per_block = static_cast<long>(rows) * cols;
    to.allocate(rows, cols, static_cast<int>(kept), core::Dim(from.lbound(4), from.ubound(4)));
    for (int k = from.lbound(4); k <= from.ubound(4); ++k) {
        const double* in = field_slice(from, k).data();
        double* out = to.data() + (k - from.lbound(4)) * per_block * kept;
        for (int e = 1; e <= nelem; ++e) {
            const long at = place(k, e);
            if (at >= 0) std::copy(in + (e - 1) * per_block, in + e * per_block, out + at * per_block);
        }
    }
    return to;
}

} // namespace

void keep_read_blocks(InteriorInverses& inverse, core::Array<double, 4>& inv_lct, TensorForms forms,
                      bool recoveries) {
    using static_condensation::InteriorTensor;
    const int first = inverse.is_allocated() ? inverse.lbound(4) : 0;
    const int nelem = inverse.is_allocated() ? inverse.elements() : 0;
    const long fields = inverse.is_allocated() ? inverse.extent(4) : 0;
    // Every field in the form (a field without one reads all its blocks),
    // the recovery blocks of the inverses' elements and fields.
    bool all = fields >= 1 && static_cast<long>(forms.size()) == fields;
    for (const auto& f : forms) all = all && f != nullptr && f->nelem == nelem;
    recoveries = recoveries && inv_lct.is_allocated() && inv_lct.extent(3) == nelem &&
                 inv_lct.lbound(4) == first && inv_lct.extent(4) == fields;
    long triangles = 0, recovered = 0;  // the most blocks of one field kept
    for (const auto& f : forms)
        if (f != nullptr) {
            triangles = std::max(triangles, nelem - f->elements);
            recovered = std::max(recovered, nelem - f->coupled_elements);
        }
    const bool fewer_triangles = all && triangles < nelem, fewer_recoveries = all && recoveries && recovered < nelem;
    if (fewer_triangles || fewer_recoveries)
        for (const auto& f : forms) static_condensation::KEEP_READ_BLOCKS(*f, fewer_triangles, fewer_recoveries);
    auto form = [&](int k) -> const InteriorTensor& { return *forms[static_cast<size_t>(k - first)]; };
    if (fewer_recoveries)
        inv_lct = kept_blocks(inv_lct, recovered, [&](int k, int e) { return form(k).recovery_block(e); });
    // The triangles beside them go to the inverses with the forms that place them.
    core::Array<double, 4> kept;
    if (fewer_triangles)
        kept = kept_blocks(inverse, triangles, [&](int k, int e) { return form(k).triangle_block(e); });
    inverse.keep_blocks(forms, fewer_triangles ? &kept : nullptr);
}

void form_tensor_forms() {
    const int nb = mesh::NB, ni = mesh::NI;
    if (ni == 0) return;
    const long blocks = operator_blocks();
    // The diagonals the set-up made for an operator (null for none).
    auto diagonals_of = [&](const Operator& op) -> std::vector<std::vector<double>>* {
        for (size_t q = 0; q < eigen_forms.inverses.size(); ++q)
            if (eigen_forms.inverses[q] == op.inverse) return &eigen_forms.diagonals[q];
        return nullptr;
    };
    std::shared_ptr<const static_condensation::InteriorEigenbasis> basis = std::move(eigen_forms.basis);
    for (const auto& op : built_operators()) {
        if (!op.inverse->is_allocated()) continue;  // (a component that shares u's)
        // The symmetry rows read the velocity's recovery blocks themselves.
        const bool velocity = op.inverse != &INVLE_I_FIELDS_P && op.inverse != &INVHE_I_FIELDS_S;
        const bool rows_read = velocity && parameters::SYMMETRY_BC_ACTIVE;
        std::vector<std::vector<double>>* diagonals = basis != nullptr ? diagonals_of(op) : nullptr;
        bool every_field = diagonals != nullptr && !diagonals->empty();
        if (diagonals != nullptr)
            for (const auto& d : *diagonals) every_field = every_field && !d.empty();
        if (every_field && !rows_read) {
            // Every field solves through the basis: its stored blocks go (the
            // arrays stay, of no entries, for the fields' slices).
            const int first = op.inverse->lbound(4), last = op.inverse->ubound(4);
            op.inverse->allocate(0, 0, mesh::NELEM, core::Dim(first, last));
            for (core::Array<double, 4>* a : {op.lc_inv, op.inv_lct}) {
                a->deallocate();
                a->allocate(0, 0, mesh::NELEM, core::Dim(first, last));
            }
            op.inverse->set_eigen(basis, std::move(*diagonals));
            continue;
        }
        std::vector<std::unique_ptr<static_condensation::InteriorTensor>> forms;
        for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k)
            forms.push_back(static_condensation::BUILD_INTERIOR_TENSOR(ni, mesh::NELEM, blocks,
                                                                       field_slice(*op.inverse, k).STORED, nb,
                                                                       field_slice(*op.inv_lct, k)));
        keep_read_blocks(*op.inverse, *op.inv_lct, forms, !rows_read);
        // The eigenbasis goes in last (storage assigned to the inverses drops it).
        if (diagonals != nullptr) op.inverse->set_eigen(basis, std::move(*diagonals));
    }
    eigen_forms = {};
    report_interior_forms();
}

void report_interior_forms() {
    if (mesh::NI == 0 || mesh::NELEM < 1) return;
    // An element counts in a form where every operator and field solves
    // its interior so; the others read some stored block.
    long tensor = 0, eigen = 0;
    const auto ops = built_operators();
    for (int e = 1; e <= mesh::NELEM; ++e) {
        bool all_tensor = true, all_eigen = true;
        for (const auto& op : ops) {
            const InteriorInverses& inv = *op.inverse;
            if (!inv.is_allocated()) continue;  // (a component that shares u's)
            for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k) {
                const static_condensation::InteriorTensor* t = inv.tensor(k);
                all_tensor = all_tensor && t != nullptr && t->holds(e);
                all_eigen = all_eigen && !inv.eigen_diagonal(k).empty();
            }
        }
        tensor += all_tensor && !all_eigen;
        eigen += all_eigen;
    }
    const long stored = mesh::NELEM - tensor - eigen;
    std::string line = "       Interior solves: " + std::to_string(tensor) + " elements in tensor form, ";
    if (eigen > 0) line += std::to_string(eigen) + " in one eigenbasis, ";
    line += std::to_string(stored) + " on stored blocks.";
    core::out_line(line);
}

void give_eigen_form(InteriorInverses& inverse, int FIRST, int LAST, double (*mass_term)(int k, const void* context),
                     const void* context) {
    namespace sc = static_condensation;
    const sc::InteriorEigenbasis* basis = INVLE_I_FIELDS_P.eigenbasis();
    if (basis == nullptr || !inverse.is_allocated() || parameters::AXISYMMETRIC || FIRST > LAST ||
        basis->ni != mesh::NI || basis->nb != mesh::NB || basis->nelem != mesh::NELEM ||
        inverse.lbound(4) != FIRST || inverse.ubound(4) != LAST || !MODE_FREQS.is_allocated())
        return;
    // The basis holds the pressure's interiors of INIT's first field, K plus
    // that field's wavenumber term.
    const double m0 = MODE_FREQS(FIELDS_STARTINDEX);
    std::vector<std::vector<double>> diagonals(static_cast<size_t>(LAST - FIRST + 1));
    bool any = false;
    for (int k = FIRST; k <= LAST; ++k) {
        std::vector<double> d(static_cast<size_t>(basis->nelem) * basis->ni);
        if (sc::EIGEN_DIAGONAL(*basis, mass_term(k, context) - m0 * m0, d)) {
            diagonals[static_cast<size_t>(k - FIRST)] = std::move(d);
            any = true;
        }
    }
    if (!any) return;
    // The pressure's basis, shared.
    inverse.set_eigen(INVLE_I_FIELDS_P.eigenbasis_held(), std::move(diagonals));
}

void release_boundary_blocks() {
    for (const auto& op : built_operators()) op.boundary->deallocate();
}

void provide_empty_products() {
    const int nb = mesh::NB, ni = mesh::NI;
    for (const auto& op : built_operators()) {
        provide(*op.inverse, ni, ni);
        provide(*op.lc_inv, nb, ni);
        provide(*op.inv_lct, ni, nb);
    }
}

} // namespace element
