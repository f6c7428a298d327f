// The step of spectral-element/Fourier runs for the step driver: what each
// modal field takes from the time scheme (ti_step_scheme.*: rotation,
// extrapolation, the Dirichlet values of the new time on the planes) or the
// frozen copy, the frame acceleration, the advection term and the per-mode
// region; the scheme's records of the fields the step advances go to the
// driver's check.
#include <omp.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element_orders.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/monitors.hpp"
#include "mesh/parallelisation.hpp"
#include "timeint/se_fourier_processes.hpp"
#include "timeint/ti_diffusion.hpp"
#include "timeint/ti_pressure_modes.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_driver.hpp"
#include "timeint/ti_step_forces.hpp"
#include "operators/element_orders.hpp"
#include "timeint/ti_step_fourier.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/womersley.hpp"

namespace ti_step {

namespace {

using core::cplx;
using namespace se_fourier_data;

// The work storage of one call, sized from the counts on entry.
struct FourierStep {
    ModalArray FUF_G3, FVF_G3, FWF_G3, FSF_G3;   // advection terms of the step
    std::vector<cplx> DFT_VECTOR;                 // samples of one dof on the planes
    FourierStepTerms terms{};

    FourierStep() {
        using namespace mesh;
        // Each rank keeps the advection terms of its own modes alone.
        const mesh::ModeShare& share = mesh::FOURIER_MODES();
        const int first = share.first(), modes = share.count();
        auto make = [modes](ModalArray& a, int n) { a.allocate(n > 0 ? n : 0, modes); };
        if (parameters::DO_ADVECTION) {
            make(FUF_G3, NUMBER_U);
            make(FVF_G3, NUMBER_V);
            make(FWF_G3, NUMBER_W);
            if (parameters::SCALAR_ACTIVE) make(FSF_G3, NUMBER_S);
        }
        DFT_VECTOR.assign(static_cast<size_t>(parameters::NADV > 0 ? parameters::NADV : 0), cplx(0.0, 0.0));
        terms = {&FUF_G3, &FVF_G3, &FWF_G3, &FSF_G3, {0.0, 0.0, 0.0}};
        terms.FIRST_MODE = first;
    }
};

// ---- one step -------------------------------------------------------------------------------

// One step from the history levels, rotated and extrapolated with the
// boundary values of the new time; returns whether the new level of the
// velocity holds a broken value, and its largest part.
NewestLevel integrated_step(FourierStep& st) {
    using namespace mesh;
    // The frame's and the friction's terms read the whole level.
    if (parameters::MOVREF_ACTIVE || parameters::QUASI2D_ACTIVE) se_fourier_processes::ENSURE_WHOLE_LEVELS();
    if (parameters::MOVREF_ACTIVE) CALCULATE_MOVREF_DUDT(st.terms.MOVREF_DUDT, true);
    if (parameters::QUASI2D_ACTIVE) st.terms.QUASI2D_COEFF = QUASI2D_FRICTION_COEFF();

    const double t0 = core::wall_time();
    if (parameters::DO_ADVECTION) {
        if (parameters::SCALAR_ACTIVE)
            se_fourier::ADVECTION_RHS_SE_FOURIER(UF_G3, VF_G3, WF_G3, st.FUF_G3, st.FVF_G3, st.FWF_G3, &SF_G3,
                                                 &st.FSF_G3);
        else
            se_fourier::ADVECTION_RHS_SE_FOURIER(UF_G3, VF_G3, WF_G3, st.FUF_G3, st.FVF_G3, st.FWF_G3);
    }
    parameters::ADD_TIME(parameters::TIME_ADVECTION, core::wall_time() - t0);
    return SEF_MODE_SOLVES(st.terms);
}

} // namespace

namespace {

// One step of a spectral-element/Fourier run for the step driver.
class FourierKind final : public StepKind {
public:
    std::optional<NewestLevel> advance(int) override {
        const bool scalar = parameters::SCALAR_ACTIVE;
        // What each field takes from the scheme: a frozen base nothing; else
        // the velocity and scalar their estimates in the newest place, the
        // time-dependent Dirichlet values on the planes where the viscous
        // substep imposes them (the velocity's with the pulsatile inflow),
        // the pressure's where its solve does.
        SchemeEntry entries[5];
        int n = 0;
        if (!parameters::FREEZE_BASE) {
            for (char c : {'u', 'v', 'w'}) {
                entries[n] = {&MODAL_FIELD(c), true, true, parameters::DO_DIFFUSION};
                entries[n++].INFLOW = true;  // uniform along z: the mean mode carries it
            }
            if (scalar) entries[n++] = {&MODAL_FIELD('s'), true, true, true};
            // Across processes each rank estimates its own modes: the
            // advection term transposes or gathers what it reads of the others.
            if (processes::several()) {
                const mesh::ModeShare& share = mesh::FOURIER_MODES();
                for (int i = 0; i < n; ++i) {
                    entries[i].MODE_FIRST = share.first();
                    entries[i].MODE_LAST = share.last();
                }
            }
            if (parameters::DO_PRESSURE) entries[n++] = {&MODAL_FIELD('p'), false, false, true};
        }
        // The operators of the lower orders that a short history asks for.
        // Where the modes' viscous substeps solve those orders with INIT's
        // operators (by iteration; planar runs), none are built.
        const bool iterated = ti_diffusion::MODES_ITERATE_LOWER_ORDERS();
        const SchemeOrders orders =
            SCHEME_STEP(true, {iterated ? element::StepFields{} : base_ramp_fields(1, parameters::NPLANES / 2 + 1)},
                        std::span<const SchemeEntry>(entries, static_cast<size_t>(n)), st_.DFT_VECTOR);
        st_.terms.ORDER_VEL = orders.VELOCITY;
        st_.terms.ORDER_S = orders.SCALAR;
        // A frozen base does not grow.
        if (parameters::FREEZE_BASE) {
            NewestLevel newest;
            newest.broken = FREEZE_BASE_LEVELS(fields(), true);
            return newest;
        }
        return integrated_step(st_);
    }

    std::span<const SchemeField* const> fields() const override { return STEP_FIELDS(true, false); }

private:
    FourierStep st_;
};

} // namespace

void TIME_STEP_FOURIER3D(int NSTEPS) {
    if (NSTEPS < 1) return;
    FourierKind kind;
    // The modes' pressure condition reads one element list in every step.
    struct HeldElements {
        HeldElements() { ti_pressure::modes::HOLD_CONDITION_ELEMENTS(true); }
        ~HeldElements() { ti_pressure::modes::HOLD_CONDITION_ELEMENTS(false); }
        HeldElements(const HeldElements&) = delete;
        HeldElements& operator=(const HeldElements&) = delete;
    } held_elements;
    DRIVE_STEPS(NSTEPS, true, kind);
    // What the caller does after the steps reads the whole levels (STEP
    // leaves them to the next command, each rank holding its own modes).
    if (!se_fourier_processes::levels_left_spread()) se_fourier_processes::ENSURE_WHOLE_LEVELS();
    else se_fourier_processes::STEPS_DONE();
}

} // namespace ti_step
