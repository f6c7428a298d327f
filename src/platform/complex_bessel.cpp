// J0 and J1 of a complex argument on the ray arg z = 3 pi/4: power series in
// extended precision near the origin, the Hankel expansion beyond.
#include "platform/complex_bessel.hpp"

#include <cmath>
#include <complex>

namespace complex_bessel {

namespace {

using lcplx = std::complex<long double>;

constexpr long double PI_L = 3.141592653589793238462643383279502884L;
constexpr long double HALF_SQRT2_L = 0.707106781186547524400844362104849039L;
// A term below this fraction of the sum no longer changes it.
constexpr long double TERM_TOLERANCE = 1e-22L;
constexpr int MAX_TERMS = 400;

// J0(z) and, with n = 2, J1(z) from
//   J0(z) = sum_k w^k / (k!)^2,   J1(z) = (z/2) sum_k w^k / (k! (k+1)!),
// w = -z^2/4.  The sums run past the largest term (k near sqrt|w|) until the
// terms are negligible.
void power_series(const lcplx& z, int n, lcplx out[2]) {
    const lcplx w = -(z * z) / 4.0L;
    const long double peak = std::sqrt(std::abs(w));
    lcplx term0 = 1.0L, sum0 = 1.0L, term1 = 1.0L, sum1 = 1.0L;
    for (int k = 1; k <= MAX_TERMS; ++k) {
        const long double kk = static_cast<long double>(k);
        term0 = term0 * w / (kk * kk);
        sum0 += term0;
        if (n == 2) {
            term1 = term1 * w / (kk * (kk + 1.0L));
            sum1 += term1;
        }
        const bool done0 = std::abs(term0) <= TERM_TOLERANCE * std::abs(sum0);
        const bool done1 = n == 1 || std::abs(term1) <= TERM_TOLERANCE * std::abs(sum1);
        if (kk > peak && done0 && done1) break;
    }
    out[0] = sum0;
    out[1] = (z / 2.0L) * sum1;
}

// J_nu(z) exp(-Im z) for Im z > 0 and large |z| (nu = 0, 1):
//   J_nu = (H1 + H2)/2,  H1,2 ~ sqrt(2/(pi z)) e^(+-i w) (P +- i Q),
//   w = z - nu pi/2 - pi/4,  P = sum_k (-1)^k a_2k / z^2k,
//   Q = sum_k (-1)^k a_(2k+1) / z^(2k+1),
//   a_k = (4nu^2 - 1)(4nu^2 - 9)...(4nu^2 - (2k-1)^2) / (k! 8^k).
// With z = x + i y: e^(-i w) e^(-y) = e^(-i x) e^(i phi) and
// e^(i w) e^(-y) = e^(i x) e^(-i phi) e^(-2y), phi = nu pi/2 + pi/4, so no
// factor of size e^y is ever formed.  The series is summed until its terms
// are negligible or stop decreasing.
void hankel_scaled(long double x, long double y, int n, lcplx out[2]) {
    const lcplx z(x, y);
    const lcplx zinv = 1.0L / z;
    const lcplx prefactor = std::sqrt(2.0L / (PI_L * z)) / 2.0L;
    const lcplx e_minus(std::cos(x), -std::sin(x));                    // e^(-i x)
    const lcplx e_plus = lcplx(std::cos(x), std::sin(x)) * std::exp(-2.0L * y);   // e^(i x) e^(-2y)
    for (int nu = 0; nu < n; ++nu) {
        const long double mu = 4.0L * nu * nu;
        lcplx u = 1.0L, p = 1.0L, q = 0.0L;
        long double last = 1.0L;
        for (int k = 1; k <= MAX_TERMS; ++k) {
            const long double odd = 2.0L * k - 1.0L;
            const lcplx next = u * ((mu - odd * odd) / (8.0L * k)) * zinv;
            const long double size = std::abs(next);
            if (size > last) break;   // past the smallest term
            u = next;
            last = size;
            const long double sign = ((k / 2) % 2 == 0) ? 1.0L : -1.0L;
            if (k % 2 == 0)
                p += sign * u;
            else
                q += sign * u;
            if (size <= TERM_TOLERANCE * std::abs(p)) break;
        }
        const lcplx i_unit(0.0L, 1.0L);
        // e^(i phi): phi = pi/4 for J0, 3 pi/4 for J1.
        const lcplx e_phi = nu == 0 ? lcplx(HALF_SQRT2_L, HALF_SQRT2_L) : lcplx(-HALF_SQRT2_L, HALF_SQRT2_L);
        out[nu] = prefactor * (e_plus * std::conj(e_phi) * (p + i_unit * q) + e_minus * e_phi * (p - i_unit * q));
    }
}

} // namespace

void ZBESJ(double ZR, double ZI, double FNU, int KODE, int N, double* CYR, double* CYI, int& NZ, int& IERR) {
    NZ = 0;
    IERR = 0;
    if (FNU != 0.0 || (KODE != 1 && KODE != 2) || (N != 1 && N != 2)) {
        IERR = 1;
        return;
    }
    if (!std::isfinite(ZR) || !std::isfinite(ZI)) {
        IERR = 4;
        return;
    }
    if (ZR == 0.0 && ZI == 0.0) {
        CYR[0] = 1.0;
        CYI[0] = 0.0;
        if (N == 2) {
            CYR[1] = 0.0;
            CYI[1] = 0.0;
        }
        return;
    }
    if (!(ZI > 0.0 && ZR == -ZI)) {
        IERR = 4;
        return;
    }
    if (KODE == 1 && ZI > KODE1_IM_LIMIT) {
        IERR = 2;
        return;
    }
    const long double x = ZR, y = ZI;
    const long double modulus = std::hypot(x, y);
    lcplx values[2];
    if (modulus <= SERIES_LIMIT) {
        power_series(lcplx(x, y), N, values);
        if (KODE == 2) {
            const long double scale = std::exp(-y);
            for (int m = 0; m < N; ++m) values[m] *= scale;
        }
    } else {
        hankel_scaled(x, y, N, values);
        if (KODE == 1) {
            const long double scale = std::exp(y);
            for (int m = 0; m < N; ++m) values[m] *= scale;
        }
    }
    for (int m = 0; m < N; ++m) {
        CYR[m] = static_cast<double>(values[m].real());
        CYI[m] = static_cast<double>(values[m].imag());
    }
}

} // namespace complex_bessel
