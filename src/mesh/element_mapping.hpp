// The soundness of one element's mapping from its node coordinates and the
// Jacobians at its nodes, by the rule start-up applies to the mesh: an
// element whose Jacobian is zero (below a tiny fraction of its extent to the
// power of the dimension) or not finite at a node, or whose extent is not a
// positive finite number, is degenerate; one whose Jacobian changes sign is
// folded.
#pragma once

#include "core/array.hpp"

namespace mesh {

enum class ElementMapping { SOUND, DEGENERATE, FOLDED };

// The element whose npe nodes are entries first .. first + npe - 1 of the
// coordinate views (Z empty for a quadrilateral mesh) and of JAC.
ElementMapping classify_element_mapping(core::View1<const double> X, core::View1<const double> Y,
                                        core::View1<const double> Z, core::View1<const double> JAC, long first,
                                        int npe);

} // namespace mesh
