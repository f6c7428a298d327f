// Symmetry sides and faces in the viscous solves: classification of their
// nodes, held rows of the boundary systems, and the normal-component
// constraints of sides and faces that lie in no coordinate plane.
#include "operators/symmetry_rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <span>
#include <vector>
#include <omp.h>

#include "core/constants.hpp"
#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_setup.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/sparse_direct.hpp"

namespace symmetry_rows {

core::Array<int, 1> HELD_U, HELD_V, HELD_W, HELD_POS_U, HELD_POS_V, HELD_POS_W;
int NUM_OBLIQUE = 0;
int OBLIQUE_LIMIT = 2000;
bool CORRECT_AFTER_SOLVES = false;
long RESPONSE_LIMIT = 4L << 20;
core::Array<int, 1> OBLIQUE_U, OBLIQUE_V, OBLIQUE_W;
core::Array<double, 1> OBLIQUE_NX, OBLIQUE_NY, OBLIQUE_NZ;

// The constraint matrices of every mode of a swirl run (after the
// factorisations).
void MAKE_SWIRL_COUPLING();

namespace {

using Vec3 = std::array<double, 3>;

// Constraint data of the base flow: the LU factors of the constraint matrix
// and their pivots.
core::Array<double, 2> CONSTRAINT_LU;
core::Array<int, 1> CONSTRAINT_PIVOTS;
// The boundary responses S^-1 e_(dofs(t)) of the u, v and w systems over
// their free dofs, one column per constraint, kept when they fit the limit.
core::Array<double, 2> RESPONSES[3];
// The same for the Helmholtz operators of time orders 1 and 2 (index 0
// unused), made with those operators when they are built.
struct LowerOrderCoupling {
    core::Array<double, 2> LU;
    core::Array<int, 1> PIVOTS;
    core::Array<double, 2> RESPONSES[3];
};
LowerOrderCoupling LOWER_COUPLING[3];

// Axisymmetric runs with w: the nodes whose v is held (its v and w dofs)
// with their zero-shear boundary weight; swirl runs: per mode the
// constraints of its u, v + i w and v - i w solves.
struct SwirlNode {
    int dv, dw;
    double slip;
};
std::vector<SwirlNode> SWIRL_NODES;

struct ModeCoupling {
    int m = 0;
    std::vector<int> dofs[3];       // per constraint; 0 where the component takes no part
    std::vector<double> coef[3];
    bool part[3] = {false, false, false};
    core::Array<double, 2> lu;
    core::Array<int, 1> pivots;
    core::Array<double, 2> kept[3];  // responses over the free dofs, when they fit
};
std::vector<ModeCoupling> SWIRL_COUPLING;  // by mode K - FIELDS_STARTINDEX

// Relative tolerance for "all nodes of a side at one coordinate".
constexpr double ALIGNED_TOL = 1e-9;
// Normals whose cross product is below this are one direction.
constexpr double PARALLEL_TOL = 1e-6;

// Tensor position (p, q) of node k of side j (side-node order).
void side_position(int j, int k, int n, int& p, int& q) {
    switch (j) {
        case 1: p = 1; q = k; break;
        case 2: p = k; q = n; break;
        case 3: p = n; q = k; break;
        default: p = k; q = 1; break;
    }
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double norm(const Vec3& a) { return std::sqrt(dot(a, a)); }

// The conditions gathered at one velocity node from the sides or faces
// through it.
struct NodeConditions {
    int dof[3] = {0, 0, 0};     // u, v, w dofs (w 0 without a w numbering)
    bool axis[3] = {false, false, false};  // component held by a side in a coordinate plane
    std::vector<Vec3> normals;  // sums of unit normals, one per direction (signs aligned)
    double slip = 0.0;          // swirl runs: boundary weight times outward n_r on sides along the axis
};

// Adds the unit normal n to the node's directions: to the sum of a parallel
// one, else as a new direction.
void add_normal(NodeConditions& node, Vec3 n) {
    for (Vec3& s : node.normals) {
        const double l = norm(s);
        const Vec3 a = {s[0] / l, s[1] / l, s[2] / l};
        if (norm(cross(a, n)) > PARALLEL_TOL) continue;
        if (dot(a, n) < 0.0) n = {-n[0], -n[1], -n[2]};
        for (int c = 0; c < 3; ++c) s[c] += n[c];
        return;
    }
    node.normals.push_back(n);
}

// Axisymmetric runs with the azimuthal component: symmetry sides along the
// axis are slip walls on which w has zero shear.
bool slip_walls() { return parameters::AXISYMMETRIC && mesh::NDIM == 2 && element::ISNEEDWVEL; }

// The velocity components of the run's classification: 2 in 2D, 3 in 3D.
int velocity_components() { return mesh::NDIM == 3 ? 3 : 2; }

NodeConditions& node_at(std::map<int, NodeConditions>& nodes, int local, int e) {
    const int du = mesh::GLOBAL_NUMBER_U(local, e);
    auto [it, fresh] = nodes.try_emplace(du);
    if (fresh) {
        it->second.dof[0] = du;
        it->second.dof[1] = mesh::GLOBAL_NUMBER_V(local, e);
        it->second.dof[2] = velocity_components() == 3 || slip_walls() ? mesh::GLOBAL_NUMBER_W(local, e) : 0;
    }
    return it->second;
}

// A side or face given by its nodes' local numbers and coordinates: in a
// coordinate plane (within the tolerance of its size) it holds that
// component at every node, else each node gets its normal.
void classify_nodes(std::map<int, NodeConditions>& nodes, int e, const std::vector<int>& local,
                    const std::vector<Vec3>& xyz, const std::vector<Vec3>& normal) {
    const int dim = velocity_components();
    Vec3 lo = xyz[0], hi = xyz[0];
    for (const Vec3& x : xyz)
        for (int c = 0; c < 3; ++c) lo[c] = std::min(lo[c], x[c]), hi[c] = std::max(hi[c], x[c]);
    const double size = norm({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    for (int c = 0; c < dim; ++c) {
        if (hi[c] - lo[c] > ALIGNED_TOL * size) continue;
        for (int l : local) node_at(nodes, l, e).axis[c] = true;
        return;
    }
    for (size_t k = 0; k < local.size(); ++k) {
        const double l = norm(normal[k]);
        if (!(l > 0.0)) continue;
        add_normal(node_at(nodes, local[k], e), {normal[k][0] / l, normal[k][1] / l, normal[k][2] / l});
    }
}

// A side along the axis (one radius, off the axis) of an axisymmetric run
// with w: each node
// gets the boundary weight of the side (quadrature weight times the side's
// length element) times the outward radial normal, +1 when the element lies
// below the side.
void add_slip_weights(std::map<int, NodeConditions>& nodes, int e, int j, const std::vector<int>& local,
                      const std::vector<Vec3>& xyz) {
    const int n = parameters::N;
    const double r = xyz[0][1];
    double lo = r, hi = r, len = 0.0;
    for (const Vec3& x : xyz) lo = std::min(lo, x[1]), hi = std::max(hi, x[1]);
    len = std::fabs(xyz[static_cast<size_t>(n - 1)][0] - xyz[0][0]);
    if (hi - lo > ALIGNED_TOL * len || !(r > mesh::AXIS_RADIUS)) return;
    // A node of the opposite side tells on which side of the radius the element lies.
    int p = 0, q = 0;
    side_position(j == 1 ? 3 : j == 2 ? 4 : j == 3 ? 1 : 2, 1, n, p, q);
    const double inside = mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(mesh::ELEM_NUM_MAP(p, q, 1), e));
    const double outward = inside < r ? 1.0 : -1.0;
    for (int k = 1; k <= n; ++k) {
        double tx = 0.0;
        for (int m = 1; m <= n; ++m) tx += mesh::DIJ(k, m) * xyz[static_cast<size_t>(m - 1)][0];
        node_at(nodes, local[static_cast<size_t>(k - 1)], e).slip += mesh::WI(k) * std::fabs(tx) * outward;
    }
}

// Sides of the quadrilateral elements: normals from the tangent along the
// side.
void classify_sides(std::map<int, NodeConditions>& nodes, const std::vector<char>& symm) {
    const int n = parameters::N;
    std::vector<int> local(static_cast<size_t>(n));
    std::vector<Vec3> xyz(local.size()), normal(local.size());
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= 4; ++j) {
            const int tag = mesh::MSH_ELEMS(e).B(j);
            if (tag < 0 || tag >= static_cast<int>(symm.size()) || !symm[static_cast<size_t>(tag)]) continue;
            for (int k = 1; k <= n; ++k) {
                int p = 0, q = 0;
                side_position(j, k, n, p, q);
                local[static_cast<size_t>(k - 1)] = mesh::ELEM_NUM_MAP(p, q, 1);
                const int g = mesh::GLOBAL_NUMBER(local[static_cast<size_t>(k - 1)], e);
                xyz[static_cast<size_t>(k - 1)] = {mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), 0.0};
            }
            for (int k = 1; k <= n; ++k) {
                double tx = 0.0, ty = 0.0;
                for (int m = 1; m <= n; ++m) {
                    tx += mesh::DIJ(k, m) * xyz[static_cast<size_t>(m - 1)][0];
                    ty += mesh::DIJ(k, m) * xyz[static_cast<size_t>(m - 1)][1];
                }
                normal[static_cast<size_t>(k - 1)] = {ty, -tx, 0.0};
            }
            classify_nodes(nodes, e, local, xyz, normal);
            if (slip_walls()) add_slip_weights(nodes, e, j, local, xyz);
        }
}

// Faces of the hexahedral elements: normals from the two tangents along the
// face's free tensor directions.
void classify_faces(std::map<int, NodeConditions>& nodes, const std::vector<char>& symm) {
    const int n = parameters::N;
    const size_t m = static_cast<size_t>(n) * static_cast<size_t>(n);
    std::vector<int> local(m);
    std::vector<Vec3> xyz(m), normal(m);
    auto at = [n](int a, int b) { return static_cast<size_t>(a - 1) + static_cast<size_t>(b - 1) * n; };
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int f = 1; f <= 6; ++f) {
            const int tag = mesh::MSH_ELEMS(e).B(f);
            if (tag < 0 || tag >= static_cast<int>(symm.size()) || !symm[static_cast<size_t>(tag)]) continue;
            for (int b = 1; b <= n; ++b)
                for (int a = 1; a <= n; ++a) {
                    int p = 0, q = 0, r = 0;
                    mesh::face_position(f, a, b, n, p, q, r);
                    local[at(a, b)] = mesh::ELEM_NUM_MAP(p, q, r);
                    const int g = mesh::GLOBAL_NUMBER(local[at(a, b)], e);
                    xyz[at(a, b)] = {mesh::GLOBAL_X(g), mesh::GLOBAL_Y(g), mesh::GLOBAL_Z(g)};
                }
            for (int b = 1; b <= n; ++b)
                for (int a = 1; a <= n; ++a) {
                    Vec3 ta = {0.0, 0.0, 0.0}, tb = {0.0, 0.0, 0.0};
                    for (int k = 1; k <= n; ++k)
                        for (int c = 0; c < 3; ++c) {
                            ta[c] += mesh::DIJ(a, k) * xyz[at(k, b)][c];
                            tb[c] += mesh::DIJ(b, k) * xyz[at(a, k)][c];
                        }
                    normal[at(a, b)] = cross(ta, tb);
                }
            classify_nodes(nodes, e, local, xyz, normal);
        }
}

void store(core::Array<int, 1>& a, const std::vector<int>& v) {
    a.deallocate();
    a.allocate(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a(static_cast<long>(i) + 1) = v[i];
}

void store(core::Array<double, 1>& a, const std::vector<double>& v) {
    a.deallocate();
    a.allocate(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a(static_cast<long>(i) + 1) = v[i];
}

// Every element boundary position whose dof (through BMAP) is marked.
std::vector<int> positions_of(const core::Array<int, 1>& bmap, const std::vector<char>& mark) {
    std::vector<int> pos;
    if (!bmap.is_allocated()) return pos;
    const long npos = static_cast<long>(mesh::NELEM) * mesh::NB;
    for (long p = 1; p <= npos; ++p)
        if (mark[static_cast<size_t>(bmap(p))]) pos.push_back(static_cast<int>(p));
    return pos;
}

std::vector<int> marked(const std::vector<char>& mark) {
    std::vector<int> d;
    for (size_t i = 1; i < mark.size(); ++i)
        if (mark[i]) d.push_back(static_cast<int>(i));
    return d;
}

// One solve with a prepared handle (phase 33, one right-hand side).
void solve(mat_ops::SOLVER_HANDLE& h, const mat_ops::CSR_MATRIX& a, double* b, double* x) {
    if (h.N <= 0) return;
    int perm = 0, error = 0;
    const int phase = sparse_direct::PHASE_SOLVE, nrhs = 1;
    sparse_direct::solver_entry(h.PT.data(), h.MAXFCT, h.MNUM, h.MTYPE, phase, h.N, a.VAL.data(),
                                a.ROWINDEX.data(), a.COL.data(), &perm, nrhs, h.IPARM.data(),
                                h.MSGLVL, b, x, error);
}

// One velocity component of the base flow as the constraints see it.
struct ComponentSystem {
    const core::Array<int, 1>& dofs;
    const core::Array<double, 1>& normal;
    int nmh;
    mat_ops::SOLVER_HANDLE& handle;
    const mat_ops::CSR_MATRIX& matrix;
    core::Array<double, 2>& kept;
    const core::Array<int, 1>& bmap;
    int nbndry;
    const core::Array<double, 4>& invhi_lct;
};

// Whether component c takes part in the constraints: some normal has a
// part along it.
bool takes_part(int c) {
    const core::Array<double, 1>& n = c == 0 ? OBLIQUE_NX : c == 1 ? OBLIQUE_NY : OBLIQUE_NZ;
    if (!n.is_allocated()) return false;
    for (long s = 1; s <= n.size(); ++s)
        if (n(s) != 0.0) return true;
    return false;
}

// The system of component c at time order ORDER: below the full order the
// operators of that order and its kept responses.
bool lower_order(int ORDER) { return ORDER >= 1 && ORDER <= 2 && ORDER < parameters::ORDER_VELOCITY; }

ComponentSystem component_system(int c, int ORDER = 0) {
    using namespace element;
    if (lower_order(ORDER)) {
        const HelmholtzMembers m = HELMHOLTZ_AT_ORDER(c + 1, ORDER);
        const core::Array<int, 1>& dofs = c == 0 ? OBLIQUE_U : c == 1 ? OBLIQUE_V : OBLIQUE_W;
        const core::Array<double, 1>& normal = c == 0 ? OBLIQUE_NX : c == 1 ? OBLIQUE_NY : OBLIQUE_NZ;
        const core::Array<int, 1>& nmh = c == 0 ? NMH_FIELDS_U : c == 1 ? NMH_FIELDS_V : NMH_FIELDS_W;
        const core::Array<int, 1>& bmap = c == 0 ? mesh::BMAP_U : c == 1 ? mesh::BMAP_V : mesh::BMAP_W;
        const int nbndry = c == 0 ? mesh::NBNDRY_U : c == 1 ? mesh::NBNDRY_V : mesh::NBNDRY_W;
        return {dofs, normal, nmh(0), (*m.HANDLE)(0), (*m.HHH)(0), LOWER_COUPLING[ORDER].RESPONSES[c], bmap, nbndry,
                *m.INVHI_LCT};
    }
    switch (c) {
        case 0:
            return {OBLIQUE_U, OBLIQUE_NX, NMH_FIELDS_U(0), HANDLE_HHH_FIELDS_U(0), HHH_FIELDS_U(0), RESPONSES[0],
                    mesh::BMAP_U, mesh::NBNDRY_U, INVHI_LCT_FIELDS_U};
        case 1:
            return {OBLIQUE_V, OBLIQUE_NY, NMH_FIELDS_V(0), HANDLE_HHH_FIELDS_V(0), HHH_FIELDS_V(0), RESPONSES[1],
                    mesh::BMAP_V, mesh::NBNDRY_V, velocity_blocks(2).INVHI_LCT};
        default:
            return {OBLIQUE_W, OBLIQUE_NZ, NMH_FIELDS_W(0), HANDLE_HHH_FIELDS_W(0), HHH_FIELDS_W(0), RESPONSES[2],
                    mesh::BMAP_W, mesh::NBNDRY_W, velocity_blocks(3).INVHI_LCT};
    }
}

// Adds to C(s, t) the products n_s (S^-1 e_(dofs(t)))(dofs(s)) n_t of one
// component's system (field 0, nmh free dofs): one solve per constraint
// with a part along the component.  The columns are kept when the limit
// allows.
void add_responses(core::Array<double, 2>& C, const ComponentSystem& sys) {
    const int m = NUM_OBLIQUE;
    const int nmh = sys.nmh;
    sys.kept.deallocate();
    if (static_cast<long>(m) * nmh <= RESPONSE_LIMIT && nmh > 0) {
        sys.kept.allocate(nmh, m);
        sys.kept.fill(0.0);
    }
    std::vector<double> b(static_cast<size_t>(std::max(nmh, 1)), 0.0), x(b.size(), 0.0);
    for (int t = 1; t <= m; ++t) {
        if (sys.normal(t) == 0.0) continue;
        b[static_cast<size_t>(sys.dofs(t) - 1)] = 1.0;
        solve(sys.handle, sys.matrix, b.data(), x.data());
        b[static_cast<size_t>(sys.dofs(t) - 1)] = 0.0;
        for (int s = 1; s <= m; ++s)
            if (sys.normal(s) != 0.0)
                C(s, t) += sys.normal(s) * x[static_cast<size_t>(sys.dofs(s) - 1)] * sys.normal(t);
        if (sys.kept.is_allocated())
            for (int d = 1; d <= nmh; ++d) sys.kept(d, t) = x[static_cast<size_t>(d - 1)];
    }
}

// The velocity operators keep every element's recovery block where the
// run has symmetry rows (element::keep_read_blocks): the corrections below
// read them at the element's own place.  Every build stops where they are
// not all there.
void check_recovery_blocks(std::span<const double> invhi_lct) {
    if (static_cast<long>(invhi_lct.size()) < static_cast<long>(mesh::NB) * mesh::NI * mesh::NELEM) {
        std::fflush(stdout);
        std::fprintf(stderr, "symmetry rows: recovery blocks of some elements are not kept\n");
        std::exit(1);
    }
}

// Work storage of one thread for the per-step constraint correction.
struct Scratch {
    std::vector<double> lambda, rhs, wb, we;
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

// X := X - (response of the system to the multipliers, whose normal
// component along this velocity component is `normal` times lambda): the
// boundary part, -S^-1 (sum_t normal_t lambda_t e_(dofs(t))), by one solve
// over the free dofs, the interiors recovered element by element from it
// (X_I -= -INVHI_LCT_e w_B,e).
void correct_component(core::View1<double> X, const ComponentSystem& sys, Scratch& s) {
    const int m = NUM_OBLIQUE;
    const int nmh = sys.nmh, nbndry = sys.nbndry;
    const int nb = mesh::NB, ni = mesh::NI, nelem = mesh::NELEM;
    const std::span<const double> invhi_lct = element::field_slice(sys.invhi_lct, 0);
    s.rhs.assign(static_cast<size_t>(std::max(std::max(nmh, m), 1)), 0.0);
    s.wb.assign(static_cast<size_t>(nbndry) + 1, 0.0);
    double* wb = s.wb.data();  // 1-based over the boundary dofs
    if (sys.kept.is_allocated()) {
        // Kept responses: w_B = -R (normal lambda), one dense product.
        for (int t = 1; t <= m; ++t)
            s.rhs[static_cast<size_t>(t - 1)] = sys.normal(t) * s.lambda[static_cast<size_t>(t - 1)];
        const double minus_one = -1.0, zero = 0.0;
        const int inc = 1;
        dgemv_("N", &nmh, &m, &minus_one, sys.kept.data(), &nmh, s.rhs.data(), &inc, &zero, wb + 1, &inc, 1);
    } else {
        for (int t = 1; t <= m; ++t)
            if (sys.normal(t) != 0.0)
                s.rhs[static_cast<size_t>(sys.dofs(t) - 1)] -= sys.normal(t) * s.lambda[static_cast<size_t>(t - 1)];
        solve(sys.handle, sys.matrix, s.rhs.data(), wb + 1);
    }
    for (int d = 1; d <= nmh; ++d) X(d) += wb[d];
    if (ni < 1) return;
    check_recovery_blocks(invhi_lct);
    s.we.resize(static_cast<size_t>(nb));
    const long nb_ni = static_cast<long>(nb) * ni;
    for (int e = 1; e <= nelem; ++e) {
        const long bbase = static_cast<long>(e - 1) * nb;
        bool any = false;
        for (int j = 1; j <= nb; ++j) {
            const double w = wb[sys.bmap(bbase + j)];
            s.we[static_cast<size_t>(j - 1)] = w;
            any = any || w != 0.0;
        }
        if (!any) continue;
        const double minus_one = -1.0, one = 1.0;
        const int inc = 1;
        double* xi = &X(nbndry + static_cast<long>(e - 1) * ni + 1);
        dgemv_("N", &ni, &nb, &minus_one, invhi_lct.data() + (e - 1) * nb_ni, &ni, s.we.data(),
               &inc, &one, xi, &inc, 1);
    }
}

// The held components and constraints of one node: the directions of its
// normals without the held components, made orthonormal; a node whose held
// components and normals span every direction holds all components.
void resolve_node(const NodeConditions& node, int dim, const int (&nmh)[3], std::vector<char> (&hold)[3],
                  std::vector<std::array<double, 3>>& normals, std::vector<std::array<int, 3>>& dofs) {
    for (int c = 0; c < dim; ++c)
        if (node.axis[c]) hold[c][static_cast<size_t>(node.dof[c])] = 1;
    if (node.normals.empty()) return;
    for (int c = 0; c < dim; ++c)
        if (node.dof[c] > nmh[c]) return;  // a Dirichlet value stands
    std::vector<Vec3> basis;
    int held = 0;
    for (int c = 0; c < dim; ++c) held += node.axis[c] ? 1 : 0;
    for (Vec3 n : node.normals) {
        for (int c = 0; c < 3; ++c)
            if (c >= dim || node.axis[c]) n[c] = 0.0;
        double l = norm(n);
        if (!(l > 0.0)) continue;
        for (int c = 0; c < 3; ++c) n[c] /= l;
        for (const Vec3& b : basis) {
            const double d = dot(n, b);
            for (int c = 0; c < 3; ++c) n[c] -= d * b[c];
        }
        l = norm(n);
        if (l <= PARALLEL_TOL) continue;
        for (int c = 0; c < 3; ++c) n[c] /= l;
        basis.push_back(n);
    }
    if (held + static_cast<int>(basis.size()) >= dim) {
        for (int c = 0; c < dim; ++c) hold[c][static_cast<size_t>(node.dof[c])] = 1;
        return;
    }
    for (const Vec3& b : basis) {
        normals.push_back(b);
        dofs.push_back({node.dof[0], node.dof[1], node.dof[2]});
    }
}

} // namespace

void MAKE_SYMMETRY_ROWS() {
    const int ntags = parameters::NUM_BNDRYS;
    std::vector<char> symm(static_cast<size_t>(std::max(ntags, 0)) + 1, 0);
    for (int t = 0; t <= ntags; ++t)
        symm[static_cast<size_t>(t)] = mesh::THIS_ID("vel", "symmetry", mesh::BNDRY_ID(t)) ? 1 : 0;

    const int dim = velocity_components();
    std::map<int, NodeConditions> nodes;  // by u dof
    if (parameters::N >= 2) {
        if (mesh::NDIM == 2) classify_sides(nodes, symm);
        else if (mesh::NDIM == 3) classify_faces(nodes, symm);
    }

    const int nbndry[3] = {mesh::NBNDRY_U, mesh::NBNDRY_V, dim == 3 ? mesh::NBNDRY_W : 0};
    const int nmh[3] = {mesh::NMH_U, mesh::NMH_V, dim == 3 ? mesh::NMH_W : 0};
    std::vector<char> hold[3];
    for (int c = 0; c < 3; ++c) hold[c].assign(static_cast<size_t>(std::max(nbndry[c], 0)) + 1, 0);
    std::vector<Vec3> normals;
    std::vector<std::array<int, 3>> dofs;
    for (const auto& [du, node] : nodes) resolve_node(node, dim, nmh, hold, normals, dofs);
    // Dirichlet dofs keep their prescribed values.
    for (int c = 0; c < 3; ++c)
        for (int d = nmh[c] + 1; d <= nbndry[c]; ++d) hold[c][static_cast<size_t>(d)] = 0;
    // Axisymmetric runs with w: the nodes of held v with their zero-shear
    // weight of w; in swirl runs a held v is a constraint of the two swirl
    // solves instead of a row.
    SWIRL_NODES.clear();
    if (slip_walls())
        for (const auto& [du, node] : nodes) {
            const int dv = node.dof[1], dw = node.dof[2];
            if (dv < 1 || dv > nbndry[1] || !hold[1][static_cast<size_t>(dv)]) continue;
            if (SWIRL_SOLVES()) hold[1][static_cast<size_t>(dv)] = 0;
            if (dw >= 1 && dw <= mesh::NMH_W) SWIRL_NODES.push_back({dv, dw, node.slip});
        }

    store(HELD_U, marked(hold[0]));
    store(HELD_V, marked(hold[1]));
    store(HELD_W, marked(hold[2]));
    store(HELD_POS_U, positions_of(mesh::BMAP_U, hold[0]));
    store(HELD_POS_V, positions_of(mesh::BMAP_V, hold[1]));
    store(HELD_POS_W, dim == 3 ? positions_of(mesh::BMAP_W, hold[2]) : std::vector<int>{});

    NUM_OBLIQUE = static_cast<int>(normals.size());
    std::vector<int> d[3];
    std::vector<double> nrm[3];
    for (size_t s = 0; s < normals.size(); ++s)
        for (int c = 0; c < 3; ++c) {
            d[c].push_back(dofs[s][static_cast<size_t>(c)]);
            nrm[c].push_back(normals[s][static_cast<size_t>(c)]);
        }
    store(OBLIQUE_U, d[0]);
    store(OBLIQUE_V, d[1]);
    store(OBLIQUE_W, d[2]);
    store(OBLIQUE_NX, nrm[0]);
    store(OBLIQUE_NY, nrm[1]);
    store(OBLIQUE_NZ, nrm[2]);
    CONSTRAINT_LU.deallocate();
    CONSTRAINT_PIVOTS.deallocate();
    for (auto& r : RESPONSES) r.deallocate();
    for (auto& c : LOWER_COUPLING) {
        c.LU.deallocate();
        c.PIVOTS.deallocate();
        for (auto& r : c.RESPONSES) r.deallocate();
    }
    SWIRL_COUPLING.clear();
    CORRECT_AFTER_SOLVES = false;
}

bool SWIRL_SOLVES() { return parameters::AXISYMMETRIC && parameters::FOURIER_ACTIVE; }

void HOLD_SYMMETRY_ROWS(mat_ops::CSR_MATRIX& AHH, int VAR, int NMH, int FIELD) {
    if (VAR < 1 || VAR > 3) return;
    if ((VAR == 2 && SWIRL_SOLVES()) || (VAR == 3 && slip_walls() && (SWIRL_SOLVES() || FIELD == 0))) {
        // Zero shear of w on sides along the axis: r dw/dr = w there, so the
        // boundary integral r (dw/dn) phi becomes n_r w phi, moved to the
        // left-hand side.
        for (const SwirlNode& node : SWIRL_NODES) {
            const int d = VAR == 2 ? node.dv : node.dw;
            if (d > NMH || node.slip == 0.0) continue;
            for (int idx = AHH.ROWINDEX(d); idx < AHH.ROWINDEX(d + 1); ++idx)
                if (AHH.COL(idx) == d) AHH.VAL(idx) -= node.slip;
        }
        if (VAR == 2) return;
    }
    const core::Array<int, 1>& held = VAR == 1 ? HELD_U : VAR == 2 ? HELD_V : HELD_W;
    if (!held.is_allocated() || held.size() == 0 || NMH < 1) return;
    std::vector<char> mark(static_cast<size_t>(NMH) + 1, 0);
    bool any = false;
    for (long i = 1; i <= held.size(); ++i)
        if (held(i) <= NMH) mark[static_cast<size_t>(held(i))] = 1, any = true;
    if (!any) return;
    for (int r = 1; r <= NMH; ++r)
        for (int idx = AHH.ROWINDEX(r); idx < AHH.ROWINDEX(r + 1); ++idx) {
            const int c = AHH.COL(idx);
            if (c != r && (mark[static_cast<size_t>(r)] || mark[static_cast<size_t>(c)]))
                AHH.VAL(idx) = 0.0;
        }
}

void FINISH_HELD_SOLVE(core::View1<double> X, int VAR, int NMH, int NBNDRY,
                       std::span<const double> INVHI_LCT) {
    if (VAR < 1 || VAR > 3) return;
    const core::Array<int, 1>& held = VAR == 1 ? HELD_U : VAR == 2 ? HELD_V : HELD_W;
    const core::Array<int, 1>& pos = VAR == 1 ? HELD_POS_U : VAR == 2 ? HELD_POS_V : HELD_POS_W;
    const core::Array<int, 1>& bmap = VAR == 1 ? mesh::BMAP_U : VAR == 2 ? mesh::BMAP_V : mesh::BMAP_W;
    if (!held.is_allocated() || held.size() == 0) return;
    const int nb = mesh::NB, ni = mesh::NI;
    const long npos = pos.size();
    if (ni >= 1 && npos > 0) check_recovery_blocks(INVHI_LCT);
    // Interiors first, from the values the boundary solve gave the held dofs.
    // The positions run element by element (ascending), so a thread that
    // takes whole elements adds into its interiors in the same order as one
    // thread alone: the same sums.  The held dofs are boundary dofs, which
    // the interior updates neither read after nor write.
    const auto interiors = [&](int t, int nt) {
        if (ni < 1) return;
        const long nb_ni = static_cast<long>(nb) * ni;
        long first = 0, last = 0;
        core::block_of(npos, t, nt, first, last);
        // Block ends moved forward to the start of an element.
        const auto element_start = [&](long i) {
            while (i > 0 && i < npos && (pos(i) - 1) / nb == (pos(i + 1) - 1) / nb) ++i;
            return i;
        };
        first = element_start(first);
        last = element_start(last);
        for (long i = first + 1; i <= last; ++i) {
            const int p = pos(i);
            const int d = bmap(p);
            if (d > NMH) continue;
            const double x = X(d);
            if (x == 0.0) continue;
            const int e = (p - 1) / nb + 1;
            const int j = p - (e - 1) * nb;
            const double* col = INVHI_LCT.data() + (e - 1) * nb_ni + static_cast<long>(j - 1) * ni;
            const long at = NBNDRY + static_cast<long>(e - 1) * ni;
            for (int k = 1; k <= ni; ++k) X(at + k) += col[k - 1] * x;
        }
    };
    const int team = omp_in_parallel() ? 1 : core::team_for(npos * std::max(ni, 1) / core::VECTOR_ENTRIES_PER_UNIT);
    core::on_team(team, interiors);
    for (long i = 1; i <= held.size(); ++i)
        if (held(i) <= NMH) X(held(i)) = 0.0;
}

void REMOVE_NORMAL_COMPONENTS(core::View1<double> U, core::View1<double> V, core::View1<double> W) {
    const bool with_w = W.data() != nullptr;
    for (long i = 1; i <= HELD_U.size(); ++i) U(HELD_U(i)) = 0.0;
    // In axisymmetric runs only the sides across the axis are planes of
    // symmetry; on a surface of revolution the explicit terms have a normal
    // part (the centrifugal term of the swirl), which the pressure balances.
    if (parameters::AXISYMMETRIC) return;
    for (long i = 1; i <= HELD_V.size(); ++i) V(HELD_V(i)) = 0.0;
    if (with_w)
        for (long i = 1; i <= HELD_W.size(); ++i) W(HELD_W(i)) = 0.0;
    for (int s = 1; s <= NUM_OBLIQUE; ++s) {
        const int du = OBLIQUE_U(s), dv = OBLIQUE_V(s), dw = OBLIQUE_W(s);
        const double nx = OBLIQUE_NX(s), ny = OBLIQUE_NY(s), nz = with_w ? OBLIQUE_NZ(s) : 0.0;
        const double un = nx * U(du) + ny * V(dv) + (nz != 0.0 ? nz * W(dw) : 0.0);
        U(du) -= un * nx;
        V(dv) -= un * ny;
        if (nz != 0.0) W(dw) -= un * nz;
    }
}

void MAKE_OBLIQUE_COUPLING() {
    if (SWIRL_SOLVES()) {
        MAKE_SWIRL_COUPLING();
        return;
    }
    const int m = NUM_OBLIQUE;
    if (m < 1 || element::FIELDS_STARTINDEX != 0) return;
    const int nmh[3] = {element::NMH_FIELDS_U(0), element::NMH_FIELDS_V(0),
                        mesh::NDIM == 3 ? element::NMH_FIELDS_W(0) : 0};
    // A constraint on a dof the field holds fixed (the axis) is dropped.
    int kept = 0;
    for (int s = 1; s <= m; ++s) {
        if (OBLIQUE_U(s) > nmh[0] || OBLIQUE_V(s) > nmh[1] || (OBLIQUE_NZ(s) != 0.0 && OBLIQUE_W(s) > nmh[2]))
            continue;
        ++kept;
        OBLIQUE_U(kept) = OBLIQUE_U(s);
        OBLIQUE_V(kept) = OBLIQUE_V(s);
        OBLIQUE_W(kept) = OBLIQUE_W(s);
        OBLIQUE_NX(kept) = OBLIQUE_NX(s);
        OBLIQUE_NY(kept) = OBLIQUE_NY(s);
        OBLIQUE_NZ(kept) = OBLIQUE_NZ(s);
    }
    NUM_OBLIQUE = kept;
    if (kept < 1) return;
    if (kept > OBLIQUE_LIMIT) {
        NUM_OBLIQUE = 0;
        CORRECT_AFTER_SOLVES = true;
        return;
    }
    CONSTRAINT_LU.allocate(kept, kept);
    CONSTRAINT_LU.fill(0.0);
    CONSTRAINT_PIVOTS.allocate(kept);
    for (int c = 0; c < 3; ++c)
        if (takes_part(c)) add_responses(CONSTRAINT_LU, component_system(c));
    int info = 0;
    dgetrf_(&kept, &kept, CONSTRAINT_LU.data(), &kept, CONSTRAINT_PIVOTS.data(), &info);
    if (info != 0) {  // no usable constraint system: the sides are corrected after the solves
        NUM_OBLIQUE = 0;
        CORRECT_AFTER_SOLVES = true;
    }
}

void MAKE_OBLIQUE_COUPLING_AT_ORDER(int ORDER) {
    if (!lower_order(ORDER) || SWIRL_SOLVES()) return;
    LowerOrderCoupling& lc = LOWER_COUPLING[ORDER];
    lc.LU.deallocate();
    lc.PIVOTS.deallocate();
    for (auto& r : lc.RESPONSES) r.deallocate();
    int m = NUM_OBLIQUE;
    if (m < 1 || element::FIELDS_STARTINDEX != 0 || !CONSTRAINT_LU.is_allocated()) return;
    lc.LU.allocate(m, m);
    lc.LU.fill(0.0);
    lc.PIVOTS.allocate(m);
    for (int c = 0; c < 3; ++c)
        if (takes_part(c)) add_responses(lc.LU, component_system(c, ORDER));
    int info = 0;
    dgetrf_(&m, &m, lc.LU.data(), &m, lc.PIVOTS.data(), &info);
    if (info != 0) lc.LU.deallocate();  // no usable system at this order: the sides stay free
}

void IMPOSE_OBLIQUE_SIDES(core::View1<double> U, core::View1<double> V, core::View1<double> W, int ORDER) {
    const int m = NUM_OBLIQUE;
    const bool lower = lower_order(ORDER);
    const core::Array<double, 2>& LU = lower ? LOWER_COUPLING[ORDER].LU : CONSTRAINT_LU;
    const core::Array<int, 1>& PIVOTS = lower ? LOWER_COUPLING[ORDER].PIVOTS : CONSTRAINT_PIVOTS;
    if (m < 1 || !LU.is_allocated()) return;
    const bool with_w = W.data() != nullptr && takes_part(2);
    Scratch& s = scratch();
    s.lambda.resize(static_cast<size_t>(m));
    for (int t = 1; t <= m; ++t) {
        double un = OBLIQUE_NX(t) * U(OBLIQUE_U(t)) + OBLIQUE_NY(t) * V(OBLIQUE_V(t));
        if (with_w && OBLIQUE_NZ(t) != 0.0) un += OBLIQUE_NZ(t) * W(OBLIQUE_W(t));
        s.lambda[static_cast<size_t>(t - 1)] = un;
    }
    int info = 0;
    const int one = 1;
    dgetrs_("N", &m, &one, LU.data(), &m, PIVOTS.data(), s.lambda.data(), &m, &info, 1);
    if (takes_part(0)) correct_component(U, component_system(0, ORDER), s);
    if (takes_part(1)) correct_component(V, component_system(1, ORDER), s);
    if (with_w) correct_component(W, component_system(2, ORDER), s);
}

namespace {

// One component's system of mode K: 0 u, 1 v (v + i w), 2 w (v - i w).
struct ModeSystem {
    int nmh, nbndry;
    mat_ops::SOLVER_HANDLE& handle;
    const mat_ops::CSR_MATRIX& matrix;
    const core::Array<int, 1>& bmap;
    std::span<const double> invhi_lct;
};

ModeSystem mode_system(int c, int K) {
    using namespace element;
    switch (c) {
        case 0:
            return {NMH_FIELDS_U(K), mesh::NBNDRY_U, HANDLE_HHH_FIELDS_U(K), HHH_FIELDS_U(K), mesh::BMAP_U,
                    field_slice(INVHI_LCT_FIELDS_U, K)};
        case 1:
            return {NMH_FIELDS_V(K), mesh::NBNDRY_V, HANDLE_HHH_FIELDS_V(K), HHH_FIELDS_V(K), mesh::BMAP_V,
                    field_slice(velocity_blocks(2).INVHI_LCT, K)};
        default:
            return {NMH_FIELDS_W(K), mesh::NBNDRY_W, HANDLE_HHH_FIELDS_W(K), HHH_FIELDS_W(K), mesh::BMAP_W,
                    field_slice(velocity_blocks(3).INVHI_LCT, K)};
    }
}

// The constraints of mode K: the held v nodes, (v + i w) + (v - i w) = 0,
// and the normals, nx u + nr ((v + i w) + (v - i w))/2 = 0, without the
// parts on dofs that the mode holds fixed (the axis).
void make_mode_constraints(ModeCoupling& mc, int K) {
    const int nmh[3] = {element::NMH_FIELDS_U(K), element::NMH_FIELDS_V(K), element::NMH_FIELDS_W(K)};
    auto add = [&](const int (&d)[3], const double (&c)[3]) {
        double l = 0.0;
        int dd[3] = {0, 0, 0};
        double cc[3] = {0.0, 0.0, 0.0};
        for (int k = 0; k < 3; ++k)
            if (c[k] != 0.0 && d[k] >= 1 && d[k] <= nmh[k]) dd[k] = d[k], cc[k] = c[k], l += c[k] * c[k];
        if (!(l > 0.0)) return;
        l = std::sqrt(l);
        for (int k = 0; k < 3; ++k) {
            mc.dofs[k].push_back(dd[k]);
            mc.coef[k].push_back(cc[k] / l);
            mc.part[k] = mc.part[k] || cc[k] != 0.0;
        }
        ++mc.m;
    };
    for (const SwirlNode& node : SWIRL_NODES) add({0, node.dv, node.dw}, {0.0, 1.0, 1.0});
    for (int s = 1; s <= NUM_OBLIQUE; ++s)
        add({OBLIQUE_U(s), OBLIQUE_V(s), OBLIQUE_W(s)},
            {OBLIQUE_NX(s), 0.5 * OBLIQUE_NY(s), 0.5 * OBLIQUE_NY(s)});
}

// The constraint matrix of mode K, sum over the components of
// c_s (S^-1 e_t)(s) c_t, factorised, with the responses within the limit.
void make_mode_coupling(ModeCoupling& mc, int K, long limit) {
    const int m = mc.m;
    mc.lu.allocate(m, m);
    mc.lu.fill(0.0);
    mc.pivots.allocate(m);
    for (int c = 0; c < 3; ++c) {
        if (!mc.part[c]) continue;
        ModeSystem sys = mode_system(c, K);
        const int nmh = sys.nmh;
        if (static_cast<long>(m) * nmh <= limit && nmh > 0) {
            mc.kept[c].allocate(nmh, m);
            mc.kept[c].fill(0.0);
        }
        std::vector<double> b(static_cast<size_t>(std::max(nmh, 1)), 0.0), x(b.size(), 0.0);
        const std::vector<int>& d = mc.dofs[c];
        const std::vector<double>& w = mc.coef[c];
        for (int t = 1; t <= m; ++t) {
            const size_t ti = static_cast<size_t>(t - 1);
            if (w[ti] == 0.0) continue;
            b[static_cast<size_t>(d[ti] - 1)] = 1.0;
            solve(sys.handle, sys.matrix, b.data(), x.data());
            b[static_cast<size_t>(d[ti] - 1)] = 0.0;
            for (int s2 = 1; s2 <= m; ++s2) {
                const size_t si = static_cast<size_t>(s2 - 1);
                if (w[si] != 0.0) mc.lu(s2, t) += w[si] * x[static_cast<size_t>(d[si] - 1)] * w[ti];
            }
            if (mc.kept[c].is_allocated())
                for (int k = 1; k <= nmh; ++k) mc.kept[c](k, t) = x[static_cast<size_t>(k - 1)];
        }
    }
    int info = 0;
    dgetrf_(&m, &m, mc.lu.data(), &m, mc.pivots.data(), &info);
    if (info != 0) mc.m = 0;  // no usable constraint system: leave the mode's sides free
}

// Work storage of one thread for the complex corrections.
struct ComplexScratch {
    std::vector<double> lambda, rhs, wb, we, wi;
};

ComplexScratch& complex_scratch() {
    thread_local ComplexScratch s;
    return s;
}

// X := X - (response of component c's system to the multipliers lambda
// (m x 2: real and imaginary parts)), boundary and interiors.
void correct_mode_component(core::View1<core::cplx> X, const ModeCoupling& mc, int c, int K, ComplexScratch& s) {
    const int m = mc.m;
    ModeSystem sys = mode_system(c, K);
    const int nmh = sys.nmh, nbndry = sys.nbndry;
    const int nb = mesh::NB, ni = mesh::NI;
    const std::vector<int>& d = mc.dofs[c];
    const std::vector<double>& w = mc.coef[c];
    // wb: column 0 the real, column 1 the imaginary parts over the boundary dofs 1..nbndry.
    const size_t ld = static_cast<size_t>(std::max(nbndry, 1));
    s.wb.assign(2 * ld, 0.0);
    if (mc.kept[c].is_allocated()) {
        s.rhs.assign(2 * static_cast<size_t>(m), 0.0);
        for (int t = 0; t < m; ++t) {
            s.rhs[static_cast<size_t>(t)] = w[static_cast<size_t>(t)] * s.lambda[static_cast<size_t>(t)];
            s.rhs[static_cast<size_t>(m + t)] = w[static_cast<size_t>(t)] * s.lambda[static_cast<size_t>(m + t)];
        }
        const double minus_one = -1.0, zero = 0.0;
        const int two = 2, ldb = static_cast<int>(ld);
        dgemm_("N", "N", &nmh, &two, &m, &minus_one, mc.kept[c].data(), &nmh, s.rhs.data(), &m, &zero, s.wb.data(),
               &ldb, 1, 1);
    } else {
        s.rhs.assign(static_cast<size_t>(std::max(nmh, 1)), 0.0);
        for (int part = 0; part < 2; ++part) {
            std::fill(s.rhs.begin(), s.rhs.end(), 0.0);
            for (int t = 0; t < m; ++t)
                if (w[static_cast<size_t>(t)] != 0.0)
                    s.rhs[static_cast<size_t>(d[static_cast<size_t>(t)] - 1)] -=
                        w[static_cast<size_t>(t)] * s.lambda[static_cast<size_t>(part * m + t)];
            solve(sys.handle, sys.matrix, s.rhs.data(), s.wb.data() + part * ld);
        }
    }
    for (int k = 1; k <= nmh; ++k)
        X(k) += core::cplx(s.wb[static_cast<size_t>(k - 1)], s.wb[ld + static_cast<size_t>(k - 1)]);
    if (ni < 1) return;
    s.we.resize(2 * static_cast<size_t>(nb));
    s.wi.resize(2 * static_cast<size_t>(ni));
    const long nb_ni = static_cast<long>(nb) * ni;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const long bbase = static_cast<long>(e - 1) * nb;
        bool any = false;
        for (int j = 1; j <= nb; ++j) {
            const int g = sys.bmap(bbase + j);
            const double re = g <= nmh ? s.wb[static_cast<size_t>(g - 1)] : 0.0;
            const double im = g <= nmh ? s.wb[ld + static_cast<size_t>(g - 1)] : 0.0;
            s.we[static_cast<size_t>(j - 1)] = re;
            s.we[static_cast<size_t>(nb + j - 1)] = im;
            any = any || re != 0.0 || im != 0.0;
        }
        if (!any) continue;
        const double minus_one = -1.0, zero = 0.0;
        const int two = 2;
        dgemm_("N", "N", &ni, &two, &nb, &minus_one, sys.invhi_lct.data() + (e - 1) * nb_ni, &ni, s.we.data(), &nb,
               &zero, s.wi.data(), &ni, 1, 1);
        const long at = nbndry + static_cast<long>(e - 1) * ni;
        for (int k = 1; k <= ni; ++k)
            X(at + k) += core::cplx(s.wi[static_cast<size_t>(k - 1)], s.wi[static_cast<size_t>(ni + k - 1)]);
    }
}

} // namespace

void MAKE_SWIRL_COUPLING() {
    SWIRL_COUPLING.clear();
    if (!SWIRL_SOLVES() || (SWIRL_NODES.empty() && NUM_OBLIQUE < 1)) return;
    const int first = element::FIELDS_STARTINDEX, last = element::NFIELDS_REDUCED;
    if (last < first) return;
    SWIRL_COUPLING.resize(static_cast<size_t>(last - first + 1));
    const long limit = RESPONSE_LIMIT / (last - first + 1);
    for (int K = first; K <= last; ++K) {
        ModeCoupling& mc = SWIRL_COUPLING[static_cast<size_t>(K - first)];
        make_mode_constraints(mc, K);
        if (mc.m > OBLIQUE_LIMIT) mc.m = 0, CORRECT_AFTER_SOLVES = true;
        if (mc.m > 0) make_mode_coupling(mc, K, limit);
        if (mc.m == 0 && !mc.dofs[0].empty()) CORRECT_AFTER_SOLVES = true;
    }
}

void IMPOSE_SWIRL_CONSTRAINTS(int K, core::View1<core::cplx> U, core::View1<core::cplx> PLUS,
                              core::View1<core::cplx> MINUS) {
    const long at = K - element::FIELDS_STARTINDEX;
    if (at < 0 || at >= static_cast<long>(SWIRL_COUPLING.size())) return;
    const ModeCoupling& mc = SWIRL_COUPLING[static_cast<size_t>(at)];
    const int m = mc.m;
    if (m < 1) return;
    ComplexScratch& s = complex_scratch();
    s.lambda.assign(2 * static_cast<size_t>(m), 0.0);
    const core::View1<core::cplx> X[3] = {U, PLUS, MINUS};
    for (int c = 0; c < 3; ++c) {
        if (!mc.part[c]) continue;
        for (int t = 0; t < m; ++t) {
            const double w = mc.coef[c][static_cast<size_t>(t)];
            if (w == 0.0) continue;
            const core::cplx x = X[c](mc.dofs[c][static_cast<size_t>(t)]);
            s.lambda[static_cast<size_t>(t)] += w * x.real();
            s.lambda[static_cast<size_t>(m + t)] += w * x.imag();
        }
    }
    int info = 0;
    const int two = 2;
    dgetrs_("N", &m, &two, mc.lu.data(), &m, mc.pivots.data(), s.lambda.data(), &m, &info, 1);
    for (int c = 0; c < 3; ++c)
        if (mc.part[c]) correct_mode_component(X[c], mc, c, K, s);
}

} // namespace symmetry_rows
