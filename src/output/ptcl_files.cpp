/*
 * Writes the particle list and appends particle samples, reading the shared particle state. The
 * list and the ordinary samples start from position(), which turns a particle's element and
 * parametric coordinates into physical ones. The list goes out line by line through a file unit,
 * while samples are collected in memory and handed over in one append. Fourier runs on 2D meshes
 * skip that search and evaluate straight from the stored element and coordinates.
 */
#include "output/ptcl_files.hpp"

#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "output/data_file.hpp"
#include "output/point_sample.hpp"
#include "output/point_sample_sef.hpp"
#include "particles/ptcl_state.hpp"

namespace ptcl_tracking {

namespace {

using namespace ptcl_tracking_data;

std::string right(std::string_view text, size_t width) {
    std::string t(text);
    if (t.size() < width) t.insert(0, width - t.size(), ' ');
    return t;
}

// The list header and its lines both ask this, so titles and values keep the same number of
// columns.
bool with_third() { return mesh::NDIM == 3 || parameters::FOURIER_ACTIVE; }

// Physical position of particle i: x, y and (hexahedra) the mapped z, or
// (Fourier runs) its stored span coordinate; z is 0 in plain 2D runs.
void position(int i, double& x, double& y, double& z) {
    z = 0.0;
    if (mesh::NDIM == 3) {
        domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 3, PTCL_ELEM(i), mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                            mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), PTCL_XI1(i), PTCL_XI2(i),
                                            x, y, mesh::LOCAL_Z.view(), PTCL_XI3(i), &z);
        return;
    }
    domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, PTCL_ELEM(i), mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                        mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), PTCL_XI1(i), PTCL_XI2(i), x,
                                        y);
    // In Fourier runs PTCL_XI3 is already the span position; on hexahedra it is parametric and is
    // mapped above.
    if (parameters::FOURIER_ACTIVE) z = PTCL_XI3(i);
}

} // namespace

std::string PTCL_LIST_HEADER() {
    const bool axi = parameters::AXISYMMETRIC;
    std::string line = right("ID", 15) + right(axi ? "z" : "x", 20) + right(axi ? "r" : "y", 20);
    if (with_third()) line += right(axi ? "theta" : "z", 20);
    return line;
}

std::string PTCL_LIST_LINE(int I) {
    double x = 0.0, y = 0.0, z = 0.0;
    position(I, x, y, z);
    std::string line = right(std::to_string(PTCL_ID(I)), 15) + core::g_field(x, 20, 12) + core::g_field(y, 20, 12);
    if (with_third()) line += core::g_field(z, 20, 12);
    return line;
}

bool TRACK_SAVE_OLD(std::string_view FILENAME) {
    const std::string name(FILENAME);
    int unit = 0;
    io::FIND_IO(unit);
    // An empty name is rejected before the open is tried and is reported like a failed one.
    if (name.empty() || !core::unit_open_write(unit, name)) {
        core::out_line("     Error! Error opening file \"" + name + "\". Particle list not written.");
        return false;
    }
    core::unit_mark_partial(unit);
    core::out_line("     Writing particle data to file \"" + name + "\"...");
    bool ok = core::unit_write_line(unit, PTCL_LIST_HEADER());
    // The first failed write ends the loop, so no later line can follow a gap.
    for (int i = 1; i <= NUM_PTCLS && ok; ++i) ok = core::unit_write_line(unit, PTCL_LIST_LINE(i));
    if (ok)
        ok = core::unit_close(unit);
    else
        core::unit_discard(unit);
    if (!ok) {
        core::out_line("     Error! Error opening file \"" + name + "\". Particle list not written.");
        return false;
    }
    return true;
}

PtclSampleOutcome TRACK_SAMPLE(std::string_view FILENAME) {
    if (mesh::NDIM == 2 && parameters::FOURIER_ACTIVE)
        return SAVE_PTCL_SAMPLE_DATA_SEF(FILENAME, {.what = {}, .not_written = SAMPLES_NOT_WRITTEN})
                   ? PtclSampleOutcome::DONE
                   : PtclSampleOutcome::REPORTED;
    // Every particle located afresh from its position, as a point of SAMPLE;
    // the lines of the located ones are appended together.
    std::vector<std::string> lines;
    for (int i = 1; i <= NUM_PTCLS; ++i) {
        double x = 0.0, y = 0.0, z = 0.0;
        position(i, x, y, z);
        // A new record for each particle, so components that the run does not have are 0 and not
        // left over from the previous one.
        SampleRecord rec;
        // Of 5 particles with 2 not found, two warnings are printed and 3 lines are appended; the
        // outcome is still DONE if the append succeeds.
        if (!SAMPLE_RECORD_AT(0, x, y, z, rec)) {
            core::out_line("     ***** Warning: Point outside domain - point data not written to file. *****");
            continue;
        }
        lines.push_back(SAMPLE_LINE(x, y, z, rec, STRAIN_RATE_OF(rec, mesh::NDIM), PTCL_ID(i)));
    }
    // Leaving before the append means no file is created, unlike the Fourier branch, which can
    // call append with no lines.
    if (lines.empty()) return PtclSampleOutcome::DONE;
    return data_file::append(FILENAME, SAMPLE_HEADER(true), lines, {.what = {}, .not_written = SAMPLES_NOT_WRITTEN})
               ? PtclSampleOutcome::DONE
               : PtclSampleOutcome::REPORTED;
}

} // namespace ptcl_tracking
