// Test support for the Arnoldi iteration: explicit operators, a holder of all
// arguments of DNAUPD with their byte image, and a driver loop.
#pragma once

#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace arpack_test {

using cplx = std::complex<double>;

// Dense column-major matrix.
struct Dense {
    int n = 0;
    std::vector<double> a;
    double& operator()(int i, int j) { return a[static_cast<size_t>(j - 1) * n + (i - 1)]; }
    double operator()(int i, int j) const { return a[static_cast<size_t>(j - 1) * n + (i - 1)]; }
    void apply(const double* x, double* y) const; // y = A x (BLAS)
    double norm_fro() const;
};

// A = Q T Q^T with Q random orthogonal and T quasi-triangular: `reals` on the
// diagonal, a 2x2 block [[a, b], [-b, a]] for each pair a +- bi, strictly upper
// part outside the blocks random times `upper_scale`.
Dense schur_matrix(const std::vector<double>& reals, const std::vector<cplx>& pairs, double upper_scale,
                   unsigned seed);
// Its exact eigenvalues (pairs listed with both signs).
std::vector<cplx> schur_spectrum(const std::vector<double>& reals, const std::vector<cplx>& pairs);
// Tridiagonal n x n with constant diagonals.
Dense tridiagonal(int n, double sub, double diag, double super);
// Uniform (-1, 1) entries.
Dense random_matrix(int n, unsigned seed);
// Eigenvalues by LAPACK DGEEV.
std::vector<cplx> eigenvalues(const Dense& a);
// Random orthogonal matrix (Gram-Schmidt twice on uniform entries).
Dense random_orthogonal(int n, unsigned seed);

// Sort key value for WHICH; larger is more wanted.
double want_key(const std::string& which, cplx z);

// Every argument of DNAUPD, with helpers to call it and to copy all of it
// (records included) out and back in.
struct Iteration {
    int ido = 0;
    std::string bmat = "I";
    int n = 0;
    std::string which = "LM";
    int nev = 0;
    double tol = 0.0;
    int ncv = 0;
    int ldv = 0;
    int lworkl = 0;
    int info = 0;
    std::vector<double> resid, v, workd, workl;
    std::array<int, 11> iparam{};
    std::array<int, 14> ipntr{};

    // Sizes the arrays: LDV = N, LWORKL = 3 NCV^2 + 6 NCV; exact shifts,
    // mode 1.
    void setup(int n_, int nev_, int ncv_, const std::string& which_, double tol_, int maxit);
    void call();
    double* x() { return &workd[static_cast<size_t>(ipntr[0] - 1)]; }
    double* y() { return &workd[static_cast<size_t>(ipntr[1] - 1)]; }
    double& workl_at(int pos) { return workl[static_cast<size_t>(pos - 1)]; }

    // Records (374 bytes) followed by the arguments.
    std::vector<unsigned char> save() const;
    void load(const std::vector<unsigned char>& bytes);
};

// One return of DNAUPD as the caller sees it.
struct Request {
    int ido;
    int p1, p2, p3;
    bool operator==(const Request&) const = default;
};

struct RunResult {
    std::vector<Request> requests;
    int info = 0;
    std::vector<double> ritzr, ritzi, bounds; // NCV entries each, as left in WORKL
    int nconv = 0;
};

// Runs the iteration to IDO = 99 serving y = A x; between every return and
// the next call `between` (if set) may save/clobber/restore the state.
// For BMAT "G" `bop` serves y = B x (IDO = 2).
RunResult run_to_end(Iteration& it, const std::function<void(const double*, double*)>& op,
                     const std::function<void(Iteration&)>& between = {},
                     const std::function<void(const double*, double*)>& bop = {});
RunResult collect(Iteration& it, std::vector<Request> requests);

// Image of the six records as at program start.
std::vector<unsigned char> initial_records();
// Image filled with a byte pattern (to clobber the records).
std::vector<unsigned char> garbage_records();

// Files.
void write_file(const std::string& path, const std::vector<unsigned char>& bytes);
std::vector<unsigned char> read_file(const std::string& path);
// Runs this test executable again with a gtest filter and environment
// variables; returns the exit status.
int run_child(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env);

} // namespace arpack_test
