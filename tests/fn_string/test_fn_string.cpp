// Expression strings before compilation: simplification, bracket and blank
// normalisation, the time and space dependence tests and user-variable
// substitution.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "input/math_parser.hpp"
#include "input/user_vars.hpp"

using namespace math_parser;

namespace {

// The simplified text and what it printed.
struct Simplified {
    // What SIMPLIFY_FUNCTION returned, kept apart from its output so that a test can check both
    // from a single call.
    std::string text;
    std::string printed;
};
// Runs the simplifier with stdout captured. Google Test allows one capture at a time, so this must
// not be called between a CaptureStdout and its GetCapturedStdout; the tests that capture by
// themselves finish before they call it again.
Simplified simplify(std::string_view in) {
    testing::internal::CaptureStdout();
    Simplified s;
    s.text = SIMPLIFY_FUNCTION(in);
    s.printed = testing::internal::GetCapturedStdout();
    return s;
}

// The box is kept in two halves because the line between them quotes the function text, which
// differs from case to case. The tests join top, quoted line and bottom and compare the whole, so
// every blank and newline counts.
const char* const UNBALANCED_BOX_TOP =
    "\n     ###########  ERROR! Function parser returned the following error:  ###########\n     #\n";
const char* const UNBALANCED_BOX_BOTTOM =
    "     #\n"
    "     #  It is strongly recommended that this input function\n"
    "     #  be corrected, as it may return incorrect results.\n"
    "     #\n"
    "     ##############################################################################\n\n";

// Compares bit patterns, so 0.0 and -0.0 count as different, which == would miss. Two NaNs are
// equal whatever their payload, and infinities match by sign.
bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

TEST(Simplify, ExactTexts) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Several pairs pin down the order of evaluation. Powers group from the left: "2^3^2" is
    // (2^3)^2 = 64, not 2^9 = 512. Division by a constant turns into a product, so "x/2*3" becomes
    // x*0.5*3 and then "x*1.5". A sum that cancels keeps a zero term, "x+0.0". Arguments with a
    // variable or a comma beside the constant, as in "max(x,1+2)", stay as written.
    const Case cases[] = {
        {"[x+1]*{y}", "(x+1)*y"},
        {"2.50*x", "2.5*x"},
        {"1.5e3*x", "1500*x"},
        {"x/4", "x*0.25"},
        {"1/3", "0.3333333333333333"},
        {"x*1e-6", "x*0.1E-05"},
        {"x*1e20", "x*0.1E+21"},
        {"x*1000000", "x*1000000"},
        {"x/2/4", "x*0.125"},
        {"x/2*3", "x*1.5"},
        {"x/(2)", "x*0.5"},
        {"2^0.5", "1.4142135623730951"},
        {"2^10", "1024"},
        {"4^0.5*x", "2*x"},
        {"2^3^2", "64"},
        {"2^3^x", "8^x"},
        {"x^2", "x^2"},
        {"2^x", "2^x"},
        {"2/x", "2/x"},
        {"1/4", "0.25"},
        {"6/3", "2"},
        {"6/2*x", "3*x"},
        {"x/2^2", "x*0.25"},
        {"/2", "*0.5"},
        {"2*3*x", "6*x"},
        {"x*2*3", "x*6"},
        {"1+2*3", "7"},
        {"2**3", "2**3"},
        {"x+1+2+3", "x+6"},
        {"a-2+3", "a+1"},
        {"x+2-5", "x-3"},
        {"x-5-2", "x-7"},
        {"x-1+1", "x+0.0"},
        {"-1+2", "+1"},
        {"-1-2", "-3"},
        {"1-3", "-2"},
        {"5-2-1", "2"},
        {"x>-1+2", "x>+1"},
        {"x>-1-2", "x>-3"},
        {"1+x+2", "1+x+2"},
        {"2-3*x", "2-3*x"},
        {"x^2+1+2", "x^2+3"},
        {"x-1+2*y", "x-1+2*y"},
        {"(1+2)", "3"},
        {"x-(1+2)", "x-3"},
        {"max(x,1+2)", "max(x,1+2)"},
        {"max(1+2,x)", "max(1+2,x)"},
        {"x<1+2", "x<1+2"},
        {"1e-5+1", "1.00001"},
        {"sqrt(4)", "2"},
        {"log(1)", "0.0"},
        {"exp(0)", "1"},
        {"sech(0)", "1"},
        {"2*sqrt(x)", "2*sqrt(x)"},
        {"sqrt(2*x)", "sqrt(2*x)"},
        {"sqrt((4))", "2"},
        {"abs(2)", "abs(2)"},
        {"rand(1)", "rand(1)"},
        {"sin(0)+cos(0)", "1"},
        {"(x)", "x"},
        {"((x))", "x"},
        {"(x+1)", "(x+1)"},
        {"x^(2)", "x^2"},
        {"-(y)", "-y"},
        {"(t)*(3)", "t*3"},
        {"2/(x)", "2/x"},
        {"sin(x)*y", "sin(x)*y"},
        {" s i n ( x ) * y ", "sin(x)*y"},
        {"", ""},
        {"     ", ""},
    };
    // Each case also demands silence, since a valid text must not bring up any of the simplifier's
    // messages.
    for (const auto& c : cases) {
        const Simplified s = simplify(c.in);
        EXPECT_EQ(s.text, c.out) << '"' << c.in << '"';
        EXPECT_EQ(s.printed, "") << c.in;
    }
    // The inner call folds first, to 1, so both texts must end as the same digits.
    EXPECT_EQ(simplify("sin(cos(0))").text, simplify("sin(1)").text);
    // Exact equality holds only if the digits written read back to the very double that sin gave.
    EXPECT_EQ(std::stod(simplify("sin(cos(0))").text), std::sin(1.0));
    // A tolerance is used here because coth may be computed by another formula than 1/tanh and
    // differ in the last bit.
    EXPECT_NEAR(std::stod(simplify("coth(1)").text), 1.0 / std::tanh(1.0), 1e-15);
}

// A folded constant is written with digits that read back to the double the
// fold computed, at every magnitude (sixteen decimals kept only eleven
// digits of 1.3e-5), and with no more digits than that needs.
TEST(Simplify, FoldedConstantsReadBackExactly) {
    struct Case {
        const char* in;
        double value;
    };
    // The expected values are computed with the same operations in the same order as the fold,
    // because another grouping could round differently and fail the bitwise comparison.
    const Case cases[] = {
        {"(4/3)*1e-5", (4.0 / 3.0) * 1e-5}, {"(4/3)*1e-4", (4.0 / 3.0) * 1e-4},
        {"(4/3)*1e-3", (4.0 / 3.0) * 1e-3}, {"(4/3)*0.1", (4.0 / 3.0) * 0.1},
        {"2/3", 2.0 / 3.0},                 {"2^0.5", std::sqrt(2.0)},
        {"(4/3)*1e5", (4.0 / 3.0) * 1e5},   {"(4/3)*1e-7", (4.0 / 3.0) * 1e-7},
        {"(4/3)*1e12", (4.0 / 3.0) * 1e12}, {"1/7*1e-300", 1.0 / 7.0 * 1e-300},
        {"0.1+0.2", 0.1 + 0.2},             {"-2/3*1e-5", -2.0 / 3.0 * 1e-5},
    };
    for (const auto& c : cases) {
        const std::string text = simplify(c.in).text;
        // The minus is cut off before the scan and put back afterwards, in the count as well as in
        // the value, so READNUMBER sees only the unsigned digits.
        const bool negative = !text.empty() && text[0] == '-';
        double back = 0.0;
        int count = 0;
        READNUMBER(std::string_view(text).substr(negative ? 1 : 0), back, count);
        // The count must cover the whole text. If a part were left unfolded, the scan would stop
        // at its operator and the count would fall short.
        EXPECT_EQ(count + (negative ? 1 : 0), static_cast<int>(text.size())) << c.in << " -> " << text;
        EXPECT_TRUE(same_double(negative ? -back : back, c.value)) << c.in << " -> " << text;
        // No more significant digits than a double needs.
        int digits = 0;
        // Leading zeros are skipped and the exponent is cut off, so "0.0000125" counts as three
        // digits. Without an 'E', find gives npos and substr takes the whole text.
        for (char ch : text.substr(0, text.find('E')))
            if (ch >= '0' && ch <= '9' && (digits > 0 || ch != '0')) ++digits;
        EXPECT_LE(digits, 17) << c.in << " -> " << text;
    }
    EXPECT_EQ(simplify("(4/3)*1e-5*x").text, "0.000013333333333333333*x");
    // 0.125 times 1e-4 is written with its three significant digits and no padding behind them.
    EXPECT_EQ(simplify("1/8*1e-4").text, "0.0000125");
}

// Every case where a literal fold would change the value or give a text the
// compiler refuses: the result compiles and computes what the original does.
TEST(Simplify, FoldsKeepTheValue) {
    struct Case {
        const char* in;
        const char* out;  // nullptr: only the equivalence is checked
    };
    // The guards shown here keep a constant from being taken out of a stronger operator:
    // "100*2**2" must not become 200**2. A negative result stays in brackets after an operator, as
    // in "x*(-2)", and before a power, as in "(-2)^x", where a bare minus would apply to the power
    // instead. "4/2^x" may become "4*0.5^x" because 1/2^x equals 0.5^x.
    const Case cases[] = {
        {"x^2*3", "x^2*3"},
        {"2*3^x", "2*3^x"},
        {"x^2^3", "x^2^3"},
        {"4/2^x", "4*0.5^x"},
        {"x*sin(4)", nullptr},
        {"x*(1-3)", "x*(-2)"},
        {"x-(1-3)", "x-(-2)"},
        {"x^(1-3)", "x^(-2)"},
        {"(1-3)^x", "(-2)^x"},
        {"x/(1-3)", "x*(-0.5)"},
        {"5-(1-3)", "7"},
        {"x*(1-3)*2", "x*(-4)"},
        {"x+(0-3)", "x+(-3)"},
        {"2^(0-1)", "0.5"},
        {"(0-2)^2+x", "4+x"},
        {"x<sin(4)", nullptr},
        {"max(x,sin(4))", nullptr},
        {"sin(sin(4))*x", nullptr},
        {"1/0", "1/0.0"},
        {"x/0", "x/0.0"},
        {"0^(-1)", "0.0^(-1)"},
        {"log(0)", "log(0.0)"},
        {"asin(2)+x", "asin(2)+x"},
        {"sqrt(0-4)", "sqrt(-4)"},
        {"csch(0)", "csch(0.0)"},
        {"1e200*1e200*x", "1E+200*1E+200*x"},
        {"x*1e-300", "x*1E-300"},
        {"x*1.5e150", "x*1.5E+150"},
        {"exp(800)", "exp(800)"},
        {"1e308+1e308", "1E+308+1E+308"},
        {"a+2(x)", nullptr},
        // "**" is the same power operator as "^", in every guard.
        {"x**2*3", "x**2*3"},
        {"2*3**x", "2*3**x"},
        {"x**2**3", "x**2**3"},
        {"100*2**2", "100*2**2"},
        {"4/2**x", "4*0.5**x"},
        {"(1-3)**2", "(-2)**2"},
        {"(1-3)**x", "(-2)**x"},
        {"x**(1-3)", "x**(-2)"},
        {"2**3^2", "2**3^2"},
        {"2^3**2", "8**2"},
        {"x^2**3*4", "x^2**3*4"},
        {"2*3*x**2", "6*x**2"},
        {"x**2+1+2", "x**2+3"},
        {"sin(4)**2", nullptr},
        {"x**sin(4)", nullptr},
        {"0^0*x", "0.0^0.0*x"},
        {"(0-2)^0.5+x", "(-2)^0.5+x"},
    };
    // Negative, zero and positive arguments are all needed, as a wrong fold under a power or a
    // quotient may agree at some of them and show only at others.
    const std::vector<std::vector<double>> points = {{-1.5}, {0.0}, {0.7}, {2.0}, {3.25}};
    for (const auto& c : cases) {
        const Simplified s = simplify(c.in);
        if (c.out) { EXPECT_EQ(s.text, c.out) << c.in; }
        int h_in = 0, h_out = 0;
        std::string e_in, e_out;
        S_CREATEFN(c.in, "x", h_in);
        // ERRORTEXT is shared by all compilations, so it is copied before the next S_CREATEFN
        // overwrites it.
        e_in = ERRORTEXT;
        S_CREATEFN(s.text, "x", h_out);
        e_out = ERRORTEXT;
        EXPECT_EQ(e_out, e_in) << c.in << " -> " << s.text;
        // "a+2(x)" is exempt from having to compile. For it the check above is what counts:
        // original and result must give the same error text.
        if (std::string_view(c.in) != "a+2(x)") { EXPECT_EQ(e_out, "OK") << c.in << " -> " << s.text; }
        for (const auto& p : points) {
            double v_in = 0, v_out = 0;
            std::string r_in, r_out;
            S_EVALUATEFN_REAL(h_in, p, v_in, &r_in);
            S_EVALUATEFN_REAL(h_out, p, v_out, &r_out);
            // The bitwise test comes first for NaN and infinity, where the difference is NaN and
            // the tolerance test would be false. When v_in is zero the tolerance is zero too, so
            // v_out must be a zero, of either sign.
            EXPECT_TRUE(same_double(v_in, v_out) || std::fabs(v_in - v_out) <= 1e-15 * std::fabs(v_in))
                << c.in << " -> " << s.text << " at " << p[0] << ": " << v_in << " vs " << v_out;
            // The evaluator's messages must agree as well, so a fold may neither hide an
            // evaluation error nor bring in a new one.
            EXPECT_EQ(r_in, r_out) << c.in << " at " << p[0];
        }
        S_DESTROYFN(h_in);
        S_DESTROYFN(h_out);
    }
    // Results that are not finite are not folded, so that the evaluator
    // reports them: 1/0 gives its message at evaluation.
    int h = 0;
    S_CREATEFN(SIMPLIFY_FUNCTION("1/0"), "x", h);
    EXPECT_EQ(ERRORTEXT, "OK");
    double v = 0;
    std::string err;
    S_EVALUATEFN_REAL(h, std::vector<double>{1.0}, v, &err);
    EXPECT_EQ(err, "x/y, y=0");
    S_DESTROYFN(h);
}

// One unexpected character stops all folding. The text must come back complete, so that the
// compiler can still report the character itself.
TEST(Simplify, UnexpectedCharacterKeepsTheWholeText) {
    Simplified s = simplify("x+2?3");
    EXPECT_EQ(s.text, "x+2?3");
    EXPECT_EQ(s.printed,
              "    ERROR! Failure in \"simplify_function\" routine!\n"
              "           Unexpected character \"?\" in function string.\n");
    int h = 0;
    std::string err;
    // The capture keeps anything the compiler prints out of the test log; the text caught is
    // dropped and the check uses err.
    testing::internal::CaptureStdout();
    S_CREATEFN(s.text, "x", h, &err);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "Unknown input: ?3");
    S_DESTROYFN(h);

    // Blanks removed and brackets converted, nothing folded.
    s = simplify("[1+2] * X");
    // The capital X is the unexpected character here, so even the constant sum 1+2 is left alone.
    EXPECT_EQ(s.text, "(1+2)*X");
    EXPECT_NE(s.printed.find("Unexpected character \"X\""), std::string::npos);
    // Number texts that do not convert are left for the compiler to report.
    EXPECT_EQ(simplify("1.2.3*x+1+2").text, "1.2.3*x+1+2");
    EXPECT_EQ(simplify("2*2e").text, "2*2e");
}

TEST(Simplify, UnbalancedBracketsAreReportedAndSimplificationGoesOn) {
    // The missing bracket is reported but does not stop the folding: 1+2 still becomes 3 and the
    // lone "(" stays in place.
    const Simplified s = simplify("(x+1+2");
    EXPECT_EQ(s.printed, std::string(UNBALANCED_BOX_TOP) + "     #  Unbalanced brackets in function \"(x+1+2\".\n" +
                             UNBALANCED_BOX_BOTTOM);
    EXPECT_EQ(s.text, "(x+3");
    // Without a partner the call's argument is never taken for its bracket.
    EXPECT_EQ(simplify("sin(xy").text, "sin(xy");
}

TEST(Simplify, LongTexts) {
    // More than ten components grow the component arrays.
    std::string sum = "x";
    for (int k = 0; k < 40; ++k) sum += "+1";
    // One x and forty ones: the constants must be gathered over all the components, including
    // those beyond the first ten.
    EXPECT_EQ(simplify(sum).text, "x+40");
    // Deeply nested brackets fold one level per sweep.
    const std::string nested = std::string(300, '(') + "x" + std::string(300, ')');
    EXPECT_EQ(simplify(nested).text, "x");
    // The result never exceeds 10023 characters.
    std::string longtext = "x";
    while (longtext.size() < 10020) longtext += "+x";
    // The loop adds two characters at a time to the first "x" and ends at 1 + 2*5010 = 10021. With
    // "*0.5" the input has 10025 characters, two above the bound.
    EXPECT_LE(SIMPLIFY_FUNCTION(longtext + "*0.5").size(), 10023u);
}

// ---- bracket and blank normalisation ----------------------------------------------------

TEST(TextNormalisation, RemoveBlanks) {
    EXPECT_EQ(REMOVE_BLANKS("  x  y z  "), "xyz");
    EXPECT_EQ(REMOVE_BLANKS("x + y * (z - 1)"), "x+y*(z-1)");
    EXPECT_EQ(REMOVE_BLANKS("   "), "");
    EXPECT_EQ(REMOVE_BLANKS(""), "");
}

// In these cases the box follows the round brackets of the input, not those of the result. "(x]"
// has one "(" and no ")" and is reported, although its result "(x)" is balanced; "[x" has no round
// bracket and gives "(x" silently. ")x(" passes too, as order is not looked at.
TEST(TextNormalisation, ConvertBracketsToRound) {
    struct Case {
        const char* in;
        const char* out;
        bool box;
    };
    const Case cases[] = {
        {"{a+[b]}", "(a+(b))", false}, {"(x]", "(x)", true},  {"[x", "(x", false},
        {")x(", ")x(", false},         {" [x]", " (x)", false}, {"", "", false},
        {"((x)", "((x)", true},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        const std::string out = CONVERT_BRACKETS_TO_ROUND(c.in);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.out) << c.in;
        // The message quotes the text as it was passed in, before any bracket is converted.
        if (c.box)
            EXPECT_EQ(printed, std::string(UNBALANCED_BOX_TOP) + "     #  Unbalanced brackets in function \"" + c.in +
                                   "\".\n" + UNBALANCED_BOX_BOTTOM);
        else
            EXPECT_EQ(printed, "") << c.in;
    }
}

TEST(TextNormalisation, RemoveBoundingBrackets) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A pair goes only if it encloses everything: in "(a)+(b)" the first and last brackets belong
    // to different pairs and stay. "((a)" still loses one at each end. A blank in front, as in "
    // (a)", keeps the brackets, while the blank before a removed closing bracket goes with it.
    const Case cases[] = {
        {"((a+b))", "a+b"}, {"(a)+(b)", "(a)+(b)"}, {"[a}", "a"}, {"((a)", "(a"},
        {"()", ""},         {"( a )", " a"},        {" (a)", " (a)"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(REMOVE_BOUNDING_BRACKETS(c.in), c.out) << c.in;
}

// ---- numbers ---------------------------------------------------------------------------

TEST(NumberTexts, ReadNumber) {
    struct Case {
        const char* text;
        double value;
        int count;
    };
    // The count is the number of characters used, from which a caller can read on. The scan ends
    // where the number can no longer go on: "1.5e-3.2" stops at the second point after 6
    // characters, "1e5e3" at the second e after 3. Both d and D mark an exponent like e.
    const Case cases[] = {
        {"12)", 12, 2},        {"1.5e-3*x", 0.0015, 6}, {"1e5+2", 100000, 3}, {"2.5d2", 250, 5},
        {"3-x", 3, 1},         {".5", 0.5, 2},          {"1.5e-3.2", 0.0015, 6}, {"1e5e3", 100000, 3},
        {"3e2x", 300, 3},      {"5.", 5, 2},            {"2.5D-1", 0.25, 6},
    };
    for (const auto& c : cases) {
        // No case expects -1, so an output that READNUMBER left unset would fail.
        double v = -1;
        int n = -1;
        READNUMBER(c.text, v, n);
        EXPECT_EQ(v, c.value) << c.text;
        EXPECT_EQ(n, c.count) << c.text;
    }
    // Leading blanks, a sign and further text after a blank or comma are accepted, but a malformed
    // number such as "1.2.3" is not.
    EXPECT_TRUE(ISNUMBER("  1.5e3 rest"));
    EXPECT_TRUE(ISNUMBER("-2,"));
    EXPECT_TRUE(ISNUMBER("3d2"));
    EXPECT_FALSE(ISNUMBER(""));
    EXPECT_FALSE(ISNUMBER("   "));
    EXPECT_FALSE(ISNUMBER("x1"));
    EXPECT_FALSE(ISNUMBER("1.2.3"));
}

// ---- dependence tests -------------------------------------------------------------------

TEST(Dependence, TimeAndSpace) {
    struct Case {
        const char* text;
        bool temporal;
        bool spatial;
    };
    // Whole names decide, not the value: "0*t" depends on time although it is zero, while "time",
    // "t2" and "t_0" merely contain the letter. Texts with rand or sr count as dependent on both
    // time and space.
    const Case cases[] = {
        {"sin(2*t)", true, false}, {"x*y", false, true},   {"1.5", false, false},   {"0*t", true, false},
        {"time", false, false},    {"t2", false, false},   {"t_0", false, false},   {"srate", false, false},
        {"random", false, false},  {"2*rand(1)", true, true}, {"sr*2", true, true}, {"", false, false},
        {"t  +1", true, false},    {"(t)", true, false},   {"z", false, true},     {"exp(-x)*t", true, true},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(ISFUNCTEMPORAL(c.text), c.temporal) << c.text;
        EXPECT_EQ(ISFUNCSPATIAL(c.text), c.spatial) << c.text;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.text;
    }
    // An unexpected character ends the examined list.
    testing::internal::CaptureStdout();
    // The t behind the unexpected T is not reached, so the answer is false although t occurs in
    // the text.
    EXPECT_FALSE(ISFUNCTEMPORAL("T+t"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    ERROR! Failure in \"isFuncTemporal\" routine!\n"
              "           Unexpected character \"T\" in function string.\n");
    testing::internal::CaptureStdout();
    // Both brackets are reported, so the characters are checked to the end of the text even though
    // the names after the first bad one no longer count.
    EXPECT_FALSE(ISFUNCTEMPORAL("[t]"));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Unexpected character \"[\""), std::string::npos);
    EXPECT_NE(printed.find("Unexpected character \"]\""), std::string::npos);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ISFUNCSPATIAL("X"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "    ERROR! Failure in \"isFuncSpatial\" routine!\n"
              "           Unexpected character \"X\" in function string.\n");
}

// ---- user-variable substitution ------------------------------------------------------------

TEST(UserVars, WholeWordSubstitution) {
    using user_vars::INSERT_INTO_FUNCTION_STRING;
    struct Case {
        const char* name;
        const char* definition;
        const char* text;
        const char* out;
    };
    // The definition goes in with brackets around it, so "a^2" with a = x+y becomes "(x+y)^2" and
    // not x+y^2. Inserted text is not searched again: a = a+1 in "a*a" ends after one replacement
    // each. Names match by case and as whole words, and an empty or blank name replaces nothing.
    const Case cases[] = {
        {"u0", "2.5", "u0*x+u0", "(2.5)*x+(2.5)"},
        {"u0", "2.5", "u0x+xu0", "u0x+xu0"},
        {"u0", "2.5", "sin(u0)", "sin((2.5))"},
        {"a", "x+y", "a^2", "(x+y)^2"},
        {"a", "x+y", "2*a", "2*(x+y)"},
        {"aa", "1", "aaa", "aaa"},
        {"a", "1", "a + b", "(1) + b"},
        {"abc", "1", "ab", "ab"},
        {"U0", "1", "u0+1", "u0+1"},
        {"a", "a+1", "a*a", "(a+1)*(a+1)"},
        {"v", "1", "[v]{v}", "[(1)]{(1)}"},
        {"", "1", "x+1", "x+1"},
        {"   ", "1", "x+1", "x+1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(INSERT_INTO_FUNCTION_STRING(c.name, c.definition, c.text), c.out) << c.name << " in " << c.text;

    std::string many;
    for (int k = 0; k < 3000; ++k) many += "a+";
    many += "a";
    // 3001 names of one letter become "(x*y)", five characters each, and with the 3000 plus signs
    // that makes 18005. The result is cut at 10023.
    EXPECT_EQ(INSERT_INTO_FUNCTION_STRING("a", "x*y", many).size(), 10023u);
}

TEST(UserVars, TableFeedsThePipeline) {
    using namespace user_vars;
    // The table is global to user_vars and counted from 1. Whatever a test puts in has to be taken
    // out at its end, or later tests would see these variables.
    NUM_USRVARS = 2;
    USRVAR_NAMES.allocate(2);
    USRVAR_FN.allocate(2);
    USRVAR_NAMES(1) = "u0";
    USRVAR_FN(1) = "2";
    USRVAR_NAMES(2) = "w";
    USRVAR_FN(2) = "(2)*x";  // stored with u0 already substituted
    std::string text = "w/u0+1+2";
    // Going from the last variable down to the first lets names inside a definition be replaced by
    // earlier entries. Here w gives "((2)*x)/u0+1+2", then u0 gives the text checked below.
    for (int k = NUM_USRVARS; k >= 1; --k) text = INSERT_INTO_FUNCTION_STRING(USRVAR_NAMES(k), USRVAR_FN(k), text);
    EXPECT_EQ(text, "((2)*x)/(2)+1+2");
    text = SIMPLIFY_FUNCTION(text);
    // "(2)" loses its brackets, "/(2)" becomes "*0.5" and 1+2 becomes 3. The brackets around the
    // product 2*x stay.
    EXPECT_EQ(text, "(2*x)*0.5+3");
    int h = 0;
    std::string err;
    S_CREATEFN(text, "t x y z p rkv sr", h, &err);
    EXPECT_EQ(err, "OK");
    double v = 0;
    // The values follow the order of the names given to S_CREATEFN, so 5 is x and the result is
    // (2*5)*0.5+3 = 8.
    S_EVALUATEFN_REAL(h, std::vector<double>{0, 5, 0, 0, 0, 0, 0}, v);
    EXPECT_EQ(v, 8);
    S_DESTROYFN(h);
    NUM_USRVARS = 0;
    USRVAR_NAMES.deallocate();
    USRVAR_FN.deallocate();
}

// The one-pass substitution gives what the loop of single substitutions
// (the last defined variable first) gives, over tables with redefined names,
// names that are prefixes of others, definitions that name variables
// defined before or after them, and a name that holds a separator (which the
// loop alone can match); and it refuses a result that reaches the limit.
TEST(UserVars, OnePassSubstitutionEqualsTheLoopOverTheTable) {
    using namespace user_vars;
    // The reference result: one INSERT_INTO_FUNCTION_STRING per entry from upto down to 1. It
    // trims names, definitions and each intermediate text, because the table entries below are
    // stored with blanks around them.
    auto by_loop = [](std::string text, int upto) {
        text = core::trim(text);
        for (int k = upto; k >= 1; --k)
            text = core::trim(INSERT_INTO_FUNCTION_STRING(core::trim(USRVAR_NAMES(k)), core::trim(USRVAR_FN(k)), text));
        return text;
    };
    const std::vector<std::string> words = {"a", "b", "ab", "u0", "x", "a1", "2", "sin(a)", "(b)"};
    const std::vector<std::string> ops = {"+", "*", "-", "^", ",", " "};
    std::uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, wrapping modulo 2^32, so a failing text
    // comes back on the next run. The lowest eight bits are dropped because in such a generator
    // they repeat after a short period. n must not be zero.
    auto next = [&](std::uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    auto phrase = [&](int items) {
        std::string s = words[next(static_cast<std::uint32_t>(words.size()))];
        for (int i = 1; i < items; ++i)
            s += ops[next(static_cast<std::uint32_t>(ops.size()))] + words[next(static_cast<std::uint32_t>(words.size()))];
        return s;
    };
    for (const bool with_separator_name : {false, true}) {
        // Both passes fill eight entries, so the count alone would not tell the second table from
        // the first. The call in between sees a count of zero.
        NUM_USRVARS = 0;
        std::string probe = "a";
        ASSERT_TRUE(SUBSTITUTE_USER_VARIABLES(probe, 0, 10023));  // the table is indexed anew
        const int n = 8;
        USRVAR_NAMES.deallocate();
        USRVAR_FN.deallocate();
        USRVAR_NAMES.allocate(n);
        USRVAR_FN.allocate(n);
        const char* names[n] = {"a", "b", "a", "ab", "u0", "b", "a1", "x"};
        for (int k = 1; k <= n; ++k) {
            // "a" is defined as entries 1 and 3, "b" as 2 and 6. Going down, entry 3 replaces
            // every a in the text, and entry 1 then acts only on an a that a definition brought
            // in. Entry 4 becomes "a-b" in the second pass, a name that no single word of a text
            // can match.
            USRVAR_NAMES(k) = (with_separator_name && k == 4) ? "a-b" : names[k - 1];
            USRVAR_FN(k) = " " + phrase(1 + static_cast<int>(next(3))) + " ";
        }
        // The count is raised only once all entries are filled, so no call can see a half-filled
        // table.
        NUM_USRVARS = n;
        for (int round = 0; round < 300; ++round) {
            const std::string text = phrase(1 + static_cast<int>(next(6)));
            // Runs from 0 to 8 inclusive: 0 must leave the text unchanged, 8 uses the whole table,
            // and values between use only the entries up to that one.
            const int upto = static_cast<int>(next(n + 1));
            std::string one_pass = text;
            ASSERT_TRUE(SUBSTITUTE_USER_VARIABLES(one_pass, upto, 10023)) << text;
            EXPECT_EQ(one_pass, by_loop(text, upto)) << text << " up to " << upto;
        }
    }
    // A result at the limit is refused and leaves the text as it was.
    USRVAR_NAMES(1) = "a";
    // Fifty characters and the two brackets make each replaced "a" 52 long, the number behind the
    // sizes checked below.
    USRVAR_FN(1) = std::string(50, '1');
    NUM_USRVARS = 1;
    std::string text = "a+a";
    EXPECT_TRUE(SUBSTITUTE_USER_VARIABLES(text, 1, 200));
    EXPECT_EQ(text.size(), 2u * 52 + 1);
    text = "a+a+a+a";
    // Four replacements and three plus signs need 4*52 + 3 = 211 characters, above the limit of
    // 200.
    EXPECT_FALSE(SUBSTITUTE_USER_VARIABLES(text, 1, 200));
    EXPECT_EQ(text, "a+a+a+a");
    // The longest result kept is one short of the limit (what the refusals
    // of a too long expression say).
    text = "a";
    EXPECT_TRUE(SUBSTITUTE_USER_VARIABLES(text, 1, 53));
    EXPECT_EQ(text.size(), 52u);
    text = "a";
    EXPECT_FALSE(SUBSTITUTE_USER_VARIABLES(text, 1, 52));
    // Empties the global table again, so that tests run later start without user variables.
    NUM_USRVARS = 0;
    USRVAR_NAMES.deallocate();
    USRVAR_FN.deallocate();
}
