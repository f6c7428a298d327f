#include "core/number_format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace core {

namespace {

// The exponent form of a finite value with digits significant digits:
// "0.", the digits, then "E", the exponent's sign and at least two digits.
// The digits are correctly rounded, or cut (rounded toward zero) when
// toward_zero is set.
std::string exponent_text(double value, int digits, bool toward_zero = false) {
    std::string mantissa;
    int exponent = 0;
    if (value == 0.0) {
        mantissa.assign(static_cast<size_t>(digits), '0');
    } else {
        // d.ddd...e+XX with `digits` significant digits (with more, to be
        // cut, when rounding toward zero); shifting the point one place left
        // raises the exponent by one.
        const int printed = toward_zero ? digits + 24 : digits;
        std::vector<char> buf(static_cast<size_t>(printed) + 32);
        std::snprintf(buf.data(), buf.size(), "%.*e", printed - 1, std::fabs(value));
        const std::string s(buf.data());
        const size_t e = s.find('e');
        mantissa = s.substr(0, 1) + (digits > 1 ? s.substr(2, static_cast<size_t>(digits) - 1) : std::string());
        exponent = std::atoi(s.c_str() + e + 1) + 1;
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
    return (value < 0.0 ? "-0." : "0.") + mantissa + tail;
}

} // namespace

std::string e_field(double value, int width, int digits) {
    std::string text;
    if (std::isnan(value)) {
        text = "NaN";
    } else if (std::isinf(value)) {
        text = value > 0 ? "Infinity" : "-Infinity";
    } else {
        if (digits < 1) digits = 1;
        text = exponent_text(value, digits);
        // A three-digit exponent takes one more column than the field was
        // made for: the mantissa gives up digits until a blank is left in
        // front, so that fields written side by side stay apart.
        const auto three_digit_exponent = [&text] { return text.size() >= 4 && text[text.size() - 4] != 'E'; };
        while (three_digit_exponent() && static_cast<int>(text.size()) >= width && digits > 1) {
            text = exponent_text(value, --digits);
            // Near the largest double, rounding up would read back as an
            // infinity: the digits are cut instead.
            if (!std::isfinite(std::strtod(text.c_str(), nullptr))) text = exponent_text(value, digits, true);
        }
    }
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

std::string g_field(double value, int width, int digits) {
    if (digits < 1) digits = 1;
    int k = -1;
    if (value == 0.0) {
        k = 1;
    } else if (std::isfinite(value)) {
        std::vector<char> buf(static_cast<size_t>(digits) + 32);
        std::snprintf(buf.data(), buf.size(), "%.*e", digits - 1, std::fabs(value));
        const char* e = std::strchr(buf.data(), 'e');
        k = std::atoi(e + 1) + 1;
    }
    if (k < 0 || k > digits) return e_field(value, width, digits);
    std::vector<char> buf(static_cast<size_t>(digits) + 48);
    std::snprintf(buf.data(), buf.size(), "%#.*f", digits - k, value);
    std::string text(buf.data());
    const int fixed_width = width - 4;
    if (static_cast<int>(text.size()) < fixed_width)
        text.insert(0, static_cast<size_t>(fixed_width) - text.size(), ' ');
    return text + "    ";
}

} // namespace core
