// The element Laplacian: exact integrals of polynomial fields, agreement with
// dense operator products, symmetry, constants in the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "elemops_support.hpp"
#include "platform/blas_lapack.hpp"

using namespace elemops_test;

namespace {

// Fills the weights WE first and the Laplacian blocks after them; a mesh has to be built before
// this is called. WE stays available afterwards, and the dense comparison further down reads it
// again as its quadrature weights.
void build_operators() {
    captured([] {
        element::MAKE_WE();
        element::MAKE_LE();
    });
}

// Degrees up to N - 2 per direction, so that GLL quadrature of every product
// (and of the radius weight) is exact.
const FormCase kCases2D[] = {
    {{1, 0, 0}, {1, 0, 0}}, {{2, 1, 0}, {1, 3, 0}}, {{3, 3, 0}, {2, 2, 0}},
    {{0, 2, 0}, {1, 1, 0}}, {{3, 0, 0}, {0, 3, 0}}, {{0, 0, 0}, {2, 3, 0}},
};

// Serves as the scale of the relative tolerances below. An empty vector gives 0.
double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::abs(x));
    return m;
}

// Eigenvalues of a symmetric n x n matrix, ascending.
std::vector<double> eigenvalues(std::vector<double> M, int n) {
    // M is taken by value because dsyev overwrites the matrix it is given; the caller's copy stays
    // intact.
    std::vector<double> w(n);
    int lwork = -1, info = 0;
    double query = 0.0;
    blas_int nn = n;
    // Workspace query: with lwork = -1 LAPACK computes nothing and puts the best workspace size in
    // query, as a double. "N" asks for eigenvalues without vectors, "U" reads the upper triangle,
    // and the trailing 1, 1 are the hidden Fortran lengths of the two character arguments.
    dsyev_("N", "U", &nn, M.data(), &nn, w.data(), &query, &lwork, &info, 1, 1);
    lwork = static_cast<int>(query);
    std::vector<double> work(lwork);
    dsyev_("N", "U", &nn, M.data(), &nn, w.data(), work.data(), &lwork, &info, 1, 1);
    EXPECT_EQ(info, 0);
    return w;
}

// Symmetric, rows summing to 0, positive semi-definite with the constants as
// its only kernel.
void expect_stiffness_properties(const std::vector<double>& L) {
    const int n = mesh::NPEREL;
    const double scale = max_abs(L);
    for (int a = 0; a < n; ++a) {
        double row = 0.0, row_abs = 0.0;
        for (int b = 0; b < n; ++b) {
            // Storage is column-major: L[b * n + a] is row a, column b.
            EXPECT_NEAR(L[b * n + a], L[a * n + b], 1e-13 * scale);
            row += L[b * n + a];
            row_abs += std::abs(L[b * n + a]);
        }
        // The row sum cancels large terms of opposite sign, so its rounding error is measured
        // against the sum of their magnitudes and not against the sum itself.
        EXPECT_NEAR(row, 0.0, 1e-12 * row_abs) << "row " << a + 1;
    }
    const auto ev = eigenvalues(L, n);
    // The eigenvalues ascend, so ev[0] near 0 rules out negative ones beyond rounding, and ev[1]
    // clearly above 0 leaves room for a single kernel vector, the constant one.
    EXPECT_NEAR(ev[0], 0.0, 1e-12 * scale);
    EXPECT_GT(ev[1], 1e-6 * scale);
}

} // namespace

TEST(ElementLaplacian, PlanarFormsAreExactOnRectangles) {
    reset_run();
    build_mesh_2d(rect_mesh({0.0, 0.7, 2.0}, {0.0, 0.4, 1.5}), 5);
    build_operators();
    for (const auto& c : kCases2D) {
        const double exact = exact_form(c.f, c.g, 2.0, 1.5, 0.0, false);
        const double got = discrete_form(c.f, c.g, [](int e) { return laplacian(e, 0); });
        // Relative for large integrals, absolute below 1. The case with f constant has the exact
        // value 0, where a purely relative bound would allow no rounding at all.
        EXPECT_NEAR(got, exact, 1e-12 * std::max(1.0, std::abs(exact)))
            << c.f.a << c.f.b << " " << c.g.a << c.g.b;
    }
}

TEST(ElementLaplacian, AxisymmetricFormsCarryTheRadius) {
    reset_run();
    parameters::AXISYMMETRIC = true;
    // With N = 5 the GLL rule is exact up to degree 2N - 3 = 7. The case x^3 y^3 against x^2 y^2
    // reaches degree 5 in y, and 6 once the radius multiplies it.
    build_mesh_2d(rect_mesh({0.0, 0.7, 2.0}, {0.0, 0.4, 1.5}), 5);
    build_operators();
    for (const auto& c : kCases2D) {
        const double exact = exact_form(c.f, c.g, 2.0, 1.5, 0.0, true);
        const double got = discrete_form(c.f, c.g, [](int e) { return laplacian(e, 0); });
        EXPECT_NEAR(got, exact, 1e-12 * std::max(1.0, std::abs(exact)))
            << c.f.a << c.f.b << " " << c.g.a << c.g.b;
    }
    // Elements on the axis stay finite and keep their properties.
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const auto L = laplacian(e, 0);
        // max_abs passes over NaN entries, since std::max(m, NaN) returns m, so finiteness is
        // asserted before any scale is taken.
        for (double x : L) ASSERT_TRUE(std::isfinite(x));
        // Nodes at y = 0 carry zero weight, yet their rows do not vanish: the y-derivative of
        // their basis functions is non-zero at the nodes above them.
        expect_stiffness_properties(L);
    }
}

TEST(ElementLaplacian, HexahedralFormsIncludeTheZTerm) {
    reset_run();
    build_box_3d(4, 2.0, 1.5, 0.5);
    build_operators();
    // The last pair depends on z alone, so its x and y terms are zero and the integral rests
    // entirely on the z term.
    const FormCase cases[] = {{{1, 0, 2}, {0, 1, 1}}, {{2, 1, 1}, {1, 2, 2}}, {{0, 0, 2}, {0, 0, 1}}};
    for (const auto& c : cases) {
        const double exact = exact_form(c.f, c.g, 2.0, 1.5, 0.5, false);
        const double got = discrete_form(c.f, c.g, [](int e) { return laplacian(e, 0); });
        EXPECT_NEAR(got, exact, 1e-12 * std::max(1.0, std::abs(exact)));
    }
    expect_stiffness_properties(laplacian(1, 0));
}

TEST(ElementLaplacian, EqualsTheDenseOperatorProductsOnCurvedElements) {
    for (bool axi : {false, true}) {
        reset_run();
        parameters::AXISYMMETRIC = axi;
        Mesh2D disc = disc_mesh();
        // Shift the disc off the axis for the radius-weighted case.
        if (axi) {
            // Vertices and curve map move by the same 1.5, otherwise corners and curved sides
            // would no longer meet. The unit disc then spans y from 0.5 to 2.5, so the radius
            // stays positive.
            for (auto& v : disc.verts) v[1] += 1.5;
            // The old map is copied first and captured by value; a lambda that called disc.map
            // itself would recurse into its own replacement.
            auto inner = disc.map;
            disc.map = [inner](int e, double a, double b) {
                auto p = inner(e, a, b);
                p[1] += 1.5;
                return p;
            };
        }
        build_mesh_2d(disc, 6);
        build_operators();
        const int n = mesh::NPEREL;
        for (int e = 1; e <= mesh::NELEM; ++e) {
            const auto& dx = dense_ops().dx[e - 1];
            const auto& dy = dense_ops().dy[e - 1];
            std::vector<double> ref(static_cast<size_t>(n) * n, 0.0);
            for (int i = 1; i <= n; ++i) {
                // WE is numbered from 1 through all elements in turn: with N = 6, n is 36 and node
                // 1 of element 2 is g = 37.
                const long g = static_cast<long>(e - 1) * n + i;
                double c = element::WE(g);
                if (axi) c *= mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(i, e));
                // Adds node i's share of Dx^T C Dx + Dy^T C Dy, where C is the diagonal of the
                // weights c. Column a of dx holds the derivative of basis function a at the nodes,
                // so a * n + (i - 1) is its value at node i.
                for (int b = 0; b < n; ++b)
                    for (int a = 0; a < n; ++a)
                        ref[b * n + a] += c * (dx[a * n + (i - 1)] * dx[b * n + (i - 1)] +
                                               dy[a * n + (i - 1)] * dy[b * n + (i - 1)]);
            }
            const auto L = laplacian(e, 0);
            const double scale = max_abs(ref);
            for (size_t k = 0; k < L.size(); ++k) ASSERT_NEAR(L[k], ref[k], 1e-13 * scale) << e;
            expect_stiffness_properties(L);
        }
    }
}

TEST(ElementLaplacian, TwoNodesPerSideFillOnlyTheBoundaryBlocks) {
    reset_run();
    build_mesh_2d(rect_mesh({0.0, 1.0, 3.0}, {0.0, 2.0}), 2);
    build_operators();
    EXPECT_EQ(mesh::NB, 4);
    // With two nodes per side all four nodes are vertices. Blocks that involve interior nodes stay
    // unallocated here, which differs from being allocated with size 0.
    EXPECT_FALSE(element::LE_I_FIELDS_P.is_allocated());
    EXPECT_FALSE(element::LE_C_FIELDS.is_allocated());
    EXPECT_FALSE(element::LE_CT_FIELDS.is_allocated());
    EXPECT_FALSE(element::HE_I_FIELDS_U.is_allocated());
    // Bilinear fields: grad f . grad g integrated exactly by the 2-point rule
    // only for f = x, g = x (constant integrand).
    const double got = discrete_form({1, 0, 0}, {1, 0, 0}, [](int e) { return laplacian(e, 0); });
    // The gradient of x has length 1, so the form equals the area, 3 by 2.
    EXPECT_NEAR(got, 3.0 * 2.0, 1e-13);
    for (int e = 1; e <= mesh::NELEM; ++e) expect_stiffness_properties(laplacian(e, 0));
}
