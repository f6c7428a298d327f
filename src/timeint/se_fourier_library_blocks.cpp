// The library's transforms in the Fourier advection term: the plans of row
// blocks of whole transform vectors (complex and real-data) that the driver
// runs where the direct sums do not serve, and the pass of dof blocks of a
// shared numbering through one real-data plan of a block's shape, from the
// stored modes through the planes' products back to the modal results.
#include "timeint/se_fourier_advect_internal.hpp"

namespace se_fourier::advection {

std::array<RowBlockPlans<fft::DftPlan>, 4> complex_blocks;
std::array<RowBlockPlans<fft::RealDftPlan>, 4> real_blocks;

namespace {

// ---- blocks of dofs through the library's transforms ---------------------------------------------
// The stored modes of a block of LIBRARY_BLOCK dofs are copied into a
// compact table of the block (each mode column read once, as one contiguous
// run), transformed there by one real-data plan of the block's shape,
// multiplied on the block's planes, transformed forward and copied out,
// times the forward scale, into the kept columns of the modal results.  The
// planes are never stored whole, and every transform reads values a block's
// width apart in a table that stays in the cache.  The last block is padded
// with zero rows, so that every block takes the same plan: a dof's bits
// depend on its place in its block only, not on the team.
fft::RealDftPlan library_block_plan;

// Rows g0 .. g0 + nb - 1 of columns 0 .. K - 1 of `from` into the compact
// coefficient table `to` (column k at k*B), zero in rows nb .. B - 1 and in
// columns K .. L/2 (the zero band and the mirror columns add nothing).
void stage_block_columns(const cplx* from, long count, long g0, int nb, int K, int columns, cplx* to) {
    constexpr long B = LIBRARY_BLOCK;
    for (int k = 0; k < K; ++k) {
        const cplx* col = from + static_cast<long>(k) * count + g0;
        cplx* t = to + k * B;
        for (int j = 0; j < nb; ++j) t[j] = col[j];
        for (long j = nb; j < B; ++j) t[j] = cplx(0.0, 0.0);
    }
    for (long v = static_cast<long>(K) * B; v < static_cast<long>(columns) * B; ++v) to[v] = cplx(0.0, 0.0);
}

// The same for the spanwise derivative of the modes `from`: column k times
// i omega_k (omegas[k]), as the gradient loop forms it.
void stage_block_spanwise(const cplx* from, long count, long g0, int nb, int K, int columns, const double* omegas,
                          cplx* to) {
    constexpr long B = LIBRARY_BLOCK;
    for (int k = 0; k < K; ++k) {
        const cplx factor = mul(cplx(0.0, 1.0), cplx(omegas[k], 0.0));
        const cplx* col = from + static_cast<long>(k) * count + g0;
        cplx* t = to + k * B;
        for (int j = 0; j < nb; ++j) t[j] = mul(factor, col[j]);
        for (long j = nb; j < B; ++j) t[j] = cplx(0.0, 0.0);
    }
    for (long v = static_cast<long>(K) * B; v < static_cast<long>(columns) * B; ++v) to[v] = cplx(0.0, 0.0);
}

template <bool AXI>
void library_block_pass_body(const LibraryBlockPass& pass, long first, long last, double* dft) {
    constexpr long B = LIBRARY_BLOCK;
    const fft::RealDftPlan& plan = library_block_plan;
    const int L = plan.length(), K = pass.modes, columns = L / 2 + 1;
    const int slots = pass.scalar ? REAL_SLOTS : DSDX_SLOT;
    const long plane_values = static_cast<long>(L) * B;
    thread_local std::vector<double> keep;
    thread_local std::vector<cplx> keep_c;
    if (keep.size() < static_cast<size_t>(REAL_SLOTS * plane_values)) keep.resize(REAL_SLOTS * plane_values);
    if (keep_c.size() < static_cast<size_t>(columns * B)) keep_c.resize(static_cast<size_t>(columns * B));
    double* planes = keep.data();
    cplx* coefficients = keep_c.data();
    for (long block = first; block < last; ++block) {
        const long g0 = block * B;
        const int nb = static_cast<int>(std::min<long>(B, pass.count - g0));
        const double t0 = dft ? core::wall_time() : 0.0;
        for (int s = 0; s < slots; ++s) {
            if (s == DUDZ_SLOT || s == DVDZ_SLOT || s == DWDZ_SLOT || s == DSDZ_SLOT)
                stage_block_spanwise(pass.modes_of[static_cast<size_t>(SLOT_VARIABLE[s])], pass.count, g0, nb, K,
                                     columns, pass.omegas, coefficients);
            else if (s == U_SLOT || s == V_SLOT || s == W_SLOT)
                stage_block_columns(pass.in[static_cast<size_t>(s)], pass.count, g0, nb, K, columns, coefficients);
            else
                stage_block_columns(pass.in[static_cast<size_t>(s)], pass.rows, g0 - pass.row0, nb, K, columns,
                                    coefficients);
            plan.backward(coefficients, planes + s * plane_values);
        }
        const double t1 = dft ? core::wall_time() : 0.0;
        block_products<AXI>(pass, planes, plane_values, L, B, nb, g0);
        const double t2 = dft ? core::wall_time() : 0.0;
        for (int q = 0; q < (pass.scalar ? 4 : 3); ++q) {
            plan.forward_unscaled(planes + PRODUCT_SLOTS[q] * plane_values, coefficients);
            for (int k = 0; k < K; ++k) {
                const cplx* from = coefficients + k * B;
                cplx* to = pass.out[static_cast<size_t>(q)] + k * pass.out_ld + (g0 - pass.out_row0);
                for (int j = 0; j < nb; ++j) to[j] = scale(from[j], pass.scale);
            }
        }
        if (dft) *dft = ((*dft + core::wall_time()) - t2 + t1) - t0;
    }
}

} // namespace

void stored_modes_backward(const RowBlockPlans<fft::RealDftPlan>& plans, int modes, cplx* c, double* x, long first,
                           long last) {
    const long rows = plans.count;
    for (long k = modes; k <= plans.length / 2; ++k) std::fill(c + k * rows + first, c + k * rows + last, cplx(0.0, 0.0));
    plans.of(first, last).backward(c + first, x + first);
}

bool make_library_block_plan(int L) {
    if (library_block_plan.is_ready() && library_block_plan.length() == L) return true;
    return library_block_plan.create(L, LIBRARY_BLOCK, LIBRARY_BLOCK);
}

void run_library_block_pass(const LibraryBlockPass& pass) {
    const long blocks = (pass.count + LIBRARY_BLOCK - 1) / LIBRARY_BLOCK;
    over_dof_blocks(blocks, pass.count * library_block_plan.length(), [&](long first, long last, double* dft) {
        if (pass.r_node)
            library_block_pass_body<true>(pass, first, last, dft);
        else
            library_block_pass_body<false>(pass, first, last, dft);
    });
    return_block_rows(pass, LIBRARY_BLOCK, pass.modes, pass.spare);
}

} // namespace se_fourier::advection
