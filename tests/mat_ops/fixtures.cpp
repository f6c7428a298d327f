/*
 * Runs a callable in a forked child whose output goes to a temporary file that the parent reads
 * after the wait, and registers the runtime's start-up with the test framework.
 */
#include "fixtures.hpp"

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "core/runtime.hpp"

namespace fx {

ChildResult run_in_child(const std::function<void()>& fn) {
    char path[] = "/tmp/mat_ops_child_XXXXXX";
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    // Pending text would otherwise be copied into the child by the fork and printed twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (std::freopen(path, "w", stdout) == nullptr) _exit(99);
        fn();
        std::fflush(stdout);
        // Reached only if fn returns; a fn calling exit(3) gives status 3.
        _exit(0);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    ChildResult r;
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    std::remove(path);
    return r;
}

} // namespace fx

namespace {
// The process-wide settings that the program makes at start-up.
class RuntimeEnvironment : public testing::Environment {
public:
    void SetUp() override { core::init_runtime(); }
};
// The framework takes ownership of the object, so nothing here deletes it.
const testing::Environment* const runtime_environment =
    testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
} // namespace
