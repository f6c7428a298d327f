// The seeded mutation loop: inputs of a target run one by one in forked
// children under a memory, file-size and time limit; a child that ends other
// than by returning or by the program's own stop (status 0 or 1) is a
// finding.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_targets.hpp"

namespace fuzz {

using Bytes = std::vector<std::uint8_t>;

struct Limits {
    long memory_mb = 2048;    // address space of a child
    long file_mb = 64;        // largest file a child may write
    int seconds = 20;         // wall time of one input
};

enum class Outcome { returned, stopped, crashed, timed_out, too_much };

struct CaseResult {
    Outcome outcome = Outcome::returned;
    int status = 0;   // exit status, or the signal number
    std::string tail; // the last lines the child wrote
};

// Runs one input of the target (prepared in this process) in a child.
CaseResult run_in_child(Target t, const Bytes& input, const Limits& limits);

// True for the outcomes a user may meet: the input was taken, or refused
// with a stop of the program.
inline bool acceptable(const CaseResult& r) {
    return r.outcome == Outcome::returned || r.outcome == Outcome::stopped;
}
std::string describe(const CaseResult& r);

// The files of a corpus folder, in name order.
std::vector<Bytes> read_corpus(const std::string& folder);

// Mutations of text and binary inputs: bit flips, byte changes, inserted,
// removed and repeated runs, numbers and integers replaced by extreme values,
// lines repeated or dropped, pieces of other inputs spliced in.
class Mutator {
public:
    Mutator(std::uint64_t seed, std::vector<Bytes> corpus) : rng_(seed), corpus_(std::move(corpus)) {}
    Bytes next();

private:
    void mutate_once(Bytes& b);
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    std::mt19937_64 rng_;
    std::vector<Bytes> corpus_;
};

// Readable form of an input for a failure report: printable bytes as they
// are, others as \xNN.
std::string escaped(const Bytes& b, std::size_t max_bytes = 4000);

} // namespace fuzz
