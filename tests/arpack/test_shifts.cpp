// Implicit application of shifts: the compressed factorisation stays an
// Arnoldi factorisation of the operator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "arpack/arpack_support.hpp"
#include "platform/blas_lapack.hpp"
#include "stability/arpack.hpp"

using namespace arpack_test;

namespace {

// Builds an Arnoldi factorisation, applies shifts with arpack::DNAPPS and measures whether the
// shortened result still belongs to the same operator. The struct carries the arrays from build
// through apply_shifts to residuals, and DNAPPS changes them in place. After compression only the
// leading kev columns are measured, but h and q keep their leading dimension m. Two further tests
// compare whole factorisations exactly, for an empty shift list and for a swapped conjugate pair.
struct Factorisation {
    int n = 0, m = 0;
    // Matrices are stored by columns: v is n by m, h and q are m by m. The work arrays hold m * (m
    // + 3) and 3 * n values, and resid has length n.
    std::vector<double> v, h, resid, q, workl, workd;
};

// An Arnoldi factorisation of length m of A built by the iteration's own
// step routine from a fixed random start.
Factorisation build(const Dense& a, int m) {
    Factorisation f;
    f.n = a.n;
    f.m = m;
    f.v.assign(static_cast<size_t>(f.n) * m, 0.0);
    f.h.assign(static_cast<size_t>(m) * m, 0.0);
    f.q.assign(static_cast<size_t>(m) * m, 0.0);
    f.workl.assign(static_cast<size_t>(m) * (m + 3), 0.0);
    f.workd.assign(static_cast<size_t>(3) * f.n, 0.0);
    const Dense start = random_matrix(f.n, 99);
    f.resid.assign(start.a.begin(), start.a.begin() + f.n);
    // The step routine takes the norm of resid as an argument, so it must be computed from the
    // same start vector.
    double rnorm = 0.0;
    for (double x : f.resid) rnorm += x * x;
    rnorm = std::sqrt(rnorm);
    // The routine expects the product of the inner-product matrix and resid at the start of workd;
    // for type "I" that is resid itself.
    std::copy(f.resid.begin(), f.resid.end(), f.workd.begin());
    int ido = 0, info = 0;
    int ipntr[3] = {0, 0, 0};
    // DNAITR never sees the matrix. It returns with ido set whenever it needs a product, the loop
    // applies A from one part of workd to another, and the next call resumes; ido = 99 ends it.
    // The offsets in ipntr count from 1, hence the - 1.
    for (;;) {
        arpack::DNAITR(ido, "I", f.n, 0, m, f.resid.data(), rnorm, f.v.data(), f.n, f.h.data(), m, ipntr,
                       f.workd.data(), info);
        if (ido == 99) break;
        a.apply(&f.workd[static_cast<size_t>(ipntr[0] - 1)], &f.workd[static_cast<size_t>(ipntr[1] - 1)]);
    }
    EXPECT_EQ(info, 0);
    return f;
}

// ||A V_k - V_k H_k - r e_k^T||_F and ||V_k^T V_k - I||_F.
void residuals(const Dense& a, const Factorisation& f, int k, double& rel, double& orth) {
    const int n = f.n;
    double s = 0.0;
    std::vector<double> av(static_cast<size_t>(n));
    for (int j = 1; j <= k; ++j) {
        a.apply(&f.v[static_cast<size_t>(j - 1) * n], av.data());
        for (int i = 1; i <= n; ++i) {
            double t = av[static_cast<size_t>(i - 1)];
            // H is upper Hessenberg, so column j reaches down to row j + 1. With k = 5, column 3
            // uses rows 1 to 4; column 5 stops at row 5, and its remainder is the residual vector
            // subtracted below.
            for (int l = 1; l <= std::min(j + 1, k); ++l)
                t -= f.v[static_cast<size_t>(l - 1) * n + (i - 1)] * f.h[static_cast<size_t>(j - 1) * f.m + (l - 1)];
            if (j == k) t -= f.resid[static_cast<size_t>(i - 1)];
            s += t * t;
        }
    }
    // Dividing by the norm of A makes the limits in the tests independent of the operator's scale.
    rel = std::sqrt(s) / a.norm_fro();
    double o = 0.0;
    for (int i = 1; i <= k; ++i)
        for (int j = 1; j <= k; ++j) {
            double d = 0.0;
            for (int r = 0; r < n; ++r)
                d += f.v[static_cast<size_t>(i - 1) * n + r] * f.v[static_cast<size_t>(j - 1) * n + r];
            if (i == j) d -= 1.0;
            o += d * d;
        }
    orth = std::sqrt(o);
}

// The number of shifts plus kev has to equal f.m. kev is also an output, because DNAPPS can keep
// one more column than was asked for.
void apply_shifts(Factorisation& f, int& kev, const std::vector<cplx>& shifts) {
    std::vector<double> sr, si;
    for (cplx z : shifts) {
        sr.push_back(z.real());
        si.push_back(z.imag());
    }
    arpack::DNAPPS(f.n, kev, static_cast<int>(shifts.size()), sr.data(), si.data(), f.v.data(), f.n, f.h.data(),
                   f.m, f.resid.data(), f.q.data(), f.m, f.workl.data(), f.workd.data());
}

Dense test_operator() {
    const std::vector<double> reals = {3.0, -2.0, 1.5, 0.7, -0.4};
    const std::vector<cplx> pairs = {{0.5, 2.0}, {-1.0, 1.0}, {2.0, 0.5}, {0.1, 0.3}, {-0.6, 0.2}};
    return schur_matrix(reals, pairs, 1.0, 21);
}

} // namespace

TEST(ArpackShifts, CompressedFactorisationHolds) {
    const Dense a = test_operator();
    const cplx i(0.0, 1.0);
    // In "unpaired last" the length is 6 + 2 = 8. The real shift shortens it to 7, and the final
    // complex shift has no conjugate after it, so 7 columns remain instead of 6.
    const struct {
        const char* name;
        int kev;
        std::vector<cplx> shifts;
        int kev_out;
    } cases[] = {
        {"real", 5, {0.3, -0.7, 1.5, 2.2, -1.9}, 5},
        {"pairs", 6, {0.2 + 0.5 * i, 0.2 - 0.5 * i, 1.0 + 1.0 * i, 1.0 - 1.0 * i}, 6},
        {"mixed", 4, {0.4, 0.1 + 0.9 * i, 0.1 - 0.9 * i, -0.3, 2.5, -1.0 + 0.5 * i, -1.0 - 0.5 * i, 0.05}, 4},
        {"unpaired last", 6, {0.8, 0.5 + 0.5 * i}, 7},
        {"single complex", 9, {0.5 + 0.5 * i}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int m = c.kev + static_cast<int>(c.shifts.size());
        Factorisation f = build(a, m);
        double rel0, orth0;
        residuals(a, f, m, rel0, orth0);
        // If the starting factorisation were inaccurate, the later residual would say nothing
        // about the shifts.
        ASSERT_LE(rel0, 1e-13);
        // The table is const and the call writes to kev, so it gets a copy.
        int kev = c.kev;
        apply_shifts(f, kev, c.shifts);
        EXPECT_EQ(kev, c.kev_out);
        double rel, orth;
        residuals(a, f, kev, rel, orth);
        EXPECT_LE(rel, 1e-12);
        EXPECT_LE(orth, 1e-12);
        // The index addresses row j + 1 of column j, the subdiagonal, including the entry just
        // below the kept block: with m = 10 and kev = 5 the last one is 4 * 10 + 5 = 45.
        for (int j = 1; j <= kev; ++j) EXPECT_GE(f.h[static_cast<size_t>(j - 1) * m + j], 0.0) << j;
    }
}

TEST(ArpackShifts, NoShiftsChangeNothing) {
    const Dense a = test_operator();
    Factorisation f = build(a, 6);
    const Factorisation before = f;
    int kev = 6;
    apply_shifts(f, kev, {});
    EXPECT_EQ(kev, 6);
    EXPECT_EQ(f.v, before.v);
    EXPECT_EQ(f.h, before.h);
    EXPECT_EQ(f.resid, before.resid);
    // build filled q with zeros, so the ones on the diagonal show that q is set to the identity
    // even without shifts.
    for (int j = 1; j <= 6; ++j)
        for (int r = 1; r <= 6; ++r) EXPECT_EQ(f.q[static_cast<size_t>(j - 1) * 6 + (r - 1)], r == j ? 1.0 : 0.0);
}

TEST(ArpackShifts, OrderWithinAPairDoesNotMatter) {
    const Dense a = test_operator();
    const cplx z(0.3, 0.8);
    Factorisation f1 = build(a, 8);
    // Both runs start from copies of one factorisation, so a difference can come only from the
    // order of the shifts.
    Factorisation f2 = f1;
    int k1 = 5, k2 = 5;
    // A conjugate pair acts through its sum and product, here 0.6 and 0.09 + 0.64 = 0.73, which do
    // not depend on which member comes first. That is why the results are compared exactly.
    apply_shifts(f1, k1, {z, std::conj(z), -0.5});
    apply_shifts(f2, k2, {std::conj(z), z, -0.5});
    EXPECT_EQ(k1, k2);
    EXPECT_EQ(f1.v, f2.v);
    EXPECT_EQ(f1.h, f2.h);
    EXPECT_EQ(f1.resid, f2.resid);
    EXPECT_EQ(f1.q, f2.q);
}
