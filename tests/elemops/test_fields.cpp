// Field set, wavenumbers, per-field counts, Helmholtz constants, block
// storage across repeated builds, and the console lines of the build.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "elemops_support.hpp"
#include "core/console.hpp"

using namespace elemops_test;
namespace el = element;

namespace {

// These tests read every progress line of a stage; through a pipe the
// console would write at most one a second.
const bool every_progress_line = (core::set_progress_interval(0.0), true);

// Two elements side by side, 1.0 and 1.5 wide, with n nodes along each side. The default of 3
// leaves one interior node per element, so the interior blocks exist.
void small_mesh(int n = 3) {
    build_mesh_2d(rect_mesh({0.0, 1.0, 2.5}, {0.0, 0.5}), n);
}

std::string build_operators() {
    return captured([] {
        el::MAKE_WE();
        el::MAKE_LE();
    });
}

// Fills modes for fields 1 to NPERT; field 0 stays the base flow. Releasing the array first lets
// one test go from two modes to six. The settings last until they are changed or the run is reset.
void set_pert(const std::vector<double>& modes) {
    parameters::PERT_ACTIVE = true;
    parameters::NPERT = static_cast<int>(modes.size());
    parameters::FLOQ_MODES.deallocate();
    parameters::FLOQ_MODES.allocate(parameters::NPERT);
    for (int k = 1; k <= parameters::NPERT; ++k) parameters::FLOQ_MODES(k) = modes[k - 1];
}

// The copy loses the lower bound of MODE_FREQS, which is 0 or 1 depending on the kind of run, so
// tests check that bound separately.
std::vector<double> mode_freqs() { return {el::MODE_FREQS.begin(), el::MODE_FREQS.end()}; }

// A real copy of the values, which stays valid after the array's storage has been moved away.
std::vector<double> copy_of(const core::Array<double, 4>& a) { return {a.begin(), a.end()}; }

} // namespace

TEST(HelmholtzConstants, FollowTheOrderTables) {
    struct Case {
        int order;
        double lambda;
    };
    // The values are the leading backward-difference coefficients 11/6, 3/2 and 1 times 20000. For
    // order 2 that is 1.5 * 20000 = 30000.
    for (const Case c : {Case{3, 36666.666666666664}, Case{2, 30000.0}, Case{1, 20000.0}}) {
        reset_run();
        small_mesh();
        parameters::ORDER_VELOCITY = c.order;
        build_operators();
        EXPECT_EQ(el::LAMBDA, c.lambda) << c.order;
        // Without an active scalar the constant is set to zero.
        EXPECT_EQ(el::LAMBDA_S, 0.0);
    }
    reset_run();
    small_mesh();
    parameters::SCALAR_ACTIVE = true;
    parameters::ORDER_SCALAR = 2;
    parameters::SCALAR_DIFF = 0.5;
    build_operators();
    // Order 2 gives 1.5 / (0.005 * 0.5) = 600: coefficient over time step times diffusivity. The
    // tolerance is relative to that value.
    EXPECT_NEAR(el::LAMBDA_S, 1.5 / (0.005 * 0.5), 1e-12 * 600.0);
}

TEST(FieldSet, RangeAndWavenumbersOfEveryKindOfRun) {
    reset_run();
    small_mesh();
    build_operators();
    EXPECT_EQ(el::FIELDS_STARTINDEX, 0);
    // NFIELDS_REDUCED is the index of the last field and not a count: 0 here still means one
    // field.
    EXPECT_EQ(el::NFIELDS_REDUCED, 0);
    EXPECT_EQ(mode_freqs(), std::vector<double>{0.0});
    EXPECT_FALSE(el::SEF_Z_OMEGAS.is_allocated());
    EXPECT_FALSE(el::ISNEEDWVEL);

    set_pert({0.5, 1.0, 2.0});
    build_operators();
    EXPECT_EQ(el::FIELDS_STARTINDEX, 0);
    EXPECT_EQ(el::NFIELDS_REDUCED, 3);
    EXPECT_EQ(mode_freqs(), (std::vector<double>{0.0, 0.5, 1.0, 2.0}));
    EXPECT_EQ(el::MODE_FREQS.lbound(1), 0);
    // A perturbation needs the w velocity even though WVEL_ACTIVE was not set.
    EXPECT_TRUE(el::ISNEEDWVEL);
    // The fourth index of the blocks is the field and must start at 0 like MODE_FREQS, so that one
    // K addresses both.
    for (const auto* b : {&el::LE_B_FIELDS_P, &el::LE_I_FIELDS_P, &el::LE_C_FIELDS,
                          &el::LE_CT_FIELDS, &el::HE_B_FIELDS_W, &el::HE_I_FIELDS_V}) {
        EXPECT_EQ(b->lbound(4), 0);
        EXPECT_EQ(b->ubound(4), 3);
    }

    // PERT_ACTIVE stays set, but with no modes the run falls back to the base field alone.
    parameters::NPERT = 0;
    build_operators();
    EXPECT_EQ(el::NFIELDS_REDUCED, 0);

    struct FourierCase {
        int nplanes;
        double span;
        std::vector<double> omegas;
    };
    // The wavenumbers are 2 pi m / span for m from 0 to half the planes, rounded down. A span of 4
    // gives steps of pi / 2, and 5 planes give the same three values as 4.
    const FourierCase cases[] = {
        {4, 6.283185307179586, {0.0, 1.0, 2.0}},
        {4, 4.0, {0.0, 1.5707963267948966, 3.141592653589793}},
        {5, 4.0, {0.0, 1.5707963267948966, 3.141592653589793}},
        {8, 6.283185307179586, {0.0, 1.0, 2.0, 3.0, 4.0}},
    };
    for (const auto& c : cases) {
        reset_run();
        small_mesh();
        parameters::FOURIER_ACTIVE = true;
        parameters::NPLANES = c.nplanes;
        parameters::SEF_SPAN = c.span;
        build_operators();
        // Fourier fields are numbered from 1, with the zero wavenumber as field 1, so here the
        // last index equals the number of fields.
        EXPECT_EQ(el::FIELDS_STARTINDEX, 1);
        EXPECT_EQ(el::NFIELDS_REDUCED, static_cast<int>(c.omegas.size()));
        EXPECT_EQ(std::vector<double>(el::SEF_Z_OMEGAS.begin(), el::SEF_Z_OMEGAS.end()), c.omegas);
        EXPECT_EQ(mode_freqs(), c.omegas);
        EXPECT_EQ(el::HE_B_FIELDS_U.lbound(4), 1);
        EXPECT_TRUE(el::ISNEEDWVEL);
    }
    // A later build without Fourier modes leaves the wavenumbers of the modes.
    parameters::FOURIER_ACTIVE = false;
    build_operators();
    // Five values remain from the last case, 8 / 2 + 1, while MODE_FREQS has gone back to the
    // single base field.
    EXPECT_EQ(el::SEF_Z_OMEGAS.size(), 5);
    EXPECT_EQ(mode_freqs(), std::vector<double>{0.0});
}

namespace {

// Distinct plain and axis pairs for every variable: plain (10v + 1, 10v + 2),
// axis (10v + 3, 10v + 4) for v = 1 (p) .. 5 (s).
void set_count_pairs() {
    // Row order is p, u, v, w, s in both tables, the same as in pairs_of, which decodes the values
    // by the same formula. The two functions have to change together.
    int* plain[5][2] = {{&mesh::NMH_P, &mesh::NMD_P}, {&mesh::NMH_U, &mesh::NMD_U},
                        {&mesh::NMH_V, &mesh::NMD_V}, {&mesh::NMH_W, &mesh::NMD_W},
                        {&mesh::NMH_S, &mesh::NMD_S}};
    int* axis[5][2] = {{&mesh::NMH_OFFAXIS_P, &mesh::NMD_AXIS_P},
                       {&mesh::NMH_OFFAXIS_U, &mesh::NMD_AXIS_U},
                       {&mesh::NMH_OFFAXIS_V, &mesh::NMD_AXIS_V},
                       {&mesh::NMH_OFFAXIS_W, &mesh::NMD_AXIS_W},
                       {&mesh::NMH_OFFAXIS_S, &mesh::NMD_AXIS_S}};
    // v counts from 0 here, so u at v = 1 gets 21 and 22 as its plain pair and 23 and 24 as its
    // axis pair.
    for (int v = 0; v < 5; ++v) {
        *plain[v][0] = 10 * (v + 1) + 1;
        *plain[v][1] = 10 * (v + 1) + 2;
        *axis[v][0] = 10 * (v + 1) + 3;
        *axis[v][1] = 10 * (v + 1) + 4;
    }
}

// 'p' plain or 'a' axis pair per variable p, u, v, w, s of field K ('-':
// no counts).
std::string pairs_of(int K) {
    const core::Array<int, 1>* nmh[5] = {&el::NMH_FIELDS_P, &el::NMH_FIELDS_U, &el::NMH_FIELDS_V,
                                         &el::NMH_FIELDS_W, &el::NMH_FIELDS_S};
    const core::Array<int, 1>* nmd[5] = {&el::NMD_FIELDS_P, &el::NMD_FIELDS_U, &el::NMD_FIELDS_V,
                                         &el::NMD_FIELDS_W, &el::NMD_FIELDS_S};
    std::string s;
    for (int v = 0; v < 5; ++v) {
        // A variable the run does not carry has no arrays, and indexing them would fail, so it is
        // marked and skipped.
        if (!nmh[v]->is_allocated()) {
            s += '-';
            continue;
        }
        const int h = (*nmh[v])(K), d = (*nmd[v])(K);
        // Both counts must come from the same pair of the same variable. A mixture, or the counts
        // of another variable, ends up as '?'.
        if (h == 10 * (v + 1) + 1 && d == 10 * (v + 1) + 2) s += 'p';
        else if (h == 10 * (v + 1) + 3 && d == 10 * (v + 1) + 4) s += 'a';
        else s += '?';
    }
    return s;
}

} // namespace

TEST(FieldCounts, AxisPairsFollowTheWavenumbers) {
    reset_run();
    small_mesh();
    parameters::AXISYMMETRIC = true;
    parameters::SCALAR_ACTIVE = true;
    set_count_pairs();
    set_pert({1.0, 2.0});
    build_operators();
    // A variable takes the plain pair where its 1/r^2 factor is zero. That factor is k^2 for p, u
    // and s, (k + 1)^2 for v and (k - 1)^2 for w. At k = 0 it leaves v and w with the axis pair,
    // at k = 1 w alone is plain, and at k = 2 none is.
    EXPECT_EQ(pairs_of(0), "ppaap");
    EXPECT_EQ(pairs_of(1), "aaapa");
    EXPECT_EQ(pairs_of(2), "aaaaa");

    // Wavenumbers at the threshold: |m| = 9.999999960041972e-12 counts as 0,
    // 1e-11 does not; 1 + 1e-12 counts as 1 for w; a negative one by size.
    set_pert({9.999999960041972e-12, 1e-11, 1.0 + 1e-12, 0.0, -2.0, -9.999999960041972e-12});
    build_operators();
    EXPECT_EQ(pairs_of(1), "ppaap");
    // A wavenumber just above the threshold already counts as nonzero, and it is far from 1, so w
    // takes the axis pair as well.
    EXPECT_EQ(pairs_of(2), "aaaaa");
    EXPECT_EQ(pairs_of(3), "aaapa");
    EXPECT_EQ(pairs_of(4), "ppaap");
    EXPECT_EQ(pairs_of(5), "aaaaa");
    EXPECT_EQ(pairs_of(6), "ppaap");

    // Outside axisymmetric runs every field takes the plain pairs.
    parameters::AXISYMMETRIC = false;
    build_operators();
    // The six modes are still set, so the range also covers the perturbation fields.
    for (int K = 0; K <= 6; ++K) EXPECT_EQ(pairs_of(K), "ppppp") << K;
}

TEST(FieldCounts, WAndScalarMembersExistOnlyWhenTheRunNeedsThem) {
    reset_run();
    small_mesh();
    set_count_pairs();
    parameters::WVEL_ACTIVE = true;
    build_operators();
    EXPECT_TRUE(el::ISNEEDWVEL);
    EXPECT_TRUE(el::NMH_FIELDS_W.is_allocated());
    EXPECT_TRUE(el::HE_B_FIELDS_W.is_allocated());
    EXPECT_TRUE(el::HE_I_FIELDS_W.is_allocated());

    // The second build has to release what the first one allocated. Arrays left over would make
    // the run look as if it still carried w.
    parameters::WVEL_ACTIVE = false;
    build_operators();
    EXPECT_FALSE(el::ISNEEDWVEL);
    EXPECT_FALSE(el::NMH_FIELDS_W.is_allocated());
    EXPECT_FALSE(el::NMD_FIELDS_W.is_allocated());
    EXPECT_FALSE(el::HE_B_FIELDS_W.is_allocated());
    EXPECT_FALSE(el::HE_I_FIELDS_W.is_allocated());
    EXPECT_FALSE(el::NMH_FIELDS_S.is_allocated());
    EXPECT_FALSE(el::HE_B_FIELDS_S.is_allocated());
    EXPECT_EQ(el::LAMBDA_S, 0.0);
    EXPECT_EQ(pairs_of(0), "ppp--");

    parameters::SCALAR_ACTIVE = true;
    build_operators();
    EXPECT_TRUE(el::NMH_FIELDS_S.is_allocated());
    EXPECT_TRUE(el::HE_B_FIELDS_S.is_allocated());
    EXPECT_TRUE(el::HE_I_FIELDS_S.is_allocated());

    // A three-dimensional mesh needs w by itself, with no flag set.
    reset_run();
    build_box_3d(3, 1.0, 1.0, 1.0);
    build_operators();
    EXPECT_TRUE(el::ISNEEDWVEL);
    EXPECT_TRUE(el::HE_B_FIELDS_W.is_allocated());
}

TEST(BlockStorage, InteriorBlocksTakeTheInverseStorageBack) {
    reset_run();
    small_mesh(4);
    parameters::SCALAR_ACTIVE = true;
    parameters::WVEL_ACTIVE = true;
    build_operators();
    // Entry k here and entry k of inverse below belong to the same operator.
    core::Array<double, 4>* interior[5] = {&el::LE_I_FIELDS_P, &el::HE_I_FIELDS_U,
                                           &el::HE_I_FIELDS_V, &el::HE_I_FIELDS_W,
                                           &el::HE_I_FIELDS_S};
    el::InteriorInverses* inverse[5] = {&el::INVLE_I_FIELDS_P, &el::INVHE_I_FIELDS_U, &el::INVHE_I_FIELDS_V,
                                        &el::INVHE_I_FIELDS_W, &el::INVHE_I_FIELDS_S};
    std::vector<double> first[5];
    const double* storage[5];
    for (int k = 0; k < 5; ++k) {
        // The values are saved before the move, which leaves the interior array unallocated.
        first[k] = copy_of(*interior[k]);
        // What the operator setup does: move the storage, then overwrite it.
        *inverse[k] = std::move(*interior[k]);
        // NaN compares unequal to everything, itself included, so an entry the next build failed
        // to rewrite would show up in the comparison with the first values.
        inverse[k]->fill(std::nan(""));
        storage[k] = inverse[k]->data();
        ASSERT_FALSE(interior[k]->is_allocated());
    }
    build_operators();
    for (int k = 0; k < 5; ++k) {
        // The same address means that the build took the storage back from the inverse and did not
        // allocate anew.
        EXPECT_EQ(interior[k]->data(), storage[k]) << k;
        EXPECT_FALSE(inverse[k]->is_allocated()) << k;
        EXPECT_EQ(copy_of(*interior[k]), first[k]) << k;
    }

    // A changed field range (and later a changed element order) gives new
    // storage of the current shape.
    for (int k = 0; k < 5; ++k) *inverse[k] = std::move(*interior[k]);
    // The stored blocks cover field 0 alone, while two modes need fields 0 to 2, so the old
    // storage no longer fits.
    set_pert({0.5, 3.0});
    build_operators();
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(interior[k]->lbound(4), 0);
        EXPECT_EQ(interior[k]->ubound(4), 2);
        EXPECT_FALSE(inverse[k]->is_allocated());
    }
    for (int k = 0; k < 5; ++k) *inverse[k] = std::move(*interior[k]);
    small_mesh(5);
    build_operators();
    for (int k = 0; k < 5; ++k) {
        // Five nodes per side leave 3 * 3 = 9 interior nodes. The mesh still has two elements, and
        // the two modes are still set, so the last field stays 2.
        EXPECT_EQ(interior[k]->extent(1), 9);
        EXPECT_EQ(interior[k]->extent(3), 2);
        EXPECT_EQ(interior[k]->ubound(4), 2);
    }
}

TEST(BuildOutput, ProgressLinePerElement) {
    struct Case {
        std::vector<double> xs;
        std::vector<double> ys;
        Lines progress;
    };
    // Each element adds one line, with its share of the total as a percentage. The first mesh has
    // 4 * 2 = 8 elements, so the steps are 12.5.
    const Case cases[] = {
        {{0, 1, 2, 3, 4}, {0, 1, 2},
         {"+         12.50% complete     ", "+         25.00% complete     ",
          "+         37.50% complete     ", "+         50.00% complete     ",
          "+         62.50% complete     ", "+         75.00% complete     ",
          "+         87.50% complete     ", "+        100.00% complete     "}},
        {{0, 1, 2, 3}, {0, 1},
         {"+         33.33% complete     ", "+         66.67% complete     ",
          "+        100.00% complete     "}},
        {{0, 1}, {0, 1}, {"+        100.00% complete     "}},
    };
    for (const auto& c : cases) {
        reset_run();
        build_mesh_2d(rect_mesh(c.xs, c.ys), 3);
        // Captured separately so that the output compared below comes from MAKE_LE alone.
        captured(el::MAKE_WE);
        const Lines lines = split_lines(captured(el::MAKE_LE));
        // The expected output is the title, an empty line, one line per element and the closing
        // line.
        Lines expected{"       Constructing elemental Laplacians...", ""};
        expected.insert(expected.end(), c.progress.begin(), c.progress.end());
        expected.push_back("       Static condensation matrices built.");
        EXPECT_EQ(lines, expected);
        // The number is right-aligned in a fixed width, so 100.00 takes up one of the leading
        // blanks and the line stays 30 characters long.
        for (const auto& p : c.progress) EXPECT_EQ(p.size(), 30u);
    }
    // The axisymmetric way prints the same closing line once.
    reset_run();
    parameters::AXISYMMETRIC = true;
    build_mesh_2d(rect_mesh({0, 1}, {0, 1}), 3);
    captured(el::MAKE_WE);
    const Lines lines = split_lines(captured(el::MAKE_LE));
    // One element gives the title, the empty line, one progress line and the closing line. A
    // closing line printed twice would make five.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines.back(), "       Static condensation matrices built.");
}

#ifdef TARNO_BOUNDS_CHECK
// The checked build stops a build with a time step that is not positive.
TEST(BuildPreconditionsDeathTest, TimeStepMustBePositive) {
    // In this style the child process runs the test again from its start instead of continuing
    // from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    reset_run();
    small_mesh();
    // The weights are built while the time step is still valid, so that the stop can come only
    // from MAKE_LE.
    captured(el::MAKE_WE);
    parameters::DT = 0.0;
    EXPECT_DEATH(el::MAKE_LE(), "time step must be positive");
    // The abort happens in the child process, so the parent goes on with the changed global and
    // has to put it back for later tests.
    parameters::DT = 0.005;
}
#endif
