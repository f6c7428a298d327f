#!/bin/sh
# Runs the example afresh with the program in TARNO (default
# ../../build/tarno): the files of an earlier run are removed first,
# since SAMPLE appends to its files and a second run would add its samples
# to those of the first.
cd "$(dirname "$0")"
rm -f kovasznay.dat
echo "macro run.mac" | "${TARNO:-../../build/tarno}"
