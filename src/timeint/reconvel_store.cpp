// RECONSTORE: a series of base-flow snapshots, one per call, written to the
// snapshot file by the call that completes it.
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_vect.hpp"

namespace reconvel {

using core::Array;
using namespace reconvel_data;

namespace {

const std::string TERMINATING = "\"RECONSTORE\" routine terminating.";

void hash_line(const std::string& text = "") { core::out_line("     #" + text); }

struct SeriesField {
    char var;
    bool StoreSeries::*flag;
    Array<double, 2> StoreSeries::*snapshots;
};
constexpr SeriesField SERIES_FIELDS[] = {
    {'u', &StoreSeries::ISRECON_U, &StoreSeries::U_RECONVEL},
    {'v', &StoreSeries::ISRECON_V, &StoreSeries::V_RECONVEL},
    {'w', &StoreSeries::ISRECON_W, &StoreSeries::W_RECONVEL},
    {'p', &StoreSeries::ISRECON_P, &StoreSeries::P_RECONVEL},
    {'s', &StoreSeries::ISRECON_S, &StoreSeries::S_RECONVEL},
};

const Array<int, 2>& numbering(char var) {
    switch (var) {
    case 'u': return mesh::GLOBAL_NUMBER_U;
    case 'v': return mesh::GLOBAL_NUMBER_V;
    case 'w': return mesh::GLOBAL_NUMBER_W;
    case 'p': return mesh::GLOBAL_NUMBER_P;
    default: return mesh::GLOBAL_NUMBER_S;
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

const Array<double, 1>& newest_level(char var) {
    switch (var) {
    case 'u': return ti_vect::U_G3;
    case 'v': return ti_vect::V_G3;
    case 'w': return ti_vect::W_G3;
    case 'p': return ti_vect::P_G;
    default: return ti_vect::S_G3;
    }
}

const se_fourier_data::ModalArray& newest_modes(char var) {
    using namespace se_fourier_data;
    switch (var) {
    case 'u': return UF_G3;
    case 'v': return VF_G3;
    case 'w': return WF_G3;
    case 'p': return PF_G;
    default: return SF_G3;
    }
}

// Whether the field that variable var is taken from holds every degree of
// freedom of the variable.
bool source_ready(char var) {
    const long n = dof_count(var);
    if (parameters::FOURIER_ACTIVE) {
        const auto& a = newest_modes(var);
        return a.is_allocated() && a.extent(1) >= n && a.extent(2) >= 1;
    }
    const auto& a = newest_level(var);
    return a.is_allocated() && a.size() >= n;
}

// Physical memory in bytes (0 when it cannot be told).
double physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page = ::sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? static_cast<double>(pages) * static_cast<double>(page) : 0.0;
}

// Column m of every stored field from the newest level (mode 0 of the modal
// fields in spectral-element/Fourier runs), row (e - 1) * NPEREL + j for
// local node j of element e.
void fill_column(StoreSeries& s, int m) {
    const int NPEREL = mesh::NPEREL;
    for (const SeriesField& f : SERIES_FIELDS) {
        if (!(s.*f.flag)) continue;
        Array<double, 2>& target = s.*f.snapshots;
        const Array<int, 2>& num = numbering(f.var);
        if (parameters::FOURIER_ACTIVE) {
            const auto& modes = newest_modes(f.var);
            for (int e = 1; e <= mesh::NELEM; ++e)
                for (int j = 1; j <= NPEREL; ++j)
                    target((e - 1) * NPEREL + j, m) = modes(num(j, e), 1).real();
        } else {
            const auto& level = newest_level(f.var);
            for (int e = 1; e <= mesh::NELEM; ++e)
                for (int j = 1; j <= NPEREL; ++j) target((e - 1) * NPEREL + j, m) = level(num(j, e));
        }
    }
}

void put_i32(std::vector<unsigned char>& b, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int k = 0; k < 4; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
}
void put_f64(std::vector<unsigned char>& b, double v) {
    const auto u = std::bit_cast<std::uint64_t>(v);
    for (int k = 0; k < 8; ++k) b.push_back(static_cast<unsigned char>(u >> (8 * k)));
}

// The series' file under name (written aside and moved into place, so that
// a failed write leaves any earlier file of that name as it was).  Reports
// and returns false on failure.
bool write_series(const StoreSeries& s, const std::string& name) {
    std::error_code ec;
    const bool existed = std::filesystem::exists(name, ec);
    int unit = 1;
    io::FIND_IO(unit);
    hash_line();
    if (!core::unit_open_write(unit, name, true)) {
        hash_line("   Error! Error opening file " + name + ". " + TERMINATING);
        return false;
    }
    if (existed)
        hash_line("   Overwriting existing file \"" + name + "\" with snapshots for velocity field reconstruction.");
    else
        hash_line("   Creating new file \"" + name + "\" to output snapshots for velocity field reconstruction.");
    core::unit_mark_partial(unit);
    std::FILE* f = core::unit_stream(unit);

    std::vector<unsigned char> head;
    put_f64(head, s.RECON_T0);
    for (const SeriesField& fl : SERIES_FIELDS) put_i32(head, (s.*fl.flag) ? -1 : 0);
    put_i32(head, mesh::NEL_NODES);
    put_i32(head, s.NUM_SNAPSHOTS);
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();

    std::vector<unsigned char> block;
    for (const SeriesField& fl : SERIES_FIELDS) {
        if (!ok) break;
        if (!(s.*fl.flag)) continue;
        const Array<double, 2>& a = s.*fl.snapshots;
        if constexpr (std::endian::native == std::endian::little) {
            const size_t n = static_cast<size_t>(a.size());
            ok = std::fwrite(a.data(), sizeof(double), n, f) == n;
        } else {
            block.clear();
            for (double v : a) put_f64(block, v);
            ok = std::fwrite(block.data(), 1, block.size(), f) == block.size();
        }
    }
    ok = std::fflush(f) == 0 && !std::ferror(f) && ok;
    if (ok)
        ok = core::unit_close(unit);
    else
        core::unit_discard(unit);
    if (!ok) {
        hash_line("   Error! Error writing file " + name + ". " + TERMINATING);
        return false;
    }
    return true;
}

// Writes the complete series s under name; on failure the series is kept
// for the next RECONSTORE, otherwise released.
void finish_series(StoreSeries& s, const std::string& name) {
    if (write_series(s, name)) {
        for (const SeriesField& f : SERIES_FIELDS) (s.*f.snapshots).deallocate();
        s.UNWRITTEN = false;
        return;
    }
    s.UNWRITTEN = true;
    hash_line("   The " + std::to_string(s.NUM_SNAPSHOTS) +
              " snapshots are kept: the next RECONSTORE writes them to the file it names.");
}

// Every stored field's source holds its degrees of freedom; reported when
// not.
bool sources_ready(const StoreSeries& s) {
    for (const SeriesField& f : SERIES_FIELDS) {
        if ((s.*f.flag) && !source_ready(f.var)) {
            hash_line();
            hash_line(std::string("   Error! The field \"") + f.var + "\" to be stored is not set up. " + TERMINATING);
            return false;
        }
    }
    return true;
}

// A new series of NUM snapshots to FILENAME in s, with its arrays; false
// (s unchanged) when it cannot be started.
bool start_series(StoreSeries& s, int NUM, const std::string& FILENAME) {
    using namespace parameters;
    if (RECON_VEL_ACTIVE || RECON_SCALAR_ACTIVE) {
        hash_line();
        hash_line("   Error! The base flow is being reconstructed from stored snapshots: no new series "
                  "can be stored. " + TERMINATING);
        return false;
    }
    StoreSeries fresh;
    fresh.RECONVEL_STORE_FIRST_CALL = false;
    fresh.RECON_FILE_NAME = core::trim(FILENAME);
    fresh.NUM_SNAPSHOTS = NUM >= 1 ? NUM : 1;
    fresh.ISRECON_U = fresh.ISRECON_V = fresh.ISRECON_P = true;
    fresh.ISRECON_W = mesh::NDIM == 3 || WVEL_ACTIVE || FOURIER_ACTIVE;
    fresh.ISRECON_S = SCALAR_ACTIVE;
    if (!sources_ready(fresh)) return false;
    int fields = 0;
    for (const SeriesField& f : SERIES_FIELDS) fields += (fresh.*f.flag) ? 1 : 0;
    // The series is held in memory until it is written: refused when it
    // would take more than half the machine's memory.
    const double bytes = 8.0 * fields * static_cast<double>(mesh::NEL_NODES) * fresh.NUM_SNAPSHOTS;
    const double memory = physical_memory();
    bool allocated = memory <= 0.0 || bytes <= 0.5 * memory;
    if (allocated) {
        try {
            for (const SeriesField& f : SERIES_FIELDS)
                if (fresh.*f.flag) (fresh.*f.snapshots).allocate(mesh::NEL_NODES, fresh.NUM_SNAPSHOTS);
        } catch (const std::bad_alloc&) {
            allocated = false;
        }
    }
    if (!allocated) {
        hash_line();
        hash_line("   Error! Not enough memory for " + std::to_string(fresh.NUM_SNAPSHOTS) + " snapshots. " +
                  TERMINATING);
        return false;
    }
    fresh.RECON_T0 = TIME;
    s = std::move(fresh);
    hash_line();
    hash_line("   Number of fields to store: " + std::to_string(s.NUM_SNAPSHOTS));
    hash_line("   Filename: \"" + s.RECON_FILE_NAME + "\"");
    return true;
}

} // namespace

void RECONVEL_STORE(int NUM, const std::string& FILENAME) {
    StoreSeries& s = STORE;
    hash_line();
    hash_line(" RECONSTORE processing:");

    // A complete series whose file could not be written goes to the file
    // this call names; no snapshot is taken.
    if (s.UNWRITTEN) {
        const std::string name = core::trim(FILENAME);
        hash_line("   Writing the " + std::to_string(s.NUM_SNAPSHOTS) +
                  " snapshots kept from the last series to \"" + name + "\".");
        finish_series(s, name);
        return;
    }
    if (s.RECONVEL_STORE_FIRST_CALL) {
        if (!start_series(s, NUM, FILENAME)) return;
    } else if (!sources_ready(s)) {
        return;
    }

    const int m = ++s.RECON_STORE_COUNT;
    fill_column(s, m);
    hash_line();
    hash_line("   Storing field " + std::to_string(m) + " of " + std::to_string(s.NUM_SNAPSHOTS));
    if (m != s.NUM_SNAPSHOTS) return;

    s.RECON_STORE_COUNT = 0;
    s.RECONVEL_STORE_FIRST_CALL = true;
    finish_series(s, s.RECON_FILE_NAME);
}

} // namespace reconvel
