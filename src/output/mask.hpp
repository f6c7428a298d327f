// Velocity masks (module L2NORM): the MASK command's multiplication of the
// velocity of one field, on all four history levels, by a user function of
// position and time.
#pragma once

#include <string_view>

namespace l2norm {

// Multiplies, node by node, every history level of the velocity of the base
// flow (K = 0), of perturbation field K (1 <= K <= NPERT; the real and the
// imaginary parts that carry data), or of every stored mode of a
// spectral-element/Fourier run (K = 0) by the mask FN_STRING, a function of
// t x y z p rkv sr (p and sr are 0; z is 0 outside hexahedral meshes) with
// the user variables substituted.  The mask is evaluated once per degree of
// freedom of the u, v and w numberings.  The base flow's w is multiplied
// only on hexahedral meshes and with WVEL.  Pressures and scalars keep
// their values.
//
// Prints the parsed function and "Evaluating mask vector...done!".  A field
// number outside 0..NPERT, a mask that does not compile and one whose value
// is not a finite number somewhere change nothing and print their refusal;
// then the result is false.
bool APPLY_MASK(int K, std::string_view FN_STRING);

} // namespace l2norm
