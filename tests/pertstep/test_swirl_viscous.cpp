// The viscous stage and the symmetry correction of perturbation fields with
// a third base-velocity component, where every velocity component is
// complex: the change of variables that decouples the radial and azimuthal
// solves, the axis values of the first azimuthal mode, independent solves of
// the real and imaginary parts in planar runs, and the correction of the
// imaginary parts on symmetry sides and the axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "pertstep/pertstep_support.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_step.hpp"

namespace {

using namespace pertstep_test;
using Col = core::View1<double>;
using ConstCol = core::View1<const double>;
using Levels = core::Array<double, 2>* const[4];

class SwirlViscous : public testing::Test {
protected:
    void TearDown() override {
        parameters::WVEL_ACTIVE = false;
        reset_switches();
    }
};

void start_with_wvel(const std::string& mesh_text, const std::string& cfg, const std::vector<double>& modes,
                     bool axi) {
    start_case(mesh_text, cfg, modes, axi, [] {
        parameters::WVEL_ACTIVE = true;
        floquet::REALLOC_FLOQ_VECTORS();
    });
    parameters::FREEZE_BASE = true;
}

// The six parts of every field on all levels, part p from f(p, x, y).
using PartFn = std::function<double(int p, double x, double y)>;

struct Parts {
    core::Array<double, 2>* lv[6][4];
};

Parts all_parts() {
    using namespace floquet;
    return {{{&UP_G0, &UP_G1, &UP_G2, &UP_G3},
             {&VP_G0, &VP_G1, &VP_G2, &VP_G3},
             {&WP_G0, &WP_G1, &WP_G2, &WP_G3},
             {&UP_IMAG_G0, &UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3},
             {&VP_IMAG_G0, &VP_IMAG_G1, &VP_IMAG_G2, &VP_IMAG_G3},
             {&WP_IMAG_G0, &WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3}}};
}

constexpr char VAR_OF_PART[6] = {'u', 'v', 'w', 'u', 'v', 'w'};

void fill_parts(const PartFn& f) {
    const Parts ps = all_parts();
    for (int k = 1; k <= parameters::NPERT; ++k)
        for (int p = 0; p < 6; ++p)
            fill_levels({ps.lv[p][0], ps.lv[p][1], ps.lv[p][2], ps.lv[p][3]}, k, VAR_OF_PART[p],
                        [f, p](double x, double y) { return f(p, x, y); });
}

// Smooth, distinct values of the six parts, nonzero on the axis.
double part_value(int p, double x, double y) {
    switch (p) {
    case 0: return 1.0 + x * y;
    case 1: return 0.5 + y - x * x;
    case 2: return std::cos(x + y);
    case 3: return x - 2.0 * y + 0.3;
    case 4: return std::sin(2 * x) + 0.7;
    default: return 1.5 - x * y * y;
    }
}

// The orders the solves were handed, in call order.
std::vector<int> solve_orders;

void copy_solve(int, int order, ConstCol rhs, Col result) {
    solve_orders.push_back(order);
    for (long i = 1; i <= result.size(); ++i) result(i) = rhs(i);
}
void zero_solve(int, int order, ConstCol, Col result) {
    solve_orders.push_back(order);
    result.fill(0.0);
}

// With solves that copy their right-hand side the change of variables
// returns the provisional v and w (both sets of parts: w_sign 1 and -1);
// with one solve zeroing its result, the other combination alone comes
// back: the v solve receives v - s w, the w solve v + s w.  Both solves
// run at the order the step hands on.
TEST_F(SwirlViscous, ChangeOfVariablesAroundTheCoupledSolves) {
    start_with_wvel(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 3, 2, 1, 4),
                    "gvar_n 6\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
                    "btag 2 p 4\nbtag 4 p 4\n",
                    {1.0}, true);
    using namespace mesh;
    struct Case {
        const char* name;
        ti_step::PartSolve solve_v, solve_w;
        double a, b;  // how much of v - s w and of v + s w comes back
        int order;    // the step's velocity order
    };
    const Case cases[] = {{"identity", copy_solve, copy_solve, 1, 1, 3},
                          {"v solve alone", copy_solve, zero_solve, 1, 0, 2},
                          {"w solve alone", zero_solve, copy_solve, 0, 1, 1}};
    core::Array<double, 1> vi(NUMBER_V), wi(NUMBER_W), v3(NUMBER_V), w3(NUMBER_W), A(NUMBER_V), B(NUMBER_W);
    for (int d = 1; d <= NUMBER_V; ++d) {
        const Point p = dof_position('v', d);
        vi(d) = part_value(1, p.x, p.y);
    }
    for (int d = 1; d <= NUMBER_W; ++d) {
        const Point p = dof_position('w', d);
        wi(d) = part_value(2, p.x, p.y);
    }
    for (const Case& c : cases)
        for (const double s : {1.0, -1.0}) {
            SCOPED_TRACE(std::string(c.name) + (s > 0 ? " first set" : " second set"));
            v3.fill(std::nan(""));
            w3.fill(std::nan(""));
            solve_orders.clear();
            ti_step::COUPLED_RADIAL_AZIMUTHAL_SOLVE(1, vi.view(), wi.view(), v3.view(), w3.view(), s, A.view(),
                                                    B.view(), c.order, c.solve_v, c.solve_w);
            // v - s w and v + s w of the node, each kept or dropped.
            double worst = 0.0;
            for (int n = 1; n <= NUMBER_X; ++n) {
                const int iv = INDX_X_TO_V(n), iw = INDX_X_TO_W(n);
                const double minus = c.a * (vi(iv) - s * wi(iw)), plus = c.b * (vi(iv) + s * wi(iw));
                worst = std::max(worst, std::fabs(v3(iv) - 0.5 * (minus + plus)));
                worst = std::max(worst, std::fabs(w3(iw) - s * 0.5 * (plus - minus)));
            }
            EXPECT_LT(worst, 1e-15);
            EXPECT_EQ(solve_orders, std::vector<int>(2, c.order));
        }
}


// A diffusion step of the pipe from parts nonzero on the axis (no advection,
// no pressure): on the axis the v operator fixes v + i w at zero, and the w
// operator fixes v - i w too unless m = 1.  So for m = 1 v_re = w_im and
// v_im = -w_re there (not both zero: the free combination is solved for),
// for m = 2 all four vanish, and u vanishes for both.
TEST_F(SwirlViscous, AxisValuesOfTheRadialAndAzimuthalParts) {
    start_with_wvel(rect_mesh(1, 3, 0.0, 1.0, 0.0, 1.0, 3, 2, 1, 4),
                    "gvar_n 7\ngvar_dt 0.01\ngvar_rkv 5\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 4\nbtag 4 vel 4\n"
                    "btag 2 p 4\nbtag 4 p 4\n",
                    {1.0, 2.0}, true);
    parameters::DO_ADVECTION = parameters::DO_PRESSURE = false;
    fill_parts(part_value);
    steps(1);
    using namespace floquet;
    using namespace mesh;
    int on_axis = 0;
    for (int n = 1; n <= NUMBER_X; ++n) {
        const int iv = INDX_X_TO_V(n), iw = INDX_X_TO_W(n), iu = INDX_X_TO_U(n);
        if (!element::RADIAL_MASK_V(iv) || iv > NMH_V) continue;  // off the axis, or the wall's corner
        ++on_axis;
        EXPECT_NEAR(VP_G3(iv, 1), WP_IMAG_G3(iw, 1), 1e-13);
        EXPECT_NEAR(VP_IMAG_G3(iv, 1), -WP_G3(iw, 1), 1e-13);
        EXPECT_GT(std::fabs(VP_G3(iv, 1)) + std::fabs(VP_IMAG_G3(iv, 1)), 1e-3);
        for (auto* a : {&VP_G3, &VP_IMAG_G3}) EXPECT_EQ((*a)(iv, 2), 0.0);
        for (auto* a : {&WP_G3, &WP_IMAG_G3}) EXPECT_EQ((*a)(iw, 2), 0.0);
        for (int k = 1; k <= 2; ++k) {
            EXPECT_EQ(UP_G3(iu, k), 0.0);
            EXPECT_EQ(UP_IMAG_G3(iu, k), 0.0);
        }
    }
    EXPECT_GT(on_axis, 3);
}

// Planar diffusion step (no advection, no pressure) on a box whose top side
// holds u and v but leaves w free: the real and imaginary part of each
// component meet the same operator and nothing else, so exchanging the two
// parts of every component exchanges the results.
TEST_F(SwirlViscous, PlanarPartsAreSolvedIndependently) {
    start_with_wvel(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 1, 2, 3, 4),
                    "gvar_n 6\ngvar_dt 0.01\ngvar_rkv 5\nbtag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"
                    "btag 3 w 2 0.0\nbtag 2 vel 4\nbtag 4 vel 4\nbtag 2 p 4\nbtag 4 p 4\n",
                    {1.5}, false);
    parameters::DO_ADVECTION = parameters::DO_PRESSURE = false;
    const Parts ps = all_parts();
    std::vector<std::vector<double>> first(6), second(6);
    auto record = [&](std::vector<std::vector<double>>& into) {
        for (int p = 0; p < 6; ++p) {
            const auto col = ps.lv[p][3]->col(1);
            into[p].assign(col.data(), col.data() + col.size());
        }
    };
    // Both steps at the full order from steady histories.
    fill_parts(part_value);
    parameters::ORDER_RAMP_UP = false;
    parameters::PERT_HISTORY_LEVELS = 3;  // the levels hold the history
    steps(1);
    record(first);
    fill_parts([](int p, double x, double y) { return part_value((p + 3) % 6, x, y); });
    parameters::TIME = 0.0;
    steps(1);
    record(second);
    for (int p = 0; p < 6; ++p) {
        SCOPED_TRACE(p);
        ASSERT_EQ(first[p].size(), second[(p + 3) % 6].size());
        for (size_t i = 0; i < first[p].size(); ++i) EXPECT_EQ(first[p][i], second[(p + 3) % 6][i]) << i;
    }
    // The top side fixes v, not w: the operators differ there.
    double w_top = 0.0;
    for (int d = 1; d <= mesh::NUMBER_W; ++d)
        if (std::fabs(dof_position('w', d).y - 1.0) < 1e-12) w_top = std::max(w_top, std::fabs(first[2][d - 1]));
    EXPECT_GT(w_top, 1e-2);
}

// Symmetry sides correct the imaginary in-plane parts as they correct the
// real ones (and, in axisymmetric runs, the axis values follow the same
// rule): with equal real and imaginary inputs the two parts come out equal,
// and the normal velocity on the symmetry side x = 0 is zero.
TEST_F(SwirlViscous, SymmetrySidesCorrectTheImaginaryParts) {
    for (const bool axi : {false, true}) {
        SCOPED_TRACE(axi ? "axisymmetric" : "planar");
        start_with_wvel(rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, 3, 2, 1, 4),
                        "gvar_n 5\ngvar_dt 0.01\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 4 vel 5\n",
                        {1.0, 2.0}, axi);
        ASSERT_TRUE(parameters::SYMMETRY_BC_ACTIVE);
        parameters::DO_ADVECTION = parameters::DO_PRESSURE = parameters::DO_DIFFUSION = false;
        fill_parts([](int p, double x, double y) { return part_value(p % 3, x, y); });
        steps(1);
        using namespace floquet;
        int on_side = 0;
        for (int k = 1; k <= 2; ++k) {
            for (int d = 1; d <= mesh::NUMBER_U; ++d) {
                EXPECT_EQ(UP_IMAG_G3(d, k), UP_G3(d, k)) << d;
                if (d <= mesh::NBNDRY_U && std::fabs(dof_position('u', d).x) < 1e-12) {
                    EXPECT_NEAR(UP_IMAG_G3(d, k), 0.0, 1e-13) << d;
                    ++on_side;
                }
            }
            for (int d = 1; d <= mesh::NUMBER_V; ++d) EXPECT_EQ(VP_IMAG_G3(d, k), VP_G3(d, k)) << d;
        }
        EXPECT_GT(on_side, 4);
        parameters::WVEL_ACTIVE = false;
        reset_switches();
    }
}

}  // namespace
