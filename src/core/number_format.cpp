#include "core/number_format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace core {

std::string e_field(double value, int width, int digits) {
    std::string text;
    if (std::isnan(value)) {
        text = "NaN";
    } else if (std::isinf(value)) {
        text = value > 0 ? "Infinity" : "-Infinity";
    } else {
        if (digits < 1) digits = 1;
        std::string mantissa;
        int exponent = 0;
        if (value == 0.0) {
            mantissa.assign(static_cast<size_t>(digits), '0');
        } else {
            // d.ddd...e+XX with `digits` significant digits, correctly rounded;
            // shifting the point one place left raises the exponent by one.
            std::vector<char> buf(static_cast<size_t>(digits) + 32);
            std::snprintf(buf.data(), buf.size(), "%.*e", digits - 1, std::fabs(value));
            const std::string s(buf.data());
            const size_t e = s.find('e');
            mantissa = s.substr(0, 1) + (digits > 1 ? s.substr(2, e - 2) : std::string());
            exponent = std::atoi(s.c_str() + e + 1) + 1;
        }
        text = (value < 0.0 ? "-0." : "0.") + mantissa;
        const int mag = std::abs(exponent);
        const char sign = exponent < 0 ? '-' : '+';
        char tail[16];
        if (mag <= 99)
            std::snprintf(tail, sizeof tail, "E%c%02d", sign, mag);
        else
            std::snprintf(tail, sizeof tail, "%c%03d", sign, mag);
        text += tail;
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
