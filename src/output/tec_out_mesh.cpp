// The mesh file and the particle point file.
#include <cmath>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "output/tec_out.hpp"
#include "particles/ptcl_state.hpp"

namespace tec_out {
namespace {

using core::View1;

// Opens the final name on a free unit for the real output.
int open_output(const std::string& name, bool binary) {
    int unit = 1;
    io::FIND_IO(unit);
    // The unit number is returned even if opening failed, so callers have to test unit_stream
    // before they write.
    if (core::unit_open_write(unit, name, binary)) core::unit_mark_partial(unit);
    return unit;
}

} // namespace

void TEC_MESH(std::string_view FILENAME_IN, bool TEXT_OUTPUT) {
    using mesh::NDIM;
    const int N = parameters::N;
    core::out_line("     Creating Tecplot data file:");
    std::string FILENAME = core::rtrim(FILENAME_IN);
    // Leading blanks are removed here and trailing ones in text_file_name, which turns mesh.plt
    // into mesh.dat.
    if (TEXT_OUTPUT) FILENAME = text_file_name(core::ltrim(FILENAME));

    // The cells: (N-1)^NDIM per element, corners by the geometry numbering.
    const int corners = NDIM == 2 ? 4 : 8;
    const int per_side = N - 1;
    const long cells_per_elem = NDIM == 2 ? static_cast<long>(per_side) * per_side
                                          : static_cast<long>(per_side) * per_side * per_side;
    // Sized for N - 1 cells in each direction; with N = 5 a 2D element has 16. In 3D the loop over
    // r runs to N_R - 1, so N_R must not exceed N.
    core::Array<int, 2> NODECONNECTIVITY(corners, static_cast<long>(mesh::NELEM) * cells_per_elem);
    int NFEELEM = 0;
    const auto& MAP = mesh::ELEM_NUM_MAP;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int p = 1; p <= N - 1; ++p)
            for (int q = 1; q <= N - 1; ++q) {
                if (NDIM == 2) {
                    ++NFEELEM;
                    // The corners go round the cell, the same order as in build_plot_cells.
                    const int ij[4][2] = {{p, q}, {p, q + 1}, {p + 1, q + 1}, {p + 1, q}};
                    // Corners are stored as global node numbers, so elements that share a node
                    // refer to the same point and no merge of coinciding points is needed here.
                    for (int c = 0; c < 4; ++c)
                        NODECONNECTIVITY(c + 1, NFEELEM) =
                            mesh::GLOBAL_NUMBER(MAP(ij[c][0], ij[c][1], 1), e);
                    continue;
                }
                for (int r = 1; r <= mesh::N_R - 1; ++r) {
                    ++NFEELEM;
                    // The four corners on layer r come first, then the four on layer r + 1 in the
                    // same order.
                    const int ijl[8][3] = {{p, q, r},         {p, q + 1, r},
                                           {p + 1, q + 1, r}, {p + 1, q, r},
                                           {p, q, r + 1},     {p, q + 1, r + 1},
                                           {p + 1, q + 1, r + 1}, {p + 1, q, r + 1}};
                    for (int c = 0; c < 8; ++c)
                        NODECONNECTIVITY(c + 1, NFEELEM) =
                            mesh::GLOBAL_NUMBER(MAP(ijl[c][0], ijl[c][1], ijl[c][2]), e);
                }
            }

    const int NUMBER_X = mesh::NUMBER_X;
    // TEC_Z stays unallocated in 2D, so each later use of it is guarded by the dimension.
    core::Array<float, 1> TEC_X(NUMBER_X), TEC_Y(NUMBER_X), TEC_Z;
    for (int g = 1; g <= NUMBER_X; ++g) {
        TEC_X(g) = static_cast<float>(mesh::GLOBAL_X(g));
        TEC_Y(g) = static_cast<float>(mesh::GLOBAL_Y(g));
    }
    if (NDIM == 3) {
        TEC_Z.allocate(NUMBER_X);
        for (int g = 1; g <= NUMBER_X; ++g) TEC_Z(g) = static_cast<float>(mesh::GLOBAL_Z(g));
    }

    // May change FILENAME to a fallback name, so the messages and the opening below must use it
    // after this call. On failure it has printed the error itself.
    if (!probe_open(FILENAME)) return;
    core::out_line("     Writing Tecplot mesh data to file \"" + FILENAME + "\"...");

    const std::string title = NDIM == 2 ? "Tarno 2D mesh" : "Tarno 3D mesh";
    std::vector<std::string> names = {"X", "Y"};
    if (NDIM == 3) names.emplace_back("Z");
    const int zone = NDIM == 2 ? ZONE_FEQUADRILATERAL : ZONE_FEBRICK;
    const int unit = open_output(FILENAME, !TEXT_OUTPUT);
    // The trial open does not hold the file, so the real opening can still fail and is tested
    // separately.
    if (!core::unit_stream(unit)) {
        core::out_line("     Error! Error opening file \"" + FILENAME + "\". No Tecplot data file written.");
        return;
    }
    if (TEXT_OUTPUT) {
        // The blocks must follow in the order of the names, each with NUMBER_X values, because the
        // header announces block packing. The cells come last. The binary branch keeps the same
        // order.
        write_text_header(unit, title, names, zone, NUMBER_X, NFEELEM);
        WRITE_TEXT_DATA(unit, TEC_X.view(), NUMBER_X);
        WRITE_TEXT_DATA(unit, TEC_Y.view(), NUMBER_X);
        if (NDIM == 3) WRITE_TEXT_DATA(unit, TEC_Z.view(), NUMBER_X);
        write_text_cells(unit, &NODECONNECTIVITY, NFEELEM);
    } else {
        std::FILE* f = core::unit_stream(unit);
        write_binary_header(f, title, names, zone, NUMBER_X, NFEELEM);
        write_binary_block(f, TEC_X.view(), NUMBER_X);
        write_binary_block(f, TEC_Y.view(), NUMBER_X);
        if (NDIM == 3) write_binary_block(f, TEC_Z.view(), NUMBER_X);
        write_binary_cells(f, NODECONNECTIVITY, NFEELEM);
    }
    // Write errors may show up only when the buffers are flushed, so success is reported after the
    // close.
    if (!close_written_file(unit, FILENAME)) return;
    core::out_line("     ...done!");
}

void TEC_PTCLS(std::string_view FILENAME_IN, bool TEXT_OUTPUT, bool NUMBERED_NAME) {
    using namespace ptcl_tracking_data;
    const int NDIM = mesh::NDIM;
    core::out_line("     Creating Tecplot point data file for particle locations:");
    std::string FILENAME;
    if (NUMBERED_NAME) {
        FILENAME = numbered_name(FILENAME_IN, FILE_SEQ_NUM_PTCLS);
        // The number advances before the file is tried, so a failed write uses it up as well.
        ++FILE_SEQ_NUM_PTCLS;
    } else {
        FILENAME = core::trim(FILENAME_IN);
    }
    // Comes after the numbering, so the number stands before the extension that is replaced here.
    if (TEXT_OUTPUT) FILENAME = text_file_name(FILENAME);

    // With Fourier active a 2D mesh also yields a z value for each particle, so the third variable
    // is written then too.
    const bool three = NDIM == 3 || parameters::FOURIER_ACTIVE;
    // A negative count is treated as zero, which leads to a file with an empty zone.
    const int np = std::max(NUM_PTCLS, 0);
    core::Array<float, 1> TEC_PTCL_X(np), TEC_PTCL_Y(np), TEC_PTCL_Z, TEC_PTCL_ID(np);
    if (three) TEC_PTCL_Z.allocate(np);
    // The file holds single precision values, which represent whole numbers exactly up to
    // 16777216.
    for (int p = 1; p <= np; ++p) TEC_PTCL_ID(p) = static_cast<float>(PTCL_ID(p));
    for (int p = 1; p <= np; ++p) {
        double gx = 0.0, gy = 0.0, gz = 0.0;
        if (NDIM == 3) {
            // Particles are stored as an element and reference coordinates; the physical position
            // is interpolated from the node coordinates of that element.
            domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 3, PTCL_ELEM(p), mesh::ELEM_NUM_MAP,
                                                mesh::XI.view(), mesh::LOCAL_X.view(),
                                                mesh::LOCAL_Y.view(), PTCL_XI1(p), PTCL_XI2(p), gx,
                                                gy, mesh::LOCAL_Z.view(), PTCL_XI3(p), &gz);
            TEC_PTCL_X(p) = static_cast<float>(gx);
            TEC_PTCL_Y(p) = static_cast<float>(gy);
            TEC_PTCL_Z(p) = static_cast<float>(gz);
            continue;
        }
        domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, PTCL_ELEM(p), mesh::ELEM_NUM_MAP,
                                            mesh::XI.view(), mesh::LOCAL_X.view(),
                                            mesh::LOCAL_Y.view(), PTCL_XI1(p), PTCL_XI2(p), gx, gy);
        TEC_PTCL_X(p) = static_cast<float>(gx);
        TEC_PTCL_Y(p) = static_cast<float>(gy);
        if (!parameters::FOURIER_ACTIVE) continue;
        // The third coordinate is used as it stands, without interpolation: as an angle in the
        // axisymmetric case, otherwise as z itself.
        gz = PTCL_XI3(p);
        if (parameters::AXISYMMETRIC) {
            // Here gy is the radius and gz the angle, turned into Cartesian y and z. A radius of 2
            // at a quarter turn gives y near 0 and z = 2. This replaces the y stored above, and z
            // is computed from gy, not from the replaced value.
            TEC_PTCL_Y(p) = static_cast<float>(gy * std::cos(gz));
            TEC_PTCL_Z(p) = static_cast<float>(gy * std::sin(gz));
        } else {
            TEC_PTCL_Z(p) = static_cast<float>(gz);
        }
    }

    if (!probe_open(FILENAME)) return;
    core::out_line("     Writing particle data to Tecplot point data file \"" + FILENAME + "\"...");
    core::out_line(std::string("       Included variables: x y") + (three ? " z" : "") + " ptcl_ID");

    const std::string title = three ? "Tarno 3D particle point data" : "Tarno 2D particle point data";
    // The names have to match the order of the blocks written below, with Z left out when there is
    // no third coordinate.
    std::vector<std::string> names = {"X", "Y"};
    if (three) names.emplace_back("Z");
    names.emplace_back("ptcl_ID");
    const int unit = open_output(FILENAME, !TEXT_OUTPUT);
    if (!core::unit_stream(unit)) {
        core::out_line("     Error! Error opening file \"" + FILENAME + "\". No Tecplot data file written.");
        return;
    }
    if (TEXT_OUTPUT) {
        // An ordered zone describes loose points, so the cell count of 0 does not appear in the
        // header.
        write_text_header(unit, title, names, ZONE_ORDERED, np, 0);
        WRITE_TEXT_DATA(unit, TEC_PTCL_X.view(), np);
        WRITE_TEXT_DATA(unit, TEC_PTCL_Y.view(), np);
        if (three) WRITE_TEXT_DATA(unit, TEC_PTCL_Z.view(), np);
        WRITE_TEXT_DATA(unit, TEC_PTCL_ID.view(), np);
        // Without a connectivity this adds just the blank closing line. The binary branch has no
        // counterpart and ends after the last block.
        write_text_cells(unit, nullptr, 0);
    } else {
        std::FILE* f = core::unit_stream(unit);
        write_binary_header(f, title, names, ZONE_ORDERED, np, 0);
        write_binary_block(f, TEC_PTCL_X.view(), np);
        write_binary_block(f, TEC_PTCL_Y.view(), np);
        if (three) write_binary_block(f, TEC_PTCL_Z.view(), np);
        write_binary_block(f, TEC_PTCL_ID.view(), np);
    }
    // Prints its own message on failure, so the result is not needed here.
    close_written_file(unit, FILENAME);
}

} // namespace tec_out
