// Assembly of the global condensed boundary matrices: storage forms, the
// border of a singular pressure system, the contribution threshold, the fill
// report, and agreement with a dense sum of the element blocks.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "condense_support.hpp"
#include "core/constants.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/glbl_bndry_matrix_assembly.hpp"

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
            if (k > m.ROWINDEX(r)) EXPECT_LT(m.COL(k - 1), m.COL(k)) << "row " << r;
            out[{r, m.COL(k)}] = m.VAL(k);
        }
    return out;
}

int rows(const CSR_MATRIX& m) { return static_cast<int>(m.ROWINDEX.size()) - 1; }
int stored(const CSR_MATRIX& m) { return m.ROWINDEX(rows(m) + 1) - 1; }

const std::string P_PREFIX = "         Pressure Laplace matrix has ";
const std::string VEL_PREFIX = "         Viscous diffusion Helmholtz matrix has ";
const std::string S_PREFIX = "         Scalar field viscous diffusion Helmholtz matrix has ";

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
    for (const auto& [routine, prefix] : family) {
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

TEST(Assembly, ContributionThresholdAndCancellation) {
    const double below = 9.999999960041972e-12;  // the single-precision 1e-11
    ASSERT_EQ(below, core::SP_1EM11);
    // Dofs 1 and 2 are shared by both elements (a ring of two elements), so
    // the coupling (1, 2) is the sum of one entry of each element.
    chain({{1, 2}, {2, 1}}, 2);
    CSR_MATRIX AHH, AHD;
    struct Case {
        double a12, b21;          // the two contributions to entry (1, 2)
        double d1, d2;            // diagonal contributions of element 1 (element 2 adds 0)
        bool stored12;
        double v12, v11;
    };
    const std::vector<Case> cases = {
        {below, 0.0, 1.0, 1.0, false, 0.0, 1.0},     // at the threshold: dropped
        {-below, 0.0, 1.0, 1.0, false, 0.0, 1.0},
        {1e-11, 0.0, 1.0, 1.0, true, 1e-11, 1.0},    // just above: kept
        {0.75, -0.75, 1.0, 1.0, true, 0.0, 1.0},     // cancellation leaves a stored 0.0
        {0.5, 0.25, below, 1.0, true, 0.75, 0.0},    // a diagonal below the threshold: stored as 0.0
    };
    for (const auto& c : cases) {
        // element 1: rows/columns (dof 1, dof 2); element 2: (dof 2, dof 1).
        const auto A = blocks({{c.d1, c.a12, c.a12, c.d2}, {0.0, c.b21, c.b21, 0.0}});
        cx::captured_lines([&] { GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(AHH, AHD, A, 2, 2, 0); });
        const auto got = entries(AHH);
        EXPECT_EQ(got.count({1, 2}) == 1, c.stored12) << c.a12 << " " << c.b21;
        if (c.stored12) EXPECT_EQ(got.at({1, 2}), c.v12);
        ASSERT_EQ(got.count({1, 1}), 1u);
        EXPECT_EQ(got.at({1, 1}), c.v11);
        EXPECT_EQ(std::signbit(got.at({1, 1})), false);
    }
    // A NaN contribution fails the magnitude test and is left out.
    const auto A = blocks({{1.0, std::nan(""), std::nan(""), 1.0}, {0.0, 0.0, 0.0, 0.0}});
    cx::captured_lines([&] { GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(AHH, AHD, A, 2, 2, 0); });
    EXPECT_EQ(entries(AHH).count({1, 2}), 0u);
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
                    if (std::fabs(a) > core::SP_1EM11)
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
            if (s.bordered) EXPECT_EQ(hh.at({i, nmh + 1}), 1.0);
        }
    }
}
