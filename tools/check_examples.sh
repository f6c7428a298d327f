#!/bin/sh
# Runs every example under examples/ that has a check script, each in a
# scratch copy of its folder, and runs its check script on the result.
#
#   sh tools/check_examples.sh [program, default build/tarno] [example ...]
#
# An example runs "macro run.mac", or reads commands.txt where it has no
# run.mac. A file ci.sed in an example's folder, when present, is applied to
# run.mac first (a shorter run for the test suite). Ends with status 1 when
# any check fails.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARNO=${1:-$ROOT/build/tarno}
[ $# -gt 0 ] && shift
case $TARNO in /*) ;; *) TARNO=$(pwd)/$TARNO ;; esac
if [ $# -gt 0 ]; then names="$*"; else
    names=$(for d in "$ROOT"/examples/*/; do [ -f "$d/check.sh" ] && basename "$d"; done)
fi
scratch=$(mktemp -d /tmp/tarno-examples.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
# The checks read the case through the reader beside their folders.
cp "$ROOT/examples/case_reader.awk" "$scratch/"
failed=""
for name in $names; do
    work="$scratch/$name"
    cp -r "$ROOT/examples/$name" "$work"
    [ -f "$work/ci.sed" ] && sed -i -f "$work/ci.sed" "$work/run.mac"
    echo "=== $name"
    start=$(date +%s)
    if [ -f "$work/run.mac" ]; then input="macro run.mac"; else input=$(cat "$work/commands.txt"); fi
    (cd "$work" && echo "$input" | OMP_NUM_THREADS=${OMP_NUM_THREADS:-2} "$TARNO" > run.log 2>&1) ||
        { echo "the program ended with an error:"; tail -20 "$work/run.log"; failed="$failed $name"; continue; }
    TARNO=$TARNO sh "$work/check.sh" || failed="$failed $name"
    echo "($(($(date +%s) - start)) s)"
done
if [ -n "$failed" ]; then echo "Failed:$failed"; exit 1; fi
echo "Every example passed."
