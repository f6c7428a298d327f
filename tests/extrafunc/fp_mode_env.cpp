// The special functions assume the process-wide floating-point mode that the
// program sets at start-up (subnormal results flushed to zero, subnormal
// operands read as zero).  Set it before any test runs, as main() does, so
// that OpenMP worker threads created later inherit it.
#include <gtest/gtest.h>

#include "core/runtime.hpp"

namespace {

class FloatingPointModeEnvironment : public ::testing::Environment {
public:
    void SetUp() override { core::set_floating_point_mode(); }
};

const auto* const fp_mode_environment =
    ::testing::AddGlobalTestEnvironment(new FloatingPointModeEnvironment);

} // namespace
