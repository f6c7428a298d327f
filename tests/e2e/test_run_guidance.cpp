// What the program tells a user who would otherwise lose time: the settings
// a LOAD replaced, and an axisymmetric stability run that drops the swirl
// its boundary conditions give.
#include <algorithm>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;

// The lines that hold `text` (a command's first line follows the prompt).
Lines lines_starting(const e2e::RunResult& r, const std::string& text) {
    Lines found;
    for (const auto& l : r.lines())
        if (l.find(text) != std::string::npos) found.push_back(l.substr(l.find(text)));
    return found;
}

const std::string REPLACED = "     Settings replaced by the file's:";

TEST(LoadSettings, OneLineNamesEachSettingTheFileReplaced) {
    e2e::CaseDir dir;
    dir.write_default_case();
    auto r = dir.run("set dt 0.002\nset rkv 50\ninit\nstep 3\nsave -f a.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;

    // Another time step and time, the same RKV: dt and t are named, RKV not.
    r = dir.run("set dt 0.001\nset rkv 50\nset t 7\nload -f a.dat\nload -f a.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const Lines replaced = lines_starting(r, REPLACED);
    ASSERT_EQ(replaced.size(), 1u) << r.out;  // the second LOAD changes nothing
    const std::string& l = replaced[0];
    EXPECT_NE(l.find(" dt = "), std::string::npos) << l;
    EXPECT_NE(l.find(" t = "), std::string::npos) << l;
    EXPECT_EQ(l.find("RKV"), std::string::npos) << l;
    EXPECT_EQ(std::count(l.begin(), l.end(), '('), 2) << l;  // "(was ...)" per setting

    // SET dt after LOAD keeps its own value and says what a later LOAD does.
    r = dir.run("load -f a.dat\nset dt 0.0005\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lines_starting(r, "     Note: A later \"load\" takes the time step stored in its file").size(), 1u)
        << r.out;
}

TEST(SwirlWithoutWvel, AxisymmetricPerturbationRunWarnsAtInit) {
    const std::string warning = "     Warning: The boundary conditions give a swirl (w) velocity, but WVEL is off";
    struct Case {
        const char* wall;      // btag line of the walls
        const char* commands;  // before INIT
        bool warned;
    };
    const Case cases[] = {
        {"btag 2 vel 1 0.0 0.0 0.5", "axi\npert 1\n", true},
        {"btag 2 vel 1 0.0 0.0 'y*(1-y)'", "pert 1\naxi\n", true},
        {"btag 2 vel 1 0.0 0.0 0.5", "axi\nwvel\npert 1\n", false},  // swirl carried
        {"btag 2 vel 1 0.0 0.0 0.0", "axi\npert 1\n", false},        // no swirl given
        {"btag 2 vel 1 0.0 0.0 0.5", "pert 1\n", false},             // planar: w is spanwise
        {"btag 2 vel 1 0.0 0.0 0.5", "axi\n", true},                 // without perturbation fields too
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.wall) + " / " + c.commands);
        e2e::CaseDir dir;
        dir.write_default_case();
        dir.write("tarno.cfg", std::string("mesh_file channel.msh\nbtag 1 vel 1 '4*y*(1-y)' 0.0\n") + c.wall +
                                   "\nbtag 3 p 1 0.0\n");
        const auto r = dir.run(std::string(c.commands) + "init\nexit\n");
        EXPECT_EQ(lines_starting(r, warning).size(), c.warned ? 1u : 0u) << r.out;
    }
}

} // namespace
