// Bad start-up input through the real program: every configuration line and
// mesh below ends start-up with a message that names the fault and status 1
// (standard output goes to a file, so it must have been flushed), or, for
// the mesh warnings, runs on after naming what it found.
#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "config_support.hpp"
#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;

// One square element with side tags 1, 2, 5 and 4 (listed clockwise).
const std::string SQUARE_MESH = "4\n0 0 1\n0 1 2\n1 1 3\n1 0 4\n1\n1 1 2 3 4 1 2 5 4 1\n";

::testing::AssertionResult in_order(const Lines& lines, const Lines& expected) {
    auto it = lines.begin();
    for (const auto& e : expected) {
        it = std::find(it, lines.end(), e);
        if (it == lines.end()) {
            std::string all;
            for (const auto& l : lines) all += l + "\n";
            return ::testing::AssertionFailure() << "missing or out of order: \"" << e << "\" in\n" << all;
        }
        ++it;
    }
    return ::testing::AssertionSuccess();
}

e2e::RunResult run_case(const std::string& cfg, const std::string& mesh, const std::string& input = "exit\n") {
    e2e::CaseDir dir;
    dir.write("tarno.cfg", cfg);
    dir.write("m.msh", mesh);
    return dir.run(input);
}

// The refusal of the statement on one line, as the program prints it.
Lines refusal(const std::string& line, const std::string& reason, const std::string& where = "") {
    return {"     ***** ERROR! Configuration statement refused" + where + ": *****", "     *****        " + line,
            "     *****        " + reason, "     *****        Tarno terminating. *****", ""};
}

std::string compile_fault(const std::string& text, const std::string& message) {
    return "The expression \"" + text + "\" does not compile: " + message + ".";
}

const std::string CODE_LIST =
    " is not one of 0 (none), 1 (Dirichlet), 2 (Neumann), 3 (outlet), 4 (periodic) and 5 (symmetry).";

// Each definition is eight times the one before: four uses of c pass the
// 10023 characters of an expression text.
const std::string GROWN_VARIABLES = "gvar_usrvar a 'x+y+z+t+x+y+z+t+x+y+z+t+x+y+z+t+x+y+z+t+x+y+z+t'\n"
                                    "gvar_usrvar b 'a+a+a+a+a+a+a+a'\n"
                                    "gvar_usrvar c 'b+b+b+b+b+b+b+b'\n";
const std::string TOO_LONG =
    "An expression is longer than 10022 characters once the user variables are inserted.";

} // namespace

TEST(BadConfiguration, EveryUnusableValueEndsStartUpNamingItsStatement) {
    struct Case {
        std::string lines;  // after the mesh_file statement; the last one is refused
        Lines tail;         // the last lines of the output
    };
    const std::string nodes = "The number of nodes per element side must be from 2 to 30; ";
    const std::vector<Case> cases = {
        // Text after a number, a number that is none, an unknown name.
        {"gvar_rkv 1OO", refusal("gvar_rkv 1OO", compile_fault("1oo", "Unknown text: oo"))},
        {"gvar_rkv 100x", refusal("gvar_rkv 100x", compile_fault("100x", "Variable following number: x"))},
        {"gvar_dt 0.0.5", refusal("gvar_dt 0.0.5", compile_fault("0.0.5", "Not a number: 0.0.5"))},
        {"gvar_init_field foo*y", refusal("gvar_init_field foo*y", compile_fault("foo*y", "Unknown text: foo*y"))},
        {"gvar_init_field x*y 'x+' 0", refusal("gvar_init_field x*y 'x+' 0",
                                               compile_fault("x+", "Premature end of function"))},
        {"gvar_init_scalar_field 'sin(x'",
         refusal("gvar_init_scalar_field 'sin(x'", compile_fault("sin(x", "Unbalanced brackets: (x"))},
        {"gvar_lorenz 1 two", refusal("gvar_lorenz 1 two", compile_fault("two", "Unknown text: wo"))},
        {"gvar_movref 0 0 w", refusal("gvar_movref 0 0 w", compile_fault("w", "Unknown text: w"))},
        {"gvar_scalar_diff 1/rkvv", refusal("gvar_scalar_diff 1/rkvv", compile_fault("1/rkvv", "Unknown text: v"))},
        // A user variable whose definition does not compile is refused where it is used.
        {"gvar_usrvar u0 'uu+1'\ngvar_init_field 'u0*y'",
         refusal("gvar_init_field 'u0*y'", compile_fault("(uu+1)*y", "Unknown text: uu+1"))},
        // A user variable that is a number is evaluated where it is defined,
        // used or not.
        {"gvar_usrvar a 'expi(0)'",
         refusal("gvar_usrvar a 'expi(0)'", "The expression \"expi(0.0)\" cannot be evaluated: expi(x), x = 0.")},
        {"gvar_usrvar a 'step(1/0)'",
         refusal("gvar_usrvar a 'step(1/0)'", "The expression \"step(1/0.0)\" cannot be evaluated: division by zero.")},
        {"gvar_usrvar a 'exp(800)'",
         refusal("gvar_usrvar a 'exp(800)'", "The expression \"exp(800)\" gives Infinity, not a finite number.")},
        // Expressions that no longer fit once the user variables are inserted.
        {GROWN_VARIABLES + "gvar_dt 'c+c+c+c'", refusal("gvar_dt 'c+c+c+c'", TOO_LONG)},
        {GROWN_VARIABLES + "btag 1 vel 1 0 'c+c+c+c'", refusal("btag 1 vel 1 0 'c+c+c+c'", TOO_LONG)},
        {GROWN_VARIABLES + "btag 2 p 1 'c+c+c+c'", refusal("btag 2 p 1 'c+c+c+c'", TOO_LONG)},
        {GROWN_VARIABLES + "gvar_usrvar d 'c+c+c+c'", refusal("gvar_usrvar d 'c+c+c+c'", TOO_LONG)},
        // Values that cannot be computed or are not numbers.
        {"gvar_dt 1/0", refusal("gvar_dt 1/0", "The expression \"1/0.0\" cannot be evaluated: division by zero.")},
        {"gvar_rkv 'sqrt(0-4)'",
         refusal("gvar_rkv 'sqrt(0-4)'", "The expression \"sqrt(-4)\" cannot be evaluated: sqrt(x), x<0.")},
        {"gvar_rkv 1e400", refusal("gvar_rkv 1e400", "The expression \"1e400\" gives Infinity, not a finite number.")},
        {"gvar_rkv", refusal("gvar_rkv", "The statement gives no value.")},
        {"gvar_dt ''", refusal("gvar_dt ''", "The statement gives no value.")},
        // Boundary conditions: unknown codes and functions.
        {"btag 2 vel 9", refusal("btag 2 vel 9", "Boundary condition code 9" + CODE_LIST)},
        {"btag 2 u 12", refusal("btag 2 u 12", "Boundary condition code 12" + CODE_LIST)},
        {"btag 2 p -1", refusal("btag 2 p -1", "Boundary condition code -1" + CODE_LIST)},
        {"btag 4 s 6 1", refusal("btag 4 s 6 1", "Boundary condition code 6" + CODE_LIST)},
        {"btag 1 vel 1 '4*y*(1-y)' 0 vv",
         refusal("btag 1 vel 1 '4*y*(1-y)' 0 vv", compile_fault("vv", "Unknown text: vv"))},
        {"btag 1 p 2 'q+1'", refusal("btag 1 p 2 'q+1'", compile_fault("q+1", "Unknown text: q+1"))},
        // Nodes per element side.
        {"gvar_n 500", refusal("gvar_n 500", nodes + "500 was given.")},
        {"gvar_n 31", refusal("gvar_n 31", nodes + "31 was given.")},
        {"gvar_n 1", refusal("gvar_n 1", nodes + "1 was given.")},
        {"gvar_n", refusal("gvar_n", nodes + "0 was given.")},
        // What a zero gradient at an outflow means: two words only.
        {"gvar_outflow_gradient plain",
         refusal("gvar_outflow_gradient plain", "gvar_outflow_gradient takes continuity or zero; \"plain\" was given.")},
        {"gvar_outflow_gradient", refusal("gvar_outflow_gradient", "gvar_outflow_gradient takes continuity or zero; \"\" was given.")},
        // Solve tolerances: positive and below 1.
        {"gvar_ptol 0", refusal("gvar_ptol 0", "The expression \"0.0\" gives 0.0; the value must be positive.")},
        {"gvar_ptol -1e-3", refusal("gvar_ptol -1e-3", "The expression \"-0.001\" gives -0.001; the value must be positive.")},
        {"gvar_vtol 1", refusal("gvar_vtol 1", "A solve tolerance must lie between 0 and 1; 1 was given.")},
        {"gvar_vtol", refusal("gvar_vtol", "The statement gives no value.")},
        {"gvar_ptol 1e-8 0",
         refusal("gvar_ptol 1e-8 0", "The most iterations of a solve must be from 1 to 1000000; 0 was given.")},
        {"gvar_vtol 1e-8 2000000",
         refusal("gvar_vtol 1e-8 2000000", "The most iterations of a solve must be from 1 to 1000000; 2000000 was given.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        auto r = run_case("mesh_file m.msh\ngvar_rkv 50\n" + c.lines + "\ngvar_dt 0.001\n", SQUARE_MESH);
        EXPECT_EQ(r.status, 1);
        const Lines lines = r.lines();
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(Lines(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
        // Nothing after the refused statement was read.
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "     Time step dt = 0.001"), lines.end());
    }
}

TEST(BadConfiguration, HealthyNeighboursOfTheRefusedValuesStillRun) {
    // The limits themselves, codes 0 to 5 (periodic on the pair of sides at
    // x = 0 and 1), an expression whose value is 0 and one with "**" all
    // start up as before.
    auto r = run_case("mesh_file m.msh\ngvar_n 30\ngvar_n 2\ngvar_rkv '100*2**2'\ngvar_dt '0*rkv+0.5e-2'\n"
                      "btag 1 vel 0\nbtag 2 vel 5\nbtag 4 p 3\nbtag 5 s 4\nbtag 1 s 4\nbtag 1 vel 1 '(1-3)**2*y' 0\n"
                      "gvar_ptol '1e-6*2'\ngvar_vtol 0.999 40\n",
                      SQUARE_MESH);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(in_order(r.lines(), {"     Element polynomial degree N = 30", "     Element polynomial degree N = 2",
                                     "     Parsed function \"100*2**2\" for reciprocal kinematic viscosity.",
                                     "     Reciprocal kinematic viscosity RKV = 400",
                                     "     Time step dt = 0.005",
                                     "     Bndry 1: Dirichlet u,v,(w)-velocity, fns = (-2)**2*y 0.0 0.0",
                                     "     Iterative pressure solves to relative residual 2e-06, at most 2000 iterations",
                                     "     Iterative velocity and scalar solves to relative residual 0.999, at most 40 "
                                     "iterations",
                                     "   Enter command: > "}));
}

TEST(BadConfiguration, UserVariablesThatAreNoNumberOrAvoidTheirPoleStillRun) {
    // A division that if() leaves aside, and one whose divisor depends on
    // the position, are no fault where the variable is defined.
    auto r = run_case("mesh_file m.msh\ngvar_usrvar a 'if(0,1/0,2)'\ngvar_usrvar b 'x/(y-2)'\n"
                      "gvar_usrvar c '(4/3)*1e-5'\ngvar_dt c\n",
                      SQUARE_MESH);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(in_order(r.lines(), {"     User-specified variable \"a = if(0.0,1/0.0,2)\" created.",
                                     "     User-specified variable \"b = x/(y-2)\" created.",
                                     "     User-specified variable \"c = 0.000013333333333333333\" created.",
                                     "     Parsed function \"0.000013333333333333333\" for time step.",
                                     "   Enter command: > "}));
}

// A pressure made periodic on sides where the velocity is not pairs what
// the velocity keeps apart: start-up ends naming the boundary and the fix.
TEST(BadConfiguration, PeriodicPressureNeedsPeriodicVelocity) {
    struct Case {
        std::string lines;
        std::string first;
    };
    const std::vector<Case> cases = {
        {"btag 1 vel 1 0 0\nbtag 5 vel 4\nbtag 1 p 4\nbtag 5 p 4",
         "     ***** ERROR! Boundary 1 has a periodic pressure but its u-velocity is not periodic (Dirichlet). *****"},
        {"btag 1 vel 4\nbtag 5 vel 4\nbtag 5 v 2 0\nbtag 1 p 4\nbtag 5 p 4",
         "     ***** ERROR! Boundary 5 has a periodic pressure but its v-velocity is not periodic (Neumann). *****"},
        {"btag 1 vel 4\nbtag 1 p 4\nbtag 5 p 4",
         "     ***** ERROR! Boundary 5 has a periodic pressure but its u-velocity is not periodic (none). *****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        auto r = run_case("mesh_file m.msh\n" + c.lines + "\n", SQUARE_MESH);
        EXPECT_EQ(r.status, 1);
        const Lines lines = r.lines();
        const std::string fix = c.first.substr(c.first.find("Boundary ") + 9, 1);
        EXPECT_TRUE(in_order(lines, {c.first,
                                     "     *****        Periodic sides need the velocity periodic too: \"btag " + fix +
                                         " vel 4\" with \"btag " + fix + " p 4\". *****",
                                     "     *****        Tarno terminating. *****"}));
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "   Enter command: > "), lines.end());
    }
    // Both periodic (with w left alone on the 2D mesh) starts up.
    auto r = run_case("mesh_file m.msh\nbtag 1 u 4\nbtag 1 v 4\nbtag 5 u 4\nbtag 5 v 4\nbtag 1 p 4\nbtag 5 p 4\n",
                      SQUARE_MESH);
    EXPECT_EQ(r.status, 0);
}

TEST(BadConfiguration, RefusalInAnIncludedFileNamesTheFileAndLine) {
    e2e::CaseDir dir;
    dir.write("tarno.cfg", "mesh_file m.msh\n#include more.cfg\n");
    dir.write("more.cfg", "gvar_n 4\n\ngvar_rkv 1OO\n");
    dir.write("m.msh", SQUARE_MESH);
    auto r = dir.run("exit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(in_order(r.lines(), refusal("gvar_rkv 1OO", compile_fault("1oo", "Unknown text: oo"),
                                            " (line 3 of included file \"more.cfg\")")));
}

TEST(BadConfiguration, LongLinesAreRefusedAndAByteOrderMarkIsSkipped) {
    // A line longer than the reader's 1000 characters is refused, not cut.
    std::string sum = "x";
    while (sum.size() < 1100) sum += "+x";
    auto r = run_case("mesh_file m.msh\ngvar_init_field '" + sum + "'\n", SQUARE_MESH);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(in_order(r.lines(), {"   ***** Input line longer than 1000 characters; continue a long statement "
                                     "on the next line after \"+++\" *****"}));
    // The same statement continued over two lines is read whole.
    const std::string half = sum.substr(0, 601);
    r = run_case("mesh_file m.msh\ngvar_init_field '" + half + "+++\n" + sum.substr(601) + "'\n", SQUARE_MESH);
    EXPECT_EQ(r.status, 0);
    // Blanks past the limit are no text.
    r = run_case("mesh_file m.msh\ngvar_n 4" + std::string(1200, ' ') + "\n", SQUARE_MESH);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(in_order(r.lines(), {"     Element polynomial degree N = 4"}));
    // A byte-order mark before the first line, in the configuration and the mesh.
    r = run_case("\xEF\xBB\xBFmesh_file m.msh\ngvar_n 3\n", "\xEF\xBB\xBF" + SQUARE_MESH);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(in_order(r.lines(), {"   Processing mesh file \"m.msh\"...", "     Number of mesh vertices = 4",
                                     "     Element polynomial degree N = 3", "   Enter command: > "}));
}

TEST(BadMesh, CountsTagsAndOrientationEndStartUpWithOneMessage) {
    const std::string v4 = "0 0 1\n0 1 2\n1 1 3\n1 0 4\n";
    const std::string elem_tail = "     *****         Tarno terminating...";
    // Two unit squares side by side; vertices 1-6, shared side 3-4.
    const std::string v6 = "6\n0 0 1\n0 1 2\n1 1 3\n1 0 4\n2 1 5\n2 0 6\n";
    struct Case {
        const char* name;
        std::string mesh;
        Lines tail;
    };
    const std::vector<Case> cases = {
        {"vertex count 2000000000", "2000000000\n" + v4 + "1\n1 1 2 3 4 1 2 3 4 1\n",
         {"   ***** Vertex line 5 of 2000000000 expected: x, y, (z,) and the vertex number, 3 or 4 items *****",
          "         Input line 6 in file m.msh", "             1    ", "            ^", ""}},
        {"vertex count beyond the file", "2000000000\n" + v4,
         {"     Number of mesh vertices = 2000000000",
          "     Critical stop!  Mismatch in number of nodes in mesh file!"}},
        {"element count 2000000000", "4\n" + v4 + "2000000000\n1 1 2 3 4 1 2 3 4 1\n",
         {"     Number of mesh elements = 2000000000",
          "     Critical stop!  Mismatch in number of elements in mesh file!"}},
        {"boundary tag 2000000000", "4\n" + v4 + "1\n1 1 2 3 4 1 2000000000 3 4 1\n",
         {"   ***** Boundary tag 2000000000 above the largest allowed, 1000 *****"}},
        {"boundary tag 1001", "4\n" + v4 + "1\n1 1 2 3 4 1001 0 0 0 1\n",
         {"   ***** Boundary tag 1001 above the largest allowed, 1000 *****"}},
        {"one element the other way round", v6 + "2\n1 1 2 3 4 1 2 0 4 1\n2 4 6 5 3 0 2 3 4 1\n",
         {"     ***** ERROR! Element 2 is listed counter-clockwise, its neighbours clockwise. *****",
          "     *****        The vertices of every element must run in the same sense of rotation:",
          "     *****        list each element named as N1 N4 N3 N2, its side tags as B4 B3 B2 B1.",
          "     *****        Tarno terminating. *****", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = run_case("mesh_file m.msh\n", c.mesh);
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.err.empty()) << r.err;
        const Lines lines = r.lines();
        if (c.tail.size() == 1) {
            EXPECT_TRUE(in_order(lines, c.tail));
            continue;
        }
        ASSERT_GE(lines.size(), c.tail.size());
        EXPECT_EQ(Lines(lines.end() - static_cast<long>(c.tail.size()), lines.end()), c.tail);
    }
}

TEST(BadMesh, TheMinorityOfAConnectedPartIsNamed) {
    // A 3 x 1 strip whose middle element is listed counter-clockwise, the others clockwise;
    // a separate square listed counter-clockwise on its own is no fault.
    const std::string mesh = "12\n0 0 1\n0 1 2\n1 1 3\n1 0 4\n2 1 5\n2 0 6\n3 1 7\n3 0 8\n"
                             "5 0 9\n6 0 10\n6 1 11\n5 1 12\n"
                             "4\n1 1 2 3 4 1 2 0 4 1\n2 4 6 5 3 0 2 0 4 1\n3 6 5 7 8 0 2 3 4 1\n"
                             "4 9 10 11 12 1 1 1 1 1\n";
    auto r = run_case("mesh_file m.msh\n", mesh);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(in_order(r.lines(), {"     ***** ERROR! Element 2 is listed counter-clockwise, its neighbours "
                                     "clockwise. *****"}));
}

TEST(BadMesh, CoincidentVerticesAreNamedAndConsistentMeshesRunOn) {
    // Two squares that touch along x = 1 with vertices 3, 5 and 4, 6 at the
    // same points: the mesh is split there, and start-up says so.
    const std::string split = "8\n0 0 1\n0 1 2\n1 1 3\n1 0 4\n1 1 5\n1 0 6\n2 1 7\n2 0 8\n"
                              "2\n1 1 2 3 4 1 2 0 4 1\n2 6 5 7 8 0 2 3 4 1\n";
    auto r = run_case("mesh_file m.msh\n", split);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(in_order(r.lines(), {"     Number of mesh elements = 2", "",
                                     "     ***** WARNING: Mesh vertices 3 and 5 lie at the same point (1, 1); the "
                                     "element sides through them are not joined. *****",
                                     "     ***** WARNING: Mesh vertices 4 and 6 lie at the same point (1, 0); the "
                                     "element sides through them are not joined. *****",
                                     "", "   Processing configuration file \"tarno.cfg\"...", "   Enter command: > "}));
    // Joined, and listed clockwise throughout: no warning, start-up completes.
    const std::string joined = "6\n0 0 1\n0 1 2\n1 1 3\n1 0 4\n2 1 5\n2 0 6\n"
                               "2\n1 1 2 3 4 1 2 0 4 1\n2 4 3 5 6 0 2 3 4 1\n";
    r = run_case("mesh_file m.msh\n", joined);
    EXPECT_EQ(r.status, 0);
    for (const auto& l : r.lines()) EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
    EXPECT_TRUE(in_order(r.lines(), {"   Processing configuration file \"tarno.cfg\"...", "   Enter command: > "}));
}

TEST(BadMesh, ElementNodeCountBeyondThirtyTwoBitsStopsStartUp) {
    // Three million elements of 30 x 30 nodes: 2.7e9 element nodes.
    cfgtest::reset_start_up_state();
    EXPECT_EXIT(
        {
            mesh::NDIM = 2;
            mesh::NELEM = 3000000;
            parameters::N = 30;
            mesh::build_start_up_structures();
        },
        ::testing::ExitedWithCode(1), "");
    cfgtest::reset_start_up_state();
}
