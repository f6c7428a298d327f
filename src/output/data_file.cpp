#include "output/data_file.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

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

// ---- outputs that lost lines ------------------------------------------------------------------
// An output is the lines one writer (told by its words for lines not
// written) appends to one file in a run.  Once a call has appended to the
// file, a later call that fails cuts the output: its lines are missing from
// the file (or from what a pipe's reader receives), and a call after it
// would leave a gap.  The writer then appends nothing more to that file in
// the run; another file, or a new one made at that name, takes its lines.
struct OutputOnFile {
    std::string writer;
    dev_t dev;
    ino_t ino;
    bool cut;
};
std::vector<OutputOnFile> outputs;
std::mutex outputs_mutex;

std::string writer_of(const Messages& m, const std::string& header) {
    if (!m.not_written.empty()) return std::string(m.not_written);
    if (!m.what.empty()) return std::string(m.what);
    return header;
}

std::vector<OutputOnFile>::iterator output_at(const std::string& writer, const struct stat& st) {
    return std::find_if(outputs.begin(), outputs.end(), [&](const OutputOnFile& o) {
        return o.dev == st.st_dev && o.ino == st.st_ino && o.writer == writer;
    });
}

bool output_cut(const std::string& writer, const struct stat& st) {
    std::lock_guard<std::mutex> lock(outputs_mutex);
    const auto o = output_at(writer, st);
    return o != outputs.end() && o->cut;
}

// After a call on the file that stood at the name before it (existed) or
// stands there now: a success starts or continues the output, a failure
// cuts one that a call before it had begun.
void note_call(const std::string& writer, const std::string& name, bool existed, const struct stat& before,
               bool ok) {
    std::lock_guard<std::mutex> lock(outputs_mutex);
    if (!ok) {
        if (!existed) return;
        const auto o = output_at(writer, before);
        if (o != outputs.end()) o->cut = true;
        return;
    }
    struct stat now {};
    if (::stat(name.c_str(), &now) != 0) return;
    const auto o = output_at(writer, now);
    if (o == outputs.end())
        outputs.push_back({writer, now.st_dev, now.st_ino, false});
    else if (!existed)
        o->cut = false;  // a new file that took a removed one's identity
}

void report_cut(const Messages& m, const std::string& name) {
    if (m.not_written.empty()) return;
    core::out_line("     Error! Lines of this output were lost on file \"" + name +
                   "\" before: no more are appended to it in this run (name a new file). " +
                   std::string(m.not_written));
}

// The lines of one call, appended to the file at name (created with its
// header when missing); the console line names it.
bool append_lines(const std::string& name, const std::string& header, std::span<const std::string> lines,
                  const Messages& messages) {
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
    const std::string writer = writer_of(messages, header);
    struct stat before {};
    const bool existed = ::stat(name.c_str(), &before) == 0;
    if (existed && output_cut(writer, before)) {
        report_cut(messages, name);
        return false;
    }
    const bool ok = append_lines(name, header, lines, messages);
    note_call(writer, name, existed, before, ok);
    return ok;
}

} // namespace data_file
