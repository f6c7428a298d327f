// Element Laplacian and Helmholtz blocks of every field.
//
// Per element the Laplacian LE = DX^T diag(c) DX + DY^T diag(c) DY
// (+ DZ^T diag(WE) DZ) is formed once (c = WE, times the radius in
// axisymmetric runs), copied to every field with the field's wavenumber term
// on its diagonal and cut into boundary, interior and coupling blocks.  The
// Helmholtz blocks are copies of the Laplacian blocks with their mass and
// radial terms added on the diagonal.
#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/constants.hpp"
#include "core/runtime.hpp"
#include "mesh/bmaps.hpp"
#include "mesh/geometry.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "mesh/parallelisation.hpp"
#include "operators/element.hpp"
#include "operators/element_setup.hpp"
#include "operators/element_orders.hpp"
#include "operators/element_outlet.hpp"
#include "operators/mat_ops.hpp"
#include "operators/interior_tensor.hpp"
#include "operators/spatial_derivs.hpp"
#include "operators/static_condensation.hpp"
#include "platform/blas_lapack.hpp"
#include "platform/mpi_processes.hpp"

namespace element {

int FIELDS_STARTINDEX = 0;
int NFIELDS_REDUCED = 0;
bool ISNEEDWVEL = false;
bool SHARE_PLANAR_VELOCITY_BLOCKS = false;
core::Array<double, 1> MODE_FREQS;
core::Array<double, 1> SEF_Z_OMEGAS;
core::Array<int, 1> NMH_FIELDS_P, NMD_FIELDS_P, NMH_FIELDS_U, NMD_FIELDS_U, NMH_FIELDS_V,
    NMD_FIELDS_V, NMH_FIELDS_W, NMD_FIELDS_W, NMH_FIELDS_S, NMD_FIELDS_S;
double LAMBDA = 0.0;
double LAMBDA_S = 0.0;
core::Array<double, 4> LE_B_FIELDS_P, LE_I_FIELDS_P, LE_C_FIELDS, LE_CT_FIELDS;
core::Array<double, 4> HE_B_FIELDS_U, HE_I_FIELDS_U, HE_B_FIELDS_V, HE_I_FIELDS_V, HE_B_FIELDS_W,
    HE_I_FIELDS_W, HE_B_FIELDS_S, HE_I_FIELDS_S;
InteriorInverses INVLE_I_FIELDS_P, INVHE_I_FIELDS_U, INVHE_I_FIELDS_V, INVHE_I_FIELDS_W, INVHE_I_FIELDS_S;

namespace {

constexpr double TWO_PI = 6.283185307179586;
// A wavenumber at most this far from 0 (or from 1) counts as that integer.
constexpr double WAVENUMBER_TOL = core::SP_1EM11;

} // namespace

void own_fourier_fields(int& first, int& last) {
    const mesh::ModeShare& share = mesh::FOURIER_MODES();
    first = share.first();
    last = share.last();
}

long form_blocks(int first, int last) {
    long fields = std::max(last - first + 1, 0);
    if (parameters::FOURIER_ACTIVE && processes::several() && fields > 0)
        fields = std::max(fields, static_cast<long>(parameters::NPLANES / 2 + 1));
    return static_cast<long>(mesh::NELEM) * fields;
}

namespace {

core::Dim field_dim() { return core::Dim(FIELDS_STARTINDEX, NFIELDS_REDUCED); }

// New storage (rows, cols, NELEM, fields) for a block.
void make_block(core::Array<double, 4>& block, int rows, int cols) {
    block.deallocate();
    block.allocate(rows, cols, mesh::NELEM, field_dim());
}

template <class A>
bool has_block_shape(const A& a, int rows, int cols) {
    return a.is_allocated() && a.lbound(1) == 1 && a.extent(1) == rows && a.lbound(2) == 1 &&
           a.extent(2) == cols && a.lbound(3) == 1 && a.extent(3) == mesh::NELEM &&
           a.lbound(4) == FIELDS_STARTINDEX && a.extent(4) == NFIELDS_REDUCED - FIELDS_STARTINDEX + 1;
}

// Interior storage: taken back from the inverse handle when that holds storage
// of the current shape (the handle is left empty); otherwise the stale inverse
// storage is released and new storage made.
void take_interior_block(core::Array<double, 4>& block, InteriorInverses& inverse) {
    const int ni = mesh::NI;
    if (has_block_shape(inverse, ni, ni)) {
        block = inverse.take_blocks();
    } else {
        inverse.deallocate();
        make_block(block, ni, ni);
    }
}

void make_counts(core::Array<int, 1>& nmh, core::Array<int, 1>& nmd) {
    nmh.allocate(field_dim());
    nmd.allocate(field_dim());
}

void set_count(core::Array<int, 1>& nmh, core::Array<int, 1>& nmd, int K, bool axis, int nmh_plain,
               int nmd_plain, int nmh_axis, int nmd_axis) {
    nmh(K) = axis ? nmh_axis : nmh_plain;
    nmd(K) = axis ? nmd_axis : nmd_plain;
}

// Radius of local node row of element e.
double node_radius(int row, int e) { return mesh::GLOBAL_Y(mesh::GLOBAL_NUMBER(row, e)); }

// Mass weight of local node row of element e.
double node_weight(int row, int e) {
    return WE(static_cast<long>(e - 1) * mesh::NPEREL + row);
}

// Field set, wavenumbers, counts and Helmholtz constants.
void set_up_fields() {
    using namespace parameters;
    ISNEEDWVEL = mesh::NDIM == 3 || PERT_ACTIVE || FOURIER_ACTIVE || WVEL_ACTIVE;

    FIELDS_STARTINDEX = 0;
    NFIELDS_REDUCED = 0;
    if (PERT_ACTIVE) NFIELDS_REDUCED = NPERT;
    if (FOURIER_ACTIVE) own_fourier_fields(FIELDS_STARTINDEX, NFIELDS_REDUCED);

    MODE_FREQS.deallocate();
    MODE_FREQS.allocate(field_dim());
    MODE_FREQS.fill(0.0);
    if (PERT_ACTIVE && !FOURIER_ACTIVE)
        for (int K = 1; K <= NPERT; ++K) MODE_FREQS(K) = FLOQ_MODES(K);
    if (FOURIER_ACTIVE) {
        const int nmodes = NPLANES / 2 + 1;
        SEF_Z_OMEGAS.deallocate();
        SEF_Z_OMEGAS.allocate(nmodes);
        for (int K = 1; K <= nmodes; ++K)
            SEF_Z_OMEGAS(K) = (static_cast<double>(K - 1) * TWO_PI) / SEF_SPAN;
        for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K) MODE_FREQS(K) = SEF_Z_OMEGAS(K);
    }

    for (auto* a : {&NMH_FIELDS_P, &NMD_FIELDS_P, &NMH_FIELDS_U, &NMD_FIELDS_U, &NMH_FIELDS_V,
                    &NMD_FIELDS_V, &NMH_FIELDS_W, &NMD_FIELDS_W, &NMH_FIELDS_S, &NMD_FIELDS_S})
        a->deallocate();
    make_counts(NMH_FIELDS_P, NMD_FIELDS_P);
    make_counts(NMH_FIELDS_U, NMD_FIELDS_U);
    make_counts(NMH_FIELDS_V, NMD_FIELDS_V);
    if (ISNEEDWVEL) make_counts(NMH_FIELDS_W, NMD_FIELDS_W);
    if (SCALAR_ACTIVE) make_counts(NMH_FIELDS_S, NMD_FIELDS_S);

    for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K) {
        const double m = MODE_FREQS(K);
        const bool axis_m = AXISYMMETRIC && std::abs(m) > WAVENUMBER_TOL;
        set_count(NMH_FIELDS_P, NMD_FIELDS_P, K, axis_m, mesh::NMH_P, mesh::NMD_P,
                  mesh::NMH_OFFAXIS_P, mesh::NMD_AXIS_P);
        set_count(NMH_FIELDS_U, NMD_FIELDS_U, K, axis_m, mesh::NMH_U, mesh::NMD_U,
                  mesh::NMH_OFFAXIS_U, mesh::NMD_AXIS_U);
        set_count(NMH_FIELDS_V, NMD_FIELDS_V, K, AXISYMMETRIC, mesh::NMH_V, mesh::NMD_V,
                  mesh::NMH_OFFAXIS_V, mesh::NMD_AXIS_V);
        if (ISNEEDWVEL)
            set_count(NMH_FIELDS_W, NMD_FIELDS_W, K, AXISYMMETRIC && std::abs(m - 1.0) > WAVENUMBER_TOL,
                      mesh::NMH_W, mesh::NMD_W, mesh::NMH_OFFAXIS_W, mesh::NMD_AXIS_W);
        if (SCALAR_ACTIVE)
            set_count(NMH_FIELDS_S, NMD_FIELDS_S, K, axis_m, mesh::NMH_S, mesh::NMD_S,
                      mesh::NMH_OFFAXIS_S, mesh::NMD_AXIS_S);
    }
}

// Storage of every block of the current field set.  Blocks the run does not
// build are released, so that none of an earlier INIT outlives its shape.
void provide_blocks() {
    const int nb = mesh::NB;
    const int ni = mesh::NI;
    const bool inner = mesh::HAS_INNER_NODES;
    const bool scalar = parameters::SCALAR_ACTIVE;

    make_block(LE_B_FIELDS_P, nb, nb);
    make_block(HE_B_FIELDS_U, nb, nb);
    // A component that shares u's blocks has none of its own.
    const bool own_v = !V_SHARES_U_BLOCKS, own_w = ISNEEDWVEL && !W_SHARES_U_BLOCKS;
    if (own_v) make_block(HE_B_FIELDS_V, nb, nb);
    else HE_B_FIELDS_V.deallocate();
    if (inner) {
        make_block(LE_C_FIELDS, nb, ni);
        make_block(LE_CT_FIELDS, ni, nb);
    } else {
        LE_C_FIELDS.deallocate();
        LE_CT_FIELDS.deallocate();
    }
    if (own_w) make_block(HE_B_FIELDS_W, nb, nb);
    else HE_B_FIELDS_W.deallocate();
    if (scalar) make_block(HE_B_FIELDS_S, nb, nb);
    else HE_B_FIELDS_S.deallocate();

    if (inner) {
        take_interior_block(LE_I_FIELDS_P, INVLE_I_FIELDS_P);
        take_interior_block(HE_I_FIELDS_U, INVHE_I_FIELDS_U);
        if (own_v) take_interior_block(HE_I_FIELDS_V, INVHE_I_FIELDS_V);
        else HE_I_FIELDS_V.deallocate();
        if (own_w) take_interior_block(HE_I_FIELDS_W, INVHE_I_FIELDS_W);
        else HE_I_FIELDS_W.deallocate();
        if (scalar) take_interior_block(HE_I_FIELDS_S, INVHE_I_FIELDS_S);
        else HE_I_FIELDS_S.deallocate();
    } else {
        for (auto* a : {&LE_I_FIELDS_P, &HE_I_FIELDS_U, &HE_I_FIELDS_V, &HE_I_FIELDS_W,
                        &HE_I_FIELDS_S})
            a->deallocate();
    }
    // The inverse and product members of a sharing component (an earlier
    // INIT's) go too: its solves read u's.
    if (!own_v)
        release_blocks(INVHE_I_FIELDS_V, LC_INVHI_FIELDS_V, INVHI_LCT_FIELDS_V);
    if (ISNEEDWVEL && !own_w) release_blocks(INVHE_I_FIELDS_W, LC_INVHI_FIELDS_W, INVHI_LCT_FIELDS_W);
}

// One term D^T diag(c) D of the element Laplacian: the weighted operator is
// scattered into the dense work matrix, then one sparse product adds the
// term to LE (beta 1) or replaces LE by it (beta 0).
void add_laplacian_term(const mat_ops::CSR_MATRIX& D, int e, bool radius_weighted, double beta,
                        core::Array<double, 2>& LE, core::Array<double, 2>& DUMMY_CSR_VALS) {
    const int nperel = mesh::NPEREL;
    DUMMY_CSR_VALS.fill(0.0);
    for (int ROW = 1; ROW <= nperel; ++ROW) {
        const int FST = D.ROWINDEX(ROW);
        const int LST = D.ROWINDEX(ROW + 1) - 1;
        if (LST < FST) continue;
        const double w = node_weight(ROW, e);
        if (radius_weighted) {
            const double r = node_radius(ROW, e);
            for (int j = FST; j <= LST; ++j) DUMMY_CSR_VALS(ROW, D.COL(j)) = (D.VAL(j) * w) * r;
        } else {
            for (int j = FST; j <= LST; ++j) DUMMY_CSR_VALS(ROW, D.COL(j)) = D.VAL(j) * w;
        }
    }
    // LE(:, j) (+)= D^T times column j of the weighted operator, the rows of
    // D taken in ascending order as the sparse product D^T B takes them.  A
    // row whose weighted entry in column j is zero adds only zeros: an entry
    // of LE starts at +0 (or at the first term's sums, built the same way)
    // and a sum is -0 only when both terms are, so LE never holds -0 and
    // passing over such rows changes no bit.  Most rows are such rows.
    const double* v1 = D.VAL.data() - 1;
    const int* c1 = D.COL.data() - 1;
    for (int j = 1; j <= nperel; ++j) {
        double* cj1 = &LE(1, j) - 1;
        if (beta == 0.0)
            for (int i = 1; i <= nperel; ++i) cj1[i] = 0.0;
        const double* bj = &DUMMY_CSR_VALS(1, j);
        for (int r = 1; r <= nperel; ++r) {
            const double br = bj[r - 1];
            if (br == 0.0) continue;
            for (int p = D.ROWINDEX(r); p < D.ROWINDEX(r + 1); ++p) cj1[c1[p]] += v1[p] * br;
        }
    }
}

void build_element_laplacian(int e, core::Array<double, 2>& LE,
                             core::Array<double, 2>& DUMMY_CSR_VALS) {
    const bool axi = parameters::AXISYMMETRIC;
    add_laplacian_term(spatial_derivs::DX_CSR(e), e, axi, 0.0, LE, DUMMY_CSR_VALS);
    add_laplacian_term(spatial_derivs::DY_CSR(e), e, axi, 1.0, LE, DUMMY_CSR_VALS);
    if (mesh::NDIM == 3)
        add_laplacian_term(spatial_derivs::DZ_CSR(e), e, false, 1.0, LE, DUMMY_CSR_VALS);
}

// LE copied to every field with the field's wavenumber term, then cut into
// the blocks of element e.
void split_into_field_blocks(int e, const core::Array<double, 2>& LE,
                             core::Array<double, 3>& LE_PERT) {
    const int nperel = mesh::NPEREL;
    const int nb = mesh::NB;
    const int ni = mesh::NI;
    const long nsq = static_cast<long>(nperel) * nperel;
    for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K)
        std::copy(LE.data(), LE.data() + nsq, &LE_PERT(1, 1, K));

    for (int ROW = 1; ROW <= nperel; ++ROW)
        for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K)
            if (double term = 0.0; wavenumber_term(MODE_FREQS(K), ROW, e, term)) LE_PERT(ROW, ROW, K) += term;

    for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K) {
        for (int b = 1; b <= nb; ++b)
            for (int a = 1; a <= nb; ++a) LE_B_FIELDS_P(a, b, e, K) = LE_PERT(a, b, K);
        if (!mesh::HAS_INNER_NODES) continue;
        for (int b = 1; b <= ni; ++b)
            for (int a = 1; a <= ni; ++a) LE_I_FIELDS_P(a, b, e, K) = LE_PERT(nb + a, nb + b, K);
        for (int b = 1; b <= ni; ++b)
            for (int a = 1; a <= nb; ++a) LE_C_FIELDS(a, b, e, K) = LE_PERT(a, nb + b, K);
        for (int b = 1; b <= nb; ++b)
            for (int a = 1; a <= ni; ++a) LE_CT_FIELDS(a, b, e, K) = LE_PERT(nb + a, b, K);
    }
}

} // namespace

void ELEMENT_LAPLACIAN(int e, core::Array<double, 2>& LE, core::Array<double, 2>& WORK) {
    build_element_laplacian(e, LE, WORK);
}

bool wavenumber_term(double m, int ROW, int e, double& term) {
    const double w = node_weight(ROW, e);
    if (!parameters::AXISYMMETRIC) {
        term = m * m * w;
        return true;
    }
    const double RADIUS = node_radius(ROW, e);
    if (!(RADIUS > mesh::AXIS_RADIUS)) return false;
    term = (m * m * w) / RADIUS;
    return true;
}

double velocity_mass_term(double lambda, int ROW, int e) {
    const double w = node_weight(ROW, e);
    return parameters::AXISYMMETRIC ? (lambda * node_radius(ROW, e)) * w : lambda * w;
}

double scalar_mass_term(double lambda_s, int ROW, int e) {
    const double w = node_weight(ROW, e);
    return parameters::AXISYMMETRIC ? (lambda_s * w) * node_radius(ROW, e) : lambda_s * w;
}

bool radial_term(bool is_v, double m, double lambda, int ROW, int e, bool boundary_row, double& term) {
    const double RADIUS = node_radius(ROW, e);
    if (boundary_row && !(RADIUS > mesh::AXIS_RADIUS)) return false;
    const double twok = 2.0 * m;
    const double c = is_v ? twok + 1.0 : 1.0 - twok;
    term = (c / RADIUS + RADIUS * lambda) * node_weight(ROW, e);
    return true;
}

namespace {

void report_progress(int COUNTER) {
    const double p = (100.0 * COUNTER) / mesh::NELEM;
    char line[64];
    std::snprintf(line, sizeof line, "+        %6.2f%% complete     ", p);
    core::out_progress_paced(line, COUNTER == mesh::NELEM);
}

// dst := src, whole arrays of one shape.
void copy_blocks(core::Array<double, 4>& dst, const core::Array<double, 4>& src) {
    std::copy(src.begin(), src.end(), dst.begin());
}

// Mass term of u and the scalar on the diagonals of their blocks.
void build_u_and_scalar_blocks() {
    const int nb = mesh::NB;
    const int nperel = mesh::NPEREL;
    const bool inner = mesh::HAS_INNER_NODES;
    const bool scalar = parameters::SCALAR_ACTIVE;

    copy_blocks(HE_B_FIELDS_U, LE_B_FIELDS_P);
    if (inner) copy_blocks(HE_I_FIELDS_U, LE_I_FIELDS_P);
    if (scalar) {
        copy_blocks(HE_B_FIELDS_S, LE_B_FIELDS_P);
        if (inner) copy_blocks(HE_I_FIELDS_S, LE_I_FIELDS_P);
    }

    auto u_mass = [](int ROW, int e) { return velocity_mass_term(LAMBDA, ROW, e); };
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int ROW = 1; ROW <= nb; ++ROW) {
            const double m = u_mass(ROW, e);
            const double outlet = outlet_term(LAMBDA, ROW, e);
            for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K)
                HE_B_FIELDS_U(ROW, ROW, e, K) += OUTLET_FIELD(K) ? m + outlet : m;
        }
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int ROW = nb + 1; ROW <= nperel; ++ROW) {
            const int I = ROW - nb;
            const double m = u_mass(ROW, e);
            for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K) HE_I_FIELDS_U(I, I, e, K) += m;
        }

    if (!scalar) return;
    auto s_mass = [](int ROW, int e) { return scalar_mass_term(LAMBDA_S, ROW, e); };
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int ROW = 1; ROW <= nb; ++ROW) {
            const double m = s_mass(ROW, e);
            for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K) HE_B_FIELDS_S(ROW, ROW, e, K) += m;
        }
        for (int ROW = nb + 1; ROW <= nperel; ++ROW) {
            const int I = ROW - nb;
            const double m = s_mass(ROW, e);
            for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K) HE_I_FIELDS_S(I, I, e, K) += m;
        }
    }
}

// Radial and mass terms of v (sign +1: 2k + 1) or w (sign -1: 1 - 2k) in an
// axisymmetric run, added to blocks copied from the pressure blocks.
void add_radial_terms(core::Array<double, 4>& HE_B, core::Array<double, 4>& HE_I, bool is_v) {
    const int nb = mesh::NB;
    const int nperel = mesh::NPEREL;
    for (int e = 1; e <= mesh::NELEM; ++e) {
        for (int ROW = 1; ROW <= nb; ++ROW)
            for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K)
                if (double t = 0.0; radial_term(is_v, MODE_FREQS(K), LAMBDA, ROW, e, true, t))
                    HE_B(ROW, ROW, e, K) += OUTLET_FIELD(K) ? t + outlet_term(LAMBDA, ROW, e) : t;
        for (int ROW = nb + 1; ROW <= nperel; ++ROW) {
            const int I = ROW - nb;
            for (int K = FIELDS_STARTINDEX; K <= NFIELDS_REDUCED; ++K)
                if (double t = 0.0; radial_term(is_v, MODE_FREQS(K), LAMBDA, ROW, e, false, t)) HE_I(I, I, e, K) += t;
        }
    }
}

void build_v_and_w_blocks() {
    const bool inner = mesh::HAS_INNER_NODES;
    if (parameters::AXISYMMETRIC) {
        copy_blocks(HE_B_FIELDS_V, LE_B_FIELDS_P);
        if (inner) copy_blocks(HE_I_FIELDS_V, LE_I_FIELDS_P);
        if (ISNEEDWVEL) {
            copy_blocks(HE_B_FIELDS_W, LE_B_FIELDS_P);
            if (inner) copy_blocks(HE_I_FIELDS_W, LE_I_FIELDS_P);
        }
        add_radial_terms(HE_B_FIELDS_V, HE_I_FIELDS_V, true);
        if (ISNEEDWVEL) add_radial_terms(HE_B_FIELDS_W, HE_I_FIELDS_W, false);
    } else {
        // Copies of u's blocks, unless the component reads u's.
        if (!V_SHARES_U_BLOCKS) {
            copy_blocks(HE_B_FIELDS_V, HE_B_FIELDS_U);
            if (inner) copy_blocks(HE_I_FIELDS_V, HE_I_FIELDS_U);
        }
        if (ISNEEDWVEL && !W_SHARES_U_BLOCKS) {
            copy_blocks(HE_B_FIELDS_W, HE_B_FIELDS_U);
            if (inner) copy_blocks(HE_I_FIELDS_W, HE_I_FIELDS_U);
        }
    }
}

} // namespace

void SET_UP_FIELD_COUNTS() {
    set_up_fields();
    LAMBDA = full_order_velocity_lambda();
    LAMBDA_S = full_order_scalar_lambda();
}

void MAKE_LE() {
    using namespace parameters;
#ifdef TARNO_BOUNDS_CHECK
    if (!(DT > 0.0)) {
        std::fprintf(stderr, "MAKE_LE: the time step must be positive (DT = %g)\n", DT);
        std::abort();
    }
#endif
    const int nperel = mesh::NPEREL;

    set_up_fields();
    // In planar runs v's and w's blocks are u's copies: with the switch set
    // they share u's and are not built.
    const bool share = SHARE_PLANAR_VELOCITY_BLOCKS && !AXISYMMETRIC;
    V_SHARES_U_BLOCKS = share;
    W_SHARES_U_BLOCKS = share && ISNEEDWVEL;
    provide_blocks();

    LAMBDA = full_order_velocity_lambda();
    LAMBDA_S = full_order_scalar_lambda();

    core::out_line("       Constructing elemental Laplacians...");
    core::out_line();

    // The elements are independent: a team builds them, each thread with
    // its own work matrices.  The thread that runs INIT reports the progress
    // of all of them, one line per element in order, as the count of
    // finished elements grows; the lines after its last element follow the
    // loop.
    const int nelem = mesh::NELEM;
    std::atomic<int> finished{0};
    int COUNTER = 0;
    const int team = core::team_for(static_cast<long>(nelem) * nperel);
    // Every thread's work matrices are made here, before the team starts, so
    // that a shortage of memory shows on this thread (as std::bad_alloc).
    struct Work {
        core::Array<double, 2> LE, DUMMY_CSR_VALS;
        core::Array<double, 3> LE_PERT;
    };
    std::vector<Work> work(static_cast<size_t>(team));
    for (Work& w : work) {
        w.LE.allocate(nperel, nperel);
        w.DUMMY_CSR_VALS.allocate(nperel, nperel);
        w.LE_PERT.allocate(nperel, nperel, field_dim());
    }
#pragma omp parallel num_threads(team)
    {
        Work& w = work[static_cast<size_t>(omp_get_thread_num())];
        core::Array<double, 2>& LE = w.LE;
        core::Array<double, 2>& DUMMY_CSR_VALS = w.DUMMY_CSR_VALS;
        core::Array<double, 3>& LE_PERT = w.LE_PERT;
        const bool reporter = omp_get_thread_num() == 0;
#pragma omp for schedule(static)
        for (int e = 1; e <= nelem; ++e) {
            LE.fill(0.0);
            build_element_laplacian(e, LE, DUMMY_CSR_VALS);
            split_into_field_blocks(e, LE, LE_PERT);
            const int now = finished.fetch_add(1) + 1;
            if (reporter)
                while (COUNTER < now) report_progress(++COUNTER);
        }
    }
    while (COUNTER < nelem) report_progress(++COUNTER);

    build_u_and_scalar_blocks();
    build_v_and_w_blocks();
    core::out_line("       Static condensation matrices built.");
}


namespace {

void dgemm_nn(int m, int n, int kk, double alpha, const double* a, int lda, const double* b, int ldb, double beta,
              double* c, int ldc) {
    dgemm_("N", "N", &m, &n, &kk, &alpha, a, &lda, b, &ldb, &beta, c, &ldc, 1, 1);
}

// One operator as the element-by-element set-up builds it: the diagonal
// terms it adds to the Laplacian with the field's wavenumber term, where
// its members go, and the blocks it keeps.
struct BuiltOperator {
    enum class Kind { LAPLACE, VELOCITY, RADIAL_V, RADIAL_W, SCALAR };
    Kind kind;
    core::Array<double, 4>* boundary;
    InteriorInverses* inverse;
    core::Array<double, 4>* lc_inv;
    core::Array<double, 4>* inv_lct;
    const char* message;  // failed inversion
    bool rows_read;       // the symmetry rows read its recovery blocks: all kept
    std::vector<static_condensation::InteriorTensorBuild> forms;  // per field
    // Per element e at e - 1: the place of its kept triangle and recovery
    // block among those kept, -1 where its form replaces the block.
    std::vector<int> triangle_at, recovery_at;
    core::Array<double, 4> triangles, recoveries;
};

// The operator's diagonal term at ROW of element e in field k.
bool diagonal_term(const BuiltOperator& op, int ROW, int e, int k, double& t) {
    const bool boundary_row = ROW <= mesh::NB;
    switch (op.kind) {
    case BuiltOperator::Kind::LAPLACE: return false;
    case BuiltOperator::Kind::VELOCITY:
        t = velocity_mass_term(LAMBDA, ROW, e);
        if (boundary_row && OUTLET_FIELD(k)) t = t + outlet_term(LAMBDA, ROW, e);
        return true;
    case BuiltOperator::Kind::SCALAR: t = scalar_mass_term(LAMBDA_S, ROW, e); return true;
    case BuiltOperator::Kind::RADIAL_V:
    case BuiltOperator::Kind::RADIAL_W:
        if (!radial_term(op.kind == BuiltOperator::Kind::RADIAL_V, MODE_FREQS(k), LAMBDA, ROW, e, boundary_row, t))
            return false;
        if (boundary_row && OUTLET_FIELD(k)) t = t + outlet_term(LAMBDA, ROW, e);
        return true;
    }
    return false;
}

// Places in element order of the elements that keep a block (all where
// `dropped` takes none), and their count.
int kept_places(std::vector<int>& at, bool drop, const std::vector<unsigned char>& dropped) {
    const int nelem = mesh::NELEM;
    at.assign(static_cast<size_t>(nelem), -1);
    int kept = 0;
    for (int e = 1; e <= nelem; ++e)
        if (!drop || dropped[static_cast<size_t>(e - 1)] == 0) at[static_cast<size_t>(e - 1)] = kept++;
    return kept;
}

} // namespace

bool condense_as_built_allowed = true;

bool condense_as_built() {
    using namespace parameters;
    using Kind = BuiltOperator::Kind;
    namespace sc = static_condensation;
    const int nperel = mesh::NPEREL, nb = mesh::NB, ni = mesh::NI, nelem = mesh::NELEM;
    if (!condense_as_built_allowed || !mesh::HAS_INNER_NODES || ni < 1 || nb < 1 || nelem < 1) return false;
#ifdef TARNO_BOUNDS_CHECK
    if (!(DT > 0.0)) {
        std::fprintf(stderr, "condense_as_built: the time step must be positive (DT = %g)\n", DT);
        std::abort();
    }
#endif
    set_up_fields();
    const int first = FIELDS_STARTINDEX, last = NFIELDS_REDUCED;
    if (last < first) return false;
    const bool share = SHARE_PLANAR_VELOCITY_BLOCKS && !AXISYMMETRIC;
    const bool own_v = !share, own_w = ISNEEDWVEL && !share;
    const bool scalar = SCALAR_ACTIVE;
    const size_t operators = 2 + (own_v ? 1 : 0) + (own_w ? 1 : 0) + (scalar ? 1 : 0);
    const long blocks = form_blocks(first, last);
    // Whole inverses and kept products, or the eigenbasis, take the stages.
    if (sc::reads_lc_invli(ni, blocks) || eigen_forms_considered(operators)) return false;
    const long stored = sc::interior_block_size(ni, blocks);
    if (stored >= static_cast<long>(ni) * ni) return false;

    V_SHARES_U_BLOCKS = share;
    W_SHARES_U_BLOCKS = share && ISNEEDWVEL;
    LAMBDA = full_order_velocity_lambda();
    LAMBDA_S = full_order_scalar_lambda();
    // Nothing of an earlier INIT's blocks outlives it, and none of the
    // whole element blocks are made.
    for (auto* a : {&LE_I_FIELDS_P, &HE_I_FIELDS_U, &HE_I_FIELDS_V, &HE_I_FIELDS_W, &HE_I_FIELDS_S, &LE_C_FIELDS,
                    &LE_CT_FIELDS, &LE_B_FIELDS_P, &HE_B_FIELDS_U, &HE_B_FIELDS_V, &HE_B_FIELDS_W, &HE_B_FIELDS_S})
        a->deallocate();
    std::vector<BuiltOperator> ops;
    ops.push_back({Kind::LAPLACE, &LE_B_FIELDS_P, &INVLE_I_FIELDS_P, &LC_INVLI_FIELDS_P, &INVLI_LCT_FIELDS_P,
                   "       Error! Failure in pressure Laplace matrix inversion...", false, {}, {}, {}, {}, {}});
    ops.push_back({Kind::VELOCITY, &HE_B_FIELDS_U, &INVHE_I_FIELDS_U, &LC_INVHI_FIELDS_U, &INVHI_LCT_FIELDS_U,
                   "       Error! Failure in u-velocity Helmholtz matrix inversion...", true, {}, {}, {}, {}, {}});
    if (own_v)
        ops.push_back({AXISYMMETRIC ? Kind::RADIAL_V : Kind::VELOCITY, &HE_B_FIELDS_V, &INVHE_I_FIELDS_V,
                       &LC_INVHI_FIELDS_V, &INVHI_LCT_FIELDS_V,
                       "       Error! Failure in v-velocity Helmholtz matrix inversion...", true, {}, {}, {}, {}, {}});
    else release_blocks(INVHE_I_FIELDS_V, LC_INVHI_FIELDS_V, INVHI_LCT_FIELDS_V);
    if (own_w)
        ops.push_back({AXISYMMETRIC ? Kind::RADIAL_W : Kind::VELOCITY, &HE_B_FIELDS_W, &INVHE_I_FIELDS_W,
                       &LC_INVHI_FIELDS_W, &INVHI_LCT_FIELDS_W,
                       "       Error! Failure in w-velocity Helmholtz matrix inversion...", true, {}, {}, {}, {}, {}});
    else if (ISNEEDWVEL) release_blocks(INVHE_I_FIELDS_W, LC_INVHI_FIELDS_W, INVHI_LCT_FIELDS_W);
    if (scalar)
        ops.push_back({Kind::SCALAR, &HE_B_FIELDS_S, &INVHE_I_FIELDS_S, &LC_INVHI_FIELDS_S, &INVHI_LCT_FIELDS_S,
                       "       Error! Failure in scalar Fourier/Floquet Helmholtz matrix inversion...", false, {}, {},
                       {}, {}, {}});
    // The elements the tensor form takes, from their shape alone.
    std::vector<unsigned char> in_form(static_cast<size_t>(nelem), 0);
    for (int e = 1; e <= nelem; ++e) in_form[static_cast<size_t>(e - 1)] = sc::tensor_form_element(e) ? 1 : 0;
    const core::Dim fields(first, last);
    for (BuiltOperator& op : ops) {
        op.rows_read = op.rows_read && SYMMETRY_BC_ACTIVE;
        for (int k = first; k <= last; ++k) op.forms.emplace_back(ni, nelem, nb, blocks);
        const bool forms = op.forms.front().active();
        const bool couples = forms && op.forms.front().couples_recoveries() && !op.rows_read;
        const int triangles = kept_places(op.triangle_at, forms, in_form);
        const int recoveries = kept_places(op.recovery_at, couples, in_form);
        op.inverse->deallocate();
        op.inv_lct->deallocate();
        op.lc_inv->deallocate();
        op.boundary->allocate(nb, nb, nelem, fields);
        op.triangles.allocate(static_cast<int>(stored), 1, triangles, fields);
        op.recoveries.allocate(ni, nb, recoveries, fields);
    }

    core::out_line("       Constructing elemental Laplacians...");
    core::out_line();
    std::atomic<int> finished{0};
    std::atomic<bool> off_form{false};
    int COUNTER = 0;
    const int team = core::team_for(static_cast<long>(nelem) * nperel);
    struct Work {
        core::Array<double, 2> LE, DUMMY_CSR_VALS, A, H, KBI, KIB, INV, LC, REC;
        core::Array<double, 1> TRI;
        sc::TensorWork tensor;
    };
    std::vector<Work> work(static_cast<size_t>(team));
    for (Work& w : work) {
        for (auto* a : {&w.LE, &w.DUMMY_CSR_VALS, &w.A, &w.H}) a->allocate(nperel, nperel);
        w.KBI.allocate(nb, ni);
        w.KIB.allocate(ni, nb);
        w.INV.allocate(ni, ni);
        w.LC.allocate(nb, ni);
        w.REC.allocate(ni, nb);
        w.TRI.allocate(static_cast<int>(stored));
    }
    // (The forms' work at its full size here, so that they allocate nothing
    // inside the team.)
    for (Work& w : work) {
        for (std::vector<double>* v : {&w.tensor.probe, &w.tensor.col, &w.tensor.hc, &w.tensor.t, &w.tensor.w,
                                       &w.tensor.d})
            v->resize(static_cast<size_t>(ni));
        w.tensor.H.resize(static_cast<size_t>(ni) * ni);
    }
    // The first entry of the kept block at `at` of field k.
    auto kept_block = [first](core::Array<double, 4>& kept, int at, int k) {
        const long per_block = kept.extent(1) * kept.extent(2);
        return kept.data() + (static_cast<long>(k - first) * kept.extent(3) + at) * per_block;
    };
    // A shortage of memory inside the team (the inversions' work) is carried
    // out of it: the first one is rethrown after the loop, and no element
    // starts after it.
    std::exception_ptr failure;
    std::atomic<bool> failed{false};
#pragma omp parallel num_threads(team)
    {
        Work& w = work[static_cast<size_t>(omp_get_thread_num())];
        const bool reporter = omp_get_thread_num() == 0;
#pragma omp for schedule(static)
        for (int e = 1; e <= nelem; ++e) {
            if (failed.load()) continue;
            try {
                w.LE.fill(0.0);
                ELEMENT_LAPLACIAN(e, w.LE, w.DUMMY_CSR_VALS);
                for (int k = first; k <= last; ++k) {
                    std::copy(w.LE.begin(), w.LE.end(), w.A.begin());
                    for (int ROW = 1; ROW <= nperel; ++ROW)
                        if (double term = 0.0; wavenumber_term(MODE_FREQS(k), ROW, e, term)) w.A(ROW, ROW) += term;
                    for (int b = 1; b <= ni; ++b)
                        for (int a = 1; a <= nb; ++a) w.KBI(a, b) = w.A(a, nb + b);
                    for (int b = 1; b <= nb; ++b)
                        for (int a = 1; a <= ni; ++a) w.KIB(a, b) = w.A(nb + a, b);
                    for (BuiltOperator& op : ops) {
                        std::copy(w.A.begin(), w.A.end(), w.H.begin());
                        for (int ROW = 1; ROW <= nperel; ++ROW)
                            if (double t = 0.0; diagonal_term(op, ROW, e, k, t)) w.H(ROW, ROW) += t;
                        core::Array<double, 4>& S = *op.boundary;
                        for (int b = 1; b <= nb; ++b)
                            for (int a = 1; a <= nb; ++a) S(a, b, e, k) = w.H(a, b);
                        for (int b = 1; b <= ni; ++b)
                            for (int a = 1; a <= ni; ++a) w.INV(a, b) = w.H(nb + a, nb + b);
                        mat_ops::LAPACK_MATRIX_INVERT(
                            ni, std::span<double>(w.INV.data(), static_cast<size_t>(ni) * ni), op.message);
                        dgemm_nn(nb, ni, ni, 1.0, w.KBI.data(), nb, w.INV.data(), ni, 0.0, w.LC.data(), nb);
                        dgemm_nn(nb, nb, ni, -1.0, w.LC.data(), nb, w.KIB.data(), ni, 1.0, &S(1, 1, e, k), nb);
                        dgemm_nn(ni, nb, ni, 1.0, w.INV.data(), ni, w.KIB.data(), ni, 0.0, w.REC.data(), ni);
                        sc::store_interior_block(ni, blocks, w.INV.data(), w.TRI.data());
                        sc::InteriorTensorBuild& form = op.forms[static_cast<size_t>(k - first)];
                        form.element(e, w.TRI.data(), w.REC.data(), w.tensor);
                        const int t_at = op.triangle_at[static_cast<size_t>(e - 1)];
                        const int r_at = op.recovery_at[static_cast<size_t>(e - 1)];
                        // A block is let go only where the form has taken it.
                        if ((t_at < 0 && !form.holds(e)) || (r_at < 0 && !form.couples(e))) off_form.store(true);
                        if (t_at >= 0) std::copy(w.TRI.begin(), w.TRI.end(), kept_block(op.triangles, t_at, k));
                        if (r_at >= 0) std::copy(w.REC.begin(), w.REC.end(), kept_block(op.recoveries, r_at, k));
                    }
                }
            } catch (const std::bad_alloc&) {
#pragma omp critical(condense_as_built_failure)
                if (!failure) failure = std::current_exception();
                failed.store(true);
            }
            const int now = finished.fetch_add(1) + 1;
            if (reporter)
                while (COUNTER < now) report_progress(++COUNTER);
        }
    }
    if (failure) std::rethrow_exception(failure);
    while (COUNTER < nelem) report_progress(++COUNTER);
    if (off_form.load()) {
        // A rectangle whose interior is not of the form after all (none
        // has been seen): the stages build everything anew.
        for (BuiltOperator& op : ops) op.boundary->deallocate();
        return false;
    }
    for (BuiltOperator& op : ops) {
        std::vector<std::unique_ptr<sc::InteriorTensor>> forms;
        for (sc::InteriorTensorBuild& f : op.forms) forms.push_back(f.finish());
        const bool placed = op.triangles.extent(3) < nelem, recovered = op.recoveries.extent(3) < nelem;
        for (const auto& f : forms)
            if (f != nullptr && (placed || recovered)) sc::KEEP_READ_BLOCKS(*f, placed, recovered);
        op.inverse->keep_placed_blocks(nelem, forms, op.triangles);
        *op.inv_lct = std::move(op.recoveries);
        op.lc_inv->allocate(nb, 0, nelem, fields);
    }
    core::out_line("       Static condensation matrices built.");
    core::out_line("       Inverting elemental interior-interior matrices...");
    core::out_line("       Evaluating inverse-inner/boundary products for static condensation...");
    core::out_line("       Evaluating elemental boundary Schur complements...");
    return true;
}

} // namespace element
