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

#include <cstddef>
#include <vector>

#include "platform/krylov.hpp"

namespace hex_operator {

// The geometric factors of every element in tensor order: per element seven
// blocks of N^3 values, G11, G12, G13, G22, G23, G33 and WE.
struct HexFactors {
    int n = 0;       // nodes per element side
    int nelem = 0;
    std::vector<double> d;       // DIJ(i, m) at d[(i-1) + n (m-1)]
    std::vector<double> factors;  // 7 n^3 per element
    std::vector<int> local_of;    // local node of tensor position t (1-based)
    long nodes_per_element() const { return static_cast<long>(n) * n * n; }
    const double* element(int e) const {
        return factors.data() + static_cast<std::size_t>(e - 1) * 7 * static_cast<std::size_t>(nodes_per_element());
    }
    std::size_t bytes() const {
        return factors.size() * sizeof(double) + d.size() * sizeof(double) + local_of.size() * sizeof(int);
    }
};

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

// A variable's numbering in tensor order with, for each degree of freedom,
// its element nodes (in ascending element and position), and the rows the
// operator holds fixed: the Dirichlet block NMH+1..NBNDRY and any others
// (the normal components of symmetry planes).
struct HexNumbering {
    long number = 0;          // degrees of freedom
    int nmh = 0, nbndry = 0;  // free boundary dofs 1..nmh, Dirichlet nmh+1..nbndry
    std::vector<int> dof;     // per element n^3 dofs (1-based) in tensor order
    std::vector<long> occ_start;  // number + 1
    std::vector<long> occ;        // element-node positions (e-1) n^3 + t
    std::vector<unsigned char> fixed;  // per dof (0-based): held, not solved for
    // Across processes (the elements of this process only): the sum over the
    // processes that every product and element-block preconditioner ends
    // with, and per dof its element nodes over all processes (null and
    // empty in one process).
    const SharedSum* shared = nullptr;
    std::vector<int> occurrences;
    std::size_t bytes() const {
        return dof.size() * sizeof(int) + occ_start.size() * sizeof(long) + occ.size() * sizeof(long) +
               fixed.size();
    }
};

// From GLOBAL_NUMBER_I (local node, element) of one variable.
HexNumbering make_hex_numbering(const HexFactors& f, const int* global_number, long number, int nmh, int nbndry);

// The assembled operator on a variable's numbering: free rows A x (the fixed
// entries of x read as zero), fixed rows x itself, so the operator is
// symmetric positive (semi)definite on the whole vector.  An optional
// per-dof diagonal `extra` (the outlet term) is added on free rows.  The
// element loop runs on a team; each dof sums its element nodes in a fixed
// order, so the result has the same bits on every team.  The element
// results go to `element_values` (at least NELEM n^3 entries), which systems
// applied one at a time may share; without it the system keeps its own.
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
    mutable std::vector<double> own_values_;
    std::vector<double>* values_;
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
krylov::CsrMatrix lor_matrix(const HexFactors& f, const HexNumbering& num, double h, bool seven_point = true);
// Bytes of that matrix for the numbering (27 entries a row at most).
std::size_t lor_matrix_bytes(long number);

}  // namespace hex_operator
