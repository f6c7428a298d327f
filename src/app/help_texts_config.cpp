// Help texts: the configuration file, its statements and the mesh format.
#include "app/help_texts.hpp"

namespace cmd_interface::help_texts {
namespace {

// The arrays hold views of string literals, which last for the whole program, so the spans at the
// end of the file can point at them without copying. The compiler counts the entries, so a line
// can be added without changing a size. A comma left out between two literals still compiles but
// joins them into one entry. An escaped quote takes two columns in the source and one in print,
// which matters when aligning text. Note 4 by example: with a lid of tag 1 and a wall of tag 2,
// both Dirichlet, their shared corner takes the wall's value.
constexpr std::string_view CONFIG_LINES[] = {
    "  CONFIG: A description of the format and contents of the \"tarno.cfg\" file.",
    "    The \"tarno.cfg\" file contains the information required to configure the computation,",
    "    including the location of the mesh file, the value of a number of flow parameters, and the",
    "    types and characteristics of the boundary conditions.",
    "    The file contains the following:",
    "",
    "      mesh_file <mesh_filename> (name of file which contains node coords & element info)",
    "",
    "      <gvar_name> <value>  (TARNO uses a variable naming system prefixed by \"gvar_\")",
    "        Variable names include:",
    "          gvar_RKV --> Reciprocal kinematic viscosity (= Reynolds number if d = 1, U = 1,",
    "                       default = 100.0)",
    "          gvar_dt  --> Time step for time integration (default = 0.01)",
    "          gvar_N   --> Number of nodes per element side (default = 5)",
    "",
    "      btag <tag_num> <var> <boundary type ID> [<param1> <param2> <param3>]",
    "        A line beginning with \"btag\" provides the information that links a boundary tag number",
    "        of the mesh file, <tag_num>, with a boundary ID number recognised by TARNO. TARNO",
    "        implements the following boundary ID numbers:",
    "           1 --> Dirichlet boundary (<params> gives value at boundary)",
    "           2 --> Neumann boundary (<params> gives outward normal gradient at boundary)",
    "           3 --> Outlet boundary (outflow conditions for velocity, pressure and scalar; no <params>)",
    "           4 --> Periodic boundaries (x-direction only, requires identical elements on pair ",
    "                 of periodic boundaries)",
    "           5 --> Symmetry boundary (no velocity normal to boundary, zero shear at boundary)",
    "        TARNO permits the prescription of velocity, pressure and scalar-field boundary conditions",
    "        by setting the <var> string to \"VEL\", \"P\" or \"S\" respectively.",
    "        Note 1: If the variable \"S\" is specified, TARNO initialises a scalar field automatically, which is",
    "        evolved by a backwards-differentiation advection-diffusion scheme like the one used for the velocity field.",
    "        Note 2: Velocity boundary conditions can instead be given per component by setting <var>",
    "        to \"U\", \"V\" or \"W\". This is useful for prescribing exact stress-free conditions on",
    "        horizontal or vertical boundaries, by a zero Dirichlet condition on the normal velocity",
    "        component and zero Neumann conditions on the tangential component(s). The zero Neumann",
    "        condition is the natural default where no explicit boundary condition is specified.",
    "",
    "        e.g. \"btag 5 u 1 '0.0'\" specifies that",
    "             the horizontal velocity component on boundary number 5 will be prescribed a",
    "             Dirichlet velocity condition with a value = 0.0.",
    "",
    "        e.g. \"btag 3 w 2 '0.0'\" specifies that",
    "             the out-of-plane velocity component on boundary number 3 will be prescribed a",
    "             Neumann velocity condition with a gradient value = 0.0.",
    "",
    "        e.g. \"btag 5 vel 1 'x*cos(t)' '2.0' '3.0'\" specifies that",
    "             boundary number 5 will be prescribed a Dirichlet velocity condition with components",
    "             (u,v,w) taking the time-varying values \"(x * COS(t), 2.0, 3.0)\".",
    "",
    "        e.g. \"btag 4 p 2 0.5\" specifies that",
    "             boundary number 4 will be prescribed a Neumann condition, the outward normal gradient",
    "             of the pressure field having the value \"dp/dn = 0.5\" at the boundary.",
    "             Leave the pressure of an inflow or a wall without a condition: the high-order condition",
    "             (see PBC) is applied there. A \"p 2\" condition in its place, even \"p 2 0.0\", makes",
    "             third-order time stepping (ORDER 3, the default) unstable far below the usual time-step",
    "             limit: a uniform stream through a channel leaves its exact state from 0.38 of that limit.",
    "",
    "        e.g. \"btag 2 s 4\" specifies that",
    "             boundary number 2 will be prescribed a periodic condition, whereby the values of the scalar field",
    "             at this boundary will equal those at a corresponding boundary with identical element distribution",
    "             in y (and z if 3D).",
    "",
    "        Note 3: At an outflow boundary, pair a Neumann or outlet velocity condition with a",
    "        Dirichlet pressure, e.g. \"btag 3 vel 2 0.0 0.0\" (or \"btag 3 vel 3\") with \"btag 3 p 1 0.0\".",
    "        Every outflow needs its Dirichlet pressure condition. There a component given the constant",
    "        0 by \"vel 2\" (and the outlet \"vel 3\") takes its share of the normal velocity's normal",
    "        gradient from continuity, whatever the other components are given (\"vel 2 <du/dy> 0.0\" at",
    "        an outflow y = const: v takes continuity's gradient), so that a flow still developing where",
    "        it leaves keeps the time order of the scheme (README, outflow boundaries, says where this",
    "        holds); \"gvar_outflow_gradient zero\" keeps every zero gradient as given. The velocity",
    "        outlet \"vel 3\" is the convective condition du/dt + du/dn = 0 (outlet speed 1, the velocity",
    "        scale of RKV): a steady flow leaves it with du/dn = 0, as with \"vel 2 0.0 0.0\", while",
    "        changes of the flow are carried out of the domain; while the flow changes there, a run with",
    "        it converges in the time step at about order 0.5 only, at every ORDER (with a Dirichlet",
    "        pressure): take \"vel 2\" where the time order matters. The pressure outlet condition",
    "        \"btag 3 p 3\" carries the previous step's normal pressure gradient forward and fixes",
    "        neither the level nor the gradient of the pressure: time stepping with it is unstable",
    "        (with or without the high-order pressure boundary condition, see PBC), and so is an",
    "        outflow whose pressure is left without a condition.",
    "",
    "        Note 4: Where boundaries of different tags meet (the nodes of a shared edge or corner), each",
    "        variable takes the condition of the strongest boundary through the node: a Dirichlet boundary",
    "        wins over symmetry, Neumann, outlet and periodic ones, of two Dirichlet boundaries the higher tag",
    "        number gives the value, and two Neumann boundaries keep their own gradients over their own sides.",
    "        The order in which elements and sides are listed plays no part. Give a moving lid or an inflow a",
    "        lower tag than the walls it meets, so that its edges are at rest and no fluid crosses the walls.",
};

// The <bndry> here is the same number that a "btag" line and the side columns B1 to B6 of a mesh
// row use, so the three texts must keep one numbering. Two curved edges that meet within one
// element keep a corner between them: a smooth joint would open the element's angle there to 180
// degrees, where the mapping from the reference element degenerates. GVAR_KINK is the manual
// counterpart, for a corner at a chosen node.
constexpr std::string_view GVAR_CURVE_LINES[] = {
    "  GVAR_CURVE <bndry>: Specifies a boundary number on which to apply automated boundary curvature.",
    "    The domain boundary number <bndry> corresponds to the boundary number as defined in the \"btag\"",
    "    statements in the \"tarno.cfg\" file. Continuous blended curves comprising circular arcs are",
    "    constructed along edges corresponding to boundary number <bndry>. Continuous curvature is",
    "    not enforced for adjacent edges on a single element to avoid illegal element mappings. In 3D",
    "    an edge-curvature preserving interpolation is applied to generate the curved surface on each",
    "    boundary face.",
};

// The limit is strict: 0 is refused as well as negative values. The default of 0.01 is quoted in
// the CONFIG text and not here, so a change of the default has to be made there.
constexpr std::string_view GVAR_DT_LINES[] = {
    "  GVAR_DT <value>: Sets the time step \"dt\".",
    "    The time step \"dt\" is set to <value>, which must be positive (start-up stops otherwise).",
};

// The order of the functions is fixed as u, v, w, p, so the pressure is the fourth argument, in 2D
// as well. The scalar has no place in this list and gets its initial field from
// GVAR_INIT_SCALAR_FIELD. With z taken as zero in 2D, a function such as 'x+z' gives just x there.
constexpr std::string_view GVAR_INIT_FIELD_LINES[] = {
    "  GVAR_INIT_FIELD <u_fn> <v_fn> <w_fn> <p_fn>:  Sets a function for the initial solution in the domain.",
    "    Functions <u_fn>, <v_fn>, <w_fn> and <p_fn> are input for each of the \"u\", \"v\" and \"w\"-velocity",
    "    components, and the pressure \"p\". These functions take variables time \"t\", and spatial coordinates",
    "    \"x\", \"y\", and \"z\". In 2D, \"z\" is assumed to be zero.",
};

// This goes with a "btag" line for the variable "S", which the CONFIG text names as what brings
// the scalar field into being. The velocity and pressure have their own statement,
// GVAR_INIT_FIELD.
constexpr std::string_view GVAR_INIT_SCALAR_FIELD_LINES[] = {
    "  GVAR_INIT_SCALAR_FIELD <s_fn>: Sets a function for the initial scalar field solution in the domain.",
    "    A function <s_fn> is input (as a function of \"x\", \"y\", \"RKV\", etc.), describing the scalar field",
    "    distribution at the beginning of a computation.",
};

// The spacer lines around the two formulas hold four blanks and are not empty strings, unlike the
// spacers of CONFIG or GVAR_RE. They print as such, and a test for an empty entry does not find
// them. The leading blanks of the formulas only centre them. The functions give F itself and the
// division by the density is part of the term: with Fx = 3 and a density of 2, the x-equation
// gains 1.5.
constexpr std::string_view GVAR_LORENZ_LINES[] = {
    "  GVAR_LORENZ <Fx> <Fy>: Adds a magnetohydrodynamic Lorenz force term to the solver in 2D computations.",
    "    Functions <Fx> and <Fy> are supplied, describing the x- and y-components of the Lorenz force,",
    "    represented in Tarno as",
    "    ",
    "                                        + 1/<density> * F,",
    "    ",
    "    where F is the Lorenz force vector, given as",
    "    ",
    "                                            F = j x B.",
    "    ",
    "    The current density is given by the vector \"j\", and the magnetic field is given by the vector \"B\".",
};

// The vertex number is the local one, N1 to N4 of the element's row in the mesh file, and not the
// global number of a mesh vertex. For an element row "7, 12, 13, 20, 19, ..." the statement
// "gvar_kink 7 3" therefore marks mesh vertex 20. The upper limit on <elem> depends on the mesh,
// which is why the text says that the number is first stored as given.
constexpr std::string_view GVAR_KINK_LINES[] = {
    "  GVAR_KINK <elem> <vertex>: Specifies a node at which to allow a curvature discontinuity on a boundary.",
    "    A \"kink\", or a discontinuity in curvature, is permitted at the mesh node corresponding to element",
    "    <elem> and vertex <vertex> in 2D. <elem> must be a positive integer, which is stored as given and",
    "    must not exceed the number of elements in the mesh, and vertex is a positive integer",
    "    between 1 and 4. This feature is useful to avoid attempts by TARNO to create unrealistic curvature,",
    "    such as a rounded curve around a sharp corner.",
};

// The sign rule is the part most easily got wrong. With a frame velocity of u = 2, fluid at rest
// in the laboratory has u = -2 in the frame, so a far-field boundary needs -2. For a frame that
// speeds up as u = 3*t the body force is -3, which drives the interior to -3*t, in step with a
// boundary given as '-3*t'. A boundary of '3*t' would pull against that force.
constexpr std::string_view GVAR_MOVREF_LINES[] = {
    "  GVAR_MOVREF <u> [<v> <w>]: Specifies time-varying functions for the velocity of a moving reference frame.",
    "    The user inputs time-varying functions for the velocity of a moving reference frame.",
    "    Functions can include variables \"t\", \"RKV\", and previously defined user-specified functions.",
    "    At least one function (for u-velocity) must be given. Functions for v & w components are optional.",
    "    If this command is given in the \"tarno.cfg\" file, this facility adjusts the velocity fields at each time",
    "    step to accommodate a time-varying moving reference frame.",
    "    The frame's acceleration enters the momentum equations as the body force -dV/dt, V being the velocity",
    "    given here. Fluid at rest in the laboratory therefore moves at -V relative to the frame: a boundary",
    "    that moves with such fluid (a far field, an inflow) takes the value -V, of the opposite sign to the one",
    "    given here. With the same sign the interior and the boundary are inconsistent and the interior lags",
    "    the walls.",
};

// The topic is kept so that a user who asks for the old statement is sent to the MONITOR command.
constexpr std::string_view GVAR_MONITOR_LINES[] = {
    "  GVAR_MONITOR: This routine is no longer implemented. Use command-line function MONITOR instead.",
};

// N counts nodes, not the polynomial order, and the two differ by one. The default N = 5 of the
// CONFIG text means order 4, with 25 nodes per quadrilateral and 125 per hexahedron. The smallest
// value, N = 2, leaves only the corner nodes: order 1, with 4 or 8 nodes. One node per side could
// not hold both ends of an edge.
constexpr std::string_view GVAR_N_LINES[] = {
    "  GVAR_N <value>: Sets the number of nodes per element side \"N\" (polynomial order N - 1).",
    "    \"N\" is set to an integer <value>, where <value> must be equal to or greater than 2; the",
    "    element polynomials are of order N - 1. In 2D and 3D, the number of nodes per element is N^2",
    "    and N^3, respectively.",
};

// The statement is rejected by the reader, yet its topic stays so that old configuration files can
// be put right with the help of the text. A file that still has it runs with whatever "RKV" was
// before, which is the default if no gvar_rkv line is given.
constexpr std::string_view GVAR_RE_LINES[] = {
    "  GVAR_RE <value>: Obsoleted - formerly set the reciprocal kinematic viscosity \"RKV\".",
    "    The configuration reader does not accept it: it is reported as not recognised; \"RKV\" is unchanged.",
    "",
    "    ***** NOTE: This command is obsolete - use \"gvar_rkv\" instead. *****",
    "",
};

// The value is the inverse of the kinematic viscosity, so a larger number means a less viscous
// fluid: the default 100 of the CONFIG text stands for a viscosity of 0.01. It equals the Reynolds
// number only when the length and velocity scales are both 1.
constexpr std::string_view GVAR_RKV_LINES[] = {
    "  GVAR_RKV <value>: Sets the reciprocal kinematic viscosity \"RKV\".",
    "    The reciprocal kinematic viscosity parameter \"RKV\" is set to <value>.",
};

// The choice hangs on the function being the constant 0, component by component. In a plane 2D
// flow leaving through x = const, freedom from divergence asks for du/dx = -dv/dy. Where dv/dy is
// 0.3 at a node, "vel 2 0.0 0.0" thus gives u the gradient -0.3 under "continuity" and 0 under
// "zero". In fully developed flow dv/dy vanishes and both settings agree. Note 3 of the CONFIG
// text describes the same rule and must be changed along with this one.
constexpr std::string_view GVAR_OUTFLOW_GRADIENT_LINES[] = {
    "  GVAR_OUTFLOW_GRADIENT continuity|zero: What a zero normal gradient of a velocity component means at",
    "    an outflow (a \"vel 2\" or \"vel 3\" side with a Dirichlet pressure).",
    "    \"continuity\" (the default): where a component's function is the constant 0, its share of the",
    "    normal component's normal gradient comes from continuity (the gradient that keeps the flow free of",
    "    divergence there), whatever the other components are given; a gradient given other than 0 is taken",
    "    as it stands. \"zero\": every zero gradient is kept as given, and the outlet \"vel 3\" relaxes to",
    "    it, as before the continuity gradient existed (a flow still developing where it leaves then",
    "    converges only as the square root of the time step there).",
};

// The limit follows the size of the element matrices. Each has (N^3)^2 = N^6 entries, 46656 at N
// 6, so 200 (6 / N)^6 elements hold about 9.3 million entries in total at every N. At N 8 the
// formula gives 35.6 and at N 10 it gives 9.33. The text rounds these up to 36 and 10, which keeps
// the meaning of "fewer than": 9 elements at N 10 still go the direct way and 10 do not. The
// pressure multigrid at N 8 steps through orders given by 8 and 5 nodes, then the corners.
constexpr std::string_view GVAR_SOLVE3D_LINES[] = {
    "  GVAR_SOLVE3D direct|iterative|auto: How hexahedral runs solve their pressure, velocity and scalar",
    "    systems.",
    "    \"direct\" factorises the condensed systems at INIT (element matrices of (N^3)^2 entries and sparse",
    "    factors); \"iterative\" applies the operators element by element without matrices and solves by",
    "    conjugate gradients (for the pressure p-multigrid over the orders N, N/2 + 1 and the elements'",
    "    corners, smoothed by overlapping Schwarz; across processes multigrid on the trilinear sub-grid",
    "    matrix), with memory linear in the nodes; \"auto\" (the default) keeps the direct path where",
    "    its factors fit and the mesh has fewer than 200 (6 / N)^6 elements (200 at N 6, 36 at N 8, 10 at",
    "    N 10: there it is the faster per step), and takes the iterative path otherwise (as fast per",
    "    step from there on).  INIT prints which path it took and why.  In a case of a 2D mesh the",
    "    statement has no effect, and start-up says so.",
};

// The test is relative to the right-hand side: with ||b|| = 50 and the default 1e-8, the iteration
// stops once the residual is at or below 5e-7. The bracketed 2000 is the default of <most>.
// Reaching that count does not stop the run, so the exit status is what tells a script that some
// solve fell short. The tight value 2e-11 is meant together with 1e-14 for GVAR_VTOL; the same
// pair appears in that text, so both must change together.
constexpr std::string_view GVAR_PTOL_LINES[] = {
    "  GVAR_PTOL <value> [<most>]: Sets the relative residual of the pressure solves on the iterative",
    "    path.",
    "    Hexahedral runs on the iterative path (gvar_solve3d) solve the pressure by conjugate gradients",
    "    until ||b - A x|| <= <value> ||b|| (2-norms over the free unknowns, b the solve's right-hand",
    "    side), or until rounding allows no smaller residual.  <value> lies between 0 and 1; the default",
    "    1e-8 keeps the solver's error below the time-stepping error; 2e-11 (with gvar_vtol 1e-14) gives",
    "    the direct path's fields to 1e-9 of their size.  INIT prints the value in force.  <most>, a whole",
    "    number from 1 to 1000000 (2000), is the most iterations of one solve: a solve that reaches it",
    "    is warned of, the step goes on, and the run ends with exit status 4.",
};

// This text leans on GVAR_PTOL for the stopping test, the range of <value> and the meaning of
// <most>, so a change of wording there alters what is said here. What differs is the defaults:
// 1e-10 instead of 1e-8 and 500 iterations instead of 2000. One value serves the velocity
// components and the scalar alike.
constexpr std::string_view GVAR_VTOL_LINES[] = {
    "  GVAR_VTOL <value> [<most>]: Sets the relative residual of the velocity and scalar solves on the",
    "    iterative path.",
    "    As gvar_ptol for the Helmholtz systems of the velocity components and the scalar; the default",
    "    1e-10 keeps the solver's error below the time-stepping error, 1e-14 (with gvar_ptol 2e-11) gives",
    "    the direct path's fields to 1e-9 of their size.  INIT prints the value in force.  <most> (500) as",
    "    for gvar_ptol.",
};

constexpr std::string_view GVAR_SCALAR_DIFF_LINES[] = {
    "  GVAR_SCALAR_DIFF <coeff>: Sets the diffusion coefficient for a scalar advection-diffusion field.",
    "    The diffusion coefficient <coeff> specifies the diffusion of a scalar field computed in addition",
    "    to the velocity field. The scalar field \"S\" is integrated with the same backwards-multistep scheme",
    "    as the velocity field (explicit advection, implicit diffusion).",
};

// The order of the lines in the configuration file matters, since a function can use only names
// defined above it. After "a" is set to '2', a second line that sets "a" to 'a+1' gives 3, because
// the right-hand side takes the earlier value. A function that uses a name defined further down
// has nothing to refer to.
constexpr std::string_view GVAR_USRVAR_LINES[] = {
    "  GVAR_USRVAR <var_name> <var_function>: Defines a user-defined variable as a function.",
    "    The function is a mathematical expression which is a function of \"t\", \"x\", \"y\", \"z\", \"RKV\",",
    "    plus any user-defined variables previously specified.",
    "    A character string is required for each of the <var_name> and <var_function> parameters.",
    "    <var_name> is the name of the new variable (a name given before is defined again, and the new",
    "    function may use the earlier value), and <var_function> is a string specifying the function evaluated",
    "    when <var_name> appears in subsequent functions.",
};

// The drawing lines are all 68 characters wide; their trailing blanks belong
// to them.
constexpr std::string_view MESHES_LINES[] = {
    "  MESHES: A description of the mesh format employed by TARNO.",
    "    TARNO computes 2D/Axisymmetric flows using conforming meshes comprising quadrilateral",
    "    (4-sided) elements, and 3D flows using hexahedral (\"brick\" shaped) elements.",
    "    A mesh file must adhere to the following format:",
    "      -------------------------------------------",
    "        Nvert",
    "        x1, y1, [z1,] 1",
    "        x2, y2, [z2,] 2",
    "        .",
    "        .",
    "        xNvert, yNvert, [zNvert,] Nvert",
    "        Nelem",
    "        1, N1, N2, N3, N4, [N5, N6, N7, N8,] B1, B2, B3, B4, [B5, B6,] 1",
    "        2, N1,...,N4/N8 (2D/3D), B1,...,B4/B6 (2D/3D), 1",
    "        .",
    "        .",
    "        Nelem, <Vertex numbers of element corners>, <Boundary numbers of element edges>, Region",
    "      -------------------------------------------",
    "    Nvert = Number of mesh vertices",
    "    Nelem = Number of mesh elements",
    "    Region = Fluid region (currently always = 1)",
    "    xn, yn, zn = Spatial (x, y, z) coordinates of mesh vertices",
    "    N1-N8 = Ordered numbering of vertices at element cornders:",
    "    B1-B6 = Ordered numbering of boundaries on element edges/faces:",
    "                                                                    ",
    "      2D:                         3D:                    B6         ",
    "                 B3                               N8 ---------- N7  ",
    "         N4 ---------- N3                        /|    B4      /|   ",
    "          |            |                        / |           / |   ",
    "      B4  |            |  B2              B5  N5 ---------- N6  | B3",
    "          |            |                       |  N4 - - - - |- N3  ",
    "         N1 ---------- N2                      | /    B2     | /    ",
    "                 B1                            |/            |/     ",
    "                                              N1 ---------- N2      ",
    "                                                       B1           ",
    "    Vertex order: in 2D the vertices run counter-clockwise (x to the right, y up), N1 to N2 and",
    "    N1 to N4 along two sides like x and y; side Bj runs from Nj to Nj+1 (B4 from N4 to N1).  In 3D",
    "    N1 to N2, N1 to N4 and N1 to N5 run along three edges that form a right-handed set, like x, y",
    "    and z, Nj+4 across from Nj; the faces are B1 = N1 N2 N3 N4, B2 = N1 N2 N6 N5,",
    "    B3 = N2 N3 N7 N6, B4 = N3 N4 N8 N7, B5 = N4 N1 N5 N8 and B6 = N5 N6 N7 N8.  An element listed",
    "    the other way round from its neighbours stops start-up, named; a mesh listed the other way",
    "    round throughout is read as N1 N4 N3 N2 with sides B4 B3 B2 B1 (2D), or as",
    "    N1 N4 N3 N2 N5 N8 N7 N6 with faces B1 B5 B4 B3 B2 B6 (3D).  Overlapping elements stop start-up.",
    "",
};

} // namespace

// The extern declaration in the header gives this name external linkage. A const at namespace
// scope would otherwise be local to this file and other files could not link to it, so the include
// has to stay. The constinit makes the compiler refuse an initialiser that would have to run at
// start-up, so the span is filled before any dynamic initialisation, and static objects elsewhere
// may read it in their constructors.
constinit const Text CONFIG{CONFIG_LINES};
// Text has a dynamic extent, so arrays of different lengths fit the one type and the length comes
// from the array. A topic cannot be paired with a wrong count, only with a wrong array, which the
// compiler would not notice.
constinit const Text GVAR_CURVE{GVAR_CURVE_LINES};
constinit const Text GVAR_DT{GVAR_DT_LINES};
constinit const Text GVAR_INIT_FIELD{GVAR_INIT_FIELD_LINES};
constinit const Text GVAR_INIT_SCALAR_FIELD{GVAR_INIT_SCALAR_FIELD_LINES};
constinit const Text GVAR_LORENZ{GVAR_LORENZ_LINES};
constinit const Text GVAR_KINK{GVAR_KINK_LINES};
constinit const Text GVAR_MOVREF{GVAR_MOVREF_LINES};
// A span of one entry: code that prints a topic cannot count on a second line after the heading.
constinit const Text GVAR_MONITOR{GVAR_MONITOR_LINES};
constinit const Text GVAR_N{GVAR_N_LINES};
constinit const Text GVAR_PTOL{GVAR_PTOL_LINES};
// This span has five entries, of which the third and the last are empty strings, so the blank line
// at the end counts as part of the topic.
constinit const Text GVAR_RE{GVAR_RE_LINES};
constinit const Text GVAR_RKV{GVAR_RKV_LINES};
constinit const Text GVAR_SCALAR_DIFF{GVAR_SCALAR_DIFF_LINES};
// The order of these definitions has no effect, as each span refers only to its own array, which
// is complete above.
constinit const Text GVAR_SOLVE3D{GVAR_SOLVE3D_LINES};
constinit const Text GVAR_OUTFLOW_GRADIENT{GVAR_OUTFLOW_GRADIENT_LINES};
constinit const Text GVAR_USRVAR{GVAR_USRVAR_LINES};
constinit const Text GVAR_VTOL{GVAR_VTOL_LINES};
// The reversed reading can be checked by walking the sides. Going N1 N4 N3 N2, the first side
// joins N1 and N4, which is the old B4, then come B3, B2 and B1. In 3D the bottom B1 and top B6
// keep their places and B2 to B5 turn round: the new second face N1 N4 N8 N5 is the old B5. An
// element row has 10 numbers in 2D (index, 4 vertices, 4 sides, region) and 16 in 3D (index, 8
// vertices, 6 faces, region).
constinit const Text MESHES{MESHES_LINES};

} // namespace cmd_interface::help_texts
