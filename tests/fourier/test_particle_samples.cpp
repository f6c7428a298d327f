// The particle samples of a Fourier run in-process: one line of 18 values and
// the identifier per particle in particle order, the span coordinate as
// stored, the same bytes whatever the size of the team, and a file that is
// created with its header (also without particles) or appended to.
#include <gtest/gtest.h>

#include <omp.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime.hpp"
#include "fourier_support.hpp"
#include "output/point_sample_sef.hpp"
#include "particles/ptcl_state.hpp"

namespace {

using namespace ptcl_tracking_data;

std::string read(const std::string& name) {
    std::ifstream f(name);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> v;
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// Modal fields with every stored mode non-zero, and n particles at random
// points of random elements along the span.
void fill_run(int n) {
    using namespace se_fourier_data;
    std::mt19937 g(3u);
    std::uniform_real_distribution<double> r(-1.0, 1.0), z(0.0, parameters::SEF_SPAN);
    for (ModalArray* a : {&UF_G3, &VF_G3, &WF_G3, &PF_G})
        for (long k = 1; k <= a->extent(2); ++k)
            for (long i = 1; i <= a->extent(1); ++i) (*a)(i, k) = cplx(r(g), k == 1 ? 0.0 : r(g));
    std::uniform_int_distribution<int> elem(1, mesh::NELEM);
    for (auto* a : {&PTCL_ELEM, &PTCL_ID}) {
        a->deallocate();
        a->allocate(n);
    }
    for (auto* a : {&PTCL_XI1, &PTCL_XI2, &PTCL_XI3}) {
        a->deallocate();
        a->allocate(n);
    }
    for (int i = 1; i <= n; ++i) {
        PTCL_ELEM(i) = elem(g);
        PTCL_XI1(i) = r(g);
        PTCL_XI2(i) = r(g);
        PTCL_XI3(i) = z(g);
        PTCL_ID(i) = 1000 + 7 * (n - i);   // identifiers not in particle order
    }
    NUM_PTCLS = n;
}

TEST(ParticleSamplesSeFourier, ParticleOrderStoredSpanAndAnyTeam) {
    // The library's kernels single-threaded, as the program runs them.
    const int omp_default = omp_get_max_threads();
    core::set_blas_single_threaded();
    fourier_test::FourierSquare sq;
    fourier_test::command("fourier -k 4");
    fourier_test::init_run();
    parameters::TIME = 0.75;
    const int n = 257;
    fill_run(n);
    const int threads = parameters::NUM_THREADS;
    parameters::NUM_THREADS = 1;
    ASSERT_TRUE(ptcl_tracking::SAVE_PTCL_SAMPLE_DATA_SEF("one.dat"));
    parameters::NUM_THREADS = 4;
    ASSERT_TRUE(ptcl_tracking::SAVE_PTCL_SAMPLE_DATA_SEF("four.dat  "));  // trailing blanks name the same file
    ASSERT_TRUE(ptcl_tracking::SAVE_PTCL_SAMPLE_DATA_SEF("four2.dat"));
    parameters::NUM_THREADS = threads;
    const std::string one = read("one.dat");
    EXPECT_EQ(one, read("four.dat"));

    const auto l = lines(one);
    ASSERT_EQ(l.size(), 1u + n);
    EXPECT_EQ(l[0].size(), 475u);
    EXPECT_EQ(l[0].substr(400), std::string(10, ' ') + "strain_rate_mag" + std::string(24, ' ') + "p" +
                                    std::string(23, ' ') + "ID");
    for (int i = 1; i <= n; ++i) {
        const std::string& s = l[static_cast<size_t>(i)];
        ASSERT_EQ(s.size(), 475u);
        EXPECT_EQ(std::strtod(s.substr(0, 25).c_str(), nullptr), 0.75);
        EXPECT_EQ(std::strtod(s.substr(75, 25).c_str(), nullptr), PTCL_XI3(i));
        EXPECT_EQ(std::atoi(s.substr(450).c_str()), PTCL_ID(i));
    }
    // A second call appends without a header; no particles add nothing to
    // an existing file and create a new one with its header alone.
    ASSERT_TRUE(ptcl_tracking::SAVE_PTCL_SAMPLE_DATA_SEF("one.dat"));
    EXPECT_EQ(read("one.dat"), one + one.substr(476));
    NUM_PTCLS = 0;
    ASSERT_TRUE(ptcl_tracking::SAVE_PTCL_SAMPLE_DATA_SEF("one.dat"));
    EXPECT_EQ(lines(read("one.dat")).size(), 1u + 2 * n);
    ASSERT_TRUE(ptcl_tracking::SAVE_PTCL_SAMPLE_DATA_SEF("none.dat"));
    EXPECT_EQ(read("none.dat"), l[0] + "\n");
    // A file that cannot be created is reported to the caller.
    EXPECT_FALSE(ptcl_tracking::SAVE_PTCL_SAMPLE_DATA_SEF("missing/dir.dat"));
    parameters::TIME = 0.0;
    omp_set_num_threads(omp_default);
}

} // namespace
