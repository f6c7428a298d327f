// The planar streamfunction from a two-component velocity field.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/program_end.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/spatial_derivs.hpp"
#include "output/tec_out.hpp"
#include "platform/blas_lapack.hpp"

extern "C" void dgels_(const char* trans, const blas_int* m, const blas_int* n, const blas_int* nrhs,
                       double* a, const blas_int* lda, double* b, const blas_int* ldb, double* work,
                       const blas_int* lwork, blas_int* info, fstrlen);

namespace tec_out {

namespace {

// The node slot at which psi is 0: the lowest-numbered vertex of the mesh
// file that lies on the axis (axisymmetric runs) or else on a side with a
// boundary tag, in the lowest-numbered element that holds it (the element
// whose value the plotting file keeps at a shared point).  Vertex k of an
// element sits at tensor position (1, 1), (1, N), (N, N), (N, 1); side s
// joins vertices s and s mod 4 + 1.  0 when no vertex qualifies.
long psi_reference_slot() {
    const int NELEM = mesh::NELEM, N = parameters::N;
    const long nvert = mesh::MSH_NODES.size();
    std::vector<char> on_axis(static_cast<size_t>(nvert) + 1, 0), on_wall(on_axis.size(), 0);
    for (int e = 1; e <= NELEM; ++e)
        for (int k = 1; k <= 4; ++k) {
            const int v = mesh::MSH_ELEMS(e).N(k);
            if (v < 1 || v > nvert) continue;
            if (parameters::AXISYMMETRIC && std::fabs(mesh::MSH_NODES(v).Y) < mesh::AXIS_RADIUS) on_axis[static_cast<size_t>(v)] = 1;
            const int next = mesh::MSH_ELEMS(e).N(k % 4 + 1);
            if (mesh::MSH_ELEMS(e).B(k) >= 1) {
                on_wall[static_cast<size_t>(v)] = 1;
                if (next >= 1 && next <= nvert) on_wall[static_cast<size_t>(next)] = 1;
            }
        }
    long vertex = 0;
    for (const auto* flags : {&on_axis, &on_wall}) {
        for (long v = 1; v <= nvert && vertex == 0; ++v)
            if ((*flags)[static_cast<size_t>(v)]) vertex = v;
        if (vertex != 0) break;
    }
    if (vertex == 0) return 0;
    for (int e = 1; e <= NELEM; ++e)
        for (int k = 1; k <= 4; ++k)
            if (mesh::MSH_ELEMS(e).N(k) == vertex) {
                const int p = k == 3 || k == 4 ? N : 1, q = k == 2 || k == 3 ? N : 1;
                return static_cast<long>(e - 1) * mesh::NPEREL + mesh::ELEM_NUM_MAP(p, q, 1);
            }
    return 0;
}

} // namespace

void COMPUTE_STREAMFUNCTION(core::View1<const double> U_IN, core::View1<const double> V_IN,
                            core::View1<double> PSI_IN) {
    const int NELEM = mesh::NELEM, NPEREL = mesh::NPEREL, NB = mesh::NB;
    const core::View1<const double> U_EL(U_IN.data(), U_IN.size(), U_IN.stride());
    const core::View1<const double> V_EL(V_IN.data(), V_IN.size(), V_IN.stride());
    const core::View1<double> PSI_EL(PSI_IN.data(), PSI_IN.size(), PSI_IN.stride());
    const int rows = 2 * NPEREL + 1;
    core::Array<double, 2> A(rows, NPEREL);
    core::Array<double, 1> B(rows), R(NPEREL), WORK_DGELS(3 * NPEREL + 1);

    // Element least squares: d psi/dy = r u, d psi/dx = -r v, psi(1) = 0.
    for (int e = 1; e <= NELEM; ++e) {
        const long j0 = static_cast<long>(e - 1) * NPEREL;
        A.fill(0.0);
        const auto& DX = spatial_derivs::DX_CSR(e);
        const auto& DY = spatial_derivs::DY_CSR(e);
        for (int i = 1; i <= NPEREL; ++i) {
            for (int m = DX.ROWINDEX(i); m <= DX.ROWINDEX(i + 1) - 1; ++m) A(i, DX.COL(m)) = DX.VAL(m);
            for (int m = DY.ROWINDEX(i); m <= DY.ROWINDEX(i + 1) - 1; ++m)
                A(NPEREL + i, DY.COL(m)) = DY.VAL(m);
        }
        A(rows, 1) = 1.0;
        for (int k = 1; k <= NPEREL; ++k) R(k) = parameters::AXISYMMETRIC ? mesh::LOCAL_Y(j0 + k) : 1.0;
        for (int k = 1; k <= NPEREL; ++k) {
            B(k) = 0.0 - V_EL(j0 + k) * R(k);
            B(NPEREL + k) = U_EL(j0 + k) * R(k);
        }
        B(rows) = 0.0;
        const char trans = 'N';
        const blas_int m = rows, n = NPEREL, nrhs = 1, lwork = 3 * NPEREL + 1;
        blas_int info = 0;
        dgels_(&trans, &m, &n, &nrhs, A.data(), &m, B.data(), &m, WORK_DGELS.data(), &lwork, &info, 1);
        if (info < 0) {
            core::out_line("     Error! Parameter " + std::to_string(-info) +
                           " supplied to DGELS routine in streamfunction evaluation has an illegal value. Tarno terminating.");
            core::fatal_stop();
        }
        if (info > 0) {
            core::out_line("     Error! The DGELS routine failed: The " + std::to_string(info) +
                           "th diagonal element of triangular factor is zero.");
            core::fatal_stop();
        }
        for (int k = 1; k <= NPEREL; ++k) PSI_EL(j0 + k) = B(k);
    }

    // Continuity passes: shift each element by the mean mismatch of its
    // boundary values against the mass-weighted nodal means.
    const auto& INDX = mesh::INDX_EL_TO_X;
    const auto& WE = element::WE;
    const auto& INV_MG_X = element::INV_MG_X;
    std::vector<double> PSI_AVGS(static_cast<size_t>(mesh::NBNDRY_X) + 1);
    std::vector<double> ELEM_BNDRY_PSI_AVG(static_cast<size_t>(NELEM) + 1);
    std::vector<double> ELEM_PSI_SHIFT(static_cast<size_t>(NELEM) + 1);
    double TOT_SHIFT = 1.7976931348623157e308, TOT_SHIFT_OLD = 0.0;
    int ITER = 0;
    for (;;) {
        ++ITER;
        std::fill(PSI_AVGS.begin(), PSI_AVGS.end(), 0.0);
        for (int e = 1; e <= NELEM; ++e)
            for (int k = 1; k <= NB; ++k) {
                const long j = static_cast<long>(e - 1) * NPEREL + k;
                PSI_AVGS[static_cast<size_t>(INDX(j))] += WE(j) * PSI_EL(j);
            }
        for (int g = 1; g <= mesh::NBNDRY_X; ++g) PSI_AVGS[static_cast<size_t>(g)] = INV_MG_X(g) * PSI_AVGS[static_cast<size_t>(g)];
        TOT_SHIFT_OLD = TOT_SHIFT;
        TOT_SHIFT = 0.0;
        for (int e = 1; e <= NELEM; ++e)
            for (int k = 1; k <= NB; ++k) {
                const long j = static_cast<long>(e - 1) * NPEREL + k;
                TOT_SHIFT += std::fabs(PSI_AVGS[static_cast<size_t>(INDX(j))] - PSI_EL(j));
            }
        for (int e = 1; e <= NELEM; ++e) {
            double own = 0.0, mean = 0.0;
            for (int k = 1; k <= NB; ++k) {
                const long j = static_cast<long>(e - 1) * NPEREL + k;
                own += PSI_EL(j);
                mean += PSI_AVGS[static_cast<size_t>(INDX(j))];
            }
            ELEM_BNDRY_PSI_AVG[static_cast<size_t>(e)] = own / static_cast<double>(NB);
            ELEM_PSI_SHIFT[static_cast<size_t>(e)] = mean / static_cast<double>(NB) - ELEM_BNDRY_PSI_AVG[static_cast<size_t>(e)];
        }
        for (int e = 1; e <= NELEM; ++e)
            for (int k = 1; k <= NPEREL; ++k)
                PSI_EL(static_cast<long>(e - 1) * NPEREL + k) += ELEM_PSI_SHIFT[static_cast<size_t>(e)];
        if (ITER > 10 && TOT_SHIFT > TOT_SHIFT_OLD) break;
        if (std::fabs(TOT_SHIFT - TOT_SHIFT_OLD) < core::SP_1EM11) break;
        // A mismatch that is not a number never settles.
        if (std::isnan(TOT_SHIFT)) break;
    }

    // The additive constant: psi exactly 0 at the reference vertex (on a
    // wall, so that a wall that is one streamline is psi = 0 all along; in
    // axisymmetric runs on the axis), or, on a mesh without one, at the
    // first node.
    const long ref = psi_reference_slot();
    const double offset = PSI_EL(ref >= 1 ? ref : 1);
    for (long i = 1; i <= PSI_EL.size(); ++i) PSI_EL(i) -= offset;
}

} // namespace tec_out
