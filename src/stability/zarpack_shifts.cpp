// Sorting of complex Ritz values, the split into wanted values and shifts, and
// the implicit application of the shifts (the restart of the factorisation).
#include <algorithm>
#include <cmath>

#include "stability/arpack_internal.hpp"
#include "stability/zarpack.hpp"
#include "stability/zarpack_lapack.hpp"

namespace arpack {

using zmat = detail::mat<cplx>;

namespace {

enum class sort_key { none, lm, sm, lr, sr, li, si };

sort_key key_of(std::string_view which) {
    if (detail::is_key(which, "LM")) return sort_key::lm;
    if (detail::is_key(which, "SM")) return sort_key::sm;
    if (detail::is_key(which, "LR")) return sort_key::lr;
    if (detail::is_key(which, "SR")) return sort_key::sr;
    if (detail::is_key(which, "LI")) return sort_key::li;
    if (detail::is_key(which, "SI")) return sort_key::si;
    return sort_key::none;
}

// True when a (the lower position) and b must be exchanged.
bool out_of_order(sort_key key, cplx a, cplx b) {
    switch (key) {
    case sort_key::lm: return zla::abs2(a) > zla::abs2(b);
    case sort_key::sm: return zla::abs2(a) < zla::abs2(b);
    case sort_key::lr: return a.real() > b.real();
    case sort_key::sr: return a.real() < b.real();
    case sort_key::li: return a.imag() > b.imag();
    case sort_key::si: return a.imag() < b.imag();
    case sort_key::none: break;
    }
    return false;
}

// Sum of the absolute values of both parts.
double abs1(cplx z) { return std::fabs(z.real()) + std::fabs(z.imag()); }

} // namespace

void ZSORTC(std::string_view WHICH, bool APPLY, int N, cplx* X, cplx* Y) {
    const sort_key key = key_of(WHICH);
    if (key == sort_key::none) return;
    // Shell sort with halving gaps, positions counted from 0.
    for (int igap = N / 2; igap != 0; igap /= 2) {
        for (int i = igap; i <= N - 1; ++i) {
            for (int j = i - igap; j >= 0; j -= igap) {
                if (!out_of_order(key, X[j], X[j + igap])) break;
                std::swap(X[j], X[j + igap]);
                if (APPLY) std::swap(Y[j], Y[j + igap]);
            }
        }
    }
}

void ZNGETS(int ISHIFT, std::string_view WHICH, int KEV, int NP, cplx* RITZ, cplx* BOUNDS) {
    ZSORTC(WHICH, true, KEV + NP, RITZ, BOUNDS);
    // Exact shifts: the shift with the largest error bound goes first.
    if (ISHIFT == 1) ZSORTC("SM", true, NP, BOUNDS, RITZ);
}

void ZNAPPS(int N, int KEV, int NP, const cplx* SHIFT, cplx* V_, int LDV, cplx* H_, int LDH, cplx* RESID, cplx* Q_,
            int LDQ, cplx* WORKL, cplx* WORKD) {
    auto& s = ARPACK_VARS_NAPPS;
    const int kplusp = KEV + NP;
    zmat V{V_, LDV, kplusp};
    zmat H{H_, LDH, kplusp};
    zmat Q{Q_, LDQ, kplusp};
    double* const rwork = reinterpret_cast<double*>(WORKL);

    if (truth(s.NAPPS_FIRST_CALL)) {
        s.UNFL = la::lamch('S');
        s.OVFL = 1.0 / s.UNFL;
        dlabad_(&s.UNFL, &s.OVFL);
        s.ULP = la::lamch('P');
        s.SMLNUM = s.UNFL * (static_cast<double>(N) / s.ULP);
        s.NAPPS_FIRST_CALL = L_FALSE;
    }
    auto tol = [&s](double tst1) { return std::max(s.ULP * tst1, s.SMLNUM); };

    zla::laset_all(kplusp, kplusp, 0.0, 1.0, Q.p, LDQ);
    if (NP == 0) return;

    for (int jj = 1; jj <= NP; ++jj) {
        const cplx sigma = SHIFT[jj - 1];
        int istart = 1;
        for (;;) {
            // End of the unreduced block that starts at istart.
            int iend = kplusp;
            for (int i = istart; i <= kplusp - 1; ++i) {
                double tst1 = abs1(H(i, i)) + abs1(H(i + 1, i + 1));
                if (tst1 == 0.0) tst1 = zla::lanhs_one(kplusp - jj + 1, H.p, LDH, rwork);
                if (std::fabs(H(i + 1, i).real()) <= tol(tst1)) {
                    iend = i;
                    H(i + 1, i) = 0.0;
                    break;
                }
            }

            if (istart != iend && istart <= KEV) {
                // One single-shift QR step on the block, by chasing the bulge.
                const cplx h11 = H(istart, istart);
                const cplx h21 = H(istart + 1, istart);
                cplx f = h11 - sigma;
                cplx g = h21;
                for (int i = istart; i <= iend - 1; ++i) {
                    double c = 0.0;
                    cplx sn, r;
                    zlartg_(&f, &g, &c, &sn, &r);
                    const cplx cc(c, 0.0);
                    if (i > istart) {
                        H(i, i - 1) = r;
                        H(i + 1, i - 1) = 0.0;
                    }
                    for (int j = i; j <= kplusp; ++j) {
                        const cplx t = cc * H(i, j) + sn * H(i + 1, j);
                        H(i + 1, j) = -std::conj(sn) * H(i, j) + cc * H(i + 1, j);
                        H(i, j) = t;
                    }
                    for (int j = 1; j <= std::min(i + 2, iend); ++j) {
                        const cplx t = cc * H(j, i) + std::conj(sn) * H(j, i + 1);
                        H(j, i + 1) = -sn * H(j, i) + cc * H(j, i + 1);
                        H(j, i) = t;
                    }
                    for (int j = 1; j <= std::min(i + jj, kplusp); ++j) {
                        const cplx t = cc * Q(j, i) + std::conj(sn) * Q(j, i + 1);
                        Q(j, i + 1) = -sn * Q(j, i) + cc * Q(j, i + 1);
                        Q(j, i) = t;
                    }
                    if (i < iend - 1) {
                        f = H(i + 1, i);
                        g = H(i + 2, i);
                    }
                }
            }

            istart = iend + 1;
            if (iend >= kplusp) break;
        }
    }

    // Make the sub-diagonal of the leading part real and non-negative.
    for (int j = 1; j <= KEV; ++j) {
        const cplx hj = H(j + 1, j);
        if (hj.real() < 0.0 || hj.imag() != 0.0) {
            const double m = la::lapy2(hj.real(), hj.imag());
            const cplx t(hj.real() / m, hj.imag() / m);
            zla::scal(kplusp - j + 1, std::conj(t), H.at(j + 1, j), LDH);
            zla::scal(std::min(j + 2, kplusp), t, H.at(1, j + 1), 1);
            zla::scal(std::min(j + NP + 1, kplusp), t, Q.at(1, j + 1), 1);
            H(j + 1, j) = cplx(H(j + 1, j).real(), 0.0);
        }
    }

    // Final deflation check of the leading part.
    for (int i = 1; i <= KEV; ++i) {
        double tst1 = abs1(H(i, i)) + abs1(H(i + 1, i + 1));
        if (tst1 == 0.0) tst1 = zla::lanhs_one(KEV, H.p, LDH, rwork);
        if (H(i + 1, i).real() <= tol(tst1)) H(i + 1, i) = 0.0;
    }

    // The next basis vector, from the unchanged basis.
    const bool next_vector = H(KEV + 1, KEV).real() > 0.0;
    if (next_vector) zla::gemv('N', N, kplusp, 1.0, V.p, LDV, Q.at(1, KEV + 1), 0.0, WORKD + N);

    // Columns of V Q, last first, each overwriting a column no longer read.
    for (int i = 1; i <= KEV; ++i) {
        zla::gemv('N', N, kplusp - i + 1, 1.0, V.p, LDV, Q.at(1, KEV - i + 1), 0.0, WORKD);
        zla::copy(N, WORKD, V.at(1, kplusp - i + 1));
    }
    zla::lacpy_all(N, KEV, V.at(1, kplusp - KEV + 1), LDV, V.p, LDV);
    if (next_vector) zla::copy(N, WORKD + N, V.at(1, KEV + 1));

    // Residual of the compressed factorisation.
    zla::scal(N, Q(kplusp, KEV), RESID, 1);
    if (next_vector) zla::axpy(N, H(KEV + 1, KEV), V.at(1, KEV + 1), RESID);
}

} // namespace arpack
