// Help texts: flow models and optional terms of the equations.
#include "app/help_texts.hpp"

namespace cmd_interface::help_texts {
namespace {

// Supplies the help wording for the commands that choose a flow model or add optional terms to the
// equations. The wording sits in file-local constexpr arrays with one string_view per line of
// text, and the Text objects at the bottom each wrap one array and give it a name outside the
// unnamed namespace. No literal carries a newline, so line breaks have to come from whatever
// prints the entries. Nothing is computed at run time, and an array has to stand above the Text
// that takes it. A comma dropped between two entries still compiles, but silently joins them into
// one.
constexpr std::string_view AXI_LINES[] = {
    "  AXI: Toggles between cylindrical and Cartesian coordinate systems (2D only).",
    "    Two-dimensional computations may be carried out in either a Cartesian coordinate system",
    "    (the default; x-y-z) or a cylindrical coordinate system (z-r-theta). This command toggles",
    "    between the two modes.",
    "    When cylindrical coordinates are switched on, the computations are performed in an",
    "    axisymmetric sense, where \"y\" = 0.0 is taken to be the symmetry axis \"r\" = 0.0.",
    "    The user must therefore ensure that no mesh vertex has a negative y-coordinate, as this will",
    "    produce unpredictable, incorrect and non-physical results.",
    "    Notes:",
    "      1) AXI has no effect on three-dimensional computations, which are currently restricted to",
    "         Cartesian coordinates only.",
    "      2) AXI can be toggled at any time, though the computation will need to be re-initialised",
    "         before further time stepping. Care should be taken that postprocessing commands (e.g.",
    "         FORCES, FLOWRATE, TECP) are called with the appropriate AXI setting.",
    "    See also: WVEL",
};

// The zero wall velocity in the last lines follows from the choice of frame: velocities are
// relative to it, so a wall turning at <omega> is at rest there. By the same rule a wall at rest
// in the laboratory moves at -<omega>*r, for example -1.0 at r = 0.5 with <omega> = 2. The text
// also records a side effect that the WVEL help does not mention: this command switches the
// w-velocity on, because the Coriolis terms couple the radial and azimuthal momentum.
constexpr std::string_view AXIROTATE_LINES[] = {
    "  AXIROTATE <omega>: Computes cylindrical coordinates computations in a frame rotating about the axis.",
    "    This command activates extra terms required to compute flows in a rotating reference frame when",
    "    cylindrical coordinates are used (i.e. z-r-theta, see \"AXI\"). These include Coriolis corrections",
    "    to the radial and azimuthal momentum of the base flow and the perturbation fields (no centripetal term)",
    "    The user must supply an angular velocity for the rotating frame, <omega>.",
    "    ***** Note: A positive-signed <omega> equates to rotation out of the page above the symmetry axis.",
    "    ***** Note: This feature only makes sense when swirling flow is activated (see \"WVEL\"), and",
    "    *****       therefore calling this command also activates \"WVEL\".",
    "    All boundary conditions must be expressed relative to the rotating frame. For example, a wall",
    "    rotating with the flow should be expressed as a Dirichlet velocity boundary with zero velocity,",
    "    i.e. no movement relative to the rotating frame.",
};

// The two arguments have separate roles: the first gives only a direction through its sign, the
// second gives the size <gravity>*<expansion_coeff>. So "bouss -14 100" and "bouss -1 100" ask for
// the same force, with hot fluid driven towards -x and a coefficient of 100. In the second example
// +3.2 selects +x and the quoted expression 3*10 evaluates to 30.0. The sign rule is told in the
// prose and again in both examples, so these must be changed together.
constexpr std::string_view BOUSS_LINES[] = {
    "  BOUSS <buoyancy_dir> <buoyancy_coeff>: Implement a Boussinesq approximation for density-driven convection.",
    "    ***** Note: This command requires that the scalar advection-diffusion field is active. *****",
    "    This command implements density-driven convection by means of a Boussinesq approximation, which",
    "    is valid for small density variations, as under these conditions the density difference enters",
    "    only through the gravity term.",
    "    For simplicity, the acceleration due to gravity is taken to act in the positive x-direction,",
    "    which corresponds to the positive axial direction in the cylindrical formulation.",
    "    The x-direction momentum equation is modified by the addition of the gravity term ",
    "                                 <rho>'*<gravity>,",
    "    where <rho>' is the fluctuating component of density due to temperature variations, given by",
    "                          <rho>' = <expansion_coeff> * S.",
    "    The coefficient in front of the temperature S, i.e. <gravity>*<expansion_coeff>, is supplied to",
    "    the BOUSS command by the <buoyancy_coeff> parameter, which may be expressed as a function",
    "    including user-specified variables and functions.",
    "    The direction of buoyancy (+x is down and -x is up) is determined by the SIGN of the",
    "    <buoyancy_dir> coefficient. A negative number means HOTTER fluid will RISE, travelling",
    "    leftward in a Tarno simulation. Only the sign of <buoyancy_dir> is important: the magnitude",
    "    is ignored by Tarno.",
    "    Although this implementation is designed for temperature-based density-driven convection, any",
    "    density-driven convection can be incorporated in this fashion (e.g. density variation due to",
    "    solute concentration), provided that its basis can be transported as a scalar field.",
    "    ***** Note: The scalar diffusion coefficient must be set appropriate to the diffusion properties",
    "                of whatever medium is being evolved (e.g. the thermal diffusivity for a",
    "                temperature field).",
    "    Examples of usage:",
    "      > bouss -14 100      (HOT (high S) fluid will RISE (left); buoyancy coefficient is 100.0)",
    "      > bouss +3.2 '3*10'  (HOT (high S) fluid will DESCEND (right); buoyancy coefficient is 30.0)",
};

// The change is an addition, not a replacement: with "chref -1.0 0.0 0.0" fluid at rest gets u =
// -1.0, and fluid at u = 0.25 gets -0.75. Only interior values are touched, which is why the text
// sends the user to the boundaries. An inlet left at 0 would otherwise disagree with an interior
// that now moves at -1.0.
constexpr std::string_view CHREF_LINES[] = {
    "  CHREF <u-chng> <v-chng> [<w-chng>]: Adjust the reference frame in which the fluid is moving.",
    "",
    "    **** NOTE: This feature has been superceded by the more powerful \"gvar_movref\" feature. ****",
    "",
    "    This command changes the Cartesian velocity components in the interior of the computational",
    "    domain to allow for an alteration in the reference frame of motion. If a body is initially at",
    "    rest and then impulsively begins moving to the right (positive x-direction), an appropriate call is",
    "        \"chref -1.0 0.0 0.0\", ",
    "    which adds -1.0 to all the interior u-velocities. The user must independently adjust any",
    "    boundaries whose reference also alters (e.g. the inlet and transverse boundaries for the",
    "    impulsively started cylinder case.",
};

// <fn> is a factor on the advection right-hand side, not on S itself: 0 removes advection at that
// point, 0.5 halves it, and the default of 1 leaves it as it was. Diffusion is not described as
// filtered, so S can still spread where the factor is 0. This is the difference from MASK, whose
// function multiplies the velocity field itself.
constexpr std::string_view FILT_S_ADV_LINES[] = {
    "  FILT_S_ADV [-u <fn>]: Activate a filter for the advection of a scalar field.",
    "    Used to establish a filter kernel that multiplies the RHS of the scalar advection calculation.",
    "    When <fn> evaluates to 0, no advection occurs, when <fn> evaluates to 1, the advection is",
    "    unchanged.  If the <fn> is not supplied, a default of <fn> = 1 is used. The <fn> can be",
    "    expressed as a function of x, y, and t. This is only implemented in 2D currently.",
    "    A run without a scalar field refuses the command.",
};

// Field numbers count the base flow as 0, so "-k 1" in the example is the first perturbation
// field. The example mask is exp(0) = 1 at the centre and exp(-4), about 0.018, at x = 2, y = 0,
// so it keeps the core and fades the far field where the rotating-frame velocities are large. The
// doubled backslash in the example line is a C++ escape and yields a single backslash in the text;
// a lone one before ">" would not be a valid escape sequence.
constexpr std::string_view MASK_LINES[] = {
    "  MASK [-a <function> -k <field>]: Applies a user-defined mask function to a specified velocity field.",
    "    This command can be used to filter, amplify or in some way modify the u, v (and w) velocity",
    "    components of a velocity field. The user chooses the field to which the mask is applied with",
    "    the optional \"-k\" parameter. By default, the mask is applied to the base flow (k=0), and each",
    "    perturbation field is referenced by the numbers 1, 2, 3, etc.; a number the run has no field",
    "    of is refused.",
    "    The mask is specified with the \"-a\" option, and is supplied as a mathematical function of the",
    "    available intrinsic and user-specified variables, such as \"x\", \"y\", \"t\", \"RKV\", etc.",
    "    The velocity fields are modified by evaluating the product of the velocity field with the mask",
    "    function, i.e.",
    "                                  u_masked = u_original * <function>.",
    "",
    "    If no mask function is specified, the default mask is 1.0 (no change to the velocity field).",
    "    This command is especially useful for filtering perturbation fields used in stability analysis.",
    "    For example, when the stability of a flow is computed in a rotating frame, the velocities far",
    "    from the centre of rotation can be very large. This can lead to instability when random noise",
    "    introduced at startup is advected by high rotational velocities in the base flow. A Gaussian",
    "    mask could then be used to filter the perturbation field velocity towards zero far from the",
    "    centre of rotation, e.g.",
    "",
    "    \\> mask -k 1 -a 'exp(-(x^2+y^2))'",
    "",
};

// The minus sign in the formula sets the meaning of the input: with <dpdx> = 2 the total pressure
// at x = 3 is P - 6, so a positive component lowers the pressure downstream and pushes the fluid
// towards +x. Keeping the linear part out of P is what suits periodic flows, since P itself can
// then repeat from one end of the domain to the other. In an axisymmetric run only the axial
// component survives, so "pgrad 1 2 3" acts as 1 0 0.
constexpr std::string_view PGRAD_LINES[] = {
    "  PGRAD <dpdx> <dpdy> [<dpdz>]: Impose components of a pressure gradient on the flow.",
    "    The numbers <dpdx>, <dpdy> and <dpdz> (plain numbers, not expressions) specify components of a",
    "    pressure gradient to be imposed on the flow. TARNO treats the kinematic static pressure as P_tot =",
    "    P - dpdx*x, where \"P\" is the pressure field obtained during the divergence-free projection step,",
    "    \"dpdx\" is a vector of mean pressure gradient components and \"x\" is the spatial coordinate",
    "    vector. This feature can be employed to accurately model periodic pressure-driven flows, such",
    "    as pipe flows.",
    "    <dpdz> is required on hexahedral meshes. On a 2D mesh it is optional (0 when left out) and drives",
    "    the w-velocity: the spanwise mean of a spectral-element/Fourier run (given before or after",
    "    FOURIER) and the w of a WVEL run. In axisymmetric runs the radial and azimuthal components are",
    "    set to zero with a warning, by INIT when PGRAD was given before AXI.",
};

// The term enters with a minus sign, so a positive coefficient damps the flow. The step limit
// follows from the coefficient: the 1.7 of the example asks for dt below about 1/1.7 = 0.59 at
// order 3. The limit exists because the term is built from extrapolated earlier velocities instead
// of being solved for implicitly. A coefficient such as 'x+2' does not vary in space: taken at the
// origin, it gives 2 everywhere.
constexpr std::string_view QUASI2D_LINES[] = {
    "  QUASI2D <friction_coeff_fn>: Activates a quasi-2D solution by adding a 2D friction term.",
    "    Invoking this command adds a friction term to the calculation of two-dimensional flows, which",
    "    can be used to approximate the effect of friction due to a small domain in the out-of-plane",
    "    direction (e.g. the flow between two plates). The additional term takes the form",
    "    ",
    "                                  - <friction_coeff_fn> u,",
    "    ",
    "    where \"u\" is the two-dimensional velocity vector field and <friction_coeff_fn> is a user-supplied",
    "    function defining the friction coefficient. For example, a coefficient of 1.7 may be used when",
    "    modelling the magnetohydrodynamically driven flow of a thin layer of fluid in a rectangular box,",
    "    which could be entered as:",
    "    ",
    "    \\> quasi2d '1.7'",
    "    ",
    "    In general, the function may be a function of time \"t\", the reciprocal kinematic viscosity",
    "    \"RKV\" and other user-defined variables, though not of the spatial variables \"x\", \"y\", etc.:",
    "    a coefficient written in x or y is evaluated at the origin (x = y = 0) for the whole domain.",
    "    ",
    "    Consistent with the backwards-multistep time integration scheme used in Tarno, this term is",
    "    evaluated at time t + dt, using an extrapolation of the 3 previous velocity fields to",
    "    approximate the field at that time.",
    "    The term is explicit: with a coefficient lambda it limits the time step to about lambda*dt < 1",
    "    at order 3 (larger at orders 1 and 2); beyond it the run diverges.",
    "    ",
    "    Note: A future modification of this facility could allow <frition_coeff> to be expressed as a",
    "          function of the spatial coordinates, allowing the flow in channels of varying depth to be",
    "          considered. Contact the developer if such a facility is desired.",
};

// According to the text it is the boundary conditions in "tarno.cfg" that activate the field, so
// "scalar diff" only sets a coefficient and does not start transport by itself. Zero is accepted
// because advection alone is still a well-posed problem, while a negative coefficient would
// sharpen gradients without bound instead of smearing them. The BOUSS and FILT_S_ADV texts both
// depend on this field being active, so a change in how it is activated touches them as well.
constexpr std::string_view SCALAR_LINES[] = {
    "  SCALAR <operation>: Used to invoke functions relating to transport of a scalar field.",
    "    Tarno facilitates the transport of a passive scalar field \"S\" on a two- or three-dimensional",
    "    flow field. The transport is computed with the same backwards-multistep time integration",
    "    approach as the velocity field.",
    "    If a scalar field is active and PERT is called, a scalar perturbation field is established.",
    "    To activate advection-diffusion transport of the scalar field \"S\", the user must set boundary",
    "    conditions for the scalar field in the file \"tarno.cfg\".",
    "    The following scalar transport options can be invoked with <operation> values:",
    "        \"scalar diff <coeff>\":",
    "            Defines the coefficient of diffusion for the scalar field.",
    "            By default, a coefficient of diffusion of <coeff> = 1.0 is used. The value can also be set",
    "            in the \"tarno.cfg\" file (see HELP GVAR_SCALAR_DIFF for more information).",
    "            A larger value will result in more diffusion (smearing) of the scalar field.",
    "            Zero (pure advection) and positive values are accepted; negative ones are refused.",
};

// The coefficient file stores no frequencies; the position of a row tells which mode it is. A file
// for two modes therefore has three lines: the integer 2, the real and imaginary parts of the
// fundamental, then those of the next mode up. Rows cannot be reordered without changing the
// profile. The option -u changes only what the coefficients mean, not the file layout. The default
// file name, diameter and angular frequency are written out in this text, so it has to be updated
// whenever one of those defaults changes.
constexpr std::string_view WOMERSLEY_LINES[] = {
    "  WOMERSLEY [<options>]: Initialise the Womersley velocity profile.",
    "    This command is called to impose a Womersley velocity profile on a simulation. The profile is",
    "    assumed to be imposed on the axial component of velocity (the x-direction on a 2D mesh), and",
    "    is formulated for cylindrical coordinates, so the AXI command should also be used. The user",
    "    must supply a file containing Fourier coefficients of either a time-varying axial kinematic",
    "    pressure gradient or an area-averaged velocity.",
    "    The Womersley profile is computed using the analytical solution for flow in a pipe driven",
    "    by a time-varying pressure gradient, in which each Fourier mode of the pressure gradient",
    "    drives a radial velocity profile given by Bessel functions of complex argument.",
    "    Once activated, the profile will be written onto any Dirichlet velocity boundary with a radial",
    "    distance within the specified diameter of the pipe.",
    "    The following options are available:",
    "        -f <filename>",
    "              Specifies the file from which the Fourier coefficient data are read.",
    "              The first line of the file must contain an integer specifying the number of",
    "              Fourier modes in the file (N), followed by N rows, each containing two numbers:",
    "              the real and imaginary components of a Fourier mode.",
    "              The fundamental mode is assumed to be the first row, with positive-frequency",
    "              contributions following in ascending order. Only positive-frequency contributions",
    "              may be included in the sequence.",
    "              If this option is not given, the file \"womersley_pgrad_coeffs.dat\" is read.",
    "        -d <diameter>",
    "              The diameter of the pipe in which the Womersley profile is employed.",
    "              If this option is not given, the default diameter is 1 unit.",
    "        -u",
    "              The Fourier coefficient data can represent either kinematic pressure gradient data",
    "              (the default) or area-averaged velocity data.",
    "              When this option is given, the Womersley profile is calculated from area-averaged",
    "              velocity coefficients.",
    "        -w <omega>",
    "              The angular frequency of the pressure gradient driving the Womersley",
    "              profile.",
    "              If this option is not given, the default angular frequency is 1.",
};

// The order of commands matters here: the call must come before INIT, which the INIT help
// describes as the step that builds the matrices and storage. Because this is a toggle, a second
// call turns the component off again, which is worth remembering after AXIROTATE, whose text says
// that it activates WVEL. The w-velocity enabled here is also the one that <dpdz> of PGRAD drives
// on a 2D mesh.
constexpr std::string_view WVEL_LINES[] = {
    "  WVEL: Toggle whether z-component of velocity is computed in 2D (default is OFF).",
    "    By default the 2D/axisymmetric solvers only evolve u- and v-components of velocity.",
    "    If a w-component which does not vary in the z-direction is required (such as for",
    "    axisymmetric swirling flows, or a vortex interacting with an axial flow), then a call to",
    "    WVEL prior to executing the INIT command will activate the w-velocity field.",
};

} // namespace

// constinit makes the compiler reject a definition that cannot be constant-initialised, so these
// objects are ready before any dynamic initialiser in the program runs. A const object at
// namespace scope has internal linkage unless an extern declaration came first, so the include at
// the top matters for linking as well as for the type. As for the AXI text itself, y takes the
// role of r, which is why negative y is ruled out, and since the command is a toggle, two calls
// lead back to Cartesian mode.
constinit const Text AXI{AXI_LINES};
constinit const Text AXIROTATE{AXIROTATE_LINES};
constinit const Text BOUSS{BOUSS_LINES};
constinit const Text CHREF{CHREF_LINES};
constinit const Text FILT_S_ADV{FILT_S_ADV_LINES};
constinit const Text MASK{MASK_LINES};
constinit const Text PGRAD{PGRAD_LINES};
constinit const Text QUASI2D{QUASI2D_LINES};
constinit const Text SCALAR{SCALAR_LINES};
constinit const Text WOMERSLEY{WOMERSLEY_LINES};
constinit const Text WVEL{WVEL_LINES};

} // namespace cmd_interface::help_texts
