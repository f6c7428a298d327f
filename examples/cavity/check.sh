#!/bin/sh
# Compares the sampled centre-line velocities with the published table of
# Ghia, Ghia and Shin (1982) for Re 100: every value within 0.01 (1 % of the
# lid speed). Draws centreline.png when python3 with matplotlib is installed.
cd "$(dirname "$0")"
status=0
compare() { # table, samples, coordinate column, velocity column, label
    awk -v col="$3" -v vcol="$4" -v label="$5" '
        NR == FNR { if ($0 !~ /^#/) { ref[++n] = $2; pos[n] = $1 } next }
        FNR > 1 { got[++m] = $vcol; at[m] = $col }
        END {
            if (m != n) { printf "%s: %d samples, expected %d\n", label, m, n; exit 1 }
            worst = 0
            for (i = 1; i <= n; i++) {
                d = got[i] - ref[i]; if (d < 0) d = -d
                if (d > worst) { worst = d; where = pos[i] }
            }
            printf "%s: largest difference from the table %.4f (at %s)\n", label, worst, where
            exit worst > 0.01
        }' "$1" "$2" || status=1
}
compare ghia_u.txt u_centreline.dat 3 4 "u on x = 0.5"
compare ghia_v.txt v_centreline.dat 2 5 "v on y = 0.5"
if command -v python3 >/dev/null 2>&1 && python3 -c "import matplotlib" 2>/dev/null; then
    python3 - <<'PY' || true
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
def table(name, a, b, skip):
    rows = [l.split() for l in open(name) if l.strip()][skip:]
    rows = [r for r in rows if not r[0].startswith("#")]
    return [float(r[a]) for r in rows], [float(r[b]) for r in rows]
fig, (left, right) = plt.subplots(1, 2, figsize=(9, 4))
y, u = table("u_centreline.dat", 2, 3, 1); gy, gu = table("ghia_u.txt", 0, 1, 0)
left.plot(u, y, "-", label="tarno"); left.plot(gu, gy, "o", label="Ghia et al. 1982")
left.set_xlabel("u"); left.set_ylabel("y"); left.set_title("x = 0.5"); left.legend()
x, v = table("v_centreline.dat", 1, 4, 1); gx, gv = table("ghia_v.txt", 0, 1, 0)
right.plot(x, v, "-", label="tarno"); right.plot(gx, gv, "o", label="Ghia et al. 1982")
right.set_xlabel("x"); right.set_ylabel("v"); right.set_title("y = 0.5"); right.legend()
fig.tight_layout(); fig.savefig("centreline.png", dpi=100)
print("Drew centreline.png")
PY
fi
[ $status -eq 0 ] && echo "PASS" || echo "FAIL"
exit $status
