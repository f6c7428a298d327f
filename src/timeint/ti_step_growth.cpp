// The measures of the perturbation guard: the perturbation energy (summed
// element by element on the team, the same bits on any team), the part of
// it in the elements' highest degrees and the largest strain rate of the
// base flow.
#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/geometry.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_step_driver.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {

namespace {

// Measures a 2D perturbation and its base flow by visiting elements, mapping each element node to
// the global number of its field, and either summing squares with quadrature weights or taking a
// maximum over the nodes. The three energies pass a per-element function to one helper, which may
// run it on several threads and then adds the results in a fixed order. The weight total and the
// two maxima are plain serial loops. In axisymmetric runs each weight gains the ring length 2 pi
// y. Cases that do not apply, such as 3D meshes or unallocated fields, return 0 rather than fail.
constexpr double TWO_PI = 6.283185307179586;

// The largest |eigenvalue| of the symmetric matrix [a b c; b d e; c e f].
double largest_symmetric_eigenvalue(double a, double b, double c, double d, double e, double f) {
    // Trigonometric solution of the characteristic cubic: shift by the mean q, scale by p, and the
    // eigenvalues become q + 2p cos(angle). For a pure shear with b = 0.5 and the rest zero, p2 =
    // 0.5, p = 0.2887, det = 0 and phi = pi/6, so e1 = 0.5 and e3 = -0.5.
    const double off = b * b + c * c + e * e;
    const double q = (a + d + f) / 3.0;
    const double p2 = (a - q) * (a - q) + (d - q) * (d - q) + (f - q) * (f - q) + 2.0 * off;
    // With p2 zero the matrix is q times the identity, and dividing by p below would give 0/0.
    if (!(p2 > 0.0)) return std::fabs(q);
    const double p = std::sqrt(p2 / 6.0);
    const double ba = (a - q) / p, bd = (d - q) / p, bf = (f - q) / p, bb = b / p, bc = c / p, be = e / p;
    const double det = ba * (bd * bf - be * be) - bb * (bb * bf - be * bc) + bc * (bb * be - bd * bc);
    // Rounding can carry det / 2 just past 1 in magnitude, where acos returns NaN.
    const double r = std::clamp(det / 2.0, -1.0, 1.0);
    const double phi = std::acos(r) / 3.0;
    const double e1 = q + 2.0 * p * std::cos(phi);
    const double e3 = q + 2.0 * p * std::cos(phi + TWO_PI / 3.0);
    // phi lies in [0, pi/3], so e1 is the largest eigenvalue and e3 the smallest. The middle one
    // can't exceed both in magnitude and is not computed.
    return std::max(std::fabs(e1), std::fabs(e3));
}

// The sum over the elements, in element order, of each element's own sum
// element_sum(e) (over its nodes in order): the elements' sums are formed on
// a team (a block of elements per thread), so every team gives the same bits.
template <class ElementSum>
double element_sums(ElementSum element_sum) {
    using namespace mesh;
    const int nelem = NELEM, npe = NPEREL;
    if (nelem < 1) return 0.0;
    thread_local std::vector<double> sums;
    // The buffer only grows, so it may be longer than nelem; just the first nelem entries are
    // written and read.
    if (sums.size() < static_cast<size_t>(nelem)) sums.resize(static_cast<size_t>(nelem));
    // The pointer is taken on the calling thread because sums is thread_local: naming sums inside
    // the lambda would reach each worker's own vector instead.
    double* out = sums.data();
    // element_sum runs concurrently for different elements, so it may write only to its locals or
    // to thread_local scratch.
    core::on_team(core::team_for(static_cast<long>(nelem) * npe), [&](int t, int nt) {
        long first = 0, last = 0;
        core::block_of(nelem, t, nt, first, last);
        for (long e = first + 1; e <= last; ++e) out[e - 1] = element_sum(static_cast<int>(e));
    });
    // Floating-point addition depends on its order, so subtotals per thread would change the last
    // bits with the team size.
    double total = 0.0;
    for (int e = 0; e < nelem; ++e) total += out[e];
    return total;
}

} // namespace

// Integrates the sum of squares of the velocity components over all perturbation fields K, with no
// factor of one half. The result is therefore quadratic in the amplitude: doubling the
// perturbation gives four times the value.
double PERTURBATION_ENERGY() {
    using namespace mesh;
    using namespace floquet;
    if (!parameters::PERT_ACTIVE || parameters::NPERT < 1 || !UP_G3.is_allocated() || !VP_G3.is_allocated() ||
        !WP_IMAG_G3.is_allocated() || NDIM != 2)
        return 0.0;
    const bool axi = parameters::AXISYMMETRIC;
    // The second set of parts is counted only where its first extent equals that of its partner,
    // since one global number indexes both.
    const bool both = parameters::WVEL_ACTIVE && UP_IMAG_G3.extent(1) == UP_G3.extent(1) &&
                      VP_IMAG_G3.extent(1) == VP_G3.extent(1) && WP_G3.extent(1) == WP_IMAG_G3.extent(1);
    // The loop over K is bounded by the arrays themselves, not by NPERT.
    const int npert = static_cast<int>(std::min({UP_G3.extent(2), VP_G3.extent(2), WP_IMAG_G3.extent(2)}));
    const auto& WE = element::WE;
    return element_sums([&](int e) {
        double sum = 0.0;
        for (int j = 1; j <= NPEREL; ++j) {
            // Weights are stored element after element, counted from 1: with 25 nodes per element,
            // node 4 of element 3 is p = 2 * 25 + 4 = 54.
            const long p = static_cast<long>(e - 1) * NPEREL + j;
            const int du = GLOBAL_NUMBER_U(j, e), dv = GLOBAL_NUMBER_V(j, e), dw = GLOBAL_NUMBER_W(j, e);
            double sq = 0.0;
            for (int K = 1; K <= npert; ++K) {
                sq += UP_G3(du, K) * UP_G3(du, K) + VP_G3(dv, K) * VP_G3(dv, K) +
                      WP_IMAG_G3(dw, K) * WP_IMAG_G3(dw, K);
                if (both)
                    sq += UP_IMAG_G3(du, K) * UP_IMAG_G3(du, K) + VP_IMAG_G3(dv, K) * VP_IMAG_G3(dv, K) +
                          WP_G3(dw, K) * WP_G3(dw, K);
            }
            // A node on the axis has y = 0 and adds nothing in axisymmetric runs.
            const double weight = axi ? WE(p) * TWO_PI * GLOBAL_Y(GLOBAL_NUMBER(j, e)) : WE(p);
            sum += weight * sq;
        }
        return sum;
    });
}

namespace {

// The highest Legendre degrees of the n values of a side of an element, at
// the points of its rule: the projection on L_{n-d} .. L_{n-1}, which the
// rule's inner product keeps orthogonal to each other and to every lower
// degree.
struct TopDegree {
    int n = 0, degrees = 0;
    // L_k at the points and L_k times the weights over its discrete norm,
    // k = n-1, n-2, ... (n entries each).
    std::vector<double> l, wl;
    void set_up(int d) {
        const int q = static_cast<int>(mesh::XI.size());
        // Needs q >= 2, which the caller checks, as clamp requires its lower bound not to exceed
        // the upper. At most n - 1 degrees are taken, so the constant always stays.
        d = std::clamp(d, 1, q - 1);
        // The tables are keyed on these two counts alone; a repeated call with the same pair costs
        // nothing.
        if (q == n && d == degrees) return;
        n = q;
        degrees = d;
        l.assign(static_cast<size_t>(n * d), 0.0);
        wl.assign(static_cast<size_t>(n * d), 0.0);
        for (int m = 0; m < d; ++m) {
            double norm = 0.0;
            // Row m holds degree n - 1 - m: for n = 8 and d = 2, row 0 is L_7 and row 1 is L_6.
            double* lk = l.data() + static_cast<size_t>(m * n);
            for (int i = 1; i <= n; ++i) {
                lk[i - 1] = gll::P_00(n - 1 - m, mesh::XI(i));
                // The norm is summed with the rule rather than taken from the exact integral,
                // because a Gauss-Lobatto rule doesn't integrate the square of L_{n-1} exactly. On
                // three points L_2 gives 1/3 + 1/3 + 1/3 = 1, not 2/5, and the exact value would
                // leave part of that degree behind.
                norm += mesh::WI(i) * lk[i - 1] * lk[i - 1];
            }
            for (int i = 1; i <= n; ++i)
                wl[static_cast<size_t>(m * n + i - 1)] = norm > 0.0 ? mesh::WI(i) * lk[i - 1] / norm : 0.0;
        }
    }
    // Takes the top degrees out of n values STRIDE apart.
    void lower(double* f, long stride) const {
        double a[mesh::MAX_NODES_PER_SIDE];
        // All coefficients are formed from the untouched values before any is subtracted, as f is
        // changed in place.
        for (int m = 0; m < degrees; ++m) {
            a[m] = 0.0;
            for (int i = 0; i < n; ++i) a[m] += wl[static_cast<size_t>(m * n + i)] * f[i * stride];
        }
        for (int m = 0; m < degrees; ++m)
            for (int i = 0; i < n; ++i) f[i * stride] -= a[m] * l[static_cast<size_t>(m * n + i)];
    }
};

} // namespace

// Filters a copy of each field element by element and integrates the square of what the filter
// removed, with the same weights as PERTURBATION_ENERGY, so the two values can be compared.
double PERTURBATION_TOP_DEGREE_ENERGY() {
    using namespace mesh;
    using namespace floquet;
    // The filter works line by line, so the element must be a full square of XI.size() nodes a
    // side.
    if (!parameters::PERT_ACTIVE || parameters::NPERT < 1 || !UP_G3.is_allocated() || !VP_G3.is_allocated() ||
        !WP_IMAG_G3.is_allocated() || NDIM != 2 || XI.size() < 2 || NPEREL != XI.size() * XI.size())
        return 0.0;
    const bool axi = parameters::AXISYMMETRIC;
    const bool both = parameters::WVEL_ACTIVE && UP_IMAG_G3.extent(1) == UP_G3.extent(1) &&
                      VP_IMAG_G3.extent(1) == VP_G3.extent(1) && WP_G3.extent(1) == WP_IMAG_G3.extent(1);
    const int npert = static_cast<int>(std::min({UP_G3.extent(2), VP_G3.extent(2), WP_IMAG_G3.extent(2)}));
    const int n = static_cast<int>(XI.size());
    thread_local TopDegree top;
    top.set_up(TOP_DEGREES);
    // Workers must read the caller's tables through this reference; top named inside the lambda
    // would be each worker's own, possibly not set up.
    const TopDegree& t = top;
    const auto& WE = element::WE;
    return element_sums([&](int e) {
        // Declared inside the lambda so that every thread has its own scratch. Both vectors grow
        // together, so testing f is enough.
        thread_local std::vector<double> f, low;
        if (f.size() < static_cast<size_t>(NPEREL)) {
            f.resize(static_cast<size_t>(NPEREL));
            low.resize(static_cast<size_t>(NPEREL));
        }
        // Node j stands at (p, q): f((p - 1) + n (q - 1)).
        auto position = [&](int j) {
            // For n = 5, a node at p = 2, q = 3 goes to 1 + 5 * 2 = 11.
            return static_cast<size_t>(LOCAL_SORT_P(j) - 1 + n * (LOCAL_SORT_Q(j) - 1));
        };
        double sum = 0.0;
        auto add = [&](const core::Array<double, 2>& X, const core::Array<int, 2>& num, int K) {
            for (int j = 1; j <= NPEREL; ++j) f[position(j)] = low[position(j)] = X(num(j, e), K);
            // Filtering along p and then along q leaves in low the products whose degree is low in
            // both directions. With n = 8 and d = 2 that is 6 * 6 = 36 of 64, and the difference f
            // - low holds the other 28, high in at least one direction.
            for (int q = 0; q < n; ++q) t.lower(low.data() + static_cast<long>(n) * q, 1);
            for (int p = 0; p < n; ++p) t.lower(low.data() + p, n);
            for (int j = 1; j <= NPEREL; ++j) {
                const long node = static_cast<long>(e - 1) * NPEREL + j;
                const double weight = axi ? WE(node) * TWO_PI * GLOBAL_Y(GLOBAL_NUMBER(j, e)) : WE(node);
                const double h = f[position(j)] - low[position(j)];
                // The difference is squared instead of subtracting two energies: where the weights
                // vary with the element's shape or the radius, that subtraction would also contain
                // cross terms.
                sum += weight * h * h;
            }
        };
        for (int K = 1; K <= npert; ++K) {
            add(UP_G3, GLOBAL_NUMBER_U, K);
            add(VP_G3, GLOBAL_NUMBER_V, K);
            add(WP_IMAG_G3, GLOBAL_NUMBER_W, K);
            if (both) {
                add(UP_IMAG_G3, GLOBAL_NUMBER_U, K);
                add(VP_IMAG_G3, GLOBAL_NUMBER_V, K);
                add(WP_G3, GLOBAL_NUMBER_W, K);
            }
        }
        return sum;
    });
}

double PERTURBATION_SCALAR_ENERGY() {
    using namespace mesh;
    using namespace floquet;
    if (!parameters::PERT_ACTIVE || !parameters::SCALAR_ACTIVE || parameters::NPERT < 1 || !SP_G3.is_allocated() ||
        NDIM != 2)
        return 0.0;
    const bool axi = parameters::AXISYMMETRIC;
    // The second extent must match too, because npert comes from SP_G3 alone.
    const bool both = parameters::WVEL_ACTIVE && SP_IMAG_G3.extent(1) == SP_G3.extent(1) &&
                      SP_IMAG_G3.extent(2) == SP_G3.extent(2);
    const int npert = static_cast<int>(SP_G3.extent(2));
    const auto& WE = element::WE;
    return element_sums([&](int e) {
        double sum = 0.0;
        for (int j = 1; j <= NPEREL; ++j) {
            const long p = static_cast<long>(e - 1) * NPEREL + j;
            const int ds = GLOBAL_NUMBER_S(j, e);
            double sq = 0.0;
            for (int K = 1; K <= npert; ++K) {
                sq += SP_G3(ds, K) * SP_G3(ds, K);
                if (both) sq += SP_IMAG_G3(ds, K) * SP_IMAG_G3(ds, K);
            }
            const double weight = axi ? WE(p) * TWO_PI * GLOBAL_Y(GLOBAL_NUMBER(j, e)) : WE(p);
            sum += weight * sq;
        }
        return sum;
    });
}

// Sums the weights the energies use: the mesh area, or the volume of revolution in axisymmetric
// runs. An energy divided by it is a mean square.
double QUADRATURE_WEIGHT_TOTAL() {
    using namespace mesh;
    if (NDIM != 2 || !element::WE.is_allocated()) return 0.0;
    const bool axi = parameters::AXISYMMETRIC;
    double total = 0.0;
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) {
            const long p = static_cast<long>(e - 1) * NPEREL + j;
            total += axi ? element::WE(p) * TWO_PI * GLOBAL_Y(GLOBAL_NUMBER(j, e)) : element::WE(p);
        }
    return total;
}

double LARGEST_SCALAR_GRADIENT() {
    using namespace mesh;
    using ti_vect::S_G3;
    if (NDIM != 2 || !parameters::SCALAR_ACTIVE || !S_G3.is_allocated()) return 0.0;
    // A negative NPEREL would otherwise turn into a huge size_t.
    const size_t n = static_cast<size_t>(std::max(NPEREL, 0));
    thread_local std::vector<double> f, sx, sy;
    for (auto* a : {&f, &sx, &sy})
        if (a->size() < n) a->resize(n);
    double largest = 0.0;
    for (int e = 1; e <= NELEM; ++e) {
        for (int j = 1; j <= NPEREL; ++j) f[static_cast<size_t>(j - 1)] = S_G3(GLOBAL_NUMBER_S(j, e));
        // The spans are cut to n because the buffers may be longer from an earlier call.
        spatial_derivs::gradient_real(e, std::span<const double>(f.data(), n), std::span<double>(sx.data(), n),
                                      std::span<double>(sy.data(), n));
        // A NaN compares false in std::max and leaves largest unchanged.
        for (size_t k = 0; k < n; ++k) largest = std::max(largest, std::hypot(sx[k], sy[k]));
    }
    return largest;
}

// Builds the symmetric strain-rate tensor at each node from the element's gradients and keeps the
// largest eigenvalue magnitude. Nodes shared by elements are evaluated once in each, with that
// element's own gradient.
double LARGEST_STRAIN_RATE() {
    using namespace mesh;
    using namespace ti_vect;
    if (NDIM != 2 || !U_G3.is_allocated() || !V_G3.is_allocated()) return 0.0;
    const bool axi = parameters::AXISYMMETRIC;
    const bool w = parameters::WVEL_ACTIVE && W_G3.is_allocated();
    const size_t n = static_cast<size_t>(std::max(NPEREL, 0));
    thread_local std::vector<double> f, ux, uy, vx, vy, wx, wy;
    for (auto* a : {&f, &ux, &uy, &vx, &vy, &wx, &wy})
        if (a->size() < n) a->resize(n);
    const std::span<const double> fs(f.data(), n);
    // Every call overwrites the shared buffer f, so the calls must follow one another; the results
    // survive in dx and dy.
    auto gradient = [&](int e, const core::Array<double, 1>& X, const core::Array<int, 2>& num,
                        std::vector<double>& dx, std::vector<double>& dy) {
        for (int j = 1; j <= NPEREL; ++j) f[static_cast<size_t>(j - 1)] = X(num(j, e));
        spatial_derivs::gradient_real(e, fs, std::span<double>(dx.data(), n), std::span<double>(dy.data(), n));
    };
    double largest = 0.0;
    for (int e = 1; e <= NELEM; ++e) {
        gradient(e, U_G3, GLOBAL_NUMBER_U, ux, uy);
        gradient(e, V_G3, GLOBAL_NUMBER_V, vx, vy);
        if (w) gradient(e, W_G3, GLOBAL_NUMBER_W, wx, wy);
        for (int j = 1; j <= NPEREL; ++j) {
            const size_t k = static_cast<size_t>(j - 1);
            const double sxx = ux[k], syy = vy[k], sxy = 0.5 * (uy[k] + vx[k]);
            double szz = 0.0, sxz = 0.0, syz = 0.0;
            if (w) {
                // The base flow doesn't vary in the third direction, so only the x and y
                // derivatives of w enter these shears.
                sxz = 0.5 * wx[k];
                syz = 0.5 * wy[k];
            }
            if (axi) {
                // y is the radius: the azimuthal stretching v / r and the
                // swirl's w / r (their limits on the axis).
                const double r = GLOBAL_Y(GLOBAL_NUMBER(j, e));
                const double v = V_G3(GLOBAL_NUMBER_V(j, e));
                // On the axis v / r is 0/0, and its limit for v vanishing there is the derivative
                // vy.
                szz = r > 0.0 ? v / r : vy[k];
                // Solid-body rotation gives no strain: for w = 3r, wy = 3 and w / r = 3 cancel.
                if (w) syz = r > 0.0 ? 0.5 * (wy[k] - W_G3(GLOBAL_NUMBER_W(j, e)) / r) : 0.0;
            }
            // The arguments run along the rows of the upper triangle, so syy comes fourth, after
            // sxz.
            const double l = largest_symmetric_eigenvalue(sxx, sxy, sxz, syy, syz, szz);
            if (l > largest) largest = l;
        }
    }
    return largest;
}

} // namespace ti_step
