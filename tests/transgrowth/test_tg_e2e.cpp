// TG and TRANSGROWTH through the program on the channel at rest, where the
// forward and adjoint steps are the same operator: the leading eigenvalue of
// one forward and one adjoint phase of 100 first-order steps at RKV 10 is the
// square of the Stokes mode's multiplier, (1 + 0.1 (pi^2 + 1) 0.01)^-200,
// which is also the G(1) that the eigenmode expansion gives for this case.
#include <gtest/gtest.h>

#include <string>

#include "step2d/step2d_support.hpp"
#include "support/e2e.hpp"

namespace {

constexpr double GAIN = 0.1150727233743766;

void write_channel(const e2e::CaseDir& dir, const std::string& dt = "0.01") {
    dir.write("channel.msh", step2d_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 2, 3, 4}));
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n 9\ngvar_rkv 10\ngvar_dt " + dt +
                               "\nbtag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                               "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
}

// Field c (1-based) of data line l of a file of 25-character fields.
double value(const std::string& file, int l, int c) {
    std::size_t at = 0;
    for (int i = 0; i < l; ++i) at = file.find('\n', at) + 1;
    return std::stod(file.substr(at + static_cast<std::size_t>(25 * (c - 1)), 25));
}

const std::string closing = "\n\n     ==========   Tarno will now terminate as all stability modes have been "
                            "output   ==========\n\n";

TEST(TgProgram, ChannelEigenvalueFilesAndEnd) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run("freeze\norder -vel 1\npert 1.0\ninit\nTG -nev 1 -ncv 6 -Nsteps 100 -tol -10\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string header = "     #\n     #   -----   Transient growth calculation:   -----\n     #\n"
                               "     # Number of steps = 100\n     # Current time step = 0.01\n"
                               "     # Transient growth time interval \"tau\" = 1\n";
    for (const std::string& text :
         {header, std::string("  Iteration 1 towards the computation of transient growth eigenmodes  "),
          std::string("  Iteration 2 towards the computation of transient growth eigenmodes  "),
          std::string("     TG solver: Performing an Arnoldi iteration to find 1 eigenvalues with Arnoldi iteration "
                      "length 6.\n                The convergence tolerance is 1e-10.\n"),
          std::string("     #\n     # Forward phase: 100 steps solving the linearised Navier-Stokes "
                      "equations...\n     #\n\n"),
          std::string("     #\n     # Adjoint phase: 100 steps solving the adjoint equations backwards in "
                      "time...\n     #\n\n")})
        EXPECT_NE(r.out.find(text), std::string::npos) << text;
    // The header comes once, before the first pass.
    EXPECT_EQ(r.out.find(header), r.out.rfind(header));
    EXPECT_LT(r.out.find(header), r.out.find("Iteration 1 towards"));
    ASSERT_GE(r.out.size(), closing.size());
    EXPECT_EQ(r.out.substr(r.out.size() - closing.size()), closing);

    EXPECT_NEAR(value(dir.read("tg_field01_eigenvalues.dat"), 1, 2), GAIN, 1e-8 * GAIN);
    for (const char* f : {"tg_field01_save_eig0001.dat", "tg_field01_tecp_eig0001.plt"})
        EXPECT_TRUE(dir.exists(f)) << f;
}

TEST(TgProgram, ArnoldiAndTransgrowthByHandReachTheSameEigenvalue) {
    e2e::CaseDir dir;
    write_channel(dir);
    const auto r = dir.run("freeze\norder -vel 1\npert 1.0\ninit\nloop 60\narnoldi 1 6 hand_ -10\n"
                           "transgrowth 100\nendl\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string closing_lines =
        "     #\n     # The required time integration for transient growth has been completed.\n     #\n"
        "     # Users must call either ARNOLDI or STAB in conjunction with each call to TRANSGROWTH to calculate\n"
        "     # the eigenvalue(s) and eigenvector fields associated with the transient growth problem.\n"
        "     #\n\n";
    EXPECT_NE(r.out.find(closing_lines), std::string::npos) << r.out.substr(0, 3000);
    EXPECT_EQ(r.out.find("Iteration 1 towards"), std::string::npos);
    EXPECT_NEAR(value(dir.read("hand_field01_eigenvalues.dat"), 1, 2), GAIN, 1e-8 * GAIN);
}

TEST(TgProgram, HeaderOfHalfTheStepAndMalformedNumbers) {
    e2e::CaseDir dir;
    write_channel(dir, "0.005");
    const auto r = dir.run("freeze\norder -vel 1\npert 1.0\ninit\ntransgrowth 200\nexit\n");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("     #\n     #   -----   Transient growth calculation:   -----\n     #\n"
                         "     # Number of steps = 200\n     # Current time step = 0.005\n"
                         "     # Transient growth time interval \"tau\" = 1\n     #\n     # Forward phase: 200 steps"),
              std::string::npos)
        << r.out;

    for (const char* line : {"tg -nev four\n", "tg -Nsteps 1.5\n", "transgrowth ten\n"}) {
        const auto bad = dir.run(std::string("freeze\norder -vel 1\npert 1.0\ninit\n") + line + "exit\n");
        EXPECT_EQ(bad.status, 1) << line;
        EXPECT_EQ(bad.out.find("Transient growth calculation"), std::string::npos) << line;
    }
}

} // namespace
