// Evaluation of nodal fields inside one element: polynomials the grid can
// hold are reproduced anywhere, on the run's grid and on a grid handed in.
#include <atomic>
#include <cstdlib>
#include <new>

#include "locate_support.hpp"

namespace {
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
} // namespace

void* operator new(std::size_t n) {
    if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n > 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
// The replaced operator new takes its storage from malloc: free is its
// match (the compiler cannot see that the two replacements pair up).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

using namespace locate_test;
using domain_interp::ELEMENTAL_INTERP;
using domain_interp::GEN_ELEMENTAL_INTERP;

namespace {

double interp(const std::array<double, 3>& x, const std::vector<double>& vals) {
    double v = 0.0;
    ELEMENTAL_INTERP(core::View1<const double>(x.data(), mesh::NDIM), view(vals), v);
    return v;
}

} // namespace

// A polynomial of degree N - 1 per direction comes back at random points
// inside and outside the element, and at the nodes; the routine on a grid
// handed in agrees with it to the last bit when handed the run's grid.
TEST(ElementalInterp, PolynomialsOfTheGridAreReproduced) {
    std::mt19937_64 rng(49);
    // Beyond about 1.2 at N = 8 the extrapolation itself loses digits.
    std::uniform_real_distribution<double> u(-1.2, 1.2);
    for (int ndim : {2, 3})
        for (int n : {2, 5, 8}) {
            set_grid(ndim, n);
            const Poly f(ndim, n - 1, rng);
            const std::vector<double> vals = f.nodal(mesh::ELEM_NUM_MAP, mesh::XI);
            for (int k = 0; k < 200; ++k) {
                const std::array<double, 3> x = {u(rng), u(rng), ndim == 2 ? 0.0 : u(rng)};
                double scale = 0.0;
                const double exact = f(x.data(), &scale);
                const double got = interp(x, vals);
                EXPECT_NEAR(got, exact, 1e-13 * scale) << ndim << "D N=" << n << " at " << x[0] << ","
                                                      << x[1] << "," << x[2];
                double general = 0.0;
                GEN_ELEMENTAL_INTERP(n, mesh::ELEM_NUM_MAP, view(mesh::XI),
                                     core::View1<const double>(x.data(), ndim), view(vals), general);
                EXPECT_EQ(general, got);  // bit for bit
            }
            // Every node returns its nodal value, up to rounding of the
            // size of the element's values.
            double largest = 0.0;
            for (double v : vals) largest = std::max(largest, std::fabs(v));
            for (long p = 1; p <= n; ++p)
                for (long q = 1; q <= n; ++q)
                    for (long r = 1; r <= (ndim == 2 ? 1 : n); ++r) {
                        const std::array<double, 3> x = {mesh::XI(p), mesh::XI(q),
                                                         ndim == 2 ? 0.0 : mesh::XI(r)};
                        const double nodal = vals[static_cast<size_t>(mesh::ELEM_NUM_MAP(p, q, r) - 1)];
                        EXPECT_NEAR(interp(x, vals), nodal, 1e-13 * largest);
                    }
        }
}

// At the highest orders the grid admits a straight line still comes back to
// rounding, in the element and just beyond its sides (where points on curved
// walls are accepted), and so do polynomials of the grid's own degree.
TEST(ElementalInterp, HighOrdersStayExact) {
    std::mt19937_64 rng(30);
    std::uniform_real_distribution<double> inside(-1.0, 1.0), beyond(-1.001, 1.001);
    for (int ndim : {2, 3})
        for (int n : {10, 15, 20, 25, 30}) {
            set_grid(ndim, n);
            // u = 1 + x - 2y (+ 0.5 z) on the element's parametric grid.
            std::vector<double> line(static_cast<size_t>(mesh::NPEREL));
            for (long p = 1; p <= n; ++p)
                for (long q = 1; q <= n; ++q)
                    for (long r = 1; r <= (ndim == 2 ? 1 : n); ++r)
                        line[static_cast<size_t>(mesh::ELEM_NUM_MAP(p, q, r) - 1)] =
                            1.0 + mesh::XI(p) - 2.0 * mesh::XI(q) + (ndim == 2 ? 0.0 : 0.5 * mesh::XI(r));
            double worst = 0.0;
            for (int k = 0; k < (ndim == 2 ? 200 : 40); ++k) {
                const std::array<double, 3> x = {beyond(rng), beyond(rng), ndim == 2 ? 0.0 : beyond(rng)};
                const double exact = 1.0 + x[0] - 2.0 * x[1] + 0.5 * x[2];
                worst = std::max(worst, std::fabs(interp(x, line) - exact));
            }
            EXPECT_LT(worst, 1e-12) << ndim << "D N=" << n;
            if (ndim == 3) continue;  // the monomials' nodal values cost n^6
            const Poly f(ndim, n - 1, rng);
            const std::vector<double> vals = f.nodal(mesh::ELEM_NUM_MAP, mesh::XI);
            for (int k = 0; k < 50; ++k) {
                const std::array<double, 3> x = {inside(rng), inside(rng), 0.0};
                double scale = 0.0;
                const double exact = f(x.data(), &scale);
                EXPECT_NEAR(interp(x, vals), exact, 1e-12 * scale) << ndim << "D N=" << n;
            }
        }
}

// The node count, map and abscissae come from the arguments alone: a grid of
// 7 points per side in a run at N = 5 holds a polynomial of degree 6 that the
// run's grid could not.
TEST(ElementalInterp, GridHandedInIsUsedAlone) {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1.2, 1.2);
    for (int ndim : {2, 3}) {
        set_grid(ndim, 5);
        core::Array<int, 3> map7;
        mesh::MAKE_ELEM_NUM_MAP(map7, ndim, 7);
        const core::Array<double, 1> xi7 = gll_points(7);
        const Poly f(ndim, 6, rng);
        const std::vector<double> vals = f.nodal(map7, xi7);
        for (int k = 0; k < 50; ++k) {
            const std::array<double, 3> x = {u(rng), u(rng), ndim == 2 ? 0.0 : u(rng)};
            double scale = 0.0;
            const double exact = f(x.data(), &scale);
            double got = 0.0;
            GEN_ELEMENTAL_INTERP(7, map7, view(xi7), core::View1<const double>(x.data(), ndim),
                                 view(vals), got);
            EXPECT_NEAR(got, exact, 1e-13 * scale) << ndim << "D";
        }
    }
}

// In 2D only two parametric coordinates are read (the checked build stops on
// a read past the view), and a strided view of them works.
TEST(ElementalInterp, TwoCoordinatesSufficeIn2D) {
    set_grid(2, 6);
    std::mt19937_64 rng(3);
    const Poly f(2, 5, rng);
    const std::vector<double> vals = f.nodal(mesh::ELEM_NUM_MAP, mesh::XI);
    const double two[2] = {0.3, -0.7};
    const double strided[4] = {0.3, 99.0, -0.7, 99.0};
    double a = 0.0, b = 0.0;
    ELEMENTAL_INTERP(core::View1<const double>(two, 2), view(vals), a);
    ELEMENTAL_INTERP(core::View1<const double>(strided, 2, 2), view(vals), b);
    double scale = 0.0;
    const double at[3] = {two[0], two[1], 0.0};  // the reference polynomial takes three
    const double exact = f(at, &scale);
    EXPECT_NEAR(a, exact, 1e-13 * scale);
    EXPECT_EQ(a, b);
}

// A call allocates nothing on the heap, on any of the paths.
TEST(ElementalInterp, CallsAllocateNothing) {
    std::mt19937_64 rng(11);
    for (int ndim : {2, 3})
        for (int n : {5, 8}) {
            set_grid(ndim, n);
            const Poly f(ndim, n - 1, rng);
            const std::vector<double> vals = f.nodal(mesh::ELEM_NUM_MAP, mesh::XI);
            const std::array<double, 3> x = {0.1, 0.2, 0.3};
            double sum = 0.0;
            allocations = 0;
            armed = true;
            for (int k = 0; k < 10; ++k) {
                double v = 0.0;
                ELEMENTAL_INTERP(core::View1<const double>(x.data(), ndim), view(vals), v);
                GEN_ELEMENTAL_INTERP(n, mesh::ELEM_NUM_MAP, view(mesh::XI),
                                     core::View1<const double>(x.data(), ndim), view(vals), v);
                sum += v;
            }
            armed = false;
            EXPECT_EQ(allocations.load(), 0) << ndim << "D N=" << n;
            EXPECT_TRUE(std::isfinite(sum));
        }
}
