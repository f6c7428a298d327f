// The products of the Fourier advection term on the physical planes,
// -(u.grad)u and -(u.grad)s (SEF_VELOCITY_PRODUCTS, SEF_SCALAR_PRODUCTS and
// their axisymmetric forms), on complex planes and on real ones, and the
// return of the kept columns of their forward transforms to the modal
// results (SEF_RETURN_VELOCITY_MODES, SEF_RETURN_SCALAR_MODES).
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "operators/element.hpp"
#include "timeint/se_fourier_advect_internal.hpp"

namespace se_fourier {

namespace advection {

namespace {

// The planes one product loop reads and writes, T complex or double.  On
// real planes each product is written over the x derivative of its own
// variable (FU = DUDX ...): a dof's x derivative is read by the one node
// that then writes its product.
template <class T>
struct VelocityPlanes {
    // The velocities and the derivatives of one variable share that variable's numbering. These
    // pointers may name the same storage as the outputs below, so they carry no restrict
    // qualifier.
    const T *U, *V, *W, *DUDX, *DUDY, *DUDZ, *DVDX, *DVDY, *DVDZ, *DWDX, *DWDY, *DWDZ;
    T *FU, *FV, *FW;
};
// U, V and W keep their own numberings here, while the derivatives and FS are indexed by scalar
// dof.
template <class T>
struct ScalarPlanes {
    const T *U, *V, *W, *DSDX, *DSDY, *DSDZ;
    T* FS;
};

// Runs body(k, q, n) for k = 0 .. rows*nadv - 1, row n (from 0) of plane q,
// the iterations split statically over one team.
template <class Body>
void over_plane_rows(long rows, int nadv, Body body) {
    const long total = rows * nadv;
    // Without rows or planes there is nothing to visit, and returning here also keeps a zero row
    // count out of the divisions below.
    if (total < 1) return;
    const int team = core::team_for(total);

#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        static_block(total, omp_get_thread_num(), omp_get_num_threads(), first, last);
        // The starting plane and row are divided out once per thread and then only counted up.
        // With 5 rows, 3 planes and 4 threads, thread 2 takes k = 8 .. 11 and starts at plane 1,
        // row 3. A thread with an empty range computes a position too but never uses it.
        long q = first / rows;
        int n = static_cast<int>(first % rows);
        for (long k = first; k < last; ++k) {
            body(k, q, n);
            // A thread's range may cross planes: in that example k = 10 wraps to plane 2, row 0,
            // so k = q*rows + n holds at every call.
            if (++n == rows) {
                n = 0;
                ++q;
            }
        }
    }
}

// One iteration per geometry node n + 1 and plane; each dof is written from
// the one geometry node that its cross map names.
template <class T, bool AXI>
void velocity_products(const VelocityPlanes<T>& f, int nu, int nadv, int nv, int nw) {
    using enum Curvature;
    // The cross maps hold numbers from 1 while the arrays are indexed from 0, hence the - 1 on
    // each mapped value and the comparison with n + 1.
    const int* x2u = mesh::INDX_X_TO_U.data();
    const int* x2v = mesh::INDX_X_TO_V.data();
    const int* x2w = mesh::INDX_X_TO_W.data();
    const int* u2x = mesh::INDX_U_TO_X.data();
    const int* v2x = mesh::INDX_V_TO_X.data();
    const int* w2x = mesh::INDX_W_TO_X.data();
    const double* r_inv = element::ONE_ON_R_AND_ZERO_AXIS_X.data();
    // The loop runs over geometry nodes because one node gives the matching dofs of all three
    // numberings as well as its radius factor.
    over_plane_rows(mesh::NUMBER_X, nadv, [&](long, long q, int n) {
        const int du = x2u[n], dv = x2v[n], dw = x2w[n];
        // Each variable steps from plane to plane by its own dof count: with nu = 100, plane 2 and
        // du = 7, iu is 206. The long q keeps the product in long arithmetic.
        const long iu = q * nu + du - 1, iv = q * nv + dv - 1, iw = q * nw + dw - 1;
        const T u = f.U[iu], v = f.V[iv], w = f.W[iw];
        // The radius table is read in axisymmetric runs only; otherwise the factor is 1 and
        // advection_term ignores it.
        const double r = AXI ? r_inv[n] : 1.0;
        // Several geometry nodes may map to one dof, and only the node named by the reverse map
        // writes it. On real planes FU is DUDX, so a second visit would take the finished product
        // for a derivative, and nodes in different threads would write the same entry.
        if (u2x[du - 1] == n + 1)
            f.FU[iu] = advection_term<AXI, none>(u, v, w, f.DUDX[iu], f.DUDY[iu], f.DUDZ[iu], r);
        // The v equation takes the curvature term with minus w: for w = 2, dz = 5, r = 0.5 and no
        // in-plane part, the span is 2 * (5 - 2) * 0.5 = 3 and the result -3.
        if (v2x[dv - 1] == n + 1)
            f.FV[iv] = advection_term<AXI, minus_w>(u, v, w, f.DVDX[iv], f.DVDY[iv], f.DVDZ[iv], r);
        // The w equation adds v to its spanwise derivative instead. U, V and W are never
        // overwritten, so the three products may be formed in any order.
        if (w2x[dw - 1] == n + 1)
            f.FW[iw] = advection_term<AXI, plus_v>(u, v, w, f.DWDX[iw], f.DWDY[iw], f.DWDZ[iw], r);
    });
}

// One iteration per scalar dof n + 1 and plane.
template <class T, bool AXI>
void scalar_products(const ScalarPlanes<T>& f, int ns, int nadv, int nu, int nv, int nw) {
    const int* s2u = mesh::INDX_S_TO_U.data();
    const int* s2v = mesh::INDX_S_TO_V.data();
    const int* s2w = mesh::INDX_S_TO_W.data();
    const double* r_inv = element::ONE_ON_R_AND_ZERO_AXIS_S.data();
    // With ns rows per plane, k is itself the index of the scalar dof in its vectors. Each k is
    // visited once, so no test of the writing node is needed, even where FS lies over DSDX.
    over_plane_rows(ns, nadv, [&](long k, long q, int n) {
        const long iu = q * nu + s2u[n] - 1, iv = q * nv + s2v[n] - 1, iw = q * nw + s2w[n] - 1;
        f.FS[k] = advection_term<AXI, Curvature::none>(f.U[iu], f.V[iv], f.W[iw], f.DSDX[k], f.DSDY[k], f.DSDZ[k],
                                                       AXI ? r_inv[n] : 1.0);
    });
}

// The products on complex planes, from the vectors of the entry points.
template <bool AXI>
void complex_velocity_products(std::array<std::span<const cplx>, 12> in, std::array<std::span<cplx>, 3> out,
                               int nu, int nadv, int nv, int nw) {
    // The members are filled by position, so the order of the input list must be u, v, w, then the
    // x, y and z derivatives of each in turn.
    const VelocityPlanes<cplx> f = {in[0].data(),  in[1].data(),  in[2].data(),  in[3].data(),   in[4].data(),
                                    in[5].data(),  in[6].data(),  in[7].data(),  in[8].data(),   in[9].data(),
                                    in[10].data(), in[11].data(), out[0].data(), out[1].data(), out[2].data()};
    velocity_products<cplx, AXI>(f, nu, nadv, nv, nw);
}
template <bool AXI>
void complex_scalar_products(std::array<std::span<const cplx>, 6> in, std::span<cplx> FS_G, int ns, int nadv, int nu,
                             int nv, int nw) {
    const ScalarPlanes<cplx> f = {in[0].data(), in[1].data(), in[2].data(), in[3].data(),
                                  in[4].data(), in[5].data(), FS_G.data()};
    scalar_products<cplx, AXI>(f, ns, nadv, nu, nv, nw);
}

} // namespace

// The x derivative slots are passed twice, as inputs and as outputs. After the call they hold the
// products, which the forward transforms must take from there, and the x derivatives are gone.
template <bool AXI>
void real_velocity_products(const RealPlanes& r, int nu, int nadv, int nv, int nw) {
    const auto& a = r.at;
    const VelocityPlanes<double> f = {a[U_SLOT],    a[V_SLOT],    a[W_SLOT],    a[DUDX_SLOT], a[DUDY_SLOT],
                                      a[DUDZ_SLOT], a[DVDX_SLOT], a[DVDY_SLOT], a[DVDZ_SLOT], a[DWDX_SLOT],
                                      a[DWDY_SLOT], a[DWDZ_SLOT], a[DUDX_SLOT], a[DVDX_SLOT], a[DWDX_SLOT]};
    velocity_products<double, AXI>(f, nu, nadv, nv, nw);
}
// The header only declares the template, so both forms are instantiated here for callers in other
// source files to link against.
template void real_velocity_products<true>(const RealPlanes&, int, int, int, int);
template void real_velocity_products<false>(const RealPlanes&, int, int, int, int);

// This reads the velocity slots, which the velocity products leave intact, so the two may run in
// either order.
template <bool AXI>
void real_scalar_products(const RealPlanes& r, int ns, int nadv, int nu, int nv, int nw) {
    const auto& a = r.at;
    const ScalarPlanes<double> f = {a[U_SLOT],    a[V_SLOT],    a[W_SLOT], a[DSDX_SLOT],
                                    a[DSDY_SLOT], a[DSDZ_SLOT], a[DSDX_SLOT]};
    scalar_products<double, AXI>(f, ns, nadv, nu, nv, nw);
}
template void real_scalar_products<true>(const RealPlanes&, int, int, int, int, int);
template void real_scalar_products<false>(const RealPlanes&, int, int, int, int, int);

void return_modes(const ReturnField* fields, int nfields, bool scaled, double scale_by) {
    // Integer division: 32 planes keep 17 columns, and 33 planes also keep 17.
    const int columns = parameters::NPLANES / 2 + 1;
    if (columns < 1) return;
    long work = 0;
    // The fields may have different row counts, so the size of the team follows from their sum.
    for (int f = 0; f < nfields; ++f) work += fields[f].modes->extent(1);
    const int team = core::team_for(work * columns);
#pragma omp parallel for schedule(static) num_threads(team)
    // Threads divide the columns, and each handles its columns for all fields, so no two write the
    // same entries.
    for (int k = 1; k <= columns; ++k) {
        for (int f = 0; f < nfields; ++f) {
            const long rows = fields[f].modes->extent(1);
            // Planes and modes are both stored column after column with the row count of the modal
            // array as the distance, so the planes must have been laid out with that same count.
            // With 1000 rows, column 3 starts at entry 2000 in both.
            const cplx* from = fields[f].planes + (k - 1) * rows;
            cplx* to = fields[f].modes->data() + (k - 1) * rows;
            // Without scaling the values are copied bit for bit and scale_by is ignored.
            if (scaled)
                for (long i = 0; i < rows; ++i) to[i] = scale(from[i], scale_by);
            else
                std::copy(from, from + rows, to);
        }
    }
}

} // namespace advection

using namespace advection;

// The arguments arrive interleaved by equation; the list below puts them in the order that
// complex_velocity_products expects. The outputs are separate spans, so the derivatives survive
// unless the caller passes the same storage.
void SEF_VELOCITY_PRODUCTS_AXI(std::span<cplx> FU_G, std::span<const cplx> U_G, std::span<const cplx> DUDX_G,
                               std::span<const cplx> V_G, std::span<const cplx> DUDY_G,
                               std::span<const cplx> W_G, std::span<const cplx> DUDZ_G, std::span<cplx> FV_G,
                               std::span<const cplx> DVDX_G, std::span<const cplx> DVDY_G,
                               std::span<const cplx> DVDZ_G, std::span<cplx> FW_G,
                               std::span<const cplx> DWDX_G, std::span<const cplx> DWDY_G,
                               std::span<const cplx> DWDZ_G, int NUMBER_U, int NADV, int NUMBER_V,
                               int NUMBER_W) {
    complex_velocity_products<true>(
        {U_G, V_G, W_G, DUDX_G, DUDY_G, DUDZ_G, DVDX_G, DVDY_G, DVDZ_G, DWDX_G, DWDY_G, DWDZ_G}, {FU_G, FV_G, FW_G},
        NUMBER_U, NADV, NUMBER_V, NUMBER_W);
}

// Same argument order as the axisymmetric form, but without the 1/r factor and the curvature
// terms.
void SEF_VELOCITY_PRODUCTS(std::span<cplx> FU_G, std::span<const cplx> U_G, std::span<const cplx> DUDX_G,
                           std::span<const cplx> V_G, std::span<const cplx> DUDY_G, std::span<const cplx> W_G,
                           std::span<const cplx> DUDZ_G, std::span<cplx> FV_G, std::span<const cplx> DVDX_G,
                           std::span<const cplx> DVDY_G, std::span<const cplx> DVDZ_G, std::span<cplx> FW_G,
                           std::span<const cplx> DWDX_G, std::span<const cplx> DWDY_G,
                           std::span<const cplx> DWDZ_G, int NUMBER_U, int NADV, int NUMBER_V, int NUMBER_W) {
    complex_velocity_products<false>(
        {U_G, V_G, W_G, DUDX_G, DUDY_G, DUDZ_G, DVDX_G, DVDY_G, DVDZ_G, DWDX_G, DWDY_G, DWDZ_G}, {FU_G, FV_G, FW_G},
        NUMBER_U, NADV, NUMBER_V, NUMBER_W);
}

// The spanwise term is multiplied by the factor of the scalar dof, not of a geometry node, and has
// no curvature part.
void SEF_SCALAR_PRODUCTS_AXI(std::span<cplx> FS_G, std::span<const cplx> U_G, std::span<const cplx> DSDX_G,
                             std::span<const cplx> V_G, std::span<const cplx> DSDY_G, std::span<const cplx> W_G,
                             std::span<const cplx> DSDZ_G, int NUMBER_S, int NADV, int NUMBER_U, int NUMBER_V,
                             int NUMBER_W) {
    complex_scalar_products<true>({U_G, V_G, W_G, DSDX_G, DSDY_G, DSDZ_G}, FS_G, NUMBER_S, NADV, NUMBER_U, NUMBER_V,
                                  NUMBER_W);
}

void SEF_SCALAR_PRODUCTS(std::span<cplx> FS_G, std::span<const cplx> U_G, std::span<const cplx> DSDX_G,
                         std::span<const cplx> V_G, std::span<const cplx> DSDY_G, std::span<const cplx> W_G,
                         std::span<const cplx> DSDZ_G, int NUMBER_S, int NADV, int NUMBER_U, int NUMBER_V,
                         int NUMBER_W) {
    complex_scalar_products<false>({U_G, V_G, W_G, DSDX_G, DSDY_G, DSDZ_G}, FS_G, NUMBER_S, NADV, NUMBER_U,
                                   NUMBER_V, NUMBER_W);
}

// ---- return to modes ----------------------------------------------------------------------------------

void SEF_RETURN_VELOCITY_MODES(std::span<const cplx> FU_G, std::span<const cplx> FV_G,
                               std::span<const cplx> FW_G, ModalArray& FU_G_IN, ModalArray& FV_G_IN,
                               ModalArray& FW_G_IN) {
    // Each result takes its row count from its own modal array, so the three numberings may differ
    // in size.
    const ReturnField fields[3] = {{FU_G.data(), &FU_G_IN}, {FV_G.data(), &FV_G_IN}, {FW_G.data(), &FW_G_IN}};
    // The default arguments apply no factor, so the planes must already carry the forward scale.
    return_modes(fields, 3);
}

void SEF_RETURN_SCALAR_MODES(std::span<const cplx> FS_G, ModalArray& FS_G_IN) {
    const ReturnField field = {FS_G.data(), &FS_G_IN};
    return_modes(&field, 1);
}

} // namespace se_fourier
