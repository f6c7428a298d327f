// Turning points of a user-defined scalar field (module L2NORM): the
// GETMINMAX search for the local maxima and minima of an expression of the
// flow inside the elements, and the pieces it is built from.
//
// The expression is evaluated at every element node with that element's own
// velocity, pressure and velocity gradients, averaged over the elements that
// share a node (weights WE), and differentiated along the parametric
// coordinates of each element.  Nodes whose unmixed second derivatives have
// the signs of a maximum (minimum) and whose squared curvature exceeds a
// cut-off start a Newton iteration on the parametric gradient; converged
// points are filtered by the curvature at their nearest mesh node, by a band
// of values around a level, by their Hessian (a saddle, or a minimum reached
// in the search for maxima, is no maximum) and by repetition among the
// points of the same kind found so far in any element, printed, and appended
// to a text data file.
//
// Parametric coordinates are ordered like the indices (p, q, r) of
// ELEM_NUM_MAP: xi(1) runs along p, xi(2) along q, xi(3) along r, so the
// derivative along xi(1) is DDYI and the one along xi(2) is DDXI.
//
// Everything runs on the command thread; nothing is kept between calls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace l2norm {

// ---- candidate nodes ----------------------------------------------------------

// The squared curvature from the unmixed second parametric derivatives:
// d2x^2 + d2y^2, plus d2z^2 (added last) when NDIM is 3.
double curvature_sqr(int NDIM, double d2x, double d2y, double d2z);

// Whether a node may lie near a maximum (all unmixed second derivatives
// <= 0) or a minimum (all >= 0), in either case only when the squared
// curvature exceeds CUTOFF strictly.  d2z is read only when NDIM is 3.  A
// value that is not a number makes the node no candidate.
struct CandidateFlags {
    bool max = false;
    bool min = false;
};
CandidateFlags candidate_flags(int NDIM, double d2x, double d2y, double d2z, double curv_sqr, double CUTOFF);

// ---- Newton refinement ------------------------------------------------------------

// The parametric gradient of the scalar (NDIM entries) and its derivatives
// JAC (NDIM x NDIM, column by column, entry (i, j) the derivative along
// xi(j) of gradient component i) at the parametric point XI.
using GradientAt = std::function<void(const std::array<double, 3>& XI, std::array<double, 3>& GRAD,
                                      std::array<double, 9>& JAC)>;

// Outcome of one refinement.
struct Refinement {
    bool converged = false;        // the last squared step was at most 1e-8
    std::array<double, 3> xi{};    // the point after the last step
    double mag_dxi = 1.0e10;       // squared length of the last step taken
    int steps = 0;                 // steps taken
};

// Newton's method on the gradient from XI0: JAC delta = -GRAD by a general
// dense solve, then XI += delta, while the squared step exceeds 1e-8.  The
// iteration stops early when the new point has a coordinate beyond
// 1.00000000001 in magnitude, after 10000 steps, or when the solve fails,
// which prints the solver's line (the candidate is then given up).  The
// point is converged when the last squared step is at most 1e-8, also when
// it lies just outside the element.
Refinement refine_turning_point(int NDIM, const std::array<double, 3>& XI0, const GradientAt& gradient_at);

// ---- acceptance -------------------------------------------------------------------

// Whether a point of zero gradient whose parametric Hessian is JAC (NDIM x
// NDIM, column by column, taken symmetric) can be a maximum (MAXIMA) or a
// minimum: no eigenvalue of the other sign beyond a millionth of the
// largest eigenvalue in size.  A saddle is neither; a point whose Hessian
// vanishes is either.  The parametric and the physical Hessian of a point of
// zero gradient have eigenvalues of the same signs.
bool is_extremum_of_kind(int NDIM, const std::array<double, 9>& JAC, bool MAXIMA);

// The points of one kind (maxima or minima) accepted so far, with a grid of
// 0.001 cells over them so that a repeat is found among many points at the
// cost of a few.  Points may be added to `points` directly; the grid takes
// them in at the next test.
struct ScanPoints {
    std::vector<std::array<double, 3>> points;
    std::unordered_map<std::uint64_t, std::vector<size_t>> cells;
    size_t indexed = 0;
    void clear() {
        points.clear();
        cells.clear();
        indexed = 0;
    }
};

// Whether a converged point at physical position X is accepted into SCAN:
// its squared curvature must exceed CUTOFF, |value - LEVEL| + 1e-30 must be
// at least |TOL|, and no point of SCAN may lie within 0.001 of it in every
// coordinate (z only when NDIM is 3).  An accepted point is added to SCAN.
bool accept_turning_point(ScanPoints& SCAN, int NDIM, const std::array<double, 3>& X, double curv_sqr,
                          double value, double CUTOFF, double LEVEL, double TOL);

// ---- data file ------------------------------------------------------------------------

// The column titles t, x, y, [z], value, [strain_rate], each right-aligned in
// 25 characters, and the closing blank.
std::string minmax_header(int NDIM, bool DO_STRAIN);

// One data line: the values in 25-character exponent fields (17 significant
// digits) and the closing blank.
std::string minmax_line(std::span<const double> values);

// One turning point as the search reports it.
struct TurningPoint {
    std::array<double, 3> x{};   // physical position (z only in 3D)
    double value = 0.0;          // the scalar at the point
    double strain = 0.0;         // largest strain-rate eigenvalue (with DO_STRAIN)
};

// ---- the search ---------------------------------------------------------------------------

// Result of one search: the maxima and minima in the order of acceptance.
struct MinMaxResult {
    std::vector<TurningPoint> maxima, minima;
    bool written = false;   // the data file received the points
};

// GETMINMAX: searches the base flow, or perturbation field K when 1 <= K <=
// NPERT, for the turning points of FN_STRING (an expression of t x y z p rkv
// sr u v w and the nine velocity gradients dudx .. dwdz, with the user
// variables of the configuration substituted), keeping those that pass
// CUTOFF and the band LEVEL +- TOL and that are extrema (no saddles), each
// once however many elements reach it; with DO_STRAIN the largest eigenvalue
// of the rate-of-strain tensor at each.  Prints the parsed function, every
// point and the counts, and appends the points to FILENAME (created with a
// header when missing); a search that finds nothing writes no file.  A file
// that cannot be written is reported on the console and the run goes on.
// A function that does not compile, or whose value is not a finite number
// at some node, is refused with an "Error!" line and nothing is written.
// Reads the newest level of the base flow or perturbation field; in a
// spectral-element/Fourier run the newest modal fields, summed on each of
// the NADV physical planes z = SEF_SPAN (j - 1) / NADV, every plane searched
// on its own (in-plane turning points, the z derivatives taken along the
// span) and each point reported with its plane's z.
MinMaxResult SCALAR_MIN_MAX(int K, std::string_view FILENAME, std::string_view FN_STRING, bool DO_STRAIN,
                            double CUTOFF, double LEVEL, double TOL);

// ---- shared by the commands with a user function ----------------------------------------

// FN_STRING in lower case with the user variables of the configuration
// substituted (user_vars::SUBSTITUTE_USER_VARIABLES), left-adjusted and
// trimmed, in text.  The names of user variables are kept in lower case, and
// the parser reads every letter in lower case, so the text is matched in
// lower case.  A result longer than FN_TEXT_CHARS characters refuses the
// command (word): its "Error!" line is printed and false returned.
constexpr size_t FN_TEXT_CHARS = 1024;
bool expand_user_variables(std::string_view FN_STRING, std::string_view word, std::string& text);

} // namespace l2norm
