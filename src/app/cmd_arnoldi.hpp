// The eigenvalue analysis commands ARNOLDI and LSA.
#pragma once

#include <complex>
#include <cstdint>
#include <string>

#include "core/array.hpp"

namespace cmd_interface {

// ARNOLDI <nev> <ncv> [<prefix> <tol_exp>]: one Arnoldi step for every
// perturbation field (refused before INIT, without perturbation fields and
// with fewer than two numbers); the ramped order restarts afterwards.  A
// Ctrl-C during the step lets it finish and save, then writes the stepping's
// interrupt line and leaves any MACRO or LOOP.
void command_arnoldi();

// LSA [-prefix p] [-nev n] [-ncv n] [-tol e] [-Nsteps n]: Arnoldi steps and
// blocks of Nsteps time steps in turn until every field has converged, when
// the program ends.  A Ctrl-C at any moment of the loop returns to the
// prompt: during a block after its current step, during an Arnoldi step once
// that step is finished and saved.  The next Arnoldi step then resumes every
// field from its checkpoint.  SVD and TG do the same.
void command_lsa();

// SVD [-prefix p] [-nev n] [-ncv n] [-tol e] [-Nsteps n] [-times n t0 t1]
// [-fields u v w s] [-save] [-tecp] [-vizmat]: LSA's loop with the converged
// modes of every field handed to the transient-growth solver, which writes
// the optimal gains G(tau) of the horizons.  Refused, every setting kept,
// before INIT, without perturbation fields, with an energy norm that holds no
// field of the run, with a geometric spread of horizons that does not
// start and end above 0 and with a linear one that reaches below 0.
void command_svd();

// TG [-prefix p] [-nev n] [-ncv n] [-tol e] [-Nsteps n]: Arnoldi steps, each
// followed by one application of the forward-adjoint operator (Nsteps
// forward steps of the linearised equations, then Nsteps adjoint steps back
// to the starting time), until every field has converged, when the program
// ends.  Refused, with nothing changed, before INIT, without perturbation
// fields, without FREEZE or RECONLOAD and on a hexahedral mesh.
void command_tg();

// TRANSGROWTH <num_steps>: one application of the forward-adjoint operator,
// to be paired with ARNOLDI or STAB.  Refused without a number (even before
// INIT), before INIT, without FREEZE or RECONLOAD, on a hexahedral mesh and
// without perturbation fields.
void command_transgrowth();

// After the Arnoldi step of a stability driver, whether a Ctrl-C came during
// it: the interrupt line is then written (at step 0: no step of the block
// has run) and ISFIRSTCALL set, so that the next Arnoldi step resumes every
// field from its checkpoint and hands the stored vector out again.
bool interrupted_after_arnoldi();

// What the following Arnoldi calls record as their case: the kind of
// operator (0 steps run by the user, 1 forward steps, 2 forward and adjoint
// steps), the steps per application (0: run by the user) and, with a frozen
// or reconstructed base flow, its checksum (base_flow_checksum).
void set_operator_case(int kind, int nsteps);
// 64-bit FNV-1a checksum of the frozen base flow (the newest velocity and
// scalar levels) under FREEZE and of the reconstruction data in force under
// RECONLOAD (without the pressure); the empty checksum otherwise.
std::uint64_t base_flow_checksum();

// The options of the eigenvalue drivers, brought into range: a blank prefix
// gives the default, NEV at least 1, NCV below 1 gives 6 and otherwise at
// least NEV + 2, a tolerance exponent of 0 or more gives -7, fewer than one
// step 1000.  Options are told apart by their second letter and, after "n",
// their third ("-p", "-t", "-ne", "-nc", "-ns"); other items are skipped.
struct EigenOptions {
    std::string prefix;
    int nev = 1;
    int ncv = 6;
    int tol = -7;
    int nsteps = 1000;
};
EigenOptions read_eigen_options(const std::string& default_prefix);

// The options of SVD: those of LSA (prefix "svd_") and the transient-growth
// settings they ask for, held until the command is accepted.  -fields starts
// from the settings in force, which persist between commands.
struct SvdOptions {
    EigenOptions eigen;
    int num_tau = 1;
    bool linear = true;
    double tau_start = 0.0, tau_end = 0.0;   // DT x 1000 unless "-times" gives them
    bool save = false, tecp = false, vizmat = false;
    bool field_u = true, field_v = true, field_w = true, field_s = true;
};
SvdOptions read_svd_options();
// The "Error:" line of options SVD refuses (an energy norm without a field of
// the run, a geometric spread that does not start and end above 0, a linear
// spread with a negative start or end, sizes the iteration was not set up
// with), or empty.
std::string svd_refusal(const SvdOptions& o);
// Puts accepted options in force: SVD_MODE, SVD_T = DT x steps, the horizons,
// the output switches and the norm's fields.
void apply_svd_options(const SvdOptions& o);

} // namespace cmd_interface
