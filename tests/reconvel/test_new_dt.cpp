// History levels moved onto a new time step: every family of evolving
// fields, against levels that sample polynomials in time.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "stability/floquet.hpp"
#include "timeint/reconvel.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using core::Array;
using cplx = std::complex<double>;

// The value of row k (column I) of a family at time t: a quadratic in t.
double quad(int family, int k, int I, double t) {
    // Family, row and column all enter the coefficients, so values taken from the wrong field or
    // index show up. The curvature c stays positive for the indices used here (at least 0.57 - 0.4
    // = 0.17), so a merely linear interpolation would fail too. For example, quad(1, 1, 0, -0.02)
    // has a = 0.31, b = 0.83, c = 0.57 and gives 0.293628.
    const double a = 0.3 * family + 0.01 * k + 0.1 * I, b = 1.0 - 0.2 * family + 0.03 * k, c = 0.5 + 0.07 * k - 0.1 * I;
    return a + b * t + c * t * t;
}

struct Level3 {
    Array<double, 1>* g[4];  // G0..G3
};

// Works on the global field arrays without loading a mesh: sizes and switches are set by hand,
// fill_all allocates and samples the levels, and run changes them in place. A test must set NPERT
// before fill_all, which sizes the perturbation arrays by it, and its switches and history counts
// before run.
class NewStepTest : public testing::Test {
protected:
    void SetUp() override {
        using namespace parameters;
        mesh::NDIM = 2;
        // Five different sizes, so that a loop running over the row count of another family does
        // not go unnoticed.
        mesh::NUMBER_U = 7;
        mesh::NUMBER_V = 6;
        mesh::NUMBER_W = 5;
        mesh::NUMBER_S = 4;
        mesh::NUMBER_P = 3;
        WVEL_ACTIVE = SCALAR_ACTIVE = FOURIER_ACTIVE = false;
        NPERT = 0;
        NPLANES = 1;
        // Every level holds the history.
        BASE_HISTORY_LEVELS = SCALAR_HISTORY_LEVELS = 3;
    }
    // ShortHistoriesTakeTheirRealLevelsAlone ends with the counts at 2 and 3. The switches and
    // sizes need no reset here because SetUp sets them again before the next test.
    void TearDown() override { parameters::BASE_HISTORY_LEVELS = parameters::SCALAR_HISTORY_LEVELS = 3; }

    // Every level of the real families, sampled from quad at G3 = 0,
    // G2 = -h, G1 = -2h, G0 = -3h; the complementary perturbation parts
    // with rows only when with_imag.
    void fill_all(double h, bool with_imag) {
        using namespace ti_vect;
        // Families are numbered from 1 in the order of the calls below: U is 1, S is 4, UP is 5
        // and SP_IMAG is 12. The expectations in the tests use these numbers, so a call inserted
        // or moved here changes the values they must compare with.
        int fam = 0;
        auto base = [&](std::array<Array<double, 1>*, 4> g, int n) {
            ++fam;
            for (int l = 0; l < 4; ++l) {
                g[l]->allocate(n);
                // Level l lies 3 - l steps back: with h = 0.02, G1 is sampled at -0.04 and G3 at
                // 0.
                for (int k = 1; k <= n; ++k) (*g[l])(k) = quad(fam, k, 0, -(3 - l) * h);
            }
        };
        base({&U_G0, &U_G1, &U_G2, &U_G3}, mesh::NUMBER_U);
        base({&V_G0, &V_G1, &V_G2, &V_G3}, mesh::NUMBER_V);
        base({&W_G0, &W_G1, &W_G2, &W_G3}, mesh::NUMBER_W);
        base({&S_G0, &S_G1, &S_G2, &S_G3}, mesh::NUMBER_S);
        P_G.allocate(mesh::NUMBER_P);
        // A constant marker: pressure has no levels to move, and the tests check that it keeps
        // this value.
        P_G.fill(42.0);
        using namespace floquet;
        auto pert = [&](std::array<Array<double, 2>*, 4> g, int n) {
            ++fam;
            for (int l = 0; l < 4; ++l) {
                g[l]->allocate(n, parameters::NPERT);
                for (int I = 1; I <= parameters::NPERT; ++I)
                    for (int k = 1; k <= n; ++k) (*g[l])(k, I) = quad(fam, k, I, -(3 - l) * h);
            }
        };
        // A factor of 0 still allocates the arrays, only with no rows. That differs from a
        // deallocated level, which is reported as not associated.
        const int imag = with_imag ? 1 : 0;
        pert({&UP_G0, &UP_G1, &UP_G2, &UP_G3}, mesh::NUMBER_U);
        pert({&VP_G0, &VP_G1, &VP_G2, &VP_G3}, mesh::NUMBER_V);
        // The imaginary part of w has rows in every case, together with the real parts of u and v;
        // the real part of w belongs to the complementary set below.
        pert({&WP_IMAG_G0, &WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3}, mesh::NUMBER_W);
        pert({&UP_IMAG_G0, &UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3}, imag * mesh::NUMBER_U);
        pert({&VP_IMAG_G0, &VP_IMAG_G1, &VP_IMAG_G2, &VP_IMAG_G3}, imag * mesh::NUMBER_V);
        pert({&WP_G0, &WP_G1, &WP_G2, &WP_G3}, imag * mesh::NUMBER_W);
        pert({&SP_G0, &SP_G1, &SP_G2, &SP_G3}, mesh::NUMBER_S);
        pert({&SP_IMAG_G0, &SP_IMAG_G1, &SP_IMAG_G2, &SP_IMAG_G3}, imag * mesh::NUMBER_S);
        PP_G.allocate(mesh::NUMBER_P, parameters::NPERT);
        PP_G.fill(-3.0);
    }

    static std::string run(double old_dt, double new_dt) {
        testing::internal::CaptureStdout();
        reconvel::INTERP_FIELDS_TO_NEW_DT(old_dt, new_dt);
        return testing::internal::GetCapturedStdout();
    }
};

// Family number f (in fill_all's order) moved to spacing hn (true) or left
// at spacing h (false): G1, G2 at the new times, G0 and G3 where they were.
void expect_family(const std::array<const Array<double, 1>*, 4>& g, int f, double h, double hn, bool moved) {
    // G1 and G2 are results of interpolation and get a rounding tolerance. G3, the present time,
    // and G0 must not be written at all, so they are compared exactly, G0 still at three old steps
    // back.
    const long n = g[3]->size();
    for (long k = 1; k <= n; ++k) {
        const double s = moved ? hn : h;
        EXPECT_NEAR((*g[1])(k), quad(f, static_cast<int>(k), 0, -2 * s), 1e-13) << "family " << f << " g1 " << k;
        EXPECT_NEAR((*g[2])(k), quad(f, static_cast<int>(k), 0, -s), 1e-13) << "family " << f << " g2 " << k;
        EXPECT_EQ((*g[3])(k), quad(f, static_cast<int>(k), 0, 0.0));
        EXPECT_EQ((*g[0])(k), quad(f, static_cast<int>(k), 0, -3 * h));
    }
}
void expect_pert(const std::array<const Array<double, 2>*, 4>& g, int f, double h, double hn, bool moved) {
    // For a family made without rows the inner loop does not run, so the value of moved has no
    // effect there.
    for (int I = 1; I <= parameters::NPERT; ++I)
        for (int k = 1; k <= g[3]->extent(1); ++k) {
            const double s = moved ? hn : h;
            EXPECT_NEAR((*g[1])(k, I), quad(f, k, I, -2 * s), 1e-13) << "family " << f << " field " << I;
            EXPECT_NEAR((*g[2])(k, I), quad(f, k, I, -s), 1e-13) << "family " << f << " field " << I;
            EXPECT_EQ((*g[3])(k, I), quad(f, k, I, 0.0));
            EXPECT_EQ((*g[0])(k, I), quad(f, k, I, -3 * h));
        }
}

TEST_F(NewStepTest, FamiliesFollowTheirSwitchesAndQuadraticsStayExact) {
    using namespace ti_vect;
    using namespace floquet;
    struct Case {
        int ndim;
        bool wvel, scalar, imag_rows;
    };
    // The last case switches the third velocity on while the complementary parts have no rows: the
    // routine must pass over them without a message.
    for (const Case c : {Case{2, false, false, false}, Case{2, true, true, true}, Case{2, false, true, false},
                         Case{3, false, false, false}, Case{2, true, false, false}}) {
        SCOPED_TRACE("ndim " + std::to_string(c.ndim) + " wvel " + std::to_string(c.wvel) + " scalar " +
                     std::to_string(c.scalar) + " imaginary rows " + std::to_string(c.imag_rows));
        mesh::NDIM = c.ndim;
        parameters::WVEL_ACTIVE = c.wvel;
        parameters::SCALAR_ACTIVE = c.scalar;
        parameters::NPERT = 2;
        // The new times -0.013 and -0.026 lie between the old levels 0, -0.02 and -0.04 and meet
        // none of them, so both moved levels are truly interpolated.
        const double h = 0.02, hn = 0.013;
        fill_all(h, c.imag_rows);
        // Every level is present (complementary parts made without rows
        // count as present): one empty line and nothing else.
        EXPECT_EQ(run(h, hn), "\n");
        expect_family({&U_G0, &U_G1, &U_G2, &U_G3}, 1, h, hn, true);
        expect_family({&V_G0, &V_G1, &V_G2, &V_G3}, 2, h, hn, true);
        // The base w moves in three-dimensional runs or with the third velocity switched on;
        // otherwise it must keep its old spacing although its arrays are filled.
        expect_family({&W_G0, &W_G1, &W_G2, &W_G3}, 3, h, hn, c.ndim == 3 || c.wvel);
        expect_family({&S_G0, &S_G1, &S_G2, &S_G3}, 4, h, hn, c.scalar);
        for (int k = 1; k <= mesh::NUMBER_P; ++k) EXPECT_EQ(P_G(k), 42.0);
        expect_pert({&UP_G0, &UP_G1, &UP_G2, &UP_G3}, 5, h, hn, true);
        expect_pert({&VP_G0, &VP_G1, &VP_G2, &VP_G3}, 6, h, hn, true);
        expect_pert({&WP_IMAG_G0, &WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3}, 7, h, hn, true);
        expect_pert({&UP_IMAG_G0, &UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3}, 8, h, hn, c.wvel);
        expect_pert({&VP_IMAG_G0, &VP_IMAG_G1, &VP_IMAG_G2, &VP_IMAG_G3}, 9, h, hn, c.wvel);
        expect_pert({&WP_G0, &WP_G1, &WP_G2, &WP_G3}, 10, h, hn, c.wvel);
        expect_pert({&SP_G0, &SP_G1, &SP_G2, &SP_G3}, 11, h, hn, c.scalar);
        expect_pert({&SP_IMAG_G0, &SP_IMAG_G1, &SP_IMAG_G2, &SP_IMAG_G3}, 12, h, hn, c.scalar && c.wvel);
        for (double v : PP_G) EXPECT_EQ(v, -3.0);
    }
}

TEST_F(NewStepTest, HalvingAndDoublingGiveTheThreePointFormulas) {
    using namespace ti_vect;
    // Data that no quadratic fits.
    const int n = mesh::NUMBER_U;
    auto y = [](int level, int k) { return std::sin(1.7 * k + 0.9 * level) * (1.0 + level); };
    struct Case {
        double old_dt, new_dt;
    };
    for (const Case c : {Case{0.01, 0.005}, Case{0.01, 0.02}}) {
        // This sizes the arrays and fills the other families; the three levels of u are then
        // replaced. NPERT is 0 here, so the perturbation arrays have no columns.
        fill_all(c.old_dt, false);
        for (int k = 1; k <= n; ++k) {
            U_G1(k) = y(1, k);
            U_G2(k) = y(2, k);
            U_G3(k) = y(3, k);
        }
        run(c.old_dt, c.new_dt);
        for (int k = 1; k <= n; ++k) {
            // Both new levels are formed from the three old values. Halving puts G1 on the old G2,
            // and doubling puts G2 on the old G1, so code that stored one result before computing
            // the other from it would fail here.
            const double y1 = y(1, k), y2 = y(2, k), y3 = y(3, k);
            if (c.new_dt < c.old_dt) {
                EXPECT_NEAR(U_G1(k), y2, 1e-15);
                // The quadratic's weights half an old step back, with the levels at -2, -1 and 0
                // steps; they add up to 1.
                EXPECT_NEAR(U_G2(k), -0.125 * y1 + 0.75 * y2 + 0.375 * y3, 1e-14);
            } else {
                EXPECT_NEAR(U_G2(k), y1, 1e-15);
                // Four old steps back is outside the data, so this is extrapolation. The weights
                // reach 17 in absolute sum and magnify rounding, hence the wider tolerance.
                EXPECT_NEAR(U_G1(k), 6.0 * y1 - 8.0 * y2 + 3.0 * y3, 1e-13);
            }
            EXPECT_EQ(U_G3(k), y3);
        }
    }
}

// A base history that holds fewer real levels than it stores (the first
// steps of a start that ramps up): after one step the line through the two
// real levels, before the first step nothing, each family by its own count;
// the perturbation fields' levels by the quadratic as before.
TEST_F(NewStepTest, ShortHistoriesTakeTheirRealLevelsAlone) {
    using namespace ti_vect;
    parameters::SCALAR_ACTIVE = true;
    parameters::NPERT = 1;
    auto y = [](int level, int k) { return std::cos(0.6 * k - 1.3 * level) + 0.1 * level; };
    struct Case {
        int velocity, scalar;
        double old_dt, new_dt;
    };
    // The cases pair different counts for velocity and scalar, so using one count for both
    // families fails. The second has a ratio of 3 and extends the line through two levels beyond
    // them.
    for (const Case c : {Case{2, 1, 0.01, 0.005}, Case{1, 2, 0.01, 0.03}, Case{2, 3, 0.02, 0.01}}) {
        SCOPED_TRACE(std::to_string(c.velocity) + " " + std::to_string(c.scalar) + " levels");
        fill_all(c.old_dt, false);
        Array<double, 1>* families[2][3] = {{&U_G1, &U_G2, &U_G3}, {&S_G1, &S_G2, &S_G3}};
        for (auto& f : families)
            for (int k = 1; k <= f[0]->size(); ++k)
                for (int l = 0; l < 3; ++l) (*f[l])(k) = y(l + 1, k);
        parameters::BASE_HISTORY_LEVELS = c.velocity;
        parameters::SCALAR_HISTORY_LEVELS = c.scalar;
        run(c.old_dt, c.new_dt);
        const double r = c.new_dt / c.old_dt;
        for (int f = 0; f < 2; ++f) {
            const int levels = f == 0 ? c.velocity : c.scalar;
            for (int k = 1; k <= families[f][0]->size(); ++k) {
                const double y1 = y(1, k), y2 = y(2, k), y3 = y(3, k);
                // With one real level these values stand: there is no second point to draw a line
                // through, and the stored levels must stay as they are.
                double g1 = y1, g2 = y2;
                if (levels == 2) {
                    // With r = 0.5 this is the midpoint of y3 and y2, and g1 falls on y2. With r =
                    // 3 they are 3 y2 - 2 y3 and 6 y2 - 5 y3.
                    g2 = y3 - r * (y3 - y2);
                    g1 = y3 - 2 * r * (y3 - y2);
                } else if (levels == 3) {
                    // the quadratic through the three levels at -r h and -2 r h
                    auto q = [&](double s) { return y3 + s * (y3 - y2) + 0.5 * s * (s + 1) * (y3 - 2 * y2 + y1); };
                    g2 = q(-r);
                    g1 = q(-2 * r);
                }
                EXPECT_NEAR((*families[f][0])(k), g1, 1e-14) << f << " " << k;
                EXPECT_NEAR((*families[f][1])(k), g2, 1e-14) << f << " " << k;
                EXPECT_EQ((*families[f][2])(k), y3);
            }
        }
        expect_pert({&floquet::UP_G0, &floquet::UP_G1, &floquet::UP_G2, &floquet::UP_G3}, 5, c.old_dt, c.new_dt,
                    true);
    }
}

TEST_F(NewStepTest, MissingLevelsAreReportedAndTheirFamiliesSkipped) {
    using namespace ti_vect;
    parameters::NPERT = 2;
    parameters::WVEL_ACTIVE = true;
    fill_all(0.01, true);
    // One level of a base family and one of a perturbation family are freed, while the other
    // levels of both stay allocated.
    V_G2.deallocate();
    floquet::WP_G3.deallocate();
    const std::string out = run(0.01, 0.005);
    // The whole text is compared, so the order of the messages and the closing empty line count as
    // well. The base level is named once, the perturbation level twice in this run with NPERT = 2.
    EXPECT_EQ(out,
              "     ERROR: Field \"v_g2\" is not associated...\n"
              "     ERROR: Field \"wp_g3\" is not associated...\n"
              "     ERROR: Field \"wp_g3\" is not associated...\n"
              "\n");
    // u moved, v as it was.
    EXPECT_NEAR(U_G1(1), quad(1, 1, 0, -0.01), 1e-14);
    // V_G1 itself is present, but one missing level holds back its whole family: it still has the
    // value at -2 * 0.01, while u has moved to -2 * 0.005.
    EXPECT_EQ(V_G1(1), quad(2, 1, 0, -0.02));
    EXPECT_EQ(floquet::WP_G1(1, 1), quad(10, 1, 1, -0.02));
    EXPECT_NEAR(floquet::UP_IMAG_G1(1, 2), quad(8, 1, 2, -0.01), 1e-14);

    // A previous step of 0: no quadratic through three equal times.
    fill_all(0.01, true);
    // The refill above has allocated the freed levels again and undone the first move, so the
    // warning comes from the step of 0 alone, and G1 must keep its sampled value.
    const std::string zero = run(0.0, 0.005);
    EXPECT_NE(zero.find("Warning"), std::string::npos);
    EXPECT_EQ(U_G1(1), quad(1, 1, 0, -0.02));
}

TEST_F(NewStepTest, FourierRunsMoveEveryModeOfTheModalFieldsOnly) {
    using namespace se_fourier_data;
    parameters::FOURIER_ACTIVE = true;
    parameters::SCALAR_ACTIVE = true;
    parameters::NPLANES = 6;  // modes 1..4
    const int modes = 4;
    const double h = 0.01, hn = 0.004;
    fill_all(h, false);
    // Modal families count from 21, apart from the 1 to 12 of fill_all, and their imaginary parts
    // use the number plus 50. A swap of real and imaginary parts, or of modal and base data, would
    // therefore change the values.
    int fam = 20;
    auto modal = [&](std::array<ModalArray*, 4> g, int n) {
        ++fam;
        for (int l = 0; l < 4; ++l) {
            g[l]->allocate(n, modes);
            for (int I = 1; I <= modes; ++I)
                for (int k = 1; k <= n; ++k)
                    (*g[l])(k, I) = cplx(quad(fam, k, I, -(3 - l) * h), quad(fam + 50, k, I, -(3 - l) * h));
        }
    };
    modal({&UF_G0, &UF_G1, &UF_G2, &UF_G3}, mesh::NUMBER_U);
    modal({&VF_G0, &VF_G1, &VF_G2, &VF_G3}, mesh::NUMBER_V);
    modal({&WF_G0, &WF_G1, &WF_G2, &WF_G3}, mesh::NUMBER_W);
    modal({&SF_G0, &SF_G1, &SF_G2, &SF_G3}, mesh::NUMBER_S);
    EXPECT_EQ(run(h, hn), "\n");
    // The count starts again so that this loop, which takes the fields in the order they were
    // filled, meets the same family numbers.
    fam = 20;
    for (ModalArray* g : {&UF_G1, &VF_G1, &WF_G1, &SF_G1}) {
        ++fam;
        ModalArray* g2 = g == &UF_G1 ? &UF_G2 : g == &VF_G1 ? &VF_G2 : g == &WF_G1 ? &WF_G2 : &SF_G2;
        for (int I = 1; I <= modes; ++I)
            for (int k = 1; k <= g->extent(1); ++k) {
                // With hn = 0.004, G1 belongs at -0.008 and G2 at -0.004, for real and imaginary
                // parts alike.
                EXPECT_NEAR((*g)(k, I).real(), quad(fam, k, I, -2 * hn), 1e-13);
                EXPECT_NEAR((*g)(k, I).imag(), quad(fam + 50, k, I, -2 * hn), 1e-13);
                EXPECT_NEAR((*g2)(k, I).real(), quad(fam, k, I, -hn), 1e-13);
                EXPECT_NEAR((*g2)(k, I).imag(), quad(fam + 50, k, I, -hn), 1e-13);
            }
    }
    // The base levels are not touched.
    EXPECT_EQ(ti_vect::U_G1(1), quad(1, 1, 0, -2 * h));
}

} // namespace
