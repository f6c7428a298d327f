// Step helpers: history rotation, extrapolation, measures of change, the
// progress line and the interrupts.
#include <emmintrin.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/parameters.hpp"
#include "operators/symmetry_rows.hpp"
#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/mesh.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_scheme.hpp"

namespace ti_step {

WallClock WALL_CLOCK = core::wall_time;

namespace {
constexpr double HUGE_FINITE = std::numeric_limits<double>::max();

// A number of a console message without its trailing blanks.
std::string neat(double value, int digits) {
    return core::rtrim(io::NEAT_REAL_NUMBER(value, digits));
}

} // namespace

// ---- rotation ---------------------------------------------------------------------

void SHIFT_PTRS_BACK_VECT(core::Array<double, 1>& X_G3, core::Array<double, 1>& X_G2,
                          core::Array<double, 1>& X_G1, core::Array<double, 1>& X_G0) {
    // X_G0 <-> X_G1, then X_G1 (old G0) <-> X_G2, then X_G2 (old G0) <-> X_G3:
    // the old G0 storage ends in X_G3 and every other one moves back one level.
    X_G0.swap(X_G1);
    X_G1.swap(X_G2);
    X_G2.swap(X_G3);
}

void SHIFT_PTRS_BACK_ARRAY(core::Array<double, 2>& X_G3, core::Array<double, 2>& X_G2,
                           core::Array<double, 2>& X_G1, core::Array<double, 2>& X_G0) {
    X_G0.swap(X_G1);
    X_G1.swap(X_G2);
    X_G2.swap(X_G3);
}

// ---- extrapolation -------------------------------------------------------------------

namespace {

// weighted_levels for the weights whose bits TERMS sets; with TWICE each
// sum goes to y as well.
template <int TERMS, bool TWICE>
void weighted_terms(long first, long last, double* __restrict x, double* __restrict y, const double* __restrict g2,
                    const double* __restrict g1, const double* __restrict g0, double w0, double w1, double w2) {
    for (long k = first; k < last; ++k) {
        double sum = 0.0;
        if constexpr ((TERMS & 1) != 0) sum = sum + w0 * g2[k];
        if constexpr ((TERMS & 2) != 0) sum = sum + w1 * g1[k];
        if constexpr ((TERMS & 4) != 0) sum = sum + w2 * g0[k];
        x[k] = sum;
        if constexpr (TWICE) y[k] = sum;
    }
}

using WeightedTerms = void (*)(long, long, double*, double*, const double*, const double*, const double*, double,
                               double, double);
template <bool TWICE>
constexpr WeightedTerms WEIGHTED_TERMS[8] = {
    weighted_terms<0, TWICE>, weighted_terms<1, TWICE>, weighted_terms<2, TWICE>, weighted_terms<3, TWICE>,
    weighted_terms<4, TWICE>, weighted_terms<5, TWICE>, weighted_terms<6, TWICE>, weighted_terms<7, TWICE>};

inline int terms_of(double w0, double w1, double w2) {
    return (w0 != 0.0 ? 1 : 0) | (w1 != 0.0 ? 2 : 0) | (w2 != 0.0 ? 4 : 0);
}

// weighted_levels into x and y (which overlap neither x nor the levels) in
// one pass.
void weighted_levels_twice(long first, long last, double* x, double* y, const double* g2, const double* g1,
                           const double* g0, double w0, double w1, double w2) {
    if (last <= first) return;
    WEIGHTED_TERMS<true>[terms_of(w0, w1, w2)](first, last, x, y, g2, g1, g0, w0, w1, w2);
}

} // namespace

void weighted_levels(long first, long last, double* x, const double* g2, const double* g1, const double* g0,
                     double w0, double w1, double w2) {
    if (last <= first) return;
    WEIGHTED_TERMS<false>[terms_of(w0, w1, w2)](first, last, x, nullptr, g2, g1, g0, w0, w1, w2);
}

void EXTRAPOLATE_ESTIMATES(std::initializer_list<Extrapolation> PARTS, int J) {
    EXTRAPOLATE_ESTIMATES(std::span<const Extrapolation>(PARTS.begin(), PARTS.size()), J);
}

void EXTRAPOLATE_ESTIMATES(std::span<const Extrapolation> PARTS, int J) {
    long total = 0;
    for (const Extrapolation& p : PARTS) total += p.EST.size();
    const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
    // Entry k (0-based) of every part from its own terms only: any block of
    // entries on any thread gives the same sums.
#pragma omp parallel num_threads(team) if (team > 1)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        for (const Extrapolation& p : PARTS) {
            const int order = p.J > 0 ? p.J : J;
            const double w0 = estimate_weight(order, 0), w1 = estimate_weight(order, 1),
                         w2 = estimate_weight(order, 2);
            long first = 0, last = 0;
            core::block_of(p.EST.size(), t, nt, first, last);
            double* est = p.EST.data();
            const double *g2 = p.G2->data(), *g1 = p.G1->data(), *g0 = p.G0->data();
            // The Dirichlet block, 0-based [NMH, NBNDRY), takes G2 as it is.
            const long d0 = std::clamp<long>(p.NMH, first, last), d1 = std::clamp<long>(p.NBNDRY, d0, last);
            // A single copy is written beside the estimate, in the same
            // pass, where it lies apart from the estimate and the levels.
            double* const copies[2] = {p.COPIES[0], p.COPIES[1]};
            double* one = copies[0] != nullptr && copies[1] == nullptr   ? copies[0]
                          : copies[0] == nullptr && copies[1] != nullptr ? copies[1]
                                                                         : nullptr;
            if (one != nullptr && last > first) {
                const std::less<const double*> before;
                const double* const rows[4] = {est, g2, g1, g0};
                for (const double* r : rows)
                    if (before(one + first, r + last) && before(r + first, one + last)) one = nullptr;
            }
            if (one != nullptr) {
                weighted_levels_twice(first, d0, est, one, g2, g1, g0, w0, w1, w2);
                for (long k = d0; k < d1; ++k) est[k] = one[k] = g2[k];
                weighted_levels_twice(d1, last, est, one, g2, g1, g0, w0, w1, w2);
                continue;
            }
            weighted_levels(first, d0, est, g2, g1, g0, w0, w1, w2);
            for (long k = d0; k < d1; ++k) est[k] = g2[k];
            weighted_levels(d1, last, est, g2, g1, g0, w0, w1, w2);
            for (double* copy : p.COPIES)
                if (copy != nullptr && last > first) std::copy(est + first, est + last, copy + first);
        }
    }
}

void EXTRAPOLATE_ESTIMATE(core::View1<double> EST, const core::Array<double, 1>& G2,
                          const core::Array<double, 1>& G1, const core::Array<double, 1>& G0,
                          int J, int NMH, int NBNDRY) {
    EXTRAPOLATE_ESTIMATES({{EST, &G2, &G1, &G0, NMH, NBNDRY}}, J);
}

// ---- boundary values -----------------------------------------------

void SET_TRANSIENT_DIRICHLET(core::View1<double> X, int COUNT, const core::Array<int, 1>& INDICES,
                             const core::Array<int, 1>& TYPES, const core::Array<int, 1>& HANDLES,
                             const core::Array<int, 1>& TO_X) {
    const bool with_z = mesh::NDIM == 3;
    double vals[7] = {parameters::TIME, 0.0, 0.0, 0.0, 0.0, parameters::RKV, 0.0};
    for (int k = 1; k <= COUNT; ++k) {
        const int i = INDICES(k);
        const int g = TO_X(i);
        vals[1] = mesh::GLOBAL_X(g);
        vals[2] = mesh::GLOBAL_Y(g);
        vals[3] = with_z ? mesh::GLOBAL_Z(g) : 0.0;
        double result = 0.0;
        math_parser::S_EVALUATEFN_REAL(HANDLES(TYPES(i)), vals, result);
        X(i) = result;
    }
}

// ---- measures -------------------------------------------------------------------------

double LARGEST_CHANGE(std::span<const double> A, std::span<const double> B, bool* NAN_SEEN) {
    const size_t n = std::min(A.size(), B.size());
    if (n == 0) return -HUGE_FINITE;
    const double* a = A.data();
    const double* b = B.data();
    // Four differences at a time in two pairs of lanes: a lane keeps d where
    // d > its largest so far (the maximum instruction's rule, so a NaN
    // difference leaves it), and the lanes' NaNs are gathered apart.  The
    // largest of the lanes is the scalar loop's value to the bit.
    const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    __m128d big0 = _mm_set1_pd(-std::numeric_limits<double>::infinity()), big1 = big0;
    __m128d unordered = _mm_setzero_pd();
    size_t k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128d d0 = _mm_and_pd(_mm_sub_pd(_mm_loadu_pd(a + k), _mm_loadu_pd(b + k)), magnitude);
        const __m128d d1 = _mm_and_pd(_mm_sub_pd(_mm_loadu_pd(a + k + 2), _mm_loadu_pd(b + k + 2)), magnitude);
        big0 = _mm_max_pd(d0, big0);
        big1 = _mm_max_pd(d1, big1);
        unordered = _mm_or_pd(unordered, _mm_or_pd(_mm_cmpunord_pd(d0, d0), _mm_cmpunord_pd(d1, d1)));
    }
    alignas(16) double lanes[4];
    _mm_store_pd(lanes, big0);
    _mm_store_pd(lanes + 2, big1);
    double largest = -std::numeric_limits<double>::infinity();
    for (double v : lanes)
        if (v > largest) largest = v;
    bool nan = _mm_movemask_pd(unordered) != 0;
    for (; k < n; ++k) {
        const double d = std::fabs(a[k] - b[k]);
        if (d > largest) largest = d;
        nan |= d != d;
    }
    if (nan && NAN_SEEN) *NAN_SEEN = true;
    return largest;
}

double SUM_ABS_DIFFERENCE(std::span<const double> A, std::span<const double> B) {
    const size_t n = std::min(A.size(), B.size());
    double sum = 0.0;
    for (size_t k = 0; k < n; ++k) sum += std::fabs(A[k] - B[k]);
    return sum;
}

// ---- progress line ----------------------------------------------------------------------

namespace {
// " - 812 steps/s" for a positive rate: three significant digits or the
// whole number (0.25, 12.5, 812); empty otherwise.
std::string rate_text(double STEPS_PER_SECOND) {
    if (!(STEPS_PER_SECOND > 0.0 && STEPS_PER_SECOND < 1e15)) return {};
    char rate[32];
    const int decimals = STEPS_PER_SECOND >= 100.0 ? 0 : STEPS_PER_SECOND >= 10.0 ? 1 : 2;
    std::snprintf(rate, sizeof rate, "%.*f", decimals, STEPS_PER_SECOND);
    return std::string(" - ") + rate + " steps/s";
}
} // namespace

std::string PROGRESS_LINE(int ISTEP, double TIME, double MAX_CHANGE_VEL, double MAX_CHANGE_S,
                          double MAX_CHANGE_PERT, double MAX_CHANGE_PERT_S, bool SCALAR,
                          bool PERT, double STEPS_PER_SECOND) {
    const char* label = PERT ? (SCALAR ? "base vel / scalar; pert vel / scalar" : "base vel; pert vel")
                             : (SCALAR ? "vel / scalar" : "vel");
    std::string line = "+  " + std::to_string(ISTEP) + ": t = " + neat(TIME, 10) +
                       " - max change (" + label + "): " + neat(MAX_CHANGE_VEL, 8);
    if (SCALAR) line += " / " + neat(MAX_CHANGE_S, 8);
    if (PERT) {
        line += "; " + neat(MAX_CHANGE_PERT, 8);
        if (SCALAR) line += " / " + neat(MAX_CHANGE_PERT_S, 8);
    }
    return line + rate_text(STEPS_PER_SECOND) + "     ";
}

double STEP_RATE(int STEPS, double SECONDS) {
    return SECONDS > 0.0 ? static_cast<double>(STEPS) / SECONDS : 0.0;
}

// ---- interruption ---------------------------------------------------------------------

namespace {
int last_step = 0;             // the last step a step loop completed
bool interrupt_reported = false;

void report_interrupt() {
    core::flush_all_units();
    time_int::CLOSE_FAILED_MONITOR_FILES();
    core::out_line("     Stepping interrupted at step " + std::to_string(last_step) +
                   ", t = " + neat(parameters::TIME, 10) + ".");
    interrupt_reported = true;
}
} // namespace

bool STEPPING_INTERRUPTED(int ISTEP) {
    last_step = ISTEP;
    if (!core::interrupt_pending()) return false;
    if (!interrupt_reported) report_interrupt();
    return true;
}

bool FINISH_INTERRUPTED_STEPPING() {
    if (!core::interrupt_pending()) return false;
    if (!interrupt_reported) report_interrupt();
    interrupt_reported = false;
    core::clear_interrupt();
    return true;
}

} // namespace ti_step
