// The 3D Tecplot file of a spectral-element/Fourier run: file name, user
// function, the steps of tec_fourier_internal.hpp in order, the trial open
// and the binary or text file.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/numbered_files.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/tec_fourier_internal.hpp"
#include "output/tec_out.hpp"
#include "timeint/se_fourier.hpp"

namespace tec_out {

int FILE_SEQ_NUM_FOURIER = 1;

namespace {

using namespace fourier;

constexpr const char* TITLE_STR = "Tarno 3D SE/Fourier data";
constexpr std::int64_t INT32_TOP = std::numeric_limits<std::int32_t>::max();

std::string form_name(std::string_view FILENAME_IN, bool ADD_SEQ_NUM, bool TEXT_OUTPUT) {
    if (ADD_SEQ_NUM) {
        // A number already taken by a file in the folder is passed over.
        auto name_of = [&](int k) {
            const std::string n = numbered_name(FILENAME_IN, k);
            return TEXT_OUTPUT ? text_file_name(n) : n;
        };
        const int number = core::next_free_number(name_of, FILE_SEQ_NUM_FOURIER);
        FILE_SEQ_NUM_FOURIER = number + 1;
        return name_of(number);
    }
    std::string name = core::rtrim(core::ltrim(FILENAME_IN));
    return TEXT_OUTPUT ? text_file_name(name) : name;
}

std::int64_t physical_memory_bytes() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page <= 0) return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(pages) * page;
}

// The plane count, checked before anything is sized from it: at least 1,
// node and brick counts within 32 bits, and the output vectors, bricks and
// spectra within the machine's memory.
bool plane_count_fits(int NPLANES_TEC, const Selection& s) {
    if (NPLANES_TEC < 1) {
        core::out_line("     Error: Number of Tecplot planes must be at least 1. No file written.");
        return false;
    }
    const std::int64_t NX = mesh::NUMBER_X, n1 = parameters::N - 1;
    const std::int64_t planes = span_is_closed() ? NPLANES_TEC : std::int64_t{NPLANES_TEC} + 1;
    const std::int64_t nodes = planes * NX;
    const std::int64_t bricks = n1 * n1 * mesh::NELEM * NPLANES_TEC;
    if (nodes > INT32_TOP || bricks > INT32_TOP) {
        core::out_line("     Error! " + std::to_string(NPLANES_TEC) +
                       " Tecplot planes give more nodes or bricks than a Tecplot file holds. No file written.");
        return false;
    }
    // Output vectors: coordinates, the selected quantities, the scalar, and
    // the cylindrical copies of the radius and the velocity.
    constexpr int per_switch[8] = {3, 1, 3, 9, 1, 1, 1, 0};
    int vectors = 3 + 1 + (parameters::SCALAR_ACTIVE ? 1 : 0) + (s.V(1) ? 2 : 0);
    for (int k = 1; k <= 8; ++k) vectors += s.V(k) ? per_switch[k - 1] : 0;
    const std::int64_t spectra = 19 * NX * std::max(parameters::NADV, 0) * 16;
    const std::int64_t bytes = nodes * 4 * vectors + bricks * 32 + spectra;
    if (bytes > physical_memory_bytes()) {
        core::out_line("     Error! " + std::to_string(NPLANES_TEC) +
                       " Tecplot planes need more memory than this machine has. No file written.");
        return false;
    }
    return true;
}

std::string included_variables(const Selection& s) {
    std::string line = "       Included variables: ";
    if (s.V(1)) line += " vel";
    if (s.V(2)) line += " p";
    if (s.V(3)) line += " vort";
    if (s.V(4)) line += " ddx";
    if (s.V(5)) line += " sr";
    if (s.V(6)) line += " lambda2";
    if (parameters::SCALAR_ACTIVE) line += " scalar";
    if (s.V(7)) line += " user_specified";
    return line;
}

// The file itself; a failed open or write is reported with one line and
// leaves no partial file.
void write_file(const std::string& FILENAME, bool TEXT_OUTPUT, const std::vector<FileVariable>& vars,
                const Plot& plot) {
    std::vector<std::string> names;
    for (const FileVariable& v : vars) names.push_back(v.name);
    int unit = 1;
    io::FIND_IO(unit);
    if (!core::unit_open_write(unit, FILENAME, !TEXT_OUTPUT)) {
        core::out_line("     Error! Error opening file \"" + FILENAME + "\". No Tecplot data file written.");
        return;
    }
    core::unit_mark_partial(unit);
    if (TEXT_OUTPUT) {
        write_text_header(unit, TITLE_STR, names, ZONE_FEBRICK, plot.NTEC_NODES, plot.NFEELEM, false);
        for (const FileVariable& v : vars) WRITE_TEXT_DATA(unit, v.values->view(), plot.NTEC_NODES);
        write_text_cells(unit, &plot.NODECONNECTIVITY, plot.NFEELEM);
    } else {
        std::FILE* f = core::unit_stream(unit);
        write_binary_header(f, TITLE_STR, names, ZONE_FEBRICK, plot.NTEC_NODES, plot.NFEELEM);
        for (const FileVariable& v : vars) write_binary_block(f, v.values->view(), plot.NTEC_NODES);
        write_binary_cells(f, plot.NODECONNECTIVITY, plot.NFEELEM);
    }
    close_written_file(unit, FILENAME);
}

} // namespace

void TEC_FOURIER(std::string_view FILENAME_IN, int NPLANES_TEC, bool ADD_SEQ_NUM, bool TEXT_OUTPUT,
                 bool CYLINDRICAL_OUT, int MODE_NUM, bool KEEP_ZERO_MODE, std::string_view USRFN_STR,
                 const std::array<bool, 8>& TECP_VARS) {
    Selection s;
    s.vars = TECP_VARS;
    if (!plane_count_fits(NPLANES_TEC, s)) return;
    if (!se_fourier_data::UF_G3.is_allocated() || !se_fourier_data::PF_G.is_allocated()) {
        core::out_line("     Error: No spectral-element/Fourier fields to plot. No file written.");
        return;
    }
    core::out_line("     Creating Tecplot data file:");
    std::string FILENAME = form_name(FILENAME_IN, ADD_SEQ_NUM, TEXT_OUTPUT);

    int USRFN_HANDLE = 0;
    if (s.V(7)) {
        const std::string F = core::trim(USRFN_STR).empty() ? std::string("0.0") : std::string(USRFN_STR);
        USRFN_HANDLE = compile_user_function(F);
        if (USRFN_HANDLE == 0) return;
    }

    Plot plot;
    plot.NPLANES_TEC = NPLANES_TEC;
    plot.ISCIRCLE = span_is_closed();
    build_bricks(NPLANES_TEC, plot.ISCIRCLE, plot.NODECONNECTIVITY, plot.NFEELEM);

    {
        Spectra w;
        w.NX = mesh::NUMBER_X;
        w.NADV = std::max(parameters::NADV, 0);
        w.MODES = parameters::NPLANES / 2 + 1;
        gather_modes(s, w);
        if (s.gradients()) mode_loop(s, w);
        if (!physical_plane_quantities(s, w, USRFN_HANDLE)) return;
        core::out_line("       Required flow fields computed...");

        plot.START_INDX = plot.ISCIRCLE ? NPLANES_TEC - 1 : NPLANES_TEC;
        plot.NTEC_NODES = (plot.START_INDX + 1) * mesh::NUMBER_X;
        allocate_outputs(s, plot);
        synthesise_planes(s, w, MODE_NUM, KEEP_ZERO_MODE, plot);
    }
    coordinates(s, CYLINDRICAL_OUT, plot);

    if (!probe_open(FILENAME, "     ", "       ")) return;
    core::out_line("     Writing 3D SE/Fourier solution to Tecplot file \"" + FILENAME + "\"...");
    core::out_line(included_variables(s));
    write_file(FILENAME, TEXT_OUTPUT, file_variables(s, CYLINDRICAL_OUT, plot), plot);
}

} // namespace tec_out
