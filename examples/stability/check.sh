#!/bin/sh
# The leading eigenvalue against the published phase speed of the unstable
# Tollmien-Schlichting wave of plane Poiseuille flow at Re 7500, streamwise
# wavenumber 1: c = 0.24989154 + 0.00223497 i. A multiplier mu of the map
# over time T = Nsteps dt gives growth rate Im c = ln|mu| / T and phase
# speed Re c = |arg mu| / T. Checks Im c within 2e-5 and Re c within 0.5 %.
cd "$(dirname "$0")"
T=$(awk '/^gvar_dt/ { dt = $2 } END { print dt }' tarno.cfg)
N=$(awk '{ for (i = 1; i < NF; i++) if ($i == "-Nsteps") n = $(i + 1) } END { print n }' run.mac)
awk -v T="$T" -v N="$N" 'NR == 2 {
    t = T * N; mu = sqrt($2 * $2 + $3 * $3); arg = atan2($3, $2); if (arg < 0) arg = -arg
    ci = log(mu) / t; cr = arg / t
    printf "leading multiplier %.8f %+.8f i over t = %g: c = %.6f %+.6f i (published 0.249892 +0.002235 i)\n", $2, $3, t, cr, ci
    ok = (ci - 0.00223497) ^ 2 < (2e-5) ^ 2 && (cr - 0.24989154) ^ 2 < (0.005 * 0.24989154) ^ 2
    found = 1
}
END { if (!found) print "no eigenvalue in lsa_field01_eigenvalues.dat"; if (found && ok) print "PASS"; else { print "FAIL"; exit 1 } }' lsa_field01_eigenvalues.dat
