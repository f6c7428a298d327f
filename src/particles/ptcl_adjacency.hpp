// Element-side adjacency of the particle tracker.
#pragma once

namespace ptcl_tracking {

// Rebuilds ADJACENT_BNDRYS from the mesh vertex numbers of MSH_ELEMS (never
// coordinates).  For every side of every element, in element and then side
// order, the neighbour is the first other element, lower-numbered elements
// first (ascending) and then higher-numbered ones (ascending), having a side
// (the lowest-numbered such side within it) whose every vertex number is one
// of this side's vertex numbers.  On quadrilaterals, with this side s and the
// neighbour's side s', CONV = (-1, 2), (2, 1), (1, -2) or (-2, -1) for
// (s + s') mod 4 = 0, 1, 2, 3; hexahedral entries leave CONV at 0.  A side
// without such a neighbour (domain boundary, periodic or non-conforming
// side) keeps ADJ_ELEM 0.  The matches are found through a sorted index of
// the sides' vertex sets, so the cost grows as NELEM log NELEM.
void BUILD_BNDRY_ADJACENCY_INFO();

} // namespace ptcl_tracking
