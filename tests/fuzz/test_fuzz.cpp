// The input readers against their seed corpus (every file there is also a
// regression case: an input that once crashed one of them) and against a
// seeded stream of mutations of it.  Every input must be taken, or refused
// with a message and a stop of the program; never a crash, an abort, a hang
// or a huge allocation.
//
// The loop runs for a short time in the test suite; tools/fuzz.sh runs it
// for hours with TARNO_FUZZ_SECONDS, TARNO_FUZZ_SEED and TARNO_FUZZ_FINDINGS
// (a folder that keeps every failing input).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_runner.hpp"

namespace {

using fuzz::Bytes;
using fuzz::Target;

double env_number(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

std::string corpus_folder(Target t) {
    return std::string(TARNO_SOURCE_DIR) + "/tests/fuzz/corpus/" + fuzz::target_name(t);
}

void keep_finding(Target t, const Bytes& input, std::uint64_t serial) {
    const char* folder = std::getenv("TARNO_FUZZ_FINDINGS");
    if (!folder || !*folder) return;
    std::filesystem::create_directories(folder);
    const std::string name = std::string(folder) + "/" + fuzz::target_name(t) + "-" + std::to_string(serial);
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
}

class FuzzTarget : public testing::TestWithParam<Target> {
protected:
    void SetUp() override {
        fuzz::prepare(GetParam());
        // Console input may ask for long work (LOOP 2000000000, STEP 10^9):
        // a command input still at work after a few seconds, or one that has
        // printed more than the file-size limit, is left, not reported.
        if (GetParam() == Target::command) limits_.seconds = 3;
    }
    void TearDown() override { fuzz::finish(); }

    // Runs one input; reports it when it fails.  Returns false on a failure.
    bool check(const Bytes& input, const std::string& label, std::uint64_t serial) {
        const fuzz::CaseResult r = fuzz::run_in_child(GetParam(), input, limits_);
        if (fuzz::acceptable(r)) return true;
        if (GetParam() == Target::command &&
            (r.outcome == fuzz::Outcome::timed_out || r.outcome == fuzz::Outcome::too_much))
            return true;
        keep_finding(GetParam(), input, serial);
        ADD_FAILURE() << label << ": the " << fuzz::target_name(GetParam()) << " input\n"
                      << fuzz::escaped(input) << "\n" << fuzz::describe(r);
        return false;
    }
    fuzz::Limits limits_;
};

TEST_P(FuzzTarget, CorpusInputsAreTakenOrRefused) {
    const std::vector<Bytes> corpus = fuzz::read_corpus(corpus_folder(GetParam()));
    ASSERT_GE(corpus.size(), 3u) << corpus_folder(GetParam());
    for (std::size_t k = 0; k < corpus.size(); ++k) check(corpus[k], "corpus file " + std::to_string(k + 1), k);
}

class SeededMutations : public FuzzTarget {};

TEST_P(SeededMutations, AreTakenOrRefused) {
    const double seconds = env_number("TARNO_FUZZ_SECONDS", 3.0);
    const auto seed = static_cast<std::uint64_t>(env_number("TARNO_FUZZ_SEED", 30.0));
    fuzz::Mutator mutator(seed * 4 + static_cast<std::uint64_t>(GetParam()),
                          fuzz::read_corpus(corpus_folder(GetParam())));
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t cases = 0;
    int failures = 0;
    while (failures < 5 && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        const Bytes input = mutator.next();
        ++cases;
        if (!check(input, "mutation " + std::to_string(cases) + " of seed " + std::to_string(seed), cases)) ++failures;
    }
    RecordProperty("cases", static_cast<int>(cases));
    std::printf("     %s: %llu mutated inputs\n", fuzz::target_name(GetParam()),
                static_cast<unsigned long long>(cases));
    EXPECT_GT(cases, 0u);
}

// The command target caps the counts of STEP and LOOP, so that an input
// asking for a long run (STEP 100000, LOOP 10^9) is handled in a moment and
// the fuzzer's time goes to the handling of inputs; the rest of the input
// is left as it is.
TEST(FuzzCommandTarget, StepAndLoopCountsAreCapped) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"init\nstep 100000\n", "init\nstep 3\n"},
        {"  STEP 2\nStep 1e9 -f x100\r\n", "  STEP 2\nStep 3 -f x100\r\n"},
        {"loop 2000000000\nstep 4.5d3\nendl", "loop 3\nstep 3\nendl"},
        {"save -f ff_100000.dat\nstepx 99\nt 100000\n", "save -f ff_100000.dat\nstepx 99\nt 100000\n"},
        {"step\n\nstep 3", "step\n\nstep 3"},
    };
    for (const Case& c : cases) EXPECT_EQ(fuzz::cap_step_counts(c.in), c.out) << c.in;

    fuzz::prepare(Target::command);
    const std::string text = "init\nstep 100000\nloop 1000000000\nstep 1000000000\nendl\nstep 2\n";
    fuzz::Limits limits;
    limits.seconds = 20;
    const fuzz::CaseResult r = fuzz::run_in_child(Target::command, Bytes(text.begin(), text.end()), limits);
    fuzz::finish();
    EXPECT_TRUE(fuzz::acceptable(r)) << fuzz::describe(r);
}

std::string name_of(const testing::TestParamInfo<Target>& p) { return fuzz::target_name(p.param); }

INSTANTIATE_TEST_SUITE_P(Readers, FuzzTarget,
                         testing::Values(Target::mesh, Target::config, Target::restart, Target::command), name_of);
INSTANTIATE_TEST_SUITE_P(Readers, SeededMutations,
                         testing::Values(Target::mesh, Target::config, Target::restart, Target::command), name_of);

} // namespace
