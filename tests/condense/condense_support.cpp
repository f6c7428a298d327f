/*
 * Builds small quadrilateral and hexahedral meshes in the mesh module's global arrays, forms
 * element matrices on them, eliminates the interior unknowns with plain dense loops, and runs the
 * library's assembly and solves beside a dense reference. The state is process-wide: a mesh
 * builder has to run first, and building another mesh replaces the previous one. Boundary maps may
 * then be edited, periodic joining before Dirichlet renumbering, because joining resets the
 * Dirichlet counts. Matrices and systems are computed from the numbering in force at the call, so
 * a system built earlier does not follow a later renumbering.
 */
#include "condense_support.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>

#include "core/parameters.hpp"
#include "core/constants.hpp"
#include "core/runtime.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/global_number.hpp"
#include "mesh/gll.hpp"
#include "mesh/geometry.hpp"
#include "mesh/mesh.hpp"
#include "operators/glbl_bndry_matrix_assembly.hpp"
#include "operators/static_condensation.hpp"
#include "platform/blas_lapack.hpp"

namespace cx {

namespace {

// Positions after any deformation. A node shared by several elements is stored once for each of
// them.
std::vector<Point> node_positions;  // (e-1)*NPEREL + j - 1
// Counts distinct dofs per variable, not element nodes, so a shared Dirichlet node counts once.
std::map<char, int> dirichlet_counts;

int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

// Sizes come first because the map-building calls and the rule below depend on them. With n = 4 a
// quadrilateral has NPEREL 16, NI 4, NB 12 and N_R 1; a hexahedron has 64, 8, 56 and 4.
void set_sizes(int ndim, int n, int nelem) {
    mesh::NDIM = ndim;
    parameters::N = n;
    parameters::MESH_FILE_TYPE = ndim == 3 ? 2 : 1;
    mesh::NELEM = nelem;
    mesh::NPEREL = ipow(n, ndim);
    mesh::NI = ipow(n - 2, ndim);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = ipow(n, ndim - 2);
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    // With n = 2 all nodes lie on the element boundary, so NI is 0 and the interior blocks built
    // later are empty.
    mesh::HAS_INNER_NODES = mesh::NI > 0;
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
    mesh::MAKE_LOCAL_SORT();
    // Released first so that another mesh with a different n can be set up in the same process.
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
}

// Reference corner (xi1, xi2, xi3) of local vertex k.
const int CORNER[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                          {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};

// Maps each reference node into its element by interpolating the corner vertices, so MSH_NODES,
// MSH_ELEMS and the local sort must be filled beforehand.
void place_nodes(const Deform& deform) {
    const int ndim = mesh::NDIM;
    const int nvert = ndim == 3 ? 8 : 4;
    node_positions.assign(static_cast<size_t>(mesh::NEL_NODES), Point{});
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) {
            // Q runs along the first reference direction and P along the second. element_matrices
            // pairs its derivatives with the same directions, so the two must change together.
            const double xi[3] = {mesh::XI(mesh::LOCAL_SORT_Q(j)), mesh::XI(mesh::LOCAL_SORT_P(j)),
                                  ndim == 3 ? mesh::XI(mesh::LOCAL_SORT_R(j)) : 0.0};
            Point p;
            for (int k = 1; k <= nvert; ++k) {
                double w = 1.0;
                // The weight is 1 at the vertex's own corner and 0 at the others, and the weights
                // sum to 1. At the centre of a quadrilateral each corner gets 0.5 * 0.5 = 0.25.
                for (int d = 0; d < ndim; ++d) w *= 0.5 * (1.0 + CORNER[k - 1][d] * xi[d]);
                const auto& v = mesh::MSH_NODES(mesh::MSH_ELEMS(e).N(k));
                p.x += w * v.X;
                p.y += w * v.Y;
                p.z += w * v.Z;
            }
            // An empty function tests false and leaves the point alone. The deformation acts on
            // the mapped node rather than on the vertices, so element sides can become curved.
            if (deform) p = deform(p);
            node_positions[static_cast<size_t>((e - 1) * mesh::NPEREL + j - 1)] = p;
        }
    // The element-node coordinates of the mesh module too, where the
    // operators' set-up reads the elements' shapes.
    mesh::LOCAL_X.deallocate();
    mesh::LOCAL_Y.deallocate();
    mesh::LOCAL_X.allocate(mesh::NEL_NODES);
    mesh::LOCAL_Y.allocate(mesh::NEL_NODES);
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        mesh::LOCAL_X(i) = node_positions[static_cast<size_t>(i - 1)].x;
        mesh::LOCAL_Y(i) = node_positions[static_cast<size_t>(i - 1)].y;
    }
}

// Returns the mesh module's own array by reference, so edits made through it are edits of the
// global numbering. Any letter other than u, v, w and p selects the scalar, here and in the three
// selectors below.
core::Array<int, 1>& bmap_of(char var) {
    switch (var) {
    case 'u': return mesh::BMAP_U;
    case 'v': return mesh::BMAP_V;
    case 'w': return mesh::BMAP_W;
    case 'p': return mesh::BMAP_P;
    default: return mesh::BMAP_S;
    }
}
int& nbndry_of(char var) {
    switch (var) {
    case 'u': return mesh::NBNDRY_U;
    case 'v': return mesh::NBNDRY_V;
    case 'w': return mesh::NBNDRY_W;
    case 'p': return mesh::NBNDRY_P;
    default: return mesh::NBNDRY_S;
    }
}
int& number_of(char var) {
    switch (var) {
    case 'u': return mesh::NUMBER_U;
    case 'v': return mesh::NUMBER_V;
    case 'w': return mesh::NUMBER_W;
    case 'p': return mesh::NUMBER_P;
    default: return mesh::NUMBER_S;
    }
}
core::Array<int, 2>& numbering_of(char var) {
    switch (var) {
    case 'u': return mesh::GLOBAL_NUMBER_U;
    case 'v': return mesh::GLOBAL_NUMBER_V;
    case 'w': return mesh::GLOBAL_NUMBER_W;
    case 'p': return mesh::GLOBAL_NUMBER_P;
    default: return mesh::GLOBAL_NUMBER_S;
    }
}

const char VARS[] = {'u', 'v', 'w', 'p', 's'};

// Rebuilds the element numberings, counts and occurrence lists of every
// variable from their boundary maps.
void rebuild_numberings() {
    for (char var : VARS) {
        // Interior nodes belong to one element each, so they add NI per element to the distinct
        // boundary dofs. Two elements side by side with n = 4 have 12 + 12 - 4 = 20 boundary dofs
        // and 2 * 4 interior ones, 28 in all, the nodes of a 7 by 4 grid.
        number_of(var) = mesh::NELEM * mesh::NI + nbndry_of(var);
        mesh::MAKE_VAR_GLOBAL_NUMBER(numbering_of(var), nbndry_of(var), bmap_of(var).view());
    }
    const bool scalar = parameters::SCALAR_ACTIVE;
    // The flag is raised just for this call, so the index lists are made with the scalar active
    // whatever the run's setting, which is then put back.
    parameters::SCALAR_ACTIVE = true;
    mesh::MAKE_GLOBAL_INDICES();
    parameters::SCALAR_ACTIVE = scalar;
}

// Relabels a boundary map to 1..M in order of first appearance, the numbers
// for which last(old number) holds after all others.
int relabel(core::Array<int, 1>& map, const std::function<bool(int)>& last) {
    // Two separate groups keep first-appearance order within each. For the map 5 2 5 9 with last
    // true for 2 only, the free order is 5, 9 and the last group is 2, so the map becomes 1 3 1 2
    // and the result is 3.
    std::map<int, int> first_free, first_last;
    std::vector<int> order_free, order_last;
    for (long k = 1; k <= map.size(); ++k) {
        const int g = map(k);
        auto& seen = last(g) ? first_last : first_free;
        auto& order = last(g) ? order_last : order_free;
        if (!seen.count(g)) {
            seen[g] = 0;
            order.push_back(g);
        }
    }
    std::map<int, int> to;
    int next = 0;
    for (int g : order_free) to[g] = ++next;
    for (int g : order_last) to[g] = ++next;
    // The map is rewritten only once the table is complete, since last is asked about old numbers.
    // Equal entries stay equal, so shared dofs remain shared, and numbers that had dropped out of
    // the map leave no gaps.
    for (long k = 1; k <= map.size(); ++k) map(k) = to[map(k)];
    return next;
}

// Gives each variable its own copy of the geometric boundary map, so that renumbering one leaves
// the others alone. BMAP_X and NBNDRY_X must already describe the current mesh.
void all_variables_free() {
    for (char var : VARS) {
        bmap_of(var).copy_from(mesh::BMAP_X);
        nbndry_of(var) = mesh::NBNDRY_X;
        dirichlet_counts[var] = 0;
    }
    rebuild_numberings();
}

} // namespace

void box_mesh_2d(int n, int nx, int ny, double x0, double x1, double y0, double y1, const Deform& deform) {
    set_sizes(2, n, nx * ny);
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate((nx + 1) * (ny + 1));
    // One-based vertex number with x running fastest. With nx = 2, vertex (1, 2) is 1 + 1 * 3 = 4.
    auto id = [nx](int i, int j) { return i + (j - 1) * (nx + 1); };
    for (int j = 1; j <= ny + 1; ++j)
        for (int i = 1; i <= nx + 1; ++i) {
            auto& v = mesh::MSH_NODES(id(i, j));
            // The product with the double extent is taken before the division, so no integer
            // division truncates the fraction.
            v.X = x0 + (x1 - x0) * (i - 1) / nx;
            v.Y = y0 + (y1 - y0) * (j - 1) / ny;
            v.Z = 0.0;
        }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
            auto& el = mesh::MSH_ELEMS(i + (j - 1) * nx);
            // Counterclockwise, in the order of CORNER, which place_nodes relies on. Another order
            // would twist the element and spoil its Jacobian. With nx = 2 the first element has
            // vertices 1, 2, 5, 4.
            el.N(1) = id(i, j);
            el.N(2) = id(i + 1, j);
            el.N(3) = id(i + 1, j + 1);
            el.N(4) = id(i, j + 1);
        }
    mesh::MAKE_BMAP();
    place_nodes(deform);
    all_variables_free();
}

void box_mesh_3d(int n, int nx, int ny, int nz) {
    set_sizes(3, n, nx * ny * nz);
    mesh::MSH_NODES.deallocate();
    mesh::MSH_NODES.allocate((nx + 1) * (ny + 1) * (nz + 1));
    // Extends the planar numbering by whole layers in z. With nx = ny = 1, vertex (1, 1, 2) is 1 +
    // 1 * 4 = 5.
    auto id = [nx, ny](int i, int j, int k) { return i + (j - 1) * (nx + 1) + (k - 1) * (nx + 1) * (ny + 1); };
    for (int k = 1; k <= nz + 1; ++k)
        for (int j = 1; j <= ny + 1; ++j)
            for (int i = 1; i <= nx + 1; ++i) {
                auto& v = mesh::MSH_NODES(id(i, j, k));
                // The casts matter here, as both operands are integers and would otherwise divide
                // to 0 or 1.
                v.X = static_cast<double>(i - 1) / nx;
                v.Y = static_cast<double>(j - 1) / ny;
                v.Z = static_cast<double>(k - 1) / nz;
            }
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    for (int k = 1; k <= nz; ++k)
        for (int j = 1; j <= ny; ++j)
            for (int i = 1; i <= nx; ++i) {
                auto& el = mesh::MSH_ELEMS(i + (j - 1) * nx + (k - 1) * nx * ny);
                for (int c = 1; c <= 8; ++c) {
                    // Turns each reference sign into a vertex offset of 0 or 1, so the element's
                    // vertex order follows CORNER by construction. Corner 7, at (1, 1, 1), becomes
                    // vertex (i + 1, j + 1, k + 1).
                    const int di = CORNER[c - 1][0] > 0 ? 1 : 0;
                    const int dj = CORNER[c - 1][1] > 0 ? 1 : 0;
                    const int dk = CORNER[c - 1][2] > 0 ? 1 : 0;
                    el.N(c) = id(i + di, j + dj, k + dk);
                }
            }
    mesh::MAKE_BMAP();
    place_nodes({});
    all_variables_free();
}

Point node(int j, int e) { return node_positions[static_cast<size_t>((e - 1) * mesh::NPEREL + j - 1)]; }

// Marks dofs rather than nodes: if the predicate holds at one element's copy, the dof is Dirichlet
// wherever it appears, including at a periodic partner. A further call for the same variable
// replaces the earlier selection instead of adding to it.
int set_dirichlet(char var, const std::function<bool(const Point&)>& is_dirichlet) {
    auto& map = bmap_of(var);
    std::map<int, bool> dir;
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NB; ++j) {
            const int g = map((e - 1) * mesh::NB + j);
            if (is_dirichlet(node(j, e))) dir[g] = true;
        }
    // The lookup uses the old numbers, which relabel still holds while it sorts them into groups.
    const int total = relabel(map, [&](int g) { return dir.count(g) > 0; });
    nbndry_of(var) = total;
    dirichlet_counts[var] = static_cast<int>(dir.size());
    rebuild_numberings();
    return static_cast<int>(dir.size());
}

void make_periodic_in_x(double x0, double x1) {
    for (char var : VARS) {
        auto& map = bmap_of(var);
        // Dof at (x0, y) for every y.
        std::vector<std::pair<double, int>> left;
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NB; ++j) {
                const Point p = node(j, e);
                // The tolerance is absolute, so x0 and x1 have to match the placed node
                // coordinates to within 1e-12.
                if (std::fabs(p.x - x0) < 1e-12) left.emplace_back(p.y, map((e - 1) * mesh::NB + j));
            }
        for (int e = 1; e <= mesh::NELEM; ++e)
            for (int j = 1; j <= mesh::NB; ++j) {
                const Point p = node(j, e);
                if (std::fabs(p.x - x1) >= 1e-12) continue;
                // Nodes are paired by y alone. On a quadrilateral mesh a left node may be listed
                // once for each element that holds it, but with the same dof, so a repeated match
                // writes the same value.
                for (const auto& [y, g] : left)
                    if (std::fabs(y - p.y) < 1e-12) map((e - 1) * mesh::NB + j) = g;
            }
        // Joining leaves the right side's old numbers unused, and relabelling closes those gaps.
        // The predicate is always false, so every dof counts as free again and any earlier
        // Dirichlet ordering is lost.
        nbndry_of(var) = relabel(map, [](int) { return false; });
        dirichlet_counts[var] = 0;
    }
    rebuild_numberings();
}

int nbndry(char var) { return nbndry_of(var); }
int nmd(char var) { return dirichlet_counts[var]; }
int number(char var) { return number_of(var); }
const core::Array<int, 1>& bmap(char var) { return bmap_of(var); }
int global_dof(char var, int j, int e) { return numbering_of(var)(j, e); }

// Indices are one-based. The long np keeps the offset products out of int arithmetic.
double ElementMatrices::k(int i, int j, int e) const {
    const long np = mesh::NPEREL;
    return K[static_cast<size_t>((i - 1) + (j - 1) * np + (e - 1) * np * np)];
}

// Forms K as the sum over directions d of P_d^T diag(w) P_d, where P_d holds physical derivatives
// at the nodes. The quadrature points are the nodes themselves, so the mass matrix is diagonal and
// W is enough to store it.
ElementMatrices element_matrices() {
    const int ndim = mesh::NDIM;
    const int np = mesh::NPEREL;
    ElementMatrices m;
    m.K.assign(static_cast<size_t>(np) * np * mesh::NELEM, 0.0);
    m.W.assign(static_cast<size_t>(mesh::NEL_NODES), 0.0);
    // Reference derivatives: Dm(i, j) = d phi_j / d xi_m at node i.
    std::vector<std::vector<double>> D(static_cast<size_t>(ndim), std::vector<double>(static_cast<size_t>(np) * np, 0.0));
    for (int i = 1; i <= np; ++i)
        for (int j = 1; j <= np; ++j) {
            const int pi = mesh::LOCAL_SORT_P(i), qi = mesh::LOCAL_SORT_Q(i), ri = mesh::LOCAL_SORT_R(i);
            const int pj = mesh::LOCAL_SORT_P(j), qj = mesh::LOCAL_SORT_Q(j), rj = mesh::LOCAL_SORT_R(j);
            const size_t at = static_cast<size_t>((i - 1) + (j - 1) * np);
            // The basis is a tensor product, so a derivative along one direction couples only
            // nodes that agree in the other indices. In two dimensions the test on R relies on
            // LOCAL_SORT_R being equal for all nodes.
            if (pi == pj && ri == rj) D[0][at] = mesh::DIJ(qi, qj);
            if (qi == qj && ri == rj) D[1][at] = mesh::DIJ(pi, pj);
            if (ndim == 3 && pi == pj && qi == qj) D[2][at] = mesh::DIJ(ri, rj);
        }
    // Reused from element to element without clearing, because every entry is overwritten before K
    // is formed.
    std::vector<double> P(static_cast<size_t>(ndim) * np * np);
    for (int e = 1; e <= mesh::NELEM; ++e) {
        std::vector<double> X[3];
        for (int d = 0; d < 3; ++d) X[d].resize(static_cast<size_t>(np));
        for (int j = 1; j <= np; ++j) {
            const Point p = node(j, e);
            X[0][static_cast<size_t>(j - 1)] = p.x;
            X[1][static_cast<size_t>(j - 1)] = p.y;
            X[2][static_cast<size_t>(j - 1)] = p.z;
        }
        std::vector<double> w(static_cast<size_t>(np));
        for (int i = 1; i <= np; ++i) {
            // J(d, m) = d x_d / d xi_m at node i.
            double J[3][3] = {};
            // Differentiates the actual node positions rather than the corner map, so deformed
            // elements get their own Jacobian at each node.
            for (int d = 0; d < ndim; ++d)
                for (int mm = 0; mm < ndim; ++mm)
                    for (int j = 1; j <= np; ++j)
                        J[d][mm] += D[static_cast<size_t>(mm)][static_cast<size_t>((i - 1) + (j - 1) * np)] *
                                    X[d][static_cast<size_t>(j - 1)];
            double det, inv[3][3];  // inv(m, d) = d xi_m / d x_d
            if (ndim == 2) {
                det = J[0][0] * J[1][1] - J[0][1] * J[1][0];
                inv[0][0] = J[1][1] / det;
                inv[0][1] = -J[0][1] / det;
                inv[1][0] = -J[1][0] / det;
                inv[1][1] = J[0][0] / det;
            } else {
                det = J[0][0] * (J[1][1] * J[2][2] - J[1][2] * J[2][1]) -
                      J[0][1] * (J[1][0] * J[2][2] - J[1][2] * J[2][0]) +
                      J[0][2] * (J[1][0] * J[2][1] - J[1][1] * J[2][0]);
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b) {
                        // Cyclic indices supply the cofactor signs, and taking the rows from b and
                        // the columns from a does the transpose. For a = 0, b = 1 this gives (J21
                        // * J02 - J22 * J01) / det.
                        const int a1 = (b + 1) % 3, a2 = (b + 2) % 3, b1 = (a + 1) % 3, b2 = (a + 2) % 3;
                        inv[a][b] = (J[a1][b1] * J[a2][b2] - J[a1][b2] * J[a2][b1]) / det;
                    }
            }
            // Tensor product of the one-dimensional weights. Times the determinant, it makes W sum
            // to the mesh's area or volume for undistorted boxes: one unit square has det 1/4 and
            // reference weights summing to 4, so its W sums to 1.
            double wq = mesh::WI(mesh::LOCAL_SORT_P(i)) * mesh::WI(mesh::LOCAL_SORT_Q(i));
            if (ndim == 3) wq *= mesh::WI(mesh::LOCAL_SORT_R(i));
            w[static_cast<size_t>(i - 1)] = wq * det;
            m.W[static_cast<size_t>((e - 1) * np + i - 1)] = wq * det;
            for (int d = 0; d < ndim; ++d)
                for (int j = 1; j <= np; ++j) {
                    double s = 0.0;
                    // Chain rule: the derivative along x_d gathers each reference derivative times
                    // d xi_m / d x_d.
                    for (int mm = 0; mm < ndim; ++mm)
                        s += inv[mm][d] * D[static_cast<size_t>(mm)][static_cast<size_t>((i - 1) + (j - 1) * np)];
                    P[static_cast<size_t>(d) * np * np + static_cast<size_t>((i - 1) + (j - 1) * np)] = s;
                }
        }
        double* K = m.K.data() + static_cast<size_t>(e - 1) * np * np;
        for (int d = 0; d < ndim; ++d) {
            const double* Pd = P.data() + static_cast<size_t>(d) * np * np;
            for (int b = 0; b < np; ++b)
                for (int a = 0; a < np; ++a) {
                    double s = 0.0;
                    // Zero-based a and b, column by column. Columns a and b of P_d enter alike, so
                    // K is symmetric up to rounding.
                    for (int i = 0; i < np; ++i) s += Pd[i + a * np] * w[static_cast<size_t>(i)] * Pd[i + b * np];
                    K[a + b * np] += s;
                }
        }
    }
    return m;
}

// Relies on the local order putting the NB boundary nodes before the NI interior ones, so that
// each block is a plain index range. Every array is stored element after element and column by
// column.
CondensedBlocks condense(const ElementMatrices& m, double lambda) {
    const int np = mesh::NPEREL, nb = mesh::NB, ni = mesh::NI, ne = mesh::NELEM;
    CondensedBlocks c;
    const size_t sbb = static_cast<size_t>(nb) * nb, sbi = static_cast<size_t>(nb) * ni,
                 sii = static_cast<size_t>(ni) * ni;
    c.B.resize(sbb * ne);
    c.C.resize(sbi * ne);
    c.CT.resize(sbi * ne);
    c.I.resize(sii * ne);
    c.schur.resize(sbb * ne);
    c.inv_i.resize(sii * ne);
    c.lc_invli.resize(sbi * ne);
    c.invli_lct.resize(sbi * ne);
    for (int e = 1; e <= ne; ++e) {
        // Lambda reaches only the diagonal because the mass matrix is diagonal.
        auto a = [&](int i, int j) {
            return m.k(i, j, e) + (i == j ? lambda * m.W[static_cast<size_t>((e - 1) * np + i - 1)] : 0.0);
        };
        double* B = c.B.data() + (e - 1) * sbb;
        double* C = c.C.data() + (e - 1) * sbi;
        double* CT = c.CT.data() + (e - 1) * sbi;
        double* I = c.I.data() + (e - 1) * sii;
        for (int j = 1; j <= nb; ++j)
            for (int i = 1; i <= nb; ++i) B[(i - 1) + (j - 1) * nb] = a(i, j);
        for (int j = 1; j <= ni; ++j)
            for (int i = 1; i <= nb; ++i) {
                // The same loop fills both couplings: C has nb rows per column while CT has ni,
                // hence the different strides.
                C[(i - 1) + (j - 1) * nb] = a(i, nb + j);
                CT[(j - 1) + (i - 1) * ni] = a(nb + j, i);
            }
        for (int j = 1; j <= ni; ++j)
            for (int i = 1; i <= ni; ++i) I[(i - 1) + (j - 1) * ni] = a(nb + i, nb + j);
        double* inv = c.inv_i.data() + (e - 1) * sii;
        // Without interior nodes the solve is skipped, the products below are empty sums, and the
        // Schur complement is simply B.
        if (ni > 0) {
            std::vector<double> id(sii, 0.0);
            for (int i = 0; i < ni; ++i) id[static_cast<size_t>(i) * ni + i] = 1.0;
            std::vector<double> x = dense_solve(std::vector<double>(I, I + sii), ni, id);
            std::copy(x.begin(), x.end(), inv);
        }
        double* L = c.lc_invli.data() + (e - 1) * sbi;
        double* R = c.invli_lct.data() + (e - 1) * sbi;
        for (int j = 0; j < ni; ++j)
            for (int i = 0; i < nb; ++i) {
                double s = 0.0;
                for (int k = 0; k < ni; ++k) s += C[i + k * nb] * inv[k + j * ni];
                L[i + j * nb] = s;
            }
        for (int j = 0; j < nb; ++j)
            for (int i = 0; i < ni; ++i) {
                double s = 0.0;
                for (int k = 0; k < ni; ++k) s += inv[i + k * ni] * CT[k + j * ni];
                R[i + j * ni] = s;
            }
        double* S = c.schur.data() + (e - 1) * sbb;
        for (int j = 0; j < nb; ++j)
            for (int i = 0; i < nb; ++i) {
                double s = 0.0;
                for (int k = 0; k < ni; ++k) s += L[i + k * nb] * CT[k + j * ni];
                // Eliminating the interior unknowns leaves B - (C I^-1) CT acting on the boundary
                // unknowns alone.
                S[i + j * nb] = B[i + j * nb] - s;
            }
    }
    // The inverses in the form the solves read.
    const long stored = static_condensation::interior_block_size(ni, ne);
    // Conversion waits until the products above are done, since they index the full square
    // inverse. Afterwards inv_i advances by stored entries per element instead of ni * ni.
    if (stored != static_cast<long>(sii)) {
        std::vector<double> lower(static_cast<size_t>(stored) * ne);
        for (int e = 1; e <= ne; ++e)
            static_condensation::store_interior_block(ni, ne, c.inv_i.data() + (e - 1) * sii,
                                                      lower.data() + (e - 1) * stored);
        c.inv_i = std::move(lower);
    }
    // Comes last because it takes inv_i in its final storage form together with the finished
    // invli_lct.
    c.tensor = static_condensation::BUILD_INTERIOR_TENSOR(ni, ne, ne, c.inv_i, nb, c.invli_lct);
    return c;
}

// Any periodic joining or Dirichlet renumbering of var has to precede this call, because the
// counts are copied into s here and the assembly uses the current numbering.
void build_system(System& s, char var, const ElementMatrices& m, double lambda, double mode_freq) {
    namespace ga = glbl_bndry_matrix_assembly;
    s.var = var;
    s.NBNDRY = nbndry(var);
    s.NMD = nmd(var);
    s.NMH = s.NBNDRY - s.NMD;
    s.NUMBER = number(var);
    s.blocks = condense(m, lambda);
    const std::span<const double> A(s.blocks.schur);
    // Google Test allows one stdout capture at a time, so this function must not be called from
    // inside captured_lines. The captured text is dropped.
    captured_lines([&] {
        switch (var) {
        case 'p': ga::GLOBAL_LAPLACIAN_SCHUR_COMPL(s.AHH, s.AHD, A, s.NBNDRY, s.NMH, s.NMD, mode_freq); break;
        case 'u': ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(s.AHH, s.AHD, A, s.NBNDRY, s.NMH, s.NMD); break;
        case 'v': ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_V(s.AHH, s.AHD, A, s.NBNDRY, s.NMH, s.NMD); break;
        case 'w': ga::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_W(s.AHH, s.AHD, A, s.NBNDRY, s.NMH, s.NMD); break;
        default: ga::GLOBAL_SCALAR_HELMHOLTZIAN_SCHUR_COMPL(s.AHH, s.AHD, A, s.NBNDRY, s.NMH, s.NMD); break;
        }
        // Decided before the factorisation, which takes the negated flag as an argument. Variables
        // other than p are not bordered.
        s.bordered = var == 'p' && ga::IS_BORDERED_PRESSURE(s.NMD, mode_freq);
        mat_ops::PREP_LUD_CSR(s.handle, s.AHH, !s.bordered);
    });
}

// Passes views of both vectors, so the caller must size soln beforehand.
void solve_real(System& s, const std::vector<double>& rhs, std::vector<double>& soln, double& timer,
                static_condensation::TeamLayouts* layouts, const int* map) {
    const long ne = mesh::NELEM, nb = mesh::NB;
    static_condensation::STAT_COND_REAL(
        core::View1<const double>(rhs.data(), static_cast<long>(rhs.size())),
        core::View1<double>(soln.data(), static_cast<long>(soln.size())), s.NUMBER, s.NBNDRY, s.NMD, s.NMH,
        mesh::NB, mesh::NI, mesh::NELEM, s.handle, s.AHH, s.AHD,
        {s.blocks.inv_i, s.blocks.tensor.get(), nullptr, {}, layouts}, s.blocks.lc_invli, s.blocks.invli_lct,
        std::span<const int>(map != nullptr ? map : bmap(s.var).data(), static_cast<size_t>(ne * nb)), timer);
}

// Uses the same real blocks and factorised handle as solve_real, always with the current boundary
// map and without held layouts.
void solve_complex(System& s, const std::vector<core::cplx>& rhs, std::vector<core::cplx>& soln, double& timer) {
    const long ne = mesh::NELEM, nb = mesh::NB;
    static_condensation::STAT_COND_COMPLEX(
        core::View1<const core::cplx>(rhs.data(), static_cast<long>(rhs.size())),
        core::View1<core::cplx>(soln.data(), static_cast<long>(soln.size())), s.NUMBER, s.NBNDRY, s.NMD, s.NMH,
        mesh::NB, mesh::NI, mesh::NELEM, s.handle, s.AHH, s.AHD, {s.blocks.inv_i, s.blocks.tensor.get()},
        s.blocks.lc_invli, s.blocks.invli_lct, std::span<const int>(bmap(s.var).data(), static_cast<size_t>(ne * nb)),
        timer);
}

// Adds each full element matrix, interior rows included, into the global one. Dofs shared between
// elements or joined periodically accumulate their contributions. Storage grows with the square of
// NUMBER, which suits small meshes only.
std::vector<double> assembled_dense(char var, const ElementMatrices& m, double lambda) {
    const int n = number(var), np = mesh::NPEREL;
    std::vector<double> A(static_cast<size_t>(n) * n, 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= np; ++j)
            for (int i = 1; i <= np; ++i) {
                double a = m.k(i, j, e);
                if (i == j) a += lambda * m.W[static_cast<size_t>((e - 1) * np + i - 1)];
                const int gi = global_dof(var, i, e), gj = global_dof(var, j, e);
                A[static_cast<size_t>((gi - 1) + static_cast<long>(gj - 1) * n)] += a;
            }
    return A;
}

std::vector<double> dense_reference(char var, const ElementMatrices& m, double lambda, int NMH, int NMD,
                                    const std::vector<double>& rhs, const std::vector<double>& soln_in) {
    const int n = number(var);
    const std::vector<double> A = assembled_dense(var, m, lambda);
    std::vector<int> free;
    // Dirichlet dofs sit between the free boundary dofs and the interior ones. With NMH 14, NMD 6
    // and NUMBER 28, the free dofs are 1 to 14 and 21 to 28, so nf is 22.
    for (int g = 1; g <= n; ++g)
        if (g <= NMH || g > NMH + NMD) free.push_back(g);
    const int nf = static_cast<int>(free.size());
    std::vector<double> Aff(static_cast<size_t>(nf) * nf), b(static_cast<size_t>(nf));
    for (int a = 0; a < nf; ++a) {
        const int ga = free[static_cast<size_t>(a)];
        double s = rhs[static_cast<size_t>(ga - 1)];
        // Known Dirichlet values times their columns move to the right-hand side, leaving a square
        // system in the free unknowns.
        for (int d = NMH + 1; d <= NMH + NMD; ++d)
            s -= A[static_cast<size_t>((ga - 1) + static_cast<long>(d - 1) * n)] * soln_in[static_cast<size_t>(d - 1)];
        b[static_cast<size_t>(a)] = s;
        for (int c = 0; c < nf; ++c)
            Aff[static_cast<size_t>(a + static_cast<long>(c) * nf)] =
                A[static_cast<size_t>((ga - 1) + static_cast<long>(free[static_cast<size_t>(c)] - 1) * n)];
    }
    const std::vector<double> x = dense_solve(Aff, nf, b);
    // Starting from the input carries the Dirichlet values through unchanged; its free entries are
    // all overwritten.
    std::vector<double> out = soln_in;
    for (int a = 0; a < nf; ++a) out[static_cast<size_t>(free[static_cast<size_t>(a)] - 1)] = x[static_cast<size_t>(a)];
    return out;
}

// Adds rather than assigns, so a shared dof collects the weight of every element around it.
std::vector<double> mass_load(char var, const ElementMatrices& m, const std::function<double(const Point&)>& f) {
    std::vector<double> b(static_cast<size_t>(number(var)), 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j)
            b[static_cast<size_t>(global_dof(var, j, e) - 1)] +=
                m.W[static_cast<size_t>((e - 1) * mesh::NPEREL + j - 1)] * f(node(j, e));
    return b;
}

// Assigns rather than adds, so the last element visited decides a shared dof. After periodic
// joining, f should agree on both sides for the result to be independent of that order.
std::vector<double> nodal(char var, const std::function<double(const Point&)>& f) {
    std::vector<double> v(static_cast<size_t>(number(var)), 0.0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= mesh::NPEREL; ++j) v[static_cast<size_t>(global_dof(var, j, e) - 1)] = f(node(j, e));
    return v;
}

// Both arrays are taken by value because dgesv overwrites A with its factors and b with the
// solution.
std::vector<double> dense_solve(std::vector<double> A, int n, std::vector<double> b) {
    // Also keeps the division below away from zero.
    if (n == 0) return b;
    // The number of right-hand sides follows from b's length: n entries mean one, and an n by n
    // identity means n.
    const int nrhs = static_cast<int>(b.size()) / n;
    std::vector<int> ipiv(static_cast<size_t>(n));
    int info = 0;
    dgesv_(&n, &nrhs, A.data(), &n, ipiv.data(), b.data(), &n, &info);
    // A failed solve records a test failure but does not stop the caller, which then gets b
    // without a valid solution.
    EXPECT_EQ(info, 0);
    return b;
}

// Runs over the length of a, so b needs at least as many entries. Empty input gives 0.
double max_abs_diff(const std::vector<double>& a, const std::vector<double>& b) {
    double m = 0.0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::fabs(a[i] - b[i]));
    return m;
}

testing::AssertionResult same_bits_as_parts(const std::vector<core::cplx>& z, const std::vector<double>& re,
                                            const std::vector<double>& im) {
    // Checked first because the loop indexes all three vectors by z's length. The values are then
    // compared without any tolerance.
    if (z.size() != re.size() || z.size() != im.size()) return testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < z.size(); ++i)
        if (z[i].real() != re[i] || z[i].imag() != im[i])
            return testing::AssertionFailure() << "entry " << i << ": " << z[i] << " against (" << re[i] << ","
                                               << im[i] << ")";
    return testing::AssertionSuccess();
}

double max_abs(const std::vector<double>& a) {
    double m = 0.0;
    for (double v : a) m = std::max(m, std::fabs(v));
    return m;
}

// Lets a test run code that may end the process. Changes fn makes to memory stay in the child;
// only its output and exit status come back.
ChildResult run_in_child(const std::function<void()>& fn) {
    char path[] = "/tmp/condense_child_XXXXXX";
    // mkstemp creates the file and writes its name into path. The descriptor is closed because the
    // child reopens the file by name.
    const int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    close(fd);
    // Text still buffered at the fork would otherwise be inherited by the child and could be
    // written twice.
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        // Status 99 reports that the redirection failed, in which case fn has not run.
        if (std::freopen(path, "w", stdout) == nullptr) _exit(99);
        fn();
        std::fflush(stdout);
        // _exit skips the exit handlers and static destructors inherited from the test process,
        // and does not flush stdio, hence the explicit flush before it. If fn itself exits, its
        // own status is returned instead.
        _exit(0);
    }
    int wstatus = 0;
    // Waiting first means the child has finished writing before the file is read.
    waitpid(pid, &wstatus, 0);
    ChildResult r;
    // A child ended by a signal leaves the status at -1, though any output that reached the file
    // is still returned.
    if (WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    std::remove(path);
    return r;
}

} // namespace cx

namespace {
// The process-wide settings that the program makes at start-up.
class RuntimeEnvironment : public testing::Environment {
public:
    // Google Test calls this once before the first test of a run, so tests find the runtime
    // already initialised.
    void SetUp() override { core::init_runtime(); }
};
// The variable exists for its initialiser, which registers the environment during static
// initialisation. Google Test takes ownership of the object, so it must not be deleted here.
const testing::Environment* const runtime_environment =
    testing::AddGlobalTestEnvironment(new RuntimeEnvironment);
} // namespace
