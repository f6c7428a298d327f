// The stages of the boundary-map construction, one routine each.  They read
// the mesh (MSH_ELEMS, sizes, NDIM, N), the boundary codes (BNDRY_ID), the
// element-local numbering (ELEM_NUM_MAP, LOCAL_SORT_*) and the geometry
// numbering (BMAP_X, NBNDRY_X), and work on the columns handed to them.
// Variable J: 1 u, 2 v, 3 w, 4 p, 5 s.
#pragma once

#include <string>
#include <vector>

#include "core/array.hpp"

namespace mesh {

// The element lists of module PARAMETERS: elements with a side on which the
// pressure has no Dirichlet, Neumann or periodic condition, elements with a
// velocity (u digit) outlet side, elements with a pressure outlet side.
void make_element_lists();

// What keeps the periodic sides (faces) from pairing, by tag in increasing
// order: PARALLEL the tags periodic for a solved variable (u, v, w, p, and s
// with the scalar) with a side parallel to x (its end nodes at one y in 2D,
// its face normal without an x part in 3D), UNMATCHED those with a side
// that is periodic for a variable and of which no other side periodic for
// that variable (sides parallel to x left out) is an x-translate (a node at
// the y, and z, of each of its nodes, all at one x offset that is not 0;
// within 1e-6 of the mesh's extent).  Nodes are paired by their y (and z),
// that is across x, so such a side has no partner.  X, Y, Z by geometry
// node (Z read only for hexahedra).
struct PeriodicSideFaults {
    std::vector<int> parallel, unmatched;
};
PeriodicSideFaults periodic_side_faults(core::View1<const double> X, core::View1<const double> Y,
                                       core::View1<const double> Z);

// Fills PERIODIC_NODES(1..count) with the distinct geometry boundary numbers
// that lie on a side or face periodic for variable J, in order of discovery
// (element, then local node); returns the count.
int collect_periodic_nodes(int J, core::View1<int> PERIODIC_NODES);

// Pairs the listed periodic nodes (each pair: the smallest unpaired number and
// the unpaired node nearest to it in y, or in (y, z) for hexahedra), prints the
// pair count, and writes BMAP_I as BMAP_X with every partner carrying its
// pair's first number, then closed up to 1..NBNDRY_X - pairs.  Y and Z hold
// the coordinates by geometry node (Z is read only for hexahedra).  Warns of
// an odd node count and of pairs that do not face each other; stops when a
// node has no partner at a finite distance.  PERIODIC_PAIRS gets one row per
// pair (first, partner).  Returns the pair count.
int pair_periodic_nodes(int J, core::View1<const int> PERIODIC_NODES, int NPERIODIC_NODES,
                        core::View1<const double> Y, core::View1<const double> Z,
                        core::Array<int, 2>& PERIODIC_PAIRS, core::View1<int> BMAP_I);

// Sets ISDIRICHLET(g) for every number g of BMAP_I on a side or face that is
// Dirichlet for variable J.
void mark_dirichlet_nodes(int J, core::View1<const int> BMAP_I, core::View1<bool> ISDIRICHLET);

// Offers every side or face at every boundary node to the owner rule (the
// strongest tag wins, so the order of the visits does not matter), and
// records the element and local node of the last visit of each number of
// BMAP_I.
void record_boundary_owners(int J, core::View1<const int> BMAP_I, core::View1<int> GLOBAL_BNDRY_NUMS,
                            core::View1<int> GLOBAL_BNDRY_ELEM, core::View1<int> GLOBAL_BNDRY_NODE);

// The counts of one variable from its final column and Dirichlet marks.
void count_variable_dofs(core::View1<const int> BMAP_I, core::View1<const bool> ISDIRICHLET,
                         int& NBNDRY, int& NMD, int& NMH, int& NUMBER);
// The stored map: released, created with NELEM*NB entries, a copy of BMAP_I.
void store_variable_map(core::View1<const int> BMAP_I, core::Array<int, 1>& BMAP);

// Moves the homogeneous dofs 1..NMH of BMAP whose node (at the dof's first
// position in BMAP_I) lies below y = AXIS_RADIUS behind the others, in
// reverse order; BMAP equals BMAP_I on entry.  Y by geometry node.
void order_axis_dofs(core::View1<const int> BMAP_I, core::View1<const double> Y, int NMH, int NBNDRY,
                     core::Array<int, 1>& BMAP, int& NMH_OFFAXIS, int& NMD_AXIS);

// The maps between the numberings of the variables, the geometry and the
// element nodes (the scalar's only with the scalar).
void make_cross_maps();

// The start-up numbering report.
void print_numbering_report();

// value right-aligned in a field of width characters, or width asterisks when
// it does not fit.
std::string int_field(long value, int width);

} // namespace mesh
