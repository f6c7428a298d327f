#include <omp.h>

#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

void SET_PARALLELISATION_CONSTANTS() {
    // Only the run time's default is recorded; the thread count is never set.
    parameters::NUM_THREADS = core::team_size();
    core::out_line("   Parallelisation parameter:");
    core::out_line("     Number of threads = " + std::to_string(parameters::NUM_THREADS));
}

} // namespace mesh
