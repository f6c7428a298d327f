// The program's thread policy seen from outside: without a waiting policy
// of the user's the program restarts itself once with its own, which
// must leave its input and output as with the variable set (the figures of
// a run vary in their last digits: the derivative method is chosen by timing).
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

// Sets or clears an environment variable for the scope, then restores it.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvVar() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// Output lines without the timing figures, which differ from run to run.
std::vector<std::string> without_times(const e2e::RunResult& r) {
    std::vector<std::string> kept;
    for (const auto& l : r.lines())
        if (l.find("Total time") == std::string::npos && l.find("Sparse solves") == std::string::npos &&
            l.find("completed in") == std::string::npos && l.find("factor of") == std::string::npos &&
            l.find("method") == std::string::npos && l.rfind("+", 0) != 0)
            kept.push_back(l);
    return kept;
}

TEST(ThreadPolicy, TheRestartWithItsOwnWaitingPolicyKeepsInputAndOutput) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const std::string input = "init\nstep 20\nsave\nexit\n";
    e2e::RunResult with_policy, without_policy;
    {
        const EnvVar policy("OMP_WAIT_POLICY", "passive");
        const EnvVar spin("GOMP_SPINCOUNT", nullptr);
        with_policy = dir.run(input, 3);
    }
    const std::string saved_first = dir.read("ff_out.dat");
    {
        const EnvVar policy("OMP_WAIT_POLICY", nullptr);
        const EnvVar spin("GOMP_SPINCOUNT", nullptr);
        without_policy = dir.run(input, 3);
    }
    ASSERT_EQ(with_policy.status, 0) << with_policy.out;
    ASSERT_EQ(without_policy.status, 0) << without_policy.out;
    EXPECT_EQ(without_times(with_policy), without_times(without_policy));
    // Both runs stepped and saved the same fields.
    ASSERT_FALSE(saved_first.empty());
    EXPECT_EQ(dir.read("ff_out.dat").size(), saved_first.size());
    EXPECT_EQ(std::count(without_policy.out.begin(), without_policy.out.end(), '\n'),
              std::count(with_policy.out.begin(), with_policy.out.end(), '\n'));
}

} // namespace
