// The simplifier against the compiler on random expressions: every valid
// expression and its simplified text compile alike and give the same value,
// up to rounding, at several points.  The generator is seeded, so every run
// checks the same expressions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "input/math_parser.hpp"

using namespace math_parser;

namespace {

// A small generator of texts of the expression language: numbers in several
// notations, the variables x and y, the binary operators, both spellings of
// the power, the three kinds of brackets, calls of one- and two-argument
// functions and comparisons.  Signs stand only where the compiler takes them:
// at the start of a text, after an opening bracket, a comma or a comparison.
class ExpressionGenerator {
public:
    explicit ExpressionGenerator(std::uint64_t seed) : state_(seed) {}

    std::string text() { return signed_expression(0); }

    // From now on every number is written moved by the given relative amount
    // (exponents excepted); a copy of a generator so changed writes the same
    // expression as the original with slightly different constants.
    void perturb_numbers(double relative) { perturbation_ = relative; }

private:
    std::uint64_t state_;
    double perturbation_ = 0.0;

    // splitmix64: the same sequence on every platform.
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    int pick(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

    // Numbers of moderate size in every notation the scanner reads.
    std::string number() {
        static const char* const forms[] = {"0",   "1",    "2",    "3",   "4",   "5",     "7",    "10",
                                            "0.5", "2.5",  "0.125", ".25", "3.",  "1e-1",  "2.5e1", "1d1",
                                            "1.5e+0", "0.1", "49",  "12",  "6",   "1.5"};
        std::string text = forms[pick(static_cast<int>(std::size(forms)))];
        if (perturbation_ == 0.0) return text;
        for (auto& c : text)
            if (c == 'd') c = 'e';
        char buf[40];
        std::snprintf(buf, sizeof buf, "%.17g", std::strtod(text.c_str(), nullptr) * (1.0 + perturbation_));
        return buf;
    }

    // An exponent: kept small, so that powers stay within the double range.
    std::string exponent() {
        static const char* const forms[] = {"0", "1", "2", "3", "0.5", ".25", "2.", "x", "y", "(x)", "[y]"};
        return forms[pick(static_cast<int>(std::size(forms)))];
    }

    std::string open_close(const std::string& inside) {
        switch (pick(5)) {
            case 0: return "[" + inside + "]";
            case 1: return "{" + inside + "}";
            default: return "(" + inside + ")";
        }
    }

    // An operand: never starts with a sign.
    std::string operand(int depth) {
        const int choice = depth >= 4 ? pick(3) : pick(9);
        switch (choice) {
            case 0:
            case 1: return number();
            case 2: return pick(2) ? "x" : "y";
            case 3:
            case 4: return open_close(signed_expression(depth + 1));
            case 5: {
                static const char* const one[] = {"sin", "cos", "exp", "sqrt", "log", "abs", "tanh",
                                                  "atan", "sinh", "cosh", "log10", "sech", "anint"};
                return std::string(one[pick(static_cast<int>(std::size(one)))]) + "(" +
                       signed_expression(depth + 1) + ")";
            }
            case 6: {
                static const char* const two[] = {"max", "min"};
                return std::string(two[pick(2)]) + "(" + signed_expression(depth + 1) + "," +
                       signed_expression(depth + 1) + ")";
            }
            default: return expression(depth + 1);
        }
    }

    // Operands joined by operators, no leading sign.
    std::string expression(int depth) {
        static const char* const ops[] = {"+", "-", "*", "/", "^", "**", "*", "+", "-", "**"};
        std::string s = operand(depth);
        const int terms = depth >= 3 ? pick(2) : pick(4);
        for (int k = 0; k < terms; ++k) {
            const std::string op = ops[pick(static_cast<int>(std::size(ops)))];
            s += op + (op == "^" || op == "**" ? exponent() : operand(depth));
        }
        return s;
    }

    std::string signed_expression(int depth) {
        std::string s;
        switch (pick(6)) {
            case 0: s = "-"; break;
            case 1: s = "+"; break;
            default: break;
        }
        s += expression(depth);
        if (depth < 2 && pick(12) == 0) s += std::string(pick(2) ? "<" : ">=") + (pick(3) ? "" : "-") + expression(depth + 1);
        return s;
    }
};

bool close(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    if (std::isinf(a) || std::isinf(b)) return a == b;
    // The folds compute some products, quotients and sums before the rest of
    // the expression and round them there; nothing else may change.
    return std::fabs(a - b) <= 1e-9 * std::max({std::fabs(a), std::fabs(b), 1e-3});
}

// Whether an expression's value at p is insensitive to rounding: it stays
// within the tolerance when the variables move in their twelfth digit, and
// so does the expression with every constant so moved (twin).  Where it does
// not, the rounding of a folded constant may change the value as much.
bool well_conditioned(int handle, int twin, const std::vector<double>& p) {
    double value = 0;
    std::string status;
    S_EVALUATEFN_REAL(handle, p, value, &status);
    auto agrees = [&](int h, const std::vector<double>& q) {
        double v = 0;
        std::string r;
        S_EVALUATEFN_REAL(h, q, v, &r);
        return r == status && (status != "OK" || close(v, value));
    };
    return agrees(twin, p) && agrees(handle, {p[0] * (1 + 1e-12), p[1] * (1 - 1e-12)}) &&
           agrees(handle, {p[0] * (1 - 1e-12), p[1] * (1 + 1e-12)});
}

} // namespace

TEST(SimplifyFuzz, SimplifiedTextsComputeWhatTheOriginalsDo) {
    constexpr int wanted = 50000;
    ExpressionGenerator gen(20261217);
    const std::vector<std::vector<double>> points = {{0.7, 0.5}, {-1.3, 1.5}, {2.0, -0.25}};
    int valid = 0, folded = 0, compared = 0, skipped = 0;
    std::vector<std::string> faults;
    // The simplifier prints only for texts it cannot take; none is generated.
    testing::internal::CaptureStdout();
    for (int tries = 0; valid < wanted && tries < 4 * wanted; ++tries) {
        ExpressionGenerator twin_gen = gen;
        twin_gen.perturb_numbers(1e-12);
        const std::string in = gen.text();
        const std::string twin_text = twin_gen.text();
        int h_in = 0;
        S_CREATEFN(in, "x y", h_in);
        if (ERRORTEXT != "OK") {
            S_DESTROYFN(h_in);
            continue;
        }
        ++valid;
        const std::string out = SIMPLIFY_FUNCTION(in);
        if (out != in) ++folded;
        int h_out = 0, h_twin = 0;
        S_CREATEFN(out, "x y", h_out);
        const std::string e_out = ERRORTEXT;
        S_CREATEFN(twin_text, "x y", h_twin);

        std::string fault;
        if (e_out != "OK") fault = "simplified text refused: " + e_out;
        for (const auto& p : points) {
            if (!fault.empty()) break;
            double v_in = 0, v_out = 0;
            std::string r_in, r_out;
            S_EVALUATEFN_REAL(h_in, p, v_in, &r_in);
            S_EVALUATEFN_REAL(h_out, p, v_out, &r_out);
            if (r_in == r_out && (r_in != "OK" || close(v_in, v_out))) {
                ++compared;
                continue;
            }
            if (!well_conditioned(h_in, h_twin, p)) {
                ++skipped;
                continue;
            }
            std::ostringstream why;
            why.precision(17);
            why << "at x=" << p[0] << ", y=" << p[1] << ": " << v_in << " (" << r_in << ") became " << v_out
                << " (" << r_out << ")";
            fault = why.str();
        }
        if (!fault.empty()) faults.push_back(in + "  ->  " + out + "  " + fault);
        S_DESTROYFN(h_in);
        S_DESTROYFN(h_out);
        S_DESTROYFN(h_twin);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (size_t k = 0; k < std::min<size_t>(faults.size(), 20); ++k) ADD_FAILURE() << faults[k];
    EXPECT_EQ(valid, wanted);
    EXPECT_EQ(faults.size(), 0u);
    // Most texts hold something to fold, and nearly every point is compared.
    EXPECT_GT(folded, valid / 2);
    EXPECT_LT(skipped, compared / 100);
    std::printf("%d expressions, %d simplified, %d points compared, %d ill-conditioned points skipped\n", valid,
                folded, compared, skipped);
}
