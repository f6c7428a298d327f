// Seeding and injectors in-process: the stored coordinates that the files do
// not show (span positions of Fourier runs, the injectors' third coordinate)
// and the storage sized by what the injector file holds.
#include <gtest/gtest.h>

#include <unistd.h>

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

} // namespace
