// Interior inverses of rectangular planar elements in tensor form, for the
// condensed solves (module STATIC_CONDENSATION).
//
// On an axis-parallel rectangle the interior block of a Helmholtz or Laplace
// operator is a Kronecker sum of the one-dimensional mass and stiffness
// matrices of the interior points, H = a M(x)K + b K(x)M + c M(x)M, and one
// pair of one-dimensional eigenvectors S (S^T M S = I, S^T K S diagonal)
// diagonalises all of them: H^-1 = (S(x)S) D (S(x)S)^T with D diagonal.
// Applied that way the inverse takes four products of n x n matrices per
// vector (n interior points per side) instead of the n^4 entries of the
// stored triangle, and reads n^2 entries of D instead of the triangle.
//
// An operator builds the form of its interiors at its set-up
// (BUILD_INTERIOR_TENSOR): the eigenvectors S once for the mesh's order, and
// for each element that is an axis-parallel rectangle (rectangle_element),
// whose operators are such sums, the diagonal D from its stored triangle:
// D of such a sum is 1 / (a l_b + b l_a + c) at grid point (a, b), l the
// one-dimensional eigenvalues, its three coefficients from three diagonal
// entries of (S(x)S)^-1 H^-1 (S(x)S)^-T (the corners of the grid), checked
// at the fourth (TENSOR_FOURTH_ENTRY): a triangle that misses it keeps its
// stored form.  Curved
// and other non-affine elements, and the operators of axisymmetric and
// hexahedral runs, keep the stored triangle, and so do rectangles longer
// than TENSOR_MOST_ASPECT times their width.  Only interiors of at most
// TENSOR_MOST_POINTS points a side take the form: beyond them its products
// fall short of the stored inverse's accuracy (see below).  The operator
// holds the form beside its blocks (element::InteriorInverses), and its
// solves are handed both (InverseBlocks); it keeps only the blocks the form
// does not replace, at the places the form gives (triangle_at,
// recovery_at; element::keep_read_blocks).
//
// The recovery blocks INVLE_I LC^T of such elements take the form too
// where the set-up gives them: on a rectangle each interior node couples to
// the four boundary nodes at the ends of its two grid lines only, so the
// block is H^-1 C with C four entries per interior row.  The condensation
// then forms C^T (H^-1 f) from the interior solution it has made anyway,
// and the recovery H^-1 (C u_B): no block is read for the element at all.
// C is H times the stored block at those four places (elsewhere that
// product is rounding only).
//
// The products carry the rounding of the eigenvectors' entries: S is
// Q W^-1/2 with Q orthogonal and W the interior quadrature weights, whose
// range grows with the order.  Eigenvectors made in extended precision, a
// diagonal taken from the operator itself, or the four products taken in
// extended precision leave the error where it is.  Against a solve of the
// element's interior system in extended precision, relative to the largest
// entry, the tensor form gives 0.3-6e-14 up to N = 15 and up to 6e-13 from
// N = 16 on (3e-14 to 6e-13 for the Helmholtz operators of a time step),
// the stored inverse 0.3-3e-15; Kovasznay flow on rectangles had five
// times the stored inverse's velocity error at N = 16 and a hundred times
// at N = 20 and 30, while up to N = 15 its discretisation error hides the
// difference.  Higher orders keep the stored blocks.
#pragma once

#include <memory>
#include <span>
#include <vector>

namespace static_condensation {

// The most interior points a side (N - 2) of an element in tensor form.
constexpr int TENSOR_MOST_POINTS = 13;
// The longest side a rectangle in tensor form may have, over its shorter
// side; longer ones keep their stored blocks.  The form is chosen from the
// element's shape alone, for every operator and Helmholtz constant, so that
// every run of a case takes the same forms.  Measured on plane Couette flow
// (the exact state, twenty steps at RKV 10, DT 0.01, time orders 1 to 3,
// N 10 and 14) on columns of rectangles of 1:1 to 1e5:1 lying along the
// flow and of 10:1 to 1e4:1 across it: from 64:1 on the relative error of
// the velocity is that of the stored blocks to two digits (it grows with
// the aspect, 1e-13 at 64:1 to 1e-11 at 1000:1 and 1e-8 at 1e4:1, from the
// condensed system's conditioning, whichever form the interiors take).  On
// near-square elements whose mass term dominates (a time step's Helmholtz
// operator on elements large against the viscous length) the form's error
// is 1e-14 where the stored blocks' is 1e-15: rounding, which the steps
// carry to a few 1e-12 of the fields.  The bound is the largest aspect
// measured in both directions.
constexpr double TENSOR_MOST_ASPECT = 1e4;
// The bound in force (TENSOR_MOST_ASPECT; tests may move it).
extern double tensor_most_aspect;
// How far, relative to it, the fourth corner's diagonal entry 1 / D may lie
// from the value the other three give for the element to take the form.
constexpr double TENSOR_FOURTH_ENTRY = 1e-9;

// While false the set-ups build no tensor form and every element reads its
// stored blocks (for tests that compare the two forms; true in runs).
extern bool tensor_form_allowed;

struct InteriorTensor {
    int n = 0;                            // interior points per side
    int np = 0;                           // n rounded up to four (rows of the work columns)
    std::vector<double> S;                // np x n: the eigenvectors, column by column, rows past n zero
    std::vector<double> ST;               // np x n: S transposed, the same padding
    std::vector<double> D;                // per element in the form np x n (the padding zero), at form_at np n
    std::vector<unsigned char> in_form;   // per element: 1 where it takes the tensor form
    // Per element e at e - 1: the 0-based place of its D and coupling among
    // the elements whose shape lets them take the form (in element order;
    // the build holds places for those only), -1 for the others and for any
    // that failed the form's checks.
    std::vector<int> form_at;
    long elements = 0;                    // elements in the tensor form
    int nelem = 0;                        // elements of the operator
    // The recovery blocks' form (none when no blocks were given).  Interior
    // node u n + v lies on row u and column v of the grid; each row and each
    // column has two ends on the boundary.
    int nb = 0;                           // boundary nodes per element
    std::vector<int> row_ends;            // 2n: the ends (0-based boundary nodes) of row u at 2u, 2u + 1
    std::vector<int> column_ends;         // 2n: those of column v at 2v, 2v + 1
    std::vector<double> coupling;         // per element in the form four planes n x np of C (rows past n
                                          // zero): the couplings of node u n + v to its row's ends and
                                          // to its column's, at u np + v; element e at form_at 4 n np
    std::vector<unsigned char> coupled;   // per element: 1 where the recovery block takes the form
    std::vector<int> next_read;           // per element e at e: the next element past e that reads its blocks
    std::vector<int> last_read;           //   and the last one before it (0 and NELEM + 1 for none)
    long coupled_elements = 0;
    // Where the operator keeps only the blocks its solves read (the
    // triangles of the elements outside the form, the recovery blocks of
    // those whose recovery is not coupled): per element e at e - 1 the
    // 0-based place of its block among the kept ones, -1 where none is
    // kept.  Empty: every element's block at its own place, e - 1.
    std::vector<int> triangle_at, recovery_at;
    // The place of element e's block of either kind, -1 where it is not
    // kept or e is not an element of the operator (checked in every build).
    long triangle_block(int e) const { return kept_place(triangle_at, e); }
    long recovery_block(int e) const { return kept_place(recovery_at, e); }
    // The blocks the storage handed with the form holds of each kind.
    long triangles_kept() const { return triangle_at.empty() ? nelem : nelem - elements; }
    long recoveries_kept() const { return recovery_at.empty() ? nelem : nelem - coupled_elements; }
    bool holds(int e) const { return in_form[static_cast<size_t>(e - 1)] != 0; }
    // Whether the form fits a solve of NELEM elements, NI interior and NB
    // boundary nodes each.
    bool fits(int NI, int NELEM, int NB) const {
        return n * n == NI && nelem == NELEM && (coupling.empty() || nb == NB);
    }
    bool couples(int e) const { return !coupled.empty() && coupled[static_cast<size_t>(e - 1)] != 0; }
    // The place of element e's D and coupling (e in the form).
    size_t form_place(int e) const { return static_cast<size_t>(form_at[static_cast<size_t>(e - 1)]); }

private:
    long kept_place(const std::vector<int>& at, int e) const {
        if (e < 1 || e > nelem) return -1;
        return at.empty() ? e - 1 : at[static_cast<size_t>(e - 1)];
    }
};

// Whether element e of the planar mesh is an axis-parallel rectangle: its
// nodes (LOCAL_X, LOCAL_Y) lie on the affine image of the reference grid
// with each reference direction along x or along y, to 1e-12 of its side
// in each direction.  Such an element's Laplace and Helmholtz operators have the
// Kronecker sum form above (their metric terms agree with it to rounding).
bool rectangle_element(int e);
// The longer side of such an element over its shorter, 0 for any other
// element.
double rectangle_aspect(int e);
// Whether element e's interiors take the tensor form: a rectangle_element
// of at most tensor_most_aspect.
bool tensor_form_element(int e);

// The tensor form of one operator's interiors (one field), built by the
// set-up that forms them, or null where no element takes it: INVLE_I its
// stored inverses (interior_block_size(NI, BLOCKS) entries per element, the
// symmetric form's lower triangles as store_interior_block writes them;
// BLOCKS the operator's element blocks, elements times fields), INVLI_LCT
// its recovery blocks where given (NI x NB per element).  The rectangle
// elements take the form; none where tensor_form_allowed is false, in
// axisymmetric and hexahedral runs, for interiors that are not a square
// grid of at most TENSOR_MOST_POINTS points a side, or for whole inverses.
std::unique_ptr<InteriorTensor> BUILD_INTERIOR_TENSOR(int NI, int NELEM, long BLOCKS, std::span<const double> INVLE_I,
                                                      int NB = 0, std::span<const double> INVLI_LCT = {});

// Gives the form the places of the blocks an operator keeps once it
// releases those its solves no longer read (InteriorTensor::triangle_at,
// recovery_at), in element order: with `triangles` the triangles of the
// elements outside the form, with `recoveries` the recovery blocks of those
// outside the coupled form; every block of a kind not named stays at its
// element's place.
void KEEP_READ_BLOCKS(InteriorTensor& t, bool triangles, bool recoveries);

// The work of one thread that builds elements' forms (sized on first use).
struct TensorWork {
    std::vector<double> H, probe, col, hc, t, w, d;
};

// The form of one operator's field in the making: made for NELEM elements
// of NI interior nodes with recovery blocks of NB boundary nodes each
// (NB = 0: none), then given each element's stored triangle and recovery
// block, then finished.  Inactive (it builds nothing and finishes with
// none) where no interior can take the form (see BUILD_INTERIOR_TENSOR) or
// the eigensolver fails.  Elements may be given in any order, distinct
// elements by several threads at once, each with its own work; what an
// element takes depends on its own blocks alone.  A set-up that condenses
// element by element gives each element as it is made and keeps only the
// blocks the form does not replace.
class InteriorTensorBuild {
public:
    InteriorTensorBuild(int NI, int NELEM, int NB, long BLOCKS);
    bool active() const { return table_ != nullptr; }
    // Whether the elements in the form take their recovery blocks into it
    // too (the local numbering puts the grid lines' ends on the boundary).
    bool couples_recoveries() const { return active() && !table_->coupling.empty(); }
    // Element e (a rectangle_element, else nothing) from its triangle and,
    // where the build has recovery blocks, its NI x NB recovery block.
    void element(int e, const double* triangle, const double* recovery, TensorWork& work);
    // Whether element e, given, took the form (and its recovery block with it).
    bool holds(int e) const { return active() && e >= 1 && e <= table_->nelem && table_->holds(e); }
    bool couples(int e) const { return active() && e >= 1 && e <= table_->nelem && table_->couples(e); }
    // The form of the elements built, or null where none took it.
    std::unique_ptr<InteriorTensor> finish();

private:
    std::unique_ptr<InteriorTensor> table_;
    std::vector<double> R_, RT_, lambda_;  // S^-1 = S^T M (n x n), its transpose, the eigenvalues
};

// y_k := INVLE_I_e x_k for element e in the form (t.holds(e)), k = 0..K-1,
// x_k at x + k ldx, y_k at y + k ldy (NI entries each, the interior nodes in
// their local order).  Each vector's result depends on that vector alone.
template <int K>
void tensor_interior(const InteriorTensor& t, int e, const double* x, int ldx, double* y, int ldy);

// For element e whose recovery block has the form (t.couples(e)):
// yb_k := C_e^T g_k, the condensation's product INVLI_LCT^T f_k from
// g_k = INVLE_I f_k (NI entries at g + k ldg, NB results at yb + k ldyb);
template <int K>
void tensor_condense(const InteriorTensor& t, int e, const double* g, int ldg, double* yb, int ldyb);
// y_k := y_k - INVLE_I C_e xb_k, the recovery's y_k - INVLI_LCT xb_k (NB
// entries at xb + k ldxb, NI at y + k ldy).
template <int K>
void tensor_recover(const InteriorTensor& t, int e, const double* xb, int ldxb, double* y, int ldy);

} // namespace static_condensation
