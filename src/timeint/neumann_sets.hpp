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
// Each set is one BC_NODE_SET record (below), PBC .. SOUTLETBC, found by
// its kind through BC_SET.  The sets are rebuilt at every INIT and
// read-only in between.  The counts are NUM_PBC_NODES .. NUM_SOUTLETBC_NODES
// of module PARAMETERS, which each record names.  The substeps take their
// boundary fluxes from the sets through timeint/boundary_flux.hpp.
#pragma once

#include <cstddef>
#include <type_traits>

#include "core/array.hpp"

namespace ti_initialization {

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
    // Per entry of BC_SHARE_EL, its element's share of the node's boundary
    // weight in x, y (and z): the sum of quadrature weight times the size of
    // that component of the scaled outward normal over the element's sides
    // through the node that lie on the boundary of the mesh (not shared with
    // another element), over the same sum for all the node's elements.  An
    // element that reaches the node only through shared sides has share 0;
    // where no side on the boundary has that component, every element has
    // an equal share.  Built only with BC_SHARE_START and BC_SHARE_EL.
    core::Array<double, 1>* BC_SHARE_FRAC_X = nullptr;
    core::Array<double, 1>* BC_SHARE_FRAC_Y = nullptr;
    core::Array<double, 1>* BC_SHARE_FRAC_Z = nullptr;  // hexahedral meshes only
    // The parts of entry n, one per boundary tag t of the sides of the set
    // through its node, by increasing t: entries BC_PART_START(n) ..
    // BC_PART_START(n+1) - 1 (NUM_BC_NODES + 1 starts) of BC_PART_BNDRYNUM
    // (t) and BC_PART_MAG (the sum of quadrature weight times side (face)
    // Jacobian over those sides of tag t: the node's share of boundary t's
    // length or area).  The parts' weights add up to BC_NML_MAG.
    core::Array<int, 1>* BC_PART_START = nullptr;
    core::Array<int, 1>* BC_PART_BNDRYNUM = nullptr;
    core::Array<double, 1>* BC_PART_MAG = nullptr;
    // BC_NML_X, _Y, _Z summed over the sides with a Dirichlet pressure
    // (outflows) alone, the other sides of the set left out of them.
    bool BC_NML_OUTFLOW_ONLY = false;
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

// ---- the eleven sets -------------------------------------------------------------
// The kinds, numbered as the builders' ITYPE.
enum class BC_SET_KIND : int {
    HIGH_ORDER_P = 1,
    GRADIENT_U, GRADIENT_V, GRADIENT_W, GRADIENT_P, GRADIENT_S,
    OUTLET_U, OUTLET_V, OUTLET_W, OUTLET_P, OUTLET_S
};
constexpr int BC_SET_KINDS = static_cast<int>(BC_SET_KIND::OUTLET_S);

// One set: its kind, its count (the count of module PARAMETERS) and its
// lists (see BC_LISTS).  A kind builds only the lists it uses:
//   high-order pressure   NML_X, _Y (, _Z), INDX_U .. INDX_P, INDX_EL, SHARE_START,
//                         SHARE_EL, SHARE_FRAC_X, _Y (, _Z)
//   prescribed gradient   NML_MAG, NML_BNDRYNUM, INDX_U .. INDX_P (the scalar's:
//                         INDX_P, INDX_S), INDX_EL, PART_*; those of u, v and
//                         w also NML_X, _Y (, _Z), summed over the sides
//                         with a Dirichlet pressure (outflows) alone
//   outlet of u, v, w     NML_X, _Y (, _Z) (over the sides with a Dirichlet
//                         pressure alone), NML_MAG, INDX_U .. INDX_W, INDX_EL
//   outlet of p           NML_X, _Y (, _Z), INDX_P, INDX_EL
//   outlet of s           none (its count alone)
// The others stay empty.
struct BC_NODE_SET {
    BC_NODE_SET(BC_SET_KIND KIND_, int* NUM_BC_NODES_) : KIND(KIND_), NUM_BC_NODES(NUM_BC_NODES_) {}
    BC_SET_KIND KIND;
    int* NUM_BC_NODES;
    core::Array<double, 1> NML_X, NML_Y, NML_Z, NML_MAG;
    core::Array<int, 1> NML_BNDRYNUM, INDX_U, INDX_V, INDX_W, INDX_P, INDX_S, INDX_EL;
    core::Array<int, 1> SHARE_START, SHARE_EL;
    core::Array<double, 1> SHARE_FRAC_X, SHARE_FRAC_Y, SHARE_FRAC_Z;
    core::Array<int, 1> PART_START, PART_BNDRYNUM;
    core::Array<double, 1> PART_MAG;
    // Counts the builds of the set: what is kept from its lists is good
    // while this stays.
    unsigned long BUILD = 0;

    int count() const { return *NUM_BC_NODES; }
    // The own variable: its row of the table of fields (field_table.hpp)
    // plus 1 (1 u, 2 v, 3 w, 4 p, 5 s).
    int VAR() const;
    // The index list of the own variable's numbering.
    const core::Array<int, 1>& INDX_OWN() const;
    // The lists the kind builds (z only on hexahedral meshes).
    BC_LISTS lists(bool with_z);
};

extern BC_NODE_SET PBC, UNBC, VNBC, WNBC, PNBC, SNBC, UOUTLETBC, VOUTLETBC, WOUTLETBC, POUTLETBC, SOUTLETBC;

// The set of KIND (a kind past the sets throws).
BC_NODE_SET& BC_SET(BC_SET_KIND KIND);

// Mean of an element-node field F (0-based by element node) over the element
// nodes of entry I of the high-order pressure set, each weighted by its
// element's share of the node's boundary weight in component DIR (1 x, 2 y,
// 3 z; SHARE_FRAC_*): the high-order condition takes an element-wise
// quantity at a node shared by elements as the boundary integral of each
// side with its own element's values, so that the node gets the same value
// however the elements are listed, and a small element beside a large one
// on the boundary weighs only as much as its own sides.  Without the shares
// (a set built without them) the plain mean.
template <typename Field>
auto pbc_node_mean(const Field& F, int I, int DIR) {
    const int first = PBC.SHARE_START(I), last = PBC.SHARE_START(I + 1) - 1;
    std::decay_t<decltype(F[0])> sum{};
    if (first == last) return sum + F[static_cast<std::size_t>(PBC.SHARE_EL(first)) - 1];
    const core::Array<double, 1>& frac = DIR == 1 ? PBC.SHARE_FRAC_X : DIR == 2 ? PBC.SHARE_FRAC_Y : PBC.SHARE_FRAC_Z;
    if (frac.size() != PBC.SHARE_EL.size()) {
        for (int c = first; c <= last; ++c) sum += F[static_cast<std::size_t>(PBC.SHARE_EL(c)) - 1];
        return sum / static_cast<double>(last - first + 1);
    }
    for (int c = first; c <= last; ++c) {
        if (frac(c) != 0.0) sum += frac(c) * F[static_cast<std::size_t>(PBC.SHARE_EL(c)) - 1];
    }
    return sum;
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

// Builds every set at INIT, kinds 1 to 11 in order (6 only with the scalar),
// with the quadrilateral or the hexahedral builder, each in its own
// variable's numbering.
void BUILD_BC_NODE_SETS();

} // namespace ti_initialization
