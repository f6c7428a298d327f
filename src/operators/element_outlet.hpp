// The outlet term of the velocity's Helmholtz operators (module ELEMENT):
// the boundary mass of the convective outlet condition (see
// element_outlet.cpp).
#pragma once

#include "core/array.hpp"

namespace element {

// (NPEREL, NELEM): at each element node the boundary quadrature weight (GLL
// weight times side or face Jacobian) summed over the element's velocity
// outlet sides through it; not allocated without outlets.
extern core::Array<double, 2> OUTLET_WEIGHT;

// Rebuilds OUTLET_WEIGHT from the boundary tags (the u digit) and the
// boundary normals, which it rebuilds first when the mesh has outlets.
void MAKE_OUTLET_WEIGHTS();

// 1 / (U_c RKV): the outlet's boundary mass over the volume mass.
double OUTLET_COEFF();

// Whether field K's velocity operators carry the outlet term: every field of
// the base flow (each Fourier mode); not the perturbation fields, whose
// outlet sides keep a zero normal gradient.
bool OUTLET_FIELD(int K);

// The outlet term of the operator with mass constant lambda at local node
// ROW of element e (times r in axisymmetric runs); 0 off the outlets.
double outlet_term(double lambda, int ROW, int e);

} // namespace element
