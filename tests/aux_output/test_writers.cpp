// The Semtex ASCII writer on a two-element fixture whose every value names
// its source (variable, field and degree of freedom), and the failed writes
// of the three text writers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "output/saveload.hpp"
#include "stability/floquet.hpp"
#include "timeint/ti_vect.hpp"

namespace {

std::string read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Two elements of N = 2 sharing the side of their local nodes 2 and 3.
// Every variable has its own numbering of the six nodes; a base value is
// 100 var + dof, a perturbation value 1000 field + 100 var + dof (var 1..4
// for u, v, w, p).
class SemtexFixture : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("tarno_aux_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        using namespace mesh;
        parameters::N = 2;
        NELEM = 2;
        NDIM = 2;
        ELEM_NUM_MAP.allocate(2, 2, 1);
        ELEM_NUM_MAP(1, 1, 1) = 1;
        ELEM_NUM_MAP(2, 1, 1) = 2;
        ELEM_NUM_MAP(2, 2, 1) = 3;
        ELEM_NUM_MAP(1, 2, 1) = 4;
        const int u_dofs[2][4] = {{1, 2, 3, 4}, {2, 5, 6, 3}};
        for (auto* a : {&GLOBAL_NUMBER_U, &GLOBAL_NUMBER_V, &GLOBAL_NUMBER_W, &GLOBAL_NUMBER_P}) a->allocate(4, 2);
        for (int e = 1; e <= 2; ++e)
            for (int j = 1; j <= 4; ++j) {
                const int d = u_dofs[e - 1][j - 1];
                GLOBAL_NUMBER_U(j, e) = d;
                GLOBAL_NUMBER_V(j, e) = 7 - d;
                GLOBAL_NUMBER_W(j, e) = d;
                GLOBAL_NUMBER_P(j, e) = d % 6 + 1;
            }
        using namespace ti_vect;
        core::Array<double, 1>* base[] = {&U_G3, &V_G3, &W_G3, &P_G};
        core::Array<double, 2>* pert[] = {&floquet::UP_G3, &floquet::VP_G3, &floquet::WP_IMAG_G3, &floquet::PP_G};
        for (int var = 1; var <= 4; ++var) {
            base[var - 1]->allocate(6);
            pert[var - 1]->allocate(6, 3);
            for (int d = 1; d <= 6; ++d) {
                (*base[var - 1])(d) = 100.0 * var + d;
                for (int k = 1; k <= 3; ++k) (*pert[var - 1])(d, k) = 1000.0 * k + 100.0 * var + d;
            }
        }
        parameters::FOURIER_ACTIVE = false;
    }
    void TearDown() override {
        parameters::NPERT = 0;
        parameters::WVEL_ACTIVE = parameters::FOURIER_ACTIVE = false;
        std::filesystem::current_path(old_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path dir_, old_;
};

// The nodes in file order (element, q, then p): local nodes 1, 2, 4, 3 of
// each element, that is these dofs of u, v and p.
const int U_ORDER[8] = {1, 2, 4, 3, 2, 5, 3, 6};
const int V_ORDER[8] = {6, 5, 3, 4, 5, 2, 4, 1};
const int P_ORDER[8] = {2, 3, 5, 4, 3, 6, 4, 1};

std::vector<std::vector<double>> parsed(const std::string& text) {
    std::vector<std::vector<double>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        EXPECT_EQ(line.size(), 100u);
        std::vector<double> row;
        for (size_t p = 0; p + 25 <= line.size(); p += 25) row.push_back(std::strtod(line.substr(p, 25).c_str(), nullptr));
        rows.push_back(row);
    }
    return rows;
}

TEST_F(SemtexFixture, FieldChoiceLineOrderAndNumberings) {
    struct Case {
        int npert, field;
        bool wvel;
        int source;        // 0 base flow, k perturbation field k, -1 no lines
        bool w_zero;
    };
    const Case cases[] = {
        {0, 0, false, 0, true},  {0, 0, true, 0, false}, {0, 2, false, 0, true},
        {3, 2, false, 2, false}, {3, 7, true, 3, false}, {3, 0, true, 0, false},
        {3, -1, false, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.npert << " " << c.field << " " << c.wvel);
        parameters::NPERT = c.npert;
        parameters::WVEL_ACTIVE = c.wvel;
        testing::internal::CaptureStdout();
        saveload::SAVE_SEMTEX_ASCII("  out.dat ", c.field);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(std::filesystem::exists("out_semtex_ascii.dat"));
        const auto rows = parsed(read("out_semtex_ascii.dat"));
        std::filesystem::remove("out_semtex_ascii.dat");
        if (c.source < 0) {
            EXPECT_TRUE(rows.empty());
            continue;
        }
        ASSERT_EQ(rows.size(), 8u);
        const double offset = 1000.0 * c.source;
        for (size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(rows[i][0], offset + 100 + U_ORDER[i]) << i;
            EXPECT_EQ(rows[i][1], offset + 200 + V_ORDER[i]) << i;
            EXPECT_EQ(rows[i][2], c.w_zero ? 0.0 : offset + 300 + U_ORDER[i]) << i;
            EXPECT_EQ(rows[i][3], offset + 400 + P_ORDER[i]) << i;
        }
    }
    // The base flow of a spectral-element/Fourier run: refused, no file.
    parameters::NPERT = 0;
    parameters::FOURIER_ACTIVE = true;
    testing::internal::CaptureStdout();
    saveload::SAVE_SEMTEX_ASCII("out.dat", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "     Error: No base-flow vectors in SE/Fourier computations. Semtex ASCII file not written.\n");
    EXPECT_FALSE(std::filesystem::exists("out_semtex_ascii.dat"));
}

// A file size limit of 300 bytes: each writer reports the failed write in
// one line and returns.
TEST_F(SemtexFixture, FailedWritesAreReportedInOneLine) {
    mesh::NUMBER_X = 6;
    mesh::GLOBAL_X.allocate(6);
    mesh::GLOBAL_Y.allocate(6);
    core::Array<double, 2> image;
    image.allocate(20, 20);
    image.fill(1.0);
    image(1, 1) = 0.0;
    struct Case {
        const char* what;
        void (*write)(const core::Array<double, 2>&);
        std::string out;
    };
    const Case cases[] = {
        {"semtex", [](const core::Array<double, 2>&) { saveload::SAVE_SEMTEX_ASCII("f.dat", 0); },
         "     Error! Error writing file f_semtex_ascii.dat. \"SAVE\" routine terminating.\n"},
        {"mesh points", [](const core::Array<double, 2>&) { saveload::WRITE_MESH_POINTS("m.dat"); },
         "     Writing mesh points to file \"m.dat\".\n     Error! Error writing file \"m.dat\". Mesh points not written.\n"},
        {"image", [](const core::Array<double, 2>& a) { saveload::MATRIX_VISUALISATION_FULL_R("img", a); },
         "     Error! Error writing file \"img.pgm\". Matrix image not written.\n"},
    };
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    for (const Case& c : cases) {
        rlimit small = saved;
        small.rlim_cur = 300;   // above the console lines (captured in a file too), below every file
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        testing::internal::CaptureStdout();
        c.write(image);
        const std::string out = testing::internal::GetCapturedStdout();
        setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_EQ(out, c.out) << c.what;
    }
    std::signal(SIGXFSZ, previous);
    // Without the limit the same calls succeed silently (the mesh points
    // with their one line).
    testing::internal::CaptureStdout();
    saveload::SAVE_SEMTEX_ASCII("f.dat", 0);
    saveload::MATRIX_VISUALISATION_FULL_R("img", image);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

} // namespace
