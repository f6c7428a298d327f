// Starts of the 2D steps about a reconstructed periodic base flow: whatever
// the base levels held before (the flow before RECONLOAD, another time,
// step, frame or direction, a frozen base), the first steps' base estimate
// is the extrapolation of the reconstructed flow itself; and through the
// program, a stability analysis cut short and resumed by a later run after
// its RECONLOAD gives the multiplier of an uninterrupted one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "reconvel/recon_support.hpp"
#include "step2d_extras/extras_support.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_hooks.hpp"
#include "timeint/ti_vect.hpp"

namespace {

constexpr double PI = 3.141592653589793;

// ---- the first steps of a start, in-process ----------------------------------------------

// A base flow of period 0.4 (40 steps of 0.01) whose first snapshot is at
// t = 1.5; f = 0 for u, 1 for v.  Eight snapshots hold its harmonics
// exactly.
constexpr double TAU = 0.4, T0 = 1.5;
double periodic(int f, double x, double y, double t) {
    const double w = 2.0 * PI / TAU * (t - T0);
    return f == 0 ? 1.0 + x * y + 0.5 * y * std::cos(w) + 0.25 * x * std::sin(2.0 * w)
                  : x - y + 0.3 * x * y * std::sin(w) - 0.2 * std::cos(3.0 * w);
}

// The base estimates handed to the perturbation step, with the time of
// their step.
struct Estimate {
    double time;
    std::vector<double> u, v;
};
std::vector<Estimate> estimates;
void record_estimate(int, double, bool, core::View1<const double> U, core::View1<const double> V,
                     core::View1<const double>, core::View1<const double>, int, int) {
    Estimate e{parameters::TIME, {}, {}};
    for (int k = 1; k <= mesh::NUMBER_U; ++k) e.u.push_back(U(k));
    for (int k = 1; k <= mesh::NUMBER_V; ++k) e.v.push_back(V(k));
    estimates.push_back(std::move(e));
}

// Every reconstruction the steps ask for, counted.
int reconstructions = 0;
bool counted_reconstruction(char VAR, double TIME, core::View1<double> FIELD) {
    ++reconstructions;
    return reconvel::reconstruct_stored_field(VAR, TIME, FIELD);
}

std::string steps(int n, bool forward = true) {
    testing::internal::CaptureStdout();
    ti_step::TIME_STEP_2D(n, forward);
    return testing::internal::GetCapturedStdout();
}

// The largest difference, relative to the flow's size, between the recorded
// estimate of a step at time t and the third-order extrapolation of the
// periodic flow from the three levels one, two and three steps DT behind t
// (ahead of it going backward); the Dirichlet block takes the newest of
// them as it is.
double estimate_error(const Estimate& e, bool forward) {
    const double s = forward ? parameters::DT : -parameters::DT;
    double worst = 0.0;
    for (int f = 0; f < 2; ++f) {
        const char var = "uv"[f];
        const std::vector<double>& est = f == 0 ? e.u : e.v;
        const int nmh = f == 0 ? mesh::NMH_U : mesh::NMH_V, nbndry = f == 0 ? mesh::NBNDRY_U : mesh::NBNDRY_V;
        for (int k = 1; k <= extras_test::number(var); ++k) {
            const auto p = extras_test::dof_position(var, k);
            const double g1 = periodic(f, p.x, p.y, e.time - s), g2 = periodic(f, p.x, p.y, e.time - 2.0 * s),
                         g3 = periodic(f, p.x, p.y, e.time - 3.0 * s);
            const double want = k > nmh && k <= nbndry ? g1 : (3.0 * g1 - 3.0 * g2) + g3;
            worst = std::max(worst, std::fabs(est[static_cast<size_t>(k - 1)] - want) / 3.0);
        }
    }
    return worst;
}

class ReconStartTest : public testing::Test {
protected:
    void SetUp() override {
        using namespace parameters;
        recon_test::start_in_process(5);
        const auto nodes = recon_test::element_nodes();
        const int N = 8;
        dir_.write("periodic.dat", recon_test::snapshot_file(T0, {true, true, false, false, false}, mesh::NEL_NODES,
                                                             N, [&](int f, int r, int j) {
                                                                 const auto [x, y] = nodes[static_cast<size_t>(r - 1)];
                                                                 return periodic(f, x, y, T0 + (j - 1) * TAU / N);
                                                             }));
        // One perturbation field, whose step only records the base estimate.
        PERT_ACTIVE = true;
        NPERT = 1;
        ISFLOQFIELDFINISHED.deallocate();
        ISFLOQFIELDFINISHED.allocate(1);
        ISFLOQFIELDFINISHED.fill(false);
        FLOQ_MODES.deallocate();
        FLOQ_MODES.allocate(1);
        FLOQ_MODES(1) = 1.0;
        ti_step::perturbation_step = record_estimate;
        ti_step::reconstruct_field = counted_reconstruction;
    }
    void TearDown() override {
        using namespace parameters;
        ti_step::perturbation_step = nullptr;
        ti_step::reconstruct_field = reconvel::reconstruct_stored_field;
        RECON_VEL_ACTIVE = RECON_SCALAR_ACTIVE = false;
        reconvel_data::RECON = {};
        FREEZE_BASE = false;
        PERT_ACTIVE = false;
        NPERT = 0;
        DT = 0.01;
    }
    e2e::CaseDir dir_;
};

TEST_F(ReconStartTest, FirstStepsOfEveryStartExtrapolateTheReconstructedFlow) {
    using namespace parameters;
    // The levels hold INIT's flow (zero inside) at t = 0 when RECONLOAD moves
    // the time to 1.5.
    const struct {
        const char* what;
        std::function<void(const e2e::CaseDir&)> before;
        bool forward;
    } starts[] = {
        {"after RECONLOAD", [](const e2e::CaseDir& d) { recon_test::run_in(d, "reconload -f periodic.dat -t 0.4"); },
         true},
        {"after T", [](const e2e::CaseDir& d) { recon_test::run_in(d, "t 1.83"); }, true},
        {"after DT", [](const e2e::CaseDir& d) { recon_test::run_in(d, "dt 0.005"); }, true},
        {"after frozen steps",
         [](const e2e::CaseDir&) {
             FREEZE_BASE = true;
             steps(2);
             FREEZE_BASE = false;
         },
         true},
        {"after CHREF", [](const e2e::CaseDir& d) { recon_test::run_in(d, "chref 0.1 0.05"); }, true},
        {"backward", [](const e2e::CaseDir&) {}, false},
        {"forward again", [](const e2e::CaseDir&) {}, true},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.what);
        start.before(dir_);
        ASSERT_TRUE(RECON_VEL_ACTIVE);
        estimates.clear();
        steps(3, start.forward);
        ASSERT_EQ(estimates.size(), 3u);
        for (const Estimate& e : estimates) EXPECT_LT(estimate_error(e, start.forward), 1e-12) << "t = " << e.time;
    }

    // A call that goes on where the last one stopped reconstructs only the
    // new levels (u, v, w and p of each step).
    reconstructions = 0;
    estimates.clear();
    steps(4);
    EXPECT_EQ(reconstructions, 4 * 4);
    for (const Estimate& e : estimates) EXPECT_LT(estimate_error(e, true), 1e-12) << "t = " << e.time;
}

// ---- an analysis resumed by a later run ------------------------------------------------------

// The base flow of period 1 (100 steps of 0.01) in the channel [0, 2] x
// [0, 1], periodic in x with walls at y = 0 and 1: an oscillating
// Poiseuille profile and a row of cells that grow and fade, divergence free
// and zero on the walls.
double channel_u(double x, double y, double t) {
    return (1.0 + 0.5 * std::cos(2.0 * PI * t)) * 4.0 * y * (1.0 - y) +
           0.3 * std::sin(2.0 * PI * t) * PI * std::sin(2.0 * PI * y) * std::cos(PI * x);
}
double channel_v(double x, double y, double t) {
    const double s = std::sin(PI * y);
    return 0.3 * std::sin(2.0 * PI * t) * PI * s * s * std::sin(PI * x);
}

void write_channel_case(const e2e::CaseDir& dir, int n) {
    // The snapshot file from the element nodes of the same mesh started
    // in-process.
    recon_test::start_in_process(n);
    const auto nodes = recon_test::element_nodes();
    const int N = 8;
    dir.write("base.dat", recon_test::snapshot_file(0.0, {true, true, false, false, false}, mesh::NEL_NODES, N,
                                                    [&](int f, int r, int j) {
                                                        const auto [x, y] = nodes[static_cast<size_t>(r - 1)];
                                                        const double t = (j - 1) / static_cast<double>(N);
                                                        return f == 0 ? channel_u(x, y, t) : channel_v(x, y, t);
                                                    }));
    dir.write("channel.msh", extras_test::rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, 1, 2, 3, 4));
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n " + std::to_string(n) +
                               "\ngvar_rkv 20\ngvar_dt 0.01\n"
                               "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                               "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n");
}

// The modulus of value 1 of an eigenvalue file.
double first_modulus(const std::string& file) {
    const auto line = file.find('\n');
    if (line == std::string::npos || file.size() < line + 101) return -1.0;
    return std::stod(file.substr(line + 1 + 75, 25));
}

TEST(ReconStabilityProgram, ResumedAnalysisGivesTheUninterruptedMultiplier) {
    e2e::CaseDir dir;
    write_channel_case(dir, 7);
    // INIT leaves the flow at rest; RECONLOAD replaces it by the periodic one.
    const std::string start = "pert 1.0\ninit\nreconload -f base.dat -t 1.0\n";
    const std::string lsa = " -nev 1 -ncv 6 -Nsteps 100 -tol -10\n";
    const auto whole = dir.run(start + "lsa -prefix whole_" + lsa);
    ASSERT_EQ(whole.status, 0) << whole.out;
    // Three Arnoldi steps by hand, the rest by LSA in a later run.
    const auto first = dir.run(start + "loop 3\narnoldi 1 6 cut_ -10\nstep 100\nendl\nexit\n");
    ASSERT_EQ(first.status, 0) << first.out;
    const auto second = dir.run(start + "lsa -prefix cut_" + lsa);
    ASSERT_EQ(second.status, 0) << second.out;
    // A run whose steps have been about the periodic flow for a period
    // before its analysis starts, from another vector.
    const auto settled = dir.run(start + "step 100\nlsa -prefix settled_" + lsa);
    ASSERT_EQ(settled.status, 0) << settled.out;

    const double w = first_modulus(dir.read("whole_field01_eigenvalues.dat"));
    const double c = first_modulus(dir.read("cut_field01_eigenvalues.dat"));
    const double s = first_modulus(dir.read("settled_field01_eigenvalues.dat"));
    ASSERT_GT(w, 0.1);
    EXPECT_NEAR(c, w, 1e-6 * w);
    EXPECT_NEAR(s, w, 1e-6 * w);
}

} // namespace
