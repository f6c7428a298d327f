// The flow-field file: field selection, derived quantities averaged at the
// nodes, resampling onto plotting points, the merge of shared points, the
// particle density and the file itself.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/numbered_files.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
#include "input/user_vars.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/tec_out.hpp"
#include "particles/ptcl_state.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_vect.hpp"

namespace tec_out {
namespace {

using core::Array;
using core::View1;
using Vec = Array<double, 1>;

// Names a user function may use, in the order in which evaluate_user_function fills its 19 values.
// The two lists are matched by position alone, so a name added, dropped or moved here needs the
// same change there.
constexpr const char* USRFN_VARLIST =
    "t x y z p rkv sr u v w dudx dudy dudz dvdx dvdy dvdz dwdx dwdy dwdz";

// The selected switches of one call.
struct Switches {
    // Indices: 0 velocity, 1 pressure, 2 vorticity, 3 velocity and scalar gradients, 4 strain
    // rate, 5 lambda2, 6 user function, 7 streamfunction. The flags below are derived from these
    // in TEC_BIN, and a request for one quantity can switch on work that belongs to another.
    std::array<bool, 8> V{};
    bool pert = false;        // a perturbation field is plotted
    // Three velocity components exist. This is not the same as a three-dimensional mesh: a 2D mesh
    // with an active w velocity, or with a perturbation field selected, sets it too.
    bool IS3VECTORS = false;
    bool ISPSI = false;
    bool derived = false;     // the element pass runs
    bool derivs = false;      // element derivatives are formed
    bool grads = false;       // velocity gradients accumulated (ddx or user)
    bool strain = false;      // strain rate formed (sr or user)
    bool sgrads = false;      // scalar gradients (scalar and ddx)
    // Field number, capped at NPERT. From 1 upwards it is the column of the perturbation arrays;
    // zero or a negative number means the base flow.
    int K = 0;
    double k = 0.0;           // wavenumber of the perturbation field
};

// Node-by-node weighted accumulation of one element vector.
void accumulate(Vec& G, const Array<int, 2>& NUM, int E, const std::vector<double>& L) {
    // Elements and nodes count from 1, while WE runs through the nodes of one element after
    // another. With 9 nodes per element, element 3 has j0 = 18 and uses weights 19 to 27. L is a
    // plain vector counted from 0, hence the i - 1 beside the one-based i.
    const long j0 = static_cast<long>(E - 1) * mesh::NPEREL;
    for (int i = 1; i <= mesh::NPEREL; ++i)
        G(NUM(i, E)) += element::WE(j0 + i) * L[static_cast<size_t>(i - 1)];
}

// Element-node vector gathered from a field over a numbering.
void gather(Vec& EL, View1<const double> G, const Array<int, 2>& NUM) {
    // A node shared by several elements is copied once into each of them, so the result is indexed
    // like LOCAL_X and can be combined with the coordinates entry by entry.
    EL.allocate(mesh::NEL_NODES);
    for (int E = 1; E <= mesh::NELEM; ++E)
        for (int k = 1; k <= mesh::NPEREL; ++k)
            EL(static_cast<long>(E - 1) * mesh::NPEREL + k) = G(NUM(k, E));
}

// Turns a weighted sum into a mean, provided INV_MG holds the reciprocal of the summed weights on
// the same numbering as G. Values 2 and 6 with weights 0.25 and 0.75 sum to 5, and 1 / (0.25 +
// 0.75) leaves 5. It works in place, so a second call on the same vector would scale it twice.
void average(Vec& G, const Vec& INV_MG) {
    for (long g = 1; g <= G.size(); ++g) G(g) = G(g) * INV_MG(g);
}

// Drops the former contents and size before allocating, and the fill is needed because the element
// pass adds to these vectors with +=.
void zeroed(Vec& G, int n) {
    G.deallocate();
    G.allocate(n);
    G.fill(0.0);
}

View1<const double> column(const Array<double, 2>& A, int K) { return A.col(K); }

// Everything the element pass produces, over the numberings and then as
// element-node vectors.
struct Quantities {
    // selected fields
    View1<const double> UG, VG, WG, PG, SG;
    // accumulators
    Vec DUDX, DUDY, DUDZ, DVDX, DVDY, DVDZ, DWDX, DWDY, DWDZ, DSDX, DSDY, DSDZ;
    // VORT and LAMBDA2 hold weighted sums until they are averaged. STRAIN_X, STRAIN_Y and STRAIN_Z
    // differ: they hold a direction without a weight, which average_and_gather later scales by the
    // averaged STRAIN_MAG.
    Vec VORT_X, VORT_Y, VORT_Z, STRAIN_MAG, STRAIN_X, STRAIN_Y, STRAIN_Z, LAMBDA2;
    // element-node vectors
    Vec U_EL, V_EL, W_EL, P_EL, S_EL, DUDX_EL, DUDY_EL, DUDZ_EL, DVDX_EL, DVDY_EL, DVDZ_EL,
        DWDX_EL, DWDY_EL, DWDZ_EL, DSDX_EL, DSDY_EL, DSDZ_EL, VORT_X_EL, VORT_Y_EL, VORT_Z_EL,
        STRAIN_MAG_EL, STRAIN_X_EL, STRAIN_Y_EL, STRAIN_Z_EL, LAMBDA2_EL, USRFN_EL, PSI_EL;
};

// Sets views for the requested fields alone and leaves the others empty. Later code must therefore
// test the same switches before it reads UG, VG, WG, PG or SG.
void select_fields(const Switches& s, Quantities& q) {
    const int K = s.K;
    const bool vel = s.derived;
    if (s.pert) {
        if (vel) {
            q.UG = column(floquet::UP_G3, K);
            q.VG = column(floquet::VP_G3, K);
            // Without an active w velocity the imaginary part of the perturbation w is plotted
            // instead; plot_variables labels it W_imaginary under the same condition.
            q.WG = parameters::WVEL_ACTIVE ? column(floquet::WP_G3, K) : column(floquet::WP_IMAG_G3, K);
        }
        // The user function takes p as an argument, so switch 6 needs the pressure even when its
        // plotting is not requested.
        if (s.V[1] || s.V[6]) q.PG = column(floquet::PP_G, K);
        if (parameters::SCALAR_ACTIVE) q.SG = column(floquet::SP_G3, K);
        return;
    }
    if (vel) {
        q.UG = ti_vect::U_G3.view();
        q.VG = ti_vect::V_G3.view();
        if (s.IS3VECTORS) q.WG = ti_vect::W_G3.view();
    }
    if (s.V[1] || s.V[6]) q.PG = ti_vect::P_G.view();
    if (parameters::SCALAR_ACTIVE) q.SG = ti_vect::S_G3.view();
}

// Each accumulator is sized by the numbering through which the element pass addresses it: velocity
// gradients by that of their own component, scalar gradients by that of the scalar, and vorticity,
// strain and lambda2 by the coordinate numbering. A mismatch would index past the end.
void zero_accumulators(const Switches& s, Quantities& q) {
    using namespace mesh;
    const bool three = s.IS3VECTORS;
    if (s.V[2]) {
        zeroed(q.VORT_Z, NUMBER_X);
        if (three) { zeroed(q.VORT_X, NUMBER_X); zeroed(q.VORT_Y, NUMBER_X); }
    }
    if (s.grads) {
        zeroed(q.DUDX, NUMBER_U); zeroed(q.DUDY, NUMBER_U);
        zeroed(q.DVDX, NUMBER_V); zeroed(q.DVDY, NUMBER_V);
        if (three) {
            zeroed(q.DUDZ, NUMBER_U); zeroed(q.DVDZ, NUMBER_V);
            zeroed(q.DWDX, NUMBER_W); zeroed(q.DWDY, NUMBER_W); zeroed(q.DWDZ, NUMBER_W);
        }
    }
    if (s.strain) {
        zeroed(q.STRAIN_MAG, NUMBER_X); zeroed(q.STRAIN_X, NUMBER_X); zeroed(q.STRAIN_Y, NUMBER_X);
        if (three) zeroed(q.STRAIN_Z, NUMBER_X);
    }
    if (s.V[5]) zeroed(q.LAMBDA2, NUMBER_X);
    if (s.sgrads) {
        zeroed(q.DSDX, NUMBER_S); zeroed(q.DSDY, NUMBER_S);
        if (three) zeroed(q.DSDZ, NUMBER_S);
    }
}

// The element pass: element derivatives and the weighted sums of every
// derived quantity over its numbering.
void element_pass(const Switches& s, Quantities& q) {
    using namespace mesh;
    // Needs s.derived, because select_fields leaves UG and VG empty otherwise. The work vectors
    // are shared by all elements and overwritten on each turn, so whatever must survive has to be
    // added to the accumulators before the loop moves on.
    const int NP = NPEREL;
    const auto sz = static_cast<size_t>(NP);
    std::vector<double> U_LOC(sz), V_LOC(sz), W_LOC(sz), S_LOC(sz), DUDX(sz), DUDY(sz), DUDZ(sz),
        DVDX(sz), DVDY(sz), DVDZ(sz), DWDX(sz), DWDY(sz), DWDZ(sz), DSDX(sz), DSDY(sz), DSDZ(sz),
        VORT_X(sz), VORT_Y(sz), VORT_Z(sz), SMAG(sz), SX(sz), SY(sz), SZ(sz), L2(sz), T1(sz), T2(sz);
    const int order = s.IS3VECTORS ? 3 : 2;
    std::vector<double> STRAIN_MATRIX(static_cast<size_t>(order * order));
    std::vector<double> STRAIN_EIG_VECT(static_cast<size_t>(order));
    using spatial_derivs::DDX_REAL;
    using spatial_derivs::DDY_REAL;
    using spatial_derivs::DDZ;
    auto fill_zero = [](std::vector<double>& v) { std::fill(v.begin(), v.end(), 0.0); };

    for (int E = 1; E <= NELEM; ++E) {
        const long j0 = static_cast<long>(E - 1) * NP;
        auto w = [&](int i) { return element::WE(j0 + i); };
        auto gn = [&](int i) { return GLOBAL_NUMBER(i, E); };
        // Each velocity component has its own global numbering, so the same local node i may have
        // different global indices in U and V.
        for (int i = 1; i <= NP; ++i) {
            U_LOC[i - 1] = q.UG(GLOBAL_NUMBER_U(i, E));
            V_LOC[i - 1] = q.VG(GLOBAL_NUMBER_V(i, E));
        }
        if (s.derivs) {
            DDX_REAL(E, U_LOC, DUDX);
            DDY_REAL(E, V_LOC, DVDY);
            DDX_REAL(E, V_LOC, DVDX);
            DDY_REAL(E, U_LOC, DUDY);
        }
        if (parameters::SCALAR_ACTIVE) {
            for (int i = 1; i <= NP; ++i) S_LOC[i - 1] = q.SG(GLOBAL_NUMBER_S(i, E));
            if (s.sgrads) {
                DDX_REAL(E, S_LOC, DSDX);
                DDY_REAL(E, S_LOC, DSDY);
                accumulate(q.DSDX, GLOBAL_NUMBER_S, E, DSDX);
                accumulate(q.DSDY, GLOBAL_NUMBER_S, E, DSDY);
            }
        }
        // The raw derivatives go in here, since accumulate applies the weight itself. Vorticity
        // and lambda2 below are multiplied by w(i) first and then added directly; weighting in
        // both places would count it twice.
        if (s.grads) {
            accumulate(q.DUDX, GLOBAL_NUMBER_U, E, DUDX);
            accumulate(q.DUDY, GLOBAL_NUMBER_U, E, DUDY);
            accumulate(q.DVDX, GLOBAL_NUMBER_V, E, DVDX);
            accumulate(q.DVDY, GLOBAL_NUMBER_V, E, DVDY);
        }
        if (s.V[2])
            for (int i = 1; i <= NP; ++i) {
                VORT_Z[i - 1] = w(i) * (DVDX[i - 1] - DUDY[i - 1]);
                q.VORT_Z(gn(i)) += VORT_Z[i - 1];
            }
        if (!s.IS3VECTORS && s.strain) {
            for (int i = 1; i <= NP; ++i) {
                // Off-diagonal entry of the symmetric strain tensor, the mean of the two cross
                // derivatives: dudy = 2 and dvdx = 4 give 3.
                const double e = 0.5 * (DUDY[i - 1] + DVDX[i - 1]);
                STRAIN_MATRIX = {DUDX[i - 1], e, e, DVDY[i - 1]};
                mat_ops::GET_STRAIN_RATE('V', 2, STRAIN_MATRIX, SMAG[i - 1], STRAIN_EIG_VECT.data());
                SX[i - 1] = STRAIN_EIG_VECT[0];
                SY[i - 1] = STRAIN_EIG_VECT[1];
            }
            for (int i = 1; i <= NP; ++i) q.STRAIN_MAG(gn(i)) += w(i) * SMAG[i - 1];
            // Directions are assigned, not summed, so a shared node keeps the one from the last
            // element that contains it, while the magnitude is averaged over the elements. The
            // sign of an eigenvector is arbitrary, and adding two of them could cancel them.
            for (int i = 1; i <= NP; ++i) q.STRAIN_X(gn(i)) = SX[i - 1];
            for (int i = 1; i <= NP; ++i) q.STRAIN_Y(gn(i)) = SY[i - 1];
        }
        // In two dimensions lambda2 reduces to minus the determinant of the velocity gradient when
        // the divergence is zero. Solid rotation with dudy = -1 and dvdx = 1 gives -1, and
        // negative values mark a vortex. The sum into q.LAMBDA2 happens at the end of the element
        // loop, for this form and the 3D one alike.
        if (!s.IS3VECTORS && s.V[5])
            for (int i = 1; i <= NP; ++i)
                L2[i - 1] = w(i) * (DUDY[i - 1] * DVDX[i - 1] - DUDX[i - 1] * DVDY[i - 1]);

        if (s.IS3VECTORS) {
            for (int i = 1; i <= NP; ++i) W_LOC[i - 1] = q.WG(GLOBAL_NUMBER_W(i, E));
            if (s.derivs) {
                DDX_REAL(E, W_LOC, DWDX);
                DDY_REAL(E, W_LOC, DWDY);
                // A perturbation field is not differentiated in z on the mesh. Its z derivative is
                // the wavenumber times the imaginary part at the node: k = 2 and 0.3 give 0.6.
                if (s.pert) {
                    for (int i = 1; i <= NP; ++i)
                        DWDZ[i - 1] = s.k * floquet::WP_IMAG_G3(GLOBAL_NUMBER_W(i, E), s.K);
                    if (parameters::WVEL_ACTIVE) {
                        for (int i = 1; i <= NP; ++i)
                            DVDZ[i - 1] = s.k * floquet::VP_IMAG_G3(GLOBAL_NUMBER_V(i, E), s.K);
                        for (int i = 1; i <= NP; ++i)
                            DUDZ[i - 1] = s.k * floquet::UP_IMAG_G3(GLOBAL_NUMBER_U(i, E), s.K);
                    } else {
                        fill_zero(DVDZ);
                        fill_zero(DUDZ);
                    }
                } else {
                    // On a 2D mesh with a w velocity nothing varies along z, so the three
                    // derivatives are zero. On a 3D mesh the block below overwrites them. As
                    // IS3VECTORS without a perturbation implies one of the two cases, they are set
                    // in either.
                    if (parameters::WVEL_ACTIVE) {
                        fill_zero(DWDZ);
                        fill_zero(DVDZ);
                        fill_zero(DUDZ);
                    }
                    if (NDIM == 3) {
                        DDZ(E, W_LOC, DWDZ);
                        DDZ(E, V_LOC, DVDZ);
                        DDZ(E, U_LOC, DUDZ);
                    }
                }
                if (s.sgrads) {
                    if (!s.pert && NDIM == 3)
                        DDZ(E, S_LOC, DSDZ);
                    else
                        fill_zero(DSDZ);
                    accumulate(q.DSDZ, GLOBAL_NUMBER_S, E, DSDZ);
                }
                if (s.grads) {
                    accumulate(q.DUDZ, GLOBAL_NUMBER_U, E, DUDZ);
                    accumulate(q.DVDZ, GLOBAL_NUMBER_V, E, DVDZ);
                    accumulate(q.DWDX, GLOBAL_NUMBER_W, E, DWDX);
                    accumulate(q.DWDY, GLOBAL_NUMBER_W, E, DWDY);
                    accumulate(q.DWDZ, GLOBAL_NUMBER_W, E, DWDZ);
                }
            }
            if (s.V[2]) {
                // In Cartesian form these are the x and y components of the curl. The weight is
                // included, so the sums after the branch add the values as they are.
                if (!parameters::AXISYMMETRIC) {
                    for (int i = 1; i <= NP; ++i) {
                        VORT_X[i - 1] = w(i) * (DWDY[i - 1] - DVDZ[i - 1]);
                        VORT_Y[i - 1] = w(i) * (DUDZ[i - 1] - DWDX[i - 1]);
                    }
                } else {
                    // In axisymmetric runs x is the axial and y the radial direction, with w the
                    // azimuthal velocity, so the curl has terms divided by the radius. Nodes
                    // flagged in MASK are left out of this loop and take the limit formulas below;
                    // between the loops each node is set once.
                    const auto& R = element::RADIUS_X;
                    const auto& MASK = element::RADIAL_MASK_X;
                    for (int i = 1; i <= NP; ++i)
                        if (!MASK(gn(i))) {
                            VORT_X[i - 1] = w(i) * ((W_LOC[i - 1] - DVDZ[i - 1]) / R(gn(i)) + DWDY[i - 1]);
                            VORT_Y[i - 1] = w(i) * (DUDZ[i - 1] / R(gn(i)) - DWDX[i - 1]);
                        }
                    // At the flagged nodes a quotient by r is replaced by a radial derivative, its
                    // limit on the axis where the numerator vanishes. There w / r becomes dw/dr,
                    // which explains the factor 2. For w = 3r the general formula gives 3 + 3 = 6
                    // off the axis, and 2 x 3 = 6 comes out here as well.
                    DDY_REAL(E, DVDZ, T1);
                    for (int i = 1; i <= NP; ++i)
                        if (MASK(gn(i))) VORT_X[i - 1] = w(i) * (2.0 * DWDY[i - 1] - T1[i - 1]);
                    // The same limit for the other component: the radial derivative of DUDZ stands
                    // in for DUDZ / r.
                    DDY_REAL(E, DUDZ, T2);
                    for (int i = 1; i <= NP; ++i)
                        if (MASK(gn(i))) VORT_Y[i - 1] = w(i) * (T2[i - 1] - DWDX[i - 1]);
                }
                for (int i = 1; i <= NP; ++i) q.VORT_X(gn(i)) += VORT_X[i - 1];
                for (int i = 1; i <= NP; ++i) q.VORT_Y(gn(i)) += VORT_Y[i - 1];
            }
            if (s.strain) {
                for (int i = 1; i <= NP; ++i) {
                    const size_t a = static_cast<size_t>(i - 1);
                    const double s12 = (DUDY[a] + DVDX[a]) * 0.5;
                    const double s13 = (DUDZ[a] + DWDX[a]) * 0.5;
                    const double s23 = (DVDZ[a] + DWDY[a]) * 0.5;
                    // The full tensor is written out row by row; as it is symmetric, reading it by
                    // columns gives the same matrix.
                    STRAIN_MATRIX = {DUDX[a], s12, s13, s12, DVDY[a], s23, s13, s23, DWDZ[a]};
                    mat_ops::GET_STRAIN_RATE('V', 3, STRAIN_MATRIX, SMAG[a], STRAIN_EIG_VECT.data());
                    SX[a] = STRAIN_EIG_VECT[0];
                    SY[a] = STRAIN_EIG_VECT[1];
                    SZ[a] = STRAIN_EIG_VECT[2];
                }
                for (int i = 1; i <= NP; ++i) q.STRAIN_MAG(gn(i)) += w(i) * SMAG[i - 1];
                // As in the 2D branch, the direction of the last element visited stays, without a
                // weight.
                for (int i = 1; i <= NP; ++i) q.STRAIN_X(gn(i)) = SX[i - 1];
                for (int i = 1; i <= NP; ++i) q.STRAIN_Y(gn(i)) = SY[i - 1];
                for (int i = 1; i <= NP; ++i) q.STRAIN_Z(gn(i)) = SZ[i - 1];
            }
            if (s.V[5])
                for (int i = 1; i <= NP; ++i) {
                    const size_t a = static_cast<size_t>(i - 1);
                    L2[a] = w(i) * GET_LAMBDA2(DUDX[a], DUDY[a], DUDZ[a], DVDX[a], DVDY[a], DVDZ[a],
                                               DWDX[a], DWDY[a], DWDZ[a]);
                }
        }
        // Both the 2D and the 3D branch leave weighted values in L2, so one sum serves them.
        if (s.V[5])
            for (int i = 1; i <= NP; ++i) q.LAMBDA2(gn(i)) += L2[i - 1];
    }
}

// Averages of the sums and the gathering of every quantity into
// element-node vectors, with the plotted pressure.
void average_and_gather(const Switches& s, Quantities& q) {
    using namespace mesh;
    using namespace element;
    // Each sum is averaged before it is gathered, because gather copies the nodal values as they
    // stand. The INV_MG vector and the numbering in each pair of calls must be those with which
    // the quantity was accumulated.
    if (s.derived) {
        if (s.V[2]) {
            average(q.VORT_Z, INV_MG_X);
            gather(q.VORT_Z_EL, q.VORT_Z.view(), GLOBAL_NUMBER);
            if (s.IS3VECTORS) {
                average(q.VORT_X, INV_MG_X);
                average(q.VORT_Y, INV_MG_X);
                gather(q.VORT_X_EL, q.VORT_X.view(), GLOBAL_NUMBER);
                gather(q.VORT_Y_EL, q.VORT_Y.view(), GLOBAL_NUMBER);
            }
        }
        if (s.grads) {
            average(q.DUDX, INV_MG_U); average(q.DUDY, INV_MG_U);
            gather(q.DUDX_EL, q.DUDX.view(), GLOBAL_NUMBER_U);
            gather(q.DUDY_EL, q.DUDY.view(), GLOBAL_NUMBER_U);
            average(q.DVDX, INV_MG_V); average(q.DVDY, INV_MG_V);
            gather(q.DVDX_EL, q.DVDX.view(), GLOBAL_NUMBER_V);
            gather(q.DVDY_EL, q.DVDY.view(), GLOBAL_NUMBER_V);
            if (s.IS3VECTORS) {
                average(q.DUDZ, INV_MG_U);
                gather(q.DUDZ_EL, q.DUDZ.view(), GLOBAL_NUMBER_U);
                average(q.DVDZ, INV_MG_V);
                gather(q.DVDZ_EL, q.DVDZ.view(), GLOBAL_NUMBER_V);
                average(q.DWDX, INV_MG_W); average(q.DWDY, INV_MG_W); average(q.DWDZ, INV_MG_W);
                gather(q.DWDX_EL, q.DWDX.view(), GLOBAL_NUMBER_W);
                gather(q.DWDY_EL, q.DWDY.view(), GLOBAL_NUMBER_W);
                gather(q.DWDZ_EL, q.DWDZ.view(), GLOBAL_NUMBER_W);
            }
        }
        if (s.sgrads) {
            average(q.DSDX, INV_MG_S); average(q.DSDY, INV_MG_S);
            gather(q.DSDX_EL, q.DSDX.view(), GLOBAL_NUMBER_S);
            gather(q.DSDY_EL, q.DSDY.view(), GLOBAL_NUMBER_S);
            if (s.IS3VECTORS) {
                average(q.DSDZ, INV_MG_S);
                gather(q.DSDZ_EL, q.DSDZ.view(), GLOBAL_NUMBER_S);
            }
        }
        if (s.strain) {
            average(q.STRAIN_MAG, INV_MG_X);
            // The averaged magnitude has to be ready before this loop. A magnitude of 2 with
            // direction (0.6, 0.8) gives the plotted vector (1.2, 1.6).
            for (int g = 1; g <= NUMBER_X; ++g) {
                q.STRAIN_X(g) = q.STRAIN_MAG(g) * q.STRAIN_X(g);
                q.STRAIN_Y(g) = q.STRAIN_MAG(g) * q.STRAIN_Y(g);
                if (s.IS3VECTORS) q.STRAIN_Z(g) = q.STRAIN_MAG(g) * q.STRAIN_Z(g);
            }
            gather(q.STRAIN_MAG_EL, q.STRAIN_MAG.view(), GLOBAL_NUMBER);
            gather(q.STRAIN_X_EL, q.STRAIN_X.view(), GLOBAL_NUMBER);
            gather(q.STRAIN_Y_EL, q.STRAIN_Y.view(), GLOBAL_NUMBER);
            if (s.IS3VECTORS) gather(q.STRAIN_Z_EL, q.STRAIN_Z.view(), GLOBAL_NUMBER);
        }
        if (s.V[5]) {
            average(q.LAMBDA2, INV_MG_X);
            gather(q.LAMBDA2_EL, q.LAMBDA2.view(), GLOBAL_NUMBER);
        }
        // The velocities are nodal fields already and need no averaging. Plotting, the user
        // function and the streamfunction read these copies.
        gather(q.U_EL, q.UG, GLOBAL_NUMBER_U);
        gather(q.V_EL, q.VG, GLOBAL_NUMBER_V);
        if (s.IS3VECTORS) gather(q.W_EL, q.WG, GLOBAL_NUMBER_W);
    }
    // An active scalar is written to the file whatever the switches say, so this lies outside the
    // block for derived quantities.
    if (parameters::SCALAR_ACTIVE) gather(q.S_EL, q.SG, GLOBAL_NUMBER_S);
    if (s.V[1] || s.V[6]) {
        gather(q.P_EL, q.PG, GLOBAL_NUMBER_P);
        // The base flow's total pressure; a perturbation field has no mean
        // gradient.
        for (long i = 1; i <= NEL_NODES && !s.pert; ++i)
            q.P_EL(i) = parameters::total_pressure(q.P_EL(i), LOCAL_X(i), LOCAL_Y(i), NDIM == 3 ? LOCAL_Z(i) : 0.0);
    }
}

// The user function at every element node; false (with the refusal
// printed) when a value is not a finite number.
bool evaluate_user_function(const Switches& s, Quantities& q, int handle) {
    using namespace mesh;
    // Relies on switch 6 having turned on the pressure, strain and velocity gradients in TEC_BIN;
    // their element vectors would be empty otherwise.
    q.USRFN_EL.allocate(NEL_NODES);
    std::array<double, 19> vals{};
    std::string error;
    // With two velocity components W_EL and the z-related gradients were never gathered, so zero
    // is passed in their place instead of reading them.
    const bool three = s.IS3VECTORS;
    // The parser remembers that a non-finite value occurred. Clearing the mark first makes the
    // check after the loop speak for this evaluation alone.
    math_parser::CLEAR_NON_FINITE();
    for (long i = 1; i <= NEL_NODES; ++i) {
        vals = {parameters::TIME, LOCAL_X(i), LOCAL_Y(i), NDIM == 3 ? LOCAL_Z(i) : 0.0,
                q.P_EL(i), parameters::RKV, q.STRAIN_MAG_EL(i), q.U_EL(i), q.V_EL(i),
                three ? q.W_EL(i) : 0.0, q.DUDX_EL(i), q.DUDY_EL(i), three ? q.DUDZ_EL(i) : 0.0,
                q.DVDX_EL(i), q.DVDY_EL(i), three ? q.DVDZ_EL(i) : 0.0,
                three ? q.DWDX_EL(i) : 0.0, three ? q.DWDY_EL(i) : 0.0, three ? q.DWDZ_EL(i) : 0.0};
        double r = 0.0;
        math_parser::S_EVALUATEFN_REAL(handle, vals, r, &error);
        q.USRFN_EL(i) = r;
    }
    const bool finite = user_function_finite();
    // The handle is released whether the values are finite or not, so the caller must not use it
    // afterwards.
    math_parser::S_DESTROYFN(handle);
    return finite;
}

// One variable of the file: its name, its element-node source (none for the
// zero block and the particle density) and its plotting-point values.
struct PlotVar {
    std::string name;
    // Points at a vector owned by Quantities or by the mesh. It can be read only until TEC_BIN
    // resets the quantities after resampling; later it serves just for comparison with null.
    const Vec* source = nullptr;
    Array<float, 1> data;
};

// The order of the calls to add is the order of the names and data blocks in the file. X, Y and,
// with three components, Z must stay in front, since the point merge and mark_particles reach them
// as vars[0], vars[1] and vars[2].
std::vector<PlotVar> plot_variables(const Switches& s, const Quantities& q) {
    using mesh::NDIM;
    const bool three = s.IS3VECTORS, axi = parameters::AXISYMMETRIC;
    std::vector<PlotVar> v;
    auto add = [&v](std::string name, const Vec* src) { v.push_back({std::move(name), src, {}}); };
    add("X", &mesh::LOCAL_X);
    add("Y", &mesh::LOCAL_Y);
    // A 2D mesh with three velocity components still gets a Z column. Its null source makes
    // TEC_BIN fill it with zeros.
    if (three) add("Z", NDIM == 3 ? &mesh::LOCAL_Z : nullptr);
    if (s.V[0]) {
        add("U", &q.U_EL);
        add("V", &q.V_EL);
        if (three) add(s.pert && !parameters::WVEL_ACTIVE ? "W_imaginary" : "W", &q.W_EL);
    }
    if (s.V[1]) add("P", &q.P_EL);
    // Each vorticity component is named after the plane normal to it, so VORT_X is the yz plane.
    // In axisymmetric runs x, y and z read as z, r and theta.
    if (s.V[2]) {
        if (three) {
            add(axi ? "vort_r_theta_plane" : "vort_yz_plane", &q.VORT_X_EL);
            add(axi ? "vort_z_theta_plane" : "vort_xz_plane", &q.VORT_Y_EL);
        }
        add(axi ? "vort_zr_plane" : "vort_xy_plane", &q.VORT_Z_EL);
    }
    if (s.V[3]) {
        add(axi ? "d(u_z)/dz" : "du/dx", &q.DUDX_EL);
        add(axi ? "d(u_z)/dr" : "du/dy", &q.DUDY_EL);
        if (three) add(axi ? "d(u_z)/d(theta)" : "du/dz", &q.DUDZ_EL);
        add(axi ? "d(u_r)/dz" : "dv/dx", &q.DVDX_EL);
        add(axi ? "d(u_r)/dr" : "dv/dy", &q.DVDY_EL);
        if (three) {
            add(axi ? "d(u_r)/d(theta)" : "dv/dz", &q.DVDZ_EL);
            add(axi ? "d(u_theta)/dz" : "dw/dx", &q.DWDX_EL);
            add(axi ? "d(u_theta)/dr" : "dw/dy", &q.DWDY_EL);
            add(axi ? "d(u_theta)/d(theta)" : "dw/dz", &q.DWDZ_EL);
        }
    }
    if (s.V[4]) {
        add("x_strain_rate", &q.STRAIN_X_EL);
        add("y_strain_rate", &q.STRAIN_Y_EL);
        if (three) add("z_strain_rate", &q.STRAIN_Z_EL);
        add("strain_rate_mag", &q.STRAIN_MAG_EL);
    }
    if (s.V[5]) add("lambda_2", &q.LAMBDA2_EL);
    // This name together with a null source is the mark by which TEC_BIN skips the entry during
    // resampling and mark_particles finds it again. A null source alone means a zero block.
    if (ptcl_tracking_data::NUM_PTCLS >= 1) add("particles", nullptr);
    if (parameters::SCALAR_ACTIVE) {
        add("scalar", &q.S_EL);
        if (s.V[3]) {
            add(axi ? "ds/dz" : "ds/dx", &q.DSDX_EL);
            add(axi ? "ds/dr" : "ds/dy", &q.DSDY_EL);
            if (three) add(axi ? "ds/d(theta)" : "ds/dz", &q.DSDZ_EL);
        }
    }
    if (s.V[6]) add("user_specified", &q.USRFN_EL);
    if (s.ISPSI) add("psi", &q.PSI_EL);
    return v;
}

// The particle density of the merged points.
void mark_particles(std::vector<PlotVar>& vars, int ntec, bool three_coords) {
    using namespace ptcl_tracking_data;
    const int NDIM = mesh::NDIM;
    // Physical particle positions, computed from the element and the parametric coordinates of
    // each particle. GZ is empty on a 2D mesh and is not touched there.
    Vec GX(NUM_PTCLS), GY(NUM_PTCLS), GZ(NDIM == 3 ? NUM_PTCLS : 0);
    for (int p = 1; p <= NUM_PTCLS; ++p) {
        if (NDIM == 3)
            domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 3, PTCL_ELEM(p), mesh::ELEM_NUM_MAP,
                                                mesh::XI.view(), mesh::LOCAL_X.view(),
                                                mesh::LOCAL_Y.view(), PTCL_XI1(p), PTCL_XI2(p), GX(p),
                                                GY(p), mesh::LOCAL_Z.view(), PTCL_XI3(p), &GZ(p));
        else
            domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, PTCL_ELEM(p), mesh::ELEM_NUM_MAP,
                                                mesh::XI.view(), mesh::LOCAL_X.view(),
                                                mesh::LOCAL_Y.view(), PTCL_XI1(p), PTCL_XI2(p), GX(p),
                                                GY(p));
    }
    // plot_variables adds the entry under the same condition, at least one particle, under which
    // TEC_BIN calls this function. Without that match target would stay null and be dereferenced.
    PlotVar* target = nullptr;
    for (auto& v : vars)
        if (v.name == "particles" && v.source == nullptr) target = &v;
    // Sized by the merged point count, because the coordinates passed below have already been
    // compacted to it.
    target->data.allocate(ntec);
    const View1<const float> Z = three_coords ? vars[2].data.view() : View1<const float>();
    particle_density(NDIM, vars[0].data.view(), vars[1].data.view(), Z, GX.view(), GY.view(),
                     GZ.view(), target->data.view());
}

// Follows what is really in the file: the streamfunction is listed when ISPSI is set, not merely
// when switch 7 was requested.
std::string included_variables(const Switches& s) {
    std::string line = "       Included variables: ";
    if (s.V[0]) line += " vel";
    if (s.V[1]) line += " p";
    if (s.V[2]) line += " vort";
    if (s.V[3]) line += " ddx";
    if (s.V[4]) line += " sr";
    if (s.V[5]) line += " lambda2";
    if (ptcl_tracking_data::NUM_PTCLS > 0) line += " particles";
    if (parameters::SCALAR_ACTIVE) line += " scalar";
    if (s.V[6]) line += " user-specified";
    if (s.ISPSI) line += " streamfunction";
    return line;
}

// The name of the file: sequence number of the field's counter, text
// extension.
std::string form_name(int K, std::string_view FILENAME, bool NUMBERED_NAME, bool TEXT_OUTPUT) {
    std::string name;
    if (NUMBERED_NAME) {
        // One counter per field number 0..NPERT; the table grows with NPERT
        // and a negative field number counts as the base flow.
        const int top = std::max(parameters::NPERT, 0);
        // With a counter of 4 for the base flow and NPERT raised from 0 to 2, the table becomes 4,
        // 1, 1: existing counters are kept and new ones start at 1. It never shrinks.
        if (!FILE_SEQ_NUM_TECP.is_allocated() || FILE_SEQ_NUM_TECP.ubound(1) < top) {
            Array<int, 1> grown(core::Dim(0, top));
            grown.fill(1);
            if (FILE_SEQ_NUM_TECP.is_allocated())
                for (long k = 0; k <= FILE_SEQ_NUM_TECP.ubound(1); ++k) grown(k) = FILE_SEQ_NUM_TECP(k);
            FILE_SEQ_NUM_TECP = std::move(grown);
        }
        // A number already taken by a file in the folder is passed over.
        const int idx = std::max(K, 0);
        // Includes the text extension, so the search for a free number tests the very name that
        // will be written.
        auto name_of = [&](int k) {
            const std::string n = numbered_name(FILENAME, k);
            return TEXT_OUTPUT ? text_file_name(n) : n;
        };
        const int number = core::next_free_number(name_of, FILE_SEQ_NUM_TECP(idx));
        // With the counter at 3 and files 3 and 4 present, the name gets 5 and the counter moves
        // on to 6.
        FILE_SEQ_NUM_TECP(idx) = number + 1;
        return name_of(number);
    }
    name = core::trim(FILENAME);
    if (TEXT_OUTPUT) name = text_file_name(name);
    return name;
}

} // namespace

// Returns a handle for evaluation, or 0 after printing the reason. On success the caller owns the
// handle, and evaluate_user_function releases it.
int compile_user_function(std::string_view USRFN_STR) {
    std::string expanded(USRFN_STR);
    // Substitution may lengthen the text, so the limit applies to the expanded string, not to what
    // the user typed.
    if (!user_vars::SUBSTITUTE_USER_VARIABLES(expanded, user_vars::NUM_USRVARS, math_parser::FN_TEXT_LENGTH)) {
        core::out_line("     Error! The function \"" + core::trim(USRFN_STR) + "\" is longer than " +
                       std::to_string(math_parser::FN_TEXT_LENGTH - 1) +
                       " characters after insertion of user-defined variables. No Tecplot data file written.");
        return 0;
    }
    int handle = 0;
    std::string error;
    math_parser::S_CREATEFN(expanded, USRFN_VARLIST, handle, &error);
    core::out_line("       Parsed function \"" + expanded + "\" for plotting.");
    if (error != "OK") {
        // A handle is given back even after a failed compilation, as the caller sees just 0 and
        // could not release it.
        math_parser::S_DESTROYFN(handle);
        core::out_line("     Error! The function \"" + expanded + "\" does not compile. No Tecplot data file written.");
        return 0;
    }
    return handle;
}

// Reports on the evaluations made since the last CLEAR_NON_FINITE, so a caller has to clear the
// mark before its own loop.
bool user_function_finite() {
    if (!math_parser::NON_FINITE_SEEN()) return true;
    core::out_line("     Error! The function " + math_parser::NON_FINITE_REPORT() + ". No Tecplot data file written.");
    return false;
}

namespace {

// The requested plotting points per element side, checked before anything
// is sized from them: at most MAX_PLOT_POINTS_PER_SIDE, and NELEM x n^NDIM
// plotting points in all within a 32-bit count.
bool plotting_grid_fits(int n) {
    // Values below 2 pass without a size check.
    if (n < 2) return true;
    long long points = mesh::NELEM;
    bool fits = n <= MAX_PLOT_POINTS_PER_SIDE;
    // The builtin returns true on overflow, which ends the loop with fits false. For 1000 elements
    // in 3D, n = 100 gives 1,000,000,000 points and passes the total limit, while n = 200 would
    // give 8,000,000,000 and fail it.
    for (int d = 0; d < mesh::NDIM && fits; ++d) fits = !__builtin_mul_overflow(points, n, &points);
    if (fits && points <= INT32_MAX) return true;
    core::out_line("     Error! " + std::to_string(n) + " plotting points per element side is more than the " +
                   std::to_string(MAX_PLOT_POINTS_PER_SIDE) +
                   " (and 2147483647 points in all) a Tecplot file takes. No Tecplot file created.");
    return false;
}

} // namespace

// Runs in stages that depend on each other: switches, fields and sums, averages, resampling,
// merge, particle density, output. The early returns before the output stage leave without writing
// data.
void TEC_BIN(int K_IN, std::string_view FILENAME_IN, int NINTERP_REQ, bool NUMBERED_NAME,
             bool TEXT_OUTPUT, std::string_view USRFN_STR, const std::array<bool, 8>& TECP_VARS) {
    using mesh::NDIM;
    // Comes first so that a refused grid neither uses up a file number nor allocates anything.
    if (!plotting_grid_fits(NINTERP_REQ)) return;
    core::out_line("     Creating Tecplot data file:");
    Switches s;
    s.V = TECP_VARS;
    // A field number beyond the last perturbation falls back to the last: 5 with NPERT = 2 gives
    // 2, and with NPERT = 0 the base flow.
    s.K = std::min(K_IN, parameters::NPERT);
    std::string FILENAME = form_name(s.K, FILENAME_IN, NUMBERED_NAME, TEXT_OUTPUT);

    int handle = 0;
    // Compiled before the costly element work, so a bad expression ends the call early. Zero is
    // the failure value; without switch 6 the handle stays 0 and is not used.
    if (s.V[6] && (handle = compile_user_function(USRFN_STR)) == 0) return;

    s.pert = parameters::PERT_ACTIVE && s.K >= 1;
    if (s.pert) s.k = parameters::FLOQ_MODES(s.K);
    // The assignments from here on build on each other: pert is needed for IS3VECTORS, that for
    // ISPSI, and that for derived.
    s.IS3VECTORS = NDIM == 3 || parameters::WVEL_ACTIVE || s.pert;
    s.ISPSI = NDIM == 2 && !s.IS3VECTORS && s.V[7];
    s.derived = s.V[0] || s.V[2] || s.V[3] || s.V[4] || s.V[5] || s.V[6] || s.ISPSI;
    // Velocity and streamfunction need the nodal velocities but no derivatives, so they are in
    // derived and not here.
    s.derivs = s.V[2] || s.V[3] || s.V[4] || s.V[5] || s.V[6];
    s.grads = s.V[3] || s.V[6];
    s.strain = s.V[4] || s.V[6];
    s.sgrads = parameters::SCALAR_ACTIVE && s.V[3];

    int n = NINTERP_REQ, m = 1;
    // Takes n and m by reference, so the point counts below must use the values after this call
    // and not NINTERP_REQ.
    build_plotting_grid(n, m);

    Quantities q;
    select_fields(s, q);
    zero_accumulators(s, q);
    if (s.derived) element_pass(s, q);
    average_and_gather(s, q);
    // A non-finite value ends the call before the output file is opened.
    if (s.V[6] && !evaluate_user_function(s, q, handle)) return;
    if (s.ISPSI) {
        q.PSI_EL.allocate(mesh::NEL_NODES);
        COMPUTE_STREAMFUNCTION(q.U_EL.view(), q.V_EL.view(), q.PSI_EL.view());
    }

    // Plotting cells and points, then every quantity on the points.
    PlotCells cells;
    build_plot_cells(NDIM, mesh::NELEM, n, m, cells);
    // Points before merging, with those on element sides repeated in each neighbour. Ten elements
    // with n = 5 and m = 1 give 250, with m = 5 they give 1250.
    int NTEC_NODES = n * mesh::NELEM * n * m;
    std::vector<PlotVar> vars = plot_variables(s, q);
    for (PlotVar& v : vars) {
        // The density depends on the merged points, which do not exist yet, so its data stays
        // unallocated until mark_particles.
        if (v.name == "particles" && v.source == nullptr) continue;
        v.data.allocate(std::max(NTEC_NODES, 0));
        if (v.source == nullptr)
            v.data.fill(0.0f);
        else
            TEC_VEC_INTERP(v.source->view(), v.data.view(), n, m);
    }
    // Resampling is finished, so the interpolation data and all element vectors are released
    // before the merge takes memory of its own. The source pointers into q now refer to empty
    // vectors and must not be read.
    TEC_INTERPOLATION.deallocate();
    q = Quantities();

    // Shared points merged, cells renumbered, every array compacted.
    {
        PointMerge merge;
        // Z takes part in the comparison of points on a 3D mesh alone. On a 2D mesh a Z column, if
        // present, is all zeros and could not tell points apart.
        const View1<const float> Z = NDIM == 3 ? vars[2].data.view() : View1<const float>();
        merge_shared_points(NDIM, vars[0].data.view(), vars[1].data.view(), Z, cells, merge);
        cells.BNDRY_INTERP_NODES.deallocate();
        // Cells still refer to the old point numbers. INV_FILTERED_INDICES maps each to its merged
        // number, so corners of neighbouring elements that coincide end up as one point. This has
        // to go together with the compaction below, or cells and data would disagree.
        for (int j = 1; j <= cells.NFEELEM; ++j)
            for (long k = 1; k <= cells.NODECONNECTIVITY.extent(1); ++k)
                cells.NODECONNECTIVITY(k, j) = merge.INV_FILTERED_INDICES(cells.NODECONNECTIVITY(k, j));
        // Keeps the points listed in FILTERED_INDICES, in the same order for every variable. The
        // particle entry has no data yet and is passed over.
        for (PlotVar& v : vars)
            if (v.data.is_allocated())
                REALLOC_TEC_POINTER_REAL32(merge.NFILT_IND, v.data, merge.FILTERED_INDICES.view());
        // From here the count is that of the merged points, which the density, the header and the
        // data blocks all use.
        NTEC_NODES = merge.NFILT_IND;
    }
    if (ptcl_tracking_data::NUM_PTCLS >= 1) mark_particles(vars, NTEC_NODES, s.IS3VECTORS);

    if (!probe_open(FILENAME)) return;
    core::out_line("     Writing Tecplot flow field data to file \"" + FILENAME + "\"...");
    core::out_line(included_variables(s));

    // The title follows the number of velocity components and the zone type follows the mesh, so a
    // 2D mesh with a w velocity is titled 3D but written as quadrilaterals.
    const std::string title = s.IS3VECTORS ? "Tarno 3D flow field data" : "Tarno 2D flow field data";
    std::vector<std::string> names;
    for (const PlotVar& v : vars) names.push_back(v.name);
    const int zone = NDIM == 2 ? ZONE_FEQUADRILATERAL : ZONE_FEBRICK;
    int unit = 1;
    io::FIND_IO(unit);
    if (!core::unit_open_write(unit, FILENAME, !TEXT_OUTPUT)) {
        core::out_line("     Error! Error opening file \"" + FILENAME + "\". No Tecplot data file written.");
        return;
    }
    // Set before any output, so that the unit counts as partial while the blocks are being
    // written; close_written_file ends the sequence.
    core::unit_mark_partial(unit);
    if (TEXT_OUTPUT) {
        write_text_header(unit, title, names, zone, NTEC_NODES, cells.NFEELEM);
        // Blocks go out in the order of the names in the header. Each array is freed once written,
        // so memory falls as the file grows.
        for (PlotVar& v : vars) {
            WRITE_TEXT_DATA(unit, v.data.view(), NTEC_NODES);
            v.data.deallocate();
        }
        write_text_cells(unit, &cells.NODECONNECTIVITY, cells.NFEELEM);
    } else {
        std::FILE* f = core::unit_stream(unit);
        write_binary_header(f, title, names, zone, NTEC_NODES, cells.NFEELEM);
        for (PlotVar& v : vars) {
            write_binary_block(f, v.data.view(), NTEC_NODES);
            v.data.deallocate();
        }
        // Connectivity follows the last data block in the binary as in the text form, using the
        // renumbered cells.
        write_binary_cells(f, cells.NODECONNECTIVITY, cells.NFEELEM);
    }
    close_written_file(unit, FILENAME);
}

} // namespace tec_out
