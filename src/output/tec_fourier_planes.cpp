// The output planes of the 3D Tecplot file of a spectral-element/Fourier
// run: bricks between the planes, weight tables, evaluation of the spectra
// on every plane, coordinates and the file's variable list.
#include <cmath>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/tec_fourier_internal.hpp"
#include "timeint/se_fourier.hpp"

namespace tec_out::fourier {
namespace {

constexpr double TWO_PI = 6.283185307179586;
// 1e-11 taken in single precision: the span closes when it is 2 pi within it.
constexpr double CLOSED_SPAN_TOL = 9.999999960041972e-12;

// Plane K's values of a spectrum, summed column by column in ascending
// order: Re F(c) cos + Im F(c) sin over the columns the weights keep.
void column_sum(const CVec& F, int NX, int NADV, const core::Array<double, 1>& COS_OMEGAS,
                const core::Array<double, 1>& SIN_OMEGAS, std::vector<double>& acc, FVec& out, int K) {
    std::fill(acc.begin(), acc.end(), 0.0);
    for (int c = 1; c <= NADV; ++c) {
        const double cw = COS_OMEGAS(c), sw = SIN_OMEGAS(c);
        const cplx* col = F.data() + static_cast<long>(c - 1) * NX;
        for (int j = 0; j < NX; ++j) acc[static_cast<size_t>(j)] += col[j].real() * cw + col[j].imag() * sw;
    }
    float* o = out.data() + static_cast<long>(K) * NX;
    for (int j = 0; j < NX; ++j) o[j] = static_cast<float>(acc[static_cast<size_t>(j)]);
}

// Plane K's values of a run field from its stored modes: mode 0 with its
// weight, every other mode twice.  dof_of_x maps geometry node to row.
// With TOTAL (the pressure) mode 0 is the total pressure of the mean flow,
// the ramp of PGRAD included.
void mode_sum(const core::Array<cplx, 2>& F, const std::vector<int>& dof_of_x, int NX,
              const core::Array<double, 1>& COS_OMEGAS, const core::Array<double, 1>& SIN_OMEGAS,
              FVec& out, int K, bool TOTAL = false) {
    const int M = std::max(parameters::NPLANES / 2, 0);
    float* o = out.data() + static_cast<long>(K) * NX;
    for (int j = 1; j <= NX; ++j) {
        const int G = dof_of_x[static_cast<size_t>(j - 1)];
        double s = 0.0;
        for (int m = 2; m <= M + 1; ++m) s += F(G, m).real() * COS_OMEGAS(m) + F(G, m).imag() * SIN_OMEGAS(m);
        const double mean =
            TOTAL ? parameters::total_pressure(F(G, 1).real(), mesh::GLOBAL_X(j), mesh::GLOBAL_Y(j)) : F(G, 1).real();
        o[j - 1] = static_cast<float>(mean * COS_OMEGAS(1) + (s + s));
    }
}

// The degree of freedom of every geometry node in a per-element numbering.
std::vector<int> dof_of_geometry_node(const core::Array<int, 2>& NUM) {
    std::vector<int> map(static_cast<size_t>(mesh::NUMBER_X), 1);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int i = 1; i <= mesh::NPEREL; ++i) map[static_cast<size_t>(mesh::GLOBAL_NUMBER(i, e) - 1)] = NUM(i, e);
    return map;
}

void allocate(FVec& v, int n) {
    v.deallocate();
    v.allocate(n);
}

} // namespace

bool span_is_closed() {
    return parameters::AXISYMMETRIC && std::fabs(parameters::SEF_SPAN - TWO_PI) < CLOSED_SPAN_TOL;
}

void build_bricks(int NPLANES_TEC, bool ISCIRCLE, core::Array<int, 2>& NODECONNECTIVITY, int& NFEELEM,
                  bool ANNOUNCE) {
    const int N = parameters::N, NX = mesh::NUMBER_X;
    const long columns = static_cast<long>(N - 1) * (N - 1) * mesh::NELEM * NPLANES_TEC;
    NODECONNECTIVITY.deallocate();
    NODECONNECTIVITY.allocate(8, columns > 0 ? columns : 0);
    NFEELEM = 0;
    for (int E = 1; E <= mesh::NELEM; ++E)
        for (int P = 1; P <= N - 1; ++P)
            for (int Q = 1; Q <= N - 1; ++Q) {
                auto G = [E](int p, int q) { return mesh::GLOBAL_NUMBER(mesh::ELEM_NUM_MAP(p, q, 1), E); };
                const int face[4] = {G(P, Q), G(P, Q + 1), G(P + 1, Q + 1), G(P + 1, Q)};
                for (int R = 1; R <= NPLANES_TEC; ++R) {
                    ++NFEELEM;
                    const int INDX = R == NPLANES_TEC && ISCIRCLE ? 0 : R;
                    for (int k = 0; k < 4; ++k) {
                        NODECONNECTIVITY(k + 1, NFEELEM) = (R - 1) * NX + face[k];
                        NODECONNECTIVITY(k + 5, NFEELEM) = INDX * NX + face[k];
                    }
                }
            }
    if (ANNOUNCE) core::out_line("       Node connectivity calculated...");
}

void wavenumber_table(int NADV, core::Array<double, 1>& WAVENUMBERS) {
    WAVENUMBERS.deallocate();
    WAVENUMBERS.allocate(NADV);
    const int H = NADV / 2;
    for (int n = 1; n <= H; ++n) {
        const double kappa = static_cast<double>(n) * TWO_PI / parameters::SEF_SPAN;
        WAVENUMBERS(NADV - n + 1) = -kappa;
        WAVENUMBERS(n + 1) = kappa;
    }
}

void plane_weights(int K, int NPLANES_TEC, int MODE_NUM, bool KEEP_ZERO_MODE,
                   const core::Array<double, 1>& WAVENUMBERS, core::Array<double, 1>& COS_OMEGAS,
                   core::Array<double, 1>& SIN_OMEGAS) {
    const int NADV = static_cast<int>(WAVENUMBERS.size());
    COS_OMEGAS.fill(0.0);
    SIN_OMEGAS.fill(0.0);
    auto set = [&](int q) {
        if (q < 1 || q > NADV) return;
        const double theta = WAVENUMBERS(q) * static_cast<double>(K) / static_cast<double>(NPLANES_TEC) *
                             parameters::SEF_SPAN;
        COS_OMEGAS(q) = std::cos(theta);
        SIN_OMEGAS(q) = std::sin(theta);
    };
    if (MODE_NUM < 0) {
        for (int q = 1; q <= NADV; ++q) set(q);
    } else if (MODE_NUM == 0) {
        set(1);
    } else if (MODE_NUM + 1 <= NADV) {
        set(MODE_NUM + 1);
        set(NADV - MODE_NUM + 1);
    }
    if (!KEEP_ZERO_MODE) {
        COS_OMEGAS(1) = 0.0;
        SIN_OMEGAS(1) = 0.0;
        core::out_line("       Zero-wavenumber (fundamental) mode subtracted from Tecplot output vectors...");
    }
}

void allocate_outputs(const Selection& s, Plot& plot) {
    const int n = plot.NTEC_NODES;
    for (FVec* v : {&plot.TEC_X, &plot.TEC_Y, &plot.TEC_Z}) allocate(*v, n);
    if (s.V(1))
        for (FVec* v : {&plot.TEC_U, &plot.TEC_V, &plot.TEC_W}) allocate(*v, n);
    if (s.V(2)) allocate(plot.TEC_P, n);
    if (s.V(3))
        for (FVec* v : {&plot.TEC_VORT_X, &plot.TEC_VORT_Y, &plot.TEC_VORT_Z}) allocate(*v, n);
    if (s.V(4))
        for (FVec& v : plot.TEC_GRAD) allocate(v, n);
    if (s.V(5)) allocate(plot.TEC_SR, n);
    if (s.V(6)) allocate(plot.TEC_LAMBDA2, n);
    if (parameters::SCALAR_ACTIVE) allocate(plot.TEC_S, n);
    if (s.V(7)) allocate(plot.TEC_USRFN, n);
}

std::vector<FileVariable> file_variables(const Selection& s, bool CYLINDRICAL_OUT, const Plot& plot) {
    const bool axi = parameters::AXISYMMETRIC;
    const bool cyl_vel = axi && CYLINDRICAL_OUT;
    std::vector<FileVariable> v = {{"X", &plot.TEC_X}, {"Y", &plot.TEC_Y}, {"Z", &plot.TEC_Z}};
    if (s.V(1)) {
        v.push_back({cyl_vel ? "U_z" : "U", &plot.TEC_U});
        v.push_back({cyl_vel ? "U_r" : "V", &plot.TEC_V});
        v.push_back({cyl_vel ? "U_theta" : "W", &plot.TEC_W});
    }
    if (s.V(2)) v.push_back({"P", &plot.TEC_P});
    if (s.V(3)) {
        v.push_back({axi ? "vort_r_theta_plane" : "vort_yz_plane", &plot.TEC_VORT_X});
        v.push_back({axi ? "vort_z_theta_plane" : "vort_xz_plane", &plot.TEC_VORT_Y});
        v.push_back({axi ? "vort_zr_plane" : "vort_xy_plane", &plot.TEC_VORT_Z});
    }
    if (s.V(4)) {
        static const char* const cart[9] = {"du/dx", "du/dy", "du/dz", "dv/dx", "dv/dy",
                                            "dv/dz", "dw/dx", "dw/dy", "dw/dz"};
        static const char* const cyl[9] = {"d(u_z)/dz",      "d(u_z)/dr",      "d(u_z)/d(theta)",
                                           "d(u_r)/dz",      "d(u_r)/dr",      "d(u_r)/d(theta)",
                                           "d(u_theta)/dz",  "d(u_theta)/dr",  "d(u_theta)/d(theta)"};
        for (size_t g = 0; g < 9; ++g) v.push_back({axi ? cyl[g] : cart[g], &plot.TEC_GRAD[g]});
    }
    if (s.V(5)) v.push_back({"SR", &plot.TEC_SR});
    if (s.V(6)) v.push_back({"lambda2", &plot.TEC_LAMBDA2});
    if (parameters::SCALAR_ACTIVE) v.push_back({"scalar", &plot.TEC_S});
    if (s.V(7)) v.push_back({"user_specified", &plot.TEC_USRFN});
    return v;
}

void synthesise_planes(const Selection& s, Spectra& w, int MODE_NUM, bool KEEP_ZERO_MODE, Plot& plot) {
    using namespace se_fourier_data;
    const int NX = w.NX, NADV = w.NADV;
    core::Array<double, 1> WAVENUMBERS, COS_OMEGAS(NADV), SIN_OMEGAS(NADV);
    wavenumber_table(NADV, WAVENUMBERS);
    std::vector<double> acc(static_cast<size_t>(NX));
    std::vector<int> p_of_x, s_of_x;
    if (s.V(2)) p_of_x = dof_of_geometry_node(mesh::GLOBAL_NUMBER_P);
    const bool scalar = parameters::SCALAR_ACTIVE && SF_G3.is_allocated();
    if (scalar) s_of_x = dof_of_geometry_node(mesh::GLOBAL_NUMBER_S);
    auto sum = [&](const CVec& F, FVec& out, int K) { column_sum(F, NX, NADV, COS_OMEGAS, SIN_OMEGAS, acc, out, K); };

    for (int K = 0; K <= plot.START_INDX; ++K) {
        plane_weights(K, plot.NPLANES_TEC, MODE_NUM, KEEP_ZERO_MODE, WAVENUMBERS, COS_OMEGAS, SIN_OMEGAS);
        if (s.V(1)) {
            sum(w.U_G, plot.TEC_U, K);
            sum(w.V_G, plot.TEC_V, K);
            sum(w.W_G, plot.TEC_W, K);
        }
        if (s.V(2)) mode_sum(PF_G, p_of_x, NX, COS_OMEGAS, SIN_OMEGAS, plot.TEC_P, K, true);
        if (s.V(3)) {
            sum(w.VORT_X_G, plot.TEC_VORT_X, K);
            sum(w.VORT_Y_G, plot.TEC_VORT_Y, K);
            sum(w.VORT_Z_G, plot.TEC_VORT_Z, K);
        }
        if (s.V(4))
            for (size_t g = 0; g < 9; ++g) sum(w.GRAD[g], plot.TEC_GRAD[g], K);
        if (s.V(5)) sum(w.SR_G, plot.TEC_SR, K);
        if (s.V(6)) sum(w.LAMBDA2_G, plot.TEC_LAMBDA2, K);
        if (scalar) mode_sum(SF_G3, s_of_x, NX, COS_OMEGAS, SIN_OMEGAS, plot.TEC_S, K);
        if (s.V(7)) sum(w.USRFN_G, plot.TEC_USRFN, K);
    }
}

void coordinates(const Selection& s, bool CYLINDRICAL_OUT, Plot& plot) {
    const int NX = mesh::NUMBER_X;
    const double span = parameters::SEF_SPAN;
    auto z_of = [&](int K) {
        return static_cast<double>(plot.NPLANES_TEC - K) / static_cast<double>(plot.NPLANES_TEC) * span;
    };
    for (int K = 0; K <= plot.START_INDX; ++K) {
        const long at = static_cast<long>(K) * NX;
        const auto z = static_cast<float>(z_of(K));
        for (int j = 1; j <= NX; ++j) {
            plot.TEC_X(at + j) = static_cast<float>(mesh::GLOBAL_X(j));
            plot.TEC_Y(at + j) = static_cast<float>(mesh::GLOBAL_Y(j));
            plot.TEC_Z(at + j) = z;
        }
    }
    if (parameters::AXISYMMETRIC) {
        // (x, r) on the plane at angle theta is (x, r cos theta, r sin theta).
        for (int K = 0; K <= plot.START_INDX; ++K) {
            const long at = static_cast<long>(K) * NX;
            const double c = std::cos(z_of(K)), sn = std::sin(z_of(K));
            for (int j = 1; j <= NX; ++j) {
                const double r = plot.TEC_Y(at + j);
                plot.TEC_Y(at + j) = static_cast<float>(r * c);
                plot.TEC_Z(at + j) = static_cast<float>(r * sn);
            }
        }
        if (s.V(1) && !CYLINDRICAL_OUT)
            for (int K = 0; K <= plot.START_INDX; ++K) {
                const long at = static_cast<long>(K) * NX;
                const double c = std::cos(z_of(K)), sn = std::sin(z_of(K));
                for (int j = 1; j <= NX; ++j) {
                    const double v = plot.TEC_V(at + j), wv = plot.TEC_W(at + j);
                    plot.TEC_V(at + j) = static_cast<float>(v * c - wv * sn);
                    plot.TEC_W(at + j) = static_cast<float>(v * sn + wv * c);
                }
            }
    }
    core::out_line("       Tecplot data vectors generated...");
}

} // namespace tec_out::fourier
