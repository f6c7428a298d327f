// Thread binding of the user's (OMP_PROC_BIND, OMP_PLACES): the run time
// binds the starting thread to the first place before main begins.  The
// program must still see every core of its CPU set, and its restart with
// its own waiting policy must not hand the new image that one core as the
// whole process's.
#include <omp.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "core/runtime.hpp"

namespace {

constexpr const char* STAGE = "TARNO_TEST_BINDING_STAGE";
constexpr const char* EXPECTED = "TARNO_TEST_BINDING_CORES";

// Runs in a child process only (the parent's test below starts it): stage 1
// restarts through the program's own start-up step, stage 2 checks what the
// restarted image sees.
TEST(ThreadBindingChild, SeesEveryCoreAfterTheRestart) {
    const char* stage = std::getenv(STAGE);
    const char* expected = std::getenv(EXPECTED);
    if (stage == nullptr || expected == nullptr) GTEST_SKIP() << "started by ThreadBinding only";
    if (std::string(stage) == "1") {
        setenv(STAGE, "2", 1);
        static char self[] = "/proc/self/exe";
        static char filter[] = "--gtest_filter=ThreadBindingChild.*";
        static char* argv[] = {self, filter, nullptr};
        core::prepare_thread_environment(argv);
        FAIL() << "the program did not restart itself";
    }
    ASSERT_NE(std::getenv("GOMP_SPINCOUNT"), nullptr) << "not the restarted image";
    const int cores = std::atoi(expected);
    EXPECT_EQ(omp_get_num_places(), cores);
    EXPECT_EQ(core::usable_cores(), cores);
}

TEST(ThreadBinding, BoundThreadsStillSeeEveryCoreOfTheProcessAfterItsRestart) {
    cpu_set_t mask;
    ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
    if (CPU_COUNT(&mask) < 2) GTEST_SKIP() << "needs two cores";
    // The first two cores of this process's set.
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c = 0, found = 0; c < CPU_SETSIZE && found < 2; ++c)
        if (CPU_ISSET(c, &mask)) {
            CPU_SET(c, &two);
            ++found;
        }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (sched_setaffinity(0, sizeof two, &two) != 0) _exit(3);
        setenv("OMP_PROC_BIND", "close", 1);
        setenv("OMP_PLACES", "cores", 1);
        unsetenv("OMP_WAIT_POLICY");
        unsetenv("GOMP_SPINCOUNT");
        setenv(STAGE, "1", 1);
        setenv(EXPECTED, "2", 1);
        char self[] = "/proc/self/exe";
        char filter[] = "--gtest_filter=ThreadBindingChild.*";
        char quiet[] = "--gtest_brief=1";
        char* argv[] = {self, filter, quiet, nullptr};
        execv(self, argv);
        _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the restarted image saw fewer cores than its set";
}

} // namespace
