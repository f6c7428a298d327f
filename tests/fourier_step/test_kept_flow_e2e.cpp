// The sound flow a diverged spectral-element/Fourier run saves: the flow of
// the step it was kept at, whether the history level that holds it was
// still among the levels the steps rotate when the run stopped (a blow-up
// within three steps of the keep) or had been copied out before the step
// that reused its storage (a slower blow-up).
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

using step2d_test::rect_mesh;

// Periodic in x, walls at y = 0 and 1 moving at u = 1; the flow starts at
// u = 1 with a spanwise disturbance in v and w.
void write_channel(const e2e::CaseDir& dir) {
    dir.write("box.msh", rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}));
    dir.write("tarno.cfg", "mesh_file box.msh\ngvar_n 5\ngvar_dt 0.01\ngvar_rkv 10\n"
                           "btag 1 vel 1 1.0 0.0 0.0\nbtag 2 vel 1 1.0 0.0 0.0\n"
                           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                           "gvar_init_field 1.0 '0.01*sin(z)' '0.01*cos(z)'\n");
}

// The integrals of the flow of a restart file over the domain: the kinetic
// energy, each velocity component's square and the pressure's.
std::vector<double> integrals_of(const e2e::CaseDir& dir, const std::string& file) {
    const char* integrands[] = {"u*u+v*v+w*w", "v*v", "w*w", "p*p"};
    std::string commands = "fourier -k 4\nload -f " + file + "\ninit\n";
    for (int i = 0; i < 4; ++i)
        commands += "int -f i" + std::to_string(i) + ".dat -u '" + integrands[i] + "'\n";
    const e2e::RunResult r = dir.run(commands + "exit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    std::vector<double> values;
    for (int i = 0; i < 4; ++i) values.push_back(e2e::integral_in(dir, "i" + std::to_string(i) + ".dat"));
    return values;
}

struct BlowUp {
    const char* what;
    const char* friction;  // the quasi-2D friction: zero up to t = 1, then feeding the flow
    int fewest_steps_after_keep;
    int most_steps_after_keep;
};

TEST(KeptFlow, DivergedFourierRunSavesTheFlowOfTheStepItWasKeptAt) {
    const BlowUp cases[] = {
        {"a blow-up within three steps of the keep", "-1e6*max(0,t-1)", 1, 3},
        {"a blow-up many steps after the keep", "-300*max(0,t-1)", 5, 99},
    };
    for (const BlowUp& c : cases) {
        SCOPED_TRACE(c.what);
        e2e::CaseDir dir;
        write_channel(dir);
        const std::string start = std::string("fourier -k 4\ninit\nquasi2d '") + c.friction + "'\n";
        const e2e::RunResult r = dir.run(start + "step 400\nexit\n", 2);
        ASSERT_EQ(r.status, 1) << r.out;
        // The flow kept at step 100 (every hundredth step of a call), or a
        // later one at a progress line of a slow machine: its time is named.
        const std::string saved = "   Last sound flow (t = ";
        double kept_time = -1.0;
        int last_step = -1;
        for (const std::string& l : r.lines()) {
            if (l.rfind(saved, 0) == 0 && l.find("saved in restart file \"tarno_diverged.dat\"") != std::string::npos)
                kept_time = std::strtod(l.c_str() + saved.size(), nullptr);
            // A step's progress line: "+  126: t = ...".
            if (l.rfind("+  ", 0) == 0 && l.find(": t = ") != std::string::npos) last_step = std::atoi(l.c_str() + 3);
        }
        ASSERT_GT(kept_time, 0.0) << r.out;
        const int kept_step = static_cast<int>(std::lround(kept_time / 0.01));
        if (kept_step == 100) {
            EXPECT_GE(last_step - kept_step, c.fewest_steps_after_keep) << r.out;
            EXPECT_LE(last_step - kept_step, c.most_steps_after_keep) << r.out;
        }
        // The same steps without the blow-up, saved as they stand.
        const e2e::RunResult ref =
            dir.run(start + "step " + std::to_string(kept_step) + "\nsave -f ref.dat\nexit\n", 2);
        ASSERT_EQ(ref.status, 0) << ref.out;
        const std::vector<double> kept = integrals_of(dir, "tarno_diverged.dat");
        const std::vector<double> expected = integrals_of(dir, "ref.dat");
        ASSERT_EQ(kept.size(), expected.size());
        for (size_t i = 0; i < kept.size(); ++i) {
            EXPECT_TRUE(std::isfinite(kept[i])) << i;
            EXPECT_EQ(kept[i], expected[i]) << "integral " << i;
        }
        // The flow of the steps after the keep is not that flow: the
        // comparison can fail.
        ASSERT_EQ(dir.run(start + "step " + std::to_string(kept_step + 1) + "\nsave -f next.dat\nexit\n", 2).status,
                  0);
        EXPECT_NE(integrals_of(dir, "next.dat")[0], expected[0]);
    }
}

} // namespace
