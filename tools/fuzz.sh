#!/bin/sh
# Fuzzes the input readers (mesh file, configuration, restart file, console
# commands) for a long time.
#
#   tools/fuzz.sh [hours] [target ...]      (default: 1 hour, all four targets)
#
# With clang's libFuzzer (clang++ -fsanitize=fuzzer): builds build-fuzz with
# the address and undefined-behaviour sanitizers and runs one coverage-guided
# fuzzer per target, side by side, for the given time.  The seed corpus is
# tests/fuzz/corpus/<target>; what the fuzzers learn goes to
# build-fuzz/corpus/<target>, every failing input to
# build-fuzz/findings/<target>/ and the logs to build-fuzz/logs/.  A failing
# input belongs in tests/fuzz/corpus/<target>/ once its fault is fixed, where
# the test suite replays it.  To look at one input with the program's
# messages: TARNO_FUZZ_VERBOSE=1 build-fuzz/fuzz_<target> <file>.  The
# command target caps the counts of STEP and LOOP lines at 3 (steps are
# expensive: the time is for the handling of inputs).
#
# Without libFuzzer: runs the seeded mutation loop of the test suite
# (build-test/tests/test_fuzz) in rounds of ten minutes per target, a new seed
# each round, keeping failing inputs in build-test/fuzz-findings/.
#
# Environment: FUZZ_JOBS (parallel fuzzers, default 4), FUZZ_RSS_MB (memory
# limit of one fuzzer, default 2048), FUZZ_TIMEOUT (seconds per input,
# default 20).
set -e
ROOT=$(cd "$(dirname "$0")/.." && pwd)
HOURS=${1:-1}
[ $# -gt 0 ] && shift
TARGETS=${*:-"mesh config restart command"}
SECONDS_TOTAL=$(awk "BEGIN { printf \"%d\", $HOURS * 3600 }")
JOBS=${FUZZ_JOBS:-4}
RSS=${FUZZ_RSS_MB:-2048}
TIMEOUT=${FUZZ_TIMEOUT:-20}

have_libfuzzer() {
    command -v clang++ >/dev/null 2>&1 || return 1
    tmp=$(mktemp -d)
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > "$tmp/t.cpp"
    ok=0
    clang++ -fsanitize=fuzzer "$tmp/t.cpp" -o "$tmp/t" >/dev/null 2>&1 || ok=1
    rm -rf "$tmp"
    return $ok
}

if have_libfuzzer; then
    B="$ROOT/build-fuzz"
    CC=clang CXX=clang++ cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTARNO_BUILD_TESTS=OFF -DTARNO_BUILD_FUZZERS=ON >/dev/null
    cmake --build "$B" -j "$JOBS"
    mkdir -p "$B/logs"
    running=0
    for t in $TARGETS; do
        mkdir -p "$B/corpus/$t" "$B/findings/$t"
        # Command inputs may ask for long work; they get a longer limit.
        limit=$TIMEOUT
        [ "$t" = command ] && limit=$((TIMEOUT * 3))
        # Working folders of the fuzzers (and any a killed job leaves) stay in the build.
        mkdir -p "$B/tmp"
        (cd "$B/findings/$t" && TMPDIR="$B/tmp" OMP_NUM_THREADS=1 OMP_WAIT_POLICY=PASSIVE \
            ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=0 \
            "$B/fuzz_$t" "$B/corpus/$t" "$ROOT/tests/fuzz/corpus/$t" \
            -fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1 \
            -max_total_time="$SECONDS_TOTAL" -rss_limit_mb="$RSS" -malloc_limit_mb="$RSS" \
            -timeout="$limit" -max_len=65536 -artifact_prefix="$B/findings/$t/" \
            > "$B/logs/$t.log" 2>&1) &
        running=$((running + 1))
        if [ "$running" -ge "$JOBS" ]; then wait; running=0; fi
    done
    wait
    for t in $TARGETS; do
        n=$(find "$B/findings/$t" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'oom-*' -o -name 'timeout-*' -o -name 'leak-*' \) | wc -l)
        echo "$t: $n failing inputs in $B/findings/$t"
    done
else
    B="$ROOT/build-test"
    cmake -S "$ROOT" -B "$B" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARNO_BOUNDS_CHECK=ON -DTARNO_BUILD_TESTS=ON >/dev/null
    cmake --build "$B" -j "$JOBS" --target test_fuzz
    mkdir -p "$B/fuzz-findings"
    end=$(( $(date +%s) + SECONDS_TOTAL ))
    seed=1000
    while [ "$(date +%s)" -lt "$end" ]; do
        for t in $TARGETS; do
            TARNO_FUZZ_SECONDS=600 TARNO_FUZZ_SEED=$seed TARNO_FUZZ_FINDINGS="$B/fuzz-findings" \
                OMP_NUM_THREADS=1 "$B/tests/test_fuzz" --gtest_filter="*SeededMutations*/$t" || true
        done
        seed=$((seed + 1))
    done
    echo "failing inputs: $(ls "$B/fuzz-findings" | wc -l) in $B/fuzz-findings"
fi
