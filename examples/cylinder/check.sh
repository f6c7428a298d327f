#!/bin/sh
# The Strouhal number St = f D / U of the shedding from the cross-stream
# velocity v in the wake (wake.dat, column 3), over the second half of the
# run: the mean time between upward zero crossings (each found by linear
# interpolation between steps) gives the period; and the drag coefficient
# C_D = 2 F_x / (rho U^2 D) averaged over the second half of forces.dat
# (column 4, the total force in x). Published values at Re 100: St 0.164 to
# 0.168, C_D 1.31 to 1.37. Draws wake.png (the lift and drag coefficients in
# time) when matplotlib is installed.
cd "$(dirname "$0")"
awk 'NR > 1 { t[++n] = $1; v[n] = $3 }
     END {
        half = t[n] / 2
        for (i = 2; i <= n; i++)
            if (t[i] > half && v[i - 1] < 0 && v[i] >= 0) {
                c = t[i - 1] + (t[i] - t[i - 1]) * (-v[i - 1]) / (v[i] - v[i - 1])
                if (!first) first = c; last = c; k++
            }
        if (k < 3) { printf "only %d shedding cycles in the second half of the run\n", k; print "FAIL"; exit 1 }
        st = (k - 1) / (last - first)
        printf "Strouhal number %.4f from %d cycles between t = %.1f and %.1f (published 0.164-0.168)\n", st, k - 1, first, last
        if (st < 0.164 || st > 0.168) { print "FAIL"; exit 1 }
        print "PASS"
     }' wake.dat
status=$?
awk 'NR > 1 { t[++n] = $1; fx[n] = $4 }
     END {
        for (i = 1; i <= n; i++) if (t[i] > t[n] / 2) { s += fx[i]; k++ }
        if (k < 10) { print "too few force samples in the second half of the run"; print "FAIL"; exit 1 }
        cd = 2 * s / k
        printf "drag coefficient %.3f, mean of %d samples from t = %.1f on (published 1.31-1.37)\n", cd, k, t[n] / 2
        if (cd < 1.31 || cd > 1.37) { print "FAIL"; exit 1 }
        print "PASS"
     }' forces.dat || status=1
if command -v python3 >/dev/null 2>&1 && python3 -c "import matplotlib" 2>/dev/null; then
    python3 - <<'PY' || true
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
rows = [l.split() for l in open("forces.dat")][1:]
t = [float(r[0]) for r in rows]
plt.figure(figsize=(8, 3))
plt.plot(t, [2 * float(r[6]) for r in rows], label="lift coefficient")
plt.plot(t, [2 * float(r[3]) for r in rows], label="drag coefficient")
plt.xlabel("t"); plt.legend(); plt.tight_layout(); plt.savefig("wake.png", dpi=100); print("Drew wake.png")
PY
fi
exit $status
