// Seeding and injectors in-process: the stored coordinates that the files do
// not show (span positions of Fourier runs, the injectors' third coordinate)
// and the storage sized by what the injector file holds.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "geometry2d/geometry2d_support.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "operators/domain_interp.hpp"
#include "particles/ptcl_population.hpp"
#include "particles/ptcl_state.hpp"

namespace {

using namespace ptcl_tracking_data;

// The unit square as 2 x 2 elements at N = 5, geometry built.
void unit_square() {
    geometry_test::Mesh m;
    for (int j = 0; j <= 2; ++j)
        for (int i = 0; i <= 2; ++i) m.verts.push_back({0.5 * i, 0.5 * j});
    auto id = [](int i, int j) { return 1 + i + 3 * j; };
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) m.elems.push_back({{id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)}, {}});
    geometry_test::build(m, 5);
}

std::array<double, 2> physical(int e, double xi1, double xi2) {
    double x = 0.0, y = 0.0;
    domain_interp::GET_X_PHYS_FROM_PARA(parameters::N, 2, e, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                        mesh::LOCAL_X.view(), mesh::LOCAL_Y.view(), xi1, xi2, x, y);
    return {x, y};
}

// Runs TRACK_INJECT on a file of the given text; returns its output.
std::string inject_from(const std::string& text) {
    const auto path = std::filesystem::temp_directory_path() / ("tarno_pts_" + std::to_string(getpid()));
    std::ofstream(path) << text;
    testing::internal::CaptureStdout();
    ptcl_tracking::TRACK_INJECT(path.string());
    core::out_flush();
    std::filesystem::remove(path);
    return testing::internal::GetCapturedStdout();
}

TEST(Injectors, LocatedPointsKeepTheirSpanCoordinate) {
    unit_square();
    parameters::FOURIER_ACTIVE = false;
    const std::string out = inject_from("3\n0.5 0.5\n5.0 5.0\n0.25, 0.75, 0.3\n");
    EXPECT_NE(out.find(" ***** Warning: Injector location not found in domain for point: 5, 5, 0.0 *****"),
              std::string::npos)
        << out;
    EXPECT_TRUE(INJECTION_ACTIVE);
    ASSERT_EQ(NUM_INJECTORS, 2);
    ASSERT_EQ(INJECT_XI3.size(), 2);   // the located points only
    EXPECT_EQ(INJECT_XI3(1), 0.0);
    EXPECT_EQ(INJECT_XI3(2), 0.3);
    const double want[2][2] = {{0.5, 0.5}, {0.25, 0.75}};
    for (int k = 1; k <= 2; ++k) {
        const auto p = physical(INJECT_ELEM(k), INJECT_XI1(k), INJECT_XI2(k));
        EXPECT_NEAR(p[0], want[k - 1][0], 1e-12);
        EXPECT_NEAR(p[1], want[k - 1][1], 1e-12);
    }
    // A huge count with one point line asks for no more than that point.
    inject_from("2000000000\n0.1 0.2\n");
    EXPECT_EQ(NUM_INJECTORS, 1);
    EXPECT_EQ(INJECT_ELEM.size(), 1);
    // A missing file switches injection off and keeps the set; stopping
    // forgets it.
    testing::internal::CaptureStdout();
    ptcl_tracking::TRACK_INJECT("/nonexistent/track_pts");
    core::out_flush();
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(INJECTION_ACTIVE);
    EXPECT_EQ(NUM_INJECTORS, 1);
    ptcl_tracking::TRACK_INJECT_STOP();
    EXPECT_EQ(NUM_INJECTORS, 0);
    EXPECT_FALSE(INJECT_ELEM.is_allocated());
}

TEST(Seeding, FourierColumnsAlongTheSpan) {
    unit_square();
    parameters::FOURIER_ACTIVE = true;
    parameters::SEF_SPAN = 6.283185307179586;
    const double d = static_cast<double>(0.1f);
    ptcl_tracking::TRACK_SEED(d);
    // 9 x 9 located points, each a column of floor(2 pi / d) = 62.
    ASSERT_EQ(NUM_PTCLS, 81 * 62);
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) EXPECT_EQ(a->size(), NUM_PTCLS);
    EXPECT_EQ(PTCL_ELEM.size(), NUM_PTCLS);
    EXPECT_EQ(PTCL_XI3(1), 0.05000000074505806);
    EXPECT_EQ(PTCL_XI3(62), 6.150000091642141);
    for (int p = 1; p <= NUM_PTCLS; ++p) {
        const int column = (p - 1) / 62, k = (p - 1) % 62;
        EXPECT_EQ(PTCL_ID(p), p);
        EXPECT_EQ(PTCL_XI3(p), (k + 0.5) * d);
        const int first = column * 62 + 1;
        EXPECT_EQ(PTCL_ELEM(p), PTCL_ELEM(first));
        EXPECT_EQ(PTCL_XI1(p), PTCL_XI1(first));
        const auto x = physical(PTCL_ELEM(p), PTCL_XI1(p), PTCL_XI2(p));
        EXPECT_NEAR(x[0], (column / 9 + 0.5) * d, 1e-12);
        EXPECT_NEAR(x[1], (column % 9 + 0.5) * d, 1e-12);
        if (HasFailure()) break;
    }
    // A span shorter than the spacing: no particle at all.
    parameters::SEF_SPAN = 0.05;
    ptcl_tracking::TRACK_SEED(d);
    EXPECT_EQ(NUM_PTCLS, 0);
    EXPECT_EQ(PTCL_XI3.size(), 0);
    parameters::FOURIER_ACTIVE = false;
    parameters::SEF_SPAN = 6.283185307179586;
}

// The bucketed search of seeding finds, point by point, what the plain point
// search finds: on a skewed mesh of turned elements, the same elements and
// the same parametric coordinates to the last bit, in scan order.
TEST(Seeding, SameElementsAndCoordinatesAsThePointSearch) {
    geometry_test::Mesh m;
    for (int j = 0; j <= 3; ++j)
        for (int i = 0; i <= 4; ++i) m.verts.push_back({i + 0.3 * j + 0.05 * (i % 2), 0.8 * j + 0.07 * (i % 3)});
    auto id = [](int i, int j) { return 1 + i + 5 * j; };
    int turn = 0;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) {
            std::array<int, 4> v = {id(i, j), id(i + 1, j), id(i + 1, j + 1), id(i, j + 1)};
            std::rotate(v.begin(), v.begin() + (turn++ % 4), v.end());
            m.elems.push_back({v, {}});
        }
    geometry_test::build(m, 6);
    parameters::FOURIER_ACTIVE = false;
    const double d = 0.137;
    testing::internal::CaptureStdout();
    ptcl_tracking::TRACK_SEED(d);
    core::out_flush();
    testing::internal::GetCapturedStdout();
    double x0 = mesh::GLOBAL_X(1), y0 = mesh::GLOBAL_Y(1), x1 = x0, y1 = y0;
    for (long i = 1; i <= mesh::GLOBAL_X.size(); ++i) {
        x0 = std::min(x0, mesh::GLOBAL_X(i));
        x1 = std::max(x1, mesh::GLOBAL_X(i));
        y0 = std::min(y0, mesh::GLOBAL_Y(i));
        y1 = std::max(y1, mesh::GLOBAL_Y(i));
    }
    const int nx = static_cast<int>(std::floor((x1 - x0) / d)), ny = static_cast<int>(std::floor((y1 - y0) / d));
    int p = 0;
    testing::internal::CaptureStdout();
    for (int i = 1; i <= nx; ++i)
        for (int j = 1; j <= ny; ++j) {
            const double pt[2] = {(i - 0.5) * d + x0, (j - 0.5) * d + y0};
            double xi[2] = {0.0, 0.0};
            int e = 0;
            domain_interp::FIND_PARA_COORDS(mesh::NELEM, mesh::NPEREL, mesh::ELEM_NUM_MAP, mesh::XI.view(),
                                            core::View1<const double>(pt, 2), core::View1<double>(xi, 2), e,
                                            mesh::Z1D1.view(), mesh::Z1D2.view(), {}, mesh::Z2D1.view(),
                                            mesh::Z2D2.view(), {}, {}, {}, {});
            if (e < 1) continue;
            ++p;
            ASSERT_LE(p, NUM_PTCLS);
            EXPECT_EQ(PTCL_ELEM(p), e);
            EXPECT_EQ(PTCL_XI1(p), xi[0]);
            EXPECT_EQ(PTCL_XI2(p), xi[1]);
        }
    core::out_flush();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p, NUM_PTCLS);
    EXPECT_GT(p, 100);
}

} // namespace
