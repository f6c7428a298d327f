// Set-up of spectral-element/Fourier runs: transform plans and modal storage.
#include "timeint/se_fourier.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <string>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "mesh/global_number.hpp"
#include "mesh/parallelisation.hpp"
#include "timeint/se_fourier_processes.hpp"
#include "timeint/ti_vect.hpp"

namespace se_fourier_data {

// All of these start out empty. SEF_INIT_FOURIER_COMPUTATION relies on that: whether a modal array
// is allocated tells it to keep existing values or to start from the 2D level.
ModalArray UF_G0, UF_G1, UF_G2, UF_G3;
ModalArray VF_G0, VF_G1, VF_G2, VF_G3;
ModalArray WF_G0, WF_G1, WF_G2, WF_G3;
ModalArray SF_G0, SF_G1, SF_G2, SF_G3;
ModalArray PF_G;
core::Array<double, 1> SEF_Z_COORDS;
fft::DftPlan DFT_DESC_U, DFT_DESC_V, DFT_DESC_W, DFT_DESC_S, DFT_DESC_X, DFT_DESC_SINGLE;

} // namespace se_fourier_data

namespace se_fourier {
namespace {

using namespace se_fourier_data;

// Held in 64 bits so that the comparisons in fourier_counts_fit are made in 64 bits.
constexpr std::int64_t INT32_TOP = std::numeric_limits<std::int32_t>::max();

// The transform length is read from NADV here, so NADV must be set before the call; count is the
// number of rows in the batch. Control returns only with a usable plan.
void make_plan(fft::DftPlan& plan, int count, const char* what) {
    if (plan.create(parameters::NADV, count)) return;
    core::out_line();
    const std::string refusal = fft::library_refusal();
    if (!refusal.empty()) core::out_line("     Error! The transforms cannot be made: " + refusal);
    core::out_line("     Error! The spanwise transform of length " + std::to_string(parameters::NADV) +
                   " over the " + what + " (" + std::to_string(count) +
                   " rows) could not be prepared. Program stopped.");
    core::fatal_stop();
}

// A modal array of rows x columns, every value 0 + 0i (across processes
// the other ranks' columns are not held until written).
void allocate_modal(ModalArray& a, int rows, int columns) {
    try {
        a.allocate(rows, columns);
        se_fourier_processes::RELEASE_OTHER_COLUMNS(a);
    } catch (const std::bad_alloc&) {
        core::out_line();
        core::out_line("     Error! Not enough memory for a Fourier modal field of " + std::to_string(rows) +
                       " x " + std::to_string(columns) + " values. Program stopped.");
        core::fatal_stop();
    }
}

// A kept level whose column count is not the run's: the first columns kept,
// the others zero.
void fit_columns(ModalArray& a, int rows, int columns) {
    // A matching shape returns at once, leaving storage and values untouched.
    if (a.extent(1) == rows && a.extent(2) == columns) return;
    ModalArray fresh;
    allocate_modal(fresh, rows, columns);
    // Taking the smaller extents keeps the copy inside both arrays. Going from 16 planes to 8
    // shrinks 9 columns to 5 and loses modes 5 to 8; going back to 16 leaves columns 6 to 9 zero.
    const int keep_rows = std::min<long>(rows, a.extent(1));
    const int keep_cols = std::min<long>(columns, a.extent(2));
    for (int k = 1; k <= keep_cols; ++k)
        for (int i = 1; i <= keep_rows; ++i) fresh(i, k) = a(i, k);
    // Replaced only after the copy, which still reads the old array, so both are in memory at
    // once.
    a = std::move(fresh);
}

} // namespace

bool fourier_counts_fit(std::int64_t nplanes, bool two_thirds, std::int64_t largest_rows) {
    if (nplanes < 1 || nplanes > INT32_TOP) return false;
    // The halving is an integer division: 32 and 33 planes both give 48 with two_thirds set, but
    // 34 and 35 without it.
    const std::int64_t nadv = two_thirds ? 3 * (nplanes / 2) : nplanes + 2;
    if (nadv > INT32_TOP) return false;
    const std::int64_t modes = nplanes / 2 + 1;
    // A numbering without rows counts as one row. With 32 planes a row takes 17 modes of 16 bytes,
    // 272 bytes, so at most 7895160 rows pass.
    const std::int64_t bytes = modes * std::max<std::int64_t>(largest_rows, 1) *
                               static_cast<std::int64_t>(sizeof(cplx));
    return bytes <= INT32_TOP;
}

void SEF_INIT_DFT_DESCRIPTOR() {
    using namespace mesh;
    make_plan(DFT_DESC_U, NUMBER_U, "u numbering");
    make_plan(DFT_DESC_V, NUMBER_V, "v numbering");
    make_plan(DFT_DESC_W, NUMBER_W, "w numbering");
    if (parameters::SCALAR_ACTIVE) make_plan(DFT_DESC_S, NUMBER_S, "scalar numbering");
    make_plan(DFT_DESC_X, NUMBER_X, "geometry nodes");
    make_plan(DFT_DESC_SINGLE, 1, "single vector");
}

void SEF_INIT_FOURIER_COMPUTATION() {
    using namespace mesh;
    using ti_vect::U_G1, ti_vect::U_G2, ti_vect::U_G3, ti_vect::V_G1, ti_vect::V_G2, ti_vect::V_G3;
    using ti_vect::W_G1, ti_vect::W_G2, ti_vect::W_G3, ti_vect::S_G1, ti_vect::S_G2, ti_vect::S_G3;
    const int K = parameters::NPLANES / 2 + 1;
    // The modes of each rank, read wherever a rank asks which are its own.
    mesh::MAKE_MODE_SHARE();

    // All three are released before the first new allocation, so old and new oldest levels never
    // share memory. Their values are not carried over.
    for (ModalArray* g0 : {&UF_G0, &VF_G0, &WF_G0}) g0->deallocate();
    allocate_modal(UF_G0, NUMBER_U, K);
    allocate_modal(VF_G0, NUMBER_V, K);
    allocate_modal(WF_G0, NUMBER_W, K);
    if (parameters::SCALAR_ACTIVE) {
        SF_G0.deallocate();
        allocate_modal(SF_G0, NUMBER_S, K);
    }

    // Holds references, so carry resizes, fills and releases the global arrays themselves.
    struct Pair {
        ModalArray& modal;
        core::Array<double, 1>& plane;
        int rows;
    };
    const Pair velocity_pairs[] = {
        {UF_G3, U_G3, NUMBER_U}, {UF_G2, U_G2, NUMBER_U}, {UF_G1, U_G1, NUMBER_U},
        {VF_G3, V_G3, NUMBER_V}, {VF_G2, V_G2, NUMBER_V}, {VF_G1, V_G1, NUMBER_V},
        {WF_G3, W_G3, NUMBER_W}, {WF_G2, W_G2, NUMBER_W}, {WF_G1, W_G1, NUMBER_W},
        {PF_G, ti_vect::P_G, NUMBER_P}};
    const Pair scalar_pairs[] = {{SF_G3, S_G3, NUMBER_S}, {SF_G2, S_G2, NUMBER_S}, {SF_G1, S_G1, NUMBER_S}};
    auto carry = [K](const Pair& p) {
        if (p.modal.is_allocated()) {
            fit_columns(p.modal, p.rows, K);
            return;
        }
        allocate_modal(p.modal, p.rows, K);
        if (!p.plane.is_allocated()) return;
        // Rows beyond the end of the 2D level keep the zero from allocate_modal.
        const int n = std::min<long>(p.rows, p.plane.size());
        // With the forward scale 1/NADV, a field equal on all planes has only mode 0, with the
        // field's own value: 2.5 becomes 2.5 + 0i in column 1.
        for (int i = 1; i <= n; ++i) p.modal(i, 1) = cplx(p.plane(i), 0.0);
        p.plane.deallocate();
    };
    for (const Pair& p : velocity_pairs) carry(p);
    if (parameters::SCALAR_ACTIVE)
        for (const Pair& p : scalar_pairs) carry(p);

    const int nadv = parameters::NADV;
    SEF_Z_COORDS.deallocate();
    SEF_Z_COORDS.allocate(core::Dim(0, nadv));
    // A span of 2 with NADV = 4 gives -0.5, 0, 0.5, 1 and 1.5. The far end, z = 2, is left out
    // because it is the periodic image of plane 1.
    for (int j = 0; j <= nadv; ++j)
        SEF_Z_COORDS(j) = (parameters::SEF_SPAN * static_cast<double>(j - 1)) / static_cast<double>(nadv);
}

} // namespace se_fourier
