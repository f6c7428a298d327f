#!/bin/sh
# Runs the example afresh with the program in TARNO (default
# ../../build/tarno): the files of an earlier run are removed first, since
# L2 and INT append to their files and a second run would add its lines to
# those of the first.
cd "$(dirname "$0")"
rm -f l2norm.dat integral.dat
echo "macro run.mac" | "${TARNO:-../../build/tarno}"
