// Small dense blocks: in-place inversion with LAPACK and the principal strain
// rate of a rate-of-strain tensor.
#include <cmath>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "operators/mat_ops.hpp"
#include "platform/blas_lapack.hpp"

namespace mat_ops {

namespace {

const char* const TERMINATING_LINE =
    " ***** Program terminating - please report this bug to the developer. *****";

// The caller's message, directly followed by the diagnosis, then the closing
// lines and the stop.
[[noreturn]] void lapack_failure(int INFO, std::string_view MESSAGE, const char* routine,
                                 const char* singular_text) {
    std::string line = core::rtrim(MESSAGE);
    if (INFO < 0) {
        line += "\"";
        line += routine;
        line += "\" parameter " + std::to_string(-INFO) + " has illegal value.";
    } else if (INFO > 0) {
        line += singular_text;
        line += std::to_string(INFO) + ".";
    }
    core::out_line(line);
    core::out_line(TERMINATING_LINE);
    core::out_line();
    core::fatal_stop();
}

} // namespace

void ERROR_DGETRF(int INFO, std::string_view MESSAGE) {
    lapack_failure(INFO, MESSAGE, "dgetrf", "factorization singular at row ");
}

void ERROR_DGETRI(int INFO, std::string_view MESSAGE) {
    lapack_failure(INFO, MESSAGE, "dgetri", "inversion singular at row ");
}

void LAPACK_MATRIX_INVERT(int MATRIX_SIZE, std::span<double> MATRIX, std::string_view MESSAGE) {
#ifdef TARNO_BOUNDS_CHECK
    if (MATRIX_SIZE < 1 || static_cast<long>(MATRIX.size()) < static_cast<long>(MATRIX_SIZE) * MATRIX_SIZE)
        core::array_bounds_failure(1, static_cast<long>(MATRIX_SIZE) * MATRIX_SIZE, 1,
                                   static_cast<long>(MATRIX.size()));
#endif
    core::Array<int, 1> IPIV_LAPACK(MATRIX_SIZE);
    const int LWORK = 64 * MATRIX_SIZE;
    core::Array<double, 1> WORK_LAPACK(LWORK);
    int INFO = 0;
    dgetrf_(&MATRIX_SIZE, &MATRIX_SIZE, MATRIX.data(), &MATRIX_SIZE, IPIV_LAPACK.data(), &INFO);
    if (INFO != 0) ERROR_DGETRF(INFO, MESSAGE);
    dgetri_(&MATRIX_SIZE, MATRIX.data(), &MATRIX_SIZE, IPIV_LAPACK.data(), WORK_LAPACK.data(), &LWORK, &INFO);
    if (INFO != 0) ERROR_DGETRI(INFO, MESSAGE);
}

void GET_STRAIN_RATE(char JOBZ, int N, std::span<const double> STRAIN_MATRIX, double& magnitude,
                     double* STRAIN_DIR) {
#ifdef TARNO_BOUNDS_CHECK
    if (N < 1 || static_cast<long>(STRAIN_MATRIX.size()) < static_cast<long>(N) * N)
        core::array_bounds_failure(1, static_cast<long>(N) * N, 1, static_cast<long>(STRAIN_MATRIX.size()));
#endif
    // Tensors of up to 3 x 3 (every caller's) work on the stack: the point
    // samplers call this once per particle inside their parallel loops.  The
    // storage keeps one alignment on every thread, so that the library's
    // vector kernels take the same path, and round alike, wherever it lies.
    constexpr int STACK_N = 3;
    alignas(64) double stack_work[STACK_N * STACK_N + STACK_N + 18 * STACK_N];
    std::vector<double> heap_work;
    const int LWORK = 18 * N;
    double* work = stack_work;
    if (N > STACK_N) {
        heap_work.resize(static_cast<size_t>(N) * N + N + LWORK);
        work = heap_work.data();
    }
    double* EIGVECTS = work;                 // N x N, column by column
    double* EIGVALS = EIGVECTS + N * N;      // N
    double* WORK = EIGVALS + N;              // LWORK
    for (int k = 0; k < N * N; ++k) EIGVECTS[k] = STRAIN_MATRIX[static_cast<size_t>(k)];
    int INFO = 0;
    const char uplo = 'U';
    dsyev_(&JOBZ, &uplo, &N, EIGVECTS, &N, EIGVALS, WORK, &LWORK, &INFO, 1, 1);

    if (INFO == 0) {
        magnitude = EIGVALS[N - 1];
        if (JOBZ == 'V' && STRAIN_DIR != nullptr) {
            const double* last = EIGVECTS + static_cast<size_t>(N - 1) * N;
            double sum = 0.0;
            for (int i = 0; i < N; ++i) sum += last[i] * last[i];
            const double norm = std::sqrt(sum);
            for (int i = 0; i < N; ++i) STRAIN_DIR[i] = norm > core::SP_1EM11 ? last[i] / norm : 0.0;
        }
        return;
    }
    if (INFO < 0)
        core::out_line("     STRAIN EIGENVECTOR ERROR: Parameter " + std::to_string(-INFO) + " has an illegal value");
    else
        core::out_line("     STRAIN EIGENVECTOR ERROR: " + std::to_string(INFO) +
                       " intermediate tridiagonal elements failed to converge");
    magnitude = 0.0;
    if (STRAIN_DIR != nullptr)
        for (int i = 0; i < N; ++i) STRAIN_DIR[i] = 0.0;
}

} // namespace mat_ops
