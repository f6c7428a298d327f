// The viscous substeps of a start below the full time order through INIT's
// operators: conjugate gradients on the order's own operator, preconditioned
// by INIT's factorisation, and the one decision whether the lower orders go
// this way.
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_diffusion_sets.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <span>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "operators/static_condensation.hpp"
#include "operators/symmetry_rows.hpp"
#include "timeint/ti_step_scheme.hpp"

namespace ti_diffusion {

std::atomic<int> LAST_RAMP_ITERATIONS{0};

bool LOWER_ORDERS_ITERATE() { return element::LOWER_ORDERS_BY_ITERATION(); }
bool MODES_ITERATE_LOWER_ORDERS() { return LOWER_ORDERS_ITERATE() && !parameters::AXISYMMETRIC; }

namespace {

// A step of a start at order J below the full order F solves
//   A_J u = f,  A_J = A_F + D,  D = (lambda_J - lambda_F) M  (diagonal, negative),
// M the mass (and outlet) terms of the operators.  With P(g) INIT's condensed
// solve of A_F u = g (the given boundary values in place) the solution is the
// fixed point u = P(f - D u), and conjugate gradients on A_J preconditioned
// by A_F^-1 need no product with A_F: the products A_J p of the search
// directions follow from the residuals (p = z + beta p with z = A_F^-1 r
// gives A_J p = r + D z + beta A_J p).  Since A_J lies between (lambda_J /
// lambda_F) A_F and A_F, the preconditioned operator's condition number is
// at most lambda_F / lambda_J (11/6 from order 1 to 3, 11/9 from order 2),
// and each iteration gains a factor 0.15 (order 1) or 0.05 (order 2) at
// least.  The start u_0 = P(f - D u_hat) from the step's estimate u_hat
// (the extrapolated level in the solution on entry; for the planar base
// velocity's first step from a uniform field, the step's intermediate
// velocity) is one fixed-point step from it.  The iteration stops where
// the error bound (lambda_F / lambda_J) |z| is within RAMP_TOLERANCE of the
// largest solved value, or where the last step along p times the
// contraction of the steps is (then without
// another solve).  The result is the solution of INIT's operator plus D to
// that tolerance (the bound's, the error itself is smaller); a direct solve
// of an operator assembled for order J differs from it by some 1e-12 of the
// field, as the assembly drops condensed element entries below the rounding
// of their diagonals and which of them depends on the Helmholtz constant:
// the tolerance is that of a direct solve.  The unknowns are the
// free dofs the field solves for
// (neither held on a symmetry side nor on the axis) and the interior dofs; D
// is zero elsewhere (and at the free axis dofs of an axisymmetric run, whose
// mass term carries the radius), and every vector of the iteration but the
// solution is zero at the given dofs.

constexpr double RAMP_TOLERANCE = 1e-12;
constexpr int RAMP_MOST_ITERATIONS = 60;

// The vectors of one system of the iteration (0-based, NUMBER entries).
// The estimate on entry is read only until the first residual is formed:
// the search direction p then takes its storage.  The residual r takes the
// caller's right-hand side, which is read only to form the first one.  The
// systems of a joint group whose unknowns are the same read one D (the
// first's); d is empty in the others.
struct RampVectors {
    std::vector<double> d, est_p, z, q;   // q: A_J p
    std::vector<unsigned char> unknown;   // 1 at the unknowns, else 0
};

// Every thread's vectors, listed so that they can be given back once the
// full orders are reached (a start's first steps need them, the steps after
// them never).  HELD: some thread may hold vectors now.
struct RampScratch;
std::mutex& scratch_list_mutex() {
    static std::mutex m;
    return m;
}
std::vector<RampScratch*>& scratch_list() {
    static std::vector<RampScratch*> list;
    return list;
}
std::atomic<bool> scratch_held{false};

struct RampScratch {
    RampVectors v[6];
    RampScratch() {
        const std::lock_guard<std::mutex> lock(scratch_list_mutex());
        scratch_list().push_back(this);
    }
    ~RampScratch() {
        const std::lock_guard<std::mutex> lock(scratch_list_mutex());
        std::erase(scratch_list(), this);
    }
    RampScratch(const RampScratch&) = delete;
    RampScratch& operator=(const RampScratch&) = delete;
};

RampScratch& ramp_scratch() {
    thread_local RampScratch s;
    scratch_held.store(true, std::memory_order_relaxed);
    return s;
}

size_t vectors_bytes(const RampVectors& v) {
    size_t n = 0;
    for (const std::vector<double>* x : {&v.d, &v.est_p, &v.z, &v.q}) n += x->capacity() * sizeof(double);
    return n + v.unknown.capacity();
}

// One system of a ramp solve: the condensed solve x := P(rhs) of its
// operator set (with the given values of x in place), the diagonal change
// and the unknowns.
struct RampSystem {
    const detail::OperatorSet* set;
    int k;                      // field index
    double* f;                  // right-hand side, 1-based; then the residual r
    core::View1<double> x;      // estimate on entry, solution on return
    RampVectors* v;
    const double* d = nullptr;  // D: v->d, or the first system's of the group
    double alpha = 0.0, rz = 0.0, pq = 0.0;  // pq: p . A_J p
    double last_step = 0.0;     // largest change of the previous step along p
    bool done = false;
};

// The unknowns of system s (VAR of its set): all but the given, held and
// axis dofs.
void ramp_unknowns(RampSystem& s, int VAR) {
    const detail::OperatorSet& c = *s.set;
    std::vector<unsigned char>& unknown = s.v->unknown;
    unknown.assign(static_cast<size_t>(c.NUMBER), 1);
    for (long m = c.NMH_FIELDS(s.k); m < c.NBNDRY; ++m) unknown[static_cast<size_t>(m)] = 0;
    if (VAR >= 1 && VAR <= 3) {
        const core::Array<int, 1>& held =
            VAR == 1 ? symmetry_rows::HELD_U : VAR == 2 ? symmetry_rows::HELD_V : symmetry_rows::HELD_W;
        if (held.is_allocated())
            for (long i = 1; i <= held.size(); ++i)
                if (held(i) >= 1 && held(i) <= c.NBNDRY) unknown[static_cast<size_t>(held(i) - 1)] = 0;
    }
}

// D of system s (VAR of its set, ORDER of the step) before its zeros.
void raw_diagonal(RampSystem& s, int VAR, int ORDER) {
    const detail::OperatorSet& c = *s.set;
    s.v->d.assign(static_cast<size_t>(c.NUMBER), 0.0);
    element::HELMHOLTZ_DIAGONAL_CHANGE(VAR, ORDER, s.k, c.BMAP, c.NBNDRY, core::View1<double>(s.v->d.data(), c.NUMBER));
}

// D's zeros at the dofs that are not unknowns of system s.
void diagonal_zeros(RampSystem& s) {
    RampVectors& v = *s.v;
    for (size_t m = 0; m < v.d.size(); ++m)
        if (v.unknown[m] == 0) v.d[m] = 0.0;
    s.d = v.d.data();
}

// x := P(rhs) for every system not finished: those of the joint group (the
// first `joint`) together through their shared element blocks, the others
// alone.
using RampSolve = void (*)(std::span<RampSystem> systems, int joint, double* const* rhs,
                           const core::View1<double>* x);

void ramp_solve_velocity(std::span<RampSystem> systems, int joint, double* const* rhs, const core::View1<double>* x) {
    const int n = static_cast<int>(systems.size());
    // The finished systems need no solve (their residual is zero).
    static_condensation::JointVector vecs[3];
    int in_group[3] = {0, 0, 0}, members = 0;
    const int k = systems[0].k;
    for (int i = 0; i < joint; ++i) {
        if (systems[static_cast<size_t>(i)].done) continue;
        const detail::OperatorSet& c = *systems[static_cast<size_t>(i)].set;
        vecs[members] = {core::View1<const double>(rhs[i] + 1, c.NUMBER), x[i], &c.HANDLE_HHH_FIELDS(k),
                         &c.HHH_FIELDS(k), &c.HHD_FIELDS(k)};
        in_group[members++] = i;
    }
    if (members >= 2) {
        const detail::OperatorSet& c0 = *systems[static_cast<size_t>(in_group[0])].set;
        const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
        static_condensation::STAT_COND_REAL_JOINT(
            std::span<const static_condensation::JointVector>(vecs, static_cast<size_t>(members)), c0.NUMBER,
            c0.NBNDRY, c0.NMD_FIELDS(k), c0.NMH_FIELDS(k), mesh::NB, mesh::NI, mesh::NELEM,
            element::field_slice(c0.INVHE_I_FIELDS, k), element::field_slice(c0.LC_INVHI_FIELDS, k),
            element::field_slice(c0.INVHI_LCT_FIELDS, k),
            std::span<const int>(c0.BMAP.data(), static_cast<size_t>(nbmap)), parameters::TIME_SOLVE_DIFFUSION);
        for (int m = 0; m < members; ++m) {
            const int i = in_group[m];
            const detail::OperatorSet& c = *systems[static_cast<size_t>(i)].set;
            symmetry_rows::FINISH_HELD_SOLVE(x[i], c.VAR, c.NMH_FIELDS(k), c.NBNDRY,
                                             element::field_slice(c.INVHI_LCT_FIELDS, k));
        }
    } else if (members == 1) {
        const int i = in_group[0];
        detail::condensed_solve(*systems[static_cast<size_t>(i)].set, rhs[i], x[i], k);
    }
    for (int i = joint; i < n; ++i)
        if (!systems[static_cast<size_t>(i)].done) detail::condensed_solve(*systems[static_cast<size_t>(i)].set, rhs[i], x[i], k);
}

void ramp_solve_scalar(std::span<RampSystem> systems, int, double* const* rhs, const core::View1<double>* x) {
    const detail::OperatorSet& c = *systems[0].set;
    const int k = systems[0].k;
    double untimed = 0.0;
    const long nbmap = static_cast<long>(mesh::NELEM) * mesh::NB;
    static_condensation::STAT_COND_REAL(
        core::View1<const double>(rhs[0] + 1, c.NUMBER), x[0], c.NUMBER, c.NBNDRY, c.NMD_FIELDS(k), c.NMH_FIELDS(k),
        mesh::NB, mesh::NI, mesh::NELEM, c.HANDLE_HHH_FIELDS(k), c.HHH_FIELDS(k), c.HHD_FIELDS(k),
        element::field_slice(c.INVHE_I_FIELDS, k), element::field_slice(c.LC_INVHI_FIELDS, k),
        element::field_slice(c.INVHI_LCT_FIELDS, k), std::span<const int>(c.BMAP.data(), static_cast<size_t>(nbmap)),
        untimed);
}

// The conjugate gradients of the systems side by side (lambda_ratio =
// lambda_F / lambda_J), one preconditioning solve of all of them per
// iteration; each stops on its own.  Returns the iterations taken.
template <class Solve>
int ramp_iterations(std::span<RampSystem> systems, int joint, const Solve& solve, double lambda_ratio,
                    double scale_floor = 0.0) {
    const int n = static_cast<int>(systems.size());
    double* rhs[6] = {};
    core::View1<double> x[6];
    // The solution of system s at 0-based entry m.
    auto at = [](const RampSystem& s, long m) -> double& { return s.x.data()[m * s.x.stride()]; };
    // u_0 = P(f - D u_hat), r_0 = f - A_J u_0 = D (u_hat - u_0).
    for (int i = 0; i < n; ++i) {
        RampSystem& s = systems[static_cast<size_t>(i)];
        RampVectors& v = *s.v;
        const long number = s.set->NUMBER;
        v.est_p.resize(static_cast<size_t>(number));
        double* est = v.est_p.data();
        double* g = s.f + 1;  // f, then g = f - D u_hat in its place
        const double* d = s.d;
        for (long m = 0; m < number; ++m) {
            est[m] = at(s, m);
            g[m] = g[m] - d[m] * est[m];
        }
        rhs[i] = s.f;
        x[i] = s.x;
    }
    solve(systems, joint, rhs, x);
    for (int i = 0; i < n; ++i) {
        RampSystem& s = systems[static_cast<size_t>(i)];
        RampVectors& v = *s.v;
        const long number = s.set->NUMBER;
        // (z stays zero at the given dofs, which the solves only read.)
        v.z.assign(static_cast<size_t>(number), 0.0);
        v.est_p.resize(static_cast<size_t>(number));
        v.q.resize(static_cast<size_t>(number));
        double* r = s.f + 1;
        const double* d = s.d;
        const double* est = v.est_p.data();
        for (long m = 0; m < number; ++m) r[m] = d[m] * (est[m] - at(s, m));
        rhs[i] = s.f;
        x[i] = core::View1<double>(v.z.data(), number);
    }
    solve(systems, joint, rhs, x);
    // The scale of the error bound: the largest solved value of all systems
    // (at least the caller's floor).
    double scale = scale_floor;
    for (const RampSystem& s : systems) {
        const unsigned char* unknown = s.v->unknown.data();
        for (long m = 0; m < s.set->NUMBER; ++m)
            if (unknown[m] != 0) scale = std::max(scale, std::abs(at(s, m)));
    }
    auto converged = [&](double largest_z) { return lambda_ratio * largest_z <= RAMP_TOLERANCE * scale; };
    // q = A_J p: with p = z + beta p and A_F z = r, A_J p = r + D z + beta A_J p.
    for (int i = 0; i < n; ++i) {
        RampSystem& s = systems[static_cast<size_t>(i)];
        RampVectors& v = *s.v;
        const size_t number = v.z.size();
        const double *r = s.f + 1, *z = v.z.data(), *d = s.d;
        double *p = v.est_p.data(), *q = v.q.data();
        double rz = 0.0, pq = 0.0, largest = 0.0;
#pragma omp simd reduction(+ : rz, pq) reduction(max : largest)
        for (size_t m = 0; m < number; ++m) {
            p[m] = z[m];
            q[m] = r[m] + d[m] * z[m];
            rz += r[m] * z[m];
            pq += p[m] * q[m];
            largest = std::max(largest, std::fabs(z[m]));
        }
        s.rz = rz;
        s.pq = pq;
        s.done = converged(largest);
    }
    // The error after a step along p is about the step times the contraction
    // of the steps (at most the rate of the bound): a small enough step ends
    // the iteration without another solve.
    const double rate = (std::sqrt(lambda_ratio) - 1.0) / (std::sqrt(lambda_ratio) + 1.0);
    int iterations = 0;
    auto all_done = [&] {
        for (const RampSystem& s : systems)
            if (!s.done) return false;
        return true;
    };
    for (; iterations < RAMP_MOST_ITERATIONS && !all_done(); ++iterations) {
        // The step along p and the new residual.
        for (int i = 0; i < n; ++i) {
            RampSystem& s = systems[static_cast<size_t>(i)];
            if (s.done) continue;
            RampVectors& v = *s.v;
            const long number = static_cast<long>(v.z.size());
            const double *p = v.est_p.data(), *q = v.q.data();
            const unsigned char* unknown = v.unknown.data();
            double* r = s.f + 1;
            const double pq = s.pq;
            s.alpha = pq > 0.0 ? s.rz / pq : 0.0;
            const double alpha = s.alpha;
            double step = 0.0;
            double* xs = s.x.data();
            const long stride = s.x.stride();
            if (stride == 1) {
                // The given dofs (from the field's free count to NBNDRY) are
                // passed over: p, q and r are zero there.  So are p and q at
                // the held rows, whose values stay zero.
                const long given[2] = {std::min<long>(s.set->NMH_FIELDS(s.k), number),
                                       std::min<long>(s.set->NBNDRY, number)};
                const long from[2] = {0, given[1]}, to[2] = {given[0], number};
                for (int part = 0; part < 2; ++part) {
#pragma omp simd reduction(max : step)
                    for (long m = from[part]; m < to[part]; ++m) {
                        const double dx = alpha * p[m];
                        xs[m] += dx;
                        r[m] -= alpha * q[m];
                        step = std::max(step, std::fabs(dx));
                    }
                }
            } else {
                for (long m = 0; m < number; ++m) {
                    if (unknown[m] != 0) xs[m * stride] += alpha * p[m];
                    r[m] -= alpha * q[m];
                    step = std::max(step, std::fabs(alpha * p[m]));
                }
            }
            // The error left: the step times the contraction the last two
            // steps show (twice it, for safety), at most the bound's rate.
            const double contraction =
                s.last_step > 0.0 ? std::min(rate, 2.0 * step / s.last_step) : rate;
            s.last_step = step;
            if (lambda_ratio * contraction * step <= RAMP_TOLERANCE * scale || !(pq > 0.0)) s.done = true;
        }
        if (all_done()) {
            ++iterations;
            break;
        }
        // The preconditioned residuals (the finished systems are not solved;
        // z keeps its zeros at the given dofs).
        for (int i = 0; i < n; ++i) {
            RampSystem& s = systems[static_cast<size_t>(i)];
            RampVectors& v = *s.v;
            rhs[i] = s.f;
            x[i] = core::View1<double>(v.z.data(), static_cast<long>(v.z.size()));
        }
        solve(systems, joint, rhs, x);
        for (int i = 0; i < n; ++i) {
            RampSystem& s = systems[static_cast<size_t>(i)];
            if (s.done) continue;
            RampVectors& v = *s.v;
            const size_t number = v.z.size();
            const double *r = s.f + 1, *z = v.z.data(), *d = s.d;
            double *p = v.est_p.data(), *q = v.q.data();
            double rz = 0.0;
#pragma omp simd reduction(+ : rz)
            for (size_t m = 0; m < number; ++m) rz += r[m] * z[m];
            const double beta = s.rz > 0.0 ? rz / s.rz : 0.0;
            s.rz = rz;
            double pq = 0.0, largest = 0.0;
#pragma omp simd reduction(+ : pq) reduction(max : largest)
            for (size_t m = 0; m < number; ++m) {
                p[m] = z[m] + beta * p[m];
                q[m] = (r[m] + d[m] * z[m]) + beta * q[m];
                pq += p[m] * q[m];
                largest = std::max(largest, std::fabs(z[m]));
            }
            s.pq = pq;
            s.done = converged(largest) || !(rz > 0.0);
        }
    }
    return iterations;
}

// LAST_RAMP_ITERATIONS := max(LAST_RAMP_ITERATIONS, n) (solves of several
// threads may end at once).
void note_ramp_iterations(int n) {
    int seen = LAST_RAMP_ITERATIONS.load(std::memory_order_relaxed);
    while (seen < n && !LAST_RAMP_ITERATIONS.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
}

// The full time order of variable VAR (4: the scalar).
int full_order(int VAR) { return VAR == 4 ? parameters::ORDER_SCALAR : parameters::ORDER_VELOCITY; }

// lambda_F / lambda_J, the ratio of the Helmholtz constants of variable
// VAR's full order and of ORDER: that of the weights of the new level.
double constant_ratio(int VAR, int ORDER) {
    return ti_step::new_level_weight(full_order(VAR)) / ti_step::new_level_weight(ORDER);
}

} // namespace

void GIVE_BACK_RAMP_VECTORS() {
    if (!scratch_held.exchange(false, std::memory_order_relaxed)) return;
    const std::lock_guard<std::mutex> lock(scratch_list_mutex());
    for (RampScratch* s : scratch_list())
        for (RampVectors& v : s->v) v = RampVectors{};
}

size_t RAMP_VECTOR_BYTES() {
    const std::lock_guard<std::mutex> lock(scratch_list_mutex());
    size_t n = 0;
    for (const RampScratch* s : scratch_list())
        for (const RampVectors& v : s->v) n += vectors_bytes(v);
    return n;
}

namespace detail {

bool ITERATES_AT(int VAR, int ORDER) { return ORDER >= 1 && ORDER < full_order(VAR) && LOWER_ORDERS_ITERATE(); }

void LOWER_ORDER_SOLVE(const OperatorSet* const* SETS, double* const* RHS, const core::View1<double>* X, int N,
                       int JOINT, int K, int ORDER, const PartsSolve* SOLVE, double SCALE) {
    RampScratch& rs = ramp_scratch();
    RampSystem systems[6];
    // The velocity components of a planar joint group (or the parts of one
    // complex system) have one numbering and the same mass and outlet
    // terms: one D before the zeros of each, and one D for all of them
    // where their unknowns are the same too.
    const bool shared = JOINT >= 2 && (SETS[1] == SETS[0] || (!parameters::AXISYMMETRIC && SETS[0]->VAR <= 3));
    for (int i = 0; i < N; ++i) {
        systems[i] = RampSystem{SETS[i], K, RHS[i], X[i], &rs.v[i]};
        ramp_unknowns(systems[i], SETS[i]->VAR);
    }
    if (shared) {
        raw_diagonal(systems[0], SETS[0]->VAR, ORDER);
        // (System 0's zeros come after the others have copied its D.)
        for (int i = 1; i < JOINT; ++i) {
            RampVectors& v = *systems[i].v;
            if (v.unknown == systems[0].v->unknown) {
                std::vector<double>().swap(v.d);
            } else {
                v.d = systems[0].v->d;
                diagonal_zeros(systems[i]);
            }
        }
        diagonal_zeros(systems[0]);
        for (int i = 1; i < JOINT; ++i)
            if (systems[i].v->d.empty()) systems[i].d = systems[0].d;
    }
    for (int i = shared ? JOINT : 0; i < N; ++i) {
        raw_diagonal(systems[i], SETS[i]->VAR, ORDER);
        diagonal_zeros(systems[i]);
    }
    const double ratio = constant_ratio(SETS[0]->VAR, ORDER);
    const std::span<RampSystem> all(systems, static_cast<size_t>(N));
    if (SOLVE) {
        const auto own = [SOLVE](std::span<RampSystem> s, int, double* const* rhs, const core::View1<double>* x) {
            SOLVE->run(SOLVE->context, rhs, x, static_cast<int>(s.size()));
        };
        note_ramp_iterations(ramp_iterations(all, JOINT, own, ratio, SCALE));
    } else {
        note_ramp_iterations(ramp_iterations(all, JOINT, ramp_solve_velocity, ratio, SCALE));
    }
}

void LOWER_ORDER_SOLVE_SCALAR(double* RHS, core::View1<double> X, int ORDER) {
    const OperatorSet set = operator_set_s();
    RampSystem system{&set, 0, RHS, X, &ramp_scratch().v[0]};
    ramp_unknowns(system, 4);
    raw_diagonal(system, 4, ORDER);
    diagonal_zeros(system);
    note_ramp_iterations(
        ramp_iterations(std::span<RampSystem>(&system, 1), 0, ramp_solve_scalar, constant_ratio(4, ORDER)));
}

} // namespace detail

} // namespace ti_diffusion
