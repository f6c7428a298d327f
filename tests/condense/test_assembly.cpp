// Assembly of the global condensed boundary matrices: storage forms, the
// border of a singular pressure system, the contribution threshold (relative
// to the diagonals of the entry's row and column in its element block), the
// fill report, and agreement with a dense sum of the element blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "condense_support.hpp"
#include "core/constants.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/glbl_bndry_matrix_assembly.hpp"
#include "setup_support.hpp"

using namespace glbl_bndry_matrix_assembly;
using mat_ops::CSR_MATRIX;

namespace {

// A chain of two-node "elements" (NB = NPEREL = 2, no interior nodes): element
// e joins dofs dofs[e][0] and dofs[e][1] in every variable's numbering.
void chain(const std::vector<std::array<int, 2>>& dofs, int nbndry) {
    mesh::NDIM = 2;
    mesh::NELEM = static_cast<int>(dofs.size());
    mesh::NPEREL = 2;
    mesh::NB = 2;
    mesh::NI = 0;
    mesh::NEL_NODES = 2 * mesh::NELEM;
    mesh::HAS_INNER_NODES = false;
    for (auto* m : {&mesh::BMAP_U, &mesh::BMAP_V, &mesh::BMAP_W, &mesh::BMAP_P, &mesh::BMAP_S}) {
        m->deallocate();
        m->allocate(2 * mesh::NELEM);
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= 2; ++j) (*m)((e - 1) * 2 + j) = dofs[static_cast<size_t>(e - 1)][static_cast<size_t>(j - 1)];
    }
    for (auto* n : {&mesh::NBNDRY_U, &mesh::NBNDRY_V, &mesh::NBNDRY_W, &mesh::NBNDRY_P, &mesh::NBNDRY_S}) *n = nbndry;
    for (auto* n : {&mesh::NUMBER_U, &mesh::NUMBER_V, &mesh::NUMBER_W, &mesh::NUMBER_P, &mesh::NUMBER_S}) *n = nbndry;
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_U, nbndry, mesh::BMAP_U.view());
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_V, nbndry, mesh::BMAP_V.view());
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_W, nbndry, mesh::BMAP_W.view());
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_P, nbndry, mesh::BMAP_P.view());
    mesh::MAKE_VAR_GLOBAL_NUMBER(mesh::GLOBAL_NUMBER_S, nbndry, mesh::BMAP_S.view());
    const bool scalar = parameters::SCALAR_ACTIVE;
    parameters::SCALAR_ACTIVE = true;
    mesh::MAKE_GLOBAL_INDICES();
    parameters::SCALAR_ACTIVE = scalar;
}

// Element blocks from 2 x 2 matrices {a11, a21, a12, a22} (column by column).
std::vector<double> blocks(const std::vector<std::array<double, 4>>& b) {
    std::vector<double> a;
    for (const auto& m : b) a.insert(a.end(), m.begin(), m.end());
    return a;
}

// The stored entries of a CSR matrix as (row, column) -> value, with the
// check that columns rise within every row.
std::map<std::pair<int, int>, double> entries(const CSR_MATRIX& m) {
    std::map<std::pair<int, int>, double> out;
    const int rows = static_cast<int>(m.ROWINDEX.size()) - 1;
    for (int r = 1; r <= rows; ++r)
        for (int k = m.ROWINDEX(r); k < m.ROWINDEX(r + 1); ++k) {
            if (k > m.ROWINDEX(r)) { EXPECT_LT(m.COL(k - 1), m.COL(k)) << "row " << r; }
            out[{r, m.COL(k)}] = m.VAL(k);
        }
    return out;
}

int rows(const CSR_MATRIX& m) { return static_cast<int>(m.ROWINDEX.size()) - 1; }
int stored(const CSR_MATRIX& m) { return m.ROWINDEX(rows(m) + 1) - 1; }

const std::string P_PREFIX = "         Pressure Laplace matrix has ";
const std::string VEL_PREFIX = "         Viscous diffusion Helmholtz matrix has ";
const std::string S_PREFIX = "         Scalar field viscous diffusion Helmholtz matrix has ";

// Whether entry (i, j) of element e of the blocks A (NB x NB, column by
// column) enters the assembly: its magnitude exceeds 2^-53 times the
// geometric mean of the magnitudes of the block's diagonal entries (i, i) and
// (j, j), a diagonal entry that is not finite counting as 0.
bool enters(const std::vector<double>& A, int e, int i, int j) {
    const int nb = mesh::NB;
    const auto at = [&](int r, int c) { return A[static_cast<size_t>((r - 1) + (c - 1) * nb + (e - 1) * nb * nb)]; };
    const auto root = [](double d) { return std::isfinite(d) ? std::sqrt(std::fabs(d)) : 0.0; };
    return std::fabs(at(i, j)) > 0x1p-53 * (root(at(i, i)) * root(at(j, j)));
}

// Two elements on three dofs, each the 1D stiffness [2 -1; -1 2].
const std::vector<std::array<double, 4>> TWO_LINKS = {{2, -1, -1, 2}, {2, -1, -1, 2}};

} // namespace

TEST(Assembly, BorderedPressureWithoutDirichletDofs) {
    chain({{1, 2}, {2, 3}}, 3);
    const auto A = blocks(TWO_LINKS);
    CSR_MATRIX AHH, AHD;
    const auto lines = cx::captured_lines([&] { GLOBAL_LAPLACIAN_SCHUR_COMPL(AHH, AHD, A, 3, 3, 0); });

    ASSERT_EQ(rows(AHH), 4);
    const std::map<std::pair<int, int>, double> expected = {
        {{1, 1}, 2},  {{1, 2}, -1}, {{1, 4}, 1},                               // row 1, both triangles + border
        {{2, 1}, -1}, {{2, 2}, 4},  {{2, 3}, -1}, {{2, 4}, 1},                 // row 2
        {{3, 2}, -1}, {{3, 3}, 2},  {{3, 4}, 1},                               // row 3
        {{4, 1}, 0.0}, {{4, 2}, 0.0}, {{4, 3}, 1.0}, {{4, 4}, 1.0}};           // border row, explicit zeros
    EXPECT_EQ(entries(AHH), expected);
    EXPECT_EQ(AHH.ROWINDEX(5) - AHH.ROWINDEX(4), 4);
    // The Dirichlet block has three empty rows; both are trimmed.
    ASSERT_EQ(rows(AHD), 3);
    EXPECT_EQ(stored(AHD), 0);
    EXPECT_EQ(AHH.VAL.size(), stored(AHH));
    EXPECT_EQ(AHD.VAL.size(), 0);
    // Every stored entry counts: 14 of 16.
    EXPECT_EQ(lines, std::vector<std::string>{P_PREFIX + "14 non-zeroes (87.50% filled); 3.5 cells per row."});
}

TEST(Assembly, UpperTriangleAndDirichletBlock) {
    // Dof 3 Dirichlet: the free block is the upper triangle of rows 1..2 and
    // the coupling of dof 2 with dof 3 goes to column 1 of the Dirichlet block.
    chain({{1, 2}, {2, 3}}, 3);
    const auto A = blocks(TWO_LINKS);
    CSR_MATRIX AHH, AHD;
    const auto lines = cx::captured_lines([&] { GLOBAL_LAPLACIAN_SCHUR_COMPL(AHH, AHD, A, 3, 2, 1); });
    EXPECT_EQ(entries(AHH), (std::map<std::pair<int, int>, double>{{{1, 1}, 2}, {{1, 2}, -1}, {{2, 2}, 4}}));
    EXPECT_EQ(entries(AHD), (std::map<std::pair<int, int>, double>{{{2, 1}, -1}}));
    EXPECT_EQ(AHD.ROWINDEX(2), 1);  // row 1 left empty
    EXPECT_EQ(lines, std::vector<std::string>{P_PREFIX + "4 non-zeroes (100.00% filled); 2.0 cells per row."});

    // Order 3 with five stored upper-triangle entries: 2S - N = 7 of 9.
    chain({{1, 2}, {2, 3}, {3, 4}}, 4);
    const auto A3 = blocks({{2, -1, -1, 2}, {2, -1, -1, 2}, {2, -1, -1, 2}});
    const auto lines3 = cx::captured_lines([&] { GLOBAL_LAPLACIAN_SCHUR_COMPL(AHH, AHD, A3, 4, 3, 1); });
    EXPECT_EQ(stored(AHH), 5);
    EXPECT_EQ(lines3, std::vector<std::string>{P_PREFIX + "7 non-zeroes (77.78% filled); 2.3 cells per row."});
}

TEST(Assembly, ReportPrefixesOfTheFamily) {
    chain({{1, 2}, {2, 3}}, 3);
    const auto A = blocks(TWO_LINKS);
    CSR_MATRIX AHH, AHD;
    using Routine = void (*)(CSR_MATRIX&, CSR_MATRIX&, std::span<const double>, int, int, int);
    const std::vector<std::pair<Routine, std::string>> family = {
        {GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U, VEL_PREFIX},
        {GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_V, VEL_PREFIX},
        {GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_W, VEL_PREFIX},
        {GLOBAL_SCALAR_HELMHOLTZIAN_SCHUR_COMPL, S_PREFIX}};
    EXPECT_EQ(P_PREFIX.size(), 37u);
    EXPECT_EQ(VEL_PREFIX.size(), 48u);
    EXPECT_EQ(S_PREFIX.size(), 61u);
    for (const auto& member : family) {
        const auto& routine = member.first;
        const auto& prefix = member.second;
        // No Dirichlet dof: a Helmholtz system is never bordered.
        const auto lines = cx::captured_lines([&] { routine(AHH, AHD, A, 3, 3, 0); });
        EXPECT_EQ(lines, std::vector<std::string>{prefix + "7 non-zeroes (77.78% filled); 2.3 cells per row."});
        EXPECT_EQ(rows(AHH), 3);
        EXPECT_EQ(stored(AHH), 5);
    }
}

TEST(Assembly, BorderOnlyForAZeroWavenumber) {
    chain({{1, 2}, {2, 3}}, 3);
    const auto A = blocks(TWO_LINKS);
    CSR_MATRIX AHH, AHD;
    struct Case {
        double k;
        int rows;
    };
    for (const Case c : {Case{0.0, 4}, Case{core::SP_1EM11, 4}, Case{-core::SP_1EM11, 4}, Case{1e-11, 3},
                         Case{1.0, 3}, Case{-2.5, 3}}) {
        cx::captured_lines([&] { GLOBAL_LAPLACIAN_SCHUR_COMPL(AHH, AHD, A, 3, 3, 0, c.k); });
        EXPECT_EQ(rows(AHH), c.rows) << c.k;
        EXPECT_EQ(IS_BORDERED_PRESSURE(0, c.k), c.rows == 4);
    }
    // With a Dirichlet dof there is never a border.
    EXPECT_FALSE(IS_BORDERED_PRESSURE(1, 0.0));
}

TEST(Assembly, ContributionThresholdFollowsTheDiagonalsAndCancellation) {
    // Dofs 1 and 2 are shared by both elements (a ring of two elements), so
    // the coupling (1, 2) is the sum of one entry of each element.  An entry
    // enters when it exceeds the unit roundoff 2^-53 of the geometric mean of
    // its row's and column's diagonal entries in its own block; element 2's
    // diagonal is 0, so any entry of it that is not 0 enters.
    chain({{1, 2}, {2, 1}}, 2);
    CSR_MATRIX AHH, AHD;
    struct Case {
        double a12, b21;          // the two contributions to entry (1, 2)
        double d1, d2;            // diagonal contributions of element 1 (element 2 adds 0)
        bool stored12;
        double v12, v11;
    };
    const double u = 0x1p-53;
    const double above = std::nextafter(u, 1.0);
    const double m = 0x1p-40;  // a block of small entries, as a small unit of length gives in 3D
    const std::vector<Case> cases = {
        {u, 0.0, 1.0, 1.0, false, 0.0, 1.0},               // at the bound: left out
        {-u, 0.0, 1.0, 1.0, false, 0.0, 1.0},
        {above, 0.0, 1.0, 1.0, true, above, 1.0},          // just above: kept
        {1e-15, 0.0, 1.0, 1.0, true, 1e-15, 1.0},          // far below the diagonals, above their rounding: kept
        {2 * u, 0.0, 16.0, 0.25, false, 0.0, 16.0},        // the mean of both diagonals sets the bound
        {std::nextafter(2 * u, 1.0), 0.0, 16.0, 0.25, true, std::nextafter(2 * u, 1.0), 16.0},
        {1.5 * u * m, 0.0, m, m, true, 1.5 * u * m, m},    // the bound moves with the block
        {u * m, 0.0, m, m, false, 0.0, m},
        {1e-3, 0.0, 1e-300, 1.0, true, 1e-3, 1e-300},      // a diagonal that is not 0 always enters
        {u, 1e-300, 1.0, 1.0, true, 1e-300, 1.0},          // element 2's entry enters alone
        {0.75, -0.75, 1.0, 1.0, true, 0.0, 1.0},           // cancellation leaves a stored 0.0
    };
    for (const auto& c : cases) {
        // element 1: rows/columns (dof 1, dof 2); element 2: (dof 2, dof 1).
        const auto A = blocks({{c.d1, c.a12, c.a12, c.d2}, {0.0, c.b21, c.b21, 0.0}});
        cx::captured_lines([&] { GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(AHH, AHD, A, 2, 2, 0); });
        const auto got = entries(AHH);
        EXPECT_EQ(got.count({1, 2}) == 1, c.stored12) << c.a12 << " " << c.b21 << " " << c.d1;
        if (c.stored12 && got.count({1, 2})) { EXPECT_EQ(got.at({1, 2}), c.v12); }
        ASSERT_EQ(got.count({1, 1}), 1u);
        EXPECT_EQ(got.at({1, 1}), c.v11) << c.d1;
        EXPECT_EQ(std::signbit(got.at({1, 1})), false);
    }
    // A NaN contribution fails the magnitude test and is left out; a NaN
    // diagonal is left out too (the diagonal is stored as 0.0) and sets no
    // bound, so the entries of its row and column stay.
    auto A = blocks({{1.0, std::nan(""), std::nan(""), 1.0}, {0.0, 0.0, 0.0, 0.0}});
    cx::captured_lines([&] { GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(AHH, AHD, A, 2, 2, 0); });
    EXPECT_EQ(entries(AHH).count({1, 2}), 0u);
    EXPECT_EQ(entries(AHH).at({1, 1}), 1.0);
    A = blocks({{std::nan(""), 1e-30, 1e-30, 1.0}, {0.0, 0.0, 0.0, 0.0}});
    cx::captured_lines([&] { GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(AHH, AHD, A, 2, 2, 0); });
    EXPECT_EQ(entries(AHH).at({1, 2}), 1e-30);
    EXPECT_EQ(entries(AHH).at({1, 1}), 0.0);
}

TEST(Assembly, RepeatedCallsGiveTheSameMatricesAndDropEarlierContents) {
    cx::box_mesh_2d(5, 2, 2);
    cx::set_dirichlet('p', [](const cx::Point& p) { return p.x > 1.0 - 1e-12; });
    const auto m = cx::element_matrices();
    const auto c = cx::condense(m, 0.0);
    CSR_MATRIX AHH, AHD;
    const int nb = cx::nbndry('p'), nmd = cx::nmd('p');
    // Start from matrices holding something else.
    mat_ops::INIT_CSR(AHH, 7, 5000);
    std::vector<std::vector<std::string>> reports;
    std::vector<std::map<std::pair<int, int>, double>> hh, hd;
    for (int pass = 0; pass < 2; ++pass) {
        reports.push_back(cx::captured_lines([&] { GLOBAL_LAPLACIAN_SCHUR_COMPL(AHH, AHD, c.schur, nb, nb - nmd, nmd); }));
        hh.push_back(entries(AHH));
        hd.push_back(entries(AHD));
        EXPECT_EQ(AHH.VAL.size(), stored(AHH));
        EXPECT_EQ(AHD.COL.size(), stored(AHD));
    }
    EXPECT_EQ(hh[0], hh[1]);
    EXPECT_EQ(hd[0], hd[1]);
    EXPECT_EQ(reports[0], reports[1]);
}

// On real meshes the two blocks are the dense sum of the element Schur
// complements, split at NMH, with every contribution above the threshold.
TEST(Assembly, EqualsTheDenseSumOfElementBlocks) {
    struct Case {
        const char* name;
        std::function<void()> mesh;
        char var;
    };
    const std::vector<Case> cases = {
        {"2D curved, u", [] {
             cx::box_mesh_2d(6, 3, 2, 0.0, 1.5, 0.0, 1.0, [](const cx::Point& p) {
                 return cx::Point{p.x + 0.05 * std::sin(3.0 * p.y), p.y + 0.04 * std::sin(2.0 * p.x), 0.0};
             });
             cx::set_dirichlet('u', [](const cx::Point& p) { return p.y < 1e-12 || p.x < 0.05 * std::sin(3.0 * p.y) + 1e-12; });
         }, 'u'},
        {"3D box, w", [] {
             cx::box_mesh_3d(4, 2, 2, 2);
             cx::set_dirichlet('w', [](const cx::Point& p) { return p.z < 1e-12; });
         }, 'w'},
        {"2D, p without Dirichlet", [] { cx::box_mesh_2d(4, 2, 2); }, 'p'},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.mesh();
        const auto m = cx::element_matrices();
        cx::System s;
        cx::build_system(s, c.var, m, c.var == 'p' ? 0.0 : 2.0);
        const int nbd = s.NBNDRY, nmh = s.NMH;
        // Dense sum of the element blocks over the boundary numbering.
        std::vector<double> dense(static_cast<size_t>(nbd) * nbd, 0.0);
        const int nb = mesh::NB;
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= nb; ++j)
                for (int i = 1; i <= nb; ++i) {
                    const double a = s.blocks.schur[static_cast<size_t>((i - 1) + (j - 1) * nb + (e - 1) * nb * nb)];
                    if (enters(s.blocks.schur, e, i, j))
                        dense[static_cast<size_t>((cx::global_dof(c.var, i, e) - 1) +
                                                  (cx::global_dof(c.var, j, e) - 1) * nbd)] += a;
                }
        const auto hh = entries(s.AHH);
        const auto hd = entries(s.AHD);
        double scale = 0.0;
        for (double v : dense) scale = std::max(scale, std::fabs(v));
        for (int i = 1; i <= nmh; ++i) {
            for (int j = 1; j <= nbd; ++j) {
                const double want = dense[static_cast<size_t>((i - 1) + (j - 1) * nbd)];
                double got = 0.0;
                if (j <= nmh) {
                    if (j < i && !s.bordered) {
                        EXPECT_EQ(hh.count({i, j}), 0u);
                        continue;
                    }
                    if (hh.count({i, j})) got = hh.at({i, j});
                } else if (hd.count({i, j - nmh})) {
                    got = hd.at({i, j - nmh});
                }
                ASSERT_NEAR(got, want, 1e-13 * scale) << i << "," << j;
            }
            if (s.bordered) { EXPECT_EQ(hh.at({i, nmh + 1}), 1.0); }
        }
    }
}

namespace {

// The assembly done the plain way, row by row over full-width accumulators
// with full mask sweeps, each row stored by SET_ROW_CSR (which moves every
// later row start): quadratic in the row count, and the yardstick of the
// assembly's results.
void reference_assembly(CSR_MATRIX& AHH, CSR_MATRIX& AHD, const std::vector<double>& A, int NBNDRY, int NMH,
                        int NMD, bool extra_row, const core::Array<int, 1>& nentries,
                        const core::Array<int, 1>& indices, const core::Array<int, 1>& elem,
                        const core::Array<int, 1>& node, const std::function<int(int, int)>& dof) {
    const int NB = mesh::NB;
    const double hh_est = ((0.5 * mesh::NELEM) * (1.0 * NB * NB) * (1.0 * NMH * NMH)) / (1.0 * NBNDRY * NBNDRY);
    const double hd_est = (1.0 * mesh::NELEM * (1.0 * NB * NB) * NMH * NMD) / (1.0 * NBNDRY * NBNDRY);
    const int n = extra_row ? NMH + 1 : NMH;
    const int nd = NBNDRY - NMH;
    mat_ops::FLUSH_CSR(AHH);
    mat_ops::FLUSH_CSR(AHD);
    mat_ops::INIT_CSR(AHH, n, static_cast<int>(hh_est));
    mat_ops::INIT_CSR(AHD, NMH, static_cast<int>(hd_est));
    std::vector<char> mask_hh(static_cast<size_t>(n) + 1), mask_hd(static_cast<size_t>(nd) + 1);
    std::vector<double> vals_hh(static_cast<size_t>(n) + 1), vals_hd(static_cast<size_t>(nd) + 1);
    if (extra_row) {
        mask_hh[static_cast<size_t>(n)] = 1;
        vals_hh[static_cast<size_t>(n)] = 1.0;
    }
    for (int row = 1; row <= NMH; ++row) {
        for (int c = 1; c <= NMH; ++c) mask_hh[static_cast<size_t>(c)] = 0;
        for (int c = 1; c <= nd; ++c) mask_hd[static_cast<size_t>(c)] = 0;
        mask_hh[static_cast<size_t>(row)] = 1;
        for (int k = 0; k < nentries(row); ++k) {
            const int e = elem(indices(row) + k), i = node(indices(row) + k);
            for (int j = 1; j <= NB; ++j) {
                const double a = A[static_cast<size_t>((i - 1) + (j - 1) * NB + (e - 1) * NB * NB)];
                if (!enters(A, e, i, j)) continue;
                const int col = dof(j, e);
                if (col <= NMH && (col >= row || extra_row)) {
                    mask_hh[static_cast<size_t>(col)] = 1;
                    vals_hh[static_cast<size_t>(col)] += a;
                } else if (col > NMH && col <= NBNDRY) {
                    mask_hd[static_cast<size_t>(col - NMH)] = 1;
                    vals_hd[static_cast<size_t>(col - NMH)] += a;
                }
            }
        }
        std::vector<int> cols;
        std::vector<double> vals;
        for (int c = 1; c <= n; ++c)
            if (mask_hh[static_cast<size_t>(c)]) {
                cols.push_back(c);
                vals.push_back(vals_hh[static_cast<size_t>(c)]);
            }
        mat_ops::SET_ROW_CSR(AHH, row, cols, vals);
        cols.clear();
        vals.clear();
        for (int c = 1; c <= nd; ++c)
            if (mask_hd[static_cast<size_t>(c)]) {
                cols.push_back(c);
                vals.push_back(vals_hd[static_cast<size_t>(c)]);
            }
        if (!cols.empty()) mat_ops::SET_ROW_CSR(AHD, row, cols, vals);
        for (int c = 1; c <= NMH; ++c)
            if (mask_hh[static_cast<size_t>(c)]) vals_hh[static_cast<size_t>(c)] = 0.0;
        for (int c = 1; c <= nd; ++c)
            if (mask_hd[static_cast<size_t>(c)]) vals_hd[static_cast<size_t>(c)] = 0.0;
    }
    if (extra_row) {
        std::vector<int> cols;
        std::vector<double> vals(static_cast<size_t>(n), 0.0);
        for (int c = 1; c <= n; ++c) cols.push_back(c);
        vals[static_cast<size_t>(NMH - 1)] = 1.0;
        vals[static_cast<size_t>(n - 1)] = 1.0;
        mat_ops::SET_ROW_CSR(AHH, n, cols, vals);
    }
    mat_ops::TRIM_CSR(AHH);
    mat_ops::TRIM_CSR(AHD);
}

void expect_identical(const CSR_MATRIX& got, const CSR_MATRIX& want, const char* what) {
    SCOPED_TRACE(what);
    EXPECT_EQ(std::vector<int>(got.ROWINDEX.begin(), got.ROWINDEX.end()),
              std::vector<int>(want.ROWINDEX.begin(), want.ROWINDEX.end()));
    EXPECT_EQ(std::vector<int>(got.COL.begin(), got.COL.end()), std::vector<int>(want.COL.begin(), want.COL.end()));
    ASSERT_EQ(got.VAL.size(), want.VAL.size());
    for (long k = 1; k <= got.VAL.size(); ++k)
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got.VAL(k)), std::bit_cast<std::uint64_t>(want.VAL(k))) << k;
}

} // namespace

// Numberings of real start-ups with periodic and Dirichlet sides, element
// blocks of random values (some below the threshold, some cancelling): the
// assembly gives bit for bit the matrices of the plain reference.
TEST(Assembly, IdenticalToThePlainRowByRowAssemblyOnPeriodicAndDirichletMeshes) {
    struct Case {
        const char* name;
        int m, n;
        std::string bcs;
    };
    // Square tags: 1 bottom, 2 right, 3 top, 4 left; right and left paired.
    const std::string periodic = "btag 2 vel 4\nbtag 4 vel 4\nbtag 2 p 4\nbtag 4 p 4\n";
    const std::vector<Case> cases = {
        {"walls, periodic sides, no pressure value", 4, 5, periodic + "btag 1 vel 1 0.0 0.0\nbtag 3 vel 1 0.0 0.0\n"},
        {"one wall, pressure given on top", 3, 4,
         periodic + "btag 1 vel 1 0.0 0.0\nbtag 3 p 1 0.0\nbtag 3 v 1 0.0\n"},
        {"one element across the periodic direction", 1, 6, periodic + "btag 1 vel 1 0.0 0.0\n"},
    };
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setup_test::start_up(setup_test::square_mesh(c.m), "gvar_n " + std::to_string(c.n) + "\n" + c.bcs);
        mesh::MAKE_GLOBAL_INDICES();  // the reference's lists (the set-up keeps none)
        const int nb = mesh::NB;
        std::vector<double> A(static_cast<size_t>(nb) * nb * mesh::NELEM);
        for (size_t k = 0; k < A.size(); ++k) {
            const int kind = static_cast<int>(k % 7);
            A[k] = kind == 0 ? 1e-16 * value(rng) : kind == 1 ? 0.0 : value(rng);
        }
        struct Var {
            char name;
            int nbndry, nmh, nmd;
        };
        for (const Var v : {Var{'p', mesh::NBNDRY_P, mesh::NMH_P, mesh::NMD_P},
                            Var{'u', mesh::NBNDRY_U, mesh::NMH_U, mesh::NMD_U},
                            Var{'v', mesh::NBNDRY_V, mesh::NMH_V, mesh::NMD_V}}) {
            SCOPED_TRACE(std::string(1, v.name));
            CSR_MATRIX AHH, AHD, ref_hh, ref_hd;
            if (v.name == 'p') {
                cx::captured_lines([&] { GLOBAL_LAPLACIAN_SCHUR_COMPL(AHH, AHD, A, v.nbndry, v.nmh, v.nmd); });
                reference_assembly(ref_hh, ref_hd, A, v.nbndry, v.nmh, v.nmd, v.nmd == 0, mesh::GLBL_P_SORT_NENTRIES,
                                   mesh::GLBL_P_SORT_INDICES, mesh::GLBL_P_SORT_ELEM, mesh::GLBL_P_SORT_NODE,
                                   [](int j, int e) { return mesh::GLOBAL_NUMBER_P(j, e); });
            } else if (v.name == 'u') {
                cx::captured_lines([&] { GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(AHH, AHD, A, v.nbndry, v.nmh, v.nmd); });
                reference_assembly(ref_hh, ref_hd, A, v.nbndry, v.nmh, v.nmd, false, mesh::GLBL_U_SORT_NENTRIES,
                                   mesh::GLBL_U_SORT_INDICES, mesh::GLBL_U_SORT_ELEM, mesh::GLBL_U_SORT_NODE,
                                   [nb](int j, int e) { return mesh::BMAP_U((e - 1) * nb + j); });
            } else {
                cx::captured_lines([&] { GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_V(AHH, AHD, A, v.nbndry, v.nmh, v.nmd); });
                reference_assembly(ref_hh, ref_hd, A, v.nbndry, v.nmh, v.nmd, false, mesh::GLBL_V_SORT_NENTRIES,
                                   mesh::GLBL_V_SORT_INDICES, mesh::GLBL_V_SORT_ELEM, mesh::GLBL_V_SORT_NODE,
                                   [nb](int j, int e) { return mesh::BMAP_V((e - 1) * nb + j); });
            }
            ASSERT_GT(stored(ref_hh), v.nmh);
            expect_identical(AHH, ref_hh, "free-free block");
            expect_identical(AHD, ref_hd, "free-Dirichlet block");
        }
        // The cases cover the bordered pressure and Dirichlet blocks that are not empty.
        if (c.m == 4) { EXPECT_EQ(mesh::NMD_P, 0); }
        EXPECT_GT(mesh::NMD_U, 0);
    }
    setup_test::reset_run();
}
