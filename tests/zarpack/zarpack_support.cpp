/*
 * Supplies the tests with dense reference matrices and drives the reverse-communication Arnoldi
 * iteration. A ZIteration is sized by setup, then run_to_end calls ZNAUPD again and again, serving
 * each request from the caller's operators until IDO is 99; post_process then passes the same
 * arrays to ZNEUPD. Between two calls the whole state, including the library's own records, can be
 * turned into bytes by save and brought back by load. The matrix helpers give LAPACK results and
 * known spectra to compare with.
 */
#include "zarpack/zarpack_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "core/runtime.hpp"
#include "stability/zarpack.hpp"
#include "stability/zarpack_lapack.hpp"

extern "C" {
// The trailing size_t arguments are the hidden lengths a Fortran compiler adds for character
// arguments, one for each; every call here passes 1.
void zgeev_(const char* jobvl, const char* jobvr, const int* n, std::complex<double>* a, const int* lda,
            std::complex<double>* w, std::complex<double>* vl, const int* ldvl, std::complex<double>* vr,
            const int* ldvr, std::complex<double>* work, const int* lwork, double* rwork, int* info, std::size_t,
            std::size_t);
void zgetrf_(const int* m, const int* n, std::complex<double>* a, const int* lda, int* ipiv, int* info);
void zgetrs_(const char* trans, const int* n, const int* nrhs, const std::complex<double>* a, const int* lda,
             const int* ipiv, std::complex<double>* b, const int* ldb, int* info, std::size_t);
}

namespace zarpack_test {

namespace {
// The program's floating-point mode and a single BLAS thread, as in a run.
struct RuntimeEnvironment : ::testing::Environment {
    void SetUp() override { core::init_runtime(); }
};
// GoogleTest takes ownership of the environment, so it is not deleted here. Registering through a
// namespace-scope initialiser puts it in place before main runs the tests.
const ::testing::Environment* const runtime_env = ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment);

// Appends raw object bytes in host layout, so put and put_vec suit only trivially copyable types.
// Strings and vectors are preceded by their length as a size_t, which Reader needs to size them.
class Writer {
public:
    template <typename T>
    void put(const T& v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    template <typename T>
    void put_vec(const std::vector<T>& v) {
        put(v.size());
        const auto* p = reinterpret_cast<const unsigned char*>(v.data());
        bytes.insert(bytes.end(), p, p + v.size() * sizeof(T));
    }
    void put_str(const std::string& s) {
        put(s.size());
        bytes.insert(bytes.end(), s.begin(), s.end());
    }
    std::vector<unsigned char> bytes;
};

// Holds a reference, so the byte vector must outlive the Reader. Values carry no tags: the gets
// must follow the order and types of the puts exactly.
class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& b, size_t pos) : bytes_(b), pos_(pos) {}
    template <typename T>
    void get(T& v) {
        // Copied rather than cast, because a value after a string may lie at an unaligned
        // position.
        std::memcpy(&v, bytes_.data() + pos_, sizeof(T));
        pos_ += sizeof(T);
    }
    template <typename T>
    void get_vec(std::vector<T>& v) {
        size_t n = 0;
        get(n);
        v.resize(n);
        std::memcpy(v.data(), bytes_.data() + pos_, n * sizeof(T));
        pos_ += n * sizeof(T);
    }
    void get_str(std::string& s) {
        size_t n = 0;
        get(n);
        s.assign(reinterpret_cast<const char*>(bytes_.data() + pos_), n);
        pos_ += n;
    }

private:
    const std::vector<unsigned char>& bytes_;
    size_t pos_;
};
} // namespace

void ZDense::apply(const cplx* x, cplx* y) const { arpack::zla::gemv('N', n, n, 1.0, a.data(), n, x, 0.0, y); }

// std::norm is the squared modulus, so the root is taken once at the end: a single entry 3+4i adds
// 25 and gives 5.
double ZDense::norm_fro() const {
    double s = 0.0;
    for (cplx v : a) s += std::norm(v);
    return std::sqrt(s);
}

// Both matrices must have the same order, since a.n serves for all three dimensions. The product
// goes to a fresh matrix because ZGEMM's output may not overlap its inputs.
ZDense multiply(const ZDense& a, const ZDense& b) {
    ZDense c(a.n);
    const char t = 'N';
    const cplx one(1.0), zero(0.0);
    zgemm_(&t, &t, &a.n, &a.n, &a.n, &one, a.a.data(), &a.n, b.a.data(), &b.n, &zero, c.a.data(), &c.n, 1, 1);
    return c;
}

// The moduli are 1 to n, all distinct, so ordering by magnitude has no ties.
std::vector<cplx> spiral_spectrum(int n) {
    std::vector<cplx> l(static_cast<size_t>(n));
    for (int j = 1; j <= n; ++j) l[static_cast<size_t>(j - 1)] = static_cast<double>(j) * std::exp(cplx(0.0, j));
    return l;
}

ZDense spiral_matrix(int n) {
    ZDense t(n), h(n);
    const auto lambda = spiral_spectrum(n);
    for (int i = 1; i <= n; ++i) {
        t(i, i) = lambda[static_cast<size_t>(i - 1)];
        for (int j = i + 1; j <= n; ++j) {
            const int r = i - 1, c = j - 1;
            // For i = 1, j = 2 this has r = 0, c = 1 and gives 0.1 sin 2 + 0.1i cos(-1), about
            // 0.091 + 0.054i.
            t(i, j) = cplx(0.1 * std::sin(r + 2.0 * c), 0.1 * std::cos(3.0 * r - c));
        }
    }
    std::vector<cplx> v(static_cast<size_t>(n));
    double vv = 0.0;
    for (int j = 1; j <= n; ++j) {
        v[static_cast<size_t>(j - 1)] = cplx(std::cos(j), std::sin(2.0 * j));
        vv += std::norm(v[static_cast<size_t>(j - 1)]);
    }
    // H = I - 2 v v^H / (v^H v) is its own inverse, so H T H is a similarity transform and keeps
    // T's diagonal as the eigenvalues, up to rounding.
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= n; ++j)
            h(i, j) = (i == j ? 1.0 : 0.0) - 2.0 * v[static_cast<size_t>(i - 1)] *
                                                 std::conj(v[static_cast<size_t>(j - 1)]) / vv;
    return multiply(multiply(h, t), h);
}

ZDense random_matrix(int n, unsigned seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    ZDense m(n);
    for (auto& v : m.a) {
        // The real part is drawn in its own statement because the evaluation order of constructor
        // arguments is unspecified; two draws in one call could swap the parts between compilers.
        const double re = dist(gen);
        v = cplx(re, dist(gen));
    }
    return m;
}

std::vector<cplx> eigenvalues(const ZDense& a) {
    // ZGEEV overwrites its matrix, so it works on a copy.
    ZDense c = a;
    const int n = a.n;
    std::vector<cplx> w(static_cast<size_t>(n)), work(1);
    std::vector<double> rwork(static_cast<size_t>(2 * n));
    cplx dummy[1];
    const int one = 1;
    // With lwork = -1 the first call only reports the best workspace size in work[0]; the second
    // does the computation.
    int lwork = -1, info = 0;
    const char no = 'N';
    zgeev_(&no, &no, &n, c.a.data(), &n, w.data(), dummy, &one, dummy, &one, work.data(), &lwork, rwork.data(),
           &info, 1, 1);
    lwork = static_cast<int>(work[0].real());
    work.resize(static_cast<size_t>(lwork));
    zgeev_(&no, &no, &n, c.a.data(), &n, w.data(), dummy, &one, dummy, &one, work.data(), &lwork, rwork.data(),
           &info, 1, 1);
    EXPECT_EQ(info, 0);
    return w;
}

// f starts as a copy of the matrix and is overwritten by its L and U factors; solve needs both f
// and the row exchanges in piv.
LU::LU(const ZDense& a) : f(a), piv(static_cast<size_t>(a.n)) {
    int info = 0;
    zgetrf_(&f.n, &f.n, f.a.data(), &f.n, piv.data(), &info);
    EXPECT_EQ(info, 0);
}

void LU::solve(cplx* x) const {
    const char t = 'N';
    const int one = 1;
    int info = 0;
    zgetrs_(&t, &f.n, &one, f.a.data(), &f.n, piv.data(), x, &f.n, &info, 1);
}

// The "S" criteria negate the key so that larger still means more wanted: under "SM", 1 has key -1
// and beats 3+4i with key -5. Imaginary parts count with their sign, and any name not tested above
// the last line is treated as "SI".
double want_key(const std::string& which, cplx z) {
    if (which == "LM") return std::abs(z);
    if (which == "SM") return -std::abs(z);
    if (which == "LR") return z.real();
    if (which == "SR") return -z.real();
    if (which == "LI") return z.imag();
    return -z.imag();
}

// Equal keys keep their input order. k must not exceed the number of values, or the resize would
// append zeros.
std::vector<cplx> most_wanted(std::vector<cplx> values, const std::string& which, int k) {
    std::stable_sort(values.begin(), values.end(),
                     [&](cplx a, cplx b) { return want_key(which, a) > want_key(which, b); });
    values.resize(static_cast<size_t>(k));
    return values;
}

// ido = 0 marks the first call of a new iteration. bmat is left as it was, so a generalised
// problem sets it separately. With ncv = 20, lworkl is 3*400 + 100 = 1300.
void ZIteration::setup(int n_, int nev_, int ncv_, const std::string& which_, double tol_, int maxit) {
    ido = 0;
    n = n_;
    nev = nev_;
    ncv = ncv_;
    which = which_;
    tol = tol_;
    ldv = n;
    lworkl = 3 * ncv * ncv + 5 * ncv;
    info = 0;
    resid.assign(static_cast<size_t>(n), 0.0);
    v.assign(static_cast<size_t>(ldv) * ncv, 0.0);
    workd.assign(static_cast<size_t>(3 * n), 0.0);
    workl.assign(static_cast<size_t>(lworkl), 0.0);
    rwork.assign(static_cast<size_t>(ncv), 0.0);
    iparam.fill(0);
    ipntr.fill(0);
    iparam[0] = 1;
    iparam[2] = maxit;
    iparam[6] = 1;
}

void ZIteration::call() {
    arpack::ZNAUPD(ido, bmat, n, which, nev, tol, resid.data(), ncv, v.data(), ldv, iparam.data(), ipntr.data(),
                   workd.data(), workl.data(), lworkl, rwork.data(), info);
}

// The records take the first RECORD_BYTES bytes, so the buffer is grown before they are written
// and the arguments follow. Any change of order here must be repeated in load.
std::vector<unsigned char> ZIteration::save() const {
    Writer w;
    w.bytes.resize(arpack::RECORD_BYTES);
    arpack::save_records(w.bytes.data());
    w.put(ido);
    w.put_str(bmat);
    w.put(n);
    w.put_str(which);
    w.put(nev);
    w.put(tol);
    w.put(ncv);
    w.put(ldv);
    w.put(lworkl);
    w.put(info);
    w.put_vec(resid);
    w.put_vec(v);
    w.put_vec(workd);
    w.put_vec(workl);
    w.put_vec(rwork);
    w.put(iparam);
    w.put(ipntr);
    return w.bytes;
}

// The vectors may be reallocated here, so pointers from x(), y() or bx() must be fetched again
// afterwards.
void ZIteration::load(const std::vector<unsigned char>& bytes) {
    arpack::restore_records(bytes.data());
    Reader r(bytes, arpack::RECORD_BYTES);
    r.get(ido);
    r.get_str(bmat);
    r.get(n);
    r.get_str(which);
    r.get(nev);
    r.get(tol);
    r.get(ncv);
    r.get(ldv);
    r.get(lworkl);
    r.get(info);
    r.get_vec(resid);
    r.get_vec(v);
    r.get_vec(workd);
    r.get_vec(workl);
    r.get_vec(rwork);
    r.get(iparam);
    r.get(ipntr);
}

// IPNTR holds 1-based positions in WORKL: np values are copied from the Ritz values at IPNTR(6) to
// the shift area at IPNTR(14).
void exact_shifts(ZIteration& it) {
    const int np = it.iparam[7];
    for (int k = 0; k < np; ++k) it.workl_at(it.ipntr[13] + k) = it.workl_at(it.ipntr[5] + k);
}

RunResult run_to_end(ZIteration& it, const Operators& ops, const std::function<void(ZIteration&)>& between) {
    RunResult res;
    // GoogleTest allows one stdout capture at a time, so the callbacks must not start another.
    // Every exit from the loop reaches the matching release below.
    testing::internal::CaptureStdout();
    for (int guard = 0; guard < 1000000; ++guard) {
        it.call();
        // Recorded before the exit test, so the final 99 is part of the list.
        res.requests.push_back({it.ido, it.ipntr[0], it.ipntr[1], it.ipntr[2]});
        if (it.ido == 99) break;
        // Runs before the operand pointers are taken, so the callback may clobber and reload the
        // state.
        if (between) between(it);
        if (it.ido == -1) {
            ops.op(it.x(), it.y());
            ++res.op_requests;
        } else if (it.ido == 1) {
            // Only IDO 1 offers B x ready-made; IDO -1 above therefore always uses the plain
            // operator.
            if (ops.op_with_bx)
                ops.op_with_bx(it.x(), it.bx(), it.y());
            else
                ops.op(it.x(), it.y());
            ++res.op_requests;
        } else if (it.ido == 2 && ops.b) {
            ops.b(it.x(), it.y());
        } else if (it.ido == 3 && ops.shifts) {
            ops.shifts(it);
        } else {
            ADD_FAILURE() << "unexpected request " << it.ido;
            break;
        }
    }
    testing::internal::GetCapturedStdout();
    res.info = it.info;
    res.nconv = it.iparam[4];
    // setup zeroes the pointers, so a run that ended before they were set leaves ritz and bounds
    // empty. Position 401 with ncv = 20 copies indices 400 to 419.
    if (it.ipntr[5] > 0) {
        res.ritz.assign(it.workl.begin() + (it.ipntr[5] - 1), it.workl.begin() + (it.ipntr[5] - 1 + it.ncv));
        res.bounds.assign(it.workl.begin() + (it.ipntr[7] - 1), it.workl.begin() + (it.ipntr[7] - 1 + it.ncv));
    }
    return res;
}

// Call this after run_to_end, with the iteration's arrays untouched. The status goes to the
// result's own info, leaving it.info as the iteration left it.
Post post_process(ZIteration& it, bool rvec, const std::string& howmny, cplx sigma) {
    Post p;
    p.d.assign(static_cast<size_t>(it.nev), 0.0);
    p.z.assign(static_cast<size_t>(it.n) * it.nev, 0.0);
    p.workev.assign(static_cast<size_t>(2 * it.ncv), 0.0);
    p.select.assign(static_cast<size_t>(it.ncv), 0);
    arpack::ZNEUPD(rvec ? -1 : 0, howmny, p.select.data(), p.d.data(), p.z.data(), it.n, sigma, p.workev.data(),
                   it.bmat, it.n, it.which, it.nev, it.tol, it.resid.data(), it.ncv, it.v.data(), it.ldv,
                   it.iparam.data(), it.ipntr.data(), it.workd.data(), it.workl.data(), it.lworkl, it.rwork.data(),
                   p.info);
    return p;
}

// An empty vector gives 0.
double max_abs(const std::vector<cplx>& a) {
    double m = 0.0;
    for (cplx v : a) m = std::max(m, std::abs(v));
    return m;
}

} // namespace zarpack_test
