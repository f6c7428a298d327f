/*
 * Rebuilds velocity, gradients, pressure and strain rate at a point by gathering one element's
 * modal coefficients, differentiating them mode by mode and summing the modes there. Single points
 * and particles share this evaluation and the line format; a single point is first searched for in
 * the mesh, while particles already carry their element. Each evaluation overwrites its scratch,
 * so two threads must not share one. Finished lines reach the file in one append.
 */
#include "output/point_sample_sef.hpp"

#include <omp.h>

#include <complex>
#include <new>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/number_format.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"
#include "output/data_file.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"
#include "operators/spatial_derivs.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_walk.hpp"
#include "timeint/se_fourier.hpp"

namespace ptcl_tracking {

namespace {

using core::View1;
using cplx = std::complex<double>;

// Pads on the left to 25 characters, so "ID" gets 23 blanks; a longer text stays whole and would
// shift the columns after it.
std::string title(std::string_view name) {
    std::string t(name);
    if (t.size() < 25) t.insert(0, 25 - t.size(), ' ');
    return t;
}

} // namespace

// NPLANES / 2 is an integer division: 8 planes give 5 modes, so with NPEREL = 9 a block has 45
// coefficients and the 17 arrays take 765.
void SefPointScratch::size_for_run() {
    const size_t block = static_cast<size_t>(mesh::NPEREL) * static_cast<size_t>(parameters::NPLANES / 2 + 1);
    work.assign(static_cast<size_t>(SEF_SAMPLE_ARRAYS) * block, cplx(0.0, 0.0));
}

// Values must be gathered before they are differentiated, and derivatives filled before they are
// summed at the point. Arrays 0 to 3 hold u, v, w and p. ELEM is 1-based and must name an existing
// element, since it goes straight into the index arithmetic.
void CALC_SAMPLED_POINT_INFO_SEF(int ELEM, const std::array<double, 3>& PARA_COORDS, SefSample& OUT,
                                 SefPointScratch& SCRATCH) {
    using namespace se_fourier_data;
    const int npe = mesh::NPEREL;
    const int modes = parameters::NPLANES / 2 + 1;
    const size_t block = static_cast<size_t>(npe) * static_cast<size_t>(modes);
    // u, v, w, p, the nine derivatives, s and its three derivatives, each
    // NPEREL x modes, column by column.
    if (SCRATCH.work.size() < static_cast<size_t>(SEF_SAMPLE_ARRAYS) * block) SCRATCH.size_for_run();
    // Taken only after the size check, since resizing may move the storage and leave an earlier
    // pointer dangling.
    cplx* const work = SCRATCH.work.data();
    const auto arr = [&](int a) { return work + static_cast<size_t>(a) * block; };
    const View1<const double> point(PARA_COORDS.data(), 3);
    const auto reconstruct = [&](int a) {
        double r = 0.0;
        ELEMENTAL_INTERP_SEF(point, arr(a), npe, r);
        return r;
    };
    const std::array<double, 2> xi = {PARA_COORDS[0], PARA_COORDS[1]};
    // The nodes of an element sit consecutively in LOCAL_X and LOCAL_Y: with 9 nodes, element 3
    // uses entries 19 to 27.
    const long first = static_cast<long>(ELEM - 1) * npe + 1;
    domain_interp::ELEMENTAL_INTERP(View1<const double>(xi.data(), 2), mesh::LOCAL_X.view().section(first, first + npe - 1),
                                    OUT.X_VAL);
    domain_interp::ELEMENTAL_INTERP(View1<const double>(xi.data(), 2), mesh::LOCAL_Y.view().section(first, first + npe - 1),
                                    OUT.Y_VAL);
    OUT.Z_VAL = PARA_COORDS[2];
    const ModalArray* fields[4] = {&UF_G3, &VF_G3, &WF_G3, &PF_G};
    const core::Array<int, 2>* numbering[4] = {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W,
                                               &mesh::GLOBAL_NUMBER_P};
    // Local node j is looked up in the numbering of its own field. Mode k starts at entry (k - 1)
    // * npe, the column layout the derivative calls rely on.
    for (int a = 0; a < 4; ++a)
        for (int k = 1; k <= modes; ++k)
            for (int j = 1; j <= npe; ++j)
                arr(a)[static_cast<size_t>((k - 1) * npe + j - 1)] = (*fields[a])((*numbering[a])(j, ELEM), k);
    OUT.U = reconstruct(0);
    OUT.V = reconstruct(1);
    OUT.W = reconstruct(2);
    // The total pressure: the ramp of PGRAD, along the span too.
    OUT.P = parameters::total_pressure(reconstruct(3), OUT.X_VAL, OUT.Y_VAL, OUT.Z_VAL);
    if (parameters::SCALAR_ACTIVE) {
        // Arrays 13 to 16: s, ds/dx, ds/dy, ds/dz.
        for (int k = 1; k <= modes; ++k)
            for (int j = 1; j <= npe; ++j)
                arr(13)[static_cast<size_t>((k - 1) * npe + j - 1)] = SF_G3(mesh::GLOBAL_NUMBER_S(j, ELEM), k);
        for (int k = 1; k <= modes; ++k) {
            const size_t off = static_cast<size_t>((k - 1) * npe);
            // Along the span a mode is differentiated by multiplying with i omega_k, so the z
            // array needs no element operator.
            const double omega = element::SEF_Z_OMEGAS(k);
            const std::span<const cplx> col(arr(13) + off, static_cast<size_t>(npe));
            spatial_derivs::DDX_CMPLX(ELEM, col, std::span<cplx>(arr(14) + off, static_cast<size_t>(npe)));
            spatial_derivs::DDY_CMPLX(ELEM, col, std::span<cplx>(arr(15) + off, static_cast<size_t>(npe)));
            for (int j = 0; j < npe; ++j) arr(16)[off + static_cast<size_t>(j)] = cplx(0.0, omega) * col[static_cast<size_t>(j)];
        }
        OUT.S = reconstruct(13);
        OUT.DSDX = reconstruct(14);
        OUT.DSDY = reconstruct(15);
        OUT.DSDZ = reconstruct(16);
    }
    // Derivative arrays 4 + 3c + d: component c (u, v, w), direction d (x, y, z).
    for (int k = 1; k <= modes; ++k) {
        const size_t off = static_cast<size_t>((k - 1) * npe);
        const double omega = element::SEF_Z_OMEGAS(k);
        // Component v (c = 1) fills arrays 7, 8 and 9 and w (c = 2) fills 10, 11 and 12, clear of
        // p in 3 and the scalar from 13.
        for (int c = 0; c < 3; ++c) {
            const std::span<const cplx> col(arr(c) + off, static_cast<size_t>(npe));
            spatial_derivs::DDX_CMPLX(ELEM, col, std::span<cplx>(arr(4 + 3 * c) + off, static_cast<size_t>(npe)));
            spatial_derivs::DDY_CMPLX(ELEM, col, std::span<cplx>(arr(5 + 3 * c) + off, static_cast<size_t>(npe)));
            for (int j = 0; j < npe; ++j) arr(6 + 3 * c)[off + static_cast<size_t>(j)] = cplx(0.0, omega) * col[static_cast<size_t>(j)];
        }
    }
    // Listed in the order of arrays 4 to 12; changing one order without the other would silently
    // swap gradients.
    double* grads[9] = {&OUT.DUDX, &OUT.DUDY, &OUT.DUDZ, &OUT.DVDX, &OUT.DVDY, &OUT.DVDZ, &OUT.DWDX, &OUT.DWDY, &OUT.DWDZ};
    for (int g = 0; g < 9; ++g) *grads[g] = reconstruct(4 + g);

    // The strain rate works on copies, so the reported gradients stay plain derivatives, with no
    // 1/r factors in axisymmetric runs.
    double dudz1 = OUT.DUDZ, dvdz1 = OUT.DVDZ, dwdy1 = OUT.DWDY, dwdz1 = OUT.DWDZ;
    if (parameters::AXISYMMETRIC) {
        const double r = OUT.Y_VAL;
        if (r > mesh::AXIS_RADIUS) {
            dudz1 = OUT.DUDZ / r;
            dvdz1 = OUT.DVDZ / r;
            // For the rigid rotation w = 2r at r = 0.5, DWDY is 2 and W / r is 1 / 0.5 = 2, so
            // this shear term vanishes.
            dwdy1 = OUT.DWDY - OUT.W / r;
            // Radial motion stretches a ring even without angular variation: V = 0.1 and DWDZ =
            // 0.2 at r = 0.5 give 0.6.
            dwdz1 = (OUT.DWDZ + OUT.V) / r;
        } else {
            // At or inside AXIS_RADIUS a division by r could blow up, so the 1/r terms are dropped
            // and dwdy1 keeps the plain DWDY.
            dudz1 = 0.0;
            dvdz1 = 0.0;
            dwdz1 = 0.0;
        }
    }
    const double a = 0.5 * (OUT.DUDY + OUT.DVDX), b = 0.5 * (dudz1 + OUT.DWDX), c = 0.5 * (dvdz1 + dwdy1);
    const std::array<double, 9> s = {OUT.DUDX, a, b, a, OUT.DVDY, c, b, c, dwdz1};
    mat_ops::GET_STRAIN_RATE('N', 3, s, OUT.SR);
}

// The titles must stay in the order in which SEF_SAMPLE_LINE writes its values. Axisymmetric runs
// only rename columns: x becomes z, y becomes r and z becomes theta.
std::string SEF_SAMPLE_HEADER(bool with_id) {
    const char* const planar[] = {"t", "x", "y", "z", "u", "v", "w", "du/dx", "du/dy", "du/dz", "dv/dx", "dv/dy",
                                  "dv/dz", "dw/dx", "dw/dy", "dw/dz", "strain_rate_mag", "p"};
    const char* const cylindrical[] = {"t", "z", "r", "theta", "u_z", "u_r", "u_theta", "d(u_z)/dz", "d(u_z)/dr",
                                       "d(u_z)/d(theta)", "d(u_r)/dz", "d(u_r)/dr", "d(u_r)/d(theta)",
                                       "d(u_theta)/dz", "d(u_theta)/dr", "d(u_theta)/d(theta)", "strain_rate_mag",
                                       "p"};
    const char* const planar_s[] = {"s", "ds/dx", "ds/dy", "ds/dz"};
    const char* const cylindrical_s[] = {"s", "ds/dz", "ds/dr", "ds/d(theta)"};
    std::string header;
    for (const char* t : parameters::AXISYMMETRIC ? cylindrical : planar) header += title(t);
    if (parameters::SCALAR_ACTIVE)
        for (const char* t : parameters::AXISYMMETRIC ? cylindrical_s : planar_s) header += title(t);
    if (with_id) header += title("ID");
    return header;
}

std::string SEF_SAMPLE_LINE(const SefSample& s) {
    std::string line;
    line.reserve(23 * 25);
    for (double v : {parameters::TIME, s.X_VAL, s.Y_VAL, s.Z_VAL, s.U, s.V, s.W, s.DUDX, s.DUDY, s.DUDZ, s.DVDX,
                     s.DVDY, s.DVDZ, s.DWDX, s.DWDY, s.DWDZ, s.SR, s.P})
        line += core::g_field(v);
    if (parameters::SCALAR_ACTIVE)
        for (double v : {s.S, s.DSDX, s.DSDY, s.DSDZ}) line += core::g_field(v);
    return line;
}

void GET_SAMPLED_POINT_SEF(std::string_view FILENAME, double X, double Y, double Z) {
    std::array<double, 2> point = {X, Y};
    std::array<double, 2> xi = {0.0, 0.0};
    int elem = 0;
    domain_interp::FIND_PARA_COORDS(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                    View1<const double>(point.data(), 2), View1<double>(xi.data(), 2), elem,
                                    mesh::Z1D1.view(), mesh::Z1D2.view(), {}, mesh::Z2D1.view(),
                                    mesh::Z2D2.view(), {}, {}, {}, {}, {}, {}, {}, std::nullopt,
                                    domain_interp::NEAR_WALL_TOL);
    // Returning before the append keeps the file from being created or extended. Only x and y take
    // part in the search, so Z is never a reason to reject the point.
    if (elem == 0) {
        core::out_line("     ***** Warning: Point outside domain - point data not written to file. *****");
        return;
    }
    SefSample s;
    SefPointScratch scratch;
    scratch.size_for_run();
    CALC_SAMPLED_POINT_INFO_SEF(elem, {xi[0], xi[1], Z}, s, scratch);
    const std::string lines[] = {SEF_SAMPLE_LINE(s)};
    data_file::append(FILENAME, SEF_SAMPLE_HEADER(false), lines, {.what = {}, .not_written = "Point data not written."});
}

bool SAVE_PTCL_SAMPLE_DATA_SEF(std::string_view FILENAME, const data_file::Messages& messages) {
    // Without storage for the results nothing is written, and the file is
    // reported as one that could not be opened.
    auto no_storage = [&]() {
        if (!messages.not_written.empty())
            core::out_line("     Error! Error opening file \"" + core::trim(FILENAME) + "\". " +
                           std::string(messages.not_written));
        return false;
    };
    using namespace ptcl_tracking_data;
    const int n = NUM_PTCLS > 0 ? NUM_PTCLS : 0;
    // The results of every particle, and one scratch per thread of the
    // team, made before the loop.  One evaluation touches every stored mode
    // of the element's nodes about thirteen times (seventeen with the scalar).
    const long work = static_cast<long>(n) * mesh::NPEREL * (parameters::NPLANES / 2 + 1);
    const int threads = core::team_for(work);
    std::vector<SefSample> results;
    std::vector<SefPointScratch> scratch;
    // The loop's storage is obtained here because an exception leaving an OpenMP region would end
    // the program; scratch sized beforehand also spares the evaluation from allocating inside the
    // loop.
    try {
        results.resize(static_cast<size_t>(n));
        scratch.resize(static_cast<size_t>(threads));
        for (SefPointScratch& s : scratch) s.size_for_run();
    } catch (const std::bad_alloc&) {
        return no_storage();
    }
#pragma omp parallel num_threads(threads) if (threads > 1)
    {
        // Thread numbers stay below threads, and a serial run has number 0, so each thread gets a
        // scratch of its own.
        SefPointScratch& mine = scratch[static_cast<size_t>(omp_get_thread_num())];
#pragma omp for schedule(static)
        // Iteration i writes only slot i - 1, so no locking is needed and the results keep
        // particle order.
        for (int i = 1; i <= n; ++i)
            CALC_SAMPLED_POINT_INFO_SEF(PTCL_ELEM(i), {PTCL_XI1(i), PTCL_XI2(i), PTCL_XI3(i)},
                                        results[static_cast<size_t>(i - 1)], mine);
    }
    // The lines in particle order, on the calling thread.
    std::vector<std::string> lines;
    // Building the strings allocates as well; nothing has been written yet, so a failure here
    // leaves the file as it was.
    try {
        lines.reserve(static_cast<size_t>(n));
        for (int i = 1; i <= n; ++i)
            lines.push_back(SEF_SAMPLE_LINE(results[static_cast<size_t>(i - 1)]) + title(std::to_string(PTCL_ID(i))));
    } catch (const std::bad_alloc&) {
        return no_storage();
    }
    return data_file::append(FILENAME, SEF_SAMPLE_HEADER(true), lines, messages);
}

} // namespace ptcl_tracking
