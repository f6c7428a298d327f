#!/bin/sh
# Error of the sampled velocity against the exact Kovasznay flow,
#   u = 1 - exp(lambda x) cos(2 pi y),  v = lambda / (2 pi) exp(lambda x) sin(2 pi y),
# for the run in this folder, then for runs at 5, 7, 9 and 11 nodes per element
# side (made in scratch copies of this folder with the program in TARNO,
# default ../../build/tarno): the error must fall with every step in N.
cd "$(dirname "$0")"
TARNO=${TARNO:-$(pwd)/../../build/tarno}
max_error() {
    awk 'BEGIN { pi = 3.14159265358979324; lam = 20 - sqrt(400 + 4 * pi * pi) }
         FNR > 1 {
            n++; e = exp(lam * $2)
            du = $4 - (1 - e * cos(2 * pi * $3)); dv = $5 - lam / (2 * pi) * e * sin(2 * pi * $3)
            if (du < 0) du = -du; if (dv < 0) dv = -dv
            if (du > worst) worst = du; if (dv > worst) worst = dv
         }
         END { if (n != 25) print "missing"; else printf "%.3e\n", worst }' "$1"
}
status=0
here=$(max_error kovasznay.dat)
echo "this run: largest velocity error $here"
if [ ! -x "$TARNO" ]; then echo "no program at $TARNO: the sweep over N is left out"; exit 1; fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
previous=""
for n in 5 7 9 11; do
    mkdir "$scratch/n$n"
    cp kovasznay.msh run.mac "$scratch/n$n/"
    sed "s/^gvar_n .*/gvar_n $n/" tarno.cfg > "$scratch/n$n/tarno.cfg"
    (cd "$scratch/n$n" && echo "macro run.mac" | "$TARNO" > run.log 2>&1)
    err=$(max_error "$scratch/n$n/kovasznay.dat")
    echo "N = $n nodes per side: largest velocity error $err"
    case $err in missing) status=1 ;; esac
    if [ -n "$previous" ] && [ "$status" = 0 ]; then
        awk -v a="$err" -v b="$previous" 'BEGIN { exit !(a < b / 5) }' || { echo "the error did not fall by 5 or more"; status=1; }
    fi
    previous=$err
done
[ $status -eq 0 ] && echo "PASS" || echo "FAIL"
exit $status
