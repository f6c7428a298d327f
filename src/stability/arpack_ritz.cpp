// Ritz values and their error bounds: the double-shift QR iteration on the
// projected Hessenberg matrix, the Ritz estimates and the convergence test
// with its report.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/console.hpp"
#include "stability/arpack.hpp"
#include "stability/arpack_internal.hpp"
#include "stability/arpack_lapack.hpp"

namespace arpack {

using detail::dmat;
using detail::dvec;

namespace {

// Where the double-shift QR iteration accumulates its orthogonal
// transformations: only the last row of the Schur-vector matrix, or all of
// it.  Row N of the full matrix receives exactly the operations of the
// single row.
struct last_row_accumulator {
    dvec z;
    // Starts from row N of the identity, for N = 3 the values 0, 0, 1. The later updates all act
    // on columns, so this one row evolves without the others being stored.
    void start(int n) {
        for (int j = 1; j <= n - 1; ++j) z(j) = 0.0;
        z(n) = 1.0;
    }
    // Multiplies columns k to k+2 from the right by the reflector I - t1*v*v' with v = (1, v2,
    // v3). The caller passes t2 = t1*v2 and t3 = t1*v3, so each entry needs only one product with
    // the shared sum.
    void reflect3(int k, double v2, double v3, double t1, double t2, double t3) {
        const double sum = z(k) + v2 * z(k + 1) + v3 * z(k + 2);
        z(k) = z(k) - sum * t1;
        z(k + 1) = z(k + 1) - sum * t2;
        z(k + 2) = z(k + 2) - sum * t3;
    }
    void reflect2(int k, double v2, double t1, double t2) {
        const double sum = z(k) + v2 * z(k + 1);
        z(k) = z(k) - sum * t1;
        z(k + 1) = z(k + 1) - sum * t2;
    }
    // The new z(i-1) waits in sum because the update of z(i) still needs the old z(i-1).
    void rotate(int i, double cs, double sn) {
        const double sum = cs * z(i - 1) + sn * z(i);
        z(i) = cs * z(i) - sn * z(i - 1);
        z(i - 1) = sum;
    }
};

// Offers the same operations as last_row_accumulator, applied to every row, so the iteration can
// take either type. A change to the arithmetic here must be repeated there, or row N and the
// single row would differ.
struct full_accumulator {
    dmat z;
    int rows;
    void start(int) {} // the caller provides the initial matrix
    void reflect3(int k, double v2, double v3, double t1, double t2, double t3) {
        for (int r = 1; r <= rows; ++r) {
            const double sum = z(r, k) + v2 * z(r, k + 1) + v3 * z(r, k + 2);
            z(r, k) = z(r, k) - sum * t1;
            z(r, k + 1) = z(r, k + 1) - sum * t2;
            z(r, k + 2) = z(r, k + 2) - sum * t3;
        }
    }
    void reflect2(int k, double v2, double t1, double t2) {
        for (int r = 1; r <= rows; ++r) {
            const double sum = z(r, k) + v2 * z(r, k + 1);
            z(r, k) = z(r, k) - sum * t1;
            z(r, k + 1) = z(r, k + 1) - sum * t2;
        }
    }
    void rotate(int i, double cs, double sn) {
        for (int r = 1; r <= rows; ++r) {
            const double sum = cs * z(r, i - 1) + sn * z(r, i);
            z(r, i) = cs * z(r, i) - sn * z(r, i - 1);
            z(r, i - 1) = sum;
        }
    }
};

// Implicit double-shift QR iteration on rows and columns ILO..IHI of the
// upper Hessenberg H; with WANTT the whole of H ends in real Schur form and
// the standardising rotations of 2 by 2 blocks reach the accumulator too.
template <typename Acc>
void double_shift_qr(bool WANTT, int N, int ILO, int IHI, double* H_, int LDH, double* WR_, double* WI_, Acc& Z,
                     int& INFO) {
    INFO = 0;
    if (N == 0) return;
    dmat H{H_, LDH, N};
    dvec WR{WR_, IHI};
    dvec WI{WI_, IHI};

    // This exit comes before Z.start, so for a 1 by 1 range the accumulator keeps whatever the
    // caller stored in it. DNEIGH therefore sets its single entry itself.
    if (ILO == IHI) {
        WR(ILO) = H(ILO, ILO);
        WI(ILO) = 0.0;
        return;
    }

    Z.start(N);

    const int nh = IHI - ILO + 1;
    double unfl = la::lamch('S');
    double ovfl = 1.0 / unfl;
    dlabad_(&unfl, &ovfl);
    const double ulp = la::lamch('P');
    // Absolute floor of the deflation test, growing with the size nh of the active range. It lets
    // tiny sub-diagonal entries split the matrix even when their diagonal neighbours are tiny too.
    const double smlnum = unfl * (static_cast<double>(nh) / ulp);

    // Rows from i1 and columns up to i2 take part in each update. With WANTT they stay at 1 and N,
    // so that all of H is transformed; otherwise each pass narrows them to the active block.
    int i1 = 1, i2 = N;
    if (WANTT) {
        // The sweep reads and updates entries two rows below the diagonal, so stale values left
        // there would enter the transformation.
        for (int j = 1; j <= N - 2; ++j) H(j + 2, j) = 0.0;
    } else {
        for (int j = 1; j <= IHI - ILO - 1; ++j) H(ILO + j + 1, ILO + j - 1) = 0.0;
    }

    // One iteration budget shared by the whole range: nh = 4 gives 120. Each converged block takes
    // off what it used, so a slow block leaves less for those after it.
    int itn = 30 * nh;
    double scratch[1];
    // Eigenvalues I+1..IHI have converged; I falls by 1 or 2 per block.
    for (int i = IHI; i >= ILO;) {
        int l = ILO;
        bool split = false;
        int its = 0;
        for (its = 0; its <= itn; ++its) {
            // Deflation search for a negligible sub-diagonal entry.
            int k;
            // If no entry is negligible the loop runs out with k = l, and the assignment after it
            // leaves the block start unchanged. With l = 1 and i = 5 it tests k = 5, 4, 3, 2 and
            // ends at 1.
            for (k = i; k >= l + 1; --k) {
                double tst1 = std::fabs(H(k - 1, k - 1)) + std::fabs(H(k, k));
                // Two zero diagonal neighbours give no scale to compare with, so a norm of the
                // active block l..i takes their place.
                if (tst1 == 0.0) tst1 = la::lanhs_one(i - l + 1, H.at(l, l), LDH, scratch);
                if (std::fabs(H(k, k - 1)) <= std::max(ulp * tst1, smlnum)) break;
            }
            l = k;
            if (l > ILO) H(l, l - 1) = 0.0;
            // A remaining block of one or two rows yields its eigenvalues directly. Going on also
            // guarantees l <= i - 2, which the shifts and the start row search rely on when they
            // read H(i - 1, i - 2) and H(m + 2, m + 1).
            if (l >= i - 1) {
                split = true;
                break;
            }
            // Eigenvalues alone depend only on the active diagonal block, so the rest of H need
            // not be kept up to date.
            if (!WANTT) {
                i1 = l;
                i2 = i;
            }

            // Shifts: the trailing 2 by 2 block, or exceptional ones.
            double h44, h33, h43h34;
            // Passes 10 and 20 on the same block replace the shifts to break a possible cycle. The
            // values chosen give a shift pair with sum 1.5*s and product 0.5625*s*s + 0.4375*s*s =
            // s*s; for s = 2 these are 3 and 4.
            if (its == 10 || its == 20) {
                const double s = std::fabs(H(i, i - 1)) + std::fabs(H(i - 1, i - 2));
                h44 = 0.75 * s;
                h33 = h44;
                h43h34 = -0.4375 * s * s;
            } else {
                // Only the two diagonal entries and the product of the off-diagonal ones are kept.
                // The shifts enter through their sum and product, so a complex pair never needs
                // complex arithmetic.
                h44 = H(i, i);
                h33 = H(i - 1, i - 1);
                h43h34 = H(i, i - 1) * H(i - 1, i);
            }

            // Start row: two consecutive small sub-diagonal entries.
            double v[3];
            int m;
            // Builds the first column of the shifted product (H - s1)(H - s2), divided by h21, for
            // a sweep starting at row m. Dividing by the sum of magnitudes keeps the numbers
            // moderate without changing the direction. The v left at the break is the one the
            // sweep begins with.
            for (m = i - 2; m >= l; --m) {
                const double h11 = H(m, m);
                const double h22 = H(m + 1, m + 1);
                const double h21 = H(m + 1, m);
                const double h12 = H(m, m + 1);
                const double h44s = h44 - h11;
                const double h33s = h33 - h11;
                double v1 = (h33s * h44s - h43h34) / h21 + h12;
                double v2 = h22 - h11 - h33s - h44s;
                double v3 = H(m + 2, m + 1);
                const double s = std::fabs(v1) + std::fabs(v2) + std::fabs(v3);
                v1 = v1 / s;
                v2 = v2 / s;
                v3 = v3 / s;
                v[0] = v1;
                v[1] = v2;
                v[2] = v3;
                // At the top of the block there is no row above to couple with, and for l = 1 the
                // reads below would leave the matrix.
                if (m == l) break;
                const double h00 = H(m - 1, m - 1);
                const double h10 = H(m, m - 1);
                const double tst1 = std::fabs(v1) * (std::fabs(h00) + std::fabs(h11) + std::fabs(h22));
                if (std::fabs(h10) * (std::fabs(v2) + std::fabs(v3)) <= ulp * tst1) break;
            }

            // Double-shift sweep.
            for (int k2 = m; k2 <= i - 1; ++k2) {
                // Reflectors span three rows until the last step, which has two left: for i = 5,
                // k2 = 3 gives 3 and k2 = 4 gives 2.
                const int nr = std::min(3, i - k2 + 1);
                // The first reflector comes from the shift vector; later ones come from column k2
                // - 1, where the previous step left the bulge.
                if (k2 > m) la::copy(nr, H.at(k2, k2 - 1), 1, v, 1);
                double t1;
                const int one = 1;
                // On return v[0] holds the value the column is reduced to and the rest of v holds
                // the reflector's tail; its leading 1 is implied. That is why v[0] goes into H and
                // v2, v3 are read only afterwards.
                dlarfg_(&nr, &v[0], &v[1], &one, &t1);
                if (k2 > m) {
                    H(k2, k2 - 1) = v[0];
                    H(k2 + 1, k2 - 1) = 0.0;
                    if (k2 < i - 1) H(k2 + 2, k2 - 1) = 0.0;
                } else if (m > l) {
                    H(k2, k2 - 1) = -H(k2, k2 - 1);
                }
                const double v2 = v[1];
                const double t2 = t1 * v2;
                if (nr == 3) {
                    const double v3 = v[2];
                    const double t3 = t1 * v3;
                    for (int j = k2; j <= i2; ++j) {
                        const double sum = H(k2, j) + v2 * H(k2 + 1, j) + v3 * H(k2 + 2, j);
                        H(k2, j) = H(k2, j) - sum * t1;
                        H(k2 + 1, j) = H(k2 + 1, j) - sum * t2;
                        H(k2 + 2, j) = H(k2 + 2, j) - sum * t3;
                    }
                    // The bulge reaches one row below the reflector's three, hence the limit k2 +
                    // 3. For k2 = 2 and i = 6 rows up to 5 change, and row 6 is still zero in
                    // these columns.
                    for (int j = i1; j <= std::min(k2 + 3, i); ++j) {
                        const double sum = H(j, k2) + v2 * H(j, k2 + 1) + v3 * H(j, k2 + 2);
                        H(j, k2) = H(j, k2) - sum * t1;
                        H(j, k2 + 1) = H(j, k2 + 1) - sum * t2;
                        H(j, k2 + 2) = H(j, k2 + 2) - sum * t3;
                    }
                    Z.reflect3(k2, v2, v3, t1, t2, t3);
                } else if (nr == 2) {
                    for (int j = k2; j <= i2; ++j) {
                        const double sum = H(k2, j) + v2 * H(k2 + 1, j);
                        H(k2, j) = H(k2, j) - sum * t1;
                        H(k2 + 1, j) = H(k2 + 1, j) - sum * t2;
                    }
                    for (int j = i1; j <= i; ++j) {
                        const double sum = H(j, k2) + v2 * H(j, k2 + 1);
                        H(j, k2) = H(j, k2) - sum * t1;
                        H(j, k2 + 1) = H(j, k2 + 1) - sum * t2;
                    }
                    Z.reflect2(k2, v2, t1, t2);
                }
            }
        }

        // The budget ran out. INFO = i tells the caller that only the eigenvalues from i + 1 to
        // IHI are valid.
        if (!split) {
            INFO = i;
            return;
        }

        if (l == i) {
            WR(i) = H(i, i);
            WI(i) = 0.0;
        } else if (l == i - 1) {
            double cs, sn;
            // Brings the 2 by 2 block to standard form in place, returns its two eigenvalues and
            // hands back the rotation used. With WANTT the same rotation must reach the rest of
            // the two rows and columns and the accumulator, or H and Z would no longer belong
            // together.
            dlanv2_(H.at(i - 1, i - 1), H.at(i - 1, i), H.at(i, i - 1), H.at(i, i), WR.at(i - 1), WI.at(i - 1),
                    WR.at(i), WI.at(i), &cs, &sn);
            if (WANTT) {
                if (i2 > i) {
                    const int n1 = i2 - i;
                    drot_(&n1, H.at(i - 1, i + 1), &LDH, H.at(i, i + 1), &LDH, &cs, &sn);
                }
                // Counts the rows above the block: i1 = 1 and i = 4 leave rows 1 and 2.
                const int n2 = i - i1 - 1;
                if (n2 > 0) {
                    const int one = 1;
                    drot_(&n2, H.at(i1, i - 1), &one, H.at(i1, i), &one, &cs, &sn);
                }
                Z.rotate(i, cs, sn);
            }
        }

        itn = itn - its;
        i = l - 1;
    }
}

} // namespace

void DLAQRB(bool WANTT, int N, int ILO, int IHI, double* H, int LDH, double* WR, double* WI, double* Z, int& INFO) {
    last_row_accumulator acc{dvec{Z, N}};
    double_shift_qr(WANTT, N, ILO, IHI, H, LDH, WR, WI, acc, INFO);
}

// Z must hold an orthogonal matrix on entry, since nothing here initialises it. The identity
// yields the Schur vectors of H itself; another matrix is multiplied by them from the right.
void hessenberg_schur_vectors(int N, double* H, int LDH, double* WR, double* WI, double* Z, int LDZ, int& INFO) {
    full_accumulator acc{dmat{Z, LDZ, N}, N};
    double_shift_qr(true, N, 1, N, H, LDH, WR, WI, acc, INFO);
}

// Turns H and the residual norm into Ritz values and error estimates. The work is done on a copy
// in WORKL, so H stays intact. A nonzero IERR from either solver ends the routine early, with
// BOUNDS not yet holding estimates.
void DNEIGH(double RNORM, int N, const double* H, int LDH, double* RITZR_, double* RITZI_, double* BOUNDS_,
            double* Q_, int LDQ, double* WORKL_, int& IERR) {
    dvec RITZI{RITZI_, N};
    dvec BOUNDS{BOUNDS_, N};
    dmat Q{Q_, LDQ, N};
    // The first N*N entries take the Schur form and the last 3*N serve dtrevc as workspace: N = 20
    // needs 400 + 60 = 460.
    dvec WORKL{WORKL_, static_cast<long>(N) * (N + 3)};

    {
        const char all = 'A';
        dlacpy_(&all, &N, &N, H, &LDH, WORKL_, &N, 1);
    }
    // Schur form of H in WORKL, the last row of its Schur vectors in BOUNDS.
    DLAQRB(true, N, 1, N, WORKL_, N, RITZR_, RITZI_, BOUNDS_, IERR);
    if (IERR != 0) return;
    // A 1 by 1 matrix is its own Schur form.
    if (N < 2) BOUNDS(1) = 1.0;

    {
        // Asks for all right eigenvectors of the Schur form, without transforming them back to H.
        // The last row of the Schur vectors supplies the missing factor further down.
        const char side = 'R', howmny = 'A';
        int select_dummy[1] = {0};
        double vl_dummy[1] = {0.0};
        int mm = N, m = N;
        dtrevc_(&side, &howmny, select_dummy, &N, WORKL_, &N, vl_dummy, &N, Q_, &LDQ, &mm, &m,
                WORKL.at(static_cast<long>(N) * N + 1), &IERR, 1, 1);
        if (IERR != 0) return;
    }

    // Unit Euclidean length; a complex pair's two columns together.
    int iconj = 0;
    // A complex pair occupies two columns, real part first and imaginary part second. iconj marks
    // that the second column was already handled with the first, so it is not scaled twice.
    for (int i = 1; i <= N; ++i) {
        if (std::fabs(RITZI(i)) <= 0.0) {
            const double temp = la::nrm2(N, Q.at(1, i));
            la::scal(N, 1.0 / temp, Q.at(1, i));
        } else if (iconj == 0) {
            const double temp = la::lapy2(la::nrm2(N, Q.at(1, i)), la::nrm2(N, Q.at(1, i + 1)));
            la::scal(N, 1.0 / temp, Q.at(1, i));
            la::scal(N, 1.0 / temp, Q.at(1, i + 1));
            iconj = 1;
        } else {
            iconj = 0;
        }
    }

    // Last components of the eigenvectors of H.
    la::gemv('T', N, N, 1.0, Q_, LDQ, BOUNDS_, 0.0, WORKL_);

    iconj = 0;
    for (int i = 1; i <= N; ++i) {
        if (std::fabs(RITZI(i)) <= 0.0) {
            BOUNDS(i) = RNORM * std::fabs(WORKL(i));
        } else if (iconj == 0) {
            // Both members of a pair get the same estimate from the modulus: RNORM = 0.01 with
            // components 0.3 and 0.4 gives 0.005 twice.
            BOUNDS(i) = RNORM * la::lapy2(WORKL(i), WORKL(i + 1));
            BOUNDS(i + 1) = BOUNDS(i);
            iconj = 1;
        } else {
            iconj = 0;
        }
    }
    IERR = 0;
}

// A zero error estimate has the logarithm minus infinity, which is reported in words instead.
std::string log_residual_text(double x) {
    if (std::isinf(x) && x < 0) return "exact (residual 0)";
    return format_g12_4(x);
}

// Gives 12 characters with 4 significant digits. Magnitudes from 0.1 to below 10000 use fixed form
// with four trailing blanks in place of an exponent, so 12.34 becomes 3 blanks, 12.34 and 4
// blanks.
std::string format_g12_4(double x) {
    char buf[64];
    if (std::isnan(x)) {
        std::snprintf(buf, sizeof buf, "%12s", "NaN");
        return buf;
    }
    if (std::isinf(x)) {
        std::snprintf(buf, sizeof buf, "%12s", x > 0 ? "Infinity" : "-Infinity");
        return buf;
    }
    if (x == 0.0) return "   0.000    ";

    // Round to 4 significant digits first; the rounded value decides the form.
    std::snprintf(buf, sizeof buf, "%.3e", std::fabs(x));
    // Taking the exponent after rounding matters at the borders: 9999.6 rounds to 1.000e+04, so k
    // = 5 and the result is 0.1000E+05.
    const char* e = std::strchr(buf, 'e');
    const int exp10 = std::atoi(e + 1); // rounded |x| = d.ddd * 10^exp10
    const int k = exp10 + 1;            // 10^(k-1) <= rounded |x| < 10^k
    if (k >= 0 && k <= 4) {
        const int decimals = 4 - k;
        char fixed[64];
        if (decimals > 0)
            std::snprintf(fixed, sizeof fixed, "%8.*f    ", decimals, x);
        else
            std::snprintf(fixed, sizeof fixed, "%7.0f.    ", x);
        return fixed;
    }
    // Joins the digits around the decimal point: 1.234e-05 gives 1234 with k = -4, printed as
    // 0.1234E-04.
    const std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 3);
    const int e2 = k; // value = 0.dddd * 10^k
    // A three-digit exponent drops the letter E, so both forms take four characters and the width
    // holds.
    char expo[16];
    if (std::abs(e2) <= 99)
        std::snprintf(expo, sizeof expo, "E%c%02d", e2 < 0 ? '-' : '+', std::abs(e2));
    else
        std::snprintf(expo, sizeof expo, "%c%03d", e2 < 0 ? '-' : '+', std::abs(e2));
    const std::string body = std::string(x < 0 ? "-" : "") + "0." + digits + expo;
    std::snprintf(buf, sizeof buf, "%12s", body.c_str());
    return buf;
}

// Each call of DNCONV overwrites this summary, except TESTS, which keeps counting.
convergence_summary LAST_CONVERGENCE_TEST;

void DNCONV(int N, const double* RITZR, const double* RITZI, const double* BOUNDS, double TOL, int& NCONV) {
    // Lower limit for the magnitude in the relative test, about 2.3e-11 for an epsilon of 1.1e-16.
    // Without it a Ritz value at zero could pass only with an estimate of exactly zero.
    const double eps23 = std::pow(la::lamch('E'), 0.6666666666666666);

    NCONV = 0;
    double largest = 0.0;
    for (int i = 0; i < N; ++i) {
        const double mag = la::lapy2(RITZR[i], RITZI[i]);
        const double temp = eps23 > mag ? eps23 : mag;
        // With TOL = 1e-6 and a value of modulus 2, estimates up to 2e-6 count. A NaN estimate
        // fails the comparison and is not counted.
        if (BOUNDS[i] <= TOL * temp) ++NCONV;
        const double ratio = BOUNDS[i] / temp;
        if (std::isnan(ratio) || (!std::isnan(largest) && ratio > largest)) largest = ratio;   // NaN stays
    }
    ++LAST_CONVERGENCE_TEST.TESTS;
    LAST_CONVERGENCE_TEST.PASS = ARPACK_VARS_NAUP2.ITER;
    LAST_CONVERGENCE_TEST.WANTED = N;
    LAST_CONVERGENCE_TEST.REQUESTED = N;
    LAST_CONVERGENCE_TEST.NCONV = NCONV;
    LAST_CONVERGENCE_TEST.LARGEST_RELATIVE_ESTIMATE = largest;
    LAST_CONVERGENCE_TEST.TOL = TOL;

    // Log-residuals: ln(estimate / (TOL * max(EPS23, |value|))).
    auto log_residual = [&](int i) {
        // An estimate of 2e-7 against TOL = 1e-6 and modulus 2 gives ln(0.1), about -2.3, which is
        // negative and so converged.
        const double mag = std::sqrt(RITZR[i] * RITZR[i] + RITZI[i] * RITZI[i]);
        const double denom = TOL * std::max(eps23, mag);
        return std::log(BOUNDS[i] / denom);
    };

    const std::string rule = "     -----------------------------------------------------------------";
    core::out_line(rule);
    core::out_line("       Number of converged eigenvalues = " + std::to_string(NCONV) +
                   " (converged if log(residual) < 0)");
    if (N == 1) {
        core::out_line("       Log(residual) = " + log_residual_text(log_residual(0)));
    } else {
        double rmin = std::numeric_limits<double>::infinity();
        double rmax = -std::numeric_limits<double>::infinity();
        for (int i = 0; i < N; ++i) {
            const double r = log_residual(i);
            if (rmin > r) rmin = r;
        }
        for (int i = 0; i < N; ++i) {
            const double r = log_residual(i);
            if (r > rmax) rmax = r;
        }
        // With no values the infinite starting limits would remain, and the minus infinity would
        // be printed as an exact residual.
        if (N <= 0) {
            rmin = DBL_MAX;
            rmax = -DBL_MAX;
        }
        core::out_line("       Log(residuals) [min/max] = " + log_residual_text(rmin) + " / " + log_residual_text(rmax));
    }
    core::out_line(rule);
}

} // namespace arpack
