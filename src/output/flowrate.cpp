/*
 * Integrates velocity or the scalar gradient, dotted with the boundary normal, over the tagged
 * sides or faces of each boundary, and hands one text line of results per call to
 * data_file::append. The four public routines share one path: find the elements that touch a
 * boundary, read the field at their nodes through the global numbering, sum with the WI weights
 * into a total per boundary, then format. Totals sit at index b - 1 for boundary b, and titles and
 * values are built in that same order, which keeps the columns aligned. The fields, mesh and
 * parameters are global state that is only read here, so they must be filled before a call. The
 * file is touched only after all integrals are done.
 */
#include "output/flowrate.hpp"

#include <cmath>
#include <span>
#include <vector>

#include "core/array.hpp"
#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/nml_vect.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/data_file.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_vect.hpp"

namespace flowrate {

namespace {

// 2 pi as the double nearest to it.
constexpr double TWO_PI = 6.283185307179586;

// Right-aligned in 25 characters, the width of one number field, so that it stands over the time
// column.
const std::string TIME_TITLE = "                        t";

using nml_vect::face_node;
using nml_vect::side_node;

// Out-of-plane factor and field line of quadrilateral runs: SEF_SPAN in
// Fourier runs, 2 pi when axisymmetric, else none (0 for the flow rates,
// whose planar sum takes no factor; 1 for the fluxes, whose sum multiplies
// by it).
double out_of_plane_factor(double planar) {
    // Fourier is tested first, so a run that is both Fourier and axisymmetric gets SEF_SPAN and
    // not 2 pi as well; the callers still multiply by the radius in that case.
    if (parameters::FOURIER_ACTIVE) return parameters::SEF_SPAN;
    return parameters::AXISYMMETRIC ? TWO_PI : planar;
}

// The element sides (faces) of element e tagged with boundary b.
template <int SIDES>
bool tagged_sides(int e, int b, bool (&on)[SIDES]) {
    // There is no early exit at the first match: callers read every entry of on after a true
    // result, so all SIDES flags must be set.
    bool any = false;
    for (int s = 1; s <= SIDES; ++s) {
        on[s - 1] = mesh::MSH_ELEMS(e).B(s) == b;
        any = any || on[s - 1];
    }
    return any;
}

std::string flow_rate_header() {
    std::string h = TIME_TITLE;
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b) h += boundary_title("                  bndry", b);
    return h + " ";
}

bool write_flow_rates(std::string_view FILENAME, const std::vector<double>& TOT_FLOWRATES) {
    std::string line = core::e_field(parameters::TIME);
    for (double q : TOT_FLOWRATES) line += core::e_field(q);
    const std::string lines[] = {line + " "};
    // The not_written text is more than a message: append identifies the writer by it when it
    // decides whether an output has been cut. Both flow rate routines therefore count as one
    // writer on a file, and the fluxes as another.
    return data_file::append(FILENAME, flow_rate_header(), lines,
                             {.what = "flow rates", .not_written = "Flow rates not written."});
}

// All signed fluxes come first, then all absolute ones. With two boundaries the columns are t,
// flux 01, flux 02, abs 01, abs 02; header and line must change together.
bool write_fluxes(std::string_view FILENAME, const std::vector<double>& TOT_FLUXES,
                  const std::vector<double>& TOT_ABS_FLUXES) {
    std::string header = TIME_TITLE;
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b) header += boundary_title("             flux_bndry", b);
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b) header += boundary_title("         abs_flux_bndry", b);
    std::string line = core::e_field(parameters::TIME);
    for (double f : TOT_FLUXES) line += core::e_field(f);
    for (double f : TOT_ABS_FLUXES) line += core::e_field(f);
    const std::string lines[] = {line};
    return data_file::append(FILENAME, header, lines,
                             {.what = "scalar fluxes", .not_written = "Scalar fluxes not written."});
}

// A negative count is clamped before the cast, which would otherwise turn it into an enormous
// vector size. With no boundaries the loops do not run and the line holds the time alone.
size_t boundary_count() { return static_cast<size_t>(std::max(parameters::NUM_BNDRYS, 0)); }

} // namespace

std::string boundary_title(std::string_view prefix, int bndry) {
    std::string t(prefix);
    // Each branch adds exactly two characters, so a 23-character prefix gives a 25-character
    // title: 7 gives "07", 42 gives "42". A negative number gets "**", as 100 does.
    if (bndry >= 0 && bndry < 10)
        t += "0" + std::to_string(bndry);
    else if (bndry >= 10 && bndry < 100)
        t += std::to_string(bndry);
    else
        t += "**";
    return t;
}

bool WRITE_FLOW_RATES_2D(std::string_view FILENAME) {
    const int n = parameters::N;
    const bool axi = parameters::AXISYMMETRIC;
    const bool fourier = parameters::FOURIER_ACTIVE;
    // A boundary without any tagged side keeps its 0.0 and still gets a column.
    std::vector<double> TOT_FLOWRATES(boundary_count(), 0.0);
    std::vector<double> UG, VG;
    if (fourier) {
        core::out_line("     Using SE/Fourier 3D velocity field for flow rate calculation.");
        const auto& uf = se_fourier_data::UF_G3;
        const auto& vf = se_fourier_data::VF_G3;
        UG.resize(static_cast<size_t>(mesh::NUMBER_U));
        VG.resize(static_cast<size_t>(mesh::NUMBER_V));
        // The second index counts modes from 1, so 1 selects mode 0. Both branches leave flat
        // copies indexed by the 1-based global number minus one, and the sums below need not know
        // the source.
        for (int i = 1; i <= mesh::NUMBER_U; ++i) UG[static_cast<size_t>(i - 1)] = uf(i, 1).real();
        for (int i = 1; i <= mesh::NUMBER_V; ++i) VG[static_cast<size_t>(i - 1)] = vf(i, 1).real();
    } else {
        core::out_line("     Using 2D velocity field for flow rate calculation.");
        UG.assign(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
        VG.assign(ti_vect::V_G3.begin(), ti_vect::V_G3.end());
    }
    // The planar 0.0 never enters a sum, because the planar branch below leaves SPAN out.
    const double SPAN = out_of_plane_factor(0.0);
    std::vector<int> NODE_NUMBERS(static_cast<size_t>(n));
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b) {
        double& total = TOT_FLOWRATES[static_cast<size_t>(b - 1)];
        for (int e = 1; e <= mesh::NELEM; ++e) {
            bool THIS_BNDRY[4];
            if (!tagged_sides(e, b, THIS_BNDRY)) continue;
            for (int s = 1; s <= 4; ++s) {
                if (!THIS_BNDRY[s - 1]) continue;
                double S = 0.0;
                for (int k = 1; k <= n; ++k) {
                    const int j = side_node(s, k);
                    // The normal carries the side's Jacobian, so the weights alone complete the
                    // integral. On a straight side of length 3 with u.n = 2, the Jacobian is 1.5
                    // and dot is 3 at each node; weights that sum to 2 give 6, which is 2 times 3.
                    const double dot = UG[static_cast<size_t>(mesh::GLOBAL_NUMBER_U(j, e) - 1)] * nml_vect::NX_2D(k, s, e) +
                                       VG[static_cast<size_t>(mesh::GLOBAL_NUMBER_V(j, e) - 1)] * nml_vect::NY_2D(k, s, e);
                    // This test must precede the Fourier one, since an axisymmetric Fourier run
                    // needs the radius besides SPAN. LOCAL_Y is numbered element by element: with
                    // 25 nodes per element, node 4 of element 3 is entry 54.
                    if (axi)
                        S += mesh::WI(k) * dot * SPAN * mesh::LOCAL_Y((e - 1) * mesh::NPEREL + j);
                    else if (fourier)
                        S += mesh::WI(k) * SPAN * dot;
                    else
                        S += mesh::WI(k) * dot;
                }
                total += S;
            }
        }
    }
    return write_flow_rates(FILENAME, TOT_FLOWRATES);
}

bool WRITE_FLOW_RATES_3D(std::string_view FILENAME) {
    const int n = parameters::N;
    const auto& U = ti_vect::U_G3;
    const auto& V = ti_vect::V_G3;
    const auto& W = ti_vect::W_G3;
    std::vector<double> TOT_FLOWRATES(boundary_count(), 0.0);
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b) {
        double& total = TOT_FLOWRATES[static_cast<size_t>(b - 1)];
        for (int e = 1; e <= mesh::NELEM; ++e) {
            bool THIS_BNDRY[6];
            if (!tagged_sides(e, b, THIS_BNDRY)) continue;
            for (int f = 1; f <= 6; ++f) {
                if (!THIS_BNDRY[f - 1]) continue;
                for (int I = 1; I <= n; ++I) {
                    double S = 0.0;
                    for (int a = 1; a <= n; ++a) {
                        // The node and its normal must use the same (a, I) order, or values would
                        // be paired with normals of other face nodes.
                        const int j = face_node(f, a, I);
                        const double dot = (U(mesh::GLOBAL_NUMBER_U(j, e)) * nml_vect::NX_3D(a, I, f, e) +
                                            V(mesh::GLOBAL_NUMBER_V(j, e)) * nml_vect::NY_3D(a, I, f, e)) +
                                           W(mesh::GLOBAL_NUMBER_W(j, e)) * nml_vect::NZ_3D(a, I, f, e);
                        S += mesh::WI(a) * dot;
                    }
                    // The inner sum carries WI(a) and this step WI(I), so each face node gets the
                    // product of both weights.
                    total += mesh::WI(I) * S;
                }
            }
        }
    }
    return write_flow_rates(FILENAME, TOT_FLOWRATES);
}

bool WRITE_SCALAR_FLUXES_2D(std::string_view FILENAME) {
    const int n = parameters::N;
    const int nperel = mesh::NPEREL;
    const bool axi = parameters::AXISYMMETRIC;
    std::vector<double> TOT_FLUXES(boundary_count(), 0.0), TOT_ABS_FLUXES(boundary_count(), 0.0);
    std::vector<double> SG(static_cast<size_t>(mesh::NUMBER_S));
    if (parameters::FOURIER_ACTIVE) {
        core::out_line("     Using SE/Fourier 3D scalar field for scalar flux calculation.");
        for (int i = 1; i <= mesh::NUMBER_S; ++i) SG[static_cast<size_t>(i - 1)] = se_fourier_data::SF_G3(i, 1).real();
    } else {
        core::out_line("     Using 2D scalar field for scalar flux calculation.");
        for (int i = 1; i <= mesh::NUMBER_S; ++i) SG[static_cast<size_t>(i - 1)] = ti_vect::S_G3(i);
    }
    // Here the planar value must be 1.0, because the sum below multiplies by SPAN in every kind of
    // run.
    const double SPAN = out_of_plane_factor(1.0);
    std::vector<double> v(static_cast<size_t>(nperel)), DSDX(v.size()), DSDY(v.size());
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b) {
        for (int e = 1; e <= mesh::NELEM; ++e) {
            bool THIS_BNDRY[4];
            if (!tagged_sides(e, b, THIS_BNDRY)) continue;
            // All nodes of the element are gathered, not just those on the side, since the
            // derivatives are taken over the whole element. An element that touches two boundaries
            // is differentiated again in the pass for each.
            for (int j = 1; j <= nperel; ++j) v[static_cast<size_t>(j - 1)] = SG[static_cast<size_t>(mesh::GLOBAL_NUMBER_S(j, e) - 1)];
            spatial_derivs::DDX_REAL(e, v, DSDX);
            spatial_derivs::DDY_REAL(e, v, DSDY);
            for (int s = 1; s <= 4; ++s) {
                if (!THIS_BNDRY[s - 1]) continue;
                double flux = 0.0, abs_flux = 0.0;
                for (int k = 1; k <= n; ++k) {
                    const int j = side_node(s, k);
                    const size_t jj = static_cast<size_t>(j - 1);
                    // The gradient comes from this element alone, without averaging with its
                    // neighbours, and no diffusivity is applied to it.
                    const double dot = DSDX[jj] * nml_vect::NX_2D(k, s, e) + DSDY[jj] * nml_vect::NY_2D(k, s, e);
                    if (axi) {
                        const double r = mesh::LOCAL_Y((e - 1) * nperel + j);
                        flux += mesh::WI(k) * dot * SPAN * r;
                        abs_flux += mesh::WI(k) * std::fabs(dot) * SPAN * r;
                    } else {
                        flux += (mesh::WI(k) * SPAN) * dot;
                        // The absolute value is taken before summing, so inflow and outflow do not
                        // cancel: two nodes with dot 3 and -3, weight 1 and SPAN 1 give flux 0 but
                        // abs_flux 6.
                        abs_flux += (mesh::WI(k) * SPAN) * std::fabs(dot);
                    }
                }
                TOT_FLUXES[static_cast<size_t>(b - 1)] += flux;
                TOT_ABS_FLUXES[static_cast<size_t>(b - 1)] += abs_flux;
            }
        }
    }
    return write_fluxes(FILENAME, TOT_FLUXES, TOT_ABS_FLUXES);
}

bool WRITE_SCALAR_FLUXES_3D(std::string_view FILENAME) {
    const int n = parameters::N;
    const int nperel = mesh::NPEREL;
    std::vector<double> TOT_FLUXES(boundary_count(), 0.0), TOT_ABS_FLUXES(boundary_count(), 0.0);
    // These buffers are reused: v is refilled in full and differentiated anew for each tagged
    // element, before any of its faces is read.
    std::vector<double> v(static_cast<size_t>(nperel)), DSDX(v.size()), DSDY(v.size()), DSDZ(v.size());
    for (int b = 1; b <= parameters::NUM_BNDRYS; ++b) {
        for (int e = 1; e <= mesh::NELEM; ++e) {
            bool THIS_BNDRY[6];
            if (!tagged_sides(e, b, THIS_BNDRY)) continue;
            for (int j = 1; j <= nperel; ++j) v[static_cast<size_t>(j - 1)] = ti_vect::S_G3(mesh::GLOBAL_NUMBER_S(j, e));
            spatial_derivs::DDX_REAL(e, v, DSDX);
            spatial_derivs::DDY_REAL(e, v, DSDY);
            spatial_derivs::DDZ(e, v, DSDZ);
            for (int f = 1; f <= 6; ++f) {
                if (!THIS_BNDRY[f - 1]) continue;
                for (int I = 1; I <= n; ++I) {
                    double S = 0.0, A = 0.0;
                    for (int a = 1; a <= n; ++a) {
                        // face_node counts from 1 while the derivative vectors start at 0, hence
                        // the shift.
                        const size_t m = static_cast<size_t>(face_node(f, a, I) - 1);
                        const double dot = DSDX[m] * nml_vect::NX_3D(a, I, f, e) + DSDY[m] * nml_vect::NY_3D(a, I, f, e) +
                                           DSDZ[m] * nml_vect::NZ_3D(a, I, f, e);
                        S += mesh::WI(a) * dot;
                        A += mesh::WI(a) * std::fabs(dot);
                    }
                    TOT_FLUXES[static_cast<size_t>(b - 1)] += mesh::WI(I) * S;
                    // A already holds absolute values, so the weighting by WI(I) is the same as
                    // for the signed sum.
                    TOT_ABS_FLUXES[static_cast<size_t>(b - 1)] += mesh::WI(I) * A;
                }
            }
        }
    }
    return write_fluxes(FILENAME, TOT_FLUXES, TOT_ABS_FLUXES);
}

} // namespace flowrate
