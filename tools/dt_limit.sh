#!/bin/sh
# Measures the largest stable time step of a case by bisection to divergence.
#   usage: dt_limit.sh CASE_DIR T_RUN DT_START [MIN_STEPS [TOL]]
# CASE_DIR holds tarno.cfg (no gvar_dt line needed), the mesh file and
# optionally pre.mac, the commands that go before INIT (AXI, WVEL, FOURIER,
# ORDER, PGRAD ...).  Each trial copies the case to a temporary folder, sets
# gvar_dt, runs INIT and one STEP of max(MIN_STEPS, T_RUN / dt) steps
# (MIN_STEPS: 1000).  A trial is stable when the program ends without
# "Divergence detected" and with status 0; any other end stops the
# measurement.  From DT_START the step is doubled (or halved) until one
# trial is stable and one diverges, then bisected until the two differ by
# less than TOL (0.02, a fraction).  Prints one line per trial and, last,
#   limit <stable dt> <diverging dt>
# TARNO names the program (default: build/tarno of this tree);
# OMP_NUM_THREADS defaults to 2.
set -e
if [ $# -lt 3 ]; then
    echo "usage: $0 CASE_DIR T_RUN DT_START [MIN_STEPS [TOL]]" >&2
    exit 2
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CASE=$(cd "$1" && pwd)
T_RUN=$2
DT=$3
MIN_STEPS=${4:-1000}
TOL=${5:-0.02}
TARNO=${TARNO:-$ROOT/build/tarno}
OMP_NUM_THREADS=${OMP_NUM_THREADS:-2}
export OMP_NUM_THREADS
WORK=$(mktemp -d "${TMPDIR:-/tmp}/dt_limit.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM

# trial DT: prints "stable" or "diverged" (anything else ends the script)
trial() {
    rm -rf "$WORK/run"
    cp -r "$CASE" "$WORK/run"
    echo "gvar_dt $1" >> "$WORK/run/tarno.cfg"
    steps=$(awk -v t="$T_RUN" -v dt="$1" -v m="$MIN_STEPS" 'BEGIN{n=int(t/dt+0.999999); print n<m?m:n}')
    {
        [ -f "$WORK/run/pre.mac" ] && cat "$WORK/run/pre.mac"
        echo init
        echo "step $steps"
    } > "$WORK/run/in.txt"
    rc=0
    (cd "$WORK/run" && "$TARNO" < in.txt > out.txt 2>&1) || rc=$?
    if grep -q "Divergence detected" "$WORK/run/out.txt"; then
        result=diverged
    elif [ "$rc" -eq 0 ]; then
        result=stable
    else
        echo "dt $1: the run ended with status $rc without diverging; its output:" >&2
        tail -20 "$WORK/run/out.txt" >&2
        exit 1
    fi
    echo "dt $1 steps $steps $result" >&2
    echo "$result"
}

lo="" hi=""
r=$(trial "$DT")
if [ "$r" = stable ]; then lo=$DT; else hi=$DT; fi
while [ -z "$lo" ] || [ -z "$hi" ]; do
    if [ -z "$hi" ]; then
        DT=$(awk -v d="$lo" 'BEGIN{printf "%.6g", 2*d}')
        r=$(trial "$DT")
        if [ "$r" = stable ]; then lo=$DT; else hi=$DT; fi
    else
        DT=$(awk -v d="$hi" 'BEGIN{printf "%.6g", d/2}')
        r=$(trial "$DT")
        if [ "$r" = stable ]; then lo=$DT; else hi=$DT; fi
    fi
done
while awk -v a="$lo" -v b="$hi" -v t="$TOL" 'BEGIN{exit !(b > a*(1+t))}'; do
    DT=$(awk -v a="$lo" -v b="$hi" 'BEGIN{printf "%.6g", sqrt(a*b)}')
    r=$(trial "$DT")
    if [ "$r" = stable ]; then lo=$DT; else hi=$DT; fi
done
echo "limit $lo $hi"
