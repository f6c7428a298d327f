#!/bin/sh
# Builds the bounds-checked test build and runs the test suite. Validations
# labelled "long" are left out unless LONG=1 is set.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$ROOT" -B "$ROOT/build-test" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_BOUNDS_CHECK=ON -DTARNO_BUILD_TESTS=ON >/dev/null
cmake --build "$ROOT/build-test"
cd "$ROOT/build-test"
if [ "${LONG:-0}" = 1 ]; then
    ctest --output-on-failure -j "$(nproc)" --timeout 900
else
    ctest --output-on-failure -j "$(nproc)" --timeout 900 -LE long
fi
