// The program's uniform random generator: values in [0,1), safe for
// concurrent callers.  The command loop, perturbation start-up and the
// expression function rand(x) re-seed it from the clock.
#pragma once

#include <cstdint>

namespace core {

double uniform_random();
void reseed_random_from_clock();
void reseed_random(std::uint64_t seed);

} // namespace core
