// Arnoldi checkpoints that cannot be written or read back, through the
// program: a folder of the checkpoint's name, a file size limit below the
// checkpoint's size (a full disk) and a pipe of that name.  Each failed save
// prints its "Error!" lines and the run goes on from the state kept in
// memory: the next ARNOLDI continues the iteration, the commands after it
// run, and LSA and TG converge to the exact values of their case.  A pipe is
// written in place and stays a pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

namespace fs = std::filesystem;

const std::string CHECKPOINT = "ck_field01_arnoldi_restart.dat";
const std::string ARNOLDI_TWICE = "freeze\npert 0\ninit\narnoldi 2 8 ck_\narnoldi 2 8 ck_\nsave -f after.dat\nexit\n";
const std::string CLOSING =
    "     ==========   Tarno will now terminate as all stability modes have been output   ==========";

void copy_stability_example(const e2e::CaseDir& dir) {
    for (const char* f : {"tarno.cfg", "channel.msh"}) {
        std::ifstream in(std::string(TARNO_SOURCE_DIR) + "/examples/stability/" + f);
        dir.write(f, std::string(std::istreambuf_iterator<char>(in), {}));
    }
}

// The channel at rest of the transient-growth tests: over 100 first-order
// steps at RKV 10 the leading Stokes mode of wavenumber k has the multiplier
// (1 + 0.1 (pi^2 + k^2) 0.01)^-100; one forward and one adjoint phase give
// its square.
void write_channel(const e2e::CaseDir& dir) {
    dir.write("channel.msh", step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}));
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n 9\ngvar_rkv 10\ngvar_dt 0.01\n"
                           "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
}
double multiplier(double k) { return std::pow(1.0 + 0.1 * (M_PI * M_PI + k * k) * 0.01, -100.0); }

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Names in the folder other than the given ones (a temporary file left).
std::vector<std::string> other_files(const e2e::CaseDir& dir, const std::vector<std::string>& known) {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        // (the harness keeps the run's standard streams beside the case)
        bool k = name == "tarno.cfg" || name == "channel.msh" || name == ".stdin" || name == ".stdout" ||
                 name == ".stderr";
        for (const std::string& n : known) k = k || name == n;
        if (!k) left.push_back(name);
    }
    return left;
}

// Runs the commands with the file size limit set (0: none).
e2e::RunResult run_limited(const e2e::CaseDir& dir, const std::string& commands, rlim_t limit) {
    rlimit saved{};
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    if (limit > 0) {
        rlimit small = saved;
        small.rlim_cur = limit;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    auto r = dir.run(commands);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    return r;
}

// The plane Poiseuille example, two ARNOLDI calls and a SAVE: the checkpoint
// stands on a folder of its name, or is larger than the file size limit
// (100 KB; the flow's restart file is smaller).
TEST(CheckpointFaultsProgram, ArnoldiGoesOnFromTheStateInMemory) {
    const struct {
        const char* what;
        bool folder;
        rlim_t limit;
        const char* error;
    } cases[] = {
        {"a folder of its name", true, 0, "     Error! Error opening file "},
        {"a file size limit", false, 100 * 1024, "     Error! Error writing file "},
    };
    for (const auto& c : cases) {
        e2e::CaseDir dir;
        copy_stability_example(dir);
        if (c.folder) fs::create_directory(dir.path() / CHECKPOINT);
        const auto r = run_limited(dir, ARNOLDI_TWICE, c.limit);
        // Both saves fail and are counted; nothing ends the program early.
        EXPECT_EQ(r.status, 3) << c.what << r.out;
        const std::string failed = c.error + CHECKPOINT +
                                   ".\n            Unable to save state of Arnoldi computation.\n"
                                   "            The iteration goes on from the state kept in memory; the next "
                                   "checkpoint tries the file again.\n";
        EXPECT_EQ(count_of(r.out, failed), 2) << c.what << r.out;
        // The second call continues the iteration of the first, from memory.
        EXPECT_EQ(r.out.find("Unable to continue the Arnoldi iteration"), std::string::npos) << c.what << r.out;
        EXPECT_NE(r.out.find("     Arnoldi iteration 1: 7 operator applications remaining. [State kept in memory "
                             "for restart file \"" +
                             CHECKPOINT + "\"]\n"),
                  std::string::npos)
            << c.what << r.out;
        // The SAVE after it runs and the program reaches its end.
        EXPECT_TRUE(dir.exists("after.dat")) << c.what;
        EXPECT_NE(r.out.find("2 commands were refused or failed in this run: exit status 3."), std::string::npos)
            << c.what << r.out;
        EXPECT_EQ(fs::is_directory(dir.path() / CHECKPOINT), c.folder) << c.what;
        EXPECT_EQ(other_files(dir, {"after.dat", CHECKPOINT}), std::vector<std::string>{}) << c.what;
    }
}

// A flow restart file at the checkpoint's name is never replaced: the load
// warning says so and names the file, the file stays as it was, and the
// iteration goes on from the state kept in memory.
TEST(CheckpointFaultsProgram, AFlowRestartFileAtTheNameIsKept) {
    e2e::CaseDir dir;
    copy_stability_example(dir);
    const auto saved = dir.run("freeze\npert 0\ninit\nsave -f " + CHECKPOINT + "\nexit\n");
    ASSERT_EQ(saved.status, 0) << saved.out;
    const std::string restart = dir.read(CHECKPOINT);
    ASSERT_EQ(restart.rfind("#!TARNO", 0), 0u);
    const auto r = dir.run(ARNOLDI_TWICE);
    EXPECT_NE(r.out.find("     Warning: Arnoldi restart file \"" + CHECKPOINT +
                         "\" is not an Arnoldi restart file - starting afresh; it is a flow restart file, which is "
                         "never replaced: the checkpoint will not be written to \"" +
                         CHECKPOINT + "\".\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("overwritten"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unable to continue"), std::string::npos) << r.out;
    EXPECT_TRUE(dir.exists("after.dat")) << r.out;
    // Both saves are refused (and counted); the file is the flow's still.
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(count_of(r.out, "Unable to save state of Arnoldi computation."), 2) << r.out;
    EXPECT_EQ(dir.read(CHECKPOINT), restart);
}

// LSA (two fields, wavenumbers 1 and 2) and TG with a folder of each
// checkpoint's name: every save fails, and the driver steps on, swapping the
// fields' states in memory, to the exact multipliers.
TEST(CheckpointFaultsProgram, LsaAndTgConvergeWithoutTheirCheckpoints) {
    const struct {
        const char* command;
        const char* prefix;
        const char* wavenumbers;
        std::vector<double> values;
    } cases[] = {
        {"lsa -nev 1 -ncv 6 -Nsteps 100 -tol -10", "lsa_", "1.0 2.0", {multiplier(1.0), multiplier(2.0)}},
        {"tg -nev 1 -ncv 6 -Nsteps 100 -tol -10", "tg_", "1.0", {multiplier(1.0) * multiplier(1.0)}},
    };
    for (const auto& c : cases) {
        e2e::CaseDir dir;
        write_channel(dir);
        auto field = [&c](std::size_t k, const std::string& what) {
            return std::string(c.prefix) + "field0" + std::to_string(k + 1) + "_" + what;
        };
        for (std::size_t k = 0; k < c.values.size(); ++k)
            fs::create_directory(dir.path() / field(k, "arnoldi_restart.dat"));
        const auto r = dir.run(std::string("freeze\norder -vel 1\npert ") + c.wavenumbers + "\ninit\n" + c.command +
                               "\nexit\n");
        EXPECT_EQ(r.status, 3) << c.command << r.out;
        EXPECT_EQ(r.out.find("Unable to continue"), std::string::npos) << c.command << r.out;
        EXPECT_NE(r.out.find(CLOSING), std::string::npos) << c.command << r.out;
        for (std::size_t k = 0; k < c.values.size(); ++k) {
            const std::string checkpoint = field(k, "arnoldi_restart.dat");
            EXPECT_GE(count_of(r.out, "     Error! Error opening file " + checkpoint +
                                          ".\n            Unable to save state of Arnoldi computation.\n"),
                      2)
                << c.command << k << r.out;
            const std::string values = dir.read(field(k, "eigenvalues.dat"));
            const std::size_t line = values.find('\n');
            ASSERT_NE(line, std::string::npos) << c.command << k;
            EXPECT_NEAR(std::stod(values.substr(line + 1 + 25, 25)), c.values[k], 1e-8 * c.values[k])
                << c.command << k;
            EXPECT_TRUE(fs::is_directory(dir.path() / checkpoint)) << c.command << k;
        }
    }
}

// A pipe of the checkpoint's name that no one reads: each save is the
// opening error at once (the open does not wait for a reader), the
// iteration goes on from memory and the commands after it run.
TEST(CheckpointFaultsProgram, APipeWithoutAReaderIsAnErrorAtOnceAndTheIterationGoesOn) {
    e2e::CaseDir dir;
    copy_stability_example(dir);
    const fs::path fifo = dir.path() / CHECKPOINT;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = dir.run(ARNOLDI_TWICE, 2, 60);
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(count_of(r.out, "     Error! Error opening file " + CHECKPOINT +
                                  ".\n            Unable to save state of Arnoldi computation.\n"),
              2)
        << r.out;
    EXPECT_EQ(count_of(r.out, "Error!"), 2) << r.out;
    EXPECT_NE(r.out.find("     Arnoldi iteration 1: 7 operator applications remaining. [State kept in memory for "
                         "restart file \"" +
                         CHECKPOINT + "\"]\n"),
              std::string::npos)
        << r.out;
    EXPECT_TRUE(dir.exists("after.dat"));
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(other_files(dir, {"after.dat", CHECKPOINT}), std::vector<std::string>{});
}

// A pipe of the checkpoint's name: never read (there is nothing to resume
// in it) and no error, each save written into it in place as a whole
// checkpoint, and the iteration continued from memory; the pipe stays a
// pipe, no regular file takes its place and the run ends with status 0.
TEST(CheckpointFaultsProgram, APipeIsWrittenInPlaceAndNeverReplaced) {
    e2e::CaseDir dir;
    copy_stability_example(dir);
    const fs::path fifo = dir.path() / CHECKPOINT;
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Everything written into the pipe (one save may open it before the
    // reader has seen the end of the one before).
    std::string got;
    std::atomic<bool> done{false};
    // Open without waiting for a writer, so that the reader never hangs;
    // each writer's end shows as the end of the data until the next one.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    std::thread reader([&] {
        char buf[65536];
        while (!done) {
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, 20);
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            else
                ::usleep(1000);
        }
        // What the last save left in the pipe.
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    });
    const auto r = dir.run(ARNOLDI_TWICE);
    done = true;
    reader.join();
    ::close(fd);
    EXPECT_EQ(r.out.find("Unable to save state"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unable to continue"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Unable to load"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("     Arnoldi iteration 1: 7 operator applications remaining. [State kept in memory for "
                         "restart file \"" +
                         CHECKPOINT + "\"]\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(count_of(r.out, "Error!"), 0) << r.out;
    EXPECT_TRUE(dir.exists("after.dat"));
    // Two whole checkpoints of the same size, one after the other.
    ASSERT_EQ(got.size() % 2, 0u);
    const std::string first = got.substr(0, got.size() / 2), second = got.substr(got.size() / 2);
    EXPECT_EQ(first.rfind("#!TARNA003", 0), 0u);
    EXPECT_EQ(second.rfind("#!TARNA003", 0), 0u);
    EXPECT_GT(first.size(), 100000u);
    EXPECT_NE(first, second);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(other_files(dir, {"after.dat", CHECKPOINT}), std::vector<std::string>{});
}

} // namespace
