// The INIT sequence.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/memory.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "input/math_parser.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/hex_solve.hpp"
#include "operators/nml_vect.hpp"
#include "platform/mpi_processes.hpp"
#include "platform/sparse_direct.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/monitors.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_step_scheme.hpp"
#include "timeint/ti_vect.hpp"
#include "timeint/time_int.hpp"

namespace ti_initialization {
namespace {

// The count lines of the boundary node sets, by kind; each text is 72
// characters, so the counts stand in column 73.
void print_set_counts() {
    static const char* const TEXT[BC_SET_KINDS] = {
        "     Number of high-order Neumann pressure boundary condition nodes =   ",
        "     Number of prescribed Neumann u-velocity boundary condition nodes = ",
        "     Number of prescribed Neumann v-velocity boundary condition nodes = ",
        "     Number of prescribed Neumann w-velocity boundary condition nodes = ",
        "     Number of prescribed Neumann pressure boundary condition nodes =   ",
        "     Number of prescribed Neumann scalar boundary condition nodes =     ",
        "     Number of Neumann u-velocity outlet boundary condition nodes =     ",
        "     Number of Neumann v-velocity outlet boundary condition nodes =     ",
        "     Number of Neumann w-velocity outlet boundary condition nodes =     ",
        "     Number of Neumann pressure outlet boundary condition nodes =       ",
        "     Number of Neumann scalar outlet boundary condition nodes =         ",
    };
    for (int kind = 1; kind <= BC_SET_KINDS; ++kind) {
        const int count = BC_SET(static_cast<BC_SET_KIND>(kind)).count();
        if (count >= 1) core::out_line(std::string(TEXT[kind - 1]) + std::to_string(count));
    }
}

} // namespace

namespace {

std::string memory_error(double need, const core::MemoryLimits& limits, bool iterative) {
    return "     Error! INIT needs about " + core::bytes_text(need) +
           (iterative ? " for its matrix-free operators and multigrid hierarchy, more than the "
                      : " for its element matrices and factors, more than the ") + core::bytes_text(limits.available()) +
           " of memory available (" + limits.describe() + "): INIT not completed.";
}

void build_for_stepping();

} // namespace

bool INIT_FOR_STEPPING() {
    core::out_line();
    core::out_line("   Initializing solver for time integration:");
    const core::MemoryLimits limits = core::memory_limits();
    const hex_solve::PathChoice path = hex_solve::choose_path(element::init_memory_need(), limits.available());
    if (!path.line.empty()) core::out_line(path.line);
    hex_solve::BUILD_ITERATIVE = path.iterative;
    const double need = path.iterative ? path.iterative_bytes : path.direct_bytes;
    // Each rank has its own limits: a rank short of memory refuses for all.
    if (core::refused_on_some_rank(need > limits.available() ? memory_error(need, limits, path.iterative) : ""))
        return false;
    math_parser::CLEAR_NON_FINITE();
    try {
        build_for_stepping();
    } catch (const std::bad_alloc&) {
        element::release_operator_blocks();
        hex_solve::RELEASE();
        const std::string line = "     Error! Not enough memory: INIT needs about " + core::bytes_text(need) +
                                 " for its element matrices and factors, and ran out of the " +
                                 core::bytes_text(limits.available()) + " of memory available (" +
                                 limits.describe() + "): INIT not completed.";
        core::out_line();
        core::out_line(line);
        // Across processes the other ranks wait in a step of the set-up that
        // this rank left: the run ends on every rank at once, this rank's
        // line shown.
        if (processes::several()) core::fatal_stop_alone();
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

    // Planar runs with perturbation fields (and a scalar) solve their fields
    // as tasks, whose handles ask for one thread; with few tasks for the
    // team the run asks for, the tasks take that team one after the other
    // (the task pass of the planar step), and their solves then share the
    // dense top of their factors as a team's solves do.  Decided by the
    // asked team before any solve, so that a repeated run gets the same bits.
    {
        const int tasks = NPERT + 1 + (SCALAR_ACTIVE ? 1 : 0);
        const bool in_turn = mesh::NDIM == 2 && NPLANES < 2 && PERT_ACTIVE && NPERT >= 1 && 2 * tasks <= NUM_THREADS;
        sparse_direct::set_turn_team(in_turn ? NUM_THREADS : 1);
    }

    {
        // The steps read no value of a matrix that a Cholesky factor solves.
        const element::SolvedMatricesReleased releasing;
        element::MAKE_INV_MATRICES();
    }

    if (mesh::NDIM == 2) {
        nml_vect::MAKE_NORMAL_VECTOR_2D();
    } else {
        nml_vect::MAKE_NORMAL_VECTOR_3D();
    }
    BUILD_BC_NODE_SETS();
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
        se_fourier::SEF_REPORT_DROPPED_CONTENT();
    } else {
        INITIALIZE_FLOW_VECTORS();
        SET_RHS_VECTORS();
    }

    // Levels loaded from a file or filled from expressions in t hold the
    // flow's history; copies of one field (and the perturbation fields'
    // starting levels) do not, and the first steps then ramp their order up.
    const bool velocity_exact = FIELDS_LOADED || (INIT_FIELD_FN_GIVEN && INIT_FIELD_IN_TIME);
    const bool scalar_exact = !SCALAR_ACTIVE || SCALAR_LOADED || (INIT_SCALAR_FN_GIVEN && INIT_SCALAR_IN_TIME);
    // A loaded file says how many of its levels are real (LOAD set the
    // counts), and a flow kept from an earlier INIT keeps its own.
    using ti_step::FULL_HISTORY;
    ti_step::SET_BASE_HISTORY(FIELDS_LOADED ? BASE_HISTORY_LEVELS : velocity_exact ? FULL_HISTORY : 1,
                              SCALAR_ACTIVE && SCALAR_LOADED ? SCALAR_HISTORY_LEVELS : scalar_exact ? FULL_HISTORY : 1);
    ti_step::RESTART_PERT_HISTORY();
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
