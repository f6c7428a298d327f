#!/bin/sh
# Runs the example afresh with the program in TARNO (default
# ../../build/tarno): the files of an earlier run are removed first,
# since ENERGYF appends to its file and a second run would add its lines to
# those of the first.
cd "$(dirname "$0")"
rm -f energyf.dat energyf.png
echo "macro run.mac" | "${TARNO:-../../build/tarno}"
