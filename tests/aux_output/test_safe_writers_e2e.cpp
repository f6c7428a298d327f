// Writers through the program on the quickstart channel: what stands at the
// name they are given.  A symbolic link is written through and stays, a
// pipe is written in place, a write that fails (file size limit) leaves the
// old contents and one error line, the case's own inputs and restart files
// are never replaced by another kind of file, and the text Tecplot names.
// Also the restart file of a diverged run, and the refusals of FORCES,
// MOMENTS and LOAD that write or change nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/e2e.hpp"

namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string slurp(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// The quickstart channel case, with another element order when asked.
void write_quickstart(const e2e::CaseDir& dir, int order = 5) {
    const fs::path src = fs::path(TARNO_SOURCE_DIR) / "examples" / "quickstart";
    std::string cfg = slurp(src / "tarno.cfg");
    const std::string n5 = "gvar_n 5";
    cfg.replace(cfg.find(n5), n5.size(), "gvar_n " + std::to_string(order));
    dir.write("tarno.cfg", cfg);
    dir.write("channel.msh", slurp(src / "channel.msh"));
}

// Output lines with the prompts taken off.
Lines lines_of(const e2e::RunResult& r) {
    const std::string prompt = "   Enter command: > ";
    Lines out;
    for (std::string l : r.lines()) {
        while (l.compare(0, prompt.size(), prompt) == 0) l.erase(0, prompt.size());
        out.push_back(l);
    }
    return out;
}

int count_with(const Lines& lines, const std::string& part) {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

bool has_line(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Names in the case folder that are none of the given ones (temporary files
// left behind, files written under another name).
std::vector<std::string> other_files(const e2e::CaseDir& dir, std::vector<std::string> known) {
    for (const char* k : {"tarno.cfg", "channel.msh", ".stdin", ".stdout", ".stderr"}) known.push_back(k);
    std::vector<std::string> extra;
    for (const auto& e : fs::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) extra.push_back(name);
    }
    return extra;
}

// Every writer given a symbolic link: the link stays, its target (in another
// folder) takes the new contents, and nothing else appears in either folder.
TEST(SafeWriters, ALinkIsWrittenThroughAndStays) {
    struct Case {
        const char* command;  // %s: the link's name
        const char* starts;   // what the new contents start with
        bool appends;         // the old contents stay in front
    };
    const Case cases[] = {
        {"save -f %s", "#!TARNO002", false},
        {"save -o -f %s", "", false},
        {"tecp -f %s", "#!TDV", false},
        {"tecp -t -f %s", " TITLE", false},
        {"meshpts -f %s", "", false},
        {"forces 2 %s", "old\n", true},
    };
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        write_quickstart(dir);
        fs::create_directory(dir.path() / "store");
        dir.write("store/real.dat", "old\n");
        fs::create_symlink("store/real.dat", dir.path() / "link.dat");
        fs::permissions(dir.path() / "store/real.dat", fs::perms(0640));
        std::string command = c.command;
        command.replace(command.find("%s"), 2, "link.dat");
        const auto r = dir.run("init\n" + command + "\nexit\n");
        EXPECT_EQ(r.status, 0) << command;
        EXPECT_TRUE(fs::is_symlink(dir.path() / "link.dat")) << command;
        const std::string now = dir.read("store/real.dat");
        EXPECT_NE(now, "old\n") << command;
        EXPECT_EQ(now.rfind(c.starts, 0), 0u) << command;
        if (!c.appends) {
            EXPECT_EQ(fs::status(dir.path() / "store/real.dat").permissions() & fs::perms::all, fs::perms(0640))
                << command;
        }
        EXPECT_EQ(count_with(lines_of(r), "Error!"), 0) << command << "\n" << r.out;
        EXPECT_EQ(other_files(dir, {"link.dat", "store"}), std::vector<std::string>{}) << command;
        std::vector<std::string> in_store;
        for (const auto& e : fs::directory_iterator(dir.path() / "store"))
            in_store.push_back(e.path().filename().string());
        EXPECT_EQ(in_store, std::vector<std::string>{"real.dat"}) << command;
    }
}

// A pipe at the name is written in place (read here while the program
// writes) and is still a pipe afterwards.
TEST(SafeWriters, APipeIsWrittenInPlace) {
    e2e::CaseDir dir;
    write_quickstart(dir);
    const fs::path fifo = dir.path() / "pipe.dat";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string got;
    std::thread reader([&] {
        const int fd = ::open(fifo.c_str(), O_RDONLY);
        if (fd < 0) return;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        ::close(fd);
    });
    const auto r = dir.run("init\nsave -f pipe.dat\nexit\n", 2, 60);
    reader.join();
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(got.rfind("#!TARNO002", 0), 0u);
    EXPECT_GT(got.size(), 1000u);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(count_with(lines_of(r), "Error!"), 0) << r.out;
}

// A write that fails part-way (the file size limit stands in for a full
// disk): one error line, the earlier file as it was, no temporary file, and
// the run goes on at the prompt.
TEST(SafeWriters, AFailedWriteKeepsTheOldFileAndTheRun) {
    const char* commands[] = {"save -f out.dat", "save -o -f out.dat", "tecp -f out.dat", "tecp -t -f out.dat",
                              "meshpts -f out.dat"};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    for (const char* command : commands) {
        e2e::CaseDir dir;
        write_quickstart(dir, 14);  // files of tens of kilobytes
        dir.write("out.dat", "old\n");
        rlimit saved{};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        rlimit small = saved;
        small.rlim_cur = 16 * 1024;  // above the console output, below every file
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const auto r = dir.run(std::string("init\n") + command + "\nsave -f out.dat -k 0 -s\nexit\n");
        ::setrlimit(RLIMIT_FSIZE, &saved);
        const Lines lines = lines_of(r);
        // A piped run with failed commands ends with status 3.
        EXPECT_EQ(r.status, 3) << command;
        EXPECT_EQ(dir.read("out.dat"), "old\n") << command;
        // The command itself and the numbered save after it both fail.
        EXPECT_EQ(count_with(lines, "Error!"), 2) << command << "\n" << r.out;
        EXPECT_EQ(count_with(lines, "Error! Error writing file"), 2) << command << "\n" << r.out;
        EXPECT_EQ(other_files(dir, {"out.dat"}), std::vector<std::string>{}) << command;
    }
    std::signal(SIGXFSZ, previous);
}

// The case's inputs (configuration, mesh, the macro being run) and restart
// files are not replaced by another kind of file: one error line naming the
// file, the file as it was.
TEST(SafeWriters, InputsAndRestartFilesAreNotReplaced) {
    struct Case {
        const char* command;
        const char* file;
        const char* reason;
    };
    const Case cases[] = {
        {"save -f tarno.cfg", "tarno.cfg", "is an input of this run"},
        {"save -o -f channel.msh", "channel.msh", "is an input of this run"},
        {"tecp -f channel.msh", "channel.msh", "is an input of this run"},
        {"meshpts -f tarno.cfg", "tarno.cfg", "is an input of this run"},
        {"macro run.mac", "run.mac", "is an input of this run"},
        {"tecp -f ff.dat", "ff.dat", "is a restart file"},
        {"tecp -t -f ff.plt", "ff.dat", "is a restart file"},
        {"meshpts -f ff.dat", "ff.dat", "is a restart file"},
        {"forces 2 ff.dat", "ff.dat", "is a restart file"},
    };
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        write_quickstart(dir);
        dir.write("run.mac", "meshpts -f run.mac\n");
        dir.write("ff.dat", "#!TARNO002 and the rest of a restart file");
        const std::string before = dir.read(c.file);
        const auto r = dir.run(std::string("init\n") + c.command + "\nexit\n");
        const Lines lines = lines_of(r);
        EXPECT_EQ(r.status, 3) << c.command;
        EXPECT_EQ(dir.read(c.file), before) << c.command;
        EXPECT_EQ(count_with(lines, "Error!"), 1) << c.command << "\n" << r.out;
        EXPECT_TRUE(has_line(lines, std::string("     File \"") + c.file + "\" " + c.reason +
                                        (std::string(c.reason) == "is a restart file"
                                             ? " and is not replaced by a file of another kind."
                                             : " and is not replaced.")))
            << c.command << "\n" << r.out;
        EXPECT_EQ(other_files(dir, {"run.mac", "ff.dat"}), std::vector<std::string>{}) << c.command;
    }
    // A restart file is replaced by a restart file.
    e2e::CaseDir dir;
    write_quickstart(dir);
    dir.write("ff.dat", "#!TARNO002 and the rest of a restart file");
    const auto r = dir.run("init\nsave -f ff.dat\nexit\n");
    EXPECT_EQ(count_with(lines_of(r), "Error!"), 0) << r.out;
    EXPECT_GT(dir.read("ff.dat").size(), 1000u);
}

// The names of text Tecplot files: ".dat" is kept, ".plt" becomes ".dat",
// anything else gets ".dat" appended; the name written is printed.
TEST(SafeWriters, TextTecplotNames) {
    struct Case {
        const char* given;
        const char* written;
    };
    const Case cases[] = {{"run.plt", "run.dat"}, {"name.dat", "name.dat"}, {"out.txt", "out.txt.dat"},
                          {"plain", "plain.dat"}};
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        write_quickstart(dir);
        const auto r = dir.run(std::string("init\ntecp -t -f ") + c.given + "\nexit\n");
        EXPECT_TRUE(has_line(lines_of(r),
                             std::string("     Writing Tecplot flow field data to file \"") + c.written + "\"..."))
            << c.given << "\n" << r.out;
        EXPECT_EQ(other_files(dir, {c.written}), std::vector<std::string>{}) << c.given;
    }
}

// A run that blows up leaves the flow of the start of its STEP as a restart
// file under a name not yet taken; the file loads.
TEST(DivergenceFile, TheFlowOfTheStartOfTheStepIsSavedUnderAFreeName) {
    e2e::CaseDir dir;
    write_quickstart(dir);
    const std::string blow_up = "init\nset dt 5\nstep 200\nexit\n";
    auto r = dir.run(blow_up);
    EXPECT_EQ(r.status, 1) << r.out;
    Lines lines = lines_of(r);
    EXPECT_TRUE(has_line(lines, "   ***** Divergence detected - Tarno terminating (try a smaller time step). *****"));
    const auto saved = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.rfind("   Flow at the start of these steps (t = ", 0) == 0;
    });
    ASSERT_NE(saved, lines.end()) << r.out;
    EXPECT_NE(saved->find("saved in restart file \"tarno_diverged.dat\""), std::string::npos) << *saved;
    ASSERT_TRUE(dir.exists("tarno_diverged.dat"));
    EXPECT_EQ(dir.read("tarno_diverged.dat").rfind("#!TARNO002", 0), 0u);

    // A second blow-up takes the next free name; the first file stays.
    const std::string first = dir.read("tarno_diverged.dat");
    r = dir.run(blow_up);
    EXPECT_NE(r.out.find("saved in restart file \"tarno_diverged_0001.dat\""), std::string::npos) << r.out;
    EXPECT_EQ(dir.read("tarno_diverged.dat"), first);

    // The file loads, every value finite.
    r = dir.run("load -f tarno_diverged.dat\ninit\nset dt 0.001\nstep 1\nexit\n");
    lines = lines_of(r);
    EXPECT_EQ(count_with(lines, "Error"), 0) << r.out;
    EXPECT_EQ(count_with(lines, "Setting time t = "), 1) << r.out;
}

// Spectral-element/Fourier runs save their modes, runs with perturbation
// fields each field in a file of its own; every file loads into a run of the
// same set-up.
TEST(DivergenceFile, FourierModesAndPerturbationFields) {
    struct Case {
        const char* setup;
        std::vector<std::string> files;
        std::string loads;
    };
    const Case cases[] = {
        {"fourier -k 4\n", {"tarno_diverged.dat"}, "load -f tarno_diverged.dat\n"},
        {"wvel\npert 0.5\n",
         {"tarno_diverged.dat", "tarno_diverged_k01.dat"},
         "load -f tarno_diverged.dat\nload -f tarno_diverged_k01.dat -k 1\n"},
    };
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        write_quickstart(dir);
        auto r = dir.run(std::string(c.setup) + "init\nset dt 5\nstep 300\nexit\n");
        EXPECT_EQ(r.status, 1) << c.setup << r.out;
        EXPECT_NE(r.out.find("saved in restart file \"tarno_diverged.dat\""), std::string::npos) << r.out;
        for (const std::string& f : c.files) {
            ASSERT_TRUE(dir.exists(f)) << c.setup << f;
            EXPECT_EQ(dir.read(f).rfind("#!TARNO002", 0), 0u) << f;
        }
        r = dir.run(std::string(c.setup) + c.loads + "init\nexit\n");
        EXPECT_EQ(r.status, 0) << c.setup << r.out;
        EXPECT_EQ(count_with(lines_of(r), "Error"), 0) << c.setup << r.out;
    }
}

// FORCES and MOMENTS on a tag no boundary carries: a warning, no file.
TEST(AnalysisRefusals, AMissingTagWritesNothing) {
    e2e::CaseDir dir;
    write_quickstart(dir);
    const auto r = dir.run("init\nforces 99\nmoments -b 99\nforces 2\nexit\n");
    const Lines lines = lines_of(r);
    EXPECT_TRUE(has_line(lines, "     Warning: no boundary of the mesh carries tag 99. Forces not written."));
    EXPECT_TRUE(has_line(lines, "     Warning: no boundary of the mesh carries tag 99. Moments not written."));
    EXPECT_FALSE(dir.exists("moments.dat"));
    // The tag the walls carry writes its line.
    EXPECT_TRUE(dir.exists("forces.dat"));
}

// LOAD of a file that is no restart file says so and shows no sizes.
TEST(AnalysisRefusals, LoadOfAnotherKindOfFile) {
    e2e::CaseDir dir;
    write_quickstart(dir);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "some words of a text file, no restart file\n";
    dir.write("notes.dat", text);
    const auto r = dir.run("load -f notes.dat\nload -f tarno.cfg\nexit\n");
    const Lines lines = lines_of(r);
    EXPECT_TRUE(has_line(lines, "     Error! notes.dat is not a Tarno restart file. \"LOAD\" routine terminating."))
        << r.out;
    EXPECT_TRUE(has_line(lines, "     Error! tarno.cfg is not a Tarno restart file. \"LOAD\" routine terminating."))
        << r.out;
    EXPECT_EQ(count_with(lines, "Mesh elements"), 0) << r.out;
}

} // namespace
