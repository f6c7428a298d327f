#include "output/l2norm.hpp"

#include <algorithm>
#include <vector>

#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "output/data_file.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_vect.hpp"

namespace l2norm {

namespace {

constexpr double TWO_PI = 6.283185307179586;

const std::string TIME_TITLE = "                        t";

size_t node_count() { return static_cast<size_t>(std::max(mesh::NUMBER_X, 0)); }

// The square of entry (row, col) of a perturbation part; a part without rows
// (the complementary parts when WVEL came after PERT) counts as 0.
double sq(const core::Array<double, 2>& part, int row, int col) {
    if (row < 1 || row > part.extent(1) || col < 1 || col > part.extent(2)) return 0.0;
    const double x = part(row, col);
    return x * x;
}

// The square of entry row of a base-flow level; a level that does not exist
// counts as 0.
double sq(const core::Array<double, 1>& level, int row) {
    if (row < 1 || row > level.size()) return 0.0;
    const double x = level(row);
    return x * x;
}

// u^2 + v^2 + w^2 at every geometry node of a 2D or 3D run without Fourier
// modes, times 2 pi r when axisymmetric.
void squared_speed(int field, std::vector<double>& VEL_MAG_SQR) {
    using namespace floquet;
    const int nx = mesh::NUMBER_X;
    const bool pert = mesh::NDIM == 2 && field != 0;
    const bool w_base = mesh::NDIM == 3 || parameters::WVEL_ACTIVE;
    for (int n = 1; n <= nx; ++n) {
        const int iu = mesh::INDX_X_TO_U(n), iv = mesh::INDX_X_TO_V(n), iw = mesh::INDX_X_TO_W(n);
        double U, V, W;
        if (pert) {
            U = sq(UP_G3, iu, field);
            V = sq(VP_G3, iv, field);
            W = sq(WP_IMAG_G3, iw, field);
            if (parameters::WVEL_ACTIVE) {
                U += sq(UP_IMAG_G3, iu, field);
                V += sq(VP_IMAG_G3, iv, field);
                W += sq(WP_G3, iw, field);
            }
        } else {
            U = sq(ti_vect::U_G3, iu);
            V = sq(ti_vect::V_G3, iv);
            W = w_base ? sq(ti_vect::W_G3, iw) : 0.0;
        }
        double s = (U + V) + W;
        if (parameters::AXISYMMETRIC) s = (s * TWO_PI) * element::RADIUS_X(n);
        VEL_MAG_SQR[static_cast<size_t>(n - 1)] = s;
    }
}

// The sum over the elements of WE times a geometry-node quantity, element by
// element.
double integrate(const std::vector<double>& at_node) {
    const int nperel = mesh::NPEREL;
    double total = 0.0;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        double S = 0.0;
        for (int i = 1; i <= nperel; ++i)
            S += element::WE((e - 1) * nperel + i) * at_node[static_cast<size_t>(mesh::GLOBAL_NUMBER(i, e) - 1)];
        total += S;
    }
    return total;
}

// |F(row, col)|^2, 0 beyond the stored columns.
double modulus_sq(const se_fourier_data::ModalArray& F, int row, int col) {
    if (col > F.extent(2) || row < 1 || row > F.extent(1)) return 0.0;
    return std::norm(F(row, col));
}

} // namespace

std::string mode_title(int mode) {
    std::string label;
    if (mode < 10)
        label = "k00" + std::to_string(mode);
    else if (mode < 100)
        label = "k0" + std::to_string(mode);
    else if (mode < 1000)
        label = "k" + std::to_string(mode);
    else
        label = "k***";   // the four-character label has no room for more
    return "                   E_" + label;
}

void FILL_SPECTRUM(const se_fourier_data::ModalArray& F, const core::Array<int, 1>& INDX, std::span<cplx> OUT) {
    const size_t nx = node_count();
    const int nadv = parameters::NADV;
    std::fill(OUT.begin(), OUT.end(), cplx(0.0, 0.0));
    const int modes = std::min<long>(parameters::NPLANES / 2 + 1, F.extent(2));
    for (int K = 1; K <= modes; ++K) {
        cplx* slot = OUT.data() + static_cast<size_t>(K - 1) * nx;
        for (size_t n = 1; n <= nx; ++n) slot[n - 1] = F(INDX(static_cast<long>(n)), K);
        if (K < 2) continue;
        cplx* mirror = OUT.data() + static_cast<size_t>(nadv - K + 1) * nx;
        for (size_t n = 1; n <= nx; ++n) mirror[n - 1] = std::conj(F(INDX(static_cast<long>(n)), K));
    }
}

void SEF_VEL_MAG_SQR(std::span<double> VEL_MAG_SQR) {
    using namespace se_fourier_data;
    const size_t nx = node_count();
    const size_t total = nx * static_cast<size_t>(parameters::NADV);
    std::vector<cplx> UG(total), VG(total), WG(total);
    FILL_SPECTRUM(UF_G3, mesh::INDX_X_TO_U, UG);
    FILL_SPECTRUM(VF_G3, mesh::INDX_X_TO_V, VG);
    FILL_SPECTRUM(WF_G3, mesh::INDX_X_TO_W, WG);
    DFT_DESC_X.backward(UG.data());
    DFT_DESC_X.backward(VG.data());
    DFT_DESC_X.backward(WG.data());
    // The squares overwrite the u planes (each entry reads only its own place).
    for (size_t i = 0; i < total; ++i) {
        const double u = UG[i].real(), v = VG[i].real(), w = WG[i].real();
        UG[i] = cplx((u * u + v * v) + w * w, 0.0);
    }
    DFT_DESC_X.forward(UG.data());
    for (size_t n = 1; n <= nx; ++n) {
        double s = UG[n - 1].real() * parameters::SEF_SPAN;
        if (parameters::AXISYMMETRIC) s = s * element::RADIUS_X(static_cast<long>(n));
        VEL_MAG_SQR[n - 1] = s;
    }
}

double L2_INTEGRAL(int FIELD) {
    const int field = FIELD >= 1 && FIELD <= parameters::NPERT ? FIELD : 0;
    std::vector<double> VEL_MAG_SQR(node_count());
    if (parameters::FOURIER_ACTIVE)
        SEF_VEL_MAG_SQR(VEL_MAG_SQR);
    else
        squared_speed(field, VEL_MAG_SQR);
    return integrate(VEL_MAG_SQR);
}

double WRITE_L2NORM(std::string_view FILENAME, int FIELD) {
    const double L2 = L2_INTEGRAL(FIELD);
    const std::string lines[] = {core::g_field(parameters::TIME) + core::g_field(L2)};
    const std::string tail = ", L2 = " + core::g_field(L2);
    data_file::append(FILENAME, TIME_TITLE + "                       L2", lines,
                      {.what = "L2 norm", .tail = tail, .not_written = "L2 norm not written."});
    return L2;
}

bool SE_FOUR_MODE_ENERGIES(std::string_view FILENAME) {
    using namespace se_fourier_data;
    const size_t nx = node_count();
    const int M = parameters::NPLANES / 2 + 1;
    std::vector<double> MODE_ENERGIES(nx);
    std::string header = TIME_TITLE;
    std::string line = core::g_field(parameters::TIME);
    for (int k = 1; k <= M; ++k) {
        for (size_t i = 1; i <= nx; ++i) {
            const long n = static_cast<long>(i);
            MODE_ENERGIES[i - 1] = (modulus_sq(UF_G3, mesh::INDX_X_TO_U(n), k) +
                                    modulus_sq(VF_G3, mesh::INDX_X_TO_V(n), k)) +
                                   modulus_sq(WF_G3, mesh::INDX_X_TO_W(n), k);
        }
        header += mode_title(k - 1);
        line += core::g_field(integrate(MODE_ENERGIES));
    }
    const std::string lines[] = {line + " "};
    return data_file::append(FILENAME, header + " ", lines,
                             {.what = "SE/Fourier mode energies", .not_written = "Mode energies not written."});
}

} // namespace l2norm
