// Item readers, reader options, free unit numbers and the input-error report.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/console.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"

namespace io {

bool CLEAR_TARGET = true;
int ERROR_MODE = 0;

namespace {

// Length of the work text through which numbers are read.
constexpr int NUMBER_TEXT_LENGTH = 50;

// The first number of a work text: from its first non-blank character up to
// the next blank or comma.
std::string_view number_token(std::string_view work) {
    size_t i = 0;
    while (i < work.size() && work[i] == ' ') ++i;
    size_t j = i;
    while (j < work.size() && work[j] != ' ' && work[j] != ',') ++j;
    return work.substr(i, j - i);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optionally signed decimal with an optional exponent introduced by E or
// D (either case).  Values beyond the range of a double are refused.
bool parse_real(std::string_view t, double& value) {
    size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t digits = 0;
    while (i < t.size() && is_digit(t[i])) { ++i; ++digits; }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) { ++i; ++digits; }
    }
    if (digits == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i])) { ++i; ++exp_digits; }
        if (exp_digits == 0) return false;
    }
    if (i != t.size()) return false;

    std::string s(t);
    for (auto& c : s)
        if (c == 'd' || c == 'D') c = 'e';
    errno = 0;
    char* endp = nullptr;
    double v = std::strtod(s.c_str(), &endp);
    if (endp != s.c_str() + s.size()) return false;
    if (errno == ERANGE && std::isinf(v)) return false;
    value = v;
    return true;
}

// An optionally signed whole number within the range of int32.
bool parse_int(std::string_view t, int& value) {
    size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    if (i == t.size()) return false;
    long long v = 0;
    for (; i < t.size(); ++i) {
        if (!is_digit(t[i])) return false;
        v = v * 10 + (t[i] - '0');
        if (v > 2147483648LL) return false;
    }
    if (negative) v = -v;
    if (v > 2147483647LL || v < -2147483648LL) return false;
    value = static_cast<int>(v);
    return true;
}

// What a malformed number does, by ERROR_MODE.
void number_error(const char* what, const std::string& work) {
    switch (ERROR_MODE) {
    case -1:
    case 0:
        REPORT(std::string("Error reading ") + what, true);
    case 1:
        core::out_line(std::string("   ***** Error reading ") + what + ". Input is " + core::rtrim(work) +
                       " *****");
        return;
    case 2:
        ERROR_MODE = -1;
        return;
    default:
        return;
    }
}

// A recovered input error leaves a number reader's target as it was before
// the call: commands read straight into the run settings.
template <class T>
void number_error_keeping(T& VALUE, T entry, const char* what, const std::string& work) {
    try {
        number_error(what, work);
    } catch (const InputError&) {
        VALUE = entry;
        throw;
    }
}

void read_real(double& VALUE, const double* FACTOR) {
    const double entry = VALUE;
    if (CLEAR_TARGET) VALUE = 0.0;
    if (CURRENT_ITEM >= NUM_ITEMS) return;
    std::string work;
    READA(work, NUMBER_TEXT_LENGTH);
    if (work.empty()) return;
    double v = 0.0;
    if (parse_real(number_token(work), v)) {
        VALUE = FACTOR ? v / *FACTOR : v;
        return;
    }
    VALUE = 0.0;
    number_error_keeping(VALUE, entry, "real number", work);
}

} // namespace

// ---- item readers ------------------------------------------------------------

void READA(std::string& TEXT, int length) {
    if (CLEAR_TARGET) TEXT.clear();
    if (CURRENT_ITEM >= NUM_ITEMS) return;
    ++CURRENT_ITEM;
    int first = LOC(CURRENT_ITEM);
    if (first == 0) return;  // null item
    int last = END(CURRENT_ITEM);
    char c = CHAR[static_cast<size_t>(first - 1)];
    if (c == '\'' || c == '"') {
        ++first;
        --last;
    }
    if (last < first) {
        TEXT.clear();
        return;
    }
    TEXT = core::cut(std::string_view(CHAR).substr(static_cast<size_t>(first - 1),
                                                   static_cast<size_t>(last - first + 1)),
                     static_cast<size_t>(std::max(length, 0)));
}

void READL(std::string& TEXT, int length) {
    READA(TEXT, length);
    LOCASE(TEXT);
}

void READU(std::string& TEXT, int length) {
    READA(TEXT, length);
    UPCASE(TEXT);
}

void READF(double& VALUE) { read_real(VALUE, nullptr); }

void READF(double& VALUE, double FACTOR) { read_real(VALUE, &FACTOR); }

void READI(int& VALUE) {
    const int entry = VALUE;
    if (CLEAR_TARGET) VALUE = 0;
    if (CURRENT_ITEM >= NUM_ITEMS) return;
    std::string work;
    READA(work, NUMBER_TEXT_LENGTH);
    if (work.empty()) return;
    int v = 0;
    if (parse_int(number_token(work), v)) {
        VALUE = v;
        return;
    }
    VALUE = 0;
    number_error_keeping(VALUE, entry, "integer", work);
}

void REREAD(int K) {
    if (K < 0) {
        CURRENT_ITEM += K;
    } else if (K == 0) {
        CURRENT_ITEM -= 1;
    } else {
        CURRENT_ITEM = K - 1;
    }
    if (CURRENT_ITEM < 0) CURRENT_ITEM = 0;
}

void UPCASE(std::string& TEXT) {
    for (auto& c : TEXT)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void LOCASE(std::string& TEXT) {
    for (auto& c : TEXT)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

void INPUT_OPTIONS(const InputOptions& options) {
    if (options.DEFAULTS.value_or(false)) {
        CLEAR_TARGET = true;
        SKIP_BLANK_LINES = false;
        ECHO_INPUT = false;
        ERROR_MODE = 0;
        CONCAT_MARK = "+++";
        CONCAT_LENGTH = 3;
    }
    if (options.CLEAR) CLEAR_TARGET = *options.CLEAR;
    if (options.SKIP) SKIP_BLANK_LINES = *options.SKIP;
    if (options.ECHO) ECHO_INPUT = *options.ECHO;
    if (options.ERRORS) ERROR_MODE = *options.ERRORS;
    if (options.CONCAT) {
        std::string mark = core::rtrim(*options.CONCAT);
        if (mark.size() > 8) REPORT("Concatenation string must be 8 characters or fewer");
        CONCAT_MARK = mark;
        CONCAT_LENGTH = static_cast<int>(mark.size());
    }
}

// ---- unit numbers ------------------------------------------------------------

void FIND_IO(int& N) {
    int n = (N >= core::MIN_UNIT && N <= core::MAX_UNIT) ? N : core::MIN_UNIT;
    const int start = n;
    for (;;) {
        if (!core::unit_exists(n)) REPORT("Unit number " + std::to_string(n) + " out of range");
        if (!core::unit_is_open(n)) {
            N = n;
            return;
        }
        n = n < core::MAX_UNIT ? n + 1 : core::MIN_UNIT;
        if (n == start) REPORT("No i/o unit available");
    }
}

// ---- input-error report ------------------------------------------------------

namespace {

// Where the line in error stands: its number in its own file, and the file.
// An include file is named as the directive gave it; a file read at the
// outermost level (the configuration, the mesh, a MACRO file, any other
// input file) by the name it was opened under; console lines are counted
// from the first line typed, and a LOOP body's lines within the body.
std::string location_line() {
    std::string where = "         Input line ";
    if (INCLUDE_LEVEL > 0)
        return where + std::to_string(LINE(INCLUDE_LEVEL)) + " in file " +
               core::rtrim(FILE[static_cast<size_t>(INCLUDE_LEVEL)]);
    where += std::to_string(core::unit_records_read(READ_UNIT));
    if (READ_UNIT == core::CONSOLE_IN) return where;
    const std::string name = core::unit_file_name(READ_UNIT);
    return where + (name.empty() ? " of the LOOP body" : " in file " + name);
}

} // namespace

std::vector<std::string> REPORT_LINES(std::string_view MESSAGE, bool REFLECT) {
    std::vector<std::string> lines;
    lines.emplace_back();
    lines.push_back("   ***** " + core::rtrim(MESSAGE) + " *****");
    if (REFLECT) {
        // Column of the item handed out last; 0 when there is none.
        int l = (CURRENT_ITEM >= 1 && CURRENT_ITEM <= NUM_ITEMS && CURRENT_ITEM <= MAX_ITEMS)
                    ? LOC(CURRENT_ITEM)
                    : 0;
        int m2 = std::min(l + 20, LINE_LENGTH);
        int m1 = std::max(1, m2 - 70);
        std::string p1 = m1 > 1 ? "..." : "   ";
        std::string p2 = m2 < LINE_LENGTH ? "..." : "   ";

        lines.push_back(location_line());

        std::string window;
        if (m2 >= m1)
            window = CHAR.substr(static_cast<size_t>(m1 - 1), static_cast<size_t>(m2 - m1 + 1));
        lines.push_back(std::string(9, ' ') + p1 + " " + window + " " + p2);

        int shift = l >= m1 ? l - m1 + 1 : 0;
        lines.push_back(std::string(static_cast<size_t>(12 + shift), ' ') + "^");
    }
    lines.emplace_back();
    return lines;
}

bool RECOVER_INPUT_ERRORS = false;

void REPORT(std::string_view MESSAGE, bool REFLECT) {
    for (const auto& line : REPORT_LINES(MESSAGE, REFLECT)) core::out_line(line);
    if (REFLECT && RECOVER_INPUT_ERRORS) throw InputError{};
    core::fatal_stop();
}

} // namespace io
