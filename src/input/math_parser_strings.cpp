// Function-string analysis: blank and bracket normalisation, the component
// scanner, the time and space dependence tests and the simplifier that folds
// constant sub-expressions before compilation.  Everything here runs on the
// command thread; all state is local to a call.
#include <charconv>
#include <cmath>
#include <string>

#include "core/array.hpp"
#include "core/console.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "input/math_parser_internal.hpp"

namespace math_parser {

namespace {

// Component type codes.
constexpr int T_NONE = 0;
constexpr int T_NUMBER = 1;
constexpr int T_NAME = 2;
constexpr int T_OPERATOR = 3;
constexpr int T_OPEN = 4;
constexpr int T_CLOSE = 5;
constexpr int T_FUNCTION = 10;
constexpr int T_CALL_OPEN = 11;
constexpr int T_CALL_CLOSE = 12;

// A component list over one prepared expression string.
struct Components {
    core::Array<int, 1> EL_START, EL_END, EL_TYPE;
    core::Array<double, 1> EL_NUM_VALS;
    core::Array<std::string, 1> EL_STR_VALS;  // dependence tests only
    int ARRAY_SIZE = 0;
    bool store_names = false;

    void create(int size, bool names) {
        ARRAY_SIZE = size;
        store_names = names;
        EL_START.allocate(size);
        EL_END.allocate(size);
        EL_TYPE.allocate(size);
        EL_NUM_VALS.allocate(size);
        EL_START.fill(0);
        EL_END.fill(0);
        EL_TYPE.fill(T_NONE);
        EL_NUM_VALS.fill(0.0);
        if (names) EL_STR_VALS.allocate(size);
    }

    // Grows to new_size entries, keeping the entries and zeroing the new ones.
    void grow(int new_size) {
        Components g;
        g.create(new_size, store_names);
        for (int k = 1; k <= ARRAY_SIZE; ++k) {
            g.EL_START(k) = EL_START(k);
            g.EL_END(k) = EL_END(k);
            g.EL_TYPE(k) = EL_TYPE(k);
            g.EL_NUM_VALS(k) = EL_NUM_VALS(k);
            if (store_names) g.EL_STR_VALS(k) = EL_STR_VALS(k);
        }
        *this = std::move(g);
    }

    // The number of components: the entry before the first with EL_END 0.
    // Kept up to date by close_up once counted.
    int counted = -1;
    int count() {
        if (counted >= 0) return counted;
        counted = ARRAY_SIZE;
        for (int k = 1; k <= ARRAY_SIZE; ++k)
            if (EL_END(k) == 0) {
                counted = k - 1;
                break;
            }
        return counted;
    }

    // Removes d components at index i, closing the list up.
    void close_up(int i, int d) {
        const int n = count();
        counted = std::max(n - d, i - 1);
        for (int k = i; k + d <= n; ++k) {
            EL_NUM_VALS(k) = EL_NUM_VALS(k + d);
            EL_START(k) = EL_START(k + d);
            EL_END(k) = EL_END(k + d);
            EL_TYPE(k) = EL_TYPE(k + d);
        }
        for (int k = std::max(n - d + 1, i); k <= n; ++k) {
            EL_NUM_VALS(k) = 0.0;
            EL_START(k) = 0;
            EL_END(k) = 0;
            EL_TYPE(k) = T_NONE;
        }
    }
};

struct ScanOutcome {
    bool unclassified = false;  // a character no rule classifies
    bool bad_number = false;    // a number text that does not convert to a finite value
};

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Splits positions 1..LENGTH_FN_STR of the prepared string into components.
// The simplifier's arrays grow as needed; the dependence tests pass arrays
// large enough for every component.
ScanOutcome scan(std::string_view FUNCTION_STRING, int LENGTH_FN_STR, Components& c, bool growable,
                 std::string_view routine) {
    ScanOutcome out;
    int I = 0;
    int THIS_COMPONENT = 0;
    while (I < LENGTH_FN_STR) {
        ++I;
        ++THIS_COMPONENT;
        if (growable && THIS_COMPONENT > c.ARRAY_SIZE) c.grow(THIS_COMPONENT + 10);
        const char ch = FUNCTION_STRING[I - 1];
        if (is_digit(ch) || ch == '.') {
            const std::string_view rest = FUNCTION_STRING.substr(I - 1, LENGTH_FN_STR - I + 1);
            const int n = detail::scan_number(rest);
            double v = 0.0;
            if (!detail::convert_number(rest.substr(0, n), v) || !std::isfinite(v)) {
                out.bad_number = true;
                v = 0.0;
            }
            c.EL_START(THIS_COMPONENT) = I;
            c.EL_END(THIS_COMPONENT) = I + n - 1;
            c.EL_TYPE(THIS_COMPONENT) = T_NUMBER;
            c.EL_NUM_VALS(THIS_COMPONENT) = v;
            I = I + n - 1;
        } else if (is_lower(ch)) {
            int J = I - 1;
            while (J + 1 <= LENGTH_FN_STR) {
                const char d = FUNCTION_STRING[J];
                if (!(is_lower(d) || is_digit(d) || d == '_')) break;
                ++J;
            }
            c.EL_START(THIS_COMPONENT) = I;
            c.EL_END(THIS_COMPONENT) = J;
            c.EL_TYPE(THIS_COMPONENT) = T_NAME;
            if (c.store_names)
                c.EL_STR_VALS(THIS_COMPONENT) = std::string(FUNCTION_STRING.substr(I - 1, std::min(J - I + 1, 100)));
            I = J;
        } else if (std::string_view("+-*/^,<>=!").find(ch) != std::string_view::npos) {
            c.EL_START(THIS_COMPONENT) = I;
            c.EL_END(THIS_COMPONENT) = I;
            c.EL_TYPE(THIS_COMPONENT) = T_OPERATOR;
        } else if (ch == '(' || ch == ')') {
            c.EL_START(THIS_COMPONENT) = I;
            c.EL_END(THIS_COMPONENT) = I;
            c.EL_TYPE(THIS_COMPONENT) = ch == '(' ? T_OPEN : T_CLOSE;
        } else {
            core::out_line("    ERROR! Failure in \"" + std::string(routine) + "\" routine!");
            core::out_line("           Unexpected character \"" + std::string(1, ch) + "\" in function string.");
            out.unclassified = true;
        }
    }
    return out;
}

// Blank removal of the dependence tests and of REMOVE_BLANKS.
std::string without_blanks(std::string_view text) {
    std::string r;
    r.reserve(text.size());
    for (char ch : text)
        if (ch != ' ') r += ch;
    return r;
}

bool names_present(std::string_view TEXT, std::initializer_list<std::string_view> names, std::string_view routine) {
    const std::string trimmed = core::rtrim(TEXT);
    const int L = static_cast<int>(trimmed.size());
    const std::string FUNCTION_STRING = without_blanks(trimmed);
    const int LENGTH_FN_STR = static_cast<int>(FUNCTION_STRING.size());
    Components c;
    c.create(L + 10, true);
    scan(FUNCTION_STRING, LENGTH_FN_STR, c, false, routine);
    const int n = c.count();
    bool result = false;
    for (int k = 1; k <= n; ++k) {
        if (c.EL_TYPE(k) != T_NAME) continue;
        const std::string name = core::trim(c.EL_STR_VALS(k));
        for (auto want : names)
            if (name == want) result = true;
    }
    return result;
}

// A number as the rebuilt string writes it: digits that read back to the
// same double, the shortest in fixed notation where the messages' number
// texts use it (a magnitude from about 1e-5 to 1e5), exponent notation
// otherwise.  A folded constant is then exactly the value the evaluator
// computed, however small.
std::string number_text(double v) {
    std::string s = io::NEAT_REAL_NUMBER(v, 16, true);
    if (v == 0.0 || !std::isfinite(v)) return s;
    const bool fixed = s.find_first_of("eE") == std::string::npos;
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v,
                                   fixed ? std::chars_format::fixed : std::chars_format::scientific);
    if (ec != std::errc()) return s;
    std::string shortest(buf, end);
    // The exponent form keeps the messages' layout ("0.1E-05") where that
    // reads back exactly and its exponent has two digits.
    if (!fixed) {
        const size_t letter = s.find_first_of("eE");
        const bool three_digit_exponent = s.size() - letter == 5;
        double back = 0.0;
        if (!three_digit_exponent && detail::convert_number(s, back) && back == v) return s;
        for (auto& ch : shortest)
            if (ch == 'e') ch = 'E';
    }
    return shortest;
}

} // namespace

// ---- bracket and blank normalisation -----------------------------------------------------------------

std::string REMOVE_BLANKS(std::string_view TEXT) { return without_blanks(core::rtrim(TEXT)); }

std::string CONVERT_BRACKETS_TO_ROUND(std::string_view FUNCTION_STRING_IN) {
    const std::string in = core::rtrim(FUNCTION_STRING_IN);
    std::string r = in;
    int BRACKET_LEVEL = 0;
    for (auto& ch : r) {
        if (ch == '(') ++BRACKET_LEVEL;
        else if (ch == ')') --BRACKET_LEVEL;
        if (ch == '[' || ch == '{') ch = '(';
        else if (ch == ']' || ch == '}') ch = ')';
    }
    if (BRACKET_LEVEL != 0) {
        core::out_line();
        core::out_line("     ###########  ERROR! Function parser returned the following error:  ###########");
        core::out_line("     #");
        core::out_line("     #  Unbalanced brackets in function \"" + in + "\".");
        core::out_line("     #");
        core::out_line("     #  It is strongly recommended that this input function");
        core::out_line("     #  be corrected, as it may return incorrect results.");
        core::out_line("     #");
        core::out_line("     ##############################################################################");
        core::out_line();
    }
    return r;
}

std::string REMOVE_BOUNDING_BRACKETS(std::string_view TEXT) {
    auto opening = [](char ch) { return ch == '(' || ch == '[' || ch == '{'; };
    auto closing = [](char ch) { return ch == ')' || ch == ']' || ch == '}'; };
    std::string r = core::rtrim(TEXT);
    while (true) {
        r = core::rtrim(r);
        const size_t m = r.size();
        if (m == 0 || !opening(r[0]) || !closing(r[m - 1])) return r;
        int BRACKET_LEVEL = 0;
        for (size_t pos = 1; pos <= m; ++pos) {
            if (opening(r[pos - 1])) ++BRACKET_LEVEL;
            else if (closing(r[pos - 1])) --BRACKET_LEVEL;
            if (BRACKET_LEVEL == 0 && pos < m) return r;
        }
        r = r.substr(1, m - 2);
    }
}

// ---- number routines -----------------------------------------------------------------------------------

void READNUMBER(std::string_view FUNC, double& VALUE, int& COUNT) {
    const std::string_view text = FUNC.substr(0, core::rtrim(FUNC).size());
    COUNT = detail::scan_number(text);
    VALUE = 0.0;
    double v = 0.0;
    if (detail::convert_number(text.substr(0, COUNT), v)) VALUE = v;
}

bool ISNUMBER(std::string_view TEXT) {
    size_t i = 0;
    while (i < TEXT.size() && TEXT[i] == ' ') ++i;
    size_t j = i;
    while (j < TEXT.size() && TEXT[j] != ' ' && TEXT[j] != ',' && TEXT[j] != '/') ++j;
    std::string_view item = TEXT.substr(i, j - i);
    if (!item.empty() && (item[0] == '+' || item[0] == '-')) item.remove_prefix(1);
    if (item.empty()) return false;
    for (char ch : item)
        if (!(is_digit(ch) || ch == '.' || ch == 'e' || ch == 'E' || ch == 'd' || ch == 'D' || ch == '+' || ch == '-'))
            return false;
    double v = 0.0;
    return detail::convert_number(item, v);
}

// ---- time and space dependence -----------------------------------------------------------------------------

bool ISFUNCTEMPORAL(std::string_view TEXT) { return names_present(TEXT, {"t", "sr", "rand"}, "isFuncTemporal"); }

bool ISFUNCSPATIAL(std::string_view TEXT) {
    return names_present(TEXT, {"x", "y", "z", "sr", "rand"}, "isFuncSpatial");
}

// ---- simplifier --------------------------------------------------------------------------------------------------

std::string SIMPLIFY_FUNCTION(std::string_view TEXT) {
    // Preparation.
    std::string FUNCTION_STRING = core::rtrim(TEXT);
    FUNCTION_STRING = REMOVE_BLANKS(FUNCTION_STRING);
    FUNCTION_STRING = CONVERT_BRACKETS_TO_ROUND(FUNCTION_STRING);
    const int LENGTH_FN_STR = static_cast<int>(core::rtrim(FUNCTION_STRING).size());

    Components c;
    c.create(10, false);
    const ScanOutcome scanned = scan(FUNCTION_STRING, LENGTH_FN_STR, c, true, "simplify_function");
    // A text that cannot be split into components is handed back as prepared,
    // so that the compiler reports it rather than a shortened expression.
    if (scanned.unclassified || scanned.bad_number) return core::cut(FUNCTION_STRING, FN_TEXT_LENGTH);

    auto& EL_START = c.EL_START;
    auto& EL_END = c.EL_END;
    auto& EL_TYPE = c.EL_TYPE;
    auto& EL_NUM_VALS = c.EL_NUM_VALS;
    auto ch = [&](int k) { return FUNCTION_STRING[EL_START(k) - 1]; };
    auto is_op = [&](int k, char which) { return EL_TYPE(k) == T_OPERATOR && ch(k) == which; };
    auto is_plus_minus = [&](int k) { return EL_TYPE(k) == T_OPERATOR && (ch(k) == '+' || ch(k) == '-'); };
    // "**" is the power operator written with two characters: it binds and
    // groups exactly as "^".  A power operator that ends at component k (the
    // "^" itself or the second "*" of "**"), and one that starts at k.
    auto power_ends_at = [&](int k) {
        return k >= 1 && (is_op(k, '^') || (is_op(k, '*') && k >= 2 && is_op(k - 1, '*')));
    };
    auto power_starts_at = [&](int k) {
        return k <= c.count() && (is_op(k, '^') || (is_op(k, '*') && k + 1 <= c.count() && is_op(k + 1, '*')));
    };

    // Function identification: a name directly followed by "(" is a call.
    for (int I = 1; I <= c.count() - 1; ++I) {
        if (!(EL_TYPE(I) == T_NAME && EL_TYPE(I + 1) == T_OPEN)) continue;
        EL_TYPE(I) = T_FUNCTION;
        EL_TYPE(I + 1) = T_CALL_OPEN;
        int BRKT_LEVEL = 0;
        int J = EL_START(I + 1);
        while (true) {
            ++J;
            if (J >= LENGTH_FN_STR) break;
            const char b = FUNCTION_STRING[J - 1];
            if (b == '(') ++BRKT_LEVEL;
            if (b == ')') {
                if (BRKT_LEVEL < 1) break;
                --BRKT_LEVEL;
            }
        }
        const int n = c.count();
        for (int k = 1; k <= n; ++k)
            if (EL_END(k) == J && EL_TYPE(k) == T_CLOSE) EL_TYPE(k) = T_CALL_CLOSE;
    }

    int NUMCHANGES = 0;
    do {
        NUMCHANGES = 0;

        // Powers of two numbers ("^" only); not where the left number is itself
        // an exponent.
        for (int I = 2; I <= c.count() - 1; ++I) {
            if (!(EL_TYPE(I - 1) == T_NUMBER && EL_TYPE(I) == T_OPERATOR && EL_TYPE(I + 1) == T_NUMBER && ch(I) == '^'))
                continue;
            if (I > 2 && power_ends_at(I - 2)) continue;
            // Folded as the evaluator computes it; a power it refuses (0^0, a
            // negative base to a fractional exponent) is left for it to report.
            double v = EL_NUM_VALS(I + 1);
            if (detail::power(EL_NUM_VALS(I - 1), v) != nullptr || !std::isfinite(v)) continue;
            EL_NUM_VALS(I - 1) = v;
            c.close_up(I, 2);
            --I;
            ++NUMCHANGES;
        }

        // Division by a number becomes multiplication by its reciprocal.
        for (int I = 1; I <= c.count() - 1; ++I) {
            if (!(EL_TYPE(I) == T_OPERATOR && ch(I) == '/' && EL_TYPE(I + 1) == T_NUMBER)) continue;
            const double v = 1.0 / EL_NUM_VALS(I + 1);
            if (!std::isfinite(v)) continue;
            EL_NUM_VALS(I + 1) = v;
            FUNCTION_STRING[EL_START(I) - 1] = '*';
            --I;
            ++NUMCHANGES;
        }

        // Products of two numbers; not beside a power ("^" or "**").
        for (int I = 2; I <= c.count() - 1; ++I) {
            if (!(EL_TYPE(I - 1) == T_NUMBER && EL_TYPE(I) == T_OPERATOR && EL_TYPE(I + 1) == T_NUMBER && ch(I) == '*'))
                continue;
            if (I > 2 && power_ends_at(I - 2)) continue;
            if (I + 2 <= c.count() && power_starts_at(I + 2)) continue;
            const double v = EL_NUM_VALS(I - 1) * EL_NUM_VALS(I + 1);
            if (!std::isfinite(v)) continue;
            EL_NUM_VALS(I - 1) = v;
            c.close_up(I, 2);
            --I;
            ++NUMCHANGES;
        }

        // Elementary functions of a number.
        for (int I = 2; I <= c.count() - 2; ++I) {
            if (!(EL_TYPE(I - 1) == T_FUNCTION && EL_TYPE(I) == T_CALL_OPEN && EL_TYPE(I + 1) == T_NUMBER &&
                  EL_TYPE(I + 2) == T_CALL_CLOSE))
                continue;
            const std::string name = FUNCTION_STRING.substr(EL_START(I - 1) - 1, EL_END(I - 1) - EL_START(I - 1) + 1);
            const double a = EL_NUM_VALS(I + 1);
            double v = 0.0;
            bool WAS_CHANGE_MADE = true;
            if (name == "sqrt") v = std::sqrt(a);
            else if (name == "exp") v = std::exp(a);
            else if (name == "log") v = std::log(a);
            else if (name == "log10") v = std::log10(a);
            else if (name == "sin") v = std::sin(a);
            else if (name == "cos") v = std::cos(a);
            else if (name == "tan") v = std::tan(a);
            else if (name == "asin") v = std::asin(a);
            else if (name == "acos") v = std::acos(a);
            else if (name == "atan") v = std::atan(a);
            else if (name == "sinh") v = std::sinh(a);
            else if (name == "cosh") v = std::cosh(a);
            else if (name == "tanh") v = std::tanh(a);
            else if (name == "csch") v = 1.0 / std::sinh(a);
            else if (name == "sech") v = 1.0 / std::cosh(a);
            else if (name == "coth") v = 1.0 / std::tanh(a);
            else WAS_CHANGE_MADE = false;
            if (!WAS_CHANGE_MADE || !std::isfinite(v)) continue;
            EL_NUM_VALS(I - 1) = v;
            EL_TYPE(I - 1) = T_NUMBER;
            c.close_up(I, 3);
            --I;
            ++NUMCHANGES;
        }

        // Brackets around a single number or name; kept where removing them
        // would join the content to a neighbouring operand.
        for (int I = 2; I <= c.count() - 1; ++I) {
            if (!(EL_TYPE(I - 1) == T_OPEN && EL_TYPE(I + 1) == T_CLOSE &&
                  (EL_TYPE(I) == T_NUMBER || EL_TYPE(I) == T_NAME)))
                continue;
            if (I > 2) {
                const int b = EL_TYPE(I - 2);
                if (b == T_NUMBER || b == T_NAME || b == T_CLOSE || b == T_CALL_CLOSE) continue;
            }
            if (I + 2 <= c.count()) {
                const int a = EL_TYPE(I + 2);
                if (a == T_NUMBER || a == T_NAME || a == T_OPEN || a == T_FUNCTION) continue;
            }
            EL_NUM_VALS(I - 1) = EL_NUM_VALS(I);
            EL_TYPE(I - 1) = EL_TYPE(I);
            EL_START(I - 1) = EL_START(I);
            EL_END(I - 1) = EL_END(I);
            c.close_up(I, 2);
            --I;
            ++NUMCHANGES;
        }

        // Sums and differences of neighbouring numbers.
        for (int I = 2; I <= c.count() - 1; ++I) {
            if (!(EL_TYPE(I - 1) == T_NUMBER && EL_TYPE(I) == T_OPERATOR && EL_TYPE(I + 1) == T_NUMBER &&
                  (ch(I) == '+' || ch(I) == '-')))
                continue;
            const int n = c.count();
            const bool ISLEFTSAFE =
                I == 2 || EL_TYPE(I - 2) == T_OPEN || EL_TYPE(I - 2) == T_CALL_OPEN || is_plus_minus(I - 2);
            const bool ISRIGHTSAFE =
                I + 1 == n || EL_TYPE(I + 2) == T_CLOSE || EL_TYPE(I + 2) == T_CALL_CLOSE || is_plus_minus(I + 2);
            if (!ISLEFTSAFE || !ISRIGHTSAFE) continue;
            const bool sign_before = I > 2 && is_plus_minus(I - 2);
            char before = sign_before ? ch(I - 2) : ' ';
            double left = EL_NUM_VALS(I - 1);
            if (before == '-') {
                before = '+';
                left = 0.0 - left;
            }
            double v = ch(I) == '+' ? left + EL_NUM_VALS(I + 1) : left - EL_NUM_VALS(I + 1);
            if (!std::isfinite(v)) continue;
            if (sign_before && v < 0.0) {
                before = before == '+' ? '-' : '+';
                v = 0.0 - v;
            }
            if (sign_before) FUNCTION_STRING[EL_START(I - 2) - 1] = before;
            EL_NUM_VALS(I - 1) = v;
            c.close_up(I, 2);
            --I;
            ++NUMCHANGES;
        }
    } while (NUMCHANGES != 0);

    // Rebuild.  A negative number is bracketed where a sign would not be read
    // as one: after "+", "-", "*", "/" or "^", and before a power operator.
    const int LENGTH_COMPONENT_ARRAY = c.count();
    std::string result;
    for (int I = 1; I <= LENGTH_COMPONENT_ARRAY; ++I) {
        const int t = EL_TYPE(I);
        if (t == T_NUMBER) {
            std::string piece = number_text(EL_NUM_VALS(I));
            if (EL_NUM_VALS(I) < 0.0) {
                const bool after_operator =
                    I > 1 && EL_TYPE(I - 1) == T_OPERATOR && std::string_view("+-*/^").find(ch(I - 1)) != std::string_view::npos;
                const bool before_power = I < LENGTH_COMPONENT_ARRAY && power_starts_at(I + 1);
                if (after_operator || before_power) piece = "(" + piece + ")";
            }
            result += piece;
        } else if (t == T_NAME || t == T_FUNCTION) {
            result += FUNCTION_STRING.substr(EL_START(I) - 1, EL_END(I) - EL_START(I) + 1);
        } else if ((t >= 3 && t <= 9) || t == T_CALL_OPEN || t == T_CALL_CLOSE) {
            result += ch(I);
        } else {
            core::out_line("   ERROR! Problem when reconstructing function string. Component " + std::to_string(I) +
                           " has unknown type ID " + std::to_string(t));
        }
        if (result.size() > static_cast<size_t>(FN_TEXT_LENGTH)) break;
    }
    return core::cut(result, FN_TEXT_LENGTH);
}

} // namespace math_parser
