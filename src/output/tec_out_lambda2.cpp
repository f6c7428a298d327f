// The lambda-2 vortex criterion at one point.
#include <string>

#include "core/console.hpp"
#include "output/tec_out.hpp"
#include "platform/blas_lapack.hpp"

namespace tec_out {

// Splits the velocity gradient into its symmetric part S and antisymmetric part W, forms S*S + W*W
// and returns the middle eigenvalue, which is negative inside a vortex by this criterion. If
// LAPACK fails, a message is printed and 0.0 is returned.
double GET_LAMBDA2(double DUDX, double DUDY, double DUDZ, double DVDX, double DVDY, double DVDZ,
                   double DWDX, double DWDY, double DWDZ) {
    // A(i, j) = d u_j / d x_i, column by column.
    const double args[9] = {DUDX, DUDY, DUDZ, DVDX, DVDY, DVDZ, DWDX, DWDY, DWDZ};
    double A[3][3];  // A[j][i] holds A(i, j)
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) A[j][i] = args[3 * j + i];
    double S[3][3], W[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            S[j][i] = (A[j][i] + A[i][j]) * 0.5;
            W[j][i] = (A[j][i] - A[i][j]) * 0.5;
        }
    double M[3][3];
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            double P = 0.0, Q = 0.0;
            for (int k = 0; k < 3; ++k) {
                P += S[k][i] * S[j][k];
                Q += W[k][i] * W[j][k];
            }
            M[j][i] = P + Q;
        }
    const char jobz = 'N', uplo = 'U';
    const blas_int n = 3, lda = 3, lwork = 54;
    double eig[3];
    double work[54];
    blas_int info = 0;
    // Asks for eigenvalues alone. M is symmetric, so row or column storage makes no difference,
    // and its contents are overwritten. The trailing ones are the lengths of the two character
    // arguments.
    dsyev_(&jobz, &uplo, &n, &M[0][0], &lda, eig, work, &lwork, &info, 1, 1);
    // The eigenvalues come in ascending order, so index 1 is the middle one: -2, -0.5, 1 gives
    // -0.5.
    if (info == 0) return eig[1];
    if (info < 0)
        core::out_line("     LAMBDA_2 EIGENVECTOR ERROR: Parameter " + std::to_string(-info) +
                       " has an illegal value");
    else
        core::out_line("     LAMBDA_2 EIGENVECTOR ERROR: " + std::to_string(info) +
                       " tridiagonal elements failed to converge.");
    return 0.0;
}

} // namespace tec_out
