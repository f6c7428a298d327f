#include "output/forces.hpp"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/nml_vect.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/data_file.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_vect.hpp"

namespace forces {

namespace {

using Vec = std::vector<double>;

// Velocity, its first derivatives and the total pressure at the nodes of
// one element, by element-local node number (index 0 is node 1).  Sized
// once per call and refilled for every element with a tagged side or face.
struct ElementLoads {
    Vec u, v, w, p;
    Vec dudx, dudy, dudz, dvdx, dvdy, dvdz, dwdx, dwdy, dwdz;
    explicit ElementLoads(int ndim) {
        const size_t n = static_cast<size_t>(mesh::NPEREL);
        for (Vec* a : {&u, &v, &p, &dudx, &dudy, &dvdx, &dvdy}) a->assign(n, 0.0);
        if (ndim == 3)
            for (Vec* a : {&w, &dudz, &dvdz, &dwdx, &dwdy, &dwdz}) a->assign(n, 0.0);
    }
};

// Which sides (faces) of element e carry the tag; false when none does.
template <int COUNT>
bool tagged_sides(int e, int tag, std::array<bool, COUNT>& flags) {
    bool any = false;
    for (int k = 1; k <= COUNT; ++k) {
        flags[static_cast<size_t>(k - 1)] = mesh::MSH_ELEMS(e).B(k) == tag;
        any = any || flags[static_cast<size_t>(k - 1)];
    }
    return any;
}

// The stored fields that a quadrilateral run's loads come from: the newest
// u, v levels and p, or on spectral-element/Fourier runs the real part of
// their mode 0 (the spanwise mean).
double stored_2d(const core::Array<double, 1>& plain, const se_fourier_data::ModalArray& modal, bool fourier,
                 int dof) {
    return fourier ? modal(dof, 1).real() : plain(dof);
}

// Gathers u and v of element e, differentiates them and forms the total
// pressure (the stored pressure minus the imposed mean gradient term).
void evaluate_element_2d(int e, bool fourier, ElementLoads& el) {
    using namespace se_fourier_data;
    const int npe = mesh::NPEREL;
    for (int j = 1; j <= npe; ++j) {
        const size_t i = static_cast<size_t>(j - 1);
        el.u[i] = stored_2d(ti_vect::U_G3, UF_G3, fourier, mesh::GLOBAL_NUMBER_U(j, e));
        el.v[i] = stored_2d(ti_vect::V_G3, VF_G3, fourier, mesh::GLOBAL_NUMBER_V(j, e));
    }
    spatial_derivs::gradient_real(e, el.u, el.dudx, el.dudy);
    spatial_derivs::gradient_real(e, el.v, el.dvdx, el.dvdy);
    for (int j = 1; j <= npe; ++j) {
        const int g = mesh::GLOBAL_NUMBER(j, e);
        const double stored = stored_2d(ti_vect::P_G, PF_G, fourier, mesh::GLOBAL_NUMBER_P(j, e));
        el.p[static_cast<size_t>(j - 1)] = parameters::total_pressure(stored, mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g));
    }
}

// The force of the fluid at the nodes of side k of element e, per unit of
// the side's reference coordinate: the pressure part nx p, ny p and the
// viscous part -(tau.n), with the Jacobian-scaled normal (nx, ny).
struct SideTraction {
    Vec px, py, vx, vy;
    explicit SideTraction(int n)
        : px(static_cast<size_t>(n)), py(px.size()), vx(px.size()), vy(px.size()) {}
};

void side_traction(int e, int k, const ElementLoads& el, double eta, SideTraction& t) {
    for (int i = 1; i <= parameters::N; ++i) {
        const size_t s = static_cast<size_t>(i - 1);
        const size_t m = static_cast<size_t>(nml_vect::side_node(k, i) - 1);
        const double tau_xx = (eta * 2.0) * el.dudx[m];
        const double tau_yy = (eta * 2.0) * el.dvdy[m];
        const double tau_xy = eta * (el.dudy[m] + el.dvdx[m]);
        const double nx = nml_vect::NX_2D(i, k, e), ny = nml_vect::NY_2D(i, k, e);
        t.px[s] = nx * el.p[m];
        t.py[s] = ny * el.p[m];
        t.vx[s] = -(nx * tau_xx + ny * tau_xy);
        t.vy[s] = -(nx * tau_xy + ny * tau_yy);
    }
}

// Visits every side of the mesh tagged TAG with the loads of its element:
// visit(e, k, el).  Elements are differentiated once, before their sides.
template <class Visit>
void for_tagged_sides(int TAG, bool fourier, Visit visit) {
    ElementLoads el(2);
    std::array<bool, 4> tagged{};
    for (int e = 1; e <= mesh::NELEM; ++e) {
        if (!tagged_sides<4>(e, TAG, tagged)) continue;
        evaluate_element_2d(e, fourier, el);
        for (int k = 1; k <= 4; ++k)
            if (tagged[static_cast<size_t>(k - 1)]) visit(e, k, el);
    }
}

} // namespace

BoundaryForce boundary_force_2d(int TAG) {
    const bool fourier = parameters::FOURIER_ACTIVE;
    const bool axi = parameters::AXISYMMETRIC;
    // Axisymmetric runs integrate over the circumference: 2 pi r per node,
    // or r per radian where the span factor supplies the angle.
    const double turn = fourier ? 1.0 : 2.0 * core::PI;
    BoundaryForce f;
    SideTraction t(parameters::N);
    for_tagged_sides(TAG, fourier, [&](int e, int k, const ElementLoads& el) {
        const double eta = 1.0 / parameters::RKV;
        side_traction(e, k, el, eta, t);
        double vx = 0.0, vy = 0.0, px = 0.0, py = 0.0;
        for (int i = 1; i <= parameters::N; ++i) {
            const size_t s = static_cast<size_t>(i - 1);
            double w = mesh::WI(i);
            if (axi) w *= turn * mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(nml_vect::side_node(k, i), e));
            vx += w * t.vx[s];
            vy += w * t.vy[s];
            px += w * t.px[s];
            py += w * t.py[s];
        }
        f.viscous[0] += vx;
        f.pressure[0] += px;
        // The radial tractions of an axisymmetric flow cancel around the
        // axis: the force has no component across it, and the sum of the
        // radial tractions over the surface is no force.
        if (axi) return;
        f.viscous[1] += vy;
        f.pressure[1] += py;
    });
    if (fourier)
        for (int c = 0; c < 2; ++c) {
            f.viscous[static_cast<size_t>(c)] *= parameters::SEF_SPAN;
            f.pressure[static_cast<size_t>(c)] *= parameters::SEF_SPAN;
        }
    return f;
}

namespace {

// The moment about the axis of an axisymmetric run (x the axis, y the
// radius) of the force on the sides tagged TAG, over the whole
// circumference: the azimuthal traction -(n_x tau_x.theta + n_r tau_r.theta)
// with tau_x.theta = nu dw/dx and tau_r.theta = nu (dw/dr - w/r), times the
// lever arm r and the circumference 2 pi r.  Without the swirl component
// there is no azimuthal traction and the moment is 0; nodes on the axis
// have no lever arm.
double axial_moment(int TAG) {
    if (!parameters::WVEL_ACTIVE) return 0.0;
    const size_t npe = static_cast<size_t>(mesh::NPEREL);
    Vec w(npe), dwdx(npe), dwdr(npe);
    std::array<bool, 4> tagged{};
    const double eta = 1.0 / parameters::RKV;
    double moment = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        if (!tagged_sides<4>(e, TAG, tagged)) continue;
        for (int j = 1; j <= mesh::NPEREL; ++j)
            w[static_cast<size_t>(j - 1)] = ti_vect::W_G3(mesh::GLOBAL_NUMBER_W(j, e));
        spatial_derivs::gradient_real(e, w, dwdx, dwdr);
        for (int k = 1; k <= 4; ++k) {
            if (!tagged[static_cast<size_t>(k - 1)]) continue;
            double side = 0.0;
            for (int i = 1; i <= parameters::N; ++i) {
                const int m = nml_vect::side_node(k, i);
                const double r = mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(m, e));
                if (!(r > 0.0)) continue;
                const size_t s = static_cast<size_t>(m - 1);
                const double tau_xt = eta * dwdx[s], tau_rt = eta * (dwdr[s] - w[s] / r);
                const double dft = -(nml_vect::NX_2D(i, k, e) * tau_xt + nml_vect::NY_2D(i, k, e) * tau_rt);
                side += mesh::WI(i) * (r * r * dft);
            }
            moment += 2.0 * core::PI * side;
        }
    }
    return moment;
}

} // namespace

double boundary_moment_2d(int TAG, double X_CENTRE, double Y_CENTRE) {
    if (parameters::AXISYMMETRIC) return axial_moment(TAG);
    double moment = 0.0;
    SideTraction t(parameters::N);
    for_tagged_sides(TAG, false, [&](int e, int k, const ElementLoads& el) {
        side_traction(e, k, el, 1.0 / parameters::RKV, t);
        double side = 0.0;
        for (int i = 1; i <= parameters::N; ++i) {
            const size_t s = static_cast<size_t>(i - 1);
            const int g = mesh::GLOBAL_NUMBER(nml_vect::side_node(k, i), e);
            const double rx = mesh::GLOBAL_X(g) - X_CENTRE, ry = mesh::GLOBAL_Y(g) - Y_CENTRE;
            const double dfx = t.px[s] + t.vx[s], dfy = t.py[s] + t.vy[s];
            side += mesh::WI(i) * (rx * dfy - ry * dfx);
        }
        moment += side;
    });
    return moment;
}

BoundaryForce boundary_force_3d(int TAG) {
    const int n = parameters::N;
    const size_t nn = static_cast<size_t>(n) * static_cast<size_t>(n);
    ElementLoads el(3);
    std::array<bool, 6> tagged{};
    // Stresses at the face nodes, entry (a, b) at (a - 1) + n (b - 1).
    Vec txx(nn), tyy(nn), tzz(nn), txy(nn), txz(nn), tyz(nn);
    std::vector<int> node(nn);
    BoundaryForce f;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        if (!tagged_sides<6>(e, TAG, tagged)) continue;
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const size_t i = static_cast<size_t>(j - 1);
            el.u[i] = ti_vect::U_G3(mesh::GLOBAL_NUMBER_U(j, e));
            el.v[i] = ti_vect::V_G3(mesh::GLOBAL_NUMBER_V(j, e));
            el.w[i] = ti_vect::W_G3(mesh::GLOBAL_NUMBER_W(j, e));
            const int g = mesh::GLOBAL_NUMBER(j, e);
            el.p[i] = parameters::total_pressure(ti_vect::P_G(mesh::GLOBAL_NUMBER_P(j, e)), mesh::GLOBAL_X(g),
                                                 mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g));
        }
        spatial_derivs::gradient_real_3d(e, el.u, el.dudx, el.dudy, el.dudz);
        spatial_derivs::gradient_real_3d(e, el.v, el.dvdx, el.dvdy, el.dvdz);
        spatial_derivs::gradient_real_3d(e, el.w, el.dwdx, el.dwdy, el.dwdz);
        const double eta = 1.0 / parameters::RKV;
        for (int face = 1; face <= 6; ++face) {
            if (!tagged[static_cast<size_t>(face - 1)]) continue;
            for (int b = 1; b <= n; ++b)
                for (int a = 1; a <= n; ++a) node[static_cast<size_t>(a - 1 + n * (b - 1))] = nml_vect::face_node(face, a, b) - 1;
            for (size_t q = 0; q < nn; ++q) {
                const size_t m = static_cast<size_t>(node[q]);
                txx[q] = (eta * 2.0) * el.dudx[m];
                tyy[q] = (eta * 2.0) * el.dvdy[m];
                tzz[q] = (eta * 2.0) * el.dwdz[m];
                txy[q] = eta * (el.dudy[m] + el.dvdx[m]);
                txz[q] = eta * (el.dudz[m] + el.dwdx[m]);
                tyz[q] = eta * (el.dvdz[m] + el.dwdy[m]);
            }
            // Column b of face nodes: its sums over a, then weighted by WI(b).
            for (int b = 1; b <= n; ++b) {
                double sp[3] = {0.0, 0.0, 0.0}, sv[3] = {0.0, 0.0, 0.0};
                for (int a = 1; a <= n; ++a) {
                    const size_t q = static_cast<size_t>(a - 1 + n * (b - 1));
                    const double w = mesh::WI(a);
                    const double nx = nml_vect::NX_3D(a, b, face, e), ny = nml_vect::NY_3D(a, b, face, e),
                                 nz = nml_vect::NZ_3D(a, b, face, e);
                    const double p = el.p[static_cast<size_t>(node[q])];
                    sp[0] += (w * nx) * p;
                    sp[1] += (w * ny) * p;
                    sp[2] += (w * nz) * p;
                    sv[0] += w * (nx * txx[q] + (ny * txy[q] + nz * txz[q]));
                    sv[1] += w * (nx * txy[q] + (ny * tyy[q] + nz * tyz[q]));
                    sv[2] += w * (nx * txz[q] + (ny * tyz[q] + nz * tzz[q]));
                }
                for (int c = 0; c < 3; ++c) {
                    f.pressure[static_cast<size_t>(c)] += mesh::WI(b) * sp[c];
                    f.viscous[static_cast<size_t>(c)] -= mesh::WI(b) * sv[c];
                }
            }
        }
    }
    return f;
}

std::string forces_header(int NDIM) {
    static constexpr std::string_view titles[] = {"t",    "Fp_x",    "Fvisc_x",  "Ftotal_x", "Fp_y",
                                                  "Fvisc_y", "Ftotal_y", "Fp_z",  "Fvisc_z",  "Ftotal_z"};
    return data_file::header_line(std::span(titles).first(NDIM == 3 ? 10 : 7));
}

std::string forces_line(double T, const BoundaryForce& F, int NDIM) {
    std::string line = core::e_field(T);
    for (int c = 0; c < (NDIM == 3 ? 3 : 2); ++c) {
        const double p = F.pressure[static_cast<size_t>(c)], v = F.viscous[static_cast<size_t>(c)];
        line += core::e_field(p) + core::e_field(v) + core::e_field(v + p);
    }
    return line;
}

std::string moments_header() {
    static constexpr std::string_view titles[] = {"t", "M_z"};
    return data_file::header_line(titles);
}

namespace {

// Whether any side (face) of the mesh carries the tag; a warning line when
// none does (nothing is then written).
bool tag_on_mesh(int TAG, const char* what) {
    std::array<bool, 4> sides{};
    std::array<bool, 6> faces{};
    for (int e = 1; e <= mesh::NELEM; ++e)
        if (mesh::NDIM == 2 ? tagged_sides<4>(e, TAG, sides) : tagged_sides<6>(e, TAG, faces)) return true;
    core::out_line("     Warning: no boundary of the mesh carries tag " + std::to_string(TAG) + ". " + what +
                   " not written.");
    return false;
}

bool write_forces(std::string_view FILENAME, const BoundaryForce& f, int ndim) {
    const std::string line = forces_line(parameters::TIME, f, ndim);
    return data_file::append(FILENAME, forces_header(ndim), std::span(&line, 1),
                             {.what = "forces", .not_written = "Forces not written."});
}

} // namespace

bool FORCES_OUTPUT_2D(std::string_view FILENAME) {
    if (!tag_on_mesh(parameters::FORCES_BNDRY_ID, "Forces")) return false;
    return write_forces(FILENAME, boundary_force_2d(parameters::FORCES_BNDRY_ID), 2);
}

bool FORCES_OUTPUT_3D(std::string_view FILENAME) {
    if (!tag_on_mesh(parameters::FORCES_BNDRY_ID, "Forces")) return false;
    return write_forces(FILENAME, boundary_force_3d(parameters::FORCES_BNDRY_ID), 3);
}

bool MOMENT_OUTPUT_2D(std::string_view FILENAME, int BNDRY_NUM, double X_CENTRE, double Y_CENTRE) {
    if (!tag_on_mesh(BNDRY_NUM, "Moments")) return false;
    const double m = boundary_moment_2d(BNDRY_NUM, X_CENTRE, Y_CENTRE);
    const std::string line = core::e_field(parameters::TIME) + core::e_field(m);
    return data_file::append(FILENAME, moments_header(), std::span(&line, 1),
                             {.what = "moments", .not_written = "Moments not written."});
}

} // namespace forces
