// Matrix-free Poisson and Helmholtz operators of hexahedral meshes: every
// element applied by sum factorisation on its geometric factors (no element
// matrices), gathered and scattered through a variable's numbering, and the
// low-order-refined matrix (trilinear elements on each hexahedron's sub-grid
// of nodes) that preconditions their solves.
//
// Tensor order: node (p, q, r) of an element (ELEM_NUM_MAP) stands at tensor
// position t = (q-1) + N (p-1) + N^2 (r-1), so that the first tensor index
// runs along xi1, the second along xi2, the third along xi3.
//
// The element operator is the one the assembled element matrices hold,
//   A_e = sum_b D_b^T diag(WE) D_b + h diag(WE) (+ the outlet diagonal),
// with D_b = sum_a diag(Za_Db) D_xi_a, applied as
//   y = sum_a D_xi_a^T (sum_c G_ac (D_xi_c u)) + h WE u,
// G_ac = WE sum_b Za_Db Zc_Db at every node (six symmetric factors).
#pragma once

#include <omp.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "platform/krylov.hpp"

namespace hex_operator {

// The geometric factors of every element in tensor order.  An element whose
// mapping derivatives and Jacobian are the same at all its nodes to within
// rounding (a parallelepiped: the boxes of channel and cavity meshes) keeps
// only their means, seven doubles: G_ac = WE S_ac and WE = w_i w_j w_k J at
// every node, with S_ac = sum_b Za_Db Zc_Db; every other element keeps
// seven blocks of N^3 values, G11, G12, G13, G22, G23, G33 and WE.
struct HexFactors {
    int n = 0;       // nodes per element side
    int nelem = 0;
    std::vector<double> d;       // DIJ(i, m) at d[(i-1) + n (m-1)]
    std::vector<double> factors;  // 7 n^3 per element stored in full, in element order
    std::vector<double> constants;  // per constant element S11, S12, S13, S22, S23, S33, J
    std::vector<double> wref;       // w_i w_j w_k in tensor order
    std::vector<int> slot;          // per element: block k >= 0 of factors, or -1-k of constants
    std::vector<int> local_of;    // local node of tensor position t (1-based)
    // The quadrature of a line: its weights w_i and its stiffness K = D^T
    // diag(w) D, K(i, m) at line_stiffness[i + n m] (set_line_tables).  A
    // constant element whose S_ac vanish off the diagonal (a box whose edges
    // meet at right angles, in any orientation: S12 = S13 = S23 = 0 exactly)
    // is applied through them, one pass a direction; without them, by the
    // general kernel.
    std::vector<double> line_weights;
    std::vector<double> line_stiffness;
    long nodes_per_element() const { return static_cast<long>(n) * n * n; }
    bool constant(int e) const { return slot[static_cast<std::size_t>(e - 1)] < 0; }
    // The element's seven constants (constant elements only).
    const double* element_constants(int e) const {
        return constants.data() + static_cast<std::size_t>(-1 - slot[static_cast<std::size_t>(e - 1)]) * 7;
    }
    // A constant element whose S_ac vanish off the diagonal, applied through
    // the line tables where they are set.
    bool right_angled(int e) const {
        if (!constant(e)) return false;
        const double* c = element_constants(e);
        return c[1] == 0.0 && c[2] == 0.0 && c[4] == 0.0;
    }
    // The element's seven blocks: where they are stored, or written out into
    // `scratch` (7 n^3 values) for a constant element.
    const double* element(int e, double* scratch) const;
    long full_elements() const { return static_cast<long>(factors.size() / (7 * static_cast<std::size_t>(nodes_per_element()))); }
    std::size_t bytes() const {
        return (factors.size() + constants.size() + wref.size() + d.size() + line_weights.size() +
                line_stiffness.size()) * sizeof(double) +
               (slot.size() + local_of.size()) * sizeof(int);
    }
};

// Sets the line tables of f (n weights w, of the differentiation matrix f.d).
void set_line_tables(HexFactors& f, const double* w);

// Test seam: builds every element's factors in full (no constant elements)
// while set, so that both forms can be compared on one mesh.
void set_full_factors(bool full);

// Builds the factors from the run's mesh: N, NELEM, ELEM_NUM_MAP, DIJ, the
// inverse mapping derivatives Z1D1 .. Z3D3 and element::WE.
HexFactors make_hex_factors();

// One element: y := A_e u with the Helmholtz constant h (0 for the
// Laplacian), u and y in tensor order (n^3 values each, not overlapping).
void apply_element(const HexFactors& f, int e, double h, const double* u, double* y);
// The diagonal of A_e in tensor order.
void element_diagonal(const HexFactors& f, int e, double h, double* diag);

// Across processes: the values of the dofs that elements of several
// processes hold, each process's sum over its own elements, made whole (the
// sum over the processes).  Fixed rows are left as they are unless
// `fixed_rows_too`.
struct SharedSum {
    virtual ~SharedSum() = default;
    virtual void sum(double* values, bool fixed_rows_too) const = 0;
};

// How the element results of a product reach the dofs on a team of a given
// size: each thread takes one contiguous block of elements and adds its
// results straight into the dofs no other block touches; the dofs that two
// blocks share take their element results through `values` and are summed
// after the element pass.  Either way each dof sums its element nodes in
// ascending element and position order from zero, so a product has the
// same bits on every team.
struct ScatterPlan {
    int team = 1;
    std::vector<int> first;        // team + 1: the blocks' first elements (0-based)
    std::vector<int> elem_start;   // nelem + 1: each element's entries in shared_t, shared_slot
    std::vector<int> shared_t;     // tensor position of a shared entry (ascending in its element)
    std::vector<int> shared_slot;  // its place in values
    std::vector<int> dof_list;     // the shared dofs (0-based, ascending)
    std::vector<int> dof_start;    // their slots: dof_start[j] .. dof_start[j+1]
    mutable std::vector<double> values;
};

// A variable's numbering in tensor order and the rows the operator holds
// fixed: the Dirichlet block NMH+1..NBNDRY and any others (the normal
// components of symmetry planes).
struct HexNumbering {
    long number = 0;          // degrees of freedom
    int nmh = 0, nbndry = 0;  // free boundary dofs 1..nmh, Dirichlet nmh+1..nbndry
    long m = 0;               // nodes per element
    std::vector<int> dof;     // per element m dofs (1-based) in tensor order
    std::vector<unsigned char> fixed;  // per dof (0-based): held, not solved for
    // Across processes (the elements of this process only): the sum over the
    // processes that every product and element-block preconditioner ends
    // with, and per dof its element nodes over all processes (null and
    // empty in one process).
    const SharedSum* shared = nullptr;
    std::vector<int> occurrences;
    int nelem() const { return m > 0 ? static_cast<int>(dof.size() / static_cast<std::size_t>(m)) : 0; }
    // The plan of a team of `team` threads (made on first use; products on
    // one numbering run one at a time).
    const ScatterPlan& plan(int team) const;
    // Element nodes per dof.
    std::vector<int> counts() const;
    std::size_t bytes() const;

private:
    mutable std::vector<std::shared_ptr<const ScatterPlan>> plans_;
};

// From GLOBAL_NUMBER_I (local node, element) of one variable.
HexNumbering make_hex_numbering(const HexFactors& f, const int* global_number, long number, int nmh, int nbndry);

// The assembled product over a numbering: y := sum over elements of the
// element vectors element(e, ye) (1-based e, ye m values in tensor order)
// at their dofs, then finish(d) for every dof d (0-based) with the sums in
// y; one pass over the elements on a team of `team` threads, the sums in
// the order ScatterPlan keeps.
template <class Element, class Finish>
void assemble(const HexNumbering& num, int team, double* y, Element&& element, Finish&& finish) {
    const long m = num.m;
    const long number = num.number;
    const int* dof = num.dof.data();
    const ScatterPlan* plan = nullptr;
#pragma omp parallel num_threads(team) if (team > 1)
    {
#pragma omp single
        plan = &num.plan(omp_get_num_threads());
        thread_local std::vector<double> buffer;
        if (buffer.size() < static_cast<std::size_t>(m)) buffer.resize(static_cast<std::size_t>(m));
        double* ye = buffer.data();
#pragma omp for schedule(static)
        for (long d = 0; d < number; ++d) y[d] = 0.0;
        const int k = omp_get_thread_num();
        const int* st = plan->shared_t.data();
        const int* slot = plan->shared_slot.data();
        double* values = plan->values.data();
        for (int e0 = plan->first[static_cast<std::size_t>(k)]; e0 < plan->first[static_cast<std::size_t>(k) + 1]; ++e0) {
            element(e0 + 1, ye);
            const int* ed = dof + static_cast<std::size_t>(e0) * static_cast<std::size_t>(m);
            int i = plan->elem_start[static_cast<std::size_t>(e0)];
            const int iend = plan->elem_start[static_cast<std::size_t>(e0) + 1];
            if (i == iend) {
                for (long t = 0; t < m; ++t) y[ed[t] - 1] += ye[t];
                continue;
            }
            long next = st[i];
            for (long t = 0; t < m; ++t) {
                if (t == next) {
                    values[slot[i]] = ye[t];
                    next = ++i < iend ? st[i] : m;
                } else {
                    y[ed[t] - 1] += ye[t];
                }
            }
        }
#pragma omp barrier
        const long shared = static_cast<long>(plan->dof_list.size());
#pragma omp for schedule(static)
        for (long j = 0; j < shared; ++j) {
            double s = 0.0;
            for (int q = plan->dof_start[static_cast<std::size_t>(j)]; q < plan->dof_start[static_cast<std::size_t>(j) + 1]; ++q)
                s += values[q];
            y[plan->dof_list[static_cast<std::size_t>(j)]] = s;
        }
#pragma omp for schedule(static)
        for (long d = 0; d < number; ++d) finish(d);
    }
}

// The assembled operator on a variable's numbering: free rows A x (the fixed
// entries of x read as zero), fixed rows x itself, so the operator is
// symmetric positive (semi)definite on the whole vector.  An optional
// per-dof diagonal `extra` (the outlet term) is added on free rows.  Each
// element is gathered, applied and scattered in one pass (assemble), with
// the same bits on every team.  `element_values` is not needed any more
// (the products keep no element results) and is ignored.
class HexSystem final : public krylov::LinearOperator {
public:
    HexSystem(const HexFactors& f, const HexNumbering& num, double h, const std::vector<double>* extra = nullptr,
              std::vector<double>* element_values = nullptr);
    long size() const override { return num_.number; }
    void apply(const double* x, double* y) const override;
    // A x without the fixed rows' identity: the assembled product over every
    // row with the fixed entries of x as given (for the Dirichlet part of a
    // right-hand side).
    void apply_full(const double* x, double* y) const;
    // The operator's diagonal (1 on fixed rows).
    std::vector<double> diagonal() const;
    void set_constant(double h) { h_ = h; }
    double constant() const { return h_; }

private:
    void product(const double* x, double* y, bool mask) const;
    const HexFactors& f_;
    const HexNumbering& num_;
    double h_;
    const std::vector<double>* extra_;
};

// The low-order-refined matrix of a variable: trilinear elements on the
// (N-1)^3 cells of every hexahedron's nodes (coordinates LOCAL_X, LOCAL_Y,
// LOCAL_Z), stiffness by 2x2x2 Gauss points plus h times the lumped cell
// mass, assembled over the numbering; fixed rows are identity rows, with
// their couplings dropped.  Rows hold both triangles.  The seven-point form
// couples each node with its neighbours along the three grid lines only
// (the stiffness of each direction with the mass of the other two lumped,
// from the metric at each cell's centre): the same on a brick to within a
// constant factor of the spectrum, and a matrix that multigrid coarsens far
// better than the 27-point one.
// With `mesh_elements` the factors' element e is mesh element
// (*mesh_elements)[e - 1] (its corners' coordinates); a row is whole where
// every element that holds its dof is among them.
krylov::CsrMatrix lor_matrix(const HexFactors& f, const HexNumbering& num, double h, bool seven_point = true,
                             const std::vector<int>* mesh_elements = nullptr);
// Bytes of that matrix for the numbering (27 entries a row at most).
std::size_t lor_matrix_bytes(long number);

}  // namespace hex_operator
