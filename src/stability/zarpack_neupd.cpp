// Post-processing of a finished complex Arnoldi iteration: the converged Ritz
// values, their error bounds, and the Schur or Ritz vectors, transformed back
// when the iteration ran on a shift-and-invert operator.
#include <cmath>
#include <string>

#include "stability/arpack_internal.hpp"
#include "stability/zarpack.hpp"
#include "stability/zarpack_lapack.hpp"

namespace arpack {

using detail::ivec;
using zvec = detail::vec<cplx>;

namespace {

constexpr double TWO_THIRDS = 0.6666666666666666;

// p / q by the plain formula, the reciprocal of |q|^2 formed once.
cplx plain_div(cplx p, cplx q) {
    const double p1 = p.real(), p2 = p.imag(), q1 = q.real(), q2 = q.imag();
    const double r = 1.0 / (q1 * q1 + q2 * q2);
    return {(p1 * q1 + p2 * q2) * r, (p2 * q1 - p1 * q2) * r};
}

} // namespace

void ZNEUPD(logical RVEC_, std::string_view HOWMNY, logical* SELECT_, cplx* D_, cplx* Z, int LDZ, cplx SIGMA,
            cplx* WORKEV_, std::string_view BMAT, int N, std::string_view WHICH, int NEV, double TOL, cplx* RESID,
            int NCV, cplx* V, int LDV, int* IPARAM_, int* IPNTR_, cplx* WORKD, cplx* WORKL_, int LWORKL,
            double* RWORK, int& INFO) {
    const bool rvec = truth(RVEC_);
    const char howmny = detail::first_char(HOWMNY);
    const char bmat = detail::first_char(BMAT);
    ivec IPARAM{IPARAM_, 11};
    ivec IPNTR{IPNTR_, 14};

    INFO = 0;
    int nconv = IPARAM(5);
    const int mode = IPARAM(7);
    const double eps23 = std::pow(la::lamch('E'), TWO_THIRDS);

    int ierr = 0;
    if (nconv <= 0)
        ierr = -14;
    else if (N <= 0)
        ierr = -1;
    else if (NEV <= 0)
        ierr = -2;
    else if (NCV <= NEV || NCV > N || NCV < 3) // below 3 the residual norm has no place in H
        ierr = -3;
    else if (!detail::is_which(WHICH))
        ierr = -5;
    else if (bmat != 'I' && bmat != 'G')
        ierr = -6;
    else if (static_cast<long>(LWORKL) < 3L * NCV * NCV + 4L * NCV)
        ierr = -7;
    else if (rvec && howmny != 'A' && howmny != 'P' && howmny != 'S')
        ierr = -13;
    else if (howmny == 'S')
        ierr = -12;

    bool shifti = false;
    if (mode == 1 || mode == 2)
        shifti = false;
    else if (mode == 3)
        shifti = true;
    else
        ierr = -10;
    if (mode == 1 && bmat == 'G') ierr = -11;

    if (ierr != 0) {
        INFO = ierr;
        return;
    }
    // D and Z hold NEV values and vectors; more converged values than that
    // cannot come from the iteration these arrays belong to.
    if (nconv > NEV) {
        INFO = -15;
        return;
    }

    zvec WORKL{WORKL_, LWORKL};
    zvec D{D_, NEV};
    zvec WORKEV{WORKEV_, 2L * NCV};
    detail::vec<logical> SELECT{SELECT_, NCV};

    const int ldh = NCV;
    const int ldq = NCV;
    const int ih = IPNTR(5);
    const int ritz = IPNTR(6);
    const int bounds = IPNTR(8);
    const int iheig = bounds + ldh;
    const int ihbds = iheig + ldh;
    const int iuptri = ihbds + ldh;
    const int invsub = iuptri + ldh * NCV;
    IPNTR(9) = iheig;
    IPNTR(11) = ihbds;
    IPNTR(12) = iuptri;
    IPNTR(13) = invsub;
    const int irz = IPNTR(14) + NCV * NCV;
    const int ibd = irz + NCV;

    const cplx rnorm = WORKL(ih + 2);
    WORKL(ih + 2) = 0.0;

    if (rvec) {
        // Mark the converged values by their positions in the iteration's
        // last, unsorted list of Ritz values.
        bool reord = false;
        for (int j = 1; j <= NCV; ++j) {
            WORKL(bounds + j - 1) = cplx(j, 0.0);
            SELECT(j) = L_FALSE;
        }
        ZNGETS(0, WHICH, NEV, NCV - NEV, WORKL.at(irz), WORKL.at(bounds));

        int numcnv = 0;
        for (int j = 1; j <= NCV; ++j) {
            const double rtemp = std::max(eps23, zla::abs2(WORKL(irz + NCV - j)));
            const int jj = static_cast<int>(WORKL(bounds + NCV - j).real());
            if (numcnv < nconv && zla::abs2(WORKL(ibd + jj - 1)) <= TOL * rtemp) {
                SELECT(jj) = L_TRUE;
                ++numcnv;
                if (jj > NEV) reord = true;
            }
        }
        if (numcnv != nconv) {
            INFO = -15;
            return;
        }

        // Complete Schur form of H.
        zla::copy(ldh * NCV, WORKL.at(ih), WORKL.at(iuptri));
        zla::laset_all(NCV, NCV, 0.0, 1.0, WORKL.at(invsub), ldq);
        {
            const int wantt = 1, wantz = 1, one = 1;
            zlahqr_(&wantt, &wantz, &NCV, &one, &NCV, WORKL.at(iuptri), &ldh, WORKL.at(iheig), &one, &NCV,
                    WORKL.at(invsub), &ldq, &ierr);
        }
        zla::copy(NCV, WORKL.at(invsub + NCV - 1), ldq, WORKL.at(ihbds), 1);
        if (ierr != 0) {
            INFO = -8;
            return;
        }

        if (reord) {
            // Move the selected values to the leading positions.
            const char job = 'N', compq = 'V';
            double s = 0.0, sep = 0.0;
            ztrsen_(&job, &compq, SELECT.p, &NCV, WORKL.at(iuptri), &ldh, WORKL.at(invsub), &ldq, WORKL.at(iheig),
                    &nconv, &s, &sep, WORKEV.p, &NCV, &ierr, 1, 1);
            if (ierr == 1) {
                INFO = 1;
                return;
            }
        }
        zla::copy(NCV, WORKL.at(invsub + NCV - 1), ldq, WORKL.at(ihbds), 1);

        if (!shifti) zla::copy(nconv, WORKL.at(iheig), D.p);

        // Schur vectors: V times the unitary factor of the leading columns.
        zgeqr2_(&NCV, &nconv, WORKL.at(invsub), &ldq, WORKEV.p, WORKEV.at(NCV + 1), &ierr);
        {
            const char side = 'R', trans = 'N';
            zunm2r_(&side, &trans, &N, &NCV, &nconv, WORKL.at(invsub), &ldq, WORKEV.p, V, &LDV, WORKD + N, &ierr, 1,
                    1);
        }
        zla::lacpy_all(N, nconv, V, LDV, Z, LDZ);

        // Keep the Schur form consistent with a triangular factor whose
        // diagonal has non-negative real parts.
        for (int j = 1; j <= nconv; ++j) {
            if (WORKL(invsub + (j - 1) * ldq + j - 1).real() < 0.0) {
                zla::scal(nconv, -1.0, WORKL.at(iuptri + j - 1), ldq);
                zla::scal(nconv, -1.0, WORKL.at(iuptri + (j - 1) * ldq), 1);
            }
        }

        if (howmny == 'A') {
            for (int j = 1; j <= NCV; ++j) SELECT(j) = j <= nconv ? L_TRUE : L_FALSE;

            // Eigenvectors of the leading triangle of T.
            const char side = 'R', how = 'S';
            cplx vl[1];
            const int ldvl = 1;
            int outncv = 0;
            ztrevc_(&side, &how, SELECT.p, &NCV, WORKL.at(iuptri), &ldq, vl, &ldvl, WORKL.at(invsub), &ldq, &NCV,
                    &outncv, WORKEV.p, RWORK, &ierr, 1, 1);
            if (ierr != 0) {
                INFO = -9;
                return;
            }

            // Unit length, and the Ritz estimate of each vector.
            for (int j = 1; j <= nconv; ++j) {
                cplx* col = WORKL.at(invsub + (j - 1) * ldq);
                double rtemp = zla::nrm2(NCV, col);
                rtemp = 1.0 / rtemp;
                zla::dscal(NCV, rtemp, col);
                WORKEV(j) = zla::dotc(j, WORKL.at(ihbds), col);
            }
            zla::copy(nconv, WORKEV.p, WORKL.at(ihbds));

            // Ritz vectors: the Schur vectors times the eigenvectors of T.
            const char rside = 'R', uplo = 'U', transa = 'N', diag = 'N';
            const cplx one(1.0, 0.0);
            ztrmm_(&rside, &uplo, &transa, &diag, &N, &nconv, &one, WORKL.at(invsub), &ldq, Z, &LDZ, 1, 1, 1, 1);
        }
    } else {
        // Ritz values and bounds as the iteration left them.
        zla::copy(nconv, WORKL.at(ritz), D.p);
        zla::copy(nconv, WORKL.at(ritz), WORKL.at(iheig));
        zla::copy(nconv, WORKL.at(bounds), WORKL.at(ihbds));
    }

    // Error bounds of the caller's eigenproblem.
    if (rvec) zla::scal(NCV, rnorm, WORKL.at(ihbds));
    if (shifti) {
        for (int k = 1; k <= NCV; ++k) {
            const cplx temp = WORKL(iheig + k - 1);
            WORKL(ihbds + k - 1) = plain_div(plain_div(WORKL(ihbds + k - 1), temp), temp);
        }
        // Eigenvalues lambda = 1/theta + sigma.
        for (int k = 1; k <= nconv; ++k) {
            const cplx q = plain_div(cplx(1.0, 0.0), WORKL(iheig + k - 1));
            D(k) = cplx(q.real() + SIGMA.real(), q.imag() + SIGMA.imag());
        }
        // Correction of the Ritz vectors with the final residual.
        if (rvec && howmny == 'A') {
            for (int j = 1; j <= nconv; ++j) {
                const cplx theta = WORKL(iheig + j - 1);
                if (theta.real() != 0.0 || theta.imag() != 0.0)
                    WORKEV(j) = plain_div(WORKL(invsub + (j - 1) * ldq + NCV - 1), theta);
                else
                    WORKEV(j) = 0.0; // a zero Ritz value has no correction
            }
            const cplx one(1.0, 0.0);
            const int inc = 1;
            zgeru_(&N, &nconv, &one, RESID, &inc, WORKEV.p, &inc, Z, &LDZ);
        }
    }
}

} // namespace arpack
