#!/bin/sh
# Floquet multipliers of perturbations of spanwise wavenumber beta = 1 about
# walls and fluid sliding together at U(t) = U0 (1 - cos(2 pi t / T)), U0 =
# 0.5, T = 1.25, in the channel [0, 2 pi] x [-1, 1] at nu = 1/10. Seen from
# the walls the fluid is at rest: every perturbation is a decaying Stokes
# mode of the channel, carried along x by U. The least damped is the Squire
# mode u = cos(pi y / 2) cos(z) (no x dependence, so U plays no part): over
# one period mu1 = exp(-nu (beta^2 + pi^2/4) T). Next come the two modes of
# streamwise wavenumber alpha = 1, decaying at nu (alpha^2 + beta^2 + pi^2/4)
# and carried a distance int_0^T U dt = U0 T: a complex pair of modulus
# exp(-nu (alpha^2 + beta^2 + pi^2/4) T) and argument +-alpha U0 T. The pair
# sees the base flow of the whole period: a reconstruction of another
# period or phase (a wrong RECONLOAD -t, a step count times dt that is not
# T, a frozen base) moves its argument. Checks the leading multiplier and
# the pair's modulus to a relative 5e-6 and its argument to 5e-6 (they agree
# to about 1e-6: the order-1 first step of each block of LSA's steps
# leaves an error of the order of dt^2).
cd "$(dirname "$0")"
awk 'function abs(x) { return x < 0 ? -x : x }
     FNR == 1 { next }
     { n++; re[n] = $2; im[n] = $3 }
     END {
        pi = atan2(0, -1); nu = 0.1; T = 1.25; beta = 1; alpha = 1; u0 = 0.5; tol = 5e-6
        want1 = exp(-nu * (beta ^ 2 + pi ^ 2 / 4) * T)
        want2 = exp(-nu * (alpha ^ 2 + beta ^ 2 + pi ^ 2 / 4) * T)
        arg2 = alpha * u0 * T
        if (n < 3) { print "fewer than 3 eigenvalues in lsa_field01_eigenvalues.dat"; print "FAIL"; exit 1 }
        got1 = sqrt(re[1] ^ 2 + im[1] ^ 2)
        got2 = sqrt(re[2] ^ 2 + im[2] ^ 2); got3 = sqrt(re[3] ^ 2 + im[3] ^ 2)
        a2 = abs(atan2(im[2], re[2])); a3 = abs(atan2(im[3], re[3]))
        printf "leading multiplier  %.8f %+.8f i (exact %.8f, relative difference %.2g)\n", re[1], im[1], want1, abs(got1 / want1 - 1)
        printf "second pair modulus %.8f and %.8f (exact %.8f, relative difference %.2g)\n", got2, got3, want2, abs(got2 / want2 - 1)
        printf "second pair |arg|   %.8f and %.8f (exact alpha U0 T = %.8f, difference %.2g)\n", a2, a3, arg2, abs(a2 - arg2)
        ok = abs(im[1]) <= tol * got1 && abs(got1 / want1 - 1) <= tol && abs(got2 / want2 - 1) <= tol &&
             abs(got3 / want2 - 1) <= tol && abs(a2 - arg2) <= tol && abs(a3 - arg2) <= tol && im[2] * im[3] < 0
        if (ok) print "PASS"; else { print "FAIL"; exit 1 }
     }' lsa_field01_eigenvalues.dat
