/*
 * Builds one node numbering per variable from the mesh, installs the numberings in the mesh
 * globals and runs the boundary set builder over them. Data passes from the mesh's geometry
 * numbers and boundary codes through number_variable into GLOBAL_NUMBER_U to GLOBAL_NUMBER_S,
 * while the matching counts travel separately in Counts. The sizes, element records and codes must
 * therefore be set before install_numberings, and build_all_sets must get the Counts of the
 * numberings installed at that moment. Everything works on shared global state, so a later call
 * replaces what an earlier one left.
 */
#include "normals/normals_support.hpp"

#include <algorithm>
#include <numeric>

#include "operators/nml_vect.hpp"

namespace normals_test {

Numbering number_variable(const char* letter, const std::vector<std::pair<int, int>>& same) {
    mesh::MAKE_BMAP();
    const int nx = mesh::NBNDRY_X;
    // Geometry numbers start at 1, so slot 0 stays unused here and in the arrays below.
    std::vector<int> root(static_cast<size_t>(nx) + 1);
    std::iota(root.begin(), root.end(), 0);
    // Follows the links to the group's representative and shortens the path on the way, so chained
    // pairs resolve to one node.
    auto find = [&](int a) {
        while (root[a] != a) a = root[a] = root[root[a]];
        return a;
    };
    for (auto [a, b] : same) {
        const int ra = find(a), rb = find(b);
        // The smaller number becomes the representative: pairs (3,7) and (7,9) leave 3 standing
        // for 3, 7 and 9. A repeated pair finds equal roots and changes nothing.
        if (ra != rb) root[std::max(ra, rb)] = std::min(ra, rb);
    }

    const bool hex = mesh::NDIM == 3;
    const int nsides = hex ? 6 : 4;
    const int n = parameters::N;
    std::vector<char> dirichlet(static_cast<size_t>(nx) + 1, 0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int k = 1; k <= nsides; ++k) {
            if (!mesh::THIS_ID(letter, "dirichlet", mesh::BNDRY_ID(mesh::MSH_ELEMS(e).B(k)))) continue;
            for (int j = 1; j <= n; ++j)
                for (int i = 1; i <= (hex ? n : 1); ++i) {
                    // In 2D the i loop runs once, as a side has only the n nodes counted by j.
                    const int l = hex ? nml_vect::face_node(k, i, j) : nml_vect::side_node(k, j);
                    // The flag goes on the representative, so one Dirichlet side makes all merged
                    // partners Dirichlet. This needs the merging above to be finished.
                    dirichlet[find(mesh::GLOBAL_NUMBER(l, e))] = 1;
                }
        }

    // Free numbers first, then Dirichlet ones, each in order of first appearance.
    std::vector<int> number(static_cast<size_t>(nx) + 1, 0);
    int next = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int l = 1; l <= mesh::NB; ++l) {
                const int r = find(mesh::GLOBAL_NUMBER(l, e));
                // Zero means not yet numbered, so a shared or merged node gets its number once. If
                // representatives 1, 2, 3, 4 appear in that order and only 2 is Dirichlet, pass 0
                // gives 1, 3, 4 the numbers 1, 2, 3 and pass 1 gives 2 the number 4.
                if (number[r] == 0 && dirichlet[r] == pass) number[r] = ++next;
            }
    }
    Numbering out;
    out.nbndry = next;
    out.nmh = 0;
    // Counts merged groups, not geometry numbers. As free nodes are numbered first, a number up to
    // nmh marks a free node.
    for (int r = 1; r <= nx; ++r)
        if (find(r) == r && !dirichlet[r]) ++out.nmh;
    out.global.allocate(mesh::NPEREL, mesh::NELEM);
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int l = 1; l <= mesh::NB; ++l) out.global(l, e) = number[find(mesh::GLOBAL_NUMBER(l, e))];
        // Interior nodes belong to one element and are never merged, so each element takes a block
        // of NI numbers. With nbndry = 13 and NI = 1, elements 1 and 2 get 14 and 15.
        for (int l = mesh::NB + 1; l <= mesh::NPEREL; ++l)
            out.global(l, e) = out.nbndry + (e - 1) * mesh::NI + (l - mesh::NB);
    }
    return out;
}

} // namespace normals_test

#include "timeint/neumann_sets.hpp"

namespace normals_test {

Counts install_numberings(const std::vector<std::pair<int, int>>& same, bool with_scalar) {
    Counts c;
    // This order must match the letters below and the indices U to S in build_all_sets, which read
    // the counts by position.
    core::Array<int, 2>* const dest[5] = {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V,
                                          &mesh::GLOBAL_NUMBER_W, &mesh::GLOBAL_NUMBER_P,
                                          &mesh::GLOBAL_NUMBER_S};
    const char* const letter[5] = {"u", "v", "w", "p", "s"};
    for (int v = 0; v < 5; ++v) {
        // Freed before the scalar is skipped, so without a scalar GLOBAL_NUMBER_S ends up
        // unallocated with both counts 0, whatever an earlier call installed.
        dest[v]->deallocate();
        if (v == 4 && !with_scalar) continue;
        Numbering num = number_variable(letter[v], same);
        *dest[v] = std::move(num.global);
        c.nbndry[v] = num.nbndry;
        c.nmh[v] = num.nmh;
    }
    return c;
}

void build_all_sets(const Counts& c, bool with_scalar) {
    using namespace ti_initialization;
    using namespace parameters;
    // Both builders take the same arguments, so the calls below serve either dimension.
    auto build = mesh::NDIM == 3 ? MAKE_NEUMANN_BC_VECTORS_3D : MAKE_NEUMANN_BC_VECTORS_2D;
    const int U = 0, V = 1, W = 2, P = 3, S = 4;
    auto num = [](int v) -> const core::Array<int, 2>& {
        switch (v) {
            case 0: return mesh::GLOBAL_NUMBER_U;
            case 1: return mesh::GLOBAL_NUMBER_V;
            case 2: return mesh::GLOBAL_NUMBER_W;
            case 3: return mesh::GLOBAL_NUMBER_P;
            default: return mesh::GLOBAL_NUMBER_S;
        }
    };
    // Kinds 1, 5 and 10 use the pressure numbering. This one also asks for the share lists, which
    // record the elements holding each node and their fractions per direction.
    build(1, num(P), NUM_PBC_NODES, c.nbndry[P], c.nmh[P],
          {.BC_NML_X = &PBC.NML_X, .BC_NML_Y = &PBC.NML_Y, .BC_NML_Z = &PBC.NML_Z,
           .BC_INDX_U = &PBC.INDX_U, .BC_INDX_V = &PBC.INDX_V, .BC_INDX_W = &PBC.INDX_W,
           .BC_INDX_P = &PBC.INDX_P, .BC_INDX_EL = &PBC.INDX_EL,
           .BC_SHARE_START = &PBC.SHARE_START, .BC_SHARE_EL = &PBC.SHARE_EL,
           .BC_SHARE_FRAC_X = &PBC.SHARE_FRAC_X, .BC_SHARE_FRAC_Y = &PBC.SHARE_FRAC_Y,
           .BC_SHARE_FRAC_Z = &PBC.SHARE_FRAC_Z});
    // Kinds 2 to 6 take a magnitude and boundary number instead of normal components. Entry n owns
    // the parts from PART_START(n) to PART_START(n + 1) - 1, so a corner between two tagged sides
    // can keep a weight for each.
    build(2, num(U), NUM_UNBC_NODES, c.nbndry[U], c.nmh[U],
          {.BC_NML_MAG = &UNBC.NML_MAG, .BC_NML_BNDRYNUM = &UNBC.NML_BNDRYNUM,
           .BC_INDX_U = &UNBC.INDX_U, .BC_INDX_V = &UNBC.INDX_V, .BC_INDX_W = &UNBC.INDX_W,
           .BC_INDX_P = &UNBC.INDX_P, .BC_INDX_EL = &UNBC.INDX_EL,
           .BC_PART_START = &UNBC.PART_START, .BC_PART_BNDRYNUM = &UNBC.PART_BNDRYNUM,
           .BC_PART_MAG = &UNBC.PART_MAG});
    build(3, num(V), NUM_VNBC_NODES, c.nbndry[V], c.nmh[V],
          {.BC_NML_MAG = &VNBC.NML_MAG, .BC_NML_BNDRYNUM = &VNBC.NML_BNDRYNUM,
           .BC_INDX_U = &VNBC.INDX_U, .BC_INDX_V = &VNBC.INDX_V, .BC_INDX_W = &VNBC.INDX_W,
           .BC_INDX_P = &VNBC.INDX_P, .BC_INDX_EL = &VNBC.INDX_EL,
           .BC_PART_START = &VNBC.PART_START, .BC_PART_BNDRYNUM = &VNBC.PART_BNDRYNUM,
           .BC_PART_MAG = &VNBC.PART_MAG});
    build(4, num(W), NUM_WNBC_NODES, c.nbndry[W], c.nmh[W],
          {.BC_NML_MAG = &WNBC.NML_MAG, .BC_NML_BNDRYNUM = &WNBC.NML_BNDRYNUM,
           .BC_INDX_U = &WNBC.INDX_U, .BC_INDX_V = &WNBC.INDX_V, .BC_INDX_W = &WNBC.INDX_W,
           .BC_INDX_P = &WNBC.INDX_P, .BC_INDX_EL = &WNBC.INDX_EL,
           .BC_PART_START = &WNBC.PART_START, .BC_PART_BNDRYNUM = &WNBC.PART_BNDRYNUM,
           .BC_PART_MAG = &WNBC.PART_MAG});
    build(5, num(P), NUM_PNBC_NODES, c.nbndry[P], c.nmh[P],
          {.BC_NML_MAG = &PNBC.NML_MAG, .BC_NML_BNDRYNUM = &PNBC.NML_BNDRYNUM,
           .BC_INDX_U = &PNBC.INDX_U, .BC_INDX_V = &PNBC.INDX_V, .BC_INDX_W = &PNBC.INDX_W,
           .BC_INDX_P = &PNBC.INDX_P, .BC_INDX_EL = &PNBC.INDX_EL,
           .BC_PART_START = &PNBC.PART_START, .BC_PART_BNDRYNUM = &PNBC.PART_BNDRYNUM,
           .BC_PART_MAG = &PNBC.PART_MAG});
    // Skipping the call leaves the count and lists of kind 6 as they were.
    if (with_scalar)
        build(6, num(S), NUM_SNBC_NODES, c.nbndry[S], c.nmh[S],
              {.BC_NML_MAG = &SNBC.NML_MAG, .BC_NML_BNDRYNUM = &SNBC.NML_BNDRYNUM,
               .BC_INDX_P = &SNBC.INDX_P, .BC_INDX_S = &SNBC.INDX_S, .BC_INDX_EL = &SNBC.INDX_EL,
               .BC_PART_START = &SNBC.PART_START, .BC_PART_BNDRYNUM = &SNBC.PART_BNDRYNUM,
               .BC_PART_MAG = &SNBC.PART_MAG});
    // The velocity outlet kinds 7 to 9 differ only in the numbering that selects their nodes; each
    // stores the normal components and all three velocity indices.
    build(7, num(U), NUM_UOUTLETBC_NODES, c.nbndry[U], c.nmh[U],
          {.BC_NML_X = &UOUTLETBC.NML_X, .BC_NML_Y = &UOUTLETBC.NML_Y, .BC_NML_Z = &UOUTLETBC.NML_Z,
           .BC_INDX_U = &UOUTLETBC.INDX_U, .BC_INDX_V = &UOUTLETBC.INDX_V,
           .BC_INDX_W = &UOUTLETBC.INDX_W, .BC_INDX_EL = &UOUTLETBC.INDX_EL});
    build(8, num(V), NUM_VOUTLETBC_NODES, c.nbndry[V], c.nmh[V],
          {.BC_NML_X = &VOUTLETBC.NML_X, .BC_NML_Y = &VOUTLETBC.NML_Y, .BC_NML_Z = &VOUTLETBC.NML_Z,
           .BC_INDX_U = &VOUTLETBC.INDX_U, .BC_INDX_V = &VOUTLETBC.INDX_V,
           .BC_INDX_W = &VOUTLETBC.INDX_W, .BC_INDX_EL = &VOUTLETBC.INDX_EL});
    build(9, num(W), NUM_WOUTLETBC_NODES, c.nbndry[W], c.nmh[W],
          {.BC_NML_X = &WOUTLETBC.NML_X, .BC_NML_Y = &WOUTLETBC.NML_Y, .BC_NML_Z = &WOUTLETBC.NML_Z,
           .BC_INDX_U = &WOUTLETBC.INDX_U, .BC_INDX_V = &WOUTLETBC.INDX_V,
           .BC_INDX_W = &WOUTLETBC.INDX_W, .BC_INDX_EL = &WOUTLETBC.INDX_EL});
    build(10, num(P), NUM_POUTLETBC_NODES, c.nbndry[P], c.nmh[P],
          {.BC_NML_X = &POUTLETBC.NML_X, .BC_NML_Y = &POUTLETBC.NML_Y, .BC_NML_Z = &POUTLETBC.NML_Z,
           .BC_INDX_P = &POUTLETBC.INDX_P, .BC_INDX_EL = &POUTLETBC.INDX_EL});
    // With no lists requested only the count is produced. The call runs without the scalar too,
    // and then sets the count to 0.
    build(11, num(S), NUM_SOUTLETBC_NODES, c.nbndry[S], c.nmh[S], {});
}

} // namespace normals_test
