// The amplitude of a perturbation field, its start at INIT and the Floquet
// multipliers of STAB, on the unit square after an in-process INIT.
#include "floquet/floquet_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "app/cmd_pert.hpp"
#include "core/constants.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"

namespace {

using floquet_test::run;
using floquet_test::split_lines;
using init2d_test::Square;
using namespace floquet;
using Field = core::Array<double, 2>;

// The bottom side (y = 0) without a condition, so that in axisymmetric runs
// the axis carries free u values.
std::string open_bottom_cfg(const std::string& extra = "") {
    // Lines are given for tags 2, 3 and 4 only. Whatever extra holds is appended last and must end
    // its own lines.
    return "mesh_file sq.msh\n"
           "btag 3 vel 1 0.0 0.0\n"
           "btag 4 vel 1 '1.0' 0.0\n"
           "btag 2 vel 3\n"
           "btag 2 p 1 0.0\n" +
           extra;
}

// Start-up, PERT with the given line, INIT; returns INIT's output lines.
floquet_test::Lines start(const std::string& pert_line, bool init = true) {
    run(cmd_interface::command_pert, pert_line);
    // Leaving before INIT lets a test write its own field values and set the loaded flags, which
    // INIT then acts on.
    if (!init) return {};
    auto lines = init2d_test::init_lines();
    parameters::IS_INITIALISED = true;
    return lines;
}

// A file that cannot be opened gives an empty string, so a missing file shows up in the callers'
// line counts.
std::string read_file(const std::string& name) {
    std::ifstream in(name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FloquetFields : public floquet_test::SquareRun {};

TEST_F(FloquetFields, AmplitudeIsTheQuadratureOfTheUPart) {
    struct Case { bool axi, wvel; };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(testing::Message() << "axi " << c.axi << " wvel " << c.wvel);
        // The four cases share one process, so each pass has to begin from the start-up state just
        // as a separate test would.
        floquet_test::reset_perturbation_state();
        Square sq(open_bottom_cfg());
        // Both switches are set before PERT and INIT run in start, so that the two commands see
        // them.
        parameters::AXISYMMETRIC = c.axi;
        parameters::WVEL_ACTIVE = c.wvel;
        start("pert 1 2");
        using namespace mesh;
        // u' = 1 everywhere: the area (planar) or the integral of 2 pi r.
        double expect = 0.0;
        for (int e = 1; e <= NELEM; ++e)
            for (int j = 1; j <= NPEREL; ++j) {
                const long p = static_cast<long>(e - 1) * NPEREL + j;
                // WE is indexed by the element-local node number p. In the axisymmetric case each
                // weight is multiplied by 2 pi y, and over the unit square the integral of 2 pi y
                // is 2 pi * 1/2 = pi; the planar sum is the area 1.
                expect += c.axi ? element::WE(p) * 6.283185307179586 * LOCAL_Y(p) : element::WE(p);
            }
        EXPECT_NEAR(expect, c.axi ? core::PI : 1.0, 1e-12);
        for (int d = 1; d <= NUMBER_U; ++d) UP_G3(d, 1) = 1.0;
        // With WVEL the amplitude uses the modulus of the complex u, so the noise INIT left in the
        // imaginary part has to go before u' can count as 1.
        if (c.wvel)
            for (int d = 1; d <= NUMBER_U; ++d) UP_IMAG_G3(d, 1) = 0.0;
        EXPECT_NEAR(CALC_FLOQ_NORM(1), expect, 1e-15 * expect);
        // Other levels, variables and fields do not count.
        const double before = CALC_FLOQ_NORM(1);
        // The value 9 would shift the amplitude visibly if any of these arrays entered it. UP_G3
        // is the one array that does count for field 1, so there only column 2 is overwritten.
        for (Field* a : {&UP_G2, &UP_G1, &UP_G0, &VP_G3, &WP_IMAG_G3, &PP_G, &UP_G3}) {
            const int col = a == &UP_G3 ? 2 : 1;
            for (long d = 1; d <= a->extent(1); ++d) (*a)(d, col) = 9.0;
        }
        EXPECT_EQ(CALC_FLOQ_NORM(1), before);
        if (c.wvel) {
            // Modulus of (3, 4) at every node: five times the area.
            for (int d = 1; d <= NUMBER_U; ++d) {
                UP_G3(d, 1) = 3.0;
                UP_IMAG_G3(d, 1) = 4.0;
            }
            // sqrt(3^2 + 4^2) = 5, which tells the modulus apart from a sum of parts (7) or of
            // squares (25).
            EXPECT_NEAR(CALC_FLOQ_NORM(1), 5.0 * expect, 1e-14 * expect);
        }
        // These two switches are not among those the fixture resets, so they are put back by hand.
        parameters::AXISYMMETRIC = false;
        parameters::WVEL_ACTIVE = false;
    }
}

TEST_F(FloquetFields, ScalingDividesTheRoundedProductAndSparesG0AndPressure) {
    Square sq;
    start("pert 1 2");
    // Values that vary with both the entry and the field make a mixed-up index visible.
    for (Field* a : {&UP_G3, &UP_G2, &UP_G1, &UP_G0, &VP_G3, &WP_IMAG_G1, &PP_G})
        for (long d = 1; d <= a->extent(1); ++d)
            for (int k = 1; k <= 2; ++k) (*a)(d, k) = 0.1 * static_cast<double>(d) + k;
    SCALE_FLOQ_VECTORS(1, 0.3, 0.7);
    for (long d = 1; d <= UP_G3.extent(1); ++d) {
        const double v = 0.1 * static_cast<double>(d) + 1;
        // The order of operations matters: v * 0.3 is rounded first and then divided by 0.7.
        // Scaling by a precomputed 0.3 / 0.7 can differ in the last bit, which EXPECT_EQ would
        // reject.
        EXPECT_EQ(UP_G3(d, 1), (v * 0.3) / 0.7);
        EXPECT_EQ(UP_G1(d, 1), (v * 0.3) / 0.7);
        EXPECT_EQ(UP_G0(d, 1), v);
        EXPECT_EQ(UP_G3(d, 2), v + 1);
    }
    EXPECT_EQ(WP_IMAG_G1(1, 1), ((0.1 + 1) * 0.3) / 0.7);
    EXPECT_EQ(PP_G(1, 1), 0.1 + 1);
}

TEST_F(FloquetFields, InitDrawsClearsAndScalesEveryField) {
    Square sq(init2d_test::square_cfg("gvar_scalar_diff 1\n"));
    // The modes straddle the limit below which a wavenumber counts as zero: 0 and 5e-12 fall under
    // it, 2e-11 and 3 do not. The w check further down relies on fields 1 and 2 being the zero
    // ones.
    run(cmd_interface::command_pert, "pert 0 5e-12 2e-11 3");
    // 42 is a marker. Finding it again after INIT shows that the G0 level is left out of both the
    // draw and the scaling.
    for (Field* a : {&UP_G0, &VP_G0, &WP_IMAG_G0, &SP_G0}) a->fill(42.0);
    const auto lines = init2d_test::init_lines();
    std::vector<std::string> mine;
    for (const auto& l : lines)
        if (l.find("perturbation field") != std::string::npos) mine.push_back(l);
    // Four fields print two lines each, velocity first and then scalar, so field k owns entries 2k
    // - 2 and 2k - 1.
    ASSERT_EQ(mine.size(), 8u);
    for (int k = 1; k <= 4; ++k) {
        EXPECT_EQ(mine[2 * k - 2], "     Using random initialization of perturbation field " + std::to_string(k));
        EXPECT_EQ(mine[2 * k - 1],
                  "     Using random initialization of scalar perturbation field " + std::to_string(k));
    }
    using namespace mesh;
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        // 1e-17 is about six units in the last place of 0.01, so the scaling has to hit the target
        // almost exactly.
        EXPECT_NEAR(CALC_FLOQ_NORM(k), 0.01, 1e-17);
        // Each variable comes with its own numbering limits: the entries after nmh up to and
        // including nb are those with Dirichlet values, where a perturbation must vanish.
        const struct { Field *g3, *g2, *g1, *g0; int nmh, nb; } sets[] = {
            {&UP_G3, &UP_G2, &UP_G1, &UP_G0, NMH_U, NBNDRY_U},
            {&VP_G3, &VP_G2, &VP_G1, &VP_G0, NMH_V, NBNDRY_V},
            {&WP_IMAG_G3, &WP_IMAG_G2, &WP_IMAG_G1, &WP_IMAG_G0, NMH_W, NBNDRY_W},
            {&SP_G3, &SP_G2, &SP_G1, &SP_G0, NMH_S, NBNDRY_S}};
        for (const auto& s : sets) {
            double biggest = 0.0;
            for (long d = 1; d <= s.g3->extent(1); ++d) {
                // All three levels start from the same draw. Comparing bytes also catches a zero
                // whose sign differs.
                EXPECT_EQ(std::memcmp(&(*s.g3)(d, k), &(*s.g2)(d, k), sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(&(*s.g3)(d, k), &(*s.g1)(d, k), sizeof(double)), 0);
                EXPECT_EQ((*s.g0)(d, k), 42.0);
                if (d > s.nmh && d <= s.nb) { EXPECT_EQ((*s.g3)(d, k), 0.0) << d; }
                biggest = std::max(biggest, std::fabs((*s.g3)(d, k)));
            }
            const bool w_cleared = s.g3 == &WP_IMAG_G3 && k <= 2;
            // Comparing the two booleans checks both directions: w must be entirely zero for the
            // zero wavenumbers, and every other variable must hold some noise.
            EXPECT_EQ(biggest == 0.0, w_cleared);
        }
    }
    for (long d = 1; d <= PP_G.extent(1); ++d) EXPECT_EQ(PP_G(d, 1), 0.0);
    // The noise is centred: both signs occur among the interior values.
    double lo = 1.0, hi = -1.0;
    // lo and hi start on the wrong side of zero, so the checks below fail if the loop finds no
    // value of the needed sign.
    for (long d = NBNDRY_U + 1; d <= NUMBER_U; ++d) {
        lo = std::min(lo, UP_G3(d, 4));
        hi = std::max(hi, UP_G3(d, 4));
    }
    EXPECT_LT(lo, 0.0);
    EXPECT_GT(hi, 0.0);
}

TEST_F(FloquetFields, FixedSeedRepeatsTheDrawsAndTheClockDoesNot) {
    Square sq;
    run(cmd_interface::command_pert, "pert 1");
    // The seed stays in force over both INIT calls. The second must restart the generator from it;
    // continuing the old sequence would give different draws.
    set_noise_seed(1234);
    init2d_test::init_lines();
    // The whole storage is copied, since the next INIT overwrites the field.
    std::vector<double> first(UP_G3.data(), UP_G3.data() + UP_G3.size());
    init2d_test::init_lines();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), UP_G3.data()));
    set_noise_seed(std::nullopt);
    init2d_test::init_lines();
    EXPECT_FALSE(std::equal(first.begin(), first.end(), UP_G3.data()));
}

TEST_F(FloquetFields, AxisymmetricRunClearsUOnTheAxis) {
    // The open bottom leaves u free at y = 0, so zeros found there come from the axis treatment
    // and not from a Dirichlet condition.
    Square sq(open_bottom_cfg());
    parameters::AXISYMMETRIC = true;
    start("pert 0 2");
    using namespace mesh;
    int on_axis = 0;
    // Nodes are visited element by element and shared ones more than once, so on_axis counts
    // visits. It only has to prove that the check inside ran at all.
    for (int e = 1; e <= NELEM; ++e)
        for (int j = 1; j <= NPEREL; ++j)
            if (LOCAL_Y(static_cast<long>(e - 1) * NPEREL + j) <= core::SP_1EM11) {
                ++on_axis;
                for (int k = 1; k <= 2; ++k) EXPECT_EQ(UP_G3(GLOBAL_NUMBER_U(j, e), k), 0.0);
            }
    EXPECT_GT(on_axis, 0);
    // Nodes on the axis have weight 2 pi y of practically zero, so clearing u there takes nothing
    // from the amplitude.
    EXPECT_NEAR(CALC_FLOQ_NORM(2), 0.01, 1e-17);
    parameters::AXISYMMETRIC = false;
}

TEST_F(FloquetFields, LoadedFieldKeepsItsShapeAndZeroAmplitudeIsLeftAlone) {
    Square sq;
    start("pert 1 2", false);
    using namespace mesh;
    for (int d = 1; d <= NUMBER_U; ++d) {
        // The u numbering differs from the node numbering, and INDX_U_TO_X leads from one to the
        // other. The resulting shape is 2 + y.
        UP_G3(d, 1) = 2.0 + GLOBAL_Y(INDX_U_TO_X(d));
        UP_G2(d, 1) = 3.0;
        UP_G3(d, 2) = UP_G2(d, 2) = UP_G1(d, 2) = 0.0;
    }
    // This fills v of both fields. Field 2 thus has no amplitude in u but does have values that a
    // division by zero would spoil.
    VP_G3.fill(0.25);
    parameters::ISFLOQLOADED(1) = parameters::ISFLOQLOADED(2) = true;
    const auto lines = init2d_test::init_lines();
    std::vector<std::string> mine;
    // The first letter is left out of the search text so that it matches both "perturbation" and
    // the capitalised word in the warning.
    for (const auto& l : lines)
        if (l.find("erturbation field") != std::string::npos) mine.push_back(l);
    ASSERT_EQ(mine.size(), 3u);
    EXPECT_EQ(mine[0], "     Using loaded perturbation field 1");
    EXPECT_EQ(mine[1], "     Using loaded perturbation field 2");
    EXPECT_EQ(mine[2], "     Warning: Perturbation field 2 has zero amplitude - not rescaled.");
    EXPECT_NEAR(CALC_FLOQ_NORM(1), 0.01, 1e-17);
    // Shape kept: away from Dirichlet values, u - 2 c is c y for one factor c.
    const double c = UP_G2(1, 1) / 3.0;
    for (int d = NBNDRY_U + 1; d <= NUMBER_U; ++d)
        EXPECT_NEAR(UP_G3(d, 1), c * (2.0 + GLOBAL_Y(INDX_U_TO_X(d))), 1e-15);
    // Field 2 is not rescaled, so v keeps 0.25 except at the Dirichlet entries, which need not
    // keep it. The finiteness check covers those as well.
    for (int d = 1; d <= NUMBER_V; ++d) {
        EXPECT_TRUE(std::isfinite(VP_G3(d, 2)));
        if (d <= NMH_V || d > NBNDRY_V) { EXPECT_EQ(VP_G3(d, 2), 0.25); }
    }
}

// With WVEL a zero-wavenumber field carries a w of its own (the swirl of an
// axisymmetric mode): INIT clears w only of the fields it fills itself, and
// a loaded field keeps its w in its shape.
TEST_F(FloquetFields, ZeroWavenumberClearsWOnlyOfFieldsInitFills) {
    Square sq;
    parameters::WVEL_ACTIVE = true;
    start("pert 0 0", false);
    using namespace mesh;
    for (int d = 1; d <= NUMBER_U; ++d) UP_G3(d, 1) = UP_G2(d, 1) = UP_G1(d, 1) = 1.0;
    for (int d = 1; d <= NUMBER_W; ++d) {
        // A w that varies with y, with the imaginary part its negative, shows whether both parts
        // keep their shape and their relative sign.
        const double w = 0.5 + GLOBAL_Y(INDX_W_TO_X(d));
        WP_G3(d, 1) = WP_G2(d, 1) = WP_G1(d, 1) = w;
        WP_IMAG_G3(d, 1) = WP_IMAG_G2(d, 1) = WP_IMAG_G1(d, 1) = -w;
    }
    // Only field 1 is marked as loaded; field 2 has the same zero wavenumber but is left for INIT
    // to draw. That is the one difference between the two.
    parameters::ISFLOQLOADED(1) = true;
    init2d_test::init_lines();
    // Field 1: u and w scaled by one factor, Dirichlet entries cleared.
    const double c = UP_G3(NBNDRY_U + 1, 1);
    // u was 1 everywhere, so its first entry past the Dirichlet block is the scale factor itself.
    // The comparisons of w below would prove nothing if it were zero.
    ASSERT_GT(c, 0.0);
    for (Field* a : {&WP_G3, &WP_G2, &WP_G1})
        for (int d = 1; d <= NUMBER_W; ++d) {
            const double want = d > NMH_W && d <= NBNDRY_W ? 0.0 : c * (0.5 + GLOBAL_Y(INDX_W_TO_X(d)));
            EXPECT_NEAR((*a)(d, 1), want, 1e-15) << d;
        }
    for (int d = NBNDRY_W + 1; d <= NUMBER_W; ++d) EXPECT_NEAR(WP_IMAG_G3(d, 1), -WP_G3(d, 1), 1e-15);
    // Field 2, drawn: no w at all.
    for (Field* a : {&WP_G3, &WP_G2, &WP_G1, &WP_IMAG_G3, &WP_IMAG_G2, &WP_IMAG_G1})
        for (int d = 1; d <= NUMBER_W; ++d) EXPECT_EQ((*a)(d, 2), 0.0);
    parameters::WVEL_ACTIVE = false;
}

TEST_F(FloquetFields, StabReportsMultipliersAndAppendsToItsFile) {
    Square sq;
    start("pert 2 0 1");
    parameters::TIME = 1.5;
    // INIT left the amplitude at 0.01. Raising field 1 to 0.0125 imitates growth over a period,
    // and STAB has to report 0.0125 / 0.01 = 1.25.
    SCALE_FLOQ_VECTORS(1, 1.25, 1.0);
    auto lines = split_lines(run(cmd_interface::command_stab, "stab"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "     Writing Floquet multipliers to new file \"floq_mult.dat\":");
    EXPECT_EQ(lines[1].substr(0, 29), "       Mode m = 2 has |mu| = ");
    EXPECT_NEAR(std::stod(lines[1].substr(29)), 1.25, 1e-14);
    // A zero mode is printed as 0.0 while the others appear as integers, so the text before the
    // number is 31 characters long instead of 29.
    EXPECT_EQ(lines[2].substr(0, 31), "       Mode m = 0.0 has |mu| = ");
    EXPECT_NEAR(std::stod(lines[2].substr(31)), 1.0, 1e-14);
    EXPECT_EQ(lines[3].substr(0, 29), "       Mode m = 1 has |mu| = ");
    // STAB scales every field back to 0.01 after measuring it, so the next call measures growth
    // from there.
    for (int k = 1; k <= 3; ++k) EXPECT_NEAR(CALC_FLOQ_NORM(k), 0.01, 1e-17);

    // With nothing advanced in between, the second call finds a multiplier of 1 for field 1. It
    // appends its row without a second header, and the extra word has no effect.
    lines = split_lines(run(cmd_interface::command_stab, "stab floq_mult.dat ignored"));
    EXPECT_EQ(lines.at(0), "     Writing Floquet multipliers to existing file \"floq_mult.dat\":");
    const auto file = split_lines(read_file("floq_mult.dat"));
    ASSERT_EQ(file.size(), 3u);
    EXPECT_EQ(file[0], std::string(24, ' ') + "t" + std::string(22, ' ') + "k01" + std::string(22, ' ') + "k02" +
                           std::string(22, ' ') + "k03 ");
    // Four columns of 25 characters and one trailing blank make 101.
    for (const auto& l : file) EXPECT_EQ(l.size(), 101u);
    EXPECT_EQ(file[1].substr(0, 25), "  0.15000000000000000E+01");
    EXPECT_NEAR(std::stod(file[1].substr(25, 25)), 1.25, 1e-14);
    EXPECT_NEAR(std::stod(file[2].substr(25, 25)), 1.0, 1e-14);

    run(cmd_interface::command_stab, "stab growth.dat");
    EXPECT_TRUE(std::filesystem::exists("growth.dat"));
    parameters::TIME = 0.0;
}

TEST_F(FloquetFields, StabRefusesAndSurvivesAFileItCannotOpen) {
    Square sq;
    EXPECT_EQ(run(cmd_interface::command_stab, "stab"),
              "     Warning: No active perturbation fields - no multipliers calculated. See \"HELP PERT\" for "
              "assistance.\n");
    start("pert 1", false);
    EXPECT_EQ(run(cmd_interface::command_stab, "stab"),
              "     Error: Solution not initialized (use \"INIT\"). No Floquet multipliers calculated...\n");
    // A refused STAB must not leave an empty file behind, or a later call would take it for an
    // existing one and append.
    EXPECT_FALSE(std::filesystem::exists("floq_mult.dat"));
    init2d_test::init_lines();
    parameters::IS_INITIALISED = true;
    // The folder does not exist, so opening fails. The multipliers must still reach the screen.
    const auto lines = split_lines(run(cmd_interface::command_stab, "stab no_such_dir/m.dat"));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "     Error! Error opening file \"no_such_dir/m.dat\". Floquet multipliers not written.");
    EXPECT_EQ(lines[1].substr(0, 29), "       Mode m = 1 has |mu| = ");
}

// STAB on a field without amplitude (zero, or not finite): the field keeps
// its values, a warning names it, and its multiplier is still reported.
TEST_F(FloquetFields, StabLeavesAFieldWithoutAmplitudeUnscaled) {
    Square sq;
    start("pert 1 2 3");
    using namespace mesh;
    for (int d = 1; d <= NUMBER_U; ++d) UP_G3(d, 2) = 0.0;
    // One NaN is enough to make the whole quadrature sum of field 1 NaN.
    UP_G3(NUMBER_U, 1) = std::nan("");
    // Each copy takes NUMBER_V values from the first entry on, which relies on a field's column
    // being contiguous in memory.
    const std::vector<double> v1(&VP_G3(1, 1), &VP_G3(1, 1) + NUMBER_V), v2(&VP_G3(1, 2), &VP_G3(1, 2) + NUMBER_V);
    const auto lines = split_lines(run(cmd_interface::command_stab, "stab"));
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "     Warning: Perturbation field 1 has zero amplitude - not rescaled.");
    EXPECT_EQ(lines[1], "     Warning: Perturbation field 2 has zero amplitude - not rescaled.");
    EXPECT_EQ(lines[2], "     Writing Floquet multipliers to new file \"floq_mult.dat\":");
    EXPECT_EQ(lines[3], "       Mode m = 1 has |mu| = NaN");
    EXPECT_EQ(lines[4], "       Mode m = 2 has |mu| = 0.0");
    EXPECT_EQ(lines[5].substr(0, 29), "       Mode m = 3 has |mu| = ");
    // NaN compares unequal to itself, so this also fails if v had been scaled by a NaN amplitude.
    EXPECT_TRUE(std::equal(v1.begin(), v1.end(), &VP_G3(1, 1)));
    EXPECT_TRUE(std::equal(v2.begin(), v2.end(), &VP_G3(1, 2)));
    EXPECT_NEAR(CALC_FLOQ_NORM(3), 0.01, 1e-17);
    const auto file = split_lines(read_file("floq_mult.dat"));
    ASSERT_EQ(file.size(), 2u);
    // Columns k01 and k02 start at character 25, after the time. NaN is right-aligned to the same
    // width of 25 as the numbers.
    EXPECT_EQ(file[1].substr(25, 50), std::string(22, ' ') + "NaN  0.00000000000000000E+00");
}

TEST_F(FloquetFields, ManyFieldsGetTwoDigitTitles) {
    Square sq;
    start("pert 1 2 3 4 5 6 7 8 9 10 11 12");
    run(cmd_interface::command_stab, "stab");
    const auto file = split_lines(read_file("floq_mult.dat"));
    ASSERT_EQ(file.size(), 2u);
    // The time and twelve fields make 13 columns of 25 characters, plus the trailing blank: 326.
    EXPECT_EQ(file[0].size(), 25u * 13 + 1);
    EXPECT_EQ(file[0].substr(25 * 9, 25), std::string(22, ' ') + "k09");
    // The last title is read with one extra character to include the blank that closes the header.
    EXPECT_EQ(file[0].substr(25 * 12, 26), std::string(22, ' ') + "k12 ");
}

} // namespace
