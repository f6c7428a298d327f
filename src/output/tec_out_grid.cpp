// Plotting points: the one-dimensional interpolation matrix, resampling of
// element-node vectors, plotting cells, the merge of shared points and the
// particle density.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <vector>

#include "core/hash.hpp"
#include "core/parameters.hpp"
#include "core/constants.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/interpolation.hpp"
#include "mesh/mesh.hpp"
#include "output/tec_out.hpp"

namespace tec_out {
namespace {

using core::View1;

// Prepares Tecplot plotting points from element-node data. build_plotting_grid fills the shared
// TEC_INTERPOLATION, so it has to run before TEC_VEC_INTERP, which applies that matrix one
// direction at a time. Points are numbered element by element with p slowest and the third
// direction fastest, and build_plot_cells relies on this numbering for its corners and its list of
// element boundary points. The merge uses that list to map coinciding points to one kept number,
// after which REALLOC_TEC_POINTER_REAL32 shortens value vectors to the kept points. The particle
// density takes its bell width from the spacing of the plotting points. The merge and the density
// each have a plain scan and a faster search that picks the same points.
constexpr double LARGEST = 1.7976931348623157e308;

// Whether two single values count as one coordinate of a 2D point: their
// single-precision difference is below 1e-9 (never with a NaN).
bool close_2d(float a, float b) {
    // The tolerance matters for small coordinates alone: floats just below 1.0 lie about 6e-8
    // apart, so there two values match only when equal. From about 0.016 upwards the float spacing
    // already exceeds 1e-9.
    const float d = std::fabs(a - b);
    return static_cast<double>(d) < 1e-9;
}

// Plain equality lets equal infinities match and 0.0 match -0.0, while a NaN matches nothing;
// exact_key and no_nan3 follow the same rule.
bool same_3d(float a, float b) { return a == b; }

// Hash key of a single value for exact comparison (0.0 and -0.0 alike).
std::uint32_t exact_key(float v) {
    // The test also holds for -0.0, which is replaced by +0.0. Without this, two points equal
    // under same_3d could get different keys and miss each other.
    if (v == 0.0f) v = 0.0f;
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Cell of the 1e-8 grid that a 2D coordinate falls in (clamped far out).
std::int64_t cell_2d(float v) {
    // The cell is ten times as wide as the 1e-9 tolerance, so matching values lie at most one cell
    // apart; 2.5e-8 falls in cell 2.
    double c = std::floor(static_cast<double>(v) * 1e8);
    // Converting a double beyond the int64 range is undefined, and 4e18 also leaves room for the
    // step of one cell to each side. A NaN would pass through the clamp, so callers check for
    // finite values first.
    c = std::clamp(c, -4e18, 4e18);
    return static_cast<std::int64_t>(c);
}

// Resets both maps and keeps point 1 at once, as it has no earlier point to match.
// INV_FILTERED_INDICES is not filled here, because the merge loops set the entry of every later
// point. With no points both maps stay empty.
void start_merge(int ntec, PointMerge& merge) {
    merge.FILTERED_INDICES.deallocate();
    merge.INV_FILTERED_INDICES.deallocate();
    merge.FILTERED_INDICES.allocate(std::max(ntec, 0));
    merge.INV_FILTERED_INDICES.allocate(std::max(ntec, 0));
    merge.FILTERED_INDICES.fill(0);
    merge.NFILT_IND = 0;
    if (ntec >= 1) {
        merge.FILTERED_INDICES(1) = 1;
        merge.INV_FILTERED_INDICES(1) = 1;
        merge.NFILT_IND = 1;
    }
}

// Kept points are numbered in the order they are met, so FILTERED_INDICES ascends. If point 3 of
// four coincides with point 1, FILTERED_INDICES starts 1, 2, 4 and INV_FILTERED_INDICES is 1, 2,
// 1, 3.
void keep_point(int I, PointMerge& merge) {
    ++merge.NFILT_IND;
    merge.FILTERED_INDICES(merge.NFILT_IND) = I;
    merge.INV_FILTERED_INDICES(I) = merge.NFILT_IND;
}

// Squared single-precision distance of two points, widened.
double dist_sqr(int NDIM, View1<const float> X, View1<const float> Y, View1<const float> Z, int a,
                int b) {
    // The differences and squares stay in float until the return, so the x-only bound in
    // particle_density is comparable with this result. A square that overflows becomes infinity,
    // which both density searches pass over.
    const float dx = X(a) - X(b);
    const float dy = Y(a) - Y(b);
    float d = dx * dx + dy * dy;
    if (NDIM == 3) {
        const float dz = Z(a) - Z(b);
        d = d + dz * dz;
    }
    return d;
}

// The bell sum of every particle at one point, divided by the width's
// square (cube in 3D).
float bell(int NDIM, double x, double y, double z, double SIGMA, View1<const double> GX,
           View1<const double> GY, View1<const double> GZ) {
    // GX sets the particle count, so GY, and GZ in 3D, need at least as many entries. A particle
    // at distance SIGMA adds exp(-0.5), about 0.61; without particles the sum is 0.
    double S = 0.0;
    for (long p = 1; p <= GX.size(); ++p) {
        double R2 = (x - GX(p)) * (x - GX(p)) + (y - GY(p)) * (y - GY(p));
        if (NDIM == 3) R2 += (z - GZ(p)) * (z - GZ(p));
        S += std::exp(-R2 / (2.0 * SIGMA * SIGMA));
    }
    return static_cast<float>(NDIM == 3 ? S / (SIGMA * SIGMA * SIGMA) : S / (SIGMA * SIGMA));
}

// Width of the bell at a point from its three smallest distances.
double sigma_of(double d1, double d2, double d3) {
    // The arguments are squared distances. The factor is about one sixth, so the width is half the
    // mean of the three distances: squares 1, 1 and 4 give 0.16667 * (1 + 1 + 2), about 0.667.
    return 0.16667 * (std::sqrt(d1) + std::sqrt(d2) + std::sqrt(d3));
}

} // namespace

// ---- interpolation matrix ----------------------------------------------------------

void build_plotting_grid(int& NINTERP_PTS, int& NINTERP_PTS3D) {
    const int N = parameters::N;
    TEC_INTERPOLATION.deallocate();
    // Two or more requested points give equally spaced points on [-1, 1]; five give -1, -0.5, 0,
    // 0.5 and 1. The lower limit of 2 also keeps the divisor n - 1 from being zero.
    if (NINTERP_PTS >= 2) {
        const int n = NINTERP_PTS;
        TEC_INTERPOLATION.allocate(n, N);
        std::vector<double> THIS_INTERP_POINT(static_cast<size_t>(n));
        for (int J = 1; J <= n; ++J)
            THIS_INTERP_POINT[static_cast<size_t>(J - 1)] = 2.0 * (J - 1) / (n - 1) - 1.0;
        core::Array<double, 1> QD_PT_VALS(N);
        for (int I = 1; I <= N; ++I) {
            QD_PT_VALS.fill(0.0);
            QD_PT_VALS(I) = 1.0;
            for (int J = 1; J <= n; ++J) {
                const double x = THIS_INTERP_POINT[static_cast<size_t>(J - 1)];
                TEC_INTERPOLATION(J, I) = std::fabs(mesh::XI(I) - x) < core::SP_1EM11
                                              ? 1.0
                                              : interpolation::POLINT_SCALAR(mesh::XI.view(),
                                                                             QD_PT_VALS.view(), x);
            }
        }
    } else {
        // Any request below 2 means plotting at the element nodes themselves. The caller's count
        // is changed to N and the matrix is the identity, so resampling then just reorders the
        // values.
        NINTERP_PTS = N;
        TEC_INTERPOLATION.allocate(N, N);
        TEC_INTERPOLATION.fill(0.0);
        for (int I = 1; I <= N; ++I) TEC_INTERPOLATION(I, I) = 1.0;
    }
    // One layer in 2D lets the size n * n * m and the point numbering serve both dimensions.
    NINTERP_PTS3D = mesh::NDIM == 2 ? 1 : NINTERP_PTS;
}

// ---- resampling -----------------------------------------------------------------------

void TEC_VEC_INTERP(View1<const double> EL_VEC_IN, View1<float> OUT_IN, int NINTERP_PTS,
                    int NINTERP_PTS3D) {
    // The tensor product is applied as three passes of one-dimensional products, far cheaper than
    // summing over all nodes for each plotting point. The counts must be those that
    // build_plotting_grid returned, as they index the rows of TEC_INTERPOLATION, and OUT_IN needs
    // NELEM * n * n * m entries.
    const int N = parameters::N;
    const int NR = mesh::N_R;
    const long NPEREL = mesh::NPEREL;
    const int n = NINTERP_PTS, m = NINTERP_PTS3D;
    const View1<const double> EL_VEC(EL_VEC_IN.data(), EL_VEC_IN.size(), EL_VEC_IN.stride());
    const View1<float> OUT(OUT_IN.data(), OUT_IN.size(), OUT_IN.stride());
    const auto& T = TEC_INTERPOLATION;
    const auto& MAP = mesh::ELEM_NUM_MAP;
    // Work arrays: first (n, N, NR), second (n, n, NR), third (n, n, m).
    std::vector<double> first(static_cast<size_t>(n) * N * NR);
    std::vector<double> second(static_cast<size_t>(n) * n * NR);
    std::vector<double> third(static_cast<size_t>(n) * n * m);
    std::vector<double> v(static_cast<size_t>(std::max(N, 1)));
    // Multiplies one matrix row with the work line v, so each pass has to load v completely before
    // calling it.
    auto apply = [&](int row) {
        double s = 0.0;
        for (int j = 1; j <= N; ++j) s += T(row, j) * v[static_cast<size_t>(j - 1)];
        return s;
    };
    for (int E = 1; E <= mesh::NELEM; ++E) {
        const long base_el = static_cast<long>(E - 1) * NPEREL;
        for (int r = 1; r <= NR; ++r)
            for (int q = 1; q <= N; ++q) {
                // First pass: each line of N nodes in the first direction becomes n values. The
                // nodes of an element lie together in EL_VEC, and MAP gives the place within the
                // element.
                for (int i = 1; i <= N; ++i) v[static_cast<size_t>(i - 1)] = EL_VEC(base_el + MAP(i, q, r));
                for (int p = 1; p <= n; ++p)
                    first[static_cast<size_t>((p - 1) + n * ((q - 1) + static_cast<long>(N) * (r - 1)))] = apply(p);
            }
        for (int r = 1; r <= NR; ++r)
            for (int p = 1; p <= n; ++p) {
                // Second pass: the same along the second direction, reading what the first pass
                // left.
                for (int j = 1; j <= N; ++j)
                    v[static_cast<size_t>(j - 1)] =
                        first[static_cast<size_t>((p - 1) + n * ((j - 1) + static_cast<long>(N) * (r - 1)))];
                for (int q = 1; q <= n; ++q)
                    second[static_cast<size_t>((p - 1) + n * ((q - 1) + static_cast<long>(n) * (r - 1)))] = apply(q);
            }
        // There is no third direction to interpolate in 2D, so the first layer is copied into each
        // of the m layers.
        if (mesh::NDIM == 2) {
            for (int q = 1; q <= n; ++q)
                for (int p = 1; p <= n; ++p)
                    for (int k = 1; k <= m; ++k)
                        third[static_cast<size_t>((p - 1) + n * ((q - 1) + static_cast<long>(n) * (k - 1)))] =
                            second[static_cast<size_t>((p - 1) + n * (q - 1))];
        } else {
            for (int q = 1; q <= n; ++q)
                for (int p = 1; p <= n; ++p) {
                    // Third pass: reads layers 1 to N of the second array, so in 3D N_R must not
                    // be smaller than N.
                    for (int k = 1; k <= N; ++k)
                        v[static_cast<size_t>(k - 1)] =
                            second[static_cast<size_t>((p - 1) + n * ((q - 1) + static_cast<long>(n) * (k - 1)))];
                    for (int k = 1; k <= m; ++k)
                        third[static_cast<size_t>((p - 1) + n * ((q - 1) + static_cast<long>(n) * (k - 1)))] = apply(k);
                }
        }
        const long block = static_cast<long>(E - 1) * n * n * m;
        for (int p = 1; p <= n; ++p)
            for (int q = 1; q <= n; ++q) {
                // The output order is the reverse of the work arrays: k runs fastest and p
                // slowest. With n = 3 and m = 1, element 2, p = 2, q = 3 gives 9 + 3 + 2 and lands
                // in entry 15, the number that build_plot_cells uses for that point.
                const long base = block + static_cast<long>(p - 1) * n * m + static_cast<long>(q - 1) * m;
                for (int k = 1; k <= m; ++k)
                    OUT(base + k) = static_cast<float>(
                        third[static_cast<size_t>((p - 1) + n * ((q - 1) + static_cast<long>(n) * (k - 1)))]);
            }
    }
}

void REALLOC_TEC_POINTER_REAL32(int NFILT_IND, core::Array<float, 1>& VECTOR,
                                View1<const int> FILTERED_INDICES) {
    // Gathers the kept entries into a new vector that then replaces VECTOR, so views of it have to
    // be taken again afterwards. FILTERED_INDICES counts from 1 whatever the lower bound of
    // VECTOR, hence the shift. Each value vector on the same points needs this call with the same
    // map, or its entries no longer line up.
    core::Array<float, 1> DUMMY_VECTOR(std::max(NFILT_IND, 0));
    const View1<const int> F(FILTERED_INDICES.data(), FILTERED_INDICES.size(), FILTERED_INDICES.stride());
    for (int i = 1; i <= NFILT_IND; ++i) DUMMY_VECTOR(i) = VECTOR(VECTOR.lbound(1) - 1 + F(i));
    VECTOR = std::move(DUMMY_VECTOR);
}

// ---- plotting cells --------------------------------------------------------------------

void build_plot_cells(int NDIM, int NELEM, int n, int m, PlotCells& c) {
    // In 3D m must equal n: the cell count, the boundary count and the tests on R all use n, while
    // the loop over R runs to m - 1.
    const int cells_per = NDIM == 2 ? (n - 1) * (n - 1) : (n - 1) * (n - 1) * (n - 1);
    // Counts the boundary points of one element: for n = 3 that is 8 in 2D and 27 - 1 = 26 in 3D.
    // The tests below append exactly this many, so the list is filled to its end.
    const long bnd_per = NDIM == 2 ? 4L * (n - 1)
                                   : static_cast<long>(n) * n * n - static_cast<long>(n - 2) * (n - 2) * (n - 2);
    c.NODECONNECTIVITY.deallocate();
    c.BNDRY_INTERP_NODES.deallocate();
    c.NODECONNECTIVITY.allocate(NDIM == 2 ? 4 : 8, static_cast<long>(cells_per) * NELEM);
    c.BNDRY_INTERP_NODES.allocate(bnd_per * NELEM);
    c.NBNDRY_INTERP_NODES = 0;
    // Holds the number of the next cell to fill, which is why 1 is taken off at the end.
    int NFEELEM = 1;
    // The order of appending matters: when several listed points match, the merge takes the one
    // that comes first in this list.
    auto append = [&c](int point) {
        ++c.NBNDRY_INTERP_NODES;
        c.BNDRY_INTERP_NODES(c.NBNDRY_INTERP_NODES) = point;
    };
    // The 26 boundary tests of a brick: conditions on P, Q, R and the corner.
    enum Cond { ONE, LAST, ABOVE1, BELOWLAST };
    struct Test {
        Cond p, q, r;
        int corner;
    };
    // The rows cover 8 corners, 12 edges and 6 faces. ABOVE1 and BELOWLAST leave out the end
    // points that the corner or edge rows already list, so each boundary point is appended once.
    // For n = 2 the single cell is first and last at once, and just the 8 corner rows hold.
    static const Test tests[26] = {
        {ONE, ONE, ONE, 1},          {ONE, LAST, ONE, 2},         {LAST, LAST, ONE, 3},
        {LAST, ONE, ONE, 4},         {ONE, ONE, LAST, 5},         {ONE, LAST, LAST, 6},
        {LAST, LAST, LAST, 7},       {LAST, ONE, LAST, 8},        {ONE, ABOVE1, ONE, 1},
        {ABOVE1, LAST, ONE, 2},      {LAST, BELOWLAST, ONE, 3},   {BELOWLAST, ONE, ONE, 4},
        {ONE, ABOVE1, LAST, 5},      {ABOVE1, LAST, LAST, 6},     {LAST, BELOWLAST, LAST, 7},
        {BELOWLAST, ONE, LAST, 8},   {ONE, ONE, ABOVE1, 1},       {ONE, LAST, ABOVE1, 2},
        {LAST, LAST, ABOVE1, 3},     {LAST, ONE, ABOVE1, 4},      {ABOVE1, ABOVE1, ONE, 1},
        {ONE, ABOVE1, ABOVE1, 1},    {ABOVE1, LAST, ABOVE1, 2},   {LAST, ABOVE1, ABOVE1, 4},
        {ABOVE1, ONE, ABOVE1, 1},    {ABOVE1, ABOVE1, LAST, 5}};
    auto holds = [n](Cond cond, int v) {
        switch (cond) {
        case ONE: return v == 1;
        case LAST: return v == n - 1;
        case ABOVE1: return v > 1;
        default: return v < n - 1;
        }
    };
    for (int E = 1; E <= NELEM; ++E) {
        const int E1 = (E - 1) * n * n * m;
        for (int P = 1; P <= n - 1; ++P) {
            const int P1 = (P - 1) * n * m, P2 = P * n * m;
            for (int Q = 1; Q <= n - 1; ++Q) {
                const int Q1 = (Q - 1) * m, Q2 = Q * m;
                if (NDIM == 2) {
                    // The corners go round the quadrilateral: (P, Q), (P, Q+1), (P+1, Q+1), (P+1,
                    // Q). Another order would make the sides cross.
                    const int corner[4] = {E1 + P1 + Q1 + 1, E1 + P1 + Q2 + 1, E1 + P2 + Q2 + 1,
                                           E1 + P2 + Q1 + 1};
                    for (int k = 0; k < 4; ++k) c.NODECONNECTIVITY(k + 1, NFEELEM) = corner[k];
                    // Each side adds one end of its edge, taken in turn round the element, so no
                    // perimeter point is listed twice. A corner cell passes two of these tests and
                    // adds two different points.
                    if (P == 1) append(corner[0]);
                    if (P == n - 1) append(corner[2]);
                    if (Q == 1) append(corner[3]);
                    if (Q == n - 1) append(corner[1]);
                    ++NFEELEM;
                    continue;
                }
                for (int R = 1; R <= m - 1; ++R) {
                    const int R1 = R + 1;
                    // The first four corners lie on layer R and the next four above them on layer
                    // R + 1, both in the same turning order.
                    const int corner[8] = {E1 + P1 + Q1 + R,  E1 + P1 + Q2 + R,  E1 + P2 + Q2 + R,
                                           E1 + P2 + Q1 + R,  E1 + P1 + Q1 + R1, E1 + P1 + Q2 + R1,
                                           E1 + P2 + Q2 + R1, E1 + P2 + Q1 + R1};
                    for (int k = 0; k < 8; ++k) c.NODECONNECTIVITY(k + 1, NFEELEM) = corner[k];
                    // Every row of the table asks for a first or last cell in some direction, so
                    // inner cells can skip all 26 tests.
                    const bool outer = P == 1 || P == n - 1 || Q == 1 || Q == n - 1 || R == 1 || R == n - 1;
                    if (outer)
                        for (const Test& t : tests)
                            if (holds(t.p, P) && holds(t.q, Q) && holds(t.r, R)) append(corner[t.corner - 1]);
                    ++NFEELEM;
                }
            }
        }
    }
    c.NFEELEM = NFEELEM - 1;
}

// ---- merge of shared plotting points ------------------------------------------------------

void merge_shared_points_scan(int NDIM, View1<const float> X, View1<const float> Y,
                              View1<const float> Z, const PlotCells& c, PointMerge& merge) {
    const int ntec = static_cast<int>(X.size());
    // Point 1 is already kept here, so the loop starts at 2. The cost grows with the number of
    // points times the length of the boundary list.
    start_merge(ntec, merge);
    const auto& L = c.BNDRY_INTERP_NODES;
    for (int I = 2; I <= ntec; ++I) {
        bool ISCLOSE = false;
        if (NDIM == 2) {
            for (int J = 1; J <= c.NBNDRY_INTERP_NODES; ++J) {
                const int B = L(J);
                // Only earlier points may be matched, since the INV_FILTERED_INDICES entry of a
                // later one is not set yet. This also keeps a point from matching itself.
                if (B >= I) continue;
                if (close_2d(X(B), X(I)) && close_2d(Y(B), Y(I))) {
                    merge.INV_FILTERED_INDICES(I) = merge.INV_FILTERED_INDICES(B);
                    ISCLOSE = true;
                    // The first match in list order wins, even if a later entry is closer;
                    // merge_shared_points reproduces this choice.
                    break;
                }
            }
        } else {
            bool listed = false;
            // In 3D a point takes part in the merge only if it is itself on the boundary list. The
            // 2D branch has no such test and compares inner points with the list too.
            for (int J = 1; J <= c.NBNDRY_INTERP_NODES && !listed; ++J) listed = L(J) == I;
            if (listed)
                for (int J = 1; J <= c.NBNDRY_INTERP_NODES; ++J) {
                    const int B = L(J);
                    if (B >= I) continue;
                    if (same_3d(X(B), X(I)) && same_3d(Y(B), Y(I)) && same_3d(Z(B), Z(I))) {
                        merge.INV_FILTERED_INDICES(I) = merge.INV_FILTERED_INDICES(B);
                        ISCLOSE = true;
                        break;
                    }
                }
        }
        if (!ISCLOSE) keep_point(I, merge);
    }
}

void merge_shared_points(int NDIM, View1<const float> X, View1<const float> Y, View1<const float> Z,
                         const PlotCells& c, PointMerge& merge) {
    const int ntec = static_cast<int>(X.size());
    start_merge(ntec, merge);
    // Position of each point in the boundary list (0: not listed).
    std::vector<int> pos(static_cast<size_t>(ntec) + 1, 0);
    // Running backwards leaves the smallest position for a point listed more than once, which is
    // where the scan would meet it first.
    for (int J = c.NBNDRY_INTERP_NODES; J >= 1; --J) pos[static_cast<size_t>(c.BNDRY_INTERP_NODES(J))] = J;
    // Listed points already passed, by hash key: 2D by 1e-8 grid cell (a
    // match lies in a neighbouring cell), 3D by exact coordinates (the entry
    // with the smallest list position).
    std::unordered_map<std::uint64_t, std::vector<int>> buckets;
    // Different cells may share a hash value, so the coordinates of every bucket entry are
    // compared again before it counts as a match.
    auto key2 = [](std::int64_t kx, std::int64_t ky) {
        return core::Fnv1a().value(kx).value(ky).get();
    };
    auto key3 = [&](int i) {
        return core::Fnv1a().value(exact_key(X(i))).value(exact_key(Y(i))).value(exact_key(Z(i))).get();
    };
    // An infinite or NaN coordinate cannot pass close_2d, so leaving such points out of the
    // buckets loses no match and keeps them away from cell_2d.
    auto finite2 = [&](int i) { return std::isfinite(X(i)) && std::isfinite(Y(i)); };
    auto no_nan3 = [&](int i) { return !std::isnan(X(i)) && !std::isnan(Y(i)) && !std::isnan(Z(i)); };
    // Starts at 1, unlike the scan: point 1 needs no lookup but has to enter the buckets for later
    // points to find it.
    for (int I = 1; I <= ntec; ++I) {
        if (I >= 2) {
            int best = 0;
            if (NDIM == 2) {
                if (finite2(I)) {
                    const std::int64_t kx = cell_2d(X(I)), ky = cell_2d(Y(I));
                    // Matching values can lie on either side of a cell border, so all nine cells
                    // around the point are searched. Looking in its own cell alone would miss some
                    // pairs.
                    for (std::int64_t dx = -1; dx <= 1; ++dx)
                        for (std::int64_t dy = -1; dy <= 1; ++dy) {
                            const auto it = buckets.find(key2(kx + dx, ky + dy));
                            if (it == buckets.end()) continue;
                            for (int B : it->second)
                                if (close_2d(X(B), X(I)) && close_2d(Y(B), Y(I)) &&
                                    (best == 0 || pos[static_cast<size_t>(B)] < pos[static_cast<size_t>(best)]))
                                    best = B;
                        }
                }
            } else if (pos[static_cast<size_t>(I)] > 0 && no_nan3(I)) {
                const auto it = buckets.find(key3(I));
                if (it != buckets.end())
                    for (int B : it->second)
                        if (same_3d(X(B), X(I)) && same_3d(Y(B), Y(I)) && same_3d(Z(B), Z(I)) &&
                            (best == 0 || pos[static_cast<size_t>(B)] < pos[static_cast<size_t>(best)]))
                            best = B;
            }
            // The matched point has a smaller number, so its entry is final, even if it was itself
            // merged into an earlier one.
            if (best > 0)
                merge.INV_FILTERED_INDICES(I) = merge.INV_FILTERED_INDICES(best);
            else
                keep_point(I, merge);
        }
        // Points enter the buckets after their own lookup, so a lookup sees earlier points only.
        // Unlisted points stay out, as they are no merge targets.
        if (pos[static_cast<size_t>(I)] == 0) continue;
        if (NDIM == 2) {
            if (finite2(I)) buckets[key2(cell_2d(X(I)), cell_2d(Y(I)))].push_back(I);
        } else if (no_nan3(I)) {
            buckets[key3(I)].push_back(I);
        }
    }
}

// ---- particle density -------------------------------------------------------------------------

void particle_density_scan(int NDIM, View1<const float> X, View1<const float> Y, View1<const float> Z,
                           View1<const double> GX, View1<const double> GY, View1<const double> GZ,
                           View1<float> TEC_PTCL) {
    const int ntec = static_cast<int>(X.size());
    std::vector<double> DIST_SQR(static_cast<size_t>(ntec) + 1);
    for (int I = 1; I <= ntec; ++I) {
        for (int k = 1; k <= ntec; ++k) DIST_SQR[static_cast<size_t>(k)] = dist_sqr(NDIM, X, Y, Z, I, k);
        // The point must not be its own neighbour at distance 0, which would narrow the bell.
        // Other points that coincide with it do count.
        DIST_SQR[static_cast<size_t>(I)] = LARGEST;
        double d[3];
        // Each pass takes the smallest remaining distance and blocks it with LARGEST. With fewer
        // than three usable neighbours LARGEST itself is taken; the width becomes so large that
        // the density comes out as 0 at a finite point with finite particle positions.
        for (int pass = 0; pass < 3; ++pass) {
            double best = std::numeric_limits<double>::infinity();
            int at = 0;
            for (int k = 1; k <= ntec; ++k)
                if (DIST_SQR[static_cast<size_t>(k)] < best) {
                    best = DIST_SQR[static_cast<size_t>(k)];
                    at = k;
                }
            d[pass] = best;
            if (at > 0) DIST_SQR[static_cast<size_t>(at)] = LARGEST;
        }
        const double SIGMA = sigma_of(d[0], d[1], d[2]);
        TEC_PTCL(I) = bell(NDIM, X(I), Y(I), NDIM == 3 ? Z(I) : 0.0, SIGMA, GX, GY, GZ);
    }
}

void particle_density(int NDIM, View1<const float> X, View1<const float> Y, View1<const float> Z,
                      View1<const double> GX, View1<const double> GY, View1<const double> GZ,
                      View1<float> TEC_PTCL) {
    const int ntec = static_cast<int>(X.size());
    auto finite = [&](int i) {
        return std::isfinite(X(i)) && std::isfinite(Y(i)) && (NDIM != 3 || std::isfinite(Z(i)));
    };
    // Finite points sorted by x: the three nearest points of a point are
    // found by walking outwards in x until the x distance alone exceeds the
    // third smallest distance found so far.
    std::vector<int> order;
    order.reserve(static_cast<size_t>(ntec));
    for (int i = 1; i <= ntec; ++i)
        if (finite(i)) order.push_back(i);
    // The comparison is a valid ordering only without NaN, which is why non-finite points were
    // left out. They keep rank -1 and get no neighbour search.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return X(a) < X(b); });
    std::vector<int> rank(static_cast<size_t>(ntec) + 1, -1);
    for (size_t r = 0; r < order.size(); ++r) rank[static_cast<size_t>(order[r])] = static_cast<int>(r);
    for (int I = 1; I <= ntec; ++I) {
        double d[3] = {LARGEST, LARGEST, LARGEST};  // ascending
        auto offer = [&d](double v) {
            // Turns away NaN and infinity as well as distances no better than the third. The
            // branches below shift larger entries up: offering 2 to 1, 4, 9 gives 1, 2, 4.
            if (!(v <= LARGEST) || v >= d[2]) return;
            if (v < d[0]) { d[2] = d[1]; d[1] = d[0]; d[0] = v; }
            else if (v < d[1]) { d[2] = d[1]; d[1] = v; }
            else d[2] = v;
        };
        if (rank[static_cast<size_t>(I)] >= 0) {
            const long r0 = rank[static_cast<size_t>(I)];
            // Walks to the left first and then to the right. The distances found on the left stay
            // in d, so the second walk can stop sooner.
            for (int dir = -1; dir <= 1; dir += 2)
                for (long r = r0 + dir; r >= 0 && r < static_cast<long>(order.size()); r += dir) {
                    const int k = order[static_cast<size_t>(r)];
                    const float dx = X(I) - X(k);
                    const float lower = dx * dx;
                    // Points further on are at least as far away in x, so none of them can improve
                    // d. With d at 1, 4, 9 an x distance of 3 already ends the walk.
                    if (static_cast<double>(lower) >= d[2]) break;
                    offer(dist_sqr(NDIM, X, Y, Z, I, k));
                }
        }
        // Slots that were not filled still hold LARGEST, giving the same width as in the scan.
        const double SIGMA = sigma_of(d[0], d[1], d[2]);
        TEC_PTCL(I) = bell(NDIM, X(I), Y(I), NDIM == 3 ? Z(I) : 0.0, SIGMA, GX, GY, GZ);
    }
}

} // namespace tec_out
