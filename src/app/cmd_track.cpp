// TRACK: the particle tracker's settings, the seeding and injectors that
// start it, and the particle list, samples and Tecplot file.
#include <string>

#include "app/analysis_options.hpp"
#include "app/cmd_interface.hpp"
#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "output/ptcl_files.hpp"
#include "output/ptcl_restart.hpp"
#include "output/tec_out.hpp"
#include "particles/ptcl_population.hpp"
#include "particles/ptcl_state.hpp"
#include "particles/ptcl_vel_storage.hpp"

namespace cmd_interface {

namespace {

using namespace parameters;

// Dispatches the second word of a TRACK line to a handler that reads its own arguments, prints
// what it does, and passes the work to ptcl_tracking. command_track uses up item 2, so the first
// read in a handler yields item 3. Seeding and injecting set TRACKING_ACTIVE and then call
// start_tracker; sampling, saving, loading and plotting refuse to run until that flag is set.
// Settings are kept in shared variables of parameters and ptcl_tracking_data, so they persist from
// one command to the next.
const char* const NOT_TRACKING =
    "     Particle tracking not initialized (use \"track seed\" or \"track load\") - no action taken.";

// Sets the tracker up when there is something to track.
void start_tracker() {
    // The test reads state left by the preceding TRACK_SEED or TRACK_INJECT call, so callers run
    // this last. With no particles and no active injection the initialisation is skipped.
    if (INJECTION_ACTIVE || NUM_PTCLS >= 1) ptcl_tracking::TRACK_PARTICLES_INIT();
}

// Item 3 as a file name (case kept), or the default.
std::string third_item_or(const char* default_name) {
    std::string name = default_name;
    // The default stays in place when item 3 is absent; both cases go through the same trim.
    if (io::NUM_ITEMS >= 3) io::READA(name, io::FILE_NAME_LENGTH);
    return core::trim(name);
}

void track_steps() {
    if (io::NUM_ITEMS >= 3) {
        int n = 0;
        // Read into a local first, so a refused count never reaches TRACK_STEPS: "track steps 0"
        // prints the error and then the old value, "track steps 5" stores 5.
        io::READI(n);
        if (n >= 1)
            TRACK_STEPS = n;
        else
            core::out_line("     Error: Particle tracking step count must be at least 1 - value not changed.");
    }
    // Printed on every path, so the command without a number acts as a query.
    core::out_line("     Number of computation time steps (dt) per particle tracking step = " +
                   std::to_string(TRACK_STEPS));
}

void track_inject_steps() {
    // Without a third item the stored value is left alone and only reported below.
    if (io::NUM_ITEMS >= 3) io::READI(ptcl_tracking_data::INJECT_STEPS);
    core::out_line("     Number of particle tracking steps per particle injection = " +
                   std::to_string(ptcl_tracking_data::INJECT_STEPS));
}

void track_seed() {
    // The default is the single-precision 0.1 widened to double, about 0.1000000015, and therefore
    // not equal to the double literal 0.1.
    double spacing = static_cast<double>(0.1f);
    if (io::NUM_ITEMS >= 3) io::READF(spacing);
    // Set before the seeding and whatever number of particles results, since the flag records that
    // tracking was requested, not that particles exist.
    TRACKING_ACTIVE = true;
    core::out_line("     Seeding flow with particles with a spacing of " + io::NEAT_REAL_NUMBER(spacing, 6, true));
    ptcl_tracking::TRACK_SEED(spacing);
    start_tracker();
}

void track_inject() {
    TRACKING_ACTIVE = true;
    // The name is fixed here; the command line offers no way to choose another.
    ptcl_tracking::TRACK_INJECT("track_pts");
    start_tracker();
}

void track_diff() {
    // A missing number leaves both the Schmidt number and the diffusion switch as they were;
    // switching diffusion off takes an explicit value such as 0.
    if (io::NUM_ITEMS < 3) {
        core::out_line("     No Schmidt number supplied: no diffusion added to particle transport - type \"help "
                       "track\" for correct usage.");
        return;
    }
    double sc = 0.0;
    io::READF(sc);
    // Written as a negated comparison so that NaN is caught along with zero and negative values.
    // An input of -2 becomes 0 and turns diffusion off without a message; 0.7 is kept and turns it
    // on.
    if (!(sc > 0.0)) sc = 0.0;
    ptcl_tracking_data::SCHMIDT_NUMBER = sc;
    ptcl_tracking_data::PTCL_DIFFUSION = sc > 0.0;
    if (ptcl_tracking_data::PTCL_DIFFUSION)
        core::out_line("     A Schmidt number of " + io::NEAT_REAL_NUMBER(sc, 6, true) +
                       " has been supplied: Particle diffusion switched on.");
}

void track_sample() {
    core::out_line("     Sample velocity field at particle locations...");
    const std::string name = third_item_or("track_sample.dat");
    // Tracking is tested before the flow, so when both are missing only the tracking message
    // appears.
    if (!TRACKING_ACTIVE) {
        core::out_line(NOT_TRACKING);
        return;
    }
    if (!IS_INITIALISED) {
        core::out_line("     Error: Flow computation not initialized (use \"INIT\") - particle samples not written.");
        return;
    }
    core::out_line("     TRACK SAMPLE: Flow quantities at particle locations will be written to file \"" + name + "\".");
    // A file that cannot be opened or written is reported by the writer.
    (void)ptcl_tracking::TRACK_SAMPLE(name);
}

void track_saveold() {
    const std::string name = third_item_or("track_out.dat");
    // Only tracking is required here; unlike track_sample, an initialised flow is not a condition.
    if (!TRACKING_ACTIVE) {
        core::out_line(NOT_TRACKING);
        return;
    }
    ptcl_tracking::TRACK_SAVE_OLD(name);
}

// The two refusals of save, load and tecp: tracking not started, flow not
// initialised.  True when the sub-command may go on.
bool tracking_and_flow_ready(const char* not_done, const char* word) {
    // The word is inserted in the quoted command, so "SAVE" gives "TRACK SAVE" in the usage line
    // that both refusals share.
    const std::string usage = std::string("            \"TRACK ") + word +
                              "\" can only be called after \"INIT\" and only when particle transport is activated.";
    if (!TRACKING_ACTIVE) {
        core::out_line(std::string("     Error: Particle transport not initialized (use \"TRACK\" setup commands) - ") +
                       not_done);
        core::out_line(usage);
        return false;
    }
    if (!IS_INITIALISED) {
        core::out_line(std::string("     Error: Flow computation not initialized (use \"INIT\") - ") + not_done);
        core::out_line(usage);
        return false;
    }
    return true;
}

void track_tecp() {
    if (!tracking_and_flow_ready("particle Tecplot point data file not created.", "TECP")) return;
    std::string file_name = "tecp_ptcls.plt";
    bool text_output = false, numbered = false;
    // The callback is handed option letters during the scan and changes the locals by reference,
    // so they are final only once the scan has returned. Letters it does not test change nothing
    // here.
    const bool complete = scan_analysis_options("TRACK", [&](char letter) {
        if (letter == 'f') option_text(file_name, io::FILE_NAME_LENGTH, "file name");
        if (letter == 'a') text_output = true;
        if (letter == 's') numbered = true;
    });
    // An incomplete scan writes no file, even if some options had already been taken.
    if (complete) tec_out::TEC_PTCLS(core::trim(file_name), text_output, numbered);
}

void track_save() {
    if (!tracking_and_flow_ready("particle restart file not saved.", "SAVE")) return;
    // The same default name as in track_load, so a plain save and a plain load refer to one file.
    std::string file_name = "restart_ptcls.dat";
    bool numbered = false;
    const bool complete = scan_analysis_options("TRACK", [&](char letter) {
        if (letter == 'f') option_text(file_name, io::FILE_NAME_LENGTH, "file name");
        if (letter == 's') numbered = true;
    });
    if (complete) ptcl_tracking::TRACK_RESTART_FILE_SAVE(core::trim(file_name), numbered);
}

void track_load() {
    if (!tracking_and_flow_ready("particle restart file not loaded.", "LOAD")) return;
    std::string file_name = "restart_ptcls.dat";
    const bool complete = scan_analysis_options("TRACK", [&](char letter) {
        if (letter == 'f') option_text(file_name, io::FILE_NAME_LENGTH, "file name");
    });
    // Leaves before the loader is called, so an incomplete option list does not touch the
    // particles.
    if (!complete) return;
    // A file refused by its header or sizes says so in lines of its own
    // wording: the command counts as failed all the same.
    if (!ptcl_tracking::TRACK_RESTART_FILE_LOAD(core::trim(file_name))) core::note_command_failure();
}

} // namespace

void command_track() {
    // The count includes the command word itself, so 2 is the least that carries a sub-command.
    if (io::NUM_ITEMS < 2) {
        core::out_line("     Insufficient parameters provided for \"track\" command - for usage information type "
                       "\"help track\".");
        core::note_command_failure();
        return;
    }
    std::string word;
    io::READL(word, 80);
    if (word == "steps")
        track_steps();
    else if (word == "inject_steps")
        track_inject_steps();
    else if (word == "seed")
        track_seed();
    else if (word == "inject")
        track_inject();
    else if (word == "inject_off")
        ptcl_tracking::TRACK_INJECT_STOP();
    else if (word == "diff")
        track_diff();
    else if (word == "sample")
        track_sample();
    else if (word == "saveold")
        track_saveold();
    else if (word == "tecp")
        track_tecp();
    else if (word == "save")
        track_save();
    else if (word == "load")
        track_load();
    else {
        // A missing or unknown sub-command is noted as a failure, as is a refused restart file;
        // the other refusals in the handlers only print their message.
        core::out_line("     Option not recognised - for correct usage type \"help track\".");
        core::note_command_failure();
    }
}

} // namespace cmd_interface
