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
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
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

// Damped Newton iteration in element E from its local node NODE_NUM, or
// from the parametric point START when that is given.  True when the point
// is found there; XI_K holds the last iterate either way.  A divergence is
// reported when `warn` is set: printed, or counted in *warnings when that is
// given.
// With ACCEPT above BOUND an iterate is accepted up to that far outside,
// and an iteration whose distance grows while its steps are already below
// ACCEPT - 1 has reached the rounding of the element mapping:
// it ends at its nearest iterate, accepted up to ACCEPT as well.
bool newton(const Search& s, Scratch& w, int E, int NODE_NUM, bool warn, double* XI_K, long* warnings = nullptr,
            double ACCEPT = BOUND, const double* START = nullptr) {
    const int ndim = s.ndim;
    const core::Array<int, 3>& map = s.map;
    if (START) {
        XI_K[0] = START[0];
        XI_K[1] = START[1];
        XI_K[2] = ndim == 2 ? 0.0 : START[2];
    } else {
        // Start at the node's abscissae; the whole map is scanned.
        long p0 = 1, q0 = 1, r0 = 1;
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
    }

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

    const bool lenient = ACCEPT > BOUND;
    auto within_accept = [&](const double* xi) {
        for (int d = 0; d < ndim; ++d)
            if (!(std::fabs(xi[d]) <= ACCEPT)) return false;
        return true;
    };
    double nearest[3] = {XI_K[0], XI_K[1], XI_K[2]};
    double nearest_dist = BIG;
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
        if (lenient && CONV_DIST < nearest_dist) {
            nearest_dist = CONV_DIST;
            std::copy(XI_K, XI_K + 3, nearest);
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
        double largest = 0.0;
        for (int d = 0; d < ndim; ++d) largest = std::max(largest, std::fabs(DIFF[d]));
        if (CONV_DIST > OLD_CONV_DIST) {
            if (lenient && largest < ACCEPT - 1.0) {
                std::copy(nearest, nearest + 3, XI_K);
                return within_accept(XI_K);
            }
            if (warn && warnings)
                ++*warnings;
            else if (warn)
                core::out_line(DIVERGENCE_WARNING);
            return false;
        }
        if (largest < STEP_TOL || ITS >= MAX_ITS) return lenient ? within_accept(XI_K) : !outside(XI_K, ndim);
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
                      std::optional<int> EXCLUDED, double WALL_TOL) {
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
    // With the pass near walls to come, a divergence is reported only if the
    // point is not found in the end.
    const bool near_walls = WALL_TOL > 0.0;
    long divergences = 0;
    for (const auto& [dist, slot] : w.candidates) {
        const int elem = static_cast<int>((slot - 1) / NPE + 1);
        const int node = static_cast<int>((slot - 1) % NPE + 1);
        w.tried[static_cast<size_t>(elem - 1)] = 1;
        if (newton(s, w, elem, node, true, XI_K, near_walls ? &divergences : nullptr)) return finish(elem);
    }

    // A point can lie in an element none of whose nodes is among the nearest.
    boxes_holding_point(s, w, EXCLUDED);
    for (const Scratch::Box& b : w.boxes)
        if (newton(s, w, b.elem, b.node, false, XI_K)) return finish(b.elem);
    if (!near_walls) return finish(0);

    // A point on a curved wall can lie a little outside the polynomial sides
    // of the elements: the same elements again, accepting iterates up to
    // 1 + WALL_TOL.
    const double accept = 1.0 + WALL_TOL;
    double XI_W[3] = {0.0, 0.0, 0.0};
    auto found_near_wall = [&](int elem) {
        E = elem;
        for (int d = 0; d < ndim; ++d) PARA_COORDS(d + 1) = XI_W[d];
    };
    for (const auto& [dist, slot] : w.candidates) {
        const int elem = static_cast<int>((slot - 1) / NPE + 1);
        if (newton(s, w, elem, static_cast<int>((slot - 1) % NPE + 1), false, XI_W, nullptr, accept))
            return found_near_wall(elem);
    }
    for (const Scratch::Box& b : w.boxes)
        if (newton(s, w, b.elem, b.node, false, XI_W, nullptr, accept)) return found_near_wall(b.elem);
    for (long k = 0; k < divergences; ++k) core::out_line(DIVERGENCE_WARNING);
    finish(0);
}

bool LOCATE_IN_ELEMENT(int E, View1<const double> PHYS_COORDS_IN, View1<double> PARA_COORDS_IN,
                       View1<const double> START) {
    const int ndim = mesh::NDIM == 2 ? 2 : 3;
    if (E < 1 || E > mesh::NELEM || mesh::NPEREL < 1) return false;
    Search s{ndim,
             mesh::NELEM,
             mesh::NPEREL,
             mesh::XI.size(),
             mesh::ELEM_NUM_MAP,
             from_one(mesh::XI.view()),
             {},
             {{from_one(mesh::Z2D1.view()), from_one(mesh::Z2D2.view()),
               ndim == 2 ? View1<const double>{} : from_one(mesh::Z2D3.view())},
              {from_one(mesh::Z1D1.view()), from_one(mesh::Z1D2.view()),
               ndim == 2 ? View1<const double>{} : from_one(mesh::Z1D3.view())},
              {ndim == 2 ? View1<const double>{} : from_one(mesh::Z3D1.view()),
               ndim == 2 ? View1<const double>{} : from_one(mesh::Z3D2.view()),
               ndim == 2 ? View1<const double>{} : from_one(mesh::Z3D3.view())}},
             {0.0, 0.0, 0.0}};
    const View1<const double> PHYS_COORDS = from_one(PHYS_COORDS_IN);
    for (int d = 0; d < ndim; ++d) s.P[d] = PHYS_COORDS(d + 1);
    if (!all_finite(s.P, ndim)) return false;
    double XI_K[3] = {0.0, 0.0, 0.0};
    auto found = [&]() {
        const View1<double> PARA_COORDS(PARA_COORDS_IN.data(), PARA_COORDS_IN.size(), PARA_COORDS_IN.stride());
        for (int d = 0; d < ndim; ++d) PARA_COORDS(d + 1) = XI_K[d];
        return true;
    };
    if (START.data() != nullptr) {
        const View1<const double> S0 = from_one(START);
        double start[3] = {S0(1), S0(2), ndim == 2 ? 0.0 : S0(3)};
        if (all_finite(start, ndim) && newton(s, scratch(), E, 1, false, XI_K, nullptr, BOUND, start))
            return found();
    }
    // Otherwise the Newton iteration starts at the element's node nearest to
    // the point (the first one on ties).
    double best = std::numeric_limits<double>::infinity();
    int node = 1;
    for (long k = 1; k <= s.npe; ++k) {
        double d2 = 0.0;
        for (int c = 0; c < ndim; ++c) {
            const double dc = s.coord(c, E, k) - s.P[c];
            d2 += dc * dc;
        }
        if (d2 < best) {
            best = d2;
            node = static_cast<int>(k);
        }
    }
    if (!newton(s, scratch(), E, node, false, XI_K)) return false;
    return found();
}

// ---- many points in one given mesh ------------------------------------------------

struct POINT_LOCATOR::Impl {
    Search s;
    Scratch w;
    int ndim;
    long nel, npe, nslots;
    // The grid: cells of side h from lo, cells[a] along axis a; the node
    // slots (0-based) of each cell in ascending order, and the elements
    // (ascending) whose widened box reaches into each cell.
    double lo[3] = {0.0, 0.0, 0.0};
    double h = 1.0;
    long cells[3] = {1, 1, 1};
    std::vector<long> slot_start, slots, elem_start, elems;
    // Per element: the widened box and the centre of the node box.
    std::vector<double> box_lo, box_hi, centre;
    std::vector<unsigned> stamp;
    unsigned current = 0;
    std::vector<std::pair<double, long>> found;
    double wall_tol = 0.0;
    bool element_grid = true;

    double coord(int c, long slot) const { return s.loc[c](slot + 1); }
    long index(int a, double v) const {
        if (!std::isfinite(v)) return 0;
        const double f = std::floor((v - lo[a]) / h);
        if (f < 0.0) return 0;
        if (f >= static_cast<double>(cells[a] - 1)) return cells[a] - 1;
        return static_cast<long>(f);
    }
    long cell_of(const long* c) const { return c[0] + cells[0] * (c[1] + cells[1] * c[2]); }
    // Squared distance of a slot to the point, summed as FIND_PARA_COORDS sums it.
    double dist(long slot) const {
        double d = 0.0;
        for (int c = 0; c < ndim; ++c) {
            const double dc = coord(c, slot) - s.P[c];
            d = c == 0 ? dc * dc : d + dc * dc;
        }
        return d;
    }

    Impl(Search search) : s(search), ndim(search.ndim), nel(search.nel), npe(search.npe), nslots(nel * npe) {
        if (nslots <= 0) return;
        double hi[3] = {0.0, 0.0, 0.0};
        for (int a = 0; a < ndim; ++a) {
            lo[a] = BIG;
            hi[a] = -BIG;
            for (long i = 0; i < nslots; ++i) {
                const double v = coord(a, i);
                if (!std::isfinite(v)) continue;
                lo[a] = std::min(lo[a], v);
                hi[a] = std::max(hi[a], v);
            }
            if (lo[a] > hi[a]) lo[a] = hi[a] = 0.0;
        }
        // About two node slots per cell.
        double emax = 0.0;
        for (int a = 0; a < ndim; ++a) emax = std::max(emax, hi[a] - lo[a]);
        if (emax > 0.0) {
            double vol = 1.0, ext[3];
            for (int a = 0; a < ndim; ++a) {
                ext[a] = std::max(hi[a] - lo[a], 1e-3 * emax);
                vol *= ext[a];
            }
            const double target = std::max(1.0, 0.5 * static_cast<double>(nslots));
            h = std::pow(vol / target, 1.0 / ndim);
            for (int a = 0; a < ndim; ++a)
                cells[a] = std::clamp(static_cast<long>(std::ceil(ext[a] / h)), 1L, 1L << 15);
        }
        const long ncells = cells[0] * cells[1] * cells[2];
        slot_start.assign(static_cast<size_t>(ncells + 1), 0);
        std::vector<long> cell_of_slot(static_cast<size_t>(nslots));
        for (long i = 0; i < nslots; ++i) {
            long c[3] = {0, 0, 0};
            for (int a = 0; a < ndim; ++a) c[a] = index(a, coord(a, i));
            cell_of_slot[static_cast<size_t>(i)] = cell_of(c);
            ++slot_start[static_cast<size_t>(cell_of(c) + 1)];
        }
        for (long k = 0; k < ncells; ++k) slot_start[static_cast<size_t>(k + 1)] += slot_start[static_cast<size_t>(k)];
        slots.resize(static_cast<size_t>(nslots));
        {
            std::vector<long> fill(slot_start.begin(), slot_start.end() - 1);
            for (long i = 0; i < nslots; ++i) slots[static_cast<size_t>(fill[static_cast<size_t>(cell_of_slot[static_cast<size_t>(i)])]++)] = i;
        }
        // Element boxes as the fallback of FIND_PARA_COORDS forms them.
        box_lo.resize(static_cast<size_t>(3 * nel));
        box_hi.resize(static_cast<size_t>(3 * nel));
        centre.resize(static_cast<size_t>(3 * nel));
        std::vector<long> span(static_cast<size_t>(6 * nel));
        elem_start.assign(static_cast<size_t>(ncells + 1), 0);
        long registrations = 0;
        for (long e = 1; e <= nel; ++e) {
            double blo[3] = {BIG, BIG, BIG}, bhi[3] = {-BIG, -BIG, -BIG};
            for (long k = 1; k <= npe; ++k)
                for (int c = 0; c < ndim; ++c) {
                    const double v = s.coord(c, e, k);
                    blo[c] = std::min(blo[c], v);
                    bhi[c] = std::max(bhi[c], v);
                }
            double size = 0.0;
            for (int c = 0; c < ndim; ++c) size = std::max(size, bhi[c] - blo[c]);
            const double margin = BOX_MARGIN * size;
            long* sp = &span[static_cast<size_t>(6 * (e - 1))];
            for (int c = 0; c < 3; ++c) {
                const size_t at = static_cast<size_t>(3 * (e - 1) + c);
                if (c < ndim) {
                    box_lo[at] = blo[c] - margin;
                    box_hi[at] = bhi[c] + margin;
                    centre[at] = 0.5 * (blo[c] + bhi[c]);
                    sp[2 * c] = index(c, box_lo[at]);
                    sp[2 * c + 1] = index(c, box_hi[at]);
                } else {
                    sp[2 * c] = sp[2 * c + 1] = 0;
                }
            }
            registrations += (sp[1] - sp[0] + 1) * (sp[3] - sp[2] + 1) * (sp[5] - sp[4] + 1);
        }
        // Elements whose boxes overlap far more than a mesh's do (a damaged
        // file) are searched one by one instead of through the grid.
        element_grid = registrations <= 64 * nslots + (1L << 20);
        if (element_grid) {
            for (long e = 1; e <= nel; ++e) {
                const long* sp = &span[static_cast<size_t>(6 * (e - 1))];
                for (long k2 = sp[4]; k2 <= sp[5]; ++k2)
                    for (long k1 = sp[2]; k1 <= sp[3]; ++k1)
                        for (long k0 = sp[0]; k0 <= sp[1]; ++k0) {
                            const long c[3] = {k0, k1, k2};
                            ++elem_start[static_cast<size_t>(cell_of(c) + 1)];
                        }
            }
            for (long k = 0; k < ncells; ++k)
                elem_start[static_cast<size_t>(k + 1)] += elem_start[static_cast<size_t>(k)];
            elems.resize(static_cast<size_t>(elem_start.back()));
            std::vector<long> fill(elem_start.begin(), elem_start.end() - 1);
            for (long e = 1; e <= nel; ++e) {
                const long* sp = &span[static_cast<size_t>(6 * (e - 1))];
                for (long k2 = sp[4]; k2 <= sp[5]; ++k2)
                    for (long k1 = sp[2]; k1 <= sp[3]; ++k1)
                        for (long k0 = sp[0]; k0 <= sp[1]; ++k0) {
                            const long c[3] = {k0, k1, k2};
                            elems[static_cast<size_t>(fill[static_cast<size_t>(cell_of(c))]++)] = e;
                        }
            }
        }
        stamp.assign(static_cast<size_t>(nel), 0);
    }

    // The slots of cell c (indices per axis) added to `found` with their distances.
    void visit(const long* c, double& best) {
        const long k = cell_of(c);
        for (long at = slot_start[static_cast<size_t>(k)]; at < slot_start[static_cast<size_t>(k + 1)]; ++at) {
            const long slot = slots[static_cast<size_t>(at)];
            const double d = dist(slot);
            if (d < best) best = d;
            found.emplace_back(d, slot + 1);
        }
    }

    // The candidates of FIND_PARA_COORDS: the slots within TIE_TOL of the
    // nearest, nearest first, then by slot.  Rings of cells around the
    // point's cell are searched until no slot outside them can be that near.
    void candidates() {
        found.clear();
        long c0[3] = {0, 0, 0};
        for (int a = 0; a < ndim; ++a) c0[a] = index(a, s.P[a]);
        long R = 0;
        for (int a = 0; a < ndim; ++a) R = std::max({R, c0[a], cells[a] - 1 - c0[a]});
        double best = std::numeric_limits<double>::infinity();
        for (long r = 0; r <= R; ++r) {
            if (r >= 2) {
                const double gap = static_cast<double>(r - 2) * h;
                if (gap * gap > best + TIE_TOL) break;
            }
            long from[3], to[3];
            for (int a = 0; a < 3; ++a) {
                from[a] = a < ndim ? std::max(0L, c0[a] - r) : 0;
                to[a] = a < ndim ? std::min(cells[a] - 1, c0[a] + r) : 0;
            }
            for (long k2 = from[2]; k2 <= to[2]; ++k2)
                for (long k1 = from[1]; k1 <= to[1]; ++k1) {
                    const bool shell = std::labs(k2 - c0[2]) == r || std::labs(k1 - c0[1]) == r;
                    if (shell) {
                        for (long k0 = from[0]; k0 <= to[0]; ++k0) {
                            const long c[3] = {k0, k1, k2};
                            visit(c, best);
                        }
                    } else {
                        for (long k0 : {c0[0] - r, c0[0] + r}) {
                            if (k0 < 0 || k0 >= cells[0] || (r == 0 && k0 != c0[0])) continue;
                            const long c[3] = {k0, k1, k2};
                            visit(c, best);
                            if (r == 0) break;
                        }
                    }
                }
        }
        if (found.empty()) return;
        double dmin = std::numeric_limits<double>::infinity();
        for (const auto& f : found) dmin = std::min(dmin, f.first);
        std::erase_if(found, [dmin](const auto& f) { return !(std::fabs(f.first - dmin) < TIE_TOL); });
        std::sort(found.begin(), found.end());
    }

    void locate(double* XI_K, int& E, long& warnings) {
        E = 0;
        for (int d = 0; d < 3; ++d) XI_K[d] = 0.0;
        if (!all_finite(s.P, ndim) || nel <= 0 || npe <= 0) return;
        candidates();
        if (found.empty()) return;
        if (++current == 0) {
            std::fill(stamp.begin(), stamp.end(), 0u);
            current = 1;
        }
        for (const auto& [d, slot] : found) {
            const int elem = static_cast<int>((slot - 1) / npe + 1);
            const int node = static_cast<int>((slot - 1) % npe + 1);
            stamp[static_cast<size_t>(elem - 1)] = current;
            if (newton(s, w, elem, node, true, XI_K, &warnings)) {
                E = elem;
                return;
            }
        }
        // The elements whose widened box holds the point, as the fallback of
        // FIND_PARA_COORDS orders them.
        long c[3] = {0, 0, 0};
        for (int a = 0; a < ndim; ++a) c[a] = index(a, s.P[a]);
        const long k = cell_of(c);
        w.boxes.clear();
        const long first = element_grid ? elem_start[static_cast<size_t>(k)] : 0;
        const long last = element_grid ? elem_start[static_cast<size_t>(k + 1)] : nel;
        for (long at = first; at < last; ++at) {
            const long e = element_grid ? elems[static_cast<size_t>(at)] : at + 1;
            if (stamp[static_cast<size_t>(e - 1)] == current) continue;
            bool holds = true;
            double centre_dist = 0.0;
            for (int a = 0; a < ndim; ++a) {
                const size_t i = static_cast<size_t>(3 * (e - 1) + a);
                holds = holds && s.P[a] >= box_lo[i] && s.P[a] <= box_hi[i];
                const double d = s.P[a] - centre[i];
                centre_dist += d * d;
            }
            if (!holds) continue;
            double best = std::numeric_limits<double>::infinity();
            long best_node = 1;
            for (long n = 1; n <= npe; ++n) {
                const double d = dist((e - 1) * npe + n - 1);
                if (d < best) {
                    best = d;
                    best_node = n;
                }
            }
            w.boxes.push_back({centre_dist, static_cast<int>(e), static_cast<int>(best_node)});
        }
        std::stable_sort(w.boxes.begin(), w.boxes.end(),
                         [](const Scratch::Box& a, const Scratch::Box& b) { return a.centre_dist < b.centre_dist; });
        const std::vector<Scratch::Box> boxes = w.boxes;
        for (const Scratch::Box& b : boxes)
            if (newton(s, w, b.elem, b.node, false, XI_K)) {
                E = b.elem;
                return;
            }
        if (wall_tol <= 0.0) return;
        // A point on a curved wall can lie a little outside the polynomial
        // sides of the elements: the same elements again, accepting iterates
        // up to 1 + wall_tol.
        const double accept = 1.0 + wall_tol;
        double XI_W[3];
        for (const auto& [d, slot] : found) {
            const int elem = static_cast<int>((slot - 1) / npe + 1);
            if (newton(s, w, elem, static_cast<int>((slot - 1) % npe + 1), false, XI_W, nullptr, accept)) {
                E = elem;
                std::copy(XI_W, XI_W + 3, XI_K);
                return;
            }
        }
        for (const Scratch::Box& b : boxes)
            if (newton(s, w, b.elem, b.node, false, XI_W, nullptr, accept)) {
                E = b.elem;
                std::copy(XI_W, XI_W + 3, XI_K);
                return;
            }
    }
};

POINT_LOCATOR::POINT_LOCATOR(int NEL, int NPE, const core::Array<int, 3>& ELEM_NUM_MAP_I, View1<const double> XI_I,
                             View1<const double> Z1_D1, View1<const double> Z1_D2, View1<const double> Z1_D3,
                             View1<const double> Z2_D1, View1<const double> Z2_D2, View1<const double> Z2_D3,
                             View1<const double> Z3_D1, View1<const double> Z3_D2, View1<const double> Z3_D3,
                             View1<const double> LOC_X, View1<const double> LOC_Y, View1<const double> LOC_Z) {
    const int ndim = mesh::NDIM == 2 ? 2 : 3;
    Search s{ndim,
             NEL,
             NPE,
             XI_I.size(),
             ELEM_NUM_MAP_I,
             from_one(XI_I),
             {from_one(LOC_X), from_one(LOC_Y), from_one(LOC_Z)},
             {{from_one(Z2_D1), from_one(Z2_D2), from_one(Z2_D3)},
              {from_one(Z1_D1), from_one(Z1_D2), from_one(Z1_D3)},
              {from_one(Z3_D1), from_one(Z3_D2), from_one(Z3_D3)}},
             {0.0, 0.0, 0.0}};
    impl_ = std::make_unique<Impl>(s);
}

void POINT_LOCATOR::ACCEPT_NEAR_WALLS(double TOL) { impl_->wall_tol = TOL; }

POINT_LOCATOR::~POINT_LOCATOR() = default;

void POINT_LOCATOR::LOCATE(View1<const double> PHYS_COORDS, View1<double> PARA_COORDS, int& E, long& WARNINGS) {
    Impl& m = *impl_;
    for (int d = 0; d < m.ndim; ++d) m.s.P[d] = PHYS_COORDS(PHYS_COORDS.lbound() + d);
    double XI_K[3];
    m.locate(XI_K, E, WARNINGS);
    for (int d = 0; d < m.ndim; ++d) PARA_COORDS(PARA_COORDS.lbound() + d) = XI_K[d];
}

} // namespace domain_interp
