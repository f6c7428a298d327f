// Reverse-communication entry and the implicitly restarted Arnoldi iteration.
#include "stability/arpack.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/console.hpp"
#include "stability/arpack_internal.hpp"
#include "stability/arpack_lapack.hpp"

namespace arpack {

using detail::dmat;
using detail::dvec;
using detail::ivec;

namespace {

constexpr double TWO_THIRDS = 0.6666666666666666;

// Status of a call that resumes an iteration the records do not hold.
constexpr int NO_ITERATION_IN_PROGRESS = -20;

// Keys of the two sorts that put the most wanted converged value first.
void exit_sort_keys(std::string_view which, const char*& first, const char*& second) {
    first = second = "  ";
    if (detail::is_key(which, "LM")) { first = "SR"; second = "SM"; }
    else if (detail::is_key(which, "SM")) { first = "LR"; second = "LM"; }
    else if (detail::is_key(which, "LR")) { first = "SM"; second = "SR"; }
    else if (detail::is_key(which, "SR")) { first = "LM"; second = "LR"; }
    else if (detail::is_key(which, "LI")) { first = "SM"; second = "SI"; }
    else if (detail::is_key(which, "SI")) { first = "LM"; second = "LI"; }
}

// True when the records hold a real iteration in progress whose partition
// and sizes fit the arguments of a resuming call, so that the call stays
// inside the caller's arrays.
bool resumable(int N, int NCV, int LWORKL) {
    const auto& u = ARPACK_VARS_NAUPD;
    const auto& t = ARPACK_VARS_NAUP2;
    const auto& a = ARPACK_VARS_NAITR;
    if (N <= 0 || NCV < 3 || NCV > N) return false;
    const long ncv = NCV;
    if (u.IH != 1 || u.LDH != NCV || u.LDQ != NCV) return false;
    if (u.RITZR != u.IH + ncv * ncv || u.RITZI != u.RITZR + ncv || u.BOUNDS != u.RITZI + ncv ||
        u.IQ != u.BOUNDS + ncv || u.IW != u.IQ + ncv * ncv || u.NEXT != u.IW + ncv * ncv + 3 * ncv ||
        u.NEXT - 1 > LWORKL)
        return false;
    if (t.KPLUSP != NCV || u.NEV0 < 1 || u.NP < 1 || u.NEV0 + u.NP != NCV) return false;

    // Where the next call goes on, and what the factorisation step then needs:
    // the first NEV steps (no flag marks them) or the extension by NP steps.
    if (truth(t.GETV0)) return true;
    if (!truth(t.UPDATE) && (truth(t.USHIFT) || truth(t.CNORM))) return true;
    const int k = truth(t.UPDATE) ? u.NEV0 : 0;
    const int steps = truth(t.UPDATE) ? u.NP : u.NEV0;
    const bool pending = truth(a.STEP3) || truth(a.STEP4) || truth(a.ORTH1) || truth(a.ORTH2) || truth(a.RSTART);
    return pending && a.J >= k + 1 && a.J <= k + steps && a.IPJ == 1 && a.IRJ == 1 + N && a.IVJ == 1 + 2 * N;
}

void report_naup2_status(int info, int np) {
    const std::string head = "     ARPACK dnaup2() info = " + std::to_string(info);
    switch (info) {
    case 1:
        core::out_line(head + ": Maximum number of iterations taken.");
        core::out_line("         All possible eigenvalues of OP has been found. NP returns the number of "
                       "converged Ritz values: NP = " +
                       std::to_string(np) + ".");
        break;
    case 2:
        core::out_line(head + ": No shifts could be applied.");
        break;
    case -8:
        core::out_line(head + ": Error return from LAPACK eigenvalue calculation; this should never happen.");
        break;
    case -9:
        core::out_line(head + ": Starting vector is zero.");
        break;
    case -9999:
        core::out_line(head + ": Could not build an Arnoldi factorization.");
        core::out_line("         Size that was built is returned in NP: NP = " + std::to_string(np) + ".");
        break;
    default:
        core::out_line(head + ": ***** Unknown error code! Contact Tarno developers. *****");
        break;
    }
}

} // namespace

void DNAUP2(int& IDO, std::string_view BMAT, int N, std::string_view WHICH, int& NEV, int& NP, double TOL,
            double* RESID_, int ISHIFT, int& MXITER, double* V_, int LDV, double* H_, int LDH, double* RITZR_,
            double* RITZI_, double* BOUNDS_, double* Q_, int LDQ, double* WORKL_, int* IPNTR_, double* WORKD_,
            int& INFO) {
    auto& s = ARPACK_VARS_NAUP2;
    auto& stat = ARPACK_VARS_STATN;
    const bool general = detail::first_char(BMAT) == 'G';

    if (IDO == 0) {
        s.EPS23 = std::pow(la::lamch('E'), TWO_THIRDS);
        s.NEV0 = NEV;
        s.NP0 = NP;
        s.KPLUSP = NEV + NP;
        s.NCONV = 0;
        s.ITER = 0;
        s.GETV0 = L_TRUE;
        s.UPDATE = L_FALSE;
        s.USHIFT = L_FALSE;
        s.CNORM = L_FALSE;
        if (INFO != 0) {
            s.INITV = L_TRUE;
            INFO = 0;
        } else {
            s.INITV = L_FALSE;
        }
    }

    const int kp = s.KPLUSP;
    dvec RESID{RESID_, N};
    dvec WORKD{WORKD_, 3L * N};
    dmat H{H_, LDH, kp};
    dvec RITZR{RITZR_, kp};
    dvec RITZI{RITZI_, kp};
    dvec BOUNDS{BOUNDS_, kp};
    dvec WORKL{WORKL_, static_cast<long>(kp) * (kp + 3)};
    ivec IPNTR{IPNTR_, 2};

    if (truth(s.GETV0)) goto start_vector;
    if (truth(s.UPDATE)) goto extend;
    if (truth(s.USHIFT)) goto shifts_given;
    if (truth(s.CNORM)) goto residual_norm;
    goto first_factorisation;

start_vector:
    DGETV0(IDO, BMAT, truth(s.INITV), N, 1, V_, LDV, RESID_, s.RNORM, IPNTR_, WORKD_, INFO);
    if (IDO != 99) return;
    if (s.RNORM == 0.0) {
        INFO = -9;
        MXITER = s.ITER;
        IDO = 99;
        return;
    }
    s.GETV0 = L_FALSE;
    IDO = 0;

first_factorisation:
    DNAITR(IDO, BMAT, N, 0, NEV, RESID_, s.RNORM, V_, LDV, H_, LDH, IPNTR_, WORKD_, INFO);
    if (IDO != 99) return;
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
    s.UPDATE = L_TRUE;
    DNAITR(IDO, BMAT, N, NEV, NP, RESID_, s.RNORM, V_, LDV, H_, LDH, IPNTR_, WORKD_, INFO);
    if (IDO != 99) return;
    if (INFO > 0) {
        NP = INFO;
        MXITER = s.ITER;
        INFO = -9999;
        IDO = 99;
        return;
    }
    s.UPDATE = L_FALSE;

    DNEIGH(s.RNORM, kp, H_, LDH, RITZR_, RITZI_, BOUNDS_, Q_, LDQ, WORKL_, s.IERR);
    if (s.IERR != 0) {
        INFO = -8;
        IDO = 99;
        return;
    }

    // Unsorted copies of this pass's Ritz values and bounds.
    la::copy(kp, RITZR.at(1), WORKL.at(kp * kp + 1));
    la::copy(kp, RITZI.at(1), WORKL.at(kp * kp + kp + 1));
    la::copy(kp, BOUNDS.at(1), WORKL.at(kp * kp + 2 * kp + 1));

    // Split into wanted values and shifts, then test the wanted ones.
    NEV = s.NEV0;
    NP = s.NP0;
    s.NUMCNV = s.NEV0;
    DNGETS(ISHIFT, WHICH, NEV, NP, RITZR_, RITZI_, BOUNDS_);
    if (NEV == s.NEV0 + 1) s.NUMCNV = s.NEV0 + 1;

    la::copy(NEV, BOUNDS.at(NP + 1), WORKL.at(2 * NP + 1));
    DNCONV(NEV, RITZR.at(NP + 1), RITZI.at(NP + 1), WORKL.at(2 * NP + 1), TOL, s.NCONV);
    LAST_CONVERGENCE_TEST.REQUESTED = s.NEV0;

    // Shifts with a zero bound would be wasted: keep those values instead.
    s.NPTEMP = NP;
    for (s.J = 1; s.J <= s.NPTEMP; ++s.J) {
        if (BOUNDS(s.J) == 0.0) {
            --NP;
            ++NEV;
        }
    }

    if (s.NCONV >= s.NUMCNV || s.ITER > MXITER || NP == 0) goto exit_sequence;

    if (ISHIFT == 1) {
        // Keep more values as they converge, to speed up the rest.
        s.NEVBEF = NEV;
        NEV = NEV + std::min(s.NCONV, NP / 2);
        if (NEV == 1 && kp >= 6)
            NEV = kp / 2;
        else if (NEV == 1 && kp > 3)
            NEV = 2;
        NP = kp - NEV;
        if (s.NEVBEF < NEV) DNGETS(ISHIFT, WHICH, NEV, NP, RITZR_, RITZI_, BOUNDS_);
        // Keeping a conjugate pair together can leave no shift at all; an
        // extension by zero steps is impossible, so the iteration ends here.
        if (NP == 0) goto exit_sequence;
    }

    if (ISHIFT == 0) {
        s.USHIFT = L_TRUE;
        IDO = 3;
        return;
    }

shifts_given:
    s.USHIFT = L_FALSE;
    if (ISHIFT == 0) {
        la::copy(NP, WORKL.at(1), RITZR.at(1));
        la::copy(NP, WORKL.at(NP + 1), RITZI.at(1));
    }

    DNAPPS(N, NEV, NP, RITZR_, RITZI_, V_, LDV, H_, LDH, RESID_, Q_, LDQ, WORKL_, WORKD_);

    s.CNORM = L_TRUE;
    if (general) {
        ++stat.NBX;
        la::copy(N, RESID.at(1), WORKD.at(N + 1));
        IPNTR(1) = N + 1;
        IPNTR(2) = 1;
        IDO = 2;
        return;
    }
    la::copy(N, RESID.at(1), WORKD.at(1));

residual_norm:
    if (general)
        s.RNORM = std::sqrt(std::fabs(la::dot(N, RESID.at(1), WORKD.at(1))));
    else
        s.RNORM = la::nrm2(N, RESID.at(1));
    s.CNORM = L_FALSE;
    goto pass_start;

exit_sequence:
    H(3, 1) = s.RNORM;
    {
        const char* key_a;
        const char* key_b;
        exit_sort_keys(WHICH, key_a, key_b);
        s.WPRIME[0] = key_a[0];
        s.WPRIME[1] = key_a[1];
        DSORTC(std::string_view(s.WPRIME, 2), true, kp, RITZR_, RITZI_, BOUNDS_);
        s.WPRIME[0] = key_b[0];
        s.WPRIME[1] = key_b[1];
        DSORTC(std::string_view(s.WPRIME, 2), true, kp, RITZR_, RITZI_, BOUNDS_);
    }
    // Order the wanted values by their relative bounds.
    for (s.J = 1; s.J <= s.NEV0; ++s.J) {
        s.TEMP = std::max(s.EPS23, la::lapy2(RITZR(s.J), RITZI(s.J)));
        BOUNDS(s.J) = BOUNDS(s.J) / s.TEMP;
    }
    s.WPRIME[0] = 'L';
    s.WPRIME[1] = 'R';
    DSORTC(std::string_view(s.WPRIME, 2), true, s.NEV0, BOUNDS_, RITZR_, RITZI_);
    for (s.J = 1; s.J <= s.NEV0; ++s.J) {
        s.TEMP = std::max(s.EPS23, la::lapy2(RITZR(s.J), RITZI(s.J)));
        BOUNDS(s.J) = BOUNDS(s.J) * s.TEMP;
    }
    DSORTC(WHICH, true, s.NCONV, RITZR_, RITZI_, BOUNDS_);

    if (s.ITER > MXITER && s.NCONV < s.NUMCNV) INFO = 1;
    if (NP == 0 && s.NCONV < s.NUMCNV) INFO = 2;
    NP = s.NCONV;

    MXITER = s.ITER;
    NEV = s.NUMCNV;
    IDO = 99;
}

void DNAUPD(int& IDO, std::string_view BMAT, int N, std::string_view WHICH, int NEV, double& TOL, double* RESID,
            int NCV, double* V, int LDV, int* IPARAM_, int* IPNTR_, double* WORKD, double* WORKL_, int LWORKL,
            int& INFO) {
    auto& u = ARPACK_VARS_NAUPD;
    auto& stat = ARPACK_VARS_STATN;
    ivec IPARAM{IPARAM_, 11};
    ivec IPNTR{IPNTR_, 14};

    if (IDO == 0) {
        DSTATN();
        int ierr = 0;
        u.ISHIFT = IPARAM(1);
        u.LEVEC = IPARAM(2);
        u.MXITER = IPARAM(3);
        u.NB = IPARAM(4);
        u.IUPD = 1;
        u.MODE = IPARAM(7);

        const long min_workl = 3L * NCV * NCV + 6L * NCV;
        const char bmat = detail::first_char(BMAT);
        if (N <= 0)
            ierr = -1;
        else if (NEV <= 0)
            ierr = -2;
        else if (NCV <= NEV + 1 || NCV > N)
            ierr = -3;
        else if (u.MXITER <= 0)
            ierr = -4;
        else if (!detail::is_which(WHICH))
            ierr = -5;
        else if (bmat != 'I' && bmat != 'G')
            ierr = -6;
        else if (LWORKL < min_workl)
            ierr = -7;
        else if (u.MODE < 1 || u.MODE > 4)
            ierr = -10;
        else if (u.MODE == 1 && bmat == 'G')
            ierr = -11;
        else if (u.ISHIFT < 0 || u.ISHIFT > 1)
            ierr = -12;

        if (ierr != 0) {
            INFO = ierr;
            IDO = 99;
            return;
        }

        if (u.NB <= 0) u.NB = 1;
        if (TOL <= 0.0) TOL = la::lamch('E');

        u.NP = NCV - NEV;
        u.NEV0 = NEV;

        dvec WORKL{WORKL_, LWORKL};
        for (long j = 1; j <= min_workl; ++j) WORKL(j) = 0.0;

        u.LDH = NCV;
        u.LDQ = NCV;
        u.IH = 1;
        u.RITZR = u.IH + u.LDH * NCV;
        u.RITZI = u.RITZR + NCV;
        u.BOUNDS = u.RITZI + NCV;
        u.IQ = u.BOUNDS + NCV;
        u.IW = u.IQ + u.LDQ * NCV;
        u.NEXT = u.IW + NCV * NCV + 3 * NCV;

        IPNTR(4) = u.NEXT;
        IPNTR(5) = u.IH;
        IPNTR(6) = u.RITZR;
        IPNTR(7) = u.RITZI;
        IPNTR(8) = u.BOUNDS;
        IPNTR(14) = u.IW;
    } else if (!resumable(N, NCV, LWORKL)) {
        // Nothing to resume (no iteration started, one that has ended, or
        // one of other sizes): no pointer of the records may be followed.
        INFO = NO_ITERATION_IN_PROGRESS;
        IDO = 99;
        return;
    }

    dvec WORKL{WORKL_, LWORKL};
    DNAUP2(IDO, BMAT, N, WHICH, u.NEV0, u.NP, TOL, RESID, u.ISHIFT, u.MXITER, V, LDV, WORKL.at(u.IH), u.LDH,
           WORKL.at(u.RITZR), WORKL.at(u.RITZI), WORKL.at(u.BOUNDS), WORKL.at(u.IQ), u.LDQ, WORKL.at(u.IW), IPNTR_,
           WORKD, INFO);

    if (INFO != 0) report_naup2_status(INFO, u.NP);
    if (IDO == 3) IPARAM(8) = u.NP;
    if (IDO != 99) return;

    IPARAM(3) = u.MXITER;
    IPARAM(5) = u.NP;
    IPARAM(9) = stat.NOPX;
    IPARAM(10) = stat.NBX;
    IPARAM(11) = stat.NRORTH;

    if (INFO < 0) return;
    if (INFO == 2) INFO = 3;
}

} // namespace arpack
