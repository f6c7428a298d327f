// FOURIER: turns a 2D run into a spectral-element/Fourier run; RAND: noise
// on the Fourier modes of an initialised Fourier run.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "app/cmd_settings.hpp"
#include "core/console.hpp"
#include "core/memory.hpp"
#include "core/parameters.hpp"
#include "input/io.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "timeint/se_fourier.hpp"

namespace cmd_interface {
namespace {

constexpr double TWO_PI = 6.283185307179586;
// 1e-11 as a single-precision constant.
constexpr double TINY = 9.999999960041972e-12;

std::string neat7(double value) { return io::NEAT_REAL_NUMBER(value, 7, true); }

// The settings that FOURIER fixes, read into locals first so that a refused
// or broken command leaves the run as it was.
struct FourierOptions {
    // 64 bits wide because "-k" can give more planes than an int holds: 2000000000 modes make
    // 3999999998 planes. It is narrowed to int only once the size check has passed.
    std::int64_t nplanes = 4;
    double span = TWO_PI;
    // Negative means no filter distance was given; the report of the settings mentions the filter
    // only from 0 upwards.
    double filter_dist = -1.0;
    bool two_thirds = false;
};

// Walks the items after the command word: each pass reads an option, and its case reads the value
// that follows. "-n" and "-k" both write nplanes, and "-s" and "-m" both write span, so the last
// one given wins. Illegal values are replaced by defaults with a warning, so the caller still gets
// a usable set.
FourierOptions read_fourier_options() {
    FourierOptions o;
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        // An item no option takes ("-s 4 pi": the span is 4) would otherwise
        // change nothing without a word.
        if (PARAM_STR.size() < 2 || PARAM_STR[0] != '-') {
            core::out_line("     Warning: \"" + PARAM_STR + "\" is not an option of FOURIER nor a value an option "
                           "takes: item ignored.");
            continue;
        }
        // Only the letter after the dash selects the option, so "-span" acts as "-s".
        switch (PARAM_STR[1]) {
        case 'n': {
            int planes = 0;
            io::READI(planes);
            o.nplanes = planes;
            if (planes < 2) {
                o.nplanes = 4;
                core::out_line("     Warning: Illegal number of Fourier planes (i.e. < 2) specified. Using 4 planes instead.");
            }
            core::out_line("     *****");
            core::out_line("     ***** Note: The \"-k\" option can be used in place of the \"-n\" option to specify");
            core::out_line("     *****       the number of Fourier modes in the computation instead.");
            core::out_line("     *****");
            break;
        }
        case 'k': {
            int modes = 0;
            io::READI(modes);
            if (modes < 2) {
                modes = 2;
                core::out_line("     Warning: Illegal number of Fourier modes (i.e. < 2) specified. Using 2 modes.");
            }
            // The inverse of the mode count NPLANES / 2 + 1 used elsewhere: 5 modes give 8 planes,
            // and 8 / 2 + 1 is 5 again. The cast comes before the multiplication so that a large
            // mode count does not overflow int.
            o.nplanes = 2 * static_cast<std::int64_t>(modes) - 2;
            break;
        }
        case 's':
            io::READF(o.span);
            // Refuses zero and negative spans as well as tiny ones; the span is later a divisor
            // when the wavenumber is reported.
            if (o.span < TINY) {
                o.span = TWO_PI;
                core::out_line("     Warning: Illegal out-of-plane span specified. Defaulting to a span of 2*pi "
                               "(out-of-plane wavenumber = 1).");
            }
            break;
        case 'm':
            // Until the conversion below, span holds the wavenumber as typed. The test has to come
            // before the division, which a zero would break.
            io::READF(o.span);
            if (o.span < TINY) {
                o.span = TWO_PI;
                core::out_line("     Warning: Illegal out-of-plane wavenumber specified. Defaulting to a span of "
                               "2*pi (out-of-plane wavenumber = 1).");
            } else {
                // A wavenumber of 2 becomes a span of about 3.14159.
                o.span = TWO_PI / o.span;
            }
            break;
        case 'f':
            io::READF(o.filter_dist);
            break;
        case 'a':
            o.two_thirds = true;
            break;
        // An unknown letter passes without a message; a value typed after it, such as the 3 of "-z
        // 3", then draws the warning above on the next pass.
        default:
            break;
        }
    }
    return o;
}

// The largest row count among the numberings serves as one upper bound for every field, both in
// the size check and in the memory estimate. With 10000 rows, 8 planes and no scalar the estimate
// is 13 * 10000 * 5 * 16 = 10.4 million bytes. The scalar's numbering counts only while a scalar
// is active.
std::int64_t largest_numbering() {
    using namespace mesh;
    std::int64_t rows = std::max({NUMBER_U, NUMBER_V, NUMBER_W, NUMBER_P, NUMBER_X});
    if (parameters::SCALAR_ACTIVE) rows = std::max<std::int64_t>(rows, NUMBER_S);
    return rows;
}

} // namespace

// Runs in two halves: everything that can refuse the command works on locals, and only then are
// the shared settings written and the transform and fields set up. A new check belongs in the
// first half, or a refusal would leave the run partly changed.
void command_fourier() {
    using namespace parameters;
    // The command word counts as an item, so at least two more must follow it; "FOURIER -a" alone
    // is refused.
    if (io::NUM_ITEMS < 3) {
        core::out_line("     Error: Insufficient parameters input for FOURIER routine. See HELP FOURIER.");
        return;
    }
    if (mesh::NDIM != 2) {
        core::out_line("     Error: FOURIER can only be activated for a 2D computation. No operation performed.");
        return;
    }
    if (PERT_ACTIVE) {
        core::out_line("     Error: Cannot call FOURIER if Floquet analysis is active (do not call PERT if using "
                       "FOURIER).");
        return;
    }

    const FourierOptions o = read_fourier_options();
    if (!se_fourier::fourier_counts_fit(o.nplanes, o.two_thirds, largest_numbering())) {
        core::out_line("     Error: Fourier plane count too large for this mesh (plane, transform or modal "
                       "array size beyond 32-bit limits). No operation performed.");
        return;
    }
    // The modal fields FOURIER makes at once (three levels and a working one of
    // u, v, w and the scalar, and the pressure): a count that cannot fit is
    // refused before anything changes, rather than ending the program half way.
    const double modal_bytes = static_cast<double>(parameters::SCALAR_ACTIVE ? 17 : 13) *
                               static_cast<double>(largest_numbering()) *
                               static_cast<double>(o.nplanes / 2 + 1) * 16.0;
    // Each rank has its own limits: a rank short of memory refuses for all.
    if (const core::MemoryLimits memory = core::memory_limits();
        core::refused_on_some_rank(modal_bytes > memory.available()
                                       ? "     Error! FOURIER with " + std::to_string(o.nplanes) +
                                             " planes needs about " + core::bytes_text(modal_bytes) +
                                             " for its modal fields, more than the " +
                                             core::bytes_text(memory.available()) + " of memory available (" +
                                             memory.describe() + "). No operation performed."
                                       : std::string()))
        return;

    // From here on the settings change. An earlier INIT no longer holds, and commands that need an
    // initialised solution refuse until INIT has completed again.
    IS_INITIALISED = false;
    FOURIER_ACTIVE = true;
    NPLANES = static_cast<int>(o.nplanes);
    SEF_SPAN = o.span;
    FILTER_DIST = o.filter_dist;
    TWO_THIRDS_RULE = o.two_thirds;

    core::out_line("     3D Fourier expansion:");
    core::out_line("       * Out-of-plane span of domain = " + neat7(SEF_SPAN));
    core::out_line("       * Out-of-plane wavenumber of domain = " + neat7(TWO_PI / SEF_SPAN));
    core::out_line("       * Fourier modes used for pressure & diffusion (use this for number of parallel thread "
                   "calculations) = " + std::to_string(NPLANES / 2 + 1));
    if (AXISYMMETRIC && FILTER_DIST >= 0.0)
        core::out_line("       * Advection ramp filter radial distance = " + neat7(FILTER_DIST));
    if (TWO_THIRDS_RULE) {
        // With 8 planes this gives 12 advection planes, or 7 modes, against the 5 modes that are
        // stored.
        NADV = 3 * (NPLANES / 2);
        core::out_line("       * Two Thirds Rule employed for antialiasing of advection terms (" +
                       std::to_string(NADV / 2 + 1) + " Fourier modes).");
    } else {
        // With 8 planes this gives 10 advection planes, or 6 modes, one more than are stored.
        NADV = NPLANES + 2;
        core::out_line("       * Minimal antialiasing - " + std::to_string(NADV / 2 + 1) +
                       " Fourier modes used to compute advection term.");
    }
    if (ADVECTION_FORM_CHOSEN) note_fourier_advection_form();

    core::out_text("       * Preparing Discrete Fourier Transform routine...");
    // Comes after NPLANES and NADV have both been set.
    se_fourier::SEF_INIT_DFT_DESCRIPTOR();
    core::out_line("done!");
    core::out_text("       * Allocating space for flow field vectors...");
    se_fourier::SEF_INIT_FOURIER_COMPUTATION();
    core::out_line("done!");
}

void command_rand() {
    using namespace parameters;
    // FOURIER clears IS_INITIALISED and never sets fewer than 2 planes, so RAND after FOURIER has
    // to wait for an INIT.
    if (!IS_INITIALISED || NPLANES < 2) {
        core::out_line("     Error: RAND can only called after INIT and when FOURIER is active. See HELP RAND.");
        return;
    }
    // Without options the noise has level 0.0001 and goes on all modes.
    double level = 0.0001;
    int mode = -1;
    begin_option_values();
    while (io::CURRENT_ITEM < io::NUM_ITEMS) {
        io::READL(PARAM_STR, 80);
        // Unlike in FOURIER, an item that is not an option is skipped without a warning.
        if (PARAM_STR.size() < 2 || PARAM_STR[0] != '-') continue;
        if (PARAM_STR[1] == 'l') option_real(level, "noise level");
        if (PARAM_STR[1] == 'k') option_int(mode, "mode number");
    }
    // Checked before SEF_RAND is called, so a refused command adds no noise.
    if (!option_values_complete("RAND")) return;
    // The stored modes are 0 (the spanwise mean) to NPLANES / 2; a negative
    // number stands for all of them.
    const int top_mode = NPLANES / 2;
    // With 8 planes the top mode is 4, so "-k 5" is refused.
    if (mode > top_mode) {
        refuse_command("No Fourier mode " + std::to_string(mode) + ": this run stores modes 0 to " +
                           std::to_string(top_mode) + ".",
                       "RAND");
        return;
    }
    // The sign of the level is dropped: -0.01 adds and reports the same magnitude as 0.01.
    level = std::fabs(level);
    se_fourier::SEF_RAND(level, mode);
    if (mode < 0)
        core::out_line("     3D Fourier expansion: added random noise to all Fourier modes of velocity field with "
                       "magnitude = " + neat7(level));
    else if (mode == 0)
        core::out_line("     3D Fourier expansion: added random noise to the fundamental Fourier mode of the "
                       "velocity field with magnitude = " + neat7(level));
    else
        core::out_line("     3D Fourier expansion: added random noise to Fourier mode " + std::to_string(mode) +
                       " velocity field with magnitude = " + neat7(level));
}

} // namespace cmd_interface
