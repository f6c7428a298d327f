// The operator setup of INIT on cases started up from files: its console
// sequence, the condensation stages against dense algebra, condensed solves
// of the built operator sets against uncondensed systems and manufactured
// solutions, field ranges run in parallel, repeated set-ups and the stop on
// a singular interior block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "condense_support.hpp"
#include "core/constants.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/glbl_bndry_matrix_assembly.hpp"
#include "operators/spatial_derivs.hpp"
#include "operators/static_condensation.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/sparse_direct.hpp"
#include "setup_support.hpp"
#include "core/console.hpp"

using namespace setup_test;
namespace el = element;

namespace {

// These tests read every progress line of a stage; through a pipe the
// console would write at most one a second.
const bool every_progress_line = (core::set_progress_interval(0.0), true);

constexpr double PI = core::PI;
using Blocks = core::Array<double, 4>;
// Members of several kinds (inverses and products) looked at alike: their
// shape and their entries.
struct Member {
    const Blocks* blocks = nullptr;
    const el::InteriorInverses* inverses = nullptr;
    Member(const Blocks* a) : blocks(a) {}                // NOLINT(google-explicit-constructor)
    Member(const el::InteriorInverses* a) : inverses(a) {} // NOLINT(google-explicit-constructor)
    const Member* operator->() const { return this; }
    bool is_allocated() const { return blocks != nullptr ? blocks->is_allocated() : inverses->is_allocated(); }
    long extent(int d) const { return blocks != nullptr ? blocks->extent(d) : inverses->extent(d); }
    long lbound(int d) const { return blocks != nullptr ? blocks->lbound(d) : inverses->lbound(d); }
    long ubound(int d) const { return blocks != nullptr ? blocks->ubound(d) : inverses->ubound(d); }
    long size() const { return blocks != nullptr ? blocks->size() : inverses->size(); }
    const double* data() const { return blocks != nullptr ? blocks->data() : inverses->data(); }
};
using Members = std::initializer_list<Member>;

// A square with walls all round (velocity Dirichlet) and the pressure given
// on the right side.
const std::string WALLS_AND_OUTLET =
    "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 4 vel 1 0.0 0.0\nbtag 2 p 1 0.0\n";

std::string gvar_n(int n) { return "gvar_n " + std::to_string(n) + "\n"; }

// A moderate Helmholtz constant: order 1, RKV = lambda, DT = 1.
void helmholtz_constant(double lambda) {
    parameters::ORDER_VELOCITY = 1;
    parameters::ORDER_PRESSURE = 0;
    parameters::RKV = lambda;
    parameters::DT = 1.0;
}

class OperatorSetup : public testing::Test {
protected:
    void SetUp() override {
        saved_threads_ = parameters::NUM_THREADS;
    }
    void TearDown() override {
        parameters::NUM_THREADS = saved_threads_;
        reset_run();
    }
    int saved_threads_ = 1;
};

std::string progress(double p) {
    char line[64];
    std::snprintf(line, sizeof line, "+        %6.2f%% complete     ", p);
    return line;
}

// Raw element blocks of one operator, copied before the condensation.
struct RawBlocks {
    std::vector<double> B, I, C, CT;  // field k only
};
std::vector<double> copy_slice(const core::Array<double, 4>& a, int k) {
    const auto s = el::field_slice(a, k);
    return {s.begin(), s.end()};
}
std::vector<double> copy_slice(const el::InteriorInverses& a, int k) {
    const auto s = el::field_slice(a, k).STORED;
    return {s.begin(), s.end()};
}
std::vector<double> copy_slice(const Member& a, int k) {
    return a.blocks != nullptr ? copy_slice(*a.blocks, k) : copy_slice(*a.inverses, k);
}

// The stages of MAKE_INV_MATRICES up to MAKE_LE, output swallowed.
void build_element_blocks() {
    cx::captured_lines([] {
        el::MAKE_WE();
        el::assemble_inverse_mass();
        spatial_derivs::MAKE_SPATIAL_DERIVS();
        el::MAKE_LE();
    });
}

// The stages after MAKE_LE, output swallowed.
void condense_and_factorise() {
    cx::captured_lines([] {
        if (mesh::HAS_INNER_NODES) {
            el::invert_interior_blocks();
            el::form_condensation_products();
            el::form_schur_complements();
            el::form_recovery_products();
        }
        el::make_global_matrix_store();
        el::assemble_and_factorise_fields();
        el::release_boundary_blocks();
        if (mesh::NI == 0) el::provide_empty_products();
    });
}

// The dense uncondensed matrix over var's numbering from raw blocks of field k.
std::vector<double> assemble_raw(char var, const RawBlocks& r) {
    const int nb = mesh::NB, ni = mesh::NI, np = mesh::NPEREL;
    const int n = operator_set(var, 0).NUMBER;
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    auto entry = [&](int i, int j, int e) {
        const long E = e - 1;
        if (i <= nb && j <= nb) return r.B[static_cast<size_t>((i - 1) + (j - 1) * nb + E * nb * nb)];
        if (i <= nb) return r.C[static_cast<size_t>((i - 1) + (j - nb - 1) * nb + E * nb * ni)];
        if (j <= nb) return r.CT[static_cast<size_t>((i - nb - 1) + (j - 1) * ni + E * nb * ni)];
        return r.I[static_cast<size_t>((i - nb - 1) + (j - nb - 1) * ni + E * ni * ni)];
    };
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= np; ++j)
            for (int i = 1; i <= np; ++i)
                A[static_cast<size_t>((dof(var, i, e) - 1) + static_cast<long>(dof(var, j, e) - 1) * n)] +=
                    entry(i, j, e);
    return A;
}

// Solves the dense system with the Dirichlet values of soln kept.
std::vector<double> dense_with_dirichlet(const std::vector<double>& A, int n, int nmh, int nmd,
                                         const std::vector<double>& rhs, const std::vector<double>& soln) {
    std::vector<int> freeset;
    for (int g = 1; g <= n; ++g)
        if (g <= nmh || g > nmh + nmd) freeset.push_back(g);
    const int nf = static_cast<int>(freeset.size());
    std::vector<double> Aff(static_cast<size_t>(nf) * nf), b(static_cast<size_t>(nf));
    for (int a = 0; a < nf; ++a) {
        const int ga = freeset[static_cast<size_t>(a)];
        double s = rhs[static_cast<size_t>(ga - 1)];
        for (int d = nmh + 1; d <= nmh + nmd; ++d)
            s -= A[static_cast<size_t>((ga - 1) + static_cast<long>(d - 1) * n)] * soln[static_cast<size_t>(d - 1)];
        b[static_cast<size_t>(a)] = s;
        for (int c = 0; c < nf; ++c)
            Aff[static_cast<size_t>(a + static_cast<long>(c) * nf)] =
                A[static_cast<size_t>((ga - 1) + static_cast<long>(freeset[static_cast<size_t>(c)] - 1) * n)];
    }
    const auto x = cx::dense_solve(Aff, nf, b);
    std::vector<double> out = soln;
    for (int a = 0; a < nf; ++a) out[static_cast<size_t>(freeset[static_cast<size_t>(a)] - 1)] = x[static_cast<size_t>(a)];
    return out;
}

std::vector<double> wavy(int n, double phase) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::sin(phase + 0.37 * i) + 0.1 * (i % 7);
    return v;
}

// Stored entries of a CSR matrix, exactly.
std::vector<std::tuple<int, int, double>> entries(const mat_ops::CSR_MATRIX& m) {
    std::vector<std::tuple<int, int, double>> out;
    const int rows = static_cast<int>(m.ROWINDEX.size()) - 1;
    for (int r = 1; r <= rows; ++r)
        for (int k = m.ROWINDEX(r); k < m.ROWINDEX(r + 1); ++k) out.emplace_back(r, m.COL(k), m.VAL(k));
    return out;
}

void set_pert(std::vector<double> modes) {
    parameters::PERT_ACTIVE = true;
    parameters::NPERT = static_cast<int>(modes.size());
    parameters::FLOQ_MODES.deallocate();
    parameters::FLOQ_MODES.allocate(parameters::NPERT);
    for (int k = 1; k <= parameters::NPERT; ++k) parameters::FLOQ_MODES(k) = modes[static_cast<size_t>(k - 1)];
}

void set_fourier(int nplanes, double span) {
    parameters::FOURIER_ACTIVE = true;
    parameters::NPLANES = nplanes;
    parameters::SEF_SPAN = span;
}

} // namespace

// The whole console sequence of a plain 2 x 2 case at N = 5.
TEST_F(OperatorSetup, ConsoleSequenceOfOneField) {
    start_up(square_mesh(2), gvar_n(5) + WALLS_AND_OUTLET);
    parameters::NUM_THREADS = 4;
    const Lines lines = run_setup();
    const std::string fill_p = "         Pressure Laplace matrix has ";
    const std::string fill_vel = "         Viscous diffusion Helmholtz matrix has ";
    const std::string spd = "         PARDISO - Symmetric positive-definite factorisation.";
    const std::string factors = "         LU factors have ";
    // (text, whole line or prefix)
    const std::vector<std::pair<std::string, bool>> expected = {
        {"     Elemental mass matrices built.", true},
        {"     Global inverse mass matrices assembled & inverted.", true},
        {"     Assembling spatial derivative matrices...", true},
        {"       Testing speed of available spatial derivative evaluation methods...", true},
        {"       Evaluation using ", false},
        {"         Faster than ", false},
        {"         Faster than ", false},
        {"     Building global Laplacian and Helmholtzian matrices for inversion...", true},
        {"       Constructing elemental Laplacians...", true},
        {"", true},
        {progress(25.0), true},
        {progress(50.0), true},
        {progress(75.0), true},
        {progress(100.0), true},
        {"       Static condensation matrices built.", true},
        {"       Inverting elemental interior-interior matrices...", true},
        {"       Evaluating inverse-inner/boundary products for static condensation...", true},
        {"       Evaluating elemental boundary Schur complements...", true},
        {"     Building and factorising global Schur complement matrices...", true},
        {"       Field 0 matrices assembled on thread 0.", true},
        {fill_p, false}, {spd, true}, {factors, false},
        {fill_vel, false}, {spd, true}, {factors, false},
        {fill_vel, false}, {spd, true}, {factors, false},
        {"       Interior solves: 0 elements in tensor form, 4 on stored blocks.", true},
        {"     Matrix factorisation phase complete.", true},
    };
    ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i) {
        if (expected[i].second) EXPECT_EQ(lines[i], expected[i].first) << i;
        else EXPECT_EQ(lines[i].rfind(expected[i].first, 0), 0u) << i << ": " << lines[i];
    }
    // The fill lines report the matrices as built.
    namespace ga = glbl_bndry_matrix_assembly;
    EXPECT_EQ(lines[20], ga::fill_report(fill_p, el::LHH_FIELDS_P(0), false));
    EXPECT_EQ(lines[23], ga::fill_report(fill_vel, el::HHH_FIELDS_U(0), false));
    EXPECT_EQ(lines[26], ga::fill_report(fill_vel, el::HHH_FIELDS_V(0), false));
    // Without interior nodes nothing is condensed and every inverse and
    // product member exists with zero interior extent.
    start_up(square_mesh(2), gvar_n(2) + WALLS_AND_OUTLET);
    const Lines two = run_setup();
    for (const auto& line : two) EXPECT_EQ(line.find("Evaluating"), std::string::npos) << line;
    const auto at = std::find(two.begin(), two.end(), "       Inverting elemental interior-interior matrices...");
    ASSERT_NE(at, two.end());
    EXPECT_EQ(*(at + 1), "     Building and factorising global Schur complement matrices...");
    struct Shape {
        Member a;
        long rows, cols;
    };
    const long nb = mesh::NB;
    // v's blocks equal u's here: v keeps none of its own and reads u's.
    EXPECT_TRUE(el::V_SHARES_U_BLOCKS);
    for (const Member& a : Members{&el::INVHE_I_FIELDS_V, &el::LC_INVHI_FIELDS_V, &el::INVHI_LCT_FIELDS_V})
        EXPECT_FALSE(a->is_allocated());
    const el::VelocityBlocks v = el::velocity_blocks(2);
    EXPECT_EQ(&v.INVHI_LCT, &el::INVHI_LCT_FIELDS_U);
    for (const Shape& s : {Shape{&el::INVLE_I_FIELDS_P, 0, 0}, Shape{&el::LC_INVLI_FIELDS_P, nb, 0},
                           Shape{&el::INVLI_LCT_FIELDS_P, 0, nb}, Shape{&el::INVHE_I_FIELDS_U, 0, 0},
                           Shape{&v.LC_INVHI, nb, 0}, Shape{&v.INVHI_LCT, 0, nb}}) {
        ASSERT_TRUE(s.a->is_allocated());
        EXPECT_EQ(s.a->extent(1), s.rows);
        EXPECT_EQ(s.a->extent(2), s.cols);
        EXPECT_EQ(s.a->extent(3), mesh::NELEM);
        EXPECT_EQ(s.a->lbound(4), 0);
        EXPECT_EQ(s.a->extent(4), 1);
    }
    EXPECT_FALSE(el::LC_INVHI_FIELDS_W.is_allocated());
}

// The stages against dense algebra on the curved disc: each inverse times
// its interior block is the identity, the products and the Schur complements
// equal their dense forms, also when the kept arrays held NaN before.
TEST_F(OperatorSetup, CondensationStagesMatchDenseAlgebra) {
    start_up(disc_mesh(), gvar_n(5) + "btag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\ngvar_curve 1\ngvar_curve 2\n");
    parameters::WVEL_ACTIVE = true;
    for (int pass = 0; pass < 2; ++pass) {
        build_element_blocks();
        if (pass == 1) {
            // The kept product arrays hold NaN when the stages run again.
            for (auto* a : {&el::LC_INVLI_FIELDS_P, &el::LC_INVHI_FIELDS_U, &el::LC_INVHI_FIELDS_W,
                            &el::INVLI_LCT_FIELDS_P, &el::INVHI_LCT_FIELDS_V, &el::INVHI_LCT_FIELDS_W})
                a->fill(std::nan(""));
        }
        const int nb = mesh::NB, ni = mesh::NI, ne = mesh::NELEM;
        const auto C = copy_slice(el::LE_C_FIELDS, 0), CT = copy_slice(el::LE_CT_FIELDS, 0);
        struct Op {
            const core::Array<double, 4>* I;
            const core::Array<double, 4>* B;
            const el::InteriorInverses* inv;
            const core::Array<double, 4>* lc;
            const core::Array<double, 4>* lct;
        };
        const std::vector<Op> ops = {
            {&el::LE_I_FIELDS_P, &el::LE_B_FIELDS_P, &el::INVLE_I_FIELDS_P, &el::LC_INVLI_FIELDS_P, &el::INVLI_LCT_FIELDS_P},
            {&el::HE_I_FIELDS_U, &el::HE_B_FIELDS_U, &el::INVHE_I_FIELDS_U, &el::LC_INVHI_FIELDS_U, &el::INVHI_LCT_FIELDS_U},
            {&el::HE_I_FIELDS_V, &el::HE_B_FIELDS_V, &el::INVHE_I_FIELDS_V, &el::LC_INVHI_FIELDS_V, &el::INVHI_LCT_FIELDS_V},
            {&el::HE_I_FIELDS_W, &el::HE_B_FIELDS_W, &el::INVHE_I_FIELDS_W, &el::LC_INVHI_FIELDS_W, &el::INVHI_LCT_FIELDS_W},
        };
        std::vector<std::vector<double>> I0, B0;
        for (const auto& op : ops) {
            I0.push_back(copy_slice(*op.I, 0));
            B0.push_back(copy_slice(*op.B, 0));
        }
        const double* interior_storage = el::LE_I_FIELDS_P.data();
        Lines lines = cx::captured_lines([] {
            el::invert_interior_blocks();
            el::form_condensation_products();
            el::form_schur_complements();
        });
        EXPECT_EQ(lines, (Lines{"       Evaluating inverse-inner/boundary products for static condensation...",
                                "       Evaluating elemental boundary Schur complements..."}));
        EXPECT_FALSE(el::LE_I_FIELDS_P.is_allocated());
        EXPECT_EQ(el::INVLE_I_FIELDS_P.data(), interior_storage);  // the storage moved, no copy
        EXPECT_FALSE(el::LE_C_FIELDS.is_allocated());
        std::vector<std::vector<double>> schur;
        for (const auto& op : ops) schur.push_back(copy_slice(*op.B, 0));
        lines = cx::captured_lines(el::form_recovery_products);
        EXPECT_TRUE(lines.empty());
        EXPECT_FALSE(el::LE_CT_FIELDS.is_allocated());

        for (size_t o = 0; o < ops.size(); ++o) {
            SCOPED_TRACE(o);
            const auto inv = copy_slice(*ops[o].inv, 0), lc = copy_slice(*ops[o].lc, 0),
                       lct = copy_slice(*ops[o].lct, 0);
            for (int e = 0; e < ne; ++e) {
                const double* Ie = I0[o].data() + static_cast<size_t>(e) * ni * ni;
                const double* Xe = inv.data() + static_cast<size_t>(e) * ni * ni;
                const double* Ce = C.data() + static_cast<size_t>(e) * nb * ni;
                const double* CTe = CT.data() + static_cast<size_t>(e) * nb * ni;
                double worst = 0.0, scale = 0.0;
                for (int j = 0; j < ni; ++j)
                    for (int i = 0; i < ni; ++i) {
                        double s = 0.0;
                        for (int k = 0; k < ni; ++k) s += Xe[i + k * ni] * Ie[k + j * ni];
                        worst = std::max(worst, std::fabs(s - (i == j ? 1.0 : 0.0)));
                    }
                EXPECT_LT(worst, 1e-12) << "element " << e + 1;
                // Kbi inv(Kii) and inv(Kii) Kib by plain sums.
                worst = 0.0;
                for (int j = 0; j < ni; ++j)
                    for (int i = 0; i < nb; ++i) {
                        double s = 0.0;
                        for (int k = 0; k < ni; ++k) s += Ce[i + k * nb] * Xe[k + j * ni];
                        worst = std::max(worst, std::fabs(s - lc[static_cast<size_t>(e) * nb * ni + i + j * nb]));
                        scale = std::max(scale, std::fabs(s));
                    }
                EXPECT_LT(worst, 1e-13 * scale);
                // Kii (inv(Kii) Kib) gives Kib back.
                worst = 0.0;
                scale = 0.0;
                for (int j = 0; j < nb; ++j)
                    for (int i = 0; i < ni; ++i) {
                        double s = 0.0;
                        for (int k = 0; k < ni; ++k) s += Ie[i + k * ni] * lct[static_cast<size_t>(e) * nb * ni + k + j * ni];
                        worst = std::max(worst, std::fabs(s - CTe[i + j * ni]));
                        scale = std::max(scale, std::fabs(CTe[i + j * ni]));
                    }
                EXPECT_LT(worst, 1e-12 * scale);
                // Schur complement Kbb - Kbi Kii^-1 Kib with Kii^-1 Kib by a dense solve.
                std::vector<double> X(CTe, CTe + static_cast<size_t>(ni) * nb);
                X = cx::dense_solve(std::vector<double>(Ie, Ie + static_cast<size_t>(ni) * ni), ni, X);
                worst = 0.0;
                scale = 0.0;
                for (int j = 0; j < nb; ++j)
                    for (int i = 0; i < nb; ++i) {
                        double s = B0[o][static_cast<size_t>(e) * nb * nb + i + j * nb];
                        for (int k = 0; k < ni; ++k) s -= Ce[i + k * nb] * X[static_cast<size_t>(k + j * ni)];
                        worst = std::max(worst, std::fabs(s - schur[o][static_cast<size_t>(e) * nb * nb + i + j * nb]));
                        scale = std::max(scale, std::fabs(s));
                    }
                EXPECT_LT(worst, 1e-12 * scale);
            }
        }
        cx::captured_lines([] {
            el::make_global_matrix_store();
            el::assemble_and_factorise_fields();
            el::release_boundary_blocks();
        });
        EXPECT_FALSE(el::LE_B_FIELDS_P.is_allocated());
        EXPECT_FALSE(el::HE_B_FIELDS_W.is_allocated());
    }
}

// On the curved disc with mixed conditions, the condensed solves of the
// built operator sets equal a dense LU solve of the uncondensed system
// assembled from the element blocks: at N = 6, and at N = 9 and 10, where
// the elements have 49 and 64 interior nodes and the set-up keeps no
// Kbi inv(Kii).
class CondensedSolvesByOrder : public OperatorSetup, public ::testing::WithParamInterface<int> {};

TEST_P(CondensedSolvesByOrder, EqualTheUncondensedSystem) {
    const int n = GetParam();
    start_up(disc_mesh(), gvar_n(n) +
                              "btag 1 vel 1 0.0 0.0\nbtag 2 vel 2 0.0 0.0\nbtag 2 p 1 0.0\nbtag 1 p 2 0.0\n"
                              "gvar_curve 1\ngvar_curve 2\n");
    helmholtz_constant(2.0);
    parameters::NUM_THREADS = 2;
    build_element_blocks();
    ASSERT_GT(mesh::NMD_U, 0);
    ASSERT_GT(mesh::NMH_U, mesh::NMD_U);
    ASSERT_GT(mesh::NMD_P, 0);
    RawBlocks p{copy_slice(el::LE_B_FIELDS_P, 0), copy_slice(el::LE_I_FIELDS_P, 0), copy_slice(el::LE_C_FIELDS, 0),
                copy_slice(el::LE_CT_FIELDS, 0)};
    RawBlocks u{copy_slice(el::HE_B_FIELDS_U, 0), copy_slice(el::HE_I_FIELDS_U, 0), p.C, p.CT};
    condense_and_factorise();
    // Kbi inv(Kii) is kept exactly where the solves read it: always below
    // 49 interior nodes, never from 64 on.
    const bool kept = static_condensation::reads_lc_invli(mesh::NI, mesh::NELEM);
    if (mesh::NI < 49) { EXPECT_TRUE(kept); }
    if (mesh::NI >= 64) { EXPECT_FALSE(kept); }
    for (const auto* a : {&el::LC_INVLI_FIELDS_P, &el::LC_INVHI_FIELDS_U, &el::LC_INVHI_FIELDS_V}) {
        ASSERT_TRUE(a->is_allocated());
        EXPECT_EQ(a->extent(2), kept ? mesh::NI : 0);
    }
    for (char var : {'p', 'u'}) {
        SCOPED_TRACE(var);
        const OperatorSet s = operator_set(var, 0);
        const auto A = assemble_raw(var, var == 'p' ? p : u);
        const auto rhs = wavy(s.NUMBER, 0.4);
        std::vector<double> soln(static_cast<size_t>(s.NUMBER), 1e30);
        const auto d = wavy(s.NMD, 1.3);
        for (int j = 1; j <= s.NMD; ++j) soln[static_cast<size_t>(s.NMH + j - 1)] = d[static_cast<size_t>(j - 1)];
        const auto want = dense_with_dirichlet(A, s.NUMBER, s.NMH, s.NMD, rhs, soln);
        for (bool parallel : {true, false}) {
            parameters::PARALLEL_ELEMENT_LOOPS = parallel;
            auto got = soln;
            solve_real(var, 0, rhs, got);
            EXPECT_LT(cx::max_abs_diff(got, want) / cx::max_abs(want), 1e-10);
        }
        // The complex solve of (rhs, 2 rhs) with Dirichlet values (d, -d).
        std::vector<core::cplx> crhs(rhs.size()), csoln(rhs.size());
        for (size_t i = 0; i < rhs.size(); ++i) {
            crhs[i] = {rhs[i], 2.0 * rhs[i]};
            csoln[i] = {soln[i], -soln[i]};
        }
        solve_complex(var, 0, crhs, csoln);
        auto soln_im = soln;
        for (auto& v : soln_im) v = -v;
        auto rhs_im = rhs;
        for (auto& v : rhs_im) v *= 2.0;
        const auto want_im = dense_with_dirichlet(A, s.NUMBER, s.NMH, s.NMD, rhs_im, soln_im);
        double worst = 0.0;
        for (size_t i = 0; i < rhs.size(); ++i)
            worst = std::max({worst, std::fabs(csoln[i].real() - want[i]), std::fabs(csoln[i].imag() - want_im[i])});
        EXPECT_LT(worst / cx::max_abs(want_im), 1e-10);
    }
}
INSTANTIATE_TEST_SUITE_P(OperatorSetup, CondensedSolvesByOrder, ::testing::Values(6, 9, 10),
                         [](const ::testing::TestParamInfo<int>& i) { return "N" + std::to_string(i.param); });

// Manufactured solutions through the whole set-up on [0,1]^2 (2 x 2 mesh):
// the maximum nodal error falls at least tenfold for N = 5 -> 7 -> 9.
TEST_F(OperatorSetup, ManufacturedSolutionsConverge) {
    auto sin_sin = [](double x, double y) { return std::sin(PI * x) * std::sin(PI * y); };
    auto cos_cos = [](double x, double y) { return std::cos(PI * x) * std::cos(PI * y); };
    struct Case {
        const char* name;
        std::string cfg;
        bool pert;           // one perturbation field of wavenumber 1
        char var;
        int field;
        bool remove_mean;
        std::function<double(double, double)> exact, forcing;
    };
    const double lambda = 3.0;
    const std::vector<Case> cases = {
        {"u: -Lap u + lambda u = f, Dirichlet 0", WALLS_AND_OUTLET, false, 'u', 0, false, sin_sin,
         [=](double x, double y) { return (2.0 * PI * PI + lambda) * sin_sin(x, y); }},
        {"pure-Neumann pressure, bordered", "btag 1 vel 1 0.0 0.0\n", false, 'p', 0, true, cos_cos,
         [=](double x, double y) { return 2.0 * PI * PI * cos_cos(x, y); }},
        {"pressure of wavenumber 1 without Dirichlet pressure", "btag 1 vel 1 0.0 0.0\n", true, 'p', 1, false,
         cos_cos, [=](double x, double y) { return (2.0 * PI * PI + 1.0) * cos_cos(x, y); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> errors;
        for (int n : {5, 7, 9}) {
            start_up(square_mesh(2), gvar_n(n) + c.cfg);
            helmholtz_constant(lambda);
            if (c.pert) set_pert({1.0});
            parameters::NUM_THREADS = 2;
            run_setup();
            const OperatorSet s = operator_set(c.var, c.field);
            if (c.var == 'p') {
                EXPECT_EQ(s.NMD, 0);
                // Bordered only at wavenumber 0.
                EXPECT_EQ(s.handle->N, c.pert ? s.NMH : s.NMH + 1);
                EXPECT_EQ(s.handle->MTYPE, c.pert ? 2 : 1);
            }
            const auto rhs = mass_load(c.var, c.forcing);
            auto exact = nodal(c.var, c.exact);
            std::vector<double> soln(exact.size(), 0.0);
            solve_real(c.var, c.field, rhs, soln);
            if (c.remove_mean) {
                auto mean = [&](const std::vector<double>& v) {
                    double num = 0.0, den = 0.0;
                    for (int e = 1; e <= mesh::NELEM; ++e)
                        for (int j = 1; j <= mesh::NPEREL; ++j) {
                            const double w = el::WE(static_cast<long>(e - 1) * mesh::NPEREL + j);
                            num += w * v[static_cast<size_t>(dof(c.var, j, e) - 1)];
                            den += w;
                        }
                    return num / den;
                };
                const double ms = mean(soln), me = mean(exact);
                for (auto& v : soln) v -= ms;
                for (auto& v : exact) v -= me;
            }
            errors.push_back(cx::max_abs_diff(soln, exact));
        }
        EXPECT_LT(errors[0], 1e-2);
        EXPECT_LT(errors[1], errors[0] / 10.0) << errors[0] << " " << errors[1];
        EXPECT_LT(errors[2], errors[1] / 10.0) << errors[1] << " " << errors[2];
    }
}

// Several fields are assembled and factorised in parallel with results
// identical to a one-thread run, and every console line comes out whole.
TEST_F(OperatorSetup, FieldRangesInParallelMatchOneThread) {
    struct Case {
        const char* name;
        std::function<void()> settings;
        int first, last;
    };
    const std::vector<Case> cases = {
        {"PERT with 3 wavenumbers", [] { set_pert({0.5, 1.0, 2.0}); }, 0, 3},
        {"FOURIER with NPLANES 8", [] { set_fourier(8, 4.0); }, 1, 5},
    };
    const std::vector<std::regex> line_forms = {
        std::regex("       Field [0-9]+ matrices assembled on thread [0-9]+\\."),
        std::regex("         (Pressure Laplace|Viscous diffusion Helmholtz) matrix has [0-9]+ non-zeroes \\([0-9.]+% "
                   "filled\\); [0-9.]+ cells per row\\."),
        std::regex("         PARDISO - Symmetric (positive-definite|structure) factorisation\\."),
        std::regex("         LU factors have [0-9]+ non-zeroes \\([0-9.]+% filled\\); [0-9.]+ cells per row\\."),
        std::regex("       Interior solves: [0-9]+ elements in tensor form, [0-9]+ on stored blocks\\."),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<std::vector<std::tuple<int, int, double>>>> matrices;
        std::vector<std::vector<std::vector<double>>> solutions;
        for (int threads : {1, 4}) {
            start_up(square_mesh(2), gvar_n(4) + "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 2 p 1 0.0\n");
            c.settings();
            parameters::NUM_THREADS = threads;
            const Lines lines = run_setup();
            ASSERT_EQ(el::FIELDS_STARTINDEX, c.first);
            ASSERT_EQ(el::NFIELDS_REDUCED, c.last);
            const auto from = std::find(lines.begin(), lines.end(),
                                        "     Building and factorising global Schur complement matrices...");
            ASSERT_NE(from, lines.end());
            std::set<int> fields_seen;
            for (auto it = from + 1; it + 1 != lines.end(); ++it) {
                bool known = false;
                for (const auto& form : line_forms) known = known || std::regex_match(*it, form);
                EXPECT_TRUE(known) << *it;
                int field = -1, thread = -1;
                if (std::sscanf(it->c_str(), "       Field %d matrices assembled on thread %d.", &field, &thread) == 2) {
                    fields_seen.insert(field);
                    EXPECT_LT(thread, threads);
                }
            }
            EXPECT_EQ(lines.back(), "     Matrix factorisation phase complete.");
            EXPECT_EQ(static_cast<int>(fields_seen.size()), c.last - c.first + 1);
            // Four operators per field (w with the third component), three lines
            // each, and the line of the interior solves' forms.
            EXPECT_EQ(lines.end() - from - 2, (c.last - c.first + 1) * (1 + 4 * 3) + 1);
            std::vector<std::vector<std::tuple<int, int, double>>> m;
            std::vector<std::vector<double>> x;
            for (int k = c.first; k <= c.last; ++k) {
                for (char var : {'p', 'u', 'v', 'w'}) {
                    const OperatorSet s = operator_set(var, k);
                    m.push_back(entries(*s.AHH));
                    m.push_back(entries(*s.AHD));
                }
                for (char var : {'p', 'w'}) {
                    const OperatorSet s = operator_set(var, k);
                    std::vector<core::cplx> rhs(static_cast<size_t>(s.NUMBER)), soln(rhs.size());
                    const auto re = wavy(s.NUMBER, 0.2 * k), im = wavy(s.NUMBER, 1.0 + k);
                    for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = {re[i], im[i]};
                    solve_complex(var, k, rhs, soln);
                    std::vector<double> flat;
                    for (const auto& z : soln) {
                        flat.push_back(z.real());
                        flat.push_back(z.imag());
                    }
                    x.push_back(flat);
                }
            }
            matrices.push_back(m);
            solutions.push_back(x);
        }
        EXPECT_EQ(matrices[0], matrices[1]);
        EXPECT_EQ(solutions[0], solutions[1]);
    }
}

// A second set-up after the field range changed (PERT, then FOURIER) gives
// the matrices of a fresh set-up, keeps no factorisation of the first one
// and shapes every kept member to the new range.
TEST_F(OperatorSetup, RepeatedSetUpWithAnotherFieldRange) {
    const std::string cfg = gvar_n(4) + "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 2 p 1 0.0\n";
    parameters::NUM_THREADS = 4;
    auto snapshot = [] {
        std::vector<std::vector<std::tuple<int, int, double>>> m;
        std::vector<std::vector<double>> x;
        for (int k = el::FIELDS_STARTINDEX; k <= el::NFIELDS_REDUCED; ++k)
            for (char var : {'p', 'u', 'v', 'w'}) {
                const OperatorSet s = operator_set(var, k);
                m.push_back(entries(*s.AHH));
                m.push_back(entries(*s.AHD));
                const auto rhs = wavy(s.NUMBER, 0.3 * k);
                std::vector<double> soln(rhs.size(), 0.25);
                solve_real(var, k, rhs, soln);
                x.push_back(soln);
            }
        return std::make_pair(m, x);
    };
    // The element loops of the solves run on the calling thread here.
    auto begin = [&] {
        start_up(square_mesh(3), cfg);
        parameters::PARALLEL_ELEMENT_LOOPS = false;
    };
    // Fresh set-up of the Fourier case.
    begin();
    set_fourier(8, 4.0);
    run_setup();
    const auto fresh = snapshot();
    const long live_fresh = sparse_direct::live_objects();

    // The same after a set-up of three perturbation fields (and twice the
    // same one, which reuses the kept storage).
    begin();
    set_pert({0.5, 1.0, 2.0});
    run_setup();
    const double* kept = el::LC_INVLI_FIELDS_P.data();
    run_setup();
    EXPECT_EQ(el::LC_INVLI_FIELDS_P.data(), kept);
    EXPECT_EQ(sparse_direct::live_objects(), live_fresh - 5 * 4 + 4 * 4);
    parameters::PERT_ACTIVE = false;
    set_fourier(8, 4.0);
    run_setup();
    for (const Member& a : Members{&el::INVLE_I_FIELDS_P, &el::LC_INVLI_FIELDS_P, &el::INVLI_LCT_FIELDS_P,
                                   &el::velocity_blocks(3).INVHE_I, &el::LC_INVHI_FIELDS_U,
                                   &el::velocity_blocks(2).INVHI_LCT}) {
        EXPECT_EQ(a->lbound(4), 1);
        EXPECT_EQ(a->ubound(4), 5);
    }
    EXPECT_EQ(sparse_direct::live_objects(), live_fresh);
    const auto again = snapshot();
    EXPECT_EQ(again.first, fresh.first);
    EXPECT_EQ(again.second, fresh.second);
}

// In planar runs the set-up of INIT builds no element blocks of v and w
// (SharedPlanarVelocityBlocks around MAKE_LE): they read u's, and their
// global matrices, products and solves are bit for bit those of a set-up
// that built and condensed their own copies; on one field (u's blocks
// released after their last reader) and on several.  Axisymmetric runs
// build v's and w's own.
TEST_F(OperatorSetup, PlanarVelocityReadsUBlocksBuiltOnce) {
    struct Case {
        const char* name;
        std::function<void()> settings;
    };
    const std::vector<Case> cases = {
        {"one field with w", [] { parameters::WVEL_ACTIVE = true; }},
        {"PERT with 2 wavenumbers", [] { set_pert({0.5, 2.0}); }},
    };
    const std::string cfg = gvar_n(5) + "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\nbtag 2 p 1 0.0\n";
    using Entries = std::vector<std::tuple<int, int, double>>;
    auto snapshot = [] {
        std::vector<Entries> m;
        std::vector<std::vector<double>> x;
        for (int k = el::FIELDS_STARTINDEX; k <= el::NFIELDS_REDUCED; ++k)
            for (char var : {'u', 'v', 'w'}) {
                const OperatorSet s = operator_set(var, k);
                m.push_back(entries(*s.AHH));
                m.push_back(entries(*s.AHD));
                for (const Member& a : Members{s.inv, s.lc_inv, s.inv_lct}) x.push_back(copy_slice(a, k));
                const auto rhs = wavy(s.NUMBER, 0.3 * k);
                std::vector<double> soln(rhs.size(), 0.25);
                solve_real(var, k, rhs, soln);
                x.push_back(soln);
            }
        return std::make_pair(m, x);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Own copies: MAKE_LE without the switch.
        start_up(square_mesh(3), cfg);
        parameters::PARALLEL_ELEMENT_LOOPS = false;
        c.settings();
        build_element_blocks();
        EXPECT_FALSE(el::V_SHARES_U_BLOCKS);
        EXPECT_FALSE(el::W_SHARES_U_BLOCKS);
        ASSERT_TRUE(el::HE_I_FIELDS_V.is_allocated());
        ASSERT_TRUE(el::HE_B_FIELDS_W.is_allocated());
        condense_and_factorise();
        const auto own = snapshot();

        start_up(square_mesh(3), cfg);
        parameters::PARALLEL_ELEMENT_LOOPS = false;
        c.settings();
        {
            const el::SharedPlanarVelocityBlocks shared;
            build_element_blocks();
        }
        EXPECT_TRUE(el::V_SHARES_U_BLOCKS);
        EXPECT_TRUE(el::W_SHARES_U_BLOCKS);
        for (const Member& a : Members{&el::HE_B_FIELDS_V, &el::HE_I_FIELDS_V, &el::HE_B_FIELDS_W,
                                       &el::HE_I_FIELDS_W, &el::INVHE_I_FIELDS_V, &el::INVHI_LCT_FIELDS_W})
            EXPECT_FALSE(a->is_allocated());
        condense_and_factorise();
        for (const Member& a : Members{&el::INVHE_I_FIELDS_V, &el::LC_INVHI_FIELDS_V, &el::INVHI_LCT_FIELDS_V,
                                       &el::INVHE_I_FIELDS_W, &el::LC_INVHI_FIELDS_W, &el::INVHI_LCT_FIELDS_W})
            EXPECT_FALSE(a->is_allocated());
        EXPECT_EQ(&el::velocity_blocks(3).INVHI_LCT, &el::INVHI_LCT_FIELDS_U);
        const auto shared = snapshot();
        EXPECT_EQ(shared.first, own.first);
        EXPECT_EQ(shared.second, own.second);
    }
    // Axisymmetric: v's and w's blocks carry their own radial terms.
    start_up(square_mesh(3), cfg);
    parameters::WVEL_ACTIVE = true;
    parameters::AXISYMMETRIC = true;
    {
        const el::SharedPlanarVelocityBlocks shared;
        build_element_blocks();
    }
    EXPECT_FALSE(el::V_SHARES_U_BLOCKS);
    EXPECT_FALSE(el::W_SHARES_U_BLOCKS);
    for (const auto* a : {&el::HE_B_FIELDS_V, &el::HE_I_FIELDS_V, &el::HE_B_FIELDS_W, &el::HE_I_FIELDS_W})
        EXPECT_TRUE(a->is_allocated());
}

// A singular interior block stops the program with its operator's message.
TEST_F(OperatorSetup, SingularInteriorBlockStops) {
    start_up(square_mesh(2), gvar_n(4) + WALLS_AND_OUTLET);
    build_element_blocks();
    // Interior block of element 3 of the pressure: zero.
    for (int j = 1; j <= mesh::NI; ++j)
        for (int i = 1; i <= mesh::NI; ++i) el::LE_I_FIELDS_P(i, j, 3, 0) = 0.0;
    const auto r = cx::run_in_child([] {
        el::invert_interior_blocks();
        std::puts("not stopped");
    });
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.lines, (Lines{"       Error! Failure in pressure Laplace matrix inversion...factorization singular at row 1.",
                              " ***** Program terminating - please report this bug to the developer. *****", ""}));
}

namespace {

// The largest difference, relative to the largest entry of the stored
// block's product, between the tensor form's products of element e and
// those of its stored inverse (the lower triangle of `stored`, `per`
// entries an element) and of its recovery block (NI x NB from `recovery`).
double tensor_form_error(const static_condensation::InteriorTensor& t, int e, std::span<const double> stored,
                         long per, std::span<const double> recovery) {
    const int ni = mesh::NI, nb = mesh::NB;
    const double* tri = stored.data() + (e - 1) * per;
    std::vector<double> A(static_cast<size_t>(ni) * ni);
    for (int j = 0; j < ni; ++j)
        for (int i = j; i < ni; ++i) A[static_cast<size_t>(i) + j * ni] = A[static_cast<size_t>(j) + i * ni] = *tri++;
    const double* B = recovery.data() + static_cast<size_t>(e - 1) * ni * nb;
    const auto x = wavy(ni, 0.4 * e), xb = wavy(nb, 1.3 * e);
    std::vector<double> y(static_cast<size_t>(ni)), want(static_cast<size_t>(ni), 0.0);
    std::vector<double> r(static_cast<size_t>(ni), 0.0), want_r(static_cast<size_t>(ni), 0.0);
    static_condensation::tensor_interior<1>(t, e, x.data(), ni, y.data(), ni);
    static_condensation::tensor_recover<1>(t, e, xb.data(), nb, r.data(), ni);
    for (int j = 0; j < ni; ++j)
        for (int i = 0; i < ni; ++i) want[static_cast<size_t>(i)] += A[static_cast<size_t>(i) + j * ni] * x[j];
    for (int j = 0; j < nb; ++j)
        for (int i = 0; i < ni; ++i) want_r[static_cast<size_t>(i)] -= B[static_cast<size_t>(i) + j * ni] * xb[j];
    return std::max(cx::max_abs_diff(y, want) / cx::max_abs(want), cx::max_abs_diff(r, want_r) / cx::max_abs(want_r));
}

} // namespace

namespace {

// One operator's field-0 blocks as a set-up without tensor forms keeps
// them: every element's triangle and recovery block at its own place.
struct AllBlocks {
    std::vector<double> triangles, recoveries;
};
AllBlocks all_blocks(const el::InteriorInverses& inverse, const core::Array<double, 4>& recovery) {
    EXPECT_EQ(inverse.tensor(0), nullptr) << "no form";
    return {copy_slice(inverse, 0), copy_slice(recovery, 0)};
}

// The blocks an operator keeps beside its form t: exactly those of the
// elements outside it (the curved ones), bit for bit as `all` has them, at
// the places the form gives.
void expect_kept_blocks(const static_condensation::InteriorTensor& t, const AllBlocks& all,
                        std::span<const double> triangles, std::span<const double> recoveries, long per) {
    const long nb_ni = static_cast<long>(mesh::NB) * mesh::NI;
    EXPECT_EQ(static_cast<long>(triangles.size()), per * (mesh::NELEM - t.elements)) << "triangles kept";
    EXPECT_EQ(static_cast<long>(recoveries.size()), nb_ni * (mesh::NELEM - t.coupled_elements))
        << "recovery blocks kept";
    for (int e = 1; e <= mesh::NELEM; ++e) {
        SCOPED_TRACE("element " + std::to_string(e));
        if (t.holds(e)) {
            EXPECT_EQ(t.triangle_block(e), -1);
        } else {
            const long at = t.triangle_block(e);
            ASSERT_GE(at, 0);
            ASSERT_LE((at + 1) * per, static_cast<long>(triangles.size()));
            EXPECT_TRUE(std::equal(triangles.begin() + at * per, triangles.begin() + (at + 1) * per,
                                   all.triangles.begin() + (e - 1) * per));
        }
        if (t.couples(e)) {
            EXPECT_EQ(t.recovery_block(e), -1);
        } else {
            const long at = t.recovery_block(e);
            ASSERT_GE(at, 0);
            ASSERT_LE((at + 1) * nb_ni, static_cast<long>(recoveries.size()));
            EXPECT_TRUE(std::equal(recoveries.begin() + at * nb_ni, recoveries.begin() + (at + 1) * nb_ni,
                                   all.recoveries.begin() + (e - 1) * nb_ni));
        }
    }
}

// Element e's triangle of field 0 as the inverses give it by element: none
// for the elements in the form t, outside the elements or outside the
// fields, and for every other element its block as `all` has it.
void expect_blocks_by_element(const el::InteriorInverses& inverse, const static_condensation::InteriorTensor& t,
                              const AllBlocks& all, long per) {
    EXPECT_EQ(inverse.elements(), mesh::NELEM);
    for (int k : {-1, 0, 1})
        for (int e = -1; e <= mesh::NELEM + 1; ++e) {
            const double* b = inverse.block(e, k);
            if (k != 0 || e < 1 || e > mesh::NELEM || t.holds(e)) {
                EXPECT_EQ(b, nullptr) << "element " << e << " field " << k;
                continue;
            }
            ASSERT_NE(b, nullptr) << "element " << e;
            const double* want = all.triangles.data() + (e - 1) * per;
            EXPECT_TRUE(std::equal(want, want + per, b)) << "element " << e;
        }
}

} // namespace

// Each operator builds the tensor form of its rectangles' interiors as its
// set-up forms them, holds it beside its blocks and keeps no block that the
// form replaces: on the disc, whose square core is the one rectangle among
// five elements (the four round it are curved), INIT's pressure and
// velocity operators each hold a form that has the core alone and applies
// the stored inverse and recovery block that a set-up without forms keeps
// to rounding, and they keep the curved elements' blocks alone; a lower
// time order's operators, built element by element, build the same form,
// bit for bit at INIT's constant, keep the same blocks, and the form goes
// with their blocks.  By element the inverses give the kept blocks and
// none for the rectangle.
TEST_F(OperatorSetup, OperatorsBuildTheTensorFormOfTheirRectangles) {
    start_up(disc_mesh(), gvar_n(10) + "gvar_curve 1\ngvar_curve 2\nbtag 1 vel 1 0.0 0.0\nbtag 2 vel 1 0.0 0.0\n"
                                       "btag 2 p 1 0.0\n");
    helmholtz_constant(3.0);
    static_condensation::tensor_form_allowed = false;
    run_setup();
    const AllBlocks all_p = all_blocks(el::INVLE_I_FIELDS_P, el::INVLI_LCT_FIELDS_P);
    const AllBlocks all_u = all_blocks(el::INVHE_I_FIELDS_U, el::INVHI_LCT_FIELDS_U);
    AllBlocks all_orders[3];
    for (int order : {1, 2}) {
        el::HelmholtzBuild b;
        cx::captured_lines([&] { el::BUILD_HELMHOLTZ_OPERATORS(order, 0, 0, 0, b); });
        all_orders[order] = all_blocks(b.U.INVHE_I, b.U.INVHI_LCT);
        el::RELEASE_HELMHOLTZ_BUILD(b);
    }
    static_condensation::tensor_form_allowed = true;
    run_setup();
    ASSERT_GE(mesh::NI, 64) << "the symmetric form";
    const long per = static_condensation::interior_block_size(mesh::NI, mesh::NELEM);
    struct Operator {
        const char* name;
        const el::InteriorInverses& inverse;
        const core::Array<double, 4>& recovery;
        const AllBlocks& all;
    };
    for (const Operator& op : {Operator{"p", el::INVLE_I_FIELDS_P, el::INVLI_LCT_FIELDS_P, all_p},
                               Operator{"u", el::INVHE_I_FIELDS_U, el::INVHI_LCT_FIELDS_U, all_u},
                               Operator{"v", el::velocity_blocks(2).INVHE_I, el::velocity_blocks(2).INVHI_LCT, all_u}}) {
        SCOPED_TRACE(op.name);
        const static_condensation::InteriorTensor* t = op.inverse.tensor(0);
        ASSERT_NE(t, nullptr);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            EXPECT_EQ(t->holds(e), e == 1) << "element " << e;
            EXPECT_EQ(t->couples(e), e == 1) << "element " << e;
        }
        EXPECT_LT(tensor_form_error(*t, 1, op.all.triangles, per, op.all.recoveries), 1e-13);
        expect_kept_blocks(*t, op.all, el::field_slice(op.inverse, 0).STORED, el::field_slice(op.recovery, 0), per);
        expect_blocks_by_element(op.inverse, *t, op.all, per);
        EXPECT_EQ(el::field_slice(op.inverse, 0).TENSOR, t) << "handed to the solves";
    }
    for (int order : {1, 2}) {
        SCOPED_TRACE("order " + std::to_string(order));
        el::HelmholtzBuild b;
        cx::captured_lines([&] { el::BUILD_HELMHOLTZ_OPERATORS(order, 0, 0, 0, b); });
        const static_condensation::InteriorTensor* t = b.U.INVHE_I.tensor(0);
        ASSERT_NE(t, nullptr);
        for (int e = 1; e <= mesh::NELEM; ++e) EXPECT_EQ(t->holds(e) && t->couples(e), e == 1) << "element " << e;
        const AllBlocks& all = all_orders[order];
        EXPECT_LT(tensor_form_error(*t, 1, all.triangles, per, all.recoveries), 1e-13);
        expect_kept_blocks(*t, all, el::field_slice(b.U.INVHE_I, 0).STORED, el::field_slice(b.U.INVHI_LCT, 0), per);
        expect_blocks_by_element(b.U.INVHE_I, *t, all, per);
        const static_condensation::InteriorTensor& init = *el::INVHE_I_FIELDS_U.tensor(0);
        if (order == parameters::ORDER_VELOCITY) {
            EXPECT_EQ(t->D, init.D);
            EXPECT_EQ(t->coupling, init.coupling);
        } else {
            EXPECT_NE(t->D, init.D);
        }
        el::RELEASE_HELMHOLTZ_BUILD(b);
        EXPECT_EQ(b.U.INVHE_I.tensor(0), nullptr);
    }
}
