// PERT, FLOQ, ROTATE and STAB through the program: the exact console texts of
// refusals, tables and confirmations, the lines INIT adds for perturbation
// fields, the multiplier file, and a perturbation field carried from one run
// to the next through SAVE and LOAD.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "support/e2e.hpp"

namespace {

using Lines = std::vector<std::string>;

const std::string PROMPT = "   Enter command: > ";
const std::string NO_FIELDS =
    "     Warning: No active perturbation fields - no multipliers calculated. See \"HELP PERT\" for assistance.";
const std::string NOT_INITIALISED =
    "     Error: Solution not initialized (use \"INIT\"). No Floquet multipliers calculated...";
const std::string NO_WAVENUMBERS = "     Error: No spanwise/azimuthal perturbation field wavenumbers specified. "
                                   "No fields established (see \"HELP PERT\").";
const std::string TABLE_HEAD = "     Perturbation field:              Wavenumber:              Wavelength:";
const std::string REINITIALISE =
    "     Warning: Solution must be re-initialized (use \"INIT\") prior to time stepping.";
const std::string STEP_REFUSED =
    "     Error! \"STEP\" command cannot be executed until solution initialized (use \"INIT\" command).";
const std::string ROTATE_SHORT = "     Error: Insufficient parameters input for ROTATE routine. See HELP ROTATE.";
const std::string ROTATE_SLOW = "     Error: Angular velocity too small. Rotating reference frame not established.";
const std::string BUILD_LINE = "     Building vectors for rotational reference frame calculations...done!";
const Lines ROTATE_NOTE = {"     Note: Rotating reference frame will only affect a 2D Cartesian perturbation field",
                           "           for stability analysis when FREEZE is active."};

Lines lines_of(const std::string& text) {
    Lines v;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        v.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return v;
}

// The output of each command: what follows its prompt up to the separator
// line before the next prompt.
std::vector<Lines> command_outputs(const e2e::RunResult& r) {
    std::vector<Lines> blocks;
    size_t pos = r.out.find(PROMPT);
    while (pos != std::string::npos) {
        const size_t start = pos + PROMPT.size();
        const size_t next = r.out.find(PROMPT, start);
        std::string chunk = r.out.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (next != std::string::npos && chunk.size() >= 2 && chunk.compare(chunk.size() - 2, 2, " \n") == 0)
            chunk.resize(chunk.size() - 2);
        blocks.push_back(lines_of(chunk));
        pos = next;
    }
    return blocks;
}

// One row of the PERT table: field number ending in column 24, wavenumber in
// column 49 and wavelength in column 74.
std::string table_row(int k, const std::string& m, const std::string& wavelength) {
    const std::string n = std::to_string(k);
    return std::string(24 - n.size(), ' ') + n + std::string(25 - m.size(), ' ') + m +
           std::string(25 - wavelength.size(), ' ') + wavelength;
}

// The multiplier of a line "       Mode m = <m> has |mu| = <value>".
double multiplier(const std::string& line, const std::string& mode) {
    const std::string head = "       Mode m = " + mode + " has |mu| = ";
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    return line.rfind(head, 0) == 0 ? std::stod(line.substr(head.size())) : -1.0;
}

// The lines of INIT's output that concern perturbation fields and frames.
Lines perturbation_lines(const Lines& init) {
    Lines mine;
    for (const auto& l : init)
        if (l.find("perturbation field") != std::string::npos || l.find("rotational reference") != std::string::npos)
            mine.push_back(l);
    return mine;
}

TEST(PerturbationCommandsProgram, RefusalsTablesFramesAndMultipliers) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("stab\n"
                           "pert\n"
                           "floq\n"
                           "stab\n"
                           "pert 1 2 0\n"
                           "stab\n"
                           "rotate 1 2\n"
                           "rotate 0 0 0\n"
                           "rotate 0 0 1e-12\n"
                           "rotate 0.5 -1 1e-11\n"
                           "init\n"
                           "rotate 0 0 -2e-11\n"
                           "stab\n"
                           "stab\n"
                           "stab growth.dat ignored\n"
                           "stab no_such_folder/m.dat\n"
                           "floq 0.25\n"
                           "step 1\n"
                           "exit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    const auto b = command_outputs(r);
    ASSERT_GE(b.size(), 18u) << r.out;

    EXPECT_EQ(b[0], Lines{NO_FIELDS});
    EXPECT_EQ(b[1], Lines{NO_WAVENUMBERS});
    const Lines floq_note = {"     #",
                             "     ##### Note: The command \"FLOQ\" has been renamed \"PERT\" (for PERTurbation "
                             "field) #####",
                             "     #"};
    Lines refused_floq = floq_note;
    refused_floq.push_back(NO_WAVENUMBERS);
    EXPECT_EQ(b[2], refused_floq);
    EXPECT_EQ(b[3], Lines{NO_FIELDS});  // the refused declarations left no fields
    EXPECT_EQ(b[4], (Lines{TABLE_HEAD, table_row(1, "1", "6.283185307179586"),
                           table_row(2, "2", "3.141592653589793"), table_row(3, "0.0", "Infinity")}));
    EXPECT_EQ(b[5], Lines{NOT_INITIALISED});

    EXPECT_EQ(b[6], Lines{ROTATE_SHORT});
    EXPECT_EQ(b[7], Lines{ROTATE_SLOW});
    EXPECT_EQ(b[8], Lines{ROTATE_SLOW});
    Lines accepted = {"     Coordinates of rotating reference frame      = (0.5, -1).",
                      "     Angular velocity of rotating reference frame = 0.1E-10 radian per unit time (+ve ACW)."};
    accepted.insert(accepted.end(), ROTATE_NOTE.begin(), ROTATE_NOTE.end());
    EXPECT_EQ(b[9], accepted);  // before INIT: no vectors are built

    EXPECT_EQ(perturbation_lines(b[10]),
              (Lines{BUILD_LINE, "     Using random initialization of perturbation field 1",
                     "     Using random initialization of perturbation field 2",
                     "     Using random initialization of perturbation field 3"}));
    Lines after_init = {"     Coordinates of rotating reference frame      = (0.0, 0.0).",
                        "     Angular velocity of rotating reference frame = -0.2E-10 radian per unit time (+ve ACW)."};
    after_init.insert(after_init.end(), ROTATE_NOTE.begin(), ROTATE_NOTE.end());
    after_init.push_back(BUILD_LINE);
    EXPECT_EQ(b[11], after_init);

    // STAB right after INIT, and again with no step between: every field
    // comes back with multiplier 1.
    const char* modes[] = {"1", "2", "0.0"};
    for (size_t c : {12u, 13u, 14u}) {
        SCOPED_TRACE(c);
        ASSERT_EQ(b[c].size(), 4u);
        for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(multiplier(b[c][k + 1], modes[k]), 1.0, 1e-14);
    }
    EXPECT_EQ(b[12][0], "     Writing Floquet multipliers to new file \"floq_mult.dat\":");
    EXPECT_EQ(b[13][0], "     Writing Floquet multipliers to existing file \"floq_mult.dat\":");
    EXPECT_EQ(b[14][0], "     Writing Floquet multipliers to new file \"growth.dat\":");
    // A file that cannot be opened: one error line, still the multipliers,
    // and the run goes on.
    ASSERT_EQ(b[15].size(), 4u);
    EXPECT_EQ(b[15][0], "     Error! Error opening file \"no_such_folder/m.dat\". Floquet multipliers not written.");
    EXPECT_NEAR(multiplier(b[15][3], "0.0"), 1.0, 1e-14);

    Lines redeclared = floq_note;
    redeclared.insert(redeclared.end(), {REINITIALISE, TABLE_HEAD, table_row(1, "0.25", "25.13274122871834")});
    EXPECT_EQ(b[16], redeclared);
    EXPECT_EQ(b[17], Lines{STEP_REFUSED});

    // The multiplier file: header, then the time and one multiplier per field
    // in 25-character fields, each line ending in one blank.
    const Lines file = lines_of(dir.read("floq_mult.dat"));
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0], std::string(24, ' ') + "t" + std::string(22, ' ') + "k01" + std::string(22, ' ') + "k02" +
                           std::string(22, ' ') + "k03 ");
    for (size_t n : {1u, 2u}) {
        ASSERT_EQ(file[n].size(), 101u);
        EXPECT_EQ(file[n].substr(0, 25), "  0.00000000000000000E+00");
        for (int k = 1; k <= 3; ++k) {
            const std::string f = file[n].substr(static_cast<size_t>(25 * k), 25);
            EXPECT_EQ(f.substr(0, 4), "  0.") << f;
            EXPECT_NEAR(std::stod(f), 1.0, 1e-14) << f;
        }
        EXPECT_EQ(file[n].back(), ' ');
    }
    EXPECT_EQ(lines_of(dir.read("growth.dat")).size(), 2u);
}

TEST(PerturbationCommandsProgram, RefusedDeclarationsAndWvelAfterPertLeaveTheRunAsItWas) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("pert 1.5\n"
                           "init\n"
                           "fourier -k 2\n"
                           "wvel\n"
                           "init\n"
                           "step 1\n"
                           "stab\n"
                           "wvel\n"
                           "init\n"
                           "stab\n"
                           "exit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    const auto b = command_outputs(r);
    ASSERT_GE(b.size(), 10u) << r.out;
    EXPECT_EQ(b[1].back().rfind("   Initialization completed in ", 0), 0u);
    EXPECT_EQ(b[3], Lines{"     \"w\"-velocity field activated."});
    EXPECT_EQ(b[4], Lines{"     Error: WVEL was changed after PERT - repeat PERT before INIT."});
    EXPECT_EQ(b[5], Lines{STEP_REFUSED});
    EXPECT_EQ(b[6], Lines{NOT_INITIALISED});
    // Back to the shape the fields were declared with: INIT runs again.
    EXPECT_EQ(perturbation_lines(b[8]),
              (Lines{"     Using random initialization of perturbation field 1"}));
    ASSERT_EQ(b[9].size(), 2u);
    EXPECT_NEAR(multiplier(b[9][1], "1.5"), 1.0, 1e-14);

    // FOURIER in a run with perturbation fields is refused; PERT in a
    // spectral-element/Fourier run likewise.
    e2e::CaseDir fourier;
    fourier.write_default_case();
    const auto f = fourier.run("fourier -k 2\npert 1\nstab\nexit\n");
    ASSERT_EQ(f.status, 3) << f.out;
    const auto fb = command_outputs(f);
    ASSERT_GE(fb.size(), 3u);
    EXPECT_EQ(fb[1], Lines{"     Error: Cannot call PERT if an SE/Fourier computation is initialized (do not call "
                           "FOURIER if using PERT)."});
    EXPECT_EQ(fb[2], Lines{NO_FIELDS});
}

// The u records of the newest level in a tagged restart file: (type, level,
// values) of every data record of variable 0.
struct Record {
    int32_t type, level;
    std::vector<double> values;
};

std::vector<Record> u_records(const std::string& bytes) {
    std::vector<Record> out;
    size_t at = 10;
    auto i32 = [&] {
        int32_t v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    };
    const int32_t count = i32();
    for (int32_t n = 0; n < count && at < bytes.size(); ++n) {
        if (i32() == 0) {
            const int32_t which = i32();
            at += which <= 2 ? 8 : 4;
            continue;
        }
        const int32_t var = i32(), type = i32(), level = i32();
        i32();  // plane
        const int32_t length = i32();
        const size_t doubles = static_cast<size_t>(length) * (type == 2 ? 2 : 1);
        std::vector<double> v(doubles);
        if (at + 8 * doubles <= bytes.size()) std::memcpy(v.data(), bytes.data() + at, 8 * doubles);
        at += 8 * doubles;
        if (var == 0) out.push_back({type, level, std::move(v)});
    }
    return out;
}

TEST(PerturbationCommandsProgram, LoadedFieldKeepsItsShapeAtTheNextInit) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto first = dir.run("pert 2 3\ninit\nsave -k 2 -f pert2.dat\nexit\n");
    ASSERT_EQ(first.status, 0) << first.out;
    // A new run loads the saved field into its field 1 and keeps it, while
    // field 2 is drawn afresh.
    const auto second =
        dir.run("pert 2 3\nload -k 1 -f pert2.dat\ninit\nsave -k 1 -f again.dat\nstab\nexit\n");
    ASSERT_EQ(second.status, 0) << second.out;
    const auto b = command_outputs(second);
    ASSERT_GE(b.size(), 5u);
    EXPECT_EQ(perturbation_lines(b[2]),
              (Lines{"     Using loaded perturbation field 1",
                     "     Using random initialization of perturbation field 2"}));
    ASSERT_EQ(b[4].size(), 3u);
    EXPECT_NEAR(multiplier(b[4][1], "2"), 1.0, 1e-14);

    const auto saved = u_records(dir.read("pert2.dat"));
    const auto again = u_records(dir.read("again.dat"));
    ASSERT_EQ(saved.size(), again.size());
    ASSERT_FALSE(saved.empty());
    for (size_t n = 0; n < saved.size(); ++n) {
        ASSERT_EQ(saved[n].values.size(), again[n].values.size());
        double largest = 0.0, diff = 0.0;
        for (size_t i = 0; i < saved[n].values.size(); ++i) {
            largest = std::max(largest, std::fabs(saved[n].values[i]));
            diff = std::max(diff, std::fabs(saved[n].values[i] - again[n].values[i]));
        }
        EXPECT_GT(largest, 1e-4);
        EXPECT_LE(diff, 1e-14 * largest) << "record " << n << " level " << saved[n].level;
    }
}

} // namespace

namespace {

// Wavenumbers and frame rotations whose operators would overflow are refused
// with one line each, and the run goes on with what it had: here fields of
// wavenumbers 1 and 2 and no frame, which step without a divergence stop.
TEST(PerturbationCommandsProgram, OverflowingWavenumbersAndRotationsAreRefused) {
    e2e::CaseDir dir;
    dir.write_default_case();
    const auto r = dir.run("pert 1 2\n"
                           "pert 1e200\n"
                           "pert 3 1e160\n"
                           "rotate 0 0 1e300\n"
                           "rotate 1e308 -1e308 1\n"
                           "freeze\n"
                           "init\n"
                           "step 5\n"
                           "stab\n"
                           "exit\n");
    ASSERT_EQ(r.status, 3) << r.out;   // the refusals of a piped run
    EXPECT_EQ(r.out.find("Divergence"), std::string::npos);
    const auto b = command_outputs(r);
    ASSERT_GE(b.size(), 9u) << r.out;
    const struct {
        size_t block;
        std::string line;
    } refusals[] = {
        {1, "     Error! Wavenumber 1e+200 of perturbation field 1 would make its operators overflow on this mesh. "
            "No fields established."},
        {2, "     Error! Wavenumber 1e+160 of perturbation field 2 would make its operators overflow on this mesh. "
            "No fields established."},
        {3, "     Error! Angular velocity 1e+300 about (0, 0) would make the rotating-frame terms overflow on this "
            "mesh. Rotating reference frame not established."},
        {4, "     Error! Angular velocity 1 about (1e+308, -1e+308) would make the rotating-frame terms overflow on "
            "this mesh. Rotating reference frame not established."},
    };
    for (const auto& c : refusals) EXPECT_EQ(b[c.block], Lines{c.line}) << c.block;
    // No frame was set up, and STAB reports the two fields declared first.
    EXPECT_EQ(r.out.find("Coordinates of rotating reference frame"), std::string::npos);
    ASSERT_EQ(b[8].size(), 3u) << r.out;
    for (const auto& [k, mode] : {std::pair{1u, "1"}, std::pair{2u, "2"}}) {
        const double mu = multiplier(b[8][k], mode);
        EXPECT_TRUE(std::isfinite(mu) && mu > 0.0) << mu;
    }
}

} // namespace
