#include "output/data_file.hpp"

#include <filesystem>
#include <fstream>

#include "core/console.hpp"

namespace data_file {

std::string header_line(std::span<const std::string_view> titles) {
    std::string line;
    for (std::string_view t : titles) {
        if (t.size() < 25) line.append(25 - t.size(), ' ');
        line += t;
    }
    return line;
}

bool append_lines(std::string_view NAME, std::string_view HEADER, std::span<const std::string> LINES,
                  std::string_view WHAT, std::string_view FAILURE) {
    const std::string name(NAME);
    std::error_code ec;
    const bool exists = !name.empty() && std::filesystem::exists(name, ec);
    bool ok = !name.empty();
    if (ok) {
        std::ofstream f(name, exists ? std::ios::app : std::ios::trunc);
        ok = f.is_open();
        if (ok) {
            if (!exists) f << HEADER << '\n';
            core::out_line("     Writing " + std::string(WHAT) + (exists ? " to existing file \"" : " to new file \"") +
                           name + "\".");
            for (const auto& l : LINES) f << l << '\n';
            f.close();
            ok = !f.fail();
        }
    }
    if (!ok) core::out_line("     Error! Error opening file \"" + name + "\". " + std::string(FAILURE));
    return ok;
}

} // namespace data_file
