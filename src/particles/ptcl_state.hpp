// The particle set of the particle tracker (module PTCL_TRACKING_DATA): the
// tracked particles, each held as its element, its parametric coordinates
// there and its identifier, the injector points, the counters of the
// tracking updates, the time-interpolation weights and the element-side
// adjacency.  Seeding, injection, removal and the particle restart loader
// fill and resize the lists; the writers only read them.
#pragma once

#include "core/parameters.hpp"
#include "core/array.hpp"

namespace ptcl_tracking_data {

// Number of particles in the domain (0 when the program starts): entries
// 1..NUM_PTCLS of the five particle arrays below are valid, and the five
// always exist together with NUM_PTCLS entries.  One variable with the run
// state of the same name.
using parameters::NUM_PTCLS;

// Element (1..NELEM) of each particle; a particle that leaves the domain is
// removed and the arrays compacted.
extern core::Array<int, 1> PTCL_ELEM;
// Parametric coordinates in [-1, 1] inside PTCL_ELEM, named by the tensor
// index of ELEM_NUM_MAP (xi1 along the first index).  In a Fourier run on a
// quadrilateral mesh PTCL_XI3 holds the physical position along the Fourier
// direction (the azimuthal angle in radians when axisymmetric).
extern core::Array<double, 1> PTCL_XI1, PTCL_XI2, PTCL_XI3;
// Identifier of each particle, kept for its whole life.
extern core::Array<int, 1> PTCL_ID;

// Injector points located in the mesh: NUM_INJECTORS entries of each array
// (element, parametric coordinates; INJECT_XI3 is the spanwise position of
// new particles on quadrilateral meshes).
extern int NUM_INJECTORS;
extern core::Array<int, 1> INJECT_ELEM;
extern core::Array<double, 1> INJECT_XI1, INJECT_XI2, INJECT_XI3;
// Injection on (the run-state flag) and its period in tracking updates; the
// counter of updates since the last injection is INJECT_STEP_COUNTER.
using parameters::INJECTION_ACTIVE;
using parameters::INJECT_STEP_COUNTER;
extern int INJECT_STEPS;  // 5

// Earlier velocity levels held in the history, counted up to 3; particles
// wait until it reaches 3.
extern int NUM_STORED_VEL_FIELDS;
// Number of the next numbered particle restart file.
extern int PTCL_RESTART_SEQ_NUM;  // 1

// Random walk of the particles: on when the Schmidt number is above 0.
extern bool PTCL_DIFFUSION;
extern double SCHMIDT_NUMBER;

// Weights of the four history levels (oldest first, newest last) for the
// velocity at the middle and at the end of a tracking interval: cubic
// extrapolation over equally spaced levels, (-5, 21, -35, 35)/16 and
// (-1, 4, -6, 4).  Four entries each, zero until the first start-up.
extern core::Array<double, 1> PTCL_TIME_WEIGHTS_HALF, PTCL_TIME_WEIGHTS_FULL;

// The neighbour across one element side and the map between the two
// elements' parametric directions on it: the neighbour's coordinate k equals
// sign(CONV(k)) times this element's coordinate |CONV(k)| (quadrilateral
// meshes; CONV(3) and, on hexahedra, all of CONV stay 0).  ADJ_ELEM 0: the
// side lies on the domain boundary.
struct ADJ_ENTRY {
    int ADJ_ELEM = 0;
    int conv_[3] = {0, 0, 0};
    int& CONV(int k) { return conv_[k - 1]; }
    int CONV(int k) const { return conv_[k - 1]; }
};

// Side adjacency, (NELEM, 4) on quadrilateral and (NELEM, 6) on hexahedral
// meshes.  Sides of a quadrilateral: 1 xi1 = -1, 2 xi2 = +1, 3 xi1 = +1,
// 4 xi2 = -1; of a hexahedron: 1 xi3 = -1, 2 xi1 = -1, 3 xi2 = +1, 4 xi1 = +1,
// 5 xi2 = -1, 6 xi3 = +1.  Rebuilt at every tracker start-up, read-only while
// particles move.
extern core::Array<ADJ_ENTRY, 2> ADJACENT_BNDRYS;

} // namespace ptcl_tracking_data
