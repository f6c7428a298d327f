// Runs across several processes: the real program under mpirun against the
// same binary as one process.  Restart files and every text output must come
// out byte for byte the same for every process count; runs that several
// processes do not serve stop at INIT on every rank.
#include <fcntl.h>
#include <signal.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "step3d/step3d_support.hpp"
#include "support/cavity_pair.hpp"
#include "support/e2e.hpp"

namespace {

namespace fs = std::filesystem;

// The launcher, or empty when MPI's runtime is not installed.
std::string find_mpirun() {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string d; std::getline(dirs, d, ':');) {
        const fs::path p = fs::path(d.empty() ? "." : d) / "mpirun";
        if (::access(p.c_str(), X_OK) == 0) return p.string();
    }
    return {};
}

struct Launch {
    std::string out, err;
    int status = -1;  // -1: killed by a signal or timed out
};

// Starts the program in dir with the given standard input (closed where
// close_input is set): as one process (ranks 0) or under mpirun with that
// many ranks, each with two threads.  With others, ranks 1 .. ranks - 1 run
// in that folder instead (a machine of their own that does not see rank
// 0's files).  env: more variables of the run's environment; program: what
// mpirun starts on each rank (a wrapper script, say).
using Env = std::vector<std::pair<std::string, std::string>>;
pid_t start_run(const fs::path& dir, const std::string& input, int ranks, const fs::path& others = {},
                const Env& env = {}, const std::string& program = TARNO_BINARY, bool close_input = false) {
    const fs::path in = dir / ".stdin", out = dir / ".stdout", err = dir / ".stderr";
    { std::ofstream f(in, std::ios::binary); f << input; }
    static const std::string mpirun = find_mpirun();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int i = open(in.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(i, 0); dup2(o, 1); dup2(e, 2);
        if (close_input) close(0);
        setenv("OMP_NUM_THREADS", "2", 1);
        setenv("OMP_WAIT_POLICY", "PASSIVE", 1);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        if (ranks == 0) {
            execl(program.c_str(), "tarno", static_cast<char*>(nullptr));
        } else {
            // CI runs as root, which the launcher refuses unless told.
            setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
            setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
            // The ranks of a small case share the machine with other tests.
            setenv("OMPI_MCA_rmaps_base_oversubscribe", "1", 1);
            const std::string np = std::to_string(ranks);
            if (!others.empty() && ranks > 1) {
                const std::string rest = std::to_string(ranks - 1);
                execl(mpirun.c_str(), "mpirun", "--oversubscribe", "-np", "1", "-wdir", dir.c_str(), program.c_str(),
                      ":", "-np", rest.c_str(), "-wdir", others.c_str(), program.c_str(), static_cast<char*>(nullptr));
            }
            execl(mpirun.c_str(), "mpirun", "--oversubscribe", "-np", np.c_str(), program.c_str(),
                  static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    return pid;
}

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream f(e.path() / "stat");
        std::string line;
        if (!std::getline(f, line)) continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::stringstream rest(line.substr(close + 2));
        std::string state;
        long ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// The process of rank `rank` that the launcher `launcher` started (0 while
// it is not yet there); in one process the process itself.
pid_t rank_process(pid_t launcher, int ranks, int rank) {
    if (ranks == 0) return launcher;
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    for (const pid_t c : children_of(launcher)) {
        std::ifstream f("/proc/" + std::to_string(c) + "/environ", std::ios::binary);
        for (std::string v; std::getline(f, v, '\0');)
            if (v == wanted) return c;
    }
    return 0;
}

// Waits for the run's standard output to hold `text` (false when the run
// ended, or the time passed, first).
bool wait_for_output(pid_t pid, const fs::path& dir, const std::string& text, double timeout_s) {
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < timeout_s) {
        if (e2e::file_text((dir / ".stdout").string()).find(text) != std::string::npos) return true;
        int st = 0;
        if (waitpid(pid, &st, WNOHANG | WNOWAIT) == pid) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Waits for the run started by start_run to end (killed, its ranks with it,
// when it takes longer than timeout_s: status -1).
Launch finish_run(pid_t pid, const fs::path& dir, double timeout_s) {
    int st = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (waitpid(pid, &st, WNOHANG) == pid) break;
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > timeout_s) {
            // The ranks first: a rank that hangs would outlive its launcher.
            for (const pid_t c : children_of(pid)) kill(c, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            st = SIGKILL;  // not an exit
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Launch r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.out = e2e::file_text((dir / ".stdout").string());
    r.err = e2e::file_text((dir / ".stderr").string());
    return r;
}

// Runs the program in dir with the given standard input, as start_run
// starts it, and waits for its end.
Launch launch(const fs::path& dir, const std::string& input, int ranks, double timeout_s = 240,
              const fs::path& others = {}, const Env& env = {}) {
    return finish_run(start_run(dir, input, ranks, others, env), dir, timeout_s);
}

// The lines of a console log that do not depend on the machine's speed or
// load: timings, the derivative methods' speed factors, the order in which
// threads report their matrices, team sizes and the progress lines that a
// paced stage writes only when a second has passed.
std::vector<std::string> steady_lines(const std::string& text) {
    static const char* const varying[] = {"steps/s", "Total time", "DFT:", "completed in", "factor of",
                                          "matrices assembled on thread", "non-zeroes", "factorisation",
                                          "Team ", "Number of threads", "Flow levels held"};
    std::vector<std::string> kept;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);) {
        bool skip = false;
        for (const char* v : varying) skip = skip || l.find(v) != std::string::npos;
        // A paced stage always writes its last line (100%); those before it
        // come with the clock.
        if (l.rfind("+", 0) == 0 && l.find("% complete") != std::string::npos && l.find("100% complete") == std::string::npos &&
            l.find("100.00% complete") == std::string::npos)
            skip = true;
        if (!skip) kept.push_back(l);
    }
    return kept;
}

// The changes of the progress lines, by their step and time (the rate
// aside): which steps have one beside the last of each command goes with
// the clock.
std::map<std::string, std::string> progress_changes(const std::string& text) {
    std::map<std::string, std::string> changes;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);) {
        const size_t at = l.find(" - max change");
        if (l.rfind("+  ", 0) != 0 || at == std::string::npos) continue;
        const size_t rate = l.find(" - ", at + 1);
        changes[l.substr(0, at)] = l.substr(at, rate == std::string::npos ? rate : rate - at);
    }
    return changes;
}

// The progress lines of the same steps show the same changes in both
// consoles (at least the last step of a command has one in both).
void expect_same_progress_changes(const std::string& many, const std::string& one) {
    const std::map<std::string, std::string> changes = progress_changes(one);
    int common = 0;
    for (const auto& [step, change] : progress_changes(many))
        if (const auto it = changes.find(step); it != changes.end()) {
            ++common;
            EXPECT_EQ(change, it->second) << step;
        }
    EXPECT_GE(common, 1);
}

// How many lines of each kind INIT writes for the systems of the modes.
std::vector<long> set_up_lines(const std::string& text) {
    std::vector<long> counts;
    for (const char* kind : {"matrices assembled on thread", "non-zeroes", "factorisation"}) {
        long n = 0;
        std::stringstream in(text);
        for (std::string l; std::getline(in, l);) n += l.find(kind) != std::string::npos;
        counts.push_back(n);
    }
    return counts;
}

// A plane channel between walls at y = -1 and 1 (tag 1), periodic in x
// (tags 2 and 3), with five Fourier modes along a span of 2 pi: the ranks
// of 2, 3 and 4 processes hold uneven shares.
void write_channel(const fs::path& dir) {
    fs::copy_file(fs::path(TARNO_SOURCE_DIR) / "examples/fourier/channel.msh", dir / "channel.msh");
    std::ofstream f(dir / "tarno.cfg");
    f << "mesh_file channel.msh\n"
         "gvar_n 6\n"
         "gvar_rkv 10\n"
         "gvar_dt 0.01\n"
         "btag 1 vel 1 0.0 0.0 0.0\n"
         "btag 2 vel 4\n"
         "btag 2 p 4\n"
         "btag 3 vel 4\n"
         "btag 3 p 4\n"
         "gvar_init_field '1-y*y+(0.1*sin(z)+0.05*cos(2*z))*cos(1.5707963267948966*y)' "
         "'0.02*sin(z)*(1-y*y)' '0.03*cos(z)*(1-y*y)'\n";
    // Macro lines, a loop among them, come from rank 0 as typed ones do.
    std::ofstream m(dir / "steps.mac");
    m << "loop 2\nstep 2\nenergyf\nendl\n";
}

// Every command whose output or state a run across processes gathers or
// shares: stepping with a monitor, the integral outputs, sampling, a
// Tecplot file, restart files written and read back (also on the mesh),
// and a macro file with a loop.
const char* const CHANNEL_COMMANDS =
    "pgrad 0.2 0.0\n"
    "fourier -k 5\n"
    "monitor mon.dat 0.7 0.3 1.1\n"
    "init\n"
    "step 6\n"
    "forces 1\n"
    "flowrate\n"
    "energyf\n"
    "int -u 'u*u+v*w'\n"
    "sample -x 0.6 0.25 0.9\n"
    "getminmax\n"
    "tecp -t\n"
    "save\n"
    "save -m -f mesh.rst\n"
    "macro steps.mac\n"
    "load -f ff_out.dat\n"
    "step 3\n"
    "save -f again.rst\n"
    "load -m -f mesh.rst\n"
    "step 2\n"
    "save -f last.rst\n"
    "forces 1\n"
    "l2\n"
    "exit\n";

class ProcessRuns : public ::testing::Test {
protected:
    void SetUp() override {
        if (find_mpirun().empty()) GTEST_SKIP() << "mpirun is not installed";
    }
};

// The files of a folder that a run wrote (the case's and the harness's aside).
std::vector<std::string> written_files(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n[0] == '.' || n == "tarno.cfg" || n == "channel.msh") continue;
        names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(ProcessRuns, FilesAndConsoleMatchOneProcessForEveryCount) {
    e2e::CaseDir one;
    write_channel(one.path());
    const Launch alone = launch(one.path(), CHANNEL_COMMANDS, 0);
    ASSERT_EQ(alone.status, 0) << alone.out.substr(alone.out.size() > 3000 ? alone.out.size() - 3000 : 0);
    const std::vector<std::string> files = written_files(one.path());
    // The run wrote what its commands ask for.
    for (const char* f : {"ff_out.dat", "mesh.rst", "again.rst", "last.rst", "mon.dat", "forces.dat", "flowrate.dat",
                          "energyf.dat", "integral.dat", "sample.dat", "l2norm.dat", "tec_out.dat"})
        EXPECT_NE(std::find(files.begin(), files.end(), f), files.end()) << f;
    const std::vector<std::string> console = steady_lines(alone.out);

    for (int ranks : {1, 2, 3, 4}) {
        SCOPED_TRACE("ranks " + std::to_string(ranks));
        e2e::CaseDir many;
        write_channel(many.path());
        const Launch r = launch(many.path(), CHANNEL_COMMANDS, ranks);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(written_files(many.path()), files);
        for (const std::string& f : files)
            EXPECT_TRUE(e2e::file_text((one.path() / f).string()) == e2e::file_text((many.path() / f).string()))
                << f << " differs from the one-process run's";
        // Written once (by rank 0), line for line as one process writes it.
        const std::vector<std::string> lines = steady_lines(r.out);
        ASSERT_EQ(lines.size(), console.size());
        for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i], console[i]) << "line " << i + 1;
        // The set-up lines of every mode's systems are written, those of
        // other ranks' modes included (one process writes them in the
        // order its threads finish).
        EXPECT_EQ(set_up_lines(r.out), set_up_lines(alone.out));
        std::vector<int> fields;
        std::stringstream in(r.out);
        for (std::string l; std::getline(in, l);)
            if (const size_t at = l.find("Field "); at != std::string::npos && l.find("matrices assembled") != std::string::npos)
                fields.push_back(std::stoi(l.substr(at + 6)));
        std::sort(fields.begin(), fields.end());
        EXPECT_EQ(fields, (std::vector<int>{1, 2, 3, 4, 5})) << r.out;
    }
}

// A command that fails counts on every rank alike: the run's exit status
// tells of it as in one process, and the message is written once.
TEST_F(ProcessRuns, FailedCommandGivesOneMessageAndTheStatusOfOneProcess) {
    const std::string input = "fourier -k 4\ninit\nstep 1\nload -f missing.rst\nstep 1\nsave\nexit\n";
    e2e::CaseDir one, two;
    write_channel(one.path());
    write_channel(two.path());
    const Launch a = launch(one.path(), input, 0), b = launch(two.path(), input, 2);
    EXPECT_EQ(a.status, 3);
    EXPECT_EQ(b.status, 3);
    const std::vector<std::string> la = steady_lines(a.out), lb = steady_lines(b.out);
    EXPECT_EQ(la, lb);
    size_t errors = 0;
    for (const std::string& l : lb) errors += l.find("Error") != std::string::npos ? 1 : 0;
    EXPECT_EQ(errors, 1u);
    EXPECT_TRUE(e2e::file_text((one.path() / "ff_out.dat").string()) ==
                e2e::file_text((two.path() / "ff_out.dat").string()));
}

// The case `write_case` writes, run with `input` in one process and at 2 and
// 3 ranks: the restart file, energyf and forces files and the steady
// console lines of the ranks are those of one process (whose console goes
// to `one_process_out` where given).
void expect_two_and_three_ranks_match_one_process(const std::string& input,
                                                  const std::function<void(const fs::path&)>& write_case,
                                                  std::string* one_process_out = nullptr, const Env& env = {}) {
    e2e::CaseDir one;
    write_case(one.path());
    const Launch alone = launch(one.path(), input, 0);
    ASSERT_EQ(alone.status, 0) << alone.out.substr(alone.out.size() > 3000 ? alone.out.size() - 3000 : 0);
    if (one_process_out != nullptr) *one_process_out = alone.out;
    for (int ranks : {2, 3}) {
        SCOPED_TRACE("ranks " + std::to_string(ranks));
        e2e::CaseDir many;
        write_case(many.path());
        const Launch r = launch(many.path(), input, ranks, 240, {}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        for (const char* f : {"ff_out.dat", "energyf.dat", "forces.dat"})
            EXPECT_TRUE(e2e::file_text((one.path() / f).string()) == e2e::file_text((many.path() / f).string()))
                << f << " differs from the one-process run's";
        EXPECT_EQ(steady_lines(r.out), steady_lines(alone.out));
        expect_same_progress_changes(r.out, alone.out);
    }
}

// Above 40 stored modes the advection term takes its dof blocks through the
// library's transforms, whose vectors keep the stored columns only; each
// rank builds the operators of its own modes alone.  The files are still
// those of one process.
TEST_F(ProcessRuns, ManyModesMatchOneProcess) {
    expect_two_and_three_ranks_match_one_process(
        "pgrad 0.2 0.0\nfourier -k 44\ninit\nstep 3\nenergyf\nforces 1\nsave\nexit\n", write_channel);
}

// Without monitors each rank keeps the new levels of its own modes through
// the steps, the advection term transposing what it reads of the others
// (the direct sums of few modes, the library's transforms of many), and the
// levels are gathered whole only for the commands after each STEP: those
// read the flow and its history as one process has them.  STEP after STEP
// gathers nothing: the next call's scans of the newest level take every
// mode of each rank's dofs by a transpose.
// A scalar (four fields through the transposes) and a stopping criterion
// keep them spread too: each rank scans and measures the change of its own
// modes, and the ranks join their answers, so that all stop at the step
// where one process stops; a flow that changes most in the modes of the
// last ranks shows their changes in the progress lines.  At 32 modes the
// transpose to the rows sends the fields in exchanges of unequal counts
// (what the free result arrays hold of them, the rest in a last one).
TEST_F(ProcessRuns, SpreadLevelsBetweenCommandsMatchOneProcess) {
    struct Case {
        const char* modes;
        const char* cfg;  // appended to the channel's configuration
        const char* extra;
        const char* steps;
        bool stops;  // the stopping criterion is reached
    };
    const char* const steps = "step 3\nenergyf\nstep 2\nforces 1\nstep 2\n";
    const char* const scalar = "gvar_scalar_diff 0.1\nbtag 1 s 1 '0.5*(1+y)'\nbtag 2 s 4\nbtag 3 s 4\n"
                               "gvar_init_scalar_field '0.5*(1+y)+0.1*sin(z)*(1-y*y)'\n";
    // A scalar held on no wall is numbered apart from the velocity: the
    // advection term then forms every mode on every rank, and each rank
    // keeps its own modes of the results.
    const char* const scalar_apart = "gvar_scalar_diff 0.1\nbtag 1 s 2 0.0\nbtag 2 s 4\nbtag 3 s 4\n"
                                     "gvar_init_scalar_field '0.5*(1+y)+0.1*sin(z)*(1-y*y)'\n";
    const char* const high_modes = "gvar_init_field '1-y*y+0.2*sin(4*z)*cos(1.5707963267948966*y)' "
                                   "'0.02*sin(4*z)*(1-y*y)' '0.03*cos(3*z)*(1-y*y)'\n";
    for (const Case& c : {Case{"5", "", "", steps, false}, Case{"44", "", "", steps, false},
                          Case{"32", "", "", steps, false}, Case{"32", scalar, "", steps, false},
                          Case{"5", high_modes, "", steps, false},
                          Case{"5", scalar, "stopcrit 1e-12\n", steps, false},
                          Case{"5", scalar, "stopcrit 1e-3\n", "step 2\nstep 40\nenergyf\nforces 1\n", true},
                          Case{"44", "", "stopcrit 1e-3\n", "step 40\nforces 1\nstep 2\n", true},
                          Case{"5", scalar, "", "step 2\nstep 1\nstep 3\nenergyf\nforces 1\n", false},
                          Case{"5", scalar_apart, "", steps, false},
                          Case{"44", "", "", "step 1\nstep 2\nforces 1\nenergyf\n", false}}) {
        const std::string input = std::string("pgrad 0.2 0.0\n") + c.extra + "fourier -k " + c.modes + "\ninit\n" +
                                  c.steps + "save\nexit\n";
        auto write_case = [&c](const fs::path& dir) {
            write_channel(dir);
            std::ofstream(dir / "tarno.cfg", std::ios::app) << c.cfg;
        };
        const bool with_scalar = c.cfg == scalar || c.cfg == scalar_apart;
        SCOPED_TRACE(std::string("modes ") + c.modes + " " + c.cfg + c.extra);
        std::string alone;
        expect_two_and_three_ranks_match_one_process(input, write_case, &alone);
        EXPECT_EQ(alone.find("(vel / scalar)") != std::string::npos, with_scalar);
        EXPECT_EQ(alone.find("Stopping criterion reached") != std::string::npos, c.stops);
    }
}

// INIT leaves each rank its own modes of the levels, and every command
// that reads the flow gathers it for itself alone: commands straight after
// INIT, commands between STEPs, a LOAD before INIT (whose flow INIT takes
// over) and a second INIT on a kept flow give the files of one process.
TEST_F(ProcessRuns, CommandsAfterInitAndLoadBeforeInitMatchOneProcess) {
    const char* const inputs[] = {
        "pgrad 0.2 0.0\nfourier -k 5\ninit\nenergyf\nforces 1\nsave -f start.rst\nstep 3\nenergyf\n"
        "getminmax\nint -u 'u*u+v*w'\nstep 2\nsave\nexit\n",
        "pgrad 0.2 0.0\nfourier -k 5\ninit\nstep 3\nsave -f mid.rst\nfourier -k 5\nload -f mid.rst\ninit\n"
        "energyf\nstep 2\nforces 1\ninit\nstep 2\nenergyf\nsave\nexit\n",
        "pgrad 0.2 0.0\nfourier -k 44\ninit\nenergyf\nstep 2\nforces 1\nenergyf\nsave\nexit\n"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        expect_two_and_three_ranks_match_one_process(input, write_channel);
    }
}

// The bytes "Flow levels held per process: <held> at most, of <whole>
// whole." of the last such line (negative where there is none).
std::pair<double, double> held_levels(const std::string& out) {
    const std::string mark = "Flow levels held per process: ";
    const size_t at = out.rfind(mark);
    if (at == std::string::npos) return {-1.0, -1.0};
    auto bytes = [](std::stringstream& in) {
        double v = 0.0;
        std::string unit;
        in >> v >> unit;
        const double scale = unit == "KB" ? 1e3 : unit == "MB" ? 1e6 : unit == "GB" ? 1e9 : 1.0;
        return v * scale;
    };
    std::stringstream in(out.substr(at + mark.size()));
    const double held = bytes(in);
    std::string word;
    in >> word >> word;  // "at most,"
    in >> word;          // "of"
    return {held, bytes(in)};
}

// Between the steps a rank holds its own modes of the history levels
// alone (the program counts the pages it holds): the most any rank holds
// falls with the ranks, to its share of the modes of the whole levels (and
// the pages its columns share with the others'), while one process writes
// no such line.
TEST_F(ProcessRuns, LevelsHeldByARankFallWithTheRanks) {
    auto write_case = [](const fs::path& dir) {
        write_channel(dir);
        std::ofstream(dir / "tarno.cfg", std::ios::app) << "gvar_n 9\n";
    };
    const int modes = 24;
    const std::string input = "fourier -k " + std::to_string(modes) + "\ninit\nstep 2\nexit\n";
    {
        e2e::CaseDir one;
        write_case(one.path());
        const Launch alone = launch(one.path(), input, 0);
        ASSERT_EQ(alone.status, 0) << alone.out;
        EXPECT_LT(held_levels(alone.out).first, 0.0);
    }
    double whole = -1.0, last_held = -1.0;
    for (int ranks : {2, 3, 4}) {
        SCOPED_TRACE("ranks " + std::to_string(ranks));
        e2e::CaseDir many;
        write_case(many.path());
        const Launch r = launch(many.path(), input, ranks);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto [held, of] = held_levels(r.out);
        ASSERT_GT(held, 0.0) << r.out;
        if (whole < 0.0) whole = of;
        EXPECT_NEAR(of, whole, 0.01 * whole);
        // The first rank holds the most modes: ceil(modes / ranks).
        const double share = static_cast<double>((modes + ranks - 1) / ranks) / modes;
        // The columns of a mode are two pages long here: the pages at the
        // ends of a rank's columns, a tenth of the whole at most.
        EXPECT_LE(held, (share + 0.1) * whole) << r.out.substr(r.out.rfind("Flow levels"));
        if (last_held > 0.0) {
            EXPECT_LT(held, last_held);
        }
        last_held = held;
    }
}

// The ranks of one machine read their parts of each other's buffers in the
// transposes and gathers; turned off, they exchange messages as the ranks
// of several machines do, with the same files and console: the direct sums
// with a scalar (the transpose to the rows in exchanges of unequal counts)
// and the library's transforms of many modes.
TEST_F(ProcessRuns, MessagesBetweenRanksMatchOneProcess) {
    const Env messages = {{"TARNO_DIRECT_EXCHANGE", "0"}};
    const char* const scalar = "gvar_scalar_diff 0.1\nbtag 1 s 1 '0.5*(1+y)'\nbtag 2 s 4\nbtag 3 s 4\n"
                               "gvar_init_scalar_field '0.5*(1+y)+0.1*sin(z)*(1-y*y)'\n";
    for (const char* modes : {"32", "44"}) {
        SCOPED_TRACE(std::string("modes ") + modes);
        const std::string input = std::string("pgrad 0.2 0.0\nfourier -k ") + modes +
                                  "\ninit\nstep 3\nenergyf\nstep 2\nforces 1\nsave\nexit\n";
        auto write_case = [&](const fs::path& dir) {
            write_channel(dir);
            if (std::string(modes) == "32") std::ofstream(dir / "tarno.cfg", std::ios::app) << scalar;
        };
        expect_two_and_three_ranks_match_one_process(input, write_case, nullptr, messages);
    }
}

// The Fourier example as it is shipped (N 9: 49 interior nodes, the least
// that the stored triangles of the interiors take, and 8 elements of 4
// modes, just the blocks that the triangles need in one process), and at
// N 7, another odd node count whose dof blocks split unevenly: the energy of
// every mode to t = 5 and the restart file are those of one process for
// 2, 3 and 4 ranks.  (Each rank's share of the modes once chose the stored
// form of its interiors, whose products round otherwise.)
TEST_F(ProcessRuns, FourierExampleAtOddNodeCountsMatchesOneProcess) {
    const fs::path example = fs::path(TARNO_SOURCE_DIR) / "examples/fourier";
    for (const char* n : {"9", "7"}) {
        SCOPED_TRACE(std::string("N ") + n);
        auto write_case = [&](const fs::path& dir) {
            for (const char* f : {"tarno.cfg", "channel.msh", "run.mac"}) fs::copy_file(example / f, dir / f);
            std::string cfg = e2e::file_text((dir / "tarno.cfg").string());
            const size_t at = cfg.find("gvar_n 9\n");
            ASSERT_NE(at, std::string::npos);
            cfg.replace(at, 9, std::string("gvar_n ") + n + "\n");
            std::ofstream(dir / "tarno.cfg") << cfg;
        };
        const std::string input = "macro run.mac\nsave\nexit\n";
        e2e::CaseDir one;
        write_case(one.path());
        const Launch alone = launch(one.path(), input, 0);
        ASSERT_EQ(alone.status, 0) << alone.out.substr(alone.out.size() > 3000 ? alone.out.size() - 3000 : 0);
        const std::string energies = e2e::file_text((one.path() / "energyf.dat").string());
        // Every tenth step from t = 0 to 5, one line each after the heading.
        ASSERT_EQ(std::count(energies.begin(), energies.end(), '\n'), 52);
        for (int ranks : {2, 3, 4}) {
            SCOPED_TRACE("ranks " + std::to_string(ranks));
            e2e::CaseDir many;
            write_case(many.path());
            const Launch r = launch(many.path(), input, ranks);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(e2e::file_text((many.path() / "energyf.dat").string()) == energies)
                << "energyf.dat differs from the one-process run's";
            EXPECT_TRUE(e2e::file_text((one.path() / "ff_out.dat").string()) ==
                        e2e::file_text((many.path() / "ff_out.dat").string()))
                << "ff_out.dat differs from the one-process run's";
            EXPECT_EQ(steady_lines(r.out), steady_lines(alone.out));
        }
    }
}

// Every rank reads the configuration and the mesh itself: ranks started in
// a folder of their own (as on another machine) whose configuration, mesh
// or include file of the configuration differs from rank 0's, or that have
// none, stop the run at start-up with one line naming the rank and the file
// and status 1 on every rank, before any command runs; the same files there
// run as one process does.
TEST_F(ProcessRuns, RanksThatReadAnotherCaseStopAtStartUp) {
    const std::string input = "pgrad 0.2 0.0\nfourier -k 4\ninit\nstep 2\nenergyf\nexit\n";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;  // of the other ranks' folder
        int ranks;
        const char* line;  // empty: the run goes on as one process
        bool include = false;  // the configuration takes its viscosity from an include file
    };
    // The other ranks' include file gives another viscosity.
    const auto other_include = [](const fs::path& d) { std::ofstream(d / "more.cfg") << "gvar_rkv 20\n"; };
    const Case cases[] = {
        {"same files", [](const fs::path&) {}, 3, ""},
        {"same include file", [](const fs::path&) {}, 2, "", true},
        {"another include file", other_include, 2,
         "     ***** ERROR! Rank 1 of 2 read an include file \"more.cfg\" other than rank 0's: every rank must "
         "read the same case. *****",
         true},
        {"another configuration",
         [](const fs::path& d) {
             std::string cfg = e2e::file_text((d / "tarno.cfg").string());
             cfg.replace(cfg.find("gvar_rkv 10"), 11, "gvar_rkv 20");
             std::ofstream(d / "tarno.cfg") << cfg;
         },
         2,
         "     ***** ERROR! Rank 1 of 2 read a configuration file \"tarno.cfg\" other than rank 0's: every rank "
         "must read the same case. *****"},
        {"another mesh",
         [](const fs::path& d) {
             // The same vertices and elements, one vertex moved.
             std::string mesh = e2e::file_text((d / "channel.msh").string());
             mesh.replace(mesh.find("1 0 8\n"), 6, "1.1 0 8\n");
             std::ofstream(d / "channel.msh") << mesh;
         },
         3,
         "     ***** ERROR! Rank 1 of 3 read a mesh file \"channel.msh\" other than rank 0's: every rank must "
         "read the same case. *****"},
        {"no mesh", [](const fs::path& d) { fs::remove(d / "channel.msh"); }, 2,
         "     ***** ERROR! Rank 1 of 2 cannot read the mesh file \"channel.msh\" (not found). *****"},
        {"no configuration", [](const fs::path& d) { fs::remove(d / "tarno.cfg"); }, 2,
         "     ***** ERROR! Rank 1 of 2 cannot read the configuration file \"tarno.cfg\" (not found). *****"},
    };
    e2e::CaseDir one;
    write_channel(one.path());
    const Launch alone = launch(one.path(), input, 0);
    ASSERT_EQ(alone.status, 0) << alone.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir root, others;
        for (const fs::path& d : {root.path(), others.path()}) {
            write_channel(d);
            if (!c.include) continue;
            std::string cfg = e2e::file_text((d / "tarno.cfg").string());
            cfg.replace(cfg.find("gvar_rkv 10\n"), 12, "#include more.cfg\n");
            std::ofstream(d / "tarno.cfg") << cfg;
            std::ofstream(d / "more.cfg") << "gvar_rkv 10\n";
        }
        c.change(others.path());
        const Launch r = launch(root.path(), input, c.ranks, 240, others.path());
        if (*c.line == '\0') {
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(e2e::file_text((one.path() / "energyf.dat").string()) ==
                        e2e::file_text((root.path() / "energyf.dat").string()));
            EXPECT_EQ(steady_lines(r.out), steady_lines(alone.out));
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0) << r.err;
        const std::vector<std::string> lines = steady_lines(r.out);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.line)), 1) << r.out;
        // Start-up ended there: no rank stopped alone, no command ran.
        EXPECT_EQ(r.out.find("Enter command"), std::string::npos);
        EXPECT_EQ(r.err.find("stopped on its own"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(root.path() / "energyf.dat"));
    }
}

// The cylinder's 17 stored modes over eight ranks: the first steps solve
// their lower orders by iteration, whose tolerance scales with the mean
// mode of the previous level.  Only rank 0 holds that level's mean mode
// whole; every rank takes its size, so that each mode's iteration stops
// where one process stops it (the others' older copies once stopped a few
// modes one iteration apart).
TEST_F(ProcessRuns, EightRanksOfTheCylinderMatchOneProcess) {
    const fs::path bench = fs::path(TARNO_SOURCE_DIR) / "bench/cases/fourier_cylinder";
    auto write_case = [&](const fs::path& dir) {
        for (const char* f : {"tarno.cfg", "cylinder.msh"}) fs::copy_file(bench / f, dir / f);
    };
    const std::string input = "fourier -k 16\ninit\nstep 2\nsave\nexit\n";
    e2e::CaseDir one, many;
    write_case(one.path());
    write_case(many.path());
    const Launch alone = launch(one.path(), input, 0);
    ASSERT_EQ(alone.status, 0) << alone.out.substr(alone.out.size() > 3000 ? alone.out.size() - 3000 : 0);
    const Launch r = launch(many.path(), input, 8, 240, {}, {{"OMP_NUM_THREADS", "1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(e2e::file_text((one.path() / "ff_out.dat").string()) == e2e::file_text((many.path() / "ff_out.dat").string()));
    EXPECT_EQ(steady_lines(r.out), steady_lines(alone.out));
}

// A run that diverges goes back to the flow it kept at the start of the
// steps, of which each rank keeps its own modes: the restart file it writes
// and the console are those of one process, and every rank stops with the
// status of one process.  The steps go one STEP at a time: each keeps the
// flow it starts from, so the flow kept is the one before the step that
// runs away, however fast or slow the steps go (a progress line paced by
// the clock keeps nothing else).
TEST_F(ProcessRuns, DivergedRunSavesTheKeptFlowOfOneProcess) {
    const std::string input = "pgrad 0.2 0.0\nfourier -k 44\ninit\nstep 2\nloop 200\nstep 1\nendl\nexit\n";
    auto write_case = [](const fs::path& dir) {
        write_channel(dir);
        std::string cfg = e2e::file_text((dir / "tarno.cfg").string());
        // It runs away within ten steps.
        cfg.replace(cfg.find("gvar_dt 0.01"), 12, "gvar_dt 5");
        cfg.replace(cfg.find("gvar_rkv 10\n"), 12, "gvar_rkv 100000\n");
        std::ofstream(dir / "tarno.cfg") << cfg;
    };
    e2e::CaseDir one;
    write_case(one.path());
    const Launch alone = launch(one.path(), input, 0);
    ASSERT_EQ(alone.status, 1);
    ASSERT_NE(alone.out.find("Flow at the start of these steps"), std::string::npos) << alone.out;
    const std::string file = e2e::file_text((one.path() / "tarno_diverged.dat").string());
    ASSERT_FALSE(file.empty());
    for (int ranks : {2, 3}) {
        SCOPED_TRACE("ranks " + std::to_string(ranks));
        e2e::CaseDir many;
        write_case(many.path());
        const Launch r = launch(many.path(), input, ranks);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(e2e::file_text((many.path() / "tarno_diverged.dat").string()) == file)
            << "the diverged run's restart file differs from the one-process run's";
        EXPECT_EQ(steady_lines(r.out), steady_lines(alone.out));
        expect_same_progress_changes(r.out, alone.out);
    }
}

// LOAD and LOAD -m read on rank 0 alone and hand the file to every rank:
// ranks that do not see the file (another machine's folder) take the flow
// that rank 0 loads, and a file that only they could see is missing for the
// whole run.  The files written after the loads and the console are those
// of one process.
TEST_F(ProcessRuns, LoadReadsOnRankZeroAndEveryRankTakesItsFlow) {
    e2e::CaseDir first;
    write_channel(first.path());
    const Launch made = launch(first.path(),
                               "pgrad 0.2 0.0\nfourier -k 5\ninit\nstep 4\nsave -f start.rst\n"
                               "save -m -f start_mesh.rst\nexit\n",
                               0);
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string input =
        "pgrad 0.2 0.0\n"
        "fourier -k 5\n"
        "init\n"
        "load -f start.rst\n"
        "step 2\n"
        "save -f after.rst\n"
        "energyf\n"
        "forces 1\n"
        "load -m -f start_mesh.rst\n"
        "step 1\n"
        "save -f mesh_after.rst\n"
        "load -f elsewhere.rst\n"
        "step 1\n"
        "save -f last.rst\n"
        "exit\n";
    e2e::CaseDir one, root, others;
    for (const fs::path& d : {one.path(), root.path(), others.path()}) write_channel(d);
    for (const fs::path& d : {one.path(), root.path()})
        for (const char* f : {"start.rst", "start_mesh.rst"}) fs::copy_file(first.path() / f, d / f);
    // Seen by the other ranks only: rank 0 does not find it, so nobody loads it.
    fs::copy_file(first.path() / "start.rst", others.path() / "elsewhere.rst");
    const Launch alone = launch(one.path(), input, 0);
    const Launch r = launch(root.path(), input, 3, 240, others.path());
    EXPECT_EQ(alone.status, 3);
    EXPECT_EQ(r.status, alone.status) << r.err;
    for (const char* f : {"after.rst", "mesh_after.rst", "last.rst", "energyf.dat", "forces.dat"}) {
        ASSERT_TRUE(fs::exists(one.path() / f)) << f;
        EXPECT_TRUE(e2e::file_text((one.path() / f).string()) == e2e::file_text((root.path() / f).string()))
            << f << " differs from the one-process run's";
    }
    EXPECT_EQ(steady_lines(r.out), steady_lines(alone.out));
    // Nothing was written where the other ranks run (the case's macro aside).
    EXPECT_EQ(written_files(others.path()), (std::vector<std::string>{"elsewhere.rst", "steps.mac"}));
}

// Runs that several processes do not serve stop at INIT with one line and
// status 1, before any operator is built; one process runs them as before.
TEST_F(ProcessRuns, RunsThatProcessesDoNotServeStopAtInit) {
    struct Case {
        const char* name;
        const char* commands;
        int ranks;
        const char* line;
    };
    const Case cases[] = {
        {"planar", "init\nstep 1\nexit\n", 2,
         "     Error: Several processes serve spectral-element/Fourier and hexahedral runs only: start this planar run as one "
         "process (not 2)."},
        {"axisymmetric", "axi\ninit\nstep 1\nexit\n", 3,
         "     Error: Several processes serve spectral-element/Fourier and hexahedral runs only: start this axisymmetric run as "
         "one process (not 3)."},
        {"more ranks than modes", "fourier -k 2\ninit\nstep 1\nexit\n", 3,
         "     Error: 3 processes share 2 Fourier modes: start this run on at most 2 processes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        write_channel(dir.path());
        const Launch r = launch(dir.path(), c.commands, c.ranks);
        EXPECT_EQ(r.status, 1);
        const std::vector<std::string> lines = steady_lines(r.out);
        size_t found = 0;
        // The message follows the prompt on its line (piped input is not echoed).
        for (const std::string& l : lines) found += l.ends_with(c.line) ? 1 : 0;
        EXPECT_EQ(found, 1u) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        // Nothing was built: INIT's first line never came.
        EXPECT_EQ(r.out.find("Initializing solver for time integration"), std::string::npos);
    }
    // The planar and the Fourier case run as one process, also under mpirun.
    for (const char* commands : {cases[0].commands, cases[2].commands}) {
        for (int ranks : {0, 1}) {
            e2e::CaseDir alone;
            write_channel(alone.path());
            const Launch r = launch(alone.path(), commands, ranks);
            EXPECT_EQ(r.status, 0) << commands << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        }
    }
}

// ---- signals, stopped ranks, refusals and the console's input ----

// A channel run that steps until it is stopped, with a monitor (rank 0
// writes its lines each step) and a command after the steps.
const char* const ENDLESS_STEPS =
    "pgrad 0.2 0.0\nfourier -k 5\ninit\nmonitor mon.dat 0.5 0.0\nstep 1000000\nsave -f after.rst\nexit\n";

// The number after `word` in the first line of text that holds it (-1: none).
long step_after(const std::string& text, const std::string& word) {
    const size_t at = text.find(word);
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + word.size());
}

// The restart file one process writes after `steps` steps of the channel.
std::string one_process_restart_after(long steps) {
    e2e::CaseDir dir;
    write_channel(dir.path());
    const Launch r = launch(dir.path(),
                            "pgrad 0.2 0.0\nfourier -k 5\ninit\nstep " + std::to_string(steps) +
                                "\nsave -f reference.rst\nexit\n",
                            0);
    EXPECT_EQ(r.status, 0);
    return e2e::file_text((dir.path() / "reference.rst").string());
}

// Starts the endless steps and sends `sig` to the given ranks (in one
// process to the process), `gap` seconds apart, once the steps have shown
// a progress line; the run's end within a bound of minutes.
Launch signal_the_steps(const fs::path& dir, int ranks, int sig, const std::vector<int>& to, double gap,
                        const Env& env = {}) {
    write_channel(dir);
    const pid_t pid = start_run(dir, ENDLESS_STEPS, ranks, {}, env);
    EXPECT_TRUE(wait_for_output(pid, dir, "max change", 240)) << "the steps never showed a progress line";
    std::vector<pid_t> targets;
    for (const int r : to) {
        pid_t p = 0;
        for (int tries = 0; tries < 300 && p == 0; ++tries) {
            p = rank_process(pid, ranks, r);
            if (p == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        targets.push_back(p);
    }
    for (size_t i = 0; i < targets.size(); ++i) {
        EXPECT_GT(targets[i], 0) << "rank " << to[i] << " not found";
        if (i > 0) std::this_thread::sleep_for(std::chrono::duration<double>(gap));
        if (targets[i] > 0) kill(targets[i], sig);
    }
    const Launch r = finish_run(pid, dir, 240);
    // A rank left stopped or hanging goes with the test.
    for (const pid_t t : targets)
        if (t > 0 && t != pid) kill(t, SIGKILL);
    return r;
}

// A Ctrl-C (SIGINT) that reaches one rank, or the ranks at different
// moments, ends the steps of every rank at one step: the line is written
// once, the command after the steps runs on every rank, and its restart
// file is the flow one process has after that many steps.
TEST_F(ProcessRuns, InterruptOfSomeRanksEndsTheStepsOfAllAtOneStep) {
    struct Case {
        const char* name;
        std::vector<int> ranks;
        double gap;
    };
    for (const Case& c : {Case{"rank 1", {1}, 0.0}, Case{"rank 0", {0}, 0.0}, Case{"rank 1, then 0", {1, 0}, 0.2},
                          Case{"rank 0, then 1", {0, 1}, 0.3}}) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        const Launch r = signal_the_steps(dir.path(), 2, SIGINT, c.ranks, c.gap);
        ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0) << r.err;
        size_t lines = 0;
        for (size_t at = r.out.find("Stepping interrupted at step"); at != std::string::npos;
             at = r.out.find("Stepping interrupted at step", at + 1))
            ++lines;
        EXPECT_EQ(lines, 1u);
        const long steps = step_after(r.out, "Stepping interrupted at step ");
        ASSERT_GT(steps, 0);
        EXPECT_TRUE(e2e::file_text((dir.path() / "after.rst").string()) == one_process_restart_after(steps))
            << "the restart file after the steps is not the flow of one process after " << steps << " steps";
    }
}

// No thread of a rank takes a watched signal itself (the message-passing
// library starts its own threads before the watcher starts): a thread that
// did could meet a library's handler, and the signal would be lost.
TEST_F(ProcessRuns, EveryThreadOfEveryRankLeavesTheWatchedSignalsToTheWatcher) {
    e2e::CaseDir dir;
    write_channel(dir.path());
    const pid_t pid = start_run(dir.path(), ENDLESS_STEPS, 2, {}, {});
    ASSERT_TRUE(wait_for_output(pid, dir.path(), "max change", 240)) << "the steps never showed a progress line";
    const unsigned long long watched = (1ull << (SIGINT - 1)) | (1ull << (SIGTERM - 1)) | (1ull << (SIGHUP - 1));
    for (int rank = 0; rank < 2; ++rank) {
        const pid_t p = rank_process(pid, 2, rank);
        EXPECT_GT(p, 0) << "rank " << rank << " not found";
        if (p <= 0) continue;
        size_t threads = 0;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(p) + "/task")) {
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("SigBlk:", 0) == 0) {
                    ++threads;
                    const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
                    EXPECT_EQ(blocked & watched, watched) << "rank " << rank << ", thread " << task.path().filename();
                }
        }
        EXPECT_GE(threads, 2u) << "rank " << rank;
    }
    const pid_t r1 = rank_process(pid, 2, 1);
    if (r1 > 0) kill(r1, SIGINT);
    const Launch r = finish_run(pid, dir.path(), 240);
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0) << r.err;
}

// A SIGTERM during the steps (a batch system's time limit), in one process
// or reaching one rank or the ranks at different moments, ends the steps
// after the current one: the newest flow goes to "tarno_terminated.dat",
// named in a line, and the run ends with the signal's line and status 143.
TEST_F(ProcessRuns, TerminationDuringTheStepsSavesTheFlowOnEveryRank) {
    struct Case {
        const char* name;
        int ranks;
        std::vector<int> to;
        double gap;
    };
    for (const Case& c : {Case{"one process", 0, {0}, 0.0}, Case{"rank 1 of 2", 2, {1}, 0.0},
                          Case{"rank 1, then 0", 2, {1, 0}, 0.2}}) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        const Launch r = signal_the_steps(dir.path(), c.ranks, SIGTERM, c.to, c.gap);
        EXPECT_EQ(r.status, 143) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0) << r.err;
        const long steps = step_after(r.out, "Stepping ended at step ");
        ASSERT_GT(steps, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        EXPECT_NE(r.out.find(") saved in restart file \"tarno_terminated.dat\": LOAD it and STEP on."),
                  std::string::npos);
        EXPECT_NE(r.out.find("***** Termination requested (SIGTERM) - Tarno terminating. *****"), std::string::npos);
        // The command after the steps never ran.
        EXPECT_FALSE(fs::exists(dir.path() / "after.rst"));
        EXPECT_TRUE(e2e::file_text((dir.path() / "tarno_terminated.dat").string()) == one_process_restart_after(steps))
            << "the saved flow is not the flow of one process after " << steps << " steps";
    }
}

// A rank that stays stopped (SIGSTOP) while the others wait for it ends
// the run within the wait it is given, with a line that names it, on any
// rank (rank 0 stopped: rank 1 writes the line on standard error).
TEST_F(ProcessRuns, StoppedRankEndsTheRunWithALineNamingIt) {
    for (const int rank : {1, 0}) {
        SCOPED_TRACE("rank " + std::to_string(rank));
        e2e::CaseDir dir;
        // A wait of 3 seconds, the run's end within minutes.
        const Launch r = signal_the_steps(dir.path(), 2, SIGSTOP, {rank}, 0.0, {{"TARNO_RANK_WAIT", "3"}});
        EXPECT_NE(r.status, -1) << "the run did not end";
        EXPECT_NE(r.status, 0);
        const std::string line = "***** Rank " + std::to_string(rank) + " of 2 (process ";
        EXPECT_NE((rank == 0 ? r.err : r.out).find(line), std::string::npos) << r.out.substr(r.out.size() > 1000 ? r.out.size() - 1000 : 0) << r.err;
        EXPECT_NE((rank == 0 ? r.err : r.out).find("has been stopped for 3 seconds: the run ends on every rank."),
                  std::string::npos);
    }
}

// INIT's memory check on a rank whose address space is limited (by a
// wrapper that mpirun starts) refuses INIT on every rank: the message of
// the refusing rank once, with a line naming it, the next STEP refused on
// all, and the status of one process whose INIT was refused.
TEST_F(ProcessRuns, MemoryRefusalOfOneRankCountsOnEveryRank) {
    for (const int rank : {1, 0}) {
        SCOPED_TRACE("rank " + std::to_string(rank));
        e2e::CaseDir dir;
        const fs::path example = fs::path(TARNO_SOURCE_DIR) / "examples/fourier";
        for (const char* f : {"tarno.cfg", "channel.msh"}) fs::copy_file(example / f, dir.path() / f);
        // Room for FOURIER's 256 modes (about 500 MB in use), not for INIT's
        // further 517 MB.
        const fs::path wrapper = dir.path() / "limited.sh";
        std::ofstream(wrapper) << "#!/bin/sh\nif [ \"$OMPI_COMM_WORLD_RANK\" = " << rank
                               << " ]; then ulimit -v 700000; fi\nexec " << TARNO_BINARY << "\n";
        fs::permissions(wrapper, fs::perms::owner_all);
        const Launch r = finish_run(start_run(dir.path(), "pgrad 0.2 0.0\nfourier -k 256\ninit\nstep 2\nexit\n", 2, {},
                                              {}, wrapper.string()),
                                    dir.path(), 240);
        EXPECT_EQ(r.status, 3) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0) << r.err;
        const std::vector<std::string> lines = steady_lines(r.out);
        size_t refusals = 0, named = 0, steps_refused = 0;
        for (const std::string& l : lines) {
            refusals += l.find("Error! INIT needs about ") != std::string::npos;
            named += l == "     (Decided on rank " + std::to_string(rank) + " of 2; every rank refuses alike.)";
            steps_refused += l.find("\"STEP\" command cannot be executed until solution initialized") != std::string::npos;
        }
        EXPECT_EQ(refusals, 1u) << r.out;
        EXPECT_EQ(named, 1u);
        EXPECT_EQ(steps_refused, 1u);
        EXPECT_EQ(r.out.find("Interior flow field initialized"), std::string::npos);
    }
}

// A standard input closed at the start (mpirun <&-) is the end of input,
// as in one process: the run ends at once with the same console.
TEST_F(ProcessRuns, ClosedInputEndsTheRunAsInOneProcess) {
    e2e::CaseDir one, two;
    write_channel(one.path());
    write_channel(two.path());
    const Launch alone = finish_run(start_run(one.path(), "", 0, {}, {}, TARNO_BINARY, true), one.path(), 60);
    const Launch r = finish_run(start_run(two.path(), "", 2, {}, {}, TARNO_BINARY, true), two.path(), 120);
    EXPECT_EQ(alone.status, 0);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(steady_lines(r.out), steady_lines(alone.out));
    EXPECT_NE(r.out.find("Enter command:"), std::string::npos);
}

// The processor time (user and system, seconds) of a run that start_run
// starts, its ranks included (mpirun reaps them), and the run's end.
Launch timed_run(const fs::path& dir, const std::string& input, int ranks, const std::string& program, double& cpu) {
    rusage before {}, after {};
    getrusage(RUSAGE_CHILDREN, &before);
    const Launch r = finish_run(start_run(dir, input, ranks, {}, {}, program), dir, 240);
    getrusage(RUSAGE_CHILDREN, &after);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + 1e-6 * static_cast<double>(t.tv_usec); };
    cpu = seconds(after.ru_utime) - seconds(before.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_stime);
    return r;
}

// Four ranks held to one core (as more ranks than cores under
// --oversubscribe): a rank that waits for the others gives the core away,
// so the run takes about the processor time of one rank doing all the
// work, not a time slice spun away at each of the step's exchanges (which
// took some 150 times as much).  Processor time counts the work, whatever
// else the machine runs.
TEST_F(ProcessRuns, RanksThatOutnumberTheCoresGiveThemAwayWhileTheyWait) {
    const char* const taskset = "/usr/bin/taskset";
    if (::access(taskset, X_OK) != 0) GTEST_SKIP() << "taskset is not installed";
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    ASSERT_EQ(sched_getaffinity(0, sizeof cpus, &cpus), 0);
    int core = 0;
    while (core < CPU_SETSIZE && !CPU_ISSET(core, &cpus)) ++core;
    const std::string input = "pgrad 0.2 0.0\nfourier -k 5\ninit\nstep 400\nsave\nexit\n";
    double cpu_one = 0.0, cpu_four = 0.0;
    e2e::CaseDir one, four;
    for (const fs::path& d : {one.path(), four.path()}) {
        write_channel(d);
        std::ofstream(d / "on_one_core.sh") << "#!/bin/sh\nexec " << taskset << " -c " << core << " " << TARNO_BINARY
                                           << "\n";
        fs::permissions(d / "on_one_core.sh", fs::perms::owner_all);
    }
    const Launch a = timed_run(one.path(), input, 1, (one.path() / "on_one_core.sh").string(), cpu_one);
    const Launch b = timed_run(four.path(), input, 4, (four.path() / "on_one_core.sh").string(), cpu_four);
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_TRUE(fs::exists(one.path() / "ff_out.dat"));
    EXPECT_TRUE(e2e::file_text((one.path() / "ff_out.dat").string()) == e2e::file_text((four.path() / "ff_out.dat").string()));
    EXPECT_LT(cpu_four, 10.0 * cpu_one + 3.0) << "one rank " << cpu_one << " s, four ranks " << cpu_four << " s";
}

// ---- hexahedral runs: the elements cut over the processes ----

// A hexahedral case: its mesh, configuration and commands, which save the
// flow as a restart file and as a table of u, v, w and p at every element
// node, and write the integral of one function.
struct HexCase {
    const char* name;
    std::string mesh, cfg, commands;
};

// The solves at tolerances that leave the fields within 1e-10 of the
// converged ones.
const char* const kTightSolves = "gvar_solve3d iterative\ngvar_ptol 2e-11\ngvar_vtol 1e-14\n";
const char* const kHexOutputs = "save\nsave -qalt\nint -u 'u*u+v*w'\nexit\n";

// Two 3 x 2 x 2 channels along x, one above the other with a gap between:
// inflow at x = 0 (tag 1), outflow at x = 3 (tag 3), walls (tag 2).
std::string two_channels() {
    using step3d_test::box;
    step3d_test::HexMesh a = box(3, 2, 2, {0, 0, 0}, {3, 1, 1}, {2, 2, 3, 2, 1, 2});
    const step3d_test::HexMesh b = box(3, 2, 2, {0, 0, 2}, {3, 1, 3}, {2, 2, 3, 2, 1, 2});
    const int shift = static_cast<int>(a.verts.size());
    a.verts.insert(a.verts.end(), b.verts.begin(), b.verts.end());
    for (auto e : b.elems) {
        for (int k = 0; k < 8; ++k) e[static_cast<size_t>(k)] += shift;
        a.elems.push_back(e);
    }
    return a.text();
}

std::vector<HexCase> hex_cases() {
    using step3d_test::box;
    using step3d_test::P3;
    auto skew = [](const P3& p) -> P3 {
        return {p[0] + 0.06 * std::sin(2.0 * p[1] + p[2]), p[1] + 0.05 * std::sin(1.3 * p[0]) * std::cos(p[2]),
                p[2] + 0.04 * std::cos(p[0] + p[1])};
    };
    // Bent elements whose faces x = 0 and x = 1 still pair (the same y and z)
    // and whose walls stay planes.
    auto bend_in_period = [](const P3& p) -> P3 {
        const double pi = 3.14159265358979323846;
        return {p[0] + 0.04 * std::sin(2.0 * pi * p[1]) * std::sin(pi * p[2]),
                p[1] + 0.03 * std::sin(2.0 * pi * p[0]) * std::sin(pi * p[1]),
                p[2] + 0.03 * std::sin(2.0 * pi * p[0]) * std::sin(pi * p[2])};
    };
    return {
        // x periodic, walls in y, symmetry planes in z, driven by PGRAD: the
        // pressure without a fixed level.
        {"periodic box", box(4, 2, 2, {0, 0, 0}, {1, 1, 1}, {1, 1, 2, 2, 3, 3}).text(),
         "gvar_n 4\ngvar_rkv 100\ngvar_dt 0.005\nbtag 1 vel 4\nbtag 1 p 4\nbtag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 5\n"
         "gvar_init_field '1-(2*y-1)^2+0.1*cos(6.28*z)' '0.05*sin(6.28*x)' '0.02*sin(6.28*x)*sin(3.14*y)' 0.0\n",
         "pgrad 0.02 0.0 0.0\ninit\nstep 10\n"},
        // Inflow, an outflow of fixed pressure, walls, on bent elements, with
        // a scalar.
        {"bent channel with a scalar", box(3, 2, 2, {0, -1, 0}, {3, 1, 1}, {1, 3, 2, 2, 2, 2}, skew).text(),
         "gvar_n 5\ngvar_rkv 20\ngvar_dt 0.01\ngvar_scalar_diff 0.05\nbtag 1 vel 1 '1-y*y' 0.0 0.0\n"
         "btag 2 vel 1 0.0 0.0 0.0\nbtag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\nbtag 1 s 1 'y'\nbtag 2 s 1 'y'\n"
         "gvar_init_field '1-y*y' '0.01*sin(x)*(1-y*y)' '0.01*cos(x)*(1-y*y)' 0.0\ngvar_init_scalar_field 'y+0.1*z'\n",
         "init\nstep 8\nint -u 's*s'\n"},
        // An odd node count, where blockings of 9 or 10 nodes would show, on
        // bent elements that several ranks share at edges and corners.
        {"bent periodic box at 9 nodes", box(4, 2, 2, {0, 0, 0}, {1, 1, 1}, {1, 1, 2, 2, 3, 3}, bend_in_period).text(),
         "gvar_n 9\ngvar_rkv 100\ngvar_dt 0.005\nbtag 1 vel 4\nbtag 1 p 4\nbtag 2 vel 1 0.0 0.0 0.0\n"
         "btag 3 vel 1 0.0 0.0 0.0\n"
         "gvar_init_field '(1-(2*y-1)^2)*(1+0.1*cos(6.28*z))' '0.05*sin(6.28*x)*z*(1-z)' 0.0 0.0\n",
         "pgrad 0.02 0.0 0.0\ninit\nstep 4\n"},
        // Two channels that share no node, each with its inflow and its
        // outflow of fixed pressure: the cut has parts of either or both.
        {"two disconnected channels", two_channels(),
         "gvar_n 4\ngvar_rkv 20\ngvar_dt 0.01\nbtag 1 vel 1 '4*y*(1-y)' 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
         "btag 3 vel 2 0.0 0.0 0.0\nbtag 3 p 1 0.0\ngvar_init_field '4*y*(1-y)' '0.01*sin(x)*y*(1-y)' 0.0 0.0\n",
         "init\nstep 5\n"},
        // Without the viscous substep the new level takes the projected
        // velocity of every node, the skew-symmetric advection term on bent
        // elements.
        {"bent box without the viscous substep", box(3, 3, 2, {0, 0, 0}, {1, 1, 1}, {1, 1, 2, 2, 3, 3}, bend_in_period).text(),
         "gvar_n 5\ngvar_rkv 100\ngvar_dt 0.002\nbtag 1 vel 4\nbtag 1 p 4\nbtag 2 vel 1 0.0 0.0 0.0\n"
         "btag 3 vel 1 0.0 0.0 0.0\n"
         "gvar_init_field '(1-(2*y-1)^2)*(1+0.1*cos(6.28*z))' '0.05*sin(6.28*x)*z*(1-z)' '0.02*sin(6.28*y)' 0.0\n",
         "pgrad 0.02 0.0 0.0\nadvect skew\ndiff\ninit\nstep 5\n"},
    };
}

void write_hex_case(const fs::path& dir, const HexCase& c) {
    std::ofstream(dir / "box.msh") << c.mesh;
    std::ofstream(dir / "tarno.cfg") << "mesh_file box.msh\n" << c.cfg << kTightSolves;
}

// The numbers of every line of a table.
std::vector<std::vector<double>> table_of(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::stringstream line(l);
        std::vector<double> row;
        for (double v; line >> v;) row.push_back(v);
        if (!row.empty()) rows.push_back(row);
    }
    return rows;
}

// The largest difference of each column of two tables against the column's
// largest magnitude.
std::vector<double> column_differences(const std::vector<std::vector<double>>& a,
                                       const std::vector<std::vector<double>>& b) {
    EXPECT_EQ(a.size(), b.size());
    std::vector<double> diff, size;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
        EXPECT_EQ(a[i].size(), b[i].size());
        diff.resize(std::max(diff.size(), a[i].size()), 0.0);
        size.resize(diff.size(), 0.0);
        for (size_t c = 0; c < a[i].size() && c < b[i].size(); ++c) {
            diff[c] = std::max(diff[c], std::fabs(a[i][c] - b[i][c]));
            size[c] = std::max(size[c], std::fabs(b[i][c]));
        }
    }
    for (size_t c = 0; c < diff.size(); ++c) diff[c] = size[c] > 0.0 ? diff[c] / size[c] : diff[c];
    return diff;
}

// The integrals the run wrote (the numbers after "integral =").
std::vector<double> integrals_of(const std::string& out) {
    std::vector<double> v;
    for (size_t at = out.find("integral ="); at != std::string::npos; at = out.find("integral =", at + 1))
        v.push_back(std::atof(out.c_str() + at + 10));
    return v;
}

// Each process applies the operators to its own elements and the shared
// nodes are summed between the ranks that hold them: the fields after the
// steps are those of one process to the solves' tolerance, for two and
// three processes (parts of unequal size among them), x-periodic pairs,
// symmetry planes, Dirichlet, outflow and fixed-pressure rows, bent
// elements and the scalar included; a second run on the same count gives
// the same bits.
TEST_F(ProcessRuns, HexahedralRunsMatchOneProcessForEveryCount) {
    for (const HexCase& c : hex_cases()) {
        SCOPED_TRACE(c.name);
        const std::string commands = c.commands + kHexOutputs;
        e2e::CaseDir one;
        write_hex_case(one.path(), c);
        const Launch alone = launch(one.path(), commands, 0);
        ASSERT_EQ(alone.status, 0) << alone.out.substr(alone.out.size() > 3000 ? alone.out.size() - 3000 : 0);
        const auto fields = table_of(e2e::file_text((one.path() / "ff_out_semtex_ascii.dat").string()));
        ASSERT_GT(fields.size(), 100u);
        const std::vector<double> integrals = integrals_of(alone.out);
        ASSERT_FALSE(integrals.empty());
        std::string first_restart;
        for (int ranks : {2, 3, 2}) {
            SCOPED_TRACE("ranks " + std::to_string(ranks));
            e2e::CaseDir many;
            write_hex_case(many.path(), c);
            const Launch r = launch(many.path(), commands, ranks);
            ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0) << r.err;
            // One line of the cut, from rank 0 alone.
            const size_t at = r.out.find("     Elements over " + std::to_string(ranks) + " processes: ");
            EXPECT_NE(at, std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("Elements over", at + 6), std::string::npos);
            EXPECT_NE(r.out.find("3D solves: iterative (gvar_solve3d iterative)"), std::string::npos);
            EXPECT_EQ(r.out.find("did not converge"), std::string::npos);
            const auto spread = table_of(e2e::file_text((many.path() / "ff_out_semtex_ascii.dat").string()));
            const std::vector<double> d = column_differences(spread, fields);
            ASSERT_EQ(d.size(), 4u);
            for (size_t k = 0; k < d.size(); ++k) EXPECT_LE(d[k], 1e-9) << "column " << k + 1 << " (u, v, w, p)";
            const std::vector<double> ints = integrals_of(r.out);
            ASSERT_EQ(ints.size(), integrals.size());
            for (size_t k = 0; k < ints.size(); ++k) EXPECT_NEAR(ints[k], integrals[k], 1e-9 * std::fabs(integrals[k]));
            const std::string restart = e2e::file_text((many.path() / "ff_out.dat").string());
            ASSERT_FALSE(restart.empty());
            if (ranks != 2) continue;
            if (first_restart.empty()) {
                first_restart = restart;
            } else {
                EXPECT_TRUE(restart == first_restart) << "a second run on two processes differs";
            }
        }
    }
}

// Two closed cavities of one mesh, sharing no node: each has a pressure
// level of its own, on one process and across two alike.  The ranks' cut
// gives each rank rows of both cavities; a level left free in one of them
// made the run diverge across processes.
TEST_F(ProcessRuns, HexahedralClosedPartsMatchOneProcess) {
    const std::string commands = e2e::cavity_commands(3, 2);
    std::vector<std::vector<double>> runs[2];
    for (int ranks : {0, 2}) {
        SCOPED_TRACE("ranks " + std::to_string(ranks));
        e2e::CaseDir dir;
        dir.write("m.msh", e2e::cavity_mesh(3, 2, 2));
        dir.write("tarno.cfg", e2e::cavity_config(3, "iterative"));
        const Launch r = launch(dir.path(), commands, ranks);
        ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0) << r.err;
        EXPECT_EQ(r.out.find("did not converge"), std::string::npos);
        runs[ranks == 0 ? 0 : 1] = e2e::sampled(dir, 3);
    }
    const std::size_t points = std::size(e2e::kPoints);
    ASSERT_EQ(runs[0].size(), 2 * points);
    ASSERT_EQ(runs[1].size(), 2 * points);
    double largest = 0.0;
    for (const auto& row : runs[0])
        for (const double x : row) largest = std::max(largest, std::fabs(x));
    ASSERT_GT(largest, 0.01);
    // The same cavity twice: the second gives the first's values; two
    // processes give one's, both to the solves' tolerances.
    for (std::size_t i = 0; i < points; ++i)
        for (std::size_t q = 0; q < runs[0][i].size(); ++q) {
            SCOPED_TRACE("point " + std::to_string(i) + ", column " + std::to_string(q));
            EXPECT_NEAR(runs[0][points + i][q], runs[0][i][q], 1e-6 * largest);
            EXPECT_NEAR(runs[1][i][q], runs[0][i][q], 1e-6 * largest);
            EXPECT_NEAR(runs[1][points + i][q], runs[0][i][q], 1e-6 * largest);
        }
}

// What a hexahedral run across processes cannot do stops it at INIT on
// every rank with one line, exit status 1, before anything is built.
TEST_F(ProcessRuns, HexahedralRunsThatProcessesCannotShareStopAtInit) {
    using step3d_test::box;
    struct Case {
        const char* name;
        std::string mesh, cfg;
        int ranks;
        const char* line;
    };
    const std::string walls = "gvar_n 4\nbtag 1 vel 1 0.0 0.0 0.0\n";
    const Case cases[] = {
        {"direct solves", box(2, 2, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text(),
         walls + "gvar_solve3d direct\n", 2,
         "     Error: gvar_solve3d direct needs one process: start this run as one process, or set gvar_solve3d "
         "iterative (or auto) for 2 processes."},
        {"more processes than elements", box(2, 1, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text(), walls, 3,
         "     Error: 3 processes share 2 elements: start this run on at most 2 processes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        std::ofstream(dir.path() / "box.msh") << c.mesh;
        std::ofstream(dir.path() / "tarno.cfg") << "mesh_file box.msh\n" << c.cfg;
        const Launch r = launch(dir.path(), "init\nstep 1\nsave\nexit\n", c.ranks);
        EXPECT_EQ(r.status, 1);
        size_t found = 0;
        for (const std::string& l : steady_lines(r.out)) found += l.ends_with(c.line) ? 1 : 0;
        EXPECT_EQ(found, 1u) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
        EXPECT_EQ(r.out.find("Initializing solver for time integration"), std::string::npos);
        EXPECT_FALSE(fs::exists(dir.path() / "ff_out.dat"));
    }
    // gvar_solve3d auto takes the iterative path on several processes.
    e2e::CaseDir dir;
    std::ofstream(dir.path() / "box.msh") << box(2, 2, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text();
    std::ofstream(dir.path() / "tarno.cfg") << "mesh_file box.msh\n" << walls;
    const Launch r = launch(dir.path(), "init\nstep 1\nexit\n", 2);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("     3D solves: iterative, as 2 processes share the elements; about "), std::string::npos)
        << r.out;
}

// ---- hexahedral runs: signals, faults and bad input across processes ----

// The x-periodic box of 4 x 2 x 2 elements at N 4 with a monitor, stepping
// without end; after the steps a restart file.
const char* const kEndlessHexSteps =
    "pgrad 0.02 0.0 0.0\ninit\nmonitor mon.dat 0.5 0.5 0.5\nstep 1000000\nsave -f after.rst\nexit\n";

void write_endless_hex_case(const fs::path& dir) { write_hex_case(dir, hex_cases()[0]); }

// The flow of a restart file as a table of u, v, w and p at every node
// (one process loads it and writes it out) and its time.
std::vector<std::vector<double>> restart_table(const fs::path& file, double& time) {
    e2e::CaseDir dir;
    write_endless_hex_case(dir.path());
    const Launch r = launch(dir.path(), "init\nload -f " + file.string() + "\nsave -qalt\nexit\n", 0, 120);
    EXPECT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
    time = -1.0;
    const size_t at = r.out.find("Setting time t = ");
    if (at != std::string::npos) time = std::atof(r.out.c_str() + at + 17);
    return table_of(e2e::file_text((dir.path() / "ff_out_semtex_ascii.dat").string()));
}

// The flow after `steps` steps of the endless case on `ranks` processes
// (0: one process without a launcher), as a table.
std::vector<std::vector<double>> hex_flow_after(long steps, int ranks) {
    e2e::CaseDir dir;
    write_endless_hex_case(dir.path());
    const Launch r = launch(dir.path(), "pgrad 0.02 0.0 0.0\ninit\nstep " + std::to_string(steps) + "\nsave -qalt\nexit\n",
                            ranks, 240);
    EXPECT_EQ(r.status, 0);
    return table_of(e2e::file_text((dir.path() / "ff_out_semtex_ascii.dat").string()));
}

// The restart file holds the flow that a run on as many processes has after
// as many steps (its time over the step), bit for bit: a repeated run on
// the same processes is the same run.  (After thousands of steps the
// flows of different process counts part by more than the solves'
// tolerance; that they agree step by step is tested on short runs.)
void expect_flow_of_the_same_run(const fs::path& file, int ranks) {
    double t = -1.0;
    const auto saved = restart_table(file, t);
    ASSERT_GT(t, 0.0) << file;
    const long steps = std::lround(t / 0.005);
    const std::vector<double> d = column_differences(saved, hex_flow_after(steps, ranks));
    ASSERT_EQ(d.size(), 4u);
    for (size_t k = 0; k < d.size(); ++k) EXPECT_EQ(d[k], 0.0) << "column " << k + 1 << " after " << steps << " steps";
}

// Every line of a text file is whole (the file ends with a line end) and
// holds as many numbers as the first.
void expect_whole_lines(const fs::path& file) {
    const std::string text = e2e::file_text(file.string());
    ASSERT_FALSE(text.empty()) << file;
    EXPECT_EQ(text.back(), '\n') << file << " ends in the middle of a line";
    const auto rows = table_of(text);
    for (const auto& r : rows) EXPECT_EQ(r.size(), rows.front().size()) << file;
}

// No file is left but the case's, the harness's and those named.
void expect_only_files(const fs::path& dir, const std::vector<std::string>& allowed) {
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n == ".stdin" || n == ".stdout" || n == ".stderr" || n == "box.msh" || n == "tarno.cfg" || n == "limited.sh")
            continue;
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), n), allowed.end()) << "left behind: " << n;
    }
}

// Starts the endless hexahedral steps on `ranks` processes and, once they
// show a progress line, sends `sig` to rank `to` (-1: to mpirun itself);
// the run's end within minutes, and the seconds from the signal to it.
Launch signal_hex_steps(const fs::path& dir, int ranks, int sig, int to, double& seconds, const Env& env = {},
                        const std::string& program = TARNO_BINARY) {
    write_endless_hex_case(dir);
    const pid_t pid = start_run(dir, kEndlessHexSteps, ranks, {}, env, program);
    EXPECT_TRUE(wait_for_output(pid, dir, "max change", 240)) << "the steps never showed a progress line";
    pid_t target = to < 0 ? pid : 0;
    for (int tries = 0; tries < 300 && target == 0; ++tries) {
        target = rank_process(pid, ranks, to);
        if (target == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_GT(target, 0) << "rank " << to << " not found";
    const auto sent = std::chrono::steady_clock::now();
    if (target > 0) kill(target, sig);
    const Launch r = finish_run(pid, dir, 240);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    if (target > 0 && target != pid) kill(target, SIGKILL);
    return r;
}

std::string tail_of(const Launch& r) {
    return r.out.substr(r.out.size() > 1500 ? r.out.size() - 1500 : 0) + "\n--- stderr:\n" + r.err.substr(0, 3000);
}

// A TERM, INT or HUP sent to mpirun (which sends every rank a TERM and
// kills them a while later), or to one rank, during the steps of a
// hexahedral run across processes ends every rank within seconds, its
// files whole: no half line in the monitor file, no file half written, and
// a flow saved during the steps is the flow of a run of as many steps.
// Where mpirun leaves the ranks time (4 s) the flow is saved; at its
// default second the ranks save it where their step ends in time (else
// they end before the kill with their files whole).  A TERM sent to one
// rank is taken by all at one step (status 143); an INT to one rank ends
// the steps of all and the next command runs; where one rank ends at once
// (its own HUP), the others, whose steps cannot end with it, end before
// mpirun kills them.
TEST_F(ProcessRuns, HexahedralSignalsEndEveryRankWithWholeFiles) {
    enum Saved { NO, YES, WHERE_IN_TIME };
    struct Case {
        const char* name;
        int to;  // -1: mpirun
        int sig;
        int status;
        Saved saved;  // the flow of the steps in tarno_terminated.dat
        bool slow_kill;
    };
    const Case cases[] = {
        {"TERM to mpirun", -1, SIGTERM, 1, YES, true},
        {"INT to mpirun", -1, SIGINT, 1, YES, true},
        {"HUP to mpirun", -1, SIGHUP, 1, YES, true},
        {"TERM to mpirun, its kill after a second", -1, SIGTERM, 1, WHERE_IN_TIME, false},
        {"TERM to rank 1", 1, SIGTERM, 143, YES, false},
        {"INT to rank 1", 1, SIGINT, 0, NO, false},
        {"HUP to rank 1", 1, SIGHUP, 129, NO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        double seconds = 0.0;
        const Env env = c.slow_kill ? Env{{"OMPI_MCA_odls_base_sigkill_timeout", "4"}} : Env{};
        const Launch r = signal_hex_steps(dir.path(), 2, c.sig, c.to, seconds, env);
        EXPECT_EQ(r.status, c.status) << tail_of(r);
        EXPECT_LT(seconds, 30.0) << "the ranks took " << seconds << " s to end";
        expect_whole_lines(dir.path() / "mon.dat");
        const bool saved = fs::exists(dir.path() / "tarno_terminated.dat");
        if (c.saved == YES) {
            EXPECT_TRUE(saved) << tail_of(r);
        }
        if (c.saved == NO) {
            EXPECT_FALSE(saved);
        }
        // mpirun may drop the last lines of its ranks: the file counts.
        if (saved) expect_flow_of_the_same_run(dir.path() / "tarno_terminated.dat", 2);
        if (c.sig == SIGINT && c.to >= 0) {
            EXPECT_NE(r.out.find("Stepping interrupted at step "), std::string::npos);
            ASSERT_TRUE(fs::exists(dir.path() / "after.rst")) << tail_of(r);
            expect_flow_of_the_same_run(dir.path() / "after.rst", 2);
        } else {
            EXPECT_FALSE(fs::exists(dir.path() / "after.rst"));
        }
        expect_only_files(dir.path(), {"mon.dat", "tarno_terminated.dat", "after.rst"});
    }
}

// A rank that is killed (SIGKILL) or stays stopped (SIGSTOP) during the
// steps of a hexahedral run across processes ends the others within
// seconds, with a line that names it, the monitor file whole.
TEST_F(ProcessRuns, HexahedralRankThatDiesOrStopsEndsTheOthers) {
    struct Case {
        const char* name;
        int sig;
        const char* line;  // in standard output or standard error
    };
    const Case cases[] = {
        {"killed", SIGKILL, "process rank 1 with PID"},
        {"stopped", SIGSTOP, "***** Rank 1 of 2 (process "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        double seconds = 0.0;
        const Launch r = signal_hex_steps(dir.path(), 2, c.sig, 1, seconds, {{"TARNO_RANK_WAIT", "3"}});
        EXPECT_NE(r.status, -1) << "the run did not end";
        EXPECT_NE(r.status, 0);
        EXPECT_LT(seconds, 40.0);
        EXPECT_NE((r.out + r.err).find(c.line), std::string::npos) << tail_of(r);
        expect_whole_lines(dir.path() / "mon.dat");
        EXPECT_FALSE(fs::exists(dir.path() / "after.rst"));
        expect_only_files(dir.path(), {"mon.dat"});
    }
}

// The address space that one process of the hexahedral case needs to start
// with one thread, as its refusal under a small limit says (bytes).
double start_need_of_one_thread() {
    e2e::CaseDir dir;
    write_endless_hex_case(dir.path());
    const fs::path wrapper = dir.path() / "limited.sh";
    std::ofstream(wrapper) << "#!/bin/sh\nulimit -v 100000\nexec " << TARNO_BINARY << "\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    const Launch r =
        finish_run(start_run(dir.path(), "exit\n", 0, {}, {{"OMP_NUM_THREADS", "1"}}, wrapper.string()), dir.path(), 60);
    EXPECT_EQ(r.status, 1);
    const size_t at = r.out.find("needs about ");
    if (at == std::string::npos) return 0.0;
    char* unit = nullptr;
    const double n = std::strtod(r.out.c_str() + at + 12, &unit);
    while (*unit == ' ') ++unit;
    return n * (std::strncmp(unit, "GB", 2) == 0 ? 1e9 : std::strncmp(unit, "MB", 2) == 0 ? 1e6 : 1e3);
}

// Rank 1 of a hexahedral run under an address-space limit (ulimit -v, by a
// wrapper that mpirun starts), from too small to start up to room for the
// whole run, one thread a rank (whose BLAS buffer comes after MPI's own
// mappings): each run ends within minutes (none waits for ever for memory
// that never comes), and a run that does not complete names rank 1 and its
// reason, on the console (a refusal every rank takes alike) or on standard
// error.
TEST_F(ProcessRuns, HexahedralRankWithoutMemoryEndsOrRefusesNamed) {
    const double start = start_need_of_one_thread();
    ASSERT_GT(start, 100e6) << "no start-up need read";
    const char* const commands = "pgrad 0.02 0.0 0.0\ninit\nstep 20\nsave\nexit\n";
    int completed = 0;
    // Past the start-up check: MPI's own buffers and threads come on top.
    for (const double extra_mb : {-20.0, 40.0, 100.0, 160.0, 230.0, 400.0}) {
        const long limit_kb = std::lround((start + extra_mb * 1e6) / 1024.0);
        SCOPED_TRACE("rank 1 limited to " + std::to_string(limit_kb) + " KB");
        e2e::CaseDir dir;
        write_endless_hex_case(dir.path());
        const fs::path wrapper = dir.path() / "limited.sh";
        std::ofstream(wrapper) << "#!/bin/sh\nif [ \"$OMPI_COMM_WORLD_RANK\" = 1 ]; then ulimit -v " << limit_kb
                               << "; fi\nexec " << TARNO_BINARY << "\n";
        fs::permissions(wrapper, fs::perms::owner_all);
        const Launch r = finish_run(start_run(dir.path(), commands, 2, {}, {{"OMP_NUM_THREADS", "1"}}, wrapper.string()),
                                    dir.path(), 180);
        ASSERT_NE(r.status, -1) << "the run did not end\n" << tail_of(r);
        if (r.status == 0) {
            ++completed;
            EXPECT_TRUE(fs::exists(dir.path() / "ff_out.dat"));
            continue;
        }
        const bool named = r.out.find("(Decided on rank 1 of 2; every rank refuses alike.)") != std::string::npos ||
                           r.err.find("Rank 1 of 2: ") != std::string::npos ||
                           r.out.find("Address-space limit (ulimit -v)") != std::string::npos;
        EXPECT_TRUE(named) << tail_of(r);
    }
    EXPECT_GE(completed, 1) << "no limit left room for the run";
}

// A mesh that no rank can hold (counts beyond reason) or that has no
// elements is refused at start-up with the reader's one message on rank
// 0's console, exit status 1, before any rank builds anything.
TEST_F(ProcessRuns, HexahedralBadMeshIsRefusedOnEveryRankAtStart) {
    using step3d_test::box;
    const std::string mesh = box(2, 2, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text();
    const size_t first_line = mesh.find('\n');
    const long vertices = std::atol(mesh.c_str());
    // The line of the element count.
    size_t at = first_line;
    for (long v = 0; v < vertices; ++v) at = mesh.find('\n', at + 1);
    const size_t count_end = mesh.find('\n', at + 1);
    struct Case {
        const char* name;
        std::string mesh;
        const char* line;
    };
    const Case cases[] = {
        {"vertex count beyond reason", "99999999999" + mesh.substr(first_line), "Input line 1 in file box.msh"},
        {"element count beyond reason", mesh.substr(0, at + 1) + "4000000000" + mesh.substr(count_end),
         "in file box.msh"},
        {"no elements", mesh.substr(0, at + 1) + "0\n", "in file box.msh"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::CaseDir dir;
        std::ofstream(dir.path() / "box.msh") << c.mesh;
        std::ofstream(dir.path() / "tarno.cfg") << "mesh_file box.msh\ngvar_n 4\nbtag 1 vel 1 0.0 0.0 0.0\n";
        const Launch r = launch(dir.path(), "init\nstep 1\nsave\nexit\n", 2, 120);
        EXPECT_EQ(r.status, 1) << tail_of(r);
        size_t found = 0;
        for (size_t p = r.out.find(c.line); p != std::string::npos; p = r.out.find(c.line, p + 1)) ++found;
        EXPECT_EQ(found, 1u) << tail_of(r);
        EXPECT_EQ(r.out.find("Initializing solver for time integration"), std::string::npos);
        EXPECT_EQ(r.err.find("stopped on its own"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir.path() / "ff_out.dat"));
    }
}

} // namespace
