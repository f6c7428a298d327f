/*
 * Builds test matrices with known eigenvalues and drives DNAUPD over them, returning the sequence
 * of requests and the Ritz values for tests to compare. Matrices are stored by columns, as BLAS
 * and LAPACK expect, and random ones depend on their seed alone. An iteration is set up once and
 * then called repeatedly, the driver answering each request with an operator product until the
 * routine reports its end. Its state lies partly in the Iteration object and partly in records
 * held by the arpack module, so a snapshot must carry both. Byte patterns, file helpers and a
 * child process runner support tests of that state.
 */
#include "arpack/arpack_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "platform/blas_lapack.hpp"
#include "stability/arpack.hpp"

namespace arpack_test {

namespace {
// The program's floating-point mode and a single BLAS thread, as in a run.
struct RuntimeEnvironment : ::testing::Environment {
    void SetUp() override { core::init_runtime(); }
};
// Registered during static initialisation, so SetUp() runs before the first test without any help
// from main. googletest takes ownership of the object; it must not be deleted here.
const ::testing::Environment* const runtime_env = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
} // namespace

// beta is 0, so y may hold anything on entry, but it must not overlap x. The trailing 1 is the
// hidden length Fortran expects for the character argument.
void Dense::apply(const double* x, double* y) const {
    const char t = 'N';
    const int one = 1;
    const double alpha = 1.0, beta = 0.0;
    dgemv_(&t, &n, &n, &alpha, a.data(), &n, x, &one, &beta, y, &one, 1);
}

double Dense::norm_fro() const {
    double s = 0.0;
    for (double v : a) s += v * v;
    return std::sqrt(s);
}

Dense random_matrix(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    Dense m{n, std::vector<double>(static_cast<size_t>(n) * n)};
    for (auto& v : m.a) v = dist(gen);
    return m;
}

// Modified Gram-Schmidt on the columns of a random matrix. One pass loses orthogonality to
// rounding when columns are nearly dependent; the second pass, over columns that are already
// almost orthonormal, restores it to about machine precision.
Dense random_orthogonal(int n, unsigned seed) {
    Dense q = random_matrix(n, seed);
    for (int pass = 0; pass < 2; ++pass) {
        for (int j = 1; j <= n; ++j) {
            for (int k = 1; k < j; ++k) {
                double d = 0.0;
                // Uses column j as already reduced by the earlier k, not the original column; this
                // is what makes the process the modified, more stable variant.
                for (int i = 1; i <= n; ++i) d += q(i, k) * q(i, j);
                for (int i = 1; i <= n; ++i) q(i, j) -= d * q(i, k);
            }
            double s = 0.0;
            for (int i = 1; i <= n; ++i) s += q(i, j) * q(i, j);
            s = std::sqrt(s);
            for (int i = 1; i <= n; ++i) q(i, j) /= s;
        }
    }
    return q;
}

// Builds a block triangular T and hides it behind an orthogonal similarity, so the eigenvalues are
// the given ones up to rounding whatever upper_scale is. A larger upper_scale makes the matrix
// less normal. Example: reals {3} and pairs {1+2i} give n = 3, with 3 at (1,1) and the block [1 2;
// -2 1] in rows 2 and 3, whose eigenvalues are 1+2i and 1-2i.
Dense schur_matrix(const std::vector<double>& reals, const std::vector<cplx>& pairs, double upper_scale,
                   unsigned seed) {
    const int n = static_cast<int>(reals.size() + 2 * pairs.size());
    Dense t{n, std::vector<double>(static_cast<size_t>(n) * n, 0.0)};
    std::vector<int> block_of(static_cast<size_t>(n) + 1, 0); // block start row
    int pos = 1;
    // Interleave reals and pairs so the blocks are spread along the diagonal.
    size_t ir = 0, ip = 0;
    while (ir < reals.size() || ip < pairs.size()) {
        if (ir < reals.size()) {
            t(pos, pos) = reals[ir++];
            block_of[pos] = pos;
            ++pos;
        }
        if (ip < pairs.size()) {
            const cplx z = pairs[ip++];
            t(pos, pos) = z.real();
            t(pos + 1, pos + 1) = z.real();
            t(pos, pos + 1) = z.imag();
            t(pos + 1, pos) = -z.imag();
            block_of[pos] = pos;
            block_of[pos + 1] = pos;
            pos += 2;
        }
    }
    // The offset keeps these draws apart from those random_orthogonal() makes with the plain seed
    // below.
    std::mt19937_64 gen(seed + 1000);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    // Entries inside a 2x2 block share a start row and are skipped; overwriting the one above the
    // diagonal would change the pair's eigenvalues.
    for (int j = 1; j <= n; ++j)
        for (int i = 1; i < j; ++i)
            if (block_of[i] != block_of[j]) t(i, j) = upper_scale * dist(gen);

    const Dense q = random_orthogonal(n, seed);
    // A = Q T Q^T
    Dense qt{n, std::vector<double>(static_cast<size_t>(n) * n)};
    Dense a{n, std::vector<double>(static_cast<size_t>(n) * n)};
    const char nn = 'N', tt = 'T';
    const double one = 1.0, zero = 0.0;
    dgemm_(&nn, &nn, &n, &n, &n, &one, q.a.data(), &n, t.a.data(), &n, &zero, qt.a.data(), &n, 1, 1);
    dgemm_(&nn, &tt, &n, &n, &n, &one, qt.a.data(), &n, q.a.data(), &n, &zero, a.a.data(), &n, 1, 1);
    return a;
}

// Takes the same lists as schur_matrix() but returns the reals first and then the pairs, not the
// interleaved diagonal order, so compare the two as sets.
std::vector<cplx> schur_spectrum(const std::vector<double>& reals, const std::vector<cplx>& pairs) {
    std::vector<cplx> s;
    for (double r : reals) s.emplace_back(r, 0.0);
    for (cplx z : pairs) {
        s.push_back(z);
        s.push_back(std::conj(z));
    }
    return s;
}

Dense tridiagonal(int n, double sub, double diag, double super) {
    Dense m{n, std::vector<double>(static_cast<size_t>(n) * n, 0.0)};
    for (int i = 1; i <= n; ++i) {
        m(i, i) = diag;
        if (i > 1) m(i, i - 1) = sub;
        if (i < n) m(i, i + 1) = super;
    }
    return m;
}

// dgeev overwrites its matrix, hence the copy. No eigenvectors are requested, so their arrays are
// never filled and a dummy with leading dimension 1 will do.
std::vector<cplx> eigenvalues(const Dense& a) {
    Dense c = a;
    const int n = a.n;
    std::vector<double> wr(n), wi(n), work(static_cast<size_t>(8) * n);
    const int lwork = static_cast<int>(work.size());
    int info = 0, one = 1;
    double dummy[1];
    const char jn = 'N';
    dgeev_(&jn, &jn, &n, c.a.data(), &n, wr.data(), wi.data(), dummy, &one, dummy, &one, work.data(), &lwork,
           &info, 1, 1);
    if (info != 0) throw std::runtime_error("dgeev failed");
    std::vector<cplx> e;
    for (int i = 0; i < n; ++i) e.emplace_back(wr[i], wi[i]);
    return e;
}

// Larger means more wanted, whichever rule applies, so one descending sort serves all six. Both
// members of a conjugate pair get the same key: under LI, 1+2i and 1-2i each give 2. An unknown
// rule makes all keys equal.
double want_key(const std::string& which, cplx z) {
    if (which == "LM") return std::abs(z);
    if (which == "SM") return -std::abs(z);
    if (which == "LR") return z.real();
    if (which == "SR") return -z.real();
    if (which == "LI") return std::fabs(z.imag());
    if (which == "SI") return -std::fabs(z.imag());
    return 0.0;
}

// Prepares a fresh run: ido 0 marks the first call, and info 0 lets ARPACK choose its own starting
// vector. bmat is not touched and keeps its current value.
void Iteration::setup(int n_, int nev_, int ncv_, const std::string& which_, double tol_, int maxit) {
    n = n_;
    nev = nev_;
    ncv = ncv_;
    which = which_;
    tol = tol_;
    ldv = n;
    // The smallest length ARPACK accepts for the real nonsymmetric routine; ncv = 20 gives 1200 +
    // 120 = 1320.
    lworkl = 3 * ncv * ncv + 6 * ncv;
    ido = 0;
    info = 0;
    resid.assign(static_cast<size_t>(n), 0.0);
    v.assign(static_cast<size_t>(ldv) * ncv, 0.0);
    workd.assign(static_cast<size_t>(3) * n, 0.0);
    workl.assign(static_cast<size_t>(lworkl), 0.0);
    iparam.fill(0);
    ipntr.fill(0);
    // Indices are one below the Fortran ones: IPARAM(1) = 1 selects exact shifts, IPARAM(3) limits
    // the restarts and IPARAM(7) = 1 is the standard problem.
    iparam[0] = 1;
    iparam[2] = maxit;
    iparam[6] = 1;
}

void Iteration::call() {
    arpack::DNAUPD(ido, bmat, n, which, nev, tol, resid.data(), ncv, v.data(), ldv, iparam.data(), ipntr.data(),
                   workd.data(), workl.data(), lworkl, info);
}

namespace {
template <typename T>
void put(std::vector<unsigned char>& b, const T& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(&v);
    b.insert(b.end(), p, p + sizeof(T));
}
// No length is stored; load() works it out from the scalars written earlier.
template <typename T>
void put_vec(std::vector<unsigned char>& b, const std::vector<T>& v) {
    const auto* p = reinterpret_cast<const unsigned char*>(v.data());
    b.insert(b.end(), p, p + v.size() * sizeof(T));
}
// Copies bytes instead of casting the pointer, since after the three single characters the offset
// need not be aligned for T.
template <typename T>
void get(const std::vector<unsigned char>& b, size_t& pos, T& v) {
    std::memcpy(&v, b.data() + pos, sizeof(T));
    pos += sizeof(T);
}
template <typename T>
void get_vec(const std::vector<unsigned char>& b, size_t& pos, std::vector<T>& v, size_t n) {
    v.resize(n);
    std::memcpy(v.data(), b.data() + pos, n * sizeof(T));
    pos += n * sizeof(T);
}
} // namespace

// The module's records come first, then the scalars, then the arrays. load() reads by position
// alone, so any change of order or type must be made in both.
std::vector<unsigned char> Iteration::save() const {
    std::vector<unsigned char> b(arpack::RECORD_BYTES);
    arpack::save_records(b.data());
    put(b, ido);
    put(b, n);
    put(b, nev);
    put(b, ncv);
    put(b, ldv);
    put(b, lworkl);
    put(b, info);
    put(b, tol);
    put(b, bmat[0]);
    put(b, which[0]);
    put(b, which[1]);
    put(b, iparam);
    put(b, ipntr);
    put_vec(b, resid);
    put_vec(b, v);
    put_vec(b, workd);
    put_vec(b, workl);
    return b;
}

// Also overwrites the module's shared records, so another iteration in progress cannot simply
// carry on afterwards. The scalars must be read before the arrays, whose sizes they give.
void Iteration::load(const std::vector<unsigned char>& b) {
    arpack::restore_records(b.data());
    size_t pos = arpack::RECORD_BYTES;
    get(b, pos, ido);
    get(b, pos, n);
    get(b, pos, nev);
    get(b, pos, ncv);
    get(b, pos, ldv);
    get(b, pos, lworkl);
    get(b, pos, info);
    get(b, pos, tol);
    char c0, w0, w1;
    get(b, pos, c0);
    get(b, pos, w0);
    get(b, pos, w1);
    bmat = std::string(1, c0);
    which = std::string{w0, w1};
    get(b, pos, iparam);
    get(b, pos, ipntr);
    get_vec(b, pos, resid, static_cast<size_t>(n));
    get_vec(b, pos, v, static_cast<size_t>(ldv) * ncv);
    get_vec(b, pos, workd, static_cast<size_t>(3) * n);
    get_vec(b, pos, workl, static_cast<size_t>(lworkl));
}

// nconv is IPARAM(5). IPNTR(6) to IPNTR(8) give the 1-based places of the Ritz values' real parts,
// imaginary parts and error bounds in workl. All ncv entries are copied, not just the converged
// ones; while the pointer is still 0 the lists stay empty.
RunResult collect(Iteration& it, std::vector<Request> requests) {
    RunResult r;
    r.requests = std::move(requests);
    r.info = it.info;
    r.nconv = it.iparam[4];
    if (it.ipntr[5] > 0) {
        for (int k = 0; k < it.ncv; ++k) {
            r.ritzr.push_back(it.workl_at(it.ipntr[5] + k));
            r.ritzi.push_back(it.workl_at(it.ipntr[6] + k));
            r.bounds.push_back(it.workl_at(it.ipntr[7] + k));
        }
    }
    return r;
}

// The request is recorded first, then between runs, then the operator. x() and y() are evaluated
// after between, so it may save and reload the iteration. It is not called for the final request
// 99, though that one is recorded. A request nobody can answer, such as 2 without bop, fails the
// test and ends the loop with what was gathered.
RunResult run_to_end(Iteration& it, const std::function<void(const double*, double*)>& op,
                     const std::function<void(Iteration&)>& between,
                     const std::function<void(const double*, double*)>& bop) {
    std::vector<Request> seq;
    for (int guard = 0; guard < 1000000; ++guard) {
        it.call();
        seq.push_back({it.ido, it.ipntr[0], it.ipntr[1], it.ipntr[2]});
        if (it.ido == 99) break;
        if (between) between(it);
        if (it.ido == 1 || it.ido == -1) {
            op(it.x(), it.y());
        } else if (it.ido == 2 && bop) {
            bop(it.x(), it.y());
        } else {
            ADD_FAILURE() << "unexpected request " << it.ido;
            break;
        }
    }
    return collect(it, std::move(seq));
}

std::vector<unsigned char> initial_records() {
    // Flags true at their offsets, everything else zero.
    std::vector<unsigned char> b(arpack::RECORD_BYTES, 0);
    // Each flag is four bytes wide, so offset 4 covers bytes 4 to 7.
    for (int off : {4, 40, 148}) std::memset(b.data() + off, 0xff, 4);
    return b;
}

// A repeatable nonzero filling, to show whether stale record contents matter: the first bytes are
// 0x5a and 0x5a ^ 0x25 = 0x7f.
std::vector<unsigned char> garbage_records() {
    std::vector<unsigned char> b(arpack::RECORD_BYTES);
    for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<unsigned char>(0x5a ^ (i * 37));
    return b;
}

void write_file(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<unsigned char> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs the selected tests in a new process of this same binary, so static state starts afresh and
// the variables in env are set from its start. Returns the exit status, or -1 if the path cannot
// be read or the child did not exit normally.
int run_child(const std::string& filter, const std::vector<std::pair<std::string, std::string>>& env) {
    char exe[4096];
    // readlink() adds no terminating zero, so one byte is kept free for it.
    const ssize_t len = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (len <= 0) return -1;
    exe[len] = '\0';
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
        const std::string f = "--gtest_filter=" + filter;
        // Keep the child's own report off the parent's output.
        FILE* devnull = std::fopen("/dev/null", "w");
        if (devnull != nullptr) dup2(fileno(devnull), 1);
        execl(exe, exe, f.c_str(), static_cast<char*>(nullptr));
        // Reached just when execl() fails. _exit() skips exit handlers and does not flush the
        // output buffers copied from the parent, which would otherwise print twice.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace arpack_test
