/*
 * Owns the velocity levels and stage-rate arrays of the particle tracker, and creates, releases
 * and rotates them. Pointer tables over the global arrays let each operation run as a loop over
 * components and ages. TRACK_PARTICLES_INIT is the start-up entry: it replaces the storage, builds
 * the adjacency and time weights, and sets the count of stored levels to zero. ROTATE_VEL_HISTORY
 * then ages the levels between updates. Sizes are checked before anything is created, and a failed
 * check or allocation ends the program.
 */
#include "particles/ptcl_vel_storage.hpp"

#include <cstdint>
#include <new>
#include <string>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "particles/ptcl_adjacency.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_weights.hpp"

namespace ptcl_tracking_data {

RealLevel U_FIELD, U_FIELD_OLD, U_FIELD_OLDER, U_FIELD_OLDEST;
RealLevel V_FIELD, V_FIELD_OLD, V_FIELD_OLDER, V_FIELD_OLDEST;
RealLevel W_FIELD, W_FIELD_OLD, W_FIELD_OLDER, W_FIELD_OLDEST;
ModalLevel UF_FIELD, UF_FIELD_OLD, UF_FIELD_OLDER, UF_FIELD_OLDEST;
ModalLevel VF_FIELD, VF_FIELD_OLD, VF_FIELD_OLDER, VF_FIELD_OLDEST;
ModalLevel WF_FIELD, WF_FIELD_OLD, WF_FIELD_OLDER, WF_FIELD_OLDEST;

RealLevel U_XI1_N1, U_XI2_N1, U_XI3_N1;
RealLevel U_XI1_N2, U_XI2_N2, U_XI3_N2;
RealLevel U_XI1_N3, U_XI2_N3, U_XI3_N3;
ModalLevel UF_XI1_N1, UF_XI2_N1, UF_XI3_N1;
ModalLevel UF_XI1_N2, UF_XI2_N2, UF_XI3_N2;
ModalLevel UF_XI1_N3, UF_XI2_N3, UF_XI3_N3;

} // namespace ptcl_tracking_data

namespace ptcl_tracking {
namespace {

using namespace ptcl_tracking_data;

// Rows are components, columns are ages from newest to oldest. The entries point at the handles,
// not at their data, so they remain valid after a swap or a new allocation.
RealLevel* const REAL_HISTORY[3][4] = {
    {&U_FIELD, &U_FIELD_OLD, &U_FIELD_OLDER, &U_FIELD_OLDEST},
    {&V_FIELD, &V_FIELD_OLD, &V_FIELD_OLDER, &V_FIELD_OLDEST},
    {&W_FIELD, &W_FIELD_OLD, &W_FIELD_OLDER, &W_FIELD_OLDEST}};
ModalLevel* const MODAL_HISTORY[3][4] = {
    {&UF_FIELD, &UF_FIELD_OLD, &UF_FIELD_OLDER, &UF_FIELD_OLDEST},
    {&VF_FIELD, &VF_FIELD_OLD, &VF_FIELD_OLDER, &VF_FIELD_OLDEST},
    {&WF_FIELD, &WF_FIELD_OLD, &WF_FIELD_OLDER, &WF_FIELD_OLDEST}};
RealLevel* const REAL_STAGES[9] = {&U_XI1_N1, &U_XI2_N1, &U_XI3_N1, &U_XI1_N2, &U_XI2_N2,
                                   &U_XI3_N2, &U_XI1_N3, &U_XI2_N3, &U_XI3_N3};
ModalLevel* const MODAL_STAGES[9] = {&UF_XI1_N1, &UF_XI2_N1, &UF_XI3_N1, &UF_XI1_N2, &UF_XI2_N2,
                                     &UF_XI3_N2, &UF_XI1_N3, &UF_XI2_N3, &UF_XI3_N3};

[[noreturn]] void allocation_stop(const std::string& why) {
    core::out_line();
    core::out_line("     Error! Particle velocity storage: " + why + ". Program stopped.");
    core::fatal_stop();
}

// Rows x columns values of `bytes` bytes each, checked in 64 bits: a
// negative extent counts as 0, a byte count beyond what an allocation can
// address stops the program.
void check_size(long rows, long columns, std::int64_t bytes) {
    const std::int64_t r = rows > 0 ? rows : 0;
    const std::int64_t c = columns > 0 ? columns : 0;
    // The builtins report overflow instead of wrapping. For example, 2^40 rows x 2^20 columns give
    // 2^60 values, which fit, but 16 bytes each make 2^64, which does not, so the program stops.
    std::int64_t values = 0, total = 0;
    if (__builtin_mul_overflow(r, c, &values) || __builtin_mul_overflow(values, bytes, &total) ||
        static_cast<std::uint64_t>(total) > static_cast<std::uint64_t>(PTRDIFF_MAX))
        allocation_stop("size overflow (" + std::to_string(rows) + " x " + std::to_string(columns) +
                        " values)");
}

// Releases the old block before requesting the new one, so the two never coexist. This is also how
// stage arrays from an earlier call are replaced, since DEALLOCATE_VEL_FIELD_STORAGE leaves them
// alone.
template <typename A, typename... D>
void create(A& a, D... dims) {
    a.deallocate();
    try {
        a.allocate(dims...);
    } catch (const std::bad_alloc&) {
        allocation_stop("out of memory");
    }
}

long nonneg(long n) { return n > 0 ? n : 0; }

} // namespace

// Goes through both tables whatever the kind of run, so levels left from a run of the other kind
// are released too.
void DEALLOCATE_VEL_FIELD_STORAGE() {
    for (auto& comp : REAL_HISTORY)
        for (RealLevel* a : comp)
            if (a->is_allocated()) a->deallocate();
    for (auto& comp : MODAL_HISTORY)
        for (ModalLevel* a : comp)
            if (a->is_allocated()) a->deallocate();
}

void ALLOCATE_VEL_FIELD_STORAGE_SE() {
    const long nu = nonneg(mesh::NUMBER_U), nv = nonneg(mesh::NUMBER_V), nw = nonneg(mesh::NUMBER_W);
    // The cast comes before the product so that it is formed in long, not in int.
    const long nn = nonneg(static_cast<long>(mesh::NELEM) * mesh::NPEREL);
    check_size(nu, 1, sizeof(double));
    check_size(nv, 1, sizeof(double));
    check_size(nw, 1, sizeof(double));
    check_size(nn, 1, sizeof(double));
    const long sizes[3] = {nu, nv, nw};
    // In two dimensions the w levels stay unallocated, and ROTATE_VEL_HISTORY passes over them;
    // the xi3 stage arrays are created regardless.
    const int comps = mesh::NDIM == 3 ? 3 : 2;
    for (int c = 0; c < comps; ++c)
        for (RealLevel* a : REAL_HISTORY[c]) create(*a, sizes[c]);  // zero-filled
    for (RealLevel* a : REAL_STAGES) create(*a, nn);
}

void ALLOCATE_VEL_FIELD_STORAGE_SEF() {
    // Integer division: 8 planes give 8 / 2 + 1 = 5 stored modes, one per column.
    const long M = nonneg(parameters::NPLANES / 2 + 1);
    const long nu = nonneg(mesh::NUMBER_U), nv = nonneg(mesh::NUMBER_V), nw = nonneg(mesh::NUMBER_W);
    const long nn = nonneg(static_cast<long>(mesh::NELEM) * mesh::NPEREL);
    const std::int64_t cb = sizeof(std::complex<double>);
    check_size(nu, M, cb);
    check_size(nv, M, cb);
    check_size(nw, M, cb);
    check_size(nn, M, cb);
    const long sizes[3] = {nu, nv, nw};
    for (int c = 0; c < 3; ++c)
        for (ModalLevel* a : MODAL_HISTORY[c]) create(*a, sizes[c], M);  // zero-filled
    for (ModalLevel* a : MODAL_STAGES) create(*a, nn, M);
}

void ALLOCATE_VEL_FIELD_STORAGE() {
    DEALLOCATE_VEL_FIELD_STORAGE();
    if (parameters::FOURIER_ACTIVE)
        ALLOCATE_VEL_FIELD_STORAGE_SEF();
    else
        ALLOCATE_VEL_FIELD_STORAGE_SE();
    core::out_line();
}

void TRACK_PARTICLES_INIT() {
    ALLOCATE_VEL_FIELD_STORAGE();
    BUILD_BNDRY_ADJACENCY_INFO();
    BUILD_TEMPORAL_INTERP_COEFFS();
    if (parameters::INJECTION_ACTIVE) parameters::INJECT_STEP_COUNTER = INJECT_STEPS;
    // The history is zero again: the warm-up starts over, or the next
    // updates would extrapolate from empty levels.
    NUM_STORED_VEL_FIELDS = 0;
}

void ROTATE_VEL_HISTORY() {
    // Testing the newest level is enough, because the four levels of a component are created and
    // released together.
    for (auto& comp : REAL_HISTORY)
        if (comp[0]->is_allocated()) {
            // (FIELD, OLD, OLDER, OLDEST) <- (OLDEST, FIELD, OLD, OLDER)
            comp[3]->swap(*comp[2]);
            // The swaps must run from oldest to newest. Levels A B C D become A B D C, then A D B
            // C, then D A B C. The newest slot now holds the oldest values, which the caller must
            // overwrite before using it as the current velocity.
            comp[2]->swap(*comp[1]);
            comp[1]->swap(*comp[0]);
        }
    for (auto& comp : MODAL_HISTORY)
        if (comp[0]->is_allocated()) {
            comp[3]->swap(*comp[2]);
            comp[2]->swap(*comp[1]);
            comp[1]->swap(*comp[0]);
        }
}

} // namespace ptcl_tracking
