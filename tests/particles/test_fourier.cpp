// Fourier fields at a point (exact for polynomial modes in the element and
// any z), and the Fourier walk: z carried along, the passage through the axis
// of a full-turn axisymmetric run, and the sides that are not the axis.
#include <cmath>
#include <complex>
#include <numbers>
#include <random>

#include "operators/element.hpp"
#include "particles_support.hpp"

namespace {

using namespace ptcl_test;
using cplx = std::complex<double>;
constexpr double PI = std::numbers::pi;

void set_fourier(int nplanes, double span) {
    parameters::NPLANES = nplanes;
    parameters::SEF_SPAN = span;
    const int m = nplanes / 2 + 1;
    element::SEF_Z_OMEGAS.deallocate();
    element::SEF_Z_OMEGAS.allocate(m);
    for (int k = 1; k <= m; ++k) element::SEF_Z_OMEGAS(k) = (k - 1) * 6.283185307179586 / span;
}

} // namespace

TEST(FourierPoint, PolynomialModesAtAnyZ) {
    geometry_test::set_up(geometry_test::disc(), 5);
    std::mt19937_64 rng(4);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    for (int np : {1, 4, 5}) {
        set_fourier(np, 2.5);
        const int m = np / 2 + 1;
        // Column k: re P_k + i Q_k with polynomials of degree 4.
        std::vector<locate_test::Poly> re, im;
        for (int k = 0; k < m; ++k) re.emplace_back(2, 4, rng), im.emplace_back(2, 4, rng);
        std::vector<cplx> vals(static_cast<size_t>(mesh::NPEREL * m));
        for (int k = 0; k < m; ++k) {
            const auto a = re[static_cast<size_t>(k)].nodal(mesh::ELEM_NUM_MAP, mesh::XI);
            const auto b = im[static_cast<size_t>(k)].nodal(mesh::ELEM_NUM_MAP, mesh::XI);
            for (int l = 0; l < mesh::NPEREL; ++l)
                vals[static_cast<size_t>(k * mesh::NPEREL + l)] = {a[static_cast<size_t>(l)], b[static_cast<size_t>(l)]};
        }
        for (int t = 0; t < 20; ++t) {
            const double pt[3] = {d(rng), d(rng), 4.0 * d(rng)};
            double expect = re[0](pt);  // the imaginary part of mode 0 plays no part
            for (int k = 1; k < m; ++k) {
                const double wz = element::SEF_Z_OMEGAS(k + 1) * pt[2];
                expect += 2.0 * (re[static_cast<size_t>(k)](pt) * std::cos(wz) - im[static_cast<size_t>(k)](pt) * std::sin(wz));
            }
            double got = 0.0, shifted = 0.0;
            ptcl_tracking::ELEMENTAL_INTERP_SEF(core::View1<const double>(pt, 3), vals.data(), mesh::NPEREL, got);
            const double pt2[3] = {pt[0], pt[1], pt[2] + 2.5};
            ptcl_tracking::ELEMENTAL_INTERP_SEF(core::View1<const double>(pt2, 3), vals.data(), mesh::NPEREL, shifted);
            EXPECT_NEAR(got, expect, 1e-12) << np;
            EXPECT_NEAR(shifted, got, 1e-12) << np;
        }
    }
    // Column 2 holding a, or i b, at every node: 2a cos(w z), -2b sin(w z).
    set_fourier(4, 2.5);
    std::vector<cplx> vals(static_cast<size_t>(mesh::NPEREL * 3));
    for (int l = 0; l < mesh::NPEREL; ++l) vals[static_cast<size_t>(mesh::NPEREL + l)] = {0.7, 0.0};
    const double w2 = 6.283185307179586 / 2.5;
    for (double z : {0.0, 0.3, 1.9, -0.4}) {
        const double pt[3] = {0.2, -0.6, z};
        double got = 0.0;
        ptcl_tracking::ELEMENTAL_INTERP_SEF(core::View1<const double>(pt, 3), vals.data(), mesh::NPEREL, got);
        EXPECT_NEAR(got, 1.4 * std::cos(w2 * z), 1e-13);
    }
    for (int l = 0; l < mesh::NPEREL; ++l) vals[static_cast<size_t>(mesh::NPEREL + l)] = {0.0, -0.3};
    for (double z : {0.0, 0.3, 1.9, -0.4}) {
        const double pt[3] = {0.2, -0.6, z};
        double got = 0.0;
        ptcl_tracking::ELEMENTAL_INTERP_SEF(core::View1<const double>(pt, 3), vals.data(), mesh::NPEREL, got);
        EXPECT_NEAR(got, 0.6 * std::sin(w2 * z), 1e-13);
    }
    set_fourier(1, 2 * PI);
}

namespace {

// Stage-one Fourier rates: xi1 rate 2 a cos(z) + c0 (mode 1 real a, mode 0
// c0), xi2 rate r2, and w = w0 (mode 0), at every node.
void fourier_rates(double a, double c0, double r2, double w0) {
    using namespace ptcl_tracking_data;
    const int m = parameters::NPLANES / 2 + 1;
    for (auto* f : {&UF_XI1_N1, &UF_XI2_N1, &UF_XI3_N1}) {
        f->deallocate();
        f->allocate(mesh::NEL_NODES, m);
    }
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        UF_XI1_N1(i, 1) = c0;
        if (m >= 2) UF_XI1_N1(i, 2) = a;
        UF_XI2_N1(i, 1) = r2;
        UF_XI3_N1(i, 1) = w0;
    }
}

struct SefWalk {
    int e = -1;
    double xi[3] = {7, 7, 7};
};

SefWalk sef_walk(int p) {
    SefWalk w;
    ptcl_tracking::GUIDED_SEARCH_SEF(p, w.e, w.xi[0], w.xi[1], w.xi[2]);
    return w;
}

// One element on 0 <= x <= 1, 0 <= y <= 1 whose side 1 (xi1 = -1, corners 1
// and 2) lies on y = 0; with `touch` only its corner 1 does.
void axis_element(bool touch) {
    geometry_test::Mesh m;
    m.verts = {{0, 0}, {1, touch ? 0.5 : 0.0}, {1, 1}, {0, 1}};
    m.elems = {{{1, 2, 3, 4}, {0, 0, 0, 0}}};
    const bool axi = parameters::AXISYMMETRIC;
    parameters::AXISYMMETRIC = false;
    geometry_test::build(m, 4);
    parameters::AXISYMMETRIC = axi;
    ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO();
}

} // namespace

// Towards the axis at angle z the radial rate is -|cos z|; beyond it, at z
// +- pi, the same mode gives +|cos z|: the particle passes through and moves
// away from the axis for the rest of the interval.
TEST(FourierWalk, PassageThroughTheAxisOfAFullTurn) {
    const bool axi = parameters::AXISYMMETRIC;
    axis_element(false);
    parameters::AXISYMMETRIC = true;
    set_fourier(4, 2 * PI);
    set_interval(0.5, 4);  // h = 2
    struct Case {
        double z, a, z_after;
    };
    for (const Case& c : {Case{0.5, -0.5, 0.5 + PI}, Case{4.0, 0.5, 4.0 - PI}, Case{PI, 0.5, 2 * PI}}) {
        fourier_rates(c.a, 0.0, 0.0, 0.0);
        set_particles({{1, 0.0, 0.25, c.z}});
        const SefWalk w = sef_walk(1);
        const double r = std::fabs(std::cos(c.z));
        EXPECT_EQ(w.e, 1) << c.z;
        EXPECT_NEAR(w.xi[2], c.z_after, 1e-14) << c.z;
        EXPECT_NEAR(w.xi[0], -0.99999999999 + (2.0 - 1.0 / r) * r, 1e-12) << c.z;
        EXPECT_NEAR(w.xi[1], 0.25, 1e-14) << c.z;
    }
    // Half a turn, a planar run, or a side that only touches the axis: the
    // particle leaves the domain.
    struct Off {
        const char* what;
        double span;
        bool axisym, touch;
    };
    for (const Off& o : {Off{"span pi", PI, true, false}, Off{"planar", 2 * PI, false, false},
                         Off{"one end on the axis", 2 * PI, true, true}}) {
        axis_element(o.touch);
        parameters::AXISYMMETRIC = o.axisym;
        set_fourier(4, o.span);
        fourier_rates(-0.5, 0.0, 0.0, 0.0);
        set_particles({{1, 0.0, 0.25, 0.0}});
        const SefWalk w = sef_walk(1);
        EXPECT_EQ(w.e, 0) << o.what;
        EXPECT_EQ(w.xi[0], 7.0) << o.what;
    }
    parameters::AXISYMMETRIC = axi;
    set_fourier(1, 2 * PI);
}

// z moves with w (planar) or w over the radius at the leg's start
// (axisymmetric), is kept across sides, and never ends a leg.
TEST(FourierWalk, SpanwiseCoordinateMovesAndCrossesUnchanged) {
    const bool axi = parameters::AXISYMMETRIC;
    geometry_test::Mesh m;
    m.verts = {{0, 1}, {1, 1}, {1, 2}, {0, 2}, {2, 1}, {2, 2}};
    // Element 2 beyond side 2 of element 1 (corners 2, 3), turned.
    m.elems = {{{1, 2, 3, 4}, {0, 0, 0, 0}}, {{3, 2, 5, 6}, {0, 0, 0, 0}}};
    geometry_test::build(m, 4);
    ptcl_tracking::BUILD_BNDRY_ADJACENCY_INFO();
    ASSERT_EQ(ptcl_tracking_data::ADJACENT_BNDRYS(1, 2).ADJ_ELEM, 2);
    set_fourier(2, 3.0);
    set_interval(0.25, 4);  // h = 1
    for (bool axisym : {false, true}) {
        parameters::AXISYMMETRIC = axisym;
        fourier_rates(0.0, 0.0, 1.0, 0.8);
        set_particles({{1, -0.2, 0.5, 2.9}});
        const SefWalk w = sef_walk(1);
        EXPECT_EQ(w.e, 2);
        // Radius at the start point: element 1 spans y = 1..2 along xi1 ...
        double radius = 1.0;
        if (axisym) {
            const auto x = locate_test::image(1, {-0.2, 0.5, 0.0});
            radius = x[1];
        }
        // ... and after the crossing at t = 0.5, w / radius at the entry.
        const ptcl_tracking_data::ADJ_ENTRY& adj = ptcl_tracking_data::ADJACENT_BNDRYS(1, 2);
        const double exit[2] = {-0.2, 1.0};
        double e1 = (adj.CONV(1) < 0 ? -1 : 1) * exit[std::abs(adj.CONV(1)) - 1];
        double e2 = (adj.CONV(2) < 0 ? -1 : 1) * exit[std::abs(adj.CONV(2)) - 1];
        double radius2 = 1.0;
        if (axisym) radius2 = locate_test::image(2, {e1, e2, 0.0})[1];
        EXPECT_NEAR(w.xi[2], 2.9 + 0.5 * 0.8 / radius + 0.5 * 0.8 / radius2, 1e-12) << axisym;
    }
    parameters::AXISYMMETRIC = axi;
    set_fourier(1, 2 * PI);
}

// A rate pointing into the axis on both sides of it turns the particle by pi
// at every passage without moving it: the walk ends at its leg bound, the
// particle on the axis side of its element.
TEST(FourierWalk, BoundedWalkAtAnAxisThatHoldsTheParticle) {
    const bool axi = parameters::AXISYMMETRIC;
    axis_element(false);
    parameters::AXISYMMETRIC = true;
    set_fourier(4, 2 * PI);
    set_interval(0.5, 4);
    fourier_rates(0.0, -1.0, 0.0, 0.0);
    set_particles({{1, 0.0, 0.25, 0.5}});
    const SefWalk w = sef_walk(1);
    EXPECT_EQ(w.e, 1);
    EXPECT_NEAR(w.xi[0], -1.0, 1e-10);
    EXPECT_NEAR(w.xi[1], 0.25, 1e-14);
    parameters::AXISYMMETRIC = axi;
    set_fourier(1, 2 * PI);
}
