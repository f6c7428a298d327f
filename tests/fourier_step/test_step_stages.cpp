// The step loop and the per-mode stages of spectral-element/Fourier runs
// in-process: a flow under the frame's acceleration alone, the frame
// acceleration of the mean mode, the weighted phase times, the symmetry
// correction, thread-count independence, the divergence trigger and the
// curl term of the pressure condition on the elements the condition reads.
#include <omp.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "operators/spatial_derivs.hpp"
#include "timeint/se_fourier_advect.hpp"
#include "fourier_step/fourier_step_support.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_pressure_modes.hpp"
#include "timeint/ti_step.hpp"
#include "timeint/ti_step_driver.hpp"
#include "timeint/ti_step_forces.hpp"

namespace {

using namespace fstep_test;
using step2d_test::rect_mesh;

// A periodic box with walls at y = 0 and 1 and a spanwise-varying start.
std::string box_cfg(const std::string& extra = "") {
    return "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.005\n"
           "btag 1 vel 1 0.0 0.0 0.0\nbtag 2 vel 1 0.0 0.0 0.0\n"
           "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
           "gvar_init_field 'y*(1-y)*(1+0.3*cos(z))' '0.1*sin(3*x)*y*(1-y)*sin(z)' '0.2*sin(2*z)*y' 0.0\n" +
           extra;
}
std::string box_mesh() { return rect_mesh(2, 2, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}); }
// The same box with its middle vertex moved off the grid: four elements
// whose mappings mix x and y (both metric terms of every derivative).
std::string skewed_box_mesh() {
    std::string m = box_mesh();
    const std::string middle = "\n1 0.5 5\n";
    m.replace(m.find(middle), middle.size(), "\n1.2 0.6 5\n");
    return m;
}

// A copy of a modal level, indexed like it.
struct Snapshot {
    std::vector<cplx> v;
    long rows = 0;
    explicit Snapshot(const ModalArray& a) : v(a.data(), a.data() + a.size()), rows(a.extent(1)) {}
    const cplx& operator()(int r, int k) const { return v[static_cast<size_t>((k - 1) * rows + r - 1)]; }
};

bool same_bits(const ModalArray& a, const Snapshot& b) {
    return static_cast<size_t>(a.size()) == b.v.size() &&
           std::memcmp(a.data(), b.v.data(), sizeof(cplx) * b.v.size()) == 0;
}
bool same_bits(const Snapshot& a, const Snapshot& b) {
    return a.v.size() == b.v.size() && std::memcmp(a.v.data(), b.v.data(), sizeof(cplx) * a.v.size()) == 0;
}

TEST(FourierStepLoop, ACountBelowOneChangesAndPrintsNothing) {
    FourierCase c(box_mesh(), box_cfg(), "fourier -k 3");
    c.init();
    const Snapshot u3(se_fourier_data::UF_G3), u2(se_fourier_data::UF_G2);
    for (int n : {0, -4}) {
        EXPECT_EQ(c.step(n), "");
        EXPECT_EQ(parameters::TIME, 0.0);
        EXPECT_TRUE(same_bits(se_fourier_data::UF_G3, u3));
        EXPECT_TRUE(same_bits(se_fourier_data::UF_G2, u2));
    }
}

// Without diffusion, pressure and advection the fluid feels only the frame's
// acceleration: in a frame moving at a t + b, with a = (2, 0.5, -1), every
// node's velocity goes as u0 - a t.  Started on that flow (INIT fills its
// history levels at t, t - dt and t - 2 dt), the steps of every order follow
// it exactly, since the scheme integrates a motion linear in time without
// error: the mean mode's real parts move by -a t, every other mode stays as
// it started.  (The Dirichlet rows keep their values: no viscous substep
// imposes them.)
class FrameAccelerationAlone : public testing::TestWithParam<int> {};

TEST_P(FrameAccelerationAlone, EveryOrderFollowsTheExactUniformAcceleration) {
    const int J = GetParam();
    FourierCase c(box_mesh(),
                  box_cfg("gvar_movref '2*t+1' '0.5*t-3' '-t'\n"
                          "gvar_init_field 'y*(1-y)*(1+0.3*cos(z))-2*t' '0.1*sin(3*x)*y*(1-y)*sin(z)-0.5*t' "
                          "'0.2*sin(2*z)*y+t' 0.0\n"),
                  "fourier -k 3");
    parameters::ORDER_VELOCITY = J;
    parameters::ORDER_PRESSURE = J - 1;
    c.init();
    using namespace se_fourier_data;
    parameters::DO_DIFFUSION = parameters::DO_PRESSURE = parameters::DO_ADVECTION = false;
    const Snapshot u0(UF_G3), v0(VF_G3), w0(WF_G3);
    const double t0 = parameters::TIME;
    c.step(6);
    const double t = parameters::TIME - t0;
    ASSERT_NEAR(t, 6 * parameters::DT, 1e-12);
    const struct {
        const ModalArray& now;
        const Snapshot& start;
        double accel;
        int number, nmh, nbndry;
    } parts[] = {{UF_G3, u0, 2.0, mesh::NUMBER_U, mesh::NMH_U, mesh::NBNDRY_U},
                 {VF_G3, v0, 0.5, mesh::NUMBER_V, mesh::NMH_V, mesh::NBNDRY_V},
                 {WF_G3, w0, -1.0, mesh::NUMBER_W, mesh::NMH_W, mesh::NBNDRY_W}};
    for (const auto& part : parts)
        for (int k = 1; k <= 3; ++k)
            for (int r = 1; r <= part.number; ++r) {
                if (r > part.nmh && r <= part.nbndry) continue;
                const cplx exact = part.start(r, k) - (k == 1 ? cplx(part.accel * t, 0.0) : cplx(0.0, 0.0));
                EXPECT_NEAR(part.now(r, k).real(), exact.real(), 1e-12) << "a " << part.accel << " mode " << k << " row " << r;
                EXPECT_NEAR(part.now(r, k).imag(), exact.imag(), 1e-12) << "a " << part.accel << " mode " << k << " row " << r;
            }
}

INSTANTIATE_TEST_SUITE_P(Orders, FrameAccelerationAlone, testing::Values(1, 2, 3));

TEST(FrameAcceleration, LinearFrameVelocityGivesItsSlopeAtEveryOrderInAllThreeComponents) {
    FourierCase c(box_mesh(), box_cfg("gvar_movref '2*t+1' '0.5*t-3' '-t'\n"), "fourier -k 3");
    parameters::TIME = 0.7;
    for (int J = 1; J <= 3; ++J) {
        parameters::ORDER_VELOCITY = J;
        double dudt[3] = {9.0, 9.0, 9.0};
        ti_step::CALCULATE_MOVREF_DUDT(dudt, true);
        EXPECT_NEAR(dudt[0], 2.0, 1e-11) << J;
        EXPECT_NEAR(dudt[1], 0.5, 1e-11) << J;
        EXPECT_NEAR(dudt[2], -1.0, 1e-11) << J;
    }
    parameters::TIME = 0.0;
}

// ---- phase times -----------------------------------------------------------------------------

// Every reading of the clock is one second after the last on its thread:
// each phase of each mode takes exactly one second.
double counting_clock() {
    thread_local double seconds = 0.0;
    return seconds += 1.0;
}

class PhaseTimes : public testing::TestWithParam<int> {};

TEST_P(PhaseTimes, GrowByThePerThreadAverageOfThePhases) {
    const int threads = GetParam();
    FourierCase c(box_mesh(), box_cfg(), "fourier -k 3");
    c.init();
    parameters::DO_ADVECTION = false;
    parameters::NUM_THREADS = threads;
    const bool follow = core::FOLLOW_MACHINE_LOAD;
    core::FOLLOW_MACHINE_LOAD = false;
    ti_step::MODE_CLOCK = counting_clock;
    parameters::TIME_ADVECTION = parameters::TIME_PRESSURE = parameters::TIME_DIFFUSION = 0.0;
    const ti_step::FourierStepTerms terms{nullptr, nullptr, nullptr, nullptr, {0.0, 0.0, 0.0}};
    ti_step::SEF_MODE_SOLVES(terms);
    ti_step::MODE_CLOCK = omp_get_wtime;
    core::FOLLOW_MACHINE_LOAD = follow;
    // Three modes of one second per phase, each mode's phase one task on
    // any team.
    const double expected = 3.0 / threads;
    EXPECT_DOUBLE_EQ(parameters::TIME_ADVECTION, expected);
    EXPECT_DOUBLE_EQ(parameters::TIME_PRESSURE, expected);
    EXPECT_DOUBLE_EQ(parameters::TIME_DIFFUSION, expected);
}

INSTANTIATE_TEST_SUITE_P(Threads, PhaseTimes, testing::Values(1, 4));

// ---- symmetry ------------------------------------------------------------------------------

TEST(SymmetrySide, MeanModeLosesItsImaginaryPartsAndTheNormalVelocity) {
    // y = 0 is a plane of symmetry.
    FourierCase c(box_mesh(), "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.005\n"
                              "btag 1 vel 5\nbtag 2 vel 1 0.0 0.0 0.0\n"
                              "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
                              "gvar_init_field '(1-y*y)*(1+0.3*cos(z))' '0.1*sin(3*x)*(1-y)*sin(z)' '0.2*sin(2*z)' 0.0\n",
                  "fourier -k 3");
    c.init();
    ASSERT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
    using namespace se_fourier_data;
    // Imaginary parts in the mean mode of every level, which the symmetry
    // stage has to remove.
    for (ModalArray* a : {&UF_G3, &UF_G2, &UF_G1, &VF_G3, &VF_G2, &VF_G1, &WF_G3, &WF_G2, &WF_G1})
        for (int r = 1; r <= static_cast<int>(a->extent(1)); ++r) (*a)(r, 1) += cplx(0.0, 0.01);
    c.step(3);
    double imag_w = 0.0;
    for (int r = 1; r <= mesh::NUMBER_U; ++r) EXPECT_EQ(UF_G3(r, 1).imag(), 0.0);
    for (int r = 1; r <= mesh::NUMBER_V; ++r) EXPECT_EQ(VF_G3(r, 1).imag(), 0.0);
    for (int r = 1; r <= mesh::NUMBER_W; ++r) imag_w = std::max(imag_w, std::abs(WF_G3(r, 1).imag()));
    EXPECT_GT(imag_w, 1e-3);   // w is not corrected
    // No normal velocity on the symmetry side y = 0, in any mode.
    for (int r = 1; r <= mesh::NUMBER_V; ++r)
        if (std::abs(mesh::GLOBAL_Y(mesh::INDX_V_TO_X(r))) < 1e-12) {
            for (int k = 1; k <= 3; ++k) EXPECT_LE(std::abs(VF_G3(r, k)), 1e-12) << r << " " << k;
        }
}

// ---- threads ---------------------------------------------------------------------------------

// Every region of the step split however small its work (each thread a
// share of every loop), on teams that do and do not divide the five modes;
// with a scalar, whose stages run beside the velocity's, and with wall
// velocities that change in time, sampled on the planes every step.
// The tensor-product derivatives on a skewed box take the kernels that
// carry several modes (and the real and imaginary parts) per element pass.
// With a plane of symmetry the teams of three and four, which solve the
// last mode's velocity components as tasks of their own, correct its sides
// after the last of them.
enum class ThreadCase { plain, scalar, moving_wall, tensor_kernels, symmetry };

class FourierThreads : public testing::TestWithParam<ThreadCase> {};

TEST_P(FourierThreads, OneToFourThreadsGiveTheSameBits) {
    const bool scalar = GetParam() == ThreadCase::scalar;
    std::string cfg = box_cfg(scalar ? "gvar_scalar_diff 0.1\nbtag 1 s 1 '0.5*cos(z)'\nbtag 2 s 1 0.0\n"
                                       "btag 3 s 4\nbtag 4 s 4\n"
                                     : "");
    if (GetParam() == ThreadCase::moving_wall) {
        const std::string wall = "btag 2 vel 1 0.0 0.0 0.0";
        cfg.replace(cfg.find(wall), wall.size(), "btag 2 vel 1 '0.2*sin(20*t)*(1+cos(z))' 0.0 '0.1*t*sin(2*z)'");
    }
    if (GetParam() == ThreadCase::symmetry) {
        // y = 0 a plane of symmetry: held rows in the v solves and the
        // correction after the last mode's solves.
        const std::string wall = "btag 1 vel 1 0.0 0.0 0.0";
        cfg.replace(cfg.find(wall), wall.size(), "btag 1 vel 5");
    }
    const std::vector<int> teams = {1, 2, 3, 4};
    std::vector<Snapshot> results;
    const long min_work = core::MIN_WORK_PER_THREAD;
    const bool follow = core::FOLLOW_MACHINE_LOAD;
    size_t levels = 0;
    for (int threads : teams) {
        const bool tensor = GetParam() == ThreadCase::tensor_kernels;
        FourierCase c(tensor ? skewed_box_mesh() : box_mesh(), cfg, "fourier -k 5");
        c.init();
        ASSERT_EQ(parameters::SCALAR_ACTIVE, scalar);
        if (GetParam() == ThreadCase::moving_wall) { ASSERT_GT(parameters::NUM_TRANSIENT_DIRICHLET_U, 0); }
        parameters::DERIV_METHOD = tensor ? 3 : 1;
        if (tensor) { ASSERT_TRUE(se_fourier::SEF_PREPARE_LANE_KERNELS()); }
        parameters::NUM_THREADS = threads;
        core::FOLLOW_MACHINE_LOAD = false;
        core::MIN_WORK_PER_THREAD = 1;
        c.step(20);
        EXPECT_NEAR(parameters::TIME, 20 * 0.005, 1e-12);
        core::MIN_WORK_PER_THREAD = min_work;
        core::FOLLOW_MACHINE_LOAD = follow;
        using namespace se_fourier_data;
        std::vector<const ModalArray*> kept = {&UF_G3, &VF_G3, &WF_G3, &UF_G2, &PF_G};
        if (scalar) kept.push_back(&SF_G3);
        levels = kept.size();
        for (const ModalArray* a : kept) results.emplace_back(*a);
    }
    for (size_t t = 1; t < teams.size(); ++t)
        for (size_t i = 0; i < levels; ++i)
            EXPECT_TRUE(same_bits(results[i], results[levels * t + i])) << teams[t] << " threads, level " << i;
}

std::string thread_case_name(const testing::TestParamInfo<ThreadCase>& info) {
    switch (info.param) {
    case ThreadCase::plain: return "plain";
    case ThreadCase::scalar: return "scalar";
    case ThreadCase::moving_wall: return "moving_wall";
    case ThreadCase::tensor_kernels: return "tensor_kernels";
    case ThreadCase::symmetry: return "symmetry";
    }
    return "unknown";
}

INSTANTIATE_TEST_SUITE_P(Cases, FourierThreads,
                         testing::Values(ThreadCase::plain, ThreadCase::scalar, ThreadCase::moving_wall,
                                         ThreadCase::tensor_kernels, ThreadCase::symmetry),
                         thread_case_name);

// The mode solves judge every mode's new velocity, on one thread and on a
// team that solves the last mode's components as tasks of their own: a
// value that is not a number in the advection term of one mode alone
// (the first or the last) is found, and none is reported without one.
TEST(FourierDivergence, EveryModesNewVelocityIsJudgedOnAnyTeam) {
    for (int threads : {1, 4}) {
        for (int poisoned : {0, 1, 3}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, mode " << poisoned);
            FourierCase c(box_mesh(), box_cfg(), "fourier -k 3");
            c.init();
            const int M = parameters::NPLANES / 2 + 1;
            ASSERT_EQ(M, 3);
            parameters::NUM_THREADS = threads;
            const bool follow = core::FOLLOW_MACHINE_LOAD;
            const long min_work = core::MIN_WORK_PER_THREAD;
            core::FOLLOW_MACHINE_LOAD = false;
            core::MIN_WORK_PER_THREAD = 1;
            ModalArray fu, fv, fw;
            fu.allocate(mesh::NUMBER_U, M);
            fv.allocate(mesh::NUMBER_V, M);
            fw.allocate(mesh::NUMBER_W, M);
            fu.fill(cplx(0.0, 0.0));
            fv.fill(cplx(0.0, 0.0));
            fw.fill(cplx(0.0, 0.0));
            if (poisoned > 0) fu(mesh::NUMBER_U, poisoned) = cplx(std::numeric_limits<double>::quiet_NaN(), 0.0);
            const ti_step::FourierStepTerms terms{&fu, &fv, &fw, nullptr, {0.0, 0.0, 0.0}};
            const ti_step::NewestLevel got = ti_step::SEF_MODE_SOLVES(terms);
            core::MIN_WORK_PER_THREAD = min_work;
            core::FOLLOW_MACHINE_LOAD = follow;
            EXPECT_EQ(got.broken, poisoned > 0);
            if (poisoned == 0) { EXPECT_GT(got.largest_velocity, 0.0); }
        }
    }
}

// ---- element derivatives of several vectors ------------------------------------------------------

// Each lane of the four-vector kernels is the derivative of its own vector
// as gradient_real forms it, to the bit: on elements aligned with the axes
// (a vanishing metric term left out) and on skewed ones (both terms).
TEST(FourierLaneKernels, EveryLaneHasTheBitsOfItsOwnGradient) {
    for (const bool skewed : {false, true}) {
        FourierCase c(skewed ? skewed_box_mesh() : box_mesh(), box_cfg(), "fourier -k 3");
        c.init();
        parameters::DERIV_METHOD = 3;
        ASSERT_TRUE(se_fourier::SEF_PREPARE_LANE_KERNELS());
        const int n = mesh::NPEREL;
        std::mt19937 gen(7);
        std::uniform_real_distribution<double> value(-2.0, 2.0);
        std::vector<double> a(4 * n), dx(4 * n), dy(4 * n), one(n), ox(n), oy(n);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            for (double& x : a) x = value(gen);
            se_fourier::SEF_ELEMENT_GRADIENTS_4(e, reinterpret_cast<const double(*)[4]>(a.data()),
                                               reinterpret_cast<double(*)[4]>(dx.data()),
                                               reinterpret_cast<double(*)[4]>(dy.data()));
            for (int l = 0; l < 4; ++l) {
                for (int j = 0; j < n; ++j) one[j] = a[4 * j + l];
                spatial_derivs::gradient_real(e, one, ox, oy);
                for (int j = 0; j < n; ++j) {
                    EXPECT_EQ(std::memcmp(&dx[4 * j + l], &ox[j], sizeof(double)), 0) << skewed << " " << e << " " << j;
                    EXPECT_EQ(std::memcmp(&dy[4 * j + l], &oy[j], sizeof(double)), 0) << skewed << " " << e << " " << j;
                }
            }
        }
    }
}

// ---- divergence --------------------------------------------------------------------------------

// The driver's check of a Fourier step: the step's own scan of the new
// velocity (the modulus test, has_broken_value) stands for the velocity;
// the watched modal fields are scanned as doubles.
TEST(FourierDivergence, TheStepsScanStandsForTheVelocityAndTheScalarIsScanned) {
    using namespace se_fourier_data;
    for (ModalArray* a : {&UF_G3, &UF_G2, &VF_G3, &VF_G2, &WF_G3, &WF_G2, &SF_G3, &SF_G2}) {
        a->deallocate();
        a->allocate(3, 2);
        a->fill(cplx(0.5, -0.25));
    }
    parameters::SCALAR_ACTIVE = true;
    auto check = [](const std::optional<ti_step::NewestLevel>& known) {
        ti_step::WatchedFields F;
        return ti_step::CHECK_STEP_FIELDS(F, ti_step::STEP_FIELDS(true, false), known);
    };
    EXPECT_FALSE(check(std::nullopt).broken);
    WF_G3(2, 2) = cplx(0.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(check(std::nullopt).broken);
    // A modulus past the largest double with finite parts: found by the
    // step's scan, which the driver takes for the velocity.
    WF_G3(2, 2) = cplx(1.5e308, 1.5e308);
    ti_step::NewestLevel known;
    known.broken = ti_step::has_broken_value(std::span<const cplx>(WF_G3.data(), 6));
    EXPECT_TRUE(check(known).broken);
    WF_G3.fill(cplx(0.5, -0.25));
    known.broken = false;
    SF_G3(3, 1) = cplx(std::numeric_limits<double>::infinity(), 0.0);
    EXPECT_TRUE(check(known).broken);
    parameters::SCALAR_ACTIVE = false;
    EXPECT_FALSE(check(known).broken);
}

// The scan of the new level inside the mode region applies the same test,
// with parts near the largest double on either side of the limit.
TEST(FourierDivergence, BrokenValueScanMatchesTheModulusTest) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    const double big = std::numeric_limits<double>::max();
    const struct {
        cplx z;
        bool broken;
    } cases[] = {{cplx(1.0, -2.0), false},       {cplx(big, 0.0), false},      {cplx(0.0, -big), false},
                 {cplx(0.9e308, 0.9e308), false}, {cplx(1.3e308, 1.3e308), true}, {cplx(inf, 0.0), true},
                 {cplx(0.0, -inf), true},         {cplx(nan, 0.0), true},       {cplx(1.0, nan), true}};
    for (const auto& c : cases) {
        // Alone and among ordinary values, first and last.
        std::vector<cplx> v(7, cplx(0.5, -0.25));
        EXPECT_EQ(ti_step::has_broken_value(std::span<const cplx>(&c.z, 1)), c.broken) << c.z;
        v.front() = c.z;
        EXPECT_EQ(ti_step::has_broken_value(v), c.broken) << c.z;
        v.front() = cplx(0.5, -0.25);
        v.back() = c.z;
        EXPECT_EQ(ti_step::has_broken_value(v), c.broken) << c.z;
    }
    EXPECT_FALSE(ti_step::has_broken_value({}));
}

// The largest part the scan reports is the largest |real| or |imaginary|
// part of the values that are numbers, compared one value after the other
// (a value whose real part is not a number gives nothing): for every length
// from 0 to 37, with parts of every size, and with a value beyond the
// limit, infinite or not a number at the front, the middle or the back.
TEST(FourierDivergence, LargestPartIsTheLargestOfTheParts) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    auto reference = [](const std::vector<cplx>& v) {
        double largest = 0.0;
        for (const cplx& z : v) largest = std::max(largest, std::max(std::fabs(z.real()), std::fabs(z.imag())));
        return largest;
    };
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> mantissa(-1.0, 1.0);
    std::uniform_int_distribution<int> exponent(-320, 300);
    const cplx odd[] = {cplx(1.3e308, 1.3e308), cplx(inf, 0.0), cplx(0.0, -inf), cplx(nan, 2.0), cplx(3.0, nan),
                        cplx(-0.0, -0.0)};
    for (int n = 0; n <= 37; ++n) {
        std::vector<cplx> v(static_cast<size_t>(n));
        for (cplx& z : v) z = cplx(std::ldexp(mantissa(gen), exponent(gen)), std::ldexp(mantissa(gen), exponent(gen)));
        bool broken = true;
        EXPECT_EQ(ti_step::largest_part(v, broken), reference(v)) << n;
        EXPECT_TRUE(broken);  // only ever set, never cleared
        broken = false;
        ti_step::largest_part(v, broken);
        EXPECT_FALSE(broken) << n;
        if (n == 0) continue;
        for (const cplx& o : odd)
            for (size_t at : {size_t{0}, static_cast<size_t>(n / 2), static_cast<size_t>(n - 1)}) {
                std::vector<cplx> w = v;
                w[at] = o;
                bool b = false;
                EXPECT_EQ(ti_step::largest_part(w, b), reference(w)) << n << " " << at << " " << o;
                bool modulus_test = false;
                for (const cplx& z : w)
                    modulus_test = modulus_test || z.real() != z.real() || z.imag() != z.imag() ||
                                   std::hypot(z.real(), z.imag()) > std::numeric_limits<double>::max();
                EXPECT_EQ(b, modulus_test) << n << " " << at << " " << o;
            }
    }
}

// The change the driver measures over the modal fields: real and
// imaginary parts compete on equal terms; a NaN difference never counts and
// makes the group's change NaN; no entries give the lowest finite double.
TEST(FourierChangeMeasure, PartsCompeteOnEqualTermsAndNaNNeverCounts) {
    using namespace se_fourier_data;
    for (ModalArray* a : {&UF_G3, &UF_G2, &VF_G3, &VF_G2, &WF_G3, &WF_G2}) {
        a->deallocate();
        a->allocate(2, 2);
        a->fill(cplx(0.0, 0.0));
    }
    parameters::SCALAR_ACTIVE = false;
    auto change = [] {
        ti_step::WatchedFields F;
        ti_step::CHECK_STEP_FIELDS(F, ti_step::STEP_FIELDS(true, false), ti_step::NewestLevel{});
        return ti_step::GROUP_CHANGE(F, ti_step::BASE_VELOCITY);
    };
    VF_G3(2, 2) = cplx(0.1, -0.5);
    EXPECT_EQ(change(), 0.5);
    VF_G3(2, 2) = cplx(-0.7, 0.5);
    EXPECT_EQ(change(), 0.7);
    UF_G3.fill(cplx(std::numeric_limits<double>::quiet_NaN(), 0.0));
    EXPECT_TRUE(std::isnan(change()));
    for (ModalArray* a : {&UF_G3, &UF_G2, &VF_G3, &VF_G2, &WF_G3, &WF_G2}) {
        a->deallocate();
        a->allocate(0, 2);
    }
    EXPECT_EQ(change(), -std::numeric_limits<double>::max());
}

// ---- curl term of the pressure condition ---------------------------------------------------------

// The modes take the curl term only on the elements that hold a node of the
// condition set with a normal (on a 3 x 3 box with walls at y = 0 and 1 the
// middle row holds none): every value the condition weights by a normal is
// that of the whole element list, bit for bit, and so is the condition.
TEST(FourierPressureCondition, CurlTermOnTheElementsTheConditionReads) {
    FourierCase c(rect_mesh(3, 3, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}), box_cfg(), "fourier -k 4");
    c.init();
    using namespace mesh;
    const std::span<const int> read = ti_pressure::modes::elements_read_by_condition();
    ASSERT_GT(read.size(), 0u);
    EXPECT_LT(static_cast<int>(read.size()), parameters::NUM_ELEMS_WITH_PBC);
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    auto random = [&](long n) {
        std::vector<cplx> v(static_cast<size_t>(n));
        for (auto& z : v) z = cplx(d(gen), d(gen));
        return v;
    };
    const auto u0 = random(NUMBER_U), u1 = random(NUMBER_U), u2 = random(NUMBER_U), v0 = random(NUMBER_V),
               v1 = random(NUMBER_V), v2 = random(NUMBER_V), w1 = random(NUMBER_W), w2 = random(NUMBER_W);
    const auto au = random(NUMBER_U), av = random(NUMBER_V), start = random(NUMBER_P);
    const ti_pressure::modes::ModeLevels L{u0, u1, u2, v0, v1, v2, w1, w2};
    const core::View1<const cplx> AU(au.data(), NUMBER_U), AV(av.data(), NUMBER_V);
    for (double k : {0.0, 3.0}) {
        SCOPED_TRACE(k);
        std::vector<cplx> fx(static_cast<size_t>(NEL_NODES)), fy = fx, rx = fx, ry = fx;
        ti_pressure::modes::curl_term(k, L, fx, fy);
        ti_pressure::modes::curl_term(k, L, rx, ry, read);
        for (int i = 1; i <= parameters::NUM_PBC_NODES; ++i) {
            if (ti_initialization::PBC.NML_X(i) == 0.0 && ti_initialization::PBC.NML_Y(i) == 0.0) continue;
            const size_t m = static_cast<size_t>(ti_initialization::PBC.INDX_EL(i) - 1);
            EXPECT_EQ(std::memcmp(&fx[m], &rx[m], sizeof(cplx)), 0) << i;
            EXPECT_EQ(std::memcmp(&fy[m], &ry[m], sizeof(cplx)), 0) << i;
        }
        std::vector<cplx> full = start, restricted = start;
        ti_pressure::modes::add_high_order_condition(L, fx, fy, AU, AV, full);
        ti_pressure::modes::add_high_order_condition(L, rx, ry, AU, AV, restricted);
        EXPECT_EQ(std::memcmp(full.data(), restricted.data(), full.size() * sizeof(cplx)), 0);
        EXPECT_NE(std::memcmp(full.data(), start.data(), full.size() * sizeof(cplx)), 0);
    }
}

} // namespace
