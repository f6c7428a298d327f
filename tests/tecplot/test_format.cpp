// The Tecplot layouts: text fields and blocks, text names, the binary header
// byte for byte, and the lambda-2 criterion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/units.hpp"
#include "output/tec_out.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

using tec_test::slurp;
using tec_test::split_lines;
using tec_test::TempDir;

// A single value carries nine significant digits: the text keeps those
// (twelve wrote digits of the double the float converts to, 0.100000001490)
// and reads back to the same float.
TEST(TextField, NineSignificantDigitsOfTheSingleValue) {
    // A field is 20 characters wide, right-aligned, with a leading zero before the point. The
    // exponent is therefore one higher than in the usual scientific form: 1.5 is 0.15 times 10 to
    // the power 1.
    EXPECT_EQ(tec_out::text_field(1.5f), "     0.150000000E+01");
    EXPECT_EQ(tec_out::text_field(-0.25f), "    -0.250000000E+00");
    EXPECT_EQ(tec_out::text_field(0.0f), "     0.000000000E+00");
    EXPECT_EQ(tec_out::text_field(0.1f), "     0.100000001E+00");
    EXPECT_EQ(tec_out::text_field(1.0f), "     0.100000000E+01");
    EXPECT_EQ(tec_out::text_field(-123456.0f), "    -0.123456000E+06");
    // 2^-70 is about 8.47e-22, which the leading zero turns into 0.847E-21.
    EXPECT_EQ(tec_out::text_field(std::ldexp(1.0f, -70)), "     0.847032947E-21");
    // The largest and the smallest normal single values keep two exponent digits.
    EXPECT_EQ(tec_out::text_field(std::numeric_limits<float>::max()), "     0.340282347E+39");
    EXPECT_EQ(tec_out::text_field(std::numeric_limits<float>::min()), "     0.117549435E-37");
    // Every float reads back: powers and neighbours across the whole range.
    for (float v : {1.5f, -0.25f, 0.1f, 7.0e5f, -3.3e-7f, 1.0f / 3.0f, 16777217.0f, 0.9999999f,
                    std::nextafter(1.0f, 2.0f)})
        EXPECT_EQ(std::stof(tec_out::text_field(v)), v) << v;
    // The largest float below a power of two has all its significand bits set, so a lost digit
    // would show up when it is read back.
    for (int e = -120; e <= 120; e += 7) {
        const float v = std::nextafter(std::ldexp(1.0f, e), 0.0f);
        EXPECT_EQ(std::stof(tec_out::text_field(v)), v) << v;
    }
}

// At 20 characters a field, a full line of 100 values is 2000 long. 250 values give two full lines
// and one of 1000, 37 give a single line of 740, and none gives no line at all.
TEST(TextBlocks, HundredValuesToALine) {
    TempDir tmp;
    const std::string path = tmp.path("blocks.dat");
    std::vector<float> data(250);
    // Multiples of one half up to 125 are exact in single precision and all different, so a
    // swapped or skipped value cannot go unnoticed.
    for (int i = 0; i < 250; ++i) data[static_cast<size_t>(i)] = static_cast<float>(i + 1) * 0.5f;
    const core::View1<const float> view(data.data(), 250);
    struct Case {
        int n;
        std::vector<size_t> lengths;
    };
    for (const Case& c : {Case{0, {}}, Case{37, {740}}, Case{100, {2000}}, Case{250, {2000, 2000, 1000}}}) {
        ASSERT_TRUE(core::unit_open_write(40, path));
        // The view spans 250 values in each case; the count passed here decides how many are
        // written.
        tec_out::WRITE_TEXT_DATA(40, view, c.n);
        // The unit is closed before the file is read, so that the whole output is on disk.
        core::unit_close(40);
        const auto lines = split_lines(slurp(path));
        ASSERT_EQ(lines.size(), c.lengths.size()) << c.n;
        for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k].size(), c.lengths[k]);
        // The values in order.
        int i = 0;
        for (const auto& l : lines)
            for (size_t k = 0; k < l.size() / 20; ++k, ++i)
                EXPECT_EQ(std::stof(l.substr(20 * k, 20)), data[static_cast<size_t>(i)]);
        // Confirms that the loop went through as many values as were asked for.
        EXPECT_EQ(i, c.n);
    }
}

// Only an ending counts: .plt inside run.plt.bak is left alone. All-lower and all-upper .plt are
// replaced by lower-case .dat, the mixed .Plt is not, and trailing blanks are dropped.
TEST(TextNames, PltBecomesDatDatStaysOtherwiseAppended) {
    const std::pair<const char*, const char*> cases[] = {
        {"a.plt", "a.dat"},         {"A.PLT", "A.dat"},       {"a.Plt", "a.Plt.dat"},
        {"ab", "ab.dat"},           {"a.txt", "a.txt.dat"},   {"run.plt.bak", "run.plt.bak.dat"},
        {"mesh.dat", "mesh.dat"},   {".plt", ".dat"},       {"x", "x.dat"},
        {"cav.DAT", "cav.DAT"},     {"a.dat.plt", "a.dat.dat"}, {"a.data", "a.data.dat"},
        {"dir/run.plt   ", "dir/run.dat"}};
    for (const auto& [in, out] : cases) EXPECT_EQ(tec_out::text_file_name(in), out) << in;
}

// Blanks at both ends go first. Four digits are a minimum, so 10000 widens the name instead of
// being cut, and a name without an extension gets the number at its end.
TEST(NumberedNames, NumberBeforeTheExtensionAtLeastFourDigits) {
    EXPECT_EQ(tec_out::numbered_name("tec_out.plt", 1), "tec_out_0001.plt");
    EXPECT_EQ(tec_out::numbered_name("  tec_out.plt ", 7), "tec_out_0007.plt");
    EXPECT_EQ(tec_out::numbered_name("tec_out.plt", 9999), "tec_out_9999.plt");
    EXPECT_EQ(tec_out::numbered_name("tec_out.plt", 10000), "tec_out_10000.plt");
    EXPECT_EQ(tec_out::numbered_name("flow", 1), "flow_0001");
    EXPECT_EQ(tec_out::text_file_name(tec_out::numbered_name("tec_out.plt", 1)), "tec_out_0001.dat");
}

// The bytes of a little-endian int32 and float32.
std::string le32(uint32_t u) {
    std::string s(4, '\0');
    // Shifting takes the lowest byte first, whatever the byte order of the machine.
    for (int k = 0; k < 4; ++k) s[static_cast<size_t>(k)] = static_cast<char>((u >> (8 * k)) & 0xFF);
    return s;
}
// Negative values wrap modulo 2^32, so -1 becomes four bytes of 0xFF.
std::string i32(int v) { return le32(static_cast<uint32_t>(v)); }
std::string f32(float f) {
    uint32_t u;
    // Copies the bit pattern; reading the float through an integer pointer would break the
    // aliasing rules.
    std::memcpy(&u, &f, 4);
    return le32(u);
}
// Text is stored as one int32 per character and a closing zero, so "X" takes 8 bytes. Going
// through unsigned char keeps bytes above 127 from turning negative.
std::string txt(const std::string& s) {
    std::string r;
    for (char c : s) r += i32(static_cast<unsigned char>(c));
    return r + i32(0);
}

TEST(BinaryLayout, QuadrilateralZoneByteForByte) {
    TempDir tmp;
    const std::string path = tmp.path("one.plt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    core::Array<int, 2> cells(4, 1);
    // The corners go around the square: (0, 0), (0, 1), (1, 1), (1, 0). In the order 1, 2, 3, 4
    // the outline would cross itself.
    cells(1, 1) = 1; cells(2, 1) = 2; cells(3, 1) = 4; cells(4, 1) = 3;
    const float x[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    const float y[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    tec_out::write_binary_header(f, "Tarno 2D mesh", {"X", "Y"}, tec_out::ZONE_FEQUADRILATERAL, 4, 1);
    tec_out::write_binary_block(f, core::View1<const float>(x, 4), 4);
    tec_out::write_binary_block(f, core::View1<const float>(y, 4), 4);
    tec_out::write_binary_cells(f, cells, 1);
    // Closing flushes the buffered bytes, which slurp then reads.
    std::fclose(f);

    std::string expect = "#!TDV102" + i32(1) + txt("Tarno 2D mesh") + i32(2) + txt("X") + txt("Y") +
                         f32(299.0f) + txt("Data zone") + i32(-1) + i32(3) + i32(0) + i32(0) + i32(0) +
                         i32(4) + i32(1) + i32(0) + i32(0) + i32(0) + i32(0) + f32(357.0f) + f32(299.0f) +
                         i32(1) + i32(1) + i32(0) + i32(-1);
    // The data are in blocks: all x values, then all y values, not point by point.
    for (float v : x) expect += f32(v);
    for (float v : y) expect += f32(v);
    expect += i32(1) + i32(2) + i32(4) + i32(3);
    const std::string got = slurp(path);
    // The header takes 200 bytes, the eight floats 32 and the four node numbers 16.
    EXPECT_EQ(got.size(), 248u);
    EXPECT_EQ(got, expect);
    // The markers are single-precision numbers.
    EXPECT_EQ(f32(299.0f), std::string("\x00\x80\x95\x43", 4));
    // The length 4 is needed because the literal begins with a zero byte, at which a plain C
    // string would end.
    EXPECT_EQ(f32(357.0f), std::string("\x00\x80\xB2\x43", 4));
    tec_test::read_binary(path);
}

TEST(BinaryLayout, OrderedZoneHasNoConnectivity) {
    TempDir tmp;
    const std::string path = tmp.path("pts.plt");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    const float v[5] = {1, 2, 3, 4, 5};
    tec_out::write_binary_header(f, "Tarno 2D particle point data", {"X", "Y", "ptcl_ID"},
                                 tec_out::ZONE_ORDERED, 5, 0);
    for (int k = 0; k < 3; ++k) tec_out::write_binary_block(f, core::View1<const float>(v, 5), 5);
    std::fclose(f);
    const auto t = tec_test::read_binary(path);
    // 288 bytes of header and 3 * 5 * 4 = 60 bytes of values, with nothing after them.
    EXPECT_EQ(t.length, 348u);
    EXPECT_EQ(t.zone_type, 0);
    EXPECT_EQ(t.npoints, 5);
}

// ---- lambda-2 ------------------------------------------------------------------------
struct Grad {
    // Row by row: du/dx, du/dy, du/dz, then the same for v and w, so entry (r, c) is at 3r + c.
    double a[9];
};

double lambda2(const Grad& g) {
    return tec_out::GET_LAMBDA2(g.a[0], g.a[1], g.a[2], g.a[3], g.a[4], g.a[5], g.a[6], g.a[7], g.a[8]);
}

TEST(Lambda2, ClosedFormCases) {
    const double a = 1.75, g = 0.6;
    // Zero, rotation about z (dv/dx = a, du/dy = -a), plane strain, simple shear.
    EXPECT_EQ(lambda2({{0, 0, 0, 0, 0, 0, 0, 0, 0}}), 0.0);
    // Pure rotation gives S = 0 and W^2 = diag(-a^2, -a^2, 0), whose middle eigenvalue is -a^2 =
    // -3.0625. In plane strain W = 0 and the sign turns round; in simple shear S^2 and W^2 cancel.
    EXPECT_NEAR(lambda2({{0, -a, 0, a, 0, 0, 0, 0, 0}}), -a * a, 1e-14);
    EXPECT_NEAR(lambda2({{a, 0, 0, 0, -a, 0, 0, 0, 0}}), a * a, 1e-14);
    EXPECT_NEAR(lambda2({{0, g, 0, 0, 0, 0, 0, 0, 0}}), 0.0, 1e-15);
    // Rotation about x: M = diag(0, -a^2, -a^2); the middle one is -a^2.
    EXPECT_NEAR(lambda2({{0, 0, 0, 0, 0, a, 0, -a, 0}}), -a * a, 1e-14);
}

TEST(Lambda2, PlanarDivergenceFreeFieldsMatchThePlanarFormula) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> d(-2.0, 2.0);
    for (int k = 0; k < 200; ++k) {
        const double ux = d(rng), uy = d(rng), vx = d(rng), vy = -ux;
        // With vy = -ux, S^2 + W^2 is this number times diag(1, 1, 0). Two of the three
        // eigenvalues equal it, so it is the middle one for either sign. For ux = 1, uy = 2, vx =
        // 3 it is 6 + 1 = 7.
        const double planar = uy * vx - ux * vy;
        EXPECT_NEAR(lambda2({{ux, uy, 0, vx, vy, 0, 0, 0, 0}}), planar, 1e-12 * (1 + std::fabs(planar)));
    }
}

// Transposing leaves S alone and flips the sign of W, which its square does not see.
TEST(Lambda2, TransposedArgumentsGiveTheSameValue) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> d(-3.0, 3.0);
    for (int k = 0; k < 100; ++k) {
        Grad g;
        for (double& v : g.a) v = d(rng);
        Grad t = g;
        // The three swaps exchange the entries across the diagonal; 0, 4 and 8 lie on it and stay.
        std::swap(t.a[1], t.a[3]);
        std::swap(t.a[2], t.a[6]);
        std::swap(t.a[5], t.a[7]);
        EXPECT_NEAR(lambda2(g), lambda2(t), 1e-12);
    }
}

} // namespace
