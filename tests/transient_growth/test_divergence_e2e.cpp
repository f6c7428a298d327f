// Linear runs beyond their time step's limit: the perturbation fields grow
// far past the bound that the frozen base's strain rate puts on them, and
// TG, LSA and STEP with STAB end as a divergence with a failed status and no
// gain or eigenvalue; within the limit TG still gives the published gain.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/e2e.hpp"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The case of an example folder in dir, with DT and the run's commands of
// our own.
void copy_example(const e2e::CaseDir& dir, const std::string& example, const std::string& dt) {
    const std::string folder = std::string(TARNO_SOURCE_DIR) + "/examples/" + example + "/";
    dir.write("channel.msh", read_text(folder + "channel.msh"));
    std::string cfg = read_text(folder + "tarno.cfg");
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

} // namespace
