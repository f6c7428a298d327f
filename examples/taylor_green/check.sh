#!/bin/sh
# The dissipation rate of the Taylor-Green vortex from the run in this
# folder, against the published peak at Re 1600: epsilon = -dE/dt, about
# 0.0127 near t = 9 (Brachet et al. 1983, J. Fluid Mech. 130, 411; the
# spectral DNS of 512^3 modes that serves as the reference of the vortex at
# Re 1600, van Rees et al. 2011, J. Comput. Phys. 230, 2794: 0.01270 at
# t = 9.0).
#
# E(t) = L2 / (2 V), the mean kinetic energy (l2norm.dat, V the box's
# volume), and epsilon = -dE/dt by central differences of its samples;
# nu <|omega|^2> (integral.dat over V) is the part of it that the mesh
# resolves. At t = 0 both are exact: E = 1/8, epsilon = 3 / (4 Re).
#
# A mesh resolves this flow only at some 256 or more nodes per 2 pi: below
# that the energy piles up at the nodes' scale and the peak of -dE/dt comes
# early and high, while nu <|omega|^2> stays below it (the gap is the
# dissipation the discretisation adds). The check reads the resolution,
# M nodes per 2 pi along x (elements along x times gvar_n - 1), from the
# case and says it. The case as shipped, 8 x 4 x 4 elements at gvar_n 8
# (M = 56, a 56^3 grid of the whole periodic cube), gives a peak of -dE/dt
# of 0.01343 at t = 7.6 (5.7 % high, 1.4 early) and of nu <|omega|^2> of
# 0.0108 at t = 8.0: the check asks for the peak of -dE/dt within 10 % of
# 0.0127 and 2 time units of t = 9, and for nu <|omega|^2> not above it. A
# finer mesh comes closer and passes the same bounds.
cd "$(dirname "$0")"
for f in l2norm.dat integral.dat tarno.cfg; do
    [ -f "$f" ] || { echo "no $f: run sh run.sh first"; echo FAIL; exit 1; }
done
cfg() { awk -v k="$1" 'tolower($1) == k { v = $2 } END { print v }' tarno.cfg; }
mesh=$(cfg mesh_file); n=$(cfg gvar_n); re=$(cfg gvar_rkv)
[ -f "$mesh" ] || { echo "no mesh file $mesh"; echo FAIL; exit 1; }
awk -v n="$n" -v re="$re" '
    # The mesh: its extent (the volume V) and its distinct x (elements along x).
    FILENAME == MESH {
        if ($0 ~ /^[ \t]*#/ || NF == 0) next
        if (state == 0) { vertices = $1; state = 1; next }
        if (state == 1) {
            x = $1 + 0; y = $2 + 0; z = $3 + 0
            if (!seen++) { x0 = x1 = x; y0 = y1 = y; z0 = z1 = z }
            if (x < x0) x0 = x; if (x > x1) x1 = x; if (y < y0) y0 = y; if (y > y1) y1 = y
            if (z < z0) z0 = z; if (z > z1) z1 = z
            xs[sprintf("%.9f", x)] = 1
            if (seen == vertices) state = 2
        }
        next
    }
    FILENAME == "l2norm.dat" && FNR > 1 { t[++nl] = $1; e[nl] = $2 }
    FILENAME == "integral.dat" && FNR > 1 { ti[++ni] = $1; w[ni] = $2 }
    END {
        pi = 3.14159265358979324
        vol = (x1 - x0) * (y1 - y0) * (z1 - z0)
        ex = 0; for (k in xs) ex++; ex--
        m = ex * (n - 1) * 2 * pi / (x1 - x0)
        if (nl < 3 || ni < 3 || vol <= 0) { print "too few samples in l2norm.dat or integral.dat"; print "FAIL"; exit 1 }
        printf "resolution: %d elements along x at gvar_n %d, %.0f nodes per 2 pi; Re %s\n", ex, n, m, re
        status = 0
        # The start: E = 1/8 and nu <|omega|^2> = 3 / (4 Re), both exact.
        e0 = e[1] / (2 * vol); w0 = w[1] / vol
        printf "t = 0: E = %.6f (exact 0.125), nu <|omega|^2> = %.6e (exact %.6e)\n", e0, w0, 3 / (4 * re)
        if (t[1] != 0 || (e0 - 0.125) ^ 2 > (1e-4 * 0.125) ^ 2 || (w0 - 0.75 / re) ^ 2 > (1e-3 * 0.75 / re) ^ 2) {
            print "the start is not the Taylor-Green vortex at this Re"; status = 1
        }
        # The peaks of -dE/dt (central differences) and of nu <|omega|^2>.
        for (i = 2; i < nl; i++) {
            d = -(e[i + 1] - e[i - 1]) / (2 * vol) / (t[i + 1] - t[i - 1])
            if (d > peak) { peak = d; tpeak = t[i] }
        }
        for (i = 1; i <= ni; i++) if (w[i] / vol > wpeak) { wpeak = w[i] / vol; twpeak = ti[i] }
        printf "peak of -dE/dt: %.5f at t = %.2f; of nu <|omega|^2>: %.5f at t = %.2f (to t = %.1f)\n", \
            peak, tpeak, wpeak, twpeak, t[nl]
        if (t[nl] < 10.5) { printf "the run ends at t = %.1f, before the peak is past\n", t[nl]; status = 1 }
        if (re != 1600) {
            printf "no published value for Re %s: the peak is not compared\n", re
        } else {
            tol = 0.10; ttol = 2.0
            printf "published: 0.0127 at t = 9; at %.0f nodes per 2 pi within %d %% and %.0f time units\n", m, 100 * tol, ttol
            if ((peak - 0.0127) ^ 2 > (tol * 0.0127) ^ 2 || (tpeak - 9) ^ 2 > ttol ^ 2) status = 1
            if (wpeak > peak * 1.02) { print "more dissipation resolved than the energy loses"; status = 1 }
        }
        print status ? "FAIL" : "PASS"
        exit status
    }' MESH="$mesh" "$mesh" l2norm.dat integral.dat
