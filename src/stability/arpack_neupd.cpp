// Ritz values, Ritz vectors and Schur basis of a finished Arnoldi iteration.
#include <algorithm>
#include <cmath>

#include "stability/arpack.hpp"
#include "stability/arpack_internal.hpp"
#include "stability/arpack_lapack.hpp"

namespace arpack {

using detail::dmat;
using detail::dvec;
using detail::ivec;

namespace {

enum class transform { regulr, shifti, realpt, imagpt };

// LAPACK reads and writes Fortran logicals (1 true, 0 false); the selection
// flags are held as -1 / 0 and are converted in place around those calls.
void select_to_lapack(logical* select, int n) {
    for (int j = 0; j < n; ++j) select[j] = truth(select[j]) ? 1 : 0;
}
void select_from_lapack(logical* select, int n) {
    for (int j = 0; j < n; ++j) select[j] = select[j] != 0 ? L_TRUE : L_FALSE;
}

} // namespace

void DNEUPD(bool RVEC, std::string_view HOWMNY, logical* SELECT_, double* DR_, double* DI_, double* Z_, int LDZ,
            double SIGMAR, double SIGMAI, double* WORKEV_, std::string_view BMAT, int N, std::string_view WHICH,
            int& NEV, double TOL, double* RESID_, int NCV, double* V_, int LDV, int* IPARAM_, int* IPNTR_,
            double* WORKD_, double* WORKL_, int LWORKL, int& INFO) {
    INFO = 0;
    ivec IPARAM{IPARAM_, 11};
    const int mode = IPARAM(7);
    int nconv = IPARAM(5);
    const double eps23 = std::pow(la::lamch('E'), 0.6666666666666666);
    int ierr = 0;

    const char bmat = detail::first_char(BMAT);
    const char howmny = detail::first_char(HOWMNY);
    if (nconv <= 0)
        ierr = -14;
    else if (N <= 0)
        ierr = -1;
    else if (NEV <= 0)
        ierr = -2;
    else if (NCV <= NEV + 1 || NCV > N)
        ierr = -3;
    else if (!detail::is_which(WHICH))
        ierr = -5;
    else if (bmat != 'I' && bmat != 'G')
        ierr = -6;
    else if (LWORKL < 3L * NCV * NCV + 6L * NCV)
        ierr = -7;
    else if (RVEC && howmny != 'A' && howmny != 'P' && howmny != 'S')
        ierr = -13;
    else if (howmny == 'S')
        ierr = -12;

    transform type = transform::regulr;
    if (mode == 1 || mode == 2)
        type = transform::regulr;
    else if (mode == 3 && SIGMAI == 0.0)
        type = transform::shifti;
    else if (mode == 3)
        type = transform::realpt;
    else if (mode == 4)
        type = transform::imagpt;
    else
        ierr = -10;
    if (mode == 1 && bmat == 'G') ierr = -11;

    if (ierr != 0) {
        INFO = ierr;
        return;
    }

    // Sections of WORKL.
    ivec IPNTR{IPNTR_, 14};
    dvec WORKL{WORKL_, LWORKL};
    const int ldh = NCV, ldq = NCV;
    const int ih = IPNTR(5);
    const int ritzr = IPNTR(6);
    const int ritzi = IPNTR(7);
    const int bounds = IPNTR(8);
    const int iheigr = bounds + ldh;
    const int iheigi = iheigr + ldh;
    const int ihbds = iheigi + ldh;
    const int iuptri = ihbds + ldh;
    const int invsub = iuptri + ldh * NCV;
    const int irr = IPNTR(14) + NCV * NCV;
    const int iri = irr + NCV;
    const int ibd = iri + NCV;
    IPNTR(9) = iheigr;
    IPNTR(10) = iheigi;
    IPNTR(11) = ihbds;
    IPNTR(12) = iuptri;
    IPNTR(13) = invsub;

    // The iteration parked the residual norm below the sub-diagonal of H.
    const double rnorm = WORKL(ih + 2);
    WORKL(ih + 2) = 0.0;

    dvec DR{DR_, nconv + 1};
    dvec DI{DI_, nconv + 1};
    dvec WORKEV{WORKEV_, 3L * NCV};
    dvec RESID{RESID_, N};
    dmat T{WORKL.at(iuptri), ldq, NCV};
    dmat S{WORKL.at(invsub), ldq, NCV};
    auto heigr = [&](int k) -> double& { return WORKL(iheigr + k - 1); };
    auto heigi = [&](int k) -> double& { return WORKL(iheigi + k - 1); };
    auto hbds = [&](int k) -> double& { return WORKL(ihbds + k - 1); };

    if (RVEC) {
        detail::vec<logical> SELECT{SELECT_, NCV};
        dvec WORKD{WORKD_, 3L * N};

        // Find the converged wanted values again among the unsorted copies
        // of the last Ritz values; the list of positions travels with them.
        bool reord = false;
        for (int j = 1; j <= NCV; ++j) {
            WORKL(bounds + j - 1) = j;
            SELECT(j) = L_FALSE;
        }
        int np = NCV - NEV;
        DNGETS(0, WHICH, NEV, np, WORKL.at(irr), WORKL.at(iri), WORKL.at(bounds));

        int numcnv = 0;
        for (int j = 1; j <= NCV; ++j) {
            const double temp1 = std::max(eps23, la::lapy2(WORKL(irr + NCV - j), WORKL(iri + NCV - j)));
            const int jj = static_cast<int>(WORKL(bounds + NCV - j));
            if (numcnv < nconv && WORKL(ibd + jj - 1) <= TOL * temp1) {
                SELECT(jj) = L_TRUE;
                ++numcnv;
                if (jj > NEV) reord = true;
            }
        }
        if (numcnv != nconv) {
            INFO = -15;
            return;
        }

        // Real Schur form of H with its Schur vectors, by the same QR
        // iteration that produced the Ritz values, so that the marks above
        // are positions on its diagonal.
        la::copy(ldh * NCV, WORKL.at(ih), WORKL.at(iuptri));
        {
            const char all = 'A';
            const double zero = 0.0, one = 1.0;
            dlaset_(&all, &NCV, &NCV, &zero, &one, WORKL.at(invsub), &ldq, 1);
        }
        hessenberg_schur_vectors(NCV, WORKL.at(iuptri), ldh, WORKL.at(iheigr), WORKL.at(iheigi), WORKL.at(invsub),
                                 ldq, ierr);
        la::copy(NCV, S.at(NCV, 1), ldq, WORKL.at(ihbds), 1);
        if (ierr != 0) {
            INFO = -8;
            return;
        }

        if (reord) {
            // Move the selected values to the top of the Schur form.
            const char job = 'N', compq = 'V';
            double s_cond = 0.0, sep = 0.0;
            int iwork[1] = {0};
            const int liwork = 1;
            select_to_lapack(SELECT_, NCV);
            dtrsen_(&job, &compq, SELECT_, &NCV, WORKL.at(iuptri), &ldh, WORKL.at(invsub), &ldq, WORKL.at(iheigr),
                    WORKL.at(iheigi), &nconv, &s_cond, &sep, WORKL.at(ihbds), &NCV, iwork, &liwork, &ierr, 1, 1);
            select_from_lapack(SELECT_, NCV);
            if (ierr == 1) {
                INFO = 1;
                return;
            }
        }

        // Last row of the Schur vectors, for the Ritz estimates.
        la::copy(NCV, S.at(NCV, 1), ldq, WORKL.at(ihbds), 1);

        if (type == transform::regulr) {
            la::copy(nconv, WORKL.at(iheigr), DR.at(1));
            la::copy(nconv, WORKL.at(iheigi), DI.at(1));
        }

        // Rotate the basis: V times the orthogonal factor of the first NCONV
        // Schur vectors, whose columns are then a Schur basis.
        {
            dgeqr2_(&NCV, &nconv, WORKL.at(invsub), &ldq, WORKEV.at(1), WORKEV.at(NCV + 1), &ierr);
            const char right = 'R', notran = 'N';
            dorm2r_(&right, &notran, &N, &NCV, &nconv, WORKL.at(invsub), &ldq, WORKEV.at(1), V_, &LDV,
                    WORKD.at(N + 1), &ierr, 1, 1);
            if (!(Z_ == V_ && LDZ == LDV)) {
                const char all = 'A';
                dlacpy_(&all, &N, &nconv, V_, &LDV, Z_, &LDZ, 1);
            }
        }
        // The triangular factor is diagonal with entries +-1: turn the
        // leading block of T into R T R to match the rotated basis.
        for (int j = 1; j <= nconv; ++j) {
            if (S(j, j) < 0.0) {
                la::scal(nconv, -1.0, T.at(j, 1), ldq);
                la::scal(nconv, -1.0, T.at(1, j), 1);
            }
        }

        if (howmny == 'A') {
            // Eigenvectors of T for the leading NCONV values.
            for (int j = 1; j <= NCV; ++j) SELECT(j) = j <= nconv ? L_TRUE : L_FALSE;
            {
                const char side = 'R', how = 'S';
                double vl[1] = {0.0};
                const int ldvl = 1;
                int outncv = 0;
                select_to_lapack(SELECT_, NCV);
                dtrevc_(&side, &how, SELECT_, &NCV, WORKL.at(iuptri), &ldq, vl, &ldvl, WORKL.at(invsub), &ldq,
                        &NCV, &outncv, WORKEV.at(1), &ierr, 1, 1);
                select_from_lapack(SELECT_, NCV);
                if (ierr != 0) {
                    INFO = -9;
                    return;
                }
            }

            // Unit Euclidean length; a complex pair's two columns together.
            int iconj = 0;
            for (int j = 1; j <= nconv; ++j) {
                if (heigi(j) == 0.0) {
                    const double temp = la::nrm2(NCV, S.at(1, j));
                    la::scal(NCV, 1.0 / temp, S.at(1, j));
                } else if (iconj == 0) {
                    const double temp = la::lapy2(la::nrm2(NCV, S.at(1, j)), la::nrm2(NCV, S.at(1, j + 1)));
                    la::scal(NCV, 1.0 / temp, S.at(1, j));
                    la::scal(NCV, 1.0 / temp, S.at(1, j + 1));
                    iconj = 1;
                } else {
                    iconj = 0;
                }
            }

            // Ritz estimates: last components of the eigenvectors of H.
            la::gemv('T', NCV, nconv, 1.0, S.at(1, 1), ldq, WORKL.at(ihbds), 0.0, WORKEV.at(1));
            iconj = 0;
            for (int j = 1; j <= nconv; ++j) {
                if (heigi(j) != 0.0) {
                    if (iconj == 0) {
                        WORKEV(j) = la::lapy2(WORKEV(j), WORKEV(j + 1));
                        WORKEV(j + 1) = WORKEV(j);
                        iconj = 1;
                    } else {
                        iconj = 0;
                    }
                }
            }
            la::copy(nconv, WORKEV.at(1), WORKL.at(ihbds));

            // Ritz vectors: the Schur basis times the eigenvectors, applied as
            // their orthogonal and then their triangular factor.
            dgeqr2_(&NCV, &nconv, WORKL.at(invsub), &ldq, WORKEV.at(1), WORKEV.at(NCV + 1), &ierr);
            {
                const char right = 'R', notran = 'N';
                dorm2r_(&right, &notran, &N, &NCV, &nconv, WORKL.at(invsub), &ldq, WORKEV.at(1), Z_, &LDZ,
                        WORKD.at(N + 1), &ierr, 1, 1);
                const char upper = 'U', nonunit = 'N';
                const double one = 1.0;
                dtrmm_(&right, &upper, &notran, &nonunit, &N, &nconv, &one, WORKL.at(invsub), &ldq, Z_, &LDZ, 1, 1,
                       1, 1);
            }
        }
    } else {
        la::copy(nconv, WORKL.at(ritzr), DR.at(1));
        la::copy(nconv, WORKL.at(ritzi), DI.at(1));
        la::copy(nconv, WORKL.at(ritzr), WORKL.at(iheigr));
        la::copy(nconv, WORKL.at(ritzi), WORKL.at(iheigi));
        la::copy(nconv, WORKL.at(bounds), WORKL.at(ihbds));
    }

    // Estimates and values of the original problem.
    if (type == transform::regulr) {
        if (RVEC) la::scal(NCV, rnorm, WORKL.at(ihbds));
    } else if (type == transform::shifti) {
        if (RVEC) la::scal(NCV, rnorm, WORKL.at(ihbds));
        for (int k = 1; k <= NCV; ++k) {
            const double temp = la::lapy2(heigr(k), heigi(k));
            hbds(k) = std::fabs(hbds(k)) / temp / temp;
        }
    }
    if (type == transform::shifti) {
        // lambda = 1/theta + sigma
        for (int k = 1; k <= NCV; ++k) {
            const double temp = la::lapy2(heigr(k), heigi(k));
            heigr(k) = heigr(k) / temp / temp + SIGMAR;
            heigi(k) = -(heigi(k) / temp / temp) + SIGMAI;
        }
        la::copy(nconv, WORKL.at(iheigr), DR.at(1));
        la::copy(nconv, WORKL.at(iheigi), DI.at(1));
    } else if (type == transform::realpt || type == transform::imagpt) {
        la::copy(nconv, WORKL.at(iheigr), DR.at(1));
        la::copy(nconv, WORKL.at(iheigi), DI.at(1));
    }

    // Purification of the Ritz vectors of the shifted and inverted operator.
    if (type == transform::shifti && RVEC && howmny == 'A') {
        dmat Sq{WORKL.at(invsub), ldq, NCV};
        int iconj = 0;
        for (int j = 1; j <= nconv; ++j) {
            const double t1 = heigr(j);
            const double t2 = heigi(j);
            if (t2 == 0.0) {
                WORKEV(j) = Sq(NCV, j) / t1;
            } else if (iconj == 0) {
                const double e1 = Sq(NCV, j);
                const double e2 = Sq(NCV, j + 1);
                const double temp = la::lapy2(t1, t2);
                WORKEV(j) = (e1 * t1 + e2 * t2) / temp / temp;
                WORKEV(j + 1) = (e2 * t1 - e1 * t2) / temp / temp;
                iconj = 1;
            } else {
                iconj = 0;
            }
        }
        const int one = 1;
        const double alpha = 1.0;
        dger_(&N, &nconv, &alpha, RESID.at(1), &one, WORKEV.at(1), &one, Z_, &LDZ);
    }
}

} // namespace arpack
