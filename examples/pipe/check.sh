#!/bin/sh
# Compares the pipe flow with the exact Hagen-Poiseuille solution
# u = G RKV (R^2 - r^2) / 4 (G = 0.4, RKV = 10, R = 1, L = 2: u = 1 - r^2):
# the sampled profile, the flow rate pi G RKV R^4 / 8 (pi/2), the viscous
# force on the wall G pi R^2 L (0.8 pi), and, with the wall turning at
# omega (1), the solid-body swirl w = omega r with the pressure rise
# omega^2 r^2 / 2 from the axis (0.5 at the wall). Each integral of run.mac
# (INT -u) is compared with the same integrand integrated over the exact
# flow (0 for the squared errors of the example). G (PGRAD), RKV, the swirl
# of the wall (its btag, with the user variables), R and L (the mesh) are
# read from the case. Every value within 1e-8 (relative to the exact one
# where it is not 0).
cd "$(dirname "$0")"
# How the program reads tarno.cfg and run.mac, in awk: examples/case_reader.awk,
# which the checks of fourier, pipe, floquet and transient_growth share.
case_awk=$(cat ../case_reader.awk) ||
    { echo "FAIL: ../case_reader.awk not found (copy it beside this example's folder)"; exit 1; }
awk "$case_awk"'
     function abs(x) { return x < 0 ? -x : x }
     function check(what, got, want, scale) {
        d = abs(got - want) / scale
        printf "%-44s %.12g (exact %.12g, difference %.2g)\n", what, got, want, d
        if (!(d <= 1e-8)) bad = 1
     }
     # The integral over the pipe (2 pi r dr dx) of an integrand of INT at the
     # exact flow, with or without the swirl: three-point Gauss rule on 40 x
     # 10 panels.
     function exact_integral(f, swirl,    i, j, a, b, xa, ya, hx, hy, s) {
        hx = (CASE_XMAX - CASE_XMIN) / 10; hy = r_wall / 40; s = 0
        for (i = 0; i < 10; i++) for (a = 1; a <= 3; a++)
            for (j = 0; j < 40; j++) for (b = 1; b <= 3; b++) {
                EV_X = CASE_XMIN + (i + gx[a]) * hx; EV_Y = (j + gx[b]) * hy
                EV_U = c * (r_wall ^ 2 - EV_Y ^ 2); EV_V = 0; EV_W = swirl ? omega * EV_Y : 0
                s += gw[a] * gw[b] * hx * hy * 2 * pi * EV_Y * ev(f)
            }
        return s
     }
     BEGIN {
        case_read("tarno.cfg", "run.mac"); case_mesh(CASE_MESH)
        pi = atan2(0, -1); g = CASE_PGRAD_X; r_wall = CASE_YMAX; len = CASE_XMAX - CASE_XMIN
        c = g * CASE_RKV / 4
        # The swirl: the wall speed of the first wall (velocity code 1) at r = R.
        EV_X = (CASE_XMIN + CASE_XMAX) / 2; EV_Y = r_wall; EV_T = 0
        omega = CASE_WALL == "" || CASE_BT_W[CASE_WALL] == "" ? 0 : ev(CASE_BT_W[CASE_WALL]) / r_wall
        gx[1] = 0.5 - sqrt(0.15); gx[2] = 0.5; gx[3] = 0.5 + sqrt(0.15); gw[1] = gw[3] = 5 / 18; gw[2] = 8 / 18
        if (CASE_ERR != "") { print "cannot read the case: " CASE_ERR; print "FAIL"; exit 1 }
        printf "G = %.10g, RKV = %.10g, R = %.10g, L = %.10g, wall swirl omega = %.10g\n", g, CASE_RKV, r_wall, len, omega
        umax = c * r_wall ^ 2; q = pi * g * CASE_RKV * r_wall ^ 4 / 8; force = g * pi * r_wall ^ 2 * len
     }
     FILENAME == "profile.dat" && FNR > 1 {
        n++; check("u at r = " $3, $4, c * (r_wall ^ 2 - $3 * $3), umax); if (abs($5) > 1e-8 * umax) bad = 1
     }
     FILENAME == "flowrate.dat" && FNR == 2 { check("flow rate through the pipe", $5, q, q) }
     FILENAME == "forces.dat" && FNR == 2 { check("viscous axial force on the wall", $3, force, force) }
     FILENAME == "swirl.dat" && FNR == 2 { p0 = $NF; r0 = $3 }
     FILENAME == "swirl.dat" && FNR == 3 {
        want = omega ^ 2 * ($3 ^ 2 - r0 ^ 2) / 2
        check(sprintf("pressure rise from r = %g to %g, swirl", r0, $3), $NF - p0, want, want > 0 ? want : 1)
     }
     FILENAME == "flowrate_swirl.dat" && FNR == 2 { check("flow rate, swirl", $5, q, q) }
     (FILENAME == "integral.dat" || FILENAME == "swirl_error.dat") && FNR > 1 {
        j = FNR - 1
        if (j > CASE_INTS[FILENAME]) { printf "%s holds more integrals than run.mac writes\n", FILENAME; bad = 1; next }
        want = exact_integral(CASE_INT[FILENAME, j], CASE_INT_WVEL[FILENAME, j])
        check("integral of " CASE_INT[FILENAME, j] (CASE_INT_WVEL[FILENAME, j] ? ", swirl" : ""), $2, want, abs(want) > 1 ? abs(want) : 1)
     }
     END {
        if (CASE_ERR != "") { print "cannot read the case: " CASE_ERR; bad = 1 }
        if (n != 5) { printf "profile.dat holds %d samples, expected 5\n", n; bad = 1 }
        if (bad) { print "FAIL"; exit 1 }
        print "PASS"
     }' profile.dat flowrate.dat forces.dat integral.dat swirl.dat flowrate_swirl.dat swirl_error.dat
