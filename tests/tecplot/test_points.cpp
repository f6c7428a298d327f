// Plotting cells, the merge of shared points and the particle density.
#include <gtest/gtest.h>

#include <random>

#include "output/tec_out.hpp"
#include "tecplot/tecplot_support.hpp"

namespace {

using core::View1;

// Checks the steps that prepare plot data: splitting elements into cells, merging points that
// neighbouring elements repeat, and estimating particle density at points. build_plot_cells fills
// a PlotCells with the cell corners and a list of element boundary points; that object then goes
// into the merge together with the coordinates. The merge returns a PointMerge, whose inverse
// index turns an old point number into its new one. Small cases are compared with worked numbers,
// larger ones with the plain scan versions, which serve as the reference. list_of copies the
// boundary list into a vector for comparison.
std::vector<int> list_of(const tec_out::PlotCells& c) {
    std::vector<int> v;
    for (int j = 1; j <= c.NBNDRY_INTERP_NODES; ++j) v.push_back(c.BNDRY_INTERP_NODES(j));
    return v;
}

TEST(PlotCells, WorkedCases) {
    // One object is reused for three calls of different sizes, so a call must fully replace the
    // earlier result.
    tec_out::PlotCells c;
    tec_out::build_plot_cells(2, 1, 3, 1, c);
    EXPECT_EQ(c.NFEELEM, 4);
    // Points are numbered with the second direction fastest: the 3 x 3 points are 1 2 3, 4 5 6, 7
    // 8 9. Cell 1 goes round 1, 2, 5, 4.
    const int cols[4][4] = {{1, 2, 5, 4}, {2, 3, 6, 5}, {4, 5, 8, 7}, {5, 6, 9, 8}};
    for (int j = 1; j <= 4; ++j)
        for (int k = 1; k <= 4; ++k) EXPECT_EQ(c.NODECONNECTIVITY(k, j), cols[j - 1][k - 1]);
    // Eight of the nine points, each once; the centre point 5 belongs to no side and is left out.
    EXPECT_EQ(list_of(c), (std::vector<int>{1, 4, 2, 3, 8, 7, 9, 6}));

    tec_out::build_plot_cells(3, 1, 2, 2, c);
    EXPECT_EQ(c.NFEELEM, 1);
    // The third direction runs fastest, so points 1, 3, 7, 5 form the lower face and adding 1 to
    // each gives the upper face.
    const int brick[8] = {1, 3, 7, 5, 2, 4, 8, 6};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(c.NODECONNECTIVITY(k, 1), brick[k - 1]);
    EXPECT_EQ(list_of(c), (std::vector<int>{1, 3, 7, 5, 2, 4, 8, 6}));

    tec_out::build_plot_cells(3, 1, 3, 3, c);
    EXPECT_EQ(c.NFEELEM, 8);
    // Only the first and last of the eight bricks are compared. The last starts at the middle
    // point, 9 + 3 + 1 + 1 = 14.
    const int first[8] = {1, 4, 13, 10, 2, 5, 14, 11}, last[8] = {14, 17, 26, 23, 15, 18, 27, 24};
    for (int k = 1; k <= 8; ++k) {
        EXPECT_EQ(c.NODECONNECTIVITY(k, 1), first[k - 1]);
        EXPECT_EQ(c.NODECONNECTIVITY(k, 8), last[k - 1]);
    }
    // 26 of the 27 points: the middle point 14 is missing because it is on no face.
    EXPECT_EQ(list_of(c), (std::vector<int>{1, 10, 3, 12, 2, 7, 4, 9, 6, 8, 5, 19, 22, 21, 24, 20, 11, 25,
                                            16, 13, 27, 18, 26, 17, 23, 15}));
}

// Plotting points of nx x ny unit elements side by side in 2D, n per side,
// in the layout of the resampling (p along x, q along y).
void grid_points(int nx, int ny, int n, std::vector<float>& X, std::vector<float>& Y, float jitter = 0) {
    // The fixed seed makes a jittered grid the same on each run. With jitter 0 nothing is moved.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-jitter, jitter);
    X.clear();
    Y.clear();
    for (int ey = 0; ey < ny; ++ey)
        for (int ex = 0; ex < nx; ++ex)
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q) {
                    // The sum is formed in double before rounding, so the end of one element (0 +
                    // 1) and the start of the next (1 + 0) give identical floats.
                    X.push_back(static_cast<float>(ex + static_cast<double>(p) / (n - 1)) + d(rng));
                    Y.push_back(static_cast<float>(ey + static_cast<double>(q) / (n - 1)) + d(rng));
                }
}

TEST(Merge, WorkedCaseOfTwoElements) {
    std::vector<float> X, Y;
    grid_points(2, 1, 2, X, Y);
    tec_out::PlotCells c;
    tec_out::build_plot_cells(2, 2, 2, 1, c);
    EXPECT_EQ(list_of(c), (std::vector<int>{1, 4, 3, 2, 5, 8, 7, 6}));
    tec_out::PointMerge m;
    // The z view is left empty in two dimensions.
    tec_out::merge_shared_points(2, View1<const float>(X.data(), 8), View1<const float>(Y.data(), 8), {}, c, m);
    EXPECT_EQ(m.NFILT_IND, 6);
    // Points 5 and 6 repeat 3 and 4 on the common edge. The first occurrence is kept, so points 7
    // and 8 move down to 5 and 6.
    const int inv[8] = {1, 2, 3, 4, 3, 4, 5, 6}, kept[6] = {1, 2, 3, 4, 7, 8};
    for (int i = 1; i <= 8; ++i) EXPECT_EQ(m.INV_FILTERED_INDICES(i), inv[i - 1]);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(m.FILTERED_INDICES(i), kept[i - 1]);
    // Renumbered cells (1, 2, 4, 3) and (3, 4, 6, 5).
    int cell2[4];
    // Cell 2 has the old corners 5, 6, 8, 7, which the inverse index maps to 3, 4, 6, 5.
    for (int k = 1; k <= 4; ++k) cell2[k - 1] = m.INV_FILTERED_INDICES(c.NODECONNECTIVITY(k, 2));
    EXPECT_EQ(std::vector<int>(cell2, cell2 + 4), (std::vector<int>{3, 4, 6, 5}));
}

TEST(Merge, SharedEdgesAndTheHashAgreeWithThePlainScan) {
    for (int n : {2, 3, 5}) {
        std::vector<float> X, Y;
        grid_points(2, 1, n, X, Y);
        tec_out::PlotCells c;
        tec_out::build_plot_cells(2, 2, n, 1, c);
        tec_out::PointMerge m;
        // The views point into the vectors without owning them, so the vectors must stay alive and
        // unresized.
        const View1<const float> x(X.data(), static_cast<long>(X.size())), y(Y.data(), static_cast<long>(Y.size()));
        tec_out::merge_shared_points(2, x, y, {}, c, m);
        // The common edge removes n points: for n = 5, 50 - 5 = 45.
        EXPECT_EQ(m.NFILT_IND, 2 * n * n - n);
    }
    // Larger grids, also with points moved by tiny amounts near zero and by
    // whole units in the last place, and a NaN.
    for (float jitter : {0.0f, 4e-10f, 3e-7f}) {
        std::vector<float> X, Y;
        grid_points(5, 4, 4, X, Y, jitter);
        // Entry 17 is the second point of element 2, on the edge shared with element 1, so a
        // duplicate search meets the NaN. A NaN equals nothing, itself included.
        X[17] = std::nanf("");
        tec_out::PlotCells c;
        // The 20 elements are the 5 x 4 of the grid; the count has to match the coordinates.
        tec_out::build_plot_cells(2, 20, 4, 1, c);
        const View1<const float> x(X.data(), static_cast<long>(X.size())), y(Y.data(), static_cast<long>(Y.size()));
        tec_out::PointMerge fast, plain;
        tec_out::merge_shared_points(2, x, y, {}, c, fast);
        tec_out::merge_shared_points_scan(2, x, y, {}, c, plain);
        ASSERT_EQ(fast.NFILT_IND, plain.NFILT_IND) << jitter;
        for (long i = 1; i <= static_cast<long>(X.size()); ++i)
            EXPECT_EQ(fast.INV_FILTERED_INDICES(i), plain.INV_FILTERED_INDICES(i)) << i << " " << jitter;
    }
}

TEST(Merge, HexahedraSharingAFace) {
    for (int n : {2, 3, 4}) {
        std::vector<float> X, Y, Z;
        for (int e = 0; e < 2; ++e)
            for (int p = 0; p < n; ++p)
                for (int q = 0; q < n; ++q)
                    for (int k = 0; k < n; ++k) {
                        // The loop order p, q, k, with k fastest, has to match the point numbering
                        // of build_plot_cells.
                        X.push_back(static_cast<float>(e + static_cast<double>(p) / (n - 1)));
                        Y.push_back(static_cast<float>(static_cast<double>(q) / (n - 1)));
                        Z.push_back(static_cast<float>(static_cast<double>(k) / (n - 1)));
                    }
        tec_out::PlotCells c;
        tec_out::build_plot_cells(3, 2, n, n, c);
        const long N = static_cast<long>(X.size());
        tec_out::PointMerge fast, plain;
        tec_out::merge_shared_points(3, View1<const float>(X.data(), N), View1<const float>(Y.data(), N),
                                     View1<const float>(Z.data(), N), c, fast);
        tec_out::merge_shared_points_scan(3, View1<const float>(X.data(), N), View1<const float>(Y.data(), N),
                                          View1<const float>(Z.data(), N), c, plain);
        // The common face removes n * n points: for n = 3, 54 - 9 = 45.
        EXPECT_EQ(fast.NFILT_IND, 2 * n * n * n - n * n);
        for (long i = 1; i <= N; ++i) EXPECT_EQ(fast.INV_FILTERED_INDICES(i), plain.INV_FILTERED_INDICES(i));
    }
}

TEST(ParticleDensity, OneParticleOnAUniformGridNode) {
    // A 6 x 6 grid of spacing h.
    const double h = 0.25;
    std::vector<float> X, Y;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j) {
            X.push_back(static_cast<float>(i * h));
            Y.push_back(static_cast<float>(j * h));
        }
    const long N = 36;
    // Index 15 is i = 2, j = 3.
    const int node = 2 * 6 + 3;  // (0.5, 0.75), interior
    // The position is taken from the stored floats, so the particle coincides exactly with the
    // grid point.
    const double px[1] = {X[node]}, py[1] = {Y[node]};
    std::vector<float> fast(N), plain(N);
    const View1<const float> x(X.data(), N), y(Y.data(), N);
    tec_out::particle_density(2, x, y, {}, View1<const double>(px, 1), View1<const double>(py, 1), {},
                              View1<float>(fast.data(), N));
    tec_out::particle_density_scan(2, x, y, {}, View1<const double>(px, 1), View1<const double>(py, 1), {},
                                   View1<float>(plain.data(), N));
    // Exact equality: the fast version must reproduce the scan's values bit for bit, not merely
    // come close.
    EXPECT_EQ(fast, plain);
    // Here one particle is divided by a box with sides 0.1250025, which gives about 63.997.
    EXPECT_NEAR(fast[node], 1.0 / (0.50001 * h * 0.50001 * h), 1e-4);

    // Scattered points and particles: the fast search gives the same values.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(0.0f, 1.0f);
    std::vector<float> RX(400), RY(400), RZ(400);
    for (int i = 0; i < 400; ++i) { RX[i] = d(rng); RY[i] = d(rng); RZ[i] = d(rng); }
    // Random values rarely coincide, so ties are set by hand: two points with the same x and three
    // with the same y, where a search relying on order could pick differently from the scan.
    RX[10] = RX[11];  // equal x
    RY[20] = RY[21] = RY[22];
    const double gx[3] = {0.2, 0.5, 0.9}, gy[3] = {0.1, 0.5, 0.3}, gz[3] = {0.4, 0.6, 0.5};
    // The z data are passed for both dimensions, so in 2D the dimension argument has to decide
    // that they do not count.
    for (int dim : {2, 3}) {
        std::vector<float> a(400), b(400);
        const View1<const float> rx(RX.data(), 400), ry(RY.data(), 400), rz(RZ.data(), 400);
        tec_out::particle_density(dim, rx, ry, rz, View1<const double>(gx, 3), View1<const double>(gy, 3),
                                  View1<const double>(gz, 3), View1<float>(a.data(), 400));
        tec_out::particle_density_scan(dim, rx, ry, rz, View1<const double>(gx, 3), View1<const double>(gy, 3),
                                       View1<const double>(gz, 3), View1<float>(b.data(), 400));
        EXPECT_EQ(a, b) << dim;
    }
}

} // namespace
