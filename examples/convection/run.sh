#!/bin/sh
# Runs the example afresh with the program in TARNO (default
# ../../build/tarno): the files of an earlier run are removed first,
# since L2 appends to its files and a second run would add its lines to
# those of the first.
cd "$(dirname "$0")"
rm -f l2_ra1700.dat l2_ra1716.dat
echo "macro run.mac" | "${TARNO:-../../build/tarno}"
