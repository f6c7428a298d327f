// The transient-growth analysis of one converged perturbation field: energy
// weights, horizons, pair scan, growth rates and the eigenvalue file, the
// Gram matrix with its factor, then per horizon the growth matrix, its
// singular values, the gain line and the optimal fields.
#include "stability/transient_growth.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/console.hpp"
#include "core/parameters.hpp"
#include "core/program_end.hpp"
#include "core/text.hpp"
#include "core/units.hpp"
#include "input/io.hpp"
#include "operators/element.hpp"
#include "output/saveload.hpp"
#include "output/tec_out.hpp"
#include "platform/blas_lapack.hpp"
#include "stability/arnoldi_stab.hpp"
#include "stability/floquet.hpp"

namespace arnoldi_stab {

namespace {

using Matrix = core::Array<cplx, 2>;
using IntList = core::Array<int, 1>;

// Pairing tolerance: the single-precision value of 1e-11.
constexpr double PAIR_TOL = static_cast<double>(1e-11f);
const std::string DASHES = "     -------------------------------";

std::string g25(double x) { return io::GENERAL_REAL(x, 25, 17); }
std::string neat(double x, int digits) { return core::trim(io::NEAT_REAL_NUMBER(x, digits, true)); }

// The parts of the Arnoldi vector, each with its position list, node list
// and inverse mass, and whether it takes part in the norm.
struct Part {
    // The pointers refer to arrays owned elsewhere. Entry j of the position list and entry j of
    // the node list describe the same unknown: its place in the Arnoldi vector and its place in
    // the variable's numbering.
    const IntList* positions;
    const IntList* nodes;
    const core::Array<double, 1>* inverse_mass;
    bool in_norm;
};

// The table is built anew on each call, so it follows the current switches. The real and imaginary
// parts of a variable share node list and inverse mass. The complementary parts count only with
// WVEL_ACTIVE, the scalar parts only with SCALAR_ACTIVE.
std::vector<Part> parts() {
    using namespace parameters;
    const bool w = WVEL_ACTIVE, s = SCALAR_ACTIVE;
    return {
        {&INDX_ARNOLDI_U_REAL, &INDX_HOMOG_IN_U, &element::INV_MG_U, SVD_FIELD_U},
        {&INDX_ARNOLDI_V_REAL, &INDX_HOMOG_IN_V, &element::INV_MG_V, SVD_FIELD_V},
        {&INDX_ARNOLDI_W_IMAG, &INDX_HOMOG_IN_W, &element::INV_MG_W, SVD_FIELD_W},
        {&INDX_ARNOLDI_S_REAL, &INDX_HOMOG_IN_S, &element::INV_MG_S, s && SVD_FIELD_S},
        {&INDX_ARNOLDI_U_IMAG, &INDX_HOMOG_IN_U, &element::INV_MG_U, w && SVD_FIELD_U},
        {&INDX_ARNOLDI_V_IMAG, &INDX_HOMOG_IN_V, &element::INV_MG_V, w && SVD_FIELD_V},
        {&INDX_ARNOLDI_W_REAL, &INDX_HOMOG_IN_W, &element::INV_MG_W, w && SVD_FIELD_W},
        {&INDX_ARNOLDI_S_IMAG, &INDX_HOMOG_IN_S, &element::INV_MG_S, w && s && SVD_FIELD_S},
    };
}

// ---- growth rates and the eigenvalue file ---------------------------------------------

void write_eigenvalue_file(const std::string& name, int NCONV, const core::Array<cplx, 1>& D_Z,
                           const core::Array<cplx, 1>& SIGMAS) {
    int unit = 0;
    io::FIND_IO(unit);
    if (!core::unit_open_write(unit, name)) {
        core::out_line("     Error! Error opening file " + name + ". Eigenvalues not written.");
        // A file that cannot be opened costs only this output; the caller goes on with the
        // analysis.
        return;
    }
    bool ok = core::unit_write_line(unit, "        eigenvalue_number                real_part           "
                                          "imaginary_part                magnitude         growth_rate_real"
                                          "         growth_rate_imag");
    for (int k = 1; k <= NCONV; ++k) {
        const std::string num = std::to_string(k);
        // The min keeps the unsigned subtraction from wrapping should the number ever be longer
        // than its column.
        const std::string line = std::string(25 - std::min<std::size_t>(25, num.size()), ' ') + num +
                                 g25(D_Z(k).real()) + g25(D_Z(k).imag()) + g25(std::abs(D_Z(k))) +
                                 g25(SIGMAS(k).real()) + g25(SIGMAS(k).imag());
        // The write stands before "&& ok", so later lines are still attempted after one has
        // failed.
        ok = core::unit_write_line(unit, line) && ok;
    }
    // Closing is tested first, so the unit is released even when a write has already failed.
    if (!core::unit_close(unit) || !ok) core::out_line("     Error! Error writing file " + name + ".");
}

// ---- the Gram stage -----------------------------------------------------------------

struct Gram {
    Matrix F, INVF;
};

// Scales the columns of V_Z in place to unit energy norm, forms the matrix M of their weighted
// inner products and factors it. F and INVF belong to these scaled columns, so later
// reconstructions must use the same V_Z. The entries of w are square roots of the mass weights,
// which makes an ordinary 2-norm of w times a vector its energy norm.
Gram gram_stage(int NCONV, int N, const std::string& field_prefix, Matrix& V_Z, const std::vector<double>& w) {
    const bool viz = parameters::SVD_VIZMAT;
    std::vector<cplx> t(static_cast<std::size_t>(N));
    const blas_int n = N, one = 1;
    for (int i = 1; i <= NCONV; ++i) {
        for (int k = 1; k <= N; ++k) t[static_cast<std::size_t>(k - 1)] = V_Z(k, i) * w[static_cast<std::size_t>(k - 1)];
        const double s = N > 0 ? dznrm2_(&n, t.data(), &one) : 0.0;
        for (int k = 1; k <= N; ++k) V_Z(k, i) = {V_Z(k, i).real() / s, V_Z(k, i).imag() / s};
    }
    if (viz) saveload::MATRIX_VISUALISATION_FULL_C(field_prefix + "vizmat_svd_q_eigenvectors", V_Z.data(), N, NCONV, N);
    Matrix Q;
    Q.allocate(N, NCONV);
    // The weights go into a separate copy, because OPTIMAL_FIELD later needs the unweighted
    // eigenvectors.
    for (int i = 1; i <= NCONV; ++i)
        for (int k = 1; k <= N; ++k) Q(k, i) = V_Z(k, i) * w[static_cast<std::size_t>(k - 1)];
    // Both triangles from the same sums: (j, i) is the exact conjugate of (i, j).
    Matrix M;
    M.allocate(NCONV, NCONV);
    for (int j = 1; j <= NCONV; ++j)
        for (int i = 1; i <= j; ++i) {
            cplx sum(0.0, 0.0);
            for (int k = 1; k <= N; ++k) sum += std::conj(Q(k, i)) * Q(k, j);
            // A Hermitian matrix has a real diagonal. Clearing any rounding residue also makes the
            // two assignments below agree when i equals j.
            if (i == j) sum.imag(0.0);
            M(i, j) = sum;
            M(j, i) = std::conj(sum);
        }
    if (viz) saveload::MATRIX_VISUALISATION_FULL_C(field_prefix + "vizmat_svd_M", M);
    Gram g;
    g.F = FACTOR_F_FROM_M(NCONV, M);
    g.INVF = INV(NCONV, g.F);
    if (viz) saveload::MATRIX_VISUALISATION_FULL_C(field_prefix + "vizmat_svd_F", g.F);
    return g;
}

// ---- one horizon ----------------------------------------------------------------------

struct Decomposition {
    double s1 = 0.0;
    Matrix U, V;   // columns: left and right singular vectors
};

// Follows the eigenvectors over the time tau and decomposes the resulting matrix B. In the
// eigenvector basis the evolution is diagonal, with factors exp(sigma tau); F and INVF carry it
// over to the energy norm. A LAPACK failure ends the program, so a returned decomposition is
// complete.
Decomposition decompose(int NCONV, const Matrix& F, const Matrix& INVF, const core::Array<cplx, 1>& SIGMAS, double tau,
                        const std::string& horizon_prefix) {
    core::Array<cplx, 1> floq_mults;
    floq_mults.allocate(NCONV);
    // With SIGMAS = log(mu) / SVD_T this is mu to the power tau / SVD_T. For mu = 0.5, SVD_T = 1
    // and tau = 2 the factor is 0.25.
    for (int k = 1; k <= NCONV; ++k) floq_mults(k) = std::exp(SIGMAS(k) * cplx(tau, 0.0));
    Matrix B = MAKE_B_FROM_INVF(NCONV, F, INVF, floq_mults);
    // B has to be written out here, since ZGESVD destroys its input matrix.
    if (parameters::SVD_VIZMAT) saveload::MATRIX_VISUALISATION_FULL_C(horizon_prefix + "vizmat_svd_B", B);
    Decomposition d;
    d.U.allocate(NCONV, NCONV);
    Matrix VT;
    VT.allocate(NCONV, NCONV);
    core::Array<double, 1> S;
    S.allocate(NCONV);
    core::Array<cplx, 1> work;
    // For a square matrix of order n, 3n complex and 5n real entries are the smallest workspaces
    // ZGESVD accepts; lwork below must agree with the first.
    work.allocate(3 * NCONV);
    core::Array<double, 1> rwork;
    rwork.allocate(5 * NCONV);
    blas_int n = NCONV, lwork = 3 * NCONV, info = 0;
    // The two trailing ones are the lengths of the two character arguments, passed by value as
    // many Fortran compilers expect.
    zgesvd_("A", "A", &n, &n, B.data(), &n, S.data(), d.U.data(), &n, VT.data(), &n, work.data(), &lwork,
            rwork.data(), &info, 1, 1);
    if (info < 0) {
        core::out_line("     Error! Parameter " + std::to_string(-info) +
                       " supplied to ZGESVD routine in SVD solver has an illegal value. Tarno terminating.");
        core::fatal_stop();
    }
    if (info > 0) {
        core::out_line("     Error! The ZGESVD routine failed: " + std::to_string(info) +
                       " superdiagonals of the intermediate bidiagonal did not converge.");
        core::fatal_stop();
    }
    d.V.allocate(NCONV, NCONV);
    // ZGESVD returns the conjugate transpose of V, with the right singular vectors in its rows.
    // Undoing that puts vector j into column j, the same layout as U.
    for (int j = 1; j <= NCONV; ++j)
        for (int i = 1; i <= NCONV; ++i) d.V(i, j) = std::conj(VT(j, i));
    if (parameters::SVD_VIZMAT) {
        saveload::MATRIX_VISUALISATION_FULL_C(horizon_prefix + "vizmat_svd_v", d.V);
        saveload::MATRIX_VISUALISATION_FULL_C(horizon_prefix + "vizmat_svd_u", d.U);
    }
    // LAPACK sorts the singular values in descending order, so the first is the largest and
    // belongs to column 1 of U and V.
    d.s1 = NCONV > 0 ? S(1) : 0.0;
    return d;
}

// ---- optimal fields --------------------------------------------------------------------

void level_copy(int K) {
    using namespace floquet;
    // Gives field K the same values on G3, G2 and G1, the state INIT_FLOQ_VECTORS also gives a
    // random field. Level G0 is not touched.
    auto copy = [K](core::Array<double, 2>& g3, core::Array<double, 2>& g2, core::Array<double, 2>& g1) {
        for (long d = 1; d <= g3.extent(1); ++d) g2(d, K) = g3(d, K);
        for (long d = 1; d <= g3.extent(1); ++d) g1(d, K) = g3(d, K);
    };
    const bool wv = parameters::WVEL_ACTIVE, sc = parameters::SCALAR_ACTIVE;
    copy(UP_G3, UP_G2, UP_G1);
    copy(VP_G3, VP_G2, VP_G1);
    copy(WP_IMAG_G3, WP_IMAG_G2, WP_IMAG_G1);
    // The pressure is cleared instead of copied, as at INIT, so nothing from an earlier state of
    // field K reaches the output.
    PP_G.col(K).fill(0.0);
    if (wv) {
        copy(UP_IMAG_G3, UP_IMAG_G2, UP_IMAG_G1);
        copy(VP_IMAG_G3, VP_IMAG_G2, VP_IMAG_G1);
        copy(WP_G3, WP_G2, WP_G1);
        PP_IMAG_G.col(K).fill(0.0);
    }
    if (sc) copy(SP_G3, SP_G2, SP_G1);
    if (sc && wv) copy(SP_IMAG_G3, SP_IMAG_G2, SP_IMAG_G1);
}

// Expects the singular vector field on level G3 of field K. The older levels are filled from it
// before either file is written, so the restart file does not mix it with the previous history.
void write_optimal_field(int K, const std::string& horizon_prefix, bool right) {
    level_copy(K);
    const std::string message = right ? "     Saving right singular vector field (optimal initial condition) "
                                      : "     Saving left singular vector field ";
    // The number is fixed at 1 because only the leading singular vector of a horizon is
    // reconstructed.
    const std::string number = io::INT_TO_STR_LEADING_ZEROS(4, 1);
    if (parameters::SVD_SAVE) {
        const std::string name =
            core::trim(horizon_prefix + io::ADD_STRING_BEFORE_EXTENSION(right ? "save_RSV.dat" : "save_LSV.dat", number));
        core::out_line(DASHES);
        core::out_line(message + "1 to restart file \"" + name + "\"...");
        saveload::SAVE_NEW(name, false, K, false);
    }
    if (parameters::SVD_TECP) {
        const std::string name =
            core::trim(horizon_prefix + io::ADD_STRING_BEFORE_EXTENSION(right ? "tecp_RSV.plt" : "tecp_LSV.plt", number));
        core::out_line(DASHES);
        core::out_line(message + "1 to Tecplot file \"" + name + "\"...");
        tec_out::TEC_BIN(K, name, -1, false, false, "", {true, true, true, false, false, false, false, false});
    }
}

} // namespace

// Computes the real part of V_Z INVF GAMMA and scales it to unit energy norm. GAMMA points to the
// first of NCONV contiguous coefficients and is indexed from zero, unlike the arrays. Q0 must
// already hold at least N entries; when the function returns false it is left unchanged.
bool OPTIMAL_FIELD(int NCONV, int N, const Matrix& V_Z, const Matrix& INVF, const cplx* GAMMA,
                   const std::vector<double>& W, std::vector<double>& Q0) {
    // INVF gamma first: no N x NCONV product is formed.
    std::vector<cplx> a(static_cast<std::size_t>(std::max(NCONV, 0)), cplx(0.0, 0.0));
    for (int l = 1; l <= NCONV; ++l) {
        cplx sum(0.0, 0.0);
        for (int j = 1; j <= NCONV; ++j) sum += INVF(l, j) * GAMMA[j - 1];
        a[static_cast<std::size_t>(l - 1)] = sum;
    }
    std::vector<double> t(static_cast<std::size_t>(std::max(N, 0)));
    std::vector<double> q(t.size());
    for (int i = 1; i <= N; ++i) {
        cplx sum(0.0, 0.0);
        for (int l = 1; l <= NCONV; ++l) sum += V_Z(i, l) * a[static_cast<std::size_t>(l - 1)];
        // The real part is kept, so the norm has to be taken afterwards. The weighted copy t
        // serves only that norm; the unweighted q becomes the result.
        q[static_cast<std::size_t>(i - 1)] = sum.real();
        t[static_cast<std::size_t>(i - 1)] = W[static_cast<std::size_t>(i - 1)] * sum.real();
    }
    const blas_int n = N, one = 1;
    const double s = N > 0 ? dnrm2_(&n, t.data(), &one) : 0.0;
    // The negated comparison rejects NaN as well as zero, and the second test rejects infinity, so
    // the division below always has a usable divisor.
    if (!(s > 0.0) || !std::isfinite(s)) return false;
    for (std::size_t i = 0; i < q.size(); ++i) Q0[i] = q[i] / s;
    return true;
}

// Returns the square root of the mass at each position of the Arnoldi vector: an inverse mass of 4
// gives a mass of 0.25 and a weight of 0.5. Positions of parts outside the norm keep weight 0.
// They add nothing to any norm or inner product, yet are still reconstructed and scaled with the
// rest.
std::vector<double> ENERGY_WEIGHTS(int N) {
    std::vector<double> w(static_cast<std::size_t>(std::max(N, 0)), 0.0);
    for (const Part& p : parts()) {
        if (!p.in_norm) continue;
        const long count = std::min(p.positions->size(), p.nodes->size());
        for (long j = 1; j <= count; ++j) {
            const int pos = (*p.positions)(j), node = (*p.nodes)(j);
            // Entries pointing outside the vector or the mass array are skipped and leave their
            // weight unchanged.
            if (pos < 1 || pos > N || node < 1 || node > p.inverse_mass->size()) continue;
            w[static_cast<std::size_t>(pos - 1)] = 1.0 / (*p.inverse_mass)(node);
        }
    }
    for (double& x : w) x = std::sqrt(x);
    return w;
}

// Horizon I, counted from 1 to SVD_NUM_TAU, spaced evenly in time or in its logarithm. Between 1
// and 100 with three samples, the second lies at 1 + 99 / 2 = 50.5 on the linear scale and at 10
// on the logarithmic one. The latter needs positive end points.
double HORIZON(int I) {
    const int n = parameters::SVD_NUM_TAU;
    const double t0 = parameters::SVD_TAU_START, t1 = parameters::SVD_TAU_END;
    // A single horizon would otherwise divide by zero; with I = 1 the step is 0 and the result is
    // the start time.
    const double d = n > 1 ? static_cast<double>(n - 1) : 1.0;
    const double step = static_cast<double>(I - 1);
    if (parameters::SVD_TAU_LINEAR) return t0 + (step * (t1 - t0)) / d;
    return std::exp(std::log(t0) + (step * (std::log(t1) - std::log(t0))) / d);
}

int PAIR_SCAN(int NUM_RITZ, int N, Matrix& V_Z, core::Array<cplx, 1>& D_Z) {
    int pairs = 0;
    std::vector<cplx> v(static_cast<std::size_t>(std::max(N, 0)));
    for (int I = 1; I <= NUM_RITZ; ++I) {
        const cplx mu = D_Z(I);
        bool pair = false;
        // The last value has no successor to compare with, so half of a pair cut off at the end is
        // treated as unpaired and reported below.
        if (I < NUM_RITZ) {
            const cplx next = D_Z(I + 1);
            // Two real values of equal modulus (0.5 and -0.5) are no pair.
            pair = mu.imag() != 0.0 && std::fabs(std::abs(mu) - std::abs(next)) < PAIR_TOL &&
                   std::fabs(mu.imag() + next.imag()) < PAIR_TOL;
        }
        if (pair) {
            ++pairs;
            for (int j = 1; j <= N; ++j) v[static_cast<std::size_t>(j - 1)] = {V_Z(j, I).real(), V_Z(j, I + 1).real()};
            for (int j = 1; j <= N; ++j) {
                V_Z(j, I) = v[static_cast<std::size_t>(j - 1)];
                V_Z(j, I + 1) = std::conj(v[static_cast<std::size_t>(j - 1)]);
            }
            // The partner is made the exact conjugate, removing differences within the tolerance,
            // so the eigenvalues match the conjugate columns.
            D_Z(I + 1) = std::conj(mu);
            // Together with the loop's own increment this steps over the partner, which must not
            // be examined as the start of another pair.
            ++I;
            continue;
        }
        // An unpaired vector keeps only its real part. Its eigenvalue is not altered, even when
        // the warning below reports an imaginary part.
        for (int j = 1; j <= N; ++j) V_Z(j, I) = {V_Z(j, I).real(), 0.0};
        if (std::fabs(mu.imag()) > 0.0) {
            core::out_line("     Warning: Eigenvalue " + std::to_string(I) + " has non-zero imaginary component " +
                           io::GENERAL_REAL(mu.imag(), 22, 14) + " but no conjugate pair...?");
            if (I < NUM_RITZ)
                core::out_line("              The next eigenvalue is (" + io::GENERAL_REAL(D_Z(I + 1).real(), 22, 14) +
                               ", " + io::GENERAL_REAL(D_Z(I + 1).imag(), 22, 14) + ")");
        }
    }
    core::out_line(DASHES);
    core::out_line("     Number of conjugate pairs found: " + std::to_string(pairs));
    return pairs;
}

// Runs the whole analysis for field K, changing V_Z and D_Z on the way. The pair scan must come
// first, since the growth rates and the Gram matrix need the complex pairs. If fields are
// requested, the perturbation arrays of field K are used as scratch space and its former state is
// not restored.
void COMPUTE_SVD(int K, int NUM_RITZ, int N, const std::string& FIELD_PREFIX, Matrix& V_Z, core::Array<cplx, 1>& D_Z) {
    const std::string field_prefix = core::trim(FIELD_PREFIX);
    const std::vector<double> w = ENERGY_WEIGHTS(N);
    PAIR_SCAN(NUM_RITZ, N, V_Z, D_Z);
    const int NCONV = std::max(NUM_RITZ, 0);

    core::Array<cplx, 1> SIGMAS;
    SIGMAS.allocate(NCONV);
    // The complex logarithm is the principal one, so the imaginary part lies within pi / SVD_T of
    // zero. For mu = -0.5 and SVD_T = 1 the rate is about -0.693 + 3.142i.
    for (int k = 1; k <= NCONV; ++k) SIGMAS(k) = std::log(D_Z(k)) / parameters::SVD_T;
    write_eigenvalue_file(field_prefix + "eigenvalues.dat", NCONV, D_Z, SIGMAS);

    const std::string gain_name = field_prefix + "sqr_singular_values.dat";
    int unit = 0;
    io::FIND_IO(unit);
    bool gain_ok = core::unit_open_write(unit, gain_name);
    if (!gain_ok) {
        core::out_line("     Error! Error opening file " + gain_name + ". Gains not written.");
        // Unit 0 marks the missing file for the rest of the routine; the gains still reach the
        // console and the fields are still written.
        unit = 0;
    } else {
        gain_ok = core::unit_write_line(unit, "                        t       sqr_singular_value");
    }

    // The Gram stage does not depend on the horizon, so one factorization serves the whole loop.
    const Gram g = gram_stage(NCONV, N, field_prefix, V_Z, w);

    const bool fields = parameters::SVD_SAVE || parameters::SVD_TECP;
    std::vector<double> Q0(fields ? static_cast<std::size_t>(std::max(N, 0)) : 0);
    const int num_tau = parameters::SVD_NUM_TAU;
    for (int t_sample = 1; t_sample <= num_tau; ++t_sample) {
        const std::string horizon_prefix = field_prefix + "time" + io::INT_TO_STR_LEADING_ZEROS(3, t_sample) + "_";
        const double tau = HORIZON(t_sample);
        const Decomposition d = decompose(NCONV, g.F, g.INVF, SIGMAS, tau, horizon_prefix);
        // The singular value is an amplification in the energy norm; its square is the gain in
        // energy.
        const double gain = d.s1 * d.s1;
        core::out_line(DASHES);
        core::out_line("     Writing square of principal singular value, G(" + neat(tau, 6) + ") = " + neat(gain, 8) +
                       " to text file \"" + gain_name + "\"...");
        if (unit != 0) gain_ok = core::unit_write_line(unit, g25(tau) + g25(gain)) && gain_ok;
        if (!fields) continue;
        // Both vectors pass through the same Q0 and the same field K, so the right one must be
        // written before the left one replaces it.
        for (const bool right : {true, false}) {
            // The matrices store their columns contiguously, so data() addresses column 1, the
            // vector of the largest singular value.
            if (OPTIMAL_FIELD(NCONV, N, V_Z, g.INVF, (right ? d.V : d.U).data(), w, Q0)) {
                ARNOLDI_TO_FIELD(Q0.data(), K);
                write_optimal_field(K, horizon_prefix, right);
            } else {
                core::out_line("     Warning: Singular vector 1 has zero or undefined norm - no field written.");
            }
        }
    }
    // The test of unit avoids a second message after a failed open, which leaves gain_ok false as
    // well.
    if (unit != 0 && (!core::unit_close(unit) || !gain_ok))
        core::out_line("     Error! Error writing file " + gain_name + ".");
}

} // namespace arnoldi_stab
