// Interior solves through one eigenbasis per element: on square, thin,
// stretched and curved elements, for the pressure's and the time step's
// Helmholtz operators, the basis gives the interior solve, the condensed
// term and the recovery of a solve of the element's system in extended
// precision as accurately as the stored inverse does; vectors with other
// diagonals in the lanes beside a vector leave its bits alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "condense_support.hpp"
#include "mesh/mesh.hpp"
#include "operators/interior_eigen.hpp"
#include "operators/mat_ops.hpp"

namespace {

using cx::Point;
namespace sc = static_condensation;
using ld = long double;
constexpr double EPS = 2.220446049250313e-16;

std::vector<double> wavy(int n, double phase) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::sin(phase + 0.37 * i) + 0.1 * (i % 7);
    return v;
}

// x = A^-1 b in extended precision (A n x n column by column), Gaussian
// elimination with partial pivoting.
std::vector<ld> extended_solve(const std::vector<double>& A, int n, const std::vector<ld>& b) {
    std::vector<ld> a(A.begin(), A.end()), x(b);
    auto at = [&](int i, int j) -> ld& { return a[static_cast<size_t>(j) * n + i]; };
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(at(r, c)) > std::fabs(at(p, c))) p = r;
        for (int j = 0; j < n; ++j) std::swap(at(c, j), at(p, j));
        std::swap(x[static_cast<size_t>(c)], x[static_cast<size_t>(p)]);
        for (int r = c + 1; r < n; ++r) {
            const ld f = at(r, c) / at(c, c);
            for (int j = c; j < n; ++j) at(r, j) -= f * at(c, j);
            x[static_cast<size_t>(r)] -= f * x[static_cast<size_t>(c)];
        }
    }
    for (int r = n - 1; r >= 0; --r) {
        ld s = x[static_cast<size_t>(r)];
        for (int j = r + 1; j < n; ++j) s -= at(r, j) * x[static_cast<size_t>(j)];
        x[static_cast<size_t>(r)] = s / at(r, r);
    }
    return x;
}

// Largest difference of y from the extended reference, relative to the
// reference's largest entry.
double relative_error(const double* y, const std::vector<ld>& want) {
    ld diff = 0.0L, big = 0.0L;
    for (size_t i = 0; i < want.size(); ++i) {
        diff = std::max(diff, std::fabs(static_cast<ld>(y[i]) - want[i]));
        big = std::max(big, std::fabs(want[i]));
    }
    return static_cast<double>(diff / big);
}

// One element's blocks on the current mesh: K_II, K_BI, the interior mass.
struct ElementBlocks {
    std::vector<double> KII, KBI, mass;
};
ElementBlocks element_blocks(const cx::ElementMatrices& m, const cx::CondensedBlocks& c, int e) {
    const int ni = mesh::NI, nb = mesh::NB, np = mesh::NPEREL;
    const size_t sii = static_cast<size_t>(ni) * ni, sbi = static_cast<size_t>(nb) * ni;
    ElementBlocks b;
    b.KII.assign(c.I.begin() + (e - 1) * sii, c.I.begin() + e * sii);
    b.KBI.assign(c.C.begin() + (e - 1) * sbi, c.C.begin() + e * sbi);
    for (int i = 0; i < ni; ++i) b.mass.push_back(m.W[static_cast<size_t>((e - 1) * np + nb + i)]);
    return b;
}

std::vector<double> helmholtz(const ElementBlocks& b, double sigma) {
    const int ni = mesh::NI;
    std::vector<double> A = b.KII;
    for (int i = 0; i < ni; ++i) A[static_cast<size_t>(i) * ni + i] += sigma * b.mass[static_cast<size_t>(i)];
    return A;
}

// The element's three products by the basis against the extended solve of
// its system, and the interior solve by the stored inverse (inverted as
// the operators' set-up inverts it) against the same.
struct Errors {
    double interior = 0.0, condensed = 0.0, recovered = 0.0, stored = 0.0;
};
Errors element_errors(const sc::InteriorEigenbasis& basis, const ElementBlocks& b, int e, double sigma) {
    const int ni = mesh::NI, nb = mesh::NB;
    std::vector<double> d(static_cast<size_t>(basis.nelem) * ni);
    EXPECT_TRUE(sc::EIGEN_DIAGONAL(basis, sigma, d));
    const std::vector<double> A = helmholtz(b, sigma);
    const auto f = wavy(ni, 0.3 * e + sigma * 1e-3), ub = wavy(nb, 1.7 + e);
    // References: x = A^-1 f, the condensed term K_BI x, u = A^-1 (f - K_IB ub).
    const std::vector<ld> x = extended_solve(A, ni, std::vector<ld>(f.begin(), f.end()));
    std::vector<ld> kbx(static_cast<size_t>(nb), 0.0L), g(f.begin(), f.end());
    for (int r = 0; r < nb; ++r)
        for (int i = 0; i < ni; ++i) kbx[static_cast<size_t>(r)] += static_cast<ld>(b.KBI[static_cast<size_t>(i) * nb + r]) * x[static_cast<size_t>(i)];
    for (int i = 0; i < ni; ++i)
        for (int r = 0; r < nb; ++r)
            g[static_cast<size_t>(i)] -= static_cast<ld>(b.KBI[static_cast<size_t>(i) * nb + r]) * ub[static_cast<size_t>(r)];
    const std::vector<ld> u = extended_solve(A, ni, g);

    std::vector<double> work(static_cast<size_t>(sc::eigen_work_size(1, ni, nb)));
    std::vector<double> y(static_cast<size_t>(ni)), yb(static_cast<size_t>(nb)), out(static_cast<size_t>(ni));
    Errors err;
    sc::eigen_interior<1>(basis, e, d.data(), 0, f.data(), ni, out.data(), ni, work.data());
    err.interior = relative_error(out.data(), x);
    sc::eigen_condense<1>(basis, e, d.data(), 0, f.data(), ni, y.data(), ni, yb.data(), nb, work.data());
    err.condensed = relative_error(yb.data(), kbx);
    sc::eigen_recover<1>(basis, e, d.data(), 0, y.data(), ni, ub.data(), nb, y.data(), ni, work.data());
    err.recovered = relative_error(y.data(), u);

    std::vector<double> inv = A;
    mat_ops::LAPACK_MATRIX_INVERT(ni, inv, "inversion failed");
    for (int i = 0; i < ni; ++i) {
        double s = 0.0;
        for (int j = 0; j < ni; ++j) s += inv[static_cast<size_t>(j) * ni + i] * f[static_cast<size_t>(j)];
        out[static_cast<size_t>(i)] = s;
    }
    err.stored = relative_error(out.data(), x);
    return err;
}

std::unique_ptr<sc::InteriorEigenbasis> build_basis(const cx::ElementMatrices& m, const cx::CondensedBlocks& c) {
    auto basis = sc::MAKE_INTERIOR_EIGENBASIS(mesh::NI, mesh::NB, mesh::NELEM);
    if (basis == nullptr) return nullptr;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const ElementBlocks b = element_blocks(m, c, e);
        EXPECT_TRUE(sc::BUILD_ELEMENT_EIGENBASIS(*basis, e, b.KII.data(), b.mass.data(), b.KBI.data())) << e;
    }
    return basis;
}

struct MeshCase {
    std::string name;
    std::function<void()> mesh;
};

// Thin and stretched elements as a wall's first layer makes them (1000:1
// either way round), a curved one, a square one; orders of the cylinder's
// runs and beyond.
const std::vector<MeshCase>& mesh_cases() {
    static const std::vector<MeshCase> cases = {
        {"square, N 9", [] { cx::box_mesh_2d(9, 1, 1); }},
        {"1000:1 along x, N 9", [] { cx::box_mesh_2d(9, 1, 1, 0.0, 1.0, 0.0, 1e-3); }},
        {"1:1000 along y, N 9", [] { cx::box_mesh_2d(9, 1, 1, 0.0, 1e-3, 0.0, 1.0); }},
        {"1000:1 along x, N 13", [] { cx::box_mesh_2d(13, 1, 1, 0.0, 1.0, 0.0, 1e-3); }},
        {"curved, N 9",
         [] {
             cx::box_mesh_2d(9, 2, 1, 0.0, 2.0, 0.0, 1.0, [](const Point& p) {
                 return Point{p.x + 0.08 * std::sin(2.0 * p.y), p.y + 0.06 * std::sin(1.5 * p.x) * p.y, 0.0};
             });
         }},
        {"curved and stretched 200:1, N 11",
         [] {
             cx::box_mesh_2d(11, 1, 1, 0.0, 1.0, 0.0, 5e-3, [](const Point& p) {
                 return Point{p.x, p.y + 0.02 * p.x * p.x, 0.0};
             });
         }},
    };
    return cases;
}

// The pressure (0), a low and the time step's mass terms on a unit element
// (RKV / DT of the cylinder, 100 / 0.002, times the scheme's 1.5) and a
// mass term that swamps the stiffness (the mass of a thin element is its
// area's share, so the same sigma weighs its modes more alike).
const double SIGMAS[] = {0.0, 1.0, 7.5e4, 1e9};

TEST(InteriorEigen, ElementSolvesKeepTheStoredInversesAccuracy) {
    for (const MeshCase& mc : mesh_cases()) {
        SCOPED_TRACE(mc.name);
        mc.mesh();
        const auto m = cx::element_matrices();
        const auto c = cx::condense(m, 0.0);
        const auto basis = build_basis(m, c);
        ASSERT_NE(basis, nullptr);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            const ElementBlocks b = element_blocks(m, c, e);
            for (const double sigma : SIGMAS) {
                const Errors err = element_errors(*basis, b, e, sigma);
                // Within a few tens of units of the double's rounding of the
                // largest entry, or a few times the stored inverse's error
                // where that is larger.  (Eigenvectors as the double
                // eigensolver gives them miss this by ten to fifty times
                // for the pressure and the low mass terms: their backward
                // error times the interior's condition.)
                const double bound = std::max(4.0 * err.stored, 32.0 * EPS);
                EXPECT_LE(err.interior, bound) << "element " << e << " sigma " << sigma << " stored " << err.stored;
                EXPECT_LE(err.condensed, bound) << "element " << e << " sigma " << sigma;
                EXPECT_LE(err.recovered, bound) << "element " << e << " sigma " << sigma;
            }
        }
    }
}

// Four vectors of four operators (the lanes of four Fourier modes' sigmas)
// each get the bits of the vector on its own, in the condensation, the
// recovery and the interior solve.
TEST(InteriorEigen, EachVectorGetsItsOwnBitsBesideOtherOperators) {
    cx::box_mesh_2d(9, 2, 2, 0.0, 1.0, 0.0, 1.0, [](const Point& p) {
        return Point{p.x + 0.05 * std::sin(3.0 * p.y), p.y + 0.04 * std::sin(2.0 * p.x), 0.0};
    });
    const auto m = cx::element_matrices();
    const auto basis = build_basis(m, cx::condense(m, 0.0));
    ASSERT_NE(basis, nullptr);
    const int ni = mesh::NI, nb = mesh::NB, ne = mesh::NELEM;
    const long per = static_cast<long>(ne) * ni;
    std::vector<double> d(4 * static_cast<size_t>(per));
    const double sigma[4] = {0.0, 4.0, 16.0, 75000.0};
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(sc::EIGEN_DIAGONAL(*basis, sigma[k], std::span<double>(d).subspan(k * per)));
    std::vector<double> work(static_cast<size_t>(sc::eigen_work_size(4, ni, nb)));
    for (int e = 1; e <= ne; ++e) {
        const auto f = wavy(4 * ni, 0.2 * e), ub = wavy(4 * nb, 0.9 * e);
        std::vector<double> y(4 * static_cast<size_t>(ni)), yb(4 * static_cast<size_t>(nb)), u(4 * static_cast<size_t>(ni));
        sc::eigen_condense<4>(*basis, e, d.data(), per, f.data(), ni, y.data(), ni, yb.data(), nb, work.data());
        sc::eigen_interior<4>(*basis, e, d.data(), per, f.data(), ni, u.data(), ni, work.data());
        std::vector<double> r = y;
        sc::eigen_recover<4>(*basis, e, d.data(), per, y.data(), ni, ub.data(), nb, r.data(), ni, work.data());
        for (int k = 0; k < 4; ++k) {
            std::vector<double> y1(static_cast<size_t>(ni)), yb1(static_cast<size_t>(nb)), u1(static_cast<size_t>(ni));
            const double* dk = d.data() + k * per;
            sc::eigen_condense<1>(*basis, e, dk, 0, f.data() + k * ni, ni, y1.data(), ni, yb1.data(), nb, work.data());
            sc::eigen_interior<1>(*basis, e, dk, 0, f.data() + k * ni, ni, u1.data(), ni, work.data());
            EXPECT_TRUE(std::equal(y1.begin(), y1.end(), y.begin() + k * ni)) << e << " " << k;
            EXPECT_TRUE(std::equal(yb1.begin(), yb1.end(), yb.begin() + k * nb)) << e << " " << k;
            EXPECT_TRUE(std::equal(u1.begin(), u1.end(), u.begin() + k * ni)) << e << " " << k;
            sc::eigen_recover<1>(*basis, e, dk, 0, y1.data(), ni, ub.data() + k * nb, nb, y1.data(), ni, work.data());
            EXPECT_TRUE(std::equal(y1.begin(), y1.end(), r.begin() + k * ni)) << e << " " << k;
        }
    }
}

TEST(InteriorEigen, NoBasisForSmallInteriorsBadWeightsOrIndefiniteOperators) {
    EXPECT_EQ(sc::MAKE_INTERIOR_EIGENBASIS(4, 12, 3), nullptr);   // N 4
    EXPECT_EQ(sc::MAKE_INTERIOR_EIGENBASIS(49, 32, 0), nullptr);
    EXPECT_EQ(sc::MAKE_INTERIOR_EIGENBASIS(sc::EIGEN_MOST_INTERIOR + 1, 32, 1), nullptr);
    cx::box_mesh_2d(9, 1, 1);
    const auto m = cx::element_matrices();
    const auto c = cx::condense(m, 0.0);
    auto basis = sc::MAKE_INTERIOR_EIGENBASIS(mesh::NI, mesh::NB, mesh::NELEM);
    ASSERT_NE(basis, nullptr);
    ElementBlocks b = element_blocks(m, c, 1);
    for (const double bad : {0.0, -1.0, std::nan("")}) {
        ElementBlocks w = b;
        w.mass[7] = bad;
        EXPECT_FALSE(sc::BUILD_ELEMENT_EIGENBASIS(*basis, 1, w.KII.data(), w.mass.data(), w.KBI.data())) << bad;
    }
    EXPECT_FALSE(sc::BUILD_ELEMENT_EIGENBASIS(*basis, 2, b.KII.data(), b.mass.data(), b.KBI.data()));
    ASSERT_TRUE(sc::BUILD_ELEMENT_EIGENBASIS(*basis, 1, b.KII.data(), b.mass.data(), b.KBI.data()));
    // The Laplace interior is definite: its smallest eigenvalue is positive,
    // and a mass term of minus it leaves no definite operator.
    const double l0 = basis->eigenvalues(1)[0];
    EXPECT_GT(l0, 0.0);
    std::vector<double> d(static_cast<size_t>(mesh::NI), 7.0);
    EXPECT_FALSE(sc::EIGEN_DIAGONAL(*basis, -l0, d));
    EXPECT_EQ(d[0], 7.0);
    EXPECT_FALSE(sc::EIGEN_DIAGONAL(*basis, 0.0, std::span<double>(d).first(3)));
    EXPECT_TRUE(sc::EIGEN_DIAGONAL(*basis, -0.5 * l0, d));
}

} // namespace
