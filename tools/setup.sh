#!/bin/sh
# Installs what the build needs on a Debian machine (as root, or through sudo).
set -e
PKGS="cmake ninja-build g++ libopenblas-openmp-dev libsuitesparse-dev libfftw3-dev libgtest-dev libgmock-dev libbenchmark-dev python3-meshio libhypre-dev libopenmpi-dev openmpi-bin libfftw3-mpi-dev libmetis-dev"
MISSING=""
for p in $PKGS; do
  dpkg -s "$p" >/dev/null 2>&1 || MISSING="$MISSING $p"
done
if [ -n "$MISSING" ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $MISSING
fi
