// RECONLOAD: the snapshot file read and checked, the reconstruction of the
// chosen scheme prepared aside, and then put in force.
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"

namespace reconvel {

using core::Array;
using namespace reconvel_data;

namespace {

const std::string TERMINATING = "\"RECONLOAD\" routine terminating.";
constexpr std::int64_t HEADER_BYTES = 36;

void hash_line(const std::string& text = "") { core::out_line("     #" + text); }

std::string neat(double x) { return io::NEAT_REAL_NUMBER(x, 10, true); }

// One error line between two "#" lines; the command counts as refused.
void refuse(const std::string& text) {
    hash_line();
    hash_line("   Error! " + text);
    hash_line();
    core::note_command_failure();
}

struct LoadField {
    char var;
    const char* label;
    bool Reconstruction::*flag;
    Array<double, 2> Reconstruction::*snapshots;
    Array<cplx, 2> Reconstruction::*modes;
};
constexpr LoadField LOAD_FIELDS[] = {
    {'u', "u", &Reconstruction::ISRECON_U, &Reconstruction::U_RECONVEL, &Reconstruction::U_F_MODES},
    {'v', ", v", &Reconstruction::ISRECON_V, &Reconstruction::V_RECONVEL, &Reconstruction::V_F_MODES},
    {'w', ", w", &Reconstruction::ISRECON_W, &Reconstruction::W_RECONVEL, &Reconstruction::W_F_MODES},
    {'p', ", p", &Reconstruction::ISRECON_P, &Reconstruction::P_RECONVEL, &Reconstruction::P_F_MODES},
    {'s', ", s", &Reconstruction::ISRECON_S, &Reconstruction::S_RECONVEL, &Reconstruction::S_F_MODES},
};

const Array<int, 1>& gather_map(char var) {
    switch (var) {
    case 'u': return mesh::INDX_U_TO_EL;
    case 'v': return mesh::INDX_V_TO_EL;
    case 'w': return mesh::INDX_W_TO_EL;
    case 'p': return mesh::INDX_P_TO_EL;
    default: return mesh::INDX_S_TO_EL;
    }
}

int dof_count(char var) {
    switch (var) {
    case 'u': return mesh::NUMBER_U;
    case 'v': return mesh::NUMBER_V;
    case 'w': return mesh::NUMBER_W;
    case 'p': return mesh::NUMBER_P;
    default: return mesh::NUMBER_S;
    }
}

// Whether the run keeps a stored field.
bool kept(char var, bool LOAD_PRESSURE) {
    switch (var) {
    case 'w': return parameters::WVEL_ACTIVE || mesh::NDIM == 3;
    case 'p': return LOAD_PRESSURE;
    case 's': return parameters::SCALAR_ACTIVE;
    default: return true;
    }
}

std::int32_t get_i32(const unsigned char* p) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(p[k]) << (8 * k);
    return static_cast<std::int32_t>(u);
}
double get_f64(const unsigned char* p) {
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(p[k]) << (8 * k);
    return std::bit_cast<double>(u);
}

// Reads one block of rows x N doubles into a, in one request.
bool read_block(std::FILE* f, Array<double, 2>& a) {
    const size_t n = static_cast<size_t>(a.size());
    if (std::fread(a.data(), sizeof(double), n, f) != n) return false;
    if constexpr (std::endian::native != std::endian::little) {
        for (double& v : a) {
            unsigned char b[8];
            std::memcpy(b, &v, 8);
            v = get_f64(b);
        }
    }
    return true;
}

// Rows GATHER(1..rows) of a (element-node layout) as a rows x N array.
Array<double, 2> by_degree_of_freedom(const Array<double, 2>& a, const Array<int, 1>& gather, int rows) {
    const int N = static_cast<int>(a.extent(2));
    Array<double, 2> out(rows, N);
    for (int k = 1; k <= N; ++k)
        for (int i = 1; i <= rows; ++i) out(i, k) = a(gather(i), k);
    return out;
}

// The header of the snapshot file.
struct Header {
    double T0 = 0.0;
    bool flags[5] = {};
    std::int32_t NELEMENTAL_IN = 0;
    std::int32_t N = 0;
};

// Reads the header and checks it against the run and the file's length:
// the node count (the mismatch box), at least one snapshot, the length the
// header announces, a finite time, and enough snapshots for Akima.  Reports
// and returns false when the file cannot be loaded.
bool read_header(std::FILE* f, std::uintmax_t size, const std::string& name, int method, Header& h) {
    unsigned char head[HEADER_BYTES];
    if (static_cast<std::int64_t>(size) < HEADER_BYTES || std::fread(head, 1, HEADER_BYTES, f) != HEADER_BYTES) {
        refuse("File " + name + " ends within its header. " + TERMINATING);
        return false;
    }
    h.T0 = get_f64(head);
    for (int k = 0; k < 5; ++k) h.flags[k] = (get_i32(head + 8 + 4 * k) & 1) != 0;
    h.NELEMENTAL_IN = get_i32(head + 28);
    h.N = get_i32(head + 32);

    if (h.NELEMENTAL_IN != mesh::NEL_NODES) {
        core::out_line("     *****");
        core::out_line("     ***** ERROR!  Mismatch between number of nodes in stored flow field snapshots");
        core::out_line("     *****         file and the present simulation. Ensure that the mesh and element");
        core::out_line("     *****         polynomial order are consistent with that used to create the file.");
        core::out_line("     *****");
        return false;
    }
    if (h.N < 1) {
        refuse("File " + name + " holds no snapshots (it gives " + std::to_string(h.N) + "). " + TERMINATING);
        return false;
    }
    int F = 0;
    for (bool b : h.flags) F += b ? 1 : 0;
    // The length the header announces, in a type wide enough for any header.
    const unsigned __int128 expected = static_cast<unsigned __int128>(HEADER_BYTES) +
                                       static_cast<unsigned __int128>(F) * static_cast<unsigned>(mesh::NEL_NODES) *
                                           static_cast<unsigned>(h.N) * 8u;
    if (expected != static_cast<unsigned __int128>(size)) {
        refuse("File " + name + " is " + std::to_string(size) + " bytes long, not the " +
               (expected > std::numeric_limits<std::uint64_t>::max()
                    ? std::string("more than 2^64")
                    : std::to_string(static_cast<std::uint64_t>(expected))) +
               " that its header announces. " + TERMINATING);
        return false;
    }
    if (!std::isfinite(h.T0)) {
        refuse("File " + name + " gives no valid time of its first snapshot. " + TERMINATING);
        return false;
    }
    if (method == 2 && h.N < 3) {
        refuse("Akima interpolation needs at least 3 snapshots; file " + name + " holds " + std::to_string(h.N) +
               ". " + TERMINATING);
        return false;
    }
    return true;
}

// Reads the block of every present field (one request each) into r in
// element-node layout, and drops the fields the run does not keep (their
// values read all the same).  The labels of the report line go to labels.
// False when a read fails.
bool read_fields(std::FILE* f, const Header& h, bool LOAD_PRESSURE, Reconstruction& r, std::string& labels) {
    for (int k = 0; k < 5; ++k) {
        const LoadField& fl = LOAD_FIELDS[k];
        r.*fl.flag = h.flags[k];
        if (!h.flags[k]) continue;
        Array<double, 2>& a = r.*fl.snapshots;
        a.allocate(mesh::NEL_NODES, h.N);
        if (!read_block(f, a)) return false;
        labels += fl.label;
        if (fl.var != 'u' && fl.var != 'v' && !kept(fl.var, LOAD_PRESSURE)) {
            r.*fl.flag = false;
            a.deallocate();
            labels += " (not req'd)";
        }
    }
    return true;
}

// Whether every snapshot value of the fields the run keeps is a finite number.
bool kept_fields_finite(const Reconstruction& r) {
    for (const LoadField& fl : LOAD_FIELDS) {
        if (!(r.*fl.flag)) continue;
        for (const double v : r.*fl.snapshots)
            if (!std::isfinite(v)) return false;
    }
    return true;
}

// Method 0: the temporal Fourier coefficients of every kept field (its
// snapshots released) and the frequencies of period TAU.
bool prepare_fourier(Reconstruction& r, double TAU) {
    const int N = r.NUM_SNAPSHOTS;
    if (!RECONVEL_INIT_DFT_DESCRIPTOR(N, mesh::NEL_NODES)) {
        refuse("The transform of " + std::to_string(N) + " snapshots could not be prepared. " + TERMINATING);
        return false;
    }
    for (const LoadField& fl : LOAD_FIELDS) {
        if (!(r.*fl.flag)) continue;
        r.*fl.modes = TEMPORAL_FOURIER_MODES(r.*fl.snapshots, gather_map(fl.var), dof_count(fl.var));
        (r.*fl.snapshots).deallocate();
    }
    const int M = N / 2 + 1;
    r.RECONVEL_OMEGAS.allocate(M);
    for (int k = 1; k <= M; ++k) r.RECONVEL_OMEGAS(k) = ((k - 1) * 6.283185307179586) / TAU;
    hash_line("   Fourier time series wavenumbers constructed based on a period of " + neat(TAU) + " time units.");
    return true;
}

// Methods 1 and 2: the kept snapshots by degree of freedom and the snapshot
// times spanning TAU.
void prepare_interpolation(Reconstruction& r, double TAU) {
    const int N = r.NUM_SNAPSHOTS;
    for (const LoadField& fl : LOAD_FIELDS) {
        if (!(r.*fl.flag)) continue;
        r.*fl.snapshots = by_degree_of_freedom(r.*fl.snapshots, gather_map(fl.var), dof_count(fl.var));
    }
    r.RECONVEL_TIMES.allocate(N);
    // A single snapshot sits at time 0 (and is returned at every time).
    for (int k = 1; k <= N; ++k)
        r.RECONVEL_TIMES(k) = N == 1 ? 0.0 : (static_cast<double>(k - 1) / static_cast<double>(N - 1)) * TAU;
    const double T0 = r.RECON_T0;
    hash_line(std::string("   ") + (r.RECON_METHOD == 1 ? "Polynomial" : "Akima") +
              " interpolation between times t = " + neat(T0) + " and " + neat(T0 + TAU) +
              " time units (solution unreliable for t > " + neat(T0 + TAU) + ").");
}

// The new reconstruction in force for the rest of the run, TIME at its
// first snapshot.
void put_in_force(Reconstruction&& r) {
    using namespace parameters;
    RECON = std::move(r);
    TIME = RECON.RECON_T0;
    // The base levels hold the flow before the load: the next start
    // reconstructs them, and the divergence guard takes that flow as its
    // reference.
    ti_step::base_levels_written();
    ti_step::FLOW_SET_UP();
    if (RECON.ISRECON_U || RECON.ISRECON_V || RECON.ISRECON_W || RECON.ISRECON_P) RECON_VEL_ACTIVE = true;
    if (RECON.ISRECON_S) RECON_SCALAR_ACTIVE = true;
    hash_line();
    if (RECON_VEL_ACTIVE) hash_line("   Velocity field will now be reconstructed from stored flow field snapshots.");
    if (RECON_SCALAR_ACTIVE) hash_line("   Scalar field will now be reconstructed from stored flow field snapshots.");
}

} // namespace

void RECONVEL_LOAD(double TAU, int METHOD, const std::string& FILENAME, bool LOAD_PRESSURE) {
    hash_line();
    hash_line(" RECONLOAD processing:");
    const std::string name = core::trim(FILENAME);
    const StoreSeries& series = STORE;
    if (!series.RECONVEL_STORE_FIRST_CALL) {
        refuse("A series of " + std::to_string(series.NUM_SNAPSHOTS) + " snapshots is being stored (" +
               std::to_string(series.RECON_STORE_COUNT) + " taken): complete it before loading. " + TERMINATING);
        return;
    }

    std::error_code ec;
    const bool is_dir = std::filesystem::is_directory(name, ec);
    const auto size = std::filesystem::file_size(name, ec);
    int unit = 1;
    io::FIND_IO(unit);
    if (name.empty() || is_dir || ec || !core::unit_open_read(unit, name, true)) {
        refuse("Error opening file " + name + ". " + TERMINATING);
        return;
    }
    std::FILE* f = core::unit_stream(unit);
    hash_line("   Loading data from file \"" + name + "\".");

    const int method = (METHOD == 1 || METHOD == 2) ? METHOD : 0;
    Header h;
    if (!read_header(f, size, name, method, h)) {
        core::unit_close(unit);
        return;
    }
    // Assembled aside: the reconstruction in force stays until this one is
    // complete.
    Reconstruction r;
    r.RECON_METHOD = method;
    r.RECON_T0 = h.T0;
    r.NUM_SNAPSHOTS = h.N;
    std::string labels;
    bool read_ok = false;
    try {
        read_ok = read_fields(f, h, LOAD_PRESSURE, r, labels);
    } catch (const std::bad_alloc&) {
        core::unit_close(unit);
        refuse("Not enough memory for the " + std::to_string(h.N) + " snapshots of file " + name + ". " +
               TERMINATING);
        return;
    }
    core::unit_close(unit);
    if (!read_ok) {
        refuse("Error reading file " + name + ". " + TERMINATING);
        return;
    }
    if (!kept_fields_finite(r)) {
        refuse("File " + name + " holds values that are not finite numbers. " + TERMINATING);
        return;
    }

    hash_line();
    hash_line("   The file contains snapshots taken from " + std::to_string(h.N) + " fields of data.");
    hash_line("   Old time t = " + neat(parameters::TIME) + "; new time t = " + neat(h.T0) + ".");
    hash_line("   File contains fields: " + labels);
    try {
        if (method == 0) {
            if (!prepare_fourier(r, TAU)) return;
        } else {
            prepare_interpolation(r, TAU);
        }
    } catch (const std::bad_alloc&) {
        refuse("Not enough memory to prepare the reconstruction of file " + name + ". " + TERMINATING);
        return;
    }
    put_in_force(std::move(r));
}

} // namespace reconvel
