#!/bin/sh
# The onset of Rayleigh-Benard convection between rigid plates: the critical
# Rayleigh number 1707.762 at the wavenumber 3.117 (Reid and Harris 1958;
# Chandrasekhar 1961). The growth rate sigma of the roll at each Rayleigh
# number is half the slope of ln(energy) over the last second; the onset is
# where sigma = 0 between the two runs (linear interpolation). Passes when it
# lies within 0.01 % of 1707.762 and the rates bracket it.
cd "$(dirname "$0")"
rate() {
    awk 'FNR == 1 { next } { t[FNR] = $1; e[FNR] = $2; n = FNR }
         END { if (n < 10 || e[n] <= 0 || e[n - 5] <= 0) { print "none"; exit }
               printf "%.9f\n", log(e[n] / e[n - 5]) / (t[n] - t[n - 5]) / 2 }' "$1"
}
s1=$(rate l2_ra1700.dat)
s2=$(rate l2_ra1716.dat)
awk -v s1="$s1" -v s2="$s2" 'BEGIN {
    printf "growth rate at Ra 1700: %s, at Ra 1716: %s (thermal diffusion times)\n", s1, s2
    if (s1 == "none" || s2 == "none" || !(s1 < 0 && s2 > 0)) { print "the rates do not bracket the onset"; print "FAIL"; exit 1 }
    rc = 1700 + 16 * (-s1) / (s2 - s1)
    d = (rc - 1707.762) / 1707.762
    printf "critical Rayleigh number %.3f (published 1707.762, relative difference %.2g)\n", rc, d < 0 ? -d : d
    if (d > 1e-4 || d < -1e-4) { print "FAIL"; exit 1 }
    print "PASS"
}'
