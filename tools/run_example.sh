#!/bin/sh
# Builds the optimised program (the tarno target only) and runs the example
# case end to end.
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_BUILD_TESTS=OFF -DTARNO_BUILD_BENCH=ON >/dev/null
cmake --build "$ROOT/build" --target tarno
cd "$ROOT/examples/quickstart"
"$ROOT/build/tarno" < commands.txt
