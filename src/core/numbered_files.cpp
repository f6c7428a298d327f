#include "core/numbered_files.hpp"

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace core {
namespace {

namespace fs = std::filesystem;

// The highest number of a file "<stem>_<digits><tail>" in the folder of the
// pattern, 0 when there is none.  The pattern is taken from the names of
// numbers 1 and 2, which differ in the last digit of the number only.
long highest_present(const std::function<std::string(int)>& name_of) {
    const std::string one = name_of(1), two = name_of(2);
    size_t d = 0;
    while (d < one.size() && d < two.size() && one[d] == two[d]) ++d;
    // one[d] is the last digit of "0001", preceded by three zeros and "_".
    if (d < 4 || d >= one.size() || one.compare(d - 4, 4, "_000") != 0) return 0;
    const std::string head = one.substr(0, d - 3);  // up to and with "_"
    const std::string tail = one.substr(d + 1);
    if (tail.find('/') != std::string::npos) return 0;  // the number is in a folder's name
    const fs::path head_path(head);
    const std::string stem = head_path.filename().string();
    fs::path folder = head_path.parent_path();
    if (folder.empty()) folder = ".";

    long highest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() < stem.size() + tail.size() + 4) continue;
        if (name.compare(0, stem.size(), stem) != 0) continue;
        if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) continue;
        const std::string_view digits =
            std::string_view(name).substr(stem.size(), name.size() - stem.size() - tail.size());
        if (digits.size() < 4 || digits.size() > 9) continue;
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        // Numbers of five digits and more are written without leading zeros.
        if (digits.size() > 4 && digits[0] == '0') continue;
        long n = 0;
        for (char c : digits) n = n * 10 + (c - '0');
        highest = std::max(highest, n);
    }
    return highest;
}

} // namespace

int next_free_number(const std::function<std::string(int)>& name_of, int next) {
    // A name with a NUL byte names no file (opening it fails): every number
    // would look taken by the file named by the part before it.
    if (name_of(1).find('\0') != std::string::npos) return next;
    long n = std::max<long>(next, highest_present(name_of) + 1);
    std::error_code ec;
    while (n < 999999999 && fs::exists(name_of(static_cast<int>(n)), ec)) ++n;
    return static_cast<int>(std::min<long>(n, 999999999));
}

} // namespace core
