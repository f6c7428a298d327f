// ARNOLDI: one step of the Arnoldi iteration for every perturbation field;
// LSA: the linear stability analysis that alternates such a step with a
// block of time steps until every field has converged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "app/cmd_arnoldi.hpp"
#include "app/cmd_interface.hpp"
#include "app/cmd_step.hpp"
#include "core/console.hpp"
#include "core/hash.hpp"
#include "core/interrupts.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "stability/arnoldi_stab.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"

namespace cmd_interface {

// Hashes just those parts of the base flow that are held fixed or prescribed: the nodal fields
// when frozen, the reconstruction data when one is active. With neither, nothing is fed in and the
// result is the same for any flow. The hash depends on the order of its input, so moving a line
// changes the checksum of an unchanged base flow.
std::uint64_t base_flow_checksum() {
    using namespace parameters;
    core::Fnv1a c;
    if (FREEZE_BASE) {
        c.array(ti_vect::U_G3);
        c.array(ti_vect::V_G3);
        c.array(ti_vect::W_G3);
        // The scalar counts only when the run carries one.
        if (SCALAR_ACTIVE) c.array(ti_vect::S_G3);
    }
    if (RECON_VEL_ACTIVE || RECON_SCALAR_ACTIVE) {
        const reconvel_data::Reconstruction& r = reconvel_data::RECON;
        c.value(r.RECON_METHOD);
        c.value(r.NUM_SNAPSHOTS);
        c.value(r.RECON_T0);
        // The switches go in along with the arrays, so turning one component's reconstruction on
        // or off changes the checksum even if the stored data stay the same.
        for (bool b : {r.ISRECON_U, r.ISRECON_V, r.ISRECON_W, r.ISRECON_S}) c.value(b);
        for (const auto* a : {&r.U_RECONVEL, &r.V_RECONVEL, &r.W_RECONVEL, &r.S_RECONVEL}) c.array(*a);
        for (const auto* a : {&r.U_F_MODES, &r.V_F_MODES, &r.W_F_MODES, &r.S_F_MODES}) c.array(*a);
        c.array(r.RECONVEL_OMEGAS);
        c.array(r.RECONVEL_TIMES);
    }
    return c.get();
}

// Tells a command's loop to end after an Arnoldi step. Raising ISFIRSTCALL makes the next command
// enter the iteration as a first call, which picks it up from the checkpoint just written.
bool interrupted_after_arnoldi() {
    if (!ti_step::STEPPING_INTERRUPTED(0)) return false;
    parameters::ISFIRSTCALL = true;
    return true;
}

// Describes the operator that the next Arnoldi calls apply, so it has to run before the first of
// them. ARNOLDI passes kind 0 and no step count, as the user does the stepping; LSA and SVD pass
// kind 1 and the length of their block. A reconstructed base flow counts as fixed just like a
// frozen one.
void set_operator_case(int kind, int nsteps) {
    using namespace parameters;
    arnoldi_stab::OPERATOR_CASE.KIND = kind;
    arnoldi_stab::OPERATOR_CASE.NSTEPS = nsteps;
    arnoldi_stab::OPERATOR_CASE.BASE_FIXED = FREEZE_BASE || RECON_VEL_ACTIVE || RECON_SCALAR_ACTIVE;
    arnoldi_stab::OPERATOR_CASE.BASE_CHECKSUM = base_flow_checksum();
}

// Options are told apart by the letters after the dash, and words that match none are passed over.
// Values out of range are replaced, not refused, so the caller gets settings it can print and use
// at once.
EigenOptions read_eigen_options(const std::string& default_prefix) {
    EigenOptions o;
    o.prefix = default_prefix;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        if (PARAM_STR.size() < 2 || PARAM_STR[0] != '-') continue;
        // The three "-n" options differ in their third character only, so a bare "-n" selects none
        // of them.
        const char third = PARAM_STR.size() > 2 ? PARAM_STR[2] : ' ';
        if (PARAM_STR[1] == 'p') {
            io::READA(o.prefix, io::FILE_NAME_LENGTH);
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
    // A positive ncv below nev + 2 is raised to it: nev = 4 with ncv = 5 gives 6.
    if (o.ncv < 1)
        o.ncv = 6;
    else if (o.ncv < o.nev + 2)
        o.ncv = o.nev + 2;
    // The tolerance is a power of ten, -7 meaning 1e-7. Zero or more would accept errors of 1 and
    // up, so it falls back to -7.
    if (o.tol >= 0) o.tol = -7;
    if (o.nsteps < 1) o.nsteps = 1000;
    return o;
}

// Does a single Arnoldi step per command; the time steps that apply the operator are run by the
// user between two calls.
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
    // The count includes the command word, so "ARNOLDI 4 12" with its three items is the shortest
    // form accepted. A fourth item is the file prefix and a fifth the tolerance exponent.
    if (io::NUM_ITEMS < 3) {
        core::out_line("     Error: Insufficient parameters for \"ARNOLDI\". See \"HELP ARNOLDI\" for details.");
        return;
    }
    int NEV = 0, NCV = 0, TOL = -7;
    std::string prefix;
    io::READI(NEV);
    io::READI(NCV);
    if (io::NUM_ITEMS >= 4) io::READA(prefix, io::FILE_NAME_LENGTH);
    if (io::NUM_ITEMS >= 5) io::READI(TOL);
    core::out_line("     Performing an Arnoldi iteration to find " + std::to_string(NEV) + " eigenvalues with " +
                   std::to_string(NCV) + " Arnoldi vectors per iteration.");
    core::out_line("       The convergence tolerance is 1e" + std::to_string(TOL) + ".");
    // A Ctrl-C waits for the step and its checkpoint: the iteration stays
    // whole.  The steps between the calls are the user's, so the field keeps
    // the vector handed out.
    const core::SoftInterruptScope soft;
    set_operator_case(0, 0);
    arnoldi_stab::ARNOLDI(TOL, NEV, NCV, prefix, ISFIRSTCALL);
    ti_step::RAMP_UP_NEXT_CALL();
    // The result is not needed, as there is no loop to leave.
    ti_step::STEPPING_INTERRUPTED(0);
}

// Each pass first lets ARNOLDI put a vector into the perturbation fields, then advances them by
// o.nsteps time steps; the next pass hands the advanced fields back to ARNOLDI as the operator's
// result. Nothing may change the fields between the two.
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
    // A Ctrl-C anywhere in the loop asks it to end: within a block after the
    // current step, within an Arnoldi step once it is finished and saved.
    const core::SoftInterruptScope soft;
    // Set once for the whole loop, after the refusals, so a refused command leaves the earlier
    // operator case alone.
    set_operator_case(1, o.nsteps);
    for (int pass = 1;; ++pass) {
        io::PUT_TEXT_IN_BOX("Iteration " + std::to_string(pass) +
                            " towards the computation of eigenmodes of a linear stability analysis");
        core::out_line("     LSA solver: Performing an Arnoldi iteration to find " + std::to_string(o.nev) +
                       " eigenvalues with Arnoldi iteration length " + std::to_string(o.ncv) + ".");
        core::out_line("                 The convergence tolerance is 1e" + std::to_string(o.tol) + ".");
        arnoldi_stab::ARNOLDI(o.tol, o.nev, o.ncv, o.prefix, ISFIRSTCALL);
        // Requested before the interrupt check, so it also holds for whatever stepping follows a
        // command that ends here.
        ti_step::RAMP_UP_NEXT_CALL();
        if (interrupted_after_arnoldi()) return;
        // Set afresh for every block, so a value left by an earlier block or command does not
        // matter.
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
        // Reached only by a complete block, so the timing lines cover all o.nsteps steps.
        WRITE_TIMING_STATS(START_TIME, core::wall_time());
    }
}

namespace {

// Naming fields replaces the selection and does not add to it: "-f u v" leaves w and s off. A bare
// "-f" clears all four, which svd_refusal then turns down.
void read_svd_fields(SvdOptions& o) {
    o.field_u = o.field_v = o.field_w = o.field_s = false;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(DUMMY_STR, 80);
        // The word just read is already the next option. Stepping back one item lets the caller's
        // loop read it again; without that the option would be lost.
        if (!DUMMY_STR.empty() && DUMMY_STR[0] == '-') {
            io::REREAD(-1);
            return;
        }
        const char c = DUMMY_STR.empty() ? ' ' : DUMMY_STR[0];
        if (c == 'u') o.field_u = true;
        if (c == 'v') o.field_v = true;
        if (c == 'w') o.field_w = true;
        if (c == 's') o.field_s = true;
    }
}

} // namespace

// The field selection starts from the one stored by the last accepted SVD command, so it carries
// over until "-f" names another.
SvdOptions read_svd_options() {
    SvdOptions o;
    EigenOptions& e = o.eigen;
    e.prefix = "svd_";
    // By default both ends of the time range lie 1000 steps out; DT = 0.01 gives 10.
    o.tau_start = o.tau_end = parameters::DT * 1000.0;
    o.field_u = parameters::SVD_FIELD_U;
    o.field_v = parameters::SVD_FIELD_V;
    o.field_w = parameters::SVD_FIELD_W;
    o.field_s = parameters::SVD_FIELD_S;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        if (PARAM_STR.size() < 2 || PARAM_STR[0] != '-') continue;
        const char second = PARAM_STR[1];
        // The three "-t" options need their third character here, so a bare "-t" is passed over,
        // whereas read_eigen_options takes it as the tolerance.
        const char third = PARAM_STR.size() > 2 ? PARAM_STR[2] : ' ';
        if (second == 'p') {
            io::READA(e.prefix, io::FILE_NAME_LENGTH);
        } else if (second == 'n' && third == 'e') {
            io::READI(e.nev);
        } else if (second == 'n' && third == 'c') {
            io::READI(e.ncv);
        } else if (second == 'n' && third == 's') {
            io::READI(e.nsteps);
        } else if (second == 's') {
            o.save = true;
        } else if (second == 't' && third == 'e') {
            o.tecp = true;
        } else if (second == 't' && third == 'i') {
            int n = 0;
            io::READI(n);
            io::READF(o.tau_start);
            io::READF(o.tau_end);
            // The sign of the count picks the spacing: 20 means 20 times spread linearly, -20
            // means 20 spread geometrically.
            o.linear = n > 0;
            // The smallest int has no positive counterpart and std::abs of it would overflow, so
            // the largest int stands in.
            o.num_tau = n == std::numeric_limits<int>::min() ? std::numeric_limits<int>::max() : std::abs(n);
        } else if (second == 't' && third == 'o') {
            io::READI(e.tol);
        } else if (second == 'v') {
            o.vizmat = true;
        } else if (second == 'f') {
            read_svd_fields(o);
        }
    }
    if (core::trim(e.prefix).empty()) e.prefix = "svd_";
    if (e.nev < 1) e.nev = 1;
    if (e.ncv < 1)
        e.ncv = 6;
    else if (e.ncv < e.nev + 2)
        e.ncv = e.nev + 2;
    if (e.tol >= 0) e.tol = -7;
    if (e.nsteps < 1) e.nsteps = 1000;
    return o;
}

// Returns the first reason not to start, or an empty string when there is none. It runs before
// anything is stored, and needs the options as read_svd_options leaves them.
std::string svd_refusal(const SvdOptions& o) {
    using namespace parameters;
    // The scalar counts towards the norm only if the run has one, so "-f s" alone is refused in a
    // run without it.
    const bool norm = o.field_u || o.field_v || o.field_w || (o.field_s && SCALAR_ACTIVE);
    if (!norm)
        return "     Error: The energy norm of \"-fields\" holds no field of this run. SVD solver not initiated...";
    // A geometric spread works with the ratio of its ends, which a zero or negative time does not
    // give; a linear one may start at 0. Written as a negated test, the condition also refuses a
    // time that is not a number.
    if (!o.linear && o.num_tau > 0 && !(o.tau_start > 0.0 && o.tau_end > 0.0))
        return "     Error: A geometric spread of \"-times\" needs positive start and end times. SVD solver not "
               "initiated...";
    if (o.linear && o.num_tau > 0 && !(o.tau_start >= 0.0 && o.tau_end >= 0.0))
        return "     Error: A linear spread of \"-times\" needs start and end times of 0 or more. SVD solver not "
               "initiated...";
    return arnoldi_stab::SIZE_REFUSAL(o.eigen.nev, o.eigen.ncv, ISFIRSTCALL);
}

// Called once svd_refusal has found nothing, so a refused command leaves the stored settings as
// they were. SVD_T is the time one block covers: 1000 steps of 0.01 give 10.
void apply_svd_options(const SvdOptions& o) {
    using namespace parameters;
    SVD_MODE = true;
    SVD_T = DT * o.eigen.nsteps;
    SVD_TAU_START = o.tau_start;
    SVD_TAU_END = o.tau_end;
    SVD_NUM_TAU = o.num_tau;
    SVD_TAU_LINEAR = o.linear;
    SVD_SAVE = o.save;
    SVD_TECP = o.tecp;
    SVD_VIZMAT = o.vizmat;
    SVD_FIELD_U = o.field_u;
    SVD_FIELD_V = o.field_v;
    SVD_FIELD_W = o.field_w;
    SVD_FIELD_S = o.field_s;
}

// Runs the same cycle as LSA, an Arnoldi step followed by a block of time steps, but with SVD_MODE
// on throughout. Every return after apply_svd_options therefore has to switch the mode off again.
void command_svd() {
    using namespace parameters;
    if (!IS_INITIALISED) {
        core::out_line("     Error: Solution not initialized (use \"INIT\"). SVD solver not initiated...");
        return;
    }
    if (!PERT_ACTIVE) {
        core::out_line("     Error: No perturbation fields are active (use \"PERT\"). SVD solver not initiated...");
        return;
    }
    const SvdOptions o = read_svd_options();
    if (const std::string refusal = svd_refusal(o); !refusal.empty()) {
        core::out_line(refusal);
        return;
    }
    apply_svd_options(o);
    const EigenOptions& e = o.eigen;
    const core::SoftInterruptScope soft;   // as for LSA
    set_operator_case(1, e.nsteps);
    for (int pass = 1;; ++pass) {
        io::PUT_TEXT_IN_BOX("Iteration " + std::to_string(pass) +
                            " towards the computation of eigenmodes for a transient growth SVD calculation");
        core::out_line("     SVD solver: Performing an Arnoldi iteration to find " + std::to_string(e.nev) +
                       " eigenvalues with Arnoldi iteration length " + std::to_string(e.ncv) + ".");
        core::out_line("                 The convergence tolerance is 1e" + std::to_string(e.tol) + ".");
        arnoldi_stab::ARNOLDI(e.tol, e.nev, e.ncv, e.prefix, ISFIRSTCALL);
        ti_step::RAMP_UP_NEXT_CALL();
        // The check has already raised ISFIRSTCALL, which leaves only the mode to reset.
        if (interrupted_after_arnoldi()) {
            SVD_MODE = false;
            return;
        }
        KEEP_STEPPING = true;
        ZERO_TIMING_STATS();
        const double START_TIME = core::wall_time();
        core::out_line();
        STEP_AND_TRACK(e.nsteps);
        if (core::interrupt_pending()) {
            // As for LSA; the analysis is left, so a later ARNOLDI or LSA
            // writes its own files again.
            ISFIRSTCALL = true;
            SVD_MODE = false;
            return;
        }
        WRITE_TIMING_STATS(START_TIME, core::wall_time());
    }
}

} // namespace cmd_interface
