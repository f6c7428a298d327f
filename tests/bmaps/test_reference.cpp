// The construction against a literal, element-by-element transcription of the
// numbering rules (list scans, per-number searches, the owner rule called at
// every visit), on quadrilateral and hexahedral meshes with periodic,
// Dirichlet, axis and mixed boundaries.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "core/parameters.hpp"
#include "bmaps/bmaps_support.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"

namespace {

using namespace mesh;

// Result of one variable's reference run. The counts satisfy nmh + nmd = nbndry and offaxis + axis
// = nbndry, so axis also takes in the Dirichlet dofs, wherever they lie.
struct Reference {
    std::vector<int> bmap;  // final map, positions 0..NELEM*NB-1
    int nbndry = 0, nmd = 0, nmh = 0, offaxis = 0, axis = 0;
    std::vector<int> owner_elem, owner_node, owner_tag;  // by dof 1..nbndry (index 0 unused)
};

// Sides (faces) in the order of the collection and marking tables, with the
// test that puts a node with tensor indices (P, Q, R) on them.
std::vector<int> sides_in_table_order() { return NDIM == 2 ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{1, 6, 5, 3, 2, 4}; }
// A node on an edge or corner passes more than one of these tests, so callers try every side and
// do not stop at the first hit. In 2D with n = 3, the node P = 1, Q = 3 is on sides 1 and 2. R is
// ignored in 2D.
bool on_side(int k, int P, int Q, int R) {
    const int n = parameters::N;
    if (NDIM == 2) return (k == 1 && P == 1) || (k == 2 && Q == n) || (k == 3 && P == n) || (k == 4 && Q == 1);
    switch (k) {
        case 1: return R == 1;
        case 2: return P == 1;
        case 3: return Q == n;
        case 4: return P == n;
        case 5: return Q == 1;
        default: return R == n;
    }
}

// Numbers variable J from the geometry map alone. The vector col holds one number per element
// position and is rewritten stage by stage: merge of periodic pairs, closing of gaps, Dirichlet
// dofs last, axis order. Later stages rely on the numbers being 1..M without gaps. The mesh, the
// local sort tables, BMAP_X and the coordinates must be in place before the call.
Reference literal(int J) {
    const std::string letter(VAR_STR(J));
    const int total = NELEM * NB;
    auto node_pos = [&](int E, int I) {
        const int P = LOCAL_SORT_P(I), Q = LOCAL_SORT_Q(I), R = NDIM == 2 ? 1 : LOCAL_SORT_R(I);
        return (E - 1) * NB + ELEM_NUM_MAP(P, Q, R);
    };
    auto pqr = [&](int I) {
        return std::array<int, 3>{LOCAL_SORT_P(I), LOCAL_SORT_Q(I), NDIM == 2 ? 1 : LOCAL_SORT_R(I)};
    };

    // Periodic nodes, membership by scanning the list.
    std::vector<int> list;
    // The list keeps the order of first appearance, and that order settles ties in the pairing
    // below.
    for (int E = 1; E <= NELEM; ++E)
        for (int I = 1; I <= NB; ++I) {
            const int g = BMAP_X(node_pos(E, I));
            const auto [P, Q, R] = pqr(I);
            for (int k : sides_in_table_order()) {
                if (!on_side(k, P, Q, R) || !THIS_ID(letter, "periodic", BNDRY_ID(MSH_ELEMS(E).B(k)))) continue;
                // A node is met again in neighbouring elements and on a second periodic side, yet
                // it must be listed once, or it could be paired with itself. As g is the same for
                // all sides of one visit, the side order cannot change the list.
                bool found = false;
                for (int h : list) found = found || h == g;
                if (!found) list.push_back(g);
            }
        }
    // Pairing as written: full scans, strict comparisons.
    const int np = static_cast<int>(list.size()) / 2;
    // Indexed by one-based place in the list, not by node number; slot 0 is unused because add and
    // min_node take 0 to mean nothing found yet.
    std::vector<bool> added(list.size() + 1, false);
    std::vector<std::array<int, 2>> pairs;
    for (int k = 1; k <= np; ++k) {
        int add = 0;
        // The pair starts from the smallest number not yet used, looked for in the whole list,
        // including the last entry of an odd count.
        for (int i = 1; i <= static_cast<int>(list.size()); ++i)
            if (!added[i] && (add == 0 || list[i - 1] < list[add - 1])) add = i;
        added[add] = true;
        const int a = list[add - 1];
        int min_node = 0;
        double min_dist = std::numeric_limits<double>::max();
        // Partners come from the first 2 * np entries only. With five nodes np is 2 and places 1
        // to 4 are searched, so the fifth can start a pair but cannot be chosen as a partner.
        for (int i = 1; i <= 2 * np; ++i) {
            if (added[i]) continue;
            const int b = list[i - 1];
            const double dy = GLOBAL_Y(a) - GLOBAL_Y(b);
            // x is left out, since partners face each other along x. In 3D the squared distance is
            // enough because only the order matters: dy = 3 and dz = 4 give 25. GLOBAL_Z is read
            // only in 3D.
            const double d = NDIM == 2 ? std::fabs(dy) : dy * dy + std::pow(GLOBAL_Z(a) - GLOBAL_Z(b), 2);
            // The strict comparison keeps the earlier listed node when two are equally near.
            if (d < min_dist) {
                min_dist = d;
                min_node = i;
            }
        }
        added[min_node] = true;
        pairs.push_back({a, list[min_node - 1]});
    }
    std::vector<int> col(static_cast<size_t>(total));
    for (int k = 1; k <= total; ++k) col[k - 1] = BMAP_X(k);
    // The test reads BMAP_X and not col, so a replaced number is not matched again and the order
    // of the pairs has no effect. The first node of a pair, the smaller number, survives.
    for (const auto& pr : pairs)
        for (int k = 1; k <= total; ++k)
            if (BMAP_X(k) == pr[1]) col[k - 1] = pr[0];
    int nabsent = 0;
    for (int I = 1; I <= NBNDRY_X; ++I) {
        bool held = false;
        for (int& c : col)
            if (c == I) {
                held = true;
                c = I - nabsent;
            }
        if (!held) ++nabsent;
    }
    // Dirichlet marks.
    std::vector<bool> isdir(static_cast<size_t>(NBNDRY_X) + 1, false);
    // Marks are set on merged numbers, so one Dirichlet side at any position makes the dof
    // Dirichlet everywhere, its periodic partner's positions included.
    for (int E = 1; E <= NELEM; ++E)
        for (int I = 1; I <= NB; ++I) {
            const auto [P, Q, R] = pqr(I);
            for (int k : sides_in_table_order())
                if (on_side(k, P, Q, R) && THIS_ID(letter, "dirichlet", BNDRY_ID(MSH_ELEMS(E).B(k))))
                    isdir[col[node_pos(E, I) - 1]] = true;
        }
    // Dirichlet-last renumbering with the look-up of earlier appearances.
    int M = 0;
    for (int c : col) M = std::max(M, c);
    // H counts the homogeneous dofs. They take 1..H and the Dirichlet ones H+1..M, each group in
    // order of first appearance. For col = 1 2 1 3 with dof 1 Dirichlet, H is 2 and the result is
    // 3 1 3 2.
    int H = 0;
    for (int i = 1; i <= M; ++i) H += !isdir[i];
    std::vector<int> fresh(col.size(), 0);
    std::vector<bool> isadded(static_cast<size_t>(M) + 1, false);
    int hom = 0, dir = H;
    for (int k = 0; k < total; ++k) {
        const int g = col[k];
        if (!isadded[g]) {
            isadded[g] = true;
            fresh[k] = isdir[g] ? ++dir : ++hom;
        } else {
            // An earlier position with the same old number exists, since isadded is set, and its
            // new number is copied. The old numbers must stay readable for this search, so results
            // go to fresh and col is replaced only after the loop.
            for (int j = 0; j < k; ++j)
                if (col[j] == g) {
                    fresh[k] = fresh[j];
                    break;
                }
        }
    }
    col = fresh;
    // Owner records, the owner rule called at every visit, sides in number order.
    Reference r;
    // Indexed by the Dirichlet-last numbers, before the axis order. The axis order moves only
    // 1..nmh, so the records of Dirichlet dofs still fit the final map.
    r.owner_elem.assign(static_cast<size_t>(NBNDRY_X) + 1, 0);
    r.owner_node.assign(static_cast<size_t>(NBNDRY_X) + 1, 0);
    r.owner_tag.assign(static_cast<size_t>(NBNDRY_X) + 1, 0);
    for (int E = 1; E <= NELEM; ++E)
        for (int I = 1; I <= NB; ++I) {
            const auto [P, Q, R] = pqr(I);
            const int d = col[node_pos(E, I) - 1];
            // The tag left by earlier visits goes back into the rule each time, so sides must be
            // visited in number order here. Element and node are overwritten at every visit,
            // whatever the rule decides, so the last visit stays.
            for (int k = 1; k <= (NDIM == 2 ? 4 : 6); ++k) {
                if (!on_side(k, P, Q, R)) continue;
                GET_BOUNDARY_NUMBER(letter, r.owner_tag[d], MSH_ELEMS(E).B(k));
                r.owner_elem[d] = E;
                r.owner_node[d] = ELEM_NUM_MAP(P, Q, R);
            }
        }
    // Counts.
    r.nbndry = M;
    // isdir is still indexed by the numbers before the Dirichlet-last step; that step only
    // permutes 1..M, so the count is the same.
    for (int i = 1; i <= M; ++i) r.nmd += isdir[i];
    r.nmh = M - r.nmd;
    // Axis order: nearest entry to K, first on ties; every holder renumbered.
    r.bmap = col;
    // Off-axis dofs count up from 1 and axis dofs count down from nmh. With nmh = 4 and dofs 2 and
    // 3 on the axis, 1 2 3 4 becomes 1 4 3 2.
    int off = 0, ax = r.nmh + 1;
    for (int K = 1; K <= r.nmh; ++K) {
        int best = 0;
        // Each K up to nmh has a holder, so the nearest entry is an exact match and best is its
        // first position. The radius of the geometry node there decides for the whole dof, even if
        // a merged partner lies elsewhere.
        for (int k = 1; k <= total; ++k)
            if (best == 0 || std::abs(col[k - 1] - K) < std::abs(col[best - 1] - K)) best = k;
        const int to = GLOBAL_Y(BMAP_X(best)) >= 9.999999960041972e-12 ? ++off : --ax;
        // Compares with col and writes to r.bmap, so a dof already moved to K is not moved a
        // second time.
        for (int k = 0; k < total; ++k)
            if (col[k] == K) r.bmap[k] = to;
    }
    r.offaxis = off;
    r.axis = M - off;
    return r;
}

// Checks the global results of the last construction against literal() for each variable, so
// run_maps() must have run on the same mesh first.
void compare_with_reference() {
    // The counts are copied when the list is built, while the arrays are references to the
    // globals.
    struct Var {
        const core::Array<int, 1>& bmap;
        int nbndry, nmd, nmh, offaxis, axis, nstatic, ntransient;
        const core::Array<int, 1>& statics;
        const core::Array<int, 1>& transients;
        const core::Array<int, 1>& types;
    };
    using namespace parameters;
    std::vector<Var> vars = {
        {BMAP_U, NBNDRY_U, NMD_U, NMH_U, NMH_OFFAXIS_U, NMD_AXIS_U, NUM_STATIC_DIRICHLET_U, NUM_TRANSIENT_DIRICHLET_U,
         STATIC_U_DIRICHLET_INDICES, TRANSIENT_U_DIRICHLET_INDICES, GLOBAL_U_DIRICHLET_TYPES},
        {BMAP_V, NBNDRY_V, NMD_V, NMH_V, NMH_OFFAXIS_V, NMD_AXIS_V, NUM_STATIC_DIRICHLET_V, NUM_TRANSIENT_DIRICHLET_V,
         STATIC_V_DIRICHLET_INDICES, TRANSIENT_V_DIRICHLET_INDICES, GLOBAL_V_DIRICHLET_TYPES},
        {BMAP_W, NBNDRY_W, NMD_W, NMH_W, NMH_OFFAXIS_W, NMD_AXIS_W, NUM_STATIC_DIRICHLET_W, NUM_TRANSIENT_DIRICHLET_W,
         STATIC_W_DIRICHLET_INDICES, TRANSIENT_W_DIRICHLET_INDICES, GLOBAL_W_DIRICHLET_TYPES},
        {BMAP_P, NBNDRY_P, NMD_P, NMH_P, NMH_OFFAXIS_P, NMD_AXIS_P, NUM_STATIC_DIRICHLET_P, NUM_TRANSIENT_DIRICHLET_P,
         STATIC_P_DIRICHLET_INDICES, TRANSIENT_P_DIRICHLET_INDICES, GLOBAL_P_DIRICHLET_TYPES},
    };
    // Entry J - 1 must belong to the variable VAR_STR(J) names, so the scalar comes last and can
    // be left out without shifting the others.
    if (SCALAR_ACTIVE)
        vars.push_back({BMAP_S, NBNDRY_S, NMD_S, NMH_S, NMH_OFFAXIS_S, NMD_AXIS_S, NUM_STATIC_DIRICHLET_S,
                        NUM_TRANSIENT_DIRICHLET_S, STATIC_S_DIRICHLET_INDICES, TRANSIENT_S_DIRICHLET_INDICES,
                        GLOBAL_S_DIRICHLET_TYPES});
    for (int J = 1; J <= static_cast<int>(vars.size()); ++J) {
        SCOPED_TRACE(std::string(VAR_STR(J)));
        const Var& v = vars[J - 1];
        const Reference r = literal(J);
        EXPECT_EQ(bmaps_test::column(v.bmap), r.bmap);
        EXPECT_EQ(v.nbndry, r.nbndry);
        EXPECT_EQ(v.nmd, r.nmd);
        EXPECT_EQ(v.nmh, r.nmh);
        EXPECT_EQ(v.offaxis, r.offaxis);
        EXPECT_EQ(v.axis, r.axis);
        // The index sets from the reference owner records.
        int ns = 0, nt = 0;
        core::Array<int, 1> types, statics, transients;
        // The index builder runs a second time here, on the reference records; the flag must come
        // out as the construction left it.
        const bool symmetry = parameters::SYMMETRY_BC_ACTIVE;
        // The + 1 skips the unused slot 0, so that index 1 of each view is dof 1. The views stop
        // at nbndry, although the vectors are sized for the unmerged NBNDRY_X.
        BUILD_BOUNDARY_INDEXING_VECTORS(VAR_STR(J), r.nbndry, r.nmh, v.bmap.view(), ns, nt,
                                        core::View1<const int>(r.owner_elem.data() + 1, r.nbndry),
                                        core::View1<const int>(r.owner_node.data() + 1, r.nbndry),
                                        core::View1<const int>(r.owner_tag.data() + 1, r.nbndry), types, statics,
                                        transients);
        EXPECT_EQ(parameters::SYMMETRY_BC_ACTIVE, symmetry);
        EXPECT_EQ(ns, v.nstatic);
        EXPECT_EQ(nt, v.ntransient);
        EXPECT_EQ(bmaps_test::column(statics), bmaps_test::column(v.statics));
        EXPECT_EQ(bmaps_test::column(transients), bmaps_test::column(v.transients));
        EXPECT_EQ(bmaps_test::column(types), bmaps_test::column(v.types));
    }
}

// Runs the construction and discards its printed report, which these tests do not check.
void run_maps() {
    testing::internal::CaptureStdout();
    MAKE_VAR_BMAPS();
    testing::internal::GetCapturedStdout();
}

TEST(Reference, QuadrilateralMeshes) {
    using bmaps_test::Boundary;
    struct Case {
        int nx, ny, n;
        double y0;
        std::array<int, 4> codes;  // bottom, right, top, left
    };
    const Case cases[] = {
        {3, 2, 3, 0.0, {1110, 2221, 1110, 1111}},        // channel-like, axis at the bottom
        {4, 3, 4, 0.5, {11111, 44444, 11111, 44444}},    // periodic in x, walls
        {2, 3, 5, 0.0, {12325, 44444, 51321, 44444}},    // periodic in x, mixed digits, axis
        {3, 3, 3, -1.0, {5552, 3333, 1111, 2222}},        // symmetry, outlet, below the axis
        {1, 4, 4, 0.0, {11111, 40404, 22222, 40404}},    // one element wide, u and w periodic only
        {3, 1, 2, 0.0, {0, 1111, 22222, 11111}},         // N = 2: vertices only
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + " N=" + std::to_string(c.n));
        bmaps_test::QuadMesh m = bmaps_test::box(c.nx, c.ny, c.y0);
        const char* fns[4] = {"0", "sin(t)", "y*(1-y)", "rand(0)+x"};
        // Rotating the list gives every side all four functions, with the fifth entry repeating
        // the first, so time-dependent and steady expressions meet different variables from side
        // to side.
        for (int t = 1; t <= 4; ++t)
            m.boundaries[t] = Boundary{c.codes[t - 1], fns[t - 1], fns[(t) % 4], fns[(t + 1) % 4], fns[(t + 2) % 4],
                                       fns[(t + 3) % 4]};
        bmaps_test::set_up(m, c.n, true);
        run_maps();
        compare_with_reference();
    }
}

// nx x ny x nz unit cubes; faces: z low 1, y low 2, x high 3, y high 4, x low 5, z high 6.
void set_up_hexahedra(int nx, int ny, int nz, int n, double y0, const std::array<int, 6>& codes) {
    parameters::N = n;
    parameters::SCALAR_ACTIVE = true;
    parameters::SYMMETRY_BC_ACTIVE = false;
    parameters::NPLANES = 1;
    NDIM = 3;
    NELEM = nx * ny * nz;
    NPEREL = n * n * n;
    // Boundary nodes are all nodes less the inner block: 27 - 1 = 26 for n = 3, 64 - 8 = 56 for n
    // = 4.
    NB = NPEREL - (n - 2) * (n - 2) * (n - 2);
    NI = NPEREL - NB;
    N_R = n;
    NEL_NODES = NELEM * NPEREL;
    // One-based vertex numbers, x running fastest, so cubes that touch store the same number for a
    // shared corner. With nx = ny = 2, the vertex (1, 1, 0) is 1 + 1 + 3 = 5.
    auto vid = [&](int i, int j, int k) { return 1 + i + (nx + 1) * (j + (ny + 1) * k); };
    MSH_ELEMS.deallocate();
    MSH_ELEMS.allocate(NELEM);
    std::vector<std::array<double, 3>> corners(static_cast<size_t>(NELEM) * 8);
    int e = 0;
    for (int k = 0; k < nz; ++k)
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i) {
                ++e;
                // Corners go round the low z face and then, in the same order, round the high z
                // face.
                const int di[8] = {0, 1, 1, 0, 0, 1, 1, 0}, dj[8] = {0, 0, 1, 1, 0, 0, 1, 1},
                          dk[8] = {0, 0, 0, 0, 1, 1, 1, 1};
                for (int v = 0; v < 8; ++v) {
                    MSH_ELEMS(e).N(v + 1) = vid(i + di[v], j + dj[v], k + dk[v]);
                    corners[static_cast<size_t>(e - 1) * 8 + v] = {double(i + di[v]), y0 + j + dj[v],
                                                                   double(k + dk[v])};
                }
                // Outer faces carry their own face number as tag and inner faces 0. In a mesh one
                // cube wide, the same element holds both opposite tags.
                MSH_ELEMS(e).B(1) = k == 0 ? 1 : 0;
                MSH_ELEMS(e).B(2) = j == 0 ? 2 : 0;
                MSH_ELEMS(e).B(3) = i == nx - 1 ? 3 : 0;
                MSH_ELEMS(e).B(4) = j == ny - 1 ? 4 : 0;
                MSH_ELEMS(e).B(5) = i == 0 ? 5 : 0;
                MSH_ELEMS(e).B(6) = k == nz - 1 ? 6 : 0;
            }
    parameters::NUM_BNDRYS = 6;
    BNDRY_ID.deallocate();
    // The range starts at 0 because inner faces are looked up too, under tag 0.
    BNDRY_ID.allocate(core::Dim(0, 6));
    BNDRY_ID(0) = 0;
    for (auto* a : {&USR_DEF_FN_U, &USR_DEF_FN_V, &USR_DEF_FN_W, &USR_DEF_FN_P, &USR_DEF_FN_S}) {
        a->deallocate();
        a->allocate(6);
    }
    for (int t = 1; t <= 6; ++t) {
        BNDRY_ID(t) = codes[t - 1];
        for (auto* a : {&USR_DEF_FN_U, &USR_DEF_FN_V, &USR_DEF_FN_W, &USR_DEF_FN_P, &USR_DEF_FN_S})
            (*a)(t) = t % 2 ? "1" : "cos(t)";
    }
    MAKE_ELEM_NUM_MAP(ELEM_NUM_MAP, 3, n);
    MAKE_LOCAL_SORT();
    MAKE_BMAP();
    GLOBAL_Y.deallocate();
    GLOBAL_Y.allocate(NUMBER_X);
    GLOBAL_Z.deallocate();
    GLOBAL_Z.allocate(NUMBER_X);
    GLOBAL_X.deallocate();
    GLOBAL_X.allocate(NUMBER_X);
    // Nodes are equally spaced in each unit cube, at 0, 0.5 and 1 for n = 3, so the low corner c0
    // is enough. A shared node is written once per element, with the same coordinates each time.
    for (e = 1; e <= NELEM; ++e)
        for (int i = 1; i <= NPEREL; ++i) {
            // xi1 along q (x), xi2 along p (y), xi3 along r (z).
            const double s[3] = {(LOCAL_SORT_Q(i) - 1) / double(n - 1), (LOCAL_SORT_P(i) - 1) / double(n - 1),
                                 (LOCAL_SORT_R(i) - 1) / double(n - 1)};
            const auto& c0 = corners[static_cast<size_t>(e - 1) * 8];
            GLOBAL_X(GLOBAL_NUMBER(i, e)) = c0[0] + s[0];
            GLOBAL_Y(GLOBAL_NUMBER(i, e)) = c0[1] + s[1];
            GLOBAL_Z(GLOBAL_NUMBER(i, e)) = c0[2] + s[2];
        }
}

// Covers what quadrilaterals cannot: six faces, pairing by distance in y and z, and nodes on up to
// three faces.
TEST(Reference, HexahedralMeshes) {
    struct Case {
        int nx, ny, nz, n;
        double y0;
        std::array<int, 6> codes;
    };
    const Case cases[] = {
        {2, 2, 1, 3, 0.0, {11111, 2222, 44444, 1111, 44444, 22222}},  // periodic in x, axis at y = 0
        {1, 2, 2, 3, 1.0, {11112, 5552, 11111, 3333, 11111, 2221}},   // mixed, symmetry and outlet
        {2, 1, 2, 4, 0.0, {22222, 11111, 44444, 11111, 44444, 22222}}, // periodic in x, N = 4, two layers in z
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.nx) + "x" + std::to_string(c.ny) + "x" + std::to_string(c.nz));
        set_up_hexahedra(c.nx, c.ny, c.nz, c.n, c.y0, c.codes);
        run_maps();
        compare_with_reference();
    }
}

} // namespace
