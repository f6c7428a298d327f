// Condensed solves of a velocity Helmholtz system: a 32 x 32 quadrilateral
// mesh of the unit square at N = 8 (12,865 free boundary unknowns, Dirichlet
// on the whole boundary), a 6 x 6 x 6 hexahedral box at N = 5, and a 4 x 4
// quadrilateral mesh at N = 5 to 13 (one system, and a time step's pattern
// of two systems, the second with two vectors).  Each
// benchmark reports the time per call and, as "solver_share", the fraction
// of it spent in the sparse solves (the solve timer over the elapsed time).
// The element operators are formed here for straight-sided elements; the
// condensation and the factorisation are the system's own.
#include <benchmark/benchmark.h>

#include <omp.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <vector>

#include "core/parameters.hpp"
#include "core/runtime.hpp"
#include "mesh/elem_num.hpp"
#include "mesh/gll.hpp"
#include "mesh/global_number.hpp"
#include "mesh/mesh.hpp"
#include "operators/glbl_bndry_matrix_assembly.hpp"
#include "operators/mat_ops.hpp"
#include "operators/static_condensation.hpp"
#include "platform/blas_lapack.hpp"

namespace {

int ipow(int b, int e) {
    int r = 1;
    for (int k = 0; k < e; ++k) r *= b;
    return r;
}

// One condensed Helmholtz system with its operator set.
struct Fixture {
    int ndim = 0;
    int NMH = 0, NMD = 0, NBNDRY = 0, NUMBER = 0;
    int NB = 0, NI = 0, NELEM = 0;
    std::vector<int> bmap;
    std::vector<double> inv_i, lc_invli, invli_lct;
    mat_ops::CSR_MATRIX AHH, AHD;
    mat_ops::SOLVER_HANDLE handle;
};

// A box mesh of [0,1]^ndim with m elements per side and n nodes per side.
void box_mesh(int ndim, int n, int m) {
    mesh::NDIM = ndim;
    parameters::N = n;
    parameters::SCALAR_ACTIVE = false;
    mesh::NELEM = ipow(m, ndim);
    mesh::NPEREL = ipow(n, ndim);
    mesh::NI = ipow(n - 2, ndim);
    mesh::NB = mesh::NPEREL - mesh::NI;
    mesh::N_R = ipow(n, ndim - 2);
    mesh::NEL_NODES = mesh::NELEM * mesh::NPEREL;
    mesh::HAS_INNER_NODES = mesh::NI > 0;
    mesh::MAKE_ELEM_NUM_MAP(mesh::ELEM_NUM_MAP, ndim, n);
    mesh::MAKE_LOCAL_SORT();
    mesh::XI.deallocate();
    mesh::WI.deallocate();
    mesh::DIJ.deallocate();
    mesh::XI.allocate(n);
    mesh::WI.allocate(n);
    mesh::DIJ.allocate(n, n);
    gll::GET_GLL_PTS(mesh::XI, mesh::WI, mesh::DIJ);
    mesh::MSH_ELEMS.deallocate();
    mesh::MSH_ELEMS.allocate(mesh::NELEM);
    const int mz = ndim == 3 ? m : 1;
    auto id = [&](int i, int j, int k) { return 1 + i + (m + 1) * (j + (m + 1) * k); };
    const int corner[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0},
                              {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}};
    int e = 0;
    for (int k = 0; k < mz; ++k)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                auto& v = mesh::MSH_ELEMS(++e).N;
                for (int c = 0; c < (ndim == 3 ? 8 : 4); ++c)
                    v(c + 1) = id(i + corner[c][0], j + corner[c][1], k + corner[c][2]);
            }
    mesh::MAKE_BMAP();
}

// Reference position (0..m per direction, in element widths) of local node j of element e.
void node_position(int j, int e, int m, double x[3]) {
    const int ndim = mesh::NDIM;
    const int e0 = e - 1;
    const int ex = e0 % m, ey = (e0 / m) % m, ez = ndim == 3 ? e0 / (m * m) : 0;
    x[0] = ex + 0.5 * (1.0 + mesh::XI(mesh::LOCAL_SORT_Q(j)));
    x[1] = ey + 0.5 * (1.0 + mesh::XI(mesh::LOCAL_SORT_P(j)));
    x[2] = ndim == 3 ? ez + 0.5 * (1.0 + mesh::XI(mesh::LOCAL_SORT_R(j))) : 0.0;
}

// u's numbering with the whole outer boundary Dirichlet (numbered last).
void dirichlet_numbering(int m) {
    const int nb = mesh::NB;
    std::vector<char> on_boundary(static_cast<size_t>(mesh::NBNDRY_X) + 1, 0);
    for (int e = 1; e <= mesh::NELEM; ++e)
        for (int j = 1; j <= nb; ++j) {
            double x[3];
            node_position(j, e, m, x);
            bool b = false;
            for (int d = 0; d < mesh::NDIM; ++d) b = b || x[d] < 1e-12 || x[d] > m - 1e-12;
            if (b) on_boundary[static_cast<size_t>(mesh::BMAP_X((e - 1) * nb + j))] = 1;
        }
    std::vector<int> to(static_cast<size_t>(mesh::NBNDRY_X) + 1, 0);
    int next = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (long k = 1; k <= mesh::BMAP_X.size(); ++k) {
            const int g = mesh::BMAP_X(k);
            if (on_boundary[static_cast<size_t>(g)] == pass && to[static_cast<size_t>(g)] == 0)
                to[static_cast<size_t>(g)] = ++next;
        }
    mesh::BMAP_U.deallocate();
    mesh::BMAP_U.allocate(mesh::BMAP_X.size());
    for (long k = 1; k <= mesh::BMAP_X.size(); ++k) mesh::BMAP_U(k) = to[static_cast<size_t>(mesh::BMAP_X(k))];
    mesh::NBNDRY_U = mesh::NBNDRY_X;
    mesh::NUMBER_U = mesh::NELEM * mesh::NI + mesh::NBNDRY_U;
    for (auto* g : {&mesh::GLOBAL_NUMBER_U, &mesh::GLOBAL_NUMBER_V, &mesh::GLOBAL_NUMBER_W, &mesh::GLOBAL_NUMBER_P})
        mesh::MAKE_VAR_GLOBAL_NUMBER(*g, mesh::NBNDRY_U, mesh::BMAP_U.view());
    mesh::NUMBER_V = mesh::NUMBER_W = mesh::NUMBER_P = mesh::NUMBER_U;
    mesh::MAKE_GLOBAL_INDICES();
}

// Element Helmholtz matrix K + lambda W of one element of width h (all
// elements alike), in local node order, column by column.
std::vector<double> helmholtz_element(double h, double lambda) {
    const int np = mesh::NPEREL, ndim = mesh::NDIM;
    std::vector<double> A(static_cast<size_t>(np) * np, 0.0);
    std::vector<double> w(static_cast<size_t>(np));
    const double jac = std::pow(0.5 * h, ndim);
    for (int i = 1; i <= np; ++i) {
        double wq = mesh::WI(mesh::LOCAL_SORT_P(i)) * mesh::WI(mesh::LOCAL_SORT_Q(i));
        if (ndim == 3) wq *= mesh::WI(mesh::LOCAL_SORT_R(i));
        w[static_cast<size_t>(i - 1)] = wq * jac;
    }
    // Physical derivative along direction d: (2/h) times the reference one.
    for (int d = 0; d < ndim; ++d) {
        std::vector<double> P(static_cast<size_t>(np) * np, 0.0);
        for (int i = 1; i <= np; ++i)
            for (int j = 1; j <= np; ++j) {
                const int pi = mesh::LOCAL_SORT_P(i), qi = mesh::LOCAL_SORT_Q(i), ri = mesh::LOCAL_SORT_R(i);
                const int pj = mesh::LOCAL_SORT_P(j), qj = mesh::LOCAL_SORT_Q(j), rj = mesh::LOCAL_SORT_R(j);
                double v = 0.0;
                if (d == 0 && pi == pj && ri == rj) v = mesh::DIJ(qi, qj);
                if (d == 1 && qi == qj && ri == rj) v = mesh::DIJ(pi, pj);
                if (d == 2 && pi == pj && qi == qj) v = mesh::DIJ(ri, rj);
                P[static_cast<size_t>((i - 1) + (j - 1) * np)] = 2.0 / h * v;
            }
        for (int b = 0; b < np; ++b)
            for (int a = 0; a < np; ++a) {
                double s = 0.0;
                for (int i = 0; i < np; ++i)
                    s += P[static_cast<size_t>(i + a * np)] * w[static_cast<size_t>(i)] * P[static_cast<size_t>(i + b * np)];
                A[static_cast<size_t>(a + b * np)] += s;
            }
    }
    for (int i = 0; i < np; ++i) A[static_cast<size_t>(i + i * np)] += lambda * w[static_cast<size_t>(i)];
    return A;
}

Fixture make_fixture(int ndim, int n, int m) {
    box_mesh(ndim, n, m);
    dirichlet_numbering(m);
    const double lambda = 36666.666666666664;  // order 3, RKV 100, DT 0.005
    const auto A = helmholtz_element(1.0 / m, lambda);
    const int np = mesh::NPEREL, nb = mesh::NB, ni = mesh::NI, ne = mesh::NELEM;
    // Condensed blocks of the one element, copied to every element.
    std::vector<double> B(static_cast<size_t>(nb) * nb), C(static_cast<size_t>(nb) * ni),
        CT(static_cast<size_t>(ni) * nb), I(static_cast<size_t>(ni) * ni);
    for (int j = 0; j < np; ++j)
        for (int i = 0; i < np; ++i) {
            const double a = A[static_cast<size_t>(i + j * np)];
            if (i < nb && j < nb) B[static_cast<size_t>(i + j * nb)] = a;
            else if (i < nb) C[static_cast<size_t>(i + (j - nb) * nb)] = a;
            else if (j < nb) CT[static_cast<size_t>((i - nb) + j * ni)] = a;
            else I[static_cast<size_t>((i - nb) + (j - nb) * ni)] = a;
        }
    mat_ops::LAPACK_MATRIX_INVERT(ni, I, "inversion");
    std::vector<double> L(C.size()), R(CT.size());
    const double one = 1.0, zero = 0.0, minus = -1.0;
    dgemm_("N", "N", &nb, &ni, &ni, &one, C.data(), &nb, I.data(), &ni, &zero, L.data(), &nb, 1, 1);
    dgemm_("N", "N", &ni, &nb, &ni, &one, I.data(), &ni, CT.data(), &ni, &zero, R.data(), &ni, 1, 1);
    dgemm_("N", "N", &nb, &nb, &ni, &minus, L.data(), &nb, CT.data(), &ni, &one, B.data(), &nb, 1, 1);

    Fixture f;
    f.ndim = ndim;
    auto repeat = [ne](const std::vector<double>& block) {
        std::vector<double> all;
        all.reserve(block.size() * static_cast<size_t>(ne));
        for (int e = 0; e < ne; ++e) all.insert(all.end(), block.begin(), block.end());
        return all;
    };
    std::vector<double> stored(static_cast<size_t>(static_condensation::interior_block_size(ni, ne)));
    static_condensation::store_interior_block(ni, ne, I.data(), stored.data());
    f.inv_i = repeat(stored);
    f.lc_invli = repeat(L);
    f.invli_lct = repeat(R);
    const std::vector<double> schur = repeat(B);
    f.NBNDRY = mesh::NBNDRY_U;
    f.NUMBER = mesh::NUMBER_U;
    f.NB = nb;
    f.NI = ni;
    f.NELEM = ne;
    f.bmap.assign(mesh::BMAP_U.begin(), mesh::BMAP_U.end());
    {
        std::vector<char> dir(static_cast<size_t>(f.NBNDRY) + 1, 0);
        for (int e = 1; e <= ne; ++e)
            for (int j = 1; j <= nb; ++j) {
                double x[3];
                node_position(j, e, m, x);
                bool b = false;
                for (int d = 0; d < ndim; ++d) b = b || x[d] < 1e-12 || x[d] > m - 1e-12;
                if (b) dir[static_cast<size_t>(mesh::BMAP_U((e - 1) * nb + j))] = 1;
            }
        for (int g = 1; g <= f.NBNDRY; ++g) f.NMD += dir[static_cast<size_t>(g)];
        f.NMH = f.NBNDRY - f.NMD;
    }
    glbl_bndry_matrix_assembly::GLOBAL_HELMHOLTZIAN_SCHUR_COMPL_U(f.AHH, f.AHD, schur, f.NBNDRY, f.NMH, f.NMD);
    mat_ops::PREP_LUD_CSR(f.handle, f.AHH, true);
    return f;
}

void start_up() {
    static bool started = false;
    if (!started) {
        core::init_runtime();
        parameters::NUM_THREADS = 1;
        started = true;
    }
}

Fixture& fixture(int ndim) {
    start_up();
    static Fixture quad, hex;
    static bool built[2] = {false, false};
    Fixture& f = ndim == 2 ? quad : hex;
    if (!built[ndim - 2]) {
        f = ndim == 2 ? make_fixture(2, 8, 32) : make_fixture(3, 5, 6);
        built[ndim - 2] = true;
        std::printf("     %dD fixture: %d free and %d Dirichlet boundary unknowns, %d in all\n", ndim, f.NMH, f.NMD,
                    f.NUMBER);
    }
    return f;
}

// A 4 x 4 quadrilateral mesh at n nodes per side (kept for the last n asked).
Fixture& small_fixture(int n) {
    start_up();
    static Fixture f;
    static int built_n = 0;
    if (built_n != n) {
        f = make_fixture(2, n, 4);
        built_n = n;
    }
    return f;
}

void stat_cond_real(benchmark::State& state, Fixture& f) {
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    std::vector<double> rhs(static_cast<size_t>(f.NUMBER)), soln(static_cast<size_t>(f.NUMBER), 0.0);
    for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = std::sin(0.001 * static_cast<double>(i));
    const std::span<const int> bmap(f.bmap);
    double timer = 0.0;
    const double start = omp_get_wtime();
    for (auto _ : state) {
        static_condensation::STAT_COND_REAL(
            core::View1<const double>(rhs.data(), f.NUMBER), core::View1<double>(soln.data(), f.NUMBER), f.NUMBER,
            f.NBNDRY, f.NMD, f.NMH, f.NB, f.NI, f.NELEM, f.handle, f.AHH, f.AHD, f.inv_i, f.lc_invli,
            f.invli_lct, bmap, timer);
        benchmark::DoNotOptimize(soln.data());
    }
    state.counters["solver_share"] = timer / (omp_get_wtime() - start);
}

void BM_StatCondReal(benchmark::State& state) { stat_cond_real(state, fixture(static_cast<int>(state.range(0)))); }

// The real solve on 16 elements at N nodes per side, where the element
// products outweigh the sparse solve.
void BM_StatCondRealByOrder(benchmark::State& state) {
    stat_cond_real(state, small_fixture(static_cast<int>(state.range(0))));
}

// One time step's pattern of condensed solves on 16 elements at N nodes
// per side: one vector through one set of element blocks (the pressure),
// then two vectors jointly through another (u and v), so that each set is
// read after the other has passed through the caches.
void BM_StatCondStepPair(benchmark::State& state) {
    parameters::PARALLEL_ELEMENT_LOOPS = false;
    Fixture& f = small_fixture(static_cast<int>(state.range(0)));
    // The second set: the same values in storage of its own.
    const std::vector<double> inv_i = f.inv_i, lc_invli = f.lc_invli, invli_lct = f.invli_lct;
    std::vector<double> rhs(static_cast<size_t>(f.NUMBER)), soln(3 * static_cast<size_t>(f.NUMBER), 0.0);
    for (size_t i = 0; i < rhs.size(); ++i) rhs[i] = std::sin(0.001 * static_cast<double>(i));
    const std::span<const int> bmap(f.bmap);
    const core::View1<const double> in(rhs.data(), f.NUMBER);
    double* out = soln.data();
    const static_condensation::JointVector pair[2] = {
        {in, core::View1<double>(out + f.NUMBER, f.NUMBER), &f.handle, &f.AHH, &f.AHD},
        {in, core::View1<double>(out + 2 * f.NUMBER, f.NUMBER), &f.handle, &f.AHH, &f.AHD}};
    double timer = 0.0;
    const double start = omp_get_wtime();
    for (auto _ : state) {
        static_condensation::STAT_COND_REAL(in, core::View1<double>(out, f.NUMBER), f.NUMBER, f.NBNDRY, f.NMD, f.NMH,
                                            f.NB, f.NI, f.NELEM, f.handle, f.AHH, f.AHD, f.inv_i, f.lc_invli,
                                            f.invli_lct, bmap, timer);
        static_condensation::STAT_COND_REAL_JOINT(pair, f.NUMBER, f.NBNDRY, f.NMD, f.NMH, f.NB, f.NI, f.NELEM, inv_i,
                                                  lc_invli, invli_lct, bmap, timer);
        benchmark::DoNotOptimize(soln.data());
    }
    state.counters["solver_share"] = timer / (omp_get_wtime() - start);
}

void BM_StatCondComplex(benchmark::State& state) {
    Fixture& f = fixture(static_cast<int>(state.range(0)));
    std::vector<core::cplx> rhs(static_cast<size_t>(f.NUMBER)), soln(static_cast<size_t>(f.NUMBER));
    for (size_t i = 0; i < rhs.size(); ++i)
        rhs[i] = {std::sin(0.001 * static_cast<double>(i)), std::cos(0.002 * static_cast<double>(i))};
    const std::span<const int> bmap(f.bmap);
    double timer = 0.0;
    const double start = omp_get_wtime();
    for (auto _ : state) {
        static_condensation::STAT_COND_COMPLEX(
            core::View1<const core::cplx>(rhs.data(), f.NUMBER), core::View1<core::cplx>(soln.data(), f.NUMBER),
            f.NUMBER, f.NBNDRY, f.NMD, f.NMH, f.NB, f.NI, f.NELEM, f.handle, f.AHH, f.AHD, f.inv_i,
            f.lc_invli, f.invli_lct, bmap, timer);
        benchmark::DoNotOptimize(soln.data());
    }
    state.counters["solver_share"] = timer / (omp_get_wtime() - start);
}

} // namespace

// Argument: the space dimension (2: the 32 x 32 quadrilateral mesh, 3: the box).
BENCHMARK(BM_StatCondReal)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatCondComplex)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
// Argument: N, on a 4 x 4 quadrilateral mesh.
BENCHMARK(BM_StatCondRealByOrder)->ArgName("N")->DenseRange(5, 13, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StatCondStepPair)->ArgName("N")->DenseRange(9, 13, 2)->Unit(benchmark::kMicrosecond);
