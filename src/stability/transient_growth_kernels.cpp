// Dense complex kernels of the transient-growth solver: the Cholesky factor
// of the Gram matrix, a general inverse, the growth matrix of one horizon and
// a reciprocal condition estimate.  Every library failure is printed and
// ends the program (status 1).
#include <string>

#include "core/console.hpp"
#include "core/program_end.hpp"
#include "platform/blas_lapack.hpp"
#include "stability/transient_growth.hpp"

namespace arnoldi_stab {

namespace {

using Matrix = core::Array<cplx, 2>;

// Sizes below 1 give an empty 0 x 0 matrix, so the flat copy loops of the callers run zero times.
Matrix square(int NN) {
    Matrix a;
    a.allocate(NN > 0 ? NN : 0, NN > 0 ? NN : 0);
    return a;
}

// LAPACK reports a bad argument as a negative info: -4 means the fourth one, hence the sign change
// in the message.
[[noreturn]] void illegal(int info, const std::string& routine, const std::string& where = "") {
    core::out_line("     Error! Parameter " + std::to_string(-info) + " supplied to " + routine + " routine" + where +
                   " has an illegal value. Tarno terminating.");
    core::fatal_stop();
}

[[noreturn]] void singular(int info, const std::string& routine) {
    core::out_line("     Error! The " + routine + " routine failed: diagonal element " + std::to_string(info) +
                   " of factor U is zero (matrix is singular).");
    core::fatal_stop();
}

void check_getrf(int info) {
    if (info < 0) illegal(info, "ZGETRF");
    if (info > 0) singular(info, "ZGETRF");
}

} // namespace

Matrix FACTOR_F_FROM_M(int NN, const Matrix& M) {
    Matrix f = square(NN);
    // The factorisation overwrites its input, so it works on a copy. The loop runs over f's size,
    // so M must hold NN x NN entries in the same layout.
    for (long i = 0; i < f.size(); ++i) f.data()[i] = M.data()[i];
    blas_int n = NN, info = 0;
    // With "U" only the upper triangle is read; the last argument is the length of that character
    // string.
    zpotrf_("U", &n, f.data(), &n, &info, 1);
    if (info < 0) illegal(info, "ZPOTRF", " in SVD solver");
    // A positive info is the order of the first failing minor. For M = [1 1; 1 1], two parallel
    // modes, the second pivot is 1 - 1 = 0 and info is 2.
    if (info > 0) {
        core::out_line("     Error! The ZPOTRF routine failed: the leading minor order of " + std::to_string(info) +
                       " is not positive-definite.");
        core::out_line("            This is likely a problem with forming the input matrix.");
        core::fatal_stop();
    }
    // ZPOTRF leaves M's entries below the diagonal. They must go, because INV and MAKE_B_FROM_INVF
    // read F as a full matrix.
    for (int j = 1; j < NN; ++j)
        for (int i = j + 1; i <= NN; ++i) f(i, j) = 0.0;
    return f;
}

Matrix INV(int NN, const Matrix& F) {
    Matrix a = square(NN);
    for (long i = 0; i < a.size(); ++i) a.data()[i] = F.data()[i];
    core::Array<int, 1> ipiv;
    ipiv.allocate(NN > 0 ? NN : 0);
    blas_int n = NN, info = 0;
    zgetrf_(&n, &n, a.data(), &n, ipiv.data(), &info);
    check_getrf(info);
    core::Array<cplx, 1> work;
    work.allocate(NN > 0 ? NN : 0);
    // Needs the LU factors and pivots ZGETRF left in a and ipiv; a workspace of NN is the least it
    // accepts.
    zgetri_(&n, a.data(), &n, ipiv.data(), work.data(), &n, &info);
    if (info < 0) illegal(info, "ZGETRI");
    if (info > 0) singular(info, "ZGETRI");
    return a;
}

Matrix MAKE_B_FROM_INVF(int NN, const Matrix& F, const Matrix& INVF, const core::Array<cplx, 1>& LAMBDA) {
    Matrix work = square(NN);
    // Scaling row i of INVF by LAMBDA(i) applies the diagonal factor, which leaves a single matrix
    // product.
    for (int j = 1; j <= NN; ++j)
        for (int i = 1; i <= NN; ++i) work(i, j) = LAMBDA(i) * INVF(i, j);
    Matrix b = square(NN);
    // BLAS rejects a leading dimension of 0, so the empty case returns before the call.
    if (NN < 1) return b;
    const cplx one(1.0, 0.0), zero(0.0, 0.0);
    blas_int n = NN;
    zgemm_("N", "N", &n, &n, &n, &one, F.data(), &n, work.data(), &n, &zero, b.data(), &n, 1, 1);
    return b;
}

double GET_RECIPROCAL_CONDITION_NUMBER(const std::string& WHICH, int NN, const Matrix& A) {
    Matrix facta = square(NN);
    for (long i = 0; i < facta.size(); ++i) facta.data()[i] = A.data()[i];
    core::Array<int, 1> ipiv;
    ipiv.allocate(NN > 0 ? NN : 0);
    blas_int n = NN, info = 0;
    zgetrf_(&n, &n, facta.data(), &n, ipiv.data(), &info);
    check_getrf(info);
    const char norm = WHICH.empty() ? ' ' : WHICH[0];
    const bool one_norm = norm == 'O' || norm == 'o' || norm == '1';
    // The norm comes from A itself, since facta now holds LU factors. For A = [1 2; 3 4] the
    // column sums give 6 and the row sums 7.
    double anorm = 0.0;
    for (int a = 1; a <= NN; ++a) {
        double sum = 0.0;
        for (int b = 1; b <= NN; ++b) sum += std::abs(one_norm ? A(b, a) : A(a, b));
        if (sum > anorm) anorm = sum;
    }
    core::Array<cplx, 1> work;
    work.allocate(2 * (NN > 0 ? NN : 0));
    core::Array<double, 1> rwork;
    rwork.allocate(2 * (NN > 0 ? NN : 0));
    double rcond = 0.0;
    // Only the first character of WHICH counts. A blank, standing in for an empty WHICH, is no
    // valid norm and ends in illegal().
    zgecon_(WHICH.empty() ? " " : WHICH.c_str(), &n, facta.data(), &n, &anorm, &rcond, work.data(), rwork.data(),
            &info, 1);
    if (info < 0) illegal(info, "ZGECON");
    return rcond;
}

} // namespace arnoldi_stab
