#include "output/data_file.hpp"

#include <filesystem>
#include <system_error>

#include "core/console.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"

namespace data_file {

namespace {

void report_failure(const Messages& m, std::string_view kind, const std::string& name) {
    if (m.not_written.empty()) return;
    core::out_line("     Error! Error " + std::string(kind) + " file \"" + name + "\". " +
                   std::string(m.not_written));
}

} // namespace

std::string header_line(std::span<const std::string_view> titles) {
    std::string line;
    for (std::string_view t : titles) {
        if (t.size() < 25) line.append(25 - t.size(), ' ');
        line += t;
    }
    return line;
}

bool append(std::string_view FILENAME, const std::string& header, std::span<const std::string> lines,
            const Messages& messages) {
    const std::string name = core::trim(FILENAME);
    if (name.empty()) {
        report_failure(messages, "opening", name);
        return false;
    }
    int unit = 0;
    io::FIND_IO(unit);
    std::error_code ec;
    const bool exists = std::filesystem::exists(name, ec);
    const bool opened = exists ? core::unit_open_append(unit, name) : core::unit_open_write(unit, name);
    if (!opened) {
        report_failure(messages, "opening", name);
        return false;
    }
    bool ok = exists || core::unit_write_line(unit, header);
    if (!messages.what.empty())
        core::out_line("     Writing " + std::string(messages.what) + (exists ? " to existing file \"" : " to new file \"") +
                       name + "\"" + std::string(messages.tail));
    for (const std::string& line : lines) ok = core::unit_write_line(unit, line) && ok;
    ok = core::unit_close(unit) && ok;
    if (!ok) report_failure(messages, "writing", name);
    return ok;
}

} // namespace data_file
