#!/bin/sh
# The last line of the monitor file m.dat (t, u, v, w, p at (2, 0.5, 0.5))
# against plane Poiseuille flow: u = 1 - y^2 = 0.75, v = w = 0, and p = 4
# (outlet pressure 0 at x = 4, dp/dx = -2).
cd "$(dirname "$0")"
tail -1 m.dat | awk '{
    d[1] = $2 - 0.75; d[2] = $3; d[3] = $4; d[4] = ($5 - 4) / 10
    for (i = 1; i <= 4; i++) { a = d[i] < 0 ? -d[i] : d[i]; if (a > worst) worst = a }
    printf "t = %.2f: u = %.10f, v = %.2e, w = %.2e, p = %.10f\n", $1, $2, $3, $4, $5
    if (NF != 5 || worst > 1e-7) { print "FAIL"; exit 1 }
    print "PASS"
}'
