#!/bin/sh
# Runs threaded tests under ThreadSanitizer.
#
#   sh tools/thread_sanitizer.sh [test folder] [gtest filter]
#
# (defaults: fourier, FourierAdvection.*).  GCC's OpenMP run time hides its
# barriers from the sanitizer, so every parallel region would look racy:
# the build uses clang with its own OpenMP run time and the run loads that
# run time's sanitizer support (libarcher).  Needs clang, libomp and
# libarcher (Debian: clang, libomp-dev).  The build goes to build-tsan/.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
FOLDER=${1:-fourier}
FILTER=${2:-FourierAdvection.*}
ARCHER=$(ls /usr/lib/llvm-*/lib/libarcher.so 2>/dev/null | tail -n 1)
[ -n "$ARCHER" ] || { echo "libarcher.so not found (install clang and libomp-dev)"; exit 1; }
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$ROOT/build-tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTARNO_BUILD_TESTS=ON -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
cmake --build "$ROOT/build-tsan" --target "test_$FOLDER"
cd "$ROOT/build-tsan"
OMP_TOOL_LIBRARIES=$ARCHER OMP_NUM_THREADS=${OMP_NUM_THREADS:-4} \
    TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1" \
    "tests/test_$FOLDER" --gtest_filter="$FILTER"
