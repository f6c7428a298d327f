#!/bin/sh
# Runs the example afresh with the program in TARNO (default
# ../../build/tarno): the files of an earlier run are removed first,
# so that nothing of it is taken for a result of this one.
cd "$(dirname "$0")"
rm -f start.dat end.dat tecp_ptcls.plt
echo "macro run.mac" | "${TARNO:-../../build/tarno}"
