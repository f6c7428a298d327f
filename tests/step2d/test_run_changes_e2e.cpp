// Changes to a running solution through the program: a new RKV or time step
// after INIT, a restart file loaded after INIT, and monitor points added
// after INIT.  The flow must carry on from where it stands and reach the
// exact state of the changed problem.
//
// The channel [0,1] x [-0.2,0.2] of 2 x 2 elements at N = 5 has the inflow
// U (1 - 25 y^2), walls and an outlet with p = 0.  Its steady state is the
// Poiseuille flow u = U (1 - 25 y^2), v = 0, p = 50 U (1 - x) / RKV, which
// the element space holds exactly; the slowest transient decays like
// exp(-pi^2 t / (0.16 RKV)), so a few thousand steps reach it to rounding.
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "step2d_support.hpp"
#include "support/e2e.hpp"
#include "timeint/monitors.hpp"

namespace {

using Lines = std::vector<std::string>;

void write_channel(const e2e::CaseDir& dir, double umax, double rkv, double dt) {
    std::ostringstream cfg;
    cfg.precision(17);
    cfg << "mesh_file ch.msh\ngvar_n 5\ngvar_rkv " << rkv << "\ngvar_dt " << dt << "\n"
        << "btag 1 vel 1 '" << umax << "*(1-25*y*y)' 0.0\nbtag 2 vel 1 0.0 0.0\n"
        << "btag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n";
    dir.write("ch.msh", step2d_test::rect_mesh(2, 2, 0.0, 1.0, -0.2, 0.2, {2, 3, 2, 1}));
    dir.write("tarno.cfg", cfg.str());
}

// Monitor points at element nodes: inside, on the centre line and on the
// inflow.
struct Probe {
    const char* file;
    double x, y;
};
const Probe PROBES[] = {{"m1.dat", 0.5, 0.1}, {"m2.dat", 0.25, 0.0}, {"m3.dat", 0.75, -0.1},
                        {"m4.dat", 0.0, 0.1}};

std::string monitor_commands() {
    std::string c;
    for (const Probe& p : PROBES)
        c += "monitor " + std::string(p.file) + " " + std::to_string(p.x) + " " + std::to_string(p.y) + "\n";
    return c;
}

// A value of a monitor line: 25-character fields; an exponent of three
// digits stands without the letter E.
double value(const std::string& line, int column) {
    std::string f = line.substr(static_cast<size_t>(column) * 25, 25);
    if (f.find('E') == std::string::npos) {
        const size_t sign = f.find_last_of("+-");
        if (sign != std::string::npos && sign > f.find_first_not_of(' ') + 1) f.insert(sign, "E");
    }
    return std::stod(f);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The last line of every monitor file holds the Poiseuille state of inflow
// umax and the given RKV at time t.
void expect_poiseuille(const e2e::CaseDir& dir, double umax, double rkv, double t, const std::string& label) {
    for (const Probe& p : PROBES) {
        const Lines m = file_lines(dir, p.file);
        ASSERT_GE(m.size(), 2u) << label << " " << p.file;
        const std::string& last = m.back();
        EXPECT_NEAR(value(last, 0), t, 1e-9) << label << " " << p.file;
        EXPECT_NEAR(value(last, 1), umax * (1 - 25 * p.y * p.y), 1e-8) << label << " " << p.file;
        EXPECT_NEAR(value(last, 2), 0.0, 1e-8) << label << " " << p.file;
        EXPECT_NEAR(value(last, 3), 50 * umax * (1 - p.x) / rkv, 1e-8) << label << " " << p.file;
    }
}

TEST(RunChanges, EveryFormOfANewRkvAfterInitRebuildsAndReachesTheNewExactState) {
    const char* forms[] = {"set rkv 50", "set RKV = 50", "rkv 50", "re = 50", "set re 50"};
    for (const char* form : forms) {
        e2e::CaseDir dir;
        write_channel(dir, 1.0, 100.0, 0.01);
        const auto r = dir.run(monitor_commands() + "init\nstep 100\n" + form + "\nstep 3000\nstep 2\nexit\n");
        ASSERT_EQ(r.status, 0) << form << "\n" << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        // One rebuild, before the first step after the change, with INIT's
        // set-up lines; the fields and the time carry on.
        EXPECT_EQ(count_of(r.out, "   Rebuilding solver operators for RKV = 50 and dt = 0.01:"), 1u) << form;
        EXPECT_EQ(count_of(r.out, "     Matrix factorisation phase complete."), 2u) << form;
        const auto at = r.out.find("   Rebuilding solver operators");
        EXPECT_LT(r.out.rfind("+  100: t = 1.0000000000", at), at) << form;
        EXPECT_NE(r.out.find("+  3000: t = 31.0000000000", at), std::string::npos) << form;
        EXPECT_EQ(file_lines(dir, "m1.dat").size(), 1u + 100 + 3000 + 2) << form;
        expect_poiseuille(dir, 1.0, 50.0, 31.02, form);
    }
}

TEST(RunChanges, ANewTimeStepAfterInitContinuesWithoutDivergence) {
    struct Case {
        const char* command;
        double dt;            // the time step taken after the change
        const char* refusal;  // the refusal of a time step that is not positive
    };
    const Case cases[] = {{"set dt 0.005", 0.005, nullptr},
                          {"dt = 0.005", 0.005, nullptr},
                          {"set dt 0.02", 0.02, nullptr},
                          {"dt 0", 0.01, "     Error! The time step dt must be a positive number: 0.0 refused, value unchanged."}};
    for (const Case& c : cases) {
        e2e::CaseDir dir;
        write_channel(dir, 1.0, 100.0, 0.01);
        const auto r = dir.run(monitor_commands() + "init\nstep 20\n" + c.command + "\nstep 3000\nexit\n");
        ASSERT_EQ(r.status, c.refusal ? 3 : 0) << c.command << "\n" << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
        // A refused time step leaves the operators as they were.
        EXPECT_EQ(count_of(r.out, "   Rebuilding solver operators for RKV = 100 and dt = " +
                                      io::NEAT_REAL_NUMBER(c.dt, 10, true) + ":"), c.refusal ? 0u : 1u) << c.command;
        if (c.refusal) { EXPECT_EQ(count_of(r.out, c.refusal), 1u) << c.command; }
        expect_poiseuille(dir, 1.0, 100.0, 0.2 + 3000 * c.dt, c.command);
    }
}

TEST(RunChanges, LoadAfterInitEqualsLoadBeforeInitAndTakesTheConfiguredBoundaryValues) {
    // The file: inflow 1, RKV 50, dt 0.01.
    e2e::CaseDir saved;
    write_channel(saved, 1.0, 50.0, 0.01);
    const auto s = saved.run("init\nstep 50\nsave -f a.dat\nexit\n");
    ASSERT_EQ(s.status, 0) << s.out;
    const std::string file = saved.read("a.dat");

    // The case now has inflow 2, RKV 100 and dt 0.005; the file brings RKV 50
    // and dt 0.01.
    e2e::CaseDir before, after;
    for (const e2e::CaseDir* d : {&before, &after}) {
        write_channel(*d, 2.0, 100.0, 0.005);
        d->write("a.dat", file);
    }
    const auto b = before.run(monitor_commands() + "load -f a.dat\ninit\nstep 5\nexit\n");
    ASSERT_EQ(b.status, 0) << b.out;
    const auto a = after.run(monitor_commands() + "init\nstep 10\nload -f a.dat\nstep 5\nstep 3000\nexit\n");
    ASSERT_EQ(a.status, 0) << a.out.substr(a.out.size() > 3000 ? a.out.size() - 3000 : 0);
    EXPECT_EQ(count_of(a.out, "   Rebuilding solver operators for RKV = 50 and dt = 0.01:"), 1u);

    // The five steps after the load are those of the run that loaded before
    // INIT (the operators may differ by the derivative method INIT picks by
    // timing, hence rounding).
    for (const Probe& p : PROBES) {
        const Lines lb = file_lines(before, p.file), la = file_lines(after, p.file);
        ASSERT_EQ(lb.size(), 1u + 5) << p.file;
        ASSERT_EQ(la.size(), 1u + 10 + 5 + 3000) << p.file;
        for (size_t k = 1; k <= 5; ++k)
            for (int col = 0; col < 4; ++col)
                EXPECT_NEAR(value(la[10 + k], col), value(lb[k], col), 1e-11)
                    << p.file << " step " << k << " column " << col;
    }
    // The configured inflow, not the file's, from the first step on.
    EXPECT_DOUBLE_EQ(value(file_lines(after, "m4.dat")[11], 1), 1.5);
    expect_poiseuille(after, 2.0, 50.0, 0.5 + 3005 * 0.01, "load after INIT");
}

TEST(RunChanges, MonitorAfterInitJoinsTheRunningFlow) {
    e2e::CaseDir ref, late;
    write_channel(ref, 1.0, 100.0, 0.01);
    write_channel(late, 1.0, 100.0, 0.01);
    const auto r = ref.run("monitor m.dat 0.5 0.1\ninit\nstep 55\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const auto l = late.run("init\nstep 50\nmonitor m.dat 0.5 0.1\nstep 5\nexit\n");
    ASSERT_EQ(l.status, 0) << l.out;
    EXPECT_NE(l.out.find("     Setting up monitor file \"m.dat\".\n"
                         "     Monitoring velocity and pressure at location (0.5, 0.1).\n"),
              std::string::npos) << l.out;
    EXPECT_EQ(l.out.find("re-initialised"), std::string::npos);
    EXPECT_EQ(l.out.find("cannot be executed"), std::string::npos);
    // The same flow at the same times: the last five lines of the run that
    // monitored from the start (up to the rounding of the derivative method
    // each process picks by timing).
    const Lines lr = file_lines(ref, "m.dat"), ll = file_lines(late, "m.dat");
    ASSERT_EQ(lr.size(), 56u);
    ASSERT_EQ(ll.size(), 6u);
    EXPECT_EQ(ll[0], lr[0]);
    for (size_t k = 1; k <= 5; ++k)
        for (int col = 0; col < 4; ++col)
            EXPECT_NEAR(value(ll[k], col), value(lr[50 + k], col), 1e-12) << k << " " << col;
}

TEST(RunChanges, MonitorsBeyondTheFreeFileUnitsAreRefusedAndTheRunGoesOn) {
    e2e::CaseDir dir;
    write_channel(dir, 1.0, 100.0, 0.01);
    const int asked = 95;
    std::string commands;
    for (int k = 1; k <= asked; ++k) commands += "monitor p" + std::to_string(k) + ".dat 0.5 0.1\n";
    commands += "init\nstep 2\nmonitor late.dat 0.25 0\nsave -f s.dat\nsave -f t.dat\nstep 1\nexit\n";
    const auto r = dir.run(commands);
    ASSERT_EQ(r.status, 3) << r.out.substr(r.out.size() > 3000 ? r.out.size() - 3000 : 0);
    // Units 1..99 without the console's two, less those kept free.
    const int accepted = 97 - time_int::UNITS_KEPT_FREE;
    EXPECT_EQ(count_of(r.out, "     Setting up monitor file"), static_cast<size_t>(accepted));
    EXPECT_EQ(count_of(r.out, "     Error! No file unit left for another monitor file ("), static_cast<size_t>(asked - accepted + 1));
    EXPECT_NE(r.out.find("     Error! No file unit left for another monitor file (" + std::to_string(accepted) +
                         " points in use). No monitor file created."),
              std::string::npos);
    EXPECT_EQ(r.out.find("Error opening file"), std::string::npos);
    for (int k = 1; k <= accepted; ++k)
        EXPECT_EQ(file_lines(dir, "p" + std::to_string(k) + ".dat").size(), 4u) << k;
    EXPECT_FALSE(dir.exists("p" + std::to_string(accepted + 1) + ".dat"));
    EXPECT_FALSE(dir.exists("late.dat"));
    EXPECT_TRUE(dir.exists("s.dat"));
    EXPECT_TRUE(dir.exists("t.dat"));
}

} // namespace
