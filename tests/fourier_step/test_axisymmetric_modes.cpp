// The modes of axisymmetric spectral-element/Fourier runs in-process, on a
// pipe x in [0, 2] periodic, r in [0, 1] with the wall at r = 1 and radial
// element sides at r = 0.25, 0.5, 0.75: the axis rule of every azimuthal
// wavenumber after a step from random noise, the uniform flow across the
// axis on one and on four threads, the near-axis damping and the Coriolis
// terms as the new level sees them, the update without the viscous
// substep, and the high-order pressure condition that leaves axis nodes out.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "fourier_step/fourier_step_support.hpp"
#include "timeint/neumann_sets.hpp"
#include "timeint/ti_pressure_modes.hpp"

namespace {

using namespace fstep_test;
using namespace se_fourier_data;
using step2d_test::rect_mesh;

std::string pipe_mesh() { return rect_mesh(2, 4, 0.0, 2.0, 0.0, 1.0, {1, 3, 2, 4}); }

const std::string PERIODIC = "btag 3 vel 4\nbtag 3 p 4\nbtag 4 vel 4\nbtag 4 p 4\n";

// An axisymmetric Fourier run of `modes` stored modes; the switches it
// changes are put back afterwards.
class AxiRun {
public:
    AxiRun(const std::string& cfg, const std::string& fourier, const std::string& before_init = "")
        : c_(pipe_mesh(), cfg, fourier) {
        cfgtest::run_command("axi");
        if (!before_init.empty()) cfgtest::run_command(before_init);
        c_.init();
    }
    ~AxiRun() {
        parameters::AXISYMMETRIC = false;
        parameters::AXIROTATE_ACTIVE = false;
        parameters::AXIROTATE_OMEGA = 0.0;
        parameters::WVEL_ACTIVE = false;
        parameters::DO_ADVECTION = parameters::DO_PRESSURE = parameters::DO_DIFFUSION = true;
        parameters::SCALAR_ACTIVE = false;
        core::FOLLOW_MACHINE_LOAD = follow_;
    }
    AxiRun(const AxiRun&) = delete;
    AxiRun& operator=(const AxiRun&) = delete;
    std::string step(int n) { return c_.step(n); }

private:
    FourierCase c_;
    bool follow_ = core::FOLLOW_MACHINE_LOAD;
};

bool is_axis_u(int r) { return element::RADIAL_MASK_U(r); }

// Random values on every row of every mode of the levels, the Dirichlet
// rows (which hold the prescribed values) excepted.
void noise(std::mt19937& gen, std::initializer_list<ModalArray*> levels, int NMH, int NBNDRY) {
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (ModalArray* a : levels)
        for (int k = 1; k <= static_cast<int>(a->extent(2)); ++k)
            for (int r = 1; r <= static_cast<int>(a->extent(1)); ++r)
                if (r <= NMH || r > NBNDRY) (*a)(r, k) = cplx(d(gen), d(gen));
}

void noise_everywhere(unsigned seed) {
    std::mt19937 gen(seed);
    noise(gen, {&UF_G3, &UF_G2, &UF_G1}, mesh::NMH_U, mesh::NBNDRY_U);
    noise(gen, {&VF_G3, &VF_G2, &VF_G1}, mesh::NMH_V, mesh::NBNDRY_V);
    noise(gen, {&WF_G3, &WF_G2, &WF_G1}, mesh::NMH_W, mesh::NBNDRY_W);
    if (parameters::SCALAR_ACTIVE) noise(gen, {&SF_G3, &SF_G2, &SF_G1}, mesh::NMH_S, mesh::NBNDRY_S);
}

struct Copy {
    std::vector<cplx> v;
    long rows;
    explicit Copy(const ModalArray& a) : v(a.data(), a.data() + a.size()), rows(a.extent(1)) {}
    cplx operator()(int r, int k) const { return v[static_cast<size_t>((k - 1) * rows + r - 1)]; }
};

bool same_bits(const Copy& a, const Copy& b) {
    return a.v.size() == b.v.size() && std::memcmp(a.v.data(), b.v.data(), sizeof(cplx) * a.v.size()) == 0;
}

cplx times_i(cplx z) { return cplx(-z.imag(), z.real()); }

// ---- axis rules ------------------------------------------------------------------------------

// What the new level holds at an axis node in azimuthal wavenumber m.
struct AxisRule {
    int m;
    bool u_s_p_zero;   // u, the scalar and the pressure vanish
    bool w_is_i_v;     // v and w are i-related (m = 1); otherwise both vanish
};

const AxisRule RULES[] = {{0, false, false}, {1, true, true}, {2, true, false}, {3, true, false}};

const std::string WALL_CASE = "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.005\ngvar_scalar_diff 0.1\n"
                              "btag 2 vel 1 '0.1*cos(z)' '0.2*sin(2*z)+0.05' '0.3*cos(3*z)+0.1*sin(z)'\n"
                              "btag 2 s 1 '0.5*cos(z)'\nbtag 3 s 4\nbtag 4 s 4\n" + PERIODIC;

TEST(AxisymmetricModes, EveryWavenumberObeysItsAxisRuleAfterAStepFromNoise) {
    AxiRun run(WALL_CASE, "fourier -k 4");
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    ASSERT_EQ(static_cast<int>(UF_G3.extent(2)), 4);
    ASSERT_LT(mesh::NMH_OFFAXIS_U, mesh::NMH_U) << "the axis carries free dofs";
    noise_everywhere(11);
    const Copy v_wall(VF_G3), w_wall(WF_G3);
    run.step(1);
    using namespace mesh;
    for (const AxisRule& rule : RULES) {
        const int k = rule.m + 1;
        ASSERT_EQ(element::SEF_Z_OMEGAS(k), rule.m);
        for (int r = NMH_OFFAXIS_U + 1; r <= NMH_U; ++r) {
            ASSERT_TRUE(is_axis_u(r));
            if (rule.u_s_p_zero) EXPECT_EQ(UF_G3(r, k), cplx(0.0, 0.0)) << "u, m = " << rule.m;
            else EXPECT_NE(UF_G3(r, k), cplx(0.0, 0.0)) << "u is solved on the axis for m = 0";
        }
        for (int r = NMH_OFFAXIS_S + 1; r <= NMH_S; ++r)
            if (rule.u_s_p_zero) { EXPECT_EQ(SF_G3(r, k), cplx(0.0, 0.0)) << "s, m = " << rule.m; }
        for (int r = NMH_OFFAXIS_P + 1; r <= NMH_P; ++r)
            if (rule.u_s_p_zero) { EXPECT_EQ(PF_G(r, k), cplx(0.0, 0.0)) << "p, m = " << rule.m; }
        int axis_nodes = 0;
        for (int x = 1; x <= NUMBER_X; ++x) {
            const int v = INDX_X_TO_V(x), w = INDX_X_TO_W(x);
            if (!element::RADIAL_MASK_V(v)) continue;
            ++axis_nodes;
            if (rule.w_is_i_v) {
                EXPECT_NE(VF_G3(v, k), cplx(0.0, 0.0));
                EXPECT_EQ(WF_G3(w, k), times_i(VF_G3(v, k))) << "node " << x;
            } else {
                EXPECT_EQ(VF_G3(v, k), cplx(0.0, 0.0)) << "v, m = " << rule.m << ", node " << x;
                EXPECT_EQ(WF_G3(w, k), cplx(0.0, 0.0)) << "w, m = " << rule.m << ", node " << x;
            }
        }
        EXPECT_GT(axis_nodes, 0);
        // At the wall both v and w are prescribed: the change of variables
        // and back gives them back.
        for (int x = 1; x <= NUMBER_X; ++x) {
            const int v = INDX_X_TO_V(x), w = INDX_X_TO_W(x);
            if (v <= NMH_V || v > NBNDRY_V) continue;
            ASSERT_TRUE(w > NMH_W && w <= NBNDRY_W);
            EXPECT_NEAR(std::abs(VF_G3(v, k) - v_wall(v, k)), 0.0, 1e-16) << "m = " << rule.m;
            EXPECT_NEAR(std::abs(WF_G3(w, k) - w_wall(w, k)), 0.0, 1e-16) << "m = " << rule.m;
        }
    }
}

// ---- uniform flow across the axis ------------------------------------------------------------

TEST(AxisymmetricModes, UniformCrossFlowIsKeptExactlyOnTheAxisAndBitForBitOnFourThreads) {
    const std::string cfg = "gvar_n 6\ngvar_rkv 20\ngvar_dt 0.01\n"
                            "btag 2 vel 1 0.0 '0.5*cos(z)' '-0.5*sin(z)'\n" + PERIODIC +
                            "gvar_init_field 0.0 '0.5*cos(z)' '-0.5*sin(z)' 0.0\n";
    std::vector<Copy> results;
    for (int threads : {1, 4}) {
        AxiRun run(cfg, "fourier -k 4");
        parameters::DERIV_METHOD = 1;
        parameters::NUM_THREADS = threads;
        core::FOLLOW_MACHINE_LOAD = false;
        run.step(20);
        EXPECT_NEAR(parameters::TIME, 0.2, 1e-12);
        const auto zero = [](double, double, double) { return 0.0; };
        EXPECT_LE(max_error(UF_G3, mesh::INDX_U_TO_X, zero), 1e-10);
        EXPECT_LE(max_error(VF_G3, mesh::INDX_V_TO_X, [](double, double, double z) { return 0.5 * std::cos(z); }),
                  1e-10);
        EXPECT_LE(max_error(WF_G3, mesh::INDX_W_TO_X, [](double, double, double z) { return -0.5 * std::sin(z); }),
                  1e-10);
        for (int x = 1; x <= mesh::NUMBER_X; ++x) {
            const int v = mesh::INDX_X_TO_V(x), w = mesh::INDX_X_TO_W(x);
            if (!element::RADIAL_MASK_V(v)) continue;
            for (int k = 1; k <= 4; ++k) {
                if (k == 2) {
                    EXPECT_EQ(WF_G3(w, k), times_i(VF_G3(v, k)));
                    EXPECT_NEAR(VF_G3(v, k).real(), 0.25, 1e-10);
                } else {
                    EXPECT_EQ(VF_G3(v, k), cplx(0.0, 0.0)) << k;
                    EXPECT_EQ(WF_G3(w, k), cplx(0.0, 0.0)) << k;
                }
            }
        }
        for (const ModalArray* a : {&UF_G3, &VF_G3, &WF_G3, &VF_G2, &PF_G}) results.emplace_back(*a);
    }
    for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(same_bits(results[i], results[5 + i])) << i;
}

// ---- forcing terms as the new level sees them ------------------------------------------------

// Without diffusion, pressure and history the new level of mode K is
// DT/gamma0 times the forcing: the explicit stage shows through.
struct Forcing {
    ModalArray FU, FV, FW, FS;
    ti_step::FourierStepTerms terms{};
    explicit Forcing(cplx value) {
        for (auto [a, n] : {std::pair{&FU, mesh::NUMBER_U}, std::pair{&FV, mesh::NUMBER_V},
                            std::pair{&FW, mesh::NUMBER_W}, std::pair{&FS, mesh::NUMBER_S}}) {
            a->allocate(n, UF_G3.extent(2));
            a->fill(value);
        }
        terms = {&FU, &FV, &FW, &FS, {0.0, 0.0, 0.0}};
    }
};

void clear_history() {
    for (ModalArray* a : {&UF_G2, &UF_G1, &UF_G0, &VF_G2, &VF_G1, &VF_G0, &WF_G2, &WF_G1, &WF_G0, &SF_G2, &SF_G1,
                          &SF_G0})
        a->fill(cplx(0.0, 0.0));
}

// Near-axis damping by FOURIER -f: the factor r / 0.5 inside r = 0.5 on
// the advection term of modes 3 and up, in every component.
TEST(AxisymmetricModes, NearAxisDampingScalesTheAdvectionOfHigherModesOnly) {
    for (const std::string fourier : {"fourier -k 4 -f 0.5", "fourier -k 4"}) {
        AxiRun run(WALL_CASE, fourier);
        const bool filter = parameters::FILTER_DIST > 0.0;
        EXPECT_EQ(filter, fourier.find("-f") != std::string::npos);
        parameters::DO_DIFFUSION = parameters::DO_PRESSURE = false;
        clear_history();
        const cplx F(3.0, -2.0);
        const Forcing forcing(F);
        for (int k = 1; k <= 4; ++k) ti_step::DO_TIME_STEP_FOURIER_MODE(k, forcing.terms);
        const double full = parameters::DT / parameters::TIGAMMA0(parameters::ORDER_VELOCITY);
        const double full_s = parameters::DT / parameters::TIGAMMA0(parameters::ORDER_SCALAR);
        struct Component {
            const char* name;
            const ModalArray& level;
            const core::Array<double, 1>& radius;
            int NMH, NBNDRY;
            double full;
        };
        const Component components[] = {
            {"u", UF_G3, element::RADIUS_U, mesh::NMH_U, mesh::NBNDRY_U, full},
            {"v", VF_G3, element::RADIUS_V, mesh::NMH_V, mesh::NBNDRY_V, full},
            {"w", WF_G3, element::RADIUS_W, mesh::NMH_W, mesh::NBNDRY_W, full},
            {"s", SF_G3, element::RADIUS_S, mesh::NMH_S, mesh::NBNDRY_S, full_s},
        };
        int quarter = 0, half = 0;
        for (const Component& c : components)
            for (int k = 1; k <= 4; ++k)
                for (int r = 1; r <= static_cast<int>(c.level.extent(1)); ++r) {
                    const double rad = c.radius(r);
                    if ((r > c.NMH && r <= c.NBNDRY) || rad < 1e-11) continue;
                    const double q = (filter && k >= 3 && rad < 0.5) ? rad / 0.5 : 1.0;
                    quarter += std::fabs(rad - 0.25) < 1e-14;
                    half += std::fabs(rad - 0.5) < 1e-14;
                    const cplx expected = (q * c.full) * F;
                    EXPECT_NEAR(std::abs(c.level(r, k) - expected), 0.0, 1e-14)
                        << c.name << " mode " << k << " r = " << rad;
                }
        EXPECT_GT(quarter, 0);
        EXPECT_GT(half, 0);
        // The mean mode is never damped and u is solved on the axis there:
        // the unweighted predictor, DT F / gamma0.
        for (int r = mesh::NMH_OFFAXIS_U + 1; r <= mesh::NMH_U; ++r)
            EXPECT_NEAR(std::abs(UF_G3(r, 1) - full * F), 0.0, 1e-15);
    }
}

// AXIROTATE 0.5: 2 Omega = 1 times the estimate of w is added to the v
// forcing and 1 times the estimate of v taken from the w forcing, at the
// same node, in every mode.
TEST(AxisymmetricModes, RotatingFrameCouplesTheRadialAndAzimuthalForcing) {
    AxiRun run(WALL_CASE, "fourier -k 4", "axirotate 0.5");
    ASSERT_TRUE(parameters::AXIROTATE_ACTIVE);
    parameters::DO_DIFFUSION = parameters::DO_PRESSURE = parameters::DO_ADVECTION = false;
    noise_everywhere(5);
    clear_history();
    const Copy v_est(VF_G3), w_est(WF_G3);
    const Forcing none(cplx(0.0, 0.0));
    for (int k = 1; k <= 4; ++k) ti_step::DO_TIME_STEP_FOURIER_MODE(k, none.terms);
    const double g = parameters::DT / parameters::TIGAMMA0(parameters::ORDER_VELOCITY);
    int checked = 0;
    for (int x = 1; x <= mesh::NUMBER_X; ++x) {
        const int v = mesh::INDX_X_TO_V(x), w = mesh::INDX_X_TO_W(x);
        if (element::RADIAL_MASK_V(v) || (v > mesh::NMH_V && v <= mesh::NBNDRY_V)) continue;
        for (int k = 1; k <= 4; ++k) {
            EXPECT_NEAR(std::abs(VF_G3(v, k) - g * w_est(w, k)), 0.0, 1e-15) << "node " << x << " mode " << k;
            EXPECT_NEAR(std::abs(WF_G3(w, k) + g * v_est(v, k)), 0.0, 1e-15) << "node " << x << " mode " << k;
            ++checked;
        }
    }
    EXPECT_GT(checked, 100);
}

// ---- update without diffusion --------------------------------------------------------------------

// From random levels, with the pressure on and the advection off: off the
// axis every new value is the unweighted update (predictor minus DT times
// the pressure gradient, over gamma0; the azimuthal gradient is i m p / r);
// on the axis the rows the Helmholtz path would impose are zero and the
// others take the unweighted update at that dof.
TEST(AxisymmetricModes, UpdateWithoutDiffusionUndoesTheRadiusWeight) {
    AxiRun run(WALL_CASE, "fourier -k 4");
    parameters::DO_DIFFUSION = parameters::DO_ADVECTION = false;
    noise_everywhere(23);
    // The noise levels count as a history: the step takes the full orders.
    parameters::BASE_HISTORY_LEVELS = parameters::SCALAR_HISTORY_LEVELS = 3;
    const Copy u2(UF_G3), u1(UF_G2), u0(UF_G1), v2(VF_G3), v1(VF_G2), v0(VF_G1), w2(WF_G3), w1(WF_G2),
        w0(WF_G1), s2(SF_G3), s1(SF_G2), s0(SF_G1);
    run.step(1);
    const int J = parameters::ORDER_VELOCITY, JS = parameters::ORDER_SCALAR;
    const double dt = parameters::DT;
    using namespace mesh;
    std::vector<cplx> px(static_cast<size_t>(NUMBER_U)), py(static_cast<size_t>(NUMBER_V)),
        pz(static_cast<size_t>(NUMBER_W));
    struct Component {
        const char* name;
        const ModalArray& level;
        const Copy &l2, &l1, &l0;
        const std::vector<cplx>* grad;
        bool azimuthal;
        const core::Array<double, 1>& radius;
        const core::Array<int, 1>& nmh_fields;
        int NMH, NBNDRY, order;
    };
    const Component components[] = {
        {"u", UF_G3, u2, u1, u0, &px, false, element::RADIUS_U, element::NMH_FIELDS_U, NMH_U, NBNDRY_U, J},
        {"v", VF_G3, v2, v1, v0, &py, false, element::RADIUS_V, element::NMH_FIELDS_V, NMH_V, NBNDRY_V, J},
        {"w", WF_G3, w2, w1, w0, &pz, true, element::RADIUS_W, element::NMH_FIELDS_W, NMH_W, NBNDRY_W, J},
        {"s", SF_G3, s2, s1, s0, nullptr, false, element::RADIUS_S, element::NMH_FIELDS_S, NMH_S, NBNDRY_S, JS},
    };
    int axis_free = 0, axis_zero = 0;
    for (int k = 1; k <= 4; ++k) {
        ti_pressure::modes::pressure_gradient(element::SEF_Z_OMEGAS(k), core::View1<const cplx>(&PF_G(1, k), NUMBER_P),
                                              core::View1<cplx>(px.data(), NUMBER_U),
                                              core::View1<cplx>(py.data(), NUMBER_V),
                                              core::View1<cplx>(pz.data(), NUMBER_W));
        for (const Component& c : components) {
            const double a0 = parameters::TIALPHA0(c.order), a1 = parameters::TIALPHA1(c.order),
                         a2 = parameters::TIALPHA2(c.order), gamma = parameters::TIGAMMA0(c.order);
            for (int r = 1; r <= static_cast<int>(c.level.extent(1)); ++r) {
                if (r > c.NMH && r <= c.NBNDRY) continue;
                const double rad = c.radius(r);
                const bool axis = rad < 1e-11;
                const cplx got = c.level(r, k);
                ASSERT_TRUE(std::isfinite(got.real()) && std::isfinite(got.imag()));
                if (axis && r > c.nmh_fields(k)) {
                    EXPECT_EQ(got, cplx(0.0, 0.0)) << c.name << " mode " << k;
                    ++axis_zero;
                    continue;
                }
                cplx update = a0 * c.l2(r, k) + a1 * c.l1(r, k) + a2 * c.l0(r, k);
                if (c.grad) update -= dt * (*c.grad)[static_cast<size_t>(r - 1)] / (c.azimuthal && !axis ? rad : 1.0);
                update /= gamma;
                axis_free += axis;
                EXPECT_NEAR(std::abs(got - update), 0.0, 1e-12 * (1.0 + std::abs(update)))
                    << c.name << " mode " << k << " r = " << rad;
            }
        }
    }
    // Axis values of u and s in mode 0 and of w in mode 1 are free.
    EXPECT_GT(axis_free, 0);
    EXPECT_GT(axis_zero, 0);
}

// ---- the high-order pressure condition -----------------------------------------------------------

// Of the nodes of the condition set, those whose pressure lies on the axis
// receive nothing when the modes of an axisymmetric Fourier run ask for it;
// the others the same as without the request.
TEST(AxisymmetricModes, HighOrderPressureConditionLeavesAxisNodesOut) {
    AxiRun run(WALL_CASE, "fourier -k 4");
    using namespace mesh;
    int axis_entries = 0;
    for (int i = 1; i <= parameters::NUM_PBC_NODES; ++i) axis_entries += ti_initialization::PBC.INDX_P(i) > NMH_OFFAXIS_P;
    ASSERT_GT(axis_entries, 0) << "the axis takes the computed pressure condition";
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    auto random = [&](long n) {
        std::vector<cplx> v(static_cast<size_t>(n));
        for (auto& z : v) z = cplx(d(gen), d(gen));
        return v;
    };
    const auto u0 = random(NUMBER_U), u1 = random(NUMBER_U), u2 = random(NUMBER_U), v0 = random(NUMBER_V),
               v1 = random(NUMBER_V), v2 = random(NUMBER_V), w1 = random(NUMBER_W), w2 = random(NUMBER_W);
    const auto lx = random(NEL_NODES), ly = random(NEL_NODES), au = random(NUMBER_U), av = random(NUMBER_V);
    const auto start = random(NUMBER_P);
    const ti_pressure::modes::ModeLevels L{u0, u1, u2, v0, v1, v2, w1, w2};
    std::vector<cplx> all = start, off_axis = start;
    const core::View1<const cplx> AU(au.data(), NUMBER_U), AV(av.data(), NUMBER_V);
    int changed = 0;
    ti_pressure::modes::add_high_order_condition(L, lx, ly, AU, AV, all);
    ti_pressure::modes::add_high_order_condition(L, lx, ly, AU, AV, off_axis, true);
    for (int i = 1; i <= parameters::NUM_PBC_NODES; ++i) {
        const size_t p = static_cast<size_t>(ti_initialization::PBC.INDX_P(i) - 1);
        const bool on_side = ti_initialization::PBC.NML_X(i) != 0.0 || ti_initialization::PBC.NML_Y(i) != 0.0;
        if (ti_initialization::PBC.INDX_P(i) > NMH_OFFAXIS_P) {
            EXPECT_EQ(off_axis[p], start[p]);
            if (on_side) { EXPECT_NE(all[p], start[p]); }
        } else {
            EXPECT_EQ(off_axis[p], all[p]);
            changed += all[p] != start[p];
        }
    }
    EXPECT_GT(changed, 0);
}

} // namespace
