// The reconstructed base velocity and the pulsatile inflow values of a 2D
// step, and the entries through which other subsystems join the step.
#include "timeint/ti_step_hooks.hpp"

#include "core/parameters.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_step {

PerturbationStep perturbation_step = nullptr;
ReconstructField reconstruct_field = reconvel::reconstruct_stored_field;

void reconstruct_base_velocity_2d() {
    if (!reconstruct_field) return;
    const double t = parameters::TIME;
    reconstruct_field('u', t, ti_vect::U_G3.view());
    reconstruct_field('v', t, ti_vect::V_G3.view());
    reconstruct_field('w', t, ti_vect::W_G3.view());
    reconstruct_field('p', t, ti_vect::P_G.view());
}

void apply_womersley_inflow(core::View1<double> U_EST, int COUNT, const core::Array<int, 1>& NODES,
                            const core::Array<double, 1>& RADII, InflowProfile PROFILE) {
    for (int k = 1; k <= COUNT; ++k) U_EST(NODES(k)) = PROFILE(RADII(k), parameters::TIME);
}

} // namespace ti_step
