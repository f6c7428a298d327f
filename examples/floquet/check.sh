#!/bin/sh
# Floquet multipliers of perturbations of spanwise wavenumber beta about
# walls and fluid sliding together at U(t) (here U0 (1 - cos(2 pi t / T)),
# U0 = 0.5, T = 1.25, beta = 1) in the x-periodic channel of half-height h
# (1) and length L (2 pi) at nu = 1/RKV (1/10). Seen from the walls the
# fluid is at rest: every perturbation is a decaying Stokes mode of the
# channel, carried along x by U. The least damped is the Squire mode
# u = cos(pi y / 2h) cos(beta z) (no x dependence, so U plays no part): over
# one period mu1 = exp(-nu (beta^2 + pi^2/4h^2) T). Next come the two modes
# of the lowest streamwise wavenumber alpha = 2 pi / L, decaying at
# nu (alpha^2 + beta^2 + pi^2/4h^2) and carried a distance int_0^T U dt
# (U0 T here): a complex pair of modulus exp(-nu (alpha^2 + beta^2 +
# pi^2/4h^2) T) and argument +-alpha int_0^T U dt. The pair sees the base
# flow of the whole period: a reconstruction of another period or phase (a
# RECONLOAD -t that is not a period of U, a step count times dt that is not
# T, a frozen base) moves its argument, and is refused. RKV, DT, beta (PERT),
# T (RECONLOAD -t), the steps of LSA, U(t) (the wall's btag with the user
# variables) and the channel (the mesh) are read from the case. Checks the
# leading multiplier and the pair's modulus to a relative 5e-6 and its
# argument to 5e-6 (they agree to about 1e-6: the order-1 first step of each
# block of LSA's steps leaves a relative error of about 0.65 (nu k^2 dt)^2, k
# the mode's wavenumber, so where 2.5 (nu k^2 dt)^2 is larger, at a larger
# beta, DT or nu, the moduli are checked to that; the argument's error falls
# as dt^3, 2.0e-5, 2.5e-6 and 3.1e-7 at T/100, T/200 and T/400, about
# 0.13 arg (2 pi dt / T)^3, so where 0.5 arg (2 pi dt / T)^3 is larger the
# argument is checked to that).
cd "$(dirname "$0")"
# How the program reads tarno.cfg and run.mac, in awk: examples/case_reader.awk,
# which the checks of fourier, pipe, floquet and transient_growth share.
case_awk=$(cat ../case_reader.awk) ||
    { echo "FAIL: ../case_reader.awk not found (copy it beside this example's folder)"; exit 1; }
eig=$(awk "$case_awk"'BEGIN { case_read("tarno.cfg", "run.mac"); p = CASE_PREFIX["lsa"]
                              print (p == "" ? "lsa_" : p) "field01_eigenvalues.dat" }')
awk "$case_awk"'
     function abs(x) { return x < 0 ? -x : x }
     function wall(t) { EV_T = t; return ev(CASE_BT_U[CASE_WALL]) }
     function frame(t) { EV_T = t; return ev(CASE_MOVREF) }
     BEGIN {
        case_read("tarno.cfg", "run.mac"); case_mesh(CASE_MESH)
        pi = atan2(0, -1); tol = 5e-6
        nu = 1 / CASE_RKV; beta = CASE_BETA; T = CASE_RECON_T; dt = CASE_DT
        alpha = 2 * pi / (CASE_XMAX - CASE_XMIN); h = (CASE_YMAX - CASE_YMIN) / 2
        EV_X = CASE_XMIN; EV_Y = CASE_YMAX
        why = ""
        if (CASE_WALL == "") why = "no wall (btag ... vel 1) in tarno.cfg"
        else if (beta == "") why = "no PERT in run.mac"
        else if (!("lsa" in CASE_NSTEPS)) why = "no LSA in run.mac"
        else if (T == "") why = "the base flow is not replayed from a stored period (no RECONLOAD in run.mac)"
        if (why == "") {
            # U over one period, its periodicity, and the frame: the base flow
            # is the uniform U(t) when the frame moves at -U(t) + constant.
            m = 1000; dist = 0; umax = 0; off = 0
            for (i = 0; i < m; i++) {
                t = i * T / m; u = wall(t); dist += u * T / m
                if (abs(u) > umax) umax = abs(u)
                d = abs(wall(t + T) - u); if (d > off) off = d
            }
            if (off > 1e-9 * (umax > 0 ? umax : 1))
                why = sprintf("RECONLOAD -t %.10g is not a period of the velocity of the walls, %s", T, CASE_BT_U[CASE_WALL])
            else if (abs(CASE_NSTEPS["lsa"] * dt - T) > 1e-9 * T)
                why = sprintf("the blocks of LSA, -Nsteps %d x DT %.10g = %.10g, do not span the period %.10g",
                              CASE_NSTEPS["lsa"], dt, CASE_NSTEPS["lsa"] * dt, T)
            else if (CASE_FREEZE)
                why = "FREEZE keeps the base flow at rest where INIT left it: the replayed period is not seen"
            else {
                c0 = (CASE_MOVREF == "" ? 0 : frame(0)) + wall(0)
                for (i = 1; i <= 50; i++) {
                    t = i * T / 50
                    if (abs((CASE_MOVREF == "" ? 0 : frame(t)) + wall(t) - c0) > 1e-9 * (umax > 0 ? umax : 1)) {
                        nonuniform = 1; break
                    }
                }
            }
        }
        if (CASE_ERR != "") why = "cannot read the case: " CASE_ERR
        if (why != "") { print why; print "FAIL"; exit 1 }
        if (nonuniform) {
            print "the frame velocity (gvar_movref) is not -U(t) + a constant, U(t) the velocity of the walls: the base"
            print "flow is not the uniform sliding whose multipliers are known exactly: NOT CHECKED"
            skip = 1; exit 0
        }
        k1 = beta ^ 2 + pi ^ 2 / (4 * h * h); k2 = alpha ^ 2 + k1
        want1 = exp(-nu * k1 * T); want2 = exp(-nu * k2 * T)
        # The first step of each block leaves about 0.65 (nu k^2 dt)^2 of a
        # multiplier: the tolerance grows with it where it passes 5e-6.
        tol1 = 2.5 * (nu * k1 * dt) ^ 2; if (tol1 < tol) tol1 = tol
        tol2 = 2.5 * (nu * k2 * dt) ^ 2; if (tol2 < tol) tol2 = tol
        # The argument of the pair, folded into [0, pi] as atan2 gives it.
        arg2 = alpha * dist; arg2 -= 2 * pi * int(arg2 / (2 * pi)); if (arg2 < 0) arg2 += 2 * pi
        if (arg2 > pi) arg2 = 2 * pi - arg2
        # Its error is of third order in dt: the tolerance grows with it where
        # it passes 5e-6.
        tola = 0.5 * arg2 * (2 * pi * dt / T) ^ 3; if (tola < tol) tola = tol
        printf "RKV %.10g, beta %.10g, period %.10g (%d steps of %.10g), alpha %.10g, half-height %.10g\n",
               CASE_RKV, beta, T, CASE_NSTEPS["lsa"], dt, alpha, h
     }
     FNR == 1 { next }
     { n++; re[n] = $2; im[n] = $3 }
     END {
        if (why != "" || skip) exit
        if (n < 3) { print "fewer than 3 eigenvalues in " FILENAME; print "FAIL"; exit 1 }
        got1 = sqrt(re[1] ^ 2 + im[1] ^ 2)
        got2 = sqrt(re[2] ^ 2 + im[2] ^ 2); got3 = sqrt(re[3] ^ 2 + im[3] ^ 2)
        a2 = abs(atan2(im[2], re[2])); a3 = abs(atan2(im[3], re[3]))
        printf "leading multiplier  %.8f %+.8f i (exact %.8f, relative difference %.2g)\n", re[1], im[1], want1, abs(got1 / want1 - 1)
        printf "second pair modulus %.8f and %.8f (exact %.8f, relative difference %.2g)\n", got2, got3, want2, abs(got2 / want2 - 1)
        printf "second pair |arg|   %.8f and %.8f (exact alpha int U dt = %.8f, difference %.2g)\n", a2, a3, arg2, abs(a2 - arg2)
        if (tol1 > tol || tol2 > tol) printf "(accepting %.2g and %.2g for the moduli: the larger (nu k^2 dt)^2)\n", tol1, tol2
        if (tola > tol) printf "(accepting %.2g for the argument: the larger (2 pi dt / T)^3)\n", tola
        ok = abs(im[1]) <= tol1 * got1 && abs(got1 / want1 - 1) <= tol1 && abs(got2 / want2 - 1) <= tol2 &&
             abs(got3 / want2 - 1) <= tol2 && abs(a2 - arg2) <= tola && abs(a3 - arg2) <= tola &&
             (arg2 < tola || arg2 > pi - tola || im[2] * im[3] < 0)
        if (ok) print "PASS"; else { print "FAIL"; exit 1 }
     }' "$eig"
