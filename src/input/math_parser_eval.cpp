// Expression evaluators: the scalar stack machine, the element-wise array
// evaluator and the uncertainty estimate.  Every evaluating thread keeps its
// own stack storage and its own first-error text; compiled code is only read.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/random.hpp"
#include "core/text.hpp"
#include "input/extrafunc.hpp"
#include "input/math_parser.hpp"
#include "input/math_parser_internal.hpp"

namespace math_parser {

namespace {

// Upper bound on the size of phi in codes 155 and 156. The comparison there is strict, so phi
// equal to this value is refused.
constexpr double HALF_PI = 1.5707963267948966;

// Per-thread stack storage, kept from one evaluation to the next.
thread_local std::vector<double> scalar_stack;
// Stored flat: point j (counted from 0) of level k is element k * array_stack_points + j.
thread_local std::vector<double> array_stack;  // level-major: level k holds points 1..n
// The shape array_stack was last allocated for. Both numbers grow and do not shrink, so
// alternating between a long expression on few points and a short one on many soon stops
// reallocating.
thread_local long array_stack_levels = 0;
thread_local long array_stack_points = 0;
// Work rows of one value per point. The first holds the popped left operand, or the second
// argument of if(); the second holds the condition of if().
thread_local std::vector<double> array_tmp1;
thread_local std::vector<double> array_tmp2;
// Whether the last array evaluation of this thread divided by zero or met a
// pole of a function at some point.
thread_local bool array_met_pole = false;

using detail::power;

// The special functions (codes 121-131 and 137-156 apart from logn, 127):
// a is the first argument of the two-argument ones.  Returns the message of a
// failed domain test (x then keeps its value), else nullptr.  POLE is set
// where the function is infinite (its argument at a pole); the message then
// names the pole and x keeps the value named above or the routine's value.
inline const char* special_function(int code, double a, double& x, bool& POLE) {
    using namespace extrafunc;
    // On entry x is the last argument and on success it is replaced by the function value. Range
    // tests written as !(...) also refuse a NaN, because a comparison with NaN is false.
    switch (code) {
    case 121: x = F_BESJ0(x); break;
    case 122: x = F_BESJ1(x); break;
    case 123:
        if (!detail::is_whole(a)) return "besjn(n, x), n not integer";
        x = F_BESJN(a, x);
        break;
    case 124:
        // The routine is still called at the pole, so x takes whatever F_BESY0 gives there; the
        // message and POLE tell the evaluators that the value is not an ordinary one.
        if (x == 0.0) [[unlikely]] {
            POLE = true;
            x = F_BESY0(x);
            return "besy0(x), x = 0";
        }
        x = F_BESY0(x);
        break;
    case 125:
        if (x == 0.0) [[unlikely]] {
            POLE = true;
            x = F_BESY1(x);
            return "besy1(x), x = 0";
        }
        x = F_BESY1(x);
        break;
    case 126:
        if (!(detail::is_whole(a) && x > 0.0)) {
            // Two kinds of failure share this message. With a whole order, x = 0 is a pole; a
            // negative x or a fractional order is a plain domain error. So besyn(1, 0) sets POLE
            // and besyn(1, -2) does not, and in both cases x stays as it was.
            POLE = x == 0.0 && detail::is_whole(a);
            return "besyn(n, x), n not integer or x/>0";
        }
        x = F_BESYN(a, x);
        break;
    case 128: x = F_ERF(x); break;
    // The complementary error function is formed by subtraction, so for large x, where erf is
    // close to 1, few significant digits are left.
    case 129: x = 1.0 - F_ERF(x); break;
    case 130:
        if (!(x > 0.0)) {
            // The domain is x > 0, but among the refused values just the whole ones are poles: x =
            // -2 sets POLE, x = -0.5 gives the message alone.
            POLE = detail::is_whole(x);
            return "lgamma(x), x<=0";
        }
        x = F_LGAMMA(x);
        break;
    case 131:
        // Unlike lgamma above, negative arguments that are not whole are accepted here;
        // gamma(-0.5) goes on to F_GAMMA.
        if (x <= 0.0 && detail::is_whole(x)) [[unlikely]] {
            POLE = true;
            x = F_GAMMA(x);
            return "gamma(x), x = 0, -1, -2, ...";
        }
        x = F_GAMMA(x);
        break;
    // The limit at zero is given directly, since sin(0)/0 would be a NaN.
    case 137: x = (x == 0.0) ? 1.0 : std::sin(x) / x; break;
    case 138: x = F_BESI0(x); break;
    case 139: x = F_BESI1(x); break;
    case 140:
    case 141:
        if (x == 0.0) [[unlikely]] {
            POLE = true;
            x = code == 140 ? F_BESK0(x) : F_BESK1(x);
            return code == 140 ? "besk0(x), x = 0" : "besk1(x), x = 0";
        }
        x = code == 140 ? F_BESK0(x) : F_BESK1(x);
        break;
    case 142:
        // Tests 0 < x < 2 as a distance from 1. The inverse is infinite at both ends, so 0 and 2
        // are poles, while x = 3 is a domain error only.
        if (!(std::fabs(x - 1.0) < 1.0)) {
            POLE = x == 0.0 || x == 2.0;
            return "ierfc(x), 0 < x < 2";
        }
        x = F_IERFC(x);
        break;
    case 143:
        if (!detail::is_whole(a)) return "besin(n, x), n not integer";
        x = F_BESIN(a, x);
        break;
    case 144:
        if (!detail::is_whole(a)) return "beskn(n, x), n not integer";
        // The order was tested first, so a fractional order is reported as such even when x is 0
        // as well, and then no pole is set.
        if (x == 0.0) [[unlikely]] {
            POLE = true;
            x = F_BESKN(a, x);
            return "beskn(n, x), x = 0";
        }
        x = F_BESKN(a, x);
        break;
    case 145: x = F_CBRT(x); break;
    case 146: x = F_FRESC(x); break;
    case 147: x = F_FRESS(x); break;
    case 148:
    case 150:
        if (x == 0.0) [[unlikely]] {
            POLE = true;
            x = code == 148 ? F_EXPI(x) : F_COSI(x);
            return code == 148 ? "expi(x), x = 0" : "cosi(x), x = 0";
        }
        x = code == 148 ? F_EXPI(x) : F_COSI(x);
        break;
    case 149: x = F_SINI(x); break;
    case 151:
        // Arguments that are zero or negative are refused without a pole; the pole of this
        // function lies inside its domain, at x = 1, and has its own test next.
        if (!(x > 0.0)) return "logi(x), x > 0";
        if (x == 1.0) [[unlikely]] {
            POLE = true;
            x = F_LOGI(x);
            return "logi(x), x = 1";
        }
        x = F_LOGI(x);
        break;
    case 152:
        if (!(std::fabs(x) < 1.0)) {
            POLE = std::fabs(x) == 1.0;
            return "ierf(x), -1 < x < 1";
        }
        x = F_IERF(x);
        break;
    case 153:
        // No POLE here, in contrast to ellk below: the complete integral of the second kind stays
        // finite at |x| = 1, that of the first kind grows without bound.
        if (!(std::fabs(x) < 1.0)) return "elle(x), -1 < x < 1";
        x = F_ELLE(x);
        break;
    case 154:
        if (!(std::fabs(x) < 1.0)) {
            POLE = std::fabs(x) == 1.0;
            return "ellk(x), -1 < x < 1";
        }
        x = F_ELLK(x);
        break;
    case 155:
        // a is the modulus and x the angle phi, in the order in which the expression text gives
        // them.
        if (!(std::fabs(a) < 1.0 && std::fabs(x) < HALF_PI))
            return "ielle(x, phi), -1 < x < 1, -pi/2 < phi < pi/2";
        x = F_IELLE(a, x);
        break;
    case 156:
        if (!(std::fabs(a) < 1.0 && std::fabs(x) < HALF_PI))
            return "iellf(x, phi), -1 < x < 1, -pi/2 < phi < pi/2";
        x = F_IELLF(a, x);
        break;
    default: break;
    }
    return nullptr;
}

// Special-function codes that take two arguments.
inline bool two_argument_special(int code) {
    // Decides whether the evaluators take one more operand off the stack, so it must agree with
    // the entries of COMMANDCOMPS for these codes. The codes 119, 120 and 127 also take two
    // arguments but are popped by the evaluators themselves.
    return code == 123 || code == 126 || code == 143 || code == 144 || code == 155 || code == 156;
}

inline bool is_special(int code) {
    // Code 127 lies inside the first range but has its own case in both evaluators. A code added
    // to special_function must also fall into one of these ranges, or the evaluators pass over it
    // without a word.
    return (code >= 121 && code <= 131 && code != 127) || (code >= 137 && code <= 156);
}

} // namespace

// ---- scalar evaluator -----------------------------------------------------------------------------

namespace {

// The machine of one scalar evaluation: the accumulator, the stack and the
// item being run.  With MARKS, MARKED tells whether the accumulator's value
// comes from a division by zero or a pole of a function, and MARKS(k) the
// same of stack level k.
struct Machine {
    // The first item that pushes saves this 0 as level 1, so a complete expression ends with its
    // value here and one level still on the stack.
    double x = 0.0;
    // Number of the top level. Levels count from 1; element 0 of STACK is not used.
    int STACKN = 0;
    // Any code other than 14 would do; it only has to let the loop start.
    int COMMAND = 12;
    // Borrowed from scalar_stack, which must not be resized while the machine runs.
    double* STACK = nullptr;
    unsigned char* MARKS = nullptr;
    bool MARKED = false;
};

// Allocated the first time an evaluation on this thread meets a pole, so threads that meet none do
// not pay for it.
thread_local std::vector<unsigned char> scalar_marks;

// Runs items from the one after POS to the end code.  Without TRACK it runs
// the common case at full speed and returns true, with the machine just past
// the item, as soon as an item divides by zero or meets a pole; the caller
// then goes on with TRACK, which carries the marks: an operation's value is
// marked when an operand is, and if() passes on the marks of its condition
// and of the branch it takes, so that a division that if() leaves aside does
// no harm.  A value that ordinary arithmetic makes infinite (an overflow) is
// not marked.
template <bool TRACK>
[[gnu::always_inline]] inline bool run_items(const COMPILED_FUNCTION& FN, int& POS, std::span<const double> VARVALS, double* ERRVALS,
               double* TMPERRVALS, Machine& m) {
    // Number of stored items. POS counts from 1, hence the POS - 1 in the array accesses below.
    const int L = static_cast<int>(FN.NUMBERS.size());
    double* const STACK = m.STACK;
    [[maybe_unused]] unsigned char* const MARKS = m.MARKS;
    const int* const COMMANDS = FN.COMMANDS.data();
    const double* const NUMBERS = FN.NUMBERS.data();
    const int NVARS = static_cast<int>(VARVALS.size());
    // The machine is kept in local variables during the loop and written back at both exits, so
    // that a second call can continue from the same state.
    double x = m.x;
    int STACKN = m.STACKN;
    int COMMAND = m.COMMAND;
    [[maybe_unused]] bool marked = m.MARKED;
    bool pole = false;  // set by a special function at a pole

    // After the value of an item that divided by zero or met a pole: marks
    // it, or leaves the common-case loop (the only cost of the case there).
#define MET_POLE()                                \
    do {                                          \
        if constexpr (TRACK) marked = true;       \
        else goto stopped_at_pole;                \
    } while (false)

    // Saves the accumulator one level up and loads the new value. Trace of 7-2: pushing 7 stores 0
    // at level 1, pushing 2 stores 7 at level 2, then code 514 pops 7 and leaves x = 5 with one
    // level left.
    auto push = [&](double value) {
        ++STACKN;
        STACK[STACKN] = x;
        if constexpr (TRACK) {
            // The mark travels with the value it belongs to; the freshly loaded number or variable
            // starts without one.
            MARKS[STACKN] = marked;
            marked = false;
        }
        x = value;
    };
    // The operand below the accumulator; its mark joins the accumulator's.
    auto pop = [&]() -> double {
        // The missing operand counts as 0 and the run goes on, so the error text is the caller's
        // sign that the result means nothing.
        if (STACKN < 1) {
            S_SETERROR("Evaluation stack empty");
            return 0.0;
        }
        // Must be read before the level is given up on the next line.
        if constexpr (TRACK) marked = marked || MARKS[STACKN];
        return STACK[STACKN--];
    };
    auto fail = [](const char* msg) {
        // special_function returns a null pointer for success.
        if (msg != nullptr) S_SETERROR(msg);
    };

    while (COMMAND != 14) {
        // On a continued run POS still names the item that stopped the first one, so this step
        // moves past it and its operation is not done twice.
        ++POS;
        if (POS > L) break;  // code without an end item
        COMMAND = COMMANDS[POS - 1];
        const double NUMBER = NUMBERS[POS - 1];
        switch (COMMAND) {
        case 10: push(NUMBER); break;
        // In the two-operand items a is the left operand and x the right one, which matters for
        // the order comparisons, the power, the division and the subtraction.
        case 500: { const double a = pop(); x = (a != x) ? 1.0 : 0.0; break; }
        case 501:
        // Exact comparison of doubles without tolerance: 0.1+0.2==0.3 gives 0.
        case 506: { const double a = pop(); x = (a == x) ? 1.0 : 0.0; break; }
        case 502:
        case 503: { const double a = pop(); x = (a >= x) ? 1.0 : 0.0; break; }
        case 504:
        case 505: { const double a = pop(); x = (a <= x) ? 1.0 : 0.0; break; }
        case 507: { const double a = pop(); x = (a > x) ? 1.0 : 0.0; break; }
        case 508: { const double a = pop(); x = (a < x) ? 1.0 : 0.0; break; }
        case 509:
        case 510: {
            const double a = pop();
            // power leaves its result in x, which it takes by reference. Of its messages just the
            // negative power of zero counts as a pole; the others record an error without a mark.
            const char* msg = power(a, x);
            if (msg != nullptr) [[unlikely]] {
                S_SETERROR(msg);
                if (msg == detail::NEGATIVE_POWER_OF_ZERO) MET_POLE();
            }
            break;
        }
        case 511: { const double a = pop(); x = a * x; break; }
        case 512: {
            // x/0 is an infinity, 0/0 not a number.
            const double a = pop();
            // Tested before the division overwrites x. The mark is needed although the quotient is
            // infinite or NaN, because later items can make it finite again: 1/(1/0) ends as 0.
            const bool zero = x == 0.0;
            x = a / x;
            if (zero) [[unlikely]] {
                S_SETERROR("x/y, y=0");
                MET_POLE();
            }
            break;
        }
        case 513: { const double a = pop(); x = a + x; break; }
        case 514: { const double a = pop(); x = a - x; break; }
        case 100: x = std::round(x); break;
        case 101:
            if (x > 0.0) x = std::log10(x);
            else {
                S_SETERROR("log10(x), x<=0");
                // x stays 0 after log10(0), a finite number that the final test of the result
                // would let through, so the mark is what reveals the pole. A negative x is a
                // domain error without one.
                if (x == 0.0) MET_POLE();
            }
            break;
        case 102:
            // A negative x gives the message and is left unchanged; it is not a pole, so no mark
            // follows.
            if (x >= 0.0) x = std::sqrt(x);
            else S_SETERROR("sqrt(x), x<0");
            break;
        case 103:
            if (std::fabs(x) <= 1.0) x = std::acos(x);
            else S_SETERROR("acos(x), |x|>1");
            break;
        case 104:
            if (std::fabs(x) <= 1.0) x = std::asin(x);
            else S_SETERROR("asin(x), |x|>1");
            break;
        case 105: x = std::atan(x); break;
        case 106: x = std::cosh(x); break;
        case 107: x = std::sinh(x); break;
        case 108: x = std::tanh(x); break;
        case 109: x = std::trunc(x); break;
        case 110: x = std::cos(x); break;
        case 111: x = std::sin(x); break;
        case 112: x = std::tan(x); break;
        case 113: x = std::exp(x); break;
        case 114:
            if (x > 0.0) x = std::log(x);
            else {
                S_SETERROR("log(x), x<=0");
                if (x == 0.0) MET_POLE();
            }
            break;
        case 115: x = std::fabs(x); break;
        // The value at x = 0 is 1. A NaN also gives 1, since the comparison with it is false.
        case 116: x = (x == 0.0) ? 1.0 : 0.0; break;
        // Both edges belong to the hat: x = 0.5 and x = -0.5 give 1.
        case 117: x = (x < 0.0) ? 0.0 : 1.0; break;
        case 118: x = (x <= 0.5 && x >= -0.5) ? 1.0 : 0.0; break;
        case 119: { const double a = pop(); x = (x > a) ? x : a; break; }
        case 120: { const double a = pop(); x = (x < a) ? x : a; break; }
        case 127: {
            // b is the first argument, the base: logn(2, 8) pops b = 2 with x = 8 and gives 3. The
            // messages call the base x and the other argument y.
            const double b = pop();
            if (x > 0.0 && b > 0.0) {
                x = std::log(x) / std::log(b);
                // log(1) is 0, so the line above has already divided by zero.
                if (b == 1.0) [[unlikely]] {
                    S_SETERROR("logn(x, y), x = 1");
                    MET_POLE();
                }
            } else {
                S_SETERROR("logn(x, y), x/>0 or y/>0");
                // With a valid base the logarithm has its pole at 0; negative arguments or a bad
                // base are domain errors only.
                if (x == 0.0 && b > 0.0) MET_POLE();
            }
            break;
        }
        case 132: {
            x = std::sinh(x);
            if (x != 0.0) x = 1.0 / x;
            else {
                S_SETERROR("1/sinh(x), sinh(x) = 0");
                MET_POLE();
            }
            break;
        }
        // cosh is at least 1, so unlike codes 132 and 134 no test for zero is needed.
        case 133: x = 1.0 / std::cosh(x); break;
        case 134: {
            x = std::tanh(x);
            if (x != 0.0) x = 1.0 / x;
            else {
                S_SETERROR("1/tanh(x), tanh(x) = 0");
                MET_POLE();
            }
            break;
        }
        case 135: {
            // if(c, a, b): a is below the accumulator (b), c below a.
            if constexpr (TRACK) {
                // pop adds the mark of the popped level to marked, so the flag is saved and
                // cleared between the pops to keep the three marks apart. For if(0, 1/0, 7) they
                // are b clear, a set, c clear; the condition selects b and the result 7 is
                // unmarked.
                const bool b_marked = marked;
                marked = false;
                const double a = pop();
                const bool a_marked = marked;
                marked = false;
                const double c = pop();
                const bool c_marked = marked;
                if (c != 0.0) x = a;
                marked = c_marked || (c != 0.0 ? a_marked : b_marked);
            } else {
                // All three arguments have been computed by now; if() only selects. A condition
                // that is not exactly 0 takes a, and that includes a NaN.
                const double a = pop();
                const double c = pop();
                if (c != 0.0) x = a;
            }
            break;
        }
        case 136: x = std::exp(0.0 - x * x); break;
        case 157: x = x * core::uniform_random(); break;
        default:
            if (COMMAND >= 1000 && COMMAND <= 9999) {
                const int i = COMMAND - 1000;
                // Variables are numbered from 1, so i may equal NVARS. A 0 is pushed for a missing
                // value to keep the stack depth right for the items that follow.
                if (i > NVARS) {
                    S_SETERROR("Variable value missing");
                    push(0.0);
                } else if (ERRVALS != nullptr) {
                    // NUMBER is the variable's half-width and ERRVALS holds the scale: 0.5 times
                    // 0.1 shifts by 0.05. The product goes to a separate array because a variable
                    // may be read twice; written back to ERRVALS, the second read in x*x would
                    // scale the already scaled value.
                    TMPERRVALS[i - 1] = ERRVALS[i - 1] * NUMBER;
                    push(VARVALS[i - 1] + TMPERRVALS[i - 1]);
                } else {
                    push(VARVALS[i - 1]);
                }
            } else if (is_special(COMMAND)) {
                // The first argument lies below the accumulator; functions of one argument must
                // leave that level alone, as it belongs to an outer operation.
                const double a = two_argument_special(COMMAND) ? pop() : 0.0;
                fail(special_function(COMMAND, a, x, pole));
                if (pole) [[unlikely]] {
                    // special_function does not clear the flag on success, so a flag left set
                    // would mark the next special function too.
                    pole = false;
                    MET_POLE();
                }
            }
            break;
        }
    }
#undef MET_POLE
    m.x = x;
    m.STACKN = STACKN;
    m.COMMAND = COMMAND;
    // Without TRACK the field is left untouched; the caller sets it before the second run.
    if constexpr (TRACK) m.MARKED = marked;
    return false;
[[maybe_unused]] stopped_at_pole:
    m.x = x;
    // Together with x and POS, which is a reference and already names the stopping item, this is
    // the full state needed to continue.
    m.STACKN = STACKN;
    m.COMMAND = COMMAND;
    return true;
}

} // namespace

// Runs the fast loop first and, if that stops at a pole, finishes the remaining items with marks.
// POS must be 0 to evaluate from the beginning. ERRORTEXT is not reset here, so an error from an
// earlier run stays until an entry point sets it to "OK".
void S_EVALUATE_REAL(const COMPILED_FUNCTION& FN, int& POS, std::span<const double> VARVALS,
                     double& RESULT, double* ERRVALS) {
    const int L = static_cast<int>(FN.NUMBERS.size());
    // An item pushes at most one level, so levels 1..L are enough; element 0 makes it L + 1. Old
    // contents do not matter, since a level is written before it is read.
    if (static_cast<int>(scalar_stack.size()) < L + 1) scalar_stack.assign(static_cast<size_t>(L) + 1, 0.0);
    const int NVARS = static_cast<int>(VARVALS.size());

    // The perturbations applied, handed back through ERRVALS at the end.
    thread_local std::vector<double> TMPERRVALS;
    // Starts as a copy, so a variable that the code does not read hands its scale back unchanged.
    if (ERRVALS != nullptr) TMPERRVALS.assign(ERRVALS, ERRVALS + NVARS);

    Machine m;
    m.STACK = scalar_stack.data();
    bool met_pole = run_items<false>(FN, POS, VARVALS, ERRVALS, TMPERRVALS.data(), m);
    if (met_pole) [[unlikely]] {
        // The rest with marks; the values already on the stack carry none.
        if (static_cast<int>(scalar_marks.size()) < L + 1) scalar_marks.assign(static_cast<size_t>(L) + 1, 0);
        m.MARKS = scalar_marks.data();
        // Clears the levels in use, which may hold marks of an earlier evaluation; higher levels
        // are set by push before they are read.
        std::fill(m.MARKS, m.MARKS + m.STACKN + 1, 0);
        // The accumulator holds the value of the very item that stopped the fast loop.
        m.MARKED = true;
        run_items<true>(FN, POS, VARVALS, ERRVALS, TMPERRVALS.data(), m);
        // The final mark replaces the mere fact that a pole was met. For if(0, 1/0, 7) the fast
        // loop stops at the division, the second run ends unmarked, and nothing is noted.
        met_pole = m.MARKED;
    }
    // One level is the normal rest, the initial 0 saved by the first push. Two or more mean that
    // operands were left without an operator.
    if (m.STACKN >= 2) S_SETERROR("Evaluation stack not empty");
    RESULT = m.x;
    // A value that is not finite, or that comes from a division by zero or a
    // pole, is noted (uncertainty estimates aside); the test is the only
    // cost of finite values.
    if ((!std::isfinite(m.x) || met_pole) && ERRVALS == nullptr) [[unlikely]]
        detail::note_non_finite(FN, VARVALS, met_pole && std::isfinite(m.x));
    // The caller gets the shifts actually used, scale times half-width, in place of the scales it
    // passed in.
    if (ERRVALS != nullptr) std::copy(TMPERRVALS.begin(), TMPERRVALS.end(), ERRVALS);
}

// ---- array evaluator ---------------------------------------------------------------------------------

void S_EVALUATEFN_ARRAY(int HANDLE, const core::Array<double, 2>& VARVALS, core::Array<double, 1>& NUMBER,
                        std::string* ERROR_TEXT, int ERROR_LENGTH) {
    // S_SETERROR keeps a message only while the text is "OK", so without this reset an error of an
    // earlier call would hide those of this one.
    ERRORTEXT = "OK";
    S_FIRSTRUN();
    // The caller must have given NUMBER its size; that size is the number of points evaluated. The
    // zeros are what it gets back for a bad handle.
    NUMBER.fill(0.0);
    if (ERROR_TEXT != nullptr) ERROR_TEXT->clear();
    // The range is tested before the slot is read. A slot inside the range without allocated code
    // is a free one.
    if (HANDLE < 1 || HANDLE > CACHEDFUNCS.size() || !CACHEDFUNCS(HANDLE).NUMBERS.is_allocated()) {
        S_SETERROR("Function does not exist");
    } else {
        int POS = 0;
        const COMPILED_FUNCTION& FN = CACHEDFUNCS(HANDLE);
        S_EVALUATE_ARRAY(FN, POS, VARVALS, NUMBER);
        const long nvars = VARVALS.is_allocated() ? VARVALS.extent(1) : 0;
        const long npoints = VARVALS.is_allocated() ? VARVALS.extent(2) : 0;
        const double* values = NUMBER.data();
        // The variables of one point lie next to each other in memory, so a point can be passed as
        // a span without copying. Past the last point with values the span is empty, which can
        // happen for a function that reads no variables.
        auto point = [&](long j) {
            return j < npoints ? std::span<const double>(VARVALS.data() + j * nvars, static_cast<size_t>(nvars))
                               : std::span<const double>();
        };
        bool noted = false;
        // Stops at the first bad point, as one note is enough for the report.
        for (long j = 0; j < NUMBER.size() && !noted; ++j) {
            if (std::isfinite(values[j])) continue;
            detail::note_non_finite(FN, point(j));
            noted = true;
        }
        // A division by zero or a pole somewhere: the scalar evaluator, which
        // follows it through if(), tells whether a point's value comes from
        // it (and notes the first such point).
        if (array_met_pole && !noted) [[unlikely]] {
            // The scalar runs share ERRORTEXT with this call; saving it keeps the error of the
            // array run as the one returned.
            const std::string error = ERRORTEXT;
            for (long j = 0; j < std::min(NUMBER.size(), npoints); ++j) {
                double r = 0.0;
                int at = 0;
                S_EVALUATE_REAL(FN, at, point(j), r);
                // S_EVALUATE_REAL makes the note itself, so the test of the shared flag ends the
                // search. It also ends at once when a note was already there before.
                if (NON_FINITE_SEEN()) break;
            }
            ERRORTEXT = error;
        }
    }
    // A negative length counts as 0 and gives an empty text.
    if (ERROR_TEXT != nullptr) *ERROR_TEXT = core::cut(ERRORTEXT, static_cast<size_t>(std::max(ERROR_LENGTH, 0)));
}

void S_EVALUATE_ARRAY(const COMPILED_FUNCTION& FN, int& POS, const core::Array<double, 2>& VARVALS,
                      core::Array<double, 1>& RESULT, double* ERRVALS) {
    // Each item is carried out for all n points before the next one starts. The storage of RESULT
    // serves as the accumulator row, so RESULT must have its size beforehand. When several items
    // fail, the error kept is that of the earliest item, not of the earliest point.
    const long n = RESULT.size();
    const long L = FN.NUMBERS.size();
    const long NVARS = VARVALS.is_allocated() ? VARVALS.extent(1) : 0;
    const long NPOINTS = VARVALS.is_allocated() ? VARVALS.extent(2) : 0;
    if (array_stack_levels < L + 1 || array_stack_points < n) {
        // Taking the larger of old and new keeps the other dimension from shrinking when only one
        // has to grow.
        array_stack_levels = std::max(array_stack_levels, L + 1);
        array_stack_points = std::max(array_stack_points, n);
        array_stack.assign(static_cast<size_t>(array_stack_levels * array_stack_points), 0.0);
    }
    if (static_cast<long>(array_tmp1.size()) < n) {
        array_tmp1.assign(static_cast<size_t>(n), 0.0);
        array_tmp2.assign(static_cast<size_t>(n), 0.0);
    }
    // The distance between levels is the allocated number of points, which may exceed n; using n
    // would not match a stack grown by a larger call.
    const long ld = array_stack_points;
    double* const STACK = array_stack.data();
    double* const T1 = array_tmp1.data();
    double* const T2 = array_tmp2.data();
    double* const X = RESULT.data();
    const int* const COMMANDS = FN.COMMANDS.data();
    const double* const NUMBERS = FN.NUMBERS.data();

    thread_local std::vector<double> TMPERRVALS;
    if (ERRVALS != nullptr) TMPERRVALS.assign(ERRVALS, ERRVALS + NVARS);

    for (long j = 0; j < n; ++j) X[j] = 0.0;
    // Describes one evaluation; S_EVALUATEFN_ARRAY reads it right after this function returns.
    array_met_pole = false;
    int STACKN = 0;
    int COMMAND = 12;

    auto level = [&](int k) { return STACK + static_cast<long>(k) * ld; };
    auto push = [&]() {
        ++STACKN;
        std::copy(X, X + n, level(STACKN));
    };
    // Takes the top level into the work row; a missing operand counts as 0.
    auto pop_into = [&](double* row) {
        if (STACKN < 1) {
            S_SETERROR("Evaluation stack empty");
            std::fill(row, row + n, 0.0);
            return;
        }
        std::copy(level(STACKN), level(STACKN) + n, row);
        --STACKN;
    };
    // Applies f at every point.
    auto each = [&](auto&& f) {
        // One-argument functions are called with T1 too and ignore it, so its old contents do no
        // harm there.
        for (long j = 0; j < n; ++j) f(X[j], T1[j]);
    };

    while (COMMAND != 14) {
        ++POS;
        if (POS > L) break;
        COMMAND = COMMANDS[POS - 1];
        const double NUMBER = NUMBERS[POS - 1];
        if (COMMAND == 10) {
            push();
            for (long j = 0; j < n; ++j) X[j] = NUMBER;
            continue;
        }
        if (COMMAND >= 1000 && COMMAND <= 9999) {
            const int i = COMMAND - 1000;
            // Done before the test for a missing value, so the depth is the same whether or not
            // the variable exists.
            push();
            // A result with more points than VARVALS counts as missing too; otherwise the copy
            // below would read past the end of the array.
            if (i > NVARS || n > NPOINTS) {
                S_SETERROR("Variable value missing");
                for (long j = 0; j < n; ++j) X[j] = 0.0;
                continue;
            }
            const double* v = VARVALS.data();
            double shift = 0.0;
            if (ERRVALS != nullptr) {
                // One shift serves all points, as the half-width belongs to the variable and not
                // to the point.
                TMPERRVALS[i - 1] = ERRVALS[i - 1] * NUMBER;
                shift = TMPERRVALS[i - 1];
            }
            // Variables run fastest: with NVARS = 3, variable 2 at j = 4 is element 4 * 3 + 1 =
            // 13.
            for (long j = 0; j < n; ++j) X[j] = v[j * NVARS + (i - 1)];
            if (ERRVALS != nullptr)
                for (long j = 0; j < n; ++j) X[j] = X[j] + shift;
            continue;
        }
        // These items find their left operand in T1 when the switch starts. if() is not among them
        // because it pops two rows in its own case; a new two-argument code must be added here or
        // it would work on stale values.
        const bool binary = (COMMAND >= 500 && COMMAND <= 514) || COMMAND == 119 || COMMAND == 120 ||
                            COMMAND == 127 || two_argument_special(COMMAND);
        if (binary) pop_into(T1);
        switch (COMMAND) {
        case 500: each([](double& x, double a) { x = (a != x) ? 1.0 : 0.0; }); break;
        case 501:
        case 506: each([](double& x, double a) { x = (a == x) ? 1.0 : 0.0; }); break;
        case 502:
        case 503: each([](double& x, double a) { x = (a >= x) ? 1.0 : 0.0; }); break;
        case 504:
        case 505: each([](double& x, double a) { x = (a <= x) ? 1.0 : 0.0; }); break;
        case 507: each([](double& x, double a) { x = (a > x) ? 1.0 : 0.0; }); break;
        case 508: each([](double& x, double a) { x = (a < x) ? 1.0 : 0.0; }); break;
        case 509:
        case 510: {
            const char* msg = nullptr;
            for (long j = 0; j < n; ++j) {
                const char* m = power(T1[j], X[j]);
                if (m == detail::NEGATIVE_POWER_OF_ZERO) array_met_pole = true;
                // Keeps the message of the first failing point; the loop goes on, since the
                // remaining points still need their values.
                if (msg == nullptr) msg = m;
            }
            if (msg != nullptr) S_SETERROR(msg);
            break;
        }
        case 511: each([](double& x, double a) { x = a * x; }); break;
        case 512: {
            bool zero = false;
            for (long j = 0; j < n; ++j) {
                // The divisor has to be tested before the next line overwrites it with the
                // quotient.
                zero |= X[j] == 0.0;
                X[j] = T1[j] / X[j];
            }
            if (zero) {
                S_SETERROR("x/y, y=0");
                array_met_pole = true;
            }
            break;
        }
        case 513: each([](double& x, double a) { x = a + x; }); break;
        case 514: each([](double& x, double a) { x = a - x; }); break;
        case 100: each([](double& x, double) { x = std::round(x); }); break;
        case 101: {
            bool failed = false;
            for (long j = 0; j < n; ++j) {
                if (X[j] > 0.0) X[j] = std::log10(X[j]);
                else if (X[j] <= 0.0) {
                    failed = true;
                    if (X[j] == 0.0) array_met_pole = true;
                }
            }
            if (failed) S_SETERROR("log10(x), x<=0");
            break;
        }
        case 102: {
            bool failed = false;
            for (long j = 0; j < n; ++j) {
                if (X[j] >= 0.0) X[j] = std::sqrt(X[j]);
                else if (X[j] < 0.0) failed = true;
            }
            if (failed) S_SETERROR("sqrt(x), x<0");
            break;
        }
        case 103:
        case 104: {
            bool failed = false;
            for (long j = 0; j < n; ++j) {
                if (std::fabs(X[j]) <= 1.0) X[j] = COMMAND == 103 ? std::acos(X[j]) : std::asin(X[j]);
                else if (std::fabs(X[j]) > 1.0) failed = true;
            }
            if (failed) S_SETERROR(COMMAND == 103 ? "acos(x), |x|>1" : "asin(x), |x|>1");
            break;
        }
        case 105: each([](double& x, double) { x = std::atan(x); }); break;
        case 106: each([](double& x, double) { x = std::cosh(x); }); break;
        case 107: each([](double& x, double) { x = std::sinh(x); }); break;
        case 108: each([](double& x, double) { x = std::tanh(x); }); break;
        case 109: each([](double& x, double) { x = std::trunc(x); }); break;
        case 110: each([](double& x, double) { x = std::cos(x); }); break;
        case 111: each([](double& x, double) { x = std::sin(x); }); break;
        case 112: each([](double& x, double) { x = std::tan(x); }); break;
        case 113: each([](double& x, double) { x = std::exp(x); }); break;
        case 114: {
            bool failed = false;
            for (long j = 0; j < n; ++j) {
                if (X[j] > 0.0) X[j] = std::log(X[j]);
                else if (X[j] <= 0.0) {
                    failed = true;
                    if (X[j] == 0.0) array_met_pole = true;
                }
            }
            if (failed) S_SETERROR("log(x), x<=0");
            break;
        }
        case 115: each([](double& x, double) { x = std::fabs(x); }); break;
        case 116: each([](double& x, double) { x = (x == 0.0) ? 1.0 : 0.0; }); break;
        case 117: each([](double& x, double) { x = (x < 0.0) ? 0.0 : 1.0; }); break;
        case 118: each([](double& x, double) { x = (x <= 0.5 && x >= -0.5) ? 1.0 : 0.0; }); break;
        case 119: each([](double& x, double a) { x = (x > a) ? x : a; }); break;
        case 120: each([](double& x, double a) { x = (x < a) ? x : a; }); break;
        case 127: {
            const char* msg = nullptr;
            for (long j = 0; j < n; ++j) {
                // As in the scalar version, the popped operand is the base.
                const double b = T1[j];
                if (X[j] > 0.0 && b > 0.0) {
                    if (b == 1.0) {
                        array_met_pole = true;
                        if (msg == nullptr) msg = "logn(x, y), x = 1";
                    }
                    X[j] = std::log(X[j]) / std::log(b);
                } else {
                    if (X[j] == 0.0 && b > 0.0) array_met_pole = true;
                    if (msg == nullptr) msg = "logn(x, y), x/>0 or y/>0";
                }
            }
            if (msg != nullptr) S_SETERROR(msg);
            break;
        }
        case 132:
        case 134: {
            bool zero = false;
            for (long j = 0; j < n; ++j) {
                X[j] = COMMAND == 132 ? std::sinh(X[j]) : std::tanh(X[j]);
                if (X[j] == 0.0) zero = true;
            }
            if (zero) {
                S_SETERROR(COMMAND == 132 ? "1/sinh(x), sinh(x) = 0" : "1/tanh(x), tanh(x) = 0");
                array_met_pole = true;
            } else
                for (long j = 0; j < n; ++j) X[j] = 1.0 / X[j];
            break;
        }
        case 133: each([](double& x, double) { x = 1.0 / std::cosh(x); }); break;
        case 135: {
            // The accumulator is the third argument, so the second comes off the stack first and
            // the condition after it.
            pop_into(T1);
            pop_into(T2);
            for (long j = 0; j < n; ++j)
                if (T2[j] != 0.0) X[j] = T1[j];
            break;
        }
        case 136: each([](double& x, double) { x = std::exp(0.0 - x * x); }); break;
        case 157: {
            // One draw per point, in the order of the points, so the points get different random
            // factors.
            for (long j = 0; j < n; ++j) T1[j] = core::uniform_random();
            for (long j = 0; j < n; ++j) X[j] = X[j] * T1[j];
            break;
        }
        default:
            if (is_special(COMMAND)) {
                const char* msg = nullptr;
                bool pole = false;
                for (long j = 0; j < n; ++j) {
                    // T1 is passed just for the two-argument functions; for the others it may hold
                    // the operand of an earlier item.
                    const char* m = special_function(COMMAND, binary ? T1[j] : 0.0, X[j], pole);
                    if (msg == nullptr) msg = m;
                }
                if (pole) array_met_pole = true;
                if (msg != nullptr) S_SETERROR(msg);
            }
            break;
        }
    }
    if (STACKN >= 2) S_SETERROR("Evaluation stack not empty");
    if (ERRVALS != nullptr) std::copy(TMPERRVALS.begin(), TMPERRVALS.end(), ERRVALS);
}

// ---- uncertainty -------------------------------------------------------------------------------------------

void S_ERRPRECISION(double& VALUE) {
    // Zero has no leading digit and its logarithm is infinite. VALUE must not be negative; the
    // callers pass sums of absolute values.
    if (VALUE == 0.0) return;
    const int e = static_cast<int>(std::floor(std::log10(VALUE)));
    double TMP1 = detail::int_power(10.0, e);
    double TMP2 = std::round(VALUE / TMP1);
    // One significant digit is kept unless it is a 1. For 0.0234, e is -2 and TMP2 is 2, giving
    // 0.02.
    if (TMP2 > 1.0) {
        VALUE = TMP2 * TMP1;
        return;
    }
    // A leading 1 gets a second digit, as one digit alone would be too coarse: 0.0143 becomes 14
    // times 0.001, that is 0.014.
    TMP1 = std::pow(10.0, static_cast<double>(e - 1));
    TMP2 = std::round(VALUE / TMP1);
    VALUE = TMP2 * TMP1;
}

void S_VARIABLEERR(const COMPILED_FUNCTION& FN, double& CONTRIBUTION, std::span<const double> VARVALS,
                   double SCALE, int INDEX) {
    CONTRIBUTION = 0.0;
    // After the first error the remaining contributions are 0, which saves their evaluations. The
    // second test protects the write to ERRVALS below.
    if (ERRORTEXT != "OK" || VARVALS.empty()) return;
    std::vector<double> ERRVALS(VARVALS.size(), 0.0);
    // Only variable INDEX, counted from 1, is shifted; a scale of 0 leaves the others at their
    // values.
    ERRVALS[INDEX - 1] = SCALE;
    double NUMPLUS = 0.0, NUMMINUS = 0.0;
    int POS = 0;
    S_EVALUATE_REAL(FN, POS, VARVALS, NUMPLUS, ERRVALS.data());
    // Now the shift that was applied, not the scale. It has to be read before the array is
    // refilled for the run in the other direction.
    const double RANGEPLUS = ERRVALS[INDEX - 1];
    std::fill(ERRVALS.begin(), ERRVALS.end(), 0.0);
    ERRVALS[INDEX - 1] = 0.0 - SCALE;
    POS = 0;
    S_EVALUATE_REAL(FN, POS, VARVALS, NUMMINUS, ERRVALS.data());
    const double RANGEMINUS = ERRVALS[INDEX - 1];
    // A variable without an error half-width has shifts of 0 and contributes nothing; the test
    // also prevents the division by them. For x^2 at x = 1 with half-width 0.1 the two values are
    // 1.21 and 0.81 and the result is -0.2. The sign carries no meaning, as the caller takes the
    // absolute value.
    if (RANGEPLUS != 0.0 && RANGEMINUS != 0.0)
        CONTRIBUTION = ((0.5 * (NUMPLUS * (RANGEMINUS * RANGEMINUS) - NUMMINUS * (RANGEPLUS * RANGEPLUS))) /
                        RANGEPLUS) /
                       RANGEMINUS;
}

void S_EVALUATEERR(int HANDLE, std::span<const double> VARVALS, double& UNCERTAINTY, std::string* ERROR_TEXT,
                   int ERROR_LENGTH) {
    ERRORTEXT = "OK";
    S_FIRSTRUN();
    UNCERTAINTY = 0.0;
    if (ERROR_TEXT != nullptr) ERROR_TEXT->clear();
    double HALFNUMBER = 0.0;
    if (HANDLE < 1 || HANDLE > CACHEDFUNCS.size() || !CACHEDFUNCS(HANDLE).NUMBERS.is_allocated()) {
        S_SETERROR("Function does not exist");
    } else {
        const COMPILED_FUNCTION& FN = CACHEDFUNCS(HANDLE);
        const int n = static_cast<int>(VARVALS.size());
        std::vector<double> ERRVALS(static_cast<size_t>(n), 0.0);
        double NUM = 0.0;
        int POS = 0;
        // Run with zero shifts, so that an error at the point itself is caught first;
        // S_VARIABLEERR then returns 0 for every variable.
        S_EVALUATE_REAL(FN, POS, VARVALS, NUM, ERRVALS.data());
        for (int I = 1; I <= n; ++I) {
            double TMP = 0.0;
            // Contributions are added as absolute values, a worst case in which the errors of the
            // variables do not cancel. The second call repeats the estimate with half the shift.
            S_VARIABLEERR(FN, TMP, VARVALS, 1.0, I);
            UNCERTAINTY = UNCERTAINTY + std::fabs(TMP);
            S_VARIABLEERR(FN, TMP, VARVALS, 0.5, I);
            HALFNUMBER = HALFNUMBER + std::fabs(TMP);
        }
        // For a function that is nearly linear over the half-width, half the shift gives half the
        // error, so the doubled sum should match UNCERTAINTY.
        HALFNUMBER = HALFNUMBER + HALFNUMBER;
        S_ERRPRECISION(UNCERTAINTY);
        S_ERRPRECISION(HALFNUMBER);
        // The exact comparison works because both numbers were rounded to one or two digits first.
        // For x^3 at x = 0 with half-width 0.1 they are 0.001 and 0.00025, so the estimate is
        // reported as not stable; UNCERTAINTY is still returned.
        if (!(HALFNUMBER == UNCERTAINTY)) S_SETERROR("Error value not stable");
    }
    if (ERROR_TEXT != nullptr) *ERROR_TEXT = core::cut(ERRORTEXT, static_cast<size_t>(std::max(ERROR_LENGTH, 0)));
}

} // namespace math_parser
