// The line reader: physical records become logical lines of items.  Handles
// continuation marks, tabs, comment lines, directives and include files, and
// records the column extent of every item in the item table.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"

namespace io {

// ---- module state ----------------------------------------------------------
std::string CHAR(MAX_COLUMNS, ' ');
int LINE_LENGTH = 0;
int WIDTH = 1000;
bool WIDTH_GIVEN = false;
std::string CONCAT_MARK = "+++";
int CONCAT_LENGTH = 3;
int READ_UNIT = core::CONSOLE_IN;
bool SKIP_BLANK_LINES = false;
bool ECHO_INPUT = false;
bool DEBUG_ITEMS = false;
int INCLUDE_LEVEL = 0;
IncludeCheck INCLUDE_CHECK = nullptr;
core::Array<int, 1> UNIT(core::Dim(0, MAX_INCLUDE));
std::vector<std::string> FILE(MAX_INCLUDE + 1);
core::Array<int, 1> LINE(core::Dim(0, MAX_INCLUDE));
int NUM_ITEMS = 0;
int CURRENT_ITEM = 0;
core::Array<int, 1> LOC(core::Dim(0, MAX_ITEMS));
core::Array<int, 1> END(core::Dim(1, MAX_ITEMS));

namespace {

// Unit at which the search for an include file's unit starts.
constexpr int INCLUDE_UNIT_START = 91;

// Highest column of CHAR that may hold something other than a blank; keeps
// the blanking of the buffer proportional to what was actually read.
int dirty_hi = 0;
// Reused record buffer.
std::string record;

// Include files belong to the unit whose line opened them.  A reader that
// turns to another unit (a MACRO file or LOOP body opened while a console
// include is open) parks the open includes until it reads that unit again.
struct ParkedIncludes {
    int base = 0;
    int base_line = 0;
    std::vector<int> units;
    std::vector<std::string> files;
    std::vector<int> lines;
};
std::vector<ParkedIncludes> parked;

void park_includes() {
    ParkedIncludes p{UNIT(0), LINE(0), {}, {}, {}};
    for (int k = 1; k <= INCLUDE_LEVEL; ++k) {
        p.units.push_back(UNIT(k));
        p.files.push_back(FILE[static_cast<size_t>(k)]);
        p.lines.push_back(LINE(k));
        FILE[static_cast<size_t>(k)].clear();
    }
    INCLUDE_LEVEL = 0;
    parked.push_back(std::move(p));
}

void resume_includes(int base) {
    for (auto it = parked.begin(); it != parked.end(); ++it) {
        if (it->base != base) continue;
        UNIT(0) = base;
        LINE(0) = it->base_line;
        for (size_t k = 0; k < it->units.size(); ++k) {
            ++INCLUDE_LEVEL;
            UNIT(INCLUDE_LEVEL) = it->units[k];
            FILE[static_cast<size_t>(INCLUDE_LEVEL)] = it->files[k];
            LINE(INCLUDE_LEVEL) = it->lines[k];
        }
        READ_UNIT = UNIT(INCLUDE_LEVEL);
        parked.erase(it);
        return;
    }
}

inline char col(int c) { return CHAR[static_cast<size_t>(c - 1)]; }

inline bool is_quote(char c) { return c == '\'' || c == '"'; }

// Blanks columns c .. dirty_hi of the line buffer.
void blank_from(int c) {
    if (c <= dirty_hi)
        std::fill(CHAR.begin() + (c - 1), CHAR.begin() + dirty_hi, ' ');
    dirty_hi = std::min(dirty_hi, c - 1);
}

int last_significant_column() {
    int l = dirty_hi;
    while (l > 0 && (col(l) == ' ' || col(l) == '\t')) --l;
    return l;
}

// An error found in the line being read: the item table does not describe it
// yet, so the report shows the line from its first column.
[[noreturn]] void line_error(const std::string& message) {
    NUM_ITEMS = 0;
    CURRENT_ITEM = 0;
    REPORT(message, true);
}

// An error in a directive line: the directive word (item 1) and, when there
// is one, its argument (item 2) are entered in the item table so that the
// report's caret points at the culprit.
struct DirectiveExtent {
    int word_first, word_last;
    int arg_first, arg_last;  // 0 when the directive has no argument
};

[[noreturn]] void directive_error(const std::string& message, const DirectiveExtent& d,
                                  bool at_argument) {
    NUM_ITEMS = 1;
    LOC(1) = d.word_first;
    END(1) = d.word_last;
    CURRENT_ITEM = 1;
    if (d.arg_first > 0) {
        NUM_ITEMS = 2;
        LOC(2) = d.arg_first;
        END(2) = d.arg_last;
        if (at_argument) CURRENT_ITEM = 2;
    }
    REPORT(message, true);
}

// Leaves the innermost include file; reading goes on in the file that
// included it, or, at the outermost level, in the caller's unit.
void close_include(int unit_in) {
    core::unit_close(READ_UNIT);
    FILE[static_cast<size_t>(INCLUDE_LEVEL)].clear();
    --INCLUDE_LEVEL;
    READ_UNIT = INCLUDE_LEVEL > 0 ? UNIT(INCLUDE_LEVEL) : unit_in;
}

// "#WIDTH": a whole number of at most 6 characters (blanks ignored) from 1
// to the length of the line buffer.
bool parse_width(const std::string& arg, int& value) {
    std::string t = core::rtrim(arg);
    if (t.size() > 6) return false;
    std::string s;
    for (char c : t)
        if (c != ' ') s.push_back(c);
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    if (negative) v = -v;
    if (v < 1 || v > MAX_COLUMNS) return false;
    value = static_cast<int>(v);
    return true;
}

void open_include(const std::string& arg, const DirectiveExtent& d) {
    std::string name = core::rtrim(arg);
    if (name.empty()) directive_error("No filename given in #include directive", d, false);
    if (INCLUDE_LEVEL >= MAX_INCLUDE)
        directive_error("Too many nested include files: at most " + std::to_string(MAX_INCLUDE) +
                            " may be open at once",
                        d, true);
    int unit = INCLUDE_UNIT_START;
    FIND_IO(unit);
    bool opened = core::unit_open_read(unit, name);
    if (INCLUDE_CHECK != nullptr) opened = INCLUDE_CHECK(name, opened);
    if (!opened) {
        core::unit_close(unit);
        // A folder, device or pipe is named as such.
        const std::string why = core::not_a_regular_file(name);
        directive_error(name + " could not be opened" + (why.empty() ? "" : " (" + why + ")"), d, true);
    }
    if (INCLUDE_LEVEL == 0) UNIT(0) = READ_UNIT;
    ++INCLUDE_LEVEL;
    LINE(INCLUDE_LEVEL) = 0;
    UNIT(INCLUDE_LEVEL) = unit;
    READ_UNIT = unit;
    FILE[static_cast<size_t>(INCLUDE_LEVEL)] = core::cut(arg, 40);
}

// Acts on a line whose first non-blank character (column l) is "#".
void directive(int l, int unit_in) {
    DirectiveExtent d{l, l, 0, 0};
    while (d.word_last < LINE_LENGTH && col(d.word_last + 1) != ' ') ++d.word_last;
    std::string word = CHAR.substr(static_cast<size_t>(l - 1), static_cast<size_t>(d.word_last - l + 1));
    UPCASE(word);

    std::string arg;
    if (d.word_last < LINE_LENGTH) {
        int p = d.word_last + 1;
        while (p < LINE_LENGTH && col(p) == ' ') ++p;
        int first, last;
        if (is_quote(col(p))) {
            char q = col(p);
            first = p + 1;
            last = LINE_LENGTH;
            for (int c = p + 1; c <= LINE_LENGTH; ++c)
                if (col(c) == q) { last = c - 1; break; }
            d.arg_first = p;
            d.arg_last = std::min(last + 1, LINE_LENGTH);
        } else {
            first = p;
            last = p;
            while (last < LINE_LENGTH && col(last + 1) != ' ') ++last;
            d.arg_first = first;
            d.arg_last = last;
        }
        if (last >= first)
            arg = CHAR.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
    }

    if (word == "#") return;  // comment line
    if (word == "#INCLUDE") {
        open_include(arg, d);
    } else if (word == "#CONCAT") {
        CONCAT_MARK = core::cut(arg, 8);
        CONCAT_LENGTH = static_cast<int>(CONCAT_MARK.size());
    } else if (word == "#REVERT") {
        if (INCLUDE_LEVEL == 0) directive_error("#REVERT given while no include file is open", d, false);
        close_include(unit_in);
    } else if (word == "#WIDTH") {
        int w = 0;
        if (!parse_width(arg, w))
            directive_error("#WIDTH needs a whole number from 1 to " + std::to_string(MAX_COLUMNS), d,
                            d.arg_first > 0);
        WIDTH = w;
        WIDTH_GIVEN = true;
    } else if (word == "#ECHO") {
        ECHO_INPUT = core::rtrim(arg) != "OFF";
    } else if (word == "#DEBUG") {
        DEBUG_ITEMS = core::rtrim(arg) != "OFF";
    } else {
        directive_error("Unrecognized directive " + core::rtrim(word) + "in input", d, false);
    }
}

enum class Scan { Between, InQuotes, InWord, InBrackets, AfterQuote };

void new_item(int l) {
    if (NUM_ITEMS >= MAX_ITEMS)
        line_error("Too many items on one line: at most " + std::to_string(MAX_ITEMS) + " are allowed");
    ++NUM_ITEMS;
    LOC(NUM_ITEMS) = l;
    END(NUM_ITEMS) = 0;
}

void new_null_item() {
    if (NUM_ITEMS >= MAX_ITEMS)
        line_error("Too many items on one line: at most " + std::to_string(MAX_ITEMS) + " are allowed");
    ++NUM_ITEMS;
    LOC(NUM_ITEMS) = 0;
    END(NUM_ITEMS) = 0;
}

// Splits columns 1 .. LINE_LENGTH into items.
void split_line() {
    NUM_ITEMS = 0;
    CURRENT_ITEM = 0;
    Scan state = Scan::Between;
    bool tcomma = true;
    int nest = 0;
    char quote = 0;
    for (int l = 1; l <= LINE_LENGTH; ++l) {
        char c = col(l);
        switch (state) {
        case Scan::Between:
            if (c == ' ') {
            } else if (c == '(') {
                nest = 1;
                state = Scan::InBrackets;
            } else if (is_quote(c)) {
                new_item(l);
                quote = c;
                state = Scan::InQuotes;
            } else if (c == ',') {
                if (tcomma) new_null_item();
                tcomma = true;
            } else {
                new_item(l);
                state = Scan::InWord;
            }
            break;
        case Scan::InQuotes:
            if (c == quote) {
                END(NUM_ITEMS) = l;
                state = Scan::AfterQuote;
            }
            break;
        case Scan::InWord:
            if (c == ' ') {
                END(NUM_ITEMS) = l - 1;
                tcomma = false;
                state = Scan::Between;
            } else if (c == '(') {
                END(NUM_ITEMS) = l - 1;
                tcomma = false;
                nest = 1;
                state = Scan::InBrackets;
            } else if (c == ',') {
                END(NUM_ITEMS) = l - 1;
                tcomma = true;
                state = Scan::Between;
            }
            break;
        case Scan::InBrackets:
            if (c == '(') {
                ++nest;
            } else if (c == ')') {
                if (--nest == 0) state = Scan::Between;
            }
            break;
        case Scan::AfterQuote:
            if (c == ' ') {
                tcomma = false;
                state = Scan::Between;
            } else if (c == ',') {
                tcomma = true;
                state = Scan::Between;
            } else if (c == '(') {
                tcomma = false;
                nest = 1;
                state = Scan::InBrackets;
            } else {
                CURRENT_ITEM = 0;
                REPORT("Space or comma needed after quoted string", true);
            }
            break;
        }
    }
    if (state == Scan::InQuotes && NUM_ITEMS > 0) {
        CURRENT_ITEM = 0;
        REPORT("Closing quote missing", true);
    }
    if (state == Scan::InWord) END(NUM_ITEMS) = LINE_LENGTH;
}

void debug_output() {
    if (ECHO_INPUT && NUM_ITEMS > 0) {
        int last = 0;
        for (int k = 1; k <= NUM_ITEMS; ++k)
            if (LOC(k) > 0) last = std::max(last, END(k));
        if (last > 0) {
            std::string marker(static_cast<size_t>(last), ' ');
            for (int k = 1; k <= NUM_ITEMS; ++k)
                if (LOC(k) > 0)
                    for (int c = LOC(k); c <= END(k); ++c) marker[static_cast<size_t>(c - 1)] = '+';
            for (size_t p = 0; p < marker.size(); p += 100) core::out_line(marker.substr(p, 100));
        }
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%2d items", NUM_ITEMS);
    core::out_line(buf);
}

} // namespace

void CLOSE_INCLUDES_OF(int base_unit) {
    if (INCLUDE_LEVEL > 0 && UNIT(0) == base_unit) {
        while (INCLUDE_LEVEL > 0) {
            core::unit_close(UNIT(INCLUDE_LEVEL));
            FILE[static_cast<size_t>(INCLUDE_LEVEL)].clear();
            --INCLUDE_LEVEL;
        }
    }
    std::erase_if(parked, [base_unit](const ParkedIncludes& p) {
        if (p.base != base_unit) return false;
        for (int u : p.units) core::unit_close(u);
        return true;
    });
}

void RESET_AFTER_INPUT_ERROR() {
    while (INCLUDE_LEVEL > 0) {
        core::unit_close(UNIT(INCLUDE_LEVEL));
        FILE[static_cast<size_t>(INCLUDE_LEVEL)].clear();
        --INCLUDE_LEVEL;
    }
    for (const ParkedIncludes& p : parked)
        for (int u : p.units) core::unit_close(u);
    parked.clear();
    blank_from(1);
    LINE_LENGTH = 0;
    NUM_ITEMS = 0;
    CURRENT_ITEM = 0;
}

void READ_LINE(int UNIT_IN, bool& eof) {
    eof = false;
    if (INCLUDE_LEVEL > 0 && UNIT(0) != UNIT_IN) park_includes();
    if (INCLUDE_LEVEL == 0) {
        READ_UNIT = UNIT_IN;
        if (!parked.empty()) resume_includes(UNIT_IN);
    }

    for (;;) {  // one logical line per pass; comments and directives loop back
        blank_from(1);
        int m = 1;
        for (;;) {  // one physical record per pass
            LINE(INCLUDE_LEVEL) += 1;
            bool cut = false;
            if (!core::unit_read_record(READ_UNIT, WIDTH, record, &cut)) {
                // A failed read is reported, never taken for the end of the input.
                if (core::unit_read_failed(READ_UNIT))
                    line_error(READ_UNIT == core::CONSOLE_IN
                                   ? std::string("Error reading console input")
                                   : "Error reading file \"" + core::unit_file_name(READ_UNIT) + "\"");
                if (m > 1) {
                    core::out_line("   Apparently concatenating at end-of-file");
                    line_error("Unexpected end of data file");
                }
                if (INCLUDE_LEVEL > 0) {
                    close_include(UNIT_IN);
                    blank_from(1);
                    m = 1;
                    continue;
                }
                blank_from(1);
                LINE_LENGTH = 0;
                CURRENT_ITEM = 0;
                NUM_ITEMS = -1;
                eof = true;
                return;
            }

            // A UTF-8 byte-order mark is no part of the text: editors put one
            // before the first line of a file, and files joined end to end
            // carry it further down.
            if (record.compare(0, 3, "\xEF\xBB\xBF") == 0) record.erase(0, 3);
            // Beyond the default record width the rest of a line would be
            // lost without a word; only a width the input itself set cuts.
            if (cut && !WIDTH_GIVEN) {
                const int shown = std::min(static_cast<int>(record.size()), MAX_COLUMNS - m + 1);
                std::copy(record.begin(), record.begin() + shown, CHAR.begin() + (m - 1));
                dirty_hi = std::max(dirty_hi, m + shown - 1);
                LINE_LENGTH = last_significant_column();
                std::string message = "Input line longer than " + std::to_string(WIDTH) + " characters";
                if (CONCAT_LENGTH > 0)
                    message += "; continue a long statement on the next line after \"" + CONCAT_MARK + "\"";
                line_error(message);
            }

            // The record goes to columns m .. m + WIDTH - 1 (blank-padded).
            blank_from(m);
            int room = MAX_COLUMNS - m + 1;
            int len = static_cast<int>(record.size());
            int fits = std::min(len, room);
            std::copy(record.begin(), record.begin() + fits, CHAR.begin() + (m - 1));
            dirty_hi = std::max(dirty_hi, m + fits - 1);
            LINE_LENGTH = last_significant_column();
            if (len > room) {
                bool overflow = false;
                for (int k = room; k < len; ++k)
                    if (record[static_cast<size_t>(k)] != ' ' && record[static_cast<size_t>(k)] != '\t') {
                        overflow = true;
                        break;
                    }
                if (overflow)
                    line_error("Input line longer than " + std::to_string(MAX_COLUMNS) + " columns");
            }

            if (ECHO_INPUT)
                core::out_line(LINE_LENGTH >= m ? std::string_view(CHAR).substr(
                                                      static_cast<size_t>(m - 1),
                                                      static_cast<size_t>(LINE_LENGTH - m + 1))
                                                : std::string_view());

            if (CONCAT_LENGTH > 0 && LINE_LENGTH >= CONCAT_LENGTH &&
                std::string_view(CHAR).substr(static_cast<size_t>(LINE_LENGTH - CONCAT_LENGTH),
                                              static_cast<size_t>(CONCAT_LENGTH)) ==
                    std::string_view(CONCAT_MARK).substr(0, static_cast<size_t>(CONCAT_LENGTH))) {
                m = LINE_LENGTH - CONCAT_LENGTH + 1;
                continue;
            }
            break;
        }

        // Tabs become single blanks.
        std::replace(CHAR.begin(), CHAR.begin() + dirty_hi, '\t', ' ');

        int l = 1;
        while (col(l) == ' ' && l < LINE_LENGTH) ++l;
        if (col(l) == '#') {
            directive(l, UNIT_IN);
            continue;
        }

        split_line();
        if (SKIP_BLANK_LINES && NUM_ITEMS == 0) continue;
        if (DEBUG_ITEMS) debug_output();
        return;
    }
}

} // namespace io
