// The step driver: what follows every step of every kind of run.
#include "timeint/ti_step_driver.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/console.hpp"
#include "core/flow_model_state.hpp"
#include "core/interrupts.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "operators/element_orders.hpp"
#include "platform/mpi_processes.hpp"
#include "stability/floquet.hpp"
#include "timeint/monitors.hpp"
#include "timeint/se_fourier_processes.hpp"
#include "timeint/ti_step_hooks.hpp"

namespace ti_step {

void WatchedFields::add(FieldGroup G, std::span<const double> NEWEST, std::span<const double> PREVIOUS) {
    Group& g = GROUPS[G];
    if (g.COUNT == MOST_FIELDS_OF_GROUP) throw std::logic_error("more watched fields in a group than fields");
    g.FIELDS[g.COUNT++] = {NEWEST, PREVIOUS};
}

double GROUP_CHANGE(const WatchedFields& F, FieldGroup G) {
    const WatchedFields::Group& g = F.GROUPS[G];
    bool nan = false;
    double largest = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < g.COUNT; ++k)
        largest = std::max(largest, LARGEST_CHANGE(g.FIELDS[k].NEWEST, g.FIELDS[k].PREVIOUS, &nan));
    if (F.OWN_MODES) {
        // The change and whether a NaN was seen (as 1), in one call.
        double joined[2] = {largest, nan ? 1.0 : 0.0};
        processes::largest_of_ranks(joined);
        largest = joined[0];
        nan = joined[1] > 0.0;
    }
    return nan ? std::numeric_limits<double>::quiet_NaN() : largest;
}

NewestLevel CHECK_STEP_FIELDS(WatchedFields& F, std::span<const SchemeField* const> FIELDS,
                              const std::optional<NewestLevel>& KNOWN) {
    auto reals = [](const auto* a) { return std::span<const double>(a->data(), static_cast<size_t>(a->size())); };
    auto doubles = [](const auto* a) {
        return std::span<const double>(reinterpret_cast<const double*>(a->data()), 2 * static_cast<size_t>(a->size()));
    };
    // Across processes a rank watches the columns of its own modes alone
    // (those it solved; the others may be older until ENSURE_WHOLE_LEVELS):
    // the largest values and the flags of the ranks then join exactly.
    const int M = parameters::NPLANES / 2 + 1;
    const bool own_modes = processes::several();
    using se_fourier_processes::own_mode_columns;
    for (const SchemeField* f : FIELDS) {
        if (!WATCHED(*f)) continue;
        if (f->REAL[0]) F.add(f->GROUP, reals(f->REAL[0]), reals(f->REAL[1]));
        else if (f->COLUMNS[0]) F.add(f->GROUP, reals(f->COLUMNS[0]), reals(f->COLUMNS[1]));
        else if (f->MODAL[0] && own_modes && f->MODAL[0]->extent(2) == M && f->MODAL[1]->extent(2) == M) {
            F.add(f->GROUP, own_mode_columns(*f->MODAL[0]), own_mode_columns(*f->MODAL[1]));
            F.OWN_MODES = true;
        } else if (f->MODAL[0]) F.add(f->GROUP, doubles(f->MODAL[0]), doubles(f->MODAL[1]));
    }
    return CHECK_WATCHED(F, KNOWN);
}

namespace {

// The perturbation energy's reference: the energy and the time stepped since
// the fields were last set by anything but the steps (PERT, INIT, LOAD, an
// eigenvalue driver's new vector; STAB's rescaling rescales the reference
// instead), and the largest strain rate and scalar gradient of the base
// found over those steps.  A call that finds the fields as the last call
// (or STAB) left them (the same energy, the same time) goes on from it.
struct PerturbationReference {
    bool valid = false;
    double energy = 0.0;
    double elapsed = 0.0;
    double lambda = 0.0;         // largest strain rate
    double gradient = 0.0;       // largest |grad S| of the base scalar
    bool lambda_known = false;
    bool with_scalar = false;    // E holds the scalar's energy, weighted by c
    double buoyancy = 0.0;       // |b|
    double c = 1.0;
    double weights = 0.0;        // QUADRATURE_WEIGHT_TOTAL
    bool proxy = false;          // the watched fields bound E (see below)
    double end_energy = 0.0, end_time = 0.0;  // the newest energy measured, and its time
    double set_energy = 0.0;     // the energy when the fields were last set or rescaled
    double set_elapsed = 0.0;    // the time stepped by then
};
PerturbationReference pert_reference;

double guard_energy() {
    const PerturbationReference& r = pert_reference;
    double e = PERTURBATION_ENERGY();
    if (r.with_scalar) e += r.c * PERTURBATION_SCALAR_ENERGY();
    return e;
}

// Lambda of the bound.
double growth_rate() {
    const PerturbationReference& r = pert_reference;
    if (!r.with_scalar) return r.lambda;
    return r.lambda + (r.buoyancy + r.c * r.gradient) / (2.0 * std::sqrt(r.c));
}

double energy_bound(double factor) {
    const PerturbationReference& r = pert_reference;
    return r.energy * factor * std::exp(2.0 * growth_rate() * r.elapsed);
}

// Measures the base's strain rate (and scalar gradient) anew.
void measure_base() {
    PerturbationReference& r = pert_reference;
    r.lambda = std::max(r.lambda, LARGEST_STRAIN_RATE());
    if (r.with_scalar) r.gradient = std::max(r.gradient, LARGEST_SCALAR_GRADIENT());
    r.lambda_known = true;
}

void perturbation_reference_begins(bool flow_set_up) {
    PerturbationReference& r = pert_reference;
    const bool with_scalar = parameters::SCALAR_ACTIVE;
    const double buoyancy =
        parameters::BOUSS_ACTIVE && with_scalar ? std::fabs(cmd_interface::BOUSS_SIGN * cmd_interface::BOUSS_FN_NUM)
                                                : 0.0;
    const bool same_model = r.valid && r.with_scalar == with_scalar && r.buoyancy == buoyancy;
    const double energy = same_model ? guard_energy() : 0.0;
    if (flow_set_up || !same_model || energy != r.end_energy || parameters::TIME != r.end_time) {
        r = PerturbationReference{};
        r.valid = true;
        r.with_scalar = with_scalar;
        r.buoyancy = buoyancy;
        if (with_scalar) {
            // The weight c of the scalar's energy needs the base's gradient.
            r.gradient = LARGEST_SCALAR_GRADIENT();
            r.c = buoyancy > 0.0 && r.gradient > 0.0 ? buoyancy / r.gradient : 1.0;
        }
        r.energy = guard_energy();
        r.end_energy = r.energy;
        r.set_energy = r.energy;
    }
    r.weights = QUADRATURE_WEIGHT_TOTAL();
    // The watched fields bound E when they hold every field E reads: not so
    // for the imaginary scalar of a run with w.
    r.proxy = !(with_scalar && parameters::WVEL_ACTIVE);
    r.end_time = parameters::TIME;
}

void perturbation_reference_ends() {
    // The last step's check measured the energy of the newest level.
    if (pert_reference.end_time == parameters::TIME) return;
    pert_reference.end_energy = guard_energy();
    pert_reference.end_time = parameters::TIME;
}

// The largest energy that fields with these largest magnitudes can hold.
double energy_ceiling(const NewestLevel& newest) {
    const PerturbationReference& r = pert_reference;
    const double components = parameters::WVEL_ACTIVE ? 6.0 : 3.0;
    const double fields = std::max(parameters::NPERT, 1);
    double e = components * newest.largest_pert_velocity * newest.largest_pert_velocity;
    if (r.with_scalar) e += r.c * newest.largest_pert_scalar * newest.largest_pert_scalar;
    return r.weights * fields * e;
}

// Whether ENERGY, that of the fields now, lies within FACTOR times the
// start's times exp(2 Lambda t) (the strain rate of a frozen base is
// measured only when the bound known so far does not hold it).
bool measured_energy_within(double energy, double factor) {
    PerturbationReference& r = pert_reference;
    if (!(r.energy > 0.0)) return true;
    r.end_energy = energy;
    r.end_time = parameters::TIME;
    if (energy <= energy_bound(factor)) return true;
    if (!r.lambda_known || !parameters::FREEZE_BASE) measure_base();
    return energy <= energy_bound(factor);
}

// The same of the newest level: the bound of the watched magnitudes first,
// the energy itself when that does not settle it.
bool energy_within(const NewestLevel& newest, double factor) {
    const PerturbationReference& r = pert_reference;
    if (!(r.energy > 0.0)) return true;
    if (r.proxy && energy_ceiling(newest) <= energy_bound(factor)) return true;
    return measured_energy_within(guard_energy(), factor);
}

// The energy of a linear perturbation grows at most like exp(2 Lambda t);
// far past that bound (or not finite) the perturbation has diverged.
// FACTOR names the margin past the bound, RESULT what is not written.
void check_perturbation_growth(bool past, const std::string& factor = "1e6", const std::string& result = "") {
    if (!past) return;
    const PerturbationReference& r = pert_reference;
    auto num = [](double v) { return GUARD_NUMBER(v); };
    const std::string bound =
        r.with_scalar && r.buoyancy > 0.0
            ? "   the bound set by the base flow's largest strain rate and the buoyancy, lambda = " +
                  num(growth_rate()) + " (strain rate " + num(r.lambda) + ", buoyancy " + num(r.buoyancy) +
                  ", base scalar gradient " + num(r.gradient) + "),"
            : "   the bound set by the base flow's largest strain rate lambda = " + num(growth_rate()) + ",";
    STOP_DIVERGED({"   The perturbation energy, " + num(r.end_energy) + ", has grown past " + factor +
                       " times its start, " + num(r.energy) + ", times exp(2 lambda t),",
                   bound + " over the time stepped, t = " + num(r.elapsed) + ":",
                   "   no perturbation of this base flow grows that fast" +
                       (result.empty() ? std::string(".") : ": no " + result + " is written.")});
}

// The share of the velocity's energy in the elements' highest degrees when
// the fields have grown NODE_SCALE_GROWTH times since they were set or
// rescaled (0 otherwise).
double node_scale_share(double energy) {
    const PerturbationReference& r = pert_reference;
    if (!(r.set_energy > 0.0) || !(energy > NODE_SCALE_GROWTH * r.set_energy)) return 0.0;
    const double velocity_energy = PERTURBATION_ENERGY();
    return velocity_energy > 0.0 ? PERTURBATION_TOP_DEGREE_ENERGY() / velocity_energy : 0.0;
}

// Fields grown so with more than NODE_SCALE_SHARE of their energy there
// grow at the scale of the nodes, not as a mode of the flow: the run stops,
// RESULT not written.
void check_node_scale_growth(double energy, const std::string& result) {
    const PerturbationReference& r = pert_reference;
    const double share = node_scale_share(energy);
    if (!(share > NODE_SCALE_SHARE)) return;
    auto num = [](double v) { return GUARD_NUMBER(v); };
    STOP_DIVERGED({"   The perturbation energy has grown " + num(energy / r.set_energy) +
                       " times since the fields were set or rescaled (over t = " + num(r.elapsed - r.set_elapsed) +
                       "),",
                   "   and " + num(share) + " of it lies in the two highest polynomial degrees of " +
                       "the elements:",
                   "   growth at the scale of the mesh's nodes is numerical, not a mode of the flow: no " + result +
                       " is written."});
}

// Runs its action when the call ends, however it ends.
template <class F>
struct AtEnd {
    F f;
    ~AtEnd() { f(); }
};
template <class F>
AtEnd(F) -> AtEnd<F>;

} // namespace

namespace {
bool rescale_goes_on = false;
double energy_before_rescale = 0.0;
} // namespace

void PERTURBATIONS_RESCALING() {
    PerturbationReference& r = pert_reference;
    rescale_goes_on = false;
    if (!r.valid || !parameters::PERT_ACTIVE) return;
    energy_before_rescale = guard_energy();
    rescale_goes_on = energy_before_rescale == r.end_energy && parameters::TIME == r.end_time;
}

void PERTURBATIONS_RESCALED() {
    PerturbationReference& r = pert_reference;
    if (!rescale_goes_on) return;
    rescale_goes_on = false;
    const double energy = guard_energy();
    if (energy_before_rescale > 0.0 && std::isfinite(energy) && energy > 0.0)
        r.energy *= energy / energy_before_rescale;
    r.set_energy = energy;
    r.set_elapsed = r.elapsed;
    r.end_energy = energy;
    r.end_time = parameters::TIME;
}

void STOP_UNLESS_PERTURBATIONS_SOUND(const std::string& RESULT) {
    const PerturbationReference& r = pert_reference;
    if (!r.valid || !parameters::PERT_ACTIVE || !parameters::IS_INITIALISED) return;
    // Fields set since the steps (PERT, LOAD, INIT) have no steps to answer for.
    const double energy = guard_energy();
    if (!(energy == r.end_energy && parameters::TIME == r.end_time) && std::isfinite(energy)) return;
    constexpr double factor = SOUND_FACTOR * SOUND_FACTOR;
    char margin[32];
    std::snprintf(margin, sizeof margin, "%g", factor);
    check_perturbation_growth(!measured_energy_within(energy, factor), margin, RESULT);
    check_node_scale_growth(energy, RESULT);
}

NewestLevel CHECK_WATCHED(const WatchedFields& F, const std::optional<NewestLevel>& KNOWN) {
    std::span<const double> fields[FIELD_GROUPS * MOST_FIELDS_OF_GROUP];
    int n = 0, velocities = 0, scalars = 0;
    auto take = [&](FieldGroup g) {
        for (int k = 0; k < F.GROUPS[g].COUNT; ++k) fields[n++] = F.GROUPS[g].FIELDS[k].NEWEST;
        return F.GROUPS[g].COUNT;
    };
    if (!KNOWN) velocities = take(BASE_VELOCITY);
    scalars = take(BASE_SCALAR);
    const int pert_velocities = take(PERT_VELOCITY);
    take(PERT_SCALAR);
    NewestLevel r = scan_newest({fields, static_cast<size_t>(n)}, velocities, scalars, pert_velocities);
    if (F.OWN_MODES && n > 0) {
        // One call joins them all (broken as 1).
        double joined[5] = {r.broken ? 1.0 : 0.0, r.largest_velocity, r.largest_scalar, r.largest_pert_velocity,
                            r.largest_pert_scalar};
        processes::largest_of_ranks(joined);
        r.broken = joined[0] > 0.0;
        r.largest_velocity = joined[1];
        r.largest_scalar = joined[2];
        r.largest_pert_velocity = joined[3];
        r.largest_pert_scalar = joined[4];
    }
    if (KNOWN) {
        r.broken = r.broken || KNOWN->broken;
        r.largest_velocity = KNOWN->largest_velocity;
    }
    return r;
}

void DRIVE_STEPS(int NSTEPS, bool FORWARD, StepKind& KIND) {
    using namespace parameters;
    if (NSTEPS < 1) return;
    // INIT's operators are back when the call ends (see PROVIDE_STEP_ORDER_OPERATORS).
    const element::FullOrderOperatorsBack full_order_back;
    core::follow_machine_load();
    double LAST_LOAD_COUNT = core::wall_time();
    core::steps_starting();
    CHECK_BASE_HISTORY_SPACING();
    math_parser::CLEAR_NON_FINITE();
    // About a reconstructed base the estimates of the first steps come from
    // levels that hold the reconstruction too, whatever wrote them before
    // (the flow before RECONLOAD, another time, step or direction).
    const bool reconstructed = !FOURIER_ACTIVE && (RECON_VEL_ACTIVE || RECON_SCALAR_ACTIVE);
    if (reconstructed && !FREEZE_BASE && !base_history_reconstructed(FORWARD))
        reconstruct_base_history(FORWARD, true);
    KIND.begin();
    const bool flow_set_up = GUARD_CALL_BEGINS();
    const bool pert = PERT_ACTIVE;
    if (pert) perturbation_reference_begins(flow_set_up);
    // The start is kept only when the perturbation fields are sound too.
    KEEP_CALL_START(!pert || measured_energy_within(pert_reference.end_energy, SOUND_FACTOR * SOUND_FACTOR));
    const AtEnd at_end{[&] {
        // Each step has kept the reconstructed levels in step with the time;
        // any other step wrote levels of its own.
        base_levels_stepped(reconstructed && !FREEZE_BASE, FORWARD);
        if (pert) perturbation_reference_ends();
        KEPT_LEVELS_AT_CALL_END();
    }};

    // Perturbation fields are kept as sound within the bound of the strain
    // rate and without growth at the scale of the nodes.
    const auto pert_sound = [&](const NewestLevel& newest) {
        return !pert || (energy_within(newest, SOUND_FACTOR * SOUND_FACTOR) &&
                         !(node_scale_share(guard_energy()) > NODE_SCALE_SHARE));
    };
    double LAST_OUTPUT_TIME = WALL_CLOCK();
    int LAST_OUTPUT_STEP = 0;
    // A SIGTERM now ends the steps after the current one, the flow saved.
    core::TerminationRequestScope termination;
    bool terminated = false;
    int steps_done = 0;
    WatchedFields F;
    for (int ISTEP = 1; ISTEP <= NSTEPS; ++ISTEP) {
        KEPT_LEVELS_BEFORE_STEP();
        const std::optional<NewestLevel> known = KIND.advance(ISTEP);
        // One more level of each history holds the flow; a frozen base keeps
        // only its newest level.
        ADVANCE_BASE_HISTORY(FREEZE_BASE);
        if (pert) ADVANCE_PERT_HISTORY();
        pert_reference.elapsed += DT;

        // The machine's load changes while the steps run.
        core::step_finished();
        if (core::wall_time() - LAST_LOAD_COUNT >= 0.5) {
            core::follow_machine_load();
            LAST_LOAD_COUNT = core::wall_time();
        }
        END_STEPS_ON_NON_FINITE_FUNCTION(ISTEP);

        // Across processes a new level may stay spread over the ranks (see
        // se_fourier_processes.hpp): it is gathered whole where this step
        // reads more than the ranks' own parts of it: the perturbation's
        // measures.  The scans and changes of the watched fields take each
        // rank's own modes and join the ranks' answers; monitor lines take
        // the modes of their nodes to rank 0.
        if (PERT_ACTIVE) se_fourier_processes::ENSURE_WHOLE_LEVELS();
        F = WatchedFields{};
        const NewestLevel newest = CHECK_STEP_FIELDS(F, KIND.fields(), known);
        // While a stopping criterion is set every step is tested against it.
        double change_vel = 0.0;
        bool measured = false;
        if (STOPCRIT > 0.0) {
            change_vel = GROUP_CHANGE(F, BASE_VELOCITY);
            measured = true;
        }
        const bool stops = measured && change_vel < STOPCRIT;
        // Every step is measured against the limits and the energy bound.
        const bool runaway = past_runaway_limits(newest);
        const bool pert_past = pert && !newest.broken && !energy_within(newest, ENERGY_GROWTH_MARGIN);
        // Across processes every rank takes the step of a progress line, where
        // the flow kept for a divergence is taken too (each rank keeps its
        // own modes of it), when the clock of any says so; in the same call
        // the ranks agree on the signals that reached any of them, so that
        // all end their steps at this one.
        const bool clock_report = WALL_CLOCK() - LAST_OUTPUT_TIME >= 1.0;
        const unsigned joined = processes::joined_flags((clock_report ? 1u : 0u) | (core::own_requests() << 1));
        core::agree_requests(joined >> 1);
        const bool report = (joined & 1u) != 0 || ISTEP == NSTEPS;
        if (report || newest.broken || runaway || pert_past || stops) {
            // The change of the progress line joins the ranks' own modes; the
            // messages of a failed check read the whole newest level (and
            // fields watched whole read every mode).
            if (newest.broken || runaway || pert_past || !F.OWN_MODES) se_fourier_processes::ENSURE_WHOLE_LEVELS();
            const double now = WALL_CLOCK();
            const double rate = STEP_RATE(ISTEP - LAST_OUTPUT_STEP, now - LAST_OUTPUT_TIME);
            LAST_OUTPUT_TIME = now;
            LAST_OUTPUT_STEP = ISTEP;
            if (!measured) change_vel = GROUP_CHANGE(F, BASE_VELOCITY);
            const bool scalar = F.has(BASE_SCALAR), with_pert = F.has(PERT_VELOCITY);
            const double change_s = scalar ? GROUP_CHANGE(F, BASE_SCALAR) : 0.0;
            const double change_pert = with_pert ? GROUP_CHANGE(F, PERT_VELOCITY) : 0.0;
            const double change_pert_s = with_pert && F.has(PERT_SCALAR) ? GROUP_CHANGE(F, PERT_SCALAR) : 0.0;
            core::out_progress(PROGRESS_LINE(ISTEP, TIME, change_vel, change_s, change_pert, change_pert_s, scalar,
                                             with_pert, rate));
            if (newest.broken) STOP_DIVERGED();
            check_velocity_growth(newest.largest_velocity);
            check_scalar_growth(newest.largest_scalar);
            if (pert) {
                check_perturbation_growth(pert_past);
                // The strain rate of a base that moves is followed at the
                // progress lines.
                if (!FREEZE_BASE) measure_base();
            }
            keep_sound_flow(newest, pert_sound(newest));
            // Only a finite change stops the stepping: a field whose every
            // difference is NaN never counts as converged.
            if (std::isfinite(change_vel) && change_vel < STOPCRIT) {
                KEEP_STEPPING = false;
                // The step that meets the criterion is a step like any other:
                // its monitor lines are written.
                time_int::WRITE_STEP_MONITOR_LINES();
                core::out_line();
                core::out_line("   ***** Stopping criterion reached - time stepping stopped. *****");
                core::out_line();
                break;
            }
        } else if (ISTEP % KEEP_INTERVAL == 0) {
            keep_sound_flow(newest, pert_sound(newest));
        }
        time_int::WRITE_STEP_MONITOR_LINES();
        steps_done = ISTEP;
        if (core::termination_pending()) {
            terminated = true;
            break;
        }
        if (STEPPING_INTERRUPTED(ISTEP)) break;
    }
    // A SIGTERM after the last agreement: the ranks join once more.
    const bool requested = termination.close();
    if (terminated || (processes::joined_flags(requested ? 1u : 0u) & 1u) != 0)
        END_STEPS_ON_TERMINATION(steps_done);
}

namespace {
// STAB reaches the guard through its hook.
[[maybe_unused]] const bool stab_guard_registered = [] {
    floquet::STAB_GUARD = {STOP_UNLESS_PERTURBATIONS_SOUND, PERTURBATIONS_RESCALING, PERTURBATIONS_RESCALED};
    return true;
}();
} // namespace

} // namespace ti_step
