// Entry of the coverage-guided fuzzers (clang's libFuzzer), one executable
// per target, built by tools/fuzz.sh with -DTARNO_BUILD_FUZZERS=ON.  The
// library of that build throws from the program ends, so that a fatal stop
// is an ordinary outcome here; a crash, an abort, a sanitizer report, a
// hang or an allocation beyond libFuzzer's limit is a finding.
#ifdef TARNO_FUZZ_TARGET

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_targets.hpp"

namespace {
fuzz::Target target = fuzz::Target::mesh;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!fuzz::target_from_name(TARNO_FUZZ_TARGET, target)) std::abort();
    fuzz::prepare(target);
    std::atexit(fuzz::finish);
    // The readers' messages are of no interest here (TARNO_FUZZ_VERBOSE keeps
    // them, to look at one input).
    if (!std::getenv("TARNO_FUZZ_VERBOSE") && !std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::run_one(target, data, size);
    return 0;
}

#endif
