// Wavenumber terms of the fields and the Helmholtz blocks of u, v, w and the
// scalar, planar and axisymmetric.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/constants.hpp"
#include "elemops_support.hpp"

using namespace elemops_test;
namespace el = element;

namespace {

// MAKE_WE runs before MAKE_LE, the order the tests keep, and both write to the console, so
// captured swallows their output here.
void build_operators() {
    captured([] {
        el::MAKE_WE();
        el::MAKE_LE();
    });
}

// Field K of the perturbation gets modes[K - 1], since field 0 is the base flow. The old array is
// released first so that a later call may pass a different number of modes.
void set_pert(const std::vector<double>& modes) {
    parameters::PERT_ACTIVE = true;
    parameters::NPERT = static_cast<int>(modes.size());
    parameters::FLOQ_MODES.deallocate();
    parameters::FLOQ_MODES.allocate(parameters::NPERT);
    for (int k = 1; k <= parameters::NPERT; ++k) parameters::FLOQ_MODES(k) = modes[k - 1];
}

// WE is one flat, one-based array with the elements one after another: with 16 nodes per element,
// node 3 of element 2 is entry 16 + 3 = 19. The cast makes the product a long before it can
// overflow an int.
double weight(int e, int j) { return el::WE(static_cast<long>(e - 1) * mesh::NPEREL + j); }
// In axisymmetric runs the y coordinate is the radius. GLOBAL_NUMBER takes the local node first
// and the element second.
double radius(int e, int j) { return mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(j, e)); }

// Diagonal entry of local node j of element e, field K, from a boundary and
// an interior block.
double diag(const core::Array<double, 4>& B, const core::Array<double, 4>& I, int e, int K, int j) {
    // Local numbering puts the NB boundary nodes first, so an interior node j is entry j - NB of
    // the interior block, which starts again at 1.
    return j <= mesh::NB ? B(j, j, e, K) : I(j - mesh::NB, j - mesh::NB, e, K);
}
// The pressure block holds the Laplacian without a lambda term, which makes it the reference the
// velocity diagonals are compared with.
double diag_p(int e, int K, int j) { return diag(el::LE_B_FIELDS_P, el::LE_I_FIELDS_P, e, K, j); }
double diag_u(int e, int K, int j) { return diag(el::HE_B_FIELDS_U, el::HE_I_FIELDS_U, e, K, j); }
double diag_v(int e, int K, int j) { return diag(el::HE_B_FIELDS_V, el::HE_I_FIELDS_V, e, K, j); }
double diag_w(int e, int K, int j) { return diag(el::HE_B_FIELDS_W, el::HE_I_FIELDS_W, e, K, j); }

// Copies the block of one element and field in storage order. This relies on the first two indices
// varying fastest, so that the block is one contiguous run starting at (1, 1).
std::vector<double> slab(const core::Array<double, 4>& a, int e, int K) {
    const long n = a.extent(1) * a.extent(2);
    const double* p = &a(1, 1, e, K);
    return {p, p + n};
}

// Every off-diagonal entry of the full matrices equal bit for bit.
void expect_same_off_diagonal(const std::vector<double>& A, const std::vector<double>& B) {
    // A failing ASSERT leaves this helper at the first differing entry, but the calling test
    // carries on.
    const int n = mesh::NPEREL;
    for (int b = 0; b < n; ++b)
        for (int a = 0; a < n; ++a)
            if (a != b) { ASSERT_EQ(A[b * n + a], B[b * n + a]) << a << " " << b; }
}

std::vector<double> helmholtz(const core::Array<double, 4>& B, const core::Array<double, 4>& I,
                              int e, int K) {
    // Without interior nodes there is no interior block to read, so a null pointer is passed in
    // its place.
    return full_matrix(e, K, B, mesh::HAS_INNER_NODES ? &I : nullptr);
}
// Fixed to field 0 and taking just the element, so that it can be handed to discrete_form as a
// callback.
std::vector<double> helmholtz_u(int e) { return helmholtz(el::HE_B_FIELDS_U, el::HE_I_FIELDS_U, e, 0); }
std::vector<double> helmholtz_s(int e) { return helmholtz(el::HE_B_FIELDS_S, el::HE_I_FIELDS_S, e, 0); }

} // namespace

TEST(WavenumberTerm, PlanarFieldsAddTheSquaredWavenumberTimesTheWeight) {
    reset_run();
    build_mesh_2d(rect_mesh({0.0, 0.8, 2.0}, {0.0, 0.7}), 4);
    set_pert({2.0, -2.0, 0.5});
    build_operators();
    // Indexed by field, with 0 for the base field: field 3 must add 0.5 * 0.5 = 0.25 times the
    // weight to each diagonal entry.
    const double k[4] = {0.0, 2.0, -2.0, 0.5};
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const auto L0 = laplacian(e, 0);
        for (int K = 1; K <= 3; ++K) {
            const auto LK = laplacian(e, K);
            expect_same_off_diagonal(LK, L0);
            for (int j = 1; j <= mesh::NPEREL; ++j)
                EXPECT_NEAR(diag_p(e, K, j) - diag_p(e, 0, j), k[K] * k[K] * weight(e, j),
                            1e-13 * std::abs(diag_p(e, 0, j)));
            // The coupling blocks join boundary nodes to interior nodes and so hold no diagonal
            // entry. The wavenumber term cannot reach them, and they must match field 0 exactly.
            EXPECT_EQ(slab(el::LE_C_FIELDS, e, K), slab(el::LE_C_FIELDS, e, 0));
            EXPECT_EQ(slab(el::LE_CT_FIELDS, e, K), slab(el::LE_CT_FIELDS, e, 0));
        }
        EXPECT_EQ(laplacian(e, 2), laplacian(e, 1));  // -k and k
        // LE_CT is the transpose of LE_C, with the interior node as its first index. The tolerance
        // is scaled by a diagonal entry because a coupling entry may itself be close to zero.
        for (int b = 1; b <= mesh::NB; ++b)
            for (int a = 1; a <= mesh::NI; ++a)
                EXPECT_NEAR(el::LE_CT_FIELDS(a, b, e, 0), el::LE_C_FIELDS(b, a, e, 0),
                            1e-13 * std::abs(diag_p(e, 0, b)));
    }
}

TEST(WavenumberTerm, AxisymmetricFieldsDivideByTheRadiusOffTheAxis) {
    // Radius of the bottom side of the mesh, and whether it counts as off the
    // axis (strictly above the single-precision 1e-11).
    struct Case {
        double bottom;
        bool off_axis;
    };
    // The second value is 1e-11 rounded to single precision. It equals the threshold and so still
    // counts as on the axis, while the double 1e-11 lies just above it. The negative radius shows
    // that the comparison uses the sign and not the size.
    const Case cases[] = {{0.0, false}, {9.999999960041972e-12, false}, {-0.25, false},
                          {1e-11, true}};
    for (const auto& c : cases) {
        reset_run();
        parameters::AXISYMMETRIC = true;
        build_mesh_2d(rect_mesh({0.0, 0.8, 2.0}, {0.0, 0.7}), 4);
        // The bottom side is moved after the mesh is built and before the operators are, so the
        // build sees the new radius at those nodes.
        for (long g = 1; g <= mesh::NUMBER_X; ++g)
            if (mesh::GLOBAL_Y(g) == 0.0) mesh::GLOBAL_Y(g) = c.bottom;
        set_pert({1.5});
        build_operators();
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NPEREL; ++j) {
                const double r = radius(e, j);
                const double d0 = diag_p(e, 0, j), d1 = diag_p(e, 1, j);
                // Dividing by the zero radius of the first case would give an infinite or
                // undefined entry.
                ASSERT_TRUE(std::isfinite(d1));
                // The exact comparison works because these radii were assigned from c.bottom
                // itself.
                if (r == c.bottom && !c.off_axis) {
                    EXPECT_EQ(d1, d0) << c.bottom;
                } else {
                    // 2.25 is the squared wavenumber 1.5. One factor r of the volume element
                    // cancels one of 1/r^2, which leaves 1/r.
                    const double term = 2.25 * weight(e, j) / r;
                    // At r = 1e-11 the term dwarfs the field-0 diagonal, while elsewhere it can be
                    // the smaller one, so the tolerance follows the larger of the two.
                    EXPECT_NEAR(d1 - d0, term, 1e-12 * std::max(std::abs(term), std::abs(d0)));
                }
            }
    }
}

TEST(HelmholtzBlocks, PlanarMassTermOnTheDiagonalAndEqualComponents) {
    reset_run();
    parameters::WVEL_ACTIVE = true;
    parameters::SCALAR_ACTIVE = true;
    parameters::RKV = 1.0;  // so that the scalar's constant equals the velocity's
    build_mesh_2d(rect_mesh({0.0, 0.8, 2.0}, {0.0, 0.7, 1.0}), 5);
    build_operators();
    // The scalar blocks are compared with those of u at the end, which makes sense only if both
    // constants agree bit for bit.
    ASSERT_EQ(el::LAMBDA_S, el::LAMBDA);
    for (int e = 1; e <= mesh::NELEM; ++e) {
        expect_same_off_diagonal(helmholtz(el::HE_B_FIELDS_U, el::HE_I_FIELDS_U, e, 0),
                                 laplacian(e, 0));
        for (int j = 1; j <= mesh::NPEREL; ++j)
            EXPECT_EQ(diag_u(e, 0, j), diag_p(e, 0, j) + el::LAMBDA * weight(e, j));
    }
    // A planar run has no 1/r^2 terms to set the components apart, so v, w and the scalar repeat
    // the blocks of u exactly.
    EXPECT_TRUE(std::equal(el::HE_B_FIELDS_V.begin(), el::HE_B_FIELDS_V.end(), el::HE_B_FIELDS_U.begin()));
    EXPECT_TRUE(std::equal(el::HE_I_FIELDS_V.begin(), el::HE_I_FIELDS_V.end(), el::HE_I_FIELDS_U.begin()));
    EXPECT_TRUE(std::equal(el::HE_B_FIELDS_W.begin(), el::HE_B_FIELDS_W.end(), el::HE_B_FIELDS_U.begin()));
    EXPECT_TRUE(std::equal(el::HE_I_FIELDS_W.begin(), el::HE_I_FIELDS_W.end(), el::HE_I_FIELDS_U.begin()));
    EXPECT_TRUE(std::equal(el::HE_B_FIELDS_S.begin(), el::HE_B_FIELDS_S.end(), el::HE_B_FIELDS_U.begin()));
    EXPECT_TRUE(std::equal(el::HE_I_FIELDS_S.begin(), el::HE_I_FIELDS_S.end(), el::HE_I_FIELDS_U.begin()));
}

namespace {

// Each entry lists the powers of f and then of g: the second pair is x^2 y with x y^3. The pair of
// constants has no gradient and leaves the lambda term alone, as does x^3 with y^3, whose
// gradients are perpendicular.
const FormCase kCases[] = {
    {{1, 0, 0}, {1, 0, 0}}, {{2, 1, 0}, {1, 3, 0}}, {{3, 3, 0}, {2, 2, 0}},
    {{0, 2, 0}, {1, 1, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{3, 0, 0}, {0, 3, 0}},
};
// Fields vanishing on the axis (a factor y), for the operators with 1/r terms.
const FormCase kCasesOnAxis[] = {
    {{0, 1, 0}, {0, 1, 0}}, {{1, 1, 0}, {2, 2, 0}}, {{3, 1, 0}, {0, 3, 0}}, {{2, 3, 0}, {1, 2, 0}},
};

// Upper corner of the domain, shared by the meshes and the hand integrals, which must cover the
// same rectangle.
constexpr double X = 2.0, Y = 1.2;

// Gives two fields: field 0 with wavenumber 0 and field 1 with wavenumber k.
void build_axisymmetric_perturbation(double k) {
    reset_run();
    parameters::AXISYMMETRIC = true;
    parameters::SCALAR_ACTIVE = true;
    build_mesh_2d(rect_mesh({0.0, 0.8, X}, {0.0, 0.5, Y}), 5);
    set_pert({k});
    build_operators();
}

// Hand integral of (grad f . grad g + c f g / r^2 + lambda f g) r.
double axisymmetric_form(const FormCase& fc, double c, double lambda) {
    double s = exact_form(fc.f, fc.g, X, Y, 0.0, true, lambda);
    // The r of the volume element turns 1/r^2 into 1/r, hence the power of y lowered by one and no
    // further radial weight. For f = g = y and c = 4 this adds 4 * 2 * 1.2^2 / 2 = 5.76. With c =
    // 0 it is skipped, since two functions without a factor y would give the power -1.
    if (c != 0.0) s += c * box_integral(fc.f.a + fc.g.a, fc.f.b + fc.g.b - 1, 0, X, Y, 0.0, false);
    return s;
}

} // namespace

TEST(HelmholtzBlocks, PlanarFormsAreExactOnRectangles) {
    reset_run();
    parameters::SCALAR_ACTIVE = true;
    // The scalar has its own constant LAMBDA_S, which depends on this diffusivity, so its form is
    // checked against a separate integral.
    parameters::SCALAR_DIFF = 0.25;
    build_mesh_2d(rect_mesh({0.0, 0.8, X}, {0.0, 0.5, Y}), 5);
    build_operators();
    for (const auto& c : kCases) {
        const double u = exact_form(c.f, c.g, X, Y, 0.0, false, el::LAMBDA);
        const double s = exact_form(c.f, c.g, X, Y, 0.0, false, el::LAMBDA_S);
        EXPECT_NEAR(discrete_form(c.f, c.g, helmholtz_u), u, 1e-12 * std::abs(u));
        EXPECT_NEAR(discrete_form(c.f, c.g, helmholtz_s), s, 1e-12 * std::abs(s));
    }
}

TEST(HelmholtzBlocks, AxisymmetricFormsCarryTheRadialTerms) {
    for (double k : {0.0, 1.0, 2.0}) {
        build_axisymmetric_perturbation(k);
        // Read after the build, because MAKE_LE sets both constants.
        const double lam = el::LAMBDA, lam_s = el::LAMBDA_S;
        // u and the scalar: (grad . grad + lambda) r, the field-1 Laplacian
        // adding k^2 / r^2 (tested on fields vanishing at the axis).
        for (const auto& c : kCases) {
            const double u = axisymmetric_form(c, 0.0, lam);
            const double s = axisymmetric_form(c, 0.0, lam_s);
            EXPECT_NEAR(discrete_form(c.f, c.g, helmholtz_u), u, 1e-12 * std::abs(u));
            EXPECT_NEAR(discrete_form(c.f, c.g, helmholtz_s), s, 1e-12 * std::abs(s));
        }
        for (const auto& c : kCasesOnAxis) {
            // Field 0 (k = 0): v and w both carry 1/r^2; field 1: (k + 1)^2
            // and (k - 1)^2, the pressure k^2.
            struct Op {
                const core::Array<double, 4>* B;
                const core::Array<double, 4>* I;
                int K;
                // Factor of f g / r^2 in the form.
                double c;
                double lambda;
            };
            // For k = 2 the field-1 factors are 9 for v, 1 for w and 4 for u and the pressure. For
            // k = 1 the factor of w is 0, so its 1/r^2 term must vanish altogether.
            const Op ops[] = {
                {&el::HE_B_FIELDS_V, &el::HE_I_FIELDS_V, 0, 1.0, lam},
                {&el::HE_B_FIELDS_W, &el::HE_I_FIELDS_W, 0, 1.0, lam},
                {&el::HE_B_FIELDS_V, &el::HE_I_FIELDS_V, 1, (k + 1) * (k + 1), lam},
                {&el::HE_B_FIELDS_W, &el::HE_I_FIELDS_W, 1, (k - 1) * (k - 1), lam},
                {&el::HE_B_FIELDS_U, &el::HE_I_FIELDS_U, 1, k * k, lam},
                {&el::LE_B_FIELDS_P, &el::LE_I_FIELDS_P, 1, k * k, 0.0},
            };
            for (const auto& op : ops) {
                const double exact = axisymmetric_form(c, op.c, op.lambda);
                const double got = discrete_form(
                    c.f, c.g, [&](int e) { return helmholtz(*op.B, *op.I, e, op.K); });
                // A purely relative tolerance works even for the pressure at k = 0, where just the
                // gradient part is left: the gradients of each pair in kCasesOnAxis have a
                // positive product, so the exact value is not zero.
                EXPECT_NEAR(got, exact, 1e-11 * std::abs(exact)) << "k " << k << " field " << op.K;
            }
        }
    }
}

TEST(HelmholtzBlocks, AxisymmetricDiagonalsOfVAndW) {
    build_axisymmetric_perturbation(1.0);
    const double lam = el::LAMBDA;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const auto P0 = laplacian(e, 0), P1 = laplacian(e, 1);
        for (int K : {0, 1}) {
            const auto& P = K == 0 ? P0 : P1;
            // The 1/r^2 and lambda terms sit on the diagonal alone, so off it v and w must repeat
            // the pressure matrix of the same field.
            expect_same_off_diagonal(helmholtz(el::HE_B_FIELDS_V, el::HE_I_FIELDS_V, e, K), P);
            expect_same_off_diagonal(helmholtz(el::HE_B_FIELDS_W, el::HE_I_FIELDS_W, e, K), P);
        }
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const double r = radius(e, j), w = weight(e, j);
            // Base field: v and w identical.
            EXPECT_EQ(diag_v(e, 0, j), diag_w(e, 0, j));
            // The axis lies along an element side, so a node on it has to be one of the boundary
            // nodes.
            if (r <= core::SP_1EM11) {
                // A node on the axis receives no term in any block.
                ASSERT_LE(j, mesh::NB);
                for (int K : {0, 1}) {
                    EXPECT_EQ(diag_u(e, K, j), diag_p(e, K, j));
                    EXPECT_EQ(diag_v(e, K, j), diag_p(e, K, j));
                    EXPECT_EQ(diag_w(e, K, j), diag_p(e, K, j));
                }
                continue;
            }
            // k = 1: w is the Laplacian plus lambda r w; v has 3/r on top of
            // the pressure block's 1/r.
            const double scale = std::abs(diag_p(e, 1, j)) + lam * r * w;
            // With (1 - 1)^2 = 0 nothing of 1/r is left for w, so its reference is the field-0
            // diagonal and not that of field 1.
            EXPECT_NEAR(diag_w(e, 1, j), diag_p(e, 0, j) + lam * r * w, 1e-13 * scale);
            // The factor of v is (1 + 1)^2 = 4. The field-1 pressure diagonal already holds 1 of
            // it, which leaves 3/r.
            EXPECT_NEAR(diag_v(e, 1, j), diag_p(e, 1, j) + (3.0 / r + lam * r) * w, 1e-13 * scale);
            EXPECT_NEAR(diag_u(e, 1, j), diag_p(e, 1, j) + lam * r * w, 1e-13 * scale);
        }
    }
}
