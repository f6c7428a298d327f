// CHREF in-process: constant increments at every non-Dirichlet velocity dof
// of the four history levels, and the refusal without history levels.
#include <string>
#include <vector>

#include "init2d_support.hpp"

namespace {

using init2d_test::Lines;
using init2d_test::split_lines;
using Vec = core::Array<double, 1>;

const Lines NOTE = {"", "    **** NOTE: This feature has been superceded by the more powerful "
                        "\"gvar_movref\" feature. ****",
                    ""};

// Distinct values on every level of u, v, w and p.
void fill_distinct() {
    using namespace ti_vect;
    double base = 1.0;
    for (Vec* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2, &W_G1,
                   &W_G0, &P_G}) {
        if (!a->is_allocated()) continue;
        for (long i = 1; i <= a->size(); ++i) (*a)(i) = base + 0.001 * static_cast<double>(i);
        base += 10.0;
    }
}

std::vector<std::vector<double>> snapshot() {
    using namespace ti_vect;
    std::vector<std::vector<double>> s;
    for (Vec* a : {&U_G3, &U_G2, &U_G1, &U_G0, &V_G3, &V_G2, &V_G1, &V_G0, &W_G3, &W_G2, &W_G1,
                   &W_G0, &P_G}) {
        std::vector<double> v;
        for (long i = 1; a->is_allocated() && i <= a->size(); ++i) v.push_back((*a)(i));
        s.push_back(v);
    }
    return s;
}

// Checks that level k (0..3 u, 4..7 v, 8..11 w, 12 p) moved by the increment
// of its component at the non-Dirichlet dofs only.
void expect_shifted(const std::vector<std::vector<double>>& before, double du, double dv,
                    double dw, const char* what) {
    const auto after = snapshot();
    const int nmh[3] = {mesh::NMH_U, mesh::NMH_V, mesh::NMH_W};
    const int nb[3] = {mesh::NBNDRY_U, mesh::NBNDRY_V, mesh::NBNDRY_W};
    const double inc[3] = {du, dv, dw};
    for (size_t k = 0; k < 13; ++k) {
        ASSERT_EQ(after[k].size(), before[k].size()) << what;
        for (size_t i = 0; i < after[k].size(); ++i) {
            const int d = static_cast<int>(i) + 1;
            double expect = before[k][i];
            if (k < 12) {
                const size_t c = k / 4;
                if (d <= nmh[c] || d > nb[c]) expect += inc[c];
            }
            ASSERT_EQ(after[k][i], expect) << what << " level " << k << " dof " << d;
        }
    }
}

std::string chref(const std::string& args) { return cfgtest::run_command("chref" + args); }

} // namespace

TEST(Chref, IncrementsAtFreeAndInteriorDofsOfAllLevels) {
    init2d_test::Square sq;
    parameters::WVEL_ACTIVE = true;
    init2d_test::init_lines();
    parameters::IS_INITIALISED = true;
    fill_distinct();

    struct Case {
        const char* args;
        double du, dv;
    };
    // w is never changed on a quadrilateral mesh, also with the third component.
    for (const Case& c : {Case{" -1", -1.0, 0.0}, Case{" 0 0 2.5", 0.0, 0.0},
                          Case{" 1.5", 1.5, 0.0}, Case{" 1 2 3 4", 1.0, 2.0},
                          Case{" 0.25,-0.5", 0.25, -0.5}}) {
        const auto before = snapshot();
        EXPECT_EQ(split_lines(chref(c.args)), NOTE) << c.args;
        expect_shifted(before, c.du, c.dv, 0.0, c.args);
    }
    // Walls keep their values: the no-slip nodes are Dirichlet for u and v.
    EXPECT_GT(mesh::NBNDRY_U - mesh::NMH_U, 0);
    EXPECT_TRUE(parameters::IS_INITIALISED);
    parameters::WVEL_ACTIVE = false;
}

TEST(Chref, NoIncrementsChangeNothing) {
    init2d_test::Square sq;
    init2d_test::init_lines();
    fill_distinct();
    const auto before = snapshot();
    Lines expect = {"     No velocity adjustment parameters provided - no adjustment made: type "
                    "\"help chref\" for assistance."};
    expect.insert(expect.end(), NOTE.begin(), NOTE.end());
    EXPECT_EQ(split_lines(chref("")), expect);
    EXPECT_EQ(snapshot(), before);
}

TEST(Chref, WithoutHistoryLevelsNothingChanges) {
    init2d_test::Square sq;
    init2d_test::init_lines();
    fill_distinct();
    // As after FOURIER: the real levels are released until the next INIT.
    ti_vect::U_G1.deallocate();
    const auto before = snapshot();
    EXPECT_FALSE(ti_initialization::CHANGE_REFERENCE(1.0, 1.0, 1.0));
    EXPECT_EQ(snapshot(), before);

    Lines expect = {"     Error: No real velocity history to adjust (use \"INIT\"). No adjustment made."};
    expect.insert(expect.end(), NOTE.begin(), NOTE.end());
    EXPECT_EQ(split_lines(chref(" -1")), expect);
    EXPECT_EQ(snapshot(), before);

    // A level shorter than its numbering counts as absent too.
    ti_vect::U_G1.allocate(3);
    EXPECT_FALSE(ti_initialization::CHANGE_REFERENCE(1.0, 1.0, 1.0));
    ti_vect::U_G1.deallocate();
    ti_vect::ALLOC_FLOW_VECTORS();
    EXPECT_TRUE(ti_initialization::CHANGE_REFERENCE(1.0, 1.0, 1.0));
}
