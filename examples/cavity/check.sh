#!/bin/sh
# Compares the sampled centre-line velocities with the published table of
# Ghia, Ghia and Shin (1982) for Re 100: every value within 0.01 (1 % of the
# lid speed). The Reynolds number RKV U L (U the speed of the fastest wall,
# the lid, and L the side of the cavity) is read from the case and the Re of
# the tables from their first lines. A case of another Re, or of another lid
# speed or square than the tables' (1 on [0,1] x [0,1], where run.mac samples
# their points), has no table here: the check says so and only counts the
# samples. Draws centreline.png when python3 with matplotlib is installed.
cd "$(dirname "$0")"
# How the program reads tarno.cfg and run.mac, in awk: examples/case_reader.awk,
# which the checks of cavity, fourier, pipe, floquet and transient_growth share.
case_awk=$(cat ../case_reader.awk) ||
    { echo "FAIL: ../case_reader.awk not found (copy it beside this example's folder)"; exit 1; }
table_re() { sed -n '1s/.*Re \([0-9.]*\).*/\1/p' "$1"; }
re_u=$(table_re ghia_u.txt) re_v=$(table_re ghia_v.txt)
if [ -z "$re_u" ] || [ "$re_u" != "$re_v" ]; then echo "ghia_u.txt and ghia_v.txt do not name one Re in their first lines"; echo "FAIL"; exit 1; fi
# 1 when the tables belong to the case, 0 when not (with the reason on the
# line before), "unreadable" when the case cannot be read.
verdict=$(awk -v pub="$re_u" "$case_awk"'
    BEGIN {
        case_read("tarno.cfg", "run.mac"); case_mesh(CASE_MESH)
        EV_X = (CASE_XMIN + CASE_XMAX) / 2; EV_Y = CASE_YMAX; EV_T = 0; lid = 0
        for (tag in CASE_BT_CODE)
            if (CASE_BT_CODE[tag] == 1 && CASE_BT_U[tag] != "") { u = ev(CASE_BT_U[tag]); if (u < 0) u = -u; if (u > lid) lid = u }
        side = CASE_XMAX - CASE_XMIN; re = CASE_RKV * lid * side
        if (CASE_ERR != "" || CASE_YMAX - CASE_YMIN != side) { print "unreadable"; exit }
        d = re - pub; if (d < 0) d = -d
        if (d > 1e-9 * pub) {
            printf "no published value for Re %g (ghia_u.txt and ghia_v.txt are those of Re %g): the velocities are not compared\n", re, pub
            print 0
        } else if (lid != 1 || side != 1 || CASE_XMIN != 0 || CASE_YMIN != 0) {
            printf "Re %g with a lid speed of %g on a side of %g from (%g, %g): the tables are for a lid speed of 1 on [0,1] x [0,1], the velocities are not compared\n", re, lid, side, CASE_XMIN, CASE_YMIN
            print 0
        } else {
            printf "Re %g, lid speed 1 on [0,1] x [0,1]: the tables of Re %g apply\n", re, pub
            print 1
        }
    }')
if [ "$verdict" = unreadable ] || [ -z "$verdict" ]; then echo "cannot read RKV, the lid speed and the square cavity from tarno.cfg and its mesh"; echo "FAIL"; exit 1; fi
echo "$verdict" | sed '$d'
against=$(echo "$verdict" | tail -1)
status=0
# Every table point sampled once, in the order of the table; then, when the
# table belongs to the case, the largest difference from it.
compare() { # table, samples, coordinate column, velocity column, label
    awk -v col="$3" -v vcol="$4" -v label="$5" -v against="$against" '
        NR == FNR { if ($0 !~ /^#/) { ref[++n] = $2; pos[n] = $1 } next }
        FNR > 1 { got[++m] = $vcol; at[m] = $col }
        END {
            if (m != n) { printf "%s: %d samples, expected %d\n", label, m, n; exit 1 }
            for (i = 1; i <= n; i++) {
                d = at[i] - pos[i]; if (d < 0) d = -d
                if (d > 1e-9) { printf "%s: sample %d at %s, the table point is %s\n", label, i, at[i], pos[i]; exit 1 }
            }
            if (!against) { printf "%s: %d samples at the points of the table\n", label, n; exit 0 }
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
    AGAINST=$against python3 - <<'PY' || true
import os
import matplotlib
matplotlib.use("Agg")
import matplotlib.pyplot as plt
def table(name, a, b, skip):
    rows = [l.split() for l in open(name) if l.strip()][skip:]
    rows = [r for r in rows if not r[0].startswith("#")]
    return [float(r[a]) for r in rows], [float(r[b]) for r in rows]
against = os.environ.get("AGAINST") == "1"
fig, (left, right) = plt.subplots(1, 2, figsize=(9, 4))
y, u = table("u_centreline.dat", 2, 3, 1); gy, gu = table("ghia_u.txt", 0, 1, 0)
left.plot(u, y, "-", label="tarno")
if against: left.plot(gu, gy, "o", label="Ghia et al. 1982")
left.set_xlabel("u"); left.set_ylabel("y"); left.set_title("x = 0.5"); left.legend()
x, v = table("v_centreline.dat", 1, 4, 1); gx, gv = table("ghia_v.txt", 0, 1, 0)
right.plot(x, v, "-", label="tarno")
if against: right.plot(gx, gv, "o", label="Ghia et al. 1982")
right.set_xlabel("x"); right.set_ylabel("v"); right.set_title("y = 0.5"); right.legend()
fig.tight_layout(); fig.savefig("centreline.png", dpi=100)
print("Drew centreline.png")
PY
fi
[ $status -eq 0 ] && echo "PASS" || echo "FAIL"
exit $status
