// Configuration and mesh input (module MESH): start-up reading of the
// configuration and the mesh, the mesh sizes and the thread count.
#pragma once

namespace mesh {

// Dimension of the mesh read at start-up: 2 quadrilaterals, 3 hexahedra.
extern int NDIM;

// Reads the configuration and the mesh and builds every start-up structure.
// Called once by the main program, after the banner.
void GET_CFG_INFO();

// Records the parallel run time's default thread count in NUM_THREADS and
// prints it.
void SET_PARALLELISATION_CONSTANTS();

} // namespace mesh
