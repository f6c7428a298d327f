#!/bin/sh
# Peak resident memory and the largest heap allocations of one timing case.
#
#   sh tools/memory_table.sh [program] [case] [rows]
#
# Runs bench/cases/<case> (default cylinder) at one thread in a scratch copy
# of its folder, once plainly for the peak resident set (/usr/bin/time) and
# once under heaptrack, and prints the <rows> (default 10) allocation sites
# that held the most heap at the heap's peak: megabytes, number of
# allocations, the routine's source line (which names the array) and its
# caller. The program (default build/tarno) should carry debug information
# for readable sites: configure with -DCMAKE_CXX_FLAGS=-g (this does not
# change the generated code). Needs heaptrack and python3.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARNO=${1:-$ROOT/build/tarno}
CASE=${2:-cylinder}
ROWS=${3:-10}
case $TARNO in /*) ;; *) TARNO=$(pwd)/$TARNO ;; esac
[ -d "$ROOT/bench/cases/$CASE" ] || { echo "no case bench/cases/$CASE"; exit 1; }
scratch=$(mktemp -d /tmp/tarno-memory.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
cp "$ROOT/bench/cases/$CASE"/* "$scratch"
cd "$scratch"
# The program restarts itself once to set its wait policy unless
# GOMP_SPINCOUNT is set; heaptrack would lose it at that restart.
export OMP_NUM_THREADS=1 GOMP_SPINCOUNT=300000
/usr/bin/time -f "%M" -o rss.txt "$TARNO" < commands > out.txt 2>&1 || true
echo "$CASE: peak resident $(awk '{printf "%.1f", $1/1024}' rss.txt) MB"
heaptrack -o "$scratch/run" "$TARNO" < commands > out2.txt 2>&1 || true
heaptrack_print -f "$scratch"/run.* -p 1 -a 0 -T 0 -l 0 -m 0 -n 100000 2> /dev/null \
    | python3 "$ROOT/tools/memory_table.py" "$ROOT" "$ROWS"
