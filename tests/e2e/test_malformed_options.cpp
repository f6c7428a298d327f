// Options left without their values, field and mode numbers the run does not
// have, words that name no variable or form, and a restart file of another
// coordinate system: each command is refused with one error line, writes
// nothing, counts for the exit status of a piped run, and leaves the run as
// it was (the flow a step later holds the bytes of a run without it).
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "support/e2e.hpp"

namespace {

bool has_line(const e2e::RunResult& r, const std::string& line) {
    const auto lines = r.lines();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l == line || l == "   Enter command: > " + line;
    });
}

// The kinds of run a refusal is tried in: the commands before INIT.
struct Kind {
    const char* name;
    const char* setup;
};
const Kind PLANAR{"planar", ""};
const Kind PERTURBED{"two perturbation fields", "pert 1 2\n"};
const Kind FOURIER{"spectral-element/Fourier", "fourier -k 4\n"};

struct Refusal {
    const Kind* kind;
    const char* before;      // after INIT, in the reference run too
    const char* command;     // the refused line
    const char* line;        // its error line
    const char* not_written; // a file it must not write ("" for none)
};

const Refusal REFUSALS[] = {
    // Values missing at the end of the line.
    {&PLANAR, "", "sample -x 1", "     Error! No y value given after \"-x\": \"SAMPLE\" command ignored.", "sample.dat"},
    {&FOURIER, "", "sample -x 1 0.5", "     Error! No z value given after \"-x\": \"SAMPLE\" command ignored.",
     "sample.dat"},
    {&FOURIER, "", "autocorrf -x 1", "     Error! No y value given after \"-x\": \"AUTOCORRF\" command ignored.",
     "autocorrf.dat"},
    {&FOURIER, "", "samplef -f", "     Error! No file name given after \"-f\": \"SAMPLEF\" command ignored.",
     "samplef.dat"},
    {&PLANAR, "", "int -u 'x' -k", "     Error! No field number given after \"-k\": \"INT\" command ignored.",
     "integral.dat"},
    {&PLANAR, "", "getminmax -x 0.5", "     Error! No tolerance given after \"-x\": \"GETMINMAX\" command ignored.",
     "minmax.dat"},
    {&PLANAR, "", "moments -b", "     Error! No boundary number given after \"-b\": \"MOMENTS\" command ignored.",
     "moments.dat"},
    {&PLANAR, "", "tecp -n", "     Error! No point count given after \"-n\": \"TECP\" command ignored.",
     "tec_out.plt"},
    {&PLANAR, "", "meshpts -f", "     Error! No file name given after \"-f\": \"MESHPTS\" command ignored.",
     "meshpts.dat"},
    {&PLANAR, "", "load -f ff_in.dat -a", "     Error! No scale factor given after \"-a\": \"LOAD\" command ignored.",
     ""},
    {&FOURIER, "", "rand -l", "     Error! No noise level given after \"-l\": \"RAND\" command ignored.", ""},
    // Field and mode numbers the run does not have.
    {&PLANAR, "", "save -k 9", "     Error! No field 9: this run has the base flow (field 0) alone. \"SAVE\" command ignored.",
     "ff_out.dat"},
    {&PLANAR, "", "l2 -k 5", "     Error! No field 5: this run has the base flow (field 0) alone. \"L2\" command ignored.",
     "l2norm.dat"},
    {&PLANAR, "", "sample -k -1",
     "     Error! Invalid field number -1 (field numbers start at 0). \"SAMPLE\" command ignored.", "sample.dat"},
    {&PERTURBED, "", "save -k 3",
     "     Error! No field 3: this run has the base flow (field 0) and perturbation fields 1 to 2. \"SAVE\" command "
     "ignored.",
     "ff_out.dat"},
    {&PERTURBED, "", "mask -k 3 -a '0'",
     "     Error! No field 3: this run has the base flow (field 0) and perturbation fields 1 to 2. \"MASK\" command "
     "ignored.",
     ""},
    {&PERTURBED, "", "tecp -k 4",
     "     Error! No field 4: this run has the base flow (field 0) and perturbation fields 1 to 2. \"TECP\" command "
     "ignored.",
     "tec_out.plt"},
    {&PERTURBED, "", "tec_floq -k 3",
     "     Error! No perturbation field 3: this run has perturbation fields 1 to 2. \"TEC_FLOQ\" command ignored.",
     "tec_floq3d.plt"},
    {&FOURIER, "", "rand -k 9", "     Error! No Fourier mode 9: this run stores modes 0 to 3. \"RAND\" command ignored.", ""},
    // Words that name nothing.
    {&PLANAR, "", "tecp -vars vel nosuch",
     "     Error! Unknown variable \"nosuch\" after \"-vars\" (vel, p, vort, ddx, sr, lambda2 or psi): \"TECP\" "
     "command ignored.",
     "tec_out.plt"},
    {&PLANAR, "advect rotational\n", "advect foo",
     "     Error! Advection form \"foo\" not recognised (convective, rotational, skew, on or off): \"ADVECT\" command "
     "ignored.",
     ""},
    {&FOURIER, "", "advect foo",
     "     Error! Advection form \"foo\" not recognised (convective, rotational, skew, on or off): \"ADVECT\" command "
     "ignored.",
     ""},
    // A restart file of an axisymmetric run on the same mesh.
    {&PLANAR, "", "load -f axi.dat",
     "     Error! File holds an axisymmetric solution and this run is planar (use \"AXI\" before \"LOAD\"). File load "
     "aborted.",
     ""},
};

std::string input_of(const Refusal& c, bool refused) {
    return std::string(c.kind->setup) + "init\nsave -f ff_in.dat\n" + c.before + (refused ? c.command + std::string("\n") : "") +
           "step 1\nsave -f after.dat\nexit\n";
}

} // namespace

TEST(MalformedOptions, EachIsRefusedAndTheRunGoesOnAsWithoutIt) {
    // The restart file of an axisymmetric run of the same case.
    std::string axi_file;
    {
        e2e::CaseDir dir;
        dir.write_default_case();
        const auto r = dir.run("axi\ninit\nstep 2\nsave -f axi.dat\nexit\n");
        ASSERT_EQ(r.status, 0) << r.out;
        axi_file = dir.read("axi.dat");
        // An axisymmetric run takes it.
        const auto again = dir.run("axi\nload -f axi.dat\ninit\nstep 1\nexit\n");
        EXPECT_EQ(again.status, 0) << again.out;
    }
    std::map<std::string, std::string> reference;  // the flow after the step, by input
    for (const Refusal& c : REFUSALS) {
        SCOPED_TRACE(std::string(c.kind->name) + ": " + c.command);
        const std::string plain = input_of(c, false);
        if (!reference.count(plain)) {
            e2e::CaseDir dir;
            dir.write_default_case();
            const auto r = dir.run(plain);
            ASSERT_EQ(r.status, 0) << r.out;
            reference[plain] = dir.read("after.dat");
        }
        e2e::CaseDir dir;
        dir.write_default_case();
        dir.write("axi.dat", axi_file);
        const auto r = dir.run(input_of(c, true));
        EXPECT_TRUE(has_line(r, c.line)) << r.out;
        EXPECT_EQ(r.status, 3) << r.out;
        EXPECT_TRUE(has_line(r, "     1 command was refused or failed in this run: exit status 3.")) << r.out;
        if (*c.not_written) { EXPECT_FALSE(dir.exists(c.not_written)); }
        ASSERT_TRUE(dir.exists("after.dat")) << r.out;
        EXPECT_TRUE(dir.read("after.dat") == reference[plain]) << "the refused command changed the run";
    }
}

// The same commands with every value given are taken (the refusals above are
// of the missing items alone).
TEST(MalformedOptions, CompleteOptionsAreTaken) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("init\nsample -x 1 0.5\nl2 -k 0\nsave -k 0 -f k0.dat\ntecp -vars vel vort psi\n"
                           "getminmax -x 0.5 0.1\nmoments -b 2\nadvect skew\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    for (const char* f : {"sample.dat", "l2norm.dat", "k0.dat", "tec_out.plt", "moments.dat"})
        EXPECT_TRUE(dir.exists(f)) << f;
}

// gvar_solve3d chooses how hexahedral runs solve: a 2D case is warned once,
// however often the statement stands, and runs as without it.
TEST(MalformedOptions, Solve3dInA2dCaseIsWarnedOnce) {
    e2e::CaseDir dir;
    dir.write_default_case();
    dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_solve3d iterative\ngvar_solve3d direct\n");
    const auto r = dir.run("init\nstep 1\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto lines = r.lines();
    const std::string warning =
        "     Warning: \"gvar_solve3d\" applies to hexahedral meshes only: this mesh is 2D and the statement has no "
        "effect.";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), 1) << r.out;
}
