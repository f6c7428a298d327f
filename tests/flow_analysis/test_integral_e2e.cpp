// INT and INTF through the program: integrals of expressions of exact fields
// over planar, axisymmetric, hexahedral and spectral-element/Fourier runs,
// per Fourier mode, with user variables, the file layouts and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "flow_analysis_support.hpp"

namespace {

using namespace flow_analysis_test;

const std::string INT_HEADER = "                        t                 integral";

// The value of every data line of a file (the second field), in order.
std::vector<double> second_fields(const e2e::CaseDir& dir, const std::string& name) {
    std::vector<double> v;
    const auto lines = file_lines(dir, name);
    for (size_t l = 1; l < lines.size(); ++l) v.push_back(fields(lines[l]).at(1));
    return v;
}

TEST(Integral, DefaultExpressionInAFreshFolder) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto r = dir.run("int\ninit\nint\nINT\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Computation not initialized (use \"INIT\"). Integral not computed."));
    EXPECT_TRUE(has_line(r, "     Parsed function \"0.0\" for integration."));
    EXPECT_TRUE(has_line(r, "     Writing integral to new file \"integral.dat\", integral =    0.0000000000000000    "));
    EXPECT_TRUE(
        has_line(r, "     Writing integral to existing file \"integral.dat\", integral =    0.0000000000000000    "));
    const auto lines = file_lines(dir, "integral.dat");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], INT_HEADER);
    EXPECT_EQ(lines[1], "   0.0000000000000000       0.0000000000000000    ");
    EXPECT_EQ(lines[2], lines[1]);
}

// u = y (3 - y) on [0, 3]^2 in unequal elements: integrals of exact
// polynomials, derivatives, the variables without values, user variables
// and the agreement with L2.
TEST(Integral, ChannelExpressionsAgainstClosedForms) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1.2, 3}, {0, 1, 3}),
               flow_cfg(5, 4, "y*(3-y)", "0", "0", "gvar_usrvar A x\ngvar_usrvar B 2*A\n"));
    struct Case {
        const char* command;
        double want;
    };
    const Case cases[] = {
        {"int -u 1", 9.0},
        {"int -u u", 13.5},
        {"int -u 'dudy*dudy'", 27.0},
        {"int -u 'x*y^2'", 40.5},
        {"int -u 'B+1'", 36.0},
        {"int -u 'b+1'", 36.0},
        {"int -u 'rkv*u'", 1350.0},
        {"int -u u -k 0", 13.5},   // field 0: the base flow
        {"int -K 0 -u u", 13.5},   // the option's second letter alone counts, in either case
        {"int -kx 0 -u u", 13.5},
        {"int -u dudx", 0.0},
        {"int -u sr", 0.0},
        {"int -u s", 0.0},
        {"int -u 'w+dudz+dvdz+dwdz+dwdx+dwdy+z'", 0.0},
    };
    std::string input = "init\n";
    for (const Case& c : cases) input += std::string(c.command) + "\n";
    input += "int -u 'u*u+v*v' -f l2.dat\nl2 -f l2.dat\nint -u '1+*' -f bad.dat\nexit\n";
    const auto r = dir.run(input);
    ASSERT_EQ(r.status, 3) << r.err;  // the faulty expression at the end
    const auto got = second_fields(dir, "integral.dat");
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        if (cases[i].want == 0.0)
            EXPECT_LT(std::fabs(got[i]), 1e-13) << cases[i].command;
        else
            EXPECT_LT(rel_err(got[i], cases[i].want), 1e-14) << cases[i].command;
    }
    EXPECT_TRUE(has_line(r, "     Parsed function \"B+1\" for integration."));
    const auto l2 = second_fields(dir, "l2.dat");
    ASSERT_EQ(l2.size(), 2u);
    EXPECT_LT(rel_err(l2[0], 24.3), 1e-14);
    EXPECT_LT(rel_err(l2[0], l2[1]), 1e-14);
    // A faulty expression: the parser's box, then the parsed line, then the
    // refusal; no file.
    const size_t box = r.out.find("ERROR! Function parser returned the following error:");
    const size_t parsed = r.out.find("     Parsed function \"1+*\" for integration.");
    const size_t refused = r.out.find("     Error! The function \"1+*\" does not compile: \"INT\" command ignored.");
    ASSERT_NE(box, std::string::npos);
    ASSERT_NE(parsed, std::string::npos);
    ASSERT_NE(refused, std::string::npos);
    EXPECT_LT(box, parsed);
    EXPECT_LT(parsed, refused);
    EXPECT_FALSE(dir.exists("bad.dat"));
}

// The expression keeps 1,024 characters once the user variables are in: a
// text that reaches exactly that many is integrated whole, one character
// more refuses INT and GETMINMAX (it was cut, and "+y*22" integrated as
// "+y*2").  The user variable a = b+b-x (b = x+0*y+...) stands for x.
TEST(Integral, UserVariablesFillTheExpressionToItsLength) {
    e2e::CaseDir dir;
    std::string b = "x";
    for (int k = 0; k < 70; ++k) b += "+0*y";
    write_case(dir, quad_mesh({0, 1.2, 3}, {0, 1, 3}),
               flow_cfg(5, 4, "y*(3-y)", "0", "0", "gvar_usrvar b '" + b + "'\ngvar_usrvar a 'b+b-x'\n"));
    // The stored definition of a, as start-up reports it.
    const auto probe = dir.run("exit\n");
    const std::string head = "User-specified variable \"a = ";
    const size_t at = probe.out.find(head);
    ASSERT_NE(at, std::string::npos) << probe.out;
    const size_t from = at + head.size(), to = probe.out.find("\" created.", from);
    ASSERT_NE(to, std::string::npos);
    const size_t length = to - from;  // "(" a ")" then the rest: 1024 in all
    ASSERT_LT(length, 1000u);
    std::string pad;
    size_t left = 1024 - (length + 2) - 4;  // for "+y*2"
    if (left % 2 == 1) {
        pad = "*1.00";
        left -= 5;
    }
    for (; left > 0; left -= 2) pad += "*1";
    const std::string fits = "a" + pad + "+y*2", longer = "a" + pad + "+y*22";
    const auto r = dir.run("init\nint -u '" + fits + "'\nint -u '" + longer + "'\ngetminmax -p '" + longer +
                           "'\nexit\n");
    EXPECT_EQ(r.status, 3) << r.out;
    const auto got = second_fields(dir, "integral.dat");
    ASSERT_EQ(got.size(), 1u) << r.out;
    EXPECT_LT(rel_err(got[0], 13.5 + 2 * 13.5), 1e-14);
    for (const char* word : {"INT", "GETMINMAX"})
        EXPECT_TRUE(has_line(r, "     Error! The function \"" + longer +
                                    "\" is longer than 1024 characters after insertion of user-defined variables: \"" +
                                    word + "\" command ignored."))
            << word << r.out;
    EXPECT_FALSE(dir.exists("minmax.dat"));
}

// The pipe x in [0, 1.5], r in [0, 2] with u = 4 - r^2: its volume 6 pi and
// the volume integral of u, 12 pi; the box [0, 2] x [0, 1]^2 of hexahedra:
// the integral of x y z, 1/2.
TEST(Integral, AxisymmetricPipeAndHexahedralBox) {
    e2e::CaseDir pipe;
    write_case(pipe, quad_mesh({0, 0.6, 1.5}, {0, 1, 2}),
               flow_cfg(5, 2, "4-y*y", "0", "0", "btag 4 vel 1 0 0 0\n"));
    const auto r = pipe.run("axi\ninit\nint -u 1\nint -u u\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto got = second_fields(pipe, "integral.dat");
    ASSERT_EQ(got.size(), 2u);
    EXPECT_LT(rel_err(got[0], 6 * PI), 1e-14);
    EXPECT_LT(rel_err(got[1], 12 * PI), 1e-14);

    e2e::CaseDir box;
    write_case(box, hex_mesh(2, 1, 1, {0, 0, 0}, {2, 1, 1}), flow_cfg(3, 6, "x*y*z", "0", "z"));
    const auto h = box.run("init\nint -u 'x*y*z'\nint -u 'u*dwdz'\nexit\n");
    ASSERT_EQ(h.status, 0) << h.err;
    const auto hb = second_fields(box, "integral.dat");
    ASSERT_EQ(hb.size(), 2u);
    EXPECT_LT(rel_err(hb[0], 0.5), 1e-14);
    EXPECT_LT(rel_err(hb[1], 0.5), 1e-14);   // w = z: dw/dz = 1
}

// The Fourier run on [0, 3] x [0, 2] (area 6) with u = 2 cos z, NPLANES 4
// (NADV 6): integrals over the planes z = 0, pi/3, ..., 5 pi/3 and one span.
const char* const FOURIER_INTS[][2] = {
    {"1", "12"},        // 12 pi
    {"u", "0"},
    {"u*u", "24"},      // 24 pi
    {"sin(z)^2", "6"},  // 6 pi
    {"cos(6*z)", "12"}, // mode NADV aliases to a constant
    {"cos(2*z)", "0"},
    {"p", "0"},
    {"sr", "0"},
    {"dudz*dudz", "24"},  // (-2 sin z)^2
};

std::string fourier_commands() {
    std::string s = "fourier -n 4\ninit\n";
    for (const auto& c : FOURIER_INTS) s += std::string("int -u '") + c[0] + "'\n";
    s += "int -u z -f z.dat\nint -u 'u*u+v*v+w*w' -k 0 -f l2.dat\nl2 -f l2.dat\n";
    s += "intf -u u -f u.dat\nintf -u 1 -f one.dat\nintf -u 'u*u+v*v+w*w' -f e.dat\nenergyf -f e.dat\n";
    s += "intf -u dudz -f dudz.dat\nexit\n";
    return s;
}

TEST(Integral, FourierRunOnThePlanesAndPerMode) {
    std::string out_files[3];
    for (int threads : {1, 2, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        e2e::CaseDir dir;
        write_case(dir, quad_mesh({0, 1, 3}, {0, 0.8, 2}), flow_cfg(5, 4, "2*cos(z)", "0", "0"));
        const auto r = dir.run(fourier_commands(), threads);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto got = second_fields(dir, "integral.dat");
        ASSERT_EQ(got.size(), std::size(FOURIER_INTS));
        for (size_t i = 0; i < got.size(); ++i) {
            const double want = std::atof(FOURIER_INTS[i][1]) * PI;
            if (want == 0.0)
                EXPECT_LT(std::fabs(got[i]), 1e-13) << FOURIER_INTS[i][0];
            else
                EXPECT_LT(rel_err(got[i], want), 1e-14) << FOURIER_INTS[i][0];
        }
        EXPECT_LT(rel_err(second_fields(dir, "z.dat").at(0), 10 * PI * PI), 1e-14);
        const auto l2 = second_fields(dir, "l2.dat");
        ASSERT_EQ(l2.size(), 2u);
        EXPECT_LT(rel_err(l2[0], l2[1]), 1e-14);

        // Per mode: |u_1| = 1, so "u" gives 2 pi x 6 in mode 1 alone; "1"
        // gives 12 pi in every mode; |u|^2 summed is SEF_SPAN times the mode
        // energies; dudz is the wavenumber times u.
        EXPECT_TRUE(has_line(r, "     Writing SE/Fourier mode integrals to new file \"u.dat\"."));
        const auto u = file_lines(dir, "u.dat");
        ASSERT_EQ(u.size(), 2u);
        EXPECT_EQ(u[0], "                        t                   E_k000                   E_k001"
                        "                   E_k002 ");
        ASSERT_EQ(u[1].size(), 101u);
        EXPECT_EQ(u[1].back(), ' ');
        const auto fu = fields(u[1]);
        EXPECT_LT(std::fabs(fu[1]), 1e-13);
        EXPECT_LT(rel_err(fu[2], 12 * PI), 1e-14);
        EXPECT_LT(std::fabs(fu[3]), 1e-13);
        const auto one = last_fields(dir, "one.dat");
        for (size_t k = 1; k <= 3; ++k) EXPECT_LT(rel_err(one[k], 12 * PI), 1e-14) << "mode " << k - 1;
        const auto e = file_lines(dir, "e.dat");
        ASSERT_EQ(e.size(), 3u);
        const auto fi = fields(e[1]), fe = fields(e[2]);
        for (size_t k = 1; k <= 3; ++k) {
            if (fe[k] < 1e-28)
                EXPECT_LT(std::fabs(fi[k]), 1e-26) << "mode " << k - 1;
            else
                EXPECT_LT(rel_err(fi[k], 2 * PI * fe[k]), 1e-14) << "mode " << k - 1;
        }
        const auto dudz = last_fields(dir, "dudz.dat");
        for (size_t k = 1; k <= 3; ++k) EXPECT_NEAR(dudz[k], static_cast<double>(k - 1) * fu[k], 1e-12);
        out_files[threads == 1 ? 0 : threads == 2 ? 1 : 2] = dir.read("integral.dat") + dir.read("u.dat");
    }
    EXPECT_EQ(out_files[1], out_files[0]);
    EXPECT_EQ(out_files[2], out_files[0]);
}

// The spectra of INT fill the mode and mirror columns of every plane count:
// the integral of u^2 + v^2 + w^2 on the planes agrees with L2 for a field
// with several modes in each component, and "dudz*dudz" with the integral of
// the exact derivative's square.
TEST(Integral, PlaneIntegralsAgreeWithL2ForEveryPlaneCount) {
    for (const char* fourier : {"fourier -n 2 -alias", "fourier -n 4", "fourier -n 5", "fourier -n 8",
                                "fourier -n 8 -alias"}) {
        SCOPED_TRACE(fourier);
        e2e::CaseDir dir;
        write_case(dir, quad_mesh({0, 1, 3}, {0, 0.8, 2}), flow_cfg(5, 4, "cos(z)+0.3*x*sin(z)", "y*cos(z)", "0.5"));
        const auto r = dir.run(std::string(fourier) + "\ninit\nint -u 'u*u+v*v+w*w'\nl2 -f integral.dat\n"
                               "int -u 'dudz*dudz' -f dz.dat\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto got = second_fields(dir, "integral.dat");
        ASSERT_EQ(got.size(), 2u);
        EXPECT_LT(rel_err(got[0], got[1]), 1e-14);
        // (-sin z + 0.3 x cos z)^2 over the planes and the area: pi (6 + 0.09 x 9 x 2) = 7.62 pi.
        EXPECT_LT(rel_err(second_fields(dir, "dz.dat").at(0), 7.62 * PI), 1e-13);
    }
}

// 256 planes: 129 mode columns, the last titled E_k128.
TEST(Integral, ModeTitlesOfManyPlanes) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto r = dir.run("fourier -n 256\ninit\nintf -u u\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto lines = file_lines(dir, "integralf.dat");
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_EQ(lines[0].size(), 25u * 130 + 1);
    EXPECT_EQ(lines[0].substr(25 * 11, 25), "                   E_k010");
    EXPECT_EQ(lines[0].substr(25 * 129, 26), "                   E_k128 ");
    EXPECT_LT(rel_err(fields(lines[1])[1], 2 * PI), 1e-14);   // u = 1 in mode 0
}

TEST(Integral, RefusalsAndFilesThatCannotBeWritten) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto r = dir.run("intf\ninit\nintf -u u\nint -u\nint -f nodir/x.dat -u 1\nint -u 1 -f\nint -u 1\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    for (const char* line :
         {"     Error: Solution not initialized (use \"INIT\"). \"INTF\" command not executed...",
          "     Error: Not a spectral element-Fourier 3D computation. \"INTF\" command not executed...",
          "     Error! No function given after \"-u\": \"INT\" command ignored.",
          "     Error! Error opening file \"nodir/x.dat\". Integral not written.",
          "     Error! No file name given after \"-f\": \"INT\" command ignored."})
        EXPECT_TRUE(has_line(r, line)) << line << "\n" << r.out;
    EXPECT_FALSE(dir.exists("integralf.dat"));
    // The run goes on: the last INT writes its file.
    EXPECT_EQ(second_fields(dir, "integral.dat"), std::vector<double>{1.0});

    e2e::CaseDir f;
    write_case(f, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto s = f.run("fourier -n 4\ninit\nintf -u\nintf -f\nintf -u ''\nexit\n");
    ASSERT_EQ(s.status, 3) << s.err;
    EXPECT_TRUE(has_line(s, "     Error! No function given after \"-u\": \"INTF\" command ignored."));
    EXPECT_TRUE(has_line(s, "     Error! No file name given after \"-f\": \"INTF\" command ignored."));
    EXPECT_TRUE(has_line(s, "     Error! No function given: \"INTF\" command ignored."));
    EXPECT_FALSE(f.exists("integralf.dat"));
}

// Finite values whose integral overflows: INT and INTF (every mode) are
// refused naming the expression and write nothing; the run goes on, and the
// refusals count for the exit status.
TEST(Integral, AnIntegralThatIsNotFiniteIsRefused) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 4}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto r = dir.run("init\nint -u '1e308'\nint -u '-1e308*y'\nexit\n");
    ASSERT_EQ(r.status, 3) << r.out;
    EXPECT_TRUE(has_line(r, "     Error! The integral of \"1e308\" is not a finite number: \"INT\" command ignored."))
        << r.out;
    EXPECT_TRUE(has_line(r, "     Error! The integral of \"-1e308*y\" is not a finite number: \"INT\" command ignored."))
        << r.out;
    EXPECT_FALSE(dir.exists("integral.dat"));

    e2e::CaseDir f;
    write_case(f, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto s = f.run("fourier -n 4\ninit\nintf -u '1e308'\nintf -u 1\nexit\n");
    ASSERT_EQ(s.status, 3) << s.out;
    EXPECT_TRUE(has_line(s, "     Error! The integral of \"1e308\" over mode 0, 1, 2 is not a finite number: "
                            "\"INTF\" command ignored."))
        << s.out;
    EXPECT_EQ(file_lines(f, "integralf.dat").size(), 2u);
}

// A field number that is not an integer stops through the reader's report.
TEST(Integral, MalformedFieldNumber) {
    e2e::CaseDir dir;
    write_case(dir, quad_mesh({0, 1}, {0, 1}), flow_cfg(3, 4, "1", "0", "0"));
    const auto r = dir.run("init\nint -k x1 -u u\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(dir.exists("integral.dat"));
}

} // namespace
