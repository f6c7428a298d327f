// The sweeps of one supernode (forward, backward, and the block products
// the team solve shares out) against a dense triangular solve in long double,
// for 1 to 7 right-hand sides and supernodes of awkward sizes: fewer rows
// than a vector, columns not a multiple of the block, a leading dimension
// longer than the rows.  Forward, every row takes its terms column by column
// in order: the bits of a plain sweep written out here.  Neither sweep's
// bits depend on how many right-hand sides go with it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/supernodal_sweep.hpp"

namespace {

struct Shape {
    int nr, nc, pad;  // rows, columns, leading dimension - rows
};

// A supernode with diagonal entries 1.5 .. 3.5 and others of size below
// 1 / (2 nc), so that its triangle is well conditioned.
std::vector<double> supernode(const Shape& s) {
    const long ld = s.nr + s.pad;
    std::vector<double> L(static_cast<size_t>(ld * s.nc), 99.0);  // 99: never read
    for (int j = 0; j < s.nc; ++j)
        for (int i = j; i < s.nr; ++i)
            L[static_cast<size_t>(j * ld + i)] =
                i == j ? 1.5 + 0.25 * (j % 9) : std::sin(0.7 * i + 1.3 * j) / (2.0 * s.nc);
    return L;
}

// Work columns: column v of nr rows.
std::vector<double> columns(int nr, int nv) {
    std::vector<double> z(static_cast<size_t>(nr) * nv);
    for (size_t k = 0; k < z.size(); ++k) z[k] = std::cos(0.37 * static_cast<double>(k)) + 0.2;
    return z;
}

std::vector<double*> pointers(std::vector<double>& z, int nr, int nv) {
    std::vector<double*> p(static_cast<size_t>(nv));
    for (int v = 0; v < nv; ++v) p[static_cast<size_t>(v)] = z.data() + static_cast<size_t>(v) * nr;
    return p;
}

// Dense references in long double for one work column.
void forward_reference(const Shape& s, const std::vector<double>& L, std::vector<long double>& z) {
    const long ld = s.nr + s.pad;
    for (int j = 0; j < s.nc; ++j) {
        z[static_cast<size_t>(j)] /= L[static_cast<size_t>(j * ld + j)];
        for (int i = j + 1; i < s.nr; ++i)
            z[static_cast<size_t>(i)] -= static_cast<long double>(L[static_cast<size_t>(j * ld + i)]) * z[static_cast<size_t>(j)];
    }
}
void backward_reference(const Shape& s, const std::vector<double>& L, std::vector<long double>& z) {
    const long ld = s.nr + s.pad;
    for (int j = s.nc - 1; j >= 0; --j) {
        long double v = z[static_cast<size_t>(j)];
        for (int i = j + 1; i < s.nr; ++i)
            v -= static_cast<long double>(L[static_cast<size_t>(j * ld + i)]) * z[static_cast<size_t>(i)];
        z[static_cast<size_t>(j)] = v / L[static_cast<size_t>(j * ld + j)];
    }
}

// The forward sweep in plain order: the bits forward_supernode must give.
void forward_plain(const Shape& s, const std::vector<double>& L, double* z) {
    const long ld = s.nr + s.pad;
    for (int j = 0; j < s.nc; ++j) {
        z[j] = z[j] / L[static_cast<size_t>(j * ld + j)];
        for (int i = j + 1; i < s.nr; ++i) z[i] = z[i] - L[static_cast<size_t>(j * ld + i)] * z[j];
    }
}

// Largest difference between z (nv columns of nr rows) and the reference,
// relative to the reference's largest entry.
double relative_error(const std::vector<double>& z, const std::vector<std::vector<long double>>& want, int nr) {
    long double diff = 0, scale = 0;
    for (size_t v = 0; v < want.size(); ++v)
        for (int i = 0; i < nr; ++i) {
            diff = std::max(diff, std::fabs(static_cast<long double>(z[v * static_cast<size_t>(nr) + static_cast<size_t>(i)]) -
                                            want[v][static_cast<size_t>(i)]));
            scale = std::max(scale, std::fabs(want[v][static_cast<size_t>(i)]));
        }
    return static_cast<double>(diff / scale);
}

const Shape SHAPES[] = {{1, 1, 0},   {2, 1, 0},   {3, 3, 0},    {5, 4, 1},   {7, 5, 0},   {9, 8, 3},
                        {13, 6, 0},  {4, 4, 2},   {33, 17, 5},  {40, 40, 0}, {67, 31, 1}, {130, 9, 0},
                        {200, 123, 7}, {17, 1, 0}, {6, 2, 0}};

TEST(SupernodalSweep, ForwardIsThePlainSweepBitForBitForEveryCount) {
    for (const Shape& s : SHAPES) {
        const std::vector<double> L = supernode(s);
        for (int nv = 1; nv <= 7; ++nv) {
            std::vector<double> z = columns(s.nr, nv), plain = z;
            std::vector<std::vector<long double>> want(static_cast<size_t>(nv));
            for (int v = 0; v < nv; ++v) {
                want[static_cast<size_t>(v)].assign(z.begin() + v * s.nr, z.begin() + (v + 1) * s.nr);
                forward_reference(s, L, want[static_cast<size_t>(v)]);
                forward_plain(s, L, plain.data() + v * s.nr);
            }
            auto p = pointers(z, s.nr, nv);
            sparse_direct::forward_supernode(s.nr, s.nc, s.nr + s.pad, L.data(), p.data(), nv);
            EXPECT_EQ(std::memcmp(z.data(), plain.data(), z.size() * sizeof(double)), 0)
                << s.nr << " x " << s.nc << ", " << nv << " columns";
            EXPECT_LE(relative_error(z, want, s.nr), 1e-14) << s.nr << " x " << s.nc << ", " << nv << " columns";
        }
    }
}

TEST(SupernodalSweep, BackwardSolvesAndKeepsItsBitsForEveryCount) {
    for (const Shape& s : SHAPES) {
        const std::vector<double> L = supernode(s);
        std::vector<double> alone;  // the columns solved one at a time
        {
            alone = columns(s.nr, 7);
            for (int v = 0; v < 7; ++v) {
                double* one[1] = {alone.data() + v * s.nr};
                sparse_direct::backward_supernode(s.nr, s.nc, s.nr + s.pad, L.data(), one, 1);
            }
        }
        for (int nv = 1; nv <= 7; ++nv) {
            std::vector<double> z = columns(s.nr, nv);
            std::vector<std::vector<long double>> want(static_cast<size_t>(nv));
            for (int v = 0; v < nv; ++v) {
                want[static_cast<size_t>(v)].assign(z.begin() + v * s.nr, z.begin() + (v + 1) * s.nr);
                backward_reference(s, L, want[static_cast<size_t>(v)]);
            }
            auto p = pointers(z, s.nr, nv);
            sparse_direct::backward_supernode(s.nr, s.nc, s.nr + s.pad, L.data(), p.data(), nv);
            // The rows below the diagonal block are read only.
            const std::vector<double> before = columns(s.nr, nv);
            for (int v = 0; v < nv; ++v)
                for (int i = s.nc; i < s.nr; ++i)
                    EXPECT_EQ(z[static_cast<size_t>(v * s.nr + i)], before[static_cast<size_t>(v * s.nr + i)]);
            EXPECT_EQ(std::memcmp(z.data(), alone.data(), z.size() * sizeof(double)), 0)
                << s.nr << " x " << s.nc << ", " << nv << " columns";
            EXPECT_LE(relative_error(z, want, s.nr), 1e-14) << s.nr << " x " << s.nc << ", " << nv << " columns";
        }
    }
}

// The block products of the team solve: z -= B y row by row in column
// order (the forward's bits), and column sums that do not depend on the
// count; both against long double.
TEST(SupernodalSweep, BlockProductsOfEveryShapeAndCount) {
    const Shape blocks[] = {{1, 1, 0}, {3, 2, 1}, {8, 4, 0}, {11, 5, 2}, {37, 32, 0}, {256, 32, 3}, {5, 13, 0}};
    for (const Shape& s : blocks) {
        const long ld = s.nr + s.pad;
        std::vector<double> B(static_cast<size_t>(ld * s.nc));
        for (size_t k = 0; k < B.size(); ++k) B[k] = std::sin(0.11 * static_cast<double>(k) + 0.3);
        for (int nv = 1; nv <= 7; ++nv) {
            std::vector<double> y(static_cast<size_t>(s.nc) * nv);
            for (size_t k = 0; k < y.size(); ++k) y[k] = std::cos(0.23 * static_cast<double>(k));
            std::vector<const double*> yp(static_cast<size_t>(nv));
            for (int v = 0; v < nv; ++v) yp[static_cast<size_t>(v)] = y.data() + v * s.nc;
            std::vector<double> z = columns(s.nr, nv), plain = z;
            auto zp = pointers(z, s.nr, nv);
            sparse_direct::update_rows(s.nr, s.nc, ld, B.data(), yp.data(), zp.data(), nv);
            for (int v = 0; v < nv; ++v)
                for (int i = 0; i < s.nr; ++i) {
                    double& r = plain[static_cast<size_t>(v * s.nr + i)];
                    long double exact = r;
                    for (int j = 0; j < s.nc; ++j) {
                        const double b = B[static_cast<size_t>(j * ld + i)], yj = y[static_cast<size_t>(v * s.nc + j)];
                        r = r - b * yj;
                        exact -= static_cast<long double>(b) * yj;
                    }
                    EXPECT_NEAR(static_cast<double>(exact), z[static_cast<size_t>(v * s.nr + i)], 1e-13 * s.nc);
                }
            EXPECT_EQ(std::memcmp(z.data(), plain.data(), z.size() * sizeof(double)), 0) << s.nr << " x " << s.nc;

            // Sums added to what the sums held, the same for each count.
            std::vector<double> sums(static_cast<size_t>(s.nc) * nv, 0.5), one(sums.size(), 0.5);
            std::vector<double*> sp(static_cast<size_t>(nv));
            std::vector<const double*> zc(static_cast<size_t>(nv));
            for (int v = 0; v < nv; ++v) {
                sp[static_cast<size_t>(v)] = sums.data() + v * s.nc;
                zc[static_cast<size_t>(v)] = z.data() + v * s.nr;
                double* o[1] = {one.data() + v * s.nc};
                const double* zo[1] = {zc[static_cast<size_t>(v)]};
                sparse_direct::add_dots(s.nr, s.nc, ld, B.data(), zo, o, 1);
            }
            sparse_direct::add_dots(s.nr, s.nc, ld, B.data(), zc.data(), sp.data(), nv);
            EXPECT_EQ(std::memcmp(sums.data(), one.data(), sums.size() * sizeof(double)), 0) << s.nr << " x " << s.nc;

            // The same sums over runs of rows (and a tail read from other
            // work columns): each run's the bits of add_dots over it alone.
            for (const int run : {3, 32}) {
                const int tail = s.nr / 3, n = s.nr - tail, runs = (n + run - 1) / run;
                std::vector<double> got(static_cast<size_t>((runs + 1) * s.nc) * nv, 0.25), want = got;
                std::vector<double> t(static_cast<size_t>(std::max(tail, 1)) * nv);
                std::vector<double*> gp(static_cast<size_t>(nv));
                std::vector<const double*> tp(static_cast<size_t>(nv));
                for (int v = 0; v < nv; ++v) {
                    for (int i = 0; i < tail; ++i) t[static_cast<size_t>(v * tail + i)] = zc[static_cast<size_t>(v)][n + i];
                    gp[static_cast<size_t>(v)] = got.data() + static_cast<size_t>(v) * (runs + 1) * s.nc;
                    tp[static_cast<size_t>(v)] = t.data() + v * tail;
                    for (int k = 0; k <= runs; ++k) {
                        const int r0 = k * run, len = k < runs ? std::min(run, n - r0) : tail;
                        if (len <= 0) continue;
                        double* o[1] = {want.data() + (static_cast<size_t>(v) * (runs + 1) + k) * s.nc};
                        const double* zo[1] = {k < runs ? zc[static_cast<size_t>(v)] + r0 : tp[static_cast<size_t>(v)]};
                        sparse_direct::add_dots(len, s.nc, ld, B.data() + (k < runs ? r0 : n), zo, o, 1);
                    }
                }
                sparse_direct::add_run_dots(n, run, tail, s.nc, ld, B.data(), zc.data(), tp.data(), gp.data(), s.nc, nv);
                EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * sizeof(double)), 0)
                    << s.nr << " x " << s.nc << " runs of " << run;
            }
            for (int v = 0; v < nv; ++v)
                for (int j = 0; j < s.nc; ++j) {
                    long double exact = 0.5;
                    for (int i = 0; i < s.nr; ++i)
                        exact += static_cast<long double>(B[static_cast<size_t>(j * ld + i)]) * z[static_cast<size_t>(v * s.nr + i)];
                    EXPECT_NEAR(static_cast<double>(exact), sums[static_cast<size_t>(v * s.nc + j)], 1e-13 * s.nr);
                }
        }
    }
}

} // namespace
