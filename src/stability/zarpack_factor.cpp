// Complex starting vector and Arnoldi factorisation steps, both resumable:
// every request for a product returns to the caller, and the saved-state
// records (shared with the real routines) tell the next call where to go on.
#include <algorithm>
#include <cmath>

#include "stability/arpack_internal.hpp"
#include "stability/zarpack.hpp"
#include "stability/zarpack_lapack.hpp"

namespace arpack {

using detail::ivec;
using zvec = detail::vec<cplx>;
using zmat = detail::mat<cplx>;

namespace {
// Re-orthogonalisation threshold, a single-precision constant widened.
constexpr double DGKS_FACTOR = static_cast<double>(0.717f);
// Widening 0.717f gives 0.7170000076..., not 0.717; the check stops a change of literal from
// silently moving the borderline of the norm tests below.
static_assert(DGKS_FACTOR == 0.7170000076293945);

// B-norm of r, given bx = B r (for "I" the Euclidean norm of r).
double b_norm(bool general, int n, const cplx* r, const cplx* bx) {
    // For a Hermitian, semi-definite B the product is real in exact arithmetic; the modulus
    // absorbs the small imaginary part that rounding leaves. bx must belong to the current r, not
    // to one from before a projection.
    if (general) return std::sqrt(zla::abs2(zla::dotc(n, r, bx)));
    return zla::nrm2(n, r);
}

// Divides x by from, which must not be zero. zlascl works in safe stages where a plain reciprocal
// could overflow: for from = 1e-310, 1/from would be infinite.
void scale_up(int n, double from, cplx* x) {
    const char type = 'G';
    const int zero = 0, one = 1;
    const double to = 1.0;
    int info = 0;
    zlascl_(&type, &zero, &zero, &from, &to, &n, &one, x, &n, &info, 1);
}
} // namespace

// The counters run on across calls of ZGETV0 and ZNAITR, which increment them but do not clear
// them.
void ZSTATN() {
    ARPACK_VARS_STATN.NOPX = 0;
    ARPACK_VARS_STATN.NBX = 0;
    ARPACK_VARS_STATN.NRORTH = 0;
    ARPACK_VARS_STATN.NRSTRT = 0;
}

// Starts with IDO = 0 and is called again with the same arrays, once the requested product is
// stored at WORKD(IPNTR(2)), until IDO = 99. On success RESID is B-orthogonal to the first J-1
// columns of V and WORKD(1..N) holds B times RESID, which ZNAITR relies on after a restart.
void ZGETV0(int& IDO, std::string_view BMAT, bool INITV, int N, int J, cplx* V_, int LDV, cplx* RESID_,
            double& RNORM, int* IPNTR_, cplx* WORKD_, int& IERR) {
    auto& s = ARPACK_VARS_GETV0;
    auto& stat = ARPACK_VARS_STATN;
    const bool general = detail::first_char(BMAT) == 'G';
    zvec RESID{RESID_, N};
    zvec WORKD{WORKD_, 2L * N};
    ivec IPNTR{IPNTR_, 2};
    zmat V{V_, LDV, J};

    // Seeding happens once, so a later call continues the random sequence and a retry from ZNAITR
    // draws a different vector. zlarnv needs the last seed entry to be odd.
    if (truth(s.GETV0_FIRST_CALL)) {
        s.ISEED[0] = 1;
        s.ISEED[1] = 3;
        s.ISEED[2] = 5;
        s.ISEED[3] = 7;
        s.GETV0_FIRST_CALL = L_FALSE;
    }

    if (IDO == 0) {
        IERR = 0;
        s.ITER = 0;
        s.FIRST = L_FALSE;
        s.ORTH = L_FALSE;
        if (!INITV) {
            const int idist = 2;
            zlarnv_(&idist, s.ISEED, &N, RESID_);
        }
        if (general) {
            // Move the vector into the range of OP first.
            ++stat.NOPX;
            IPNTR(1) = 1;
            IPNTR(2) = N + 1;
            zla::copy(N, RESID.at(1), WORKD.at(1));
            // Neither FIRST nor ORTH is set here, so the next entry falls through both tests and
            // picks up the product at WORKD(N + 1).
            IDO = -1;
            return;
        }
    } else if (truth(s.FIRST)) {
        goto norm_of_start;
    } else if (truth(s.ORTH)) {
        goto norm_after_pass;
    }

    s.FIRST = L_TRUE;
    if (general) {
        ++stat.NBX;
        zla::copy(N, WORKD.at(N + 1), RESID.at(1));
        IPNTR(1) = N + 1;
        IPNTR(2) = 1;
        IDO = 2;
        return;
    }
    zla::copy(N, RESID.at(1), WORKD.at(1));

norm_of_start:
    s.FIRST = L_FALSE;
    s.RNORM0 = b_norm(general, N, RESID.at(1), WORKD.at(1));
    RNORM = s.RNORM0;
    if (J == 1) goto done;

orth_pass:
    // Classical projection against the J-1 basis vectors.
    s.ORTH = L_TRUE;
    // WORKD(1..N) must hold B times RESID here. The J-1 coefficients stay in the second half of
    // WORKD just long enough for the subtraction; that space is then reused for the copy of RESID.
    zla::gemv('C', N, J - 1, 1.0, V.p, LDV, WORKD.at(1), 0.0, WORKD.at(N + 1));
    zla::gemv('N', N, J - 1, -1.0, V.p, LDV, WORKD.at(N + 1), 1.0, RESID.at(1));
    if (general) {
        ++stat.NBX;
        zla::copy(N, RESID.at(1), WORKD.at(N + 1));
        IPNTR(1) = N + 1;
        IPNTR(2) = 1;
        IDO = 2;
        return;
    }
    zla::copy(N, RESID.at(1), WORKD.at(1));

norm_after_pass:
    RNORM = b_norm(general, N, RESID.at(1), WORKD.at(1));
    // A large drop in norm means cancellation has spoilt orthogonality. From RNORM0 = 1, a result
    // of 0.9 is accepted; 0.5 becomes the new reference and a second pass must exceed about
    // 0.3585. A second failure gives up. The negated form also treats NaN as a failure.
    if (!(RNORM > DGKS_FACTOR * s.RNORM0)) {
        ++s.ITER;
        if (s.ITER <= 1) {
            s.RNORM0 = RNORM;
            goto orth_pass;
        }
        // Numerically in the span of the basis.
        for (int jj = 1; jj <= N; ++jj) RESID(jj) = 0.0;
        RNORM = 0.0;
        IERR = -1;
    }

done:
    IDO = 99;
}

// Extends a K-step factorisation to K+NP steps. On entry RESID, RNORM and B times RESID in
// WORKD(1..N) must agree. Step J normalises the residual into column J of V, requests OP times it,
// and projects the result to get column J of H and the next residual. INFO stays 0 on success, or
// gives the size of the basis when no new direction is found.
void ZNAITR(int& IDO, std::string_view BMAT, int N, int K, int NP, cplx* RESID_, double& RNORM, cplx* V_, int LDV,
            cplx* H_, int LDH, int* IPNTR_, cplx* WORKD_, int& INFO) {
    auto& s = ARPACK_VARS_NAITR;
    auto& stat = ARPACK_VARS_STATN;
    const bool general = detail::first_char(BMAT) == 'G';
    zvec RESID{RESID_, N};
    zvec WORKD{WORKD_, 3L * N};
    ivec IPNTR{IPNTR_, 3};
    zmat V{V_, LDV, K + NP};
    zmat H{H_, LDH, K + NP};

    if (truth(s.NAITR_FIRST_CALL)) {
        s.UNFL = la::lamch('S');
        s.OVFL = 1.0 / s.UNFL;
        dlabad_(&s.UNFL, &s.OVFL);
        s.ULP = la::lamch('P');
        s.SMLNUM = s.UNFL * (static_cast<double>(N) / s.ULP);
        s.NAITR_FIRST_CALL = L_FALSE;
    }

    if (IDO == 0) {
        INFO = 0;
        s.STEP3 = L_FALSE;
        s.STEP4 = L_FALSE;
        s.RSTART = L_FALSE;
        s.ORTH1 = L_FALSE;
        s.ORTH2 = L_FALSE;
        s.J = K + 1;
        // Three segments of length N: for N = 100 they start at 1, 101 and 201.
        s.IPJ = 1;
        s.IRJ = s.IPJ + N;
        s.IVJ = s.IRJ + N;
    }
    {
        cplx* const p = WORKD.at(s.IPJ);
        cplx* const r = WORKD.at(s.IRJ);
        // RSTART stays set until the end of a step that began with a restart, so it must be tested
        // last; otherwise a return from a later product would enter ZGETV0 again.
        if (truth(s.STEP3)) goto back_from_op;
        if (truth(s.STEP4)) goto back_from_b_op;
        if (truth(s.ORTH1)) goto back_from_orth1;
        if (truth(s.ORTH2)) goto back_from_orth2;
        if (truth(s.RSTART)) goto restart_call;

    step_start:
        s.BETAJ = RNORM;
        if (RNORM > 0.0) goto new_basis_vector;

        // The residual vanished: an invariant subspace has been found;
        // continue from a new random vector orthogonal to the basis.
        s.BETAJ = 0.0;
        ++stat.NRSTRT;
        s.ITRY = 1;
    restart_attempt:
        s.RSTART = L_TRUE;
        IDO = 0;
    restart_call:
        // IDO passes straight through, so requests made by ZGETV0 reach the caller, and their
        // answers come back here through RSTART.
        ZGETV0(IDO, BMAT, false, N, s.J, V_, LDV, RESID_, RNORM, IPNTR_, WORKD_, s.IERR);
        if (IDO != 99) return;
        if (s.IERR < 0) {
            ++s.ITRY;
            if (s.ITRY <= 3) goto restart_attempt;
            INFO = s.J - 1;
            IDO = 99;
            return;
        }

    new_basis_vector:
        zla::copy(N, RESID.at(1), V.at(1, s.J));
        // The vector and p are scaled alike so that p remains B times the new basis vector, which
        // the caller receives through IPNTR(3).
        if (RNORM >= s.UNFL) {
            const double t = 1.0 / RNORM;
            zla::dscal(N, t, V.at(1, s.J));
            zla::dscal(N, t, p);
        } else {
            scale_up(N, RNORM, V.at(1, s.J));
            scale_up(N, RNORM, p);
        }

        s.STEP3 = L_TRUE;
        ++stat.NOPX;
        zla::copy(N, V.at(1, s.J), WORKD.at(s.IVJ));
        IPNTR(1) = s.IVJ;
        IPNTR(2) = s.IRJ;
        IPNTR(3) = s.IPJ;
        IDO = 1;
        return;

    back_from_op:
        s.STEP3 = L_FALSE;
        zla::copy(N, r, RESID.at(1));
        if (general) {
            ++stat.NBX;
            s.STEP4 = L_TRUE;
            IPNTR(1) = s.IRJ;
            IPNTR(2) = s.IPJ;
            IDO = 2;
            return;
        }
        zla::copy(N, RESID.at(1), p);

    back_from_b_op:
        s.STEP4 = L_FALSE;
        // Norm before projection, the reference for judging how much cancellation the projection
        // caused.
        s.WNORM = b_norm(general, N, RESID.at(1), p);

        // Classical projection; H(1:J,J) receives the coefficients.
        zla::gemv('C', N, s.J, 1.0, V.p, LDV, p, 0.0, H.at(1, s.J));
        zla::gemv('N', N, s.J, -1.0, V.p, LDV, H.at(1, s.J), 1.0, RESID.at(1));
        // Uses the saved BETAJ because RNORM may have been replaced by a restart. The first column
        // has no sub-diagonal entry to its left.
        if (s.J > 1) H(s.J, s.J - 1) = cplx(s.BETAJ, 0.0);
        s.ORTH1 = L_TRUE;
        if (general) {
            ++stat.NBX;
            zla::copy(N, RESID.at(1), r);
            IPNTR(1) = s.IRJ;
            IPNTR(2) = s.IPJ;
            IDO = 2;
            return;
        }
        zla::copy(N, RESID.at(1), p);

    back_from_orth1:
        s.ORTH1 = L_FALSE;
        RNORM = b_norm(general, N, RESID.at(1), p);
        if (RNORM > DGKS_FACTOR * s.WNORM) goto step_end;

        s.ITER = 0;
        ++stat.NRORTH;
    correction_pass:
        // The corrections go to r first, since p still holds B times RESID; adding them to H keeps
        // the factorisation consistent with the changed residual.
        zla::gemv('C', N, s.J, 1.0, V.p, LDV, p, 0.0, r);
        zla::gemv('N', N, s.J, -1.0, V.p, LDV, r, 1.0, RESID.at(1));
        zla::axpy(s.J, 1.0, r, H.at(1, s.J));
        s.ORTH2 = L_TRUE;
        if (general) {
            ++stat.NBX;
            zla::copy(N, RESID.at(1), r);
            IPNTR(1) = s.IRJ;
            IPNTR(2) = s.IPJ;
            IDO = 2;
            return;
        }
        zla::copy(N, RESID.at(1), p);

    back_from_orth2:
        s.RNORM1 = b_norm(general, N, RESID.at(1), p);
        if (s.RNORM1 > DGKS_FACTOR * RNORM) {
            RNORM = s.RNORM1;
        } else {
            RNORM = s.RNORM1;
            ++s.ITER;
            if (s.ITER <= 1) goto correction_pass;
            // The residual lies numerically in the span of the basis.
            for (int jj = 1; jj <= N; ++jj) RESID(jj) = 0.0;
            // A zero norm makes the next step, if there is one, take the restart branch.
            RNORM = 0.0;
        }

    step_end:
        s.RSTART = L_FALSE;
        s.ORTH2 = L_FALSE;
        ++s.J;
        if (s.J <= K + NP) goto step_start;

        // Complete: set negligible sub-diagonal entries to zero.
        IDO = 99;
        // Starts at K because the entry joining the old and new parts was written in this call;
        // with K = 0 and NP = 3 it checks i = 1 and 2.
        for (int i = std::max(1, K); i <= K + NP - 1; ++i) {
            double tst1 = zla::abs2(H(i, i)) + zla::abs2(H(i + 1, i + 1));
            if (tst1 == 0.0) tst1 = zla::lanhs_one(K + NP, H.p, LDH, reinterpret_cast<double*>(r));
            if (zla::abs2(H(i + 1, i)) <= std::max(s.ULP * tst1, s.SMLNUM)) H(i + 1, i) = 0.0;
        }
    }
}

} // namespace arpack
