#!/bin/sh
# Before/after timings of INIT and of the time step, measured in one run.
#
#   sh tools/perf_compare.sh [base commit] [repeats]
#
# (JOBS: build parallelism, default 6; RUN_TIMEOUT: seconds a run may take,
# default 600, a run cut off shows "cut" and counts as slower than any
# other; SECTIONS: the parts
# below to run, default "1 2 3 4"; BASE_TREE: a folder to keep the base
# checkout and its build in from one call to the next.)
#
# The script builds the code as it stood at the base commit (default 987296f)
# in a temporary git worktree and the current tree in build-perf/, both as
# optimised (Release) builds of the program alone, and runs both programs on
# the same cases, one after the other, each run `repeats` times (default 3;
# the table shows the fastest run; a case without steps runs once):
#
#  1. Every core busy: the script starts one busy loop per core and runs the
#     quickstart example (examples/quickstart) and the cylinder case with
#     default settings (no OMP_* variable set) and with OMP_NUM_THREADS=1;
#     the busy loops are stopped afterwards.
#  2. Idle machine (as idle as the machine is; the load is printed): the
#     cylinder case and the 32 x 32 channel on 1 and 8 threads.
#  3. Every other case folder under bench/cases/.
#  4. The Google Benchmark target of the threaded step (bench/bench_step,
#     BM_StepCase: cylinder and channel32 on 1, 2, 4 and 8 threads whatever
#     the machine's load), current tree only.
#
# A case folder bench/cases/<name>/ holds:
#   tarno.cfg    the configuration;
#   the mesh file that tarno.cfg names;
#   commands     what the program reads on its standard input (INIT, STEP n,
#                ..., EXIT); plain "step <n>" lines, also in files that a
#                "macro <file>" line of it names, give the number of steps;
#   threads      (optional) the OMP_NUM_THREADS values to run the case with,
#                on one line (default: "1 8"); "default" runs it with no
#                OMP_* variable set.
# The folder is copied into a scratch folder for every run.  Per run the
# script reports the INIT time (the program's "Initialization completed in"
# line), the time per step (the sum of the "Total time" lines of the STEP
# commands divided by the number of steps) and the wall time of the run.
# The cases of step 1 and 2 are bench/cases/cylinder and bench/cases/channel32;
# tools/gen_bench_cases.py writes their meshes.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BASE=${1:-987296f}
REPEATS=${2:-3}
JOBS=${JOBS:-6}
RUN_TIMEOUT=${RUN_TIMEOUT:-600}
SECTIONS=${SECTIONS:-1 2 3 4}
wanted() { case " $SECTIONS " in *" $1 "*) return 0 ;; esac; return 1; }
SCRATCH=$(mktemp -d /tmp/tarno-perf.XXXXXX)
BUSY_PIDS=""

stop_busy() {
    for p in $BUSY_PIDS; do kill "$p" 2>/dev/null || true; done
    for p in $BUSY_PIDS; do wait "$p" 2>/dev/null || true; done
    BUSY_PIDS=""
}
cleanup() {
    stop_busy
    [ -n "${BASE_TREE:-}" ] || git -C "$ROOT" worktree remove --force "$SCRATCH/base" 2>/dev/null || true
    rm -rf "$SCRATCH"
}
trap cleanup EXIT INT TERM

build() {  # source folder, build folder[, bench: also the step benchmark]
    bench=OFF
    [ "${3:-}" = bench ] && bench=ON
    cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_BUILD_TESTS=OFF \
        -DTARNO_BUILD_BENCH=$bench >/dev/null
    cmake --build "$2" --target tarno -- -j"$JOBS" >/dev/null
    [ $bench = OFF ] || cmake --build "$2" --target bench_step -- -j"$JOBS" >/dev/null
}

echo "Building $BASE and the current tree..."
BASE_SRC=${BASE_TREE:-$SCRATCH/base}
if [ ! -d "$BASE_SRC/src" ]; then
    git -C "$ROOT" worktree add --detach "$BASE_SRC" "$BASE" >/dev/null 2>&1
fi
build "$BASE_SRC" "$BASE_SRC/build"
if wanted 4; then build "$ROOT" "$ROOT/build-perf" bench; else build "$ROOT" "$ROOT/build-perf"; fi
BIN_BASE="$BASE_SRC/build/tarno"
BIN_NEW="$ROOT/build-perf/tarno"

# Number of steps of a case: "step n" lines of its commands and macro files.
count_steps() {  # case folder
    files="$1/commands"
    for m in $(awk 'tolower($1) == "macro" {print $2}' "$1/commands"); do files="$files $1/$m"; done
    awk 'tolower($1) == "step" && $2 ~ /^[0-9]+$/ {s += $2} END {print s + 0}' $files
}

# One run: binary, case folder, threads ("default" or a count).  Prints
# "init_seconds step_milliseconds wall_seconds".
run_once() {
    work="$SCRATCH/run"
    rm -rf "$work"
    cp -r "$2" "$work"
    cmds=commands
    [ -f "$work/commands" ] || cmds=commands.txt
    start=$(date +%s.%N)
    status=0
    if [ "$3" = default ]; then
        (cd "$work" && env -u OMP_NUM_THREADS -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT \
            timeout "$RUN_TIMEOUT" "$1" <"$cmds" >out.txt 2>&1) || status=$?
    else
        (cd "$work" && env -u OMP_WAIT_POLICY -u GOMP_SPINCOUNT OMP_NUM_THREADS="$3" \
            timeout "$RUN_TIMEOUT" "$1" <"$cmds" >out.txt 2>&1) || status=$?
    fi
    if [ "$status" -eq 124 ]; then
        echo "cut cut $RUN_TIMEOUT"
        return
    fi
    end=$(date +%s.%N)
    steps=$4
    awk -v steps="$steps" -v wall="$(awk -v a="$start" -v b="$end" 'BEGIN {print b - a}')" '
        /Initialization completed in/ { for (i = 1; i <= NF; ++i) if ($i == "in") init += $(i + 1) }
        /Total time \(incl/ { t = $5; sub(/s$/, "", t); total += t }
        END { printf "%.3f %.3f %.3f\n", init, (steps > 0 ? 1000 * total / steps : 0), wall }' "$work/out.txt"
}

# Fastest of REPEATS runs by time per step; a case without steps (INIT
# alone, which takes long) runs once.
best_of() {  # binary, case folder, threads
    steps=$(count_steps "$2")
    runs=$REPEATS
    [ "$steps" -gt 0 ] || runs=1
    i=0
    results=""
    while [ $i -lt "$runs" ]; do
        r=$(run_once "$1" "$2" "$3" "$steps")
        results="$results$r
"
        case "$r" in cut*) break ;; esac  # cut off: no use repeating
        i=$((i + 1))
    done
    case "$results" in
    *cut*) echo "$results" | grep cut | head -1 ;;
    *) echo "$results" | grep . | sort -n -k2 | head -1 ;;
    esac
}

# One line of the table; LAST_BASE and LAST_NEW keep its times per step.
row() {  # label, case folder, threads
    b=$(best_of "$BIN_BASE" "$2" "$3")
    n=$(best_of "$BIN_NEW" "$2" "$3")
    LAST_BASE=$(echo "$b" | cut -d' ' -f2)
    LAST_NEW=$(echo "$n" | cut -d' ' -f2)
    printf "%-30s %-8s %10s %10s %9s %9s\n" "$1" "$3" "$(echo "$b" | cut -d' ' -f2)" \
        "$(echo "$n" | cut -d' ' -f2)" "$(echo "$b" | cut -d' ' -f1)" "$(echo "$n" | cut -d' ' -f1)"
}

header() {
    echo
    echo "$1 (load: $(cut -d' ' -f1-4 /proc/loadavg))"
    printf "%-30s %-8s %10s %10s %9s %9s\n" case threads "base ms" "new ms" "base INIT" "new INIT"
}

ratio() {  # what, time a, time b: prints b / a for the base and the new code
    awk -v w="$1" -v b1="$2" -v b2="$3" -v n1="$4" -v n2="$5" '
        function r(a, b) {  # a run cut off gives no figure
            if (a == "cut" || b == "cut") return "cut off"
            return (a > 0 ? sprintf("%.2f", b / a) : "-")
        }
        BEGIN { printf "  %-44s base %7s   new %7s\n", w, r(b1, b2), r(n1, n2) }'
}

QUICK="$SCRATCH/quickstart"
cp -r "$ROOT/examples/quickstart" "$QUICK"
cp "$QUICK/commands.txt" "$QUICK/commands"
CASES="$ROOT/bench/cases"

CORES=$(nproc)
RATIOS=""
if wanted 1; then
k=0
while [ $k -lt "$CORES" ]; do
    sh -c 'while :; do :; done' &
    BUSY_PIDS="$BUSY_PIDS $!"
    k=$((k + 1))
done

header "1. Every core busy ($CORES busy loops), time per step"
for c in quickstart cylinder; do
    dir="$CASES/$c"
    [ "$c" = quickstart ] && dir="$QUICK"
    row "$c" "$dir" 1
    B1=$LAST_BASE N1=$LAST_NEW
    row "$c" "$dir" default
    RATIOS="$RATIOS$(ratio "$c: default / one thread (busy)" "$B1" "$LAST_BASE" "$N1" "$LAST_NEW")
"
done
stop_busy
fi

if wanted 2; then
header "2. Idle machine, time per step"
for c in cylinder channel32; do
    row "$c" "$CASES/$c" 1
    B1=$LAST_BASE N1=$LAST_NEW
    row "$c" "$CASES/$c" 8
    RATIOS="$RATIOS$(ratio "$c: one thread / 8 threads (idle)" "$LAST_BASE" "$B1" "$LAST_NEW" "$N1")
"
done
fi

if wanted 3; then
header "3. Further cases"
for dir in "$CASES"/*/; do
    name=$(basename "$dir")
    case "$name" in cylinder | channel32) continue ;; esac
    [ -f "$dir/commands" ] || continue
    threads="1 8"
    [ -f "$dir/threads" ] && threads=$(cat "$dir/threads")
    for t in $threads; do row "$name" "$dir" "$t"; done
done
fi

if wanted 4; then
    echo
    echo "4. Step benchmark, current tree (load: $(cut -d' ' -f1-4 /proc/loadavg))"
    GOMP_SPINCOUNT=300000 "$ROOT/build-perf/bench/bench_step" --benchmark_filter='BM_StepCase' \
        --benchmark_min_time=0.3 2>/dev/null | grep BM_StepCase || true
fi

echo
echo "Ratios"
printf "%s" "$RATIOS"
