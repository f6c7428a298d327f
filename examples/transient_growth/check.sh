#!/bin/sh
# The optimal energy gain of plane Poiseuille flow against the published
# values: at Re 1000 the maximum G_max = 196, reached by streamwise-
# independent perturbations (streamwise wavenumber 0) of spanwise wavenumber
# 2.04 at the horizon t = 76 (Reddy and Henningson 1993); at Re 5000 4897 at
# spanwise wavenumber 2.044 and t = 379 = 0.0758 Re (Butler and Farrell
# 1992). The gain is the ratio of kinetic energies E(tau) / E(0), the
# eigenvalue that TG writes to tg_field01_eigenvalues.dat. The Reynolds number
# (RKV), the horizon (TG -Nsteps times DT) and the spanwise wavenumber (PERT)
# are read from the case. Where they are those of a published value, checks
# this run's gain within 0.5 of it (the digits published); elsewhere says
# that there is none to compare with. Where the horizon and wavenumber are
# those of the published maximum for the run's Re (t = 0.0758 Re, within
# 0.001 Re, and 2.044, within 0.01), then checks, in scratch copies of this
# folder run with the program in TARNO (default ../../build/tarno), that the
# gain is smaller 0.01 Re time units before and after and at spanwise
# wavenumbers 0.25 below and above: the maximum lies where it was published.
# Any gain far above the largest this flow reaches (1.96e-4 Re^2 at large Re,
# from the two published values) is refused: it asks for a smaller DT.
cd "$(dirname "$0")"
# How the program reads tarno.cfg and run.mac, in awk: examples/case_reader.awk,
# which the checks of fourier, pipe, floquet and transient_growth share.
case_awk=$(cat ../case_reader.awk) ||
    { echo "FAIL: ../case_reader.awk not found (copy it beside this example's folder)"; exit 1; }
TARNO=${TARNO:-$(pwd)/../../build/tarno}
# The real part of the first eigenvalue.
gain() {
    if [ -f "$1" ]; then awk 'NR == 2 { print $2; found = 1 } END { if (!found) print "missing" }' "$1"
    else echo missing; fi
}
# What the case asks for: Re, DT, the steps of TG, the wavenumber, the file
# of the gain, the steps of 0.01 Re, the published gain that belongs to it
# ("none" where none does), whether it is at the published maximum, and the
# mesh file.
set -- $(awk "$case_awk"'
    function abs(x) { return x < 0 ? -x : x }
    BEGIN {
        case_read("tarno.cfg", "run.mac")
        if (CASE_ERR != "" || CASE_BETA == "" || !("tg" in CASE_NSTEPS) || CASE_DT == "") { print "unreadable"; exit }
        re = CASE_RKV; dt = CASE_DT; n = CASE_NSTEPS["tg"]; b = CASE_BETA; tau = n * dt
        p = CASE_PREFIX["tg"]; if (p == "") p = "tg_"
        # Published: Re, horizon, spanwise wavenumber, gain.
        np = split("1000 76 2.04 196 5000 379 2.044 4897", pub, " "); match_g = "none"
        for (i = 1; i < np; i += 4)
            if (abs(re - pub[i]) <= 1e-9 * pub[i] && abs(tau - pub[i + 1]) <= 0.001 * pub[i] && abs(b - pub[i + 2]) <= 0.01)
                match_g = pub[i + 3]
        at_max = abs(tau - 0.0758 * re) <= 0.001 * re && abs(b - 2.044) <= 0.01
        printf "%.17g %.17g %d %.17g %sfield01_eigenvalues.dat %d %s %d %s\n", re, dt, n, b, p, int(0.01 * re / dt + 0.5), match_g, at_max, CASE_MESH
    }')
if [ "$1" = unreadable ] || [ $# -ne 9 ]; then echo "cannot read Re, DT, PERT and TG -Nsteps from tarno.cfg and run.mac"; echo "FAIL"; exit 1; fi
re=$1 dt=$2 steps=$3 beta=$4 eig=$5 dn=$6 published=$7 at_max=$8 mesh=$9
g=$(gain "$eig")
if [ "$g" = missing ]; then echo "no gain in $eig"; echo "FAIL"; exit 1; fi
status=0
awk -v g="$g" -v dt="$dt" -v n="$steps" -v b="$beta" -v re="$re" -v pub="$published" 'BEGIN {
    tau = n * dt; bound = 10 * (1 + 1.96e-4 * re * re)
    printf "optimal energy gain at Re %g over tau = %g at spanwise wavenumber %g: G = %.7g\n", re, tau, b, g
    if (!(g == g + 0) || !(g <= bound)) {
        printf "the gain is far above the largest this flow reaches (about 1.96e-4 Re^2 = %.4g): take a smaller DT\n", bound / 10 - 1
        exit 1
    }
    if (pub == "none") {
        printf "no published value for Re %g, tau %g and spanwise wavenumber %g (published: 196 at Re 1000, tau 76,\n", re, tau, b
        print "wavenumber 2.04; 4897 at Re 5000, tau 379, wavenumber 2.044): the gain is not compared"
    } else {
        printf "published %s: difference %.3g\n", pub, g - pub
        if (g < pub - 0.5 || g > pub + 0.5) { printf "the gain differs from %s by more than 0.5\n", pub; exit 1 }
    }
}' || status=1
if [ "$at_max" != 1 ]; then
    awk -v re="$re" -v tau="$(awk -v n="$steps" -v dt="$dt" 'BEGIN { print n * dt }')" -v b="$beta" 'BEGIN {
        printf "tau = %g and wavenumber %g are not the published maximum for Re %g (tau = 0.0758 Re = %g, wavenumber 2.044):\n", tau, b, re, 0.0758 * re
        print "the runs around the maximum are left out" }'
    [ $status -eq 0 ] && echo "PASS" || echo "FAIL"
    exit $status
fi
if [ ! -x "$TARNO" ]; then echo "no program at $TARNO: the runs around the maximum are left out"; echo "FAIL"; exit 1; fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for variant in "$((steps - dn)) $beta" "$((steps + dn)) $beta" \
               "$steps $(awk -v b="$beta" 'BEGIN { print b - 0.25 }')" "$steps $(awk -v b="$beta" 'BEGIN { print b + 0.25 }')"; do
    set -- $variant
    work="$scratch/run_$1_$2"
    mkdir "$work"
    cp tarno.cfg "$mesh" "$work/"
    # run.mac with the steps of TG and the wavenumber of PERT replaced.
    awk "$case_awk"'
        function quoted(s) { return s ~ /[ ,()]/ || s == "" ? "\047" s "\047" : s }
        { n = case_items($0, it); k = tolower(it[1]) }
        n && k == "pert" { line = it[1] " " b; for (i = 3; i <= n; i++) line = line " " quoted(it[i]); print line; next }
        n && k == "tg" {
            line = it[1]; given = 0
            for (i = 2; i <= n; i++) {
                line = line " " quoted(it[i])
                if (tolower(substr(it[i], 1, 3)) == "-ns" && i < n) { line = line " " steps; i++; given = 1 }
            }
            print line (given ? "" : " -Nsteps " steps); next
        }
        { print }' b="$2" steps="$1" run.mac > "$work/run.mac"
    (cd "$work" && echo "macro run.mac" | "$TARNO" > run.log 2>&1)
    gn=$(gain "$work/$eig")
    awk -v g="$g" -v gn="$gn" -v dt="$dt" -v n="$1" -v b="$2" 'BEGIN {
        if (gn == "missing") { printf "tau = %g, spanwise wavenumber %s: no gain written\n", n * dt, b; exit 1 }
        printf "tau = %g, spanwise wavenumber %s: G = %.7g (%s)\n", n * dt, b, gn, gn < g ? "smaller" : "not smaller"
        exit !(gn < g)
    }' || status=1
done
[ $status -eq 0 ] && echo "PASS" || echo "FAIL"
exit $status
