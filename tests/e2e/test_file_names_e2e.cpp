// File names given to the writing and reading commands are taken whole: two
// long names that agree in their first 80 (or 255) characters name two
// files, and a name the system cannot take is refused with an "Error!" line
// instead of being cut into another name.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "support/e2e.hpp"

namespace {

// The files of the case folder and its folders (not the harness's own
// hidden files of the run's input and output).
std::set<std::string> files_in(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename().string()[0] != '.')
            names.insert(std::filesystem::relative(e.path(), dir).string());
    return names;
}

bool has_line(const e2e::RunResult& r, const std::string& line) {
    return r.out.find("\n" + line + "\n") != std::string::npos || r.out.find("> " + line + "\n") != std::string::npos;
}

TEST(FileNamesE2E, LongNamesAreKeptWholeByEveryCommand) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const std::string c76(76, 'c');
    // A folder part counts towards the length: the names below it are long too.
    const std::string folder = "run_" + std::string(70, 'd');
    std::filesystem::create_directory(dir.path() / folder);
    const std::string save_a = "case_" + c76 + "_re100.dat", save_b = "case_" + c76 + "_re200.dat";
    const std::string save_c = folder + "/case_" + c76 + "_re300.dat";
    const std::string tec = "tec_" + c76, sample = "sample_" + c76, mesh = "meshpts_" + c76,
                      track = "ptcls_" + c76, monitor = "monitor_" + c76;
    const auto r = dir.run("track seed 0.5\nmonitor " + monitor + "_1 1 0.5\n"
                           "meshpts -f " + mesh + "_1\nmeshpts -f " + mesh + "_2\ninit\n"
                           "t 1\nsave -f " + save_a + "\nt 2\nsave -f " + save_b + "\nsave -f " + save_c + "\n"
                           "tecp -f " + tec + "_1.plt\ntecp -f " + tec + "_2.plt\ntecp -t -f " + tec + "_3\n"
                           "sample -x 1 0.5 -f " + sample + "_1\nsample -x 1 0.5 -f " + sample + "_2\n"
                           "track save -f " + track + "_1\ntrack save -f " + track + "_2\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const std::set<std::string> want = {
        "channel.msh", "tarno.cfg", save_a, save_b, save_c, tec + "_1.plt", tec + "_2.plt", tec + "_3.dat",
        sample + "_1", sample + "_2", mesh + "_1", mesh + "_2", track + "_1", track + "_2", monitor + "_1"};
    EXPECT_EQ(files_in(dir.path()), want);
    // The two restart files hold the two flows: each loads, at its own time.
    EXPECT_NE(dir.read(save_a), dir.read(save_b));
    for (const std::string& name : {save_a, save_c}) {
        const auto l = dir.run("load -f " + name + "\ninit\nexit\n");
        EXPECT_EQ(l.status, 0) << l.out;
        EXPECT_TRUE(has_line(l, "     File contains 14 data fields.")) << name << "\n" << l.out;
    }
}

TEST(FileNamesE2E, NameTheSystemCannotTakeIsRefusedNotCut) {
    e2e::CaseDir dir;
    dir.write_default_case();
    // One part of 300 characters: more than a folder entry may have.
    const std::string x300(300, 'x');
    const auto r = dir.run("init\nsave -f " + x300 + "\nsample -x 1 0.5 -f " + x300 + "\nexit\n");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has_line(r, "     Error! Error opening file " + x300 + ". \"SAVE\" routine terminating.")) << r.out;
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"" + x300 + "\". Point data not written.")) << r.out;
    EXPECT_EQ(files_in(dir.path()), (std::set<std::string>{"channel.msh", "tarno.cfg"}));
}

} // namespace
