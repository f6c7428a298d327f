// The divergence guard's pieces: the checks of the newest level (values
// that are not finite, runaway velocities and scalars), the limits the case
// sets, the flow kept while it is sound and the files a diverged run saves.
#include <emmintrin.h>
#include <omp.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>

#include <algorithm>
#include <cmath>
#include <complex>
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
#include "platform/mpi_processes.hpp"
#include "stability/floquet.hpp"
#include "timeint/se_fourier_processes.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_step_forces.hpp"
#include "core/number_format.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {

namespace {
constexpr double HUGE_FINITE = std::numeric_limits<double>::max();

// A number of a console message without its trailing blanks.
std::string neat(double value, int digits) {
    return core::rtrim(io::NEAT_REAL_NUMBER(value, digits));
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
// "_nnnn" inserted: the first set of names none of which is taken.  A run
// that a SIGTERM ends names its files after "tarno_terminated" alike.
std::vector<std::string> diverged_file_names(int fields, const std::string& base = "tarno_diverged") {
    auto with = [](const std::string& stem, const std::string& tail) { return stem + tail + ".dat"; };
    for (int n = 0;; ++n) {
        const std::string stem = n == 0 ? base : base + "_" + io::INT_TO_STR_LEADING_ZEROS(4, n);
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

// Across processes the columns of this rank's own Fourier modes of a modal
// array of the run's stored modes; the whole array otherwise.
template <class A>
std::span<double> own_columns(A* a) {
    if constexpr (std::is_same_v<std::remove_cv_t<A>, core::Array<std::complex<double>, 2>>) {
        if (a != nullptr) return se_fourier_processes::own_mode_columns(*a);
    }
    return doubles_of(a);
}

// The part of the values of field i (as for_each_newest) that this rank
// keeps: across processes the columns of its own Fourier modes of a modal
// field's newest level (each rank keeps its share, see
// se_fourier_processes.hpp), all of them otherwise.
template <class A>
std::span<double> kept_part(int i, A* a) {
    return i % 4 == 3 ? own_columns(a) : doubles_of(a);
}

// After the kept parts of the newest level of field i went back in: every
// rank's columns of a modal field to every rank across processes.
template <class A>
void share_kept_part(int i, A* a) {
    if constexpr (std::is_same_v<std::remove_cv_t<A>, core::Array<std::complex<double>, 2>>) {
        if (i % 4 == 3 && a && processes::several()) se_fourier_processes::GATHER_MODE_COLUMNS(*a);
    }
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
bool start_keepable = false;      // the base flow at the start of the call is sound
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

// A sound flow found between steps is not copied at once: the history
// levels rotate by swapping storage, so the level that holds it moves back
// one place a step and keeps its values for three more steps.  Until then
// the kept flow of a field with four levels is that storage (kept_in[i], its
// values; null once they are in kept_levels[i]); its values are copied only
// when the level is about to take the newest values (before the step that
// reuses it), and when the call of steps ends.  A later sound flow takes its
// place first, so that with a progress line every step nothing is copied.
// The pressures, of one level, are copied when kept.
const void* kept_in[20] = {};

// Calls f(i, levels) for every history of index i (as for_each_newest) that
// has all four levels allocated, of one size.
template <class F>
void for_each_full_history(const saveload::FLOW_ARRAY_SET& A, F&& f) {
    auto full = [](auto* const (&levels)[4]) {
        for (auto* a : levels)
            if (!a || !a->is_allocated() || a->size() != levels[3]->size()) return false;
        return true;
    };
    for (int v = 0; v < 5; ++v) {
        if (v == 3) continue;
        if (full(A.BASE[v])) f(4 * v, A.BASE[v]);
        if (full(A.PERT[v])) f(4 * v + 1, A.PERT[v]);
        if (full(A.PERT_IMAG[v])) f(4 * v + 2, A.PERT_IMAG[v]);
        if (full(A.FOURIER[v])) f(4 * v + 3, A.FOURIER[v]);
    }
}

// The level of LEVELS whose storage holds the kept flow of index i (-1: none).
template <class L>
int kept_level_of(int i, const L& levels) {
    for (int l = 0; l < 4; ++l)
        if (kept_in[i] != nullptr && static_cast<const void*>(levels[l]->data()) == kept_in[i]) return l;
    return -1;
}

// Copies the kept flow still held by a history level into the kept storage:
// every such field (ALL), or those whose level is the oldest, which the next
// step's rotation makes the newest.  A kept level that is no longer found
// (its storage gone) loses the kept flow.
void copy_held_levels(const saveload::FLOW_ARRAY_SET& A, bool all) {
    bool seen[20] = {};
    for_each_full_history(A, [&](int i, auto* const (&levels)[4]) {
        seen[i] = true;
        if (kept_in[i] == nullptr) return;
        const int l = kept_level_of(i, levels);
        if (l < 0) {
            flow_kept = false;
        } else if (all || l == 0) {
            const std::span<double> d = kept_part(i, levels[l]);
            if (d.size() == kept_levels[i].size()) std::copy(d.begin(), d.end(), kept_levels[i].begin());
            else flow_kept = false;
        } else {
            return;
        }
        kept_in[i] = nullptr;
    });
    // A level held for a field that has no longer four levels.
    for (int i = 0; i < 20; ++i)
        if (kept_in[i] != nullptr && !seen[i]) {
            kept_in[i] = nullptr;
            flow_kept = false;
        }
}

// Keeps the newest level of every field (sized to the fields when SIZE is
// set, kept only when it fits otherwise): with SIZE copied, otherwise the
// histories of four levels by their storage (see kept_in).
void copy_newest(const saveload::FLOW_ARRAY_SET& A, bool size) {
    bool fits = true;
    if (!size)
        for_each_newest(A, [&](int i, auto* a) { fits = fits && kept_part(i, a).size() == kept_levels[i].size(); });
    if (!fits) return;
    for (const void*& held : kept_in) held = nullptr;
    bool held[20] = {};
    if (!size)
        for_each_full_history(A, [&](int i, auto* const (&levels)[4]) {
            kept_in[i] = levels[3]->data();
            held[i] = true;
        });
    for_each_newest(A, [&](int i, auto* a) {
        if (held[i]) return;
        const std::span<double> d = kept_part(i, a);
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
    for_each_newest(A, [&](int i, auto* a) { fits = fits && kept_part(i, a).size() == kept_levels[i].size(); });
    if (!fits) return false;
    // A kept level still in a history first goes to the newest place.
    int held_at[20];
    for (int& l : held_at) l = -1;
    for_each_full_history(A, [&](int i, auto* const (&levels)[4]) { held_at[i] = kept_level_of(i, levels); });
    for (int i = 0; i < 20; ++i)
        if (kept_in[i] != nullptr && held_at[i] < 0) return false;
    for_each_full_history(A, [&](int i, auto* const (&levels)[4]) {
        if (held_at[i] < 0) return;
        for (int l = held_at[i]; l < 3; ++l) levels[l]->swap(*levels[l + 1]);
        kept_in[i] = nullptr;
        held_at[i] = 3;
    });
    for_each_newest(A, [&](int i, auto* a) {
        if (held_at[i] == 3) return;
        const std::span<double> d = kept_part(i, a);
        std::copy(kept_levels[i].begin(), kept_levels[i].end(), d.begin());
        share_kept_part(i, a);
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
    // Across processes a kept level that was spread is whole again.
    if (processes::several()) {
        se_fourier_processes::MARK_LEVELS_SPREAD();
        se_fourier_processes::ENSURE_WHOLE_LEVELS();
    }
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
    // The levels a step left with their ranks are whole for the way back.
    se_fourier_processes::ENSURE_WHOLE_LEVELS();
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    const bool from_start = use_kept_flow && flow_kept && restore_kept_flow(A);
    if (!from_start && !step_back_to_finite_flow(A)) {
        core::out_line("   No finite flow is left: no restart file written.");
        core::out_line();
        return;
    }

    // Its older levels are copies of it: the file says so, and a run that
    // loads it ramps its order up as from a fresh start.
    RESTART_BASE_HISTORY();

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

// The divergence message, then the lines that say why (when given).  A
// spectral-element/Fourier run without dealiasing across the span is told
// of it too: where such a run blows up in transition a smaller time step
// diverges again, and the dealiased advection term carries it on.
[[noreturn]] void STOP_DIVERGED(std::initializer_list<std::string> why, bool time_step) {
    const bool aliased_span = parameters::FOURIER_ACTIVE && parameters::NPLANES >= 2 && !parameters::TWO_THIRDS_RULE;
    core::out_line();
    core::out_line(!time_step      ? "   ***** Divergence detected - Tarno terminating. *****"
                   : aliased_span ? "   ***** Divergence detected - Tarno terminating (try a smaller time step, or "
                                    "dealiasing across the span: FOURIER ... -a). *****"
                                  : "   ***** Divergence detected - Tarno terminating (try a smaller time step). *****");
    core::out_line();
    if (why.size() > 0) {
        for (const std::string& line : why) core::out_line(line);
        core::out_line();
    }
    if (time_step && aliased_span)
        save_diverged_flow("LOAD it after FOURIER ... -a (dealiasing across the span) or set a smaller time step, "
                           "and STEP on.");
    else if (time_step)
        save_diverged_flow();
    else
        save_diverged_flow("LOAD it once the case is mended and STEP on.");
    core::fatal_stop();
}

[[noreturn]] void END_STEPS_ON_TERMINATION(int ISTEP) {
    // The levels a step left with their ranks are whole for the files.
    se_fourier_processes::ENSURE_WHOLE_LEVELS();
    core::out_line();
    core::out_line("     Stepping ended at step " + std::to_string(ISTEP) + ", t = " + neat(parameters::TIME, 10) +
                   ": termination requested (SIGTERM).");
    const int fields = parameters::PERT_ACTIVE ? std::max(parameters::NPERT, 0) : 0;
    const std::vector<std::string> names = diverged_file_names(fields, "tarno_terminated");
    bool all = true;
    for (int k = 0; k <= fields; ++k) {
        std::error_code ec;
        saveload::SAVE_NEW(names[static_cast<size_t>(k)], false, k, false);
        all = all && std::filesystem::is_regular_file(names[static_cast<size_t>(k)], ec);
    }
    if (!all) {
        core::out_line("   The flow could not be saved.");
    } else {
        std::string files = "\"" + names[0] + "\"";
        if (fields > 0) files += " (perturbation fields in \"" + names[1] + "\" ...)";
        core::out_line("   Flow (t = " + neat(parameters::TIME, 10) + ") saved in restart file " + files +
                       ": LOAD it and STEP on.");
    }
    core::out_line();
    core::request_end(128 + SIGTERM, core::signal_ending_line(SIGTERM));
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

// ---- divergence ---------------------------------------------------------------------------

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
    // Across processes the levels an earlier STEP left spread: each rank
    // scans the planes of its share of the dofs (every mode of them is
    // brought to it) and the columns of its own modes, and the ranks join
    // their answers.
    const bool spread = se_fourier_processes::LEVELS_SPREAD();
    if (spread) se_fourier_processes::newest_level_to_rows();
    bool non_finite = false;
    const double velocity = largest_newest_velocity(A, non_finite);
    const double scalar = largest_newest_scalar(A, non_finite);
    // A flow that is broken already is no state to go back to.
    for_each_newest(A, [&](int, auto* a) {
        if (!non_finite) non_finite = HAS_NON_FINITE(std::span<const double>(spread ? own_columns(a) : doubles_of(a)));
    });
    if (spread) {
        non_finite = processes::any_rank(non_finite);
        se_fourier_processes::newest_level_rows_done();
    }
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
    start_keepable = !non_finite && (anew || sound(velocity, scalar));
    set_limits();
    return anew;
}

void KEEP_CALL_START(bool PERT_SOUND) {
    if (!parameters::IS_INITIALISED) return;
    const saveload::FLOW_ARRAY_SET& A = saveload::FLOW_ARRAYS();
    // The storage takes the fields' sizes here, outside the step loop.
    if (start_keepable && PERT_SOUND) {
        copy_newest(A, true);
        kept_from = KeptFrom::CALL_START;
        return;
    }
    kept_from = KeptFrom::EARLIER_CALL;
    // A copy of fields of other sizes can no longer be restored: the storage
    // takes the present sizes for the sound levels of this call.
    bool fits = true;
    for_each_newest(A, [&](int i, auto* a) { fits = fits && kept_part(i, a).size() == kept_levels[i].size(); });
    if (fits) return;
    for_each_newest(A, [&](int i, auto* a) { kept_levels[i].assign(kept_part(i, a).size(), 0.0); });
    flow_kept = false;
}

bool past_runaway_limits(const NewestLevel& newest) {
    if (!(newest.largest_velocity > runaway_limit) && !(newest.largest_scalar > scalar_runaway_limit)) return false;
    // Boundary data and forcing may have grown since the limits were set.
    case_scales_now(scales, extents, elapsed_since_set_up());
    set_limits();
    return newest.largest_velocity > runaway_limit || newest.largest_scalar > scalar_runaway_limit;
}

void KEPT_LEVELS_BEFORE_STEP() {
    if (!parameters::IS_INITIALISED) return;
    copy_held_levels(saveload::FLOW_ARRAYS(), false);
}

void KEPT_LEVELS_AT_CALL_END() {
    if (!parameters::IS_INITIALISED) {
        for (const void*& held : kept_in) held = nullptr;
        return;
    }
    copy_held_levels(saveload::FLOW_ARRAYS(), true);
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

} // namespace ti_step