#!/bin/sh
# Writes the restart files of the reference cases after a few steps, on one
# and on four threads, into a folder, so that two binaries can be compared
# byte for byte (cmp -r or diff -r of the two folders):
#
#     sh tools/restart_identity.sh <tarno binary> <output folder> [steps]
#
# cylinder, kovasznay_n13, fourier_cylinder and box3d start from INIT; the
# perturbation run cylinder_pert starts from one stored perturbation field,
# written once into the output folder's parent as pert_start.dat when it is
# not there yet (keep it for the second binary).
set -e
BIN=$(readlink -f "$1"); OUT=$(mkdir -p "$2" && readlink -f "$2"); STEPS=${3:-12}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CASES="$ROOT/bench/cases"
START="$(dirname "$OUT")/pert_start.dat"
run_case() { # case threads commands...
    c=$1; t=$2; shift 2
    d=$(mktemp -d)
    cp "$CASES/$c"/* "$d"/
    [ -f "$START" ] && cp "$START" "$d"/pert_start.dat
    printf '%s\n' "$@" exit > "$d/cmds"
    (cd "$d" && OMP_NUM_THREADS=$t "$BIN" < cmds > log 2>&1) || { cat "$d/log"; rm -rf "$d"; exit 1; }
    for f in "$d"/out*.dat; do cp "$f" "$OUT/${c}_t${t}_$(basename "$f")"; done
    rm -rf "$d"
}
if [ ! -f "$START" ]; then
    d=$(mktemp -d); cp "$CASES/cylinder_pert"/* "$d"/
    printf 'pert 0\ninit\nsave -k 1 -f pert_start.dat\nexit\n' > "$d/cmds"
    (cd "$d" && OMP_NUM_THREADS=1 "$BIN" < cmds > log 2>&1)
    cp "$d/pert_start.dat" "$START"; rm -rf "$d"
fi
for t in 1 4; do
    run_case cylinder $t init "step $STEPS" "save -f out.dat"
    run_case cylinder_pert $t "pert 0" "load -k 1 -f pert_start.dat" init freeze "step $STEPS" "save -f out.dat" "save -k 1 -f out_pert.dat"
    run_case kovasznay_n13 $t init "step $STEPS" "save -f out.dat"
    run_case fourier_cylinder $t "fourier -k 16" init "step $STEPS" "save -f out.dat"
    run_case box3d $t "pgrad 0.02 0.0 0.0" init "step $STEPS" "save -f out.dat"
done
ls "$OUT" | wc -l
