// Help texts: command input and time-integration control.
#include "app/help_texts.hpp"

namespace cmd_interface::help_texts {
namespace {

// Supplies the help wording for entering commands and for controlling the time integration, from
// reading input to stepping, stopping and running on several processes. As constant data it takes
// no part in carrying out a command, so a change in a command's behaviour has to be repeated here
// by hand. Each file-local array feeds one Text object at the bottom, which is the name usable
// outside the unnamed namespace. The array lengths are deduced from the initialisers, so lines can
// be added or removed without adjusting a count. Several texts rely on each other, above all STEP,
// STOPCRIT, ITERATE and LOOP, and should be kept consistent.
constexpr std::string_view ADVECT_LINES[] = {
    "  ADVECT <form>: Select the form of the advection operator.",
    "    Possible options are:",
    "        \"advect convective\": Invokes the convective form.",
    "            The convective form conserves neither momentum nor kinetic energy in the inviscid limit,",
    "            and requires 4 (2D) or 9 (3D) derivative operations. SE/Fourier runs always use this form.",
    "        \"advect rotational\": Invokes the rotational form.",
    "            The rotational form conserves both momentum and kinetic energy in the inviscid limit, and",
    "            requires 4 (2D) or 6 (3D) derivative operations, but has been shown to cause significant",
    "            aliasing errors. If this option is selected for axisymmetric computations, the convective",
    "            form is used instead.",
    "        \"advect skew\": Invokes the skew-symmetric form - this is the default form.",
    "            The skew-symmetric form conserves both momentum and kinetic energy in the inviscid limit,",
    "            but requires 8 (2D) or 18 (3D) derivative operations. Despite this cost, it has been shown",
    "            to be the preferred form in spectral, Galerkin and collocation methods for minimising",
    "            aliasing errors.",
    "        \"advect on\": Turn on computation of advection terms for base flow.",
    "        \"advect off\": Turn off computation of advection terms for base flow.",
    "    Only the first two letters count; a word that is none of these is refused with an error line and",
    "    the form and the switch in force are kept.",
};

constexpr std::string_view DEBUG_LINES[] = {
    "  DEBUG: Toggle debug feature, which writes more information to screen during execution.",
    "    Default is off. Note limited additional text may be output as additional text output is removed",
    "    for established features to streamline the source code and program execution speed.",
};

// DIFF and PRES each drop one substep of the advection/pressure/diffusion cycle, hence the warning
// in both texts. Without the diffusion substep the viscous term no longer acts on the flow. Both
// are toggles, so a second call restores the substep.
constexpr std::string_view DIFF_LINES[] = {
    "  DIFF: Toggle diffusion substep on/off during time integration.",
    "    Default is on. Note that this alters the equations being solved.",
};

// One text covers three command words, so its heading has to name them all; the Text object
// carries only the last of them.
constexpr std::string_view EXIT_LINES[] = {
    "  STOP, QUIT, EXIT: Exit TARNO.",
    "    Programme termination is immediate, unsaved work is lost.",
};

// The freeze concerns the base flow alone. STEP is still the command to use, so perturbation
// fields or particles can advance through a flow that stays fixed.
constexpr std::string_view FREEZE_LINES[] = {
    "  FREEZE: Toggles a freeze on time integration of the base flow.",
    "    When the FREEZE toggle is switched on, the base flow will not evolve when the \"STEP\" command",
    "    is used. This is useful for performing Floquet analysis or simulated particle tracking on a",
    "    stored steady flow. The default condition for the FREEZE toggle is OFF.",
};

constexpr std::string_view HELP_LINES[] = {
    "  HELP [<command name>]: Gives assistance to user.",
    "    If no <command name> input, a list of available commands is given,",
    "    if <command name> input, a detailed description of the command follows.",
};

// The entry consists of a notice and gives no usage, so a user who asks about the command learns
// why it does nothing.
constexpr std::string_view IMMERSE_LINES[] = {
    "  IMMERSE: ***** This command has been removed - immersed boundary no longer implemented *****",
};

constexpr std::string_view INIT_LINES[] = {
    "  INIT: initialize job for time integration.",
    "    This routine builds all the necessary matrices for time-integration of the flow solution.",
    "    If INIT is called multiple times in a TARNO session, all matrices and storage is re-created",
    "    afresh.",
};

// The two defaults work together. ITERATE without -n leaves the maximum as it stands, which is 1
// until it has been set, so the command alone still gives one cycle per step. The default
// tolerance of 1e-20 is so small that, in practice, the count from -n ends the iteration unless
// the solution has all but stopped changing.
constexpr std::string_view ITERATE_LINES[] = {
    "  ITERATE [-tol <tol> -n <max_its>]: Set up multiple iterations of base flow solution within each time step.",
    "    By default, only one cycle through advection/pressure/diffusion is conducted each time step.",
    "    In theory, an improvement in accuracy (and possibly stability) might be gained if the solution",
    "    were iterated, to improve the accuracy of the extrapolated estimate of the solution projected to",
    "    the next time step, which is required for the calculation of the non-linear (advection) term.",
    "    This command must be called to invoke this iteration procedure. The following options are available:",
    "        -tol <tol>",
    "              Specifies the convergence threshold for the simulations. The quantity monitored for",
    "              convergence is the average change in the solution vectors each iteration. If ITERATE",
    "              is invoked and this option is not specified, the default is 1e-20.",
    "        -n <max_its>",
    "              Specifies the maximum number of iterations performed per time step. If ITERATE is",
    "              invoked without this option, the maximum is left unchanged (1 until set with -n).",
};

// Nothing runs while the list is being typed; execution waits for the ENDL that closes the
// outermost loop. Nested counts multiply: a command inside LOOP 2 within LOOP 3 is carried out 6
// times.
constexpr std::string_view LOOP_LINES[] = {
    "  LOOP <num_iterations>: Execute a list of commands (num_iterations> times.",
    "    Following a call to \"LOOP <num_iterations>\", the user inputs a list of commands to be repeated.",
    "    The command list is terminated by entering \"ENDL\". Multiple loops can be nested within one",
    "    another. The looping begins after the final \"ENDL\" command is entered.",
};

constexpr std::string_view MACRO_LINES[] = {
    "  MACRO <filename>:  Read commands from a file.",
    "    Specifies a file from which commands are to be input from. The file <filename> is opened,",
    "    and commands in the file are executed as if they were entered at the command line. A large",
    "    number of macro files may be nested to improve the flexibility of this function.",
    "    Only a regular file is read: a folder, device or pipe is refused with an error line.",
};

// Since each line starts from the defaults, settings do not add up over several lines: "ORDER -vel
// 2" followed by "ORDER -s 2" ends with velocity order 3, and both options must share a line to
// get 2 and 2. Clamping turns "-vel 5" into 3 and "-vel 0" into 1. The quoted ratios mean that if
// order 3 allows a step of 0.01, order 1 allows about 0.02 at RKV 100 but only 0.004 at RKV 1000.
constexpr std::string_view ORDER_LINES[] = {
    "  ORDER [-vel <n>] [-s <n>]:     Change the order of time integration.",
    "    By default, the velocity field (and the scalar field, if active) is computed to third-order",
    "    accuracy in time. This command allows the user to alter the order of time integration.",
    "    The -vel option specifies the order of the velocity field (valid options 1 to 3).",
    "    The -s option specifies the order of the scalar field (valid options 1 to 3).",
    "    Each ORDER line first restores the defaults, so an order it does not name goes back to 3:",
    "    ORDER -s 2 also sets the velocity order to 3, and ORDER alone restores both.",
    "    An order outside 1 to 3 is clamped into that range with a warning; an item that is not an",
    "    option (\"ORDER 1\", say) is ignored with a warning, and the command counts as refused.",
    "    In general, a higher order requires a smaller time step.",
    "    That holds at moderate RKV: in a channel at RKV 100 the limit of order 1 is twice that of",
    "    order 3. The limits of orders 1 and 2 fall as RKV grows (order 1 is held stable by the",
    "    viscosity) while that of order 3 hardly does, so at RKV 1000 order 1 has the smallest limit",
    "    (0.4 of that of order 3). The README's section on the time step gives the limits.",
};

// The condition is on by default, so the first call switches it off, and with it goes the
// third-order accuracy in time that the default ORDER setting aims for.
constexpr std::string_view PBC_LINES[] = {
    "  PBC: Toggle the high-order Neumann pressure boundary condition off/on.",
    "    By default, a high-order Neumann boundary condition is imposed on the pressure field on",
    "    Dirichlet velocity boundaries.",
    "    This condition is required to preserve the 3rd-order accuracy of time integration with the",
    "    backwards multistep scheme that the solver employs.",
    "    This command should be reserved for problem diagnosis: e.g. troublesome instabilities, etc.",
};

// The pressure substep is the projection that makes the velocity divergence-free, as the PGRAD
// text describes it, so with it off nothing enforces continuity.
constexpr std::string_view PRES_LINES[] = {
    "  PRES: Toggle pressure substep on/off during time integration.",
    "    Default is on. Note that this alters the equations being solved.",
};

// RKV is a reciprocal, so larger values mean a less viscous fluid: 173.5 stands for a kinematic
// viscosity of about 0.00576.
constexpr std::string_view SET_LINES[] = {
    "  SET <variable> [=] <param_1> [... <param_n>]:",
    "    Change the value of a variable - supported variables are:",
    "        RKV: Reciprocal kinematic viscosity",
    "        dt:  Time step",
    "        t:   Time",
    "    The value of the variable and other parameters are input",
    "    as <param> values as required.",
    "    For example, to set the reciprocal kinematic viscosity to 173.5, type:",
    "        \"set RKV 173.5\" or \"set RKV = 173.5\"",
    "",
    "    As an alternative usage, users may change the variables \"RKV\", \"dt\" or \"t\" by omitting the",
    "    \"set\" command. For example, to change the time step to 0.004, type:",
    "    \"dt = 0.004\" or \"dt 0.004\".",
};

// The exit status 143 follows the shell convention of 128 plus the signal number, SIGTERM being
// 15. The advective bound is the speed that crosses the whole mesh in one step: an extent of 20
// with dt = 0.005 gives 4000. The two save files have different names because one holds the last
// sound flow before a divergence and the other simply the newest flow.
constexpr std::string_view STEP_LINES[] = {
    "  STEP [<num_steps>]: Performs <num_steps> time integration steps.",
    "    If <num_steps> is not given, a single step is completed, otherwise <num_steps> steps are taken",
    "    (none for 0; a negative count is refused).",
    "    A run that diverges (a value that is not finite, a velocity or scalar grown past 1000 times its",
    "    value at INIT, LOAD or RECONLOAD or, with advection, the mesh extent over the time step, or",
    "    perturbation fields far past the growth the base flow's strain rate allows) stops: the last",
    "    sound flow is saved in \"tarno_diverged.dat\"; LOAD it, set a smaller time step and STEP on.",
    "    A SIGTERM during the steps (a batch system's time limit) ends them after the current step: the",
    "    newest flow is saved in \"tarno_terminated.dat\" and the program ends (exit status 143).",
};

// A negative <min_du> disables the check because "max du" is the size of a change and cannot fall
// below zero. The criterion ends only the current set of steps, so the next input command still
// runs, and a later STEP is tested against the same value again.
constexpr std::string_view STOPCRIT_LINES[] = {
    "  STOPCRIT [<min_du>]:  Sets a stopping criterion on time stepping.",
    "    When a solution evolves to a time-invariant (steady) state, the \"max du\" monitor, which",
    "    monitors the maximum change in velocity between successive time steps, reduces towards",
    "    zero.",
    "    It is sometimes desirable to compute only enough time steps to reach a steady state. For",
    "    this purpose, the STOPCRIT function can be called to specify a critical value of \"max du\"",
    "    beyond which no further time stepping is conducted.",
    "    By default, this function establishes a stopping criterion of 1e-12.",
    "    If this function is not called, the simulation is never stopped early.",
    "    Notes:",
    "      1) This criterion will also cessate any particle tracking or scalar field evolution.",
    "      2) Subsequent calls to STEP (i.e., later commands; a LOOP is not repeated once the criterion",
    "         has stopped it) allow time stepping to resume, subject to the same stopping criterion.",
    "      3) The stopping criterion can be changed at any time. To avoid stopping a set of time steps",
    "         early, <min_du> can be set to a negative value.",
    "      4) After a set of time steps has been stopped by this criterion, control passes to the next",
    "         input command.",
};

// The thread rule is a product: 4 ranks with OMP_NUM_THREADS=2 need 8 cores. The mpirun options
// belong to the shell command that starts the program, not to its own input. This array stands
// after the others while its Text is sorted by name below; that is harmless, since an array only
// has to precede the Text built from it.
constexpr std::string_view PROCESSES_LINES[] = {
    "  PROCESSES: Runs of one case across several processes (MPI).",
    "    A spectral-element/Fourier or hexahedral run can be spread over several processes with Open MPI,",
    "    on one machine or on several: \"mpirun -np 4 tarno < commands.txt\" runs the case as one process does.",
    "    Rank 0 reads the commands (standard input, MACRO files) and hands every line to all ranks; it alone",
    "    writes the console output and the files. Every rank reads the configuration and the mesh (on several",
    "    machines they stand at the same path on each); each solves and holds its share of the Fourier modes,",
    "    or solves its share of the elements of a hexahedral run (cut by METIS at INIT, iterative path).",
    "    Restart files and every text output are those of the one-process run, byte for byte (hexahedral",
    "    runs: to the solves' tolerances, and the same bytes on the same number of processes).",
    "    Planar and axisymmetric runs on several processes stop at INIT with exit status 1, and so does a run",
    "    with more processes than Fourier modes or elements, or a hexahedral run with gvar_solve3d direct.",
    "    Each rank runs its own thread team: give OMP_NUM_THREADS per rank (\"mpirun -x OMP_NUM_THREADS=2\"),",
    "    ranks times threads no more than the cores, and \"--oversubscribe\" for more ranks than cores.",
    "    The console of such a run is never a terminal: a malformed line ends the run as in a piped run, and",
    "    a failed command fails on every rank alike.",
};

} // namespace

// Two letters are the shortest prefix that separates the ADVECT options, because "on" and "off"
// share their first. They reduce to co, ro, sk, on and of, so a new option needs a different pair,
// and a word such as "cosine" would be taken as "convective".
constinit const Text ADVECT{ADVECT_LINES};
constinit const Text DEBUG{DEBUG_LINES};
constinit const Text DIFF{DIFF_LINES};
constinit const Text EXIT{EXIT_LINES};
constinit const Text FREEZE{FREEZE_LINES};
constinit const Text HELP{HELP_LINES};
constinit const Text IMMERSE{IMMERSE_LINES};
constinit const Text INIT{INIT_LINES};
constinit const Text ITERATE{ITERATE_LINES};
constinit const Text LOOP{LOOP_LINES};
constinit const Text MACRO{MACRO_LINES};
constinit const Text ORDER{ORDER_LINES};
constinit const Text PBC{PBC_LINES};
constinit const Text PRES{PRES_LINES};
constinit const Text PROCESSES{PROCESSES_LINES};
constinit const Text SET{SET_LINES};
constinit const Text STEP{STEP_LINES};
constinit const Text STOPCRIT{STOPCRIT_LINES};

} // namespace cmd_interface::help_texts
