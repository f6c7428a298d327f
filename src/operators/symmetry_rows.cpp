// Symmetry sides in the viscous solves: classification of the side nodes,
// held rows of the boundary systems, and the normal-component constraints of
// sides that lie along neither axis.
#include "operators/symmetry_rows.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/parameters.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/sparse_direct.hpp"

namespace symmetry_rows {

core::Array<int, 1> HELD_U, HELD_V, HELD_POS_U, HELD_POS_V;
int NUM_OBLIQUE = 0;
long RESPONSE_LIMIT = 4L << 20;
core::Array<int, 1> OBLIQUE_U, OBLIQUE_V;
core::Array<double, 1> OBLIQUE_NX, OBLIQUE_NY;

namespace {

// Constraint data of the base flow: the LU factors of the constraint matrix
// and their pivots.
core::Array<double, 2> CONSTRAINT_LU;
core::Array<int, 1> CONSTRAINT_PIVOTS;
// The boundary responses S^-1 e_(dofs(t)) of the u and v systems over their
// free dofs, one column per constraint, kept when they fit the limit.
core::Array<double, 2> RESPONSES_U, RESPONSES_V;

// Relative tolerance for "all nodes of a side at one coordinate".
constexpr double ALIGNED_TOL = 1e-9;

// Tensor position (p, q) of node k of side j (side-node order).
void side_position(int j, int k, int n, int& p, int& q) {
    switch (j) {
        case 1: p = 1; q = k; break;
        case 2: p = k; q = n; break;
        case 3: p = n; q = k; break;
        default: p = k; q = 1; break;
    }
}

// One constrained node as it is gathered from the sides through it.
struct NodeNormal {
    int dof_v = 0;
    double nx = 0.0, ny = 0.0;  // sum of unit normals, signs aligned to the first
    bool crossing = false;      // sides of different directions meet here
};

void store(core::Array<int, 1>& a, const std::vector<int>& v) {
    a.deallocate();
    a.allocate(static_cast<int>(v.size()));
    for (size_t i = 0; i < v.size(); ++i) a(static_cast<long>(i) + 1) = v[i];
}

// Every element boundary position whose dof (through BMAP) is marked.
std::vector<int> positions_of(const core::Array<int, 1>& bmap, const std::vector<char>& mark) {
    std::vector<int> pos;
    const long npos = static_cast<long>(mesh::NELEM) * mesh::NB;
    for (long p = 1; p <= npos; ++p)
        if (mark[static_cast<size_t>(bmap(p))]) pos.push_back(static_cast<int>(p));
    return pos;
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

// Adds to C(s, t) the products n_s (S^-1 e_(dofs(t)))(dofs(s)) n_t of one
// component's system (field 0, nmh free dofs): one solve per constraint.
// The columns are kept in `kept` when the limit allows.
void add_responses(core::Array<double, 2>& C, const core::Array<int, 1>& dofs,
                   const core::Array<double, 1>& normal, int nmh, mat_ops::SOLVER_HANDLE& h,
                   const mat_ops::CSR_MATRIX& a, core::Array<double, 2>& kept) {
    const int m = NUM_OBLIQUE;
    kept.deallocate();
    if (static_cast<long>(m) * nmh <= RESPONSE_LIMIT && nmh > 0) kept.allocate(nmh, m);
    std::vector<double> b(static_cast<size_t>(std::max(nmh, 1)), 0.0), x(b.size(), 0.0);
    for (int t = 1; t <= m; ++t) {
        b[static_cast<size_t>(dofs(t) - 1)] = 1.0;
        solve(h, a, b.data(), x.data());
        b[static_cast<size_t>(dofs(t) - 1)] = 0.0;
        for (int s = 1; s <= m; ++s)
            C(s, t) += normal(s) * x[static_cast<size_t>(dofs(s) - 1)] * normal(t);
        if (kept.is_allocated())
            for (int d = 1; d <= nmh; ++d) kept(d, t) = x[static_cast<size_t>(d - 1)];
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
void correct_component(core::View1<double> X, const core::Array<int, 1>& dofs,
                       const core::Array<double, 1>& normal, int nmh, mat_ops::SOLVER_HANDLE& h,
                       const mat_ops::CSR_MATRIX& a, const core::Array<double, 2>& kept,
                       const core::Array<int, 1>& bmap, int nbndry, std::span<const double> invhi_lct,
                       Scratch& s) {
    const int m = NUM_OBLIQUE;
    const int nb = mesh::NB, ni = mesh::NI, nelem = mesh::NELEM;
    s.rhs.assign(static_cast<size_t>(std::max(std::max(nmh, m), 1)), 0.0);
    s.wb.assign(static_cast<size_t>(nbndry) + 1, 0.0);
    double* wb = s.wb.data();  // 1-based over the boundary dofs
    if (kept.is_allocated()) {
        // Kept responses: w_B = -R (normal lambda), one dense product.
        for (int t = 1; t <= m; ++t)
            s.rhs[static_cast<size_t>(t - 1)] = normal(t) * s.lambda[static_cast<size_t>(t - 1)];
        const double minus_one = -1.0, zero = 0.0;
        const int inc = 1;
        dgemv_("N", &nmh, &m, &minus_one, kept.data(), &nmh, s.rhs.data(), &inc, &zero, wb + 1, &inc, 1);
    } else {
        for (int t = 1; t <= m; ++t)
            s.rhs[static_cast<size_t>(dofs(t) - 1)] -= normal(t) * s.lambda[static_cast<size_t>(t - 1)];
        solve(h, a, s.rhs.data(), wb + 1);
    }
    for (int d = 1; d <= nmh; ++d) X(d) += wb[d];
    if (ni < 1) return;
    s.we.resize(static_cast<size_t>(nb));
    const long nb_ni = static_cast<long>(nb) * ni;
    for (int e = 1; e <= nelem; ++e) {
        const long bbase = static_cast<long>(e - 1) * nb;
        bool any = false;
        for (int j = 1; j <= nb; ++j) {
            const double w = wb[bmap(bbase + j)];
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

} // namespace

void MAKE_SYMMETRY_ROWS() {
    const int n = parameters::N;
    const int nelem = mesh::NELEM;
    const int ntags = parameters::NUM_BNDRYS;
    std::vector<char> symm(static_cast<size_t>(std::max(ntags, 0)) + 1, 0);
    for (int t = 0; t <= ntags; ++t)
        symm[static_cast<size_t>(t)] = mesh::THIS_ID("vel", "symmetry", mesh::BNDRY_ID(t)) ? 1 : 0;

    std::vector<char> hold_u(static_cast<size_t>(std::max(mesh::NBNDRY_U, 0)) + 1, 0);
    std::vector<char> hold_v(static_cast<size_t>(std::max(mesh::NBNDRY_V, 0)) + 1, 0);
    std::map<int, NodeNormal> oblique;  // by u dof

    const bool planar_mesh = mesh::NDIM == 2 && n >= 2;
    std::vector<double> xs(static_cast<size_t>(std::max(n, 1))), ys(xs.size());
    for (int e = 1; planar_mesh && e <= nelem; ++e) {
        for (int j = 1; j <= 4; ++j) {
            const int tag = mesh::MSH_ELEMS(e).B(j);
            if (tag < 0 || tag > ntags || !symm[static_cast<size_t>(tag)]) continue;
            int local[64];
            int* loc = n <= 64 ? local : nullptr;
            std::vector<int> big;
            if (!loc) {
                big.resize(static_cast<size_t>(n));
                loc = big.data();
            }
            for (int k = 1; k <= n; ++k) {
                int p = 0, q = 0;
                side_position(j, k, n, p, q);
                loc[k - 1] = mesh::ELEM_NUM_MAP(p, q, 1);
                const int g = mesh::GLOBAL_NUMBER(loc[k - 1], e);
                xs[static_cast<size_t>(k - 1)] = mesh::GLOBAL_X(g);
                ys[static_cast<size_t>(k - 1)] = mesh::GLOBAL_Y(g);
            }
            const double len = std::hypot(xs[static_cast<size_t>(n - 1)] - xs[0],
                                          ys[static_cast<size_t>(n - 1)] - ys[0]);
            double dx = 0.0, dy = 0.0;
            for (int k = 1; k < n; ++k) {
                dx = std::max(dx, std::fabs(xs[static_cast<size_t>(k)] - xs[0]));
                dy = std::max(dy, std::fabs(ys[static_cast<size_t>(k)] - ys[0]));
            }
            const bool along_x = dy <= ALIGNED_TOL * len;
            const bool along_y = dx <= ALIGNED_TOL * len;
            for (int k = 1; k <= n; ++k) {
                const int du = mesh::GLOBAL_NUMBER_U(loc[k - 1], e);
                const int dv = mesh::GLOBAL_NUMBER_V(loc[k - 1], e);
                if (along_x) {
                    hold_v[static_cast<size_t>(dv)] = 1;
                    continue;
                }
                if (along_y) {
                    hold_u[static_cast<size_t>(du)] = 1;
                    continue;
                }
                // Tangent along the side from the coordinates' derivative.
                double tx = 0.0, ty = 0.0;
                for (int m = 1; m <= n; ++m) {
                    tx += mesh::DIJ(k, m) * xs[static_cast<size_t>(m - 1)];
                    ty += mesh::DIJ(k, m) * ys[static_cast<size_t>(m - 1)];
                }
                const double t = std::hypot(tx, ty);
                if (!(t > 0.0)) continue;
                double nx = ty / t, ny = -tx / t;
                auto [it, fresh] = oblique.try_emplace(du);
                NodeNormal& node = it->second;
                if (fresh) {
                    node.dof_v = dv;
                } else {
                    const double l = std::hypot(node.nx, node.ny);
                    const double ax = node.nx / l, ay = node.ny / l;
                    if (ax * nx + ay * ny < 0.0) nx = -nx, ny = -ny;
                    if (std::fabs(ax * ny - ay * nx) > 1e-6) node.crossing = true;
                }
                node.nx += nx;
                node.ny += ny;
            }
        }
    }

    // Resolution: an oblique node that is also on a side along an axis, or
    // where oblique sides of different directions meet, holds both.
    std::vector<int> ou, ov;
    std::vector<double> onx, ony;
    for (const auto& [du, node] : oblique) {
        const int dv = node.dof_v;
        if (du > mesh::NMH_U || dv > mesh::NMH_V) continue;  // a Dirichlet value stands
        if (node.crossing || hold_u[static_cast<size_t>(du)] || hold_v[static_cast<size_t>(dv)]) {
            hold_u[static_cast<size_t>(du)] = 1;
            hold_v[static_cast<size_t>(dv)] = 1;
            continue;
        }
        const double l = std::hypot(node.nx, node.ny);
        ou.push_back(du);
        ov.push_back(dv);
        onx.push_back(node.nx / l);
        ony.push_back(node.ny / l);
    }
    // Dirichlet dofs keep their prescribed values.
    for (int d = mesh::NMH_U + 1; d <= mesh::NBNDRY_U; ++d) hold_u[static_cast<size_t>(d)] = 0;
    for (int d = mesh::NMH_V + 1; d <= mesh::NBNDRY_V; ++d) hold_v[static_cast<size_t>(d)] = 0;

    std::vector<int> held;
    for (int d = 1; d <= mesh::NBNDRY_U; ++d)
        if (hold_u[static_cast<size_t>(d)]) held.push_back(d);
    store(HELD_U, held);
    held.clear();
    for (int d = 1; d <= mesh::NBNDRY_V; ++d)
        if (hold_v[static_cast<size_t>(d)]) held.push_back(d);
    store(HELD_V, held);
    store(HELD_POS_U, positions_of(mesh::BMAP_U, hold_u));
    store(HELD_POS_V, positions_of(mesh::BMAP_V, hold_v));

    NUM_OBLIQUE = static_cast<int>(ou.size());
    store(OBLIQUE_U, ou);
    store(OBLIQUE_V, ov);
    OBLIQUE_NX.deallocate();
    OBLIQUE_NY.deallocate();
    OBLIQUE_NX.allocate(NUM_OBLIQUE);
    OBLIQUE_NY.allocate(NUM_OBLIQUE);
    for (int s = 1; s <= NUM_OBLIQUE; ++s) {
        OBLIQUE_NX(s) = onx[static_cast<size_t>(s - 1)];
        OBLIQUE_NY(s) = ony[static_cast<size_t>(s - 1)];
    }
    CONSTRAINT_LU.deallocate();
    CONSTRAINT_PIVOTS.deallocate();
    RESPONSES_U.deallocate();
    RESPONSES_V.deallocate();
}

void HOLD_SYMMETRY_ROWS(mat_ops::CSR_MATRIX& AHH, int VAR, int NMH) {
    const core::Array<int, 1>& held = VAR == 1 ? HELD_U : HELD_V;
    if ((VAR != 1 && VAR != 2) || !held.is_allocated() || held.size() == 0 || NMH < 1) return;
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
    if (VAR != 1 && VAR != 2) return;
    const core::Array<int, 1>& held = VAR == 1 ? HELD_U : HELD_V;
    const core::Array<int, 1>& pos = VAR == 1 ? HELD_POS_U : HELD_POS_V;
    const core::Array<int, 1>& bmap = VAR == 1 ? mesh::BMAP_U : mesh::BMAP_V;
    if (!held.is_allocated() || held.size() == 0) return;
    const int nb = mesh::NB, ni = mesh::NI;
    // Interiors first, from the values the boundary solve gave the held dofs.
    if (ni >= 1) {
        const long nb_ni = static_cast<long>(nb) * ni;
        for (long i = 1; i <= pos.size(); ++i) {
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
    }
    for (long i = 1; i <= held.size(); ++i)
        if (held(i) <= NMH) X(held(i)) = 0.0;
}

void REMOVE_NORMAL_COMPONENTS(core::View1<double> U, core::View1<double> V) {
    for (long i = 1; i <= HELD_U.size(); ++i) U(HELD_U(i)) = 0.0;
    for (long i = 1; i <= HELD_V.size(); ++i) V(HELD_V(i)) = 0.0;
    for (int s = 1; s <= NUM_OBLIQUE; ++s) {
        const int du = OBLIQUE_U(s), dv = OBLIQUE_V(s);
        const double nx = OBLIQUE_NX(s), ny = OBLIQUE_NY(s);
        const double un = nx * U(du) + ny * V(dv);
        U(du) -= un * nx;
        V(dv) -= un * ny;
    }
}

void MAKE_OBLIQUE_COUPLING() {
    const int m = NUM_OBLIQUE;
    if (m < 1 || element::FIELDS_STARTINDEX != 0) return;
    const int nmh_u = element::NMH_FIELDS_U(0), nmh_v = element::NMH_FIELDS_V(0);
    // A constraint on a dof the field holds fixed (the axis) is dropped.
    int kept = 0;
    for (int s = 1; s <= m; ++s) {
        if (OBLIQUE_U(s) > nmh_u || OBLIQUE_V(s) > nmh_v) continue;
        ++kept;
        OBLIQUE_U(kept) = OBLIQUE_U(s);
        OBLIQUE_V(kept) = OBLIQUE_V(s);
        OBLIQUE_NX(kept) = OBLIQUE_NX(s);
        OBLIQUE_NY(kept) = OBLIQUE_NY(s);
    }
    NUM_OBLIQUE = kept;
    if (kept < 1) return;
    CONSTRAINT_LU.allocate(kept, kept);
    CONSTRAINT_LU.fill(0.0);
    CONSTRAINT_PIVOTS.allocate(kept);
    add_responses(CONSTRAINT_LU, OBLIQUE_U, OBLIQUE_NX, nmh_u, element::HANDLE_HHH_FIELDS_U(0),
                  element::HHH_FIELDS_U(0), RESPONSES_U);
    add_responses(CONSTRAINT_LU, OBLIQUE_V, OBLIQUE_NY, nmh_v, element::HANDLE_HHH_FIELDS_V(0),
                  element::HHH_FIELDS_V(0), RESPONSES_V);
    int info = 0;
    dgetrf_(&kept, &kept, CONSTRAINT_LU.data(), &kept, CONSTRAINT_PIVOTS.data(), &info);
    if (info != 0) NUM_OBLIQUE = 0;  // no usable constraint system: leave the sides free
}

void IMPOSE_OBLIQUE_SIDES(core::View1<double> U, core::View1<double> V) {
    const int m = NUM_OBLIQUE;
    if (m < 1 || !CONSTRAINT_LU.is_allocated()) return;
    Scratch& s = scratch();
    s.lambda.resize(static_cast<size_t>(m));
    for (int t = 1; t <= m; ++t)
        s.lambda[static_cast<size_t>(t - 1)] =
            OBLIQUE_NX(t) * U(OBLIQUE_U(t)) + OBLIQUE_NY(t) * V(OBLIQUE_V(t));
    int info = 0;
    const int one = 1;
    dgetrs_("N", &m, &one, CONSTRAINT_LU.data(), &m, CONSTRAINT_PIVOTS.data(), s.lambda.data(), &m,
            &info, 1);
    correct_component(U, OBLIQUE_U, OBLIQUE_NX, element::NMH_FIELDS_U(0),
                      element::HANDLE_HHH_FIELDS_U(0), element::HHH_FIELDS_U(0), RESPONSES_U, mesh::BMAP_U,
                      mesh::NBNDRY_U, element::field_slice(element::INVHI_LCT_FIELDS_U, 0), s);
    correct_component(V, OBLIQUE_V, OBLIQUE_NY, element::NMH_FIELDS_V(0),
                      element::HANDLE_HHH_FIELDS_V(0), element::HHH_FIELDS_V(0), RESPONSES_V, mesh::BMAP_V,
                      mesh::NBNDRY_V, element::field_slice(element::INVHI_LCT_FIELDS_V, 0), s);
}

} // namespace symmetry_rows
