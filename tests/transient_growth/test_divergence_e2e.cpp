// Linear runs beyond their time step's limit: the perturbation fields grow
// far past the bound that the frozen base's strain rate puts on them, and
// TG, LSA and STEP with STAB end as a divergence with a failed status and no
// gain or eigenvalue; within the limit TG still gives the published gain.
// A diverged run saves perturbation fields within that bound.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace {

// The case of an example folder in dir, with DT and the run's commands of
// our own.
void copy_example(const e2e::CaseDir& dir, const std::string& example, const std::string& dt) {
    const std::string folder = std::string(TARNO_SOURCE_DIR) + "/examples/" + example + "/";
    dir.write("channel.msh", e2e::file_text(folder + "channel.msh"));
    std::string cfg = e2e::file_text(folder + "tarno.cfg");
    const size_t at = cfg.find("gvar_dt ");
    cfg.replace(at, cfg.find('\n', at) - at, "gvar_dt " + dt);
    dir.write("tarno.cfg", cfg);
}

// The divergence ends the run: banner, the line of the energy bound, a
// failed status.
void expect_perturbation_divergence(const e2e::RunResult& r) {
    EXPECT_EQ(r.status, 1) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const auto lines = r.lines();
    const size_t banner = e2e::expect_divergence_banner(lines);
    ASSERT_LT(banner + 2, lines.size()) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    EXPECT_EQ(lines[banner + 2].rfind("   The perturbation energy, ", 0), 0u) << lines[banner + 2];
}

// Plane Poiseuille flow at Re 1000, spanwise wavenumber 2.044, horizon 76:
// at DT 0.06 the streamwise waves grow without bound; at DT 0.05 the gain
// is the published 196 (196.172 at these settings).
TEST(LinearDivergence, TransientGrowthBeyondTheLimitFailsAndWithinItGivesThePublishedGain) {
    {
        e2e::CaseDir dir;
        copy_example(dir, "transient_growth", "0.06");
        const auto r = dir.run("freeze\npert 2.044\ninit\ntg -Nsteps 1267\nexit\n", 2, 600);
        expect_perturbation_divergence(r);
        EXPECT_FALSE(dir.exists("tg_field01_eigenvalues.dat"));
    }
    e2e::CaseDir dir;
    copy_example(dir, "transient_growth", "0.05");
    const auto r = dir.run("freeze\npert 2.044\ninit\ntg -Nsteps 1520\nexit\n", 2, 600);
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    EXPECT_EQ(r.out.find("Divergence"), std::string::npos);
    std::istringstream in(dir.read("tg_field01_eigenvalues.dat"));
    std::string header;
    std::getline(in, header);
    int num = 0;
    double gain = 0.0;
    in >> num >> gain;
    EXPECT_NEAR(gain, 196.172, 1e-3);
}

// Plane Poiseuille flow at Re 7500, frozen, at ten times the time step of
// the example: LSA, and STEP followed by STAB, end as a divergence and write
// no eigenvalue or multiplier.
TEST(LinearDivergence, StabilityAnalysesBeyondTheLimitFail) {
    {
        e2e::CaseDir dir;
        copy_example(dir, "stability", "0.1");
        const auto r = dir.run("freeze\npert 0\ninit\nlsa -nev 2 -ncv 20 -Nsteps 500\nexit\n", 2, 600);
        expect_perturbation_divergence(r);
        EXPECT_FALSE(dir.exists("lsa_field01_eigenvalues.dat"));
    }
    e2e::CaseDir dir;
    copy_example(dir, "stability", "0.1");
    const auto r = dir.run("freeze\npert 0 1\ninit\nloop 4\nstep 500\nstab\nendl\nexit\n", 2, 600);
    expect_perturbation_divergence(r);
    EXPECT_FALSE(dir.exists("floq_mult.dat"));
}

// The perturbation energy E = integral of u^2 + v^2 + w^2 of field 1, and
// the time, as INT writes them to file name of dir.
struct TimedEnergy {
    double time = 0.0, energy = 0.0;
};
TimedEnergy energy_in(const e2e::CaseDir& dir, const std::string& name) {
    const std::vector<std::string> lines = e2e::file_lines(dir, name);
    if (lines.size() < 2) {
        ADD_FAILURE() << name << " holds no integral";
        return {};
    }
    const std::vector<double> v = e2e::numbers(lines.back());
    if (v.size() < 2) return {};
    return {v[0], v[1]};
}

// About u = 1 - y^2 the strain rate's largest eigenvalue is |du/dy| / 2 = 1
// at the walls, so the energy of a perturbation grows at most like exp(2 t)
// (Reynolds-Orr). At DT 0.06 the fields outgrow that bound from the first
// steps on; a LOOP of short STEPs runs on until the energy is a million
// times past it, and the fields the run saves are the last sound ones kept
// (within 4 times the bound, as the base flow's are within twice its
// scale), not those of the start of the last STEP, long past it.
TEST(LinearDivergence, ALoopOfStepsSavesTheLastSoundPerturbation) {
    e2e::CaseDir dir;
    copy_example(dir, "stability", "0.06");
    const auto r = dir.run("freeze\npert 0\ninit\nint -k 1 -f e0.dat -u 'u*u+v*v+w*w'\nloop 20\nstep 50\nendl\nexit\n",
                           2, 600);
    expect_perturbation_divergence(r);
    ASSERT_TRUE(dir.exists("tarno_diverged_k01.dat"));
    const TimedEnergy start = energy_in(dir, "e0.dat");
    ASSERT_GT(start.energy, 0.0);
    const auto loaded = dir.run("freeze\npert 0\nload -f tarno_diverged.dat\ninit\n"
                                "load -f tarno_diverged_k01.dat -k 1\nint -k 1 -f e1.dat -u 'u*u+v*v+w*w'\nexit\n");
    ASSERT_EQ(loaded.status, 0) << loaded.out.substr(loaded.out.size() > 3000 ? loaded.out.size() - 3000 : 0);
    const TimedEnergy saved = energy_in(dir, "e1.dat");
    EXPECT_GT(saved.energy, 0.0);
    EXPECT_LE(saved.energy, 4.0 * start.energy * std::exp(2.0 * (saved.time - start.time)))
        << "saved at t = " << saved.time;
}

// The same case stepped in blocks of 150 steps (t = 9): the energy ends each
// block hundreds of times past the bound, short of the million that stops
// the steps. STAB and LSA take nothing from such a block: the run ends as a
// divergence, saying why, and writes no multiplier and no eigenvalue.
TEST(LinearDivergence, StabAndLsaTakeNoResultOfADivergedBlock) {
    struct Case {
        const char* commands;
        const char* no_result;
        const char* result_file;
    };
    const Case cases[] = {
        {"freeze\npert 0\ninit\nloop 4\nstep 150\nstab\nendl\nexit\n", "Floquet multiplier", "floq_mult.dat"},
        {"freeze\npert 0\ninit\nlsa -nev 2 -ncv 10 -Nsteps 150\nexit\n", "eigenvalue", "lsa_field01_eigenvalues.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commands);
        e2e::CaseDir dir;
        copy_example(dir, "stability", "0.06");
        const auto r = dir.run(c.commands, 2, 600);
        EXPECT_EQ(r.status, 1) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        const auto lines = r.lines();
        const auto banner = std::find(lines.begin(), lines.end(), e2e::DIVERGENCE_LINE);
        ASSERT_LT(banner + 4, lines.end()) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        EXPECT_EQ((banner + 2)->rfind("   The perturbation energy, ", 0), 0u) << *(banner + 2);
        EXPECT_NE((banner + 2)->find("has grown past 4 times its start"), std::string::npos) << *(banner + 2);
        EXPECT_EQ(*(banner + 4), std::string("   no perturbation of this base flow grows that fast: no ") +
                                     c.no_result + " is written.");
        EXPECT_FALSE(dir.exists(c.result_file));
        EXPECT_EQ(r.out.find("has |mu| ="), std::string::npos);
        EXPECT_TRUE(dir.exists("tarno_diverged_k01.dat"));
    }
}

// Just beyond the limit the fields grow at about the rate the strain rate
// allows (exp(2 t) in energy), so the bound of the strain rate does not see
// them; their growth lives at the scale of the nodes, a fifth of the energy
// or more in the elements' two highest polynomial degrees, where a resolved
// mode holds a percent at most (the run stops past a twentieth). Every driver ends as a divergence and
// writes no result; at DT 0.05 STAB writes its multipliers.
TEST(LinearDivergence, GrowthAtTheScaleOfTheNodesGivesNoResult) {
    struct Case {
        const char* example;
        const char* dt;
        const char* commands;
        const char* no_result;
        const char* result_file;
    };
    const Case cases[] = {
        {"stability", "0.058", "freeze\npert 0\ninit\nloop 3\nstep 500\nstab\nendl\nexit\n", "Floquet multiplier",
         "floq_mult.dat"},
        {"stability", "0.058", "freeze\npert 0\ninit\nlsa -nev 2 -ncv 20 -Nsteps 500\nexit\n", "eigenvalue",
         "lsa_field01_eigenvalues.dat"},
        {"stability", "0.058", "freeze\npert 0\ninit\nstep 500\narnoldi 2 20\nexit\n", "eigenvalue",
         "field01_eigenvalues.dat"},
        {"transient_growth", "0.055", "freeze\npert 2.044\ninit\ntg -Nsteps 1382\nexit\n", "eigenvalue",
         "tg_field01_eigenvalues.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.example) + " at DT " + c.dt + ": " + c.commands);
        e2e::CaseDir dir;
        copy_example(dir, c.example, c.dt);
        const auto r = dir.run(c.commands, 2, 600);
        const std::string tail = r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        EXPECT_EQ(r.status, 1) << tail;
        const auto lines = r.lines();
        const auto banner = std::find(lines.begin(), lines.end(), e2e::DIVERGENCE_LINE);
        ASSERT_LT(banner + 4, lines.end()) << tail;
        EXPECT_EQ((banner + 2)->rfind("   The perturbation energy has grown ", 0), 0u) << *(banner + 2);
        EXPECT_NE((banner + 3)->find("of it lies in the two highest polynomial degrees"), std::string::npos)
            << *(banner + 3);
        const size_t and_at = (banner + 3)->find("and ");
        ASSERT_NE(and_at, std::string::npos) << *(banner + 3);
        EXPECT_GT(std::strtod((banner + 3)->c_str() + and_at + 4, nullptr), 0.05) << *(banner + 3);
        EXPECT_EQ(*(banner + 4), std::string("   growth at the scale of the mesh's nodes is numerical, not a mode "
                                             "of the flow: no ") +
                                     c.no_result + " is written.");
        EXPECT_FALSE(dir.exists(c.result_file));
        EXPECT_EQ(r.out.find("has |mu| ="), std::string::npos);
        EXPECT_TRUE(dir.exists("tarno_diverged_k01.dat"));
    }
    e2e::CaseDir dir;
    copy_example(dir, "stability", "0.05");
    const auto r = dir.run("freeze\npert 0\ninit\nloop 3\nstep 500\nstab\nendl\nexit\n", 2, 600);
    ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    const std::vector<std::string> rows = e2e::file_lines(dir, "floq_mult.dat");
    ASSERT_EQ(rows.size(), 4u);
    for (size_t k = 1; k < rows.size(); ++k) {
        const std::vector<double> v = e2e::numbers(rows[k]);
        ASSERT_EQ(v.size(), 2u) << rows[k];
        EXPECT_GT(v[1], 0.1) << rows[k];
        EXPECT_LT(v[1], 1.5) << rows[k];
    }
}

} // namespace
