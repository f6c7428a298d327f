#!/bin/sh
# Runs the example afresh with the program in TARNO (default
# ../../build/tarno): the files of an earlier run are removed first,
# since SAMPLE, FLOWRATE, FORCES and INT append to their files and a second
# run would add its lines to those of the first.
cd "$(dirname "$0")"
rm -f profile.dat flowrate.dat forces.dat integral.dat swirl.dat flowrate_swirl.dat swirl_error.dat
echo "macro run.mac" | "${TARNO:-../../build/tarno}"
