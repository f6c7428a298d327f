#include "timeint/monitors.hpp"
#include "timeint/se_fourier_processes.hpp"

#include <algorithm>
#include <cmath>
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
#include "operators/element.hpp"
#include "stability/floquet.hpp"
#include "timeint/se_fourier.hpp"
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
core::Array<double, 1> MONITOR_Z(MAX_MONITORS);

namespace {

// Weights of the stored Fourier modes at each point's spanwise position,
// MODE_WEIGHT_RE(k, i) Re and MODE_WEIGHT_IM(k, i) Im of mode k: the value
// at z is the sum over k of Re F_k MODE_WEIGHT_RE + Im F_k MODE_WEIGHT_IM,
// mode 1 (the mean) with weight 1, every other mode twice with the phase
// omega_k (SEF_SPAN - z), as SAMPLE reconstructs a point.  Made for entry i
// by OPEN_MONITOR, so that a step only sums.
core::Array<double, 2> MODE_WEIGHT_RE, MODE_WEIGHT_IM;

int stored_modes() { return parameters::NPLANES / 2 + 1; }

void set_mode_weights(int i) {
    const int modes = stored_modes();
    if (MODE_WEIGHT_RE.extent(1) != modes) {
        MODE_WEIGHT_RE.deallocate();
        MODE_WEIGHT_IM.deallocate();
        MODE_WEIGHT_RE.allocate(modes, MAX_MONITORS);
        MODE_WEIGHT_IM.allocate(modes, MAX_MONITORS);
        MODE_WEIGHT_RE.fill(0.0);
        MODE_WEIGHT_IM.fill(0.0);
    }
    const double L = parameters::SEF_SPAN, z = MONITOR_Z(i);
    MODE_WEIGHT_RE(1, i) = 1.0;
    MODE_WEIGHT_IM(1, i) = 0.0;
    for (int k = 2; k <= modes; ++k) {
        const double theta = element::SEF_Z_OMEGAS(k) * (L - z);
        MODE_WEIGHT_RE(k, i) = 2.0 * std::cos(theta);
        MODE_WEIGHT_IM(k, i) = 2.0 * std::sin(theta);
    }
}

// The flow of a Fourier run at entry i's point: row I of the modes summed
// with the entry's weights.
double at_point(const se_fourier_data::ModalArray& F, int I, int i) {
    const int modes = std::min(stored_modes(), static_cast<int>(F.extent(2)));
    double sum = 0.0;
    for (int k = 1; k <= modes; ++k) sum += F(I, k).real() * MODE_WEIGHT_RE(k, i) + F(I, k).imag() * MODE_WEIGHT_IM(k, i);
    return sum;
}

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

// A failed write (full disk, file size limit, a pipe whose reader stopped
// taking data) is reported once and the point's file closed: the lines
// written before stay.
void close_if_failed(int i) {
    std::FILE* f = core::unit_stream(MONITOR_FILE_UNIT(i));
    if (!f || !std::ferror(f)) return;
    const std::string name = core::trim(MONITOR_FILENAME[static_cast<size_t>(i)]);
    close_entry(i);
    core::out_line("     Error! Error writing monitor file \"" + name + "\". No further lines are written to it.");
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

    if (parameters::FOURIER_ACTIVE) set_mode_weights(i);

    std::string where = "     Monitoring velocity and pressure at location (" +
                        io::NEAT_REAL_NUMBER(mesh::GLOBAL_X(GNUM), 5, true) + ", " +
                        io::NEAT_REAL_NUMBER(mesh::GLOBAL_Y(GNUM), 5, true);
    if (mesh::NDIM == 3) where += ", " + io::NEAT_REAL_NUMBER(mesh::GLOBAL_Z(GNUM), 5, true);
    if (mesh::NDIM == 2 && parameters::FOURIER_ACTIVE) where += ", " + io::NEAT_REAL_NUMBER(MONITOR_Z(i), 5, true);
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
    close_if_failed(i);
}

void CLOSE_FAILED_MONITOR_FILES() {
    for (int i = 1; i <= parameters::NUM_MONITORS; ++i)
        if (MONITOR_FILE_UNIT(i) != 0) close_if_failed(i);
}

void WRITE_STEP_MONITOR_LINES() {
    using namespace ti_vect;
    const int nmon = parameters::NUM_MONITORS;
    const bool scalar = parameters::SCALAR_ACTIVE;
    // Across processes, with the levels spread over the ranks, rank 0 (which
    // writes the lines) takes every mode of the monitors' nodes alone.
    if (parameters::FOURIER_ACTIVE && se_fourier_processes::LEVELS_SPREAD()) {
        using namespace se_fourier_data;
        static std::vector<se_fourier_processes::LevelRow> rows;
        rows.clear();
        auto add = [](ModalArray& a, int row) {
            if (row >= 1 && a.is_allocated() && row <= a.extent(1)) rows.push_back({&a, row});
        };
        for (int j = 1; j <= nmon; ++j) {
            add(UF_G3, MONITOR_GLOBAL_NODE_U(j));
            add(VF_G3, MONITOR_GLOBAL_NODE_V(j));
            add(WF_G3, MONITOR_GLOBAL_NODE_W(j));
            add(PF_G, MONITOR_GLOBAL_NODE_P(j));
            if (scalar) add(SF_G3, MONITOR_GLOBAL_NODE_S(j));
        }
        se_fourier_processes::rows_to_root(rows);
    }
    // TIME, u, v, w, p, s and four columns per perturbation field.
    double fixed[6];
    // Lines with perturbation columns: storage kept from step to step.
    static std::vector<double> long_line;
    for (int j = 1; j <= nmon; ++j) {
        if (MONITOR_FILE_UNIT(j) == 0) continue;
        const int g = mesh::GLOBAL_NUMBER(MONITOR_NODE(j), MONITOR_ELEM(j));
        const double x = mesh::GLOBAL_X(g), y = mesh::GLOBAL_Y(g), z = mesh::NDIM == 3 ? mesh::GLOBAL_Z(g) : 0.0;
        size_t n = 0;
        fixed[n++] = parameters::TIME;
        if (parameters::FOURIER_ACTIVE) {
            using namespace se_fourier_data;
            fixed[n++] = at_point(UF_G3, MONITOR_GLOBAL_NODE_U(j), j);
            fixed[n++] = at_point(VF_G3, MONITOR_GLOBAL_NODE_V(j), j);
            fixed[n++] = at_point(WF_G3, MONITOR_GLOBAL_NODE_W(j), j);
            fixed[n++] = parameters::total_pressure(at_point(PF_G, MONITOR_GLOBAL_NODE_P(j), j), x, y, MONITOR_Z(j));
            if (scalar) fixed[n++] = at_point(SF_G3, MONITOR_GLOBAL_NODE_S(j), j);
        } else {
            fixed[n++] = U_G3(MONITOR_GLOBAL_NODE_U(j));
            fixed[n++] = V_G3(MONITOR_GLOBAL_NODE_V(j));
            if (mesh::NDIM == 3 || parameters::WVEL_ACTIVE) fixed[n++] = W_G3(MONITOR_GLOBAL_NODE_W(j));
            fixed[n++] = parameters::total_pressure(P_G(MONITOR_GLOBAL_NODE_P(j)), x, y, z);
            if (scalar) fixed[n++] = S_G3(MONITOR_GLOBAL_NODE_S(j));
        }
        const int npert = mesh::NDIM == 2 && parameters::PERT_ACTIVE ? parameters::NPERT : 0;
        if (npert < 1) {
            WRITE_MONITOR_LINE(j, std::span<const double>(fixed, n));
            continue;
        }
        long_line.assign(fixed, fixed + n);
        for (int k = 1; k <= npert; ++k) {
            long_line.push_back(floquet::UP_G3(MONITOR_GLOBAL_NODE_U(j), k));
            long_line.push_back(floquet::VP_G3(MONITOR_GLOBAL_NODE_V(j), k));
            long_line.push_back(floquet::WP_IMAG_G3(MONITOR_GLOBAL_NODE_W(j), k));
            long_line.push_back(floquet::PP_G(MONITOR_GLOBAL_NODE_P(j), k));
        }
        WRITE_MONITOR_LINE(j, long_line);
    }
}

} // namespace time_int
