// GETMINMAX through the program: turning points of functions with known
// extrema on small meshes, the accuracy of the Newton refinement as the
// element order grows, the data file and the refusals.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "forces/forces_support.hpp"

namespace {

using namespace forces_test;

const char* const HEADER_2D =
    "                        t                        x                        y                    value ";

// nx x ny rectangles of [x0, x1] x [y0, y1], every outer side tagged 1 with
// the velocity (u, v) and the flow started from it.
void write_rect_case(const e2e::CaseDir& dir, int nx, int ny, double x0, double x1, double y0, double y1, int n,
                     const std::string& u = "0", const std::string& v = "0") {
    dir.write("case.msh", rect_grid(nx, ny, x0, x1, y0, y1, {[](int) { return 1; }}));
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n " + std::to_string(n) + "\nbtag 1 vel 1 '" + u + "' '" + v +
                               "'\ngvar_init_field '" + u + "' '" + v + "' '0' '0'\n");
}

// The values of a line of the turning-point file: 25-character fields and
// one closing blank.
std::vector<double> values(const std::string& line) {
    EXPECT_TRUE(line.ends_with(" ")) << line;
    return fields(line.substr(0, line.empty() ? 0 : line.size() - 1));
}

std::vector<std::vector<double>> data_records(const e2e::CaseDir& dir, const std::string& name) {
    std::vector<std::vector<double>> r;
    const auto lines = file_lines(dir, name);
    for (size_t i = 1; i < lines.size(); ++i) r.push_back(values(lines[i]));
    return r;
}

// The console lines that follow the command prompt of a GETMINMAX line up
// to the next prompt.
std::vector<std::string> lines_containing(const e2e::RunResult& r, const std::string& piece) {
    std::vector<std::string> out;
    for (const auto& l : r.lines())
        if (l.find(piece) != std::string::npos) out.push_back(l);
    return out;
}

TEST(GetMinMaxE2E, QuadraticPeakOnFourSquares) {
    for (int n : {3, 5, 8}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        e2e::CaseDir dir;
        write_rect_case(dir, 2, 2, -1, 1, -1, 1, n);
        const auto r = dir.run("init\ngetminmax -p '1-(x-0.3)^2-(y-0.2)^2'\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> want = {
            "     Parsed function \"1-(x-0.3)^2-(y-0.2)^2\" for local turning point searching...",
            "       Maximum: (0.3, 0.2), element 4, value = 1, |curvature|^2 = 0.5",
            "     Writing minima & maxima to new file \"minmax.dat\".",
            "     1 maxima and 0 minima found.",
        };
        const auto out = r.lines();
        auto it = std::find_if(out.begin(), out.end(), [&](const std::string& l) {
            return l.find(want[0]) != std::string::npos;
        });
        ASSERT_NE(it, out.end()) << r.out;
        EXPECT_TRUE(it->ends_with(want[0]));
        for (size_t k = 1; k < want.size(); ++k) {
            ASSERT_NE(++it, out.end());
            EXPECT_EQ(*it, want[k]);
        }
        const auto file = file_lines(dir, "minmax.dat");
        ASSERT_EQ(file.size(), 2u);
        EXPECT_EQ(file[0], HEADER_2D);
        EXPECT_EQ(file[1].size(), 101u);
        const auto v = values(file[1]);
        expect_record({v[0], v[1], v[2]}, {0.0, 0.3, 0.2}, 1e-14, "peak position");
        // The value is interpolated from the averaged nodal values by
        // Neville's tableau, whose rounding grows with the order.
        EXPECT_NEAR(v[3], 1.0, n < 8 ? 1e-14 : 5e-14);
    }
}

// A flat peak: a squared curvature between 1e-6 and 1e-2 keeps its digits
// (with an exponent) instead of printing as 0.
TEST(GetMinMaxE2E, SmallCurvatureKeepsItsDigits) {
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 2, -1, 1, -1, 1, 5);
    const auto r = dir.run("init\ngetminmax -p '1-0.01*((x-0.3)^2+(y-0.2)^2)'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto found = lines_containing(r, "Maximum:");
    ASSERT_EQ(found.size(), 1u) << r.out;
    EXPECT_EQ(found[0], "       Maximum: (0.3, 0.2), element 4, value = 1, |curvature|^2 = 0.500E-04");
}

TEST(GetMinMaxE2E, OffCentrePeakOnRectanglesAndAPeakOnTheirSharedSide) {
    // Elements [0, 2] x [0, 1] and [2, 4] x [0, 1]: twice as long as high,
    // so the two parametric directions scale differently.
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 1, 0, 4, 0, 1, 5);
    const auto r = dir.run("init\ngetminmax -p '1-(x-2.7)^2-(y-0.35)^2' -f off.dat\n"
                           "getminmax -p '-1+(x-2)^2+2*(y-0.35)^2' -f side.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    // d2s/dxi1^2 = -2 * 1^2, d2s/dxi2^2 = -2 * 0.5^2.
    EXPECT_TRUE(has_line(r, "       Maximum: (2.7, 0.35), element 2, value = 1, |curvature|^2 = 4.25")) << r.out;
    const auto off = data_records(dir, "off.dat");
    ASSERT_EQ(off.size(), 1u);
    expect_record(off[0], {0.0, 2.7, 0.35, 1.0}, 1e-14, "off-centre peak");
    // A minimum on the side x = 2 is reached from both elements and reported
    // once, from the first.
    const auto mins = lines_containing(r, "Minimum:");
    ASSERT_EQ(mins.size(), 1u) << r.out;
    EXPECT_EQ(mins[0], "       Minimum: (2, 0.35), element 1, value = -1, |curvature|^2 = 5");
    EXPECT_TRUE(has_line(r, "     0 maxima and 1 minima found."));
    const auto side = data_records(dir, "side.dat");
    ASSERT_EQ(side.size(), 1u);
    expect_record(side[0], {0.0, 2.0, 0.35, -1.0}, 1e-14, "side minimum");
}

// cos(pi x) cos(pi y) on [-1, 1]^2 in four squares: maxima 1 at the centre,
// which all four elements share, and at the corners; minima -1 at the
// midpoints of the sides, each on the side of two elements; saddles 0 at
// (+-1/2, +-1/2), inside the elements, where Newton iterations from nodes
// flagged for both kinds end.  Each extremum is reported once, from the
// lowest element that reaches it, and no saddle at all.
TEST(GetMinMaxE2E, SaddlesAreNoExtremaAndSharedPointsComeOnce) {
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 2, -1, 1, -1, 1, 9);
    const auto r = dir.run("init\ngetminmax -p 'cos(3.141592653589793*x)*cos(3.141592653589793*y)'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "     5 maxima and 4 minima found.")) << r.out;
    const auto rec = data_records(dir, "minmax.dat");
    ASSERT_EQ(rec.size(), 9u) << r.out;
    // The minima first, then the maxima, each kind in the order found.
    const std::vector<std::array<double, 3>> want = {
        {0, -1, -1}, {-1, 0, -1}, {1, 0, -1}, {0, 1, -1},
        {-1, -1, 1}, {0, 0, 1},   {1, -1, 1}, {-1, 1, 1}, {1, 1, 1},
    };
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE("point " + std::to_string(i + 1));
        EXPECT_NEAR(rec[i][1], want[i][0], 1e-4);
        EXPECT_NEAR(rec[i][2], want[i][1], 1e-4);
        EXPECT_NEAR(rec[i][3], want[i][2], 1e-8);
    }
    const auto points = lines_containing(r, "imum: (");
    ASSERT_EQ(points.size(), 9u);
    EXPECT_NE(points[1].find("), element 1, value = 1,"), std::string::npos) << points[1];   // the centre
}

TEST(GetMinMaxE2E, PeakInsideABoxOfHexahedra) {
    e2e::CaseDir dir;
    dir.write("case.msh", brick_grid({2, 2, 2}, {-1, -1, -1}, {1, 1, 1}, {[](int) { return 1; }}));
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 4\nbtag 1 vel 1 'z' 0.0 0.0\n"
                           "gvar_init_field 'z' '0' '0' '0'\n");
    const auto r = dir.run("init\ngetminmax -p '1-(x-0.3)^2-(y-0.2)^2-(z-0.6)^2'\n"
                           "getminmax -p '1-(x-0.3)^2-(y-0.2)^2-(z-0.6)^2' -e -f strain.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "       Maximum: (0.3, 0.2, 0.6), element 8, value = 1, |curvature|^2 = 0.75")) << r.out;
    const auto file = file_lines(dir, "minmax.dat");
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0], std::string(HEADER_2D).insert(75, "                        z"));
    EXPECT_EQ(file[0].size(), 126u);
    expect_record(values(file[1]), {0.0, 0.3, 0.2, 0.6, 1.0}, 1e-14, "3D peak");
    // u = z: S has the eigenvalues 1/2, 0 and -1/2.
    const auto strain = file_lines(dir, "strain.dat");
    ASSERT_EQ(strain.size(), 2u);
    EXPECT_EQ(strain[0].size(), 151u);
    EXPECT_EQ(strain[1].size(), 151u);
    expect_record(values(strain[1]), {0.0, 0.3, 0.2, 0.6, 1.0, 0.5}, 1e-13, "3D peak with strain");
}

TEST(GetMinMaxE2E, StrainRateColumn) {
    // u = y (3 - y), v = 0: S12 = (3 - 2y)/2, whose largest eigenvalue at
    // y = 0.2 is 1.3.
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 2, -1, 1, -1, 1, 5, "y*(3-y)");
    const auto r = dir.run("init\ngetminmax -e -p '1-(x-0.3)^2-(y-0.2)^2'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto file = file_lines(dir, "minmax.dat");
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0], std::string(HEADER_2D) + "             strain_rate ");
    EXPECT_EQ(file[1].size(), 126u);
    expect_record(values(file[1]), {0.0, 0.3, 0.2, 1.0, 1.3}, 1e-13, "peak with strain");
}

TEST(GetMinMaxE2E, GaussianPeakConvergesWithTheOrder) {
    const double x0 = 0.2, y0 = 0.25;
    const std::string gauss = "exp(-((x-0.2)^2+(y-0.25)^2)/0.05)";
    struct Order {
        int n;
        double bound;
    };
    double last = 1.0;
    for (const Order o : {Order{6, 2e-3}, Order{8, 1e-4}, Order{10, 5e-6}}) {
        SCOPED_TRACE("N = " + std::to_string(o.n));
        e2e::CaseDir dir;
        write_rect_case(dir, 3, 3, 0, 1, 0, 1, o.n);
        const auto r = dir.run("init\ngetminmax -p '" + gauss + "' -x 0 0.5\nexit\n");
        ASSERT_EQ(r.status, 0) << r.err;
        const auto rec = data_records(dir, "minmax.dat");
        ASSERT_EQ(rec.size(), 1u) << r.out;
        const double err = std::hypot(rec[0][1] - x0, rec[0][2] - y0);
        EXPECT_LE(err, o.bound);
        EXPECT_LT(err, last);
        EXPECT_NEAR(rec[0][3], 1.0, 10 * o.bound);
        last = err;
    }
    // Without the value band the flat tail of the Gaussian yields further
    // points at N = 6, all of them with values below 1e-4.
    e2e::CaseDir dir;
    write_rect_case(dir, 3, 3, 0, 1, 0, 1, 6);
    const auto r = dir.run("init\ngetminmax -p '" + gauss + "'\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto rec = data_records(dir, "minmax.dat");
    ASSERT_GT(rec.size(), 1u);
    int peaks = 0;
    for (const auto& p : rec) {
        if (p[3] > 0.5) {
            ++peaks;
            continue;
        }
        EXPECT_LT(std::fabs(p[3]), 1e-4);
    }
    EXPECT_EQ(peaks, 1);
}

TEST(GetMinMaxE2E, DefaultFunctionIsTheVorticity) {
    // u = sin x cos y, v = -cos x sin y: vorticity 2 sin x sin y.
    const double pi = std::numbers::pi;
    e2e::CaseDir dir;
    write_rect_case(dir, 3, 3, 0, pi, 0, pi, 8, "sin(x)*cos(y)", "-cos(x)*sin(y)");
    const auto r = dir.run("init\ngetminmax -x 0 1\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r, "     Parsed function \"dvdx-dudy\" for local turning point searching...")) << r.out;
    const auto rec = data_records(dir, "minmax.dat");
    ASSERT_EQ(rec.size(), 1u) << r.out;
    EXPECT_NEAR(rec[0][1], pi / 2, 1e-10);
    EXPECT_NEAR(rec[0][2], pi / 2, 1e-10);
    EXPECT_NEAR(rec[0][3], 2.0, 1e-4);
}

TEST(GetMinMaxE2E, FlatFunctionGivesSolverLinesAndNoFile) {
    const int n = 4, elements = 4;
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 2, -1, 1, -1, 1, n);
    const auto r = dir.run("init\ngetminmax -p 0 -c -1\ngetminmax -p 0 -c -1 -f kept.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const auto singular = lines_containing(r, "DGESV");
    ASSERT_EQ(singular.size(), 2u * 2 * elements * n * n);
    for (const auto& l : singular)
        EXPECT_EQ(l, "     LAPACK \"DGESV\" FOR GETMINMAX DISPLACEMENT: Singularity at (1,1).");
    EXPECT_EQ(lines_containing(r, "No minima or maxima found").size(), 2u);
    EXPECT_TRUE(has_line(r, "     No minima or maxima found - no file output performed."));
    EXPECT_FALSE(dir.exists("minmax.dat"));
    EXPECT_FALSE(dir.exists("kept.dat"));
    // An existing file is left as it is.
    e2e::CaseDir again;
    write_rect_case(again, 2, 2, -1, 1, -1, 1, n);
    again.write("minmax.dat", "old\n");
    ASSERT_EQ(again.run("init\ngetminmax -p 0 -c -1\nexit\n").status, 0);
    EXPECT_EQ(again.read("minmax.dat"), "old\n");
}

TEST(GetMinMaxE2E, OptionsAppendingAndRefusals) {
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 2, -1, 1, -1, 1, 5);
    // A cubic with a maximum at (-0.4, -0.4), a minimum at (0.6, 0.6) and
    // saddles of value 0, which the band -x 0 0.1 leaves out.
    const std::string cubic = "(x-0.1)^3-0.75*(x-0.1)+(y-0.1)^3-0.75*(y-0.1)";
    const auto r = dir.run("getminmax\ninit\ngetminmax -p '1-(x-0.3)^2-(y-0.2)^2' -F Peak.DAT\n"
                           "getminmax -p '" + cubic + "' -x 0 0.1 -file Peak.DAT\n"
                           "getminmax -p 'x^2+y^2' -f nodir/x.dat\ngetminmax -p 'x^2+y^2' -f\n"
                           "getminmax -k 3 -p 'x^2+y^2'\nexit\n");
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_TRUE(has_line(r, "     Computation not initialized (use \"INIT\"). No minima/maxima identification "
                            "attempted."))
        << r.out;
    EXPECT_TRUE(has_line(r, "     Writing minima & maxima to new file \"Peak.DAT\"."));
    EXPECT_TRUE(has_line(r, "     Writing minima & maxima to existing file \"Peak.DAT\"."));
    EXPECT_TRUE(has_line(r, "     1 maxima and 1 minima found."));
    // The console goes element by element (the maximum of element 1 first),
    // the file block minima first.
    const auto points = lines_containing(r, "imum: (");
    // x^2 + y^2 has its minimum at the corner that all four elements share:
    // one point per search (the blank name and field 3 are refused first).
    ASSERT_EQ(points.size(), 4u) << r.out;
    EXPECT_EQ(points[1].substr(0, 33), "       Maximum: (-0.4, -0.4), ele");
    EXPECT_EQ(points[2].substr(0, 31), "       Minimum: (0.6, 0.6), ele");
    const auto file = file_lines(dir, "Peak.DAT");
    ASSERT_EQ(file.size(), 4u);
    EXPECT_EQ(file[0], HEADER_2D);
    expect_record(values(file[1]), {0.0, 0.3, 0.2, 1.0}, 1e-14, "first search");
    expect_record(values(file[2]), {0.0, 0.6, 0.6, -0.5}, 1e-13, "minimum of the second search");
    expect_record(values(file[3]), {0.0, -0.4, -0.4, 0.5}, 1e-13, "maximum of the second search");
    // A file that cannot be opened: after the point lines, and the run goes
    // on; a missing name and a field the run does not have are refused
    // before the search.
    const auto out = r.lines();
    const auto at = [&](const std::string& piece) {
        return std::find_if(out.begin(), out.end(), [&](const std::string& l) {
                   return l.find(piece) != std::string::npos;
               }) - out.begin();
    };
    const auto error = at("     Error! Error opening file \"nodir/x.dat\". Minima and maxima not written.");
    ASSERT_LT(error, static_cast<long>(out.size()));
    EXPECT_NE(out[static_cast<size_t>(error - 1)].find("       Minimum: ("), std::string::npos);
    EXPECT_NE(out[static_cast<size_t>(error - 1)].find("), element 1, value = "), std::string::npos);
    EXPECT_TRUE(has_line(r, "     Error! No file name given after \"-f\": \"GETMINMAX\" command ignored."));
    EXPECT_TRUE(has_line(r, "     Error! No field 3: this run has the base flow (field 0) alone. \"GETMINMAX\" command "
                            "ignored."));
    EXPECT_EQ(lines_containing(r, "Minimum: (").size(), 2u);   // the cubic's and nodir's
    EXPECT_FALSE(dir.exists("minmax.dat"));   // the refused -k 3 wrote nothing
    EXPECT_EQ(r.out.find("     # Warning"), std::string::npos);
}

TEST(GetMinMaxE2E, PerturbationFieldAndFourierRun) {
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 2, -1, 1, -1, 1, 4);
    const auto r = dir.run("pert 1\ninit\ngetminmax -k 1 -p 'x^2+y^2' -f a.dat\ngetminmax -k 0 -p 'x^2+y^2' -f b.dat\n"
                           "getminmax -k 2 -p 'x^2+y^2' -f c.dat\nexit\n");
    // Field 2 is refused: this run has one perturbation field.
    ASSERT_EQ(r.status, 3) << r.err;
    EXPECT_FALSE(dir.exists("c.dat"));
    const std::string box = "     Parsed function \"x^2+y^2\" for local turning point searching...\n     #\n"
                            "     # Warning: this feature is not completely implemented - if the specified function "
                            "contains\n     #          z-gradients it may not be correctly evaluated.\n     #\n";
    const size_t first = r.out.find(box);
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(box, first + 1), std::string::npos);   // -k 0 searches the base flow, without the box
    EXPECT_EQ(data_records(dir, "a.dat").size(), 1u);
    EXPECT_EQ(data_records(dir, "b.dat").size(), 1u);
}

// A spectral-element/Fourier run is searched on its physical planes: with
// 3 modes (FOURIER -n 4) the transform runs on 6 planes z = j pi / 3 of the
// span 2 pi.  u = (1 - x^2)(1 - y^2)(1 + cos(z) / 2) peaks on every plane at
// the node (0, 0) with 1 + cos(z_j) / 2; its spanwise derivative
// -(1 - x^2)(1 - y^2) sin(z) / 2 has maxima sqrt(3)/4 on the planes
// z = 4 pi / 3, 5 pi / 3 and minima -sqrt(3)/4 on z = pi / 3, 2 pi / 3 (the
// planes where it vanishes have no curvature beyond the cut-off).
TEST(GetMinMaxE2E, FourierRunIsSearchedOnThePhysicalPlanes) {
    e2e::CaseDir dir;
    dir.write("case.msh", rect_grid(2, 2, -1, 1, -1, 1, {[](int) { return 1; }}));
    dir.write("tarno.cfg", "mesh_file case.msh\ngvar_n 5\nbtag 1 vel 1 0 0 0\n"
                           "gvar_init_field '(1-x*x)*(1-y*y)*(1+0.5*cos(z))' '0' '0' '0'\n");
    const auto r = dir.run("fourier -n 4\ninit\ngetminmax -p 'u'\ngetminmax -p 'dudz' -c 1e-6 -f dz.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const double pi = std::numbers::pi;
    const auto file = file_lines(dir, "minmax.dat");
    ASSERT_FALSE(file.empty()) << r.out;
    EXPECT_EQ(file[0], "                        t                        x                        y"
                       "                        z                    value ");
    const auto peaks = data_records(dir, "minmax.dat");
    ASSERT_EQ(peaks.size(), 6u) << r.out;
    for (size_t j = 0; j < 6; ++j) {
        SCOPED_TRACE("plane " + std::to_string(j));
        ASSERT_EQ(peaks[j].size(), 5u);
        const double z = pi * static_cast<double>(j) / 3.0;
        EXPECT_NEAR(peaks[j][1], 0.0, 1e-12);
        EXPECT_NEAR(peaks[j][2], 0.0, 1e-12);
        EXPECT_NEAR(peaks[j][3], z, 1e-12);
        EXPECT_NEAR(peaks[j][4], 1.0 + 0.5 * std::cos(z), 1e-12);
    }
    // The console lines name the plane's z after x and y.
    const auto shown = lines_containing(r, "       Maximum: (");
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_NE(shown[0].find(", 0.0), element 1, value = 1.5, |curvature|^2 = "), std::string::npos) << shown[0];
    EXPECT_NE(shown[3].find(", 3.142), element 1, value = 0.5, |curvature|^2 = "), std::string::npos) << shown[3];
    EXPECT_TRUE(has_line(r, "     6 maxima and 0 minima found."));

    const auto slopes = data_records(dir, "dz.dat");
    ASSERT_EQ(slopes.size(), 4u) << r.out;
    const double s = std::sqrt(3.0) / 4.0;
    // Minima first, then maxima, each in the order of the planes.
    const double want_z[4] = {pi / 3, 2 * pi / 3, 4 * pi / 3, 5 * pi / 3};
    const double want_v[4] = {-s, -s, s, s};
    for (size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE("point " + std::to_string(k));
        EXPECT_NEAR(slopes[k][1], 0.0, 1e-12);
        EXPECT_NEAR(slopes[k][2], 0.0, 1e-12);
        EXPECT_NEAR(slopes[k][3], want_z[k], 1e-12);
        EXPECT_NEAR(slopes[k][4], want_v[k], 1e-12);
    }
}

TEST(GetMinMaxE2E, UserVariablesAreSubstitutedAndTheTextShownAsTyped) {
    // The second user variable uses the first; the search function uses the
    // second, and a mask uses a variable as well.
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 2, -1, 1, -1, 1, 5, "1");
    dir.write("tarno.cfg", dir.read("tarno.cfg") + "gvar_usrvar r2 '(x-0.3)^2+(y-0.2)^2'\n"
                                                   "gvar_usrvar peak '1-r2'\ngvar_usrvar half 0.5\n");
    // The function is taken as typed (-p keeps its case) and its user
    // variables are matched in lower case, as INT and TECP match them.
    const auto r = dir.run("init\ngetminmax -p 'PEAK*u' -f upper.dat\ngetminmax -p 'peak*u'\nmask -a half\n"
                           "getminmax -p 'peak*u' -f half.dat\nexit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(has_line(r, "     Parsed function \"PEAK*u\" for local turning point searching...")) << r.out;
    EXPECT_EQ(dir.read("upper.dat"), dir.read("minmax.dat"));
    EXPECT_TRUE(has_line(r, "     Parsed function \"peak*u\" for local turning point searching...")) << r.out;
    EXPECT_TRUE(has_line(r, "     Parsed function \"half\" for mask evaluation..."));
    EXPECT_EQ(r.out.find("ERROR! Function parser"), std::string::npos);
    const auto one = data_records(dir, "minmax.dat");
    ASSERT_EQ(one.size(), 1u);
    expect_record(one[0], {0.0, 0.3, 0.2, 1.0}, 1e-14, "peak of the user variable");
    // u halved by the mask halves the peak value.
    const auto half = data_records(dir, "half.dat");
    ASSERT_EQ(half.size(), 1u);
    expect_record(half[0], {0.0, 0.3, 0.2, 0.5}, 1e-14, "peak after the mask");
}

TEST(GetMinMaxE2E, MalformedNumberStopsThroughTheReader) {
    e2e::CaseDir dir;
    write_rect_case(dir, 2, 2, -1, 1, -1, 1, 4);
    const auto r = dir.run("init\ngetminmax -p 'x^2+y^2' -c abc\nexit\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Error reading"), std::string::npos) << r.out;
    EXPECT_FALSE(dir.exists("minmax.dat"));
}

} // namespace
