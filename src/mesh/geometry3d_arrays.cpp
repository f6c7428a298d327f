#include "mesh/geometry3d.hpp"

namespace mesh {

core::Array<double, 1> LOCAL_Z;
core::Array<double, 1> D1Z3, D2Z3, D3Z1, D3Z2, D3Z3;
core::Array<double, 1> Z1D3, Z2D3, Z3D1, Z3D2, Z3D3;

} // namespace mesh
