// The examples start their files afresh: an example run twice in one folder
// passes its check both times and leaves the same files, and the example
// scripts of the test suite give the same verdicts when runs in examples/
// have left their files there.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/e2e.hpp"

namespace fs = std::filesystem;

namespace {

const std::string SOURCE = TARNO_SOURCE_DIR;

// Runs a command with sh; its exit status (-1 when it did not end normally).
int shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string in_quotes(const fs::path& p) { return "'" + p.string() + "'"; }

// The example's own files copied into `to` as the suite copies them.
void copy_example(const std::string& name, const fs::path& to) {
    ASSERT_EQ(shell(". " + in_quotes(SOURCE + "/tools/examples_lib.sh") + " && copy_example " + in_quotes(SOURCE) + " " +
                    name + " " + in_quotes(to)),
              0)
        << name;
}

// The last line of a file.
std::string last_line(const fs::path& file) {
    std::string text = e2e::file_text(file.string());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    const auto at = text.rfind('\n');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// The data files of a folder (logs and pictures left out) with their sizes.
std::map<std::string, std::uintmax_t> data_files(const fs::path& dir) {
    std::map<std::string, std::uintmax_t> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string ext = entry.path().extension().string();
        if (entry.is_regular_file() && ext != ".log" && ext != ".png")
            files[entry.path().filename().string()] = entry.file_size();
    }
    return files;
}

// The examples whose runs append to their files (SAMPLE, INT, L2, FORCES,
// FLOWRATE, ENERGYF) or leave a checkpoint that LSA or TG would resume.
class ExampleRerun : public testing::TestWithParam<std::string> {};

TEST_P(ExampleRerun, TwiceInOneFolderPassesBothTimesWithTheSameFiles) {
    const std::string name = GetParam();
    e2e::CaseDir dir;
    fs::copy_file(SOURCE + "/examples/case_reader.awk", dir.path() / "case_reader.awk");
    const fs::path work = dir.path() / name;
    copy_example(name, work);
    // The shorter run of the test suite, where the example has one.
    if (fs::exists(work / "ci.sed")) { ASSERT_EQ(shell("cd " + in_quotes(work) + " && sed -i -f ci.sed run.mac"), 0); }
    const std::string env = "TARNO=" + in_quotes(TARNO_BINARY) + " ";
    std::map<std::string, std::uintmax_t> first;
    for (int run = 1; run <= 2; ++run) {
        const std::string n = std::to_string(run);
        ASSERT_EQ(shell("cd " + in_quotes(work) + " && " + env + "sh run.sh > run" + n + ".log 2>&1"), 0)
            << name << " run " << n << ":\n" << e2e::file_text((work / ("run" + n + ".log")).string());
        EXPECT_EQ(shell("cd " + in_quotes(work) + " && " + env + "sh check.sh < /dev/null > check" + n + ".log 2>&1"), 0)
            << name << " check " << n << ":\n" << e2e::file_text((work / ("check" + n + ".log")).string());
        EXPECT_EQ(last_line(work / ("check" + n + ".log")), "PASS") << name << " check " << n;
        // The second run rewrote what the first wrote, and nothing more: no
        // file grown by appended lines, no checkpoint moved aside.
        if (run == 1) first = data_files(work);
        else EXPECT_EQ(data_files(work), first) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleRerun,
                         testing::Values("cavity", "channel", "pipe", "kovasznay", "fourier", "convection", "cylinder",
                                         "floquet", "stability", "transient_growth"));

// A copy of the repository's example scripts and examples in which the
// examples cavity, channel and pipe have been run as a user runs them, twice
// and without run.sh, so that their folders hold the appended files of both
// runs; the copy is a git checkout (the leftovers untracked, as the
// git-ignored files of a real checkout) or a plain folder (an unpacked
// source archive). The suite's scripts, pointed at the copy, still pass.
class ExampleSuiteWithLeftovers : public testing::TestWithParam<bool> {};

TEST_P(ExampleSuiteWithLeftovers, GivesTheVerdictsOfCleanExamples) {
    const bool git = GetParam();
    if (git && shell("git --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "git is not installed";
    e2e::CaseDir dir;
    const fs::path root = dir.path() / "repo";
    fs::create_directories(root / "tools");
    for (const char* script : {"check_examples.sh", "check_example_variants.sh", "examples_lib.sh"})
        fs::copy_file(SOURCE + "/tools/" + script, root / "tools" / script);
    fs::create_directories(root / "examples");
    fs::copy_file(SOURCE + "/examples/case_reader.awk", root / "examples" / "case_reader.awk");
    const char* names[] = {"cavity", "channel", "pipe"};
    for (const char* name : names) copy_example(name, root / "examples" / name);
    if (git) {
        ASSERT_EQ(shell("cd " + in_quotes(root) + " && git init -q . && git add -A"), 0);
    }
    for (const char* name : names) {
        const fs::path folder = root / "examples" / name;
        for (int run = 1; run <= 2; ++run)
            ASSERT_EQ(shell("cd " + in_quotes(folder) + " && echo 'macro run.mac' | " + in_quotes(TARNO_BINARY) +
                            " > user.log 2>&1"),
                      0)
                << name;
        // Those runs' check fails on what they left: the leftovers are real.
        EXPECT_NE(shell("cd " + in_quotes(folder) + " && sh check.sh > user_check.log 2>&1"), 0) << name;
    }
    const fs::path log = dir.path() / "suite.log";
    EXPECT_EQ(shell("sh " + in_quotes(root / "tools" / "check_examples.sh") + " " + in_quotes(TARNO_BINARY) +
                    " cavity channel pipe > " + in_quotes(log) + " 2>&1"),
              0)
        << e2e::file_text(log.string());
    EXPECT_EQ(last_line(log), "Every example passed.");
    EXPECT_EQ(shell("sh " + in_quotes(root / "tools" / "check_example_variants.sh") + " " + in_quotes(TARNO_BINARY) +
                    " quick cavity pipe > " + in_quotes(log) + " 2>&1"),
              0)
        << e2e::file_text(log.string());
    EXPECT_EQ(last_line(log), "Every variant gave its verdict (5).");
}

INSTANTIATE_TEST_SUITE_P(Copies, ExampleSuiteWithLeftovers, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "GitCheckout" : "PlainFolder");
                         });

} // namespace
