// RECONSTORE and RECONLOAD through the program and in-process: the snapshot
// file, the load report, exact periodic, polynomial and Akima base flows at
// every step, and the refusals that leave the run as it was.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "reconvel/recon_support.hpp"
#include "step2d_extras/extras_support.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using recon_test::block_from;
using recon_test::lines;
using Lines = std::vector<std::string>;
constexpr double TWO_PI = 6.283185307179586;

double f64_at(const std::string& b, size_t at) {
    std::uint64_t u = 0;
    for (int k = 0; k < 8; ++k) u |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
}
std::int32_t i32_at(const std::string& b, size_t at) {
    std::uint32_t u = 0;
    for (int k = 0; k < 4; ++k) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return static_cast<std::int32_t>(u);
}

// ---- store ---------------------------------------------------------------------------

TEST(SnapshotStoreTest, SeriesTextsFileLayoutAndColumnsOfAFrozenField) {
    const int n = 5;
    // The velocity is its own boundary value, so INIT keeps it everywhere.
    const std::string extra = "btag 1 vel 1 '1+x*y' '2*x-y*y'\ngvar_init_field '1+x*y' '2*x-y*y' 0.0 0.0\n";
    recon_test::start_in_process(n, extra);
    const auto nodes = recon_test::element_nodes();
    const int NEL = mesh::NEL_NODES;

    e2e::CaseDir dir;
    dir.write("case.msh", recon_test::case_mesh());
    dir.write("tarno.cfg", "mesh_file case.msh\n" + recon_test::case_cfg(n, extra));
    const auto r = dir.run(
        "init\nt 0.25\nfreeze\nreconstore -n 3 -f snaps.dat\nstep 2\nreconstore -n 9 -f other.dat\nstep 2\n"
        "reconstore\nreconstore -n 0 -f one.dat\nreconstore -n 1 -f one.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(block_from(r.out, "     #", 7),
              (Lines{"     #", "     # RECONSTORE processing:", "     #", "     #   Number of fields to store: 3",
                     "     #   Filename: \"snaps.dat\"", "     #", "     #   Storing field 1 of 3"}));
    EXPECT_NE(r.out.find("     #   Storing field 2 of 3\n"), std::string::npos);
    EXPECT_EQ(block_from(r.out, "     #   Storing field 3 of 3", 4),
              (Lines{"     #   Storing field 3 of 3", "     #",
                     "     #   Creating new file \"snaps.dat\" to output snapshots for velocity field reconstruction.",
                     " "}));
    // A count of 0 or 1 stores one snapshot and writes at once; the second
    // replaces the first file.
    EXPECT_EQ(block_from(r.out, "     #   Number of fields to store: 1", 6),
              (Lines{"     #   Number of fields to store: 1", "     #   Filename: \"one.dat\"", "     #",
                     "     #   Storing field 1 of 1", "     #",
                     "     #   Creating new file \"one.dat\" to output snapshots for velocity field reconstruction."}));
    EXPECT_NE(r.out.find("     #   Overwriting existing file \"one.dat\" with snapshots for velocity field "
                         "reconstruction.\n"),
              std::string::npos);
    EXPECT_FALSE(dir.exists("other.dat"));

    // u, v and p: 36 + 3 blocks of NEL_NODES x 3 doubles.
    const std::string b = dir.read("snaps.dat");
    ASSERT_EQ(b.size(), 36u + 3u * static_cast<size_t>(NEL) * 3u * 8u);
    EXPECT_EQ(f64_at(b, 0), 0.25);
    const int flags[5] = {-1, -1, 0, -1, 0};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(i32_at(b, 8 + 4 * k), flags[k]);
    EXPECT_EQ(i32_at(b, 28), NEL);
    EXPECT_EQ(i32_at(b, 32), 3);
    auto value = [&](int block, int row, int snap) {
        return f64_at(b, 36 + 8 * (static_cast<size_t>(block) * NEL * 3 + static_cast<size_t>(snap - 1) * NEL + row - 1));
    };
    for (int j = 1; j <= 3; ++j)
        for (int row = 1; row <= NEL; ++row) {
            const auto [x, y] = nodes[static_cast<size_t>(row - 1)];
            ASSERT_NEAR(value(0, row, j), 1.0 + x * y, 1e-13) << row;
            ASSERT_NEAR(value(1, row, j), 2.0 * x - y * y, 1e-13) << row;
            ASSERT_EQ(value(2, row, j), value(2, row, 1));
        }
    EXPECT_EQ(dir.read("one.dat").size(), 36u + 3u * static_cast<size_t>(NEL) * 8u);
}

TEST(SnapshotStoreTest, AFileThatCannotBeWrittenKeepsItsSeriesForTheNextCall) {
    e2e::CaseDir dir;
    dir.write("case.msh", recon_test::case_mesh());
    dir.write("tarno.cfg", "mesh_file case.msh\n" + recon_test::case_cfg(4));
    const auto r = dir.run("fourierstore\ninit\nt 0.5\nreconstore -n 2 -f nodir/x.dat\nstep 1\nreconstore\n"
                           "reconstore -f good.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    // The old name: the note, then the refusal before INIT.
    EXPECT_NE(r.out.find("   Enter command: > \n    ***** NOTE: Command \"fourierstore\" has been renamed "
                         "\"reconstore\". Please use this in future. *****\n\n"
                         "     Error! Solution not initialized: \"RECONSTORE\" command ignored.\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(block_from(r.out, "     #   Storing field 2 of 2", 5),
              (Lines{"     #   Storing field 2 of 2", "     #",
                     "     #   Error! Error opening file nodir/x.dat. \"RECONSTORE\" routine terminating.",
                     "     #   The 2 snapshots are kept: the next RECONSTORE writes them to the file it names.", " "}));
    EXPECT_NE(r.out.find("     #   Writing the 2 snapshots kept from the last series to \"good.dat\".\n     #\n"
                         "     #   Creating new file \"good.dat\""),
              std::string::npos)
        << r.out;
    const std::string b = dir.read("good.dat");
    ASSERT_GE(b.size(), 36u);
    EXPECT_EQ(f64_at(b, 0), 0.5);
    EXPECT_EQ(i32_at(b, 32), 2);
    EXPECT_EQ(b.size(), 36u + 3u * static_cast<size_t>(i32_at(b, 28)) * 2u * 8u);
}

// ---- exact reconstructions at every step ---------------------------------------------

// u, v, p of the base flow: a + b cos(wt) + c sin(wt) + d cos(2wt) with
// polynomials a..d in x, y.
struct Periodic {
    double tau;
    double operator()(int f, double x, double y, double t) const {
        const double w = TWO_PI / tau;
        switch (f) {
        case 0: return (1.0 + x) + 0.5 * y * std::cos(w * t) + x * y * std::sin(w * t) + 0.25 * (1.0 - x) * std::cos(2 * w * t);
        case 1: return y - x * std::cos(w * t) + 0.3 * std::sin(w * t) + x * x * std::cos(2 * w * t);
        case 2: return 2.0 - y * y * std::sin(w * t) + 0.1 * x * std::cos(2 * w * t);
        default: return 0.5 + x * std::cos(w * t) - y * std::sin(2 * w * t);  // s
        }
    }
};

// Writes the snapshots of g (u, v, p and, with scalar, s) at N times over
// one period.
std::string periodic_file(const Periodic& g, int N, double t0, bool scalar) {
    const auto nodes = recon_test::element_nodes();
    return recon_test::snapshot_file(t0, {true, true, false, true, scalar}, mesh::NEL_NODES, N,
                                     [&](int f, int r, int j) {
                                         const auto [x, y] = nodes[static_cast<size_t>(r - 1)];
                                         return g(f == 3 ? 2 : f == 4 ? 3 : f, x, y, (j - 1) * g.tau / N);
                                     });
}

double field_max(const Periodic& g) {
    double m = 0.0;
    for (const auto& p : recon_test::element_nodes())
        for (int f = 0; f < 3; ++f)
            for (int q = 0; q < 32; ++q) m = std::max(m, std::abs(g(f, p.x, p.y, q * g.tau / 32)));
    return m;
}

TEST(ExactReconstructionTest, PeriodicBaseFlowAtEveryDofAndStepInProcess) {
    const Periodic g{3.2};
    for (int N : {8, 7}) {
        SCOPED_TRACE("N = " + std::to_string(N));
        recon_test::start_in_process(6);
        e2e::CaseDir dir;
        dir.write("synth.dat", periodic_file(g, N, 1.5, false));
        const double scale = field_max(g);
        recon_test::run_in(dir, "reconload -f synth.dat -t 3.2 -p");
        ASSERT_TRUE(parameters::RECON_VEL_ACTIVE);
        ASSERT_EQ(parameters::TIME, 1.5);
        double worst = 0.0;
        for (int step = 1; step <= 360; ++step) {  // beyond one period
            testing::internal::CaptureStdout();
            ti_step::TIME_STEP_2D(1, true);
            testing::internal::GetCapturedStdout();
            const double t = parameters::TIME - 1.5;
            for (int f = 0; f < 3; ++f) {
                const char var = "uvp"[f];
                const auto& level = f == 0 ? ti_vect::U_G3 : f == 1 ? ti_vect::V_G3 : ti_vect::P_G;
                for (int i = 1; i <= extras_test::number(var); ++i) {
                    const auto p = extras_test::dof_position(var, i);
                    worst = std::max(worst, std::abs(level(i) - g(f, p.x, p.y, t)));
                }
            }
        }
        EXPECT_LT(worst, 1e-12 * scale);
        parameters::RECON_VEL_ACTIVE = false;
    }
}

TEST(ExactReconstructionTest, MonitorsOfTheProgramFollowThePeriodicFlow) {
    const Periodic g{3.2};
    recon_test::start_in_process(6);
    const auto nodes = recon_test::element_nodes();
    const double scale = field_max(g);
    e2e::CaseDir dir;
    dir.write("case.msh", recon_test::case_mesh());
    dir.write("tarno.cfg", "mesh_file case.msh\n" + recon_test::case_cfg(6));
    dir.write("synth.dat", periodic_file(g, 8, 1.5, false));
    const auto mid = nodes[static_cast<size_t>(mesh::NPEREL - 1)];  // an interior node of element 1
    const auto r = dir.run("monitor m1.dat 1.0 0.5\nmonitor m2.dat " + std::to_string(mid.x) + " " +
                           std::to_string(mid.y) + "\ninit\nreconload -f synth.dat -t 3.2 -p\nstep 400\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    const struct {
        const char* file;
        double x, y;
    } probes[] = {{"m1.dat", 1.0, 0.5}, {"m2.dat", mid.x, mid.y}};
    for (const auto& p : probes) {
        const auto rows = recon_test::monitor_rows(dir.read(p.file));
        ASSERT_EQ(rows.size(), 400u) << p.file;
        for (const auto& row : rows) {
            ASSERT_EQ(row.size(), 4u);
            const double t = row[0] - 1.5;
            for (int f = 0; f < 3; ++f)
                ASSERT_NEAR(row[1 + f], g(f, p.x, p.y, t), 1e-12 * scale) << p.file << " t' = " << t;
        }
        // t' and t' + tau agree: steps 20 and 340 (3.2 = 320 steps later).
        for (int f = 1; f <= 3; ++f) EXPECT_NEAR(rows[19][f], rows[339][f], 1e-12 * scale);
    }
}

TEST(ExactReconstructionTest, PolynomialSchemeFollowsACubicAlsoBeyondTheSpan) {
    auto cubic = [](int f, double x, double y, double t) {
        const double s = f == 0 ? 1.0 : -0.5;
        return s * ((1.0 + x * y) + (0.5 - y) * t + x * t * t - 0.25 * y * t * t * t);
    };
    recon_test::start_in_process(5);
    const auto nodes = recon_test::element_nodes();
    e2e::CaseDir dir;
    dir.write("cubic.dat", recon_test::snapshot_file(0.0, {true, true, false, true, false}, mesh::NEL_NODES, 5,
                                                     [&](int f, int r, int j) {
                                                         const auto [x, y] = nodes[static_cast<size_t>(r - 1)];
                                                         return cubic(f, x, y, 0.5 * (j - 1));
                                                     }));
    const std::string out = recon_test::run_in(dir, "reconload -f cubic.dat -i poly -t 2");
    EXPECT_NE(out.find("     #   Polynomial interpolation between times t = 0.0 and 2 time units (solution "
                       "unreliable for t > 2).\n"),
              std::string::npos)
        << out;
    const auto& R = reconvel_data::RECON;
    ASSERT_EQ(R.RECONVEL_TIMES.size(), 5);
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(R.RECONVEL_TIMES(k), 0.5 * (k - 1));
    EXPECT_EQ(R.U_RECONVEL.extent(1), mesh::NUMBER_U);
    EXPECT_FALSE(R.P_RECONVEL.is_allocated());
    double worst = 0.0, scale = 0.0;
    for (int step = 1; step <= 300; ++step) {  // to t' = 3
        testing::internal::CaptureStdout();
        ti_step::TIME_STEP_2D(1, true);
        testing::internal::GetCapturedStdout();
        const double t = parameters::TIME;
        for (int f = 0; f < 2; ++f) {
            const char var = "uv"[f];
            const auto& level = f == 0 ? ti_vect::U_G3 : ti_vect::V_G3;
            for (int i = 1; i <= extras_test::number(var); ++i) {
                const auto p = extras_test::dof_position(var, i);
                const double exact = cubic(f, p.x, p.y, t);
                worst = std::max(worst, std::abs(level(i) - exact));
                scale = std::max(scale, std::abs(exact));
            }
        }
    }
    EXPECT_LT(worst, 1e-10 * scale);
    parameters::RECON_VEL_ACTIVE = false;
}

TEST(ExactReconstructionTest, AkimaThroughTheProgramGivesThePublishedValues) {
    // Uniform fields with the samples 0, 0, 0, 1, 2, 3 one time unit apart.
    e2e::CaseDir dir;
    dir.write("case.msh", recon_test::case_mesh());
    dir.write("tarno.cfg", "mesh_file case.msh\n" + recon_test::case_cfg(4));
    recon_test::start_in_process(4);
    const double samples[6] = {0, 0, 0, 1, 2, 3};
    dir.write("corner.dat", recon_test::snapshot_file(0.0, {true, true, false, true, false}, mesh::NEL_NODES, 6,
                                                      [&](int f, int, int j) { return (f == 0 ? 1.0 : -2.0) * samples[j - 1]; }));
    const auto r = dir.run("monitor m.dat 0.3 0.3\ninit\nreconload -f corner.dat -i Akima -t 5\ndt 0.5\nstep 11\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("     #   Akima interpolation between times t = 0.0 and 5 time units (solution unreliable "
                         "for t > 5).\n"),
              std::string::npos);
    const auto rows = recon_test::monitor_rows(dir.read("m.dat"));
    ASSERT_EQ(rows.size(), 11u);
    const struct {
        int step;
        double value;
    } expected[] = {{3, 0.0}, {5, 0.375}, {11, 3.5}, {6, 1.0}};
    for (const auto& e : expected) {
        EXPECT_NEAR(rows[static_cast<size_t>(e.step - 1)][1], e.value, 1e-14) << e.step;
        EXPECT_NEAR(rows[static_cast<size_t>(e.step - 1)][2], -2.0 * e.value, 1e-14) << e.step;
    }
}

// ---- the load report and the scalar --------------------------------------------------

TEST(SnapshotLoadTest, ReportLinesOldNameAndRefusalBeforeInit) {
    recon_test::start_in_process(5);
    const Periodic g{3.2};
    e2e::CaseDir dir;
    dir.write("case.msh", recon_test::case_mesh());
    dir.write("tarno.cfg", "mesh_file case.msh\n" + recon_test::case_cfg(5));
    dir.write("synth.dat", periodic_file(g, 8, 1.5, false));
    const auto r = dir.run("fourierload -f synth.dat\ninit\nreconload -f synth.dat -t 3.2\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    const Lines report{"     #",
                       "     # RECONLOAD processing:",
                       "     #   Loading data from file \"synth.dat\".",
                       "     #",
                       "     #   The file contains snapshots taken from 8 fields of data.",
                       "     #   Old time t = 0.0; new time t = 1.5.",
                       "     #   File contains fields: u, v, p (not req'd)",
                       "     #   Fourier time series wavenumbers constructed based on a period of 3.2 time units.",
                       "     #",
                       "     #   Velocity field will now be reconstructed from stored flow field snapshots.",
                       " "};
    EXPECT_EQ(block_from(r.out, "     #", report.size()), report) << r.out;
    // The note's first empty line ends the prompt's line.
    const std::string note =
        "   Enter command: > \n    ***** NOTE: Command \"fourierload\" has been renamed \"reconload\". Please use "
        "this in future. *****\n\n";
    EXPECT_NE(r.out.find(note + "     Error! Solution not initialized: \"RECONLOAD\" command ignored.\n"),
              std::string::npos)
        << r.out;

    // The old name gives the note and then exactly the same report.
    const auto old = dir.run("init\nfourierload -f synth.dat -t 3.2\nexit\n");
    std::string joined;
    for (const auto& l : report) joined += l + "\n";
    EXPECT_NE(old.out.find(note + joined), std::string::npos) << old.out;
}

TEST(SnapshotLoadTest, ScalarRunReconstructsTheScalarWithTheSameBitsOnAnyTeam) {
    const std::string extra = "btag 1 s 1 0.0\ngvar_scalar_diff 0.1\n";
    recon_test::start_in_process(5, extra);
    const auto mid = recon_test::element_nodes()[static_cast<size_t>(mesh::NPEREL - 1)];
    const Periodic g{2.0};
    const double scale = field_max(g);
    std::string files[2];
    for (int k = 0; k < 2; ++k) {
        e2e::CaseDir dir;
        dir.write("case.msh", recon_test::case_mesh());
        dir.write("tarno.cfg", "mesh_file case.msh\n" + recon_test::case_cfg(5, extra));
        dir.write("synth.dat", periodic_file(g, 6, 0.0, true));
        const auto r = dir.run("monitor m.dat " + std::to_string(mid.x) + " " + std::to_string(mid.y) +
                                   "\ninit\nreconload -f synth.dat -t 2\nstep 30\nexit\n",
                               k == 0 ? 1 : 4);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("     #   File contains fields: u, v, p (not req'd), s\n"), std::string::npos);
        EXPECT_NE(r.out.find("     #   Velocity field will now be reconstructed from stored flow field snapshots.\n"
                             "     #   Scalar field will now be reconstructed from stored flow field snapshots.\n"),
                  std::string::npos);
        files[k] = dir.read("m.dat");
    }
    EXPECT_EQ(files[0], files[1]);
    // Columns t, u, v, p, s.
    const auto rows = recon_test::monitor_rows(files[0]);
    ASSERT_EQ(rows.size(), 30u);
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 5u);
        EXPECT_NEAR(row[1], g(0, mid.x, mid.y, row[0]), 1e-12 * scale);
        EXPECT_NEAR(row[2], g(1, mid.x, mid.y, row[0]), 1e-12 * scale);
        EXPECT_NEAR(row[4], g(3, mid.x, mid.y, row[0]), 1e-12 * scale);
    }
}

TEST(SnapshotLoadTest, ALaterLoadTakesOverOnlyOnceItHasSucceeded) {
    recon_test::start_in_process(4);
    const std::array<bool, 5> uvp{true, true, false, true, false};
    auto uniform = [](double value) { return [value](int, int, int) { return value; }; };
    e2e::CaseDir dir;
    dir.write("a.dat", recon_test::snapshot_file(1.0, uvp, mesh::NEL_NODES, 1, uniform(1.0)));
    const std::string b = recon_test::snapshot_file(7.0, uvp, mesh::NEL_NODES, 3, uniform(2.0));
    dir.write("b.dat", b);
    dir.write("cut.dat", b.substr(0, b.size() - 1));
    auto step_and_expect = [](double u, double time) {
        testing::internal::CaptureStdout();
        ti_step::TIME_STEP_2D(1, true);
        testing::internal::GetCapturedStdout();
        EXPECT_NEAR(parameters::TIME, time, 1e-12);
        for (int i = 1; i <= mesh::NUMBER_U; ++i) ASSERT_NEAR(ti_vect::U_G3(i), u, 1e-14) << i;
    };
    recon_test::run_in(dir, "reconload -f a.dat");
    step_and_expect(1.0, 1.01);
    // Refused: the first reconstruction goes on as it was.
    for (const char* line : {"reconload -f cut.dat -i poly", "reconload -f b.dat -i akima -t 0.1 -f missing.dat"}) {
        EXPECT_NE(recon_test::run_in(dir, line).find("Error!"), std::string::npos) << line;
        EXPECT_EQ(reconvel_data::RECON.RECON_METHOD, 0);
        EXPECT_EQ(reconvel_data::RECON.RECON_T0, 1.0);
    }
    step_and_expect(1.0, 1.02);
    recon_test::run_in(dir, "reconload -f b.dat -i poly");
    EXPECT_EQ(reconvel_data::RECON.RECON_METHOD, 1);
    EXPECT_FALSE(reconvel_data::RECON.U_F_MODES.is_allocated());
    step_and_expect(2.0, 7.01);
    parameters::RECON_VEL_ACTIVE = false;
}

// ---- refusals ------------------------------------------------------------------------

TEST(SnapshotLoadTest, RefusedFilesAndOrdersChangeNothing) {
    recon_test::start_in_process(4);
    const int nodes4 = mesh::NEL_NODES;
    e2e::CaseDir dir;
    dir.write("case.msh", recon_test::case_mesh());
    dir.write("tarno.cfg", "mesh_file case.msh\n" + recon_test::case_cfg(5));
    auto constant = [](int, int, int) { return 1.0; };
    const std::array<bool, 5> uvp{true, true, false, true, false};
    recon_test::start_in_process(5);
    const int nodes5 = mesh::NEL_NODES;
    dir.write("order4.dat", recon_test::snapshot_file(2.0, uvp, nodes4, 3, constant));
    const std::string good = recon_test::snapshot_file(2.0, uvp, nodes5, 3, constant);
    dir.write("short.dat", good.substr(0, good.size() - 8));
    dir.write("two.dat", recon_test::snapshot_file(2.0, uvp, nodes5, 2, constant));
    dir.write("none.dat", recon_test::snapshot_file(2.0, uvp, nodes5, 0, constant));
    dir.write("good.dat", good);
    const auto r = dir.run("init\nstep 3\nreconload -f order4.dat\nreconload -f missing.dat\nreconload -f short.dat\n"
                           "reconload -f none.dat\nreconload -f two.dat -i akima\nreconstore -n 2 -f s.dat\n"
                           "reconload -f good.dat\nstep 1\nreconstore\nreconload -f good.dat -i a\n"
                           "reconstore -f t.dat\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(block_from(r.out, "     *****", 5),
              (Lines{"     *****", "     ***** ERROR!  Mismatch between number of nodes in stored flow field snapshots",
                     "     *****         file and the present simulation. Ensure that the mesh and element",
                     "     *****         polynomial order are consistent with that used to create the file.",
                     "     *****"}));
    EXPECT_EQ(block_from(r.out, "     #   Error! Error opening file missing.dat. \"RECONLOAD\" routine terminating.", 2),
              (Lines{"     #   Error! Error opening file missing.dat. \"RECONLOAD\" routine terminating.", "     #"}));
    for (const char* what : {"File short.dat is 7", "File none.dat holds no snapshots", "Akima interpolation needs at least 3",
                             "A series of 2 snapshots is being stored (1 taken)",
                             "The base flow is being reconstructed from stored snapshots"})
        EXPECT_NE(r.out.find("     #   Error! " + std::string(what)), std::string::npos) << what;
    // Only the load after the series took effect; the refusals moved neither
    // the time (the series began at 0.03, the load found 0.04) nor a switch.
    size_t count = 0;
    for (size_t at = 0; (at = r.out.find("will now be reconstructed", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 1u);
    const std::string s = dir.read("s.dat");
    ASSERT_GE(s.size(), 8u);
    EXPECT_NEAR(f64_at(s, 0), 0.03, 1e-12);
    EXPECT_NE(r.out.find("     #   Old time t = 0.04; new time t = 2.\n"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("t.dat"));

    // A malformed number after an option stops the piped program.
    for (const char* line : {"reconload -f good.dat -t abc", "reconstore -n 2x"}) {
        const auto bad = dir.run(std::string("init\n") + line + "\nexit\n");
        EXPECT_EQ(bad.status, 1) << line;
        EXPECT_EQ(bad.out.find("# RECON"), std::string::npos) << line;
    }
}

// A NaN and an infinity in turn in every value of a snapshot file (its time
// and every snapshot of u, v and p, loaded with -p) are refused with an
// "Error!" line, and the reconstruction in force and the time stay as they
// were; a block the run does not keep (p without -p) is not taken, so it
// does not matter what it holds.
TEST(SnapshotLoadTest, EveryValueThatIsNotFiniteIsRefused) {
    recon_test::start_in_process(3);
    const std::array<bool, 5> uvp{true, true, false, true, false};
    const std::string good =
        recon_test::snapshot_file(2.0, uvp, mesh::NEL_NODES, 2, [](int f, int r, int j) { return f + r * 0.01 + j; });
    e2e::CaseDir dir;
    dir.write("good.dat", good);
    ASSERT_EQ(recon_test::run_in(dir, "reconload -f good.dat -p").find("Error"), std::string::npos);
    parameters::TIME = 2.5;
    const double bad[2] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    std::vector<size_t> values = {0};
    for (size_t at = 36; at < good.size(); at += 8) values.push_back(at);
    ASSERT_EQ(values.size(), 1 + 3 * 2 * static_cast<size_t>(mesh::NEL_NODES));
    std::vector<std::string> faults;
    for (size_t at : values)
        for (double v : bad) {
            std::string b = good;
            std::memcpy(b.data() + at, &v, 8);
            dir.write("bad.dat", b);
            const std::string out = recon_test::run_in(dir, "reconload -f bad.dat -p -t 2");
            if (out.find("     #   Error! ") == std::string::npos) faults.push_back("byte " + std::to_string(at) + ": taken");
            if (parameters::TIME != 2.5 || reconvel_data::RECON.RECON_T0 != 2.0 || !reconvel_data::RECON.ISRECON_P ||
                reconvel_data::RECON.RECONVEL_OMEGAS(2) != 6.283185307179586)
                faults.push_back("byte " + std::to_string(at) + ": the reconstruction changed");
            if (faults.size() >= 10) break;
        }
    EXPECT_TRUE(faults.empty()) << testing::PrintToString(faults);
    // Without -p the pressure block is read but not kept.
    std::string b = good;
    const double nan = bad[0];
    std::memcpy(b.data() + good.size() - 8, &nan, 8);
    dir.write("bad.dat", b);
    EXPECT_EQ(recon_test::run_in(dir, "reconload -f bad.dat").find("Error"), std::string::npos);
    EXPECT_FALSE(reconvel_data::RECON.ISRECON_P);
    parameters::RECON_VEL_ACTIVE = false;
}

} // namespace
