// MASK through the program, measured with L2 and ENERGYF: exact integrals of
// masked polynomial flows, the choice of the field, the third velocity
// component, Fourier modes, and refusals that change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_analysis/flow_analysis_support.hpp"

namespace {

using namespace flow_analysis_test;

// The L2 values of the file, one per L2 command.
std::vector<double> l2_values(const e2e::CaseDir& dir, const std::string& name = "l2norm.dat") {
    std::vector<double> v;
    const auto lines = file_lines(dir, name);
    for (size_t i = 1; i < lines.size(); ++i) v.push_back(fields(lines[i])[1]);
    return v;
}

// The channel [0, 3] x [0, 3] on 2 x 2 elements with u = y (3 - y).
void write_channel(const e2e::CaseDir& dir, int n, const std::string& extra = "", const std::string& w = "0") {
    write_case(dir, quad_mesh({0, 1.5, 3}, {0, 1.2, 3}), flow_cfg(n, 4, "y*(3-y)", "0", w, extra));
}

TEST(MaskE2E, ExactIntegralsOfMaskedChannelFlow) {
    // int u^2 = 24.3; masked by y: int y^4 (3 - y)^2 over [0, 3]^2 = 2187/35;
    // by x: int x^2 y^2 (3 - y)^2 = 9 * 8.1.
    struct Case {
        const char* mask;
        const char* shown;
        double want;
    };
    const Case cases[] = {
        {"2", "2", 4 * 24.3},
        {"y", "y", 2187.0 / 35.0},
        {"X", "x", 72.9},
        {"'1.0-0.5*(t-4+rkv/100)'", "1.0-0.5*(t-4+rkv/100)", 0.25 * 24.3},
    };
    for (int n : {5, 7}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.mask) + ", N = " + std::to_string(n));
            e2e::CaseDir dir;
            write_channel(dir, n);
            // At t = 4 with RKV 100 the last mask is 0.5.
            const auto r = dir.run(std::string("init\nl2\nt 4\nmask -a ") + c.mask + "\nl2\nexit\n");
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_TRUE(has_line(r, std::string("     Parsed function \"") + c.shown + "\" for mask evaluation..."))
                << r.out;
            EXPECT_TRUE(has_line(r, "     Evaluating mask vector...done!"));
            const auto l2 = l2_values(dir);
            ASSERT_EQ(l2.size(), 2u);
            EXPECT_LT(rel_err(l2[0], 24.3), 1e-14);
            EXPECT_LT(rel_err(l2[1], c.want), 1e-14);
        }
    }
}

TEST(MaskE2E, FactorsTwoAndZero) {
    e2e::CaseDir dir;
    write_channel(dir, 5);
    const auto r = dir.run("init\nl2\nmask -a 2\nl2\nmask\nl2\nmask -a 0\nl2\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l2 = l2_values(dir);
    ASSERT_EQ(l2.size(), 4u);
    EXPECT_EQ(l2[1], 4 * l2[0]);   // doubling every value scales the sum of squares exactly
    EXPECT_EQ(l2[2], l2[1]);       // the default mask 1.0
    EXPECT_EQ(l2[3], 0.0);
    EXPECT_TRUE(has_line(r, "     Parsed function \"1.0\" for mask evaluation..."));
}

TEST(MaskE2E, RefusalsChangeNothing) {
    e2e::CaseDir dir;
    write_channel(dir, 5);
    const auto r = dir.run("mask -a 2\ninit\nl2\nmask -k -1 -a 2\nl2\nmask -a 'x*'\nl2\nmask -a 'y+undefined'\nl2\n"
                           "exit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Error! Solution not initialized (use \"INIT\"): \"MASK\" command ignored.")) << r.out;
    EXPECT_TRUE(has_line(r, "     Error! Invalid field number -1 (field numbers start at 0). \"MASK\" command ignored."));
    EXPECT_TRUE(has_line(r, "     Parsed function \"x*\" for mask evaluation..."));
    EXPECT_TRUE(has_line(r, "     Parsed function \"y+undefined\" for mask evaluation..."));
    const std::string refused = "     Error! Mask function could not be parsed: \"MASK\" command ignored.";
    const size_t first = r.out.find(refused);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.out.find(refused, first + 1), std::string::npos);
    EXPECT_NE(r.out.find("ERROR! Function parser returned the following error:"), std::string::npos);
    EXPECT_EQ(r.out.find("Evaluating mask vector"), std::string::npos);
    const auto lines = file_lines(dir, "l2norm.dat");
    ASSERT_EQ(lines.size(), 5u);
    for (size_t i = 2; i < lines.size(); ++i) EXPECT_EQ(lines[i], lines[1]);
    EXPECT_LT(rel_err(fields(lines[1])[1], 24.3), 1e-14);
}

TEST(MaskE2E, FieldNumberChoosesThePerturbationField) {
    e2e::CaseDir dir;
    write_channel(dir, 5);
    const auto r = dir.run("pert 1 2\ninit\nl2 -f b.dat\nl2 -k 1 -f p1.dat\nl2 -k 2 -f p2.dat\nmask -k 7 -a 3\n"
                           "mask -k 2 -a 2\nl2 -f b.dat\nl2 -k 1 -f p1.dat\nl2 -k 2 -f p2.dat\nmask -k 1 -a 0\n"
                           "l2 -k 1 -f p1.dat\nl2 -k 2 -f p2.dat\nexit\n");
    // -k 7, a field the run does not have, is refused and masks nothing.
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Error! No field 7: this run has the base flow (field 0) and perturbation fields 1 "
                            "to 2. \"MASK\" command ignored."));
    const auto b = l2_values(dir, "b.dat"), p1 = l2_values(dir, "p1.dat"), p2 = l2_values(dir, "p2.dat");
    ASSERT_EQ(b.size(), 2u);
    ASSERT_EQ(p1.size(), 3u);
    ASSERT_EQ(p2.size(), 3u);
    EXPECT_GT(p2[0], 0.0);
    EXPECT_EQ(b[1], b[0]);
    EXPECT_EQ(p1[1], p1[0]);
    EXPECT_LT(rel_err(p2[1], 4 * p2[0]), 1e-14);
    EXPECT_EQ(p1[2], 0.0);
    EXPECT_EQ(p2[2], p2[1]);

    // Without perturbation fields -k 7 is refused too, the base flow kept.
    e2e::CaseDir plain;
    write_channel(plain, 5);
    ASSERT_EQ(plain.run("init\nmask -k 7 -a 2\nl2\nexit\n").status, 3);
    EXPECT_LT(rel_err(l2_values(plain)[0], 24.3), 1e-14);
}

TEST(MaskE2E, ThirdComponentWithWvelAndOnHexahedra) {
    // With WVEL, w = 1 joins u: int (2 u)^2 + (2 w)^2 = 4 (24.3 + 9).
    e2e::CaseDir dir;
    write_channel(dir, 5, "", "1");
    const auto r = dir.run("wvel\ninit\nl2\nmask -a 2\nl2\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto l2 = l2_values(dir);
    ASSERT_EQ(l2.size(), 2u);
    EXPECT_LT(rel_err(l2[0], 24.3 + 9.0), 1e-14);
    EXPECT_LT(rel_err(l2[1], 4 * (24.3 + 9.0)), 1e-14);

    // On the unit cube with u = v = w = 1 the mask z leaves int 3 z^2 = 1:
    // every component multiplied, each by its node's z.
    e2e::CaseDir cube;
    write_case(cube, hex_mesh(2, 1, 2, {0, 0, 0}, {1, 1, 1}), flow_cfg(4, 6, "1", "1", "1"));
    const auto c = cube.run("init\nl2\nmask -a z\nl2\nexit\n");
    ASSERT_EQ(c.status, 0) << c.err;
    const auto l2c = l2_values(cube);
    ASSERT_EQ(l2c.size(), 2u);
    EXPECT_LT(rel_err(l2c[0], 3.0), 1e-14);
    EXPECT_LT(rel_err(l2c[1], 1.0), 1e-14);
}

TEST(MaskE2E, FourierModesAllScaledByTheMaskAtZeroZ) {
    e2e::CaseDir dir;
    write_channel(dir, 5);
    const auto r = dir.run("fourier -n 8 -s 2\ninit\nrand -l 0.1\nenergyf\nmask -a '2+z'\nenergyf\nmask -a '1'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // The mask that names z is said to be taken at z = 0; the one that does
    // not is not.
    const std::string warning = "     Warning: The mask function names z, which is 0 here: in an SE/Fourier "
                                "computation every Fourier mode is multiplied by the mask at z = 0.";
    size_t warnings = 0;
    for (size_t at = r.out.find(warning); at != std::string::npos; at = r.out.find(warning, at + 1)) ++warnings;
    EXPECT_EQ(warnings, 1u) << r.out;
    const auto lines = file_lines(dir, "energyf.dat");
    ASSERT_EQ(lines.size(), 3u);
    const auto before = fields(lines[1]), after = fields(lines[2]);
    ASSERT_EQ(before.size(), 6u);   // t and modes 0..4
    ASSERT_EQ(after.size(), before.size());
    // RAND leaves the last (Nyquist) mode at zero.
    for (size_t k = 1; k + 1 < before.size(); ++k) {
        EXPECT_GT(before[k], 0.0) << "mode " << k - 1;
        EXPECT_LT(rel_err(after[k], 4 * before[k]), 1e-14) << "mode " << k - 1;
    }
    EXPECT_EQ(after.back(), 4 * before.back());
}

TEST(MaskE2E, MalformedFieldNumberStopsThroughTheReader) {
    e2e::CaseDir dir;
    write_channel(dir, 5);
    const auto r = dir.run("init\nmask -k two -a 2\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error reading"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("for mask evaluation"), std::string::npos);
}

} // namespace
