// Expression compiler: first-error text, the cache of compiled functions with
// its entry points, variable-name lists, the lexer and the recursive-descent
// parser that emits postfix code.
#include "input/math_parser.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "core/console.hpp"
#include "core/text.hpp"
#include "input/math_parser_internal.hpp"

namespace math_parser {

// Turns a formula text and a list of variable names into postfix code held in a numbered cache
// slot, then evaluates, describes or frees that slot by its handle. S_CREATEFN loads the names,
// takes a slot and starts S_PARSEFN, which pulls tokens from a shrinking view of the text and
// appends codes through S_FUNCPUSH. S_PARSEATOM, S_PARSEBLOCK and S_PARSEFN call each other for
// operators, brackets and arguments, while token weights decide the grouping. Problems do not stop
// the parse: S_SETERROR keeps the first message in ERRORTEXT, which the entry points set to "OK"
// before they work. A separate note remembers one evaluation that gave a bad value, for a later
// report.
thread_local std::string ERRORTEXT;
std::atomic<bool> FIRSTRUN{true};
core::Array<COMPILED_FUNCTION, 1> CACHEDFUNCS;

namespace {
// Moves on whenever slots are set up, filled or freed, so that code holding something derived from
// a handle can compare values and notice a change. Counting starts at 1, which leaves 0 free as a
// value that matches no early state.
std::atomic<std::uint64_t> generation{1};
void code_changed() { generation.fetch_add(1, std::memory_order_acq_rel); }
} // namespace

// These lists are filled for the duration of one S_CREATEFN call and freed at its end. Compiled
// code refers to a variable by its position (1000 + index), so it does not need the names
// afterwards.
core::Array<std::string, 1> VARIABLES;
core::Array<int, 1> LENVARIABLES;
core::Array<double, 1> VARERRORS;
int NUMVARIABLES = 0;

// ---- shared number scanner -------------------------------------------------------

namespace detail {

// Returns the length of the longest number-like start of s, without checking that it converts.
// "1.5e-3*x" gives 6, and "1e5+2" gives 3 because a sign counts only directly after the exponent
// letter. "1.2.3" gives 5 and "2e" gives 2; convert_number then refuses both.
int scan_number(std::string_view s) {
    const int len = static_cast<int>(s.size());
    int pos = 0;
    // dflag means an exponent letter was just read and a sign or digit may follow; exponent means
    // that part has begun, after which a point or a second letter ends the number.
    bool finish = false, dflag = false, exponent = false;
    while (pos < len && !finish) {
        ++pos;
        const char c = s[pos - 1];
        if (c >= '0' && c <= '9') {
            if (dflag) {
                dflag = false;
                exponent = true;
            }
        } else if (c == 'd' || c == 'e' || c == 'D' || c == 'E') {
            if (dflag || exponent) finish = true;
            else dflag = true;
        } else if (c == '.') {
            if (dflag || exponent) finish = true;
        } else if (c == '+' || c == '-') {
            if (dflag) {
                dflag = false;
                exponent = true;
            } else {
                finish = true;
            }
        } else {
            finish = true;
        }
    }
    // The character that ended the scan was already counted, so it is taken off again; at the end
    // of the text there is none.
    return finish ? pos - 1 : pos;
}

bool convert_number(std::string_view text, double& value) {
    if (text.empty()) return false;
    std::string t(text);
    // from_chars knows only 'e' as the exponent letter, so "1d5" is converted as "1e5".
    for (auto& c : t)
        if (c == 'd' || c == 'D') c = 'e';
    double v = 0.0;
    const char* first = t.data();
    const char* last = t.data() + t.size();
    auto [ptr, ec] = std::from_chars(first, last, v, std::chars_format::general);
    // The whole text has to be used up. Without this test "1.2.3" would pass as 1.2.
    if (ptr != last) return false;
    // from_chars leaves v untouched when the value is out of range, so the value has to come from
    // a second conversion.
    if (ec == std::errc::result_out_of_range) {
        value = std::strtod(t.c_str(), nullptr);  // an infinity or an underflowed value
        return true;
    }
    if (ec != std::errc()) return false;
    value = v;
    return true;
}

} // namespace detail

namespace {

constexpr int INT_ORDER = INT_MAX;   // weight of every token that is no operator or comma
constexpr int MAX_PARSE_DEPTH = 500; // bracket groups and argument lists open at once

// Compilation state (compilation runs on the command thread only).
int parse_depth = 0;  // open bracket groups and argument lists
int call_depth = 0;   // open function calls

bool is_operator(int code) { return code >= 500 && code <= 514; }
bool is_sign(int code) { return code == 513 || code == 514; }
bool is_variable(int code) { return code >= 1000 && code <= 9999; }
bool is_function(int code) { return code >= 100 && code <= 157; }

std::string join(std::string_view a, std::string_view b) {
    std::string r(a);
    r += b;
    return r;
}

// The text from the comma just consumed on.
std::string_view from_comma(std::string_view FUNC) {
    // Steps back one character before the view, so it may be called only while FUNC still starts
    // just behind a comma in the same buffer, as S_READCOMMA leaves it.
    return std::string_view(FUNC.data() - 1, FUNC.size() + 1);
}

// Kind of an operand token as the messages name it; empty for other tokens.
std::string_view operand_kind(int code, bool capital) {
    if (code == 10) return capital ? "Number" : "number";
    if (is_variable(code)) return capital ? "Variable" : "variable";
    if (code == 11) return capital ? "Bracket" : "bracket";
    if (is_function(code)) return capital ? "Expression" : "expression";
    return {};
}

// An operand directly after an operand (2x, x(1), (a)(b), sin(x)2): LAST is
// the token just compiled at this level, NEXT the token that follows, FUNC
// the text from NEXT on.
void check_operand_follows(std::string_view FUNC, int LAST, int NEXT) {
    if (LAST == 10 || is_variable(LAST)) {
        S_CHECKOPERATIONS(FUNC, LAST, NEXT);
        // S_CHECKOPERATIONS words the message for numbers and variables but has no case for a
        // closed bracket or a finished function call, which is why those two are handled below.
        return;
    }
    if (LAST != 11 && !is_function(LAST)) return;
    std::string_view next = operand_kind(NEXT, true);
    if (next.empty()) return;
    std::string msg(next);
    msg += " following ";
    msg += operand_kind(LAST, false);
    msg += ": ";
    msg += FUNC;
    S_SETERROR(msg);
}

// Every slot below this one is in use (slots are taken by find_free_slot
// and freed by S_DESTROYFN only), so that the search for the lowest free
// slot starts here: many functions cost time in proportion to their number.
int lowest_free_slot = 1;

int find_free_slot() {
    const int capacity = static_cast<int>(CACHEDFUNCS.size());
    // A slot counts as free while its NUMBERS array is not allocated. The caller must allocate
    // NUMBERS before the next search, because lowest_free_slot already moves past the slot
    // returned here.
    for (int i = std::max(lowest_free_slot, 1); i <= capacity; ++i)
        if (!CACHEDFUNCS(i).NUMBERS.is_allocated()) {
            lowest_free_slot = i + 1;
            return i;
        }
    // 11 more slots at a time; a large cache grows by about half its size,
    // so that the moves stay in proportion to the number of functions.
    const int more = capacity < 1000 ? 11 : 11 * (capacity / 22);
    core::Array<COMPILED_FUNCTION, 1> grown(capacity + more);
    // The functions move to new addresses here, so a reference into CACHEDFUNCS must not be held
    // across a call of find_free_slot. Handles stay valid because the indices do not change.
    for (int i = 1; i <= capacity; ++i) grown(i) = std::move(CACHEDFUNCS(i));
    CACHEDFUNCS = std::move(grown);
    lowest_free_slot = capacity + 2;
    return capacity + 1;
}

bool valid_handle(int HANDLE) {
    return HANDLE >= 1 && HANDLE <= CACHEDFUNCS.size() && CACHEDFUNCS(HANDLE).NUMBERS.is_allocated();
}

} // namespace

// ---- first-error text ----------------------------------------------------------------

void S_SETERROR(std::string_view MESSAGE) {
    // Anything but "OK" means that an error is already held, or that no entry point has set the
    // text on this thread yet; in both cases the message is dropped. Later errors are often
    // consequences of the first, so the first one is kept.
    if (ERRORTEXT != "OK") return;
    std::string m = core::cut(MESSAGE, FN_TEXT_LENGTH);
    // A blank message would replace "OK" with a text that says nothing, so it is ignored.
    if (m.find_first_not_of(' ') == std::string::npos) return;
    ERRORTEXT = std::move(m);
}

// ---- cache and entry points -------------------------------------------------------------

void S_FIRSTRUN() {
    // The acquire load pairs with the release store at the end: a thread that sees false here also
    // sees the allocated slots.
    if (!FIRSTRUN.load(std::memory_order_acquire)) return;
    static std::mutex set_up;
    std::lock_guard<std::mutex> lock(set_up);
    // Another thread may have finished the set-up while this one waited for the lock; a second
    // allocation would discard its slots.
    if (!FIRSTRUN.load(std::memory_order_relaxed)) return;
    CACHEDFUNCS.allocate(10);
    lowest_free_slot = 1;
    code_changed();
    FIRSTRUN.store(false, std::memory_order_release);
}

void S_CREATEFN(std::string_view FUNCTION_TEXT, std::string_view VARIABLE_LIST, int& HANDLE,
                std::string* ERROR_TEXT, int ERROR_LENGTH) {
    // The handle stays 0 if the variable list is faulty. Once a slot is taken it is returned even
    // when parsing reports an error, and the slot stays in use until S_DESTROYFN is called for it.
    HANDLE = 0;
    ERRORTEXT = "OK";
    S_FIRSTRUN();
    const bool has_list = VARIABLE_LIST.find_first_not_of(' ') != std::string_view::npos;
    if (has_list) S_ALLOCATEVARIABLES(VARIABLE_LIST);
    else NUMVARIABLES = 0;

    if (ERRORTEXT == "OK") {
        const int I = find_free_slot();
        HANDLE = I;
        code_changed();
        // The parser works on views into this string, so it must outlive the S_PARSEFN call. The
        // user's own spelling is kept separately in FN.TEXT for reports.
        const std::string work =
            F_CLEAN(FUNCTION_TEXT.substr(0, std::min<size_t>(FUNCTION_TEXT.size(), FN_TEXT_LENGTH)));
        // The reference is taken after find_free_slot, which may have moved the whole cache.
        COMPILED_FUNCTION& FN = CACHEDFUNCS(I);
        FN.TEXT = core::trim(FUNCTION_TEXT.substr(0, std::min<size_t>(FUNCTION_TEXT.size(), FN_TEXT_LENGTH)));
        FN.VARIABLE_LIST = VARIABLE_LIST;
        FN.COMMANDS.allocate(10);
        // Code 14 marks the end of the code, so the unused tail must hold it; readers stop at the
        // first 14.
        FN.COMMANDS.fill(14);
        FN.NUMBERS.allocate(10);
        FN.NUMBERS.fill(0.0);
        int NITEMS = 0;
        int COMPONENTS = 0;
        parse_depth = 0;
        call_depth = 0;
        std::string_view FUNC(work);
        S_PARSEFN(FUNC, FN, NITEMS, COMPONENTS);
    }

    // Done after parsing, since S_READTEXT looks names up in these lists.
    if (has_list) S_DEALLOCATEVARIABLES();

    if (ERROR_TEXT != nullptr) {
        *ERROR_TEXT = core::cut(ERRORTEXT, static_cast<size_t>(std::max(ERROR_LENGTH, 0)));
        // The console message appears only for callers that asked for the text; others get no sign
        // of the error here.
        if (*ERROR_TEXT != "OK") {
            core::out_line();
            core::out_line("     ###########  ERROR! Function parser returned the following error:  ###########");
            core::out_line("     #");
            core::out_line("     #  \"" + *ERROR_TEXT + "\".");
            core::out_line("     #");
            core::out_line("     #  It is strongly recommended that this input function");
            core::out_line("     #  be corrected, as it may return incorrect results.");
            core::out_line("     #");
            core::out_line("     ##############################################################################");
            core::out_line();
        }
    }
}

void S_EVALUATEFN_REAL(int HANDLE, std::span<const double> VARVALS, double& RESULT,
                       std::string* ERROR_TEXT, int ERROR_LENGTH) {
    ERRORTEXT = "OK";
    S_FIRSTRUN();
    // An unknown handle yields 0 together with an error text.
    RESULT = 0.0;
    if (ERROR_TEXT != nullptr) ERROR_TEXT->clear();
    if (!valid_handle(HANDLE)) {
        S_SETERROR("Function does not exist");
    } else {
        int POS = 0;
        S_EVALUATE_REAL(CACHEDFUNCS(HANDLE), POS, VARVALS, RESULT);
    }
    if (ERROR_TEXT != nullptr) {
        // A text that fits is copied straight into the caller's string; cutting is left to the
        // longer ones.
        if (ERRORTEXT.size() <= static_cast<size_t>(std::max(ERROR_LENGTH, 0))) *ERROR_TEXT = ERRORTEXT;
        else *ERROR_TEXT = core::cut(ERRORTEXT, static_cast<size_t>(std::max(ERROR_LENGTH, 0)));
    }
}

void S_DESTROYFN(int HANDLE) {
    S_FIRSTRUN();
    if (!valid_handle(HANDLE)) {
        S_SETERROR("Function does not exist");
        return;
    }
    // This is what marks the slot as free. Its handle will be given out again: after handle 3 is
    // destroyed, with 1 and 2 in use, the next S_CREATEFN returns 3.
    CACHEDFUNCS(HANDLE).NUMBERS.deallocate();
    CACHEDFUNCS(HANDLE).COMMANDS.deallocate();
    CACHEDFUNCS(HANDLE).TEXT.clear();
    CACHEDFUNCS(HANDLE).VARIABLE_LIST.clear();
    lowest_free_slot = std::min(lowest_free_slot, HANDLE);
    code_changed();
}

std::string FUNCTION_TEXT(int HANDLE) {
    if (FIRSTRUN.load(std::memory_order_acquire) || !valid_handle(HANDLE)) return {};
    return CACHEDFUNCS(HANDLE).TEXT;
}

// ---- values that are not finite ------------------------------------------------------------

namespace {

// The first noted evaluation since the last clear.  The thread that moves
// the state from EMPTY to WRITING fills the note, without allocating, and
// sets FULL; the note is read only after the batch of evaluations is over.
enum NoteState { EMPTY, WRITING, FULL };
std::atomic<int> note_state{EMPTY};
constexpr int NOTE_VALUES = 64;
struct NonFiniteNote {
    int handle = 0;
    bool met_pole = false;  // a finite value from a division by zero or a pole
    int nvalues = 0;
    double values[NOTE_VALUES] = {};
    char error[96] = {};
};
NonFiniteNote note;

// The variable names of a creation list (an error suffix such as "[0.1]"
// taken off).
std::vector<std::string> variable_names(std::string_view LIST);

} // namespace

namespace detail {

// Several evaluating threads may arrive here together. The exchange lets one of them through and
// the others leave at once, so the note has a single writer.
void note_non_finite(const COMPILED_FUNCTION& FN, std::span<const double> VALUES, bool MET_POLE) {
    int expected = EMPTY;
    if (!note_state.compare_exchange_strong(expected, WRITING, std::memory_order_acq_rel)) return;
    // The slot that holds the code (0 for code outside the cache).
    note.handle = 0;
    for (long i = 1; i <= CACHEDFUNCS.size() && note.handle == 0; ++i)
        if (&CACHEDFUNCS(i) == &FN) note.handle = static_cast<int>(i);
    note.met_pole = MET_POLE;
    note.nvalues = static_cast<int>(std::min<size_t>(VALUES.size(), NOTE_VALUES));
    std::copy(VALUES.begin(), VALUES.begin() + note.nvalues, note.values);
    // One byte is kept for the closing zero, so a longer error text is shortened to 95 characters.
    const size_t n = std::min(ERRORTEXT.size(), sizeof note.error - 1);
    std::copy(ERRORTEXT.begin(), ERRORTEXT.begin() + static_cast<std::ptrdiff_t>(n), note.error);
    note.error[n] = '\0';
    note_state.store(FULL, std::memory_order_release);
}

} // namespace detail

void CLEAR_NON_FINITE() { note_state.store(EMPTY, std::memory_order_release); }

// Already true while the note is being written, whereas NON_FINITE_REPORT returns an empty text
// until it is complete.
bool NON_FINITE_SEEN() { return note_state.load(std::memory_order_relaxed) != EMPTY; }

std::string NON_FINITE_REPORT() {
    if (note_state.load(std::memory_order_acquire) != FULL) return {};
    std::string text = FUNCTION_TEXT(note.handle);
    std::string r = "\"" + text + "\"" +
                    (note.met_pole ? " divides by zero or meets a pole of a function"
                                   : " gives a value that is not a finite number");
    // The variables its code reads, in the order of its variable list.
    if (valid_handle(note.handle)) {
        const COMPILED_FUNCTION& FN = CACHEDFUNCS(note.handle);
        const std::vector<std::string> names = variable_names(FN.VARIABLE_LIST);
        // Marks the variables that occur in the code. With the list "x y[0.1]", code that reads
        // just y and values 3 and 0.5, the report says "at y = 0.5".
        std::vector<bool> read(names.size(), false);
        for (long k = 1; k <= FN.COMMANDS.size(); ++k) {
            const int c = FN.COMMANDS(k);
            if (c == 14) break;
            const long i = c - 1000;
            if (is_variable(c) && i >= 1 && i <= static_cast<long>(names.size())) read[static_cast<size_t>(i - 1)] = true;
        }
        std::string at;
        // Values beyond the first NOTE_VALUES were not noted, so the loop also ends at nvalues.
        for (size_t i = 0; i < names.size() && static_cast<int>(i) < note.nvalues; ++i) {
            if (!read[i]) continue;
            char value[32];
            std::snprintf(value, sizeof value, "%.10g", note.values[i]);
            at += (at.empty() ? " at " : ", ") + names[i] + " = " + value;
        }
        r += at;
    }
    const std::string error = readable_error(note.error);
    if (!error.empty() && error != "OK") r += " (" + error + ")";
    return r;
}

std::string readable_error(std::string_view ERROR_TEXT) {
    if (ERROR_TEXT == "x/y, y=0") return "division by zero";
    return std::string(ERROR_TEXT);
}

std::uint64_t FUNCTION_GENERATION() { return generation.load(std::memory_order_acquire); }

// Tells whether the result depends on nothing but the values passed in, and collects those
// variables in READ: codes 1001 and 1003 set bits 0 and 2, giving 5. When false is returned, READ
// may hold part of the mask and must not be used.
bool F_READS_ONLY_VARIABLES(int HANDLE, std::uint64_t& READ) {
    READ = 0;
    if (FIRSTRUN.load(std::memory_order_acquire) || !valid_handle(HANDLE)) return false;
    const COMPILED_FUNCTION& FN = CACHEDFUNCS(HANDLE);
    const long L = std::min(FN.COMMANDS.size(), FN.NUMBERS.size());
    for (long k = 1; k <= L; ++k) {
        const int command = FN.COMMANDS(k);
        if (command == 14) break;
        if (command == 157) return false;  // rand(x)
        if (is_variable(command)) {
            const int i = command - 1000;
            // The mask has 64 bits, so a variable beyond the 64th cannot be recorded and the
            // answer becomes false.
            if (i < 1 || i > 64) return false;
            READ |= std::uint64_t{1} << (i - 1);
        }
    }
    return true;
}

// ---- variable-name lists and text cleaning ----------------------------------------------------

std::string F_CLEAN(std::string_view TEXT) {
    std::string r;
    r.reserve(TEXT.size());
    for (char c : TEXT) {
        if (c == ' ') continue;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        r += c;
    }
    return r;
}

namespace {
// Splits at blanks, and a run of blanks counts as one separator. The items are views into LIST,
// which must outlive them.
std::vector<std::string_view> list_items(std::string_view LIST) {
    std::vector<std::string_view> items;
    size_t i = 0;
    while (i < LIST.size()) {
        while (i < LIST.size() && LIST[i] == ' ') ++i;
        if (i >= LIST.size()) break;
        size_t j = i;
        while (j < LIST.size() && LIST[j] != ' ') ++j;
        items.push_back(LIST.substr(i, j - i));
        i = j;
    }
    return items;
}

std::vector<std::string> variable_names(std::string_view LIST) {
    std::vector<std::string> names;
    for (std::string_view item : list_items(LIST)) names.push_back(core::lower(item.substr(0, item.find('['))));
    return names;
}

} // namespace

int F_NUMBERVARS(std::string_view LIST) { return static_cast<int>(list_items(LIST).size()); }

void S_ALLOCATEVARIABLES(std::string_view LIST) {
    const std::vector<std::string_view> items = list_items(LIST);
    const int n = static_cast<int>(items.size());
    VARIABLES.allocate(n);
    LENVARIABLES.allocate(n);
    VARERRORS.allocate(n);
    for (int i = 1; i <= n; ++i) {
        // An item such as "y[0.1]" gives the name y and the half width 0.1; without a suffix the
        // half width is 0. A bad suffix sets the error text, and S_CREATEFN then takes no slot.
        std::string item = core::lower(items[i - 1].substr(0, std::min<size_t>(items[i - 1].size(), 2 * FN_TEXT_LENGTH)));
        const size_t p = item.find('[');
        if (p != std::string::npos) {
            VARIABLES(i) = core::cut(item.substr(0, p), FN_TEXT_LENGTH);
            double half = 0.0;
            S_READVARERROR(core::trim(item.substr(p)), half);
            VARERRORS(i) = half;
        } else {
            VARIABLES(i) = core::cut(item, FN_TEXT_LENGTH);
            VARERRORS(i) = 0.0;
        }
        LENVARIABLES(i) = static_cast<int>(VARIABLES(i).size());
    }
    NUMVARIABLES = n;
}

void S_READVARERROR(std::string_view ERRORSTRING, double& HALF_WIDTH) {
    HALF_WIDTH = 0.0;
    const std::string suffix = core::rtrim(ERRORSTRING);
    const size_t LENERROR = suffix.size();
    // The length test comes first, so that front, back and the substring below have both brackets
    // to work on.
    if (LENERROR < 2 || suffix.front() != '[' || suffix.back() != ']') {
        S_SETERROR(join("Not a correct error: ", suffix));
        return;
    }
    std::string_view work(suffix);
    work = work.substr(1, LENERROR - 2);
    int COMMAND = 12;
    double NUMBER = 0.0;
    S_READNUMBER(work, COMMAND, NUMBER);
    if (COMMAND != 10) S_SETERROR(join("Not a number: ", work));
    // S_READNUMBER has removed the number from work, so anything left is an error: "[0.1x]" leaves
    // "x".
    if (work.find_first_not_of(' ') != std::string_view::npos) S_SETERROR(join("Not correct error format: ", work));
    HALF_WIDTH = NUMBER;
}

void S_DEALLOCATEVARIABLES() {
    VARIABLES.deallocate();
    LENVARIABLES.deallocate();
    VARERRORS.deallocate();
    NUMVARIABLES = 0;
}

// ---- lexer ----------------------------------------------------------------------------------------

void S_GETNEXTATOM(std::string_view& FUNC, int& COMMAND, double& NUMBER, int& ORDER) {
    COMMAND = 12;
    ORDER = INT_ORDER;
    NUMBER = 0.0;
    if (FUNC.empty()) {
        COMMAND = 14;
        return;
    }
    const char c = FUNC[0];
    if ((c >= '0' && c <= '9') || c == '.') {
        S_READNUMBER(FUNC, COMMAND, NUMBER);
    } else if (std::string_view("+-/*^>!<=").find(c) != std::string_view::npos) {
        S_READOPERATOR(FUNC, COMMAND, ORDER);
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
        S_READTEXT(FUNC, COMMAND, NUMBER);
    } else if (c == '(' || c == '[' || c == '{') {
        // The bracket itself stays in FUNC, because S_READBRACKET needs to see which kind was
        // opened.
        COMMAND = 11;
    } else if (c == ',') {
        S_READCOMMA(FUNC, COMMAND, ORDER);
    } else {
        if (FUNC.size() > 1) S_SETERROR(join("Unknown input: ", FUNC));
        // The rest is dropped and the end code returned, so that the parse loops finish.
        FUNC = FUNC.substr(FUNC.size());
        COMMAND = 14;
    }
}

// FUNC is passed by value, so the caller's position does not move. An error met while peeking is
// recorded all the same.
void S_PEEKNEXTATOM(std::string_view FUNC, int& COMMAND, double& NUMBER, int& ORDER) {
    S_GETNEXTATOM(FUNC, COMMAND, NUMBER, ORDER);
}

void S_READNUMBER(std::string_view& FUNC, int& COMMAND, double& NUMBER) {
    COMMAND = 12;
    NUMBER = 0.0;
    const int n = detail::scan_number(FUNC);
    const std::string_view text = FUNC.substr(0, n);
    double value = 0.0;
    if (!detail::convert_number(text, value)) {
        S_SETERROR(join("Not a number: ", n > 0 ? text : FUNC));
        value = 0.0;
    }
    NUMBER = value;
    // A text that does not convert still counts as the number 0, so parsing goes on with the error
    // held. Called from S_GETNEXTATOM, the text starts with a digit or point, so at least one
    // character is consumed.
    COMMAND = 10;
    FUNC.remove_prefix(n);
}

void S_READTEXT(std::string_view& FUNC, int& COMMAND, double& NUMBER) {
    COMMAND = 12;
    NUMBER = 0.0;
    int FUNCCUT = 0;
    const int LENFUNC = static_cast<int>(FUNC.size());
    for (int I = 100; I <= 157; ++I) {
        const int len = EXPRESSIONSLEN[I - 100];
        // The longest matching entry wins. Its last character is not consumed but left for the
        // next token, and the strict length test requires some text after the entry.
        if (len < LENFUNC && FUNC.substr(0, len) == EXPRESSIONS[I - 100] && len > FUNCCUT) {
            COMMAND = I;
            FUNCCUT = len - 1;
        }
    }
    // Variables are tried only when no function matches, so a function entry takes precedence over
    // a variable name.
    if (COMMAND == 12) {
        for (int I = 1; I <= NUMVARIABLES; ++I) {
            const int len = LENVARIABLES(I);
            // The longest name wins here as well: with x and x1 in the list, "x1+2" reads x1. Of
            // two equal names the first is used.
            if (len <= LENFUNC && FUNC.substr(0, len) == VARIABLES(I) && len > FUNCCUT) {
                COMMAND = 1000 + I;
                // The half width travels as the token's number and ends up in NUMBERS beside the
                // variable's code.
                NUMBER = VARERRORS(I);
                FUNCCUT = len;
            }
        }
    }
    if (COMMAND == 12) {
        S_SETERROR(join("Unknown text: ", FUNC));
        FUNC = FUNC.substr(FUNC.size());
        return;
    }
    FUNC.remove_prefix(std::min<size_t>(FUNCCUT, FUNC.size()));
}

void S_READOPERATOR(std::string_view& FUNC, int& COMMAND, int& ORDER) {
    COMMAND = 12;
    ORDER = INT_ORDER;
    int FUNCCUT = 0;
    for (int I = 500; I <= 514; ++I) {
        const int len = OPERATORSLEN[I - 500];
        // The longest match wins, so "<=" is not taken as "<" when the table holds both.
        if (static_cast<int>(FUNC.size()) >= len && FUNC.substr(0, len) == OPERATORS[I - 500].substr(0, len) &&
            len > FUNCCUT) {
            COMMAND = I;
            ORDER = OPERATORSORDER[I - 500];
            FUNCCUT = len;
        }
    }
    if (COMMAND == 12) {
        S_SETERROR(join("Unknown operator: ", FUNC));
        FUNC = FUNC.substr(FUNC.size());
        return;
    }
    FUNC.remove_prefix(std::min<size_t>(FUNCCUT, FUNC.size()));
}

void S_READCOMMA(std::string_view& FUNC, int& COMMAND, int& ORDER) {
    COMMAND = 13;
    ORDER = 0;
    // The view keeps pointing just behind the comma, also when nothing follows.
    FUNC.remove_prefix(std::min<size_t>(1, FUNC.size()));
}

// Splits a bracket group off the front: "(a+b)*c" gives TMPFUNC "a+b" and leaves "*c".
void S_READBRACKET(std::string_view& FUNC, std::string_view& TMPFUNC) {
    int COUNT[3] = {0, 0, 0};
    auto kind_open = [](char c) { return c == '(' ? 0 : c == '[' ? 1 : c == '{' ? 2 : -1; };
    auto kind_close = [](char c) { return c == ')' ? 0 : c == ']' ? 1 : c == '}' ? 2 : -1; };
    TMPFUNC = FUNC.substr(0, 0);
    if (FUNC.empty()) return;
    const int BRACKETTYPE = std::max(kind_open(FUNC[0]), 0);
    const int LENFUNC = static_cast<int>(FUNC.size());
    int POS = 1;
    for (; POS <= LENFUNC; ++POS) {
        const char c = FUNC[POS - 1];
        int k = kind_open(c);
        if (k >= 0) ++COUNT[k];
        k = kind_close(c);
        if (k >= 0) --COUNT[k];
        // The group ends when the kind that opened it is balanced. Other kinds must then be
        // balanced too: "([)]" stops at the ")" with one "[" open and is reported below.
        if (COUNT[BRACKETTYPE] == 0) break;
    }
    // If no closing bracket is found, POS is one past the end and the nonzero count reports it.
    const int LENTMPFUNC = std::max(POS - 2, 0);
    TMPFUNC = FUNC.substr(1, LENTMPFUNC);
    bool discard = false;
    if (std::abs(COUNT[0]) + std::abs(COUNT[1]) + std::abs(COUNT[2]) != 0) {
        S_SETERROR(join("Unbalanced brackets: ", FUNC));
        discard = true;
    }
    if (LENTMPFUNC == 0) {
        S_SETERROR(join("Empty brackets encountered: ", FUNC));
        discard = true;
    }
    // After an error the text behind the group is dropped, but TMPFUNC is still parsed by the
    // caller.
    if (!discard && LENFUNC >= POS + 1) FUNC.remove_prefix(POS);
    else FUNC = FUNC.substr(FUNC.size());
}

// ---- parser --------------------------------------------------------------------------------------------

void S_PARSEFN(std::string_view& FUNC, COMPILED_FUNCTION& FN, int& NITEMS, int& COMPONENTS) {
    if (parse_depth >= MAX_PARSE_DEPTH) {
        S_SETERROR(join("Brackets nested too deeply: ", FUNC));
        FUNC = FUNC.substr(FUNC.size());
        return;
    }
    ++parse_depth;
    int COMMAND = 12;
    double NUMBER = 0.0;
    int ORDER = INT_ORDER;
    std::string_view before = FUNC;
    S_GETNEXTATOM(FUNC, COMMAND, NUMBER, ORDER);
    if (is_sign(COMMAND)) {
        // A leading sign becomes a subtraction from or addition to zero: "-x" compiles to 0, x, -.
        S_FUNCPUSH(FN, NITEMS, 10, 0.0);
    } else if (is_operator(COMMAND)) {
        S_SETERROR(join("Missing operand: ", before));
    } else if (COMMAND == 13) {
        S_SETERROR(join("Empty argument: ", before));
    }
    while (COMMAND != 14) {
        S_PARSEATOM(FUNC, FN, NITEMS, COMMAND, NUMBER, ORDER, COMPONENTS);
        const int LAST = COMMAND;
        // Kept because reading the token shortens FUNC, while the message should quote the text
        // from that token on.
        before = FUNC;
        S_GETNEXTATOM(FUNC, COMMAND, NUMBER, ORDER);
        check_operand_follows(before, LAST, COMMAND);
    }
    --parse_depth;
}

void S_PARSEATOM(std::string_view& FUNC, COMPILED_FUNCTION& FN, int& NITEMS, int COMMAND,
                 double NUMBER, int ORDER, int& COMPONENTS) {
    if (COMMAND == 10 || is_variable(COMMAND)) {
        S_FUNCPUSH(FN, NITEMS, COMMAND, NUMBER);
    } else if (COMMAND == 12 || COMMAND == 14) {
        // nothing
    } else if (COMMAND == 13) {
        // call_depth counts open function calls across nested brackets, so a comma in a plain
        // bracket inside an argument passes this test.
        if (call_depth == 0) S_SETERROR(join("Comma outside function call: ", from_comma(FUNC)));
        S_PARSEBLOCK(13, FUNC, FN, NITEMS, 0, COMPONENTS);
        // No code is pushed for a comma. It only separates values and adds one to the count that
        // the enclosing function call started at 1, so "f(a,b)" arrives at 2.
        ++COMPONENTS;
    } else if (COMMAND == 11) {
        std::string_view TMPFUNC;
        S_READBRACKET(FUNC, TMPFUNC);
        S_PARSEFN(TMPFUNC, FN, NITEMS, COMPONENTS);
    } else if (is_operator(COMMAND)) {
        S_PARSEBLOCK(COMMAND, FUNC, FN, NITEMS, ORDER, COMPONENTS);
        // Pushed after S_PARSEBLOCK has emitted the right operand; the left one is already in the
        // code.
        S_FUNCPUSH(FN, NITEMS, COMMAND, 0.0);
    } else if (is_function(COMMAND)) {
        int NEXTCOMMAND = 12;
        double NEXTNUMBER = 0.0;
        int NEXTORDER = INT_ORDER;
        S_GETNEXTATOM(FUNC, NEXTCOMMAND, NEXTNUMBER, NEXTORDER);
        S_CHECKOPERATIONS(FUNC, COMMAND, NEXTCOMMAND);
        // Each call counts its own arguments, so commas in an inner call do not add to the outer
        // one.
        int ARGUMENTS = 1;
        ++call_depth;
        // Takes a single atom, normally the bracket group, so in "sin(x)^2" the power applies to
        // the finished sine.
        S_PARSEATOM(FUNC, FN, NITEMS, NEXTCOMMAND, NEXTNUMBER, NEXTORDER, ARGUMENTS);
        --call_depth;
        S_CHECKCOMPONENTS(ARGUMENTS, COMMAND);
        S_FUNCPUSH(FN, NITEMS, COMMAND, 0.0);
    } else {
        S_SETERROR(join("Unknown input: ", FUNC));
        FUNC = FUNC.substr(FUNC.size());
    }
}

void S_PARSEBLOCK(int COMMAND, std::string_view& FUNC, COMPILED_FUNCTION& FN, int& NITEMS, int ORDER,
                  int& COMPONENTS) {
    int NEXTCOMMAND = 12;
    double NEXTNUMBER = 0.0;
    int NEXTORDER = INT_ORDER;
    S_PEEKNEXTATOM(FUNC, NEXTCOMMAND, NEXTNUMBER, NEXTORDER);
    S_CHECKOPERATIONS(FUNC, COMMAND, NEXTCOMMAND);
    if (COMMAND == 13) {
        if (NEXTCOMMAND == 14 || NEXTCOMMAND == 13) S_SETERROR(join("Empty argument: ", from_comma(FUNC)));
        else if (is_operator(NEXTCOMMAND) && !is_sign(NEXTCOMMAND)) S_SETERROR(join("Missing operand: ", FUNC));
    }
    // The zero serves as left operand of the sign that follows. A code in UNARYAFTERCODES must
    // weigh less than the signs, or the loop below would stop before the sign and leave the zero
    // as the whole operand.
    if (std::find(UNARYAFTERCODES.begin(), UNARYAFTERCODES.end(), COMMAND) != UNARYAFTERCODES.end() &&
        is_sign(NEXTCOMMAND))
        S_FUNCPUSH(FN, NITEMS, 10, 0.0);
    // Emits everything that binds tighter than the waiting token. In "a P b Q c" with weights 1
    // and 2, Q is taken first and the code is a, b, c, Q, P. Equal weights stop the loop, so such
    // operators group from the left. A comma weighs 0 and ends an operand.
    while (NEXTORDER > ORDER && NEXTCOMMAND != 14) {
        int C = 12;
        double N = 0.0;
        int O = INT_ORDER;
        S_GETNEXTATOM(FUNC, C, N, O);
        S_PARSEATOM(FUNC, FN, NITEMS, C, N, O, COMPONENTS);
        S_PEEKNEXTATOM(FUNC, NEXTCOMMAND, NEXTNUMBER, NEXTORDER);
        check_operand_follows(FUNC, C, NEXTCOMMAND);
    }
}

void S_CHECKOPERATIONS(std::string_view FUNC, int LASTCOMMAND, int NEXTCOMMAND) {
    if (LASTCOMMAND >= 500 && LASTCOMMAND <= 508) {
        // The range stops at 512, so a sign may follow these operators. After codes 509 to 514 no
        // operator is accepted, and a signed operand there needs brackets, as in x*(-y).
        if (NEXTCOMMAND >= 500 && NEXTCOMMAND <= 512) S_SETERROR(join("Operator following operator: ", FUNC));
        else if (NEXTCOMMAND == 14) S_SETERROR("Premature end of function");
        else if (NEXTCOMMAND == 13) S_SETERROR(join("Missing operand: ", FUNC));
    } else if (LASTCOMMAND >= 509 && LASTCOMMAND <= 514) {
        if (is_operator(NEXTCOMMAND)) S_SETERROR(join("Operator following operator: ", FUNC));
        else if (NEXTCOMMAND == 14) S_SETERROR("Premature end of function");
        else if (NEXTCOMMAND == 13) S_SETERROR(join("Missing operand: ", FUNC));
    } else if (LASTCOMMAND == 10 || is_variable(LASTCOMMAND)) {
        if (NEXTCOMMAND == 10 || is_variable(NEXTCOMMAND) || NEXTCOMMAND == 11 || is_function(NEXTCOMMAND)) {
            std::string msg(operand_kind(NEXTCOMMAND, true));
            msg += " following ";
            msg += operand_kind(LASTCOMMAND, false);
            msg += ": ";
            msg += FUNC;
            S_SETERROR(msg);
        }
    }
}

void S_CHECKCOMPONENTS(int COMPONENTS, int COMMAND) {
    if (!is_function(COMMAND)) return;
    // The table gives the exact number of arguments, so both too few and too many are reported.
    if (COMPONENTS != COMMANDCOMPS[COMMAND - 100])
        S_SETERROR(join("Incorrect components for: ", EXPRESSIONS[COMMAND - 100]));
}

void S_FUNCPUSH(COMPILED_FUNCTION& FN, int& NITEMS, int COMMAND, double NUMBER) {
    ++NITEMS;
    // Growth starts while one slot is still free, so an end code 14 remains behind the last item.
    // With 10 slots the tenth push enlarges both arrays to 15, and slots 11 to 15 hold 14.
    if (NITEMS >= FN.NUMBERS.size()) {
        const int n = NITEMS + 5;
        core::Array<double, 1> numbers(n);
        core::Array<int, 1> commands(n);
        numbers.fill(0.0);
        commands.fill(14);
        for (int k = 1; k <= NITEMS - 1; ++k) {
            numbers(k) = FN.NUMBERS(k);
            commands(k) = FN.COMMANDS(k);
        }
        FN.NUMBERS = std::move(numbers);
        FN.COMMANDS = std::move(commands);
    }
    FN.COMMANDS(NITEMS) = COMMAND;
    FN.NUMBERS(NITEMS) = NUMBER;
}

} // namespace math_parser
