// FOURIER in-process: the plane, mode and transform counts it derives, the
// modal storage it creates and carries 2D fields into, repeated set-ups and
// the refusals that leave the run as it was.
#include <cmath>
#include <numbers>
#include <string>

#include "fourier_support.hpp"

namespace {

using namespace fourier_test;
using namespace se_fourier_data;
constexpr double PI = std::numbers::pi;

// One options string with the results expected from it. The plane and mode counts do not depend on
// -a; the transform length does, hence nadv without the flag and nadv_two_thirds with it.
struct Worked {
    std::string options;
    int planes, modes, nadv, nadv_two_thirds;
};

TEST(FourierSetup, WorkedValuesOfPlanesModesAndTransformLength) {
    // With K modes there are 2K - 2 planes, N planes give N / 2 + 1 modes, and the transform
    // length is N + 2, or 3 (N / 2) with -a. For -n 5 the integer halves give 3 modes and lengths
    // 7 and 6. The first row shows the default of 4 planes, -k 1 is raised to 2 modes, and in the
    // last row -k wins over -n.
    const Worked table[] = {{"-f 0.2", 4, 3, 6, 6},
                            {"-k 5", 8, 5, 10, 12},
                            {"-n 16", 16, 9, 18, 24},
                            {"-k 1", 2, 2, 4, 3},
                            {"-n 5", 5, 3, 7, 6},
                            {"-n 8 -k 3", 4, 3, 6, 6}};
    for (const Worked& w : table) {
        for (bool a : {false, true}) {
            // A new square for each combination, so no count or array of the previous set-up can
            // satisfy the checks.
            FourierSquare sq;
            const std::string line = "fourier " + w.options + (a ? " -a" : "");
            command(line);
            SCOPED_TRACE(line);
            EXPECT_TRUE(parameters::FOURIER_ACTIVE);
            EXPECT_EQ(parameters::NPLANES, w.planes);
            const int nadv = a ? w.nadv_two_thirds : w.nadv;
            EXPECT_EQ(parameters::NADV, nadv);
            for (ModalArray* m : {&UF_G0, &UF_G3, &VF_G2, &WF_G1, &PF_G}) EXPECT_EQ(m->extent(2), w.modes);
            EXPECT_EQ(UF_G3.extent(1), mesh::NUMBER_U);
            EXPECT_EQ(PF_G.extent(1), mesh::NUMBER_P);
            // One entry more than there are planes, because the positions are indexed from 0 to
            // nadv.
            EXPECT_EQ(SEF_Z_COORDS.extent(1), nadv + 1);
            // The scale 1 / nadv on the forward transform makes mode 0 the mean over the planes,
            // which is why a 2D field can be used as mode 0 without a factor.
            for (const fft::DftPlan* p : {&DFT_DESC_U, &DFT_DESC_V, &DFT_DESC_W, &DFT_DESC_X, &DFT_DESC_SINGLE}) {
                EXPECT_EQ(p->length(), nadv);
                EXPECT_EQ(p->forward_scale(), 1.0 / nadv);
            }
            // Each plan transforms as many lines along z as its variable has mesh rows; the single
            // plan does one line.
            EXPECT_EQ(DFT_DESC_U.count(), mesh::NUMBER_U);
            EXPECT_EQ(DFT_DESC_X.count(), mesh::NUMBER_X);
            EXPECT_EQ(DFT_DESC_SINGLE.count(), 1);
            EXPECT_FALSE(DFT_DESC_S.is_ready());   // no scalar in this case
            EXPECT_FALSE(SF_G0.is_allocated());
            EXPECT_FALSE(SF_G3.is_allocated());
        }
    }
}

TEST(FourierSetup, PlanePositionsAndSpan) {
    {
        FourierSquare sq;
        command("fourier -n 4");
        ASSERT_EQ(parameters::NADV, 6);
        // Entry 0 lies one spacing before the first plane, at -2 pi / 6, and the planes themselves
        // start at z = 0 in entry 1.
        EXPECT_EQ(SEF_Z_COORDS(0), -(2.0 * PI) / 6.0);
        // The spacing is the span over the transform length, 6, and not over the 4 planes asked
        // for: 2 pi / 6 = pi / 3.
        for (int j = 1; j <= 6; ++j) EXPECT_NEAR(SEF_Z_COORDS(j), (j - 1) * PI / 3.0, 1e-15) << j;
        EXPECT_EQ(SEF_Z_COORDS(1), 0.0);
    }
    {
        FourierSquare sq;
        command("fourier -n 8 -s 1");
        ASSERT_EQ(parameters::NADV, 10);
        EXPECT_EQ(parameters::SEF_SPAN, 1.0);
        // Ten positions for 8 planes, from 0 to 0.9: the end of the span is left out, being the
        // periodic image of z = 0.
        for (int j = 1; j <= 10; ++j) EXPECT_EQ(SEF_Z_COORDS(j), (j - 1) / 10.0) << j;
    }
    {
        FourierSquare sq;
        command("fourier -s 3.0 -m 2");
        // The wavenumber takes precedence over the span given beside it: 2 pi / 2 = pi, and the
        // 3.0 has no effect.
        EXPECT_DOUBLE_EQ(parameters::SEF_SPAN, PI);
        command("fourier -m 0.5");
        // A wavenumber below 1 is accepted and lengthens the span: 2 pi / 0.5 = 4 pi.
        EXPECT_DOUBLE_EQ(parameters::SEF_SPAN, 4.0 * PI);
        const std::string out = command("fourier -s -1");
        EXPECT_NE(out.find("     Warning: Illegal out-of-plane span specified. Defaulting to a span of 2*pi "
                           "(out-of-plane wavenumber = 1).\n"),
                  std::string::npos);
        // The illegal value does not stop the command; the span falls back to 2 pi, compared here
        // to the last bit.
        EXPECT_EQ(parameters::SEF_SPAN, 6.283185307179586);
    }
}

TEST(FourierSetup, TwoDimensionalFieldBecomesModeZero) {
    FourierSquare sq;
    using namespace ti_vect;
    // Each level gets its own formula, so a level copied into the wrong one shows up: row 4 holds
    // 5, 8 and -2 on the three levels.
    for (int i = 1; i <= mesh::NUMBER_U; ++i) {
        U_G3(i) = 1.0 + i;
        U_G2(i) = 2.0 * i;
        U_G1(i) = -0.5 * i;
    }
    for (int i = 1; i <= mesh::NUMBER_V; ++i) V_G3(i) = 3.0 - i;
    for (int i = 1; i <= mesh::NUMBER_P; ++i) P_G(i) = 0.25 * i;
    command("fourier -k 3");
    for (int i = 1; i <= mesh::NUMBER_U; ++i) {
        EXPECT_EQ(UF_G3(i, 1), cplx(1.0 + i, 0.0));
        EXPECT_EQ(UF_G2(i, 1), cplx(2.0 * i, 0.0));
        EXPECT_EQ(UF_G1(i, 1), cplx(-0.5 * i, 0.0));
        for (int k = 2; k <= 3; ++k) EXPECT_EQ(UF_G3(i, k), cplx(0.0, 0.0));
    }
    for (int i = 1; i <= mesh::NUMBER_V; ++i) EXPECT_EQ(VF_G3(i, 1), cplx(3.0 - i, 0.0));
    for (int i = 1; i <= mesh::NUMBER_P; ++i) EXPECT_EQ(PF_G(i, 1), cplx(0.25 * i, 0.0));
    // w had no 2D level: its modes are zero.
    for (int i = 1; i <= mesh::NUMBER_W; ++i) EXPECT_EQ(WF_G3(i, 1), cplx(0.0, 0.0));
    // The 2D levels that were carried over are released once the modal ones hold their values, so
    // code running after FOURIER cannot use them. The oldest 2D level of u and v stays allocated.
    for (auto* a : {&U_G3, &U_G2, &U_G1, &V_G3, &V_G2, &V_G1, &P_G}) EXPECT_FALSE(a->is_allocated());
    EXPECT_TRUE(U_G0.is_allocated());
    EXPECT_TRUE(V_G0.is_allocated());
}

TEST(FourierSetup, RepeatedSetUpKeepsHistoriesAndRenewsOldestLevel) {
    FourierSquare sq;
    command("fourier -k 3");
    for (int i = 1; i <= mesh::NUMBER_U; ++i)
        for (int k = 1; k <= 3; ++k) {
            // Row and column are encoded in the value, so an entry that moved would be recognised.
            UF_G3(i, k) = cplx(i, k);
            UF_G0(i, k) = cplx(7.0, 7.0);
        }
    PF_G(1, 2) = cplx(5.0, -5.0);
    // The mode count stays at 3, so the histories need no new shape; only the span changes.
    command("fourier -k 3 -s 2");
    EXPECT_EQ(UF_G3(4, 2), cplx(4.0, 2.0));
    EXPECT_EQ(PF_G(1, 2), cplx(5.0, -5.0));
    // The 7 + 7i written above has to be gone: the oldest level is cleared at each set-up and not
    // kept like the others.
    for (int i = 1; i <= mesh::NUMBER_U; ++i) EXPECT_EQ(UF_G0(i, 1), cplx(0.0, 0.0));
    // The plane positions follow the new span with the old transform length, 6.
    EXPECT_EQ(SEF_Z_COORDS(2), 2.0 / 6.0);
}

// The kept levels follow a changed plane count: the common modes kept, new
// modes zero, and nothing written past the end (bounds-checked build).
TEST(FourierSetup, ChangedPlaneCountRefitsKeptLevels) {
    FourierSquare sq;
    command("fourier -k 3");
    for (ModalArray* a : {&UF_G3, &UF_G2, &UF_G1, &VF_G3, &WF_G1, &PF_G})
        for (int i = 1; i <= a->extent(1); ++i)
            for (int k = 1; k <= 3; ++k) (*a)(i, k) = cplx(i, k);
    // Growing from 3 to 5 columns: the old three must survive and the added two must not contain
    // leftovers of the old storage.
    command("fourier -k 5");
    for (ModalArray* a : {&UF_G3, &UF_G2, &UF_G1, &VF_G3, &WF_G1, &PF_G, &UF_G0}) {
        ASSERT_EQ(a->extent(2), 5);
        // This level is renewed and not kept, so just its new size is of interest.
        if (a == &UF_G0) continue;
        for (int i = 1; i <= a->extent(1); ++i) {
            for (int k = 1; k <= 3; ++k) EXPECT_EQ((*a)(i, k), cplx(i, k));
            for (int k = 4; k <= 5; ++k) EXPECT_EQ((*a)(i, k), cplx(0.0, 0.0));
        }
    }
    // Shrinking drops the columns above the new count and leaves the first two as they were.
    command("fourier -k 2");
    for (ModalArray* a : {&UF_G3, &PF_G}) {
        ASSERT_EQ(a->extent(2), 2);
        for (int i = 1; i <= a->extent(1); ++i)
            for (int k = 1; k <= 2; ++k) EXPECT_EQ((*a)(i, k), cplx(i, k));
    }
    // INIT and the noise run over the new count without leaving the arrays.
    init_run();
    // Mode -1 asks for noise over all modes, so this covers the loops of the noise routine with
    // the smallest allowed count of 2.
    se_fourier::SEF_RAND(1e-3, -1);
    command("fourier -k 4");
    init_run();
    EXPECT_EQ(UF_G1.extent(2), 4);
}

TEST(FourierSetup, RefusalsLeaveTheRunAsItWas) {
    FourierSquare sq;
    // The state that has to outlive the refusals: 4 planes, transform length 6 and a span of 2.
    command("fourier -k 3 -s 2");
    // Set by hand because a successful FOURIER clears it; finding it still true shows that a
    // refused command stopped before that point.
    parameters::IS_INITIALISED = true;
    UF_G3(1, 1) = cplx(9.0, 0.0);
    struct Case {
        std::string line;
        std::string message;
    };
    const std::string too_large =
        "     Error: Fourier plane count too large for this mesh (plane, transform or modal array size beyond "
        "32-bit limits). No operation performed.\n";
    // The cases fail at different steps of the size calculation. 2 * 2000000000 - 2 already
    // exceeds 2147483647. With -n 2147483600 the plane count itself fits, but 3 * 1073741800 does
    // not. With 4000000 planes the counts all fit, and it is the storage of about two million
    // modes for each mesh row that is too large.
    const Case cases[] = {
        {"fourier", "     Error: Insufficient parameters input for FOURIER routine. See HELP FOURIER.\n"},
        {"fourier -a", "     Error: Insufficient parameters input for FOURIER routine. See HELP FOURIER.\n"},
        {"fourier -k 2000000000", too_large},              // 2K - 2 beyond 32 bits
        {"fourier -n 2147483647", too_large},              // NPLANES + 2
        {"fourier -n 2147483600 -a", too_large},           // 3 (NPLANES / 2)
        {"fourier -n 4000000", too_large},                 // modal array bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // -n prints its note on -k before the refusal.
        const std::string out = command(c.line);
        // The subtraction in the next check is unsigned; with shorter output it would wrap round
        // and substr would throw.
        ASSERT_GE(out.size(), c.message.size());
        EXPECT_EQ(out.substr(out.size() - c.message.size()), c.message);
        // First and last occurrence coincide, so the refusal is reported once and no second error
        // follows it.
        EXPECT_EQ(out.find("Error"), out.rfind("Error"));
        EXPECT_EQ(parameters::NPLANES, 4);
        EXPECT_EQ(parameters::NADV, 6);
        EXPECT_EQ(parameters::SEF_SPAN, 2.0);
        EXPECT_TRUE(parameters::IS_INITIALISED);
        EXPECT_EQ(UF_G3.extent(2), 3);
        EXPECT_EQ(UF_G3(1, 1), cplx(9.0, 0.0));
    }
    // A hexahedral run is refused before any option is read.
    mesh::NDIM = 3;
    EXPECT_EQ(command("fourier -k 5"),
              "     Error: FOURIER can only be activated for a 2D computation. No operation performed.\n");
    // Put back before the Floquet check, which would otherwise meet the refusal for the mesh
    // dimension.
    mesh::NDIM = 2;
    parameters::PERT_ACTIVE = true;
    EXPECT_EQ(command("fourier -k 5"), "     Error: Cannot call FOURIER if Floquet analysis is active (do not "
                                        "call PERT if using FOURIER).\n");
    parameters::PERT_ACTIVE = false;
    EXPECT_EQ(parameters::NPLANES, 4);
    EXPECT_TRUE(parameters::IS_INITIALISED);
}

TEST(FourierSetup, ScalarRunGetsScalarLevelsAndPlan) {
    FourierSquare sq(init2d_test::square_cfg("gvar_scalar_diff 0.1\nbtag 1 s 1 '2+t'\n"));
    ASSERT_TRUE(parameters::SCALAR_ACTIVE);
    // The 2D scalar level needs its storage before the loop below can fill it.
    ti_vect::ALLOC_FLOW_VECTORS();
    for (int i = 1; i <= mesh::NUMBER_S; ++i) ti_vect::S_G3(i) = 2.0 * i;
    command("fourier -k 4");
    EXPECT_TRUE(DFT_DESC_S.is_ready());
    EXPECT_EQ(DFT_DESC_S.count(), mesh::NUMBER_S);
    for (ModalArray* a : {&SF_G0, &SF_G1, &SF_G2, &SF_G3}) EXPECT_EQ(a->extent(2), 4);
    // The scalar is carried into mode 0 in the same way as the velocities, and its 2D level is
    // then released.
    for (int i = 1; i <= mesh::NUMBER_S; ++i) EXPECT_EQ(SF_G3(i, 1), cplx(2.0 * i, 0.0));
    EXPECT_FALSE(ti_vect::S_G3.is_allocated());
}

} // namespace

namespace {

// A transform plan or a modal array that cannot be had ends the program with
// status 1 instead of failing at the first use.
TEST(FourierSetupDeathTest, PlanOrStorageThatCannotBeMadeStopsTheProgram) {
    // In this style the child process starts the test program afresh and runs this test up to the
    // statement under test, so the square is built again in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FourierSquare sq;
    // The statement runs in the child process: the huge NADV never reaches the parent, and the
    // second check starts from the values the square set up.
    EXPECT_EXIT(
        {
            parameters::NADV = 2147483647;   // a scratch array of terabytes for the plans
            se_fourier::SEF_INIT_DFT_DESCRIPTOR();
        },
        ::testing::ExitedWithCode(1), "");
    // NPLANES / 2 + 1 gives 1073741824 modes, while the transform length is kept at 6 so that the
    // plans stay small and the storage is what cannot be had.
    EXPECT_EXIT(
        {
            parameters::NPLANES = 2147483646;   // modal arrays of terabytes
            parameters::NADV = 6;
            se_fourier::SEF_INIT_FOURIER_COMPUTATION();
        },
        ::testing::ExitedWithCode(1), "");
}

} // namespace

namespace {

TEST(FourierSetup, OptionPairingFilterLineAndMissingLastValue) {
    FourierSquare sq;
    // An unknown letter does not swallow the item after it: -s is still read as an option with the
    // value 2.
    command("fourier x -k 5 y -q -s 2");   // stray items and unknown letters are skipped
    EXPECT_EQ(parameters::NPLANES, 8);
    EXPECT_EQ(parameters::SEF_SPAN, 2.0);
    std::string out = command("fourier -f 0.2 -k 3");
    EXPECT_EQ(parameters::FILTER_DIST, 0.2);
    // The distance is stored in either kind of run, but the summary mentions it in an axisymmetric
    // one only.
    EXPECT_EQ(out.find("ramp filter"), std::string::npos);   // Cartesian run: no filter line
    parameters::AXISYMMETRIC = true;
    out = command("fourier -f 0.2 -k 3");
    // Reset before the checks, so the flag is back even when one of them fails.
    parameters::AXISYMMETRIC = false;
    EXPECT_NE(out.find("       * Advection ramp filter radial distance = 0.2\n"), std::string::npos);
    // A value-taking option as the last item reads 0: the default with its warning.
    out = command("fourier -a -k");
    EXPECT_NE(out.find("     Warning: Illegal number of Fourier modes (i.e. < 2) specified. Using 2 modes.\n"),
              std::string::npos);
    EXPECT_EQ(parameters::NPLANES, 2);
    // The length 3 (2 / 2) = 3 shows that -a was taken without a value; had it been lost, the
    // length would be 2 + 2 = 4.
    EXPECT_EQ(parameters::NADV, 3);
    // The 0.2 of the previous command is not inherited.
    EXPECT_EQ(parameters::FILTER_DIST, -1.0);   // every FOURIER starts from the defaults
}

} // namespace
