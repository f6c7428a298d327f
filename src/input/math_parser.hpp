// Text expressions (module MATH_PARSER): compilation of an expression text
// against a list of variable names into postfix code kept in a cache of
// compiled functions, evaluation of that code by handle (scalar, element-wise
// and with uncertainty estimates), and the analysis of expression strings
// before compilation (simplification by constant folding, bracket and blank
// normalisation, the test whether an expression depends on time or space).
//
// Threads: compilation, destruction, simplification and the string tests run
// on the command thread only.  Evaluation may run on any number of threads at
// once: each thread has its own evaluation stack and its own first-error text;
// compiled code and the module tables are only read while evaluating.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/array.hpp"

namespace math_parser {

// Expression texts and error texts hold at most this many characters.
constexpr int FN_TEXT_LENGTH = 10023;

// ---- compiled function and first-error text --------------------------------

// Postfix code: item k is (COMMANDS(k), NUMBERS(k)).  Item codes: 10 number,
// 1000 + i variable i of the creation's variable list, 100..157 built-in
// functions, 500..514 operators, 14 end (the fill value after the last item).
// NUMBERS holds a number's value, a variable's error half-width, else 0.
struct COMPILED_FUNCTION {
    core::Array<double, 1> NUMBERS;
    core::Array<int, 1> COMMANDS;
    std::string TEXT;           // the text it was compiled from (for messages)
    std::string VARIABLE_LIST;  // the variable list of its creation
};

// The first error of the current create or evaluate call of this thread;
// "OK" while there is none.
extern thread_local std::string ERRORTEXT;

// Keeps the message (without trailing blanks, cut to FN_TEXT_LENGTH) when
// ERRORTEXT is "OK" and the message is not blank; otherwise does nothing.
void S_SETERROR(std::string_view MESSAGE);

// ---- cache and entry points -------------------------------------------------

// True until the cache has been created (set true again only to start over
// from an empty cache, with no evaluation running).
extern std::atomic<bool> FIRSTRUN;
extern core::Array<COMPILED_FUNCTION, 1> CACHEDFUNCS;  // slots 1..capacity

// Creates the cache (10 free slots) on the first call.  Safe from any
// thread, also when the first calls come from several threads at once: the
// cache is created once, and no caller goes on before it exists.
void S_FIRSTRUN();

// Compiles FUNCTION_TEXT against the blank-separated VARIABLE_LIST into the
// lowest free slot of the cache and returns its handle (0 only when the
// variable list is invalid).  When ERROR_TEXT is given it receives the first
// error, cut to ERROR_LENGTH characters, and a wrong text prints the parser
// error box.
void S_CREATEFN(std::string_view FUNCTION_TEXT, std::string_view VARIABLE_LIST, int& HANDLE,
                std::string* ERROR_TEXT = nullptr, int ERROR_LENGTH = 255);

// Evaluates a compiled function; VARVALS[i-1] is the value of the i-th name of
// the variable list given at creation.  ERROR_TEXT receives "OK" or the first
// error of the evaluation, cut to ERROR_LENGTH characters.  Prints nothing.
void S_EVALUATEFN_REAL(int HANDLE, std::span<const double> VARVALS, double& RESULT,
                       std::string* ERROR_TEXT = nullptr, int ERROR_LENGTH = 255);

// Frees the slot of a compiled function.
void S_DESTROYFN(int HANDLE);
// The text function HANDLE was compiled from, blanks around it removed
// ("" for a handle that names no function).
std::string FUNCTION_TEXT(int HANDLE);

// ---- values that are not finite -----------------------------------------------
// An evaluation (S_EVALUATEFN_REAL, S_EVALUATEFN_ARRAY, and S_EVALUATE_REAL
// without error half-widths) whose value is not a finite number is noted: a
// division by zero gives one (x/0 is an infinity, 0/0 not a number), and so
// does an overflow.  So is one whose value comes from a division by zero or
// a pole of a function (expi(0), ierf(1), ...) anywhere in it, also where the
// rest makes it finite (step(1/0), 1/expi(0)); a division in the branch that
// if() does not take does no harm, and neither does an overflow that the
// rest makes finite (1/(1+exp(1000))).  The user of a batch of evaluations (a command's function
// over the mesh, the boundary values of a step) clears the note before the
// batch and looks at it once after it, so that the evaluations themselves do
// no more than test their results.  Evaluations may note from any number of
// threads at once; the first note after a clear is kept.
void CLEAR_NON_FINITE();
// True when an evaluation noted a value that is not finite since the last
// clear.  One atomic load.
bool NON_FINITE_SEEN();
// The first noted value, for a message: the function's text in quotes, that
// its value is not a finite number (or, for a finite value, that it divides
// by zero or meets a pole of a function), the values of the variables it
// reads and the evaluation's first error, e.g. "1/(y-y)" gives a value that
// is not a finite number at t = 0.5, y = 0.25 (division by zero).  Empty when nothing was
// noted.  Call once the batch is over, before the function is freed.
std::string NON_FINITE_REPORT();
// An evaluator's error text as a message shows it: the terse text of a
// division by zero in words, every other text as it is.
std::string readable_error(std::string_view ERROR_TEXT);
// A count that changes whenever a function is compiled or freed or the cache
// is set up anew: while it stays, a handle names the same code.
std::uint64_t FUNCTION_GENERATION();
// True when the value of function HANDLE follows from the values of its
// variables alone (no random numbers are drawn), with bit i-1 of READ set for
// each variable i that its code reads; false for a handle that names no
// function and for code that reads a variable past the 64th.
bool F_READS_ONLY_VARIABLES(int HANDLE, std::uint64_t& READ);

// Element-wise evaluation: VARVALS(i, j) is variable i at point j; RESULT has
// one element per point.
void S_EVALUATEFN_ARRAY(int HANDLE, const core::Array<double, 2>& VARVALS,
                        core::Array<double, 1>& NUMBER, std::string* ERROR_TEXT = nullptr,
                        int ERROR_LENGTH = 255);

// Uncertainty of a compiled function's value at one point from the error
// half-widths of its variables (the x[0.1] suffixes of the variable list).
void S_EVALUATEERR(int HANDLE, std::span<const double> VARVALS, double& UNCERTAINTY,
                   std::string* ERROR_TEXT = nullptr, int ERROR_LENGTH = 255);

// ---- variable-name lists and text cleaning -----------------------------------

// The variable tables of the function being compiled (present only during
// one S_CREATEFN call).
extern core::Array<std::string, 1> VARIABLES;
extern core::Array<int, 1> LENVARIABLES;
extern core::Array<double, 1> VARERRORS;
extern int NUMVARIABLES;

// Left-justified, blanks removed, A-Z lower-cased.
std::string F_CLEAN(std::string_view TEXT);
int F_NUMBERVARS(std::string_view LIST);
void S_ALLOCATEVARIABLES(std::string_view LIST);
void S_READVARERROR(std::string_view ERRORSTRING, double& HALF_WIDTH);
void S_DEALLOCATEVARIABLES();

// ---- lexer tables -----------------------------------------------------------

// Operators, indexed by code - 500.
constexpr std::array<std::string_view, 15> OPERATORS = {
    "!=", "==", ">=", "=>", "<=", "=<", "=", ">", "<", "**", "^", "*", "/", "+", "-"};
constexpr std::array<int, 15> OPERATORSLEN = {2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1};
constexpr std::array<int, 15> OPERATORSORDER = {10,   10,    10,   10,   10,  10,  10, 10,
                                                10,   10000, 10000, 1000, 1000, 100, 100};

// Built-in functions (name with its opening bracket), indexed by code - 100.
constexpr std::array<std::string_view, 58> EXPRESSIONS = {
    "anint(", "log10(", "sqrt(",  "acos(",  "asin(",  "atan(", "cosh(",  "sinh(",  "tanh(",
    "aint(",  "cos(",   "sin(",   "tan(",   "exp(",   "log(",  "abs(",   "delta(", "step(",
    "hat(",   "max(",   "min(",   "besj0(", "besj1(", "besjn(", "besy0(", "besy1(", "besyn(",
    "logn(",  "erf(",   "erfc(",  "lgamma(", "gamma(", "csch(", "sech(",  "coth(",  "if(",
    "gauss(", "sinc(",  "besi0(", "besi1(", "besk0(", "besk1(", "ierfc(", "besin(", "beskn(",
    "cbrt(",  "fresc(", "fress(", "expi(",  "sini(",  "cosi(", "logi(",  "ierf(",  "elle(",
    "ellk(",  "ielle(", "iellf(", "rand("};
constexpr std::array<int, 58> EXPRESSIONSLEN = [] {
    std::array<int, 58> r{};
    for (size_t k = 0; k < EXPRESSIONS.size(); ++k) r[k] = static_cast<int>(EXPRESSIONS[k].size());
    return r;
}();
constexpr std::array<int, 58> COMMANDCOMPS = [] {
    std::array<int, 58> r{};
    for (auto& c : r) c = 1;
    for (int code : {119, 120, 123, 126, 127, 143, 144, 155, 156}) r[code - 100] = 2;
    r[135 - 100] = 3;
    return r;
}();

// The codes after which a "+" or "-" is a sign (the comma and the comparisons).
constexpr std::array<int, 10> UNARYAFTERCODES = {13, 500, 501, 502, 503, 504, 505, 506, 507, 508};

// ---- lexer and parser ---------------------------------------------------------
// FUNC is the unread rest of the text being compiled (its size is LENFUNC);
// a reader consumes its token by advancing FUNC.  A token is COMMAND (code),
// NUMBER (value or error half-width) and ORDER (precedence weight).

void S_GETNEXTATOM(std::string_view& FUNC, int& COMMAND, double& NUMBER, int& ORDER);
void S_PEEKNEXTATOM(std::string_view FUNC, int& COMMAND, double& NUMBER, int& ORDER);
void S_READNUMBER(std::string_view& FUNC, int& COMMAND, double& NUMBER);
void S_READTEXT(std::string_view& FUNC, int& COMMAND, double& NUMBER);
void S_READOPERATOR(std::string_view& FUNC, int& COMMAND, int& ORDER);
void S_READCOMMA(std::string_view& FUNC, int& COMMAND, int& ORDER);
// TMPFUNC receives the text between the opening bracket at the front of FUNC
// and its partner; the whole group is consumed.
void S_READBRACKET(std::string_view& FUNC, std::string_view& TMPFUNC);

void S_PARSEFN(std::string_view& FUNC, COMPILED_FUNCTION& FN, int& NITEMS, int& COMPONENTS);
void S_PARSEATOM(std::string_view& FUNC, COMPILED_FUNCTION& FN, int& NITEMS, int COMMAND,
                 double NUMBER, int ORDER, int& COMPONENTS);
void S_PARSEBLOCK(int COMMAND, std::string_view& FUNC, COMPILED_FUNCTION& FN, int& NITEMS,
                  int ORDER, int& COMPONENTS);
void S_CHECKOPERATIONS(std::string_view FUNC, int LASTCOMMAND, int NEXTCOMMAND);
void S_CHECKCOMPONENTS(int COMPONENTS, int COMMAND);
void S_FUNCPUSH(COMPILED_FUNCTION& FN, int& NITEMS, int COMMAND, double NUMBER);

// ---- evaluators ------------------------------------------------------------------

// Runs the code of FN from the item after POS to the end code.  With ERRVALS
// (one entry per variable) each variable is perturbed by ERRVALS(i) times its
// half-width, and ERRVALS returns the perturbations applied.
void S_EVALUATE_REAL(const COMPILED_FUNCTION& FN, int& POS, std::span<const double> VARVALS,
                     double& RESULT, double* ERRVALS = nullptr);
void S_EVALUATE_ARRAY(const COMPILED_FUNCTION& FN, int& POS, const core::Array<double, 2>& VARVALS,
                      core::Array<double, 1>& RESULT, double* ERRVALS = nullptr);

void S_VARIABLEERR(const COMPILED_FUNCTION& FN, double& CONTRIBUTION, std::span<const double> VARVALS,
                   double SCALE, int INDEX);
void S_ERRPRECISION(double& VALUE);

// ---- function-string analysis ------------------------------------------------------

// Every blank removed, the rest closed up.
std::string REMOVE_BLANKS(std::string_view TEXT);
// "[" and "{" become "(", "]" and "}" become ")"; prints the unbalanced-brackets
// box when the round brackets of the argument do not balance.
std::string CONVERT_BRACKETS_TO_ROUND(std::string_view FUNCTION_STRING_IN);
// Bracket pairs that enclose the whole text removed.
std::string REMOVE_BOUNDING_BRACKETS(std::string_view TEXT);

// The number at the front of FUNC (its first character a digit or a point):
// its value and the number of characters it takes.
void READNUMBER(std::string_view FUNC, double& VALUE, int& COUNT);
// True when the first item of the text reads as one double.
bool ISNUMBER(std::string_view TEXT);

// Whether the expression names t, sr or rand (time), or x, y, z, sr or rand
// (position).
bool ISFUNCTEMPORAL(std::string_view TEXT);
bool ISFUNCSPATIAL(std::string_view TEXT);

// The expression with constant sub-expressions folded, blanks removed,
// brackets made round and redundant brackets dropped.
std::string SIMPLIFY_FUNCTION(std::string_view TEXT);

} // namespace math_parser
