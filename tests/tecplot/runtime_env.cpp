// The process settings of the program's start: BLAS on the calling thread.
#include <gtest/gtest.h>

#include "core/runtime.hpp"

namespace {
class RuntimeEnv : public testing::Environment {
public:
    void SetUp() override { core::init_runtime(); }
};
const testing::Environment* const runtime_env = testing::AddGlobalTestEnvironment(new RuntimeEnv);
} // namespace
