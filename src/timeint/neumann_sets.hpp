// Neumann boundary index sets (module TI_INITIALIZATION): the boundary nodes
// at which the substeps add boundary terms, one set per kind:
//
//   kind  set                          own variable  a side (face) is in it when
//    1    high-order pressure          p             p digit none of 1, 2, 4,
//                                                     and not a symmetry side
//    2-6  prescribed gradient u v w p s  that one      its digit is 2
//    7-11 outlet u v w p s             that one      its digit is 3
//
// (digits of the boundary code BNDRY_ID of the side's tag; sides shared by
// two elements have tag 0 and code 0, so they are in the high-order pressure
// set and in no other).  On a symmetry side (u digit 5) the high-order
// condition's value is zero: the normal velocity, its rate of change, the
// normal part of the explicit terms and the curl of the vorticity along the
// side all vanish on a plane of symmetry.  Such sides are left out, so that
// the pressure has the zero normal gradient there exactly rather than a
// value formed from the discrete field.  Each node is listed once, by its number in the own
// variable's numbering; nodes that are Dirichlet for the own variable (number
// above its NMH) are never listed.  Entry n of every list of a set describes
// the same node, taken from element e and local node l (in 1..NB): entries
// stand by increasing e, then increasing l, and a node is entered by the
// lowest-numbered element that has a side of the set through it.  For that
// node:
//   BC_INDX_U .. BC_INDX_S  its degree of freedom in the u .. s numbering
//   BC_INDX_EL              (e-1)*NPEREL + l
//   BC_NML_X, _Y (, _Z)     sum of quadrature weight times scaled outward
//                           normal over every side of the set through it
//   BC_NML_MAG              the same sum of the side (face) Jacobian
//   BC_NML_BNDRYNUM         the highest tag of the sides of the set
//                           through it
//   BC_PART_START .. _MAG   its parts, one per boundary tag of the sides of
//                           the set through it (see BC_LISTS)
// The prescribed-gradient sets carry the parts: where sides of boundaries
// with different gradients meet, each boundary's flux is its own gradient
// times its own share of the node's weight, the boundary integral of each
// side with its own data.
// The sets are rebuilt at every INIT and read-only in between.  The counts
// are NUM_PBC_NODES .. NUM_SOUTLETBC_NODES of module PARAMETERS.
#pragma once

#include <cstddef>
#include <type_traits>

#include "core/array.hpp"

namespace ti_initialization {

// ---- the lists of the eleven sets ----------------------------------------------
// 1: high-order pressure
extern core::Array<double, 1> PBC_NML_X, PBC_NML_Y, PBC_NML_Z;
extern core::Array<int, 1> PBC_INDX_U, PBC_INDX_V, PBC_INDX_W, PBC_INDX_P, PBC_INDX_EL;
// The element nodes of each entry (BC_SHARE_START, BC_SHARE_EL below): the
// high-order condition takes an element-wise quantity as its mean over all
// of them, so that a node shared by elements gets the same value however the
// elements are listed.
extern core::Array<int, 1> PBC_SHARE_START, PBC_SHARE_EL;

// Mean of an element-node field F (0-based by element node) over the element
// nodes of entry I of the high-order pressure set.
template <typename Field>
auto pbc_node_mean(const Field& F, int I) {
    const int first = PBC_SHARE_START(I), last = PBC_SHARE_START(I + 1) - 1;
    std::decay_t<decltype(F[0])> sum{};
    for (int c = first; c <= last; ++c) sum += F[static_cast<std::size_t>(PBC_SHARE_EL(c)) - 1];
    return sum / static_cast<double>(last - first + 1);
}
// 2..6: prescribed gradient of u, v, w, p, s
extern core::Array<double, 1> UNBC_NML_MAG;
extern core::Array<int, 1> UNBC_NML_BNDRYNUM, UNBC_INDX_U, UNBC_INDX_V, UNBC_INDX_W, UNBC_INDX_P,
    UNBC_INDX_EL;
extern core::Array<double, 1> VNBC_NML_MAG;
extern core::Array<int, 1> VNBC_NML_BNDRYNUM, VNBC_INDX_U, VNBC_INDX_V, VNBC_INDX_W, VNBC_INDX_P,
    VNBC_INDX_EL;
extern core::Array<double, 1> WNBC_NML_MAG;
extern core::Array<int, 1> WNBC_NML_BNDRYNUM, WNBC_INDX_U, WNBC_INDX_V, WNBC_INDX_W, WNBC_INDX_P,
    WNBC_INDX_EL;
extern core::Array<double, 1> PNBC_NML_MAG;
extern core::Array<int, 1> PNBC_NML_BNDRYNUM, PNBC_INDX_U, PNBC_INDX_V, PNBC_INDX_W, PNBC_INDX_P,
    PNBC_INDX_EL;
extern core::Array<double, 1> SNBC_NML_MAG;
extern core::Array<int, 1> SNBC_NML_BNDRYNUM, SNBC_INDX_P, SNBC_INDX_S, SNBC_INDX_EL;
// Their parts (BC_PART_START, BC_PART_BNDRYNUM, BC_PART_MAG below).
extern core::Array<int, 1> UNBC_PART_START, UNBC_PART_BNDRYNUM, VNBC_PART_START, VNBC_PART_BNDRYNUM,
    WNBC_PART_START, WNBC_PART_BNDRYNUM, PNBC_PART_START, PNBC_PART_BNDRYNUM, SNBC_PART_START,
    SNBC_PART_BNDRYNUM;
extern core::Array<double, 1> UNBC_PART_MAG, VNBC_PART_MAG, WNBC_PART_MAG, PNBC_PART_MAG, SNBC_PART_MAG;
// 7..10: outlet of u, v, w, p (11, the scalar outlet, has its count only)
extern core::Array<double, 1> UOUTLETBC_NML_X, UOUTLETBC_NML_Y, UOUTLETBC_NML_Z;
extern core::Array<int, 1> UOUTLETBC_INDX_U, UOUTLETBC_INDX_V, UOUTLETBC_INDX_W,
    UOUTLETBC_INDX_EL;
extern core::Array<double, 1> VOUTLETBC_NML_X, VOUTLETBC_NML_Y, VOUTLETBC_NML_Z;
extern core::Array<int, 1> VOUTLETBC_INDX_U, VOUTLETBC_INDX_V, VOUTLETBC_INDX_W,
    VOUTLETBC_INDX_EL;
extern core::Array<double, 1> WOUTLETBC_NML_X, WOUTLETBC_NML_Y, WOUTLETBC_NML_Z;
extern core::Array<int, 1> WOUTLETBC_INDX_U, WOUTLETBC_INDX_V, WOUTLETBC_INDX_W,
    WOUTLETBC_INDX_EL;
extern core::Array<double, 1> POUTLETBC_NML_X, POUTLETBC_NML_Y, POUTLETBC_NML_Z;
extern core::Array<int, 1> POUTLETBC_INDX_P, POUTLETBC_INDX_EL;

// ---- the builders ------------------------------------------------------------------
// The lists a call builds; a list left null is neither built nor touched, and
// nothing is gathered for it.  Each list given is released and created anew
// with exactly NUM_BC_NODES entries.
struct BC_LISTS {
    core::Array<double, 1>* BC_NML_X = nullptr;
    core::Array<double, 1>* BC_NML_Y = nullptr;
    core::Array<double, 1>* BC_NML_Z = nullptr;  // hexahedral meshes only
    core::Array<double, 1>* BC_NML_MAG = nullptr;
    core::Array<int, 1>* BC_NML_BNDRYNUM = nullptr;
    core::Array<int, 1>* BC_INDX_U = nullptr;
    core::Array<int, 1>* BC_INDX_V = nullptr;
    core::Array<int, 1>* BC_INDX_W = nullptr;
    core::Array<int, 1>* BC_INDX_P = nullptr;
    core::Array<int, 1>* BC_INDX_S = nullptr;
    core::Array<int, 1>* BC_INDX_EL = nullptr;
    // Every element node (e-1)*NPEREL + l that holds entry n's node through a
    // side of the set: entries BC_SHARE_START(n) .. BC_SHARE_START(n+1) - 1 of
    // BC_SHARE_EL (NUM_BC_NODES + 1 starts), each element node once, in
    // element order.
    core::Array<int, 1>* BC_SHARE_START = nullptr;
    core::Array<int, 1>* BC_SHARE_EL = nullptr;
    // The parts of entry n, one per boundary tag t of the sides of the set
    // through its node, by increasing t: entries BC_PART_START(n) ..
    // BC_PART_START(n+1) - 1 (NUM_BC_NODES + 1 starts) of BC_PART_BNDRYNUM
    // (t) and BC_PART_MAG (the sum of quadrature weight times side (face)
    // Jacobian over those sides of tag t: the node's share of boundary t's
    // length or area).  The parts' weights add up to BC_NML_MAG.
    core::Array<int, 1>* BC_PART_START = nullptr;
    core::Array<int, 1>* BC_PART_BNDRYNUM = nullptr;
    core::Array<double, 1>* BC_PART_MAG = nullptr;
};

// The flux sum over the parts of entry J of a prescribed-gradient set,
// part c contributing MAG(c) times gradient(c) (gradient: 1-based by part).
template <typename Gradient>
double parts_flux(const core::Array<int, 1>& START, const core::Array<double, 1>& MAG, int J,
                  const Gradient& gradient) {
    const int first = START(J), last = START(J + 1) - 1;
    double flux = MAG(first) * gradient(first);
    for (int c = first + 1; c <= last; ++c) flux = flux + MAG(c) * gradient(c);
    return flux;
}

// Builds the set of kind ITYPE (1..11) in the own variable's numbering
// GLOBAL_NUM (NPEREL, NELEM), whose boundary nodes carry the numbers
// 1..NBNDRY_BC, the free ones 1..NMH_BC.  The quadrilateral builder reads the
// side normals NX_2D, NY_2D, N_MAG_2D (and never touches BC_NML_Z), the
// hexahedral one the face normals NX_3D, NY_3D, NZ_3D, N_MAG_3D; both read
// the mesh tags and codes, WI, ELEM_NUM_MAP and, for the index lists given,
// GLOBAL_NUMBER_U .. GLOBAL_NUMBER_S.  An own numbering that does not exist
// (the scalar's in a run without the scalar) gives an empty set.
void MAKE_NEUMANN_BC_VECTORS_2D(int ITYPE, const core::Array<int, 2>& GLOBAL_NUM,
                                int& NUM_BC_NODES, int NBNDRY_BC, int NMH_BC,
                                const BC_LISTS& LISTS);
void MAKE_NEUMANN_BC_VECTORS_3D(int ITYPE, const core::Array<int, 2>& GLOBAL_NUM,
                                int& NUM_BC_NODES, int NBNDRY_BC, int NMH_BC,
                                const BC_LISTS& LISTS);

} // namespace ti_initialization
