// Symmetry correction of 2D velocity fields: per element, one dense side
// system per symmetry side, then the mass-weighted merge of the element
// copies into the boundary dofs.
#include "timeint/ti_symmetry.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "core/scratch.hpp"
#include "core/parameters.hpp"
#include "core/constants.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/element.hpp"
#include "operators/mat_ops.hpp"
#include "operators/nml_vect.hpp"
#include "operators/spatial_derivs.hpp"
#include "platform/blas_lapack.hpp"

namespace ti_symmetry {

namespace {

// Work storage of one thread; grown when a larger mesh comes by, never shrunk.
struct Scratch {
    std::vector<double> u_local, v_local;  // one element's copies, NPEREL each
    std::vector<double> dx_full, dy_full;  // NPEREL x NPEREL, column by column
    std::vector<int> lhs_indices;          // N
    std::vector<int> rhs_indices;          // NPEREL - N
    std::vector<double> matrix_lhs;        // 2N x 2N
    std::vector<double> rhs_vect;          // 2N
    std::vector<int> ipiv;                 // 2N
    std::vector<double> u_g_bndry, v_g_bndry;  // NBNDRY_U, NBNDRY_V
    std::vector<char> symm_tag;            // per boundary tag 0..NUM_BNDRYS
};

Scratch& scratch() {
    thread_local Scratch s;
    return s;
}

using core::sized;

// Tensor position (p, q) of node k of side j.
inline void side_position(int j, int k, int n, int& p, int& q) {
    switch (j) {
        case 1: p = 1; q = k; break;
        case 2: p = k; q = n; break;
        case 3: p = n; q = k; break;
        default: p = k; q = 1; break;
    }
}

// Local numbers of the side's nodes (side-node order) and of the element's
// other nodes (p running fastest).
void side_indices(int j, int n, int* lhs, int* rhs) {
    for (int k = 1; k <= n; ++k) {
        int p = 0, q = 0;
        side_position(j, k, n, p, q);
        lhs[k - 1] = mesh::ELEM_NUM_MAP(p, q, 1);
    }
    int m = 0;
    for (int q = 1; q <= n; ++q)
        for (int p = 1; p <= n; ++p) {
            const bool on_side = (j == 1 && p == 1) || (j == 2 && q == n) || (j == 3 && p == n) ||
                                 (j == 4 && q == 1);
            if (!on_side) rhs[m++] = mesh::ELEM_NUM_MAP(p, q, 1);
        }
}

// Corner shared by sides j and j+1 (j = 4 with side 1 first: (4, 1) is the
// pair ending at (1, 1)).
inline int corner_node(int pair, int n) {
    switch (pair) {
        case 0: return mesh::ELEM_NUM_MAP(1, 1, 1);  // sides 4 and 1
        case 1: return mesh::ELEM_NUM_MAP(1, n, 1);  // sides 1 and 2
        case 2: return mesh::ELEM_NUM_MAP(n, n, 1);  // sides 2 and 3
        default: return mesh::ELEM_NUM_MAP(n, 1, 1); // sides 3 and 4
    }
}

// Solves the side system of side j of element e on the element copies.
// Returns without changing the copies when the factorisation meets a zero
// pivot.
void correct_side(Scratch& s, int e, int j) {
    const int n = parameters::N;
    const int nperel = mesh::NPEREL;
    const int nq2 = 2 * n;
    int* lhs = s.lhs_indices.data();
    int* rhs = s.rhs_indices.data();
    side_indices(j, n, lhs, rhs);

    if (parameters::AXISYMMETRIC) {
        bool on_axis = true;
        for (int k = 0; k < n && on_axis; ++k)
            on_axis = mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(lhs[k], e)) <= mesh::AXIS_RADIUS;
        if (on_axis) return;
    }

    double* a = s.matrix_lhs.data();
    const double* dx = s.dx_full.data();
    const double* dy = s.dy_full.data();
    auto at = [nperel](int row, int col) {
        return static_cast<size_t>(col - 1) * nperel + (row - 1);
    };
    for (int k = 0; k < nq2 * nq2; ++k) a[k] = 0.0;
    for (int k = 1; k <= n; ++k) {
        a[(k - 1) + static_cast<size_t>(k - 1) * nq2] = nml_vect::NX_2D(k, j, e);
        a[(k - 1) + static_cast<size_t>(n + k - 1) * nq2] = nml_vect::NY_2D(k, j, e);
    }
    for (int r = 1; r <= n; ++r) {
        const int ar = lhs[r - 1];
        for (int t = 1; t <= n; ++t) {
            const int b = lhs[t - 1];
            a[(n + r - 1) + static_cast<size_t>(t - 1) * nq2] = -dy[at(ar, b)];
            a[(n + r - 1) + static_cast<size_t>(n + t - 1) * nq2] = dx[at(ar, b)];
        }
    }

    double* rv = s.rhs_vect.data();
    for (int k = 0; k < nq2; ++k) rv[k] = 0.0;
    const int nother = nperel - n;
    for (int r = 1; r <= n; ++r) {
        const int ar = lhs[r - 1];
        double su = 0.0, sv = 0.0;
        for (int m = 0; m < nother; ++m) {
            const int o = rhs[m];
            su += dy[at(ar, o)] * s.u_local[o - 1];
            sv += dx[at(ar, o)] * s.v_local[o - 1];
        }
        rv[n + r - 1] = su - sv;
    }

    int info = 0;
    dgetrf_(&nq2, &nq2, a, &nq2, s.ipiv.data(), &info);
    if (info > 0) return;  // singular side system: leave the side as it is
    const int one = 1;
    dgetrs_("N", &nq2, &one, a, &nq2, s.ipiv.data(), rv, &nq2, &info, 1);

    for (int k = 1; k <= n; ++k) {
        s.u_local[lhs[k - 1] - 1] = rv[k - 1];
        s.v_local[lhs[k - 1] - 1] = rv[n + k - 1];
    }
}

} // namespace

void SYMMETRY_BNDRY_CORRECTION_2D(core::View1<double> U_GLBL, core::View1<double> V_GLBL) {
    const int n = parameters::N;
    const int nelem = mesh::NELEM;
    const int nperel = mesh::NPEREL;
    const int nb = mesh::NB;
    const int nbndry_u = mesh::NBNDRY_U;
    const int nbndry_v = mesh::NBNDRY_V;
    const int nbndry_tags = parameters::NUM_BNDRYS;

    Scratch& s = scratch();
    sized(s.u_local, nperel);
    sized(s.v_local, nperel);
    sized(s.dx_full, static_cast<long>(nperel) * nperel);
    sized(s.dy_full, static_cast<long>(nperel) * nperel);
    sized(s.lhs_indices, n);
    sized(s.rhs_indices, nperel - n);
    sized(s.matrix_lhs, 4L * n * n);
    sized(s.rhs_vect, 2L * n);
    sized(s.ipiv, 2L * n);
    double* ug = sized(s.u_g_bndry, nbndry_u);
    double* vg = sized(s.v_g_bndry, nbndry_v);
    char* symm = sized(s.symm_tag, nbndry_tags + 1L);

    // The symmetry test of each boundary tag, once per call.
    for (int t = 0; t <= nbndry_tags; ++t)
        symm[t] = mesh::THIS_ID("vel", "symmetry", mesh::BNDRY_ID(t)) ? 1 : 0;

    for (int g = 0; g < nbndry_u; ++g) ug[g] = 0.0;
    for (int g = 0; g < nbndry_v; ++g) vg[g] = 0.0;

    // Each element is gathered, corrected, weighted and summed into the
    // boundary accumulators before the next one; the global arrays are
    // written only at the end, so every element starts from the values
    // passed in and the sums run in element, then local node order.
    for (int e = 1; e <= nelem; ++e) {
        const long base = static_cast<long>(e - 1) * nperel;
        bool flags[4];
        bool any = false;
        for (int j = 1; j <= 4; ++j) {
            const int tag = mesh::MSH_ELEMS(e).B(j);
            flags[j - 1] = tag >= 0 && tag <= nbndry_tags && symm[tag] != 0;
            any = any || flags[j - 1];
        }
        // Only the boundary nodes 1..NB enter the merge; the interior ones
        // are needed by the side systems alone.
        const int ngather = any ? nperel : nb;
        for (int i = 1; i <= ngather; ++i) {
            s.u_local[i - 1] = U_GLBL(mesh::GLOBAL_NUMBER_U(i, e));
            s.v_local[i - 1] = V_GLBL(mesh::GLOBAL_NUMBER_V(i, e));
        }
        if (any) {
            mat_ops::MAT_CONV_CSR_TO_REAL_MATRIX(spatial_derivs::DX_CSR(e), s.dx_full.data(),
                                                 nperel, nperel, nperel);
            mat_ops::MAT_CONV_CSR_TO_REAL_MATRIX(spatial_derivs::DY_CSR(e), s.dy_full.data(),
                                                 nperel, nperel, nperel);
            for (int j = 1; j <= 4; ++j)
                if (flags[j - 1]) correct_side(s, e, j);
            // Corners of adjacent symmetry sides: (4, 1), (1, 2), (2, 3), (3, 4).
            for (int pair = 0; pair < 4; ++pair) {
                const int first = pair == 0 ? 4 : pair;
                const int second = pair == 0 ? 1 : pair + 1;
                if (flags[first - 1] && flags[second - 1]) {
                    const int c = corner_node(pair, n);
                    s.u_local[c - 1] = 0.0;
                    s.v_local[c - 1] = 0.0;
                }
            }
        }

        const long bbase = static_cast<long>(e - 1) * nb;
        for (int i = 1; i <= nb; ++i)
            ug[mesh::BMAP_U(bbase + i) - 1] += element::WE(base + i) * s.u_local[i - 1];
        for (int i = 1; i <= nb; ++i)
            vg[mesh::BMAP_V(bbase + i) - 1] += element::WE(base + i) * s.v_local[i - 1];
    }

    for (int g = 1; g <= nbndry_u; ++g) ug[g - 1] = element::INV_MG_U(g) * ug[g - 1];
    for (int g = 1; g <= nbndry_v; ++g) vg[g - 1] = element::INV_MG_V(g) * vg[g - 1];

    const long npos = static_cast<long>(nelem) * nb;
    for (long p = 1; p <= npos; ++p) {
        const int gu = mesh::BMAP_U(p);
        const int gv = mesh::BMAP_V(p);
        U_GLBL(gu) = ug[gu - 1];
        V_GLBL(gv) = vg[gv - 1];
    }
}

// ---- hexahedral elements ---------------------------------------------------------------

namespace {

// LU factors of a face system with its pivots.
struct FaceFactors {
    std::vector<double> matrix;  // the system that was factorised
    std::vector<double> lu;
    std::vector<int> ipiv;
    bool singular = false;
};

// Work storage of one thread for the face systems; grown, never shrunk.
struct FaceScratch {
    std::vector<int> lhs;          // M local numbers of the face nodes
    std::vector<int> face_pos;     // per local node: its face position 0..M-1, or -1
    std::vector<double> matrix;    // 3M x 3M, column by column
    std::vector<double> rhs;       // 3M
    FaceFactors own;               // factors of a system the cache has no room for
};

FaceScratch& face_scratch() {
    thread_local FaceScratch s;
    return s;
}

// The factors of the face systems met so far, by (element, face).  A face's
// system depends on the geometry alone, so the same system comes back every
// step: its factors are reused when the system is equal entry for entry to
// the one they were made from (the same factorisation would give the same
// bits), within a memory limit; past it the factors are made anew.
struct FaceFactorCache {
    std::mutex lock;
    std::unordered_map<long, FaceFactors> faces;
    long doubles = 0;
};

FaceFactorCache& face_factor_cache() {
    static FaceFactorCache c;
    return c;
}

// Doubles the cache may hold (two per system entry): 64 MB.
constexpr long FACE_CACHE_LIMIT = 8L << 20;

// The factors of system A (order m3, column by column) of face f of element
// e: cached ones when they were made from this very system, else new ones
// (kept in the cache while it has room, in the scratch otherwise).  The
// caller holds the cache's lock while it uses them.
const FaceFactors* factors_of(FaceFactorCache& cache, int e, int f, const double* A, int m3, FaceScratch& s) {
    const size_t entries = static_cast<size_t>(m3) * static_cast<size_t>(m3);
    const long key = static_cast<long>(e - 1) * 6 + (f - 1);
    auto it = cache.faces.find(key);
    if (it != cache.faces.end() && it->second.matrix.size() == entries &&
        std::equal(A, A + entries, it->second.matrix.begin()))
        return &it->second;
    FaceFactors* out = &s.own;
    if (it != cache.faces.end()) {
        out = &it->second;
        cache.doubles += 2 * (static_cast<long>(entries) - static_cast<long>(out->matrix.size()));
    } else if (cache.doubles + 2 * static_cast<long>(entries) <= FACE_CACHE_LIMIT) {
        out = &cache.faces[key];
        cache.doubles += 2 * static_cast<long>(entries);
    }
    out->matrix.assign(A, A + entries);
    out->lu.assign(A, A + entries);
    out->ipiv.resize(static_cast<size_t>(m3));
    int info = 0;
    dgetrf_(&m3, &m3, out->lu.data(), &m3, out->ipiv.data(), &info);
    out->singular = info != 0;
    return out;
}

// The face system of face f of element e on the element copies.
void correct_face(FaceScratch& s, int e, int f, double* u, double* v, double* w) {
    const int n = parameters::N;
    const int m = n * n;
    const int m3 = 3 * m;
    int* lhs = s.lhs.data();
    int* pos = s.face_pos.data();
    for (int b = 1; b <= n; ++b)
        for (int a = 1; a <= n; ++a) {
            int p = 0, q = 0, r = 0;
            mesh::face_position(f, a, b, n, p, q, r);
            const int j = (a - 1) + (b - 1) * n;
            lhs[j] = mesh::ELEM_NUM_MAP(p, q, r);
            pos[lhs[j] - 1] = j;
        }

    double* A = s.matrix.data();
    double* rhs = s.rhs.data();
    std::fill(A, A + static_cast<size_t>(m3) * m3, 0.0);
    std::fill(rhs, rhs + m3, 0.0);
    auto at = [m3](int row, int col) { return static_cast<size_t>(col) * m3 + row; };

    const mat_ops::CSR_MATRIX* D[3] = {&spatial_derivs::DX_CSR(e), &spatial_derivs::DY_CSR(e),
                                       &spatial_derivs::DZ_CSR(e)};
    for (int j = 0; j < m; ++j) {
        int a = 0, b = 0;
        a = j % n + 1;
        b = j / n + 1;
        A[at(j, j)] = nml_vect::NX_3D(a, b, f, e);
        A[at(j, m + j)] = nml_vect::NY_3D(a, b, f, e);
        A[at(j, 2 * m + j)] = nml_vect::NZ_3D(a, b, f, e);
        // Rows m + j and 2m + j: the vorticity along t1 and t2,
        //   t . curl u = tx (dw/dy - dv/dz) + ty (du/dz - dw/dx) + tz (dv/dx - du/dy),
        // face-node columns on the left, the other nodes' part on the right.
        const double t[2][3] = {{nml_vect::T1X_3D(a, b, f, e), nml_vect::T1Y_3D(a, b, f, e),
                                 nml_vect::T1Z_3D(a, b, f, e)},
                                {nml_vect::T2X_3D(a, b, f, e), nml_vect::T2Y_3D(a, b, f, e),
                                 nml_vect::T2Z_3D(a, b, f, e)}};
        const int row_node = lhs[j];
        for (int d = 0; d < 3; ++d) {
            const mat_ops::CSR_MATRIX& op = *D[d];
            const int k0 = op.ROWINDEX(row_node), k1 = op.ROWINDEX(row_node + 1);
            for (int k = k0; k < k1; ++k) {
                const int col = op.COL(k);
                const double val = op.VAL(k);
                for (int g = 0; g < 2; ++g) {
                    const int row = (g + 1) * m + j;
                    // Coefficients of u, v, w at column node col in t . curl u.
                    double cu = 0.0, cv = 0.0, cw = 0.0;
                    if (d == 0) {
                        cv = val * t[g][2];
                        cw = -(val * t[g][1]);
                    } else if (d == 1) {
                        cu = -(val * t[g][2]);
                        cw = val * t[g][0];
                    } else {
                        cu = val * t[g][1];
                        cv = -(val * t[g][0]);
                    }
                    const int i = pos[col - 1];
                    if (i >= 0) {
                        A[at(row, i)] += cu;
                        A[at(row, m + i)] += cv;
                        A[at(row, 2 * m + i)] += cw;
                    } else {
                        rhs[row] -= cu * u[col - 1] + cv * v[col - 1] + cw * w[col - 1];
                    }
                }
            }
        }
    }

    for (int j = 0; j < m; ++j) pos[lhs[j] - 1] = -1;

    FaceFactorCache& cache = face_factor_cache();
    const std::lock_guard<std::mutex> hold(cache.lock);
    const FaceFactors* factors = factors_of(cache, e, f, A, m3, s);
    if (factors->singular) return;  // singular face system: leave the face as it is
    const int one = 1;
    int info = 0;
    dgetrs_("N", &m3, &one, factors->lu.data(), &m3, factors->ipiv.data(), rhs, &m3, &info, 1);
    for (int j = 0; j < m; ++j) {
        u[lhs[j] - 1] = rhs[j];
        v[lhs[j] - 1] = rhs[m + j];
        w[lhs[j] - 1] = rhs[2 * m + j];
    }
}

// Work storage of one thread for the whole correction.
struct Scratch3D {
    std::vector<double> u_local, v_local, w_local;           // one element's copies
    std::vector<double> u_g_bndry, v_g_bndry, w_g_bndry;     // accumulators
    std::vector<char> symm_tag;
};

Scratch3D& scratch_3d() {
    thread_local Scratch3D s;
    return s;
}

} // namespace

void CORRECT_SYMMETRY_FACES(int E, const bool (&FLAGS)[6], double* U_LOCAL, double* V_LOCAL, double* W_LOCAL) {
    const int n = parameters::N;
    const long m3 = 3L * n * n;
    FaceScratch& s = face_scratch();
    sized(s.lhs, static_cast<long>(n) * n);
    if (static_cast<long>(s.face_pos.size()) < mesh::NPEREL) s.face_pos.resize(static_cast<size_t>(mesh::NPEREL), -1);
    sized(s.matrix, m3 * m3);
    sized(s.rhs, m3);
    for (int f = 1; f <= 6; ++f)
        if (FLAGS[f - 1]) correct_face(s, E, f, U_LOCAL, V_LOCAL, W_LOCAL);
}

void SYMMETRY_BNDRY_CORRECTION_3D(core::View1<double> U_GLBL, core::View1<double> V_GLBL,
                                  core::View1<double> W_GLBL) {
    const int nelem = mesh::NELEM;
    const int nperel = mesh::NPEREL;
    const int nb = mesh::NB;
    const int nbndry_u = mesh::NBNDRY_U, nbndry_v = mesh::NBNDRY_V, nbndry_w = mesh::NBNDRY_W;
    const int nbndry_tags = parameters::NUM_BNDRYS;

    Scratch3D& s = scratch_3d();
    double* ul = sized(s.u_local, nperel);
    double* vl = sized(s.v_local, nperel);
    double* wl = sized(s.w_local, nperel);
    double* ug = sized(s.u_g_bndry, nbndry_u);
    double* vg = sized(s.v_g_bndry, nbndry_v);
    double* wg = sized(s.w_g_bndry, nbndry_w);
    char* symm = sized(s.symm_tag, nbndry_tags + 1L);
    for (int t = 0; t <= nbndry_tags; ++t)
        symm[t] = mesh::THIS_ID("vel", "symmetry", mesh::BNDRY_ID(t)) ? 1 : 0;
    std::fill(ug, ug + std::max(nbndry_u, 0), 0.0);
    std::fill(vg, vg + std::max(nbndry_v, 0), 0.0);
    std::fill(wg, wg + std::max(nbndry_w, 0), 0.0);

    // Each element is gathered, corrected, weighted and summed into the
    // boundary accumulators before the next; the global arrays are written
    // only at the end, so every element starts from the values passed in.
    for (int e = 1; e <= nelem; ++e) {
        const long base = static_cast<long>(e - 1) * nperel;
        bool flags[6];
        bool any = false;
        for (int f = 1; f <= 6; ++f) {
            const int tag = mesh::MSH_ELEMS(e).B(f);
            flags[f - 1] = tag >= 0 && tag <= nbndry_tags && symm[tag] != 0;
            any = any || flags[f - 1];
        }
        // Only the boundary nodes 1..NB enter the merge; the interior ones
        // are needed by the face systems alone.
        const int ngather = any ? nperel : nb;
        for (int i = 1; i <= ngather; ++i) {
            ul[i - 1] = U_GLBL(mesh::GLOBAL_NUMBER_U(i, e));
            vl[i - 1] = V_GLBL(mesh::GLOBAL_NUMBER_V(i, e));
            wl[i - 1] = W_GLBL(mesh::GLOBAL_NUMBER_W(i, e));
        }
        if (any) CORRECT_SYMMETRY_FACES(e, flags, ul, vl, wl);

        const long bbase = static_cast<long>(e - 1) * nb;
        for (int i = 1; i <= nb; ++i) ug[mesh::BMAP_U(bbase + i) - 1] += element::WE(base + i) * ul[i - 1];
        for (int i = 1; i <= nb; ++i) vg[mesh::BMAP_V(bbase + i) - 1] += element::WE(base + i) * vl[i - 1];
        for (int i = 1; i <= nb; ++i) wg[mesh::BMAP_W(bbase + i) - 1] += element::WE(base + i) * wl[i - 1];
    }

    for (int g = 1; g <= nbndry_u; ++g) ug[g - 1] = element::INV_MG_U(g) * ug[g - 1];
    for (int g = 1; g <= nbndry_v; ++g) vg[g - 1] = element::INV_MG_V(g) * vg[g - 1];
    for (int g = 1; g <= nbndry_w; ++g) wg[g - 1] = element::INV_MG_W(g) * wg[g - 1];

    const long npos = static_cast<long>(nelem) * nb;
    for (long p = 1; p <= npos; ++p) {
        const int gu = mesh::BMAP_U(p), gv = mesh::BMAP_V(p), gw = mesh::BMAP_W(p);
        U_GLBL(gu) = ug[gu - 1];
        V_GLBL(gv) = vg[gv - 1];
        W_GLBL(gw) = wg[gw - 1];
    }
}

} // namespace ti_symmetry
