// MONITOR: adds a point to the monitor point table, or closes every monitor
// file.  Before INIT the files are created by the next INIT; after INIT the
// new point's file is created at once and the run goes on.
#include <array>
#include <string>

#include "app/cmd_init.hpp"
#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_nearest.hpp"
#include "timeint/monitors.hpp"

namespace cmd_interface {
namespace {

void insufficient() {
    core::out_line("     Error: Insufficient parameters input for MONITOR routine. No monitor file created.");
}

} // namespace

void command_monitor() {
    using parameters::NUM_MONITORS;
    if (io::NUM_ITEMS < 2) {
        insufficient();
        return;
    }
    std::string name;
    io::READA(name, io::FILE_NAME_LENGTH);
    if (name == "close" || name == "CLOSE") {
        time_int::CLOSE_MONITOR_FILES();
        NUM_MONITORS = 0;
        core::out_line("     Successfully closed existing monitor files.");
        return;
    }
    if (io::NUM_ITEMS - mesh::NDIM < 2) {
        insufficient();
        return;
    }
    if (NUM_MONITORS >= time_int::MAX_MONITORS) {
        core::out_line("     Error: The monitor point table is full (" +
                       std::to_string(time_int::MAX_MONITORS) +
                       " points). No monitor file created.");
        return;
    }
    if (!time_int::MONITOR_UNIT_AVAILABLE()) {
        core::out_line("     Error! No file unit left for another monitor file (" +
                       std::to_string(NUM_MONITORS) + " points in use). No monitor file created.");
        return;
    }
    std::array<double, 3> point{};
    io::READF(point[0]);
    io::READF(point[1]);
    if (mesh::NDIM == 3) io::READF(point[2]);
    // On a quadrilateral mesh a third coordinate is the spanwise position
    // that spectral-element/Fourier runs take the flow at (0 when none is
    // given); other runs do not use it.
    double span_z = 0.0;
    if (mesh::NDIM == 2 && io::NUM_ITEMS >= 5) io::READF(span_z);

    ++NUM_MONITORS;
    const int i = NUM_MONITORS;
    time_int::MONITOR_Z(i) = span_z;
    time_int::MONITOR_FILENAME[static_cast<size_t>(i)] = name;
    ptcl_tracking::GET_CLOSEST_EL_COORD_FROM_PHYS(point, time_int::MONITOR_ELEM(i),
                                                  time_int::MONITOR_NODE(i));
    core::out_line("     Setting up monitor file \"" + core::trim(name) + "\".");
    // The running solution keeps going: the file is opened now and gets a
    // line from the next step on.
    if (parameters::IS_INITIALISED) time_int::OPEN_MONITOR(i);
}

} // namespace cmd_interface
