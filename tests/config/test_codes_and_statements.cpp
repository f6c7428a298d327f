// Boundary-condition codes and the statements of the configuration, run
// in-process: the values, codes, handles and tables they leave.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "config_support.hpp"
#include "core/text.hpp"
#include "input/math_parser.hpp"

namespace {

using cfgtest::run_statements;
using cfgtest::split_lines;

// Statements write their results into shared variables of parameters, mesh and user_vars, which
// outlive a test. SetUp resets them, so a test can rely on starting values such as boundary codes
// of 0 and must not rely on what an earlier test left.
class Statements : public testing::Test {
protected:
    void SetUp() override { cfgtest::reset_start_up_state(); }
};

// Evaluates a compiled expression through its handle. The values in v are matched by position,
// with t, x and y first. r starts at -1, which no caller expects, so a call that left it unwritten
// could not pass for a result of 0.
double evaluate(int handle, double t, double x, double y) {
    const std::array<double, 7> v = {t, x, y, 0.0, 0.0, 100.0, 0.0};
    double r = -1.0;
    math_parser::S_EVALUATEFN_REAL(handle, v, r);
    return r;
}

// Compares whole lines, leading spaces included, so a fragment of a message does not match. It
// says nothing about order or repeats; tests that care about those compare the full list from
// split_lines.
bool has_line(const std::string& out, const std::string& line) {
    for (const auto& l : split_lines(out))
        if (l == line) return true;
    return false;
}

// Uses TEST rather than the fixture because the code under test is passed in as an argument
// instead of being read from a boundary.
TEST(ThisId, AnswersForEveryVariableAndCondition) {
    struct Case {
        const char* var;
        const char* cond;
        int code;
        bool expected;
    };
    // A code holds one decimal digit per variable: p in the units, then u, v, w, and s in the
    // ten-thousands. Digits 1 to 5 mean Dirichlet, Neumann, outlet, periodic and symmetry. In
    // 3003, p and w are therefore outlet while u, with digit 0, matches nothing. "vel" does not
    // need all three velocity digits, since 20 satisfies it through u alone. Longer names such as
    // "px" and "velocity" are accepted here, trailing blanks are ignored, and all-capitals words
    // match, but mixed case such as "Dirichlet" or "Vel" does not.
    const Case cases[] = {
        {"vel", "dirichlet", 1110, true},  {"w", "dirichlet", 1110, true},
        {"p", "dirichlet", 1110, false},   {"vel", "neumann", 20, true},
        {"v", "neumann", 20, false},       {"p", "symmetry", 5, true},
        {"vel", "symmetry", 5, false},     {"vel", "symmetry", 55550, true},
        {"u", "symmetry", 55550, true},    {"v", "symmetry", 55550, true},
        {"w", "symmetry", 55550, true},    {"p", "symmetry", 55550, false},
        {"s", "periodic", 40000, true},    {"p", "outlet", 3003, true},
        {"w", "outlet", 3003, true},       {"u", "outlet", 3003, false},
        {"u", "Dirichlet", 10, false},     {"vel", "Dirichlet", 1110, false},
        {"U", "DIRICHLET", 10, true},      {"px", "dirichlet", 1, true},
        {"velocity", "dirichlet", 10, true}, {"x", "dirichlet", 11111, false},
        {"Vel", "dirichlet", 10, false},   {" ", "dirichlet", 11111, false},
        {"", "dirichlet", 11111, false},   {"u", "dirichlet", 0, false},
        {"p", "neumann", 7, false},        {"p", "dirichlet", 7, false},
        {"p", "outlet   ", 3, true},       {"s  ", "neumann", 20000, true},
    };
    for (const auto& c : cases) {
        // All rows share one EXPECT_EQ, so the trace is what identifies the row that failed.
        SCOPED_TRACE(std::string(c.var) + " " + c.cond + " " + std::to_string(c.code));
        EXPECT_EQ(mesh::THIS_ID(c.var, c.cond, c.code), c.expected);
    }
    // A digit of 7 matches no condition word.
    for (const char* cond : {"dirichlet", "neumann", "outlet", "periodic", "symmetry"})
        EXPECT_FALSE(mesh::THIS_ID("u", cond, 70));
}

// Each btag names a boundary, a variable, a condition digit and, where needed, the functions. Only
// the digits of the named variable are replaced, so several statements build up one code. The last
// argument, 7, is the number of boundaries.
TEST_F(Statements, BtagSetsDigitsOneVariableAtATime) {
    auto out = run_statements(
        "btag 5 vel 1 'x*cos(t)' '2.0' '3.0'\n"
        "btag 4 vel 1 x y t\n"
        "btag 4 p 2 0.5\n"
        "btag 3 vel 1 x y t\n"
        "btag 3 u 2\n"
        "btag 2 vel 5 ignored\n"
        "btag 1 s 4 ignored\n"
        "btag 6 vel 3\n"
        "btag 7 vel 4\n"
        "btag 7 s 3\n"
        "btag 7 w 4\n",
        7);
    // The constants '2.0' and '3.0' are echoed as 2 and 3, while an expression that depends on x
    // or t is echoed as text.
    EXPECT_TRUE(has_line(out, "     Bndry 5: Dirichlet u,v,(w)-velocity, fns = x*cos(t) 2 3"));
    EXPECT_TRUE(has_line(out, "     Bndry 4: Neumann pressure, fns = 0.5"));
    EXPECT_TRUE(has_line(out, "     Bndry 3: Neumann u-velocity, fn = 0.0"));
    EXPECT_TRUE(has_line(out, "     Bndry 2: Symmetry boundary specified for u,v,(w)-velocity fields"));
    EXPECT_TRUE(has_line(out, "     Bndry 1: Periodic scalar boundary specified"));
    EXPECT_TRUE(has_line(out, "     Bndry 6: Outlet boundary specified for u,v,(w)-velocity fields"));
    EXPECT_TRUE(has_line(out, "     Bndry 7: Periodic boundary specified for u,v,(w)-velocity fields"));
    EXPECT_TRUE(has_line(out, "     Bndry 7: Outlet boundary specified for scalar field"));
    EXPECT_TRUE(has_line(out, "     Bndry 7: Periodic w-velocity boundary specified"));
    EXPECT_EQ(mesh::BNDRY_ID(6), 3330);
    // vel 4 gives 4440, s 3 puts 30000 on top, and w 4 then rewrites the thousands digit with the
    // value it already had.
    EXPECT_EQ(mesh::BNDRY_ID(7), 34440);
    EXPECT_EQ(mesh::BNDRY_ID(0), 0);
    EXPECT_EQ(mesh::BNDRY_ID(5), 1110);
    // vel 1 gives 1110, and p 2 changes only the units digit.
    EXPECT_EQ(mesh::BNDRY_ID(4), 1112);
    EXPECT_EQ(mesh::BNDRY_ID(3), 1120);  // u Neumann, v and w stay Dirichlet
    EXPECT_EQ(mesh::BNDRY_ID(2), 5550);
    EXPECT_EQ(mesh::BNDRY_ID(1), 40000);
    EXPECT_TRUE(parameters::SCALAR_ACTIVE);
    EXPECT_EQ(mesh::USR_DEF_FN_U(5), "x*cos(t)");
    EXPECT_EQ(mesh::USR_DEF_FN_W(5), "3");
    // Neumann for u came without a function, so "0.0" replaces the earlier x. The function of v is
    // untouched by a statement for u.
    EXPECT_EQ(mesh::USR_DEF_FN_U(3), "0.0");
    EXPECT_EQ(mesh::USR_DEF_FN_V(3), "y");
    // With x = 2 and t = 0, x*cos(t) is 2*1 = 2.
    EXPECT_DOUBLE_EQ(evaluate(mesh::USR_DEF_NUM_U(5), 0.0, 2.0, 0.0), 2.0);
    EXPECT_DOUBLE_EQ(evaluate(mesh::USR_DEF_NUM_V(5), 0.0, 0.0, 0.0), 2.0);
    EXPECT_DOUBLE_EQ(evaluate(mesh::USR_DEF_NUM_P(4), 0.0, 0.0, 0.0), 0.5);
}

TEST_F(Statements, BtagDigitRuleAndCodesThatSelectNoBranch) {
    // From 1112: u to 2 gives 1122, p to 0 gives 1120, s to 4 gives 41120.
    auto out = run_statements(
        "btag 1 vel 1\nbtag 1 p 2\nbtag 1 u 2\nbtag 1 p 0\nbtag 1 s 4\n"
        "btag 2 u 3\nbtag 2 s 5\nbtag 3 vel 0\n",
        3);
    EXPECT_EQ(mesh::BNDRY_ID(1), 41120);
    // u 3 contributes 30 and s 5 contributes 50000.
    EXPECT_EQ(mesh::BNDRY_ID(2), 50030);  // nothing printed for either
    EXPECT_FALSE(has_line(out, "     Bndry 2: Outlet boundary specified for u,v,(w)-velocity fields"));
    EXPECT_EQ(mesh::BNDRY_ID(3), 0);
}

TEST_F(Statements, BtagRefusalsChangeNothing) {
    const std::string blank = "";
    struct Case {
        const char* line;
        std::string warning;
    };
    // Two kinds of ID are refused: those above the boundary count of 5 and those below 1. The name
    // must be exactly one that btag knows, so "velocity" is refused here although THIS_ID accepts
    // it. The warning echoes the name in lower case.
    const Case cases[] = {
        {"btag 2 vel", "     ***** WARNING: Insufficient parameters supplied to \"btag\" command in Tarno "
                       "configuration file. No action taken. *****"},
        {"btag 9 vel 1", "     ***** WARNING: \"btag\" statement ignored - mesh file does not contain a "
                         "boundary with ID = 9 *****"},
        {"btag 0 vel 1", "     ***** WARNING: \"btag\" statement ignored - mesh file does not contain a "
                         "boundary with ID = 0 *****"},
        {"btag -3 p 1", "     ***** WARNING: \"btag\" statement ignored - mesh file does not contain a "
                        "boundary with ID = -3 *****"},
        {"btag 2 VELOCITY 1", "     ***** WARNING: Variable name \"velocity\" not recognised in \"btag\" "
                              "statement in Tarno configuration file. *****"},
        {"btag 2 x 1", "     ***** WARNING: Variable name \"x\" not recognised in \"btag\" statement in "
                       "Tarno configuration file. *****"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // SetUp runs once per test, not per row, so the loop resets the state itself to keep rows
        // independent.
        cfgtest::reset_start_up_state();
        auto out = run_statements(std::string(c.line) + "\n", 5);
        EXPECT_EQ(split_lines(out), (cfgtest::Lines{blank, c.warning, blank}));
        // Index 0 is included because "btag 0" must not write there either.
        for (int b = 0; b <= 5; ++b) EXPECT_EQ(mesh::BNDRY_ID(b), 0);
    }
}

TEST_F(Statements, EvaluatedStatementsUseTheCurrentRkv) {
    run_statements("gvar_dt 1/rkv\n");
    // 1/rkv gives 0.01 because RKV is 100 after the reset.
    EXPECT_EQ(parameters::DT, 0.01);
    // State carries over between run_statements calls within a test. The order inside the text
    // matters too: gvar_rkv comes first, so gvar_dt sees 50 and yields 1/50 = 0.02.
    run_statements("gvar_rkv 50\ngvar_dt 1/RKV\n");
    EXPECT_EQ(parameters::DT, 0.02);
    EXPECT_EQ(parameters::RKV, 50.0);
    // RKV reads as 0 in its own statement: 2*rkv is 0, which stops start-up.
    EXPECT_EXIT(run_statements("gvar_rkv 2*rkv\n"), testing::ExitedWithCode(1), "");
    // The exit check above ran in a child process, so this process keeps its state. t counts as 0
    // when the time step is evaluated, giving 0.125. The gvar_scalar_diff without a value only
    // prints a message, and 1/8 is echoed as its value.
    auto out = run_statements("gvar_dt 't+0.125'\ngvar_scalar_diff\ngvar_scalar_diff 1/8\n");
    EXPECT_EQ(parameters::DT, 0.125);
    EXPECT_EQ(parameters::SCALAR_DIFF, 0.125);
    EXPECT_TRUE(parameters::SCALAR_ACTIVE);
    EXPECT_EQ(split_lines(out),
              (cfgtest::Lines{"     Parsed function \"t+0.125\" for time step.",
                              "     Time step dt = 0.125",
                              "     Insufficient parameters for specification of scalar diffusion "
                              "coefficient - - see \"HELP GVAR_SCALAR_DIFF\".",
                              "     Parsed function \"0.125\" for scalar diffusion coefficient.",
                              "     Scalar diffusion coefficient = 0.125"}));
}

TEST_F(Statements, NodesPerSideCurvesAndKinks) {
    // The mesh here has 5 boundaries and 4 elements. The kink lines mix two good statements with
    // one that lacks a vertex and three that are out of range: element 5, vertex 5 and element 0.
    auto out = run_statements(
        "gvar_n 7\n"
        "gvar_curve 3\ngvar_curve\ngvar_curve 3\n"
        "gvar_kink 4 2\ngvar_kink 4\ngvar_kink 5 1\ngvar_kink 1 5\ngvar_kink 0 1\ngvar_kink 2 1\n",
        5, 4);
    EXPECT_EQ(parameters::N, 7);
    // Boundary 3 was given twice and is stored twice; duplicates are not merged.
    EXPECT_EQ(parameters::NUM_BOUNDARY_FOR_CURVATURE, 2);
    // ASSERT rather than EXPECT, because the 1-based reads below need both entries to exist.
    ASSERT_EQ(mesh::BOUNDARY_FOR_CURVATURE.size(), 2);
    EXPECT_EQ(mesh::BOUNDARY_FOR_CURVATURE(1), 3);
    EXPECT_EQ(mesh::BOUNDARY_FOR_CURVATURE(2), 3);
    EXPECT_EQ(parameters::NUM_KINKS, 2);
    const std::string range_warning =
        "    ***** WARNING: \"gvar_kink\" requires an element number from 1 to 4 and a vertex number "
        "from 1 to 4. No action taken. *****";
    // The whole output is compared, so order and blank lines count. Each warning brings a blank
    // line before and after it, which is why neighbouring warnings are two blanks apart.
    const cfgtest::Lines expected = {
        "     Element polynomial degree N = 7",
        "     Applying automatic curvature to boundaries with ID 3",
        "",
        "    ***** WARNING: \"gvar_curve\" requires a boundary ID number. No action taken. *****",
        "",
        "     Applying automatic curvature to boundaries with ID 3",
        "     Kink 1 at element 4, vertex 2.",
        "",
        "    WARNING: \"gvar_kink\" requires an element and vertex number. No action taken. *****",
        "",
        "", range_warning, "",
        "", range_warning, "",
        "", range_warning, "",
        "     Kink 2 at element 2, vertex 1.",
    };
    EXPECT_EQ(split_lines(out), expected);
    testing::internal::CaptureStdout();
    // The kink lists are checked for their exact size only after this closing step. Its own output
    // is captured and dropped.
    mesh::finish_cfg_statements();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(mesh::KINK_ELEM.size(), 2);
    // Refused statements take up no slot, so the second kink is the last statement, element 2 and
    // vertex 1.
    EXPECT_EQ(mesh::KINK_ELEM(2), 2);
    EXPECT_EQ(mesh::KINK_VERTEX(1), 2);
}

TEST_F(Statements, KinkListGrowsPastAThousand) {
    std::string text;
    // k % 4 + 1 stays within elements 1 to 4, so each statement is accepted. Only four different
    // pairs occur, yet all 1005 entries are kept. For k = 1005 the element is 1 + 1 = 2.
    for (int k = 1; k <= 1005; ++k) text += "gvar_kink " + std::to_string(k % 4 + 1) + " 3\n";
    run_statements(text, 5, 4);
    EXPECT_EQ(parameters::NUM_KINKS, 1005);
    testing::internal::CaptureStdout();
    mesh::finish_cfg_statements();
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(mesh::KINK_ELEM.size(), 1005);
    EXPECT_EQ(mesh::KINK_ELEM(1005), 1005 % 4 + 1);
    EXPECT_EQ(mesh::KINK_VERTEX(1001), 3);
}

TEST_F(Statements, UserVariablesAreSubstitutedAsWholeWords) {
    // Statements take effect in order, so an expression sees only the definitions above it. The
    // definition is inserted in parentheses: with x = 2, 2*a means 2*(x+1) = 6, not 2*x+1 = 5.
    auto out = run_statements(
        "gvar_usrvar a x+1\n"
        "gvar_init_scalar_field 2*a\n"
        "gvar_lorenz 'abs(a)+a' 'a^2'\n"
        "gvar_usrvar a a*3\n"
        "gvar_movref a\n"
        "gvar_usrvar B 'C+1'\n"
        "gvar_usrvar c 5\n"
        "gvar_init_field c\n"
        "gvar_usrvar\n"
        "gvar_usrvar '' 1\n"
        "gvar_usrvar d\n");
    const auto lines = split_lines(out);
    auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("     User-specified variable \"a = x+1\" created."));
    EXPECT_TRUE(has("     Parsed function \"2*(x+1)\" for initial scalar field."));
    // "abs" holds the name a, but not as a whole word.
    EXPECT_TRUE(has("     Parsed function \"abs((x+1))+(x+1)\" for x-component of Lorenz force."));
    // Redefining a adds an entry instead of replacing the first, so a, a, b and c make 4. The
    // three refused statements add none.
    EXPECT_EQ(user_vars::NUM_USRVARS, 4);
    EXPECT_EQ(parameters::NUM_USRVARS, 4);
    EXPECT_EQ(user_vars::USRVAR_NAMES(2), "a");
    EXPECT_EQ(user_vars::USRVAR_NAMES(3), "b");
    // The redefinition builds on the first a; later expressions use it.
    EXPECT_DOUBLE_EQ(evaluate(mesh::MOVREF_FN_NUM_U, 0.0, 2.0, 0.0), 9.0);
    // Also 9, but by another route: this force was read before the redefinition, so it is (2+1)^2,
    // whereas the movref value above is (2+1)*3.
    EXPECT_DOUBLE_EQ(evaluate(mesh::LORENZ_FN_NUM_Y, 0.0, 2.0, 0.0), 9.0);
    // gvar_movref was given one expression; the component left out evaluates to 0.
    EXPECT_DOUBLE_EQ(evaluate(mesh::MOVREF_FN_NUM_W, 0.0, 2.0, 0.0), 0.0);
    EXPECT_TRUE(parameters::MOVREF_ACTIVE && parameters::LORENZ_ACTIVE && parameters::INIT_FIELD_FN_GIVEN);
    // An initial scalar field alone does not switch the scalar on, unlike a btag for s or a scalar
    // diffusion value.
    EXPECT_FALSE(parameters::SCALAR_ACTIVE);
    // b was defined before c: its c stays a name (an expression that used b
    // would not compile and would end start-up).
    EXPECT_EQ(user_vars::USRVAR_FN(3), "c+1");
    EXPECT_TRUE(has("     Parsed function \"5\" for initial u-velocity field."));
    const std::string refused =
        "     Insufficient parameters for creation of a user-defined variable - see \"HELP GVAR_USRVAR\".";
    // The three refusals are a missing name and value, an empty name, and a name without a value.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), refused), 3);
}

TEST_F(Statements, DefinitionsGrowUpToTheTextLength) {
    // Each definition is eight times the one before and still fits; four
    // uses of the third would not (a refusal of the end-to-end tests).
    std::string text = "gvar_usrvar a 'x+y+z+t+x+y+z+t+x+y+z+t+x+y+z+t+x+y+z+t+x+y+z+t'\n"
                       "gvar_usrvar b 'a+a+a+a+a+a+a+a'\n"
                       "gvar_usrvar c 'b+b+b+b+b+b+b+b'\n"
                       "gvar_dt 'c-c+0.5'\n";
    run_statements(text, 2);
    EXPECT_EQ(user_vars::NUM_USRVARS, 3);
    // Definitions are stored already expanded. a has 47 characters, b has 8*(47+2)+7 = 399, and c
    // has 8*(399+2)+7 = 3215. Trimming keeps padding out of the count.
    EXPECT_GT(core::trim(user_vars::USRVAR_FN(3)).size(), 2500u);
    // c-c cancels, so the exact 0.5 shows that both long copies were inserted and evaluated.
    EXPECT_EQ(parameters::DT, 0.5);
}

TEST_F(Statements, UnknownKeywordsAreWarnedAndMeshFileLinesPassed) {
    // An unknown word starting with gvar_ gets a different warning from other unknown words.
    // mesh_file prints nothing here, and "btag2" is handled as btag, so it sets the pressure digit
    // of boundary 1.
    auto out = run_statements("GVAR_DX 1\nvelocity 3\nmesh_file other.msh\nbtag2 1 p 3\n", 1);
    const cfgtest::Lines expected = {
        "",
        "     ***** WARNING: \"gvar_dx\" command is not recognised. Type \"HELP\" on Tarno command line "
        "for assistance. *****",
        "",
        "",
        "     ***** WARNING: Command \"velocity\" in Tarno configuration file not recognized. *****",
        "",
        "     Bndry 1: Outlet boundary specified for pressure field",
    };
    EXPECT_EQ(split_lines(out), expected);
    EXPECT_EQ(mesh::BNDRY_ID(1), 3);
}

} // namespace
