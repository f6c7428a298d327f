#!/bin/sh
# Compares the sampled velocity with the exact plane Poiseuille profile
# u = 1 - y^2, v = 0: every value within 1e-8.
cd "$(dirname "$0")"
awk 'FNR > 1 {
        n++; du = $4 - (1 - $3 * $3); dv = $5
        if (du < 0) du = -du; if (dv < 0) dv = -dv
        if (du > worst) worst = du; if (dv > worst) worst = dv
     }
     END {
        if (n != 9) { printf "profile.dat holds %d samples, expected 9\n", n; print "FAIL"; exit 1 }
        printf "largest difference from u = 1 - y^2, v = 0: %.3g\n", worst
        if (worst > 1e-8) { print "FAIL"; exit 1 }
        print "PASS"
     }' profile.dat
