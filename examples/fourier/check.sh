#!/bin/sh
# Spanwise streaks on plane Poiseuille flow: u = 1 - y^2 + (a1 sin z + a2
# sin 2z) cos(pi y / 2) solves the Navier-Stokes equations exactly when the
# streaks decay as exp(-nu (pi^2/4 + m^2) t) (the advection term vanishes: u
# depends on y and z only). The energy of mode m then decays at the rate
# 2 nu (pi^2/4 + m^2) = 0.6935 (m = 1) and 1.2935 (m = 2) with nu = 1/10,
# while mode 0 keeps the energy of the Poiseuille flow, 32/15, and mode 3
# stays empty. Checks each rate from t = 1 to the end within 1e-6, mode 0
# within 1e-10, and draws energyf.png when matplotlib is installed.
cd "$(dirname "$0")"
awk 'function abs(x) { return x < 0 ? -x : x }
     FNR == 1 { next }
     { t = $1 + 0; n++ }
     t > 0.99999 && !t1 { t1 = t; e1a = $3; e2a = $4 }
     { te = t; e1b = $3; e2b = $4; d0 = abs($2 - 32 / 15); if (d0 > worst0) worst0 = d0; if ($5 > e3) e3 = $5 }
     END {
        pi = atan2(0, -1); nu = 0.1
        want1 = 2 * nu * (pi * pi / 4 + 1); want2 = 2 * nu * (pi * pi / 4 + 4)
        got1 = log(e1a / e1b) / (te - t1); got2 = log(e2a / e2b) / (te - t1)
        printf "%d energy records, t = 0 to %.3g\n", n, te
        printf "mode 1 decay rate %.9f (exact %.9f, relative difference %.2g)\n", got1, want1, abs(got1 / want1 - 1)
        printf "mode 2 decay rate %.9f (exact %.9f, relative difference %.2g)\n", got2, want2, abs(got2 / want2 - 1)
        printf "mode 0 energy within %.2g of 32/15; mode 3 energy at most %.2g\n", worst0, e3
        if (n < 10 || !t1 || te - t1 < 0.5 || abs(got1 / want1 - 1) > 1e-6 || abs(got2 / want2 - 1) > 1e-6 ||
            worst0 > 1e-10 || e3 > 1e-20) { print "FAIL"; exit 1 }
        print "PASS"
     }' energyf.dat || exit 1
if python3 -c "import matplotlib" 2>/dev/null; then
    python3 - <<'PY'
import math
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
rows = [list(map(float, l.split())) for l in open("energyf.dat").readlines()[1:]]
t = [r[0] for r in rows]
nu = 0.1
fig, ax = plt.subplots(figsize=(6, 4))
for m, colour in ((0, "k"), (1, "C0"), (2, "C1")):
    ax.semilogy(t, [r[1 + m] for r in rows], colour + "o", ms=3, label=f"mode {m}")
    if m:
        rate = 2 * nu * (math.pi ** 2 / 4 + m * m)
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
