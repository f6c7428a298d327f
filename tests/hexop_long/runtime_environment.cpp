// The process-wide settings that the program makes at start-up (flush to
// zero, single-threaded BLAS).
#include <gtest/gtest.h>

#include "core/runtime.hpp"

namespace {
class RuntimeEnvironment : public testing::Environment {
public:
    void SetUp() override { core::init_runtime(); }
};
const testing::Environment* const runtime_environment =
    testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
} // namespace
