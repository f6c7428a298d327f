#include "core/random.hpp"

#include <chrono>
#include <mutex>
#include <random>

#include "platform/mpi_processes.hpp"

namespace core {
namespace {
std::mutex rng_mutex;
std::mt19937_64& engine() {
    static std::mt19937_64 e(5489u);
    return e;
}
} // namespace

double uniform_random() {
    std::lock_guard<std::mutex> lock(rng_mutex);
    // 53 random bits give every double of the form k / 2^53 in [0, 1).
    return static_cast<double>(engine()() >> 11) * 0x1.0p-53;
}

void reseed_random(std::uint64_t seed) {
    std::lock_guard<std::mutex> lock(rng_mutex);
    engine().seed(seed);
}

void reseed_random_from_clock() {
    auto now = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    // Every rank of a run across processes draws rank 0's numbers.
    reseed_random(processes::share_value(static_cast<std::uint64_t>(now)));
}

} // namespace core
