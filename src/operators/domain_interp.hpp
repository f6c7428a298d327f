// Point location and interpolation (module DOMAIN_INTERP): nodal fields
// evaluated inside one element, the isoparametric map of an element from its
// parametric to its physical coordinates, and its inversion, which finds the
// element and the parametric coordinates of a physical point.
//
// Parametric coordinates (xi1, xi2[, xi3]) are named by tensor index of the
// element node map: the node NUM_MAP(p, q, r) sits at (XI(p), XI(q), XI(r)).
// Every routine is re-entrant and may run on several threads at once; none
// keeps anything between calls.
#pragma once

#include <memory>
#include <optional>

#include "core/array.hpp"

namespace domain_interp {

// Physical coordinates (X_PHYS, Y_PHYS[, Z_PHYS]) of the point with
// parametric coordinates (XI1, XI2[, XI3]) in element ELEM: the tensor-product
// Lagrange interpolant, through the N abscissae XI_I of each direction, of the
// element's node coordinates.  The node NUM_MAP(I, J, K) sits at
// (XI_I(I), XI_I(J), XI_I(K)); LOC_X, LOC_Y (and LOC_Z) are element-node
// vectors, entry (ELEM - 1) * N^NDIM + local node.  The reduction runs along
// K at XI3, then along J at XI2, then along I at XI1, each with the Lagrange
// values of XI_I in barycentric form.  NDIM = 2 is the quadrilateral form (only the layer K = 1 of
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

// Value at EL_COORD (xi1, xi2[, xi3]; entries beyond NDIM are not read) of
// the field whose nodal values in one element are VALS (local node order,
// NPEREL entries), on the run's grid: N, ELEM_NUM_MAP and XI.  The tensor
// Lagrange interpolant, reduced along xi3 (3D), then xi2, then xi1 with the
// Lagrange values of XI in barycentric form, accurate to rounding at every
// order; points outside [-1, 1] are extrapolated.  Allocates
// nothing on the heap.
void ELEMENTAL_INTERP(core::View1<const double> EL_COORD, core::View1<const double> VALS,
                      double& INTERP_VAL);

// The same on the grid given by N_I nodes per side, the node map
// ELEM_NUM_MAP_I and the abscissae XI_I (VALS then holds N_I^NDIM values).
// Reads none of the run's N, ELEM_NUM_MAP or XI; with them it returns exactly
// what ELEMENTAL_INTERP returns.
void GEN_ELEMENTAL_INTERP(int N_I, const core::Array<int, 3>& ELEM_NUM_MAP_I,
                          core::View1<const double> XI_I, core::View1<const double> EL_COORD,
                          core::View1<const double> VALS, double& INTERP_VAL);

// True when |XI1| or |XI2|, or the given XI3, exceeds 1.00000000001: the
// parametric point has left the reference element.  NaN compares false.
bool IS_BNDRY_INTERSECT(double XI1, double XI2, std::optional<double> XI3 = std::nullopt);

// The element E (1..NEL) that holds the physical point PHYS_COORDS (NDIM
// entries) and the point's parametric coordinates PARA_COORDS (NDIM entries)
// there, or E = 0.  The mesh searched has NEL elements of NPE nodes on the
// grid ELEM_NUM_MAP_I / XI_I (N = XI_I.size() nodes per side); Z1_D1 ..
// Z3_D3 are its inverse mapping derivatives per node slot (d zeta_r / d x_c,
// zeta_1 along the second tensor index, zeta_2 along the first; only the
// four planar ones are read in 2D, the others may be empty views).  The node
// coordinates are LOC_X_IN, LOC_Y_IN (LOC_Z_IN) when given, else the run's
// geometry nodes through GLOBAL_NUMBER.
//
// The node slots nearest to the point (squared distances within
// 9.999999960041972e-12 of the least; nearest first, then lowest slot) are
// the candidates, except those of EXCLUDED (an element 1..NELEM of the run's
// mesh), whose slots count as the largest finite double away.  In each
// candidate's element a Newton iteration on the interpolated inverse
// Jacobian starts at the candidate node (first three steps halved, at most
// 20 passes, converged when every step component is below
// 9.999999717180685e-10).  A candidate fails when a step is not finite, when
// an iterate lies beyond 1.5 in some coordinate, when the distance to the
// point grows (one warning line), or when the accepted iterate fails
// IS_BNDRY_INTERSECT.  When every candidate fails, the other elements whose
// node bounding box, widened by a tenth of its size, holds the point are
// tried silently, nearest box centre first, each from its node nearest to
// the point.  With WALL_TOL above 0, a point that no element accepts is then
// tried again, silently, in the same elements with iterates accepted up to
// 1 + WALL_TOL in every parametric coordinate (see ACCEPT_NEAR_WALLS), and
// the divergence lines are printed only for a point found nowhere.  A
// point without a finite distance gives E = 0 and zero coordinates;
// otherwise a point that is not found leaves in PARA_COORDS the last iterate
// of the first round.
void FIND_PARA_COORDS(int NEL, int NPE, const core::Array<int, 3>& ELEM_NUM_MAP_I,
                      core::View1<const double> XI_I, core::View1<const double> PHYS_COORDS,
                      core::View1<double> PARA_COORDS, int& E, core::View1<const double> Z1_D1,
                      core::View1<const double> Z1_D2, core::View1<const double> Z1_D3,
                      core::View1<const double> Z2_D1, core::View1<const double> Z2_D2,
                      core::View1<const double> Z2_D3, core::View1<const double> Z3_D1,
                      core::View1<const double> Z3_D2, core::View1<const double> Z3_D3,
                      core::View1<const double> LOC_X_IN = {},
                      core::View1<const double> LOC_Y_IN = {},
                      core::View1<const double> LOC_Z_IN = {},
                      std::optional<int> EXCLUDED = std::nullopt, double WALL_TOL = 0.0);

// How far (in parametric units) outside an element a point on a wall may
// be found by the searches that accept points near walls (LOAD -m onto
// another mesh, SAMPLE): a point on a curved wall lies a rounding error or
// the polynomial sides' small departure from the curve outside the
// elements.  Enough for the wall nodes of coarse curved meshes, far below
// the spacing of any two element nodes.
inline constexpr double NEAR_WALL_TOL = 1e-3;

// Whether the physical point PHYS_COORDS (NDIM entries) lies in element E
// (1..NELEM) of the run's mesh, and its parametric coordinates PARA_COORDS
// (NDIM entries, written only when it does): the Newton iteration of
// FIND_PARA_COORDS in that one element, with the same acceptance, started
// at the parametric point START (NDIM entries) when that is given, and
// where that fails or is not given at the element's node nearest to the
// point.  Prints nothing.
bool LOCATE_IN_ELEMENT(int E, core::View1<const double> PHYS_COORDS, core::View1<double> PARA_COORDS,
                       core::View1<const double> START = {});

// Many points located in one mesh that is given by its element-node
// coordinates: LOCATE gives for every point the element and parametric
// coordinates that FIND_PARA_COORDS gives over the same mesh (same
// arguments, no excluded element), found from a grid of buckets over the
// node slots and the element boxes instead of a pass over all of them.  The
// divergence warnings of the search are counted in WARNINGS instead of being
// printed.  The map, the abscissae and every view must outlive the locator;
// a locator serves one thread at a time.
class POINT_LOCATOR {
public:
    POINT_LOCATOR(int NEL, int NPE, const core::Array<int, 3>& ELEM_NUM_MAP_I, core::View1<const double> XI_I,
                  core::View1<const double> Z1_D1, core::View1<const double> Z1_D2,
                  core::View1<const double> Z1_D3, core::View1<const double> Z2_D1,
                  core::View1<const double> Z2_D2, core::View1<const double> Z2_D3,
                  core::View1<const double> Z3_D1, core::View1<const double> Z3_D2,
                  core::View1<const double> Z3_D3, core::View1<const double> LOC_X,
                  core::View1<const double> LOC_Y, core::View1<const double> LOC_Z = {});
    ~POINT_LOCATOR();
    POINT_LOCATOR(const POINT_LOCATOR&) = delete;
    POINT_LOCATOR& operator=(const POINT_LOCATOR&) = delete;
    void LOCATE(core::View1<const double> PHYS_COORDS, core::View1<double> PARA_COORDS, int& E, long& WARNINGS);
    // From now on a point that no element accepts is tried again, silently,
    // in the same elements (nearest nodes first, then the boxes) with
    // iterates accepted up to 1 + TOL in every parametric coordinate: a point
    // on a curved wall that the polynomial sides of the elements leave just
    // outside is then found.  An iteration there whose distance grows while
    // its steps are already below TOL has met the rounding of the element
    // mapping and ends at its nearest iterate.  0 (the start)
    // turns this off.
    void ACCEPT_NEAR_WALLS(double TOL);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace domain_interp
