// The stages of the boundary-map construction: element lists, periodic
// collection and pairing, Dirichlet marks, owner records, counts and storage,
// and the axis ordering.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/program_end.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/bmaps_passes.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace mesh {

namespace {

// Sides of a quadrilateral (faces of a hexahedron) examined for each element.
int side_count() { return NDIM == 2 ? 4 : 6; }

// Bit k-1 set when local boundary node I lies on side (face) k: quadrilateral
// side 1 p = 1, 2 q = N, 3 p = N, 4 q = 1; hexahedron face 1 r = 1, 2 p = 1,
// 3 q = N, 4 p = N, 5 q = 1, 6 r = N.
std::vector<unsigned> sides_of_boundary_nodes() {
    const int N = parameters::N;
    // Slot 0 stays unused so that the vector can be indexed directly with the 1-based node number
    // I.
    std::vector<unsigned> mask(static_cast<size_t>(NB > 0 ? NB : 0) + 1, 0u);
    for (int I = 1; I <= NB; ++I) {
        const int P = LOCAL_SORT_P(I);
        const int Q = LOCAL_SORT_Q(I);
        // The tests are independent, so a corner node collects more than one bit: in 2D, P = 1 and
        // Q = 1 set bits 0 and 3 and give m = 9. Callers rely on this to see each side that meets
        // at a node.
        unsigned m = 0;
        if (NDIM == 2) {
            if (P == 1) m |= 1u << 0;
            if (Q == N) m |= 1u << 1;
            if (P == N) m |= 1u << 2;
            if (Q == 1) m |= 1u << 3;
        } else {
            const int R = LOCAL_SORT_R(I);
            if (R == 1) m |= 1u << 0;
            if (P == 1) m |= 1u << 1;
            if (Q == N) m |= 1u << 2;
            if (P == N) m |= 1u << 3;
            if (Q == 1) m |= 1u << 4;
            if (R == N) m |= 1u << 5;
        }
        mask[static_cast<size_t>(I)] = m;
    }
    return mask;
}

// Local node number of each boundary node I, looked up through its tensor
// indices: ELEM_NUM_MAP(LOCAL_SORT_P(I), LOCAL_SORT_Q(I), LOCAL_SORT_R(I)).
std::vector<int> local_numbers() {
    // The values serve as offsets into an element's block of a boundary map, at position (E-1)*NB
    // + local(I). ELEM_NUM_MAP must therefore give boundary nodes numbers within 1..NB, otherwise
    // a lookup lands in another element's block.
    std::vector<int> local(static_cast<size_t>(NB > 0 ? NB : 0) + 1, 0);
    for (int I = 1; I <= NB; ++I) {
        const int P = LOCAL_SORT_P(I);
        const int Q = LOCAL_SORT_Q(I);
        const int R = NDIM == 2 ? 1 : LOCAL_SORT_R(I);
        local[static_cast<size_t>(I)] = ELEM_NUM_MAP(P, Q, R);
    }
    return local;
}

// THIS_ID(letter, condition, BNDRY_ID(tag)) for every tag 0..NUM_BNDRYS.
std::vector<char> condition_by_tag(std::string_view letter, std::string_view condition) {
    const int nb = parameters::NUM_BNDRYS > 0 ? parameters::NUM_BNDRYS : 0;
    // The table moves the string comparisons of THIS_ID out of the element loops, where a side's
    // tag then indexes it directly. It holds char rather than bool because periodic_side_faults
    // combines entries with |=, which the packed elements of std::vector<bool> do not offer.
    std::vector<char> has(static_cast<size_t>(nb) + 1, 0);
    for (int t = 0; t <= nb; ++t) has[static_cast<size_t>(t)] = THIS_ID(letter, condition, BNDRY_ID(t)) ? 1 : 0;
    return has;
}

// The cast comes before the multiplication, so the product is formed in long and not in int. The
// result is the length of a boundary map and the upper end of the position loops below.
long boundary_positions() { return static_cast<long>(NELEM > 0 ? NELEM : 0) * (NB > 0 ? NB : 0); }

// Only prints; control returns to the caller, which carries on with the numbering. Conditions that
// must end the run go through core::fatal_stop instead.
void warning(const std::string& text) {
    core::out_line();
    core::out_line("     ***** WARNING: " + text + " *****");
    core::out_line();
}

std::string scientific(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.3E", v);
    return buf;
}

} // namespace

// ---- element lists -------------------------------------------------------------------------

void make_element_lists() {
    const int nsides = side_count();
    const int nelem = NELEM > 0 ? NELEM : 0;
    // Scratch with one slot per element. That is enough for each of the three lists, because an
    // element is entered at most once per list.
    core::Array<int, 1> ELEMS_WITH_BC_DUMMY(nelem);

    const auto p_dirichlet = condition_by_tag("p", "dirichlet");
    const auto p_neumann = condition_by_tag("p", "neumann");
    const auto p_periodic = condition_by_tag("p", "periodic");
    const auto vel_outlet = condition_by_tag("vel", "outlet");
    const auto p_outlet = condition_by_tag("p", "outlet");
    auto tag_of = [](int E, int k) { return static_cast<size_t>(MSH_ELEMS(E).B(k)); };

    // Selects the elements for which the rule holds and stores them as list.
    auto build = [&](core::Array<int, 1>& list, int& count, auto&& selected) {
        // count is a reference to the counter in module PARAMETERS, so it is reset before the
        // scan. Scanning E upwards leaves each list in ascending element order.
        count = 0;
        for (int E = 1; E <= nelem; ++E)
            if (selected(E)) ELEMS_WITH_BC_DUMMY(++count) = E;
        // The final length is known only after the scan, so the old list is released here and
        // created with exactly count entries, possibly none.
        list.deallocate();
        list.allocate(count);
        for (int k = 1; k <= count; ++k) list(k) = ELEMS_WITH_BC_DUMMY(k);
    };

    // One side lacking all three conditions is enough to select the element. Tag 0 gets no special
    // treatment: interior sides are judged by entry 0 of the three tables like the others.
    build(parameters::ELEMS_WITH_PBC, parameters::NUM_ELEMS_WITH_PBC, [&](int E) {
        for (int k = 1; k <= nsides; ++k) {
            const size_t t = tag_of(E, k);
            if (!(p_dirichlet[t] || p_neumann[t] || p_periodic[t])) return true;
        }
        return false;
    });
    build(parameters::ELEMS_WITH_OUTLETBC_VEL, parameters::NUM_ELEMS_WITH_OUTLETBC_VEL, [&](int E) {
        for (int k = 1; k <= nsides; ++k)
            if (vel_outlet[tag_of(E, k)]) return true;
        return false;
    });
    build(parameters::ELEMS_WITH_OUTLETBC_P, parameters::NUM_ELEMS_WITH_OUTLETBC_P, [&](int E) {
        for (int k = 1; k <= nsides; ++k)
            if (p_outlet[tag_of(E, k)]) return true;
        return false;
    });
}

// ---- periodic nodes --------------------------------------------------------------------------

PeriodicSideFaults periodic_side_faults(core::View1<const double> X, core::View1<const double> Y,
                                       core::View1<const double> Z) {
    const int N = parameters::N;
    const bool planar = NDIM == 2;
    const int nb = parameters::NUM_BNDRYS > 0 ? parameters::NUM_BNDRYS : 0;
    const int nvars = parameters::SCALAR_ACTIVE ? 5 : 4;
    std::vector<std::vector<char>> periodic_for(static_cast<size_t>(nvars));
    std::vector<char> periodic(static_cast<size_t>(nb) + 1, 0);
    for (int J = 1; J <= nvars; ++J) {
        periodic_for[static_cast<size_t>(J - 1)] = condition_by_tag(VAR_STR(J), "periodic");
        for (int t = 1; t <= nb; ++t)
            periodic[static_cast<size_t>(t)] |= periodic_for[static_cast<size_t>(J - 1)][static_cast<size_t>(t)];
    }
    // Keeps interior sides out of the collection below, whatever condition BNDRY_ID(0) holds.
    periodic[0] = 0;

    // Geometry number of the element node at tensor indices (P, Q, R).
    auto node = [&](int E, int P, int Q, int R) {
        return BMAP_X(static_cast<long>(E - 1) * NB + ELEM_NUM_MAP(P, Q, R));
    };
    // Tensor indices of the node (a, b) of side (face) k, a and b in 1..N
    // (b is 1 for sides); corners (1,1), (N,1), (N,N), (1,N) make corners
    // 1-3 and 2-4 the diagonals of a face.
    auto side_node = [&](int E, int k, int a, int b) {
        if (planar) {
            switch (k) {
                case 1: return node(E, 1, a, 1);
                case 2: return node(E, a, N, 1);
                case 3: return node(E, N, a, 1);
                default: return node(E, a, 1, 1);
            }
        }
        switch (k) {
            case 1: return node(E, a, b, 1);
            case 2: return node(E, 1, a, b);
            case 3: return node(E, a, N, b);
            case 4: return node(E, N, a, b);
            case 5: return node(E, a, 1, b);
            default: return node(E, a, b, N);
        }
    };
    // In 2D the constant 0 makes the z comparisons below hold trivially, so one matching code
    // serves both dimensions without indexing Z by node.
    auto z_of = [&](int g) { return planar ? 0.0 : Z(g); };

    // Sides whose nodes are paired by y (and z) with themselves or at random:
    // those parallel to x (end nodes at one y; a face normal without x part).
    auto parallel_to_x = [&](int E, int k) {
        if (planar) {
            const int g1 = side_node(E, k, 1, 1), g2 = side_node(E, k, N, 1);
            const double dx = X(g2) - X(g1), dy = Y(g2) - Y(g1);
            // The test is relative to the side's length, so mesh scale does not matter: dx = 1
            // with dy = 1e-7 counts as parallel, dy = 1e-5 does not. Writing it as a negated >
            // also classes a side of zero length, or one with NaN coordinates, as parallel.
            return !(std::fabs(dy) > 1e-6 * std::hypot(dx, dy));
        }
        const int g[4] = {side_node(E, k, 1, 1), side_node(E, k, N, 1), side_node(E, k, N, N),
                          side_node(E, k, 1, N)};
        // The cross product of the two diagonals gives a face normal that uses all four corners.
        // For a unit face in the plane x = 0, d1 = (0,1,1) and d2 = (0,-1,1) give n = (2,0,0): the
        // normal lies along x, so the face is not parallel to x and can have a partner across x.
        const double d1[3] = {X(g[2]) - X(g[0]), Y(g[2]) - Y(g[0]), Z(g[2]) - Z(g[0])};
        const double d2[3] = {X(g[3]) - X(g[1]), Y(g[3]) - Y(g[1]), Z(g[3]) - Z(g[1])};
        const double n[3] = {d1[1] * d2[2] - d1[2] * d2[1], d1[2] * d2[0] - d1[0] * d2[2],
                             d1[0] * d2[1] - d1[1] * d2[0]};
        return !(std::fabs(n[0]) > 1e-6 * std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]));
    };

    // Every side (face) periodic for a solved variable, with its nodes.
    struct Side {
        int tag = 0;
        bool parallel = false;
        double cy = 0.0, cz = 0.0;  // mean y and z of its nodes
        std::vector<int> nodes;
    };
    std::vector<Side> sides;
    const int nsides = side_count();
    const int across = planar ? 1 : N;
    for (int E = 1; E <= NELEM; ++E)
        for (int k = 1; k <= nsides; ++k) {
            const int t = MSH_ELEMS(E).B(k);
            if (!periodic[static_cast<size_t>(t)]) continue;
            Side side;
            side.tag = t;
            side.parallel = parallel_to_x(E, k);
            // Gathers N nodes for a 2D side, where across is 1, and N*N for a face, edges and
            // corners included.
            for (int b = 1; b <= across; ++b)
                for (int a = 1; a <= N; ++a) side.nodes.push_back(side_node(E, k, a, b));
            for (int g : side.nodes) {
                side.cy += Y(g);
                side.cz += z_of(g);
            }
            // An x-translate has the same mean y and z as its original, so these means work as a
            // cheap filter before the node-by-node comparison in translate.
            side.cy /= static_cast<double>(side.nodes.size());
            side.cz /= static_cast<double>(side.nodes.size());
            sides.push_back(std::move(side));
        }

    PeriodicSideFaults faults;
    std::vector<char> parallel_tag(static_cast<size_t>(nb) + 1, 0), unmatched_tag(static_cast<size_t>(nb) + 1, 0);
    // One parallel side is enough to report its tag, even when the tag's other sides could be
    // paired.
    for (const Side& side : sides)
        if (side.parallel) parallel_tag[static_cast<size_t>(side.tag)] = 1;

    // Nodes match within a small part of the mesh's extent.
    double extent = 0.0;
    for (const auto* c : {&X, &Y, &Z}) {
        // An empty coordinate array has no first entry to start lo and hi from. The extent is a
        // difference of coordinates, so shifting the whole mesh does not change it: spans of 10 in
        // x and 2 in y give 10 and a tolerance of 1e-5.
        if (c->size() < 1) continue;
        double lo = (*c)(c->lbound()), hi = lo;
        for (long i = c->lbound(); i <= c->ubound(); ++i) {
            lo = std::min(lo, (*c)(i));
            hi = std::max(hi, (*c)(i));
        }
        extent = std::max(extent, hi - lo);
    }
    const double tol = 1e-6 * extent;

    // Whether side b is an x-translate of side a: each node of a has a node of
    // b at its y (and z), all at one x offset that is not 0.
    auto translate = [&](const Side& a, const Side& b) {
        if (a.nodes.size() != b.nodes.size()) return false;
        bool have_offset = false;
        double offset = 0.0;
        for (int ga : a.nodes) {
            bool found = false;
            for (int gb : b.nodes) {
                if (!(std::fabs(Y(ga) - Y(gb)) <= tol && std::fabs(z_of(ga) - z_of(gb)) <= tol)) continue;
                const double dx = X(gb) - X(ga);
                // The first matched node fixes the offset, and the later ones must reproduce it.
                // With an offset of 5 and tol = 1e-5, a node whose counterpart is 5.1 away leaves
                // found false and rejects side b.
                if (!have_offset) {
                    have_offset = true;
                    offset = dx;
                }
                found = std::fabs(dx - offset) <= tol;
                // Only the first node of b at this y and z is tried; its x offset decides for node
                // ga.
                break;
            }
            if (!found) return false;
        }
        // The offset must exceed the tolerance, so a side lying at the same place as a does not
        // pass for its partner.
        return have_offset && std::fabs(offset) > tol;
    };

    // Sides by their mean y, for the search of partners.
    std::vector<size_t> by_y;
    for (size_t i = 0; i < sides.size(); ++i)
        if (!sides[i].parallel) by_y.push_back(i);
    // The sort is what allows the binary search below to find candidates by mean y. It orders
    // indices, so the Side records and their node lists are not moved.
    std::sort(by_y.begin(), by_y.end(), [&](size_t a, size_t b) { return sides[a].cy < sides[b].cy; });
    for (int J = 1; J <= nvars; ++J) {
        const std::vector<char>& of_j = periodic_for[static_cast<size_t>(J - 1)];
        // A variable with the periodic tags of one before it pairs the same.
        bool seen = false;
        // Whole tag tables are compared. An equal table would run the same sides through the same
        // tests, so the variable is skipped.
        for (int I = 1; I < J; ++I) seen = seen || periodic_for[static_cast<size_t>(I - 1)] == of_j;
        if (seen) continue;
        for (size_t n = 0; n < by_y.size(); ++n) {
            const Side& a = sides[by_y[n]];
            // The result is kept per tag, so once one side of a tag has failed, its remaining
            // sides need no search.
            if (!of_j[static_cast<size_t>(a.tag)] || unmatched_tag[static_cast<size_t>(a.tag)]) continue;
            bool matched = false;
            // Finds the first side whose mean y is at least a.cy - tol; the loop then stops past
            // a.cy + tol or at the first match. Only sides in this narrow window go through the
            // node comparison, whose cost grows with the square of the nodes per side.
            auto first = std::lower_bound(by_y.begin(), by_y.end(), a.cy - tol,
                                          [&](size_t i, double y) { return sides[i].cy < y; });
            for (auto it = first; it != by_y.end() && sides[*it].cy <= a.cy + tol && !matched; ++it) {
                const Side& b = sides[*it];
                // Passes over the side itself, sides not periodic for this variable and sides at
                // another mean z. The partner may carry a different tag from a, as long as that
                // tag is periodic for the variable too.
                if (*it == by_y[n] || !of_j[static_cast<size_t>(b.tag)] || !(std::fabs(b.cz - a.cz) <= tol)) continue;
                matched = translate(a, b);
            }
            if (!matched) unmatched_tag[static_cast<size_t>(a.tag)] = 1;
        }
    }
    for (int t = 1; t <= nb; ++t) {
        if (parallel_tag[static_cast<size_t>(t)]) faults.parallel.push_back(t);
        if (unmatched_tag[static_cast<size_t>(t)]) faults.unmatched.push_back(t);
    }
    return faults;
}

// Walks the nodes of each element and looks at the sides they lie on. Since a number is stored
// once at most, room for NBNDRY_X entries in PERIODIC_NODES is enough.
int collect_periodic_nodes(int J, core::View1<int> PERIODIC_NODES) {
    const auto periodic = condition_by_tag(VAR_STR(J), "periodic");
    const auto sides = sides_of_boundary_nodes();
    const int nsides = side_count();
    const auto local = local_numbers();
    std::vector<char> listed(static_cast<size_t>(NBNDRY_X > 0 ? NBNDRY_X : 0) + 1, 0);

    int NPERIODIC_NODES = 0;
    for (int E = 1; E <= NELEM; ++E) {
        const long base = static_cast<long>(E - 1) * NB;
        for (int I = 1; I <= NB; ++I) {
            const int THIS_GLBL_POS = BMAP_X(base + local[static_cast<size_t>(I)]);
            // Only listed nodes are skipped. A node found on no periodic side in this element
            // stays open, so a neighbouring element that holds it on a periodic side can still add
            // it.
            if (listed[static_cast<size_t>(THIS_GLBL_POS)]) continue;
            const unsigned on = sides[static_cast<size_t>(I)];
            for (int k = 1; k <= nsides; ++k) {
                if (!(on & (1u << (k - 1)))) continue;
                if (!periodic[static_cast<size_t>(MSH_ELEMS(E).B(k))]) continue;
                listed[static_cast<size_t>(THIS_GLBL_POS)] = 1;
                PERIODIC_NODES(++NPERIODIC_NODES) = THIS_GLBL_POS;
                // A corner node may lie on two periodic sides; leaving the side loop here keeps it
                // from being entered twice.
                break;
            }
        }
    }
    return NPERIODIC_NODES;
}

int pair_periodic_nodes(int J, core::View1<const int> PERIODIC_NODES, int NPERIODIC_NODES,
                        core::View1<const double> Y, core::View1<const double> Z,
                        core::Array<int, 2>& PERIODIC_PAIRS, core::View1<int> BMAP_I) {
    const std::string letter(VAR_STR(J));
    // Integer division: 7 nodes give 3 pairs, and the odd count is reported below.
    const int NPERIODIC_PAIRS = NPERIODIC_NODES / 2;
    const bool planar = NDIM == 2;

    if (NPERIODIC_PAIRS >= 1)
        core::out_line("     Number of periodic \"" + letter + "\" global node pairs = " +
                       std::to_string(NPERIODIC_PAIRS));
    if (NPERIODIC_NODES % 2 != 0)
        warning("Odd number (" + std::to_string(NPERIODIC_NODES) + ") of periodic \"" + letter +
                "\" nodes: one node stays unpaired.");

    // The listed numbers are distinct and at most NBNDRY_X, so NBNDRY_X / 2 rows hold every
    // possible pair. Rows beyond the pair count keep their zeros.
    const int rows = NBNDRY_X / 2 > 0 ? NBNDRY_X / 2 : 0;
    PERIODIC_PAIRS.deallocate();
    PERIODIC_PAIRS.allocate(rows, 2);
    PERIODIC_PAIRS.fill(0);

    // List positions in ascending order of their global numbers (all
    // distinct): the first node of each pair is the first unpaired one here.
    std::vector<int> by_number(static_cast<size_t>(NPERIODIC_NODES));
    // The entries are 1-based positions in PERIODIC_NODES, not node numbers, while by_number
    // itself is indexed from 0. ADDED_MASK uses the same 1-based positions.
    std::iota(by_number.begin(), by_number.end(), 1);
    std::sort(by_number.begin(), by_number.end(),
              [&](int a, int b) { return PERIODIC_NODES(a) < PERIODIC_NODES(b); });
    std::vector<char> ADDED_MASK(static_cast<size_t>(NPERIODIC_NODES) + 1, 0);

    // Pairs whose nodes do not face each other: more apart than a small
    // fraction of the mesh extent in y (and z).
    double extent = 0.0;
    // Here the extent is the largest absolute coordinate, measured from the origin: y from 0 to 2
    // gives a tolerance of 2e-8. It only decides which pairs are reported, not which nodes are
    // paired.
    for (long i = Y.lbound(); i <= Y.ubound(); ++i) extent = std::max(extent, std::fabs(Y(i)));
    if (!planar)
        for (long i = Z.lbound(); i <= Z.ubound(); ++i) extent = std::max(extent, std::fabs(Z(i)));
    const double tolerance = 1e-8 * extent;
    int mismatched = 0;
    double worst = 0.0;

    // The cursor is kept between pairs and only moves forward, because a marked node is never
    // released again.
    size_t next_first = 0;
    for (int NADDED_PAIRS = 1; NADDED_PAIRS <= NPERIODIC_PAIRS; ++NADDED_PAIRS) {
        while (ADDED_MASK[static_cast<size_t>(by_number[next_first])]) ++next_first;
        const int ADD_NODE = by_number[next_first];
        PERIODIC_PAIRS(NADDED_PAIRS, 1) = PERIODIC_NODES(ADD_NODE);
        ADDED_MASK[static_cast<size_t>(ADD_NODE)] = 1;

        const int a = PERIODIC_NODES(ADD_NODE);
        int MIN_NODE = 0;
        double MIN_DIST = std::numeric_limits<double>::max();
        for (int I = 1; I <= 2 * NPERIODIC_PAIRS; ++I) {
            // This also passes over ADD_NODE, which was marked above; otherwise the node would be
            // its own nearest partner at distance 0.
            if (ADDED_MASK[static_cast<size_t>(I)]) continue;
            const int b = PERIODIC_NODES(I);
            double NEW_DIST;
            if (planar) {
                NEW_DIST = std::fabs(Y(a) - Y(b));
            } else {
                const double dy = Y(a) - Y(b);
                const double dz = Z(a) - Z(b);
                // The squared distance orders the candidates just as the distance does; the root
                // is taken once, for the chosen partner, before comparing with the tolerance.
                NEW_DIST = dy * dy + dz * dz;
            }
            // The strict comparison lets the earlier list position win a tie. It is also false for
            // a NaN or infinite distance, so if no candidate is finite MIN_NODE stays 0 and the
            // run stops below.
            if (NEW_DIST < MIN_DIST) {
                MIN_NODE = I;
                MIN_DIST = NEW_DIST;
            }
        }
        if (MIN_NODE == 0) {
            core::out_line();
            core::out_line("     ***** ERROR! No periodic partner at a finite distance for \"" + letter +
                           "\" node " + std::to_string(a) + " (coordinates not finite). *****");
            core::out_line("     *****        Tarno terminating. *****");
            core::fatal_stop();
        }
        PERIODIC_PAIRS(NADDED_PAIRS, 2) = PERIODIC_NODES(MIN_NODE);
        ADDED_MASK[static_cast<size_t>(MIN_NODE)] = 1;

        const double apart = planar ? MIN_DIST : std::sqrt(MIN_DIST);
        if (apart > tolerance) {
            // The pair is only counted for the warning; it stays in PERIODIC_PAIRS and its nodes
            // are merged like the others.
            ++mismatched;
            worst = std::max(worst, apart);
        }
    }
    if (mismatched > 0)
        warning(std::to_string(mismatched) + " periodic \"" + letter + "\" node pair(s) do not face each other (" +
                (planar ? "y" : "y, z") + " apart by up to " + scientific(worst) + ").");

    // Every partner takes its pair's first number, then the numbers close up
    // to their ranks among those still present.
    const int nx = NBNDRY_X > 0 ? NBNDRY_X : 0;
    // Starts as the identity. No node belongs to two pairs, so one replacement per partner is
    // enough and no chains arise. Example with nx = 6 and pairs (1,4) and (2,5): merged becomes
    // 1,2,3,1,2,6, the numbers still present are 1,2,3,6, and they take ranks 1,2,3,4. Old node 6
    // thus ends as 4 = 6 - 2 pairs.
    std::vector<int> merged(static_cast<size_t>(nx) + 1);
    std::iota(merged.begin(), merged.end(), 0);
    for (int I = 1; I <= NPERIODIC_PAIRS; ++I)
        merged[static_cast<size_t>(PERIODIC_PAIRS(I, 2))] = PERIODIC_PAIRS(I, 1);
    const long total = boundary_positions();
    std::vector<int> rank(static_cast<size_t>(nx) + 1, 0);
    // rank first serves as a presence flag; the next loop replaces each flag with the running
    // count, which closes the gaps left by the partners and keeps the order.
    for (long k = 1; k <= total; ++k) rank[static_cast<size_t>(merged[static_cast<size_t>(BMAP_X(k))])] = 1;
    for (int g = 1, present = 0; g <= nx; ++g)
        if (rank[static_cast<size_t>(g)]) rank[static_cast<size_t>(g)] = ++present;
    for (long k = 1; k <= total; ++k)
        BMAP_I(k) = rank[static_cast<size_t>(merged[static_cast<size_t>(BMAP_X(k))])];
    return NPERIODIC_PAIRS;
}

// ---- Dirichlet marks and owners ----------------------------------------------------------------

void mark_dirichlet_nodes(int J, core::View1<const int> BMAP_I, core::View1<bool> ISDIRICHLET) {
    const auto dirichlet = condition_by_tag(VAR_STR(J), "dirichlet");
    const auto sides = sides_of_boundary_nodes();
    const int nsides = side_count();
    const auto local = local_numbers();
    for (int E = 1; E <= NELEM; ++E) {
        const long base = static_cast<long>(E - 1) * NB;
        for (int I = 1; I <= NB; ++I) {
            // The marks are indexed by the numbers BMAP_I holds at this moment. Periodic partners
            // already share a number there, so a Dirichlet side at either of them marks both.
            const int THIS_GLBL_POS = BMAP_I(base + local[static_cast<size_t>(I)]);
            const unsigned on = sides[static_cast<size_t>(I)];
            // One Dirichlet side among those meeting at the node is enough. Marks are only ever
            // set here, so ISDIRICHLET must be false throughout on entry.
            for (int k = 1; k <= nsides; ++k)
                if ((on & (1u << (k - 1))) && dirichlet[static_cast<size_t>(MSH_ELEMS(E).B(k))])
                    ISDIRICHLET(THIS_GLBL_POS) = true;
        }
    }
}

void record_boundary_owners(int J, core::View1<const int> BMAP_I, core::View1<int> GLOBAL_BNDRY_NUMS,
                            core::View1<int> GLOBAL_BNDRY_ELEM, core::View1<int> GLOBAL_BNDRY_NODE) {
    const std::string_view letter = VAR_STR(J);
    // The owner rule's order of the tags, looked up once: kind, then tag number.
    const int nb = parameters::NUM_BNDRYS > 0 ? parameters::NUM_BNDRYS : 0;
    // Packs kind and tag into one number. The tag is at most nb, so it cannot outweigh a step in
    // kind: with nb = 4, Dirichlet tag 1 gives 3*5 + 1 = 16 and beats symmetry tag 4 with 2*5 + 4
    // = 14. Different tags always get different strengths.
    std::vector<long> strength(static_cast<size_t>(nb) + 1);
    for (int t = 0; t <= nb; ++t)
        strength[static_cast<size_t>(t)] = static_cast<long>(owner_kind(letter, t)) * (nb + 1L) + t;
    const auto sides = sides_of_boundary_nodes();
    const int nsides = side_count();
    const auto local = local_numbers();
    for (int E = 1; E <= NELEM; ++E) {
        for (int I = 1; I <= NB; ++I) {
            const int NODE_NUM_E = local[static_cast<size_t>(I)];
            const int THIS_GLBL_POS = BMAP_I(static_cast<long>(E - 1) * NB + NODE_NUM_E);
            const unsigned on = sides[static_cast<size_t>(I)];
            for (int K = 1; K <= nsides; ++K) {
                if (!(on & (1u << (K - 1)))) continue;
                const int tag = MSH_ELEMS(E).B(K);
                // The owner rule: the strongest tag offered for the node wins.
                int& owner = GLOBAL_BNDRY_NUMS(THIS_GLBL_POS);
                // The stored owner is itself used as an index, so GLOBAL_BNDRY_NUMS must hold
                // valid tags, 0..NUM_BNDRYS, before the first visit.
                if (strength[static_cast<size_t>(tag)] > strength[static_cast<size_t>(owner)]) owner = tag;
                // Written on each visit, whether or not the owner changed. Element and node are
                // therefore a matching pair from the last visit, but that element need not have a
                // side with the owner tag.
                GLOBAL_BNDRY_ELEM(THIS_GLBL_POS) = E;
                GLOBAL_BNDRY_NODE(THIS_GLBL_POS) = NODE_NUM_E;
            }
        }
    }
}

// ---- counts, storage and axis order ----------------------------------------------------------------

void count_variable_dofs(core::View1<const int> BMAP_I, core::View1<const bool> ISDIRICHLET,
                         int& NBNDRY, int& NMD, int& NMH, int& NUMBER) {
    // The largest number in the column equals the number of dofs only because the numbering has no
    // gaps, so this must run after the periodic numbers have been closed up.
    const long total = boundary_positions();
    NBNDRY = std::numeric_limits<int>::min();
    for (long k = 1; k <= total; ++k)
        if (BMAP_I(k) > NBNDRY) NBNDRY = BMAP_I(k);
    NMD = 0;
    // ISDIRICHLET is read by the numbers of BMAP_I, and only its total matters here, not where the
    // marks stand.
    for (int k = 1; k <= NBNDRY; ++k)
        if (ISDIRICHLET(k)) ++NMD;
    NMH = NBNDRY - NMD;
    // NI dofs are added per element without sharing, while boundary dofs count once: 4 elements
    // with NI = 9 and NBNDRY = 20 give 56.
    NUMBER = NELEM * NI + NBNDRY;
}

// Makes a copy of its own, so order_axis_dofs can later rewrite BMAP while still reading the
// unchanged numbers from BMAP_I.
void store_variable_map(core::View1<const int> BMAP_I, core::Array<int, 1>& BMAP) {
    const long total = boundary_positions();
    BMAP.deallocate();
    BMAP.allocate(total);
    for (long k = 1; k <= total; ++k) BMAP(k) = BMAP_I(k);
}

// Works in three passes: find a deciding node for each homogeneous dof, give out new numbers from
// both ends of 1..NMH, then rewrite the map. store_variable_map must have filled BMAP beforehand,
// because the Dirichlet entries are not written here.
void order_axis_dofs(core::View1<const int> BMAP_I, core::View1<const double> Y, int NMH, int NBNDRY,
                     core::Array<int, 1>& BMAP, int& NMH_OFFAXIS, int& NMD_AXIS) {
    const long total = boundary_positions();
    const int nmh = NMH > 0 ? NMH : 0;
    // First position of each homogeneous dof: the node that decides.
    std::vector<long> first(static_cast<size_t>(nmh) + 1, 0);
    for (long k = 1; k <= total; ++k) {
        const int K = BMAP_I(k);
        // Positions start at 1, so 0 means not found yet, and later positions of the same dof are
        // ignored. For a dof shared by periodic partners, one node's y thus decides for both.
        if (K >= 1 && K <= nmh && first[static_cast<size_t>(K)] == 0) first[static_cast<size_t>(K)] = k;
    }
    const double on_axis_below = AXIS_RADIUS;
    std::vector<int> new_number(static_cast<size_t>(nmh) + 1, 0);
    int off_axis = 0;
    // Stands one past the end because it is decremented before use. With NMH = 5 and dofs 2 and 4
    // near the axis, dofs 1..5 become 1,5,2,4,3. The two counters meet without overlap, so the new
    // numbers are a permutation of 1..NMH.
    int axis = nmh + 1;
    for (int K = 1; K <= nmh; ++K) {
        // Both maps share the same position layout, so the position found in BMAP_I leads through
        // BMAP_X to the geometry node and its y. This needs BMAP_I to use each number 1..NMH at
        // least once; otherwise first would still be 0.
        const double y = Y(BMAP_X(first[static_cast<size_t>(K)]));
        // A node exactly at AXIS_RADIUS counts as off the axis.
        new_number[static_cast<size_t>(K)] = y >= on_axis_below ? ++off_axis : --axis;
    }
    for (long k = 1; k <= total; ++k) {
        // The old number comes from BMAP_I, not from BMAP, so an entry already rewritten cannot be
        // renumbered a second time.
        const int K = BMAP_I(k);
        if (K >= 1 && K <= nmh) BMAP(k) = new_number[static_cast<size_t>(K)];
    }
    NMH_OFFAXIS = off_axis;
    // Counts the homogeneous dofs near the axis together with the Dirichlet ones: with NBNDRY = 8
    // and 3 off the axis the result is 5. After the reordering these are exactly the numbers above
    // NMH_OFFAXIS.
    NMD_AXIS = NBNDRY - off_axis;
}

} // namespace mesh
