// Run-setting commands through the real program: confirmations, refusals and
// warnings, the same whether typed at the prompt, read from a macro file or
// replayed from a loop body.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;
// The prompt ends without a newline, so whatever is printed next shares its line: the echo, the
// first line of output, or the separator of the next pass. Expected lines that open a command's
// output therefore carry this prefix.
const std::string PROMPT = "   Enter command: > ";

// One command and what it prints, without prompt or echo. The same steps serve the typed, macro
// and loop tests, which differ in how the command reaches the program and so in the echo alone.
struct Step {
    std::string command;
    Lines output;
    // It marks what the exit status counts, not whether the command took effect: "SET dt 0.005 2"
    // still sets the step but is marked, because of its unused item, while "ORDER -vel 5" is
    // clamped with a warning and is not.
    bool refused = false;   // counted as a failed command of a piped run
};

// One pass of the command loop: the separator line, the prompt, the echo of
// a line read from a file or loop body (an empty echo only ends the line),
// and the command's output.
struct Pass {
    // Without an echo nothing ends the prompt line. A pass that has no output either leaves the
    // prompt open, and the separator of the next pass lands on it, giving "   Enter command: >  "
    // with two spaces at the end.
    std::optional<std::string> echo;
    Lines output;
};

// The closing line of a piped run with refused commands.
std::string closing_line(int refused) {
    // The line is compared whole, so the wording has to follow the count: 1 gives "1 command was",
    // 2 gives "2 commands were".
    return "     " + std::to_string(refused) + (refused == 1 ? " command was" : " commands were") +
           " refused or failed in this run: exit status 3.";
}

// Builds the text the program should print for these passes and splits it with RunResult::lines(),
// the same splitter the real output goes through, so both sides treat blank lines and the last
// line alike.
Lines transcript(const std::vector<Pass>& passes, int refused = 0) {
    std::string out;
    for (const auto& p : passes) {
        out += " \n" + PROMPT;
        if (p.echo) out += *p.echo + "\n";
        for (const auto& l : p.output) out += l + "\n";
    }
    // Input that runs out leaves one more prompt, which no command answers. The closing line needs
    // a newline before it because that prompt is still open; with no refusals the text ends at the
    // prompt.
    out += " \n" + PROMPT;
    if (refused > 0) out += "\n" + closing_line(refused) + "\n";
    e2e::RunResult r;
    r.out = out;
    return r.lines();
}

// Cuts the four lines that follow the welcome text, so that a comparison starts at the first
// separator. Shorter output is returned as it is: erasing four lines from it would run past the
// end, and this way the failed comparison shows what there was.
Lines after_box(const e2e::RunResult& r) {
    auto v = e2e::after_welcome(r);
    if (v.size() >= 4) v.erase(v.begin(), v.begin() + 4);
    return v;
}

// Items of a command as the loop echoes them.
std::string echo_of(const std::string& command) {
    // The added blank flushes the last word, and empty words are skipped, so runs of blanks shrink
    // to one and each item is followed by a blank: "SET dt 0.01" becomes "SET dt 0.01 ". Letter
    // case is kept, as the echo shows the items as they were written.
    std::string e, word;
    for (char c : command + " ") {
        if (c == ' ') {
            if (!word.empty()) e += word + " ";
            word.clear();
        } else {
            word += c;
        }
    }
    return e;
}

// The value is appended by each step, as in OLD_RKV + "100". The old value has to be the one that
// the step before it left.
const std::string OLD_RKV = "     Old reciprocal kinematic viscosity RKV = ";
const std::string NEW_RKV = "     New reciprocal kinematic viscosity RKV = ";
// Used line by line in session(), after the command's own output. The setting is still stored when
// this appears: "SCALAR diff 0.5" warns, and the later "SCALAR DIFF 2" reports 0.5 as the old
// value.
const Lines SCALAR_WARNING = {
    "     Warning: Scalar field not active - this parameter change will have no effect.",
    "              To activate a scalar field, define scalar boundaries in \"TARNO.CFG\".",
};

// The steps form one continuous session, so their order matters: the "Old" values and the toggles
// depend on what ran before. RKV goes 100, 150, 200; the time goes 0.0, 5.4, 1.25; the convergence
// threshold set by one ITERATE shows up in the next. A step that is inserted, moved or removed can
// change the expected text of later ones. Strings are compared exactly, spacing and spelling
// included, and a new step that the program counts as failed needs its third item set to true.
std::vector<Step> session() {
    std::vector<Step> s = {
        // the time step first, while it still has its start-up value
        {"SET dt 0.01",
         {"     Old time step dt = 0.0099999998", "     New time step dt = 0.01",
          "     The time step has changed: Now interpolating flow fields at previous time intervals to new times.",
          "     Note: A later \"load\" takes the time step stored in its file: call \"set dt\" after the last \"load\".",
          ""}},
        {"SET dt 0.01", {"     Old time step dt = 0.01", "     New time step dt = 0.01"}},
        {"DT 0.02", {"     Old time step dt = 0.01", "     New time step dt = 0.02"}},
        {"dt = 0.5", {"     Old time step dt = 0.02", "     New time step dt = 0.5"}},
        {"T", {"     No value supplied for \"t\" parameter. Correct usage is \"t = 5.4\" or \"t 5.4\"."}, true},
        {"DT", {"     No value supplied for \"dt\" parameter. Correct usage is \"dt = 0.001\" or \"dt 0.001\"."}, true},
        {"RKV", {"     No value supplied for \"RKV\" parameter. Correct usage is \"RKV = 100\" or \"RKV 100\"."}, true},
        {"RE", {"     No value supplied for \"RKV\" parameter. Correct usage is \"RKV = 100\" or \"RKV 100\"."}, true},
        // the refusals left the time step alone
        {"DT = 0.005", {"     Old time step dt = 0.5", "     New time step dt = 0.005"}},
        {"t = 5.4", {"     Old time t = 0.0", "     New time t = 5.4"}},
        {"SET T 1.25", {"     Old time t = 5.4", "     New time t = 1.25"}},
        // a second number is no part of the value: warned of, and counted
        {"SET dt 0.005 2", {"     Old time step dt = 0.005",
                            "     Warning: \"2\" after the value of \"dt\" is not used: item ignored.",
                            "     New time step dt = 0.005"}, true},
        {"DT 0.005 7 8", {"     Old time step dt = 0.005",
                          "     Warning: \"7\" after the value of \"dt\" is not used: item ignored.",
                          "     Warning: \"8\" after the value of \"dt\" is not used: item ignored.",
                          "     New time step dt = 0.005"}, true},
        {"t = 1.25 9", {"     Old time t = 1.25", "     Warning: \"9\" after the value of \"t\" is not used: item ignored.",
                        "     New time t = 1.25"}, true},
        // viscosity
        {"SET", {"     No variables and values entered after \"set\" command. Please try again.",
                 "       - Currently accepted variables are: RKV, dt, and t."}, true},
        {"SET rkv", {"     No value supplied. Please try again.",
                     "       - Note that if an equals sign was used between the variable and value,",
                     "         it must be separated by spaces: e.g. \"set RKV = 100\", not \"set RKV=100\"."}, true},
        {"SET RKV = 100", {OLD_RKV + "100", NEW_RKV + "100"}},
        {"SET rkv 100", {OLD_RKV + "100", NEW_RKV + "100"}},
        {"RKV = 100", {OLD_RKV + "100", NEW_RKV + "100"}},
        {"RE 150", {OLD_RKV + "100", NEW_RKV + "150", "",
                    "     ***** NOTE: \"set Re\" is obsolete - use \"set RKV\" instead. *****", ""}},
        {"RKV 150", {OLD_RKV + "150", NEW_RKV + "150"}},
        {"SET re 200", {OLD_RKV + "150", NEW_RKV + "200", "",
                        "     ***** NOTE: \"set Re\" is obsolete - use \"set RKV\" instead. *****", ""}},
        {"SET Foo 1", {"     Variable \"foo\" not recognised. Please try again."}, true},
        // orders
        {"ORDER -vel 5", {"     Warning: Order 5 is outside 1 to 3: order 3 is used.",
                          "     The velocity field will be computed to order 3."}},
        {"order -vel 0", {"     Warning: Order 0 is outside 1 to 3: order 1 is used.",
                          "     The velocity field will be computed to order 1."}},
        {"ORDER -vel", {"     Warning: No order given after \"-vel\": order 1 is used.",
                        "     The velocity field will be computed to order 1."}, true},
        {"ORDER -s 2 junk -q 7", {"     The scalar field will be computed to order 2.",
                                  "     Warning: \"junk\" is not an option of ORDER (-vel <n>, -s <n>): item ignored.",
                                  "     Warning: \"-q\" is not an option of ORDER (-vel <n>, -s <n>): item ignored.",
                                  "     Warning: \"7\" is not an option of ORDER (-vel <n>, -s <n>): item ignored."},
         true},
        {"ORDER 1", {"     Warning: \"1\" is not an option of ORDER (-vel <n>, -s <n>): item ignored."}, true},
        {"ORDER -vel 2", {"     The velocity field will be computed to order 2."}},
        {"ORDER", {}},
        // toggles
        {"PBC", {"     High-order pressure boundary condition OFF.", "",
                 "       ***** Warning: Computations may reduce to 1st-order accuracy in time. *****", ""}},
        {"pbc", {"     High-order pressure boundary condition ON:",
                 "       Computations should be 3rd-order accurate in time."}},
        {"PRES", {"     Pressure substep switched OFF."}},
        {"PRES", {"     Pressure substep switched ON."}},
        {"DIFF", {"     Diffusion substep switched OFF."}},
        {"DIFF extra", {"     Diffusion substep switched ON."}},
        // advection
        {"ADVECT", {}},
        {"ADVECT Convective", {"     Using the CONVECTIVE form of the acceleration terms (non-conservative)."}},
        {"ADVECT co", {"     Using the CONVECTIVE form of the acceleration terms (non-conservative)."}},
        {"ADVECT rotational", {"     Using the ROTATIONAL form of the acceleration terms (conservative)."}},
        {"ADVECT skew", {"     Defaulting to the SKEW-SYMMETRIC form of the acceleration terms (conservative)."}},
        {"ADVECT c", {"     Error! Advection form \"c\" not recognised (convective, rotational, skew, on or off): "
                      "\"ADVECT\" command ignored."}, true},
        {"ADVECT off", {"     Switching advection term off..."}},
        {"ADVECT off", {"     Advection term alread switched off. No change made..."}},
        {"ADVECT on", {"     Switching advection term back on..."}},
        {"ADVECT ON", {"     Advection term alread switched on. No change made..."}},
        // scalar
        {"SCALAR diff 0.5", {"     Old scalar diffusion coefficient = 1", "     New scalar diffusion coefficient = 0.5",
                             SCALAR_WARNING[0], SCALAR_WARNING[1]}},
        {"SCALAR steps 3", {"     Option not recognised - for correct usage type \"HELP SCALAR\".",
                            SCALAR_WARNING[0], SCALAR_WARNING[1]}, true},
        {"SCALAR other 3", {"     Option not recognised - for correct usage type \"HELP SCALAR\"."}, true},
        {"SCALAR diff", {"     Insufficient parameters for \"SCALAR\" command - type \"HELP SCALAR\" for correct usage."}, true},
        // stored without a scalar field, and kept through the refusals
        {"SCALAR DIFF 2", {"     Old scalar diffusion coefficient = 0.5", "     New scalar diffusion coefficient = 2",
                           SCALAR_WARNING[0], SCALAR_WARNING[1]}},
        // stopping criterion
        {"STOPCRIT", {"     Time steps will cease if \"max_du\" falls below 0.1E-11"}},
        {"STOPCRIT -1", {"     A negative stopping criterion has been specified - time stepping will not be stopped."}},
        {"STOPCRIT 0", {"     Time steps will cease if \"max_du\" falls below 0.0"}},
        {"STOPCRIT 2.5E-6", {"     Time steps will cease if \"max_du\" falls below 0.25E-05"}},
        // inner iterations
        {"ITERATE", {"     Iteration of time step calculations activated:",
                     "       The maximum number of iterations per time step = 1",
                     "       The convergence threshold = 0.1E-19"}},
        {"ITERATE -tol 1e-6 -n 3", {"     The convergence threshold has been changed to 0.1E-05",
                                    "     The maximum number of iterations is being changed to 3",
                                    "     Iteration of time step calculations activated:",
                                    "       The maximum number of iterations per time step = 3",
                                    "       The convergence threshold = 0.1E-05"}},
        {"ITERATE -n 0", {"     An invalid (i.e. < 1) number of iterations specified - there must be at least 1 cycle throught the time integration",
                          "     per time step: The maximum number of iterations is therefore being adjusted to 1.",
                          "     Iteration of time step calculations activated:",
                          "       The maximum number of iterations per time step = 1",
                          "       The convergence threshold = 0.1E-05"}},
        {"ITERATE -x 5", {"     Iteration of time step calculations activated:",
                          "       The maximum number of iterations per time step = 1",
                          "       The convergence threshold = 0.1E-05"}},
        {"ITERATE -tol -1", {"     A negative convergence threshold has been entered. Specify a positive or zero value to avoid permanent iteration to <max_its>.",
                             "     The convergence threshold has been changed to -1",
                             "     Iteration of time step calculations activated:",
                             "       The maximum number of iterations per time step = 1",
                             "       The convergence threshold = -1"}},
        // freeze
        {"FREEZE", {"     Base flow now frozen - only perturbation fields / simulated particles will evolve."}},
        {"freeze", {"     Base flow unfrozen - time integration on base flow will resume."}},
    };
    return s;
}

// Counts steps, not warnings: "DT 0.005 7 8" prints two warnings but adds 1. The result goes into
// the closing line, so one wrong mark in session() fails all three tests that use it.
int refusals(const std::vector<Step>& steps) {
    int n = 0;
    for (const auto& s : steps) n += s.refused ? 1 : 0;
    return n;
}

// No EXIT is added. The input or the macro file simply runs out after the last command, which is
// why the expected transcripts finish with an unanswered prompt.
std::string commands_text(const std::vector<Step>& steps) {
    std::string t;
    for (const auto& s : steps) t += s.command + "\n";
    return t;
}

// Piped commands are not echoed, so each pass has no echo and the first output line stands
// directly after the prompt. Status 3 comes from the refused steps, while the rest of the session
// still runs to its end.
TEST(SettingsCommands, TypedAtThePrompt) {
    const auto steps = session();
    std::vector<Pass> passes;
    for (const auto& s : steps) passes.push_back({std::nullopt, s.output});
    e2e::CaseDir dir;
    dir.write_default_case();
    auto r = dir.run(commands_text(steps));
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(after_box(r), transcript(passes, refusals(steps)));
}

// Lines read from a file are echoed after the prompt, so here the output of a command starts on a
// line of its own. Apart from the echoes and the two extra passes, the transcript must equal that
// of the typed session.
TEST(SettingsCommands, ReadFromAMacroFile) {
    const auto steps = session();
    // The MACRO command comes from the piped input, so it has no echo, and it prints nothing
    // itself before the first line of the file is taken.
    std::vector<Pass> passes = {{std::nullopt, {}}};   // the MACRO line itself
    for (const auto& s : steps) passes.push_back({echo_of(s.command), s.output});
    passes.push_back({std::nullopt, {}});              // the file ends
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("settings.txt", commands_text(steps));
    // The macro file is named relative to the case folder, where it was written just before. The
    // refusals inside it count for the piped run just as typed ones do.
    auto r = dir.run("macro settings.txt\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(after_box(r), transcript(passes, refusals(steps)));
}

// The loop stands inside a macro file, so this covers both sources at once. The expected passes
// hold the "loop 1" line and then each command once: collecting the body up to "endl" shows no
// passes of its own.
TEST(SettingsCommands, ReplayedFromALoopBody) {
    const auto steps = session();
    std::vector<Pass> passes = {{std::nullopt, {}}, {echo_of("loop 1"), {}}};
    for (const auto& s : steps) passes.push_back({echo_of(s.command), s.output});
    // An empty string is not the same as no echo here: it puts a newline after the prompt, which
    // nullopt would not. Swapping the two would shift the lines that follow.
    passes.push_back({std::string(), {}});             // the body ends: back to the file
    passes.push_back({std::nullopt, {}});              // the file ends
    e2e::CaseDir dir;
    dir.write_default_case();
    // One turn of the loop keeps the session's values and the number of refusals the same as in
    // the typed run. With two turns the second would start from the settings the first one left,
    // and its "Old" values would differ.
    dir.write("settings.txt", "loop 1\n" + commands_text(steps) + "endl\n");
    auto r = dir.run("macro settings.txt\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(after_box(r), transcript(passes, refusals(steps)));
}

// An item that cannot be read as the number expected ends the program with status 1, unlike a
// refusal, which lets the run go on and gives 3. Both number kinds are covered: "2.5" fails as an
// integer for ITERATE -n, and "1e-3x" fails as a real because of its trailing letter.
TEST(SettingsCommands, MalformedNumbersStopWithTheReport) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"SET dt abc", "   ***** Error reading real number *****"},
        {"ORDER -vel x", "   ***** Error reading integer *****"},
        {"ITERATE -n 2.5", "   ***** Error reading integer *****"},
        {"SET rkv =", "   ***** Error reading real number *****"},
        {"STOPCRIT 1e-3x", "   ***** Error reading real number *****"},
    };
    for (const auto& [command, message] : cases) {
        e2e::CaseDir dir;
        dir.write_default_case();
        // The second command gives the program something left to read, so that stopping at the
        // error differs from merely running out of input.
        auto r = dir.run(command + "\ndebug\n");
        EXPECT_EQ(r.status, 1) << command;
        auto lines = after_box(r);
        int found = 0;
        // The comparison is with the whole line, so the report has to start on a fresh line and
        // not behind the prompt, and it must appear exactly once.
        for (const auto& l : lines) found += (l == message);
        EXPECT_EQ(found, 1) << command;
        EXPECT_EQ(lines.back(), "") << command;
    }
}

// An equals sign without a value reads as 0, which RKV refuses: the run keeps its RKV.
TEST(SettingsCommands, EqualsSignWithoutValueIsRefusedAsZero) {
    e2e::CaseDir dir;
    dir.write_default_case();
    // The second command proves that the first changed nothing, because it still reports 100 as
    // the old value. The short form differs from "SET rkv =", which stops the program in the test
    // above.
    auto r = dir.run("RKV =\nRKV 3\n");
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(after_box(r),
              transcript({{std::nullopt, {OLD_RKV + "100", "     Error! RKV must be a positive number: 0.0 refused, value unchanged."}},
                          {std::nullopt, {OLD_RKV + "100", NEW_RKV + "3"}}},
                         1));
}

// The advection term of a spectral-element/Fourier run is always convective:
// once FOURIER has made the run one, every form ADVECT selects is followed by
// a note that says so; before it (a planar run) the forms print their line
// alone, and ADVECT without a form and the on/off switches add nothing.
TEST(SettingsCommands, AdvectFormInAFourierRunIsNotedAsConvective) {
    // This test counts whole lines equal to this text, so the note must stand alone on its line,
    // after the form line and not joined to it.
    const std::string NOTE = "     Note: the advection term of an SE/Fourier run is always in the CONVECTIVE form, "
                             "whichever form ADVECT selects.";
    const std::string ROTATIONAL = "     Using the ROTATIONAL form of the acceleration terms (conservative).";
    const std::string CONVECTIVE = "     Using the CONVECTIVE form of the acceleration terms (non-conservative).";
    const std::string SKEW = "     Defaulting to the SKEW-SYMMETRIC form of the acceleration terms (conservative).";
    e2e::CaseDir dir;
    dir.write_default_case();
    // Two forms are chosen while the run is planar and three after FOURIER. The last form before
    // FOURIER is an explicit "skew", so FOURIER itself has a chosen form to remark on, even though
    // the message for that form says "Defaulting".
    auto r = dir.run("ADVECT rotational\nADVECT skew\nFOURIER -k 4\nADVECT rotational\nADVECT convective\n"
                     "ADVECT skew\nADVECT\nADVECT off\nADVECT on\n");
    // The note is information and not a refusal, so the exit status stays 0.
    EXPECT_EQ(r.status, 0) << r.out;
    const auto lines = after_box(r);
    // Each form line in order (it follows the prompt on its line), with
    // whether the note follows it.
    const std::vector<std::pair<std::string, bool>> expected = {
        {ROTATIONAL, false}, {SKEW, false}, {ROTATIONAL, true}, {CONVECTIVE, true}, {SKEW, true}};
    // Collects each form line in the order printed, with a flag for whether the very next line is
    // the note. Comparing the whole list catches a missing form, a wrong order and a misplaced
    // note together.
    std::vector<std::pair<std::string, bool>> got;
    int notes = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The comparison adds 0 or 1, so this counts notes anywhere in the output, including the
        // one from FOURIER that follows no form line.
        notes += lines[i] == NOTE;
        // A form line counts only when it directly follows the prompt, since these commands are
        // piped and have no echo.
        for (const auto& form : {ROTATIONAL, CONVECTIVE, SKEW})
            if (lines[i] == PROMPT + form)
                got.emplace_back(form, i + 1 < lines.size() && lines[i + 1] == NOTE);
    }
    EXPECT_EQ(got, expected) << r.out;
    // FOURIER after a form was chosen notes it too, after its own lines.
    EXPECT_EQ(notes, 4) << r.out;
    // A line of FOURIER's own report serves as the anchor. The searches below start from it, so a
    // note printed earlier in the output cannot satisfy them.
    const auto antialiasing = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("Minimal antialiasing") != std::string::npos;
    });
    ASSERT_NE(antialiasing, lines.end()) << r.out;
    EXPECT_NE(std::find(antialiasing, lines.end(), NOTE), lines.end()) << r.out;
    // A distance below 5 places the note at most four lines after the anchor, which ties it to
    // FOURIER's report and not to the "ADVECT rotational" that comes next.
    EXPECT_LT(std::find(antialiasing, lines.end(), NOTE) - antialiasing, 5) << r.out;
    // No form chosen (or ADVECT alone, which restores the default): no note.
    for (const char* before : {"", "ADVECT rotational\nADVECT\n"}) {
        // The second case chooses a form and then takes it back with a bare ADVECT, so FOURIER has
        // to look at the choice in force and not at whether one was ever made.
        const auto quiet = dir.run(std::string(before) + "FOURIER -k 4\n");
        EXPECT_EQ(quiet.out.find(NOTE), std::string::npos) << quiet.out;
    }
}

// The time after steps is the time they started from plus their count
// times the step, not a sum of additions that drifts (a thousand steps of
// 0.01 would add up to 9.99999999999998); a change of time or time step
// starts the count again where it stands.
TEST(SettingsCommands, TheTimeAfterStepsIsItsStartPlusTheirCountTimesTheStep) {
    e2e::CaseDir dir;
    dir.write_default_case();
    // Each INT adds a record that starts with the current time. The three come after 1000 steps of
    // 0.01 from the start, 7 steps of 0.01 from 0.3, and 3 steps of 0.001 from wherever the second
    // stretch ended.
    const auto r = dir.run("dt 0.01\ninit\nstep 1000\nint\nt 0.3\nstep 7\nint\nset dt 0.001\nstep 3\nint\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto lines = e2e::file_lines(dir, "integral.dat");
    std::vector<double> t;
    for (const auto& l : lines) {
        // Lines with fewer than two numbers are passed over as not being records; from the others
        // the first number is taken as the time.
        const auto v = e2e::numbers(l);
        if (v.size() >= 2) t.push_back(v[0]);
    }
    // The expected times are written as start plus count times step, in the form the rule has,
    // because the doubles are compared for exact equality. A literal such as 0.37 or a sum in
    // another order may differ in the last bit.
    const double dt = 0.01, t1 = 0.3 + 7 * dt;
    // The values are about 10, 0.37 and 0.373. The third starts from t1, which shows that changing
    // the time step keeps the time reached and restarts the count from it.
    EXPECT_EQ(t, (std::vector<double>{1000 * dt, t1, t1 + 3 * 0.001})) << r.out;
}

} // namespace

namespace {

// INIT names the time order in force and, when the initial field gives no
// history, that the first steps ramp up to it; with the high-order pressure
// condition off, that the run may be of first order.
TEST(SettingsCommands, InitNamesTheTimeOrderInForce) {
    // Expected when the order is above 1 and the initial field does not depend on t. At order 1
    // there is nothing to ramp up to, and a field with cos(t) supplies the earlier levels itself,
    // so the last two cases leave it out.
    const std::string ramp =
        "       The first steps ramp up from order 1: the initial field gives no history (fields in t or a loaded "
        "flow do).";
    // PBC is a toggle that starts switched on, so the single "pbc" in the second case turns the
    // condition off.
    const std::string pbc_off =
        "       The high-order pressure boundary condition is off (PBC): the run may be first order in time.";
    // The lines must be the complete block in printed order, and never empty, since the first of
    // them is used to find where the block starts.
    struct Case {
        std::string cfg_extra;
        std::string commands;
        Lines lines;
    };
    const std::vector<Case> cases = {
        {"", "init\n", {"     Time integration order 3 for the velocity (ORDER).", ramp}},
        {"", "order -vel 2\npbc\ninit\n", {"     Time integration order 2 for the velocity (ORDER).", ramp, pbc_off}},
        {"", "order -vel 1\ninit\n", {"     Time integration order 1 for the velocity (ORDER)."}},
        {"gvar_init_field '4*y*(1-y)*cos(t)' 0.0\n", "init\n",
         {"     Time integration order 3 for the velocity (ORDER)."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands + c.cfg_extra);
        e2e::CaseDir dir;
        dir.write_default_case();
        // The extra statement is appended to the default configuration, so the mesh and the
        // boundary conditions stay as they are in the other cases.
        if (!c.cfg_extra.empty()) dir.write("tarno.cfg", dir.read("tarno.cfg") + c.cfg_extra);
        const e2e::RunResult r = dir.run(c.commands + "exit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const Lines all = r.lines();
        // Searching for a whole line skips whatever INIT prints earlier, including its first line,
        // which shares a line with the prompt.
        const auto first = std::find(all.begin(), all.end(), c.lines[0]);
        ASSERT_NE(first, all.end()) << r.out;
        // rfind with position 0 tests the start of the line alone, since the rest of it holds a
        // duration that changes from run to run.
        const auto done = std::find_if(first, all.end(), [](const std::string& l) {
            return l.rfind("   Initialization completed in ", 0) == 0;
        });
        // Everything between the order line and the completion line has to match, so a ramp or PBC
        // remark that should be absent fails the case as surely as a missing one.
        EXPECT_EQ(Lines(first, done), c.lines);
    }
}

} // namespace
