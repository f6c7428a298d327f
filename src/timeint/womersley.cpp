// Womersley inflow profile: the set-up from the coefficient file and the
// evaluation of the profile at a radius and a time.
#include "timeint/womersley.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <numbers>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "platform/complex_bessel.hpp"

namespace womersley_data {

int NUM_WOMERSLEY_MODES = 0;
core::Array<cplx, 1> WOMERSLEY_FOURIER_COEFFS;
core::Array<double, 1> WOMERSLEY_OMEGAS;
core::Array<double, 1> WOMERSLEY_ALPHAS;
double WOMERSLEY_DIAMETER = 0.0;
bool WOMERSLEY_VELOCITY_FORM = false;
int NUM_WOMERSLEY_BNDRY_NODES = 0;
core::Array<int, 1> WOMERSLEY_BNDRY_NODES;
core::Array<double, 1> WOMERSLEY_BNDRY_RS;
core::Array<cplx, 1> WOMERSLEY_WALL_J0_SCALED;
core::Array<cplx, 1> WOMERSLEY_MODE_FACTORS;

} // namespace womersley_data

namespace womersley {

namespace {

using cplx = std::complex<double>;
using namespace womersley_data;

constexpr double HALF_SQRT2 = std::numbers::sqrt2 / 2.0;
const cplx I_UNIT(0.0, 1.0);

// Imaginary part h of the Bessel argument alpha rho (-1 + i)/sqrt(2); the
// argument is (-h, h), so it lies exactly on the ray the Bessel layer serves.
double ray_height(double alpha, double rho) { return alpha * HALF_SQRT2 * rho; }

// Exponentially scaled J0 (and J1 with n = 2) at (-h, h).  False when the
// Bessel layer refuses the argument.
bool scaled_bessel(double h, int n, cplx out[2]) {
    double cyr[2] = {0.0, 0.0}, cyi[2] = {0.0, 0.0};
    int nz = 0, ierr = 0;
    complex_bessel::ZBESJ(-h, h, 0.0, 2, n, cyr, cyi, nz, ierr);
    if (ierr != 0) return false;
    for (int m = 0; m < n; ++m) out[m] = cplx(cyr[m], cyi[m]);
    return true;
}

// The coefficient file, read whole before anything of the set-up changes.
// The unit is closed however the reading ends (a malformed number may end it
// through the reader).
class CoefficientFile {
public:
    explicit CoefficientFile(int unit) : unit_(unit) {}
    ~CoefficientFile() { core::unit_close(unit_); }
    CoefficientFile(const CoefficientFile&) = delete;
    CoefficientFile& operator=(const CoefficientFile&) = delete;

    // Line 1: the count; lines 2..N + 1: one coefficient each.  Memory grows
    // with the lines actually read, never with the count alone.
    int read(std::vector<cplx>& coeffs) {
        bool eof = false;
        io::READ_LINE(unit_, eof);
        if (io::NUM_ITEMS < 1)
            CRITICAL_ERROR_WOMERSLEY("Number of Fourier modes in pressure gradient file not given.");
        int count = 0;
        io::READI(count);
        for (int k = 1; k <= count; ++k) {
            io::READ_LINE(unit_, eof);
            if (io::NUM_ITEMS < 2)
                CRITICAL_ERROR_WOMERSLEY("Insufficient Fourier mode components in file (two per line required).");
            double pgrad_r = 0.0, pgrad_i = 0.0;
            io::READF(pgrad_r);
            io::READF(pgrad_i);
            coeffs.emplace_back(pgrad_r, pgrad_i);
        }
        return count;
    }

private:
    int unit_;
};

bool is_readable_file(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::exists(name, ec) && !std::filesystem::is_directory(name, ec);
}

// The u Dirichlet dofs below the pipe radius, in ascending order.
void list_profile_nodes(double diameter, std::vector<int>& nodes, std::vector<double>& radii) {
    for (int j = mesh::NMH_U + 1; j <= mesh::NBNDRY_U; ++j) {
        const double y = mesh::GLOBAL_Y(mesh::INDX_U_TO_X(j));
        if (y < 0.5 * diameter) {
            nodes.push_back(j);
            radii.push_back(y);
        }
    }
}

template <class T>
void store(core::Array<T, 1>& target, const std::vector<T>& values) {
    target.deallocate();
    target.allocate(static_cast<long>(values.size()));
    for (size_t k = 0; k < values.size(); ++k) target(static_cast<long>(k + 1)) = values[k];
}

} // namespace

void CRITICAL_ERROR_WOMERSLEY(const std::string& REASON) {
    core::out_line("     *****");
    core::out_line("     ***** ERROR!  Failure in Womersley profile initialisation routine:");
    core::out_line("     *****         " + core::trim(REASON));
    core::out_line("     *****");
    core::out_line("     *****         Tarno terminating...");
    core::out_line("     *****");
    core::fatal_stop();
}

void INIT_WOMERSLEY(const std::string& FILE_NAME, double D, double OMEGA, bool VELOCITY_FORM) {
    int unit = 1;
    io::FIND_IO(unit);
    const std::string name = core::rtrim(FILE_NAME);
    if (!is_readable_file(name) || !core::unit_open_read(unit, name))
        CRITICAL_ERROR_WOMERSLEY("Pressure gradient data file not found.");
    std::vector<cplx> coeffs;
    int count = 0;
    {
        CoefficientFile file(unit);
        count = file.read(coeffs);
    }

    // Set-ups without a defined profile.
    if (count < 1) CRITICAL_ERROR_WOMERSLEY("Number of Fourier modes must be at least 1.");
    const double rkv = parameters::RKV;
    if (count >= 2 && !(OMEGA > 0.0 && rkv > 0.0))
        CRITICAL_ERROR_WOMERSLEY("Angular frequency and RKV must be positive for oscillating modes.");
    if (!(D > 0.0)) CRITICAL_ERROR_WOMERSLEY("Pipe diameter must be positive.");

    const size_t n = coeffs.size();
    std::vector<double> omegas(n), alphas(n);
    for (size_t k = 1; k <= n; ++k) omegas[k - 1] = static_cast<double>(k - 1) * OMEGA;
    for (size_t k = 1; k <= n; ++k) alphas[k - 1] = std::sqrt(omegas[k - 1] * rkv) * 0.5 * D;

    // Wall values and factors of the harmonics.  Scaled Bessel values keep
    // every quotient finite whatever the Womersley number.
    std::vector<cplx> wall(n, cplx(0.0, 0.0)), factors(n, cplx(0.0, 0.0));
    for (size_t k = 2; k <= n; ++k) {
        const double alpha = alphas[k - 1], omega_k = omegas[k - 1];
        const cplx c_k = coeffs[k - 1];
        cplx j[2];
        if (!scaled_bessel(ray_height(alpha, 1.0), VELOCITY_FORM ? 2 : 1, j))
            CRITICAL_ERROR_WOMERSLEY("Womersley numbers too large for the Bessel functions.");
        wall[k - 1] = j[0];
        if (VELOCITY_FORM) {
            // The pressure-gradient coefficient whose Womersley flow has the
            // mean velocity c_k: i alpha^2 J0(L)/(J0(L) - (2/L) J1(L)) times
            // nu/R^2 = omega_k/alpha^2.
            const double h = ray_height(alpha, 1.0);
            const cplx wall_arg(-h, h);
            const cplx jv = I_UNIT * (alpha * alpha) * j[0] / (j[0] - (2.0 / wall_arg) * j[1]);
            const cplx conv_four_coeff = jv * (omega_k / (alpha * alpha)) * c_k;
            factors[k - 1] = (I_UNIT * conv_four_coeff) / omega_k;
        } else {
            factors[k - 1] = (I_UNIT * c_k) / omega_k;
        }
    }

    std::vector<int> nodes;
    std::vector<double> radii;
    list_profile_nodes(D, nodes, radii);

    // Everything checked: the new set-up replaces the old one whole.
    NUM_WOMERSLEY_MODES = count;
    store(WOMERSLEY_FOURIER_COEFFS, coeffs);
    store(WOMERSLEY_OMEGAS, omegas);
    store(WOMERSLEY_ALPHAS, alphas);
    store(WOMERSLEY_WALL_J0_SCALED, wall);
    store(WOMERSLEY_MODE_FACTORS, factors);
    WOMERSLEY_DIAMETER = D;
    WOMERSLEY_VELOCITY_FORM = VELOCITY_FORM;
    NUM_WOMERSLEY_BNDRY_NODES = static_cast<int>(nodes.size());
    store(WOMERSLEY_BNDRY_NODES, nodes);
    store(WOMERSLEY_BNDRY_RS, radii);
}

double CALC_WOMERSLEY(double R, double T) {
    const double D = WOMERSLEY_DIAMETER;
    const double r_norm = (2.0 * R) / D;
    const int n = NUM_WOMERSLEY_MODES;
    if (n < 1) return 0.0;
    const cplx c1 = WOMERSLEY_FOURIER_COEFFS(1);
    cplx u_cmplx = WOMERSLEY_VELOCITY_FORM ? cplx(0.0, 0.0) : c1 * (parameters::RKV / 4.0) * (D * D / 4.0 - R * R);
    // J0 is even: the profile at -r is that at r.
    const double rho = std::fabs(r_norm);
    for (int k = 2; k <= n; ++k) {
        const double alpha = WOMERSLEY_ALPHAS(k);
        const double h_node = ray_height(alpha, rho), h_wall = ray_height(alpha, 1.0);
        cplx node[2];
        if (!scaled_bessel(h_node, 1, node)) return std::numeric_limits<double>::quiet_NaN();
        // J0(node)/J0(wall) from the scaled values: the scale factors
        // exp(-h) enter as exp(h_node - h_wall).
        const cplx ratio = node[0] / WOMERSLEY_WALL_J0_SCALED(k) * std::exp(h_node - h_wall);
        u_cmplx += WOMERSLEY_MODE_FACTORS(k) * (ratio - 1.0) * std::exp(I_UNIT * WOMERSLEY_OMEGAS(k) * T);
    }
    if (WOMERSLEY_VELOCITY_FORM) return 2.0 * c1.real() * (1.0 - r_norm * r_norm) + u_cmplx.real();
    return u_cmplx.real();
}

} // namespace womersley
