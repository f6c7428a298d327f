// The two-level overlapping Schwarz preconditioner of the pressure systems
// of the iterative path and the p-multigrid built on its boxes: Schwarz
// exact on a box element whose faces are all held, both symmetric and
// positive with the same bits on every team, the p-multigrid's transfers
// exact on polynomials of its middle order however the elements are
// oriented, and conjugate gradients with either recover a manufactured
// pressure field in iteration counts that stay flat as the elements grow
// in number and in order and as they thin.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/gll.hpp"
#include "hexop/hexop_support.hpp"
#include "operators/hex_operator.hpp"
#include "operators/hex_pmg.hpp"
#include "operators/hex_schwarz.hpp"
#include "platform/krylov.hpp"

using namespace hexop_test;

namespace {

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

// Each pressure dof's coordinates, from any of its element nodes.
std::vector<std::array<double, 3>> dof_points() {
    std::vector<std::array<double, 3>> at(static_cast<size_t>(mesh::NUMBER_P));
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            const long g = static_cast<long>(e - 1) * mesh::NPEREL + j;
            at[static_cast<size_t>(mesh::GLOBAL_NUMBER_P(j, e) - 1)] = {mesh::LOCAL_X(g), mesh::LOCAL_Y(g), mesh::LOCAL_Z(g)};
        }
    return at;
}

hex_operator::HexNumbering pressure_numbering(const hex_operator::HexFactors& f) {
    return hex_operator::make_hex_numbering(f, mesh::GLOBAL_NUMBER_P.data(), mesh::NUMBER_P, mesh::NBNDRY_P, mesh::NBNDRY_P);
}

struct Solve {
    int iterations = 0;
    bool converged = false;
    double error = 0.0;  // largest error against the field over its largest value
};

// The field p = cos(1.3 x + 0.4) sin(2.1 y + 0.3) + z^2 / lz at the dofs
// (held rows on the x faces where `dirichlet`, none otherwise) and the
// right-hand side A p; conjugate gradients with the preconditioner from zero
// to a relative residual of 1e-10.
// The preconditioners compared: two-level Schwarz additive or
// multiplicative, p-multigrid as a V-cycle or additive.
enum class Kind { additive, multiplicative, pmg, pmg_additive };

Solve manufactured(const hex_operator::HexFactors& f, hex_operator::HexNumbering& num, bool dirichlet, double x_end,
                   double lz, Kind kind, hex_operator::SchwarzOptions o = {}, hex_operator::PmgOptions po_mg = {}) {
    const std::vector<std::array<double, 3>> at = dof_points();
    const size_t number = static_cast<size_t>(num.number);
    if (dirichlet)
        for (size_t d = 0; d < number; ++d)
            if (at[d][0] < 1e-12 || at[d][0] > x_end - 1e-12) num.fixed[d] = 1;
    std::vector<double> values;
    hex_operator::HexSystem sys(f, num, 0.0, nullptr, &values);
    if (kind == Kind::multiplicative) o.op = &sys;
    po_mg.multiplicative = kind == Kind::pmg;
    std::string why;
    const std::unique_ptr<krylov::Preconditioner> pre =
        kind == Kind::additive || kind == Kind::multiplicative
            ? hex_operator::make_schwarz(f, num, 0.0, &values, o, &why)
            : hex_operator::make_pmg(f, num, 0.0, sys, &values, po_mg, &why);
    EXPECT_TRUE(pre) << why;
    if (!pre) return {};
    std::vector<double> p(number), b(number), x(number, 0.0);
    for (size_t d = 0; d < number; ++d)
        p[d] = std::cos(1.3 * at[d][0] + 0.4) * std::sin(2.1 * at[d][1] + 0.3) + at[d][2] * at[d][2] / lz;
    sys.apply(p.data(), b.data());
    krylov::PcgOptions po;
    po.remove_mean = !dirichlet;
    const krylov::SolveReport rep = krylov::pcg(sys, pre.get(), b.data(), x.data(), 1e-10, 500, nullptr, po);
    Solve s;
    s.iterations = rep.iterations;
    s.converged = rep.converged;
    double mean_p = 0.0, mean_x = 0.0;
    if (!dirichlet) {
        for (size_t d = 0; d < number; ++d) {
            mean_p += p[d];
            mean_x += x[d];
        }
        mean_p /= static_cast<double>(number);
        mean_x /= static_cast<double>(number);
    }
    double size = 0.0;
    for (size_t d = 0; d < number; ++d) {
        s.error = std::max(s.error, std::abs((x[d] - mean_x) - (p[d] - mean_p)));
        size = std::max(size, std::abs(p[d] - mean_p));
    }
    s.error /= size;
    return s;
}

}  // namespace

// One box element of sides 1 x 0.8 x 0.05 with every face held: the box is
// the element's interior, whose Laplacian the separable form is exactly;
// A z = r to rounding.
TEST(Schwarz, InvertsABoxElementWithHeldFacesExactly) {
    for (int n : {3, 6, 8}) {
        build_box(1, 1, 1, n, straight(), 1.0, 0.8, 0.05);
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        hex_operator::HexNumbering num = pressure_numbering(f);
        for (int d = 1; d <= mesh::NBNDRY_P; ++d) num.fixed[static_cast<size_t>(d - 1)] = 1;
        std::vector<double> values;
        hex_operator::HexSystem sys(f, num, 0.0, nullptr, &values);
        const std::unique_ptr<krylov::Preconditioner> pre = hex_operator::make_schwarz(f, num, 0.0, &values, {});
        ASSERT_TRUE(pre) << "N " << n;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        const size_t number = static_cast<size_t>(num.number);
        std::vector<double> r(number), z(number), az(number);
        for (size_t d = 0; d < number; ++d) r[d] = num.fixed[d] ? 0.0 : uni(rng);
        pre->apply(r.data(), z.data());
        sys.apply(z.data(), az.data());
        double err = 0.0, size = 0.0;
        for (size_t i = 0; i < number; ++i) {
            err = std::max(err, std::abs(az[i] - r[i]));
            size = std::max(size, std::abs(r[i]));
        }
        EXPECT_LT(err, 1e-9 * size) << "N " << n;
    }
}

// On a bent box with fixed rows, in every form (additive with its shares
// of 1/2 and 1 and coarse weights of 3/4 and 1, two node layers, the edge and corner regions; the
// multiplicative form): z' r2 = r' z2 for two vectors (symmetric), r' z > 0
// (positive), fixed rows passed through, the same bits on one thread and
// on a team.  A share, coarse weight or layer count out of range is refused.
TEST(Schwarz, IsSymmetricPositiveWithFixedRowsAndTheSameBitsOnTeams) {
    build_box(3, 3, 2, 5, bent());
    const hex_operator::HexFactors f = hex_operator::make_hex_factors();
    hex_operator::HexNumbering num = pressure_numbering(f);
    for (int d = 1; d <= mesh::NBNDRY_P; d += 3) num.fixed[static_cast<size_t>(d - 1)] = 1;
    std::vector<double> values;
    hex_operator::HexSystem sys(f, num, 0.0, nullptr, &values);
    struct Form {
        const char* name;
        bool multiplicative, diagonal;
        int layers;
        double share, coarse_weight = 0.75;
    };
    const Form forms[] = {{"additive", false, false, 1, 0.5},
                          {"additive, share 1, coarse weight 1", false, false, 1, 1.0, 1.0},
                          {"two layers", false, false, 2, 0.5},
                          {"edges and corners", false, true, 1, 0.5},
                          {"two layers, edges and corners", false, true, 2, 0.3},
                          {"multiplicative", true, false, 1, 0.5}};
    for (const Form& form : forms) {
        hex_operator::SchwarzOptions options;
        if (form.multiplicative) options.op = &sys;
        options.diagonal = form.diagonal;
        options.layers = form.layers;
        options.share = form.share;
        options.coarse_weight = form.coarse_weight;
        const std::unique_ptr<krylov::Preconditioner> pre = hex_operator::make_schwarz(f, num, 0.0, &values, options);
        ASSERT_TRUE(pre) << form.name;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> uni(-1.0, 1.0);
        const size_t number = static_cast<size_t>(num.number);
        std::vector<double> r(number), r2(number), z(number), z2(number), z1(number);
        for (size_t d = 0; d < number; ++d) {
            r[d] = uni(rng);
            r2[d] = uni(rng);
        }
        pre->apply(r.data(), z.data());
        pre->apply(r2.data(), z2.data());
        EXPECT_NEAR(dot(z, r2), dot(r, z2), 1e-11 * std::sqrt(dot(z, z) * dot(r2, r2))) << form.name;
        EXPECT_GT(dot(r, z), 0.0) << form.name;
        for (size_t d = 0; d < number; ++d)
            if (num.fixed[d]) { EXPECT_EQ(z[d], r[d]) << form.name; }
        const bool parallel = parameters::PARALLEL_ELEMENT_LOOPS;
        parameters::PARALLEL_ELEMENT_LOOPS = !parallel;
        pre->apply(r.data(), z1.data());
        parameters::PARALLEL_ELEMENT_LOOPS = parallel;
        EXPECT_EQ(z, z1) << form.name;
        // The restriction to the corner level by rows on teams of 2 and 4
        // threads, every pass of the preconditioner on the team, against the
        // pass over the dofs on one thread.
        options.restrict_by_rows = false;
        const std::unique_ptr<krylov::Preconditioner> by_dofs = hex_operator::make_schwarz(f, num, 0.0, &values, options);
        ASSERT_TRUE(by_dofs) << form.name;
        const int threads = parameters::NUM_THREADS;
        const long work = core::MIN_WORK_PER_THREAD;
        parameters::NUM_THREADS = 1;
        by_dofs->apply(r.data(), z1.data());
        core::MIN_WORK_PER_THREAD = 40;
        for (int team : {2, 3, 4}) {
            parameters::NUM_THREADS = team;
            ASSERT_EQ(core::team_for(num.number), team);
            pre->apply(r.data(), z.data());
            EXPECT_EQ(z, z1) << form.name << " on " << team << " threads";
        }
        parameters::NUM_THREADS = threads;
        core::MIN_WORK_PER_THREAD = work;
    }
    struct Bad {
        int layers;
        double share, coarse_weight;
    };
    for (const Bad& bad : {Bad{0, 0.5, 0.75}, Bad{4, 0.5, 0.75}, Bad{1, 0.0, 0.75}, Bad{1, 1.5, 0.75}, Bad{1, 0.5, 0.0},
                           Bad{1, 0.5, std::nan("")}}) {
        hex_operator::SchwarzOptions options;
        options.layers = bad.layers;
        options.share = bad.share;
        options.coarse_weight = bad.coarse_weight;
        std::string why;
        EXPECT_FALSE(hex_operator::make_schwarz(f, num, 0.0, &values, options, &why))
            << bad.layers << " " << bad.share << " " << bad.coarse_weight;
        EXPECT_FALSE(why.empty());
    }
    // Two nodes a side: no face interior to find neighbours by.
    build_box(2, 1, 1, 2, straight());
    const hex_operator::HexFactors f2 = hex_operator::make_hex_factors();
    hex_operator::HexNumbering num2 = pressure_numbering(f2);
    std::string why;
    EXPECT_FALSE(hex_operator::make_schwarz(f2, num2, 0.0, &values, {}, &why));
    EXPECT_FALSE(why.empty());
}

// A manufactured pressure field on boxes of 2^3 to 6^3 elements at N 4 to
// 10, straight and bent, held on the x faces or on no face at all (the
// system then singular, its mean taken out): conjugate gradients from zero
// to 1e-10 recover the field to 1e-7 of its size, the additive form in at
// most 30 iterations, within 1.3 times one another as the elements grow
// (2^3 to 6^3 at N 4: 15 to 18) and within 1.25 times from N 6 to N 10 (23
// to 27); the multiplicative form in fewer.  Boxes of two or three layers,
// or with their edge and corner regions, take no more than those of one
// (3^3 at N 8: 21 against 24 with two layers; 2^3 at N 10: 17 against 23
// with three and the regions).  The p-multigrid takes at most 10 on the
// straight boxes (6 at N 4 to 9 at N 10), within 1.7 times one another,
// and fewer than the multiplicative form on every row.  (Without the boxes' extension
// into their neighbours the counts run into the hundreds; point Jacobi's
// double with every halving of h.)
TEST(Schwarz, ManufacturedPressureConvergesInIterationsFlatInElementsAndOrder) {
    struct Row {
        int elements, n;
        bool bent, dirichlet;
        int layers = 1;
        bool diagonal = false;
    };
    const Row rows[] = {{2, 4, false, true},     {4, 4, false, true},      {6, 4, false, true},
                        {3, 6, true, true},      {3, 8, false, true},      {2, 10, false, true},
                        {4, 6, true, false},     {3, 8, false, false},     {3, 8, false, true, 2},
                        {3, 6, true, true, 1, true}, {2, 10, false, true, 3, true}};
    // N 4; N 6 to 10 (one layer); the p-multigrid on straight boxes.
    int least[3] = {1 << 30, 1 << 30, 1 << 30}, most[3] = {0, 0, 0};
    std::map<int, int> plain_count;
    std::ostringstream table;
    for (const Row& row : rows) {
        const int e = row.elements;
        build_box(e, e, e, row.n, row.bent ? bent() : straight(), 1.0, 0.8, 0.6);
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        hex_operator::HexNumbering num = pressure_numbering(f);
        hex_operator::SchwarzOptions o;
        o.layers = row.layers;
        o.diagonal = row.diagonal;
        const Solve add = manufactured(f, num, row.dirichlet, e * 1.0, e * 0.6, Kind::additive, o);
        const Solve mult = manufactured(f, num, row.dirichlet, e * 1.0, e * 0.6, Kind::multiplicative, o);
        const bool plain = row.layers == 1 && !row.diagonal;
        Solve pmg = mult;
        if (plain) pmg = manufactured(f, num, row.dirichlet, e * 1.0, e * 0.6, Kind::pmg);
        table << e << "^3 N " << row.n << (row.bent ? " bent" : "") << (row.dirichlet ? "" : " neumann") << " layers "
              << row.layers << (row.diagonal ? " edges" : "") << ": additive "
              << add.iterations << " (error " << add.error << "), multiplicative " << mult.iterations << " (error "
              << mult.error << "), p-multigrid " << pmg.iterations << " (error " << pmg.error << ")\n";
        for (const Solve& s : {add, mult, pmg}) {
            EXPECT_TRUE(s.converged);
            EXPECT_LT(s.error, 1e-7);
        }
        EXPECT_LE(add.iterations, 30);
        EXPECT_LT(mult.iterations, add.iterations);
        if (plain) {
            // The p-multigrid: at most 10 on straight boxes at every N and
            // element count, fewer than the two-level forms everywhere.
            EXPECT_LE(pmg.iterations, row.bent ? 16 : 10) << table.str();
            EXPECT_LT(pmg.iterations, mult.iterations) << table.str();
            least[2] = std::min(least[2], pmg.iterations);
            most[2] = std::max(most[2], row.bent ? 0 : pmg.iterations);
        }
        const int key = (e * 100 + row.n) * 4 + row.bent * 2 + row.dirichlet;
        if (plain) {
            plain_count[key] = add.iterations;
            const int group = row.n == 4 ? 0 : 1;
            least[group] = std::min(least[group], add.iterations);
            most[group] = std::max(most[group], add.iterations);
        } else if (plain_count.count(key)) {
            // A wider overlap or the full box never costs iterations.
            EXPECT_LE(add.iterations, plain_count[key]) << table.str();
        }
    }
    EXPECT_LE(most[0], 1.3 * least[0]) << table.str();
    EXPECT_LE(most[1], 1.25 * least[1]) << table.str();
    EXPECT_LE(most[2], 1.7 * least[2]) << table.str();
    RecordProperty("table", table.str());
}

// A layer of 4 x 4 x 1 box elements 1 x 1 x hz at N 7, held on the x faces:
// the iterations down to hz = 1e-3 (aspect ratio 1000) stay within 1.3
// times those of the layer of cubes, with Schwarz and with the p-multigrid.
TEST(Schwarz, KeepsIterationsFlatAsTheElementsThin) {
    for (Kind kind : {Kind::additive, Kind::pmg}) {
        const char* name = kind == Kind::pmg ? "p-multigrid" : "Schwarz";
        auto iterations = [&](double hz) {
            build_box(4, 4, 1, 7, straight(), 1.0, 1.0, hz);
            const hex_operator::HexFactors f = hex_operator::make_hex_factors();
            hex_operator::HexNumbering num = pressure_numbering(f);
            const Solve s = manufactured(f, num, true, 4.0, hz, kind);
            EXPECT_TRUE(s.converged) << name << " " << hz;
            EXPECT_LT(s.error, 1e-6) << name << " " << hz;
            return s.iterations;
        };
        const int cube = iterations(1.0);
        for (double hz : {0.1, 0.01, 0.001}) {
            const int k = iterations(hz);
            EXPECT_LE(k, 1.3 * cube) << name << " hz " << hz << ": " << k << " against " << cube << " on cubes";
        }
    }
}


namespace {

// The n Gauss-Lobatto points.
std::vector<double> gll_points(int n) {
    core::Array<double, 1> xi(n), wi(n);
    core::Array<double, 2> dij(n, n);
    gll::GET_GLL_PTS(xi, wi, dij);
    std::vector<double> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = xi(i + 1);
    return x;
}

// Turns element e (1-based) of the numbering: tensor index a of the old
// order becomes index perm[a] of the new, reversed where flip[a].
void turn_element(hex_operator::HexNumbering& num, int n, int e, const int perm[3], const bool flip[3]) {
    const long m = num.m;
    int* dof = num.dof.data() + static_cast<size_t>(e - 1) * static_cast<size_t>(m);
    const std::vector<int> old(dof, dof + m);
    for (int k = 0; k < n; ++k)
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                const int idx[3] = {i, j, k};
                int to[3];
                for (int a = 0; a < 3; ++a) to[perm[a]] = flip[a] ? n - 1 - idx[a] : idx[a];
                dof[to[0] + n * to[1] + n * n * to[2]] = old[static_cast<size_t>(i + n * j + n * n * k)];
            }
}

}  // namespace

// The interpolation between Gauss-Lobatto orders reproduces every
// polynomial of degree below the points it starts from (and no higher).
TEST(Pmg, InterpolationBetweenOrdersIsExactOnPolynomialsOfTheCoarseOrder) {
    const std::pair<int, int> orders[] = {{3, 5}, {4, 8}, {5, 8}, {6, 10}, {5, 9}, {4, 4}, {8, 5}};
    for (const auto& [from, to] : orders) {
        const std::vector<double> j = hex_operator::order_interpolation(from, to);
        ASSERT_EQ(j.size(), static_cast<size_t>(from * to));
        const std::vector<double> xf = gll_points(from), xt = gll_points(to);
        for (int k = 0; k <= from; ++k) {
            double err = 0.0;
            for (int i = 0; i < to; ++i) {
                double v = 0.0;
                for (int a = 0; a < from; ++a) v += j[static_cast<size_t>(i + to * a)] * std::pow(xf[static_cast<size_t>(a)], k);
                err = std::max(err, std::abs(v - std::pow(xt[static_cast<size_t>(i)], k)));
            }
            if (k < from) { EXPECT_LT(err, 1e-13) << from << " -> " << to << " x^" << k; }
            else if (to > from) { EXPECT_GT(err, 1e-4) << from << " -> " << to << " x^" << k; }
        }
    }
}

// On a box of 3 x 3 x 2 unit cubes, some elements turned (reflected, their
// axes swapped) and the x = 0 face held: every middle dof has the same
// coordinates from each element that holds it and the mesh has as many as
// its nodes at the middle order; the prolongation of a polynomial of the
// middle order that vanishes on the held face, taken at the middle nodes,
// is that polynomial at the fine dofs, the restriction its transpose; and conjugate
// gradients take as many iterations as on the unturned elements.
TEST(Pmg, TransfersAreExactOnMiddleOrderPolynomialsOnTurnedElements) {
    for (int n : {6, 8}) {
        build_box(3, 3, 2, n, straight(), 1.0, 1.0, 1.0);
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        const std::vector<std::array<double, 3>> at = dof_points();
        const int nc = n / 2 + 1;
        const long m = f.nodes_per_element(), mc = static_cast<long>(nc) * nc * nc;
        int straight_iterations = 0;
        for (bool turned : {false, true}) {
            hex_operator::HexNumbering num = pressure_numbering(f);
            // Each element's node coordinates in tensor order, turned with it.
            std::vector<std::array<double, 3>> xt(static_cast<size_t>(f.nelem * m));
            for (int e = 1; e <= f.nelem; ++e)
                for (long t = 0; t < m; ++t)
                    xt[static_cast<size_t>((e - 1) * m + t)] = at[static_cast<size_t>(num.dof[static_cast<size_t>((e - 1) * m + t)] - 1)];
            if (turned) {
                const int perms[3][3] = {{0, 1, 2}, {1, 0, 2}, {2, 0, 1}};
                const bool flips[3][3] = {{true, false, false}, {false, true, true}, {true, true, false}};
                for (int e = 1; e <= f.nelem; ++e)
                    if (e % 4 != 0) turn_element(num, n, e, perms[e % 4 - 1], flips[e % 4 - 1]);
                for (int e = 1; e <= f.nelem; ++e)
                    for (long t = 0; t < m; ++t)
                        xt[static_cast<size_t>((e - 1) * m + t)] = at[static_cast<size_t>(num.dof[static_cast<size_t>((e - 1) * m + t)] - 1)];
            }
            for (size_t d = 0; d < at.size(); ++d)
                if (at[d][0] < 1e-12) num.fixed[d] = 1;
            std::vector<double> values;
            hex_operator::HexSystem sys(f, num, 0.0, nullptr, &values);
            std::string why;
            const std::unique_ptr<krylov::Preconditioner> pre =
                hex_operator::make_pmg(f, num, 0.0, sys, &values, {}, &why);
            ASSERT_TRUE(pre) << why;
            const hex_operator::HexNumbering* mid = hex_operator::pmg_middle_numbering(*pre);
            ASSERT_NE(mid, nullptr);
            EXPECT_EQ(mid->number, static_cast<long>(3 * (nc - 1) + 1) * (3 * (nc - 1) + 1) * (2 * (nc - 1) + 1)) << n;
            // The middle nodes' coordinates, interpolated from each element's.
            const std::vector<double> in = hex_operator::order_interpolation(n, nc);
            std::vector<std::array<double, 3>> xm(static_cast<size_t>(mid->number));
            std::vector<char> set(static_cast<size_t>(mid->number), 0);
            double mismatch = 0.0;
            for (int e = 1; e <= f.nelem; ++e)
                for (int c = 0; c < nc; ++c)
                    for (int b = 0; b < nc; ++b)
                        for (int a = 0; a < nc; ++a) {
                            std::array<double, 3> x = {0.0, 0.0, 0.0};
                            for (int k = 0; k < n; ++k)
                                for (int j = 0; j < n; ++j)
                                    for (int i = 0; i < n; ++i) {
                                        const double w = in[static_cast<size_t>(a + nc * i)] * in[static_cast<size_t>(b + nc * j)] *
                                                         in[static_cast<size_t>(c + nc * k)];
                                        for (int q = 0; q < 3; ++q)
                                            x[static_cast<size_t>(q)] += w * xt[static_cast<size_t>((e - 1) * m + i + n * j + n * n * k)][static_cast<size_t>(q)];
                                    }
                            const size_t cd = static_cast<size_t>(mid->dof[static_cast<size_t>((e - 1) * mc + a + nc * b + nc * nc * c)] - 1);
                            if (set[cd])
                                for (int q = 0; q < 3; ++q) mismatch = std::max(mismatch, std::abs(xm[cd][static_cast<size_t>(q)] - x[static_cast<size_t>(q)]));
                            xm[cd] = x;
                            set[cd] = 1;
                        }
            EXPECT_LT(mismatch, 1e-12) << n << (turned ? " turned" : "");
            auto p = [nc](const std::array<double, 3>& x) {
                return x[0] * (std::pow(1.0 + x[0], nc - 2) * (0.5 + x[1]) + std::pow(x[1], nc - 1) * x[2] -
                               std::pow(x[2], nc - 1) + x[1] * x[2]);
            };
            std::vector<double> uc(static_cast<size_t>(mid->number)), uf(static_cast<size_t>(num.number));
            for (size_t c = 0; c < uc.size(); ++c) uc[c] = p(xm[c]);
            ASSERT_TRUE(hex_operator::pmg_transfer(*pre, uc.data(), uf.data(), false));
            double err = 0.0, size = 0.0;
            for (size_t d = 0; d < uf.size(); ++d) {
                const double want = num.fixed[d] ? 0.0 : p(at[d]);
                err = std::max(err, std::abs(uf[d] - want));
                size = std::max(size, std::abs(want));
            }
            EXPECT_LT(err, 1e-12 * size) << n << (turned ? " turned" : "");
            // R = P^T.
            std::mt19937 rng(3);
            std::uniform_real_distribution<double> uni(-1.0, 1.0);
            std::vector<double> t(uf.size()), rt(uc.size()), pu(uf.size());
            for (double& v : t) v = uni(rng);
            for (double& v : uc) v = uni(rng);
            ASSERT_TRUE(hex_operator::pmg_transfer(*pre, t.data(), rt.data(), true));
            ASSERT_TRUE(hex_operator::pmg_transfer(*pre, uc.data(), pu.data(), false));
            EXPECT_NEAR(dot(rt, uc), dot(t, pu), 1e-12 * std::sqrt(dot(rt, rt) * dot(uc, uc))) << n;
            const Solve s = manufactured(f, num, true, 3.0, 2.0, Kind::pmg);
            EXPECT_TRUE(s.converged);
            EXPECT_LT(s.error, 1e-7);
            if (!turned) straight_iterations = s.iterations;
            else { EXPECT_LE(std::abs(s.iterations - straight_iterations), 1) << n << ": " << s.iterations << " turned against " << straight_iterations; }
        }
    }
}

// The cycle and the additive form on a bent box, with every third boundary
// row held and with none: z' r2 = r' z2 (symmetric), r' z > 0 (positive),
// held rows passed through, the same bits on one thread and on two, three
// and four.
// Elements of three nodes a side (no middle order), a middle level of the
// elements' own order and a smoothing scale of 2 are refused.
TEST(Pmg, IsSymmetricPositiveWithFixedRowsAndTheSameBitsOnTeams) {
    const int threads = parameters::NUM_THREADS;
    const long work = core::MIN_WORK_PER_THREAD;
    const bool parallel = parameters::PARALLEL_ELEMENT_LOOPS;
    for (int n : {5, 8, 9}) {  // 9: odd at both orders (middle 5)
        build_box(3, 3, 2, n, bent());
        const hex_operator::HexFactors f = hex_operator::make_hex_factors();
        for (bool held : {true, false})
            for (bool cycle : {true, false}) {
                hex_operator::HexNumbering num = pressure_numbering(f);
                if (held)
                    for (int d = 1; d <= mesh::NBNDRY_P; d += 3) num.fixed[static_cast<size_t>(d - 1)] = 1;
                std::vector<double> values;
                hex_operator::HexSystem sys(f, num, 0.0, nullptr, &values);
                hex_operator::PmgOptions o;
                o.multiplicative = cycle;
                std::string why;
                const std::unique_ptr<krylov::Preconditioner> pre = hex_operator::make_pmg(f, num, 0.0, sys, &values, o, &why);
                const std::string name = "N " + std::to_string(n) + (held ? " held" : " free") + (cycle ? " cycle" : " additive");
                ASSERT_TRUE(pre) << name << ": " << why;
                std::mt19937 rng(5);
                std::uniform_real_distribution<double> uni(-1.0, 1.0);
                const size_t number = static_cast<size_t>(num.number);
                std::vector<double> r(number), r2(number), z(number), z2(number), z4(number);
                for (size_t d = 0; d < number; ++d) {
                    r[d] = uni(rng);
                    r2[d] = uni(rng);
                }
                parameters::NUM_THREADS = 1;
                pre->apply(r.data(), z.data());
                pre->apply(r2.data(), z2.data());
                EXPECT_NEAR(dot(z, r2), dot(r, z2), 1e-11 * std::sqrt(dot(z, z) * dot(r2, r2))) << name;
                EXPECT_GT(dot(r, z), 0.0) << name;
                for (size_t d = 0; d < number; ++d)
                    if (num.fixed[d]) {
                        EXPECT_EQ(z[d], r[d]) << name;
                    }
                // Every pass on the team, the dof passes and the element
                // blocks split unevenly on three threads.
                parameters::PARALLEL_ELEMENT_LOOPS = true;
                core::MIN_WORK_PER_THREAD = 1;
                for (int team : {2, 3, 4}) {
                    parameters::NUM_THREADS = team;
                    ASSERT_EQ(core::team_for(num.number), team);
                    pre->apply(r.data(), z4.data());
                    EXPECT_EQ(z, z4) << name << " on " << team << " threads";
                }
                parameters::NUM_THREADS = threads;
                core::MIN_WORK_PER_THREAD = work;
                parameters::PARALLEL_ELEMENT_LOOPS = parallel;
            }
        hex_operator::HexNumbering num = pressure_numbering(f);
        std::vector<double> values;
        hex_operator::HexSystem sys(f, num, 0.0, nullptr, &values);
        for (const auto& [middle, omega] : {std::pair<int, double>{n, 1.3}, std::pair<int, double>{0, 2.0}}) {
            hex_operator::PmgOptions o;
            o.middle_nodes = middle;
            o.omega_factor = omega;
            std::string why;
            EXPECT_FALSE(hex_operator::make_pmg(f, num, 0.0, sys, &values, o, &why)) << middle << " " << omega;
            EXPECT_FALSE(why.empty());
        }
    }
    build_box(2, 2, 2, 3, straight());
    const hex_operator::HexFactors f3 = hex_operator::make_hex_factors();
    hex_operator::HexNumbering num3 = pressure_numbering(f3);
    std::vector<double> values;
    hex_operator::HexSystem sys3(f3, num3, 0.0, nullptr, &values);
    std::string why;
    EXPECT_FALSE(hex_operator::make_pmg(f3, num3, 0.0, sys3, &values, {}, &why));
    EXPECT_FALSE(why.empty());
}
