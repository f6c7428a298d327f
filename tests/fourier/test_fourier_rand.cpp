// RAND's noise on the newest modal level: which columns and parts change and
// by how much, what never changes, and runs with and without the scalar.
// The generator is re-seeded from the clock, so only bounds and the pattern
// of changed entries are checked, never values.
#include <cmath>
#include <string>
#include <vector>

#include "fourier_support.hpp"

namespace {

using namespace fourier_test;
using namespace se_fourier_data;

std::vector<cplx> copy(const ModalArray& a) { return std::vector<cplx>(a.begin(), a.end()); }

struct Snapshot {
    std::vector<std::vector<cplx>> untouched;   // G0..G2 of u, v, w and PF_G
    std::vector<cplx> u, v, w;

    Snapshot() {
        for (const ModalArray* a : {&UF_G0, &UF_G1, &UF_G2, &VF_G0, &VF_G1, &VF_G2, &WF_G0, &WF_G1, &WF_G2, &PF_G})
            untouched.push_back(copy(*a));
        u = copy(UF_G3);
        v = copy(VF_G3);
        w = copy(WF_G3);
    }
    bool others_unchanged() const {
        Snapshot now;
        return now.untouched == untouched;
    }
};

// Largest change of the real and imaginary parts in column k over the free
// rows; Dirichlet rows must not change at all.
struct Change {
    double re = 0.0, im = 0.0;
    bool every_free_row_changed = true;
    bool dirichlet_changed = false;
};
Change change(const ModalArray& now, const std::vector<cplx>& before, int k, int nmh, int nbndry) {
    Change c;
    const long rows = now.extent(1);
    for (int i = 1; i <= rows; ++i) {
        const cplx d = now(i, k) - before[(k - 1) * rows + (i - 1)];
        if (is_dirichlet(i, nmh, nbndry)) {
            c.dirichlet_changed |= now(i, k) != before[(k - 1) * rows + (i - 1)];
            continue;
        }
        c.re = std::max(c.re, std::fabs(d.real()));
        c.im = std::max(c.im, std::fabs(d.imag()));
        c.every_free_row_changed &= d.real() != 0.0;
    }
    return c;
}

class RandSquare : public FourierSquare {
public:
    explicit RandSquare(const std::string& extra = "")
        : FourierSquare(init2d_test::square_cfg("gvar_init_field 'x' 'y+z' 'cos(z)' '1'\n" + extra)) {
        command("fourier -n 4");
        init_run();
    }
};

struct Row {
    int mode;
    double level;
    // Bound of the change per column (0: unchanged), whether the imaginary
    // parts change, whether the bound is reached above its half.
    double bound[3];
    bool imag[3];
    bool full[3];
};

TEST(FourierRand, ColumnsPartsAndBoundsForEachModeSelector) {
    const double L = 0.01;
    const Row table[] = {
        {-1, L, {L, L / 2, 0.0}, {false, true, false}, {true, true, false}},
        {-7, L, {L, L / 2, 0.0}, {false, true, false}, {true, true, false}},
        {0, L, {L, 0.0, 0.0}, {false, false, false}, {true, false, false}},
        {1, L, {0.0, L, 0.0}, {false, true, false}, {false, true, false}},
        {2, L, {0.0, 0.0, L}, {false, false, true}, {false, false, true}},
        {3, L, {0.0, 0.0, 0.0}, {false, false, false}, {false, false, false}},
        {-1, 0.0, {0.0, 0.0, 0.0}, {false, false, false}, {false, false, false}},
    };
    RandSquare sq;
    for (const Row& r : table) {
        SCOPED_TRACE("mode " + std::to_string(r.mode) + ", level " + std::to_string(r.level));
        const Snapshot before;
        se_fourier::SEF_RAND(r.level, r.mode);
        EXPECT_TRUE(before.others_unchanged());
        struct Var {
            const ModalArray& now;
            const std::vector<cplx>& was;
            int nmh, nbndry;
        };
        const Var vars[] = {{UF_G3, before.u, mesh::NMH_U, mesh::NBNDRY_U},
                            {VF_G3, before.v, mesh::NMH_V, mesh::NBNDRY_V},
                            {WF_G3, before.w, mesh::NMH_W, mesh::NBNDRY_W}};
        for (const Var& v : vars)
            for (int k = 1; k <= 3; ++k) {
                const Change c = change(v.now, v.was, k, v.nmh, v.nbndry);
                EXPECT_FALSE(c.dirichlet_changed) << "column " << k;
                EXPECT_LE(c.re, r.bound[k - 1] * (1 + 1e-12)) << "column " << k;
                EXPECT_LE(c.im, r.imag[k - 1] ? r.bound[k - 1] * (1 + 1e-12) : 0.0) << "column " << k;
                if (r.bound[k - 1] > 0.0) {
                    EXPECT_TRUE(c.every_free_row_changed) << "column " << k;
                    EXPECT_EQ(c.im > 0.0, r.imag[k - 1]) << "column " << k;
                }
                if (r.full[k - 1]) { EXPECT_GT(c.re, 0.5 * r.bound[k - 1]) << "column " << k; }
            }
    }
    EXPECT_FALSE(SF_G3.is_allocated());   // no scalar: nothing to add to, nothing failed
}

TEST(FourierRand, ScalarModesGetNoiseOutsideTheirDirichletRows) {
    RandSquare sq("gvar_scalar_diff 0.1\nbtag 1 s 1 '2+t'\n");
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    const std::vector<cplx> s_before = copy(SF_G3), s2 = copy(SF_G2);
    se_fourier::SEF_RAND(0.02, -1);
    const Change c1 = change(SF_G3, s_before, 1, mesh::NMH_S, mesh::NBNDRY_S);
    const Change c2 = change(SF_G3, s_before, 2, mesh::NMH_S, mesh::NBNDRY_S);
    EXPECT_FALSE(c1.dirichlet_changed);
    EXPECT_TRUE(c1.every_free_row_changed);
    EXPECT_LE(c1.re, 0.02);
    EXPECT_EQ(c1.im, 0.0);
    EXPECT_LE(c2.im, 0.01);
    EXPECT_GT(c2.im, 0.0);
    EXPECT_EQ(change(SF_G3, s_before, 3, mesh::NMH_S, mesh::NBNDRY_S).re, 0.0);
    EXPECT_EQ(copy(SF_G2), s2);
}

TEST(FourierRand, CommandLinesAndRefusal) {
    RandSquare sq;
    EXPECT_EQ(command("rand -l -0.5 -k 1"), "     3D Fourier expansion: added random noise to Fourier mode 1 velocity "
                                            "field with magnitude = 0.5\n");
    parameters::IS_INITIALISED = false;
    EXPECT_EQ(command("rand"),
              "     Error: RAND can only called after INIT and when FOURIER is active. See HELP RAND.\n");
}

} // namespace
