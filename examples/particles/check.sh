#!/bin/sh
# Every particle of start.dat that is still in end.dat must have kept its y
# and moved along x by (1 - y^2) T, with the same T for all of them (the
# particle step starts once three flow steps have filled its velocity
# history, so T is a little shorter than the time stepped); every particle
# missing from end.dat must have left through the outflow at x = 4.
cd "$(dirname "$0")"
awk 'FNR == 1 { next }
     NR == FNR { x0[$1] = $2; y0[$1] = $3; n0++; next }
     { x1[$1] = $2; y1[$1] = $3; n1++ }
     END {
        for (id in x1) {
            if (!(id in x0)) { printf "particle %s was not seeded\n", id; bad = 1; continue }
            dy = y1[id] - y0[id]; if (dy < 0) dy = -dy; if (dy > worst_y) worst_y = dy
            u = 1 - y0[id] * y0[id]
            if (u > 0.5) { t = (x1[id] - x0[id]) / u; if (t > T) T = t }
        }
        for (id in x1) {
            e = x1[id] - (x0[id] + (1 - y0[id] * y0[id]) * T); if (e < 0) e = -e
            if (e > worst_x) worst_x = e
        }
        for (id in x0) if (!(id in x1)) {
            if (x0[id] + (1 - y0[id] * y0[id]) * T < 4) { printf "particle %s was removed inside the channel\n", id; bad = 1 }
            left++
        }
        printf "%d particles seeded, %d left through the outflow; displacement time T = %.6f\n", n0, left, T
        printf "largest change of y %.2e, largest error in x against (1 - y^2) T %.2e\n", worst_y, worst_x
        if (bad || n1 < 10 || left < 1 || worst_y > 1e-10 || worst_x > 1e-8 || T < 1.9 || T > 2) { print "FAIL"; exit 1 }
        print "PASS"
     }' start.dat end.dat
