#include "timeint/monitors.hpp"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/ti_vect.hpp"

namespace time_int {

std::vector<std::string> MONITOR_FILENAME(MAX_MONITORS + 1);
core::Array<int, 1> MONITOR_ELEM(MAX_MONITORS);
core::Array<int, 1> MONITOR_NODE(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_U(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_V(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_W(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_P(MAX_MONITORS);
core::Array<int, 1> MONITOR_GLOBAL_NODE_S(MAX_MONITORS);
core::Array<int, 1> MONITOR_FILE_UNIT(MAX_MONITORS);

namespace {

// A title right-aligned in a field of the given width.
std::string title(const std::string& t, size_t width) {
    return t.size() >= width ? t : std::string(width - t.size(), ' ') + t;
}

// The unit that has the named file open (the same name, or another name of
// the same file), or 0.
int unit_holding(const std::string& name) {
    if (const int u = core::unit_of_file(name)) return u;
    std::error_code ec;
    if (!std::filesystem::exists(name, ec)) return 0;
    for (int u = core::MIN_UNIT; u <= core::MAX_UNIT; ++u) {
        if (u == core::CONSOLE_IN || u == core::CONSOLE_OUT || !core::unit_is_open(u)) continue;
        const std::string other = core::unit_file_name(u);
        if (!other.empty() && std::filesystem::equivalent(name, other, ec)) return u;
    }
    return 0;
}

void close_entry(int i) {
    core::unit_close(MONITOR_FILE_UNIT(i));
    MONITOR_FILE_UNIT(i) = 0;
}

} // namespace

std::string MONITOR_HEADER() {
    std::string h;
    if (mesh::NDIM == 3) {
        for (const char* t : {"t", "u", "v", "w", "p"}) h += title(t, 20);
        if (parameters::SCALAR_ACTIVE) h += title("s", 20);
        return h;
    }
    h += title("t", 25) + title("u", 25) + title("v", 25);
    if (parameters::WVEL_ACTIVE || parameters::FOURIER_ACTIVE) h += title("w", 25);
    h += title("p", 25);
    if (parameters::SCALAR_ACTIVE) h += title("s", 25);
    for (int k = 1; k <= parameters::NPERT; ++k) {
        const std::string num = k <= 9 ? "0" + std::to_string(k) : std::to_string(k);
        for (const char* f : {"u", "v", "w", "p"}) h += title(std::string(f) + "_k" + num, 25);
    }
    return h + " ";
}

void OPEN_MONITOR(int i) {
    if (MONITOR_ELEM(i) > mesh::NELEM) MONITOR_ELEM(i) = mesh::NELEM;
    if (MONITOR_NODE(i) > mesh::NPEREL) MONITOR_NODE(i) = mesh::NPEREL;
    const int e = MONITOR_ELEM(i);
    const int j = MONITOR_NODE(i);

    const int GNUM = mesh::GLOBAL_NUMBER(j, e);
    MONITOR_GLOBAL_NODE_U(i) = mesh::GLOBAL_NUMBER_U(j, e);
    MONITOR_GLOBAL_NODE_V(i) = mesh::GLOBAL_NUMBER_V(j, e);
    if (mesh::NDIM == 3 || parameters::WVEL_ACTIVE || parameters::FOURIER_ACTIVE ||
        parameters::NPERT >= 1)
        MONITOR_GLOBAL_NODE_W(i) = mesh::GLOBAL_NUMBER_W(j, e);
    MONITOR_GLOBAL_NODE_P(i) = mesh::GLOBAL_NUMBER_P(j, e);
    if (parameters::SCALAR_ACTIVE) MONITOR_GLOBAL_NODE_S(i) = mesh::GLOBAL_NUMBER_S(j, e);

    std::string where = "     Monitoring velocity and pressure at location (" +
                        io::NEAT_REAL_NUMBER(mesh::GLOBAL_X(GNUM), 5, true) + ", " +
                        io::NEAT_REAL_NUMBER(mesh::GLOBAL_Y(GNUM), 5, true);
    if (mesh::NDIM == 3) where += ", " + io::NEAT_REAL_NUMBER(mesh::GLOBAL_Z(GNUM), 5, true);
    core::out_line(where + ").");

    const std::string name = core::trim(MONITOR_FILENAME[static_cast<size_t>(i)]);
    if (unit_holding(name) != 0) {
        close_entry(i);
        core::out_line("     Warning: the file \"" + name + "\" is already open.");
        core::out_line("              The existing file will be overwritten.");
    }
    // Another entry of the same name, or another part of the system, may
    // still hold the file: a second stream on it is not opened.  Without a
    // free unit the entry stays without a file rather than ending the run.
    bool opened = false;
    if (unit_holding(name) == 0 && core::free_unit_count() > 0) {
        io::FIND_IO(MONITOR_FILE_UNIT(i));
        std::error_code ec;
        opened = !name.empty() && !std::filesystem::is_directory(name, ec) &&
                 core::unit_open_write(MONITOR_FILE_UNIT(i), name);
    }
    if (!opened) {
        MONITOR_FILE_UNIT(i) = 0;
        core::out_line("     Error! Error opening file \"" + name + "\". Monitor file not established.");
        return;
    }
    // The file is written as the run goes on: it takes its name at once.
    if (!core::unit_write_line(MONITOR_FILE_UNIT(i), MONITOR_HEADER()) || !core::unit_publish(MONITOR_FILE_UNIT(i))) {
        core::unit_discard(MONITOR_FILE_UNIT(i));
        MONITOR_FILE_UNIT(i) = 0;
        core::out_line("     Error! Error opening file \"" + name + "\". Monitor file not established.");
    }
}

void MONITOR_BLOCK() {
    for (int i = 1; i <= parameters::NUM_MONITORS; ++i) OPEN_MONITOR(i);
}

bool MONITOR_UNIT_AVAILABLE() {
    // Entries without a file take a unit at the next INIT.
    int waiting = 0;
    for (int i = 1; i <= parameters::NUM_MONITORS; ++i)
        if (MONITOR_FILE_UNIT(i) == 0) ++waiting;
    return core::free_unit_count() - waiting - 1 >= UNITS_KEPT_FREE;
}

void CLOSE_MONITOR_FILES() {
    for (int i = 1; i <= parameters::NUM_MONITORS; ++i) close_entry(i);
}

void WRITE_MONITOR_LINE(int i, std::span<const double> values) {
    const int unit = MONITOR_FILE_UNIT(i);
    if (unit == 0) return;
    std::string line;
    line.reserve(values.size() * 25 + 1);
    for (double v : values) line += core::e_field(v);
    core::unit_write_line(unit, line + " ");
    // A failed write (full disk, file size limit) is reported once and the
    // point's file closed: the lines written before stay.
    std::FILE* f = core::unit_stream(unit);
    if (f && std::ferror(f)) {
        const std::string name = core::trim(MONITOR_FILENAME[static_cast<size_t>(i)]);
        close_entry(i);
        core::out_line("     Error! Error writing monitor file \"" + name +
                       "\". No further lines are written to it.");
    }
}

void WRITE_STEP_MONITOR_LINES(bool WITH_W) {
    using namespace ti_vect;
    double values[6];
    for (int j = 1; j <= parameters::NUM_MONITORS; ++j) {
        size_t n = 0;
        values[n++] = parameters::TIME;
        values[n++] = U_G3(MONITOR_GLOBAL_NODE_U(j));
        values[n++] = V_G3(MONITOR_GLOBAL_NODE_V(j));
        if (WITH_W) values[n++] = W_G3(MONITOR_GLOBAL_NODE_W(j));
        values[n++] = P_G(MONITOR_GLOBAL_NODE_P(j));
        if (parameters::SCALAR_ACTIVE) values[n++] = S_G3(MONITOR_GLOBAL_NODE_S(j));
        WRITE_MONITOR_LINE(j, std::span<const double>(values, n));
    }
}

} // namespace time_int
