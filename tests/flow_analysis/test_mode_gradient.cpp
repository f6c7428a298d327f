// The assembled x and y derivatives of a Fourier mode after an in-process
// INIT: exact for linear fields, the mass-weighted mean of the elements'
// derivatives where elements meet, and both copies of a degree of freedom
// that one element holds twice across a periodic direction.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <string>
#include <vector>

#include "config/config_support.hpp"
#include "core/parameters.hpp"
#include "flow_analysis_support.hpp"
#include "init2d/init2d_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "output/l2norm.hpp"

namespace {

using cplx = std::complex<double>;

// A quadrilateral mesh started up and initialised in-process.
class StartedMesh {
public:
    StartedMesh(const std::string& mesh, const std::string& cfg) {
        init2d_test::reset_run_state();
        dir_.write("m.msh", mesh);
        dir_.write("tarno.cfg", "mesh_file m.msh\ngvar_n 5\n" + cfg);
        testing::internal::CaptureStdout();
        mesh::GET_CFG_INFO();
        testing::internal::GetCapturedStdout();
        init2d_test::init_lines();
    }
    ~StartedMesh() { parameters::IS_INITIALISED = false; }

    // The field f(x, y) at every u degree of freedom, its assembled
    // derivatives, and the largest distance of those from dx and dy.
    double gradient_error(const std::function<cplx(double, double)>& f,
                          const std::function<cplx(double, double)>& dx,
                          const std::function<cplx(double, double)>& dy) const {
        const int n = mesh::NUMBER_U;
        std::vector<cplx> F(static_cast<size_t>(n)), DX(F.size()), DY(F.size());
        std::vector<cplx> vals(static_cast<size_t>(mesh::NPEREL)), d1(vals.size()), d2(vals.size());
        for (int d = 1; d <= n; ++d) {
            const int g = mesh::INDX_U_TO_X(d);
            F[static_cast<size_t>(d - 1)] = f(mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g));
        }
        l2norm::MODE_GRADIENT(F, mesh::GLOBAL_NUMBER_U, element::INV_MG_U, DX, DY, vals, d1, d2);
        double err = 0.0;
        for (int d = 1; d <= n; ++d) {
            const int g = mesh::INDX_U_TO_X(d);
            const double x = mesh::GLOBAL_X(g), y = mesh::GLOBAL_Y(g);
            err = std::max({err, std::abs(DX[static_cast<size_t>(d - 1)] - dx(x, y)),
                            std::abs(DY[static_cast<size_t>(d - 1)] - dy(x, y))});
        }
        return err;
    }

private:
    cfgtest::WorkDir dir_;
};

const std::string WALLS = "btag 1 vel 1 0 0\nbtag 2 vel 1 0 0\nbtag 3 vel 1 0 0\nbtag 4 vel 1 0 0\nbtag 2 p 1 0\n";

TEST(ModeGradient, LinearFieldsAreExactInEveryElement) {
    StartedMesh m(flow_analysis_test::quad_mesh({0, 0.4, 1}, {0, 0.3, 1}), WALLS);
    EXPECT_LT(m.gradient_error([](double x, double y) { return cplx(x + 2 * y, 3 * x - y); },
                               [](double, double) { return cplx(1, 3); }, [](double, double) { return cplx(2, -1); }),
              1e-12);
}

// |x - 0.4| has the slope -1 in the left element (width 0.4) and +1 in the
// right one (width 0.6): on the shared side the mass-weighted mean
// (0.4 x -1 + 0.6 x 1) / 1 = 0.2, elsewhere each element's own slope.
TEST(ModeGradient, SharedNodesTakeTheMassWeightedMean) {
    StartedMesh m(flow_analysis_test::quad_mesh({0, 0.4, 1}, {0, 1}), WALLS);
    auto slope = [](double x, double) {
        if (std::fabs(x - 0.4) < 1e-12) return cplx(0.2, 0.0);
        return cplx(x < 0.4 ? -1.0 : 1.0, 0.0);
    };
    EXPECT_LT(m.gradient_error([](double x, double) { return cplx(std::fabs(x - 0.4), 0.0); }, slope,
                               [](double, double) { return cplx(0, 0); }),
              1e-12);
}

// One element periodic in x: the nodes at x = 0 and x = 1 carry one degree
// of freedom.  x (1 - x) has the slopes 1 and -1 there; both copies count in
// the sum and in the mass, so the mean is 0 (not the slope of either copy).
TEST(ModeGradient, PeriodicCopiesInOneElementBothCount) {
    StartedMesh m(flow_analysis_test::quad_mesh({0, 1}, {0, 1}),
                  "btag 1 vel 4\nbtag 2 vel 4\nbtag 1 p 4\nbtag 2 p 4\nbtag 3 vel 1 0 0\nbtag 4 vel 1 0 0\n");
    ASSERT_LT(mesh::NUMBER_U, 25);   // the periodic pairs share their degrees of freedom
    auto slope = [](double x, double) {
        if (x < 1e-12 || x > 1 - 1e-12) return cplx(0.0, 0.0);
        return cplx(1 - 2 * x, 0.0);
    };
    EXPECT_LT(m.gradient_error([](double x, double) { return cplx(x * (1 - x), 0.0); }, slope,
                               [](double, double) { return cplx(0, 0); }),
              1e-12);
}

} // namespace
