// The driver of the pseudo-spectral advection term of spectral-element/
// Fourier runs, ADVECTION_RHS_SE_FOURIER: its checks of the plans and modal
// shapes, the pools of transform vectors, the choice of the transforms
// (complex library transforms, real-data library transforms of row blocks
// or of dof blocks, or the direct sums), and the order of the loops.  The
// loops themselves live in the files se_fourier_advect_internal.hpp names.
#include "timeint/se_fourier_advect.hpp"

#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/console.hpp"
#include "core/program_end.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "operators/element.hpp"
#include "platform/memory_pages.hpp"
#include "platform/mpi_processes.hpp"
#include "timeint/se_fourier_advect_internal.hpp"

namespace se_fourier {

TransformCalls SEF_TRANSFORM_CALLS;
bool SEF_LIBRARY_BLOCK_PASS = true;

namespace advection {

void out_of_memory(std::int64_t values) {
    core::out_line();
    core::out_line("     Error! Not enough memory for the transform vectors of the Fourier advection term (" +
                   std::to_string(values) + " complex values each). Program stopped.");
    core::fatal_stop();
}

namespace {

// ---- the pools of transform vectors ------------------------------------------------

std::array<std::vector<cplx>, SLOT_COUNT> pool;

// The span of v holding `values` complex values, v made anew where its
// size differs (its content then zero, otherwise what the last evaluation
// left); not enough memory ends the program.
std::span<cplx> sized(std::vector<cplx>& v, std::int64_t values) {
    if (static_cast<std::int64_t>(v.size()) != values) {
        std::vector<cplx>().swap(v);
        try {
            v.resize(static_cast<std::size_t>(values));
        } catch (const std::bad_alloc&) {
            out_of_memory(values);
        } catch (const std::length_error&) {
            out_of_memory(values);
        }
    }
    return {v.data(), v.size()};
}

// The x and y derivative sums that the direct sums read: the stored-mode
// columns only of DUDX_G .. DWDY_G (and DSDX_G, DSDY_G with the scalar),
// kept from call to call apart from the pool of full transform vectors; the
// other vectors are left empty.
std::array<std::vector<cplx>, 8> sum_pool;

// The vectors of the x and y derivatives alone, in the order u, v, w, s.
AdvectionVectors xy_derivative_vectors(const std::array<std::span<cplx>, 8>& xy) {
    AdvectionVectors a{};
    a.DUDX_G = xy[0];
    a.DUDY_G = xy[1];
    a.DVDX_G = xy[2];
    a.DVDY_G = xy[3];
    a.DWDX_G = xy[4];
    a.DWDY_G = xy[5];
    a.DSDX_G = xy[6];
    a.DSDY_G = xy[7];
    return a;
}

AdvectionVectors derivative_sum_vectors(bool scalar, int modes) {
    const std::int64_t counts[8] = {mesh::NUMBER_U, mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_V,
                                    mesh::NUMBER_W, mesh::NUMBER_W, scalar ? mesh::NUMBER_S : 0,
                                    scalar ? mesh::NUMBER_S : 0};
    std::array<std::span<cplx>, 8> span;
    for (int q = 0; q < 8; ++q) {
        const std::int64_t values = std::max<std::int64_t>(modes, 0) * std::max<std::int64_t>(counts[q], 0);
        std::vector<cplx>& v = sum_pool[static_cast<size_t>(q)];
        if (values == 0 && q >= 6) continue;   // the scalar's storage is kept for a later run with it
        span[static_cast<size_t>(q)] = sized(v, values);
    }
    return xy_derivative_vectors(span);
}

// ---- driver checks ---------------------------------------------------------------------------

// The plans must transform NADV planes of `count` rows: anything else would
// run past the vectors.
void check_plan(const fft::DftPlan& plan, int count) {
    if (plan.is_ready() && plan.length() == parameters::NADV && plan.count() == count) return;
    core::out_line();
    core::out_line("     Error! The spanwise transforms do not match the plane count and mesh of the run "
                   "(FOURIER must be repeated). Program stopped.");
    core::fatal_stop();
}

void check_modal(const ModalArray& a, int rows, int columns = parameters::NPLANES / 2 + 1) {
    if (a.is_allocated() && a.extent(1) == rows && a.extent(2) == columns) return;
    core::out_line();
    core::out_line("     Error! A Fourier modal field does not have the shape of the run. Program stopped.");
    core::fatal_stop();
}

// ---- real planes --------------------------------------------------------------------------------

std::array<std::vector<double>, REAL_SLOTS> real_pool;

// True when u, v and w (and the scalar with `scalar`) number their dofs
// alike: one dof for every geometry node in all three numberings, with one
// writer node, and the scalar's dofs those of the velocity.
bool shared_numbering(bool scalar) {
    using namespace mesh;
    const long n = NUMBER_U;
    if (NUMBER_V != n || NUMBER_W != n || (scalar && NUMBER_S != n)) return false;
    const int* x2u = INDX_X_TO_U.data();
    const int* x2v = INDX_X_TO_V.data();
    const int* x2w = INDX_X_TO_W.data();
    for (long x = 0; x < NUMBER_X; ++x)
        if (x2v[x] != x2u[x] || x2w[x] != x2u[x]) return false;
    const int* u2x = INDX_U_TO_X.data();
    const int* v2x = INDX_V_TO_X.data();
    const int* w2x = INDX_W_TO_X.data();
    for (long g = 0; g < n; ++g)
        if (v2x[g] != u2x[g] || w2x[g] != u2x[g]) return false;
    if (scalar) {
        const int* s2u = INDX_S_TO_U.data();
        const int* s2v = INDX_S_TO_V.data();
        const int* s2w = INDX_S_TO_W.data();
        for (long g = 0; g < n; ++g)
            if (s2u[g] != g + 1 || s2v[g] != g + 1 || s2w[g] != g + 1) return false;
    }
    return true;
}

// True when the mean mode (column 1) of every input is real: then so is
// that of every vector the gradients make (the imaginary parts' derivatives
// are sums of zeros, the spanwise derivative of the mean mode is zero).
bool mean_modes_real(std::initializer_list<const ModalArray*> inputs) {
    for (const ModalArray* a : inputs) {
        if (a == nullptr) continue;
        const cplx* mean = a->data();
        for (long n = 0; n < a->extent(1); ++n)
            if (mean[n].imag() != 0.0) return false;
    }
    return true;
}

// The real planes and plans, or false (then the complex transforms serve):
// mirror columns that would overlap the stored ones, or no plan or storage
// to be had.  The direct sums over blocks of a shared numbering need no
// whole planes.
bool real_planes(bool scalar, RealPlanes& r) {
    const int nadv = parameters::NADV, M = parameters::NPLANES / 2;
    if (nadv < 2 * M + 1 || nadv < 1) return false;
    const int counts[4] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, scalar ? mesh::NUMBER_S : 0};
    if (M + 1 <= SUMS_MOST_MODES) {
        spanwise_sums.make(nadv, M + 1);
        r.sums = &spanwise_sums;
        r.blocks = shared_numbering(scalar);
        if (r.blocks) return true;
    } else {
        r.blocks = SEF_LIBRARY_BLOCK_PASS && shared_numbering(scalar) && make_library_block_plan(nadv);
        if (r.blocks) return true;
        for (int q = 0; q < 4; ++q) {
            if (counts[q] < 1) continue;
            RowBlockPlans<fft::RealDftPlan>& p = real_blocks[q];
            if (!p.make(nadv, counts[q])) return false;
            r.plan[q] = &p;
        }
    }
    try {
        for (int s = 0; s < REAL_SLOTS; ++s) {
            const size_t values = static_cast<size_t>(nadv) * static_cast<size_t>(counts[SLOT_VARIABLE[s]]);
            if (values == 0) continue;
            std::vector<double>& p = real_pool[s];
            if (p.size() != values) {
                std::vector<double>().swap(p);
                p.resize(values);
            }
            r.at[s] = p.data();
        }
    } catch (const std::bad_alloc&) {
        for (auto& p : real_pool) std::vector<double>().swap(p);
        return false;
    } catch (const std::length_error&) {
        for (auto& p : real_pool) std::vector<double>().swap(p);
        return false;
    }
    return true;
}

} // namespace

} // namespace advection

using namespace advection;
using namespace se_fourier_data;

// ---- pool ------------------------------------------------------------------------------------------

namespace {

// The pool's vectors of `columns` columns each; without `products` the
// product slots, without `with_values` the slots of u, v and w hold no storage
// (their vectors are released).
AdvectionVectors pool_vectors(bool scalar, std::int64_t columns, bool products, bool with_values) {
    const std::int64_t counts[4] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, scalar ? mesh::NUMBER_S : 0};
    std::array<std::span<cplx>, SLOT_COUNT> span;
    for (int s = 0; s < SLOT_COUNT; ++s) {
        const std::int64_t values = columns * std::max<std::int64_t>(counts[SLOT_VARIABLE[s]], 0);
        std::vector<cplx>& v = pool[s];
        if ((!products && s >= FU_SLOT) || (!with_values && (s == U_SLOT || s == V_SLOT || s == W_SLOT))) {
            std::vector<cplx>().swap(v);
            span[s] = {};
            continue;
        }
        if (values == 0 && SLOT_VARIABLE[s] == 3) {
            span[s] = {};   // the scalar's storage is kept for a later run with it
            continue;
        }
        span[s] = sized(v, values);
    }
    return {span[U_SLOT],    span[V_SLOT],    span[W_SLOT],    span[DUDX_SLOT], span[DUDY_SLOT],
            span[DUDZ_SLOT], span[DVDX_SLOT], span[DVDY_SLOT], span[DVDZ_SLOT], span[DWDX_SLOT],
            span[DWDY_SLOT], span[DWDZ_SLOT], span[DSDX_SLOT], span[DSDY_SLOT], span[DSDZ_SLOT],
            span[FU_SLOT],   span[FV_SLOT],   span[FW_SLOT],   span[FS_SLOT]};
}

// The x and y derivative vectors of the pass of dof blocks through the
// library's transforms (the pass forms the spanwise ones from the modes),
// `columns` columns of `rows` rows each, in one block of storage (the
// exchange after the pass reuses it); the pool's vectors are released.
std::vector<cplx> row_pool;

AdvectionVectors own_row_vectors(bool scalar, std::int64_t columns, std::int64_t rows) {
    for (std::vector<cplx>& v : pool) std::vector<cplx>().swap(v);
    const int slots = scalar ? 8 : 6;
    const std::int64_t column_values = std::max<std::int64_t>(columns, 0) * std::max<std::int64_t>(rows, 0);
    const std::span<cplx> all = sized(row_pool, slots * column_values);
    std::array<std::span<cplx>, 8> at;
    for (int s = 0; s < slots; ++s)
        at[static_cast<size_t>(s)] = all.subspan(static_cast<size_t>(s * column_values), static_cast<size_t>(column_values));
    return xy_derivative_vectors(at);
}

// Across processes, the x and y derivative vectors of this rank's own
// modes (`columns` of them), every row, before the transpose to rows: in
// the storage of the advection results FU_G_IN where they fit (written only
// after the transpose), else in storage of their own.
std::vector<cplx> own_mode_pool;

// Across processes, every mode's values of u, v, w (and s) at the rows of
// this rank's dof blocks, which the transpose brings and the block pass
// reads: laid out as the modal fields (column k at (k - 1) count), so the
// pass reads them as it reads the fields, but only the stretches of those
// rows are ever written, and only their pages held.  (Written into the
// newest level instead, the rows would follow it round all four levels.)
struct RawStorage {
    void operator()(cplx* p) const { ::operator delete(static_cast<void*>(p)); }
};
std::array<std::unique_ptr<cplx, RawStorage>, 4> row_value_storage;
std::array<std::int64_t, 4> row_value_counts{};

// Field q's storage of `values` complex values, taken anew where its size
// differs; none of its pages is held until written.
cplx* row_values(int q, std::int64_t values) {
    std::unique_ptr<cplx, RawStorage>& p = row_value_storage[static_cast<size_t>(q)];
    std::int64_t& held = row_value_counts[static_cast<size_t>(q)];
    if (p && held == values) return p.get();
    p.reset();
    held = 0;
    if (values < 1 || values > static_cast<std::int64_t>(PTRDIFF_MAX / sizeof(cplx))) out_of_memory(values);
    const size_t bytes = static_cast<size_t>(values) * sizeof(cplx);
    void* raw = ::operator new(bytes, std::nothrow);
    if (raw == nullptr) out_of_memory(values);
    // Pages the heap had held before go back: the stretch holds none.
    memory_pages::release(raw, bytes);
    p.reset(static_cast<cplx*>(raw));
    held = values;
    return p.get();
}

// Across processes, whole results for the passes that form every mode on
// every rank where the caller's results hold its own modes alone.
std::array<ModalArray, 4> whole_results;

AdvectionVectors own_mode_vectors(bool scalar, std::int64_t columns, std::int64_t rows, std::span<cplx> free) {
    const int slots = scalar ? 8 : 6;
    const std::int64_t column_values = std::max<std::int64_t>(columns, 0) * std::max<std::int64_t>(rows, 0);
    const std::span<cplx> all = slots * column_values <= static_cast<std::int64_t>(free.size())
                                    ? free
                                    : sized(own_mode_pool, slots * column_values);
    std::array<std::span<cplx>, 8> at;
    for (int s = 0; s < slots; ++s)
        at[static_cast<size_t>(s)] = all.subspan(static_cast<size_t>(s * column_values), static_cast<size_t>(column_values));
    return xy_derivative_vectors(at);
}

// Storage of a modal array as doubles.
std::span<double> doubles_of(ModalArray& a) {
    return {reinterpret_cast<double*>(a.data()), 2 * static_cast<size_t>(a.size())};
}

} // namespace

AdvectionVectors advection_vectors(bool scalar) {
    return pool_vectors(scalar, std::max(parameters::NADV, 0), true, true);
}

// ---- driver ---------------------------------------------------------------------------------------------

void ADVECTION_RHS_SE_FOURIER(const ModalArray& U_G_IN, const ModalArray& V_G_IN, const ModalArray& W_G_IN,
                              ModalArray& FU_G_IN, ModalArray& FV_G_IN, ModalArray& FW_G_IN,
                              const ModalArray* S_G_IN, ModalArray* FS_G_IN) {
    using namespace mesh;
    const bool scalar = parameters::SCALAR_ACTIVE && S_G_IN != nullptr && FS_G_IN != nullptr;
    const int nu = NUMBER_U, nv = NUMBER_V, nw = NUMBER_W, ns = NUMBER_S, nadv = parameters::NADV;

    check_plan(DFT_DESC_U, nu);
    check_plan(DFT_DESC_V, nv);
    check_plan(DFT_DESC_W, nw);
    const int modes = parameters::NPLANES / 2 + 1;
    const bool several = processes::several();
    // Across processes the results may hold the columns of this rank's own
    // modes alone.
    int mode0 = 1, mode1 = modes;
    se_fourier_processes::OWN_MODES(modes, mode0, mode1);
    const bool own_results = several && FU_G_IN.extent(2) != modes;
    const int result_columns = own_results ? mode1 - mode0 + 1 : modes;
    check_modal(U_G_IN, nu);
    check_modal(FU_G_IN, nu, result_columns);
    check_modal(V_G_IN, nv);
    check_modal(FV_G_IN, nv, result_columns);
    check_modal(W_G_IN, nw);
    check_modal(FW_G_IN, nw, result_columns);
    if (scalar) {
        check_plan(DFT_DESC_S, ns);
        check_modal(*S_G_IN, ns);
        check_modal(*FS_G_IN, ns, result_columns);
    }

    RealPlanes r;
    // Across processes rank 0 holds the mean mode and decides for all.
    bool mean_real = mean_modes_real({&U_G_IN, &V_G_IN, &W_G_IN, scalar ? S_G_IN : nullptr});
    if (several) mean_real = processes::share_value(mean_real ? 1 : 0) != 0;
    const bool on_real_planes = mean_real && real_planes(scalar, r);
    // The block passes split the dofs among the ranks (see below); the other
    // passes form every mode's results on every rank: where the results
    // hold the own modes alone, those passes fill whole results kept for
    // them, and the own modes' columns are copied out.
    if (own_results && !(on_real_planes && r.blocks)) {
        ModalArray* const results[4] = {&FU_G_IN, &FV_G_IN, &FW_G_IN, scalar ? FS_G_IN : nullptr};
        for (int q = 0; q < (scalar ? 4 : 3); ++q) {
            ModalArray& whole = whole_results[static_cast<size_t>(q)];
            if (!whole.is_allocated() || whole.extent(1) != results[q]->extent(1) || whole.extent(2) != modes)
                whole.allocate(results[q]->extent(1), modes);
        }
        ADVECTION_RHS_SE_FOURIER(U_G_IN, V_G_IN, W_G_IN, whole_results[0], whole_results[1], whole_results[2], S_G_IN,
                                 scalar ? &whole_results[3] : nullptr);
        for (int q = 0; q < (scalar ? 4 : 3); ++q) {
            const cplx* from = whole_results[static_cast<size_t>(q)].data() +
                               static_cast<long>(mode0 - 1) * results[q]->extent(1);
            std::copy(from, from + results[q]->size(), results[q]->data());
        }
        return;
    }
    // The real-data transforms read no mirrors: only the stored columns are
    // filled (the library's transforms zero the columns above them up to
    // L/2 + 1 themselves, see stored_modes_backward); the direct sums take
    // the values and the spanwise derivatives from the modes and divide the
    // x and y sums by the masses themselves.
    const GradientFill fill = !on_real_planes ? GradientFill::full
                              : r.sums        ? GradientFill::derivative_sums
                                              : GradientFill::stored;
    // The pass of dof blocks through the library's transforms reads the
    // stored columns alone, the values from the modes themselves, and writes
    // the modal results itself: its vectors hold the stored columns of the
    // derivatives and neither values nor products.
    // Its derivative vectors hold the rows of this rank's dof blocks alone.
    const bool library_pass = on_real_planes && r.blocks && !r.sums;
    // Across processes each rank holds the columns of its own modes.  The
    // block passes split the dofs among the ranks: each forms the gradients
    // of its own modes, and the transpose gives it every mode of the values
    // and of the x and y derivatives at its rows (into the inputs' other
    // columns and derivative vectors of its rows alone).  The other passes
    // read every row of every mode: the inputs are gathered whole first.
    const bool split = several && on_real_planes && r.blocks;
    // The rows of this rank's dof blocks, of the library's pass or of the
    // direct sums.
    const long block_rows = library_pass ? LIBRARY_BLOCK : SUMS_BLOCK;
    long own_row0 = 0, own_rows = nu;
    if (split || library_pass) se_fourier_processes::OWN_BLOCK_ROWS(nu, block_rows, own_row0, own_rows);
    const AdvectionVectors v = split || library_pass ? own_row_vectors(scalar, modes, own_rows)
                               : fill == GradientFill::derivative_sums ? derivative_sum_vectors(scalar, modes)
                                                                       : advection_vectors(scalar);
    // (The inputs are the run's modal fields, which the exchanges write.)
    ModalArray* const field_arrays[4] = {const_cast<ModalArray*>(&U_G_IN), const_cast<ModalArray*>(&V_G_IN),
                                         const_cast<ModalArray*>(&W_G_IN),
                                         scalar ? const_cast<ModalArray*>(S_G_IN) : nullptr};
    if (several && !split)
        for (ModalArray* a : field_arrays)
            if (a != nullptr) se_fourier_processes::GATHER_MODE_COLUMNS(*a);
    const int nfields = scalar ? 4 : 3;
    // Every mode of the values that the passes read, column k at (k - 1)
    // count: the fields themselves, or across processes the values the
    // transpose brings to the rows of this rank's blocks.
    const cplx* field_values[4] = {U_G_IN.data(), V_G_IN.data(), W_G_IN.data(), scalar ? S_G_IN->data() : nullptr};
    if (!split) {
        modal_gradients(U_G_IN, V_G_IN, W_G_IN, scalar ? S_G_IN : nullptr, v, fill, own_row0,
                        library_pass ? own_rows : -1);
    } else {
        // The own modes' derivatives (or derivative sums) apart, to the row
        // vectors.
        const AdvectionVectors own =
            own_mode_vectors(scalar, mode1 - mode0 + 1, nu, {FU_G_IN.data(), static_cast<size_t>(FU_G_IN.size())});
        modal_gradients(U_G_IN, V_G_IN, W_G_IN, scalar ? S_G_IN : nullptr, own, fill, 0, -1, mode0, mode1, true);
        const cplx* const own_xy[8] = {own.DUDX_G.data(), own.DUDY_G.data(), own.DVDX_G.data(), own.DVDY_G.data(),
                                       own.DWDX_G.data(), own.DWDY_G.data(), own.DSDX_G.data(), own.DSDY_G.data()};
        cplx* const row_xy[8] = {v.DUDX_G.data(), v.DUDY_G.data(), v.DVDX_G.data(), v.DVDY_G.data(),
                                 v.DWDX_G.data(), v.DWDY_G.data(), v.DSDX_G.data(), v.DSDY_G.data()};
        const long row0 = own_row0, ld = own_rows;
        const int first_mode = mode0;
        // Every field in as few exchanges as the storage of results not yet
        // written holds their packed values (one where it holds them all).
        se_fourier_processes::ModeRowsField moved[12];
        for (int q = 0; q < nfields; ++q) {
            cplx* values = field_arrays[q]->data();
            cplx* rows = row_values(q, static_cast<std::int64_t>(nu) * modes);
            field_values[q] = rows;
            moved[3 * q] = {values, nu, 1, rows, nu, 0};
            moved[3 * q + 1] = {own_xy[2 * q], nu, first_mode, row_xy[2 * q], ld, row0};
            moved[3 * q + 2] = {own_xy[2 * q + 1], nu, first_mode, row_xy[2 * q + 1], ld, row0};
        }
        const std::span<const se_fourier_processes::ModeRowsField> fields(moved, static_cast<size_t>(3 * nfields));
        se_fourier_processes::EXCHANGE_MODE_ROWS(fields, nu, block_rows, modes, doubles_of(FV_G_IN), doubles_of(FW_G_IN));
    }

    if (on_real_planes) {
        const std::array<std::span<cplx>, REAL_SLOTS> vec = {
            v.U_G,    v.V_G,    v.W_G,    v.DUDX_G, v.DUDY_G, v.DUDZ_G, v.DVDX_G, v.DVDY_G,
            v.DVDZ_G, v.DWDX_G, v.DWDY_G, v.DWDZ_G, v.DSDX_G, v.DSDY_G, v.DSDZ_G};
        const int slots = scalar ? REAL_SLOTS : DSDX_SLOT;
        const double t1 = core::wall_time();
        const long counts[4] = {nu, nv, nw, ns};
        // What the direct sums read for each slot: the modes themselves for
        // the values and (with the wavenumbers) the spanwise derivatives, the
        // derivative sums with the inverse masses for x and y.
        const double* inv_mass[4] = {element::INV_MG_U.data(), element::INV_MG_V.data(), element::INV_MG_W.data(),
                                     scalar ? element::INV_MG_S.data() : nullptr};
        auto sums_input = [&](int s) -> SumsInput {
            const int q = SLOT_VARIABLE[s];
            if (s == U_SLOT || s == V_SLOT || s == W_SLOT) return {field_values[q], nullptr, nullptr};
            if (s == DUDZ_SLOT || s == DVDZ_SLOT || s == DWDZ_SLOT || s == DSDZ_SLOT)
                return {field_values[q], nullptr, element::SEF_Z_OMEGAS.data()};
            // Across processes the sums hold this rank's rows alone.
            return {vec[s].data(), inv_mass[q], nullptr, split ? own_rows : 0, split ? own_row0 : 0};
        };
        // What both block passes write and how: the advection terms, scaled
        // by 1/L, with the axisymmetric 1/r factors.
        auto block_outputs = [&](BlockOutputs& pass) {
            pass.count = nu;
            pass.scalar = scalar;
            pass.out = {FU_G_IN.data(), FV_G_IN.data(), FW_G_IN.data(), scalar ? FS_G_IN->data() : nullptr};
            pass.out_ld = nu;
            if (split) {
                // The pass writes the results of its rows over the x and y
                // derivatives of those rows, which it has read by then (a
                // block's inputs are all read before its results are
                // written); the transpose takes them to the results.
                pass.result = pass.out;
                pass.result_first_mode = own_results ? mode0 : 1;
                pass.out = {v.DUDX_G.data(), v.DUDY_G.data(), v.DVDX_G.data(), scalar ? v.DVDY_G.data() : nullptr};
                pass.out_rows_alone = true;
                pass.out_ld = own_rows;
                pass.out_row0 = own_row0;
            }
            pass.scale = 1.0 / static_cast<double>(nadv);
            if (parameters::AXISYMMETRIC) {
                pass.writer = INDX_U_TO_X.data();
                pass.r_node = element::ONE_ON_R_AND_ZERO_AXIS_X.data();
                pass.r_scalar = scalar ? element::ONE_ON_R_AND_ZERO_AXIS_S.data() : nullptr;
            }
            SEF_TRANSFORM_CALLS.backward += slots;
            SEF_TRANSFORM_CALLS.forward += scalar ? 4 : 3;
        };
        if (library_pass) {
            LibraryBlockPass pass;
            pass.modes = parameters::NPLANES / 2 + 1;
            for (int s = 0; s < slots; ++s) pass.in[static_cast<size_t>(s)] = vec[s].data();
            for (int s : {U_SLOT, V_SLOT, W_SLOT}) pass.in[static_cast<size_t>(s)] = field_values[SLOT_VARIABLE[s]];
            for (int q = 0; q < nfields; ++q) pass.modes_of[static_cast<size_t>(q)] = field_values[q];
            pass.omegas = element::SEF_Z_OMEGAS.data();
            pass.row0 = own_row0;
            pass.rows = own_rows;
            block_outputs(pass);
            // The derivative slots past the results are free once the pass is done.
            const size_t taken = 2 * static_cast<size_t>(nfields) * static_cast<size_t>(modes) * static_cast<size_t>(own_rows);
            const std::span<double> pool_doubles{reinterpret_cast<double*>(row_pool.data()), 2 * row_pool.size()};
            pass.spare = pool_doubles.subspan(std::min(taken, pool_doubles.size()));
            run_library_block_pass(pass);
            return;
        }
        if (r.blocks) {
            BlockPass pass;
            pass.sums = r.sums;
            for (int s = 0; s < slots; ++s) pass.in[static_cast<size_t>(s)] = sums_input(s);
            block_outputs(pass);
            run_block_pass(pass);
            return;
        }
        // Every slot's rows in blocks, the blocks of all slots over one team.
        std::array<long, REAL_SLOTS> slot_rows{};
        for (int s = 0; s < slots; ++s) slot_rows[static_cast<size_t>(s)] = counts[SLOT_VARIABLE[s]];
        const std::span<const long> backward_rows(slot_rows.data(), static_cast<size_t>(slots));
        if (r.sums) {
            std::array<SumsInput, REAL_SLOTS> inputs{};
            for (int s = 0; s < slots; ++s) inputs[static_cast<size_t>(s)] = sums_input(s);
            over_row_blocks(backward_rows, SUMS_BLOCK, nadv, [&](int s, long first, long last) {
                sums_backward(*r.sums, inputs[static_cast<size_t>(s)], slot_rows[static_cast<size_t>(s)], r.at[s],
                              first / SUMS_BLOCK, (last + SUMS_BLOCK - 1) / SUMS_BLOCK);
            });
        } else {
            over_row_blocks(backward_rows, TRANSFORM_ROWS, nadv, [&](int s, long first, long last) {
                stored_modes_backward(*r.plan[SLOT_VARIABLE[s]], parameters::NPLANES / 2 + 1, vec[s].data(), r.at[s],
                                      first, last);
            });
        }
        SEF_TRANSFORM_CALLS.backward += slots;
        const double t2 = core::wall_time();
        if (parameters::AXISYMMETRIC) {
            real_velocity_products<true>(r, nu, nadv, nv, nw);
            if (scalar) real_scalar_products<true>(r, ns, nadv, nu, nv, nw);
        } else {
            real_velocity_products<false>(r, nu, nadv, nv, nw);
            if (scalar) real_scalar_products<false>(r, ns, nadv, nu, nv, nw);
        }
        const double t3 = core::wall_time();
        const std::span<cplx> out[4] = {v.FU_G, v.FV_G, v.FW_G, v.FS_G};
        ModalArray* modal[4] = {&FU_G_IN, &FV_G_IN, &FW_G_IN, FS_G_IN};
        const double scale_by = 1.0 / static_cast<double>(nadv);
        const int fields = scalar ? 4 : 3;
        const std::span<const long> forward_rows(counts, static_cast<size_t>(fields));
        if (r.sums) {
            // The sums give the kept columns, scaled, into the modal results.
            over_row_blocks(forward_rows, SUMS_BLOCK, nadv, [&](int q, long first, long last) {
                sums_forward(*r.sums, r.at[PRODUCT_SLOTS[q]], counts[q], modal[q]->data(), scale_by, first / SUMS_BLOCK,
                             (last + SUMS_BLOCK - 1) / SUMS_BLOCK);
            });
        } else {
            over_row_blocks(forward_rows, TRANSFORM_ROWS, nadv, [&](int q, long first, long last) {
                r.plan[q]->of(first, last).forward_unscaled(r.at[PRODUCT_SLOTS[q]] + first, out[q].data() + first);
            });
        }
        SEF_TRANSFORM_CALLS.forward += fields;
        const double t4 = core::wall_time();
        parameters::TIME_DFT = ((parameters::TIME_DFT + t4) - t3 + t2) - t1;

        if (!r.sums) {
            const ReturnField fields[4] = {
                {v.FU_G.data(), &FU_G_IN}, {v.FV_G.data(), &FV_G_IN}, {v.FW_G.data(), &FW_G_IN},
                {scalar ? v.FS_G.data() : nullptr, FS_G_IN}};
            return_modes(fields, scalar ? 4 : 3, true, scale_by);
        }
        return;
    }

    const double t1 = core::wall_time();
    const long counts[4] = {nu, nv, nw, scalar ? ns : 0};
    // Without plans of the row blocks (no memory for them) the plans of the
    // whole vectors serve, on the calling thread.
    bool blocked = true;
    for (int q = 0; q < (scalar ? 4 : 3); ++q) blocked = blocked && complex_blocks[static_cast<size_t>(q)].make(nadv, counts[q]);
    const fft::DftPlan* whole[4] = {&DFT_DESC_U, &DFT_DESC_V, &DFT_DESC_W, &DFT_DESC_S};
    // The transformed vectors with their numberings, every vector's rows in
    // blocks and the blocks of all vectors over one team.
    const std::array<std::pair<cplx*, int>, 15> transformed = {
        std::pair{v.U_G.data(), 0}, {v.V_G.data(), 1}, {v.W_G.data(), 2}, {v.DUDX_G.data(), 0},
        {v.DUDY_G.data(), 0},       {v.DUDZ_G.data(), 0}, {v.DVDX_G.data(), 1}, {v.DVDY_G.data(), 1},
        {v.DVDZ_G.data(), 1},       {v.DWDX_G.data(), 2}, {v.DWDY_G.data(), 2}, {v.DWDZ_G.data(), 2},
        {v.DSDX_G.data(), 3},       {v.DSDY_G.data(), 3}, {v.DSDZ_G.data(), 3}};
    const int ntransformed = scalar ? 15 : 12;
    std::array<long, 15> transformed_rows{};
    for (int t = 0; t < ntransformed; ++t) transformed_rows[static_cast<size_t>(t)] = counts[transformed[static_cast<size_t>(t)].second];
    if (blocked)
        over_row_blocks(std::span<const long>(transformed_rows.data(), static_cast<size_t>(ntransformed)),
                        TRANSFORM_ROWS, nadv, [&](int t, long first, long last) {
                            const auto& [data, q] = transformed[static_cast<size_t>(t)];
                            complex_blocks[static_cast<size_t>(q)].of(first, last).backward(data + first);
                        });
    else
        for (int t = 0; t < ntransformed; ++t) whole[transformed[static_cast<size_t>(t)].second]->backward(transformed[static_cast<size_t>(t)].first);
    SEF_TRANSFORM_CALLS.backward += ntransformed;
    const double t2 = core::wall_time();

    if (parameters::AXISYMMETRIC) {
        SEF_VELOCITY_PRODUCTS_AXI(v.FU_G, v.U_G, v.DUDX_G, v.V_G, v.DUDY_G, v.W_G, v.DUDZ_G, v.FV_G, v.DVDX_G,
                                  v.DVDY_G, v.DVDZ_G, v.FW_G, v.DWDX_G, v.DWDY_G, v.DWDZ_G, nu, nadv, nv, nw);
        if (scalar)
            SEF_SCALAR_PRODUCTS_AXI(v.FS_G, v.U_G, v.DSDX_G, v.V_G, v.DSDY_G, v.W_G, v.DSDZ_G, ns, nadv, nu, nv,
                                    nw);
    } else {
        SEF_VELOCITY_PRODUCTS(v.FU_G, v.U_G, v.DUDX_G, v.V_G, v.DUDY_G, v.W_G, v.DUDZ_G, v.FV_G, v.DVDX_G,
                              v.DVDY_G, v.DVDZ_G, v.FW_G, v.DWDX_G, v.DWDY_G, v.DWDZ_G, nu, nadv, nv, nw);
        if (scalar)
            SEF_SCALAR_PRODUCTS(v.FS_G, v.U_G, v.DSDX_G, v.V_G, v.DSDY_G, v.W_G, v.DSDZ_G, ns, nadv, nu, nv, nw);
    }

    const double t3 = core::wall_time();
    cplx* const products[4] = {v.FU_G.data(), v.FV_G.data(), v.FW_G.data(), scalar ? v.FS_G.data() : nullptr};
    if (blocked)
        over_row_blocks(std::span<const long>(counts, scalar ? 4 : 3), TRANSFORM_ROWS, nadv,
                        [&](int q, long first, long last) {
                            complex_blocks[static_cast<size_t>(q)].of(first, last).forward(products[q] + first);
                        });
    else
        for (int q = 0; q < (scalar ? 4 : 3); ++q) whole[q]->forward(products[q]);
    SEF_TRANSFORM_CALLS.forward += scalar ? 4 : 3;
    const double t4 = core::wall_time();
    parameters::TIME_DFT = ((parameters::TIME_DFT + t4) - t3 + t2) - t1;

    SEF_RETURN_VELOCITY_MODES(v.FU_G, v.FV_G, v.FW_G, FU_G_IN, FV_G_IN, FW_G_IN);
    if (scalar) SEF_RETURN_SCALAR_MODES(v.FS_G, *FS_G_IN);
}

} // namespace se_fourier
