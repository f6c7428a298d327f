// The outlet term of the velocity's Helmholtz operators (module ELEMENT).
//
// A velocity outlet lets the flow leave by the convective condition
//   du/dt + U_c du/dn = 0,   U_c = 1 (the velocity scale of RKV),
// taken at the new level with the backward difference of the step's order:
//   du/dn = -(g u(n+1) - sum_q a_q u(n-q)) / (U_c DT),
// g the time scheme's weight of the new level and a_q those of the history
// levels.  Its implicit part is a boundary mass on the outlet sides, with
// coefficient g / (U_c DT) = lambda / (U_c RKV): the mass term of
// every order carries it, as the constant OUTLET_COEFF times lambda.  The
// history part goes to the right-hand side
// (boundary_flux::convective_outlet_flux), with the same weights.
#include "operators/element_outlet.hpp"

#include "core/parameters.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/nml_vect.hpp"

namespace element {

core::Array<double, 2> OUTLET_WEIGHT;

namespace {

bool outlet_tag(int tag) { return tag >= 1 && mesh::THIS_ID("u", "outlet", mesh::BNDRY_ID(tag)); }

} // namespace

bool OUTLET_FIELD(int K) { return !parameters::PERT_ACTIVE || K == 0; }

double OUTLET_COEFF() { return 1.0 / parameters::RKV; }

void MAKE_OUTLET_WEIGHTS() {
    const int n = parameters::N, nelem = mesh::NELEM, nperel = mesh::NPEREL;
    const int sides = mesh::NDIM == 2 ? 4 : 6;
    bool any = false;
    for (int e = 1; e <= nelem && !any; ++e)
        for (int k = 1; k <= sides; ++k) any = any || outlet_tag(mesh::MSH_ELEMS(e).B(k));
    if (!any) {
        if (OUTLET_WEIGHT.is_allocated()) OUTLET_WEIGHT.deallocate();
        return;
    }
    // The normals of this mesh and its tags (INIT builds them again later,
    // for the boundary sets).
    if (mesh::NDIM == 2) nml_vect::MAKE_NORMAL_VECTOR_2D();
    else nml_vect::MAKE_NORMAL_VECTOR_3D();
    if (!OUTLET_WEIGHT.is_allocated() || OUTLET_WEIGHT.extent(1) != nperel || OUTLET_WEIGHT.extent(2) != nelem) {
        if (OUTLET_WEIGHT.is_allocated()) OUTLET_WEIGHT.deallocate();
        OUTLET_WEIGHT.allocate(nperel, nelem);
    }
    OUTLET_WEIGHT.fill(0.0);
    for (int e = 1; e <= nelem; ++e)
        for (int k = 1; k <= sides; ++k) {
            if (!outlet_tag(mesh::MSH_ELEMS(e).B(k))) continue;
            if (mesh::NDIM == 2) {
                for (int i = 1; i <= n; ++i)
                    OUTLET_WEIGHT(nml_vect::side_node(k, i), e) += mesh::WI(i) * nml_vect::N_MAG_2D(i, k, e);
            } else {
                for (int j = 1; j <= n; ++j)
                    for (int i = 1; i <= n; ++i)
                        OUTLET_WEIGHT(nml_vect::face_node(k, i, j), e) +=
                            (mesh::WI(i) * mesh::WI(j)) * nml_vect::N_MAG_3D(i, j, k, e);
            }
        }
}

double outlet_term(double lambda, int ROW, int e) {
    if (!OUTLET_WEIGHT.is_allocated()) return 0.0;
    const double w = OUTLET_WEIGHT(ROW, e);
    if (w == 0.0) return 0.0;
    const double t = (lambda * OUTLET_COEFF()) * w;
    return parameters::AXISYMMETRIC ? t * mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(ROW, e)) : t;
}

} // namespace element
