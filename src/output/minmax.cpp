#include "output/minmax.hpp"

#include <cmath>
#include <complex>
#include <span>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "input/math_parser.hpp"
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
#include "output/data_file.hpp"
#include "particles/ptcl_nearest.hpp"
#include "stability/floquet.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_vect.hpp"

namespace l2norm {

namespace {

using Vec = std::vector<double>;

// The variables of a search function, in the order of their values.
constexpr const char* SEARCH_VARIABLES =
    "t x y z p rkv sr u v w dudx dudy dudz dvdx dvdy dvdz dwdx dwdy dwdz";
constexpr int SEARCH_VARIABLE_COUNT = 19;

std::span<double> section(Vec& a, int e) {
    return {a.data() + static_cast<size_t>(e - 1) * static_cast<size_t>(mesh::NPEREL),
            static_cast<size_t>(mesh::NPEREL)};
}
std::span<const double> section(const Vec& a, int e) {
    return {a.data() + static_cast<size_t>(e - 1) * static_cast<size_t>(mesh::NPEREL),
            static_cast<size_t>(mesh::NPEREL)};
}

// The value at parametric point xi of element e of an element-node field.
double interp(const Vec& a, int e, const std::array<double, 3>& xi) {
    double v = 0.0;
    const auto s = section(a, e);
    domain_interp::ELEMENTAL_INTERP(core::View1<const double>(xi.data(), mesh::NDIM),
                                    core::View1<const double>(s.data(), static_cast<long>(s.size())), v);
    return v;
}

// The nine velocity gradients at the element nodes; the z ones and the w
// ones stay zero where the run has none.
enum Gradient { DUDX, DUDY, DUDZ, DVDX, DVDY, DVDZ, DWDX, DWDY, DWDZ, GRADIENT_COUNT };

// Velocity, pressure and velocity gradients of one element of the searched
// field, by local node (index 0 is node 1).
struct ElementFlow {
    Vec u, v, w, p;
    std::array<Vec, GRADIENT_COUNT> grad;
    ElementFlow() {
        const size_t n = static_cast<size_t>(mesh::NPEREL);
        for (Vec* a : {&u, &v, &w, &p}) a->assign(n, 0.0);
        for (Vec& a : grad) a.assign(n, 0.0);
    }
};

// One physical plane of a spectral-element/Fourier run: u, v, w, the
// pressure and the spanwise derivatives of u, v and w at every element node
// (element-node layout), summed from the stored modes at the plane's z.
struct PlaneFields {
    double z = 0.0;
    Vec u, v, w, p, dudz, dvdz, dwdz;
};

// The searched field: perturbation field PERT (real u, v, p and the
// imaginary w), the base flow with w when the run carries it, or one
// physical plane of a spectral-element/Fourier run.
struct FieldChoice {
    int pert = 0;
    bool has_w = false;
    const PlaneFields* plane = nullptr;
};

// The modal fields of the newest level on the plane at z: mode 0 plus twice
// the real part of every other mode times e^(i beta z), and the spanwise
// derivative from i beta times the same terms.
void synthesise_plane(PlaneFields& pl, double z) {
    using namespace se_fourier_data;
    using namespace mesh;
    const int modes = parameters::NPLANES / 2 + 1;
    const size_t nodes = static_cast<size_t>(NEL_NODES);
    pl.z = z;
    for (Vec* a : {&pl.u, &pl.v, &pl.w, &pl.p, &pl.dudz, &pl.dvdz, &pl.dwdz}) a->assign(nodes, 0.0);
    std::vector<std::complex<double>> phase(static_cast<size_t>(modes));
    for (int k = 2; k <= modes; ++k)
        phase[static_cast<size_t>(k - 1)] = std::polar(1.0, element::SEF_Z_OMEGAS(k) * z);
    const auto value = [&](const ModalArray& F, int row, double* dz) {
        double v = 0.0, d = 0.0;
        for (int k = 2; k <= modes; ++k) {
            const std::complex<double> t = F(row, k) * phase[static_cast<size_t>(k - 1)];
            v += t.real();
            d -= element::SEF_Z_OMEGAS(k) * t.imag();
        }
        if (dz) *dz = d + d;
        return F(row, 1).real() + (v + v);
    };
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j) {
            const size_t n = static_cast<size_t>(e - 1) * static_cast<size_t>(NPEREL) + static_cast<size_t>(j - 1);
            pl.u[n] = value(UF_G3, GLOBAL_NUMBER_U(j, e), &pl.dudz[n]);
            pl.v[n] = value(VF_G3, GLOBAL_NUMBER_V(j, e), &pl.dvdz[n]);
            pl.w[n] = value(WF_G3, GLOBAL_NUMBER_W(j, e), &pl.dwdz[n]);
            pl.p[n] = value(PF_G, GLOBAL_NUMBER_P(j, e), nullptr);
        }
}

void gather(ElementFlow& f, int e, const FieldChoice& c) {
    using namespace mesh;
    for (int j = 1; j <= NPEREL; ++j) {
        const size_t i = static_cast<size_t>(j - 1);
        if (c.plane) {
            const size_t n = static_cast<size_t>(e - 1) * static_cast<size_t>(NPEREL) + i;
            f.u[i] = c.plane->u[n];
            f.v[i] = c.plane->v[n];
            f.w[i] = c.plane->w[n];
            f.p[i] = c.plane->p[n];
        } else if (c.pert > 0) {
            f.u[i] = floquet::UP_G3(GLOBAL_NUMBER_U(j, e), c.pert);
            f.v[i] = floquet::VP_G3(GLOBAL_NUMBER_V(j, e), c.pert);
            f.w[i] = floquet::WP_IMAG_G3(GLOBAL_NUMBER_W(j, e), c.pert);
            f.p[i] = floquet::PP_G(GLOBAL_NUMBER_P(j, e), c.pert);
        } else {
            f.u[i] = ti_vect::U_G3(GLOBAL_NUMBER_U(j, e));
            f.v[i] = ti_vect::V_G3(GLOBAL_NUMBER_V(j, e));
            f.w[i] = c.has_w ? ti_vect::W_G3(GLOBAL_NUMBER_W(j, e)) : 0.0;
            f.p[i] = ti_vect::P_G(GLOBAL_NUMBER_P(j, e));
        }
    }
}

// The element's own (not averaged) Cartesian derivatives of u, v and w.
void differentiate(ElementFlow& f, int e, const FieldChoice& c) {
    auto& g = f.grad;
    if (mesh::NDIM == 3) {
        spatial_derivs::gradient_real_3d(e, f.u, g[DUDX], g[DUDY], g[DUDZ]);
        spatial_derivs::gradient_real_3d(e, f.v, g[DVDX], g[DVDY], g[DVDZ]);
        spatial_derivs::gradient_real_3d(e, f.w, g[DWDX], g[DWDY], g[DWDZ]);
        return;
    }
    spatial_derivs::gradient_real(e, f.u, g[DUDX], g[DUDY]);
    spatial_derivs::gradient_real(e, f.v, g[DVDX], g[DVDY]);
    if (c.has_w) spatial_derivs::gradient_real(e, f.w, g[DWDX], g[DWDY]);
    if (c.plane) {
        const auto from = [e](const Vec& a) { return section(a, e); };
        const std::pair<const Vec*, Gradient> dz[3] = {
            {&c.plane->dudz, DUDZ}, {&c.plane->dvdz, DVDZ}, {&c.plane->dwdz, DWDZ}};
        for (const auto& [a, k] : dz) {
            const auto s = from(*a);
            std::copy(s.begin(), s.end(), g[static_cast<size_t>(k)].begin());
        }
    }
}

// Work of one search, sized from the mesh of the moment.
struct SearchFields {
    Vec scalar;                                    // the averaged function
    Vec gx, gy, gz;                                // first parametric derivatives
    Vec sxx, sxy, syx, syy, sxz, syz, szx, szy, szz;  // their parametric derivatives
    Vec curv;                                      // squared curvature
    std::vector<CandidateFlags> flags;
    std::array<Vec, GRADIENT_COUNT> grad;          // velocity gradients (strain only)
};

// The function at every element node, averaged over the elements that share
// a node with the weights WE; with strain, the velocity gradients kept.
void evaluate_function(SearchFields& w, int fn, const FieldChoice& c, bool keep_gradients) {
    using namespace mesh;
    const size_t nodes = static_cast<size_t>(NEL_NODES);
    w.scalar.assign(nodes, 0.0);
    if (keep_gradients)
        for (Vec& a : w.grad) a.assign(nodes, 0.0);
    Vec global(static_cast<size_t>(NUMBER_X), 0.0);
    Vec sum(static_cast<size_t>(NPEREL));
    ElementFlow f;
    std::array<double, SEARCH_VARIABLE_COUNT> values{};
    values[0] = parameters::TIME;
    values[5] = parameters::RKV;
    for (int e = 1; e <= NELEM; ++e) {
        gather(f, e, c);
        differentiate(f, e, c);
        auto s = section(w.scalar, e);
        for (int j = 1; j <= NPEREL; ++j) {
            const size_t i = static_cast<size_t>(j - 1);
            const long n = static_cast<long>(e - 1) * NPEREL + j;
            values[1] = LOCAL_X(n);
            values[2] = LOCAL_Y(n);
            values[3] = NDIM == 3 ? GLOBAL_Z(GLOBAL_NUMBER(j, e)) : 0.0;
            values[4] = f.p[i];
            values[6] = 0.0;
            values[7] = f.u[i];
            values[8] = f.v[i];
            values[9] = f.w[i];
            for (int k = 0; k < GRADIENT_COUNT; ++k) values[static_cast<size_t>(10 + k)] = f.grad[static_cast<size_t>(k)][i];
            math_parser::S_EVALUATEFN_REAL(fn, values, s[i]);
        }
        for (int j = 1; j <= NPEREL; ++j) {
            const long n = static_cast<long>(e - 1) * NPEREL + j;
            const double product = element::WE(n) * s[static_cast<size_t>(j - 1)];
            sum[static_cast<size_t>(j - 1)] = global[static_cast<size_t>(GLOBAL_NUMBER(j, e) - 1)] + product;
        }
        for (int j = 1; j <= NPEREL; ++j)
            global[static_cast<size_t>(GLOBAL_NUMBER(j, e) - 1)] = sum[static_cast<size_t>(j - 1)];
        if (keep_gradients)
            for (int k = 0; k < GRADIENT_COUNT; ++k) {
                auto dst = section(w.grad[static_cast<size_t>(k)], e);
                std::copy(f.grad[static_cast<size_t>(k)].begin(), f.grad[static_cast<size_t>(k)].end(), dst.begin());
            }
    }
    for (int g = 1; g <= NUMBER_X; ++g) global[static_cast<size_t>(g - 1)] = element::INV_MG_X(g) * global[static_cast<size_t>(g - 1)];
    for (int e = 1; e <= NELEM; ++e) {
        auto s = section(w.scalar, e);
        for (int j = 1; j <= NPEREL; ++j) s[static_cast<size_t>(j - 1)] = global[static_cast<size_t>(GLOBAL_NUMBER(j, e) - 1)];
    }
}

// First and second parametric derivatives of the averaged function in every
// element, its squared curvature and the candidate flags.
void derivatives_and_candidates(SearchFields& w, double CUTOFF) {
    using namespace mesh;
    using spatial_derivs::DDXI;
    using spatial_derivs::DDYI;
    using spatial_derivs::DDZI;
    const size_t nodes = static_cast<size_t>(NEL_NODES);
    const bool three = NDIM == 3;
    for (Vec* a : {&w.gx, &w.gy, &w.sxx, &w.sxy, &w.syx, &w.syy, &w.curv}) a->assign(nodes, 0.0);
    if (three)
        for (Vec* a : {&w.gz, &w.sxz, &w.syz, &w.szx, &w.szy, &w.szz}) a->assign(nodes, 0.0);
    for (int e = 1; e <= NELEM; ++e) {
        const auto s = section(w.scalar, e);
        DDYI(s, section(w.gx, e));
        DDXI(s, section(w.gy, e));
        DDYI(section(w.gx, e), section(w.sxx, e));
        DDXI(section(w.gx, e), section(w.sxy, e));
        DDYI(section(w.gy, e), section(w.syx, e));
        DDXI(section(w.gy, e), section(w.syy, e));
        if (three) {
            DDZI(s, section(w.gz, e));
            DDZI(section(w.gx, e), section(w.sxz, e));
            DDZI(section(w.gy, e), section(w.syz, e));
            DDYI(section(w.gz, e), section(w.szx, e));
            DDXI(section(w.gz, e), section(w.szy, e));
            DDZI(section(w.gz, e), section(w.szz, e));
        }
    }
    w.flags.assign(nodes, CandidateFlags{});
    for (size_t n = 0; n < nodes; ++n) {
        const double d2z = three ? w.szz[n] : 0.0;
        w.curv[n] = curvature_sqr(NDIM, w.sxx[n], w.syy[n], d2z);
        w.flags[n] = candidate_flags(NDIM, w.sxx[n], w.syy[n], d2z, w.curv[n], CUTOFF);
    }
}

// The parametric gradient and its derivatives at xi in element e.
GradientAt gradient_in(const SearchFields& w, int e) {
    return [&w, e](const std::array<double, 3>& xi, std::array<double, 3>& grad, std::array<double, 9>& jac) {
        if (mesh::NDIM == 3) {
            grad = {interp(w.gx, e, xi), interp(w.gy, e, xi), interp(w.gz, e, xi)};
            jac = {interp(w.sxx, e, xi), interp(w.syx, e, xi), interp(w.szx, e, xi),
                   interp(w.sxy, e, xi), interp(w.syy, e, xi), interp(w.szy, e, xi),
                   interp(w.sxz, e, xi), interp(w.syz, e, xi), interp(w.szz, e, xi)};
            return;
        }
        grad = {interp(w.gx, e, xi), interp(w.gy, e, xi), 0.0};
        jac = {interp(w.sxx, e, xi), interp(w.syx, e, xi), interp(w.sxy, e, xi), interp(w.syy, e, xi), 0.0, 0.0,
               0.0, 0.0, 0.0};
    };
}

// The largest eigenvalue of the rate-of-strain tensor at xi in element e.
double strain_rate(const SearchFields& w, int e, const std::array<double, 3>& xi) {
    const auto at = [&](Gradient g) { return interp(w.grad[static_cast<size_t>(g)], e, xi); };
    const double dudx = at(DUDX), dudy = at(DUDY), dvdx = at(DVDX), dvdy = at(DVDY);
    double rate = 0.0;
    if (mesh::NDIM == 3 || parameters::FOURIER_ACTIVE) {
        const double dwdx = at(DWDX), dwdy = at(DWDY), dwdz = at(DWDZ), dudz = at(DUDZ), dvdz = at(DVDZ);
        const double sxy = 0.5 * (dudy + dvdx), sxz = 0.5 * (dudz + dwdx), syz = 0.5 * (dvdz + dwdy);
        const std::array<double, 9> s = {dudx, sxy, sxz, sxy, dvdy, syz, sxz, syz, dwdz};
        mat_ops::GET_STRAIN_RATE('N', 3, s, rate);
    } else {
        const double sxy = 0.5 * (dudy + dvdx);
        const std::array<double, 4> s = {dudx, sxy, sxy, dvdy};
        mat_ops::GET_STRAIN_RATE('N', 2, s, rate);
    }
    return rate;
}

// Three decimals, or three significant digits with an exponent for a
// magnitude below 0.01 that three decimals would print as 0.
std::string neat(double v) {
    if (v != 0.0 && std::fabs(v) < 1e-2) return core::trim(core::g_field(v, 12, 3));
    return core::rtrim(io::NEAT_REAL_NUMBER(v, 3, true));
}

// Local node -> tensor position (p, q, r) from the node map.
std::vector<std::array<int, 3>> tensor_positions() {
    using mesh::ELEM_NUM_MAP;
    std::vector<std::array<int, 3>> pos(static_cast<size_t>(mesh::NPEREL), {0, 0, 0});
    for (long r = ELEM_NUM_MAP.ubound(3); r >= 1; --r)
        for (long q = ELEM_NUM_MAP.ubound(2); q >= 1; --q)
            for (long p = ELEM_NUM_MAP.ubound(1); p >= 1; --p) {
                const int i = ELEM_NUM_MAP(p, q, r);
                if (i >= 1 && i <= mesh::NPEREL)
                    pos[static_cast<size_t>(i - 1)] = {static_cast<int>(p), static_cast<int>(q), static_cast<int>(r)};
            }
    return pos;
}

// One scan (maxima or minima) of element e: every flagged node refined,
// tested, stored and printed.  SCAN holds the points of the kind accepted
// in the elements before, so a point that several elements reach (one on a
// shared side or vertex) is reported once, from the first.
// On a physical plane of a spectral-element/Fourier run (PLANE_Z given) the
// search is the plane's own and each point takes the plane's z.
void scan_element(const SearchFields& w, int e, bool maxima, const std::vector<std::array<int, 3>>& pos,
                  bool DO_STRAIN, double CUTOFF, double LEVEL, double TOL, ScanPoints& scan,
                  std::vector<TurningPoint>& found, const double* PLANE_Z = nullptr) {
    using namespace mesh;
    const GradientAt gradient = gradient_in(w, e);
    for (int i = 1; i <= NPEREL; ++i) {
        const size_t n = static_cast<size_t>(e - 1) * static_cast<size_t>(NPEREL) + static_cast<size_t>(i - 1);
        if (!(maxima ? w.flags[n].max : w.flags[n].min)) continue;
        const auto& t = pos[static_cast<size_t>(i - 1)];
        const std::array<double, 3> xi0 = {XI(t[0]), XI(t[1]), NDIM == 3 ? XI(t[2]) : 0.0};
        const Refinement r = refine_turning_point(NDIM, xi0, gradient);
        if (!r.converged) continue;
        // A saddle, or an extremum of the other kind, that the iteration
        // reached is not a point of this scan.
        std::array<double, 3> grad{};
        std::array<double, 9> hessian{};
        gradient(r.xi, grad, hessian);
        if (!is_extremum_of_kind(NDIM, hessian, maxima)) continue;
        std::array<double, 3> x{};
        if (NDIM == 3)
            domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, NDIM, e, ELEM_NUM_MAP, XI.view(), LOCAL_X.view(),
                                                LOCAL_Y.view(), r.xi[0], r.xi[1], x[0], x[1], LOCAL_Z.view(),
                                                r.xi[2], &x[2]);
        else
            domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, NDIM, e, ELEM_NUM_MAP, XI.view(), LOCAL_X.view(),
                                                LOCAL_Y.view(), r.xi[0], r.xi[1], x[0], x[1]);
        int elem = 1, node = 1;
        ptcl_tracking::GET_CLOSEST_EL_COORD_FROM_PHYS(x, elem, node);
        if (PLANE_Z) x[2] = *PLANE_Z;
        const double curv =
            w.curv[static_cast<size_t>(elem - 1) * static_cast<size_t>(NPEREL) + static_cast<size_t>(node - 1)];
        const double value = interp(w.scalar, e, r.xi);
        if (!accept_turning_point(scan, NDIM, x, curv, value, CUTOFF, LEVEL, TOL)) continue;
        TurningPoint tp;
        tp.x = x;
        tp.value = value;
        std::string line = std::string(maxima ? "       Maximum: (" : "       Minimum: (") + neat(x[0]) + ", " +
                           neat(x[1]);
        if (NDIM == 3 || PLANE_Z) line += ", " + neat(x[2]);
        line += "), element " + std::to_string(e) + ", value = " + neat(value) + ", |curvature|^2 = " + neat(curv);
        core::out_line(line);
        if (DO_STRAIN) tp.strain = strain_rate(w, e, r.xi);
        found.push_back(tp);
    }
}

std::string data_line(const TurningPoint& p, bool DO_STRAIN) {
    std::vector<double> v = {parameters::TIME, p.x[0], p.x[1]};
    if (mesh::NDIM == 3 || parameters::FOURIER_ACTIVE) v.push_back(p.x[2]);
    v.push_back(p.value);
    if (DO_STRAIN) v.push_back(p.strain);
    return minmax_line(v);
}

} // namespace

MinMaxResult SCALAR_MIN_MAX(int K, std::string_view FILENAME, std::string_view FN_STRING, bool DO_STRAIN,
                            double CUTOFF, double LEVEL, double TOL) {
    MinMaxResult result;
    FieldChoice choice;
    choice.pert = K >= 1 && K <= parameters::NPERT ? K : 0;
    choice.has_w = choice.pert > 0 || mesh::NDIM == 3 || parameters::WVEL_ACTIVE;

    std::string expanded;
    if (!expand_user_variables(FN_STRING, "GETMINMAX", expanded)) return result;
    int fn = 0;
    std::string status;
    math_parser::S_CREATEFN(expanded, SEARCH_VARIABLES, fn, &status, 255);
    core::out_line("     Parsed function \"" + core::trim(FN_STRING) + "\" for local turning point searching...");
    if (status != "OK") {
        math_parser::S_DESTROYFN(fn);
        core::out_line("     Error! The function \"" + core::trim(FN_STRING) +
                       "\" does not compile: \"GETMINMAX\" command ignored.");
        return result;
    }
    if (choice.pert > 0) {
        core::out_line("     #");
        core::out_line("     # Warning: this feature is not completely implemented - if the specified function "
                       "contains");
        core::out_line("     #          z-gradients it may not be correctly evaluated.");
        core::out_line("     #");
    }

    const auto pos = tensor_positions();
    // A spectral-element/Fourier run is searched on each of its NADV physical
    // planes in turn, z = SEF_SPAN (j - 1) / NADV; every plane is a search of
    // its own.  Any other run has the one field.
    const bool planes = parameters::FOURIER_ACTIVE;
    const int plane_count = planes ? parameters::NADV : 1;
    PlaneFields plane;
    if (planes) {
        choice.pert = 0;
        choice.has_w = true;
        choice.plane = &plane;
    }
    // The function's values are checked on every plane before any point is
    // searched, so that a refused function prints no point: the planes are
    // evaluated once for the check and again for the search.
    SearchFields w;
    const auto evaluate_plane = [&](int j) {
        if (planes) synthesise_plane(plane, se_fourier_data::SEF_Z_COORDS(j));
        evaluate_function(w, fn, choice, DO_STRAIN);
    };
    math_parser::CLEAR_NON_FINITE();
    for (int j = 1; j <= plane_count && !math_parser::NON_FINITE_SEEN(); ++j) evaluate_plane(j);
    if (math_parser::NON_FINITE_SEEN()) {
        core::out_line("     Error! The function " + math_parser::NON_FINITE_REPORT() +
                       ": \"GETMINMAX\" command ignored.");
        math_parser::S_DESTROYFN(fn);
        return result;
    }
    for (int j = 1; j <= plane_count; ++j) {
        if (planes) evaluate_plane(j);
        derivatives_and_candidates(w, CUTOFF);
        const double* z = planes ? &plane.z : nullptr;
        ScanPoints maxima, minima;
        for (int e = 1; e <= mesh::NELEM; ++e) {
            scan_element(w, e, true, pos, DO_STRAIN, CUTOFF, LEVEL, TOL, maxima, result.maxima, z);
            scan_element(w, e, false, pos, DO_STRAIN, CUTOFF, LEVEL, TOL, minima, result.minima, z);
        }
    }
    math_parser::S_DESTROYFN(fn);

    if (result.maxima.empty() && result.minima.empty()) {
        core::out_line("     No minima or maxima found - no file output performed.");
        return result;
    }
    std::vector<std::string> lines;
    for (const auto& p : result.minima) lines.push_back(data_line(p, DO_STRAIN));
    for (const auto& p : result.maxima) lines.push_back(data_line(p, DO_STRAIN));
    data_file::Messages messages;
    messages.what = "minima & maxima";
    messages.not_written = "Minima and maxima not written.";
    result.written =
        data_file::append(FILENAME, minmax_header(planes ? 3 : mesh::NDIM, DO_STRAIN), lines, messages);
    if (result.written)
        core::out_line("     " + std::to_string(result.maxima.size()) + " maxima and " +
                       std::to_string(result.minima.size()) + " minima found.");
    return result;
}

} // namespace l2norm
