// HELP without a topic: the fixed list of command words, configuration
// statements and further help topics.
#include <string>
#include <string_view>

#include "app/help.hpp"
#include "core/console.hpp"

namespace cmd_interface {
namespace {

// Prints the general help screen from three constant tables, for commands, configuration
// statements and further topics. HELP_LIST writes a heading for each section and passes the table
// to write_entries with a column width suited to that section's words. The tables are plain text:
// nothing here looks up a handler or a detailed help text, so they have to be kept in step with
// the command table and the topic table by hand. Entries appear in the order in which they are
// written, without sorting.
struct Entry {
    // Both views refer to string literals, which live as long as the program, so copying an entry
    // is cheap and cannot leave them dangling. The word is stored without its colon, which
    // write_entries adds.
    std::string_view word;
    std::string_view description;
};

// Being listed here does not make a word a command. IMMERSE has an entry that only tells of its
// removal and no handler in the command table, while dt, re, rkv, t, fourierload and fourierstore
// have handlers but no entry here. The longest word, TRANSGROWTH, takes 12 characters with its
// colon and so fits the field of 14 used for this section.
const Entry COMMAND_ENTRIES[] = {
    {"ADVECT", "Select the form of the advection operator."},
    {"ARNOLDI", "Perform an Arnoldi iteration of global linear three-dimensional stability analysis."},
    {"AUTOCORRF", "Return the autocorrelation of each SE/Fourier velocity component at a point."},
    {"AXI", "Toggles between Cartesian and axisymmetric (cylindrical) coordinates in 2D."},
    {"AXIROTATE", "Computes cylindrical coordinates computations in a frame rotating about the axis."},
    {"BOUSS", "Implement a Boussinesq approximation for density-driven convection."},
    {"CHREF", "Adjust the reference frame in which the fluid is moving."},
    {"DEBUG", "Toggle debug feature, which writes more information to screen during execution."},
    {"DIFF", "Toggle diffusion substep on/off during time integration."},
    {"ENERGYF", "Compute norms of energy in each Fourier mode in an SE/Fourier 3D simulation."},
    {"EXIT", "Exit TARNO."},
    {"FILT_S_ADV", "Activate a filter for the advection of a scalar field."},
    {"FLOQ", "***** This command has been renamed PERT, for \"perturbation\". *****"},
    {"FLOWRATE", "Output flow rate through each boundary."},
    {"FLUX", "Output the flux through each boundary."},
    {"FORCES", "Calculate global forces imparted on a specific boundary."},
    {"FOURIER", "Initialise a spectral-element/Fourier 3D computation."},
    {"FREEZE", "Toggles a freeze on time integration of the base flow."},
    {"GETMINMAX", "Find location and values of minima and maxima of a user-specified scalar field."},
    {"HELP", "Gives assistance to user."},
    {"IMMERSE", "***** This command has been removed - immersed boundary no longer implemented *****"},
    {"INIT", "Initialize job for time integration."},
    {"INT", "Integrates a user-specified function of the flow over the computational domain."},
    {"INTF", "Integrates a user-specified function over Fourier modes in an SE-F 3D computation."},
    {"ITERATE", "Set up multiple iterations of base flow solution within each time step."},
    {"L2", "Compute L_2 norm (integral of velocity magnitude throughout domain)."},
    {"LOAD", "Load flow field vectors from file."},
    {"LOOP", "Execute a list of commands multiple times."},
    {"LSA", "Find leading eigenmodes of a linear time integration operator."},
    {"MACRO", "Read commands from a file."},
    {"MASK", "Applies a user-defined mask function to a specified velocity field."},
    {"MESHPTS", "Save mesh coordinates to a text file."},
    {"MOMENTS", "Calculates moment about a boundary with respect to a specified axis."},
    {"MONITOR", "Monitor the time history of the velocity field at a point on the mesh."},
    {"ORDER", "Change the order of time integration."},
    {"PBC", "Toggle the high-order Neumann pressure boundary condition off/on."},
    {"PERT", "Establishes perturbation fields for stability analysis (replaces FLOQ)."},
    {"PGRAD", "Impose components of a pressure gradient on the flow."},
    {"PRES", "Toggle pressure substep on/off during time integration."},
    {"QUASI2D", "Activates a quasi-2D solution by adding a 2D friction term."},
    {"QUIT", "Exit TARNO."},
    {"RAND", "Add a random perturbation to a 3D spectral-element/Fourier computation."},
    {"RECONLOAD", "Load velocity fields from a data file saved using RECONSTORE."},
    {"RECONSTORE", "Stores velocity fields for later reconstruction by Fourier interpolation."},
    {"ROTATE", "Specify a rotating frame of reference for stability analysis on a frozen base flow."},
    {"SAMPLE", "Get flow parameters at a physical location within the computational domain."},
    {"SAMPLEF", "Return the Fourier coefficients of the velocity field at a point."},
    {"SAVE", "Save flow field vectors to file."},
    {"SCALAR", "Used to invoke functions relating to advection-diffusion of a scalar field."},
    {"SET", "Change the value of a variable."},
    {"STAB", "Calculate Floquet multipliers for each linear instability mode."},
    {"STEP", "Perform a number of time integration steps."},
    {"STOP", "Exit TARNO."},
    {"STOPCRIT", "Sets a stopping criterion on time stepping as solution approaches a steady state."},
    {"SVD", "Find leading singular value and right singular vector of a linear time integration operator."},
    {"TECP", "Dump out Tecplot binary data file."},
    {"TEC_FLOQ", "Generate 3D vorticity plot of Floquet mode for Tecplot."},
    {"TG", "Driver routine for transient growth analysis."},
    {"TRACK", "Used to invoke functions relating to passive tracer particle tracking."},
    {"TRANSGROWTH", "Perform forward and adjoint time integration for transient growth stability analysis."},
    {"VISMAT", "Output images showing the structure of the global matrices being solved."},
    {"WOMERSLEY", "Initialise the Womersley velocity profile."},
    {"WVEL", "Toggle whether z-component of velocity is computed in 2D (default is OFF)."},
};
// Statements of the configuration file rather than words for the command loop, hence a table of
// their own. GVAR_INIT_SCALAR_FIELD is the longest at 22 characters, 23 with its colon, which
// leaves one blank before the description in a field of 24. A longer name calls for a wider field
// in HELP_LIST.
const Entry CONFIG_ENTRIES[] = {
    {"GVAR_CURVE", "Specifies a boundary number on which to apply automated boundary curvature."},
    {"GVAR_DT", "Sets the time step \"dt\"."},
    {"GVAR_INIT_FIELD", "Sets a function for the initial velocity field solution in the domain."},
    {"GVAR_INIT_SCALAR_FIELD", "Sets a function for the initial scalar field solution in the domain."},
    {"GVAR_KINK", "Specifies a node at which to allow a curvature discontinuity on a boundary."},
    {"GVAR_LORENZ", "Adds a magnetohydrodynamic Lorenz force term to the solver in 2D computations."},
    {"GVAR_MOVREF", "Specifies time-varying functions for the velocity of a moving reference frame."},
    {"GVAR_N", "Sets the number of nodes per element side \"N\"."},
    {"GVAR_OUTFLOW_GRADIENT", "Chooses what a zero velocity gradient means at an outflow."},
    {"GVAR_PTOL", "Sets the relative residual of the iterative pressure solves."},
    {"GVAR_RE", "***** Obsolete ***** Sets the reciprocal kinematic viscosity (now named \"RKV\")."},
    {"GVAR_RKV", "Sets the reciprocal kinematic viscosity \"RKV\"."},
    {"GVAR_SCALAR_DIFF", "Sets the diffusion coefficient for a scalar advection-diffusion field."},
    {"GVAR_SOLVE3D", "Chooses the direct or the iterative solves of hexahedral runs."},
    {"GVAR_USRVAR", "Defines a user-defined variable as a function."},
    {"GVAR_VTOL", "Sets the relative residual of the iterative velocity and scalar solves."},
};
// Subjects that are neither commands nor statements but have a detailed text under the lower-case
// form of the same word. PROCESSES with its colon takes 10 of the 11 characters in this section's
// field.
const Entry TOPIC_ENTRIES[] = {
    {"CONFIG", "A description of the format and contents of the \"tarno.cfg\" file."},
    {"MESHES", "A description of the mesh format employed by TARNO."},
    {"PROCESSES", "Runs of one case across several processes (MPI)."},
};

// Two blanks, the word with its colon left-justified in the section's field,
// then the description.
template <size_t K>
void write_entries(const Entry (&entries)[K], size_t field) {
    // The table is taken by reference to an array, so its length K is deduced and the loop covers
    // every entry; adding a row needs no count to be changed.
    for (const Entry& e : entries) {
        // A fresh string for each entry, since the padding below depends on the length built up so
        // far.
        std::string line = "  ";
        line += e.word;
        line += ':';
        // The 2 accounts for the indent, which is already in the line. With a field of 14, ADVECT
        // gives 2 + 6 + 1 = 9 characters, is padded to 16, and its description starts at the 17th.
        // The size test matters because resize would also shorten: a word too long for the field
        // stays whole, with its description directly after the colon.
        if (line.size() < field + 2) line.resize(field + 2, ' ');
        line += e.description;
        core::out_line(line);
    }
}

} // namespace

// Takes no input and keeps no state, so it can be called at any time and prints the same text each
// time.
void HELP_LIST() {
    core::out_line();
    core::out_line("  HELP UTILITY:");
    core::out_line();
    core::out_line("  --------------------   List of available commands    -------------------------");
    core::out_line();
    // The width counts the word and its colon but not the indent, and is chosen per section, so
    // descriptions line up within a section but not across sections.
    write_entries(COMMAND_ENTRIES, 14);
    core::out_line();
    core::out_line("  ----------------   Commands in \"tarno.cfg\" file    --------------------");
    core::out_line();
    // The wider field is needed for the long statement names; with the 14 of the command section,
    // names of 14 or more characters would run into their descriptions.
    write_entries(CONFIG_ENTRIES, 24);
    core::out_line();
    core::out_line("  ----------------   Further information on the following    --------------------");
    core::out_line();
    // Short topic words allow the narrowest field of the three, with descriptions starting at the
    // 14th character.
    write_entries(TOPIC_ENTRIES, 11);
    core::out_line();
}

} // namespace cmd_interface
