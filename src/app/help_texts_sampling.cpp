// Help texts: point sampling, boundary quantities, extrema and particles.
#include "app/help_texts.hpp"

namespace cmd_interface::help_texts {
namespace {

constexpr std::string_view FLOWRATE_LINES[] = {
    "  FLOWRATE [<filename>]: Output flow rate through each boundary.",
    "    The flow rates through each boundary are calculated, and are output to a file called \"<filename>\".",
    "    If <filename> is not specified, flowrates are written to the default \"flowrate.dat\".",
    "    Each line holds the time t and one column per boundary (bndry01, bndry02, ...): the volume flow",
    "    rate out of the domain through that boundary, the integral of u.n with the outward normal (negative",
    "    where fluid enters). Planar runs give it per unit depth, SE/Fourier runs over the span, and",
    "    axisymmetric runs over the whole circumference (the integral of 2*pi*r u.n along the boundary).",
};

constexpr std::string_view FLUX_LINES[] = {
    "  FLUX [-s] [-vel] [-f <filename>]: Output the flux through each boundary.",
    "    The flux through each boundary is integrated along the boundary from the dot product of the",
    "    gradient of the specified field with the outward normal vector.",
    "    Currently, only fluxes of the scalar field are facilitated (\"-s\", the default when the scalar",
    "    is active); in a run without the scalar, or with \"-vel\", the command only prints a warning and",
    "    writes nothing.",
    "    By default, the fluxes are written to the file \"flux_scalar.dat\"; other file names may be",
    "    given with the \"-f\" option.",
    "    This command also calculates a second quantity, the integrated absolute value of the flux through",
    "    each boundary, which is written as a second set of data columns after the flux data columns.",
};

constexpr std::string_view FORCES_LINES[] = {
    "  FORCES <boundary> [<filename>]: Calculate global forces imparted on boundary <boundary>.",
    "    Calculates the global forces imparted on the boundary numbered <boundary> in the \"tarno.cfg\" file.",
    "    These forces are output to a file <filename> (default is \"forces.dat\"), which is appended",
    "    if it already exists. If no boundary number is given, no calculations or output are performed.",
};

constexpr std::string_view GETMINMAX_LINES[] = {
    "  GETMINMAX [-f <filename> -p <function> -c <cutoff> -e -k <field>]: Find location and values of",
    "    minima and maxima of a user-specified scalar field.",
    "    A user-specified function <function> is input, written with the same mathematical functions as",
    "    are available during configuration, and the positions (x,y,z) and values of this scalar",
    "    function throughout the computational domain are returned. Available variables are:",
    "        t, x, y, z, u, v, w, p, RKV, dudx, dudy, dudz, dvdx, dvdy, dvdz,",
    "        dwdx, dwdy, dwdz, and any user-specified variables defined during configuration.",
    "    Local minima and maxima are located where the gradient of the scalar field is zero.",
    "    The values of all variables are those of the current time, and the located minima and maxima",
    "    are written either to the default \"minmax.dat\" or to the optional user-specified <filename>.",
    "    The following options are available:",
    "        -f <filename>",
    "              A file name (including extension) to which the located minima and maxima are",
    "              written. The default is \"minmax.dat\".",
    "        -k <field>",
    "              An integer perturbation field number (1, 2, ..., Nfloq_modes, when Floquet",
    "              analysis is active) in which maxima and minima are sought. The default,",
    "              <field> = 0, is the base flow.",
    "        -p <function>",
    "              The user-specified function handed to the search. The default is the vorticity",
    "              in the x-y plane, dv/dx-du/dy.",
    "        -c <cutoff>",
    "              A cutoff on the square of the magnitude of the curvature at turning points.",
    "              Turning points below the cutoff are ignored. The squared curvature magnitude of",
    "              each located turning point is printed to the screen, so that users can \"tune\"",
    "              their identification of minima and maxima to isolate only those they wish to",
    "              find. The default is |curvature|^2 = 0.0.",
    "        -x <level> <tol>",
    "              A cutoff on the value of the scalar field at turning points:",
    "              a turning point whose maximum or minimum value lies between",
    "              <level>-<tol> and <level>+<tol> is ignored.",
    "              The defaults are <level> = 0.0 and <tol> = 0.0, with which no turning point",
    "              is ignored on the basis of its value.",
    "        -e",
    "              The magnitude of the rate of strain is also computed at the located points and",
    "              written to the file.",
};

constexpr std::string_view MOMENTS_LINES[] = {
    "  MOMENTS [-f <filename> -x <x> <y> -b <bndry_num>]: Calc. moments about a boundary.",
    "    This command calculates the moments about a boundary with respect to a specified origin.",
    "    The moments are calculated from the cross product r X dF, where r is the moment arm",
    "    vector from the user-specified centre (<x>, <y>) to the boundary surface, and dF is",
    "    the integral contribution to the body force that the \"forces\" command uses to calculate",
    "    lift and drag.",
    "    ***** Note: The resulting moments are counter-clockwise positive. *****",
    "    The following options are available:",
    "        -f <filename>",
    "              The file the data are saved to. The data are appended to the end of the file",
    "              if it already exists.",
    "              [The default is \"moments.dat\"].",
    "        -x <x> <y>",
    "              The coordinates about which the moment is calculated. The moment arm r extends",
    "              from the coordinate (<x>, <y>) to the boundary surface.",
    "              [The default is the origin (0, 0)].",
    "        -b <bndry_num>",
    "              The number of the boundary, as defined in the \"tarno.cfg\" file, over which the",
    "              moment is calculated. Typically, this is a closed boundary, such as the surface",
    "              of a cylinder.",
    "              [The default is 1, the boundary numbered 1].",
};

constexpr std::string_view MONITOR_LINES[] = {
    "  MONITOR <filename> <x> <y> [<z>]: Monitor time history at a point on the mesh.",
    "    A file <filename> is created, and the time history of a point in the velocity field is written",
    "    to it at each time step. The point is the mesh node nearest to the spatial coordinates <x>, <y>",
    "    (and <z>, which must be given in 3D).",
    "    To cease recording to the open monitor files, the user enters \"close\" or \"CLOSE\" as",
    "    <filename>. This closes all currently open monitor files and frees the storage",
    "    associated with them. Thus multiple data sets can be achieved from a single TARNO session.",
    "    NOTES: The MONITOR command need only be called once for each file. Given before INIT, the",
    "           file is created by INIT; given after INIT, it is created at once and gets a line from",
    "           the next step on, without a new INIT.",
};

constexpr std::string_view SAMPLE_LINES[] = {
    "  SAMPLE [-f <filename> -k <field> -x <x> <y> <z>]: Get flow parameters at a physical location within the computational domain.",
    "    This command outputs the time (t), the velocity components (u, v, w), the velocity gradients (du/dx, etc.),",
    "    the kinematic static pressure (p) and the strain rate magnitude at a physical point on the mesh.",
    "    Unlike the MONITOR command, SAMPLE interpolates the flow quantities to the requested location rather than",
    "    output the values at the nearest mesh node.",
    "    The values are calculated and written to the file at the time SAMPLE is called.",
    "    SAMPLE can only be called after INIT.",
    "    The following options are available:",
    "        -f <filename>",
    "              The file name (including extension) to which the flow values are saved.",
    "              The default is \"sample.dat\".",
    "        -k <field>",
    "              An integer perturbation field number (1, 2, ..., Nfloq_modes, when Floquet",
    "              analysis is active) from which the data are interpolated. The default,",
    "              <field> = 0, is the base flow.",
    "        -x <x> <y> [<z>]",
    "              The (x,y) or (x,y,z) coordinates of the point in the computational domain at which",
    "              the flow values are interpolated. Only two values can be given in 2D, and three",
    "              values must be given in 3D.",
};

constexpr std::string_view TRACK_LINES[] = {
    "  TRACK <operation>: Used to invoke functions relating to passive tracer particle tracking.",
    "    Several particle tracking options can be invoked with <operation> values:",
    "        \"track steps [<Ntrack_steps>]\":",
    "            Defines the number of computation time steps (dt) per particle tracking time step,",
    "            <Ntrack_steps> being an integer. If <Ntrack_steps> is omitted, the current value is",
    "            kept and printed (<Ntrack_steps> = 10 unless changed by an earlier \"track steps\").",
    "        \"track inject_steps <Ninject_steps>\":",
    "            Sets the number of particle time steps per particle injection. The default",
    "            value is <Ntrack_steps> = 5.",
    "        \"track inject\":",
    "            Tracer injection points are loaded from a file named \"track_pts\", which first gives",
    "            the number of injection points and then lists the x, y, z coordinates of each point",
    "            (in 2D, only two coordinates are searched for per line). Particles are injected at",
    "            each of these points once every <Ninject_steps> particle tracking steps.",
    "        \"track inject_off\":",
    "            Ceases tracer injection and erases the stored injector information from memory.",
    "            Further injection can be initiated by calling \"track inject\".",
    "        \"track load [-f <filename>]\":",
    "            Loads a binary restart file for particles, from <filename> when the \"-f\" option is",
    "            given, or else from the default file \"restart_ptcls.dat\".",
    "            To restart a particle transport simulation, the user also needs to save the velocity",
    "            field with the \"save\" command, and must then use \"load\" for the velocity field, the",
    "            same \"track\" commands to initialise particle tracking, and finally \"track load\" after",
    "            \"init\" is called in the restarted simulation.",
    "        \"track seed [<density>]\":",
    "            The flow is seeded with an even distribution of tracer particles, placed <density>",
    "            units apart in the x, y (and z) directions throughout the domain.",
    "            If <density> is not given, the particle spacing is 0.1.",
    "            For flows with inlets, the user may keep up the particle density by also calling",
    "            \"track inject\" with a rake of injection points.",
    "        \"track sample [<filename>]\":",
    "            Saves velocity field information at each particle location to a text file",
    "            <filename>, by default \"track_sample.dat\". The information is written line by line,",
    "            each line holding t, x, y, [z,] the u, v, [w] velocities, the velocity gradients,",
    "            the shear rate and the pressure.",
    "        \"track save [-f <filename> -s]\":",
    "            *** Note: As of 8 July 2011, this call saves a binary restart file for particles ***",
    "            Saves a binary restart file to <filename> when the \"-f\" option is given, or else",
    "            to the default file \"restart_ptcls.dat\". The \"-s\" option creates a numbered sequence",
    "            of files instead of overwriting a single file.",
    "            To restart a particle transport simulation, the user also needs to save the",
    "            velocity field with the \"save\" command, and must then use \"load\" for the velocity",
    "            field, the same \"track\" commands to initialise particle tracking, and finally",
    "            \"track load\" after \"init\" is called in the restarted simulation.",
    "        \"track saveold [<filename>]\":",
    "            *** This function was formerly invoked by calling \"track save\" prior to 8 July 2011 ***",
    "            Saves information about the particles to a text file <filename>. A default file",
    "            \"track_out.dat\" is created if no file name is given. The particle information is",
    "            written line by line, each line holding the particle number and the x, y, [z]",
    "            coordinates of the particle.",
    "        \"track diff <Sc>\":",
    "            By default, particles are transported with no diffusion, precisely following the",
    "            flow. This operation activates diffusion by a Gaussian-distributed random walk:",
    "            at each particle tracking step, the particle positions are adjusted by a",
    "            Gaussian-distributed random number of variance 2*<kinematic viscosity>*dt*<Ntrack_steps>/Sc,",
    "            related to the Schmidt number supplied as <Sc>. Smaller Schmidt numbers therefore",
    "            represent more diffusion.",
    "        \"track tecp [-f <filename> -ascii -s]\":",
    "            Outputs particle data in Tecplot binary format (extension .plt) by default, or in",
    "            ASCII text format when the \"-ascii\" option is given (extension .dat).",
    "            The default file name is \"tecp_ptcls.plt\" (\"tecp_ptcls.dat\" for ASCII output),",
    "            and the user can give their own with the \"-f\" option (ASCII: named as with TECP -t).",
    "            The \"-s\" option appends a sequence number to the file name, so that several",
    "            \"track tecp\" calls made in a loop store a sequence of files rather than overwrite",
    "            the same file.",
};

} // namespace

constinit const Text FLOWRATE{FLOWRATE_LINES};
constinit const Text FLUX{FLUX_LINES};
constinit const Text FORCES{FORCES_LINES};
constinit const Text GETMINMAX{GETMINMAX_LINES};
constinit const Text MOMENTS{MOMENTS_LINES};
constinit const Text MONITOR{MONITOR_LINES};
constinit const Text SAMPLE{SAMPLE_LINES};
constinit const Text TRACK{TRACK_LINES};

} // namespace cmd_interface::help_texts
