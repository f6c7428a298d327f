// MASK on the stored arrays themselves: every history level of the chosen
// field multiplied, everything else (pressure, scalar, other fields, the w
// levels of a planar run without w, arrays without rows) left bit for bit.
#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "core/parameters.hpp"
#include "mesh/global_number.hpp"
#include "output/mask.hpp"
#include "stability/floquet.hpp"
#include "timeint/se_fourier.hpp"
#include "timeint/ti_vect.hpp"

namespace {

using Vec = core::Array<double, 1>;
using Mat = core::Array<double, 2>;

// A 2 x 2 mesh of [0, 2] x [0, 1] at N = 4 through the real start-up.
void start_up() {
    // The settings and IS_INITIALISED are globals that outlive a test, so each test calls this
    // first and sets its own NPERT, WVEL_ACTIVE or NPLANES afterwards.
    cfgtest::reset_start_up_state();
    parameters::NPERT = 0;
    parameters::NPLANES = 1;
    parameters::PERT_ACTIVE = false;
    cfgtest::WorkDir dir;
    dir.write_default_case();
    dir.write("tarno.cfg", "mesh_file channel.msh\ngvar_n 4\n");
    // GoogleTest allows one stdout capture at a time, so this one has to end before mask() starts
    // its own.
    testing::internal::CaptureStdout();
    mesh::GET_CFG_INFO();
    testing::internal::GetCapturedStdout();
    parameters::IS_INITIALISED = true;
}

// Distinct values per array, entry and column.
double value(int array, long n, long k = 1) { return 0.25 * array + 0.001 * static_cast<double>(n) + 0.5 * k; }

// Frees the array first, so a later pass may refill it with another length. Indices start at 1,
// and k keeps its default of 1: id 4, entry 10 holds 1.0 + 0.01 + 0.5 = 1.51.
void fill(Vec& a, long rows, int id) {
    a.deallocate();
    a.allocate(rows);
    for (long n = 1; n <= rows; ++n) a(n) = value(id, n);
}
// With rows = 0 the array is allocated with its columns but holds no entries.
void fill(Mat& a, long rows, long cols, int id) {
    a.deallocate();
    a.allocate(rows, cols);
    for (long k = 1; k <= cols; ++k)
        for (long n = 1; n <= rows; ++n) a(n, k) = value(id, n, k);
}

// Every entry is its filled value times factor.
void expect_scaled(const Vec& a, int id, double factor, const char* what) {
    // Compared exactly, by working out the filled value again: factor 1 demands an untouched
    // entry, any other factor a single multiplication. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    for (long n = 1; n <= a.size(); ++n) ASSERT_EQ(a(n), factor * value(id, n)) << what << " entry " << n;
}
void expect_scaled(const Mat& a, int id, long col, double factor, const char* what) {
    // An array without rows passes with nothing compared.
    for (long n = 1; n <= a.extent(1); ++n)
        ASSERT_EQ(a(n, col), factor * value(id, n, col)) << what << " entry " << n << " column " << col;
}

std::string mask(int k, const std::string& fn) {
    testing::internal::CaptureStdout();
    l2norm::APPLY_MASK(k, fn);
    return testing::internal::GetCapturedStdout();
}

TEST(MaskLevels, BaseFlowLevelsScaledPressureScalarAndWKept) {
    start_up();
    using namespace ti_vect;
    Vec* u[] = {&U_G0, &U_G1, &U_G2, &U_G3};
    Vec* v[] = {&V_G0, &V_G1, &V_G2, &V_G3};
    Vec* w[] = {&W_G0, &W_G1, &W_G2, &W_G3};
    // Each pass refills every array, so the factor 2 never builds up from one pass to the next.
    for (int wvel : {0, 1}) {
        parameters::WVEL_ACTIVE = wvel == 1;
        for (int l = 0; l < 4; ++l) {
            fill(*u[l], mesh::NUMBER_U, l);
            fill(*v[l], mesh::NUMBER_V, 4 + l);
            fill(*w[l], mesh::NUMBER_W, 8 + l);
        }
        fill(P_G, mesh::NUMBER_P, 12);
        // As long as a u level, so its length alone does not tell it from a velocity array.
        fill(S_G3, mesh::NUMBER_U, 13);
        const std::string out = mask(0, "2");
        EXPECT_EQ(out, "     Parsed function \"2\" for mask evaluation...\n     Evaluating mask vector...done!\n");
        for (int l = 0; l < 4; ++l) {
            expect_scaled(*u[l], l, 2.0, "u");
            expect_scaled(*v[l], 4 + l, 2.0, "v");
            expect_scaled(*w[l], 8 + l, wvel ? 2.0 : 1.0, "w");
        }
        expect_scaled(P_G, 12, 1.0, "p");
        expect_scaled(S_G3, 13, 1.0, "s");
    }
    parameters::WVEL_ACTIVE = false;
    // A negative field number changes nothing.
    EXPECT_EQ(mask(-1, "0"), "     Error! Invalid field number: \"MASK\" command ignored.\n");
    // Still 2.0 from the last pass: the refused mask "0" would have wiped the values out.
    expect_scaled(U_G3, 3, 2.0, "u after the refusal");
}

TEST(MaskLevels, OnePerturbationColumnAndArraysWithoutRows) {
    start_up();
    using namespace floquet;
    const int npert = 2;
    parameters::NPERT = npert;
    // Four levels per component, so a / 4 picks the row count: a = 9 gives rows[2], NUMBER_W.
    // These twelve are the parts masked even without WVEL, which for w are the imaginary ones.
    Mat* real[] = {&UP_G0, &UP_G1, &UP_G2, &UP_G3, &VP_G0, &VP_G1, &VP_G2, &VP_G3,
                   &WP_IMAG_G0, &WP_IMAG_G1, &WP_IMAG_G2, &WP_IMAG_G3};
    // Same component order as the table above, so one index a serves both; the ids are shifted by
    // 12.
    Mat* comp[] = {&UP_IMAG_G0, &UP_IMAG_G1, &UP_IMAG_G2, &UP_IMAG_G3, &VP_IMAG_G0, &VP_IMAG_G1, &VP_IMAG_G2,
                   &VP_IMAG_G3, &WP_G0, &WP_G1, &WP_G2, &WP_G3};
    const int rows[] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W};
    // The first pass gives the complementary parts no rows, so there it only shows that the mask
    // copes with them; the second checks their values.
    for (int with_rows : {0, 1}) {
        // WVEL switched on after PERT leaves the complementary parts empty.
        parameters::WVEL_ACTIVE = true;
        for (int a = 0; a < 12; ++a) {
            fill(*real[a], rows[a / 4], npert, a);
            fill(*comp[a], with_rows ? rows[a / 4] : 0, npert, 12 + a);
        }
        fill(PP_G, mesh::NUMBER_P, npert, 24);
        mask(2, "3");
        for (int a = 0; a < 12; ++a) {
            expect_scaled(*real[a], a, 1, 1.0, "real part, field 1");
            expect_scaled(*real[a], a, 2, 3.0, "real part, field 2");
            expect_scaled(*comp[a], 12 + a, 1, 1.0, "complementary part, field 1");
            expect_scaled(*comp[a], 12 + a, 2, 3.0, "complementary part, field 2");
        }
        expect_scaled(PP_G, 24, 2, 1.0, "pressure");
    }
    // Without WVEL only the parts that carry data are multiplied.
    parameters::WVEL_ACTIVE = false;
    // Both sets get rows here, so a complementary part left alone is due to WVEL being off and not
    // to its being empty.
    for (int a = 0; a < 12; ++a) {
        fill(*real[a], rows[a / 4], npert, a);
        fill(*comp[a], rows[a / 4], npert, 12 + a);
    }
    mask(1, "0.5");
    for (int a = 0; a < 12; ++a) {
        expect_scaled(*real[a], a, 1, 0.5, "real part");
        expect_scaled(*comp[a], 12 + a, 1, 1.0, "complementary part");
    }
    // One past NPERT = 2, the highest field there is.
    EXPECT_EQ(mask(3, "2"), "     Error! Invalid field number: \"MASK\" command ignored.\n");
    expect_scaled(*real[0], 0, 2, 1.0, "field 2 after the refusal");
    parameters::NPERT = 0;
}

TEST(MaskLevels, EveryFourierModeOnEveryLevel) {
    start_up();
    using namespace se_fourier_data;
    parameters::NPLANES = 4;
    // Modes 0 to NPLANES / 2, so 4 planes give 3.
    const int modes = 3;
    ModalArray* f[] = {&UF_G0, &UF_G1, &UF_G2, &UF_G3, &VF_G0, &VF_G1, &VF_G2, &VF_G3,
                       &WF_G0, &WF_G1, &WF_G2, &WF_G3, &PF_G};
    const int rows[] = {mesh::NUMBER_U, mesh::NUMBER_V, mesh::NUMBER_W, mesh::NUMBER_P};
    // Real and imaginary parts differ: a = 0, n = 1, k = 1 holds (0.501, -0.751) and must become
    // (1.002, -1.502).
    for (int a = 0; a < 13; ++a) {
        f[a]->deallocate();
        f[a]->allocate(rows[a / 4], modes);
        for (long k = 1; k <= modes; ++k)
            for (long n = 1; n <= rows[a / 4]; ++n) (*f[a])(n, k) = {value(a, n, k), -value(a + 1, n, k)};
    }
    ti_vect::U_G3.deallocate();
    fill(ti_vect::U_G3, mesh::NUMBER_U, 40);
    // z is 0 in these runs, so the mask is 2 at every node.
    mask(0, "2+z");
    for (int a = 0; a < 13; ++a) {
        // Index 12 is PF_G, the pressure, which keeps its values.
        const double factor = a < 12 ? 2.0 : 1.0;
        for (long k = 1; k <= modes; ++k)
            for (long n = 1; n <= rows[a / 4]; ++n)
                ASSERT_EQ((*f[a])(n, k), std::complex<double>(factor * value(a, n, k), -factor * value(a + 1, n, k)))
                    << "array " << a << " entry " << n << " mode " << k - 1;
    }
    expect_scaled(ti_vect::U_G3, 40, 1.0, "plane u");
    parameters::NPLANES = 1;
}

} // namespace
