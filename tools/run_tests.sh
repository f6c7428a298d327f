#!/bin/sh
# Builds the bounds-checked test build and runs the whole test suite.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$ROOT" -B "$ROOT/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_BOUNDS_CHECK=ON -DTARNO_BUILD_TESTS=ON >/dev/null
cmake --build "$ROOT/build-test"
cd "$ROOT/build-test"
ctest --output-on-failure -j "$(nproc)" --timeout 900
