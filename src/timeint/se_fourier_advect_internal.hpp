// What the files of the Fourier advection term share among themselves (not
// for callers elsewhere, who read se_fourier_advect.hpp):
//   se_fourier_advect.cpp            the driver ADVECTION_RHS_SE_FOURIER, its
//                                    checks, the vector pools and the choice of
//                                    the transforms
//   se_fourier_advect_gradients.cpp  the modal gradient loop and the element
//                                    kernels of several vectors at once
//   se_fourier_advect_products.cpp   the products on the planes and the return
//                                    of the kept columns to the modal results
//   se_fourier_spanwise_sums.cpp     the direct spanwise sums between stored
//                                    modes and real planes, and the pass of dof
//                                    blocks through them
//   se_fourier_library_blocks.cpp    the library's transform plans for row
//                                    blocks and the pass of dof blocks through
//                                    the library's real-data transforms
//
// The spanwise transforms of a row (one dof) of L = NADV planes, with the
// stored modes c_0 .. c_{K-1} (K = NPLANES/2 + 1, column k + 1 of a modal
// array) and c_{-k} = conj(c_k), are those of platform/fft.hpp:
//   backward  x_p = sum_{|k| < K} c_k exp(+2 pi i k p / L), unscaled,
//   forward   c_k = (1/L) sum_{p = 0 .. L-1} x_p exp(-2 pi i k p / L),
// plane p (from 0) at z = SEF_Z_COORDS(p + 1).  The wavenumbers between
// K - 1 and L - K + 1 (the Nyquist index L/2 among them for even L) hold
// zero before the backward transforms and are dropped after the forward ones.
#pragma once

#include <omp.h>

#include <algorithm>
#include <array>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "timeint/se_fourier_processes.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "platform/fft.hpp"
#include "timeint/se_fourier_advect.hpp"

namespace se_fourier::advection {

// ---- complex arithmetic as the products are defined ------------------------------

// (a, b)(c, d) = (ac - bd, ad + bc), in full whatever the parts hold.
inline cplx mul(cplx a, cplx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}
// A real factor: both parts scaled.
inline cplx scale(cplx a, double r) { return {a.real() * r, a.imag() * r}; }
inline cplx conjugate(cplx a) { return {a.real(), 0.0 - a.imag()}; }
inline cplx negated(cplx a) { return {0.0 - a.real(), 0.0 - a.imag()}; }
// The same operations on real planes.
inline double mul(double a, double b) { return a * b; }
inline double scale(double a, double r) { return a * r; }
inline double negated(double a) { return 0.0 - a; }

// ---- the transform vectors ----------------------------------------------------------

enum Slot {
    U_SLOT, V_SLOT, W_SLOT,
    DUDX_SLOT, DUDY_SLOT, DUDZ_SLOT, DVDX_SLOT, DVDY_SLOT, DVDZ_SLOT, DWDX_SLOT, DWDY_SLOT, DWDZ_SLOT,
    DSDX_SLOT, DSDY_SLOT, DSDZ_SLOT,
    FU_SLOT, FV_SLOT, FW_SLOT, FS_SLOT,
    SLOT_COUNT
};

// The variable each slot follows: 0 u, 1 v, 2 w, 3 s.
constexpr std::array<int, SLOT_COUNT> SLOT_VARIABLE = {0, 1, 2, 0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 1, 2, 3};

// The fifteen transformed vectors (slots U_SLOT .. DSDZ_SLOT) that have real
// plane vectors when the planes are real; the products overwrite the x
// derivatives of their own variable (each dof's x derivative is read once,
// by the one node that then writes its product).
constexpr int REAL_SLOTS = FU_SLOT;

// The error line and stop when a vector of `values` complex values cannot
// be had.
void out_of_memory(std::int64_t values);

// ---- the static schedule -----------------------------------------------------------

// The contiguous block [first, last) of `total` iterations that thread t of
// a team of nt takes.
inline void static_block(long total, int t, int nt, long& first, long& last) {
    const long chunk = total / nt, rest = total % nt;
    first = t * chunk + std::min<long>(t, rest);
    last = first + chunk + (t < rest ? 1 : 0);
}

// ---- modal gradients (se_fourier_advect_gradients.cpp) --------------------------------

// What the gradient loop fills: every column the complex transforms read
// (mirrors and zero band included), columns 1..M + 1 only (for the
// library's real-data transforms), or in columns 1..M + 1 only the x
// and y derivative sums before their division by the assembled masses (the
// direct sums read the values and form the spanwise derivatives and the
// division themselves).
enum class GradientFill { full, stored, derivative_sums };

// The loop of SEF_MODAL_GRADIENTS, filling what `fill` says.  With ROWS
// (0 <= ROWS < the dofs, u, v, w and s numbered alike, the stored fill) the
// x, y and z derivative vectors hold rows ROW0 .. ROW0 + ROWS - 1 alone,
// column k at k*ROWS.  Only the columns of modes MODE0 .. MODE1 (-1: the
// last) are formed; with FROM_MODE0 the vectors' first column is MODE0's.
void modal_gradients(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                     const ModalArray* S_G_IN, const AdvectionVectors& vec, GradientFill fill, long row0 = 0,
                     long rows = -1, int mode0 = 1, int mode1 = -1, bool from_mode0 = false);

// ---- real planes (se_fourier_advect.cpp) ------------------------------------------------
// Whenever the mean mode of every transformed vector is real (as in every
// real flow) the planes carry real values: the vectors then go through
// real-data transforms into real plane vectors, the products are real, and
// the forward transforms give the kept columns only.  The results agree
// with the complex transforms of the same vectors to rounding.

template <class Plan>
struct RowBlockPlans;
struct SpanwiseSums;

struct RealPlanes {
    std::array<double*, REAL_SLOTS> at{};
    std::array<const RowBlockPlans<fft::RealDftPlan>*, 4> plan{};
    const SpanwiseSums* sums = nullptr;   // the direct sums serve instead of the plans
    bool blocks = false;                  // the sums run block by block (no whole planes)
};

// ---- products and the return to modes (se_fourier_advect_products.cpp) -----------------

// The products of SEF_VELOCITY_PRODUCTS(_AXI) and SEF_SCALAR_PRODUCTS(_AXI)
// on real planes, each written over the x derivative of its variable.
template <bool AXI>
void real_velocity_products(const RealPlanes& r, int nu, int nadv, int nv, int nw);
template <bool AXI>
void real_scalar_products(const RealPlanes& r, int ns, int nadv, int nu, int nv, int nw);

struct ReturnField {
    const cplx* planes;
    ModalArray* modes;
};

// Columns 1..NPLANES/2 + 1 of the forward-transformed products into the
// modal results: unchanged, or (`scaled`) times scale_by where the forward
// transforms were unscaled.
void return_modes(const ReturnField* fields, int nfields, bool scaled = false, double scale_by = 1.0);

// ---- direct sums (se_fourier_spanwise_sums.cpp) ------------------------------------------
// Short rows are transformed by direct sums over the stored modes, a block
// of dofs at a time, vectorised across the block: for the lengths of most
// runs (a large prime factor such as 17 in 34) that beats the library's
// transforms severalfold, and every row gets the same sums in the same
// order.  The mirror columns and the zero band add nothing to the sums.  An
// even length L = 2H (every run without the two-thirds rule) folds the
// planes p, L - p, H - p and H + p into one set of sums split by the parity
// of the wavenumber, half the work of the plain sums.
constexpr int SUMS_MOST_MODES = 40;   // direct sums up to this many stored modes
constexpr int SUMS_BLOCK = 64;        // dofs per block, staged in the cache
constexpr int SUMS_PART = 16;         // dofs of a block whose plain sums stay in registers
// Dofs per block of the pass through the library's transforms.
constexpr long LIBRARY_BLOCK = 32;

struct SpanwiseSums {
    int length = 0, modes = 0;
    std::vector<double> cosine, sine;   // of 2 pi q / length, q = 0 .. length - 1
    void make(int L, int K);
};
// The sums of the run, made for NADV and the stored modes.
extern SpanwiseSums spanwise_sums;

// Where the backward sums read coefficient k (k = 0 .. K - 1) of row g:
// c[k*count + g]; with `row_scale` times the row's factor (the inverse
// masses of an unaveraged derivative sum), with `omegas` the spanwise
// derivative (0, omegas[k]) times the coefficient.  Both are formed as the
// gradient loop forms the averaged and spanwise derivatives, bit for bit.
struct SumsInput {
    const cplx* c = nullptr;
    const double* row_scale = nullptr;
    const double* omegas = nullptr;
    // Where c holds some rows alone: column k - 1 at c + (k - 1) ld, row g
    // at (g - row0) in it (ld 0: every row, column k - 1 at (k - 1) count).
    long ld = 0, row0 = 0;
};

// Over the dof blocks [first, last) of SUMS_BLOCK rows each of a vector of
// `count` rows: the backward sums of `in` into the real planes of x (plane p
// at x + p*count), for rows whose mean coefficient is real (its imaginary
// part is not read); the forward sums of the planes of x, times `scale`,
// into columns 1..K of c (column k at (k - 1)*count).
void sums_backward(const SpanwiseSums& t, const SumsInput& in, long count, double* x, long first, long last);
void sums_forward(const SpanwiseSums& t, const double* x, long count, cplx* c, double scale, long first, long last);

// What both passes of dof blocks from modes to modes (the direct sums' and
// the library's) write and how: the advection terms of a shared numbering
// times the forward scale, with the axisymmetric 1/r factors where r_node
// is given.
struct BlockOutputs {
    long count = 0;                     // dofs of the shared numbering
    bool scalar = false;                // the scalar's three slots and product too
    // Where the pass writes the modes of its rows: row i of mode k (column
    // k - 1) at out[q] + (k - 1) out_ld + (i - out_row0).  In one process the
    // modal results FU .. FS themselves; across processes storage of the
    // rows (out_rows_alone: of this rank's rows alone), from which the
    // transpose takes each mode to its rank's results.
    std::array<cplx*, 4> out{};
    long out_ld = 0, out_row0 = 0;
    bool out_rows_alone = false;
    // Across processes the modal results of this rank's own modes: column k
    // at result[q] + (k - result_first_mode) count.
    std::array<cplx*, 4> result{};
    int result_first_mode = 1;
    double scale = 1.0;                 // the forward scale
    const int* writer = nullptr;        // INDX_U_TO_X: the writer node of each dof
    const double* r_node = nullptr;     // ONE_ON_R_AND_ZERO_AXIS_X (axisymmetric runs)
    const double* r_scalar = nullptr;   // ONE_ON_R_AND_ZERO_AXIS_S
};

// When u, v and w share one numbering (the same dof for every geometry node,
// and the same writer node for every dof) the product of a dof reads the
// planes of that dof only: a block of dofs then goes from its modes through
// the backward sums, the products and the forward sums while its planes stay
// in the cache, and the planes are never stored whole.  The scalar joins
// when its numbering is that one too.
// After a pass of this rank's blocks across processes: every rank's modes of
// the pass's rows to their ranks' results (nothing in one process).
void return_block_rows(const BlockOutputs& pass, long block_rows, int modes, std::span<double> spare = {});

struct BlockPass : BlockOutputs {
    const SpanwiseSums* sums = nullptr;
    std::array<SumsInput, REAL_SLOTS> in{};
};
// The pass over every block, the blocks split statically over a team (each
// dof's values come from its own block alone, so any team gives the same
// bits); the calling thread's time in the sums is added to TIME_DFT.
void run_block_pass(const BlockPass& pass);

// -(u.grad) of one variable at one dof from u, v, w and the variable's x, y
// and z derivatives dx, dy, dz: -[(u dx + v dy) + w dz], the spanwise term
// times r = 1/r (ONE_ON_R_AND_ZERO_AXIS_X or _S) in axisymmetric runs,
// where the v and w equations add their curvature terms, w (dz - w) and
// w (dz + v).  The one formula of every product loop, complex or real.
enum class Curvature { none, minus_w, plus_v };
template <bool AXI, Curvature C, class T>
[[gnu::always_inline]] inline T advection_term(T u, T v, T w, T dx, T dy, T dz, double r) {
    const T in_plane = mul(u, dx) + mul(v, dy);
    T span;
    if constexpr (!AXI)
        span = mul(w, dz);
    else if constexpr (C == Curvature::none)
        span = scale(mul(w, dz), r);
    else if constexpr (C == Curvature::minus_w)
        span = scale(mul(w, dz - w), r);
    else
        span = scale(mul(w, dz + v), r);
    return negated(in_plane + span);
}

// The products on the L planes of a block of `block` rows (of which nb are
// dofs g0 ..), slot s of plane p at planes + s*plane_values + p*block, each
// written over the x derivative of its variable (as real_velocity_products
// forms them).
template <bool AXI>
[[gnu::always_inline]] inline void block_products(const BlockOutputs& pass, double* planes, long plane_values, int L,
                                                  long block, int nb, long g0) {
    using enum Curvature;
    const long ld = plane_values;
    const int* writer = pass.writer + g0;
    const double* r_scalar = pass.r_scalar + (AXI ? g0 : 0);
    for (int p = 0; p < L; ++p) {
        double* x = planes + static_cast<long>(p) * block;
        const double* __restrict U = x + U_SLOT * ld;
        const double* __restrict V = x + V_SLOT * ld;
        const double* __restrict W = x + W_SLOT * ld;
        double* __restrict DUDX = x + DUDX_SLOT * ld;
        const double* __restrict DUDY = x + DUDY_SLOT * ld;
        const double* __restrict DUDZ = x + DUDZ_SLOT * ld;
        double* __restrict DVDX = x + DVDX_SLOT * ld;
        const double* __restrict DVDY = x + DVDY_SLOT * ld;
        const double* __restrict DVDZ = x + DVDZ_SLOT * ld;
        double* __restrict DWDX = x + DWDX_SLOT * ld;
        const double* __restrict DWDY = x + DWDY_SLOT * ld;
        const double* __restrict DWDZ = x + DWDZ_SLOT * ld;
        for (int j = 0; j < nb; ++j) {
            const double u = U[j], v = V[j], w = W[j];
            const double rf = AXI ? pass.r_node[writer[j] - 1] : 1.0;
            DUDX[j] = advection_term<AXI, none>(u, v, w, DUDX[j], DUDY[j], DUDZ[j], rf);
            DVDX[j] = advection_term<AXI, minus_w>(u, v, w, DVDX[j], DVDY[j], DVDZ[j], rf);
            DWDX[j] = advection_term<AXI, plus_v>(u, v, w, DWDX[j], DWDY[j], DWDZ[j], rf);
        }
        if (!pass.scalar) continue;
        double* __restrict DSDX = x + DSDX_SLOT * ld;
        const double* __restrict DSDY = x + DSDY_SLOT * ld;
        const double* __restrict DSDZ = x + DSDZ_SLOT * ld;
        for (int j = 0; j < nb; ++j)
            DSDX[j] = advection_term<AXI, none>(U[j], V[j], W[j], DSDX[j], DSDY[j], DSDZ[j], AXI ? r_scalar[j] : 1.0);
    }
}

// The slots of the products in a block's planes, FU .. FS.
constexpr int PRODUCT_SLOTS[4] = {DUDX_SLOT, DVDX_SLOT, DWDX_SLOT, DSDX_SLOT};

// Runs body(first, last, dft) over the dof blocks [first, last) of a team
// split statically, dft the place of the calling thread's time in the
// transforms (null on the others), which is added to TIME_DFT.
template <class Body>
void over_dof_blocks(long blocks, long work, Body body) {
    if (blocks < 1) return;
    // Across processes a rank takes its share of the blocks (see
    // se_fourier_processes.hpp): the work of its team is that share's.
    long own_first = 0, own_last = blocks;
    se_fourier_processes::OWN_BLOCKS(blocks, own_first, own_last);
    if (own_last <= own_first) return;
    const int team = core::team_for(work / blocks * (own_last - own_first));
    double dft = 0.0;
#pragma omp parallel num_threads(team)
    {
        long first = 0, last = 0;
        static_block(own_last - own_first, omp_get_thread_num(), omp_get_num_threads(), first, last);
        body(own_first + first, own_first + last, omp_get_thread_num() == 0 ? &dft : nullptr);
    }
    parameters::TIME_DFT = parameters::TIME_DFT + dft;
}

// ---- the library's transforms (se_fourier_library_blocks.cpp) ----------------------------

// Runs body(item, first, last) over the row blocks [first, last) of
// block_rows rows (the last block of an item shorter) of every item of
// `rows`, the blocks of all items split statically over one team.  Every
// block is computed alone, so any team gives the same bits.
template <class Body>
void over_row_blocks(std::span<const long> rows, long block_rows, long work_per_row, Body body) {
    long blocks = 0, total_rows = 0;
    for (long r : rows) {
        blocks += (r + block_rows - 1) / block_rows;
        total_rows += r;
    }
    if (blocks < 1) return;
    const int team = core::team_for(total_rows * work_per_row / core::VECTOR_ENTRIES_PER_UNIT);
#pragma omp parallel for schedule(static) num_threads(team)
    for (long b = 0; b < blocks; ++b) {
        long item = 0, first = b;
        while (first >= (rows[static_cast<size_t>(item)] + block_rows - 1) / block_rows)
            first -= (rows[static_cast<size_t>(item++)] + block_rows - 1) / block_rows;
        const long from = first * block_rows;
        body(static_cast<int>(item), from, std::min(rows[static_cast<size_t>(item)], from + block_rows));
    }
}

// Rows per block of the library's transforms of whole vectors (each column
// of a block a contiguous kilobyte).
constexpr long TRANSFORM_ROWS = 64;

// The plans of one numbering's vectors cut into blocks of TRANSFORM_ROWS
// rows: one plan for a whole block and one for the shorter last block, each
// with the vectors' column distance.  The blocks do not depend on the team.
template <class Plan>
struct RowBlockPlans {
    Plan whole, last;
    int length = 0;
    long count = 0;

    bool make(int L, long rows) {
        if (length == L && count == rows) return true;
        length = 0;
        count = 0;
        whole.release();
        last.release();
        const long full = std::min(rows, TRANSFORM_ROWS), rest = rows % TRANSFORM_ROWS;
        if (!whole.create(L, full, rows)) return false;
        if (rows > TRANSFORM_ROWS && rest > 0 && !last.create(L, rest, rows)) return false;
        length = L;
        count = rows;
        return true;
    }
    const Plan& of(long first, long last_row) const {
        return last_row - first == whole.count() ? whole : last;
    }
};

extern std::array<RowBlockPlans<fft::DftPlan>, 4> complex_blocks;     // u, v, w and scalar numberings
extern std::array<RowBlockPlans<fft::RealDftPlan>, 4> real_blocks;

// The backward real-data transforms of rows [first, last) of a vector c of
// plans.count rows whose columns 1..modes hold the stored modes (column k
// at (k - 1)*count), into the planes x (plane p at p*count).  The columns
// above the stored ones that the transforms read, up to L/2 + 1, are set to
// zero first: the gradient loop does not write them, and they may hold what
// an earlier transform left (the transforms use columns 1..L/2 + 1 of c as
// work space).
void stored_modes_backward(const RowBlockPlans<fft::RealDftPlan>& plans, int modes, cplx* c, double* x, long first,
                           long last);

// Whether the plan of the library's block pass is ready for L planes
// (made anew when L changed); false when it cannot be made.
bool make_library_block_plan(int L);

// Rows too long for the direct sums, on a shared numbering, go block by
// block as the direct sums do, through the library's real-data transforms.
struct LibraryBlockPass : BlockOutputs {
    int modes = 0;                              // stored modes (columns of the inputs and results)
    std::array<const cplx*, REAL_SLOTS> in{};   // the filled transform vectors, column k at k*count
    // The x and y derivative vectors hold rows row0 .. row0 + rows - 1
    // alone, column k at k*rows (rows = count: all of them).
    long row0 = 0, rows = 0;
    std::span<double> spare;   // storage free once the pass is done
    // The spanwise derivatives are not stored: each block forms them from
    // the modes of u, v, w and s (column k at k*count) with the wavenumbers,
    // as the gradient loop does.
    std::array<const cplx*, 4> modes_of{};
    const double* omegas = nullptr;
};
void run_library_block_pass(const LibraryBlockPass& pass);

} // namespace se_fourier::advection
