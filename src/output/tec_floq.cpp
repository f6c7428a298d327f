// The 3D view of one perturbation field on the base flow: the 2D mesh
// repeated on equally spaced planes across one spanwise (planar) or
// azimuthal (axisymmetric) wavelength, base flow plus the scaled mode on
// every plane, its vorticity, one brick zone in a Tecplot file.
//
// A perturbation field is u_hat(x, y) exp(+i beta z); plane p carries
// Re[u_hat exp(i phi)] at the phase phi = beta z of the pass that fills it.
// Pass I takes the phase of plane I and fills plane I + 1, and plane 1
// repeats the last plane: a translation by one plane of the periodic mode.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/tec_fourier_internal.hpp"
#include "output/tec_out.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_vect.hpp"

namespace tec_out {

core::Array<int, 1> FILE_SEQ_NUM_TEC_FLOQ;

namespace {

using Vec = core::Array<double, 1>;
using FVec = core::Array<float, 1>;

constexpr double TWO_PI = 6.283185307179586;
constexpr const char* TITLE_STR = "Tarno 3D Floquet mode reconstruction";
constexpr int NAME_ATTEMPTS = 5;
constexpr std::int64_t INT32_TOP = std::numeric_limits<std::int32_t>::max();

// The reconstruction: grid, bricks and the nine output vectors.
struct Reconstruction {
    int NPLANES = 0;     // plane intervals per wavelength
    int NTEC_NODES = 0;
    int NFEELEM = 0;
    core::Array<int, 2> NODECONNECTIVITY;
    FVec TEC_X, TEC_Y, TEC_Z, TEC_U, TEC_V, TEC_W, TEC_VORT_X, TEC_VORT_Y, TEC_VORT_Z;
};

// The scaled mode and the base w, once per call.
struct Mode {
    Vec W_G, U_R, U_I, V_R, V_I, W_R, W_I;
};

// Counts checked in 64 bits before anything is sized from them: points and
// bricks within a 32-bit count, the output within the machine's memory.
bool counts_fit(int NUM_FLOQ_PLANES) {
    const std::int64_t NX = mesh::NUMBER_X, n1 = std::max(parameters::N - 1, 0);
    const std::int64_t nodes = (std::int64_t{NUM_FLOQ_PLANES} + 1) * NX;
    const std::int64_t bricks = n1 * n1 * std::max(mesh::NELEM, 0) * std::int64_t{NUM_FLOQ_PLANES};
    if (nodes > INT32_TOP || bricks > INT32_TOP) {
        core::out_line("     Error! " + std::to_string(NUM_FLOQ_PLANES) +
                       " planes per wavelength give more points or bricks than a Tecplot file holds."
                       " No file written.");
        return false;
    }
    const std::int64_t bytes = nodes * 4 * 9 + bricks * 32;
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    if (pages > 0 && page > 0 && bytes > static_cast<std::int64_t>(pages) * page) {
        core::out_line("     Error! " + std::to_string(NUM_FLOQ_PLANES) +
                       " planes per wavelength need more memory than this machine has. No file written.");
        return false;
    }
    return true;
}

// The working name: numbered per field (the counter table grows with NPERT),
// then the text ending.
std::string form_name(std::string_view FILENAME_IN, int MODE_INDEX, bool SEQ_NUMBERING, bool TEXT_OUTPUT) {
    std::string name;
    if (SEQ_NUMBERING) {
        const int top = std::max(parameters::NPERT, MODE_INDEX);
        if (!FILE_SEQ_NUM_TEC_FLOQ.is_allocated() || FILE_SEQ_NUM_TEC_FLOQ.ubound(1) < top) {
            core::Array<int, 1> grown(core::Dim(0, top));
            grown.fill(1);
            if (FILE_SEQ_NUM_TEC_FLOQ.is_allocated())
                for (long k = 0; k <= FILE_SEQ_NUM_TEC_FLOQ.ubound(1); ++k) grown(k) = FILE_SEQ_NUM_TEC_FLOQ(k);
            FILE_SEQ_NUM_TEC_FLOQ = std::move(grown);
        }
        name = numbered_name(FILENAME_IN, FILE_SEQ_NUM_TEC_FLOQ(MODE_INDEX));
        ++FILE_SEQ_NUM_TEC_FLOQ(MODE_INDEX);
    } else {
        name = core::trim(FILENAME_IN);
    }
    return TEXT_OUTPUT ? text_file_name(name) : name;
}

// Planes 1..n+1: coordinates; the planes stack along z, or turn about the
// x axis in axisymmetric runs.
void coordinates(double LAMBDA, Reconstruction& rec) {
    const int NX = mesh::NUMBER_X;
    for (int p = 1; p <= rec.NPLANES + 1; ++p) {
        const double Z_SHIFT = p == 1 ? 0.0 : (static_cast<double>(p - 1) * LAMBDA) / rec.NPLANES;
        const double COS_VAL = std::cos(Z_SHIFT), SIN_VAL = std::sin(Z_SHIFT);
        const long off = static_cast<long>(p - 1) * NX;
        for (int g = 1; g <= NX; ++g) {
            const double x = mesh::GLOBAL_X(g), y = mesh::GLOBAL_Y(g);
            rec.TEC_X(off + g) = static_cast<float>(x);
            if (p == 1) {
                rec.TEC_Y(off + g) = static_cast<float>(y);
                rec.TEC_Z(off + g) = 0.0f;
            } else if (parameters::AXISYMMETRIC) {
                rec.TEC_Y(off + g) = static_cast<float>(y * COS_VAL);
                rec.TEC_Z(off + g) = static_cast<float>(y * SIN_VAL);
            } else {
                rec.TEC_Y(off + g) = static_cast<float>(y);
                rec.TEC_Z(off + g) = static_cast<float>(Z_SHIFT);
            }
        }
    }
}

// Column k of a perturbation part times f, or zeros when the part has no
// rows (the complementary parts of a run without WVEL).
void scaled_column(const core::Array<double, 2>& part, int k, double f, int n, Vec& out) {
    out.allocate(std::max(n, 0));
    out.fill(0.0);
    if (!part.is_allocated() || part.extent(1) < n || part.extent(2) < k) return;
    for (int i = 1; i <= n; ++i) out(i) = f * part(i, k);
}

void mode_components(int k, double f, Mode& m) {
    const int NU = mesh::NUMBER_U, NV = mesh::NUMBER_V, NW = mesh::NUMBER_W;
    m.W_G.allocate(std::max(NW, 0));
    m.W_G.fill(0.0);
    if (parameters::WVEL_ACTIVE && ti_vect::W_G3.size() >= NW)
        for (int i = 1; i <= NW; ++i) m.W_G(i) = ti_vect::W_G3(i);
    const bool full = parameters::WVEL_ACTIVE;
    scaled_column(floquet::UP_G3, k, f, NU, m.U_R);
    scaled_column(floquet::UP_IMAG_G3, k, full ? f : 0.0, full ? NU : 0, m.U_I);
    scaled_column(floquet::VP_G3, k, f, NV, m.V_R);
    scaled_column(floquet::VP_IMAG_G3, k, full ? f : 0.0, full ? NV : 0, m.V_I);
    scaled_column(floquet::WP_G3, k, full ? f : 0.0, full ? NW : 0, m.W_R);
    scaled_column(floquet::WP_IMAG_G3, k, f, NW, m.W_I);
    // Parts without rows become zero vectors of full length.
    auto pad = [](Vec& v, int n) {
        if (v.size() < n) {
            v.allocate(std::max(n, 0));
            v.fill(0.0);
        }
    };
    pad(m.U_I, NU);
    pad(m.V_I, NV);
    pad(m.W_R, NW);
}

// The plane passes: pass I (phase of plane I) fills plane I + 1; then plane
// 1 takes the last plane's values.
void plane_passes(double BETA, double LAMBDA, bool CYLINDRICAL_COMPONENTS, const Mode& m, Reconstruction& rec) {
    using spatial_derivs::DDX_REAL;
    using spatial_derivs::DDY_REAL;
    const int n = rec.NPLANES, NPEREL = mesh::NPEREL, NX = mesh::NUMBER_X;
    const bool axi = parameters::AXISYMMETRIC;
    const bool rotate = axi && !CYLINDRICAL_COMPONENTS;

    // Phase of plane i, and the azimuth of plane i for the Cartesian turn.
    Vec SINZ(n + 1), COSZ(n + 1), SIN_AZ(n + 1), COS_AZ(n + 1);
    for (int i = 1; i <= n + 1; ++i) {
        const double theta = (static_cast<double>(i - 1) * TWO_PI) / n;
        SINZ(i) = std::sin(theta);
        COSZ(i) = std::cos(theta);
        const double az = (static_cast<double>(i - 1) * LAMBDA) / n;
        SIN_AZ(i) = std::sin(az);
        COS_AZ(i) = std::cos(az);
    }

    Vec GLOBAL_U(mesh::NUMBER_U), GLOBAL_V(mesh::NUMBER_V), GLOBAL_W(mesh::NUMBER_W);
    Vec GLOBAL_VORT_X(NX), GLOBAL_VORT_Y(NX), GLOBAL_VORT_Z(NX);
    std::vector<double> U_LOC(NPEREL), V_LOC(NPEREL), W_LOC(NPEREL), DUDY(NPEREL), DUDZ(NPEREL),
        DVDX(NPEREL), DVDZ(NPEREL), DWDX(NPEREL), DWDY(NPEREL), NUM(NPEREL), D1(NPEREL), D2(NPEREL),
        VX(NPEREL), VY(NPEREL), VZ(NPEREL);
    auto sp = [](const std::vector<double>& v) { return std::span<const double>(v.data(), v.size()); };
    auto out = [](std::vector<double>& v) { return std::span<double>(v.data(), v.size()); };
    const auto& WE = element::WE;

    for (int I = 1; I <= n; ++I) {
        GLOBAL_VORT_Z.fill(0.0);
        GLOBAL_VORT_X.fill(0.0);
        GLOBAL_VORT_Y.fill(0.0);
        GLOBAL_U.fill(0.0);
        GLOBAL_V.fill(0.0);
        GLOBAL_W.fill(0.0);
        const double c = COSZ(I), s = SINZ(I);
        for (int E = 1; E <= mesh::NELEM; ++E) {
            const long base = static_cast<long>(E - 1) * NPEREL;
            // Element-node velocity: base flow plus Re[mode exp(i phi)].
            for (int j = 1; j <= NPEREL; ++j) {
                const int a = mesh::GLOBAL_NUMBER_U(j, E), b = mesh::GLOBAL_NUMBER_V(j, E),
                          d = mesh::GLOBAL_NUMBER_W(j, E);
                U_LOC[j - 1] = (ti_vect::U_G3(a) + m.U_R(a) * c) - m.U_I(a) * s;
                V_LOC[j - 1] = (ti_vect::V_G3(b) + m.V_R(b) * c) - m.V_I(b) * s;
                W_LOC[j - 1] = (m.W_G(d) + m.W_R(d) * c) - m.W_I(d) * s;
                DUDZ[j - 1] = -BETA * (m.U_R(a) * s + m.U_I(a) * c);
                DVDZ[j - 1] = -BETA * (m.V_R(b) * s + m.V_I(b) * c);
            }
            // Mass-weighted velocity sums, turned into Cartesian components
            // by the azimuth of the plane filled.
            const double ca = COS_AZ(I + 1), sa = SIN_AZ(I + 1);
            for (int j = 1; j <= NPEREL; ++j) {
                const double w = WE(base + j);
                GLOBAL_U(mesh::GLOBAL_NUMBER_U(j, E)) += w * U_LOC[j - 1];
                if (rotate) {
                    GLOBAL_V(mesh::GLOBAL_NUMBER_V(j, E)) += w * (V_LOC[j - 1] * ca - W_LOC[j - 1] * sa);
                    GLOBAL_W(mesh::GLOBAL_NUMBER_W(j, E)) += w * (V_LOC[j - 1] * sa + W_LOC[j - 1] * ca);
                } else {
                    GLOBAL_V(mesh::GLOBAL_NUMBER_V(j, E)) += w * V_LOC[j - 1];
                    GLOBAL_W(mesh::GLOBAL_NUMBER_W(j, E)) += w * W_LOC[j - 1];
                }
            }
            // In-plane gradients and the weighted element vorticity.
            DDY_REAL(E, sp(U_LOC), out(DUDY));
            DDX_REAL(E, sp(V_LOC), out(DVDX));
            DDX_REAL(E, sp(W_LOC), out(DWDX));
            DDY_REAL(E, sp(W_LOC), out(DWDY));
            if (!axi) {
                for (int j = 0; j < NPEREL; ++j) {
                    const double w = WE(base + j + 1);
                    VX[j] = w * (DWDY[j] - DVDZ[j]);
                    VY[j] = w * (DUDZ[j] - DWDX[j]);
                    VZ[j] = w * (DVDX[j] - DUDY[j]);
                }
            } else {
                // Off the axis the cylindrical curl; on it the limits of the
                // two 1/r terms, the radial derivatives of their numerators.
                bool any_axis = false;
                for (int j = 0; j < NPEREL; ++j) {
                    const double r = mesh::LOCAL_Y(base + j + 1);
                    NUM[j] = r * DWDY[j] + W_LOC[j] - DVDZ[j];
                    any_axis = any_axis || !(r > mesh::AXIS_RADIUS);
                }
                if (any_axis) {
                    DDY_REAL(E, sp(NUM), out(D1));
                    DDY_REAL(E, sp(DUDZ), out(D2));
                }
                for (int j = 0; j < NPEREL; ++j) {
                    const double w = WE(base + j + 1), r = mesh::LOCAL_Y(base + j + 1);
                    if (r > mesh::AXIS_RADIUS) {
                        VX[j] = w * NUM[j] / r;
                        VY[j] = w * (DUDZ[j] / r - DWDX[j]);
                    } else {
                        VX[j] = w * D1[j];
                        VY[j] = w * (D2[j] - DWDX[j]);
                    }
                    VZ[j] = w * (DVDX[j] - DUDY[j]);
                }
            }
            for (int j = 1; j <= NPEREL; ++j) {
                const int g = mesh::GLOBAL_NUMBER(j, E);
                GLOBAL_VORT_X(g) += VX[j - 1];
                GLOBAL_VORT_Y(g) += VY[j - 1];
                GLOBAL_VORT_Z(g) += VZ[j - 1];
            }
        }
        // Nodal averages.
        for (int g = 1; g <= NX; ++g) {
            GLOBAL_VORT_X(g) *= element::INV_MG_X(g);
            GLOBAL_VORT_Y(g) *= element::INV_MG_X(g);
            GLOBAL_VORT_Z(g) *= element::INV_MG_X(g);
        }
        for (long i = 1; i <= GLOBAL_U.size(); ++i) GLOBAL_U(i) *= element::INV_MG_U(i);
        for (long i = 1; i <= GLOBAL_V.size(); ++i) GLOBAL_V(i) *= element::INV_MG_V(i);
        for (long i = 1; i <= GLOBAL_W.size(); ++i) GLOBAL_W(i) *= element::INV_MG_W(i);
        // Plane I + 1.
        const long off = static_cast<long>(I) * NX;
        for (int E = 1; E <= mesh::NELEM; ++E)
            for (int j = 1; j <= NPEREL; ++j) {
                const int g = mesh::GLOBAL_NUMBER(j, E);
                rec.TEC_VORT_X(off + g) = static_cast<float>(GLOBAL_VORT_X(g));
                rec.TEC_VORT_Y(off + g) = static_cast<float>(GLOBAL_VORT_Y(g));
                rec.TEC_VORT_Z(off + g) = static_cast<float>(GLOBAL_VORT_Z(g));
                rec.TEC_U(off + g) = static_cast<float>(GLOBAL_U(mesh::GLOBAL_NUMBER_U(j, E)));
                rec.TEC_V(off + g) = static_cast<float>(GLOBAL_V(mesh::GLOBAL_NUMBER_V(j, E)));
                rec.TEC_W(off + g) = static_cast<float>(GLOBAL_W(mesh::GLOBAL_NUMBER_W(j, E)));
                if (rotate && I == n) {
                    // Plane 1 lies at azimuth 0: the last plane's components
                    // turned back by its azimuth.
                    const double cv = GLOBAL_V(mesh::GLOBAL_NUMBER_V(j, E)), cw = GLOBAL_W(mesh::GLOBAL_NUMBER_W(j, E));
                    const double cl = COS_AZ(n + 1), sl = SIN_AZ(n + 1);
                    rec.TEC_V(g) = static_cast<float>(cv * cl + cw * sl);
                    rec.TEC_W(g) = static_cast<float>(cw * cl - cv * sl);
                }
            }
    }
    // Plane 1 repeats the last plane, one wavelength away.
    const long last = static_cast<long>(n) * NX;
    for (FVec* v : {&rec.TEC_VORT_X, &rec.TEC_VORT_Y, &rec.TEC_VORT_Z, &rec.TEC_U, &rec.TEC_V, &rec.TEC_W}) {
        if (rotate && (v == &rec.TEC_V || v == &rec.TEC_W)) continue;
        for (int g = 1; g <= NX; ++g) (*v)(g) = (*v)(last + g);
    }
}

std::vector<std::string> variable_names(bool CYLINDRICAL_COMPONENTS) {
    if (!parameters::AXISYMMETRIC)
        return {"X", "Y", "Z", "U", "V", "W", "vort_yz_plane", "vort_xz_plane", "vort_xy_plane"};
    if (CYLINDRICAL_COMPONENTS)
        return {"X", "Y", "Z", "U_z", "U_r", "U_theta", "vort_r_theta_plane", "vort_z_theta_plane",
                "vort_zr_plane"};
    return {"X", "Y", "Z", "U", "V", "W", "vort_r_theta_plane", "vort_z_theta_plane", "vort_zr_plane"};
}

// The corner numbers of every brick, twelve characters each, six to a line.
void write_text_bricks(int unit, const Reconstruction& rec) {
    core::unit_write_line(unit, "");
    char buf[16];
    std::string line;
    for (int b = 1; b <= rec.NFEELEM; ++b) {
        line.clear();
        for (int k = 1; k <= 8; ++k) {
            std::snprintf(buf, sizeof buf, "%12d", rec.NODECONNECTIVITY(k, b));
            line += buf;
            if (k == 6 || k == 8) {
                core::unit_write_line(unit, line);
                line.clear();
            }
        }
    }
}

void write_file(const std::string& FILENAME, bool TEXT_OUTPUT, bool CYLINDRICAL_COMPONENTS,
                const Reconstruction& rec) {
    const std::vector<std::string> names = variable_names(CYLINDRICAL_COMPONENTS);
    const FVec* blocks[9] = {&rec.TEC_X, &rec.TEC_Y, &rec.TEC_Z, &rec.TEC_U, &rec.TEC_V,
                             &rec.TEC_W, &rec.TEC_VORT_X, &rec.TEC_VORT_Y, &rec.TEC_VORT_Z};
    int unit = 1;
    io::FIND_IO(unit);
    if (!core::unit_open_write(unit, FILENAME, !TEXT_OUTPUT)) {
        core::out_line("     Error! Error opening file \"" + FILENAME + "\". No Tecplot data file written.");
        return;
    }
    core::unit_mark_partial(unit);
    if (TEXT_OUTPUT) {
        write_text_header(unit, TITLE_STR, names, ZONE_FEBRICK, rec.NTEC_NODES, rec.NFEELEM);
        for (const FVec* v : blocks) WRITE_TEXT_DATA(unit, v->view(), rec.NTEC_NODES);
        write_text_bricks(unit, rec);
    } else {
        std::FILE* f = core::unit_stream(unit);
        write_binary_header(f, TITLE_STR, names, ZONE_FEBRICK, rec.NTEC_NODES, rec.NFEELEM);
        for (const FVec* v : blocks) write_binary_block(f, v->view(), rec.NTEC_NODES);
        write_binary_cells(f, rec.NODECONNECTIVITY, rec.NFEELEM);
    }
    close_written_file(unit, FILENAME);
}

} // namespace

void TEC_FLOQ(int& MODE_INDEX, std::string_view FILENAME_IN, int NUM_FLOQ_PLANES, double SCALE_FACTOR,
              bool SEQ_NUMBERING, bool TEXT_OUTPUT, bool CYLINDRICAL_COMPONENTS) {
    core::out_line("     Creating Tecplot data file:");
    if (MODE_INDEX > parameters::NPERT) MODE_INDEX = parameters::NPERT;
    if (MODE_INDEX < 1 || NUM_FLOQ_PLANES < 1 || parameters::FLOQ_MODES.size() < MODE_INDEX) return;
    const double BETA = parameters::FLOQ_MODES(MODE_INDEX);
    if (BETA == 0.0) {
        core::out_line("     Error! Perturbation field " + std::to_string(MODE_INDEX) +
                       " has wavenumber 0: no spanwise wavelength to reconstruct.");
        return;
    }
    if (!counts_fit(NUM_FLOQ_PLANES)) return;
    const double LAMBDA = TWO_PI / BETA;
    std::string FILENAME = form_name(FILENAME_IN, MODE_INDEX, SEQ_NUMBERING, TEXT_OUTPUT);

    Reconstruction rec;
    rec.NPLANES = NUM_FLOQ_PLANES;
    fourier::build_bricks(NUM_FLOQ_PLANES, false, rec.NODECONNECTIVITY, rec.NFEELEM, false);
    rec.NTEC_NODES = (NUM_FLOQ_PLANES + 1) * mesh::NUMBER_X;
    for (FVec* v : {&rec.TEC_X, &rec.TEC_Y, &rec.TEC_Z, &rec.TEC_U, &rec.TEC_V, &rec.TEC_W, &rec.TEC_VORT_X,
                    &rec.TEC_VORT_Y, &rec.TEC_VORT_Z})
        v->allocate(rec.NTEC_NODES);
    coordinates(LAMBDA, rec);
    {
        Mode m;
        mode_components(MODE_INDEX, SCALE_FACTOR, m);
        plane_passes(BETA, LAMBDA, CYLINDRICAL_COMPONENTS, m, rec);
    }

    if (!probe_open(FILENAME, "  ", "           ", NAME_ATTEMPTS)) return;
    core::out_line("     Writing 3D Floquet reconstruction to Tecplot file \"" + FILENAME + "\"...");
    write_file(FILENAME, TEXT_OUTPUT, CYLINDRICAL_COMPONENTS, rec);
}

} // namespace tec_out
