// Preparation of the sparse direct solver for one condensed boundary matrix:
// settings, analysis and factorisation with the fallback chain, and the
// report of what was made.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/program_end.hpp"
#include "input/io.hpp"
#include "operators/mat_ops.hpp"
#include "platform/sparse_direct.hpp"

namespace mat_ops {

bool REPORT_SETUP = true;

namespace {

// Message lines of the preparation as the console shows them.
const char* const LINE_A =
    "     Failure in POSITIVE-DEFINITE analysis & symbolic factorization: Attempting INDEFINITE...";
const char* const LINE_B =
    "     Error! Failure when attempting release of memory for alternative factorization attempt.";
const char* const LINE_C =
    "     Error! Failure of INDEFINITE SYMMETRIC analysis & symbolic factorization. Program terminating.";
const char* const LINE_D = "     Error! Failure in numerical factorization.";
const char* const LINE_E = "            Attempting a last-ditch INDEFINITE SYMMETRIC matrix facotrization...";
const char* const LINE_F =
    "     Error! Failure of INDEFINITE SYMMETRIC numerical factorization. Program terminating.";
const char* const LINE_G = "     Error! Failure of ALL factorization options. Program terminating.";
const char* const LINE_H =
    "     Error! Failure of structurally symmetric matrix solver preparation. Program terminating.";

// The extra messages are printed after one blank, so they are held with one
// blank fewer than the console shows.
std::string_view extra(const char* line) { return std::string_view(line).substr(1); }

const char* error_text(int code) {
    switch (code) {
    case -1: return ": Input inconsistent";
    case -2: return ": Not enough memory";
    case -3: return ": Reordering problem";
    case -4: return ": Zero pivot - numerical factorisation or iterative refinement problem";
    case -5: return ": Unclassified internal error (helpful, I know...)";
    case -6: return ": Preordering failed (matrix types 11 & 13 only)";
    case -7: return ": Diagonal matrix problem";
    case -8: return ": 32-bit integer overflow error";
    case -9: return ": Not enough memory for out-of-core (OOC) computation";
    case -10: return ": Problems with opening OOC temporary files";
    case -11: return ": Read/write problems with the OOC data file";
    default: return nullptr;
    }
}

// One solver call with the handle's own fields and the matrix's arrays.
void call_solver(SOLVER_HANDLE& h, const CSR_MATRIX& m, int phase, int& ERROR) {
    int perm = 0;
    double placeholder = 0.0;
    sparse_direct::solver_entry(h.PT.data(), h.MAXFCT, h.MNUM, h.MTYPE, phase, h.N, m.VAL.data(),
                                m.ROWINDEX.data(), m.COL.data(), &perm, h.NRHS, h.IPARM.data(),
                                h.MSGLVL, &placeholder, &placeholder, ERROR);
}

std::string fill_line(int N, int F) {
    // The percentage and the entries per row in double precision: N x N
    // exceeds 32 bits for large systems.  An empty system has no fill.
    const double nd = static_cast<double>(N);
    const double P = N > 0 ? 100.0 * static_cast<double>(F) / (nd * nd) : 0.0;
    const double R = N > 0 ? static_cast<double>(F) / nd : 0.0;
    return "         LU factors have " + std::to_string(F) + " non-zeroes (" + io::NEAT_REAL_NUMBER(P, 2) +
           "% filled); " + io::NEAT_REAL_NUMBER(R, 1) + " cells per row.";
}

} // namespace

void PARDISO_ERR_MSG(int ERROR, std::optional<bool> DO_STOP, std::optional<std::string_view> EXTRA_MSG) {
    if (ERROR == 0) return;
    if (const char* text = error_text(ERROR)) core::out_line("    PARDISO error " + std::to_string(ERROR) + text);
    if (EXTRA_MSG) core::out_line(" " + std::string(*EXTRA_MSG));
    if (DO_STOP.value_or(false)) core::fatal_stop();
}

namespace {

// The positive-definite factorisation of a matrix that gives up its values
// and columns to the solver layer (see prep_lud_csr_releasing).  A matrix
// that did not get them back after a failure cannot go on to the fallbacks.
void factorise_releasing(SOLVER_HANDLE& h, CSR_MATRIX& m, int& ERROR) {
    ERROR = sparse_direct::factorise_releasing_values(
        h.PT.data(), h.N, m.VAL.data(), m.ROWINDEX.data(), m.COL.data(), h.IPARM.data(),
        [&m] {
            m.VAL.deallocate();
            m.COL.deallocate();
        },
        [&m](int nnz, double*& values, int*& columns) {
            m.VAL.allocate(nnz);
            m.COL.allocate(nnz);
            values = m.VAL.data();
            columns = m.COL.data();
        });
    const long nnz = h.N >= 0 ? m.ROWINDEX(h.N + 1) - 1 : 0;
    if (ERROR != 0 && (m.VAL.size() < nnz || m.COL.size() < nnz)) throw std::bad_alloc();
}

// A preparation that ran out of memory goes no further down the chain of
// fallbacks (each takes more than the one before): the handle lets go of
// what it holds and std::bad_alloc reaches the build, which refuses INIT
// and leaves the run as it was.
void give_up_on_memory(SOLVER_HANDLE& handle, const CSR_MATRIX& matrix, int error) {
    if (error != sparse_direct::ERR_MEMORY) return;
    int released = 0;
    call_solver(handle, matrix, sparse_direct::PHASE_RELEASE, released);
    throw std::bad_alloc();
}

// PREP_LUD_CSR; with `releasing` (the matrix itself) the first
// positive-definite factorisation takes the matrix's values and columns.
void prepare(SOLVER_HANDLE& handle, const CSR_MATRIX& matrix, std::optional<bool> POS_DEF, CSR_MATRIX* releasing);

} // namespace

void PREP_LUD_CSR(SOLVER_HANDLE& handle, const CSR_MATRIX& matrix, std::optional<bool> POS_DEF) {
    prepare(handle, matrix, POS_DEF, nullptr);
}

void prep_lud_csr_releasing(SOLVER_HANDLE& handle, CSR_MATRIX& matrix) { prepare(handle, matrix, true, &matrix); }

namespace {

void prepare(SOLVER_HANDLE& handle, const CSR_MATRIX& matrix, std::optional<bool> POS_DEF, CSR_MATRIX* releasing) {
    using namespace sparse_direct;
    handle.N = static_cast<int>(matrix.ROWINDEX.size()) - 1;
    handle.NRHS = 1;
    handle.MAXFCT = 1;
    handle.MNUM = 1;

    int ERROR = 0;
    if (handle.IPARM.is_allocated()) {
        // Prepared before: release the earlier factorisation (not examined).
        call_solver(handle, matrix, PHASE_RELEASE, ERROR);
        handle.IPARM.deallocate();
        handle.PT.deallocate();
    }

    handle.IPARM.allocate(IPARM_SIZE);
    handle.IPARM.fill(0);
    auto& IPARM = handle.IPARM;
    IPARM(1) = 1;  // use these settings
    IPARM(2) = 2;  // nested-dissection ordering
    IPARM(3) = (parameters::PERT_ACTIVE || parameters::FOURIER_ACTIVE || parameters::SCALAR_ACTIVE)
                   ? 1
                   : parameters::NUM_THREADS;
    IPARM(4) = 0;   // direct factorisation, no iterative solve
    IPARM(5) = 0;   // no user permutation
    IPARM(6) = 0;   // solution into the solution vector
    IPARM(8) = 0;   // default refinement steps
    IPARM(10) = 10; // pivot perturbation 1e-10
    IPARM(14) = 0;
    IPARM(18) = -1; // report the factor entry count
    IPARM(20) = 0;
    IPARM(21) = 0;  // one-by-one pivots
    IPARM(60) = 0;  // in core

    ERROR = 0;
    handle.MSGLVL = 0;
    handle.PT.allocate(PT_SIZE);
    handle.PT.fill(0);

    bool NOT_SYMM = true;
    if (POS_DEF.value_or(false)) {
        NOT_SYMM = false;
        IPARM(4) = 0;
        handle.MTYPE = TYPE_SPD;
        call_solver(handle, matrix, PHASE_ANALYSE, ERROR);
        give_up_on_memory(handle, matrix, ERROR);
        PARDISO_ERR_MSG(ERROR, false, extra(LINE_A));
        if (ERROR < 0) {
            call_solver(handle, matrix, PHASE_RELEASE, ERROR);
            PARDISO_ERR_MSG(ERROR, false, extra(LINE_B));
            handle.MTYPE = TYPE_SYMMETRIC_INDEFINITE;
            IPARM(21) = 1;
            call_solver(handle, matrix, PHASE_ANALYSE, ERROR);
            give_up_on_memory(handle, matrix, ERROR);
            PARDISO_ERR_MSG(ERROR, true, extra(LINE_C));
        }
        if (releasing != nullptr && handle.MTYPE == TYPE_SPD && solver_entry == &run_phase)
            factorise_releasing(handle, *releasing, ERROR);
        else
            call_solver(handle, matrix, PHASE_FACTORISE, ERROR);
        give_up_on_memory(handle, matrix, ERROR);
        PARDISO_ERR_MSG(ERROR, false, extra(LINE_D));
        if (ERROR < 0) {
            if (handle.MTYPE == TYPE_SPD) {
                core::out_line(LINE_E);
                call_solver(handle, matrix, PHASE_RELEASE, ERROR);
                PARDISO_ERR_MSG(ERROR, false, extra(LINE_B));
                handle.MTYPE = TYPE_SYMMETRIC_INDEFINITE;
                call_solver(handle, matrix, PHASE_ANALYSE, ERROR);
                give_up_on_memory(handle, matrix, ERROR);
                PARDISO_ERR_MSG(ERROR, true, extra(LINE_C));
                call_solver(handle, matrix, PHASE_FACTORISE, ERROR);
                give_up_on_memory(handle, matrix, ERROR);
                PARDISO_ERR_MSG(ERROR, true, extra(LINE_F));
            } else {
                core::out_line(LINE_G);
                core::fatal_stop();
            }
        }
    }
    if (NOT_SYMM) {
        handle.MTYPE = TYPE_STRUCTURALLY_SYMMETRIC;
        call_solver(handle, matrix, PHASE_ANALYSE_FACTORISE, ERROR);
        give_up_on_memory(handle, matrix, ERROR);
        PARDISO_ERR_MSG(ERROR, true, extra(LINE_H));
    }

    if (!REPORT_SETUP) return;
    switch (handle.MTYPE) {
    case TYPE_SPD: core::out_line("         PARDISO - Symmetric positive-definite factorisation."); break;
    case TYPE_SYMMETRIC_INDEFINITE: core::out_line("         PARDISO - Symmetric indefinite factorisation."); break;
    default: core::out_line("         PARDISO - Symmetric structure factorisation."); break;
    }
    core::out_line(fill_line(handle.N, IPARM(18)));
}

} // namespace

bool SAME_CSR(const CSR_MATRIX& matrix, const CSR_MATRIX& twin_matrix) {
    const long rows = matrix.ROWINDEX.size();
    if (rows != twin_matrix.ROWINDEX.size()) return false;
    if (!std::equal(matrix.ROWINDEX.begin(), matrix.ROWINDEX.end(), twin_matrix.ROWINDEX.begin())) return false;
    const long used = rows > 0 ? matrix.ROWINDEX(rows) - 1 : 0;
    if (used <= 0) return true;
    if (matrix.COL.size() < used || twin_matrix.COL.size() < used || matrix.VAL.size() < used ||
        twin_matrix.VAL.size() < used)
        return false;
    return std::equal(matrix.COL.data(), matrix.COL.data() + used, twin_matrix.COL.data()) &&
           std::memcmp(matrix.VAL.data(), twin_matrix.VAL.data(), static_cast<size_t>(used) * sizeof(double)) == 0;
}

bool SHARE_EQUAL_LUD_CSR(SOLVER_HANDLE& handle, const CSR_MATRIX& matrix, const SOLVER_HANDLE& twin) {
    using namespace sparse_direct;
    // Only the layer's own factorisations can be shared (not a stand-in's).
    if (solver_entry != &run_phase) return false;
    if (!twin.IPARM.is_allocated() || !twin.PT.is_allocated() || twin.MTYPE != TYPE_SPD) return false;
    if (matrix.ROWINDEX.size() - 1 != twin.N) return false;

    if (handle.IPARM.is_allocated()) {
        // Prepared before: release the earlier factorisation (not examined).
        int ERROR = 0;
        call_solver(handle, matrix, PHASE_RELEASE, ERROR);
        handle.IPARM.deallocate();
        handle.PT.deallocate();
    }
    handle.PT.allocate(PT_SIZE);
    handle.PT.fill(0);
    if (share_factorisation(twin.PT.data(), handle.PT.data()) != 0) {
        handle.PT.deallocate();
        return false;
    }
    handle.IPARM.allocate(IPARM_SIZE);
    std::copy(twin.IPARM.begin(), twin.IPARM.end(), handle.IPARM.begin());
    handle.N = twin.N;
    handle.NRHS = 1;
    handle.MAXFCT = 1;
    handle.MNUM = 1;
    handle.MSGLVL = 0;
    handle.MTYPE = TYPE_SPD;
    if (!REPORT_SETUP) return true;
    core::out_line("         PARDISO - Symmetric positive-definite factorisation.");
    core::out_line(fill_line(handle.N, handle.IPARM(18)));
    return true;
}

} // namespace mat_ops
