// The ARNOLDI call: per unfinished perturbation field, the set-up of its
// iteration, the checkpoint swap, one reverse-communication step of DNAUPD
// and either the operator hand-off or, once converged, the extraction of the
// eigenvalues and eigenvectors and their output.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <complex>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "output/saveload.hpp"
#include "output/tec_out.hpp"
#include "stability/arnoldi_stab.hpp"
#include "stability/floquet.hpp"
#include "stability/transient_growth.hpp"

namespace arnoldi_stab {

ModesHandoff MODES_HANDOFF = &COMPUTE_SVD;

namespace {

// The NEV and NCV the fields' arrays were set up with since the last PERT
// (0 before any set-up).
int setup_nev = 0;
int setup_ncv = 0;
// Per field since the last first call: its case, and whether its next load
// is to stay quiet (the first call resumed it and printed its progress, and
// no step has changed it since).
std::vector<CaseIdentity> field_case;
std::vector<bool> quiet_load;

std::string neat(double x) { return core::trim(io::NEAT_REAL_NUMBER(x, 8, true)); }

std::string_view bmat() { return {BMAT.data(), 1}; }
std::string_view which() { return {WHICH.data(), 2}; }

[[noreturn]] void out_of_memory(int K) {
    core::out_line("     Error! Not enough memory for the Arnoldi vectors of perturbation field " + std::to_string(K) +
                   ".");
    core::fatal_stop();
}

// A fresh state for field K with the sizes of this call.  Sizes that the
// iteration refuses (its first step then reports them) get arrays cut to the
// vector length, so that no size asks for more memory than the vector needs.
void set_up_field(int K, int TOL_EXPONENT, int NEV, int NCV) {
    N_ARNOLDI = NHOMOG_UR + NHOMOG_UI + NHOMOG_VR + NHOMOG_VI + NHOMOG_WR + NHOMOG_WI + NHOMOG_SR + NHOMOG_SI;
    for (auto* a : {&RESID, &WORKD, &WORKEV, &WORKL}) a->deallocate();
    SELECT.deallocate();
    V.deallocate();
    D.deallocate();
    V_Z.deallocate();
    D_Z.deallocate();

    const bool accepted = NEV >= 1 && NCV > NEV + 1 && NCV <= N_ARNOLDI;
    const long ncv = accepted ? NCV : std::max(0, std::min(NCV, N_ARNOLDI));
    const long nev = accepted ? NEV : std::max(0, std::min(NEV, N_ARNOLDI));
    const long lworkl = 3 * ncv * ncv + 6 * ncv;
    const long n = N_ARNOLDI;
    if (lworkl > std::numeric_limits<int>::max() || n * ncv > std::numeric_limits<long>::max() / 8) out_of_memory(K);
    try {
        SELECT.allocate(ncv);
        RESID.allocate(n);
        V.allocate(core::Dim(1L, n), core::Dim(1L, ncv));
        WORKD.allocate(3 * n);
        D.allocate(core::Dim(1L, nev + 1), 3);
        WORKEV.allocate(3 * ncv);
        WORKL.allocate(lworkl);
    } catch (const std::bad_alloc&) {
        out_of_memory(K);
    }
    D.fill(0.0);
    BMAT = {'I'};
    WHICH = {'L', 'M'};
    LWORKL = static_cast<int>(lworkl);
    TOL = std::pow(10.0, static_cast<double>(TOL_EXPONENT));
    IDO = 0;
    INFO = 1;
    ISHFTS = 1;
    MAXITR = 1000000;
    MODE = 1;
    IPARAM(1) = ISHFTS;
    IPARAM(3) = MAXITR;
    IPARAM(7) = MODE;
    LDV = N_ARNOLDI;
    setup_nev = NEV;
    setup_ncv = NCV;
}

std::string checkpoint_file(const std::string& field_prefix) {
    return core::trim(field_prefix) + "arnoldi_restart.dat";
}

// A later call needs the field's own state: without it the step would run
// on the state of the field processed before.
[[noreturn]] void stop_without_state(LoadResult r, const std::string& field_prefix, int K, const std::string& why) {
    if (r == LoadResult::Missing)
        core::out_line("     Error! Saved state of Arnoldi computation not found (file \"" +
                       checkpoint_file(field_prefix) + "\").");
    if (r == LoadResult::Refused || r == LoadResult::OtherCase)
        core::out_line("     Error! Arnoldi restart file \"" + checkpoint_file(field_prefix) + "\" " + why + ".");
    core::out_line("            Unable to continue the Arnoldi iteration of perturbation field " + std::to_string(K) +
                   ".");
    core::fatal_stop();
}

// ---- converged fields ---------------------------------------------------------------

// Column K of level G3 copied to G2 and G1, every part the field carries.
void newest_to_older_levels(int K) {
    using namespace floquet;
    auto levels = [K](core::Array<double, 2>& g3, core::Array<double, 2>& g2, core::Array<double, 2>& g1) {
        for (long d = 1; d <= g3.extent(1); ++d) g2(d, K) = g3(d, K);
        for (long d = 1; d <= g3.extent(1); ++d) g1(d, K) = g2(d, K);
    };
    levels(UP_G3, UP_G2, UP_G1);
    levels(VP_G3, VP_G2, VP_G1);
    levels(WP_IMAG_G3, WP_IMAG_G2, WP_IMAG_G1);
    if (parameters::WVEL_ACTIVE) {
        levels(UP_IMAG_G3, UP_IMAG_G2, UP_IMAG_G1);
        levels(VP_IMAG_G3, VP_IMAG_G2, VP_IMAG_G1);
        levels(WP_G3, WP_G2, WP_G1);
    }
    if (parameters::SCALAR_ACTIVE) {
        levels(SP_G3, SP_G2, SP_G1);
        if (parameters::WVEL_ACTIVE) levels(SP_IMAG_G3, SP_IMAG_G2, SP_IMAG_G1);
    }
}

// The vector handed to field K for the operator.  The first steps after it
// run at a lowered order, but the pressure condition extrapolates from the
// two newest levels at its full order: the older levels get the vector as
// well, so that the block of steps is a linear map of the vector alone.
void vector_to_field(const double* X, int K) {
    ARNOLDI_TO_FIELD(X, K);
    newest_to_older_levels(K);
}

// Level G3 of field K from column J of V, copied to G2 and G1; pressure zero.
void eigenvector_to_field(int J, int K) {
    ARNOLDI_TO_FIELD(&V(1, J), K);
    newest_to_older_levels(K);
    floquet::PP_G.col(K).fill(0.0);
    if (parameters::WVEL_ACTIVE) floquet::PP_IMAG_G.col(K).fill(0.0);
}

void write_eigenvector_files(int J, int K, const std::string& stem) {
    const std::string digits = io::INT_TO_STR_LEADING_ZEROS(4, J);
    core::out_line("     -------------------------------");
    const std::string save_name = stem + io::ADD_STRING_BEFORE_EXTENSION("save_eig.dat", digits);
    core::out_line("     Saving eigenvector field " + std::to_string(J) + " to restart file \"" + save_name + "\"...");
    saveload::SAVE_NEW(save_name, false, K, false);
    const std::string tec_name = stem + io::ADD_STRING_BEFORE_EXTENSION("tecp_eig.plt", digits);
    core::out_line("     Saving eigenvector field " + std::to_string(J) + " to Tecplot binary file \"" + tec_name +
                   "\"...");
    tec_out::TEC_BIN(K, tec_name, -1, false, false, "", {true, true, true, false, false, false, false, false});
}

// Whether the folder part of a file name names no folder (a prefix such as
// "runs/a_" whose folder was never made).
bool folder_is_missing(const std::string& name) {
    const size_t slash = name.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    struct stat st {};
    return ::stat(name.substr(0, slash).c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

void write_eigenvalue_file(const std::string& stem) {
    std::string name = stem + "eigenvalues.dat";
    int unit = 0;
    io::FIND_IO(unit);
    bool opened = core::unit_open_write(unit, name);
    if (!opened && folder_is_missing(name)) {
        // The multipliers are the result of the whole analysis: written in
        // the run's folder rather than lost (the command counts as failed).
        core::out_line("     Warning: File \"" + name + "\" cannot be written: its folder does not exist.");
        name = tec_out::fallback_name(name);
        core::out_line("     Attempting to use filename \"" + name + "\"...");
        core::note_command_failure();
        opened = core::unit_open_write(unit, name);
    }
    if (!opened) {
        core::out_line("     Error! Error opening file " + name + ". Eigenvalues (Floquet multipliers) not written.");
        return;
    }
    core::out_line("     -------------------------------");
    bool ok = core::unit_write_line(unit, "           eigenvalue_num          eigenvalue_real          "
                                          "eigenvalue_imag           eigenvalue_mag");
    core::out_line("     Writing Floquet multipliers to text file \"" + name + "\"...");
    for (int J = 1; J <= NCONV; ++J) ok = core::unit_write_line(unit, EIGENVALUE_FILE_LINE(J, D(J, 1), D(J, 2))) && ok;
    if (!core::unit_close(unit) || !ok)
        core::out_line("     Error! Error writing file " + name + ". Eigenvalues (Floquet multipliers) not written.");
}

void hand_modes_to_transient_growth(int K, const std::string& field_prefix) {
    const int nconv = std::max(NCONV, 0);
    V_Z.allocate(core::Dim(1L, N_ARNOLDI), core::Dim(1L, nconv));
    D_Z.allocate(nconv);
    for (int j = 1; j <= nconv; ++j) {
        for (int i = 1; i <= N_ARNOLDI; ++i) V_Z(i, j) = {V(i, j), 0.0};
        D_Z(j) = {D(j, 1), D(j, 2)};
    }
    if (MODES_HANDOFF != nullptr) MODES_HANDOFF(K, NCONV, N_ARNOLDI, field_prefix, V_Z, D_Z);
    V_Z.deallocate();
    D_Z.deallocate();
}

// Extraction, report, eigenvector fields and their files of converged field
// K.  NEV is this field's own copy: the extraction may raise it.
void converged_field(int K, int NEV, int NCV, const std::string& field_prefix) {
    RVEC = arpack::L_TRUE;
    // The extraction may deliver one value more than converged, and more than
    // D's rows when the converged count exceeds NEV; it writes here first.
    const long values = std::max<long>(NCV, 0) + 2;
    std::vector<double> dr(static_cast<std::size_t>(values), 0.0), di(static_cast<std::size_t>(values), 0.0);
    arpack::DNEUPD(true, "A", SELECT.data(), dr.data(), di.data(), V.data(), LDV, SIGMAR, SIGMAI, WORKEV.data(),
                   bmat(), N_ARNOLDI, which(), NEV, TOL, RESID.data(), NCV, V.data(), LDV, IPARAM.data(),
                   IPNTR.data(), WORKD.data(), WORKL.data(), LWORKL, IERR);
    for (long j = 1; j <= std::min<long>(D.extent(1), values); ++j) {
        D(j, 1) = dr[static_cast<std::size_t>(j - 1)];
        D(j, 2) = di[static_cast<std::size_t>(j - 1)];
    }
    ERRORREPORT_DNEUPD(IERR);
    if (IERR != 0) {
        core::out_line();
        core::out_line("     WARNING: Output may be incorrect as a result of this error - attempting to proceed "
                       "anyway.");
    }
    EXTRACTION_DONE = arpack::L_TRUE;
    NCONV = std::min<long>(IPARAM(5), D.extent(1));

    core::out_line("     -------------------------------");
    for (int J = 1; J <= NCONV; ++J) {
        const double r = D(J, 1), m = D(J, 2);
        core::out_line("     Eigenvalue " + std::to_string(J) + " = " + neat(r) + " " + (m >= 0.0 ? "+" : "-") + " i" +
                       neat(std::fabs(m)) + ", magnitude = " + neat(std::sqrt(r * r + m * m)) + ".");
    }
    core::out_line("     -------------------------------");
    core::out_line("     Size of the matrix is " + std::to_string(N_ARNOLDI));
    core::out_line("     The number of Ritz values requested is " + std::to_string(NEV));
    core::out_line("     The number of Arnoldi vectors generated (NCV) is " + std::to_string(NCV));
    core::out_line("     What portion of the spectrum: " + std::string(which()));
    core::out_line("     The number of converged Ritz values is " + std::to_string(NCONV));
    core::out_line("     The number of Implicit Arnoldi update iterations taken is " + std::to_string(IPARAM(3)));
    core::out_line("     The number of OP*x is " + std::to_string(IPARAM(9)));
    core::out_line("     The convergence criterion is " + neat(TOL));

    parameters::ISFLOQFIELDFINISHED(K) = true;
    if (parameters::SVD_MODE) {
        hand_modes_to_transient_growth(K, field_prefix);
        return;
    }
    const std::string stem = core::trim(field_prefix);
    const int count = NCONV;
    for (int J = 1; J <= count; ++J) {
        eigenvector_to_field(J, K);
        write_eigenvector_files(J, K, stem);
    }
    write_eigenvalue_file(stem);
}

// A relative size in exponent form with 3 digits, trailing zeros removed
// ("0.483E-06", "0.1E-03"): tolerances and estimates of any size keep their
// magnitude.
std::string magnitude_text(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    if (x == 0.0) return "0";
    std::string t = core::trim(core::e_field(x, 1, 3));
    const std::size_t e = t.find_first_of("E+-", t.find('.'));
    if (e == std::string::npos) return t;
    std::size_t p = e;
    while (p > 0 && t[p - 1] == '0' && t[p - 2] != '.') --p;
    return t.substr(0, p) + t.substr(e);
}

// The trend of the iteration after a cycle of the update loop: how many
// wanted values have converged and how far the worst one is from the
// tolerance.
std::string pass_summary_line() {
    const arpack::convergence_summary& t = arpack::LAST_CONVERGENCE_TEST;
    std::string wanted = std::to_string(t.WANTED) + " Ritz values converged";
    if (t.WANTED > t.REQUESTED)
        wanted += t.REQUESTED == 1 ? " (1 requested and its complex conjugate)"
                                   : " (" + std::to_string(t.REQUESTED) +
                                         " requested and the complex conjugate of the last)";
    return "       Arnoldi iteration " + std::to_string(t.PASS) + " ended: " + std::to_string(t.NCONV) + " of " +
           wanted + ", largest relative residual estimate " + magnitude_text(t.LARGEST_RELATIVE_ESTIMATE) +
           " (tolerance " + magnitude_text(t.TOL) + ").";
}

// One field of the call: load, operator output in, one DNAUPD step, save,
// and the hand-off or the converged branch.
void process_field(int K, bool first, int TOL_EXPONENT, int NEV, int NCV, std::string_view PREFIX,
                   bool& FIRSTCALL) {
    core::out_line("     ====================   Arnoldi processing for perturbation field " + std::to_string(K) +
                   "   ====================");
    const std::string field_prefix = FIELD_PREFIX(PREFIX, K);
    const auto k = static_cast<std::size_t>(K - 1);
    if (first) {
        FIRSTCALL = false;
        set_up_field(K, TOL_EXPONENT, NEV, NCV);
        field_case[k] = CURRENT_CASE(K, NEV, NCV, TOL);
        quiet_load[k] = false;
    }
    CASE = field_case[k];
    std::string why;
    const LoadResult loaded = LOAD_ARNOLDI(field_prefix, field_case[k], why, !quiet_load[k], first);
    quiet_load[k] = false;
    if (!first && loaded != LoadResult::Loaded) stop_without_state(loaded, field_prefix, K, why);
    const std::string refused = "     Warning: Arnoldi restart file \"" + checkpoint_file(field_prefix) + "\" " + why;
    if (loaded == LoadResult::Refused)
        core::out_line(refused + " - starting afresh; " + REFUSED_FILE_FATE(field_prefix) + ".");
    // Another case's iteration, converged or not, is never replaced.
    if (loaded == LoadResult::OtherCase)
        core::out_line(refused + " - starting afresh; the file is kept as \"" + KEEP_ARNOLDI(field_prefix) + "\".");

    if (IDO == 99) {
        core::out_line("     ====================   Skipping field " + std::to_string(K) +
                       " as it has already converged   ====================");
        parameters::ISFLOQFIELDFINISHED(K) = true;
        if (first) converged_field(K, NEV, NCV, field_prefix);
        return;
    }
    bool step = true;
    if (IDO == 0)
        FIELD_TO_ARNOLDI(K, RESID.data());
    else if (first) {
        step = false;   // resumed: the stored vector still waits for the operator
        quiet_load[k] = true;
    } else {
        FIELD_TO_ARNOLDI(K, &WORKD(IPNTR(2)));
    }
    if (step) {
        const long tests = arpack::LAST_CONVERGENCE_TEST.TESTS;
        arpack::DNAUPD(IDO, bmat(), N_ARNOLDI, which(), NEV, TOL, RESID.data(), NCV, V.data(), LDV, IPARAM.data(),
                       IPNTR.data(), WORKD.data(), WORKL.data(), LWORKL, INFO);
        ERRORREPORT_DNAUPD(INFO, IPARAM(5));
        SAVE_ARNOLDI(field_prefix);
        if (arpack::LAST_CONVERGENCE_TEST.TESTS != tests) core::out_line(pass_summary_line());
    }
    if (IDO == 1 || IDO == -1)
        vector_to_field(&WORKD(IPNTR(1)), K);
    else
        converged_field(K, NEV, NCV, field_prefix);
}

} // namespace

std::string EIGENVALUE_FILE_LINE(int J, double RE, double IM) {
    const std::string num = std::to_string(J);
    // A negative zero is written as zero.
    const auto field = [](double x) { return core::g_field(x == 0.0 ? 0.0 : x); };
    return std::string(25 - std::min<std::size_t>(25, num.size()), ' ') + num + field(RE) + field(IM) +
           field(std::sqrt(RE * RE + IM * IM));
}

std::string SIZE_REFUSAL(int NEV, int NCV, bool FIRSTCALL) {
    if (FIRSTCALL || (NEV == setup_nev && NCV == setup_ncv)) return {};
    return "     Error: The Arnoldi iteration of the perturbation fields was set up with " + std::to_string(setup_nev) +
           " eigenvalues and " + std::to_string(setup_ncv) +
           " Arnoldi vectors (use \"PERT\" to start again). No Floquet multipliers calculated...";
}

bool ARNOLDI_STEP(int TOL_EXPONENT, int NEV, int NCV, std::string_view PREFIX, bool& FIRSTCALL) {
    using parameters::ISFLOQFIELDFINISHED;
    const int npert = parameters::NPERT;
    if (!parameters::PERT_ACTIVE || npert < 1 || ISFLOQFIELDFINISHED.size() < npert) {
        core::out_line("     Error: No perturbation fields are active (use \"PERT\"). No Floquet multipliers "
                       "calculated...");
        return false;
    }
    if (const std::string refusal = SIZE_REFUSAL(NEV, NCV, FIRSTCALL); !refusal.empty()) {
        core::out_line(refusal);
        return false;
    }
    // No eigenvalue of steps that have diverged.
    if (floquet::STAB_GUARD.STOP_UNLESS_SOUND) floquet::STAB_GUARD.STOP_UNLESS_SOUND("eigenvalue");
    const std::vector<bool> field_firstcall(static_cast<std::size_t>(npert), FIRSTCALL);
    if (FIRSTCALL) {
        BUILD_ARNOLDI_MAPS();
        field_case.assign(static_cast<std::size_t>(npert), CaseIdentity{});
        quiet_load.assign(static_cast<std::size_t>(npert), false);
    }
    if (field_case.size() < static_cast<std::size_t>(npert)) {
        field_case.resize(static_cast<std::size_t>(npert));
        quiet_load.resize(static_cast<std::size_t>(npert), false);
    }
    for (int K = 1; K <= npert; ++K) {
        if (ISFLOQFIELDFINISHED(K)) {
            core::out_line("     ====================   Skipping field " + std::to_string(K) +
                           " as it has already converged   ====================");
            continue;
        }
        process_field(K, field_firstcall[static_cast<std::size_t>(K - 1)], TOL_EXPONENT, NEV, NCV, PREFIX,
                      FIRSTCALL);
    }
    for (int K = 1; K <= npert; ++K)
        if (!ISFLOQFIELDFINISHED(K)) return false;
    return true;
}

void ARNOLDI(int TOL_EXPONENT, int NEV, int NCV, std::string_view PREFIX, bool& FIRSTCALL) {
    if (!ARNOLDI_STEP(TOL_EXPONENT, NEV, NCV, PREFIX, FIRSTCALL)) return;
    core::out_line();
    core::out_line("     ==========   Tarno will now terminate as all stability modes have been output   ==========");
    core::out_line();
    core::normal_end();
}

} // namespace arnoldi_stab
