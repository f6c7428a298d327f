// Element derivatives (module SPATIAL_DERIVS): first derivatives d/dx, d/dy
// and d/dz of real and complex nodal fields element by element, derivatives
// along an element's own parametric coordinates, and the per-element
// derivative operators with the timed choice of how they are applied.
//
// Every element derivative takes the element number e (1..NELEM), the
// element's NPEREL nodal values in element-local node order (read only) and
// storage of the caller's for the NPEREL results in the same order, all of
// which are written; the result storage must not overlap the input.  The
// evaluation method is parameters::DERIV_METHOD, read once at every call:
//   1  the element's sparse operator (DX_CSR(e), DY_CSR(e), DZ_CSR(e)),
//   2  its dense copy (slice e of DX_FULL, DY_FULL, DZ_FULL),
//   3  sum factorisation along the element's lines of nodes (DDX1, DDY1,
//      DDZ1), which needs no operator.
// The three give the same derivative up to rounding.  Reference directions:
// xi1 runs along the second index of ELEM_NUM_MAP, xi2 along the first and
// xi3 along the third.
//
// The routines keep no state, take no lock and allocate nothing once a
// thread has made its first call, so any number of threads may call them at
// once; the operators and the selector change only in MAKE_SPATIAL_DERIVS.
#pragma once

#include <array>
#include <cmath>
#include <span>

#include "core/array.hpp"
#include "operators/mat_ops.hpp"

namespace spatial_derivs {

// ---- derivative operator set -----------------------------------------------------
// DX_CSR(e): the d/dx operator of element e over its local nodes, NPEREL x
// NPEREL, rows and columns numbered from 1, columns ascending within a row.
// Row i holds every column that a reference derivative matrix holds in row i
// (explicit zeros kept), so the operators of one element share one pattern.
// DZ_CSR exists on hexahedral meshes only.
//
// While no step reads them (COMPACT_SPARSE_OPERATORS) the operators are not
// stored: each call DX_CSR(e) then makes element e's operator, with the
// arithmetic of the stored one (the same bits), into storage of the calling
// thread that stays valid until the thread asks the same direction again.
class ElementOperators {
public:
    explicit ElementOperators(int direction) : direction_(direction) {}
    const mat_ops::CSR_MATRIX& operator()(int e) const;
    // Whether operators are to be had (stored, or made on demand).
    bool is_allocated() const { return stored_.is_allocated() || compact_; }
    bool is_stored() const { return stored_.is_allocated(); }

private:
    friend void build_sparse_operators();
    friend void COMPACT_SPARSE_OPERATORS();
    friend void MAKE_SUM_FACTORISED_DERIVS();
    friend void release_sparse_set(ElementOperators& set);
    int direction_;  // 1 x, 2 y, 3 z
    bool compact_ = false;
    core::Array<mat_ops::CSR_MATRIX, 1> stored_;
};
extern ElementOperators DX_CSR, DY_CSR, DZ_CSR;
// DX_FULL(i, j, e): the same operators in dense form, element e a contiguous
// NPEREL x NPEREL block stored column by column, 0 off the sparse pattern.
// They exist after MAKE_SPATIAL_DERIVS exactly when DERIV_METHOD is 2.
extern core::Array<double, 3> DX_FULL, DY_FULL, DZ_FULL;

// ---- derivatives of real fields ----------------------------------------------------
void DDX_REAL(int e, std::span<const double> A, std::span<double> result);
void DDY_REAL(int e, std::span<const double> A, std::span<double> result);
// d/dx and d/dy of one real field at once: the values of DDX_REAL and
// DDY_REAL, bit for bit, under the same conditions (dx and dy overlap
// neither A nor each other).  With the sum-factorised method on a
// quadrilateral mesh both come from one pass of the parametric kernels.
void gradient_real(int e, std::span<const double> A, std::span<double> dx, std::span<double> dy);
// The derivatives of several fields of one planar element at once, each
// field an element array a or the product of two (a(k) b(k) at every node;
// b empty: a alone), with the spans of its x and y derivatives (empty: not
// wanted; no result overlaps a factor or another result).  The values of
// DDX_REAL and DDY_REAL on each field, bit for bit, under the same
// conditions.  With the sum-factorised kernels on four lanes each distinct
// factor (at most three) is laid out once, the products are formed on the
// layout, and all results of up to six fields come from one pass over the
// element's nodes that reads every metric term once.
struct PlanarField {
    std::span<const double> a, b;
    std::span<double> dx, dy;
};
void derivatives_2d(int e, std::span<const PlanarField> fields);
// d/dx, d/dy and d/dz of one real field at once: the values of DDX_REAL,
// DDY_REAL and DDZ, bit for bit (dx, dy and dz overlap neither A nor each
// other).  With the sum-factorised method on a hexahedral mesh all three
// come from one pass of the parametric kernels.
void gradient_real_3d(int e, std::span<const double> A, std::span<double> dx, std::span<double> dy,
                      std::span<double> dz);

// ---- several derivatives on one hexahedral element ------------------------------------
// The metric terms of element e as its sum-factorised derivatives use them,
// found once for any number of derivatives_3d calls on the element while
// the mesh and DERIV_METHOD stay as they are.  On hexahedra, as on
// quadrilaterals (there with 1e-13), a term d xi_a/d x_b that is nowhere
// larger than 1e-12 times the largest term of its direction b is rounding
// noise of the mapping (an element aligned with the axes) and its product
// is left out.
struct HexMetric {
    int e = 0;
    bool found = false;          // z holds the terms (sum-factorised kernels of the run's order)
    const double* z[3][3] = {};  // z[b-1][a-1]: d xi_a/d x_b of the element, null where left out
};
HexMetric hex_metric(int e);
// The derivatives of A along x, y and z into those of dx, dy and dz that are
// not empty, with m = hex_metric(e) of the element: the values of DDX_REAL,
// DDY_REAL and DDZ, bit for bit, under the same conditions.  With the
// sum-factorised method on a hexahedral mesh they come from one layout of
// A and the parametric derivatives that their terms need.
void derivatives_3d(const HexMetric& m, std::span<const double> A, std::span<double> dx, std::span<double> dy,
                    std::span<double> dz);
// The same for several fields of the element at once, each with the spans
// of its derivatives (empty: not wanted; no span overlaps a field or another
// span).  The sum-factorised kernels lay out up to three fields together and
// form their results in one pass over the nodes, reading every metric term
// once for all of them.
struct FieldDerivatives {
    std::span<const double> field;
    std::span<double> dx, dy, dz;
};
void derivatives_3d(const HexMetric& m, std::span<const FieldDerivatives> fields);
// The derivative of each field along the velocity (u, v, w) of the element:
// (u dA/dx + v dA/dy) + w dA/dz at every node, with dA/dx, dA/dy and dA/dz
// the values of derivatives_3d, bit for bit, and the products and sums in
// that order.  No result overlaps an input.  With the sum-factorised
// kernels the three derivatives are never stored.
struct AdvectedField {
    std::span<const double> field;
    std::span<double> result;
};
void advective_derivatives_3d(const HexMetric& m, std::span<const double> u, std::span<const double> v,
                              std::span<const double> w, std::span<const AdvectedField> fields);
// Zeros on a quadrilateral mesh, whatever DERIV_METHOD holds.
void DDZ(int e, std::span<const double> A, std::span<double> result);

// ---- derivatives of complex fields --------------------------------------------------
// The real operator applied to the real parts, then to the imaginary parts.
void DDX_CMPLX(int e, std::span<const core::cplx> A, std::span<core::cplx> result);
void DDY_CMPLX(int e, std::span<const core::cplx> A, std::span<core::cplx> result);

// ---- sum-factorised derivatives (method 3) -------------------------------------------
// The one-dimensional derivative matrix DIJ applied along every line of
// nodes of each reference direction, combined at every node by the chain
// rule with the inverse mapping derivatives of element e.  DDZ1 gives zeros
// on a quadrilateral mesh.
void DDX1(int e, std::span<const double> A, std::span<double> result);
void DDY1(int e, std::span<const double> A, std::span<double> result);
void DDZ1(int e, std::span<const double> A, std::span<double> result);

// The kernels of the orders 2..16 run on vectors of eight doubles (planar
// elements), four or two, the widest of them no wider than core::lanes()
// (core/simd_lanes.hpp), with the same bits on every width.

// Finds once, for every element of a planar mesh, whether one of the metric
// terms of its x and of its y derivative vanishes against the other (as the
// planar kernels judge it, with 1e-13), and for every element of a
// hexahedral mesh which of the three terms of each direction the kernels
// leave out (with 1e-12), so that the derivative calls after it need not
// look for that at every call.  The finding serves while the mapping
// derivatives stay as MAKE_JAC_PARA_PHYS_2D or _3D last wrote them into
// the same storage (mesh::MAPPING_GENERATION); otherwise the kernels judge
// the terms at every call as before.  MAKE_SPATIAL_DERIVS calls it.  Not
// to be called while other threads take derivatives.
void find_vanishing_metric_terms();

// ---- parametric derivatives ------------------------------------------------------------
// d/dxi1, d/dxi2 and d/dxi3 of one element's NPEREL nodal values, without
// mapping terms (the same for every element).  DDZI gives zeros on a
// quadrilateral mesh.
void DDXI(std::span<const double> A, std::span<double> result);
void DDYI(std::span<const double> A, std::span<double> result);
void DDZI(std::span<const double> A, std::span<double> result);

// ---- operator assembly ---------------------------------------------------------------------
// Rebuilds the operator set for the current mesh and chooses DERIV_METHOD by
// timing the three methods (deriv_method_for_order's method kept unless
// another is timed clearly faster); prints the choice.  The dense set exists
// afterwards only when method 2 is chosen.  Called once per INIT, on one
// thread, after the reference derivative matrices and the mapping
// derivatives exist.
void MAKE_SPATIAL_DERIVS();
// The evaluation method that is fastest at N nodes per element side in ndim
// dimensions (2 for quadrilaterals), as time_deriv_methods measured it on
// every kind of mesh: the tensor-product form (3) two to ten times faster
// than the others from N = 3 to 16, where its kernels run on vectors; beyond
// that the sparse product (1) 1.15 to 1.5 times faster on quadrilaterals,
// while on hexahedra the tensor-product form stays ahead or level; at N = 2
// the sparse product the fastest on quadrilaterals (1.5 times the
// tensor-product form) and level with the dense one on hexahedra.  The
// timed choice keeps it unless another method is timed LEAVE_MARGIN times
// faster, so that a repeated run takes the same method, and gives the same
// bits, however busy the machine.
int deriv_method_for_order(int n, int ndim);

// The phases of MAKE_SPATIAL_DERIVS, in the order it runs them.
// Releases any earlier operator set (dense copies included) and builds the
// sparse operators of every element.
void build_sparse_operators();
// Builds the dense copies from the sparse operators (the dense set).
void build_dense_copies();
// The trials on the test field (NEL_NODES values): returns per method 1, 2
// and 3 the duration in seconds of one element-by-element sweep of the mesh,
// as the sum over groups of elements of the fastest of TRIAL_ROUNDS
// interleaved rounds.  Needs the sparse operators and DERIV_METHOD at 1.
// The dense method runs on dense copies that the trial makes for a group of
// elements at a time (at most DENSE_TRIAL_BYTES of them at once) and
// releases; the dense set itself is built only once that method is chosen.
std::array<double, 3> time_deriv_methods(std::span<const double> TEST_VEC);
// The bytes of one group of the dense trial: enough elements that the
// timed products stream their matrices from beyond the second-level caches
// as the dense method's steps do, few enough that the trial does not set
// the peak of INIT.
inline constexpr double DENSE_TRIAL_BYTES = 2.0 * 1024 * 1024;
// Rounds of the trials of each group of elements: TRIAL_ROUNDS, and as many
// again while some method has fewer than CLEAR_READINGS readings within
// CLEAR_TOLERANCE of its fastest (its fastest reading may then be one that
// other work on the machine slowed as well), up to MOST_TRIAL_ROUNDS.
inline constexpr int TRIAL_ROUNDS = 10;
inline constexpr int MOST_TRIAL_ROUNDS = 30;
inline constexpr int CLEAR_READINGS = 3;
inline constexpr double CLEAR_TOLERANCE = 1.1;
// The rule of the trials: for each group of `group` consecutive elements of
// 1..nelem (prepare(first, count) readies it), rounds in which each method
// in turn, in an order that turns from round to round, is timed by
// timed_sweep(m, first, last) (seconds).  A method's time is the sum over
// the groups of its fastest round: other work on the machine only ever adds
// to a sweep's time, and a burst of it that spans rounds slows the three
// methods alike.  A reading that is not a number counts as none.
template <class Prepare, class TimedSweep>
std::array<double, 3> fastest_trial_times(int nelem, int group, Prepare&& prepare, TimedSweep&& timed_sweep) {
    std::array<double, 3> total{0.0, 0.0, 0.0};
    group = group < 1 ? 1 : group;
    for (int first = 1; first <= nelem; first += group) {
        const int count = group < nelem - first + 1 ? group : nelem - first + 1;
        prepare(first, count);
        double readings[3][MOST_TRIAL_ROUNDS];
        std::array<double, 3> fastest{HUGE_VAL, HUGE_VAL, HUGE_VAL};
        int rounds = 0;
        for (;;) {
            for (int k = 0; k < 3; ++k) {
                const int m = (rounds + k) % 3 + 1;
                const double took = timed_sweep(m, first, first + count - 1);
                readings[m - 1][rounds] = took;
                if (took < fastest[static_cast<std::size_t>(m - 1)]) fastest[static_cast<std::size_t>(m - 1)] = took;
            }
            ++rounds;
            if (rounds % TRIAL_ROUNDS != 0) continue;
            bool clear = true;
            for (int m = 0; m < 3; ++m) {
                int near = 0;
                for (int r = 0; r < rounds; ++r) near += readings[m][r] <= CLEAR_TOLERANCE * fastest[static_cast<std::size_t>(m)];
                clear = clear && near >= CLEAR_READINGS;
            }
            if (clear || rounds >= MOST_TRIAL_ROUNDS) break;
        }
        for (std::size_t m = 0; m < 3; ++m) total[m] += fastest[m];
    }
    return total;
}

// How much faster than the usual method (deriv_method_for_order's) another
// must be timed to be chosen instead: beyond the widest gap measured near a
// change of the usual method (1.5), so that timings that other work on a
// busy machine moves do not flip the choice from one run to the next.
inline constexpr double LEAVE_MARGIN = 2.0;
// The method of the smallest time (ties and NaN go to the lower method
// number), unless that is not usual_method and not LEAVE_MARGIN times
// faster than it.
int pick_deriv_method(const std::array<double, 3>& time, int usual_method);
// Stores pick_deriv_method(time, usual_method) in DERIV_METHOD and reports
// the choice with the factors of the other two methods.  Returns the choice.
int choose_deriv_method(const std::array<double, 3>& time, int usual_method);
// Releases the dense copies unless DERIV_METHOD is 2.
void release_dense_copies();
// After MAKE_SPATIAL_DERIVS: releases the stored sparse operators
// when no step reads them (DERIV_METHOD other than 1 and no symmetry
// sides); the element operators are then made on demand (see
// ElementOperators).  MAKE_SPATIAL_DERIVS stores them again.
void COMPACT_SPARSE_OPERATORS();
// Instead of MAKE_SPATIAL_DERIVS where the run's memory must stay linear in
// its nodes (the matrix-free hexahedral path): no operators are stored and
// none are timed; the derivatives take the sum-factorised method (3), and
// each call DX_CSR(e) makes element e's operator on demand.  Prints one line.
void MAKE_SUM_FACTORISED_DERIVS();
// Releases a set's stored operators and leaves it empty.
void release_sparse_set(ElementOperators& set);

// Where the last trials ran: the size of the team of their region, the
// number of the thread that ran them and the DERIV_METHOD they saw (for
// checks of the threading and of the selector during the trials).
struct TrialThreads {
    int team_size = 0;
    int thread = -1;
    int selector = 0;
};
extern TrialThreads LAST_TRIAL_THREADS;

// What the planar derivative kernels make of the metric terms z1, z2 (n
// values each) of one derivative of an element: 2 where z2 vanishes against
// z1 (nowhere larger than 1e-13 of it: rounding noise of the mapping, and
// its product is left out), 1 where z1 vanishes against z2, 0 where both
// count, -1 where one is not finite.
int vanishing_verdict(const double* z1, const double* z2, int n);

} // namespace spatial_derivs
