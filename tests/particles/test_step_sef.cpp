// The particle step of spectral-element/Fourier runs: console lines, warm-up,
// injection and removal; the stage rates against exact time polynomials;
// exact transport by a frozen uniform flow across unequal elements with the
// span wrap; fourth-order convergence on steady Fourier flows with exact
// trajectories; the angle and radius of axisymmetric runs; and the same
// states on 1 and 4 threads.
#include <omp.h>

#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <vector>

#include "operators/domain_interp.hpp"
#include "operators/element.hpp"
#include "particles/ptcl_step.hpp"
#include "particles/ptcl_step_sef.hpp"
#include "particles/ptcl_weights.hpp"
#include "particles_support.hpp"
#include "timeint/se_fourier.hpp"

namespace {

using namespace ptcl_test;
using namespace ptcl_tracking_data;
using cplx = std::complex<double>;
using se_fourier_data::UF_G3;
using se_fourier_data::VF_G3;
using se_fourier_data::WF_G3;
constexpr double PI = std::numbers::pi;

geometry_test::Mesh grid(const std::vector<double>& xs, const std::vector<double>& ys) {
    geometry_test::Mesh m;
    const int nx = static_cast<int>(xs.size()), ny = static_cast<int>(ys.size());
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) m.verts.push_back({xs[static_cast<size_t>(i)], ys[static_cast<size_t>(j)]});
    auto id = [nx](int i, int j) { return 1 + i + nx * j; };
    for (int j = 0; j + 1 < ny; ++j)
        for (int i = 0; i + 1 < nx; ++i)
            m.elems.push_back({{id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)}, {0, 0, 0, 0}});
    return m;
}

std::string quiet(const std::function<void()>& f) {
    testing::internal::CaptureStdout();
    f();
    core::out_flush();
    return testing::internal::GetCapturedStdout();
}

int modes() { return parameters::NPLANES / 2 + 1; }

// A Fourier run on the mesh: planes, span, wavenumbers, node-by-node
// numbering of u, v, w, zero modal flow, tracker set up; no particles.
void start(const geometry_test::Mesh& m, int n, int nplanes, double span, bool axisym = false) {
    parameters::AXISYMMETRIC = false;
    geometry_test::build(m, n);
    parameters::AXISYMMETRIC = axisym;
    parameters::FOURIER_ACTIVE = true;
    parameters::NPLANES = nplanes;
    parameters::SEF_SPAN = span;
    element::SEF_Z_OMEGAS.deallocate();
    element::SEF_Z_OMEGAS.allocate(modes());
    for (int k = 1; k <= modes(); ++k) element::SEF_Z_OMEGAS(k) = (k - 1) * 6.283185307179586 / span;
    mesh::NUMBER_U = mesh::NUMBER_V = mesh::NUMBER_W = static_cast<int>(mesh::NEL_NODES);
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W}) {
        g->deallocate();
        g->allocate(mesh::NPEREL, mesh::NELEM);
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j) (*g)(j, e) = (e - 1) * mesh::NPEREL + j;
    }
    for (auto* g : {&UF_G3, &VF_G3, &WF_G3}) {
        g->deallocate();
        g->allocate(mesh::NEL_NODES, modes());
    }
    quiet([&] {
        parameters::INJECTION_ACTIVE = false;
        PTCL_DIFFUSION = false;
        NUM_INJECTORS = 0;
        INJECT_STEPS = 5;
        NUM_PTCLS = 0;
        ptcl_tracking::TRACK_PARTICLES_INIT();
    });
}

void finish() {
    parameters::FOURIER_ACTIVE = false;
    parameters::AXISYMMETRIC = false;
    parameters::INJECTION_ACTIVE = false;
    PTCL_DIFFUSION = false;
    INJECT_STEPS = 5;
    parameters::NPLANES = 1;
    parameters::SEF_SPAN = 2 * PI;
}

// Modal coefficients of (u, v, w) for mode k - 1 at the node (x, y).
using ModalFlow = std::function<std::array<cplx, 3>(double x, double y, int k)>;

void set_flow(const ModalFlow& f) {
    for (int k = 1; k <= modes(); ++k)
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j) {
                const long r = static_cast<long>(e - 1) * mesh::NPEREL + j;
                const auto c = f(mesh::LOCAL_X(r), mesh::LOCAL_Y(r), k);
                UF_G3(mesh::GLOBAL_NUMBER_U(j, e), k) = c[0];
                VF_G3(mesh::GLOBAL_NUMBER_V(j, e), k) = c[1];
                WF_G3(mesh::GLOBAL_NUMBER_W(j, e), k) = c[2];
            }
}

// Mode 0 only: (u, v, w) = g(x, y).
void set_mean_flow(const std::function<std::array<double, 3>(double, double)>& g) {
    set_flow([&](double x, double y, int k) {
        if (k > 1) return std::array<cplx, 3>{};
        const auto v = g(x, y);
        return std::array<cplx, 3>{cplx(v[0]), cplx(v[1]), cplx(v[2])};
    });
}

std::array<double, 2> phys(int i) {
    double x = 0.0, y = 0.0;
    domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, PTCL_ELEM(i), mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                        mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), PTCL_XI1(i), PTCL_XI2(i), x, y);
    return {x, y};
}

// Particles at physical points (x, y, z), located in the mesh.
void seed_at(const std::vector<std::array<double, 3>>& pts) {
    std::vector<Ptcl> p;
    for (const auto& q : pts) {
        double para[2] = {0.0, 0.0};
        int e = 0;
        domain_interp::FIND_PARA_COORDS(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                        core::View1<const double>(q.data(), 2), core::View1<double>(para, 2), e,
                                        mesh::Z1D1.view(), mesh::Z1D2.view(), {}, mesh::Z2D1.view(),
                                        mesh::Z2D2.view(), {}, {}, {}, {});
        EXPECT_GT(e, 0);
        p.push_back({e, para[0], para[1], q[2]});
    }
    set_particles(p);
}

std::string steps(int k) {
    return quiet([&] {
        for (int i = 0; i < k; ++i) ptcl_tracking::TRACK_STEP();
    });
}

const std::string WAIT = "     Particle positions not yet advanced as previous velocity fields still being obtained (count ";
std::string progress(int n) {
    return "     Calculating updated positions of " + std::to_string(n) +
           " particles in an SE/Fourier computation...\n\n";
}

void injectors() {
    NUM_INJECTORS = 2;
    for (auto* a : {&INJECT_XI1, &INJECT_XI2, &INJECT_XI3}) {
        a->deallocate();
        a->allocate(2);
    }
    INJECT_ELEM.deallocate();
    INJECT_ELEM.allocate(2);
    INJECT_ELEM.fill(1);
    INJECT_XI1(1) = -0.5;
    INJECT_XI1(2) = 0.5;
    INJECT_XI2.fill(0.25);
    INJECT_XI3(1) = 0.1;
    INJECT_XI3(2) = 0.7;
    parameters::INJECTION_ACTIVE = true;
    quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
}

TEST(SefParticleStep, LinesWarmUpInjectionAndHistory) {
    start(grid({0, 1}, {0, 1}), 4, 4, 2.0);
    set_interval(0.01, 2);
    std::mt19937 g(3u);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    seed_at({{0.5, 0.5, 0.3}});
    const double xi[3] = {PTCL_XI1(1), PTCL_XI2(1), PTCL_XI3(1)};
    // Every call, waiting ones included, refills the newest level from the
    // flow and ages the former newest level by one.
    std::string out;
    for (int call = 1; call <= 4; ++call) {
        set_flow([&](double, double, int) { return std::array<cplx, 3>{cplx(d(g), d(g)), cplx(d(g), d(g)), cplx(d(g), d(g))}; });
        const cplx* newest = UF_FIELD.data();
        out += steps(1);
        EXPECT_EQ(UF_FIELD_OLD.data(), newest) << call;
        for (const auto& [h, f] : {std::pair{&UF_FIELD, &UF_G3}, {&VF_FIELD, &VF_G3}, {&WF_FIELD, &WF_G3}})
            for (long k = 1; k <= modes(); ++k)
                for (long i = 1; i <= mesh::NEL_NODES; ++i) ASSERT_EQ((*h)(i, k), (*f)(i, k)) << call;
        if (call == 3) {
            EXPECT_EQ(PTCL_XI1(1), xi[0]);
            EXPECT_EQ(PTCL_XI2(1), xi[1]);
            EXPECT_EQ(PTCL_XI3(1), xi[2]);
        }
    }
    EXPECT_EQ(out, WAIT + "1/3)...\n\n" + WAIT + "2/3)...\n\n" + WAIT + "3/3)...\n\n" + progress(1));
    // A new tracker set-up (as INIT makes) brings the wait back.
    quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
    EXPECT_EQ(steps(1), WAIT + "1/3)...\n\n");
    // No particle and no injector: the step still runs and reports 0.
    NUM_PTCLS = 0;
    steps(2);
    EXPECT_EQ(steps(1), progress(0));
    EXPECT_EQ(NUM_PTCLS, 0);

    // Identifiers 3 and 7 held: the injected particles follow with 8, 9.
    set_flow([](double, double, int) { return std::array<cplx, 3>{}; });
    injectors();
    set_particles({{1, 0, 0, 0.2}, {1, 0.1, 0, 0.4}});
    PTCL_ID(1) = 3;
    PTCL_ID(2) = 7;
    steps(3);
    EXPECT_EQ(steps(1), progress(4));
    ASSERT_EQ(NUM_PTCLS, 4);
    const int want[4] = {3, 7, 8, 9};
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(PTCL_ID(i), want[i - 1]);
    EXPECT_EQ(PTCL_XI1(3), -0.5);
    EXPECT_EQ(PTCL_XI1(4), 0.5);
    EXPECT_EQ(PTCL_XI2(4), 0.25);
    EXPECT_EQ(PTCL_XI3(3), 0.1);
    EXPECT_EQ(PTCL_XI3(4), 0.7);

    // An empty domain: the injection numbers from 1; afterwards the
    // counted steps report the wait for the next one.
    injectors();
    NUM_PTCLS = 0;
    steps(3);
    EXPECT_EQ(steps(1), progress(2));
    EXPECT_EQ(PTCL_ID(1), 1);
    EXPECT_EQ(PTCL_ID(2), 2);
    NUM_PTCLS = 0;  // as if both had left
    EXPECT_EQ(steps(1), "     Particle positions not advanced as no particles are in the domain yet (count 2/5)...\n\n");
    std::vector<int> counts;
    for (int s = 3; s <= 11; ++s) {
        steps(1);
        counts.push_back(NUM_PTCLS);
    }
    EXPECT_EQ(counts, (std::vector<int>{0, 0, 0, 2, 2, 2, 2, 2, 4}));

    // INJECT_STEPS 0 or -1: every moving step injects.
    for (int every : {0, -1}) {
        injectors();
        INJECT_STEPS = every;
        NUM_PTCLS = 0;
        steps(3);
        EXPECT_EQ(steps(3), progress(2) + progress(4) + progress(6)) << every;
        INJECT_STEPS = 5;
    }
    finish();
}

// Tracking set up for another plane count (FOURIER changed it since): the
// step makes storage of the run's shape and starts the warm-up again
// instead of reading past the old arrays.
TEST(SefParticleStep, StorageOfAnotherPlaneCountIsMadeAfresh) {
    start(grid({0, 1}, {0, 1}), 4, 4, 2.0);
    set_interval(0.01, 2);
    seed_at({{0.5, 0.5, 0.3}});
    steps(3);
    parameters::NPLANES = 8;
    element::SEF_Z_OMEGAS.deallocate();
    element::SEF_Z_OMEGAS.allocate(modes());
    for (int k = 1; k <= modes(); ++k) element::SEF_Z_OMEGAS(k) = (k - 1) * 6.283185307179586 / 2.0;
    for (auto* g : {&UF_G3, &VF_G3, &WF_G3}) {
        g->deallocate();
        g->allocate(mesh::NEL_NODES, modes());
    }
    set_mean_flow([](double, double) { return std::array<double, 3>{0.2, 0.0, 0.1}; });
    EXPECT_EQ(steps(1), WAIT + "1/3)...\n\n");
    EXPECT_EQ(UF_FIELD.extent(2), 5);
    EXPECT_EQ(UF_XI3_N3.extent(2), 5);
    EXPECT_EQ(steps(3), WAIT + "2/3)...\n\n" + WAIT + "3/3)...\n\n" + progress(1));
    EXPECT_NEAR(phys(1)[0], 0.5 + 0.2 * 0.02, 1e-14);
    EXPECT_NEAR(PTCL_XI3(1), 0.3 + 0.1 * 0.02, 1e-14);
    finish();
}

// Elements 2 wide and 0.5 high (unequal sides: a swapped metric row moves
// the particles the wrong way or by the wrong amount), frozen u = U0, w = W0.
TEST(SefParticleStep, FrozenUniformFlowMovesExactlyAcrossSidesAndWraps) {
    const double U0 = 0.7, W0 = -0.9, S = 2.0;
    const double h = 0.05 * 4;
    for (bool diffusion : {false, true}) {
        start(grid({0, 2, 4, 6}, {0, 0.5, 1.0}), 5, 4, S);
        PTCL_DIFFUSION = diffusion;  // no random walk in these runs
        SCHMIDT_NUMBER = 0.01;
        parameters::RKV = 1.0;
        set_interval(0.05, 4);
        set_mean_flow([&](double, double) { return std::array<double, 3>{U0, 0.0, W0}; });
        // Particles 2 and 4 leave through the outflow x = 6 on the first
        // moving step; the others cross element sides.
        const std::vector<std::array<double, 3>> start_pts = {
            {0.3, 0.2, 0.05}, {5.95, 0.4, 1.0}, {1.9, 0.7, 1.9}, {5.99, 0.1, 0.0}, {3.95, 0.45, 0.5}};
        seed_at(start_pts);
        steps(3);
        std::vector<std::array<double, 3>> at = {start_pts[0], start_pts[2], start_pts[4]};
        for (int s = 1; s <= 6; ++s) {
            const std::string out = steps(1);
            if (s == 1) {
                EXPECT_EQ(out, progress(5));
                ASSERT_EQ(NUM_PTCLS, 3);
                EXPECT_EQ(PTCL_ID(1), 1);
                EXPECT_EQ(PTCL_ID(2), 3);
                EXPECT_EQ(PTCL_ID(3), 5);
            }
            for (int i = 1; i <= 3; ++i) {
                auto& a = at[static_cast<size_t>(i - 1)];
                a[0] += U0 * h;
                a[2] = ptcl_tracking::wrap_span(a[2] + W0 * h, S);
                if (a[0] > 6.0) continue;
                EXPECT_NEAR(phys(i)[0], a[0], 1e-12) << s << " " << i;
                EXPECT_NEAR(phys(i)[1], a[1], 1e-12) << s << " " << i;
                EXPECT_NEAR(PTCL_XI3(i), a[2], 1e-12) << s << " " << i;
                EXPECT_GE(PTCL_XI3(i), 0.0);
                EXPECT_LE(PTCL_XI3(i), S);
            }
        }
        // The third particle started in element 2 and is now in element 3.
        EXPECT_EQ(PTCL_ELEM(3), 3);
    }
    // Standing particles: one correction each way, 0 and S kept exactly.
    start(grid({0, 2, 4, 6}, {0, 0.5, 1.0}), 5, 4, S);
    set_interval(0.05, 4);
    const double z0[5] = {-0.25 * S, 1.25 * S, -1.5 * S, 0.0, S};
    const double z1[5] = {0.75 * S, 0.25 * S, -0.5 * S, 0.0, S};
    std::vector<Ptcl> p;
    for (double z : z0) p.push_back({2, 0.1, -0.2, z});
    set_particles(p);
    steps(4);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(PTCL_XI3(i), z1[i - 1]) << i;
    finish();
}

// Time-dependent uniform flows of degree up to 3 in time: the stage rates
// extrapolate the history exactly, and the step integrates them exactly.
TEST(SefStageFields, TimeWeightsMetricAndSpanwiseRates) {
    start(grid({0, 2, 5}, {0, 0.5, 1.5}), 4, 5, 3.0);
    ASSERT_EQ(UF_XI1_N1.extent(2), 3);  // 5 planes: modes 0, 1 and 2
    std::mt19937 g(9u);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    auto rnd = [&] { return cplx(d(g), d(g)); };
    const long rows = mesh::NEL_NODES, M = modes();
    // Coefficients of 1, t, t^2, t^3 (t in tracking intervals) per entry.
    struct Poly {
        const char* what;
        int degree;
        bool spanwise_only;
    };
    for (const Poly& c : {Poly{"constant", 0, false}, Poly{"linear", 1, false}, Poly{"cubic", 3, false},
                          Poly{"spanwise", 2, true}}) {
        std::vector<std::array<cplx, 4>> cu(static_cast<size_t>(rows * M)), cv(cu.size()), cw(cu.size());
        for (size_t i = 0; i < cu.size(); ++i)
            for (int p = 0; p <= 3; ++p) {
                cu[i][static_cast<size_t>(p)] = p <= c.degree && !c.spanwise_only ? rnd() : 0.0;
                cv[i][static_cast<size_t>(p)] = p <= c.degree && !c.spanwise_only ? rnd() : 0.0;
                cw[i][static_cast<size_t>(p)] = p <= c.degree ? rnd() : 0.0;
            }
        auto at = [](const std::array<cplx, 4>& a, double t) { return a[0] + t * (a[1] + t * (a[2] + t * a[3])); };
        ModalLevel* lu[4] = {&UF_FIELD_OLDEST, &UF_FIELD_OLDER, &UF_FIELD_OLD, &UF_FIELD};
        ModalLevel* lv[4] = {&VF_FIELD_OLDEST, &VF_FIELD_OLDER, &VF_FIELD_OLD, &VF_FIELD};
        ModalLevel* lw[4] = {&WF_FIELD_OLDEST, &WF_FIELD_OLDER, &WF_FIELD_OLD, &WF_FIELD};
        for (int l = 0; l < 4; ++l)
            for (long k = 1; k <= M; ++k)
                for (long i = 1; i <= rows; ++i) {
                    const size_t s = static_cast<size_t>((k - 1) * rows + i - 1);
                    (*lu[l])(i, k) = at(cu[s], l - 3.0);
                    (*lv[l])(i, k) = at(cv[s], l - 3.0);
                    (*lw[l])(i, k) = at(cw[s], l - 3.0);
                }
        ptcl_tracking::STAGE_FIELDS_SEF();
        const ModalLevel* A[3][3] = {{&UF_XI1_N1, &UF_XI2_N1, &UF_XI3_N1},
                                     {&UF_XI1_N2, &UF_XI2_N2, &UF_XI3_N2},
                                     {&UF_XI1_N3, &UF_XI2_N3, &UF_XI3_N3}};
        const double t[3] = {0.0, 0.5, 1.0};
        for (int st = 0; st < 3; ++st)
            for (long k = 1; k <= M; ++k)
                for (long i = 1; i <= rows; ++i) {
                    const size_t s = static_cast<size_t>((k - 1) * rows + i - 1);
                    const cplx u = at(cu[s], t[st]), v = at(cv[s], t[st]), w = at(cw[s], t[st]);
                    const cplx a = mesh::Z2D1(i) * u + mesh::Z2D2(i) * v;
                    const cplx b = mesh::Z1D1(i) * u + mesh::Z1D2(i) * v;
                    ASSERT_LT(std::abs((*A[st][0])(i, k) - a), 1e-12) << c.what << st;
                    ASSERT_LT(std::abs((*A[st][1])(i, k) - b), 1e-12) << c.what << st;
                    ASSERT_LT(std::abs((*A[st][2])(i, k) - w), 1e-12) << c.what << st;
                    if (c.spanwise_only) {
                        ASSERT_EQ((*A[st][0])(i, k), cplx(0.0)) << st;
                        ASSERT_EQ((*A[st][1])(i, k), cplx(0.0)) << st;
                    }
                    if (c.degree == 0) {
                        ASSERT_LT(std::abs((*A[st][0])(i, k) - (*A[0][0])(i, k)), 1e-14);
                        ASSERT_LT(std::abs((*A[st][2])(i, k) - (*A[0][2])(i, k)), 1e-14);
                    }
                }
    }
    // The xi1 rates pair with Z2D*: on elements 2 wide and 0.5 (or 1) high
    // the two parametric rates of u = 1 differ by the side ratio.
    const long r = 5;
    EXPECT_NEAR(std::fabs(mesh::Z2D1(r)) + std::fabs(mesh::Z1D1(r)), 1.0, 1e-14);

    // A uniform flow u(t) = 0.3 + 0.2 t - 0.5 t^2 + 0.4 t^3, w = 2u: the
    // particle moves by its integral over every interval.
    set_interval(0.1, 2);
    const double h = 0.2;
    auto u = [](double t) { return 0.3 + t * (0.2 + t * (-0.5 + 0.4 * t)); };
    auto U = [](double t) { return t * (0.3 + t * (0.1 + t * (-0.5 / 3 + 0.1 * t))); };
    seed_at({{0.4, 0.6, 0.1}});
    double x = 0.4, z = 0.1;
    for (int s = 0; s < 8; ++s) {
        const double tn = s * h;
        set_mean_flow([&](double, double) { return std::array<double, 3>{u(tn), 0.0, 2.0 * u(tn)}; });
        steps(1);
        if (s < 3) continue;
        x += U(tn + h) - U(tn);
        z += 2.0 * (U(tn + h) - U(tn));
        EXPECT_NEAR(phys(1)[0], x, 1e-13) << s;
        EXPECT_NEAR(phys(1)[1], 0.6, 1e-13) << s;
        EXPECT_NEAR(PTCL_XI3(1), z, 1e-13) << s;
    }
    finish();
}

// Steady flows with exact trajectories inside one element: the error after
// a fixed time falls about 16-fold per halving of the tracking interval.
TEST(SefParticleStep, RungeKuttaConvergesAtFourthOrder) {
    const double S = 2.5, kz = 2 * PI / S;
    struct Flow {
        const char* what;
        ModalFlow f;
        std::function<std::array<double, 3>(double)> exact;
    };
    const double x0 = 0.7, y0 = 0.5, z0 = 0.4, Om = 1.3, W0 = 0.8, U1 = 0.6, T = 1.6;
    const std::vector<Flow> flows = {
        // Rotation about (0.5, 0.5) with a uniform spanwise drift.
        {"rotation",
         [&](double x, double y, int k) {
             if (k > 1) return std::array<cplx, 3>{};
             return std::array<cplx, 3>{-Om * (y - 0.5), Om * (x - 0.5), W0};
         },
         [&](double t) {
             const double c = std::cos(Om * t), s = std::sin(Om * t);
             return std::array<double, 3>{0.5 + c * (x0 - 0.5) - s * (y0 - 0.5),
                                          0.5 + s * (x0 - 0.5) + c * (y0 - 0.5), z0 + W0 * t};
         }},
        // u = U1 cos(kz z) (mode 1 holding U1/2), drift W0 along the span.
        {"spanwise wave",
         [&](double, double, int k) {
             if (k == 1) return std::array<cplx, 3>{0.0, 0.0, W0};
             if (k == 2) return std::array<cplx, 3>{0.5 * U1, 0.0, 0.0};
             return std::array<cplx, 3>{};
         },
         [&](double t) {
             return std::array<double, 3>{
                 x0 + U1 / (kz * W0) * (std::sin(kz * (z0 + W0 * t)) - std::sin(kz * z0)), y0, z0 + W0 * t};
         }},
        // u = U1 sin(2 kz z) (mode 2 holding -i U1/2), the same drift.
        {"second mode, sine",
         [&](double, double, int k) {
             if (k == 1) return std::array<cplx, 3>{0.0, 0.0, W0};
             if (k == 3) return std::array<cplx, 3>{cplx(0.0, -0.5 * U1), 0.0, 0.0};
             return std::array<cplx, 3>{};
         },
         [&](double t) {
             const double k2 = 2 * kz;
             return std::array<double, 3>{
                 x0 - U1 / (k2 * W0) * (std::cos(k2 * (z0 + W0 * t)) - std::cos(k2 * z0)), y0, z0 + W0 * t};
         }},
    };
    for (const Flow& fl : flows) {
        std::vector<double> err;
        for (int nsteps : {4, 8, 16}) {
            start(grid({0, 1}, {0, 1}), 6, 4, S);
            set_flow(fl.f);
            set_interval(T / nsteps, 1);
            seed_at({{x0, y0, z0}});
            steps(3 + nsteps);
            const auto ex = fl.exact(T);
            const double ez = ptcl_tracking::wrap_span(ex[2], S);
            EXPECT_NEAR(PTCL_XI3(1), ez, 1e-12) << fl.what;
            err.push_back(std::hypot(phys(1)[0] - ex[0], phys(1)[1] - ex[1]));
        }
        for (size_t i = 1; i < err.size(); ++i) {
            const double ratio = err[i - 1] / err[i];
            EXPECT_GT(ratio, 13.0) << fl.what << " " << err[i - 1] << " " << err[i];
            EXPECT_LT(ratio, 19.0) << fl.what << " " << err[i - 1] << " " << err[i];
        }
        EXPECT_LT(err.back(), 1e-5) << fl.what;
    }
    finish();
}

// Meridional plane x (axial), y = r; z is the angle.  v = a, w = Om r: the
// radius grows by a h and the angle by Om h in every step, whatever the
// radius does within the step.
TEST(SefParticleStep, AxisymmetricAngleAndRadius) {
    const double a = 0.4, Om = 2.0;
    struct Case {
        const char* what;
        double r_lo, r_hi, x0, r0, a, h;
        int nsteps;
    };
    for (const Case& c : {Case{"growing radius", 1.0, 3.0, 0.5, 1.2, a, 0.05, 10},
                          Case{"larger step", 1.0, 3.0, 0.5, 1.5, 0.5, 0.1, 10},
                          Case{"no radial motion", 1.0, 3.0, 0.5, 1.2, 0.0, 0.05, 10}}) {
        start(grid({0, 1}, {c.r_lo, c.r_hi}), 5, 8, 2 * PI, true);
        set_interval(c.h / 2, 2);
        set_mean_flow([&](double, double y) { return std::array<double, 3>{0.0, c.a, Om * y}; });
        seed_at({{c.x0, c.r0, 0.3}});
        steps(3);
        double r = c.r0, th = 0.3;
        for (int s = 1; s <= c.nsteps; ++s) {
            steps(1);
            r += c.a * c.h;
            th = ptcl_tracking::wrap_span(th + Om * c.h, 2 * PI);
            EXPECT_NEAR(phys(1)[1], r, 1e-13) << c.what << s;
            EXPECT_NEAR(phys(1)[0], c.x0, 1e-13) << c.what << s;
            EXPECT_NEAR(PTCL_XI3(1), th, 1e-13) << c.what << s;
        }
    }
    // On the axis: the stage radius 0 turns nothing in that stage.  Leaving
    // the axis with v = a, stages 2 to 4 turn by Om each: 5/6 Om h in all;
    // standing on it, no turn at all.
    for (double va : {a, 0.0}) {
        start(grid({0, 1}, {0.0, 2.0}), 5, 8, 2 * PI, true);
        const double h = 0.05;
        set_interval(h, 1);
        set_mean_flow([&](double, double y) { return std::array<double, 3>{0.0, va, Om * y + 0.7}; });
        std::vector<Ptcl> p = {{1, 0.0, 0.0, 1.0}};
        set_particles(p);
        // Place it on the axis side of the element.
        const bool first_along_r = std::fabs(mesh::Z2D2(1)) > std::fabs(mesh::Z1D2(1));
        (first_along_r ? PTCL_XI1(1) : PTCL_XI2(1)) = -1.0;
        ASSERT_NEAR(phys(1)[1], 0.0, 1e-15);
        steps(4);
        EXPECT_NEAR(phys(1)[1], va * h, 1e-13) << va;
        const double turn = va > 0 ? 5.0 / 6.0 * Om * h + 0.7 * h / 6.0 *
                                                             (2.0 / (va * h / 2) * 2 + 1.0 / (va * h))
                                   : 0.0;
        EXPECT_NEAR(PTCL_XI3(1), 1.0 + turn, 1e-11) << va;
    }
    finish();
}

// Many particles in an unsteady flow of several modes on four elements,
// some crossing sides and some leaving: identical states on 1 and 4 threads.
TEST(SefParticleStep, SameStatesOnOneAndFourThreads) {
    std::vector<std::vector<double>> states;
    std::vector<std::vector<int>> ids;
    const int saved = omp_get_max_threads();
    // One mesh for both runs: only the particle step runs on the threads.
    start(grid({0, 1, 2}, {0, 0.7, 1.5}), 6, 6, 3.0);
    const int saved_team = parameters::NUM_THREADS;
    for (int threads : {1, 4}) {
        omp_set_num_threads(threads);
        parameters::NUM_THREADS = threads;
        set_interval(0.05, 3);
        quiet([] { ptcl_tracking::TRACK_PARTICLES_INIT(); });
        std::mt19937 g(21u);
        std::uniform_real_distribution<double> d(0.02, 0.98);
        std::vector<std::array<double, 3>> pts;
        for (int i = 0; i < 400; ++i) pts.push_back({2.0 * d(g), 1.5 * d(g), 3.0 * d(g)});
        seed_at(pts);
        for (int s = 0; s < 8; ++s) {
            const double t = 0.15 * s;
            set_flow([&](double x, double y, int k) {
                const double amp = 1.0 / k;
                return std::array<cplx, 3>{cplx(amp * (0.5 - y) * (1 + t), 0.1 * x), cplx(amp * (x - 1.0), -0.2 * y * t),
                                           cplx(0.4 * amp, 0.3 * x)};
            });
            steps(1);
        }
        std::vector<double> st;
        for (int i = 1; i <= NUM_PTCLS; ++i) {
            st.push_back(PTCL_ELEM(i));
            st.push_back(PTCL_XI1(i));
            st.push_back(PTCL_XI2(i));
            st.push_back(PTCL_XI3(i));
        }
        states.push_back(st);
        ids.push_back(std::vector<int>(PTCL_ID.data(), PTCL_ID.data() + NUM_PTCLS));
    }
    omp_set_num_threads(saved);
    parameters::NUM_THREADS = saved_team;
    EXPECT_LT(ids[0].size(), 400u);  // some left the domain
    EXPECT_GT(ids[0].size(), 100u);
    EXPECT_EQ(ids[0], ids[1]);
    ASSERT_EQ(states[0].size(), states[1].size());
    for (size_t i = 0; i < states[0].size(); ++i) {
        ASSERT_TRUE(std::isfinite(states[0][i])) << i;
        ASSERT_EQ(states[0][i], states[1][i]) << i;
    }
    finish();
}

} // namespace
