#!/bin/sh
# Runs the example afresh with the program in TARNO (default
# ../../build/tarno): the files of an earlier run are removed first,
# since LSA would resume the Arnoldi checkpoint of the earlier run (or take
# its converged result as it is) instead of computing.
cd "$(dirname "$0")"
rm -f lsa_field01_*
echo "macro run.mac" | "${TARNO:-../../build/tarno}"
