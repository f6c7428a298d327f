// Text and number helpers: zero-padded counters, numbered file names, the
// short number texts of messages and the boxed titles of the interpreter.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "input/io.hpp"

namespace io {

namespace {

constexpr size_t NEAT_LENGTH = 41;

// Right-aligns s in a field of width w.
std::string right_align(const std::string& s, int w) {
    if (static_cast<int>(s.size()) >= w) return s;
    return std::string(static_cast<size_t>(w - static_cast<int>(s.size())), ' ') + s;
}

// Fixed notation with n digits after the point (always with a digit before
// the point), right-aligned in a field of width w.
std::string fixed_text(double value, int n, int w) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", std::max(n, 0), value);
    std::string s(buf);
    if (n <= 0) s += ".";  // a fixed-notation number always shows its point
    return right_align(s, w);
}

} // namespace

std::string GENERAL_REAL(double VALUE, int WIDTH, int DIGITS) {
    return core::g_field(VALUE, WIDTH, DIGITS);
}

std::string INT_TO_STR_LEADING_ZEROS(int NDIG, int NUMBER) {
    long long v = NUMBER;
    bool negative = v < 0;
    std::string digits = std::to_string(negative ? -v : v);
    if (static_cast<int>(digits.size()) < NDIG)
        digits.insert(0, static_cast<size_t>(NDIG - static_cast<int>(digits.size())), '0');
    return negative ? "-" + digits : digits;
}

std::string ADD_STRING_BEFORE_EXTENSION(std::string_view STR_IN, std::string_view STR_ADD) {
    // File names are kept whole, however long.
    std::string full = core::rtrim(core::ltrim(STR_IN));
    // The extension is looked for in the last path component only.
    size_t dir_end = full.find_last_of('/');
    size_t from = dir_end == std::string::npos ? 0 : dir_end + 1;
    size_t dot = full.find_last_of('.');
    size_t ext_pos = (dot != std::string::npos && dot >= from) ? dot : full.size();
    std::string first = core::trim(std::string_view(full).substr(0, ext_pos));
    std::string ext = core::trim(std::string_view(full).substr(ext_pos));
    return first + core::trim(STR_ADD) + ext;
}

std::string NEAT_REAL_NUMBER(double VALUE, int DECIMALS, std::optional<bool> TRIM_ZEROS) {
    if (std::isnan(VALUE)) return "NaN";
    if (VALUE == 0.0) return "0.0";
    if (std::isinf(VALUE)) return VALUE > 0 ? "Infinity" : "-Infinity";

    std::string text;
    double e = std::log10(std::fabs(VALUE) + core::SP_1EM11);
    if (std::fabs(e) > 5.0) {
        int d = std::max(DECIMALS, 1);
        // Two columns wider than the data files' field: a three-digit
        // exponent keeps every digit (the text is left-aligned anyway).
        text = core::g_field(VALUE, d + 9, d);
    } else {
        int n = std::min(DECIMALS, 15 - static_cast<int>(std::floor(std::log10(std::fabs(VALUE)))));
        text = fixed_text(VALUE, n, static_cast<int>(NEAT_LENGTH));
    }

    if (TRIM_ZEROS.value_or(false)) {
        size_t e_pos = text.find_last_of("eE");
        if (e_pos != std::string::npos) {
            size_t p = e_pos;  // characters before the exponent letter: [0, p)
            while (p > 0 && text[p - 1] == '0') --p;
            if (p > 0 && text[p - 1] == '.') --p;
            text = text.substr(0, p) + text.substr(e_pos, 5);
        } else {
            size_t p = text.find_last_not_of(' ');
            p = (p == std::string::npos) ? 0 : p + 1;
            while (p > 0 && text[p - 1] == '0') --p;
            if (p > 0 && text[p - 1] == '.') --p;
            text = text.substr(0, p);
        }
    }
    return core::cut(core::ltrim(text), NEAT_LENGTH);
}

void PUT_TEXT_IN_BOX(std::string_view TEXT) {
    std::string t = core::rtrim(TEXT);
    std::string dashes(t.size(), '-');
    core::out_line();
    core::out_line("    .-" + dashes + "---.");
    core::out_line("   /  " + t + "  /");
    core::out_line("   `--" + dashes + "-'");
}

} // namespace io
