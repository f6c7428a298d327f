// Texts.  The system's fixed-length blank-padded texts are held as
// std::string without trailing blanks; these helpers give the usual
// operations on them.
#pragma once

#include <string>
#include <string_view>

namespace core {

// Without trailing blanks.
inline std::string rtrim(std::string_view s) {
    size_t n = s.size();
    while (n > 0 && s[n - 1] == ' ') --n;
    return std::string(s.substr(0, n));
}
// Without leading blanks.
inline std::string ltrim(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    return std::string(s.substr(i));
}
inline std::string trim(std::string_view s) { return rtrim(ltrim(s)); }
// Cut to at most n characters, then without trailing blanks.
inline std::string cut(std::string_view s, size_t n) { return rtrim(s.substr(0, std::min(n, s.size()))); }
// Blank-padded (or cut) to exactly n characters.
inline std::string pad(std::string_view s, size_t n) {
    std::string r(s.substr(0, std::min(n, s.size())));
    r.resize(n, ' ');
    return r;
}
// Equality ignoring trailing blanks.
inline bool same_text(std::string_view a, std::string_view b) { return rtrim(a) == rtrim(b); }

inline std::string lower(std::string_view s) {
    std::string r(s);
    for (auto& c : r) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}
inline std::string upper(std::string_view s) {
    std::string r(s);
    for (auto& c : r) if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

} // namespace core
