// Location of a physical point in the mesh: the nearest node slots give the
// candidate elements, and a damped Newton iteration on the interpolated
// inverse mapping finds the point's parametric coordinates in one of them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "core/console.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/domain_interp.hpp"

namespace domain_interp {
namespace {

using core::View1;

constexpr double TIE_TOL = 9.999999960041972e-12;   // on squared distances
constexpr double STEP_TOL = 9.999999717180685e-10;  // on the largest step component
constexpr double BOUND = 1.00000000001;
// An iterate this far outside the reference element ends its candidate at
// once; nearer ones may still come back inside on the following steps.
constexpr double FAR_OUTSIDE = 1.5;
constexpr int MAX_ITS = 20;
constexpr double BIG = std::numeric_limits<double>::max();
// Widening of an element's node bounding box, relative to its largest
// extent, so that curved sides bulging past their nodes are covered.
constexpr double BOX_MARGIN = 0.1;

constexpr const char* DIVERGENCE_WARNING =
    "     Warning: Divergence detected in physical to parametric coordinate conversion routine.";

// Slot-sized work storage of one thread, kept between calls.
struct Scratch {
    std::vector<double> DIST;
    std::vector<double> elem_x, elem_y, elem_z;  // node coordinates of one element
    std::vector<std::pair<double, long>> candidates;
    std::vector<char> tried;
    struct Box {
        double centre_dist;
        int elem;
        int node;
    };
    std::vector<Box> boxes;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

View1<const double> from_one(View1<const double> v) { return {v.data(), v.size(), v.stride()}; }

// The mesh being searched and the point.
struct Search {
    int ndim;
    long nel, npe, n;
    const core::Array<int, 3>& map;
    View1<const double> XI;
    View1<const double> loc[3];  // given node coordinates (empty: the run's geometry)
    View1<const double> inv[3][3];  // INV_JAC(row, col) arrays by node slot
    double P[3];

    // Coordinate c (0..ndim-1) of local node k of element e.
    double coord(int c, long e, long k) const {
        if (loc[0].data() != nullptr) return loc[c]((e - 1) * npe + k);
        const long g = mesh::GLOBAL_NUMBER(k, e);
        return c == 0 ? mesh::GLOBAL_X(g) : c == 1 ? mesh::GLOBAL_Y(g) : mesh::GLOBAL_Z(g);
    }
};

bool all_finite(const double* v, int n) {
    for (int d = 0; d < n; ++d)
        if (!std::isfinite(v[d])) return false;
    return true;
}

bool outside(const double* XI_K, int ndim) {
    return ndim == 2 ? IS_BNDRY_INTERSECT(XI_K[0], XI_K[1])
                     : IS_BNDRY_INTERSECT(XI_K[0], XI_K[1], XI_K[2]);
}

// Damped Newton iteration in element E from its local node NODE_NUM.  True
// when the point is found there; XI_K holds the last iterate either way.
bool newton(const Search& s, Scratch& w, int E, int NODE_NUM, bool warn, double* XI_K) {
    const int ndim = s.ndim;
    // Start at the node's abscissae; the whole map is scanned.
    long p0 = 1, q0 = 1, r0 = 1;
    const core::Array<int, 3>& map = s.map;
    for (long p = map.lbound(1); p <= map.ubound(1); ++p)
        for (long q = map.lbound(2); q <= map.ubound(2); ++q)
            for (long r = map.lbound(3); r <= map.ubound(3); ++r)
                if (map(p, q, r) == NODE_NUM) {
                    p0 = p - map.lbound(1) + 1;
                    q0 = q - map.lbound(2) + 1;
                    r0 = r - map.lbound(3) + 1;
                }
    XI_K[0] = s.XI(p0);
    XI_K[1] = s.XI(q0);
    XI_K[2] = ndim == 2 ? 0.0 : s.XI(r0);

    // The element's node coordinates, so that the mapping reads one element.
    const long npe = s.npe;
    w.elem_x.resize(static_cast<size_t>(npe));
    w.elem_y.resize(static_cast<size_t>(npe));
    w.elem_z.resize(static_cast<size_t>(ndim == 2 ? 0 : npe));
    for (long k = 1; k <= npe; ++k) {
        w.elem_x[static_cast<size_t>(k - 1)] = s.coord(0, E, k);
        w.elem_y[static_cast<size_t>(k - 1)] = s.coord(1, E, k);
        if (ndim != 2) w.elem_z[static_cast<size_t>(k - 1)] = s.coord(2, E, k);
    }
    const View1<const double> LOC_X(w.elem_x.data(), npe);
    const View1<const double> LOC_Y(w.elem_y.data(), npe);
    const View1<const double> LOC_Z(w.elem_z.data(), ndim == 2 ? 0 : npe);
    const int n = static_cast<int>(s.n);
    const View1<const double> EL_COORD(XI_K, ndim);

    double CONV_DIST = BIG;
    for (int ITS = 1;; ++ITS) {
        double INV_JAC[3][3];
        for (int i = 0; i < ndim; ++i)
            for (int j = 0; j < ndim; ++j) {
                const View1<const double>& Z = s.inv[i][j];
                const View1<const double> VALS(Z.data() + (E - 1) * npe * Z.stride(), npe, Z.stride());
                GEN_ELEMENTAL_INTERP(n, map, s.XI, EL_COORD, VALS, INV_JAC[i][j]);
            }
        double XI_K_PHYS[3] = {0.0, 0.0, 0.0};
        if (ndim == 2)
            GET_X_PHYS_FROM_PARA(n, 2, 1, map, s.XI, LOC_X, LOC_Y, XI_K[0], XI_K[1], XI_K_PHYS[0],
                                 XI_K_PHYS[1]);
        else
            GET_X_PHYS_FROM_PARA(n, 3, 1, map, s.XI, LOC_X, LOC_Y, XI_K[0], XI_K[1], XI_K_PHYS[0],
                                 XI_K_PHYS[1], LOC_Z, XI_K[2], &XI_K_PHYS[2]);
        const double OLD_CONV_DIST = CONV_DIST;
        CONV_DIST = 0.0;
        for (int d = 0; d < ndim; ++d) {
            const double e = XI_K_PHYS[d] - s.P[d];
            CONV_DIST += e * e;
        }
        double DIFF[3];
        for (int i = 0; i < ndim; ++i) {
            DIFF[i] = 0.0;
            for (int j = 0; j < ndim; ++j) DIFF[i] += INV_JAC[i][j] * (s.P[j] - XI_K_PHYS[j]);
            if (ITS <= 3) DIFF[i] *= 0.5;
        }
        for (int d = 0; d < ndim; ++d) XI_K[d] += DIFF[d];

        // A step that is not a number comes only from degenerate element data.
        if (!all_finite(DIFF, ndim)) return false;
        for (int d = 0; d < ndim; ++d)
            if (std::fabs(XI_K[d]) > FAR_OUTSIDE) return false;
        if (CONV_DIST > OLD_CONV_DIST) {
            if (warn) core::out_line(DIVERGENCE_WARNING);
            return false;
        }
        double largest = 0.0;
        for (int d = 0; d < ndim; ++d) largest = std::max(largest, std::fabs(DIFF[d]));
        if (largest < STEP_TOL || ITS >= MAX_ITS) return !outside(XI_K, ndim);
    }
}

// The elements not tried yet whose widened node box holds the point, nearest
// box centre first (then lowest element), each with its node nearest to the
// point (the first one on ties).
void boxes_holding_point(const Search& s, Scratch& w, std::optional<int> EXCLUDED) {
    w.boxes.clear();
    const int ndim = s.ndim;
    for (long e = 1; e <= s.nel; ++e) {
        if (w.tried[static_cast<size_t>(e - 1)]) continue;
        if (EXCLUDED && *EXCLUDED == e) continue;
        double lo[3] = {BIG, BIG, BIG}, hi[3] = {-BIG, -BIG, -BIG};
        double best = std::numeric_limits<double>::infinity();
        long best_node = 1;
        for (long k = 1; k <= s.npe; ++k) {
            for (int c = 0; c < ndim; ++c) {
                const double v = s.coord(c, e, k);
                lo[c] = std::min(lo[c], v);
                hi[c] = std::max(hi[c], v);
            }
            const double d = w.DIST[static_cast<size_t>((e - 1) * s.npe + k - 1)];
            if (d < best) {
                best = d;
                best_node = k;
            }
        }
        double size = 0.0;
        for (int c = 0; c < ndim; ++c) size = std::max(size, hi[c] - lo[c]);
        const double margin = BOX_MARGIN * size;
        bool holds = true;
        double centre_dist = 0.0;
        for (int c = 0; c < ndim; ++c) {
            holds = holds && s.P[c] >= lo[c] - margin && s.P[c] <= hi[c] + margin;
            const double d = s.P[c] - 0.5 * (lo[c] + hi[c]);
            centre_dist += d * d;
        }
        if (holds)
            w.boxes.push_back({centre_dist, static_cast<int>(e), static_cast<int>(best_node)});
    }
    std::stable_sort(w.boxes.begin(), w.boxes.end(),
                     [](const Scratch::Box& a, const Scratch::Box& b) { return a.centre_dist < b.centre_dist; });
}

} // namespace

bool IS_BNDRY_INTERSECT(double XI1, double XI2, std::optional<double> XI3) {
    return std::fabs(XI1) > BOUND || std::fabs(XI2) > BOUND || (XI3 && std::fabs(*XI3) > BOUND);
}

void FIND_PARA_COORDS(int NEL, int NPE, const core::Array<int, 3>& ELEM_NUM_MAP_I,
                      View1<const double> XI_I, View1<const double> PHYS_COORDS_IN,
                      View1<double> PARA_COORDS_IN, int& E, View1<const double> Z1_D1,
                      View1<const double> Z1_D2, View1<const double> Z1_D3, View1<const double> Z2_D1,
                      View1<const double> Z2_D2, View1<const double> Z2_D3, View1<const double> Z3_D1,
                      View1<const double> Z3_D2, View1<const double> Z3_D3, View1<const double> LOC_X_IN,
                      View1<const double> LOC_Y_IN, View1<const double> LOC_Z_IN,
                      std::optional<int> EXCLUDED) {
    const int ndim = mesh::NDIM == 2 ? 2 : 3;
    Search s{ndim,
             NEL,
             NPE,
             XI_I.size(),
             ELEM_NUM_MAP_I,
             from_one(XI_I),
             {},
             {{from_one(Z2_D1), from_one(Z2_D2), from_one(Z2_D3)},
              {from_one(Z1_D1), from_one(Z1_D2), from_one(Z1_D3)},
              {from_one(Z3_D1), from_one(Z3_D2), from_one(Z3_D3)}},
             {0.0, 0.0, 0.0}};
    if (LOC_X_IN.data() != nullptr) {
        s.loc[0] = from_one(LOC_X_IN);
        s.loc[1] = from_one(LOC_Y_IN);
        s.loc[2] = from_one(LOC_Z_IN);
    }
    const View1<const double> PHYS_COORDS = from_one(PHYS_COORDS_IN);
    const View1<double> PARA_COORDS(PARA_COORDS_IN.data(), PARA_COORDS_IN.size(), PARA_COORDS_IN.stride());
    for (int d = 0; d < ndim; ++d) s.P[d] = PHYS_COORDS(d + 1);
    double XI_K[3] = {0.0, 0.0, 0.0};
    auto finish = [&](int elem) {
        E = elem;
        for (int d = 0; d < ndim; ++d) PARA_COORDS(d + 1) = XI_K[d];
    };
    // A point without a finite position cannot be located.
    if (!all_finite(s.P, ndim) || NEL <= 0 || NPE <= 0) return finish(0);

    // Squared distances of every node slot.
    Scratch& w = scratch();
    const long nslots = static_cast<long>(NEL) * NPE;
    w.DIST.resize(static_cast<size_t>(nslots));
    double* DIST = w.DIST.data();
    if (s.loc[0].data() != nullptr) {
        for (int c = 0; c < ndim; ++c) {
            const double* v = s.loc[c].data();
            const long stride = s.loc[c].stride();
            const double pc = s.P[c];
            for (long i = 0; i < nslots; ++i) {
                const double dc = v[i * stride] - pc;
                DIST[i] = c == 0 ? dc * dc : DIST[i] + dc * dc;
            }
        }
    } else {
        for (long e = 1; e <= NEL; ++e)
            for (long k = 1; k <= NPE; ++k) {
                double d2 = 0.0;
                for (int c = 0; c < ndim; ++c) {
                    const double dc = s.coord(c, e, k) - s.P[c];
                    d2 += dc * dc;
                }
                DIST[(e - 1) * NPE + k - 1] = d2;
            }
    }
    // The excluded element is one of the run's mesh.
    if (EXCLUDED && *EXCLUDED >= 1 && *EXCLUDED <= mesh::NELEM) {
        const long first = static_cast<long>(*EXCLUDED - 1) * mesh::NPEREL;
        for (long i = first; i < std::min(first + mesh::NPEREL, nslots); ++i) DIST[i] = BIG;
    } else {
        EXCLUDED.reset();
    }
    double dmin = std::numeric_limits<double>::infinity();
    for (long i = 0; i < nslots; ++i)
        if (DIST[i] < dmin) dmin = DIST[i];
    if (!std::isfinite(dmin)) return finish(0);

    // Candidates: the slots tying with the nearest, nearest first, then by slot.
    w.candidates.clear();
    for (long i = 0; i < nslots; ++i)
        if (std::fabs(DIST[i] - dmin) < TIE_TOL) w.candidates.emplace_back(DIST[i], i + 1);
    std::stable_sort(w.candidates.begin(), w.candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    w.tried.assign(static_cast<size_t>(NEL), 0);
    for (const auto& [dist, slot] : w.candidates) {
        const int elem = static_cast<int>((slot - 1) / NPE + 1);
        const int node = static_cast<int>((slot - 1) % NPE + 1);
        w.tried[static_cast<size_t>(elem - 1)] = 1;
        if (newton(s, w, elem, node, true, XI_K)) return finish(elem);
    }

    // A point can lie in an element none of whose nodes is among the nearest.
    boxes_holding_point(s, w, EXCLUDED);
    for (const Scratch::Box& b : w.boxes)
        if (newton(s, w, b.elem, b.node, false, XI_K)) return finish(b.elem);
    finish(0);
}

} // namespace domain_interp
