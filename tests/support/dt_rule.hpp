// The README's one-line estimate of the time step for a mesh file, as the
// tests of the time-step rule run it: the indented line that starts with
// "awk" below "What limits the time step". Its settings are awk variables:
// N (nodes per side), U (the in-plane speed), C (the order's factor) and,
// for a spectral-element/Fourier run, W (the spanwise speed), M (the modes)
// and S (the span). It prints "h_min = <side>  dt < <estimate>".
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "support/e2e.hpp"

namespace dt_rule {

// The one-liner without its mesh file (its last word), "" when the README
// holds none.
inline std::string readme_one_liner() {
    const std::string text = e2e::file_text(std::string(TARNO_SOURCE_DIR) + "/README.md");
    const size_t section = text.find("**What limits the time step.**");
    if (section == std::string::npos) return "";
    const size_t at = text.find("\n    awk ", section);
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 5, end - at - 5);
    const size_t file_at = line.find_last_of(' ');
    return file_at == std::string::npos ? "" : line.substr(0, file_at + 1);
}

inline std::string full_digits(double x) {
    std::ostringstream s;
    s.precision(17);
    s << x;
    return s.str();
}

// The command with each named awk variable set to its value: the README's
// own setting replaced, or one put first where the line sets none.
inline std::string with_settings(std::string command, const std::map<std::string, double>& settings) {
    for (const auto& [name, value] : settings) {
        const std::regex given("-v " + name + "=[^ ]*");
        const std::string setting = "-v " + name + "=" + full_digits(value);
        command = std::regex_search(command, given) ? std::regex_replace(command, given, setting)
                                                    : std::regex_replace(command, std::regex("^awk "),
                                                                         "awk " + setting + " ");
    }
    return command;
}

// Runs the command on the mesh file `mesh` of folder `dir`: the estimate it
// prints, 0 and a failure when it prints none.
inline double estimate(const std::string& command, const std::filesystem::path& dir, const std::string& mesh) {
    const std::filesystem::path out = dir / "estimate.txt";
    const std::string shell = "cd '" + dir.string() + "' && " + command + mesh + " > estimate.txt 2>&1";
    const int status = std::system(shell.c_str());
    const std::string printed = e2e::file_text(out.string());
    std::filesystem::remove(out);
    EXPECT_EQ(status, 0) << command << "\n" << printed;
    std::smatch m;
    if (!std::regex_search(printed, m, std::regex(R"(dt < ([-0-9.eE+]+))"))) {
        ADD_FAILURE() << "no estimate printed by " << command << "\n" << printed;
        return 0.0;
    }
    return std::stod(m[1].str());
}

} // namespace dt_rule
