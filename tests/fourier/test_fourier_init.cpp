// INIT of a spectral-element/Fourier run on the unit square: the modal levels
// against the plain 2D INIT, the spanwise placement of plane profiles, the
// time levels, the static and time-dependent Dirichlet rows, and loaded
// fields.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fourier_support.hpp"

namespace {

using namespace fourier_test;
using namespace se_fourier_data;

// The square with a time-dependent inflow u = y + 10 t, a static top wall
// whose u varies along z, a time-dependent outlet pressure and initial
// fields in every variable.
std::string init_cfg(const std::string& init, const std::string& top_u = "0.0") {
    // Both arguments are pasted in as text: init brings its own quotes and holds four expressions
    // for u, v, w and p, while top_u gets its quotes here, so a test passes a bare expression such
    // as 1+sin(z).
    return "mesh_file sq.msh\n"
           "btag 1 vel 1 0.0 0.0\n"
           "btag 3 vel 1 '" + top_u + "' 0.0\n"
           "btag 4 vel 1 'y+10*t' 0.0\n"
           "btag 2 vel 3\n"
           "btag 2 p 1 '3*t+y'\n"
           "gvar_init_field " + init + "\n";
}

// Gives 0 for an empty or all-zero vector, so a caller that scales a tolerance by it needs a
// floor.
double largest(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Copies the entries, so the result outlives the array it was taken from.
std::vector<double> values(const core::Array<double, 1>& a) { return std::vector<double>(a.begin(), a.end()); }

TEST(FourierInit, ModeZeroEqualsThePlainInitOfAZIndependentCase) {
    const std::string cfg = init_cfg("'x+t' 'x*y' '0.5' 'x-2*y+t'");
    std::vector<std::vector<double>> plain;
    {
        // The plain run lives in its own scope: its square is gone before the Fourier square below
        // is built, and only the copies in plain remain for the comparison.
        init2d_test::Square sq(cfg);
        (void)init2d_test::init_lines();
        using namespace ti_vect;
        // The order matters: entry f is compared with modal[f] below. There is no w here, as w has
        // no 2D level to compare with.
        for (auto* a : {&U_G3, &U_G2, &U_G1, &V_G3, &V_G2, &V_G1, &P_G}) plain.push_back(values(*a));
    }
    FourierSquare sq(cfg);
    // Both set-ups run on the same square. The first gives 6 planes and transform length 8, the
    // second 4 planes and length 6 by the two-thirds rule, so the result must depend neither on
    // the length nor on what the previous run left.
    for (const char* line : {"fourier -k 4", "fourier -k 3 -a"}) {
        command(line);
        init_run();
        SCOPED_TRACE(line);
        const ModalArray* modal[] = {&UF_G3, &UF_G2, &UF_G1, &VF_G3, &VF_G2, &VF_G1, &PF_G};
        for (size_t f = 0; f < plain.size(); ++f) {
            const ModalArray& m = *modal[f];
            // The tolerance is relative to the largest entry of the field, with a floor of 1 so
            // that a field of small values does not demand an accuracy below rounding.
            const double size = std::max(largest(plain[f]), 1.0);
            // Must hold before the loop, which indexes plain[f] by the modal row count.
            ASSERT_EQ(m.extent(1), static_cast<long>(plain[f].size()));
            for (int i = 1; i <= m.extent(1); ++i) {
                EXPECT_NEAR(m(i, 1).real(), plain[f][i - 1], 1e-14 * size) << "field " << f << " row " << i;
                EXPECT_LE(std::fabs(m(i, 1).imag()), 1e-14 * size);
                // Nothing in this case depends on z, so the planes are all alike and the modes
                // above zero can hold rounding noise at most.
                for (int k = 2; k <= m.extent(2); ++k) EXPECT_LE(std::abs(m(i, k)), 1e-14 * size);
            }
        }
        for (const ModalArray* g0 : {&UF_G0, &VF_G0, &WF_G0})
            for (const cplx& c : *g0) EXPECT_EQ(c, cplx(0.0, 0.0));
        // w starts from its constant in every free row.
        for (int i = 1; i <= mesh::NUMBER_W; ++i)
            if (!is_dirichlet(i, mesh::NMH_W, mesh::NBNDRY_W)) { EXPECT_NEAR(WF_G3(i, 1).real(), 0.5, 1e-15); }
    }
}

// The forward transform divides by its length and only the non-negative modes are stored. cos(z)
// is half of exp(iz) plus half of exp(-iz), so mode 1 holds 0.5; sin(z) gives -0.5i in the same
// way.
TEST(FourierInit, PlaneProfilesLandInTheirModesWithAliasing) {
    FourierSquare sq(init_cfg("'cos(z)' 'sin(z)' 'cos(4*z)' '0'"));
    command("fourier -n 4");   // six planes over the default span 2 pi
    ASSERT_EQ(parameters::NADV, 6);
    init_run();
    struct Expect {
        const ModalArray& m;
        int nmh, nbndry;
        // Expected coefficients of modes 0, 1 and 2; column k of the modal array holds mode k - 1.
        cplx col[3];
    };
    // Different time levels are picked for u, v and w. The expressions do not contain t, so the
    // level makes no difference to the expected columns.
    const Expect table[] = {
        {UF_G3, mesh::NMH_U, mesh::NBNDRY_U, {0.0, 0.5, 0.0}},
        {UF_G1, mesh::NMH_U, mesh::NBNDRY_U, {0.0, 0.5, 0.0}},
        {VF_G2, mesh::NMH_V, mesh::NBNDRY_V, {0.0, cplx(0.0, -0.5), 0.0}},
        // cos(4 z) on six planes is cos(2 z) there: mode 2.
        {WF_G3, mesh::NMH_W, mesh::NBNDRY_W, {0.0, 0.0, 0.5}},
    };
    for (const Expect& e : table) {
        int free_rows = 0;
        for (int i = 1; i <= e.m.extent(1); ++i) {
            // The boundary rows carry the values of their btag lines and not the initial
            // expression.
            if (is_dirichlet(i, e.nmh, e.nbndry)) continue;
            ++free_rows;
            for (int k = 1; k <= 3; ++k) {
                EXPECT_NEAR(e.m(i, k).real(), e.col[k - 1].real(), 1e-15) << i << " " << k;
                EXPECT_NEAR(e.m(i, k).imag(), e.col[k - 1].imag(), 1e-15) << i << " " << k;
            }
        }
        // Without a free row the loop above would check nothing and still pass.
        EXPECT_GT(free_rows, 0);
    }
}

TEST(FourierInit, HistoryLevelsAndDirichletRows) {
    FourierSquare sq(init_cfg("'t' '0' '0' '0'", "1+sin(z)"));
    command("fourier -k 3");
    // Starts the oldest level from a non-zero value, so the zeros found after INIT show that INIT
    // itself clears it.
    for (ModalArray* g0 : {&UF_G0, &VF_G0, &WF_G0}) g0->fill(cplx(3.0, 3.0));
    init_run();
    const double dt = parameters::DT;
    ASSERT_EQ(parameters::TIME, 0.0);
    using namespace mesh;
    // Free rows: the expression t on its own level's time.
    for (int i = 1; i <= NUMBER_U; ++i) {
        // Dirichlet rows follow their boundary expressions and are checked separately below.
        if (is_dirichlet(i, NMH_U, NBNDRY_U)) continue;
        EXPECT_NEAR(UF_G3(i, 1).real(), 0.0, 1e-16);
        EXPECT_NEAR(UF_G2(i, 1).real(), -dt, 1e-16);
        EXPECT_NEAR(UF_G1(i, 1).real(), -2.0 * dt, 1e-16);
    }
    for (const ModalArray* g0 : {&UF_G0, &VF_G0, &WF_G0})
        for (const cplx& c : *g0) EXPECT_EQ(c, cplx(0.0, 0.0));

    // Static rows: the same bits on the three levels; the top wall carries
    // 1 + sin(z) (mode 0 is 1, mode 1 is -0.5i).
    int top = 0;
    // Static values have no time dependence, so the levels are compared with EXPECT_EQ: a value
    // worked out separately for each level could differ in the last bit.
    for (int n = 1; n <= parameters::NUM_STATIC_DIRICHLET_U; ++n) {
        const int d = STATIC_U_DIRICHLET_INDICES(n);
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(UF_G3(d, k), UF_G2(d, k));
            EXPECT_EQ(UF_G3(d, k), UF_G1(d, k));
        }
        const int x = INDX_U_TO_X(d);
        // Picks the top wall by position and leaves out its corner at x = 0. The count kept here
        // shows afterwards that some rows were really tested.
        if (GLOBAL_Y(x) == 1.0 && GLOBAL_X(x) > 0.0) {
            ++top;
            EXPECT_NEAR(UF_G3(d, 1).real(), 1.0, 1e-15);
            EXPECT_NEAR(UF_G3(d, 2).imag(), -0.5, 1e-15);
        }
    }
    EXPECT_GT(top, 0);
    // Transient rows: the inflow y + 10 t at t, t - dt and (t - dt) - dt.
    ASSERT_GT(parameters::NUM_TRANSIENT_DIRICHLET_U, 0);
    for (int n = 1; n <= parameters::NUM_TRANSIENT_DIRICHLET_U; ++n) {
        const int d = TRANSIENT_U_DIRICHLET_INDICES(n);
        const double y = GLOBAL_Y(INDX_U_TO_X(d));
        // TIME is 0, so the newest level holds y alone; the older two lie 10 dt and 20 dt below
        // it.
        EXPECT_NEAR(UF_G3(d, 1).real(), y, 1e-14);
        EXPECT_NEAR(UF_G2(d, 1).real(), y + 10.0 * (0.0 - dt), 1e-14);
        EXPECT_NEAR(UF_G1(d, 1).real(), y + 10.0 * ((0.0 - dt) - dt), 1e-14);
        // The inflow does not vary along z, so its higher modes vanish.
        for (int k = 2; k <= 3; ++k) EXPECT_LE(std::abs(UF_G1(d, k)), 1e-14);
    }
    // The outlet pressure 3 t + y is y at time 0. Pressure has a single level, so there is no
    // history to check.
    for (int n = 1; n <= parameters::NUM_TRANSIENT_DIRICHLET_P; ++n) {
        const int d = TRANSIENT_P_DIRICHLET_INDICES(n);
        EXPECT_NEAR(PF_G(d, 1).real(), GLOBAL_Y(INDX_P_TO_X(d)), 1e-14);
    }
}

TEST(FourierInit, LoadedFieldsKeepAllButTheDirichletRows) {
    FourierSquare sq(init_cfg("'x' 'y' '1' '2'"));
    command("fourier -k 3");
    ModalArray* levels[] = {&UF_G3, &UF_G2, &UF_G1, &VF_G3, &VF_G2, &VF_G1, &WF_G3, &WF_G2, &WF_G1, &PF_G};
    // Gives each row and mode its own value, unlike the initial expressions in the case file: row
    // 10, column 2 becomes 3.0 - 0.6i. An INIT that evaluated those expressions anyway would be
    // noticed.
    for (ModalArray* a : levels)
        for (int i = 1; i <= a->extent(1); ++i)
            for (int k = 1; k <= 3; ++k) (*a)(i, k) = cplx(0.1 * i + k, -0.3 * k);
    std::vector<std::vector<cplx>> before;
    for (ModalArray* a : levels) before.emplace_back(a->begin(), a->end());
    // Stands in for LOAD: the flag tells INIT to keep the fields, and the non-zero time shows that
    // INIT does not start the clock again.
    parameters::FIELDS_LOADED = true;
    parameters::TIME = 2.0;
    init_run();
    EXPECT_EQ(parameters::TIME, 2.0);
    using namespace mesh;
    // These two tables run parallel to levels, three entries for each velocity and one for
    // pressure; a change to the order of one must be made in all three.
    const int nmh[] = {NMH_U, NMH_U, NMH_U, NMH_V, NMH_V, NMH_V, NMH_W, NMH_W, NMH_W, NMH_P};
    const int nbndry[] = {NBNDRY_U, NBNDRY_U, NBNDRY_U, NBNDRY_V, NBNDRY_V, NBNDRY_V, NBNDRY_W, NBNDRY_W, NBNDRY_W,
                          NBNDRY_P};
    for (size_t f = 0; f < std::size(levels); ++f) {
        const ModalArray& a = *levels[f];
        const long rows = a.extent(1);
        for (int i = 1; i <= rows; ++i)
            if (!is_dirichlet(i, nmh[f], nbndry[f])) {
                // The snapshot is flat with the row index running fastest: with 25 rows, row 3 of
                // column 2 is entry 25 + 2 = 27.
                for (int k = 1; k <= 3; ++k) EXPECT_EQ(a(i, k), before[f][(k - 1) * rows + (i - 1)]);
            }
    }
    for (int n = 1; n <= parameters::NUM_TRANSIENT_DIRICHLET_U; ++n) {
        const int d = TRANSIENT_U_DIRICHLET_INDICES(n);
        const double y = GLOBAL_Y(INDX_U_TO_X(d));
        // The boundary expression is taken at the loaded time: y + 10 * 2.
        EXPECT_NEAR(UF_G3(d, 1).real(), y + 20.0, 1e-13);
        EXPECT_NEAR(UF_G1(d, 1).real(), y + 10.0 * ((2.0 - parameters::DT) - parameters::DT), 1e-13);
        // The pattern had put -0.6i in this column, so a zero here proves that INIT rewrote the
        // higher modes of the boundary rows too.
        EXPECT_LE(std::abs(UF_G3(d, 2)), 1e-13);
    }
    for (const cplx& c : UF_G0) EXPECT_EQ(c, cplx(0.0, 0.0));
    // Both are program-wide values set by hand, so they are put back for the tests that follow.
    // The checks above are EXPECTs, which do not leave the test early.
    parameters::FIELDS_LOADED = false;
    parameters::TIME = 0.0;
}

} // namespace
