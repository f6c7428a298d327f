// The operator setup sequence of INIT and the per-field global boundary
// systems: their store, the parallel assembly and factorisation over fields.
#include "operators/element_setup.hpp"
#include "operators/element_outlet.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element_orders.hpp"
#include "operators/glbl_bndry_matrix_assembly.hpp"
#include "operators/level_parts.hpp"
#include "operators/hex_solve.hpp"
#include "platform/mpi_processes.hpp"
#include "operators/spatial_derivs.hpp"
#include "operators/symmetry_rows.hpp"
#include "platform/sparse_direct.hpp"

namespace element {

core::Array<mat_ops::CSR_MATRIX, 1> LHH_FIELDS_P, LHD_FIELDS_P;
core::Array<mat_ops::CSR_MATRIX, 1> HHH_FIELDS_U, HHD_FIELDS_U, HHH_FIELDS_V, HHD_FIELDS_V, HHH_FIELDS_W,
    HHD_FIELDS_W, HHH_FIELDS_S, HHD_FIELDS_S;
core::Array<mat_ops::SOLVER_HANDLE, 1> HANDLE_LHH_FIELDS_P, HANDLE_HHH_FIELDS_U, HANDLE_HHH_FIELDS_V,
    HANDLE_HHH_FIELDS_W, HANDLE_HHH_FIELDS_S;

bool V_JOINS_U = false, W_JOINS_U = false;
bool V_SHARES_U_BLOCKS = false, W_SHARES_U_BLOCKS = false;
namespace {
// Per built field, from FIELDS_STARTINDEX on.
std::vector<unsigned char> v_joins_u_fields, w_joins_u_fields;
} // namespace

namespace {

// Field range and the w switch, by the rule MAKE_LE applies as well.
void set_field_range() {
    using namespace parameters;
    ISNEEDWVEL = mesh::NDIM == 3 || PERT_ACTIVE || FOURIER_ACTIVE || WVEL_ACTIVE;
    FIELDS_STARTINDEX = 0;
    NFIELDS_REDUCED = 0;
    if (PERT_ACTIVE) NFIELDS_REDUCED = NPERT;
    if (FOURIER_ACTIVE) own_fourier_fields(FIELDS_STARTINDEX, NFIELDS_REDUCED);
}

// Releases the solver's storage of every prepared handle of the array.
void release_factorisations(core::Array<mat_ops::SOLVER_HANDLE, 1>& handles) {
    if (!handles.is_allocated()) return;
    for (long k = handles.lbound(1); k <= handles.ubound(1); ++k) {
        mat_ops::SOLVER_HANDLE& h = handles(k);
        if (!h.IPARM.is_allocated()) continue;
        int perm = 0, error = 0;
        const int phase = sparse_direct::PHASE_RELEASE;
        double placeholder = 0.0;
        sparse_direct::solver_entry(h.PT.data(), h.MAXFCT, h.MNUM, h.MTYPE, phase, h.N, nullptr, nullptr, nullptr,
                                    &perm, h.NRHS, h.IPARM.data(), h.MSGLVL, &placeholder, &placeholder, error);
        h.IPARM.deallocate();
        h.PT.deallocate();
    }
}

// One operator's three per-field arrays, released and made anew: empty
// matrices of no rows and handles holding no factorisation.
void remake(core::Array<mat_ops::CSR_MATRIX, 1>& free_free, core::Array<mat_ops::CSR_MATRIX, 1>& free_dirichlet,
            core::Array<mat_ops::SOLVER_HANDLE, 1>& handles) {
    release_factorisations(handles);
    free_free.deallocate();
    free_dirichlet.deallocate();
    handles.deallocate();
    const core::Dim fields(FIELDS_STARTINDEX, NFIELDS_REDUCED);
    free_free.allocate(fields);
    free_dirichlet.allocate(fields);
    handles.allocate(fields);
    for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k) {
        mat_ops::INIT_CSR(free_free(k), 0);
        mat_ops::INIT_CSR(free_dirichlet(k), 0);
    }
}

} // namespace

void make_global_matrix_store() {
    remake(LHH_FIELDS_P, LHD_FIELDS_P, HANDLE_LHH_FIELDS_P);
    remake(HHH_FIELDS_U, HHD_FIELDS_U, HANDLE_HHH_FIELDS_U);
    remake(HHH_FIELDS_V, HHD_FIELDS_V, HANDLE_HHH_FIELDS_V);
    if (ISNEEDWVEL) remake(HHH_FIELDS_W, HHD_FIELDS_W, HANDLE_HHH_FIELDS_W);
    if (parameters::SCALAR_ACTIVE) remake(HHH_FIELDS_S, HHD_FIELDS_S, HANDLE_HHH_FIELDS_S);
}

namespace {
int matrix_rows(const mat_ops::CSR_MATRIX& m) {
    return m.ROWINDEX.is_allocated() ? static_cast<int>(m.ROWINDEX.size()) - 1 : 0;
}
} // namespace

void assemble_and_factorise_fields() {
    namespace ga = glbl_bndry_matrix_assembly;
    core::out_line("     Building and factorising global Schur complement matrices...");
    const int first = FIELDS_STARTINDEX, last = NFIELDS_REDUCED;
    const bool need_w = ISNEEDWVEL;
    const bool scalar = parameters::SCALAR_ACTIVE;
    symmetry_rows::MAKE_SYMMETRY_ROWS();
    // One thread per field at most: a thread without a field would only wait
    // at the end of the loop, and with a single field the loop runs on the
    // calling thread alone.  The solver libraries run single-threaded inside.
    const int team = std::max(1, std::min(core::team_limit(), last - first + 1));
    // With a single field each operator's element blocks have no reader left
    // once its matrices are assembled: they go at once, before the
    // factorisations that need the most memory.
    const bool single = first == last;
    // v and w assemble from u's element blocks where they share them; u's
    // then go (single field) after their last reader.
    const bool v_shares = V_SHARES_U_BLOCKS, w_shares = need_w && W_SHARES_U_BLOCKS;
    const core::Array<double, 4>& v_blocks = v_shares ? HE_B_FIELDS_U : HE_B_FIELDS_V;
    const core::Array<double, 4>& w_blocks = w_shares ? HE_B_FIELDS_U : HE_B_FIELDS_W;
    auto build_field = [&](int k) {
        core::out_line("       Field " + std::to_string(k) + " matrices assembled on thread " +
                       std::to_string(omp_get_thread_num()) + ".");
        const double freq = MODE_FREQS(k);
        ga::GLOBAL_LAPLACIAN_SCHUR_COMPL(LHH_FIELDS_P(k), LHD_FIELDS_P(k), field_slice(LE_B_FIELDS_P, k),
                                         mesh::NBNDRY_P, NMH_FIELDS_P(k), NMD_FIELDS_P(k), freq);
        if (single) LE_B_FIELDS_P.deallocate();
        const std::vector<int> groups_p = ORDERING_GROUPS(mesh::BMAP_P, matrix_rows(LHH_FIELDS_P(k)));
        // A mesh of parts that share no node: each closed part's level (the
        // real solves of planar and hexahedral runs).
        std::shared_ptr<const mat_ops::LEVEL_PARTS> levels;
        if (!parameters::FOURIER_ACTIVE && ga::IS_BORDERED_PRESSURE(0, freq) && mesh::BMAP_P.is_allocated())
            levels = level_parts::FIND_LEVEL_PARTS(std::span<const int>(mesh::BMAP_P.data(), mesh::BMAP_P.size()),
                                                   mesh::NELEM, mesh::NB, NMH_FIELDS_P(k), mesh::NBNDRY_P,
                                                   ga::IS_BORDERED_PRESSURE(NMD_FIELDS_P(k), freq));
        if (levels) level_parts::PIN_LEVEL_PARTS(LHH_FIELDS_P(k), *levels);
        factorise_system(HANDLE_LHH_FIELDS_P(k), LHH_FIELDS_P(k), !ga::IS_BORDERED_PRESSURE(NMD_FIELDS_P(k), freq),
                         &groups_p);
        HANDLE_LHH_FIELDS_P(k).LEVELS = levels;
        RELEASE_FACTORISED_VALUES(LHH_FIELDS_P, HANDLE_LHH_FIELDS_P, k);
        // The velocity matrices are all assembled before u's factorisation,
        // so that with a single field the element blocks are gone by then.
        ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(HHH_FIELDS_U(k), HHD_FIELDS_U(k), field_slice(HE_B_FIELDS_U, k),
                                              mesh::NBNDRY_U, NMH_FIELDS_U(k), NMD_FIELDS_U(k));
        if (single && !v_shares && !w_shares) HE_B_FIELDS_U.deallocate();
        symmetry_rows::HOLD_SYMMETRY_ROWS(HHH_FIELDS_U(k), 1, NMH_FIELDS_U(k), k);
        // v's and w's assembly lines are printed where they were when each
        // was assembled after u's factorisation.
        std::vector<std::string> v_lines, w_lines;
        {
            const ga::HeldReports held(v_lines);
            ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_V(HHH_FIELDS_V(k), HHD_FIELDS_V(k), field_slice(v_blocks, k),
                                                  mesh::NBNDRY_V, NMH_FIELDS_V(k), NMD_FIELDS_V(k));
        }
        if (single && !w_shares) HE_B_FIELDS_U.deallocate();
        if (single) HE_B_FIELDS_V.deallocate();
        symmetry_rows::HOLD_SYMMETRY_ROWS(HHH_FIELDS_V(k), 2, NMH_FIELDS_V(k), k);
        if (need_w) {
            {
                const ga::HeldReports held(w_lines);
                ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_W(HHH_FIELDS_W(k), HHD_FIELDS_W(k), field_slice(w_blocks, k),
                                                      mesh::NBNDRY_W, NMH_FIELDS_W(k), NMD_FIELDS_W(k));
            }
            if (single) {
                HE_B_FIELDS_U.deallocate();
                HE_B_FIELDS_W.deallocate();
            }
            symmetry_rows::HOLD_SYMMETRY_ROWS(HHH_FIELDS_W(k), 3, NMH_FIELDS_W(k), k);
        }
        // v's and w's matrices equal u's whenever their boundary conditions
        // do: one factorisation then serves them all.
        const std::vector<int> groups_u = ORDERING_GROUPS(mesh::BMAP_U, matrix_rows(HHH_FIELDS_U(k)));
        const std::vector<int> groups_v = ORDERING_GROUPS(mesh::BMAP_V, matrix_rows(HHH_FIELDS_V(k)));
        const std::vector<int> groups_w =
            need_w ? ORDERING_GROUPS(mesh::BMAP_W, matrix_rows(HHH_FIELDS_W(k))) : std::vector<int>{};
        const SharingSystem v_system{&HANDLE_HHH_FIELDS_V(k), &HHH_FIELDS_V(k), &v_lines, &groups_v};
        if (need_w)
            FACTORISE_SHARING_U(HANDLE_HHH_FIELDS_U(k), HHH_FIELDS_U(k),
                                {v_system, {&HANDLE_HHH_FIELDS_W(k), &HHH_FIELDS_W(k), &w_lines, &groups_w}},
                                &groups_u);
        else
            FACTORISE_SHARING_U(HANDLE_HHH_FIELDS_U(k), HHH_FIELDS_U(k), {v_system}, &groups_u);
        if (scalar) {
            ga::GLOBAL_SCALAR_HELMHOLTZIAN_SCHUR_COMPL(HHH_FIELDS_S(k), HHD_FIELDS_S(k),
                                                       field_slice(HE_B_FIELDS_S, k), mesh::NBNDRY_S,
                                                       NMH_FIELDS_S(k), NMD_FIELDS_S(k));
            if (single) HE_B_FIELDS_S.deallocate();
            const std::vector<int> groups_s = ORDERING_GROUPS(mesh::BMAP_S, matrix_rows(HHH_FIELDS_S(k)));
            factorise_system(HANDLE_HHH_FIELDS_S(k), HHH_FIELDS_S(k), true, &groups_s);
        }
        // The field's systems are factorised (and v's and w's compared with
        // u's): what of their matrices no solve reads goes now, before the
        // next field's are made.
        RELEASE_FACTORISED_VALUES(HHH_FIELDS_U, HANDLE_HHH_FIELDS_U, k);
        RELEASE_FACTORISED_VALUES(HHH_FIELDS_V, HANDLE_HHH_FIELDS_V, k);
        if (need_w) RELEASE_FACTORISED_VALUES(HHH_FIELDS_W, HANDLE_HHH_FIELDS_W, k);
        if (scalar) RELEASE_FACTORISED_VALUES(HHH_FIELDS_S, HANDLE_HHH_FIELDS_S, k);
    };
    // A shortage of memory inside the team is carried out of it: the first
    // one is rethrown after the loop, and no field starts after it.
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
    // Several fields are analysed side by side (also on one thread, so that
    // every team gets the same orderings).
    std::optional<sparse_direct::side_by_side_analyses> side_by_side;
    if (!single) side_by_side.emplace();
    // Across processes each rank builds its own modes' fields: their lines
    // are kept and rank 0 writes every rank's in field order, as one
    // process writes them.
    const bool across_processes = processes::several();
    std::vector<std::vector<std::string>> field_lines(across_processes ? static_cast<size_t>(last - first + 1) : 0);
#pragma omp parallel for schedule(static) num_threads(team)
    for (int k = first; k <= last; ++k) {
        if (failed.load()) continue;
        try {
            if (across_processes) {
                const core::LineCapture capture(field_lines[static_cast<size_t>(k - first)]);
                build_field(k);
            } else {
                build_field(k);
            }
        } catch (const std::bad_alloc&) {
#pragma omp critical(assembly_failure)
            if (!failure) failure = std::current_exception();
            failed.store(true);
        }
    }
    if (across_processes) {
        std::string mine;
        for (const std::vector<std::string>& lines : field_lines)
            for (const std::string& line : lines) mine += line + '\n';
        const std::string all = processes::gather_text(mine);
        for (size_t at = 0; at < all.size();) {
            const size_t end = std::min(all.find('\n', at), all.size());
            core::out_line(std::string_view(all).substr(at, end - at));
            at = end + 1;
        }
    }
    if (failure) std::rethrow_exception(failure);
    symmetry_rows::MAKE_OBLIQUE_COUPLING();
}

bool RELEASE_SOLVED_MATRICES = false;
bool RELEASE_SOLVED_MATRICES_AT_INIT = false;

void RELEASE_FACTORISED_VALUES(core::Array<mat_ops::CSR_MATRIX, 1>& MATRICES,
                               core::Array<mat_ops::SOLVER_HANDLE, 1>& HANDLES, int K) {
    if (!RELEASE_SOLVED_MATRICES || !MATRICES.is_allocated() || !HANDLES.is_allocated()) return;
    if (K < MATRICES.lbound(1) || K > MATRICES.ubound(1) || K < HANDLES.lbound(1) || K > HANDLES.ubound(1)) return;
    mat_ops::SOLVER_HANDLE& h = HANDLES(K);
    if (!h.PT.is_allocated() || sparse_direct::solves_read_matrix(h.PT.data())) return;
    sparse_direct::release_matrix_copies(h.PT.data());
    MATRICES(K).VAL.deallocate();
    MATRICES(K).COL.deallocate();
}

void factorise_system(mat_ops::SOLVER_HANDLE& handle, mat_ops::CSR_MATRIX& matrix, bool pos_def,
                      const std::vector<int>* GROUPS) {
    std::optional<sparse_direct::ordering_groups> grouped;
    if (GROUPS != nullptr && !GROUPS->empty()) grouped.emplace(GROUPS->data(), static_cast<int>(GROUPS->size()));
    if (RELEASE_SOLVED_MATRICES && pos_def) mat_ops::prep_lud_csr_releasing(handle, matrix);
    else mat_ops::PREP_LUD_CSR(handle, matrix, pos_def);
}

std::vector<int> ORDERING_GROUPS(const core::Array<int, 1>& BMAP, int ROWS) {
    std::vector<int> groups;
    if (mesh::NDIM != 3 || ROWS <= 0 || !BMAP.is_allocated()) return groups;
    const int nb = mesh::NB;
    const long positions = std::min<long>(BMAP.size(), static_cast<long>(mesh::NELEM) * nb);
    // The elements of each row, in increasing order (each element lists a
    // node once).
    std::vector<int> start(static_cast<size_t>(ROWS) + 1, 0);
    for (long pos = 1; pos <= positions; ++pos)
        if (const int d = BMAP(pos); d >= 1 && d <= ROWS) ++start[static_cast<size_t>(d)];
    for (int r = 0; r < ROWS; ++r) start[static_cast<size_t>(r) + 1] += start[static_cast<size_t>(r)];
    std::vector<int> elems(static_cast<size_t>(start[static_cast<size_t>(ROWS)]));
    std::vector<int> fill(start.begin(), start.end() - 1);
    for (long pos = 1; pos <= positions; ++pos)
        if (const int d = BMAP(pos); d >= 1 && d <= ROWS)
            elems[static_cast<size_t>(fill[static_cast<size_t>(d) - 1]++)] = static_cast<int>((pos - 1) / nb);
    // Rows of equal element sets in one group, numbered in row order.
    std::vector<int> order(static_cast<size_t>(ROWS));
    for (int r = 0; r < ROWS; ++r) order[static_cast<size_t>(r)] = r;
    auto set_of = [&](int r) {
        return std::span<const int>(elems.data() + start[static_cast<size_t>(r)],
                                    static_cast<size_t>(start[static_cast<size_t>(r) + 1] - start[static_cast<size_t>(r)]));
    };
    auto less = [&](int a, int b) {
        const std::span<const int> x = set_of(a), y = set_of(b);
        if (x.empty() || y.empty()) return x.empty() == y.empty() ? a < b : !x.empty();
        if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end())) return true;
        if (std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end())) return false;
        return a < b;
    };
    std::sort(order.begin(), order.end(), less);
    std::vector<int> rep(static_cast<size_t>(ROWS));  // first row of each row's group
    for (size_t k = 0; k < order.size(); ++k) {
        const int r = order[k];
        const bool same = k > 0 && !set_of(r).empty() && std::ranges::equal(set_of(r), set_of(order[k - 1]));
        rep[static_cast<size_t>(r)] = same ? rep[static_cast<size_t>(order[k - 1])] : r;
    }
    groups.assign(static_cast<size_t>(ROWS), -1);
    int count = 0;
    std::vector<int> number(static_cast<size_t>(ROWS), -1);
    for (int r = 0; r < ROWS; ++r) {
        int& g = number[static_cast<size_t>(rep[static_cast<size_t>(r)])];
        if (g < 0) g = count++;
        groups[static_cast<size_t>(r)] = g;
    }
    return groups;
}

void FACTORISE_SHARING_U(mat_ops::SOLVER_HANDLE& HANDLE_U, mat_ops::CSR_MATRIX& HHH_U,
                         std::initializer_list<SharingSystem> OTHERS, const std::vector<int>* GROUPS_U) {
    std::vector<char> equal;
    equal.reserve(OTHERS.size());
    for (const SharingSystem& o : OTHERS) {
        equal.push_back(mat_ops::SAME_CSR(*o.MATRIX, HHH_U));
        if (equal.back() && RELEASE_SOLVED_MATRICES) {
            o.MATRIX->VAL.deallocate();
            o.MATRIX->COL.deallocate();
        }
    }
    factorise_system(HANDLE_U, HHH_U, true, GROUPS_U);
    const char* same = equal.data();
    for (const SharingSystem& o : OTHERS) {
        const bool equal_to_u = *same++ != 0;
        if (o.REPORT)
            for (const std::string& line : *o.REPORT) core::out_line(line);
        if (equal_to_u && mat_ops::SHARE_EQUAL_LUD_CSR(*o.HANDLE, *o.MATRIX, HANDLE_U)) continue;
        if (equal_to_u && !o.MATRIX->VAL.is_allocated()) {
            // (u's own went to its factorisation: nothing to copy is left.)
            if (!HHH_U.VAL.is_allocated()) throw std::bad_alloc();
            o.MATRIX->VAL.copy_from(HHH_U.VAL);
            o.MATRIX->COL.copy_from(HHH_U.COL);
        }
        factorise_system(*o.HANDLE, *o.MATRIX, true, o.GROUPS);
    }
}

void release_operator_blocks_only() {
    V_SHARES_U_BLOCKS = W_SHARES_U_BLOCKS = false;
    for (auto* a : {&LE_B_FIELDS_P, &LE_I_FIELDS_P, &LE_C_FIELDS, &LE_CT_FIELDS, &HE_B_FIELDS_U, &HE_I_FIELDS_U,
                    &HE_B_FIELDS_V, &HE_I_FIELDS_V, &HE_B_FIELDS_W, &HE_I_FIELDS_W, &HE_B_FIELDS_S, &HE_I_FIELDS_S,
                    &LC_INVLI_FIELDS_P, &LC_INVHI_FIELDS_U, &LC_INVHI_FIELDS_V, &LC_INVHI_FIELDS_W,
                    &LC_INVHI_FIELDS_S, &INVLI_LCT_FIELDS_P, &INVHI_LCT_FIELDS_U, &INVHI_LCT_FIELDS_V,
                    &INVHI_LCT_FIELDS_W, &INVHI_LCT_FIELDS_S})
        a->deallocate();
    for (auto* a : {&INVLE_I_FIELDS_P, &INVHE_I_FIELDS_U, &INVHE_I_FIELDS_V, &INVHE_I_FIELDS_W, &INVHE_I_FIELDS_S})
        a->deallocate();
}

void release_operator_blocks() {
    release_operator_blocks_only();
    // Derivatives go back to the sparse operators (made on demand where they
    // were released).
    for (auto* a : {&spatial_derivs::DX_FULL, &spatial_derivs::DY_FULL, &spatial_derivs::DZ_FULL}) a->deallocate();
    if (parameters::DERIV_METHOD == 2) parameters::DERIV_METHOD = 1;
    struct Store {
        core::Array<mat_ops::CSR_MATRIX, 1>*free_free, *free_dirichlet;
        core::Array<mat_ops::SOLVER_HANDLE, 1>* handles;
    };
    for (const Store& st : {Store{&LHH_FIELDS_P, &LHD_FIELDS_P, &HANDLE_LHH_FIELDS_P},
                            Store{&HHH_FIELDS_U, &HHD_FIELDS_U, &HANDLE_HHH_FIELDS_U},
                            Store{&HHH_FIELDS_V, &HHD_FIELDS_V, &HANDLE_HHH_FIELDS_V},
                            Store{&HHH_FIELDS_W, &HHD_FIELDS_W, &HANDLE_HHH_FIELDS_W},
                            Store{&HHH_FIELDS_S, &HHD_FIELDS_S, &HANDLE_HHH_FIELDS_S}}) {
        release_factorisations(*st.handles);
        st.handles->deallocate();
        st.free_free->deallocate();
        st.free_dirichlet->deallocate();
    }
}

double init_memory_need() {
    using namespace parameters;
    const double E = std::max(mesh::NELEM, 0);
    const double ndim = mesh::NDIM == 3 ? 3.0 : 2.0;
    const double n = N;
    const double nperel = mesh::NPEREL, nb = mesh::NB, ni = mesh::NI;
    const double nodes = E * nperel;
    // The field range and the operators, by the rules of the set-up.
    double fields = 1.0;
    if (PERT_ACTIVE) fields = static_cast<double>(NPERT) + 1.0;
    if (FOURIER_ACTIVE) fields = static_cast<double>(NPLANES / 2) + 1.0;
    fields = std::max(fields, 1.0);
    const bool with_w = mesh::NDIM == 3 || PERT_ACTIVE || FOURIER_ACTIVE || WVEL_ACTIVE;
    const double ops = 3.0 + (with_w ? 1.0 : 0.0) + (SCALAR_ACTIVE ? 1.0 : 0.0);
    constexpr double D = sizeof(double), I = sizeof(int);

    // Sparse derivative operators, one per direction and element (held for
    // the timing trial at least).
    const double per_row = ndim * (n - 1.0) + 1.0;
    const double derivs = E * ndim * (nperel * per_row * (D + I) + (nperel + 1.0) * I);
    // Their timing: dense copies of at least one element, and the trial vectors.
    const double dense_element = D * ndim * nperel * nperel;
    const double dense_group = std::max(dense_element, std::min(spatial_derivs::DENSE_TRIAL_BYTES, E * dense_element));
    const double trial = dense_group + (ndim + 1.0) * nodes * D;
    // Element blocks per element and field, in doubles, at each stage.
    const double building = ops * (nb * nb + ni * ni) + 2.0 * nb * ni;
    const double condensing = ops * nperel * nperel + nb * ni;
    const double assembled = ops * nperel * nperel;
    const double blocks = E * fields * D;
    // Work matrices of the threads that build the element blocks.
    const double team = core::team_for(static_cast<long>(std::min(nodes, 1e18)));
    const double work = team * (2.0 + fields) * nperel * nperel * D;
    // Global matrices: the upper triangle of every element's boundary block,
    // stored with its column, and a factor of at least as many entries.  The
    // factors of hexahedral meshes fill in as the mesh grows: on boxes of E
    // hexahedra at N 5 they held 1.65, 3.0, 4.0 and 5.5 times the matrix's
    // entries at E = 64, 216, 512 and 1000 (3.2 at 216 and N 7), about
    // 0.55 E^(1/3); 0.6 E^(1/3) leaves room for the factorisation's own work
    // space (the dense fronts of its top separators).  The whole INITs of
    // those boxes took 28, 159, 441 and 1074 MB of address space (on one
    // thread, the BLAS buffers aside) against estimates of 75, 292, 787 and
    // 1720 MB: their v and w systems share u's factor, where systems of
    // other conditions each take one of their own.
    const double fill = mesh::NDIM == 3 ? std::max(1.0, 0.6 * std::cbrt(E)) : 1.0;
    const double global = fields * ops * E * nb * (nb + 1.0) / 2.0 * (D + I + D * fill);

    DERIVATIVE_MEMORY_NEED = derivs + trial;
    return derivs + std::max({trial, blocks * building + work, blocks * condensing, blocks * assembled + global});
}

double DERIVATIVE_MEMORY_NEED = 0.0;

void MAKE_INV_MATRICES() {
    // The teams of the set-up leave the cores that other processes keep busy.
    core::follow_machine_load();
    core::tell_team_change();
    // The operators of lower time orders follow the ones built here.
    RELEASE_LOWER_ORDER_OPERATORS();
    RELEASE_SOLVED_MATRICES_AT_INIT = RELEASE_SOLVED_MATRICES;
    V_SHARES_U_BLOCKS = W_SHARES_U_BLOCKS = false;
    set_field_range();
    MAKE_WE();
    assemble_inverse_mass();
    core::out_line("     Assembling spatial derivative matrices...");
    if (hex_solve::BUILD_ITERATIVE) {
        // The matrix-free path stores no derivative operators at all.
        spatial_derivs::MAKE_SUM_FACTORISED_DERIVS();
    } else {
        spatial_derivs::MAKE_SPATIAL_DERIVS();
        // Where no step reads the stored derivative operators they go
        // before the element matrices are made: those take each element's
        // operators as they are needed.
        spatial_derivs::COMPACT_SPARSE_OPERATORS();
    }
    core::out_line("     Building global Laplacian and Helmholtzian matrices for inversion...");
    MAKE_OUTLET_WEIGHTS();
    if (hex_solve::BUILD_ITERATIVE) {
        // The matrix-free path: no element blocks and no factors.
        release_operator_blocks_only();
        SET_UP_FIELD_COUNTS();
        make_global_matrix_store();
        symmetry_rows::MAKE_SYMMETRY_ROWS();
        decide_joint_velocity_solves();
        hex_solve::BUILD();
        core::out_line("     Matrix factorisation phase complete.");
        return;
    }
    hex_solve::RELEASE();
    // Element by element where the run's forms allow it, so that only the
    // Schur complements and the blocks the solves read exist at once.
    bool as_built = false;
    {
        // In planar runs v and w read u's element blocks from the start:
        // no copies of them are built and condensed.
        const SharedPlanarVelocityBlocks shared;
        as_built = condense_as_built();
        if (!as_built) MAKE_LE();
    }
    if (!as_built) {
        core::out_line("       Inverting elemental interior-interior matrices...");
        if (mesh::HAS_INNER_NODES) {
            invert_interior_blocks();
            form_condensation_products();
            form_schur_complements();
            form_recovery_products();
        }
    }
    make_global_matrix_store();
    assemble_and_factorise_fields();
    release_boundary_blocks();
    if (mesh::NI == 0) provide_empty_products();
    decide_joint_velocity_solves();
    share_equal_velocity_blocks();
    if (as_built) report_interior_forms();
    else form_tensor_forms();
    core::out_line("     Matrix factorisation phase complete.");
}

namespace {

std::span<const double> blocks_of_field(const core::Array<double, 4>& a, int k) { return field_slice(a, k); }
std::span<const double> blocks_of_field(const InteriorInverses& a, int k) { return a.field(k); }

template <class A>
bool same_slice(const A& a, const A& b, int k) {
    if (!a.is_allocated() || !b.is_allocated() || k < a.lbound(4) || k > a.ubound(4) || k < b.lbound(4) ||
        k > b.ubound(4))
        return false;
    const std::span<const double> x = blocks_of_field(a, k), y = blocks_of_field(b, k);
    return x.size() == y.size() && (x.empty() || std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0);
}

bool same_ints(const core::Array<int, 1>& a, const core::Array<int, 1>& b, long n) {
    if (n < 0 || !a.is_allocated() || !b.is_allocated() || a.size() < n || b.size() < n) return false;
    return n == 0 || std::memcmp(a.data(), b.data(), static_cast<size_t>(n) * sizeof(int)) == 0;
}

bool count_equal(const core::Array<int, 1>& a, const core::Array<int, 1>& b, int k) {
    return a.is_allocated() && b.is_allocated() && k >= a.lbound(1) && k <= a.ubound(1) && k >= b.lbound(1) &&
           k <= b.ubound(1) && a(k) == b(k);
}

} // namespace

namespace {
bool joins_at(const std::vector<unsigned char>& joins, int k) {
    const long at = static_cast<long>(k) - FIELDS_STARTINDEX;
    return at >= 0 && at < static_cast<long>(joins.size()) && joins[static_cast<size_t>(at)] != 0;
}
} // namespace

bool V_JOINS_U_AT(int k) { return joins_at(v_joins_u_fields, k); }
bool W_JOINS_U_AT(int k) { return joins_at(w_joins_u_fields, k); }

void decide_joint_velocity_solves() {
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    auto joins = [&](int k, int number, int nbndry, const core::Array<int, 1>& bmap, const core::Array<int, 1>& nmh,
                     const core::Array<int, 1>& nmd, const InteriorInverses& inv,
                     const core::Array<double, 4>& lc_inv, const core::Array<double, 4>& inv_lct) {
        return k >= FIELDS_STARTINDEX && k <= NFIELDS_REDUCED && number == mesh::NUMBER_U &&
               nbndry == mesh::NBNDRY_U && count_equal(nmh, NMH_FIELDS_U, k) && count_equal(nmd, NMD_FIELDS_U, k) &&
               same_ints(bmap, mesh::BMAP_U, nbmap) && same_slice(inv, INVHE_I_FIELDS_U, k) &&
               same_slice(lc_inv, LC_INVHI_FIELDS_U, k) && same_slice(inv_lct, INVHI_LCT_FIELDS_U, k);
    };
    auto v_joins = [&](int k) {
        const VelocityBlocks v = velocity_blocks(2);
        return joins(k, mesh::NUMBER_V, mesh::NBNDRY_V, mesh::BMAP_V, NMH_FIELDS_V, NMD_FIELDS_V, v.INVHE_I,
                     v.LC_INVHI, v.INVHI_LCT);
    };
    auto w_joins = [&](int k) {
        const VelocityBlocks w = velocity_blocks(3);
        return ISNEEDWVEL && joins(k, mesh::NUMBER_W, mesh::NBNDRY_W, mesh::BMAP_W, NMH_FIELDS_W, NMD_FIELDS_W,
                                   w.INVHE_I, w.LC_INVHI, w.INVHI_LCT);
    };
    V_JOINS_U = v_joins(0);
    W_JOINS_U = w_joins(0);
    const int fields = std::max(NFIELDS_REDUCED - FIELDS_STARTINDEX + 1, 0);
    v_joins_u_fields.assign(static_cast<size_t>(fields), 0);
    w_joins_u_fields.assign(static_cast<size_t>(fields), 0);
    for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k) {
        v_joins_u_fields[static_cast<size_t>(k - FIELDS_STARTINDEX)] = v_joins(k) ? 1 : 0;
        w_joins_u_fields[static_cast<size_t>(k - FIELDS_STARTINDEX)] = w_joins(k) ? 1 : 0;
    }
}

void share_equal_velocity_blocks() {
    auto equal_to_u = [](const InteriorInverses& inv, const core::Array<double, 4>& lc_inv,
                         const core::Array<double, 4>& inv_lct) {
        if (NFIELDS_REDUCED < FIELDS_STARTINDEX) return false;
        for (int k = FIELDS_STARTINDEX; k <= NFIELDS_REDUCED; ++k)
            if (!same_slice(inv, INVHE_I_FIELDS_U, k) || !same_slice(lc_inv, LC_INVHI_FIELDS_U, k) ||
                !same_slice(inv_lct, INVHI_LCT_FIELDS_U, k))
                return false;
        return true;
    };
    // A component that shares u's blocks from the start (MAKE_LE) keeps sharing.
    V_SHARES_U_BLOCKS = V_SHARES_U_BLOCKS || equal_to_u(INVHE_I_FIELDS_V, LC_INVHI_FIELDS_V, INVHI_LCT_FIELDS_V);
    W_SHARES_U_BLOCKS =
        ISNEEDWVEL && (W_SHARES_U_BLOCKS || equal_to_u(INVHE_I_FIELDS_W, LC_INVHI_FIELDS_W, INVHI_LCT_FIELDS_W));
    if (V_SHARES_U_BLOCKS)
        release_blocks(INVHE_I_FIELDS_V, LC_INVHI_FIELDS_V, INVHI_LCT_FIELDS_V);
    if (W_SHARES_U_BLOCKS) release_blocks(INVHE_I_FIELDS_W, LC_INVHI_FIELDS_W, INVHI_LCT_FIELDS_W);
}

VelocityBlocks velocity_blocks(int VAR) {
    if (VAR == 1 || (VAR == 2 && V_SHARES_U_BLOCKS) || (VAR == 3 && W_SHARES_U_BLOCKS))
        return {INVHE_I_FIELDS_U, LC_INVHI_FIELDS_U, INVHI_LCT_FIELDS_U};
    if (VAR == 2) return {INVHE_I_FIELDS_V, LC_INVHI_FIELDS_V, INVHI_LCT_FIELDS_V};
    return {INVHE_I_FIELDS_W, LC_INVHI_FIELDS_W, INVHI_LCT_FIELDS_W};
}

} // namespace element
