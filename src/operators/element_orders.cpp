// Helmholtz operators of the lower time orders: built per element with the
// arithmetic of INIT (element operator, interior inversion, condensation,
// Schur complement, recovery), then assembled and factorised per field.
#include "operators/element_orders.hpp"
#include "operators/element_outlet.hpp"

#include <omp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/glbl_bndry_matrix_assembly.hpp"
#include "operators/static_condensation.hpp"
#include "operators/symmetry_rows.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/sparse_direct.hpp"

namespace element {

namespace {

// The operators of orders 1 and 2 (index 0 unused).
struct OrderStore {
    HelmholtzBuild build;
    bool built = false;
};
OrderStore STORE[3];

// INIT's full-order velocity operators, released while every field steps
// at a lower order (see RESTORE_FULL_ORDER_OPERATORS).
bool full_velocity_released = false;

int full_order(int VAR) { return VAR == 4 ? parameters::ORDER_SCALAR : parameters::ORDER_VELOCITY; }

void dgemm_nn(int m, int n, int kk, double alpha, const double* a, int lda, const double* b, int ldb, double beta,
              double* c, int ldc) {
    dgemm_("N", "N", &m, &n, &kk, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

void release_handles(core::Array<mat_ops::SOLVER_HANDLE, 1>& handles) {
    if (!handles.is_allocated()) return;
    for (long k = handles.lbound(1); k <= handles.ubound(1); ++k) {
        mat_ops::SOLVER_HANDLE& h = handles(k);
        if (!h.IPARM.is_allocated()) continue;
        int perm = 0, error = 0;
        double placeholder = 0.0;
        sparse_direct::solver_entry(h.PT.data(), h.MAXFCT, h.MNUM, h.MTYPE, sparse_direct::PHASE_RELEASE, h.N,
                                    nullptr, nullptr, nullptr, &perm, h.NRHS, h.IPARM.data(), h.MSGLVL,
                                    &placeholder, &placeholder, error);
        h.IPARM.deallocate();
        h.PT.deallocate();
    }
    handles.deallocate();
}

void release_member(HelmholtzBuild::Member& m) {
    release_handles(m.HANDLE);
    m.HHH.deallocate();
    m.HHD.deallocate();
    m.INVHE_I.deallocate();
    m.LC_INVHI.deallocate();
    m.INVHI_LCT.deallocate();
    m.blocks_of = nullptr;
}

// The diagonal term a member adds to the Laplacian with the wavenumber term.
enum class Kind { VELOCITY, RADIAL_V, RADIAL_W, SCALAR };

struct Built {
    HelmholtzBuild::Member* member;
    Kind kind;
    core::Array<double, 4> SCHUR;  // the condensed boundary blocks, until assembled
};

void provide_member(HelmholtzBuild::Member& m, int first, int last, bool own_blocks) {
    const core::Dim fields(first, last);
    const int nb = mesh::NB, ni = mesh::NI, nelem = mesh::NELEM;
    if (own_blocks) {
        // The inverses in the form the solves read (in their symmetric form
        // the lower triangles).
        const long blocks = form_blocks(first, last);
        const long stored = static_condensation::interior_block_size(ni, blocks);
        if (stored == static_cast<long>(ni) * ni) m.INVHE_I.allocate(ni, ni, nelem, fields);
        else m.INVHE_I.allocate(static_cast<int>(stored), 1, nelem, fields);
        // Kbi inv(Kii) only where the solves read it.
        m.LC_INVHI.allocate(nb, static_condensation::reads_lc_invli(ni, blocks) ? ni : 0, nelem, fields);
        m.INVHI_LCT.allocate(ni, nb, nelem, fields);
    }
    m.HHH.allocate(fields);
    m.HHD.allocate(fields);
    m.HANDLE.allocate(fields);
    for (int k = first; k <= last; ++k) {
        mat_ops::INIT_CSR(m.HHH(k), 0);
        mat_ops::INIT_CSR(m.HHD(k), 0);
    }
}

// Element e of every field of the build: the operator of each member with
// its own blocks, condensed into its blocks and its Schur complement.
struct ElementWork {
    // LC: Kbi inv(Kii) where not kept; INV: the whole inverse where the
    // member keeps its lower triangle only.
    // blocks: element blocks per operator (elements times fields);
    // kept_lc, whole: whether the members keep Kbi inv(Kii) and the whole
    // inverse.
    long blocks;
    bool kept_lc, whole;
    core::Array<double, 2> LE, WORK, A, H, KBI, KIB, LC, INV;
    explicit ElementWork(int nperel, int nb, int ni, long blocks_)
        : blocks(blocks_), kept_lc(static_condensation::reads_lc_invli(ni, blocks_)),
          whole(static_condensation::interior_block_size(ni, blocks_) == static_cast<long>(ni) * ni),
          LE(nperel, nperel), WORK(nperel, nperel), A(nperel, nperel), H(nperel, nperel),
          KBI(std::max(nb, 1), std::max(ni, 1)), KIB(std::max(ni, 1), std::max(nb, 1)),
          LC(kept_lc ? 1 : std::max(nb, 1), kept_lc ? 1 : std::max(ni, 1)),
          INV(whole ? 1 : std::max(ni, 1), whole ? 1 : std::max(ni, 1)) {}
};

void build_element(int e, int first, int last, std::span<Built> members, const HelmholtzBuild& B, ElementWork& w) {
    const int nperel = mesh::NPEREL, nb = mesh::NB, ni = mesh::NI;
    w.LE.fill(0.0);
    ELEMENT_LAPLACIAN(e, w.LE, w.WORK);
    for (int k = first; k <= last; ++k) {
        const double m = MODE_FREQS(k);
        std::copy(w.LE.begin(), w.LE.end(), w.A.begin());
        for (int ROW = 1; ROW <= nperel; ++ROW)
            if (double t = 0.0; wavenumber_term(m, ROW, e, t)) w.A(ROW, ROW) += t;
        for (int b = 1; b <= ni; ++b)
            for (int a = 1; a <= nb; ++a) w.KBI(a, b) = w.A(a, nb + b);
        for (int b = 1; b <= nb; ++b)
            for (int a = 1; a <= ni; ++a) w.KIB(a, b) = w.A(nb + a, b);
        for (Built& op : members) {
            std::copy(w.A.begin(), w.A.end(), w.H.begin());
            for (int ROW = 1; ROW <= nperel; ++ROW) {
                double t = 0.0;
                bool add = true;
                switch (op.kind) {
                case Kind::VELOCITY: t = velocity_mass_term(B.LAMBDA_V, ROW, e); break;
                case Kind::SCALAR: t = scalar_mass_term(B.LAMBDA_S, ROW, e); break;
                case Kind::RADIAL_V: add = radial_term(true, m, B.LAMBDA_V, ROW, e, ROW <= nb, t); break;
                case Kind::RADIAL_W: add = radial_term(false, m, B.LAMBDA_V, ROW, e, ROW <= nb, t); break;
                }
                if (add && op.kind != Kind::SCALAR && ROW <= nb && OUTLET_FIELD(k))
                    t += outlet_term(B.LAMBDA_V, ROW, e);
                if (add) w.H(ROW, ROW) += t;
            }
            for (int b = 1; b <= nb; ++b)
                for (int a = 1; a <= nb; ++a) op.SCHUR(a, b, e, k) = w.H(a, b);
            if (ni == 0) continue;
            HelmholtzBuild::Member& mem = *op.member;
            double* inv = w.whole ? mem.INVHE_I.block(e, k) : w.INV.data();
            for (int b = 1; b <= ni; ++b)
                for (int a = 1; a <= ni; ++a) inv[(a - 1) + static_cast<long>(b - 1) * ni] = w.H(nb + a, nb + b);
            mat_ops::LAPACK_MATRIX_INVERT(ni, std::span<double>(inv, static_cast<size_t>(ni) * ni),
                                          "       Error! Failure in Helmholtz matrix inversion...");
            double* lc = w.kept_lc ? &mem.LC_INVHI(1, 1, e, k) : w.LC.data();
            dgemm_nn(nb, ni, ni, 1.0, w.KBI.data(), nb, inv, ni, 0.0, lc, nb);
            dgemm_nn(nb, nb, ni, -1.0, lc, nb, w.KIB.data(), ni, 1.0, &op.SCHUR(1, 1, e, k), nb);
            dgemm_nn(ni, nb, ni, 1.0, inv, ni, w.KIB.data(), ni, 0.0, &mem.INVHI_LCT(1, 1, e, k), ni);
            if (!w.whole) static_condensation::store_interior_block(ni, w.blocks, inv, mem.INVHE_I.block(e, k));
        }
    }
}

// The tensor form of each member's rectangles for every field, from its
// stored blocks, once the systems are factorised (the forms are not held
// beside the factorisations' work).
void build_tensor_forms(std::span<Built> members, int first, int last) {
    const int ni = mesh::NI, nelem = mesh::NELEM;
    if (ni == 0) return;
    const long blocks = form_blocks(first, last);
    for (Built& op : members) {
        std::vector<std::unique_ptr<static_condensation::InteriorTensor>> forms;
        for (int k = first; k <= last; ++k)
            forms.push_back(static_condensation::BUILD_INTERIOR_TENSOR(
                ni, nelem, blocks, field_slice(op.member->INVHE_I, k).STORED, mesh::NB,
                field_slice(op.member->INVHI_LCT, k)));
        // The symmetry rows read the velocity's recovery blocks themselves.
        keep_read_blocks(op.member->INVHE_I, op.member->INVHI_LCT, forms,
                         !(op.kind != Kind::SCALAR && parameters::SYMMETRY_BC_ACTIVE));
    }
}

// The elements' eigenbasis for the planar members (velocity and scalar),
// their interiors the Laplace interior plus the field's wavenumber term and
// the member's mass term.
void give_eigen_forms(std::span<Built> members, const HelmholtzBuild& B, int first, int last) {
    struct Terms {
        double lambda;
    };
    auto term = [](int k, const void* c) {
        const double m = MODE_FREQS(k);
        return m * m + static_cast<const Terms*>(c)->lambda;
    };
    for (Built& op : members) {
        if (op.kind != Kind::VELOCITY && op.kind != Kind::SCALAR) continue;
        const Terms t{op.kind == Kind::VELOCITY ? B.LAMBDA_V : B.LAMBDA_S};
        give_eigen_form(op.member->INVHE_I, first, last, term, &t);
    }
}

const core::Array<double, 4>& schur_of(std::span<Built> built, const HelmholtzBuild::Member* m) {
    for (const Built& b : built)
        if (b.member == m) return b.SCHUR;
    return built.front().SCHUR;
}

} // namespace

double velocity_lambda(int ORDER) { return (parameters::TIGAMMA0(ORDER) * parameters::RKV) / parameters::DT; }
// A scalar of diffusivity 0 is carried by the flow alone and takes no
// viscous substep: its operator, never solved, is that of diffusivity 1, so
// that its blocks stay finite.
double scalar_lambda(int ORDER) {
    const double diffusivity = parameters::SCALAR_DIFF == 0.0 ? 1.0 : parameters::SCALAR_DIFF;
    return parameters::TIGAMMA0(ORDER) / (parameters::DT * diffusivity);
}
double full_order_velocity_lambda() { return velocity_lambda(parameters::ORDER_VELOCITY); }
double full_order_scalar_lambda() { return parameters::SCALAR_ACTIVE ? scalar_lambda(parameters::ORDER_SCALAR) : 0.0; }

void RELEASE_HELMHOLTZ_BUILD(HelmholtzBuild& B) {
    for (auto* m : {&B.U, &B.V, &B.W, &B.S}) release_member(*m);
    B.FIRST = 1;
    B.LAST = 0;
    B.VELOCITY = B.SCALAR = false;
    B.LAMBDA_V = B.LAMBDA_S = 0.0;
}

void BUILD_HELMHOLTZ_OPERATORS(int ORDER_V, int ORDER_S, int FIRST, int LAST, HelmholtzBuild& B) {
    namespace ga = glbl_bndry_matrix_assembly;
    RELEASE_HELMHOLTZ_BUILD(B);
    B.FIRST = FIRST;
    B.LAST = LAST;
    B.VELOCITY = ORDER_V >= 1;
    B.SCALAR = parameters::SCALAR_ACTIVE && ORDER_S >= 1;
    if (FIRST > LAST || (!B.VELOCITY && !B.SCALAR)) return;
    B.LAMBDA_V = B.VELOCITY ? velocity_lambda(ORDER_V) : 0.0;
    B.LAMBDA_S = B.SCALAR ? scalar_lambda(ORDER_S) : 0.0;
    const bool axi = parameters::AXISYMMETRIC, wvel = ISNEEDWVEL;

    // The members with blocks of their own; in planar runs v and w read u's.
    Built built[4];
    int count = 0;
    if (B.VELOCITY) {
        built[count++] = {&B.U, Kind::VELOCITY, {}};
        if (axi) {
            built[count++] = {&B.V, Kind::RADIAL_V, {}};
            if (wvel) built[count++] = {&B.W, Kind::RADIAL_W, {}};
        }
        B.U.blocks_of = &B.U;
        B.V.blocks_of = axi ? &B.V : &B.U;
        if (wvel) B.W.blocks_of = axi ? &B.W : &B.U;
    }
    if (B.SCALAR) {
        built[count++] = {&B.S, Kind::SCALAR, {}};
        B.S.blocks_of = &B.S;
    }
    const std::span<Built> members(built, static_cast<size_t>(count));
    const int nb = mesh::NB, ni = mesh::NI, nelem = mesh::NELEM, nperel = mesh::NPEREL;
    for (Built& op : members) {
        provide_member(*op.member, FIRST, LAST, true);
        op.SCHUR.allocate(nb, nb, nelem, core::Dim(FIRST, LAST));
    }
    if (B.VELOCITY && !axi) {
        provide_member(B.V, FIRST, LAST, false);
        if (wvel) provide_member(B.W, FIRST, LAST, false);
    }

    const int team = core::team_for(static_cast<long>(nelem) * nperel * (LAST - FIRST + 1) * count);
#pragma omp parallel num_threads(team) if (team > 1)
    {
        ElementWork w(nperel, nb, ni, form_blocks(FIRST, LAST));
#pragma omp for schedule(static)
        for (int e = 1; e <= nelem; ++e) build_element(e, FIRST, LAST, members, B, w);
    }

    // The boundary systems of field k: assembled (with the held symmetry
    // rows), then factorised, v and w sharing u's factorisation where their
    // matrices equal it.
    auto assemble_field = [&](int k) {
        if (B.VELOCITY) {
            ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(B.U.HHH(k), B.U.HHD(k), field_slice(schur_of(members, &B.U), k),
                                                  mesh::NBNDRY_U, NMH_FIELDS_U(k), NMD_FIELDS_U(k));
            symmetry_rows::HOLD_SYMMETRY_ROWS(B.U.HHH(k), 1, NMH_FIELDS_U(k));
            ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_V(B.V.HHH(k), B.V.HHD(k),
                                                  field_slice(schur_of(members, B.V.blocks_of), k), mesh::NBNDRY_V,
                                                  NMH_FIELDS_V(k), NMD_FIELDS_V(k));
            symmetry_rows::HOLD_SYMMETRY_ROWS(B.V.HHH(k), 2, NMH_FIELDS_V(k));
            if (wvel) {
                ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_W(B.W.HHH(k), B.W.HHD(k),
                                                      field_slice(schur_of(members, B.W.blocks_of), k),
                                                      mesh::NBNDRY_W, NMH_FIELDS_W(k), NMD_FIELDS_W(k));
                symmetry_rows::HOLD_SYMMETRY_ROWS(B.W.HHH(k), 3, NMH_FIELDS_W(k));
            }
        }
        if (B.SCALAR)
            ga::GLOBAL_SCALAR_HELMHOLTZIAN_SCHUR_COMPL(B.S.HHH(k), B.S.HHD(k), field_slice(schur_of(members, &B.S), k),
                                                       mesh::NBNDRY_S, NMH_FIELDS_S(k), NMD_FIELDS_S(k));
    };
    // (The orderings group the rows as INIT's do, so that these systems,
    // of INIT's patterns, take INIT's orderings.)
    auto rows = [](const mat_ops::CSR_MATRIX& m) {
        return m.ROWINDEX.is_allocated() ? static_cast<int>(m.ROWINDEX.size()) - 1 : 0;
    };
    auto factorise_field = [&](int k) {
        if (B.SCALAR) {
            const std::vector<int> groups_s = ORDERING_GROUPS(mesh::BMAP_S, rows(B.S.HHH(k)));
            factorise_system(B.S.HANDLE(k), B.S.HHH(k), true, &groups_s);
        }
        if (B.SCALAR && B.S.blocks_of) RELEASE_FACTORISED_VALUES(B.S.HHH, B.S.HANDLE, k);
        if (B.VELOCITY) {
            const std::vector<int> groups_u = ORDERING_GROUPS(mesh::BMAP_U, rows(B.U.HHH(k)));
            const std::vector<int> groups_v = ORDERING_GROUPS(mesh::BMAP_V, rows(B.V.HHH(k)));
            const std::vector<int> groups_w = wvel ? ORDERING_GROUPS(mesh::BMAP_W, rows(B.W.HHH(k))) : std::vector<int>{};
            const SharingSystem v{&B.V.HANDLE(k), &B.V.HHH(k), nullptr, &groups_v};
            if (wvel)
                FACTORISE_SHARING_U(B.U.HANDLE(k), B.U.HHH(k), {v, {&B.W.HANDLE(k), &B.W.HHH(k), nullptr, &groups_w}},
                                    &groups_u);
            else FACTORISE_SHARING_U(B.U.HANDLE(k), B.U.HHH(k), {v}, &groups_u);
        }
        // What of the field's matrices no solve reads goes before the next
        // field's are made (the scalar's went above, before u's factorisation).
        for (HelmholtzBuild::Member* m : {&B.U, &B.V, &B.W})
            if (m->blocks_of) RELEASE_FACTORISED_VALUES(m->HHH, m->HANDLE, k);
    };
    if (FIRST == LAST) {
        // One field: the condensed blocks have no reader once its matrices
        // are assembled, and go before the factorisations.
        assemble_field(FIRST);
        for (Built& op : members) op.SCHUR.deallocate();
        factorise_field(FIRST);
        build_tensor_forms(members, FIRST, LAST);
        give_eigen_forms(members, B, FIRST, LAST);
        return;
    }
    // One field per thread; the fields are analysed side by side (also on
    // one thread, so that every team gets the same orderings).
    const sparse_direct::side_by_side_analyses side_by_side;
    const int fields_team = std::max(1, std::min(core::team_limit(), LAST - FIRST + 1));
#pragma omp parallel for schedule(static) num_threads(fields_team) if (fields_team > 1)
    for (int k = FIRST; k <= LAST; ++k) {
        assemble_field(k);
        factorise_field(k);
    }
    build_tensor_forms(members, FIRST, LAST);
    give_eigen_forms(members, B, FIRST, LAST);
}

HelmholtzMembers HELMHOLTZ_AT_ORDER(int VAR, int ORDER) {
    if (ORDER >= 1 && ORDER < full_order(VAR) && ORDER <= 2) {
        HelmholtzBuild& b = STORE[ORDER].build;
        HelmholtzBuild::Member& m = VAR == 1 ? b.U : VAR == 2 ? b.V : VAR == 3 ? b.W : b.S;
        if (STORE[ORDER].built && m.blocks_of)
            return {&m.HANDLE, &m.HHH, &m.HHD, &m.blocks_of->INVHE_I, &m.blocks_of->LC_INVHI,
                    &m.blocks_of->INVHI_LCT};
#ifdef TARNO_BOUNDS_CHECK
        // (A variable the run does not solve only names its members.)
        const bool solved = VAR <= 2 || (VAR == 3 && ISNEEDWVEL) || (VAR == 4 && parameters::SCALAR_ACTIVE);
        if (solved) {
        std::fprintf(stderr, "HELMHOLTZ_AT_ORDER: no operator of order %d for variable %d was built\n", ORDER, VAR);
        std::abort();
        }
#endif
    }
#ifdef TARNO_BOUNDS_CHECK
    // (A variable the run does not solve only names its members.)
    if (full_velocity_released && (VAR <= 2 || (VAR == 3 && ISNEEDWVEL))) {
        std::fprintf(stderr, "HELMHOLTZ_AT_ORDER: the full-order operator of variable %d is released\n", VAR);
        std::abort();
    }
#endif
    switch (VAR) {
    case 1: return {&HANDLE_HHH_FIELDS_U, &HHH_FIELDS_U, &HHD_FIELDS_U, &INVHE_I_FIELDS_U, &LC_INVHI_FIELDS_U,
                    &INVHI_LCT_FIELDS_U};
    case 2: {
        const VelocityBlocks v = velocity_blocks(2);  // u's when v shares them
        return {&HANDLE_HHH_FIELDS_V, &HHH_FIELDS_V, &HHD_FIELDS_V, &v.INVHE_I, &v.LC_INVHI, &v.INVHI_LCT};
    }
    case 3: {
        const VelocityBlocks w = velocity_blocks(3);
        return {&HANDLE_HHH_FIELDS_W, &HHH_FIELDS_W, &HHD_FIELDS_W, &w.INVHE_I, &w.LC_INVHI, &w.INVHI_LCT};
    }
    default: return {&HANDLE_HHH_FIELDS_S, &HHH_FIELDS_S, &HHD_FIELDS_S, &INVHE_I_FIELDS_S, &LC_INVHI_FIELDS_S,
                     &INVHI_LCT_FIELDS_S};
    }
}

namespace {

// Whether the store of ORDER is needed, and whether it holds field K (any
// field when K is below FIELDS_STARTINDEX) for the settings as they stand.
bool store_needed(int order, bool& velocity, bool& scalar) {
    velocity = order < parameters::ORDER_VELOCITY;
    scalar = parameters::SCALAR_ACTIVE && order < parameters::ORDER_SCALAR;
    return velocity || scalar;
}

bool store_current(int order, int first, int last) {
    bool velocity = false, scalar = false;
    if (!store_needed(order, velocity, scalar)) return true;
    const OrderStore& st = STORE[order];
    const HelmholtzBuild& b = st.build;
    return st.built && b.VELOCITY == velocity && b.SCALAR == scalar &&
           b.LAMBDA_V == (velocity ? velocity_lambda(order) : 0.0) &&
           b.LAMBDA_S == (scalar ? scalar_lambda(order) : 0.0) && b.FIRST <= first && last <= b.LAST;
}

} // namespace

namespace {

// The store of ORDER holds fields FIRST..LAST (already clipped to the
// run's fields) for the settings as they stand.
void provide_order(int order, int FIRST, int LAST) {
    bool velocity = false, scalar = false;
    if (!store_needed(order, velocity, scalar) || store_current(order, FIRST, LAST)) return;
    OrderStore& st = STORE[order];
    // Fields built before for the same settings are built again with the
    // new ones, so that the store stays one range of fields.
    const HelmholtzBuild& b = st.build;
    const bool same = st.built && b.VELOCITY == velocity && b.SCALAR == scalar &&
                      b.LAMBDA_V == (velocity ? velocity_lambda(order) : 0.0) &&
                      b.LAMBDA_S == (scalar ? scalar_lambda(order) : 0.0);
    const int lo = same ? std::min(FIRST, b.FIRST) : FIRST, hi = same ? std::max(LAST, b.LAST) : LAST;
    // (The build releases what the store held before it makes anything.)
    st.built = false;
    mat_ops::REPORT_SETUP = false;
    {
        const SolvedMatricesReleased releasing;
        BUILD_HELMHOLTZ_OPERATORS(velocity ? order : 0, scalar ? order : 0, lo, hi, st.build);
    }
    mat_ops::REPORT_SETUP = true;
    st.built = true;
    // The normal-component constraints of the base flow at this order.
    if (velocity && lo <= 0 && 0 <= hi) symmetry_rows::MAKE_OBLIQUE_COUPLING_AT_ORDER(order);
}

void release_order(int order) {
    RELEASE_HELMHOLTZ_BUILD(STORE[order].build);
    STORE[order].built = false;
}

// Whether a step whose lower velocity order covers fields LO..HI may do
// without INIT's full-order velocity operators: every field takes it, and
// the rebuild reproduces INIT's layout (v and w on u's blocks, no scalar,
// no normal constraints that keep responses of the full operators).
bool full_velocity_may_go(int lo, int hi) {
    return lo == FIELDS_STARTINDEX && hi == NFIELDS_REDUCED && !parameters::SCALAR_ACTIVE &&
           !parameters::AXISYMMETRIC && V_SHARES_U_BLOCKS && (!ISNEEDWVEL || W_SHARES_U_BLOCKS) &&
           symmetry_rows::NUM_OBLIQUE == 0 &&
           (full_velocity_released || (INVHE_I_FIELDS_U.is_allocated() && HANDLE_HHH_FIELDS_U.is_allocated()));
}

void release_full_velocity() {
    for (auto* h : {&HANDLE_HHH_FIELDS_U, &HANDLE_HHH_FIELDS_V, &HANDLE_HHH_FIELDS_W}) release_handles(*h);
    for (auto* m : {&HHH_FIELDS_U, &HHD_FIELDS_U, &HHH_FIELDS_V, &HHD_FIELDS_V, &HHH_FIELDS_W, &HHD_FIELDS_W})
        m->deallocate();
    release_blocks(INVHE_I_FIELDS_U, LC_INVHI_FIELDS_U, INVHI_LCT_FIELDS_U);
    full_velocity_released = true;
}

} // namespace

void RESTORE_FULL_ORDER_OPERATORS() {
    if (!full_velocity_released) return;
    HelmholtzBuild b;
    mat_ops::REPORT_SETUP = false;
    try {
        // The values of the factorised matrices go as INIT's went.
        std::optional<SolvedMatricesReleased> releasing;
        if (RELEASE_SOLVED_MATRICES_AT_INIT) releasing.emplace();
        BUILD_HELMHOLTZ_OPERATORS(parameters::ORDER_VELOCITY, 0, FIELDS_STARTINDEX, NFIELDS_REDUCED, b);
    } catch (...) {
        mat_ops::REPORT_SETUP = true;
        RELEASE_HELMHOLTZ_BUILD(b);
        throw;
    }
    mat_ops::REPORT_SETUP = true;
    INVHE_I_FIELDS_U = std::move(b.U.INVHE_I);
    LC_INVHI_FIELDS_U = std::move(b.U.LC_INVHI);
    INVHI_LCT_FIELDS_U = std::move(b.U.INVHI_LCT);
    HHH_FIELDS_U = std::move(b.U.HHH);
    HHD_FIELDS_U = std::move(b.U.HHD);
    HANDLE_HHH_FIELDS_U = std::move(b.U.HANDLE);
    HHH_FIELDS_V = std::move(b.V.HHH);
    HHD_FIELDS_V = std::move(b.V.HHD);
    HANDLE_HHH_FIELDS_V = std::move(b.V.HANDLE);
    if (ISNEEDWVEL) {
        HHH_FIELDS_W = std::move(b.W.HHH);
        HHD_FIELDS_W = std::move(b.W.HHD);
        HANDLE_HHH_FIELDS_W = std::move(b.W.HANDLE);
    }
    RELEASE_HELMHOLTZ_BUILD(b);
    full_velocity_released = false;
}

bool FULL_ORDER_OPERATORS_RELEASED() { return full_velocity_released; }

FullOrderOperatorsBack::~FullOrderOperatorsBack() {
    // A call that ends within the ramp releases its lower order first: the
    // next step of the start takes the next order, and INIT's operators
    // never live beside a lower order.  A shortage of memory here leaves
    // them released: the next step's provision tries again.
    try {
        if (full_velocity_released) {
            for (int order = 1; order <= 2; ++order) release_order(order);
            RESTORE_FULL_ORDER_OPERATORS();
            core::release_free_memory();
        }
    } catch (const std::bad_alloc&) {
    }
}

void PROVIDE_LOWER_ORDER_OPERATORS(int FIRST, int LAST) {
    FIRST = std::max(FIRST, FIELDS_STARTINDEX);
    LAST = std::min(LAST, NFIELDS_REDUCED);
    if (FIRST > LAST) return;
    for (int order = 1; order <= 2; ++order) provide_order(order, FIRST, LAST);
}

void PROVIDE_STEP_ORDER_OPERATORS(std::initializer_list<StepFields> GROUPS) {
    // The fields that take order 1 and order 2 in this step.
    int lo[3] = {0, std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    int hi[3] = {0, std::numeric_limits<int>::min(), std::numeric_limits<int>::min()};
    auto take = [&](int order, const StepFields& g) {
        if (order < 1 || order > 2) return;
        lo[order] = std::min(lo[order], g.FIRST);
        hi[order] = std::max(hi[order], g.LAST);
    };
    for (const StepFields& g : GROUPS) {
        const int first = std::max(g.FIRST, FIELDS_STARTINDEX), last = std::min(g.LAST, NFIELDS_REDUCED);
        if (first > last) continue;
        const StepFields f{first, last, g.ORDER_V, g.ORDER_S};
        if (g.ORDER_V < parameters::ORDER_VELOCITY) take(g.ORDER_V, f);
        if (parameters::SCALAR_ACTIVE && g.ORDER_S < parameters::ORDER_SCALAR) take(g.ORDER_S, f);
    }
    // Release first, so that an order's operators never live beside those
    // of the other without need.
    bool released = false;
    for (int order = 1; order <= 2; ++order)
        if (lo[order] > hi[order] && STORE[order].built) {
            release_order(order);
            released = true;
        }
    // INIT's velocity operators go while one lower order steps every field
    // (before that order is built), and come back before any other step.
    const bool one_order = (lo[1] <= hi[1]) != (lo[2] <= hi[2]);
    const int taken = lo[1] <= hi[1] ? 1 : 2;
    if (one_order && full_velocity_may_go(lo[taken], hi[taken])) {
        if (!full_velocity_released) {
            release_full_velocity();
            released = true;
        }
    } else {
        released = full_velocity_released || released;
        RESTORE_FULL_ORDER_OPERATORS();
    }
    // What the releases and builds freed goes back to the system.
    if (released) core::release_free_memory();
    for (int order = 1; order <= 2; ++order)
        if (lo[order] <= hi[order]) provide_order(order, lo[order], hi[order]);
}

bool HAS_LOWER_ORDER_OPERATORS(int K) {
    for (int order = 1; order <= 2; ++order)
        if (!store_current(order, K, K)) return false;
    return true;
}

bool ITERATE_LOWER_ORDERS = true;

bool LOWER_ORDERS_BY_ITERATION() {
    return ITERATE_LOWER_ORDERS && (symmetry_rows::NUM_OBLIQUE == 0 || symmetry_rows::CORRECT_AFTER_SOLVES);
}

void HELMHOLTZ_DIAGONAL_CHANGE(int VAR, int ORDER, int K, const core::Array<int, 1>& BMAP, int NBNDRY,
                               core::View1<double> D) {
    const bool scalar = VAR == 4;
    const int full = full_order(VAR);
    const double lambda = scalar ? scalar_lambda(ORDER) : velocity_lambda(ORDER);
    const double lambda_full = scalar ? scalar_lambda(full) : velocity_lambda(full);
    const bool outlet = !scalar && OUTLET_FIELD(K);
    // v and w of an axisymmetric run: the radial terms with the mass.
    const bool radial = parameters::AXISYMMETRIC && (VAR == 2 || VAR == 3);
    const double m = MODE_FREQS(K);
    const int nb = mesh::NB, ni = mesh::NI, nperel = mesh::NPEREL;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int ROW = 1; ROW <= nperel; ++ROW) {
            double t = 0.0, t_full = 0.0;
            if (scalar) {
                t = scalar_mass_term(lambda, ROW, e);
                t_full = scalar_mass_term(lambda_full, ROW, e);
            } else {
                if (radial) {
                    // (No term on the axis rows, at either order.)
                    if (!radial_term(VAR == 2, m, lambda, ROW, e, ROW <= nb, t)) continue;
                    radial_term(VAR == 2, m, lambda_full, ROW, e, ROW <= nb, t_full);
                } else {
                    t = velocity_mass_term(lambda, ROW, e);
                    t_full = velocity_mass_term(lambda_full, ROW, e);
                }
                if (outlet && ROW <= nb) {
                    t += outlet_term(lambda, ROW, e);
                    t_full += outlet_term(lambda_full, ROW, e);
                }
            }
            const long g = ROW <= nb ? BMAP(static_cast<long>(e - 1) * nb + ROW)
                                     : NBNDRY + static_cast<long>(e - 1) * ni + (ROW - nb);
            D(g) += t - t_full;
        }
}

bool HOLDS_LOWER_ORDER_OPERATORS(int ORDER) { return ORDER >= 1 && ORDER <= 2 && STORE[ORDER].built; }

void RELEASE_LOWER_ORDER_OPERATORS() {
    for (int order = 1; order <= 2; ++order) release_order(order);
    // (Called as INIT and the rebuild of the operators make every operator
    // anew: the released full-order ones among them.)
    full_velocity_released = false;
}

} // namespace element
