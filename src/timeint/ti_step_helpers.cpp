// Step helpers: history rotation, extrapolation, measures of change, the
// progress line and the divergence checks.
#include <emmintrin.h>
#include <omp.h>
#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <type_traits>
#include <vector>
#include <limits>
#include <string>
#include <utility>

#include "core/parameters.hpp"
#include "operators/symmetry_rows.hpp"
#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/program_end.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "platform/blas_lapack.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_forces.hpp"
#include "core/number_format.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {

WallClock WALL_CLOCK = core::wall_time;

int ORDER_VEL_NOW = 3;
int ORDER_S_NOW = 3;

void CHECK_BASE_HISTORY_SPACING() {
    using namespace parameters;
    if (BASE_HISTORY_DT != DT) {
        BASE_HISTORY_LEVELS = SCALAR_HISTORY_LEVELS = 1;
        BASE_HISTORY_DT = DT;
    }
    // The symmetry constraints of the swirl solves are formed with the
    // operators of the full order only: such runs keep the full velocity
    // order from the first step.
    if (SYMMETRY_BC_ACTIVE && symmetry_rows::SWIRL_SOLVES()) BASE_HISTORY_LEVELS = 3;
}

void ADVANCE_BASE_HISTORY(bool FROZEN) {
    using namespace parameters;
    BASE_HISTORY_LEVELS = FROZEN ? 1 : LEVELS_AFTER_STEP(BASE_HISTORY_LEVELS);
    SCALAR_HISTORY_LEVELS = FROZEN ? 1 : LEVELS_AFTER_STEP(SCALAR_HISTORY_LEVELS);
    BASE_HISTORY_DT = DT;
}

namespace {
constexpr double HUGE_FINITE = std::numeric_limits<double>::max();

// A number of a console message without its trailing blanks.
std::string neat(double value, int digits) {
    return core::rtrim(io::NEAT_REAL_NUMBER(value, digits));
}

std::span<const double> all_of(const core::Array<double, 1>& x) {
    return {x.data(), static_cast<size_t>(x.size())};
}
std::span<const double> all_of(const core::Array<double, 2>& x) {
    return {x.data(), static_cast<size_t>(x.size())};
}

// ---- the last finite flow of a diverged run -------------------------------------------

template <class T>
bool level_finite(const core::Array<T, 1>* a) {
    return a == nullptr || !a->is_allocated() ||
           !HAS_NON_FINITE(std::span<const T>(a->data(), static_cast<size_t>(a->size())));
}
template <class T>
bool level_finite(const core::Array<T, 2>* a) {
    return a == nullptr || !a->is_allocated() ||
           !HAS_NON_FINITE(std::span<const T>(a->data(), static_cast<size_t>(a->size())));
}

// Calls f(levels) for every history of the restart files' arrays that has all
// four levels (the pressures have one and are left out).
template <class F>
void for_each_history(const saveload::FLOW_ARRAY_SET& A, F&& f) {
    for (int v = 0; v < 5; ++v) {
        if (v == 3) continue;
        f(A.BASE[v]);
        f(A.PERT[v]);
        f(A.PERT_IMAG[v]);
        f(A.FOURIER[v]);
    }
}

// Whether every history's level l (0 oldest .. 3 newest) is finite.
bool all_finite_at(const saveload::FLOW_ARRAY_SET& A, int l) {
    bool finite = true;
    for_each_history(A, [&](auto* const (&levels)[4]) { finite = finite && level_finite(levels[l]); });
    return finite;
}

// Moves every history one level back: the level before the newest becomes
// the newest, the newest (not finite) the oldest.
void step_histories_back(const saveload::FLOW_ARRAY_SET& A) {
    for_each_history(A, [](auto* const (&levels)[4]) {
        if (!levels[0] || !levels[1] || !levels[2] || !levels[3]) return;
        levels[3]->swap(*levels[2]);
        levels[2]->swap(*levels[1]);
        levels[1]->swap(*levels[0]);
    });
}

// Older levels that are not finite take the newest level's values (the run
// then goes on as from a single level).
void fill_older_levels(const saveload::FLOW_ARRAY_SET& A) {
    for_each_history(A, [](auto* const (&levels)[4]) {
        if (!levels[3] || !levels[3]->is_allocated()) return;
        for (int l = 0; l < 3; ++l) {
            auto* a = levels[l];
            if (!a || level_finite(a) || a->size() != levels[3]->size()) continue;
            std::copy(levels[3]->data(), levels[3]->data() + levels[3]->size(), a->data());
        }
    });
}

// A pressure that is not finite is set to zero: the next step solves for it.
void zero_broken_pressures(const saveload::FLOW_ARRAY_SET& A) {
    auto zero = [](auto* a) {
        if (!a || level_finite(a)) return;
        using T = std::remove_reference_t<decltype(*a->data())>;
        std::fill(a->data(), a->data() + a->size(), T{});
    };
    zero(A.BASE[3][3]);
    zero(A.PERT[3][3]);
    zero(A.PERT_IMAG[3][3]);
    zero(A.FOURIER[3][3]);
}

// The restart file names of a diverged run: "tarno_diverged.dat" for the
// base flow and "tarno_diverged_kNN.dat" for perturbation field NN, or with
// "_nnnn" inserted: the first set of names none of which is taken.
std::vector<std::string> diverged_file_names(int fields) {
    auto with = [](const std::string& stem, const std::string& tail) { return stem + tail + ".dat"; };
    for (int n = 0;; ++n) {
        const std::string stem =
            n == 0 ? std::string("tarno_diverged") : "tarno_diverged_" + io::INT_TO_STR_LEADING_ZEROS(4, n);
        std::vector<std::string> names{with(stem, "")};
        for (int k = 1; k <= fields; ++k) names.push_back(with(stem, "_k" + io::INT_TO_STR_LEADING_ZEROS(2, k)));
        bool free = true;
        for (const std::string& name : names) {
            struct stat st {};
            free = free && ::lstat(name.c_str(), &st) != 0 && errno == ENOENT;
        }
        if (free || n >= 9999) return names;
    }
}

// ---- the flow kept at the start of the steps ------------------------------------------

// The newest level of every field the restart files hold (the pressures
// included), each as index 0..19 with its array (null when the run has none).
template <class F>
void for_each_newest(const saveload::FLOW_ARRAY_SET& A, F&& f) {
    for (int v = 0; v < 5; ++v) {
        f(4 * v, A.BASE[v][3]);
        f(4 * v + 1, A.PERT[v][3]);
        f(4 * v + 2, A.PERT_IMAG[v][3]);
        f(4 * v + 3, A.FOURIER[v][3]);
    }
}

// The values of an array as doubles (a complex value is two); empty when it
// is not allocated.
template <class A>
std::span<double> doubles_of(A* a) {
    if (a == nullptr || !a->is_allocated()) return {};
    using T = std::remove_reference_t<decltype(*a->data())>;
    return {reinterpret_cast<double*>(a->data()), static_cast<size_t>(a->size()) * (sizeof(T) / sizeof(double))};
}

// Storage kept for the run: sized when a call of the step driver begins
// (again only when the fields grow), never in a step loop.
std::vector<double> kept_levels[20];
double kept_time = 0.0;
bool flow_kept = false;
// Where the copy comes from: the start of the present call, a sound level
// of the present call, or an earlier call.
enum class KeptFrom { CALL_START, THIS_CALL, EARLIER_CALL };
KeptFrom kept_from = KeptFrom::EARLIER_CALL;
bool reference_stale = true;      // INIT, LOAD or RECONLOAD since the last call
double setup_time = 0.0;          // the time of the flow set up
CaseScales scales;                // of the time the limits were last set
MeshExtents extents;

// The largest velocity (VAR 0..2) or scalar (VAR 4) of the newest level:
// of the physical values over the planes in spectral-element/Fourier runs,
// of the base fields otherwise (w in 3D runs and with WVEL_ACTIVE).
double largest_newest(const saveload::FLOW_ARRAY_SET& A, int first, int last, bool& non_finite) {
    double largest = 0.0;
    for (int v = first; v <= last; ++v) {
        if (parameters::FOURIER_ACTIVE) {
            if (A.FOURIER[v][3]) largest = std::max(largest, physical_peak(*A.FOURIER[v][3], non_finite));
        } else {
            largest = std::max(largest, largest_magnitude(doubles_of(A.BASE[v][3]), non_finite));
        }
    }
    return largest;
}
double largest_newest_velocity(const saveload::FLOW_ARRAY_SET& A, bool& non_finite) {
    const int components = mesh::NDIM == 3 || parameters::WVEL_ACTIVE || parameters::FOURIER_ACTIVE ? 3 : 2;
    return largest_newest(A, 0, components - 1, non_finite);
}
double largest_newest_scalar(const saveload::FLOW_ARRAY_SET& A, bool& non_finite) {
    return parameters::SCALAR_ACTIVE ? largest_newest(A, 4, 4, non_finite) : 0.0;
}

// Copies the newest level of every field into the kept storage (sized to
// the fields when SIZE is set, copied only when it fits otherwise).
void copy_newest(const saveload::FLOW_ARRAY_SET& A, bool size) {
    bool fits = true;
    if (!size)
        for_each_newest(A, [&](int i, auto* a) { fits = fits && doubles_of(a).size() == kept_levels[i].size(); });
    if (!fits) return;
    for_each_newest(A, [&](int i, auto* a) {
        const std::span<double> d = doubles_of(a);
        if (size) kept_levels[i].resize(d.size());
        std::copy(d.begin(), d.end(), kept_levels[i].begin());
    });
    kept_time = parameters::TIME;
    flow_kept = true;
}

// Puts the kept flow back into the newest levels, every older level a copy
// of it, and its time; false (nothing changed) when the fields are no longer
// of the kept sizes.
bool restore_kept_flow(const saveload::FLOW_ARRAY_SET& A) {
    bool fits = true;
    for_each_newest(A, [&](int i, auto* a) { fits = fits && doubles_of(a).size() == kept_levels[i].size(); });
    if (!fits) return false;
    for_each_newest(A, [&](int i, auto* a) {
        const std::span<double> d = doubles_of(a);
        std::copy(kept_levels[i].begin(), kept_levels[i].end(), d.begin());
    });
    for_each_history(A, [](auto* const (&levels)[4]) {
        if (!levels[3] || !levels[3]->is_allocated()) return;
        for (int l = 0; l < 3; ++l) {
            auto* a = levels[l];
            if (!a || !a->is_allocated() || a->size() != levels[3]->size()) continue;
            std::copy(levels[3]->data(), levels[3]->data() + levels[3]->size(), a->data());
        }
    });
    parameters::TIME = kept_time;
    return true;
}

// Moves the newest finite history level of every field to the newest place
// (time moved back with it); false when no level is finite.
bool step_back_to_finite_flow(const saveload::FLOW_ARRAY_SET& A) {
    int back = 0;
    while (back < 4 && !all_finite_at(A, 3 - back)) ++back;
    if (back == 4) return false;
    for (int k = 0; k < back; ++k) {
        step_histories_back(A);
        parameters::TIME -= parameters::DT;
    }
    fill_older_levels(A);
    zero_broken_pressures(A);
    return true;
}

// Writes the flow of a diverged run as restart files and reports where (or
// why not): the flow kept at the start of the steps, or without it the
// newest finite history level.
// A function that fails leaves the flow before it sane: that newest finite
// level is saved then (use_kept_flow false), not the start of the steps.
void save_diverged_flow(const char* advice = "LOAD it, set a smaller time step and STEP on.",
                        bool use_kept_flow = true) {
    if (!parameters::IS_INITIALISED) return;
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    const bool from_start = use_kept_flow && flow_kept && restore_kept_flow(A);
    if (!from_start && !step_back_to_finite_flow(A)) {
        core::out_line("   No finite flow is left: no restart file written.");
        core::out_line();
        return;
    }

    const int fields = parameters::PERT_ACTIVE ? std::max(parameters::NPERT, 0) : 0;
    const std::vector<std::string> names = diverged_file_names(fields);
    bool all = true;
    for (int k = 0; k <= fields; ++k) {
        std::error_code ec;
        saveload::SAVE_NEW(names[static_cast<size_t>(k)], false, k, false);
        all = all && std::filesystem::is_regular_file(names[static_cast<size_t>(k)], ec);
    }
    core::out_line();
    if (!all) {
        core::out_line(from_start ? "   The sound flow kept by the run could not be saved."
                                  : "   The last finite flow could not be saved.");
    } else {
        std::string files = "\"" + names[0] + "\"";
        if (fields > 0) files += " (perturbation fields in \"" + names[1] + "\" ...)";
        const char* what = !from_start                          ? "   Last finite flow (t = "
                           : kept_from == KeptFrom::CALL_START ? "   Flow at the start of these steps (t = "
                           : kept_from == KeptFrom::THIS_CALL  ? "   Last sound flow (t = "
                                                               : "   Last sound flow, of an earlier start of steps (t = ";
        core::out_line(std::string(what) + neat(parameters::TIME, 10) + ") saved in restart file " + files + ": " +
                       advice);
    }
    core::out_line();
}

} // namespace

// The divergence message, then the lines that say why (when given).
[[noreturn]] void STOP_DIVERGED(std::initializer_list<std::string> why, bool time_step) {
    core::out_line();
    core::out_line(time_step ? "   ***** Divergence detected - Tarno terminating (try a smaller time step). *****"
                             : "   ***** Divergence detected - Tarno terminating. *****");
    core::out_line();
    if (why.size() > 0) {
        for (const std::string& line : why) core::out_line(line);
        core::out_line();
    }
    if (time_step)
        save_diverged_flow();
    else
        save_diverged_flow("LOAD it once the case is mended and STEP on.");
    core::fatal_stop();
}

void END_STEPS_ON_NON_FINITE_FUNCTION(int ISTEP) {
    if (!math_parser::NON_FINITE_SEEN()) return;
    core::out_line();
    core::out_line("   ***** ERROR! Stepping stopped at step " + std::to_string(ISTEP) + ", t = " +
                   neat(parameters::TIME, 10) + ": *****");
    core::out_line("   *****        The function " + math_parser::NON_FINITE_REPORT() + ".");
    core::out_line("   *****        Tarno terminating. *****");
    core::out_line();
    save_diverged_flow("LOAD it once the function is mended and STEP on.", false);
    core::fatal_stop();
}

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

// est[k] := w0 g2[k] + w1 g1[k] + w2 g0[k] for first <= k < last, summed in
// this order from 0, each term present when its bit of TERMS is set.
template <int TERMS>
void extrapolated_entries(long first, long last, double* __restrict est, const double* __restrict g2,
                          const double* __restrict g1, const double* __restrict g0, double w0, double w1,
                          double w2) {
    for (long k = first; k < last; ++k) {
        double sum = 0.0;
        if constexpr ((TERMS & 1) != 0) sum = sum + w0 * g2[k];
        if constexpr ((TERMS & 2) != 0) sum = sum + w1 * g1[k];
        if constexpr ((TERMS & 4) != 0) sum = sum + w2 * g0[k];
        est[k] = sum;
    }
}

using ExtrapolatedEntries = void (*)(long, long, double*, const double*, const double*, const double*, double,
                                     double, double);
constexpr ExtrapolatedEntries EXTRAPOLATED_ENTRIES[8] = {
    extrapolated_entries<0>, extrapolated_entries<1>, extrapolated_entries<2>, extrapolated_entries<3>,
    extrapolated_entries<4>, extrapolated_entries<5>, extrapolated_entries<6>, extrapolated_entries<7>};

} // namespace

void EXTRAPOLATE_ESTIMATES(std::initializer_list<Extrapolation> PARTS, int J) {
    const double w0 = parameters::TIBETA0(J), w1 = parameters::TIBETA1(J),
                 w2 = parameters::TIBETA2(J);
    const ExtrapolatedEntries entries =
        EXTRAPOLATED_ENTRIES[(w0 != 0.0 ? 1 : 0) | (w1 != 0.0 ? 2 : 0) | (w2 != 0.0 ? 4 : 0)];
    long total = 0;
    for (const Extrapolation& p : PARTS) total += p.EST.size();
    const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
    // Entry k (0-based) of every part from its own terms only: any block of
    // entries on any thread gives the same sums.
#pragma omp parallel num_threads(team) if (team > 1)
    {
        const int t = omp_get_thread_num(), nt = omp_get_num_threads();
        for (const Extrapolation& p : PARTS) {
            long first = 0, last = 0;
            core::block_of(p.EST.size(), t, nt, first, last);
            double* est = p.EST.data();
            const double *g2 = p.G2->data(), *g1 = p.G1->data(), *g0 = p.G0->data();
            // The Dirichlet block, 0-based [NMH, NBNDRY), takes G2 as it is.
            const long d0 = std::clamp<long>(p.NMH, first, last), d1 = std::clamp<long>(p.NBNDRY, d0, last);
            entries(first, d0, est, g2, g1, g0, w0, w1, w2);
            for (long k = d0; k < d1; ++k) est[k] = g2[k];
            entries(d1, last, est, g2, g1, g0, w0, w1, w2);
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

// ---- boundary values and history sums -----------------------------------------------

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

namespace {

// gi = a0 g2 + a1 g1 + a2 g0 + dt adv on the 0-based entries [first, last),
// by the calling thread, each term present when its bit of TERMS is set.
template <int TERMS>
void history_range(long first, long last, double* __restrict gi, const double* __restrict g2,
                   const double* __restrict g1, const double* __restrict g0, const double* __restrict adv,
                   double a0, double a1, double a2, double dt) {
    for (long k = first; k < last; ++k) {
        double sum = 0.0;
        if constexpr ((TERMS & 1) != 0) sum = sum + a0 * g2[k];
        if constexpr ((TERMS & 2) != 0) sum = sum + a1 * g1[k];
        if constexpr ((TERMS & 4) != 0) sum = sum + a2 * g0[k];
        if constexpr ((TERMS & 8) != 0) sum = sum + dt * adv[k];
        gi[k] = sum;
    }
}

// history_range over n entries, shared among the team that calls it (each
// thread its own block of entries; on one thread, all of them).
template <int TERMS>
void history_entries(long n, double* __restrict gi, const double* __restrict g2, const double* __restrict g1,
                     const double* __restrict g0, const double* __restrict adv, double a0, double a1, double a2,
                     double dt) {
    long first = 0, last = 0;
    core::block_of(n, omp_get_thread_num(), omp_get_num_threads(), first, last);
    history_range<TERMS>(first, last, gi, g2, g1, g0, adv, a0, a1, a2, dt);
}

using HistoryEntries = void (*)(long, double*, const double*, const double*, const double*, const double*, double,
                                double, double, double);

template <int... T>
HistoryEntries history_entries_from(int terms, std::integer_sequence<int, T...>) {
    static constexpr HistoryEntries table[] = {history_entries<T>...};
    return table[terms];
}

HistoryEntries history_entries_of(int terms) {
    return history_entries_from(terms, std::make_integer_sequence<int, 16>());
}

using HistoryRange = void (*)(long, long, double*, const double*, const double*, const double*, const double*,
                              double, double, double, double);

template <int... T>
HistoryRange history_range_from(int terms, std::integer_sequence<int, T...>) {
    static constexpr HistoryRange table[] = {history_range<T>...};
    return table[terms];
}

} // namespace

void WEIGHTED_HISTORY_RANGE(const HistorySum& PART, int J, long FIRST, long LAST) {
    const double a0 = parameters::TIALPHA0(J), a1 = parameters::TIALPHA1(J),
                 a2 = parameters::TIALPHA2(J), dt = parameters::DT;
    const int terms = (a0 != 0.0 ? 1 : 0) | (a1 != 0.0 ? 2 : 0) | (a2 != 0.0 ? 4 : 0) | (dt != 0.0 ? 8 : 0);
    const long n = PART.GI->size();
    const long first = std::clamp(FIRST, 1L, n + 1), last = std::clamp(LAST, first - 1, n);
    if (last < first) return;
    history_range_from(terms, std::make_integer_sequence<int, 16>())(
        first - 1, last, PART.GI->data(), PART.G2->data(), PART.G1->data(), PART.G0->data(), PART.ADV->data(), a0,
        a1, a2, dt);
}

void WEIGHTED_HISTORY_SUMS(std::initializer_list<HistorySum> PARTS, int J) {
    const double a0 = parameters::TIALPHA0(J), a1 = parameters::TIALPHA1(J),
                 a2 = parameters::TIALPHA2(J), dt = parameters::DT;
    const int terms = (a0 != 0.0 ? 1 : 0) | (a1 != 0.0 ? 2 : 0) | (a2 != 0.0 ? 4 : 0) | (dt != 0.0 ? 8 : 0);
    const HistoryEntries entries = history_entries_of(terms);
    long total = 0;
    for (const HistorySum& p : PARTS) total += p.GI->size();
    const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel num_threads(team) if (team > 1)
    for (const HistorySum& p : PARTS)
        entries(p.GI->size(), p.GI->data(), p.G2->data(), p.G1->data(), p.G0->data(), p.ADV->data(), a0, a1,
                a2, dt);
}

// ---- measures -------------------------------------------------------------------------

double LARGEST_CHANGE(std::span<const double> A, std::span<const double> B, bool* NAN_SEEN) {
    const size_t n = std::min(A.size(), B.size());
    if (n == 0) return -HUGE_FINITE;
    double largest = -std::numeric_limits<double>::infinity();
    bool nan = false;
    for (size_t k = 0; k < n; ++k) {
        const double d = std::fabs(A[k] - B[k]);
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

// ---- divergence ---------------------------------------------------------------------------

bool DIVERGENCE_TRIGGER(double MAX_CHANGE) {
    return MAX_CHANGE == 0.0 || MAX_CHANGE > HUGE_FINITE || std::isnan(MAX_CHANGE) ||
           MAX_CHANGE < 0.0;
}

bool HAS_NON_FINITE(std::span<const double> X) {
    // |x| <= HUGE_FINITE fails for NaN as well as for a value beyond it: one
    // test per entry, two entries per register, without branches (the step
    // loops scan every newest level after every step).
    const double* x = X.data();
    const long n = static_cast<long>(X.size());
    const __m128d sign = _mm_set1_pd(-0.0), huge = _mm_set1_pd(HUGE_FINITE);
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), a2 = _mm_setzero_pd(), a3 = _mm_setzero_pd();
    long k = 0;
    for (; k + 8 <= n; k += 8) {
        a0 = _mm_or_pd(a0, _mm_cmpnle_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + k)), huge));
        a1 = _mm_or_pd(a1, _mm_cmpnle_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + k + 2)), huge));
        a2 = _mm_or_pd(a2, _mm_cmpnle_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + k + 4)), huge));
        a3 = _mm_or_pd(a3, _mm_cmpnle_pd(_mm_andnot_pd(sign, _mm_loadu_pd(x + k + 6)), huge));
    }
    bool found = _mm_movemask_pd(_mm_or_pd(_mm_or_pd(a0, a1), _mm_or_pd(a2, a3))) != 0;
    for (; k < n; ++k) found |= !(std::fabs(x[k]) <= HUGE_FINITE);
    return found;
}

double largest_magnitude(std::span<const double> X, bool& non_finite) {
    // The scan of HAS_NON_FINITE with the largest |x| beside it: two
    // operations per register of two entries.
    const double* x = X.data();
    const long n = static_cast<long>(X.size());
    const __m128d sign = _mm_set1_pd(-0.0), huge = _mm_set1_pd(HUGE_FINITE);
    __m128d a0 = _mm_setzero_pd(), a1 = _mm_setzero_pd(), m0 = _mm_setzero_pd(), m1 = _mm_setzero_pd();
    long k = 0;
    for (; k + 4 <= n; k += 4) {
        const __m128d x0 = _mm_andnot_pd(sign, _mm_loadu_pd(x + k));
        const __m128d x1 = _mm_andnot_pd(sign, _mm_loadu_pd(x + k + 2));
        a0 = _mm_or_pd(a0, _mm_cmpnle_pd(x0, huge));
        a1 = _mm_or_pd(a1, _mm_cmpnle_pd(x1, huge));
        m0 = _mm_max_pd(m0, x0);
        m1 = _mm_max_pd(m1, x1);
    }
    bool found = _mm_movemask_pd(_mm_or_pd(a0, a1)) != 0;
    double parts[2];
    _mm_storeu_pd(parts, _mm_max_pd(m0, m1));
    double largest = std::max(parts[0], parts[1]);
    for (; k < n; ++k) {
        const double a = std::fabs(x[k]);
        found |= !(a <= HUGE_FINITE);
        largest = std::max(largest, a);
    }
    if (found) non_finite = true;
    return largest;
}

NewestLevel scan_newest(std::span<const std::span<const double>> fields, int velocities, int scalars,
                        int pert_velocities) {
    long total = 0;
    for (const auto& f : fields) total += static_cast<long>(f.size());
    const int base = velocities + scalars, pert = base + pert_velocities;
    // The part of the fields that thread t of nt scans.
    auto scan_block = [&](int t, int nt, NewestLevel& r) {
        for (size_t i = 0; i < fields.size(); ++i) {
            long first = 0, last = 0;
            core::block_of(static_cast<long>(fields[i].size()), t, nt, first, last);
            const std::span<const double> block =
                fields[i].subspan(static_cast<size_t>(first), static_cast<size_t>(last - first));
            const int g = static_cast<int>(i);
            double& largest = g < velocities ? r.largest_velocity
                              : g < base     ? r.largest_scalar
                              : g < pert     ? r.largest_pert_velocity
                                             : r.largest_pert_scalar;
            largest = std::max(largest, largest_magnitude(block, r.broken));
        }
    };
    NewestLevel r;
    const int team = core::team_for(total / core::VECTOR_ENTRIES_PER_UNIT);
    if (team <= 1) {
        scan_block(0, 1, r);
        return r;
    }
    int found = 0;
    double largest = 0.0, largest_s = 0.0, largest_p = 0.0, largest_ps = 0.0;
#pragma omp parallel num_threads(team) reduction(| : found) reduction(max : largest, largest_s, largest_p, largest_ps)
    {
        NewestLevel own;
        scan_block(omp_get_thread_num(), omp_get_num_threads(), own);
        found |= own.broken ? 1 : 0;
        largest = std::max(largest, own.largest_velocity);
        largest_s = std::max(largest_s, own.largest_scalar);
        largest_p = std::max(largest_p, own.largest_pert_velocity);
        largest_ps = std::max(largest_ps, own.largest_pert_scalar);
    }
    return {found != 0, largest, largest_s, largest_p, largest_ps};
}

bool HAS_NON_FINITE(std::span<const std::complex<double>> X) {
    bool found = false;
    for (const std::complex<double>& z : X) {
        const double re = z.real(), im = z.imag();
        found |= (re != re) || (im != im) || std::hypot(re, im) > HUGE_FINITE;
    }
    return found;
}

bool GROUP_DIVERGED(double MAX_CHANGE, std::initializer_list<std::span<const double>> FIELDS) {
    if (!DIVERGENCE_TRIGGER(MAX_CHANGE)) return false;
    bool found = false;
    for (const auto& f : FIELDS) found |= HAS_NON_FINITE(f);
    return found;
}

// ---- the flow kept at the start of the steps, and runaway velocities ------------------------

double runaway_limit = std::numeric_limits<double>::infinity();
double scalar_runaway_limit = std::numeric_limits<double>::infinity();

void FLOW_SET_UP() { reference_stale = true; }

namespace {

// Sets the limits from the scales.
void set_limits() {
    constexpr double INF = std::numeric_limits<double>::infinity();
    runaway_limit = RUNAWAY_FACTOR * std::max(scales.velocity(), scales.crossing_velocity);
    if (!(runaway_limit > 0.0)) runaway_limit = INF;
    scalar_runaway_limit = parameters::SCALAR_ACTIVE ? RUNAWAY_FACTOR * scales.scalar() : INF;
    if (!(scalar_runaway_limit > 0.0)) scalar_runaway_limit = INF;
}

double elapsed_since_set_up() { return std::fabs(parameters::TIME - setup_time); }

// Whether largest velocity and scalar are those of a sound flow.
bool sound(double velocity, double scalar) {
    return velocity <= SOUND_FACTOR * scales.velocity() &&
           (!parameters::SCALAR_ACTIVE || scalar <= SOUND_FACTOR * scales.scalar());
}

} // namespace

bool GUARD_CALL_BEGINS() {
    constexpr double INF = std::numeric_limits<double>::infinity();
    runaway_limit = scalar_runaway_limit = INF;
    if (!parameters::IS_INITIALISED) return false;
    const bool anew = reference_stale;
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    bool non_finite = false;
    const double velocity = largest_newest_velocity(A, non_finite);
    const double scalar = largest_newest_scalar(A, non_finite);
    // A flow that is broken already is no state to go back to.
    for_each_newest(A, [&](int, auto* a) {
        if (!non_finite) non_finite = HAS_NON_FINITE(std::span<const double>(doubles_of(a)));
    });
    extents = mesh_extents();
    if (reference_stale) {
        reference_stale = false;
        scales = CaseScales{};
        scales.start_velocity = non_finite ? 0.0 : velocity;
        scales.start_scalar = non_finite ? 0.0 : scalar;
        setup_time = parameters::TIME;
        flow_kept = false;
    }
    case_scales_now(scales, extents, elapsed_since_set_up());
    const bool keep = !non_finite && (anew || sound(velocity, scalar));
    // The storage takes the fields' sizes here, outside the step loop.
    if (keep) {
        copy_newest(A, true);
        kept_from = KeptFrom::CALL_START;
    } else {
        kept_from = KeptFrom::EARLIER_CALL;
    }
    set_limits();
    return anew;
}

bool past_runaway_limits(const NewestLevel& newest) {
    if (!(newest.largest_velocity > runaway_limit) && !(newest.largest_scalar > scalar_runaway_limit)) return false;
    // Boundary data and forcing may have grown since the limits were set.
    case_scales_now(scales, extents, elapsed_since_set_up());
    set_limits();
    return newest.largest_velocity > runaway_limit || newest.largest_scalar > scalar_runaway_limit;
}

void keep_sound_flow(const NewestLevel& newest, bool pert_sound) {
    if (!parameters::IS_INITIALISED || newest.broken || !pert_sound || !kept_levels[0].size()) return;
    if (!sound(newest.largest_velocity, newest.largest_scalar)) return;
    copy_newest(saveload::FLOW_ARRAYS(), false);
    kept_from = KeptFrom::THIS_CALL;
}

namespace {
std::string short_number(double v) {
    // Small values keep their digits (4 decimals would print them as 0).
    if (v != 0.0 && std::fabs(v) < 1e-2 && std::isfinite(v))
        return core::trim(core::g_field(v, 13, 4));
    return core::trim(io::NEAT_REAL_NUMBER(v, 4, true));
}

// The largest velocity of the newest level as the message names it: the
// physical one in spectral-element/Fourier runs.
double reported_velocity(double largest_velocity) {
    if (!parameters::FOURIER_ACTIVE) return largest_velocity;
    bool non_finite = false;
    const double v = largest_newest_velocity(saveload::FLOW_ARRAYS(), non_finite);
    return non_finite ? largest_velocity : v;
}
} // namespace

std::string GUARD_NUMBER(double v) { return short_number(v); }

void check_velocity_growth(double largest_velocity) {
    if (!(largest_velocity > runaway_limit)) return;
    const std::string num = short_number(RUNAWAY_FACTOR);
    const std::string value = short_number(reported_velocity(largest_velocity));
    const std::string first = "   The largest velocity, " + value + ", has grown past " + num +
                              " times the larger of its value at INIT, LOAD or RECONLOAD (" +
                              short_number(scales.start_velocity) + "),";
    const std::string parts = "   the boundary values at t = " + short_number(parameters::TIME) + " (" +
                              short_number(scales.boundary_velocity) + "), the flow its forcing drives (" +
                              short_number(scales.forced_velocity) + ")";
    // A negative quasi-2D friction feeds the flow exponentially whatever the
    // time step: the case, not the step, runs away.
    const double friction = parameters::QUASI2D_ACTIVE ? QUASI2D_FRICTION_COEFF() : 0.0;
    if (friction < 0.0)
        STOP_DIVERGED({first, parts + ":",
                       "   the quasi-2D friction coefficient is negative (" + short_number(friction) +
                           "), so the friction feeds the flow like exp(" + short_number(-friction) +
                           " t) at any time step."},
                      false);
    if (scales.crossing_velocity > 0.0)
        STOP_DIVERGED({first,
                       parts + " and the mesh extent over the time step (" + short_number(scales.crossing_velocity) +
                           "):",
                       "   no start, boundary value or forcing of the case drives such a flow."});
    STOP_DIVERGED({first, parts + ":", "   no start, boundary value or forcing of the case drives such a flow."});
}

void check_scalar_growth(double largest_scalar) {
    if (!(largest_scalar > scalar_runaway_limit)) return;
    STOP_DIVERGED({"   The largest scalar, " + short_number(largest_scalar) + ", has grown past " +
                       short_number(RUNAWAY_FACTOR) + " times the larger of its value at INIT, LOAD or RECONLOAD (" +
                       short_number(scales.start_scalar) + "),",
                   "   the boundary values at t = " + short_number(parameters::TIME) + " (" +
                       short_number(scales.boundary_scalar) + ") and what its prescribed gradients drive (" +
                       short_number(scales.forced_scalar) + "): no start, boundary value or flux of the case " +
                       "drives such a scalar."});
}

void DIVERGENCE_CHECK_2D(const double& MAX_CHANGE_VEL, const double& MAX_CHANGE_S,
                         const double& MAX_CHANGE_PERT, const double& MAX_CHANGE_PERT_S) {
    using namespace ti_vect;
    bool diverged = parameters::WVEL_ACTIVE
                        ? GROUP_DIVERGED(MAX_CHANGE_VEL, {all_of(U_G3), all_of(V_G3), all_of(W_G3)})
                        : GROUP_DIVERGED(MAX_CHANGE_VEL, {all_of(U_G3), all_of(V_G3)});
    if (parameters::SCALAR_ACTIVE) diverged |= GROUP_DIVERGED(MAX_CHANGE_S, {all_of(S_G3)});
    if (parameters::PERT_ACTIVE) {
        // Every column of the newest perturbation levels; the imaginary
        // scalar is not scanned.
        using namespace floquet;
        diverged |= parameters::WVEL_ACTIVE
                        ? GROUP_DIVERGED(MAX_CHANGE_PERT, {all_of(UP_G3), all_of(VP_G3), all_of(WP_IMAG_G3),
                                                           all_of(UP_IMAG_G3), all_of(VP_IMAG_G3), all_of(WP_G3)})
                        : GROUP_DIVERGED(MAX_CHANGE_PERT, {all_of(UP_G3), all_of(VP_G3), all_of(WP_IMAG_G3)});
        if (parameters::SCALAR_ACTIVE) diverged |= GROUP_DIVERGED(MAX_CHANGE_PERT_S, {all_of(SP_G3)});
    }
    if (diverged) STOP_DIVERGED();
}

void DIVERGENCE_CHECK_3D(const double& MAX_CHANGE_VEL, const double& MAX_CHANGE_S) {
    using namespace ti_vect;
    bool diverged = GROUP_DIVERGED(MAX_CHANGE_VEL, {all_of(U_G3), all_of(V_G3), all_of(W_G3)});
    if (parameters::SCALAR_ACTIVE) diverged |= GROUP_DIVERGED(MAX_CHANGE_S, {all_of(S_G3)});
    if (diverged) STOP_DIVERGED();
}

void DIVERGENCE_CHECK_FOURIER3D(const double& MAX_CHANGE_VEL,
                                std::initializer_list<std::span<const std::complex<double>>> MODAL_FIELDS) {
    if (!DIVERGENCE_TRIGGER(MAX_CHANGE_VEL)) return;
    bool diverged = false;
    for (const auto& f : MODAL_FIELDS) diverged |= HAS_NON_FINITE(f);
    if (diverged) STOP_DIVERGED();
}

} // namespace ti_step
