// Neumann boundary index sets of quadrilateral and hexahedral meshes: one
// builder for both, which differ only in the element's sides (four lines of N
// nodes, or six faces of N x N nodes), their normals and their quadrature
// weights.
#include "timeint/neumann_sets.hpp"

#include <stdexcept>
#include <string>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <vector>

#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/mesh.hpp"
#include "operators/nml_vect.hpp"
#include "timeint/field_table.hpp"

namespace ti_initialization {

BC_NODE_SET PBC{BC_SET_KIND::HIGH_ORDER_P, &parameters::NUM_PBC_NODES};
BC_NODE_SET UNBC{BC_SET_KIND::GRADIENT_U, &parameters::NUM_UNBC_NODES};
BC_NODE_SET VNBC{BC_SET_KIND::GRADIENT_V, &parameters::NUM_VNBC_NODES};
BC_NODE_SET WNBC{BC_SET_KIND::GRADIENT_W, &parameters::NUM_WNBC_NODES};
BC_NODE_SET PNBC{BC_SET_KIND::GRADIENT_P, &parameters::NUM_PNBC_NODES};
BC_NODE_SET SNBC{BC_SET_KIND::GRADIENT_S, &parameters::NUM_SNBC_NODES};
BC_NODE_SET UOUTLETBC{BC_SET_KIND::OUTLET_U, &parameters::NUM_UOUTLETBC_NODES};
BC_NODE_SET VOUTLETBC{BC_SET_KIND::OUTLET_V, &parameters::NUM_VOUTLETBC_NODES};
BC_NODE_SET WOUTLETBC{BC_SET_KIND::OUTLET_W, &parameters::NUM_WOUTLETBC_NODES};
BC_NODE_SET POUTLETBC{BC_SET_KIND::OUTLET_P, &parameters::NUM_POUTLETBC_NODES};
BC_NODE_SET SOUTLETBC{BC_SET_KIND::OUTLET_S, &parameters::NUM_SOUTLETBC_NODES};

BC_NODE_SET& BC_SET(BC_SET_KIND KIND) {
    static BC_NODE_SET* const SETS[BC_SET_KINDS] = {&PBC, &UNBC, &VNBC, &WNBC, &PNBC, &SNBC,
                                                    &UOUTLETBC, &VOUTLETBC, &WOUTLETBC, &POUTLETBC, &SOUTLETBC};
    const int k = static_cast<int>(KIND);
    if (k < 1 || k > BC_SET_KINDS) throw std::out_of_range("no boundary node set of kind " + std::to_string(k));
    return *SETS[k - 1];
}

namespace {

// The row of the table of fields whose own set KIND is: the pressure's for
// the high-order set, else the row whose prescribed-gradient or outlet set
// it is; a kind no row names throws.
const field_table::FieldRow& row_of_kind(BC_SET_KIND KIND) {
    if (KIND == BC_SET_KIND::HIGH_ORDER_P) return field_table::ROW('p');
    for (const field_table::FieldRow& row : field_table::ROWS())
        if (row.GRADIENT_KIND == KIND || row.OUTLET_KIND == KIND) return row;
    throw std::out_of_range("no variable owns the boundary node set of kind " +
                            std::to_string(static_cast<int>(KIND)));
}

} // namespace

int BC_NODE_SET::VAR() const { return field_table::ROW_INDEX(row_of_kind(KIND).LETTER) + 1; }

const core::Array<int, 1>& BC_NODE_SET::INDX_OWN() const {
    // The set's index list of each row's numbering, by VAR.
    const core::Array<int, 1>* own[] = {nullptr, &INDX_U, &INDX_V, &INDX_W, &INDX_P, &INDX_S};
    static_assert(std::size(own) == field_table::ROW_COUNT + 1, "an index list per row of the table of fields");
    return *own[VAR()];
}

BC_LISTS BC_NODE_SET::lists(bool with_z) {
    core::Array<double, 1>* z = with_z ? &NML_Z : nullptr;
    switch (KIND) {
    case BC_SET_KIND::HIGH_ORDER_P:
        return {.BC_NML_X = &NML_X, .BC_NML_Y = &NML_Y, .BC_NML_Z = z, .BC_INDX_U = &INDX_U,
                .BC_INDX_V = &INDX_V, .BC_INDX_W = &INDX_W, .BC_INDX_P = &INDX_P, .BC_INDX_EL = &INDX_EL,
                .BC_SHARE_START = &SHARE_START, .BC_SHARE_EL = &SHARE_EL, .BC_SHARE_FRAC_X = &SHARE_FRAC_X,
                .BC_SHARE_FRAC_Y = &SHARE_FRAC_Y, .BC_SHARE_FRAC_Z = with_z ? &SHARE_FRAC_Z : nullptr};
    case BC_SET_KIND::GRADIENT_U:
    case BC_SET_KIND::GRADIENT_V:
    case BC_SET_KIND::GRADIENT_W:
        return {.BC_NML_X = &NML_X, .BC_NML_Y = &NML_Y, .BC_NML_Z = z, .BC_NML_MAG = &NML_MAG,
                .BC_NML_BNDRYNUM = &NML_BNDRYNUM, .BC_INDX_U = &INDX_U, .BC_INDX_V = &INDX_V, .BC_INDX_W = &INDX_W,
                .BC_INDX_P = &INDX_P, .BC_INDX_EL = &INDX_EL, .BC_SHARE_START = &SHARE_START,
                .BC_SHARE_EL = &SHARE_EL, .BC_PART_START = &PART_START, .BC_PART_BNDRYNUM = &PART_BNDRYNUM,
                .BC_PART_MAG = &PART_MAG, .BC_NML_OUTFLOW_ONLY = true};
    case BC_SET_KIND::GRADIENT_P:
        return {.BC_NML_MAG = &NML_MAG, .BC_NML_BNDRYNUM = &NML_BNDRYNUM, .BC_INDX_U = &INDX_U,
                .BC_INDX_V = &INDX_V, .BC_INDX_W = &INDX_W, .BC_INDX_P = &INDX_P, .BC_INDX_EL = &INDX_EL,
                .BC_PART_START = &PART_START, .BC_PART_BNDRYNUM = &PART_BNDRYNUM, .BC_PART_MAG = &PART_MAG};
    case BC_SET_KIND::GRADIENT_S:
        return {.BC_NML_MAG = &NML_MAG, .BC_NML_BNDRYNUM = &NML_BNDRYNUM, .BC_INDX_P = &INDX_P,
                .BC_INDX_S = &INDX_S, .BC_INDX_EL = &INDX_EL, .BC_PART_START = &PART_START,
                .BC_PART_BNDRYNUM = &PART_BNDRYNUM, .BC_PART_MAG = &PART_MAG};
    case BC_SET_KIND::OUTLET_U:
    case BC_SET_KIND::OUTLET_V:
    case BC_SET_KIND::OUTLET_W:
        return {.BC_NML_X = &NML_X, .BC_NML_Y = &NML_Y, .BC_NML_Z = z, .BC_NML_MAG = &NML_MAG, .BC_INDX_U = &INDX_U,
                .BC_INDX_V = &INDX_V, .BC_INDX_W = &INDX_W, .BC_INDX_EL = &INDX_EL, .BC_SHARE_START = &SHARE_START,
                .BC_SHARE_EL = &SHARE_EL, .BC_NML_OUTFLOW_ONLY = true};
    case BC_SET_KIND::OUTLET_P:
        return {.BC_NML_X = &NML_X, .BC_NML_Y = &NML_Y, .BC_NML_Z = z, .BC_INDX_P = &INDX_P,
                .BC_INDX_EL = &INDX_EL};
    case BC_SET_KIND::OUTLET_S:
        break;
    }
    return {};
}

namespace {

// Whether a side whose boundary code is ID belongs to the set of kind ITYPE.
// Symmetry sides carry the zero normal pressure gradient of a plane of
// symmetry and are not in the high-order set (but see the surfaces of
// revolution of axisymmetric runs in build_set).
bool side_in_set(int ITYPE, int ID) {
    if (ITYPE == 1)
        return !(mesh::THIS_ID("p", "dirichlet", ID) || mesh::THIS_ID("p", "neumann", ID) ||
                 mesh::THIS_ID("p", "periodic", ID) || mesh::THIS_ID("vel", "symmetry", ID));
    if (ITYPE < 1 || ITYPE > BC_SET_KINDS) return false;
    const BC_SET_KIND kind = static_cast<BC_SET_KIND>(ITYPE);
    const field_table::FieldRow& row = row_of_kind(kind);
    const std::string_view letter(&row.LETTER, 1);
    return mesh::THIS_ID(letter, row.GRADIENT_KIND == kind ? "neumann" : "outlet", ID);
}

// The element's sides as the builder sees them: per side, the local numbers
// of its nodes, the quadrature weight of each node and where the scaled
// normals and Jacobians of side k of element e begin.
struct SideShape {
    int nsides = 0;
    int npts = 0;  // nodes per side
    std::vector<std::vector<int>> node;  // node[k][m], m = 0..npts-1
    std::vector<double> weight;          // weight[m]
    const core::Array<double, 3>* nx2 = nullptr;
    const core::Array<double, 3>* ny2 = nullptr;
    const core::Array<double, 3>* mag2 = nullptr;
    const nml_vect::FaceArray* nx3 = nullptr;
    const nml_vect::FaceArray* ny3 = nullptr;
    const nml_vect::FaceArray* nz3 = nullptr;
    const nml_vect::FaceArray* mag3 = nullptr;

    // First entry of side k of element e in a side array (npts entries follow).
    const double* side(const core::Array<double, 3>* a2, const nml_vect::FaceArray* a3, int k,
                       int e) const {
        if (a2) return &(*a2)(1, k, e);
        return a3 ? a3->face(k, e) : nullptr;
    }
};

SideShape quadrilateral_sides() {
    const int n = parameters::N;
    SideShape s;
    s.nsides = 4;
    s.npts = n;
    s.node.assign(5, std::vector<int>(static_cast<size_t>(n)));
    for (int k = 1; k <= 4; ++k)
        for (int i = 1; i <= n; ++i) s.node[k][i - 1] = nml_vect::side_node(k, i);
    s.weight.resize(static_cast<size_t>(n));
    for (int i = 1; i <= n; ++i) s.weight[i - 1] = mesh::WI(i);
    s.nx2 = &nml_vect::NX_2D;
    s.ny2 = &nml_vect::NY_2D;
    s.mag2 = &nml_vect::N_MAG_2D;
    return s;
}

// Face node (a, b) is entry m = a + (b-1)*N of the face: a runs fastest, as
// in the face normal arrays.
SideShape hexahedral_sides() {
    const int n = parameters::N;
    SideShape s;
    s.nsides = 6;
    s.npts = n * n;
    s.node.assign(7, std::vector<int>(static_cast<size_t>(n * n)));
    for (int f = 1; f <= 6; ++f)
        for (int b = 1; b <= n; ++b)
            for (int a = 1; a <= n; ++a)
                s.node[f][static_cast<size_t>(a - 1 + (b - 1) * n)] = nml_vect::face_node(f, a, b);
    s.weight.resize(static_cast<size_t>(n * n));
    for (int b = 1; b <= n; ++b)
        for (int a = 1; a <= n; ++a)
            s.weight[static_cast<size_t>(a - 1 + (b - 1) * n)] = mesh::WI(b) * mesh::WI(a);
    s.nx2 = nullptr;
    s.nx3 = &nml_vect::NX_3D;
    s.ny3 = &nml_vect::NY_3D;
    s.nz3 = &nml_vect::NZ_3D;
    s.mag3 = &nml_vect::N_MAG_3D;
    return s;
}

// Per side k of element e, entry (e-1)*nsides + k-1: 1 when the side is in
// the set (SIDE_IN_SET(e, k)) and no other side of the set has the same
// geometry nodes at its corners (a side on the boundary of the mesh), 0
// otherwise.
template <typename SideInSet>
std::vector<char> sides_on_mesh_boundary(const SideShape& shape, const SideInSet& side_in_set) {
    using Key = std::array<int, 4>;
    const int n = parameters::N;
    const std::vector<int> corner = shape.nx3 ? std::vector<int>{0, n - 1, n * (n - 1), n * n - 1}
                                              : std::vector<int>{0, n - 1};
    const std::size_t nsides = static_cast<std::size_t>(shape.nsides);
    const std::size_t sides = static_cast<std::size_t>(std::max(mesh::NELEM, 0)) * nsides;
    std::vector<std::pair<Key, std::size_t>> keys;
    keys.reserve(sides);
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int k = 1; k <= shape.nsides; ++k) {
            if (!side_in_set(e, k)) continue;
            Key key{};
            const std::vector<int>& nodes = shape.node[static_cast<std::size_t>(k)];
            for (std::size_t c = 0; c < corner.size(); ++c)
                key[c] = mesh::GLOBAL_NUMBER(nodes[static_cast<std::size_t>(corner[c])], e);
            std::sort(key.begin(), key.begin() + static_cast<long>(corner.size()));
            keys.emplace_back(key, static_cast<std::size_t>(e - 1) * nsides + static_cast<std::size_t>(k - 1));
        }
    }
    std::sort(keys.begin(), keys.end());
    std::vector<char> outside(sides, 0);
    for (std::size_t i = 0; i < keys.size();) {
        std::size_t j = i + 1;
        while (j < keys.size() && keys[j].first == keys[i].first) ++j;
        if (j - i == 1) outside[keys[i].second] = 1;
        i = j;
    }
    return outside;
}

// Releases a list and creates it with count entries.
template <typename T>
void remake(core::Array<T, 1>& list, int count) {
    if (list.is_allocated()) list.deallocate();
    list.allocate(count);
}

void build_set(const SideShape& shape, int ITYPE, const core::Array<int, 2>& GLOBAL_NUM,
               int& NUM_BC_NODES, int NBNDRY_BC, int NMH_BC, const BC_LISTS& L) {
    NUM_BC_NODES = 0;
    int count = 0;

    // The own variable's numbering may not exist (the scalar's in a run
    // without the scalar): nothing can be in the set then.
    const bool have_numbering = GLOBAL_NUM.is_allocated() && NBNDRY_BC > 0;
    const int nbndry = have_numbering ? NBNDRY_BC : 0;

    // Work storage indexed by the own variable's boundary number.
    core::Array<double, 1> DUMMY_BC_NML_X, DUMMY_BC_NML_Y, DUMMY_BC_NML_Z, DUMMY_BC_NML_MAG;
    core::Array<int, 1> DUMMY_BC_NML_BNDRYNUM;
    if (L.BC_NML_X) DUMMY_BC_NML_X.allocate(nbndry);
    if (L.BC_NML_Y) DUMMY_BC_NML_Y.allocate(nbndry);
    if (L.BC_NML_Z && shape.nx3) DUMMY_BC_NML_Z.allocate(nbndry);
    if (L.BC_NML_MAG) DUMMY_BC_NML_MAG.allocate(nbndry);
    if (L.BC_NML_BNDRYNUM) DUMMY_BC_NML_BNDRYNUM.allocate(nbndry);
    // One flag per own number: a number is entered at most once, also when two
    // boundary nodes of one element share it (periodic partners).
    std::vector<char> listed(static_cast<size_t>(nbndry) + 1, 0);

    // Growing lists, one entry per node entered.
    core::Array<int, 1> DUMMY_INDX_OWN(nbndry);
    core::Array<int, 1> DUMMY_INDX_U, DUMMY_INDX_V, DUMMY_INDX_W, DUMMY_INDX_P, DUMMY_INDX_S,
        DUMMY_INDX_EL;
    struct IndexList {
        core::Array<int, 1>* out;
        core::Array<int, 1>* work;
        const core::Array<int, 2>* numbering;
    };
    IndexList index_lists[] = {{L.BC_INDX_U, &DUMMY_INDX_U, &mesh::GLOBAL_NUMBER_U},
                               {L.BC_INDX_V, &DUMMY_INDX_V, &mesh::GLOBAL_NUMBER_V},
                               {L.BC_INDX_W, &DUMMY_INDX_W, &mesh::GLOBAL_NUMBER_W},
                               {L.BC_INDX_P, &DUMMY_INDX_P, &mesh::GLOBAL_NUMBER_P},
                               {L.BC_INDX_S, &DUMMY_INDX_S, &mesh::GLOBAL_NUMBER_S}};
    for (auto& il : index_lists)
        if (il.out) il.work->allocate(nbndry);
    if (L.BC_INDX_EL) DUMMY_INDX_EL.allocate(nbndry);
    // Element nodes of each own number reached through a side of the set,
    // with the element's weight there in each component (its sides on the
    // boundary of the mesh only).
    const bool shares_wanted = L.BC_SHARE_START && L.BC_SHARE_EL;
    struct Share {
        int el;
        double weight[3];
    };
    std::vector<std::vector<Share>> shares(shares_wanted ? static_cast<size_t>(nbndry) + 1 : 0);
    // Weight of each own number per boundary tag of the sides through it,
    // summed in the order the sides are met (one tag: as BC_NML_MAG).
    struct Part {
        int tag;
        double mag;
    };
    const bool parts_wanted = L.BC_PART_START && L.BC_PART_BNDRYNUM && L.BC_PART_MAG;
    std::vector<std::vector<Part>> parts(parts_wanted ? static_cast<size_t>(nbndry) + 1 : 0);

    if (have_numbering) {
        // Membership of every boundary tag's code, decided once per call.
        const auto& ids = mesh::BNDRY_ID;
        const long tag_lo = ids.is_allocated() ? ids.lbound(1) : 0;
        const long tag_hi = ids.is_allocated() ? ids.ubound(1) : -1;
        std::vector<char> tag_in_set(static_cast<size_t>(tag_hi >= tag_lo ? tag_hi - tag_lo + 1 : 0));
        for (long t = tag_lo; t <= tag_hi; ++t)
            tag_in_set[static_cast<size_t>(t - tag_lo)] = side_in_set(ITYPE, ids(t));
        const bool code0_in_set = side_in_set(ITYPE, 0);
        const bool velocity_gradient = L.BC_NML_OUTFLOW_ONLY;
        auto outflow_side = [&](int t) {
            return t >= tag_lo && t <= tag_hi && mesh::THIS_ID("p", "dirichlet", ids(t));
        };
        auto in_set = [&](int t) {
            // A tag without a code entry has no condition.
            if (t < tag_lo || t > tag_hi) return code0_in_set;
            return tag_in_set[static_cast<size_t>(t - tag_lo)] != 0;
        };
        // A symmetry side of an axisymmetric run with a radial normal lies on
        // a surface of revolution, not on a plane of symmetry: the pressure
        // has a normal gradient there (the centrifugal and viscous terms),
        // and the side takes the high-order condition.
        const bool curved_symmetry = ITYPE == 1 && parameters::AXISYMMETRIC && shape.ny2 != nullptr;
        auto on_surface_of_revolution = [&](int t, int k, int e) {
            if (!curved_symmetry || t < tag_lo || t > tag_hi || !mesh::THIS_ID("vel", "symmetry", ids(t)))
                return false;
            const double* ny = shape.side(shape.ny2, nullptr, k, e);
            const double* mag = shape.side(shape.mag2, nullptr, k, e);
            bool radial = false, off_axis = false;
            for (int m = 0; m < shape.npts; ++m) {
                radial = radial || std::fabs(ny[m]) > 1e-9 * mag[m];
                const int l = shape.node[static_cast<size_t>(k)][static_cast<size_t>(m)];
                off_axis = off_axis || mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(l, e)) > mesh::AXIS_RADIUS;
            }
            return radial && off_axis;
        };

        const int nb = mesh::NB;
        const long nperel = mesh::NPEREL;
        const int npts = shape.npts;
        std::vector<int> GLBL_NUM_INDICES(static_cast<size_t>(nb) + 1);
        std::vector<char> MASK_BC_LOCAL(static_cast<size_t>(nb) + 1);
        bool IS_BC_BNDRY[7] = {};

        // Which sides of the set lie on the boundary of the mesh: a side that
        // another element shares (the same geometry nodes at its corners) is
        // inside it and gives the node shares no weight.
        auto side_of_set = [&](int e, int k) {
            const int t = mesh::MSH_ELEMS(e).B(k);
            return in_set(t) || on_surface_of_revolution(t, k, e);
        };
        std::vector<char> side_outside;
        if (shares_wanted) side_outside = sides_on_mesh_boundary(shape, side_of_set);

        for (int e = 1; e <= mesh::NELEM; ++e) {
            const auto& elem = mesh::MSH_ELEMS(e);
            bool any = false;
            for (int k = 1; k <= shape.nsides; ++k) {
                IS_BC_BNDRY[k] = side_of_set(e, k);
                any = any || IS_BC_BNDRY[k];
            }
            if (!any) continue;

            for (int l = 1; l <= nb; ++l) {
                GLBL_NUM_INDICES[static_cast<size_t>(l)] = GLOBAL_NUM(l, e);
                MASK_BC_LOCAL[static_cast<size_t>(l)] = 0;
            }

            for (int k = 1; k <= shape.nsides; ++k) {
                if (!IS_BC_BNDRY[k] || npts == 0) continue;
                const int t = elem.B(k);
                const std::vector<int>& NODE_NUMBERS = shape.node[static_cast<size_t>(k)];
                // A velocity gradient or outlet set sums the normals of its
                // outflow sides alone (those with a Dirichlet pressure).
                const bool with_normal = !velocity_gradient || outflow_side(t);
                const double* nx = L.BC_NML_X && with_normal ? shape.side(shape.nx2, shape.nx3, k, e) : nullptr;
                const double* ny = L.BC_NML_Y && with_normal ? shape.side(shape.ny2, shape.ny3, k, e) : nullptr;
                const double* nz = (L.BC_NML_Z && shape.nz3 && with_normal)
                                       ? shape.side(nullptr, shape.nz3, k, e)
                                       : nullptr;
                const double* mag =
                    L.BC_NML_MAG ? shape.side(shape.mag2, shape.mag3, k, e) : nullptr;
                const double* part_mag = parts_wanted ? shape.side(shape.mag2, shape.mag3, k, e) : nullptr;
                for (int m = 0; m < npts; ++m) {
                    const int node = NODE_NUMBERS[static_cast<size_t>(m)];
                    const int g = GLBL_NUM_INDICES[static_cast<size_t>(node)];
                    const double w = shape.weight[static_cast<size_t>(m)];
                    if (nx) DUMMY_BC_NML_X(g) += w * nx[m];
                    if (ny) DUMMY_BC_NML_Y(g) += w * ny[m];
                    if (nz) DUMMY_BC_NML_Z(g) += w * nz[m];
                    if (mag) DUMMY_BC_NML_MAG(g) += w * mag[m];
                    // Where sides of different tags meet, the node keeps the
                    // higher tag, whatever the order of elements and sides
                    // (its parts keep every tag with its own weight).
                    if (L.BC_NML_BNDRYNUM) DUMMY_BC_NML_BNDRYNUM(g) = std::max(DUMMY_BC_NML_BNDRYNUM(g), t);
                    if (part_mag) {
                        std::vector<Part>& held = parts[static_cast<size_t>(g)];
                        auto it = std::find_if(held.begin(), held.end(), [t](const Part& p) { return p.tag == t; });
                        if (it == held.end()) it = held.insert(held.end(), Part{t, 0.0});
                        it->mag += w * part_mag[m];
                    }
                    MASK_BC_LOCAL[static_cast<size_t>(node)] = g <= NMH_BC ? 1 : 0;
                    if (shares_wanted) {
                        const int el = static_cast<int>((e - 1) * nperel + node);
                        std::vector<Share>& held = shares[static_cast<size_t>(g)];
                        auto it = std::find_if(held.begin(), held.end(), [el](const Share& h) { return h.el == el; });
                        if (it == held.end()) it = held.insert(held.end(), Share{el, {0.0, 0.0, 0.0}});
                        if (side_outside[static_cast<size_t>((e - 1) * shape.nsides + (k - 1))]) {
                            const double* side_x = shape.side(shape.nx2, shape.nx3, k, e);
                            const double* side_y = shape.side(shape.ny2, shape.ny3, k, e);
                            it->weight[0] += w * std::fabs(side_x[m]);
                            it->weight[1] += w * std::fabs(side_y[m]);
                            if (shape.nz3) it->weight[2] += w * std::fabs(shape.side(nullptr, shape.nz3, k, e)[m]);
                        }
                    }
                }
            }

            // Enter the element's marked nodes in local order, each own number
            // once.
            for (int l = 1; l <= nb; ++l) {
                if (!MASK_BC_LOCAL[static_cast<size_t>(l)]) continue;
                const int g = GLBL_NUM_INDICES[static_cast<size_t>(l)];
                if (listed[static_cast<size_t>(g)]) continue;
                listed[static_cast<size_t>(g)] = 1;
                ++count;
                DUMMY_INDX_OWN(count) = g;
                for (auto& il : index_lists)
                    if (il.out) (*il.work)(count) = (*il.numbering)(l, e);
                if (L.BC_INDX_EL) DUMMY_INDX_EL(count) = static_cast<int>((e - 1) * nperel + l);
            }
        }
    }

    // Final lists, exactly count entries each.
    for (auto& il : index_lists) {
        if (!il.out) continue;
        remake(*il.out, count);
        for (int n = 1; n <= count; ++n) (*il.out)(n) = (*il.work)(n);
    }
    if (L.BC_INDX_EL) {
        remake(*L.BC_INDX_EL, count);
        for (int n = 1; n <= count; ++n) (*L.BC_INDX_EL)(n) = DUMMY_INDX_EL(n);
    }
    if (shares_wanted) {
        long total = 0;
        for (int n = 1; n <= count; ++n) total += static_cast<long>(shares[static_cast<size_t>(DUMMY_INDX_OWN(n))].size());
        remake(*L.BC_SHARE_START, count + 1);
        remake(*L.BC_SHARE_EL, static_cast<int>(total));
        core::Array<double, 1>* frac[3] = {L.BC_SHARE_FRAC_X, L.BC_SHARE_FRAC_Y, shape.nx3 ? L.BC_SHARE_FRAC_Z : nullptr};
        for (core::Array<double, 1>* f : frac)
            if (f) remake(*f, static_cast<int>(total));
        int next = 1;
        for (int n = 1; n <= count; ++n) {
            (*L.BC_SHARE_START)(n) = next;
            const std::vector<Share>& held = shares[static_cast<size_t>(DUMMY_INDX_OWN(n))];
            for (int d = 0; d < 3; ++d) {
                if (!frac[d]) continue;
                double sum = 0.0;
                for (const Share& h : held) sum += h.weight[d];
                for (std::size_t c = 0; c < held.size(); ++c)
                    (*frac[d])(next + static_cast<int>(c)) =
                        sum > 0.0 ? held[c].weight[d] / sum : 1.0 / static_cast<double>(held.size());
            }
            for (const Share& h : held) (*L.BC_SHARE_EL)(next++) = h.el;
        }
        (*L.BC_SHARE_START)(count + 1) = next;
    }
    if (parts_wanted) {
        long total = 0;
        for (int n = 1; n <= count; ++n) {
            std::vector<Part>& held = parts[static_cast<size_t>(DUMMY_INDX_OWN(n))];
            std::sort(held.begin(), held.end(), [](const Part& a, const Part& b) { return a.tag < b.tag; });
            total += static_cast<long>(held.size());
        }
        remake(*L.BC_PART_START, count + 1);
        remake(*L.BC_PART_BNDRYNUM, static_cast<int>(total));
        remake(*L.BC_PART_MAG, static_cast<int>(total));
        int next = 1;
        for (int n = 1; n <= count; ++n) {
            (*L.BC_PART_START)(n) = next;
            for (const Part& p : parts[static_cast<size_t>(DUMMY_INDX_OWN(n))]) {
                (*L.BC_PART_BNDRYNUM)(next) = p.tag;
                (*L.BC_PART_MAG)(next++) = p.mag;
            }
        }
        (*L.BC_PART_START)(count + 1) = next;
    }
    auto gather = [&](auto* out, const auto& acc) {
        if (!out) return;
        remake(*out, count);
        for (int n = 1; n <= count; ++n) (*out)(n) = acc(DUMMY_INDX_OWN(n));
    };
    gather(L.BC_NML_X, DUMMY_BC_NML_X);
    gather(L.BC_NML_Y, DUMMY_BC_NML_Y);
    if (shape.nx3) gather(L.BC_NML_Z, DUMMY_BC_NML_Z);
    gather(L.BC_NML_MAG, DUMMY_BC_NML_MAG);
    gather(L.BC_NML_BNDRYNUM, DUMMY_BC_NML_BNDRYNUM);

    NUM_BC_NODES = count;
}

} // namespace

void MAKE_NEUMANN_BC_VECTORS_2D(int ITYPE, const core::Array<int, 2>& GLOBAL_NUM,
                                int& NUM_BC_NODES, int NBNDRY_BC, int NMH_BC,
                                const BC_LISTS& LISTS) {
    build_set(quadrilateral_sides(), ITYPE, GLOBAL_NUM, NUM_BC_NODES, NBNDRY_BC, NMH_BC, LISTS);
}

void MAKE_NEUMANN_BC_VECTORS_3D(int ITYPE, const core::Array<int, 2>& GLOBAL_NUM,
                                int& NUM_BC_NODES, int NBNDRY_BC, int NMH_BC,
                                const BC_LISTS& LISTS) {
    build_set(hexahedral_sides(), ITYPE, GLOBAL_NUM, NUM_BC_NODES, NBNDRY_BC, NMH_BC, LISTS);
}

void BUILD_BC_NODE_SETS() {
    const bool three_d = mesh::NDIM == 3;
    for (int kind = 1; kind <= BC_SET_KINDS; ++kind) {
        if (kind == static_cast<int>(BC_SET_KIND::GRADIENT_S) && !parameters::SCALAR_ACTIVE) continue;
        BC_NODE_SET& set = BC_SET(static_cast<BC_SET_KIND>(kind));
        // The set is built in its own variable's numbering.
        const field_table::FieldRow& row = row_of_kind(set.KIND);
        const struct {
            const core::Array<int, 2>& GLOBAL_NUM;
            int NBNDRY, NMH;
        } n{*row.GLOBAL_NUMBER, *row.NBNDRY, *row.NMH};
        const BC_LISTS lists = set.lists(three_d);
        if (three_d) MAKE_NEUMANN_BC_VECTORS_3D(kind, n.GLOBAL_NUM, *set.NUM_BC_NODES, n.NBNDRY, n.NMH, lists);
        else MAKE_NEUMANN_BC_VECTORS_2D(kind, n.GLOBAL_NUM, *set.NUM_BC_NODES, n.NBNDRY, n.NMH, lists);
        ++set.BUILD;
    }
}

} // namespace ti_initialization
