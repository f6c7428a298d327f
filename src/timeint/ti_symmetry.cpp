// Symmetry correction of 2D velocity fields: per element, one dense side
// system per symmetry side, then the mass-weighted merge of the element
// copies into the boundary dofs.
#include "timeint/ti_symmetry.hpp"

#include <vector>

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

template <typename T>
T* sized(std::vector<T>& v, long n) {
    if (n < 1) n = 1;
    if (static_cast<long>(v.size()) < n) v.resize(static_cast<size_t>(n));
    return v.data();
}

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
            on_axis = mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(lhs[k], e)) <= core::SP_1EM11;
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

} // namespace ti_symmetry
