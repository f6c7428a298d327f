#!/bin/sh
# The optimal energy gain of plane Poiseuille flow at Re 1000 against the
# published maximum G_max = 196, reached by streamwise-independent
# perturbations (streamwise wavenumber 0) of spanwise wavenumber 2.04 at the
# horizon t = 76 (Reddy and Henningson 1993; Butler and Farrell 1992 give
# 2.044 and t = 0.0758 Re). The gain is the ratio of kinetic energies
# E(tau) / E(0), the eigenvalue that TG writes to tg_field01_eigenvalues.dat.
# Checks this run's gain within 0.5 of 196 (the three digits published) at a
# horizon within 1 of 76, then, in scratch copies of this folder run with the
# program in TARNO (default ../../build/tarno), that the gain is smaller 10
# time units before and after and at spanwise wavenumbers 0.25 below and
# above: the maximum lies where it was published.
cd "$(dirname "$0")"
TARNO=${TARNO:-$(pwd)/../../build/tarno}
# The real part of the first eigenvalue.
gain() {
    if [ -f "$1" ]; then awk 'NR == 2 { print $2; found = 1 } END { if (!found) print "missing" }' "$1"
    else echo missing; fi
}
dt=$(awk '$1 == "gvar_dt" { print $2 }' tarno.cfg)
steps=$(awk '{ for (i = 1; i < NF; i++) if ($i == "-Nsteps") n = $(i + 1) } END { print n }' run.mac)
beta=$(awk 'tolower($1) == "pert" { print $2 }' run.mac)
g=$(gain tg_field01_eigenvalues.dat)
if [ "$g" = missing ]; then echo "no gain in tg_field01_eigenvalues.dat"; echo "FAIL"; exit 1; fi
status=0
awk -v g="$g" -v dt="$dt" -v n="$steps" -v b="$beta" 'BEGIN {
    tau = n * dt
    printf "optimal energy gain over tau = %g at spanwise wavenumber %s: G = %.7g (published 196)\n", tau, b, g
    if (tau < 75 || tau > 77) { print "the horizon is not the published 76"; exit 1 }
    if (g < 195.5 || g > 196.5) { print "the gain differs from 196 by more than 0.5"; exit 1 }
}' || status=1
if [ ! -x "$TARNO" ]; then echo "no program at $TARNO: the runs around the maximum are left out"; echo "FAIL"; exit 1; fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dn=$(awk -v dt="$dt" 'BEGIN { printf "%d", 10 / dt + 0.5 }')
for variant in "$((steps - dn)) $beta" "$((steps + dn)) $beta" \
               "$steps $(awk -v b="$beta" 'BEGIN { print b - 0.25 }')" "$steps $(awk -v b="$beta" 'BEGIN { print b + 0.25 }')"; do
    set -- $variant
    work="$scratch/run_$1_$2"
    mkdir "$work"
    cp channel.msh tarno.cfg "$work/"
    sed -e "s/-Nsteps $steps/-Nsteps $1/" -e "s/^\([Pp][Ee][Rr][Tt]\) $beta\$/\1 $2/" run.mac > "$work/run.mac"
    (cd "$work" && echo "macro run.mac" | "$TARNO" > run.log 2>&1)
    gn=$(gain "$work/tg_field01_eigenvalues.dat")
    awk -v g="$g" -v gn="$gn" -v dt="$dt" -v n="$1" -v b="$2" 'BEGIN {
        if (gn == "missing") { printf "tau = %g, spanwise wavenumber %s: no gain written\n", n * dt, b; exit 1 }
        printf "tau = %g, spanwise wavenumber %s: G = %.7g (%s)\n", n * dt, b, gn, gn < g ? "smaller" : "not smaller"
        exit !(gn < g)
    }' || status=1
done
[ $status -eq 0 ] && echo "PASS" || echo "FAIL"
exit $status
