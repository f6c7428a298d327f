#!/bin/sh
# Runs every example under examples/ that has a check script, each in a
# scratch copy of its folder, and runs its check script on the result.
#
#   sh tools/check_examples.sh [program, default build/tarno] [example ...]
#
# The scratch copy holds the example's own files, those git tracks (the
# whole folder outside a git checkout), so that what runs in examples/ left
# behind changes nothing; the example runs with its run.sh, which removes the
# files of an earlier run first. A file ci.sed in an example's folder, when
# present, is applied to run.mac first (a shorter run for the test suite).
# Ends with status 1 when any check fails.
set -u
ROOT=$(cd "$(dirname "$0")/.." && pwd)
TARNO=${1:-$ROOT/build/tarno}
[ $# -gt 0 ] && shift
case $TARNO in /*) ;; *) TARNO=$(pwd)/$TARNO ;; esac
. "$ROOT/tools/examples_lib.sh"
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
    echo "=== $name"
    copy_example "$ROOT" "$name" "$work" || { echo "cannot copy examples/$name"; failed="$failed $name"; continue; }
    [ -f "$work/ci.sed" ] && sed -i -f "$work/ci.sed" "$work/run.mac"
    start=$(date +%s)
    run_example "$work" "$TARNO" ||
        { echo "the program ended with an error:"; tail -20 "$work/run.log"; failed="$failed $name"; continue; }
    TARNO=$TARNO sh "$work/check.sh" || failed="$failed $name"
    echo "($(($(date +%s) - start)) s)"
done
if [ -n "$failed" ]; then echo "Failed:$failed"; exit 1; fi
echo "Every example passed."
