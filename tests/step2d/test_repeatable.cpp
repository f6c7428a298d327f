// A run repeated in the same process gives the same bits: nothing of a
// step depends on what an earlier run left behind (caches, work arrays,
// operators released and made again), on where its arrays lie, or on the
// order in which a team of a given size finishes its parts.  Each case runs
// once, then every case once more in the same order, so that the second run
// of a case follows a different case than its first.
//
// INIT picks the derivative method by timing it; the methods agree only up
// to rounding, so every run here steps with the tensor-product kernels.
#include <cstring>
#include <string>
#include <vector>

#include "step2d_support.hpp"

namespace {

using namespace step2d_test;

struct RepeatCase {
    const char* name;
    std::string mesh, cfg;
    int threads;
    int steps;
};

const std::string SHEAR =
    "gvar_n 7\ngvar_rkv 10\ngvar_dt 0.01\nbtag 1 vel 1 'cos(3.141592653589793*y)' 0.0\n"
    "btag 2 vel 4\nbtag 2 p 4\nbtag 4 vel 4\nbtag 4 p 4\n"
    "gvar_init_field 'cos(3.141592653589793*y)' '0.1*sin(3.141592653589793*x)'\n";

// Inflow 1 at x = 0, walls 2, outlet 3 with a Dirichlet pressure, a scalar
// carried in from the inflow (its own task beside the velocity's).
const std::string CHANNEL_WITH_SCALAR =
    "gvar_n 6\ngvar_rkv 10.0\ngvar_dt 0.01\n"
    "btag 1 vel 1 '1-y*y' 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 2 0.0 0.0\nbtag 3 p 1 0.0\n"
    "btag 1 s 1 '1+0.5*y'\nbtag 2 s 1 0.0\nbtag 3 s 3\n"
    "gvar_init_field '1-y*y' 0.0\ngvar_init_scalar_field 0.0\n";

std::vector<RepeatCase> cases() {
    // x-periodic, Dirichlet velocity below and above, no pressure Dirichlet:
    // the pressure system is singular and fixed up by the solver.
    const std::string periodic = rect_mesh(2, 2, 0.0, 1.0, 0.0, 1.0, {1, 2, 1, 4});
    const std::string channel = rect_mesh(4, 2, 0.0, 4.0, -1.0, 1.0, {2, 3, 2, 1});
    return {{"periodic shear, one thread", periodic, SHEAR, 1, 5},
            {"periodic shear, three threads", periodic, SHEAR, 3, 5},
            {"channel with scalar, one thread", channel, CHANNEL_WITH_SCALAR, 1, 8},
            {"channel with scalar, four threads", channel, CHANNEL_WITH_SCALAR, 4, 8}};
}

std::vector<double> fields_after(const RepeatCase& rc) {
    const int threads_before = parameters::NUM_THREADS;
    Case c(rc.mesh, rc.cfg);
    parameters::NUM_THREADS = rc.threads;
    c.init();
    parameters::DERIV_METHOD = 3;
    c.step(rc.steps);
    std::vector<double> f(ti_vect::U_G3.begin(), ti_vect::U_G3.end());
    f.insert(f.end(), ti_vect::V_G3.begin(), ti_vect::V_G3.end());
    f.insert(f.end(), ti_vect::P_G.begin(), ti_vect::P_G.end());
    if (parameters::SCALAR_ACTIVE) f.insert(f.end(), ti_vect::S_G3.begin(), ti_vect::S_G3.end());
    parameters::NUM_THREADS = threads_before;
    return f;
}

TEST(Repeatable, EveryRunRepeatedInTheSameProcessGivesTheSameBits) {
    const std::vector<RepeatCase> all = cases();
    std::vector<std::vector<double>> first;
    for (const RepeatCase& rc : all) first.push_back(fields_after(rc));
    for (size_t k = 0; k < all.size(); ++k) {
        SCOPED_TRACE(all[k].name);
        const std::vector<double> again = fields_after(all[k]);
        ASSERT_EQ(again.size(), first[k].size());
        ASSERT_GT(again.size(), 100u);
        long differing = 0, at = -1;
        double largest = 0.0;
        for (size_t i = 0; i < again.size(); ++i)
            if (std::memcmp(&again[i], &first[k][i], sizeof(double)) != 0) {
                ++differing;
                if (std::fabs(again[i] - first[k][i]) >= largest) {
                    largest = std::fabs(again[i] - first[k][i]);
                    at = static_cast<long>(i);
                }
            }
        EXPECT_EQ(differing, 0) << "largest difference " << largest << " at entry " << at << " of U|V|P|S";
    }
}

} // namespace
