// TG and TRANSGROWTH: optimal transient growth as the leading eigenmode of
// one forward phase of the linearised equations followed by one adjoint
// phase backwards in time, about a frozen or reconstructed periodic base.
#include <string>

#include "app/cmd_arnoldi.hpp"
#include "app/cmd_interface.hpp"
#include "app/cmd_step.hpp"
#include "core/console.hpp"
#include "core/interrupts.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "stability/arnoldi_stab.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_step_hooks.hpp"

namespace cmd_interface {

namespace {

std::string neat(double value) { return core::rtrim(io::NEAT_REAL_NUMBER(value, 10, true)); }

void print_header(int NUM) {
    using parameters::DT;
    core::out_line("     #");
    core::out_line("     #   -----   Transient growth calculation:   -----");
    core::out_line("     #");
    core::out_line("     # Number of steps = " + std::to_string(NUM));
    core::out_line("     # Current time step = " + neat(DT));
    core::out_line("     # Transient growth time interval \"tau\" = " + neat(DT * NUM));
}

// NUM steps in the given direction, timed and reported.
void run_phase(int NUM, bool FORWARD) {
    ti_step::RAMP_UP_NEXT_CALL();
    ZERO_TIMING_STATS();
    const double START_TIME = core::wall_time();
    DO_STEPS(NUM, FORWARD);
    if (core::interrupt_pending()) return;
    const double END_TIME = core::wall_time();
    WRITE_TIMING_STATS(START_TIME, END_TIME);
}

void forward_phase(int NUM) {
    using namespace parameters;
    core::out_line("     #");
    core::out_line("     # Forward phase: " + std::to_string(NUM) +
                   " steps solving the linearised Navier-Stokes equations...");
    core::out_line("     #");
    core::out_line();
    // The reconstructed base of the present time and of the two steps
    // before it, also under FREEZE (which then keeps that newest level).
    if (RECON_VEL_ACTIVE || RECON_SCALAR_ACTIVE) ti_step::reconstruct_base_history(true, true);
    run_phase(NUM, true);
}

void adjoint_phase(int NUM) {
    using namespace parameters;
    core::out_line("     #");
    core::out_line("     # Adjoint phase: " + std::to_string(NUM) +
                   " steps solving the adjoint equations backwards in time...");
    core::out_line("     #");
    core::out_line();
    // The newest levels hold the base of the present time already; the older
    // ones take the later times from which the backward steps come.
    if (RECON_VEL_ACTIVE || RECON_SCALAR_ACTIVE) ti_step::reconstruct_base_history(false, false);
    run_phase(NUM, false);
}

} // namespace

void command_tg() {
    using namespace parameters;
    if (!IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). Transient growth solver not initiated...");
        return;
    }
    if (!PERT_ACTIVE) {
        core::out_line("     Error: No perturbation fields are active (use \"PERT\"). Transient growth solver not "
                       "initiated...");
        return;
    }
    if (!FREEZE_BASE && !RECON_VEL_ACTIVE) {
        core::out_line("     Error! Either FREEZE or RECONLOAD must be used with TRANSGROWTH - no transient growth "
                       "calculations performed.");
        return;
    }
    if (mesh::NDIM != 2) {
        core::out_line("     Error! Computation not two-dimensional - no transient growth calculations performed.");
        return;
    }
    EigenOptions o = read_eigen_options("tg_");
    // Sizes the fields' iterations were not set up with are refused before
    // any step, or the loop would step on without an iteration.
    if (const std::string refusal = arnoldi_stab::SIZE_REFUSAL(o.nev, o.ncv, ISFIRSTCALL); !refusal.empty()) {
        core::out_line(refusal);
        return;
    }
    print_header(o.nsteps);
    const core::SoftInterruptScope soft;   // as for LSA
    set_operator_case(2, o.nsteps);
    for (int pass = 1;; ++pass) {
        io::PUT_TEXT_IN_BOX("Iteration " + std::to_string(pass) +
                            " towards the computation of transient growth eigenmodes");
        core::out_line("     TG solver: Performing an Arnoldi iteration to find " + std::to_string(o.nev) +
                       " eigenvalues with Arnoldi iteration length " + std::to_string(o.ncv) + ".");
        core::out_line("                The convergence tolerance is 1e" + std::to_string(o.tol) + ".");
        arnoldi_stab::ARNOLDI(o.tol, o.nev, o.ncv, o.prefix, ISFIRSTCALL);
        ti_step::RAMP_UP_NEXT_CALL();
        if (interrupted_after_arnoldi()) return;
        KEEP_STEPPING = true;
        forward_phase(o.nsteps);
        if (!core::interrupt_pending()) adjoint_phase(o.nsteps);
        if (core::interrupt_pending()) {
            // The application was cut short, so the fields do not hold the
            // operator's result: the next call resumes every field from its
            // checkpoint and applies the operator again.
            ISFIRSTCALL = true;
            return;
        }
    }
}

void command_transgrowth() {
    using namespace parameters;
    if (io::NUM_ITEMS < 2) {
        core::out_line("     Error! \"TRANSGROWTH\" requires an integer number of time integration steps to be "
                       "supplied.");
        return;
    }
    if (!IS_INITIALISED) {
        core::out_line("     Error! Solution not initialized - no transient growth calculations performed.");
        return;
    }
    if (!RECON_VEL_ACTIVE && !FREEZE_BASE) {
        core::out_line("     Error! Either FREEZE or RECONLOAD must be used with TRANSGROWTH - no transient growth "
                       "calculations performed.");
        return;
    }
    if (mesh::NDIM != 2) {
        core::out_line("     Error! Computation not two-dimensional - no transient growth calculations performed.");
        return;
    }
    if (!PERT_ACTIVE) {
        core::out_line("     Error! No active perturbation fields - no transient growth calculations performed.");
        return;
    }
    int NUM = 0;
    io::READI(NUM);
    if (NUM < 1) NUM = 1;
    print_header(NUM);
    forward_phase(NUM);
    if (core::interrupt_pending()) return;
    adjoint_phase(NUM);
    if (core::interrupt_pending()) return;
    core::out_line("     #");
    core::out_line("     # The required time integration for transient growth has been completed.");
    core::out_line("     #");
    core::out_line("     # Users must call either ARNOLDI or STAB in conjunction with each call to TRANSGROWTH to "
                   "calculate");
    core::out_line("     # the eigenvalue(s) and eigenvector fields associated with the transient growth problem.");
    core::out_line("     #");
    core::out_line();
}

} // namespace cmd_interface
