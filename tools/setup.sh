#!/bin/sh
# Installs what the build needs on a Debian machine (run as root).
set -e
PKGS="cmake ninja-build g++ libopenblas-openmp-dev libsuitesparse-dev libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev"
MISSING=""
for p in $PKGS; do
  dpkg -s "$p" >/dev/null 2>&1 || MISSING="$MISSING $p"
done
if [ -n "$MISSING" ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $MISSING
fi
