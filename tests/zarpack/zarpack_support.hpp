// Test support for the complex Arnoldi iteration: dense complex matrices and
// their LAPACK references, a holder of every argument of ZNAUPD with its byte
// image, and a driver loop that serves the requests.
#pragma once

#include <array>
#include <complex>
#include <functional>
#include <string>
#include <vector>

namespace zarpack_test {

using cplx = std::complex<double>;

// Dense column-major complex matrix.
struct ZDense {
    int n = 0;
    std::vector<cplx> a;
    explicit ZDense(int n_ = 0) : n(n_), a(static_cast<size_t>(n_) * n_) {}
    cplx& operator()(int i, int j) { return a[static_cast<size_t>(j - 1) * n + (i - 1)]; }
    cplx operator()(int i, int j) const { return a[static_cast<size_t>(j - 1) * n + (i - 1)]; }
    void apply(const cplx* x, cplx* y) const; // y = A x
    double norm_fro() const;
};

ZDense multiply(const ZDense& a, const ZDense& b);

// A = H T H: T upper triangular with diagonal lambda_j = j e^(ij) and strictly
// upper entries 0.1 sin(r+2c) + 0.1i cos(3r-c) (r, c 0-based), H the
// Householder reflector of v_j = cos j + i sin 2j.
ZDense spiral_matrix(int n);
std::vector<cplx> spiral_spectrum(int n);
// Uniform (-1, 1) parts.
ZDense random_matrix(int n, unsigned seed);
// Eigenvalues by LAPACK ZGEEV.
std::vector<cplx> eigenvalues(const ZDense& a);

// Dense LU factorisation (ZGETRF) and solves.
struct LU {
    ZDense f;
    std::vector<int> piv;
    explicit LU(const ZDense& a);
    void solve(cplx* x) const; // x := A^-1 x
};

// Sort key for WHICH: larger is more wanted.
double want_key(const std::string& which, cplx z);
// The k most wanted of `values` under WHICH, most wanted first.
std::vector<cplx> most_wanted(std::vector<cplx> values, const std::string& which, int k);

// Every argument of ZNAUPD, with helpers to call it and to copy all of it
// (records included) out and back in.
struct ZIteration {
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
    std::vector<cplx> resid, v, workd, workl;
    std::vector<double> rwork;
    std::array<int, 11> iparam{};
    std::array<int, 14> ipntr{};

    // Sizes the arrays: LDV = N, LWORKL = 3 NCV^2 + 5 NCV; exact shifts,
    // mode 1.
    void setup(int n_, int nev_, int ncv_, const std::string& which_, double tol_, int maxit);
    void call();
    cplx* x() { return &workd[static_cast<size_t>(ipntr[0] - 1)]; }
    cplx* y() { return &workd[static_cast<size_t>(ipntr[1] - 1)]; }
    cplx* bx() { return &workd[static_cast<size_t>(ipntr[2] - 1)]; }
    cplx& workl_at(int pos) { return workl[static_cast<size_t>(pos - 1)]; }

    std::vector<unsigned char> save() const; // records, then the arguments
    void load(const std::vector<unsigned char>& bytes);
};

// One return of ZNAUPD as the caller sees it.
struct Request {
    int ido;
    int p1, p2, p3;
    bool operator==(const Request&) const = default;
};

struct Operators {
    std::function<void(const cplx*, cplx*)> op;                      // IDO -1 (and 1 without op_b)
    std::function<void(const cplx*, const cplx*, cplx*)> op_with_bx; // IDO 1: (x, B x, y), optional
    std::function<void(const cplx*, cplx*)> b;                       // IDO 2
    std::function<void(ZIteration&)> shifts;                         // IDO 3: write IPARAM(8) shifts
};

// The caller's shifts for IDO 3: the unwanted Ritz values as left in WORKL.
void exact_shifts(ZIteration& it);

struct RunResult {
    std::vector<Request> requests;
    int info = 0;
    int op_requests = 0;
    std::vector<cplx> ritz, bounds; // NCV entries each, as left in WORKL
    int nconv = 0;
};

// Runs the iteration to IDO = 99; between every return and the next call
// `between` (if set) may save, clobber and restore the state.  Standard
// output (the reports) is swallowed.
RunResult run_to_end(ZIteration& it, const Operators& ops, const std::function<void(ZIteration&)>& between = {});

// Results of ZNEUPD after a finished iteration.
struct Post {
    int info = 0;
    std::vector<cplx> d, z, workev;
    std::vector<int> select;
};
Post post_process(ZIteration& it, bool rvec, const std::string& howmny, cplx sigma);

double max_abs(const std::vector<cplx>& a);

} // namespace zarpack_test
