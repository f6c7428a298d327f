// Help texts: spectral-element/Fourier runs, norms and integrals.
#include "app/help_texts.hpp"

namespace cmd_interface::help_texts {
namespace {

// As in the other help files, a topic is an array of literal lines here and a span with the
// header's name below. The product of Fu and its conjugate is |Fu|^2, which drops the phase of
// each mode. The result therefore depends on the separation along the span and not on where a
// structure sits: shifting the whole flow in z leaves it unchanged. The point needs only x and y
// because the transform covers the full span above it.
constexpr std::string_view AUTOCORRF_LINES[] = {
    "  AUTOCORRF [-f <filename> -x <x> <y>]: Return the autocorrelation of each SE/Fourier velocity component at a point.",
    "    This command outputs the time (t), the supplied spatial coordinates, and the autocorrelation of each",
    "    velocity component along the span at a physical point on the mesh.",
    "    Unlike the MONITOR command, AUTOCORRF interpolates the flow quantities to the requested location",
    "    rather than just output the values at the nearest mesh node. The points are calculated and output",
    "    to file at the time that AUTOCORRF is called.",
    "    AUTOCORRF can only be called after INIT.",
    "    Given a discrete Fourier transform of the spanwise variation of a velocity component Fu, the autocorrelation",
    "    is computed by taking the product of Fu and its complex conjugate, and then the inverse discrete Fourier",
    "    transform of this product.",
    "    The following options are available:",
    "        -f <filename>",
    "              A file name (including extension) to save the flow",
    "              values to. If omitted, the default filename is \"autocorrf.dat\".",
    "        -x <x> <y>",
    "              The (x,y) coordinates of a point in the computational domain at which the",
    "              autocorrelation is to be determined.",
};

// The moduli are squared and summed without a factor of one half: where a mode has |u| = 3, |v| =
// 4 and w = 0, the integrand is 25. A reader who wants kinetic energy has to halve the output.
constexpr std::string_view ENERGYF_LINES[] = {
    "  ENERGYF [-f <filename>]: Compute norms of energy in each Fourier mode in an SE/Fourier 3D simulation.",
    "    The energy norm (integral over the domain of the squared moduli of the mode's u, v and w) in each",
    "    Fourier mode of a 3D spectral-element/Fourier computation is calculated, and output to a default",
    "    filename \"energyf.dat\", or if provided, to the optional filename \"<filename>\".",
};

// With "-k 16" the run holds wavenumbers 0 to 15. The advection term then uses 24 modes with
// "-alias" and 17 without it. "-k 1" is raised to 2, so that at least one mode varies along the
// span. "-span" and "-mode" set the same quantity, so the later one on the line wins: "-mode 2"
// stands for a span of pi, and "-span 3 -mode 2" also ends at pi. The order of commands counts
// too: LOAD of a 2D solution first, then FOURIER, then INIT, before any time stepping.
constexpr std::string_view FOURIER_LINES[] = {
    "  FOURIER <options>: Initialise a spectral-element/Fourier 3D computation.",
    "    Three-dimensional computations can be performed on a two-dimensional mesh provided that the",
    "    geometry is homogeneous in the out-of-plane direction (z in Cartesian, theta in cylindrical",
    "    coordinates). This is achieved by expanding the flow variables in the out-of-plane direction",
    "    using a Fourier expansion.",
    "    This command supplies the parameters needed to initialise a spectral-element/Fourier",
    "    computation. The following options are available",
    "        -k <Nmodes>",
    "              A positive integer that specifies the number of Fourier modes employed in the computations,",
    "              the zero mode included: wavenumbers 0 to <Nmodes>-1 (a value below 2 is replaced by 2).",
    "              NOTES: 1) This option can be used in place of the clunky \"-n\" option.",
    "                     2) The threads solve whole modes, so the number of Fourier modes should",
    "                        be a whole multiple of the number of threads used in a simulation.",
    "                        i.e., If <Nmodes> = 16, this could be efficiently distributed over",
    "                        1, 2, 4, 8 or 16 threads in a parallel computation.",
    "                     3) If the \"-alias\" option is also used, there will be 50% additional",
    "                        modes used to compute the advection term. If it is not used, then",
    "                        one extra mode is employed for advection (this provides a",
    "                        minimal level of antialiasing by default.",
    "        -span <span>",
    "              The positive floating point value supplied as <span> specifies the out-of-plane",
    "              extent of the computational domain. Users can either specify an out-of-plane span",
    "              with this option, or use the \"-mode\" option to specify this parameter as an",
    "              out-of-plane wavenumber (useful for computations in cylindrical coordinates).",
    "              The <span> is taken in length units for Cartesian computations, and in radian for",
    "              computations in cylindrical coordinates.",
    "        -mode <mode>",
    "              The positive floating point value <mode> specifies the out-of-plane wavenumber",
    "              describing the extent of the computational domain in the out-of-plane direction.",
    "              The mode number relates to the span by <span> = 2*pi/<mode>.",
    "        -f <filter_dist>",
    "              In cylindrical coordinates (use AXI), the vanishinly small grid spacing near the axis",
    "              can lead to an amplified stability constraint on the time step. By default, no filter",
    "              is applied, but if required a ramp filter can be extablished,",
    "              varying from 100% at r=0 to 0% at a radial distance <filter_dist>.",
    "        -alias",
    "              Apply two-thirds rule for anti-aliasing in Fourier space.",
    "              This will increase the compute time, as 50% more Fourier modes are included in the",
    "              calculations of the advection term.",
    "    If no span or mode number is supplied, the computation defaults to a span of 2*pi,",
    "    corresponding to an out-of-plane mode number m = 1. If both are given, the computation",
    "    employs the most recently given value.",
    "    If a LOAD command is called before this command, the two-dimensional solution input during",
    "    LOAD is mapped to the three-dimensional velocity field.",
    "    Users must call INIT after a call to FOURIER, to prepare for time integration.",
};

// The default function '0' integrates to zero, so the command tells something only with "-u". The
// function '1' is a handy check in a plane 2D case, where it should give the area of the mesh. The
// check on finite values is made at the nodes: '1/x' is refused if some node lies at x = 0, but
// passes if the line x = 0 falls between nodes. Here "-k" picks a perturbation field, with 0 for
// the base flow, and not a Fourier mode.
constexpr std::string_view INT_LINES[] = {
    "  INT [-f <filename> -k <field> -u <function>]: Integrates a user-specified function over the computational domain.",
    "    A user-specified function <function> is input (using the same mathematical functions available",
    "    during configuration, plus the strain rate \"sr\" and the scalar \"s\"), and the value of this function",
    "    is integrated over the computational domain. Available variables are:",
    "        t, x, y, z, u, v, w, p, RKV, dudx, dudy, dudz, dvdx, dvdy, dvdz,",
    "        dwdx, dwdy, dwdz, and any user-specified variables defined during configuration.",
    "    The values of all variables are determined at the current time.",
    "    The following options are available:",
    "        -k <field>",
    "              An integer perturbation field number (i.e., 1, 2, ... , Nfloq_modes, when Floquet",
    "              analysis is active) to calculate the integral on. The default,",
    "              \"<field> = 0\", corresponds to the base flow.",
    "        -f <filename>",
    "              A file name (including extension) to write the computed integral to.",
    "              If the \"-f\" option is not given, the default \"integral.dat\" is used.",
    "        -u <function>",
    "              Used to specify the function to be integrated. The default is <function> = '0'.",
    "    A function that does not compile, or whose value is not a finite number at some node (a",
    "    division by zero), is refused and nothing is written.",
};

// Most of this text repeats INT, so a new variable or function has to be entered in both. The
// differences are deliberate: there is no "-k", since the result comes out for each mode, and the
// default file is "integralf.dat", so output of the two commands does not mix when no name is
// given.
constexpr std::string_view INTF_LINES[] = {
    "  INTF [-f <filename> -u <function>]: Integrates a user-specified function over Fourier modes in an SE-F 3D computation.",
    "    A user-specified function <function> is input (using the same mathematical functions available",
    "    during configuration, plus the strain rate \"sr\" and the scalar \"s\"), and the value of this function",
    "    is integrated separately on each mode of a spectral element-Fourier 3D computation (output similar to \"energyf\").",
    "    Available variables are:",
    "        t, x, y, z, u, v, w, p, RKV, dudx, dudy, dudz, dvdx, dvdy, dvdz,",
    "        dwdx, dwdy, dwdz, and any user-specified variables defined during configuration.",
    "    The values of all variables are determined at the current time.",
    "    The following options are available:",
    "        -f <filename>",
    "              A file name (including extension) to write the computed integral to.",
    "              If the \"-f\" option is not given, the default \"integralf.dat\" is used.",
    "        -u <function>",
    "              Used to specify the function to be integrated. The default is <function> = '0'.",
};

// No square root is taken, although the name suggests one. A uniform flow with u = 3 and v = 4
// over a plane area of 2 gives 25 * 2 = 50, not 7.07. Doubling the velocity thus multiplies the
// result by four, which matters when a growth rate is read from it: the rate of the amplitude is
// half the rate of this value.
constexpr std::string_view L2_LINES[] = {
    "  L2 [-f <filename> -k <field>]: Compute L_2 norm (integral of ||u||^2 throughout domain).",
    "    An L_2 norm is computed by integrating the square of the magnitude of velocity in physical",
    "    space over the entire computational domain.",
    "    The integrand is thus defined as",
    "",
    "                                    ||u||^2 = u^2 + v^2 + w^2.",
    "",
    "    The following options are available:",
    "        -k <field>",
    "              An integer perturbation field number (i.e., 1, 2, ... , Nfloq_modes, when Floquet",
    "              analysis is active) to calculate the L_2 norm on. The default,",
    "              \"<field> = 0\", corresponds to the base flow.",
    "        -f <filename>",
    "              A file name (including extension) to write the L_2 norm to.",
    "              If the \"-f\" option is not given, the default \"l2norm.dat\" is used.",
};

// The meaning of "-k" changes between commands. In FOURIER it is a count, in INT and L2 a
// perturbation field, and here the index of one mode starting at 0. In a run set up with "fourier
// -k 16" the valid choices are 0 to 15, and 16 is refused. Mode 0 is the part that does not vary
// along the span, so noise in it alone keeps a spanwise uniform flow uniform. To start a
// three-dimensional instability, a mode of 1 or above has to be disturbed.
constexpr std::string_view RAND_LINES[] = {
    "  RAND [-l <level> -k <mode>]: Add a random perturbation to a 3D spectral-element/Fourier computation.",
    "    If a spectral-element/Fourier computation has been initialised for time integration, the RAND",
    "    command can be used to add some random \"white noise\" to the computation to accelerate the",
    "    development of instability modes or transient flow features.",
    "    The \"-l\" option sets the magintude (<level>) of the added noise.",
    "    By default, this level is 1e-4.",
    "    By default, all modes are randomised. The \"-k\" option can be used to randomise only a single mode.",
    "    The fundamental mode is <mode>=0, and positive integers 1, 2, 3, etc. denote the 1st, 2nd, 3rd, etc. Fourier modes.",
    "    A mode the run does not store is refused.",
};

// The coefficients come out as they are, phase included, whereas AUTOCORRF multiplies them by
// their conjugates and transforms back. The two texts share most of their wording, so a change to
// the point or file options usually belongs in both.
constexpr std::string_view SAMPLEF_LINES[] = {
    "  SAMPLEF [-f <filename> -x <x> <y>]: Return the Fourier coefficients of the velocity field at a point.",
    "    This command outputs the time (t), the supplied spatial coordinates, and the Fourier coefficients",
    "    of the velocity field at a physical point on the mesh.",
    "    Unlike the MONITOR command, SAMPLEF interpolates the flow quantities to the requested location",
    "    rather than just output the values at the nearest mesh node. The points are calculated and output",
    "    to file at the time that SAMPLEF is called.",
    "    SAMPLEF can only be called after INIT.",
    "    The following options are available:",
    "        -f <filename>",
    "              A file name (including extension) to save the flow",
    "              values to. If omitted, the default filename is \"samplef.dat\".",
    "        -x <x> <y>",
    "              The (x,y) coordinates of a point in the computational domain at which the",
    "              Fourier coefficients are to be determined.",
};

} // namespace

// Constant initialisation lets the help lookup use these spans at any time, even from the
// constructor of a static object in another file. The span holds only a pointer and a length, so
// the array above has to keep static storage; a local array in its place would leave it dangling.
constinit const Text AUTOCORRF{AUTOCORRF_LINES};
constinit const Text ENERGYF{ENERGYF_LINES};
// A new topic needs three parts: the array, a definition like this one and the extern name in the
// header. Without the header entry the constant stays local to this file; without the definition,
// a use of the declared name fails at link time.
constinit const Text FOURIER{FOURIER_LINES};
// The names are upper case throughout, which keeps INT apart from the keyword int. A macro of the
// same name from a platform header included before ours would still replace it, in the header and
// here.
constinit const Text INT{INT_LINES};
constinit const Text INTF{INTF_LINES};
constinit const Text L2{L2_LINES};
constinit const Text RAND{RAND_LINES};
// SAMPLEF and AUTOCORRF have separate default files, "samplef.dat" and "autocorrf.dat", so both
// can be called at the same point and time without naming a file.
constinit const Text SAMPLEF{SAMPLEF_LINES};

} // namespace cmd_interface::help_texts
