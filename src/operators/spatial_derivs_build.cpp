// Assembly of the derivative operator set and the timed choice of the
// evaluation method.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <omp.h>

#include "core/parameters.hpp"
#include "core/console.hpp"
#include "core/runtime.hpp"
#include "core/text.hpp"
#include "input/io.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/geometry.hpp"
#include "mesh/geometry3d.hpp"
#include "mesh/mesh.hpp"
#include "platform/mpi_processes.hpp"
#include "operators/spatial_derivs.hpp"
#include "platform/blas_lapack.hpp"

namespace spatial_derivs {

ElementOperators DX_CSR(1), DY_CSR(2), DZ_CSR(3);
core::Array<double, 3> DX_FULL, DY_FULL, DZ_FULL;
TrialThreads LAST_TRIAL_THREADS;

namespace {

using mat_ops::CSR_MATRIX;

// diag(Z over element e) R: the reference matrix R with row i scaled by the
// mapping derivative at local node i.
CSR_MATRIX scaled(const core::Array<double, 1>& Z, int e, const CSR_MATRIX& R) {
    const long b = static_cast<long>(e - 1) * mesh::NPEREL;
    return mat_ops::MATMUL_DIAG_CSR(
        std::span<const double>(&Z(b + 1), static_cast<std::size_t>(mesh::NPEREL)), R, mesh::NPEREL);
}

// The operator of direction d (1 x, 2 y, 3 z) of element e into OUT: the
// sum over the reference directions a of diag(d xi_a/d x_d) D_xi_a.
void make_operator(int d, int e, CSR_MATRIX& OUT) {
    using namespace mesh;
    const int nperel = NPEREL;
    // An upper bound of the entries, so that no row has to grow the storage.
    const int estimate = NDIM * parameters::N * nperel;
    const core::Array<double, 1>* Z[3][3] = {
        {&Z1D1, &Z2D1, &Z3D1}, {&Z1D2, &Z2D2, &Z3D2}, {&Z1D3, &Z2D3, &Z3D3}};
    const auto& z = Z[d - 1];
    const CSR_MATRIX s1 = scaled(*z[0], e, DXI1_CSR);
    const CSR_MATRIX s2 = scaled(*z[1], e, DXI2_CSR);
    if (NDIM != 3) {
        mat_ops::CSR_PLUS_CSR(s1, s2, OUT, nperel, nperel, estimate);
    } else {
        const CSR_MATRIX s3 = scaled(*z[2], e, DXI3_CSR);
        mat_ops::CSR_PLUS_CSR_PLUS_CSR(s1, s2, s3, OUT, nperel, nperel, estimate);
    }
    mat_ops::TRIM_CSR(OUT);
}

void dense_copy(const ElementOperators& set, core::Array<double, 3>& full) {
    const int nperel = mesh::NPEREL;
    full.allocate(nperel, nperel, mesh::NELEM);  // every entry 0.0
    for (int e = 1; e <= mesh::NELEM; ++e) {
        const CSR_MATRIX& A = set(e);
        for (int i = 1; i <= nperel; ++i)
            for (int k = A.ROWINDEX(i); k < A.ROWINDEX(i + 1); ++k) full(i, A.COL(k), e) = A.VAL(k);
    }
}

// One element's slice of an element-node vector.
std::span<const double> slice(std::span<const double> v, int e) {
    return v.subspan(static_cast<std::size_t>(e - 1) * mesh::NPEREL, static_cast<std::size_t>(mesh::NPEREL));
}
std::span<double> slice(core::Array<double, 1>& v, int e) {
    return std::span<double>(v.data() + static_cast<long>(e - 1) * mesh::NPEREL,
                             static_cast<std::size_t>(mesh::NPEREL));
}

void dense_product(const core::Array<double, 3>& full, int e, std::span<const double> x,
                   std::span<double> y) {
    const blas_int n = mesh::NPEREL;
    const blas_int one = 1;
    const double alpha = 1.0, beta = 0.0;
    dgemv_("N", &n, &n, &alpha, &full(1, 1, e), &n, x.data(), &one, &beta, y.data(), &one, 1);
}

// The output vectors of the trials.
struct TrialOutput {
    core::Array<double, 1> x, y, z;
};

// One derivative of element e by method m (1 or 3) in direction d (1 x,
// 2 y, 3 z).
void trial_derivative(int m, int d, int e, std::span<const double> test, TrialOutput& out) {
    const auto in = slice(test, e);
    switch (d) {
    case 1: {
        const auto r = slice(out.x, e);
        if (m == 1) DDX_REAL(e, in, r);
        else DDX1(e, in, r);
        break;
    }
    case 2: {
        const auto r = slice(out.y, e);
        if (m == 1) DDY_REAL(e, in, r);
        else DDY1(e, in, r);
        break;
    }
    default: {
        const auto r = slice(out.z, e);
        if (m == 1) DDZ(e, in, r);
        else DDZ1(e, in, r);
        break;
    }
    }
}


// Dense copies of elements first..first+count-1 of one direction, block k
// (1-based) for element first+k-1.
void dense_group(const ElementOperators& set, int first, int count, core::Array<double, 3>& full) {
    const int nperel = mesh::NPEREL;
    for (int k = 1; k <= count; ++k) {
        double* block = &full(1, 1, k);
        for (long t = 0; t < static_cast<long>(nperel) * nperel; ++t) block[t] = 0.0;
        const CSR_MATRIX& A = set(first + k - 1);
        for (int i = 1; i <= nperel; ++i)
            for (int j = A.ROWINDEX(i); j < A.ROWINDEX(i + 1); ++j) full(i, A.COL(j), k) = A.VAL(j);
    }
}

// Storage of the dense copies of one group of elements, per direction.
struct DenseGroup {
    int group = 1;
    core::Array<double, 3> blocks[3];
};

// Made by the calling thread before the trials' team starts, so that a
// shortage of memory shows there.
void make_dense_group(DenseGroup& g) {
    const int ndim = mesh::NDIM == 3 ? 3 : 2;
    const double per_element = 8.0 * ndim * static_cast<double>(mesh::NPEREL) * mesh::NPEREL;
    g.group = static_cast<int>(
        std::clamp(DENSE_TRIAL_BYTES / per_element, 1.0, static_cast<double>(std::max(mesh::NELEM, 1))));
    for (int d = 0; d < ndim; ++d) g.blocks[d].allocate(mesh::NPEREL, mesh::NPEREL, g.group);
}

// One sweep of method m over elements first..last: direction by direction
// (by_element false) or element by element.  The dense method reads the
// group's copies, block 1 for element `first`.
void sweep(int m, int first, int last, bool by_element, std::span<const double> test, TrialOutput& out,
           DenseGroup& g) {
    const int ndim = mesh::NDIM == 3 ? 3 : 2;
    core::Array<double, 1>* outs[3] = {&out.x, &out.y, &out.z};
    auto one = [&](int e, int d) {
        if (m == 2) dense_product(g.blocks[d - 1], e - first + 1, slice(test, e), slice(*outs[d - 1], e));
        else trial_derivative(m, d, e, test, out);
    };
    if (by_element) {
        for (int e = first; e <= last; ++e)
            for (int d = 1; d <= ndim; ++d) one(e, d);
    } else {
        for (int d = 1; d <= ndim; ++d)
            for (int e = first; e <= last; ++e) one(e, d);
    }
}

// The trials, group of elements by group (the groups of the dense copies):
// each timed sweep after an untimed direction-by-direction sweep of the same
// method and group.
std::array<double, 3> run_trials(std::span<const double> test, TrialOutput& out, DenseGroup& g) {
    const int ndim = mesh::NDIM == 3 ? 3 : 2;
    const ElementOperators* sets[3] = {&DX_CSR, &DY_CSR, &DZ_CSR};
    return fastest_trial_times(
        mesh::NELEM, g.group,
        [&](int first, int count) {
            for (int d = 0; d < ndim; ++d) dense_group(*sets[d], first, count, g.blocks[d]);
        },
        [&](int m, int first, int last) {
            sweep(m, first, last, false, test, out, g);
            const double start = core::wall_time();
            sweep(m, first, last, true, test, out, g);
            return core::wall_time() - start;
        });
}

const char* const CHOSEN_LINE[3] = {
    "       Evaluation using sparse matrix-vector product method found to be the fastest.",
    "       Evaluation using full matrix-vector product method (using DGEMV) found to be the fastest.",
    "       Evaluation using tensor-product construction method found to be the fastest.",
};
const char* const FACTOR_TEXT[3] = {
    "         Faster than sparse matrix-vector product method by a factor of ",
    "         Faster than full matrix-vector product method by a factor of   ",
    "         Faster than tensor-product construction method by a factor of  ",
};
const char* const SLOWER_TEXT[3] = {
    "         Slower than sparse matrix-vector product method by a factor of ",
    "         Slower than full matrix-vector product method by a factor of   ",
    "         Slower than tensor-product construction method by a factor of  ",
};

} // namespace

void release_sparse_set(ElementOperators& set) {
    set.compact_ = false;
    if (!set.stored_.is_allocated()) return;
    for (long e = set.stored_.lbound(1); e <= set.stored_.ubound(1); ++e) mat_ops::FLUSH_CSR(set.stored_(e));
    set.stored_.deallocate();
}

const CSR_MATRIX& ElementOperators::operator()(int e) const {
    if (!compact_) return stored_(e);
    thread_local CSR_MATRIX made[3];
    CSR_MATRIX& out = made[direction_ - 1];
    make_operator(direction_, e, out);
    return out;
}

void build_sparse_operators() {
    release_sparse_set(DX_CSR);
    release_sparse_set(DY_CSR);
    release_sparse_set(DZ_CSR);
    DX_FULL.deallocate();
    DY_FULL.deallocate();
    DZ_FULL.deallocate();

    const int nelem = mesh::NELEM;
    const int ndim = mesh::NDIM == 3 ? 3 : 2;
    ElementOperators* sets[3] = {&DX_CSR, &DY_CSR, &DZ_CSR};
    for (int d = 0; d < ndim; ++d) sets[d]->stored_.allocate(nelem);
    for (int e = 1; e <= nelem; ++e)
        for (int d = 0; d < ndim; ++d) make_operator(d + 1, e, sets[d]->stored_(e));
}

void COMPACT_SPARSE_OPERATORS() {
    if (parameters::DERIV_METHOD == 1 || parameters::SYMMETRY_BC_ACTIVE) return;
    for (ElementOperators* set : {&DX_CSR, &DY_CSR, &DZ_CSR}) {
        if (!set->stored_.is_allocated()) continue;
        release_sparse_set(*set);
        set->compact_ = true;
    }
}

void MAKE_SUM_FACTORISED_DERIVS() {
    for (ElementOperators* set : {&DX_CSR, &DY_CSR, &DZ_CSR}) {
        release_sparse_set(*set);
        set->compact_ = true;
    }
    DX_FULL.deallocate();
    DY_FULL.deallocate();
    DZ_FULL.deallocate();
    parameters::DERIV_METHOD = 3;
    find_vanishing_metric_terms();
    core::out_line("       Spatial derivatives by sum factorisation along the lines of nodes (no stored operators).");
}

void build_dense_copies() {
    dense_copy(DX_CSR, DX_FULL);
    dense_copy(DY_CSR, DY_FULL);
    if (mesh::NDIM == 3) dense_copy(DZ_CSR, DZ_FULL);
}

std::array<double, 3> time_deriv_methods(std::span<const double> TEST_VEC) {
    const int ndim = mesh::NDIM == 3 ? 3 : 2;
    TrialOutput out;
    out.x.allocate(mesh::NEL_NODES);
    out.y.allocate(mesh::NEL_NODES);
    if (ndim == 3) out.z.allocate(mesh::NEL_NODES);
    DenseGroup dense;
    make_dense_group(dense);
    std::array<double, 3> fastest{0.0, 0.0, 0.0};
    const bool in_parallel =
        parameters::PERT_ACTIVE || parameters::SCALAR_ACTIVE || parameters::FOURIER_ACTIVE;

#pragma omp parallel num_threads(parameters::NUM_THREADS) if (in_parallel)
    {
#pragma omp master
        {
            LAST_TRIAL_THREADS.team_size = omp_get_num_threads();
            LAST_TRIAL_THREADS.thread = omp_get_thread_num();
            LAST_TRIAL_THREADS.selector = parameters::DERIV_METHOD;
            fastest = run_trials(TEST_VEC, out, dense);
        }
    }
    return fastest;
}

int pick_deriv_method(const std::array<double, 3>& time, int usual_method) {
    // The fastest time; ties and times that are not numbers go to the lower
    // method number.
    int fastest = 1;
    double bound = std::numeric_limits<double>::infinity();
    for (int k = 1; k <= 3; ++k) {
        if (time[k - 1] < bound) {
            bound = time[k - 1];
            fastest = k;
        }
    }
    // The usual winner is left only for a method at least the margin faster.
    const double usual = time[usual_method - 1];
    if (fastest != usual_method && std::isfinite(usual) && !(time[fastest - 1] * LEAVE_MARGIN < usual))
        return usual_method;
    return fastest;
}

int choose_deriv_method(const std::array<double, 3>& time, int usual_method) {
    // The ranks of a run across processes take rank 0's choice.
    const int choice = processes::share_value(pick_deriv_method(time, usual_method));
    parameters::DERIV_METHOD = choice;
    core::out_line(CHOSEN_LINE[choice - 1]);
    for (int k = 1; k <= 3; ++k) {
        if (k == choice) continue;
        const double factor = time[k - 1] / time[choice - 1];
        // Kept within the margin, the usual winner may be a little slower.
        if (factor < 1.0)
            core::out_line(std::string(SLOWER_TEXT[k - 1]) + core::rtrim(io::NEAT_REAL_NUMBER(1.0 / factor, 3)));
        else
            core::out_line(std::string(FACTOR_TEXT[k - 1]) + core::rtrim(io::NEAT_REAL_NUMBER(factor, 3)));
    }
    return choice;
}

void release_dense_copies() {
    if (parameters::DERIV_METHOD == 2) return;
    DX_FULL.deallocate();
    DY_FULL.deallocate();
    if (mesh::NDIM == 3) DZ_FULL.deallocate();
}

int deriv_method_for_order(int n, int ndim) {
    if (n < 3) return 1;
    return ndim == 3 || n <= 16 ? 3 : 1;
}

void MAKE_SPATIAL_DERIVS() {
    parameters::DERIV_METHOD = 1;
    build_sparse_operators();
    find_vanishing_metric_terms();

    core::out_line("       Testing speed of available spatial derivative evaluation methods...");
    core::Array<double, 1> TEST_VEC(mesh::NEL_NODES);
    for (long i = 1; i <= mesh::NEL_NODES; ++i) {
        TEST_VEC(i) = 1.5 * mesh::LOCAL_X(i) + 2.5 * mesh::LOCAL_Y(i);
        if (mesh::NDIM == 3) TEST_VEC(i) += 3.5 * mesh::LOCAL_Z(i);
    }

    const auto fastest = time_deriv_methods(
        std::span<const double>(TEST_VEC.data(), static_cast<std::size_t>(TEST_VEC.size())));
    const int usual = deriv_method_for_order(parameters::N, mesh::NDIM == 3 ? 3 : 2);
    if (choose_deriv_method(fastest, usual) == 2) build_dense_copies();
}

} // namespace spatial_derivs
