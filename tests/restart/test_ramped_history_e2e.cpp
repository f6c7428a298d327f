// Runs continued from a short history through the real program: a change of
// time step after the first step, a restart file saved at the start or
// after the first step, and the file a divergence in the first step leaves.
// Each ramps its order up as a fresh start does, so its error against an
// exact decaying flow is a fresh start's and falls at its rate with the
// time step (a history taken for whole would make the continued run first
// order, with errors up to ten thousand times larger).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "support/e2e.hpp"

namespace {

// Planar: the Taylor-Green vortex on [0, 2 pi]^2, 4 x 2 elements, RKV 10,
// its exact values on every side.  Axisymmetric: u = J0(2 r) exp(-0.4 t) in
// a pipe of radius 1, periodic along the axis.  SE/Fourier: the planar case
// in mode 0 of two modes.  Every start is a field without t, so the
// history levels are copies and the order ramps up.
enum class Kind { PLANAR, AXISYMMETRIC, FOURIER };

std::string rect_mesh(int nx, int ny, double x1, double y1, int bottom, int right, int top, int left) {
    std::ostringstream m;
    m.precision(17);
    m << (nx + 1) * (ny + 1) << "\n";
    auto vid = [&](int i, int j) { return j * (nx + 1) + i + 1; };
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) m << x1 * i / nx << " " << y1 * j / ny << " " << vid(i, j) << "\n";
    m << nx * ny << "\n";
    int e = 0;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            m << ++e << " " << vid(i, j) << " " << vid(i + 1, j) << " " << vid(i + 1, j + 1) << " " << vid(i, j + 1)
              << " " << (j == 0 ? bottom : 0) << " " << (i == nx - 1 ? right : 0) << " " << (j == ny - 1 ? top : 0)
              << " " << (i == 0 ? left : 0) << " 1\n";
    return m.str();
}

struct Flow {
    std::string mesh, cfg, before_init, error;
};

// The case at time step DT and RKV (the planar and Fourier cases), with the
// command that appends the squared L2 error of the velocity to "err.dat".
Flow flow(Kind kind, double dt, double rkv = 10.0) {
    std::ostringstream c;
    c.precision(17);
    Flow f;
    if (kind == Kind::AXISYMMETRIC) {
        f.mesh = rect_mesh(4, 2, 2.0, 1.0, 1, 4, 2, 3);
        c << "mesh_file m.msh\ngvar_n 12\ngvar_rkv 10\ngvar_dt " << dt
          << "\nbtag 2 vel 1 'besj0(2*y)*exp(-0.4*t)' 0.0\nbtag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
             "gvar_init_field 'besj0(2*y)' 0.0\n";
        f.before_init = "axi\n";
        f.error = "int -f err.dat -u '(u-besj0(2*y)*exp(-0.4*t))^2+v^2'\n";
    } else {
        std::ostringstream decay;
        decay.precision(17);
        decay << "exp(-" << 2.0 / rkv << "*t)";
        const std::string e = decay.str();
        f.mesh = rect_mesh(4, 2, 2 * M_PI, 2 * M_PI, 1, 1, 1, 1);
        c << "mesh_file m.msh\ngvar_n 12\ngvar_rkv " << rkv << "\ngvar_dt " << dt << "\nbtag 1 vel 1 '-cos(x)*sin(y)*"
          << e << "' 'sin(x)*cos(y)*" << e << "'\ngvar_init_field '-cos(x)*sin(y)' 'sin(x)*cos(y)'\n";
        if (kind == Kind::FOURIER) f.before_init = "fourier -k 2\n";
        f.error = "int -f err.dat -u '(u+cos(x)*sin(y)*" + e + ")^2+(v-sin(x)*cos(y)*" + e + ")^2'\n";
    }
    f.cfg = c.str();
    return f;
}

// The squared error at t = 1 of the commands COMMANDS (INIT and the steps
// included) in a folder of the case, where FILES were written before.
double error_after(const e2e::CaseDir& dir, const Flow& f, const std::string& commands) {
    dir.write("m.msh", f.mesh);
    dir.write("tarno.cfg", f.cfg);
    std::filesystem::remove(dir.path() / "err.dat");
    const auto r = dir.run(f.before_init + commands + f.error + "exit\n", 1);
    EXPECT_EQ(r.status, 0) << commands << "\n" << r.out;
    return e2e::integral_in(dir, "err.dat");
}

std::string steps(int n) { return "step " + std::to_string(n) + "\n"; }

// The observed order from squared errors at DT and DT/2.
double order(double e1, double e2) { return 0.5 * std::log2(e1 / e2); }

class RampedHistory : public testing::TestWithParam<Kind> {};

TEST_P(RampedHistory, ContinuedRunsRampUpAsAFreshStartDoes) {
    const Kind kind = GetParam();
    double fresh[2], set_dt[2], load_start[2], load_step[2];
    const double dts[2] = {0.02, 0.01};
    for (int i = 0; i < 2; ++i) {
        const double dt = dts[i];
        const int n = static_cast<int>(std::lround(1.0 / dt));
        const Flow f = flow(kind, dt);
        e2e::CaseDir dir;
        fresh[i] = error_after(dir, f, "init\n" + steps(n));
        // DT halved after the first step: a history of two real levels.
        std::ostringstream half;
        half.precision(17);
        half << "set dt " << dt / 2 << "\n";
        set_dt[i] = error_after(dir, f, "init\nstep 1\n" + half.str() + steps(2 * n - 2));
        error_after(dir, f, "init\nsave -f s0.dat\nstep 1\nsave -f s1.dat\n");
        load_start[i] = error_after(dir, f, "load -f s0.dat\ninit\n" + steps(n));
        load_step[i] = error_after(dir, f, "load -f s1.dat\ninit\n" + steps(n - 1));
        // A file saved at the start or after one step goes on as the run
        // that saved it would have.
        EXPECT_NEAR(load_start[i], fresh[i], 1e-6 * fresh[i]) << dt;
        EXPECT_NEAR(load_step[i], fresh[i], 1e-6 * fresh[i]) << dt;
        // The change of step after the first: no larger than a fresh start's.
        EXPECT_LT(set_dt[i], 1.5 * fresh[i]) << dt;
    }
    // A fresh start's order (the first step's is the ramp's first order).
    for (const double* e : {fresh, set_dt, load_start, load_step}) {
        EXPECT_GT(order(e[0], e[1]), 1.8) << e[0] << " " << e[1];
        EXPECT_LT(order(e[0], e[1]), 2.3) << e[0] << " " << e[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, RampedHistory, testing::Values(Kind::PLANAR, Kind::AXISYMMETRIC, Kind::FOURIER),
                         [](const testing::TestParamInfo<Kind>& i) {
                             return i.param == Kind::PLANAR         ? std::string("Planar")
                                    : i.param == Kind::AXISYMMETRIC ? std::string("Axisymmetric")
                                                                    : std::string("Fourier");
                         });

// The file a divergence in the first STEP leaves holds the flow at the start
// of the steps with its older levels copies of it: LOADed, with a smaller
// time step, it goes on as a fresh start at that step does.
TEST(RampedHistory, TheDivergenceFileGoesOnAsAFreshStart) {
    e2e::CaseDir dir;
    const Flow blow_up = flow(Kind::PLANAR, 0.3, 1000.0);
    dir.write("m.msh", blow_up.mesh);
    dir.write("tarno.cfg", blow_up.cfg);
    const auto r = dir.run("init\nstep 10\nexit\n", 1);
    ASSERT_EQ(r.status, 1) << r.out;
    ASSERT_TRUE(dir.exists("tarno_diverged.dat")) << r.out;
    EXPECT_NE(r.out.find("saved in restart file \"tarno_diverged.dat\": LOAD it, set a smaller time step and STEP on."),
              std::string::npos)
        << r.out;
    for (double dt : {0.02, 0.01}) {
        const int n = static_cast<int>(std::lround(1.0 / dt));
        const Flow f = flow(Kind::PLANAR, dt, 1000.0);
        const double fresh = error_after(dir, f, "init\n" + steps(n));
        std::ostringstream set;
        set.precision(17);
        set << "load -f tarno_diverged.dat\nset dt " << dt << "\ninit\n" << steps(n);
        const double restarted = error_after(dir, f, set.str());
        EXPECT_NEAR(restarted, fresh, 1e-6 * fresh) << dt;
    }
}

} // namespace
