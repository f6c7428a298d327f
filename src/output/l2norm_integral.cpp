// INT and INTF: integrals of user expressions of the flow over the domain,
// element by element in runs without Fourier modes, on the physical planes
// of Fourier runs, and per stored Fourier mode.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/data_file.hpp"
#include "output/l2norm.hpp"
#include "output/minmax.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_vect.hpp"

namespace l2norm {

namespace {

constexpr double TWO_PI = 6.283185307179586;
const std::string TIME_TITLE = "                        t";

[[noreturn]] void out_of_memory(std::int64_t bytes) {
    core::out_line();
    core::out_line("     Error! Not enough memory for the integration work arrays (" + std::to_string(bytes) +
                   " bytes). Program stopped.");
    core::fatal_stop();
}

// count zero values, or the end of the program with a message when the
// memory cannot be had.
template <class T>
std::vector<T> work_array(std::int64_t count) {
    count = std::max<std::int64_t>(count, 0);
    try {
        return std::vector<T>(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        out_of_memory(count * static_cast<std::int64_t>(sizeof(T)));
    } catch (const std::length_error&) {
        out_of_memory(count * static_cast<std::int64_t>(sizeof(T)));
    }
}

// The expression with the user variables substituted (the last defined
// first, matched in lower case), compiled for the integrand variables; the
// parser's report of a faulty text comes before the parsed-function line.
// A text that does not compile, or is too long after the substitution,
// refuses the command (word): the "Error!" line follows, 0 is returned and
// nothing is to be written.
int compile_integrand(std::string_view FN_STR, std::string_view word) {
    std::string text;
    if (!expand_user_variables(FN_STR, word, text)) return 0;
    int handle = 0;
    std::string error;
    math_parser::S_CREATEFN(text, INTEGRAND_VARIABLES, handle, &error);
    core::out_line("     Parsed function \"" + core::trim(FN_STR) + "\" for integration.");
    if (error != "OK") {
        math_parser::S_DESTROYFN(handle);
        core::out_line("     Error! The function \"" + core::trim(FN_STR) + "\" does not compile: \"" +
                       std::string(word) + "\" command ignored.");
        return 0;
    }
    // The integrand's values are watched from here on.
    math_parser::CLEAR_NON_FINITE();
    return handle;
}

// After the integrand's values: true when every one was a finite number;
// otherwise the "Error!" line that names the function (nothing is to be
// written).  Frees the function either way.
bool integrand_finite(int handle, std::string_view word) {
    const bool finite = !math_parser::NON_FINITE_SEEN();
    if (!finite)
        core::out_line("     Error! The function " + math_parser::NON_FINITE_REPORT() + ": \"" + std::string(word) +
                       "\" command ignored.");
    math_parser::S_DESTROYFN(handle);
    return finite;
}

// True when every integral is a finite number; otherwise the "Error!" line
// that names the function and, for mode integrals (modes), the
// modes whose integral is not (nothing is to be written): finite values
// whose sum over the domain overflows.
bool integrals_finite(std::span<const double> integrals, std::string_view FN_STR, std::string_view word,
                      bool modes) {
    std::string which;
    for (size_t k = 0; k < integrals.size(); ++k)
        if (!std::isfinite(integrals[k])) which += (which.empty() ? "" : ", ") + std::to_string(k);
    if (which.empty()) return true;
    core::out_line("     Error! The integral of \"" + core::trim(FN_STR) + "\"" +
                   (modes ? " over mode " + which : std::string()) + " is not a finite number: \"" +
                   std::string(word) + "\" command ignored.");
    return false;
}

// Entry (row, col) of a perturbation part; 0 for a part without that row.
double part_at(const core::Array<double, 2>& part, int row, int col) {
    if (row < 1 || row > part.extent(1) || col < 1 || col > part.extent(2)) return 0.0;
    return part(row, col);
}

// Values of the 20 integrand variables.
enum Var { T, X, Y, Z, P, RKV, SR, U, V, W, DUDX, DUDY, DUDZ, DVDX, DVDY, DVDZ, DWDX, DWDY, DWDZ, S, NVARS };
using Values = std::array<double, NVARS>;

// ---- runs without Fourier modes: element by element ------------------------------

double element_integral(int handle, int k) {
    const int nperel = mesh::NPEREL;
    const bool hex = mesh::NDIM == 3;
    const bool wvel = parameters::WVEL_ACTIVE;
    const bool third = hex || k >= 1 || wvel;
    const bool scalar = parameters::SCALAR_ACTIVE;
    const bool axi = parameters::AXISYMMETRIC;
    std::vector<std::vector<double>> f(NVARS);
    for (int v : {Z, P, U, V, W, DUDX, DUDY, DUDZ, DVDX, DVDY, DVDZ, DWDX, DWDY, DWDZ, S}) f[v] = work_array<double>(nperel);
    std::vector<double> INTEGRAND = work_array<double>(nperel);
    Values vals{};
    vals[T] = parameters::TIME;
    vals[RKV] = parameters::RKV;
    vals[SR] = 0.0;
    double integral = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int i = 1; i <= nperel; ++i) {
            const size_t ii = static_cast<size_t>(i - 1);
            const int iu = mesh::GLOBAL_NUMBER_U(i, e), iv = mesh::GLOBAL_NUMBER_V(i, e), iw = mesh::GLOBAL_NUMBER_W(i, e);
            if (k >= 1 && !hex) {
                f[U][ii] = part_at(floquet::UP_G3, iu, k);
                f[V][ii] = part_at(floquet::VP_G3, iv, k);
                f[W][ii] = part_at(floquet::WP_IMAG_G3, iw, k);
            } else {
                f[U][ii] = ti_vect::U_G3(iu);
                f[V][ii] = ti_vect::V_G3(iv);
                f[W][ii] = (hex || wvel) ? ti_vect::W_G3(iw) : 0.0;
            }
            f[Z][ii] = hex ? mesh::GLOBAL_Z(mesh::GLOBAL_NUMBER(i, e)) : 0.0;
        }
        if (hex) {
            spatial_derivs::gradient_real_3d(e, f[U], f[DUDX], f[DUDY], f[DUDZ]);
            spatial_derivs::gradient_real_3d(e, f[V], f[DVDX], f[DVDY], f[DVDZ]);
            spatial_derivs::gradient_real_3d(e, f[W], f[DWDX], f[DWDY], f[DWDZ]);
        } else {
            spatial_derivs::gradient_real(e, f[U], f[DUDX], f[DUDY]);
            spatial_derivs::gradient_real(e, f[V], f[DVDX], f[DVDY]);
            if (third) {
                spatial_derivs::gradient_real(e, f[W], f[DWDX], f[DWDY]);
            } else {
                std::fill(f[DWDX].begin(), f[DWDX].end(), 0.0);
                std::fill(f[DWDY].begin(), f[DWDY].end(), 0.0);
            }
            for (int v : {DUDZ, DVDZ, DWDZ}) std::fill(f[v].begin(), f[v].end(), 0.0);
        }
        for (int i = 1; i <= nperel; ++i) {
            const size_t ii = static_cast<size_t>(i - 1);
            if (!scalar)
                f[S][ii] = 0.0;
            else if (k >= 1)
                f[S][ii] = part_at(floquet::SP_G3, mesh::GLOBAL_NUMBER_S(i, e), k);
            else
                f[S][ii] = ti_vect::S_G3(mesh::GLOBAL_NUMBER_S(i, e));
            const int ip = mesh::GLOBAL_NUMBER_P(i, e);
            f[P][ii] = k >= 1 ? part_at(floquet::PP_G, ip, k) : ti_vect::P_G(ip);
        }
        for (int i = 1; i <= nperel; ++i) {
            const size_t ii = static_cast<size_t>(i - 1);
            const int g = mesh::GLOBAL_NUMBER(i, e);
            vals[X] = mesh::GLOBAL_X(g);
            vals[Y] = mesh::GLOBAL_Y(g);
            for (int v : {Z, P, U, V, W, DUDX, DUDY, DUDZ, DVDX, DVDY, DVDZ, DWDX, DWDY, DWDZ, S}) vals[v] = f[v][ii];
            math_parser::S_EVALUATEFN_REAL(handle, vals, INTEGRAND[ii]);
        }
        double sum = 0.0;
        const long base = static_cast<long>(e - 1) * nperel;
        for (int i = 1; i <= nperel; ++i) {
            const double w = element::WE(base + i);
            const double fi = INTEGRAND[static_cast<size_t>(i - 1)];
            if (axi)
                sum += ((TWO_PI * element::RADIUS_U(mesh::GLOBAL_NUMBER_U(i, e))) * w) * fi;
            else
                sum += w * fi;
        }
        integral += sum;
    }
    return integral;
}

// ---- Fourier runs: spectra, planes and the plane mean ------------------------------

// One velocity component's spectra: values and the three derivatives, each
// NADV columns of n degrees of freedom.
struct ComponentSpectra {
    const se_fourier_data::ModalArray* modes;
    const core::Array<int, 2>* numbering;
    const core::Array<double, 1>* inv_mass;
    const fft::DftPlan* plan;
    int n = 0;
    std::vector<cplx> f, dx, dy, dz;
};

// Column (from 1) of a spectrum array of n rows.
std::span<cplx> column(std::vector<cplx>& a, int n, int col) {
    return {a.data() + static_cast<size_t>(col - 1) * static_cast<size_t>(n), static_cast<size_t>(n)};
}

// The modes, z derivatives and assembled x and y derivatives of mode column
// i of one component, and for i >= 2 the conjugates in the mirror column.
void fill_mode(ComponentSpectra& c, int i, std::span<cplx> vals, std::span<cplx> d1, std::span<cplx> d2) {
    const int n = c.n;
    auto f = column(c.f, n, i), dz = column(c.dz, n, i);
    const bool stored = i <= c.modes->extent(2);
    for (int j = 1; j <= n; ++j) f[static_cast<size_t>(j - 1)] = stored ? (*c.modes)(j, i) : cplx(0.0, 0.0);
    const double omega = element::SEF_Z_OMEGAS(i);
    for (size_t j = 0; j < f.size(); ++j) {
        const double a = f[j].real(), b = f[j].imag();
        dz[j] = cplx(0.0 * a - omega * b, 0.0 * b + omega * a);
    }
    MODE_GRADIENT(f, *c.numbering, *c.inv_mass, column(c.dx, n, i), column(c.dy, n, i), vals, d1, d2);
}

// Column NADV - i + 2 := conjugate of column i.
void mirror(std::vector<cplx>& a, int n, int i) {
    if (n == 0) return;
    auto from = column(a, n, i), to = column(a, n, parameters::NADV - i + 2);
    for (size_t j = 0; j < from.size(); ++j) to[j] = std::conj(from[j]);
}

double fourier_integral(int handle) {
    using namespace se_fourier_data;
    const int nadv = parameters::NADV;
    const int modes = parameters::NPLANES / 2 + 1;
    const int nperel = mesh::NPEREL;
    const bool scalar = parameters::SCALAR_ACTIVE && SF_G3.extent(1) > 0;
    std::array<ComponentSpectra, 3> comp = {
        ComponentSpectra{&UF_G3, &mesh::GLOBAL_NUMBER_U, &element::INV_MG_U, &DFT_DESC_U, mesh::NUMBER_U, {}, {}, {}, {}},
        ComponentSpectra{&VF_G3, &mesh::GLOBAL_NUMBER_V, &element::INV_MG_V, &DFT_DESC_V, mesh::NUMBER_V, {}, {}, {}, {}},
        ComponentSpectra{&WF_G3, &mesh::GLOBAL_NUMBER_W, &element::INV_MG_W, &DFT_DESC_W, mesh::NUMBER_W, {}, {}, {}, {}}};
    for (auto& c : comp)
        for (auto* a : {&c.f, &c.dx, &c.dy, &c.dz}) *a = work_array<cplx>(static_cast<std::int64_t>(nadv) * c.n);
    const int ns = scalar ? mesh::NUMBER_S : 0;
    std::vector<cplx> S_G = work_array<cplx>(static_cast<std::int64_t>(nadv) * ns);

    // The modes on the threads of one team, each mode's columns by one thread.
    const long work = static_cast<long>(modes) * mesh::NELEM * nperel;
    const int team = std::min(modes, core::team_for(work));
#pragma omp parallel num_threads(team) if (team > 1)
    {
        std::vector<cplx> vals(static_cast<size_t>(nperel)), d1(vals.size()), d2(vals.size());
#pragma omp for schedule(static)
        for (int i = 1; i <= modes; ++i) {
            for (auto& c : comp) fill_mode(c, i, vals, d1, d2);
            if (ns > 0) {
                auto s = column(S_G, ns, i);
                const bool stored = i <= SF_G3.extent(2);
                for (int j = 1; j <= ns; ++j) s[static_cast<size_t>(j - 1)] = stored ? SF_G3(j, i) : cplx(0.0, 0.0);
            }
            if (i >= 2) {
                for (auto& c : comp)
                    for (auto* a : {&c.f, &c.dx, &c.dy, &c.dz}) mirror(*a, c.n, i);
                mirror(S_G, ns, i);
            }
        }
    }

    // Back to the planes.
    for (auto& c : comp)
        for (auto* a : {&c.f, &c.dx, &c.dy, &c.dz})
            if (c.n > 0) c.plan->backward(a->data());
    if (ns > 0 && DFT_DESC_S.is_ready()) DFT_DESC_S.backward(S_G.data());

    // The expression on every plane, averaged at the geometry nodes with the
    // weights of the elements that share them.
    const int nx = mesh::NUMBER_X;
    std::vector<cplx> INTEGRAND_G = work_array<cplx>(static_cast<std::int64_t>(nadv) * nx);
    std::vector<double> INTEGRAND(static_cast<size_t>(nperel));
    Values vals{};
    vals[T] = parameters::TIME;
    vals[RKV] = parameters::RKV;
    vals[P] = vals[SR] = vals[S] = 0.0;
    const Var value_of[3][4] = {{U, DUDX, DUDY, DUDZ}, {V, DVDX, DVDY, DVDZ}, {W, DWDX, DWDY, DWDZ}};
    for (int q = 1; q <= nadv; ++q) {
        vals[Z] = SEF_Z_COORDS(q);
        const size_t plane = static_cast<size_t>(q - 1) * static_cast<size_t>(nx);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            for (int j = 1; j <= nperel; ++j) {
                const int g = mesh::GLOBAL_NUMBER(j, e);
                vals[X] = mesh::GLOBAL_X(g);
                vals[Y] = mesh::GLOBAL_Y(g);
                for (size_t c = 0; c < 3; ++c) {
                    const auto& cs = comp[c];
                    const size_t at = static_cast<size_t>(q - 1) * static_cast<size_t>(cs.n) +
                                      static_cast<size_t>((*cs.numbering)(j, e) - 1);
                    vals[value_of[c][0]] = cs.f[at].real();
                    vals[value_of[c][1]] = cs.dx[at].real();
                    vals[value_of[c][2]] = cs.dy[at].real();
                    vals[value_of[c][3]] = cs.dz[at].real();
                }
                if (ns > 0)
                    vals[S] = S_G[static_cast<size_t>(q - 1) * static_cast<size_t>(ns) +
                                  static_cast<size_t>(mesh::GLOBAL_NUMBER_S(j, e) - 1)]
                                  .real();
                math_parser::S_EVALUATEFN_REAL(handle, vals, INTEGRAND[static_cast<size_t>(j - 1)]);
            }
            const long base = static_cast<long>(e - 1) * nperel;
            for (int j = 1; j <= nperel; ++j) {
                cplx& slot = INTEGRAND_G[plane + static_cast<size_t>(mesh::GLOBAL_NUMBER(j, e) - 1)];
                slot = cplx(slot.real() + element::WE(base + j) * INTEGRAND[static_cast<size_t>(j - 1)], slot.imag());
            }
        }
        for (int g = 1; g <= nx; ++g) INTEGRAND_G[plane + static_cast<size_t>(g - 1)] *= element::INV_MG_X(g);
    }
    // The mean over the planes, times the span (and the radius).
    DFT_DESC_X.forward(INTEGRAND_G.data());
    for (int g = 1; g <= nx; ++g) {
        cplx& m = INTEGRAND_G[static_cast<size_t>(g - 1)];
        m *= parameters::SEF_SPAN;
        if (parameters::AXISYMMETRIC) m *= element::RADIUS_X(g);
    }
    double integral = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        double sum = 0.0;
        const long base = static_cast<long>(e - 1) * nperel;
        for (int j = 1; j <= nperel; ++j)
            sum += element::WE(base + j) * INTEGRAND_G[static_cast<size_t>(mesh::GLOBAL_NUMBER(j, e) - 1)].real();
        integral += sum;
    }
    return integral;
}

bool blank_name(std::string_view FILE_NAME, std::string_view not_written) {
    if (!core::trim(FILE_NAME).empty()) return false;
    core::out_line("     Error! Error opening file \"\". " + std::string(not_written));
    return true;
}

} // namespace

void MODE_GRADIENT(std::span<const cplx> F, const core::Array<int, 2>& G, const core::Array<double, 1>& INV_MG,
                   std::span<cplx> DX, std::span<cplx> DY, std::span<cplx> VALS, std::span<cplx> D1,
                   std::span<cplx> D2) {
    const int nperel = mesh::NPEREL;
    std::fill(DX.begin(), DX.end(), cplx(0.0, 0.0));
    std::fill(DY.begin(), DY.end(), cplx(0.0, 0.0));
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int j = 1; j <= nperel; ++j) VALS[static_cast<size_t>(j - 1)] = F[static_cast<size_t>(G(j, e) - 1)];
        spatial_derivs::DDX_CMPLX(e, VALS, D1);
        spatial_derivs::DDY_CMPLX(e, VALS, D2);
        const long base = static_cast<long>(e - 1) * nperel;
        for (int j = 1; j <= nperel; ++j) {
            const size_t d = static_cast<size_t>(G(j, e) - 1);
            const double w = element::WE(base + j);
            DX[d] += D1[static_cast<size_t>(j - 1)] * w;
            DY[d] += D2[static_cast<size_t>(j - 1)] * w;
        }
    }
    for (size_t d = 0; d < DX.size(); ++d) {
        const double m = INV_MG(static_cast<long>(d + 1));
        DX[d] *= m;
        DY[d] *= m;
    }
}

double EVALUATE_INTEGRAL(std::string_view FILE_NAME, std::string_view FN_STR, int FIELD) {
    if (blank_name(FILE_NAME, "Integral not written.")) return 0.0;
    const int k = FIELD >= 1 && FIELD <= parameters::NPERT ? FIELD : 0;
    const int handle = compile_integrand(FN_STR, "INT");
    if (handle == 0) return 0.0;
    const double INTEGRAL = parameters::FOURIER_ACTIVE ? fourier_integral(handle) : element_integral(handle, k);
    if (!integrand_finite(handle, "INT")) return 0.0;
    if (!integrals_finite(std::span<const double>(&INTEGRAL, 1), FN_STR, "INT", false)) return 0.0;
    const std::string lines[] = {core::g_field(parameters::TIME) + core::g_field(INTEGRAL)};
    const std::string tail = ", integral = " + core::g_field(INTEGRAL);
    data_file::append(FILE_NAME, TIME_TITLE + "                 integral", lines,
                      {.what = "integral", .tail = tail, .not_written = "Integral not written."});
    return INTEGRAL;
}

std::vector<double> EVALUATE_INTEGRAL_EACH_FOURIER_MODE(std::string_view FILE_NAME, std::string_view FN_STR) {
    using namespace se_fourier_data;
    if (blank_name(FILE_NAME, "Mode integrals not written.")) return {};
    const int modes = parameters::NPLANES / 2 + 1;
    const int nperel = mesh::NPEREL;
    const int handle = compile_integrand(FN_STR, "INTF");
    if (handle == 0) return {};

    // Every stored mode's coefficients and derivatives, mode blocks of n.
    std::array<ComponentSpectra, 3> comp = {
        ComponentSpectra{&UF_G3, &mesh::GLOBAL_NUMBER_U, &element::INV_MG_U, &DFT_DESC_U, mesh::NUMBER_U, {}, {}, {}, {}},
        ComponentSpectra{&VF_G3, &mesh::GLOBAL_NUMBER_V, &element::INV_MG_V, &DFT_DESC_V, mesh::NUMBER_V, {}, {}, {}, {}},
        ComponentSpectra{&WF_G3, &mesh::GLOBAL_NUMBER_W, &element::INV_MG_W, &DFT_DESC_W, mesh::NUMBER_W, {}, {}, {}, {}}};
    for (auto& c : comp)
        for (auto* a : {&c.f, &c.dx, &c.dy, &c.dz}) *a = work_array<cplx>(static_cast<std::int64_t>(modes) * c.n);
    std::vector<cplx> vals(static_cast<size_t>(nperel)), d1(vals.size()), d2(vals.size());
    for (int k = 1; k <= modes; ++k)
        for (auto& c : comp) fill_mode(c, k, vals, d1, d2);

    std::vector<double> INTEGRAL_SUMS(static_cast<size_t>(modes), 0.0);
    std::vector<double> INTEGRAND(static_cast<size_t>(nperel));
    Values v{};
    v[T] = parameters::TIME;
    v[RKV] = parameters::RKV;
    v[P] = v[SR] = v[S] = 0.0;
    const Var value_of[3][4] = {{U, DUDX, DUDY, DUDZ}, {V, DVDX, DVDY, DVDZ}, {W, DWDX, DWDY, DWDZ}};
    for (int k = 1; k <= modes; ++k) {
        v[Z] = SEF_Z_COORDS(k);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            for (int i = 1; i <= nperel; ++i) {
                const int g = mesh::GLOBAL_NUMBER(i, e);
                v[X] = mesh::GLOBAL_X(g);
                v[Y] = mesh::GLOBAL_Y(g);
                for (size_t c = 0; c < 3; ++c) {
                    const auto& cs = comp[c];
                    const size_t at = static_cast<size_t>(k - 1) * static_cast<size_t>(cs.n) +
                                      static_cast<size_t>((*cs.numbering)(i, e) - 1);
                    v[value_of[c][0]] = std::abs(cs.f[at]);
                    v[value_of[c][1]] = std::abs(cs.dx[at]);
                    v[value_of[c][2]] = std::abs(cs.dy[at]);
                    v[value_of[c][3]] = std::abs(cs.dz[at]);
                }
                math_parser::S_EVALUATEFN_REAL(handle, v, INTEGRAND[static_cast<size_t>(i - 1)]);
            }
            double sum = 0.0;
            const long base = static_cast<long>(e - 1) * nperel;
            for (int i = 1; i <= nperel; ++i) {
                const double term = element::WE(base + i) * INTEGRAND[static_cast<size_t>(i - 1)];
                sum += parameters::AXISYMMETRIC ? term * element::RADIUS_X(mesh::GLOBAL_NUMBER(i, e)) : term;
            }
            INTEGRAL_SUMS[static_cast<size_t>(k - 1)] += parameters::SEF_SPAN * sum;
        }
    }
    if (!integrand_finite(handle, "INTF")) return {};
    if (!integrals_finite(INTEGRAL_SUMS, FN_STR, "INTF", true)) return {};

    std::string header = TIME_TITLE;
    std::string line = core::g_field(parameters::TIME);
    for (int k = 1; k <= modes; ++k) {
        header += mode_title(k - 1);
        line += core::g_field(INTEGRAL_SUMS[static_cast<size_t>(k - 1)]);
    }
    const std::string lines[] = {line + " "};
    data_file::append(FILE_NAME, header + " ", lines,
                      {.what = "SE/Fourier mode integrals", .not_written = "Mode integrals not written."});
    return INTEGRAL_SUMS;
}

} // namespace l2norm
