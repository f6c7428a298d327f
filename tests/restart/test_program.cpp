// SAVE and LOAD through the program: a saved run restored in a new process,
// failed loads that leave INIT to start from the configured fields, and the
// coordinates of SAVE -m against the exact channel flow.
#include <gtest/gtest.h>

#include <algorithm>

#include "restart/restart_support.hpp"
#include "support/e2e.hpp"

using namespace restart_test;

namespace {

// The default channel with the exact channel flow as initial field.
void write_case(const e2e::CaseDir& dir) {
    dir.write_default_case();
    dir.write("tarno.cfg", "mesh_file channel.msh\n"
                           "gvar_n 4\n"
                           "gvar_init_field '4*y*(1-y)' 0.0 0.0 '8*(2-x)/100'\n"
                           "btag 1 vel 1 '4*y*(1-y)' 0.0\n"
                           "btag 2 vel 1 0.0 0.0\n"
                           "btag 3 p 1 0.0\n");
}

// Whether a line is, or ends a prompt line with, the text.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l == line || l == "   Enter command: > " + line;
    });
}

Bytes file_bytes(const e2e::CaseDir& dir, const std::string& name) { return read_file((dir.path() / name).string()); }

} // namespace

// A run saved after INIT is restored in a new process: LOAD sets t, dt and
// RKV, INIT keeps the loaded fields, and saving again gives the same file.
// The initial field is no expression in t, so its history levels are copies
// of one field, and the file says that one level is real.
TEST(Program, SavedRunIsRestoredInANewProcess) {
    e2e::CaseDir dir;
    write_case(dir);
    auto first = dir.run("init\nt 0.25\ndt 0.01\nrkv 250\nsave\nexit\n");
    ASSERT_EQ(first.status, 0) << first.out;
    const Bytes saved = file_bytes(dir, "ff_out.dat");
    const TaggedFile parsed = parse(saved);
    ASSERT_EQ(parsed.records.size(), 14u);
    // After the six parameters: a record of no level whose mode field is the
    // count (readers before it pass over it).
    const Record& count = parsed.records[6];
    EXPECT_EQ(count.FIELD_ID, 1);
    EXPECT_EQ(count.WHICHVAR, 0);
    EXPECT_EQ(count.VARTIME, saveload::LEVEL_COUNT_VARTIME);
    EXPECT_EQ(count.VARPLANE, 1);
    std::filesystem::rename(dir.path() / "ff_out.dat", dir.path() / "ff_in.dat");

    auto second = dir.run("load\ninit\nsave -f again.dat\nexit\n");
    ASSERT_EQ(second.status, 0) << second.out;
    const auto lines = second.lines();
    for (const char* l : {"     Loading saved flow field data file...",
                          "       Tarno restart file version 2 detected. Reading contents...",
                          "     File contains 14 data fields.",
                          "+    Pass 1 - Checking data fields: 100% complete     ",
                          "       Field 1 (parameter): Setting time t = 0.25",
                          "       Field 2 (parameter): Setting time step dt = 0.01",
                          "       Field 3 (parameter): Setting RKV = 250",
                          "+    Pass 2 - Reading data fields: 100% complete     ",
                          "     Using loaded global velocity vectors..."})
        EXPECT_TRUE(has(lines, l)) << l;
    EXPECT_EQ(file_bytes(dir, "again.dat"), saved);
}

// A load that fails (a missing file, a file of another kind) leaves INIT to
// start from the configured initial field at t = 0.
TEST(Program, FailedLoadsLeaveTheConfiguredStart) {
    e2e::CaseDir dir;
    write_case(dir);
    dir.write("other.dat", "#!TARNA001 and more");
    auto r = dir.run("t 3.0\nload\nload -f other.dat\ninit\nsave\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    const auto lines = r.lines();
    EXPECT_TRUE(has(lines, "     Error! Error opening file ff_in.dat. \"LOAD\" routine terminating."));
    EXPECT_TRUE(has(lines, "     Warning: File is not in the tagged restart format; reading it as a legacy restart file."));
    EXPECT_TRUE(has(lines, "     Error! other.dat is not a Tarno restart file. \"LOAD\" routine terminating."));
    EXPECT_TRUE(has(lines, "     Interior flow field initialized to zero and Dirichlet boundaries imposed..."));
    const TaggedFile f = parse(file_bytes(dir, "ff_out.dat"));
    EXPECT_EQ(f.records[0].real_value, 0.0);
}

// SAVE -m stores the node coordinates after the fields; read independently,
// u and v at the stored coordinates have the same error against the exact
// channel flow as the run's own fields.
TEST(Program, StoredCoordinatesGiveTheRunsError) {
    Case c(rectangle_mesh(3, 1), rectangle_cfg(5));
    auto exact_u = [](double, double y) { return y * (1.0 - y); };
    double run_error = 0.0;
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        const int at = mesh::INDX_U_TO_EL(d);
        const double x = mesh::LOCAL_X(at), y = mesh::LOCAL_Y(at);
        ti_vect::U_G3(d) = exact_u(x, y) + 1e-3 * std::sin(3.0 * d);
        run_error = std::max(run_error, std::fabs(ti_vect::U_G3(d) - exact_u(x, y)));
    }
    for (int d = 1; d <= mesh::NUMBER_V; ++d) ti_vect::V_G3(d) = 0.0;
    parameters::IS_INITIALISED = true;
    const Lines out = split_lines(command("save -m -f coords.dat"));
    EXPECT_EQ(out.back(), "       Data field \"y\" written to field 15.");

    const TaggedFile f = parse(read_file("coords.dat"));
    ASSERT_EQ(f.records.size(), 15u);
    const Record& u = f.records[7];
    const Record& v = f.records[10];
    const Record& x = f.records[13];
    const Record& y = f.records[14];
    ASSERT_EQ(u.WHICHVAR * 10 + u.VARTIME, 3);
    ASSERT_EQ(v.WHICHVAR * 10 + v.VARTIME, 13);
    ASSERT_EQ(x.WHICHVAR, 5);
    ASSERT_EQ(y.WHICHVAR, 6);
    double file_error = 0.0, v_error = 0.0;
    for (size_t i = 0; i < u.values.size(); ++i) {
        file_error = std::max(file_error, std::fabs(u.values[i] - exact_u(x.values[i], y.values[i])));
        v_error = std::max(v_error, std::fabs(v.values[i]));
    }
    EXPECT_EQ(file_error, run_error);
    EXPECT_EQ(v_error, 0.0);
}

// Numbered saves through the program, and SAVE's refusal before INIT.
TEST(Program, NumberedSavesAndTheRefusalBeforeInit) {
    e2e::CaseDir dir;
    write_case(dir);
    auto r = dir.run("save\ninit\nsave -s\nsave -s\nsave -f restart -s\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has(r.lines(), "Error! \"SAVE\" command cannot be used before an \"INIT\" command."));
    EXPECT_TRUE(dir.exists("ff_out_0001.dat"));
    EXPECT_TRUE(dir.exists("ff_out_0002.dat"));
    EXPECT_TRUE(dir.exists("restart_0003"));
    EXPECT_FALSE(dir.exists("ff_out.dat"));
}

// The derivative evaluation method INIT chose, from its line.
std::string chosen_method(const e2e::RunResult& r) {
    for (const std::string& l : r.lines())
        if (l.find("found to be the fastest") != std::string::npos) return l;
    return {};
}

// A run continued from a restart file is the run that never stopped: 40
// steps equal 20 steps, SAVE, LOAD in a new process, INIT and 20 steps, bit
// for bit on one thread.  INIT picks the derivative method by timing, and
// the methods round differently; the runs are compared bit for bit when all
// three processes picked the same method (tried a few times), and to
// rounding otherwise.
TEST(Program, ContinuedRunEqualsTheUninterruptedRun) {
    ASSERT_NE(cmd_interface::find_command("step"), nullptr);
    e2e::CaseDir dir;
    write_case(dir);
    bool same_method = false;
    for (int attempt = 0; attempt < 6 && !same_method; ++attempt) {
        auto whole = dir.run("init\nstep 40\nsave -f whole.dat\nexit\n", 1);
        ASSERT_EQ(whole.status, 0) << whole.out;
        auto first = dir.run("init\nstep 20\nsave -f half.dat\nexit\n", 1);
        ASSERT_EQ(first.status, 0) << first.out;
        auto second = dir.run("load -f half.dat\ninit\nstep 20\nsave -f continued.dat\nexit\n", 1);
        ASSERT_EQ(second.status, 0) << second.out;
        EXPECT_TRUE(has(second.lines(), "     Using loaded global velocity vectors..."));
        same_method = !chosen_method(whole).empty() && chosen_method(whole) == chosen_method(first) &&
                      chosen_method(first) == chosen_method(second);
    }
    const Bytes a = file_bytes(dir, "whole.dat"), b = file_bytes(dir, "continued.dat");
    const TaggedFile fa = parse(a), fb = parse(b);
    ASSERT_EQ(fa.records.size(), fb.records.size());
    EXPECT_NE(parse(file_bytes(dir, "half.dat")).records[7].values, fa.records[7].values);
    if (same_method) {
        EXPECT_TRUE(a == b);
        return;
    }
    for (size_t i = 0; i < fa.records.size(); ++i) {
        EXPECT_EQ(fa.records[i].real_value, fb.records[i].real_value);
        ASSERT_EQ(fa.records[i].values.size(), fb.records[i].values.size());
        for (size_t k = 0; k < fa.records[i].values.size(); ++k)
            EXPECT_NEAR(fa.records[i].values[k], fb.records[i].values[k], 1e-12) << "record " << i;
    }
}

// A file of the 3D channel (four hexahedra) loaded into the quickstart's
// planar channel (four quadrilaterals), in either layout: refused for its
// dimension, and the run keeps its own settings and starts from its own
// initial field.
TEST(Program, AFileOfAnotherDimensionIsRefused) {
    e2e::CaseDir box, planar;
    const std::filesystem::path examples = std::filesystem::path(TARNO_SOURCE_DIR) / "examples";
    for (const char* f : {"tarno.cfg", "box.msh"})
        box.write(f, e2e::file_text((examples / "channel3d" / f).string()));
    ASSERT_EQ(box.run("init\nstep 2\nsave -f tagged.dat\nsave -old -f legacy.dat\nexit\n").status, 0);
    for (const char* f : {"tarno.cfg", "channel.msh"})
        planar.write(f, e2e::file_text((examples / "quickstart" / f).string()));
    for (const char* f : {"tagged.dat", "legacy.dat"}) planar.write(f, box.read(f));
    const auto r = planar.run("load -f tagged.dat\nload -f legacy.dat\nload -o -f legacy.dat\ninit\nexit\n");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_NE(r.out.find("     3 commands were refused or failed in this run: exit status 3."), std::string::npos)
        << r.out;
    const auto lines = r.lines();
    EXPECT_TRUE(has(lines, "     Error! File holds a 3D solution and this run is 2D. File load aborted.")) << r.out;
    const std::string legacy = "     Error! legacy.dat holds ";
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(legacy); }),
              2)
        << r.out;
    EXPECT_EQ(r.out.find("Settings replaced"), std::string::npos) << r.out;
    EXPECT_TRUE(has(lines, "     Interior flow field initialized to zero and Dirichlet boundaries imposed...")) << r.out;
}
