// Point location and interpolation (module DOMAIN_INTERP): the isoparametric
// map of an element from its parametric to its physical coordinates.
#pragma once

#include "core/array.hpp"

namespace domain_interp {

// Physical coordinates (X_PHYS, Y_PHYS[, Z_PHYS]) of the point with
// parametric coordinates (XI1, XI2[, XI3]) in element ELEM: the tensor-product
// Lagrange interpolant, through the N abscissae XI_I of each direction, of the
// element's node coordinates.  The node NUM_MAP(I, J, K) sits at
// (XI_I(I), XI_I(J), XI_I(K)); LOC_X, LOC_Y (and LOC_Z) are element-node
// vectors, entry (ELEM - 1) * N^NDIM + local node.  The reduction runs along
// K at XI3, then along J at XI2, then along I at XI1, each by Neville's
// tableau.  NDIM = 2 is the quadrilateral form (only the layer K = 1 of
// NUM_MAP is read and the z arguments are not touched); any other NDIM the
// hexahedral form, which needs LOC_Z and Z_PHYS.  Nothing is checked and
// points outside [-1, 1] are extrapolated.  Re-entrant: it reads only its
// arguments and allocates nothing after a thread's first call.
void GET_X_PHYS_FROM_PARA(int N, int NDIM, int ELEM, const core::Array<int, 3>& NUM_MAP,
                          core::View1<const double> XI_I, core::View1<const double> LOC_X,
                          core::View1<const double> LOC_Y, double XI1, double XI2,
                          double& X_PHYS, double& Y_PHYS,
                          core::View1<const double> LOC_Z = {}, double XI3 = 0.0,
                          double* Z_PHYS = nullptr);

} // namespace domain_interp
