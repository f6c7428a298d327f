// Nearest element node of a physical point (module PTCL_TRACKING).
#pragma once

#include <optional>
#include <span>

namespace ptcl_tracking {

// The element node nearest to PHYS_COORDS (x, y and, on hexahedral meshes, z;
// further entries are not read), by squared distance over every element node
// of LOCAL_X, LOCAL_Y (LOCAL_Z) in element-node order.  The first node of the
// smallest distance wins (lowest element, then lowest local node); a NaN
// distance never wins.  The nodes of EXCLUDE, when it names an element
// 1..NELEM, count as the largest finite double away, so they are returned
// only when no other node is nearer.  Returns in ELEM the element and in NODE
// the element-local node; always a node of the mesh, however far the point
// lies outside it.  Reads shared data only; safe in parallel loops.
void GET_CLOSEST_EL_COORD_FROM_PHYS(std::span<const double> PHYS_COORDS, int& ELEM, int& NODE,
                                    std::optional<int> EXCLUDE = std::nullopt);

} // namespace ptcl_tracking
