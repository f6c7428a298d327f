// Reverse-communication entry, the implicitly restarted complex Arnoldi loop
// with its convergence report, and the Ritz values with their error bounds.
#include "stability/zarpack.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "core/console.hpp"
#include "stability/arpack_internal.hpp"
#include "stability/zarpack_internal.hpp"
#include "stability/zarpack_lapack.hpp"

namespace arpack {

using detail::ivec;
using zvec = detail::vec<cplx>;
using zmat = detail::mat<cplx>;

namespace {

// Exponent applied to the machine epsilon in ZNAUP2: about 1.1e-16 becomes about 2.3e-11, the
// floor for Ritz value magnitudes in relative tests.
constexpr double TWO_THIRDS = 0.6666666666666666;

// Status of a call that resumes an iteration the records do not hold.
constexpr int NO_ITERATION_IN_PROGRESS = -20;

// The criterion that puts the most wanted values first.
void reverse_key(std::string_view which, char* out) {
    // An unknown key leaves two blanks, with which ZSORTC changes nothing. Otherwise the opposite
    // key is returned: ZSORTC puts wanted values last, so sorting by the opposite brings them to
    // the front.
    out[0] = ' ';
    out[1] = ' ';
    if (detail::is_key(which, "LM")) { out[0] = 'S'; out[1] = 'M'; }
    else if (detail::is_key(which, "SM")) { out[0] = 'L'; out[1] = 'M'; }
    else if (detail::is_key(which, "LR")) { out[0] = 'S'; out[1] = 'R'; }
    else if (detail::is_key(which, "SR")) { out[0] = 'L'; out[1] = 'R'; }
    else if (detail::is_key(which, "LI")) { out[0] = 'S'; out[1] = 'I'; }
    else if (detail::is_key(which, "SI")) { out[0] = 'L'; out[1] = 'I'; }
}

// True when the records hold a complex iteration in progress whose
// partition and sizes fit the arguments of a resuming call, so that the
// call stays inside the caller's arrays.
bool resumable(int N, int NCV, int LWORKL) {
    // These checks repeat the partition arithmetic of ZNAUPD against the saved records, with long
    // products so that a large NCV does not overflow. A change to the WORKL layout there has to be
    // made here too.
    const auto& u = ARPACK_VARS_NAUPD;
    const auto& t = ARPACK_VARS_NAUP2;
    const auto& a = ARPACK_VARS_NAITR;
    if (N <= 0 || NCV < 3 || NCV > N) return false;
    const long ncv = NCV;
    if (u.IH != 1 || u.LDH != NCV || u.LDQ != NCV) return false;
    if (u.RITZ != u.IH + ncv * ncv || u.BOUNDS != u.RITZ + ncv || u.IQ != u.BOUNDS + ncv ||
        u.IW != u.IQ + ncv * ncv || u.NEXT != u.IW + ncv * ncv + 3 * ncv || u.NEXT - 1 > LWORKL)
        return false;
    // ZNAUP2 shifts the split between NEV0 and NP from pass to pass, but at each request their sum
    // is still NCV.
    if (t.KPLUSP != NCV || u.NEV0 < 1 || u.NP < 1 || u.NEV0 + u.NP != NCV) return false;

    // Where the next call goes on, and what the factorisation step then needs:
    // the first NEV steps (no flag marks them) or the extension by NP steps.
    if (truth(t.GETV0)) return true;
    // The order follows the jumps in ZNAUP2, where UPDATE is tested before USHIFT and CNORM. Both
    // of these resume after the factorisation, so ZNAITR's record does not matter for them.
    if (!truth(t.UPDATE) && (truth(t.USHIFT) || truth(t.CNORM))) return true;
    // The column in progress must lie in the running stretch. With NEV0 = 2 and NP = 4 that is J =
    // 1..2 for the first steps and J = 3..6 for the extension; the three pointers must split WORKD
    // into blocks of N.
    const int k = truth(t.UPDATE) ? u.NEV0 : 0;
    const int steps = truth(t.UPDATE) ? u.NP : u.NEV0;
    const bool pending = truth(a.STEP3) || truth(a.STEP4) || truth(a.ORTH1) || truth(a.ORTH2) || truth(a.RSTART);
    return pending && a.J >= k + 1 && a.J <= k + steps && a.IPJ == 1 && a.IRJ == 1 + N && a.IVJ == 1 + 2 * N;
}

} // namespace

namespace detail {

// Counts the wanted values (RITZ(1..nev), BOUNDS(1..nev)) that pass the
// convergence test and prints the report of the pass.
int complex_convergence_report(int nev, const cplx* ritz, const cplx* bounds, double tol, double eps23) {
    // The bound is judged relative to the Ritz value, with eps23 as a floor so that a value near
    // zero does not demand a vanishing bound.
    int nconv = 0;
    for (int i = 0; i < nev; ++i) {
        const double rtemp = std::max(eps23, zla::abs2(ritz[i]));
        if (zla::abs2(bounds[i]) <= tol * rtemp) ++nconv;
    }

    // Natural logarithm of the bound over its limit: tol = 1e-6, |ritz| = 2 and |bound| = 1e-6
    // give log(0.5), about -0.69, so converged. A zero bound gives minus infinity.
    auto log_residual = [&](int i) {
        const double denom = tol * std::max(eps23, std::abs(ritz[i]));
        return std::log(std::abs(bounds[i]) / denom);
    };
    const std::string rule = "     -----------------------------------------------------------------";
    core::out_line(rule);
    core::out_line("       Number of converged eigenvalues = " + std::to_string(nconv) +
                   " (converged if log(residual) < 0)");
    if (nev == 1) {
        core::out_line("       Log(residual) = " + log_residual_text(log_residual(0)));
    } else {
        // Starting from the infinities lets the first comparable value replace them; a NaN fails
        // both comparisons and is passed over.
        double rmin = std::numeric_limits<double>::infinity();
        double rmax = -std::numeric_limits<double>::infinity();
        for (int i = 0; i < nev; ++i) {
            const double r = log_residual(i);
            if (r < rmin) rmin = r;
        }
        for (int i = 0; i < nev; ++i) {
            const double r = log_residual(i);
            if (r > rmax) rmax = r;
        }
        core::out_line("       Log(residuals) [min/max] = " + log_residual_text(rmin) + " / " + log_residual_text(rmax));
    }
    core::out_line(rule);
    return nconv;
}

} // namespace detail

// Takes the eigenvalues of the projected matrix H from its Schur form and the error bounds from
// the eigenvectors. H itself is left intact, because ZNAPPS still has to apply the shifts to it.
void ZNEIGH(double RNORM, int N, const cplx* H, int LDH, cplx* RITZ, cplx* BOUNDS, cplx* Q_, int LDQ, cplx* WORKL,
            double* RWORK, int& IERR) {
    zmat Q{Q_, LDQ, N};
    const long nn = static_cast<long>(N) * N;

    zla::lacpy_all(N, N, H, LDH, WORKL, N);
    // Starting from the identity, ZLAHQR accumulates the Schur vectors in Q, which ZTREVC then
    // multiplies into the eigenvectors.
    zla::laset_all(N, N, 0.0, 1.0, Q.p, LDQ);

    const int wantt = 1, wantz = 1, one = 1;
    zlahqr_(&wantt, &wantz, &N, &one, &N, WORKL, &N, RITZ, &one, &N, Q.p, &LDQ, &IERR);
    if (IERR != 0) return;

    // Eigenvectors of the Schur form, back-transformed into those of H.
    const char side = 'R', howmny = 'B';
    // With side R and howmny B neither select nor vl is referenced, so dummies of length one
    // suffice.
    int select[1] = {0};
    cplx vl[1];
    int m = 0;
    ztrevc_(&side, &howmny, select, &N, WORKL, &N, vl, &N, Q.p, &LDQ, &N, &m, WORKL + nn, RWORK, &IERR, 1, 1);
    if (IERR != 0) return;

    // ZTREVC scales by the largest component, whereas the estimate below holds for vectors of unit
    // 2-norm.
    for (int j = 1; j <= N; ++j) {
        const double temp = zla::nrm2(N, Q.at(1, j));
        zla::dscal(N, 1.0 / temp, Q.at(1, j));
    }

    // Ritz estimates: RNORM times the last component of each eigenvector.
    zla::copy(N, Q.at(N, 1), LDQ, BOUNDS, 1);
    // For a unit eigenvector s of H the residual of the Ritz pair is RNORM times |s(N)|: RNORM =
    // 0.5 and a last component of 0.02 give 0.01.
    zla::dscal(N, RNORM, BOUNDS);
}

// Runs as a resumable state machine: each request to the caller is a plain return, and the flags
// in the saved record select the label where the next call goes on. Locals do not survive a
// request, so whatever must last belongs in the record or the caller's arrays. An inner routine
// signals that it has finished with IDO = 99.
void ZNAUP2(int& IDO, std::string_view BMAT, int N, std::string_view WHICH, int& NEV, int& NP, double TOL,
            cplx* RESID_, int& ISHIFT, int& MXITER, cplx* V_, int LDV, cplx* H_, int& LDH, cplx* RITZ_,
            cplx* BOUNDS_, cplx* Q_, int& LDQ, cplx* WORKL_, int* IPNTR_, cplx* WORKD_, double* RWORK, int& INFO) {
    auto& s = ARPACK_VARS_NAUP2;
    auto& stat = ARPACK_VARS_STATN;
    const bool general = detail::first_char(BMAT) == 'G';

    if (IDO == 0) {
        s.NEV0 = NEV;
        s.NP0 = NP;
        s.KPLUSP = NEV + NP;
        s.NCONV = 0;
        s.ITER = 0;
        s.EPS23 = std::pow(la::lamch('E'), TWO_THIRDS);
        s.GETV0 = L_TRUE;
        s.UPDATE = L_FALSE;
        s.USHIFT = L_FALSE;
        s.CNORM = L_FALSE;
        // A non-zero INFO on entry means that RESID already holds a starting vector; it is cleared
        // because INFO carries the status from here on.
        if (INFO != 0) {
            s.INITV = L_TRUE;
            INFO = 0;
        } else {
            s.INITV = L_FALSE;
        }
    }

    const int kp = s.KPLUSP;
    zvec RESID{RESID_, N};
    zvec WORKD{WORKD_, 3L * N};
    zmat H{H_, LDH, kp};
    zvec RITZ{RITZ_, kp};
    zvec BOUNDS{BOUNDS_, kp};
    zvec WORKL{WORKL_, static_cast<long>(kp) * (kp + 3)};
    ivec IPNTR{IPNTR_, 2};

    if (truth(s.GETV0)) {
        ZGETV0(IDO, BMAT, truth(s.INITV), N, 1, V_, LDV, RESID_, s.RNORM, IPNTR_, WORKD_, INFO);
        if (IDO != 99) return;
        // A zero starting vector spans no Krylov space, so the iteration ends with no converged
        // values.
        if (s.RNORM == 0.0) {
            INFO = -9;
            goto finish;
        }
        s.GETV0 = L_FALSE;
        // IDO goes back to 0 so that ZNAITR begins a new factorisation instead of resuming one.
        IDO = 0;
    }

    if (truth(s.UPDATE)) goto extend;
    if (truth(s.USHIFT)) goto shifts_given;
    if (truth(s.CNORM)) goto residual_norm;

    // The first NEV steps of the factorisation.
    ZNAITR(IDO, BMAT, N, 0, NEV, RESID_, s.RNORM, V_, LDV, H_, LDH, IPNTR_, WORKD_, INFO);
    if (IDO != 99) return;
    // A positive INFO is the size of the factorisation reached before it could not be continued;
    // it is handed out through NP together with status -9999.
    if (INFO > 0) {
        NP = INFO;
        MXITER = s.ITER;
        INFO = -9999;
        IDO = 99;
        return;
    }

pass_start:
    ++s.ITER;
    NP = kp - NEV;
    IDO = 0;

extend:
    // Set before the call, so that a request made inside ZNAITR comes back to this label; cleared
    // only when the extension is complete.
    s.UPDATE = L_TRUE;
    ZNAITR(IDO, BMAT, N, NEV, NP, RESID_, s.RNORM, V_, LDV, H_, LDH, IPNTR_, WORKD_, INFO);
    if (IDO != 99) return;
    if (INFO > 0) {
        NP = INFO;
        MXITER = s.ITER;
        INFO = -9999;
        IDO = 99;
        return;
    }
    s.UPDATE = L_FALSE;

    ZNEIGH(s.RNORM, kp, H_, LDH, RITZ_, BOUNDS_, Q_, LDQ, WORKL_, RWORK, s.IERR);
    if (s.IERR != 0) {
        INFO = -8;
        IDO = 99;
        return;
    }

    // The previous pass may have enlarged NEV, so convergence is again judged on the numbers first
    // asked for.
    NEV = s.NEV0;
    NP = s.NP0;

    // Unsorted copies of this pass's Ritz values and bounds.
    zla::copy(kp, RITZ.at(1), WORKL.at(static_cast<long>(kp) * kp + 1));
    // These copies must follow ZNEIGH, which uses the same stretch behind the kp x kp block as
    // workspace for ZTREVC.
    zla::copy(kp, BOUNDS.at(1), WORKL.at(static_cast<long>(kp) * kp + kp + 1));

    // Afterwards the shifts stand in 1..NP and the wanted values behind them: with kp = 6 and NEV
    // = 2 the report reads entries 5 and 6.
    ZNGETS(ISHIFT, WHICH, NEV, NP, RITZ_, BOUNDS_);
    s.NCONV = detail::complex_convergence_report(NEV, RITZ.at(NP + 1), BOUNDS.at(NP + 1), TOL, s.EPS23);

    // Shifts whose bound is exactly zero would be wasted: keep those values.
    s.NPTEMP = NP;
    // NPTEMP fixes the loop limit while NP shrinks. With NP = 4, NEV = 2 and one zero bound, the
    // split becomes 3 and 3.
    for (s.J = 1; s.J <= s.NPTEMP; ++s.J) {
        if (BOUNDS(s.J).real() == 0.0 && BOUNDS(s.J).imag() == 0.0) {
            --NP;
            ++NEV;
        }
    }

    // Ends when enough values converged, the pass limit is exceeded or no shift is left. The
    // comparison is strict, so MXITER = 10 stops in pass 11.
    if (s.NCONV >= s.NEV0 || s.ITER > MXITER || NP == 0) goto exit_sequence;

    if (ISHIFT == 1) {
        // Keep more values as they converge, against stagnation.
        s.NEVBEF = NEV;
        // With kp = 8, NEV = 2 and one converged value, NEV becomes 2 + min(1, 3) = 3 and NP 5. A
        // lone value gets extra company even when nothing has converged: kp = 6 raises NEV from 1
        // to 3.
        NEV = NEV + std::min(s.NCONV, NP / 2);
        if (NEV == 1 && kp >= 6)
            NEV = kp / 2;
        else if (NEV == 1 && kp >= 4)
            NEV = 2;
        NP = kp - NEV;
        // A larger NEV moves the border between shifts and wanted values, so the split is made
        // again.
        if (s.NEVBEF < NEV) ZNGETS(ISHIFT, WHICH, NEV, NP, RITZ_, BOUNDS_);
    }

    if (ISHIFT == 0) {
        s.USHIFT = L_TRUE;
        IDO = 3;
        return;
    }

shifts_given:
    s.USHIFT = L_FALSE;
    // WORKL here begins at the position ZNAUPD publishes in IPNTR(14), which is where the caller
    // has put its shifts.
    if (ISHIFT != 1) zla::copy(NP, WORKL.at(1), RITZ.at(1));

    // Applies the NP shifts and shortens the factorisation to NEV columns, from which the next
    // pass extends it.
    ZNAPPS(N, NEV, NP, RITZ_, V_, LDV, H_, LDH, RESID_, Q_, LDQ, WORKL_, WORKD_);

    // RESID has changed, so its norm must be formed anew. In the general problem that takes B
    // times RESID, requested with the input at WORKD(N + 1) and the result at WORKD(1); the flag
    // brings the next call to residual_norm.
    s.CNORM = L_TRUE;
    if (general) {
        ++stat.NBX;
        zla::copy(N, RESID.at(1), WORKD.at(N + 1));
        IPNTR(1) = N + 1;
        IPNTR(2) = 1;
        IDO = 2;
        return;
    }
    zla::copy(N, RESID.at(1), WORKD.at(1));

residual_norm:
    // The general case uses the norm induced by B, the root of RESID^H B RESID.
    if (general)
        s.RNORM = std::sqrt(zla::abs2(zla::dotc(N, RESID.at(1), WORKD.at(1))));
    else
        s.RNORM = zla::nrm2(N, RESID.at(1));
    s.CNORM = L_FALSE;
    goto pass_start;

exit_sequence:
    // The residual norm travels to the post-processing below the sub-diagonal.
    H(3, 1) = cplx(s.RNORM, 0.0);

    reverse_key(WHICH, s.WPRIME);
    // With the reversed key the wanted values move to the front, where the loops over 1..NEV0
    // expect them.
    ZSORTC(std::string_view(s.WPRIME, 2), true, kp, RITZ_, BOUNDS_);

    // Order the wanted values by their relative bounds, smallest first.
    for (s.J = 1; s.J <= s.NEV0; ++s.J) {
        const double rtemp = std::max(s.EPS23, zla::abs2(RITZ(s.J)));
        BOUNDS(s.J) = cplx(BOUNDS(s.J).real() / rtemp, BOUNDS(s.J).imag() / rtemp);
    }
    // "LM" sorts by increasing magnitude, so the smallest relative bounds come first and the
    // converged values fill 1..NCONV. BOUNDS is the key and RITZ follows.
    s.WPRIME[0] = 'L';
    s.WPRIME[1] = 'M';
    ZSORTC(std::string_view(s.WPRIME, 2), true, s.NEV0, BOUNDS_, RITZ_);
    // Undoes the scaling; the factor can be formed again because each Ritz value moved along with
    // its bound.
    for (s.J = 1; s.J <= s.NEV0; ++s.J) {
        const double rtemp = std::max(s.EPS23, zla::abs2(RITZ(s.J)));
        BOUNDS(s.J) = BOUNDS(s.J) * cplx(rtemp, 0.0);
    }
    // Only the converged part returns to the caller's order, with the most wanted value last.
    ZSORTC(WHICH, true, s.NCONV, RITZ_, BOUNDS_);

    if (s.ITER > MXITER && s.NCONV < s.NEV0) INFO = 1;
    if (NP == 0 && s.NCONV < s.NEV0) INFO = 2;
    // From here NP carries the number of converged values, which ZNAUPD stores in IPARAM(5).
    NP = s.NCONV;

finish:
    // MXITER changes meaning from the limit to the number of passes made.
    MXITER = s.ITER;
    NEV = s.NCONV;
    IDO = 99;
}

void ZNAUPD(int& IDO, std::string_view BMAT, int N, std::string_view WHICH, int NEV, double& TOL, cplx* RESID,
            int NCV, cplx* V, int LDV, int* IPARAM_, int* IPNTR_, cplx* WORKD, cplx* WORKL_, int LWORKL,
            double* RWORK, int& INFO) {
    auto& u = ARPACK_VARS_NAUPD;
    auto& stat = ARPACK_VARS_STATN;
    ivec IPARAM{IPARAM_, 11};
    ivec IPNTR{IPNTR_, 14};

    // Arguments are checked and WORKL is partitioned only on the first call. Later calls rely on
    // the saved record, which resumable() compares with the arguments before any array is touched.
    if (IDO == 0) {
        ZSTATN();
        u.ISHIFT = IPARAM(1);
        u.MXITER = IPARAM(3);
        u.NB = 1;
        u.IUPD = 1;
        u.MODE = IPARAM(7);

        // Room for three NCV x NCV blocks (H, Q and the Schur copy) and five vectors: NCV = 20
        // needs 1200 + 100 = 1300 entries.
        const long min_workl = 3L * NCV * NCV + 5L * NCV;
        const char bmat = detail::first_char(BMAT);
        int ierr = 0;
        if (N <= 0)
            ierr = -1;
        else if (NEV <= 0)
            ierr = -2;
        else if (NCV <= NEV || NCV > N || NCV < 3) // below 3 the residual norm has no place in H
            ierr = -3;
        else if (u.MXITER <= 0)
            ierr = -4;
        else if (!detail::is_which(WHICH))
            ierr = -5;
        else if (bmat != 'I' && bmat != 'G')
            ierr = -6;
        else if (LWORKL < min_workl)
            ierr = -7;
        else if (u.MODE < 1 || u.MODE > 3)
            ierr = -10;
        else if (u.MODE == 1 && bmat == 'G')
            ierr = -11;

        if (ierr != 0) {
            INFO = ierr;
            IDO = 99;
            return;
        }

        if (u.NB <= 0) u.NB = 1;
        // TOL is a reference, so the caller sees the replacement, and calls that resume get the
        // same value back.
        if (TOL <= 0.0) TOL = la::lamch('E');
        if (u.ISHIFT != 0 && u.ISHIFT != 1 && u.ISHIFT != 2) u.ISHIFT = 1;

        u.NP = NCV - NEV;
        u.NEV0 = NEV;

        zvec WORKL{WORKL_, LWORKL};
        for (long j = 1; j <= min_workl; ++j) WORKL(j) = 0.0;

        // For NCV = 20 the positions are H 1, RITZ 401, BOUNDS 421, Q 441, workspace 841 and NEXT
        // 1301, one past the minimum length.
        u.LDH = NCV;
        u.LDQ = NCV;
        u.IH = 1;
        u.RITZ = u.IH + u.LDH * NCV;
        u.BOUNDS = u.RITZ + NCV;
        u.IQ = u.BOUNDS + NCV;
        u.IW = u.IQ + u.LDQ * NCV;
        u.NEXT = u.IW + NCV * NCV + 3 * NCV;

        IPNTR(4) = u.NEXT;
        IPNTR(5) = u.IH;
        IPNTR(6) = u.RITZ;
        IPNTR(7) = u.IQ;
        IPNTR(8) = u.BOUNDS;
        IPNTR(14) = u.IW;
    } else if (!resumable(N, NCV, LWORKL)) {
        INFO = NO_ITERATION_IN_PROGRESS;
        IDO = 99;
        return;
    }

    zvec WORKL{WORKL_, LWORKL};
    // NEV0, NP and MXITER are passed as fields of the record, so the changes ZNAUP2 makes to them
    // last until the next call.
    ZNAUP2(IDO, BMAT, N, WHICH, u.NEV0, u.NP, TOL, RESID, u.ISHIFT, u.MXITER, V, LDV, WORKL.at(u.IH), u.LDH,
           WORKL.at(u.RITZ), WORKL.at(u.BOUNDS), WORKL.at(u.IQ), u.LDQ, WORKL.at(u.IW), IPNTR_, WORKD, RWORK, INFO);

    // Tells the caller how many shifts to supply, which can differ from NCV - NEV once the split
    // has moved.
    if (IDO == 3) IPARAM(8) = u.NP;
    if (IDO != 99) return;

    // On the final return the input limit is overwritten by the passes made. IPARAM(5) is the
    // converged count, or after status -9999 the size of the factorisation reached.
    IPARAM(3) = u.MXITER;
    IPARAM(5) = u.NP;
    IPARAM(9) = stat.NOPX;
    IPARAM(10) = stat.NBX;
    IPARAM(11) = stat.NRORTH;

    if (INFO < 0) return;
    if (INFO == 2) INFO = 3;
}

} // namespace arpack
