// The reconstruction state, the temporal transform, and the evaluation of the
// stored base flow in time that the step loops call.
#include "timeint/reconvel.hpp"

#include <cmath>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/interpolation.hpp"

namespace reconvel_data {

// Builds temporal Fourier coefficients from snapshots and evaluates the loaded base flow at a
// requested time. RECON holds what the evaluation reads, while STORE keeps a series still being
// collected apart from it. The plan must be created for the snapshot table's sizes before
// TEMPORAL_FOURIER_MODES runs, since that function uses the shared plan unchecked. At each
// evaluation, reconstruct_stored_field selects one variable's tables and shifts the time, then
// RECON_INTERP combines their columns by the scheme in RECON.
Reconstruction RECON;
StoreSeries STORE;
fft::DftPlan DFT_DESC_RECON;

} // namespace reconvel_data

namespace reconvel {

using core::Array;
using core::View1;
using namespace reconvel_data;

bool RECONVEL_INIT_DFT_DESCRIPTOR(int NUM_SNAPSHOTS, int NEL_NODES) {
    // A refusal here leaves the existing plan as it was.
    if (NUM_SNAPSHOTS < 1 || NEL_NODES < 1) return false;
    return DFT_DESC_RECON.create(NUM_SNAPSHOTS, NEL_NODES);
}

Array<cplx, 2> TEMPORAL_FOURIER_MODES(const Array<double, 2>& SNAPSHOTS, const Array<int, 1>& GATHER, int ROWS) {
    const long nodes = SNAPSHOTS.extent(1);
    const int N = static_cast<int>(SNAPSHOTS.extent(2));
    // Real input gives conjugate-symmetric coefficients, so the frequencies above N/2 carry
    // nothing new and are dropped.
    const int M = N / 2 + 1;
    // Snapshot j of every node is the j-th block of nodes values: the
    // transforms run along the rows of the (node, snapshot) table.
    std::vector<cplx> DFT_ARRAY(static_cast<size_t>(nodes) * static_cast<size_t>(N));
    const double* s = SNAPSHOTS.data();
    for (size_t k = 0; k < DFT_ARRAY.size(); ++k) DFT_ARRAY[k] = cplx(s[k], 0.0);
    DFT_DESC_RECON.forward(DFT_ARRAY.data());

    Array<cplx, 2> modes(ROWS, M);
    // Doubling stands in for the dropped conjugate partner. The mean has none, nor has the highest
    // frequency of an even N: N = 4 doubles only column 2 of 3, N = 5 doubles columns 2 and 3.
    const int last_doubled = (N + 1) / 2;
    for (int k = 1; k <= M; ++k) {
        const cplx* column = DFT_ARRAY.data() + static_cast<size_t>(k - 1) * static_cast<size_t>(nodes);
        const bool doubled = k >= 2 && k <= last_doubled;
        for (int i = 1; i <= ROWS; ++i) {
            const cplx c = column[GATHER(i) - 1];
            modes(i, k) = doubled ? 2.0 * c : c;
        }
    }
    return modes;
}

void RECON_INTERP(int NDOF, double T_RECON, View1<double> VEC_INTERP, const Array<double, 2>& VEC_RECONVEL,
                  const Array<cplx, 2>& VEC_F_MODES) {
    const Reconstruction& r = RECON;
    const int N = r.NUM_SNAPSHOTS;
    if (NDOF < 1 || N < 1) return;
    // Limits the work to NDOF entries at the caller's stride; anything beyond them in a longer
    // target stays untouched.
    const View1<double> out(VEC_INTERP.data(), NDOF, VEC_INTERP.stride(), 1);

    if (r.RECON_METHOD == 0) {
        // Real part of sum_k F(:, k) exp(i omega_k t), accumulated in k.
        const int M = N / 2 + 1;
        out.fill(0.0);
        const long rows = VEC_F_MODES.extent(1);
        for (int K = 1; K <= M; ++K) {
            // Column 1 has frequency 0 and adds the mean; the angle depends only on K, so one sine
            // and cosine serve every row.
            const double THETA = r.RECONVEL_OMEGAS(K) * T_RECON;
            const double c = std::cos(THETA), s = std::sin(THETA);
            const cplx* F = VEC_F_MODES.data() + static_cast<size_t>(K - 1) * static_cast<size_t>(rows);
            if (out.contiguous()) {
                double* y = out.data();
                for (int i = 0; i < NDOF; ++i) y[i] += c * F[i].real() - s * F[i].imag();
            } else {
                for (int i = 1; i <= NDOF; ++i) out(i) += c * F[i - 1].real() - s * F[i - 1].imag();
            }
        }
        return;
    }
    if (r.RECON_METHOD == 1) {
        // Lagrange weights of the snapshot times at T_RECON: the interpolant of
        // the identity's columns.  Kept per thread, so that the steps allocate
        // nothing once the storage has the size of the series.
        thread_local Array<double, 2> INTERP_MATRIX;
        thread_local Array<double, 1> INTERP_LAGRANGE_COEFFS;
        thread_local std::vector<double> tableau;
        // The identity depends only on N, so a new load with the same count reuses it. Only the
        // diagonal is written, which relies on allocate leaving zeros elsewhere.
        if (INTERP_MATRIX.extent(1) != N) {
            INTERP_MATRIX.allocate(N, N);
            for (int k = 1; k <= N; ++k) INTERP_MATRIX(k, k) = 1.0;
            INTERP_LAGRANGE_COEFFS.allocate(N);
        }
        // Interpolating N unit columns once replaces interpolating NDOF rows. With times 0, 0.5, 1
        // and T_RECON = 0.25 the weights are 0.375, 0.75, -0.125, which sum to 1.
        interpolation::POLINT_MULTIPLE_DATA_SETS(r.RECONVEL_TIMES.view(), INTERP_MATRIX, T_RECON,
                                                 INTERP_LAGRANGE_COEFFS.view(), tableau);
        out.fill(0.0);
        const long rows = VEC_RECONVEL.extent(1);
        for (int K = 1; K <= N; ++K) {
            const double a = INTERP_LAGRANGE_COEFFS(K);
            // Columns are spaced by the table's own row count, which need not equal NDOF.
            const double* x = VEC_RECONVEL.data() + static_cast<size_t>(K - 1) * static_cast<size_t>(rows);
            for (int i = 1; i <= NDOF; ++i) out(i) += a * x[i - 1];
        }
        return;
    }
    if (r.RECON_METHOD == 2) {
        // RECONVEL_LOAD refuses fewer than three snapshots for this scheme, so the count is not
        // checked again here.
        interpolation::AKIMA_MULTIPLE_DATA_SETS(N, NDOF, r.RECONVEL_TIMES.view(), VEC_RECONVEL, T_RECON, out);
    }
}

bool reconstruct_stored_field(char VAR, double TIME, View1<double> FIELD) {
    const Reconstruction& r = RECON;
    const bool vel = parameters::RECON_VEL_ACTIVE;
    bool on = false;
    int ndof = 0;
    const Array<double, 2>* snaps = nullptr;
    const Array<cplx, 2>* modes = nullptr;
    switch (VAR) {
    case 'u': on = vel && r.ISRECON_U; ndof = mesh::NUMBER_U; snaps = &r.U_RECONVEL; modes = &r.U_F_MODES; break;
    case 'v': on = vel && r.ISRECON_V; ndof = mesh::NUMBER_V; snaps = &r.V_RECONVEL; modes = &r.V_F_MODES; break;
    case 'w': on = vel && r.ISRECON_W; ndof = mesh::NUMBER_W; snaps = &r.W_RECONVEL; modes = &r.W_F_MODES; break;
    // Pressure follows the velocity switch; its own flag is still needed because a load may leave
    // it out.
    case 'p': on = vel && r.ISRECON_P; ndof = mesh::NUMBER_P; snaps = &r.P_RECONVEL; modes = &r.P_F_MODES; break;
    case 's':
        on = parameters::RECON_SCALAR_ACTIVE && r.ISRECON_S;
        ndof = mesh::NUMBER_S;
        snaps = &r.S_RECONVEL;
        modes = &r.S_F_MODES;
        break;
    default: break;
    }
    // An unknown VAR also ends here, since on stays false and the null table pointers are never
    // dereferenced.
    if (!on || FIELD.size() < ndof) return false;
    // With RECON_T0 = 12, TIME = 12.5 evaluates the series at 0.5.
    RECON_INTERP(ndof, TIME - r.RECON_T0, FIELD, *snaps, *modes);
    return true;
}

} // namespace reconvel
