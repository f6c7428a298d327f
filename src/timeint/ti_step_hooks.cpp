// The reconstructed base velocity and the pulsatile inflow values of a 2D
// step, and the entries through which other subsystems join the step.
#include "timeint/ti_step_hooks.hpp"

#include "core/parameters.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {

// Keeps a two-value record, a time and a signed step, of whether the base levels hold
// reconstructed fields. Refilling the history or finishing steps sets the record, any other write
// clears it, and base_history_reconstructed compares it with the current TIME and DT. The two
// function pointers let other code supply a field or a perturbation step. The record is plain
// shared state without locking.
PerturbationStep perturbation_step = nullptr;

namespace {
// The base levels hold the reconstruction at recon_history_time (G3) and
// one and two recon_history_step before it (G2, G1); no step: they do not.
double recon_history_time = 0.0;
double recon_history_step = 0.0;
} // namespace

// Clearing the step is enough: both readers of the record reject a zero step whatever time is
// stored.
void base_levels_written() { recon_history_step = 0.0; }

void base_levels_stepped(bool RECONSTRUCTED, bool FORWARD) {
    recon_history_time = parameters::TIME;
    // The sign carries the direction: with DT 0.01 a backward run records -0.01, which a later
    // forward query does not match.
    recon_history_step = RECONSTRUCTED ? (FORWARD ? parameters::DT : -parameters::DT) : 0.0;
}
ReconstructField reconstruct_field = reconvel::reconstruct_stored_field;

void reconstruct_base_velocity_2d() {
    if (!reconstruct_field) return;
    const double t = parameters::TIME;
    reconstruct_field('u', t, ti_vect::U_G3.view());
    reconstruct_field('v', t, ti_vect::V_G3.view());
    reconstruct_field('w', t, ti_vect::W_G3.view());
    reconstruct_field('p', t, ti_vect::P_G.view());
}

void reconstruct_base_history(bool FORWARD, bool NEWEST) {
    using namespace parameters;
    using namespace ti_vect;
    // Must be read before the record is overwritten below.
    const bool newest_in_step = recon_history_step != 0.0 && recon_history_time == TIME;
    CHECK_BASE_HISTORY_SPACING();
    const double step = FORWARD ? DT : -DT;
    struct Level {
        core::Array<double, 1>*u, *v, *w, *s;
        double t;
    };
    // With TIME 2 and DT 0.1 the levels lie at 2, 1.9 and 1.8 forward, and at 2, 2.1 and 2.2
    // backward.
    const Level levels[] = {{&U_G3, &V_G3, &W_G3, &S_G3, TIME},
                            {&U_G2, &V_G2, &W_G2, &S_G2, TIME - step},
                            {&U_G1, &V_G1, &W_G1, &S_G1, TIME - (step + step)}};
    const int first = NEWEST ? 0 : 1;
    if (reconstruct_field && RECON_VEL_ACTIVE) {
        for (int k = first; k < 3; ++k) {
            const Level& l = levels[k];
            reconstruct_field('u', l.t, l.u->view());
            reconstruct_field('v', l.t, l.v->view());
            reconstruct_field('w', l.t, l.w->view());
        }
        SET_VELOCITY_HISTORY(FULL_HISTORY);
    }
    if (reconstruct_field && RECON_SCALAR_ACTIVE) {
        for (int k = first; k < 3; ++k) reconstruct_field('s', levels[k].t, levels[k].s->view());
        SET_SCALAR_HISTORY(FULL_HISTORY);
    }
    recon_history_time = TIME;
    // The condition groups as (NEWEST || newest_in_step): refilling only the two older levels
    // completes the history only if G3 already matched TIME.
    recon_history_step = NEWEST || newest_in_step ? step : 0.0;
}

bool base_history_reconstructed(bool FORWARD) {
    using namespace parameters;
    // Exact comparison, so changing DT or TIME alone invalidates the history.
    return recon_history_step == (FORWARD ? DT : -DT) && recon_history_time == TIME;
}

element::StepFields base_ramp_fields(int FIRST, int LAST) {
    using namespace parameters;
    if (FREEZE_BASE) return {};
    // SE/Fourier runs integrate their modes whatever was loaded.
    const bool recon_v = RECON_VEL_ACTIVE && !FOURIER_ACTIVE, recon_s = RECON_SCALAR_ACTIVE && !FOURIER_ACTIVE;
    return RAMP_FIELDS(FIRST, LAST, BASE_HISTORY_LEVELS, SCALAR_HISTORY_LEVELS, !recon_v, !recon_s);
}

void apply_womersley_inflow(core::View1<double> U_EST, int COUNT, const core::Array<int, 1>& NODES,
                            const core::Array<double, 1>& RADII, InflowProfile PROFILE) {
    // If a dof is listed twice, the later k wins.
    for (int k = 1; k <= COUNT; ++k) U_EST(NODES(k)) = PROFILE(RADII(k), parameters::TIME);
}

} // namespace ti_step
