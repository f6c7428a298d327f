// Compilation and evaluation of text expressions: values and domain messages,
// postfix code, compile errors, the cache of compiled functions, variable
// lists, concurrent evaluation, the array evaluator and uncertainty estimates.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "input/extrafunc.hpp"
#include "input/math_parser.hpp"

using namespace math_parser;

namespace {

// The error starts empty, which differs from "OK", so a test that expects "OK" also proves that
// the evaluator wrote it.
struct Outcome {
    double value = 0.0;
    std::string error;
};

// Compiles quietly (no error argument) and returns the handle and the
// compile message.
int compile(std::string_view text, std::string_view list, std::string* compile_error = nullptr) {
    // -1 is no valid handle, so a call that leaves h untouched shows up in the tests.
    int h = -1;
    S_CREATEFN(text, list, h);
    // Without an error argument the message is found only in the shared ERRORTEXT. It is copied at
    // once because later parser calls can overwrite it.
    if (compile_error) *compile_error = ERRORTEXT;
    return h;
}

// Leaves the function in the cache, so one handle can be evaluated repeatedly; the caller destroys
// it.
Outcome evaluate(int h, std::vector<double> vals) {
    Outcome o;
    S_EVALUATEFN_REAL(h, vals, o.value, &o.error);
    return o;
}

// Compiles (expecting "OK"), evaluates once, destroys.
Outcome run(std::string_view text, std::string_view list = "", std::vector<double> vals = {}) {
    std::string cerr;
    const int h = compile(text, list, &cerr);
    // EXPECT and not ASSERT, since ASSERT needs a function returning void. After a failure the
    // function is still evaluated and its handle released.
    EXPECT_EQ(cerr, "OK") << text;
    Outcome o = evaluate(h, vals);
    S_DESTROYFN(h);
    return o;
}

// Any two NaNs count as equal; otherwise the bits must match. So 0.0 and -0.0 differ, and a result
// that is off by one rounding step fails.
bool same_double(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// A fresh cache, as at program start.
void reset_cache() {
    // Both steps are needed: the first drops the stored functions, and FIRSTRUN makes the next
    // parser call create the cache anew. Handles obtained earlier mean nothing afterwards.
    CACHEDFUNCS.deallocate();
    FIRSTRUN = true;
}

} // namespace

// ---- values and domain messages -------------------------------------------------

TEST(ParserEvaluate, ValuesAndDomainMessages) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
        // The message is the first one of the evaluation and is independent of the value: a usable
        // number may come with a message.
        const char* error;
    };
    // Powers group from the left, so 2^3^2 is 8^2 = 64, and they bind tighter than a leading
    // minus, so -2^2 is -4. A function outside its domain passes its argument on: log(0)+sqrt(-1)
    // is 0 + (-1) = -1 and reports the logarithm, which failed first. With two arguments the
    // second is kept, so logn(-2,8) gives 8. The arguments of if() are all evaluated, hence
    // if(0,1/0,2) gives 2 and still reports the division. Exponents may be written with d as well
    // as e: 100 + 0.25 + 0.5 + 5 = 105.75.
    const Case cases[] = {
        {"-2^2", -4, "OK"},
        {"2^3^2", 64, "OK"},
        {"2^(-3)", 0.125, "OK"},
        {"2-3", -1, "OK"},
        {"8/2", 4, "OK"},
        {"2/0", inf, "x/y, y=0"},
        {"-2/0", -inf, "x/y, y=0"},
        {"0/0", std::nan(""), "x/y, y=0"},
        {"2/0+5", inf, "x/y, y=0"},
        {"if(0,1/0,2)", 2, "x/y, y=0"},
        {"(-8)^3", -512, "OK"},
        {"(-8)^(1/3)", 1.0 / 3.0, "x**y, x<0 and y not integer"},
        {"(-2)**(-2)", 0.25, "OK"},
        {"0^0", 0, "Undefined result 0**0"},
        {"0^(-1)", 0, "0**y, y<0"},
        {"5>=3", 1, "OK"},
        {"5=>3", 1, "OK"},
        {"5<=3", 0, "OK"},
        {"5=<3", 0, "OK"},
        {"3=3", 1, "OK"},
        {"3==3", 1, "OK"},
        {"3!=3", 0, "OK"},
        {"2>3", 0, "OK"},
        {"2<3", 1, "OK"},
        {"if(0,1,2)", 2, "OK"},
        {"if(3,1,2)", 1, "OK"},
        {"max(1,2)", 2, "OK"},
        {"min(1,2)", 1, "OK"},
        {"step(0)", 1, "OK"},
        {"step(-0.1)", 0, "OK"},
        {"delta(0)", 1, "OK"},
        {"delta(0.1)", 0, "OK"},
        {"hat(0.5)", 1, "OK"},
        {"hat(-0.5)", 1, "OK"},
        {"hat(0.6)", 0, "OK"},
        {"sinc(0)", 1, "OK"},
        {"gauss(0)", 1, "OK"},
        {"anint(2.5)", 3, "OK"},
        {"anint(-2.5)", -3, "OK"},
        {"aint(-2.7)", -2, "OK"},
        {"abs(-3)", 3, "OK"},
        {"logn(2,8)", 3, "OK"},
        {"logn(-2,8)", 8, "logn(x, y), x/>0 or y/>0"},
        {"logn(1,8)", inf, "logn(x, y), x = 1"},
        {"besjn(1.5,2)", 2, "besjn(n, x), n not integer"},
        {"csch(0)", 0, "1/sinh(x), sinh(x) = 0"},
        {"coth(0)", 0, "1/tanh(x), tanh(x) = 0"},
        {"sech(0)", 1, "OK"},
        {"log(0)+sqrt(-1)", -1, "log(x), x<=0"},
        {"log(0)+1", 1, "log(x), x<=0"},
        {"sqrt(-4)*2", -8, "sqrt(x), x<0"},
        {"log10(-1)", -1, "log10(x), x<=0"},
        {"asin(2)", 2, "asin(x), |x|>1"},
        {"acos(1)", 0, "OK"},
        {"acos(1.0000001)", 1.0000001, "acos(x), |x|>1"},
        {"ielle(0.5,1.6)", 1.6, "ielle(x, phi), -1 < x < 1, -pi/2 < phi < pi/2"},
        {"iellf(1,0.5)", 0.5, "iellf(x, phi), -1 < x < 1, -pi/2 < phi < pi/2"},
        {"rand(0)", 0, "OK"},
        {"[1+2]*{3}", 9, "OK"},
        {"1e2+2.5d-1+.5+5.", 105.75, "OK"},
        {"", 0, "OK"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.text);
        EXPECT_TRUE(same_double(o.value, c.value)) << c.text << " gave " << o.value;
        EXPECT_EQ(o.error, c.error) << c.text;
    }
    // Whole-number powers of a negative base use repeated multiplication.
    EXPECT_DOUBLE_EQ(run("2^0.5").value, std::sqrt(2.0));
    // Compared within four units in the last place, where the table above demands identical bits.
    EXPECT_DOUBLE_EQ(run("logn(10,1000)").value, 3.0);
}

TEST(ParserEvaluate, VariablesInListOrder) {
    // Values are matched to names by position: t = 0.5, x = 10, y = 0.25. Names that the text does
    // not use still need their place in the values.
    const Outcome o = run("6*y*(1-y)*sin(t)+x", "t x y z p rkv sr", {0.5, 10, 0.25, 0, 0, 0, 0});
    EXPECT_DOUBLE_EQ(o.value, 6 * 0.25 * 0.75 * std::sin(0.5) + 10);
    EXPECT_EQ(o.error, "OK");
    // Upper case in the text and the list is lowered; blanks are dropped.
    EXPECT_DOUBLE_EQ(run("  Sin( X ) + 2*Y ", "X Y", {1, 2}).value, std::sin(1.0) + 4);
    EXPECT_EQ(F_CLEAN("  Sin( X ) + 2*Y "), "sin(x)+2*y");
}

TEST(ParserEvaluate, RandDrawsFromTheSharedGenerator) {
    const int h = compile("rand(1)", "");
    // Both start outside the range [0, 1), so a call that writes nothing fails the checks below.
    double first = -1, second = -1;
    S_EVALUATEFN_REAL(h, {}, first);
    S_EVALUATEFN_REAL(h, {}, second);
    EXPECT_GE(first, 0.0);
    EXPECT_LT(first, 1.0);
    // The same handle is evaluated twice: the generator moves on between calls, and the result is
    // not fixed at compile time.
    EXPECT_NE(first, second);
    S_DESTROYFN(h);
}

// ---- special-function keywords -------------------------------------------------------

TEST(ParserSpecialFunctions, EachKeywordCallsItsRoutine) {
    using namespace extrafunc;
    struct One {
        const char* name;
        // The routine the keyword must reach. The result is compared bit for bit, so the parser
        // may not alter the argument or the value on the way.
        double (*f)(double);
        double x;
    };
    const One one[] = {
        {"besj0", F_BESJ0, 8.5}, {"besj1", F_BESJ1, 2.5},  {"besy0", F_BESY0, 1.5},  {"besy1", F_BESY1, 0.7},
        {"besi0", F_BESI0, 1.2}, {"besi1", F_BESI1, 0.3},  {"besk0", F_BESK0, 2.0},  {"besk1", F_BESK1, 0.4},
        {"erf", F_ERF, 1.0},     {"lgamma", F_LGAMMA, 3.5}, {"gamma", F_GAMMA, 4.5}, {"cbrt", F_CBRT, 27.0},
        {"fresc", F_FRESC, 0.8}, {"fress", F_FRESS, 0.6},  {"expi", F_EXPI, 1.1},   {"sini", F_SINI, 2.2},
        {"cosi", F_COSI, 0.9},   {"logi", F_LOGI, 3.0},    {"ierf", F_IERF, 0.5},   {"ierfc", F_IERFC, 1.5},
        {"elle", F_ELLE, 0.3},   {"ellk", F_ELLK, 0.6},
    };
    for (const auto& c : one) {
        const Outcome o = run(std::string(c.name) + "(x)", "x", {c.x});
        EXPECT_TRUE(same_double(o.value, c.f(c.x))) << c.name;
        EXPECT_EQ(o.error, "OK") << c.name;
    }
    // erfc is checked against 1 - F_ERF, bit for bit, and so stands outside the table of routines.
    const Outcome erfc = run("erfc(x)", "x", {0.4});
    EXPECT_TRUE(same_double(erfc.value, 1.0 - F_ERF(0.4)));

    // Two arguments: the first goes first (order or modulus), the second second.
    struct Two {
        const char* name;
        double (*f)(double, double);
        double a, x;
    };
    // The two arguments differ in every row, so that a swap shows: besjn with 1.5 as its order
    // would even be refused.
    const Two two[] = {
        {"besjn", F_BESJN, 2, 1.5}, {"besyn", F_BESYN, 3, 2.5}, {"besin", F_BESIN, 2, 0.7},
        {"beskn", F_BESKN, 3, 1.9}, {"ielle", F_IELLE, 0.4, 1.2}, {"iellf", F_IELLF, 0.7, 0.3},
    };
    for (const auto& c : two) {
        const Outcome o = run(std::string(c.name) + "(a,x)", "a x", {c.a, c.x});
        EXPECT_TRUE(same_double(o.value, c.f(c.a, c.x))) << c.name;
        EXPECT_EQ(o.error, "OK") << c.name;
    }
}

TEST(ParserSpecialFunctions, KnownValues) {
    // The comparisons above show just that the keyword reaches its routine; these fix the numbers
    // themselves. Near 0.042 neighbouring doubles lie about 7e-18 apart, so 1e-16 leaves room for
    // some 14 steps.
    EXPECT_NEAR(run("besj0(8.5)").value, 0.041939251842934504, 1e-16);
    EXPECT_NEAR(run("erf(1)").value, 0.8427007929497149, 1e-15);
    EXPECT_NEAR(run("erfc(1)").value, 1 - 0.8427007929497149, 1e-15);
}

TEST(ParserSpecialFunctions, DomainTestsKeepTheArgumentWithoutCallingTheRoutine) {
    struct Case {
        const char* text;
        double value;
        const char* error;
    };
    // The value kept is the last argument, also when the first one is at fault: besjn(0.5,3) gives
    // 3. For ielle and iellf the angle must stay inside pi/2, about 1.5708, so -1.6 is refused
    // although 0.5 is a valid modulus. The limits themselves are outside too, as ierf(1), ierfc(0)
    // and ierfc(2) show.
    const Case cases[] = {
        {"besjn(0.5,3)", 3, "besjn(n, x), n not integer"},
        {"besyn(1,0)", 0, "besyn(n, x), n not integer or x/>0"},
        {"besyn(1.5,2)", 2, "besyn(n, x), n not integer or x/>0"},
        {"besin(2.5,1)", 1, "besin(n, x), n not integer"},
        {"beskn(0.1,4)", 4, "beskn(n, x), n not integer"},
        {"lgamma(0)", 0, "lgamma(x), x<=0"},
        {"ierf(1)", 1, "ierf(x), -1 < x < 1"},
        {"ierfc(2)", 2, "ierfc(x), 0 < x < 2"},
        {"ierfc(0)", 0, "ierfc(x), 0 < x < 2"},
        {"logi(0)", 0, "logi(x), x > 0"},
        {"elle(-1)", -1, "elle(x), -1 < x < 1"},
        {"ellk(1)", 1, "ellk(x), -1 < x < 1"},
        {"ielle(1,0.5)", 0.5, "ielle(x, phi), -1 < x < 1, -pi/2 < phi < pi/2"},
        {"iellf(0.5,-1.6)", -1.6, "iellf(x, phi), -1 < x < 1, -pi/2 < phi < pi/2"},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.text);
        EXPECT_TRUE(same_double(o.value, c.value)) << c.text << " gave " << o.value;
        EXPECT_EQ(o.error, c.error) << c.text;
    }
    // The first error of an evaluation is kept.
    EXPECT_EQ(run("lgamma(0)+logi(0)").error, "lgamma(x), x<=0");
}

// ---- postfix code ------------------------------------------------------------------

TEST(ParserCode, PostfixItemsAndGrowth) {
    std::string cerr;
    int h = compile("max(a,-b)*2", "a b", &cerr);
    ASSERT_EQ(cerr, "OK");
    // A reference into the cache: it may not be used after the function is destroyed, or after a
    // compilation that makes the cache grow and moves its entries.
    const COMPILED_FUNCTION& fn = CACHEDFUNCS(h);
    // Read in order: variable a (1000 + its place in the list), the number 0, variable b,
    // subtraction, max, the number 2, multiplication, end. A leading minus is thus compiled as 0 -
    // b, which is why an additional number item appears.
    const int want_cmd[] = {1001, 10, 1002, 514, 119, 10, 511, 14};
    // Parallel to the commands: a number item (command 10) has its value in the same position,
    // here 2 at the sixth item.
    const double want_num[] = {0, 0, 0, 0, 0, 2, 0, 0};
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(fn.COMMANDS(k), want_cmd[k - 1]) << k;
        EXPECT_EQ(fn.NUMBERS(k), want_num[k - 1]) << k;
    }
    // max(1, 0 - 3) * 2 = 2.
    EXPECT_EQ(evaluate(h, {1, 3}).value, 2);
    S_DESTROYFN(h);

    h = compile("if(x<0,-x,x)", "x");
    // x, 0 and "less" form the condition, then 0 - x, then x. All three values are on the stack
    // before 135 picks one.
    const int want_if[] = {1001, 10, 508, 10, 1001, 514, 1001, 135, 14};
    for (int k = 1; k <= 9; ++k) EXPECT_EQ(CACHEDFUNCS(h).COMMANDS(k), want_if[k - 1]) << k;
    EXPECT_EQ(evaluate(h, {-4}).value, 4);
    S_DESTROYFN(h);

    // 9 items fit in the first 10 entries; the 10th item makes 15.
    h = compile("1+2+3+4+5", "");
    EXPECT_EQ(CACHEDFUNCS(h).COMMANDS.size(), 10);
    // Five numbers and four operators take entries 1 to 9, which leaves the last of the 10 entries
    // for the end item.
    EXPECT_EQ(CACHEDFUNCS(h).COMMANDS(10), 14);
    S_DESTROYFN(h);
    h = compile("1+2+3+4+5+x", "x");
    EXPECT_EQ(CACHEDFUNCS(h).COMMANDS.size(), 15);
    // Six operands and five operators make 11 items, with the end item twelfth; the remaining
    // entries up to 15 are spare.
    EXPECT_EQ(CACHEDFUNCS(h).COMMANDS(12), 14);
    EXPECT_EQ(evaluate(h, {6}).value, 21);
    S_DESTROYFN(h);
}

// ---- compile errors ------------------------------------------------------------------

TEST(ParserCompile, ErrorMessages) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The message quotes the text from the point where compilation stopped, or the keyword with
    // its bracket when the number of arguments is wrong. The first fault wins: a*-b+ reports the
    // minus and not the missing end. A sign straight after an arithmetic operator is refused, so
    // 2^-3 has to be written 2^(-3). A comma in plain brackets does not separate arguments, which
    // is why max((a,b),x) counts as too few. Digits followed by e are read as the start of an
    // exponent, so 2exp(1) fails at "2e".
    const Case cases[] = {
        {"2^-3", "Operator following operator: -3"},
        {"a*-b", "Operator following operator: -b"},
        {"a+-b", "Operator following operator: -b"},
        {"--x", "Operator following operator: -x"},
        {"a<*b", "Operator following operator: *b"},
        {"a<>b", "Operator following operator: >b"},
        {"a*-b+", "Operator following operator: -b+"},
        {"a+", "Premature end of function"},
        {"a<", "Premature end of function"},
        {"max(a)", "Incorrect components for: max("},
        {"max(a,b,x)", "Incorrect components for: max("},
        {"max((a,b),x)", "Incorrect components for: max("},
        {"if(a,b)", "Incorrect components for: if("},
        {"rand()", "Empty brackets encountered: ()"},
        {"max()", "Empty brackets encountered: ()"},
        {"a!b", "Unknown operator: !b"},
        {"x+1))", "Unknown input: ))"},
        {"x+#1", "Unknown input: #1"},
        {"sin(", "Unknown text: sin("},
        {"q+1", "Unknown text: q+1"},
        {"(a[b)c]", "Unbalanced brackets: (a[b)c]"},
        {"(a+b", "Unbalanced brackets: (a+b"},
        // operand after operand
        {"2x", "Variable following number: x"},
        {"xy", "Variable following variable: y"},
        {"1e5.3", "Number following number: .3"},
        {"x2", "Number following variable: 2"},
        {"2(x+1)", "Bracket following number: (x+1)"},
        {"x(1)", "Bracket following variable: (1)"},
        {"(a)(b)", "Bracket following bracket: (b)"},
        {"2sin(x)", "Expression following number: sin(x)"},
        {"sin(x)2", "Number following expression: 2"},
        {"a+2(x)", "Bracket following number: (x)"},
        // missing operands
        {"*x", "Missing operand: *x"},
        {"*/", "Missing operand: */"},
        {"max(a,)", "Empty argument: ,"},
        {"max(,a)", "Empty argument: ,a"},
        {"max(a,,b)", "Empty argument: ,,b"},
        {"max(a,*b)", "Missing operand: *b"},
        {"max(a+,b)", "Missing operand: ,b"},
        {"a,b", "Comma outside function call: ,b"},
        {"(a,b)+1", "Comma outside function call: ,b"},
        // number texts that do not convert
        {"1.2.3", "Not a number: 1.2.3"},
        {"2e", "Not a number: 2e"},
        {"2exp(1)", "Not a number: 2e"},
        {"1e+", "Not a number: 1e+"},
        {".", "Not a number: ."},
    };
    for (const auto& c : cases) {
        std::string cerr;
        const int h = compile(c.text, "a b x y", &cerr);
        // A faulty text still gets a handle and occupies a place in the cache, so it has to be
        // destroyed like any other.
        EXPECT_GT(h, 0) << c.text;
        EXPECT_EQ(cerr, c.error) << c.text;
        S_DESTROYFN(h);
    }
    // The near neighbours of the refused texts. A sign may open the text, an argument or a
    // bracket, and may follow a comparison, as in a<-b. One surplus closing bracket at the end is
    // accepted, while two are refused above.
    const char* fine[] = {"a+b*x", "-x", "max(a,-b)*2", "if(x<0,-x,x)", "2^(-3)", "a<-b", "a<=-1", "x+1)",
                          "max(sin(a),b)", "a**b", "[x+1]*{y}", "+x", "max(a,+b)", "1e-5-2"};
    for (const char* text : fine) {
        std::string cerr;
        const int h = compile(text, "a b x y", &cerr);
        EXPECT_EQ(cerr, "OK") << text;
        S_DESTROYFN(h);
    }
    // "1e5e0" is the number 1e5 followed by the text "e0": refused.
    std::string cerr;
    S_DESTROYFN(compile("1e5e0", "a", &cerr));
    EXPECT_EQ(cerr, "Unknown text: e0");
}

// The box goes to standard output, so each call is wrapped in a capture. The captured text has to
// be taken before the next capture starts.
TEST(ParserCompile, ErrorBoxIsPrintedOnlyWithTheErrorArgument) {
    int h = 0;
    std::string err;
    testing::internal::CaptureStdout();
    S_CREATEFN("a+", "a", h, &err);
    const std::string shown = testing::internal::GetCapturedStdout();
    EXPECT_EQ(err, "Premature end of function");
    EXPECT_EQ(shown,
              "\n"
              "     ###########  ERROR! Function parser returned the following error:  ###########\n"
              "     #\n"
              "     #  \"Premature end of function\".\n"
              "     #\n"
              "     #  It is strongly recommended that this input function\n"
              "     #  be corrected, as it may return incorrect results.\n"
              "     #\n"
              "     ##############################################################################\n"
              "\n");
    // The handle still names a compiled function, which evaluates.
    ASSERT_GT(h, 0);
    Outcome o = evaluate(h, {5});
    EXPECT_EQ(o.error, "OK");
    // The dangling plus takes no part in the evaluation: the value is that of a alone, with no
    // message about the stack.
    EXPECT_EQ(o.value, 5);
    S_DESTROYFN(h);

    testing::internal::CaptureStdout();
    S_CREATEFN("a+", "a", h);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    S_DESTROYFN(h);

    // A short error argument cuts the text, in the argument and in the box.
    testing::internal::CaptureStdout();
    S_CREATEFN("a+", "a", h, &err, 10);
    const std::string cut = testing::internal::GetCapturedStdout();
    // The first ten characters are "Premature " with a blank at the end, and that blank is
    // dropped.
    EXPECT_EQ(err, "Premature");
    EXPECT_NE(cut.find("     #  \"Premature\".\n"), std::string::npos);
    S_DESTROYFN(h);

    testing::internal::CaptureStdout();
    S_CREATEFN("a+1", "a", h, &err);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(err, "OK");
    S_DESTROYFN(h);
}

TEST(ParserCompile, DeepNestingGivesAnErrorNotACrash) {
    // Twice 5011 brackets and one x make 10023 characters, the same length at which S_SETERROR
    // cuts a message in the test of first messages below.
    const int depth = 5011;
    std::string text(depth, '(');
    text += 'x';
    text += std::string(depth, ')');
    ASSERT_EQ(text.size(), 10023u);
    std::string cerr;
    const int h = compile(text, "x", &cerr);
    // rfind with start position 0 can match only at the beginning, so this tests the prefix; the
    // quoted text after it is long.
    EXPECT_EQ(cerr.rfind("Brackets nested too deeply: ", 0), 0u) << cerr.substr(0, 60);
    // The result does not matter here: the function kept after the error must merely evaluate
    // without crashing.
    evaluate(h, {1});
    S_DESTROYFN(h);

    // Moderate nesting compiles.
    std::string ok = std::string(100, '(') + "x+1" + std::string(100, ')');
    const int h2 = compile(ok, "x", &cerr);
    EXPECT_EQ(cerr, "OK");
    EXPECT_EQ(evaluate(h2, {2}).value, 3);
    S_DESTROYFN(h2);
}

// ---- variable lists -------------------------------------------------------------------

TEST(ParserVariables, LongestMatchAndSuffixes) {
    // Fills the shared variable table directly, without a compilation, so the test has to release
    // it again below.
    S_ALLOCATEVARIABLES("t x y z p rkv sr s");
    EXPECT_EQ(NUMVARIABLES, 8);
    const int lens[] = {1, 1, 1, 1, 1, 3, 2, 1};
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(LENVARIABLES(i), lens[i - 1]);
    // Reads items until the end (14) or an unknown text (12). S_GETNEXTATOM takes what it has read
    // off the front of func, so the loop moves forward. Stopping at 12 matters, since no further
    // item can be relied on after it.
    auto tokens = [](std::string_view text) {
        std::vector<int> codes;
        std::string_view func = text;
        int command = 0, order = 0;
        double number = 0;
        do {
            S_GETNEXTATOM(func, command, number, order);
            codes.push_back(command);
        } while (command != 14 && command != 12);
        return codes;
    };
    ERRORTEXT = "OK";
    // sr is seventh and s eighth in the list; the longer name must win, or the text would break up
    // into s and an unknown r.
    EXPECT_EQ(tokens("sr*2"), (std::vector<int>{1007, 511, 10, 14}));
    EXPECT_EQ(tokens("s*r"), (std::vector<int>{1008, 511, 12}));  // r is no name of the list
    // The reader itself splits xy into two variables. Refusing them side by side is left to the
    // compiler, which reports "Variable following variable".
    EXPECT_EQ(tokens("xy"), (std::vector<int>{1002, 1003, 14}));
    EXPECT_EQ(tokens("rkvx"), (std::vector<int>{1006, 1002, 14}));
    EXPECT_EQ(tokens("a**b=<c"), (std::vector<int>{12}));  // a is no name
    S_DEALLOCATEVARIABLES();
    EXPECT_EQ(NUMVARIABLES, 0);

    // Two equal names: the first wins.
    std::string cerr;
    int h = compile("q", "q q", &cerr);
    // Code 1001 stands for the first place in the list; the second q would have been 1002.
    EXPECT_EQ(CACHEDFUNCS(h).COMMANDS(1), 1001);
    S_DESTROYFN(h);

    // Half-widths go into the number slot of every variable item.
    h = compile("x*x+y", "x[0.1] Y", &cerr);
    EXPECT_EQ(cerr, "OK");
    // The code is x, x, times, y, plus. Entries 1 and 2 are the two uses of x and carry 0.1; entry
    // 4 is y, which has no half-width and so holds 0.
    EXPECT_EQ(CACHEDFUNCS(h).NUMBERS(1), 0.1);
    EXPECT_EQ(CACHEDFUNCS(h).NUMBERS(2), 0.1);
    EXPECT_EQ(CACHEDFUNCS(h).NUMBERS(4), 0.0);
    S_DESTROYFN(h);

    struct Bad {
        const char* list;
        const char* error;
    };
    const Bad bad[] = {
        {"x[0.05", "Not a correct error: [0.05"},
        {"x[", "Not a correct error: ["},
        {"x[0.05a]", "Not correct error format: a"},
        {"x[a]", "Not a number: a"},
        {"y x[1.2.3]", "Not a number: 1.2.3"},
    };
    for (const auto& b : bad) {
        // Starts at -1 so that the 0 expected below must have been written by the call. A bad list
        // yields no function at all, unlike a bad text, so there is nothing to destroy.
        int handle = -1;
        std::string err;
        testing::internal::CaptureStdout();
        S_CREATEFN("x", b.list, handle, &err);
        const std::string shown = testing::internal::GetCapturedStdout();
        EXPECT_EQ(handle, 0) << b.list;
        EXPECT_EQ(err, b.error) << b.list;
        EXPECT_NE(shown.find(std::string("     #  \"") + b.error + "\"."), std::string::npos);
    }
    // A blank list leaves no variables from an earlier compilation.
    h = compile("x", "", &cerr);
    EXPECT_EQ(cerr, "Unknown text: x");
    S_DESTROYFN(h);
}

TEST(ParserVariables, PerturbedEvaluation) {
    const int h = compile("x*x", "x[0.1]");
    int pos = 0;
    double result = 0;
    // On entry a multiple of the half-width, on return the shift that was applied: 1.0 * 0.1 =
    // 0.1, so x is taken as 2.1.
    double errvals[1] = {1.0};
    std::vector<double> vals = {2.0};
    ERRORTEXT = "OK";
    S_EVALUATE_REAL(CACHEDFUNCS(h), pos, vals, result, errvals);
    EXPECT_DOUBLE_EQ(result, 2.1 * 2.1);
    EXPECT_DOUBLE_EQ(errvals[0], 0.1);
    EXPECT_EQ(pos, 4);  // the end item
    // Position and shift are both changed by the call, so both are set again. Now -0.5 * 0.1 =
    // -0.05 moves x to 1.95.
    pos = 0;
    errvals[0] = -0.5;
    S_EVALUATE_REAL(CACHEDFUNCS(h), pos, vals, result, errvals);
    EXPECT_DOUBLE_EQ(result, 1.95 * 1.95);
    EXPECT_DOUBLE_EQ(errvals[0], -0.05);
    S_DESTROYFN(h);

    const int h2 = compile("3", "x[0.1]");
    pos = 0;
    errvals[0] = 0.7;
    S_EVALUATE_REAL(CACHEDFUNCS(h2), pos, vals, result, errvals);
    // The code reads no variable, so no shift is applied and the argument keeps its old value.
    EXPECT_EQ(errvals[0], 0.7);
    S_DESTROYFN(h2);
}

// ---- cache -----------------------------------------------------------------------------

TEST(ParserCache, HandlesCapacityAndReuse) {
    reset_cache();
    std::vector<int> handles;
    // Needs the fresh cache, since a compilation takes the lowest free place: only then are the
    // handles 1 to 11.
    for (int k = 1; k <= 11; ++k) handles.push_back(compile(std::to_string(k) + "*x", "x"));
    for (int k = 1; k <= 11; ++k) EXPECT_EQ(handles[k - 1], k);
    // The cache starts with 10 places and grows by 11 when it is full: the 11th function makes it
    // 21, the 22nd makes it 32.
    EXPECT_EQ(CACHEDFUNCS.size(), 21);
    for (int k = 12; k <= 21; ++k) handles.push_back(compile("x", "x"));
    EXPECT_EQ(CACHEDFUNCS.size(), 21);
    handles.push_back(compile("x", "x"));
    EXPECT_EQ(handles.back(), 22);
    EXPECT_EQ(CACHEDFUNCS.size(), 32);
    // Functions moved by the growth still evaluate.
    for (int k = 1; k <= 11; ++k) EXPECT_EQ(evaluate(k, {2}).value, 2.0 * k);

    reset_cache();
    for (int k = 1; k <= 5; ++k) compile(std::to_string(k) + "+x", "x");
    S_DESTROYFN(3);
    // The freed place 3 is taken again before place 6, and the neighbours keep their functions.
    EXPECT_EQ(compile("100", ""), 3);
    EXPECT_EQ(evaluate(3, {}).value, 100);
    for (int k : {1, 2, 4, 5}) EXPECT_EQ(evaluate(k, {1}).value, k + 1);

    // Invalid handles.
    S_DESTROYFN(4);
    // Zero, a negative number, the first place past the 10 entries, one far beyond, and the place
    // just freed.
    for (int bad : {0, -1, 11, 1000, 4}) {
        const Outcome o = evaluate(bad, {1});
        EXPECT_EQ(o.value, 0) << bad;
        EXPECT_EQ(o.error, "Function does not exist") << bad;
    }
    // A second destruction only records the message.
    ERRORTEXT = "OK";
    testing::internal::CaptureStdout();
    S_DESTROYFN(4);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(ERRORTEXT, "Function does not exist");
    EXPECT_EQ(CACHEDFUNCS.size(), 10);
    EXPECT_EQ(evaluate(5, {1}).value, 6);
    EXPECT_EQ(compile("7", ""), 4);
    // Leaves an empty cache behind, as several functions here were not destroyed one by one.
    reset_cache();
}

TEST(ParserErrors, FirstMessageIsKept) {
    ERRORTEXT = "OK";
    // A blank message does not count as an error, so it does not take the place of the first one;
    // trailing blanks of a real message are cut.
    S_SETERROR("   ");
    EXPECT_EQ(ERRORTEXT, "OK");
    S_SETERROR("first  ");
    S_SETERROR("second");
    EXPECT_EQ(ERRORTEXT, "first");
    ERRORTEXT = "OK";
    S_SETERROR(std::string(20000, 'e'));
    // Longer messages are cut to 10023 characters.
    EXPECT_EQ(ERRORTEXT.size(), 10023u);
}

TEST(ParserEvaluate, MalformedCodeStaysWithinTheStack) {
    // Code kept after a compile error: fewer operands than the operators take.
    COMPILED_FUNCTION fn;
    fn.COMMANDS.allocate(10);
    // 14 is the end item, so evaluation stops at the first entry that the test does not overwrite.
    fn.COMMANDS.fill(14);
    fn.NUMBERS.allocate(10);
    fn.NUMBERS.fill(0.0);
    // Multiplication needs two values and 135, the code of if(), needs three, but no operand comes
    // before them.
    fn.COMMANDS(1) = 511;
    fn.COMMANDS(2) = 135;
    ERRORTEXT = "OK";
    int pos = 0;
    // Starts at 1 so that the 0 expected below is known to come from the call.
    double result = 1;
    std::vector<double> none;
    S_EVALUATE_REAL(fn, pos, none, result);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ERRORTEXT, "Evaluation stack empty");

    // Two values left: the last one, with a message.
    fn.COMMANDS(1) = 10;
    fn.NUMBERS(1) = 1;
    fn.COMMANDS(2) = 10;
    fn.NUMBERS(2) = 2;
    ERRORTEXT = "OK";
    pos = 0;
    S_EVALUATE_REAL(fn, pos, none, result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ERRORTEXT, "Evaluation stack not empty");

    // Functions that keep their wrong code still evaluate safely.
    for (const char* text : {"*x", "max(a,)", "max(,a)", "a,b", "2x", "(a)(b)", "*/"}) {
        const int h = compile(text, "a b x");
        // The results are ignored: what counts is that code with missing or surplus operands comes
        // to an end.
        evaluate(h, {1, 2, 3});
        S_DESTROYFN(h);
    }
}

// ---- concurrency -------------------------------------------------------------------------

TEST(ParserConcurrency, EachCallKeepsItsOwnFirstError) {
    const int h = compile("sqrt(x)*2+log(x+2)", "x");
    const int n = 20000;
    std::vector<double> serial(n), parallel(n);
    std::vector<std::string> serial_err(n), parallel_err(n);
    // Cycles through -3.5 to 2.5 in steps of 1, plus a small shift that makes each point distinct.
    // The shift stays below 0.2, so four of seven points remain negative and fail in sqrt, while
    // the other three succeed.
    auto point = [](int k) { return (k % 7) - 3.5 + k * 1e-5; };
    for (int k = 0; k < n; ++k) {
        std::vector<double> v = {point(k)};
        S_EVALUATEFN_REAL(h, v, serial[k], &serial_err[k]);
    }
    // At least four threads, even on a machine with fewer cores. Chunks of 7 match the cycle of
    // point(), so each full chunk mixes failing and succeeding evaluations on one thread, and a
    // message carried over from one call to the next would be seen.
    const int threads = std::max(4, omp_get_max_threads());
#pragma omp parallel for schedule(static, 7) num_threads(threads)
    for (int k = 0; k < n; ++k) {
        std::vector<double> v = {point(k)};
        S_EVALUATEFN_REAL(h, v, parallel[k], &parallel_err[k]);
    }
    int failing = 0;
    for (int k = 0; k < n; ++k) {
        ASSERT_TRUE(same_double(serial[k], parallel[k])) << k;
        ASSERT_EQ(serial_err[k], parallel_err[k]) << k;
        if (serial_err[k] != "OK") ++failing;
    }
    // Guards the test itself: with no failures, or nothing but failures, the comparison of
    // messages would prove little.
    EXPECT_GT(failing, 0);
    EXPECT_LT(failing, n);
    EXPECT_EQ(serial_err[0], "sqrt(x), x<0");  // x = -3.5: the first failing test
    S_DESTROYFN(h);
}

// The module's first-call set-up reached from many threads at once, the
// first thing the program evaluates: the cache is created once, and every
// caller finds it (an unknown handle is refused by each, nothing crashes).
TEST(ParserConcurrency, FirstCallSetUpFromManyThreadsRunsOnce) {
    // Repeated because a clash between threads depends on timing and need not show in a single
    // round.
    for (int round = 0; round < 50; ++round) {
        reset_cache();
        const int threads = 8;
        std::vector<std::string> errors(threads);
        std::vector<long> sizes(threads);
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num();
            // One variable at two points. The arrays are prepared before the barrier so that the
            // threads reach the first parser call as closely together as possible.
            core::Array<double, 2> vals(1, 2);
            vals.fill(1.0);
            core::Array<double, 1> out(2);
#pragma omp barrier
            S_EVALUATEFN_ARRAY(3, vals, out, &errors[static_cast<size_t>(t)]);
            sizes[static_cast<size_t>(t)] = CACHEDFUNCS.size();
        }
        for (int t = 0; t < threads; ++t) {
            // 10 is the size of a newly created cache. Another value would mean that a thread saw
            // it before it was ready.
            EXPECT_EQ(sizes[static_cast<size_t>(t)], 10) << "round " << round;
            EXPECT_NE(errors[static_cast<size_t>(t)], "OK");
        }
        EXPECT_FALSE(FIRSTRUN);
    }
    const int h = compile("x+1", "x");
    // The set-up left all places free, so the first compilation receives the first one.
    EXPECT_EQ(h, 1);
    S_DESTROYFN(h);
}

// ---- array evaluator -------------------------------------------------------------------

namespace {
// Here one message stands for the whole array, while Outcome holds one for each point.
struct ArrayOutcome {
    std::vector<double> values;
    std::string error;
};
// Variables go in rows and points in columns. All points must have as many values as the first,
// which sets the number of rows.
ArrayOutcome evaluate_array(int h, const std::vector<std::vector<double>>& points) {
    // An empty list has no first point to measure, so one row is assumed; the array then has no
    // columns.
    const int nvars = points.empty() ? 1 : static_cast<int>(points[0].size());
    core::Array<double, 2> vals(std::max(nvars, 1), static_cast<int>(points.size()));
    for (size_t j = 0; j < points.size(); ++j)
        for (int i = 0; i < nvars; ++i) vals(i + 1, static_cast<int>(j + 1)) = points[j][i];
    core::Array<double, 1> out(static_cast<int>(points.size()));
    ArrayOutcome o;
    S_EVALUATEFN_ARRAY(h, vals, out, &o.error);
    o.values.assign(out.begin(), out.end());
    return o;
}
} // namespace

TEST(ParserArray, EqualsTheScalarEvaluatorOverTheFunctionTable) {
    std::vector<std::string> texts;
    for (int code = 100; code <= 156; ++code) {
        // The names and argument counts are tables starting at code 100, and the name already
        // includes its opening bracket, so adding the arguments completes the call.
        std::string name(EXPRESSIONS[code - 100]);
        if (name == "csch(" || name == "coth(") continue;  // whole-array rule, below
        const int args = COMMANDCOMPS[code - 100];
        texts.push_back(name + (args == 1 ? "x)" : args == 2 ? "a,x)" : "a,x,2)"));
    }
    for (std::string_view op : OPERATORS) texts.push_back("a" + std::string(op) + "x");
    texts.push_back("a^x*2-max(a,-x)/x");

    // The 7 x 9 = 63 points cover negative values, zero, one, whole and broken numbers, so that
    // the domain tests are met from both sides.
    const double as[] = {-2, -0.5, 0, 0.3, 1, 2, 2.5};
    const double xs[] = {-1.5, -1, -0.2, 0, 0.5, 0.9, 1, 1.2, 3};
    std::vector<std::vector<double>> points;
    for (double a : as)
        for (double x : xs) points.push_back({a, x});

    for (const auto& text : texts) {
        std::string cerr;
        const int h = compile(text, "a x", &cerr);
        ASSERT_EQ(cerr, "OK") << text;
        // The array evaluator reports one message, which must be that of the first failing point
        // in order.
        std::string first = "OK";
        std::vector<double> scalar;
        for (const auto& p : points) {
            const Outcome o = evaluate(h, p);
            scalar.push_back(o.value);
            if (first == "OK") first = o.error;
        }
        const ArrayOutcome arr = evaluate_array(h, points);
        for (size_t j = 0; j < points.size(); ++j)
            EXPECT_TRUE(same_double(arr.values[j], scalar[j]))
                << text << " at a=" << points[j][0] << " x=" << points[j][1] << ": " << arr.values[j] << " vs "
                << scalar[j];
        EXPECT_EQ(arr.error, first) << text;
        S_DESTROYFN(h);
    }
}

TEST(ParserArray, EdgeCases) {
    int h = compile("csch(x)", "x");
    // One zero among the points changes the whole array: no reciprocal is taken, and sinh(1) comes
    // back in place of 1/sinh(1). This is why csch and coth are left out of the comparison above.
    ArrayOutcome o = evaluate_array(h, {{0}, {1}});
    EXPECT_EQ(o.values[0], 0);
    EXPECT_DOUBLE_EQ(o.values[1], std::sinh(1.0));
    EXPECT_EQ(o.error, "1/sinh(x), sinh(x) = 0");
    o = evaluate_array(h, {{2}, {1}});
    EXPECT_DOUBLE_EQ(o.values[0], 1 / std::sinh(2.0));
    EXPECT_EQ(o.error, "OK");
    // No points at all: nothing is computed and the message is still "OK".
    o = evaluate_array(h, {});
    EXPECT_TRUE(o.values.empty());
    EXPECT_EQ(o.error, "OK");
    S_DESTROYFN(h);

    h = compile("a/x", "a x");
    // 0/5 is 0 and 1/0 is infinite; the failing second point leaves the first one unchanged.
    o = evaluate_array(h, {{0, 5}, {1, 0}});
    EXPECT_EQ(o.values, (std::vector<double>{0, std::numeric_limits<double>::infinity()}));
    EXPECT_EQ(o.error, "x/y, y=0");
    S_DESTROYFN(h);

    h = compile("log(x)+sqrt(x-1)", "x");
    o = evaluate_array(h, {{0.5}, {2}});
    EXPECT_EQ(o.error, "sqrt(x), x<0");
    h = compile("log(x)", "x");
    // A comparison with NaN is false, so the domain test x <= 0 does not catch it.
    o = evaluate_array(h, {{std::nan("")}, {2}});
    EXPECT_EQ(o.error, "OK");  // a value that is not a number passes unchanged
    EXPECT_TRUE(std::isnan(o.values[0]));
    S_DESTROYFN(h);

    h = compile("rand(1)", "");
    // The text uses no variable; the three points merely set the length. Each element must get its
    // own draw, not one shared value.
    o = evaluate_array(h, {{0}, {0}, {0}});
    EXPECT_NE(o.values[0], o.values[1]);
    EXPECT_NE(o.values[1], o.values[2]);
    S_DESTROYFN(h);

    o = evaluate_array(0, {{1}, {2}});
    // An invalid handle fills the whole output with zeros, like the single 0 of the scalar
    // evaluator.
    EXPECT_EQ(o.values, (std::vector<double>{0, 0}));
    EXPECT_EQ(o.error, "Function does not exist");
}

// ---- uncertainty ----------------------------------------------------------------------

TEST(ParserUncertainty, RoundingToSignificantDigits) {
    // One digit is kept, or two when the leading digits are below 1.5: 0.0151 becomes 0.02 but
    // 0.0149 becomes 0.015, and 123 becomes 120. Rounding can carry into a new digit, as 0.96 to
    // 1.0, and zero stays zero.
    const double cases[][2] = {{0.0234, 0.02}, {0.0151, 0.02}, {0.0149, 0.015}, {3.7, 4},
                               {123, 120},     {0.96, 1.0},    {0.25, 0.3},     {0, 0}};
    for (const auto& c : cases) {
        // The routine rounds in place, so it works on a copy and the table row stays available for
        // the comparison.
        double v = c[0];
        S_ERRPRECISION(v);
        EXPECT_NEAR(v, c[1], 1e-15) << c[0];
    }
}

TEST(ParserUncertainty, Estimates) {
    struct Case {
        const char* text;
        const char* list;
        double at;
        // A negative entry means that the estimate is not compared and only the message counts.
        double uncertainty;
        const char* error;
    };
    // For x*x at 1 the changes are 1.21 - 1 = 0.21 and 1 - 0.81 = 0.19, and both round to 0.2.
    // Without a half-width in the list, or without a variable in the text, nothing moves and the
    // estimate is 0. For the logarithm, 0.05 - 0.1 = -0.05 falls outside the domain.
    const Case cases[] = {
        {"2*x", "x[0.1]", 1, 0.2, "OK"},
        {"x*x", "x[0.1]", 1, 0.2, "OK"},
        {"x*x*x", "x[1]", 0, 1.0, "Error value not stable"},
        {"7", "x[0.1]", 1, 0, "OK"},
        {"2*x", "x", 1, 0, "OK"},
        {"log(x)", "x[0.1]", 0.05, -1, "log(x), x<=0"},  // incomplete estimate
    };
    for (const auto& c : cases) {
        const int h = compile(c.text, c.list);
        double u = -1;
        std::string err;
        std::vector<double> v = {c.at};
        S_EVALUATEERR(h, v, u, &err);
        if (c.uncertainty >= 0) { EXPECT_NEAR(u, c.uncertainty, 1e-15) << c.text; }
        EXPECT_EQ(err, c.error) << c.text;
        S_DESTROYFN(h);
    }
    double u = -1;
    std::string err;
    S_EVALUATEERR(0, std::vector<double>{1.0}, u, &err);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(err, "Function does not exist");
}

// ---- values that are not finite ----------------------------------------------------

// The first evaluation of a batch whose value is not finite is noted with
// the function's text, the variables its code reads and its first error;
// later ones are not, and a clear starts a new batch.  Finite values, also
// of a division that if() leaves aside, are never noted.
TEST(ParserNonFinite, TheFirstValueOfABatchIsNotedWithItsPoint) {
    const int h = compile("a/(x-1)+if(0,1/0,0)", "a x[0.1] y");
    // The note is shared and outlasts single evaluations, so one left by an earlier test would
    // block the new one.
    CLEAR_NON_FINITE();
    evaluate(h, {1.0, 2.0, 0.0});
    EXPECT_FALSE(NON_FINITE_SEEN());
    EXPECT_EQ(NON_FINITE_REPORT(), "");
    // x = 1 divides by zero in both calls, but the report keeps a = 1.5 of the first. y is missing
    // from it because the code does not read y.
    evaluate(h, {1.5, 1.0, 7.0});
    evaluate(h, {-2.0, 1.0, 8.0});
    ASSERT_TRUE(NON_FINITE_SEEN());
    EXPECT_EQ(NON_FINITE_REPORT(),
              "\"a/(x-1)+if(0,1/0,0)\" gives a value that is not a finite number at a = 1.5, x = 1 (division by zero)");
    CLEAR_NON_FINITE();
    EXPECT_FALSE(NON_FINITE_SEEN());
    S_DESTROYFN(h);

    // An overflow has no error of its own; the array evaluator notes too.
    const int e = compile("exp(x)", "x");
    // The largest double is about exp(709.8), so 800 overflows. No division is involved, and the
    // report has no cause in brackets.
    evaluate(e, {800.0});
    EXPECT_EQ(NON_FINITE_REPORT(), "\"exp(x)\" gives a value that is not a finite number at x = 800");
    CLEAR_NON_FINITE();
    // exp(-1e300) underflows to 0, which is finite, so the last point is the one to be noted.
    evaluate_array(e, {{1.0}, {2.0}, {-1e300}, {1e300}});
    EXPECT_EQ(NON_FINITE_REPORT(), "\"exp(x)\" gives a value that is not a finite number at x = 1e+300");
    CLEAR_NON_FINITE();
    evaluate_array(e, {{1.0}, {2.0}});
    EXPECT_FALSE(NON_FINITE_SEEN());
    S_DESTROYFN(e);
}

// A division by zero or a pole of a function is noted wherever it occurs,
// also where the rest of the expression makes the value finite; a division
// in the branch that if() does not take is not, and neither is an overflow
// that ordinary arithmetic turns into a finite value.
TEST(ParserNonFinite, DivisionsAndPolesAreNotedWhereverTheyOccur) {
    struct Case {
        const char* text;
        double x;
        // Separate from the error: a message alone does not mean a note, and a finite value does
        // not rule one out.
        bool noted;
        const char* error;
    };
    // In 1/(1+(1/x)^2) the infinity ends up as a plain 0, yet the division is noted.
    // 1/(1+exp(1000*x)) also ends at 0, but through an overflow, and is not. if(x,sin(x)/x,1) at 0
    // still reports its division as an error, although the branch is not taken and no note is
    // made. A pole differs from a plain domain error: ierf at 1 is noted, ierf at 2 is not.
    const Case cases[] = {
        {"step(1/x)", 0, true, "x/y, y=0"},
        {"if(1/x,1,1)", 0, true, "x/y, y=0"},
        {"if(x,1/x,1/x)", 0, true, "x/y, y=0"},
        {"max(1/x,0)*0+2", 0, true, "x/y, y=0"},
        {"1/(1+(1/x)^2)", 0, true, "x/y, y=0"},
        {"x^(-1)", 0, true, "0**y, y<0"},
        {"delta(log(x))", 0, true, "log(x), x<=0"},
        {"step(log10(x))", 0, true, "log10(x), x<=0"},
        {"logn(1+x,2)*0", 0, true, "logn(x, y), x = 1"},
        {"logn(2,x)*0", 0, true, "logn(x, y), x/>0 or y/>0"},
        {"csch(x)", 0, true, "1/sinh(x), sinh(x) = 0"},
        {"coth(x)", 0, true, "1/tanh(x), tanh(x) = 0"},
        {"ierf(1+x)", 0, true, "ierf(x), -1 < x < 1"},
        {"ierf(x-1)", 0, true, "ierf(x), -1 < x < 1"},
        {"ierfc(x)", 0, true, "ierfc(x), 0 < x < 2"},
        {"ierfc(x+2)", 0, true, "ierfc(x), 0 < x < 2"},
        {"ellk(1-x)", 0, true, "ellk(x), -1 < x < 1"},
        {"1/(1+expi(x)^2)", 0, true, "expi(x), x = 0"},
        {"step(cosi(x))", 0, true, "cosi(x), x = 0"},
        {"logi(1+x)", 0, true, "logi(x), x = 1"},
        {"gamma(x-1)", 0, true, "gamma(x), x = 0, -1, -2, ..."},
        {"lgamma(x)", 0, true, "lgamma(x), x<=0"},
        {"besy0(x)", 0, true, "besy0(x), x = 0"},
        {"besy1(x)", 0, true, "besy1(x), x = 0"},
        {"besyn(2,x)", 0, true, "besyn(n, x), n not integer or x/>0"},
        {"exp(-besk0(x))", 0, true, "besk0(x), x = 0"},
        {"besk1(x)", 0, true, "besk1(x), x = 0"},
        {"beskn(3,x)", 0, true, "beskn(n, x), x = 0"},
        // Left aside by if(), or no division by zero at all.
        {"if(x,sin(x)/x,1)", 0, false, "x/y, y=0"},
        {"if(x-1,1,1/x)", 0, false, "x/y, y=0"},
        {"if(if(x,1/x,1),2,3)", 0, false, "x/y, y=0"},
        {"1/(1+exp(1000*x))", 1, false, "OK"},
        {"1/(1+besi0(x))", 1000, false, "OK"},
        {"ierf(x)", 0.5, false, "OK"},
        {"gamma(x)", -0.5, false, "OK"},
        {"expi(x)", 1e-300, false, "OK"},
        // Outside the domain but no pole: the argument is kept, as before.
        {"sqrt(x)", -4, false, "sqrt(x), x<0"},
        {"ierf(x)", 2, false, "ierf(x), -1 < x < 1"},
        {"lgamma(x)", -0.5, false, "lgamma(x), x<=0"},
    };
    for (const auto& c : cases) {
        const int h = compile(c.text, "x");
        CLEAR_NON_FINITE();
        const Outcome o = evaluate(h, {c.x});
        EXPECT_EQ(NON_FINITE_SEEN(), c.noted) << c.text << " gave " << o.value;
        EXPECT_EQ(o.error, c.error) << c.text;
        // The array evaluator notes the same.
        CLEAR_NON_FINITE();
        evaluate_array(h, {{c.x}, {c.x}});
        EXPECT_EQ(NON_FINITE_SEEN(), c.noted) << c.text << " (array)";
        S_DESTROYFN(h);
    }
    CLEAR_NON_FINITE();

    // The report names the point; a finite value is told apart.
    const int h = compile("step(1/(x-1))+y", "x y");
    CLEAR_NON_FINITE();
    evaluate(h, {2.0, 3.0});
    EXPECT_FALSE(NON_FINITE_SEEN());
    // step of infinity is 1, so the value is 1 + 3 = 4, the same as at x = 2. The note is the only
    // sign of the division, and its wording differs from the one for values that are not finite.
    const Outcome o = evaluate(h, {1.0, 3.0});
    EXPECT_EQ(o.value, 4.0);
    EXPECT_EQ(NON_FINITE_REPORT(),
              "\"step(1/(x-1))+y\" divides by zero or meets a pole of a function at x = 1, y = 3 (division by zero)");
    CLEAR_NON_FINITE();
    // The note must pick out the second column with its own y = 5, not the first point of the
    // array.
    evaluate_array(h, {{2.0, 3.0}, {1.0, 5.0}});
    EXPECT_EQ(NON_FINITE_REPORT(),
              "\"step(1/(x-1))+y\" divides by zero or meets a pole of a function at x = 1, y = 5 (division by zero)");
    CLEAR_NON_FINITE();
    S_DESTROYFN(h);
}

// Many threads evaluating at once: one point of a large batch divides by
// zero, and it is the one noted, whole.
TEST(ParserNonFinite, ANoteFromOneOfManyThreadsIsWhole) {
    const int h = compile("1/(x-777)", "x");
    // Repeated, with the note cleared each time, because a report mixed from several threads would
    // depend on timing.
    for (int round = 0; round < 20; ++round) {
        CLEAR_NON_FINITE();
#pragma omp parallel for num_threads(4) schedule(static)
        for (int k = 0; k < 4000; ++k) {
            double r = 0.0;
            // Point and result are local to the iteration, so the threads share just the function
            // and the note. Of k = 0 to 3999, only 777 divides by zero.
            const std::vector<double> v = {static_cast<double>(k)};
            S_EVALUATEFN_REAL(h, v, r);
        }
        ASSERT_TRUE(NON_FINITE_SEEN());
        ASSERT_EQ(NON_FINITE_REPORT(), "\"1/(x-777)\" gives a value that is not a finite number at x = 777 (division by zero)");
    }
    CLEAR_NON_FINITE();
    S_DESTROYFN(h);
}
