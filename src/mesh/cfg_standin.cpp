// Start-up without a configuration file: the time-step default, the reader
// switch that the command loop relies on, and the thread count.
#include "app/parameters.hpp"
#include "core/constants.hpp"
#include "input/io.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

int NDIM = 0;

void GET_CFG_INFO() {
    // From here on the line reader passes over lines that hold no item.
    io::InputOptions options;
    options.SKIP = true;
    io::INPUT_OPTIONS(options);
    parameters::DT = core::SP_0_01;
    SET_PARALLELISATION_CONSTANTS();
}

} // namespace mesh
