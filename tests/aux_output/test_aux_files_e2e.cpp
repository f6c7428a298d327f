// MESHPTS, SAVE -q and VISMAT through the program: the layouts of the
// mesh-point and the Semtex ASCII files on quadrilateral and hexahedral
// meshes, their names and options, and the failures that leave the run at
// the prompt.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "step2d/step2d_support.hpp"
#include "step3d/step3d_support.hpp"
#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;

// G25.17 fields of the values that occur below.
const std::map<std::string, double> FIELD_VALUES = {
    {"   0.0000000000000000    ", 0.0},  {"  0.25000000000000000    ", 0.25}, {"  0.50000000000000000    ", 0.5},
    {"  0.75000000000000000    ", 0.75}, {"   1.0000000000000000    ", 1.0},  {"   1.5000000000000000    ", 1.5},
    {"   2.0000000000000000    ", 2.0},  {"   3.0000000000000000    ", 3.0},  {"  -2.0000000000000000    ", -2.0},
};

// The value of a 25-character field; fails the test for any other text.
double value_of(const std::string& field) {
    const auto it = FIELD_VALUES.find(field);
    EXPECT_NE(it, FIELD_VALUES.end()) << "[" << field << "]";
    return it == FIELD_VALUES.end() ? -999.0 : it->second;
}

std::vector<double> values_of(const std::string& line, size_t first_field = 0) {
    std::vector<double> v;
    for (size_t p = first_field * 25; p + 25 <= line.size(); p += 25) v.push_back(value_of(line.substr(p, 25)));
    return v;
}

bool has_line(const e2e::RunResult& r, const std::string& line) {
    const std::string prompt = "   Enter command: > ";
    for (std::string l : r.lines()) {
        while (l.compare(0, prompt.size(), prompt) == 0) l.erase(0, prompt.size());
        if (l == line) return true;
    }
    return false;
}

// The files of the case folder besides the harness's own (names with a
// leading dot).
std::set<std::string> files_in(const e2e::CaseDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string()[0] != '.') names.insert(e.path().filename().string());
    return names;
}

// Two quadrilaterals [0,1]x[0,1] and [1,2]x[0,1].
void write_two_quads(const e2e::CaseDir& dir) {
    dir.write("two.msh", step2d_test::rect_mesh(2, 1, 0.0, 2.0, 0.0, 1.0, {1, 1, 1, 1}));
    dir.write("tarno.cfg", "mesh_file two.msh\ngvar_n 3\nbtag 1 vel 1 0.0 0.0\n");
}

TEST(MeshPoints, QuadrilateralAndHexahedralLayouts) {
    const std::string blanks(24, ' ');
    struct Case {
        bool hexahedral;
        size_t nodes;
        std::set<std::vector<double>> points;   // every node once
    };
    std::set<std::vector<double>> quad_points, hex_points;
    for (const double x : {0.0, 0.5, 1.0, 1.5, 2.0})
        for (const double y : {0.0, 0.5, 1.0}) quad_points.insert({x, y});
    for (const double x : {0.0, 0.5, 1.0})
        for (const double y : {0.0, 0.5, 1.0})
            for (const double z : {0.0, 0.5, 1.0}) hex_points.insert({x, y, z});
    const Case cases[] = {{false, 15, quad_points}, {true, 27, hex_points}};
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        if (c.hexahedral) {
            dir.write("hex.msh", step3d_test::box(1, 1, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text());
            dir.write("tarno.cfg", "mesh_file hex.msh\ngvar_n 3\nbtag 1 vel 1 0.0 0.0 0.0\n");
        } else {
            write_two_quads(dir);
        }
        dir.write("meshpts.dat", "an older file\n");
        // Before INIT; the file of a repeated command replaces the first.
        const e2e::RunResult r = dir.run("meshpts\nmeshpts\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(has_line(r, "     Writing mesh points to file \"meshpts.dat\"."));
        const Lines l = file_lines(dir, "meshpts.dat");
        ASSERT_EQ(l.size(), c.nodes + 1);
        const size_t width = c.hexahedral ? 100 : 75;
        EXPECT_EQ(l[0], blanks + "n" + blanks + "x" + blanks + "y" + (c.hexahedral ? blanks + "z" : ""));
        std::set<std::vector<double>> seen;
        for (size_t i = 1; i <= c.nodes; ++i) {
            ASSERT_EQ(l[i].size(), width) << i;
            const std::string number = std::to_string(i);
            EXPECT_EQ(l[i].substr(0, 25), std::string(25 - number.size(), ' ') + number);
            seen.insert(values_of(l[i], 1));
        }
        EXPECT_EQ(seen, c.points);
    }
}

TEST(MeshPoints, OptionsNamesAndFilesThatCannotBeCreated) {
    e2e::CaseDir dir;
    write_two_quads(dir);
    const e2e::RunResult r = dir.run("meshpts -F upper.dat\nmeshpts -filename long.dat\nmeshpts bare.dat\n"
                                     "meshpts -f nodir/x.dat\nmeshpts -f\nmeshpts -f a.dat -f 'b c.dat'\n"
                                     "init\nmeshpts -f after.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    for (const char* name : {"upper.dat", "long.dat", "meshpts.dat", "b c.dat", "after.dat"})
        EXPECT_EQ(file_lines(dir, name).size(), 16u) << name;
    EXPECT_FALSE(dir.exists("bare.dat") || dir.exists("a.dat"));
    EXPECT_TRUE(has_line(r, "     Error! Error opening file \"nodir/x.dat\". Mesh points not written."));
    EXPECT_TRUE(has_line(r, "     Error! No file name given after \"-f\": \"MESHPTS\" command ignored."));
    EXPECT_TRUE(has_line(r, "     Writing mesh points to file \"b c.dat\"."));
}

// A 2x2 mesh of [0,2]x[0,1] at N = 3 with the initial and Dirichlet data
// given; INIT, then the commands.
e2e::RunResult run_saved(const e2e::CaseDir& dir, const std::string& u, const std::string& v, const std::string& w,
                         const std::string& commands) {
    dir.write("box.msh", step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 1, 1, 1}));
    dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 3\nbtag 1 vel 1 " + u + " " + v + " " + w +
                               "\ngvar_init_field " + u + " " + v + " " + w + " 0.0\n");
    return dir.run(commands + "exit\n");
}

TEST(SemtexAscii, BaseFlowAtEveryElementNode) {
    e2e::CaseDir dir;
    // u = x, v = -2: 36 lines of u, v, 0 (no WVEL) and p.
    e2e::RunResult r = run_saved(dir, "'x'", "-2.0", "0.0", "init\nsave -qalt\n");
    ASSERT_EQ(r.status, 0) << r.out;
    Lines l = file_lines(dir, "ff_out_semtex_ascii.dat");
    ASSERT_EQ(l.size(), 36u);
    for (const std::string& line : l) {
        ASSERT_EQ(line.size(), 100u);
        EXPECT_EQ(line.substr(25, 25), "  -2.0000000000000000    ");
        EXPECT_EQ(line.substr(50, 25), "   0.0000000000000000    ");
    }
    // Element 1 is [0,1]x[0,0.5]: its nine lines carry x = 0, 0.5 and 1
    // three times each.
    std::multiset<double> xs;
    for (size_t i = 0; i < 9; ++i) xs.insert(value_of(l[i].substr(0, 25)));
    EXPECT_EQ(xs, std::multiset<double>({0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}));

    // u = x, v = y, w = 3 with WVEL: every element block is the tensor grid
    // of its nodes, p fastest along one side and q along the other, and the
    // centre vertex (1, 0.5) appears once in each of the four blocks.
    r = run_saved(dir, "'x'", "'y'", "3.0", "wvel\ninit\nsave -q\n");
    ASSERT_EQ(r.status, 0) << r.out;
    l = file_lines(dir, "ff_out_semtex_ascii.dat");
    ASSERT_EQ(l.size(), 36u);
    const double x0[] = {0.0, 1.0, 0.0, 1.0}, y0[] = {0.0, 0.0, 0.5, 0.5};
    for (size_t e = 0; e < 4; ++e) {
        std::set<std::pair<double, double>> block, grid;
        int centre = 0;
        for (size_t k = 0; k < 9; ++k) {
            const std::vector<double> v = values_of(l[9 * e + k]);
            ASSERT_EQ(v.size(), 4u);
            EXPECT_EQ(v[2], 3.0);
            block.insert({v[0], v[1]});
            centre += v[0] == 1.0 && v[1] == 0.5;
            // Within a q group one coordinate is fixed, the other runs.
            if (k % 3 != 0) {
                const std::vector<double> before = values_of(l[9 * e + k - 1]);
                EXPECT_TRUE((v[0] == before[0]) != (v[1] == before[1])) << e << " " << k;
            }
        }
        for (const double dx : {0.0, 0.5, 1.0})
            for (const double dy : {0.0, 0.25, 0.5}) grid.insert({x0[e] + dx, y0[e] + dy});
        EXPECT_EQ(block, grid) << e;
        EXPECT_EQ(centre, 1) << e;
    }
}

// On a hexahedral mesh only the node layer of third tensor index 1 (the
// face z = 0 of this box) is written: N x N lines, u = x + 10 z showing x.
TEST(SemtexAscii, HexahedronGivesItsFirstNodeLayer) {
    e2e::CaseDir dir;
    dir.write("hex.msh", step3d_test::box(1, 1, 1, {0, 0, 0}, {1, 1, 1}, {1, 1, 1, 1, 1, 1}).text());
    dir.write("tarno.cfg", "mesh_file hex.msh\ngvar_n 3\nbtag 1 vel 1 'x+10*z' 'y' 0.0\n"
                           "gvar_init_field 'x+10*z' 'y' 0.0 0.0\n");
    const e2e::RunResult r = dir.run("init\nsave -q\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const Lines l = file_lines(dir, "ff_out_semtex_ascii.dat");
    ASSERT_EQ(l.size(), 9u);
    std::set<std::pair<double, double>> block, grid;
    for (const std::string& line : l) {
        ASSERT_EQ(line.size(), 100u);
        const std::vector<double> v = values_of(line);
        block.insert({v[0], v[1]});
    }
    for (const double x : {0.0, 0.5, 1.0})
        for (const double y : {0.0, 0.5, 1.0}) grid.insert({x, y});
    EXPECT_EQ(block, grid);
}

TEST(SemtexAscii, NamesOptionsAndRefusals) {
    e2e::CaseDir dir;
    const e2e::RunResult early = run_saved(dir, "'x'", "-2.0", "0.0", "save -q\n");
    EXPECT_TRUE(has_line(early, "Error! \"SAVE\" command cannot be used before an \"INIT\" command.")) << early.out;
    EXPECT_FALSE(dir.exists("ff_out_semtex_ascii.dat"));

    const e2e::RunResult r = run_saved(dir, "'x'", "-2.0", "0.0",
                                       "init\nsave -q -f run\nsave -q -f a.b.dat\nsave -qalt -old -m -s\n"
                                       "save -q -k 2 -f k2.dat\nsave -q -k -1 -f neg.dat\n"
                                       "save -q -f nodir/x.dat\nsave -q -f after.dat\n");
    ASSERT_EQ(r.status, 3) << r.out;
    const std::string base = dir.read("ff_out_semtex_ascii.dat");
    EXPECT_EQ(file_lines(dir, "ff_out_semtex_ascii.dat").size(), 36u);
    for (const char* name : {"run_semtex_ascii", "a.b_semtex_ascii.dat", "after_semtex_ascii.dat"})
        EXPECT_EQ(dir.read(name), base) << name;
    // Fields the run does not have are refused: no file.
    EXPECT_FALSE(dir.exists("k2_semtex_ascii.dat") || dir.exists("neg_semtex_ascii.dat"));
    EXPECT_TRUE(has_line(r, "     Error! No field 2: this run has the base flow (field 0) alone. \"SAVE\" command "
                            "ignored."));
    // No restart file, numbered or not.
    EXPECT_FALSE(dir.exists("ff_out.dat") || dir.exists("ff_out_0001.dat") || dir.exists("run") ||
                 dir.exists("ff_out_semtex_ascii_0001.dat"));
    EXPECT_TRUE(has_line(r, "     Error! Error opening file nodir/x_semtex_ascii.dat. \"SAVE\" routine terminating."));

    // The base flow of a spectral-element/Fourier run is held as modes only.
    e2e::CaseDir fourier;
    const e2e::RunResult f = run_saved(fourier, "'x'", "-2.0", "0.0", "fourier -k 2\ninit\nsave -q\n");
    ASSERT_EQ(f.status, 3) << f.out;
    EXPECT_TRUE(has_line(f, "     Error: No base-flow vectors in SE/Fourier computations. Semtex ASCII file not written."))
        << f.out;
    EXPECT_FALSE(fourier.exists("ff_out_semtex_ascii.dat"));
}

TEST(Vismat, AnswersWithItsNoticeAndWritesNothing) {
    e2e::CaseDir dir;
    write_two_quads(dir);
    const std::set<std::string> before = files_in(dir);
    const e2e::RunResult r = dir.run("vismat\ninit\nVISMAT extra items\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has_line(r, "     Error: Solution not initialized (use \"INIT\"). No matrix visualization images created..."));
    EXPECT_TRUE(has_line(r, "     ***** I cannot remember why, but this feature has been disabled - contact Dr Nolvane if "
                            "you need it *****"));
    EXPECT_EQ(files_in(dir), before);
}

} // namespace
