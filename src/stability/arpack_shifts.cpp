// Sorting of Ritz values, the split into wanted values and shifts, and the
// implicit application of the shifts (the restart of the factorisation).
#include <algorithm>
#include <cmath>

#include "stability/arpack.hpp"
#include "stability/arpack_internal.hpp"
#include "stability/arpack_lapack.hpp"

namespace arpack {

using detail::dmat;
using detail::dvec;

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

// True when the entries at j and k (j the lower position) must be exchanged.
// Comparisons involving a NaN are false.
bool out_of_order(sort_key key, const double* xr, const double* xi, int j, int k) {
    switch (key) {
    case sort_key::lm: return la::lapy2(xr[j], xi[j]) > la::lapy2(xr[k], xi[k]);
    case sort_key::sm: return la::lapy2(xr[j], xi[j]) < la::lapy2(xr[k], xi[k]);
    case sort_key::lr: return xr[j] > xr[k];
    case sort_key::sr: return xr[j] < xr[k];
    case sort_key::li: return std::fabs(xi[j]) > std::fabs(xi[k]);
    case sort_key::si: return std::fabs(xi[j]) < std::fabs(xi[k]);
    case sort_key::none: break;
    }
    return false;
}

} // namespace

void DSORTC(std::string_view WHICH, bool APPLY, int N, double* XREAL, double* XIMAG, double* Y) {
    const sort_key key = key_of(WHICH);
    if (key == sort_key::none) return;
    // Shell sort with halving gaps, positions counted from 0.
    for (int igap = N / 2; igap != 0; igap /= 2) {
        for (int i = igap; i <= N - 1; ++i) {
            for (int j = i - igap; j >= 0; j -= igap) {
                if (!out_of_order(key, XREAL, XIMAG, j, j + igap)) break;
                std::swap(XREAL[j], XREAL[j + igap]);
                std::swap(XIMAG[j], XIMAG[j + igap]);
                if (APPLY) std::swap(Y[j], Y[j + igap]);
            }
        }
    }
}

void DNGETS(int ISHIFT, std::string_view WHICH, int& KEV, int& NP, double* RITZR_, double* RITZI_,
            double* BOUNDS_) {
    const int n = KEV + NP;
    // A pre-sort by a second key makes the order of equal primary keys
    // reproducible (conjugate pairs end up next to each other).
    const char* pre = nullptr;
    switch (key_of(WHICH)) {
    case sort_key::lm: pre = "LR"; break;
    case sort_key::sm: pre = "SR"; break;
    case sort_key::lr: pre = "LM"; break;
    case sort_key::sr: pre = "SM"; break;
    case sort_key::li: pre = "LM"; break;
    case sort_key::si: pre = "SM"; break;
    case sort_key::none: break;
    }
    if (pre != nullptr) DSORTC(pre, true, n, RITZR_, RITZI_, BOUNDS_);
    DSORTC(WHICH, true, n, RITZR_, RITZI_, BOUNDS_);

    // Never split a conjugate pair between the wanted values and the shifts.
    if (NP >= 1 && KEV >= 1) {
        dvec RITZR{RITZR_, n};
        dvec RITZI{RITZI_, n};
        if (RITZR(NP + 1) - RITZR(NP) == 0.0 && RITZI(NP + 1) + RITZI(NP) == 0.0) {
            --NP;
            ++KEV;
        }
    }

    // Exact shifts: apply those with the largest estimates first.
    if (ISHIFT == 1) DSORTC("SR", true, NP, BOUNDS_, RITZR_, RITZI_);
}

void DNAPPS(int N, int& KEV, int NP, const double* SHIFTR_, const double* SHIFTI_, double* V_, int LDV, double* H_,
            int LDH, double* RESID_, double* Q_, int LDQ, double* WORKL_, double* WORKD_) {
    auto& s = ARPACK_VARS_NAPPS;
    if (truth(s.NAPPS_FIRST_CALL)) {
        s.UNFL = la::lamch('S');
        s.OVFL = 1.0 / s.UNFL;
        dlabad_(&s.UNFL, &s.OVFL);
        s.ULP = la::lamch('P');
        s.SMLNUM = s.UNFL * (static_cast<double>(N) / s.ULP);
        s.NAPPS_FIRST_CALL = L_FALSE;
    }

    const int kplusp = KEV + NP;
    dmat V{V_, LDV, kplusp};
    dmat H{H_, LDH, kplusp};
    dmat Q{Q_, LDQ, kplusp};
    dvec RESID{RESID_, N};
    dvec WORKD{WORKD_, 2L * N};
    detail::vec<const double> SHIFTR{SHIFTR_, NP};
    detail::vec<const double> SHIFTI{SHIFTI_, NP};

    {
        const char all = 'A';
        const double zero = 0.0, one = 1.0;
        dlaset_(&all, &kplusp, &kplusp, &zero, &one, Q_, &LDQ, 1);
    }
    if (NP == 0) return;

    bool cconj = false;
    for (int jj = 1; jj <= NP; ++jj) {
        const double sigmar = SHIFTR(jj);
        const double sigmai = SHIFTI(jj);

        if (cconj) {
            // Partner of the pair applied at jj-1.
            cconj = false;
            continue;
        } else if (jj < NP && std::fabs(sigmai) > 0.0) {
            cconj = true;
        } else if (jj == NP && std::fabs(sigmai) > 0.0) {
            // A complex shift without its partner is not applied; the
            // factorisation keeps one more column instead.  With a single
            // shift there is no column to spare.
            if (NP > 1) ++KEV;
            break;
        }

        int istart = 1;
        for (;;) {
            // Look for a negligible sub-diagonal entry: the end of the block.
            int iend = kplusp;
            for (int i = istart; i <= kplusp - 1; ++i) {
                double tst1 = std::fabs(H(i, i)) + std::fabs(H(i + 1, i + 1));
                if (tst1 == 0.0) tst1 = la::lanhs_one(kplusp - jj + 1, H_, LDH, WORKL_);
                if (std::fabs(H(i + 1, i)) <= std::max(s.ULP * tst1, s.SMLNUM)) {
                    iend = i;
                    H(i + 1, i) = 0.0;
                    break;
                }
            }

            const bool skip = istart == iend || (istart + 1 == iend && std::fabs(sigmai) > 0.0);
            if (!skip) {
                const double h11 = H(istart, istart);
                const double h21 = H(istart + 1, istart);
                if (std::fabs(sigmai) <= 0.0) {
                    // Single real shift: chase the bulge with plane rotations.
                    double f = h11 - sigmar;
                    double g = h21;
                    for (int i = istart; i <= iend - 1; ++i) {
                        double c, sn, r;
                        dlartg_(&f, &g, &c, &sn, &r);
                        if (i > istart) {
                            if (r < 0.0) {
                                r = -r;
                                c = -c;
                                sn = -sn;
                            }
                            H(i, i - 1) = r;
                            H(i + 1, i - 1) = 0.0;
                        }
                        for (int j = i; j <= kplusp; ++j) {
                            const double t = c * H(i, j) + sn * H(i + 1, j);
                            H(i + 1, j) = -sn * H(i, j) + c * H(i + 1, j);
                            H(i, j) = t;
                        }
                        for (int j = 1; j <= std::min(i + 2, iend); ++j) {
                            const double t = c * H(j, i) + sn * H(j, i + 1);
                            H(j, i + 1) = -sn * H(j, i) + c * H(j, i + 1);
                            H(j, i) = t;
                        }
                        for (int j = 1; j <= std::min(i + jj, kplusp); ++j) {
                            const double t = c * Q(j, i) + sn * Q(j, i + 1);
                            Q(j, i + 1) = -sn * Q(j, i) + c * Q(j, i + 1);
                            Q(j, i) = t;
                        }
                        if (i < iend - 1) {
                            f = H(i + 1, i);
                            g = H(i + 2, i);
                        }
                    }
                } else {
                    // Complex conjugate pair: one double-shift sweep with
                    // Householder reflectors of order 3.
                    const double h12 = H(istart, istart + 1);
                    const double h22 = H(istart + 1, istart + 1);
                    const double h32 = H(istart + 2, istart + 1);
                    const double sd = 2.0 * sigmar;
                    const double t = la::lapy2(sigmar, sigmai);
                    double u[3];
                    u[0] = (h11 * (h11 - sd) + t * t) / h21 + h12;
                    u[1] = h11 + h22 - sd;
                    u[2] = h32;
                    for (int i = istart; i <= iend - 1; ++i) {
                        const int nr = std::min(3, iend - i + 1);
                        const int one = 1;
                        double tau;
                        dlarfg_(&nr, &u[0], &u[1], &one, &tau);
                        if (i > istart) {
                            H(i, i - 1) = u[0];
                            H(i + 1, i - 1) = 0.0;
                            if (i < iend - 1) H(i + 2, i - 1) = 0.0;
                        }
                        u[0] = 1.0;
                        const char left = 'L', right = 'R';
                        const int ncols = kplusp - i + 1;
                        dlarf_(&left, &nr, &ncols, u, &one, &tau, H.at(i, i), &LDH, WORKL_, 1);
                        const int ir = std::min(i + 3, iend);
                        dlarf_(&right, &ir, &nr, u, &one, &tau, H.at(1, i), &LDH, WORKL_, 1);
                        dlarf_(&right, &kplusp, &nr, u, &one, &tau, Q.at(1, i), &LDQ, WORKL_, 1);
                        if (i < iend - 1) {
                            u[0] = H(i + 1, i);
                            u[1] = H(i + 2, i);
                            if (i < iend - 2) u[2] = H(i + 3, i);
                        }
                    }
                }
            }

            istart = iend + 1;
            if (iend >= kplusp) break;
        }
    }

    // Make the retained sub-diagonal non-negative by a diagonal sign
    // similarity, applied to H and Q alike.
    for (int j = 1; j <= KEV; ++j) {
        if (H(j + 1, j) < 0.0) {
            la::scal(kplusp - j + 1, -1.0, H.at(j + 1, j), LDH);
            la::scal(std::min(j + 2, kplusp), -1.0, H.at(1, j + 1));
            la::scal(std::min(j + NP + 1, kplusp), -1.0, Q.at(1, j + 1));
        }
    }

    for (int i = 1; i <= KEV; ++i) {
        double tst1 = std::fabs(H(i, i)) + std::fabs(H(i + 1, i + 1));
        if (tst1 == 0.0) tst1 = la::lanhs_one(KEV, H_, LDH, WORKL_);
        if (H(i + 1, i) <= std::max(s.ULP * tst1, s.SMLNUM)) H(i + 1, i) = 0.0;
    }

    // New basis: the first KEV columns of V*Q, formed in place from the last
    // column backwards (the band of Q keeps the columns still needed intact).
    const bool carry = H(KEV + 1, KEV) > 0.0;
    if (carry) la::gemv('N', N, kplusp, 1.0, V_, LDV, Q.at(1, KEV + 1), 0.0, WORKD.at(N + 1));
    for (int i = 1; i <= KEV; ++i) {
        la::gemv('N', N, kplusp - i + 1, 1.0, V_, LDV, Q.at(1, KEV - i + 1), 0.0, WORKD.at(1));
        la::copy(N, WORKD.at(1), V.at(1, kplusp - i + 1));
    }
    // Move them to the front; sources lie at or behind their targets, so a
    // forward column copy is safe.
    for (int j = 1; j <= KEV; ++j) {
        if (kplusp - KEV + j != j) la::copy(N, V.at(1, kplusp - KEV + j), V.at(1, j));
    }
    if (carry) la::copy(N, WORKD.at(N + 1), V.at(1, KEV + 1));

    la::scal(N, Q(kplusp, KEV), RESID.at(1));
    if (carry) la::axpy(N, H(KEV + 1, KEV), V.at(1, KEV + 1), RESID.at(1));
}

} // namespace arpack
