// The program's thread policy seen from outside: without a waiting policy
// of the user's the program restarts itself once with its own, which
// must leave its input and output as with the variable set (the figures of
// a run vary in their last digits: the derivative method is chosen by timing).
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <csignal>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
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

// Whether a line tells of a team smaller than asked (or back to its size).
bool team_line(const std::string& l) {
    return l.find("     Team cut to ") != std::string::npos || l.find("     Team grown to ") != std::string::npos ||
           l.find("     Team back to ") != std::string::npos ||
           l.find("     Team kept at ") != std::string::npos;
}

// Output lines without the timing figures and the team lines, which differ
// from run to run (the team with the load of the machine).
std::vector<std::string> without_times(const e2e::RunResult& r) {
    std::vector<std::string> kept;
    for (const auto& l : r.lines())
        if (l.find("Total time") == std::string::npos && l.find("Sparse solves") == std::string::npos &&
            l.find("completed in") == std::string::npos && l.find("factor of") == std::string::npos &&
            l.find("method") == std::string::npos && l.rfind("+", 0) != 0 && !team_line(l))
            kept.push_back(l);
    return kept;
}

// Lines of the output but the team lines.
long lines_without_team_lines(const e2e::RunResult& r) {
    const auto lines = r.lines();
    return static_cast<long>(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return !team_line(l); }));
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
    EXPECT_EQ(lines_without_team_lines(without_policy), lines_without_team_lines(with_policy));
}

// The team lines of a run, in order.
std::vector<std::string> team_lines(const e2e::RunResult& r) {
    std::vector<std::string> kept;
    for (const auto& l : r.lines())
        if (team_line(l)) kept.push_back(l.substr(l.find("     Team ")));
    return kept;
}

// Runs the case on the first core of the calling thread's set alone (the
// child inherits the set).
e2e::RunResult run_on_one_core(const e2e::CaseDir& dir, const std::string& input, int threads) {
    cpu_set_t all, one;
    EXPECT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &all)) ++first;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    auto r = dir.run(input, threads);
    sched_setaffinity(0, sizeof all, &all);
    return r;
}

// A team size the user set (OMP_NUM_THREADS, as every run here has) is kept
// on a single core, with one line that says so, whatever its INITs and
// steps; OMP_DYNAMIC=false asks the same.
TEST(ThreadPolicy, ATeamTheUserSetIsKeptWithOneLine) {
    e2e::CaseDir dir;
    dir.keep_team_lines(true);
    dir.write_default_case();
    for (const char* dynamic : {static_cast<const char*>(nullptr), "false"}) {
        const EnvVar dyn("OMP_DYNAMIC", dynamic);
        const auto r = run_on_one_core(dir, "init\nstep 300\ninit\nstep 300\nexit\n", 4);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(team_lines(r), std::vector<std::string>{"     Team kept at 4 threads as OMP_NUM_THREADS sets it, "
                                                          "though the program may run on 1 core (OMP_DYNAMIC=true "
                                                          "lets the team adapt)."})
            << r.out;
        EXPECT_GT(r.out.find("Team kept at"), r.out.find("Initializing solver"));
    }
}

// With OMP_DYNAMIC=true the team adapts: a run that may use one core, asked
// for four threads, says once that its team is cut to one, whatever its
// INITs and steps; a run asked for more threads than the machine has cores
// says so at its first INIT, and then only when the team changes; one asked
// for one thread says nothing.
TEST(ThreadPolicy, ADynamicTeamSmallerThanAskedIsToldOncePerChange) {
    e2e::CaseDir dir;
    dir.keep_team_lines(true);
    dir.write_default_case();
    const EnvVar dyn("OMP_DYNAMIC", "true");
    const std::string input = "init\nstep 300\ninit\nstep 300\nexit\n";
    {
        const auto r = run_on_one_core(dir, input, 4);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("     Number of threads = 4\n"), std::string::npos) << r.out;
        EXPECT_EQ(team_lines(r), std::vector<std::string>{"     Team cut to 1 of 4 threads: the program may run on 1 core."})
            << r.out;
        // The line comes with the first INIT, before its first stage.
        EXPECT_GT(r.out.find("Team cut to"), r.out.find("Initializing solver"));
        EXPECT_LT(r.out.find("Team cut to"), r.out.find("Assembling spatial derivative matrices"));
    }
    {
        const int asked = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)) + 5;
        const auto r = dir.run(input, asked);
        ASSERT_EQ(r.status, 0) << r.out;
        const auto lines = team_lines(r);
        ASSERT_FALSE(lines.empty()) << r.out;
        // The first line cuts the team; a later one may cut it again or grow
        // it when the host's load changes during the run.
        const std::string cut = "     Team cut to ", grown = "     Team grown to ";
        const std::string of = " of " + std::to_string(asked) + " threads: ";
        ASSERT_EQ(lines.front().rfind(cut, 0), 0u) << lines.front();
        std::string last;
        for (const auto& l : lines) {
            const bool is_cut = l.rfind(cut, 0) == 0, is_grown = l.rfind(grown, 0) == 0;
            ASSERT_TRUE(is_cut || is_grown) << l;
            ASSERT_NE(l.find(of), std::string::npos) << l;
            const int team = std::stoi(l.substr((is_cut ? cut : grown).size()));
            EXPECT_GE(team, 1) << l;
            EXPECT_LE(team, static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))) << l;
            EXPECT_NE(l, last) << "the same team told twice";
            last = l;
        }
        EXPECT_GT(r.out.find("Team cut to"), r.out.find("Initializing solver"));
        EXPECT_LT(r.out.find("Team cut to"), r.out.find("Assembling spatial derivative matrices"));
    }
    {
        const auto r = dir.run(input, 1);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(team_lines(r).empty()) << r.out;
    }
}

// A busy loop of another process on one core of the calling thread's set,
// while it lives.
class BusyCore {
public:
    explicit BusyCore(int core) {
        pid_ = fork();
        if (pid_ == 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(core, &one);
            sched_setaffinity(0, sizeof one, &one);
            for (volatile unsigned long k = 0;; k = k + 1) {
            }
        }
    }
    ~BusyCore() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    BusyCore(const BusyCore&) = delete;
    BusyCore& operator=(const BusyCore&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = -1;
};

// A team of two on two cores, another program busy on one of them: the team
// runs on the core left, says so in one line, and a spectral-element/Fourier
// run (the same bits on any team) saves the fields of a run on one thread.
// The waiting policy is the program's own, whose spinning threads waited a
// scheduler slice at every synchronisation for the thread that shared the
// busy core.
TEST(ThreadPolicy, ATeamOneOfWhoseCoresAnotherProgramTakesRunsOnTheCoresLeft) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE && cores.size() < 2; ++c)
        if (CPU_ISSET(c, &all)) cores.push_back(c);
    if (cores.size() < 2) GTEST_SKIP() << "needs two cores";
    e2e::CaseDir dir;
    dir.keep_team_lines(true);
    for (const char* name : {"tarno.cfg", "cylinder.msh"})
        dir.write(name, e2e::file_text(std::string(TARNO_SOURCE_DIR) + "/bench/cases/cylinder/" + name));
    const std::string input = "fourier -k 2\ninit\nstep 20\nsave\nexit\n";
    const EnvVar policy("OMP_WAIT_POLICY", nullptr);
    const EnvVar spin("GOMP_SPINCOUNT", nullptr);
    const EnvVar dyn("OMP_DYNAMIC", nullptr);
    const auto alone = dir.run(input, 1);
    ASSERT_EQ(alone.status, 0) << alone.out;
    const std::string fields = dir.read("ff_out.dat");
    ASSERT_FALSE(fields.empty());

    cpu_set_t two;
    CPU_ZERO(&two);
    for (int c : cores) CPU_SET(c, &two);
    ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
    e2e::RunResult shared;
    {
        const BusyCore busy(cores[1]);
        ASSERT_TRUE(busy.started());
        shared = dir.run(input, 2, 120);
    }
    sched_setaffinity(0, sizeof all, &all);
    ASSERT_EQ(shared.status, 0) << shared.out;
    EXPECT_EQ(team_lines(shared),
              std::vector<std::string>{"     Team cut to 1 of 2 threads: other processes keep the other cores busy."})
        << shared.out;
    EXPECT_EQ(dir.read("ff_out.dat"), fields);
}

} // namespace
