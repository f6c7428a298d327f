// Every hand-vectorised kernel family on every vector width the processor
// has, each width forced in turn (core::force_lanes), so that the two-lane
// kernels run here even on a machine with wider vectors.  Each width's
// results are compared with the two-lane kernels' and with a plain
// reference: bit for bit where the family's header says the width leaves
// the bits alone (the forward sweep and the row products of the sweeps, the
// condensation products, the derivatives, the interior tensor form), and in
// the lane order the header states where a sum runs in lanes of the width
// (the backward sweep and the column sums).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "condense/condense_support.hpp"
#include "core/simd_lanes.hpp"
#include "derivs/derivs_fixture.hpp"
#include "mesh/mesh.hpp"
#include "operators/condense_kernels.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/static_condensation.hpp"
#include "operators/spatial_derivs.hpp"
#include "platform/supernodal_sweep.hpp"

namespace {

namespace sd = sparse_direct;
namespace ck = condense_kernels;
namespace sc = static_condensation;

std::vector<double> wavy(long n, double phase) {
    std::vector<double> v(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i)
        v[static_cast<size_t>(i)] = std::sin(phase + 0.37 * static_cast<double>(i)) + 0.1 * (i % 7);
    return v;
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

double relative_diff(const std::vector<double>& got, const std::vector<long double>& want) {
    long double diff = 0, scale = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        diff = std::max(diff, std::fabs(static_cast<long double>(got[i]) - want[i]));
        scale = std::max(scale, std::fabs(want[i]));
    }
    return static_cast<double>(diff / std::max(scale, 1e-300L));
}

// The fixture runs each test with its width forced and skips the widths the
// processor lacks; run_at(w, f) runs f with w forced instead, then forces
// the test's width again.
class VectorWidths : public testing::TestWithParam<int> {
public:
    int lanes() const { return GetParam(); }
    void SetUp() override {
        if (!core::has_lanes(lanes()))
            GTEST_SKIP() << "this processor has no vectors of " << lanes() << " doubles (widest "
                         << core::widest_lanes() << "): the " << lanes() << "-lane kernels are not run";
        forced.emplace(lanes());
        ASSERT_EQ(core::lanes(), lanes());
    }
    // f() with w forced, then the test's width again.
    template <typename F>
    auto run_at(int w, F&& f) {
        core::force_lanes(w);
        auto result = f();
        core::force_lanes(lanes());
        return result;
    }

private:
    std::optional<core::ForcedLanes> forced;
};

INSTANTIATE_TEST_SUITE_P(Widths, VectorWidths, testing::Values(2, 4, 8),
                         [](const testing::TestParamInfo<int>& i) { return std::to_string(i.param) + "Lanes"; });

// ---- sweeps of a supernode -----------------------------------------------------------------

struct Supernode {
    int nr, nc, pad;  // rows, columns, leading dimension - rows
    long ld() const { return nr + pad; }
    std::vector<double> L() const {  // a well conditioned factor
        std::vector<double> f(static_cast<size_t>(ld() * nc), 99.0);
        for (int j = 0; j < nc; ++j)
            for (int i = j; i < nr; ++i)
                f[static_cast<size_t>(j * ld() + i)] =
                    i == j ? 1.5 + 0.25 * (j % 9) : std::sin(0.7 * i + 1.3 * j) / (2.0 * nc);
        return f;
    }
};

// Row by row, the terms of a sum of rows [from, to) of column col in lanes
// of w rows (row from + k in lane k mod w), the lanes added in order, then
// the rows past the last whole vector: the order of the backward sweep and
// of the column sums.
double lane_dot(const double* col, const double* z, int from, int to, int w) {
    const int whole = from + (to - from) / w * w;
    std::vector<double> lane(static_cast<size_t>(w), 0.0);
    for (int i = from; i < whole; ++i) lane[static_cast<size_t>((i - from) % w)] += col[i] * z[i];
    double r = 0.0;
    for (double l : lane) r += l;
    for (int i = whole; i < to; ++i) r += col[i] * z[i];
    return r;
}

// The backward sweep of one work column in the order its header states:
// columns in pairs (j - 1, j) from the last down, column 0 alone last where
// the count is odd.
void backward_in_lanes(const Supernode& s, const std::vector<double>& L, double* z, int w) {
    const long ld = s.ld();
    int j = s.nc - 1;
    for (; j >= 1; j -= 2) {
        const double* c1 = L.data() + j * ld;
        const double* c0 = c1 - ld;
        const double s1 = lane_dot(c1, z, j + 1, s.nr, w), s0 = lane_dot(c0, z, j + 1, s.nr, w);
        z[j] = (z[j] - s1) / c1[j];
        z[j - 1] = (z[j - 1] - (s0 + c0[j] * z[j])) / c0[j - 1];
    }
    if (j == 0) z[0] = (z[0] - lane_dot(L.data(), z, 1, s.nr, w)) / L[0];
}

// The sweeps have kernels of two and four lanes: with eight forced they run four.
int sweep_lanes() { return std::min(core::lanes(), 4); }

TEST_P(VectorWidths, SupernodeSweepsGiveTheirStatedOrderForEveryCount) {
    // Shapes with partial vectors and blocks, a leading dimension past the
    // rows, and one large enough for the kernels to fetch ahead.
    const Supernode shapes[] = {{1, 1, 0}, {6, 2, 0}, {7, 5, 0}, {9, 8, 3}, {33, 17, 5}, {130, 9, 0}, {200, 123, 7}};
    for (const Supernode& s : shapes) {
        const std::vector<double> L = s.L();
        for (int nv = 1; nv <= sd::SWEEP_MOST; ++nv) {
            SCOPED_TRACE(std::to_string(s.nr) + " x " + std::to_string(s.nc) + ", " + std::to_string(nv) + " columns");
            const auto z0 = wavy(static_cast<long>(s.nr) * nv, 0.2);
            auto sweep = [&](bool forward) {
                std::vector<double> z = z0;
                std::vector<double*> p(static_cast<size_t>(nv));
                for (int v = 0; v < nv; ++v) p[static_cast<size_t>(v)] = z.data() + static_cast<size_t>(v) * s.nr;
                if (forward) sd::forward_supernode(s.nr, s.nc, s.ld(), L.data(), p.data(), nv);
                else sd::backward_supernode(s.nr, s.nc, s.ld(), L.data(), p.data(), nv);
                return z;
            };
            // Forward: the plain sweep, bit for bit, on every width.
            std::vector<double> plain = z0;
            std::vector<long double> exact(plain.begin(), plain.end());
            for (int v = 0; v < nv; ++v) {
                double* z = plain.data() + static_cast<size_t>(v) * s.nr;
                long double* x = exact.data() + static_cast<size_t>(v) * s.nr;
                for (int j = 0; j < s.nc; ++j) {
                    z[j] = z[j] / L[static_cast<size_t>(j * s.ld() + j)];
                    x[j] /= L[static_cast<size_t>(j * s.ld() + j)];
                    for (int i = j + 1; i < s.nr; ++i) {
                        z[i] = z[i] - L[static_cast<size_t>(j * s.ld() + i)] * z[j];
                        x[i] -= static_cast<long double>(L[static_cast<size_t>(j * s.ld() + i)]) * x[j];
                    }
                }
            }
            const auto forward = sweep(true);
            EXPECT_TRUE(same_bits(forward, plain)) << "forward";
            EXPECT_TRUE(same_bits(forward, run_at(2, [&] { return sweep(true); }))) << "forward, two lanes";
            EXPECT_LE(relative_diff(forward, exact), 1e-14);

            // Backward: the sums in lanes of the width the sweeps run on.
            std::vector<double> in_lanes = z0, in_pairs = z0;
            std::vector<long double> exact_back(z0.begin(), z0.end());
            for (int v = 0; v < nv; ++v) {
                backward_in_lanes(s, L, in_lanes.data() + static_cast<size_t>(v) * s.nr, sweep_lanes());
                backward_in_lanes(s, L, in_pairs.data() + static_cast<size_t>(v) * s.nr, 2);
                long double* x = exact_back.data() + static_cast<size_t>(v) * s.nr;
                for (int j = s.nc - 1; j >= 0; --j) {
                    for (int i = j + 1; i < s.nr; ++i)
                        x[j] -= static_cast<long double>(L[static_cast<size_t>(j * s.ld() + i)]) * x[i];
                    x[j] /= L[static_cast<size_t>(j * s.ld() + j)];
                }
            }
            const auto backward = sweep(false);
            EXPECT_TRUE(same_bits(backward, in_lanes)) << "backward in lanes of " << sweep_lanes();
            EXPECT_TRUE(same_bits(run_at(2, [&] { return sweep(false); }), in_pairs)) << "backward, two lanes";
            EXPECT_LE(relative_diff(backward, exact_back), 1e-14);
        }
    }
}

TEST_P(VectorWidths, BlockProductsOfTheTeamSolveGiveTheirStatedOrder) {
    const Supernode blocks[] = {{1, 1, 0}, {3, 2, 1}, {11, 5, 2}, {37, 32, 0}, {600, 32, 3}};
    for (const Supernode& s : blocks) {
        const auto B = wavy(s.ld() * s.nc, 0.3);
        for (int nv = 1; nv <= sd::SWEEP_MOST; ++nv) {
            SCOPED_TRACE(std::to_string(s.nr) + " x " + std::to_string(s.nc) + ", " + std::to_string(nv) + " columns");
            const auto y = wavy(static_cast<long>(s.nc) * nv, 1.1), z0 = wavy(static_cast<long>(s.nr) * nv, 2.3);
            std::vector<const double*> yp(static_cast<size_t>(nv)), zc(static_cast<size_t>(nv));
            for (int v = 0; v < nv; ++v) {
                yp[static_cast<size_t>(v)] = y.data() + static_cast<size_t>(v) * s.nc;
                zc[static_cast<size_t>(v)] = z0.data() + static_cast<size_t>(v) * s.nr;
            }
            auto update = [&] {
                std::vector<double> z = z0;
                std::vector<double*> zp(static_cast<size_t>(nv));
                for (int v = 0; v < nv; ++v) zp[static_cast<size_t>(v)] = z.data() + static_cast<size_t>(v) * s.nr;
                sd::update_rows(s.nr, s.nc, s.ld(), B.data(), yp.data(), zp.data(), nv);
                return z;
            };
            auto dots = [&] {
                std::vector<double> sums(static_cast<size_t>(s.nc) * nv, 0.5);
                std::vector<double*> sp(static_cast<size_t>(nv));
                for (int v = 0; v < nv; ++v) sp[static_cast<size_t>(v)] = sums.data() + static_cast<size_t>(v) * s.nc;
                sd::add_dots(s.nr, s.nc, s.ld(), B.data(), zc.data(), sp.data(), nv);
                return sums;
            };
            // Rows in column order, and column sums in lanes.
            std::vector<double> rows = z0, sums(static_cast<size_t>(s.nc) * nv), pairs(sums.size());
            std::vector<long double> exact_rows(z0.begin(), z0.end()), exact_sums(sums.size(), 0.5L);
            for (int v = 0; v < nv; ++v) {
                const double* yv = yp[static_cast<size_t>(v)];
                const double* zv = zc[static_cast<size_t>(v)];
                for (int i = 0; i < s.nr; ++i)
                    for (int j = 0; j < s.nc; ++j) {
                        const double b = B[static_cast<size_t>(j * s.ld() + i)];
                        double& r = rows[static_cast<size_t>(v * s.nr + i)];
                        r = r - b * yv[j];
                        exact_rows[static_cast<size_t>(v * s.nr + i)] -= static_cast<long double>(b) * yv[j];
                        exact_sums[static_cast<size_t>(v * s.nc + j)] += static_cast<long double>(b) * zv[i];
                    }
                for (int j = 0; j < s.nc; ++j) {
                    const double* col = B.data() + j * s.ld();
                    sums[static_cast<size_t>(v * s.nc + j)] = 0.5 + lane_dot(col, zv, 0, s.nr, sweep_lanes());
                    pairs[static_cast<size_t>(v * s.nc + j)] = 0.5 + lane_dot(col, zv, 0, s.nr, 2);
                }
            }
            const auto updated = update();
            EXPECT_TRUE(same_bits(updated, rows)) << "row products";
            EXPECT_TRUE(same_bits(run_at(2, update), rows)) << "row products, two lanes";
            EXPECT_LE(relative_diff(updated, exact_rows), 1e-14);
            const auto summed = dots();
            EXPECT_TRUE(same_bits(summed, sums)) << "column sums in lanes of " << sweep_lanes();
            EXPECT_TRUE(same_bits(run_at(2, dots), pairs)) << "column sums, two lanes";
            EXPECT_LE(relative_diff(summed, exact_sums), 1e-14);
        }
    }
}

// ---- condensation products -----------------------------------------------------------------

template <int K>
void condensation_products_on_both_widths(VectorWidths& t, int m, int n) {
    SCOPED_TRACE("K = " + std::to_string(K) + ", " + std::to_string(m) + " x " + std::to_string(n));
    const auto A = wavy(static_cast<long>(m) * n, 0.4);
    const auto x = wavy(static_cast<long>(K) * std::max(m, n), 1.3);
    const int ld = std::max(m, n);
    std::vector<double> work(static_cast<size_t>(ck::work_size(K, ld)));
    // The symmetric block of the first n rows and columns of A's columns,
    // mirrored from its lower triangle, stored as the kernels read it.
    std::vector<double> tri;
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) tri.push_back(A[static_cast<size_t>(j) * m + i % m]);
    tri.resize(static_cast<size_t>(ck::triangle_size(n)), 0.0);
    auto products = [&] {
        std::vector<double> y(static_cast<size_t>(4 * K * ld), 0.25);
        double* out = y.data();
        ck::gemv<K>(m, n, A.data(), x.data(), ld, out, ld);
        ck::gemv_sub<K>(m, n, A.data(), x.data(), ld, out + K * ld, ld);
        ck::gemtv<K>(m, n, A.data(), x.data(), ld, out + 2 * K * ld, ld, work.data());
        ck::symv<K>(n, tri.data(), x.data(), ld, out + 3 * K * ld, ld, work.data());
        return y;
    };
    std::vector<long double> exact(static_cast<size_t>(4 * K * ld), 0.25L);
    for (int k = 0; k < K; ++k) {
        const double* xk = x.data() + k * ld;
        for (int i = 0; i < m; ++i) {
            long double s = 0;
            for (int j = 0; j < n; ++j) s += static_cast<long double>(A[static_cast<size_t>(j) * m + i]) * xk[j];
            exact[static_cast<size_t>(k * ld + i)] = s;
            exact[static_cast<size_t>((K + k) * ld + i)] = 0.25L - s;
        }
        for (int j = 0; j < n; ++j) {
            long double s = 0;
            for (int i = 0; i < m; ++i) s += static_cast<long double>(A[static_cast<size_t>(j) * m + i]) * xk[i];
            exact[static_cast<size_t>((2 * K + k) * ld + j)] = s;
        }
        for (int r = 0; r < n; ++r) {
            long double s = 0;
            for (int c = 0; c < n; ++c)
                s += static_cast<long double>(A[static_cast<size_t>(std::min(r, c)) * m + std::max(r, c) % m]) * xk[c];
            exact[static_cast<size_t>((3 * K + k) * ld + r)] = s;
        }
    }
    const auto got = products();
    EXPECT_TRUE(same_bits(got, t.run_at(2, products))) << "against two lanes";
    EXPECT_LE(relative_diff(got, exact), 1e-14 * std::max(m, n));
}

TEST_P(VectorWidths, CondensationProductsHaveTheBitsOfTwoLanes) {
    condensation_products_on_both_widths<1>(*this, 25, 24);
    condensation_products_on_both_widths<2>(*this, 49, 32);
    condensation_products_on_both_widths<3>(*this, 17, 9);
    condensation_products_on_both_widths<4>(*this, 57, 31);
    condensation_products_on_both_widths<6>(*this, 121, 48);
}

// ---- element derivatives -------------------------------------------------------------------

using namespace derivs_test;

// The sum-factorised kernels of planar elements (orders whose padded
// columns hold whole vectors of eight and orders that do not, among them
// orders whose last one or two rows the four-lane kernels take along the
// columns: 9, 10, 13, 14) and of hexahedra, on curved elements, against
// two lanes bit for bit and against the sparse operators.
TEST_P(VectorWidths, DerivativeKernelsHaveTheBitsOfTwoLanes) {
    struct Case {
        int ndim, n, nelem;
    };
    const Case cases[] = {{2, 3, 2},  {2, 5, 3}, {2, 9, 2}, {2, 10, 2}, {2, 13, 2},
                          {2, 14, 2}, {3, 4, 2}, {3, 5, 2}, {3, 8, 1}};
    const Deriv sparse[3] = {spatial_derivs::DDX_REAL, spatial_derivs::DDY_REAL, spatial_derivs::DDZ};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.ndim) + "D N = " + std::to_string(c.n));
        set_sizes(c.ndim, c.n, c.nelem);
        set_geometry(curved);
        build_operators();
        const auto np = static_cast<size_t>(mesh::NPEREL);
        for (int e = 1; e <= c.nelem; ++e) {
            std::vector<std::vector<double>> f(3);
            for (int k = 0; k < 3; ++k)
                f[static_cast<size_t>(k)] = nodal(e, [k](const Point& x) {
                    return std::sin(1.1 * x[0] + 0.3 * k) * std::cos(0.7 * x[1] - x[2]) + k * x[2] * x[0];
                });
            // Every derivative of every field, then (3D) each field's
            // derivative along the three taken as a velocity.
            auto kernels = [&] {
                parameters::DERIV_METHOD = 3;
                std::vector<double> out(static_cast<size_t>(4 * 3) * np, NAN);
                auto at = [&](int k) { return std::span<double>(out.data() + static_cast<size_t>(k) * np, np); };
                if (c.ndim == 2) {
                    for (int k = 0; k < 3; ++k)
                        spatial_derivs::gradient_real(e, f[static_cast<size_t>(k)], at(3 * k), at(3 * k + 1));
                } else {
                    const auto metric = spatial_derivs::hex_metric(e);
                    std::vector<spatial_derivs::FieldDerivatives> request;
                    std::vector<spatial_derivs::AdvectedField> along;
                    for (int k = 0; k < 3; ++k) {
                        request.push_back({f[static_cast<size_t>(k)], at(3 * k), at(3 * k + 1), at(3 * k + 2)});
                        along.push_back({f[static_cast<size_t>(k)], at(9 + k)});
                    }
                    spatial_derivs::derivatives_3d(metric, request);
                    spatial_derivs::advective_derivatives_3d(metric, f[0], f[1], f[2], along);
                }
                return out;
            };
            const auto got = kernels();
            EXPECT_TRUE(same_bits(got, run_at(2, kernels))) << "element " << e << " against two lanes";
            parameters::DERIV_METHOD = 1;
            std::vector<std::vector<double>> g(9, std::vector<double>(np, 0.0));
            for (int k = 0; k < 3; ++k)
                for (int d = 0; d < c.ndim; ++d) {
                    std::vector<double>& r = g[static_cast<size_t>(3 * k + d)];
                    sparse[d](e, f[static_cast<size_t>(k)], r);
                    const double tol = 1e-13 * c.n * std::max(max_abs(r), 1.0);
                    for (size_t j = 0; j < np; ++j)
                        EXPECT_NEAR(got[static_cast<size_t>(3 * k + d) * np + j], r[j], tol)
                            << "element " << e << " field " << k << " direction " << d + 1;
                }
            if (c.ndim == 3)
                for (int k = 0; k < 3; ++k)
                    for (size_t j = 0; j < np; ++j) {
                        const auto gk = g.begin() + 3 * k;
                        const double want = (f[0][j] * gk[0][j] + f[1][j] * gk[1][j]) + f[2][j] * gk[2][j];
                        EXPECT_NEAR(got[static_cast<size_t>(9 + k) * np + j], want, 1e-12 * c.n)
                            << "element " << e << " field " << k << " along the velocity";
                    }
        }
        parameters::DERIV_METHOD = 1;
    }
}

// ---- interior inverses in tensor form ------------------------------------------------------

// The interior inverses as lower triangles, the form the tables are made
// from (whole inverses where the condensation stores them so).
std::vector<double> lower_triangles(const cx::CondensedBlocks& c) {
    const int ni = mesh::NI;
    const size_t whole = static_cast<size_t>(ni) * ni, tri = static_cast<size_t>(sc::interior_block_size(ni, 1000));
    if (c.inv_i.size() != whole * mesh::NELEM) return c.inv_i;
    std::vector<double> lower(tri * mesh::NELEM);
    for (size_t e = 0; e < static_cast<size_t>(mesh::NELEM); ++e)
        sc::store_interior_block(ni, 1000, c.inv_i.data() + e * whole, lower.data() + e * tri);
    return lower;
}

template <int K>
void tensor_products_on_both_widths(VectorWidths& t, const sc::InteriorTensor& table, const std::vector<double>& lower,
                                    const cx::CondensedBlocks& c) {
    const int ni = mesh::NI, nb = mesh::NB, ld = std::max(ni, nb) + 1;
    const long tri = sc::interior_block_size(ni, 1000);
    for (int e = 1; e <= mesh::NELEM; ++e) {
        SCOPED_TRACE("K = " + std::to_string(K) + ", element " + std::to_string(e));
        ASSERT_TRUE(table.holds(e) && table.couples(e));
        const auto f = wavy(static_cast<long>(K) * ld, 0.3 * e), xb = wavy(static_cast<long>(K) * ld, 1.7 + e);
        auto products = [&] {
            std::vector<double> y(static_cast<size_t>(3 * K * ld), 0.5);
            double* interior = y.data();
            double* recovered = interior + K * ld;
            double* condensed = recovered + K * ld;
            sc::tensor_interior<K>(table, e, f.data(), ld, interior, ld);
            sc::tensor_recover<K>(table, e, xb.data(), ld, recovered, ld);
            sc::tensor_condense<K>(table, e, interior, ld, condensed, ld);
            return y;
        };
        // The stored triangle and recovery block in long double.
        const double* L = lower.data() + (e - 1) * tri;
        const double* R = c.invli_lct.data() + static_cast<size_t>(e - 1) * ni * nb;
        std::vector<long double> full(static_cast<size_t>(ni) * ni);
        for (int j = 0; j < ni; ++j)
            for (int i = j; i < ni; ++i)
                full[static_cast<size_t>(i + j * ni)] = full[static_cast<size_t>(j + i * ni)] = *L++;
        std::vector<long double> exact(static_cast<size_t>(3 * K * ld), 0.5L);
        for (int k = 0; k < K; ++k) {
            const double* fk = f.data() + k * ld;
            const double* xk = xb.data() + k * ld;
            for (int i = 0; i < ni; ++i) {
                long double s = 0, r = 0.5L;
                for (int j = 0; j < ni; ++j) s += full[static_cast<size_t>(i + j * ni)] * fk[j];
                for (int j = 0; j < nb; ++j) r -= static_cast<long double>(R[i + j * ni]) * xk[j];
                exact[static_cast<size_t>(k * ld + i)] = s;
                exact[static_cast<size_t>((K + k) * ld + i)] = r;
            }
            for (int j = 0; j < nb; ++j) {
                long double s = 0;
                for (int i = 0; i < ni; ++i) s += static_cast<long double>(R[i + j * ni]) * fk[i];
                exact[static_cast<size_t>((2 * K + k) * ld + j)] = s;
            }
        }
        const auto got = products();
        EXPECT_TRUE(same_bits(got, t.run_at(2, products))) << "against two lanes";
        EXPECT_LE(relative_diff(got, exact), 1e-12);
    }
}

// Rectangles of orders whose interior rows fill whole vectors and leave
// partial ones.
TEST_P(VectorWidths, InteriorTensorFormHasTheBitsOfTwoLanes) {
    for (const int n : {9, 10, 12, 13}) {
        SCOPED_TRACE("N = " + std::to_string(n));
        cx::box_mesh_2d(n, 3, 2, 0.0, 1.5, 0.0, 0.8);
        const auto c = cx::condense(cx::element_matrices(), 2.5);
        const auto lower = lower_triangles(c);
        const auto table = sc::BUILD_INTERIOR_TENSOR(mesh::NI, mesh::NELEM, 1000, lower, mesh::NB, c.invli_lct);
        ASSERT_NE(table, nullptr);
        tensor_products_on_both_widths<1>(*this, *table, lower, c);
        tensor_products_on_both_widths<3>(*this, *table, lower, c);
        tensor_products_on_both_widths<6>(*this, *table, lower, c);
    }
}

} // namespace

// ---- the choice itself ---------------------------------------------------------------------

// Only the widths the processor has can be forced, 0 goes back to the
// widest, and a family picks the widest of its kernels no wider than the
// width forced.
TEST(VectorWidthChoice, ForcesOnlyWidthsTheProcessorHas) {
    const int widest = core::widest_lanes();
    ASSERT_TRUE(widest == 2 || widest == 4 || widest == 8);
    EXPECT_EQ(core::lanes(), widest);
    for (const int w : {-4, 1, 3, 6, 16}) {
        EXPECT_FALSE(core::has_lanes(w)) << w;
        EXPECT_FALSE(core::force_lanes(w)) << w;
        EXPECT_EQ(core::lanes(), widest) << w;
    }
    const int two = 2, four = 4, eight = 8;
    for (const int w : {2, 4, 8}) {
        EXPECT_EQ(core::has_lanes(w), w <= widest) << w;
        {
            const core::ForcedLanes forced(w);
            EXPECT_EQ(forced.held, w <= widest);
            const int now = forced.held ? w : widest;
            EXPECT_EQ(core::lanes(), now);
            EXPECT_EQ(*core::by_lanes(&two, &four, &eight), now);
            EXPECT_EQ(*core::by_lanes(&two, &four), std::min(now, 4));
        }
        EXPECT_EQ(core::lanes(), widest);
    }
    EXPECT_TRUE(core::force_lanes(2));
    EXPECT_TRUE(core::force_lanes(0));
    EXPECT_EQ(core::lanes(), widest);
}
