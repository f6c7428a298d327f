#!/bin/sh
# Compares the pipe flow with the exact Hagen-Poiseuille solution u = 1 - r^2
# (G = 0.4, RKV = 10, R = 1, L = 2): the sampled profile, the flow rate
# pi G RKV R^4 / 8 = pi/2, the viscous force on the wall G pi R^2 L = 0.8 pi,
# and, with the wall turning at omega = 1, the solid-body swirl w = omega r
# with the pressure rise omega^2 R^2 / 2 = 0.5 from the axis to the wall.
# Every value within 1e-8 (relative to the exact one where it is not 0).
cd "$(dirname "$0")"
awk 'function abs(x) { return x < 0 ? -x : x }
     function check(what, got, want, scale) {
        d = abs(got - want) / scale
        printf "%-44s %.12g (exact %.12g, difference %.2g)\n", what, got, want, d
        if (!(d <= 1e-8)) bad = 1
     }
     FILENAME == "profile.dat" && FNR > 1 { n++; check("u at r = " $3, $4, 1 - $3 * $3, 1); if (abs($5) > 1e-8) bad = 1 }
     FILENAME == "flowrate.dat" && FNR == 2 { check("flow rate through the pipe", $5, 3.14159265358979 / 2, 1.5707963) }
     FILENAME == "forces.dat" && FNR == 2 { check("viscous axial force on the wall", $3, 0.8 * 3.14159265358979, 2.513) }
     FILENAME == "integral.dat" && FNR == 2 { check("integral of (u - (1 - r^2))^2", $2, 0, 1) }
     FILENAME == "swirl.dat" && FNR == 2 { p0 = $NF }
     FILENAME == "swirl.dat" && FNR == 3 { check("pressure rise from axis to wall, swirl", $NF - p0, 0.5, 0.5) }
     FILENAME == "flowrate_swirl.dat" && FNR == 2 { check("flow rate, swirl", $5, 3.14159265358979 / 2, 1.5707963) }
     FILENAME == "swirl_error.dat" && FNR == 2 { check("integral of (w - omega r)^2, swirl", $2, 0, 1) }
     FILENAME == "swirl_error.dat" && FNR == 3 { check("integral of (u - (1 - r^2))^2, swirl", $2, 0, 1) }
     END {
        if (n != 5) { printf "profile.dat holds %d samples, expected 5\n", n; bad = 1 }
        if (bad) { print "FAIL"; exit 1 }
        print "PASS"
     }' profile.dat flowrate.dat forces.dat integral.dat swirl.dat flowrate_swirl.dat swirl_error.dat
