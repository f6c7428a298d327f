#!/bin/sh
# Spanwise streaks on plane Poiseuille flow: u = 1 - y^2 + (a1 sin z + a2
# sin 2z) cos(pi y / 2) solves the Navier-Stokes equations exactly when the
# streaks decay as exp(-nu (pi^2/4 + k^2) t), k the spanwise wavenumber (the
# advection term vanishes: u depends on y and z only). The energy of Fourier
# mode m, of wavenumber k = 2 pi m / span, then decays at 2 nu (pi^2/4 + k^2):
# 0.6935 (m = 1) and 1.2935 (m = 2) with nu = 1/10 and the span 2 pi, while
# mode 0 keeps the energy of the Poiseuille flow, 16/15 per unit length of
# the channel (32/15 here), as long as PGRAD is 2/RKV; with another PGRAD the
# mean flow tends to PGRAD RKV (1 - y^2) / 2, and mode 0 is checked against
# the exact start-up. A mode that starts empty stays empty.
# nu, PGRAD, the number of modes and the span are read from tarno.cfg and
# run.mac (the mesh gives the length of the channel; the walls are at y = -1
# and 1, as the initial field has them). Checks each decay rate from t = 1 to
# the end within 1e-6, mode 0 within 1e-10 (1e-5 of its energy when the mean
# flow changes: the steps leave 1e-6 at DT 0.01, falling with DT^2), and
# draws energyf.png when matplotlib is installed.
cd "$(dirname "$0")"
# How the program reads tarno.cfg and run.mac, in awk: examples/case_reader.awk,
# which the checks of fourier, pipe, floquet and transient_growth share.
case_awk=$(cat ../case_reader.awk) ||
    { echo "FAIL: ../case_reader.awk not found (copy it beside this example's folder)"; exit 1; }
awk "$case_awk"'
     function abs(x) { return x < 0 ? -x : x }
     # The exact energy of mode 0 at t: the start-up from 1 - y^2 towards
     # c (1 - y^2), with the series of 1 - y^2 in cos((2j + 1) pi y / 2).
     function energy0(t,    j, l, b2, s1, s2) {
        s1 = 0; s2 = 0
        for (j = 400; j >= 0; j--) {
            l = (2 * j + 1) * pi / 2; b2 = 16 / (l ^ 6)
            s1 += b2 * exp(-nu * l * l * t); s2 += b2 * exp(-2 * nu * l * l * t)
        }
        return lx * (c * c * 16 / 15 + 2 * c * (1 - c) * s1 + (1 - c) ^ 2 * s2)
     }
     BEGIN {
        case_read("tarno.cfg", "run.mac"); case_mesh(CASE_MESH)
        if (CASE_ERR != "") { print "cannot read the case: " CASE_ERR; print "FAIL"; exit 1 }
        pi = atan2(0, -1); nu = 1 / CASE_RKV; lx = CASE_XMAX - CASE_XMIN
        span = CASE_FOURIER ? CASE_SPAN : 2 * pi
        c = CASE_PGRAD_X * CASE_RKV / 2; steady = abs(c - 1) <= 1e-12
     }
     FNR == 1 { nm = NF - 1; next }
     {
        t = $1 + 0; n++; te = t
        for (m = 0; m < nm; m++) {
            e = $(m + 2) + 0; if (n == 1) e0[m] = e
            if (e > emax[m]) emax[m] = e; eb[m] = e
            if (t > 0.99999 && !t1) ea[m] = e
        }
        if (t > 0.99999 && !t1) t1 = t
        d0 = abs($2 - energy0(t)); if (d0 > worst0) worst0 = d0
     }
     END {
        if (CASE_ERR != "") exit 1
        bad = 0
        printf "%d energy records, t = 0 to %.3g; RKV %.10g, PGRAD %.10g, span %.10g, %d modes\n", n, te, CASE_RKV, CASE_PGRAD_X, span, nm
        if (CASE_FOURIER && nm != CASE_MODES) { printf "energyf.dat holds %d modes where run.mac asks for %d\n", nm, CASE_MODES; bad = 1 }
        if (n < 10 || !t1 || te - t1 < 0.5) { print "too few records, or none from t = 1 on over half a time unit"; bad = 1 }
        for (m = 1; m < nm; m++) {
            k = 2 * pi * m / span
            if (e0[m] <= 1e-20) {
                printf "mode %d energy at most %.2g (empty at the start)\n", m, emax[m]
                if (emax[m] > 1e-20) bad = 1
                continue
            }
            want = 2 * nu * (pi * pi / 4 + k * k); got = log(ea[m] / eb[m]) / (te - t1)
            printf "mode %d decay rate %.9f (exact %.9f, relative difference %.2g)\n", m, got, want, abs(got / want - 1)
            if (!(abs(got / want - 1) <= 1e-6)) bad = 1
        }
        if (steady) {
            printf "mode 0 energy within %.2g of %.10g (16/15 per unit length)\n", worst0, lx * 16 / 15
            if (!(worst0 <= 1e-10)) bad = 1
        } else {
            printf "PGRAD %.10g is not 2/RKV = %.10g: the mean flow goes from 1 - y^2 to %.10g (1 - y^2)\n", CASE_PGRAD_X, 2 / CASE_RKV, c
            printf "mode 0 energy within %.2g of the exact start-up (%.2g of its energy at the end)\n", worst0, worst0 / energy0(te)
            if (!(worst0 <= 1e-5 * energy0(te))) bad = 1
        }
        if (bad) { print "FAIL"; exit 1 }
        print "PASS"
     }' energyf.dat || exit 1
if python3 -c "import matplotlib" 2>/dev/null; then
    # nu and the span, as read above.
    set -- $(awk "$case_awk"'BEGIN { case_read("tarno.cfg", "run.mac")
        printf "%.17g %.17g\n", 1 / CASE_RKV, CASE_FOURIER ? CASE_SPAN : 8 * atan2(1, 1) }')
    NU=$1 SPAN=$2 python3 - <<'PY'
import math
import os
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
rows = [list(map(float, l.split())) for l in open("energyf.dat").readlines()[1:]]
t = [r[0] for r in rows]
nu = float(os.environ["NU"])
span = float(os.environ["SPAN"])
fig, ax = plt.subplots(figsize=(6, 4))
for m in range(len(rows[0]) - 1):
    if m and rows[0][1 + m] <= 1e-20:
        continue
    colour = "k" if m == 0 else f"C{(m - 1) % 10}"
    ax.semilogy(t, [r[1 + m] for r in rows], colour + "o", ms=3, label=f"mode {m}")
    if m:
        k = 2 * math.pi * m / span
        rate = 2 * nu * (math.pi ** 2 / 4 + k * k)
        ax.semilogy(t, [rows[0][1 + m] * math.exp(-rate * s) for s in t], colour + "-", lw=1,
                    label=f"exact, rate {rate:.4f}")
ax.set_xlabel("t")
ax.set_ylabel("energy of the Fourier mode (ENERGYF)")
ax.legend()
fig.tight_layout()
fig.savefig("energyf.png", dpi=80)
print("energyf.png written")
PY
fi
