// The INIT sequence.
#include <string>

#include "app/parameters.hpp"
#include "core/console.hpp"
#include "mesh/mesh.hpp"
#include "timeint/monitors.hpp"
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

} // namespace

void INIT_FOR_STEPPING() {
    using namespace parameters;
    core::out_line();
    core::out_line("   Initializing solver for time integration:");

    // Every operator is built from DT, so a time step that is not positive is
    // replaced before the operators; the reset is announced further down.
    const bool dt_reset = !(DT > 0.0);
    if (dt_reset) DT = 0.005;

    // To come with the operator setup: MAKE_INV_MATRICES (mass weights,
    // derivative operators, element operators, condensation and the
    // factorised global boundary matrices of every field).

    if (mesh::NDIM == 2) {
        // To come with the boundary normals: MAKE_NORMAL_VECTOR_2D, then
        // MAKE_NEUMANN_BC_VECTORS_2D for the set types 1..5, 6 (scalar only)
        // and 7..11.
    } else {
        // To come with the hexahedral meshes: MAKE_NORMAL_VECTOR_3D, then
        // MAKE_NEUMANN_BC_VECTORS_3D for the same set types.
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

    // To come with the element operators: MAKE_RADIAL_COORDINATE_MATRICES.

    if (mesh::NDIM == 2 && NPLANES >= 2) {
        core::out_text("     3D Fourier expansion: initializing 3D flow vectors...");
        // To come with the Fourier mode setup: INITIALIZE_FLOW_VECTORS_FOURIER3D.
        core::out_line("done!");
    } else {
        INITIALIZE_FLOW_VECTORS();
        SET_RHS_VECTORS();
    }

    time_int::MONITOR_BLOCK();

    PARALLEL_ELEMENT_LOOPS =
        (mesh::NDIM == 3 || (mesh::NDIM == 2 && NPERT < 1 && NPLANES < 2)) && !SCALAR_ACTIVE;
}

} // namespace ti_initialization
