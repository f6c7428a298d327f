// The fused element kernels and the one-pass assembly: exact integrals of
// polynomials on parallelepipeds (where GLL quadrature is exact), the
// factors kept as constants against those kept in full, and the assembled
// sums against the two-pass sums of every dof's element nodes in ascending
// order, to the bit, on every team.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "hexop/hexop_support.hpp"
#include "operators/hex_operator.hpp"
#include "operators/hex_tensor.hpp"

using namespace hexop_test;

namespace {

// A polynomial of total degree p in x, y, z with random coefficients.
struct Poly {
    struct Term {
        int a, b, c;
        double coef;
    };
    std::vector<Term> terms;
    Poly(int p, std::mt19937& rng) {
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        for (int a = 0; a <= p; ++a)
            for (int b = 0; a + b <= p; ++b)
                for (int c = 0; a + b + c <= p; ++c) terms.push_back({a, b, c, uni(rng)});
    }
    static double pw(double x, int k) { return k <= 0 ? 1.0 : std::pow(x, k); }
    double value(double x, double y, double z) const {
        double s = 0.0;
        for (const Term& t : terms) s += t.coef * pw(x, t.a) * pw(y, t.b) * pw(z, t.c);
        return s;
    }
    std::array<double, 3> grad(double x, double y, double z) const {
        std::array<double, 3> g{0.0, 0.0, 0.0};
        for (const Term& t : terms) {
            if (t.a > 0) g[0] += t.coef * t.a * pw(x, t.a - 1) * pw(y, t.b) * pw(z, t.c);
            if (t.b > 0) g[1] += t.coef * t.b * pw(x, t.a) * pw(y, t.b - 1) * pw(z, t.c);
            if (t.c > 0) g[2] += t.coef * t.c * pw(x, t.a) * pw(y, t.b) * pw(z, t.c - 1);
        }
        return g;
    }
};

// Gauss-Legendre points and weights on [-1, 1] (Newton on P_q).
void gauss_legendre(int q, std::vector<double>& x, std::vector<double>& w) {
    x.assign(static_cast<size_t>(q), 0.0);
    w.assign(static_cast<size_t>(q), 0.0);
    for (int i = 0; i < q; ++i) {
        double r = std::cos(M_PI * (i + 0.75) / (q + 0.5));
        for (int it = 0; it < 100; ++it) {
            double p0 = 1.0, p1 = r;
            for (int k = 2; k <= q; ++k) {
                const double p2 = ((2.0 * k - 1.0) * r * p1 - (k - 1.0) * p0) / k;
                p0 = p1;
                p1 = p2;
            }
            const double dp = q * (r * p1 - p0) / (r * r - 1.0);
            const double dr = p1 / dp;
            r -= dr;
            if (std::abs(dr) < 1e-16) break;
        }
        double p0 = 1.0, p1 = r;
        for (int k = 2; k <= q; ++k) {
            const double p2 = ((2.0 * k - 1.0) * r * p1 - (k - 1.0) * p0) / k;
            p0 = p1;
            p1 = p2;
        }
        const double dp = q * (r * p1 - p0) / (r * r - 1.0);
        x[static_cast<size_t>(i)] = r;
        w[static_cast<size_t>(i)] = 2.0 / ((1.0 - r * r) * dp * dp);
    }
}

// The element's node of tensor corner (i, j, k) in {0, 1}^3 and its position.
std::array<double, 3> corner(const hex_operator::HexFactors& f, int e, int i, int j, int k) {
    const int n = f.n;
    const long t = (i ? n - 1 : 0) + static_cast<long>(n) * (j ? n - 1 : 0) + static_cast<long>(n) * n * (k ? n - 1 : 0);
    const long g = static_cast<long>(e - 1) * mesh::NPEREL + f.local_of[static_cast<size_t>(t)];
    return {mesh::LOCAL_X(g), mesh::LOCAL_Y(g), mesh::LOCAL_Z(g)};
}

// The integral of grad v . grad u + h v u over element e, a parallelepiped
// spanned from its first corner by its three edges, by Gauss-Legendre
// quadrature of q points a direction (exact for the degrees used here).
double exact_form(const hex_operator::HexFactors& f, int e, const Poly& u, const Poly& v, double h, int q) {
    const std::array<double, 3> o = corner(f, e, 0, 0, 0);
    std::array<std::array<double, 3>, 3> edge;
    const std::array<double, 3> c1 = corner(f, e, 1, 0, 0), c2 = corner(f, e, 0, 1, 0), c3 = corner(f, e, 0, 0, 1);
    for (int a = 0; a < 3; ++a) {
        edge[0][a] = c1[a] - o[a];
        edge[1][a] = c2[a] - o[a];
        edge[2][a] = c3[a] - o[a];
    }
    const double vol = std::abs(edge[0][0] * (edge[1][1] * edge[2][2] - edge[1][2] * edge[2][1]) -
                                edge[0][1] * (edge[1][0] * edge[2][2] - edge[1][2] * edge[2][0]) +
                                edge[0][2] * (edge[1][0] * edge[2][1] - edge[1][1] * edge[2][0]));
    std::vector<double> gx, gw;
    gauss_legendre(q, gx, gw);
    double s = 0.0;
    for (int k = 0; k < q; ++k)
        for (int j = 0; j < q; ++j)
            for (int i = 0; i < q; ++i) {
                const double r[3] = {(gx[static_cast<size_t>(i)] + 1.0) / 2.0, (gx[static_cast<size_t>(j)] + 1.0) / 2.0,
                                     (gx[static_cast<size_t>(k)] + 1.0) / 2.0};
                double p[3];
                for (int a = 0; a < 3; ++a) p[a] = o[a] + r[0] * edge[0][a] + r[1] * edge[1][a] + r[2] * edge[2][a];
                const std::array<double, 3> gu = u.grad(p[0], p[1], p[2]), gv = v.grad(p[0], p[1], p[2]);
                const double integrand =
                    gu[0] * gv[0] + gu[1] * gv[1] + gu[2] * gv[2] + h * u.value(p[0], p[1], p[2]) * v.value(p[0], p[1], p[2]);
                s += gw[static_cast<size_t>(i)] * gw[static_cast<size_t>(j)] * gw[static_cast<size_t>(k)] / 8.0 * integrand;
            }
    return s * vol;
}

Map3D sheared() {
    return [](double x, double y, double z) {
        return std::array<double, 3>{x + 0.3 * y - 0.2 * z, 0.9 * y + 0.25 * z, z + 0.15 * x};
    };
}

// A quarter turn about z: the elements' edges still run along the axes,
// xi1 along y.
Map3D turned() {
    return [](double x, double y, double z) { return std::array<double, 3>{-y, x, z}; };
}
// Turned by 30 degrees about z: the edges leave the axes and still meet at
// right angles.
Map3D tilted() {
    const double c = std::cos(M_PI / 6.0), s = std::sin(M_PI / 6.0);
    return [c, s](double x, double y, double z) { return std::array<double, 3>{c * x - s * y, s * x + c * y, z}; };
}

struct ShapeCase {
    const char* name;
    Map3D (*map)();
    bool parallelepipeds;
    bool right_angled;  // kept as a right-angled box (one pass a direction)
    double hz = 0.6;  // the elements' height
};
const ShapeCase kShapes[] = {{"box", straight, true, true},
                             {"thin box", straight, true, true, 0.002},
                             {"turned box", turned, true, true},
                             {"tilted box", tilted, true, true},
                             {"sheared", sheared, true, false},
                             {"bent", bent, false, false}};

// Restores full factors after a test that asked for them.
struct FullFactors {
    explicit FullFactors(bool full) { hex_operator::set_full_factors(full); }
    ~FullFactors() { hex_operator::set_full_factors(false); }
};

}  // namespace

// On parallelepipeds GLL quadrature of N points integrates polynomials of
// degree 2N - 3 exactly: for u, v of total degree N - 2, v^T A_e u is the
// exact integral of grad v . grad u + h v u, with the factors kept as the
// element's constants and kept in full.  Such elements are kept as
// constants; curved ones never.
TEST(HexKernelExactness, IntegratesPolynomialsOnParallelepipedsForEveryOrder) {
    std::mt19937 rng(5);
    for (const ShapeCase& s : kShapes)
        for (int n = 3; n <= 12; ++n) {
            build_box(2, 1, 1, n, s.map(), 1.0, 0.8, s.hz);
            for (const bool full : {false, true}) {
                const FullFactors mode(full);
                const hex_operator::HexFactors f = hex_operator::make_hex_factors();
                for (int e = 1; e <= mesh::NELEM; ++e) {
                    ASSERT_EQ(f.constant(e), !full && s.parallelepipeds) << s.name << " N " << n << " element " << e;
                    ASSERT_EQ(f.right_angled(e), !full && s.right_angled) << s.name << " N " << n << " element " << e;
                }
                if (!s.parallelepipeds) continue;
                const size_t m = static_cast<size_t>(f.nodes_per_element());
                const Poly u(n - 2, rng), v(n - 2, rng);
                std::vector<double> ut(m), vt(m), yt(m), dt(m);
                for (int e = 1; e <= mesh::NELEM; ++e) {
                    for (size_t t = 0; t < m; ++t) {
                        const long g = static_cast<long>(e - 1) * mesh::NPEREL + f.local_of[t];
                        const double x = mesh::LOCAL_X(g), y = mesh::LOCAL_Y(g), z = mesh::LOCAL_Z(g);
                        ut[t] = u.value(x, y, z);
                        vt[t] = v.value(x, y, z);
                    }
                    for (const double h : {0.0, 2.5}) {
                        hex_operator::apply_element(f, e, h, ut.data(), yt.data());
                        hex_operator::element_diagonal(f, e, h, dt.data());
                        // The product's rounding: eps N |diag| |u| a node,
                        // which on a thin element far exceeds |v . A u|.
                        double form = 0.0, scale = 0.0, rows = 0.0;
                        for (size_t t = 0; t < m; ++t) {
                            form += vt[t] * yt[t];
                            scale += std::abs(vt[t] * yt[t]);
                            rows += std::abs(vt[t]) * std::abs(dt[t] * ut[t]);
                        }
                        const double exact = exact_form(f, e, u, v, h, n + 2);
                        const double bound = std::max(1e-12 * std::max(scale, std::abs(exact)),
                                                      std::numeric_limits<double>::epsilon() * n * rows);
                        EXPECT_NEAR(form, exact, bound)
                            << s.name << " N " << n << " element " << e << " h " << h << (full ? " full" : " constant")
                            << " rows " << rows;
                    }
                }
            }
        }
}

// The factors kept as constants give A_e u within rounding of the factors
// kept in full, element by element on random u, for every templated order
// and past them (the generic kernel).
TEST(HexKernelExactness, ConstantFactorsAgreeWithFullOnesToRounding) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (const ShapeCase& s : kShapes) {
        if (!s.parallelepipeds) continue;
        for (int n : {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 16, 17}) {
            build_box(2, 1, 1, n, s.map(), 1.0, 0.8, s.hz);
            const hex_operator::HexFactors constant = hex_operator::make_hex_factors();
            const FullFactors mode(true);
            const hex_operator::HexFactors full = hex_operator::make_hex_factors();
            ASSERT_EQ(constant.full_elements(), 0) << s.name << " N " << n;
            ASSERT_EQ(full.full_elements(), mesh::NELEM);
            ASSERT_LT(constant.bytes(), full.bytes());
            const size_t m = static_cast<size_t>(full.nodes_per_element());
            std::vector<double> u(m), a(m), b(m), da(m), db(m);
            for (int e = 1; e <= mesh::NELEM; ++e)
                for (const double h : {0.0, 40.0}) {
                    for (double& x : u) x = uni(rng);
                    hex_operator::apply_element(constant, e, h, u.data(), a.data());
                    hex_operator::apply_element(full, e, h, u.data(), b.data());
                    hex_operator::element_diagonal(constant, e, h, da.data());
                    hex_operator::element_diagonal(full, e, h, db.data());
                    double scale = 0.0, dscale = 0.0;
                    for (size_t t = 0; t < m; ++t) {
                        scale = std::max(scale, std::abs(b[t]));
                        dscale = std::max(dscale, std::abs(db[t]));
                    }
                    for (size_t t = 0; t < m; ++t) {
                        ASSERT_NEAR(a[t], b[t], 1e-12 * scale) << s.name << " N " << n << " element " << e << " node " << t;
                        ASSERT_NEAR(da[t], db[t], 1e-12 * dscale) << s.name << " N " << n << " element " << e;
                    }
                }
        }
    }
}

// assemble on teams of 1 to 7 threads: every dof the sum of its element
// nodes' values in ascending element and position order from zero, so the
// same bits as the two-pass sum, with finish seeing the sums; the plans of
// teams larger than one route the dofs their blocks share.  Each element's
// values random over sixteen decades, so that any other order shows.
TEST(HexAssembly, SumsEveryDofInElementOrderOnEveryTeam) {
    for (const int n : {2, 4, 7}) {
        build_box(3, 3, 2, n, bent());
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        const hex_operator::HexNumbering num = hex_operator::make_hex_numbering(
            f, mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P, mesh::NBNDRY_P, mesh::NBNDRY_P);
        const long m = f.nodes_per_element();
        std::vector<double> values(static_cast<size_t>(f.nelem * m));
        std::mt19937 rng(13);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        for (double& x : values) x = uni(rng) * std::pow(10.0, static_cast<int>(uni(rng) * 8.0));
        std::vector<double> ref(static_cast<size_t>(num.number), 0.0);
        {
            std::vector<std::vector<long>> occ(static_cast<size_t>(num.number));
            for (size_t pos = 0; pos < num.dof.size(); ++pos) occ[static_cast<size_t>(num.dof[pos] - 1)].push_back(static_cast<long>(pos));
            for (long d = 0; d < num.number; ++d) {
                double s = 0.0;
                for (long pos : occ[static_cast<size_t>(d)]) s += values[static_cast<size_t>(pos)];
                ref[static_cast<size_t>(d)] = 2.0 * s;
            }
        }
        for (int team = 1; team <= 7; ++team) {
            if (team > 1) {
                EXPECT_FALSE(num.plan(team).dof_list.empty()) << "team " << team;
            }
            std::vector<double> y(static_cast<size_t>(num.number), -1.0);
            int most = 1;
            hex_operator::assemble(
                num, team, y.data(),
                [&](int e, double* ye) {
                    std::copy_n(values.data() + static_cast<size_t>(e - 1) * static_cast<size_t>(m), m, ye);
#pragma omp critical
                    most = std::max(most, omp_get_num_threads());
                },
                [&](long d) { y[static_cast<size_t>(d)] *= 2.0; });
            EXPECT_EQ(most, team) << "the team was not formed";
            for (long d = 0; d < num.number; ++d)
                ASSERT_EQ(y[static_cast<size_t>(d)], ref[static_cast<size_t>(d)]) << "N " << n << " team " << team << " dof " << d;
        }
    }
}

namespace {

// tensor3 of n nodes a side, the templated form against the form of the
// order given at run time (plain loops), on random matrices and values.
template <int NT>
void expect_tensor_bits(std::mt19937& rng) {
    constexpr int n = NT, M = NT * NT * NT;
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> B(3 * n * n), in(M), a(M), b(M), t1(M), t2(M), s1(M), s2(M);
    for (double& x : B) x = uni(rng) * std::pow(10.0, static_cast<int>(uni(rng) * 6.0));
    for (double& x : in) x = uni(rng) * std::pow(10.0, static_cast<int>(uni(rng) * 6.0));
    const double *B1 = B.data(), *B2 = B1 + n * n, *B3 = B2 + n * n;
    hex_operator::tensor3<NT>(n, B1, B2, B3, in.data(), a.data(), t1.data(), t2.data());
    hex_operator::tensor3<0>(n, B1, B2, B3, in.data(), b.data(), s1.data(), s2.data());
    for (int t = 0; t < M; ++t) ASSERT_EQ(a[static_cast<size_t>(t)], b[static_cast<size_t>(t)]) << "n " << n << " entry " << t;
}

template <int... Ns>
void expect_tensor_bits_all(std::mt19937& rng, std::integer_sequence<int, Ns...>) {
    (expect_tensor_bits<Ns + 2>(rng), ...);
}

}  // namespace

// The element blocks' and Schwarz boxes' tensor passes keep their sums in
// vectors (in registers, planes of more than 32 values in pieces): every
// entry still sums its terms in ascending order from zero, the bits of the
// plain loops, on every side from 2 to 18 nodes.
TEST(HexTensor, TemplatedPassesGiveTheBitsOfThePlainLoops) {
    std::mt19937 rng(21);
    expect_tensor_bits_all(rng, std::make_integer_sequence<int, 17>{});
}
