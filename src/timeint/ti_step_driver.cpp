// The step driver: what follows every step of every kind of run.
#include "timeint/ti_step_driver.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "operators/element_orders.hpp"
#include "timeint/ti_step_hooks.hpp"

namespace ti_step {

void WatchedFields::add(FieldGroup G, std::span<const double> NEWEST, std::span<const double> PREVIOUS) {
    Group& g = GROUPS[G];
    if (g.COUNT < MOST_FIELDS_OF_GROUP) g.FIELDS[g.COUNT++] = {NEWEST, PREVIOUS};
}

double GROUP_CHANGE(const WatchedFields& F, FieldGroup G) {
    const WatchedFields::Group& g = F.GROUPS[G];
    bool nan = false;
    double largest = -std::numeric_limits<double>::infinity();
    for (int k = 0; k < g.COUNT; ++k)
        largest = std::max(largest, LARGEST_CHANGE(g.FIELDS[k].NEWEST, g.FIELDS[k].PREVIOUS, &nan));
    return nan ? std::numeric_limits<double>::quiet_NaN() : largest;
}

namespace {

// The perturbation energy's reference: the energy and the time stepped since
// the fields were last set by anything but the steps (PERT, INIT, LOAD, an
// eigenvalue driver's new vector, STAB's rescaling), and the largest strain
// rate of the base found over those steps.  A call that finds the fields as
// the last call left them (the same energy, the same time) goes on from it.
struct PerturbationReference {
    bool valid = false;
    double energy = 0.0;
    double elapsed = 0.0;
    double lambda = 0.0;
    bool lambda_known = false;
    double end_energy = 0.0, end_time = 0.0;  // the newest energy measured, and its time
};
PerturbationReference pert_reference;

void perturbation_reference_begins(bool flow_set_up) {
    PerturbationReference& r = pert_reference;
    const double energy = PERTURBATION_ENERGY();
    if (flow_set_up || !r.valid || energy != r.end_energy || parameters::TIME != r.end_time) {
        r.valid = true;
        r.energy = energy;
        r.elapsed = 0.0;
        r.lambda = 0.0;
        r.lambda_known = false;
    }
    r.end_energy = energy;
    r.end_time = parameters::TIME;
}

void perturbation_reference_ends() {
    // The last step's report measured the energy of the newest level.
    if (pert_reference.end_time == parameters::TIME) return;
    pert_reference.end_energy = PERTURBATION_ENERGY();
    pert_reference.end_time = parameters::TIME;
}

// The energy of a linear perturbation grows at most like exp(2 lambda t);
// far past that bound (or not finite) the perturbation has diverged.  The
// strain rate of a frozen base is found only when the energy has grown past
// the margin; a base that moves is measured at every report.
void check_perturbation_growth() {
    PerturbationReference& r = pert_reference;
    const double energy = PERTURBATION_ENERGY();
    r.end_energy = energy;
    r.end_time = parameters::TIME;
    if (!(r.energy > 0.0)) return;
    auto bound = [&r] { return r.energy * ENERGY_GROWTH_MARGIN * std::exp(2.0 * r.lambda * r.elapsed); };
    if (!parameters::FREEZE_BASE || (!r.lambda_known && !(energy <= bound()))) {
        r.lambda = std::max(r.lambda, LARGEST_STRAIN_RATE());
        r.lambda_known = true;
    }
    if (energy <= bound()) return;
    auto num = [](double v) { return core::trim(io::NEAT_REAL_NUMBER(v, 4, true)); };
    STOP_DIVERGED({"   The perturbation energy, " + num(energy) + ", has grown past 1e6 times its start, " +
                       num(r.energy) + ", times exp(2 lambda t),",
                   "   the bound set by the base flow's largest strain rate lambda = " + num(r.lambda) +
                       " over the time stepped, t = " + num(r.elapsed) + "."});
}

// The newest level of the watched fields; a step's own account of its base
// velocity (KNOWN) stands for that group.
NewestLevel scan_watched(const WatchedFields& F, const std::optional<NewestLevel>& KNOWN) {
    std::span<const double> fields[FIELD_GROUPS * MOST_FIELDS_OF_GROUP];
    int n = 0, velocities = 0, scalars = 0;
    auto take = [&](FieldGroup g) {
        for (int k = 0; k < F.GROUPS[g].COUNT; ++k) fields[n++] = F.GROUPS[g].FIELDS[k].NEWEST;
        return F.GROUPS[g].COUNT;
    };
    if (!KNOWN) velocities = take(BASE_VELOCITY);
    scalars = take(BASE_SCALAR);
    take(PERT_VELOCITY);
    take(PERT_SCALAR);
    NewestLevel r = scan_newest({fields, static_cast<size_t>(n)}, velocities, scalars);
    if (KNOWN) {
        r.broken = r.broken || KNOWN->broken;
        r.largest_velocity = KNOWN->largest_velocity;
    }
    return r;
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
    const AtEnd at_end{[&] {
        // Each step has kept the reconstructed levels in step with the time;
        // any other step wrote levels of its own.
        base_levels_stepped(reconstructed && !FREEZE_BASE, FORWARD);
        if (pert) perturbation_reference_ends();
    }};

    double LAST_OUTPUT_TIME = WALL_CLOCK();
    int LAST_OUTPUT_STEP = 0;
    WatchedFields F;
    for (int ISTEP = 1; ISTEP <= NSTEPS; ++ISTEP) {
        const std::optional<NewestLevel> known = KIND.advance(ISTEP);
        // One more level of each history holds the flow; a frozen base keeps
        // only its newest level.
        ADVANCE_BASE_HISTORY(FREEZE_BASE);
        if (pert) PERT_HISTORY_LEVELS = LEVELS_AFTER_STEP(PERT_HISTORY_LEVELS);
        pert_reference.elapsed += DT;

        // The machine's load changes while the steps run.
        core::step_finished();
        if (core::wall_time() - LAST_LOAD_COUNT >= 0.5) {
            core::follow_machine_load();
            LAST_LOAD_COUNT = core::wall_time();
        }
        END_STEPS_ON_NON_FINITE_FUNCTION(ISTEP);

        F = WatchedFields{};
        KIND.watch(F);
        const NewestLevel newest = scan_watched(F, known);
        // While a stopping criterion is set every step is tested against it.
        double change_vel = 0.0;
        bool measured = false;
        if (STOPCRIT > 0.0) {
            change_vel = GROUP_CHANGE(F, BASE_VELOCITY);
            measured = true;
        }
        const bool stops = measured && change_vel < STOPCRIT;
        const bool runaway =
            newest.largest_velocity > runaway_limit || newest.largest_scalar > scalar_runaway_limit;
        if (WALL_CLOCK() - LAST_OUTPUT_TIME >= 1.0 || ISTEP == NSTEPS || newest.broken || runaway || stops) {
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
            if (pert) check_perturbation_growth();
            // Only a finite change stops the stepping: a field whose every
            // difference is NaN never counts as converged.
            if (std::isfinite(change_vel) && change_vel < STOPCRIT) {
                KEEP_STEPPING = false;
                core::out_line();
                core::out_line("   ***** Stopping criterion reached - time stepping stopped. *****");
                core::out_line();
                break;
            }
        }
        KIND.write_monitor_lines();
        if (STEPPING_INTERRUPTED(ISTEP)) break;
    }
}

} // namespace ti_step
