// The ARNOLDI call on perturbation fields of the unit square, with a known
// linear map standing in for the time stepping between calls: vector layout,
// operator hand-off, convergence to the exact eigenvalues with the report,
// the eigenvector fields and their files, resumption from the checkpoint
// files, and the refusals.
#include "floquet/floquet_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <complex>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/cmd_pert.hpp"
#include "core/text.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "stability/arnoldi_stab.hpp"

namespace {

using floquet_test::Lines;
using floquet_test::run;
using floquet_test::split_lines;
using init2d_test::Square;
using namespace arnoldi_stab;
using Field = core::Array<double, 2>;

std::string read_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A linear map on the Arnoldi vector of one field, applied to its newest
// level as the time stepping would: y = A x for the entries the vector holds.
using Map = std::function<void(const std::vector<double>& x, std::vector<double>& y)>;

void apply_map(const Map& a, int K) {
    std::vector<double> x(static_cast<std::size_t>(N_ARNOLDI)), y(x.size(), 0.0);
    FIELD_TO_ARNOLDI(K, x.data());
    a(x, y);
    ARNOLDI_TO_FIELD(y.data(), K);
}

// Eigenvalue 0.9 at position 7 and 0.8 at position 11, all others in
// [0, 0.4]: the leading modes are those two unit vectors.
void two_real_modes(const std::vector<double>& x, std::vector<double>& y) {
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) y[i] = 0.4 * static_cast<double>(i) / static_cast<double>(n) * x[i];
    y[6] = 0.9 * x[6];
    y[10] = 0.8 * x[10];
}

// The pair 0.6 +- 0.7 i on positions 3 and 4 (a rotation), all others in
// [0, 0.3].
void complex_pair(const std::vector<double>& x, std::vector<double>& y) {
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) y[i] = 0.3 * static_cast<double>(i) / static_cast<double>(n) * x[i];
    y[2] = 0.6 * x[2] - 0.7 * x[3];
    y[3] = 0.7 * x[2] + 0.6 * x[3];
}

// Start-up of the unit square, PERT with the given line, INIT; every field
// then holds the same smooth start.
class ArnoldiDriver : public floquet_test::SquareRun {
protected:
    void SetUp() override {
        floquet_test::SquareRun::SetUp();
        parameters::ISFIRSTCALL = true;
    }
    void start(const std::string& pert_line) {
        run(cmd_interface::command_pert, pert_line);
        init2d_test::init_lines();
        parameters::IS_INITIALISED = true;
        for (int k = 1; k <= parameters::NPERT; ++k)
            for (int d = 1; d <= mesh::NUMBER_U; ++d) {
                floquet::UP_G3(d, k) = std::sin(0.37 * d);
                floquet::VP_G3(d, k) = std::cos(0.21 * d);
                floquet::WP_IMAG_G3(d, k) = 0.05 * std::sin(1.3 * d);
            }
    }
    // ARNOLDI_STEP with its output.
    bool step(int nev, int ncv, const std::string& prefix, std::string& out) {
        testing::internal::CaptureStdout();
        const bool all = ARNOLDI_STEP(-10, nev, ncv, prefix, parameters::ISFIRSTCALL);
        out = testing::internal::GetCapturedStdout();
        return all;
    }
    // Calls with the maps applied in between until every field is finished;
    // returns the output of all calls.
    std::string run_to_end(int nev, int ncv, const std::string& prefix, const std::vector<Map>& maps,
                           int max_calls = 500) {
        std::string all_out;
        for (int call = 1; call <= max_calls; ++call) {
            std::string out;
            const bool done = step(nev, ncv, prefix, out);
            all_out += out;
            if (done) return all_out;
            for (int k = 1; k <= parameters::NPERT; ++k)
                if (!parameters::ISFLOQFIELDFINISHED(k)) apply_map(maps[static_cast<std::size_t>(k - 1)], k);
        }
        ADD_FAILURE() << "no convergence in " << max_calls << " calls";
        return all_out;
    }
    Square sq;
};

TEST_F(ArnoldiDriver, VectorCoversTheFreeDofsPartByPart) {
    start("pert 1");
    BUILD_ARNOLDI_MAPS();
    const int h = mesh::NI * mesh::NELEM;
    ASSERT_GT(mesh::NMH_U, 0);
    ASSERT_LT(mesh::NMH_U, mesh::NBNDRY_U);   // the square has Dirichlet u
    EXPECT_EQ(NHOMOG_UR + NHOMOG_VR + NHOMOG_WI, 3 * h + mesh::NMH_U + mesh::NMH_V + mesh::NMH_W);
    EXPECT_EQ(NHOMOG_UI + NHOMOG_VI + NHOMOG_WR + NHOMOG_SR + NHOMOG_SI, 0);
    EXPECT_EQ(INDX_HOMOG_IN_U(mesh::NMH_U), mesh::NMH_U);
    EXPECT_EQ(INDX_HOMOG_IN_U(mesh::NMH_U + 1), mesh::NBNDRY_U + 1);
    EXPECT_EQ(INDX_HOMOG_IN_U(NHOMOG_UR), mesh::NUMBER_U);
    EXPECT_EQ(INDX_ARNOLDI_V_REAL(1), NHOMOG_UR + 1);
    EXPECT_EQ(INDX_ARNOLDI_W_IMAG(NHOMOG_WI), NHOMOG_UR + NHOMOG_VR + NHOMOG_WI);

    // With the third velocity component the complementary parts follow.
    floquet_test::reset_perturbation_state();
    parameters::WVEL_ACTIVE = true;
    run(cmd_interface::command_pert, "pert 1");
    BUILD_ARNOLDI_MAPS();
    const int first_set = NHOMOG_UR + NHOMOG_VR + NHOMOG_WI;
    EXPECT_EQ(INDX_ARNOLDI_U_IMAG(1), first_set + 1);
    EXPECT_EQ(INDX_ARNOLDI_W_REAL(NHOMOG_WR), 2 * first_set);
    // Every part goes out and comes back through the maps.
    std::vector<double> x(static_cast<std::size_t>(2 * first_set));
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = 1.0 + static_cast<double>(i);
    ARNOLDI_TO_FIELD(x.data(), 1);
    EXPECT_EQ(floquet::UP_IMAG_G3(INDX_HOMOG_IN_U(2), 1), x[static_cast<std::size_t>(first_set + 1)]);
    EXPECT_EQ(floquet::WP_G3(INDX_HOMOG_IN_W(NHOMOG_WR), 1), x.back());
    std::vector<double> back(x.size(), 0.0);
    FIELD_TO_ARNOLDI(1, back.data());
    EXPECT_EQ(back, x);
    parameters::WVEL_ACTIVE = false;
}

TEST_F(ArnoldiDriver, FirstCallHandsTheFirstVectorToEachField) {
    start("pert 1 2");
    auto copy = [](const Field& a) {
        Field c;
        c.copy_from(a);
        return c;
    };
    Field u3 = copy(floquet::UP_G3), u0 = copy(floquet::UP_G0), p = copy(floquet::PP_G);
    std::string out;
    EXPECT_FALSE(step(1, 6, "lsa_", out));
    EXPECT_FALSE(parameters::ISFIRSTCALL);
    EXPECT_EQ(split_lines(out),
              (Lines{"     ====================   Arnoldi processing for perturbation field 1   ====================",
                     "     Saving state of Arnoldi computation to new file \"lsa_field01_arnoldi_restart.dat\".",
                     "     ====================   Arnoldi processing for perturbation field 2   ====================",
                     "     Saving state of Arnoldi computation to new file \"lsa_field02_arnoldi_restart.dat\"."}));
    EXPECT_TRUE(IDO == 1 || IDO == -1);
    // Field 2 holds the vector asked for at the free dofs of its levels G3,
    // G2 and G1; the Dirichlet values, level G0 and the pressure are kept.
    const double* x = &WORKD(IPNTR(1));
    for (long i = 1; i <= INDX_HOMOG_IN_U.size(); ++i)
        EXPECT_EQ(floquet::UP_G3(INDX_HOMOG_IN_U(i), 2), x[INDX_ARNOLDI_U_REAL(i) - 1]);
    for (long i = 1; i <= INDX_HOMOG_IN_W.size(); ++i)
        EXPECT_EQ(floquet::WP_IMAG_G3(INDX_HOMOG_IN_W(i), 2), x[INDX_ARNOLDI_W_IMAG(i) - 1]);
    for (int k = 1; k <= 2; ++k) {
        for (int d = mesh::NMH_U + 1; d <= mesh::NBNDRY_U; ++d) EXPECT_EQ(floquet::UP_G3(d, k), u3(d, k));
        for (int d = 1; d <= mesh::NUMBER_U; ++d) {
            EXPECT_EQ(floquet::UP_G2(d, k), floquet::UP_G3(d, k));
            EXPECT_EQ(floquet::UP_G1(d, k), floquet::UP_G3(d, k));
            EXPECT_EQ(floquet::VP_G1(d, k), floquet::VP_G3(d, k));
            EXPECT_EQ(floquet::UP_G0(d, k), u0(d, k));
        }
        for (int d = 1; d <= mesh::NUMBER_P; ++d) EXPECT_EQ(floquet::PP_G(d, k), p(d, k));
    }
    // The start vector is the field as it was, normalised: unit norm.
    double norm = 0.0;
    for (int i = 1; i <= N_ARNOLDI; ++i) norm += x[i - 1] * x[i - 1];
    EXPECT_NEAR(norm, 1.0, 1e-12);
}

TEST_F(ArnoldiDriver, ConvergesToTheExactEigenvaluesAndWritesTheModes) {
    start("pert 1 2");
    const std::string out = run_to_end(2, 8, "lsa_", {two_real_modes, complex_pair});
    const Lines lines = split_lines(out);
    auto has = [&lines](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
    EXPECT_TRUE(has("     Eigenvalue 1 = 0.9 + i0.0, magnitude = 0.9."));
    EXPECT_TRUE(has("     Eigenvalue 2 = 0.8 + i0.0, magnitude = 0.8."));
    EXPECT_TRUE(has("     Eigenvalue 1 = 0.6 + i0.7, magnitude = 0.92195445."));
    EXPECT_TRUE(has("     Eigenvalue 2 = 0.6 - i0.7, magnitude = 0.92195445."));
    EXPECT_TRUE(has("     The number of Ritz values requested is 2"));
    EXPECT_TRUE(has("     The convergence criterion is 0.1E-09"));
    EXPECT_TRUE(has("     Saving eigenvector field 2 to restart file \"lsa_field02_save_eig0002.dat\"..."));
    EXPECT_TRUE(has("     Saving eigenvector field 1 to Tecplot binary file \"lsa_field01_tecp_eig0001.plt\"..."));
    EXPECT_TRUE(has("     Writing Floquet multipliers to text file \"lsa_field01_eigenvalues.dat\"..."));
    for (const char* f : {"lsa_field01_save_eig0001.dat", "lsa_field01_save_eig0002.dat", "lsa_field01_tecp_eig0002.plt",
                          "lsa_field02_save_eig0001.dat", "lsa_field02_save_eig0002.dat", "lsa_field02_tecp_eig0001.plt"})
        EXPECT_TRUE(std::filesystem::exists(f)) << f;
    EXPECT_FALSE(std::filesystem::exists("lsa_field01_save_eig0003.dat"));

    // The eigenvalue files hold the exact values to the tolerance.
    for (int k : {1, 2}) {
        const Lines file = split_lines(read_file("lsa_field0" + std::to_string(k) + "_eigenvalues.dat"));
        ASSERT_EQ(file.size(), 3u);
        EXPECT_EQ(file[0], "           eigenvalue_num          eigenvalue_real          eigenvalue_imag"
                           "           eigenvalue_mag");
        const std::complex<double> want[2][2] = {{{0.9, 0.0}, {0.8, 0.0}}, {{0.6, 0.7}, {0.6, -0.7}}};
        for (int j = 1; j <= 2; ++j) {
            const std::string& l = file[static_cast<std::size_t>(j)];
            ASSERT_EQ(l.size(), 100u);
            EXPECT_EQ(std::stoi(l.substr(0, 25)), j);
            const std::complex<double> w = want[k - 1][j - 1];
            EXPECT_NEAR(std::stod(l.substr(25, 25)), w.real(), 1e-9);
            EXPECT_NEAR(std::stod(l.substr(50, 25)), w.imag(), 1e-9);
            EXPECT_NEAR(std::stod(l.substr(75, 25)), std::abs(w), 1e-9);
        }
    }

    // Field 2 was left holding its last eigenvector, the imaginary part of the
    // pair's: on levels G3, G2 and G1 alike, with zero pressure, and
    // (the pair living on vector positions 3 and 4) zero elsewhere.
    EXPECT_TRUE(parameters::ISFLOQFIELDFINISHED(1) && parameters::ISFLOQFIELDFINISHED(2));
    std::vector<double> x(static_cast<std::size_t>(N_ARNOLDI));
    FIELD_TO_ARNOLDI(2, x.data());
    double rest = 0.0;
    for (std::size_t i = 4; i < x.size(); ++i) rest = std::max(rest, std::fabs(x[i]));
    EXPECT_LT(rest, 1e-6);
    EXPECT_GT(std::hypot(x[2], x[3]), 0.1);
    for (int d = 1; d <= mesh::NUMBER_U; ++d) {
        EXPECT_EQ(floquet::UP_G2(d, 2), floquet::UP_G3(d, 2));
        EXPECT_EQ(floquet::UP_G1(d, 2), floquet::UP_G3(d, 2));
    }
    for (int d = 1; d <= mesh::NUMBER_P; ++d) EXPECT_EQ(floquet::PP_G(d, 2), 0.0);

    // A later call finds every field finished.
    std::string later;
    EXPECT_TRUE(step(2, 8, "lsa_", later));
    EXPECT_EQ(split_lines(later),
              (Lines{"     ====================   Skipping field 1 as it has already converged   ====================",
                     "     ====================   Skipping field 2 as it has already converged   ===================="}));
}

// Leading value 0.95 (real, or the pair 0.95 exp(+-0.6 i) on positions 3
// and 4), the others spread below 0.9: close enough that a factorisation
// of four vectors takes several cycles.
void slow_real(const std::vector<double>& x, std::vector<double>& y) {
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) y[i] = 0.9 * (1.0 - static_cast<double>(i) / static_cast<double>(n)) * x[i];
    y[0] = 0.95 * x[0];
}
void slow_pair(const std::vector<double>& x, std::vector<double>& y) {
    slow_real(x, y);
    const double c = 0.95 * std::cos(0.6), sn = 0.95 * std::sin(0.6);
    y[0] = 0.9 * x[0];
    y[2] = c * x[2] - sn * x[3];
    y[3] = sn * x[2] + c * x[3];
}

// The lines of every cycle with the tolerances 1e-4 and 1e-5 and one
// requested value: the tolerance and the estimate keep their magnitudes, the
// estimate sits above the tolerance exactly while values are missing, agrees
// with the log-residual line (estimate = tolerance x e^Log(residual)), the
// count of a leading pair says that both values of the pair are tested, and
// the cycle numbers and the applications said to remain match the calls.
TEST_F(ArnoldiDriver, CycleLinesShowMagnitudesAndCountWhatTheyCount) {
    const std::regex ended(R"(       Arnoldi iteration (\d+) ended: (\d+) of (\d+) Ritz values converged( \(1 requested )"
                           R"(and its complex conjugate\))?, largest relative residual estimate (\S+) \(tolerance )"
                           R"((\S+)\)\.)");
    const std::regex progress(R"(     Arnoldi iteration (\d+): (\d+) operator applications? remaining\. \[Restart )"
                              R"(file "p_field01_arnoldi_restart\.dat"\])");
    const std::regex log_line(R"(       Log\(residuals?\)( \[min/max\])? = +(\S+)(?: +/ +(\S+))? *)");
    const struct {
        const char* what;
        Map map;
        int wanted;
    } maps[] = {{"real", slow_real, 1}, {"pair", slow_pair, 2}};
    for (const int tol_exponent : {-4, -5}) {
        for (const auto& m : maps) {
            SCOPED_TRACE(std::string(m.what) + " at 1e" + std::to_string(tol_exponent));
            floquet_test::reset_perturbation_state();
            parameters::ISFIRSTCALL = true;
            start("pert 1");
            for (const char* f : {"p_field01_arnoldi_restart.dat", "p_field01_eigenvalues.dat"})
                std::filesystem::remove(f);
            const double tol = std::pow(10.0, tol_exponent);
            struct Cycle {
                int call;
                int nconv, wanted;
                double estimate;
            };
            std::vector<Cycle> cycles;
            std::vector<std::pair<int, int>> said;   // per call: cycle, applications remaining (-1: no line)
            double log_residual = 0.0;
            bool done = false;
            for (int call = 0; call < 400 && !done; ++call) {
                testing::internal::CaptureStdout();
                done = ARNOLDI_STEP(tol_exponent, 1, 4, "p_", parameters::ISFIRSTCALL);
                const Lines lines = split_lines(testing::internal::GetCapturedStdout());
                said.emplace_back(-1, -1);
                for (const std::string& l : lines) {
                    std::smatch g;
                    if (std::regex_match(l, g, progress)) said.back() = {std::stoi(g[1]), std::stoi(g[2])};
                    if (std::regex_match(l, g, log_line)) log_residual = std::stod(g[3].matched ? g[3] : g[2]);
                    if (l.find(" ended: ") == std::string::npos) continue;
                    ASSERT_TRUE(std::regex_match(l, g, ended)) << l;
                    EXPECT_EQ(std::stoi(g[1]), static_cast<int>(cycles.size()) + 1) << l;
                    EXPECT_EQ(std::stod(g[6]), tol) << l;
                    const Cycle c{call, std::stoi(g[2]), std::stoi(g[3]), std::stod(g[5])};
                    EXPECT_EQ(c.wanted, m.wanted) << l;
                    EXPECT_EQ(g[4].matched, m.wanted == 2) << l;
                    EXPECT_GT(c.estimate, 0.0) << l;
                    EXPECT_EQ(c.nconv < c.wanted, c.estimate > tol) << l;
                    EXPECT_NEAR(c.estimate, tol * std::exp(log_residual), 5e-3 * c.estimate) << l;
                    cycles.push_back(c);
                }
                if (!done) apply_map(m.map, 1);
            }
            ASSERT_TRUE(done);
            ASSERT_GE(cycles.size(), 3u);
            EXPECT_EQ(cycles.back().nconv, m.wanted);
            EXPECT_LT(cycles[cycles.size() - 2].nconv, m.wanted);
            // The first cycle takes the four vectors of the factorisation, the
            // later ones what each restart extends it by: at most three.
            EXPECT_EQ(cycles[0].call, 4);
            for (std::size_t c = 1; c < cycles.size(); ++c) {
                EXPECT_GE(cycles[c].call - cycles[c - 1].call, 1) << c;
                EXPECT_LE(cycles[c].call - cycles[c - 1].call, 3) << c;
            }
            // Every call after the first names its cycle and how many calls
            // that cycle still takes before it ends.
            for (std::size_t call = 1; call < said.size(); ++call) {
                const auto [cycle, remaining] = said[call];
                ASSERT_GE(cycle, 1) << call;
                ASSERT_LE(static_cast<std::size_t>(cycle), cycles.size()) << call;
                EXPECT_EQ(cycles[static_cast<std::size_t>(cycle - 1)].call, static_cast<int>(call) + remaining)
                    << call;
            }
        }
    }
}

TEST_F(ArnoldiDriver, ResumedAnalysisWritesTheSameEigenvalues) {
    start("pert 1");
    Field start_u;
    start_u.copy_from(floquet::UP_G3);
    run_to_end(1, 6, "whole_", {two_real_modes});
    const std::string whole = read_file("whole_field01_eigenvalues.dat");
    ASSERT_FALSE(whole.empty());

    // Same start, three calls, then a "new run": the state in memory is lost
    // and the field holds something else.
    floquet_test::reset_perturbation_state();
    start("pert 1");
    floquet::UP_G3.copy_from(start_u);
    std::string out;
    for (int call = 0; call < 3; ++call) {
        step(1, 6, "cut_", out);
        apply_map(two_real_modes, 1);
    }
    const std::string checkpoint = read_file("cut_field01_arnoldi_restart.dat");
    floquet_test::reset_perturbation_state();
    start("pert 1");
    V.fill(0.5);
    WORKD.fill(0.25);
    IDO = 0;
    arpack::ARPACK_VARS_NAUP2 = {};

    // The first call of the new run takes no step and hands over the stored
    // vector, leaving the checkpoint as it was.
    EXPECT_FALSE(step(1, 6, "cut_", out));
    const Lines lines = split_lines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[1].starts_with("     Arnoldi iteration ")) << lines[1];
    EXPECT_EQ(read_file("cut_field01_arnoldi_restart.dat"), checkpoint);
    std::vector<double> x(static_cast<std::size_t>(N_ARNOLDI));
    FIELD_TO_ARNOLDI(1, x.data());
    for (int i = 1; i <= N_ARNOLDI; ++i) ASSERT_EQ(x[static_cast<std::size_t>(i - 1)], WORKD(IPNTR(1) - 1 + i));
    apply_map(two_real_modes, 1);
    run_to_end(1, 6, "cut_", {two_real_modes});
    EXPECT_EQ(read_file("cut_field01_eigenvalues.dat"), whole);

    // A first call that finds the converged checkpoint reports and writes the
    // modes again from it, without rewriting it.
    const std::string converged = read_file("cut_field01_arnoldi_restart.dat");
    std::filesystem::remove("cut_field01_eigenvalues.dat");
    parameters::ISFIRSTCALL = true;
    parameters::ISFLOQFIELDFINISHED(1) = false;
    EXPECT_TRUE(step(1, 6, "cut_", out));
    const Lines again = split_lines(out);
    ASSERT_GE(again.size(), 4u);
    EXPECT_EQ(again[2], "     ====================   Skipping field 1 as it has already converged   ====================");
    EXPECT_EQ(read_file("cut_field01_eigenvalues.dat"), whole);
    EXPECT_EQ(read_file("cut_field01_arnoldi_restart.dat"), converged);
}

TEST_F(ArnoldiDriver, EigenvalueFileThatCannotBeCreatedIsReported) {
    start("pert 1");
    std::filesystem::create_directory("e_field01_eigenvalues.dat");
    const std::string out = run_to_end(1, 6, "e_", {two_real_modes});
    EXPECT_NE(out.find("     Error! Error opening file e_field01_eigenvalues.dat. Eigenvalues (Floquet multipliers) not "
                       "written.\n"),
              std::string::npos);
    EXPECT_TRUE(parameters::ISFLOQFIELDFINISHED(1));
    EXPECT_TRUE(std::filesystem::exists("e_field01_save_eig0001.dat"));
}

TEST_F(ArnoldiDriver, ExtractionWithoutConvergedValuesReportsAndGoesOn) {
    // A converged checkpoint whose count of converged values was lost: the
    // extraction refuses (-14) and the report shows no value, not stale ones.
    start("pert 1");
    run_to_end(1, 6, "z_", {two_real_modes});
    std::string bytes = read_file("z_field01_arnoldi_restart.dat");
    const std::int32_t zero = 0;
    bytes.replace(10 + CASE_BYTES + 7 + 4 * 4, 4, reinterpret_cast<const char*>(&zero), 4);   // IPARAM(5)
    const std::uint64_t sum = CHECKPOINT_CHECKSUM(bytes.data(), bytes.size() - 8);
    bytes.replace(bytes.size() - 8, 8, reinterpret_cast<const char*>(&sum), 8);
    std::ofstream("z_field01_arnoldi_restart.dat", std::ios::binary) << bytes;
    std::filesystem::remove("z_field01_save_eig0001.dat");
    parameters::ISFIRSTCALL = true;
    parameters::ISFLOQFIELDFINISHED(1) = false;
    std::string out;
    EXPECT_TRUE(step(1, 6, "z_", out));
    const Lines lines = split_lines(out);
    const Lines want = {"     ARPACK dneupd() ierr = -14: DNAUPD  did not find any eigenvalues to sufficient accuracy.",
                        "",
                        "     WARNING: Output may be incorrect as a result of this error - attempting to proceed anyway.",
                        "     -------------------------------",
                        "     -------------------------------",
                        "     Size of the matrix is " + std::to_string(N_ARNOLDI)};
    const auto at = std::search(lines.begin(), lines.end(), want.begin(), want.end());
    EXPECT_NE(at, lines.end()) << out;
    EXPECT_NE(out.find("     The number of converged Ritz values is 0\n"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists("z_field01_save_eig0001.dat"));
    EXPECT_EQ(split_lines(read_file("z_field01_eigenvalues.dat")).size(), 1u);
    EXPECT_TRUE(parameters::ISFLOQFIELDFINISHED(1));
}

TEST_F(ArnoldiDriver, TransientGrowthRunGetsTheModesInsteadOfFiles) {
    struct Seen {
        int calls = 0, k = 0, nconv = 0, n = 0;
        std::string prefix;
        std::vector<std::complex<double>> values, first_mode;
    };
    static Seen seen;
    seen = {};
    const ModesHandoff solver = MODES_HANDOFF;
    MODES_HANDOFF = [](int K, int NCONV_, int N, const std::string& prefix, core::Array<std::complex<double>, 2>& modes,
                     core::Array<std::complex<double>, 1>& values) {
        ++seen.calls;
        seen.k = K;
        seen.nconv = NCONV_;
        seen.n = N;
        seen.prefix = prefix;
        for (int j = 1; j <= NCONV_; ++j) seen.values.push_back(values(j));
        for (int i = 1; i <= N; ++i) seen.first_mode.push_back(modes(i, 1));
    };
    parameters::SVD_MODE = true;
    start("pert 1");
    run_to_end(2, 8, "svd_", {two_real_modes});
    parameters::SVD_MODE = false;
    MODES_HANDOFF = solver;
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.k, 1);
    EXPECT_EQ(seen.nconv, 2);
    EXPECT_EQ(seen.n, N_ARNOLDI);
    EXPECT_EQ(seen.prefix, "svd_field01_");
    ASSERT_EQ(seen.values.size(), 2u);
    EXPECT_NEAR(std::abs(seen.values[0] - 0.9), 0.0, 1e-9);
    EXPECT_NEAR(std::abs(seen.values[1] - 0.8), 0.0, 1e-9);
    // The first mode is the unit vector of the leading value, real.
    for (std::size_t i = 0; i < seen.first_mode.size(); ++i) {
        EXPECT_EQ(seen.first_mode[i].imag(), 0.0);
        EXPECT_NEAR(std::fabs(seen.first_mode[i].real()), i == 6 ? 1.0 : 0.0, 1e-6) << i;
    }
    EXPECT_TRUE(parameters::ISFLOQFIELDFINISHED(1));
    EXPECT_FALSE(std::filesystem::exists("svd_field01_eigenvalues.dat"));
    EXPECT_FALSE(std::filesystem::exists("svd_field01_save_eig0001.dat"));
}

TEST_F(ArnoldiDriver, RaisedCountStaysWithItsField) {
    // One wanted value: the extraction takes field 1's leading pair whole and
    // reports two, while field 2 still asks for one.
    start("pert 1 2");
    const std::string out = run_to_end(1, 6, "r_", {complex_pair, two_real_modes});
    const Lines lines = split_lines(out);
    std::vector<std::string> requested;
    for (const std::string& l : lines)
        if (l.starts_with("     The number of Ritz values requested is ")) requested.push_back(l.substr(44));
    EXPECT_EQ(requested, (std::vector<std::string>{"2", "1"}));
}

TEST_F(ArnoldiDriver, RefusalsChangeNothing) {
    std::string out;
    parameters::IS_INITIALISED = true;
    EXPECT_FALSE(step(1, 6, "x_", out));
    EXPECT_EQ(out, "     Error: No perturbation fields are active (use \"PERT\"). No Floquet multipliers "
                   "calculated...\n");
    EXPECT_TRUE(parameters::ISFIRSTCALL);

    start("pert 1");
    step(1, 6, "x_", out);
    apply_map(two_real_modes, 1);
    Field u;
    u.copy_from(floquet::UP_G3);
    const std::string checkpoint = read_file("x_field01_arnoldi_restart.dat");
    for (const auto& sizes : {std::pair{2, 6}, std::pair{1, 7}}) {
        EXPECT_FALSE(step(sizes.first, sizes.second, "x_", out));
        EXPECT_EQ(out, "     Error: The Arnoldi iteration of the perturbation fields was set up with 1 eigenvalues "
                       "and 6 Arnoldi vectors (use \"PERT\" to start again). No Floquet multipliers calculated...\n");
    }
    for (int d = 1; d <= mesh::NUMBER_U; ++d) EXPECT_EQ(floquet::UP_G3(d, 1), u(d, 1));
    EXPECT_EQ(read_file("x_field01_arnoldi_restart.dat"), checkpoint);
    // After PERT the sizes are free again.
    start("pert 1");
    EXPECT_FALSE(step(2, 7, "y_", out));
    EXPECT_EQ(out.find("Error"), std::string::npos);
}

TEST_F(ArnoldiDriver, LaterCallWithoutItsCheckpointEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    start("pert 1");
    std::string out;
    step(1, 6, "gone_", out);
    std::filesystem::remove("gone_field01_arnoldi_restart.dat");
    EXPECT_EXIT(ARNOLDI_STEP(-10, 1, 6, "gone_", parameters::ISFIRSTCALL), testing::ExitedWithCode(1), "");
    // A checkpoint of another run's sizes is refused as well.
    std::ofstream("gone_field01_arnoldi_restart.dat") << "#!TARNA001 too short";
    EXPECT_EXIT(ARNOLDI_STEP(-10, 1, 6, "gone_", parameters::ISFIRSTCALL), testing::ExitedWithCode(1), "");
}

TEST(EigenvalueFile, GeneralFormOfTheValues) {
    const std::string blank4 = "    ";
    auto right = [](const std::string& s, std::size_t w) { return std::string(w - s.size(), ' ') + s; };
    EXPECT_EQ(EIGENVALUE_FILE_LINE(1, 0.5, 0.0),
              right("1", 25) + right("0.50000000000000000", 21) + blank4 + right("0.0000000000000000", 21) + blank4 +
                  right("0.50000000000000000", 21) + blank4);
    const std::string l = EIGENVALUE_FILE_LINE(12, 0.01, -2.5);
    EXPECT_EQ(l.substr(0, 25), right("12", 25));
    EXPECT_EQ(l.substr(25, 25), right("0.10000000000000000E-01", 25));
    EXPECT_EQ(l.substr(50, 25), right("-2.5000000000000000", 21) + blank4);
    EXPECT_EQ(EIGENVALUE_FILE_LINE(3, -3.0, 4.0).substr(75, 25), right("5.0000000000000000", 21) + blank4);
    EXPECT_EQ(EIGENVALUE_FILE_LINE(1, 1e17, 0.0).substr(25, 25), right("0.10000000000000000E+18", 25));
    EXPECT_EQ(EIGENVALUE_FILE_LINE(1, 123.0, 0.0).substr(25, 25), right("123.00000000000000", 21) + blank4);
    // The imaginary part of a real eigenvalue may come as a negative zero.
    EXPECT_EQ(EIGENVALUE_FILE_LINE(1, 0.5, -0.0), EIGENVALUE_FILE_LINE(1, 0.5, 0.0));
}

} // namespace
