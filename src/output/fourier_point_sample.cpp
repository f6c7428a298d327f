#include "output/fourier_point_sample.hpp"

#include <array>
#include <complex>
#include <cstdio>
#include <vector>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "output/data_file.hpp"
#include "timeint/se_fourier.hpp"

namespace ptcl_tracking {

namespace {

using core::View1;
using cplx = std::complex<double>;

std::string title(std::string_view name) {
    std::string t(name);
    if (t.size() < 25) t.insert(0, 25 - t.size(), ' ');
    return t;
}

// The element holding (x, y) and the point's parametric coordinates there;
// 0 with the warning line when the point lies in no element.
int locate(double x, double y, std::array<double, 2>& para) {
    std::array<double, 2> point = {x, y};
    int elem = 0;
    domain_interp::FIND_PARA_COORDS(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                    View1<const double>(point.data(), 2), View1<double>(para.data(), 2), elem,
                                    mesh::Z1D1.view(), mesh::Z1D2.view(), {}, mesh::Z2D1.view(),
                                    mesh::Z2D2.view(), {}, {}, {}, {}, {}, {}, {}, std::nullopt,
                                    domain_interp::NEAR_WALL_TOL);
    if (elem == 0) core::out_line("     ***** Warning: Point outside domain - no interpolation conducted *****");
    return elem;
}

// Real and imaginary parts of mode column k of a modal field at the point.
cplx interp_mode(const se_fourier_data::ModalArray& field, const core::Array<int, 2>& numbering, int elem, int k,
                 const std::array<double, 2>& para, std::vector<double>& re, std::vector<double>& im) {
    for (int j = 1; j <= mesh::NPEREL; ++j) {
        const cplx c = field(numbering(j, elem), k);
        re[static_cast<size_t>(j - 1)] = c.real();
        im[static_cast<size_t>(j - 1)] = c.imag();
    }
    const View1<const double> at(para.data(), 2);
    double r = 0.0, i = 0.0;
    domain_interp::ELEMENTAL_INTERP(at, View1<const double>(re.data(), mesh::NPEREL), r);
    domain_interp::ELEMENTAL_INTERP(at, View1<const double>(im.data(), mesh::NPEREL), i);
    return {r, i};
}

// The lines appended to the file (created with its header when missing);
// the console line names it as new or existing.
bool write_file(std::string_view FILENAME, const std::string& header, const std::vector<std::string>& lines,
                std::string_view what) {
    return data_file::append(FILENAME, header, lines, {.what = what, .not_written = "No data written."});
}

} // namespace

bool GET_SAMPLED_FOURIER_MODES(std::string_view FILENAME, double X, double Y) {
    using namespace se_fourier_data;
    std::array<double, 2> para = {0.0, 0.0};
    const int elem = locate(X, Y, para);
    if (elem == 0) return false;
    const int modes = parameters::NPLANES / 2 + 1;
    const bool axi = parameters::AXISYMMETRIC;
    std::vector<double> re(static_cast<size_t>(mesh::NPEREL)), im(re.size());
    std::string header = title("t") + title("x") + title("y");
    std::string line = core::g_field(parameters::TIME) + core::g_field(X) + core::g_field(Y);
    for (int k = 1; k <= modes; ++k) {
        char label[16];
        std::snprintf(label, sizeof label, "k%03d", k);
        const char* const suffixes_planar[] = {"_u_REz", "_u_IMz", "_v_REz", "_v_IMz", "_w_REz", "_w_IMz"};
        const char* const suffixes_axi[] = {"_u_z_REz", "_u_z_IMz", "_u_r_REz",
                                            "_u_r_IMz", "_u_theta_REz", "_u_theta_IMz"};
        for (const char* s : axi ? suffixes_axi : suffixes_planar) header += title(std::string(label) + s);
        const cplx u = interp_mode(UF_G3, mesh::GLOBAL_NUMBER_U, elem, k, para, re, im);
        const cplx v = interp_mode(VF_G3, mesh::GLOBAL_NUMBER_V, elem, k, para, re, im);
        const cplx w = interp_mode(WF_G3, mesh::GLOBAL_NUMBER_W, elem, k, para, re, im);
        for (double value : {u.real(), u.imag(), v.real(), v.imag(), w.real(), w.imag()})
            line += core::g_field(value);
    }
    return write_file(FILENAME, header + " ", {line + " "}, "interpolated flow quantities");
}

bool GET_SAMPLED_AUTOCORRELATION_SE_FOURIER(std::string_view FILENAME, double X, double Y) {
    using namespace se_fourier_data;
    std::array<double, 2> para = {0.0, 0.0};
    const int elem = locate(X, Y, para);
    if (elem == 0) return false;
    const int nadv = parameters::NADV;
    const int modes = parameters::NPLANES / 2 + 1;
    std::vector<double> re(static_cast<size_t>(mesh::NPEREL)), im(re.size());
    // One-sided power spectra of the modes other than the spanwise mean.
    std::array<std::vector<cplx>, 3> ac;
    std::array<double, 3> variance = {0.0, 0.0, 0.0};
    for (auto& a : ac) a.assign(static_cast<size_t>(nadv), cplx(0.0, 0.0));
    for (int k = 2; k <= std::min(nadv, modes); ++k) {
        const cplx c[3] = {interp_mode(UF_G3, mesh::GLOBAL_NUMBER_U, elem, k, para, re, im),
                           interp_mode(VF_G3, mesh::GLOBAL_NUMBER_V, elem, k, para, re, im),
                           interp_mode(WF_G3, mesh::GLOBAL_NUMBER_W, elem, k, para, re, im)};
        for (int m = 0; m < 3; ++m) {
            const cplx p = c[m] * std::conj(c[m]);
            ac[static_cast<size_t>(m)][static_cast<size_t>(k - 1)] = p;
            variance[static_cast<size_t>(m)] += p.real();
        }
    }
    for (int m = 0; m < 3; ++m) {
        auto& a = ac[static_cast<size_t>(m)];
        DFT_DESC_SINGLE.backward(a.data());
        const double var = variance[static_cast<size_t>(m)];
        if (var > 9.999999960041972e-12)
            for (auto& v : a) v /= var;
    }
    const bool axi = parameters::AXISYMMETRIC;
    std::string header = title("t") + title("x") + title("y") + title("z");
    if (axi)
        header += title("autocorr_u_z") + title("autocorr_u_r") + title("autocorr_u_theta");
    else
        header += title("autocorr_u") + title("autocorr_v") + title("autocorr_w");
    std::vector<std::string> lines;
    for (int j = 1; j <= nadv + 1; ++j) {
        const size_t i = static_cast<size_t>(j <= nadv ? j - 1 : 0);
        const double z = j <= nadv ? SEF_Z_COORDS(j) : parameters::SEF_SPAN;
        std::string l = core::g_field(parameters::TIME) + core::g_field(X) + core::g_field(Y) + core::g_field(z);
        for (const auto& a : ac) l += core::g_field(a[i].real());
        lines.push_back(std::move(l));
    }
    return write_file(FILENAME, header, lines, "autocorrelations");
}

} // namespace ptcl_tracking
