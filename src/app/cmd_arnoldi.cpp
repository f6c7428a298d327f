// ARNOLDI: one step of the Arnoldi iteration for every perturbation field;
// LSA: the linear stability analysis that alternates such a step with a
// block of time steps until every field has converged.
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
#include "stability/arnoldi_stab.hpp"

namespace cmd_interface {

EigenOptions read_eigen_options(const std::string& default_prefix) {
    EigenOptions o;
    o.prefix = default_prefix;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        if (PARAM_STR.size() < 2 || PARAM_STR[0] != '-') continue;
        const char third = PARAM_STR.size() > 2 ? PARAM_STR[2] : ' ';
        if (PARAM_STR[1] == 'p') {
            io::READA(o.prefix, 80);
        } else if (PARAM_STR[1] == 't') {
            io::READI(o.tol);
        } else if (PARAM_STR[1] == 'n' && third == 'e') {
            io::READI(o.nev);
        } else if (PARAM_STR[1] == 'n' && third == 'c') {
            io::READI(o.ncv);
        } else if (PARAM_STR[1] == 'n' && third == 's') {
            io::READI(o.nsteps);
        }
    }
    if (core::trim(o.prefix).empty()) o.prefix = default_prefix;
    if (o.nev < 1) o.nev = 1;
    if (o.ncv < 1)
        o.ncv = 6;
    else if (o.ncv < o.nev + 2)
        o.ncv = o.nev + 2;
    if (o.tol >= 0) o.tol = -7;
    if (o.nsteps < 1) o.nsteps = 1000;
    return o;
}

void command_arnoldi() {
    using namespace parameters;
    if (!IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). No Floquet multipliers calculated...");
        return;
    }
    if (!PERT_ACTIVE) {
        core::out_line("     Error: No perturbation fields are active (use \"PERT\"). No Floquet multipliers "
                       "calculated...");
        return;
    }
    if (io::NUM_ITEMS < 3) {
        core::out_line("     Error: Insufficient parameters for \"ARNOLDI\". See \"HELP ARNOLDI\" for details.");
        return;
    }
    int NEV = 0, NCV = 0, TOL = -7;
    std::string prefix;
    io::READI(NEV);
    io::READI(NCV);
    if (io::NUM_ITEMS >= 4) io::READA(prefix, 80);
    if (io::NUM_ITEMS >= 5) io::READI(TOL);
    core::out_line("     Performing an Arnoldi iteration to find " + std::to_string(NEV) + " eigenvalues with " +
                   std::to_string(NCV) + " Arnoldi vectors per iteration.");
    core::out_line("       The convergence tolerance is 1e" + std::to_string(TOL) + ".");
    arnoldi_stab::ARNOLDI(TOL, NEV, NCV, prefix, ISFIRSTCALL);
    ORDER_RAMP_UP = true;
}

void command_lsa() {
    using namespace parameters;
    if (!IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). LSA solver not initiated...");
        return;
    }
    if (!PERT_ACTIVE) {
        core::out_line("     Error: No perturbation fields are active (use \"PERT\"). LSA solver not initiated...");
        return;
    }
    const EigenOptions o = read_eigen_options("lsa_");
    // Sizes the fields' iterations were not set up with are refused before
    // any step, or the loop would step on without an iteration.
    if (const std::string refusal = arnoldi_stab::SIZE_REFUSAL(o.nev, o.ncv, ISFIRSTCALL); !refusal.empty()) {
        core::out_line(refusal);
        return;
    }
    for (int pass = 1;; ++pass) {
        io::PUT_TEXT_IN_BOX("Iteration " + std::to_string(pass) +
                            " towards the computation of eigenmodes of a linear stability analysis");
        core::out_line("     LSA solver: Performing an Arnoldi iteration to find " + std::to_string(o.nev) +
                       " eigenvalues with Arnoldi iteration length " + std::to_string(o.ncv) + ".");
        core::out_line("                 The convergence tolerance is 1e" + std::to_string(o.tol) + ".");
        arnoldi_stab::ARNOLDI(o.tol, o.nev, o.ncv, o.prefix, ISFIRSTCALL);
        ORDER_RAMP_UP = true;
        KEEP_STEPPING = true;
        ZERO_TIMING_STATS();
        const double START_TIME = core::wall_time();
        core::out_line();
        STEP_AND_TRACK(o.nsteps);
        if (core::interrupt_pending()) {
            // The block was cut short, so the fields do not hold the operator's
            // result: the next call resumes every field from its checkpoint
            // and applies the operator again.
            ISFIRSTCALL = true;
            return;
        }
        WRITE_TIMING_STATS(START_TIME, core::wall_time());
    }
}

} // namespace cmd_interface
