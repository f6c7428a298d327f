// The INIT sequence.
#include <new>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/memory.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/nml_vect.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace ti_initialization {
namespace {

// The count lines of the Neumann boundary index sets, in print order; each
// text is 72 characters, so the counts stand in column 73.
void print_set_counts() {
    struct CountLine {
        const int& count;
        const char* text;
    };
    using namespace parameters;
    const CountLine lines[] = {
        {NUM_PBC_NODES, "     Number of high-order Neumann pressure boundary condition nodes =   "},
        {NUM_UNBC_NODES, "     Number of prescribed Neumann u-velocity boundary condition nodes = "},
        {NUM_VNBC_NODES, "     Number of prescribed Neumann v-velocity boundary condition nodes = "},
        {NUM_WNBC_NODES, "     Number of prescribed Neumann w-velocity boundary condition nodes = "},
        {NUM_PNBC_NODES, "     Number of prescribed Neumann pressure boundary condition nodes =   "},
        {NUM_SNBC_NODES, "     Number of prescribed Neumann scalar boundary condition nodes =     "},
        {NUM_UOUTLETBC_NODES, "     Number of Neumann u-velocity outlet boundary condition nodes =     "},
        {NUM_VOUTLETBC_NODES, "     Number of Neumann v-velocity outlet boundary condition nodes =     "},
        {NUM_WOUTLETBC_NODES, "     Number of Neumann w-velocity outlet boundary condition nodes =     "},
        {NUM_POUTLETBC_NODES, "     Number of Neumann pressure outlet boundary condition nodes =       "},
        {NUM_SOUTLETBC_NODES, "     Number of Neumann scalar outlet boundary condition nodes =         "},
    };
    for (const CountLine& l : lines)
        if (l.count >= 1) core::out_line(std::string(l.text) + std::to_string(l.count));
}

using SetBuilder = void (*)(int, const core::Array<int, 2>&, int&, int, int, const BC_LISTS&);

// The eleven sets, each in its own variable's numbering; the prescribed
// gradient of s only with the scalar.  The 2D builder gets no z lists.
void build_neumann_sets(SetBuilder build, bool with_z) {
    using namespace mesh;
    using namespace parameters;
    auto z = [with_z](core::Array<double, 1>& a) { return with_z ? &a : nullptr; };

    build(1, GLOBAL_NUMBER_P, NUM_PBC_NODES, NBNDRY_P, NMH_P,
          {.BC_NML_X = &PBC_NML_X, .BC_NML_Y = &PBC_NML_Y, .BC_NML_Z = z(PBC_NML_Z),
           .BC_INDX_U = &PBC_INDX_U, .BC_INDX_V = &PBC_INDX_V, .BC_INDX_W = &PBC_INDX_W,
           .BC_INDX_P = &PBC_INDX_P, .BC_INDX_EL = &PBC_INDX_EL, .BC_SHARE_START = &PBC_SHARE_START,
           .BC_SHARE_EL = &PBC_SHARE_EL});
    build(2, GLOBAL_NUMBER_U, NUM_UNBC_NODES, NBNDRY_U, NMH_U,
          {.BC_NML_MAG = &UNBC_NML_MAG, .BC_NML_BNDRYNUM = &UNBC_NML_BNDRYNUM,
           .BC_INDX_U = &UNBC_INDX_U, .BC_INDX_V = &UNBC_INDX_V, .BC_INDX_W = &UNBC_INDX_W,
           .BC_INDX_P = &UNBC_INDX_P, .BC_INDX_EL = &UNBC_INDX_EL,
           .BC_PART_START = &UNBC_PART_START, .BC_PART_BNDRYNUM = &UNBC_PART_BNDRYNUM,
           .BC_PART_MAG = &UNBC_PART_MAG});
    build(3, GLOBAL_NUMBER_V, NUM_VNBC_NODES, NBNDRY_V, NMH_V,
          {.BC_NML_MAG = &VNBC_NML_MAG, .BC_NML_BNDRYNUM = &VNBC_NML_BNDRYNUM,
           .BC_INDX_U = &VNBC_INDX_U, .BC_INDX_V = &VNBC_INDX_V, .BC_INDX_W = &VNBC_INDX_W,
           .BC_INDX_P = &VNBC_INDX_P, .BC_INDX_EL = &VNBC_INDX_EL,
           .BC_PART_START = &VNBC_PART_START, .BC_PART_BNDRYNUM = &VNBC_PART_BNDRYNUM,
           .BC_PART_MAG = &VNBC_PART_MAG});
    build(4, GLOBAL_NUMBER_W, NUM_WNBC_NODES, NBNDRY_W, NMH_W,
          {.BC_NML_MAG = &WNBC_NML_MAG, .BC_NML_BNDRYNUM = &WNBC_NML_BNDRYNUM,
           .BC_INDX_U = &WNBC_INDX_U, .BC_INDX_V = &WNBC_INDX_V, .BC_INDX_W = &WNBC_INDX_W,
           .BC_INDX_P = &WNBC_INDX_P, .BC_INDX_EL = &WNBC_INDX_EL,
           .BC_PART_START = &WNBC_PART_START, .BC_PART_BNDRYNUM = &WNBC_PART_BNDRYNUM,
           .BC_PART_MAG = &WNBC_PART_MAG});
    build(5, GLOBAL_NUMBER_P, NUM_PNBC_NODES, NBNDRY_P, NMH_P,
          {.BC_NML_MAG = &PNBC_NML_MAG, .BC_NML_BNDRYNUM = &PNBC_NML_BNDRYNUM,
           .BC_INDX_U = &PNBC_INDX_U, .BC_INDX_V = &PNBC_INDX_V, .BC_INDX_W = &PNBC_INDX_W,
           .BC_INDX_P = &PNBC_INDX_P, .BC_INDX_EL = &PNBC_INDX_EL,
           .BC_PART_START = &PNBC_PART_START, .BC_PART_BNDRYNUM = &PNBC_PART_BNDRYNUM,
           .BC_PART_MAG = &PNBC_PART_MAG});
    if (SCALAR_ACTIVE)
        build(6, GLOBAL_NUMBER_S, NUM_SNBC_NODES, NBNDRY_S, NMH_S,
              {.BC_NML_MAG = &SNBC_NML_MAG, .BC_NML_BNDRYNUM = &SNBC_NML_BNDRYNUM,
               .BC_INDX_P = &SNBC_INDX_P, .BC_INDX_S = &SNBC_INDX_S, .BC_INDX_EL = &SNBC_INDX_EL,
               .BC_PART_START = &SNBC_PART_START, .BC_PART_BNDRYNUM = &SNBC_PART_BNDRYNUM,
               .BC_PART_MAG = &SNBC_PART_MAG});
    build(7, GLOBAL_NUMBER_U, NUM_UOUTLETBC_NODES, NBNDRY_U, NMH_U,
          {.BC_NML_X = &UOUTLETBC_NML_X, .BC_NML_Y = &UOUTLETBC_NML_Y,
           .BC_NML_Z = z(UOUTLETBC_NML_Z), .BC_INDX_U = &UOUTLETBC_INDX_U,
           .BC_INDX_V = &UOUTLETBC_INDX_V, .BC_INDX_W = &UOUTLETBC_INDX_W,
           .BC_INDX_EL = &UOUTLETBC_INDX_EL});
    build(8, GLOBAL_NUMBER_V, NUM_VOUTLETBC_NODES, NBNDRY_V, NMH_V,
          {.BC_NML_X = &VOUTLETBC_NML_X, .BC_NML_Y = &VOUTLETBC_NML_Y,
           .BC_NML_Z = z(VOUTLETBC_NML_Z), .BC_INDX_U = &VOUTLETBC_INDX_U,
           .BC_INDX_V = &VOUTLETBC_INDX_V, .BC_INDX_W = &VOUTLETBC_INDX_W,
           .BC_INDX_EL = &VOUTLETBC_INDX_EL});
    build(9, GLOBAL_NUMBER_W, NUM_WOUTLETBC_NODES, NBNDRY_W, NMH_W,
          {.BC_NML_X = &WOUTLETBC_NML_X, .BC_NML_Y = &WOUTLETBC_NML_Y,
           .BC_NML_Z = z(WOUTLETBC_NML_Z), .BC_INDX_U = &WOUTLETBC_INDX_U,
           .BC_INDX_V = &WOUTLETBC_INDX_V, .BC_INDX_W = &WOUTLETBC_INDX_W,
           .BC_INDX_EL = &WOUTLETBC_INDX_EL});
    build(10, GLOBAL_NUMBER_P, NUM_POUTLETBC_NODES, NBNDRY_P, NMH_P,
          {.BC_NML_X = &POUTLETBC_NML_X, .BC_NML_Y = &POUTLETBC_NML_Y,
           .BC_NML_Z = z(POUTLETBC_NML_Z), .BC_INDX_P = &POUTLETBC_INDX_P,
           .BC_INDX_EL = &POUTLETBC_INDX_EL});
    build(11, GLOBAL_NUMBER_S, NUM_SOUTLETBC_NODES, NBNDRY_S, NMH_S, {});
}

} // namespace

namespace {

std::string memory_error(double need, const core::MemoryLimits& limits) {
    return "     Error! INIT needs about " + core::bytes_text(need) +
           " for its element matrices and factors, more than the " + core::bytes_text(limits.available()) +
           " of memory available (" + limits.describe() + "): INIT not completed.";
}

void build_for_stepping();

} // namespace

bool INIT_FOR_STEPPING() {
    core::out_line();
    core::out_line("   Initializing solver for time integration:");
    const double need = element::init_memory_need();
    const core::MemoryLimits limits = core::memory_limits();
    if (need > limits.available()) {
        core::out_line(memory_error(need, limits));
        return false;
    }
    math_parser::CLEAR_NON_FINITE();
    try {
        build_for_stepping();
    } catch (const std::bad_alloc&) {
        element::release_operator_blocks();
        core::out_line();
        core::out_line("     Error! Not enough memory: INIT needs about " + core::bytes_text(need) +
                       " for its element matrices and factors, and ran out of the " +
                       core::bytes_text(limits.available()) + " of memory available (" + limits.describe() +
                       "): INIT not completed.");
        return false;
    }
    STOP_ON_NON_FINITE_FUNCTION("INIT");
    return true;
}

namespace {

void build_for_stepping() {
    using namespace parameters;

    // Every operator is built from DT, so a time step that is not positive is
    // replaced before the operators; the reset is announced further down.
    const bool dt_reset = !(DT > 0.0);
    if (dt_reset) DT = 0.005;

    {
        // The steps read no value of a matrix that a Cholesky factor solves.
        const element::SolvedMatricesReleased releasing;
        element::MAKE_INV_MATRICES();
    }

    if (mesh::NDIM == 2) {
        nml_vect::MAKE_NORMAL_VECTOR_2D();
        build_neumann_sets(MAKE_NEUMANN_BC_VECTORS_2D, false);
    } else {
        nml_vect::MAKE_NORMAL_VECTOR_3D();
        build_neumann_sets(MAKE_NEUMANN_BC_VECTORS_3D, true);
    }
    print_set_counts();

    ti_vect::ALLOC_FLOW_VECTORS();

    if (FIELDS_LOADED) {
        core::out_line("     Using loaded global velocity vectors...");
    } else {
        core::out_line("     Interior flow field initialized to zero and Dirichlet boundaries imposed...");
        TIME = 0.0;
    }
    if (dt_reset) core::out_line("     Invalid time step reset to dt = 0.005");

    element::MAKE_RADIAL_COORDINATE_MATRICES();

    if (mesh::NDIM == 2 && NPLANES >= 2) {
        core::out_text("     3D Fourier expansion: initializing 3D flow vectors...");
        se_fourier::INITIALIZE_FLOW_VECTORS_FOURIER3D();
        core::out_line("done!");
    } else {
        INITIALIZE_FLOW_VECTORS();
        SET_RHS_VECTORS();
    }

    // Levels loaded from a file or filled from expressions in t hold the
    // flow's history; copies of one field (and the perturbation fields'
    // starting levels) do not, and the first steps then ramp their order up.
    const bool velocity_exact = FIELDS_LOADED || (INIT_FIELD_FN_GIVEN && INIT_FIELD_IN_TIME);
    const bool scalar_exact = !SCALAR_ACTIVE || SCALAR_LOADED || (INIT_SCALAR_FN_GIVEN && INIT_SCALAR_IN_TIME);
    BASE_HISTORY_LEVELS = velocity_exact ? 3 : 1;
    SCALAR_HISTORY_LEVELS = scalar_exact ? 3 : 1;
    PERT_HISTORY_LEVELS = 1;
    BASE_HISTORY_DT = DT;
    ti_step::base_levels_written();
    ti_step::FLOW_SET_UP();

    time_int::MONITOR_BLOCK();

    // Element loops and condensed solves may use the team whenever a step
    // runs them outside a team of concurrent tasks: the base flow of runs
    // without a scalar, and planar or axisymmetric runs with perturbation
    // fields (whose few tasks then take the team one after the other).
    PARALLEL_ELEMENT_LOOPS = (mesh::NDIM == 3 && !SCALAR_ACTIVE) ||
                             (mesh::NDIM == 2 && NPLANES < 2 && (NPERT >= 1 || !SCALAR_ACTIVE));
}

} // namespace

} // namespace ti_initialization
