/*
 * Computes the advection part of the momentum and scalar right-hand sides, with its minus sign
 * already applied. Each ADVECTION_RHS routine hands the assembly a list of fields to gather, a
 * list of rows to scatter to, and an element kernel that turns local nodal values into local
 * accelerations. The velocity kernels first pick one of three forms of the term from the run
 * parameters, while the scalar kernels use the convective form alone. The 2D velocity kernels read
 * the element gradients kept in ti_vect, so these must match the gathered velocity, either from
 * earlier or by asking for them in the same pass. The 3D and scalar kernels form their own
 * derivatives and do not touch those arrays. Scratch memory comes from one store per thread, which
 * the kernels reuse from element to element.
 */
#include "timeint/ti_advect.hpp"

#include <cstddef>
#include <initializer_list>
#include <vector>

#include "core/parameters.hpp"
#include "core/constants.hpp"
#include "core/node_loops.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/ti_advect_assembly.hpp"
#include "timeint/ti_vect.hpp"

namespace ti_advection {

namespace {

using spatial_derivs::DDX_REAL;
using spatial_derivs::DDY_REAL;

// Work arrays of the element terms: `count` arrays of NPEREL doubles, kept
// per thread and grown only when a larger element comes by.
class Work {
public:
    // All Work objects of a thread share this one store, so only one may be in use at a time: a
    // second would hand out the same memory, or move it by growing and leave the first with a
    // stale pointer. Contents are left over from earlier use, so an array must be written before
    // it is read. With 10 arrays of 27 nodes the store holds 270 doubles, and a later request for
    // 3 arrays reuses the first 81.
    Work(std::size_t count, int nperel) : n_(static_cast<std::size_t>(nperel)) {
        thread_local std::vector<double> store;
        if (store.size() < count * n_) store.resize(count * n_);
        base_ = store.data();
    }
    // Array k starts k * n_ doubles into the store. The index is not checked, so k must stay below
    // the count given to the constructor.
    std::span<double> operator[](std::size_t k) const { return {base_ + k * n_, n_}; }

private:
    std::size_t n_;
    double* base_ = nullptr;
};

// The three forms agree for a smooth divergence-free velocity and differ only once discretised:
// u.grad(u), the curl form with the gradient of the kinetic energy, and the mean of u.grad(u) and
// div(u u).
enum class Form { convective, rotational, skew };

// An axisymmetric run never gets the rotational form: a setting of 2 falls back to convective
// there. The kernels rely on this, since their rotational branches carry no 1/r terms. A setting
// other than 1 or 2 selects skew.
Form velocity_form() {
    const int form = parameters::ADVECTION_FORM;
    if (form == 1 || (form == 2 && parameters::AXISYMMETRIC)) return Form::convective;
    if (form == 2) return Form::rotational;
    return Form::skew;
}


// -0.5 * (((u phi_x + v phi_y) + dx) + dy) at n nodes.
TARNO_NODE_LOOP void skew_pair_nodes(int n, const double* __restrict u, const double* __restrict v,
                                     const double* __restrict phi_x, const double* __restrict phi_y,
                                     const double* __restrict dx, const double* __restrict dy, double* __restrict out) {
#pragma omp simd
    // The factor 0.5 averages the convective and divergence forms. With u = 1, v = 0, phi_x = 2
    // and d(phi u)/dx = 2 the result is -0.5 * (2 + 2) = -2, the same as -u phi_x. The output must
    // not overlap an input, because the pointers are declared __restrict.
    for (int j = 0; j < n; ++j) out[j] = -0.5 * (((u[j] * phi_x[j] + v[j] * phi_y[j]) + dx[j]) + dy[j]);
}

// The skew-symmetric bracket of one component phi at every node:
// -0.5 * (((u phi_x + v phi_y) + d(phi u)/dx) + d(phi v)/dy), the two
// derivatives of the products in one call.
void skew_component(int e, int n, std::span<const double> u, std::span<const double> v,
                    std::span<const double> phi, const core::Array<double, 1>& dphidx,
                    const core::Array<double, 1>& dphidy, long base, std::span<double> dx, std::span<double> dy,
                    std::span<double> out) {
    // Each entry lists two factors and the places for the d/dx and d/dy of their product. An empty
    // output span marks a derivative that is not wanted, so phi u is differentiated in x only and
    // phi v in y only.
    const spatial_derivs::PlanarField fields[2] = {{phi, u, dx, {}}, {phi, v, {}, dy}};
    spatial_derivs::derivatives_2d(e, fields);
    // The gradient of phi itself is not formed here; dphidx and dphidy must already hold it for
    // this element.
    skew_pair_nodes(n, u.data(), v.data(), &dphidx(base + 1), &dphidy(base + 1), dx.data(), dy.data(), out.data());
}

// The element arrays of a gradient of the newest level at element base.
std::span<double> element_slice(core::Array<double, 1>& a, long base, int n) {
    // The base is a zero-based offset while the arrays count from one, hence the + 1. For element
    // 3 with 9 nodes the base is 18 and the slice covers entries 19 to 27.
    return {&a(base + 1), static_cast<std::size_t>(n)};
}

// The skew-symmetric brackets of u and v (skew_component of each, the same
// bits): the product u v is the d/dy term of u and the d/dx term of v
// (v u = u v exactly), so one gradient of it serves both; work holds four
// arrays of n.  With `gradients` the element gradients of u and v of the
// newest level are formed too, in the same call as the products'
// derivatives; otherwise they are read.
void skew_pair(int e, int n, std::span<const double> u, std::span<const double> v, long base,
               const Work& work, std::span<double> nx, std::span<double> ny, bool gradients = false) {
    using namespace ti_vect;
    // Only arrays 0 to 3 are used, so a caller may pass a larger Work and keep arrays 4 and up for
    // itself.
    auto duu = work[0], duvx = work[1], duvy = work[2], dvv = work[3];
    const std::span<const double> none;
    const spatial_derivs::PlanarField fields[5] = {
        {u, u, duu, {}},
        {u, v, duvx, duvy},
        {v, v, {}, dvv},
        {u, none, element_slice(DUDX_EL3, base, n), element_slice(DUDY_EL3, base, n)},
        {v, none, element_slice(DVDX_EL3, base, n), element_slice(DVDY_EL3, base, n)}};
    // The two gradient entries stand last so that shortening the list to 3 drops them and leaves
    // the products alone. When they are included, this call has to come before the node loops
    // below, which read the same gradient arrays.
    spatial_derivs::derivatives_2d(e, std::span(fields, gradients ? 5 : 3));
    // The u bracket takes d(uu)/dx and d(uv)/dy; the v bracket below takes d(uv)/dx and d(vv)/dy.
    skew_pair_nodes(n, u.data(), v.data(), &DUDX_EL3(base + 1), &DUDY_EL3(base + 1), duu.data(), duvy.data(),
                    nx.data());
    skew_pair_nodes(n, u.data(), v.data(), &DVDX_EL3(base + 1), &DVDY_EL3(base + 1), duvx.data(), dvv.data(),
                    ny.data());
}

// The element gradients of the velocity components of the newest level
// (two or three components, u, v and w), in one call.
void velocity_gradients(int e, std::span<const double> u, std::span<const double> v, std::span<const double> w) {
    using namespace ti_vect;
    const int n = mesh::NPEREL;
    const long base = static_cast<long>(e - 1) * n;
    const std::span<const double> none;
    // With w empty the third entry gets empty outputs, so DWDX_EL3 and DWDY_EL3 are not indexed at
    // all, and the call below passes just the first two entries.
    const spatial_derivs::PlanarField fields[3] = {
        {u, none, element_slice(DUDX_EL3, base, n), element_slice(DUDY_EL3, base, n)},
        {v, none, element_slice(DVDX_EL3, base, n), element_slice(DVDY_EL3, base, n)},
        {w, none, w.empty() ? std::span<double>() : element_slice(DWDX_EL3, base, n),
         w.empty() ? std::span<double>() : element_slice(DWDY_EL3, base, n)}};
    spatial_derivs::derivatives_2d(e, std::span(fields, w.empty() ? 2 : 3));
}

// MAKE_LOCAL_ACCEL_VECT_2D; with `gradients` the element gradients of u and
// v are formed first (with the skew-symmetric form's own derivatives).
void local_accel_2d(int e, std::span<const double> U_LOCAL, std::span<const double> V_LOCAL,
                    std::span<double> NX_LOCAL, std::span<double> NY_LOCAL, bool gradients) {
    using namespace ti_vect;
    const int n = mesh::NPEREL;
    const long base = static_cast<long>(e - 1) * n;
    const auto& u = U_LOCAL;
    const auto& v = V_LOCAL;
    const Form form = velocity_form();
    // The skew form is left out because skew_pair forms these gradients together with its product
    // derivatives; calling this as well would do the work twice.
    if (gradients && form != Form::skew) velocity_gradients(e, u, v, {});

    switch (form) {
    case Form::convective:
        for (int j = 0; j < n; ++j) {
            const long i = base + j + 1;
            // No 1/r term is added in the axisymmetric case: without a w component, u.grad(u) has
            // the same expression in cylindrical as in plane coordinates.
            NX_LOCAL[j] = -(u[j] * DUDX_EL3(i) + v[j] * DUDY_EL3(i));
            NY_LOCAL[j] = -(u[j] * DVDX_EL3(i) + v[j] * DVDY_EL3(i));
        }
        return;
    case Form::rotational: {
        Work w(3, n);
        auto vel_sqr = w[0], cross = w[1], d = w[2];
        for (int j = 0; j < n; ++j) {
            const long i = base + j + 1;
            vel_sqr[j] = u[j] * u[j] + v[j] * v[j];
            // The single vorticity component of a planar flow, dv/dx - du/dy.
            cross[j] = DVDX_EL3(i) - DUDY_EL3(i);
        }
        DDX_REAL(e, vel_sqr, d);
        // This is the x part of u x curl(u) - grad(|u|^2 / 2). It must finish before the next
        // derivative call, which overwrites d; vel_sqr has to stay intact for both calls.
        for (int j = 0; j < n; ++j) NX_LOCAL[j] = v[j] * cross[j] - 0.5 * d[j];
        DDY_REAL(e, vel_sqr, d);
        for (int j = 0; j < n; ++j) NY_LOCAL[j] = -u[j] * cross[j] - 0.5 * d[j];
        return;
    }
    case Form::skew: {
        // The temporary Work lives until the call returns, which is as long as skew_pair needs it.
        skew_pair(e, n, u, v, base, Work(4, n), NX_LOCAL, NY_LOCAL, gradients);
        // In cylindrical coordinates, with y as the radius, the divergence of phi u gains phi v /
        // r. Half of it belongs to the skew average. With u = 2, v = 3 and r = 0.5, NX loses 0.5 *
        // 2 * 3 / 0.5 = 6 and NY loses 0.5 * 9 / 0.5 = 9.
        if (parameters::AXISYMMETRIC) {
            const double axis = mesh::AXIS_RADIUS;
            for (int j = 0; j < n; ++j) {
                const double r = mesh::LOCAL_Y(base + j + 1);
                // Nodes on the axis, or within its tolerance radius, skip the division by r and
                // keep the plane part of the term. The negated test also skips a radius that is
                // not a number.
                if (!(r > axis)) continue;
                NX_LOCAL[j] = NX_LOCAL[j] - (0.5 * u[j] * v[j]) / r;
                NY_LOCAL[j] = NY_LOCAL[j] - (0.5 * v[j] * v[j]) / r;
            }
        }
        return;
    }
    }
}

} // namespace

// Reads the velocity gradients of element e from ti_vect without forming them, so they must be
// current before the call.
void MAKE_LOCAL_ACCEL_VECT_2D(int e, std::span<const double> U_LOCAL,
                              std::span<const double> V_LOCAL, std::span<double> NX_LOCAL,
                              std::span<double> NY_LOCAL) {
    local_accel_2d(e, U_LOCAL, V_LOCAL, NX_LOCAL, NY_LOCAL, false);
}

// The planar kernel with a third velocity component: the fields vary in x and y only, so d/dz
// terms drop out, but w is carried along and, in axisymmetric runs, coupled to v through 1/r
// terms. There is no option to form gradients here; those of u, v and w must already be in
// ti_vect.
void MAKE_LOCAL_ACCEL_VECT_2D_W(int e, std::span<const double> U_LOCAL,
                                std::span<const double> V_LOCAL, std::span<const double> W_LOCAL,
                                std::span<double> NX_LOCAL, std::span<double> NY_LOCAL,
                                std::span<double> NZ_LOCAL) {
    using namespace ti_vect;
    const int n = mesh::NPEREL;
    const long base = static_cast<long>(e - 1) * n;
    const auto& u = U_LOCAL;
    const auto& v = V_LOCAL;
    const auto& w = W_LOCAL;
    const Form form = velocity_form();

    switch (form) {
    case Form::convective:
        for (int j = 0; j < n; ++j) {
            const long i = base + j + 1;
            NX_LOCAL[j] = -(u[j] * DUDX_EL3(i) + v[j] * DUDY_EL3(i));
            NY_LOCAL[j] = -(u[j] * DVDX_EL3(i) + v[j] * DVDY_EL3(i));
            NZ_LOCAL[j] = -(u[j] * DWDX_EL3(i) + v[j] * DWDY_EL3(i));
        }
        break;
    case Form::rotational: {
        Work wk(5, n);
        auto vel_sqr = wk[0], cx = wk[1], cy = wk[2], cz = wk[3], d = wk[4];
        for (int j = 0; j < n; ++j) {
            const long i = base + j + 1;
            vel_sqr[j] = (u[j] * u[j] + v[j] * v[j]) + w[j] * w[j];
            // The curl with every d/dz set to zero: cx = dw/dy - dv/dz keeps dw/dy, and cy = du/dz
            // - dw/dx keeps -dw/dx.
            cx[j] = DWDY_EL3(i);
            cy[j] = -DWDX_EL3(i);
            cz[j] = DVDX_EL3(i) - DUDY_EL3(i);
        }
        DDX_REAL(e, vel_sqr, d);
        for (int j = 0; j < n; ++j) NX_LOCAL[j] = v[j] * cz[j] - w[j] * cy[j] - 0.5 * d[j];
        DDY_REAL(e, vel_sqr, d);
        for (int j = 0; j < n; ++j) NY_LOCAL[j] = w[j] * cx[j] - u[j] * cz[j] - 0.5 * d[j];
        // There is no kinetic energy term in this component, because |u|^2 does not change along
        // z.
        for (int j = 0; j < n; ++j) NZ_LOCAL[j] = u[j] * cy[j] - v[j] * cx[j];
        return;
    }
    case Form::skew: {
        const Work wk(6, n);
        // skew_pair fills arrays 0 to 3 of wk; the w bracket takes 4 and 5, so one Work serves
        // both calls.
        skew_pair(e, n, u, v, base, wk, NX_LOCAL, NY_LOCAL);
        skew_component(e, n, u, v, w, DWDX_EL3, DWDY_EL3, base, wk[4], wk[5], NZ_LOCAL);
        break;
    }
    }

    // Only the convective and skew forms reach this point. The rotational branch has returned, and
    // it is not selected in axisymmetric runs anyway.
    if (!parameters::AXISYMMETRIC) return;
    const double axis = mesh::AXIS_RADIUS;
    for (int j = 0; j < n; ++j) {
        const double r = mesh::LOCAL_Y(base + j + 1);
        if (!(r > axis)) continue;
        if (form == Form::convective) {
            // The curvature terms of the swirl: w^2 / r pushes v outwards, and -v w / r changes w
            // as fluid moves radially. The u equation has none.
            NY_LOCAL[j] = NY_LOCAL[j] + (w[j] * w[j]) / r;
            NZ_LOCAL[j] = NZ_LOCAL[j] - (v[j] * w[j]) / r;
        } else {
            NX_LOCAL[j] = NX_LOCAL[j] - (0.5 * u[j] * v[j]) / r;
            // These are the means of the convective and divergence curvature terms. For v that is
            // the mean of w^2 / r and (w^2 - v^2) / r; for w the mean of -v w / r and -2 v w / r,
            // hence the factor 1.5. With v = 1, w = 2 and r = 0.5, NY gains 7 and NZ loses 6.
            NY_LOCAL[j] = NY_LOCAL[j] - 0.5 * (v[j] * v[j] - 2.0 * w[j] * w[j]) / r;
            NZ_LOCAL[j] = NZ_LOCAL[j] - 0.5 * (3.0 * v[j] * w[j]) / r;
        }
    }
}

namespace {

// The node loops of the hexahedral element term run on four-wide vectors
// where the processor has them (TARNO_NODE_LOOP).

// a = -a for the three components.
TARNO_NODE_LOOP void negate_nodes(int n, double* __restrict nx, double* __restrict ny, double* __restrict nz) {
#pragma omp simd
    for (int j = 0; j < n; ++j) {
        nx[j] = -nx[j];
        ny[j] = -ny[j];
        nz[j] = -nz[j];
    }
}

TARNO_NODE_LOOP void squared_speed_nodes(int n, const double* __restrict u, const double* __restrict v,
                                         const double* __restrict w, double* __restrict vel_sqr) {
#pragma omp simd
    for (int j = 0; j < n; ++j) vel_sqr[j] = (u[j] * u[j] + v[j] * v[j]) + w[j] * w[j];
}

// u x curl(u) - 0.5 grad(|u|^2) from the six off-diagonal gradient entries
// g = (du/dy, du/dz, dv/dx, dv/dz, dw/dx, dw/dy) and q = grad(|u|^2).
TARNO_NODE_LOOP void rotational_nodes(int n, const double* __restrict u, const double* __restrict v,
                                      const double* __restrict w, const double* const* g, const double* const* q,
                                      double* __restrict nx, double* __restrict ny, double* __restrict nz) {
    // The order of g and q is fixed by position and must match the pointer lists built in
    // MAKE_LOCAL_ACCEL_VECT_3D.
    const double* __restrict dudy = g[0];
    const double* __restrict dudz = g[1];
    const double* __restrict dvdx = g[2];
    const double* __restrict dvdz = g[3];
    const double* __restrict dwdx = g[4];
    const double* __restrict dwdy = g[5];
    const double* __restrict qx = q[0];
    const double* __restrict qy = q[1];
    const double* __restrict qz = q[2];
#pragma omp simd
    for (int j = 0; j < n; ++j) {
        // Check with solid rotation u = -y, v = x at the point (1, 0): cz = 1 - (-1) = 2, v = 1
        // and d(|u|^2)/dx = 2, so nx = 1 * 2 - 0.5 * 2 = 1, the same as -(u.grad)u.
        const double cx = dwdy[j] - dvdz[j];
        const double cy = dudz[j] - dwdx[j];
        const double cz = dvdx[j] - dudy[j];
        nx[j] = (v[j] * cz - w[j] * cy) - 0.5 * qx[j];
        ny[j] = (w[j] * cx - u[j] * cz) - 0.5 * qy[j];
        nz[j] = (u[j] * cy - v[j] * cx) - 0.5 * qz[j];
    }
}

// The products phi u, phi v and phi w.
TARNO_NODE_LOOP void product_nodes(int n, const double* __restrict phi, const double* __restrict u,
                                   const double* __restrict v, const double* __restrict w, double* __restrict pu,
                                   double* __restrict pv, double* __restrict pw) {
#pragma omp simd
    // phi may be the same array as u, v or w, as happens in the skew form. That is allowed despite
    // __restrict because none of them is written; the three outputs must be separate.
    for (int j = 0; j < n; ++j) {
        pu[j] = phi[j] * u[j];
        pv[j] = phi[j] * v[j];
        pw[j] = phi[j] * w[j];
    }
}

// -0.5 * ((((u.grad)phi + d(phi u)/dx) + d(phi v)/dy) + d(phi w)/dz), with
// the derivative of phi along u in out on entry and d = (d(phi u)/dx,
// d(phi v)/dy, d(phi w)/dz).
TARNO_NODE_LOOP void skew_nodes(int n, const double* const* d, double* __restrict out) {
    const double* __restrict dx = d[0];
    const double* __restrict dy = d[1];
    const double* __restrict dz = d[2];
#pragma omp simd
    // out is read and then overwritten, so a second call without refilling it would average an
    // already finished result.
    for (int j = 0; j < n; ++j) out[j] = -0.5 * (((out[j] + dx[j]) + dy[j]) + dz[j]);
}

} // namespace

// Works from the nodal values alone: every derivative is formed here from the element's metric, so
// no stored gradients are needed beforehand.
void MAKE_LOCAL_ACCEL_VECT_3D(int e, std::span<const double> U_LOCAL,
                              std::span<const double> V_LOCAL, std::span<const double> W_LOCAL,
                              std::span<double> NX_LOCAL, std::span<double> NY_LOCAL,
                              std::span<double> NZ_LOCAL) {
    using spatial_derivs::AdvectedField;
    using spatial_derivs::FieldDerivatives;
    const int n = mesh::NPEREL;
    const double* u = U_LOCAL.data();
    const double* v = V_LOCAL.data();
    const double* w = W_LOCAL.data();
    // The element's metric terms serve every derivative below.
    const spatial_derivs::HexMetric metric = spatial_derivs::hex_metric(e);
    // The span points into the braced list of the call, which lives until the end of that
    // statement. The derivatives must therefore be computed inside the call and the span not kept.
    auto derivatives = [&](std::initializer_list<FieldDerivatives> fields) {
        spatial_derivs::derivatives_3d(metric, std::span<const FieldDerivatives>(fields.begin(), fields.size()));
    };
    // (u.grad)u, v and w at once: the nine gradient entries are formed and
    // multiplied by the velocity node by node, never stored.
    auto along_velocity = [&] {
        // The results go straight into the output arrays, with a positive sign. Each form that
        // uses this has to apply the minus afterwards.
        const AdvectedField fields[3] = {{U_LOCAL, NX_LOCAL}, {V_LOCAL, NY_LOCAL}, {W_LOCAL, NZ_LOCAL}};
        spatial_derivs::advective_derivatives_3d(metric, U_LOCAL, V_LOCAL, W_LOCAL, fields);
    };
    // The off-diagonal gradient entries and the rotational arrays, or the
    // products of the skew-symmetric form and their derivatives.
    Work wk(10, n);
    const std::span<double> none;

    switch (velocity_form()) {
    case Form::convective:
        along_velocity();
        negate_nodes(n, NX_LOCAL.data(), NY_LOCAL.data(), NZ_LOCAL.data());
        return;
    case Form::rotational: {
        // Only the off-diagonal entries enter the vorticity.
        auto dudy = wk[0], dudz = wk[1], dvdx = wk[2], dvdz = wk[3], dwdx = wk[4], dwdy = wk[5];
        // An empty span in the d/dx, d/dy or d/dz place leaves that derivative out; here these are
        // du/dx, dv/dy and dw/dz.
        derivatives({{U_LOCAL, none, dudy, dudz}, {V_LOCAL, dvdx, none, dvdz}, {W_LOCAL, dwdx, dwdy, none}});
        auto vel_sqr = wk[6], qx = wk[7], qy = wk[8], qz = wk[9];
        squared_speed_nodes(n, u, v, w, vel_sqr.data());
        derivatives({{vel_sqr, qx, qy, qz}});
        const double* off[6] = {dudy.data(), dudz.data(), dvdx.data(), dvdz.data(), dwdx.data(), dwdy.data()};
        const double* q[3] = {qx.data(), qy.data(), qz.data()};
        rotational_nodes(n, u, v, w, off, q, NX_LOCAL.data(), NY_LOCAL.data(), NZ_LOCAL.data());
        return;
    }
    case Form::skew: {
        // (u.grad)phi into the outputs, then the divergence of phi u.
        along_velocity();
        auto pu = wk[0], pv = wk[1], pw = wk[2], dx = wk[3], dy = wk[4], dz = wk[5];
        const double* d[3] = {dx.data(), dy.data(), dz.data()};
        const std::span<double> outputs[3] = {NX_LOCAL, NY_LOCAL, NZ_LOCAL};
        const std::span<const double> phis[3] = {U_LOCAL, V_LOCAL, W_LOCAL};
        // The six scratch arrays are refilled for each component. The velocity inputs are needed
        // unchanged in all three rounds, so the outputs must not share memory with them.
        for (int c = 0; c < 3; ++c) {
            product_nodes(n, phis[c].data(), u, v, w, pu.data(), pv.data(), pw.data());
            // Only the three derivatives that make up the divergence of phi u are requested, one
            // from each product.
            derivatives({{pu, dx, none, none}, {pv, none, dy, none}, {pw, none, none, dz}});
            skew_nodes(n, d, outputs[c].data());
        }
        return;
    }
    }
}

void MAKE_LOC_ACCEL_VECT_2D_S(int e, std::span<const double> U_LOCAL,
                              std::span<const double> V_LOCAL, std::span<const double> S_LOCAL,
                              std::span<double> FS_LOCAL) {
    const int n = mesh::NPEREL;
    Work wk(2, n);
    auto dsdx = wk[0], dsdy = wk[1];
    spatial_derivs::gradient_real(e, S_LOCAL, dsdx, dsdy);
    // The convective form is used whatever the velocity form is, and it needs no 1/r term in
    // axisymmetric runs. Subtracting from 0.0 gives +0.0 where the product sum is +0.0; a plain
    // negation would give -0.0.
    for (int j = 0; j < n; ++j) FS_LOCAL[j] = 0.0 - (U_LOCAL[j] * dsdx[j] + V_LOCAL[j] * dsdy[j]);
}

void MAKE_LOC_ACCEL_VECT_3D_S(int e, std::span<const double> U_LOCAL,
                              std::span<const double> V_LOCAL, std::span<const double> W_LOCAL,
                              std::span<const double> S_LOCAL, std::span<double> FS_LOCAL) {
    const int n = mesh::NPEREL;
    Work wk(3, n);
    auto dsdx = wk[0], dsdy = wk[1], dsdz = wk[2];
    spatial_derivs::gradient_real_3d(e, S_LOCAL, dsdx, dsdy, dsdz);
    // Same form as the 2D scalar term, with the z contribution added last.
    for (int j = 0; j < n; ++j)
        FS_LOCAL[j] =
            0.0 - ((U_LOCAL[j] * dsdx[j] + V_LOCAL[j] * dsdy[j]) + W_LOCAL[j] * dsdz[j]);
}

// ---- assemblies ------------------------------------------------------------------

namespace {

using assembly::Gather;
using assembly::Scatter;

// The three-component assembly shared by the 2D runs with w and the
// hexahedral runs; only the element term differs.
template <class Kernel>
void assemble_uvw(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                  core::View1<const double> W_GLOBAL, core::View1<double> DU_GLOBAL,
                  core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL, Kernel kernel, bool own_rows = false) {
    // Each Scatter keeps one component's numbering, row count, INV_MG array and NBNDRY value
    // together. Rows 1 to nu, nv and nw are passed, so entries of the output views beyond them are
    // not part of the target.
    const int nu = mesh::NUMBER_U, nv = mesh::NUMBER_V, nw = mesh::NUMBER_W;
    assembly::assemble<3, 3>(
        {Gather{&mesh::GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&mesh::GLOBAL_NUMBER_V, V_GLOBAL},
         Gather{&mesh::GLOBAL_NUMBER_W, W_GLOBAL}},
        {Scatter{&mesh::GLOBAL_NUMBER_U, DU_GLOBAL.section(1, nu), &element::INV_MG_U, mesh::NBNDRY_U, own_rows},
         Scatter{&mesh::GLOBAL_NUMBER_V, DV_GLOBAL.section(1, nv), &element::INV_MG_V, mesh::NBNDRY_V, own_rows},
         Scatter{&mesh::GLOBAL_NUMBER_W, DW_GLOBAL.section(1, nw), &element::INV_MG_W, mesh::NBNDRY_W, own_rows}},
        parameters::PARALLEL_ELEMENT_LOOPS,
        [&](int e, const auto& in, const auto& out) { kernel(e, in[0], in[1], in[2], out[0], out[1], out[2]); });
}

} // namespace

// With WITH_GRADIENTS the ti_vect gradients of u and v are refreshed from the gathered values in
// the same element pass; without it they must already belong to U_GLOBAL and V_GLOBAL. THEN is
// handed on to the assembly.
void ADVECTION_RHS_2D(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                      core::View1<double> DU_GLOBAL, core::View1<double> DV_GLOBAL, EntryStep THEN,
                      bool WITH_GRADIENTS) {
    const int nu = mesh::NUMBER_U, nv = mesh::NUMBER_V;
    assembly::assemble<2, 2>(
        {Gather{&mesh::GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&mesh::GLOBAL_NUMBER_V, V_GLOBAL}},
        {Scatter{&mesh::GLOBAL_NUMBER_U, DU_GLOBAL.section(1, nu), &element::INV_MG_U, mesh::NBNDRY_U},
         Scatter{&mesh::GLOBAL_NUMBER_V, DV_GLOBAL.section(1, nv), &element::INV_MG_V, mesh::NBNDRY_V}},
        parameters::PARALLEL_ELEMENT_LOOPS,
        [WITH_GRADIENTS](int e, const auto& in, const auto& out) {
            local_accel_2d(e, in[0], in[1], out[0], out[1], WITH_GRADIENTS);
        },
        THEN);
}

void ADVECTION_RHS_2D_W(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                        core::View1<const double> W_GLOBAL, core::View1<double> DU_GLOBAL,
                        core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL, EntryStep THEN,
                        bool WITH_GRADIENTS) {
    const int nu = mesh::NUMBER_U, nv = mesh::NUMBER_V, nw = mesh::NUMBER_W;
    assembly::assemble<3, 3>(
        {Gather{&mesh::GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&mesh::GLOBAL_NUMBER_V, V_GLOBAL},
         Gather{&mesh::GLOBAL_NUMBER_W, W_GLOBAL}},
        {Scatter{&mesh::GLOBAL_NUMBER_U, DU_GLOBAL.section(1, nu), &element::INV_MG_U, mesh::NBNDRY_U},
         Scatter{&mesh::GLOBAL_NUMBER_V, DV_GLOBAL.section(1, nv), &element::INV_MG_V, mesh::NBNDRY_V},
         Scatter{&mesh::GLOBAL_NUMBER_W, DW_GLOBAL.section(1, nw), &element::INV_MG_W, mesh::NBNDRY_W}},
        parameters::PARALLEL_ELEMENT_LOOPS,
        [WITH_GRADIENTS](int e, const auto& in, const auto& out) {
            // The gradients are formed first because the kernel on the next line reads them in
            // whichever form is active, the skew form included.
            if (WITH_GRADIENTS) velocity_gradients(e, in[0], in[1], in[2]);
            MAKE_LOCAL_ACCEL_VECT_2D_W(e, in[0], in[1], in[2], out[0], out[1], out[2]);
        },
        THEN);
}

void ADVECTION_RHS_3D(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                      core::View1<const double> W_GLOBAL, core::View1<double> DU_GLOBAL,
                      core::View1<double> DV_GLOBAL, core::View1<double> DW_GLOBAL, bool OWN_ROWS) {
    // No gradient option is needed, since the hexahedral kernel does not read the ti_vect arrays.
    assemble_uvw(U_GLOBAL, V_GLOBAL, W_GLOBAL, DU_GLOBAL, DV_GLOBAL, DW_GLOBAL, MAKE_LOCAL_ACCEL_VECT_3D, OWN_ROWS);
}

void ADVECTION_RHS_2D_S(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                        core::View1<const double> S_GLOBAL, core::View1<double> DS_GLOBAL) {
    const int ns = mesh::NUMBER_S;
    // Three fields are gathered but one is scattered: the velocity only carries the scalar, so
    // in[2] is S and out[0] its rate. The element loop gets a fixed false where the velocity
    // assemblies pass PARALLEL_ELEMENT_LOOPS.
    assembly::assemble<3, 1>(
        {Gather{&mesh::GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&mesh::GLOBAL_NUMBER_V, V_GLOBAL},
         Gather{&mesh::GLOBAL_NUMBER_S, S_GLOBAL}},
        {Scatter{&mesh::GLOBAL_NUMBER_S, DS_GLOBAL.section(1, ns), &element::INV_MG_S}}, false,
        [](int e, const auto& in, const auto& out) {
            MAKE_LOC_ACCEL_VECT_2D_S(e, in[0], in[1], in[2], out[0]);
        });
}

void ADVECTION_RHS_3D_S(core::View1<const double> U_GLOBAL, core::View1<const double> V_GLOBAL,
                        core::View1<const double> W_GLOBAL, core::View1<const double> S_GLOBAL,
                        core::View1<double> DS_GLOBAL, bool OWN_ROWS) {
    const int ns = mesh::NUMBER_S;
    // The scalar is gathered last, so it is in[3] here but in[2] in the 2D routine. The -1 fills
    // the place where the velocity components pass their NBNDRY value, so that OWN_ROWS lands in
    // the position after it.
    assembly::assemble<4, 1>(
        {Gather{&mesh::GLOBAL_NUMBER_U, U_GLOBAL}, Gather{&mesh::GLOBAL_NUMBER_V, V_GLOBAL},
         Gather{&mesh::GLOBAL_NUMBER_W, W_GLOBAL}, Gather{&mesh::GLOBAL_NUMBER_S, S_GLOBAL}},
        {Scatter{&mesh::GLOBAL_NUMBER_S, DS_GLOBAL.section(1, ns), &element::INV_MG_S, -1, OWN_ROWS}}, false,
        [](int e, const auto& in, const auto& out) {
            MAKE_LOC_ACCEL_VECT_3D_S(e, in[0], in[1], in[2], in[3], out[0]);
        });
}

} // namespace ti_advection
