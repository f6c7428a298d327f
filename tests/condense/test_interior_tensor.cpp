// Interior inverses in tensor form: the interiors of rectangles take it and
// give the products of their stored inverses to rounding, and so do their
// recovery blocks; the other elements of a mesh keep their stored blocks,
// and condensed solves on rectangles agree with the uncondensed system.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "condense_support.hpp"
#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "mesh/mesh.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/static_condensation.hpp"

namespace {

using cx::Point;
namespace sc = static_condensation;
constexpr double PI = core::PI;

std::vector<double> wavy(int n, double phase) {
    std::vector<double> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = std::sin(phase + 0.37 * i) + 0.1 * (i % 7);
    return v;
}

// The interior inverses of K + lambda W on the current mesh: whole, and as
// the lower triangles of the symmetric form.
struct Inverses {
    std::vector<double> whole, lower;
    std::vector<double> recovery;  // INVLI_LCT, NI x NB per element
    size_t sii = 0, tri = 0;
};
Inverses inverses(double lambda) {
    const int ni = mesh::NI, ne = mesh::NELEM;
    Inverses r;
    r.sii = static_cast<size_t>(ni) * ni;
    r.tri = static_cast<size_t>(sc::interior_block_size(ni, 1000));
    const auto c = cx::condense(cx::element_matrices(), lambda);
    r.recovery = c.invli_lct;
    if (c.inv_i.size() == r.sii * ne) {
        r.whole = c.inv_i;
    } else {
        r.whole.assign(r.sii * ne, 0.0);
        for (int e = 0; e < ne; ++e) {
            const double* t = c.inv_i.data() + e * r.tri;
            for (int j = 0; j < ni; ++j)
                for (int i = j; i < ni; ++i) r.whole[e * r.sii + i + j * ni] = r.whole[e * r.sii + j + i * ni] = *t++;
        }
    }
    r.lower.resize(r.tri * ne);
    for (int e = 0; e < ne; ++e) sc::store_interior_block(ni, 1000, r.whole.data() + e * r.sii, r.lower.data() + e * r.tri);
    return r;
}

// Largest difference, relative to the largest entry of the exact product,
// between the table's product and the whole inverse's for two vectors of
// element e.
double product_error(const sc::InteriorTensor& t, const Inverses& inv, int e) {
    const int ni = mesh::NI;
    const auto x = wavy(2 * ni, 0.3 * e);
    std::vector<double> y(2 * static_cast<size_t>(ni)), want(2 * static_cast<size_t>(ni), 0.0);
    sc::tensor_interior<2>(t, e, x.data(), ni, y.data(), ni);
    const double* A = inv.whole.data() + (e - 1) * inv.sii;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < ni; ++j)
            for (int i = 0; i < ni; ++i) want[k * ni + i] += A[i + j * ni] * x[k * ni + j];
    // Each vector on its own gives the same bits as in the pair.
    std::vector<double> one(static_cast<size_t>(ni));
    sc::tensor_interior<1>(t, e, x.data() + ni, ni, one.data(), ni);
    EXPECT_TRUE(std::equal(one.begin(), one.end(), y.begin() + ni)) << "element " << e;
    return cx::max_abs_diff(y, want) / cx::max_abs(want);
}

// The same for the recovery block's two products, y - B x and B^T f, with
// two vectors each: the larger of their relative errors.
double recovery_error(const sc::InteriorTensor& t, const Inverses& inv, int e) {
    const int ni = mesh::NI, nb = mesh::NB;
    const double* B = inv.recovery.data() + static_cast<size_t>(e - 1) * ni * nb;
    const auto xb = wavy(2 * nb, 0.7 * e), y0 = wavy(2 * ni, 1.1 * e), f = wavy(2 * ni, 0.2 + e);
    auto y = y0;
    auto want = y0;
    sc::tensor_recover<2>(t, e, xb.data(), nb, y.data(), ni);
    std::vector<double> yb(2 * static_cast<size_t>(nb)), wantb(2 * static_cast<size_t>(nb), 0.0);
    std::vector<double> g(2 * static_cast<size_t>(ni));
    sc::tensor_interior<2>(t, e, f.data(), ni, g.data(), ni);
    sc::tensor_condense<2>(t, e, g.data(), ni, yb.data(), nb);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < nb; ++j)
            for (int i = 0; i < ni; ++i) {
                want[k * ni + i] -= B[i + j * ni] * xb[k * nb + j];
                wantb[k * nb + j] += B[i + j * ni] * f[k * ni + i];
            }
    // y - B x is formed from y: its change measured against the product.
    std::vector<double> change(y.size()), want_change(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
        change[i] = y[i] - y0[i];
        want_change[i] = want[i] - y0[i];
    }
    return std::max(cx::max_abs_diff(change, want_change) / cx::max_abs(want_change),
                    cx::max_abs_diff(yb, wantb) / cx::max_abs(wantb));
}

} // namespace

// Laplace and Helmholtz interiors of rectangles of unequal sides, at orders
// whose interior rows fill whole vectors (N = 10) and leave partial ones;
// the curved elements of a partly bent mesh keep their triangles.
TEST(InteriorTensor, RectanglesTakeTheTensorFormOtherElementsKeepTheirTriangles) {
    struct Case {
        int n;
        double lambda;
        bool bend;  // the elements right of x = 1 bent, those left of it rectangles
    };
    for (const Case c : {Case{9, 0.0, false}, Case{10, 3.0, false}, Case{12, 0.0, true}, Case{13, 7.5, true}}) {
        SCOPED_TRACE("N = " + std::to_string(c.n) + ", lambda = " + std::to_string(c.lambda) +
                     (c.bend ? ", bent right half" : ""));
        cx::Deform bend;
        if (c.bend)
            bend = [](const Point& p) {
                const double s = p.x > 1.0 ? (p.x - 1.0) : 0.0;
                return Point{p.x, p.y + 0.08 * s * std::sin(PI * p.y), 0.0};
            };
        cx::box_mesh_2d(c.n, 3, 2, 0.0, 1.5, 0.0, 0.8, bend);
        const auto inv = inverses(c.lambda);
        const auto t = sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inv.lower, mesh::NB, inv.recovery);
        ASSERT_NE(t, nullptr);
        for (int e = 1; e <= mesh::NELEM; ++e) {
            double left = 0.0;
            for (int j = 1; j <= mesh::NPEREL; ++j) left = std::max(left, cx::node(j, e).x);
            const bool rectangle = !c.bend || left <= 1.0 + 1e-12;
            EXPECT_EQ(sc::rectangle_element(e), rectangle) << "element " << e;
            EXPECT_EQ(t->holds(e), rectangle) << "element " << e;
            EXPECT_EQ(t->couples(e), rectangle) << "element " << e;
            if (t->holds(e)) { EXPECT_LT(product_error(*t, inv, e), 1e-13) << "element " << e; }
            if (t->couples(e)) { EXPECT_LT(recovery_error(*t, inv, e), 1e-13) << "element " << e; }
        }
        // The form holds the diagonals and couplings of its own elements only.
        const size_t per_element = static_cast<size_t>(t->np) * t->n;
        EXPECT_EQ(t->D.size(), static_cast<size_t>(t->elements) * per_element);
        EXPECT_EQ(t->coupling.size(), static_cast<size_t>(t->elements) * 4 * per_element);
        // Without the recovery blocks no element takes their form.
        const auto alone = sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inv.lower);
        ASSERT_NE(alone, nullptr);
        for (int e = 1; e <= mesh::NELEM; ++e) EXPECT_FALSE(alone->couples(e)) << "element " << e;
    }
}

// No form for a mesh of curved elements only, for a hexahedral mesh, for
// whole inverses (not the symmetric form), in an axisymmetric run (its
// operators carry the radius), or while the form is not allowed.
TEST(InteriorTensor, NoFormWithoutRectanglesOrTriangles) {
    cx::box_mesh_2d(9, 3, 2, 0.0, 1.5, 0.0, 1.0, [](const Point& p) {
        return Point{p.x + 0.06 * std::sin(PI * p.y) * p.x, p.y + 0.05 * std::sin(2.0 * p.x), 0.0};
    });
    for (int e = 1; e <= mesh::NELEM; ++e) EXPECT_FALSE(sc::rectangle_element(e)) << "element " << e;
    EXPECT_EQ(sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inverses(2.0).lower), nullptr);
    cx::box_mesh_3d(6, 2, 1, 1);
    EXPECT_FALSE(sc::rectangle_element(1));
    EXPECT_EQ(sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inverses(2.0).lower), nullptr);
    cx::box_mesh_2d(9, 2, 2);
    const auto inv = inverses(2.0);
    ASSERT_NE(sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inv.lower), nullptr);
    EXPECT_EQ(sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1, inv.whole), nullptr);
    parameters::AXISYMMETRIC = true;
    EXPECT_EQ(sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inv.lower), nullptr);
    parameters::AXISYMMETRIC = false;
    sc::tensor_form_allowed = false;
    EXPECT_EQ(sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inv.lower), nullptr);
    sc::tensor_form_allowed = true;
}

// The form is chosen from the element's shape: rectangles of up to
// TENSOR_MOST_ASPECT times their width take it, for Laplace interiors and
// for Helmholtz interiors whose mass term outweighs the stiffness of the
// lower modes (as RKV / DT does in a time step), with the stored inverses'
// products to rounding; rectangles just longer keep their stored blocks, lying either
// way.  The bound may be moved (tensor_most_aspect), and the choice follows.
TEST(InteriorTensor, RectanglesUpToTheMostAspectTakeTheFormLongerOnesKeepTheirBlocks) {
    struct Case {
        double aspect;
        bool along_x;  // the long side along x
        bool takes;
    };
    const double bound = sc::TENSOR_MOST_ASPECT;
    for (int n : {10, 13})
        for (const Case c : {Case{1.0, true, true}, Case{0.999 * bound, true, true}, Case{0.999 * bound, false, true},
                             Case{1.001 * bound, true, false}, Case{1.001 * bound, false, false}}) {
            SCOPED_TRACE("N = " + std::to_string(n) + ", aspect " + std::to_string(c.aspect) +
                         (c.along_x ? " along x" : " along y"));
            // 2 x 3 elements, each of sides 1 and 1 / aspect.
            const double h = 1.0 / c.aspect;
            if (c.along_x) cx::box_mesh_2d(n, 2, 3, 0.0, 2.0, 0.0, 3.0 * h);
            else cx::box_mesh_2d(n, 2, 3, 0.0, 2.0 * h, 0.0, 3.0);
            for (int e = 1; e <= mesh::NELEM; ++e) {
                EXPECT_NEAR(sc::rectangle_aspect(e), c.aspect, 1e-9 * c.aspect) << "element " << e;
                EXPECT_EQ(sc::tensor_form_element(e), c.takes) << "element " << e;
            }
            for (const double lambda : {0.0, 3000.0 / (h * h)}) {
                SCOPED_TRACE("lambda = " + std::to_string(lambda));
                const auto inv = inverses(lambda);
                const auto t = sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inv.lower, mesh::NB, inv.recovery);
                if (!c.takes) {
                    EXPECT_EQ(t, nullptr);
                    continue;
                }
                ASSERT_NE(t, nullptr);
                EXPECT_EQ(t->elements, mesh::NELEM);
                for (int e = 1; e <= mesh::NELEM; ++e) {
                    EXPECT_LT(product_error(*t, inv, e), 1e-13) << "element " << e;
                    if (t->couples(e)) { EXPECT_LT(recovery_error(*t, inv, e), 1e-12) << "element " << e; }
                }
            }
        }
    // A bound moved below the elements' aspect keeps their blocks.
    cx::box_mesh_2d(10, 2, 3, 0.0, 2.0, 0.0, 0.3);
    sc::tensor_most_aspect = 5.0;
    EXPECT_FALSE(sc::tensor_form_element(1));
    EXPECT_EQ(sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, inverses(0.0).lower), nullptr);
    sc::tensor_most_aspect = sc::TENSOR_MOST_ASPECT;
    EXPECT_TRUE(sc::tensor_form_element(1));
}

// A stored inverse that is not that of a Kronecker sum is refused, though it
// is definite and its element a rectangle: the inverses of H + c e_k e_k^T
// (a spring at one interior node, centre or corner; Sherman-Morrison from
// the true inverse) and of W H W with a diagonal W that varies across the
// element.  The other elements, their inverses untouched, take the form.
TEST(InteriorTensor, InversesNotOfTheFormKeepTheirTriangles) {
    cx::box_mesh_2d(10, 3, 2, 0.0, 1.5, 0.0, 0.8);
    const int ni = mesh::NI, n = 8;  // interior points a side
    ASSERT_EQ(ni, n * n);
    const int changed = 4;
    enum class Change { spring_centre, spring_corner, varying_scale };
    for (const double lambda : {0.0, 3.0})
        for (const Change change : {Change::spring_centre, Change::spring_corner, Change::varying_scale}) {
            static const char* const NAMED[] = {"a spring at the centre", "a spring at a corner", "a varying scale"};
            SCOPED_TRACE("lambda = " + std::to_string(lambda) + ", " + NAMED[static_cast<int>(change)]);
            auto inv = inverses(lambda);
            double* A = inv.whole.data() + (changed - 1) * inv.sii;
            std::vector<double> old(A, A + inv.sii);
            auto at = [&](int i, int j) { return old[static_cast<size_t>(i) + static_cast<size_t>(j) * ni]; };
            if (change == Change::varying_scale) {
                // (W H W)^-1 = W^-1 H^-1 W^-1, W = 1 + 0.3 x y on the grid.
                std::vector<double> w(static_cast<size_t>(ni));
                for (int a = 0; a < n; ++a)
                    for (int b = 0; b < n; ++b) w[static_cast<size_t>(a * n + b)] = 1.0 + 0.3 * a * b / ((n - 1.0) * (n - 1.0));
                for (int j = 0; j < ni; ++j)
                    for (int i = 0; i < ni; ++i) A[i + j * ni] = at(i, j) / (w[static_cast<size_t>(i)] * w[static_cast<size_t>(j)]);
            } else {
                const int k = change == Change::spring_centre ? (n / 2) * n + n / 2 : 0;
                const double c = 1.0 / at(k, k);
                for (int j = 0; j < ni; ++j)
                    for (int i = 0; i < ni; ++i) A[i + j * ni] = at(i, j) - c * at(i, k) * at(k, j) / (1.0 + c * at(k, k));
            }
            sc::store_interior_block(ni, 1000, A, inv.lower.data() + (changed - 1) * inv.tri);
            const auto t = sc::BUILD_INTERIOR_TENSOR(ni, mesh::NELEM, 1000, inv.lower, mesh::NB, inv.recovery);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->elements, mesh::NELEM - 1);
            for (int e = 1; e <= mesh::NELEM; ++e) {
                EXPECT_EQ(t->holds(e), e != changed) << "element " << e;
                EXPECT_EQ(t->couples(e), e != changed) << "element " << e;
            }
        }
}

// The places of the blocks an operator keeps: every element's own place
// before the operator drops any; after it keeps only those its solves read,
// none (-1) for the blocks the form replaces and the others in element
// order; none for a number that is not an element, in every build.
TEST(InteriorTensor, KeptBlocksArePlacedInElementOrderAndDroppedOnesAreNone) {
    cx::box_mesh_2d(9, 3, 2, 0.0, 1.5, 0.0, 0.8, [](const Point& p) {
        const double s = p.x > 1.0 ? (p.x - 1.0) : 0.0;
        return Point{p.x, p.y + 0.08 * s * std::sin(PI * p.y), 0.0};
    });
    const auto inv = inverses(1.0);
    const int ne = mesh::NELEM;
    struct Case {
        bool triangles, recoveries;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.triangles ? "triangles" : "") + (c.recoveries ? " recoveries" : "") + " kept");
        auto t = sc::BUILD_INTERIOR_TENSOR(mesh::NI, ne, 1000, inv.lower, mesh::NB, inv.recovery);
        ASSERT_NE(t, nullptr);
        ASSERT_GT(t->elements, 0);
        ASSERT_LT(t->elements, ne);
        sc::KEEP_READ_BLOCKS(*t, c.triangles, c.recoveries);
        long next_triangle = 0, next_recovery = 0;
        for (int e = 1; e <= ne; ++e) {
            const long want_triangle = !c.triangles ? e - 1 : t->holds(e) ? -1 : next_triangle++;
            const long want_recovery = !c.recoveries ? e - 1 : t->couples(e) ? -1 : next_recovery++;
            EXPECT_EQ(t->triangle_block(e), want_triangle) << "element " << e;
            EXPECT_EQ(t->recovery_block(e), want_recovery) << "element " << e;
        }
        EXPECT_EQ(t->triangles_kept(), c.triangles ? next_triangle : ne);
        EXPECT_EQ(t->recoveries_kept(), c.recoveries ? next_recovery : ne);
        for (const int e : {0, -1, ne + 1, ne + 1000}) {
            EXPECT_EQ(t->triangle_block(e), -1) << "element " << e;
            EXPECT_EQ(t->recovery_block(e), -1) << "element " << e;
        }
    }
}

// Condensed solves whose interiors go the tensor way equal a dense solve of
// the uncondensed system, on one thread and on a team.
TEST(InteriorTensor, CondensedSolvesOnRectanglesEqualTheUncondensedSystem) {
    const bool saved_parallel = parameters::PARALLEL_ELEMENT_LOOPS;
    const int saved_threads = parameters::NUM_THREADS;
    struct Case {
        int n;
        char var;
        double lambda;
    };
    for (const Case c : {Case{10, 'u', 4.0}, Case{11, 'p', 0.0}, Case{13, 'v', 2.5}}) {
        SCOPED_TRACE("N = " + std::to_string(c.n) + " " + c.var);
        cx::box_mesh_2d(c.n, 3, 2, 0.0, 1.5, 0.0, 1.0);
        cx::set_dirichlet(c.var, [](const Point& p) { return p.y < 1e-12 || p.x > 1.5 - 1e-12; });
        const auto m = cx::element_matrices();
        cx::System s;
        cx::build_system(s, c.var, m, c.lambda);
        ASSERT_LT(s.blocks.inv_i.size(), static_cast<size_t>(mesh::NI) * mesh::NI * mesh::NELEM)
            << "the symmetric form";
        const auto& t = s.blocks.tensor;
        ASSERT_NE(t, nullptr) << "built with the blocks";
        EXPECT_EQ(t->coupled_elements, mesh::NELEM);
        const auto rhs = wavy(s.NUMBER, 0.5);
        std::vector<double> soln_in(static_cast<size_t>(s.NUMBER), 1e30);
        const auto d = wavy(s.NMD, 2.0);
        for (int j = 1; j <= s.NMD; ++j) soln_in[static_cast<size_t>(s.NMH + j - 1)] = d[static_cast<size_t>(j - 1)];
        const auto want = cx::dense_reference(c.var, m, c.lambda, s.NMH, s.NMD, rhs, soln_in);
        for (int threads : {1, 4}) {
            parameters::PARALLEL_ELEMENT_LOOPS = threads > 1;
            parameters::NUM_THREADS = threads;
            auto u = soln_in;
            double timer = 0.0;
            cx::solve_real(s, rhs, u, timer);
            EXPECT_LT(cx::max_abs_diff(u, want) / cx::max_abs(want), 1e-12) << "threads " << threads;
        }
        // The complex solve of the Fourier modes: its two parts are two real
        // solves, bit for bit.
        parameters::PARALLEL_ELEMENT_LOOPS = false;
        const auto rhs_im = wavy(s.NUMBER, 1.7);
        auto soln_im = soln_in;
        for (int j = 1; j <= s.NMD; ++j) soln_im[static_cast<size_t>(s.NMH + j - 1)] *= -2.0;
        auto x_re = soln_in, x_im = soln_im;
        double timer = 0.0;
        cx::solve_real(s, rhs, x_re, timer);
        cx::solve_real(s, rhs_im, x_im, timer);
        std::vector<core::cplx> crhs(rhs.size()), csoln(rhs.size());
        for (size_t i = 0; i < rhs.size(); ++i) {
            crhs[i] = {rhs[i], rhs_im[i]};
            csoln[i] = {soln_in[i], soln_im[i]};
        }
        cx::solve_complex(s, crhs, csoln, timer);
        EXPECT_TRUE(cx::same_bits_as_parts(csoln, x_re, x_im));
    }
    parameters::PARALLEL_ELEMENT_LOOPS = saved_parallel;
    parameters::NUM_THREADS = saved_threads;
}
