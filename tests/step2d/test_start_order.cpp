// The first steps of a run whose history levels are copies of one field:
// a decaying shear wave u = exp(-pi^2 t / RKV) cos(pi y) started from
// cos(pi y) (an initial expression without t, so INIT fills the three
// levels alike) must still converge at the order of the scheme, and a start
// from the exact history (the expression in t) is left at the full order.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

constexpr double PI = 3.141592653589793;
constexpr double RKV = 10.0;
constexpr double T_END = 0.5;

double shear_u(double y, double t) { return std::exp(-PI * PI * t / RKV) * std::cos(PI * y); }

std::string sci(double x) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    return buf;
}

// [0, 1]^2, periodic in x (sides 2 and 4), the exact u on y = 0 and y = 1.
// With IN_TIME the initial expression carries t.
double shear_wave_error(int order, double dt, bool in_time) {
    const std::string exact = "'exp(-3.141592653589793^2*t/10)*cos(3.141592653589793*y)'";
    const std::string start = in_time ? exact : "'cos(3.141592653589793*y)'";
    Case c(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, {1, 2, 1, 4}),
           "gvar_n 8\ngvar_rkv 10\ngvar_dt " + std::to_string(dt) +
               "\nbtag 1 vel 1 " + exact +
               " 0.0\nbtag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
               "gvar_init_field " + start + " 0.0\n");
    parameters::ORDER_VELOCITY = order;
    parameters::ORDER_PRESSURE = order - 1;
    c.init();
    EXPECT_EQ(parameters::BASE_HISTORY_LEVELS, in_time ? 3 : 1);
    c.step(static_cast<int>(std::lround(T_END / dt)));
    const double t = parameters::TIME;
    EXPECT_NEAR(t, T_END, 1e-12);
    return std::max(u_error([&](double, double y) { return shear_u(y, t); }),
                    v_error([](double, double) { return 0.0; }));
}

TEST(StartOrder, ShearWaveFromEqualLevelsConvergesAtTheSchemesOrder) {
    const double dts[] = {0.02, 0.01, 0.005};
    std::vector<double> e[4];
    for (int order : {1, 2, 3})
        for (double dt : dts) e[order].push_back(shear_wave_error(order, dt, false));
    std::string table;
    for (int order : {1, 2, 3}) {
        table += "order " + std::to_string(order) + ":";
        for (double x : e[order]) table += " " + sci(x);
        table += "\n";
    }
    RecordProperty("errors", table);
    // First order halves its error; the ramped starts of orders 2 and 3 keep
    // (at least) second order, and order 3 stays below order 1 throughout.
    for (size_t i = 0; i + 1 < e[1].size(); ++i) {
        EXPECT_NEAR(e[1][i] / e[1][i + 1], 2.0, 0.3) << table;
        EXPECT_GE(e[2][i] / e[2][i + 1], 3.5) << table;
        EXPECT_GE(e[3][i] / e[3][i + 1], 3.5) << table;
    }
    for (size_t i = 0; i < e[1].size(); ++i) EXPECT_LT(e[3][i], e[1][i]) << table;
}

TEST(StartOrder, ExactHistoryKeepsTheFullOrderFromTheFirstStep) {
    // The levels hold the exact history: third order without a ramp (with
    // one the first steps would cost the order).
    const double e1 = shear_wave_error(3, 0.02, true), e2 = shear_wave_error(3, 0.01, true);
    EXPECT_GE(e1 / e2, 7.0) << e1 << " " << e2;
    // No operator of a lower order was needed.
    EXPECT_FALSE(element::HAS_LOWER_ORDER_OPERATORS(0));
}

TEST(StartOrder, RampOperatorsLiveForTheirOwnStepAndSplitStartsMatchOneCall) {
    // A ramp spread over several STEP calls gives the fields of one call bit
    // for bit; a call that ends within the ramp leaves no lower order held
    // (the next step takes the next order; see the test below for the
    // orders held step by step).
    auto run = [](const std::vector<int>& calls, std::vector<std::pair<bool, bool>>* held) {
        Case c(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, {1, 2, 1, 4}),
               "gvar_n 7\ngvar_rkv 10\ngvar_dt 0.01\nbtag 1 vel 1 'cos(3.141592653589793*y)' 0.0\n"
               "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
               "gvar_init_field 'cos(3.141592653589793*y)' '0.1*sin(3.141592653589793*x)'\n");
        c.init();
        // INIT chooses the derivative method by timing: both runs take the
        // same one, whatever the load.
        parameters::DERIV_METHOD = 3;
        for (int n : calls) {
            c.step(n);
            if (held)
                held->push_back({element::HOLDS_LOWER_ORDER_OPERATORS(1), element::HOLDS_LOWER_ORDER_OPERATORS(2)});
        }
        std::vector<double> f(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
        f.insert(f.end(), ti_vect::V_G3.begin(), ti_vect::V_G3.end());
        f.insert(f.end(), ti_vect::P_G.begin(), ti_vect::P_G.end());
        return f;
    };
    // The ramp by iteration through INIT's operators, and by direct solves.
    for (bool iterate : {true, false}) {
        SCOPED_TRACE(iterate ? "iterated" : "direct");
        element::ITERATE_LOWER_ORDERS = iterate;
        std::vector<std::pair<bool, bool>> held;
        const std::vector<double> split = run({1, 1, 3}, &held);
        const std::vector<double> whole = run({5}, nullptr);
        element::ITERATE_LOWER_ORDERS = true;
        ASSERT_EQ(held.size(), 3u);
        for (const auto& h : held) EXPECT_EQ(h, std::make_pair(false, false));
        EXPECT_FALSE(element::HOLDS_LOWER_ORDER_OPERATORS(1) || element::HOLDS_LOWER_ORDER_OPERATORS(2));
        ASSERT_EQ(split.size(), whole.size());
        EXPECT_TRUE(std::equal(split.begin(), split.end(), whole.begin()));
    }
}

// What each call of the step's clock saw: INIT's full-order operators
// released, order 1 held, order 2 held.
std::vector<std::array<bool, 3>> seen_by_clock;
double watching_clock() {
    seen_by_clock.push_back({element::FULL_ORDER_OPERATORS_RELEASED(), element::HOLDS_LOWER_ORDER_OPERATORS(1),
                             element::HOLDS_LOWER_ORDER_OPERATORS(2)});
    return core::wall_time();
}

// The ramp of a start through operators built for its lower orders (the
// direct solves), while it lives.
struct DirectRamp {
    DirectRamp() { element::ITERATE_LOWER_ORDERS = false; }
    ~DirectRamp() { element::ITERATE_LOWER_ORDERS = true; }
};

TEST(StartOrder, InitsOperatorsGoWhileTheRampStepsAndComeBackBitForBit) {
    // While a lower order steps the flow through operators of its own,
    // INIT's velocity operators are not held beside it; from the first
    // full-order step on (and once the call ends) they are there again,
    // equal to INIT's bit for bit, also after a call that ends within the
    // ramp.
    const DirectRamp direct;
    Case c(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, {1, 2, 1, 4}),
           "gvar_n 7\ngvar_rkv 10\ngvar_dt 0.01\nbtag 1 vel 1 'cos(3.141592653589793*y)' 0.0\n"
           "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
           "gvar_init_field 'cos(3.141592653589793*y)' '0.1*sin(3.141592653589793*x)'\n");
    c.init();
    ASSERT_EQ(parameters::ORDER_VELOCITY, 3);
    struct Copy {
        std::vector<double> inv, lc, lct, hhd;
        std::vector<int> hhh_rows, hhd_cols;
    };
    auto copy_of = [](int var) {
        const element::HelmholtzMembers m = element::HELMHOLTZ_AT_ORDER(var, 0);
        Copy x;
        x.inv.assign(m.INVHE_I->begin(), m.INVHE_I->end());
        x.lc.assign(m.LC_INVHI->begin(), m.LC_INVHI->end());
        x.lct.assign(m.INVHI_LCT->begin(), m.INVHI_LCT->end());
        const mat_ops::CSR_MATRIX& d = (*m.HHD)(0);
        const long used = d.ROWINDEX.size() > 0 ? d.ROWINDEX(d.ROWINDEX.size()) - 1 : 0;
        x.hhd.assign(d.VAL.data(), d.VAL.data() + used);
        x.hhd_cols.assign(d.COL.data(), d.COL.data() + used);
        x.hhh_rows.assign((*m.HHH)(0).ROWINDEX.begin(), (*m.HHH)(0).ROWINDEX.end());
        return x;
    };
    auto same = [](const Copy& a, const Copy& b) {
        return a.inv == b.inv && a.lc == b.lc && a.lct == b.lct && a.hhd == b.hhd && a.hhd_cols == b.hhd_cols &&
               a.hhh_rows == b.hhh_rows;
    };
    const Copy u0 = copy_of(1), v0 = copy_of(2);
    ASSERT_FALSE(u0.inv.empty());
    ASSERT_FALSE(u0.lct.empty());
    seen_by_clock.clear();
    ti_step::WALL_CLOCK = watching_clock;
    c.step(1);
    // A call that ends within the ramp leaves INIT's operators in place.
    EXPECT_FALSE(element::FULL_ORDER_OPERATORS_RELEASED());
    EXPECT_TRUE(same(copy_of(1), u0));
    EXPECT_TRUE(same(copy_of(2), v0));
    c.step(3);
    ti_step::WALL_CLOCK = core::wall_time;
    EXPECT_FALSE(element::FULL_ORDER_OPERATORS_RELEASED());
    EXPECT_TRUE(same(copy_of(1), u0));
    EXPECT_TRUE(same(copy_of(2), v0));
    // What the clock saw, repeats dropped: before the first step nothing of
    // the ramp; step 1 on order 1 alone; the second call's start on INIT's
    // operators alone (the first call released its order 1 before it built
    // them again); step 2 on order 2 alone; steps 3 and 4 on INIT's
    // operators only.
    std::vector<std::array<bool, 3>> states;
    for (const auto& s : seen_by_clock)
        if (states.empty() || states.back() != s) states.push_back(s);
    const std::vector<std::array<bool, 3>> expected = {
        {false, false, false}, {true, true, false}, {false, false, false}, {true, false, true}, {false, false, false}};
    EXPECT_EQ(states, expected);
}

TEST(StartOrder, LowerOrderOperatorsEqualInitsAtTheFullOrders) {
    // The builder of the lower-order operators, asked for the full orders,
    // reproduces INIT's blocks and boundary matrices bit for bit: planar and
    // axisymmetric (radial terms of v and w), with perturbation wavenumbers.
    for (bool axi : {false, true}) {
        SCOPED_TRACE(axi);
        Case c(rect_mesh(2, 2, 0.0, 1.0, 0.5, 1.5, {1, 2, 1, 4}),
               "gvar_n 6\ngvar_rkv 30\ngvar_dt 0.01\ngvar_scalar_diff 0.5\n"
               "btag 1 vel 1 0.0 0.0\nbtag 1 s 1 0.0\nbtag 2 vel 4\nbtag 2 p 4\nbtag 2 s 4\n"
               "btag 4 vel 4\nbtag 4 p 4\nbtag 4 s 4\n");
        parameters::AXISYMMETRIC = axi;
        parameters::SCALAR_ACTIVE = true;
        parameters::PERT_ACTIVE = true;
        parameters::NPERT = 2;
        parameters::FLOQ_MODES.deallocate();
        parameters::FLOQ_MODES.allocate(2);
        parameters::FLOQ_MODES(1) = 0.0;
        parameters::FLOQ_MODES(2) = 1.5;
        testing::internal::CaptureStdout();
        element::MAKE_INV_MATRICES();
        testing::internal::GetCapturedStdout();
        element::HelmholtzBuild b;
        testing::internal::CaptureStdout();
        element::BUILD_HELMHOLTZ_OPERATORS(3, 3, 0, 2, b);
        testing::internal::GetCapturedStdout();
        auto same_blocks = [](const auto& a, const auto& x) {
            return a.size() == x.size() && std::equal(a.begin(), a.end(), x.begin());
        };
        auto same_matrix = [](const mat_ops::CSR_MATRIX& a, const mat_ops::CSR_MATRIX& x) {
            const long n = a.ROWINDEX.size();
            if (n != x.ROWINDEX.size() || !std::equal(a.ROWINDEX.begin(), a.ROWINDEX.end(), x.ROWINDEX.begin()))
                return false;
            const long used = n > 0 ? a.ROWINDEX(n) - 1 : 0;
            return std::equal(a.VAL.data(), a.VAL.data() + used, x.VAL.data()) &&
                   std::equal(a.COL.data(), a.COL.data() + used, x.COL.data());
        };
        const element::HelmholtzBuild::Member* members[] = {&b.U, &b.V, &b.W, &b.S};
        for (int var = 1; var <= 4; ++var) {
            SCOPED_TRACE(var);
            const element::HelmholtzMembers init = element::HELMHOLTZ_AT_ORDER(var, 0);
            const element::HelmholtzBuild::Member& m = *members[var - 1];
            ASSERT_NE(m.blocks_of, nullptr);
            EXPECT_TRUE(same_blocks(m.blocks_of->INVHE_I, *init.INVHE_I));
            EXPECT_TRUE(same_blocks(m.blocks_of->LC_INVHI, *init.LC_INVHI));
            EXPECT_TRUE(same_blocks(m.blocks_of->INVHI_LCT, *init.INVHI_LCT));
            for (int k = 0; k <= 2; ++k) {
                EXPECT_TRUE(same_matrix(m.HHH(k), (*init.HHH)(k))) << k;
                EXPECT_TRUE(same_matrix(m.HHD(k), (*init.HHD)(k))) << k;
            }
        }
        element::RELEASE_HELMHOLTZ_BUILD(b);
        parameters::AXISYMMETRIC = false;
        parameters::SCALAR_ACTIVE = false;
        parameters::PERT_ACTIVE = false;
        parameters::NPERT = 0;
    }
}

} // namespace
