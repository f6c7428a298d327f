// The divergence guard against the scales of the case itself: legitimate
// runs whose fields grow far past their start (boundary data growing in
// time, heating through the walls, a forcing raised after LOAD, buoyancy
// above the onset of convection) run on; runs that blow up stop within a
// few steps of leaving their scale, with the last sound flow saved.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using e2e::integral_in;

using step2d_test::rect_mesh;

// The files of an example folder in dir, with the time step set to DT when
// it is given.
void copy_example(const e2e::CaseDir& dir, const std::string& example, const std::string& mesh,
                  const std::string& dt = "") {
    const std::string folder = std::string(TARNO_SOURCE_DIR) + "/examples/" + example + "/";
    dir.write(mesh, e2e::file_text(folder + mesh));
    std::string cfg = e2e::file_text(folder + "tarno.cfg");
    if (!dt.empty()) {
        const size_t at = cfg.find("gvar_dt ");
        cfg.replace(at, cfg.find('\n', at) - at, "gvar_dt " + dt);
    }
    dir.write("tarno.cfg", cfg);
}

// The box [0,2] x [0,1] of 2 x 2 elements: bottom, sides and top tag 1,
// the top tag 2.
std::string box() { return rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 1, 2, 1}); }
// The channel [0,2] x [-1,1], walls (1) at y = -1, 1, periodic in x (2, 3).
std::string periodic_channel() { return rect_mesh(2, 2, 0.0, 2.0, -1.0, 1.0, {1, 2, 1, 3}); }
const char* PERIODIC_SIDES = "btag 2 vel 4\nbtag 2 p 4\nbtag 3 vel 4\nbtag 3 p 4\n";

std::string tail(const e2e::RunResult& r) { return r.out.substr(r.out.size() > 4000 ? r.out.size() - 4000 : 0); }

struct Legitimate {
    const char* what;
    const char* mesh_name;
    std::string mesh;     // empty: an example's files (example below)
    std::string cfg;
    const char* example;  // with mesh_name as its mesh file
    std::string commands;
    // An INT of the end state and the least value it must reach: the run
    // grew its field far past its start.
    const char* integrand;
    double at_least;
};

// Each runs to its end with status 0; the guard of the start's values alone
// stopped every one of them as diverged.
TEST(GuardScales, LegitimateRunsFarPastTheirStartRunOn) {
    const std::string walls = "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\n";
    const std::string box_cfg = "mesh_file box.msh\ngvar_n 5\ngvar_rkv 10\ngvar_dt 0.01\ngvar_init_field 0.0 0.0\n";
    const std::string channel_cfg =
        "mesh_file ch.msh\ngvar_n 7\ngvar_rkv 1\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\n" + std::string(PERIODIC_SIDES);
    const Legitimate cases[] = {
        {"a scalar heated through the walls from 0.001 sin(pi x)", "box.msh", box(),
         box_cfg + walls + "gvar_scalar_diff 0.1\nbtag 1 s 2 1.0\nbtag 2 s 2 1.0\n"
                           "gvar_init_scalar_field '0.001*sin(3.141592653589793*x)'\n",
         nullptr, "advect off\ninit\nstep 1000\n", "s", 2.0},
        {"a wall scalar 0.001 + t", "box.msh", box(),
         box_cfg + walls + "gvar_scalar_diff 0.1\nbtag 1 s 2 0.0\nbtag 2 s 1 '0.001+t'\ngvar_init_scalar_field 0.0\n",
         nullptr, "init\nstep 1000\n", "s", 2.0},
        {"a wall heated at t = 0 from a 1e-6 background", "box.msh", box(),
         box_cfg + walls + "gvar_scalar_diff 0.1\nbtag 1 s 2 0.0\nbtag 2 s 2 1.0\ngvar_init_scalar_field 1e-6\n",
         nullptr, "advect off\ninit\nstep 1000\n", "s", 0.1},
        {"a Stokes flow under a lid moving at 0.001 + t", "box.msh", box(),
         box_cfg + "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 '0.001+t' 0.0\n", nullptr, "advect off\ninit\nstep 1000\n",
         "u", 0.1},
        {"a Stokes flow from 1e-4 (1 - y^2) driven by PGRAD 2", "ch.msh", periodic_channel(),
         channel_cfg + "gvar_init_field '1e-4*(1-y*y)' 0.0\n", nullptr, "advect off\npgrad 2 0\ninit\nstep 500\n", "u",
         2.0},
        {"a slow Stokes flow loaded and given a larger PGRAD", "ch.msh", periodic_channel(),
         channel_cfg + "gvar_init_field 0.0 0.0\n", nullptr,
         "advect off\npgrad 0.001 0\ninit\nstep 300\nsave -f slow.dat\nload -f slow.dat\ninit\npgrad 2 0\nstep 500\n",
         "u", 2.0},
        // Ra Pr 3000, above the onset: the roll grows at its physical rate,
        // which the buoyancy's part of the energy bound allows.
        {"convection above the onset, linearised", "layer.msh", "", "", "convection",
         "freeze\npert 0\ninit\nbouss -1 3000\nstep 1500\n", nullptr, 0.0},
    };
    for (const Legitimate& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::CaseDir dir;
        if (c.example) {
            copy_example(dir, c.example, c.mesh_name);
        } else {
            dir.write(c.mesh_name, c.mesh);
            dir.write("tarno.cfg", c.cfg);
        }
        std::string commands = c.commands;
        if (c.integrand) commands += std::string("int -f end.dat -u '") + c.integrand + "'\n";
        const auto r = dir.run(commands + "exit\n", 2, 600);
        EXPECT_EQ(r.status, 0) << tail(r);
        EXPECT_EQ(r.out.find("Divergence"), std::string::npos) << tail(r);
        if (c.integrand) { EXPECT_GT(integral_in(dir, "end.dat"), c.at_least); }
    }
}

struct BlowUp {
    const char* what;
    const char* mesh_name;
    std::string mesh;
    std::string cfg;
    const char* example;
    std::string commands;
    const char* banner;           // the banner's line
    const char* reason;           // how the first line after it begins
    const char* saved;            // how the saved flow's line begins
    int last_step;                // the run stops by this step of its last STEP
    const char* sound_integrand;  // an INT of the saved flow, and its bound
    double sound_bound;
    const char* no_file;          // a result the run must not write
};

// Each stops with status 1 within a few steps of leaving its scale: the
// value its message names is far from overflowing; the saved flow is sound.
TEST(GuardScales, BlowUpsStopSoonAfterLeavingTheirScaleAndSaveTheLastSoundFlow) {
    const std::string no_dt = "   ***** Divergence detected - Tarno terminating. *****";
    const BlowUp cases[] = {
        // The quickstart's channel with a scalar from exactly 0, fed through
        // the inflow, carried at 20 times its advection limit.
        {"a scalar from exactly 0", "channel.msh", "", "", "quickstart",
         "advect off\ninit\nstep 3000\n", e2e::DIVERGENCE_LINE.c_str(), "   The largest scalar, ",
         "   Flow at the start of these steps (t = 0.0)", 200, "s*s", 2.0 * 100.0, nullptr},
        // Stokes flow from rest under a friction that turns negative at
        // t = 2: the flow grows like exp((t - 2)^2 / 2) whatever the step;
        // the flow kept is the last sound one, after hundreds of steps.
        {"a Stokes flow from rest fed by a negative friction", "ch.msh", periodic_channel(),
         "mesh_file ch.msh\ngvar_n 7\ngvar_rkv 1\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\n" + std::string(PERIODIC_SIDES) +
             "gvar_init_field 0.0 0.0\n",
         nullptr, "advect off\npgrad 1 0\nquasi2d '2-t'\ninit\nstep 2000\n", no_dt.c_str(),
         "   The largest velocity, ", "   Last sound flow (t = ", 1000, "u*u", 4.0 * 4.0 * 4.0, nullptr},
        // Plane Poiseuille flow at Re 7500, ten times its time step: LSA
        // stops as soon as the energy leaves its bound.
        {"examples/stability at DT 0.1", "channel.msh", "", "", "stability",
         "freeze\npert 0\ninit\nlsa -nev 2 -ncv 20 -Nsteps 500\n", e2e::DIVERGENCE_LINE.c_str(),
         "   The perturbation energy, ", "   Flow at the start of these steps (t = 0.0)", 200, nullptr, 0.0,
         "lsa_field01_eigenvalues.dat"},
        {"STAB at DT 0.1", "channel.msh", "", "", "stability",
         "freeze\npert 0\ninit\nstep 100\nstab\nstep 100\nstab\nstep 100\nstab\nstep 100\nstab\nstep 100\nstab\n",
         e2e::DIVERGENCE_LINE.c_str(), "   The perturbation energy, ", "   ", 100, nullptr, 0.0, "floq_mult.dat"},
    };
    for (const BlowUp& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::CaseDir dir;
        if (c.example) {
            copy_example(dir, c.example, c.mesh_name, "0.1");
            if (std::string(c.example) == "quickstart")
                dir.write("tarno.cfg", dir.read("tarno.cfg") +
                                           "gvar_scalar_diff 0.0001\nbtag 1 s 2 -1.0\nbtag 2 s 2 0.0\nbtag 3 s 2 0.0\n");
        } else {
            dir.write(c.mesh_name, c.mesh);
            dir.write("tarno.cfg", c.cfg);
        }
        const auto r = dir.run(c.commands + "exit\n", 2, 600);
        EXPECT_EQ(r.status, 1) << tail(r);
        if (c.no_file) { EXPECT_FALSE(dir.exists(c.no_file)) << c.no_file; }
        const auto lines = r.lines();
        size_t banner = 0;
        while (banner < lines.size() && lines[banner] != c.banner) ++banner;
        // The progress line of the step that stopped it stands two lines
        // above the banner; the reason two below.
        if (banner + 2 >= lines.size() || banner < 2) {
            ADD_FAILURE() << "no banner \"" << c.banner << "\"\n" << tail(r);
            continue;
        }
        EXPECT_EQ(lines[banner - 2].rfind("+  ", 0), 0u) << lines[banner - 2];
        EXPECT_LE(std::atoi(lines[banner - 2].c_str() + 3), c.last_step) << lines[banner - 2];
        const std::string& why = lines[banner + 2];
        if (why.rfind(c.reason, 0) != 0) {
            ADD_FAILURE() << why;
            continue;
        }
        // The value named is finite and far from overflowing.
        const double value = std::strtod(why.c_str() + std::string(c.reason).size(), nullptr);
        EXPECT_TRUE(std::isfinite(value)) << why;
        EXPECT_LT(value, 1e12) << why;
        bool saved = false;
        for (const auto& l : lines)
            saved = saved || (l.rfind(c.saved, 0) == 0 && l.find("saved in restart file \"tarno_diverged.dat\"") !=
                                                              std::string::npos);
        EXPECT_TRUE(saved) << tail(r);
        if (c.sound_integrand) {
            const auto loaded = dir.run(std::string("load -f tarno_diverged.dat\ninit\nint -f kept.dat -u '") +
                                        c.sound_integrand + "'\nexit\n");
            EXPECT_EQ(loaded.status, 0) << loaded.out;
            const double kept = integral_in(dir, "kept.dat");
            EXPECT_TRUE(std::isfinite(kept));
            EXPECT_LE(kept, c.sound_bound);
        }
    }
}

// In a spectral-element/Fourier run the message names the physical
// velocities: the start's largest velocity of u = 1 - y^2 + 0.5 cos(pi z)
// over a span 2 is 1.5, not a Fourier coefficient.
TEST(GuardScales, AFourierRunsMessageNamesThePhysicalPeakVelocity) {
    e2e::CaseDir dir;
    dir.write("ch.msh", periodic_channel());
    dir.write("tarno.cfg", "mesh_file ch.msh\ngvar_n 5\ngvar_rkv 100\ngvar_dt 5\nbtag 1 vel 1 0.0 0.0\n" +
                               std::string(PERIODIC_SIDES) +
                               "gvar_init_field '(1-y*y)*(1+0.5*cos(3.141592653589793*z))' 0.0 0.0\n");
    const auto r = dir.run("fourier -k 4 -span 2\ninit\nstep 300\nexit\n", 2, 600);
    ASSERT_EQ(r.status, 1) << tail(r);
    bool named = false;
    for (const auto& l : r.lines())
        named = named || l.find("the larger of its value at INIT, LOAD or RECONLOAD (1.5)") != std::string::npos;
    EXPECT_TRUE(named) << tail(r);
}

} // namespace
