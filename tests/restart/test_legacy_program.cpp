// SAVE -o and LOAD -o through the program: the bytes of a one-element file,
// a run restored and continued in a new process, a perturbation field that
// INIT keeps, and LOAD's fallback to the legacy reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "restart/legacy_support.hpp"
#include "support/e2e.hpp"

using namespace restart_test;
using namespace legacy_test;

namespace {

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l == line || l == "   Enter command: > " + line;
    });
}

Bytes file_bytes(const e2e::CaseDir& dir, const std::string& name) { return read_file((dir.path() / name).string()); }

// The default 2x2 channel at N = 5 with the exact channel flow as initial
// field.
void write_channel(const e2e::CaseDir& dir) {
    dir.write_default_case();
    dir.write("tarno.cfg", "mesh_file channel.msh\n"
                           "gvar_n 5\n"
                           "gvar_init_field '4*y*(1-y)' 0.0 0.0 '8*(2-x)/100'\n"
                           "btag 1 vel 1 '4*y*(1-y)' 0.0\n"
                           "btag 2 vel 1 0.0 0.0\n"
                           "btag 3 p 1 0.0\n");
}

std::string chosen_method(const e2e::RunResult& r) {
    for (const std::string& l : r.lines())
        if (l.find("found to be the fastest") != std::string::npos) return l;
    return {};
}

} // namespace

// One counter-clockwise element at N = 2 with u = x + 2y, v = 3, p = 5 - x:
// the file of "SAVE -o -m" byte for byte, and without -m the same file less
// the coordinates.
TEST(LegacyProgram, OneElementFileByteForByte) {
    e2e::CaseDir dir;
    dir.write("one.msh", "4\n0 0 1\n1 0 2\n1 1 3\n0 1 4\n1\n1 1 2 3 4 1 1 1 1 1\n");
    dir.write("tarno.cfg", "mesh_file one.msh\ngvar_n 2\ngvar_init_field 'x+2*y' 3.0 0.0 '5-x'\n"
                           "btag 1 vel 1 'x+2*y' 3.0\nbtag 1 p 1 '5-x'\n");
    auto r = dir.run("init\nsave -o -m\nsave -o -f plain.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto lines = r.lines();
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return has({l}, "     Saving mesh coordinates to file \"ff_out.dat\"");
    });
    ASSERT_NE(at, lines.end()) << r.out;
    EXPECT_EQ(*(at + 1), "     Saving base flow vectors to file \"ff_out.dat\"");

    Bytes want = {1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                  0, 0, 0, 0x40, 0xE1, 0x7A, 0x84, 0x3F, 0, 0, 0, 0, 0, 0, 0x59, 0x40};
    const std::vector<double> x = {0, 1, 1, 0}, y = {0, 0, 1, 1}, u = {0, 1, 3, 2}, v = {3, 3, 3, 3}, p = {5, 4, 4, 5};
    Bytes fields;
    for (const auto* rec : {&u, &v, &p, &u, &v, &u, &v})
        for (double d : *rec) put64(fields, d);
    Bytes coords;
    for (const auto* rec : {&x, &y})
        for (double d : *rec) put64(coords, d);
    Bytes plain = want;
    plain.insert(plain.end(), fields.begin(), fields.end());
    want.insert(want.end(), coords.begin(), coords.end());
    want.insert(want.end(), fields.begin(), fields.end());
    ASSERT_EQ(want.size(), 328u);
    EXPECT_EQ(file_bytes(dir, "ff_out.dat"), want);
    EXPECT_EQ(file_bytes(dir, "plain.dat"), plain);
    EXPECT_EQ(plain.size(), 264u);
}

// A run saved after 25 steps is restored in a new process with the lines of
// the load; INIT keeps it, and saving again gives levels 3, 2, 1 and p bit
// for bit.  40 steps equal 20 steps, SAVE -o, LOAD -o, INIT and 20 steps (bit
// for bit when the three processes picked the same derivative method, to
// rounding otherwise).
TEST(LegacyProgram, RestoredRunContinuesTheUninterruptedRun) {
    e2e::CaseDir dir;
    write_channel(dir);
    auto first = dir.run("init\nstep 25\nsave -o\nexit\n", 1);
    ASSERT_EQ(first.status, 0) << first.out;
    std::filesystem::rename(dir.path() / "ff_out.dat", dir.path() / "ff_in.dat");
    auto second = dir.run("load -o\ninit\nsave -o -f again.dat\nexit\n", 1);
    ASSERT_EQ(second.status, 0) << second.out;
    const auto lines = second.lines();
    const Lines want = {"     Loading saved flow field data file...",
                        "     Matching solver ID detected. Now reading data.",
                        "     Stored flow field parameters:",
                        "       Mesh elements     = 4",
                        "       Polynomial degree = 5",
                        "     Resetting parameters to values stored in file:",
                        "       t   = 0.25",
                        "       dt  = 0.01",
                        "       RKV = 100",
                        "       Reading base flow vector fields from file..."};
    auto at = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return has({l}, want[0]); });
    ASSERT_NE(at, lines.end()) << second.out;
    ASSERT_GE(lines.end() - at, static_cast<long>(want.size()));
    for (size_t k = 1; k < want.size(); ++k) EXPECT_EQ(*(at + static_cast<long>(k)), want[k]);
    EXPECT_TRUE(has(lines, "     Using loaded global velocity vectors..."));
    const Bytes saved = file_bytes(dir, "ff_in.dat"), again = file_bytes(dir, "again.dat");
    ASSERT_EQ(saved.size(), 40u + 56u * 100u);
    EXPECT_EQ(saved, again);

    bool same_method = false;
    for (int attempt = 0; attempt < 6 && !same_method; ++attempt) {
        auto whole = dir.run("init\nstep 40\nsave -o -f whole.dat\nexit\n", 1);
        ASSERT_EQ(whole.status, 0) << whole.out;
        auto half = dir.run("init\nstep 20\nsave -o -f half.dat\nexit\n", 1);
        ASSERT_EQ(half.status, 0) << half.out;
        auto rest = dir.run("load -o -f half.dat\ninit\nstep 20\nsave -o -f continued.dat\nexit\n", 1);
        ASSERT_EQ(rest.status, 0) << rest.out;
        same_method = !chosen_method(whole).empty() && chosen_method(whole) == chosen_method(half) &&
                      chosen_method(half) == chosen_method(rest);
    }
    const LegacyFile a = parse_legacy(file_bytes(dir, "whole.dat"));
    const LegacyFile b = parse_legacy(file_bytes(dir, "continued.dat"));
    EXPECT_EQ(a.t, b.t);
    ASSERT_EQ(a.body.size(), b.body.size());
    EXPECT_NE(parse_legacy(file_bytes(dir, "half.dat")).body, a.body);
    if (same_method) {
        EXPECT_EQ(a.body, b.body);
        return;
    }
    for (size_t k = 0; k < a.body.size(); ++k) EXPECT_NEAR(a.body[k], b.body[k], 1e-12) << k;
}

// A perturbation field saved with SAVE -o -k 1 and loaded in a new process
// after PERT is kept by INIT; a missing legacy file leaves INIT to start
// from the configured field; a file the tagged reader refuses is read by
// the legacy reader.
TEST(LegacyProgram, PerturbationFieldMissingFileAndFallback) {
    e2e::CaseDir dir;
    write_channel(dir);
    auto first = dir.run("pert 1.0\ninit\nsave -o -k 1 -f p.dat\nsave -o -f b.dat\nexit\n");
    ASSERT_EQ(first.status, 0) << first.out;
    auto second = dir.run("pert 1.0\nload -o -k 1 -f p.dat\nload -o -f missing.dat\ninit\nexit\n");
    ASSERT_EQ(second.status, 3) << second.out;
    const auto lines = second.lines();
    EXPECT_TRUE(has(lines, "       Reading Floquet perturbation field from file: k = 1"));
    EXPECT_TRUE(has(lines, "     Using loaded perturbation field 1"));
    EXPECT_TRUE(has(lines, "     Error! Error opening file missing.dat. \"LOAD\" routine terminating."));
    EXPECT_TRUE(has(lines, "     Interior flow field initialized to zero and Dirichlet boundaries imposed..."));

    auto third = dir.run("load -f b.dat\ninit\nexit\n");
    ASSERT_EQ(third.status, 0) << third.out;
    const auto l3 = third.lines();
    EXPECT_TRUE(has(l3, "     Warning: File is not in the tagged restart format; reading it as a legacy restart file."));
    for (const std::string& l : l3) EXPECT_EQ(l.find("Error"), std::string::npos) << l;
    EXPECT_TRUE(has(l3, "       Reading base flow vector fields from file..."));
    EXPECT_TRUE(has(l3, "     Using loaded global velocity vectors..."));
}

// u = x^3 y + y^4 - x y^2 / 2, v = x - y, p = x y on 2x2 elements at N = 5,
// saved with coordinates, loaded in a new process onto 3x3 elements split
// elsewhere at N = 6 and at N = 4: after INIT every value of the file saved
// there is the polynomial at its stored coordinates.
TEST(LegacyProgram, FieldsCarriedOntoAnotherMesh) {
    const std::string fields = "gvar_init_field 'x^3*y+y^4-0.5*x*y^2' 'x-y' 0.0 'x*y'\n"
                               "btag 1 vel 1 'x^3*y+y^4-0.5*x*y^2' 'x-y'\n"
                               "btag 2 vel 1 'x^3*y+y^4-0.5*x*y^2' 'x-y'\n"
                               "btag 3 p 1 'x*y'\n";
    e2e::CaseDir dir;
    dir.write("a.msh", split_rect_mesh({0.0, 1.0, 2.0}, {-1.0, 0.0, 1.0}));
    dir.write("b.msh", split_rect_mesh({0.0, 0.7, 1.3, 2.0}, {-1.0, -0.2, 0.5, 1.0}));
    dir.write("tarno.cfg", "mesh_file a.msh\ngvar_n 5\n" + fields);
    auto first = dir.run("init\nsave -o -m -f a.dat\nexit\n");
    ASSERT_EQ(first.status, 0) << first.out;
    for (int n : {6, 4}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        dir.write("tarno.cfg", "mesh_file b.msh\ngvar_n " + std::to_string(n) + "\n" + fields);
        auto r = dir.run("load -o -m -f a.dat\ninit\nsave -o -m -f b.dat\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const auto lines = r.lines();
        EXPECT_TRUE(has(lines, "     Coordinate data supplied - data fields will be interpolated onto the current mesh."));
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "       Reinterpolating 2D data onto new physical mesh..."), 7);
        const LegacyFile b = parse_legacy(file_bytes(dir, "b.dat"));
        const size_t M = static_cast<size_t>(9 * n * n);
        ASSERT_EQ(b.body.size(), 9 * M);
        const auto x = b.record(0, M), y = b.record(1, M);
        auto u = [](double x, double y) { return x * x * x * y + y * y * y * y - 0.5 * x * y * y; };
        auto v = [](double x, double y) { return x - y; };
        auto p = [](double x, double y) { return x * y; };
        const std::function<double(double, double)> exact[7] = {u, v, p, u, v, u, v};
        double err = 0.0;
        for (size_t k = 0; k < 7; ++k) {
            const auto rec = b.record(2 + k, M);
            for (size_t i = 0; i < M; ++i) err = std::max(err, std::fabs(rec[i] - exact[k](x[i], y[i])));
        }
        EXPECT_LT(err, 1e-12);
    }
}
